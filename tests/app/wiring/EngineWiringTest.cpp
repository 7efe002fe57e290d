// A virtual project saved with effects on its master, a track and an object loads
// them back through the project file (LIST "AUFX" inside the project's chunks).
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "AudioEffects/core/AudioEffChain.h"
#include "AudioEffects/chains/EffectChains.h"
#include "TestSupport.h"
#include "app/wiring/EngineWiring.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/samples/PageCache.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "platform/os/files/Path.h"
#include "storage/project/LoadSave.h"

namespace {
// Builds a two-track virtual project, gives its master, first track and one object an effect chain
// each, then saves, deletes and loads the project and compares the effect ids. ChainIds reduces a
// slot array to the ids in the chain of slot 0, so chains of two different projects compare by
// value. A null array, an array without slots or a first slot that yields no chain all give an
// empty list.
std::vector<int32_t> ChainIds(EffectSlotArray* s) {
    std::vector<int32_t> ids;
    CAudioEffChain* c = s && s->es_Count > 0 ? AsChain(s->es_Slots[0]) : nullptr;
    for (int32_t i = 0; c && i < c->GetChildCount(); ++i) ids.push_back(c->GetChildAt(i)->GetEffectId(0));
    return ids;
}
}  // namespace

TEST(EngineWiring, EffectsOfAVirtualProjectSaveAndLoad) {
    qortest::ScratchDir dir;
    qortest::CrashLogCapture log;
    setenv("TMPDIR", dir.Path().c_str(), 1);
    InstallEngineServices();
    ASSERT_EQ(CreateGlobalInfo(), 1);
    const std::string folder = plat::os::ToWindowsPath(dir.Path());
    ProjektRequest r = qortest::VirtualProjectRequest("fx.VIP", 2, 44100, 44100, folder.c_str());
    r.pr_VisibleTracks = 2;
    ProjektInfo* v = CreateProjekt(&r);
    ASSERT_NE(v, nullptr);
    SampleInfo* track = HeadOf<SampleInfo>(&v->pi_TrackList);
    PlayListEntry* obj = CreatePlayListEntry("T", 1, PLE_OBJECT);
    obj->ple_StartZeit = 0;
    obj->ple_EndZeit = 1000;
    AddTail(&track->si_ObjectList, &obj->node, &track->si_Objects);
    CreateMasterEffectChain(v);
    const int32_t trackEffectIds[] = {192};
    SetTrackEffectChain(v, track, trackEffectIds, 1);
    const int32_t objectIds[] = {192};
    SetObjectEffectChain(obj, objectIds, 1);
    // The ids are copied out now because v is deleted before the comparison. The master's ids are
    // not written down here: whatever CreateMasterEffectChain made is what must come back.
    const std::vector<int32_t> master = ChainIds(GetMasterEffectSlots(v, false));
    const std::vector<int32_t> trackIds = ChainIds(GetTrackEffectSlots(track, false));
    // A lost chain also reads as an empty list, so an empty list here would let the comparison
    // after loading pass with nothing stored.
    ASSERT_FALSE(master.empty());
    ASSERT_FALSE(trackIds.empty());

    const std::string path = folder + "fx.VIP";
    ASSERT_NE(SaveProjektFile(v, path, 1, 0), nullptr);
    DeleteProjekt(v);

    ProjektInfo* back = LoadProjektFile(path, 0, 0, 1, 0);
    ASSERT_NE(back, nullptr);
    SampleInfo* t2 = HeadOf<SampleInfo>(&back->pi_TrackList);
    ASSERT_NE(t2, nullptr);
    EXPECT_EQ(ChainIds(GetMasterEffectSlots(back, false)), master);
    EXPECT_EQ(ChainIds(GetTrackEffectSlots(t2, false)), trackIds);
    PlayListEntry* o2 = HeadOf<PlayListEntry>(&t2->si_ObjectList);
    ASSERT_NE(o2, nullptr);
    // The object's list is checked against the literal id set above, as no copy of it was taken
    // before saving.
    EXPECT_EQ(ChainIds(GetObjectEffectSlots(o2, false)), (std::vector<int32_t>{192}));
    DeleteProjekt(back);
    FreeAllPages();
    FreeGlobalInfo();
}
