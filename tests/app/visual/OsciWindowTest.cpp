// The older analysis windows in the started program: kinds picked in their order, free
// slots, the eleventh output window refused with its message, a new window placed
// 15 pixels right of and below the current one, and the analysis menu's kind commands
// acting on an older window once it is the one activated last; the space bar in an
// older window starts and stops playback of the current project; OK on the input window
// closes the first input unit; every kind stays offered for an older window, and a
// press made before its menu closed opens no second menu; starting playback starts the
// older windows afresh.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "TrackedMenuSupport.h"
#include "platform/res/Resources.h"
#include "platform/win/frame/Menu.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "app/commands/VisualisationCommands.h"
#include "app/video/VideoWindow.h"
#include "audio/play/PlayControl.h"
#include "audio/play/PlayState.h"
#include "audio/devices/AudioUnits.h"
#include "audio/record/RecordUnits.h"
#include "fxdialogs/visual/OsciRenderer.h"
#include "fxdialogs/visual/OsciWindow.h"
#include "fxdialogs/visual/VisuWindow.h"
#include "platform/gfx/DC.h"
#include "engine/base/Progress.h"
#include "platform/gfx/Surface.h"
#include "platform/os/threads/Clock.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Window.h"

namespace {

namespace pw = plat::win;

struct OsciWindowTest : AppInstanceFixture {
    void SetUp() override {
        AppInstanceFixture::SetUp();
        ASSERT_TRUE(InitInstance(options));
    }
    void TearDown() override {
        GetOsciWindowList().CloseAll();
        AppInstanceFixture::TearDown();
    }
    COsci* Open(int32_t kind) {
        return GetOsciWindowList().CreateOsciWindow(GetMainFrame()->Handle(), true, kind, 0, 0);
    }
};

TEST_F(OsciWindowTest, KindsFollowTheirOrderSlotsFillAndTheEleventhIsRefused) {
    OsciWindowList& list = GetOsciWindowList();
    EXPECT_EQ(list.PickOsciKind(true), OsciSlotSettings(true, 1)->type);
    EXPECT_EQ(list.PickOsciKind(false), 2);
    COsci* first = Open(2);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Slot(), 1);
    for (int32_t expected : {3, 1, 0, 4}) {
        EXPECT_EQ(list.PickOsciKind(true), expected);
        COsci* w = Open(-1);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->Kind(), expected);
    }
    EXPECT_EQ(list.PickOsciKind(true), OsciSlotSettings(true, 1)->type);
    EXPECT_EQ(list.FreeOsciSlot(true), 6);
    // The close box of slot 2 frees its slot; slot 1's stays while others are open.
    COsci* second = list.FindOsciWindow(1, nullptr, 2);
    ASSERT_NE(second, nullptr);
    pw::RECT r{};
    pw::GetClientRect(second->Handle(), &r);
    pw::SendMessage(second->Handle(), pw::WM_LBUTTONDOWN, 0, pw::MAKELPARAM(r.right - 5, 5));
    EXPECT_EQ(list.FindOsciWindow(1, nullptr, 2), nullptr);
    EXPECT_EQ(list.FreeOsciSlot(true), 2);
    pw::SendMessage(first->Handle(), pw::WM_LBUTTONDOWN, 0, pw::MAKELPARAM(r.right - 5, 5));
    EXPECT_EQ(list.FindOsciWindow(1, nullptr, 1), first);
    while (list.CountOsciWindows(true) < 10) ASSERT_NE(Open(-1), nullptr);
    EXPECT_EQ(list.FreeOsciSlot(true), 0);
    EXPECT_FALSE(list.CanOpenOsciWindow());
    EXPECT_FALSE(CanOpenNewVisualisation());  // "Open new Visualization" greyed
    h.AnswerModal(pw::IDOK);
    EXPECT_EQ(Open(-1), nullptr);
    ASSERT_FALSE(h.Modals().empty());
    EXPECT_EQ(h.Modals().back().text, "No more Visualization Windows can be opened.");
    EXPECT_EQ(list.CountOsciWindows(true), 10);
}

