// Tempo passes over the onset ring: interval histograms, clusters, the harmonic
// choice, starting and choosing trackers; taps, the followed tracker and the status.
#include "DSP/stretch/beat/TempoEstimation.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "DSP/stretch/beat/BeatTrackers.h"
#include "DSP/stretch/beat/TempoWizardAnalysis.h"
#include "platform/os/threads/Clock.h"

namespace {

// Both limits are tested with >, so a pass comes due at 60001 collected frames, not at 60000.
constexpr int32_t kPassFrames = 60000, kStatusFrames = 20000;

// The taps the tempo wizard hands over.
struct WizardValues {
    // The milliseconds are held divided by four and multiplied back in UpdateTempoAnalysis, which
    // drops up to 3 ms: 1003 becomes 250 and comes back as 1000.
    int32_t tapCount = 0, tapQuarterMs = 0;
    // The positions of the first and the last tap, in quarters as the wizard keeps them.
    int32_t firstQuarter = 0, lastQuarter = 0;
    uint32_t firstTap = 0, lastTap = 0;
} g_wizard;

// The window is open on both sides: a value exactly w away from b is outside.
bool Within(float a, float b, float w) { return a > b - w && a < b + w; }

}  // namespace

// A position of 0 marks an empty slot, so a zero just after the write slot tells that the ring has
// not filled up. The copy must have room for kOnsetRingSize entries.
void BuildOnsetCopy(const BeatAnalysisArea& a, int32_t* copy) {
    const int32_t w = a.detector.writeIndex % kOnsetRingSize;
    // A ring that has not wrapped yet is read in slot order.
    if (a.onsetRing[(w + 1) % kOnsetRingSize] == 0) {
        std::memcpy(copy, a.onsetRing, sizeof a.onsetRing);
        return;
    }
    // The write slot is taken as the oldest entry, so with w = 5 the copy runs from slot 5 round
    // to slot 4. Interval counting relies on this ascending order.
    for (int32_t k = 0; k < kOnsetRingSize; ++k) copy[k] = a.onsetRing[(w + k) % kOnsetRingSize];
}

// Each pair of onsets four to nineteen apart is tested as a span of four beats, whatever the
// number of onsets between. A span of 88200 frames gives 22050 per beat and f = 1200, which is bin
// 1200 or 120.0 BPM at 44100 frames per second. Counts are added to what the histogram already
// holds.
void CountOnsetIntervals(const int32_t* o, int32_t firstIndex, float* h) {
    for (int32_t i = std::max(0, firstIndex - 10); i < kOnsetRingSize; ++i) {
        for (int32_t d = 4; d < 20 && i + d < kOnsetRingSize; ++d) {
            // In the chronological copy the slots after an empty one are empty too, so larger
            // distances from this onset need no test.
            if (o[i + d] == 0) break;
            const double span = static_cast<double>(o[i + d] - o[i]) * 0.25;
            // Equal or descending positions would lead to a division by zero or a negative tempo.
            if (span <= 0.0) continue;
            const double f = 26460000.0 / span;
            // The range check also guards the index: it limits the bins written to 500 to 1900, or
            // 50 to 190 BPM.
            if (f >= 500.0 && f <= 1900.0) h[static_cast<int32_t>(f)] += 1.0f;
        }
    }
}

float PickHarmonicTempo(float c1, float c2, float c3, float c4, int32_t needed) {
    float c[4] = {c1, c2, c3, c4};
    for (;;) {
        if (c[0] == 0.0f && c[1] == 0.0f && c[2] == 0.0f && c[3] == 0.0f) return 0.0f;
        int32_t m = 0;
        for (int32_t k = 1; k < 4; ++k)
            if (c[k] > c[m]) m = k;
        int32_t count = 0;
        for (int32_t k = 0; k < 4; ++k) {
            if (c[k] == 0.0f || k == m) continue;
            const double r = static_cast<double>(c[m]) / c[k];
            if ((r > 1.95 && r < 2.05) || (r > 1.475 && r < 1.525) || (r > 1.24 && r < 1.26)) ++count;
        }
        if (count >= needed) return c[m];
        c[m] = 0.0f;
        needed = 1;
    }
}

