// Event texts of the MIDI editor's event list and value fields.
#include "midi/editor/widgets/MidiEventText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/Records.h"
#include "midi/MidiProject.h"
#include "midi/editor/MidiBuffer.h"
#include "midi/editor/MidiEditorSession.h"
#include "ui/time/TimeText.h"

namespace {

// Turns MIDI event records into the short texts of a list row, and reads typed kind names and hex
// bytes back into binary. A kind index from 0 to 19 ties it together: KindOfStatus derives it from
// a status byte, and two parallel tables give its name and status. FormatMidiEvent goes from
// record to text, ParseEventKind from name to status byte. Numbered controller texts sit in a
// static table built on first use, so the pointers handed out stay valid.
const char* const kEventKindNames[20] = {"undef.",    "Note Off",  "Note On",   "Poly Press", "Ctrl Ch",
                                         "Prog Ch",   "Aftertouch", "Pitchbend", "SysEx",     "MTC QF",
                                         "Song Pos.", "Song Sel.", "Tune Req.", "SysExEnd",  "Clock",
                                         "Start",     "Continue",  "Stop",      "Act.Sens.", "SysReset"};
// Entry i belongs to name i above. Kinds 1 to 7 are channel messages whose low four bits are free
// for a channel; from 8 on the byte is complete. A change of order must also be made in
// KindOfStatus and in the switch of FormatMidiEvent.
const uint8_t kEventKindStatus[20] = {0,    0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0, 0xF0, 0xF1,
                                      0xF2, 0xF3, 0xF6, 0xF7, 0xF8, 0xFA, 0xFB, 0xFC, 0xFE, 0xFF};
const char* const kSharpNames[12] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
const char* const kFlatNames[12] = {"C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B"};

// Numbers without a name, such as 3, give an empty string, never null.
const char* ControllerNameTable(int32_t n) {
    switch (n) {
    case 0: return "Bank MSB"; case 1: return "ModWheel"; case 2: return "Breath"; case 4: return "FootPedal";
    case 5: return "PortaTime"; case 6: return "Data Entry MSB"; case 7: return "Volume"; case 8: return "Balance";
    case 10: return "Pan"; case 11: return "Expression"; case 12: return "Effect1"; case 13: return "Effect2";
    case 16: return "Slider1"; case 17: return "Slider2"; case 18: return "Slider3"; case 19: return "Slider4";
    case 32: return "Bank LSB"; case 33: return "LSB ModWheel"; case 34: return "LSB Breath";
    case 36: return "LSB FootPedal"; case 37: return "LSB PortaTime"; case 38: return "Data Entry LSB";
    case 39: return "LSB Volume"; case 40: return "LSB Balance"; case 42: return "LSB Pan";
    case 43: return "LSB Expression"; case 44: return "LSB Effect1"; case 45: return "LSB Effect2";
    case 48: return "LSB Slider1"; case 49: return "LSB Slider2"; case 50: return "LSB Slider3";
    case 51: return "LSB Slider4"; case 64: return "SwSustain"; case 65: return "SwPorta";
    case 66: return "SwSostenuto"; case 67: return "SwSoft"; case 68: return "SwLegato"; case 69: return "SwHold2";
    case 70: return "SndVariation"; case 71: return "Filter Cutoff"; case 72: return "Release Time";
    case 73: return "Attack Time"; case 74: return "Resonance"; case 75: return "Decay Time";
    case 76: return "Vibrato Depth"; case 77: return "Vibrato Rate"; case 78: return "SndCtrl9";
    case 79: return "SndCtrl10"; case 80: return "Button1"; case 81: return "Button2"; case 82: return "Button3";
    case 83: return "Portamento"; case 91: return "Reverb"; case 92: return "Tremolo"; case 93: return "Chorus";
    case 94: return "Delay/Vari"; case 95: return "Phaser"; case 96: return "Data Incr"; case 97: return "Data Decr";
    case 98: return "NRP LSB"; case 99: return "NRP MSB"; case 100: return "RP LSB"; case 101: return "RP MSB";
    case 120: return "SoundReset"; case 121: return "CtrlReset"; case 122: return "LocalMode";
    case 123: return "AllNotesOff"; case 124: return "OmniOff"; case 125: return "OmniOn"; case 126: return "Mono";
    case 127: return "Poly";
    default: return "";
    }
}

char gControllerTexts[128][128];
bool gControllerTextsBuilt = false;

// Kind index of a status byte 0x80..0xFF.
int32_t KindOfStatus(uint8_t s) {
    // The shift drops the channel: 0x93 gives 1 + (9 - 8) = 2, "Note On". Bytes below 0x80 would
    // give 0 or a negative index, so callers must sort them out first.
    if (s < 0xF0) return 1 + ((s >> 4) - 8);
    switch (s) {
    case 0xF0: return 8; case 0xF1: return 9; case 0xF2: return 10; case 0xF3: return 11; case 0xF6: return 12;
    case 0xF7: return 13; case 0xF8: return 14; case 0xFA: return 15; case 0xFB: return 16; case 0xFC: return 17;
    case 0xFE: return 18; case 0xFF: return 19;
    default: return 0;
    }
}

// On a character that is no hex digit, *v keeps its old value.
bool HexDigitValue(char c, int* v) {
    if (c >= '0' && c <= '9') return *v = c - '0', true;
    if (c >= 'a' && c <= 'f') return *v = c - 'a' + 10, true;
    if (c >= 'A' && c <= 'F') return *v = c - 'A' + 10, true;
    return false;
}

// Cuts the text to size - 1 characters and always terminates it. The size must be at least 1,
// since 0 would wrap around.
void CopyPositionText(char* out, size_t size, const char* text) {
    const size_t n = std::min(std::strlen(text), size - 1);
    std::memcpy(out, text, n);
    out[n] = 0;
}

}  // namespace