TEST_F(OsciWindowTest, TheMenuActsOnTheNewestWindowAndANewOneOpensBesideIt) {
    COsci* w = Open(2);
    ASSERT_NE(w, nullptr);
    pw::MoveWindow(w->Handle(), 100, 120, 240, 160, true);
    w->activated = plat::os::GetTickCount() | 1u;
    EXPECT_EQ(GetCurrentOsciWindow(), w);
    EXPECT_EQ(GetCurrentVisualisationSettings(), w->Settings());
    EXPECT_EQ(GetCurrentVisualisationSettings()->window[0], 100);
    Command(33711);  // Spectroscope
    EXPECT_EQ(w->Kind(), 3);
    EXPECT_EQ(GetCurrentVisualisationType(), 3);
    EXPECT_EQ(w->Settings()->peakMax, -6);
    EXPECT_TRUE(CanOpenNewVisualisation());
    OpenNewVisualisation();
    ASSERT_EQ(GetOsciWindowList().CountOsciWindows(true), 2);
    COsci* next = GetOsciWindowList().FindOsciWindow(1, nullptr, 2);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->Kind(), 2);  // the first kind of the order not shown
    pw::RECT r{};
    pw::GetWindowRect(next->Handle(), &r);
    EXPECT_EQ(r.left, 115);
    EXPECT_EQ(r.top, 135);
    EXPECT_EQ(r.right - r.left, 240);
    // The master's block peaks at -6 dBFS (left) and -12 dBFS (right) reach its bars.
    for (int i = 0; i < 4; ++i) FeedOsciLevels(16384, 8192, 1024);
    EXPECT_EQ(GetOsciAnalysis(1)->levels[0].windowMax + GetOsciAnalysis(1)->levels[0].windowPeak >= 16384.0f, true);
    if (const char* shots = std::getenv("QOR_SCREENSHOT_DIR")) {
        pw::InvalidateRect(next->Handle(), nullptr, false);
        pw::UpdateWindow(next->Handle());
        h.SavePng(next->Handle(), std::string(shots) + "/older_analysis_window_1679.png", false);
    }
    // The playback path's reports: the ring starts running once the preload completes.
    ReportAudibleBuffer(0, 4);
    EXPECT_EQ(AudibleBufferIndex(), -1);
    ReportAudibleBuffer(3, 4);
    EXPECT_EQ(AudibleBufferIndex(), 0);
    EXPECT_TRUE(AudibleBufferRunning());
    ReportAudibleBuffer(3, 4);
    EXPECT_EQ(AudibleBufferIndex(), 0);
    ReportAudibleBuffer(1, 4);
    EXPECT_EQ(AudibleBufferIndex(), 2);
    // The timer's tick: an oscilloscope takes a window of the audible buffer, frame by frame
    // (a ramp tells where the window starts).
    w->SetKind(0);
    std::vector<int16_t> ramp(4096 * 2);
    for (int i = 0; i < 4096; ++i) ramp[2 * i] = static_cast<int16_t>(i), ramp[2 * i + 1] = static_cast<int16_t>(-i);
    OsciTimerTick(ramp.data(), static_cast<int32_t>(ramp.size() * 2), 0, 44100);
    const OsciAnalysis* a = GetOsciAnalysis(1);
    ASSERT_EQ(a->sampleCount, 1024);  // at most 4096 bytes of 16-bit stereo
    const int32_t start = a->samples[0];
    EXPECT_LE(start, 4096 - 2048);  // the 8192-byte window ends inside the buffer
    for (int i = 0; i < 1024; ++i) {
        ASSERT_EQ(a->samples[static_cast<size_t>(2 * i)], start + i) << i;
        ASSERT_EQ(a->samples[static_cast<size_t>(2 * i + 1)], -(start + i)) << i;
    }
    ReportAudibleBuffer(-2, 4);
    EXPECT_EQ(AudibleBufferIndex(), -1);
    EXPECT_FALSE(AudibleBufferRunning());
    EXPECT_FALSE(IsOsciRmsMeterOpen());
    next->Settings()->flags |= 0x2000;
    next->SetKind(2);
    EXPECT_TRUE(IsOsciRmsMeterOpen());
}

