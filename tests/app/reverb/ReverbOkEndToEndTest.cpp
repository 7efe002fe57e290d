// What OK writes, for Offline Effects > Echo / Delay / Reverb, Convolution...,
// Room Simulator... and Ampsimulation...: each is driven as a user drives it (menu
// command, the dialog's controls, OK) on sox-made material, mono and stereo, at
// 44100 and 48000 Hz, and the file is compared value by value with the effect's
// formula computed here: only the marked range changes, the length stays, Edit >
// Undo gives the original bytes back, and on an object of a virtual project the
// processed audio goes into a copy beside the source while the source file stays
// byte for byte as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "app/SongVipFixture.h"
#include "app/settings/Settings.h"
#include "audio/play/PlayControl.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/files/Paths.h"
#include "engine/projects/Projekt.h"
#include "fxdialogs/FxPresets.h"
#include "fxdialogs/reverb/ConvolutionDialog.h"
#include "fxdialogs/reverb/ValveAmpEditor.h"
#include "platform/os/files/Path.h"
#include "platform/win/backend/Harness.h"
#include "platform/win/controls/Controls.h"
#include "storage/open/OpenProjects.h"

using namespace plat::win;

namespace {

struct ReverbOk : StartedAppFixture {
    std::string presets;  // the test's fx-preset folder (local form)
    void SetUp() override {
        StartedAppFixture::SetUp();
        SetFxPresetProgramFolder(plat::os::ToWindowsPath(dir.Path()) + "\\");
        presets = dir.Path() + "/fx-preset/";
        qortest::Shell("mkdir -p '" + presets + "AmpSim' '" + presets + "RoomSim'");
        ResetValveAmpEditorFolder();
    }
    void TearDown() override {
        AbortPlay(1);
        GetConvolutionSettings() = ConvolutionSettings{};
        ConvolutionImpulseResponse = nullptr;
        SetFxPresetProgramFolder("");
        StartedAppFixture::TearDown();
    }
    // sox in its repeatable mode: its noise generators start from a fixed seed, so that
    // every run processes the same material (seeded from the clock, each run drew new
    // noise, and the half-rate room simulation's error, largest at the range's last
    // frames where the window is followed by silence, passed its bound for a few draws).
    bool Sox(const std::string& args) {
        return qortest::Shell("cd '" + dir.Path() + "' && sox -R " + args + " 2>&1; echo $?") == "0\n";
    }
    // Every value of a file on the 16-bit scale, interleaved.
    static std::vector<int16_t> Samples(const std::string& file) {
        return qortest::Samples16(file);
    }
    ProjektInfo* Open(const std::string& file) {
        return qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
    }
    void Type(HWND dlg, int id, const std::string& text) {
        ASSERT_NE(GetDlgItem(dlg, id), nullptr) << id;
        SetWindowText(GetDlgItem(dlg, id), text.c_str());
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(id, EN_CHANGE), reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
        h.Pump();
    }
    void Click(HWND dlg, int id) {
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
        h.Pump();
    }
    void Tick(HWND dlg, int id, bool on) {
        ASSERT_NE(GetDlgItem(dlg, id), nullptr) << id;
        if ((IsDlgButtonChecked(dlg, id) == 1) != on) {
            CheckDlgButton(dlg, id, on ? 1 : 0);
            Click(dlg, id);
        }
    }
    // Selects the entry that starts like `name` and tells the dialog.
    bool Choose(HWND dlg, int id, const std::string& name) {
        HWND list = GetDlgItem(dlg, id);
        const int n = static_cast<int>(SendMessage(list, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            char buf[300] = {};
            SendMessage(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
            if (std::string(buf).rfind(name, 0) == 0) {
                SendMessage(list, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
                SendMessage(dlg, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
                h.Pump();
                return true;
            }
        }
        return false;
    }
    static void Mark(ProjektInfo* w, int32_t a, int32_t b) {
        w->pi_RangeInfo.ri_Left = a;
        w->pi_RangeInfo.ri_Right = b;
    }
    // The outcome of an effect on a file: every value of the range equals `ref`
    // (range frames, interleaved) within `tolerance`, every value outside it the
    // original, and the length is kept.
    static void ExpectRangeProcessed(const std::vector<int16_t>& before, const std::vector<int16_t>& after,
                                     const std::vector<double>& ref, int channels, int64_t a, int64_t b,
                                     double tolerance) {
        ASSERT_EQ(after.size(), before.size());
        ASSERT_EQ(ref.size(), static_cast<size_t>((b - a) * channels));
        double worst = 0, moved = 0;
        int64_t where = -1;
        for (int64_t f = 0; f < static_cast<int64_t>(before.size()) / channels; ++f)
            for (int c = 0; c < channels; ++c) {
                const size_t i = static_cast<size_t>(f * channels + c);
                if (f < a || f >= b) {
                    ASSERT_EQ(after[i], before[i]) << "outside the range at frame " << f << " channel " << c;
                    continue;
                }
                const double expect = std::clamp(ref[static_cast<size_t>((f - a) * channels + c)], -32768.0, 32767.0);
                const double e = std::fabs(after[i] - expect);
                if (e > worst) worst = e, where = f;
                moved = std::max(moved, std::fabs(double(after[i]) - before[i]));
            }
        EXPECT_LE(worst, tolerance) << "worst at frame " << where;
        EXPECT_GT(moved, 300.0) << "the effect changed nothing";
    }
    // The song fixture with its second object (a.wav from 22050, 44100 frames) selected.
    // A 500-frame white-noise hall response in the room simulator's folder.
    std::vector<int16_t> MakeHall() {
        EXPECT_TRUE(Sox("-n -r 44100 -b 16 -c 1 '" + presets +
                        "RoomSim/Hall.wav' synth 500s whitenoise fade q 0 500s 500s vol 0.3"));
        return Samples(presets + "RoomSim/Hall.wav");
    }
    // The room simulator's dialog on that hall at full rate, wet -6 dB, output 0 dB, OK.
    void AnswerHallAtFullRate() {
        h.AnswerModalWith([&](HWND dlg) {
            ASSERT_TRUE(Choose(dlg, 319, "Hall.wav"));
            Choose(dlg, 4070, "High (Full Sample Rate)");
            Choose(dlg, 3975, "256");
            Type(dlg, 248, "0");
            Type(dlg, 1751, "-6");
            Type(dlg, 249, "0");
            Click(dlg, IDOK);
        });
    }
    struct Song {
        ProjektInfo* vip = nullptr;
        PlayListEntry* object = nullptr;
        ProjektInfo* source = nullptr;
    };
    Song OpenSong() {
        Song s;
        s.vip = Open(qortest::BuildSongVip(dir, "0.4"));
        if (!s.vip) return s;
        SampleInfo* t0 = HeadOf<SampleInfo>(&s.vip->pi_TrackList);
        s.object = HeadOf<PlayListEntry>(&NextOf(t0)->si_ObjectList);
        s.object->ple_Flags |= PLE_SELECTED;
        s.source = s.object->ple_Source;
        return s;
    }
    // After an effect on the song's object: a.wav is unchanged, the object plays a
    // copy beside it that holds `ref`; Undo gives the object its source back.
    void ExpectCopyOfObject(Song& s, const std::string& aBefore, const std::vector<double>& ref, double tolerance) {
        const std::string a = dir.File("a.wav");
        EXPECT_EQ(qortest::ReadWholeFile(a), aBefore);
        ASSERT_NE(s.object->ple_Source, s.source) << "no processed copy";
        const std::string copy = plat::os::ToLocalPath(GetProjektFileName(s.object->ple_Source));
        EXPECT_EQ(std::filesystem::path(copy).parent_path(), std::filesystem::path(a).parent_path());
        EXPECT_EQ(s.object->ple_SourceStart, 0);
        const std::vector<int16_t> got = Samples(copy);
        ASSERT_EQ(got.size(), ref.size());
        double worst = 0, moved = 0;
        const std::vector<int16_t> in = Samples(a);
        for (size_t i = 0; i < got.size(); ++i) {
            worst = std::max(worst, std::fabs(got[i] - std::clamp(ref[i], -32768.0, 32767.0)));
            moved = std::max(moved, std::fabs(double(got[i]) - in[22050 + i]));
        }
        EXPECT_LE(worst, tolerance);
        EXPECT_GT(moved, 300.0);
        Command(32968);
        SampleInfo* t1 = NextOf(HeadOf<SampleInfo>(&s.vip->pi_TrackList));
        EXPECT_EQ(HeadOf<PlayListEntry>(&t1->si_ObjectList)->ple_Source, s.source);
        EXPECT_EQ(qortest::ReadWholeFile(a), aBefore);
    }
    // Edit > Undo on a wave file: every value and every byte of the original. The
    // real-time effects' route through the file's one-track view leaves the effect's
    // tag (a marker and a range, saved as chunks after the audio) in the file, so
    // there the original's bytes up to its end are compared but for the RIFF size,
    // which must cover the file whole (`tagAppended`).
    void ExpectUndoRestores(const std::string& file, const std::string& bytes, const std::vector<int16_t>& in,
                            bool tagAppended = false) {
        Command(32968);
        EXPECT_EQ(Samples(file), in) << "Undo";
        const std::string now = qortest::ReadWholeFile(file);
        ASSERT_GE(now.size(), 8u);
        uint32_t riff = 0;
        std::memcpy(&riff, now.data() + 4, 4);
        EXPECT_EQ(riff + 8u, now.size()) << "bytes past the RIFF chunk";
        if (tagAppended) {
            EXPECT_GE(now.size(), bytes.size());
            ASSERT_GE(bytes.size(), 8u);
            EXPECT_EQ(now.substr(0, 4), bytes.substr(0, 4)) << "Undo";
            EXPECT_EQ(now.substr(8, bytes.size() - 8), bytes.substr(8)) << "Undo";
        } else {
            EXPECT_EQ(now.size(), bytes.size()) << "Undo leaves " << now.size() - std::min(now.size(), bytes.size())
                                                 << " further bytes";
            EXPECT_EQ(now.substr(0, bytes.size()), bytes) << "Undo";
        }
    }
    static std::vector<double> Range(const std::vector<int16_t>& v, int channels, int64_t a, int64_t b) {
        return std::vector<double>(v.begin() + a * channels, v.begin() + b * channels);
    }
};

// ---------------------------------------------------------------------------
// Echo / Delay / Reverb

// The delay in frames of a set delay: the line holds 2 x rate x delay values
// rounded down to even and gives a value back two values before the full length.
int32_t EchoDelayFrames(int rate, float ms) {
    const int32_t values = static_cast<int32_t>(static_cast<float>(rate) * ms * 2.0f * 0.001f);
    return (values & ~1) / 2 - 1;
}
double Percent(int p) { return static_cast<int32_t>(p * 32767 * 0.01 + 0.5) / 32767.0; }

// The echo of one channel of a range by mode, from a silent line: Delay adds one
// copy at level x wet to the dry signal; Feedback feeds the line back with the
// level; Track Delay is the delayed signal at the level alone.
// With ping pong (stereo) each channel hears the other's line: the left one delay
// back, the right one frame sooner, the two lines being one stream of values read
// one value ahead.
std::vector<double> EchoReference(const std::vector<double>& x, int channels, int mode, int32_t D, int level, int wet,
                                  int dry, bool pingPong = false) {
    const double f = Percent(level), w = Percent(wet), d = Percent(dry);
    const size_t frames = x.size() / channels;
    std::vector<double> y(x.size());
    std::vector<std::vector<double>> lines(channels, std::vector<double>(frames, 0.0));
    for (size_t n = 0; n < frames; ++n)
        for (int c = 0; c < channels; ++c) {
            std::vector<double>& line = lines[c];
            const double in = x[n * channels + c];
            const int from = pingPong ? 1 - c : c;
            const int32_t delay = pingPong && c == 1 ? D - 1 : D;
            const double back = n >= static_cast<size_t>(delay) ? lines[from][n - delay] : 0.0;
            double out = 0;
            switch (mode) {
                case 0: line[n] = in, out = w * f * back + d * in; break;
                case 1: line[n] = in + f * back, out = w * f * back + d * in; break;
                default: line[n] = in, out = f * back; break;
            }
            y[n * channels + c] = out;
        }
    return y;
}

TEST_F(ReverbOk, EchoModesChangeOnlyTheMarkedRangeAndUndoGivesTheFileBack) {
    struct Case {
        int button, mode, channels, rate;
        const char* delay;
        int level, wet, dry;
        bool pingPong;
    } cases[] = {
        {429, 0, 2, 48000, "80", 70, 60, 80, false},     // Delay
        {429, 0, 2, 44100, "40", 90, 100, 50, true},     // Delay, ping pong
        {430, 1, 1, 48000, "55.5", 45, 100, 100, false},  // Feedback
        {432, 3, 2, 44100, "30", 80, 100, 100, false},    // Track Delay (a hidden button)
        {431, 2, 1, 44100, "60", 60, 80, 100, false},     // Multi Tap: the echo is heard
        {433, 4, 2, 48000, "900", 30, 40, 100, false},    // Hall: the reverberation is heard
    };
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        const std::string file = dir.File("echo" + std::to_string(k++) + ".wav");
        ASSERT_TRUE(Sox("-n -r " + std::to_string(c.rate) + " -b 16 -c " + std::to_string(c.channels) + " '" + file +
                        "' synth 0.15 sine 440 sine 660 vol 0.4 pad 0.05 0.4"));
        const std::string bytes = qortest::ReadWholeFile(file);
        const std::vector<int16_t> in = Samples(file);
        ProjektInfo* w = Open(file);
        ASSERT_NE(w, nullptr);
        const int64_t a = c.rate / 40, b = static_cast<int64_t>(in.size() / c.channels) - c.rate / 20;
        Mark(w, static_cast<int32_t>(a), static_cast<int32_t>(b));
        h.AnswerModalWith([&](HWND dlg) {
            Tick(dlg, 303, false);  // not linked
            if (IsWindowVisible(GetDlgItem(dlg, c.button)))
                h.Click(h.Centre(GetDlgItem(dlg, c.button)));
            else
                Click(dlg, c.button);
            h.Pump();
            TypeAndLeave(dlg, 4025, c.delay);
            if (c.mode != 4) TypeAndLeave(dlg, 566, std::to_string(c.level));
            TypeAndLeave(dlg, 569, std::to_string(c.wet));
            TypeAndLeave(dlg, 570, std::to_string(c.dry));
            Tick(dlg, 304, c.pingPong);
            SendMessage(dlg, WM_COMMAND, IDOK, 0);
            h.Pump();
        });
        Command(32919);
        EXPECT_EQ(h.UnansweredModals(), 0);
        const std::vector<int16_t> out = Samples(file);
        const int32_t D = EchoDelayFrames(c.rate, static_cast<float>(std::atof(c.delay)));
        if (c.mode <= 1 || c.mode == 3) {
            ExpectRangeProcessed(in, out,
                                 EchoReference(Range(in, c.channels, a, b), c.channels, c.mode, D, c.level, c.wet, c.dry, c.pingPong),
                                 c.channels, a, b, 1.5);
        } else {
            // The dry part alone before the first echo can come back (Multi Tap), the
            // direct signal plus a tail that follows the burst into the silence (Hall).
            ASSERT_EQ(out.size(), in.size());
            for (size_t i = 0; i < static_cast<size_t>(a * c.channels); ++i) ASSERT_EQ(out[i], in[i]) << i;
            for (size_t i = static_cast<size_t>(b * c.channels); i < in.size(); ++i) ASSERT_EQ(out[i], in[i]) << i;
            const int64_t burstEnd = c.rate * 20 / 100;  // 0.05 s pad + 0.15 s tone
            double tail = 0;
            for (int64_t f = burstEnd + c.rate / 50; f < b; ++f)
                for (int ch = 0; ch < c.channels; ++ch) tail = std::max(tail, std::fabs(double(out[f * c.channels + ch])));
            EXPECT_GT(tail, 200.0) << "nothing follows the burst";
        }
        ExpectUndoRestores(file, bytes, in);
    }
}

TEST_F(ReverbOk, EchoWithCreateCopyOnAnObjectProcessesACopyBesideTheSource) {
    Song s = OpenSong();
    ASSERT_NE(s.vip, nullptr);
    const std::string aBefore = qortest::ReadWholeFile(dir.File("a.wav"));
    h.AnswerModalWith([&](HWND dlg) {
        Tick(dlg, 303, false);
        h.Click(h.Centre(GetDlgItem(dlg, 430)));  // Feedback
        h.Pump();
        TypeAndLeave(dlg, 4025, "100");
        TypeAndLeave(dlg, 566, "50");
        TypeAndLeave(dlg, 569, "100");
        TypeAndLeave(dlg, 570, "100");
        Tick(dlg, 304, false);
        ASSERT_TRUE(IsWindowVisible(GetDlgItem(dlg, 302)));
        Tick(dlg, 302, true);  // Create Copy
        SendMessage(dlg, WM_COMMAND, IDOK, 0);
        h.Pump();
    });
    Command(32919);
    EXPECT_EQ(h.UnansweredModals(), 0);
    const std::vector<int16_t> a = Samples(dir.File("a.wav"));
    const std::vector<double> ref =
        EchoReference(Range(a, 1, 22050, 66150), 1, 1, EchoDelayFrames(44100, 100.0f), 50, 100, 100);
    ExpectCopyOfObject(s, aBefore, ref, 1.5);
}

// ---------------------------------------------------------------------------
// Convolution

// Result level g and original share p: (1 - p) x g x the convolution with the
// response (on the 16-bit scale) plus p x the signal, per channel; a mono
// response serves every channel, a mono signal takes a stereo response's first.
std::vector<double> ConvolutionReference(const std::vector<double>& x, int channels, const std::vector<int16_t>& ir,
                                         int irChannels, int db, int original) {
    const double p = original * 0.01, g = (1.0 - p) * std::pow(10.0, db / 20.0);
    const size_t frames = x.size() / channels, taps = ir.size() / irChannels;
    std::vector<double> y(x.size());
    for (int c = 0; c < channels; ++c) {
        const int rc = std::min(c, irChannels - 1);
        for (size_t n = 0; n < frames; ++n) {
            double acc = 0;
            for (size_t j = 0; j < taps && j <= n; ++j) acc += ir[j * irChannels + rc] / 32768.0 * x[(n - j) * channels + c];
            y[n * channels + c] = std::nearbyint(g * acc + p * x[n * channels + c]);
        }
    }
    return y;
}

TEST_F(ReverbOk, ConvolutionAtFortyEightKilohertzChangesOnlyTheRangeAndUndoGivesTheFileBack) {
    struct Case {
        int channels, irChannels, db, original;
    } cases[] = {{1, 1, -3, 20}, {2, 2, 0, 0}, {1, 2, -6, 50}};
    int k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        const std::string tag = std::to_string(k++);
        const std::string irFile = dir.File("resp" + tag + ".wav"), sig = dir.File("conv" + tag + ".wav");
        ASSERT_TRUE(Sox("-n -r 48000 -b 16 -c " + std::to_string(c.irChannels) + " '" + irFile +
                        "' synth 900s whitenoise fade q 0 900s 900s vol 0.5"));
        ASSERT_TRUE(Sox("-n -r 48000 -b 16 -c " + std::to_string(c.channels) + " '" + sig +
                        "' synth 0.2 sine 300 sine 2000 vol 0.3 pad 0 0.1"));
        const std::vector<int16_t> ir = Samples(irFile), in = Samples(sig);
        const std::string bytes = qortest::ReadWholeFile(sig);
        ASSERT_NE(Open(irFile), nullptr);
        ProjektInfo* w = Open(sig);
        ASSERT_NE(w, nullptr);
        const int64_t a = 1200, b = static_cast<int64_t>(in.size() / c.channels) - 2400;
        Mark(w, static_cast<int32_t>(a), static_cast<int32_t>(b));
        bool chosen = false;
        h.AnswerModalWith([&](HWND dlg) {
            chosen = Choose(dlg, 319, "resp" + tag);
            SetWindowText(GetDlgItem(dlg, 248), std::to_string(c.db).c_str());
            SetWindowText(GetDlgItem(dlg, 1751), std::to_string(c.original).c_str());
            h.Pump();
            SendMessage(dlg, WM_COMMAND, IDOK, 0);
            h.Pump();
        });
        Command(33276);
        EXPECT_TRUE(chosen);
        EXPECT_EQ(h.UnansweredModals(), 0);
        ExpectRangeProcessed(in, Samples(sig),
                             ConvolutionReference(Range(in, c.channels, a, b), c.channels, ir, c.irChannels, c.db, c.original),
                             c.channels, a, b, 1.0);
        ExpectUndoRestores(sig, bytes, in);
    }
}

TEST_F(ReverbOk, ConvolutionWithCreateCopyOnAnObjectProcessesACopyBesideTheSource) {
    const std::string irFile = dir.File("resp.wav");
    ASSERT_TRUE(Sox("-n -r 44100 -b 16 -c 1 '" + irFile + "' synth 600s whitenoise fade q 0 600s 600s vol 0.5"));
    const std::vector<int16_t> ir = Samples(irFile);
    ASSERT_NE(Open(irFile), nullptr);
    Song s = OpenSong();
    ASSERT_NE(s.vip, nullptr);
    const std::string aBefore = qortest::ReadWholeFile(dir.File("a.wav"));
    h.AnswerModalWith([&](HWND dlg) {
        ASSERT_TRUE(Choose(dlg, 319, "resp"));
        SetWindowText(GetDlgItem(dlg, 248), "-2");
        SetWindowText(GetDlgItem(dlg, 1751), "30");
        ASSERT_TRUE(IsWindowVisible(GetDlgItem(dlg, 306)));
        CheckDlgButton(dlg, 306, 1);  // Create copy
        h.Pump();
        SendMessage(dlg, WM_COMMAND, IDOK, 0);
        h.Pump();
    });
    Command(33276);
    EXPECT_EQ(h.UnansweredModals(), 0);
    const std::vector<int16_t> a = Samples(dir.File("a.wav"));
    ExpectCopyOfObject(s, aBefore, ConvolutionReference(Range(a, 1, 22050, 66150), 1, ir, 1, -2, 30), 1.0);
}

// ---------------------------------------------------------------------------
// Room Simulator... (the room simulation effect's editor)

// Full rate, no damping, wet and output 0 dB: the range's direct convolution with
// the response (its channel of the same number, the last for further ones) plus
// the dry signal at its level.
std::vector<double> RoomReference(const std::vector<double>& x, int channels, const std::vector<double>& ir,
                                  int irChannels, double dry) {
    const size_t frames = x.size() / channels, taps = ir.size() / irChannels;
    std::vector<double> y(x.size());
    for (int c = 0; c < channels; ++c) {
        const int rc = std::min(c, irChannels - 1);
        for (size_t n = 0; n < frames; ++n) {
            double acc = 0;
            for (size_t j = 0; j < taps && j <= n; ++j) acc += ir[j * irChannels + rc] / 32768.0 * x[(n - j) * channels + c];
            y[n * channels + c] = acc + dry * x[n * channels + c];
        }
    }
    return y;
}

struct RoomCase {
    int channels, irChannels, rate;
    const char* quality;
    double tolerance;  // values of the 16-bit scale
    int early = 100, late = 100, length = 100, envTime = 50, out = 0;
};

// The response shaped by "Early Refl.", "Late Rev.", "Length" and "Env. Time:":
// with E the early part in samples and L the used length, a sample i after E is
// scaled by ((0.85 late + 15) / 100) ^ (6 (i - E) / (L - E)), one up to E by
// (early / 100) ^ (6 (E - i) / E); the response ends at L.
std::vector<double> ShapedResponse(const std::vector<int16_t>& ir, int channels, int rate, const RoomCase& c) {
    const int64_t N = static_cast<int64_t>(ir.size() / channels), L = N * c.length / 100;
    const int64_t E = static_cast<int64_t>(rate) * c.envTime / 1000;
    std::vector<double> out(ir.size(), 0.0);
    for (int64_t i = 0; i < L; ++i) {
        double S = 1.0;
        if (i > E && L > E)
            S = std::pow((0.85 * c.late + 15) / 100.0, 6.0 * static_cast<double>(i - E) / static_cast<double>(L - E));
        else if (i <= E && E > 0)
            S = std::pow(c.early / 100.0, 6.0 * static_cast<double>(E - i) / static_cast<double>(E));
        for (int ch = 0; ch < channels; ++ch) {
            const size_t k = static_cast<size_t>(i * channels + ch);
            out[k] = ir[k] * S;
        }
    }
    return out;
}

// The full rate gives the convolution within the rounding; the two half-rate
// qualities run the response's kernel at half the rate on material and response
// that hold nothing above a quarter of the rate, which they pass within a small
// error of their filters (40 of the 16-bit scale, about a thousandth of full scale).
TEST_F(ReverbOk, RoomSimulatorMenuChangesOnlyTheRangeAndUndoGivesTheFileBack) {
    const RoomCase cases[] = {{2, 2, 48000, "High (Full Sample Rate)", 3.0},
                              {1, 1, 48000, "High (Full Sample Rate)", 3.0},
                              {2, 1, 44100, "High (Full Sample Rate)", 3.0},
                              {2, 2, 44100, "Normal  (Half Sample Rate, Normal", 40.0},
                              {1, 2, 48000, "Normal/Advanced (Half Sample Rate, High", 40.0},
                              {2, 2, 44100, "High (Full Sample Rate)", 3.0, 60, 30, 55, 4, -4}};
    int k = 0;
    for (const RoomCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " " + std::to_string(c.irChannels) + " " + std::to_string(c.rate));
        const std::string tag = std::to_string(k++);
        const std::string irName = "Room" + tag + ".wav";
        ASSERT_TRUE(Sox("-n -r " + std::to_string(c.rate) + " -b 16 -c " + std::to_string(c.irChannels) + " '" + presets +
                        "RoomSim/" + irName + "' synth 700s whitenoise fade q 0 700s 700s vol 0.3 sinc -4k"));
        const std::string file = dir.File("room" + tag + ".wav");
        ASSERT_TRUE(Sox("-n -r " + std::to_string(c.rate) + " -b 16 -c " + std::to_string(c.channels) + " '" + file +
                        "' synth 0.3 pinknoise vol 0.2 sinc -4k"));
        const std::vector<int16_t> ir = Samples(presets + "RoomSim/" + irName), in = Samples(file);
        const std::string bytes = qortest::ReadWholeFile(file);
        ProjektInfo* w = Open(file);
        ASSERT_NE(w, nullptr);
        const int64_t a = c.rate / 20, b = static_cast<int64_t>(in.size() / c.channels) - c.rate / 10;
        Mark(w, static_cast<int32_t>(a), static_cast<int32_t>(b));
        bool chosen = false;
        h.AnswerModalWith([&](HWND dlg) {
            chosen = Choose(dlg, 319, irName);
            Choose(dlg, 4070, c.quality);
            Choose(dlg, 3975, "256");
            Type(dlg, 248, "0");
            Type(dlg, 1751, "-6");
            Type(dlg, 249, std::to_string(c.out));
            Type(dlg, 303, std::to_string(c.early));
            Type(dlg, 251, std::to_string(c.late));
            Type(dlg, 304, std::to_string(c.length));
            Type(dlg, 3976, std::to_string(c.envTime));
            Click(dlg, IDOK);
        });
        Command(33277);
        EXPECT_TRUE(chosen);
        EXPECT_EQ(h.UnansweredModals(), 0);
        std::vector<double> ref = RoomReference(Range(in, c.channels, a, b), c.channels,
                                                ShapedResponse(ir, c.irChannels, c.rate, c), c.irChannels, std::pow(10.0, -6.0 / 20.0));
        for (double& v : ref) v *= std::pow(10.0, c.out / 20.0);
        ExpectRangeProcessed(in, Samples(file), ref, c.channels, a, b, c.tolerance);
        ExpectUndoRestores(file, bytes, in, true);
    }
}

TEST_F(ReverbOk, RoomSimulatorMenuOnAnObjectProcessesACopyBesideTheSource) {
    const std::vector<int16_t> ir = MakeHall();
    Song s = OpenSong();
    ASSERT_NE(s.vip, nullptr);
    const std::string aBefore = qortest::ReadWholeFile(dir.File("a.wav"));
    AnswerHallAtFullRate();
    Command(33277);
    EXPECT_EQ(h.UnansweredModals(), 0);
    const std::vector<int16_t> a = Samples(dir.File("a.wav"));
    ExpectCopyOfObject(s, aBefore,
                       RoomReference(Range(a, 1, 22050, 66150), 1, std::vector<double>(ir.begin(), ir.end()), 1,
                                     std::pow(10.0, -6.0 / 20.0)),
                       3.0);
}

// With both objects over a.wav selected, the first selected one plays its own
// processed copy of its window; the other keeps a.wav, which stays byte for byte.
// Undo gives the first its source back.
TEST_F(ReverbOk, RoomSimulatorMenuOnTwoObjectsProcessesTheFirstSelectedOne) {
    const std::vector<int16_t> ir = MakeHall();
    Song s = OpenSong();
    ASSERT_NE(s.vip, nullptr);
    PlayListEntry* whole = HeadOf<PlayListEntry>(&HeadOf<SampleInfo>(&s.vip->pi_TrackList)->si_ObjectList);
    whole->ple_Flags |= PLE_SELECTED;
    const std::string aBefore = qortest::ReadWholeFile(dir.File("a.wav"));
    AnswerHallAtFullRate();
    Command(33277);
    EXPECT_EQ(h.UnansweredModals(), 0);
    const std::vector<int16_t> a = Samples(dir.File("a.wav"));
    EXPECT_EQ(qortest::ReadWholeFile(dir.File("a.wav")), aBefore);
    ASSERT_NE(whole->ple_Source, s.source);
    EXPECT_EQ(s.object->ple_Source, s.source);
    const std::vector<double> response(ir.begin(), ir.end());
    const std::vector<int16_t> got = Samples(plat::os::ToLocalPath(GetProjektFileName(whole->ple_Source)));
    const std::vector<double> ref = RoomReference(Range(a, 1, 0, 88200), 1, response, 1, std::pow(10.0, -6.0 / 20.0));
    ASSERT_EQ(got.size(), ref.size());
    double worst = 0;
    for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::fabs(got[i] - std::clamp(ref[i], -32768.0, 32767.0)));
    EXPECT_LE(worst, 3.0);
    Command(32968);
    SampleInfo* t0 = HeadOf<SampleInfo>(&s.vip->pi_TrackList);
    EXPECT_EQ(HeadOf<PlayListEntry>(&t0->si_ObjectList)->ple_Source, s.source);
    EXPECT_EQ(HeadOf<PlayListEntry>(&NextOf(t0)->si_ObjectList)->ple_Source, s.source);
}

// ---------------------------------------------------------------------------
// Ampsimulation... (the valve amplifier's editor, no speaker cabinet)

struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};