// Finds runs of filled bins, takes each run's weighted mean as its tempo and stores the seven
// heaviest in the state. The histogram passed in may be changed, and the cluster lists of an
// earlier call are overwritten.
float FindTempoClusters(float* h, TempoState& t, int harmonic) {
    int32_t total = 0;
    for (int32_t k = 3; k < 4000; ++k) total = static_cast<int32_t>(static_cast<float>(total) + h[k]);
    // Thinning works on the caller's array, so in the accumulating long histogram it lasts over
    // later passes: bins with a single count vanish and old counts wear off.
    if (total > 450)
        for (int32_t k = 0; k < 4000; ++k) h[k] = std::max(0.0f, h[k] - 1.0f);
    struct Cluster {
        float weight, tempo;
    };
    std::vector<Cluster> clusters;
    for (int32_t k = 10; k < 3990; ++k) {
        // A run may start only after four empty bins, which matches the extension below: gaps of
        // up to three empty bins are bridged and a fourth ends the run.
        if (h[k] == 0.0f || h[k - 1] != 0.0f || h[k - 2] != 0.0f || h[k - 3] != 0.0f || h[k - 4] != 0.0f) continue;
        int32_t e = k;
        while (e + 4 < kHistogramBins && (h[e + 1] != 0.0f || h[e + 2] != 0.0f || h[e + 3] != 0.0f || h[e + 4] != 0.0f))
            ++e;
        double weight = 0.0, moment = 0.0;
        // Bin 1199 with 1 count and bin 1200 with 2 give weight 3 and moment 3599, so the mean is
        // 1199.67 and the tempo about 119.97 BPM.
        for (int32_t i = k - 1; i <= std::min(e, 4000); ++i) weight += h[i], moment += static_cast<double>(i) * h[i];
        if (weight > 0.0) clusters.push_back({static_cast<float>(weight), static_cast<float>(moment / weight * 0.1)});
        k = e;
    }
    // Clusters are picked by falling weight; at equal weight the slower one, found first, stays
    // ahead. Places without a cluster are set to 0, which the users of the list read as no tempo.
    for (int32_t n = 0; n < 7; ++n) {
        int32_t best = -1;
        for (int32_t c = 0; c < static_cast<int32_t>(clusters.size()); ++c) {
            bool taken = false;
            // Only places already refilled in this call are compared, so tempos left from an
            // earlier call cannot block a cluster.
            for (int32_t m = 0; m < n; ++m)
                if (t.clusterTempo[m] == clusters[static_cast<size_t>(c)].tempo) taken = true;
            if (taken) continue;
            if (best < 0 || clusters[static_cast<size_t>(c)].weight > clusters[static_cast<size_t>(best)].weight)
                best = c;
        }
        t.clusterTempo[n] = best < 0 ? 0.0f : clusters[static_cast<size_t>(best)].tempo;
        t.clusterWeight[n] = best < 0 ? 0.0f : std::trunc(clusters[static_cast<size_t>(best)].weight);
    }
    if (harmonic) {
        // The run's first harmonic choice asks two related clusters of its
        // candidate, every later one a single one.
        const float r = PickHarmonicTempo(t.clusterTempo[0], t.clusterTempo[1], t.clusterTempo[2], t.clusterTempo[3],
                                          t.harmonicNeeded);
        t.harmonicNeeded = 1;
        // The harmonic choice sees the tempos of the four heaviest clusters and not their weights,
        // so it prefers the fastest related one. The heaviest cluster is used when no two are
        // related.
        t.chosenClusterTempo = r != 0.0f ? r : t.clusterTempo[0];
    } else {
        t.chosenClusterTempo = t.clusterTempo[0];
    }
    return t.chosenClusterTempo;
}