// The rules of the drawing and sizing, then two windows painted headless: a peak meter
// with its light grey value boxes ("Akt"/"Max" labels, a red maximum after overs) and
// a spectrogram whose band rows take their level colours.
TEST_F(OsciWindowTest, ValueBoxesLabelsSpectrogramRowsAndThePeakMetersSizes) {
    struct Step {
        int32_t width, step;
    };
    for (const Step c : {Step{79, 0}, Step{100, 24}, Step{150, 12}, Step{300, 6}})
        EXPECT_EQ(OsciBandLabelStep(c.width, 50), c.step) << c.width;
    EXPECT_EQ(OsciFrequencyText(43.07), "43");
    EXPECT_EQ(OsciFrequencyText(1234.0), "1.2 k");
    EXPECT_EQ(OsciLevelText(16384), "-6.0");
    EXPECT_EQ(OsciLevelText(0), "");
    EXPECT_EQ(OsciScopeLabels(6), (std::vector<OsciGridLabel>{{2, "0 db"}, {3, "-6 db"}, {5, "-6 db"}, {6, "0 db"}}));
    EXPECT_EQ(OsciScopeLabels(0), (std::vector<OsciGridLabel>{{2, "-6 db"}, {6, "-6 db"}}));
    EXPECT_TRUE(OsciScopeLabels(-6).empty());
    struct Resize {
        pw::RECT from;
        bool entering, horizontal;
        pw::RECT to;
    };
    for (const Resize c : {Resize{{100, 300, 400, 500}, true, true, {100, 410, 400, 500}},
                           Resize{{100, 50, 400, 250}, true, true, {100, 50, 400, 140}},
                           Resize{{300, 100, 500, 500}, true, false, {400, 100, 500, 500}},
                           Resize{{100, 410, 400, 500}, false, true, {100, 300, 400, 500}},
                           Resize{{50, 100, 150, 500}, false, false, {50, 100, 250, 500}},
                           Resize{{100, 100, 400, 300}, false, true, {100, 100, 400, 300}}}) {
        const pw::RECT r = OsciPeakMeterResize(c.from, c.entering, c.horizontal);
        EXPECT_EQ(r.left, c.to.left);
        EXPECT_EQ(r.top, c.to.top);
        EXPECT_EQ(r.right, c.to.right);
        EXPECT_EQ(r.bottom, c.to.bottom);
    }
    struct Fit {
        std::vector<int32_t> from, to;
    };
    const pw::RECT desk{0, 0, 1024, 768};
    for (const Fit& c : {Fit{{100, 700, 300, 900}, {100, 568, 300, 768}}, Fit{{100, -50, 300, 100}, {100, 0, 300, 100}},
                         Fit{{900, 100, 1200, 300}, {724, 100, 1024, 300}}, Fit{{-80, 100, 120, 300}, {0, 100, 120, 300}},
                         Fit{{10, 10, 210, 110}, {10, 10, 210, 110}}}) {
        std::vector<int32_t> r = c.from;
        OsciFitToDesktop(r.data(), desk);
        EXPECT_EQ(r, c.to) << c.from[0] << "," << c.from[1];
    }
    int32_t sw = 300, sh = 200;
    OsciSquareSize(&sw, &sh);
    EXPECT_EQ(sw, 250);
    EXPECT_EQ(sh, 250 + kOsciTitleHeight);
    sw = 50, sh = 60;
    OsciSquareSize(&sw, &sh);
    EXPECT_EQ(sw, 80);

    COsci* meter = Open(2);
    ASSERT_NE(meter, nullptr);
    VisuSettings* s = meter->Settings();
    s->flags = (s->flags | 0x400u) & ~0x2u & ~0x2000u;
    pw::MoveWindow(meter->Handle(), 50, 300, 320, 90, true);
    GetOsciAnalysis(1)->Reset(true);
    for (int i = 0; i < 3; ++i) GetOsciAnalysis(1)->AddPeak(0, 32768.0f, 0, 1024);  // overs on the left
    GetOsciAnalysis(1)->AddPeak(1, 8192.0f, 0, 1024);
    pw::InvalidateRect(meter->Handle(), nullptr, false);
    pw::UpdateWindow(meter->Handle());
    pw::RECT cr{};
    pw::GetClientRect(meter->Handle(), &cr);
    const pw::RECT plot = OsciPlotRect(cr.right, cr.bottom, 2, s->flags);
    ASSERT_GT(plot.right - plot.left, plot.bottom - plot.top);  // horizontal bars
    const plat::gfx::Surface shot = h.Snapshot(meter->Handle());
    EXPECT_EQ(shot.GetColor(plot.left - 21, plot.top - 9), 0xC0C0C0u) << "the \"Akt\" label box";
    EXPECT_EQ(shot.GetColor(plot.right + 1, plot.top - 9), 0xC0C0C0u) << "the \"Max\" label box";
    EXPECT_EQ(shot.GetColor(plot.left - 21, plot.top + 1), 0xC0C0C0u) << "the left channel's peak";
    EXPECT_EQ(shot.GetColor(plot.right + 3, plot.top + 1), 0x0000FFu) << "the left channel's maximum after overs";
    EXPECT_EQ(shot.GetColor(plot.right + 3, plot.bottom - 1), 0xC0C0C0u) << "the right channel's maximum";
    if (const char* shots = std::getenv("QOR_SCREENSHOT_DIR"))
        h.SavePng(meter->Handle(), std::string(shots) + "/older_analysis_peakmeter_values.png", false);
    // Leaving the peak meter, the 90-pixel window grows to 200, upwards.
    meter->SetKind(3);
    pw::RECT wr{};
    pw::GetWindowRect(meter->Handle(), &wr);
    EXPECT_EQ(wr.bottom - wr.top, 200);

    meter->SetKind(4);
    s->flags = (s->flags | 0x10u) & ~0x2u;
    OsciRenderer* r = meter->Renderer();
    ASSERT_EQ(r->bandCount, s->analyzerBands);
    pw::GetClientRect(meter->Handle(), &cr);
    r->SetPlotRect(OsciPlotRect(cr.right, cr.bottom, 4, s->flags));
    std::fill(r->bandLevels.begin(), r->bandLevels.end(), 0.0f);
    r->bandLevels[0] = 16384.0f * std::pow(10.0f, s->peakMax / 20.0f);  // the top of the scale
    GetOsciAnalysis(1)->spectrumLength = 2048;
    r->column = 0;
    r->painted = false;
    plat::gfx::Surface canvas(cr.right, cr.bottom, 0x123456);
    plat::gfx::DC dc(&canvas, plat::gfx::POINT{0, 0}, plat::gfx::Region(canvas.Bounds()));
    r->Paint(&dc, 2048);
    const pw::RECT sp = r->plot;
    EXPECT_EQ(canvas.GetColor(sp.left, sp.bottom - 1), r->levelColors[255]) << "band 0 at full level";
    EXPECT_EQ(canvas.GetColor(sp.left, sp.top), s->backColor) << "a silent band";
    EXPECT_EQ(canvas.GetColor(sp.left + 2, sp.bottom - 1), 0x123456u) << "one column a paint";
    EXPECT_EQ(r->column, 1);
    if (const char* shots = std::getenv("QOR_SCREENSHOT_DIR")) {
        // For review: a spectroscope in bands with its grid, fed a 1 kHz sine.
        meter->SetKind(3);
        s->flags |= 0x2u | 0x10u;
        pw::MoveWindow(meter->Handle(), 50, 100, 360, 220, true);
        std::vector<int16_t> sine(2 * 2048);
        for (size_t i = 0; i < 2048; ++i)
            sine[2 * i] = sine[2 * i + 1] = static_cast<int16_t>(16384 * std::sin(2 * M_PI * 1000.0 * i / 44100));
        meter->Analyse(sine.data(), 2048, 0);
        pw::InvalidateRect(meter->Handle(), nullptr, false);
        pw::UpdateWindow(meter->Handle());
        h.SavePng(meter->Handle(), std::string(shots) + "/older_analysis_spectroscope_bands.png", false);
        meter->SetKind(0);
        s->peakMax = 6;
        meter->Analyse(sine.data(), 2048, 0);
        pw::InvalidateRect(meter->Handle(), nullptr, false);
        pw::UpdateWindow(meter->Handle());
        h.SavePng(meter->Handle(), std::string(shots) + "/older_analysis_oscilloscope_grid.png", false);
    }
}


