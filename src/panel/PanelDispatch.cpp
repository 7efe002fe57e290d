// Controller input: every message of a setup's input port is matched against the
// learned functions and turned into control values for the program and immediate
// feedback for the controller (mode LEDs, the LCD channel line); the host-connection
// query is answered and the controllers are reset.
#include <cstdio>
#include <cstring>

#include "panel/PanelCore.h"

namespace qpanel {

namespace {

// Posts a 7-bit value without a track. For ids above 256, PostControlValue widens it by 128, so
// 127 reaches the program as 16256.
void Report(int32_t id, int32_t v) { PostControlValue(id, v, 0, 0, 0); }

// Sends the learned message of a function back to its controller to light or darken it. Value 127
// picks the entry's send word if it has one; 0 sends that word with its data 2 bits cut down by
// the mask.
void Led(int32_t id, bool on) {
    bool alt = false;
    SendShortToController(BuildControllerMessage(3, id, on ? 127 : 0, -1, false, &alt), true);
}

// As Led, but hands the received value back, so without a send word the controller gets its own
// data 2 echoed.
void LedValue(int32_t id, int32_t v) {
    bool alt = false;
    SendShortToController(BuildControllerMessage(3, id, v, -1, false, &alt), true);
}

// Turns a fader message into a value on the setup's curve and tells by kind how wide it is. Pitch
// bend carries 14 bits, low byte first: raw bytes 0 and 64 give 64 * 128 = 8192 of 16383, kind 16.
// Other messages use the normalized 7-bit value, kind 0.
int32_t FaderValue(const ControllerFunction& f, const ShortKey& key, int32_t raw1, int32_t raw2, int32_t* kind) {
    const SetupOptions& o = S().options[f.setup >= 0 && f.setup <= 3 ? f.setup : 0];
    if ((key.status & 0xF0) == 0xE0) {
        const int32_t w = (raw1 & 0x7F) | (raw2 << 7);
        *kind = 16;
        const float x = static_cast<float>(w) * (1.0f / 16383.0f);
        return MapThroughScaleCurve(x, o.scale1, o.scale2, 16383);
    }
    *kind = 0;
    const float x = static_cast<float>(key.value) * (1.0f / 127.0f);
    return MapThroughScaleCurve(x, o.scale1, o.scale2, 127);
}

// The first pot turn after fader moves brings the assignment line back. The counter has to be
// cleared before WriteChannelLine, because ChannelLineText shows the volume line as long as it is
// not 0.
void VpotFirst() {
    PanelState& st = S();
    if (st.faderMoves != 0) {
        st.faderMoves = 0;
        Report(AssignmentModeId(st.assignMode), 127);
        WriteChannelLine(0);
    }
}

// Callers test the counter for 0 before this call, so 403 is reported at the first move of a run.
// WriteChannelLine also uses whether the count is odd or even.
void AfterFader() {
    PanelState& st = S();
    st.faderMoves += 1;
}

// The eight-channel meter choices of the marker keys in meter mode.
void MeterChoice(int32_t id) {
    // Keys 271 to 275 pick a flag by position, for example 273 gives 58, and 278 ends the choice.
    // 276 and 277 do nothing. Mode 2 is set ahead of the chosen flag, and the channel line is
    // written again once the meters are off.
    PanelState& st = S();
    static const int32_t flags[] = {22, 57, 58, 53, 54};
    if (id >= 271 && id <= 275) {
        st.meterSelection = true;
        st.lcdMeters = true;
        SetMeterModes(st.model, 2);
        SetMeterModes(st.model, flags[id - 271]);
        Report(292, 127);
    } else if (id == 278) {
        st.meterSelection = false;
        st.lcdMeters = false;
        Report(292, 0);
        SetMeterModes(st.model, 2);
        RefreshAssignmentLeds();
        WriteChannelLine(0);
        Report(402, 0);
    }
}

// Returns true so that the remap can post a value and report the control as consumed in one
// statement.
bool Send(int32_t x, int32_t a, int32_t kind) {
    PostControlValue(x, a, kind, 0, 0);
    return true;
}

// Gives the target paired with the id. 0 means not in the list, so no target may itself be 0.
int32_t Pick(const int32_t* ids, const int32_t* xs, int n, int32_t id) {
    for (int i = 0; i < n; ++i)
        if (ids[i] == id) return xs[i];
    return 0;
}

// While the crossfade editor is on, some controls drive it instead. True: consumed.
bool CrossfadeEditorRemap(int32_t id, int32_t a, int32_t resolution, int32_t track) {
    // Runs ahead of ActOnEntry, which is skipped when this returns true. True can also mean
    // swallowed without any message, as with an unlisted track of 413 to 417. The posted ids are
    // all above 256, and kinds 8 and 16 keep PostControlValue from scaling the value.
    PanelState& st = S();
    const int32_t resKind = resolution == 16 ? 16 : 8;
    // The order is not ascending: fader 17 drives 322, 18 drives 323, 19 drives 320 and 20 drives
    // 321. Id 410 uses the same table by track.
    static const int32_t faderX[] = {322, 323, 320, 321, 324, 325, 326, 327};
    if (id >= 17 && id <= 24) return Send(faderX[id - 17], a, resKind);
    struct Group {
        int32_t ids[8];
        int32_t xs[8];
        int n;
    };
    static const Group groups[] = {
        {{33, 34, 37, 38, 39, 40}, {363, 360, 368, 370, 344, 347}, 6},
        {{49, 50, 53, 55, 56}, {362, 359, 367, 343, 346}, 5},
        {{81, 82, 83, 84, 85, 86, 88}, {337, 340, 336, 334, 339, 338, 335}, 7},
        {{113, 114, 119, 120}, {364, 361, 342, 345}, 4},
        {{186, 187}, {332, 333}, 2},
        {{257, 258, 259, 260}, {351, 350, 349, 348}, 4},
    };
    for (const Group& g : groups)
        if (const int32_t x = Pick(g.ids, g.xs, g.n, id)) {
            // A zero value, such as a button release, is not consumed and goes on to the normal
            // handling in ActOnEntry.
            if (a == 0) return false;
            return Send(x, a, 8);
        }
    // Splits a pot's value into two directions with a target each: for id 97 a value of 10 posts
    // 328 and 70 posts 330. 0 and 127 post nothing but are still consumed.
    auto pot = [&](int32_t low, int32_t high) {
        if (a >= 1 && a <= 63) Send(low, a, 8);
        else if (a >= 64 && a <= 126) Send(high, a, 8);
        return true;
    };
    // Its halves are divided differently from pot: 65 is a dead centre beside 0 and 127. The
    // targets 358 and 357 are also those of buttons 296 and 293.
    auto pot103 = [&] {
        if (a >= 1 && a <= 64) Send(358, a, 8);
        else if (a >= 66 && a <= 126) Send(357, a, 8);
        return true;
    };
    switch (id) {
    case 97: return pot(328, 330);
    case 98: return pot(329, 331);
    case 103: return pot103();
    case 288:
    case 311:
        // This is reached while the crossfade flag is set, so the toggle clears it and the next
        // message gets its normal meaning again. A zero value is swallowed without a change.
        if (a != 0) {
            st.crossfade = !st.crossfade;
            Send(352, a, 8);
        }
        return true;
    case 289: if (a != 0) Send(353, a, 8); return true;
    case 293: if (a != 0) Send(357, a, 8); return true;
    case 296: if (a != 0) Send(358, a, 8); return true;
    case 410:
        // The track includes the setup's offset. A fader whose absolute track lies outside 0 to 7
        // is consumed without a message.
        if (track >= 0 && track <= 7) Send(faderX[track], a, resKind);
        return true;
    case 411: return true;
    case 412:
    case 420:
        if (track == 0) return pot(328, 330);
        if (track == 1) return pot(329, 331);
        if (track == 7) return pot103();
        return true;
    default: break;
    }
    struct TrackGroup {
        int32_t id;
        int32_t tracks[8];
        int32_t xs[8];
        int n;
    };
    // The per-track families reach the same targets as the single ids above: 414 on track 4 posts
    // 368, as id 37 does. Unlike a single id without a target, an unlisted track is consumed when
    // its value is not 0.
    static const TrackGroup byTrack[] = {
        {413, {0, 1}, {332, 333}, 2},
        {414, {0, 1, 4, 5, 6, 7}, {363, 360, 368, 370, 344, 347}, 6},
        {415, {0, 1, 4, 6, 7}, {362, 359, 367, 343, 346}, 5},
        {416, {0, 1, 2, 3, 4, 5, 7}, {337, 340, 336, 334, 339, 338, 335}, 7},
        {417, {0, 1, 6, 7}, {364, 361, 342, 345}, 4},
    };
    for (const TrackGroup& g : byTrack) {
        if (g.id != id) continue;
        if (a == 0) return false;
        for (int i = 0; i < g.n; ++i)
            if (g.tracks[i] == track) Send(g.xs[i], a, 8);
        return true;
    }
    return false;
}

void FastWind(int32_t id, int32_t v, int32_t pairValue, int32_t markerId, int32_t nudgeId) {
    PanelState& st = S();
    // With marker or nudge on, a press is reported under the other id, marker first: 253 becomes
    // 286 or 374. A release then darkens the LED and is not reported. In normal use both press and
    // release go out under the key's own id.
    if (st.marker || st.nudge) {
        if (pairValue != 0) {
            LedValue(id, pairValue);
            Report(st.marker ? markerId : nudgeId, pairValue);
        } else {
            Led(id, false);
        }
        return;
    }
    LedValue(id, v);
    Report(id, pairValue);
}

void ActOnEntry(const ControllerFunction& f, const ShortKey& key, bool pair, int32_t pendingValue, int32_t raw1,
                int32_t raw2) {
    PanelState& st = S();
    int32_t v = key.value;
    // For a two-message function only the upper half of the value decides between press and
    // release: 0x41 counts as 0x40, a press, while 0x01 counts as 0, a release.
    const int32_t pairValue = pair ? (v & 0xF0) : v;
    const bool alt = f.alt != 0;
    const int32_t setupOffset = st.options[f.setup >= 0 && f.setup <= 3 ? f.setup : 0].trackOffset;
    const int32_t track = f.track + setupOffset;
    // Tells whether this message counts as a press. With alt set every message does, a value of 0
    // included, and v stays as received; otherwise v becomes pairValue and must not be 0. Toggles
    // that use it therefore change once per press without alt and on each message with it.
    auto press = [&](int32_t* out) {
        if (alt) return true;
        *out = pairValue;
        return pairValue != 0;
    };
    const int32_t id = f.id;
    if ((id >= 17 && id <= 24) || id == 174) {
        int32_t kind = 0;
        const int32_t value = FaderValue(f, key, raw1, raw2, &kind);
        // Reported before the value, at the first move since the counter was last cleared.
        if (st.faderMoves == 0) Report(403, 127);
        PostControlValue(id, value, kind, 0, 0);
        AfterFader();
        return;
    }
    if (id >= 97 && id <= 104) {
        VpotFirst();
        Report(id, v);
        return;
    }
    if ((id >= 129 && id <= 136) || id == 243) {
        Report(id, v);
        if (v == 127) WriteChannelLine(0);
        return;
    }
    if (id >= 186 && id <= 193) {
        // While an assign key is held, these eight buttons choose a band or send instead. The
        // button's index goes out in place of a track, so 188 in assign mode 2 posts 268 with
        // track 2. In the other odd modes nothing is posted, but the line is still written.
        if (!st.assignKeyHeld) {
            Report(id, v);
        } else if (alt || v != 0) {
            if (st.assignMode == 0 || st.assignMode == 2 || st.assignMode == 4)
                PostControlValue(st.assignMode == 0 ? 267 : st.assignMode == 2 ? 268 : 269, v, 0, id - 186, 0);
            WriteChannelLine(id - 186);
        }
        return;
    }
    if (id >= 271 && id <= 278) {
        // The crossfade editor takes precedence over the meter choice, and both over the plain
        // report. The editor gets the key's index 0 to 7 as the track of 376.
        if (st.crossfade) {
            PostControlValue(376, 0, 0, id - 271, 0);
        } else if (st.meter) {
            MeterChoice(id);
        } else if (alt || v != 0) {
            Report(id, v);
        }
        return;
    }
    switch (id) {
    case 146: Report(146, alt ? v : pairValue); return;
    case 182:
        // The LED follows the library's own flag, while the program is sent the button value and
        // not the new state.
        if (!press(&v)) return;
        st.scrub = !st.scrub;
        Led(182, st.scrub);
        Report(182, v);
        return;
    case 251:
        if (pairValue != 0) Report(251, pairValue);
        return;
    case 252: Report(252, pairValue); return;
    case 253: FastWind(253, v, pairValue, 286, 374); return;
    case 254: FastWind(254, v, pairValue, 287, 375); return;
    case 255:
        if (pairValue != 0) Report(255, pairValue);
        return;
    case 261:
        if (!press(&v)) return;
        st.zoom = !st.zoom;
        Led(261, st.zoom);
        Report(261, v);
        return;
    case 262:
    case 263:
    case 264:
    // With zoom off the keys report an id 37 higher: 262 becomes 299 and 265 becomes 302.
    case 265: Report(st.zoom ? id : id + 37, pairValue); return;
    case 266:
        if (v != 0) {
            // The held flag must be set before RefreshAssignmentLeds, which returns at once
            // without it. Letting go clears the flag and leaves the chosen mode in place.
            st.assignKeyHeld = true;
            st.assignMode = 1;
            RefreshAssignmentLeds();
        } else {
            st.assignKeyHeld = false;
        }
        return;
    case 267:
        Report(267, v);
        // Both the counter and the mode have to be set before the line is written, or it would
        // show the volume or the earlier assignment.
        st.faderMoves = 0;
        st.assignMode = 0;
        RefreshAssignmentLeds();
        WriteChannelLine(0);
        return;
    case 268:
    case 269:
        if (v != 0) {
            st.assignKeyHeld = true;
            st.faderMoves = 0;
            st.assignMode = id == 268 ? 2 : 4;
            RefreshAssignmentLeds();
        } else {
            st.assignKeyHeld = false;
        }
        return;
    case 279:
        if (!press(&v)) return;
        // Marker and nudge exclude each other: turning one on clears the other and its LED.
        // FastWind reads both flags.
        if (!st.marker) {
            st.marker = true;
            st.nudge = false;
            Led(279, true);
            Led(280, false);
        } else {
            st.marker = false;
            Led(279, false);
        }
        Report(279, v);
        return;
    case 280:
        if (!press(&v)) return;
        if (!st.nudge) {
            st.nudge = true;
            st.marker = false;
            Led(280, true);
            Led(279, false);
        } else {
            st.nudge = false;
            Led(280, false);
        }
        Report(280, v);
        return;
    case 281:
    case 288:
    case 289:
    case 303:
        if (!press(&v)) return;
        Report(id, v);
        return;
    case 282:
    case 283: {
        if (!press(&v)) return;
        bool& state = id == 282 ? st.drop : st.replace;
        state = !state;
        Led(id, state);
        Report(id, v);
        return;
    }
    case 284:
    case 285: {
        if (v == 0 && !alt) return;
        bool& state = id == 284 ? st.click : st.solo;
        state = !state;
        Led(id, state);
        Report(id, v);
        return;
    }
    case 290:
    case 291:
        // The LED is set before the press test so that a release reaches it too, although the
        // release is not reported without alt.
        LedValue(id, v);
        if (!press(&v)) return;
        Report(id, v);
        return;
    case 292:
        if (pairValue != 0) {
            // The meter flag lasts as long as the key is down, and during that time 271 to 278 go
            // to MeterChoice.
            st.meter = true;
            if (st.peakMeterMode == 2) Report(292, 127);
        } else {
            st.meter = false;
        }
        return;
    case 296:
        LedValue(296, v);
        Report(296, v);
        return;
    case 311:
        // With alt each message toggles the crossfade editor, and this is where it gets switched
        // on. While it is on, CrossfadeEditorRemap takes 311 before it can arrive here.
        if (alt) {
            st.crossfade = !st.crossfade;
            Report(311, v);
            return;
        }
        if (!press(&v)) return;
        Report(311, v);
        return;
    case 371:
    case 372:
    case 373: Report(id, pairValue); return;
    case 374:
    case 375:
        if (alt || v != 0) Report(id, v);
        return;
    case 410: {
        int32_t kind = 0, value = 0;
        const SetupOptions& o = st.options[f.setup >= 0 && f.setup <= 3 ? f.setup : 0];
        // A fader learned as two messages sends its upper 7 bits first: 64 followed by 5 gives 64
        // * 128 + 5 = 8197, kind 16. A single message is read by FaderValue.
        if (pair) {
            const int32_t w = (pendingValue << 7) | (v & 0x7F);
            kind = 16;
            value = MapThroughScaleCurve(static_cast<float>(w) * (1.0f / 16383.0f), o.scale1, o.scale2, 16383);
        } else {
            value = FaderValue(f, key, raw1, raw2, &kind);
        }
        if (st.faderMoves == 0) Report(403, 127);
        PostControlValue(410, value, kind, track, 0);
        AfterFader();
        return;
    }
    case 411:
        PostControlValue(411, v, 0, track, 0);
        if (v == 127) WriteChannelLine(0);
        return;
    case 412:
        VpotFirst();
        // With alt the pot's value is recoded into four fixed steps, two for each state of bit 6:
        // 70 becomes 10, 100 becomes 15, 5 becomes 78 and 20 becomes 127.
        if (alt) {
            if (v & 0x40) v = v < 79 ? 10 : 15;
            else v = v < 15 ? 78 : 127;
        }
        PostControlValue(412, v, 16, track, 0);
        return;
    case 413:
        if (!st.assignKeyHeld) {
            PostControlValue(413, v, 16, track, 0);
        } else if (alt || v != 0) {
            // The choice of a band or send uses the entry's own track without the setup's offset,
            // since it counts controls on the device and not tracks of the program.
            if (st.assignMode == 0 || st.assignMode == 2 || st.assignMode == 4)
                PostControlValue(st.assignMode == 0 ? 267 : st.assignMode == 2 ? 268 : 269, v, 0, f.track, 0);
            WriteChannelLine(f.track);
        }
        return;
    case 414:
    case 415:
    case 416:
    case 417:
    case 419:
        // Reduces the message to one press. With alt any message counts as 127; in a pair a second
        // value below 40 is dropped and the rest become 127; a single message is dropped at 0 and
        // otherwise keeps its value.
        if (alt) {
            v = 127;
        } else if (pair) {
            if (v < 40) return;
            v = 127;
        } else if (v == 0) {
            return;
        }
        PostControlValue(id, v, 0, track, 0);
        return;
    case 420: PostControlValue(420, v, 16, track, 0); return;
    default: Report(id, v); return;
    }
}

}  // namespace

int32_t AssignmentModeId(int32_t mode) {
    // Indexed by assign mode; the order is not that of the ids: mode 2 gives 268, 3 gives 271 and
    // 4 gives 269. Modes outside 0 to 5 count as mode 0.
    static const int32_t ids[] = {267, 266, 268, 271, 269, 270};
    return mode >= 0 && mode <= 5 ? ids[mode] : 267;
}

// Interpolates linearly between the curve's points and scales the result to full. With points (0,
// 0) and (0.5, 0.8), x = 0.25 gives 0.4, which times 127 is 50.8 and comes out as 50. Swapping xs
// and ys gives the way back, as BuildControllerMessage does.
int32_t MapThroughScaleCurve(float x, const float* xs, const float* ys, int32_t full) {
    float y = x;
    if (xs && ys) {
        // The curve ends where x first drops, so zeros left after the last used point are not part
        // of it: 0, 0.5, 1, 0 has three points.
        int n = 1;
        while (n < kScalePoints && xs[n] >= xs[n - 1]) ++n;
        if (x <= xs[0]) {
            y = ys[0];
        } else if (x > xs[n - 1]) {
            y = ys[n - 1];
        } else {
            // x lies above the first point and not above the last one here, so the search stops at
            // a k with xs[k - 1] < x <= xs[k].
            int k = 1;
            while (k < n && xs[k] < x) ++k;
            const float x0 = xs[k - 1], x1 = xs[k], y0 = ys[k - 1], y1 = ys[k];
            y = x1 > x0 ? y0 + (y1 - y0) * (x - x0) / (x1 - x0) : y1;
        }
    }
    // Back to the controller's range in double precision, truncated.
    return static_cast<int32_t>(static_cast<double>(y) * full);
}

// Packs a value into one of two word layouts and queues it as message 213; nothing is queued while
// the panel is closed. Ids up to 256 carry 15 bits of value, the id and the kind, but no track.
// Bit 15 stays clear there and marks the other layout when set.
void PostControlValue(int32_t id, int32_t value, int32_t kind, int32_t track, uint32_t extra) {
    PanelState& st = S();
    if (!st.open) return;
    uint32_t word = 0;
    if (id <= 256) {
        word = (static_cast<uint32_t>(value) & 0x7FFF) | ((static_cast<uint32_t>(id) & 0xFF) << 16) |
               ((static_cast<uint32_t>(kind) & 0xFF) << 24);
    } else {
        // The track has one byte in this layout and the kind has none, so the value is brought to
        // 14 bits first. Id 292 with 127 and kind 0 gives 0x3F80, plus bit 15 and 292 - 256 = 0x24
        // in the third byte: 0x0024BF80.
        if (track < 0 || track > 255) return;
        int64_t v = value;
        if (kind == 0) v *= 128;
        else if (kind == 1) v *= 32;
        word = (static_cast<uint32_t>(v) & 0x3FFF) | 0x8000u | ((static_cast<uint32_t>(id - 256) & 0xFF) << 16) |
               (static_cast<uint32_t>(track) << 24);
    }
    QueueHostMessage(213, word, 0, extra);
}

uint32_t BuildControllerMessage(int32_t kind, int32_t id, int32_t value, int32_t track, bool useAlternate,
                                bool* hasAlternate) {
    // The reverse of the input path: finds the learned entry of a function and rebuilds its
    // message for a value. The result is 0 when there is no entry. hasAlternate tells the caller
    // that a second message exists, to be built by another call with useAlternate.
    PanelState& st = S();
    ControllerFunction* f = FindFunctionForTrack(id, track < 0 ? 0 : track);
    if (hasAlternate) *hasAlternate = false;
    if (!f) return 0;
    if (hasAlternate) *hasAlternate = f->status2 > 0;
    const uint32_t status = static_cast<uint32_t>(useAlternate ? f->status2 : f->status) & 0xFF;
    const uint32_t data1 = static_cast<uint32_t>(useAlternate ? f->data1b : f->data1) & 0xFF;
    const SetupOptions& o = st.options[f->setup >= 0 && f->setup <= 3 ? f->setup : 0];
    const bool curved = (id >= 17 && id <= 24) || id == 410;
    uint32_t message = 0;
    // A 14-bit value fits into one pitch bend message. Other messages take it in two: 8197 puts 64
    // into the first and 5 into the alternate, the order in which ActOnEntry reads a pair for 410.
    // The curve runs from scale2 to scale1, opposite to FaderValue.
    if (kind == 16) {
        if (curved || id == 174)
            value = MapThroughScaleCurve(static_cast<float>(value) * (1.0f / 16383.0f), o.scale2, o.scale1, 16383);
        const uint32_t lsb = static_cast<uint32_t>(value) & 0x7F, msb = (static_cast<uint32_t>(value) >> 7) & 0x7F;
        if ((status & 0xF0) == 0xE0) message = status | lsb << 8 | msb << 16;
        else if (useAlternate) message = status | data1 << 8 | lsb << 16;
        else message = status | data1 << 8 | msb << 16;
    } else {
        if (curved) value = MapThroughScaleCurve(static_cast<float>(value) * (1.0f / 127.0f), o.scale2, o.scale1, 127);
        const uint32_t send = useAlternate ? f->send2 : f->send1;
        const uint32_t mask = useAlternate ? f->mask2 : f->mask1;
        // A learned send word replaces the message. It goes out unchanged for a value above 0; for
        // 0 its data 2 keeps just the mask's bits, so 0x41 with mask 0x40 becomes 0x40, and with
        // no mask it becomes 0.
        if (send == 0) {
            message = status | data1 << 8 | (static_cast<uint32_t>(value) & 0x7F) << 16;
        } else if (value > 0) {
            message = send;
        } else {
            const uint32_t d2 = (send >> 16) & 0xFF;
            message = (send & 0xFFFF) | ((mask != 0 ? (d2 & (mask & 0x7F)) : 0u) << 16);
        }
    }
    // The three MIDI bytes fill the low 24 bits, and the setup index above them says which
    // controller the word is for.
    return (message & 0xFFFFFF) | (static_cast<uint32_t>(f->setup & 3) << 24);
}

void RefreshAssignmentLeds() {
    PanelState& st = S();
    // Outside a held assign key the LEDs are left alone. ResetControllerState and HandleSysEx set
    // the flag for the length of the call to get past this test.
    if (!st.assignKeyHeld) return;
    for (int32_t id = 266; id <= 271; ++id) Led(id, false);
    Led(AssignmentModeId(st.assignMode), true);
}

void ResetControllerState() {
    PanelState& st = S();
    // Both feedback objects start again from zero before anything is sent, then the listed LEDs
    // are darkened one function at a time. Zoom is set from its flag afterwards.
    st.modeLeds = ControllerFeedback{};
    st.feedback = ControllerFeedback{};
    st.modeLeds.SelectModeLed(230);
    const int32_t ranges[][2] = {{33, 40}, {49, 56}, {81, 88}, {113, 120}, {146, 146}, {182, 182}, {251, 255},
                                 {266, 270}, {279, 298}, {303, 311}, {371, 373}};
    for (const auto& r : ranges)
        for (int32_t id = r[0]; id <= r[1]; ++id) Led(id, false);
    Led(261, st.zoom);
    Led(294, false);
    Report(402, 0);
    // The flag is lent to RefreshAssignmentLeds and put back, so the reset does not look like a
    // pressed assign key.
    const bool held = st.assignKeyHeld;
    st.assignKeyHeld = true;
    RefreshAssignmentLeds();
    st.assignKeyHeld = held;
}

std::string ChannelLineText(int32_t band, int32_t* ringMode) {
    PanelState& st = S();
    const int32_t a = st.firstTrack;
    // Chooses the spacing by the first track, because two-digit numbers need a space less. In the
    // volume line each channel takes 7 characters: "9Vol" with three spaces or "10Vol" with two.
    const int col = a == 5 ? 1 : a == 7 ? 2 : a == 9 ? 3 : a >= 10 ? 4 : 0;
    static const char* const vol[] = {
        " %dVol   %dVol   %dVol   %dVol   %dVol   %dVol   %dVol   %dVol",
        " %dVol   %dVol   %dVol   %dVol   %dVol   %dVol  %dVol  %dVol",
        " %dVol   %dVol   %dVol   %dVol  %dVol  %dVol  %dVol  %dVol",
        " %dVol   %dVol  %dVol  %dVol  %dVol  %dVol  %dVol  %dVol",
        " %dVol  %dVol  %dVol  %dVol  %dVol  %dVol  %dVol  %dVol"};
    static const char* const pan[] = {
        " %dPan   %dPan   %dPan   %dPan   %dPan   %dPan   %dPan   %dPan",
        " %dPan   %dPan   %dPan   %dPan   %dPan   %dPan  %dPan  %dPan",
        " %dPan   %dPan   %dPan   %dPan  %dPan  %dPan  %dPan  %dPan",
        " %dPan   %dPan  %dPan  %dPan  %dPan  %dPan  %dPan  %dPan",
        " %dPan  %dPan  %dPan  %dPan  %dPan  %dPan  %dPan  %dPan"};
    static const char* const eq[] = {
        "%s %dEq%s %dEq%s   %dEq%s   %dEq%s   %dEq%s   %dEq%s   %dEq%s   %dEq%s",
        "%s %dEq%s %dEq%s   %dEq%s   %dEq%s   %dEq%s   %dEq%s  %dEq%s  %dEq%s",
        "%s %dEq%s %dEq%s   %dEq%s   %dEq%s  %dEq%s  %dEq%s  %dEq%s  %dEq%s",
        "%s %dEq%s %dEq%s  %dEq%s  %dEq%s  %dEq%s  %dEq%s  %dEq%s  %dEq%s",
        "%s %dEq%s %dEq%s %dEq%s  %dEq%s  %dEq%s  %dEq%s  %dEq%s  %dEq%s"};
    static const char* const aux[] = {
        "%s %dAux  %dAux   %dAux   %dAux   %dAux   %dAux   %dAux   %dAux",
        "%s %dAux  %dAux   %dAux   %dAux   %dAux   %dAux  %dAux  %dAux",
        "%s %dAux  %dAux   %dAux   %dAux  %dAux  %dAux  %dAux  %dAux",
        "%s %dAux  %dAux  %dAux  %dAux  %dAux  %dAux  %dAux  %dAux",
        "%s %dAux %dAux  %dAux  %dAux  %dAux  %dAux  %dAux  %dAux"};
    // These labels are static and outlive the call: a band outside the range of its mode, such as
    // 6 in the aux line, shows the label chosen last.
    static const char* eqLabel = "Hi";
    static const char* eqSuffix = " ";
    static const char* auxLabel = "1";
    char b[256] = {};
    *ringMode = 0;
    // Fader moves override the assign mode, so the volume line stays until something clears the
    // counter.
    if (st.faderMoves != 0) {
        std::snprintf(b, sizeof b, vol[col], a, a + 1, a + 2, a + 3, a + 4, a + 5, a + 6, a + 7);
        *ringMode = 1;
        return b;
    }
    switch (st.assignMode) {
    case 0:
        std::snprintf(b, sizeof b, pan[col], a, a + 1, a + 2, a + 3, a + 4, a + 5, a + 6, a + 7);
        *ringMode = 1;
        break;
    case 2: {
        static const char* const labels[] = {"Hi", "MH", "LM", "Lo"};
        if (band >= 0 && band <= 7) {
            eqLabel = labels[band % 4];
            eqSuffix = band < 4 ? " " : "F";
        }
        const char* s = eqSuffix;
        std::snprintf(b, sizeof b, eq[col], eqLabel, a, s, a + 1, s, a + 2, s, a + 3, s, a + 4, s, a + 5, s, a + 6, s,
                      a + 7, s);
        // Bands 4 to 7 leave the ring mode at 0, which tells WriteChannelLine to keep the present
        // one.
        if (band >= 0 && band <= 3) *ringMode = 1;
        break;
    }
    case 4: {
        static const char* const sends[] = {"1", "2", "3", "4", "5", "6"};
        if (band >= 0 && band <= 5) auxLabel = sends[band];
        std::snprintf(b, sizeof b, aux[col], auxLabel, a, a + 1, a + 2, a + 3, a + 4, a + 5, a + 6, a + 7);
        *ringMode = 2;
        break;
    }
    case 1:
    case 3: *ringMode = 1; break;
    default: break;
    }
    return b;
}

void WriteChannelLine(int32_t band) {
    PanelState& st = S();
    // At an even count of fader moves a refresh is requested instead of the line. Adding 1 makes
    // the count odd, so a second call without a move between writes the line: at 2 the first call
    // refreshes and leaves 3, the next one writes.
    if (st.faderMoves != 0 && st.faderMoves % 2 == 0) {
        RequestLcdRefresh();
        st.faderMoves += 1;
        return;
    }
    int32_t ring = 0;
    const std::string line = ChannelLineText(band, &ring);
    // Assignment display and ring mode change together, and only for a line that names a ring
    // mode. The text is written either way, even when it is empty.
    if (ring != 0) {
        st.feedback.ShowAssignment(st.assignMode);
        st.ringMode = ring;
    }
    WriteLcdText(line, 2, 0, st.model, 0, true);
}

void HostConnectionResponse(const uint8_t l[4], uint8_t r[4]) {
    // The sums are done as int and may go negative; the mask then leaves 7 bits, as SysEx data
    // bytes require. The challenge 1, 2, 3, 4 gives 0x05, 0x05, 0x7B, 0x2F.
    const int l1 = l[0], l2 = l[1], l3 = l[2], l4 = l[3];
    r[0] = static_cast<uint8_t>(0x7F & (l1 + (l2 ^ 0xA) - l4));
    r[1] = static_cast<uint8_t>(0x7F & ((l3 >> 4) ^ (l1 + l4)));
    r[2] = static_cast<uint8_t>(0x7F & ((l4 - (l3 << 2)) ^ (l1 | l2)));
    r[3] = static_cast<uint8_t>(0x7F & (l2 - l3 + (0xF0 ^ (l4 << 4))));
}

void AnswerHostConnection(const uint8_t* q, int32_t n) {
    // Only a complete query is answered: F0 00 00 66, model, 01, serial (7), challenge (4), F7.
    if (n != 18 || q[5] != 0x01 || q[17] != 0xF7 || q[1] != 0x00 || q[2] != 0x00 || q[3] != 0x66) return;
    // The reply has the query's layout and length: header, model and serial are copied, byte 5
    // becomes 02 and the four response bytes take the challenge's place. It goes to the controller
    // of setup 0.
    uint8_t reply[18];
    std::memcpy(reply, q, 5);
    reply[5] = 0x02;
    std::memcpy(reply + 6, q + 6, 7);
    HostConnectionResponse(q + 13, reply + 13);
    reply[17] = q[17];
    SendSysExToController(0, reply, sizeof reply, true);
}

void HandleShortMessage(uint32_t device, uint32_t message) {
    PanelState& st = S();
    const int32_t status = static_cast<int32_t>(message & 0xFF);
    const int32_t raw1 = static_cast<int32_t>((message >> 8) & 0xFF), raw2 = static_cast<int32_t>((message >> 16) & 0xFF);
    if (st.dialogOpen) {
        // The setup dialog's monitor takes the input; clock and active sensing do not reach it.
        if (status != 0xF8 && status != 0xFE) MonitorMidiMessage(status, raw1, raw2);
        return;
    }
    const ShortKey key = NormalizeLearnedMessage(status, raw1, raw2);
    // The first setup with this input device gets the message, so of two setups sharing a device
    // the lower one is used. Without a match setup 0 is taken.
    int32_t setup = 0;
    for (int s = 0; s < 4; ++s)
        if (st.options[s].midiIn == static_cast<int32_t>(device)) {
            setup = s;
            break;
        }
    ControllerFunction* entry = nullptr;
    bool pair = false;
    int32_t pendingValue = 0;
    // A waiting first message is matched together with this one. If the two name no function, both
    // are dropped and the next message starts afresh.
    if (st.hasPending) {
        entry = FindLearnedMessage(st.setups[setup], st.pending, &key);
        pair = true;
        pendingValue = st.pending.value;
    } else {
        entry = FindLearnedMessage(st.setups[setup], key, nullptr);
    }
    if (IsNeedsSecond(entry)) {
        st.hasPending = true;
        st.pending = key;
        entry = nullptr;
    } else {
        st.hasPending = false;
    }
    // Tested after the pending state is updated and before the entry is used, so a setup switch
    // wins over a function learned on the same message. A record with status 0 is unused; setups
    // are numbered from 1 here.
    for (int s = 0; s < 4; ++s) {
        const ShortKey& sw = st.activeRecord.switchMsg[s];
        if (sw.status != 0 && sw.status == key.status && sw.data1 == key.data1) {
            HandleSetupSwitchMessage(s + 1, key.value);
            return;
        }
    }
    if (!entry) return;
    const ControllerFunction f = *entry;
    if (st.crossfade) {
        const bool bend = (status & 0xF0) == 0xE0;
        // The remap gets pitch bend as the full 14 bits and everything else as the 7-bit value,
        // not yet passed through the scale curve.
        const int32_t a = bend ? ((raw1 & 0x7F) | (raw2 << 7)) : key.value;
        const int32_t absTrack = f.track + st.options[f.setup >= 0 && f.setup <= 3 ? f.setup : 0].trackOffset;
        if (CrossfadeEditorRemap(f.id, a, bend ? 16 : 0, absTrack)) return;
    }
    ActOnEntry(f, key, pair, pendingValue, raw1, raw2);
}

void HandleSysEx(uint32_t, const plat::midi::MidiHeader* h) {
    PanelState& st = S();
    // The 32-byte limit keeps the copy below within its buffer. Bytes ahead of the first F0 are
    // skipped, and a message without one is ignored.
    if (!h || !h->data || h->bytesRecorded == 0 || h->bytesRecorded > 32) return;
    int32_t start = -1;
    for (uint32_t i = 0; i < h->bytesRecorded; ++i)
        if (h->data[i] == 0xF0) {
            start = static_cast<int32_t>(i);
            break;
        }
    if (start < 0) return;
    const int32_t n = static_cast<int32_t>(h->bytesRecorded) - start;
    uint8_t copy[32];
    std::memcpy(copy, h->data + start, static_cast<size_t>(n));
    // Learning takes its copy without ending the handling, so a connection query is answered while
    // the dialog is open too.
    if (st.dialogOpen) OnLearnSysEx(copy, n);
    AnswerHostConnection(copy, n);
    SendControllerQuery();
    // An unknown model is taken from the header's model byte. A model of 2 is then replaced by
    // byte 10, in the same call if the message is long enough; any other model stays as it is.
    if (st.model == 0 && n > 4) st.model = copy[4];
    if (st.model == 2 && n > 10) st.model = copy[10];
    Report(402, 0);
    // Shows the present assign mode on the controller by the same brief use of the held flag as in
    // ResetControllerState.
    const bool held = st.assignKeyHeld;
    st.assignKeyHeld = true;
    RefreshAssignmentLeds();
    st.assignKeyHeld = held;
}

}  // namespace qpanel
