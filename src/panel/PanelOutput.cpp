// Everything sent to the controllers: the output ring drained by the 20 ms timer, the
// LCD text messages with their 7-character value fields and 200 ms delay, the meter
// messages and the controller query.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "panel/PanelCore.h"

namespace qpanel {

namespace {

// Equal indexes mean an empty ring, so one slot stays free and at most 2047 messages can wait. The
// value must not exceed the length of st.ring.
constexpr uint32_t kRing = 2048;

// The last gate before the host's function: an unknown setup, an absent record or function, or an
// empty message ends here silently. Callers need not check these.
void CallShort(int32_t setup, uint32_t message) {
    PanelState& st = S();
    if (setup < 0 || setup > 3 || !st.haveRecord || !st.record.sendShort || message == 0) return;
    st.record.sendShort(st.record.midiOut[setup], message);
}

void CallSysEx(int32_t setup, const uint8_t* bytes, uint32_t length) {
    PanelState& st = S();
    if (setup < 0 || setup > 3 || !st.haveRecord || !st.record.sendSysEx || !bytes || !length) return;
    // The header needs writable bytes, hence the copy. Header and copy live only until the call
    // returns.
    std::vector<uint8_t> copy(bytes, bytes + length);
    plat::midi::MidiHeader h;
    h.data = copy.data();
    h.bufferLength = h.bytesRecorded = length;
    st.record.sendSysEx(st.record.midiOut[setup], &h);
}

// Position and text go in unchecked; WriteLcdText has already cut the text and limited the
// position to 0 to 127.
std::vector<uint8_t> LcdMessage(int32_t model, int32_t position, const std::string& text) {
    std::vector<uint8_t> m = {0xF0, 0x00, 0x00, 0x66, static_cast<uint8_t>(model), 0x12, static_cast<uint8_t>(position)};
    m.insert(m.end(), text.begin(), text.end());
    m.push_back(0xF7);
    return m;
}

}  // namespace

// Stores one message for ServiceMidiOutQueue. A SysEx message must come with value 0xF0, which is
// how the reader tells it from a short one. Bytes too long for the entry are left out, and the
// entry is then passed over, although the result is still true.
bool QueueMidiOut(int32_t setup, uint32_t value, const uint8_t* bytes, uint32_t length) {
    PanelState& st = S();
    // Wraps at the end: behind index 2047 comes 0.
    const uint32_t next = (st.writeIndex + 1) % kRing;
    // A full ring refuses the newest message rather than overwrite unsent ones.
    if (next == st.readIndex) {
        ++st.refused;
        return false;
    }
    OutEntry& e = st.ring[st.writeIndex];
    e.setup = setup;
    e.value = value;
    e.length = 0;
    if (bytes && length && length <= sizeof e.data) {
        std::memcpy(e.data, bytes, length);
        e.length = length;
    }
    st.writeIndex = next;
    // Adding kRing keeps the difference positive after a wrap: write index 5 and read index 2040
    // give 13 waiting.
    const uint32_t waiting = (st.writeIndex + kRing - st.readIndex) % kRing;
    if (waiting > st.highWater) st.highWater = waiting;
    return true;
}

// Splits a word into setup and message: 0x010040B0 sends 0x0040B0 to setup 1. A word with bit 31
// set is the builders' mark for "nothing to send", and an empty message is dropped too.
void SendShortToController(uint32_t word, bool queued) {
    if ((word & 0xFFFFFF) == 0 || static_cast<int32_t>(word) < 0) return;
    const int32_t setup = static_cast<int32_t>(word >> 24);
    if (setup > 3) return;
    if (queued) QueueMidiOut(setup, word & 0xFFFFFF, nullptr, 0);
    else CallShort(setup, word & 0xFFFFFF);
}

void SendSysExToController(int32_t setup, const uint8_t* bytes, uint32_t length, bool queued) {
    if (!bytes || setup < 0 || setup > 3) return;
    // 0xF0 marks the entry as SysEx; the message itself is in the bytes.
    if (queued) QueueMidiOut(setup, 0xF0, bytes, length);
    else CallSysEx(setup, bytes, length);
}

// Empties the ring first, then writes the fader values and text cells whose 200 ms are over. Those
// texts go out directly, so they follow what was queued before them.
void ServiceMidiOutQueue() {
    PanelState& st = S();
    const int64_t now = NowMs();
    while (st.readIndex != st.writeIndex) {
        const OutEntry& e = st.ring[st.readIndex];
        if (e.value != 0xF0) CallShort(e.setup, e.value);
        else if (e.length) CallSysEx(e.setup, e.data, e.length);
        // Moved on only after the send, because the entry is used by reference and its slot counts
        // as free from here on.
        st.readIndex = (st.readIndex + 1) % kRing;
    }
    if (st.fadersWaiting) {
        bool any = false;
        for (int f = 0; f < 8; ++f) {
            // A stamp of -1 means that no text waits for this fader.
            if (st.faderStamp[f] < 0) continue;
            // The time runs from the first change, not the last, so a fader in constant motion
            // still gets a new text about every 200 ms.
            if (now - st.faderStamp[f] >= 200) {
                st.faderStamp[f] = -1;
                ShowFaderValue(st.faderValue[f], false, f);
            } else {
                any = true;
            }
        }
        // Keeps later ticks from going through the faders until ShowFaderValue sets it again.
        if (!any) st.fadersWaiting = false;
    }
    if (st.cellsWaiting || st.refreshAllCells) {
        bool any = false;
        for (int c = 0; c < 8; ++c) {
            // A requested refresh writes the eight cells at once, with or without a stamp.
            const bool due = st.refreshAllCells || (st.cellStamp[c] >= 0 && now - st.cellStamp[c] >= 200);
            if (!due) {
                if (st.cellStamp[c] >= 0) any = true;
                continue;
            }
            char text[8] = {};
            // A cell holds eight characters but its field shows seven; the eighth byte of text
            // stays 0 and ends the string.
            std::memcpy(text, st.cells[c], 7);
            std::string t = text;
            // A zero byte inside the cell ends the text early; such a short text is set one place
            // in.
            if (t.size() < 7) t = " " + t;
            // Filled with blanks to the field's seven characters.
            char field[16];
            std::snprintf(field, sizeof field, "%-7s", t.c_str());
            // Each field is seven places wide, so cell 3 starts at position 21.
            WriteLcdText(field, 1, 7 * c, st.model, 0, false);
            // A refresh leaves the stamps alone, so a cell that was waiting is written again when
            // its own time is up.
            if (!st.refreshAllCells) st.cellStamp[c] = -1;
        }
        if (st.refreshAllCells) st.refreshAllCells = false;
        else if (!any) st.cellsWaiting = false;
    }
}

// Sends an optional fill message and then the text. A line has 56 places and position counts
// within the line; row 2 is added only at the end, because the cut at the line's end needs the
// position without it.
void WriteLcdText(const std::string& textIn, int32_t row, int32_t position, int32_t model, int32_t clearMode,
                  bool queued) {
    if (clearMode >= 2 && clearMode <= 4) {
        std::vector<uint8_t> m = {0xF0, 0x00, 0x00, 0x66, static_cast<uint8_t>(model), 0x12, 0x00};
        if (clearMode == 2) m.insert(m.end(), 111, 0x14);
        if (clearMode == 3) m.insert(m.end(), 56, 0x14);
        if (clearMode == 4) {
            m.insert(m.end(), 56, 0x00);
            m.insert(m.end(), 55, 0x14);
        }
        m.push_back(0xF7);
        SendSysExToController(0, m.data(), static_cast<uint32_t>(m.size()), queued);
    }
    std::string text = textIn;
    int32_t setup = 0;
    const int32_t len = static_cast<int32_t>(text.size());
    if (position + len > 56) {
        if (position < 56) {
            // Seven characters remain for a text that starts at position 49, whatever its length.
            text.resize(static_cast<size_t>(56 - position));
        } else if (position <= 109) {
            // A position behind the first 56 places goes to setup 1, with that setup's own model
            // byte.
            model = 0x0B;
            setup = 1;
            // Sets the text against the end of the line: seven characters start at 49, which row 2
            // turns into 105.
            if (row == 2) position = 56 - len;
        } else {
            return;  // nothing fits
        }
    }
    if (row == 2) position += 56;
    // The position is sent as one MIDI data byte, which holds 7 bits.
    if (position < 0 || position > 127) return;
    const std::vector<uint8_t> m = LcdMessage(model, position, text);
    SendSysExToController(setup, m.data(), static_cast<uint32_t>(m.size()), queued);
}

void ClearLcd() { WriteLcdText("", 1, 0, S().model, 2, true); }

void SetMeterModes(int32_t model, int32_t flags) {
    if (flags & 0x10) ClearLcd();
    const uint8_t global = (flags & 2) ? 1 : 0;
    // Flag bits are moved to the places the message uses: 4 becomes 1, 8 becomes 2 and 0x20
    // becomes 4. Flags 0x24 therefore give 5, sent for each of the eight channels.
    const uint8_t bits = static_cast<uint8_t>(((flags & 4) ? 1 : 0) + ((flags & 0x20) ? 4 : 0) + ((flags & 8) ? 2 : 0));
    const uint8_t g[] = {0xF0, 0x00, 0x00, 0x66, static_cast<uint8_t>(model), 0x21, global, 0xF7};
    SendSysExToController(0, g, sizeof g, true);
    for (uint8_t ch = 0; ch < 8; ++ch) {
        const uint8_t c[] = {0xF0, 0x00, 0x00, 0x66, static_cast<uint8_t>(model), 0x20, ch, bits, 0xF7};
        SendSysExToController(0, c, sizeof c, true);
    }
}

void SendMeterLevel(int32_t level, int32_t channel) {
    PanelState& st = S();
    // Clamped first, so the scaling below cannot leave its range of steps.
    if (level < 0) level = 0;
    if (level > 4095) level = 4095;
    if (st.peakMeterMode == 1) {
        if (channel < 0 || channel > 7) return;
        const uint32_t l = static_cast<uint32_t>(level * 7 / 4095);
        // Channel and level share one data byte: channel 2 at level 2048 is 2 * 16 + 3 = 35. Only
        // the full 4095 reaches step 7.
        QueueMidiOut(0, 0xD0u | (((static_cast<uint32_t>(channel) * 16 + l) & 0x7F) << 8), nullptr, 0);
    } else if (st.peakMeterMode == 2) {
        if (channel < 0) return;
        const uint32_t l = static_cast<uint32_t>(level * 12 / 4095);
        int32_t setup = 0, within = channel;
        // Eight channels per setup: channel 19 is channel 3 of setup 2. From 24 on the number is
        // kept and goes to setup 0.
        if (channel < 24) {
            setup = channel / 8;
            within = channel % 8;
        }
        QueueMidiOut(setup, 0xA0u | ((static_cast<uint32_t>(within) & 0x7F) << 8) | (l << 16), nullptr, 0);
    }
}

// Prints more decimals than are shown and then blanks the last places, so the value is cut and not
// rounded: 1.2399 becomes " 1.2399" and then " 1.23  ".
std::string FaderValueText(float v) {
    char b[32];
    int blank1 = -1, blank2 = -1;
    if (v > -0.01f && v < 0.01f) {
        // Values this close to zero are printed as plain 0, so no minus sign appears and moves the
        // digits.
        std::snprintf(b, sizeof b, " %.4f", 0.0);
        blank1 = 6;
        blank2 = 5;
    } else if (v >= 0.01f && v < 10.0f) {
        std::snprintf(b, sizeof b, " %.4f", static_cast<double>(v));
        blank1 = 6;
        blank2 = 5;
    } else if (v >= 10.0f || (v > -10.0f && v <= -0.01f)) {
        std::snprintf(b, sizeof b, " %.3f", static_cast<double>(v));
        blank1 = 6;
    } else if (v > -100.0f && v <= -10.0f) {
        std::snprintf(b, sizeof b, " %.3f", static_cast<double>(v));
        blank1 = 7;
    } else {
        std::snprintf(b, sizeof b, " %.2f", static_cast<double>(v));
        blank1 = 7;
    }
    std::string s = b;
    // The test against the size keeps the blanking inside the text, whatever length was printed.
    if (blank1 >= 0 && blank1 < static_cast<int>(s.size())) s[static_cast<size_t>(blank1)] = ' ';
    if (blank2 >= 0 && blank2 < static_cast<int>(s.size())) s[static_cast<size_t>(blank2)] = ' ';
    return s;
}

std::string ParameterValueText(float v, int32_t value) {
    char b[32];
    if (v <= -1000.0f) {
        std::snprintf(b, sizeof b, " %.2f", static_cast<double>(value));
    } else if (v > -0.01f && v < 0.01f) {
        std::snprintf(b, sizeof b, " %.2f  ", 0.0);
    } else if (v >= 0.01f && v < 10.0f) {
        std::snprintf(b, sizeof b, " %.2f  ", static_cast<double>(v));
    } else if ((v > -10.0f && v <= -0.01f) || (v >= 10.0f && v <= 99.0f)) {
        std::snprintf(b, sizeof b, " %.2f ", static_cast<double>(v));
    } else if (v > 99.0f && v <= 999.0f) {
        std::snprintf(b, sizeof b, " %.1f ", static_cast<double>(v));
    } else if (v > 999.0f) {
        std::snprintf(b, sizeof b, " %.0f ", static_cast<double>(v));
    } else {
        std::snprintf(b, sizeof b, " %.2f", static_cast<double>(v));
    }
    return b;
}

// Called twice for one movement: with changed set it only stores the value, and
// ServiceMidiOutQueue later calls it without changed to write the text.
void ShowFaderValue(float v, bool changed, int32_t fader) {
    PanelState& st = S();
    if (fader < 0 || fader > 7) return;
    if (changed) {
        st.faderValue[fader] = v;
        // A running stamp is kept, so further changes replace the value but do not put off its
        // display.
        if (st.faderStamp[fader] < 0) st.faderStamp[fader] = NowMs();
        st.fadersWaiting = true;
        return;
    }
    // While the LCD shows meters, no fader text is written over them.
    if (st.lcdMeters) return;
    WriteLcdText(FaderValueText(v), 2, 7 * fader, st.model, 0, false);
}

// Finds the active setup whose track range and function table hold this parameter, then sets its
// V-pot ring and, for the first eight host tracks, the value text. Without a match nothing is
// sent.
void ShowParameterValue(int32_t id, int32_t value, float v, int32_t hostTrack) {
    PanelState& st = S();
    int32_t found = -1;
    for (int s = 0; s < 4; ++s) {
        if (!st.options[s].active) continue;
        const int32_t off = st.options[s].trackOffset, count = st.options[s].trackCount;
        if (hostTrack < off || hostTrack > off + count - 1) continue;
        for (int n = 1; n < kSlots; ++n) {
            const ControllerFunction& f = st.setups[s].table[n];
            if (f.id == id && off + f.track == hostTrack) {
                found = s;
                // Leaves only the search of this table; the later setups are still searched, so
                // the last match counts.
                break;
            }
        }
    }
    if (found < 0) return;
    const int32_t ring = hostTrack == -1 ? id - 97 : hostTrack - st.options[found].trackOffset;
    // Scales 0 to 16383 to ring positions 1 to 11: 8192 gives 6, and 16383 would give 12, hence
    // the limit below.
    int32_t rv = value * 11 / 16383 + 1;
    if (rv > 11) rv = 11;
    if (value == 63) rv += 0x40;
    // The position uses only the low four bits, so the mode is added without touching it: position
    // 6 in mode 2 is 0x26.
    if (st.ringMode == 2) rv += 0x20;
    if (st.ringMode == 3) rv += 0x30;
    QueueMidiOut(found, 0xB0u | ((0x30u + static_cast<uint32_t>(ring)) & 0x7F) << 8 | (static_cast<uint32_t>(rv) & 0x7F) << 16,
                 nullptr, 0);
    if (hostTrack <= 7 && ring >= 0 && ring <= 7 && !st.lcdMeters)
        WriteLcdText(ParameterValueText(v, value), 2, 7 * ring, st.model, 0, true);
}

void SetLcdCellText(int32_t cell, int32_t half, uint32_t chars) {
    PanelState& st = S();
    if (cell < 0 || cell > 7) return;
    st.faderMoves = 2;
    char* c = st.cells[cell];
    // The lowest byte is the first character: 0x64636261 gives "abcd". Half must be 0 or 1, since
    // each half fills four of the eight places.
    for (int i = 0; i < 4; ++i) c[half * 4 + i] = static_cast<char>((chars >> (8 * i)) & 0xFF);
    c[8] = 0;
    // Only the second half starts the delay, so the first half has to be set before it or the cell
    // is shown with old characters.
    if (half == 1) {
        if (st.cellStamp[cell] < 0) st.cellStamp[cell] = NowMs();
        st.cellsWaiting = true;
    }
}

// Only sets the flag; the next ServiceMidiOutQueue writes the eight cells and clears it.
void RequestLcdRefresh() { S().refreshAllCells = true; }

// Asks each active setup; the queries leave with the next run of ServiceMidiOutQueue.
void SendControllerQuery() {
    static const uint8_t q[] = {0xF0, 0x7E, 0x00, 0x66, 0x00, 0x06, 0x01, 0xF7};
    for (int s = 0; s < 4; ++s)
        if (S().options[s].active) SendSysExToController(s, q, sizeof q, true);
}

void ResetFaderDisplays() {
    PanelState& st = S();
    for (int i = 0; i < 8; ++i) {
        st.faderStamp[i] = -1;
        st.cellStamp[i] = -1;
        // Filled with blanks rather than zeros, so a refresh before any text arrives writes empty
        // fields.
        std::memset(st.cells[i], ' ', 8);
        st.cells[i][8] = 0;
    }
    st.fadersWaiting = st.cellsWaiting = st.refreshAllCells = false;
    // Also discards messages that have not been sent yet.
    st.readIndex = st.writeIndex = 0;
}

// The switch for MIDI output is tested here. Code that calls QueueMidiOut or the two senders
// directly has to test it itself where it matters. Word 0 stands for "no message".
void SendFeedbackMessage(uint32_t word) {
    if (word != 0 && S().midiOutOn) SendShortToController(word, true);
}

}  // namespace qpanel
