// Effect chains of objects, tracks and the master: default chains, the short to
// float converter, owners of effects, editing while playing, the engine's copy and
// release of object chains, and the slots of a project saved and loaded again.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "AudioEffects/chains/ChannelGrouper.h"
#include "AudioEffects/chains/EffectChains.h"
#include "AudioEffects/chains/EffectStorage.h"
#include "AudioEffects/ChainTestEffects.h"
#include "TestSupport.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/projects/ObjectCopy.h"
#include "engine/projects/Projekt.h"
#include "engine/base/Locks.h"
#include "engine/memory/Pools.h"
#include "platform/os/threads/Thread.h"

namespace {

// A project of plain records: tracks with objects whose source is a RAM sample.
struct MiniProject {
    std::unique_ptr<ProjektInfo> pi{new ProjektInfo{}};
    std::vector<std::unique_ptr<SampleInfo>> tracks;
    // All objects share this one sample, which belongs to the struct and must not be freed through
    // any of them.
    SampleInfo source{};
    std::vector<PlayListEntry*> objects;

    MiniProject() {
        // The lists must be initialised before AddTrack can append to them. The track list is
        // paired with pi_Mode here and in AddTrack, so both places have to name the same field.
        InitListUnlocked(&pi->pi_TrackList, &pi->pi_Mode);
        InitListUnlocked(&pi->pi_Buses, &pi->pi_BusCount);
        pi->pi_SampleRate = 48000;
        source.si_Flags = SF_RAM;
        // This needs the global info, so a MiniProject may be created only after the fixture's
        // SetUp has run.
        AddTail(&GI->gi_VirtualProjects, &pi->node, &sb_PLProjekts);
    }
    // The project leaves the global list first, so that nothing can find it there while its parts
    // are being taken down. The tracks themselves live until the members are destroyed after this
    // body, which keeps their object lists valid while the objects are unlinked.
    ~MiniProject() {
        RemoveNode(&pi->node, &sb_PLProjekts);
        FreeProjectMasterEffects(pi.get());
        FreeProjektParts(pi.get());
        for (auto& t : tracks) ClearTrackEffects(t.get());
        for (PlayListEntry* p : objects) {
            RemoveNode(&p->node, nullptr);
            FreeObjectEffectChain(p);
            // The pointer to the shared sample is cleared before the entry is freed, so that the
            // free cannot touch memory the struct owns.
            p->ple_Sample = nullptr;
            FreePlayListEntry(p);
        }
    }
    SampleInfo* AddTrack() {
        // The list links point into the SampleInfo, so its address has to stay put. The unique_ptr
        // keeps it fixed even when the vector grows and moves its elements.
        tracks.emplace_back(new SampleInfo{});
        SampleInfo* t = tracks.back().get();
        InitListUnlocked(&t->si_ObjectList, &t->si_Objects);
        AddTail(&pi->pi_TrackList, &t->node, &pi->pi_Mode);
        return t;
    }
    PlayListEntry* AddObject(SampleInfo* t) {
        PlayListEntry* p = CreatePlayListEntry("test", __LINE__, PLE_OBJECT);
        p->ple_Sample = &source;
        AddTail(&t->si_ObjectList, &p->node, &t->si_Objects);
        // The destructor frees what is recorded here, so a test must not free such an object
        // itself. Entries made by the copy functions are not recorded and have to be freed by the
        // test.
        objects.push_back(p);
        return p;
    }
};

struct ChainsOfProjects : ChainFixture {
    void SetUp() override {
        // The base fixture is set up first and taken down last, so the global info lives entirely
        // within its lifetime.
        ChainFixture::SetUp();
        ASSERT_EQ(CreateGlobalInfo(), 1);
    }
    void TearDown() override {
        FreeGlobalInfo();
        ChainFixture::TearDown();
    }
    qortest::CrashLogCapture log;
};

// A missing slot array and an array without slots both answer null, so the tests can check the
// chain pointer alone.
CAudioEffChain* Chain0(EffectSlotArray* s) { return s && s->es_Count > 0 ? AsChain(s->es_Slots[0]) : nullptr; }

// The first direct child of `chain` with effect id `id`.
CAudioEffect* ChildById(CAudioEffChain* chain, int32_t id) {
    // The null test sits in the loop condition, so a null chain ends the loop at once and the
    // function answers null.
    for (int32_t i = 0; chain && i < chain->GetChildCount(); ++i)
        if (chain->GetChildAt(i)->GetEffectId(0) == id) return chain->GetChildAt(i);
    return nullptr;
}

int32_t g_trackChannels = 0;
// The hook is given nothing but the track, so the channel count a test wants goes through the
// global.
int32_t TrackChannels(SampleInfo*) { return g_trackChannels; }

}  // namespace