// The older window is reached from the analysis menu: "Open new Visualization" with
// Shift opens it on the side of the current window, the output side when there is no
// window, the input side when an input window is current. The first input unit's
// recorded blocks then reach input window 1: an oscilloscope copies the block's first
// 2048 frames, a peak meter takes the block's peaks.
TEST_F(OsciWindowTest, ShiftOpenNewVisualizationOpensTheOlderWindowOnTheCurrentSide) {
    OsciWindowList& list = GetOsciWindowList();
    const int32_t stored = list.PickOsciKind(true);
    h.KeyDown(pw::VK_SHIFT);
    Command(33838);
    h.KeyUp(pw::VK_SHIFT);
    ASSERT_EQ(list.CountOsciWindows(true), 1);
    EXPECT_EQ(list.CountOsciWindows(false), 0);
    COsci* out = list.FindOsciWindow(1, nullptr, 1);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->Kind(), stored >= 0 && stored <= 4 ? stored : 2);  // a slot without a kind: the peak meter
    EXPECT_TRUE(pw::IsWindowVisible(out->Handle()));
    // Without Shift the entry opens a second older window beside it.
    Command(33838);
    EXPECT_EQ(list.CountOsciWindows(true), 2);

    // An input analysis window becomes current: Shift opens the older input window.
    VisuDisplay* in = CreateVisualisationWindow(false, nullptr, 2);
    ASSERT_NE(in, nullptr);
    in->activated = plat::os::GetTickCount() + 1000u;
    h.KeyDown(pw::VK_SHIFT);
    Command(33838);
    h.KeyUp(pw::VK_SHIFT);
    ASSERT_EQ(list.CountOsciWindows(false), 1);
    COsci* w = list.FindOsciWindow(2, nullptr, 1);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Kind(), 2);
    EXPECT_FALSE(w->Output());

    // A sox sine, left at -6 dBFS and right inverted at -12 dBFS, as the unit records it.
    const std::string wav = dir.File("in.wav");
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + qortest::Quote(wav) +
                             " synth 0.1 sine 441 remix 1v0.5 1v-0.25"));
    const qortest::WavData ref = qortest::ReadWav(wav);
    ASSERT_EQ(ref.channels, 2);
    std::vector<int16_t> block(ref.samples.size());
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<int16_t>(std::lround(ref.samples[i] * 32768.0));
    AudioInUnit& unit = GetAudioInUnits()[0];
    const int32_t channels = unit.ru_Channels, mode = unit.ru_DataMode;
    unit.ru_Channels = 2;
    unit.ru_DataMode = 0;
    auto feed = [&] {
        GetRecordUnitHooks().feedInputVisualisation(&unit, reinterpret_cast<const uint8_t*>(block.data()),
                                                    static_cast<int32_t>(block.size() * 2));
    };
    GetOsciAnalysis(1)->Reset(true);
    GetOsciAnalysis(2)->Reset(true);
    feed();
    int32_t peaks[2] = {0, 0};
    for (size_t i = 0; i < block.size(); ++i) peaks[i % 2] = std::max<int32_t>(peaks[i % 2], std::abs(block[i]));
    for (int c = 0; c < 2; ++c) EXPECT_EQ(GetOsciAnalysis(2)->levels[c].maxSinceReset, static_cast<float>(peaks[c])) << c;
    w->SetKind(0);
    feed();
    const OsciAnalysis* a = GetOsciAnalysis(2);
    ASSERT_EQ(a->sampleCount, 2048);
    for (int i = 0; i < 2 * 2048; ++i) ASSERT_EQ(a->samples[static_cast<size_t>(i)], block[static_cast<size_t>(i)]) << i;
    // The output windows saw none of it.
    EXPECT_EQ(GetOsciAnalysis(1)->levels[0].maxSinceReset, 0.0f);
    unit.ru_Channels = channels;
    unit.ru_DataMode = mode;
}


