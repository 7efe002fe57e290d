// The beat trackers: prediction of the next beat, the missed-beat search, period
// adaptation, onset statistics, the score and the phase histogram.
#include "DSP/stretch/beat/BeatTrackers.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "DSP/stretch/beat/TempoEstimation.h"

namespace {

// Follows several tempo guesses at once through the ring of detected onsets. StartTracker sets up
// a guess, and the first StepTracker call derives its period from the start tempo. Each round then
// looks for an onset one period after the last beat, tries whole multiples of the period if there
// is none, and uses the beat found to adapt the period, the statistics and the score. One slot
// number indexes the onset positions, amplitudes, classes and a tracker's slotMarks alike, while
// beats without an onset go into the tracker's beatRing.
constexpr double kFramesPerMinute = 2646000.0;
// StepTracker waits until the analysis is this far, plus 1.2 periods, beyond the last beat, so the
// onsets it chooses among are already in the ring.
constexpr int32_t kLookAhead = 120000;

// Divides a candidate's score by how well it continues a beat four periods earlier. An error of
// 800 frames divides by 6, and from 15000 on the score stays as it is; lower scores win.
double ContinuityFactor(int32_t d) {
    if (d < 500) return 8;
    if (d < 1000) return 6;
    if (d < 2000) return 4;
    if (d < 3000) return 3;
    if (d < 5000) return 2;
    if (d < 15000) return 1.5;
    return 1;
}

int32_t AmplitudeOf(const BeatAnalysisArea& a, int32_t position) {
    const int32_t s = FindOnsetSlot(a, position);
    const int32_t w = s < 0 ? 0 : a.detector.onsetAmplitude[s];
    // A missing slot, 0 and -999 all count as amplitude 1, which keeps the division in Weighted
    // away from zero.
    return w == 0 || w == -999 ? 1 : w;
}

// The weighted choice among up to three candidates (lowest score, earlier on ties).
int32_t Weighted(const BeatAnalysisArea& a, const BeatTracker& t, const int32_t* c, const double* dev, int32_t n,
                 int32_t T) {
    if (n == 0) return 0;
    if (n == 1) return c[0];
    int32_t best = 0;
    double bestScore = 0.0;
    for (int32_t k = 0; k < n; ++k) {
        // Loudness can outweigh closeness: 400 frames off at amplitude 20 scores 40, while 300
        // frames off at amplitude 10 scores 60 and loses.
        double score = dev[k] / (AmplitudeOf(a, c[k]) * 0.5);
        const int32_t q = FindBeatFourBack(c[k], t.beatList, 1, T);
        // With T 22050, an earlier beat at 200000 and a candidate at 288500, the error is 300
        // frames, so a score of 40 drops to 5.
        if (q != 0) score /= ContinuityFactor(std::abs(4 * T + q - c[k]));
        if (k == 0 || score < bestScore) best = k, bestScore = score;
    }
    return c[best];
}

int32_t FindNextBeatCandidate(const BeatAnalysisArea& a, const BeatTracker& t, const int32_t* L, int32_t from,
                              int32_t step, int wide, int32_t quarter) {
    // The tolerance is a share of the whole step, so the window widens with the number of periods
    // skipped. Two periods of 22050 give a step of 44100 and about 3087 frames either way at 0.07.
    const double tol = wide ? 0.1 : 0.07;
    const double base = from + static_cast<double>(quarter) * step / 4.0;
    int32_t c[3];
    double dev[3];
    int32_t n = 0;
    for (int32_t k = 0; k < kOnsetRingSize && n < 3; ++k) {
        const int32_t o = L[k];
        if (o == 0) continue;
        if (o > base + step * (1 - tol) && o < base + step * (1 + tol)) {
            c[n] = o;
            dev[n] = std::abs(o - from - step);
            ++n;
        }
    }
    if (n == 0) return 0;
    // The wide search takes the onset nearest to the step; the narrow one also weighs amplitude
    // and continuity.
    if (wide) {
        int32_t best = 0;
        for (int32_t k = 1; k < n; ++k)
            if (dev[k] < dev[best]) best = k;
        return c[best];
    }
    return Weighted(a, t, c, dev, n, step);
}

void AddPredicted(BeatTracker& t, int32_t position) {
    // The ring wraps, so a new prediction replaces the oldest once it is full.
    t.beatRing[t.beatRingIndex] = position;
    t.beatRingIndex = (t.beatRingIndex + 1) % kOnsetRingSize;
}

// Up to three onsets of the list near the target (within 60000 frames and a tenth
// of a period); the weighted choice of them, 0 without any.
int32_t ChooseWeightedCandidate(const BeatAnalysisArea& a, const BeatTracker& t, const int32_t* L, int32_t target,
                                int32_t T) {
    int32_t c[3];
    double dev[3];
    int32_t n = 0;
    for (int32_t k = 0; k < kOnsetRingSize && n < 3; ++k) {
        const int32_t o = L[k];
        if (o == 0) continue;
        const int32_t d = std::abs(o - target);
        if (d < 60000 && d < 0.1 * T) c[n] = o, dev[n] = std::abs(d - T), ++n;
    }
    return Weighted(a, t, c, dev, n, T);
}

void PlaceSubdivisions(BeatAnalysisArea& a, const BeatTracker& t, const int32_t* L, int32_t p, int32_t T) {
    int32_t siblings[3];
    if (!SiblingTrackers(t.index, siblings)) return;
    // The targets go to the siblings in rising index order. For tracker 85 with p 100000 and T
    // 20000, tracker 95 gets 90000, 105 gets 95000 and 115 gets 85000.
    const int32_t targets[3] = {p - T / 2, p - T / 4, p - 3 * T / 4};
    for (int32_t n = 0; n < 3; ++n) {
        if (siblings[n] >= kTrackerCount) continue;
        BeatTracker& s = a.trackers[siblings[n]];
        if (!s.active) continue;
        const int32_t o = ChooseWeightedCandidate(a, s, L, targets[n], T);
        // An onset near the target marks its slot; otherwise the target itself is kept as a
        // predicted beat.
        if (o != 0 && FindOnsetSlot(a, o) >= 0) MarkTrackerBeat(a, s, o, 0, 1);
        else MarkTrackerBeat(a, s, targets[n], 1, 0);
    }
}

}  // namespace

