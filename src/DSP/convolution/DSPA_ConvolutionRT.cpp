// The room simulation's real-time convolution: response file, plan, incremental
// partition analysis, per-channel partitioned convolution, pre-delay, wet/dry mix
// and the hand-over of new kernels from the editor thread at block boundaries.
#include "DSP/convolution/DSPA_ConvolutionRT.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <fstream>
#include <new>

#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/EffectHostHooks.h"
#include "AudioEffects/effects/RoomSimulation.h"
#include "DSP/convolution/ImpulseResponseShaping.h"
#include "DSP/convolution/Convolution.h"
#include "DSP/bridge/DSPA_AEC_Interface.h"
#include "DSP/dynamics/DSPA_AllComps_AEC.h"
#include "DSP/dynamics/DSPA_DynamicsKernels.h"
#include "DSP/bridge/DSPA_EngineRecords.h"
#include "DSP/bridge/DSPA_MemAndInitFunc.h"
#include "DSP/convolution/SpectrumCache.h"
#include "DSP/convolution/SpectrumCacheRefs.h"
#include "DSP/fft/SpectralCurves.h"
#include "DSP/filters/FirDesign.h"
#include "DSP/convolution/ValveAmp.h"
#include "audio/kernels/EqFilters.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/projects/Projekt.h"
#include "engine/base/Locks.h"
#include "engine/base/Messages.h"
#include "platform/os/files/Path.h"
#include "storage/project/LoadSave.h"
#include "storage/open/EffectSampleFile.h"
#include "storage/open/OpenProjects.h"
#include "engine/files/Paths.h"
#include "engine/projects/Registry.h"
#include "engine/Lists.h"

// --- the response file ---

namespace {

uint32_t Le32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

}  // namespace

bool ReadImpulseResponseWav(const std::string& path, ImpulseResponse* out, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = "Impulse response \"" + path + "\": " + why;
        return false;
    };
    std::ifstream f(path, std::ios::binary);
    if (!f) return fail("the file cannot be opened");
    unsigned char head[12];
    if (!f.read(reinterpret_cast<char*>(head), 12) || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0)
        return fail("not a RIFF WAVE file");
    uint16_t format = 0, channels = 0, bits = 0;
    uint32_t rate = 0;
    bool haveFormat = false;
    for (;;) {
        unsigned char ch[8];
        if (!f.read(reinterpret_cast<char*>(ch), 8)) return fail("no data chunk");
        const uint32_t size = Le32(ch + 4);
        if (std::memcmp(ch, "fmt ", 4) == 0) {
            if (size < 16 || size > 4096) return fail("damaged format chunk");
            std::vector<unsigned char> fmt(size);
            if (!f.read(reinterpret_cast<char*>(fmt.data()), size)) return fail("file ends inside the format chunk");
            format = Le16(&fmt[0]);
            channels = Le16(&fmt[2]);
            rate = Le32(&fmt[4]);
            bits = Le16(&fmt[14]);
            if (format == 0xFFFE && size >= 26) format = Le16(&fmt[24]);
            haveFormat = true;
        } else if (std::memcmp(ch, "data", 4) == 0) {
            if (!haveFormat) return fail("data before the format chunk");
            if (channels < 1 || channels > 2) return fail("only one or two channels are supported");
            const bool isFloat = format == 3 && bits == 32;
            if (!(format == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32)) && !isFloat)
                return fail("unsupported sample format");
            const uint32_t frameBytes = channels * (bits / 8);
            const uint32_t frames = size / frameBytes;
            if (frames == 0) return fail("no samples");
            if (frames > 33554428u) return fail("longer than the supported response length");
            std::vector<unsigned char> raw(static_cast<size_t>(frames) * frameBytes);
            f.read(reinterpret_cast<char*>(raw.data()), static_cast<std::streamsize>(raw.size()));
            const size_t got = static_cast<size_t>(f.gcount()) / frameBytes;
            if (got == 0) return fail("the data chunk is cut short");
            out->channels = channels;
            out->rate = static_cast<int32_t>(rate);
            for (int c = 0; c < 2; ++c) out->samples[c].clear();
            for (int c = 0; c < channels; ++c) out->samples[c].resize(got);
            for (size_t i = 0; i < got; ++i) {
                for (int c = 0; c < channels; ++c) {
                    const unsigned char* p = raw.data() + i * frameBytes + c * (bits / 8);
                    float v = 0.0f;
                    if (isFloat) {
                        const uint32_t u = Le32(p);
                        std::memcpy(&v, &u, 4);
                    } else if (bits == 8) {
                        v = (static_cast<int>(p[0]) - 128) / 128.0f;
                    } else if (bits == 16) {
                        v = static_cast<int16_t>(Le16(p)) / 32768.0f;
                    } else if (bits == 24) {
                        const int32_t s = static_cast<int32_t>((p[0] << 8) | (p[1] << 16) | (uint32_t(p[2]) << 24)) >> 8;
                        v = static_cast<float>(s) / 8388608.0f;
                    } else {
                        v = static_cast<float>(static_cast<int32_t>(Le32(p)) / 2147483648.0);
                    }
                    out->samples[c][i] = std::isfinite(v) ? v : 0.0f;
                }
            }
            return true;
        } else {
            f.seekg(size + (size & 1), std::ios::cur);
            if (!f) return fail("damaged chunk list");
        }
    }
}

ConvolutionSettings ReadConvolutionSettings(CAudioEffect* fx) {
    ConvolutionSettings s;
    if (!fx) return s;
    s.growing = fx->GetParameterValue(1017) > 0.5f;
    s.minBlock = static_cast<int32_t>(fx->GetParameterValue(1018));
    s.partLength = static_cast<int32_t>(fx->GetParameterValue(1019));
    s.lengthPercent = fx->GetParameterValue(1007);
    s.irMono = fx->GetParameterValue(1026) > 0.5f;
    s.forceMono = fx->GetParameterValue(1027) > 0.5f;
    s.rateDivisor = static_cast<int32_t>(fx->GetParameterValue(1004)) == 2 ? 2 : 1;
    const bool longFilters = static_cast<int32_t>(fx->GetParameterValue(1020)) >= 2;
    s.firLength = longFilters ? 32 : 16;
    s.irFirLength = longFilters ? 128 : 32;
    s.highDamping = std::clamp(fx->GetParameterValue(1009), 0.0f, 100.0f);
    s.lowDamping = std::clamp(fx->GetParameterValue(1008), 0.0f, 100.0f);
    s.rate = fx->GetSampleRate() > 0 ? fx->GetSampleRate() : 44100;
    s.earlyPercent = static_cast<int32_t>(std::clamp(fx->GetParameterValue(1005), 0.0f, 100.0f));
    s.latePercent = static_cast<int32_t>(std::clamp(fx->GetParameterValue(1006), 0.0f, 100.0f));
    s.earlyTimeMs = static_cast<int32_t>(std::clamp(fx->GetParameterValue(1015), 0.0f, 1000.0f));
    if (CAudioParameterBuffer* b = fx->GetParameterBuffer(22)) {
        const int32_t size = b->GetByteSize();
        if (size > 10) {
            s.envelope.resize(static_cast<size_t>(size));
            s.envelope.resize(static_cast<size_t>(std::max(0, b->Read(s.envelope.data(), size, 0, 1))));
        }
        b->Unlock();
    }
    s.envelopeHash = 2166136261u;
    for (uint8_t v : s.envelope) s.envelopeHash = (s.envelopeHash ^ v) * 16777619u;
    return s;
}

bool DampsSpectra(const ConvolutionSettings& s) {
    return !s.growing && (s.highDamping != 100.0f || s.lowDamping != 100.0f);
}

std::vector<float> HalfRateLowpass(int32_t length) {
    std::vector<float> taps(static_cast<size_t>(std::max(2, length) + 1));
    DesignLowpassFir(taps.data(), static_cast<int32_t>(taps.size()), 0.49f);
    // Unity gain at DC.
    double sum = 0;
    for (float t : taps) sum += t;
    if (sum != 0)
        for (float& t : taps) t = static_cast<float>(t / sum);
    return taps;
}

// --- the kernel ---

