// The multiband dynamics editor through the program, headless: a sox-made file
// opened from the File menu, "Multi Band Dynamics" opens the editor over the effect
// instance, and OK processes the file through it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <cstring>
#include <string>
#include <vector>

#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/effects/DynamicsEffects.h"
#include "DSP/bridge/DSPA_AEC_Interface.h"
#include "DSP/filters/DSPA_FFTEngine_FFTAnaly.h"
#include "DSP/dynamics/DSPA_MultibandEngines.h"
#include "DSP/bridge/DSPA_ParamBridge.h"
#include "DSP/dynamics/Compr.h"
#include "DSP/dynamics/MultibandRecords.h"
#include "EndToEndSupport.h"
#include "ScreenshotSupport.h"
#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "audio/kernels/DynamicsBlock.h"
#include "edit/destructive/OfflineProcessing.h"
#include "engine/base/Progress.h"
#include "fxdialogs/FxPresets.h"
#include "fxdialogs/dynamics/BandGraph.h"
#include "fxdialogs/dynamics/MultibandDynamicsEditor.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Profile.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/DialogClass.h"
#include "platform/win/backend/Harness.h"
#include "ui/controls/input/BK_CombiFader.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

namespace {

constexpr unsigned kMultiBandDynamicsCommand = 33365;

// Where the response of band b + 1 rises to meet band b's, in Hz: the first point
// past band b's peak where the upper response is not below the lower one, between
// the two points by straight lines.
double ResponsesMeetHz(const CrossoverDisplay& d, int b, int rate) {
    const float* lo = d.response[b];
    const float* hi = d.response[b + 1];
    const int n = kCrossoverResponsePoints;
    int i = static_cast<int>(std::max_element(lo, lo + n) - lo);
    for (i = std::max(i, 1); i < n; ++i) {
        const double d0 = static_cast<double>(lo[i - 1]) - hi[i - 1], d1 = static_cast<double>(lo[i]) - hi[i];
        if (d0 > 0 && d1 <= 0) return ((i - 1) + d0 / (d0 - d1)) / n * rate * 0.5;
    }
    return -1.0;
}
const int kLevels[6] = {-40, -30, -20, -12, -6, -3};

struct MultibandDynamicsRun : StartedAppFixture {
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StartedAppFixture::SetUp());
        SetFxPresetProgramFolder(plat::os::ToWindowsPath(dir.Path()));
    }
    void TearDown() override {
        SetFxPresetProgramFolder("");
        StartedAppFixture::TearDown();
    }
    std::vector<int16_t> Samples(const std::string& file) {
        return qortest::Samples16(file);
    }
    // 1-s stereo steps of a 100 Hz sine at the six levels, then the same of 8 kHz.
    std::string Steps(const std::string& name) {
        std::string list;
        for (int f : {100, 8000})
            for (int db : kLevels) {
                const std::string part = dir.File(name + std::to_string(f) + "_" + std::to_string(-db) + ".wav");
                EXPECT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 16 " + qortest::Quote(part) + " synth 1 sine " +
                                         std::to_string(f) + " vol " + std::to_string(db) + "dB"));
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
        void** slot = GetOfflineEffect(37, 0, 0, nullptr);
        auto* chain = static_cast<CAudioEffect*>(slot ? *slot : nullptr);
        return chain ? chain->FindFirst(0, kFindVisibleOnly) : nullptr;
    }
    static DSPA_Engine* Engine() {
        auto* bridged = dynamic_cast<CDspBridgeEffect*>(Effect());
        auto* bridge = bridged ? dynamic_cast<DSPA_BridgeBase*>(bridged->GetBridge()) : nullptr;
        return bridge ? bridge->GetEngine() : nullptr;
    }
    static float P(int id) { return Effect() ? Effect()->GetParameterValue(id) : -999.0f; }
    static std::string Text(pw::HWND dlg, int id) { return pw::GetWindowString(pw::GetDlgItem(dlg, id)); }
    void Click(pw::HWND dlg, int id) {
        h.Click(h.Centre(pw::GetDlgItem(dlg, id)));
        h.Pump();
    }
    static void Choose(pw::HWND dlg, int id, int index) {
        pw::SendMessage(pw::GetDlgItem(dlg, id), pw::CB_SETCURSEL, static_cast<pw::WPARAM>(index), 0);
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(id, pw::CBN_SELCHANGE),
                        reinterpret_cast<pw::LPARAM>(pw::GetDlgItem(dlg, id)));
    }
    void TypeInto(pw::HWND dlg, int id, const std::string& text) {
        pw::HWND edit = pw::GetDlgItem(dlg, id);
        h.Click(h.Centre(edit));
        h.Pump();
        pw::SendMessage(edit, pw::EM_SETSEL, 0, -1);
        h.Text(text);
        h.Pump();
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(id, pw::EN_KILLFOCUS), reinterpret_cast<pw::LPARAM>(edit));
        h.Pump();
    }
    // Peak (dBFS) of the middle half of second `s`, channel c.
    static double PeakDb(const std::vector<int16_t>& v, int s, int c) {
        int peak = 1;
        for (size_t i = s * 44100 + 11025; i < static_cast<size_t>(s * 44100 + 33075); ++i)
            peak = std::max(peak, std::abs(static_cast<int>(v[2 * i + c])));
        return 20 * std::log10(peak / 32768.0);
    }
};

}  // namespace

