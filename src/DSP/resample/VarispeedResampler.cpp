// Varispeed resampler: anti-alias cascades, the oversampled Lagrange
// interpolator (push and pull forms) and the per-channel resampler around them.
#include "DSP/resample/VarispeedResampler.h"

#include <algorithm>
#include <cmath>

#include "audio/kernels/MixKernels.h"

namespace {

// Steps per grid interval; the 0.00025 in the table is 1 / 4000 and has to change with it.
constexpr int kLagrangeSteps = 4000;

// Fourth-order Lagrange weights for a fraction b from 0 up to just below 1, over five neighbouring
// values. At b = 0 only the middle weight is 1; at b = 0.5 they are about -0.039, 0.469, 0.703,
// -0.156 and 0.023, which add up to 1.
struct LagrangeTables {
    std::vector<float> t[5];  // nodes +2, +1, 0, -1, -2
    LagrangeTables() {
        for (auto& v : t) v.resize(kLagrangeSteps);
        for (int i = 0; i < kLagrangeSteps; ++i) {
            const double b = i * 0.00025;
            t[0][i] = static_cast<float>(b * (b + 1) * (b + 2) * (b - 1) / 24);
            t[1][i] = static_cast<float>(-b * (b + 1) * (b + 2) * (b - 2) / 6);
            t[2][i] = static_cast<float>((b + 1) * (b + 2) * (b - 1) * (b - 2) / 4);
            t[3][i] = static_cast<float>(-b * (b + 2) * (b - 1) * (b - 2) / 6);
            t[4][i] = static_cast<float>(b * (b + 1) * (b - 1) * (b - 2) / 24);
        }
    }
};

// Built once on first use and shared by all interpolators. InitOversampledInterpolator calls it,
// so the building happens there and not at the first read.
const LagrangeTables& Tables() {
    static const LagrangeTables tables;
    return tables;
}

// The oversampling low-pass sets (b0, b1, b2, a0, a1, a2 per section).
constexpr float kNormalSet[] = {
    0.00534168724f, 0.00970013533f, 0.00534168724f, 1, -1.29223847f, 0.45737648f,
    1, 1.12973559f, 1, 1, -1.36149144f, 0.752277792f,
};
// Eight sections for the factor 20; the two of the normal set belong to the factor 3. The stored
// a0 is never read, so sets must be scaled to a0 = 1.
constexpr float kHighSet[] = {
    0.00010948479f, -0.000149831336f, 0.00010948479f, 1, -1.89424336f, 0.898215652f,
    1, -1.90061963f, 1, 1, -1.91643012f, 0.926608026f,
    1, -1.94887865f, 1, 1, -1.94363081f, 0.960599601f,
    1, -1.95983851f, 1, 1, -1.96724415f, 0.988044977f,
    4.35342283e-11f, 8.88166346e-11f, 4.5303053e-11f, 1, -1.90520573f, 0.908308566f,
    1, 2.01608992f, 1.01655781f, 1, -1.91291618f, 0.921834707f,
    1, 1.98314881f, 0.983607709f, 1, -1.92988777f, 0.947195232f,
    1, 1.96060479f, 0.961057544f, 1, -1.9576236f, 0.98116225f,
};

// Feeds one input value: the history keeps its last 4 values in front, the
// zero-stuffed block of L values runs through the oversampling filter behind them.
void FeedInput(OversampledInterpolator& ip, float x) {
    const int L = ip.L;
    float* h = ip.history.data();
    // Ascending order matters at L = 3, where h[3] is both the first source and the last target:
    // it is read before it is overwritten.
    for (int m = 0; m < 4; ++m) h[m] = h[L + m];
    // Spreading one value over L places divides its level by L; the factor restores it. The other
    // places of the block stay zero.
    ip.zeroStuff[0] = static_cast<float>(L) * x;
    std::copy(ip.zeroStuff.begin(), ip.zeroStuff.begin() + L, h + 4);
    RunBiquadCascade(ip.filterTaps.data(), ip.filterSections, ip.filterDelay.data(), h + 4, L);
}

// Needs lastWritten - L < g <= lastWritten, so that all five values lie in the history. With L = 3
// and g equal to lastWritten, j is 4 and h[2] to h[6] are read, the newest value last.
inline float ReadAt(const OversampledInterpolator& ip, int64_t g, int f, int64_t lastWritten) {
    const int j = static_cast<int>(g - (lastWritten - ip.L) + 1);
    const float* h = ip.history.data();
    const LagrangeTables& t = Tables();
    return h[j + 2] * t.t[0][f] + h[j + 1] * t.t[1][f] + h[j] * t.t[2][f] + h[j - 1] * t.t[3][f] +
           h[j - 2] * t.t[4][f];
}

// The next read position (step 4 of the interpolation).
inline void NextPosition(OversampledInterpolator& ip, int64_t& g, int& f) {
    if (ip.gliding) ip.step += ip.slope;
    // Computed from the count instead of by repeated adding, so rounding errors do not build up.
    // With L = 3 and ratio 1.5 the step is 4.5: from base 0 the positions are 0, 4.5 and 9, and
    // 4.5 gives g = 4 and f = 2000.
    const double p = static_cast<double>(ip.count) * ip.step + ip.base;
    ++ip.count;
    const double fl = std::floor(p);
    g = static_cast<int64_t>(fl);
    // The clamp matters when p is a hair below zero: p - fl then rounds to 1 and would index one
    // past the table.
    f = std::clamp(static_cast<int>((p - fl) * kLagrangeSteps), 0, kLagrangeSteps - 1);
}

// The push variants for one or two channels (positions in `a`).
int InterpolatePush(const float* inA, const float* inB, int inCount, float* outA, float* outB, int cap, float ratio,
                    OversampledInterpolator& a, OversampledInterpolator* b) {
    // Makes as many outputs as the given input allows and returns their number. `a` carries the
    // position, step and ratio for both channels; `b` adds only its own history and filter memory.
    int i = 0, k = 0;
    int64_t g = 0;
    int f = 0;
    bool resume = false;
    // The last call had computed a position whose input had not arrived; that output comes first
    // now, at its saved place.
    if (a.pending) {
        a.pending = 0;
        if (inCount > 0) {
            g = a.savedPosition;
            f = a.savedFraction;
            resume = true;
        }
    }
    bool checkRatio = !resume;
    for (;;) {
        if (checkRatio) {
            checkRatio = false;
            if (static_cast<double>(ratio) != a.ratio) {
                // Folds the distance covered so far into base before the count restarts, so the
                // next position follows on without a jump: 100 outputs at step 3 move base by 300.
                a.base += static_cast<double>(a.count) * a.step;
                const double target = a.L * static_cast<double>(ratio);
                const int remaining = inCount - i - 1;
                if (a.ratio != 0.0 && remaining > 0) {
                    a.slope = (target - a.L * a.ratio) / remaining;
                    a.gliding = true;
                } else {
                    // No glide over fewer than two inputs: the new step at once.
                    a.step = target;
                    a.gliding = false;
                }
                a.ratio = ratio;
                a.count = 0;
            }
        }
        const bool resumed = resume;
        if (!resume) {
            // Checked before a new position is computed, so no position is counted and then lost
            // when the block ends.
            if (i >= inCount) break;
            NextPosition(a, g, f);
        }
        resume = false;
        // After the output left pending by the last call, the ratio is looked at.
        checkRatio = resumed;
        bool stop = false;
        // Feeds inputs until the position is covered: several per output at high ratios, none at
        // all when the history still reaches.
        while (g > a.lastWritten) {
            FeedInput(a, inA[i]);
            if (b) FeedInput(*b, inB[i]);
            a.lastWritten += a.L;
            ++i;
            if (i >= inCount && g > a.lastWritten) {
                // The position is already counted in a.count, so it has to be saved or one output
                // would be missing between blocks.
                a.savedPosition = g;
                a.savedFraction = f;
                a.pending = 1;
                stop = true;
                break;
            }
        }
        if (stop) break;
        outA[k] = ReadAt(a, g, f, a.lastWritten);
        if (b) outB[k] = ReadAt(*b, g, f, a.lastWritten);
        // Inputs not yet fed at this point are not kept, so the caller must give room for all
        // outputs of the block.
        if (++k >= cap) break;
    }
    a.gliding = false;  // a glide lasts until the block ends
    // ReadAt uses the value of `a` during the loop; this brings the second channel's copy up to
    // date.
    if (b) b->lastWritten = a.lastWritten;
    return k;
}

}  // namespace

