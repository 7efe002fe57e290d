// The offline FFT filter and dehisser through the program, headless: sox-made
// files opened from the File menu, "FFT Filter / Analyzer..." and "Dehissing..."
// from the menu, their dialogs driven as a user drives them, and the range
// processed on OK, measured by sox (bands by sox's own filters) or compared sample
// by sample with the FFT filter's flat curve.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "DSP/restore/DSPA_6_OldOffline.h"
#include "DSP/restore/DehisserGraph.h"
#include "DSP/restore/OfflineNoiseReduction.h"
#include "DSP/restore/SpectralGraph.h"
#include "EndToEndSupport.h"
#include "ScreenshotSupport.h"
#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "app/dynamics/OfflineOkChecks.h"
#include "engine/projects/Registry.h"
#include "audio/play/PlayControl.h"
#include "engine/EngineSettings.h"
#include "engine/samples/PageCache.h"
#include "engine/base/Progress.h"
#include "fxdialogs/FxPresets.h"
#include "fxdialogs/restoration/DehisserDialog.h"
#include "fxdialogs/restoration/FftFilterDialog.h"
#include "fxdialogs/restoration/OfflineSpectralDrivers.h"
#include "platform/os/files/File.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Profile.h"
#include "platform/os/threads/Thread.h"
#include "platform/gfx/DC.h"
#include "platform/gfx/Region.h"
#include "platform/gfx/Surface.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/backend/Harness.h"
#include "storage/open/OpenProjects.h"

using namespace plat::win;

