// The spectrum cache of a virtual project goes into its project file: saving makes
// data files of the temporary data and writes their records; loading reads them
// back, and drops a data file that changed since the save (the room simulation that
// named it forgets its id).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>

#include "AudioEffects/core/AudioEffChain.h"
#include "AudioEffects/chains/EffectChains.h"
#include "AudioEffects/EffectFactory.h"
#include "AudioEffects/effects/RoomSimulation.h"
#include "DSP/convolution/SpectrumCache.h"
#include "EndToEndSupport.h"
#include "app/EffectPlaySupport.h"
#include "TestSupport.h"
#include "app/wiring/EngineWiring.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/samples/PageCache.h"
#include "engine/projects/Projekt.h"
#include "engine/Records.h"
#include "engine/files/WaveFile.h"
#include "platform/os/files/Path.h"
#include "storage/open/EdlImport.h"
#include "storage/project/LoadSave.h"

namespace {
// The room simulation on the project's first track, or none.
CAudioEffect* TrackRoom(ProjektInfo* pi) {
    EffectSlotArray* slots = pi ? GetTrackEffectSlots(HeadOf<SampleInfo>(&pi->pi_TrackList), false) : nullptr;
    auto* chain = slots && slots->es_Count > 0 ? dynamic_cast<CAudioEffChain*>(slots->es_Slots[0]) : nullptr;
    for (int32_t i = 0; chain && i < chain->GetChildCount(); ++i)
        if (chain->GetChildAt(i)->GetEffectId() == 240) return chain->GetChildAt(i);
    return nullptr;
}
// The room simulation in the chain of the first track's first object, or none.
CAudioEffect* ObjectRoom(ProjektInfo* pi) {
    SampleInfo* t = pi ? HeadOf<SampleInfo>(&pi->pi_TrackList) : nullptr;
    PlayListEntry* o = t ? HeadOf<PlayListEntry>(&t->si_ObjectList) : nullptr;
    CAudioEffChain* chain = o ? GetObjectEffectChain(o, 0) : nullptr;
    for (int32_t i = 0; chain && i < chain->GetChildCount(); ++i)
        if (chain->GetChildAt(i)->GetEffectId() == 240) return chain->GetChildAt(i);
    return nullptr;
}
}  // namespace

TEST(SpectrumCacheProject, CachedSpectraSurviveASaveAndAChangedFileIsDropped) {
    qortest::ScratchDir dir;
    qortest::CrashLogCapture log;
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + qortest::Quote(dir.File("in.wav")) + " synth 0.2 sine 440 vol 0.1"));
    qortest::WriteTextFile(dir.File("in.edl"), "TRUV EDL File Format Version 1.20\nSample Rate: 44100\nSource Table Entries:\n\"" +
                                                   plat::os::ToWindowsPath(dir.File("in.wav")) +
                                                   "\"\nTrack 1 \"A\"\n1 1 0 8820 0 8820 0\n");
    InstallEngineServices();
    ASSERT_EQ(CreateGlobalInfo(), 1);
    const std::string folder = plat::os::ToWindowsPath(dir.Path());
    ProjektInfo* pi = qortest::ImportEdlProject(dir.File("in.edl"), "fx");
    ASSERT_NE(pi, nullptr);
    // Two analysed channel blocks under a new id.
    pi->pi_SpectrumCache = new SpectrumCache(dir.File("fx.VIP"));
    int32_t id = -1;
    ASSERT_TRUE(pi->pi_SpectrumCache->Register(&id));
    ASSERT_EQ(id, 0);
    const std::vector<float> a{1, 2, 3, 4}, b{-1, -2, -3, -4};
    ASSERT_TRUE(pi->pi_SpectrumCache->Store(id, a.data(), 4, b.data(), 4));
    // A room simulation on the track names the entry.
    const int32_t volumeId[] = {192};
    SetTrackEffectChain(pi, HeadOf<SampleInfo>(&pi->pi_TrackList), volumeId, 1);
    EffectSlotArray* slots = GetTrackEffectSlots(HeadOf<SampleInfo>(&pi->pi_TrackList), false);
    ASSERT_TRUE(slots && slots->es_Count > 0);
    const EffectCreateInfo allow{kCreateAllowRoomSimulation, 0, 0, 0, 0};
    CAudioEffect* room = CreateEffect(240, &allow);
    ASSERT_NE(room, nullptr);
    ASSERT_EQ(static_cast<CAudioEffChain*>(slots->es_Slots[0])->Append(room), 0);
    room->SetParameterValue(1021, static_cast<float>(id), false, true);
    // So does one in the chain of the track's object.
    PlayListEntry* object = HeadOf<PlayListEntry>(&HeadOf<SampleInfo>(&pi->pi_TrackList)->si_ObjectList);
    ASSERT_NE(object, nullptr);
    SetObjectEffectChain(object, volumeId, 1);
    ASSERT_NE(GetObjectEffectChain(object, 0), nullptr);
    CAudioEffect* objectRoom = CreateEffect(240, &allow);
    ASSERT_NE(objectRoom, nullptr);
    ASSERT_EQ(GetObjectEffectChain(object, 0)->Append(objectRoom), 0);
    objectRoom->SetParameterValue(1021, static_cast<float>(id), false, true);
    ASSERT_NE(SaveProjektFile(pi, folder + "fx.VIP", 1, 0), nullptr);
    const std::string data = dir.File("fx_I00_000.SPC");
    ASSERT_TRUE(std::filesystem::exists(data));
    EXPECT_EQ(std::filesystem::file_size(data), 32u);
    DeleteProjekt(pi);

    // The data come back with the project.
    ProjektInfo* back = LoadProjektFile(folder + "fx.VIP", 0, 0, 1, 0);
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back->pi_SpectrumCache, nullptr);
    std::vector<float> got(4, 0.0f);
    EXPECT_TRUE(back->pi_SpectrumCache->IsAvailable(0, 4));
    EXPECT_EQ(back->pi_SpectrumCache->Read(0, got.data(), 4, 0, 4, 2), 4);
    EXPECT_EQ(got, b);
    ASSERT_NE(TrackRoom(back), nullptr);
    EXPECT_EQ(TrackRoom(back)->GetParameterValue(1021), 0.0f);  // its entry came back
    ASSERT_NE(ObjectRoom(back), nullptr);
    EXPECT_EQ(ObjectRoom(back)->GetParameterValue(1021), 0.0f);
    DeleteProjekt(back);
    // A data file written after the save is not trusted: its entry is dropped, so
    // the room simulation analyses its response again and stores it anew.
    std::filesystem::last_write_time(data, std::filesystem::last_write_time(data) + std::chrono::seconds(30));
    ProjektInfo* again = LoadProjektFile(folder + "fx.VIP", 0, 0, 1, 0);
    ASSERT_NE(again, nullptr);
    ASSERT_NE(again->pi_SpectrumCache, nullptr);
    EXPECT_EQ(again->pi_SpectrumCache->Count(), 0);
    EXPECT_FALSE(again->pi_SpectrumCache->IsAvailable(0, 4));
    // The effect forgets the dropped id, so a new entry that takes the id later is
    // never read as its spectra.
    ASSERT_NE(TrackRoom(again), nullptr);
    EXPECT_EQ(TrackRoom(again)->GetParameterValue(1021), -1.0f);
    ASSERT_NE(ObjectRoom(again), nullptr);
    EXPECT_EQ(ObjectRoom(again)->GetParameterValue(1021), -1.0f);
    DeleteProjekt(again);
    FreeAllPages();
    FreeGlobalInfo();
}
