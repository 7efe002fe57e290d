// The MIDI editor's context, its edit history and its position conversions.
#include "midi/editor/MidiEditorSession.h"

#include <cmath>
#include <algorithm>
#include <cstring>
#include <new>

#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/memory/Memory.h"
#include "midi/MidiProject.h"
#include "midi/editor/MidiEditorOutput.h"
#include "midi/editor/MidiEditorSettings.h"
#include "ui/time/TimeFormat.h"
#include "ui/time/TimeText.h"

namespace {
// Keeps the one editor session, fills it from a project and an optional object, and records edits
// as whole copies of the event array. Filling stores pointers into the edited project, so the
// snapshot functions read and replace that project's events in place, and the session has to be
// refilled before the project goes away. A history reset stores the starting state, each push
// stores the state after an edit, and undo, redo and revert put a stored copy back. The
// conversions use the project's sample rate and tempo map, and the bar-line and grid functions
// build on them.
MidiEditorSession g_editorSession;
bool g_editorExists = false;
constexpr int kEditSnapshotMemType = 41;
constexpr int kEditEventArrayMemType = 17;

// Zero stands for no usable rate, which the conversions test before they divide or call the tempo
// map.
int32_t SessionRate(const MidiEditorSession* c) {
    return c && c->project && c->project->pi_SampleRate > 0 ? c->project->pi_SampleRate : 0;
}

SampleInfo* SessionTrackAt(ProjektInfo* pi, uint32_t index) {
    SampleInfo* t = pi ? HeadOf<SampleInfo>(&pi->pi_TrackList) : nullptr;
    for (uint32_t i = 0; t && i < index; ++i) t = NextOf(t);
    return t;
}

void FreeEditSnapshot(MidiEditSnapshot* s) {
    if (!s) return;
    // Size and memory type are handed back with the block, so bytes must keep its allocated value
    // as long as data is set.
    if (s->data) MyGlobalFree(s->data, s->bytes, kEditSnapshotMemType);
    delete s;
}
}  // namespace

MidiEditorSession* MidiEditorGetSession() { return g_editorExists ? &g_editorSession : nullptr; }
// Detaching only hides the session; its fields and history stay until they are filled again or
// freed.
void MidiEditorAttach(bool exists) { g_editorExists = exists; }
int32_t DefaultMidiOutputDevice() { return GetEngineSettings().GlobalMidiPlayDevice; }

ProjektInfo* MidiEditorEditedProject(const MidiEditorSession* c) {
    if (!c || !c->project) return nullptr;
    return c->object && c->object->ple_Source ? c->object->ple_Source : c->project;
}