namespace {

struct SpectralDialogs : StartedAppFixture {
    std::string presets;
    void SetUp() override {
        StartedAppFixture::SetUp();
        ResetFftFilterRun();
        ResetDehisserRun();
        SetFxPresetProgramFolder(plat::os::ToWindowsPath(dir.Path()));
        presets = dir.Path() + "/fx-preset";
        ASSERT_EQ(qortest::Shell("mkdir -p '" + presets + "'; echo $?"), "0\n");
    }
    void TearDown() override {
        SetFxPresetProgramFolder("");
        StartedAppFixture::TearDown();
    }
    ProjektInfo* Open(const std::string& file) {
        return qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
    }
    static void Save(ProjektInfo* pi) { WriteAllPagesForProjekt(pi); }
    static double BandDb(const std::string& file, const std::string& effects) {
        const std::string out =
            qortest::Shell("sox -D " + qortest::Quote(file) + " -n " + effects + " stats 2>&1 | grep 'RMS lev dB'");
        return std::atof(out.c_str() + 10);
    }
    void Click(HWND dlg, int id) {
        SendMessage(GetDlgItem(dlg, id), BM_CLICK, 0, 0);
        h.Pump();
    }
    void Type(HWND dlg, int id, const std::string& text) {
        SetDlgItemText(dlg, id, text.c_str());
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(id, EN_CHANGE), reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
        h.Pump();
    }
    void Choose(HWND dlg, int id, int index) {
        SendMessage(GetDlgItem(dlg, id), CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
        h.Pump();
    }
    static std::vector<std::string> Entries(HWND dlg, int id) {
        HWND list = GetDlgItem(dlg, id);
        std::vector<std::string> out;
        const int n = static_cast<int>(SendMessage(list, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            char buf[300] = {};
            SendMessage(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
            out.push_back(buf);
        }
        return out;
    }
    // The text and background colours a dialog gives its static `id`, and whether it answered.
    static std::string StaticColours(HWND dlg, int id) {
        namespace pg = plat::gfx;
        pg::Surface surface(4, 4, pg::RGB(1, 2, 3));
        pg::DC dc(&surface, pg::POINT{0, 0}, pg::Region(pg::RECT{0, 0, 4, 4}));
        dc.SetTextColor(pg::RGB(1, 2, 3));
        dc.SetBkColor(pg::RGB(1, 2, 3));
        const LRESULT brush = SendMessage(dlg, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(&dc),
                                          reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
        char t[64];
        std::snprintf(t, sizeof t, "%06x on %06x%s", static_cast<unsigned>(dc.GetTextColor()),
                      static_cast<unsigned>(dc.GetBkColor()), brush ? "" : " (no brush)");
        return t;
    }
    // A preset of the FFT filter: N 2048, Static, Filter mode, precision 3, and a
    // curve whose Static gains are `gain` over bins [from, to], 1 elsewhere.
    void WriteFilterPreset(const std::string& name, int from, int to, float gain) {
        const std::string fff = presets + "/" + name + ".fff";
        qortest::WriteTextFile(fff, "[Spektral-Filter-Parameter]\r\nResolution=2048\r\nMode=1\r\nEdit_Mode=2\r\n"
                                    "Filter_Precision=3\r\nChannels=3\r\nVol=0\r\nVolold=1.000000\r\n");
        std::string bytes;
        for (int set = 0; set < 3; ++set)
            for (int k = 0; k < 1024; ++k) {
                const float v = set == 0 && k >= from && k <= to ? gain : 1.0f;
                char b[4];
                std::memcpy(b, &v, 4);
                bytes.append(b, 4);
            }
        qortest::WriteTextFile(presets + "/" + name + ".ffx", bytes);
    }
};

// The tone at 1 kHz (bin 46 of 2048 at 44.1 kHz) in pink noise: the dialog opens
// with the three modes analysed; a preset with gains 0.1 over bins 36..57 (775 to
// 1227 Hz) loaded with "Load" and OK lower the tone by 20 dB; sox's own band
// filters find the noise elsewhere within 0.5 dB.
TEST_F(SpectralDialogs, FftFilterPresetLowersTheToneAndKeepsTheNoiseElsewhere) {
    const std::string file = dir.File("noisy.wav");
    ASSERT_TRUE(qortest::Sox("-R -n -r 44100 -c 2 -b 16 " + qortest::Quote(dir.File("pink.wav")) +
                             " synth 10 pinknoise vol 0.25"));
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + qortest::Quote(dir.File("tone.wav")) + " synth 10 sine 1000 vol 0.3"));
    ASSERT_TRUE(qortest::Sox("-m " + qortest::Quote(dir.File("pink.wav")) + " " + qortest::Quote(dir.File("tone.wav")) +
                             " -b 16 " + qortest::Quote(file)));
    WriteFilterPreset("tone", 36, 57, 0.1f);
    const double toneBefore = BandDb(file, "sinc 950-1050"), lowBefore = BandDb(file, "sinc 100-450");
    const double highBefore = BandDb(file, "sinc 2500-12000");
    ProjektInfo* pi = Open(file);
    ASSERT_NE(pi, nullptr);
    bool analysed[3] = {}, staticChecked = false, logChecked = false, dbLog = false;
    float loaded = 0.0f;
    std::vector<std::string> entries, headings;
    int ownerDrawn = 0;
    h.AnswerModalWith([&](HWND dlg) {
        const FftFilterCurves& c = GetFftFilterCurves();
        for (int m = 0; m < 3; ++m) {
            float sum = 0.0f;
            for (int k = 1; k < 1024; ++k) sum += c.sets[m].analysis[static_cast<size_t>(k)];
            analysed[m] = sum > 0.0f;
        }
        staticChecked = IsDlgButtonChecked(dlg, 369) == 1;
        logChecked = IsDlgButtonChecked(dlg, 313) == 1;
        dbLog = IsDlgButtonChecked(dlg, 309) == 1;
        entries = Entries(dlg, 981);
        for (int id : {1006, 1007, 1008}) headings.push_back(StaticColours(dlg, id));
        headings.push_back(StaticColours(dlg, 804));
        for (int id : {1021, 1022, 115, 352, 195, IDOK, IDCANCEL, 189, 351, 1009, 373, 374, 353, 362, 334, 333, 348, 349})
            ownerDrawn += (GetWindowLongPtr(GetDlgItem(dlg, id), GWL_STYLE) & BS_TYPEMASK) == BS_OWNERDRAW ? 1 : 0;
        h.AnswerFileDialog(plat::os::ToWindowsPath(presets + "/tone.fff"));
        Click(dlg, 1022);
        loaded = GetFftFilterCurves().sets[0].factor[46];
        qortest::Screenshot(h, dlg, "fftfilter-226", qortest::ShotCheck::Drawn);
        Click(dlg, IDOK);
    });
    Command(226);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_TRUE(analysed[0] && analysed[1] && analysed[2]);
    EXPECT_TRUE(staticChecked);
    EXPECT_TRUE(logChecked);
    EXPECT_TRUE(dbLog);
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries[0], "Unsaved Parameters  (Offline Editing) ");
    EXPECT_EQ(entries[1], "tone");
    EXPECT_FLOAT_EQ(loaded, 0.1f);
    // The section headings in white on the heading grey; other statics stay plain.
    ASSERT_EQ(headings.size(), 4u);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(headings[i], "ffffff on 7c7c7c") << i;
    EXPECT_NE(headings[3].substr(0, 6), "ffffff");
    EXPECT_EQ(ownerDrawn, 18);  // the push buttons are colour buttons
    Save(pi);
    const double toneAfter = BandDb(file, "sinc 950-1050"), lowAfter = BandDb(file, "sinc 100-450");
    const double highAfter = BandDb(file, "sinc 2500-12000");
    std::printf("tone %.2f dB, low band %.2f dB, high band %.2f dB\n", toneAfter - toneBefore, lowAfter - lowBefore,
                highAfter - highBefore);
    EXPECT_NEAR(toneAfter - toneBefore, -20.0, 1.0);
    EXPECT_NEAR(lowAfter - lowBefore, 0.0, 0.5);
    EXPECT_NEAR(highAfter - highBefore, 0.0, 0.5);
}

// Dehissing... on words in white noise opens with Absorption 10, Reduction 15,
// Normal overlap, Normal resolution, Lines, linear Hz and a dB axis. OK with
// Reduction 0, and OK with Bypass, leave the file as the FFT filter's flat curve
// at the same overlap (Low, code 8) does: every sample of both channels within
// 1e-4 of full scale.
TEST_F(SpectralDialogs, DehisserWithoutReductionOrBypassedEqualsTheFlatFilter) {
    if (qortest::Shell("command -v espeak-ng >/dev/null; echo $?") != "0\n")
        GTEST_SKIP() << "espeak-ng is not installed (scripts/setup-deps.sh installs it)";
    const std::string d = dir.Path() + "/";
    ASSERT_EQ(qortest::Shell("cd '" + d + "' && espeak-ng -w words.wav 'Seven silver ships sailed slowly south.' && "
                             "sox words.wav -r 44100 -c 2 -b 16 speech.wav pad 0.5 0.5 norm -6 && "
                             "sox -R -n -r 44100 -c 2 -b 16 white.wav synth $(soxi -D speech.wav) whitenoise vol 0.02 && "
                             "sox -m speech.wav white.wav -b 16 a.wav && cp a.wav b.wav && cp a.wav c.wav; echo $?"),
              "0\n");
    // The flat FFT filter at code 8.
    ProjektInfo* b = Open(dir.File("b.wav"));
    ASSERT_NE(b, nullptr);
    int32_t precision = 0;
    h.AnswerModalWith([&](HWND dlg) {
        Click(dlg, 352);
        Click(dlg, 1009);
        // The advanced settings' "Low" precision.
        auto* filter = dynamic_cast<CDSP6_GL*>(DialogWindow::FromHandle(dlg));
        if (HWND a = filter && filter->advanced ? filter->advanced->Handle() : nullptr) {
            SendMessage(GetDlgItem(a, 363), BM_CLICK, 0, 0);
            h.Pump();
            precision = GetFftFilterSettings().Filter_Precision;
            SendMessage(GetDlgItem(a, 2), BM_CLICK, 0, 0);
            h.Pump();
        }
        Click(dlg, IDOK);
    });
    Command(226);
    EXPECT_EQ(precision, 8);
    Save(b);
    const qortest::WavData flat = qortest::ReadWav(dir.File("b.wav"));
    const qortest::WavData original = qortest::ReadWav(dir.File("c.wav"));

    ProjektInfo* a = Open(dir.File("a.wav"));
    ASSERT_NE(a, nullptr);
    std::string absorption, reduction;
    int normal = -1, res2048 = -1, lines = -1, lin = -1, db = -1;
    h.AnswerModalWith([&](HWND dlg) {
        absorption = GetWindowString(GetDlgItem(dlg, 467));
        reduction = GetWindowString(GetDlgItem(dlg, 498));
        normal = static_cast<int>(IsDlgButtonChecked(dlg, 343));
        res2048 = static_cast<int>(IsDlgButtonChecked(dlg, 370));
        lines = static_cast<int>(IsDlgButtonChecked(dlg, 315));
        lin = static_cast<int>(IsDlgButtonChecked(dlg, 312));
        db = static_cast<int>(IsDlgButtonChecked(dlg, 309));
        Type(dlg, 498, "0");
        Click(dlg, IDOK);
    });
    Command(33322);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(absorption, "10");
    EXPECT_EQ(reduction, "15");
    EXPECT_EQ(normal, 1);
    EXPECT_EQ(res2048, 1);
    EXPECT_EQ(lines, 1);
    EXPECT_EQ(lin, 1);
    EXPECT_EQ(db, 1);
    Save(a);
    const qortest::WavData none = qortest::ReadWav(dir.File("a.wav"));
    const qortest::AudioDiff dNone = qortest::CompareAudio(none, flat);
    EXPECT_LT(dNone.max, 1e-4) << dNone;
    // Without the reduction the filter bank gives every sample back as it was.
    EXPECT_EQ(qortest::CompareAudio(flat, original).max, 0.0);

    ProjektInfo* c = Open(dir.File("c.wav"));
    ASSERT_NE(c, nullptr);
    h.AnswerModalWith([&](HWND dlg) {
        Type(dlg, 498, "15");
        Click(dlg, 500);
        Click(dlg, IDOK);
    });
    Command(33322);
    Save(c);
    const qortest::AudioDiff dBypass = qortest::CompareAudio(qortest::ReadWav(dir.File("c.wav")), flat);
    EXPECT_LT(dBypass.max, 1e-4) << dBypass;
}

// A float file of white noise at -110 dBFS: every bin lies below the threshold of
// Absorption 100 (69.3 on the 16-bit scale), so Reduction 30 lowers the whole
// range by 30 dB.
TEST_F(SpectralDialogs, DehisserLowersAQuietRangeByTheReduction) {
    const std::string file = dir.File("quiet.wav");
    ASSERT_TRUE(qortest::Sox("-R -n -r 44100 -c 1 -e floating-point -b 32 " + qortest::Quote(file) +
                             " synth 3 whitenoise vol -110dB"));
    const double before = BandDb(file, "trim 0.5 2");
    ProjektInfo* pi = Open(file);
    ASSERT_NE(pi, nullptr);
    h.AnswerModalWith([&](HWND dlg) {
        Type(dlg, 467, "100");
        Type(dlg, 498, "30");
        Click(dlg, IDOK);
    });
    Command(33322);
    Save(pi);
    const double after = BandDb(file, "trim 0.5 2");
    std::printf("quiet range: %.2f dB before, %.2f dB after (%.2f dB)\n", before, after, after - before);
    EXPECT_NEAR(after - before, -30.0, 0.5);
}

// Stereo white noise at -70 dBFS (a float file) lies wholly below the threshold of
// Absorption 100, so every bin's gain is the rule's floor: OK with Reduction 30
// writes the Reduction-0 pass times 10^(-30/20) on both channels, and OK with
// "Invers Dehissing" (gain 1 - max(1 - t/m, 0) = 1 below the threshold, whatever
// the reduction) writes the Reduction-0 pass itself; every sample is compared
// (within the filter bank's own float rounding, near -146 dBFS).
// Edit > Undo gives the file its bytes back.
TEST_F(SpectralDialogs, DehisserOkWritesTheFloorGainAndInverseListeningTheUnreducedPass) {
    const std::string source = dir.File("hiss.wav");
    ASSERT_TRUE(qortest::Sox("-R -n -r 44100 -c 2 -e floating-point -b 32 " + qortest::Quote(source) +
                             " synth 0.5 whitenoise vol -70dB"));
    auto pass = [&](const std::string& name, const std::string& reduction, bool inverse, bool undo) {
        const std::string file = dir.File(name + ".wav");
        EXPECT_EQ(qortest::Shell("cp " + qortest::Quote(source) + " " + qortest::Quote(file) + "; echo $?"), "0\n");
        const std::string bytes = qortest::ReadWholeFile(file);
        ProjektInfo* pi = Open(file);
        EXPECT_NE(pi, nullptr);
        if (!pi) return qortest::WavData{};
        int inverseShown = -1;
        h.AnswerModalWith([&](HWND dlg) {
            Type(dlg, 467, "100");
            Type(dlg, 498, reduction);
            if ((IsDlgButtonChecked(dlg, 502) == 1) != inverse) Click(dlg, 502);
            inverseShown = static_cast<int>(IsDlgButtonChecked(dlg, 502));
            Click(dlg, IDOK);
        });
        Command(33322);
        EXPECT_EQ(h.UnansweredModals(), 0) << name;
        EXPECT_EQ(inverseShown, inverse ? 1 : 0) << name;
        Save(pi);
        const qortest::WavData out = qortest::ReadWav(file);
        if (undo) {
            ActivateProjekt(pi, 0);
            h.Pump();
            Command(32968);  // Edit > Undo
            Save(pi);
            EXPECT_TRUE(qortest::ReadWholeFile(file) == bytes) << "Undo of " << name;
        }
        CloseProjekt(pi, 1);
        h.Pump();
        return out;
    };
    const qortest::WavData flat = pass("flat", "0", false, false);
    const struct {
        const char* name;
        const char* reduction;
        bool inverse;
        double factor;
    } cases[] = {{"reduced", "30", false, std::pow(10.0, -1.5)}, {"inverse", "30", true, 1.0}};
    const qortest::WavData original = qortest::ReadWav(source);
    ASSERT_EQ(flat.frames, original.frames);
    for (const auto& c : cases) {
        const qortest::WavData got = pass(c.name, c.reduction, c.inverse, c.factor != 1.0);
        ASSERT_EQ(got.frames, flat.frames) << c.name;
        ASSERT_EQ(got.channels, 2) << c.name;
        double worst = 0, level = 0;
        for (size_t i = 0; i < got.samples.size(); ++i) {
            const double want = c.factor * flat.samples[i];
            worst = std::max(worst, std::fabs(got.samples[i] - want));
            level = std::max(level, std::fabs(want));
        }
        // The filter bank's own rounding lies near -146 dBFS; the reduced noise peaks
        // near -96 dBFS.
        std::printf("%s: worst %.3g of a peak %.3g\n", c.name, worst, level);
        EXPECT_LT(worst, 2e-7) << c.name;
        EXPECT_LT(worst, 0.02 * level) << c.name;
    }
    // The flat pass gives the source back sample for sample.
    EXPECT_EQ(qortest::CompareAudio(flat, original).max, 0.0);
}

// The FFT filter's "Settings ..." on the selected object of a virtual project
// analyses the object's source: a mono source leaves no channel to choose, so
// "Left", "Right" and "Both" are disabled; on a stereo file they stay enabled.
TEST_F(SpectralDialogs, AdvancedChannelChoiceFollowsTheSelectedObjectsSource) {
    auto channelsEnabled = [&]() {
        std::vector<int> enabled;
        h.AnswerModalWith([&](HWND dlg) {
            Click(dlg, 1009);
            auto* filter = dynamic_cast<CDSP6_GL*>(DialogWindow::FromHandle(dlg));
            if (HWND a = filter && filter->advanced ? filter->advanced->Handle() : nullptr) {
                for (int id : {353, 354, 355}) enabled.push_back(IsWindowEnabled(GetDlgItem(a, id)) ? 1 : 0);
                SendMessage(GetDlgItem(a, 2), BM_CLICK, 0, 0);
                h.Pump();
            }
            Click(dlg, IDCANCEL);
        });
        Command(226);
        return enabled;
    };
    qortest::SelectedObjectSong song;
    ASSERT_TRUE(song.Open(h, dir, "0.4", dir.File("window.wav")));
    ASSERT_EQ(HeadOf<SampleInfo>(&song.source->pi_TrackList)->si_Channels, 1);
    ActivateProjekt(song.song, 0);
    h.Pump();
    EXPECT_EQ(channelsEnabled(), (std::vector<int>{0, 0, 0}));
    const std::string stereo = dir.File("stereo.wav");
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + qortest::Quote(stereo) + " synth 0.5 sine 440 vol 0.3"));
    ASSERT_NE(Open(stereo), nullptr);
    EXPECT_EQ(channelsEnabled(), (std::vector<int>{1, 1, 1}));
}

