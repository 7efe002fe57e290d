// The multiband stereo enhancer's editor through the program, headless: a sox-made
// file opened from the File menu, "Stereo Enhancer..." opens the editor over the
// effect instance, and OK processes the file through it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "fxdialogs/visual/VisuWindow.h"
#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/effects/DynamicsEffects.h"
#include "DSP/bridge/DSPA_AEC_Interface.h"
#include "DSP/filters/DSPA_FFTEngine_FFTAnaly.h"
#include "DSP/dynamics/DSPA_StereoEnhancer.h"
#include "EndToEndSupport.h"
#include "ScreenshotSupport.h"
#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "edit/destructive/OfflineProcessing.h"
#include "fxdialogs/FxPresets.h"
#include "fxdialogs/dynamics/StereoEnhancerEditor.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Profile.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/DialogClass.h"
#include "platform/win/backend/Harness.h"
#include "ui/controls/input/BK_Knob.h"

namespace pw = plat::win;

namespace {

constexpr unsigned kStereoEnhancerCommand = 33323;

struct StereoEnhancerRun : StartedAppFixture {
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StartedAppFixture::SetUp());
        SetFxPresetProgramFolder(plat::os::ToWindowsPath(dir.Path()));
        EnhancerPresetUnsaved = 0;
    }
    void TearDown() override {
        SetFxPresetProgramFolder("");
        StartedAppFixture::TearDown();
    }
    std::vector<int16_t> Samples(const std::string& file) {
        return qortest::Samples16(file);
    }
    // 1-s stereo sines of 100 Hz, 1 kHz and 12 kHz at -12 dBFS, one after the other.
    std::string ThreeTones(const std::string& name) {
        std::string list;
        for (int f : {100, 1000, 12000}) {
            const std::string part = dir.File(name + std::to_string(f) + ".wav");
            EXPECT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 16 " + qortest::Quote(part) + " synth 1 sine " +
                                     std::to_string(f) + " vol -12dB"));
            list += qortest::Quote(part) + " ";
        }
        const std::string out = dir.File(name + ".wav");
        EXPECT_TRUE(qortest::Sox("-D " + list + qortest::Quote(out)));
        return out;
    }
    ProjektInfo* Open(const std::string& file) {
        return qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
    }
    static CAudioEffect* Effect() {
        void** slot = GetOfflineEffect(36, 0, 0, nullptr);
        auto* chain = static_cast<CAudioEffect*>(slot ? *slot : nullptr);
        return chain ? chain->FindFirst(0, kFindVisibleOnly) : nullptr;
    }
    static float P(int id) { return Effect() ? Effect()->GetParameterValue(id) : -999.0f; }
    static std::string Text(pw::HWND dlg, int id) { return pw::GetWindowString(pw::GetDlgItem(dlg, id)); }
    static intptr_t Knob(pw::HWND dlg, int id, int pos) {
        return pw::SendMessage(dlg, kMsgKnobChanged, static_cast<pw::WPARAM>(id), pos);
    }
    void Click(pw::HWND dlg, int id, uint32_t mods = pw::Harness::kNone) {
        h.Click(h.Centre(pw::GetDlgItem(dlg, id)), 0, mods);
        h.Pump();
    }
    void TypeInto(pw::HWND dlg, int id, const std::string& text) {
        pw::HWND edit = pw::GetDlgItem(dlg, id);
        h.Click(h.Centre(edit));
        h.Pump();
        pw::SendMessage(edit, pw::EM_SETSEL, 0, -1);
        h.Text(text);
        h.Pump();
    }
    // RMS (dBFS) of the middle half of second `s` of interleaved stereo, channel c.
    static double SecondDb(const std::vector<int16_t>& v, int s, int c) {
        double sum = 0;
        size_t n = 0;
        for (size_t i = s * 44100 + 11025; i < static_cast<size_t>(s * 44100 + 33075); ++i) {
            const double x = v[2 * i + c] / 32768.0;
            sum += x * x;
            ++n;
        }
        return 10 * std::log10(std::max(sum / n, 1e-30));
    }
};

}  // namespace

