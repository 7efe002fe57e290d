// The graphic equalizer through the program, headless: Offline Effects > Graphic
// Equalizer... on a sox-made stereo file filters it as the allpass peak bands
// computed here in double precision (frequencies limited to 10 Hz .. half the
// rate, gains by the bars, a cut with twice the bandwidth of a boost); a flat OK
// at 0 dB volume is a Cancel, a flat OK with a volume scales the file by it; its
// preset list and setup files.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <functional>
#include <cstring>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "ScreenshotSupport.h"
#include "TestSupport.h"
#include "DSP/filters/EqDesign.h"
#include "DSP/filters/EqProcessor.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "engine/EngineSettings.h"
#include "fxdialogs/EqResponsePicture.h"
#include "fxdialogs/FxPresets.h"
#include "fxdialogs/GraphEq.h"
#include "platform/os/files/Path.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/backend/Harness.h"
#include "platform/win/windows/Messages.h"

using namespace plat::win;

namespace {

constexpr double kPi = 3.14159265358979323846;

// One peak band as the design describes it, in double precision: the output is
// K (x + (2m - 1) A(x)) with A the second-order allpass of D and F, m = 1 / (G + 1),
// and K the inverse of the band's response at the top of the spectrum (bands
// below an eighth of the rate) or at 0 Hz, measured on 4096 points.
struct Band {
    double K, D, F, c;  // c = 2m - 1
    double x1[2] = {}, x2[2] = {}, y1[2] = {}, y2[2] = {};
    Band(double f, double bw, double g, double fs) {
        const double G = std::pow(10.0, g / 20.0);
        D = -std::cos(2 * kPi * f / fs);
        F = std::exp(-2 * kPi * bw / fs);
        c = 2.0 / (G + 1.0) - 1.0;
        const double w = f < fs / 8 ? 2 * kPi * 2047.0 / 4096.0 : 0.0;
        const std::complex<double> z1 = std::polar(1.0, -w), z2 = z1 * z1;
        const std::complex<double> A = (F + (1 + F) * D * z1 + z2) / (1.0 + (1 + F) * D * z1 + F * z2);
        K = 1.0 / std::abs(1.0 + c * A);
    }
    double Step(double x, int ch) {
        x *= K;
        const double a = F * x + (1 + F) * D * x1[ch] + x2[ch] - (1 + F) * D * y1[ch] - F * y2[ch];
        x2[ch] = x1[ch], x1[ch] = x, y2[ch] = y1[ch], y1[ch] = a;
        return x + c * a;
    }
};

struct GraphEqTest : StartedAppFixture {
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StartedAppFixture::SetUp());
        SetFxPresetProgramFolder(plat::os::ToWindowsPath(dir.Path()));
        GraphEqUnsavedFlag = 1;
        GraphEqFirstOpen = 1;
        GraphEqPresetIndex = 0;
        GraphEqLoadedParams = EqParamSet{};
    }
    void TearDown() override {
        SetFxPresetProgramFolder("");
        StartedAppFixture::TearDown();
    }
    ProjektInfo* Open(const std::string& path) {
        return qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(path), false, qortest::OpenWindow::Newest);
    }
    static std::vector<int16_t> Samples(const std::string& file) {
        return qortest::Samples16(file);
    }
    // Types into an edit and leaves it, as typing and Tab do.
    void Type(HWND dlg, int id, const std::string& text) {
        SetDlgItemText(dlg, id, text.c_str());
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(static_cast<uint32_t>(id), EN_KILLFOCUS),
                    reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
        h.Pump();
    }
    void Press(HWND dlg, int id) {
        h.Advance(600);
        h.Click(h.Centre(GetDlgItem(dlg, id)));
        h.Pump();
    }
    // Moves a bar as its thumb does.
    void Scroll(HWND dlg, int bar, int position) {
        SendMessage(dlg, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, static_cast<uint32_t>(position)),
                    reinterpret_cast<LPARAM>(GetDlgItem(dlg, bar)));
        h.Pump();
    }
    int Run(const std::function<void(HWND)>& answer) {
        h.AnswerModalWith(answer);
        return RunGraphEqDialog(nullptr, nullptr);
    }
};

