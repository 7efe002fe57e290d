// The tempo wizard's automatic analysis, its tempo alternatives with the trackers
// that support them, and the block trackers started from them for the second pass.
#include "DSP/stretch/beat/TempoWizardAnalysis.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "DSP/stretch/beat/BeatAnalysis.h"
#include "DSP/stretch/beat/BeatTrackers.h"
#include "DSP/stretch/TSPSEngine.h"
#include "DSP/stretch/beat/TempoEstimation.h"
#include "engine/base/Progress.h"
#include "engine/Records.h"

namespace {

// Runs the tempo wizard's two passes over a project. The automatic pass analyses the whole
// project, takes the best tracker's tempo, or a fallback, and tests multiples of it against the
// trackers; a multiple with enough support fills a slot in g_shared. The second pass replays the
// analysis with the tempo, start and phase values of the result record as references, and
// StartBlockTrackers turns the slots into running trackers. Both passes work on the one global
// analysis area, so they can't overlap, and what must outlive the area's clearing is kept in
// g_shared.
TempoWizardShared g_shared;

bool NearTempo(float a, float b, float w) { return a > b - w && a < b + w; }

// The whole global analysis back to its state before any run.
void ClearGlobalAnalysis() {
    static const BeatAnalysisArea blank;
    FreeAnalysisBuffers();
    GlobalAnalysis() = blank;
}

void ClearSlot(TempoAlternative& s) { s = TempoAlternative{}; }

// The beat and tempo analysis over the whole project (its marked range is set to
// the whole for the run and given back after, unless the wizard moved it meanwhile);
// false when the user stopped it.
bool AnalyseWholeObject(ProjektInfo* pi) {
    if (!pi) return true;
    const int32_t left = pi->pi_RangeInfo.ri_Left, right = pi->pi_RangeInfo.ri_Right;
    pi->pi_RangeInfo.ri_Left = 0;
    pi->pi_RangeInfo.ri_Right = pi->pi_Length;
    int32_t start = 0, end = pi->pi_Length;
    KeepRunning = 1;
    AnalyseRangeBeats(pi, pi, 1, 1, &start, &end);
    // A range the wizard moved during the run (the start of the music) stays.
    if (pi->pi_RangeInfo.ri_Left == 0) pi->pi_RangeInfo.ri_Left = left;
    if (pi->pi_RangeInfo.ri_Right == pi->pi_Length) pi->pi_RangeInfo.ri_Right = right;
    // KeepRunning was set to 1 before the run, so another value here means it was stopped. It has
    // to be read before the next line sets it back to 1.
    const bool ran = KeepRunning == 1 && !AnalysisWasAborted();
    KeepRunning = 1;
    return ran;
}

}  // namespace

TempoWizardShared& TempoWizard() { return g_shared; }

void SetWizardTempo(float tempo) {
    g_shared.currentTempo = tempo;
    GlobalAnalysis().tempo.fallbackTempo = tempo;
}

TempoWizardHooks& GetTempoWizardHooks() {
    static TempoWizardHooks hooks;
    return hooks;
}

bool TempoWizardDialogIsOpen() {
    auto open = GetTempoWizardHooks().isDialogOpen;
    return open && open();
}

void ClearTempoAlternatives() {
    for (TempoAlternative& s : g_shared.alternatives) ClearSlot(s);
    g_shared.alternativeCount = 0;
}

bool IsTrackerStrongEnough(const BeatTracker& t, float reference) { return t.score > 0.2f * reference; }

