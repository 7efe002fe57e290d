// Controller curves: the binding of track curve slots 2..17 to MIDI controllers,
// learned SysEx patterns or plug-in parameters; writing received controller values
// into the bound curve (touch recording with a time-out), the automatic track
// mapping of new controllers, sending curves to the MIDI outputs while playing,
// thinning written curves, controller names and SysEx pattern texts.
#pragma once

#include <cstdint>
#include <functional>

#include "engine/Records.h"

// Words of a track's si_MidiSettings: the MIDI input and output devices, the record
// mode (non-zero: the track records MIDI), the output channel (0..15, 255 all), the
// instrument slot (1-based, 0 none), the thru and controller flags, the transposition
// (-127..127), the key split note, the input channel mask (0xFFFF all) and the packed
// program, bank high and bank low bytes (255 each: none).
constexpr int kTrackMidiIn = 0, kTrackMidiOut = 1, kTrackMidiRecordMode = 2, kTrackMidiOutChannel = 3,
              kTrackInstrumentSlot = 4, kTrackMidiFlags = 5, kTrackTranspose = 6, kTrackKeySplit = 8,
              kTrackInputChannelMask = 9, kTrackProgramBank = 10;
// Bits of the track's MIDI flags word.
constexpr int32_t TMF_THRU = 0x1, TMF_CONTROLLERS = 0x2;
// The track flags bit of a MIDI record-armed track.
constexpr uint32_t TF_MIDI_RECORD = 0x10000000;

// Slot flag bits kept beside TC_ON / TC_ACTIVE.
constexpr int32_t TC_VOLUME_OFF = 0x20, TC_SYSEX = 0x10000, TC_SYSEX_TWO_BYTES = 0x20000;

// "VisualizerFlags" bits.
constexpr int32_t VF_SEND_CONTROLLERS = 0x1, VF_RECEIVE_AUTOMATION = 0x2, VF_SHOW_RECEIVED = 0x20,
                  VF_NAMING_MASK = 0x300, VF_MAP_CHANNEL = 0x40, VF_MAP_HALF_CHANNEL = 0x80,
                  VF_MAP_ALL_TRACKS = 0x400, VF_MAP_NONE = 0x800;

// A learned SysEx message whose value sits in one byte (or in two neighbouring bytes).
struct SysExPattern {
    int32_t length = 0;     // 1..32, 0 = empty
    int32_t valuePos = -1;  // -1 = not yet known
    int32_t flags = 0;      // bit 0: two value bytes (high three bits, low four bits)
    uint8_t bytes[32] = {};
};

// Run-time state of one controller slot (not stored with the project).
struct ControllerSlotState {
    int32_t lastSent = -1;
    int32_t lastValue = 0;
    int32_t lastPosition = 0;
    int32_t writeCount = 0;
    int32_t pluginId = 0;
};
ControllerSlotState& SlotState(SampleInfo* track, int32_t slot);

// Binding fields kept in the slot record: channel + 1 in tc_ControllerSettings[0],
// the plug-in target in [1] and the parameter in [2], the pattern in tc_SlotBytes
// (length, value position + 1) and tc_SlotData, the current value in tc_FixedValue.
int32_t SlotChannel(const TrackCurve& c);  // 0..15
int32_t SlotPluginTarget(const TrackCurve& c);
int32_t SlotParameter(const TrackCurve& c);
bool SlotHasController(const TrackCurve& c);
bool SlotIsBound(const TrackCurve& c);
bool SlotIsFree(const TrackCurve& c);
bool GetSlotPattern(const TrackCurve& c, SysExPattern* out);
void SetSlotPattern(TrackCurve& c, const SysExPattern* p);  // null: no pattern
void UnbindSlot(TrackCurve& c);

// What the controller code needs of the program (each may be empty).
struct ControllerCurveHooks {
    // Sends a control change (or, with a SysEx message, the message) to a MIDI output.
    std::function<void(int32_t device, int32_t channel, int32_t controller, int32_t value, const uint8_t* sysex,
                       int32_t length)>
        sendController;
    // Redraws a track of the project after values were written.
    std::function<void(ProjektInfo*, SampleInfo*)> redrawTrack;
    // System milliseconds (tests replace the clock).
    std::function<uint32_t()> now;
};
ControllerCurveHooks& GetControllerCurveHooks();

int32_t MatchSysExPattern(const uint8_t* message, int32_t length, SysExPattern* pattern);
void ApplyControllerValue(ProjektInfo* pi, int32_t device, int32_t channel, int32_t controller, int32_t value,
                          int32_t position, const uint8_t* sysex, int32_t sysexLength);
void WriteControllerValue(ProjektInfo* pi, SampleInfo* track, int32_t value, int32_t position, int32_t slot);
void SendControllerCurves(ProjektInfo* pi, int32_t position);
void ResetCurveRecording(ProjektInfo* pi);
void PrepareControllerOutput(ProjektInfo* pi);
void ThinControllerCurve(SampleInfo* track, int32_t slot);
void ThinTrackControllerCurves(SampleInfo* track);
void ThinProjectControllerCurves(ProjektInfo* pi);
// Redraws every track with written values; the count of such tracks.
int32_t RedrawRecordedTracks(ProjektInfo* pi, int redraw);
bool HasActiveControllerSlot(SampleInfo* track);
// A curve slot's (2..17) switches and controller: visible (TC_ON), active (TC_ACTIVE)
// and the bound controller (-1 none); false outside the slots.
bool GetControllerSlotState(const SampleInfo* track, int32_t slot, bool* visible, bool* active, int32_t* controller);
void SetControllerSlotState(SampleInfo* track, int32_t slot, bool visible, bool active, int32_t controller);
// 1 with a table name; 0 with "Ctrl. %3d" (empty for a negative controller). The
// buffer takes 30 bytes. Naming -1 = the current one of "VisualizerFlags".
int GetControllerName(int32_t controller, char* text, int32_t naming);
int FormatSysExPattern(const SysExPattern* pattern, char* text);  // 30 bytes
int32_t FindFreeControllerSlot(SampleInfo* track);  // index 0..15, or -1
COLORREF GetDefaultCurveColour(int32_t index);
COLORREF GetControllerSlotColour(SampleInfo* track, int32_t slot);
int32_t GetTrackVolumeCurve(SampleInfo* track, int create);