// Zero counts as untracked, but StartTrackerGroup turns it away, so an empty cluster place starts
// nothing. The comparison uses the start tempo, not the adapted one.
bool IsTempoUntracked(const BeatAnalysisArea& a, float t) {
    if (t == 0.0f) return true;
    for (const BeatTracker& k : a.trackers)
        if (k.active && Within(t, k.startTempo, 1.0f)) return false;
    return true;
}

// A tempo is relevant while it lies within 1 BPM of a current cluster or of any active tracker's
// start tempo. A tracker that has not drifted that far thus stays relevant through its own start
// tempo after its cluster is gone.
bool IsTempoRelevant(const BeatAnalysisArea& a, float t) {
    for (float c : a.tempo.clusterTempo)
        if (c != 0.0f && Within(t, c, 1.0f)) return true;
    for (const BeatTracker& k : a.trackers)
        if (k.active && Within(t, k.startTempo, 1.0f)) return true;
    return false;
}

// Starts four trackers of one tempo on four successive onsets, so that each tries another phase.
// Nothing starts unless all four onsets exist and a whole group (g, g + 20, g + 40, g + 60) is
// free.
void StartTrackerGroup(BeatAnalysisArea& a, int32_t i, float t) {
    if (t == 0.0f || i < 0 || i + 3 >= kOnsetRingSize) return;
    const int32_t* o = a.tempo.onsetCopy;
    for (int32_t k = 0; k < 4; ++k)
        if (o[i + k] == 0) return;
    for (int32_t g = 0; g < 20; ++g) {
        if (a.trackers[g].active || a.trackers[g + 20].active || a.trackers[g + 40].active || a.trackers[g + 60].active)
            continue;
        for (int32_t k = 0; k < 4; ++k) {
            int32_t slot = 0;
            // Indices into the chronological copy differ from ring slots once the ring has
            // wrapped, so the slot is looked up again by position.
            for (int32_t s = 0; s < kOnsetRingSize; ++s)
                if (a.onsetRing[s] == o[i + k]) slot = s;
            StartTracker(a.trackers[g + 20 * k], g + 20 * k, t, o[i + k], slot);
        }
        return;
    }
}

// The copy index of the detector's first onset (0 when absent).
static int32_t FirstOnsetIndex(const BeatAnalysisArea& a) {
    // Without the test for 0 an unset first onset would match the first empty slot.
    for (int32_t k = 0; k < kOnsetRingSize; ++k)
        if (a.detector.firstOnset != 0 && a.tempo.onsetCopy[k] == a.detector.firstOnset) return k;
    return 0;
}

void StartClusterTrackers(BeatAnalysisArea& a) {
    TempoState& t = a.tempo;
    std::memset(t.startedTempo, 0, sizeof t.startedTempo);
    // Every group starts on the oldest onset of the chronological copy. A run
    // from frame 0 seeds the ring with position 0, which reads as an empty slot
    // and would keep every group from starting until the ring wraps: the groups
    // then start on the onset after the seed.
    const int32_t first = t.onsetCopy[0] == 0 ? 1 : 0;
    for (int32_t c = 0; c < 6; ++c) {
        if (!IsTempoUntracked(a, t.clusterTempo[c])) continue;
        t.startedTempo[c] = t.clusterTempo[c];
        StartTrackerGroup(a, first, t.clusterTempo[c]);
    }
    // A tap target takes the place of the seventh, lightest cluster, so that its tempo gets
    // trackers even when the histogram does not show it.
    const float last = t.tapTarget != 0.0f ? t.tapTarget : t.clusterTempo[6];
    if (IsTempoUntracked(a, last)) {
        t.startedTempo[6] = last;
        StartTrackerGroup(a, first, last);
    }
}

// Takes the best-scoring active tracker less than 1.7 BPM away; without one of positive score the
// tempo asked for comes back unchanged.
float TrackerNearTempo(const BeatAnalysisArea& a, float t) {
    const BeatTracker* best = nullptr;
    for (const BeatTracker& k : a.trackers)
        if (k.active && Within(k.currentTempo, t, 1.7f) && (!best || k.score > best->score)) best = &k;
    return best && best->score > 0.0f ? best->currentTempo : t;
}