// Two bands split at 1 kHz, band 1 "Limiter" (threshold -12 dB, ratio 10), band 4 at
// ratio 1: the 100 Hz steps come out on band 1's curve (the input up to -12 dB, then
// -12 + (in + 12) / 10), the 8 kHz steps unchanged.
TEST_F(MultibandDynamicsRun, TheBandsSetInTheEditorShapeTheSteps) {
    const std::string file = Steps("t");
    const std::vector<int16_t> in = Samples(file);
    ASSERT_NE(Open(file), nullptr);
    std::string caption, cutoff;
    int height = 0;
    double effective = 0;
    std::vector<pw::RECT> frames;
    h.AnswerModalWith([&](pw::HWND dlg) {
        caption = pw::GetWindowString(dlg);
        pg::RECT box{};
        pw::GetWindowRect(dlg, &box);
        height = box.bottom - box.top;
        auto placed = [&](int id) {
            pw::RECT r{};
            pw::GetWindowRect(pw::GetDlgItem(dlg, id), &r);
            return r;
        };
        frames = {placed(844), placed(850), placed(4409), placed(1038), placed(1037)};
        Choose(dlg, 4507, 1);  // "Bands:" 2
        if (pw::IsDlgButtonChecked(dlg, 491) == 1) Click(dlg, 491);  // the bands unlinked
        h.Advance(100);
        h.Pump();
        // Crossover handle 0 dragged from its frequency to 1000 Hz.
        EnhancerEditorRecords* r = EnhancerRecordsOf(Engine(), false);
        ASSERT_NE(r, nullptr);
        pw::HWND graph = pw::GetDlgItem(dlg, 507);
        pw::RECT c{};
        pw::GetClientRect(graph, &c);
        auto at = [&](double hz) { return h.At(graph, 20 + GraphFrequencyToPixel(r, hz, false), c.Height() / 2); };
        const double from = P(1), to = 1000.0;
        h.Advance(1000);
        h.MouseDown(at(from));
        h.Pump();
        for (int k = 1; k <= 8; ++k) {
            h.MouseMove(at(from * std::pow(to / from, k / 8.0)), pw::Harness::kNone);
            h.Pump();
        }
        h.MouseUp(at(to));
        h.Advance(100);
        h.Pump();
        Click(dlg, 474);
        Choose(dlg, 935, 5);  // band 1 "Limiter"
        Click(dlg, 145);      // band 4 "/"
        h.Pump();
        cutoff = Text(dlg, 4511);
        if (const CrossoverDisplay* d = MultibandDisplay(Engine())) effective = ResponsesMeetHz(*d, 0, 44100);
        Click(dlg, pw::IDOK);
    });
    Command(kMultiBandDynamicsCommand);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(caption.rfind("Multiband Dynamics", 0), 0u) << caption;
    EXPECT_GE(height, 462);
    // The main frame fitted between the preset bar (850) and the dialog-button bar
    // (4409); the band reduction meter 4 right and 2 down from its label's lower left.
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(frames[0].left, frames[2].left);
    EXPECT_EQ(frames[0].bottom, frames[2].top);
    EXPECT_EQ(frames[0].right, frames[1].right);
    EXPECT_EQ(frames[0].top, frames[1].bottom);
    EXPECT_EQ(frames[3].left, frames[4].left + 4);
    EXPECT_EQ(frames[3].top, frames[4].bottom + 2);
    EXPECT_EQ(P(6), 1.0f);
    EXPECT_NEAR(P(1), 1000.0f, 40.0f);
    EXPECT_EQ(P(22), 3.0f);
    EXPECT_EQ(P(16), -12.0f);
    EXPECT_EQ(P(17 + 24), 1.0f);
    // The cutoff shows the crossover the designed bands reach.
    char shown[32];
    std::snprintf(shown, sizeof shown, "%.3f", static_cast<int32_t>(effective * 1000.0) * 0.000001);
    EXPECT_EQ(cutoff, shown);
    // The effective crossover: where the designed bands' responses meet, below the set
    // frequency for this slope.
    EXPECT_GT(effective, 0.5f * P(1));
    EXPECT_LT(effective, P(1));
    const std::vector<int16_t> out = Samples(file);
    ASSERT_EQ(out.size(), in.size());
    for (int s = 0; s < 12; ++s)
        for (int c = 0; c < 2; ++c) {
            const double x = PeakDb(in, s, c), y = PeakDb(out, s, c);
            if (s < 6) {
                const double want = x <= -12.0 ? x : -12.0 + (x + 12.0) / 10.0;
                EXPECT_NEAR(y, want, 1.0) << "100 Hz step " << kLevels[s] << " dB, channel " << c;
            } else {
                EXPECT_NEAR(y, x, 0.5) << "8 kHz step " << kLevels[s - 6] << " dB, channel " << c;
            }
        }
}

