// The program's values shown on the controllers: LEDs and motor faders from the
// learned messages, V-pot rings, meters, the time and assignment displays, track
// labels on the LCDs, and the mode LEDs.
#include <chrono>
#include <cstdio>
#include <thread>

#include "panel/PanelCore.h"

namespace qpanel {

namespace {

// The senders take status in the low byte, then data 1, data 2 and the setup number in the top
// byte, here 0. LED 19 switched on gives 0x1301BF. Number -1 sets bit 31, and
// SendShortToController drops such a word.
uint32_t LedWord(int32_t number, bool on) { return 0xBFu | (on ? 0x100u : 0u) | (static_cast<uint32_t>(number) << 16); }

// 235 has no LED and gives -1 like an unknown id, which is why SelectModeLed handles 234 apart
// from the two runs of four.
int32_t ModeLedNumber(int32_t mode) {
    switch (mode) {
    case 230: return 19;
    case 231: return 20;
    case 232: return 22;
    case 233: return 24;
    case 234: return 26;
    case 236: return 21;
    case 237: return 23;
    case 238: return 25;
    case 239: return 27;
    default: return -1;
    }
}

// A display character's code: its value minus 64, a blank 0.
int32_t DisplayCode(char c) { return c == ' ' ? 0 : static_cast<int32_t>(static_cast<unsigned char>(c)) - 64; }

// Place 0 is controller 0x40 and place 9 is 0x49, so 'a' (code 33) at place 9 gives 0x2149B0.
// Digits have negative codes here and leave their place as it was.
uint32_t DisplayWord(int32_t position, int32_t code) {
    if (code < 0) return 0x80000000u;  // dropped by the sender
    return 0xB0u | ((0x40u + static_cast<uint32_t>(position)) << 8) | (static_cast<uint32_t>(code) << 16);
}

void SendTimeDisplay(const int32_t* g) {
    PanelState& st = S();
    if (st.locatorMode == 1) {
        // The lowest digit comes first because place 0 is the rightmost: g[1] = 123 gives 3, 2, 1
        // for places 0 to 2. g[0] is not used.
        const int32_t digits[10] = {g[1] % 10, g[1] / 10 % 10, g[1] / 100 % 10, g[2] % 10, g[2] / 10 % 10,
                                    g[3] % 10, g[3] / 10 % 10, g[4] % 10, g[4] / 10 % 10, g[4] / 100 % 10};
        for (int p = 0; p < 10; ++p)
            SendFeedbackMessage(0xB0u | ((0x40u + static_cast<uint32_t>(p)) << 8) |
                                (static_cast<uint32_t>('0' + digits[p]) << 16));
    } else if (st.locatorMode == 2) {
        // This form has room for two digits per group, so the hundreds of g[1] and g[4] are left
        // out.
        const uint8_t m[] = {0xF0, 0x00, 0x00, 0x66, 0x05, 0x00, 0x11,
                             static_cast<uint8_t>(g[1] % 10), static_cast<uint8_t>(g[1] / 10 % 10),
                             static_cast<uint8_t>(g[2] % 10), static_cast<uint8_t>(g[2] / 10 % 10),
                             static_cast<uint8_t>(g[3] % 10), static_cast<uint8_t>(g[3] / 10 % 10),
                             static_cast<uint8_t>(g[4] % 10), static_cast<uint8_t>(g[4] / 10 % 10), 0xF7};
        // Sent at once, past the ring, so it overtakes messages that still wait there.
        SendSysExToController(0, m, sizeof m, false);
    }
}

// Runs the text in from the right, one place per character. The caller is blocked for 200 ms at
// each step, about 1.4 seconds for "default".
void ShowTimeText(const char* text) {
    for (int p = 0; p < 10; ++p) SendFeedbackMessage(DisplayWord(p, 0));
    int32_t window[10] = {};  // window[0] the leftmost place
    for (const char* c = text; *c; ++c) {
        for (int i = 0; i < 9; ++i) window[i] = window[i + 1];
        window[9] = DisplayCode(*c);
        for (int i = 0; i < 10; ++i) SendShortToController(DisplayWord(9 - i, window[i]), true);
        // The queue goes out at the next tick; let it, then the next step.
        ServiceMidiOutQueue();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
}

}  // namespace

// The nine mode LEDs go off before one goes on, so no earlier mode stays lit. An id without an LED
// leaves them all dark.
void ControllerFeedback::SelectModeLed(int32_t modeId) {
    for (int i = 0; i < 4; ++i) {
        SendFeedbackMessage(LedWord(ModeLedNumber(230 + i), false));
        SendFeedbackMessage(LedWord(ModeLedNumber(236 + i), false));
    }
    SendFeedbackMessage(LedWord(ModeLedNumber(234), false));
    const int32_t n = ModeLedNumber(modeId);
    if (n >= 0) SendFeedbackMessage(LedWord(n, true));
}

void ControllerFeedback::ShowAssignment(int32_t mode) {
    static const char* const texts[] = {"pa", "tr", "eq", "in", "au", "pl"};
    const char* t = mode >= 0 && mode <= 5 ? texts[mode] : "de";
    auto code = [](char c) { return static_cast<uint32_t>(DisplayCode(c)) & 0x7F; };
    // The first letter goes to controller 0x4B and the second to 0x4A; 'p' is 112 - 64 = 48.
    SendFeedbackMessage(0xB0u | (0x4Bu << 8) | (code(t[0]) << 16));
    SendFeedbackMessage(0xB0u | (0x4Au << 8) | (code(t[1]) << 16));
}

void ControllerFeedback::WriteSacLcd(int32_t display, int32_t row, int32_t column, const std::string& text) {
    // Row 2 starts 64 places behind row 1. The finished message has to fit one ring entry, or
    // QueueMidiOut stores it without bytes and it is never sent.
    std::vector<uint8_t> m = {0xF0, 0x00, 0x00, 0x66, 0x14, 0x12, 0x00, 0x00, static_cast<uint8_t>(display),
                              static_cast<uint8_t>((row == 2 ? column + 64 : column) & 0x7F)};
    m.insert(m.end(), text.begin(), text.end());
    m.push_back(0xF7);
    SendSysExToController(0, m.data(), static_cast<uint32_t>(m.size()), true);
}

void ControllerFeedback::ShowTrackLabel(int32_t id, int32_t track) {
    // Only the four places of the two label displays exist.
    if (id < 202 || id > 209) return;
    char text[16];
    // Each form is ten characters wide, the width of one place, so a new label fully covers the
    // one before it.
    if (track >= 1000 || track < 0) std::snprintf(text, sizeof text, "   ---    ");
    else if (track <= 9) std::snprintf(text, sizeof text, "Track%d    ", track);
    else if (track <= 99) std::snprintf(text, sizeof text, "Track%d   ", track);
    else std::snprintf(text, sizeof text, "Track%d  ", track);
    // Four places per display: id 207 is display 1, column 10.
    const int32_t display = id < 206 ? 0 : 1;
    const int32_t column = 10 * (id - (id < 206 ? 202 : 206));
    WriteSacLcd(display, 1, column, text);
}

void ControllerFeedback::OnHostValue(int32_t id, int32_t value, int32_t kind, int32_t track) {
    PanelState& st = S();
    bool hasAlt = false;
    switch (kind) {
    case 2:
    case 16:
        SendFeedbackMessage(BuildControllerMessage(kind, id, value, -1, false, &hasAlt));
        return;
    case 3: {
        if (id == 418) {
            SendMeterLevel(value, track);
            return;
        }
        if ((id == 412 || id == 413 || id == 420) && track >= 0) {
            // The value -1000 tells ParameterValueText that there is no float value and that the
            // integer is to be shown.
            if (st.midiOutOn) ShowParameterValue(id, value, -1000.0f, track);
            return;
        }
        // Without a track the message is built as kind 3. With one, id 410 is built as kind 16 and
        // the other listed families as kind 0.
        int32_t buildKind = 3, buildTrack = -1;
        if (id == 410 && track >= 0) {
            buildKind = 16;
            buildTrack = track;
        } else if ((id == 411 || (id >= 414 && id <= 417) || id == 419) && track >= 0) {
            buildKind = 0;
            buildTrack = track;
        }
        SendFeedbackMessage(BuildControllerMessage(buildKind, id, value, buildTrack, false, &hasAlt));
        // The first build reports through hasAlt whether a second message exists; the argument
        // true then asks for that one.
        if (hasAlt) SendFeedbackMessage(BuildControllerMessage(buildKind, id, value, buildTrack, true, &hasAlt));
        return;
    }
    case 4:
        if (st.midiOutOn) ShowParameterValue(id, value, -1000.0f, -1);
        return;
    case 5:
        if (id == 219) {
            // Announces how many groups follow: four after 223, three after the others in the
            // range.
            if (value >= 221 && value <= 225) counter = value == 223 ? 4 : 3;
        } else if (id == 220) {
            if (counter <= 0 || counter > 4) return;  // no group waits for it
            // Groups arrive from the left: after 223 they fill groups[4] down to groups[1], and
            // the display is sent once the last is in.
            groups[counter] = value;
            if (--counter == 0) SendTimeDisplay(groups);
        } else if (id == 400) {
            ShowTimeText("default");
        } else if (id == 406) {
            ClearLcd();
        } else {
            // Here the value is the track number; ids outside 202 to 209 are ignored by the
            // callee.
            ShowTrackLabel(id, value);
        }
        return;
    case 7:
        if (!st.midiOutOn) return;
        if (id == 245) {
            // Values other than 0 and 127 leave the state as it was.
            if (value == 0) st.crossfade = false;
            if (value == 127) st.crossfade = true;
        } else if (id == 0) {
            st.firstTrack = value;
            WriteChannelLine(6);
        }
        return;
    default: return;
    }
}

}  // namespace qpanel