TEST_F(GraphEqTest, TheOfflineEffectsMenuFiltersTheFileAsTheAllpassPeaksInDoublePrecision) {
    const std::string file = dir.File("in.wav");
    ASSERT_TRUE(qortest::Sox("-D -R -n -r 44100 -b 16 -c 2 " + qortest::Quote(file) +
                             " synth 1 whitenoise vol 0.25"));
    const std::vector<int16_t> before = Samples(file);
    ASSERT_EQ(before.size(), 88200u);
    ASSERT_NE(Open(file), nullptr);
    std::string caption;
    std::vector<std::string> shown, limited;
    h.AnswerModalWith([&](HWND dlg) {
        caption = GetWindowString(dlg);
        for (int id : {302, 303, 304, 305, 306, 1011, 1012, 1010}) shown.push_back(GetDlgItemString(dlg, id));
        EXPECT_EQ(GetDlgItemString(dlg, 503), "Unsaved Parameters  ");
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dlg, 194)));
        Type(dlg, 1011, "6");       // band 1: +6 dB at 100 Hz
        Type(dlg, 303, "5");        // band 2: 5 Hz is held at 10 Hz (and stays flat)
        Type(dlg, 1001, "-0.5");    // band 3: a cut at 1 kHz, Q 2
        Type(dlg, 1018, "2");
        Scroll(dlg, 257, 0);        // band 4: the bar at the top is +20 dB
        limited.push_back(GetDlgItemString(dlg, 1002));
        Scroll(dlg, 257, 20);       // and back to 0 dB
        Type(dlg, 306, "30000");    // band 5: above half the rate, held at 22050 Hz
        Type(dlg, 1005, "3");
        Type(dlg, 1010, "-2");      // volume
        limited.push_back(GetDlgItemString(dlg, 303));
        limited.push_back(GetDlgItemString(dlg, 306));
        qortest::Screenshot(h, dlg, "graphic-eq", qortest::ShotCheck::Drawn);
        Press(dlg, IDOK);
    });
    Command(32999);  // Offline Effects > Graphic Equalizer...
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(caption, "5 Band Equalizer - destructive");
    EXPECT_EQ(shown, (std::vector<std::string>{"100.0", "300.0", "1000.0", "3000.0", "10000.0", "0.0", "1.00", "0"}));
    EXPECT_EQ(limited, (std::vector<std::string>{"20.0", "10.0", "22050.0"}));
    ASSERT_EQ(EqSharedDesign.count, 3);
    EXPECT_EQ(EqSharedDesign.designs[1].bandwidth, 1000.0f);  // 2 f / Q for a cut

    // The reference: the three bands in series, then the volume, in double precision.
    std::vector<Band> bands{Band(100, 100, 6, 44100), Band(1000, 1000, -0.5, 44100), Band(22050, 22050, 3, 44100)};
    const double volume = std::pow(10.0, -2 / 20.0);
    const std::vector<int16_t> after = Samples(file);
    ASSERT_EQ(after.size(), before.size());
    double worst = 0, changed = 0;
    for (size_t i = 0; i < before.size(); ++i) {
        double y = before[i];
        for (Band& b : bands) y = b.Step(y, static_cast<int>(i % 2));
        y *= volume;
        worst = std::max(worst, std::fabs(y - after[i]));
        changed = std::max(changed, std::fabs(double(after[i]) - before[i]));
    }
    EXPECT_LE(worst, 2.0);  // the 16-bit result is dithered
    EXPECT_GT(changed, 500.0);
}