// Typed values, fader positions, linking, characteristics and the look-ahead edit.
TEST_F(MultibandDynamicsRun, EditsFadersLinkingAndCharacteristics) {
    const std::string file = dir.File("k.wav");
    ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 16 " + qortest::Quote(file) + " synth 0.5 sine 440 vol -6dB"));
    ASSERT_NE(Open(file), nullptr);
    std::vector<std::string> seen;
    std::string requester;
    bool stillOpen = false;
    h.AnswerModalWith([&](pw::HWND dlg) {
        DSPA_Engine* e = Engine();
        DSPA_ParamLink* link = e->Link();
        Choose(dlg, 4507, 3);  // four bands
        SetMultibandFilterParameter(link, "LinkFlag", 0.0f, false);
        TypeInto(dlg, 274, "0.5");
        seen.push_back(Text(dlg, 274) + " " + std::to_string(P(17)));
        TypeInto(dlg, 274, "15");
        seen.push_back(std::to_string(P(17)));
        TypeInto(dlg, 283, "20000");
        seen.push_back(Text(dlg, 283));
        // Tabbing into band 3's Attack makes band 3 current.
        h.Click(h.Centre(pw::GetDlgItem(dlg, 293)));
        h.Pump();
        seen.push_back(std::to_string(static_cast<int>(P(12))));
        // Linked: band 2's release reaches every band, "thresgain" stays.
        SetMultibandDynamicsParameter(link, "thresgain", 3, 55.0f, false);
        SetMultibandFilterParameter(link, "LinkFlag", 1.0f, false);
        TypeInto(dlg, 295, "300");
        seen.push_back(std::to_string(P(21)) + " " + std::to_string(P(45)) + " " + std::to_string(P(35)));
        // "Gate" on band 2, linked: all bands but thresgain.
        Choose(dlg, 947, 3);
        seen.push_back(std::to_string(P(18)) + " " + std::to_string(P(42)) + " " + std::to_string(P(27)) + " " +
                       std::to_string(P(35)));
        // Out (All) and the look-ahead length.
        TypeInto(dlg, 1010, "-35");
        seen.push_back(Text(dlg, 1010) + " " + std::to_string(P(11)));
        TypeInto(dlg, 4031, "20000");
        seen.push_back(Text(dlg, 4031) + " " + std::to_string(P(141)));
        pw::SetWindowText(pw::GetDlgItem(dlg, 4031), "");
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(4031, pw::EN_KILLFOCUS),
                        reinterpret_cast<pw::LPARAM>(pw::GetDlgItem(dlg, 4031)));
        seen.push_back("[" + Text(dlg, 4031) + "] " + std::to_string(P(141)));
        // The band faders serve the row chosen: Attack at 200 is 10 ms.
        Click(dlg, 4521);
        pw::HWND fader = pw::GetDlgItem(dlg, 4529);
        const int top = static_cast<int>(pw::SendMessage(fader, pw::TBM_GETRANGEMAX, 0, 0));
        pw::SendMessage(fader, pw::TBM_SETPOS, 1, top - 200);
        pw::SendMessage(dlg, pw::WM_VSCROLL, pw::SB_THUMBPOSITION, reinterpret_cast<pw::LPARAM>(fader));
        seen.push_back(std::to_string(top) + " " + Text(dlg, 283));
        // Band 4's fader sets band 4's Attack and leaves the current band as it was.
        const int bandBefore = static_cast<int>(P(12));
        pw::HWND fader4 = pw::GetDlgItem(dlg, 4532);
        pw::SendMessage(fader4, pw::TBM_SETPOS, 1, top - 300);
        pw::SendMessage(dlg, pw::WM_VSCROLL, pw::SB_THUMBPOSITION, reinterpret_cast<pw::LPARAM>(fader4));
        seen.push_back(Text(dlg, 294) + " band " + std::to_string(static_cast<int>(P(12)) - bandBefore));
        // The conversion a combined fader asks for.
        FaderLinkRequest q;
        q.direction = 1, q.editId = 293, q.value = 12.0f;
        pw::SendMessage(dlg, kMsgFaderLink, pw::MAKEWPARAM(4531, 100), reinterpret_cast<pw::LPARAM>(&q));
        SetMultibandDynamicsParameter(link, "typ", 2, 3.0f, false);
        FaderLinkRequest q2;
        q2.direction = 1, q2.editId = 1871, q2.value = 4.0f;
        pw::SendMessage(dlg, kMsgFaderLink, pw::MAKEWPARAM(4530, 100), reinterpret_cast<pw::LPARAM>(&q2));
        seen.push_back(std::to_string(q.pos) + " " + std::to_string(q2.pos) + " " + std::to_string(q2.handled));
        // "High" is quality 4.
        Choose(dlg, 4528, 2);
        seen.push_back(std::to_string(P(0)));
        // The preset list's first entry restores the opening values, "thresgain" 100.
        Choose(dlg, 499, 0);
        seen.push_back(std::to_string(P(17)) + " " + std::to_string(P(19 + 8)) + " " + std::to_string(P(20)));
        // OK with band 2 soloed asks; "&Cancel" keeps the editor.
        Click(dlg, 4527);
        h.AnswerModalWith([&](pw::HWND req) {
            requester = pw::GetWindowString(pw::GetDlgItem(req, 288));
            pw::SendMessage(req, pw::WM_COMMAND, pw::IDCANCEL, 0);
        });
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDOK, 0);
        h.Pump();
        stillOpen = pw::IsWindowVisible(dlg);
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDCANCEL, 0);
    });
    Command(kMultiBandDynamicsCommand);
    EXPECT_EQ(h.UnansweredModals(), 0);
    const std::vector<std::string> expected = {
        "1.00 " + std::to_string(1.0f), std::to_string(10.0f), "10000.0", "3",
        std::to_string(300.0f) + " " + std::to_string(300.0f) + " " + std::to_string(55.0f),
        std::to_string(-40.0f) + " " + std::to_string(-40.0f) + " " + std::to_string(0.0f) + " " + std::to_string(55.0f),
        "-20.0 " + std::to_string(-20.0f), "12000 " + std::to_string(12000.0f), "[] " + std::to_string(0.0f),
        "500 10.0", "100.0 band 0", "207 15 1", std::to_string(4.0f),
        std::to_string(2.0f) + " " + std::to_string(100.0f) + " " + std::to_string(20.0f)};
    EXPECT_EQ(seen, expected);
    EXPECT_NE(requester.find("SOLO mode is active"), std::string::npos) << requester;
    EXPECT_TRUE(stillOpen);
}

TEST_F(MultibandDynamicsRun, TheEditorIsDrawn) {
    const std::string file = Steps("s");
    ASSERT_NE(Open(file), nullptr);
    h.AnswerModalWith([&](pw::HWND dlg) {
        Choose(dlg, 4507, 3);
        h.Advance(100);
        h.Pump();
        qortest::Screenshot(h, dlg, "compmulti-1694-multiband-dynamics", qortest::ShotCheck::Drawn);
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDCANCEL, 0);
    });
    Command(kMultiBandDynamicsCommand);
    EXPECT_EQ(h.UnansweredModals(), 0);
}

// One band ("Bands:" 1, FilterType 4): no crossover handle, the stored effective edges
// 0 and no cutoff shown; two bands (FilterType 1): only the first handle.
// The buttons of the older layout kept off the visible area still act: the band counts,
// the band separations, the mute channels, the band buttons, the linked bands' "Reset"
// (which copies the current band only while the bands are linked) and "Bypass Dyn.".
TEST_F(MultibandDynamicsRun, TheOffScreenButtonsSetWhatTheirCaptionsSay) {
    const std::string file = dir.File("b.wav");
    ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 16 " + qortest::Quote(file) + " synth 0.2 sine 440 vol -6dB"));
    ASSERT_NE(Open(file), nullptr);
    struct Case {
        int id;
        const char* name;
        float expected;
    };
    const Case cases[] = {{486, "FilterType", 4}, {478, "FilterType", 1}, {487, "FilterType", 2},
                          {488, "FilterType", 3}, {468, "Quality", 1},    {469, "Quality", 2},
                          {470, "Quality", 3},    {490, "Quality", 4},    {472, "MuteChannel", 1},
                          {473, "MuteChannel", 2}, {958, "Band", 2},      {960, "Band", 4},
                          {955, "Band", 1}};
    std::vector<std::string> seen, expected;
    std::vector<float> ratios;
    int bypass[2] = {-1, -1};
    h.AnswerModalWith([&](pw::HWND dlg) {
        DSPA_ParamLink* link = Engine()->Link();
        auto press = [&](int id) {
            pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(id, pw::BN_CLICKED), 0);
            h.Pump();
        };
        const pw::HCURSOR cursorBefore = pw::GetCursor();
        for (const Case& c : cases) {
            press(c.id);
            seen.push_back(std::to_string(c.id) + " " + c.name + " " +
                           std::to_string(GetMultibandFilterParameter(link, c.name)));
            expected.push_back(std::to_string(c.id) + " " + c.name + " " + std::to_string(c.expected));
            if (std::string(c.name) == "Quality") {
                // The crossovers redesigned under the wait cursor, the cursor back after.
                seen.push_back(pw::GetCursor() == cursorBefore ? "cursor kept" : "cursor changed");
                expected.push_back("cursor kept");
            }
        }
        // Band 1 current: ratios 2, 3, 4, 5; unlinked "Reset" copies nothing, linked it
        // copies band 1's ratio into every band.
        for (int b = 1; b <= 4; ++b) SetMultibandDynamicsParameter(link, "ratio", b, 1.0f + b, false);
        SetMultibandFilterParameter(link, "LinkFlag", 0.0f, false);
        press(308);
        for (int b = 1; b <= 4; ++b) ratios.push_back(GetMultibandDynamicsParameter(link, "ratio", b));
        SetMultibandFilterParameter(link, "LinkFlag", 1.0f, false);
        press(308);
        for (int b = 1; b <= 4; ++b) ratios.push_back(GetMultibandDynamicsParameter(link, "ratio", b));
        // "Bypass Dyn." checked and cleared reaches the editor's record.
        for (int k = 0; k < 2; ++k) {
            pw::CheckDlgButton(dlg, 489, k == 0 ? 1 : 0);
            press(489);
            const MultibandEditorRecords* r = MultibandRecordsOf(Engine(), false);
            bypass[k] = r ? r->bypassDynamics : -1;
        }
        press(310);
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDCANCEL, 0);
    });
    Command(kMultiBandDynamicsCommand);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(ratios, (std::vector<float>{2, 3, 4, 5, 2, 2, 2, 2}));
    EXPECT_EQ(bypass[0], 1);
    EXPECT_EQ(bypass[1], 0);
}