float EvaluateAlternative(BeatAnalysisArea& a, float tempo, int32_t k1, int32_t k2, int32_t k3, TempoAlternative& slot,
                          float reference, int32_t m) {
    // Written as a negation so that a NaN tempo is refused along with zero and negative ones; the
    // 0 tells BuildTempoAlternatives to drop the slot.
    if (!(tempo > 0.0f)) return 0.0f;
    // The length of a beat, 22050 for tempo 120. A tempo above 2646000 truncates to 0, so T is
    // tested before it is used as a divisor below.
    const int32_t T = static_cast<int32_t>(2646000.0 / tempo);
    slot.selected = slot.second = slot.third = slot.fourth = -999;
    slot.selectedCopy = slot.selectedCopy2 = -999;
    slot.wasSelected = 0;
    for (AlternativeEntry& e : slot.entries) e = AlternativeEntry{};
    // The first-ten onsets of the run: positions 0..9, amplitudes 10..19.
    const int32_t* C = a.firstTen;
    int32_t n = 0;
    for (int32_t i = 0; i < kTrackerCount && n < kAlternativeEntries; ++i) {
        const BeatTracker& t = a.trackers[i];
        const bool near = t.currentTempo > 0.0f && NearTempo(t.currentTempo, tempo, 2.0f);
        // Tracker m gets in whatever its tempo, but must pass the score test like the others.
        // Entries keep the trackers' order, not the order of their scores.
        if (!(near || i == m) || !IsTrackerStrongEnough(t, reference)) continue;
        AlternativeEntry& e = slot.entries[n++];
        e.trackerStart = e.alignedStart = t.startPosition;
        e.trackerIndex = t.index;
        e.score = t.score;
        e.onsetIndex = t.startSlot;
        e.tempo = t.currentTempo;
        e.position24 = t.phaseAt24;
        e.phaseBin = t.phaseBin;
        if (T <= 0) continue;
        // Align the start to the earliest first-ten onset a whole bar (or, far
        // enough on, a whole beat) before it.
        for (int32_t c = 9; c >= 0; --c) {
            if (C[c] == 0 || !(t.startPosition > C[c] + 3.3 * T)) continue;
            const int32_t D = std::abs((t.startPosition - C[c]) % (4 * T));
            if ((D > 4 * T - T / 2 && D <= 4 * T + T / 2) || D <= T / 2) {
                e.alignedStart = C[c];
                e.onsetIndex = c;
                e.position24 = t.phaseAt24;
                e.phaseBin = t.phaseBin;
            }
        }
        // The gate of seven beats is measured from the start as aligned so far, so after a move
        // the next onset must lie seven beats earlier still, while the remainder comes from the
        // tracker's own start. Only remainders above 0.4 and up to 0.6 of a beat fail.
        for (int32_t c = 9; c >= 0; --c) {
            if (C[c] == 0 || !(e.alignedStart > C[c] + 7 * T)) continue;
            const int32_t D = std::abs((t.startPosition - C[c]) % T);
            if ((D > T - 0.4 * T && D <= T + 0.4 * T) || D <= 0.4 * T) {
                e.alignedStart = C[c];
                e.onsetIndex = c;
            }
        }
    }
    // Selection: the strongest entry that matches the keys, else the strongest.
    int32_t best = -1;
    for (int32_t k = 0; k < n; ++k) {
        AlternativeEntry& e = slot.entries[k];
        if (e.trackerStart != k1 || e.position24 != k2 || e.phaseBin != k3) continue;
        if (best < 0 || e.score > slot.entries[best].score) {
            best = k;
            e.selected = 1;
        }
    }
    if (best < 0) {
        for (int32_t k = 0; k < n; ++k)
            if (best < 0 || slot.entries[k].score > slot.entries[best].score) best = k;
        if (best >= 0 && slot.entries[best].score > 0.0f) slot.entries[best].selected = 1;
        else best = -1;
    }
    // Preference for the run's first onset.
    if (best >= 0 && C[0] != 0) {
        const AlternativeEntry& s = slot.entries[best];
        const int32_t own = s.onsetIndex >= 0 && s.onsetIndex < 10 ? C[10 + s.onsetIndex] : 0;
        const bool offsetSet = a.startOffset != 0, found = a.foundStart != 0;
        for (int32_t k = 0; k < n; ++k) {
            const AlternativeEntry& e = slot.entries[k];
            // The first entry that fits wins, not the strongest. Here the first onset must be
            // louder than the selected entry's own; in the test below, for a set offset with no
            // found start, it may be up to 2 weaker. Against 50, this test needs 51 and the other
            // is content with 48.
            if ((!offsetSet || found) && C[10] > own && e.trackerStart == C[0] && e.phaseBin == s.phaseBin) {
                best = k;
                break;
            }
            if (offsetSet && !found && C[10] >= own - 2 && e.alignedStart == C[0]) {
                best = k;
                break;
            }
        }
        slot.entries[best].selected = 1;
    }
    slot.selected = slot.selectedCopy = slot.selectedCopy2 = best;
    if (best < 0) return 0.0f;
    slot.wasSelected = 1;
    AlternativeEntry& f = slot.entries[best];
    // From here phaseBin marks the role, 1 for the selected entry and 2 for the second, so the
    // match against k3 and the phase comparison above have to come first.
    f.phaseBin = 1;
    slot.third = -999;
    int32_t second = -1;
    for (int32_t k = 0; k < n; ++k)
        if (k != best && slot.entries[k].phaseBin == 2 && (second < 0 || slot.entries[k].score > slot.entries[second].score))
            second = k;
    if (second >= 0) {
        slot.entries[second].position24 = f.position24 + 100;
    } else {
        // With no other entry in phase 2, a neighbour is overwritten with the selected start.
        // Taking index 1 for best 0, and otherwise the one before, stays inside the array even
        // when best is the last entry. The neighbour's tempo, score and trackerIndex are kept.
        second = best == 0 ? 1 : best - 1;
        AlternativeEntry& c = slot.entries[second];
        c.trackerStart = f.trackerStart;
        c.alignedStart = f.alignedStart;
        c.onsetIndex = f.onsetIndex;
        c.position24 = f.position24 + 2000;
        c.phaseBin = 2;
    }
    slot.second = second;
    // The tracker's own tempo serves the caller as a sign of success; the slot itself gets the
    // candidate tempo. A selected tracker without a tempo gives 0, and the slot is dropped.
    return f.tempo;
}

