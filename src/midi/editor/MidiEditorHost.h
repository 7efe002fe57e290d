// The plain functions through which the rest of the program reaches the MIDI editor:
// open, switch, close, follow the play position, show a range, refresh. At most one
// editor exists, while its window is registered here; without it every function does
// nothing (or returns none).
#pragma once

#include <cstdint>

#include "engine/Records.h"

// What the editor's frame window does for these functions.
class MidiEditorWindow {
public:
    virtual void Refresh(bool resetView) = 0;
    virtual void Dismiss() = 0;  // as by its Cancel button
    virtual void SetPlayPosition(double ms, int32_t flag) = 0;
    virtual void PlaybackState(bool started) = 0;
    virtual void ShowSpan(double startBeats, double endBeats, bool onlyIfInside) = 0;
    virtual void PostUpdate() = 0;
    virtual void RefreshOutputName() = 0;
    // The editor's time format became format: its time fields and texts follow it.
    virtual void TimeFormatChanged(int32_t /*format*/) {}
    // The MIDI input the window listens to, or -1 before one was chosen.
    virtual int32_t InputDevice() const { return -1; }
    virtual ~MidiEditorWindow() = default;
};

// The window that exists (none: no editor).
void MidiEditorSetWindow(MidiEditorWindow* window);
MidiEditorWindow* MidiEditorGetWindow();
// Makes the window of a new editor (the frame dialog installs it); none: no editor can open.
using MidiEditorWindowFactory = MidiEditorWindow* (*)();
void SetMidiEditorWindowFactory(MidiEditorWindowFactory factory);

void OpenMidiEditor(ProjektInfo* project, PlayListEntry* object, uint32_t track);
void CloseMidiEditor(ProjektInfo* project);
void MidiEditorSwitchObject(ProjektInfo* project, PlayListEntry* object, int32_t track);
PlayListEntry* MidiEditorGetObject();
void MidiEditorFollowPosition(ProjektInfo* project, int32_t position, int32_t flag);
void MidiEditorPlaybackState(bool started);
void MidiEditorShowRange(ProjektInfo* project, int32_t first, int32_t last, int32_t flag);
void MidiEditorRefresh();
void MidiEditorPostUpdate();
void MidiEditorRefreshOutputName();
// Set while the editor moves the play cursor itself, so that the notification is not fed back.
void MidiEditorSuppressFollow(bool on);
// Moves the project's play cursor for the editor (the notification is not fed back).
void MidiEditorSetCursor(struct MidiEditorSession* context, int32_t position, bool redraw);
void MidiEditorFitLength(struct MidiEditorSession* context);
// Recording into the edited object: the MIDI engine starts capturing live input
// (true); the captured input is merged into the object's events at `time` (flags: 1
// close hanging notes, 2 keep the existing events, 4 fit the object's length and
// refill the context keeping the history), then the window shows it.
bool MidiEditorBeginRecording(struct MidiEditorSession* context);
int32_t MidiEditorRecord(struct MidiEditorSession* context, uint32_t time, uint32_t flags);
// The MIDI input the editor records from: the one its options chose, else the first.
int32_t MidiEditorInputDevice();
// A backup copy of the edited events kept inside their MIDI project, and its release.
int32_t MidiEditorBackupEvents(struct MidiEditorSession* context);
void MidiEditorDropBackup(struct MidiEditorSession* context);
// The edited object's length in the arrangement in whole milliseconds (0 without an
// object), and the length in samples of the edited MIDI project.
int32_t MidiEditorObjectLengthMs(const struct MidiEditorSession* context);
int32_t MidiEditorSourceLength(const struct MidiEditorSession* context);
// File > Import MIDI... and Export MIDI... of the editor: the object's MIDI data from and
// to a standard MIDI file chosen by the user.
void MidiEditorImportMidi(struct MidiEditorSession* context);
void MidiEditorExportMidi(struct MidiEditorSession* context);
void MidiEditorClearSelection(struct MidiEditorSession* context);
// The edited object's channel map flags that mute its controllers (4) or its SysEx (8)
// on playback: set or cleared (the map is made when the object has none; it is returned),
// and read (non-zero when set, 0 without an object).
struct ObjectChannelMap* MidiEditorSetMuteControllers(bool on, struct MidiEditorSession* context);
struct ObjectChannelMap* MidiEditorSetMuteSysex(bool on, struct MidiEditorSession* context);
uint32_t MidiEditorMuteControllers(const struct MidiEditorSession* context);
uint32_t MidiEditorMuteSysex(const struct MidiEditorSession* context);
// The project window shows the samples first..last (the editor's linked zoom).
void MidiEditorZoomProjectView(struct MidiEditorSession* context, int32_t first, int32_t last);
using MidiEditorProjectZoom = void (*)(ProjektInfo* project, int32_t first, int32_t last);
void SetMidiEditorProjectZoom(MidiEditorProjectZoom zoom);
