// The MIDI editor's options and their accessors.
#include "midi/editor/MidiEditorSettings.h"

#include "midi/editor/MidiEditorHost.h"
#include "midi/editor/MidiEditorSession.h"

// Holds the MIDI editor's options in one static object, made on the first call, which the
// accessors in this file read and write through GetMidiEditorPrefs. The on/off options share the
// single word MidiEditorFlags, and SetFlagBit changes one bit of it while leaving the rest.
// MidiEditorSetTimeFormat is the one setter here that also informs an open editor window; after
// the others the caller sees to any redraw.
MidiEditorPrefs& GetMidiEditorPrefs() {
    static MidiEditorPrefs prefs;
    return prefs;
}

namespace {
// Returns the whole option word after the change, not the state of the one bit.
uint32_t SetFlagBit(uint32_t bit, bool on) {
    uint32_t& f = GetMidiEditorPrefs().MidiEditorFlags;
    f = on ? (f | bit) : (f & ~bit);
    return f;
}
}  // namespace

uint32_t MidiEditorSetScrollMode(bool on) { return SetFlagBit(MEF_SCROLL, on); }
void MidiEditorSetSoftScroll(bool on) { SetFlagBit(MEF_SOFT_SCROLL, on); }
void MidiEditorSetEventListShown(bool on) { SetFlagBit(MEF_EVENT_LIST, on); }
uint32_t MidiEditorSetHideFiltered(bool on) { return SetFlagBit(MEF_HIDE_FILTERED, on); }
// The bit stands for the option being off, so the argument is inverted here and in
// MidiEditorSetShowGrid.
uint32_t MidiEditorSetPlayClickedNotes(bool on) { return SetFlagBit(MEF_NO_CLICK_PLAY, !on); }
void MidiEditorSetShowGrid(bool on) { SetFlagBit(MEF_NO_GRID, !on); }
uint32_t MidiEditorSetGridActive(bool on) { return SetFlagBit(MEF_GRID_ACTIVE, on); }
void MidiEditorSetVelocityLaneShown(bool on) { SetFlagBit(MEF_VELOCITY_LANE, on); }
int32_t MidiEditorGetTool() { return GetMidiEditorPrefs().MidiEditorTool; }
void MidiEditorSetTool(int32_t mode) { GetMidiEditorPrefs().MidiEditorTool = mode; }
int32_t MidiEditorGetCurveTool() { return GetMidiEditorPrefs().MidiCurveTool; }
void MidiEditorSetCurveTool(int32_t tool) { GetMidiEditorPrefs().MidiCurveTool = tool; }
int32_t MidiEditorGetCycleRecord() { return GetMidiEditorPrefs().CycleRecord; }
void MidiEditorSetCycleRecord(int32_t value) { GetMidiEditorPrefs().CycleRecord = value; }
int32_t MidiEditorGetOverdub() { return GetMidiEditorPrefs().Overdub; }
void MidiEditorSetOverdub(int32_t value) { GetMidiEditorPrefs().Overdub = value; }
int32_t MidiEditorGetPlayWhileRecording() { return GetMidiEditorPrefs().PlayWhileRecording; }
void MidiEditorSetPlayWhileRecording(int32_t value) { GetMidiEditorPrefs().PlayWhileRecording = value; }

void MidiEditorSetTimeFormat(MidiEditorSession* context, int32_t format) {
    if (!context) return;
    if (format > 19) format = 19;
    if (format < 1) format = 1;
    MidiEditorPrefs& p = GetMidiEditorPrefs();
    // Compared after limiting, so asking for 25 while 19 is stored changes nothing and the window
    // is not told.
    if (format == p.MidiEditorRadix) return;
    p.MidiEditorRadix = format;
    if (MidiEditorWindow* w = MidiEditorGetWindow()) w->TimeFormatChanged(format);
}
