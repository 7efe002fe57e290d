// Record file names of tracks, and the names a new virtual project gives its tracks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "audio/record/RecordNames.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/samples/PageCache.h"
#include "engine/projects/Projekt.h"
#include "platform/os/files/Path.h"
#include "storage/wave/WaveMarkers.h"

TEST(RecordNames, TrackNumberFormAndExtension) {
    ProjektInfo pi{};
    SampleInfo first{};
    InitList(&pi.pi_TrackList, &pi.pi_Mode);
    struct Case {
        uint32_t firstFlags;
        int32_t index;
        uint32_t flags;
        int stereo;
        const char* want;
    } cases[] = {
        {SF_STEREO, 3, 0xA2, 0, "C:\\Songs\\take03.HDP"},   // a stereo first track: no "M"
        {0, 3, 0xA2, 0, "C:\\Songs\\take03M.HDP"},          // mono, not asked for the stereo form
        {0, 12, 0x1, 1, "C:\\Songs\\take12.RAP"},           // stereo form asked; RAM destination
        {0, -4, 0x2, 1, "C:\\Songs\\take00.HDP"},           // an index below 0 counts as 0
    };
    for (const Case& c : cases) {
        first.si_Flags = c.firstFlags;
        InitList(&pi.pi_TrackList, &pi.pi_Mode);
        AddTail(&pi.pi_TrackList, &first.node, &pi.pi_Mode);
        std::string out;
        BuildRecordFileName(&pi, "C:\\Songs\\take.VIP", &out, c.index, c.flags, c.stereo);
        EXPECT_EQ(out, c.want);
    }
    std::string out = "unchanged";
    BuildRecordFileName(nullptr, "C:\\Songs\\take.VIP", &out, 1, 0xA2, 1);
    EXPECT_EQ(out, "unchanged");
}

TEST(RecordNames, NewVirtualProjectNamesItsTracks) {
    qortest::ScratchDir dir;
    setenv("TMPDIR", dir.Path().c_str(), 1);
    ASSERT_EQ(CreateGlobalInfo(), 1);
    ResetEngineSettings();
    GetProjektHooks() = ProjektHooks();
    GetProjektHooks().buildRecordFileName = BuildRecordFileName;
    const std::string folder = plat::os::ToWindowsPath(dir.Path());
    ProjektRequest r = qortest::VirtualProjectRequest("song.VIP", 2, 1000, 44100, folder.c_str());
    r.pr_VisibleTracks = 2;
    ProjektInfo* v = CreateProjekt(&r);
    ASSERT_NE(v, nullptr);
    SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList);
    EXPECT_EQ(std::string(t->si_RecordFileName), folder + "song01.HDP");
    EXPECT_EQ(std::string(NextOf(t)->si_RecordFileName), folder + "song02.HDP");
    DeleteProjekt(v);
    GetProjektHooks() = ProjektHooks();
    FreeAllPages();
    FreeGlobalInfo();
}

TEST(RecordNames, NumberSuffixTakeNumbersAndTakeColours) {
    struct Suffix {
        const char* name;
        int32_t value;
        int result;
        const char* after;
    } suffixes[] = {
        {"Vocals_07.wav", -1, 7, "Vocals_07.wav"},   // read only
        {"Vocals_07.wav", -2, 8, "Vocals_8.wav"},    // the next number
        {"Take12", 3, 3, "Take3"},
        {"a1b22c", 100, 100, "a1b100c"},             // the last number
        {"NoDigits", 5, -1, "NoDigits"},
    };
    for (const Suffix& c : suffixes) {
        std::string name = c.name;
        EXPECT_EQ(SetNumberSuffix(&name, c.value), c.result) << c.name;
        EXPECT_EQ(name, c.after) << c.name;
    }
    struct Take {
        const char* name;
        int32_t n;
    } takes[] = {{"take12", 12}, {"TAKE3", 3}, {"Take007 vocals", 7}, {"Taki12", 0}, {"Take", 0}, {"Take x", 0}};
    for (const Take& t : takes) EXPECT_EQ(TakeNumberOfName(t.name), t.n) << t.name;
    // From 0x808080 the blue byte rises by 16 per take up to 0xF0, then the green byte.
    uint32_t colour = 0x808080;
    std::vector<uint32_t> seen;
    for (int i = 0; i < 9; ++i) seen.push_back(colour = NextTakeColour(colour));
    const std::vector<uint32_t> want = {0x908080, 0xA08080, 0xB08080, 0xC08080, 0xD08080,
                                        0xE08080, 0xF08080, 0xF09080, 0xF0A080};
    EXPECT_EQ(seen, want);
    EXPECT_EQ(NextTakeColour(0xF0F080), 0xF0F090u);
}

