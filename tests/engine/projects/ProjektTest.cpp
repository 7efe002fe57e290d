// Project life cycle, registry tests and undo of virtual projects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <vector>

#include "engine/EngineFixture.h"
#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/projects/ObjectCopy.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "engine/samples/Samples.h"
#include "engine/projects/TrackTemplates.h"
#include "engine/projects/VipUndo.h"
#include "platform/os/files/Path.h"

namespace {
class ProjektTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        setenv("TMPDIR", dir.Path().c_str(), 1);
        ResetEngineSettings();
        for (int t : {1, 2, 7, 8, 9, 11, 12, 44}) totals[t] = GetMemTypeTotal(t);
    }
    void TearDown() override {
        InstallAppHooks(AppHooks());
        EngineTest::TearDown();
    }
    // Every category that projects use is back where it started (pools aside).
    void ExpectMemoryReturned() {
        for (int t : {7, 8, 9, 11, 12, 44}) EXPECT_EQ(GetMemTypeTotal(t), totals[t]) << "category " << t;
    }
    ProjektInfo* NewProject(int kind, int tracks, int64_t length, uint32_t flags = SF_RAM, const char* name = "p") {
        ProjektRequest r{};
        r.pr_Sample.sr_Length = length;
        r.pr_Sample.sr_Bits = 16;
        r.pr_Sample.sr_Flags = flags;
        r.pr_Sample.sr_Tracks = tracks;
        r.pr_Sample.sr_Kind = kind;
        r.pr_Sample.sr_Name = name;
        folder = plat::os::ToWindowsPath(dir.Path());
        r.pr_Sample.sr_Folder = folder.c_str();
        r.pr_SampleRate = 44100;
        r.pr_VisibleTracks = tracks;
        return CreateProjekt(&r);
    }
    PlayListEntry* AddObject(SampleInfo* track, int32_t start, int32_t end, const char* name) {
        PlayListEntry* o = CreatePlayListEntry("T", 1, PLE_OBJECT);
        o->ple_StartZeit = start;
        o->ple_EndZeit = end;
        SetObjectName(o, name);
        AddTail(&track->si_ObjectList, &o->node, &track->si_Objects);
        return o;
    }
    qortest::ScratchDir dir;
    std::string folder;
    int64_t totals[45] = {};
};
}  // namespace

TEST_F(ProjektTest, CreateAndDeleteInALoopReturnsEveryAllocation) {
    for (int i = 0; i < 20; ++i) {
        ProjektInfo* w = NewProject(1, 2, 5000 + i);
        ProjektInfo* v = NewProject(2, 3, 44100);
        ASSERT_NE(w, nullptr);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(sb_Projekts, 1);
        EXPECT_EQ(sb_PLProjekts, 1);
        AddObject(HeadOf<SampleInfo>(&v->pi_TrackList), 0, 100, "obj");
        CreateUndoProjekt(v, 0, 0, 0);
        DeleteProjekt(v);  // also closes the wave project nobody uses
        EXPECT_FALSE(IsProjektValid(w));
        EXPECT_EQ(sb_Projekts, 0);
        EXPECT_EQ(sb_PLProjekts, 0);
    }
    ExpectMemoryReturned();
    EXPECT_EQ(log.Text(), "");
}

TEST_F(ProjektTest, NewProjectDefaults) {
    ProjektInfo* w = NewProject(1, 2, 1000);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->pi_Mode, 2);
    EXPECT_DOUBLE_EQ(w->pi_Tempo, 120.0);
    EXPECT_EQ(w->pi_Resolution, 384);
    EXPECT_DOUBLE_EQ(w->pi_SamplesPerQuarter, 22050.0);
    EXPECT_EQ(w->pi_MeterNumerator, 4);
    EXPECT_EQ(w->pi_MeterDenominator, 4);
    EXPECT_STREQ(w->pi_Extension, ".RAP");
    EXPECT_EQ(w->pi_Length, 1000);
    EXPECT_EQ(w->pi_ProjectId, -1);
    SampleInfo* t = HeadOf<SampleInfo>(&w->pi_TrackList);
    ASSERT_NE(t->si_PeakSample, nullptr);
    EXPECT_EQ(t->si_PeakSample->si_PeakLevel, 1);
    EXPECT_EQ(t->si_PeakSample->si_PeakSample->si_PeakLevel, 2);
    EXPECT_TRUE(t->si_TrackFlags2 & TF2_ASYMMETRIC);
    EXPECT_EQ(t->si_PeakSample->si_Size, 1000 / 128 * 2);
    DeleteProjekt(w);

    ProjektInfo* v = NewProject(2, 1200, 441000);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->pi_Mode, 999);
    EXPECT_STREQ(v->pi_Extension, ".VIP");
    EXPECT_TRUE(v->pi_Flags & PF_VIRTUAL);
    EXPECT_EQ(HeadOf<SampleInfo>(&v->pi_TrackList)->si_PeakSample, nullptr);
    DeleteProjekt(v);

    ProjektInfo* empty = NewProject(2, 0, 1000);  // no tracks is a valid project
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->pi_Mode, 0);
    CreateUndoProjekt(empty, 0, 0, 0);
    DeleteProjekt(empty);
    ExpectMemoryReturned();
}

