// The binding of a plug-in parameter to a track's controller slot: found again for
// the same target and parameter, taken from the first free slot when learning, and
// refused for an index the plug-in does not have.
#include <gtest/gtest.h>

#include <memory>

#include "engine/Lists.h"
#include "engine/signal/RUBBBAND.h"
#include "midi/ControllerCurves.h"
#include "plugins/PluginAutomation.h"
#include "plugins/PluginSlots.h"
#include "plugins/VSTPlugin.h"

namespace {

class ThreeParameterEffect : public VSTFX {
public:
    int32_t GetNumParams() override { return 3; }
};

TEST(PluginParamSlot, OnlyParametersThePluginHasAreBound) {
    auto pi = std::make_unique<ProjektInfo>();
    auto track = std::make_unique<SampleInfo>();
    InitListUnlocked(&pi->pi_TrackList, nullptr);
    AddTail(&pi->pi_TrackList, &track->node, nullptr);
    auto* plugin = new ThreeParameterEffect;
    ASSERT_EQ(InsertPluginSlot(&track->si_Plugins, plugin, -1), 1);
    int32_t target = 0;
    ASSERT_EQ(FindPluginOwnerTrack(pi.get(), plugin, &target), track.get());
    EXPECT_EQ(target, 1);

    struct Case {
        int32_t parameter;
        int learn;
        int32_t slot;  // expected slot index (curve slot - 2), -1 none
    };
    const Case cases[] = {
        {0, 0, -1},   // nothing bound yet, no learning
        {0, 1, 0},    // first free slot
        {2, 1, 1},    // the last parameter the plug-in has
        {3, 1, -1},   // one past the count: refused
        {100, 1, -1}, // a host call naming any index
        {-1, 1, -1},
        {2, 0, 1},    // found again without learning
        {0, 1, 0},    // and with learning: the same slot
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindPluginParamSlot(pi.get(), track.get(), target, c.parameter, c.learn), c.slot)
            << c.parameter << " learn " << c.learn;
    }
    // Exactly the two bound slots carry the target and their parameters, visible and active.
    for (int32_t i = 0; i < 16; ++i) {
        const TrackCurve& slot = track->si_Curves[i + 2];
        const bool bound = i < 2;
        EXPECT_EQ(SlotPluginTarget(slot), bound ? 1 : 0) << i;
        EXPECT_EQ(SlotParameter(slot), i == 1 ? 2 : 0) << i;
        EXPECT_EQ((slot.tc_Flags & (TC_ON | TC_ACTIVE)) == (TC_ON | TC_ACTIVE), bound) << i;
    }
    // Switched off, then learned again: visible and active once more.
    track->si_Curves[3].tc_Flags &= ~TC_ACTIVE;
    EXPECT_EQ(FindPluginParamSlot(pi.get(), track.get(), target, 2, 1), 1);
    EXPECT_NE(track->si_Curves[3].tc_Flags & TC_ACTIVE, 0);
    // The plug-in's automation switch refuses an index past the count too.
    EXPECT_FALSE(SetParameterAutomated(pi.get(), plugin, 7, true));
    // The track is found by the plug-in's descriptor too (what a host call names), in
    // the slot the plug-in sits in; an unknown descriptor finds none.
    vst::Effect descriptor{}, other{};
    plugin->effect = &descriptor;
    auto* second = new ThreeParameterEffect;
    vst::Effect secondDescriptor{};
    second->effect = &secondDescriptor;
    ASSERT_EQ(InsertPluginSlot(&track->si_Plugins, second, -1), 2);
    struct Found {
        const vst::Effect* descriptor;
        SampleInfo* track;
        int32_t target;
    };
    for (const Found& f : {Found{&descriptor, track.get(), 1}, Found{&secondDescriptor, track.get(), 2},
                           Found{&other, nullptr, 0}, Found{nullptr, nullptr, 0}}) {
        int32_t got = 99;
        EXPECT_EQ(FindPluginTrack(pi.get(), f.descriptor, &got), f.track);
        EXPECT_EQ(got, f.target);
    }
    int32_t byPlugin = 0;
    EXPECT_EQ(FindPluginTrack(pi.get(), static_cast<const VSTPlugin*>(second), &byPlugin), track.get());
    EXPECT_EQ(byPlugin, 2);
    plugin->effect = nullptr, second->effect = nullptr;
    RemovePluginSlots(&track->si_Plugins, 0, 14);
}

}  // namespace