TEST_F(GraphEqTest, ACutHasTwiceTheBandwidthAndAFlatOkWithoutVolumeCancels) {
    EXPECT_EQ(Run([&](HWND dlg) {
                  Type(dlg, 1011, "0.5");
                  Type(dlg, 1000, "-0.5");
                  Type(dlg, 303, "100");  // both bands at 100 Hz, Q 1
                  Press(dlg, IDOK);
              }),
              1);
    ASSERT_EQ(EqSharedDesign.count, 2);
    EXPECT_EQ(EqSharedDesign.designs[0].bandwidth, 100.0f);
    EXPECT_EQ(EqSharedDesign.designs[1].bandwidth, 200.0f);
    // The last OK left its values: they come back from the unsaved entry.
    EXPECT_EQ(GraphEqUnsavedParams.gain[1], -0.5f);
    EXPECT_EQ(GraphEqUnsavedParams.frequency[1], 100u);
    EXPECT_EQ(GraphEqUnsavedFlag, 1);

    // Every gain at 0 and the volume at 0: nothing to do, OK cancels.
    EXPECT_EQ(Run([&](HWND dlg) {
                  for (int id : {1011, 1000}) Type(dlg, id, "0");
                  Type(dlg, 1010, "0");
                  Press(dlg, IDOK);
              }),
              0);
    // Gains and volume are held at 20 dB; "Create Copy" is kept in the settings.
    GetEngineSettings().UndoFunctionFlags = 0;
    std::string gainShown, volumeShown;
    EXPECT_EQ(Run([&](HWND dlg) {
                  Type(dlg, 1011, "35");
                  Type(dlg, 1010, "-99");
                  gainShown = GetDlgItemString(dlg, 1011);
                  volumeShown = GetDlgItemString(dlg, 1010);
                  Press(dlg, 308);
                  Press(dlg, IDOK);
              }),
              1);
    EXPECT_EQ(gainShown, "20.0");
    EXPECT_EQ(volumeShown, "-20");
    EXPECT_EQ(GetEngineSettings().UndoFunctionFlags & 4, 4);
    EXPECT_EQ(EqSharedDesign.volume, -20.0f);
}

// Every band flat and the volume at +6 dB: OK scales the file by 10^(6/20), every
// channel and sample (sox's "vol 6dB" of the same file as the reference); Edit >
// Undo gives the file's bytes back.
TEST_F(GraphEqTest, AFlatOkWithAVolumeScalesTheFileByIt) {
    const std::string file = dir.File("vol.wav"), reference = dir.File("vol_ref.wav");
    ASSERT_TRUE(qortest::Sox("-D -R -n -r 44100 -b 16 -c 2 " + qortest::Quote(file) +
                             " synth 0.25 sine 300 sine 500 vol 0.2"));
    ASSERT_TRUE(qortest::Sox("-D -R " + qortest::Quote(file) + " -b 32 -e float " + qortest::Quote(reference) +
                             " vol 6dB"));
    const std::vector<int16_t> before = Samples(file);
    const std::string bytes = qortest::ReadWholeFile(file);
    ASSERT_NE(Open(file), nullptr);
    h.AnswerModalWith([&](HWND dlg) {
        Type(dlg, 1010, "6");
        Press(dlg, IDOK);
    });
    Command(32999);  // Offline Effects > Graphic Equalizer...
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(EqSharedDesign.count, 0);
    const std::vector<int16_t> after = Samples(file);
    const qortest::WavData ref = qortest::ReadWav(reference);
    ASSERT_EQ(after.size(), before.size());
    ASSERT_EQ(static_cast<size_t>(ref.frames) * 2, after.size());
    double worst = 0;
    for (size_t i = 0; i < after.size(); ++i)
        worst = std::max(worst, std::fabs(ref.samples[i] * 32768.0 - after[i]));
    EXPECT_LE(worst, 1.5);  // the 16-bit result is dithered
    Command(32968);  // Edit > Undo
    EXPECT_TRUE(qortest::ReadWholeFile(file) == bytes) << file << " differs from its original bytes";
}