TEST_F(MultibandDynamicsRun, OneBandHasNoCrossoverAndTwoBandsOneHandle) {
    const std::string file = dir.File("o.wav");
    ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 16 " + qortest::Quote(file) + " synth 0.5 sine 440 vol -6dB"));
    ASSERT_NE(Open(file), nullptr);
    std::vector<std::string> seen;
    std::vector<double> push;
    h.AnswerModalWith([&](pw::HWND dlg) {
        auto* d = dynamic_cast<CCOMPRMULTI*>(pw::DialogWindow::FromHandle(dlg));
        ASSERT_NE(d, nullptr);
        for (int index : {0, 1}) {
            Choose(dlg, 4507, index);
            pw::InvalidateRect(pw::GetDlgItem(dlg, 507), nullptr, false);
            pw::UpdateWindow(pw::GetDlgItem(dlg, 507));
            h.Advance(100);
            h.Pump();
            std::string row = std::to_string(static_cast<int>(P(6))) + ":" + Text(dlg, 4511) + ":";
            for (int i = 0; i < 3; ++i) row += d->CrossoverField().IsPointHidden(i) ? "h" : "v";
            const MultibandEditorRecords* r = MultibandRecordsOf(Engine(), false);
            row += " " + std::to_string(r && r->effective[0] > 0 ? 1 : 0);
            seen.push_back(row);
        }
        // Four bands at 500, 2000, 5000 Hz: handle 0 moved to 6000 Hz pushes crossovers
        // 2 and 3 up to it and their handles along; the moved handle stays where it was put.
        Choose(dlg, 4507, 3);
        DSPA_ParamLink* link = Engine()->Link();
        for (auto [name, hz] : {std::pair{"freq1", 500.0f}, {"freq2", 2000.0f}, {"freq3", 5000.0f}})
            SetMultibandFilterParameter(link, name, hz, false);
        CBK_PointField& f = d->CrossoverField();
        d->PlaceCrossoverPoints();
        const int x = d->XFromFrequency(6000.0) + 1;
        const PointFieldValue to{static_cast<double>(x), 6};
        f.SetPoint(0, &to);
        d->OnCrossoverPointMoved(0);
        const float pushed = GetMultibandFilterParameter(link, "freq1");
        push = {static_cast<double>(x) - f.GetPoint(0).x, pushed - static_cast<float>(d->FrequencyFromX(x)),
                GetMultibandFilterParameter(link, "freq2") - pushed, GetMultibandFilterParameter(link, "freq3") - pushed,
                f.GetPoint(1).x - d->XFromFrequency(pushed), f.GetPoint(2).x - d->XFromFrequency(pushed)};
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDCANCEL, 0);
    });
    Command(kMultiBandDynamicsCommand);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(push, (std::vector<double>{0, 0, 0, 0, 0, 0}));
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], "4:---:hhh 0");
    EXPECT_EQ(seen[1].substr(0, 2), "1:");
    EXPECT_EQ(seen[1].substr(seen[1].size() - 5), "vhh 1");
    EXPECT_NE(seen[1].substr(2, 3), "---") << seen[1];
}

// The reduction meter has one bar for each band, from the gain that band's dynamics
// applies while playing; bands that do not exist and a stopped playback show none.
TEST_F(MultibandDynamicsRun, EachBandHasItsOwnReductionBar) {
    const std::string file = dir.File("r.wav");
    ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 16 " + qortest::Quote(file) + " synth 0.5 sine 440 vol -6dB"));
    ASSERT_NE(Open(file), nullptr);
    std::vector<std::string> seen;
    h.AnswerModalWith([&](pw::HWND dlg) {
        auto* d = dynamic_cast<CCOMPRMULTI*>(pw::DialogWindow::FromHandle(dlg));
        ASSERT_NE(d, nullptr);
        const float gains[4] = {0.5f, 1.0f, 0.25f, 0.1f};
        const int32_t wasPlaying = PlaybackActive;
        for (int index : {3, 1}) {
            Choose(dlg, 4507, index);  // four bands, then two (bands 1 and 4)
            // Right after the change, before any meter tick: the band count draws all
            // four displays again, empty.
            std::string now;
            for (int b = 1; b <= 4; ++b) now += std::to_string(static_cast<int>(std::lround(d->BandReduction(b)))) + " ";
            seen.push_back(now);
            for (int b = 0; b < 4; ++b)
                if (auto* blk = Engine()->Block<DynamicsBlock>(kSlotDynamicsBlocks + b)) blk->gain = gains[b];
            for (int playing : {0, 1}) {
                PlaybackActive = playing;
                pw::SendMessage(dlg, pw::WM_TIMER, 1, 0);
                std::string row;
                for (int b = 1; b <= 4; ++b) row += std::to_string(static_cast<int>(std::lround(d->BandReduction(b)))) + " ";
                seen.push_back(row);
            }
        }
        // Band 1's "Solo" draws the displays empty at once; the next tick fills them.
        Click(dlg, 4526);
        std::string solo;
        for (int b = 1; b <= 4; ++b) solo += std::to_string(static_cast<int>(std::lround(d->BandReduction(b)))) + " ";
        seen.push_back(solo);
        Click(dlg, 4526);
        PlaybackActive = wasPlaying;
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDCANCEL, 0);
    });
    Command(kMultiBandDynamicsCommand);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"0 0 0 0 ", "0 0 0 0 ", "-6 0 -12 -20 ", "0 0 0 0 ", "0 0 0 0 ",
                                              "-6 0 0 -20 ", "0 0 0 0 "}));
}

