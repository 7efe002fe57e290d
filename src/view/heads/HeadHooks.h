// What the track heads, the project bar and the view's keys ask of the program and
// of the subsystems around the arrangement (mixer strips, surround panner, plug-ins,
// MIDI).
#pragma once

#include <cstdint>

#include "engine/Records.h"
#include "platform/win/windows/Window.h"

// The MIDI side of a track (kept by the MIDI engine): output device or instrument,
// channel 0..15 or 255 all, transpose -127..127, program 0..127 or 255 no change,
// bank MSB and LSB 0..127 or 255 none, drum map (0 none), MIDI thru.
struct TrackMidiRouting {
    int32_t output = -1;      // MIDI output device, -1 none
    int32_t instrument = -1;  // instrument slot, -1 none
    int32_t channel = 0, transpose = 0, program = 255, bankMsb = 255, bankLsb = 255;
    int32_t drumMap = 0, thru = 0;
};

struct HeadHooks {
    // The program: option table slots, the mouse mode, the status bar, the frame's commands.
    int32_t (*optionValue)(int32_t slot) = nullptr;
    int32_t (*mouseMode)() = nullptr;
    void (*setMouseMode)(int32_t mode) = nullptr;
    void (*statusMessage)(const char* text) = nullptr;
    bool (*askYesNo)(const char* text) = nullptr;  // true for "Yes"
    void (*postFrameCommand)(int32_t command) = nullptr;
    // Moving a track with the mouse (Shift on the name field).
    void (*beginTrackMove)(ProjektInfo* pi, int32_t track, int32_t x, int32_t y) = nullptr;
    // Mixer strips: volume / pan / input label of a strip changed (code 34, 50 end of drag),
    // the switching of all tracks' mute or solo, the mixer's working flags, groups.
    void (*updateStripVolume)(ProjektInfo* pi, SampleInfo* track, int32_t code) = nullptr;
    void (*updateStripPan)(ProjektInfo* pi, SampleInfo* track, int32_t code) = nullptr;
    void (*updateStripInputLabel)(ProjektInfo* pi, SampleInfo* track) = nullptr;
    void (*applyTrackMuteSolo)(ProjektInfo* pi) = nullptr;
    void (*setOutputMode)(ProjektInfo* pi, int32_t multiOutput) = nullptr;  // 0 master output
    // The tracks switched together with `track` (its mute, solo or record group, kind
    // 0, 1, 2); the count written to `out` (at most `max`).
    int32_t (*groupTracks)(ProjektInfo* pi, SampleInfo* track, int32_t kind, SampleInfo** out, int32_t max) = nullptr;
    // Surround panner: the track is surround-panned; the open panner follows a track.
    bool (*isSurroundPanned)(ProjektInfo* pi, SampleInfo* track) = nullptr;
    void (*setSurroundPosition)(ProjektInfo* pi, SampleInfo* track, int32_t x) = nullptr;  // 0..1000
    void (*refreshSurroundPanner)(ProjektInfo* pi, SampleInfo* track) = nullptr;
    void (*editTrackEffectOrder)(ProjektInfo* pi, SampleInfo* track) = nullptr;
    // Plug-ins: the name of slot i (false when empty), bypass, slot operations with
    // their flags (result -1: open the plug-in window), the editor of the track's instrument,
    // the effect-insert menu at a screen point with its menu flags.
    bool (*pluginSlotName)(ProjektInfo* pi, SampleInfo* track, int32_t slot, char* name, int32_t size,
                           bool* bypassed) = nullptr;
    int32_t (*pluginSlotCommand)(ProjektInfo* pi, SampleInfo* track, int32_t slot, int32_t operation,
                                 uint32_t flags) = nullptr;
    void (*openPluginWindow)(ProjektInfo* pi, SampleInfo* track) = nullptr;  // the track instrument's editor
    void (*showTrackFxInsertMenu)(ProjektInfo* pi, SampleInfo* track, int32_t slot, uint32_t menuFlags,
                                  int32_t screenX, int32_t screenY) = nullptr;
    // MIDI: the track's routing record (null: no MIDI track), the CC7 volume sent (the
    // routing and the program change: TrackMenuHooks).
    TrackMidiRouting* (*midiRouting)(ProjektInfo* pi, SampleInfo* track) = nullptr;
    void (*sendVolumeCc)(ProjektInfo* pi, SampleInfo* track) = nullptr;
    int32_t (*midiOptionFlags)() = nullptr;
    // Keys: the edit options word (object-link bits), the space bar driving an
    // external machine (true when it took the key), the visual analysis window's
    // plus (1) and minus (-1) keys, the project's cursor-stays state after a stop.
    int32_t (*editOptions)() = nullptr;
    bool (*remoteSpace)(ProjektInfo* pi) = nullptr;
    bool (*analysisKey)(int32_t direction) = nullptr;
    bool (*cursorStays)(ProjektInfo* pi) = nullptr;
    // Scrubbing: one step of the controller scrub engine, the transport options
    // (bit 0x10: no scrubbing with the arrow keys).
    void (*scrubEngineStep)(ProjektInfo* pi, int32_t direction, uint32_t time, int32_t kind) = nullptr;
    int32_t (*transportOptions)() = nullptr;
    // Direct (hardware) monitoring of an audio track toggled by the driver: the new
    // state (false when the driver offers none); input monitoring after a record-ready change.
    bool (*toggleDirectMonitoring)(ProjektInfo* pi, SampleInfo* track) = nullptr;
    void (*refreshInputMonitoring)(ProjektInfo* pi) = nullptr;
};
HeadHooks& GetHeadHooks();


// The MIDI routing of a track, or null for a track that is no MIDI track.
TrackMidiRouting* TrackMidi(ProjektInfo* pi, SampleInfo* track);
// Marks the project changed at its first change and refreshes the caption.
void MarkProjectChanged(ProjektInfo* pi);
// An undo copy of a user change (none while recording).
void TakeHeadUndoCopy(ProjektInfo* pi);
// The slot of the track's MIDI volume (CC7) curve, made in a free slot when asked;
// -1 when there is none.
int32_t GetTrackVolumeCurve(SampleInfo* track, bool create);
// The screen point of a client point of the project's view.
void ViewToScreen(ProjektInfo* pi, int32_t x, int32_t y, int32_t* sx, int32_t* sy);
// The window of the project's view (null without one).
plat::win::HWND ProjectViewWindow(ProjektInfo* pi);