// A right press on an older window opens the analysis menu 10 pixels left of and 22
// above the pointer; the kind chosen there applies to that window.
TEST_F(OsciWindowTest, TheRightPressMenuChangesThisWindowsKind) {
    COsci* w = Open(2);
    ASSERT_NE(w, nullptr);
    pw::MoveWindow(w->Handle(), 100, 100, 300, 200, true);
    pw::HMENU top = plat::res::LoadNamedMenuResource("POPUP_OSZI");
    ASSERT_NE(top, nullptr);
    const int item = qortest::PositionOfCommand(pw::GetSubMenu(top, 0), 33711);  // Spectroscope
    pw::DestroyMenu(top);
    ASSERT_GE(item, 0);
    pw::RECT first{};
    h.AnswerModalWith([&](pw::HWND) {
        pw::GetTrackedMenuItemRect(0, &first);
        qortest::PickTrackedMenuItem(item);
    });
    // The button goes down only: its release over the menu would choose there.
    const pw::POINT at = h.At(w->Handle(), 120, 100);
    h.MouseDown(at, 1);
    h.MouseUp(at, 1);
    h.Pump();
    // The first entry starts inside the menu's frame, whose corner is 10 left of and
    // 22 above the pointer.
    EXPECT_GE(first.left, at.x - 10);
    EXPECT_LE(first.left, at.x - 10 + 4);
    EXPECT_GE(first.top, at.y - 22);
    EXPECT_LE(first.top, at.y - 22 + 4);
    EXPECT_EQ(w->Kind(), 3);
}