// A gate level typed into a band and the threshold or gate moved on the band fader
// show as the wave project's level range: +-trunc(10^(dB / 20) x the first sample's
// maximum value), and each mark goes into the range history.
TEST_F(MultibandDynamicsRun, GateAndThresholdLevelsShowAsTheRangeHeight) {
    const std::string file = dir.File("m.wav");
    ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 16 " + qortest::Quote(file) + " synth 0.2 sine 440 vol -6dB"));
    ProjektInfo* pi = Open(file);
    ASSERT_NE(pi, nullptr);
    const int32_t maxValue = HeadOf<SampleInfo>(&pi->pi_TrackList)->si_MaxValue;
    pi->pi_RangeFullHeight = 0;  // ranges of their own height
    struct Mark {
        int32_t top, bottom;
    };
    std::vector<Mark> marks;
    std::vector<int32_t> expected;
    h.AnswerModalWith([&](pw::HWND dlg) {
        Choose(dlg, 4507, 3);  // four bands
        TypeInto(dlg, 277, "-30");  // band 1 gate
        marks.push_back({pi->pi_RangeInfo.ri_Top, pi->pi_RangeInfo.ri_Bottom});
        expected.push_back(static_cast<int32_t>(std::pow(10.0, -30 / 20.0) * maxValue));
        // The Thresh. row on band 2's fader: position 40 is -20 dB; the Gate row: 50 is -50 dB.
        for (const auto& [row, pos, db] : {std::tuple{4519, 40, -20}, std::tuple{2929, 50, -50}}) {
            Click(dlg, row);
            pw::HWND fader = pw::GetDlgItem(dlg, 4530);
            const int top = static_cast<int>(pw::SendMessage(fader, pw::TBM_GETRANGEMAX, 0, 0));
            pw::SendMessage(fader, pw::TBM_SETPOS, 1, top - pos);
            pw::SendMessage(dlg, pw::WM_VSCROLL, pw::SB_THUMBPOSITION, reinterpret_cast<pw::LPARAM>(fader));
            h.Pump();
            marks.push_back({pi->pi_RangeInfo.ri_Top, pi->pi_RangeInfo.ri_Bottom});
            expected.push_back(static_cast<int32_t>(std::pow(10.0, db / 20.0) * maxValue));
        }
        Click(dlg, pw::IDCANCEL);
    });
    Command(kMultiBandDynamicsCommand);
    ASSERT_EQ(marks.size(), 3u);
    for (size_t i = 0; i < marks.size(); ++i) {
        EXPECT_EQ(marks[i].top, expected[i]) << i;
        EXPECT_EQ(marks[i].bottom, -expected[i]) << i;
    }
}

namespace {

// The measurements of the crossover display, computed here from the designed
// responses: an index where a response first falls below (or rises to) a level,
// between the two points by straight lines.
double FirstCrossingIndex(const float* v, double level, bool falling) {
    for (int i = 1; i < kCrossoverResponsePoints; ++i)
        if (falling ? v[i] < level : v[i] >= level) return (i - 1) + (level - v[i - 1]) / (double(v[i]) - v[i - 1]);
    return kCrossoverResponsePoints - 1;
}
double PeakOf(const float* v) { return *std::max_element(v, v + kCrossoverResponsePoints); }
// The middle of the first run at or above 0.9 of the peak.
double CentreIndex(const float* v) {
    const double level = 0.9 * PeakOf(v);
    int a = 0;
    while (v[a] < level) ++a;
    int b = a;
    while (b + 1 < kCrossoverResponsePoints && v[b + 1] >= level) ++b;
    return 0.5 * (a + b);
}
int32_t MilliHz(double index) { return static_cast<int32_t>(index / kCrossoverResponsePoints * 44100 * 0.5 * 1000.0); }
// The copy the graph draws: the run around the peak at or above 0.9 of it raised to
// the peak, the points beyond the first one under 1 % of the peak lowered to the minimum.
std::vector<float> Flattened(const float* v) {
    const int n = kCrossoverResponsePoints;
    std::vector<float> out(v, v + n);
    const int at = static_cast<int>(std::max_element(v, v + n) - v);
    const float peak = v[at], low = *std::min_element(v, v + n);
    int a = at, b = at;
    while (a > 0 && v[a - 1] >= 0.9f * peak) --a;
    while (b + 1 < n && v[b + 1] >= 0.9f * peak) ++b;
    for (int i = a; i <= b; ++i) out[i] = peak;
    bool stop = false;
    for (int i = b + 1; i < n; ++i) out[i] = (stop = stop || v[i] < 0.01f * peak) ? low : v[i];
    stop = false;
    for (int i = a - 1; i >= 0; --i) out[i] = (stop = stop || v[i] < 0.01f * peak) ? low : v[i];
    return out;
}

}  // namespace