// Ranks the relevant trackers by score, then reports the tempo of a steady tracker close to the
// winner. When none is relevant it returns 0 and leaves onsetIndex and firstBeat untouched, so the
// caller must preset them.
float SelectBestTracker(BeatAnalysisArea& a, float* second, float* third, int32_t* onsetIndex, int32_t* firstBeat) {
    TempoState& t = a.tempo;
    *second = *third = 0.0f;
    auto relevant = [&](const BeatTracker& k) { return k.active && IsTempoRelevant(a, k.currentTempo); };
    // The tempo of the steadiest tracker near a tempo with a score above 10.
    auto steadiest = [&](float tempo, float window, const BeatTracker* fallback) {
        // When no tracker in the window scores above 10 the fallback is returned, so the result is
        // not null as long as the fallback is not.
        const BeatTracker* s = fallback;
        for (const BeatTracker& k : a.trackers)
            if (k.active && Within(k.currentTempo, tempo, window) && k.score > 10.0f &&
                (s == fallback || k.periodDrift < s->periodDrift))
                s = &k;
        return s;
    };
    BeatTracker* best = nullptr;
    for (BeatTracker& k : a.trackers)
        if (relevant(k) && (!best || k.score > best->score)) best = &k;
    if (!best) {
        t.lockValid = 0;
        return 0.0f;
    }
    const float d = best->score, B = best->currentTempo;
    const BeatTracker* sec = nullptr;
    // Trackers within 1 BPM of the winner are most likely the same tempo in another phase and
    // would make a useless second choice.
    for (const BeatTracker& k : a.trackers)
        if (relevant(k) && k.score < d && k.currentTempo > 0.0f && !Within(k.currentTempo, B, 1.0f) &&
            (!sec || k.score > sec->score))
            sec = &k;
    if (sec) *second = steadiest(sec->currentTempo, 1.0f, sec)->currentTempo;
    const BeatTracker* thi = nullptr;
    if (sec)
        for (const BeatTracker& k : a.trackers)
            if (relevant(k) && k.score < sec->score && k.currentTempo > 0.0f && !Within(k.currentTempo, B, 1.0f) &&
                !Within(k.currentTempo, *second, 1.0f) && (!thi || k.score > thi->score))
                thi = &k;
    if (thi) *third = steadiest(thi->currentTempo, 1.1f, thi)->currentTempo;
    *onsetIndex = best->startSlot;
    *firstBeat = best->startPosition;
    best->chosen = 1;
    ++best->chosenCount;
    const BeatTracker* result = steadiest(B, 1.0f, best);
    *firstBeat = result->startPosition;
    const float tempo = result->currentTempo;
    // The lock is credited to the best-scoring tracker, while the locked tempo is that of the
    // steady one chosen above.
    if (best->beatsFound > 4 && d > 12.0f) {
        t.lockValid = 1;
        ++best->lockCount;
        t.lockedTempo = tempo;
        t.bestTracker = best->index;
    } else {
        t.lockValid = 0;
    }
    int32_t others = 0;
    for (const BeatTracker& k : a.trackers)
        if (&k != best) others = std::max(others, k.lockCount);
    // Confidence rests on the lead in lock counts over the strongest rival. The tests run upwards
    // and the last that holds decides: a lead of 5 gives 0.6, a lead of 11 gives 0.8.
    const int32_t n = best->lockCount - others;
    t.confidence = 0.0f;
    if (n > 2) t.confidence = 0.5f;
    if (n > 4) t.confidence = 0.6f;
    if (n > 6) {
        t.confidence = 0.7f;
        t.confidentTempo = tempo;
        // From a lead of 7 on the tempo becomes the tap target if there is none, and later passes
        // then look for trackers near it instead of taking the bank's best.
        if (t.tapTarget == 0.0f) t.tapTarget = tempo;
    }
    if (n > 10) t.confidence = 0.8f, t.confidentTempo = tempo;
    if (n > 20) t.confidence = 1.0f, t.confidentTempo = tempo;
    return tempo;
}