// Maps node +2 to the first table and -2 to the last, clamping nodes outside that range. The array
// holds 4000 weights.
const float* LagrangeTable(int node) { return Tables().t[std::clamp(2 - node, 0, 4)].data(); }

// Filters `data` in place, one section after the other over the whole block. The two delay values
// per section are kept in double and written back, so consecutive blocks join without a break.
void RunBiquadCascade(const float* taps, int sections, double* delay, float* data, int count) {
    for (int s = 0; s < sections; ++s) {
        const double b0 = taps[6 * s], b1 = taps[6 * s + 1], b2 = taps[6 * s + 2];
        const double a1 = taps[6 * s + 4], a2 = taps[6 * s + 5];
        double z1 = delay[2 * s], z2 = delay[2 * s + 1];
        // Direct form II transposed.
        for (int n = 0; n < count; ++n) {
            const double x = data[n];
            const double y = b0 * x + z1;
            // z1 needs the old z2, so it must be updated first.
            z1 = b1 * x - a1 * y + z2;
            z2 = b2 * x - a2 * y;
            data[n] = static_cast<float>(y);
        }
        delay[2 * s] = z1;
        delay[2 * s + 1] = z2;
    }
}

// Keeps a section count set beforehand and otherwise uses 4. The taps start as pass-through, and
// lastRatio 0 makes the relative change 1 at the first run with a positive ratio, which forces a
// design.
void InitAntiAliasFilter(AntiAliasFilter& f) {
    f.autoRedesign = 1;
    f.tolerance = 0.0f;
    if (f.sections <= 0) f.sections = 4;
    f.lastRatio = 0.0f;
    f.active = 0;
    f.bypass = 0;
    f.taps.assign(6 * static_cast<size_t>(f.sections), 0.0f);
    f.delay.assign(2 * static_cast<size_t>(f.sections), 0.0);
    for (int s = 0; s < f.sections; ++s) f.taps[6 * s] = f.taps[6 * s + 3] = 1.0f;
}