// A new project shows positions in the unit the new-project option word names (the
// first unit bit set), SMPTE at the synchronisation's frame rate.
TEST_F(ProjektTest, NewProjectsTakeTheTimeFormatOfTheNewProjectOptions) {
    EngineSettings& s = GetEngineSettings();
    const EngineSettings saved = s;
    const struct {
        int32_t flags, smpteType, format;
    } cases[] = {{0x14084, 4, 13}, {0x14084, 2, 16}, {0x4, 5, 12}, {0x4, 6, 15}, {0x4, 99, 13}, {0x2 | 0x4, 4, 2},
                 {0x20, 4, 6},     {0x1 | 0x20, 4, 6}, {0x1, 4, 1},  {0x800, 4, 7}, {0x8000, 4, 9}, {0x40000, 4, 10},
                 {0x80000, 4, 11}, {0x100000, 4, 17}, {0, 4, 7}};
    for (const auto& c : cases) {
        s.NewVipFlags = c.flags;
        s.SyncSMPTEType = c.smpteType;
        ProjektInfo* v = NewProject(2, 2, 1000);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->pi_TimeFormat, c.format) << std::hex << c.flags << " type " << c.smpteType;
        DeleteProjekt(v);
    }
    s = saved;
    ExpectMemoryReturned();
}

TEST_F(ProjektTest, AuxChannelsComeWhenFirstAskedForAndGoWithTheProject) {
    for (int kind : {1, 2}) {
        ProjektInfo* p = NewProject(kind, 2, 1000);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->pi_AuxChannels, nullptr) << "kind " << kind;
        MixChannel* aux = GetAuxChannels(p);
        ASSERT_NE(aux, nullptr);
        const auto* bytes = reinterpret_cast<const unsigned char*>(aux);
        const size_t size = kAuxChannels * sizeof(MixChannel);
        EXPECT_EQ(std::count(bytes, bytes + size, 0), static_cast<std::ptrdiff_t>(size)) << "kind " << kind;
        aux[kAuxChannels - 1].mc_Flags = 7;
        EXPECT_EQ(GetAuxChannels(p), aux);
        EXPECT_EQ(GetAuxChannels(p)[kAuxChannels - 1].mc_Flags, 7u);
        if (kind == 2) CreateUndoProjekt(p, 0, 0, 0);  // an undo copy does not share them
        DeleteProjekt(p);
    }
    ExpectMemoryReturned();
}

// A virtual project mixes through its master bus and surround setup from its
// creation; a wave project (a source that objects read) and an undo copy make them
// on first use. Unmade, they read as a new project's; made, they are a new
// project's, the master bus first in the bus list, and go with the project.
TEST_F(ProjektTest, MasterBusAndSurroundSetupOfWaveProjectsComeOnFirstUse) {
    ProjektInfo* v = NewProject(2, 2, 1000);
    ASSERT_NE(v, nullptr);
    ASSERT_NE(v->pi_MasterBus, nullptr);
    ASSERT_NE(v->pi_Surround, nullptr);
    EXPECT_EQ(HeadOf<BusRecord>(&v->pi_Buses), v->pi_MasterBus);
    EXPECT_EQ(v->pi_BusCount, 1);
    ProjektInfo* copy = CreateUndoProjekt(v, 0, 1, 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->pi_MasterBus, nullptr);
    EXPECT_EQ(copy->pi_Surround, nullptr);

    ProjektInfo* w = NewProject(1, 1, 1000);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->pi_MasterBus, nullptr);
    EXPECT_EQ(w->pi_Surround, nullptr);
    EXPECT_EQ(w->pi_BusCount, 0);
    for (ProjektInfo* p : {w, v}) {
        const BusRecord& bus = MasterBusOf(p);
        EXPECT_EQ(bus.bus_Output, 0);
        EXPECT_EQ(bus.bus_Channel.mc_Flags, 0u);
        EXPECT_TRUE(std::all_of(std::begin(bus.bus_GainTable), std::end(bus.bus_GainTable), [](float g) { return g == 1.0f; }));
        const SurroundSetup& s = SurroundOf(p);
        EXPECT_EQ(s.SurroundOn, 0);
        EXPECT_EQ(s.SpeakerCount, 5);
        EXPECT_EQ(s.LfeCount, 1);
        EXPECT_EQ(std::vector<int32_t>(s.SpeakerOrder, s.SpeakerOrder + 7), (std::vector<int32_t>{0, 1, 4, 5, 2, 3, 6}));
        EXPECT_EQ(std::vector<int32_t>(s.SpeakerDevice, s.SpeakerDevice + 7), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6}));
        EXPECT_EQ(s.SpeakerPlace[5], 16777216);
    }
    EXPECT_EQ(w->pi_MasterBus, nullptr);  // reading made nothing

    BusRecord* bus = ProjektMasterBus(w);
    ASSERT_NE(bus, nullptr);
    EXPECT_EQ(ProjektMasterBus(w), bus);
    EXPECT_EQ(&MasterBusOf(w), bus);
    EXPECT_EQ(HeadOf<BusRecord>(&w->pi_Buses), bus);
    EXPECT_EQ(w->pi_BusCount, 1);
    EXPECT_EQ(std::count(std::begin(bus->bus_GainTable), std::end(bus->bus_GainTable), 1.0f), 1024);
    bus->bus_Output = 3;
    EXPECT_EQ(MasterBusOf(w).bus_Output, 3);
    EXPECT_EQ(MasterBusOf(v).bus_Output, 0);
    SurroundSetup* s = ProjektSurround(w);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(ProjektSurround(w), s);
    EXPECT_EQ(s->SpeakerCount, 5);
    s->SurroundOn = 1;
    EXPECT_EQ(SurroundOf(w).SurroundOn, 1);
    EXPECT_EQ(SurroundOf(v).SurroundOn, 0);
    ASSERT_NE(ProjektMasterBus(copy), nullptr);
    ASSERT_NE(ProjektSurround(copy), nullptr);
    DeleteProjekt(w);
    DeleteProjekt(v);
    ExpectMemoryReturned();
}

