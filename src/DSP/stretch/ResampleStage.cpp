// The resample stage of the stretch core: linear interpolation or the windowed
// sinc converter, through the output FIFO that hands the caller exactly the
// frames it asked for.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "DSP/stretch/TSPSEngine.h"
#include "platform/dsp/Resampler.h"

namespace {

struct StandardRatio {
    double ratio;
    int32_t outputRate, inputRate;
};
constexpr StandardRatio kStandardRatios[] = {
    {4.353741496598639, 192000, 44100}, {2.1768707482993195, 96000, 44100}, {1.9954648526077097, 88000, 44100},
    {1.0884353741496597, 48000, 44100}, {0.7482993197278911, 33000, 44100}, {0.7256235827664399, 32000, 44100},
    {1.378125, 44100, 32000},           {1.3363636363636364, 44100, 33000}, {0.91875, 44100, 48000},
    {0.5011363636363636, 44100, 88000}, {0.459375, 44100, 96000},           {0.22968750000000002, 44100, 192000},
};

// The automation's next list entry (the list wraps).
double NextAutomationEntry(PitchAutomation& a) {
    if (a.list.empty() || a.listSize <= 0) return 1.0;
    if (a.consumeIndex >= a.listSize) a.consumeIndex = 0;
    const double v = a.list[static_cast<size_t>(a.consumeIndex++)];
    return v > 0.0 ? v : 1.0;
}

void PushValues(TSPSEngine& e, const float* values, int32_t count, int32_t drop) {
    const int32_t wrap = 4 * e.fifoSizeAllocated;
    if (wrap <= 0 || e.fifo.empty()) return;
    for (int32_t i = 0; i < count; ++i) {
        ++e.writtenValues;
        if (i < drop) {
            ++e.droppedValues;
            continue;
        }
        e.fifo[static_cast<size_t>(e.fifoWrite)] = values[i];
        if (++e.fifoWrite >= wrap) e.fifoWrite = 0;
    }
}

// The 16-bit FIFO's twin: it wraps after 4 x fifoSize values as the float one.
void PushValues16(TSPSEngine& e, const int16_t* values, int32_t count, int32_t drop) {
    const int32_t wrap = 4 * e.fifoSizeAllocated;
    if (wrap <= 0 || e.fifo16.size() < static_cast<size_t>(wrap)) return;
    for (int32_t i = 0; i < count; ++i) {
        ++e.writtenValues;
        if (i < drop) {
            ++e.droppedValues;
            continue;
        }
        e.fifo16[static_cast<size_t>(e.fifoWrite)] = values[i];
        if (++e.fifoWrite >= wrap) e.fifoWrite = 0;
    }
}

}  // namespace

void ClearLinearState(LinearResampler& st) {
    st.position = 0.0;
    st.inputIndex = 0.0;
}

namespace {

// Linear interpolation of one block (mono, or stereo frame by frame), the factor
// d = output frames per input frame taken from the automation's list when it is
// on. Each output value passes through `store`.
template <typename T, typename Store>
int32_t ResampleLinearBlock(int32_t inputFrames, const T* input, T* output, int32_t capacity, int32_t mono,
                            double factor, LinearResampler& st, PitchAutomation* automation, Store store) {
    const bool automated = automation && automation->on;
    if (!automated && (factor == 0.0 || factor == 1.0)) return 0;
    const int32_t ch = mono ? 1 : 2;
    int32_t produced = 0;
    double step = 1.0 / factor;
    for (int32_t i = 0; i < inputFrames; ++i) {
        if (automated && automation->listMode == 0) step = NextAutomationEntry(*automation);
        for (;;) {
            if (!(st.position <= st.inputIndex) || produced >= capacity) break;
            // One list entry per output frame: the step to the next one.
            if (automated && automation->listMode == 1) step = 1.0 / NextAutomationEntry(*automation);
            const double frac = st.inputIndex - st.position;
            for (int32_t c = 0; c < ch; ++c) {
                const double x = input[ch * i + c];
                output[ch * produced + c] = store((1.0 - frac) * x + frac * st.previous[c]);
            }
            ++produced;
            st.position += step;
        }
        for (int32_t c = 0; c < ch; ++c) st.previous[c] = input[ch * i + c];
        st.inputIndex += 1.0;
    }
    // Keep the two counters small: only their difference matters.
    const double whole = std::floor(std::min(st.position, st.inputIndex));
    st.position -= whole;
    st.inputIndex -= whole;
    return produced;
}

}  // namespace

int32_t ResampleLinear(int32_t inputFrames, int32_t requestedFrames, const float* input, float* output,
                       int32_t capacity, int32_t mono, double factor, LinearResampler& st,
                       PitchAutomation* automation) {
    const int32_t produced = ResampleLinearBlock(inputFrames, input, output, capacity, mono, factor, st, automation,
                                                 [](double v) { return static_cast<float>(v); });
    // Under automation the frames produced against the frames asked for are kept.
    if (automation && automation->on) {
        automation->drift += produced - requestedFrames;
        automation->requested += requestedFrames;
    }
    return produced;
}

