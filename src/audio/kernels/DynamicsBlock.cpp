// Real-time dynamics and distortion kernels.
#include "audio/kernels/DynamicsBlock.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "audio/render/MeterFeeds.h"
#include "audio/kernels/MixKernels.h"
#include "audio/render/RenderGlobals.h"
#include "engine/memory/Memory.h"

namespace {

// Applies level-dependent gain and table-driven waveshaping to sample blocks in place, for 16-bit
// and float data. PrepareDynamicsBlock turns the settings in decibels and milliseconds into
// levels, line coefficients and ramp lengths; DynamicsKernel reads these and carries peak, gain
// and countdown in the same block from buffer to buffer. A block therefore has to be prepared
// before it is processed and again after a setting changes. The waveshaping curve lives in a
// reference-counted table that several blocks may share and that Distortion holds for the length
// of one buffer.
constexpr int kMemDynamics = 1;
constexpr int kMemDistortion = 34;

// While this is null, PrepareDynamicsBlock leaves the shaping table as it is.
BuildDistortionTableFn g_buildTable = nullptr;

// Guards reading a block's table pointer together with taking a count of it, against
// the user interface swapping the pointer: the player takes a count for one buffer,
// the user interface swaps a fresh table in and drops the old one's count, and
// whichever of the two lets go last frees it (the counts are atomic).
std::mutex& DistortionTableLock() {
    static std::mutex lock;
    return lock;
}

// These settings are neutral: ratio 1 puts the target gain at practically 1 on both sides of the
// knee, a gate threshold of -100 means no gate, and amount 0 means no distortion.
DynamicsBlock MakeDefault() {
    DynamicsBlock b{};
    b.attack = 50.0f;
    b.release = 150.0f;
    b.threshold = -10.0f;
    b.ratio = 1.0f;
    b.gateThreshold = -100.0f;
    b.distortionAmount = 0;
    b.distortionLevel = -20;
    b.mode = 1;
    b.gain = 1.0f;
    b.outputGain = 0.0f;
    b.flags = 0;
    return b;
}

// Prepared once, on first use. It serves as the shared block for kind -1, as the source for new
// blocks and as the yardstick for deciding whether an object's block can go.
DynamicsBlock& ProgramDefault() {
    static DynamicsBlock block = [] {
        DynamicsBlock b = MakeDefault();
        PrepareDynamicsBlock(&b);
        return b;
    }();
    return block;
}

float FullScale() { return EngineSampleFormat.load() == kEngineFormat16 ? 32767.0f : 1.0f; }

// The channel kinds work on one channel of interleaved stereo: the data pointer stands on that
// channel's first value and the loop steps by two.
enum KernelKind { kStereo16, kChannel16, kStereoFloat, kChannelFloat };

// The output gain factor of the kernels: 16-bit values are scaled by g / 65536.
int32_t OutputGainWord(float outputGain) {
    // At 0 dB the result is 65535, the value the float paths test for to skip the multiplication;
    // -20 dB gives 6554.
    return static_cast<int32_t>(std::nearbyint(std::pow(10.0, outputGain / 20.0) * 65535.1));
}

}  // namespace

// Returns the gain to aim for, not the output level; level is normalised so that full scale is
// 1.0.
float DynamicsBlockTarget(const DynamicsBlock* b, float level, bool compressorLaw) {
    if (!b) return 1.0f;
    float t;
    if (level > b->knee) {
        // Without the compressor law, modes 3 and 5 hold the output at the knee: knee 0.5 and
        // level 0.8 give a gain of 0.625. With it the output still rises above the knee: ratio 4,
        // knee 0.5 and level 1.0 give 0.5 + 0.5 / 2 = 0.75.
        if ((b->mode == 3 || b->mode == 5) && !compressorLaw)
            t = b->knee / level;
        else if (b->mode == 3 || b->mode == 5 || b->mode == 7)
            t = (b->knee + (level - b->knee) / (b->ratio * (1.0f - b->knee))) / level;
        else
            t = (level * b->slope + b->offset) / level;
    } else {
        t = b->lowGain;
    }
    // The makeup factor applies below the knee as well, so quiet passages are raised by the same
    // amount.
    if (b->mode == 5) t *= b->makeup;
    return t;
}

