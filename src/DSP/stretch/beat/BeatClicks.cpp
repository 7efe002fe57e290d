// The beat clicks of the playback pass: the clicks a block tracker takes from its
// marked onsets and predicted beats, the filling-in of missed beats, the accent of
// the bar's first beat, and the click tables written into the heard block.
#include "DSP/stretch/beat/BeatClicks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "DSP/stretch/beat/TempoEstimation.h"
#include "DSP/stretch/beat/TempoWizardAnalysis.h"

namespace {

int32_t ClickSlotOf(const BeatAnalysisArea& a, int32_t position) {
    for (int32_t s = 0; s < kOnsetRingSize; ++s)
        if (a.onsetRing[s] == position && position != 0) return s;
    return -1;
}

bool MarkedBeat(const BeatAnalysisArea& a, const BeatTracker& t, int32_t position) {
    const int32_t s = ClickSlotOf(a, position);
    return s >= 0 && t.slotMarks[s] != 0;
}

void AppendClick(BeatTracker& t, int32_t position, int32_t kind) {
    t.clickPositions[t.clickIndex] = position;
    t.clickKinds[t.clickIndex] = kind;
    t.clickIndex = (t.clickIndex + 1) % kOnsetRingSize;
    t.lastClick = position;
    t.clickTaken = 1;
}

// Writes one click at frame `at` of the block: up to 250 frames of the table times
// the gain, as many as the block holds from there.
void WriteClick(float* block, int32_t frames, int32_t mono, const float* table, int32_t& position, int32_t at,
                double gain) {
    for (int32_t k = 0; k < kClickLength; ++k) {
        const int32_t j = at + k;
        // Only the frames within the block take a value of the table: the next click
        // goes on from there.
        if (j < 0 || j >= frames) continue;
        const float v = static_cast<float>(table[position] * gain);
        position = (position + 1) % kClickLength;
        if (mono) {
            block[j] = v;
        } else {
            block[2 * j] = v;
            block[2 * j + 1] = v;
        }
    }
}

}  // namespace

int32_t TrackerPeriod(const BeatTracker& t) {
    return t.currentTempo > 0.0f ? static_cast<int32_t>(2646000.0 / t.currentTempo) : 0;
}

void AddPlayedBeat(BeatTracker& t, int32_t x) {
    const int32_t last = t.beatList[(t.beatListIndex + 99) % 100];
    if (t.beatListCount > 0 && !(x > last) && !(x == 0 && last == 0)) return;
    t.beatList[t.beatListIndex] = x;
    t.beatListIndex = (t.beatListIndex + 1) % 100;
    ++t.beatListCount;
}

bool IsClearOfMarkedBeats(const BeatAnalysisArea& a, const BeatTracker& t, const int32_t* list, int32_t b) {
    const int32_t P = TrackerPeriod(t);
    for (int32_t k = 0; k < kOnsetRingSize; ++k)
        if (list[k] != 0 && std::abs(list[k] - b) < P / 4 && MarkedBeat(a, t, list[k])) return false;
    return true;
}