namespace {
std::vector<std::string> g_taken;
bool Taken(const std::string& name) {
    for (const std::string& t : g_taken)
        if (t == name) return true;
    return false;
}
}  // namespace

// The record file names of a track by sample format, layout, encoder, "Each Record
// Take in a new file" and the naming mode.
TEST(RecordNames, TrackRecordFileNames) {
    ProjektInfo pi{};
    SampleInfo track{};
    InitList(&pi.pi_TrackList, &pi.pi_Mode);
    InitList(&pi.pi_MarkerLists[0], &pi.pi_MarkerCounts[0]);
    InitList(&pi.pi_MarkerLists[1], &pi.pi_MarkerCounts[1]);
    InitList(&pi.pi_RangeList, &pi.pi_RangeCount);
    InitList(&track.si_ObjectList, &track.si_Objects);
    AddTail(&pi.pi_TrackList, &track.node, &pi.pi_Mode);
    pi.pi_Kind = 2;
    std::snprintf(track.si_RecordFileName, sizeof track.si_RecordFileName, "C:\\Rec\\Lead.Vocals.HDP");
    EngineSettings& s = GetEngineSettings();
    struct Case {
        uint32_t flags, flags4;
        uint32_t format;
        int stereo, mode;
        std::vector<std::string> taken;
        int32_t counter;
        const char* want;
    } cases[] = {
        {0, 0x40, 0x2, 1, 1, {}, 0, "LeadVocals_24.HDP"},
        {0x1000000, 0x40, 0x2, 0, 1, {}, 0, "LeadVocals_M32.HDP"},  // float wins over 24 bit
        {0, 0x40, 0x2, 0, 1, {}, 0, "LeadVocals_M24.HDP"},
        {0, 0, 0x2, 0, 1, {}, 0, "LeadVocalsM.HDP"},
        {0, 0, 0x1, 1, 1, {}, 0, "LeadVocals.RAP"},
        {0, 0, 0x20000002, 0, 1, {}, 0, "LeadVocals.HDP"},  // an encoder: no suffix
        {0, 0, 0x2, 0, 0, {"LeadVocalsM"}, 0, "LeadVocalsM_T004.HDP"},
        {0, 0, 0x2, 0, 1, {"LeadVocalsM", "LeadVocalsM_T004"}, 0, "LeadVocalsM_T005.HDP"},
        {0, 0x10000000, 0x2, 0, 1, {}, 0, "LeadVocalsM_T004.HDP"},
        {0, 0x10000000, 0x2, 0, 2, {"LeadVocalsM_T004"}, 0, "LeadVocalsM_00_T004.HDP"},
        {0, 0x10000000, 0x2, 0, 2, {"LeadVocalsM_T004", "LeadVocalsM_00_T004"}, 0, "LeadVocalsM_01_T004.HDP"},
        {0, 0x10000000, 0x2, 0, 1, {}, 7, "LeadVocalsM_T007.HDP"},  // the project's take counter
    };
    // The highest take number of the project is 3 (an object named "Take3").
    PlayListEntry take{};
    take.ple_Kind = PLE_OBJECT;
    char name[] = "Take3";
    take.ple_Name = name;
    AddTail(&track.si_ObjectList, &take.node, &track.si_Objects);
    for (const Case& c : cases) {
        s.Flags = c.flags;
        s.Flags4 = c.flags4;
        g_taken = c.taken;
        pi.pi_TakeCounter = c.counter;
        std::string out;
        BuildTrackRecordFileName(&pi, &out, 0, c.format, c.stereo, c.mode, Taken);
        EXPECT_EQ(out, c.want) << c.want;
    }
    std::string untouched = "x";
    BuildTrackRecordFileName(&pi, &untouched, 1, 0x2, 0, 1, Taken);  // no such track
    EXPECT_EQ(untouched, "x");
    ResetEngineSettings();
}