// What the dialog's graph shows is what OK does: the summed response curve of the
// design OK ran (the values the picture plots, 4096-point measurement, bin k at
// k fs / 4096) read at a table of frequencies equals the gain OK gave a file of
// steady sines at those frequencies, measured here by a single-bin DFT of the
// input and the output over the last half second (a whole number of cycles).
TEST_F(GraphEqTest, TheDrawnCurveIsTheGainOkGivesSteadySines) {
    const std::string file = dir.File("tones.wav");
    const std::vector<int> tones{100, 400, 1000, 2000, 3000, 6000, 12000};
    std::string synth = " synth 1";
    for (int f : tones) synth += " sine " + std::to_string(f);
    ASSERT_TRUE(qortest::Sox("-D -R -n -r 44100 -b 16 -c 1 " + qortest::Quote(file) + synth +
                             " channels 1 vol 0.1"));
    const std::vector<int16_t> before = Samples(file);
    ASSERT_EQ(before.size(), 44100u);
    ASSERT_NE(Open(file), nullptr);
    EqGraphLayout layout;
    std::vector<int32_t> rows;
    uint32_t fill = 0xFFFFFFFFu;
    // The picture's column of a frequency: the start of its 4096-point bin's span.
    auto Column = [&](double f) {
        const int k = static_cast<int>(f * 4096.0 / 44100.0);
        return static_cast<int>((std::log10(k + 10.0) - 1.0) * layout.xScale) + 5;
    };
    h.AnswerModalWith([&](HWND dlg) {
        Type(dlg, 1001, "6");     // band 3: +6 dB at 1000 Hz, Q 1
        Type(dlg, 1002, "-5");    // band 4: -5 dB at 3000 Hz
        Type(dlg, 1020, "2");     // Q 2
        Type(dlg, 1010, "-1");    // volume
        // The picture as the dialog painted it last: its layout, the curve's rows and
        // a pixel of the fill under the 1 kHz boost.
        InvalidateRect(GetDlgItem(dlg, 4025), nullptr, true);
        h.Pump();
        layout = EqLastGraphLayout;
        rows = EqLastCurveRows;
        const int c = Column(1000.0);
        if (c >= 0 && c < static_cast<int>(rows.size()) && rows[static_cast<size_t>(c)] >= 0)
            fill = h.Pixel(GetDlgItem(dlg, 4025), layout.left + c, (rows[static_cast<size_t>(c)] + (layout.top + layout.bottom) / 2) / 2);
        Press(dlg, IDOK);
    });
    Command(32999);  // Offline Effects > Graphic Equalizer...
    EXPECT_EQ(h.UnansweredModals(), 0);
    ASSERT_EQ(EqSharedDesign.count, 2);
    const std::vector<int16_t> after = Samples(file);
    ASSERT_EQ(after.size(), before.size());
    EqDesignBlock design = EqSharedDesign;
    std::vector<float> curve(2049 + 8);
    DrawEqCurve(&design, 44100, curve.data());
    auto magnitude = [](const std::vector<int16_t>& v, int f) {
        double re = 0, im = 0;
        for (size_t n = 22050; n < v.size(); ++n) {
            re += v[n] * std::cos(2 * kPi * f * double(n) / 44100.0);
            im += v[n] * std::sin(2 * kPi * f * double(n) / 44100.0);
        }
        return std::hypot(re, im);
    };
    for (int f : tones) {
        const double measured = 20 * std::log10(magnitude(after, f) / magnitude(before, f));
        const double k = f * 4096.0 / 44100.0;
        const size_t k0 = static_cast<size_t>(k);
        const double drawn = curve[k0] + (curve[k0 + 1] - curve[k0]) * (k - double(k0)) + design.volume;
        EXPECT_NEAR(drawn, measured, 0.25) << f << " Hz";
        // The drawn row of the bin's column, back in dB: 20 dB to half the height,
        // the volume moving the curve as far as the response (a pixel is 40 / height dB).
        const int c = Column(f);
        ASSERT_TRUE(c >= 0 && c < static_cast<int>(rows.size())) << f << " Hz";
        const int32_t row = rows[static_cast<size_t>(c)];
        ASSERT_GE(row, 0) << f << " Hz: no column drawn";
        const double hgt = layout.bottom - layout.top;
        const double shown = (layout.top + std::trunc(hgt / 2) - hgt * design.volume * 0.025 - row) * 20.0 /
                                 std::trunc(hgt / 2) + design.volume;
        EXPECT_NEAR(shown, measured, 0.3 + 2 * 40.0 / hgt) << f << " Hz";
    }
    // The fill under the boost: the green curve colour blended over the background.
    ASSERT_NE(fill, 0xFFFFFFFFu);
    const int green = static_cast<int>((fill >> 8) & 0xFF), red = static_cast<int>(fill & 0xFF);
    EXPECT_GT(green, 80) << std::hex << fill;
    EXPECT_LT(green, 200) << std::hex << fill;
    EXPECT_LT(red, 40) << std::hex << fill;
}