TEST_F(ProjektTest, FileBasedWaveProjectAndFindOpenProjekt) {
    ProjektRequest r{};
    r.pr_Sample.sr_Length = 44100;
    r.pr_Sample.sr_Bits = 16;
    r.pr_Sample.sr_Flags = SF_FILE | SF_RIFF | SF_SINGLE_CHANNEL;
    r.pr_Sample.sr_Tracks = 1;
    r.pr_Sample.sr_Kind = 1;
    r.pr_Sample.sr_Name = "take.wav";
    folder = plat::os::ToWindowsPath(dir.Path());
    std::snprintf(r.pr_Sample.sr_SourceName, sizeof r.pr_Sample.sr_SourceName, "%stake.wav", folder.c_str());
    r.pr_Sample.sr_Folder = folder.c_str();
    r.pr_SampleRate = 44100;
    ProjektInfo* w = CreateProjekt(&r);
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(w->pi_Name, "take.HDP");
    EXPECT_TRUE(std::filesystem::exists(dir.File("take.wav")));
    EXPECT_TRUE(std::filesystem::exists(dir.File("take.H2")));  // asymmetric peak file of track 0
    EXPECT_EQ(CreateProjekt(&r), w);  // take.wav in that folder is already open
    // Found again without regard to case; the name in another folder is another file.
    std::string upperFolder = folder;
    for (char& c : upperFolder) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ProjektRequest other = r;
    other.pr_Sample.sr_Name = "TAKE.Wav";
    other.pr_Sample.sr_Folder = upperFolder.c_str();
    EXPECT_EQ(FindOpenProjekt(&other), w);
    const std::string deeper = folder + "x\\";
    other.pr_Sample.sr_Folder = deeper.c_str();
    EXPECT_EQ(FindOpenProjekt(&other), nullptr);
    other.pr_Sample.sr_Folder = upperFolder.c_str();
    other.pr_Sample.sr_Name = "takes.wav";
    EXPECT_EQ(FindOpenProjekt(&other), nullptr);
    EXPECT_TRUE(IsProjektValid(w));
    EXPECT_TRUE(IsTrackOfWaveProjekt(HeadOf<SampleInfo>(&w->pi_TrackList)));
    DeleteProjekt(w);
    EXPECT_FALSE(IsProjektValid(w));
    ExpectMemoryReturned();
}

TEST_F(ProjektTest, RegistryTestsCompareAddressesOnly) {
    ProjektInfo* v = NewProject(2, 2, 1000);
    ProjektInfo* w = NewProject(1, 1, 1000);
    SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList);
    PlayListEntry* o = AddObject(t, 0, 10, "x");
    o->ple_Source = w;
    MarkerListEntry* m = CreateMarkerListEntry("T", 1);
    m->ple_Kind = PLE_MARKER;  // freed with the project's markers by its kind
    EXPECT_FALSE(IsMarkerOfProjekt(v, m));  // empty list: not walked
    AddTail(&v->pi_MarkerLists[0], &m->node, &v->pi_MarkerCounts[0]);
    EXPECT_TRUE(IsVirtualProjekt(v));
    EXPECT_FALSE(IsVirtualProjekt(w));
    EXPECT_TRUE(IsProjektValid(w));
    EXPECT_FALSE(IsProjektValid(v));
    EXPECT_TRUE(IsTrackOfProjekt(v, t));
    EXPECT_TRUE(IsObjectOfProjekt(v, o));
    EXPECT_FALSE(IsObjectOfProjekt(w, o));
    EXPECT_TRUE(IsMarkerOfProjekt(v, m));
    EXPECT_TRUE(IsTrackDisplayOfProjekt(v, &t->si_Displays[0]));
    EXPECT_FALSE(IsTrackDisplayOfProjekt(v, &t->si_Displays[1]));  // one display section
    EXPECT_EQ(FindVirtualProjektUsingWave(w), v);
    // The answers follow the lists and their counters however these were changed.
    RemoveNode(&w->node, &sb_Projekts);
    EXPECT_FALSE(IsProjektValid(w));
    AddHead(&GI->gi_WaveProjects, &w->node, &sb_Projekts);
    EXPECT_TRUE(IsProjektValid(w));
    sb_Projekts = 0;  // a counter of none: no node of the list is looked at
    EXPECT_FALSE(IsProjektValid(w));
    sb_Projekts = 1;
    EXPECT_TRUE(IsProjektValid(w));
    EXPECT_FALSE(IsVirtualProjekt(w));
    EXPECT_EQ(CloseProjekt(nullptr, 0), 0);
    EXPECT_EQ(ActivateProjekt(v, 1), 1);
    EXPECT_EQ(GI->gi_CurrentProject, v);
    DeleteProjekt(v);
    EXPECT_FALSE(IsVirtualProjekt(v));
    EXPECT_EQ(GI->gi_CurrentProject, nullptr);
    EXPECT_EQ(CloseAllProjekts(0), 1);
    EXPECT_FALSE(IsProjektValid(w));

    struct {
        const char* path;
        int root;
    } roots[] = {{"C:", 1}, {"C:\\", 1}, {"C:\\x", 0}, {"1:\\", 0}, {"C", 0}};
    for (auto& c : roots) EXPECT_EQ(IsDriveRoot(c.path), c.root) << c.path;
    std::string a = "C:\\Audio\\", b = "c:\\audio";
    EXPECT_EQ(SamePath(&a, &b), 0);
    const std::string nested = plat::os::ToWindowsPath(dir.Path()) + "a\\b\\c";
    EXPECT_EQ(CreateFolderPath(nested), 1);
    EXPECT_EQ(FolderExists(nested + "\\"), 1);
    EXPECT_EQ(FolderExists("Q:\\"), 1);
    ExpectMemoryReturned();
}