// "&Multi Band" on (splits at 400 and 8000 Hz), the mid band's gain knob at its end
// (+6 dB): each second comes out scaled by 1 + (10^(6/20) - 1) m(f), m(f) the mid
// band's response at the tone as the graph draws it; the 1 kHz second lies inside
// the mid band (6 dB louder), the 100 Hz second outside it.
TEST_F(StereoEnhancerRun, TheMidGainSetInTheEditorRaisesTheMidBand) {
    const std::string file = ThreeTones("t");
    const std::vector<int16_t> in = Samples(file);
    ASSERT_NE(Open(file), nullptr);
    std::string caption, splits, gainText;
    static CrossoverDisplay drawn;
    drawn.bands = 0;
    h.AnswerModalWith([&](pw::HWND dlg) {
        caption = pw::GetWindowString(dlg);
        Click(dlg, 310);
        h.Advance(100);
        h.Pump();
        splits = Text(dlg, 484) + " " + Text(dlg, 485);
        EXPECT_EQ(Knob(dlg, 4446, 200), 1);
        gainText = Text(dlg, 4442);
        // The band responses the graph draws.
        auto* bridged = dynamic_cast<CDspBridgeEffect*>(Effect());
        auto* bridge = bridged ? dynamic_cast<DSPA_BridgeBase*>(bridged->GetBridge()) : nullptr;
        if (const CrossoverDisplay* shownBands = bridge ? EnhancerDisplay(bridge->GetEngine()) : nullptr)
            drawn = *shownBands;
        Click(dlg, pw::IDOK);
    });
    Command(kStereoEnhancerCommand);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(caption, "Multiband Stereo Enhancer");
    EXPECT_EQ(gainText, "  6.0");
    EXPECT_EQ(P(1), 400.0f);
    EXPECT_EQ(P(2), 8000.0f);
    EXPECT_EQ(P(7), 1.0f);
    // The split frequencies the drawn bands reach (kHz).
    ASSERT_EQ(drawn.bands, 3);
    const CrossoverDisplay* d = &drawn;
    char shown[32];
    std::snprintf(shown, sizeof shown, "%#.2f %#.2f", d->crossing[0] * 1e-3, d->crossing[1] * 1e-3);
    EXPECT_EQ(splits, shown);
    // They read as set: the split lies where the high half meets the low half.
    EXPECT_EQ(splits, "0.40 8.00");
    // The drawn mid response back to a gain: the product of two tap responses, each
    // scaled by 2e9 / 2048, over 2^20, then scaled to the display's peak.
    const double unit = (2e9 / 2048.0) * (2e9 / 2048.0) / 1048576.0;
    auto mid = [&](double hz) {
        const int bin = static_cast<int>(std::lround(hz * 2048.0 / 44100.0));
        return d->response[1][bin] / d->factor[1] / unit;
    };
    const double g = std::pow(10.0, 6.0 / 20.0);
    const double tones[3] = {100, 1000, 12000};
    const std::vector<int16_t> out = Samples(file);
    ASSERT_EQ(out.size(), in.size());
    for (int s = 0; s < 3; ++s) {
        const double k = 1.0 + (g - 1.0) * mid(tones[s]);
        for (int c = 0; c < 2; ++c)
            EXPECT_NEAR(SecondDb(out, s, c) - SecondDb(in, s, c), 20 * std::log10(k), 0.5)
                << tones[s] << " Hz, channel " << c;
        // Sample by sample inside the second: the source times that gain.
        int worst = 0;
        for (size_t i = 2 * (s * 44100 + 11025); i < 2 * static_cast<size_t>(s * 44100 + 33075); ++i)
            worst = std::max(worst, static_cast<int>(std::lround(std::fabs(out[i] - k * in[i]))));
        EXPECT_LT(worst, 8192 * 0.06 * k) << tones[s] << " Hz";
    }
    EXPECT_NEAR(20 * std::log10(1.0 + (g - 1.0) * mid(1000)), 6.0, 0.5);
    EXPECT_NEAR(20 * std::log10(1.0 + (g - 1.0) * mid(100)), 0.0, 0.5);
}

