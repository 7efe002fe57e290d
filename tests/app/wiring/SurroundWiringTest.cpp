// The surround wiring's further channels of a multi-output track: made as a new
// track's mix channel (unity volume and gain), numbered from 1, read back through
// the device layer's channel view, and freed again when the count shrinks.
#include <gtest/gtest.h>

#include "app/wiring/SurroundWiring.h"
#include "audio/devices/OutputDevices.h"
#include "engine/EngineFixture.h"
#include "engine/Lists.h"
#include "engine/Projekt.h"
#include "storage/LoadSave.h"

int SetTrackChannels(SampleInfo* track, int32_t count);

class SurroundWiring : public EngineTest {};

TEST_F(SurroundWiring, FurtherChannelsStartAtUnityAndShrinkAgain) {
    LoadSaveHooks& hooks = GetLoadSaveHooks();
    const LoadSaveHooks saved = hooks;
    InstallSurroundHooks();
    ASSERT_NE(hooks.setTrackChannelCount, nullptr);
    ProjektRequest r = qortest::VirtualProjectRequest("v", 2, 1000, 44100);
    ProjektInfo* pi = CreateProjekt(&r);
    ASSERT_NE(pi, nullptr);
    SampleInfo* bus = NextOf(HeadOf<SampleInfo>(&pi->pi_TrackList));
    ASSERT_NE(bus, nullptr);
    ASSERT_EQ(SetTrackChannels(bus, 6), 1);
    EXPECT_EQ(bus->si_ChannelCount, 6);
    int32_t n = 0;
    for (ExtraChannel* c = HeadOf<ExtraChannel>(&bus->si_ChannelList); c; c = NextOf(c)) {
        ++n;
        SCOPED_TRACE(n);
        EXPECT_EQ(c->ec_Index, n);
        EXPECT_EQ(c->ec_Channel.mc_Volume, 32767);
        EXPECT_EQ(c->ec_Channel.mc_Gain, 32767);
        EXPECT_EQ(GetTrackChannel(pi, bus, n), &c->ec_Channel);
    }
    EXPECT_EQ(n, 6);
    ASSERT_EQ(SetTrackChannels(bus, 2), 1);
    EXPECT_EQ(bus->si_ChannelCount, 2);
    EXPECT_EQ(GetTrackChannel(pi, bus, 3), nullptr);
    ASSERT_EQ(SetTrackChannels(bus, 40), 1);  // at most six
    EXPECT_EQ(bus->si_ChannelCount, 6);
    SetTrackChannels(bus, 0);
    DeleteProjekt(pi);
    hooks = saved;
}