// Rebuilds every field from defaults; only the channel map pointer and, on request, the history
// survive. Keep the history only while the same MIDI project stays edited, because a restore
// writes into whichever event array the session points to.
void MidiEditorFillSession(MidiEditorSession* c, ProjektInfo* project, PlayListEntry* object, uint32_t track,
                           bool keepHistory) {
    if (!c) return;
    std::vector<MidiEditSnapshot*> history;
    int32_t current = -1;
    if (keepHistory) {
        // The vector holds raw pointers, so it is moved aside before the assignment below replaces
        // it and would lose the snapshots.
        history.swap(c->history);
        current = c->current;
    } else {
        for (MidiEditSnapshot* s : c->history) FreeEditSnapshot(s);
    }
    MidiChannelMapView* map = c->channelMap;
    *c = MidiEditorSession{};
    c->channelMap = map;
    if (!project) {
        c->outputDevice = DefaultMidiOutputDevice();
        return;
    }
    ProjektInfo* m = object && object->ple_Source ? object->ple_Source : project;
    c->eventArray = &m->pi_MidiEvents;
    c->eventBytes = &m->pi_MidiEventBytes;
    c->sysexList = &m->pi_SysEx;
    c->modifiedCounter = &m->pi_Changed;
    c->project = project;
    c->object = object;
    c->track = track;
    // The 44100 fallback applies only to the fields filled here; for such a project SessionRate
    // returns 0 and so do the conversions.
    const double rate = project->pi_SampleRate > 0 ? project->pi_SampleRate : 44100.0;
    const auto ms = [rate](double samples) { return samples / rate * 1000.0; };
    c->lengthMs = std::round(ms(m->pi_Length));
    c->meterNumerator = project->pi_MeterNumerator > 0 ? project->pi_MeterNumerator : 4;
    c->meterDenominator = project->pi_MeterDenominator > 0 ? project->pi_MeterDenominator : 4;
    c->tempo = project->pi_Tempo > 0 ? project->pi_Tempo : 120.0;
    c->ppq = project->pi_Resolution > 0 ? project->pi_Resolution : 384;
    c->sourceTrackFilter = 255;
    c->timeScale = 1.0;
    if (keepHistory) {
        c->history.swap(history);
        c->current = current;
    }
    const RangeInfo& range = project->pi_RangeInfo;
    if (object) {
        if (object->ple_Stretch > 0) c->timeScale = object->ple_Stretch;
        c->sourceOffsetMs = ms(object->ple_SourceStart);
        // For a looped object the length is one pass of the loop. A loop with no extent is ignored
        // and the source range counts instead.
        const bool looped = ple_Looped(object) && ple_LoopEnd(object) > ple_LoopStart(object);
        c->lengthMs = looped ? ms(ple_LoopEnd(object) - ple_LoopStart(object))
                             : ms(object->ple_SourceEnd - object->ple_SourceStart);
        if (c->channelMap) c->sourceTrackFilter = c->channelMap->sourceTrackFilter;
        c->objectStartMs = ms(object->ple_StartZeit);
        const int32_t cursor = range.ri_Left;
        // The end is exclusive, and a cursor outside the object leaves cursorMs at 0.
        if (cursor >= object->ple_StartZeit && cursor < object->ple_EndZeit)
            c->cursorMs = ms(cursor - object->ple_StartZeit);
        // Range positions count from the object's start, so they are negative when the range
        // begins before it.
        c->rangeStartMs = ms(range.ri_Left - object->ple_StartZeit);
        c->rangeEndMs = ms(range.ri_Right - object->ple_StartZeit);
        // The origin of the object's MIDI data on the tempo map, on a 1/64 quarter
        // note when it lies within a sample of one.
        const double originSamples = double(object->ple_StartZeit) - object->ple_SourceStart;
        // This is where sample 0 of the source would lie. An object at 88200 whose source starts
        // at 44100 has its origin at sample 44100, which is beat 2 at 44100 Hz and a constant 120
        // quarter notes a minute.
        double origin = SamplesToBeats(project, originSamples, nullptr, BEATS_QUARTERS);
        const double snapped = std::round(origin * 64.0) / 64.0;
        if (std::fabs(BeatsToSamples(project, snapped, nullptr, BEATS_QUARTERS) - originSamples) <= 1.0) origin = snapped;
        c->originBeats = origin;
        if (SampleInfo* t = SessionTrackAt(project, track)) {
            c->outputDevice = t->si_MidiSettings[1];
            c->instrumentSlot = TrackInstrumentSlot(project, t);
        }
    } else {
        // Without an object, positions count from the project's start. An empty range leaves both
        // bounds at 0, and the range end is cut at the project's length.
        if (range.ri_Right > range.ri_Left) {
            c->rangeStartMs = ms(range.ri_Left);
            c->rangeEndMs = std::min(ms(range.ri_Right), ms(m->pi_Length));
        }
        c->cursorMs = ms(range.ri_Left);
        c->outputDevice = DefaultMidiOutputDevice();
    }
}

void MidiEditorMarkModified(MidiEditorSession* c) {
    if (!c || !c->project) return;
    ++c->project->pi_Changed;
    ProjektInfo* m = MidiEditorEditedProject(c);
    // An object's source has its own counter, so both projects are marked; when they are the same
    // one it is counted once.
    if (m && m != c->project) ++m->pi_Changed;
}

// ---------------------------------------------------------------------------
// Edit history

void MidiEditorFreeHistory(MidiEditorSession* c) {
    if (!c) return;
    for (MidiEditSnapshot* s : c->history) FreeEditSnapshot(s);
    c->history.clear();
    c->current = -1;
}

// The state pushed here gets index 0, the furthest point undo can reach and the one revert returns
// to.
void MidiEditorResetHistory(MidiEditorSession* c) {
    if (!c) return;
    MidiEditorFreeHistory(c);
    MidiEditorPushSnapshot(c);
}