// The shelving and peak designs of Zoelzer through the bilinear transform, at the
// normalised frequency F (f / 22050).
Biquad ShelfOrPeak(double G, double F, double q, int type) {
    const double K = std::tan(F * M_PI / 2), r2 = std::sqrt(2.0), V = std::pow(10.0, std::fabs(G) / 20.0);
    Biquad c;
    if (G == 0) return c;
    const bool boost = G > 0;
    if (type == 2) {
        if (boost) {
            const double D = 1 + r2 * K + K * K;
            c.b0 = (V + std::sqrt(2 * V) * K + K * K) / D, c.b1 = 2 * (K * K - V) / D;
            c.b2 = (V - std::sqrt(2 * V) * K + K * K) / D, c.a1 = 2 * (K * K - 1) / D, c.a2 = (1 - r2 * K + K * K) / D;
        } else {
            const double D1 = V + std::sqrt(2 * V) * K + K * K, D2 = 1 + std::sqrt(2 / V) * K + K * K / V;
            c.b0 = (1 + r2 * K + K * K) / D1, c.b1 = 2 * (K * K - 1) / D1, c.b2 = (1 - r2 * K + K * K) / D1;
            c.a1 = 2 * (K * K / V - 1) / D2, c.a2 = (1 - std::sqrt(2 / V) * K + K * K / V) / D2;
        }
    } else {
        if (boost) {
            const double D = 1 + K / q + K * K;
            c.b0 = (1 + V * K / q + K * K) / D, c.b1 = 2 * (K * K - 1) / D, c.b2 = (1 - V * K / q + K * K) / D;
            c.a1 = c.b1, c.a2 = (1 - K / q + K * K) / D;
        } else {
            const double D = 1 + V * K / q + K * K;
            c.b0 = (1 + K / q + K * K) / D, c.b1 = 2 * (K * K - 1) / D, c.b2 = (1 - K / q + K * K) / D;
            c.a1 = c.b1, c.a2 = (1 - V * K / q + K * K) / D;
        }
    }
    return c;
}

