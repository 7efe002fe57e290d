// The tempo map's recomputation over marker list 0 (kept sorted by position).
#include "edit/markers/TempoMapUpdate.h"

#include <cmath>
#include <vector>

#include "edit/objects/ObjectGeometry.h"
#include "edit/objects/ObjectLookup.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/base/Locks.h"
#include "engine/memory/Pools.h"
#include "engine/projects/ChangeNotify.h"
#include "midi/MidiProject.h"
#include "engine/timeline/TempoMap.h"
#include "ui/time/TimeFormat.h"

namespace {

constexpr uint32_t kTmuRetimeMark = 0x40000;  // mle_Flags3, only during one pass
constexpr uint32_t kTmuOwnMeter = 0x400;      // a tempo marker that keeps a meter of its own

int32_t TmuNumerator(const MarkerListEntry* m) { return m->mle_Value1 > 0 ? m->mle_Value1 : 4; }
int32_t TmuDenominator(const MarkerListEntry* m) { return m->mle_Value2 > 0 ? m->mle_Value2 : 4; }

// Measures per sample per BPM at a meter: the inverse of the samples of one bar at
// 120 BPM, divided by 120.
double TmuMeasuresPerSamplePerBpm(double rate, int32_t n, int32_t d) {
    return static_cast<double>(d) / (rate * 60.0 * 4.0 * n);
}

void TmuUnlink(ProjektInfo* pi, MarkerListEntry* m) { RemoveNode(&m->node, &pi->pi_MarkerCounts[0]); }

}  // namespace

