// The older analysis windows in the started program: kinds picked in their order, free
// slots, the eleventh output window refused with its message, a new window placed
// 15 pixels right of and below the current one, and the analysis menu's kind commands
// acting on an older window once it is the one activated last.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/AppInstanceFixture.h"
#include "fxdialogs/visual/OsciWindow.h"
#include "fxdialogs/visual/VisuWindow.h"
#include "platform/os/Clock.h"
#include "platform/win/Dialog.h"
#include "platform/win/Window.h"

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

}  // namespace