int32_t ResampleLinear16(int32_t inputFrames, int32_t requestedFrames, const int16_t* input, int16_t* output,
                         int32_t capacity, int32_t mono, double factor, LinearResampler& st,
                         PitchAutomation* automation) {
    // Truncated to 16 bits; a stereo value is then taken down to 0.98 (truncated
    // again), which keeps interpolated peaks inside the range.
    const int32_t produced = ResampleLinearBlock(
        inputFrames, input, output, capacity, mono, factor, st, automation, [mono](double v) {
            int32_t x = static_cast<int32_t>(std::clamp(std::trunc(v), -32768.0, 32767.0));
            if (!mono) x = static_cast<int32_t>(std::trunc(x * 0.98));
            return static_cast<int16_t>(x);
        });
    if (automation && automation->on) automation->drift += produced - requestedFrames;
    return produced;
}

void ResetLinearState(LinearResampler& st) { st = LinearResampler{}; }

double SetUpSincResampler(TSPSEngine& e, int32_t blockFrames, double factor, int32_t filterLength) {
    if (factor == 0.0) return 0.0;
    SincSetup& s = e.sinc;
    s.filterLength = filterLength;
    for (int32_t guard = 0; guard < 100000; ++guard) {
        s.inputRate = 44100;
        s.outputRate = static_cast<int32_t>(factor * 44100);
        for (const StandardRatio& r : kStandardRatios)
            if (std::fabs(factor - r.ratio) <= 0.0001) {
                s.outputRate = r.outputRate;
                s.inputRate = r.inputRate;
                break;
            }
        if (s.outputRate <= 0) break;
        const int64_t lcm = std::lcm<int64_t>(s.inputRate, s.outputRate);
        if (lcm / 44100 <= 1280) break;
        factor *= 1.00001;
    }
    if (!s.converter) s.converter = std::make_unique<plat::dsp::StreamResampler>();
    s.converter->Close();
    s.converter->Open(s.inputRate, s.outputRate, e.source.mono ? 1 : 2, 64);
    PrepareResampleBuffers(e, blockFrames, factor, e.sixteenBitMode);
    return factor;
}

void PrepareResampleBuffers(TSPSEngine& e, int32_t blockFrames, double factor, int32_t sixteenBit) {
    SincSetup& s = e.sinc;
    s.blockFrames = blockFrames;
    s.ratio = factor;
    // The old output buffers go and one for a whole block at this factor comes,
    // of floats or of 16-bit values.
    const size_t need = static_cast<size_t>(std::max(blockFrames, 1)) * 2 *
                            static_cast<size_t>(std::ceil(std::max(factor, 1.0) + 1)) +
                        4096;
    if (sixteenBit) {
        std::vector<float>().swap(s.output);
        std::vector<int16_t>(need, 0).swap(s.output16);
    } else {
        std::vector<int16_t>().swap(s.output16);
        std::vector<float>(need, 0.0f).swap(s.output);
    }
}

namespace {
// Hands out `want` values from the FIFO (the float or the 16-bit one): silence first
// for what it does not hold yet, then its values from the read position, wrapping.
template <class T>
void ReadFifo(TSPSEngine& e, const std::vector<T>& fifo, T* buffer, int32_t want) {
    const int32_t wrap = 4 * e.fifoSizeAllocated;
    const int32_t held = std::max(0, e.writtenValues - e.droppedValues - e.readValues);
    const int32_t silent = want - std::min(want, held);
    std::fill(buffer, buffer + silent, T{});
    if (wrap <= 0 || fifo.size() < static_cast<size_t>(wrap)) return;
    for (int32_t i = silent; i < want; ++i) {
        buffer[i] = fifo[static_cast<size_t>(e.fifoRead)];
        if (++e.fifoRead >= wrap) e.fifoRead = 0;
        ++e.readValues;
    }
}
}  // namespace