TEST_F(ChainsOfProjects, DefaultListsAndMasterChain) {
    int32_t n = 0;
    const int32_t* m = GetDefaultMasterEffectIds(&n);
    EXPECT_EQ(std::vector<int32_t>(m, m + n),
              (std::vector<int32_t>{234, 235, 203, 305, 303, 302, 242, 241, 236, 237, 304, 306, 149}));
    const int32_t* t = GetDefaultTrackEffectIds(&n);
    EXPECT_EQ(std::vector<int32_t>(t, t + n), (std::vector<int32_t>{201, 202, 234, 237, 235, 242, 241}));
    const int32_t* o = GetDefaultObjectEffectIds(&n);
    EXPECT_EQ(std::vector<int32_t>(o, o + n), (std::vector<int32_t>{150, 15, 203, 234, 237, 235, 157}));
    // The argument selects the kind of track: 0 and 3 have the seven default effects, while 1 has
    // none.
    EXPECT_EQ(GetDefaultTrackEffectCount(0), 7);
    EXPECT_EQ(GetDefaultTrackEffectCount(3), 7);
    EXPECT_EQ(GetDefaultTrackEffectCount(1), 0);
    // Index 6 is the last of the seven entries, 241. Index 7 lies past the end and answers 0, as
    // does any index for a kind without defaults, here kind 2.
    EXPECT_EQ(GetDefaultTrackEffectId(6, 3), 241);
    EXPECT_EQ(GetDefaultTrackEffectId(7, 0), 0);
    EXPECT_EQ(GetDefaultTrackEffectId(0, 2), 0);

    MiniProject mp;
    CreateMasterEffectChain(mp.pi.get());
    // The false asks for existing slots without creating them, so a null here would mean that the
    // master chain was never made.
    EffectSlotArray* s = GetMasterEffectSlots(mp.pi.get(), false);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->es_Count, 1);
    CAudioEffChain* chain = Chain0(s);
    ASSERT_NE(chain, nullptr);
    // The ids the factory makes today stand in the list's order.
    EXPECT_EQ(Ids(chain), (std::vector<int32_t>{234, 235, 203, 305, 303, 302, 242, 241, 236, 237, 304, 306, 149}));
    ASSERT_NE(ChildById(chain, 242), nullptr);
    EXPECT_STREQ(ChildById(chain, 242)->GetName(), "Vocoder");
    EXPECT_FALSE(ChildById(chain, 242)->IsOn());  // the vocoder stands in the list switched off
    EXPECT_FALSE(ChildById(chain, 203)->IsActive());  // so do the noise tools
    for (int32_t id : {234, 235, 236, 237}) EXPECT_FALSE(ChildById(chain, id)->IsOn()) << id;  // and the dynamics
    EXPECT_STREQ(ChildById(chain, 237)->GetName(), "Advanced Dynamics");
    ASSERT_NE(ChildById(chain, 304), nullptr);
    EXPECT_STREQ(ChildById(chain, 304)->GetName(), "Volume");
    // The chain's effects take over the project's sample rate, which MiniProject sets to 48000.
    EXPECT_EQ(chain->GetChildAt(0)->GetSampleRate(), 48000);
    // The chain is still complete, so the call must add nothing and the count stays at 13.
    AddMissingProjectMasterEffects(mp.pi.get());
    EXPECT_EQ(chain->GetChildCount(), 13);
    EXPECT_TRUE(MasterChainContainsEffect(mp.pi.get(), ChildById(chain, 302)));
    chain->RemoveChild(ChildById(chain, 303), true);
    AddMissingProjectMasterEffects(mp.pi.get());
    // The missing effect is added again at the end, not at its former place: 303 stood at index 4
    // and now follows 149.
    EXPECT_EQ(Ids(chain), (std::vector<int32_t>{234, 235, 203, 305, 302, 242, 241, 236, 237, 304, 306, 149, 303}));
}