// With "&Multi Band" off and the mid width at 0 ("Mono") both channels carry the
// same signal.
TEST_F(StereoEnhancerRun, MonoWidthLeavesNoDifferenceBetweenTheSides) {
    const std::string file = dir.File("sides.wav");
    ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 16 " + qortest::Quote(file) +
                             " synth 1 sine 440 sine 660 vol -6dB"));
    const std::vector<int16_t> in = Samples(file);
    ASSERT_NE(Open(file), nullptr);
    std::string outerKnob, splits;
    h.AnswerModalWith([&](pw::HWND dlg) {
        EXPECT_EQ(pw::IsDlgButtonChecked(dlg, 310), 0u);
        // The bass and high knobs do nothing while the enhancer does not split.
        outerKnob = std::to_string(Knob(dlg, 918, 10)) + std::to_string(Knob(dlg, 4447, 0));
        splits = Text(dlg, 484) + Text(dlg, 485);
        EXPECT_EQ(Knob(dlg, 919, 0), 1);
        Click(dlg, pw::IDOK);
    });
    Command(kStereoEnhancerCommand);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(outerKnob, "00");
    EXPECT_EQ(splits, "--");
    EXPECT_EQ(P(12), 100.0f);
    EXPECT_EQ(P(13), 0.0f);
    const std::vector<int16_t> out = Samples(file);
    ASSERT_EQ(out.size(), in.size());
    int worst = 0, fromSum = 0;
    for (size_t i = 0; i + 1 < out.size(); i += 2) {
        worst = std::max(worst, std::abs(out[i] - out[i + 1]));
        // Width 0: each side is the mono gain 2/3 times the sum of both.
        const double sum = (2.0 / 3.0) * (in[i] + in[i + 1]);
        fromSum = std::max(fromSum, static_cast<int>(std::lround(std::fabs(out[i] - sum))));
    }
    EXPECT_LT(20 * std::log10(std::max(worst, 1) / 32768.0), -80.0) << worst;
    EXPECT_LE(fromSum, 2);
}

// The knobs, edits, level displays, setups and solo buttons as the editor shows them.
TEST_F(StereoEnhancerRun, KnobsEditsSetupsAndSolo) {
    const std::string file = dir.File("k.wav");
    ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 16 " + qortest::Quote(file) + " synth 0.5 sine 440 vol -6dB"));
    ASSERT_NE(Open(file), nullptr);
    std::vector<std::string> seen;
    std::string requester;
    bool stillOpen = false;
    h.AnswerModalWith([&](pw::HWND dlg) {
        Click(dlg, 310);  // "&Multi Band" on
        Knob(dlg, 4445, 0);
        seen.push_back(Text(dlg, 4465));  // gain knob 0
        TypeInto(dlg, 4465, "7");
        seen.push_back(std::to_string(P(20)));
        Knob(dlg, 900, 50);  // pan 150
        seen.push_back(Text(dlg, 486) + "/" + Text(dlg, 489));
        Knob(dlg, 900, 175);  // pan 25
        seen.push_back(Text(dlg, 486) + "/" + Text(dlg, 489));
        Knob(dlg, 900, 0);  // pan 200
        seen.push_back(std::to_string(static_cast<int>(P(15))) + " " + Text(dlg, 486) + "/" + Text(dlg, 489));
        // A width of 33.33 and a volume of 5.7 after a refresh (a double click on "A").
        Effect()->SetParameterValue(12, 33.33f, false, false);
        Effect()->SetParameterValue(8, 5.7f, false, false);
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(265, pw::BN_DOUBLECLICKED), 0);
        seen.push_back(Text(dlg, 1002) + " " + std::to_string(P(12)) + " " + std::to_string(P(8)));
        // Shift+B keeps A's values; B takes them when the current values are next stored.
        Knob(dlg, 919, 150);
        Click(dlg, 266, pw::Harness::kShift);
        seen.push_back(std::to_string(static_cast<int>(P(13))));
        Knob(dlg, 919, 20);
        Click(dlg, 265);  // back to A: A's stored values (width 150)
        seen.push_back(std::to_string(static_cast<int>(P(13))));
        Click(dlg, 266);  // B took the values current when leaving it (width 20)
        seen.push_back(std::to_string(static_cast<int>(P(13))));
        // "Solo" on the mid band, then clicked again.
        Click(dlg, 473);
        seen.push_back(std::to_string(static_cast<int>(P(10))) + " " + std::to_string(static_cast<int>(P(11))));
        Click(dlg, 473);
        seen.push_back(std::to_string(static_cast<int>(P(10))) + " " + std::to_string(static_cast<int>(P(11))));
        // OK in solo mode asks; "&Cancel" keeps the editor.
        Click(dlg, 475);
        h.AnswerModalWith([&](pw::HWND req) {
            requester = pw::GetWindowString(pw::GetDlgItem(req, 288));
            pw::SendMessage(req, pw::WM_COMMAND, pw::IDCANCEL, 0);
        });
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDOK, 0);
        h.Pump();
        stillOpen = pw::IsWindowVisible(dlg);
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDCANCEL, 0);
    });
    Command(kStereoEnhancerCommand);
    EXPECT_EQ(h.UnansweredModals(), 0);
    const std::vector<std::string> expected = {" -6.0", std::to_string(6.0f), "0/-6", "-12/0", "200 0/-90",
                                               " 33.3 " + std::to_string(33.3f) + " " + std::to_string(5.0f),
                                               "150", "150", "20", "1 2", "0 0"};
    EXPECT_EQ(seen, expected);
    EXPECT_NE(requester.find("SOLO mode is active"), std::string::npos) << requester;
    EXPECT_TRUE(stillOpen);
}

