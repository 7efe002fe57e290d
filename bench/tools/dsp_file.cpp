// qor_dsp_file KIND IN.wav OUT.wav: runs one of the real-time kernels over a
// 32-bit float stereo WAV and writes the result as a 32-bit float WAV at the
// input's rate, so that the peer scripts can time it as a whole process beside
// sox and others doing the same. KIND: eq (four peaking bands), compressor,
// reverb (bench/dsp_peers.py); "stretch BITS TEMPO [PITCH]" runs the tempo-pitch
// render (the engine of the program's tempo-pitch effects) with the algorithm bits
// BITS (8 "Standard", 512 "Smooth", 16 "Monophonic Voice") at TEMPO, shifted by
// PITCH semitones (0 when left out), and writes the input length / TEMPO
// (bench/stretch_peers.py); "marks" runs the pitch-mark
// analyser of the monophonic voice over the left channel and prints one line a
// mark, "seconds Hz strength", the frequency from the distance to the mark before
// (bench/pitch_peers.py). Not part of the program.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/kernels/DynamicsBlock.h"
#include "audio/kernels/EchoReverb.h"
#include "audio/kernels/EqFilters.h"
#include "audio/render/RenderGlobals.h"
#include "DSP/pitch/PitchMarks.h"
#include "DSP/stretch/TempoPitchRender.h"

namespace {
constexpr int kBlock = 4096;  // frames per kernel call

// A peaking band for the kernel's all-pass form: y = (x + A x) / 2 + V (x - A x) / 2,
// A the second-order all-pass centred on fc with the bandwidth fc / Q, so that the
// band passes 0 dB away from fc and V (the gain) at fc.
EqFilter Peaking(double fc, double db, double q = 1.0) {
    EqFilter f{};
    const double w = 2 * M_PI * fc / 48000, V = std::pow(10.0, db / 20);
    // A cut narrows the all-pass by the gain, so that a boost and a cut of the same
    // size mirror each other.
    const double t = std::tan(0.5 * w / q) / (V < 1 ? V : 1);
    f.gain = 1;
    f.c2 = float((1 - t) / (1 + t));
    f.c3 = float(-std::cos(w) * (1 + f.c2));
    f.c4 = 0.5f;
    f.c5 = float(V / 2);
    return f;
}

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// Opens a float stereo WAV at its samples; the frames it holds, or -1 when the
// file is anything else. Its rate goes to *rate.
int64_t OpenAtSamples(std::FILE* f, uint32_t* rate) {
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
            *rate = Le32(fmt + 4);
            std::fseek(f, static_cast<long>(size - 16 + (size & 1)), SEEK_CUR);
        } else if (!std::memcmp(ck, "data", 4)) {
            return isFloatStereo ? size / 8 : -1;
        } else {
            std::fseek(f, static_cast<long>(size + (size & 1)), SEEK_CUR);
        }
    }
    return -1;
}

bool WriteHeader(std::FILE* f, int64_t frames, uint32_t rate) {
    const uint32_t data = static_cast<uint32_t>(frames * 8);
    uint8_t h[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 3, 0, 2, 0};
    auto put = [&](int at, uint32_t x) { std::memcpy(h + at, &x, 4); };
    put(4, 36 + data);
    put(24, rate);
    put(28, rate * 8);
    h[32] = 8, h[34] = 32;
    std::memcpy(h + 36, "data", 4);
    put(40, data);
    return std::fwrite(h, 1, sizeof h, f) == sizeof h;
}
// The input, pulled by the tempo-pitch render as it needs it (zeros after the end).
struct Stream {
    std::FILE* f = nullptr;
    static int32_t Pull(void* c, float* dst, int32_t, int32_t frames) {
        auto* s = static_cast<Stream*>(c);
        const size_t n = std::fread(dst, 8, static_cast<size_t>(frames), s->f);
        std::fill(dst + 2 * n, dst + 2 * static_cast<size_t>(frames), 0.0f);
        return 0;
    }
};