// Swapping with an empty vector gives the storage back, which clear() would not.
// RunAntiAliasFilter then leaves its block unchanged, because the taps are empty.
void FreeAntiAliasFilter(AntiAliasFilter& f) {
    std::vector<float>().swap(f.taps);
    std::vector<double>().swap(f.delay);
}

// Forgets the past signal but keeps the design, so no redesign is needed afterwards.
void ClearAntiAliasFilter(AntiAliasFilter& f) { std::fill(f.delay.begin(), f.delay.end(), 0.0); }

// A second-order Butterworth low-pass at the Nyquist frequency divided by `ratio`, repeated in
// every section. At ratio 2, K is 1, which gives b0 of about 0.293, a1 = 0 and a2 of about 0.172.
// Ratios up to 1 get pass-through taps.
void DesignAntiAliasFilter(float ratio, AntiAliasFilter& f) {
    float t[6] = {1, 0, 0, 1, 0, 0};
    if (ratio > 1.0f) {
        const double K = std::tan(M_PI / (2.0 * ratio));
        const double n = 1.0 + std::sqrt(2.0) * K + K * K;
        t[0] = static_cast<float>(K * K / n);
        t[1] = static_cast<float>(2 * K * K / n);
        t[2] = static_cast<float>(K * K / n);
        t[3] = 1.0f;
        t[4] = static_cast<float>(2 * (K * K - 1) / n);
        t[5] = static_cast<float>((1 - std::sqrt(2.0) * K + K * K) / n);
        // Not reset for ratios up to 1: a filter once in use keeps running with pass-through taps,
        // which lets its remaining memory run out instead of cutting it off.
        f.active = 1;
    }
    for (int s = 0; s < f.sections; ++s) std::copy(t, t + 6, f.taps.begin() + 6 * s);
}