// The crossover graph for each band count: the level range fixed at 10000 .. 920000,
// the edges, centres and crossings measured from the designed responses, the
// flattened low and top bands, the transfer graph and meter layout taken from their
// controls, and a new layout asked of the engine set up by the graph's next drawing
// or the dialog's next paint, which also shows values changed elsewhere.
// Cancel leaves every sample of the file as it was.
TEST_F(MultibandDynamicsRun, TheCrossoverGraphIsMeasuredAndDrawnFromItsFixedRange) {
    const std::string file = dir.File("g.wav");
    ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 16 " + qortest::Quote(file) + " synth 0.2 sine 440 vol -6dB"));
    const std::vector<int16_t> before = Samples(file);
    ProjektInfo* pi = Open(file);
    ASSERT_NE(pi, nullptr);
    pi->pi_RangeFullHeight = 0;  // ranges of their own height
    const int32_t maxValue = HeadOf<SampleInfo>(&pi->pi_TrackList)->si_MaxValue;
    h.AnswerModalWith([&](pw::HWND dlg) {
        DSPA_Engine* e = Engine();
        // The current band's threshold shows as the wave's level range.
        const int32_t mark = static_cast<int32_t>(std::pow(10.0, static_cast<int>(GetMultibandDynamicsParameter(
                                                                     e->Link(), "center", 1)) / 20.0) * maxValue);
        EXPECT_EQ(pi->pi_RangeInfo.ri_Top, mark);
        EXPECT_EQ(pi->pi_RangeInfo.ri_Bottom, -mark);
        ASSERT_NE(e, nullptr);
        EnhancerEditorRecords* g = EnhancerRecordsOf(e, false);
        const MultibandEditorRecords* rec = MultibandRecordsOf(e, false);
        ASSERT_TRUE(g && rec);
        EXPECT_EQ(g->control.multibandLayoutPending, 0);  // the editor's set-up took the request
        // The transfer graph and the meters from controls 508, 2417 and 1038.
        auto placed = [&](int id) {
            pw::WINDOWPLACEMENT wp;
            EXPECT_TRUE(pw::GetWindowPlacement(pw::GetDlgItem(dlg, id), &wp));
            return wp.rcNormalPosition;
        };
        const pg::RECT t = placed(508), io = placed(2417), red = placed(1038);
        EXPECT_EQ(std::tie(g->transferGraph.left, g->transferGraph.top, g->transferGraph.right, g->transferGraph.bottom),
                  std::tie(t.left, t.top, t.right, t.bottom));
        const MeterLayout& m = g->meters;
        EXPECT_EQ(std::make_tuple(m.input.x, m.input.y, m.input.level, m.input.width, m.input.height),
                  std::make_tuple(io.left - 1, io.bottom, -100.0f, 10, 200));
        EXPECT_EQ(std::make_tuple(m.output.x, m.output.y, m.output.level, m.output.width, m.output.height),
                  std::make_tuple(io.left + 35, io.bottom, -100.0f, 10, 200));
        EXPECT_EQ(std::make_tuple(m.band[0].x, m.band[0].y, m.band[0].level, m.band[0].width, m.band[0].height),
                  std::make_tuple(red.right, red.bottom, -100.0f, red.left, red.top));
        for (int b = 1; b < 4; ++b)
            EXPECT_EQ(std::make_tuple(m.band[b].x, m.band[b].y, m.band[b].level), std::make_tuple(red.right + 15, red.bottom, -100.0f));
        // "Bands:" entries 0..3 are FilterType 4, 1, 2, 3.
        for (int entry : {3, 2, 1, 0}) {
            Choose(dlg, 4507, entry);
            h.Advance(100);
            h.Pump();
            const int T = static_cast<int>(GetMultibandFilterParameter(e->Link(), "FilterType"));
            EXPECT_EQ(T, entry == 0 ? 4 : entry);
            SCOPED_TRACE("FilterType " + std::to_string(T));
            EXPECT_EQ(g->values.spectrumMinSetting, 10000.0f);
            EXPECT_EQ(g->values.spectrumMaxSetting, 920000.0f);
            EXPECT_EQ(GetSpectrumRange(e->Link(), "SpektrMin"), 10000.0f);
            EXPECT_EQ(GetSpectrumRange(e->Link(), "SpektrMax"), 920000.0f);
            const CrossoverDisplay* d = MultibandDisplay(e);
            ASSERT_NE(d, nullptr);
            const float* R[4] = {d->response[0], d->response[1], d->response[2], d->response[3]};
            const int top = T == 1 ? 1 : T == 2 ? 2 : 3;
            if (T == 4) {
                EXPECT_EQ(rec->lowUpperEdge, 0);
                EXPECT_EQ(rec->topLowerEdge, 0);
                EXPECT_EQ(rec->effective[0], 0);
                EXPECT_EQ(pw::GetWindowString(pw::GetDlgItem(dlg, 4511)), "---");
                continue;
            }
            const double ref0 = std::max(920000.0, PeakOf(R[0])), refTop = std::max(920000.0, PeakOf(R[top]));
            EXPECT_NEAR(rec->lowUpperEdge, MilliHz(FirstCrossingIndex(R[0], 0.707 * ref0, true)), 1);
            EXPECT_NEAR(rec->topLowerEdge, MilliHz(FirstCrossingIndex(R[top], 0.707 * refTop, false)), 1);
            for (int c = 0; c < top; ++c)
                EXPECT_NEAR(rec->effective[c], static_cast<int32_t>(ResponsesMeetHz(*d, c, 44100) * 1000.0), 1) << c;
            for (int c = 0; c + 1 < top; ++c) EXPECT_NEAR(rec->centre[c], MilliHz(CentreIndex(R[c + 1])), 1) << c;
            char shown[32];
            std::snprintf(shown, sizeof shown, "%.3f", rec->effective[0] * 0.000001);
            EXPECT_EQ(pw::GetWindowString(pw::GetDlgItem(dlg, 4511)), shown);
            // The low band and (with two or three bands) the top band as the graph draws them.
            const std::vector<float> low = Flattened(R[0]);
            EXPECT_TRUE(std::equal(low.begin(), low.end(), rec->display[0]));
            if (T != 3) {
                const std::vector<float> high = Flattened(R[top]);
                EXPECT_TRUE(std::equal(high.begin(), high.end(), rec->display[T == 1 ? 1 : 2]));
            }
        }
        // A new layout asked for: the graph's next drawing sets it up (scheme B: nine
        // level rows), and the request ends with that paint.
        g->layout.levelGrid = 3;
        g->control.multibandLayoutPending = 1;
        Choose(dlg, 4507, 3);
        h.Advance(100);
        h.Pump();
        EXPECT_EQ(g->layout.levelGrid, 9);
        EXPECT_EQ(g->control.multibandLayoutPending, 0);
        // A paint brings the editor in step with values changed elsewhere, and a new
        // layout asked for then resets "Bypass All".
        SetMultibandDynamicsParameter(e->Link(), "volband", 2, 7.5f, false);
        SetMultibandGlobalParameter(e->Link(), "bypflag", 1.0f, false);
        g->control.multibandLayoutPending = 1;
        pw::InvalidateRect(dlg, nullptr, false);
        h.Pump();
        EXPECT_EQ(Text(dlg, 497), "7.5");
        EXPECT_EQ(g->control.multibandLayoutPending, 0);
        EXPECT_EQ(GetMultibandGlobalParameter(e->Link(), "bypflag"), 0.0f);
        EXPECT_EQ(pw::IsDlgButtonChecked(dlg, 301), 0);
        Click(dlg, pw::IDCANCEL);
    });
    Command(kMultiBandDynamicsCommand);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(Samples(file), before);
}