TEST_F(ChainsOfProjects, TrackAndObjectChains) {
    MiniProject mp;
    SampleInfo* track = mp.AddTrack();
    // A null list with a count of -1 asks for the default track effects.
    SetTrackEffectChain(mp.pi.get(), track, nullptr, -1);
    CAudioEffChain* chain = Chain0(GetTrackEffectSlots(track, false));
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(Ids(chain), (std::vector<int32_t>{201, 202, 234, 237, 235, 242, 241}));
    EXPECT_TRUE(chain->TestCapabilityFlags(kCapGroupable));
    EXPECT_EQ(FindTrackOfEffect(chain->GetChildAt(1), mp.pi.get()), track);

    // A surround track: the chain serves its channels; groupable effects are wrapped.
    g_trackChannels = 6;
    // The hook is installed before the surround chain is built, because the channel count is
    // needed while the effects are added. The first track already has its chain and is not
    // affected.
    GetEffectHostHooks().GetTrackChannelCount = TrackChannels;
    SampleInfo* surround = mp.AddTrack();
    const int32_t ids[] = {kGroupedId, kGainId};
    SetTrackEffectChain(mp.pi.get(), surround, ids, 2);
    CAudioEffChain* sc = Chain0(GetTrackEffectSlots(surround, false));
    ASSERT_NE(sc, nullptr);
    EXPECT_EQ(sc->GetChannelCount(), 6);
    ASSERT_EQ(sc->GetChildCount(), 1);  // the plain gain is refused by a 6-channel chain
    CAudioEffect* grouper = sc->GetChildAt(0);
    EXPECT_EQ(grouper->GetKind(), kKindGrouper);
    EXPECT_EQ(grouper->GetEffectId(0), kGroupedId);
    // The grouper holds one instance of the effect per channel, so 6 channels give 6 children.
    EXPECT_EQ(static_cast<CAEChannelGrouperChain*>(grouper)->GetChildCount(), 6);
    // The search for the owning track must also look inside a grouper, since the effect for
    // channel index 4 is not a direct child of the chain.
    EXPECT_EQ(FindTrackOfEffect(GetGrouperChild(grouper, 4), mp.pi.get()), surround);
    EXPECT_EQ(ClearTrackEffects(surround), 0);
    EXPECT_EQ(GetTrackEffectSlots(surround, false), nullptr);

    // Objects.
    PlayListEntry* obj = mp.AddObject(track);
    const int32_t objIds[] = {kGainId, kDelayId};
    SetObjectEffectChain(obj, objIds, 2);
    CAudioEffChain* oc = GetObjectEffectChain(obj, 5);
    ASSERT_NE(oc, nullptr);
    EXPECT_EQ(Ids(oc), (std::vector<int32_t>{kGainId, kDelayId}));
    EXPECT_EQ(oc->GetChildAt(0)->GetSampleRate(), 48000);
    EXPECT_EQ(FindObjectOfEffect(oc->GetChildAt(1), mp.pi.get()), obj);
    // The chain stays attached to the object, but it is not handed out while the source is MIDI.
    // The flags are put back below because the later steps need an audio source again.
    mp.source.si_Flags = SF_MIDI;
    EXPECT_EQ(GetObjectEffectChain(obj, 0), nullptr);
    mp.source.si_Flags = SF_RAM;
    // Unused effects go, except on an object that keeps its effects.
    oc->GetChildAt(0)->ResetToDefaults();
    oc->GetChildAt(0)->SwitchOn(false, false, false);
    oc->GetChildAt(0)->TestModified(true);
    obj->ple_Flags |= kObjectKeepsEffects;
    // The answer is the number of effects removed: 0 while the object keeps its effects, then 1
    // for the gain once the flag is gone.
    EXPECT_EQ(CleanObjectAudioEffects(obj, true), 0);
    EXPECT_EQ(oc->GetChildCount(), 2);
    obj->ple_Flags &= ~kObjectKeepsEffects;
    EXPECT_EQ(CleanObjectAudioEffects(obj, true), 1);
    EXPECT_EQ(Ids(oc), (std::vector<int32_t>{kDelayId}));
}