struct ConvolutionKernel {
    std::string path;            // the response file it was made from
    ConvolutionSettings settings;
    int32_t fileLength = 0, planLength = 0;  // response frames; twice the power of two holding the used part
    int32_t lanes = 0, hop = 0, used = 0, lastOff = 0, maxSize = 1, irChannels = 1;
    int32_t subBlock = 0, nextPartition = 0;
    int32_t leadIn = 0;  // frames the (half-rate) response starts before its first sample
    bool stored = false;  // the spectra came from, or went to, the project's spectrum cache
    std::unique_ptr<ConvolutionPlan> base;
    std::vector<std::unique_ptr<ConvolutionPlan>> plans;  // one per lane: each keeps its block counter
    std::vector<float> ir[2];                             // zero-padded response per channel
    std::vector<float> spectra[2];
    std::vector<std::vector<float>> ringData, acc;
    std::vector<DelayRingTable> rings;
    std::vector<int32_t> writePos;
    std::vector<float> w1, w2;
    std::vector<float> curve;  // spectral damping: gain per bin of a partition's transform
    bool damped = false;
};

namespace {
int32_t PowerOfTwoAtLeast(int64_t v) {
    int64_t p = 1;
    while (p < v && p < (int64_t{1} << 30)) p <<= 1;
    return static_cast<int32_t>(p);
}
int32_t PowerOfTwoAtMost(int32_t v) {
    int32_t p = 1;
    while (p * 2 <= v) p <<= 1;
    return p;
}
}  // namespace

int32_t ConvolutionHop(const ConvolutionKernel* k) { return k ? k->hop : 0; }

static ConvolutionKernelPtr MakeConvolutionKernelAt(const ImpulseResponse& ir, const ConvolutionSettings& s,
                                                    int32_t lanes, int32_t q, int64_t fullLength);

ConvolutionKernelPtr BuildConvolutionKernel(const ImpulseResponse& source, const ConvolutionSettings& s, int32_t lanes,
                                            const IrState* envelope) {
    if (source.channels < 1 || source.samples[0].empty() || lanes < 1) return nullptr;
    // The used part of each channel read through the shaped read (decay S(i) and the
    // freehand envelope applied value by value), zero from the used length on.
    ImpulseResponse ir;
    ir.channels = std::min(source.channels, 2);
    ir.rate = source.rate;
    {
        IrShapeSettings shape;
        shape.earlyPercent = s.earlyPercent;
        shape.latePercent = s.latePercent;
        shape.lengthPercent = static_cast<int32_t>(std::clamp(s.lengthPercent, 5.0f, 100.0f));
        shape.earlyTimeMs = s.earlyTimeMs;
        IrState st;
        st.n = static_cast<int32_t>(std::min<size_t>(source.samples[0].size(), kMaxImpulseResponseLength));
        st.l = UsedImpulseLength(st.n, shape.lengthPercent);
        // The engine's envelope when it keeps one, else the one stored with the settings.
        if (envelope) {
            st.envelope = envelope->envelope;
            GrowEnvelope(&st, st.n);
        } else {
            LoadEnvelope(&st, s.envelope, st.n);
        }
        for (int32_t c = 0; c < ir.channels; ++c) {
            ir.samples[c].assign(static_cast<size_t>(st.n), 0.0f);
            ReadShapedImpulseResponse(source, shape, &st, ir.samples[c].data(), 0, st.l, c + 1, ShapedReadScale::AsStored);
        }
    }
    const int32_t q = s.rateDivisor == 2 ? 2 : 1;
    if (q == 2) {
        // The half-rate response: low-passed by the (zero-delay, centred) decimation
        // filter, every second value kept and doubled, so that a convolution sum at
        // half the rate has the gain of the full-rate one.
        ImpulseResponse half;
        half.channels = ir.channels;
        half.rate = ir.rate / 2;
        // The low-pass rings before the response's first sample: the half-rate
        // response starts `pre` values early and the driver delays the wet signal
        // by those 2 x pre frames less.
        const std::vector<float> taps = HalfRateLowpass(s.irFirLength);
        const int32_t centre = static_cast<int32_t>(taps.size() / 2), pre = s.irFirLength / 4;
        for (int32_t c = 0; c < ir.channels; ++c) {
            const std::vector<float>& x = ir.samples[c];
            const int64_t len = static_cast<int64_t>(x.size());
            half.samples[c].assign(static_cast<size_t>((len + 1) / 2 + pre), 0.0f);
            for (int64_t j = 0; j < static_cast<int64_t>(half.samples[c].size()); ++j) {
                double acc = 0;
                for (int32_t i = 0; i < static_cast<int32_t>(taps.size()); ++i) {
                    const int64_t at = 2 * (j - pre) + centre - i;
                    if (at >= 0 && at < len) acc += static_cast<double>(taps[i]) * x[static_cast<size_t>(at)];
                }
                half.samples[c][static_cast<size_t>(j)] = static_cast<float>(2.0 * acc);
            }
        }
        ConvolutionSettings hs = s;
        hs.rateDivisor = 1;
        hs.rate = s.rate / 2;
        ConvolutionKernelPtr k = MakeConvolutionKernelAt(half, hs, lanes, 2, static_cast<int64_t>(ir.samples[0].size()) + 2 * pre);
        if (k) k->settings = s, k->leadIn = 2 * pre, k->fileLength = static_cast<int32_t>(ir.samples[0].size());
        return k;
    }
    return MakeConvolutionKernelAt(ir, s, lanes, 1, static_cast<int64_t>(ir.samples[0].size()));
}

static ConvolutionKernelPtr MakeConvolutionKernelAt(const ImpulseResponse& ir, const ConvolutionSettings& s,
                                                    int32_t lanes, int32_t q, int64_t fullLength) {
    ConvolutionKernelPtr k(new ConvolutionKernel());
    k->settings = s;
    const int64_t fileLength = fullLength;
    const float percent = std::clamp(s.lengthPercent, 5.0f, 100.0f);
    const int32_t used = static_cast<int32_t>(std::max<int64_t>(1, static_cast<int64_t>(fileLength * percent / 100.0f)));
    // The plan's length: twice the power of two that holds the used response.
    const int32_t B = std::clamp(PowerOfTwoAtMost(std::max(64, s.minBlock)), 64, 4096);
    // The plan's length is twice the smallest power of two that is at least 2 and
    // at least the used part of the response (a half-rate response with its
    // filter's lead-in): a one-sample response at the full rate gives 4.
    const int64_t own = std::min<int64_t>(fullLength, kMaxImpulseResponseLength);
    const int32_t ownUsed = static_cast<int32_t>(std::max<int64_t>(1, static_cast<int64_t>(own * percent / 100.0f)));
    const int32_t N = 2 * PowerOfTwoAtLeast(std::max(2, ownUsed));
    // The partition asked for is raised to the minimum partition, then lowered to the
    // plan's length, as the latency the effect reports takes it.
    const int32_t requested = std::min(PowerOfTwoAtMost(std::max(B, s.partLength)), N);
    auto plan = std::make_unique<ConvolutionPlan>();
    int32_t n;
    // The plan is made for the full rate; at half the rate every length halves.
    const int32_t usedAt = static_cast<int32_t>((static_cast<int64_t>(used) + q - 1) / q);
    // A plan holds at most kMaxParts partitions: long responses take longer partitions.
    constexpr int32_t kMaxParts = 1900;
    if (s.growing) {
        const int32_t g = std::max({N / B, N / requested, 1});
        n = std::max(1, (N / 2) / g);
        int32_t M = std::clamp(requested / 2, n, 64 * n);
        while (PowerOfTwoAtLeast(std::max(used, M)) / M > kMaxParts - 64 && M < (1 << 22)) M *= 2;
        n = std::max(1, n / q), M = std::max(1, M / q);
        PlanPartitions(1, n, M, PowerOfTwoAtLeast(std::max(usedAt, M)), plan.get());
    } else {
        const int32_t g = std::max(1, N / requested);
        n = std::max(1, (N / 2) / g);
        while (PowerOfTwoAtLeast(std::max(used, n)) / n > kMaxParts && n < (1 << 22)) n *= 2;
        n = std::max(1, n / q);
        PlanPartitions(0, n, n, PowerOfTwoAtLeast(std::max(usedAt, n)), plan.get());
    }
    if (plan->usedCount <= 0) {
        plan = std::make_unique<ConvolutionPlan>();
        PlanPartitions(0, n, n, PowerOfTwoAtLeast(std::max(usedAt, n)), plan.get());
    }
    if (plan->usedCount <= 0) return nullptr;
    k->fileLength = static_cast<int32_t>(fileLength);
    k->planLength = N;
    k->lanes = lanes;
    k->hop = n;
    k->used = plan->usedCount;
    k->lastOff = plan->offsets[k->used - 1] + plan->sizes[k->used - 1];
    for (int32_t i = 0; i < k->used; ++i) k->maxSize = std::max(k->maxSize, plan->sizes[i]);
    k->irChannels = (s.irMono || ir.channels == 1) ? 1 : 2;
    for (int32_t c = 0; c < k->irChannels; ++c) {
        k->ir[c].assign(static_cast<size_t>(k->lastOff) * n + n, 0.0f);
        const std::vector<float>& src = ir.samples[std::min(c, ir.channels - 1)];
        std::copy(src.begin(), src.begin() + std::min<int64_t>(usedAt, static_cast<int64_t>(src.size())), k->ir[c].begin());
        k->spectra[c].assign(static_cast<size_t>(2) * n * k->lastOff + k->used + 4, 0.0f);
    }
    const int32_t capacity = (k->lastOff + 2) * n;
    k->ringData.assign(static_cast<size_t>(lanes), std::vector<float>(static_cast<size_t>(capacity), 0.0f));
    k->acc.assign(static_cast<size_t>(lanes),
                  std::vector<float>(static_cast<size_t>(2) * std::max(1, plan->ratio) * n, 0.0f));
    k->rings.assign(static_cast<size_t>(lanes), DelayRingTable{});
    k->writePos.assign(static_cast<size_t>(lanes), 0);
    for (int32_t l = 0; l < lanes; ++l) {
        k->rings[l].base[0] = k->ringData[l].data();
        k->rings[l].write[0] = k->ringData[l].data();
        k->rings[l].capacity = capacity;
        k->plans.push_back(std::make_unique<ConvolutionPlan>(*plan));
    }
    k->w1.assign(static_cast<size_t>(2) * n * k->maxSize + 2, 0.0f);
    k->w2.assign(k->w1.size(), 0.0f);
    // Uniform partitions carry the damping in their spectra: each partition's
    // spectrum is multiplied, bin by bin, by the magnitude response of the damping
    // shelves (linear gain, 1 where a shelf leaves the band alone) sampled at its
    // transform's bins: the high shelf at 700 Hz for "convrt_highfreqdump", the low
    // shelf at 4,500 Hz for "convrt_lowfreqdump", each lowering by 20 - 0.2 x setting dB.
    if (DampsSpectra(s)) {
        k->damped = true;
        const int32_t m = n * k->maxSize;
        k->curve.assign(static_cast<size_t>(m) + 1, 1.0f);
        if (s.highDamping != 100.0f)
            DampingFilterResponse(700.0f, -(20.0f - 0.2f * s.highDamping), 4, k->curve.data(), m, m, s.rate, nullptr);
        if (s.lowDamping != 100.0f)
            DampingFilterResponse(4500.0f, -(20.0f - 0.2f * s.lowDamping), 3, k->curve.data(), m, m, s.rate, nullptr);
    }
    k->base = std::move(plan);
    return k;
}

