// The MIDI editor's host functions.
#include "midi/editor/MidiEditorHost.h"

#include <cmath>

#include "audio/play/PlayRange.h"
#include "engine/projects/Projekt.h"
#include "midi/MidiProject.h"
#include "midi/MidiRecord.h"
#include "midi/editor/MidiEditorOutput.h"
#include "midi/editor/MidiEditorSession.h"
#include "engine/memory/Pools.h"
#include "engine/signal/ChannelMapFields.h"

namespace {
// This pointer decides whether an editor exists: the calls that act on the window test it first
// and return when it is null. The session is fetched separately and tested as well where it is
// used.
MidiEditorWindow* g_editorWindow = nullptr;
MidiEditorWindowFactory g_editorWindowFactory = nullptr;
bool g_editorFollowSuppressed = false;
MidiEditorProjectZoom g_projectZoom = nullptr;

// Passes 1 to GetObjectChannelMap because setting a bit needs a map to hold it. The other flag
// bits stay: flags 12 with bit 4 switched off give 8.
ObjectChannelMap* SetObjectMuteBit(MidiEditorSession* context, uint8_t bit, bool on) {
    if (!context || !context->object) return nullptr;
    ObjectChannelMap* m = GetObjectChannelMap(context->object, 1);
    if (!m) return nullptr;
    cm_Flags(m) = static_cast<uint8_t>(on ? (cm_Flags(m) | bit) : (cm_Flags(m) & ~bit));
    return m;
}
// Passes 0, so merely asking for the state does not make a map; an object without one reads as not
// muted.
uint32_t ObjectMuteBit(const MidiEditorSession* context, uint8_t bit) {
    if (!context || !context->object) return 0;
    ObjectChannelMap* m = GetObjectChannelMap(context->object, 0);
    return m ? (cm_Flags(m) & bit) : 0;
}

bool IsEditableMidiObject(const PlayListEntry* o) {
    return o && o->ple_Source && (o->ple_Source->pi_SampleFlags & SF_MIDI);
}

// The project gets an undo point for the visit, and a virtual project's object a private
// copy of its MIDI data. The undo point comes first: it keeps the object's reference to
// the data as it was, which the edits (made in the copy) never touch, so that the
// project's Undo takes the whole visit back.
void PrepareEditedObject(ProjektInfo* project, PlayListEntry* object) {
    CreateUndoProjekt(project, 62071, 0, 0);
    if (project->pi_Kind == 2 && object && object->ple_Source) {
        if (ProjektInfo* copy = CreateMidiSubProject(project, object->ple_Source, -1, 0xFFFF, 1))
            SetObjectMidiProject(project, object, copy);
    }
}
}  // namespace

// Registering the window and attaching the session go together; a null window detaches the
// session.
void MidiEditorSetWindow(MidiEditorWindow* window) {
    g_editorWindow = window;
    MidiEditorAttach(window != nullptr);
}
MidiEditorWindow* MidiEditorGetWindow() { return g_editorWindow; }
void SetMidiEditorWindowFactory(MidiEditorWindowFactory factory) { g_editorWindowFactory = factory; }
void MidiEditorSuppressFollow(bool on) { g_editorFollowSuppressed = on; }

// Does nothing while a window is registered or before a factory is installed. The session is fully
// prepared before the factory runs, so the new window finds its data ready. If the factory returns
// null, the session is detached and no window is registered.
void OpenMidiEditor(ProjektInfo* project, PlayListEntry* object, uint32_t track) {
    if (g_editorWindow || !g_editorWindowFactory) return;
    if (project) PrepareEditedObject(project, object);
    MidiEditorAttach(true);
    MidiEditorSession* c = MidiEditorGetSession();
    MidiEditorFillSession(c, project, object, track, false);
    MidiEditorPlaceEventsByTime(c);
    MidiEditorOpenDevice(c);
    MidiEditorResetHistory(c);
    MidiEditorWindow* w = g_editorWindowFactory();
    if (!w) {
        MidiEditorAttach(false);
        return;
    }
    MidiEditorSetWindow(w);
}

