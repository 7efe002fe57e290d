// The programme of an on-the-fly burn as a whole process for bench/cd_peers.sh:
// qor_cd_render MIX.edl — loads the edit list, lays one CD track over the whole of it
// with the CD end at its end, renders the CD range as burning on the fly does (the
// offline mixdown of the range to 16-bit 44.1 kHz, handed out in 2352-byte sectors
// through the on-the-fly programme) and prints the audio seconds, the wall seconds
// and their ratio in multiples of 1x CD speed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/cd/CdBurn.h"
#include "app/cd/CdCommands.h"
#include "cd/CdRender.h"
#include "cd/CdMarkers.h"
#include "cd/DiscSession.h"
#include "engine/projects/Projekt.h"
#include "EdlStart.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qor_cd_render MIX.edl\n");
        return 2;
    }
    const std::string ini = std::string(argv[1]) + ".cdrender.ini";
    ProjektInfo* pi = StartAndImportEdl("qor_cd_render", argv[1], ini);
    if (!pi) return 1;
    NewCdMarker(pi, 0, "", 0, 1, 0, 1, 0);
    NewCdMarker(pi, 3, "", pi->pi_Length, 1, 0, 1, 0);
    const auto t0 = std::chrono::steady_clock::now();
    std::string path = plat::os::ToWindowsPath(std::string(argv[1]) + ".cdrender.wav");
    int result = 1;
    CdAudioFileInfo info;
    if (RenderCdRangeToWave(pi, &path) && ProbeCdAudioFile(path, &info) && info.hasHeader) {
        std::FILE* f = std::fopen(plat::os::ToLocalPath(path).c_str(), "rb");
        // The programme: the render's 44.1 kHz stereo frames.
        const int64_t frames = static_cast<int64_t>(info.dataLength / 4);
        auto source = [f](std::vector<uint8_t>* block) {
            block->assign(65536, 0);
            const size_t n = f ? std::fread(block->data(), 1, block->size(), f) : 0;
            block->resize(n ? n : 65536);
            return true;
        };
        const bool placed = f && std::fseek(f, static_cast<long>(info.dataOffset), SEEK_SET) == 0;
        if (placed && PrepareCdRender(frames, source, std::string())) {
            // The writer takes the programme in 2352-byte sectors, 27 at a time.
            std::vector<uint8_t> sectors(27 * 2352);
            int64_t left = frames * 4;
            while (left > 0) {
                const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(left, static_cast<int64_t>(sectors.size())));
                if (ReadCdRenderData(sectors.data(), n) != n) break;
                left -= n;
            }
            FinishCdRender();
            if (left <= 0) result = 0;
        }
        if (f) std::fclose(f);
        std::remove(plat::os::ToLocalPath(path).c_str());
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        const double audio = static_cast<double>(frames) / 44100.0;
        std::printf("audio %.1f s  wall %.2f s  %.1fx CD speed\n", audio, wall, audio / wall);
    }
    DeleteProjekt(pi);
    StopProgram();
    std::remove(ini.c_str());
    return result;
}