TEST_F(ProjektTest, UndoCopiesLimitKeepAndOperationIds) {
    GetEngineSettings().UndoLevels = 3;
    ProjektInfo* v = NewProject(2, 1, 1000);
    for (int i = 0; i < 3; ++i) CreateUndoProjekt(v, 0, 0, 0);
    EXPECT_EQ(v->pi_UndoCount, 3);
    ProjektInfo* oldest = TailOf<ProjektInfo>(&v->pi_UndoList);
    std::snprintf(PrevOf(oldest)->pi_UndoName, sizeof oldest->pi_UndoName, "second oldest");
    oldest->pi_UndoKeep = 1;
    CreateUndoProjekt(v, 0, 0, 0);
    EXPECT_EQ(v->pi_UndoCount, 3);
    EXPECT_EQ(TailOf<ProjektInfo>(&v->pi_UndoList), oldest);  // the kept copy stays
    for (ProjektInfo* c = HeadOf<ProjektInfo>(&v->pi_UndoList); c; c = NextOf(c))
        EXPECT_STRNE(c->pi_UndoName, "second oldest");
    const std::string name = HeadOf<ProjektInfo>(&v->pi_UndoList)->pi_UndoName;
    EXPECT_EQ(name.rfind("Unknown\t", 0), 0u);
    EXPECT_TRUE(HeadOf<ProjektInfo>(&v->pi_UndoList)->pi_State & PS_UNDOCOPY);

    DeleteAllUndoCopies(v);
    CreateUndoProjekt(v, 0, 0, 7);
    CreateUndoProjekt(v, 0, 0, 7);  // the same gesture replaces its copy
    EXPECT_EQ(v->pi_UndoCount, 1);
    CreateUndoProjekt(v, 0, 0, 8);
    EXPECT_EQ(v->pi_UndoCount, 2);

    v->pi_Flags |= PF_NOUNDO;
    EXPECT_EQ(CreateUndoProjekt(v, 0, 0, 0), nullptr);
    DeleteProjekt(v);
    ExpectMemoryReturned();
}

TEST_F(ProjektTest, UndoAndRedoReproduceTheProjectExactly) {
    std::vector<std::string> messages;
    AppHooks h;
    h.showMessageBox = [&](const std::string& t, uint32_t, uint32_t) {
        messages.push_back(t);
        return IDOK;
    };
    InstallAppHooks(h);
    ProjektInfo* w = NewProject(1, 1, 100000);
    ProjektInfo* v = NewProject(2, 2, 100000);
    SampleInfo* t1 = HeadOf<SampleInfo>(&v->pi_TrackList);
    SampleInfo* t2 = NextOf(t1);
    auto addSourced = [&](SampleInfo* t, int32_t s, int32_t e, const char* n) {
        PlayListEntry* o = AddObject(t, s, e, n);
        o->ple_Source = w;
        o->ple_Sample = HeadOf<SampleInfo>(&w->pi_TrackList);
        LockSample(o->ple_Sample);
        return o;
    };
    addSourced(t1, 0, 1000, "first");
    CreateUndoProjekt(v, 0, 0, 0);  // state A
    const std::string stateA = DumpProjekt(v);

    PlayListEntry* moved = HeadOf<PlayListEntry>(&t1->si_ObjectList);
    moved->ple_StartZeit = 500;
    moved->ple_EndZeit = 1500;
    addSourced(t2, 2000, 3000, "a much longer object name beyond the inline buffer");
    RubberListEntry* pt = CreateRubberListEntry("T", 1);
    pt->rle_Position = 42;
    AddTail(&t1->si_Curves[0].tc_Points, &pt->node, &t1->si_Curves[0].tc_PointCount);
    MarkerListEntry* m = CreateMarkerListEntry("T", 1);
    m->ple_Kind = PLE_MARKER;
    m->mle_Start = m->mle_End = 777;
    SetMarkerName(m, "Verse");
    AddTail(&v->pi_MarkerLists[0], &m->node, &v->pi_MarkerCounts[0]);
    v->pi_Tempo = 90.0;
    CreateUndoProjekt(v, 0, 0, 0);  // state B
    const std::string stateB = DumpProjekt(v);
    ASSERT_NE(stateA, stateB);

    EXPECT_EQ(UndoProjekt(v, 0), 0);
    EXPECT_EQ(DumpProjekt(v), stateA);
    EXPECT_EQ(UndoProjekt(v, 0), 0);  // only two copies
    EXPECT_EQ(messages.back(), "No Undo available");
    EXPECT_EQ(RedoProjekt(v), 0);
    EXPECT_EQ(DumpProjekt(v), stateB);
    EXPECT_EQ(RedoProjekt(v), 0);
    EXPECT_EQ(messages.back(), "No Redo available");

    // An edit after an undo drops the redo copies.
    UndoProjekt(v, 0);
    CreateUndoProjekt(v, 0, 0, 0);
    EXPECT_EQ(v->pi_UndoCount, 2);
    EXPECT_EQ(v->pi_UndoPosition, 0);

    // The history list and the drop-down menus.
    int selected = -1;
    EXPECT_EQ(UndoHistoryLines(v, &selected).size(), 2u);
    EXPECT_EQ(selected, 0);
    EXPECT_EQ(UndoStepsMenuItems(v, 0).size(), 1u);
    EXPECT_TRUE(UndoStepsMenuItems(v, 1).empty());

    GetEngineSettings().UndoFlags = 0;
    EXPECT_EQ(UndoProjekt(v, 0), 0);
    EXPECT_EQ(messages.back(), "Undo/Redo is not activated for virtual projects");
    DeleteProjekt(v);
    // Every object and undo copy gave back its lock on the source track, so the
    // wave project that nobody uses any more was closed with the virtual project.
    EXPECT_FALSE(IsProjektValid(w));
    ExpectMemoryReturned();
}

