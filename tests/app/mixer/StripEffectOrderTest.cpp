// A mixer strip's effect switch in the started program makes a missing effect at its
// place in the FX insert order (dehisser/FFT filter compound, multiband dynamics,
// advanced dynamics, stereo enhancer, vocoder, valve amplifier), counts one change
// of the project per effect made, and a track with further output channels groups
// the effects made later per channel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AudioEffects/core/AudioEffChain.h"
#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/chains/EffectChains.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "app/SongVipFixture.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "mixer/MixerWindow.h"
#include "mixer/effects/EffectSlots.h"
#include "mixer/effects/MixerEffects.h"
#include "platform/os/files/Path.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Messages.h"
#include "platform/win/windows/Window.h"
#include "storage/project/LoadSave.h"

namespace {

struct StripEffectOrderTest : StartedAppFixture {
    ProjektInfo* v = nullptr;
    void Open() {
        const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
        ProjektRequest r = qortest::VirtualProjectRequest("order.VIP", 2, 44100, 44100, folder.c_str());
        r.pr_VisibleTracks = 2;
        ProjektInfo* p = CreateProjekt(&r);
        ASSERT_NE(p, nullptr);
        ASSERT_NE(SaveProjektFile(p, folder + "order.VIP", 1, 0), nullptr);
        DeleteProjekt(p);
        v = qortest::OpenFromFileMenu(h, folder + "order.VIP");
        ASSERT_NE(v, nullptr);
        Command(33271);  // Mixer
        ASSERT_TRUE(IsMixerOpen());
    }
    static CAudioEffChain* Chain(SampleInfo* t) {
        EffectSlotArray* s = GetTrackEffectSlots(t, false);
        return s && s->es_Slots && s->es_Count > 0 ? dynamic_cast<CAudioEffChain*>(s->es_Slots[0]) : nullptr;
    }
    // The ids of the chain's visible effects, in chain order.
    static std::vector<int32_t> Ids(CAudioEffChain* c) {
        std::vector<int32_t> ids;
        for (int32_t i = 0; c && i < c->GetChildCount(); ++i)
            if (CAudioEffect* e = c->GetChildAt(i); e && !e->TestCapabilityFlags(0x80)) ids.push_back(e->GetEffectId(0));
        return ids;
    }
};

TEST_F(StripEffectOrderTest, AMissingEffectIsMadeAtItsPlaceAndCountsAChange) {
    ASSERT_NO_FATAL_FAILURE(Open());
    SampleInfo* t0 = HeadOf<SampleInfo>(&v->pi_TrackList);
    SetTrackEffectChain(v, t0, nullptr, -1);  // the track's default chain
    CAudioEffChain* chain = Chain(t0);
    ASSERT_NE(chain, nullptr);
    // The effect routing took the vocoder and the multiband dynamics out.
    RemoveTrackEffect(t0, 242);
    RemoveTrackEffect(t0, 234);
    // (The noise tools' compound stays hidden while none of its tools is in use.)
    ASSERT_EQ(Ids(chain), (std::vector<int32_t>{237, 235, 241}));
    const int32_t changes = v->pi_ChangeCount;
    // The strip's vocoder slot opened for editing (kind 84): made before the valve
    // amplifier; then its multiband dynamics slot (37): no predecessor present, so at
    // the front. Each editor is cancelled.
    struct Step {
        int32_t kind;
        std::vector<int32_t> ids;
    } steps[] = {{84, {237, 235, 242, 241}}, {37, {234, 237, 235, 242, 241}}};
    int32_t made = 0;
    for (const Step& s : steps) {
        h.AnswerModalWith([](plat::win::HWND d) {
            plat::win::SendMessage(d, plat::win::WM_COMMAND, plat::win::IDCANCEL, 0);
            if (plat::win::IsWindow(d)) plat::win::SendMessage(d, plat::win::WM_CLOSE, 0, 0);
        });
        EXPECT_EQ(EditTrackEffectSlot(v, t0, s.kind, 0, 0), 1) << s.kind;
        ++made;
        EXPECT_EQ(Ids(chain), s.ids) << s.kind;
        EXPECT_EQ(v->pi_ChangeCount, changes + made) << s.kind;
    }
    // Found again: nothing made, no change counted.
    EXPECT_NE(GetTrackEffectOfKind(v, t0, 84, true), nullptr);
    EXPECT_EQ(v->pi_ChangeCount, changes + made);
}

TEST_F(StripEffectOrderTest, ATrackWithFurtherChannelsGivesItsChainTheirCount) {
    ASSERT_NO_FATAL_FAILURE(Open());
    SampleInfo* t1 = NextOf(HeadOf<SampleInfo>(&v->pi_TrackList));
    ASSERT_NE(GetTrackEffectOfKind(v, t1, 83, true), nullptr);
    CAudioEffChain* chain = Chain(t1);
    ASSERT_NE(chain, nullptr);
    ASSERT_EQ(chain->GetChannelCount(), 1);  // no channel groups
    t1->si_ChannelCount = 2;
    EXPECT_NE(GetTrackEffectOfKind(v, t1, 37, true), nullptr);
    EXPECT_EQ(chain->GetChannelCount(), 2);
    t1->si_ChannelCount = 0;
}

}  // namespace
