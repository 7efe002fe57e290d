// qor_dsp_file KIND IN.wav OUT.wav: runs one of the real-time kernels over a
// 32-bit float stereo WAV and writes the result as a 32-bit float WAV, so that
// bench/dsp_peers.py can time it as a whole process beside sox doing the same.
// KIND: eq (four peaking bands), compressor, reverb. Not part of the program.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio/DynamicsBlock.h"
#include "audio/EchoReverb.h"
#include "audio/EqFilters.h"
#include "audio/RenderGlobals.h"

namespace {
constexpr int kBlock = 4096;  // frames per kernel call

EqFilter Peaking(double fc, double db) {
    EqFilter f{};
    const double w = 2 * M_PI * fc / 48000, t = std::tan(0.5 * w / 2), V = std::pow(10.0, db / 20);
    f.gain = 1;
    f.c2 = float((1 - t) / (1 + t));
    f.c3 = float(-std::cos(w) * (1 + f.c2));
    f.c4 = float((1 + V) / 2);
    f.c5 = float((1 - V) / 2);
    return f;
}

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// The data chunk of a float stereo WAV; empty when the file is anything else.
std::vector<float> ReadFloatStereo(const char* path) {
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return {};
    std::vector<uint8_t> bytes;
    uint8_t chunk[1 << 16];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    bool isFloatStereo = false;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t size = Le32(&bytes[at + 4]);
        const size_t body = at + 8;
        if (!std::memcmp(&bytes[at], "fmt ", 4) && body + 16 <= bytes.size()) {
            const int tag = bytes[body] | bytes[body + 1] << 8, channels = bytes[body + 2], bits = bytes[body + 14];
            isFloatStereo = (tag == 3 || tag == 0xFFFE) && channels == 2 && bits == 32;
        } else if (!std::memcmp(&bytes[at], "data", 4) && isFloatStereo) {
            const size_t n = std::min<size_t>(size, bytes.size() - body) / 8 * 2;
            std::vector<float> v(n);
            std::memcpy(v.data(), &bytes[body], n * 4);
            return v;
        }
        at = body + size + (size & 1);
    }
    return {};
}

bool WriteFloatStereo(const char* path, const std::vector<float>& v) {
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    const uint32_t data = static_cast<uint32_t>(v.size() * 4);
    uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 3, 0, 2, 0};
    auto put = [&](int at, uint32_t x) { std::memcpy(h + at, &x, 4); };
    put(4, 36 + data);
    put(24, 48000);
    put(28, 48000 * 8);
    h[32] = 8, h[34] = 32;
    std::memcpy(h + 36, "data", 4);
    put(40, data);
    const bool ok = std::fwrite(h, 1, sizeof h, f) == sizeof h && std::fwrite(v.data(), 4, v.size(), f) == v.size();
    return std::fclose(f) == 0 && ok;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: qor_dsp_file eq|compressor|reverb IN.wav OUT.wav\n");
        return 2;
    }
    const std::string kind = argv[1];
    std::vector<float> v = ReadFloatStereo(argv[2]);
    if (v.empty()) {
        std::fprintf(stderr, "qor_dsp_file: %s is not a 32-bit float stereo WAV\n", argv[2]);
        return 1;
    }
    EngineSampleFormat = kEngineFormatFloat;
    SetFallbackProjectRate(48000);
    const int frames = static_cast<int>(v.size() / 2);
    if (kind == "eq") {
        EqFilter f[4] = {Peaking(100, 3), Peaking(1000, 6), Peaking(4000, -4), Peaking(10000, 2)};
        EqBand b[4] = {{3, {0, 0}, 3}, {6, {0, 0}, 3}, {-4, {0, 0}, 3}, {2, {0, 0}, 3}};
        for (int at = 0; at < frames; at += kBlock)
            ApplyEqBandsFloat(f, b, 4, v.data() + 2 * at, std::min(kBlock, frames - at), 2, 0.0f, 1);
    } else if (kind == "compressor") {
        DynamicsBlock d = DefaultDynamicsBlock();
        d.attack = 5, d.release = 50, d.threshold = -20, d.ratio = 4, d.mode = 2;
        PrepareDynamicsBlock(&d);
        ResetDynamicsBlock(&d);
        for (int at = 0; at < frames; at += kBlock)
            ProcessDynamicsFloatStereo(&d, v.data() + 2 * at, std::min(kBlock, frames - at));
    } else if (kind == "reverb") {
        ReverbState r{};
        const int lens[16] = {1116, 1188, 1277, 1356, 1422, 1491, 1139, 1211, 1300, 1379, 1445, 1514, 556, 441, 579, 464};
        int total = 0;
        for (int i = 0; i < 16; ++i) total += r.lengths[i] = lens[i];
        std::vector<float> line(static_cast<size_t>(total), 0.0f);
        r.buffer = line.data();
        r.bufferLength = total;
        for (int i = 0; i < 12; ++i) r.combGain[i] = -0.84f;
        r.damping = 0.8f, r.crossMix = 0.3f, r.allpassGain = 0.5f;
        for (int at = 0; at < frames; at += kBlock)
            ProcessReverbFloat(&r, 16000, v.data() + 2 * at, 2 * std::min(kBlock, frames - at), 2, 0, -1);
    } else {
        std::fprintf(stderr, "qor_dsp_file: unknown kind %s\n", kind.c_str());
        return 2;
    }
    if (!WriteFloatStereo(argv[3], v)) {
        std::fprintf(stderr, "qor_dsp_file: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