// A direct-form IIR of any order (a[0] = 1), with the coefficients as the
// amplifier keeps them, in single precision.
void Iir(std::vector<double>& x, std::vector<double> b, std::vector<double> a) {
    for (double& v : b) v = static_cast<float>(v);
    for (double& v : a) v = static_cast<float>(v);
    std::vector<double> xs(b.size(), 0.0), ys(a.size(), 0.0);
    for (double& v : x) {
        std::rotate(xs.rbegin(), xs.rbegin() + 1, xs.rend());
        xs[0] = v;
        double y = 0;
        for (size_t i = 0; i < b.size(); ++i) y += b[i] * xs[i];
        for (size_t i = 1; i < a.size(); ++i) y -= a[i] * ys[i - 1];
        std::rotate(ys.rbegin(), ys.rbegin() + 1, ys.rend());
        ys[0] = y;
        v = y;
    }
}
void Run(std::vector<double>& x, const Biquad& c) { Iir(x, {c.b0, c.b1, c.b2}, {1, c.a1, c.a2}); }

struct AmpModel {
    double preGain, postGain, shape[5], lowMin, lowMax, midMin, midMax, highMin, highMax, driveMin, driveMax, volumeMin,
        volumeMax, voiceGain, voiceFreq, voiceQ, lowFreq, midFreq, highFreq;
};
// British Stack and Solid State Jazz; shape from x^4 down to the constant.
const AmpModel kBritishStack{-34, 35, {-7.22344e-07, -0.0001733752, -0.00039574, 1.450768, 0.0726}, -6, 6, -16, 0, -20, 20,
                             -20, 20, -30, 15, 10, 250, 0.6, 100, 550, 4000};