// Take names: the number after "Take" steps, an edited name keeps its number.
TEST(RecordNames, TakeNameSteps) {
    ProjektInfo pi{};
    InitList(&pi.pi_TrackList, &pi.pi_Mode);
    InitList(&pi.pi_MarkerLists[0], &pi.pi_MarkerCounts[0]);
    InitList(&pi.pi_MarkerLists[1], &pi.pi_MarkerCounts[1]);
    InitList(&pi.pi_RangeList, &pi.pi_RangeCount);
    pi.pi_Kind = 2;
    TakeName() = "Take 5";
    UpdateTakeName(&pi, 1);
    EXPECT_EQ(TakeName(), "Take 6");
    EXPECT_EQ(pi.pi_TakeCounter, 6);
    TakeName() = "Take7 vocal";
    TakeNumber() = 3;
    UpdateTakeName(nullptr, -1);
    EXPECT_EQ(TakeName(), "Take3");
    pi.pi_TakeCounter = 0;
    TakeName() = "whatever";
    UpdateTakeName(&pi, 0);
    EXPECT_EQ(TakeName(), "Take1");
    EXPECT_EQ(pi.pi_TakeCounter, 1);
    TakeName().clear();
}

// Object counts of a virtual project: by source project, by the missing-file position
// of an object without source, all objects; and the objects of wave samples whose
// source holds a valid tempo. Anything but a virtual project counts nothing.
TEST(RecordNames, ObjectCountsOfAVirtualProject) {
    ProjektInfo vip{}, waveA{}, waveB{};
    vip.pi_Kind = 2;
    waveA.pi_Kind = waveB.pi_Kind = 1;
    VrekRecord tempoA{}, tempoB{};
    ASSERT_TRUE(SetTempoValue(&tempoA, 120.0, false));
    ASSERT_TRUE(SetTempoValue(&tempoB, 300.0, false));  // beyond 240 BPM: no valid tempo
    waveA.pi_VrekRecord = &tempoA;
    waveB.pi_VrekRecord = &tempoB;
    SampleInfo tracks[2]{}, fileSample{}, midiSample{};
    fileSample.si_Flags = SF_FILE | SF_RIFF;
    midiSample.si_Flags = SF_MIDI;
    InitList(&vip.pi_TrackList, &vip.pi_Mode);
    EXPECT_EQ(CountObjectsUsingProjekt(&vip, nullptr, 0), 0);  // no track
    PlayListEntry objects[6]{};
    struct Object {
        int track;
        ProjektInfo* source;
        int32_t loadIndex;
        SampleInfo* sample;
    } layout[6] = {{0, &waveA, 0, &fileSample}, {0, &waveB, 0, &fileSample}, {1, &waveA, 0, &midiSample},
                   {1, nullptr, 3, nullptr},     {1, nullptr, 4, nullptr},     {1, &waveA, 0, &fileSample}};
    for (SampleInfo& t : tracks) {
        InitList(&t.si_ObjectList, &t.si_Objects);
        AddTail(&vip.pi_TrackList, &t.node, &vip.pi_Mode);
    }
    for (int i = 0; i < 6; ++i) {
        objects[i].ple_Kind = PLE_OBJECT;
        objects[i].ple_Source = layout[i].source;
        objects[i].ple_LoadIndex = layout[i].loadIndex;
        objects[i].ple_Sample = layout[i].sample;
        SampleInfo& t = tracks[layout[i].track];
        AddTail(&t.si_ObjectList, &objects[i].node, &t.si_Objects);
    }
    struct Case {
        ProjektInfo* pi;
        ProjektInfo* source;
        int32_t key;
        int32_t want;
    } cases[] = {
        {&vip, nullptr, 0, 6}, {&vip, &waveA, 0, 3}, {&vip, &waveB, 0, 1}, {&vip, nullptr, 3, 1},
        {&vip, &waveB, 4, 2},  {&vip, nullptr, 9, 0}, {&waveA, nullptr, 0, 0}, {nullptr, nullptr, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CountObjectsUsingProjekt(c.pi, c.source, c.key), c.want) << c.source << " key " << c.key;
    // Two wave objects of waveA count; its MIDI object and waveB's (no valid tempo) do not.
    EXPECT_EQ(CountObjectsWithTempo(&vip), 2);
    EXPECT_EQ(CountObjectsWithTempo(&waveA), 0);
    EXPECT_EQ(CountObjectsWithTempo(nullptr), 0);
}