void AnalyseImpulseResponsePartition(ConvolutionKernel* k, int32_t i) {
    if (!k || i < 0 || i >= k->used) return;
    const int32_t n = k->hop, sz = k->base->sizes[i];
    for (int32_t c = 0; c < k->irChannels; ++c)
        PrepareIrSegment(i, k->base->offsets[i], k->ir[c].data(), k->spectra[c].data(), 2 * n, 2 * n * sz, 2 * n * sz,
                         1, 0, 0, nullptr);
    // Every partition is damped alike (the curve is made for uniform partitions).
    if (k->damped && n * sz + 1 <= static_cast<int32_t>(k->curve.size()))
        for (int32_t c = 0; c < k->irChannels; ++c) {
            float* spec = k->spectra[c].data() + i + static_cast<size_t>(2) * n * k->base->offsets[i];
            for (int32_t b = 0; b <= n * sz; ++b) {
                spec[2 * b] *= k->curve[b];
                spec[2 * b + 1] *= k->curve[b];
            }
        }
}

void RunConvolutionHop(ConvolutionKernel* k, const float* const* in, float* const* out) {
    if (!k) return;
    const int32_t n = k->hop;
    // The partitions due now: partition i is analysed at the sub-block of its offset,
    // before its first contribution.
    while (k->nextPartition < k->used && k->base->offsets[k->nextPartition] <= k->subBlock)
        AnalyseImpulseResponsePartition(k, k->nextPartition++);
    const int32_t capacity = k->rings.empty() ? 0 : k->rings[0].capacity;
    for (int32_t l = 0; l < k->lanes; ++l) {
        float* ring = k->ringData[l].data();
        int32_t& w = k->writePos[l];
        for (int32_t i = 0; i < n; ++i) {
            ring[w] = in[l][i];
            if (++w == capacity) w = 0;
        }
        k->rings[l].write[0] = ring + w;
        float* specs[2] = {k->spectra[std::min(l % 2, k->irChannels - 1)].data(), nullptr};
        ConvolvePartitions(n, specs, out[l], k->w1.data(), k->w2.data(), &k->rings[l], k->acc[l].data(), 1, 1,
                           k->plans[l].get());
    }
    ++k->subBlock;
}

void ConvolutionKernelDelete::operator()(ConvolutionKernel* k) const { delete k; }

namespace {
// Starts a new stream on a kernel: empty input rings and accumulators; the
// spectra analysed so far stay.
void RestartKernelStream(ConvolutionKernel* k) {
    for (auto& r : k->ringData) std::fill(r.begin(), r.end(), 0.0f);
    for (auto& a : k->acc) std::fill(a.begin(), a.end(), 0.0f);
    for (int32_t l = 0; l < k->lanes; ++l) {
        *k->plans[l] = *k->base;
        k->writePos[l] = 0;
        k->rings[l].write[0] = k->ringData[l].data();
    }
}
bool SameSettings(const ConvolutionSettings& a, const ConvolutionSettings& b) {
    return a.growing == b.growing && a.minBlock == b.minBlock && a.partLength == b.partLength &&
           a.lengthPercent == b.lengthPercent && a.irMono == b.irMono && a.forceMono == b.forceMono &&
           a.rateDivisor == b.rateDivisor && a.firLength == b.firLength && a.irFirLength == b.irFirLength &&
           a.rate == b.rate && a.earlyPercent == b.earlyPercent && a.latePercent == b.latePercent &&
           a.earlyTimeMs == b.earlyTimeMs && a.envelopeHash == b.envelopeHash && a.envelope == b.envelope &&
           DampsSpectra(a) == DampsSpectra(b) &&
           (!DampsSpectra(a) || (a.highDamping == b.highDamping && a.lowDamping == b.lowDamping));
}
}  // namespace

// --- the driver state of one engine ---