// The order matters: the clusters must be found before trackers are started from them, and the
// trackers stepped before their scores are compared.
float EstimateTempo(BeatAnalysisArea& a, int) {
    TempoState& t = a.tempo;
    BuildOnsetCopy(a, t.onsetCopy);
    CountOnsetIntervals(t.onsetCopy, FirstOnsetIndex(a), t.shortHistogram);
    // The long histogram's call below replaces these clusters; what lasts is the thinning of a
    // crowded short histogram before it is added.
    FindTempoClusters(t.shortHistogram, t, 0);
    for (int32_t k = 0; k < 2000; ++k) t.longHistogram[k] += t.shortHistogram[k];
    float tempo = FindTempoClusters(t.longHistogram, t, 1);
    if (tempo == 0.0f) tempo = t.fallbackTempo;
    if (a.detector.wizardAnalysis) StartClusterTrackers(a);
    else StartBlockTrackers(a, &tempo);
    StepTrackers(a);
    float second = 0.0f, third = 0.0f;
    int32_t index = 0, first = 0;
    const float b = SelectBestTracker(a, &second, &third, &index, &first);
    if (t.lockValid == 1 && b != 0.0f) tempo = b;
    // A tap target overrides both the cluster choice and the bank's best tracker, and reports a
    // lock even if no tracker earned one.
    if (t.tapTarget != 0.0f) {
        t.lockValid = 1;
        tempo = TrackerNearTempo(a, t.tapTarget);
    }
    t.currentTempo = tempo;
    t.bestStart = first;
    t.secondTempo = second;
    t.thirdTempo = third;
    std::memset(t.onsetCopy, 0, sizeof t.onsetCopy);
    // Counting adds to the bins, so without clearing, this pass's intervals would enter the long
    // histogram again next time.
    std::memset(t.shortHistogram, 0, sizeof t.shortHistogram);
    return tempo;
}

void UpdateTempoAnalysis(BeatAnalysisArea& a, int32_t frames, int force) {
    a.framesSincePass += frames;
    a.framesSinceStatus += frames;
    // Both flags are taken before the counters are reset. A due pass also brings a status update,
    // while a pass that is merely forced does not.
    const bool passDue = a.framesSincePass > kPassFrames, statusDue = a.framesSinceStatus > kStatusFrames;
    if (a.forcePass || passDue || force) {
        a.framesSincePass = 0;
        EstimateTempo(a, a.forcePass);
        a.forcePass = 0;
    }
    if (passDue || statusDue) {
        a.framesSinceStatus = 0;
        a.tempo.tapCount = g_wizard.tapCount;
        a.tempo.tapMilliseconds = g_wizard.tapQuarterMs * 4;
        a.tempo.tapFirstPosition = g_wizard.firstQuarter * 4;
        a.tempo.tapLastPosition = g_wizard.lastQuarter * 4;
        // The tap status comes first because it may set the tap target; the tracker selection
        // after it renews the reference flags.
        UpdateTapStatus(a);
        SelectFollowedTracker(a);
    }
}

void ResetTempoState(BeatAnalysisArea& a) {
    for (BeatTracker& k : a.trackers) k = BeatTracker{};
    // The fallback is the tempo wizard's: it outlives the run's reset.
    const float fallback = a.tempo.fallbackTempo;
    a.tempo = TempoState{};
    a.tempo.fallbackTempo = fallback;
}

void ResetTempoAnalysis(BeatAnalysisArea& a) {
    a.lastChosenTracker = -1000;
    a.forcePass = 1;
    a.framesSincePass = a.framesSinceStatus = 0;
    // -999 is the one value out of range that SelectFollowedTracker accepts as nothing followed
    // yet; another would end its update early.
    a.followedTracker = -999;
    a.switchPending = 0;
    ResetTempoState(a);
    std::memset(a.firstTen, 0, sizeof a.firstTen);
    WizardTempoResult& r = TempoWizard().result;
    for (int32_t& c : r.cleared) c = 0;
    // Lock requests of an earlier run are not served in this one.
    for (int32_t& q : TempoWizard().updateRequests) q = 0;
    // The wizard's start, values and tempo survive the reset and become the references by which
    // SelectFollowedTracker picks its candidate.
    a.referenceStart = r.start;
    a.referenceValue = r.sub[0];
    a.referenceValue2 = r.sub[1];
    a.referenceTempo = r.tempo != 0.0f ? r.tempo : a.defaultTempo;
}

