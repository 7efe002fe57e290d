// The scale builder, the contour tuner and the pitch-curve reader.
#include "fxdialogs/elastic/ScaleQuantization.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace {
// Rows are picked by scale number, columns by semitones above the key; 1 means the note belongs to
// the scale.
constexpr uint8_t kScaleRows[5][12] = {
    {1, 0, 1, 0, 1, 1, 0, 1, 0, 1, 0, 1},  // Major
    {1, 0, 1, 1, 0, 1, 0, 1, 1, 0, 1, 0},  // Minor
    {1, 0, 1, 1, 0, 1, 0, 1, 1, 0, 0, 1},  // Harmonic minor
    {1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0, 0},  // Pentatonic
    {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1},  // Chromatic
};

// An index outside the table counts as weight 0, so the neighbour searches can run past either
// end.
float NoteWeight(const ScaleSetting* s, int32_t k) { return k >= 0 && k < 128 ? s->notes[k].weight : 0.0f; }

// Shifts notes -64..63 to bins 0..127. The cast drops fractions, which loses nothing for the
// whole-numbered landing notes counted here.
int32_t HistogramBin(float v) { return static_cast<int32_t>(v) + 64; }
}  // namespace

// A null key or scale keeps the stored one. A scale number outside 0..4 is still stored but leaves
// inScale as it was.
void BuildScale(ScaleSetting* s, const int32_t* key, const int32_t* scale) {
    if (!s) return;
    const int32_t k = key ? *key : s->key;
    const int32_t t = scale ? *scale : s->scale;
    // The double remainder keeps the index in 0..11 for notes below the key: with key 2, note 1
    // gives -1 and then 11, which is set in the major row.
    if (t >= 0 && t <= 4)
        for (int32_t i = 0; i < 12; ++i) s->inScale[i] = kScaleRows[t][(((i - k) % 12) + 12) % 12];
    s->key = k;
    s->scale = t;
}