// Save then Load restores the settings; a file with only its section loads the defaults.
TEST_F(StereoEnhancerRun, PresetsSaveLoadAndDefaults) {
    const std::string file = dir.File("p.wav");
    ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 16 " + qortest::Quote(file) + " synth 0.5 sine 440 vol -6dB"));
    const std::string bare = dir.File("bare.ste");
    {
        FILE* f = std::fopen(bare.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("[StereoEnhancer]\r\n", f);
        std::fclose(f);
    }
    ASSERT_NE(Open(file), nullptr);
    std::vector<float> before, after, defaults;
    h.AnswerModalWith([&](pw::HWND dlg) {
        Click(dlg, 310);
        Knob(dlg, 918, 140);
        Knob(dlg, 901, 60);
        Knob(dlg, 4447, 150);
        for (int id = 1; id <= 22; ++id) before.push_back(P(id));
        h.AnswerFileDialog(plat::os::ToWindowsPath(dir.File("saved.ste")));
        Click(dlg, 191);
        Click(dlg, 4466);  // Reset
        h.AnswerFileDialog(plat::os::ToWindowsPath(dir.File("saved.ste")));
        Click(dlg, 190);
        for (int id = 1; id <= 22; ++id) after.push_back(P(id));
        h.AnswerFileDialog(plat::os::ToWindowsPath(bare));
        Click(dlg, 190);
        for (int id = 1; id <= 22; ++id) defaults.push_back(P(id));
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDCANCEL, 0);
    });
    Command(kStereoEnhancerCommand);
    EXPECT_EQ(h.UnansweredModals(), 0);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        const int id = static_cast<int>(i) + 1;
        if (id == 6 || id == 18 || id == 19) continue;  // slope, bypass, variant: not in the file
        EXPECT_FLOAT_EQ(after[i], before[i]) << "id " << id;
    }
    EXPECT_EQ(plat::os::GetPrivateProfileInt("StereoEnhancer", "Freq_1", 0, dir.File("saved.ste")), 400);
    ASSERT_EQ(defaults.size(), 22u);
    const std::vector<std::pair<int, float>> want = {{1, 500},   {2, 10000}, {3, 1},   {4, 1},   {5, 1},
                                                     {7, 1},     {8, 0},     {9, 1},   {10, 0},  {11, 1},
                                                     {12, 100},  {13, 100},  {14, 100}, {15, 100}, {16, 100},
                                                     {17, 100},  {22, before[21]}};
    for (auto [id, v] : want) EXPECT_FLOAT_EQ(defaults[id - 1], v) << "id " << id;
}