void BuildControllerNames() {
    if (gControllerTextsBuilt) return;
    // The number is padded to two places, so 7 becomes " 7 Volume"; an unnamed controller shows
    // just its number and a blank.
    for (int n = 0; n < 128; ++n) std::snprintf(gControllerTexts[n], sizeof gControllerTexts[n], "%2d %s", n, ControllerNameTable(n));
    gControllerTextsBuilt = true;
}

const char* ControllerText(int32_t controller) {
    BuildControllerNames();
    // The mask keeps the index inside the table: 130 reads entry 2.
    return gControllerTexts[controller & 127];
}

const char* ControllerName(int32_t controller) { return ControllerNameTable(controller & 127); }

void FormatNoteName(uint8_t note, char* out, int flats) {
    // Note 60 gives 60 / 12 - 2 = 3, so "C3", and note 0 gives "C-2". The longest results, such as
    // "C#-2", need a buffer of 5 bytes.
    std::sprintf(out, "%s%d", (flats ? kFlatNames : kSharpNames)[note % 12], note / 12 - 2);
}

void GetEventKindNames(const char* const** names, int32_t* count) {
    // The list handed out skips "undef.", so its position 0 is kind 1; add 1 before using a
    // position with EventKindName or EventKindStatus.
    if (names) *names = kEventKindNames + 1;
    if (count) *count = 19;
}

const char* EventKindName(int32_t index) { return (index >= 0 && index < 20) ? kEventKindNames[index] : ""; }

uint8_t EventKindStatus(int32_t index) { return (index >= 0 && index < 20) ? kEventKindStatus[index] : 0; }

// Needs an exact match, case included. The channel counts from 0: "Note On" with channel 9 gives
// 0x99, while "Clock" ignores it and stays 0xF8. Unknown names and "undef." give 0.
uint8_t ParseEventKind(const char* text, int32_t channel) {
    if (!text) return 0;
    for (int i = 1; i < 20; ++i)
        if (std::strcmp(text, kEventKindNames[i]) == 0)
            return static_cast<uint8_t>(i <= 7 ? kEventKindStatus[i] + (channel & 15) : kEventKindStatus[i]);
    return 0;
}

// Returns the number of bytes and passes a malloc block to the caller, who frees it. When the
// result is 0, *out is left as it was.
int32_t ParseHexBytes(const char* text, uint8_t** out) {
    if (!text) return 0;
    std::vector<uint8_t> bytes;
    const char* p = text;
    while (*p) {
        int v = 0, w = 0;
        while (*p && !HexDigitValue(*p, &v)) ++p;
        if (!*p) break;
        ++p;
        // Digits pair up only when adjacent, and anything else separates: "F0 7 12" gives F0, 07,
        // 12, and "123" gives 12, 03.
        if (*p && HexDigitValue(*p, &w)) {
            v = v * 16 + w;
            ++p;
        }
        bytes.push_back(static_cast<uint8_t>(v));
    }
    if (bytes.empty() || !out) return 0;
    auto* block = static_cast<uint8_t*>(std::malloc(bytes.size()));
    if (!block) return 0;
    std::memcpy(block, bytes.data(), bytes.size());
    *out = block;
    return static_cast<int32_t>(bytes.size());
}