// Only an exact position matches, so a beat interpolated between onsets usually gives -1, which
// callers take as having no onset data.
int32_t FindOnsetSlot(const BeatAnalysisArea& a, int32_t position) {
    for (int32_t s = 0; s < kOnsetRingSize; ++s)
        if (a.onsetRing[s] == position) return s;
    return -1;
}

int32_t FindMarkedOnsetBack(const BeatTracker& t, int32_t s, int32_t n) {
    int32_t seen = 0;
    for (int32_t k = 1; k <= 99; ++k) {
        // The second modulo step brings negative results back into the ring: slot 0 with k 1
        // becomes the last slot. Slot s itself is not counted.
        const int32_t slot = ((s - k) % kOnsetRingSize + kOnsetRingSize) % kOnsetRingSize;
        if (t.slotMarks[slot] && ++seen == n) return slot;
    }
    return -999;
}

// Mode 0 marks the onset's slot and does nothing if the position has left the ring. The other
// modes ignore `value` and record a predicted beat.
void MarkTrackerBeat(const BeatAnalysisArea& a, BeatTracker& t, int32_t position, int32_t mode, int32_t value) {
    if (mode == 0) {
        const int32_t s = FindOnsetSlot(a, position);
        if (s >= 0) t.slotMarks[s] = value;
        return;
    }
    for (int32_t b : t.beatRing)
        if (b != 0 && std::abs(b - position) < 5000) return;
    AddPredicted(t, position);
}

// Indexes 80 to 119 form four rows of ten, and siblings share the last digit: 85 belongs with 95,
// 105 and 115.
bool SiblingTrackers(int32_t i, int32_t out[3]) {
    if (i < 80 || i > 119) return false;
    const int32_t r = i % 10;
    int32_t n = 0;
    for (int32_t j : {r + 80, r + 90, r + 100, r + 110})
        if (j != i && n < 3) out[n++] = j;
    return n == 3;
}

