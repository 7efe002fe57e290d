// The Track menu's insert, delete, copy and paste of whole tracks through the program
// on song.VIP with a submix bus: a track routed to the bus still feeds that bus
// after tracks go in or out before it, a copied track brings its mix settings and
// routing, the commands act on the current track when no range is marked, and
// deleting a bus that a track feeds asks first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/SongWindowFixture.h"
#include "app/shell/AppShell.h"
#include "app/shell/MainFrame.h"
#include "audio/devices/OutputDevices.h"
#include "engine/base/AppServices.h"
#include "platform/win/frame/Frame.h"
#include "platform/win/frame/Menu.h"
#include "view/arrangement/ViewState.h"

using namespace plat::win;

namespace {

struct TrackCommandsRoutingTest : SongWindowFixture {
    std::vector<std::string> questions;
    int twoChoiceAnswer = 2;  // Cancel
    SampleInfo* routed = nullptr;
    SampleInfo* bus = nullptr;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SongWindowFixture::SetUp());
        h.Advance(1100);  // the splash window closes
        GetAppHooks().runTwoChoice = [this](const std::string& text, const std::string&, const std::string&,
                                            uint32_t, int*) {
            questions.push_back(text);
            return twoChoiceAnswer;
        };
        GetAppHooks().runThreeChoice = [](const std::string&, const std::string&, const std::string&,
                                          const std::string&) { return 3; };  // closing: not saved
        ASSERT_NO_FATAL_FAILURE(Prepare());
    }
    // song.VIP opened from the File menu with a submix bus that the first track feeds.
    void Prepare() {
        ASSERT_NO_FATAL_FAILURE(OpenSong());
        // Track > Insert/Delete Tracks > New Submix Bus after the second track.
        Cursor(1);
        Command(33832);
        ASSERT_EQ(TrackCount(v), 3);
        bus = TrackAt(v, 2);
        ASSERT_TRUE(bus->si_BusFlags & ROUTE_BUS);
        // The first track plays into the bus.
        routed = TrackAt(v, 0);
        routed->si_BusFlags |= ROUTE_TO_BUS;
        routed->si_OutputTarget = 2;
        routed->si_MixChannel.mc_Volume = 12345;
        routed->si_MixChannel.mc_Pan = -4000;
    }
    void TearDown() override {
        SongWindowFixture::TearDown();
        GetAppHooks().runTwoChoice = nullptr;
        GetAppHooks().runThreeChoice = nullptr;
    }
    // A cursor on track `index`, no range.
    void Cursor(int32_t index) {
        RangeInfo& r = v->pi_RangeInfo;
        r.ri_Left = r.ri_Right = 1000;
        r.ri_StartChannel = r.ri_EndChannel = -1;
        StoreCurrentTrack(v, index);
    }
    int32_t IndexOf(const SampleInfo* t) {
        int32_t i = 0;
        for (SampleInfo* s = HeadOf<SampleInfo>(&v->pi_TrackList); s; s = NextOf(s), ++i)
            if (s == t) return i;
        return -1;
    }
    // The menu entry as the Track menu shows it when it opens.
    bool Enabled(unsigned id) {
        HWND frame = GetMainFrame()->Handle();
        HMENU owner = nullptr;
        int position = 0;
        if (!FindMenuCommand(GetMenu(frame), id, &owner, &position)) return false;
        SendMessage(frame, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(owner), 0);
        return !(GetMenuState(owner, id, MF_BYCOMMAND) & MF_GRAYED);
    }
};

TEST_F(TrackCommandsRoutingTest, TracksRoutedToABusKeepFeedingItAfterInsertDeleteAndPaste) {
    struct Case {
        const char* name;
        int32_t cursor;
        std::vector<unsigned> commands;
        int32_t tracksAfter;
    };
    const std::vector<Case> cases = {
        {"Insert empty Track(s)", 0, {33283}, 4},
        {"Delete Track(s)", 1, {33284}, 2},
        {"Copy Track(s), Insert Track(s)", 0, {33285, 33286}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case on the song with its bus as SetUp made it.
        if (c.name != cases.front().name) {
            SendMessage(static_cast<HWND>(v->pi_Window), WM_CLOSE, 0, 0);
            h.Pump();
            ASSERT_NO_FATAL_FAILURE(Prepare());
        }
        const int32_t before = TrackCount(v);
        for (unsigned id : c.commands) {
            Cursor(c.cursor);
            EXPECT_TRUE(Enabled(id)) << id;
            Command(id);
        }
        ASSERT_EQ(TrackCount(v), c.tracksAfter) << before;
        EXPECT_TRUE(questions.empty());
        ASSERT_GE(IndexOf(bus), 0);
        EXPECT_TRUE(routed->si_BusFlags & ROUTE_TO_BUS);
        EXPECT_EQ(routed->si_OutputTarget, IndexOf(bus));
    }
    // The pasted copy of the routed track (after it) has its volume, pan and bus.
    SampleInfo* copy = TrackAt(v, IndexOf(routed) + 1);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->si_MixChannel.mc_Volume, 12345);
    EXPECT_EQ(copy->si_MixChannel.mc_Pan, -4000);
    EXPECT_TRUE(copy->si_BusFlags & ROUTE_TO_BUS);
    EXPECT_EQ(copy->si_OutputTarget, IndexOf(bus));
}

TEST_F(TrackCommandsRoutingTest, DeletingTheBusATrackFeedsAsksFirst) {
    Cursor(2);
    ASSERT_TRUE(Enabled(33284));
    Command(33284);  // Cancel
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_NE(questions[0].find("conflict with the Submix or AUX assignment"), std::string::npos) << questions[0];
    EXPECT_EQ(TrackCount(v), 3);
    EXPECT_EQ(routed->si_OutputTarget, 2);
    // Continue: the bus goes and the track plays to the output device again.
    twoChoiceAnswer = 1;
    Cursor(2);
    Command(33284);
    EXPECT_EQ(TrackCount(v), 2);
    EXPECT_FALSE(routed->si_BusFlags & ROUTE_TO_BUS);
}

}  // namespace