TEST_F(ChainsOfProjects, ShortFloatConverterFollowsTheContainer) {
    CAudioEffChain* chain = NewChain();
    // A gain effect reporting id 156 is enough here, because the converter's place is decided by
    // the id and not by what the effect does.
    chain->Append(new GainEffect(156));  // an inverse resampler's place
    chain->Append(CreateEffect(kGainId, nullptr));
    EXPECT_TRUE(EnsureShortFloatConverter(chain, nullptr));
    // The converter goes directly behind the effect with id 156, not to the head of the chain.
    EXPECT_EQ(Ids(chain), (std::vector<int32_t>{156, 15, kGainId}));
    EXPECT_TRUE(EnsureShortFloatConverter(chain, nullptr));  // already in place
    EXPECT_EQ(chain->GetChildCount(), 3);
    // Without the 156 in front the converter has no more reason to be there, so the next call
    // takes it out again and leaves the gain alone.
    chain->RemoveChild(chain->GetChildAt(0), true);
    EXPECT_TRUE(EnsureShortFloatConverter(chain, nullptr));
    EXPECT_EQ(Ids(chain), (std::vector<int32_t>{kGainId}));
    // A missing chain counts as success, so callers need no null test of their own.
    EXPECT_TRUE(EnsureShortFloatConverter(nullptr, nullptr));
    chain->Release();
}

TEST_F(ChainsOfProjects, ChainContainsEffectSearchesLikeTheMixer) {
    CAudioEffChain* chain = NewChain();
    CAudioEffChain* sub = NewChain();
    CAudioEffect* inner = CreateEffect(kGainId, nullptr);
    sub->Append(inner);
    chain->Append(sub);
    // The search goes down into the nested chain, and a chain also counts as containing itself.
    EXPECT_TRUE(ChainContainsEffect(chain, inner));
    EXPECT_TRUE(ChainContainsEffect(chain, chain));
    CAudioEffect* second = CreateEffect(kGainId, nullptr);
    chain->Append(second);
    // Both gains have the same id. The search meets the one in the nested chain first, compares it
    // with the second and gives up.
    EXPECT_FALSE(ChainContainsEffect(chain, second));  // only the first match is compared
    chain->SetCapabilityFlags(kCapGroupable);
    // For a groupable chain the search goes on past the first match, so the same effect in the
    // same place is now found.
    EXPECT_TRUE(ChainContainsEffect(chain, second));
    EXPECT_FALSE(ChainContainsEffect(nullptr, second));
    chain->Release();
}