namespace {

// A queue of values read from the front.
struct Fifo {
    std::vector<float> v;
    size_t r = 0;
    size_t Size() const { return v.size() - r; }
    void Push(const float* p, size_t n) { v.insert(v.end(), p, p + n); }
    void PushZeros(size_t n) { v.insert(v.end(), n, 0.0f); }
    // Pops n values (zeros where the queue runs dry).
    void Pop(float* dst, size_t n) {
        const size_t have = std::min(n, Size());
        std::copy(v.begin() + static_cast<std::ptrdiff_t>(r), v.begin() + static_cast<std::ptrdiff_t>(r + have), dst);
        std::fill(dst + have, dst + n, 0.0f);
        r += have;
        if (r > 65536 && r * 2 > v.size()) {
            v.erase(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(r));
            r = 0;
        }
    }
    void Clear() {
        v.clear();
        r = 0;
    }
};

// A streaming FIR over one lane's values (direct form, history kept between calls).
struct StreamFir {
    std::vector<float> taps, hist;  // hist: the last taps.size() inputs, newest at `at`
    size_t at = 0;
    void Reset(const std::vector<float>& t) {
        taps = t;
        hist.assign(t.size(), 0.0f);
        at = 0;
    }
    float Step(float x) {
        const size_t n = taps.size();
        at = at == 0 ? n - 1 : at - 1;
        hist[at] = x;
        double acc = 0;
        for (size_t i = 0; i < n; ++i) acc += static_cast<double>(taps[i]) * hist[(at + i) % n];
        return static_cast<float>(acc);
    }
};

// The half-rate path of one lane: decimation before the convolution, interpolation
// after it. Each filter delays by half its length; the driver takes the sum of both
// off the wet signal's queue so that the wet path keeps the full-rate timing.
struct HalfRateLane {
    StreamFir down, up;
};

// The damping filters of one lane (growing partitions): first-order shelves.
struct DampingLane {
    EqFilter high{}, low{};
};

struct ConvolutionDriver : KernelStateBase {
    ConvolutionKernelPtr kernel;
    ConvolutionKernelPtr pending;  // handed over by the editor thread
    bool pendingReady = false;
    // A handed-over kernel of another FFT length, partition size or quality than the
    // one before it: the streams start anew with it.
    bool resetRequested = false;
    int32_t builtPlanLength = 0, builtHop = 0, builtQuality = 0;
    int32_t chs = 0, vpf = 1, lanes = 0;
    int32_t kernelLanes = 0, hopFrames = 1, firLength = 16;  // the layout the stream buffers are made for
    int32_t delay = 0, started = 0;
    std::vector<Fifo> input, wet, dry;
    std::vector<std::vector<float>> hopIn, hopOut;
    std::vector<std::vector<float>> io;
    std::vector<std::vector<float>> mono;  // the forced-mono fold and spread of each channel
    std::string reported;  // the last reason a response could not be read
    int32_t q = 1;         // rate divisor of the running streams
    std::vector<HalfRateLane> half;
    std::vector<float> halfIn, halfOut;
    std::vector<DampingLane> damping;
    float designedHigh = 100, designedLow = 100;  // the settings the damping filters were designed for
    int32_t designedRate = 0;
    // The FFT post-filter of the wet signal (the room effect's "FFTFilter" bridge):
    // on for the running streams, and its delay, taken off the wet queue's lead.
    bool postFilter = false;
    int32_t postFilterDelay = 0;
    ValveAmpFilters valve;  // the valve amplifier's filters ahead of its cabinet
    // The current response: its wave project, its rate and its freehand envelope;
    // a reload request and the no-standard-fallback flag of the next load.
    ProjektInfo* irProject = nullptr;
    int32_t irRate = 0;
    IrState irState;
    bool irReload = false, irNoStandardFallback = false;
    // The editors' meters: peaks of the last block in dB (wet, in, out).
    std::atomic<float> levels[3] = {-100.0f, -100.0f, -100.0f};
};

ConvolutionDriver* Driver(DSPA_Engine* e, bool create) { return EngineKernelState<ConvolutionDriver>(e, create); }

CAudioEffect* RoomEffect(DSPA_Engine* e) {
    CAudioEffect* fx = e->Effect(kSlotConvolutionEffect);
    return fx ? fx : e->Effect(kSlotGenericEffect);
}

std::string ResponsePath(CAudioEffect* fx) {
    char path[261] = {};
    if (CAudioParameterBuffer* b = fx ? fx->GetParameterBuffer(17) : nullptr) {
        b->Read(path, 260, 0, 1);
        b->Unlock();
    }
    return std::string(path, strnlen(path, 260));
}

// The spectrum cache of the project being worked on (made for a saved virtual project
// when asked), or none.
SpectrumCache* ProjectCache(bool create) {
    ProjektInfo* pi = GI ? GI->gi_CurrentProject : nullptr;
    if (!pi || pi->pi_Kind != 2) return nullptr;
    if (!pi->pi_SpectrumCache && create && pi->pi_Name[0])
        pi->pi_SpectrumCache = new (std::nothrow) SpectrumCache(plat::os::ToLocalPath(pi->pi_Name));
    return pi->pi_SpectrumCache;
}

void ReleaseProjectCache(ProjektInfo* pi) {
    if (!pi || !pi->pi_SpectrumCache) return;
    pi->pi_SpectrumCache->Destroy();
    delete pi->pi_SpectrumCache;
    pi->pi_SpectrumCache = nullptr;
}

// The settings the stored spectra were analysed with (resampling and damping), kept
// in the spectra's last, otherwise unused value: spectra analysed with other
// settings are not taken from the cache.
float SpectraSignature(const ConvolutionKernel* k) {
    const ConvolutionSettings& s = k->settings;
    uint32_t h = 2166136261u;
    for (int32_t v : {s.rateDivisor, s.rateDivisor == 2 ? s.irFirLength : 0, DampsSpectra(s) ? 1 : 0,
                      DampsSpectra(s) ? static_cast<int32_t>(s.highDamping * 16) : 0,
                      DampsSpectra(s) ? static_cast<int32_t>(s.lowDamping * 16) : 0, DampsSpectra(s) ? s.rate : 0,
                      s.earlyPercent, s.latePercent, s.earlyTimeMs, static_cast<int32_t>(s.envelopeHash)})
        h = (h ^ static_cast<uint32_t>(v)) * 16777619u;
    return static_cast<float>((h & 0xFFFFFu) + 1u);
}

// The analysed spectra of the effect's response from the cache ("convrt_ident"),
// when they are there whole: the kernel then needs no analysis.
void ReadCachedKernel(ConvolutionKernel* k, CAudioEffect* fx) {
    SpectrumCache* cache = ProjectCache(false);
    const int32_t id = static_cast<int32_t>(fx->GetParameterValue(1021));
    if (!cache || id < 0) return;
    const int32_t values = static_cast<int32_t>(k->spectra[0].size());
    if (!HasCachedKernel(cache, id, values)) return;
    for (int32_t c = 0; c < k->irChannels; ++c)
        if (cache->Read(id, k->spectra[c].data(), values, 0, values, c + 1) != values) {
            for (int32_t d = 0; d < k->irChannels; ++d) std::fill(k->spectra[d].begin(), k->spectra[d].end(), 0.0f);
            return;
        }
    if (k->spectra[0].back() != SpectraSignature(k)) {
        for (int32_t d = 0; d < k->irChannels; ++d) std::fill(k->spectra[d].begin(), k->spectra[d].end(), 0.0f);
        return;
    }
    k->nextPartition = k->used;
    k->stored = true;
}

// Hands the finished spectra to the cache; the effect keeps the id it got.
void StoreCachedKernel(ConvolutionKernel* k, CAudioEffect* fx) {
    k->stored = true;
    SpectrumCache* cache = ProjectCache(true);
    if (!cache) return;
    int32_t id = static_cast<int32_t>(fx->GetParameterValue(1021));
    if (!cache->Register(&id)) return;
    if (id != static_cast<int32_t>(fx->GetParameterValue(1021))) fx->SetParameterValue(1021, static_cast<float>(id), false, true);
    const int32_t values = static_cast<int32_t>(k->spectra[0].size());
    for (int32_t c = 0; c < k->irChannels; ++c) k->spectra[c].back() = SpectraSignature(k);
    cache->Store(id, k->spectra[0].data(), values, k->irChannels > 1 ? k->spectra[1].data() : nullptr, values);
}

ConvolutionKernelPtr BuildFor(DSPA_Engine* e, CAudioEffect* fx, int32_t lanes, std::string* error, bool fresh = false) {
    const std::string stored = ResponsePath(fx);
    // A stored file that moved, or none at all, falls back to the room simulator's standard
    // response; a file chosen anew (`fresh`) is used only when it is there.
    // A valve amplifier's cabinet lies in the amplifier's preset folder and never
    // falls back to a room's response.
    const bool cabinet = fx->GetEffectId() == 241;
    ConvolutionDriver* d = Driver(e, true);
    ProjektInfo* project = nullptr;
    if (d) {
        d->irNoStandardFallback = fresh || cabinet;
        d->irReload = true;
        project = LoadImpulseResponseFile(e, fx, nullptr);
        d->irNoStandardFallback = false;
    }
    const std::string found = project ? std::string(GetProjektFileName(project)) : std::string();
    if (found.empty()) {
        if (error && cabinet)
            *error = "Valve amplifier: cabinet response \"" + stored + "\" not found; the cabinet is bypassed";
        else if (error)
            *error = stored.empty() ? "Room simulation: no impulse response file is set"
                                    : "Room simulation: impulse response \"" + stored + "\" not found";
        return nullptr;
    }
    ConvolutionSettings s = ReadConvolutionSettings(fx);
    // The loader gave the response at the effect's rate (a copy matched to it beside the file).
    ImpulseResponse ir;
    if (!ReadImpulseResponseWav(plat::os::ToLocalPath(found), &ir, error)) return nullptr;
    // The kernel reads the response through the shaped read: the decay settings and
    // the engine's freehand envelope are applied as it reads.
    ConvolutionKernelPtr k = BuildConvolutionKernel(ir, s, s.forceMono ? 1 : lanes, &d->irState);
    if (k) {
        k->path = ResponsePath(fx);
        k->settings = s;
        // A response loaded anew is analysed anew; otherwise the cache may hold its spectra.
        if (!fresh) ReadCachedKernel(k.get(), fx);
    } else if (error) {
        *error = "Impulse response \"" + stored + "\": no samples to convolve with";
    }
    return k;
}

void Report(ConvolutionDriver* d, const std::string& why) {
    if (why.empty() || why == d->reported) return;
    d->reported = why;
    InternalFailure(why.c_str(), __FILE__, __LINE__, 0);
}

}  // namespace