void RunAntiAliasFilter(float* block, int count, float ratio, AntiAliasFilter& f) {
    if (f.bypass || f.taps.empty()) return;
    // Compares with the ratio of the last design, so slow drifts add up until they count. At
    // tolerance 0.05, going from 1.0 to 1.1 gives 0.048 and keeps the design; 1.11 gives 0.052 and
    // redesigns.
    if (f.autoRedesign && std::fabs((ratio - f.lastRatio) / (ratio + f.lastRatio)) > f.tolerance) {
        DesignAntiAliasFilter(ratio, f);
        f.lastRatio = ratio;
    }
    if (f.active) RunBiquadCascade(f.taps.data(), f.sections, f.delay.data(), block, count);
}

// Starts from a blank state, dropping position, carry and ratio. Only set 1 selects the factor 20,
// other values give 3. The history holds one block of L values plus the 4 before it.
void InitOversampledInterpolator(int factorSet, OversampledInterpolator& ip) {
    Tables();
    const bool high = factorSet == 1;
    ip = OversampledInterpolator{};
    ip.L = high ? 20 : 3;
    ip.blockLength = ip.L + 4;
    ip.zeroStuff.assign(static_cast<size_t>(ip.blockLength), 0.0f);
    ip.history.assign(static_cast<size_t>(ip.blockLength), 0.0f);
    SetInterpolatorFilter(factorSet, ip);
}

// Replaces the filter and zeroes its memory but leaves L alone, so the set has to match the factor
// chosen at Init.
void SetInterpolatorFilter(int factorSet, OversampledInterpolator& ip) {
    const bool high = factorSet == 1;
    const float* set = high ? kHighSet : kNormalSet;
    ip.filterSections = high ? 8 : 2;
    ip.filterTaps.assign(set, set + 6 * ip.filterSections);
    ip.filterDelay.assign(2 * static_cast<size_t>(ip.filterSections), 0.0);
}

void FreeOversampledInterpolator(OversampledInterpolator& ip) {
    std::vector<float>().swap(ip.zeroStuff);
    std::vector<float>().swap(ip.history);
    std::vector<float>().swap(ip.filterTaps);
    std::vector<double>().swap(ip.filterDelay);
}

// Only the filter memory is zeroed. Position, carry and history stay, so the read position
// continues where it was.
void ClearOversampledInterpolator(OversampledInterpolator& ip) {
    std::fill(ip.filterDelay.begin(), ip.filterDelay.end(), 0.0);
}

int InterpolateMono(const float* in, int inCount, float* out, int outCapacity, float ratio, OversampledInterpolator& ip) {
    // The push loop writes an output before it checks the capacity, so zero room must be caught
    // here.
    if (outCapacity <= 0) return 0;
    return InterpolatePush(in, nullptr, inCount, out, nullptr, outCapacity, ratio, ip, nullptr);
}

int InterpolateStereo(const float* inLeft, const float* inRight, int inCount, float* outLeft, float* outRight,
                      int outCapacity, float ratio, OversampledInterpolator& left, OversampledInterpolator& right) {
    if (outCapacity <= 0) return 0;
    return InterpolatePush(inLeft, inRight, inCount, outLeft, outRight, outCapacity, ratio, left, &right);
}

// Inputs to pull for a block, less those still in the carry, with 2 to spare. For 512 outputs at
// ratio 1.5 with 3 carried: 768 - 3 + 2 = 767. A full carry and a small block can make the result
// zero or negative.
int InterpolatorInputNeeded(int outCount, float ratio, const OversampledInterpolator& left) {
    return static_cast<int>(std::floor(outCount * static_cast<double>(ratio) - left.carryCount + 2));
}