bool UpdateTempoMap(ProjektInfo* pi, int userEdit, MarkerListEntry* changed) {
    if (!pi) return false;
    const double rate = pi->pi_SampleRate >= 1 ? pi->pi_SampleRate : 44100.0;
    int32_t runNum = pi->pi_MeterNumerator > 0 ? pi->pi_MeterNumerator : 4;
    int32_t runDen = pi->pi_MeterDenominator > 0 ? pi->pi_MeterDenominator : 4;
    float runTempo = static_cast<float>(pi->pi_Tempo >= 1.0 ? pi->pi_Tempo : 120.0);
    const uint32_t options = GetEngineSettings().Flags6;
    const bool keepMarkers = userEdit && (options & 0x400000);
    const bool keepTempoMarkers = userEdit && !(options & 0x800000);

    if (pi->pi_Flags2 & PI_FLAGS2_TEMPO_MAP_OFF) {
        ResetTempoStart(pi);
        return true;
    }
    // The pass unlinks markers and puts them back where they now belong: under the
    // list lock from the first change on, so that no marker is left out of its list.
    // Without the lock nothing is recomputed.
    ListAccess la(1);
    if (la.Failed()) return false;
    ResetTempoStart(pi);

    EngineList* list = &pi->pi_MarkerLists[0];
    {
        int32_t left = pi->pi_MarkerCounts[0];
        for (MarkerListEntry* m = HeadOf<MarkerListEntry>(list); m && left > 0; m = NextOf(m), --left)
            m->mle_Flags3 |= kTmuRetimeMark;
    }

    MarkerListEntry* const start = &pi->pi_TempoStart;
    MarkerListEntry* prev = start;
    bool passed = false;
    // Every marker is handled once; one moved forward is met again without its mark
    // and is then only recomputed. The walk is bounded by the list's count twice over.
    int32_t budget = pi->pi_MarkerCounts[0] * 2 + 2;
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(list); m && budget > 0; --budget) {
        MarkerListEntry* next = NextOf(m);
        if (!(m->mle_Flags & MLE_TEMPO_MARKER)) {
            m = next;
            continue;
        }
        uint32_t& state = m->mle_State;
        const bool snapToBar = (state & (MLE_STATE_METER | kTmuOwnMeter)) != 0;
        const bool keepQuarter = keepTempoMarkers && passed &&
                                 !(state & (MLE_STATE_BAR_POSITION | MLE_STATE_INVALID)) && m->mle_Quarters > 0;
        if ((m->mle_Flags3 & kTmuRetimeMark) && (snapToBar || keepQuarter)) {
            double t = runTempo;
            if ((state & MLE_STATE_RAMP) && !(state & MLE_STATE_METER)) t = (runTempo + m->mle_Tempo) / 2.0;
            if (t > 0) {
                const double spq = rate * 60.0 / t;
                double dq;
                if (keepQuarter) {
                    double q = m->mle_Quarters;
                    if (snapToBar) q = std::floor(q + 0.5);
                    dq = q - prev->mle_Quarters;
                } else {
                    const double bars = std::floor((m->mle_Start - double(prev->mle_Start)) / spq * runDen / runNum *
                                                       0.25 +
                                                   prev->mle_Measure + 0.5);
                    dq = (bars - prev->mle_Measure) * runNum / runDen * 4.0;
                }
                const double ds = dq * spq;
                if (dq >= 0 && ds >= 0 && prev->mle_Start + ds != double(m->mle_Start)) {
                    TmuUnlink(pi, m);
                    m->mle_Start = TruncateToInt32(prev->mle_Start + ds);
                    if (ds == 0 && prev != start)
                        InsertNode(list, &m->node, &prev->node, &pi->pi_MarkerCounts[0]);
                    else
                        InsertCursorSorted(pi, m, 0);
                }
            }
        }
        m->mle_Slope = 0.0;
        m->mle_Flags3 &= ~kTmuRetimeMark;
        m->mle_End = -1;
        double b = prev->mle_Tempo;
        double f = prev->mle_Slope;
        if (state & MLE_STATE_METER) m->mle_Tempo = runTempo;
        // A tempo marker without a usable tempo (below 1 BPM, as one whose tempo was
        // never set) would stop the time line there: it takes the tempo in force.
        if (!(state & (MLE_STATE_METER | MLE_STATE_BAR_POSITION)) && !(m->mle_Tempo >= 1.0)) m->mle_Tempo = runTempo;
        if (!(state & (MLE_STATE_METER | kTmuOwnMeter))) {
            m->mle_Value1 = runNum;
            m->mle_Value2 = runDen;
        }
        if ((state & MLE_STATE_RAMP) && !(state & MLE_STATE_BAR_POSITION) && prev->mle_Tempo != m->mle_Tempo &&
            prev->mle_Start < m->mle_Start)
            f = (m->mle_Tempo - prev->mle_Tempo) / (double(m->mle_Start) - prev->mle_Start) * rate;
        const double a = prev->mle_Tempo;
        const int32_t n = TmuNumerator(prev), d = TmuDenominator(prev);
        const double k = TmuMeasuresPerSamplePerBpm(rate, n, d);
        const double span = double(m->mle_Start) - prev->mle_Start;
        if (state & MLE_STATE_BAR_POSITION) {
            if (state & kTmuOwnMeter) m->mle_Measure = std::floor(m->mle_Measure + 0.5);
            if (prev->mle_Start == m->mle_Start || m->mle_Measure <= prev->mle_Measure + 0.001) {
                state |= MLE_STATE_INVALID;
            } else {
                const double avg = (m->mle_Measure - prev->mle_Measure) / span / k;
                if (prev != start && !(prev->mle_State & (MLE_STATE_BAR_POSITION | MLE_STATE_METER)))
                    state |= MLE_STATE_RAMP;
                if (state & MLE_STATE_RAMP) {
                    const double endTempo = 2.0 * avg - prev->mle_Tempo;
                    if (endTempo < 1.0) {
                        state |= MLE_STATE_INVALID;
                    } else {
                        m->mle_Tempo = endTempo;
                        f = (endTempo - prev->mle_Tempo) / span * rate;
                    }
                } else {
                    m->mle_Tempo = avg;
                    b = avg;
                }
            }
        } else if (std::fabs(f) > 1e-6) {
            m->mle_Measure = prev->mle_Measure + span * (m->mle_Tempo + a) * k * 0.5;
        } else {
            m->mle_Measure = prev->mle_Measure + span * k * a;
        }
        m->mle_Quarters = prev->mle_Quarters + (m->mle_Measure - prev->mle_Measure) * n / d * 4.0;
        if (!(state & MLE_STATE_INVALID)) {
            prev->mle_Tempo = b;
            prev->mle_Slope = f;
            prev->mle_End = m->mle_Start;
            if (state & (MLE_STATE_METER | kTmuOwnMeter)) {
                runNum = TmuNumerator(m);
                runDen = TmuDenominator(m);
            }
            prev = m;
            if (!(state & MLE_STATE_METER)) runTempo = static_cast<float>(m->mle_Tempo);
        }
        if (m == changed) passed = true;
        m = next;
    }

    // Plain markers back to their stored quarter positions.
    std::vector<MarkerListEntry*> moved;
    int32_t left = pi->pi_MarkerCounts[0];
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(list); m && left > 0; --left) {
        MarkerListEntry* next = NextOf(m);
        const bool marked = (m->mle_Flags3 & kTmuRetimeMark) != 0;
        m->mle_Flags3 &= ~kTmuRetimeMark;
        if (keepMarkers && marked && m->mle_Quarters > 0) {
            const int32_t p = TruncateToInt32(BeatsToSamples(pi, m->mle_Quarters, nullptr, BEATS_QUARTERS));
            if (p > 0 && p != m->mle_Start) {
                TmuUnlink(pi, m);
                m->mle_Start = p;
                moved.push_back(m);
            }
        }
        m = next;
    }
    for (MarkerListEntry* m : moved) InsertCursorSorted(pi, m, 0);
    return true;
}