void BuildTempoAlternatives(BeatAnalysisArea& a, float tempo, float start, float second, int32_t third,
                            float secondTempo, float thirdTempo, float score, int32_t m) {
    ClearTempoAlternatives();
    const int32_t k1 = static_cast<int32_t>(start), k2 = static_cast<int32_t>(second), k3 = third;
    // Fourteen multiples here and six tempos below make 20 candidates at most, just the number of
    // slots.
    static const float factors[] = {0.333333333333335f, 0.5f, 0.66666666666667f, 0.4f, 0.75f,
                                    0.8f, 0.85f, 1.0f, 1.25f, 1.33333333f,
                                    1.5f, 2.0f, 2.5f, 2.66666666f};
    int32_t& count = g_shared.alternativeCount;
    auto evaluate = [&](float candidate, float reference, int32_t main) {
        if (count >= kAlternativeSlots) return false;
        TempoAlternative& slot = g_shared.alternatives[count];
        if (EvaluateAlternative(a, candidate, k1, k2, k3, slot, reference, main) == 0.0f) {
            ClearSlot(slot);
            return false;
        }
        slot.tempo = candidate;
        ++count;
        return true;
    };
    for (float f : factors) {
        const float candidate = tempo * f;
        if (f == 1.0f) {
            if (evaluate(candidate, score, m)) g_shared.chosenAlternative = count - 1;
        } else {
            // The side tempos are held to a quarter of the main score: with 80, a tracker needs
            // more than 16 for the main tempo but only more than 4 here. The -999 matches no
            // tracker index, so only a near tempo lets a tracker in.
            evaluate(candidate, score / 4.0f, -999);
        }
    }
    // The second and third tempos, their doubles and halves, where no slot covers them.
    const float more[] = {secondTempo, secondTempo * 2.0f, secondTempo / 2.0f,
                          thirdTempo, thirdTempo * 2.0f, thirdTempo / 2.0f};
    // Coverage is worked out before the first of the six is added, so they are compared with the
    // multiples and not with one another.
    bool covered[6] = {};
    for (int32_t v = 0; v < 6; ++v)
        for (int32_t s = 0; s < count; ++s)
            if (NearTempo(more[v], g_shared.alternatives[s].tempo, 2.5f)) covered[v] = true;
    for (int32_t v = 0; v < 6; ++v)
        if (!covered[v] && more[v] > 0.0f) evaluate(more[v], score / 4.0f, -999);
}