// Fills exactly outCount values per channel and returns 0, not a count. Inputs it does not use are
// carried to the next call, in contrast to the push form, which takes the whole block.
int InterpolateStereoPull(const float* inLeft, const float* inRight, int inCount, float* outLeft, float* outRight,
                          int outCount, float ratio, OversampledInterpolator& a, OversampledInterpolator& b) {
    if (static_cast<double>(ratio) != a.ratio) {
        if (a.ratio != 0.0) {
            // The old step must be folded into base before the new one is set, or the outputs
            // counted so far would be revalued at the new step.
            a.base += static_cast<double>(a.count) * a.step;
            a.count = 0;
            a.ratioChanged = 1;
        }
        a.step = a.L * static_cast<double>(ratio);
        a.ratio = ratio;
    } else if (a.ratioChanged) {
        a.base += static_cast<double>(a.count) * a.step;
        a.count = 0;
        a.ratioChanged = 0;
    }
    // The pull form has no glide; a new ratio applies from the first output of the block.
    a.gliding = false;
    const int carried = a.carryCount;
    int used = 0;  // carry values taken, then new inputs
    int i = 0;
    auto next = [&](float& l, float& r) {
        // Carried values are older than the new block and must be fed first.
        if (used < carried) {
            l = a.carry[used];
            r = b.carry[used];
            ++used;
            return true;
        }
        if (i >= inCount) return false;
        l = inLeft[i];
        r = inRight[i];
        ++i;
        return true;
    };
    for (int k = 0; k < outCount; ++k) {
        int64_t g;
        int f;
        NextPosition(a, g, f);
        bool ok = true;
        while (g > a.lastWritten) {
            float l, r;
            if (!next(l, r)) {
                ok = false;
                break;
            }
            FeedInput(a, l);
            FeedInput(b, r);
            a.lastWritten += a.L;
        }
        if (!ok) {
            // Input ran out: the rest of the block stays silent.
            --a.count;
            std::fill(outLeft + k, outLeft + outCount, 0.0f);
            std::fill(outRight + k, outRight + outCount, 0.0f);
            break;
        }
        outLeft[k] = ReadAt(a, g, f, a.lastWritten);
        outRight[k] = ReadAt(b, g, f, a.lastWritten);
    }
    b.lastWritten = a.lastWritten;
    // Left-over inputs: the last (up to 10) of the carry and the new input stay.
    float keepL[20], keepR[20];
    int kept = 0;
    // Collected oldest first, the order in which the next call feeds them.
    for (int c = used; c < carried; ++c, ++kept) {
        keepL[kept] = a.carry[c];
        keepR[kept] = b.carry[c];
    }
    const int newLeft = inCount - i;
    const int fromNew = std::min(newLeft, 10);
    // The newest values win when more than 10 are left. With 6 carried and 7 new, the 3 oldest go
    // and 3 + 7 stay; with 6 and 10, all the carried ones go.
    if (kept + fromNew > 10) {
        const int dropOld = kept + fromNew - 10;
        for (int c = 0; c + dropOld < kept; ++c) {
            keepL[c] = keepL[c + dropOld];
            keepR[c] = keepR[c + dropOld];
        }
        kept -= std::min(kept, dropOld);
    }
    for (int c = inCount - fromNew; c < inCount; ++c, ++kept) {
        keepL[kept] = inLeft[c];
        keepR[kept] = inRight[c];
    }
    kept = std::min(kept, 10);
    std::copy(keepL, keepL + kept, a.carry);
    std::copy(keepR, keepR + kept, b.carry);
    a.carryCount = b.carryCount = kept;
    return 0;
}

// Must run before Process. `highQuality` selects the factor 20 instead of 3, and `steep` doubles
// the pre filters from 4 to 8 sections.
void VarispeedResampler::Init(bool highQuality, bool steep) {
    preLeft = preRight = postLeft = postRight = AntiAliasFilter{};
    preLeft.sections = preRight.sections = steep ? 8 : 4;
    postLeft.sections = postRight.sections = 4;
    for (AntiAliasFilter* f : {&preLeft, &preRight, &postLeft, &postRight}) InitAntiAliasFilter(*f);
    // Set after InitAntiAliasFilter, which resets the tolerance to 0. Small ratio changes then
    // keep the current design.
    preLeft.tolerance = preRight.tolerance = 0.05f;
    postLeft.tolerance = postRight.tolerance = 0.1f;
    InitOversampledInterpolator(highQuality ? 1 : 0, left);
    InitOversampledInterpolator(highQuality ? 1 : 0, right);
}