// Computes the settled curve for a constant level, without attack and release. The steps follow
// the kernel's order of gate, target gain, limit and output gain, so a change to either belongs in
// both.
float DynamicsBlockStaticOutput(const DynamicsBlock* b, float level, bool compressorLaw) {
    if (!b || level <= 0.0f) return 0.0f;
    const bool is16 = EngineSampleFormat.load() == kEngineFormat16;
    const float full = is16 ? 32767.0f : 1.0f;
    // The gate level is stored in sample units, hence the scaling of the normalised level; -100
    // switches the gate off.
    if (b->gateThreshold > -100.0f && level * full < b->gateLevel) return 0.0f;
    float y = level * DynamicsBlockTarget(b, level, compressorLaw);
    if (b->mode == 3) y = std::min(y, is16 ? std::min(32767.0f, std::nearbyint(32767.0f * b->knee)) / full : b->knee);
    if (is16) y = std::min(y, 1.0f);
    const int32_t g = OutputGainWord(b->outputGain);
    // The divisors differ by format: 16-bit gain words count in 65536ths, float ones in 65535ths,
    // where 65535 means unchanged.
    return is16 ? y * static_cast<float>(g) / 65536.0f : (g != 65535 ? y * static_cast<float>(g) / 65535.0f : y);
}

bool DynamicsBlockCompressorLaw() { return EngineSampleFormat.load() == kEngineFormat16; }