// A dehisser setup saved by "&Save" over a file of the real-time editor (whose
// "ModeFilter" 2 means the High overlap) gives back the overlap it was saved with:
// "Normal" saved, "High" chosen, the preset chosen from the list shows "Normal".
TEST_F(SpectralDialogs, ADehisserSetupSavedOverARealTimeOneKeepsItsOverlap) {
    qortest::WriteTextFile(presets + "/rt.deh", "[Dehisser]\r\nModeFilter=2\r\nAbsorption=30\r\n");
    const std::string file = dir.File("rt.wav");
    ASSERT_TRUE(qortest::Sox("-R -n -r 44100 -c 1 -b 16 " + qortest::Quote(file) + " synth 0.5 whitenoise vol 0.1"));
    ASSERT_NE(Open(file), nullptr);
    int32_t loaded = 0;
    int normalShown = -1;
    h.AnswerModalWith([&](HWND dlg) {
        Click(dlg, 343);
        h.AnswerFileDialog(plat::os::ToWindowsPath(presets + "/rt.deh"));
        Click(dlg, 191);
        Click(dlg, 344);
        const std::vector<std::string> e = Entries(dlg, 981);
        for (size_t i = 0; i < e.size(); ++i)
            if (e[i] == "rt") Choose(dlg, 981, static_cast<int>(i));
        loaded = GetFftFilterSettings().Filter_Precision;
        normalShown = static_cast<int>(IsDlgButtonChecked(dlg, 343));
        Click(dlg, IDCANCEL);
    });
    Command(33322);
    EXPECT_EQ(loaded, 8);
    EXPECT_EQ(normalShown, 1);
    EXPECT_EQ(plat::os::GetPrivateProfileInt("Dehisser", "ModeFilter", -1, presets + "/rt.deh"), -1);
}

// The dehisser's band buttons ("Full", "Bass", "Without Bass") set the range of the
// graph: "Bass" shows zoom 69 from scroll 4, "Without Bass" zoom 26 from 1000,
// "Full" zoom 1 from 1. The Notes button is disabled on a linear frequency scale
// and enabled on a logarithmic one.
TEST_F(SpectralDialogs, DehisserBandButtonsSetTheGraphsRange) {
    const std::string file = dir.File("band.wav");
    ASSERT_TRUE(qortest::Sox("-R -n -r 44100 -c 1 -b 16 " + qortest::Quote(file) + " synth 0.5 whitenoise vol 0.1"));
    ProjektInfo* pi = Open(file);
    ASSERT_NE(pi, nullptr);
    struct Seen {
        int band;
        int zoom;
        float scroll;
    };
    std::vector<Seen> seen;
    int notesOnLinear = -1, notesOnLog = -1;
    h.AnswerModalWith([&](HWND dlg) {
        for (int id : {505, 506, 504}) {
            Click(dlg, id);
            const FftFilterSettings& s = GetFftFilterSettings();
            seen.push_back({static_cast<int>(IsDlgButtonChecked(dlg, id)), s.Zoomx, s.Scrollx});
        }
        // A linear frequency scale has no notes to show; a logarithmic one has.
        Click(dlg, 312);
        notesOnLinear = IsWindowEnabled(GetDlgItem(dlg, 325)) ? 1 : 0;
        Click(dlg, 313);
        notesOnLog = IsWindowEnabled(GetDlgItem(dlg, 325)) ? 1 : 0;
        Click(dlg, IDCANCEL);
    });
    Command(33322);
    EXPECT_EQ(notesOnLinear, 0);
    EXPECT_EQ(notesOnLog, 1);
    ASSERT_EQ(seen.size(), 3u);
    const Seen want[3] = {{1, 69, 4.0f}, {1, 26, 1000.0f}, {1, 1, 1.0f}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(seen[i].band, want[i].band) << i;
        EXPECT_EQ(seen[i].zoom, want[i].zoom) << i;
        EXPECT_EQ(seen[i].scroll, want[i].scroll) << i;
    }
}