void UpdateBarStatistics(const BeatAnalysisArea& a, BeatTracker& t, int32_t p) {
    const int32_t s = FindOnsetSlot(a, p);
    if (s < 0) return;
    // The fourth marked slot before this one is the same beat of the previous bar in four-four
    // time, and the changes below are measured against it.
    const int32_t back = FindMarkedOnsetBack(t, s, 4);
    if (t.barRestart) {
        for (BarBeatRecord& r : t.bar) r.open = 1;
        t.bars = 1;
        t.beatInBar = 0;
        t.barRestart = 0;
    }
    if (t.beatInBar >= 4) {
        t.beatInBar = 0;
        ++t.bars;
    }
    const int32_t j = t.beatInBar++;
    BarBeatRecord& r = t.bar[j];
    // The first visit to a beat of the bar after a restart only notes its position; comparisons
    // start with a later bar.
    if (r.open) {
        r = BarBeatRecord{};
        r.position = p;
        r.beat = j + 1;
        return;
    }
    if (back < 0) return;
    const int32_t c0 = a.detector.onsetClass[back], c1 = a.detector.onsetClass[s];
    const int32_t a0 = a.detector.onsetAmplitude[back], a1 = a.detector.onsetAmplitude[s];
    // Values of 0 or -999 leave the record untouched, though beatInBar has already moved on, so
    // the place in the bar stays right.
    if (c0 == 0 || c1 == 0 || c0 == -999 || c1 == -999 || a0 == 0 || a1 == 0 || a0 == -999 || a1 == -999) return;
    ++r.count;
    r.classChange += std::abs(c1 - c0);
    r.amplitudeChange += std::abs(a1 - a0);
    r.distance += p - a.onsetRing[back];
    r.classMean = static_cast<float>(r.classChange) / r.count;
    r.amplitudeMean = static_cast<float>(r.amplitudeChange) / r.count;
    r.distanceMean = static_cast<float>(r.distance) / r.count;
}

int32_t FindBeatFourBack(int32_t x, const int32_t* beatList, int32_t n, int32_t T) {
    // With x 288500, n 1 and T 22050 the centre is 200300, and a beat between 198095 and 202505 is
    // accepted.
    const int32_t c = x - static_cast<int32_t>(n * T * 4.0);
    if (c <= 100000) return 0;
    for (int32_t k = 0; k < 99; ++k) {
        const int32_t e = beatList[k];
        if (e > c - 0.1 * T && e < c + 0.1 * T) return e;
    }
    return 0;
}

void StartTracker(BeatTracker& t, int32_t index, float tempo, int32_t position, int32_t slot) {
    t = BeatTracker{};
    t.startTempo = tempo;
    t.startPosition = position;
    t.startSlot = slot;
    t.active = 1;
    t.firstStep = 1;
    t.index = index;
    t.stepping = 1;
}

float ScoreTracker(BeatTracker& t, float* secondary) {
    const double a = t.beatsFound;
    double score = 0.0;
    // Any zero among these leaves the score at 0, which also keeps the divisions by the beat count
    // and the tempo defined.
    if (t.periodDrift * 0.01f != 0.0f && a != 0.0 && t.tempoDeviation != 0.0f && t.currentTempo != 0.0f) {
        // The steadiness of the onsets' classes: beats on onsets per class change.
        // Beats filled in between onsets have no class and do not count, or a
        // tracker at a multiple of the tempo that fills a beat into every gap would
        // outscore the one that hits every onset.
        const double X = t.classChanges != 0 ? t.classBeats / static_cast<double>(t.classChanges) : 0.0;
        const double ratio = t.offBeatOnsets / a;
        const double h = ratio > 2.0 && ratio < 3.2 ? 1.5 : 0.0;
        double m = 0.0;
        if (t.startTempo > 180 || t.startTempo < 65) m = 5;
        if (t.currentTempo > 180 || t.currentTempo < 65) m = 6;
        if (t.startTempo > 150 || t.startTempo < 75) m = 3;
        if (t.currentTempo > 150 || t.currentTempo < 75) m = 4;
        // The root weighs beats found against tempo, so a faster tracker needs more beats for the
        // same factor: 100 beats give 1 at 100 bpm but about 0.71 at 200. Ten first-period misses
        // in those 100 beats lower the leading term from 10 to 9.
        score = std::sqrt(a / t.currentTempo) * (10.0 * (a - t.missesAfter[0]) / a + 1.5 * (X + t.classSum / a) +
                                                0.5 * t.amplitudeSum / a - h - m);
    }
    if (a != 0.0) t.secondaryScore = static_cast<float>(1.5 * t.classSum / a + 0.25 * t.amplitudeSum / a);
    if (secondary) *secondary = t.secondaryScore;
    return static_cast<float>(score);
}