namespace {

// Runs one gain ramp over the values and picks a new target each time the countdown ends. In the
// stereo kinds left and right feed one common peak and ramp, so a loud left channel also turns
// down the right.
template <class T>
void DynamicsKernel(DynamicsBlock* b, T* data, int32_t frames, KernelKind kind) {
    if (!b || !data || frames <= 0) return;
    constexpr bool is16 = sizeof(T) == 2;
    const bool stereo = kind == kStereo16 || kind == kStereoFloat;
    const int32_t values = stereo ? 2 * frames : frames;
    const int32_t stride = stereo ? 1 : 2;
    const float full = is16 ? 32767.0f : 1.0f;
    DynamicsBlock w = *b;  // worked on as a copy, written back at the end

    // Outside mode 3, 16-bit data is limited to the sample range and float data is not limited.
    // Mode 3 limits both at the knee, because a gain that is still ramping down lets sudden peaks
    // through.
    float lo = -32768.0f, hi = 32767.0f;
    bool clip = is16;
    if (w.mode == 3) {
        clip = true;
        if (is16) {
            hi = std::min(32767.0f, std::nearbyint(32767.0f * w.knee));
            lo = std::max(-32768.0f, -hi);
        } else {
            hi = w.knee;
            lo = -w.knee;
        }
    }
    const bool meters = (w.flags & 1) && IsMeterShown(kMeterDynamics);
    if (meters) FeedMeter(kMeterDynamics, is16 ? 49 : 48, data, values);
    if (!is16 && w.gain < 1e-20f) w.gain = 0.0f;

    // An interval or ramp length below one value would never decide or would divide by zero.
    const int32_t interval = std::max<int32_t>(1, w.interval);
    // New settings can leave a countdown beyond the interval, and a zero would be decremented past
    // the test below; both start a full interval instead.
    if (w.countdown <= 0 || w.countdown > interval) w.countdown = interval;
    const float attackLen = std::max(1.0f, w.attackSamples);
    const float releaseLen = std::max(1.0f, w.releaseSamples);

    double targetSum = 0.0;
    int32_t targets = 0;
    float peak = w.peak, gain = w.gain, step = w.gainStep;
    for (int32_t i = 0; i < values; ++i) {
        T& v = data[static_cast<int64_t>(i) * stride];
        const float x = static_cast<float>(v);
        // The peak is taken from the input before gain, so the ramp does not react to its own
        // output.
        peak = std::max(peak, std::fabs(x));
        float y = x * gain;
        if (is16) y = std::nearbyint(y);
        if (clip && (y > hi || y < lo)) {
            y = y > hi ? hi : lo;
            if (is16) GetClipCounters().dynamics++;
        }
        v = static_cast<T>(y);
        gain += step;
        // The step is the distance to the target divided by the ramp length: from gain 1.0 to
        // target 0.5 over 1000 values it is -0.0005. It then holds until the next decision, which
        // starts from the gain reached by then.
        if (--w.countdown == 0) {
            w.countdown = interval;
            const float level = peak / full;
            float t = DynamicsBlockTarget(&w, level, kind == kStereo16);
            if (w.gateThreshold > -100.0f && peak < w.gateLevel) t = 0.0f;
            // A peak higher than that of the interval before selects the attack length; an equal
            // or lower one selects release, whichever way the gain moves.
            step = (t - gain) / (peak > w.previousPeak ? attackLen : releaseLen);
            w.previousPeak = peak;
            w.level = level;
            peak = 0.0f;
            targetSum += t;
            ++targets;
        }
    }
    w.peak = peak;
    w.gain = gain;
    w.gainStep = step;

    // Output gain comes after the limiting, so in mode 3 it shifts the finished level and leaves
    // the ceiling at the knee in place for the step before.
    const int32_t g = OutputGainWord(w.outputGain);
    if constexpr (is16) {
        if (stereo)
            GainKernel16(data, values, g);
        else
            GainKernel16Strided(data, values, 2, g);
    } else {
        if (g != 65535) {
            const float gf = static_cast<float>(g) / 65535.0f;
            for (int32_t i = 0; i < values; ++i) data[static_cast<int64_t>(i) * stride] *= gf;
        }
    }
    if (meters) {
        FeedMeter(kMeterDynamics, is16 ? 81 : 80, data, values);
        // The meter gets the mean target gain in decibels, about -6 for a mean of 0.5. The sum
        // test keeps log10 away from zero when the gate closed every interval.
        if (targets > 0 && targetSum > 0.0)
            FeedGainReduction(kMeterDynamics, static_cast<float>(20.0 * std::log10(targetSum / targets)), 0x10);
    }
    *b = w;
}

// Looks up each magnitude and puts the sign back, so one table of positive inputs serves both
// halves of the wave. A channel count of 1 means one channel of interleaved data, hence the stride
// of 2.
template <class T>
void Distortion(DynamicsBlock* b, T* data, int32_t frames, int32_t channels) {
    if (!b || !data || frames <= 0 || b->distortionAmount == 0) return;
    // The table is held for this buffer: a swap from the user interface frees it after us.
    DistortionTable* held = TakeBlockDistortionTable(b);
    if (!held) return;
    constexpr bool is16 = sizeof(T) == 2;
    const int32_t values = channels == 1 ? frames : 2 * frames;
    const int32_t stride = channels == 1 ? 2 : 1;
    const int16_t* table = held->out;
    const bool meters = (b->flags & 2) && IsMeterShown(kMeterDistortion);
    if (meters) FeedMeter(kMeterDistortion, is16 ? 49 : 48, data, values);
    for (int32_t i = 0; i < values; ++i) {
        T& v = data[static_cast<int64_t>(i) * stride];
        if constexpr (is16) {
            const int32_t x = v;
            // For -32768 the negated value is 32768, one past the highest index used, so the index
            // is limited to 32767.
            const int32_t y = x >= 0 ? table[std::min(x, 32767)] : -int32_t{table[std::min(-x, 32767)]};
            v = static_cast<int16_t>(std::clamp(y, -32768, 32767));
        } else {
            const float r = std::nearbyint(v * 32767.0f);
            // Float values beyond full scale use the last entry: 1.5 scales to about 49150 and
            // reads index 32767.
            const int32_t idx = static_cast<int32_t>(std::clamp(std::fabs(r), 0.0f, 32767.0f));
            v = (r >= 0 ? table[idx] : -table[idx]) / 32767.0f;
        }
    }
    if (meters) FeedMeter(kMeterDistortion, is16 ? 81 : 80, data, values);
    ReleaseDistortionTable(held);
}

}  // namespace

// The derived fields are still zero here, so the copy needs PrepareDynamicsBlock before it is
// processed.
DynamicsBlock DefaultDynamicsBlock() { return MakeDefault(); }

void SetBuildDistortionTable(BuildDistortionTableFn fn) { g_buildTable = fn; }

void ReleaseDistortionTable(DistortionTable* table) {
    if (!table) return;
    // fetch_sub returns the count before the subtraction, so 1 means this caller was the last
    // holder and frees the table.
    if (table->refCount.fetch_sub(1) <= 1) MyGlobalFree(table, sizeof(DistortionTable), kMemDistortion);
}

void RetainDistortionTable(DistortionTable* table) {
    if (table) table->refCount++;
}