TEST_F(ChainsOfProjects, EditingWhilePlayingKeepsOrPutsBack) {
    // The empty slot in the middle checks that backup, update and copy all pass over a null entry.
    CAudioEffect* slots[3] = {CreateEffect(kGainId, nullptr), nullptr, CreateEffect(kDelayId, nullptr)};
    // The original pointers serve for comparing addresses and are not dereferenced, so they may be
    // used even after an effect has been released.
    CAudioEffect* original0 = slots[0];
    CAudioEffect* original2 = slots[2];
    ASSERT_TRUE(BackupEffects(slots, 3, true));
    // Backup puts a copy into the slot and keeps the original aside as its pending replacement.
    // Edits from here on reach the copy.
    ASSERT_NE(slots[0], original0);
    EXPECT_TRUE(slots[0]->HasPendingReplacement());
    slots[0]->SetParameterValue(0, 5.0f, false, true);
    // Cancel: every replaced effect comes back.
    EXPECT_EQ(ApplyPendingEffectUpdates(slots, 3, false, 0, true), 0);
    EXPECT_EQ(slots[0], original0);
    EXPECT_EQ(slots[2], original2);
    EXPECT_FLOAT_EQ(slots[0]->GetParameterValue(0), 1.0f);
    // Mode 1 keeps the copies that were changed.
    ASSERT_TRUE(BackupEffects(slots, 3, true));
    slots[2]->SetParameterValue(0, 0.0f, false, true);  // a delay has no parameter: unchanged
    slots[0]->SetParameterValue(0, 3.0f, false, true);
    // Mode 1 decides slot by slot: slot 0 was changed to 3.0 and keeps its copy, while slot 2 was
    // not changed and gets its original back.
    ApplyPendingEffectUpdates(slots, 3, false, 1, true);
    EXPECT_NE(slots[0], original0);
    EXPECT_FLOAT_EQ(slots[0]->GetParameterValue(0), 3.0f);
    EXPECT_FALSE(slots[0]->HasPendingReplacement());
    EXPECT_EQ(slots[2], original2);
    // Copies of a slot array.
    CAudioEffect** copy = DuplicateEffectArray(slots, 3, 0x4);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy[0], slots[0]);
    EXPECT_EQ(copy[1], nullptr);
    EXPECT_FLOAT_EQ(copy[0]->GetParameterValue(0), 3.0f);
    for (int i = 0; i < 3; ++i) ReleaseEffectSlot(&copy[i]);
    delete[] copy;
    // A slot exchange hands global play over.
    EffectPlayInfo info{kPlayPull, -1, -1, 0, 0};
    // Global play is started on the old effect first, so the flag on the new one can come only
    // from the exchange.
    slots[0]->GlobalPlayStart(&info);
    CAudioEffect* fresh = CreateEffect(kGainId, nullptr);
    EXPECT_TRUE(ReplaceChainEffect(&slots[0], fresh, true));
    EXPECT_TRUE(fresh->HasFlags(EFFECT_GLOBAL_PLAYING));
    for (auto& s : slots) ReleaseEffectSlot(&s);
}

TEST_F(ChainsOfProjects, EngineCopiesAndReleasesObjectChains) {
    MiniProject mp;
    SampleInfo* track = mp.AddTrack();
    PlayListEntry* obj = mp.AddObject(track);
    const int32_t ids[] = {kGainId};
    SetObjectEffectChain(obj, ids, 1);
    // A value other than the default of 1.0 shows that the parameters are copied, and not merely
    // an effect with the same id created.
    Chain0(GetObjectEffectSlots(obj, false))->GetChildAt(0)->SetParameterValue(0, 2.5f, false, true);
    PlayListEntry* dup = DuplicateObject(obj);
    ASSERT_NE(dup, nullptr);
    CAudioEffChain* a = Chain0(GetObjectEffectSlots(obj, false));
    CAudioEffChain* b = Chain0(GetObjectEffectSlots(dup, false));
    ASSERT_NE(b, nullptr);
    // The two objects must not share a chain, otherwise editing or freeing one would reach the
    // other.
    EXPECT_NE(a, b);
    EXPECT_FLOAT_EQ(b->GetChildAt(0)->GetParameterValue(0), 2.5f);
    // The counter is reset right before the free, so it counts only what dies with the duplicate:
    // its single gain effect.
    g_effectDeaths = 0;
    // The duplicate points to the sample owned by mp, so the pointer is cleared before the entry
    // is freed.
    dup->ple_Sample = nullptr;
    FreePlayListEntry(dup);
    EXPECT_EQ(g_effectDeaths, 1);
    // The original's chain must outlive the duplicate.
    EXPECT_NE(Chain0(GetObjectEffectSlots(obj, false)), nullptr);
}

// Track copies duplicate their objects' chains with the list lock given up: a chain's
// duplication takes the effect lock, and the playback thread takes the list lock while
// it holds the effect lock.
bool g_listHeldAtChainCopy = false;
// The hook found at the start of the test is kept here so that the wrapper can pass the call on to
// it.
void* (*g_realDuplicateChain)(void*) = nullptr;
void* DuplicateChainNotingListLock(void* chain) {
    // The lock's owner is compared with the calling thread, since another thread holding the lock
    // would not matter here. The |= keeps a hit even if later chains are copied with the lock
    // free.
    g_listHeldAtChainCopy |= GetEngineLockState(kListAccess).Owner == static_cast<int32_t>(plat::os::CurrentThreadId());
    return g_realDuplicateChain(chain);
}

