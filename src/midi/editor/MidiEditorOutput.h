// The MIDI editor's output: one event sent at once to the edited track's MIDI device
// or instrument, and the note previews with the object's channel map, the track's
// drum map, volume and channel applied.
#pragma once

#include <cstdint>

struct MidiEditorSession;
struct DrumMap;
struct ProjektInfo;
struct SampleInfo;

// Where an instrument's events go (the plug-in host installs it at start-up).
using MidiInstrumentSink = bool (*)(ProjektInfo* project, int32_t slot, uint8_t status, uint8_t data1, uint8_t data2);
void SetMidiInstrumentSink(MidiInstrumentSink sink);
// Whether an instrument slot of the project holds an instrument (a track whose slot is
// empty plays through its MIDI output device).
using MidiInstrumentCheck = bool (*)(ProjektInfo* project, int32_t slot);
void SetMidiInstrumentCheck(MidiInstrumentCheck check);
// The track's instrument slot when it holds an instrument, else 0.
int32_t TrackInstrumentSlot(ProjektInfo* project, const SampleInfo* track);

// The message carries status, data 1 and data 2 in its low three bytes.
void MidiEditorSendEvent(MidiEditorSession* context, uint32_t message);
void MidiEditorPreviewNoteOn(MidiEditorSession* context, int32_t key, int32_t channel, int32_t sourceTrack,
                             const DrumMap* drumMap, int32_t velocity);
void MidiEditorPreviewNoteOff(MidiEditorSession* context, int32_t key, int32_t channel, int32_t sourceTrack,
                              const DrumMap* drumMap, int32_t releaseVelocity);
// Opens and closes the editor's use of its output device.
void MidiEditorOpenDevice(MidiEditorSession* context);
void MidiEditorCloseDevice(MidiEditorSession* context, bool commit);
