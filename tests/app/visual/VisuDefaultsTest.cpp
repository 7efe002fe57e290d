// The analysis menu's option commands store the current window's record as the
// defaults of its kind for its feed; a window of that kind opened later starts from
// them, other kinds and the other feed keep the built-in defaults. The window lists:
// counts by kind, the cascade, the record dialog's tuner and window 1.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "app/settings/Settings.h"
#include "audio/play/PlayControl.h"
#include "audio/play/PlayState.h"
#include "engine/base/Progress.h"
#include "fxdialogs/visual/VisuWindow.h"
#include "fxdialogs/visual/VisualFeed.h"
#include "platform/os/threads/Clock.h"

namespace {

struct VisuDefaultsTest : AppInstanceFixture {
    void SetUp() override {
        AppInstanceFixture::SetUp();
        ASSERT_TRUE(InitInstance(options));
        SetVisualisationParent(GetMainFrame()->Handle());
    }
    void TearDown() override {
        CloseVisualisations(true);
        CloseVisualisations(false);
        h.Pump();
        AppInstanceFixture::TearDown();
    }
};

TEST_F(VisuDefaultsTest, OptionCommandsStoreTheKindsDefaultsForTheFeed) {
    VisuSettings builtIn;
    ASSERT_TRUE(InitVisuSettings(&builtIn, 2, 0x2000));
    VisuDisplay* d = CreateVisualisationWindow(true, nullptr, 2);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->settings.flags, builtIn.flags);  // nothing stored yet
    d->activated = plat::os::GetTickCount() + 1000u;
    Command(33713);  // "Show grid"
    Command(33717);  // "-90 dB Min"
    const uint32_t flags = builtIn.flags ^ 0x2u;
    ASSERT_EQ(d->settings.flags, flags);
    ASSERT_EQ(d->settings.peakMin, -90);
    // The settings file holds the peak meter's output defaults.
    h.Pump();
    std::ifstream in(options.settingsFile);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("Factors_Def_P_Peak"), std::string::npos);

    struct Case {
        bool output;
        int32_t kind;
        uint32_t flags;
        int32_t peakMin;
    };
    VisuSettings spectrum;
    ASSERT_TRUE(InitVisuSettings(&spectrum, 3, 0x2000));
    const Case cases[] = {
        {true, 2, flags, -90},                              // the stored defaults
        {false, 2, builtIn.flags, builtIn.peakMin},         // the input feed has none
        {true, 3, spectrum.flags, spectrum.peakMin},        // nor has another kind
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.output ? "output " : "input ") << c.kind);
        VisuDisplay* w = CreateVisualisationWindow(c.output, nullptr, c.kind);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->settings.type, c.kind);
        EXPECT_EQ(w->settings.flags, c.flags);
        EXPECT_EQ(w->settings.peakMin, c.peakMin);
    }
}

TEST_F(VisuDefaultsTest, CountsCascadeAndTheRecordTuner) {
    VisuDisplay* peak = CreateVisualisationWindow(true, nullptr, 2);
    VisuDisplay* scope = CreateVisualisationWindow(true, nullptr, 0);
    ASSERT_NE(peak, nullptr);
    ASSERT_NE(scope, nullptr);
    EXPECT_EQ(CountVisualisations(1, 2), 1);
    EXPECT_EQ(CountVisualisations(1, 0), 1);
    EXPECT_EQ(CountVisualisations(1, 3), 0);
    EXPECT_EQ(CountVisualisations(1, -1), OutputFeed().ReaderCount());
    EXPECT_EQ(CountVisualisations(1, -1), 2);
    ArrangeVisualisations(true);
    int32_t k = 0;
    for (VisuDisplay* d : VisualisationWindows(true)) {
        plat::win::RECT r{};
        ASSERT_TRUE(plat::win::GetWindowRect(d->dialog->Handle(), &r));
        int32_t def[4]{};
        int32_t w = 400, h = 200;
        if (DefaultVisuWindowRect(def, d->settings.type, 0) && def[2] > def[0]) w = def[2] - def[0], h = def[3] - def[1];
        EXPECT_EQ(r.left, 50 + 15 * k);
        EXPECT_EQ(r.top, 150 + 15 * k);
        EXPECT_EQ(r.right - r.left, w);
        EXPECT_EQ(r.bottom - r.top, h);
        ++k;
    }
    EXPECT_EQ(GetNewestVisualisation(), peak);
    EXPECT_EQ(GetFirstVisualisationDialog(true), peak);

    // The record dialog's tuner: on the input feed at the dialog's rate; window 1 of the
    // input feed is then a tuner, which GetFirstVisualisationDialog leaves out.
    VisuDisplay* tuner = OpenRecordTuner(48000);
    ASSERT_NE(tuner, nullptr);
    EXPECT_EQ(tuner->settings.type, 9);
    EXPECT_EQ(tuner->feed, &InputFeed());
    EXPECT_EQ(tuner->sampleRate, 48000);
    EXPECT_EQ(CountVisualisations(2, 9), 1);
    EXPECT_EQ(GetFirstVisualisationDialog(false), nullptr);
    CloseRecordTuners();
    h.Pump();
    EXPECT_EQ(CountVisualisations(2, 9), 0);
    EXPECT_EQ(CountVisualisations(1, 2), 1);  // the output windows stay
}