void StartBlockTrackers(BeatAnalysisArea& a, float* tempo) {
    for (int32_t k = 0; k < g_shared.alternativeCount && k < 10; ++k) {
        TempoAlternative& slot = g_shared.alternatives[k];
        const int32_t which[4] = {slot.selected, slot.second, slot.third, slot.fourth};
        const int32_t groups = k == 9 ? 1 : 4;
        int32_t designated = -1;
        for (int32_t g = 0; g < groups; ++g) {
            // Slot k and group g map to one fixed tracker: slot 2's second entry gets 81 + 2 + 10
            // = 93. Slot 9 has its first group only, tracker 90. An active tracker is left
            // running, so a repeated call doesn't restart it.
            const int32_t i = 81 + k + 10 * g;
            if (i >= kTrackerCount || which[g] == -999 || which[g] < 0 || a.trackers[i].active) continue;
            AlternativeEntry& e = slot.entries[which[g]];
            BeatTracker& t = a.trackers[i];
            // The entry's own onset index, the one its aligned start was taken from.
            StartTracker(t, i, slot.tempo, e.alignedStart, e.onsetIndex);
            t.alternativeValue[0] = e.position24;
            t.alternativeValue[1] = e.phaseBin;
            e.blockTracker = i;
            if (g == 0) designated = i;
            // The later groups point to the slot's first block tracker; if that one wasn't started
            // in this call, each points to itself.
            t.designated = designated >= 0 ? designated : i;
            t.barPhase = -999;
        }
        if (tempo) *tempo = slot.tempo;
    }
}