void UpdatePhaseHistogram(BeatTracker& t, int32_t referenceStart, int32_t p) {
    if (t.currentTempo == 0.0f) return;
    const int32_t P = static_cast<int32_t>(kFramesPerMinute / t.currentTempo);
    if (P <= 0) return;
    // The distance from the reference start is folded into one period and its sign dropped. With P
    // 20000 an eighth is 2500, so a remainder of 5100 falls in bin 2, about a quarter period off
    // the beat.
    const float r = static_cast<float>(std::abs((referenceStart - p) % P));
    const float e = P / 8.0f;
    int32_t bin = 0;
    if (r <= e || (r > P - e && r < P + e)) bin = 1;
    else if (r > e && r < 3 * e) bin = 2;
    else if (r > 3 * e && r < 5 * e) bin = 3;
    else if (r > 5 * e && r < 7 * e) bin = 4;
    if (bin) ++t.phaseBins[bin - 1];
    ++t.phaseBeats;
    // Measured to the nearer beat: with P 20000 a remainder of 19000 adds 1000.
    t.phaseDeviation += static_cast<int32_t>(std::min(r, P - r));
    if (t.phaseBeats == 12) t.phaseAt12 = p;
    if (t.phaseBeats == 24) t.phaseAt24 = p;
    const int32_t b2 = t.phaseBins[1], b3 = t.phaseBins[2], b4 = t.phaseBins[3];
    // Ten beats all in bin 1 give 1, and ten all in bin 3 give 30 / 20 = 1.5. The divisor is at
    // least 1 because phaseBeats was just raised.
    t.phaseScore = static_cast<float>((b4 + b3) * 2 + t.phaseBeats + b2) / static_cast<float>(b2 + b3 + b4 + t.phaseBeats);
    int32_t best = 0;
    for (int32_t k = 1; k < 4; ++k)
        if (t.phaseBins[k] >= t.phaseBins[best]) best = k;
    t.phaseBin = best + 1;
}