TEST_F(ChainsOfProjects, TrackCopiesDuplicateChainsWithTheListLockFree) {
    MiniProject mp;
    SampleInfo* track = mp.AddTrack();
    PlayListEntry* obj = mp.AddObject(track);
    // The object gets an end of its own so that it spans time inside the copied range from 0 to
    // INT32_MAX.
    obj->ple_EndZeit = 1000;
    const int32_t ids[] = {kGainId};
    SetObjectEffectChain(obj, ids, 1);
    // The installed function must be saved before the wrapper takes its place, otherwise there
    // would be nothing to forward to.
    g_realDuplicateChain = GetObjectCopyHooks().duplicateEffectChain;
    ASSERT_NE(g_realDuplicateChain, nullptr);
    GetObjectCopyHooks().duplicateEffectChain = DuplicateChainNotingListLock;
    for (const bool forUndo : {true, false}) {
        SCOPED_TRACE(forUndo ? "undo copy" : "range copy");
        // A fresh target track per pass means that the head of its list is the copy made in this
        // very pass.
        SampleInfo* to = mp.AddTrack();
        g_listHeldAtChainCopy = false;
        // Both copy functions answer the number of objects copied, here the single one on the
        // track.
        ASSERT_EQ(forUndo ? CopyTrackObjectsForUndo(mp.pi.get(), track, to, nullptr, 0, INT32_MAX, 0)
                          : CopyTrackObjectsInRange(mp.pi.get(), track, to, 0, INT32_MAX, 0),
                  1);
        // The flag alone would also stay false if no chain had been copied at all, so the checks
        // below make sure that the copy has a chain of its own.
        EXPECT_FALSE(g_listHeldAtChainCopy);
        auto* copy = HeadOf<PlayListEntry>(&to->si_ObjectList);
        ASSERT_NE(copy, nullptr);
        CAudioEffChain* b = Chain0(GetObjectEffectSlots(copy, false));
        ASSERT_NE(b, nullptr);
        EXPECT_NE(b, Chain0(GetObjectEffectSlots(obj, false)));
        // The copy is unknown to mp, so the test unlinks it and frees it while the target track
        // still exists.
        RemoveNode(&copy->node, nullptr);
        copy->ple_Sample = nullptr;
        FreePlayListEntry(copy);
    }
}

