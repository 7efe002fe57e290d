// Shared pieces of the project-file tests: a fixture with a fresh engine, a scratch
// folder, captured message boxes and scripted requesters; a small RIFF builder for
// hand-made files; and a rich virtual project to save and load.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/memory/Memory.h"
#include "engine/samples/PageCache.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "engine/signal/RUBBBAND.h"
#include "engine/signal/RubbBandObject.h"
#include "engine/samples/Samples.h"
#include "engine/files/WaveFile.h"
#include "platform/os/files/Path.h"
#include "storage/project/LoadSave.h"
#include "storage/project/MixerImages.h"
#include "storage/project/ProjectChunks.h"
#include "storage/project/ProjectFile.h"

namespace projtest {

// --- RIFF builder --------------------------------------------------------------------
inline void PutLe(std::string* s, uint32_t v, int n = 4) {
    // Writes the lowest byte first, so 0x1234 becomes 34 12 00 00. The shift is on a 32-bit value,
    // so n must stay at 4 or below.
    for (int i = 0; i < n; ++i) s->push_back(static_cast<char>(v >> (8 * i)));
}
// The stored size counts the data alone, not the 8-byte header or the pad byte. Three data bytes
// give 12 bytes in all: 8 of header with a size of 3, the data, and one zero. TopChunks skips the
// same padding.
inline std::string Chunk(const char* id, const std::string& data) {
    std::string s(id, 4);
    PutLe(&s, static_cast<uint32_t>(data.size()));
    s += data;
    if (data.size() & 1) s.push_back('\0');
    return s;
}
// The four-character type is part of the chunk's data, so children of 10 bytes give a LIST size of
// 14.
inline std::string List(const char* type, const std::string& children) {
    return Chunk("LIST", std::string(type, 4) + children);
}
// The form type fills bytes 8 to 11, so the first child starts at offset 12, where TopChunks
// begins its walk.
inline std::string Form(const std::string& children) { return Chunk("RIFF", std::string("TRUV") + children); }
// Passes the size explicitly, so zero bytes inside the record do not end the string early.
inline std::string Rec(const ChunkRecord& r) { return std::string(reinterpret_cast<const char*>(r.Data()), r.Size()); }

inline void WriteFile(const std::string& local, const std::string& bytes) {
    // Binary mode keeps bytes that look like line ends unchanged on platforms that translate them.
    // The stream closes when the function returns, so the file can be read straight afterwards.
    std::ofstream f(local, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Offsets of chunks in a RIFF "TRUV" file: each top-level chunk's id and data offset.
struct ChunkAt {
    std::string id;
    // Offset from the start of the file to the first data byte, 8 past the chunk's id.
    size_t data;
    // The size as stored in the header, without the pad byte of an odd chunk.
    uint32_t size;
};
// Where two files first differ: the offset and the top-level chunk holding it.
inline std::string FirstDifference(const std::string& a, const std::string& b);
inline std::vector<ChunkAt> TopChunks(const std::string& bytes) {
    std::vector<ChunkAt> out;
    size_t at = 12;
    // Needs room only for a whole header. A last chunk whose data is cut off is still listed, with
    // its stored size, and fewer than 20 bytes give an empty list.
    while (at + 8 <= bytes.size()) {
        uint32_t size;
        // Copied rather than read through a pointer cast, because the offset need not be aligned
        // for a uint32_t.
        std::memcpy(&size, bytes.data() + at + 4, 4);
        out.push_back({bytes.substr(at, 4), at + 8, size});
        // Chunks start on even offsets: data at 20 with a size of 3 puts the next header at 24.
        at += 8 + size + (size & 1);
    }
    return out;
}

inline std::string FirstDifference(const std::string& a, const std::string& b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    // Both strings must end together. If one is merely the beginning of the other, the shorter
    // length is reported as the offset of the difference.
    if (i == a.size() && i == b.size()) return "same";
    // Stays "?" for a difference in the first 12 bytes, in a pad byte or past the last chunk of a.
    std::string where = "?";
    // Chunk positions come from a alone. With a chunk's data at 20, a difference at offset 25 is
    // reported as the chunk's id followed by "+5".
    for (const ChunkAt& c : TopChunks(a))
        if (i >= c.data - 8 && i < c.data + c.size) where = c.id + "+" + std::to_string(i - c.data);
    return "offset " + std::to_string(i) + " in " + where;
}

// --- fixture -----------------------------------------------------------------------
class ProjectFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The global record has to exist before any project is made. If this fails, the rest of
        // the setup is skipped but TearDown still runs, which is why CloseAll tests GI.
        ASSERT_EQ(CreateGlobalInfo(), 1);
        ResetEngineSettings();
        folder = plat::os::ToWindowsPath(dir.Path());
        // The hooks, the missing-file list and the faults are global state that outlives a test,
        // so each is put back to its default before use.
        GetLoadSaveHooks() = LoadSaveHooks();
        // Lets loading a virtual project open the wave projects it refers to, without the
        // application's own file opener.
        GetLoadSaveHooks().openFileByType = &OpenByType;
        GetMissingFiles() = MissingFiles();
        GetProjectFileFaults() = ProjectFileFaults();
        SetMixerImageFolder(folder);
        // The lambdas below capture this fixture, so they must not stay installed after it is
        // destroyed; TearDown replaces them.
        AppHooks hooks;
        hooks.showMessageBox = [this](const std::string& text, uint32_t type, uint32_t) {
            messages.push_back(text);
            // The low four bits of a message box type hold the button set and the higher ones the
            // icon and options. A yes/no box with a question icon, 0x24, therefore still matches
            // MB_YESNO.
            if ((type & 0xF) == MB_YESNO) {
                // Answers are used up in the order the test queued them; a box with no answer left
                // gets No.
                const int r = yesNo.empty() ? IDNO : yesNo.front();
                if (!yesNo.empty()) yesNo.pop_front();
                return r;
            }
            return IDOK;
        };
        hooks.runThreeChoice = [this](const std::string& text, const std::string&, const std::string&,
                                      const std::string&) {
            questions.push_back(text);
            // With no scripted answer left, the requester returns its first choice.
            const int r = answers.empty() ? 1 : answers.front();
            if (!answers.empty()) answers.pop_front();
            return r;
        };
        InstallAppHooks(hooks);
    }
    void TearDown() override {
        // Projects go first, while the hooks, the pages and the global record they may need are
        // still there.
        CloseAll();
        InstallAppHooks(AppHooks());
        GetLoadSaveHooks() = LoadSaveHooks();
        GetProjectFileFaults() = ProjectFileFaults();
        SetMixerImageFolder("");
        FreeAllPages();
        FreeGlobalInfo();
    }
    // Virtual projects are deleted before wave projects because their objects point at the wave
    // projects and their tracks. Each loop reads the list head again, so it ends only because
    // DeleteProjekt takes the project out of its list.
    static void CloseAll() {
        if (!GI) return;
        while (ProjektInfo* v = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects)) DeleteProjekt(v);
        while (ProjektInfo* w = HeadOf<ProjektInfo>(&GI->gi_WaveProjects)) DeleteProjekt(w);
    }
    // Opens wave-project files (RAM and hard-disk) as the file-type opener would.
    static ProjektInfo* OpenByType(const std::string& path, int* wrong) {
        // The type is checked before the file is opened for loading. A wrong type sets *wrong and
        // gives null; a file that cannot be opened gives null and leaves *wrong alone, so a caller
        // can tell the two apart.
        const int type = GetProjectFileTypeOf(path);
        if (type != FT_SRAP && type != FT_SHDP) {
            *wrong = 1;
            return nullptr;
        }
        MmioHandle h = OpenWaveFile(path, MMIO_READ, 0);
        if (!h) return nullptr;
        ProjektInfo* p = LoadRiffProjekt(path, h, 0, nullptr, -1, -1, LF_LOADING | LF_NOUNDO);
        // Closed whether or not the load gave a project.
        CloseWaveFile(h);
        return p;
    }
    // The path as the engine takes it. No separator is added, so folder has to end with one.
    std::string Win(const std::string& name) const { return folder + name; }
    // The same file as Win names, but in the host's form for standard file calls.
    std::string Local(const std::string& name) const { return dir.File(name); }
    std::string Bytes(const std::string& name) const { return qortest::ReadWholeFile(Local(name)); }