bool RunWizardAutoAnalysis(ProjektInfo* pi, WizardTempoResult& result) {
    ClearTempoAlternatives();
    ClearGlobalAnalysis();
    BeatAnalysisArea& a = GlobalAnalysis();
    PrepareGlobalBeatTracking(pi, pi);
    a.wizardFlag = 1;
    // A start given by the wizard is fixed; without one the analysis first looks
    // for where the music starts.
    a.foundStart = std::max(0, g_shared.analysisStart);
    a.restartSearch = a.foundStart == 0 ? 1 : 0;
    for (int32_t& c : result.cleared) c = 0;
    g_shared.result = result;
    if (!AnalyseWholeObject(pi)) {
        // The start stays the wizard's; other analyses count from the range again.
        a.foundStart = a.restartSearch = 0;
        KeepRunning = 1;
        return false;
    }
    float second = 0.0f, third = 0.0f;
    int32_t onsetIndex = 0, first = 0;
    float b = SelectBestTracker(a, &second, &third, &onsetIndex, &first);
    a.referenceTempo = b;
    ClearTempoAlternatives();
    result.tempo = b;
    result.start = result.sub[0] = first;
    result.sub[1] = a.referenceValue2;
    // An exact match of tempo and start is tried first, then one with a tempo from 117.5 to just
    // under 122.5 for b 120, and last the analysis's own best tracker. If that index lies outside
    // the table, main is null and its score counts as 0.
    int32_t e = -1;
    for (int32_t i = 0; i < kTrackerCount && e < 0; ++i)
        if (a.trackers[i].currentTempo == b && a.trackers[i].startPosition == first) e = i;
    for (int32_t i = 0; i < kTrackerCount && e < 0; ++i)
        if (a.trackers[i].currentTempo >= b - 2.5f && a.trackers[i].currentTempo < b + 2.5f &&
            a.trackers[i].startPosition == first)
            e = i;
    if (e < 0) e = a.tempo.bestTracker;
    const BeatTracker* main = e >= 0 && e < kTrackerCount ? &a.trackers[e] : nullptr;
    result.status = 0;
    float tempo = b;
    // Status tells where the tempo came from: 0 the selected tracker, 1 the analysis's current
    // tempo, 2 the fixed 120 when both are zero.
    if (b == 0.0f) {
        result.status = 1;
        tempo = a.tempo.currentTempo;
        if (main) result.start = main->startPosition, result.sub[0] = main->phaseAt24, result.sub[1] = main->phaseBin;
        a.referenceTempo = tempo;
    }
    if (tempo == 0.0f) {
        result.status = 2;
        tempo = 120.0f;
    }
    result.tempo = tempo;
    SetWizardTempo(tempo);
    a.referenceTempo = tempo;
    result.tempoCopy = tempo;
    BuildTempoAlternatives(a, tempo, static_cast<float>(result.start), static_cast<float>(result.sub[0]),
                           result.sub[1], a.tempo.secondTempo, a.tempo.thirdTempo, main ? main->score : 0.0f, e);
    if (GetTempoWizardHooks().prepareDisplay) GetTempoWizardHooks().prepareDisplay();
    if (GetTempoWizardHooks().rankHypotheses) {
        // Each tracker is one hypothesis: its period drift is the error, a running
        // tracker with a tempo is valid, and its tempo deviation the second error.
        std::vector<float> table(3 * kTrackerCount);
        for (int32_t i = 0; i < kTrackerCount; ++i) {
            const BeatTracker& k = a.trackers[i];
            table[3 * i] = std::fabs(k.periodDrift);
            table[3 * i + 1] = k.active && k.currentTempo > 0.0f ? 1.0f : 0.0f;
            table[3 * i + 2] = std::fabs(k.tempoDeviation);
        }
        GetTempoWizardHooks().rankHypotheses(table.data());
    }
    // Saved before the clearing, because a refers to the global area: after it, a and main hold
    // nothing of the run. The start and phase values below come from the slots in g_shared.
    g_shared.analysisStart = a.foundStart;
    ClearGlobalAnalysis();
    if (g_shared.alternativeCount > 0) {
        const TempoAlternative& slot = g_shared.alternatives[g_shared.chosenAlternative];
        for (const AlternativeEntry& x : slot.entries)
            if (x.selected == 1) {
                result.start = x.alignedStart;
                result.sub[0] = x.position24;
                result.sub[1] = x.phaseBin;
                break;
            }
        result.chosenAlternative = g_shared.chosenAlternative;
    }
    g_shared.result = result;
    return true;
}

void ApplyWizardTempo(ProjektInfo* pi, WizardTempoResult& result) {
    PrepareGlobalBeatTracking(pi, pi);
    if (result.startMarker == -999) {
        result.status = 3;
        return;
    }
    BeatAnalysisArea& a = GlobalAnalysis();
    a.wizardFlag = 0;
    // The automatic pass ended by clearing the area, so the fallback tempo and the references have
    // to be set anew before the replay.
    SetWizardTempo(result.tempo);
    a.referenceTempo = result.tempo;
    a.referenceStart = result.start;
    a.referenceValue = result.sub[0];
    a.referenceValue2 = result.sub[1];
    // The replay counts from the start the automatic analysis used.
    a.foundStart = std::max(0, g_shared.analysisStart);
    a.restartSearch = 0;
    g_shared.result = result;
    AnalyseWholeObject(pi);
    FreeAnalysisBuffers();
    a.wizardFlag = 1;
    a.foundStart = 0;
}