namespace {
bool IrSameNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}
std::string IrNameOf(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
std::string IrLower(std::string t) {
    for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t;
}
}  // namespace

ProjektInfo* LoadImpulseResponseFile(DSPA_Engine* e, CAudioEffect* fx, char* outputPath) {
    ConvolutionDriver* d = e ? Driver(e, true) : nullptr;
    if (!fx) fx = e ? RoomEffect(e) : nullptr;
    if (!d || !fx) return nullptr;
    ListAccess lock;
    const bool amplifier = fx->GetEffectId() == 241;
    CConvolutionRT* room = dynamic_cast<CConvolutionRT*>(fx);
    const char* sub = amplifier ? "AmpSim" : "RoomSim";
    // 1. The preset folder, and its relative form for a folder that moved.
    const std::string folder = ImpulseResponsePresetFolder(sub);
    const std::string relative = std::string("fx-preset\\") + sub + "\\";
    // 2. The stored path.
    const std::string stored = ResponsePath(fx);
    const size_t slash = stored.find_last_of("\\/");
    const bool rooted = !stored.empty() && ((stored.size() > 1 && stored[1] == ':') || stored[0] == '\\' || stored[0] == '/');
    const bool hasFolder = rooted && slash != std::string::npos;
    const std::string name = IrNameOf(stored);
    ProjektInfo* found = nullptr;
    bool opened = false;
    auto open = [&](const std::string& path) {
        if (found || path.empty()) return;
        found = FindProjekt(nullptr, 1, 0, path.c_str());
        if (!found) {
            found = OpenEffectSampleFile(path, nullptr, 0);
            opened = found != nullptr;
        }
    };
    // 3. Up to three tries, the first project found ends them.
    for (int32_t attempt = 0; attempt < 3 && !found; ++attempt) {
        if (attempt == 0 && !stored.empty() && hasFolder) {
            open(stored);
            // The preset folder moved with the installation: the part behind its relative form.
            if (!found) {
                const size_t at = IrLower(stored).find(IrLower(relative));
                if (at != std::string::npos && IrLower(folder).find(IrLower(relative)) != std::string::npos)
                    open(folder + stored.substr(at + relative.size()));
            }
        } else if (attempt <= 1 && !stored.empty() && !name.empty()) {
            // The stored name and extension: a hard-disk project by its name alone, any
            // other file in the preset folder.
            const size_t dot = name.find_last_of('.');
            const bool hdp = dot != std::string::npos && IrSameNoCase(name.substr(dot), ".hdp");
            if (hdp) {
                found = FindProjekt(name.c_str(), 1, 0, nullptr);
                if (!found) open(name);
            } else {
                open(folder + name);
            }
            attempt = 1;
        } else if (!d->irNoStandardFallback) {
            open(folder + kStandardImpulseResponse);
            break;
        } else {
            break;
        }
    }
    if (found && opened) MarkEffectOpenedProject(found);
    // 4. A room simulation takes the response at its own rate; so does the valve
    // amplifier's cabinet, which would otherwise play at the file's rate.
    if (found && (room || amplifier)) {
        const int32_t rate = static_cast<int32_t>(ReadConvolutionSettings(fx).rate);
        if (rate > 0 && found->pi_SampleRate != rate) {
            const std::string source = GetProjektFileName(found);
            ProjektInfo* matched = FindProjekt(nullptr, 1, 0, RateMatchedPath(source, rate).c_str());
            if (!matched) {
                std::string why;
                const std::string copy = MatchImpulseResponseRate(plat::os::ToLocalPath(source), rate, &why);
                if (!copy.empty()) {
                    matched = OpenEffectSampleFile(plat::os::ToWindowsPath(copy), nullptr, 0);
                    if (matched) MarkEffectOpenedProject(matched);
                } else if (!why.empty()) {
                    InternalFailure(why.c_str(), __FILE__, __LINE__, 0);
                }
            }
            if (matched && matched->pi_SampleRate != rate) matched = nullptr;
            if (opened && matched != found) CloseProjekt(found, 1);
            found = matched;
        }
    }
    // 5. Nothing found.
    if (!found) return nullptr;
    const std::string full = GetProjektFileName(found);
    // A rate-matched copy stands for the file it was made from: that name is the one stored.
    std::string named = full;
    StripSampleRateTag(&named);
    // 6. The output path: an amplifier's file in its preset folder by its name alone.
    if (outputPath) {
        const std::string out = amplifier && IsInPresetFolder(full, folder) ? IrNameOf(named) : named;
        std::memset(outputPath, 0, 260);
        std::memcpy(outputPath, out.data(), std::min<size_t>(out.size(), 259));
    }
    // 7. The current response.
    d->irProject = found;
    d->irReload = false;
    const int32_t length = static_cast<int32_t>(std::min<int64_t>(found->pi_Length, kMaxImpulseResponseLength));
    d->irState.n = length;
    std::vector<uint8_t> bytes;
    if (!name.empty() && IrSameNoCase(IrNameOf(named), name))
        if (CAudioParameterBuffer* b = fx->GetParameterBuffer(22)) {
            bytes.resize(static_cast<size_t>(std::max(0, b->GetByteSize())));
            if (!bytes.empty()) bytes.resize(static_cast<size_t>(std::max(0, b->Read(bytes.data(), static_cast<int32_t>(bytes.size()), 0, 1))));
            b->Unlock();
        }
    LoadEnvelope(&d->irState, bytes, length);
    fx->SetParameterValue(1022, static_cast<float>(length), false, true);
    if (room && named.size() < 260 && named != stored) {
        char text[260] = {};
        std::memcpy(text, named.data(), named.size());
        if (CAudioParameterBuffer* b = fx->GetParameterBuffer(17)) {
            b->Write(text, 260, 0, 1, false);
            b->Unlock();
        }
    }
    d->irRate = found->pi_SampleRate;
    return found;
}

ProjektInfo* CurrentImpulseResponse(DSPA_Engine* e) {
    ConvolutionDriver* d = e ? Driver(e, false) : nullptr;
    if (!d || !d->irProject) return nullptr;
    if (!IsProjektValid(d->irProject)) d->irProject = nullptr;
    return d->irProject;
}

int32_t CurrentImpulseResponseRate(DSPA_Engine* e) {
    ConvolutionDriver* d = e ? Driver(e, false) : nullptr;
    return d ? d->irRate : 0;
}

const IrState* CurrentImpulseEnvelope(DSPA_Engine* e) {
    ConvolutionDriver* d = e ? Driver(e, false) : nullptr;
    return d ? &d->irState : nullptr;
}

void RequestImpulseResponseReload(DSPA_Engine* e) {
    if (ConvolutionDriver* d = e ? Driver(e, true) : nullptr) d->irReload = true;
}

bool ApplyImpulseResponse(DSPA_Engine* e, CAudioEffect* effect, std::string* error, bool fresh) {
    if (!e) return false;
    CAudioEffect* fx = effect ? effect : RoomEffect(e);
    int32_t lanes;
    {
        DSPLock lock(1, "DSPA_ConvolutionRT", __LINE__);
        if (lock.Failed()) return false;
        ConvolutionDriver* d = Driver(e, true);
        lanes = d->lanes > 0 ? d->lanes : std::max(1, e->ChannelCount()) * (e->MonoLayout() == 1 ? 1 : 2);
    }
    // Built outside the lock: the audio thread goes on with the old kernel meanwhile.
    std::string why;
    ConvolutionKernelPtr k = BuildFor(e, fx, lanes, &why, fresh);
    if (error) *error = why;
    // The response's length and the plan's length decide the latency the effect
    // reports: known from the load on, not only once the audio thread installs the
    // kernel, so a bounce that measures the latencies first compensates them.
    if (fx && k) {
        fx->SetParameterValue(1022, static_cast<float>(k->fileLength), false, true);
        fx->SetParameterValue(1023, static_cast<float>(k->planLength), false, true);
    }
    DSPLock lock(1, "DSPA_ConvolutionRT", __LINE__);
    if (lock.Failed()) return false;
    ConvolutionDriver* d = Driver(e, true);
    if (!k) {
        Report(d, why);
        return false;
    }
    if (k->planLength != d->builtPlanLength || k->hop != d->builtHop || k->settings.rateDivisor != d->builtQuality) {
        if (d->builtPlanLength > 0) RequestKernelReset(e);
        d->builtPlanLength = k->planLength, d->builtHop = k->hop, d->builtQuality = k->settings.rateDivisor;
    }
    d->pending = std::move(k);
    d->pendingReady = true;
    return true;
}