// The editor is drawn, its frames placed from one another: the options frame to the
// right of the preset bar, top to top; the big frame (the template's covers the whole
// dialog) between the options frame's bottom and the button bar's top, from the bar's
// left edge to the options frame's right; the setup buttons edge to edge.
TEST_F(StereoEnhancerRun, TheEditorIsDrawn) {
    const std::string file = ThreeTones("s");
    ASSERT_NE(Open(file), nullptr);
    h.AnswerModalWith([&](pw::HWND dlg) {
        Click(dlg, 310);
        h.Advance(100);
        h.Pump();
        auto placed = [&](int id) {
            pw::WINDOWPLACEMENT wp;
            EXPECT_TRUE(pw::GetWindowPlacement(pw::GetDlgItem(dlg, id), &wp)) << id;
            return wp.rcNormalPosition;
        };
        const pg::RECT presets = placed(850), options = placed(813), big = placed(844), bar = placed(4409);
        EXPECT_EQ(std::tie(options.left, options.top), std::tie(presets.right, presets.top));
        EXPECT_EQ(std::make_tuple(big.left, big.top, big.right, big.bottom),
                  std::make_tuple(bar.left, options.bottom, options.right, bar.top));
        const pg::RECT a = placed(265), b = placed(266), c = placed(267);
        EXPECT_EQ(std::make_tuple(b.left, b.top, c.left, c.top), std::make_tuple(a.right, a.top, b.right, b.top));
        qortest::Screenshot(h, dlg, "stenh-1565-stereo-enhancer", qortest::ShotCheck::Drawn);
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDCANCEL, 0);
    });
    Command(kStereoEnhancerCommand);
    EXPECT_EQ(h.UnansweredModals(), 0);
}

// "Phase Correlator" opens the phase-correlation window beside the editor, a third
// of its height square; it follows the editor's moves (to the left near the
// desktop's right edge), and closing it unchecks the button.
TEST_F(StereoEnhancerRun, TheCorrelatorFollowsTheEditor) {
    const std::string file = dir.File("c.wav");
    ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 16 " + qortest::Quote(file) + " synth 0.5 sine 440 vol -6dB"));
    ASSERT_NE(Open(file), nullptr);
    pw::RECT editor{}, right{}, left{};
    pw::HWND correlator = nullptr, notified = nullptr, editorWindow = nullptr;
    unsigned checkedOpen = 9, checkedClosed = 9;
    h.AnswerModalWith([&](pw::HWND dlg) {
        pw::SetWindowPos(dlg, nullptr, 20, 40, 0, 0, pw::SWP_NOSIZE | pw::SWP_NOZORDER);
        h.Pump();
        Click(dlg, 505);
        checkedOpen = pw::IsDlgButtonChecked(dlg, 505);
        pw::GetWindowRect(dlg, &editor);
        for (pw::HWND w : pw::GetTopLevelWindows())
            if (w != dlg && pw::IsWindowVisible(w) && pw::GetWindowString(w).find("Phase") != std::string::npos)
                correlator = w;
        if (!correlator) return;
        // The window reports its close to the editor that opened it.
        notified = GetVisualisationNotifyDialog(1);
        editorWindow = dlg;
        pw::GetWindowRect(correlator, &right);
        // Moved near the desktop's right edge: the correlator goes to its left.
        const int screen = pw::GetSystemMetrics(pw::SM_CXSCREEN);
        pw::SetWindowPos(dlg, nullptr, screen - editor.Width() - 10, 40, 0, 0, pw::SWP_NOSIZE | pw::SWP_NOZORDER);
        h.Pump();
        pw::GetWindowRect(dlg, &editor);
        pw::GetWindowRect(correlator, &left);
        pw::SendMessage(correlator, pw::WM_CLOSE, 0, 0);
        h.Pump();
        checkedClosed = pw::IsDlgButtonChecked(dlg, 505);
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDCANCEL, 0);
    });
    Command(kStereoEnhancerCommand);
    EXPECT_EQ(h.UnansweredModals(), 0);
    ASSERT_NE(correlator, nullptr);
    EXPECT_EQ(checkedOpen, 1u);
    // A third of the editor's height square, as far as the window lets itself be sized.
    EXPECT_NEAR(right.Height(), editor.Height() / 3, 12);
    EXPECT_NEAR(right.Width(), editor.Height() / 3, 12);
    EXPECT_EQ(right.left, 20 + editor.Width());
    EXPECT_EQ(left.right, editor.left);
    EXPECT_EQ(left.top, editor.top);
    EXPECT_EQ(checkedClosed, 0u);
    EXPECT_EQ(notified, editorWindow);
}