// Init is needed again before the next Process, because the histories that the interpolators write
// to are gone.
void VarispeedResampler::Free() {
    for (AntiAliasFilter* f : {&preLeft, &preRight, &postLeft, &postRight}) FreeAntiAliasFilter(*f);
    FreeOversampledInterpolator(left);
    FreeOversampledInterpolator(right);
}

// `ratio` is input frames per output frame. Returns the number of frames made, which may be larger
// than maxOut; only maxOut are copied and the rest are lost, so callers must limit the count
// themselves. A ratio of 0.01 or less, no frames or null input gives 0.
int VarispeedResampler::Process(const float* in, float* out, int frames, int maxOut, bool mono, float ratio) {
    if (ratio <= 0.01f || frames <= 0 || !in) return 0;
    const int values = frames * (mono ? 1 : 2);
    const bool silent = IsStridedSilent(in, values, 1);
    // left.silent stands for both channels. The filters are cleared once on entering silence,
    // while the interpolator runs on, so silent blocks still yield their usual number of outputs.
    if (silent && !left.silent) {
        ClearAntiAliasFilter(preLeft);
        ClearOversampledInterpolator(left);
        ClearAntiAliasFilter(postLeft);
        preLeft.bypass = postLeft.bypass = 1;
        if (!mono) {
            ClearAntiAliasFilter(preRight);
            ClearOversampledInterpolator(right);
            ClearAntiAliasFilter(postRight);
            preRight.bypass = postRight.bypass = 1;
        }
        left.silent = 1;
    } else if (!silent && left.silent) {
        // All four are released even in mono, so no right-hand filter stays bypassed from an
        // earlier stereo block.
        preLeft.bypass = postLeft.bypass = preRight.bypass = postRight.bypass = 0;
        left.silent = 0;
    }
    // Twice the expected count plus a margin, because the push form drops input when its room runs
    // out. 480 frames at ratio 0.5 give 2 x 976 = 1952.
    const size_t cap = 2 * static_cast<size_t>(static_cast<int>(frames / ratio + 16));
    if (inLeft_.size() < static_cast<size_t>(frames)) {
        inLeft_.resize(static_cast<size_t>(frames));
        inRight_.resize(static_cast<size_t>(frames));
    }
    if (outLeft_.size() < cap) {
        outLeft_.resize(cap);
        outRight_.resize(cap);
    }
    int n;
    if (mono) {
        std::copy(in, in + frames, inLeft_.begin());
        RunAntiAliasFilter(inLeft_.data(), frames, ratio, preLeft);
        n = InterpolateMono(inLeft_.data(), frames, outLeft_.data(), static_cast<int>(cap), ratio, left);
        // Filters all n values, including those past maxOut, so the filter memory matches what the
        // interpolator produced.
        RunAntiAliasFilter(outLeft_.data(), n, 1.0f / ratio, postLeft);
        std::copy(outLeft_.begin(), outLeft_.begin() + std::min(n, maxOut), out);
    } else {
        for (int f = 0; f < frames; ++f) {
            inLeft_[static_cast<size_t>(f)] = in[2 * f];
            inRight_[static_cast<size_t>(f)] = in[2 * f + 1];
        }
        RunAntiAliasFilter(inLeft_.data(), frames, ratio, preLeft);
        RunAntiAliasFilter(inRight_.data(), frames, ratio, preRight);
        n = InterpolateStereo(inLeft_.data(), inRight_.data(), frames, outLeft_.data(), outRight_.data(),
                              static_cast<int>(cap), ratio, left, right);
        RunAntiAliasFilter(outLeft_.data(), n, 1.0f / ratio, postLeft);
        RunAntiAliasFilter(outRight_.data(), n, 1.0f / ratio, postRight);
        const int m = std::min(n, maxOut);
        for (int f = 0; f < m; ++f) {
            out[2 * f] = outLeft_[static_cast<size_t>(f)];
            out[2 * f + 1] = outRight_[static_cast<size_t>(f)];
        }
    }
    return n;
}
