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
#include "engine/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/GlobalInfo.h"
#include "engine/Memory.h"
#include "engine/PageCache.h"
#include "engine/Pools.h"
#include "engine/Projekt.h"
#include "engine/RUBBBAND.h"
#include "engine/RubbBandObject.h"
#include "engine/Samples.h"
#include "engine/WaveFile.h"
#include "platform/os/Path.h"
#include "storage/LoadSave.h"
#include "storage/MixerImages.h"
#include "storage/ProjectChunks.h"
#include "storage/ProjectFile.h"

namespace projtest {

// --- RIFF builder --------------------------------------------------------------------
inline void PutLe(std::string* s, uint32_t v, int n = 4) {
    for (int i = 0; i < n; ++i) s->push_back(static_cast<char>(v >> (8 * i)));
}
inline std::string Chunk(const char* id, const std::string& data) {
    std::string s(id, 4);
    PutLe(&s, static_cast<uint32_t>(data.size()));
    s += data;
    if (data.size() & 1) s.push_back('\0');
    return s;
}
inline std::string List(const char* type, const std::string& children) {
    return Chunk("LIST", std::string(type, 4) + children);
}
inline std::string Form(const std::string& children) { return Chunk("RIFF", std::string("TRUV") + children); }
inline std::string Rec(const ChunkRecord& r) { return std::string(reinterpret_cast<const char*>(r.Data()), r.Size()); }

inline void WriteFile(const std::string& local, const std::string& bytes) {
    std::ofstream f(local, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Offsets of chunks in a RIFF "TRUV" file: each top-level chunk's id and data offset.
struct ChunkAt {
    std::string id;
    size_t data;
    uint32_t size;
};
// Where two files first differ: the offset and the top-level chunk holding it.
inline std::string FirstDifference(const std::string& a, const std::string& b);
inline std::vector<ChunkAt> TopChunks(const std::string& bytes) {
    std::vector<ChunkAt> out;
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        uint32_t size;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        out.push_back({bytes.substr(at, 4), at + 8, size});
        at += 8 + size + (size & 1);
    }
    return out;
}

inline std::string FirstDifference(const std::string& a, const std::string& b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    if (i == a.size() && i == b.size()) return "same";
    std::string where = "?";
    for (const ChunkAt& c : TopChunks(a))
        if (i >= c.data - 8 && i < c.data + c.size) where = c.id + "+" + std::to_string(i - c.data);
    return "offset " + std::to_string(i) + " in " + where;
}

// --- fixture -----------------------------------------------------------------------
class ProjectFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CreateGlobalInfo(), 1);
        ResetEngineSettings();
        folder = plat::os::ToWindowsPath(dir.Path());
        GetLoadSaveHooks() = LoadSaveHooks();
        GetLoadSaveHooks().openFileByType = &OpenByType;
        GetMissingFiles() = MissingFiles();
        GetProjectFileFaults() = ProjectFileFaults();
        SetMixerImageFolder(folder);
        AppHooks hooks;
        hooks.showMessageBox = [this](const std::string& text, uint32_t type, uint32_t) {
            messages.push_back(text);
            if ((type & 0xF) == MB_YESNO) {
                const int r = yesNo.empty() ? IDNO : yesNo.front();
                if (!yesNo.empty()) yesNo.pop_front();
                return r;
            }
            return IDOK;
        };
        hooks.runThreeChoice = [this](const std::string& text, const std::string&, const std::string&,
                                      const std::string&) {
            questions.push_back(text);
            const int r = answers.empty() ? 1 : answers.front();
            if (!answers.empty()) answers.pop_front();
            return r;
        };
        InstallAppHooks(hooks);
    }
    void TearDown() override {
        CloseAll();
        InstallAppHooks(AppHooks());
        GetLoadSaveHooks() = LoadSaveHooks();
        GetProjectFileFaults() = ProjectFileFaults();
        SetMixerImageFolder("");
        FreeAllPages();
        FreeGlobalInfo();
    }
    static void CloseAll() {
        if (!GI) return;
        while (ProjektInfo* v = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects)) DeleteProjekt(v);
        while (ProjektInfo* w = HeadOf<ProjektInfo>(&GI->gi_WaveProjects)) DeleteProjekt(w);
    }
    // Opens wave-project files (RAM and hard-disk) as the file-type opener would.
    static ProjektInfo* OpenByType(const std::string& path, int* wrong) {
        const int type = GetProjectFileTypeOf(path);
        if (type != FT_SRAP && type != FT_SHDP) {
            *wrong = 1;
            return nullptr;
        }
        MmioHandle h = OpenWaveFile(path, MMIO_READ, 0);
        if (!h) return nullptr;
        ProjektInfo* p = LoadRiffProjekt(path, h, 0, nullptr, -1, -1, LF_LOADING | LF_NOUNDO);
        CloseWaveFile(h);
        return p;
    }
    std::string Win(const std::string& name) const { return folder + name; }
    std::string Local(const std::string& name) const { return dir.File(name); }
    std::string Bytes(const std::string& name) const { return qortest::ReadWholeFile(Local(name)); }

    ProjektInfo* NewRamProject(const char* name, int tracks, int32_t length, int seed) {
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
        for (SampleInfo* t = HeadOf<SampleInfo>(&p->pi_TrackList); t; t = NextOf(t))
            for (BlockEntry* be = HeadOf<BlockEntry>(&t->si_BlockList); be; be = NextOf(be))
                for (int32_t i = 0; i < be->be_Bytes; ++i) be->be_Memory[i] = static_cast<uint8_t>(k++ * 7);
        return p;
    }
    ProjektInfo* NewVirtualProject(const char* name, int tracks, int32_t length) {
        ProjektRequest r{};
        r.pr_Sample.sr_Length = length;
        r.pr_Sample.sr_Bits = 16;
        r.pr_Sample.sr_Tracks = tracks;
        r.pr_Sample.sr_Kind = 2;
        r.pr_Sample.sr_Flags = SF_RAM;
        r.pr_Sample.sr_Name = name;
        r.pr_Sample.sr_Folder = folder.c_str();
        r.pr_SampleRate = 44100;
        r.pr_VisibleTracks = tracks;
        r.pr_Template = 9;
        return CreateProjekt(&r);
    }
    static PlayListEntry* AddObject(SampleInfo* track, ProjektInfo* src, int channel, int32_t start, int32_t end,
                                    int32_t srcStart, const char* name) {
        PlayListEntry* o = CreatePlayListEntry("test", 1, PLE_OBJECT);
        o->ple_Source = src;
        o->ple_Sample = src ? GetTrackAt(src, channel) : nullptr;
        if (o->ple_Sample) o->ple_Sample->si_Users++;
        o->ple_StartZeit = start;
        o->ple_EndZeit = end;
        o->ple_SourceStart = srcStart;
        o->ple_SourceEnd = srcStart + (end - start);
        o->ple_Words5[2] = 11;
        o->ple_Word3 = 12;
        o->ple_EffectOrder[0] = 72;
        SetObjectName(o, name);
        AddTail(&track->si_ObjectList, &o->node, &track->si_Objects);
        return o;
    }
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
    // Answers for the three-choice requester (1, 2, 5) and the yes/no box.
    std::deque<int> answers, yesNo;
    std::vector<std::string> messages, questions;
    qortest::ScratchDir dir;
    qortest::CrashLogCapture log;
    std::string folder;
};

}  // namespace projtest