void StepTracker(BeatAnalysisArea& a, BeatTracker& t) {
    const bool wizard = a.detector.wizardAnalysis != 0;
    if (t.firstStep) {
        // The whole tracker is reset and only the fields copied back below survive, so a new field
        // that must outlive the first step has to be added there.
        const BeatTracker keep = t;
        t = BeatTracker{};
        t.startTempo = keep.startTempo;
        t.startPosition = keep.startPosition;
        t.startSlot = keep.startSlot;
        std::memcpy(t.alternativeValue, keep.alternativeValue, sizeof t.alternativeValue);
        t.designated = keep.designated;
        t.active = 1;
        t.index = keep.index;
        t.chosenCount = keep.chosenCount;
        t.lockCount = keep.lockCount;
        t.followCount = keep.followCount;
        t.stepping = 1;
        // At a start tempo of 120 the period is 22050 frames.
        t.period = t.initialPeriod = static_cast<int32_t>(kFramesPerMinute / t.startTempo);
        // Until the first interval is measured the tracker runs at its start tempo.
        t.currentTempo = t.startTempo;
        if (t.startTempo > a.referenceTempo - 1.5f && t.startTempo < a.referenceTempo + 1.5f &&
            t.startPosition == a.referenceStart)
            t.reference = 1;
        t.lastBeat = t.startPosition;
        if (!wizard && !t.startMarked) {
            MarkTrackerBeat(a, t, t.startPosition, 0, 1);
            t.startMarked = 1;
        }
        t.barRestart = 1;
        t.firstStep = 0;
    }
    int32_t L[kOnsetRingSize];
    BuildOnsetCopy(a, L);
    // Bounds one call to 1000 beats; the tracker carries on from lastBeat at the next call.
    for (int32_t guard = 0; guard < 1000; ++guard) {
        const int32_t T = t.period;
        if (T <= 0) return;
        const int32_t look = std::max(0, a.analysedPosition - t.lastBeat);
        // With T 22050 the analysis must be at least 146460 frames past the last beat.
        if (1.2 * T > look - kLookAhead) return;
        int32_t p = 0;
        const double lo = wizard ? 0.9 : 0.93, hi = wizard ? 1.1 : 1.07;
        int32_t c[3];
        double dev[3];
        int32_t n = 0;
        for (int32_t k = 0; k < kOnsetRingSize && n < 3; ++k) {
            const int32_t o = L[k];
            if (o == 0) continue;
            const int32_t d = o - t.lastBeat;
            if (d > lo * T && d < hi * T) c[n] = o, dev[n] = std::abs(d - T), ++n;
        }
        if (n > 0) {
            if (wizard) {
                int32_t best = 0;
                for (int32_t k = 1; k < n; ++k)
                    if (dev[k] < dev[best]) best = k;
                p = c[best];
            } else {
                p = Weighted(a, t, c, dev, n, T);
            }
        }
        if (p == 0) {
            const int32_t limit = t.reference && !wizard ? 200 : 20;
            bool wait = false;
            // Starts after the multiples already tried in an earlier call, so their misses are not
            // counted twice.
            for (int32_t m = t.skip + 1; m <= limit; ++m) {
                if (look >= (m + 1.1) * T) {
                    if (m <= 3) ++t.missesAfter[m - 1];
                    ++t.totalMisses;
                    const int32_t o = FindNextBeatCandidate(a, t, L, t.lastBeat, m * T, wizard ? 1 : 0, 0);
                    if (o != 0) {
                        // The onset found lies m periods on, so the next beat is set at one m-th
                        // of the way. From 100000, an onset at 144500 with m 2 puts it at 122250.
                        p = t.lastBeat + (o - t.lastBeat) / m;
                        AddPredicted(t, p);
                        break;
                    }
                } else {
                    AddPredicted(t, t.lastBeat + T);
                    // Too little is analysed for multiple m, so the next call resumes with it.
                    t.skip = m - 1;
                    if (T < look) ++t.consecutiveMisses;
                    wait = true;
                    break;
                }
            }
            if (wait || p == 0) return;
        }
        t.skip = 0;
        const int32_t slot = FindOnsetSlot(a, p);
        if (wizard) {
            MarkTrackerBeat(a, t, p, 0, 1);
            UpdateBarStatistics(a, t, p);
            UpdatePhaseHistogram(t, a.referenceStart, p);
        } else if (t.designated == t.index) {
            // The designated tracker of a sibling group marks its beat and places
            // the subdivisions (half, quarter, three quarters back) in its siblings.
            MarkTrackerBeat(a, t, p, 0, 1);
            PlaceSubdivisions(a, t, L, p, T);
        }
        // Period adaptation.
        ++t.intervalCount;
        t.intervalSum += static_cast<float>(p - t.lastBeat);
        const double measured = kFramesPerMinute / (t.intervalSum / t.intervalCount);
        const double current = kFramesPerMinute / t.period;
        const double delta = measured - current;
        if (delta != 0.0) {
            // This is the current period minus the mean interval since the start, and the period
            // moves a fifth of the way. Period 22050 and mean 22150 give a shift of -100 and a new
            // period of about 22070; adjustedPeriod takes a second such step, to about 22090.
            const double shift = kFramesPerMinute / current - kFramesPerMinute / measured;
            t.period = static_cast<int32_t>(t.period - 0.2 * shift);
            // A slower measured tempo is taken over at once. A faster one must wait for 13
            // intervals, unless the current tempo is within 0.5 of the start tempo.
            if (delta < 0.0 || std::fabs(t.startTempo - current) < 0.5 || t.intervalCount >= 13)
                t.adjustedPeriod = static_cast<int32_t>(t.period - 0.2 * shift);
        }
        // The reported tempo follows adjustedPeriod, while the search for beats runs on t.period.
        if (t.adjustedPeriod != 0) t.currentTempo = static_cast<float>(kFramesPerMinute / t.adjustedPeriod);
        t.tempoDeviation += static_cast<float>(std::fabs(delta));
        t.periodDrift += static_cast<float>(std::abs(t.period - t.initialPeriod));
        // Onset statistics.
        if (slot > 0) {
            const int32_t cls = a.detector.onsetClass[slot], amp = a.detector.onsetAmplitude[slot];
            if (cls != -999)
                t.classSum += cls, t.classChanges += std::abs(cls - t.lastClass), t.lastClass = cls, ++t.classBeats;
            if (amp != -999)
                t.amplitudeSum += amp, t.amplitudeChanges += std::abs(amp - t.lastAmplitude), t.lastAmplitude = amp;
            // Must be read before lastOnsetSlot moves on. The margins of 1000 frames keep the
            // onsets of the two beats themselves out of the off-beat count.
            const int32_t from = a.onsetRing[t.lastOnsetSlot] + 1000;
            for (int32_t k = 0; k < kOnsetRingSize; ++k) {
                const int32_t o = a.onsetRing[k];
                if (o > from && o < p - 1000 && a.detector.onsetAmplitude[k] >= (t.lastAmplitude * 2) * 0.5 - 1)
                    t.offBeatOnsets += 1.0f;
            }
            t.lastOnsetSlot = slot;
        }
        if (t.reference) t.referenceCopy = 1;
        t.lastBeat = p;
        ++t.beatsFound;
        // Scored last, so that the new beat and its statistics are included.
        t.score = ScoreTracker(t, &t.secondaryScore);
    }
}

// A designated tracker also writes marks into its siblings, so stepping one tracker can change
// others in the array.
void StepTrackers(BeatAnalysisArea& a) {
    for (BeatTracker& t : a.trackers)
        if (t.active == 1) StepTracker(a, t);
}