TEST_F(GraphEqTest, PresetFilesLoadWithinTheLimitsAndAnUnchangedLoadLeavesNothingUnsaved) {
    const std::string folder = dir.Path() + "fx-preset/";
    std::filesystem::create_directories(folder);
    qortest::WriteTextFile(folder + "Loud.geq", "[Graf-EQ]\nFreq_1=250\nQ_1=2\nLevel_1=4.5\nVolume=3\n");
    qortest::WriteTextFile(folder + "Junk.geq", "[Graf-EQ]\nFreq_1=abc\nFreq_2=5\nQ_3=99\nLevel_4=-80\nVolume=zz\n");
    // Listed after the unsaved entry; choosing one loads it and allows Delete.
    std::vector<std::string> listed;
    float f1 = 0, q1 = 0, g1 = 0;
    EXPECT_EQ(Run([&](HWND dlg) {
                  HWND list = GetDlgItem(dlg, 503);
                  char text[300] = {};
                  for (int i = 0; i < SendMessage(list, CB_GETCOUNT, 0, 0); ++i) {
                      SendMessage(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
                      listed.push_back(text);
                  }
                  for (int i = 1; i < 3; ++i) {
                      SendMessage(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
                      if (std::string(text) != "Loud") continue;
                      SendMessage(list, CB_SETCURSEL, static_cast<WPARAM>(i), 0);
                      SendMessage(dlg, WM_COMMAND, MAKEWPARAM(503, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
                      h.Pump();
                  }
                  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dlg, 194)));
                  auto* d = static_cast<CGraphEQ*>(DialogWindow::FromHandle(dlg));
                  f1 = d->frequency[0], q1 = d->Q[0], g1 = d->gain[0];
                  EXPECT_EQ(d->volume, 3);
                  EXPECT_EQ(GetDlgItemString(dlg, 1010), "3");
                  // Save into the preset folder: the list gains the name and selects it.
                  h.AnswerFileDialog(plat::os::ToWindowsPath(folder + "Mine.geq"));
                  Press(dlg, 191);
                  EXPECT_EQ(GetDlgItemString(dlg, 503), "Mine");
                  Press(dlg, IDOK);
              }),
              1);
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_NE(qortest::ReadWholeFile(folder + "Mine.geq").find("Freq_1=250.000000"), std::string::npos);
    EXPECT_EQ(listed[0], "Unsaved Parameters  ");
    EXPECT_EQ(f1, 250.0f);
    EXPECT_EQ(q1, 2.0f);
    EXPECT_EQ(g1, 4.5f);
    EXPECT_EQ(GraphEqUnsavedFlag, 0);  // unchanged from the loaded file
    EXPECT_EQ(EqSharedDesign.volume, 3.0f);

    // Garbage and missing keys: the defaults, within the limits.
    CGraphEQ e(nullptr, nullptr);
    ASSERT_EQ(e.ReadSetupFile(folder + "Junk.geq"), 1);
    EXPECT_EQ(e.frequency[0], 100.0f);
    EXPECT_EQ(e.frequency[1], 10.0f);
    EXPECT_EQ(e.Q[2], 10.0f);
    EXPECT_EQ(e.gain[3], -20.0f);
    EXPECT_EQ(e.frequency[4], 10000.0f);
    EXPECT_EQ(e.volume, 0);
    // Written keys: Freq, Q, Level per band, then the whole-dB volume.
    e.volume = -4;
    ASSERT_EQ(e.WriteSetupFile(dir.File("w.geq")), 1);
    const std::string text = qortest::ReadWholeFile(dir.File("w.geq"));
    EXPECT_NE(text.find("Freq_1=100.000000"), std::string::npos) << text;
    EXPECT_NE(text.find("Level_4=-20.000000"), std::string::npos) << text;
    EXPECT_NE(text.find("Volume=-4"), std::string::npos) << text;
    EXPECT_LT(text.find("Freq_1"), text.find("Q_1"));
    EXPECT_LT(text.find("Q_1"), text.find("Level_1"));
    EXPECT_LT(text.find("Level_5"), text.find("Volume"));
}

}  // namespace
