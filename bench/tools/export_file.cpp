// Encodes raw 16-bit interleaved samples through the exporter of a kind, as a whole
// process for bench/export_peers.sh: qor_export_file KIND RAW RATE CHANNELS OUT
// (kind 0 writes 24-bit WAV, 1 MP3 at 128 kbit/s, 2 MPEG layer II at 224, 7 Ogg
// Vorbis at quality 0.425).
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/files/AudioReader2.h"
#include "media/Exporters.h"
#include "media/MPEGExport.h"

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: qor_export_file KIND RAW RATE CHANNELS OUT\n");
        return 2;
    }
    const uint32_t kind = static_cast<uint32_t>(std::atoi(argv[1]));
    const uint32_t rate = static_cast<uint32_t>(std::atoi(argv[3]));
    const uint16_t channels = static_cast<uint16_t>(std::atoi(argv[4]));
    std::unique_ptr<VideoExport2> e(CreateExporter(kind));
    if (!e) return 1;
    if (kind == 0) {
        uint8_t target[18];
        PackWaveFormat({1, channels, rate, rate * channels * 3u, static_cast<uint16_t>(channels * 3), 24, 0}, target);
        e->Configure(target, 0, 0);
    }
    Mp2Bitrate = 224;
    Mp3Bitrate = 128;
    const ReaderWaveFormat source{1, channels, rate, rate * channels * 2u, static_cast<uint16_t>(channels * 2), 16, 0};
    e->SetFormat(&source, 0);
    if (e->Open(argv[5], 0, 0, 0, &source, 0) != 0) return 1;
    FILE* in = std::fopen(argv[2], "rb");
    if (!in) return 1;
    std::vector<int16_t> block(static_cast<size_t>(4096) * channels);
    int64_t at = 0;
    for (;;) {
        const size_t n = std::fread(block.data(), 2 * channels, 4096, in);
        if (n == 0) break;
        e->WriteAudio(ExportBlockKind, at, block.data(), static_cast<int32_t>(n), nullptr);
        at += static_cast<int64_t>(n);
    }
    std::fclose(in);
    return e->Close(nullptr) == 0 ? 0 : 1;
}
