// qor_stretch_file BITS TEMPO IN.wav OUT.wav: runs the tempo-pitch render (the
// engine the program's tempo-pitch effects run) with the algorithm bits BITS
// (8 "Standard", 512 "Smooth", 16 "Monophonic Voice") at TEMPO over a 32-bit float stereo 44.1 kHz WAV
// and writes the stretched result (input length / TEMPO) as a 32-bit float WAV,
// so that bench/stretch_peers.py can time it beside sox. Not part of the program.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "DSP/stretch/TempoPitchRender.h"

namespace {

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

int64_t OpenAtSamples(std::FILE* f) {
    uint8_t head[12];
    bool isFloatStereo = false;
    if (std::fread(head, 1, 12, f) != 12 || std::memcmp(head, "RIFF", 4) || std::memcmp(head + 8, "WAVE", 4)) return -1;
    for (uint8_t ck[8]; std::fread(ck, 1, 8, f) == 8;) {
        const uint32_t size = Le32(ck + 4);
        if (!std::memcmp(ck, "fmt ", 4) && size >= 16) {
            uint8_t fmt[16];
            if (std::fread(fmt, 1, 16, f) != 16) return -1;
            const int tag = fmt[0] | fmt[1] << 8, channels = fmt[2], bits = fmt[14];
            isFloatStereo = (tag == 3 || tag == 0xFFFE) && channels == 2 && bits == 32;
            std::fseek(f, static_cast<long>(size - 16 + (size & 1)), SEEK_CUR);
        } else if (!std::memcmp(ck, "data", 4)) {
            return isFloatStereo ? size / 8 : -1;
        } else {
            std::fseek(f, static_cast<long>(size + (size & 1)), SEEK_CUR);
        }
    }
    return -1;
}

bool WriteHeader(std::FILE* f, int64_t frames) {
    const uint32_t data = static_cast<uint32_t>(frames * 8);
    uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 3, 0, 2, 0};
    auto put = [&](int at, uint32_t x) { std::memcpy(h + at, &x, 4); };
    put(4, 36 + data);
    put(24, 44100);
    put(28, 44100 * 8);
    h[32] = 8, h[34] = 32;
    std::memcpy(h + 36, "data", 4);
    put(40, data);
    return std::fwrite(h, 1, sizeof h, f) == sizeof h;
}

// The input, pulled by the render as it needs it (zeros after the end).
struct Stream {
    std::FILE* f = nullptr;
    static int32_t Pull(void* c, float* dst, int32_t, int32_t frames) {
        auto* s = static_cast<Stream*>(c);
        const size_t n = std::fread(dst, 8, static_cast<size_t>(frames), s->f);
        std::fill(dst + 2 * n, dst + 2 * static_cast<size_t>(frames), 0.0f);
        return 0;
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: qor_stretch_file BITS TEMPO IN.wav OUT.wav\n");
        return 2;
    }
    TempoPitchBlock b;
    b.algorithmBits = std::atoi(argv[1]);
    b.tempo = static_cast<float>(std::atof(argv[2]));
    std::FILE* in = std::fopen(argv[3], "rb");
    const int64_t frames = in ? OpenAtSamples(in) : -1;
    if (frames < 0) {
        std::fprintf(stderr, "qor_stretch_file: %s is not a 32-bit float stereo WAV\n", argv[3]);
        return 1;
    }
    const int64_t outFrames = static_cast<int64_t>(frames / b.tempo);
    std::FILE* out = std::fopen(argv[4], "wb");
    if (!out || !WriteHeader(out, outFrames)) {
        std::fprintf(stderr, "qor_stretch_file: cannot write %s\n", argv[4]);
        return 1;
    }
    Stream s{in};
    TempoPitchRun run;
    run.pull = Stream::Pull;
    run.pullContext = &s;
    std::vector<float> block(2048);
    for (int64_t left = outFrames; left > 0;) {
        if (RenderTempoPitch(run, b, block.data(), 2048) != 2048) {
            std::fprintf(stderr, "qor_stretch_file: the render failed (bits %s)\n", argv[1]);
            return 1;
        }
        const size_t n = static_cast<size_t>(std::min<int64_t>(1024, left));
        if (std::fwrite(block.data(), 8, n, out) != n) {
            std::fprintf(stderr, "qor_stretch_file: cannot write %s\n", argv[4]);
            return 1;
        }
        left -= static_cast<int64_t>(n);
    }
    ReleaseTempoPitchEngine(run);
    std::fclose(in);
    return std::fclose(out) == 0 ? 0 : 1;
}
