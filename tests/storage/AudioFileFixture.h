// A fixture for the audio-file tests: a fresh engine record, a scratch folder as the
// temporary folder, the storage hooks installed, message boxes recorded, and helpers
// that make files with sox and ffmpeg and projects with known samples.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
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
#include "engine/projects/Registry.h"
#include "engine/samples/SampleStorage.h"
#include "engine/samples/Samples.h"
#include "engine/files/WaveFile.h"
#include "platform/os/files/Path.h"
#include "storage/AudioFileHooks.h"
#include "storage/wave/Broadcast.h"
#include "storage/wave/ChunkIo.h"
#include "storage/wave/SampleIo.h"

namespace qortest {

class AudioFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CreateGlobalInfo(), 1);
        setenv("TMPDIR", dir.Path().c_str(), 1);
        ResetEngineSettings();
        GetAudioFileHooks() = AudioFileHooks();
        GetProjektHooks() = ProjektHooks();
        GetSampleFileHooks() = SampleFileHooks();
        GetBroadcastSettings() = BroadcastSettings();
        InstallAudioFileHooks();
        AppHooks h;
        h.showMessageBox = [this](const std::string& t, uint32_t, uint32_t) {
            messages.push_back(t);
            return 1;
        };
        InstallAppHooks(h);
        // The pools keep their chunks; take one of each kind first so they exist.
        FreeMarkerListEntry(CreateMarkerListEntry(__FILE__, __LINE__));
        FreePlayListEntry(CreatePlayListEntry(__FILE__, __LINE__, PLE_OBJECT));
        for (int t = 0; t < 45; ++t) totals[t] = GetMemTypeTotal(t);
    }
    void TearDown() override {
        CloseAllOpen();
        InstallAppHooks(AppHooks());
        GetAudioFileHooks() = AudioFileHooks();
        GetProjektHooks() = ProjektHooks();
        GetSampleFileHooks() = SampleFileHooks();
        EXPECT_EQ(OpenWaveFileCount(), 0);
        FreeAllPages();
        FreeGlobalInfo();
    }
    void CloseAllOpen() {
        if (!GI) return;
        while (ProjektInfo* v = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects)) DeleteProjekt(v);
        while (ProjektInfo* w = HeadOf<ProjektInfo>(&GI->gi_WaveProjects)) DeleteProjekt(w);
    }
    // The memory categories the audio-file code uses are back where they started.
    void ExpectMemoryReturned() {
        for (int t : {1, 7, 8, 9, 11, 12}) EXPECT_EQ(GetMemTypeTotal(t), totals[t]) << "category " << t;
    }

    std::string Local(const std::string& name) const { return dir.File(name); }
    std::string Win(const std::string& name) const { return plat::os::ToWindowsPath(dir.File(name)); }
    static std::string Q(const std::string& s) { return "'" + s + "'"; }
    // Runs a command; the test fails when it does not succeed.
    static void Run(const std::string& cmd) { ASSERT_EQ(std::system((cmd + " >/dev/null 2>&1").c_str()), 0) << cmd; }
    // The samples of a file as sox decodes them, as raw bytes of the given encoding.
    static std::string SoxRaw(const std::string& file, const std::string& args = "") {
        return Shell("sox -D " + Q(file) + " " + args + " -t raw - 2>/dev/null");
    }
    static void WriteBytes(const std::string& local, const std::string& bytes) {
        FILE* f = std::fopen(local.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    static std::string ReadBytes(const std::string& local) { return ReadWholeFile(local); }

    // A project with tracks of the given width holding values from `fill`.
    ProjektInfo* NewProject(const char* name, int tracks, int64_t frames, int bits, uint32_t flags, int rate = 44100) {
        ProjektRequest r{};
        r.pr_Sample.sr_Length = frames;
        r.pr_Sample.sr_Bits = bits;
        r.pr_Sample.sr_Flags = flags;
        r.pr_Sample.sr_Tracks = tracks;
        r.pr_Sample.sr_Kind = 1;
        r.pr_Sample.sr_Name = name;
        folder = plat::os::ToWindowsPath(dir.Path());
        r.pr_Sample.sr_Folder = folder.c_str();
        if (flags & 0x2) std::snprintf(r.pr_Sample.sr_SourceName, 260, "%s%s", folder.c_str(), name);
        r.pr_SampleRate = rate;
        r.pr_VisibleTracks = tracks;
        return CreateProject(&r);
    }
    static ProjektInfo* CreateProject(ProjektRequest* r) { return CreateProjekt(r); }
    static SampleInfo* Track(ProjektInfo* pi, int i) {
        SampleInfo* si = HeadOf<SampleInfo>(&pi->pi_TrackList);
        while (si && i-- > 0) si = NextOf(si);
        return si;
    }
    // Writes bytes in the file representation into a track.
    static void Fill(SampleInfo* si, const std::string& bytes) {
        ASSERT_EQ(WriteSampleBytes(si, 0, bytes.data(), static_cast<int64_t>(bytes.size())), 1);
    }
    static std::string Content(SampleInfo* si) {
        std::string out(static_cast<size_t>(SampleDataBytes(si)), '\0');
        EXPECT_EQ(ReadSampleBytes(si, 0, out.data(), static_cast<int64_t>(out.size())), 1);
        return out;
    }
    bool SawMessage(const std::string& part) const {
        for (const auto& m : messages)
            if (m.find(part) != std::string::npos) return true;
        return false;
    }

    ScratchDir dir;
    CrashLogCapture log;
    std::string folder;
    std::vector<std::string> messages;
    int64_t totals[45] = {};
};

// Little helpers to build chunk bytes.
inline std::string Le32(uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
    return s;
}
inline std::string Le16(uint16_t v) { return std::string{static_cast<char>(v), static_cast<char>(v >> 8)}; }
inline std::string Chunk(const std::string& id, const std::string& body) {
    std::string s = id + Le32(static_cast<uint32_t>(body.size())) + body;
    if (body.size() & 1) s += '\0';
    return s;
}
inline std::string Fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
    const uint16_t align = static_cast<uint16_t>(channels * ((bits + 7) / 8));
    return Chunk("fmt ", Le16(tag) + Le16(channels) + Le32(rate) + Le32(rate * align) + Le16(align) + Le16(bits));
}
inline std::string Riff(const std::string& type, const std::string& body) {
    return "RIFF" + Le32(static_cast<uint32_t>(body.size() + 4)) + type + body;
}

}  // namespace qortest
