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

#include "DSP/DSPA_6_OldOffline.h"
#include "DSP/DehisserGraph.h"
#include "DSP/OfflineNoiseReduction.h"
#include "EndToEndSupport.h"
#include "ScreenshotSupport.h"
#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "audio/play/PlayControl.h"
#include "engine/EngineSettings.h"
#include "engine/PageCache.h"
#include "fxdialogs/FxPresets.h"
#include "fxdialogs/restoration/DehisserDialog.h"
#include "fxdialogs/restoration/FftFilterDialog.h"
#include "fxdialogs/restoration/OfflineSpectralDrivers.h"
#include "platform/os/Path.h"
#include "platform/os/Profile.h"
#include "platform/os/Thread.h"
#include "platform/win/Controls.h"
#include "platform/win/Harness.h"
#include "storage/OpenProjects.h"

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
    std::vector<std::string> entries;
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
        qortest::Screenshot(h, dlg, "dehisser-1564", qortest::ShotCheck::Drawn);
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
    // The dehisser changed something at all without the reduction at 0 (a
    // reference check): the flat filter is not the original.
    EXPECT_GT(qortest::CompareAudio(flat, original).max, 0.0);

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

}  // namespace