// The hidden scroll bars of the two offline dialogs. The dehisser's show its
// settings with their top the maximum (position = range - value) and, moved, set
// the scroll and zooms they stand for: 323 Scrollx = 1000 - value / 10, 338 Zoomy
// and 339 Zoomy_Filter = 1000 - value. The filter dialog's 338, 339 and 340 hold
// its vertical zoom, filter zoom and volume (+ 40) mirrors, read back by OK.
TEST_F(SpectralDialogs, TheHiddenScrollBarsShowAndSetTheSettings) {
    const std::string file = dir.File("bars.wav");
    ASSERT_TRUE(qortest::Sox("-R -n -r 44100 -c 1 -b 16 " + qortest::Quote(file) + " synth 0.3 whitenoise vol 0.1"));
    ProjektInfo* pi = Open(file);
    ASSERT_NE(pi, nullptr);
    struct Shown {
        int id, range;
        int32_t value;
    };
    std::vector<std::pair<int, int>> shown;  // (position, range - value)
    struct Moved {
        int id, position;
        float Zoomy, Zoomy_Filter, Scrollx;
    };
    std::vector<Moved> moved;
    h.AnswerModalWith([&](HWND dlg) {
        const FftFilterSettings& s = GetFftFilterSettings();
        const Shown expected[] = {{338, 1000, 1000 - s.Zoomy},
                                  {339, 1000, 1000 - static_cast<int32_t>(s.Zoomy_Filter)},
                                  {323, 10000, static_cast<int32_t>((1000.0f - s.Scrollx) * 10.0f)},
                                  {340, 100, static_cast<int32_t>(s.DehissAbsorption)},
                                  {499, 30, static_cast<int32_t>(s.DehissReduction)},
                                  {341, 40, static_cast<int32_t>(s.DehissLevel) + 20}};
        for (const Shown& e : expected)
            shown.emplace_back(GetScrollPos(GetDlgItem(dlg, e.id), SB_CTL), e.range - e.value);
        // No band button chosen (a chosen band sets the scroll at each drawing).
        GetFftFilterSettings().DehissBand = 0;
        const std::pair<int, int> moves[] = {{338, 300}, {339, 700}, {323, 4000}};
        for (const auto& [id, position] : moves) {
            const UINT msg = id == 323 ? WM_HSCROLL : WM_VSCROLL;
            SendMessage(dlg, msg, MAKEWPARAM(SB_THUMBPOSITION, position), reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
            h.Pump();
            moved.push_back({id, GetScrollPos(GetDlgItem(dlg, id), SB_CTL), static_cast<float>(s.Zoomy), s.Zoomy_Filter,
                             s.Scrollx});
        }
        Click(dlg, IDCANCEL);
    });
    Command(33322);
    ASSERT_EQ(shown.size(), 6u);
    for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i].first, shown[i].second) << i;
    ASSERT_EQ(moved.size(), 3u);
    EXPECT_EQ(moved[0].position, 300);
    EXPECT_EQ(moved[0].Zoomy, 300.0f);
    EXPECT_EQ(moved[1].Zoomy_Filter, 700.0f);
    EXPECT_EQ(moved[2].Scrollx, 400.0f);

    int32_t bars[3] = {-1, -1, -1}, mirrors[3] = {0, 0, 0};
    h.AnswerModalWith([&](HWND dlg) {
        auto* f = dynamic_cast<CDSP6_GL*>(DialogWindow::FromHandle(dlg));
        if (f) {
            for (int i = 0; i < 3; ++i) bars[i] = GetScrollPos(GetDlgItem(dlg, 338 + i), SB_CTL);
            mirrors[0] = f->verticalZoomMirror, mirrors[1] = f->filterZoomMirror, mirrors[2] = f->volumeMirror + 40;
        }
        Click(dlg, IDCANCEL);
    });
    Command(226);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(bars[i], mirrors[i]) << 338 + i;
    EXPECT_GT(bars[0], 100) << "a vertical zoom above the bars' default range is kept";
}