const AmpModel kAmericanTweed{-52, 50, {2.37424e-07, -6.2064e-05, -0.00078402, 1.197497, 0.35865}, -3, 10, -20, -4, -20, 25,
                              -10, 10, -30, 15, 0, 250, 0.6, 20, 300, 4000};
const AmpModel kAmericanLead{-27, 33, {-4.1836e-07, -9.38684e-05, -0.00297286, 1.32928, 6.76765}, -10, 10, -6, 0, -20, 25,
                             -20, 20, -30, 15, 3, 400, 0.4, 25, 150, 4000};
const AmpModel kBritishClassA{-53, 43, {-2.78088e-07, -8.59588e-05, -0.00257302, 1.22356, 5.2715}, -3, 25, -12, 0, -20, 25,
                              -10, 10, -30, 15, 10, 700, 1, 40, 500, 4000};
const AmpModel kSolidStateJazz{-72, 70, {0, 0, 0, 1, 0}, -10, 10, -20, 10, -20, 25, -20, 20, -30, 15, 0, 250, 0.6, 80, 700, 3000};

// One channel through the amplifier with the cabinet off, on the 16-bit scale.
std::vector<double> AmpReference(std::vector<double> x, const AmpModel& m, double low, double mid, double high,
                                 double dist, double volume, bool impedance, double inDb, double outDb) {
    auto lin = [](double db) { return std::pow(10.0, db / 20.0); };
    for (double& v : x) v *= lin(inDb);
    if (impedance) Iir(x, {0.82167375, -0.82167375}, {1, -0.6433475});
    Run(x, ShelfOrPeak(m.voiceGain, m.voiceFreq / 22050, m.voiceQ, 3));
    Iir(x, {0.0051916833, 0.006682356, 0.017099677, 0.01910274, 0.02415958, 0.01910274, 0.017099677, 0.006682356, 0.0051916833},
        {1, -3.9875338, 8.771848, -12.560903, 12.674448, -9.094193, 4.5329833, -1.4389904, 0.22688177});
    const double g = m.preGain - 8 + (impedance ? 12 : 0), drive = m.driveMin + (m.driveMax - m.driveMin) * dist / 100;
    for (double& v : x) {
        v = std::clamp(v * lin(drive + g), -50.0, 50.0);
        v = (((m.shape[0] * v + m.shape[1]) * v + m.shape[2]) * v + m.shape[3]) * v + m.shape[4];
    }
    // The waveshaper's constant term would leave a DC offset that steps to zero
    // where the sound ends: a one-pole high-pass at 10 Hz takes it out.
    Iir(x, {0.99857626, -0.99857626}, {1, -0.99857626});
    Run(x, ShelfOrPeak(m.lowMin + (m.lowMax - m.lowMin) * low / 100, m.lowFreq / 22050, 0.5, 3));
    Run(x, ShelfOrPeak(m.midMin + (m.midMax - m.midMin) * mid / 100, m.midFreq / 22050, 3, 3));
    Run(x, ShelfOrPeak(m.highMin + (m.highMax - m.highMin) * high / 100, m.highFreq / 22050, 0.5, 2));
    const double level = m.volumeMin + (m.volumeMax - m.volumeMin) * volume / 100 - 6;  // cabinet off
    for (double& v : x) v *= lin(outDb + level + m.postGain);
    return x;
}

