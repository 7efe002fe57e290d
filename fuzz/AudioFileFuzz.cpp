// libFuzzer target for the audio-file readers: identification (CheckFile), the WAVE
// marker and Broadcast Wave chunk readers, the WAVE PCM reader, the AIFF reader and the
// Ogg Vorbis reader (sequential reads and a few seeks).
// Every input is written to a file and read through the same paths as a real file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/base/AppServices.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/memory/Memory.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "engine/files/WaveFile.h"
#include "platform/os/files/Path.h"
#include "storage/wave/Aiff.h"
#include "storage/AudioFileHooks.h"
#include "storage/wave/Broadcast.h"
#include "storage/FileIdentify.h"
#include "storage/wave/StorageReaders.h"
#include "storage/wave/WaveMarkers.h"

namespace {
// Each input replaces the contents of one temporary file, and the readers then open that file by
// its Windows-style path, one after another. The initializer must run first, since it sets both
// forms of the path and creates the project that receives the markers. That project outlives the
// single inputs, so its marker and range lists are emptied after each use; the other readers work
// on objects local to their block.
std::string g_local, g_win;
ProjektInfo* g_project = nullptr;

// Reads from frame 0 until a call returns nothing or an error, and at most 64 times, so a header
// that claims a huge length can't keep the loop going.
void ReadAllFrames(AudioReader* r, int32_t frameBytes) {
    std::vector<uint8_t> buf(1 << 16);
    for (int64_t frame = 0, rounds = 0; rounds < 64; ++rounds) {
        const int64_t n = r->ReadFrames(frame, buf.data(), static_cast<int64_t>(buf.size()));
        if (n <= 0) break;
        // The result counts bytes while the position counts frames: a full 65536-byte buffer of
        // 4-byte frames advances by 16384. A frame size of 0 or less counts as 1 to avoid dividing
        // by zero.
        frame += n / (frameBytes > 0 ? frameBytes : 1);
    }
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    CreateGlobalInfo();
    GetAppEngineState().silentMode = true;
    InstallAudioFileHooks();
    char name[] = "/tmp/qor-fuzz-XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    g_local = name;
    g_win = plat::os::ToWindowsPath(g_local);
    ProjektRequest r{};
    r.pr_Sample.sr_Length = 100000;
    r.pr_Sample.sr_Bits = 16;
    r.pr_Sample.sr_Flags = SF_RAM | SF_STEREO;
    r.pr_Sample.sr_Tracks = 1;
    r.pr_Sample.sr_Kind = 1;
    r.pr_Sample.sr_Name = "fuzz";
    r.pr_Sample.sr_Folder = "";
    r.pr_SampleRate = 44100;
    g_project = CreateProjekt(&r);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Mode "wb" truncates, so no tail of a longer earlier input remains.
    FILE* f = std::fopen(g_local.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    for (int strict : {1, 0}) {
        MmioHandle h = OpenWaveFile(g_win, MMIO_READ, 0);
        CheckFile(&h, g_win.c_str(), strict);
        // CheckFile gets the handle's address, so the handle is tested after the call.
        if (h) CloseWaveFile(h);
    }
    if (g_project) {
        ReadWaveMarkers(g_project, nullptr, g_win.c_str());
        FreeWaveChunkData(g_project);
        while (auto* m = HeadOf<MarkerListEntry>(&g_project->pi_MarkerLists[0])) RemoveProjektMarker(g_project, m);
        while (auto* r = HeadOf<MarkerListEntry>(&g_project->pi_RangeList)) {
            // The entry is unlinked before it is freed, otherwise the list head would still point
            // to it.
            RemoveNode(&r->node, &g_project->pi_RangeCount);
            FreeMarkerListEntry(r);
        }
    }
    {
        SampleInfo si{};
        si.si_TrackFlags |= TF_READONLY;
        si.si_Extension = AllocRecord<SampleExtension>(9);
        if (si.si_Extension) {
            MmioHandle h = OpenWaveFile(g_win, MMIO_READ, 0);
            ReadBwfChunks(nullptr, &si, h);
            ReadTrailingChunks(&si, h);
            uint8_t fixed[kBextFixedSize];
            ReadBextFixedPart(h, fixed);
            if (h) CloseWaveFile(h);
            SetCodingHistory(&si, nullptr, 0);
            // The kept chunks are freed before the record that holds their pointer and size.
            if (si.si_Extension->se_KeptChunks)
                MyGlobalFree(si.si_Extension->se_KeptChunks, si.si_Extension->se_KeptChunkBytes, 9);
            FreeRecord(si.si_Extension, 9);
        }
    }
    {
        PcmWaveReader pcm;
        if (pcm.Open(g_win, false)) ReadAllFrames(&pcm, pcm.OutputValueBytes() * pcm.Format().wf_Channels);
    }
    {
        CAIFFReader aiff;
        if (aiff.Open(g_win.c_str()) == AIFF_S_OK) {
            AiffStreamInfo info{};
            aiff.GetFormat(&info, 1);
            ReadAllFrames(&aiff, aiff.OutputBlockAlign());
        }
        MmioHandle h = OpenWaveFile(g_win, MMIO_READ, 0);
        ProbeAiffFile(h);
        if (h) CloseWaveFile(h);
    }
    {
        OggVorbisReader ogg;
        if (ogg.Open(g_win)) {
            const int64_t frames = ogg.Decoder().Frames();
            // Two bytes per 16-bit sample, so a stereo frame is 4 bytes.
            ReadAllFrames(&ogg, 2 * ogg.Decoder().Channels());
            int16_t buffer[512];
            // For 1000 frames this seeks to 500, 999, 1000, 1007 and back to 0; an empty stream
            // also gives -1.
            for (int64_t at : {frames / 2, frames - 1, frames, frames + 7, int64_t{0}})
                ogg.ReadFrames(at, buffer, sizeof buffer);
        }
    }
    return 0;
}