// The filter dialog's own controls: zoom steps, a freehand stroke redrawn in
// bands, Save (25 keys and a 6N-byte curve file), spectral-simulator presets
// refused, bad files named in a message, Delete on entry 0, Play / Stop and
// Preview, and the next opening restoring the last state with Mode Static.
TEST_F(SpectralDialogs, FftFilterDialogZoomFreehandPresetsAndLastState) {
    const std::string file = dir.File("short.wav");
    ASSERT_TRUE(qortest::Sox("-R -n -r 44100 -c 2 -b 16 " + qortest::Quote(file) + " synth 2 pinknoise vol 0.3"));
    ProjektInfo* pi = Open(file);
    ASSERT_NE(pi, nullptr);
    qortest::WriteTextFile(presets + "/sim.fff", "[FFT-Filter-Parameter]\r\nSpectralSim=1\r\n");
    qortest::WriteTextFile(presets + "/bad.fff", "[Spektral-Filter-Parameter]\r\nResolution=3000\r\n");
    qortest::WriteTextFile(presets + "/short.fff", "[Spektral-Filter-Parameter]\r\nResolution=2048\r\n");
    qortest::WriteTextFile(presets + "/short.ffx", std::string(100, '\0'));
    std::vector<float> zooms;
    float changed = 1.0f;
    int32_t bandWidth = 0, fullWidth = 0, resolutionAfterBad = 0;
    std::string saved, curve;
    int32_t streamed = 0;
    bool stoppedStream = false, previewBuilt = false;
    std::vector<int> analyseAll;
    std::string simRefusedAfterSave, helpShown;
    h.AnswerModalWith([&](HWND dlg) {
        auto* f = dynamic_cast<CDSP6_GL*>(DialogWindow::FromHandle(dlg));
        ASSERT_NE(f, nullptr);
        // Help shows the program's help page over the dialog.
        const size_t beforeHelp = h.Modals().size();
        Click(dlg, 57670);
        h.Pump();
        for (size_t i = beforeHelp; i < h.Modals().size(); ++i) helpShown += h.Modals()[i].title;
        Click(dlg, 348);  // Max: 10
        Click(dlg, 333);  // 11
        zooms.push_back(ZoomLevel);
        Click(dlg, 333);  // back to 10
        zooms.push_back(ZoomLevel);
        for (int i = 0; i < 14; ++i) Click(dlg, 334);
        zooms.push_back(ZoomLevel);
        // A linear axis zoomed to 9: a stroke redraws only a band around it.
        Click(dlg, 312);
        for (int i = 0; i < 9; ++i) Click(dlg, 333);
        fullWidth = f->graph.right - f->graph.left;
        const int y = (f->graph.top + f->graph.bottom) / 2 + 60;
        SendMessage(dlg, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(f->graph.left + 150, y));
        SendMessage(dlg, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(f->graph.left + 160, y));
        SendMessage(dlg, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(f->graph.left + 170, y));
        bandWidth = f->lastDrawnTo - f->lastDrawnFrom;
        SendMessage(dlg, WM_LBUTTONUP, 0, MAKELPARAM(f->graph.left + 170, y));
        h.Pump();
        const float bin = OfflineXToBin(static_cast<float>(f->graph.left + 160));
        changed = GetFftFilterCurves().sets[0].factor[static_cast<size_t>(bin)];
        // Save: 25 keys, the curve file of 3 x N/2 floats.
        GetFftFilterSettings().Vol = 6.7f;
        GetFftFilterCurves().appliedGain = 2.5f;
        h.AnswerFileDialog(plat::os::ToWindowsPath(presets + "/saved"));
        Click(dlg, 1021);
        saved = qortest::ReadWholeFile(presets + "/saved.fff");
        curve = qortest::ReadWholeFile(presets + "/saved.ffx");
        // The spectral simulator's preset is refused; a bad length is named and kept.
        h.AnswerFileDialog(plat::os::ToWindowsPath(presets + "/sim.fff"));
        Click(dlg, 1022);
        h.AnswerFileDialog(plat::os::ToWindowsPath(presets + "/bad.fff"));
        Click(dlg, 1022);
        resolutionAfterBad = GetFftFilterSettings().Resolution;
        h.AnswerFileDialog(plat::os::ToWindowsPath(presets + "/short.fff"));
        Click(dlg, 1022);
        // Saved over the simulator's preset, the file is this filter's and loads.
        h.AnswerFileDialog(plat::os::ToWindowsPath(presets + "/sim.fff"));
        Click(dlg, 1021);
        const size_t modalsBefore = h.Modals().size();
        h.AnswerFileDialog(plat::os::ToWindowsPath(presets + "/sim.fff"));
        Click(dlg, 1022);
        for (size_t i = modalsBefore; i < h.Modals().size(); ++i)
            if (h.Modals()[i].text.find("No processing") != std::string::npos) simRefusedAfterSave += h.Modals()[i].text;
        // Delete with entry 0 asks nothing.
        Choose(dlg, 981, 0);
        Click(dlg, 115);
        // Play / Stop streams the range through the filter (kind 30); Preview
        // builds the processed preview project. With the morph mode 1, Analyse All
        // waits while the stream plays and comes back when it stops.
        GetFftFilterSettings().Morph_Mode = 1;
        analyseAll.push_back(IsWindowEnabled(GetDlgItem(dlg, 362)) ? 1 : 0);
        Click(dlg, 195);
        analyseAll.push_back(IsWindowEnabled(GetDlgItem(dlg, 362)) ? 1 : 0);
        for (int i = 0; i < 300 && StreamBlockCount < 3; ++i) {
            h.Pump();
            plat::os::Sleep(10);
        }
        streamed = StreamBlockCount;
        InvalidateRect(dlg, nullptr, true);
        h.Pump();
        analyseAll.push_back(IsWindowEnabled(GetDlgItem(dlg, 362)) ? 1 : 0);
        Click(dlg, 195);
        stoppedStream = PlaybackActive == 0;
        h.Pump();
        analyseAll.push_back(IsWindowEnabled(GetDlgItem(dlg, 362)) ? 1 : 0);
        Click(dlg, 189);
        previewBuilt = GetPreviewProjekt() != nullptr;
        AbortPlay(0);
        // Dynamic End and bars, kept for the next opening.
        Click(dlg, 371);
        Click(dlg, 316);
        Click(dlg, IDCANCEL);
    });
    Command(226);
    ASSERT_EQ(zooms.size(), 3u);
    EXPECT_EQ(zooms[0], 11.0f);
    EXPECT_EQ(zooms[1], 10.0f);
    EXPECT_EQ(zooms[2], 0.0f);
    EXPECT_LT(changed, 1.0f);
    EXPECT_GT(bandWidth, 0);
    EXPECT_LT(bandWidth, fullWidth / 4);
    int keys = 0;
    for (size_t at = 0; (at = saved.find('=', at)) != std::string::npos; ++at) ++keys;
    EXPECT_EQ(keys, 25);
    EXPECT_NE(saved.find("Vol=6\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("Volold=2.500000"), std::string::npos) << saved;
    EXPECT_EQ(curve.size(), 6u * 2048u);
    EXPECT_EQ(resolutionAfterBad, 2048);
    EXPECT_GE(streamed, 3);
    EXPECT_TRUE(stoppedStream);
    EXPECT_EQ(analyseAll, (std::vector<int>{1, 0, 0, 1}));
    EXPECT_TRUE(previewBuilt);
    std::string messages;
    for (const auto& m : h.Modals()) messages += m.text + "\n";
    EXPECT_NE(messages.find("No processing for spectral simulator presets adhere."), std::string::npos) << messages;
    EXPECT_NE(messages.find("bad.fff: the resolution 3000"), std::string::npos) << messages;
    EXPECT_NE(messages.find("short.ffx: the curve file holds 100 bytes"), std::string::npos) << messages;
    EXPECT_EQ(messages.find("The preset will be deleted"), std::string::npos) << messages;
    EXPECT_EQ(simRefusedAfterSave, "");
    EXPECT_EQ(helpShown, "Qorvane Help");
    EXPECT_EQ(FftFilterCurvePath("x.frf"), "x.frfx");
    EXPECT_EQ(FftFilterCurvePath("x.fff"), "x.ffx");
    EXPECT_EQ(FftFilterCurvePath("x.abc"), "x.ffx");
    // The next opening: bars as left, Mode Static again.
    int bars = -1, statics = -1;
    h.AnswerModalWith([&](HWND dlg) {
        bars = static_cast<int>(IsDlgButtonChecked(dlg, 316));
        statics = static_cast<int>(IsDlgButtonChecked(dlg, 369));
        Click(dlg, IDCANCEL);
    });
    Command(226);
    EXPECT_EQ(bars, 1);
    EXPECT_EQ(statics, 1);
    // The zoom rule: a logarithmic axis doubles per step (1 is 0), a linear one adds 100.
    FftFilterSettings& st = GetFftFilterSettings();
    struct Z {
        int16_t axis;
        float level;
        int16_t zoomx;
    } rules[] = {{2, 0, 0}, {2, 3, 8}, {2, 10, 1000}, {1, 3, 300}, {1, 11, 1000}};
    for (const Z& z : rules) {
        st.Freq_lin_vs_log = z.axis, ZoomLevel = z.level;
        ClampZoomX();
        EXPECT_EQ(st.Zoomx, z.zoomx) << z.axis << " " << z.level;
    }
}

// Two strokes on the FFT filter's graph (linear axis, Filter mode) at two heights:
// the bins under each stroke take one gain, and the two gains stand in the ratio
// of the heights, 10^((y2 - y1) / (pixels per dB x 20)); every bin between the
// strokes keeps the gain it had, so the second press starts a stroke of its own
// instead of drawing a line from the first one's end.
TEST_F(SpectralDialogs, FftFilterFreehandStrokesStandApart) {
    const std::string file = dir.File("strokes.wav");
    ASSERT_TRUE(qortest::Sox("-R -n -r 44100 -c 1 -b 16 " + qortest::Quote(file) + " synth 0.5 pinknoise vol 0.3"));
    ASSERT_NE(Open(file), nullptr);
    std::vector<float> before, after;
    float perDb = 0;
    int left = 0, y1 = 0, y2 = 0;
    std::vector<float> binAt(1000, 0.0f);
    h.AnswerModalWith([&](HWND dlg) {
        auto* f = dynamic_cast<CDSP6_GL*>(DialogWindow::FromHandle(dlg));
        ASSERT_NE(f, nullptr);
        Click(dlg, 312);  // linear frequency axis
        left = f->graph.left;
        y1 = (f->graph.top + f->graph.bottom) / 2 + 40;
        y2 = (f->graph.top + f->graph.bottom) / 2 - 20;
        before = GetFftFilterCurves().sets[0].factor;
        const struct {
            int from, y;
        } strokes[] = {{left + 100, y1}, {left + 200, y2}};
        for (const auto& st : strokes) {
            SendMessage(dlg, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(st.from, st.y));
            SendMessage(dlg, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(st.from + 10, st.y));
            SendMessage(dlg, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(st.from + 20, st.y));
            SendMessage(dlg, WM_LBUTTONUP, 0, MAKELPARAM(st.from + 20, st.y));
            h.Pump();
        }
        after = GetFftFilterCurves().sets[0].factor;
        perDb = GetOfflineGraphScale().pixelsPerDb;
        for (int x = 0; x < 1000; ++x) binAt[static_cast<size_t>(x)] = OfflineXToBin(static_cast<float>(x));
        Click(dlg, IDCANCEL);
    });
    Command(226);
    ASSERT_EQ(before.size(), after.size());
    ASSERT_GT(perDb, 0.0f);
    auto bins = [&](int x0, int x1) {
        return std::pair<int, int>(static_cast<int>(std::ceil(binAt[static_cast<size_t>(x0)])),
                                   static_cast<int>(std::floor(binAt[static_cast<size_t>(x1)])) - 1);
    };
    float gain[2] = {0, 0};
    const struct {
        int x0, x1;
    } drawn[] = {{left + 111, left + 119}, {left + 211, left + 219}};
    for (int k = 0; k < 2; ++k) {
        const auto [b0, b1] = bins(drawn[k].x0, drawn[k].x1);
        ASSERT_LE(b0, b1);
        gain[k] = after[static_cast<size_t>(b0)];
        EXPECT_NE(gain[k], before[static_cast<size_t>(b0)]);
        for (int b = b0; b <= b1; ++b) EXPECT_EQ(after[static_cast<size_t>(b)], gain[k]) << "bin " << b;
    }
    const double ratio = std::pow(10.0, (y2 - y1) / (perDb * 20.0));
    EXPECT_NEAR(gain[0] / gain[1], ratio, ratio * 1e-4);
    const auto [g0, g1] = bins(left + 122, left + 208);
    ASSERT_LT(g0, g1);
    for (int b = g0; b <= g1; ++b)
        EXPECT_EQ(after[static_cast<size_t>(b)], before[static_cast<size_t>(b)]) << "bin " << b << " between the strokes";
}

// The advanced settings: the edits' limits, a new FFT length re-analysing the
// three modes (the same choice again nothing), the empty last time entry, OK and
// Settings disabled while open, and mono material without channel choice.
TEST_F(SpectralDialogs, FftFilterAdvancedSettings) {
    const std::string file = dir.File("long.wav"), mono = dir.File("mono.wav");
    ASSERT_TRUE(qortest::Sox("-R -n -r 44100 -c 2 -b 16 " + qortest::Quote(file) + " synth 4 pinknoise vol 0.3"));
    ASSERT_TRUE(qortest::Sox("-R -n -r 44100 -c 1 -b 16 " + qortest::Quote(mono) + " synth 2 pinknoise vol 0.3"));
    ASSERT_NE(Open(file), nullptr);
    std::string max250, maxMinus60, min5;
    int okWhileOpen = -1, settingsWhileOpen = -1, okAfter = -1, frames = 0;
    int32_t resolution = 0;
    bool reanalysed = false, keptOnSameChoice = false;
    h.AnswerModalWith([&](HWND dlg) {
        auto* f = dynamic_cast<CDSP6_GL*>(DialogWindow::FromHandle(dlg));
        ASSERT_NE(f, nullptr);
        Click(dlg, 1009);
        ASSERT_NE(f->advanced, nullptr);
        HWND a = f->advanced->Handle();
        qortest::Screenshot(h, a, "fftfilter-advanced-222", qortest::ShotCheck::Drawn);
        okWhileOpen = IsWindowEnabled(GetDlgItem(dlg, IDOK)) ? 1 : 0;
        settingsWhileOpen = IsWindowEnabled(GetDlgItem(dlg, 1009)) ? 1 : 0;
        Type(a, 346, "250");
        max250 = GetWindowString(GetDlgItem(a, 346)) + "/" + std::to_string(GetFftFilterSettings().Max_Range);
        Type(a, 346, "-60");
        maxMinus60 = GetWindowString(GetDlgItem(a, 346)) + "/" + std::to_string(GetFftFilterSettings().Max_Range);
        Type(a, 347, "5");
        min5 = GetWindowString(GetDlgItem(a, 347)) + "/" + std::to_string(GetFftFilterSettings().Min_Range);
        Choose(a, 350, 7);
        resolution = GetFftFilterSettings().Resolution;
        FftFilterCurves& c = GetFftFilterCurves();
        reanalysed = c.sets[0].analysis.size() >= 16384 && c.sets[1].analysis[10000] > 0.0f &&
                     c.sets[2].analysis[10000] > 0.0f;
        c.sets[0].analysis[12000] = 0.0f;
        Choose(a, 350, 7);
        keptOnSameChoice = c.sets[0].analysis[12000] == 0.0f;
        Choose(a, 351, 60);
        frames = GetFftFilterSettings().Anal_Frames;
        SendMessage(GetDlgItem(a, 2), BM_CLICK, 0, 0);
        h.Pump();
        okAfter = IsWindowEnabled(GetDlgItem(dlg, IDOK)) ? 1 : 0;
        Click(dlg, IDCANCEL);
    });
    Command(226);
    EXPECT_EQ(okWhileOpen, 0);
    EXPECT_EQ(settingsWhileOpen, 0);
    EXPECT_EQ(okAfter, 1);
    EXPECT_EQ(max250, "200/200");
    EXPECT_EQ(maxMinus60, "-50/-50");
    EXPECT_EQ(min5, "0/0");
    EXPECT_EQ(resolution, 32768);
    EXPECT_TRUE(reanalysed);
    EXPECT_TRUE(keptOnSameChoice);
    EXPECT_EQ(frames, 61);
    // Mono material: the channel radios are disabled.
    ASSERT_NE(Open(mono), nullptr);
    int enabled = -1;
    h.AnswerModalWith([&](HWND dlg) {
        auto* f = dynamic_cast<CDSP6_GL*>(DialogWindow::FromHandle(dlg));
        Click(dlg, 1009);
        HWND a = f && f->advanced ? f->advanced->Handle() : nullptr;
        enabled = 0;
        for (int id : {353, 354, 355}) enabled += a && IsWindowEnabled(GetDlgItem(a, id)) ? 1 : 0;
        Click(dlg, IDCANCEL);
    });
    Command(226);
    EXPECT_EQ(enabled, 0);
}

// Every settings file the filter dialog reads keeps the current FFT length when
// its "Resolution" is no power of two from 256 to 131072 (an unknown
// "Filter_Precision" becomes 3), and names itself in a
// message: a ".frf" loaded with "Load" (its curves read from ".frfx", a short one
// filling what fits) and the last state ".tfi" read by the next opening.
TEST_F(SpectralDialogs, SettingsFilesWithABadLengthKeepTheCurrentOne) {
    const std::string file = dir.File("bad.wav");
    ASSERT_TRUE(qortest::Sox("-R -n -r 44100 -c 2 -b 16 " + qortest::Quote(file) + " synth 2 pinknoise vol 0.3"));
    ASSERT_NE(Open(file), nullptr);
    const std::string section = "[Spektral-Filter-Parameter]\r\n";
    qortest::WriteTextFile(presets + "/odd.frf", section + "Resolution=5000\r\nMode=1\r\nFilter_Precision=99\r\n");
    std::string one(4, '\0');
    const float half = 0.5f;
    std::memcpy(one.data(), &half, 4);
    qortest::WriteTextFile(presets + "/odd.frfx", one + one);
    // The hidden test overlap (10) is a precision the filter knows: a file with it keeps it.
    qortest::WriteTextFile(presets + "/test.frf", section + "Resolution=2048\r\nMode=1\r\nFilter_Precision=10\r\n");
    qortest::WriteTextFile(presets + "/test.frfx", one + one);
    int32_t afterFrf = 0, precisionAfterFrf = 0, precisionAfterTest = 0;
    float firstBins[3] = {};
    h.AnswerModalWith([&](HWND dlg) {
        h.AnswerFileDialog(plat::os::ToWindowsPath(presets + "/odd.frf"));
        Click(dlg, 1022);
        afterFrf = GetFftFilterSettings().Resolution;
        precisionAfterFrf = GetFftFilterSettings().Filter_Precision;
        for (int k = 0; k < 3; ++k) firstBins[k] = GetFftFilterCurves().sets[0].factor[static_cast<size_t>(k)];
        h.AnswerFileDialog(plat::os::ToWindowsPath(presets + "/test.frf"));
        Click(dlg, 1022);
        precisionAfterTest = GetFftFilterSettings().Filter_Precision;
        Click(dlg, IDCANCEL);
    });
    Command(226);
    EXPECT_EQ(afterFrf, 2048);
    EXPECT_EQ(precisionAfterFrf, 3);
    EXPECT_EQ(precisionAfterTest, 10);
    EXPECT_FLOAT_EQ(firstBins[0], 0.5f);
    EXPECT_FLOAT_EQ(firstBins[1], 0.5f);
    EXPECT_FLOAT_EQ(firstBins[2], 1.0f);
    // The last state that Cancel wrote, spoilt: the next opening keeps 2048.
    const std::string tfi = presets + "/fftfilt.tfi";
    ASSERT_TRUE(plat::os::FileExists(tfi));
    plat::os::WritePrivateProfileString("Spektral-Filter-Parameter", "Resolution", "-4096", tfi);
    int32_t afterTfi = 0;
    h.AnswerModalKey(VK_RETURN);  // the message about the last state comes before the dialog shows
    h.AnswerModalWith([&](HWND dlg) {
        afterTfi = GetFftFilterSettings().Resolution;
        Click(dlg, IDCANCEL);
    });
    Command(226);
    EXPECT_EQ(afterTfi, 2048);
    std::string messages;
    for (const auto& m : h.Modals()) messages += m.text + "\n";
    EXPECT_NE(messages.find("odd.frf: the resolution 5000"), std::string::npos) << messages;
    EXPECT_NE(messages.find("the precision 99 is unknown (3 is used)"), std::string::npos) << messages;
    EXPECT_NE(messages.find("odd.frfx: the curve file holds 8 bytes"), std::string::npos) << messages;
    EXPECT_NE(messages.find("fftfilt.tfi: the resolution -4096"), std::string::npos) << messages;
}

// The dehisser dialog: Reset with the master section's dehisser on writes the
// default curve; Save writes 7 keys; a file with ModeFilter 2 gives High from the
// list and from Load, and loading unchecks Bypass; a file with a length of 3000
// is named in a message and the length kept; Smooth is 7; a typed -5 holds
// at 0; Preview twice replays; Play / Stop streams kind 34 and Cancel while it
// plays closes; "Extended options..." opens the destructive effects' options; the
// next opening shows what Cancel left.
TEST_F(SpectralDialogs, DehisserDialogSetupFilesPreviewsAndCancel) {
    const std::string file = dir.File("hiss.wav");
    ASSERT_TRUE(qortest::Sox("-R -n -r 44100 -c 2 -b 16 " + qortest::Quote(file) + " synth 3 whitenoise vol 0.1"));
    ProjektInfo* pi = Open(file);
    ASSERT_NE(pi, nullptr);
    ProjektMasterBus(pi)->bus_Channel.mc_Flags |= 1u << 18;
    qortest::WriteTextFile(presets + "/high.deh", "[Dehisser]\r\nFilter_Precision=8\r\nModeFilter=2\r\n");
    qortest::WriteTextFile(presets + "/odd.deh", "[Dehisser]\r\nResolution=3000\r\n");
    float bin0 = 0, bin32 = 0, bin1023 = 0;
    std::string saved, headings;
    int32_t fromList = 0, fromLoad = 0, smooth = 0, highChecked = -1, bypassAfterLoad = -1;
    float typed = -1;
    int32_t oddResolution = 0;
    bool replayed = false, played = false, closedWhilePlaying = false;
    h.AnswerModalWith([&](HWND dlg) {
        qortest::Screenshot(h, dlg, "dehisser-1564", qortest::ShotCheck::Drawn);
        for (int id : {983, 973, 979, 974, 977, 806, 929}) headings += StaticColours(dlg, id) + "\n";
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(352, BN_CLICKED), 0);
        h.Pump();
        const std::vector<float>& curve = GetFftFilterCurves().sets[0].factor;
        bin0 = curve[0], bin32 = curve[32], bin1023 = curve[1023];
        h.AnswerFileDialog(plat::os::ToWindowsPath(presets + "/mine"));
        Click(dlg, 191);
        saved = qortest::ReadWholeFile(presets + "/mine.deh");
        const std::vector<std::string> e = Entries(dlg, 981);
        for (size_t i = 0; i < e.size(); ++i)
            if (e[i] == "high") Choose(dlg, 981, static_cast<int>(i));
        fromList = GetFftFilterSettings().Filter_Precision;
        for (size_t i = 0; i < e.size(); ++i)
            if (e[i] == "odd") Choose(dlg, 981, static_cast<int>(i));
        oddResolution = GetFftFilterSettings().Resolution;
        highChecked = static_cast<int>(IsDlgButtonChecked(dlg, 344));
        Click(dlg, 343);
        Click(dlg, 500);
        h.AnswerFileDialog(plat::os::ToWindowsPath(presets + "/high.deh"));
        Click(dlg, 190);
        fromLoad = GetFftFilterSettings().Filter_Precision;
        bypassAfterLoad = static_cast<int>(IsDlgButtonChecked(dlg, 500));
        Click(dlg, 345);
        smooth = GetFftFilterSettings().Filter_Precision;
        // "Extended options..." opens the options of destructive effects.
        h.AnswerModal(IDCANCEL);
        Click(dlg, 4144);
        Type(dlg, 467, "-5");
        typed = GetFftFilterSettings().DehissAbsorption;
        Type(dlg, 467, "42");
        // Preview twice without a change plays the same preview project again.
        Click(dlg, 189);
        ProjektInfo* preview = GetPreviewProjekt();
        const int32_t changes = preview ? preview->pi_ChangeCount : -1;
        AbortPlay(0);
        Click(dlg, 189);
        replayed = preview && GetPreviewProjekt() == preview && preview->pi_ChangeCount == changes;
        AbortPlay(0);
        // Play / Stop streams through the dehisser; Cancel while it plays closes.
        Click(dlg, 195);
        for (int i = 0; i < 300 && StreamBlockCount < 3; ++i) {
            h.Pump();
            plat::os::Sleep(10);
        }
        played = StreamBlockCount >= 3;
        Click(dlg, IDCANCEL);
        closedWhilePlaying = PlaybackActive == 0;
    });
    Command(33322);
    std::string allHeadings;
    for (int i = 0; i < 7; ++i) allHeadings += "ffffff on 7c7c7c\n";
    EXPECT_EQ(headings, allHeadings);
    EXPECT_NEAR(bin0, 0.891251f, 1e-6);
    EXPECT_NEAR(bin32, 0.140084f, 1e-6);
    EXPECT_NEAR(bin1023, 0.004114f, 1e-6);
    int keys = 0;
    for (size_t at = 0; (at = saved.find('=', at)) != std::string::npos; ++at) ++keys;
    EXPECT_EQ(keys, 7) << saved;
    EXPECT_EQ(fromList, 3);
    EXPECT_EQ(highChecked, 1);
    EXPECT_EQ(fromLoad, 3);
    EXPECT_EQ(bypassAfterLoad, 0);
    EXPECT_EQ(smooth, 7);
    bool options = false, named = false;
    for (const auto& m : h.Modals()) {
        options = options || m.title == "Destructive effect calculation";
        named = named || m.text.find("odd.deh: the resolution 3000") != std::string::npos;
    }
    EXPECT_TRUE(options);
    EXPECT_TRUE(named);
    EXPECT_EQ(oddResolution, 2048);
    EXPECT_EQ(typed, 0.0f);
    EXPECT_TRUE(replayed);
    EXPECT_TRUE(played);
    EXPECT_TRUE(closedWhilePlaying);
    std::string absorption;
    h.AnswerModalWith([&](HWND dlg) {
        absorption = GetWindowString(GetDlgItem(dlg, 467));
        Click(dlg, IDCANCEL);
    });
    Command(33322);
    EXPECT_EQ(absorption, "42");
}

}  // namespace

