// The beat detector's block entry, envelope windows and attack location.
#include "DSP/stretch/beat/BeatDetector.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "DSP/stretch/EngineInputRing.h"
#include "DSP/stretch/beat/BeatMarkers.h"
#include "engine/base/Progress.h"

namespace {

constexpr int32_t kWindow = 1000, kSub = 100;

int32_t Trunc(float v) { return static_cast<int32_t>(v); }

// The level of a local frame (negative: the previous block, at or past the end: the
// next block); -1 when that neighbour is missing.
struct Frames {
    const DetectorBlockArgs& a;
    bool Has(int32_t j) const {
        if (j < 0) return a.previous && j >= -a.frames;
        if (j >= a.frames) return a.next && j < 2 * a.frames;
        return a.block != nullptr;
    }
    // The sample of channel c (0 left, 1 right) of frame j.
    float At(int32_t j, int c) const {
        const int per = a.mono ? 1 : 2;
        const int ch = a.mono ? 0 : c;
        if (j < 0) return a.previous[(j + a.frames) * per + ch];
        if (j >= a.frames) return a.next[(j - a.frames) * per + ch];
        return a.block[j * per + ch];
    }
};

// The ring frames around a read pointer: frame k from it (negative: before it),
// wrapping over the ring's capacity.
template <typename T>
struct RingFrames {
    const T* base = nullptr;
    int32_t capacity = 0, at = 0;  // the pointer's frame
    bool ok() const { return base && capacity > 0; }
    const T* Frame(int32_t k) const {
        const int64_t f = ((static_cast<int64_t>(at) + k) % capacity + capacity) % capacity;
        return base + 2 * f;
    }
    // Frames held after the pointer (written by the ring and not yet read).
    int32_t Ahead(const EngineInputRing& r) const { return ((r.writeIndex - at) % capacity + capacity) % capacity; }
};

// The frames of the ring `data` (float or 16-bit) from the read pointer `cursor`;
// an empty view without a ring, a pointer or data.
template <typename T>
RingFrames<T> RingView(const EngineInputRing* ring, const T* const* cursor, const std::vector<T>& data) {
    RingFrames<T> f;
    if (!ring || !cursor || !*cursor || data.empty() || ring->capacity <= 0) return f;
    f.base = data.data();
    f.capacity = ring->capacity;
    f.at = static_cast<int32_t>((*cursor - f.base) / 2);
    return f;
}

RingFrames<float> FloatRing(const DetectorBlockArgs& a) {
    return a.ring ? RingView<float>(a.ring, a.ringFloat, a.ring->data) : RingFrames<float>{};
}

RingFrames<int16_t> Ring16(const DetectorBlockArgs& a) {
    return a.ring ? RingView<int16_t>(a.ring, a.ring16, a.ring->data16) : RingFrames<int16_t>{};
}

// The source the envelope reads, in the order of preference.
enum class Source { None, Block16, FloatStereo, FloatRing, Ring16, FloatMono };

Source EnvelopeSource(const DetectorBlockArgs& a) {
    if (a.block16) return Source::Block16;
    if (a.block && !a.mono) return Source::FloatStereo;
    if (FloatRing(a).ok()) return Source::FloatRing;
    if (Ring16(a).ok()) return Source::Ring16;
    if (a.block && a.mono) return Source::FloatMono;
    return Source::None;
}

// The level of frame j of the block (|L| + |R| on the 16-bit scale), or of the
// frame at a ring read pointer.
int32_t FrameLevel(const DetectorBlockArgs& a, Source src, int32_t j) {
    switch (src) {
        case Source::Block16: return std::abs(a.block16[2 * j]) + std::abs(a.block16[2 * j + 1]);
        case Source::FloatStereo: return std::abs(Trunc(a.block[2 * j + 1])) + std::abs(Trunc(a.block[2 * j]));
        case Source::FloatRing: {
            const float* v = *a.ringFloat;
            return Trunc(std::fabs(v[1]) * 32768.0f + std::fabs(v[0]) * 32768.0f);
        }
        case Source::Ring16: {
            const int16_t* v = *a.ring16;
            return std::abs(v[0]) + std::abs(v[1]);
        }
        case Source::FloatMono: return std::abs(Trunc(a.block[j]));
        case Source::None: break;
    }
    return 0;
}

// Moves a ring read pointer on by one frame.
void StepRing(const DetectorBlockArgs& a, Source src) {
    if (src == Source::FloatRing) {
        *a.ringFloat += 2;
        WrapRingCursorFloat(a.ringFloat, *a.ring);
    } else if (src == Source::Ring16) {
        *a.ring16 += 2;
        WrapRingCursor16(a.ring16, *a.ring);
    }
}

// Moves the onset back to a zero crossing of the block's waveform: the walk of at
// most 250 frames from the attack frame; the attack position when none is found.
int32_t WalkFloatBlock(const DetectorBlockArgs& a, int32_t attackPosition) {
    const Frames f{a};
    const int32_t begin = a.blockStart - (a.source ? a.source->offset : 0);
    const int32_t start = attackPosition - begin;
    auto value = [&](int32_t j) -> int32_t {
        if (a.mono) return Trunc(f.At(j, 0));
        // The left sample of frame j and the right sample of the frame before it.
        const float right = f.Has(j - 1) ? f.At(j - 1, 1) : 0.0f;
        return Trunc(static_cast<float>(Trunc(f.At(j, 0))) + right);
    };
    if (!f.Has(start) || start >= a.frames) return attackPosition;
    int32_t later = value(start);
    if (later == 0) return attackPosition;
    for (int32_t walked = 1; walked <= 250; ++walked) {
        const int32_t j = start - walked;
        if (a.mono ? j < 0 : !f.Has(j)) break;
        const int32_t v = value(j);
        if (v == 0 || (v < 0) != (later < 0)) return attackPosition - walked;
        later = v;
    }
    return attackPosition;
}

// The walks back through the ring from the attack frame (at most 450 frames): the
// left sample of a frame plus the right sample of the frame before it. The 16-bit
// walk ends at its first crossing; in the float walk every crossing moves the onset
// and the walk ends at a crossing whose value exceeds 50. The read pointer stands
// where the envelope stopped, `behind` frames after the attack; the walk starts
// that far back, so that the frame `walked` frames into it is the frame the onset
// names (attack - walked).
template <typename T>
int32_t WalkRing(RingFrames<T> r, int32_t behind, float scale, bool firstCrossingEnds, int32_t attackPosition,
                 int32_t onset) {
    r.at -= behind;
    auto value = [&](int32_t k) {
        return static_cast<float>(r.Frame(k)[0]) * scale + static_cast<float>(r.Frame(k - 1)[1]) * scale;
    };
    float later = value(0);
    for (int32_t walked = 1; walked <= 450; ++walked) {
        const float v = value(-walked);
        if (v == 0.0f || (v < 0.0f) != (later < 0.0f)) {
            onset = attackPosition - walked;
            if (firstCrossingEnds || v > 50.0f) break;
        }
        later = v;
    }
    return onset;
}

// The onset at a zero crossing of the waveform before the attack: the walks of the
// float block, the 16-bit ring and the float ring, each from the attack frame and
// each replacing the result when it finds a crossing; a 16-bit block keeps the
// attack. `readTo` is the analysis frame the ring read pointers stand at.
int32_t PlaceAtZeroCrossing(const DetectorBlockArgs& a, int32_t attackPosition, int32_t readTo) {
    if (a.block16) return attackPosition;
    int32_t onset = attackPosition;
    if (a.block) onset = WalkFloatBlock(a, attackPosition);
    // The pointers move only over the block's frames.
    const int32_t begin = a.blockStart - (a.source ? a.source->offset : 0);
    const int32_t behind = std::clamp(readTo, begin, begin + a.frames) - attackPosition;
    if (const RingFrames<int16_t> r = Ring16(a); r.ok())
        onset = WalkRing(r, behind, 1.0f, true, attackPosition, onset);
    if (const RingFrames<float> r = FloatRing(a); r.ok())
        onset = WalkRing(r, behind, 32768.0f, false, attackPosition, onset);
    return onset;
}

// Amplitude and class of a measuring window: `frames` frames of left and right
// samples (truncated to ints), the sum and the zero crossings taken to 600 frames.
template <typename Get>
void Measure(int32_t frames, Get sample, int32_t* amplitude, int32_t* cls) {
    double sum = 0.0;
    int32_t z = 0, before = 0;
    for (int32_t k = 0; k < frames; ++k) {
        const int32_t l = sample(k, 0), r = sample(k, 1);
        sum += std::abs(l) + std::abs(r);
        if (k > 0 && (l == 0 || (l < 0) != (before < 0))) ++z;
        before = l;
    }
    if (frames < 600) z = static_cast<int32_t>(static_cast<int64_t>(z) * 600 / std::max(frames, 1));
    *amplitude = Trunc(static_cast<float>(Trunc(static_cast<float>(sum * 0.5 * (1.0 / frames))))) / 1000;
    *cls = z < 30 ? 3 : z < 80 ? 2 : z < 20000 ? 1 : 0;
}

// Amplitude and class of the onset, -999 for both when no window can be read: the
// 600 frames after a ring read pointer (16-bit ring, then float ring), then (in
// stereo) up to 600 frames of the 16-bit block from attack + 300, then 600 frames
// of the float stereo block from there; each later source replaces the result.
void MeasureOnset(const DetectorBlockArgs& a, int32_t attackPosition, int32_t* amplitude, int32_t* cls) {
    *amplitude = *cls = -999;
    if (const RingFrames<int16_t> r = Ring16(a); r.ok() && r.Ahead(*a.ring) >= 600)
        Measure(600, [&](int32_t k, int c) { return static_cast<int32_t>(r.Frame(k)[c]); }, amplitude, cls);
    if (const RingFrames<float> r = FloatRing(a); r.ok() && r.Ahead(*a.ring) >= 600)
        Measure(600, [&](int32_t k, int c) { return Trunc(r.Frame(k)[c] * 32768.0f); }, amplitude, cls);
    if (a.mono) return;
    const int32_t begin = a.blockStart - (a.source ? a.source->offset : 0);
    const int32_t from = attackPosition + 300 - begin;
    if (a.block16 && from >= 0 && from < a.frames) {
        const int32_t n = std::min(600, a.frames - from);
        Measure(n, [&](int32_t k, int c) { return static_cast<int32_t>(a.block16[2 * (from + k) + c]); }, amplitude,
                cls);
    }
    if (!a.block) return;
    const Frames f{a};
    for (int32_t k = 0; k < 600; ++k)
        if (!f.Has(from + k)) {
            *amplitude = *cls = -999;
            return;
        }
    Measure(600, [&](int32_t k, int c) { return Trunc(f.At(from + k, c)); }, amplitude, cls);
}

}  // namespace