void PredictClickBeat(const BeatAnalysisArea& a, BeatTracker& t, const int32_t* list, int32_t beat, int32_t mode) {
    const int32_t P = TrackerPeriod(t);
    if (P <= 0) return;
    const double lo = beat + 0.9 * P, hi = beat + 1.1 * P;
    // The next eight listed onsets after the beat.
    int32_t next[8], n = 0;
    for (int32_t k = 0; k < kOnsetRingSize && n < 8; ++k)
        if (list[k] > beat) next[n++] = list[k];
    bool markedThere = false;
    int32_t onsetThere = 0;
    for (int32_t k = 0; k < n; ++k)
        if (next[k] >= lo && next[k] < hi) {
            if (MarkedBeat(a, t, next[k])) markedThere = true;
            else if (onsetThere == 0) onsetThere = next[k];
        }
    bool predictedThere = false;
    for (int32_t b : t.beatRing)
        if (b != 0 && b >= lo && b < hi) predictedThere = true;
    if (!markedThere && !predictedThere) {
        t.beatRing[t.beatRingIndex] = onsetThere != 0 ? onsetThere : static_cast<int32_t>(lo + P / 11.0);
        t.beatRingIndex = (t.beatRingIndex + 1) % kOnsetRingSize;
    }
    // Nothing is heard between two beats: predictions (and, for an onset beat, the
    // marks of the next onsets) strictly inside the beat are cleared.
    const double in0 = beat + 0.2 * P, in1 = beat + 0.8 * P;
    for (int32_t& b : t.beatRing)
        if (b > in0 && b < in1) b = 0;
    if (mode == 0) {
        for (int32_t k = 0; k < n; ++k)
            if (next[k] > in0 && next[k] < in1) {
                const int32_t s = ClickSlotOf(a, next[k]);
                if (s >= 0) t.slotMarks[s] = 0;
            }
        // Predictions next to a marked beat give way to it.
        for (int32_t& b : t.beatRing)
            if (b != 0 && b != beat && std::abs(b - beat) < 0.2 * P) b = 0;
        if (markedThere)
            for (int32_t& b : t.beatRing)
                if (b != 0 && std::abs(b - (beat + P)) < 0.2 * P) b = 0;
    }
}

// The onsets in time order and, in the same order, whether each is one of the
// tracker's beats.
void PrepareClickLists(const BeatAnalysisArea& a, BeatTracker& t, int32_t* list, int32_t* marks) {
    BuildOnsetCopy(a, list);
    if (t.referencePeriodRequest) {
        t.period = a.referenceTempo != 0.0f ? static_cast<int32_t>(2646000.0 / a.referenceTempo) : 20000;
        t.referencePeriodRequest = 0;
    }
    for (int32_t k = 0; k < kOnsetRingSize; ++k) marks[k] = list[k] != 0 && MarkedBeat(a, t, list[k]) ? 1 : 0;
}

void CollectClickBeats(BeatAnalysisArea& a, BeatTracker& t, int32_t from, int32_t to, int32_t p0) {
    if (!t.active) return;
    int32_t list[kOnsetRingSize], marks[kOnsetRingSize];
    PrepareClickLists(a, t, list, marks);
    const int32_t P = TrackerPeriod(t);
    if (P <= 0) return;
    for (int32_t k = 0; k < kOnsetRingSize; ++k) {
        const int32_t o = list[k];
        // A mark the prediction of an earlier beat cleared counts no more.
        if (o == 0 || o < from || o >= to || !marks[k] || !MarkedBeat(a, t, o)) continue;
        PredictClickBeat(a, t, list, o, 0);
        if (!t.clickTaken || std::abs(o - t.lastClick) > P / 3) AppendClick(t, o, 1);
    }
    for (int32_t k = 0; k < kOnsetRingSize; ++k) {
        const int32_t b = t.beatRing[k];
        if (b == 0 || b < from || b >= to || b <= p0) continue;
        PredictClickBeat(a, t, list, b, 1);
        if (t.beatRing[k] != b) continue;
        if (IsClearOfMarkedBeats(a, t, list, b) && (!t.clickTaken || std::abs(b - t.lastClick) > P / 3))
            AppendClick(t, b, 0);
    }
}