// Acts only when the session is showing this project, so closing another project leaves the editor
// alone.
void CloseMidiEditor(ProjektInfo* project) {
    MidiEditorSession* c = MidiEditorGetSession();
    if (!g_editorWindow || !c || c->project != project) return;
    // Switching to no object closes the output device and clears the old object's selection while
    // the session and window are still in place.
    MidiEditorSwitchObject(nullptr, nullptr, 0);
    // The pointer is kept locally because the next steps clear the global. Dismiss comes last, so
    // a host call made during it finds no window and returns.
    MidiEditorWindow* w = g_editorWindow;
    c->project = nullptr;
    MidiEditorSetWindow(nullptr);
    w->Dismiss();
}

void MidiEditorSwitchObject(ProjektInfo* project, PlayListEntry* object, int32_t track) {
    MidiEditorSession* c = MidiEditorGetSession();
    if (!g_editorWindow || !c) return;
    // An object that is not MIDI is refused and the current one stays; a null object passes and
    // empties the editor.
    if (object && !IsEditableMidiObject(object)) return;
    // The same object again is only a refill: the session's own track is kept, and no undo point,
    // private copy or new history is made.
    if (project == c->project && object == c->object) {
        MidiEditorFillSession(c, project, object, c->track, true);
        g_editorWindow->Refresh(false);
        return;
    }
    // The device and the selection belong to the old object, which is reached through the session,
    // so both must be dealt with before the session is filled with the new one.
    MidiEditorCloseDevice(c, true);
    MidiEditorClearSelection(c);
    if (project) PrepareEditedObject(project, object);
    MidiEditorFillSession(c, project, object, static_cast<uint32_t>(track < 0 ? 0 : track), false);
    MidiEditorPlaceEventsByTime(c);
    MidiEditorOpenDevice(c);
    if (project) MidiEditorResetHistory(c);
    g_editorWindow->Refresh(true);
}

PlayListEntry* MidiEditorGetObject() {
    MidiEditorSession* c = MidiEditorGetSession();
    return g_editorWindow && c ? c->object : nullptr;
}

// Turns a project position in samples into a time from the object's start, folded back into the
// first pass of a loop. For an object at 1000..9000 with source start 0 and loop 500..2500,
// position 6000 gives relative 5000 and p 5000. Two whole passes of 2000 have gone by, so the
// result is 1000.
void MidiEditorFollowPosition(ProjektInfo* project, int32_t position, int32_t flag) {
    MidiEditorSession* c = MidiEditorGetSession();
    if (g_editorFollowSuppressed || !g_editorWindow || !c || !c->project) return;
    (void)project;
    double relative = position;
    if (PlayListEntry* o = c->object) {
        const int32_t s = o->ple_StartZeit, e = o->ple_EndZeit;
        relative = double(position) - s;
        if (position >= s && position < e && ple_Looped(o)) {
            const int32_t l = ple_LoopStart(o), n = ple_LoopEnd(o) - l;
            // The cast comes first so that the whole sum is done in 64 bits and cannot overflow
            // int32_t.
            const int64_t p = int64_t(o->ple_SourceStart) - s + position;
            // A positive length keeps the division from failing. Before the loop start is reached,
            // p is below l and nothing is folded.
            if (n > 0 && p >= l) relative -= double((p - l) / n) * n;
        }
    }
    g_editorWindow->SetPlayPosition(std::round(EditorSamplesToMs(c, relative)), flag);
}

void MidiEditorPlaybackState(bool started) {
    if (g_editorWindow) g_editorWindow->PlaybackState(started);
}

void MidiEditorShowRange(ProjektInfo* project, int32_t first, int32_t last, int32_t flag) {
    MidiEditorSession* c = MidiEditorGetSession();
    if (!g_editorWindow || !c || !project) return;
    // The flag is inverted: 0 asks the window for onlyIfInside, any other value does not.
    g_editorWindow->ShowSpan(EditorSamplesToBeats(c, first), EditorSamplesToBeats(c, last), flag == 0);
}

void MidiEditorRefresh() {
    if (g_editorWindow) g_editorWindow->Refresh(false);
}
void MidiEditorPostUpdate() {
    if (g_editorWindow) g_editorWindow->PostUpdate();
}
void MidiEditorRefreshOutputName() {
    if (g_editorWindow) g_editorWindow->RefreshOutputName();
}

bool MidiEditorBeginRecording(MidiEditorSession* c) {
    StartEditorMidiRecording(c ? c->project : nullptr);
    return true;
}

