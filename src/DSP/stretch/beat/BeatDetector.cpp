// The beat detector's block entry, envelope windows and attack location.
#include "DSP/stretch/beat/BeatDetector.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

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

int32_t FrameLevel(const DetectorBlockArgs& a, int32_t j) {
    if (a.mono) return std::abs(Trunc(a.block[j]));
    return std::abs(Trunc(a.block[2 * j + 1])) + std::abs(Trunc(a.block[2 * j]));
}

// 0 when a window was completed, 1 when the block is consumed.
int ReadEnvelopeWindow(BeatDetectorState& d, const DetectorBlockArgs& a) {
    const int32_t begin = a.blockStart - (a.source ? a.source->offset : 0);
    const int32_t blockEnd = a.extra + a.frames + begin;
    for (;;) {
        if (d.framePosition >= blockEnd || !a.block) {
            if (a.previous && a.block && a.previous != a.block)
                std::memcpy(a.previous, a.block, static_cast<size_t>(a.frames) * (a.mono ? 1 : 2) * sizeof(float));
            if (a.onsetRing && d.framePosition >= a.endPosition - 1) {
                a.onsetRing[d.writeIndex % kOnsetRingSize] = a.endPosition;
                d.writeIndex = (d.writeIndex + 1) % kOnsetRingSize;
            }
            return 1;
        }
        const int32_t j = d.framePosition - begin;
        ++d.framePosition;
        if (d.frameInWindow == 0) d.windowPeak = 0;
        const int32_t level = j >= 0 && j < a.frames ? FrameLevel(a, j) : 0;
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

// Moves the onset back to a zero crossing of the block's waveform.
int32_t PlaceAtZeroCrossing(const DetectorBlockArgs& a, int32_t attackPosition) {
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

// Amplitude and class of the 600 frames from attack + 300; false when they cannot be read.
bool MeasureOnset(const DetectorBlockArgs& a, int32_t attackPosition, int32_t* amplitude, int32_t* cls) {
    if (a.mono || !a.block) return false;
    const Frames f{a};
    const int32_t begin = a.blockStart - (a.source ? a.source->offset : 0);
    const int32_t from = attackPosition + 300 - begin;
    double sum = 0.0;
    int32_t z = 0, before = 0;
    for (int32_t k = 0; k < 600; ++k) {
        const int32_t j = from + k;
        if (!f.Has(j)) return false;
        const int32_t l = Trunc(f.At(j, 0)), r = Trunc(f.At(j, 1));
        sum += std::abs(l) + std::abs(r);
        if (k > 0 && (l == 0 || (l < 0) != (before < 0))) ++z;
        before = l;
    }
    *amplitude = Trunc(static_cast<float>(Trunc(static_cast<float>(sum * 0.5 * (1.0 / 600.0))))) / 1000;
    *cls = z < 30 ? 3 : z < 80 ? 2 : z < 20000 ? 1 : 0;
    return true;
}

}  // namespace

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
                    d.onsetPosition = a.block ? PlaceAtZeroCrossing(a, d.attackPosition) : d.attackPosition;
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
                        if (a.markers != 1 && !MeasureOnset(a, d.attackPosition, &amplitude, &cls))
                            amplitude = cls = -999;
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