int32_t TrackerBarPhase(BeatAnalysisArea& a, int32_t selected, int32_t x) {
    int32_t result = 0;
    for (int32_t i = 80; i < kTrackerCount; ++i) {
        BeatTracker& t = a.trackers[i];
        const int32_t P = TrackerPeriod(t);
        if (P <= 0) continue;
        // The bar starts on a played beat whose running number is a multiple of 4.
        int32_t barStart = -1;
        const int32_t count = std::min(t.beatListCount, 100);
        for (int32_t k = count; k >= 1; --k) {
            const int32_t number = t.beatListCount - k;
            const int32_t e = t.beatList[(t.beatListIndex - k + 200) % 100];
            if (number % 4 == 0 && e > x - 4 * P) {
                barStart = e;
                break;
            }
        }
        if (barStart < 0) continue;
        int32_t r[4];
        for (int32_t k = 0; k < 4; ++k) {
            int32_t v = std::abs(static_cast<int32_t>((static_cast<int64_t>(k) * P - barStart + x) % (4 * P)));
            if (v > 2 * P) v = 4 * P - v;
            r[k] = v;
        }
        int32_t winner = -1;
        for (int32_t k = 0; k < 4; ++k) {
            const int32_t left = r[(k + 3) % 4], right = r[(k + 1) % 4], other = r[(k + 2) % 4];
            if (r[k] < 0.75 * left && r[k] < 0.75 * right && r[k] < 0.9 * other) winner = k;
        }
        if (winner < 0) continue;
        if (winner == 1) winner = 3;
        else if (winner == 3) winner = 1;
        t.barPhase = winner;
        if (i == selected) result = winner;
    }
    return result;
}

void RenderClicks(BeatAnalysisArea& a, BeatTracker& t, ClickTables& tables, float* block, int32_t mono, int32_t from,
                  int32_t to, int32_t start, bool selected) {
    if (!t.active) return;
    TempoWizardShared& w = TempoWizard();
    if (t.barCounter > 3) t.barCounter = 0;
    if (t.barCounter < 0) t.barCounter = 3;
    // The beat in the bar of the next click, found anew when the selection moved to
    // this tracker or a new bar phase was asked for.
    // A requested phase is found at the tapped beat, which becomes the accented one;
    // a new selection keeps the phase of the block's start.
    if (selected && (a.clickTracker != t.index || a.barPhaseRequest)) {
        const int32_t at = a.barPhaseRequest ? a.barPhasePosition : from;
        a.clickTracker = t.index;
        a.barPhaseRequest = 0;
        a.beatInBar = TrackerBarPhase(a, t.index, at);
    }
    const int32_t frames = to - from;
    const int32_t P = TrackerPeriod(t);
    if (P <= 0) return;
    std::vector<int32_t> clicks;
    for (int32_t k = 0; k < kOnsetRingSize; ++k) {
        const int32_t c = t.clickPositions[k];
        if (c != 0 && c >= from && c < to && c >= start) clicks.push_back(c);
    }
    std::sort(clicks.begin(), clicks.end());
    clicks.erase(std::unique(clicks.begin(), clicks.end()), clicks.end());
    const bool write = selected && block && !w.clickMute;
    const double v = w.clickVolume;
    auto play = [&](int32_t at, bool accented, bool filled, bool first) {
        const float* table = tables.b;
        int32_t* position = &tables.positionB;
        double gain;
        if (first) {
            if (accented && !w.accentSound) table = tables.a, position = &tables.positionA;
            gain = accented ? 29788.18 : 21844.67;
        } else if (accented) {
            if (!filled && !w.accentSound) table = tables.a, position = &tables.positionA;
            gain = filled || !w.accentSound ? v * 32767.0 : v * 25800.79;
        } else {
            gain = filled ? v * 32767.0 : v * 25800.79;
        }
        if (write) WriteClick(block, frames, mono, table, *position, at - from, gain);
        AddPlayedBeat(t, at);
        if (selected) {
            w.playedPositions.push_back(at);
            w.playedKinds.push_back(accented ? 3 : 2);
        }
        t.barCounter = (t.barCounter + 1) % 4;
    };
    for (int32_t c : clicks) {
        if (c == start && !t.played) {
            play(c, t.barCounter == a.beatInBar, false, true);
            t.played = 1;
            t.lastPlayed = c;
            continue;
        }
        int32_t n = t.played ? static_cast<int16_t>(static_cast<int32_t>((c - t.lastPlayed) / static_cast<double>(P) + 0.5))
                             : 1;
        if (n <= 0) continue;
        for (int32_t k = n - 1; k >= 0; --k) play(c - k * P, t.barCounter == a.beatInBar, k != 0, false);
        t.played = 1;
        t.lastPlayed = c;
    }
}