// The stretched input: frames / tempo frames of output, 1024 at a time.
int Stretch(const TempoPitchBlock& b, std::FILE* in, int64_t frames, uint32_t rate, std::FILE* out,
            const char* outName) {
    const int64_t outFrames = static_cast<int64_t>(frames / b.tempo);
    if (!WriteHeader(out, outFrames, rate)) {
        std::fprintf(stderr, "qor_dsp_file: cannot write %s\n", outName);
        return 1;
    }
    Stream s{in};
    TempoPitchRun run;
    run.pull = Stream::Pull;
    run.pullContext = &s;
    std::vector<float> block(2048);
    for (int64_t left = outFrames; left > 0;) {
        if (RenderTempoPitch(run, b, block.data(), 2048) != 2048) {
            std::fprintf(stderr, "qor_dsp_file: the tempo-pitch render failed (bits %d)\n", b.algorithmBits);
            return 1;
        }
        const size_t n = static_cast<size_t>(std::min<int64_t>(1024, left));
        if (std::fwrite(block.data(), 8, n, out) != n) {
            std::fprintf(stderr, "qor_dsp_file: cannot write %s\n", outName);
            return 1;
        }
        left -= static_cast<int64_t>(n);
    }
    ReleaseTempoPitchEngine(run);
    std::fclose(in);
    return std::fclose(out) == 0 ? 0 : 1;
}

