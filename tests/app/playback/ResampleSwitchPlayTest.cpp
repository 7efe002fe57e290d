// An object that played through a tempo-pitch container and is switched to
// "Resample" in the object editor plays at its own rate: a sox sine object made
// twice as long (ratio 0.5) sounds for exactly twice its length an octave lower,
// value for value the source read at half speed with linear interpolation. The
// earlier tempo-pitch effect and its pitch are out of play.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "AudioEffects/chains/ObjectTempoPitch.h"
#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "app/EffectPlaySupport.h"
#include "app/ObjectEditorFixture.h"
#include "app/SongVipFixture.h"
#include "app/settings/Settings.h"
#include "audio/render/ObjectRender.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "platform/os/files/Path.h"
#include "platform/win/controls/Controls.h"
#include "storage/project/LoadSave.h"
#include "view/objecteditor/ObjectEditor.h"

namespace resample_switch {
using namespace plat::win;

constexpr int32_t kRate = 44100, kFrames = 88200;
constexpr double kHz = 1000.0;

struct Case {
    const char* standardFactor;  // typed in "Standard" before the switch (nullptr: none)
    const char* standardPitch;   // semitones typed in "Standard" before the switch
    const char* resampleFactor;  // typed in "Resample" after the switch
};

struct ResampleSwitchPlayTest : ObjectEditorFixture {
    void Run(const Case& c);
    // A one-track project with one object over the whole of in.wav (a stereo sox
    // sine) from an edit list, saved as res.VIP and opened from the File menu.
    ProjektInfo* OpenSineProject() {
        const std::string in = dir.File("in.wav");
        EXPECT_EQ(qortest::Shell("sox -r 44100 -c 2 -b 16 -n '" + in + "' synth " + std::to_string(kFrames) +
                                 "s sine 1000 vol 0.5 2>&1; echo $?"),
                  "0\n");
        ProjektInfo* p = qortest::EdlTrackProject(dir, "Resample", kFrames);
        EXPECT_NE(p, nullptr);
        if (!p) return nullptr;
        const std::string folder = plat::os::ToWindowsPath(dir.Path());
        EXPECT_NE(SaveProjektFile(p, folder + "res.VIP", 1, 0), nullptr);
        DeleteProjekt(p);
        return qortest::OpenFromFileMenu(h, folder + "res.VIP");
    }
    void Type(int id, const char* text, int code) {
        HWND dlg = Editor()->Handle();
        SetWindowText(GetDlgItem(dlg, id), text);
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
        h.Pump();
    }
    void Choose(int item) {
        HWND dlg = Editor()->Handle();
        HWND combo = GetDlgItem(dlg, 4073);
        SendMessage(combo, CB_SETCURSEL, item, 0);
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(4073, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
        h.Pump();
    }
};

// Frequency of the left channel from its rising zero crossings in [from, to).
double ZeroCrossingHz(const std::vector<float>& v, size_t from, size_t to) {
    double first = -1, last = -1;
    int32_t n = 0;
    for (size_t i = from + 1; i < to; ++i) {
        const float a = v[2 * (i - 1)], b = v[2 * i];
        if (a < 0.0f && b >= 0.0f) {
            const double at = (i - 1) + a / (a - b);
            if (first < 0) first = at;
            last = at;
            ++n;
        }
    }
    return n > 1 ? (n - 1) * kRate / (last - first) : 0.0;
}


void ResampleSwitchPlayTest::Run(const Case& c) {
    {
        v = OpenSineProject();
        ASSERT_NE(v, nullptr);
        v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 0;
        Command(33954);  // select the object
        PlayListEntry* o = Object(0, 0);
        ASSERT_NE(o, nullptr);
        ASSERT_TRUE(o->ple_Flags & PLE_SELECTED);
        GetSettings().ObjectEditorID = kOeTimePitch;
        Command(32973);
        ASSERT_NE(Editor(), nullptr);
        Choose(1);  // "Standard"
        if (c.standardFactor) Type(217, c.standardFactor, EN_KILLFOCUS);
        if (c.standardPitch) Type(218, c.standardPitch, EN_CHANGE);
        // The object now plays through a tempo-pitch container.
        ASSERT_NE(GetObjectEffectSlots(o, false), nullptr);
        EXPECT_EQ(GetObjectStretchAlgorithm(o), 8);
        Choose(0);  // "Resample"
        if (c.resampleFactor) Type(217, c.resampleFactor, EN_KILLFOCUS);
        EXPECT_FLOAT_EQ(o->ple_Stretch, 0.5f);
        EXPECT_EQ(o->ple_EndZeit - o->ple_StartZeit, 2 * kFrames);
        // The render reads the file at the object's ratio, through the rate
        // conversion alone: no tempo-pitch pitch on top.
        EXPECT_DOUBLE_EQ(GetObjectPlayTempo(o), 0.5);
        EXPECT_FLOAT_EQ(GetObjectTempoFactor(o, 0), 0.5f);
        // The pitch is the one the ratio gives (an octave down), nothing on top.
        EXPECT_NEAR(GetObjectPitchFactor(o, 0), -12.0f, 1e-4);
        EXPECT_EQ(GetObjectStretchAlgorithm(o), 1);
        Command(32973);  // the editor closes
        // The program plays to the project's end: room for the longer object.
        v->pi_Length = std::max<int32_t>(v->pi_Length, 3 * kFrames);
        const std::string saved = plat::os::ToWindowsPath(dir.Path()) + "played.VIP";
        ASSERT_NE(SaveProjektFile(v, saved, 1, 0), nullptr);

        const std::string out = dir.File("out.wav");
        const qortest::ProgramRun run = qortest::RunProgram(dir.Path(), dir.File("played.VIP"), out, "", qortest::NoDitherSettings(dir.File("Q.ini")));
        EXPECT_EQ(run.status, 0) << run.log;
        if (qortest::ProgramMissedTheAudioFile(run)) GTEST_SKIP() << run.log;
        const std::vector<float> got = qortest::ReadSamples(out, dir.File("out.raw"));
        const std::vector<float> in = qortest::ReadSamples(dir.File("in.wav"), dir.File("in.raw"));
        ASSERT_EQ(in.size(), 2u * kFrames);
        ASSERT_GE(got.size(), 2u * (2 * kFrames + 100));
        // Output frame i is the source at (i + 1) / 2 (the resampler's stream starts
        // one output frame in), interpolated between its neighbours; past the
        // object's end everything is silent. The played output rises from silence
        // over its first 132 frames (3 ms): the comparison starts after them.
        int32_t mismatches = 0;
        for (size_t i = kRate * 3 / 1000 + 1; i < got.size() / 2; ++i) {
            const size_t k = (i + 1) / 2;
            float want = 0.0f;
            if (i + 1 < 2u * kFrames)
                want = (i % 2 == 1 || k + 1 >= static_cast<size_t>(kFrames)) ? in[2 * k]
                                                                              : 0.5f * (in[2 * k] + in[2 * k + 2]);
            if (i >= 2u * kFrames - 3 && i < 2u * kFrames) continue;  // the last frames meet the object's end
            if (std::fabs(got[2 * i] - want) > 1.5f / 32768.0f && mismatches++ < 5)
                ADD_FAILURE() << "frame " << i << ": " << got[2 * i] << " vs " << want;
        }
        EXPECT_EQ(mismatches, 0) << run.log;
        // The sounding length is exactly twice the source's, an octave lower.
        size_t last = 0;
        for (size_t i = 0; i < got.size() / 2; ++i)
            if (got[2 * i] != 0.0f) last = i;
        EXPECT_NEAR(static_cast<double>(last + 1), 2.0 * kFrames, 2.0);
        EXPECT_NEAR(ZeroCrossingHz(got, 1000, 2 * kFrames - 1000), kHz * 0.5, kHz * 0.5 * 0.005);

        // sox's own speed change (a band-limited resampler) as an independent
        // reference: the same length and pitch.
        const std::string ref = dir.File("ref.wav");
        ASSERT_EQ(qortest::Shell("sox '" + dir.File("in.wav") + "' '" + ref + "' speed 0.5 rate 44100 2>&1; echo $?"),
                  "0\n");
        const std::vector<float> want = qortest::ReadSamples(ref, dir.File("ref.raw"));
        EXPECT_NEAR(static_cast<double>(want.size() / 2), 2.0 * kFrames, 2.0);
        EXPECT_NEAR(ZeroCrossingHz(got, 1000, 2 * kFrames - 1000), ZeroCrossingHz(want, 1000, 2 * kFrames - 1000),
                    kHz * 0.5 * 0.005);
    }
}

}  // namespace resample_switch

using resample_switch::ResampleSwitchPlayTest;

// Made twice as long in "Standard", then switched: the time stretch becomes the
// rate change.
TEST_F(ResampleSwitchPlayTest, AStretchedObjectSwitchedToResamplePlaysAtItsRatio) {
    Run(resample_switch::Case{"2", nullptr, nullptr});
}

// Pitched +7 semitones in "Standard", switched, then made twice as long: the
// earlier pitch is gone, the ratio is the one pitch change.
TEST_F(ResampleSwitchPlayTest, APitchedObjectSwitchedToResampleLosesItsPitchAndPlaysAtItsRatio) {
    Run(resample_switch::Case{nullptr, "7", "2"});
}