// A track made anew plays through the order of a new track: gain and pan first,
// volume and the post-fader sends last.
TEST_F(ProjektTest, ANewTrackHasTheNewTrackEffectOrder) {
    ProjektInfo* v = NewProject(1, 1, 1000);
    SampleRequest req{};
    req.sr_Length = 10;
    req.sr_Bits = 16;
    req.sr_Flags = SF_RAM;
    SampleInfo* made = CreateSample(v, &req, nullptr, 0);
    ASSERT_NE(made, nullptr);
    const uint8_t want[20] = {72, 75, 70, 4, 69, 2, 200, 39, 74, 71, 38, 73};
    EXPECT_EQ(std::memcmp(made->si_MixChannel.mc_EffectOrder, want, 20), 0);
    DeleteSample(v, made);
    DeleteProjekt(v);
    ExpectMemoryReturned();
}

TEST_F(ProjektTest, RestoringFewerTracksRemovesFromTheFront) {
    ProjektInfo* v = NewProject(2, 1, 1000);
    AddObject(HeadOf<SampleInfo>(&v->pi_TrackList), 0, 10, "only");
    CreateUndoProjekt(v, 0, 0, 0);
    const std::string one = DumpProjekt(v);
    SampleRequest req{};
    req.sr_Length = 10;
    req.sr_Bits = 16;
    req.sr_Flags = SF_RAM;
    SampleInfo* extra = CreateSample(v, &req, nullptr, 0);
    extra->si_TrackNumber = 2;
    AddTail(&v->pi_TrackList, &extra->node, &v->pi_Mode);
    CreateUndoProjekt(v, 0, 0, 0);
    EXPECT_EQ(UndoProjekt(v, 0), 1);  // the track count changed
    EXPECT_EQ(v->pi_Mode, 1);
    EXPECT_EQ(HeadOf<SampleInfo>(&v->pi_TrackList), extra);  // the first record went
    EXPECT_EQ(DumpProjekt(v), one);
    DeleteProjekt(v);
    ExpectMemoryReturned();
}

// A track's sends are part of the undo copy: undo and redo bring back the send list
// of each state, and a range beyond the restored length ends at it.
TEST_F(ProjektTest, UndoCopiesKeepTheTrackSendsAndClampTheRanges) {
    ProjektInfo* v = NewProject(2, 1, 100000);
    ASSERT_NE(v, nullptr);
    GetEngineSettings().UndoFlags |= UNDO_VIRTUAL;
    SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList);
    auto setSends = [&](int32_t level) {
        FreeSendList(&t->si_MixChannel.mc_Sends);
        SendList one{};
        SendEntry e{3, 0x4u, level};
        one.sl_Count = 1;
        one.sl_Entries = &e;
        t->si_MixChannel.mc_Sends = CopySendList(&one);
    };
    auto level = [&]() -> int32_t {
        const SendList* l = t->si_MixChannel.mc_Sends;
        return l && l->sl_Count == 1 ? l->sl_Entries[0].se_Level : -99999;
    };
    setSends(1000);
    CreateUndoProjekt(v, 0, 0, 1);
    setSends(2000);
    v->pi_Length = 50000;
    v->pi_RangeInfo.ri_Left = 60000;
    v->pi_RangeInfo.ri_Right = 90000;
    CreateUndoProjekt(v, 0, 0, 2);
    ASSERT_EQ(UndoProjekt(v, 0), 0);
    EXPECT_EQ(level(), 1000);
    ASSERT_EQ(RedoProjekt(v), 0);
    EXPECT_EQ(level(), 2000);
    EXPECT_EQ(v->pi_Length, 50000);
    EXPECT_EQ(v->pi_RangeInfo.ri_Left, 50000);
    EXPECT_EQ(v->pi_RangeInfo.ri_Right, 50000);
    // The copies own their sends: deleting them leaves the track's list intact.
    DeleteAllUndoCopies(v);
    EXPECT_EQ(level(), 2000);
    DeleteProjekt(v);
    ExpectMemoryReturned();
}

// A new wave project's first track has the settings of a default mixer channel.
TEST_F(ProjektTest, NewWaveProjectTakesTheDefaultMixerSettings) {
    ProjektInfo* w = NewProject(1, 2, 1000);
    ASSERT_NE(w, nullptr);
    const MixChannel& mc = HeadOf<SampleInfo>(&w->pi_TrackList)->si_MixChannel;
    EXPECT_EQ(mc.mc_Settings[0], 1500.0f);
    EXPECT_EQ(mc.mc_Settings[2], 20.0f);
    EXPECT_EQ(mc.mc_Settings[3], 0.75f);
    DeleteProjekt(w);
}