// Call this after an edit, not before: the entry at current has to equal the live events, since
// undo restores the one before it.
void MidiEditorPushSnapshot(MidiEditorSession* c) {
    if (!c || !c->eventArray || !c->eventBytes) return;
    // Entries after the current one are the redo steps, and a new edit discards them. With four
    // entries and current at 1, two are freed and the new one gets index 2.
    while (static_cast<int32_t>(c->history.size()) > c->current + 1) {
        FreeEditSnapshot(c->history.back());
        c->history.pop_back();
    }
    auto* s = new (std::nothrow) MidiEditSnapshot;
    if (!s) return;
    s->modified = c->modifiedCounter ? *c->modifiedCounter : 0;
    s->bytes = *c->eventBytes;
    if (s->bytes > 0 && *c->eventArray) {
        s->data = static_cast<uint8_t*>(MyGlobalAlloc(s->bytes, kEditSnapshotMemType));
        // The entry is discarded when its copy cannot be allocated, because an entry without data
        // would restore as an empty array.
        if (!s->data) {
            delete s;
            return;
        }
        std::memcpy(s->data, *c->eventArray, static_cast<size_t>(s->bytes));
    } else {
        // Null data with zero bytes is a valid entry that stands for an array without events.
        s->bytes = 0;
    }
    c->history.push_back(s);
    c->current = static_cast<int32_t>(c->history.size()) - 1;
}

void MidiEditorRestoreSnapshot(MidiEditorSession* c, MidiEditSnapshot* s) {
    if (!c || !c->eventArray || !c->eventBytes || !s) return;
    if (s->data && s->bytes > 0) {
        // The new block is allocated before the old one is freed, so a failure leaves the events
        // untouched. It is a separate copy with the event array's memory type, because the project
        // will own it while the snapshot stays usable for later restores.
        auto* fresh = static_cast<uint8_t*>(MyGlobalAlloc(s->bytes, kEditEventArrayMemType));
        if (!fresh) return;
        // The free needs the old size, so eventBytes may only be overwritten afterwards.
        if (*c->eventArray) MyGlobalFree(*c->eventArray, *c->eventBytes, kEditEventArrayMemType);
        std::memcpy(fresh, s->data, static_cast<size_t>(s->bytes));
        *c->eventArray = fresh;
        *c->eventBytes = s->bytes;
    } else {
        if (*c->eventArray) MyGlobalFree(*c->eventArray, *c->eventBytes, kEditEventArrayMemType);
        *c->eventArray = nullptr;
        *c->eventBytes = 0;
    }
    // The counter returns to its value at the time of the snapshot, together with the events.
    if (c->modifiedCounter) *c->modifiedCounter = s->modified;
    // The index follows the snapshot by pointer; one that is not in the history leaves current
    // unchanged.
    for (size_t i = 0; i < c->history.size(); ++i)
        if (c->history[i] == s) c->current = static_cast<int32_t>(i);
}

// Index 0 is the starting state and has nothing before it, and -1 means there is no history.
bool MidiEditorCanUndo(const MidiEditorSession* c) { return c && c->current > 0; }
bool MidiEditorCanRedo(const MidiEditorSession* c) {
    return c && c->current >= 0 && c->current + 1 < static_cast<int32_t>(c->history.size());
}
void MidiEditorUndo(MidiEditorSession* c) {
    if (MidiEditorCanUndo(c)) MidiEditorRestoreSnapshot(c, c->history[static_cast<size_t>(c->current - 1)]);
}
void MidiEditorRedo(MidiEditorSession* c) {
    if (MidiEditorCanRedo(c)) MidiEditorRestoreSnapshot(c, c->history[static_cast<size_t>(c->current + 1)]);
}

// Edits are made directly in the project's event array, so nothing is copied back; the projects
// are marked and the undo steps dropped.
void MidiEditorCommit(MidiEditorSession* c) {
    MidiEditorMarkModified(c);
    MidiEditorFreeHistory(c);
}

void MidiEditorRevert(MidiEditorSession* c) {
    if (!c) return;
    // Pushing discards only entries behind the current one, so the front is still the starting
    // state. It must be restored before the history is freed, and an empty history leaves the
    // events as they are.
    if (!c->history.empty()) MidiEditorRestoreSnapshot(c, c->history.front());
    MidiEditorFreeHistory(c);
}

// ---------------------------------------------------------------------------
// Conversions

