// The texts of MIDI events shown by the editor: one event's position, kind, channel
// and values as a fixed text record, the table of the 20 event kinds, note names,
// the 128 controller names, and hexadecimal byte lists read back into bytes.
#pragma once

#include <cstdint>

struct MidiEvent;
struct MidiTimeFormat;
struct MidiEditorSession;

struct MidiEventText {
    char position[16];
    int32_t tick;
    int32_t length;
    char kind[11];
    char channel[3];
    char value1[18];
    char value2[4];
};

void FormatMidiEvent(MidiEventText* out, const MidiEvent* event, const MidiTimeFormat* format,
                     const MidiEditorSession* context, double microsecondsPerTick, const MidiEvent* partner);
void BuildControllerNames();
// "%2d %s" of the number and the controller's name.
const char* ControllerText(int32_t controller);
// The bare name of a controller ("" for the numbers without one).
const char* ControllerName(int32_t controller);
void FormatNoteName(uint8_t note, char* out, int flats);
void GetEventKindNames(const char* const** names, int32_t* count);
const char* EventKindName(int32_t index);
uint8_t EventKindStatus(int32_t index);
uint8_t ParseEventKind(const char* text, int32_t channel);
// Hexadecimal byte values of a text ("F0 7e,1" gives F0 7E 01); the bytes in a block
// allocated with malloc (the caller frees it). 0 and *out untouched when there are none.
int32_t ParseHexBytes(const char* text, uint8_t** out);