// The count is raised under the lock; otherwise a swap could free the table between reading its
// pointer and counting it. Each non-null result needs one ReleaseDistortionTable.
DistortionTable* TakeBlockDistortionTable(const DynamicsBlock* block) {
    if (!block) return nullptr;
    std::lock_guard<std::mutex> lock(DistortionTableLock());
    DistortionTable* t = block->shapingTable;
    if (t) t->refCount++;
    return t;
}

// The block takes over the caller's count of the fresh table, so none is added here. Passing the
// table already in place changes nothing.
void SwapBlockDistortionTable(DynamicsBlock* block, DistortionTable* fresh) {
    if (!block) return;
    DistortionTable* old;
    {
        std::lock_guard<std::mutex> lock(DistortionTableLock());
        old = block->shapingTable;
        block->shapingTable = fresh;
    }
    if (old != fresh) ReleaseDistortionTable(old);
}

// An existing block is returned whatever the kind. Kind -1 hands out the shared default without
// storing it in the object; kinds 1 and 2 allocate a copy that the object then owns.
DynamicsBlock* GetDynamicsBlock(DynamicsBlock** objectBlock, int32_t kind, const DynamicsBlock* templ) {
    if (objectBlock && *objectBlock) return *objectBlock;
    if (kind == -1) return &ProgramDefault();
    if ((kind != 1 && kind != 2) || !objectBlock) return nullptr;
    auto* block = AllocRecord<DynamicsBlock>(kMemDynamics);
    if (!block) return nullptr;
    *block = templ ? *templ : ProgramDefault();
    if (kind == 1) {
        // The copied pointer was never counted for this block. Clearing it keeps the swap in
        // PrepareDynamicsBlock from dropping a count that belongs to another block.
        block->shapingTable = nullptr;
        PrepareDynamicsBlock(block);
    } else if (block->shapingTable) {
        // Kind 2 shares the template's table under its own count and keeps the derived values and
        // running state as copied.
        RetainDistortionTable(block->shapingTable);
    }
    *objectBlock = block;
    return block;
}

void ReleaseObjectDynamics(DynamicsBlock** objectBlock, uint32_t objectFlags) {
    if (!objectBlock || !*objectBlock) return;
    DynamicsBlock* b = *objectBlock;
    if (!(objectFlags & kObjectHoldsDynamics) && b->distortionAmount == 0 && b->shapingTable) {
        ReleaseDistortionTable(b->shapingTable);
        b->shapingTable = nullptr;
    }
    if (objectFlags & (kObjectHoldsDynamics | kObjectHoldsDynamics2)) return;
    // Only a block whose settings equal the default is freed; one with settings of its own stays
    // with the object.
    if (CompareDynamicsBlocks(b, &ProgramDefault()) == 0) {
        if (b->shapingTable) ReleaseDistortionTable(b->shapingTable);
        FreeRecord(b, kMemDynamics);
        *objectBlock = nullptr;
    }
}

// Compares settings bit by bit and ignores derived values and running state. It relies on the
// eight four-byte settings standing first in the struct, so a field inserted among them changes
// the result.
int32_t CompareDynamicsBlocks(const DynamicsBlock* a, const DynamicsBlock* b) {
    if (!a && !b) return 0;
    if (!a || !b) return 1;
    // The first eight words (attack to mode) and the output gain.
    if (std::memcmp(a, b, 8 * 4) != 0) return 1;
    return std::memcmp(&a->outputGain, &b->outputGain, 4) != 0 ? 1 : 0;
}

void ResetDynamicsBlock(DynamicsBlock* b) {
    if (!b) return;
    b->peak = b->previousPeak = 0.0f;
    b->countdown = b->interval;
    b->gain = 1.0f;
    b->gainStep = 0.0f;
    b->spareState = -1.0f;
}