// The built-in track layouts and the layout a new virtual project keeps.
TEST_F(ProjektTest, TrackLayoutsOfNewVirtualProjects) {
    struct Case {
        int32_t index, tracks, masterChannels, mixdownFiles;
        uint32_t mixdownFlags, evenFlags, oddFlags;
        int32_t evenPan, oddPan;
    } cases[] = {
        {0, 1, 1, 1, 0x222, 0x801, 0x1001, -32768, 32767}, {3, 8, 2, 2, 0x22, 0x801, 0x1001, -32768, 32767},
        {4, 1, 2, 1, 0xA2, 0x81, 0x81, 0, 0},               {9, 8, 2, 1, 0xA2, 0x81, 0x81, 0, 0},
        {10, 16, 2, 2, 0x22, 0x801, 0x1001, -32768, 32767}, {11, 0, 2, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const TrackTemplate* t = GetTrackTemplate(c.index);
        ASSERT_NE(t, nullptr) << c.index;
        EXPECT_EQ(t->tt_Tracks, c.tracks) << c.index;
        EXPECT_EQ(t->tt_MasterChannels, c.masterChannels) << c.index;
        EXPECT_EQ(t->tt_MixdownFiles, c.mixdownFiles) << c.index;
        EXPECT_EQ(t->tt_MixdownFlags, c.mixdownFlags) << c.index;
        EXPECT_EQ(GetLayoutTrackKind(c.index, 2), c.evenFlags) << c.index;
        EXPECT_EQ(GetLayoutTrackKind(c.index, 3), c.oddFlags) << c.index;
        EXPECT_EQ(GetLayoutTrackPan(c.index, 2), c.evenPan) << c.index;
        EXPECT_EQ(GetLayoutTrackPan(c.index, 3), c.oddPan) << c.index;
    }
    EXPECT_EQ(GetTrackTemplate(12), nullptr);
    EXPECT_EQ(GetTrackTemplate(-1), nullptr);
    ProjektRequest r{};
    r.pr_Sample.sr_Length = 1000;
    r.pr_Sample.sr_Bits = 16;
    r.pr_Sample.sr_Flags = SF_RAM;
    r.pr_Sample.sr_Tracks = 2;
    r.pr_Sample.sr_Kind = 2;
    r.pr_Sample.sr_Name = "layout.VIP";
    folder = plat::os::ToWindowsPath(dir.Path());
    r.pr_Sample.sr_Folder = folder.c_str();
    r.pr_SampleRate = 44100;
    r.pr_Template = 9;
    ProjektInfo* v = CreateProjekt(&r);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->pi_TemplateIndex, 9);
    EXPECT_EQ(v->pi_TrackTemplate, GetTrackTemplate(9));
    DeleteProjekt(v);

    // A new project asking for its layout's tracks: mono pairs hard left and right, or
    // stereo tracks at the centre; a request without that keeps its own kind.
    struct Made {
        int32_t layout;
        uint32_t options, firstKind, secondKind;
        int32_t firstPan, secondPan;
    } made[] = {{2, PR_LAYOUT_TRACKS, 0x801, 0x1001, -32768, 32767}, {5, PR_LAYOUT_TRACKS, 0x81, 0x81, 0, 0},
                {2, 0, SF_RAM, SF_RAM, 0, 0}};
    for (const Made& m : made) {
        r.pr_Template = m.layout;
        r.pr_Options = m.options;
        v = CreateProjekt(&r);
        ASSERT_NE(v, nullptr);
        SampleInfo* first = HeadOf<SampleInfo>(&v->pi_TrackList);
        EXPECT_EQ(first->si_Flags & 0x18FFu, m.firstKind) << m.layout;
        EXPECT_EQ(NextOf(first)->si_Flags & 0x18FFu, m.secondKind) << m.layout;
        EXPECT_EQ(first->si_MixChannel.mc_Pan, m.firstPan) << m.layout;
        EXPECT_EQ(NextOf(first)->si_MixChannel.mc_Pan, m.secondPan) << m.layout;
        DeleteProjekt(v);
    }
}

TEST_F(ProjektTest, TrackAndBusLimitsNameTheirMaximum) {
    std::vector<std::string> messages;
    AppHooks h;
    h.showMessageBox = [&](const std::string& t, uint32_t, uint32_t) {
        messages.push_back(t);
        return IDOK;
    };
    InstallAppHooks(h);
    EXPECT_EQ(CheckTrackLimit(999), 1);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(CheckTrackLimit(1000), 0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages.back(), "Qorvane supports a maximum of 999 tracks!");
    EXPECT_EQ(CheckBusLimit(999, 4), 1);
    EXPECT_EQ(CheckBusLimit(1000, 2), 0);
    EXPECT_EQ(messages.back(), "This version of Qorvane allows only a maximal number of 999 Submix Busses.");
    EXPECT_EQ(CheckBusLimit(1000, 6), 0);
    EXPECT_EQ(messages.back(), "This version of Qorvane allows only a maximal number of 999 AUX Busses.");
    EXPECT_EQ(CheckBusLimit(1000, 1), 1);
    EXPECT_EQ(messages.size(), 3u);
}