// The meters while the effect plays: the input and output bars stand where the meter
// layout places them (10 pixels wide from one pixel left of the meter group and from
// 35 pixels right of its left edge, up from its bottom), and each band's reduction
// bar hangs from the top of its quarter of the reduction meter in the band's colour
// ("crBand1".."crBand4"), (reduction / -60 dB) of its height.
TEST_F(MultibandDynamicsRun, TheMetersStandWhereTheLayoutPutsThemInTheBandColours) {
    const std::string file = dir.File("r.wav");
    ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 16 " + qortest::Quote(file) + " synth 0.2 sine 440 vol -6dB"));
    const std::vector<int16_t> before = Samples(file);
    ASSERT_NE(Open(file), nullptr);
    h.AnswerModalWith([&](pw::HWND dlg) {
        DSPA_Engine* e = Engine();
        ASSERT_NE(e, nullptr);
        Choose(dlg, 4507, 3);  // four bands
        h.Pump();
        const float reductions[4] = {-6.0f, -12.0f, -24.0f, -48.0f};
        DynamicsBlock own[4];
        DynamicsBlock* kept[4];
        for (int b = 0; b < 4; ++b) {
            kept[b] = e->Block<DynamicsBlock>(kSlotDynamicsBlocks + b);
            own[b].gain = static_cast<float>(std::pow(10.0, reductions[b] / 20.0));
            e->SetSlot(kSlotDynamicsBlocks + b, &own[b]);
        }
        const float keptIn = DynamicsInputLevel.load(), keptOut = DynamicsOutputLevel.load();
        DynamicsInputLevel = -30.0f, DynamicsOutputLevel = -15.0f;
        PlaybackActive = 1;
        pw::SendMessage(dlg, pw::WM_TIMER, 1, 0);
        PlaybackActive = 0;
        DynamicsInputLevel = keptIn, DynamicsOutputLevel = keptOut;
        for (int b = 0; b < 4; ++b) e->SetSlot(kSlotDynamicsBlocks + b, kept[b]);
        // Both meters drawn into a memory context of their size.
        auto draw = [&](int id, pg::HDC dc) {
            pw::DRAWITEMSTRUCT di{};
            di.CtlType = pw::ODT_STATIC, di.CtlID = static_cast<pw::UINT>(id);
            di.hwndItem = pw::GetDlgItem(dlg, id), di.hDC = dc;
            pw::GetClientRect(di.hwndItem, &di.rcItem);
            pw::SendMessage(dlg, pw::WM_DRAWITEM, static_cast<pw::WPARAM>(id), reinterpret_cast<pw::LPARAM>(&di));
            return di.rcItem;
        };
        pw::WINDOWPLACEMENT wp;
        ASSERT_TRUE(pw::GetWindowPlacement(pw::GetDlgItem(dlg, 2417), &wp));
        pg::HDC io = pg::CreateCompatibleDC(nullptr);
        pg::HBITMAP iob = pg::CreateCompatibleBitmap(io, 44, 150), ioOld = io->SelectObject(iob);
        const pg::RECT c = draw(2417, io);
        ASSERT_EQ(c.Width(), 44);
        ASSERT_EQ(c.Height(), 150);
        // The bars' filled height as the level bar computes it: (level + 60) / 60 of
        // the bar less its frame; the bar is the layout's 200 pixels clipped to the meter.
        const int inTop = c.bottom - 1 - static_cast<int>((c.Height() - 2) * 30 / 60.0f);
        const int outTop = c.bottom - 1 - static_cast<int>((c.Height() - 2) * 45 / 60.0f);
        const pg::COLORREF green = pg::RGB(60, 200, 90), ground = pg::RGB(6, 7, 12);
        EXPECT_EQ(io->GetPixel(4, inTop + 2), green);
        EXPECT_NE(io->GetPixel(4, inTop - 2), green);
        EXPECT_EQ(io->GetPixel(39, outTop + 2), green);
        EXPECT_NE(io->GetPixel(39, outTop - 2), green);
        for (int x : {12, 20, 30}) EXPECT_EQ(io->GetPixel(x, 100), ground) << x;  // between the bars
        io->SelectObject(ioOld);
        pg::DeleteObject(iob);
        pg::DeleteDC(io);
        pg::RECT rr{};
        pw::GetClientRect(pw::GetDlgItem(dlg, 1038), &rr);
        pg::HDC red = pg::CreateCompatibleDC(nullptr);
        pg::HBITMAP rb = pg::CreateCompatibleBitmap(red, rr.Width(), rr.Height()), rOld = red->SelectObject(rb);
        draw(1038, red);
        const pg::COLORREF colours[4] = {pg::RGB(0, 20, 142), pg::RGB(144, 0, 18), pg::RGB(0, 147, 14),
                                         pg::RGB(243, 4, 243)};
        const int w = rr.Width() / 4;
        for (int b = 0; b < 4; ++b) {
            const int x = b * w + w / 2;
            const int n = static_cast<int>((rr.Height() - 2) * -reductions[b] / 60.0f);
            EXPECT_EQ(red->GetPixel(x, 1 + n - 2), colours[b]) << "band " << b + 1;
            EXPECT_NE(red->GetPixel(x, 1 + n + 2), colours[b]) << "band " << b + 1;
        }
        // The bars share the area of the layout's band 1 entry: its left edge (a
        // size field) moved to the meter's middle puts band 1 in the right half.
        EnhancerEditorRecords* g = EnhancerRecordsOf(e, false);
        ASSERT_NE(g, nullptr);
        const MeterEntry whole = g->meters.band[0];
        const int half = rr.Width() / 2;
        g->meters.band[0].width += half;
        red->FillSolidRect(&rr, pg::RGB(1, 2, 3));
        draw(1038, red);
        g->meters.band[0] = whole;
        const int n1 = static_cast<int>((rr.Height() - 2) * -reductions[0] / 60.0f);
        EXPECT_NE(red->GetPixel(w / 2, 1 + n1 - 2), colours[0]) << "the left half holds no bar";
        EXPECT_EQ(red->GetPixel(half + 1, 1 + n1 - 2), colours[0]) << "band 1 in the right half";
        red->SelectObject(rOld);
        pg::DeleteObject(rb);
        pg::DeleteDC(red);
        Click(dlg, pw::IDCANCEL);
    });
    Command(kMultiBandDynamicsCommand);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(Samples(file), before);
}