// Tunes values in place and saves the incoming pitch in untuned. Bad arguments or a failed first
// allocation leave both arrays untouched.
void TunePitchCurve(float* values, float* untuned, int32_t count, int32_t rate, const ScaleSetting* setting,
                    float tuneTime) {
    if (!values || !untuned || count <= 0 || !setting || rate <= 0) return;
    // One buffer passes from stage to stage: filtered pitch, then landing notes, then their
    // running median.
    std::vector<float> target;
    try {
        target.resize(static_cast<size_t>(count));
    } catch (const std::bad_alloc&) {
        return;
    }
    // Stage 1: a one-pole pre-filter; markers let it decay.
    const double c1 = (2.2 / rate) / std::log10(1.01), a1 = 1.0 - c1;
    double y = 0.0;
    for (int32_t i = 0; i < count; ++i) {
        y = IsPitchMarker(values[i]) ? a1 * y : a1 * y + (values[i] - y);
        target[static_cast<size_t>(i)] = static_cast<float>(y);
    }
    // Stage 2: the landing note of every note index and the bend limit.
    float table[128];
    float L = 1.0f;
    for (int32_t k = 0; k < 128; ++k) {
        if (setting->notes[k].allowed) {
            table[k] = static_cast<float>(k - 64);
            continue;
        }
        // Without a weighted neighbour within 12 steps, the distance stays 12 and the weight 0.
        int32_t u = 12, d = 12;
        float uw = 0.0f, dw = 0.0f;
        for (int32_t j = 1; j <= 12; ++j)
            if (const float w = NoteWeight(setting, k + j); w != 0.0f) {
                // A direct neighbour counts with its full weight, one farther away with half.
                u = j, uw = j == 1 ? w : w / 2;
                break;
            }
        for (int32_t j = 1; j <= 12; ++j)
            if (const float w = NoteWeight(setting, k - j); w != 0.0f) {
                d = j, dw = j == 1 ? w : w / 2;
                break;
            }
        // The heavier side wins and a tie goes up. For k = 66 with weight 1 one step below and two
        // steps above, 1 beats 0.5 and the note lands on 1.
        table[k] = static_cast<float>(dw > uw ? k - d - 64 : k + u - 64);
        // The bend limit is the widest distance to a neighbour plus one, taken over the disallowed
        // notes 33..99 and never below 1.
        if (k > 32 && k < 100) L = std::max({L, static_cast<float>(d + 1), static_cast<float>(u + 1)});
    }
    // Near the table's ends a landing note can lie beyond the range, for example 127 + 12 - 64 =
    // 75, which becomes 64.
    for (float& t : table) t = std::clamp(t, -64.0f, 64.0f);
    // Stage 3: the note choice with a hysteresis of 0.8 semitones. The current
    // note stays inside -63..63 so that its table index stays in range.
    bool hasNote = false;
    int32_t current = 0;
    auto land = [&](float v) {
        const int32_t n = std::clamp(static_cast<int32_t>(std::floor(v + 0.5f)), -63, 63);
        return table[n + 64];
    };
    for (int32_t i = 0; i < count; ++i) {
        const float v = target[static_cast<size_t>(i)];
        if (!hasNote) {
            const int32_t n = std::clamp(static_cast<int32_t>(std::floor(v + 0.5f)), -63, 63);
            target[static_cast<size_t>(i)] = table[n + 64];
            // The rounded note is kept rather than its landing note; the table lookup for the next
            // frame leads to the same target.
            current = n;
            hasNote = true;
            continue;
        }
        const float t = table[current + 64];
        // While the current target is 2, a pitch of 2.7 stays on it, and 2.9 is rounded to 3 and
        // looked up anew.
        if (t - 0.8f < v && v < t + 0.8f) {
            target[static_cast<size_t>(i)] = t;
        } else {
            const float l = land(v);
            target[static_cast<size_t>(i)] = l;
            current = std::clamp(static_cast<int32_t>(l), -63, 63);
        }
    }
    // Stage 4: a running median over 0.1 s by a 128-bin histogram.
    try {
        // The median needs the unsmoothed notes while target is being overwritten. If this copy
        // fails, the last stage works with the notes of stage 3.
        const std::vector<float> copy(target);
        const int32_t w = static_cast<int32_t>(std::floor(0.1 * rate)), h = w / 2;
        int32_t hist[128] = {};
        int32_t N = 0;
        auto change = [&](float v, int32_t by) {
            // Values outside the bins are skipped both on entry and on exit, so the counts stay
            // balanced.
            const int32_t b = HistogramBin(v);
            if (b < 0 || b > 127) return;
            hist[b] += by;
            N += by;
        };
        for (int32_t t = 0;; ++t) {
            if (t + 1 <= count - 1) change(copy[static_cast<size_t>(t + 1)], 1);
            if (t >= w && t - w + 1 <= count - 1) change(copy[static_cast<size_t>(t - w + 1)], -1);
            // The result belongs to the middle of the window: at a rate of 100, w is 10 and sample
            // m sees m - 4 to m + 5. Sample 0 keeps its note from stage 3.
            const int32_t m = t - h + 1;
            if (m >= count) break;
            if (m >= 1) {
                // With 10 values counted, the scan stops at the bin holding the fifth smallest.
                const int32_t half = N / 2;
                float med = -65.0f;
                if (half != 0) {
                    int32_t sum = 0;
                    for (int32_t b = 0; b < 128; ++b)
                        if ((sum += hist[b]) >= half) {
                            med = static_cast<float>(b - 64);
                            break;
                        }
                }
                target[static_cast<size_t>(m)] = med;
            }
        }
    } catch (const std::bad_alloc&) {
    }
    // Stage 5: the glide towards the landing notes and the bend limit.
    const double k2 = tuneTime > 0.0f ? (2.2 / rate) / std::log(1.0 + tuneTime) : 1.0, a2 = 1.0 - k2;
    double C = 0.0;
    for (int32_t i = 0; i < count; ++i) {
        const float v = values[i];
        // A marker stays in place and resets the glide, so the next note starts without any
        // leftover correction.
        if (IsPitchMarker(v)) {
            C = 0.0;
            continue;
        }
        // Where untuned holds a marker there is no original pitch to correct, so C glides towards
        // the target itself and becomes the output.
        if (IsPitchMarker(untuned[i])) {
            C = a2 * C + k2 * target[static_cast<size_t>(i)];
            values[i] = static_cast<float>(C);
            continue;
        }
        // Saved before values[i] is overwritten below.
        untuned[i] = v;
        C = a2 * C + k2 * (target[static_cast<size_t>(i)] - v);
        // Corrections up to L apply in full; larger ones are bent by the arctangent and stay below
        // 1.5 * L. With L = 3, a correction of 6 adds about 3.9.
        values[i] = std::fabs(C) <= L ? static_cast<float>(v + C)
                                      : static_cast<float>(v + L * (3.0 / M_PI) * std::atan(1.5 * (M_PI / 2) * C / L));
    }
}

