// qor_resample_bench IN.wav...: the program's sample-rate converters beside
// libsoxr (SOXR_HQ, one thread) in process and sox's `rate -h`/`rate -v` as
// whole processes, on the same 32-bit float stereo files, for 44.1->48,
// 48->44.1 and 96->44.1 kHz. Before a converter is timed on a file its output is
// checked against soxr's: the length the rates ask for and the same level. Prints
// speed (median [min-max] of the runs, and the ratio soxr / ours), then beside
// soxr HQ and sox rate -v: passband ripple up to 0.9 x the lower Nyquist, the
// images of tones 0.9-0.99 x the old Nyquist upwards, what is left of tones 1-2 x
// the new Nyquist downwards (aliases), each as the worst tone and the mean energy
// of the tones, and the worst alias-and-noise residue of the passband tones. Also the
// varispeed resampler and the high-quality resample effect (pulled through the
// effect framework) at 48 kHz stereo as shares of real time, with the effect's
// allocations after its first block counted; and the stretch engine's resample
// stage (linear and sinc) beside soxr and sox rate -v at 44.1->48 kHz: speed and
// a 1 kHz sine's signal-to-noise ratio.
// Not part of the program: only this tool links libsoxr.
#include <soxr.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <time.h>
#include <unistd.h>
#include <vector>

#include <atomic>
#include <new>

#include "AudioEffects/EffectFactory.h"
#include "AudioEffects/effects/ResampleEff.h"
#include "DSP/resample/ResampleEffectEngine.h"
#include "DSP/resample/StreamConverter.h"
#include "DSP/resample/VarispeedResampler.h"
#include "DSP/stretch/TSPSEngine.h"
#include "platform/dsp/Resampler.h"

