// A project's bus routing comes back from its file: a track routed to a bus keeps
// the bus it feeds, and a project saved with a surround bus mixes in surround again.
#include "storage/ProjectTestSupport.h"

using namespace projtest;

namespace {
using BusRouting = ProjectFileTest;

struct RoutingCase {
    const char* what;
    int32_t busChannels;  // extra channels of the bus track: 0 a submix bus, 6 a surround bus
    int32_t surroundOn;   // what the loaded project's setup says
};

TEST_F(BusRouting, RoutedTrackKeepsItsBusAndASurroundBusSwitchesSurroundOn) {
    const RoutingCase cases[] = {{"submix bus", 0, 0}, {"surround bus", 6, 1}};
    for (const RoutingCase& c : cases) {
        SCOPED_TRACE(c.what);
        ProjektInfo* v = NewVirtualProject("song.VIP", 4, 100000);
        ASSERT_NE(v, nullptr);
        SampleInfo* routed = GetTrackAt(v, 0);
        SampleInfo* plain = GetTrackAt(v, 1);
        SampleInfo* bus = GetTrackAt(v, 3);
        bus->si_BusFlags = 0x2;
        ASSERT_EQ(SetTrackChannels(bus, c.busChannels), 1);
        routed->si_BusFlags |= 0x1;
        routed->si_OutputTarget = 3;
        routed->si_OutputDevice = 0;
        plain->si_OutputDevice = 1;
        ASSERT_NE(SaveProjektFile(v, Win("song.VIP"), 0, 0), nullptr);
        DeleteProjekt(v);

        ProjektInfo* loaded = LoadProjektFile(Win("song.VIP"), 0, 0, 1, 0);
        ASSERT_NE(loaded, nullptr) << (messages.empty() ? "" : messages.back());
        EXPECT_TRUE(GetTrackAt(loaded, 0)->si_BusFlags & 0x1);
        EXPECT_EQ(GetTrackAt(loaded, 0)->si_OutputTarget, 3);
        EXPECT_FALSE(GetTrackAt(loaded, 1)->si_BusFlags & 0x1);
        EXPECT_EQ(GetTrackAt(loaded, 1)->si_OutputDevice, 1);  // no device count known: kept as stored
        EXPECT_EQ(GetTrackAt(loaded, 3)->si_ChannelCount, c.busChannels);
        EXPECT_EQ(SurroundOf(loaded).SurroundOn, c.surroundOn);
        DeleteProjekt(loaded);
    }
}

}  // namespace