// ---- musical positions ---------------------------------------------------------------

namespace {

constexpr uint32_t kTmuTrackLocked = 0x40;  // si_TrackFlags: the track is locked

double TmuQuarters(ProjektInfo* pi, double samples) { return SamplesToBeats(pi, samples, nullptr, BEATS_QUARTERS); }
double TmuSamples(ProjektInfo* pi, double quarters) { return BeatsToSamples(pi, quarters, nullptr, BEATS_QUARTERS); }

// Half a sample in quarters at a position.
double TmuTolerance(ProjektInfo* pi, double samples) { return TmuQuarters(pi, samples + 0.5) - TmuQuarters(pi, samples); }

// The stored value stays unless the position drifted by the tolerance; then the
// position's quarters, or the 1/64 quarter they lie within the tolerance of.
double TmuKeepOrStore(double stored, double q, double tolerance) {
    if (std::fabs(stored - q) < tolerance) return stored;
    const double snapped = std::floor(q * 64.0 + 0.5) / 64.0;
    return std::fabs(snapped - q) < tolerance ? snapped : q;
}

bool TmuIsMidiObject(const PlayListEntry* o) {
    return o && o->ple_Source && (o->ple_Source->pi_SampleFlags & SF_MIDI) && o->ple_Source->pi_MidiEvents;
}

double TmuStretch(const PlayListEntry* o) { return o->ple_Stretch >= 0.01f ? o->ple_Stretch : 1.0; }
double TmuRate(const ProjektInfo* pi) { return pi->pi_SampleRate >= 1 ? pi->pi_SampleRate : 44100.0; }

// The quarters of the events of a MIDI project whose zero point lies at `zero`.
void TmuStoreEvents(ProjektInfo* pi, ProjektInfo* midi, double zero, double zeroQ, double stretch) {
    MidiEvent* ev = MidiEventsOf(midi);
    const double rate = TmuRate(pi);
    for (int32_t i = 0, n = MidiEventCount(midi); i < n; ++i) {
        const double at = zero + ev[i].me_Time * rate / stretch;
        ev[i].me_Quarters = TmuKeepOrStore(ev[i].me_Quarters, TmuQuarters(pi, at) - zeroQ, TmuTolerance(pi, at));
    }
}

// Every event back at its stored quarters from the zero point; in end mode the change
// of the last event before the old end is returned in seconds.
double TmuRetimeEvents(ProjektInfo* pi, const PlayListEntry* o, ProjektInfo* midi, double zeroQ, double stretch,
                       double endSeconds, bool endMode) {
    MidiEvent* ev = MidiEventsOf(midi);
    double oldLast = -1, newLast = -1, lastQ = 0;
    for (int32_t i = 0, n = MidiEventCount(midi); i < n; ++i) {
        const double old = ev[i].me_Time;
        // All time fields from the absolute quarter position on the project's map.
        SetMidiEventTime(pi, o, &ev[i], zeroQ + ev[i].me_Quarters, kEventTimeQuarters | kEventTimeAbsolute, nullptr);
        // A stretched object plays its events that much later.
        if (stretch != 1.0) SetMidiEventSeconds(&ev[i], ev[i].me_Time * stretch);
        if (endMode && old < endSeconds) {
            oldLast = old;
            newLast = ev[i].me_Time;
            lastQ = ev[i].me_Quarters;
        }
    }
    if (!endMode || oldLast <= 0 || newLast <= 0 || lastQ <= 0) return 0.0;
    return newLast - oldLast;
}

void TmuApplyObject(ProjektInfo* pi, PlayListEntry* o, uint32_t flags, bool audio, bool midi) {
    const bool isMidi = TmuIsMidiObject(o);
    const bool move = isMidi ? midi : audio;
    const bool trimEnd = isMidi && midi;
    const double stretch = TmuStretch(o), rate = TmuRate(pi);
    const bool endMode = (flags & 0x2000) != 0;
    double endSeconds = 0, endQ = 0;
    if (endMode) {
        endSeconds = (double(o->ple_SourceStart) - o->ple_StartZeit + o->ple_EndZeit) * stretch / rate;
        endQ = TmuQuarters(pi, o->ple_EndZeit);
    }
    if (o->ple_ExtInfo && move && !endMode) {
        const int32_t s = TruncateToInt32(TmuSamples(pi, o->ple_ExtInfo->oe_StartQuarters));
        if (s > 0 && s != o->ple_StartZeit) MoveObjectBy(o, s - o->ple_StartZeit);
        if (trimEnd) {
            const int32_t e = TruncateToInt32(TmuSamples(pi, o->ple_ExtInfo->oe_EndQuarters));
            if (o->ple_StartZeit < e && e != o->ple_EndZeit) TrimObjectEnd(o, e - o->ple_EndZeit, 0);
        }
    }
    if (!isMidi || !midi) return;
    const double zero = double(o->ple_StartZeit) - o->ple_SourceStart;
    const double zeroQ = TmuQuarters(pi, zero);
    ProjektInfo* target = o->ple_Source;
    if (!(flags & 0x1000)) {
        // The object gets a copy of its own: other objects may share the source.
        if (ProjektInfo* copy = CreateMidiSubProject(pi, o->ple_Source, -1, 0xFFFF, 0)) {
            SetObjectMidiProject(pi, o, copy);
            target = copy;
        }
    }
    const double moved = TmuRetimeEvents(pi, o, target, zeroQ, stretch, endSeconds, endMode);
    if (endMode && endQ > 0 && moved != 0.0) {
        const int32_t by = TruncateToInt32(moved * rate / stretch);
        if (o->ple_StartZeit < o->ple_EndZeit + by) TrimObjectEnd(o, by, 0);
    }
}

}  // namespace