// The first undo copy duplicates every object (its records made in one chunk); a later
// copy shares each unchanged object of the copy before it (a proxy) and duplicates the
// changed ones, whatever their order on the track.
TEST_F(ProjektTest, UndoCopiesShareTheUnchangedObjectsOfTheCopyBefore) {
    ProjektInfo* v = NewProject(2, 2, 100000);
    ASSERT_NE(v, nullptr);
    SampleInfo* t1 = HeadOf<SampleInfo>(&v->pi_TrackList);
    SampleInfo* t2 = NextOf(t1);
    std::vector<PlayListEntry*> live;
    for (int i = 0; i < 300; ++i) live.push_back(AddObject(i < 200 ? t1 : t2, (i % 200) * 100, (i % 200) * 100 + 50, "o"));
    const int32_t poolsBefore = GI->gi_ObjectPoolCount;
    ProjektInfo* first = CreateUndoProjekt(v, 0, 1, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(GI->gi_ObjectPoolCount, poolsBefore + 1);  // one chunk for all 300 copies (six without it)
    for (PlayListEntry* e = HeadOf<PlayListEntry>(&HeadOf<SampleInfo>(&first->pi_TrackList)->si_ObjectList); e; e = NextOf(e))
        EXPECT_EQ(e->ple_Kind, PLE_OBJECT);

    live[5]->ple_EndZeit += 7;  // changed
    // The last object of the first track moves, unchanged, to its front.
    RemoveNode(&live[199]->node, &t1->si_Objects);
    AddHead(&t1->si_ObjectList, &live[199]->node, &t1->si_Objects);
    ProjektInfo* second = CreateUndoProjekt(v, 0, 1, 0);
    ASSERT_NE(second, nullptr);
    SampleInfo* c1 = HeadOf<SampleInfo>(&second->pi_TrackList);
    for (SampleInfo* c = c1; c; c = NextOf(c)) {
        int index = 0;
        for (PlayListEntry* e = HeadOf<PlayListEntry>(&c->si_ObjectList); e; e = NextOf(e), ++index) {
            PlayListEntry* o = ResolveObject(e);
            const bool changed = c == c1 && index == 6;  // live[5]
            EXPECT_EQ(e->ple_Kind, changed ? PLE_OBJECT : PLE_UNDOPROXY) << index;
            const PlayListEntry* want = live[c == c1 ? (index == 0 ? 199 : index - 1) : 200 + index];
            EXPECT_EQ(o->ple_Id, want->ple_Id) << index;
            EXPECT_EQ(o->ple_StartZeit, want->ple_StartZeit) << index;
            EXPECT_EQ(o->ple_EndZeit, want->ple_EndZeit) << index;
        }
        EXPECT_EQ(index, c == c1 ? 200 : 100);
    }
    DeleteProjekt(v);
    ExpectMemoryReturned();
}

// The first undo copy keeps the objects of a track packed (each record as the words
// that differ from the record of its kind before it) and gives them back bit for bit:
// every object record, extension record, curve and point, whichever of its words
// differ from the record before (the first, a middle or the last word, none, all).
// A track with an object that cannot be packed keeps all its objects as records;
// the ids and the user counts on the source are those that record copies take.
TEST_F(ProjektTest, TheFirstUndoCopyGivesBackEveryPackedRecordBitForBit) {
    ProjektInfo* w = NewProject(1, 1, 100000);
    ProjektInfo* v = NewProject(2, 3, 100000);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(v, nullptr);
    SampleInfo* source = HeadOf<SampleInfo>(&w->pi_TrackList);
    SampleInfo* t1 = HeadOf<SampleInfo>(&v->pi_TrackList);
    SampleInfo* t3 = NextOf(NextOf(t1));
    struct Row {
        int32_t start;
        uint32_t flags;      // a middle word of the record
        int32_t fillStamp;   // the record's last word
        int32_t word1;       // the word after the kind and the id
        const char* name;
        bool ext;
        int32_t extFirst;    // the extension record's first word
        int32_t extWave;     // a middle word
        double extEnd;       // its last word
        std::vector<int> points;  // a curve for each, with that many points
        bool sourced;
    };
    const std::vector<Row> rows = {
        {0, 0, 0, 0, "plain", false, 0, 0, 0.0, {}, true},
        {100, PLE_SELECTED, 5, 3, "plain", true, 7, 0, 1.5, {0, 0, 0, 0}, true},
        {200, PLE_SELECTED, 5, 3, "plain", true, 7, 0, 1.5, {0, 0, 0, 0}, true},  // as the one before
        {300, PLE_LOOP, -1, -8, "a name of twenty-nine letters", true, 7, 0, 2.5, {3, 0, 1}, false},
        {400, PLE_LOOP, -1, -8, "x", true, -7, 123456, 2.5, {2}, true},
        {500, 0xFFFFFFFFu, 0x7FFFFFFF, 0x55555555, "all", false, 0, 0, 0.0, {}, true},
        {600, 0, 0, 0, "", true, 0, 0, 0.0, {5, 5}, true},
        {700, PLE_MARKED, 9, 1, "last", true, 0, 99, -0.25, {1, 0, 0, 0, 2}, false},
    };
    std::vector<PlayListEntry*> objects;
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        PlayListEntry* o = AddObject(t1, r.start, r.start + 50, r.name);
        o->ple_Flags = r.flags;
        o->ple_CacheFillStamp = r.fillStamp;
        o->ple_Word1 = r.word1;
        o->ple_FadeInShape = 0.125 * static_cast<double>(i);
        o->ple_EffectOrder[19] = static_cast<uint8_t>(i);
        if (r.sourced) {
            o->ple_Source = w;
            o->ple_Sample = source;
            LockSample(source);
        }
        if (r.ext) {
            ObjectExtInfo* e = GetObjectExtInfo(o, 1);
            e->oe_Words[0] = r.extFirst;
            e->oe_Words[kOeWaveStart] = r.extWave;
            e->oe_EndQuarters = r.extEnd;
        }
        for (size_t b = 0; b < r.points.size(); ++b) {
            auto* band = AllocRecord<RubberBand>(44);
            std::memset(static_cast<void*>(band), 0, sizeof *band);
            InitListUnlocked(&band->rb_Points, &band->rb_PointCount);
            band->rb_ParamId = static_cast<int32_t>(b);
            band->rb_Flags = static_cast<int32_t>(i);
            band->rb_Words[1] = static_cast<int32_t>(b * 3 + i);
            band->rb_Highest = static_cast<float>(std::min<size_t>(b, 3));  // the fifth as the fourth
            std::snprintf(band->rb_Name, sizeof band->rb_Name, "curve %zu", b);
            for (int k = 0; k < r.points[b]; ++k) {
                RubberListEntry* p = CreateRubberListEntry("T", 1);
                p->rle_Position = r.start + k * 10;
                p->rle_Value = 30000.0f - static_cast<float>(k);
                p->rle_Shape = k % 2;
                p->rle_Word = k == 0 ? 4 : 0;
                p->rle_Absolute = 0.5 * k - static_cast<double>(b);
                AddTail(&band->rb_Points, &p->node, &band->rb_PointCount);
            }
            AddTail(&o->ple_CurveList, &band->node, &o->ple_Curves);
        }
        objects.push_back(o);
    }
    // The third track: packable objects, then one with a channel map.
    std::vector<PlayListEntry*> unpacked;
    for (int i = 0; i < 3; ++i) {
        PlayListEntry* o = AddObject(t3, i * 100, i * 100 + 50, "u");
        o->ple_Source = w;
        o->ple_Sample = source;
        LockSample(source);
        GetObjectExtInfo(o, 1)->oe_Words[1] = i;
        if (i == 2) GetObjectChannelMap(o, 1);
        unpacked.push_back(o);
    }
    const int32_t users = source->si_Users;
    const int32_t idBefore = NextObjectId();  // the last id taken
    SetObjectIdCounter(idBefore);

    ProjektInfo* first = CreateFirstUndoProjekt(v, 0, 1, 0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->pi_PackedObjects, nullptr);
    EXPECT_TRUE(IsListEmpty(&HeadOf<SampleInfo>(&first->pi_TrackList)->si_ObjectList));  // packed
    // A copy of every object took an id and a user count on its source, packed or not.
    const int32_t idAfter = NextObjectId();
    SetObjectIdCounter(idAfter);
    EXPECT_EQ(idAfter, idBefore + static_cast<int32_t>(objects.size() + unpacked.size()) + 1);
    EXPECT_EQ(source->si_Users, users + 6 + 3);
    // The third track's objects are records already, in their order.
    SampleInfo* c3 = NextOf(NextOf(HeadOf<SampleInfo>(&first->pi_TrackList)));
    std::vector<PlayListEntry*> copied;
    for (PlayListEntry* e = HeadOf<PlayListEntry>(&c3->si_ObjectList); e; e = NextOf(e)) copied.push_back(e);
    ASSERT_EQ(copied.size(), unpacked.size());
    for (size_t i = 0; i < copied.size(); ++i) {
        EXPECT_EQ(copied[i]->ple_Id, unpacked[i]->ple_Id);
        EXPECT_EQ(copied[i]->ple_ExtInfo->oe_Words[1], static_cast<int32_t>(i));
        EXPECT_EQ(copied[i]->ple_ChannelMap != nullptr, i == 2);
    }
    // Dropped, the copy gives back every count it holds.
    DeleteAllUndoCopies(v);
    EXPECT_EQ(source->si_Users, users);
    first = CreateFirstUndoProjekt(v, 0, 1, 0);
    ASSERT_NE(first, nullptr);

    UnpackUndoObjects(first);
    EXPECT_EQ(first->pi_PackedObjects, nullptr);
    EXPECT_EQ(source->si_Users, users + 6 + 3);
    // Each record as its original with the fields that a copy holds for itself set as
    // a copy sets them, compared byte for byte (padding included).
    auto expectSame = [](const void* copy, const void* original, size_t bytes, const std::string& what) {
        const auto* a = static_cast<const unsigned char*>(copy);
        const auto* b = static_cast<const unsigned char*>(original);
        const size_t at = static_cast<size_t>(std::mismatch(a, a + bytes, b).first - a);
        EXPECT_EQ(at, bytes) << what << " differs at byte " << at;
    };
    SampleInfo* c1 = HeadOf<SampleInfo>(&first->pi_TrackList);
    ASSERT_EQ(c1->si_Objects, static_cast<int32_t>(objects.size()));
    PlayListEntry* got = HeadOf<PlayListEntry>(&c1->si_ObjectList);
    for (size_t i = 0; i < objects.size(); ++i, got = NextOf(got)) {
        ASSERT_NE(got, nullptr);
        const PlayListEntry* o = objects[i];
        const std::string row = "row " + std::to_string(i);
        EXPECT_EQ(got->ple_Name, got->ple_NameBuffer) << row;
        EXPECT_STREQ(got->ple_Name, o->ple_Name) << row;
        EXPECT_EQ(got->ple_RefCount, 1) << row;
        EXPECT_EQ(got->ple_Curves, o->ple_Curves) << row;
        ASSERT_EQ(got->ple_ExtInfo != nullptr, o->ple_ExtInfo != nullptr) << row;
        PlayListEntry want;
        std::memcpy(static_cast<void*>(&want), o, sizeof want);
        want.node = got->node;
        want.ple_Name = got->ple_Name;
        want.ple_RefCount = 1;
        want.ple_CurveList = got->ple_CurveList;
        want.ple_ExtInfo = got->ple_ExtInfo;
        expectSame(got, &want, sizeof want, row + " object");
        if (o->ple_ExtInfo) {
            EXPECT_NE(got->ple_ExtInfo, o->ple_ExtInfo) << row;
            expectSame(got->ple_ExtInfo, o->ple_ExtInfo, sizeof(ObjectExtInfo), row + " extension");
        }
        RubberBand* gb = HeadOf<RubberBand>(&got->ple_CurveList);
        for (RubberBand* ob = HeadOf<RubberBand>(&o->ple_CurveList); ob; ob = NextOf(ob), gb = NextOf(gb)) {
            ASSERT_NE(gb, nullptr) << row;
            ASSERT_EQ(gb->rb_PointCount, ob->rb_PointCount) << row;
            RubberBand wantBand;
            std::memcpy(static_cast<void*>(&wantBand), ob, sizeof wantBand);
            wantBand.node = gb->node;
            wantBand.rb_Points = gb->rb_Points;
            expectSame(gb, &wantBand, sizeof wantBand, row + " curve " + ob->rb_Name);
            RubberListEntry* gp = HeadOf<RubberListEntry>(&gb->rb_Points);
            for (RubberListEntry* op = HeadOf<RubberListEntry>(&ob->rb_Points); op; op = NextOf(op), gp = NextOf(gp)) {
                ASSERT_NE(gp, nullptr) << row;
                RubberListEntry wantPoint;
                std::memcpy(static_cast<void*>(&wantPoint), op, sizeof wantPoint);
                wantPoint.node = gp->node;
                expectSame(gp, &wantPoint, sizeof wantPoint, row + " point");
            }
            EXPECT_EQ(gp, nullptr) << row;
        }
        EXPECT_EQ(gb, nullptr) << row;
    }
    EXPECT_EQ(got, nullptr);
    DeleteProjekt(v);
    EXPECT_FALSE(IsProjektValid(w));
    ExpectMemoryReturned();
}