void FormatMidiEvent(MidiEventText* out, const MidiEvent* event, const MidiTimeFormat* format,
                     const MidiEditorSession* context, double microsecondsPerTick, const MidiEvent* partner) {
    BuildControllerNames();
    if (!out || !event || !format || !context) return;
    std::memset(out, 0, sizeof *out);
    // Positions become whole ticks at 384 per unit, with the fraction cut off: 0.95 gives 364.
    const auto t = static_cast<int32_t>(GetEventPosition(context, event, 4) * 384.0);
    int32_t tick = t, length = 0;
    // The earlier of the two events sets the tick, so either end of a note may be passed as the
    // event. With ticks 192 and 364 the row shows tick 192 and length 172 both ways.
    if (partner && partner->me_Status != 0) {
        const auto u = static_cast<int32_t>(GetEventPosition(context, partner, 4) * 384.0);
        tick = t < u ? t : u;
        length = std::abs(u - t);
    }
    out->tick = tick;
    out->length = length;
    // Any time format but 6 goes through the session's formatter, which gets milliseconds; format
    // 6, or a session without a project, is written as bar, beat and tick.
    if (context->project && context->project->pi_TimeFormat != 6) {
        char text[64] = {};
        MidiEditorFormatPosition(context, tick * microsecondsPerTick * 0.001, text, sizeof text);
        CopyPositionText(out->position, sizeof out->position, text);
    } else {
        // Zero fields fall back to 384 ticks a beat and 4 beats a bar, which also keeps the
        // divisions below from dividing by zero. Tick 2000 then gives "002:02:080": bar 2 starts
        // at 1536, beat 2 at 1920, and 80 remain.
        const int32_t b = format->resolution ? format->resolution : 384;
        const int32_t m = b * (format->beatsPerBar ? format->beatsPerBar : 4);
        char text[48];
        std::snprintf(text, sizeof text, "%03d:%02d:%03d", tick / m + 1, (tick % m) / b + 1, tick % b);
        CopyPositionText(out->position, sizeof out->position, text);
    }
    const uint8_t s = event->me_Status;
    if (s < 0x80) {
        // Runs on from the kind field through the channel field into the first value field.
        static const char kBad[] = "bad status byte";
        // The two copies write no terminator, so the text reads whole only while kind, channel and
        // value1 lie next to each other in this order.
        std::memcpy(out->kind, kBad, sizeof out->kind);
        std::memcpy(out->channel, kBad + sizeof out->kind, sizeof out->channel);
        std::snprintf(out->value1, sizeof out->value1, "%s", kBad + sizeof out->kind + sizeof out->channel);
        return;
    }
    const int32_t kind = KindOfStatus(s);
    std::snprintf(out->kind, sizeof out->kind, "%s", kEventKindNames[kind]);
    const uint8_t d1 = event->me_Data1, d2 = event->me_Data2;
    switch (kind) {
    case 1: case 2: case 3:
        FormatNoteName(static_cast<uint8_t>(d1 & 127), out->value1, 0);
        std::snprintf(out->value2, sizeof out->value2, "%3d", d2);
        break;
    case 4:
        // Reads the table directly, which is why BuildControllerNames runs at the top of this
        // function.
        CopyPositionText(out->value1, sizeof out->value1, d1 < 128 ? gControllerTexts[d1] : "illegal value");
        std::snprintf(out->value2, sizeof out->value2, "%3d", d2);
        break;
    case 5: case 6: case 8: case 9: case 11:
        std::snprintf(out->value1, sizeof out->value1, "%3d", d1);
        break;
    case 7: case 10:
        std::snprintf(out->value1, sizeof out->value1, "%3d", d1);
        std::snprintf(out->value2, sizeof out->value2, "%3d", d2);
        break;
    // The remaining kinds keep the empty value fields left by the memset.
    default: break;
    }
    // Shown counting from 1, so 0x99 gives "10"; system messages have no channel and leave the
    // field empty.
    if (s < 0xF0) std::snprintf(out->channel, sizeof out->channel, "%d", (s & 15) + 1);
}