void RequestKernelReset(DSPA_Engine* e) {
    ConvolutionDriver* d = e ? Driver(e, false) : nullptr;
    if (d) d->resetRequested = true;
}

bool HasCachedKernel(SpectrumCache* cache, int32_t id, int32_t values) {
    return cache && id >= 0 && cache->IsAvailable(id, values);
}

int64_t ReadShapedImpulseResponse(const ImpulseResponse& ir, const IrShapeSettings& s, const IrState* st, float* out,
                                  int64_t first, int64_t count, int32_t channel, ShapedReadScale scale) {
    if (!out || channel < 1 || channel > 2 || ir.channels < 1) return 0;
    const std::vector<float>& src = ir.samples[channel == 2 && ir.channels > 1 ? 1 : 0];
    const int64_t n = std::min<int64_t>(static_cast<int64_t>(src.size()), kMaxImpulseResponseLength);
    if (first < 0 || first >= n) return 0;
    const int64_t l = UsedImpulseLength(n, s.lengthPercent), e = EarlyPartLength(ir.rate, s.earlyTimeMs);
    const int64_t m = std::min(count, n - first);
    for (int64_t i = 0; i < m; ++i) {
        const int64_t k = first + i;
        if (k >= l) {
            out[i] = 0.0f;
            continue;
        }
        // The real-time process reads the value on the 16-bit scale, truncated; the
        // kernel takes it as it is. Then the decay and the envelope.
        double v = src[static_cast<size_t>(k)];
        if (scale == ShapedReadScale::Truncated16Bit) v = static_cast<double>(static_cast<int32_t>(src[static_cast<size_t>(k)] * 32768.0f));
        v *= ImpulseDecayFactor(k, e, l, s.earlyPercent, s.latePercent);
        if (st && !st->envelope.empty()) v *= GetEnvelopeGain(*st, k);
        out[i] = static_cast<float>(v);
    }
    return m;
}

void NoteConvolutionLevels(DSPA_Engine* e, float wetPeak, float inPeak, float outPeak) {
    ConvolutionDriver* d = e ? Driver(e, true) : nullptr;
    if (!d) return;
    const float peaks[3] = {wetPeak, inPeak, outPeak};
    for (int i = 0; i < 3; ++i) d->levels[i] = peaks[i] > 0.0f ? 20.0f * std::log10(peaks[i] / 32768.0f) : -100.0f;
}

void GetConvolutionLevels(DSPA_Engine* e, float levels[3]) {
    ConvolutionDriver* d = e ? Driver(e, false) : nullptr;
    for (int i = 0; i < 3; ++i) levels[i] = d ? d->levels[i].load() : -100.0f;
}

int32_t ConvolutionOutputDelay(DSPA_Engine* e) {
    DSPLock lock(1, "DSPA_ConvolutionRT", __LINE__);
    if (lock.Failed()) return 0;
    ConvolutionDriver* d = Driver(e, false);
    return d ? d->delay : 0;
}

int32_t ConvolutionSubBlocks(DSPA_Engine* e) {
    DSPLock lock(1, "DSPA_ConvolutionRT", __LINE__);
    if (lock.Failed()) return 0;
    ConvolutionDriver* d = Driver(e, false);
    return d && d->kernel ? d->kernel->subBlock : 0;
}

namespace {
// The room effect's filter-curve bridge, when it has one that can filter lanes.
DSPA_CompoundInterface* PostFilterBridge(CAudioEffect* fx) {
    auto* room = dynamic_cast<CConvolutionRT*>(fx);
    return room ? dynamic_cast<DSPA_CompoundInterface*>(room->GetFilterBridge()) : nullptr;
}

// Hands the wet lanes to the room effect's FFT filter; false when it did not run.
bool ApplyPostFilterEffect(CAudioEffect* fx, std::vector<std::vector<float>>* lanes, int32_t frames, bool restart,
                           int32_t* delay) {
    DSPA_CompoundInterface* filter = PostFilterBridge(fx);
    if (!filter || lanes->empty()) return false;
    std::vector<float*> rows(lanes->size());
    for (size_t l = 0; l < lanes->size(); ++l) rows[l] = (*lanes)[l].data();
    const int32_t d = filter->FilterLanes(rows.data(), static_cast<int32_t>(rows.size()), frames, restart);
    if (d < 0) return false;
    if (delay) *delay = d;
    return true;
}
}  // namespace

void FoldToMono(float* const* channelBuffers, int32_t mode, int32_t frames, int32_t channels) {
    if (!channelBuffers || !channelBuffers[0] || frames <= 0) return;
    float* out = channelBuffers[0];
    if (mode == 0) {
        for (int32_t t = 0; t < frames; ++t) out[t] = (out[2 * t] + out[2 * t + 1]) * 0.5f;
        return;
    }
    if (channels <= 1) return;
    for (int32_t t = 0; t < frames; ++t) {
        float sum = 0.0f;
        for (int32_t c = 0; c < channels; ++c) sum += channelBuffers[c] ? channelBuffers[c][t] : 0.0f;
        out[t] = sum / static_cast<float>(channels);
    }
}

void UnfoldMono(float* const* channelBuffers, int32_t mode, int32_t frames, int32_t channels) {
    if (!channelBuffers || !channelBuffers[0] || frames <= 0) return;
    float* in = channelBuffers[0];
    if (mode == 0) {
        for (int32_t t = frames - 1; t >= 0; --t) in[2 * t] = in[2 * t + 1] = in[t];
        return;
    }
    for (int32_t c = 1; c < channels; ++c)
        if (channelBuffers[c]) std::copy(in, in + frames, channelBuffers[c]);
}

