// Beat slicing (stretch algorithm 0): the source is cut at its beats and every
// slice is placed, unchanged, at its beat's position scaled by the ratio; and the
// beat iterator shared with the marker processes.
#include <algorithm>
#include <new>
#include <vector>

#include "DSP/stretch/EngineInputRing.h"
#include "DSP/stretch/SpliceServices.h"
#include "DSP/stretch/TSPSEngine.h"

BeatStep NextBeat(const int32_t* detectorList, const int32_t* markerList, int32_t useMarkerList, GrainProcess& p,
                  int32_t openStep, int32_t position, int32_t restart) {
    BeatStep b;
    int32_t& i = p.beatIndex;
    int32_t& j = p.nextBeatIndex;
    bool advance = true;
    if (useMarkerList) {
        if (i == 0 && j == 0) j = 1;
        if (restart && position != markerList[i]) {
            b.current = position;
            b.next = markerList[i];
            advance = false;
        } else {
            b.current = markerList[i];
            b.next = markerList[j];
        }
    } else {
        b.current = detectorList[i];
        b.next = detectorList[i + 1];
    }
    if (!p.openSection && b.next != 0) {
        b.kind = 0;
        p.openPosition = 0;
    } else if (p.openSection && b.next != 0) {
        b.current = p.openPosition;
        b.kind = 1;
        p.openPosition = 0;
        p.openSection = 0;
    } else if (!p.openSection) {
        b.next = b.current + openStep;
        b.kind = 2;
        p.openPosition = b.next;
        p.openSection = 1;
        advance = false;
    } else {
        b.current = p.openPosition;
        b.next = p.openPosition + openStep;
        b.kind = 3;
        p.openPosition += openStep;
        advance = false;
    }
    if (advance && (b.kind == 0 || b.kind == 1)) {
        if (useMarkerList) {
            i = i >= 99 ? 0 : i + 1;
            j = j >= 99 ? 0 : j + 1;
        } else {
            ++i;
        }
    }
    return b;
}