void SetTapValues(int32_t count, int32_t milliseconds, int32_t firstPosition, int32_t lastPosition) {
    g_wizard.tapCount = count;
    g_wizard.tapQuarterMs = milliseconds / 4;
    g_wizard.firstQuarter = firstPosition / 4;
    g_wizard.lastQuarter = lastPosition / 4;
}

void RecordTap() {
    const uint32_t now = plat::os::GetTickCount();
    if (g_wizard.tapCount == 0) g_wizard.firstTap = now;
    g_wizard.lastTap = now;
    ++g_wizard.tapCount;
    // The unsigned difference stays right when the millisecond clock wraps between the first and
    // the last tap.
    g_wizard.tapQuarterMs = static_cast<int32_t>((g_wizard.lastTap - g_wizard.firstTap) / 4);
}

// Tempos beyond kAlternativeSlots are dropped, and a negative count leaves an empty list.
void SetTempoAlternatives(const float* tempos, int32_t count) {
    ClearTempoAlternatives();
    TempoWizardShared& w = TempoWizard();
    for (int32_t k = 0; k < count && k < kAlternativeSlots; ++k) w.alternatives[k].tempo = tempos[k];
    w.alternativeCount = std::clamp(count, 0, kAlternativeSlots);
}

void UpdateTapStatus(BeatAnalysisArea& a) {
    TempoState& s = a.tempo;
    float t = 0.0f;
    if (s.tapCount > 0) {
        // Five taps enclose four intervals: over 2000 ms this gives 4 * 60000 / 2000 = 120 BPM.
        // Faster results are capped at 300.
        const double q = (s.tapCount - 1) * 60000.0 / std::abs(s.tapMilliseconds);
        t = q <= 300.0 ? static_cast<float>(q) : 300.0f;
        // With fewer than five taps the tempo is only shown in the status text and does not yet
        // steer the analysis.
        if (s.tapCount >= 5) {
            s.tappedTempo = s.tapTarget = t;
            s.tapPass = 2;
            if (s.tapLock && std::fabs(t - s.tapLockedTempo) > 2.0f) s.tapLock = 0;
        }
    }
    if (t > 0.0f) {
        // The stored tapped tempo snaps: it is set from the fifth tap on.
        const float tapped = s.tappedTempo;
        TempoWizardShared& w = TempoWizard();
        for (int32_t k = 0; k < w.alternativeCount; ++k) {
            const TempoAlternative& alt = w.alternatives[k];
            // The first alternative in range wins, not the nearest. A tapped 120 takes an
            // alternative of 122.5, which then replaces it as tap target.
            if (!(std::fabs(tapped - alt.tempo) < 3.3325f)) continue;
            s.tapTarget = s.adoptedTempo = alt.tempo;
            w.result.tempo = alt.tempo;
            w.result.chosenAlternative = w.chosenAlternative = k;
            // A tapped alternative with an update request moves the start to its
            // selected entry.
            if (s.tapCount > 1 && (w.updateRequests[0] || w.updateRequests[1]) && alt.selected >= 0) {
                w.updateRequests[0] = 0;
                // ResetTempoAnalysis reads these result fields as the reference start and values
                // of the next run.
                const AlternativeEntry& e = alt.entries[alt.selected];
                w.result.start = e.alignedStart;
                w.result.sub[0] = e.position24;
                w.result.sub[1] = e.phaseBin;
                s.alternativeValues[0] = e.alignedStart;
                s.alternativeValues[1] = e.position24;
                s.alternativeValues[2] = e.phaseBin;
            }
            break;
        }
    }
    float L = 0.0f;
    // The reference flag is renewed after this function, so the line shows the tracker chosen
    // before this update.
    for (const BeatTracker& k : a.trackers)
        if (k.reference) {
            L = k.startTempo;
            break;
        }
    char text[64];
    const bool locked = std::fabs(L) >= 0.000001f;
    if (t == 0.0f) {
        // The blank in the format puts a space before a positive number, giving "Locked 120.0,
        // Tapped - ".
        if (locked) std::snprintf(text, sizeof text, "Locked% .1f, Tapped - ", L);
        else std::snprintf(text, sizeof text, "Unlocked, Tapped - ");
    } else if (locked) {
        std::snprintf(text, sizeof text, "Locked% .1f, Tapped% .1f", L, t);
    } else {
        std::snprintf(text, sizeof text, "Unlocked, Tapped% .1f", t);
    }
    a.statusText = text;
    if (GetTempoWizardHooks().setStatusText) GetTempoWizardHooks().setStatusText(text);
}