// Derives everything the kernels read from the settings and the current project rate, so a change
// of rate calls for it too.
void PrepareDynamicsBlock(DynamicsBlock* b) {
    if (!b) return;
    if (b->distortionAmount != 0 && g_buildTable) {
        // Never rewritten in place: the player may be reading the present table, and blocks
        // of copied objects share it. A fresh table replaces it; when none can be made the
        // present one stays in force.
        if (DistortionTable* fresh = g_buildTable(b->distortionAmount, b->distortionLevel, nullptr))
            SwapBlockDistortionTable(b, fresh);
    }
    const float rate = static_cast<float>(CurrentProjectRate());
    // The factor 2 counts interleaved stereo values: 50 ms at 44100 Hz gives 4410. The shorter of
    // the two ramps then sets the decision interval.
    b->attackSamples = rate * b->attack * 2.0f * 0.001f;
    b->releaseSamples = rate * b->release * 2.0f * 0.001f;
    b->interval = static_cast<int32_t>(std::nearbyint(std::min(b->attackSamples, b->releaseSamples)));
    // During playback peak and gain are kept, so a changed setting ramps on from the present gain
    // instead of jumping to 1.
    if (!IsEnginePlaying()) {
        b->peak = b->previousPeak = b->spareState = 0.0f;
        b->gain = 1.0f;
        b->gainStep = 0.0f;
    }
    b->countdown = b->interval;
    const float full = FullScale();
    const float t = std::pow(10.0f, b->threshold * 0.05f);
    b->thresholdLevel = t * full;
    switch (b->mode) {
        case 1:
            // Mode 1 raises what lies below the knee: ratio 2 and t 0.4 give gain 2 up to an input
            // of 0.2, where the output reaches 0.4.
            b->lowGain = b->ratio;
            b->kneeOutput = t;
            b->knee = t / b->ratio;
            break;
        case 2:
            // Mode 2 lowers it: the same numbers give gain 0.5 up to an input of 0.4, where the
            // output is 0.2.
            b->lowGain = 1.0f / b->ratio;
            b->knee = t;
            b->kneeOutput = t / b->ratio;
            break;
        case 3:
        case 5:
        case 7:
            b->lowGain = 1.0f;
            b->kneeOutput = b->knee = t;
            // Lifts a signal held at the threshold to 0.1 dB below full scale: -10 dB gets 9.9 dB
            // of makeup.
            if (b->mode == 5) b->makeup = 1.0f / std::pow(10.0f, (b->threshold + 0.1f) * 0.05f);
            break;
        default:
            b->lowGain = b->kneeOutput = b->knee = 1.0f;
            break;
    }
    // The line runs from the knee to full scale in, full scale out; the 1.00001 avoids a division
    // by zero when the knee is 1. For knee 0.4 and output 0.2 the slope is about 1.33 and the
    // offset about -0.33.
    b->slope = (1.0f - b->kneeOutput) / (1.00001f - b->knee);
    b->offset = 1.0f - b->slope;
    b->gateLevel = std::pow(10.0f, b->gateThreshold * 0.05f) * full;
}

int32_t IsDynamicsActive(const DynamicsBlock* b, int32_t strict) {
    if (!b) return 0;
    // A visible meter counts as active even with neutral settings, since the kernel is what feeds
    // it.
    if ((b->flags & 1) && IsMeterShown(kMeterDynamics)) return 1;
    // The strict answer looks only at the main control of the mode, threshold or ratio, and leaves
    // out gate and output gain.
    if (strict) {
        if (b->mode == 3 || b->mode == 5) return b->threshold != 0.0f;
        return b->ratio != 1.0f;
    }
    return b->ratio != 1.0f || b->gateThreshold > -100.0f || std::fabs(b->outputGain) > 0.0001f;
}

int32_t IsDistortionActive(const DynamicsBlock* b) {
    if (!b) return 0;
    if ((b->flags & 2) && IsMeterShown(kMeterDistortion)) return 1;
    return b->distortionAmount != 0;
}

void ProcessDynamics16Stereo(DynamicsBlock* b, int16_t* d, int32_t frames) { DynamicsKernel(b, d, frames, kStereo16); }
void ProcessDynamics16Channel(DynamicsBlock* b, int16_t* d, int32_t frames) { DynamicsKernel(b, d, frames, kChannel16); }
void ProcessDynamicsFloatStereo(DynamicsBlock* b, float* d, int32_t frames) { DynamicsKernel(b, d, frames, kStereoFloat); }
void ProcessDynamicsFloatChannel(DynamicsBlock* b, float* d, int32_t frames) {
    DynamicsKernel(b, d, frames, kChannelFloat);
}

void ApplyDistortion16(DynamicsBlock* b, int16_t* d, int32_t frames, int32_t ch) { Distortion(b, d, frames, ch); }
void ApplyDistortionFloat(DynamicsBlock* b, float* d, int32_t frames, int32_t ch) { Distortion(b, d, frames, ch); }