// A marked range limits what OK of the FFT filter and the dehisser writes, on
// mono and stereo files: outside it every value stays and the length is kept;
// inside it the FFT filter's preset (gains 0.1 over 775 .. 1227 Hz) lowers the
// 1 kHz tone in pink noise by 20 dB and leaves the band 100 .. 450 Hz within
// 0.5 dB (sox's band filters), and the dehisser (Absorption 100, Reduction 30)
// lowers noise at -110 dBFS, below its threshold everywhere, by 30 dB. The
// levels are measured away from the range's edges by a tenth of a second, the
// frames the overlapping windows join the processed part to the rest. Undo gives
// the file's bytes back.
TEST_F(SpectralDialogs, FftFilterAndDehisserChangeOnlyTheMarkedRange) {
    WriteFilterPreset("tone", 36, 57, 0.1f);
    struct Case {
        const char* name;
        bool dehisser;
        int channels;
    } cases[] = {{"fft mono", false, 1}, {"fft stereo", false, 2}, {"dehisser mono", true, 1}, {"dehisser stereo", true, 2}};
    int n = 0;
    for (const Case& c : cases) {
        const std::string tag = std::to_string(n++), ch = std::to_string(c.channels);
        const std::string file = dir.File("range" + tag + ".wav");
        if (c.dehisser) {
            ASSERT_TRUE(qortest::Sox("-R -n -r 44100 -c " + ch + " -e floating-point -b 32 " + qortest::Quote(file) +
                                     " synth 3 whitenoise vol -110dB"));
        } else {
            ASSERT_TRUE(qortest::Sox("-R -n -r 44100 -c " + ch + " -b 16 " + qortest::Quote(dir.File("pink" + tag + ".wav")) +
                                     " synth 3 pinknoise vol 0.25"));
            ASSERT_TRUE(qortest::Sox("-n -r 44100 -c " + ch + " -b 16 " + qortest::Quote(dir.File("tone" + tag + ".wav")) +
                                     " synth 3 sine 1000 vol 0.3"));
            ASSERT_TRUE(qortest::Sox("-m " + qortest::Quote(dir.File("pink" + tag + ".wav")) + " " +
                                     qortest::Quote(dir.File("tone" + tag + ".wav")) + " -b 16 " + qortest::Quote(file)));
        }
        const std::string bytes = qortest::ReadWholeFile(file);
        const std::string before = dir.File("before" + tag + ".wav");
        ASSERT_TRUE(qortest::Sox(qortest::Quote(file) + " " + qortest::Quote(before)));
        const qortest::WavData in = qortest::ReadWav(file);
        ProjektInfo* pi = Open(file);
        ASSERT_NE(pi, nullptr);
        constexpr int64_t kA = 44100, kB = 88200, kEdge = 4410;
        pi->pi_RangeInfo.ri_Left = kA, pi->pi_RangeInfo.ri_Right = kB;
        bool chosen = false;
        h.AnswerModalWith([&](HWND dlg) {
            if (c.dehisser) {
                Type(dlg, 467, "100");
                Type(dlg, 498, "30");
            } else {
                const std::vector<std::string> e = Entries(dlg, 981);
                for (size_t i = 0; i < e.size(); ++i)
                    if (e[i] == "tone") Choose(dlg, 981, static_cast<int>(i)), chosen = true;
            }
            Click(dlg, IDOK);
        });
        Command(c.dehisser ? 33322 : 226);
        EXPECT_EQ(h.UnansweredModals(), 0) << c.name;
        EXPECT_TRUE(c.dehisser || chosen) << c.name;
        const qortest::WavData out = qortest::ReadWav(file);
        qortest::ExpectOnlyTheRangeChanged(out, in, kA, kB, c.name);
        for (int k = 1; k <= c.channels; ++k) {
            if (c.dehisser) {
                EXPECT_NEAR(qortest::PartLevelDb(file, k, kA + kEdge, kB - kEdge) -
                                qortest::PartLevelDb(before, k, kA + kEdge, kB - kEdge),
                            -30.0, 0.5)
                    << c.name << " channel " << k;
            } else {
                EXPECT_NEAR(qortest::PartLevelDb(file, k, kA + kEdge, kB - kEdge, "sinc 950-1050") -
                                qortest::PartLevelDb(before, k, kA + kEdge, kB - kEdge, "sinc 950-1050"),
                            -20.0, 1.0)
                    << c.name << " channel " << k;
                EXPECT_NEAR(qortest::PartLevelDb(file, k, kA + kEdge, kB - kEdge, "sinc 100-450") -
                                qortest::PartLevelDb(before, k, kA + kEdge, kB - kEdge, "sinc 100-450"),
                            0.0, 0.5)
                    << c.name << " channel " << k;
            }
        }
        Command(32968);  // Undo
        EXPECT_TRUE(qortest::ReadWholeFile(file) == bytes) << "Undo of " << c.name;
        CloseProjekt(pi, 1);
        h.Pump();
    }
}