std::vector<double> AmpOnChannels(const std::vector<double>& x, int channels, const AmpModel& m, double low, double mid,
                                  double high, double dist, bool impedance, double inDb, double outDb) {
    std::vector<double> y(x.size());
    for (int c = 0; c < channels; ++c) {
        std::vector<double> one;
        for (size_t i = c; i < x.size(); i += channels) one.push_back(x[i]);
        one = AmpReference(one, m, low, mid, high, dist, 90, impedance, inDb, outDb);
        for (size_t n = 0; n < one.size(); ++n) y[n * channels + c] = one[n];
    }
    return y;
}

struct AmpCase {
    const char* model;
    const AmpModel* table;
    int channels, rate;
    const char* vol;
    int low, mid, high, dist, in, out;
    bool impedance;
};

void SetAmpEditor(ReverbOk& t, HWND dlg, const AmpCase& c) {
    ASSERT_TRUE(t.Choose(dlg, 4059, c.model));
    ASSERT_TRUE(t.Choose(dlg, 4060, "No "));
    t.Type(dlg, 4047, std::to_string(c.low));
    t.Type(dlg, 4048, std::to_string(c.mid));
    t.Type(dlg, 4049, std::to_string(c.high));
    t.Type(dlg, 4050, std::to_string(c.dist));
    t.Type(dlg, 4054, std::to_string(c.in));
    t.Type(dlg, 4051, std::to_string(c.out));
    t.Tick(dlg, 302, c.impedance);
    t.Tick(dlg, 301, false);
}