// Allocations are counted while g_countAllocations is set.
namespace {
std::atomic<bool> g_countAllocations{false};
std::atomic<long> g_allocations{0};
}  // namespace
void* operator new(std::size_t n) {
    if (g_countAllocations.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    if (g_countAllocations.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// The samples of a 32-bit float stereo WAV, and its rate in *rate when asked.
std::vector<float> ReadFloatStereo(const char* path, int* rate = nullptr) {
    std::vector<float> v;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return v;
    uint8_t head[12];
    if (std::fread(head, 1, 12, f) == 12)
        for (uint8_t ck[8]; std::fread(ck, 1, 8, f) == 8;) {
            const uint32_t size = Le32(ck + 4);
            if (!std::memcmp(ck, "fmt ", 4) && size >= 16 && rate) {
                uint8_t fmt[16];
                if (std::fread(fmt, 1, 16, f) != 16) break;
                *rate = static_cast<int>(Le32(fmt + 4));
                std::fseek(f, (size - 16) + (size & 1), SEEK_CUR);
                continue;
            }
            if (!std::memcmp(ck, "data", 4)) {
                v.resize(size / 4);
                v.resize(std::fread(v.data(), 4, v.size(), f));
                break;
            }
            std::fseek(f, size + (size & 1), SEEK_CUR);
        }
    std::fclose(f);
    return v;
}

using Converter = std::function<std::vector<float>(const std::vector<float>&, int, int)>;

std::vector<float> Ours(const std::vector<float>& in, int from, int to, int taps) {
    plat::dsp::StreamResampler r;
    if (!r.Open(from, to, 2, taps)) return {};
    std::vector<float> out(2 * (static_cast<size_t>(in.size() / 2 * (double(to) / from)) + 8192));
    size_t at = 0;
    const size_t frames = in.size() / 2;
    for (size_t f = 0; f < frames; f += 8192) {
        const size_t n = std::min<size_t>(8192, frames - f);
        at += r.Process(in.data() + 2 * f, n, out.data() + 2 * at, out.size() / 2 - at);
    }
    for (size_t got; (got = r.Process(nullptr, 0, out.data() + 2 * at, out.size() / 2 - at)) > 0;) at += got;
    out.resize(2 * at);
    return out;
}

std::vector<float> Soxr(const std::vector<float>& in, int from, int to) {
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_runtime_spec_t rt = soxr_runtime_spec(1);
    soxr_error_t e = nullptr;
    soxr_t s = soxr_create(from, to, 2, &e, &io, &q, &rt);
    if (e) return {};
    std::vector<float> out(2 * (static_cast<size_t>(in.size() / 2 * (double(to) / from)) + 8192));
    size_t at = 0;
    const size_t frames = in.size() / 2;
    for (size_t f = 0; f < frames; f += 8192) {
        const size_t n = std::min<size_t>(8192, frames - f);
        size_t done = 0;
        soxr_process(s, in.data() + 2 * f, n, nullptr, out.data() + 2 * at, out.size() / 2 - at, &done);
        at += done;
    }
    for (size_t done = 1; done > 0;) {
        soxr_process(s, nullptr, 0, nullptr, out.data() + 2 * at, out.size() / 2 - at, &done);
        at += done;
    }
    soxr_delete(s);
    out.resize(2 * at);
    return out;
}

struct Timing {
    double median, lo, hi;
};

// Seconds of processor time this thread has used: on a shared machine the time a
// converter waits for a processor is not its own.
double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// In-process converters are timed by the thread's processor time; whole
// processes (wall) by the clock.
Timing Time(const std::function<void()>& run, int runs, bool wall = false) {
    run();  // warm-up
    std::vector<double> t;
    for (int i = 0; i < runs; ++i) {
        const double a = wall ? WallSeconds() : ThreadSeconds();
        run();
        t.push_back((wall ? WallSeconds() : ThreadSeconds()) - a);
    }
    std::sort(t.begin(), t.end());
    return {t[t.size() / 2], t.front(), t.back()};
}

// Amplitude of the tone hz in the left channel (the least-squares fit of a sine
// and a cosine: over a span of no whole number of periods the two are not
// orthogonal, and a plain projection leaves part of the tone in the residue) and
// the level of everything else, over the middle of the signal.
void Analyse(const std::vector<float>& v, double rate, double hz, double& amp, double& rest) {
    const size_t frames = v.size() / 2, a = frames / 4, b = 3 * frames / 4;
    double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
    for (size_t f = a; f < b; ++f) {
        const double w = 2 * M_PI * hz * f / rate, sw = std::sin(w), cw = std::cos(w);
        ss += sw * sw, cc += cw * cw, sc += sw * cw;
        ys += v[2 * f] * sw, yc += v[2 * f] * cw;
    }
    const double det = ss * cc - sc * sc;
    const double s = det != 0 ? (ys * cc - yc * sc) / det : 0.0;
    const double c = det != 0 ? (yc * ss - ys * sc) / det : 0.0;
    amp = std::hypot(s, c);
    double e = 0;
    for (size_t f = a; f < b; ++f) {
        const double w = 2 * M_PI * hz * f / rate;
        const double r = v[2 * f] - (s * std::sin(w) + c * std::cos(w));
        e += r * r;
    }
    rest = std::sqrt(2 * e / (b - a));
}

std::vector<float> Tone(int rate, double hz, double seconds) {
    std::vector<float> v(2 * static_cast<size_t>(rate * seconds));
    for (size_t f = 0; f < v.size() / 2; ++f) v[2 * f] = v[2 * f + 1] = static_cast<float>(0.5 * std::sin(2 * M_PI * hz * f / rate));
    return v;
}

double Db(double x) { return 20 * std::log10(std::max(x, 1e-12)); }

// The figures of one converter at one pair of rates, in dB against the tone's
// level. A converter upwards has no aliases to show, one downwards no images
// (left at +inf: not measured).
struct Quality {
    double ripple = 0;                                    // passband tones: highest less lowest level
    double noise = -300;                                  // passband tones: worst residue besides the tone
    double imageWorst = HUGE_VAL, imageMean = HUGE_VAL;   // upwards: residue of tones near the old Nyquist
    double aliasWorst = HUGE_VAL, aliasMean = HUGE_VAL;   // downwards: what is left of tones above the new Nyquist
};

Quality Measure(const Converter& conv, int from, int to) {
    const double nyq = std::min(from, to) / 2.0;
    Quality q;
    double lo = 1e9, hi = -1e9;
    for (int i = 1; i <= 24; ++i) {
        const double hz = 0.9 * nyq * i / 24;
        double amp, rest;
        Analyse(conv(Tone(from, hz, 0.5), from, to), to, hz, amp, rest);
        lo = std::min(lo, Db(amp / 0.5));
        hi = std::max(hi, Db(amp / 0.5));
        q.noise = std::max(q.noise, Db(rest / 0.5));
    }
    q.ripple = hi - lo;
    // Downwards: what is left of a tone above the new Nyquist frequency, over the
    // middle half of the output.
    double energy = 0;
    int tones = 0;
    for (int i = 1; i <= 12; ++i) {
        const double hz = nyq * (1.0 + 0.08 * i);
        if (hz >= from / 2.0) break;
        const std::vector<float> out = conv(Tone(from, hz, 0.5), from, to);
        const size_t frames = out.size() / 2;
        double e = 0;
        for (size_t f = frames / 4; f < 3 * frames / 4; ++f) e += double(out[2 * f]) * out[2 * f];
        const double level = std::sqrt(2 * e / std::max<size_t>(1, frames / 2)) / 0.5;
        q.aliasWorst = tones ? std::max(q.aliasWorst, Db(level)) : Db(level);
        energy += level * level;
        ++tones;
    }
    if (tones) q.aliasMean = Db(std::sqrt(energy / tones));
    if (to > from) {
        // Upwards: the images of tones near the old Nyquist frequency.
        energy = 0;
        for (int i = 0; i < 8; ++i) {
            const double hz = nyq * (0.9 + 0.0125 * i);
            double amp, rest;
            Analyse(conv(Tone(from, hz, 0.5), from, to), to, hz, amp, rest);
            q.imageWorst = i ? std::max(q.imageWorst, Db(rest / 0.5)) : Db(rest / 0.5);
            energy += (rest / 0.5) * (rest / 0.5);
        }
        q.imageMean = Db(std::sqrt(energy / 8));
    }
    return q;
}

void PrintQuality(const char* name, int from, int to, const Quality& q) {
    auto figure = [](double db) {
        char text[16];
        if (db == HUGE_VAL) std::snprintf(text, sizeof text, "%7s", "-");
        else if (db < -200) std::snprintf(text, sizeof text, "%7s", "<-200");  // nothing left at all
        else std::snprintf(text, sizeof text, "%7.1f", db);
        return std::string(text);
    };
    std::printf("%6d->%-6d %-13s ripple %6.3f  images %s / %s  aliases %s / %s  noise %7.1f\n", from, to, name,
                q.ripple, figure(q.imageWorst).c_str(), figure(q.imageMean).c_str(), figure(q.aliasWorst).c_str(),
                figure(q.aliasMean).c_str(), q.noise);
}

// Whether a converter's output of `in` is what the rates ask for, beside soxr's:
// as many frames as the input times to / from (within a frame in a thousand) and
// the same level (within 0.5 dB). Prints the reason and answers false otherwise.
bool SameWork(const char* name, const char* file, int from, int to, const std::vector<float>& in,
              const std::vector<float>& out, const std::vector<float>& reference) {
    const double want = double(in.size() / 2) * to / from;
    const double frames = double(out.size() / 2);
    auto rms = [](const std::vector<float>& v) {
        double e = 0;
        for (const float x : v) e += double(x) * x;
        return std::sqrt(e / std::max<size_t>(1, v.size()));
    };
    const double level = Db(rms(out)) - Db(rms(reference));
    if (std::fabs(frames - want) > 1 + want / 1000 || std::fabs(level) > 0.5) {
        std::fprintf(stderr, "%s, %s %d->%d: not the work asked for (%.0f frames for %.0f, level %+.2f dB beside soxr)\n",
                     name, file, from, to, frames, want, level);
        return false;
    }
    return true;
}

// The stretch engine's linear stage over a whole stereo signal, in blocks of 1024
// frames as the engine feeds it.
std::vector<float> EngineLinear(const std::vector<float>& in, int from, int to) {
    const double factor = double(to) / from;
    LinearResampler st;
    std::vector<float> out(2 * (static_cast<size_t>(in.size() / 2 * factor) + 4096));
    size_t at = 0;
    const size_t frames = in.size() / 2;
    for (size_t f = 0; f < frames; f += 1024) {
        const int32_t n = static_cast<int32_t>(std::min<size_t>(1024, frames - f));
        at += static_cast<size_t>(ResampleLinear(n, n, in.data() + 2 * f, out.data() + 2 * at,
                                                 static_cast<int32_t>(out.size() / 2 - at), 0, factor, st, nullptr));
    }
    out.resize(2 * at);
    return out;
}

void WriteFloatStereo(const std::string& path, const std::vector<float>& v, int rate) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    const uint32_t data = static_cast<uint32_t>(v.size() * 4);
    auto le32 = [&](uint32_t x) { const uint8_t b[4] = {uint8_t(x), uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24)}; std::fwrite(b, 1, 4, f); };
    auto le16 = [&](uint16_t x) { const uint8_t b[2] = {uint8_t(x), uint8_t(x >> 8)}; std::fwrite(b, 1, 2, f); };
    std::fwrite("RIFF", 1, 4, f); le32(36 + data); std::fwrite("WAVEfmt ", 1, 8, f); le32(16);
    le16(3); le16(2); le32(static_cast<uint32_t>(rate)); le32(static_cast<uint32_t>(rate) * 8); le16(8); le16(32);
    std::fwrite("data", 1, 4, f); le32(data);
    std::fwrite(v.data(), 4, v.size(), f);
    std::fclose(f);
}

// sox rate -v as a converter (a whole process through temporary files).
std::vector<float> SoxVeryHigh(const std::vector<float>& in, int from, int to) {
    char dir[] = "/tmp/qor-resample-XXXXXX";
    if (!mkdtemp(dir)) return {};
    const std::string a = std::string(dir) + "/in.wav", b = std::string(dir) + "/out.wav";
    WriteFloatStereo(a, in, from);
    const std::string cmd = "sox -V1 " + a + " -e floating-point -b 32 " + b + " rate -v " + std::to_string(to);
    std::vector<float> out;
    if (std::system(cmd.c_str()) == 0) out = ReadFloatStereo(b.c_str());
    std::remove(a.c_str());
    std::remove(b.c_str());
    ::rmdir(dir);
    return out;
}

// sox converting the file `in` to the rate `to` once, into a temporary file, as the
// timed runs below do (to /dev/null): what it wrote, to be checked before it is timed.
std::vector<float> SoxFileOutput(const char* in, int to, const char* flag) {
    char dir[] = "/tmp/qor-resample-XXXXXX";
    if (!mkdtemp(dir)) return {};
    const std::string out = std::string(dir) + "/out.wav";
    const std::string cmd = std::string("sox -V1 ") + in + " -t wav " + out + " rate " + flag + " " + std::to_string(to);
    std::vector<float> v;
    if (std::system(cmd.c_str()) == 0) v = ReadFloatStereo(out.c_str());
    std::remove(out.c_str());
    ::rmdir(dir);
    return v;
}

// sox converting the file `in` to the rate `to` (which must not be the file's own:
// sox leaves out a rate effect with nothing to do) as a whole process, wall clock.
double SoxSeconds(const char* in, int to, const char* flag, int runs) {
    const std::string cmd = std::string("sox -V1 ") + in + " -t wav /dev/null rate " + flag + " " + std::to_string(to);
    return Time([&] { (void)!std::system(cmd.c_str()); }, runs, true).median;
}

}  // namespace