// The walk over a project's chains: master first, then each track's chain followed
// by its objects' chains, also an object whose source is no audio sample; a 0 from
// the function stops it.
TEST_F(ChainsOfProjects, ForEachProjectEffectWalksMasterTracksAndObjectsInOrder) {
    MiniProject mp;
    SampleInfo* first = mp.AddTrack();
    SampleInfo* second = mp.AddTrack();
    PlayListEntry* a = mp.AddObject(first);
    PlayListEntry* b = mp.AddObject(first);
    PlayListEntry* c = mp.AddObject(second);
    // This sample is declared after mp and is therefore destroyed before it, which is why the
    // object gets its former source back at the end of the test.
    SampleInfo midi{};
    c->ple_Sample = &midi;  // not an audio source
    CreateMasterEffectChain(mp.pi.get());
    const int32_t ids[] = {kGainId};
    SetTrackEffectChain(mp.pi.get(), first, ids, 1);
    SetTrackEffectChain(mp.pi.get(), second, ids, 1);
    // The chains are created in an order that partly differs from the walk, so the expected order
    // cannot come from the order of creation.
    for (PlayListEntry* o : {a, b, c}) SetObjectEffectChain(o, ids, 1);
    const std::vector<CAudioEffect*> want = {
        Chain0(GetMasterEffectSlots(mp.pi.get(), false)), Chain0(GetTrackEffectSlots(first, false)),
        Chain0(GetObjectEffectSlots(a, false)),          Chain0(GetObjectEffectSlots(b, false)),
        Chain0(GetTrackEffectSlots(second, false)),      Chain0(GetObjectEffectSlots(c, false))};
    for (CAudioEffect* e : want) ASSERT_NE(e, nullptr);
    struct Walk {
        std::vector<CAudioEffect*> seen;
        // The size is at least 1 when it is compared, so a stopAfter of 0 never matches and the
        // walk runs to its end.
        size_t stopAfter = 0;
    };
    // The lambda captures nothing, so it can be passed as a plain callback. What it collects goes
    // through the user pointer.
    auto visit = [](CAudioEffect* e, void* user) -> int32_t {
        auto* w = static_cast<Walk*>(user);
        w->seen.push_back(e);
        return w->seen.size() == w->stopAfter ? 0 : 1;
    };
    // The stops fall on different kinds of owner: 1 is the master chain, 3 is the first object of
    // the first track and 5 is the second track's chain. This shows that a 0 ends the outer loops
    // too.
    for (size_t stopAfter : {size_t{0}, size_t{1}, size_t{3}, size_t{5}}) {
        SCOPED_TRACE(stopAfter);
        Walk w;
        w.stopAfter = stopAfter;
        // An early stop still answers 1. The 0 is for a missing project, as checked below.
        EXPECT_EQ(ForEachProjectEffect(mp.pi.get(), visit, &w), 1);
        const size_t n = stopAfter ? stopAfter : want.size();
        EXPECT_EQ(w.seen, std::vector<CAudioEffect*>(want.begin(), want.begin() + static_cast<std::ptrdiff_t>(n)));
    }
    Walk none;
    EXPECT_EQ(ForEachProjectEffect(nullptr, visit, &none), 0);
    EXPECT_TRUE(none.seen.empty());
    // The object must point to a living sample again before mp's destructor runs, because its
    // chain is freed there before the source pointer is cleared.
    c->ple_Sample = &mp.source;
}

TEST_F(ChainsOfProjects, SwitchAllEffectsOffAndBack) {
    MiniProject mp;
    SampleInfo* track = mp.AddTrack();
    PlayListEntry* obj = mp.AddObject(track);
    CreateMasterEffectChain(mp.pi.get());
    const int32_t ids[] = {kGainId};
    SetTrackEffectChain(mp.pi.get(), track, ids, 1);
    SetObjectEffectChain(obj, ids, 1);
    CAudioEffect* te = Chain0(GetTrackEffectSlots(track, false))->GetChildAt(0);
    CAudioEffect* oe = Chain0(GetObjectEffectSlots(obj, false))->GetChildAt(0);
    CAudioEffect* me = ChildById(Chain0(GetMasterEffectSlots(mp.pi.get(), false)), 302);  // the master EQ
    // One effect is off beforehand, so the restore has to remember the former state and cannot
    // simply switch everything on.
    oe->SwitchOn(false, false, false);
    EXPECT_EQ(SwitchOffAllProjectEffects(mp.pi.get()), 0);
    EXPECT_FALSE(te->IsOn());
    EXPECT_FALSE(me->IsOn());
    EXPECT_EQ(RestoreAllProjectEffects(mp.pi.get()), 0);
    EXPECT_TRUE(te->IsOn());
    EXPECT_TRUE(me->IsOn());
    // A restore that switched on all effects would pass the two checks above and fail here.
    EXPECT_FALSE(oe->IsOn());  // it was off before
    // The master volume wrapper cannot be switched off at all.
    CAudioEffect* vol = ChildById(Chain0(GetMasterEffectSlots(mp.pi.get(), false)), 304);
    // Both calls are made without any error being expected; the wrapper simply stays on and not
    // bypassed.
    vol->SwitchOn(false, false, false);
    vol->SetBypass(true, false, false);
    EXPECT_TRUE(vol->IsOn());
    EXPECT_FALSE(vol->IsBypassed());
}