// On the object of a virtual project with "Create Copy" ticked, OK of the FFT
// filter (gains 0.1 over bins 15 .. 26 of 2048, 323 .. 560 Hz) and of the
// dehisser (Reduction 0: its overlapping windows alone) processes a copy of the
// object's window beside the source, which stays byte for byte as it was: the
// 440 Hz of the copy lies 20 dB below the window's, and the dehissed copy equals
// the dehisser's result on a wave file of the window made by sox, within two
// 16-bit steps (the two runs round their frames' sums apart). Undo gives the
// object its source back.
TEST_F(SpectralDialogs, CreateCopyOnAnObjectProcessesACopyAndLeavesTheSource) {
    WriteFilterPreset("low", 15, 26, 0.1f);
    qortest::SelectedObjectSong s;
    const std::string window = dir.File("window.wav"), alone = dir.File("alone.wav");
    ASSERT_TRUE(s.Open(h, dir, "0.4", window));
    ASSERT_TRUE(qortest::Sox(qortest::Quote(window) + " -b 16 " + qortest::Quote(alone)));
    for (bool dehisser : {false, true}) {
        const char* name = dehisser ? "dehisser" : "fft filter";
        auto fill = [&](HWND dlg) {
            if (dehisser) {
                Type(dlg, 498, "0");
            } else {
                const std::vector<std::string> e = Entries(dlg, 981);
                for (size_t i = 0; i < e.size(); ++i)
                    if (e[i] == "low") Choose(dlg, 981, static_cast<int>(i));
            }
            Click(dlg, IDOK);
        };
        ASSERT_TRUE(s.Reselect());
        ActivateProjekt(s.song, 0);
        h.Pump();
        bool shown = false;
        h.AnswerModalWith([&](HWND dlg) {
            shown = IsWindowVisible(GetDlgItem(dlg, 302));
            if (!IsDlgButtonChecked(dlg, 302)) Click(dlg, 302);
            fill(dlg);
        });
        Command(dehisser ? 33322 : 226);
        EXPECT_EQ(h.UnansweredModals(), 0) << name;
        EXPECT_TRUE(shown) << name << ": no Create Copy box";
        if (dehisser) {
            ProjektInfo* a = Open(alone);
            ASSERT_NE(a, nullptr);
            h.AnswerModalWith(fill);
            Command(33322);
            const qortest::WavData reference = qortest::ReadWav(alone);
            s.ExpectProcessedCopy(&reference, 2.5 / 32768, name);
            CloseProjekt(a, 1);
            h.Pump();
        } else {
            s.ExpectProcessedCopy(nullptr, 0.0, name);
            EXPECT_NEAR(qortest::PartLevelDb(s.CopyFile(), 1, 4410, 39690) - qortest::PartLevelDb(window, 1, 4410, 39690),
                        -20.0, 1.0);
        }
        ActivateProjekt(s.song, 0);
        h.Pump();
        Command(32968);  // Undo
        ASSERT_TRUE(s.Reselect());
        EXPECT_EQ(s.object->ple_Source, s.source) << name;
    }
}
namespace {

// Digital silence stays silent through the dehisser, 16-bit and float alike: a bin
// whose parts are exactly 0 counts as 0.0001 for its magnitude only, and OK with
// Reduction 30 writes every sample as 0.
TEST_F(SpectralDialogs, DehissingDigitalSilenceLeavesEverySampleZero) {
    for (const char* format : {"-b 16", "-e floating-point -b 32"}) {
        const std::string file = dir.File(std::string(format).size() > 6 ? "silence-float.wav" : "silence-16.wav");
        ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 " + std::string(format) + " " + qortest::Quote(file) + " trim 0 0.5"));
        ProjektInfo* pi = Open(file);
        ASSERT_NE(pi, nullptr) << format;
        h.AnswerModalWith([&](HWND dlg) {
            Type(dlg, 498, "30");
            Click(dlg, IDOK);
        });
        Command(33322);
        EXPECT_EQ(h.UnansweredModals(), 0) << format;
        Save(pi);
        const qortest::WavData w = qortest::ReadWav(file);
        EXPECT_EQ(w.frames, 22050) << format;
        float loudest = 0.0f;
        for (float v : w.samples) loudest = std::max(loudest, std::fabs(v));
        EXPECT_EQ(loudest, 0.0f) << format;
        CloseProjekt(pi, 1);
        h.Pump();
    }
}

}  // namespace