int32_t MidiEditorRecord(MidiEditorSession* c, uint32_t time, uint32_t flags) {
    if (!c || !c->project) return 0;
    const int32_t result = StopEditorMidiRecording(c->project, c->object, time, flags);
    // The refill comes before the placing below, so positions are worked out on the refilled
    // session. Passing true matches the same-object refill in MidiEditorSwitchObject.
    if (flags & 4) MidiEditorFillSession(c, c->project, c->object, c->track, true);
    // The recorded events get their musical positions from their times.
    if (result == 1) MidiEditorPlaceEventsByTime(c);
    MidiEditorRefresh();
    return result;
}

int32_t MidiEditorInputDevice() {
    const int32_t device = g_editorWindow ? g_editorWindow->InputDevice() : -1;
    return device >= 0 ? device : 0;
}

int32_t MidiEditorBackupEvents(MidiEditorSession* c) {
    ProjektInfo* m = MidiEditorEditedProject(c);
    return m ? SaveMidiEventsBackup(m) : 0;
}

void MidiEditorDropBackup(MidiEditorSession* c) {
    if (ProjektInfo* m = MidiEditorEditedProject(c)) FreeMidiEventsBackup(m);
}

// Lengthens the MIDI project to reach its last event and never shortens it. Only the final array
// entry is looked at, so the events must be in time order. An event at 12 s and 250 ms counts as
// 12250 ms before conversion to samples.
void MidiEditorFitLength(MidiEditorSession* c) {
    ProjektInfo* m = MidiEditorEditedProject(c);
    const int32_t n = MidiEventCount(m);
    if (!m || n == 0) return;
    const MidiEvent& last = MidiEventsOf(m)[n - 1];
    const double samples = EditorMsToSamples(c, last.me_Seconds * 1000.0 + last.me_Milliseconds);
    // The upper limit keeps the cast within int32_t, and a NaN fails both comparisons.
    if (samples > m->pi_Length && samples < 2147483647.0) m->pi_Length = static_cast<int32_t>(samples);
}

int32_t MidiEditorObjectLengthMs(const MidiEditorSession* c) {
    if (!c || !c->object) return 0;
    // One end is made a double before the subtraction, so the difference cannot overflow int32_t.
    return static_cast<int32_t>(std::lround(EditorSamplesToMs(c, static_cast<double>(c->object->ple_EndZeit) - c->object->ple_StartZeit)));
}

int32_t MidiEditorSourceLength(const MidiEditorSession* c) {
    const ProjektInfo* m = c ? MidiEditorEditedProject(c) : nullptr;
    return m ? m->pi_Length : 0;
}

void MidiEditorClearSelection(MidiEditorSession* c) {
    ProjektInfo* m = MidiEditorEditedProject(c);
    const int32_t n = MidiEventCount(m);
    // Works on the project's events, not on the working copy. The mask becomes 0xBF, so the other
    // flags stay: 0x60 becomes 0x20.
    for (int32_t i = 0; i < n; ++i) MidiEventsOf(m)[i].me_Flags &= static_cast<uint8_t>(~0x40);
}

void MidiEditorSetCursor(MidiEditorSession* c, int32_t position, bool redraw) {
    if (!c || !c->project) return;
    // If SetCursorPosition reports the new position back during the call, MidiEditorFollowPosition
    // sees this flag and returns at once.
    g_editorFollowSuppressed = true;
    SetCursorPosition(c->project, position, redraw ? 8u : 0u, 0);
    g_editorFollowSuppressed = false;
}

ObjectChannelMap* MidiEditorSetMuteControllers(bool on, MidiEditorSession* context) {
    return SetObjectMuteBit(context, CM_MUTE_CONTROLLERS, on);
}
ObjectChannelMap* MidiEditorSetMuteSysex(bool on, MidiEditorSession* context) {
    return SetObjectMuteBit(context, CM_MUTE_SYSEX, on);
}
uint32_t MidiEditorMuteControllers(const MidiEditorSession* context) { return ObjectMuteBit(context, CM_MUTE_CONTROLLERS); }
uint32_t MidiEditorMuteSysex(const MidiEditorSession* context) { return ObjectMuteBit(context, CM_MUTE_SYSEX); }

void SetMidiEditorProjectZoom(MidiEditorProjectZoom zoom) { g_projectZoom = zoom; }
void MidiEditorZoomProjectView(MidiEditorSession* context, int32_t first, int32_t last) {
    // An empty or reversed range is ignored, as is any call before a zoom function is installed.
    if (!context || !context->project || !g_projectZoom || last <= first) return;
    g_projectZoom(context->project, first, last);
}