TEST_F(ChainsOfProjects, SlotsOfAProjectSaveAndLoad) {
    qortest::ScratchDir dir;
    MiniProject mp;
    SampleInfo* track = mp.AddTrack();
    PlayListEntry* obj = mp.AddObject(track);
    CreateMasterEffectChain(mp.pi.get());
    const int32_t tids[] = {kGainId, kDelayId};
    SetTrackEffectChain(mp.pi.get(), track, tids, 2);
    const int32_t oids[] = {kDelayId};
    SetObjectEffectChain(obj, oids, 1);
    // The default is 1.0, so finding 4.0 after loading shows that the value came from the file.
    Chain0(GetTrackEffectSlots(track, false))->GetChildAt(0)->SetParameterValue(0, 4.0f, false, true);
    // The three slot arrays written one after the other, as a project writer does.
    const std::string path = dir.File("p.riff");
    int err = 0;
    plat::os::MmioFile* h = plat::os::MmioOpen(path, plat::os::MMIO_CREATE | plat::os::MMIO_READWRITE, &err);
    ASSERT_NE(h, nullptr);
    plat::os::MmChunk riff{};
    riff.fccType = plat::os::FourCC("TRUV");
    plat::os::MmioCreateChunk(h, &riff, plat::os::MMIO_CREATERIFF);
    // The order of writing must match the order of reading below, because the loader takes the
    // lists one after another and assigns them to master, track and object by position.
    for (EffectSlotArray* s : {GetMasterEffectSlots(mp.pi.get(), false), GetTrackEffectSlots(track, false),
                               GetObjectEffectSlots(obj, false)})
        ASSERT_TRUE(SaveEffectList(h, s->es_Slots, s->es_Count));
    plat::os::MmioAscend(h, &riff);
    plat::os::MmioClose(h);

    MiniProject back;
    SampleInfo* t2 = back.AddTrack();
    PlayListEntry* o2 = back.AddObject(t2);
    h = plat::os::MmioOpen(path, plat::os::MMIO_READ, &err);
    ASSERT_NE(h, nullptr);
    // The chunk record is reused, so it is cleared first to keep values from writing out of the
    // search.
    riff = plat::os::MmChunk{};
    ASSERT_EQ(plat::os::MmioDescend(h, &riff, nullptr, 0), 0);
    // The true creates the slot arrays, since nothing in the new project has effects yet.
    for (EffectSlotArray* s : {GetMasterEffectSlots(back.pi.get(), true), GetTrackEffectSlots(t2, true),
                               GetObjectEffectSlots(o2, true)}) {
        plat::os::MmChunk list{};
        list.fccType = kFourccAUFX;
        // The search is bounded by the enclosing chunk, so it cannot run past the end of the
        // project data.
        ASSERT_EQ(plat::os::MmioDescend(h, &list, &riff, plat::os::MMIO_FINDLIST), 0);
        // The array must have room for one chain before loading, because the loader is given the
        // slots and their count as they stand.
        ASSERT_TRUE(EnsureSlotArray(s, 1));
        ASSERT_TRUE(LoadEffectList(h, &list, s->es_Slots, s->es_Count));
        // Leaving the list moves the file position behind it, so the next round finds the next
        // list instead of searching inside this one.
        plat::os::MmioAscend(h, &list);
    }
    plat::os::MmioClose(h);
    EXPECT_EQ(Ids(Chain0(GetMasterEffectSlots(back.pi.get(), false))), (std::vector<int32_t>{234, 235, 203, 305, 303, 302, 242, 241, 236, 237, 304, 306, 149}));
    CAudioEffChain* tc = Chain0(GetTrackEffectSlots(t2, false));
    ASSERT_NE(tc, nullptr);
    EXPECT_EQ(Ids(tc), (std::vector<int32_t>{kGainId, kDelayId}));
    // The comparison covers ids and order as well as a parameter, since a chain rebuilt from ids
    // alone would have the gain at 1.0.
    EXPECT_FLOAT_EQ(tc->GetChildAt(0)->GetParameterValue(0), 4.0f);
    EXPECT_EQ(Ids(Chain0(GetObjectEffectSlots(o2, false))), (std::vector<int32_t>{kDelayId}));
}