// The split handles dragged with the mouse: point 0 to 12000 Hz pushes "freq2"
// (8000) up to it and point 1 onto it; point 1 dragged below point 0 pulls it down;
// a drag beyond 18000 Hz is refused.
TEST_F(StereoEnhancerRun, SplitHandlesDraggedWithTheMouse) {
    const std::string file = dir.File("d.wav");
    ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 16 " + qortest::Quote(file) + " synth 0.5 sine 440 vol -6dB"));
    ASSERT_NE(Open(file), nullptr);
    std::vector<float> f1, f2;
    std::vector<int> p0, p1;
    h.AnswerModalWith([&](pw::HWND dlg) {
        Click(dlg, 310);
        h.Advance(100);
        h.Pump();
        auto* bridged = dynamic_cast<CDspBridgeEffect*>(Effect());
        auto* bridge = bridged ? dynamic_cast<DSPA_BridgeBase*>(bridged->GetBridge()) : nullptr;
        EnhancerEditorRecords* r = bridge ? EnhancerRecordsOf(bridge->GetEngine(), false) : nullptr;
        ASSERT_NE(r, nullptr);
        pw::HWND graph = pw::GetDlgItem(dlg, 4435);
        pw::RECT c{};
        pw::GetClientRect(graph, &c);
        const bool lin = r->scale.freqMode == 1;
        auto at = [&](double hz) { return h.At(graph, 30 + GraphFrequencyToPixel(r, hz, lin), c.Height() / 2); };
        auto drag = [&](double from, double to) {
            h.Advance(1000);  // no double click
            h.MouseDown(at(from));
            h.Pump();
            for (int k = 1; k <= 8; ++k) {
                const double hz = from * std::pow(to / from, k / 8.0);
                h.MouseMove(at(hz), pw::Harness::kNone);
                h.Pump();
            }
            h.MouseUp(at(to));
            h.Pump();
            f1.push_back(P(1)), f2.push_back(P(2));
            p0.push_back(GraphFrequencyToPixel(r, P(1), lin)), p1.push_back(GraphFrequencyToPixel(r, P(2), lin));
        };
        drag(400, 12000);
        drag(12000, 3000);   // the handles lie on each other: the first (point 0) is taken
        drag(12000, 1000);   // point 1 below point 0
        drag(1000, 30000);   // beyond 18000 Hz: refused
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDCANCEL, 0);
    });
    Command(kStereoEnhancerCommand);
    EXPECT_EQ(h.UnansweredModals(), 0);
    ASSERT_EQ(f1.size(), 4u);
    EXPECT_NEAR(f1[0], 12000, 12000 * 0.03);
    EXPECT_EQ(f2[0], f1[0]);
    EXPECT_EQ(p1[0], p0[0]);
    EXPECT_NEAR(f1[1], 3000, 3000 * 0.03);
    EXPECT_EQ(f2[1], f2[0]);
    EXPECT_NEAR(f2[2], 1000, 1000 * 0.03);
    EXPECT_EQ(f1[2], f2[2]);
    EXPECT_EQ(p0[2], p1[2]);
    EXPECT_LE(f1[3], 18000);
    EXPECT_GE(f1[3], 1000);
}