TEST_F(OsciWindowTest, TheSpaceBarStartsAndStopsPlayback) {
    const std::string wav = dir.File("space.wav");
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + qortest::Quote(wav) + " synth 1 sine 441"));
    ProjektInfo* pi = qortest::OpenFromFileMenu(h, wav);
    ASSERT_NE(pi, nullptr);
    COsci* w = Open(2);
    ASSERT_NE(w, nullptr);
    pw::SetFocus(w->Handle());
    h.Key(pw::VK_SPACE);
    h.Pump();
    EXPECT_TRUE(PlaybackActive);
    h.Key(pw::VK_SPACE);
    h.Pump();
    EXPECT_FALSE(PlaybackActive);
    if (PlaybackActive) StopPlay(1);
}

// The analysis menu's file lists share the popups' command range with fixed commands
// of the frame: once the menu has closed, chosen from or dismissed, Window > Video
// Monitor (34618, in that range) opens the video monitor again.
TEST_F(OsciWindowTest, AfterTheMenuClosedTheFramesCommandsOfItsRangeAreTheFrames) {
    const std::string wav = dir.File("menu.wav");
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + qortest::Quote(wav) + " synth 0.2 sine 441"));
    ASSERT_NE(qortest::OpenFromFileMenu(h, wav), nullptr);
    COsci* w = Open(2);
    ASSERT_NE(w, nullptr);
    pw::MoveWindow(w->Handle(), 100, 100, 300, 200, true);
    pw::HMENU top = plat::res::LoadNamedMenuResource("POPUP_OSZI");
    ASSERT_NE(top, nullptr);
    const int spectroscope = qortest::PositionOfCommand(pw::GetSubMenu(top, 0), 33711);
    pw::DestroyMenu(top);
    ASSERT_GE(spectroscope, 0);
    for (const bool choose : {false, true}) {
        SCOPED_TRACE(choose ? "an entry chosen" : "the menu dismissed");
        h.AnswerModalWith([&](pw::HWND) {
            if (choose) qortest::PickTrackedMenuItem(spectroscope);
            else pw::EndMenu();
        });
        h.Advance(600);  // a press just after a menu closed opens none
        const pw::POINT at = h.At(w->Handle(), 120, 100);
        h.MouseDown(at, 1);
        h.MouseUp(at, 1);
        h.Pump();
        EXPECT_EQ(w->Kind(), choose ? 3 : 2);
        Command(34618);
        EXPECT_NE(VideoWindowHandle(), nullptr) << "Window > Video Monitor did nothing";
        if (VideoWindowHandle()) pw::DestroyWindow(VideoWindowHandle());
    }
}

// OK on the older input window stops and closes the first input unit before the window
// goes.
TEST_F(OsciWindowTest, OkOnTheInputWindowClosesTheFirstInputUnit) {
    AudioInUnit* u = &GetAudioInUnits()[0];
    ASSERT_EQ(OpenAIU(u, 44100, 16, 2, 2, 0, nullptr, 256, 4, 0), 1);
    ASSERT_EQ(AnyInputUnitOpen(), 1);
    COsci* w = GetOsciWindowList().CreateOsciWindow(GetMainFrame()->Handle(), false, 2, 0, 0);
    ASSERT_NE(w, nullptr);
    pw::SendMessage(w->Handle(), pw::WM_COMMAND, pw::IDOK, 0);
    h.Pump();
    EXPECT_EQ(AnyInputUnitOpen(), 0);
    EXPECT_EQ(GetOsciWindowList().CountOsciWindows(false), 0);
    if (AnyInputUnitOpen()) CloseAIU(u);
}

}  // namespace