TEST_F(VisuDefaultsTest, TheFirstWindowTakesSlotOnesKindAndTheRingHoldsTwoSecondsOfTheProject) {
    // Output slot 1 holds a spectroscope that is not open; no slot is open.
    for (AnalyzerSlotSettings& slot : GetSettings().OutputSlots) slot.OsciFlags &= ~1u;
    GetSettings().OutputSlots[0].OsciType = 3;
    // A 48 kHz project is heard: the feed's ring holds two seconds of it.
    const std::string wav = dir.File("rate48.wav");
    ASSERT_TRUE(qortest::Sox("-n -r 48000 -c 2 -b 16 " + qortest::Quote(wav) + " synth 1 sine 440"));
    ProjektInfo* pi = qortest::OpenFromFileMenu(h, wav);
    ASSERT_NE(pi, nullptr);
    ASSERT_EQ(pi->pi_SampleRate, 48000);
    OutputFeed().FreeRing();
    const std::vector<plat::win::HWND> kids = plat::win::MdiChildren(GetMainFrameClient());
    ASSERT_FALSE(kids.empty());
    plat::win::SetFocus(kids.back());
    h.Key(plat::win::VK_SPACE);
    h.Pump();
    ASSERT_TRUE(PlaybackActive);
    Command(33275);  // Visualisation
    ASSERT_EQ(VisualisationWindows(true).size(), 1u);
    EXPECT_EQ(VisualisationWindows(true)[0]->settings.type, 3);
    EXPECT_EQ(OutputFeed().Capacity(), 2 * 48000);
    h.Key(plat::win::VK_SPACE);
    h.Pump();
    if (PlaybackActive) StopPlay(1);
    // "Open new window" gives the first kind of the order the feed does not show yet:
    // the peak meter, then the oscilloscope after the spectroscope (3 is shown).
    const int32_t expected[] = {2, 1, 0};
    for (int32_t kind : expected) {
        VisualisationWindows(true).back()->activated = plat::os::GetTickCount() + 1000u;
        Command(33838);
        ASSERT_FALSE(VisualisationWindows(true).empty());
        EXPECT_EQ(VisualisationWindows(true).back()->settings.type, kind);
    }
    EXPECT_EQ(VisualisationWindows(true).size(), 4u);
}