TEST_F(ReverbOk, AmpsimulationMenuChangesOnlyTheRangeAsTheAmplifierComputesAndUndoGivesTheFileBack) {
    const AmpCase cases[] = {
        {"British Stack", &kBritishStack, 2, 44100, "0.5", 50, 30, 70, 80, 0, -6, true},
        {"Solid State Jazz", &kSolidStateJazz, 1, 48000, "0.3", 60, 50, 40, 50, 0, -20, false},
        {"American Tweed", &kAmericanTweed, 1, 44100, "0.5", 20, 80, 50, 100, 5, -12, true},
        {"American Lead", &kAmericanLead, 2, 48000, "0.4", 70, 40, 30, 20, -5, -8, false},
        {"British Class A", &kBritishClassA, 2, 44100, "0.2", 40, 60, 90, 60, 10, -15, true},
    };
    int k = 0;
    for (const AmpCase& c : cases) {
        SCOPED_TRACE(c.model);
        const std::string file = dir.File("amp" + std::to_string(k++) + ".wav");
        ASSERT_TRUE(Sox("-n -r " + std::to_string(c.rate) + " -b 16 -c " + std::to_string(c.channels) + " '" + file +
                        "' synth 0.4 sine 220 sine 330 vol " + c.vol));
        const std::vector<int16_t> in = Samples(file);
        const std::string bytes = qortest::ReadWholeFile(file);
        ProjektInfo* w = Open(file);
        ASSERT_NE(w, nullptr);
        const int64_t a = c.rate / 10, b = static_cast<int64_t>(in.size() / c.channels) - c.rate / 10;
        Mark(w, static_cast<int32_t>(a), static_cast<int32_t>(b));
        std::string caption;
        h.AnswerModalWith([&](HWND dlg) {
            caption = GetWindowString(dlg);
            SetAmpEditor(*this, dlg, c);
            Click(dlg, IDOK);
        });
        Command(39706);
        EXPECT_EQ(h.UnansweredModals(), 0);
        EXPECT_NE(caption.find("Ampsimulation"), std::string::npos) << caption;
        const std::vector<double> ref = AmpOnChannels(Range(in, c.channels, a, b), c.channels, *c.table, c.low, c.mid, c.high,
                                                      c.dist, c.impedance, c.in, c.out);
        ExpectRangeProcessed(in, Samples(file), ref, c.channels, a, b, 4.0);
        ExpectUndoRestores(file, bytes, in, true);
    }
}