int ReadEnvelopeWindow(BeatDetectorState& d, const DetectorBlockArgs& a) {
    const int32_t begin = a.blockStart - (a.source ? a.source->offset : 0);
    const int32_t blockEnd = a.extra + a.frames + begin;
    const Source src = EnvelopeSource(a);
    const bool ring = src == Source::FloatRing || src == Source::Ring16;
    for (;;) {
        if (d.framePosition >= blockEnd || src == Source::None) {
            if (a.previous && a.block && a.previous != a.block)
                std::memcpy(a.previous, a.block, static_cast<size_t>(a.frames) * (a.mono ? 1 : 2) * sizeof(float));
            const bool floatBlock = src == Source::FloatStereo || src == Source::FloatMono;
            if (floatBlock && a.onsetRing && d.framePosition >= a.endPosition - 1) {
                a.onsetRing[d.writeIndex % kOnsetRingSize] = a.endPosition;
                d.writeIndex = (d.writeIndex + 1) % kOnsetRingSize;
            }
            return 1;
        }
        const int32_t j = d.framePosition - begin;
        ++d.framePosition;
        if (d.frameInWindow == 0) d.windowPeak = 0;
        int32_t level = 0;
        if (j >= 0 && j < a.frames) {
            level = FrameLevel(a, src, j);
            if (ring) StepRing(a, src);
        }
        if (level > d.windowPeak) d.windowPeak = level;
        if (level > d.subPeak) d.subPeak = level;
        if (++d.subFrame == kSub) {
            d.subPeaks[d.subIndex] = d.subPeak;
            d.subPeak = 0;
            d.subFrame = 0;
            ++d.subIndex;
        }
        if (++d.frameInWindow == kWindow) {
            d.subIndex = d.subFrame = d.frameInWindow = 0;
            return 0;
        }
    }
}