void ProcessConvolution(DSPA_Engine* e, bool isFloat, bool restart, int32_t frames, bool usePostFilter) {
    if (!e || frames <= 0) return;
    DSPLock lock(1, "DSPA_ConvolutionRT", __LINE__);
    if (lock.Failed()) return;
    CAudioEffect* fx = RoomEffect(e);
    if (!fx) return;
    ConvolutionDriver* d = Driver(e, true);
    const int32_t chs = std::clamp(e->ChannelCount(), 0, kDspChannels);
    const int32_t vpf = e->MonoLayout() == 1 ? 1 : 2;
    if (chs <= 0) return;
    const int32_t lanes = chs * vpf;
    auto p = [&](int32_t id) { return fx->GetParameterValue(id); };
    const bool forceMono = p(1027) > 0.5f;
    const int32_t kernelLanes = forceMono ? 1 : lanes;
    // A restart or another channel layout starts the streams anew.
    bool streams = restart || d->chs != chs || d->vpf != vpf || d->input.size() != static_cast<size_t>(kernelLanes);
    bool newKernel = false;
    // A kernel handed over by the editor thread is taken here, at the block boundary:
    // the queued output stays, the new kernel starts with an empty history.
    if (d->pendingReady) {
        d->kernel = std::move(d->pending);
        d->pendingReady = false;
        newKernel = true;
        if (d->resetRequested) streams = true;
        d->resetRequested = false;
    }
    if (d->kernel && d->kernel->lanes != kernelLanes) d->kernel.reset();
    // At a start, a kernel made for other settings or another file is made anew.
    if (d->kernel && restart &&
        (!SameSettings(d->kernel->settings, ReadConvolutionSettings(fx)) || d->kernel->path != ResponsePath(fx)))
        d->kernel.reset();
    if (!d->kernel && streams) {
        newKernel = false;
        std::string why;
        d->kernel = BuildFor(e, fx, kernelLanes, &why);
        Report(d, why);
        // Without its response the valve amplifier's cabinet is bypassed: the amplifier plays alone.
        if (!d->kernel && fx->GetEffectId() == 241) fx->SetParameterValue(1000, 1.0f, false, true);
        newKernel = d->kernel != nullptr;
    } else if (d->kernel && streams && !newKernel) {
        RestartKernelStream(d->kernel.get());
    }
    const int32_t q = d->kernel ? d->kernel->settings.rateDivisor : 1;
    // The full-rate sub-block: at half the rate the kernel's hop covers twice as many frames.
    const int32_t L = d->kernel ? d->kernel->hop * q : 1;
    const int32_t firLength = d->kernel ? d->kernel->settings.firLength : 16;
    if (!streams && q != d->q) streams = true;
    if (newKernel && d->kernel) {
        // The response's length and the plan's length as the latency rule reads them.
        fx->SetParameterValue(1022, static_cast<float>(d->kernel->fileLength), false, true);
        fx->SetParameterValue(1023, static_cast<float>(d->kernel->planLength), false, true);
    }
    if (newKernel || streams) {
        // The sub-block buffers of this kernel's hop.
        d->kernelLanes = kernelLanes;
        d->hopFrames = L;
        d->firLength = firLength;
        AllocConvolutionBuffers(e, false, false);
    }
    if (streams) {
        d->chs = chs, d->vpf = vpf, d->lanes = lanes;
        // The resampling filters of the half-rate path delay the wet signal by
        // firLength (half of each filter's length), the response's lead-in by its
        // length: the queue starts that much shorter.
        const int32_t filterDelay = q == 2 ? firLength + d->kernel->leadIn : 0;
        // The FFT post-filter (set up here for the lanes of these streams) delays the
        // wet signal by its own latency: the wet queue starts that much shorter.
        d->postFilter = false;
        d->postFilterDelay = 0;
        if (usePostFilter) {
            std::vector<std::vector<float>> none(static_cast<size_t>(kernelLanes));
            d->postFilter = ApplyPostFilterEffect(fx, &none, 0, true, &d->postFilterDelay);
            if (!d->postFilter) d->postFilterDelay = 0;
        }
        const int32_t needed = ((frames % L == 0) ? 0 : L) + filterDelay + d->postFilterDelay;
        d->delay = std::max(needed, std::max(0, fx->GetLatency()));
        const int32_t preDelay = static_cast<int32_t>(p(1013) * 88.0f);
        d->q = q;
        d->kernelLanes = kernelLanes;
        d->hopFrames = L;
        d->firLength = firLength;
        // Fresh streams: every stream buffer (and the resampler's filter state) anew.
        FreeConvolutionBuffers(e, false);
        AllocConvolutionBuffers(e, true, q == 2);
        for (Fifo& f : d->wet) f.PushZeros(static_cast<size_t>(d->delay + preDelay - filterDelay - d->postFilterDelay));
        d->designedRate = 0;
        for (Fifo& f : d->dry) f.PushZeros(static_cast<size_t>(d->delay));
    }
    d->io.resize(static_cast<size_t>(chs));
    float* ptr[kDspChannels] = {};
    for (int32_t c = 0; c < chs; ++c) {
        d->io[c].assign(static_cast<size_t>(frames) * vpf, 0.0f);
        ptr[c] = d->io[c].data();
    }
    ImportEffectBlock(e, fx, ptr, frames, isFloat, streams);
    float inPeak = 0.0f;
    for (int32_t c = 0; c < chs; ++c)
        for (float v : d->io[c]) inPeak = std::max(inPeak, std::fabs(v));
    // The valve amplifier drives and shapes its input before the cabinet's response.
    if (fx->GetEffectId() == 241 && chs == 1 && vpf == 2) ApplyValveAmplifier(d->valve, fx, ptr[0], frames);
    auto at = [&](int32_t lane, int32_t t) -> float& { return d->io[lane / vpf][static_cast<size_t>(t) * vpf + lane % vpf]; };

    std::vector<float> lane(static_cast<size_t>(frames));
    for (int32_t l = 0; l < lanes; ++l) {
        for (int32_t t = 0; t < frames; ++t) lane[t] = at(l, t);
        d->dry[l].Push(lane.data(), lane.size());
    }
    if (forceMono) {
        // One stream into the convolution: the pairs, then the channels, folded to mono.
        d->mono.resize(static_cast<size_t>(chs));
        float* m[kDspChannels] = {};
        for (int32_t c = 0; c < chs; ++c) {
            d->mono[c] = d->io[c];
            m[c] = d->mono[c].data();
            if (vpf == 2) FoldToMono(&m[c], 0, frames, 1);
        }
        FoldToMono(m, 1, frames, chs);
        d->input[0].Push(m[0], static_cast<size_t>(frames));
    } else {
        for (int32_t l = 0; l < kernelLanes; ++l) {
            for (int32_t t = 0; t < frames; ++t) lane[t] = at(l, t);
            d->input[l].Push(lane.data(), lane.size());
        }
    }
    // Spectra released while the stream runs are made anew and analysed again.
    if (d->kernel && d->kernel->spectra[0].empty()) AllocConvolutionBuffers(e, true, false);
    // Whole sub-blocks through the convolution.
    if (d->kernel) {
        std::vector<const float*> in(static_cast<size_t>(kernelLanes));
        std::vector<float*> out(static_cast<size_t>(kernelLanes));
        while (!d->input.empty() && d->input[0].Size() >= static_cast<size_t>(L)) {
            for (int32_t l = 0; l < kernelLanes; ++l) {
                d->input[l].Pop(d->hopIn[l].data(), static_cast<size_t>(L));
                in[l] = d->hopIn[l].data();
                out[l] = d->hopOut[l].data();
            }
            if (q == 2 && d->half.size() == static_cast<size_t>(kernelLanes)) {
                // Half rate: low-pass and keep every second value, convolve, then put
                // zeros between the values (gain 2) and low-pass again.
                const int32_t h = L / 2;
                d->halfIn.resize(static_cast<size_t>(kernelLanes) * h);
                d->halfOut.resize(static_cast<size_t>(kernelLanes) * h);
                std::vector<const float*> hin(static_cast<size_t>(kernelLanes));
                std::vector<float*> hout(static_cast<size_t>(kernelLanes));
                for (int32_t l = 0; l < kernelLanes; ++l) {
                    float* dst = d->halfIn.data() + static_cast<size_t>(l) * h;
                    for (int32_t i = 0; i < L; ++i) {
                        const float v = d->half[l].down.Step(in[l][i]);
                        if ((i & 1) == 0) dst[i / 2] = v;
                    }
                    hin[l] = dst;
                    hout[l] = d->halfOut.data() + static_cast<size_t>(l) * h;
                }
                RunConvolutionHop(d->kernel.get(), hin.data(), hout.data());
                for (int32_t l = 0; l < kernelLanes; ++l)
                    for (int32_t i = 0; i < L; ++i)
                        out[l][i] = d->half[l].up.Step((i & 1) == 0 ? 2.0f * hout[l][i / 2] : 0.0f);
            } else {
                RunConvolutionHop(d->kernel.get(), in.data(), out.data());
            }
            for (int32_t l = 0; l < kernelLanes; ++l) d->wet[l].Push(d->hopOut[l].data(), static_cast<size_t>(L));
        }
        if (!d->kernel->stored && d->kernel->nextPartition >= d->kernel->used) StoreCachedKernel(d->kernel.get(), fx);
    } else {
        for (int32_t l = 0; l < kernelLanes; ++l) {
            const size_t n = d->input[l].Size();
            d->input[l].Pop(lane.data(), std::min(n, lane.size()));
            d->wet[l].PushZeros(n);
        }
    }
    // The mix: out = output gain x (wet gain x wet + dry gain x dry).
    float wetGain = std::pow(10.0f, 0.05f * p(1011)), dryGain = std::pow(10.0f, 0.05f * p(1010)),
          outGain = std::pow(10.0f, 0.05f * p(1012));
    if (static_cast<int32_t>(p(1000)) == 1) wetGain = 0.0f, dryGain = 1.0f, outGain = 1.0f;
    std::vector<float> w(static_cast<size_t>(frames)), dr(static_cast<size_t>(frames));
    std::vector<std::vector<float>> wetBlocks(static_cast<size_t>(kernelLanes), std::vector<float>(static_cast<size_t>(frames)));
    for (int32_t l = 0; l < kernelLanes; ++l) d->wet[l].Pop(wetBlocks[l].data(), static_cast<size_t>(frames));
    // The filter curve over the wet block (partition mode with the FFT filter on).
    if (d->postFilter) {
        int32_t delay = d->postFilterDelay;
        if (!ApplyPostFilterEffect(fx, &wetBlocks, frames, false, &delay) || delay != d->postFilterDelay) {
            // The filter went away or changed its delay: the next block starts the streams anew.
            d->postFilter = false;
            d->chs = 0;
        }
    }
    // Damping with growing partitions: a high shelf at 700 Hz for the highs and a low
    // shelf at 4,500 Hz for the lows, each lowering by 20 - 0.2 x setting dB; at 100
    // a filter does not run. (Uniform partitions carry the damping in their spectra.)
    if (d->kernel && d->kernel->settings.growing && d->damping.size() == static_cast<size_t>(kernelLanes)) {
        const float high = std::clamp(p(1009), 0.0f, 100.0f), low = std::clamp(p(1008), 0.0f, 100.0f);
        const int32_t rate = fx->GetSampleRate() > 0 ? fx->GetSampleRate() : 44100;
        if (high != d->designedHigh || low != d->designedLow || rate != d->designedRate) {
            EqFilter hi{}, lo{};
            DesignDampingShelf(&hi, 700.0f, -(20.0f - 0.2f * high), kEqHighShelf, rate);
            DesignDampingShelf(&lo, 4500.0f, -(20.0f - 0.2f * low), kEqLowShelf, rate);
            // New coefficients; each lane keeps its filter state.
            for (DampingLane& dl : d->damping) {
                std::memcpy(&dl.high, &hi, 6 * sizeof(float));
                std::memcpy(&dl.low, &lo, 6 * sizeof(float));
            }
            d->designedHigh = high, d->designedLow = low, d->designedRate = rate;
        }
        for (int32_t l = 0; l < kernelLanes; ++l) {
            if (high != 100.0f) EqHighShelfFloat(&d->damping[l].high, wetBlocks[l].data(), frames, 1, 1);
            if (low != 100.0f) EqLowShelfFloat(&d->damping[l].low, wetBlocks[l].data(), frames, 1, 1);
        }
    }
    if (forceMono) {
        // The mono wet block spread back to the effect's layout, one lane each.
        d->mono.resize(static_cast<size_t>(chs));
        float* m[kDspChannels] = {};
        for (int32_t c = 0; c < chs; ++c) {
            d->mono[c].assign(static_cast<size_t>(frames) * vpf, 0.0f);
            m[c] = d->mono[c].data();
        }
        std::copy(wetBlocks[0].begin(), wetBlocks[0].end(), m[0]);
        UnfoldMono(m, 1, frames, chs);
        wetBlocks.assign(static_cast<size_t>(lanes), std::vector<float>(static_cast<size_t>(frames)));
        for (int32_t c = 0; c < chs; ++c) {
            if (vpf == 2) UnfoldMono(&m[c], 0, frames, 1);
            for (int32_t v = 0; v < vpf; ++v)
                for (int32_t t = 0; t < frames; ++t) wetBlocks[c * vpf + v][t] = m[c][static_cast<size_t>(t) * vpf + v];
        }
    }
    float wetPeak = 0.0f, outPeak = 0.0f;
    for (int32_t l = 0; l < lanes; ++l) {
        d->dry[l].Pop(dr.data(), static_cast<size_t>(frames));
        const std::vector<float>& wl = wetBlocks[l];
        for (int32_t t = 0; t < frames; ++t) {
            at(l, t) = outGain * (wetGain * wl[t] + dryGain * dr[t]);
            wetPeak = std::max(wetPeak, std::fabs(wetGain * wl[t]));
            outPeak = std::max(outPeak, std::fabs(at(l, t)));
        }
    }
    NoteConvolutionLevels(e, wetPeak, inPeak, outPeak);
    for (int32_t c = 0; c < chs; ++c) ExportEffectBlock(e, ptr[c], frames, isFloat, vpf == 1, c);
}