int main(int argc, char** argv) {
    InstallPolyphaseStreamConverter();
    InstallResampleEffectEngine();
    int runs = 5;
    std::vector<const char*> files;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--runs") && i + 1 < argc) runs = std::max(5, std::atoi(argv[++i]));
        else files.push_back(argv[i]);
    }
    const int pairs[][2] = {{44100, 48000}, {48000, 44100}, {96000, 44100}};
    std::printf("Speed: 60 s stereo float, in process (the thread's processor time), median [min-max] of %d runs "
                "after a warm-up\n",
                runs);
    for (const char* file : files) {
        int fileRate = 0;
        const std::vector<float> in = ReadFloatStereo(file, &fileRate);
        if (in.empty()) {
            std::fprintf(stderr, "%s: not a float stereo WAV\n", file);
            return 1;
        }
        const char* base = std::strrchr(file, '/') ? std::strrchr(file, '/') + 1 : file;
        for (const auto& p : pairs) {
            // Each converter's output is checked before it is timed.
            const std::vector<float> reference = Soxr(in, p[0], p[1]);
            if (!SameWork("soxr HQ", base, p[0], p[1], in, reference, reference)) return 1;
            for (const int taps : {64, 256, 1024}) {
                const std::string name = std::to_string(taps) + " taps";
                if (!SameWork(name.c_str(), base, p[0], p[1], in, Ours(in, p[0], p[1], taps), reference)) return 1;
            }
            const Timing soxr = Time([&] { Soxr(in, p[0], p[1]); }, runs);
            std::printf("%-28s %6d->%-6d soxr HQ %.3f s [%.3f-%.3f]", base, p[0], p[1], soxr.median, soxr.lo, soxr.hi);
            for (const int taps : {64, 256, 1024}) {
                const Timing ours = Time([&] { Ours(in, p[0], p[1], taps); }, runs);
                std::printf(" | %d taps %.3f s [%.3f-%.3f] x%.2f", taps, ours.median, ours.lo, ours.hi,
                            soxr.median / ours.median);
            }
            std::printf("\n");
        }
        // sox as whole processes: it reads the file at its own rate, so only the
        // pair that starts there (another rate leaves it nothing to convert).
        for (const auto& p : pairs)
            if (p[0] == fileRate) {
                // Each sox's output, written once to a file, beside soxr's of the same pair.
                const std::vector<float> reference = Soxr(in, p[0], p[1]);
                bool same = true;
                for (const char* flag : {"-h", "-v"}) {
                    const std::string name = std::string("sox rate ") + flag;
                    same = SameWork(name.c_str(), base, p[0], p[1], in, SoxFileOutput(file, p[1], flag), reference) && same;
                }
                if (!same) return 1;
                std::printf("  sox rate -h %.3f s, rate -v %.3f s (whole process, %d->%d)\n",
                            SoxSeconds(file, p[1], "-h", runs), SoxSeconds(file, p[1], "-v", runs), p[0], p[1]);
                break;
            }
    }
    std::printf("\nQuality (dB against the tone; 0.5 s tones, the middle half of each output): passband ripple to "
                "0.9 x lower Nyquist | images of tones at 0.9-0.99 x the old Nyquist upwards, worst / mean energy | "
                "what is left of tones at 1.08-1.96 x the new Nyquist downwards, worst / mean energy | worst residue "
                "besides the tone of the passband tones\n");
    for (const auto& p : pairs) {
        PrintQuality("soxr HQ", p[0], p[1],
                     Measure([](const std::vector<float>& x, int a, int b) { return Soxr(x, a, b); }, p[0], p[1]));
        PrintQuality("sox rate -v", p[0], p[1],
                     Measure([](const std::vector<float>& x, int a, int b) { return SoxVeryHigh(x, a, b); }, p[0], p[1]));
        for (const int taps : {64, 256, 1024}) {
            char name[16];
            std::snprintf(name, sizeof name, "ours %d", taps);
            PrintQuality(name, p[0], p[1],
                         Measure([taps](const std::vector<float>& x, int a, int b) { return Ours(x, a, b, taps); }, p[0],
                                 p[1]));
        }
    }
    // The stretch engine's resample stage (linear, and sinc: the converter above at
    // the 64 taps the engine opens it with) beside soxr and sox rate -v, 44.1 -> 48
    // kHz: speed on the first file (times real time) and a 1 kHz sine's
    // signal-to-noise ratio against the ideal tone (all that is not the tone).
    std::printf("\nThe stretch engine's resample stage, 44100->48000: speed (x real time, median [min-max]) and 1 kHz SNR\n");
    {
        const std::vector<float> tone = Tone(44100, 1000, 2.0);
        const std::vector<float> in = files.empty() ? Tone(44100, 1000, 60.0) : ReadFloatStereo(files.front());
        const double seconds = in.size() / 2 / 44100.0;
        struct Row {
            const char* name;
            Converter conv;
            bool inProcess;
        };
        const Row rows[] = {
            {"engine linear", [](const std::vector<float>& x, int a, int b) { return EngineLinear(x, a, b); }, true},
            {"engine sinc (64 taps)", [](const std::vector<float>& x, int a, int b) { return Ours(x, a, b, 64); }, true},
            {"soxr HQ", [](const std::vector<float>& x, int a, int b) { return Soxr(x, a, b); }, true},
            {"sox rate -v", [](const std::vector<float>& x, int a, int b) { return SoxVeryHigh(x, a, b); }, false},
        };
        // Each converter's output of the timed signal is checked against soxr's (length
        // and level) before any of them is timed.
        const std::vector<float> reference = Soxr(in, 44100, 48000);
        for (const Row& r : rows)
            if (!SameWork(r.name, "the stage's signal", 44100, 48000, in, r.conv(in, 44100, 48000), reference)) return 1;
        for (const Row& r : rows) {
            double amp = 0, rest = 0;
            Analyse(r.conv(tone, 44100, 48000), 48000, 1000, amp, rest);
            if (r.inProcess) {
                const Timing t = Time([&] { r.conv(in, 44100, 48000); }, runs);
                std::printf("%-22s x%7.1f [%.1f-%.1f]  SNR %6.1f dB\n", r.name, seconds / t.median, seconds / t.hi,
                            seconds / t.lo, Db(amp / std::max(rest, 1e-12)));
            } else {
                std::printf("%-22s x%7.1f (whole process)  SNR %6.1f dB\n", r.name,
                            files.empty() ? 0.0 : seconds / SoxSeconds(files.front(), 48000, "-v", runs),
                            Db(amp / std::max(rest, 1e-12)));
            }
        }
    }
    // The varispeed resampler on the first file (stereo, at its own rate) at ratio
    // 1.1, as a share of the file's real time.
    if (!files.empty()) {
        int fileRate = 0;
        const std::vector<float> in = ReadFloatStereo(files.front(), &fileRate);
        for (const bool high : {false, true}) {
            std::vector<float> out(2 * 4096);
            const Timing t = Time(
                [&] {
                    VarispeedResampler r;
                    r.Init(high, false);
                    for (size_t f = 0; f + 1024 <= in.size() / 2; f += 1024)
                        r.Process(in.data() + 2 * f, out.data(), 1024, 4096, false, 1.1f);
                    r.Free();
                },
                runs);
            const double seconds = in.size() / 2 / double(fileRate);
            std::printf("varispeed %s at ratio 1.1: %.2f %% of real time [%.2f-%.2f]\n", high ? "L=20" : "L=3 ",
                        100 * t.median / seconds, 100 * t.lo / seconds, 100 * t.hi / seconds);
        }
        // The resample effect in its high-quality mode at factor 1.1, pulled in
        // blocks of 1024 frames from the file through the effect framework.
        struct Feed {
            const std::vector<float>* in;
            size_t at;
        };
        auto fill = [](EffectFillContext* ctx) -> int32_t {
            auto* f = static_cast<Feed*>(ctx->sourceDescriptor->data);
            auto* out = static_cast<float*>(ctx->requestBuffer);
            const size_t values = static_cast<size_t>(ctx->requestLength) / 4;
            for (size_t i = 0; i < values; ++i, ++f->at) out[i] = f->at < f->in->size() ? (*f->in)[f->at] : 0.0f;
            return 1;
        };
        long allocations = 0;
        std::vector<float> block(2 * 1024);
        const Timing t = Time(
            [&] {
                CAudioEffect* e = CreateEffect(149, nullptr);
                e->SwitchOn(true, false, false);
                e->SetParameterValue(kRsAlgorithm, 1.0f, true, true);
                e->SetParameterValue(kRsFactor, 1.1f, true, true);
                EffectPlayInfo info{kPlayPull, -1, -1, fileRate, 0};
                e->GlobalPlayStart(&info);
                Feed feed{&in, 0};
                FillSourceDescriptor d{0, &feed, 0, 0, nullptr};
                const size_t blocks = in.size() / 2 / 1024;
                for (size_t b = 0; b < blocks; ++b) {
                    e->ProcessFromFillSource(block.data(), 8 * 1024, &d, 0, kFmtFloatStereo, kFmtFloatStereo, fill);
                    if (b == 0) {
                        g_allocations = 0;
                        g_countAllocations = true;
                    }
                }
                g_countAllocations = false;
                allocations = g_allocations;
                e->LocalPlayStop();
                e->GlobalPlayStop();
                e->Release();
            },
            runs);
        const double seconds = in.size() / 2 / double(fileRate);
        std::printf("resample effect, high quality, at factor 1.1: %.2f %% of real time [%.2f-%.2f], "
                    "%ld allocations after the first block\n",
                    100 * t.median / seconds, 100 * t.lo / seconds, 100 * t.hi / seconds, allocations);
    }
    return 0;
}