// With an older window the current one, every kind command of the analysis menu stays
// offered (no older window restricts them); the window knows its menu is open while it
// tracks and when it closed, and a press made before that close opens no second menu.
TEST_F(OsciWindowTest, EveryKindStaysOfferedAndAPressBeforeTheMenuClosedOpensNone) {
    COsci* w = Open(0);
    ASSERT_NE(w, nullptr);
    pw::MoveWindow(w->Handle(), 100, 100, 300, 200, true);
    h.Pump();
    ASSERT_EQ(GetCurrentOsciWindow(), w);
    EXPECT_EQ(FindActiveOsciWindow(), nullptr);
    pw::HMENU top = plat::res::LoadNamedMenuResource("POPUP_OSZI");
    ASSERT_NE(top, nullptr);
    pw::HMENU popup = pw::GetSubMenu(top, 0);
    for (uint32_t id : {33708u, 33709u, 33710u, 33711u, 33719u, 33969u, 33970u, 33971u, 33984u}) {
        const int at = qortest::PositionOfCommand(popup, id);
        ASSERT_GE(at, 0) << id;
        pw::EnableMenuItem(popup, static_cast<pw::UINT>(at), pw::MF_BYPOSITION | pw::MF_GRAYED);
        pw::CmdUI ui;
        ui.id = id;
        ui.menu = popup;
        ui.index = at;
        EXPECT_TRUE(VisualisationCommand(id, pw::CN_UPDATE_COMMAND_UI, &ui));
        EXPECT_EQ(pw::GetMenuState(popup, static_cast<pw::UINT>(at), pw::MF_BYPOSITION) & pw::MF_GRAYED, 0u) << id;
        // The current kind is marked.
        EXPECT_EQ((pw::GetMenuState(popup, static_cast<pw::UINT>(at), pw::MF_BYPOSITION) & pw::MF_CHECKED) != 0,
                  id == 33708u)
            << id;
    }
    const int phase = qortest::PositionOfCommand(popup, 33709);
    pw::DestroyMenu(top);
    // A right press opens the menu; while it tracks the window holds -1, then the time
    // it closed.
    int64_t during = 0;
    const uint32_t before = pw::ClockNow();
    h.AnswerModalWith([&](pw::HWND) {
        during = w->menuClosedAt;
        qortest::PickTrackedMenuItem(phase);
    });
    const pw::POINT at = h.At(w->Handle(), 150, 100);
    h.MouseDown(at, 1);
    h.MouseUp(at, 1);
    h.Pump();
    EXPECT_EQ(during, -1);
    EXPECT_GE(w->menuClosedAt, static_cast<int64_t>(before));
    EXPECT_EQ(w->Kind(), 1);
    // A press whose time lies before the menu's close belonged to the menu: nothing opens
    // and the kind stays.
    w->menuClosedAt = static_cast<int64_t>(pw::ClockNow()) + 1000;
    const int unanswered = h.UnansweredModals();
    h.MouseDown(at, 1);
    h.MouseUp(at, 1);
    h.Pump();
    EXPECT_EQ(h.UnansweredModals(), unanswered) << "no menu tracked";
    EXPECT_EQ(w->Kind(), 1);
}

namespace {

// Starting playback opens the output units, which start the older output windows'
// pictures afresh: their held band levels and drawn traces are cleared.
TEST_F(OsciWindowTest, StartingPlaybackStartsTheOlderWindowsAfresh) {
    const std::string wav = dir.File("fresh.wav");
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + qortest::Quote(wav) + " synth 1 sine 441"));
    ProjektInfo* pi = qortest::OpenFromFileMenu(h, wav);
    ASSERT_NE(pi, nullptr);
    COsci* w = Open(3);
    ASSERT_NE(w, nullptr);
    OsciRenderer* r = w->Renderer();
    ASSERT_FALSE(r->bandHold.empty());
    std::fill(r->bandHold.begin(), r->bandHold.end(), 0.5f);
    r->traceLength = 10;
    pw::SetFocus(w->Handle());
    h.Key(pw::VK_SPACE);
    h.Pump();
    ASSERT_TRUE(PlaybackActive);
    StopPlay(1);
    for (float v : r->bandHold) EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(r->traceLength, 0);
}