void AllocConvolutionBuffers(DSPA_Engine* e, bool withSpectra, bool withResampler) {
    ConvolutionDriver* d = e ? Driver(e, false) : nullptr;
    if (!d) return;
    const size_t kl = static_cast<size_t>(std::max(0, d->kernelLanes)), hop = static_cast<size_t>(std::max(1, d->hopFrames));
    if (withSpectra && d->kernel) {
        ConvolutionKernel* k = d->kernel.get();
        for (int32_t c = 0; c < k->irChannels; ++c)
            if (k->spectra[c].empty()) {
                k->spectra[c].assign(static_cast<size_t>(2) * k->hop * k->lastOff + k->used + 4, 0.0f);
                k->nextPartition = 0;  // analysed again, partition by partition
                k->stored = false;
            }
    }
    if (withResampler && d->half.size() != kl) {
        d->half.assign(kl, HalfRateLane{});
        const std::vector<float> taps = HalfRateLowpass(d->firLength);
        for (HalfRateLane& h : d->half) h.down.Reset(taps), h.up.Reset(taps);
    }
    if (d->input.size() != kl) d->input.assign(kl, Fifo{});
    if (d->wet.size() != kl) d->wet.assign(kl, Fifo{});
    if (d->dry.size() != static_cast<size_t>(d->lanes)) d->dry.assign(static_cast<size_t>(d->lanes), Fifo{});
    if (d->hopIn.size() != kl || (kl && d->hopIn[0].size() != hop)) d->hopIn.assign(kl, std::vector<float>(hop));
    if (d->hopOut.size() != kl || (kl && d->hopOut[0].size() != hop)) d->hopOut.assign(kl, std::vector<float>(hop));
    if (d->damping.size() != kl) d->damping.assign(kl, DampingLane{});
}

void FreeConvolutionBuffers(DSPA_Engine* e, bool withSpectra) {
    ConvolutionDriver* d = e ? Driver(e, false) : nullptr;
    if (!d) return;
    if (withSpectra && d->kernel)
        for (auto& sp : d->kernel->spectra) std::vector<float>().swap(sp);
    std::vector<HalfRateLane>().swap(d->half);
    std::vector<Fifo>().swap(d->input);
    std::vector<Fifo>().swap(d->wet);
    std::vector<Fifo>().swap(d->dry);
    std::vector<std::vector<float>>().swap(d->hopIn);
    std::vector<std::vector<float>>().swap(d->hopOut);
    std::vector<DampingLane>().swap(d->damping);
}

void StopConvolution(DSPA_Engine* e, bool force) {
    if (!e) return;
    if (force) {
        DropEngineKernelState(e);
        return;
    }
    // Play stops: the streams end; the kernel (and a pending one) stays for the next start.
    DSPLock lock(1, "DSPA_ConvolutionRT", __LINE__);
    if (lock.Failed()) return;
    if (ConvolutionDriver* d = Driver(e, false)) d->chs = 0;
}

void StartConvolution(DSPA_Engine* e, bool, bool) {
    // The record's mode word tells the bridge which path the kernel was started for
    // (non-zero: the direct path); a change of "convrt_flaglatency" / "convrt_flagfft"
    // then restarts it.
    int32_t* rec = e ? e->Words(kSlotConvolution) : nullptr;
    CAudioEffect* fx = e ? RoomEffect(e) : nullptr;
    if (!rec || !fx) return;
    const bool fftMode = fx->GetParameterValue(1017) <= 0.5f && fx->GetParameterValue(1014) > 0.5f;
    rec[kConvDirectMode] = fftMode ? 0 : 1;
}

namespace {
int32_t LatencyHook(int32_t flagFft, int32_t quality, int32_t resampleQuality, int32_t lowLatency, int32_t minBlock,
                    int32_t partLength, int32_t length) {
    return ConvolutionLatency(flagFft, quality, resampleQuality, lowLatency, minBlock, partLength, length);
}
void ConvolutionStopHook(DSPA_Engine* e, bool force) { StopConvolution(e, force); }
}  // namespace

void InstallConvolutionKernels() {
    DSPA_KernelHooks& k = GetDspKernelHooks();
    k.convolutionProcess = ProcessConvolution;
    k.convolutionStop = ConvolutionStopHook;
    k.convolutionStart = StartConvolution;
    GetEffectHostHooks().ConvolutionLatency = LatencyHook;
    GetLoadSaveHooks().validateEffectReferences = ValidateCacheReferences;
    static bool releaserAdded = false;
    if (!releaserAdded) {
        AddProjektReleaser(ReleaseProjectCache);
        releaserAdded = true;
    }
}