void ResetBeatDetector(BeatDetectorState& d, int32_t mode) {
    d.detectorMode = mode;
    d.framePosition = d.windowCount = d.frameInWindow = 0;
    d.windowPeak = d.lastPeak = d.previousPeak = d.beforePreviousPeak = 0;
    d.holdOff = d.onsetPosition = 0;
    std::memset(d.subPeaks, 0, sizeof d.subPeaks);
    std::memset(d.previousSubPeaks, 0, sizeof d.previousSubPeaks);
    std::memset(d.peakHistory, 0, sizeof d.peakHistory);
    d.subPeak = d.subIndex = d.subFrame = 0;
    d.largestSubPeak = d.largestSubIndex = d.attackSub = d.afterAttackSub = d.dropPosition = 0;
    d.lastOnset = d.firstOnset = 0;
    d.historyIndex = 0;
    d.beatCount = 0;
    d.writeIndexCopy = 0;
    d.recordFirstOnset = 1;
}

void LocateAttack(BeatDetectorState& d, int32_t skipQuietSearch) {
    auto level = [&](int32_t j) { return j >= 0 ? d.subPeaks[j] : d.previousSubPeaks[10 + j]; };
    int32_t m = 0;
    for (int32_t k = 1; k < 10; ++k)
        if (d.subPeaks[k] > d.subPeaks[m]) m = k;
    d.largestSubIndex = m;
    d.largestSubPeak = d.subPeaks[m];
    int32_t kept = 0;
    bool found = false;
    double best = 0.0;
    for (int32_t j = m; j >= -9; --j) {
        const int32_t a = level(j), b = level(j - 1), rise = a - b;
        if (rise < 2500) continue;
        const double score = rise / std::sqrt(static_cast<double>(a + b));
        if (!found || score > best) best = score, kept = j, found = true;
    }
    if (!found) {
        int32_t bestRise = 0;
        for (int32_t j = m; j >= -9; --j) {
            const int32_t rise = level(j) - level(j - 1);
            if (rise >= 500 && (!found || rise > bestRise)) bestRise = rise, kept = j, found = true;
        }
    }
    d.attackSub = kept;
    const int32_t k = kept < 9 ? kept + 1 : kept;
    d.afterAttackSub = k;
    if (skipQuietSearch == 1 || k <= 0) return;
    int32_t last = 0, quiet = 0, drop = 0;
    bool dropFound = false;
    for (int32_t j = k; j >= -9; --j) {
        const int32_t t = level(j);
        if (t < 1250) {
            ++quiet;
            if (!dropFound && ((last - t > 4000) || (t < 400 && last - t > 1300) || t < 50)) drop = j, dropFound = true;
            if (!dropFound) last = t;
        } else {
            quiet = 0;
            last = t;
        }
        if (quiet > 2) {
            if (level(k) > 2500 && dropFound) d.attackSub = drop + 1;
            break;
        }
    }
    d.dropPosition = drop;
}