// The list's entry 221 writes back the values the editor was opened with (a width of
// 33.3 stays 33.3); OK with values no preset holds sets the unsaved flag, which the
// next opening reads (applying nothing) and clears.
TEST_F(StereoEnhancerRun, TheOpeningValuesEntryAndTheUnsavedFlag) {
    const std::string file = dir.File("o.wav");
    ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 16 " + qortest::Quote(file) + " synth 0.5 sine 440 vol -6dB"));
    ASSERT_NE(Open(file), nullptr);
    std::string restored, kept;
    h.AnswerModalWith([&](pw::HWND dlg) {
        // A width of 33.3 as the editor opens, then turned away.
        Effect()->SetParameterValue(13, 33.3f, false, false);
        EnhancerOpeningValues.stereo[1] = 33.3f;
        Knob(dlg, 919, 150);
        pw::HWND list = pw::GetDlgItem(dlg, 500);
        pw::SendMessage(list, pw::CB_SETCURSEL, 0, 0);
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(500, pw::CBN_SELCHANGE), reinterpret_cast<pw::LPARAM>(list));
        restored = std::to_string(P(13)) + " " + Text(dlg, 1005);
        Knob(dlg, 919, 120);
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDOK, 0);
    });
    Command(kStereoEnhancerCommand);
    EXPECT_EQ(restored, std::to_string(33.3f) + " " + " 33.3");
    EXPECT_EQ(EnhancerPresetUnsaved, 1);
    EXPECT_EQ(h.UnansweredModals(), 0);
}

// Processing the file three times in a row through the editor asks nothing and
// leaves the file processed three times.
TEST_F(StereoEnhancerRun, ProcessingAgainAndAgainAsksNothing) {
    const std::string file = dir.File("r.wav");
    ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 16 " + qortest::Quote(file) + " synth 1 sine 440 vol -20dB"));
    const std::vector<int16_t> in = Samples(file);
    ASSERT_NE(Open(file), nullptr);
    for (int run = 0; run < 3; ++run) {
        int opened = 0;
        h.AnswerModalWith([&](pw::HWND dlg) {
            ++opened;
            if (run == 0) Knob(dlg, 4446, 200);  // mid gain +6 dB, kept by the later openings
            Click(dlg, pw::IDOK);
        });
        Command(kStereoEnhancerCommand);
        EXPECT_EQ(opened, 1) << "run " << run;
        std::string seen;
        for (const auto& m : h.Modals())
            if (m.title.find("Enhancer") == std::string::npos) seen += "[" + m.title + ": " + m.text + "] ";
        EXPECT_EQ(h.UnansweredModals(), 0) << "run " << run << " " << seen;
    }
    const std::vector<int16_t> out = Samples(file);
    ASSERT_EQ(out.size(), in.size());
    EXPECT_NEAR(SecondDb(out, 0, 0) - SecondDb(in, 0, 0), 18.0, 1.5);
}

// "Freq.:" lin and log draw the axis anew: both split handles move to where their
// frequencies lie on the new axis, the frequencies stay.
TEST_F(StereoEnhancerRun, LinAndLogReplaceTheHandlesAtTheirFrequencies) {
    const std::string file = dir.File("l.wav");
    ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 16 " + qortest::Quote(file) + " synth 0.5 sine 440 vol -6dB"));
    ASSERT_NE(Open(file), nullptr);
    struct Seen {
        float f1, f2;
        int x0, x1, want0, want1;
    };
    std::vector<Seen> seen;
    h.AnswerModalWith([&](pw::HWND dlg) {
        auto* d = dynamic_cast<CDSP10*>(pw::DialogWindow::FromHandle(dlg));
        ASSERT_NE(d, nullptr);
        Click(dlg, 310);
        h.Advance(100);
        h.Pump();
        for (int button : {312, 313}) {
            Click(dlg, button);
            h.Advance(100);
            h.Pump();
            const bool linear = button == 312;
            seen.push_back({P(1), P(2), static_cast<int>(std::lround(d->SplitField().GetPoint(0).x)),
                            static_cast<int>(std::lround(d->SplitField().GetPoint(1).x)),
                            d->FrequencyToPixel(P(1), linear), d->FrequencyToPixel(P(2), linear)});
        }
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDCANCEL, 0);
    });
    Command(kStereoEnhancerCommand);
    EXPECT_EQ(h.UnansweredModals(), 0);
    ASSERT_EQ(seen.size(), 2u);
    for (const Seen& s : seen) {
        EXPECT_EQ(s.f1, 400.0f);
        EXPECT_EQ(s.f2, 8000.0f);
        EXPECT_EQ(s.x0, s.want0);
        EXPECT_EQ(s.x1, s.want1);
    }
    // The two axes place the handles differently.
    EXPECT_NE(seen[0].x0, seen[1].x0);
}