// Finds a candidate c for the reference tempo, then decides which tracker f carries the reference
// flag. The two differ while a switch is pending, so that a long-followed tracker is not dropped
// at once.
void SelectFollowedTracker(BeatAnalysisArea& a) {
    const float r = a.referenceTempo;
    const int32_t rs = a.referenceStart, v = a.referenceValue;
    for (BeatTracker& k : a.trackers) k.reference = 0;
    int32_t c = -1;
    float h = 0.0f;
    if (r != 0.0f && rs >= 0) {
        for (int32_t i = 0; i < kTrackerCount; ++i) {
            const BeatTracker& k = a.trackers[i];
            if (k.active && Within(k.startTempo, r, 2.1f) && k.startPosition == rs &&
                (v <= 0 || k.alternativeValue[0] == v))
                c = i;
        }
        // A score of 0 is raised to 1 so that an exact match on the start position is not replaced
        // by the search by tempo below.
        if (c >= 0) h = a.trackers[c].secondaryScore == 0.0f ? 1.0f : a.trackers[c].secondaryScore;
    }
    if (r != 0.0f && (rs < 0 || h == 0.0f)) {
        for (int32_t i = 0; i < kTrackerCount; ++i) {
            const BeatTracker& k = a.trackers[i];
            if (k.active && Within(k.currentTempo, r, 1.5f) && k.secondaryScore > h) c = i, h = k.secondaryScore;
        }
    }
    const int32_t p = a.followedTracker;
    int32_t f = c;
    if (c != p) {
        if (p < 0 || p > 120) {
            // No tracker followed yet (a run's start): the candidate is taken up;
            // any other value out of range ends the update.
            if (p != -999) return;
        } else {
            BeatTracker& prev = a.trackers[std::min(p, kTrackerCount - 1)];
            // After more than five updates with one tracker, a new candidate must prove itself.
            // The old one keeps the flag for this update; the candidate becomes the followed
            // tracker and carries it from the next, and the pending state ends once its count
            // exceeds 3.
            if (prev.followCount > 5) a.switchPending = 1;
            prev.followCount = 0;
        }
    }
    if (a.switchPending == 1) {
        if (c >= 0 && a.trackers[c].followCount > 3) {
            f = c;
            a.switchPending = 0;
        } else {
            f = p;
        }
    }
    if (h <= 0.0f) return;
    if (f >= 0 && f < kTrackerCount) {
        BeatTracker& k = a.trackers[f];
        // With a reference tempo and start given, the flag is set without asking for a minimum
        // score or number of beats.
        const bool always = r != 0.0f && rs >= 0;
        if (always || (k.score > 2.0f && c >= 0 && a.trackers[c].beatsFound > 4)) {
            k.reference = 1;
            a.tempo.lockStart = k.startPosition;
            ++k.followCount;
        }
    }
    if (c != p) a.tempo.followChanged = 1;
    if (c >= 0) a.followedTracker = c;
    a.selectedTracker = c;
}