void StoreMusicalPositions(ProjektInfo* pi, PlayListEntry* o, double* zeroQuarters) {
    if (!pi) return;
    if (zeroQuarters) *zeroQuarters = 0.0;
    if (o) {
        if (ObjectExtInfo* e = GetObjectExtInfo(o, 1)) {
            e->oe_StartQuarters =
                TmuKeepOrStore(e->oe_StartQuarters, TmuQuarters(pi, o->ple_StartZeit), TmuTolerance(pi, o->ple_StartZeit));
            e->oe_EndQuarters = TmuQuarters(pi, o->ple_EndZeit);
        }
        const double zero = double(o->ple_StartZeit) - o->ple_SourceStart;
        double zeroQ = TmuQuarters(pi, zero);
        const double snapped = std::floor(zeroQ * 64.0 + 0.5) / 64.0;
        if (std::fabs(snapped - zeroQ) < TmuTolerance(pi, zero)) zeroQ = snapped;
        if (zeroQuarters) *zeroQuarters = zeroQ;
        if (TmuIsMidiObject(o)) TmuStoreEvents(pi, o->ple_Source, zero, zeroQ, TmuStretch(o));
        return;
    }
    if (pi->pi_SampleFlags & SF_MIDI) {
        if (pi->pi_MidiEvents) TmuStoreEvents(pi, pi, 0.0, 0.0, 1.0);
    } else if (pi->pi_Kind == 2) {
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
            for (PlayListEntry* x = HeadOf<PlayListEntry>(&t->si_ObjectList); x; x = NextOf(x))
                if (x->ple_Kind == PLE_OBJECT) StoreMusicalPositions(pi, x, nullptr);
    }
    int32_t left = pi->pi_MarkerCounts[0];
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]); m && left > 0; m = NextOf(m), --left)
        if (!(m->mle_Flags & MLE_TEMPO_MARKER))
            m->mle_Quarters = TmuKeepOrStore(m->mle_Quarters, TmuQuarters(pi, m->mle_Start), TmuTolerance(pi, m->mle_Start));
}