// The band graph against the processing: in four-band mode, each band soloed at
// ratio 1 (OK answered "C&ontinue" to the solo question) passes steady sines by the
// level its response curve draws at their frequency, relative to the curve's peak:
// within 1 dB where the curve stands above -20 dB, far down where it stands below
// -40 dB.
TEST_F(MultibandDynamicsRun, EachSoloedBandPassesSinesByTheLevelItsCurveDraws) {
    const int kHz[7] = {80, 200, 500, 1250, 3100, 7800, 15000};
    constexpr int kStep = 13230;  // 0.3 s
    std::string list;
    for (int f : kHz) {
        const std::string part = dir.File("s" + std::to_string(f) + ".wav");
        ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 16 " + qortest::Quote(part) + " synth 0.3 sine " +
                                 std::to_string(f) + " vol -12dB"));
        list += qortest::Quote(part) + " ";
    }
    const std::string steps = dir.File("steps.wav");
    ASSERT_TRUE(qortest::Sox("-D " + list + qortest::Quote(steps)));
    const std::vector<int16_t> in = Samples(steps);
    auto rms = [](const std::vector<int16_t>& v, int step, int c) {
        double sum = 0;
        const int from = step * kStep + kStep / 3, to = step * kStep + 2 * kStep / 3;
        for (int i = from; i < to; ++i) sum += static_cast<double>(v[2 * i + c]) * v[2 * i + c];
        return std::sqrt(sum / (to - from));
    };
    for (int band = 1; band <= 4; ++band) {
        SCOPED_TRACE("band " + std::to_string(band));
        const std::string file = dir.File("b" + std::to_string(band) + ".wav");
        ASSERT_TRUE(qortest::Sox("-D " + qortest::Quote(steps) + " " + qortest::Quote(file)));
        ASSERT_NE(Open(file), nullptr);
        std::vector<float> curve;
        h.AnswerModalWith([&](pw::HWND dlg) {
            Choose(dlg, 4507, 3);  // "Bands:" 4
            h.Advance(100);
            h.Pump();
            for (int id : {142, 148, 143, 145}) Click(dlg, id);  // every band at ratio 1
            for (int id : {4526, 4527, 4533, 4534})
                if (pw::IsDlgButtonChecked(dlg, id) == 1) Click(dlg, id);
            Click(dlg, 4526 + (band == 1 ? 0 : band == 2 ? 1 : band == 3 ? 7 : 8));
            h.Pump();
            if (const CrossoverDisplay* d = MultibandDisplay(Engine()))
                curve.assign(d->response[band - 1], d->response[band - 1] + kCrossoverResponsePoints);
            Click(dlg, pw::IDOK);
        });
        h.AnswerModalKey(pw::VK_RETURN);  // the solo question's default, "C&ontinue"
        const size_t modalsBefore = h.Modals().size();
        Command(kMultiBandDynamicsCommand);
        EXPECT_EQ(h.UnansweredModals(), 0);
        bool asked = false;
        for (size_t m = modalsBefore; m < h.Modals().size(); ++m)
            asked = asked || h.Modals()[m].text.find("SOLO mode is active !") != std::string::npos;
        EXPECT_TRUE(asked);
        ASSERT_EQ(curve.size(), static_cast<size_t>(kCrossoverResponsePoints));
        const std::vector<int16_t> out = Samples(file);
        ASSERT_EQ(out.size(), in.size());
        const float peak = *std::max_element(curve.begin(), curve.end());
        ASSERT_GT(peak, 0.0f);
        // The curve drawn at each step's frequency (dB below its peak) and the gain
        // the soloed band gave the step.
        double drawn[7], measured[7][2];
        int top = 0;
        for (int s = 0; s < 7; ++s) {
            const double at = kHz[s] / 22050.0 * kCrossoverResponsePoints;
            const int i = std::min(static_cast<int>(at), kCrossoverResponsePoints - 2);
            const double level = curve[i] + (at - i) * (curve[i + 1] - curve[i]);
            drawn[s] = 20 * std::log10(std::max(level, 1e-9) / peak);
            for (int c = 0; c < 2; ++c)
                measured[s][c] = 20 * std::log10(std::max(rms(out, s, c), 1e-3) / rms(in, s, c));
            if (drawn[s] > drawn[top]) top = s;
        }
        // The graph scales each band to its own peak: the band's gain where its curve
        // stands highest is the offset of the whole curve, a loss of a few dB at most
        // (a middle band is the product of two or three crossover halves).
        const double offset = measured[top][0] - drawn[top];
        EXPECT_LT(offset, 0.5);
        EXPECT_GT(offset, -4.0);
        for (int s = 0; s < 7; ++s)
            for (int c = 0; c < 2; ++c) {
                if (drawn[s] > -20.0)
                    EXPECT_NEAR(measured[s][c] - offset, drawn[s], 1.0) << kHz[s] << " Hz, channel " << c;
                else if (drawn[s] < -40.0)
                    EXPECT_LT(measured[s][c], -30.0) << kHz[s] << " Hz, channel " << c << ", drawn " << drawn[s];
            }
    }
}

// The window menu's Close (as the window manager's close button sends it) takes the
// dialog's default path: the editor closes as by Cancel and the file keeps its samples.
TEST_F(MultibandDynamicsRun, TheWindowMenusCloseCancelsTheEditor) {
    const std::string file = dir.File("c.wav");
    ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 16 " + qortest::Quote(file) + " synth 0.2 sine 440 vol -3dB"));
    const std::vector<int16_t> before = Samples(file);
    ASSERT_NE(Open(file), nullptr);
    bool closed = false;
    h.AnswerModalWith([&](pw::HWND dlg) {
        Choose(dlg, 4507, 1);
        Click(dlg, 142);
        pw::SendMessage(dlg, pw::WM_SYSCOMMAND, pw::SC_CLOSE, 0);
        h.Pump();
        closed = !pw::IsWindow(dlg) || !pw::IsWindowVisible(dlg);
        if (!closed) Click(dlg, pw::IDCANCEL);
    });
    Command(kMultiBandDynamicsCommand);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_TRUE(closed);
    EXPECT_EQ(Samples(file), before);
}

// The offline editor's "Limiter" box (kept disabled there) shows the limiter that
// follows the shared multiband instance: the offline advanced dynamics. It is off
// until "Advanced Dynamics..." has run (its editor switches that instance on), and
// shows on after.
TEST_F(MultibandDynamicsRun, TheOfflineLimiterBoxShowsTheOfflineAdvancedDynamics) {
    const std::string file = dir.File("l.wav");
    ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 16 " + qortest::Quote(file) + " synth 0.2 sine 440 vol -6dB"));
    ASSERT_NE(Open(file), nullptr);
    struct Seen {
        int enabled = -1, checked = -1;
    };
    auto multiband = [&] {
        Seen s;
        h.AnswerModalWith([&](pw::HWND dlg) {
            s.enabled = pw::IsWindowEnabled(pw::GetDlgItem(dlg, 518)) ? 1 : 0;
            s.checked = static_cast<int>(pw::IsDlgButtonChecked(dlg, 518));
            // A click on the disabled box changes nothing.
            Click(dlg, 518);
            if (static_cast<int>(pw::IsDlgButtonChecked(dlg, 518)) != s.checked) s.checked = -2;
            Click(dlg, pw::IDCANCEL);
        });
        Command(kMultiBandDynamicsCommand);
        return s;
    };
    const Seen before = multiband();
    std::string advanced;
    h.AnswerModalWith([&](pw::HWND dlg) {
        advanced = pw::GetWindowString(dlg);
        Click(dlg, pw::IDCANCEL);
    });
    Command(33982);  // "Advanced Dynamics..."
    const Seen after = multiband();
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_NE(advanced.find("Dynamics"), std::string::npos) << advanced;
    EXPECT_EQ(before.enabled, 0);
    EXPECT_EQ(before.checked, 0);
    EXPECT_EQ(after.enabled, 0);
    EXPECT_EQ(after.checked, 1);
}