// "Open new Visualization" (33838) on a newer window: the window opens a copy of itself
// beside it, 15 pixels right and down, in the new kind's own size; the placements go
// into the feed's slots with the zoom ranges; the input feed offers no sixth window; a
// closed window keeps its settings as its kind's defaults for its feed and leaves the list.
TEST_F(VisuDefaultsTest, OpenNewVisualisationPutsACopyBesideTheWindowAndACloseKeepsItsDefaults) {
    VisuDisplay* d = CreateVisualisationWindow(true, nullptr, 2);
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d->dialog, nullptr);
    d->activated = plat::os::GetTickCount() + 1000u;
    EXPECT_TRUE(d->CanOpenCopy());
    EXPECT_FALSE(d->PostNotify(1170));  // no notify dialog
    plat::win::RECT here{};
    ASSERT_TRUE(plat::win::GetWindowRect(d->dialog->Handle(), &here));
    Command(33838);
    h.Pump();
    ASSERT_EQ(VisualisationWindows(true).size(), 2u);
    VisuDisplay* copy = VisualisationWindows(true).back();
    ASSERT_NE(copy, d);
    EXPECT_EQ(copy->settings.type, 3);  // the first kind of the order not shown yet
    VisuSettings fresh;
    ASSERT_TRUE(InitVisuSettings(&fresh, 3, 0x4));
    plat::win::RECT there{};
    ASSERT_TRUE(plat::win::GetWindowRect(copy->dialog->Handle(), &there));
    EXPECT_EQ(there.left, here.left + 15);
    EXPECT_EQ(there.top, here.top + 15);
    EXPECT_EQ(there.right - there.left, fresh.window[2] - fresh.window[0]);
    EXPECT_EQ(there.bottom - there.top, fresh.window[3] - fresh.window[1]);

    // The placements and zoom ranges in the slots of the windows' numbers.
    copy->settings.rangeXStart = 0.25f, copy->settings.rangeXEnd = 0.5f;
    VisuSettings slots[10];
    SaveVisualisationPlacements(true, slots, 10);
    const int32_t want[2][4] = {{here.left, here.top, here.right, here.bottom},
                                {there.left, there.top, there.right, there.bottom}};
    for (int i = 0; i < 2; ++i)
        for (int e = 0; e < 4; ++e) EXPECT_EQ(slots[i].window[e], want[i][e]) << "slot " << i + 1 << " edge " << e;
    EXPECT_EQ(slots[1].rangeXStart, 0.25f);
    EXPECT_EQ(slots[1].rangeXEnd, 0.5f);
    EXPECT_EQ(slots[2].window[2], 0);  // no third window
    EXPECT_FALSE(copy->StorePlacement(slots, 1));  // slot 2 is beyond the slots given

    // The window hands its display the client area less 2 pixels left and above and 4
    // right and below. An area whose left edge is 0 (the cleared rectangle of a display
    // not laid out yet, or the whole client area) or with no width or height changes
    // nothing; the window's own area keeps its plot.
    plat::win::RECT whole{};
    plat::win::GetClientRect(d->dialog->Handle(), &whole);
    const plat::win::RECT client = d->dialog->DisplayArea();
    EXPECT_EQ(client.left, whole.left + 2);
    EXPECT_EQ(client.top, whole.top + 2);
    EXPECT_EQ(client.right, whole.right - 4);
    EXPECT_EQ(client.bottom, whole.bottom - 4);
    for (const plat::win::RECT none : {plat::win::RECT{0, 0, 0, 0}, whole, plat::win::RECT{2, 2, 2, 50}})
        EXPECT_FALSE(d->Layout(none)) << none.left << "," << none.top << "," << none.right << "," << none.bottom;
    plat::win::RECT plot{};
    ASSERT_TRUE(d->Layout(client, &plot));
    const plat::win::RECT expected = d->PlotRect(client);
    EXPECT_EQ(plot.left, expected.left);
    EXPECT_EQ(plot.bottom, expected.bottom);
    EXPECT_EQ(d->LayoutPlot().right, expected.right);
    EXPECT_TRUE(d->Invalidate());

    // The input feed holds five windows at most: the fifth offers no copy.
    VisuDisplay* input = nullptr;
    for (int i = 0; i < 5; ++i) input = CreateVisualisationWindow(false, nullptr, -1);
    ASSERT_NE(input, nullptr);
    ASSERT_EQ(VisualisationWindows(false).size(), 5u);
    EXPECT_FALSE(input->CanOpenCopy());
    EXPECT_EQ(input->OpenCopy(), nullptr);
    CloseVisualisations(false);

    // Closing the copy: its reader leaves the feed and its settings become the
    // spectroscope's output defaults in the settings file; the feed still reads for the
    // first window, so the stored slots stay as they are.
    GetSettings().OutputSlots[1].OsciFlags |= 0x1u;
    copy->settings.peakMin = -30;
    const int32_t readers = OutputFeed().ReaderCount();
    copy->dialog->DestroyWindow();
    h.Pump();
    EXPECT_EQ(VisualisationWindows(true).size(), 1u);
    EXPECT_EQ(OutputFeed().ReaderCount(), readers - 1);
    EXPECT_TRUE(GetSettings().OutputSlots[1].OsciFlags & 0x1u);
    VisuSettings stored;
    ASSERT_TRUE(InitVisuSettings(&stored, 3, 0x4));
    EXPECT_EQ(stored.peakMin, -30);
    std::ifstream in(options.settingsFile);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("Factors_Def_P_Fft1"), std::string::npos);
    // The last window closed by the user: the slots take the feed's windows again, and
    // none is open.
    d->dialog->DestroyWindow();
    h.Pump();
    EXPECT_TRUE(VisualisationWindows(true).empty());
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(GetSettings().OutputSlots[i].OsciFlags & 0x1u) << "slot " << i + 1;
}

}  // namespace