bool ApplyMusicalPositions(ProjektInfo* pi, SampleInfo* track, PlayListEntry* o, uint32_t flags) {
    if (!pi) return false;
    const uint32_t options = GetEngineSettings().Flags6;
    const bool audio = (options & 0x100000) != 0;
    const bool midi = !(options & 0x80000) || (flags & 0x8000);
    if (!audio && !midi) return true;
    if (o) {
        TmuApplyObject(pi, o, flags, audio, midi);
        return true;
    }
    if (pi->pi_SampleFlags & SF_MIDI) {
        if (midi && pi->pi_MidiEvents) TmuRetimeEvents(pi, nullptr, pi, 0.0, 1.0, 0.0, false);
        return true;
    }
    if (pi->pi_Kind != 2) return true;
    // The object open in the MIDI editor is re-timed in its own MIDI project (the editor
    // holds it), and the editor is shown it again afterwards.
    NotifyHooks& nh = GetNotifyHooks();
    PlayListEntry* edited = nh.midiEditorGetObject ? nh.midiEditorGetObject() : nullptr;
    int32_t editedTrack = -1, index = 0;
    {
        // The objects are moved, unlinked and put back in order under the list lock, so
        // that none is left out of its track; without the lock nothing moves. (The
        // editor is shown its object once the lock is given up.)
        ListAccess la(1);
        if (la.Failed()) return false;
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++index) {
            if (track && t != track) continue;
            if ((t->si_TrackFlags & kTmuTrackLocked) && !(options & 0x1000000)) continue;
            // The objects that moved go back into the track in position order.
            std::vector<PlayListEntry*> moved;
            for (PlayListEntry* x = HeadOf<PlayListEntry>(&t->si_ObjectList); x; x = NextOf(x))
                if (x->ple_Kind == PLE_OBJECT && (TmuIsMidiObject(x) ? midi : audio)) moved.push_back(x);
            for (PlayListEntry* x : moved) {
                const bool inEditor = x == edited;
                if (inEditor) editedTrack = index;
                TmuApplyObject(pi, x, inEditor ? (flags | 0x1000) : flags, audio, midi);
            }
            for (PlayListEntry* x : moved) RemoveNode(&x->node, &t->si_Objects);
            for (PlayListEntry* x : moved) InsertObjectSorted(x, t);
        }
    }
    if (editedTrack >= 0 && nh.midiEditorSwitchObject) nh.midiEditorSwitchObject(pi, edited, editedTrack);
    return true;
}
