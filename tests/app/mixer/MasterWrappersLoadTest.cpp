// A project saved with master-section effects switched off or bypassed opens with
// them on and unbypassed again (the master section's switches stay the mixer's).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AudioEffects/chains/EffectChains.h"
#include "AudioEffects/core/AudioEffChain.h"
#include "AudioEffects/core/AudioEffect.h"
#include "app/SongWindowFixture.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "platform/os/files/Path.h"

namespace master_wrappers_load_test {

constexpr unsigned kSaveCommand = 57603;

struct MasterWrappersLoadTest : SongWindowFixture {
    // The master-section wrappers of the project's master chain, in chain order.
    static std::vector<CAudioEffect*> Wrappers(ProjektInfo* pi) {
        std::vector<CAudioEffect*> out;
        EffectSlotArray* slots = GetMasterEffectSlots(pi, false);
        auto* chain = slots && slots->es_Slots && slots->es_Count > 0 ? dynamic_cast<CAudioEffChain*>(slots->es_Slots[0])
                                                                       : nullptr;
        for (int32_t i = 0; chain && i < chain->GetChildCount(); ++i)
            if (CAudioEffect* e = chain->GetChildAt(i); e && e->GetEffectId(0) >= 302 && e->GetEffectId(0) <= 306)
                out.push_back(e);
        return out;
    }
};

TEST_F(MasterWrappersLoadTest, SwitchedOffOrBypassedWrappersAreOnAgainAfterOpening) {
    const std::string path = qortest::BuildSongVip(dir, "0.4");
    v = qortest::OpenFromFileMenu(h, path);
    ASSERT_NE(v, nullptr);
    ASSERT_NE(GetMasterEffectSlots(v, true), nullptr);
    std::vector<CAudioEffect*> before = Wrappers(v);
    ASSERT_GE(before.size(), 2u);
    // The first one off, the second one bypassed.
    before[0]->SwitchOn(false, false, false);
    before[1]->SetBypass(true, false, false);
    Command(kSaveCommand);
    h.Pump();
    CloseProjekt(v, 1);
    h.Pump();
    v = qortest::OpenFromFileMenu(h, path);
    ASSERT_NE(v, nullptr);
    const std::vector<CAudioEffect*> after = Wrappers(v);
    ASSERT_EQ(after.size(), before.size());
    for (CAudioEffect* e : after) {
        SCOPED_TRACE(e->GetEffectId(0));
        EXPECT_TRUE(e->IsOn());
        EXPECT_FALSE(e->IsBypassed());
    }
}

}  // namespace master_wrappers_load_test