    ProjektInfo* NewRamProject(const char* name, int tracks, int32_t length, int seed) {
        // Zeroed first, so request fields not set below are 0 or null.
        ProjektRequest r{};
        r.pr_Sample.sr_Length = length;
        r.pr_Sample.sr_Bits = 16;
        r.pr_Sample.sr_Flags = SF_RAM;
        r.pr_Sample.sr_Tracks = tracks;
        r.pr_Sample.sr_Kind = 1;
        r.pr_Sample.sr_Name = name;
        r.pr_Sample.sr_Folder = folder.c_str();
        r.pr_SampleRate = 44100;
        r.pr_VisibleTracks = tracks;
        ProjektInfo* p = CreateProjekt(&r);
        if (!p) return nullptr;
        int k = seed;
        // Fills the sample memory with a running pattern: seed 1 gives 7, 14, 21 and so on, modulo
        // 256. As 7 is odd, it repeats only after 256 bytes. The counter runs on across blocks and
        // tracks, so a shifted or swapped block shows up when contents are compared.
        for (SampleInfo* t = HeadOf<SampleInfo>(&p->pi_TrackList); t; t = NextOf(t))
            for (BlockEntry* be = HeadOf<BlockEntry>(&t->si_BlockList); be; be = NextOf(be))
                for (int32_t i = 0; i < be->be_Bytes; ++i) be->be_Memory[i] = static_cast<uint8_t>(k++ * 7);
        return p;
    }
    ProjektInfo* NewVirtualProject(const char* name, int tracks, int32_t length) {
        ProjektRequest r = qortest::VirtualProjectRequest(name, tracks, length, 44100, folder.c_str());
        r.pr_VisibleTracks = tracks;
        r.pr_Template = 9;
        return CreateProjekt(&r);
    }
    // Builds the record by hand and appends it, so objects stand in call order and the caller
    // picks the times. src may be null, which leaves the object without a sample; otherwise
    // channel is the index of the source's track.
    static PlayListEntry* AddObject(SampleInfo* track, ProjektInfo* src, int channel, int32_t start, int32_t end,
                                    int32_t srcStart, const char* name) {
        PlayListEntry* o = CreatePlayListEntry("test", 1, PLE_OBJECT);
        o->ple_Source = src;
        o->ple_Sample = src ? GetTrackAt(src, channel) : nullptr;
        // Nothing else here counts this object as a user of the source track, so the count is
        // raised together with the pointer.
        if (o->ple_Sample) o->ple_Sample->si_Users++;
        o->ple_StartZeit = start;
        o->ple_EndZeit = end;
        o->ple_SourceStart = srcStart;
        // The source span is as long as the play span: start 1000, end 21000 and source start 100
        // give a source end of 20100.
        o->ple_SourceEnd = srcStart + (end - start);
        o->ple_Words5[2] = 11;
        o->ple_Word3 = 12;
        o->ple_EffectOrder[0] = 72;
        SetObjectName(o, name);
        AddTail(&track->si_ObjectList, &o->node, &track->si_Objects);
        return o;
    }
    // Appends without sorting. BuildRichProject adds 44100 before 100, so list 0 is not in
    // position order.
    static MarkerListEntry* AddMarker(ProjektInfo* pi, int list, int32_t pos, const char* name, uint32_t flags) {
        MarkerListEntry* m = CreateMarkerListEntry("test", 1);
        m->ple_Kind = PLE_MARKER;
        m->mle_Start = m->mle_End = pos;
        m->mle_Flags = flags;
        SetMarkerName(m, name);
        AddTail(&pi->pi_MarkerLists[list], &m->node, &pi->pi_MarkerCounts[list]);
        return m;
    }
    static MarkerListEntry* AddRange(ProjektInfo* pi, int32_t start, int32_t end, const char* name, uint32_t flags) {
        MarkerListEntry* m = CreateMarkerListEntry("test", 1);
        m->ple_Kind = PLE_RANGE;
        m->mle_Start = start;
        m->mle_End = end;
        m->mle_Flags = flags;
        m->mle_Words[1] = -1;
        SetMarkerName(m, name);
        AddTail(&pi->pi_RangeList, &m->node, &pi->pi_RangeCount);
        return m;
    }
    // Builds a virtual project with every kind of content, and and its two source wave projects (saved as RAM project files).
    ProjektInfo* BuildRichProject() {
        // Long enough for the objects placed below, which read samples 100 to 20100 of a and 0 to
        // 20000 of b.
        ProjektInfo* a = NewRamProject("a.RAP", 1, 21000, 1);
        ProjektInfo* b = NewRamProject("b.RAP", 2, 20001, 2);
        // EXPECT rather than ASSERT, since a fatal assertion needs a function that returns void.
        EXPECT_TRUE(a && b);
        // Both sources are written to disk so that a later load of the virtual project can find
        // them by path.
        EXPECT_NE(SaveProjektFile(a, Win("a.RAP"), 0, 0), nullptr);
        EXPECT_NE(SaveProjektFile(b, Win("b.RAP"), 0, 0), nullptr);
        ProjektInfo* v = NewVirtualProject("song.VIP", 3, 441000);
        // Project values.
        v->pi_MeterNumerator = 3;
        v->pi_MeterDenominator = 8;
        v->pi_Tempo = 133.5;
        v->pi_Resolution = 960;
        // Follows from the tempo and the rate: 44100 * 60 / 133.5. Change it together with
        // pi_Tempo.
        v->pi_SamplesPerQuarter = 19820.224719101124;
        v->pi_TimeFormat = 5;
        v->pi_ViewWords[0] = 7;
        v->pi_ViewWords[3] = -3;
        v->pi_Headroom = 2;
        v->pi_CrossfadeOption = 1;
        v->pi_LinkFlags = 24;
        v->pi_CdWord = 3;
        std::strcpy(v->pi_CdTexts[0], "0123456789012");
        std::strcpy(v->pi_CdTitle, "An Album Title");
        for (int i = 0; i < 20; ++i) v->pi_ChunkWords[i] = 100 + i;
        v->pi_LastFolder = new std::string("C:\\Audio\\Takes\\");
        v->pi_ViewWordArrays[1][2] = 44;
        v->pi_Extra[1] = 5;
        v->pi_SelectedSnapshot = 5;
        v->pi_SnapshotOption = 1;
        v->pi_DisplayStateWords[0] = 8;
        v->pi_DisplayStateWords[1] = 9;
        v->pi_TuningFrequency = 442.0f;
        v->pi_RangeInfo.ri_Left = 1000;
        v->pi_RangeInfo.ri_Right = 5000;
        // 44 is the byte size of the Win32 WINDOWPLACEMENT structure, which carries its own size
        // in this field.
        v->pi_WindowPlacement.length = 44;
        v->pi_WindowPlacement.normalRight = 800;
        // Gives every cell its own value, so mixed-up indices show: s 2, n 3, k 1, i 4 gives 200 +
        // 30 + 5 + 4 = 239.
        for (int s = 0; s < 3; ++s)
            for (int n = 0; n < 4; ++n)
                for (int k = 0; k < 2; ++k)
                    for (int i = 0; i < 5; ++i) v->pi_ViewStates[s][n][k][i] = s * 100 + n * 10 + k * 5 + i;
        for (int n = 0; n < 4; ++n) v->pi_ViewTableFlags[0][n] = v->pi_ViewTableFlags[1][n] = 2;
        v->pi_CdInfo = MyGlobalAlloc(kProjectCdTextBytes, 7);
        std::memset(v->pi_CdInfo, 0x5A, kProjectCdTextBytes);
        v->pi_BwfInfo = MyGlobalAlloc(kBextFixedSize, 7);
        std::memset(v->pi_BwfInfo, 0x21, kBextFixedSize);
        // Master channel.
        BusRecord& bus = *ProjektMasterBus(v);
        bus.bus_Channel.mc_Flags = 0x140003;
        bus.bus_Word2 = 17;
        // The band words are integers that hold the bit pattern of a float, here 0x40600000. A
        // plain assignment would store the number 3 instead.
        bus.bus_Channel.mc_Eq[1].eb_Words[0] = FloatBits(3.5f);
        bus.bus_Channel.mc_Eq[1].eb_Words[3] = 4;
        bus.bus_Channel.mc_ParamEq[2].pb_Words[4] = FloatBits(0.125f);
        bus.bus_Channel.mc_Compressor.ratio = 4.0f;
        bus.bus_Channel.mc_Compressor.mode = 2;
        bus.bus_Limiter.threshold = -3.0f;
        bus.bus_Limiter.outputGain = 1.5f;
        bus.bus_Multiband[2].attack = 12.0f;
        bus.bus_MultibandWords[3] = 99;
        bus.bus_DehissWords[6] = 2;
        bus.bus_StereoWords[20] = -5;
        bus.bus_GainTable[10] = 0.5f;
        // Tracks.
        SampleInfo* t0 = GetTrackAt(v, 0);
        SampleInfo* t1 = GetTrackAt(v, 1);
        SampleInfo* t2 = GetTrackAt(v, 2);
        // strcpy checks no bounds; the field has to hold these 55 characters and the closing zero.
        std::strcpy(t0->si_TrackName, "A track name that is longer than twenty-nine characters");
        std::strcpy(t2->si_RecordFileName, "C:\\Rec\\take.wav");
        t0->si_TrackFlags |= TF_VOLUMECURVE | TF_PANCURVE;
        t1->si_TrackWords[2] = -7;
        t1->si_TrackViewWords[4] = 31;
        t1->si_Displays[2].td_Height = 77;
        // A reference into the track, used again at the end to change the volume between the two
        // snapshots.
        MixChannel& m0 = t0->si_MixChannel;
        m0.mc_Volume = 20000;
        m0.mc_Flags = 0x11;
        m0.mc_WordA = 1;
        m0.mc_WordD = 4;
        m0.mc_Float = 2.25f;
        m0.mc_EffectOrder[0] = 2;
        m0.mc_EffectOrder[1] = 4;
        m0.mc_EffectOrder[2] = 200;
        m0.mc_Eq[0].eb_Words[0] = FloatBits(-6.0f);
        m0.mc_ParamEq[3].pb_Words[14] = 0x40;
        m0.mc_Compressor.ratio = 2.0f;
        m0.mc_Delay.dr_Delay = 12.5f;
        m0.mc_Delay.dr_Mode = 2;
        m0.mc_Delay.dr_Level1 = 100;
        m0.mc_SurroundPan.PosX[0] = 500;
        m0.mc_SurroundPan.TrackOffset[6] = 0.5f;
        // The list must be sized before an entry is written; index 1 needs the two entries asked
        // for here.
        ResizeSendList(&m0.mc_Sends, 2);
        m0.mc_Sends->sl_Entries[1] = SendEntry{3, 4, 30000};
        ResizeSendList(&t0->si_SecondSends, 1);
        t0->si_SecondSends->sl_Entries[0] = SendEntry{1, 2, 5};
        // Has to come before the loop and the writes to channels 1 and 2 of t2 below, which need
        // those channels to exist.
        SetTrackChannels(t2, 2);
        // Every channel has its effect order (a new project takes it from its template).
        for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t))
            for (int c = 0; c <= t->si_ChannelCount; ++c)
                if (!GetTrackMixChannel(t, c)->mc_EffectOrder[0]) {
                    // Only channels whose first entry is still 0 get this order, so the one set
                    // for the first track above is kept.
                    GetTrackMixChannel(t, c)->mc_EffectOrder[0] = 70;
                    GetTrackMixChannel(t, c)->mc_EffectOrder[1] = 200;
                }
        GetTrackMixChannel(t2, 2)->mc_Volume = 123;
        GetTrackMixChannel(t2, 1)->mc_WordG = 9;
        t2->si_ChannelFxSlots[1][5][1] = 42;
        // Curves.
        SetCurvePoint(t0, 0, 1000, 0, 0, 1);
        SetCurvePoint(t0, 44100, -2000, 1, 0, 1);
        SetCurvePoint(t0, 88200, 3000, 0, 1, 1);
        TrackCurve& ctl = t1->si_Curves[3];
        ctl.tc_Flags = TC_ON | TC_ACTIVE;
        ctl.tc_Controller = 7;
        std::strcpy(ctl.tc_Name, "Volume CC");
        ctl.tc_SlotData[3] = 9;
        ctl.tc_FixedValue = 1234;
        SetCurvePoint(t1, 500, 4000, 0, 3, 1);
        // Objects.
        PlayListEntry* o1 = AddObject(t0, a, 0, 1000, 21000, 100, "An object with a name of more than thirty-one chars");
        o1->ple_FadeIn = 500;
        o1->ple_FadeOut = 700;
        o1->ple_FadeInShape = 0.25;
        o1->ple_FadeOutShape = 0.75;
        o1->ple_Gain = 16000;
        o1->ple_Flags = 0x20;
        o1->ple_Flags2 = 0x100040;
        o1->ple_ColourWord = 0x123456;
        o1->ple_Group = 3;
        o1->ple_Words8[1] = 88;
        o1->ple_EdgeStart = 1000;
        o1->ple_EdgeEnd = 21000;
        ResizeSendList(&o1->ple_Sends, 1);
        o1->ple_Sends->sl_Entries[0] = SendEntry{2, 1, 777};
        GetObjectChannelMap(o1, 1)->ocm_Map[3] = 9;
        // A new object has no curves yet, so the final 1 has to make the lookup create one; the
        // result is used without a null test.
        RubberBand* fade = FindObjectCurve(o1, kCurveFadeIn, 1);
        fade->rb_Flags = RB_ON;
        AddRubberBandPoint(fade, 0, 0.0f, 0);
        AddRubberBandPoint(fade, 400, 0.5f, 1);
        RubberBand* param = FindObjectCurve(o1, 5000, 1);
        std::strcpy(param->rb_Name, "Cutoff");
        AddRubberBandPoint(param, 10, -1.5f, 0);
        o1->ple_Dynamics = AllocRecord<DynamicsBlock>(1);
        *o1->ple_Dynamics = DynamicsBlock{};
        o1->ple_Dynamics->ratio = 3.0f;
        o1->ple_Dynamics->flags = 0x40;
        // Added with |= after the dynamics record is attached, because the flags assigned earlier
        // must survive: 0x100040 becomes 0x101040.
        o1->ple_Flags2 |= 0x1000;
        // The block is addressed as 32-bit words: four plain bands of 4 words, then parametric
        // bands of 15 words. Band 1 therefore starts at word 4, and word 3 of parametric band 1 is
        // 16 + 15 + 3 = 34. It is cleared first so that the other words are known.
        auto* eq = static_cast<uint32_t*>(MyGlobalAlloc(kObjectEqualizerBytes, 1));
        std::memset(eq, 0, kObjectEqualizerBytes);
        eq[4] = FloatBits(2.0f);   // band 1, gain
        eq[16 + 15 + 3] = 77;      // parametric band 1, word 3
        o1->ple_Equalizer = eq;
        o1->ple_SurroundPan = AllocRecord<SurroundPanInfo>(1);
        *o1->ple_SurroundPan = SurroundPanInfo{};
        o1->ple_SurroundPan->PanLawLevel = 3.0f;
        AddObject(t1, b, 1, 0, 20000, 0, "right");
        // The MIDI project and a MIDI object.
        ProjektRequest mr{};
        mr.pr_Sample.sr_Length = 88200;
        mr.pr_Sample.sr_Bits = 16;
        mr.pr_Sample.sr_Flags = SF_MIDI;
        mr.pr_Sample.sr_Tracks = 1;
        mr.pr_Sample.sr_Kind = 1;
        mr.pr_Sample.sr_Name = "Piano";
        mr.pr_Sample.sr_Folder = "";
        mr.pr_SampleRate = 44100;
        mr.pr_Tempo = 100.0;
        mr.pr_Options = 0x10;
        ProjektInfo* midi = CreateProjekt(&mr);
        midi->pi_SubProjectId = 7;
        midi->pi_Flags |= PF_SUBPROJECT;
        // The size is kept in bytes, not events; each event takes 48 bytes.
        midi->pi_MidiEventBytes = 3 * 48;
        midi->pi_MidiEvents = static_cast<uint8_t*>(MyGlobalAlloc(3 * 48, 17));
        std::memset(midi->pi_MidiEvents, 0, 3 * 48);
        for (int i = 0; i < 3; ++i) {
            uint8_t* ev = midi->pi_MidiEvents + 48 * i;
            ev[0] = static_cast<uint8_t>(i);
            // 0x90 is a MIDI note-on for the first channel, and the next byte is the note: 60, 61,
            // 62.
            ev[8] = 0x90;
            ev[9] = static_cast<uint8_t>(60 + i);
            const double seconds = 0.5 * i, quarters = 1.0 * i;
            // Times are copied in as bytes because the events live in a plain byte buffer. The
            // third event starts at byte 96 and gets 1.0 second at +16 and +24 and 2.0 quarters at
            // +32.
            std::memcpy(ev + 16, &seconds, 8);
            std::memcpy(ev + 24, &seconds, 8);
            std::memcpy(ev + 32, &quarters, 8);
        }
        for (int i = 0; i < 2; ++i) {
            // These blocks come from calloc and malloc, unlike the event buffer, so they have to
            // be released with free.
            auto* sx = static_cast<SysExBlock*>(std::calloc(1, sizeof(SysExBlock)));
            sx->sx_Id = 100 + i;
            sx->sx_Bytes = 3 + i;
            sx->sx_Data = static_cast<uint8_t*>(std::malloc(sx->sx_Bytes));
            std::memset(sx->sx_Data, 0xF0 + i, sx->sx_Bytes);
            // Each block goes in at the head, so the list ends up reversed: id 101 with 4 bytes,
            // then id 100 with 3.
            sx->sx_Next = midi->pi_SysEx.sxl_Head;
            midi->pi_SysEx.sxl_Head = sx;
            midi->pi_SysEx.sxl_Count++;
        }
        midi->pi_SysEx.sxl_Flags = 6;
        AddTail(&v->pi_SubProjects, &midi->node, &v->pi_SubProjectCount);
        AddObject(t2, midi, 0, 0, 44100, 0, "midi");
        // Markers, ranges.
        MarkerListEntry* cd = AddMarker(v, 0, 44100, "CD track marker with a long name over 29 chars", MLE_CDTRACK);
        std::strcpy(reinterpret_cast<char*>(cd->mle_CdData), "ISRC12345");
        cd->mle_CdHalf = -2;
        cd->mle_Words[1] = 8;
        cd->mle_CdText = static_cast<uint8_t*>(MyGlobalAlloc(kCdTextBytes, 1));
        // Fills the whole block and leaves no closing zero, so this text has to be handled by its
        // fixed length and not as a C string.
        std::memset(cd->mle_CdText, 'T', kCdTextBytes);
        AddMarker(v, 0, 100, "start", 0);
        AddMarker(v, 1, 2000, "Beat", 0x40000);
        AddRange(v, 10, 20, "Take 1", 0x200);
        MarkerListEntry* r2 = AddRange(v, 100, 200000, "Chorus", 0);
        r2->mle_Comment = static_cast<char*>(MyGlobalAlloc(kCommentBytes, 1));
        // Clears the whole buffer so that the bytes after the short text are known as well.
        std::memset(r2->mle_Comment, 0, kCommentBytes);
        std::strcpy(r2->mle_Comment, "the loud part");
        r2->mle_CdWord = 66;
        r2->mle_Top = 5;
        // Snapshots.
        EXPECT_EQ(StoreMixerImage(v, Win("snapshot.mix"), 0, nullptr), 1);
        v->pi_Snapshots[0].ms_Flags = 1;
        std::strcpy(v->pi_Snapshots[0].ms_Name, "Verse");
        // Changed between the two stores, so slot 0 is taken at volume 20000 and slot 5 at 25000.
        // The project itself stays at 25000, in line with slot 5 being the selected snapshot.
        m0.mc_Volume = 25000;
        EXPECT_EQ(StoreMixerImage(v, Win("snapshot.mix"), 5, nullptr), 1);
        v->pi_Snapshots[5].ms_Flags = 1;
        std::strcpy(v->pi_Snapshots[5].ms_Name, "Chorus");
        return v;
    }

    // Answers for the three-choice requester (1, 2, 5) and the yes/no box.
    std::deque<int> answers, yesNo;
    std::vector<std::string> messages, questions;
    // Members are destroyed only after TearDown, so the scratch files are still there while the
    // projects are closed.
    qortest::ScratchDir dir;
    qortest::CrashLogCapture log;
    std::string folder;
};

}  // namespace projtest