void DetectBeatsInBlock(BeatDetectorState& d, DetectorBlockArgs a) {
    // Only the first onset of the run's first block may repeat a position of the
    // ring (the seed there is the run's start).
    const bool runFirstBlock = a.firstBlock == 1;
    if (a.onsetRing && a.firstBlock == 1) {
        a.onsetRing[d.writeIndex % kOnsetRingSize] = a.seed;
        d.writeIndex = (d.writeIndex + 1) % kOnsetRingSize;
    }
    const int32_t rangeEnd = a.source ? a.source->rangeEnd : 0;
    const int32_t offset = a.source ? a.source->offset : 0;
    const int32_t u = static_cast<int32_t>(static_cast<float>(rangeEnd) * 0.001f);
    d.writeIndexCopy = d.writeIndex;
    if (a.frames < 0) return;
    const int32_t E = d.wizardAnalysis ? Trunc((10000.0f - d.beatThreshold * 100.0f) * 0.5f) : 4000;
    d.holdOff = 2500;
    if (d.windowCount >= u) return;
    while (KeepRunning == 1) {
        if (ReadEnvelopeWindow(d, a) == 1) return;
        d.peakHistory[d.historyIndex] = static_cast<float>(d.windowPeak);
        d.lastPeak = d.windowPeak;
        d.previousPeak = static_cast<int32_t>(d.peakHistory[(d.historyIndex + 9) % 10]);
        d.beforePreviousPeak = static_cast<int32_t>(d.peakHistory[(d.historyIndex + 8) % 10]);
        bool seeded = false;
        if (a.firstBlock == 1) {
            d.holdOff = 450;
            a.firstBlock = 0;
            seeded = a.startOffset == 0;
        }
        if (E < 600) d.holdOff = 1900;
        if (E < 400) d.holdOff = 1600;
        if (E < 200) d.holdOff = 1300;
        if (E < 100) d.holdOff = 1000;
        if (E <= 50) d.holdOff = 750;
        if (E < 10) d.holdOff = 450;
        const bool rise = static_cast<float>(d.lastPeak - d.previousPeak) > static_cast<float>(E) &&
                          static_cast<float>(d.lastPeak - d.beforePreviousPeak) > static_cast<float>(E);
        if (rise) {
            if (seeded) {
                d.windowStart = d.attackPosition = 460;
            } else {
                LocateAttack(d, a.skipQuietSearch);
                d.windowStart = d.windowCount * kWindow;
                d.attackPosition = d.windowStart + 100 * d.attackSub - 50;
            }
            if (d.lastPeak > 200 && d.attackPosition - d.lastOnset > d.holdOff) {
                if (a.onsetRing) {
                    d.onsetPosition = PlaceAtZeroCrossing(a, d.attackPosition, d.framePosition);
                    const int32_t at = d.onsetPosition + offset;
                    bool store = at <= a.endPosition;
                    if (store && a.markers == 1 && a.source) AddNamedBeatMarker(at, "Beat", a.source->target);
                    if (store) {
                        const bool first = runFirstBlock && d.recordFirstOnset == 1;
                        for (int32_t i = 0; i < kOnsetRingSize && !first; ++i)
                            if (a.onsetRing[i] == at) store = false;
                    }
                    if (store) {
                        const int32_t w = d.writeIndex % kOnsetRingSize;
                        if (d.trackerSlotMarks)
                            for (int32_t t = 80; t < 120; ++t) d.trackerSlotMarks[t][w] = 0;
                        a.onsetRing[w] = at;
                        int32_t amplitude = -999, cls = -999;
                        if (a.markers != 1) MeasureOnset(a, d.attackPosition, &amplitude, &cls);
                        d.onsetAmplitude[w] = amplitude;
                        d.onsetClass[w] = cls;
                        const int32_t mode = d.detectorMode;
                        if ((mode == 0 || mode == 4 || mode == 6) && d.beatList && d.beatCount < d.beatListCapacity)
                            d.beatList[d.beatCount++] = at;
                        d.lastOnsetPosition = d.onsetPosition;
                        d.writeIndex = (w + 1) % kOnsetRingSize;
                    }
                }
                d.lastOnset = d.onsetPosition;
                if (d.onsetPosition != 0 && d.recordFirstOnset == 1) {
                    d.recordFirstOnset = 0;
                    d.firstOnset = d.onsetPosition + offset;
                }
            }
        }
        d.historyIndex = (d.historyIndex + 1) % 10;
        std::memcpy(d.previousSubPeaks, d.subPeaks, sizeof d.subPeaks);
        if (++d.windowCount >= u) break;
    }
}