int32_t ReadWorkSegment(TSPSEngine& e, int32_t start, int32_t length) {
    GrainSlot& w = e.workSegment;
    if (w.samples) return 1;  // it already holds its frames
    if (length < 0) return 0;
    w.srcStart = start;
    w.srcLength = length;
    w.srcEnd = start + length;
    // Four floats a frame and a margin: stereo frames, and room for the onset
    // measurement's spread of mono frames.
    const size_t need = static_cast<size_t>(length) * 4 + 100;
    try {
        GrowSlotStore(w.store, need);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    w.samples = w.store.data();
    std::fill(w.samples, w.samples + need, 0.0f);
    // Frames before the source start read as silence.
    const int32_t before = std::clamp(-start, 0, length);
    const int32_t ch = e.source.mono ? 1 : 2;
    ReadEngineSource(e, w.samples + static_cast<size_t>(before) * ch, start + before, length - before);
    return 1;
}

void CopyMarkers(int32_t* working, const int32_t* markers) {
    std::copy(markers, markers + kOnsetRingSize, working);
}

namespace {

// The onset correction of a beat: where its attack really starts (c) and an
// offset of its loud part (o); both 0 without the marker list.
void CorrectBeat(TSPSEngine& e, int32_t P, int32_t* c, int32_t* o) {
    *c = *o = 0;
    if (e.beatListChoice != 1) return;
    GrainSlot& w = e.workSegment;
    ReleaseSlot(w);
    if (!ReadWorkSegment(e, P - 1000, 2000)) return;
    float* d = w.samples;
    if (e.source.mono)
        for (int32_t i = 1999; i >= 0; --i) d[2 * i] = d[2 * i + 1] = d[i];
    // The measurement works on the 16-bit scale of the sample reader.
    for (size_t i = 0; i < 4000; ++i) d[i] *= 32768.0f;
    AnalyseOnset(d, 1000, 1000, 2000, 0, c, o);
    ReleaseSlot(w);
    // With the corrections off the beats stay where they are; their offsets still
    // place the slices.
    if (e.correctionsOff) *c = 0;
}

const int32_t* ChosenList(const TSPSEngine& e) {
    return e.beatListChoice == 1 ? e.markerList.data() : e.beatList.data();
}

// Under pitch automation a slice takes the pitch the automation gives over its
// length, read from the slice's source start on (a frozen list keeps the last
// factor). The ratio is held within -24..24 (the main loop reports one outside);
// a ratio of 0 would give no pitch factor at all and stays 1.
void SlicePitch(TSPSEngine& e, int32_t length, bool report) {
    if (!e.factors.automated || !e.automation.on) return;
    e.automation.start = e.sliceSource;
    if (e.automation.frozen) return;
    int32_t frames = 0;
    double r = 1.0, semitones = 0.0;
    ComputeAutomatedFactors(e.automation, length, &frames, &r, &semitones, 0, 1.0);
    if (report && (r < -24.0 || r > 24.0)) EngineTrace("Auto Pitchfaktor falsch");
    r = std::clamp(r, -24.0, 24.0);
    if (r == 0.0) r = 1.0;
    e.factors.segmentPitchFactor = 1.0 / r;
}

// A slice through RenderSegment, split into pieces of the list's limit.
void RenderSlice(TSPSEngine& e, int32_t U, int32_t length) {
    GrainProcess& p0 = e.processes[0];
    SlicePitch(e, length, true);
    const int32_t limit = e.beatListChoice == 1 ? 25000 : 15000;
    const int32_t n = length > limit ? length / limit : 0;
    for (int32_t j = 0; j < n; ++j) RenderSegment(e, e.sliceSource + j * limit, U + j * limit, limit, p0, 1, 0, 0);
    const int32_t rest = length > limit ? length % limit : length;
    if (rest > 0) RenderSegment(e, e.sliceSource + n * limit, U + n * limit, rest, p0, 1, 0, 0);
    if (p0.sourceEnd <= e.source.readOffset + length && e.endMode == 2) e.sliceEnd = e.endFlag = 1;
}

// A stream's beats arrive with its audio. When the slice from the current beat
// has no next beat yet, the slicer would go on in an open stretch of `step`
// frames and could run over a beat that only arrives with that stretch: before
// that, the ring is filled through the stretch, so that a beat inside it is in
// the list and closes the slice at its own position.
void TakeStreamBeatsThrough(TSPSEngine& e, const GrainProcess& p, int32_t step) {
    if (e.beatListChoice == 1 || e.source.sourceKind != 1 || !e.source.ring) return;
    const size_t i = static_cast<size_t>(p.beatIndex);
    if (i + 1 >= e.beatList.size() || e.beatList[i + 1] != 0) return;
    const int32_t from = p.openSection ? p.openPosition : e.beatList[i];
    if (from < 0) return;
    ReadInputRing(*e.source.ring, e, nullptr, from, step, 1, 0);
}

}  // namespace

int32_t BeatSlicing(TSPSEngine& e, int32_t B, int32_t blockEnd, int32_t firstBlock) {
    GrainProcess& p0 = e.processes[0];
    const double ratio = e.factors.requestedRatio;
    if (e.beatList.empty() || e.markerList.empty()) return 0;
    // The detector's list ends at its first 0; the marker list is a ring of 100.
    if (firstBlock || (e.restartRequest && e.endMode == 2)) {
        e.previousShift = 0;
        e.nextOutput = e.sliceSource = p0.start;
        e.restartRequest = e.endBeatSynthesized = 0;
        p0.beatIndex = p0.nextBeatIndex = p0.openSection = p0.openPosition = 0;
        int32_t* list = const_cast<int32_t*>(ChosenList(e));
        for (int32_t i = 0; i < 100; ++i) {
            int32_t P = list[i];
            if (i == 99 && P == 0) {
                P = e.endBeatPosition = p0.start + 8000;
                e.endBeatSynthesized = 1;
            }
            int32_t c = 0, o = 0;
            if (P != 0) CorrectBeat(e, P, &c, &o);
            e.previousCorrection = c;
            if (P != 0 && P - c > B) {
                p0.beatIndex = i;
                p0.nextBeatIndex = i + 1;
                const int32_t limit = e.beatListChoice == 1 ? 45000 : 25000;
                const int32_t length = std::min(P - c - B, limit);
                if (P - c - B > limit) EngineTrace("erstes Grain Slicing zu lang noch nicht abgefangen");
                SlicePitch(e, length, false);
                RenderSegment(e, B, B, length, p0, 1, 0, 0);
                e.shift = static_cast<int32_t>(o * ratio - o);
                e.nextOutput = static_cast<int32_t>((P - c - B) * ratio + B + e.shift - e.previousShift);
                e.sliceSource += P - c - B;
                // Process 0's source position follows the slices: the input ring's
                // pull and the preview's look-ahead keep the beat detector that far
                // ahead of the furthest process source.
                p0.sourcePosition = e.sliceSource;
                e.previousShift = e.shift;
                break;
            }
        }
        // The synthesised beat stands in the list, so that the iterator goes on from it.
        if (e.endBeatSynthesized && list[99] == 0) list[99] = e.endBeatPosition;
    }
    const int32_t* list = ChosenList(e);
    for (int32_t guard = 0; guard < 1000 && e.nextOutput >= B && e.nextOutput < blockEnd; ++guard) {
        TakeStreamBeatsThrough(e, p0, 8000);
        const BeatStep s = NextBeat(e.beatList.data(), e.markerList.data(), e.beatListChoice == 1, p0, 8000, p0.start, 0);
        (void)list;
        int32_t c = 0, o = 0, Pc = s.current, Nc = s.next;
        if (s.kind == 0) {
            CorrectBeat(e, s.next, &c, &o);
            Pc = s.current - e.previousCorrection;
            Nc = s.next - c;
        }
        int32_t length = Nc - Pc;
        const int32_t raw = s.next - s.current;
        if (length < 0 && raw > 0) {
            length = raw + e.previousCorrection;
            Nc = s.next;
            c = o = 0;
        }
        e.previousCorrection = c;
        if ((length < 0 || length > 80000) && e.endMode == 0) EngineTrace("BM TS Problem");
        if (raw < 0) {
            if (e.endMode == 2) e.sliceEnd = e.endFlag = 1;
            break;
        }
        int32_t U = e.nextOutput;
        if (s.kind == 2) e.markerOutput = e.nextOutput;
        if (s.kind != 0) {
            U = e.markerOutput;
            e.markerOutput = static_cast<int32_t>(length * ratio + U);
        }
        RenderSlice(e, U, length);
        if (length < 1) break;
        e.previousShift = e.shift;
        e.shift = static_cast<int32_t>(o * ratio - o);
        e.sliceSource = Nc;
        p0.sourcePosition = e.sliceSource;
        e.nextOutput = static_cast<int32_t>(length * ratio + e.nextOutput + e.shift - e.previousShift);
        if (e.nextOutput < B) break;
    }
    return 1;
}