double EditorMsToSamples(const MidiEditorSession* c, double ms) { return SessionRate(c) ? ms * SessionRate(c) * 0.001 : 0.0; }
double EditorSamplesToMs(const MidiEditorSession* c, double samples) {
    return SessionRate(c) ? samples / SessionRate(c) * 1000.0 : 0.0;
}
double EditorSamplesToBeats(const MidiEditorSession* c, double samples) {
    return SessionRate(c) ? SamplesToBeats(c->project, samples, nullptr, BEATS_QUARTERS) : 0.0;
}
double EditorBeatsToMs(const MidiEditorSession* c, double beats) {
    return SessionRate(c) ? EditorSamplesToMs(c, BeatsToSamples(c->project, beats, nullptr, BEATS_QUARTERS)) : 0.0;
}
double EditorMsToBeats(const MidiEditorSession* c, double ms) {
    return SessionRate(c) ? EditorSamplesToBeats(c, EditorMsToSamples(c, ms)) : 0.0;
}
// The meter outputs are written only when the tempo map supplies a marker with positive values, so
// callers have to preset them, as BuildBeatGrid does with 4 and 4.
double EditorBeatsToMeasures(const MidiEditorSession* c, double beats, int32_t* numerator, int32_t* denominator) {
    if (!SessionRate(c)) return 0.0;
    MarkerListEntry* via = nullptr;
    const double samples = BeatsToSamples(c->project, beats, nullptr, BEATS_QUARTERS);
    const double measures = SamplesToBeats(c->project, samples, &via, 0);
    if (via) {
        if (numerator && via->mle_Value1 > 0) *numerator = via->mle_Value1;
        // A meter unit shorter than a 64th would make the grid walk endless.
        if (denominator && via->mle_Value2 > 0) *denominator = std::min<int32_t>(via->mle_Value2, 64);
    }
    return measures;
}
double EditorMeasuresToBeats(const MidiEditorSession* c, double measures) {
    if (!SessionRate(c)) return 0.0;
    return SamplesToBeats(c->project, BeatsToSamples(c->project, measures, nullptr, 0), nullptr, BEATS_QUARTERS);
}
// The small tolerance keeps a position that is already on a bar line there: 3.0000000001 measures
// stays at 3 instead of moving on to 4.
double NextBarLine(double beats, const MidiEditorSession* c) {
    return EditorMeasuresToBeats(c, std::ceil(EditorBeatsToMeasures(c, beats, nullptr, nullptr) - 1e-9));
}
// Here the tolerance works the other way, so 2.9999999999 measures counts as bar 3 and does not
// drop to 2.
double PrevBarLine(double beats, const MidiEditorSession* c) {
    return EditorMeasuresToBeats(c, std::floor(EditorBeatsToMeasures(c, beats, nullptr, nullptr) + 1e-9));
}

double BeatsToSamplesAs(ProjektInfo* project, double value, int32_t unit) {
    if (!project || (unit != 2 && unit != 4)) return 0.0;
    return BeatsToSamples(project, value, nullptr, unit == 4 ? BEATS_QUARTERS : 0);
}
double SamplesToBeatsAs(ProjektInfo* project, double samples, int32_t unit) {
    if (!project || (unit != 2 && unit != 4)) return 0.0;
    return SamplesToBeats(project, samples, nullptr, unit == 4 ? BEATS_QUARTERS : 0);
}

void MidiEditorFormatPosition(const MidiEditorSession* c, double ms, char* out, size_t outSize) {
    if (!c || !out || outSize == 0) return;
    // The text is terminated before the rate check, so a session without a usable rate yields an
    // empty string.
    out[0] = 0;
    if (!SessionRate(c)) return;
    // Adding one half before the cut rounds positions from zero upwards to the nearest sample.
    const auto samples = static_cast<int64_t>(ms * SessionRate(c) * 0.001 + 0.5);
    FormatPositionAs(GetMidiEditorPrefs().MidiEditorRadix, c->project, samples, out, 0, 0, 0, outSize);
}

double GetEventPosition(const MidiEditorSession* c, const MidiEvent* e, int32_t unit) {
    if (!c || !c->project || !e) return 0.0;
    const double scale = c->timeScale > 0 ? c->timeScale : 1.0;
    // Stored quarters are in the unstretched data. With a scale of 2 and an origin of 1, an event
    // at quarter 8 appears at 8 / 2 + 1 = 5.
    if (unit == 4) return e->me_Quarters / scale + c->originBeats;
    if (unit == 512) return e->me_Quarters / scale;
    return 0.0;
}