// However a playback ends, the audible-buffer ring stops with it: the next run's preload
// must not count as played buffers, nor the timer draw a buffer nothing plays.
TEST_F(OsciWindowTest, EveryEndOfAPlaybackStopsTheAudibleRing) {
    const std::string wav = dir.File("ring.wav");
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + qortest::Quote(wav) + " synth 1 sine 441"));
    ProjektInfo* pi = qortest::OpenFromFileMenu(h, wav);
    ASSERT_NE(pi, nullptr);
    const struct {
        const char* name;
        std::function<void()> end;
    } ends[] = {{"stopped", [] { StopPlay(1); }}, {"aborted", [] { AbortPlay(0); }}};
    for (const auto& e : ends) {
        SCOPED_TRACE(e.name);
        ASSERT_NE(PreLoadPlay(pi, 1.0, 0), nullptr);
        ASSERT_EQ(StartPlay(pi, 0), 1);
        EXPECT_TRUE(AudibleBufferRunning()) << "the preload starts the ring";
        e.end();
        EXPECT_FALSE(PlaybackActive);
        EXPECT_FALSE(AudibleBufferRunning());
        EXPECT_EQ(AudibleBufferIndex(), -1);
    }
}

// The older window's linear spectroscope repaints its columns whole on each paint, over
// what stands: a refresh that pacing skips (less than 30 ms after the last paint) leaves
// the picture as it was instead of clearing the plot.
TEST_F(OsciWindowTest, ASkippedRefreshLeavesThePictureStanding) {
    // Every kind that clears its plot before painting: a tick that pacing skips must not
    // clear it either (the plot would flash empty until the next paint).
    struct Case {
        int32_t kind;
        bool bands;
    } const cases[] = {{0, false}, {1, false}, {3, false}, {3, true}};
    const std::function<uint32_t()> saved = VisuMsClock();
    VisuMsClock() = [] { return 7000u; };
    const std::string wav = dir.File("tone.wav");
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + qortest::Quote(wav) + " synth 0.05 sine 3000"));
    const qortest::WavData in = qortest::ReadWav(wav);
    std::vector<int16_t> block(static_cast<size_t>(in.frames) * 2);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<int16_t>(std::lround(in.samples[i] * 32767.0f));
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << (c.bands ? " bands" : ""));
        COsci* w = Open(c.kind);
        ASSERT_NE(w, nullptr);
        if (c.bands) w->Settings()->flags |= 0x10u;
        else w->Settings()->flags &= ~0x10u;
        OsciAnalysis* a = GetOsciAnalysis(1);
        OsciFeedRequest q;
        q.block = block.data(), q.frames = static_cast<int32_t>(in.frames), q.fft = true, q.samples = true;
        a->FeedBlock(q);
        pw::RECT cr{};
        pw::GetClientRect(w->Handle(), &cr);
        plat::gfx::Surface s(cr.right, cr.bottom, 0);
        plat::gfx::DC dc(&s, plat::gfx::POINT{0, 0}, plat::gfx::Region(s.Bounds()));
        w->PaintInto(&dc, cr.right, cr.bottom);
        const pw::RECT plot = w->Renderer()->plot;
        int32_t wave = 0;
        for (int32_t y = plot.top; y < plot.bottom; ++y)
            for (int32_t x = plot.left; x < plot.right; ++x) wave += s.GetColor(x, y) == w->Settings()->waveColor;
        if (!c.bands) EXPECT_GT(wave, 0) << "the tone's picture stands";
        const plat::gfx::Surface before = s;
        w->DrawTick(&dc, 0);  // the same millisecond: pacing skips the paint
        int32_t changed = 0;
        for (int32_t y = plot.top; y < plot.bottom; ++y)
            for (int32_t x = plot.left; x < plot.right; ++x) changed += s.GetColor(x, y) != before.GetColor(x, y);
        EXPECT_EQ(changed, 0);
        a->Reset(true);
    }
    VisuMsClock() = saved;
}

}  // namespace
