// The MIDI editor's program-wide options (section "Midi" of the settings file, taken
// over from the shell's settings at start and handed back at exit), the bits of the
// option word and the accessors the editor's classes use.
#pragma once

#include <cstdint>

struct MidiEditorSession;

// Bits of MidiEditorFlags.
constexpr uint32_t MEF_SCROLL = 0x1;
constexpr uint32_t MEF_SOFT_SCROLL = 0x2;
constexpr uint32_t MEF_EVENT_LIST = 0x4;
constexpr uint32_t MEF_HIDE_FILTERED = 0x8;
constexpr uint32_t MEF_NO_CLICK_PLAY = 0x10;
constexpr uint32_t MEF_NO_GRID = 0x40;
constexpr uint32_t MEF_DOUBLE_CLICK_OPENS = 0x80;
constexpr uint32_t MEF_GRID_ACTIVE = 0x100;
constexpr uint32_t MEF_NO_ZONES = 0x200;
constexpr uint32_t MEF_VELOCITY_LANE = 0x400;
constexpr uint32_t MEF_VALUE_BARS_CELL = 0x2000;
constexpr uint32_t MEF_VALUE_BARS_MATRIX = 0x4000;
constexpr uint32_t MEF_DRUM_MATRIX = 0x8000;
constexpr uint32_t MEF_PIANO_CELL = 0x10000;
constexpr uint32_t kMidiEditorDefaultFlags = 0x781;

struct MidiEditorPrefs {
    uint32_t MidiEditorFlags = kMidiEditorDefaultFlags;
    int32_t MidiEditorRadix = 6;
    int32_t MidiEditorTool = 0;
    int32_t MidiCurveTool = 0;
    int32_t MidiCurveSlotId[4] = {0, 1, 4, 77};
    int32_t MidiCurveSlotState[4] = {1, 0, 0, 0};
    double MidiEditorYZoom = 49.0;
    double MidiDrumEditorYZoom = 13.0;
    int32_t DefOnVelocity = 64;
    int32_t DefOffRelease = 64;
    int32_t StartQuant = 1536;
    int32_t LengthQuant = 0;
    double QuantStrength = 1.0, QuantSwing = 0.5, QuantWindow = 1.0, QuantOffset = 0.0;
    int32_t QuantNTole = 0;
    int32_t MidiDialogLeft = 0, MidiDialogTop = 0, MidiDialogRight = 1, MidiDialogBottom = 1;
    int32_t MidiDialogMaximized = 0;
    // Record options of the options dialog: never stored, 0 at every start.
    int32_t CycleRecord = 0, Overdub = 0, PlayWhileRecording = 0;
};
MidiEditorPrefs& GetMidiEditorPrefs();

uint32_t MidiEditorSetScrollMode(bool on);
void MidiEditorSetSoftScroll(bool on);
void MidiEditorSetEventListShown(bool on);
uint32_t MidiEditorSetHideFiltered(bool on);
uint32_t MidiEditorSetPlayClickedNotes(bool on);
void MidiEditorSetShowGrid(bool on);
uint32_t MidiEditorSetGridActive(bool on);
void MidiEditorSetVelocityLaneShown(bool on);
int32_t MidiEditorGetTool();
void MidiEditorSetTool(int32_t mode);
int32_t MidiEditorGetCurveTool();
void MidiEditorSetCurveTool(int32_t tool);
int32_t MidiEditorGetCycleRecord();
void MidiEditorSetCycleRecord(int32_t value);
int32_t MidiEditorGetOverdub();
void MidiEditorSetOverdub(int32_t value);
int32_t MidiEditorGetPlayWhileRecording();
void MidiEditorSetPlayWhileRecording(int32_t value);
// Keeps the format to 1..19; a change is stored (and shown by an open editor window).
void MidiEditorSetTimeFormat(MidiEditorSession* context, int32_t format);