// Reverses GetEventPosition for unit 4, so beat 5 with scale 2 and origin 1 is stored as quarter
// 8; with another unit the event is left alone.
void SetEventPosition(const MidiEditorSession* c, MidiEvent* e, double beats, int32_t unit) {
    if (!c || !c->project || !e || unit != 4) return;
    const double scale = c->timeScale > 0 ? c->timeScale : 1.0;
    // Quarters relative to the object's MIDI data; every time field follows from the tempo map.
    SetMidiEventTime(c->project, c->object, e, (beats - c->originBeats) * scale, kEventTimeQuarters, nullptr);
}

void MidiEditorPlaceEventsByTime(MidiEditorSession* c) {
    ProjektInfo* m = MidiEditorEditedProject(c);
    const double rate = SessionRate(c);
    const int32_t n = MidiEventCount(m);
    if (!m || !c->project || rate <= 0 || n == 0) return;
    const double scale = c->timeScale > 0 ? c->timeScale : 1.0;
    const double originSamples = BeatsToSamples(c->project, c->originBeats, nullptr, BEATS_QUARTERS);
    const double originMeasures = SamplesToBeats(c->project, originSamples, nullptr, 0);
    for (int32_t i = 0; i < n; ++i) {
        MidiEvent& e = MidiEventsOf(m)[i];
        // Event times are seconds in the unstretched data. At 44100 Hz and scale 2, an event at 3
        // s lies 66150 samples after the origin.
        const double at = originSamples + e.me_Time * rate / scale;
        // Multiplying by the scale cancels the division in GetEventPosition, so the event is shown
        // at the place its time gives.
        e.me_Quarters = (SamplesToBeats(c->project, at, nullptr, BEATS_QUARTERS) - c->originBeats) * scale;
        e.me_Measures = SamplesToBeats(c->project, at, nullptr, 0) - originMeasures;
    }
}

void BuildBeatGrid(std::vector<int32_t>* beats, std::vector<int32_t>* bars, int32_t left, int32_t right, double s,
                   double e, const MidiEditorSession* c) {
    if (beats) beats->clear();
    if (bars) bars->clear();
    // Both lists are already cleared, so an empty view leaves no old lines behind. The negated
    // comparison also rejects NaN, and past this point the beats per pixel are positive.
    if (!SessionRate(c) || right <= left || !(e > s)) return;
    const double p = (e - s) / (right - left);
    // The offset turns beats into pixels by one division and one addition. For beats 4 to 12 over
    // pixels 0 to 800, p is 0.01 and x0 about -400, so beat 8 lands on 400. The tiny addend keeps
    // an exact pixel from being cut to the one below.
    const double x0 = left - s / p + 0.0000001;
    int32_t num = 4, den = 4;
    // The walk begins at the bar line at or before the view, because beats are counted from there,
    // and then advances to the first one inside the view.
    const double m = std::floor(EditorBeatsToMeasures(c, s, &num, &den) + 1e-9);
    double r = EditorMeasuresToBeats(c, m);
    // The step is one meter unit in quarter notes: 1 for a denominator of 4, 0.5 for 8.
    double step = 4.0 / den;
    while (r < s - 1e-9) {
        r += step;
        EditorBeatsToMeasures(c, r, &num, &den);
        step = 4.0 / den;
    }
    while (r < e) {
        const auto x = static_cast<int32_t>(r / p + x0);
        // Looking 1/64 of a quarter note past the line picks up a meter change that starts exactly
        // on it.
        const double u = EditorBeatsToMeasures(c, r + 1.0 / 64.0, &num, &den);
        // The tolerance has to cover that look-ahead: in 4/4 it is 1/256 of a measure, well below
        // 1/32, while the next beat is a quarter of a measure away.
        if (std::fabs(u - std::round(u)) <= 1.0 / 32.0) {
            if (bars) bars->push_back(x);
        } else if (step / p >= 8.0) {
            if (beats) beats->push_back(x);
        }
        // The denominator was just read behind this line, so the step to the next one already
        // follows a changed meter.
        step = 4.0 / den;
        r += step;
    }
}