// The pitch marks of the left channel, printed as they are found.
int Marks(std::FILE* in, int64_t frames, uint32_t rate) {
    PitchMarkAnalyser a;
    PitchMarkLink link;
    SetUpPitchAnalyser(a, link, 0, 0, static_cast<int32_t>(rate));
    static float block[2 * kBlock];
    int32_t printed = 0;
    double previous = -1.0;
    for (int64_t at = 0; at < frames;) {
        const int n = static_cast<int>(std::fread(block, 8, static_cast<size_t>(std::min<int64_t>(kBlock, frames - at)), in));
        if (n <= 0) break;
        for (int i = 0; i < 2 * n; ++i) block[i] *= 32768.0f;  // the analyser's 16-bit scale
        AnalysePitchBlock(a, block, n, 0, 0);
        at += n;
        // Marks kept since the last block (the ring holds 4000: the block is far smaller).
        for (; printed < a.keptCount; ++printed) {
            const PitchMark& m = a.ring[printed % kPitchMarkRingSize];
            const double t = m.position + m.fraction;
            const double hz = previous >= 0 && t > previous ? rate / (t - previous) : 0.0;
            std::printf("%.6f %.3f %.2f\n", t / rate, hz, m.strength);
            previous = t;
        }
    }
    std::fclose(in);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool stretch = (argc == 6 || argc == 7) && std::string(argv[1]) == "stretch";
    const bool marks = argc == 3 && std::string(argv[1]) == "marks";
    if (argc != 4 && !stretch && !marks) {
        std::fprintf(stderr, "usage: qor_dsp_file eq|compressor|reverb IN.wav OUT.wav\n"
                             "       qor_dsp_file stretch BITS TEMPO [PITCH] IN.wav OUT.wav\n"
                             "       qor_dsp_file marks IN.wav\n");
        return 2;
    }
    if (marks) {
        std::FILE* in = std::fopen(argv[2], "rb");
        uint32_t rate = 44100;
        const int64_t frames = in ? OpenAtSamples(in, &rate) : -1;
        if (frames < 0) {
            std::fprintf(stderr, "qor_dsp_file: %s is not a 32-bit float stereo WAV\n", argv[2]);
            return 1;
        }
        return Marks(in, frames, rate);
    }
    const std::string kind = argv[1];
    const char* inName = argv[argc - 2];
    const char* outName = argv[argc - 1];
    std::FILE* in = std::fopen(inName, "rb");
    uint32_t rate = 44100;
    const int64_t frames = in ? OpenAtSamples(in, &rate) : -1;
    if (frames < 0) {
        std::fprintf(stderr, "qor_dsp_file: %s is not a 32-bit float stereo WAV\n", inName);
        return 1;
    }
    std::FILE* out = std::fopen(outName, "wb");
    if (!out) {
        std::fprintf(stderr, "qor_dsp_file: cannot write %s\n", outName);
        return 1;
    }
    if (stretch) {
        TempoPitchBlock b;
        b.algorithmBits = std::atoi(argv[2]);
        b.tempo = static_cast<float>(std::atof(argv[3]));
        b.sampleRate = static_cast<int32_t>(rate);
        if (!(b.tempo > 0.0f)) {
            std::fprintf(stderr, "qor_dsp_file: the tempo %s is not a positive number\n", argv[3]);
            return 2;
        }
        if (argc == 7) {
            char* end = nullptr;
            b.pitch = std::strtof(argv[4], &end);
            if (end == argv[4] || *end || !(std::fabs(b.pitch) <= 48.0f)) {
                std::fprintf(stderr, "qor_dsp_file: the pitch %s is not a number of semitones within +-48\n", argv[4]);
                return 2;
            }
        }
        return Stretch(b, in, frames, rate, out, outName);
    }
    if (!WriteHeader(out, frames, rate)) {
        std::fprintf(stderr, "qor_dsp_file: cannot write %s\n", outName);
        return 1;
    }
    EngineSampleFormat = kEngineFormatFloat;
    SetFallbackProjectRate(48000);
    // The effect's state, then the file a block at a time: read, process, write.
    EqFilter eq[4] = {Peaking(100, 3), Peaking(1000, 6), Peaking(4000, -4), Peaking(10000, 2)};
    EqBand bands[4] = {{3, 100, 1, 3}, {6, 1000, 1, 3}, {-4, 4000, 1, 3}, {2, 10000, 1, 3}};
    DynamicsBlock d = DefaultDynamicsBlock();
    // The program's "Compressor" (mode 7): above -20 dB the level rises by a quarter
    // of its rise (bench/dsp_peers.py gives compand the same curve).
    d.attack = 5, d.release = 50, d.threshold = -20, d.ratio = 4, d.mode = 7;
    PrepareDynamicsBlock(&d);
    ResetDynamicsBlock(&d);
    HallState r{};
    const int lens[16] = {1116, 1188, 1277, 1356, 1422, 1491, 1139, 1211, 1300, 1379, 1445, 1514, 556, 441, 579, 464};
    int total = 0;
    for (int i = 0; i < 16; ++i) total += r.delayLengths[i] = lens[i];
    std::vector<float> line(static_cast<size_t>(total), 0.0f);
    r.buffer = line.data();
    r.totalLength = total;
    for (int i = 0; i < 12; ++i) r.combGains[i] = -0.84f;
    r.damping = 0.8f, r.crossFactor = 0.3f, r.allpassGain = 0.5f;
    if (kind != "eq" && kind != "compressor" && kind != "reverb") {
        std::fprintf(stderr, "qor_dsp_file: unknown kind %s\n", kind.c_str());
        return 2;
    }
    static float block[2 * kBlock];
    for (int64_t left = frames; left > 0;) {
        const int n = static_cast<int>(std::fread(block, 8, static_cast<size_t>(std::min<int64_t>(kBlock, left)), in));
        if (n <= 0) break;
        if (kind == "eq") ApplyEqBandsFloat(eq, bands, 4, block, n, 2, 0.0f, 1);
        else if (kind == "compressor") ProcessDynamicsFloatStereo(&d, block, n);
        else ProcessReverbFloat(&r, 16000, block, 2 * n, 2, 0, -1);
        if (std::fwrite(block, 8, static_cast<size_t>(n), out) != static_cast<size_t>(n)) {
            std::fprintf(stderr, "qor_dsp_file: cannot write %s\n", outName);
            return 1;
        }
        left -= n;
    }
    std::fclose(in);
    return std::fclose(out) == 0 ? 0 : 1;
}