int32_t ResampleStage(TSPSEngine& e, float* buffer, int32_t inputFrames, int32_t outputFrames, double factor,
                      int32_t mono) {
    if (!buffer) return 0;
    const int32_t ch = mono ? 1 : 2;
    int32_t h = static_cast<int32_t>(static_cast<double>(e.sinc.outputRate) / e.sinc.inputRate * 64 * 0.5) -
                (mono ? 1 : 0);
    const int32_t kind = e.source.sixteenBitDestination ? e.resampleKind16 : e.resampleKind;
    const bool automated = e.factors.automated && e.automation.on;
    int32_t produced = 0;
    const float* pushed = buffer;
    int32_t values = 0;
    if ((factor != 0.0 && factor != 1.0) || automated) {
        const size_t need = static_cast<size_t>(inputFrames) * 2 * static_cast<size_t>(std::ceil(std::max(factor, 1.0) + 1)) + 64;
        if (kind == 0 || kind == 8) {
            if (e.sinc.output.size() < need) e.sinc.output.resize(need);
            produced = ResampleLinear(inputFrames, outputFrames, buffer, e.sinc.output.data(),
                                      static_cast<int32_t>(e.sinc.output.size() / ch), mono, factor, e.linear,
                                      automated ? &e.automation : nullptr);
            h = 0;
            values = produced * ch;
            pushed = e.sinc.output.data();
        } else if (kind == 24 && e.sinc.converter && e.sinc.converter->IsOpen()) {
            if (e.sinc.output.size() < need) e.sinc.output.resize(need);
            produced = static_cast<int32_t>(e.sinc.converter->Process(buffer, static_cast<size_t>(inputFrames),
                                                                      e.sinc.output.data(), e.sinc.output.size() / ch));
            values = produced * ch;
            pushed = e.sinc.output.data();
            // The converter hands out its output with its kernel's delay already
            // taken off: dropping that delay again would lose the first frames.
            h = 0;
        } else {
            h = 0;
        }
    } else {
        produced = inputFrames;
        h = 0;
        values = inputFrames * ch;
    }
    const int32_t drop = e.sinc.dropDelay ? ch * std::max(h, 0) : 0;
    PushValues(e, pushed, values, drop);
    produced -= h;
    // Hand out exactly outputFrames frames; values the FIFO does not hold yet are
    // silence (the lead controller then asks the stretcher for more).
    ReadFifo(e, e.fifo, buffer, outputFrames * ch);
    e.sinc.dropDelay = 0;
    return produced;
}

int32_t ResampleStage(TSPSEngine& e, int16_t* buffer, int32_t inputFrames, int32_t outputFrames, double factor,
                      int32_t mono) {
    if (!buffer) return 0;
    const int32_t ch = mono ? 1 : 2;
    int32_t h = static_cast<int32_t>(static_cast<double>(e.sinc.outputRate) / e.sinc.inputRate * 64 * 0.5) -
                (mono ? 1 : 0);
    const int32_t kind = e.source.sixteenBitDestination ? e.resampleKind16 : e.resampleKind;
    const bool automated = e.factors.automated && e.automation.on;
    int32_t produced = 0;
    const int16_t* pushed = buffer;
    int32_t values = 0;
    if ((factor != 0.0 && factor != 1.0) || automated) {
        const size_t need =
            static_cast<size_t>(inputFrames) * 2 * static_cast<size_t>(std::ceil(std::max(factor, 1.0) + 1)) + 64;
        if (e.sinc.output16.size() < need) e.sinc.output16.resize(need);
        if (kind == 0 || kind == 8) {
            produced = ResampleLinear16(inputFrames, outputFrames, buffer, e.sinc.output16.data(),
                                        static_cast<int32_t>(e.sinc.output16.size() / ch), mono, factor, e.linear,
                                        automated ? &e.automation : nullptr);
            h = 0;
        } else if (kind == 24 && e.sinc.converter && e.sinc.converter->IsOpen()) {
            // The windowed sinc filters floats: the 16-bit block goes in at full
            // scale 1 and its output comes back truncated to 16 bits.
            const size_t in = static_cast<size_t>(inputFrames) * static_cast<size_t>(ch);
            if (e.sinc.output.size() < need + in) e.sinc.output.resize(need + in);
            float* input = e.sinc.output.data() + need;
            for (size_t i = 0; i < in; ++i) input[i] = buffer[i] * (1.0f / 32768.0f);
            produced = static_cast<int32_t>(
                e.sinc.converter->Process(input, static_cast<size_t>(inputFrames), e.sinc.output.data(), need / ch));
            for (size_t i = 0; i < static_cast<size_t>(produced) * ch; ++i)
                e.sinc.output16[i] = static_cast<int16_t>(
                    std::clamp(std::trunc(static_cast<double>(e.sinc.output[i]) * 32768.0), -32768.0, 32767.0));
            h = 0;  // the converter's output has its kernel's delay taken off
        } else {
            h = 0;  // no resampler for the kind: nothing reaches the FIFO
        }
        values = produced * ch;
        pushed = e.sinc.output16.data();
    } else {
        produced = inputFrames;
        h = 0;
        values = inputFrames * ch;
    }
    const int32_t drop = e.sinc.dropDelay ? ch * std::max(h, 0) : 0;
    PushValues16(e, pushed, values, drop);
    produced -= h;
    ReadFifo(e, e.fifo16, buffer, outputFrames * ch);
    e.sinc.dropDelay = 0;
    return produced;
}