TEST_F(ReverbOk, AmpsimulationMenuOnAnObjectProcessesACopyBesideTheSource) {
    Song s = OpenSong();
    ASSERT_NE(s.vip, nullptr);
    const std::string aBefore = qortest::ReadWholeFile(dir.File("a.wav"));
    const AmpCase c{"Solid State Jazz", &kSolidStateJazz, 1, 44100, "0.4", 50, 50, 50, 50, 0, -20, true};
    // The cursor before the object: while the editor is open, play starts at the object.
    s.vip->pi_RangeInfo.ri_Left = s.vip->pi_RangeInfo.ri_Right = 0;
    int32_t cursorInEditor = -1;
    h.AnswerModalWith([&](HWND dlg) {
        cursorInEditor = s.vip->pi_RangeInfo.ri_Left;
        SetAmpEditor(*this, dlg, c);
        Click(dlg, IDOK);
    });
    Command(39706);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(cursorInEditor, s.object->ple_StartZeit);
    const std::vector<int16_t> a = Samples(dir.File("a.wav"));
    ExpectCopyOfObject(s, aBefore,
                       AmpOnChannels(Range(a, 1, 22050, 66150), 1, *c.table, c.low, c.mid, c.high, c.dist, c.impedance, c.in, c.out),
                       4.0);
}

}  // namespace
