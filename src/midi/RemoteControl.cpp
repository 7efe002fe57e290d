// Remote-control words: decoding, the controller model, feedback and the actions.
#include "midi/RemoteControl.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "audio/sync/PartnerLink.h"
#include "engine/Lists.h"
#include "engine/memory/GlobalInfo.h"
#include "platform/os/threads/Clock.h"
#include "platform/os/threads/Thread.h"
#include "ui/skin/Sctrl.h"

namespace {

// Callers test a hook before they call it, since a hook may be left unset; the act is then skipped
// or a default is used, such as the system tick count in RmNow.
RemoteHooks& RmH() { return GetRemoteHooks(); }
// State by action number, 0 to 255. The dispatchers store the value before they branch, so a held
// modifier key reads as non-zero until its release word brings a 0. Actions from 256 up have no
// entry.
RemoteEntry g_table[256];
int32_t g_sub = 0;
// Shift, option and control follow the press and release of actions 146, 372 and 373. g_shiftMode4
// is flipped by presses alone, so it outlasts the release of its key.
bool g_shift = false, g_option = false, g_control = false, g_shiftMode4 = false, g_stopMode = false;
bool g_lcdMeter = false;  // "Activate Lcd Meter" held
// The last position sent for each kind. A separate flag tells whether an entry counts, because 0
// is a real position.
int32_t g_positionCache[32];
bool g_positionCacheValid[32] = {};
bool g_scrub = false, g_pitchMode = false, g_panTouch = false;
// The control that the strip knobs move. Incoming knob turns look it up, and the feedback drops
// ring values of other strip controls, so both sides change together when an action switches it.
int32_t g_knobKind = 201, g_knobSub = 0;
// The absolute channel number, not the strip number on the surface; -1 while no fader is touched.
// It holds one fader, so a later touch replaces an earlier one.
int32_t g_touchedChannel = -1;
// Keyed by the action alone: index and sub are not compared, so an action sent through CachedSend
// must stand for one control at a time.
int32_t g_cache[512];
bool g_cacheValid[512] = {};
// Tick time of the last press of strip keys 1-8; 0 means no earlier press, which keeps the first
// one from counting as a double press.
uint32_t g_lastMutePress[8] = {};
// Model 12: the second layer, the three cycling knob states (actions 155-157), the
// EQ band (163-165) and the latches of actions 81-88.
bool g_secondLayer = false;
// At most one of the three is non-zero, because the key that advances one state clears the others.
// Model12StripKnob relies on this when it tests them in turn.
int32_t g_knobState12[3] = {};
int32_t g_eqBand12 = 0;
bool g_latch12[8] = {};
// Model 15's jog: the time of the last tick (shuttle speed in scrub mode).
uint32_t g_lastJogTick = 0;

// What is known about the remote's hold on one control: the pickup state that RemoteSetFader
// keeps, and the marks that RemoteWriteMarks reports.
struct Takeover {
    uint32_t time = 0;
    bool caught = false;
    // Needed beside the time, because a time of 0 alone could not tell a new entry from a real
    // tick count.
    bool seen = false;
    // The last value that came in without being applied, in the range 0 to 1; -1 means none.
    double pending = -1;
    uint32_t marks = 0;  // 0x10 | 0x40: the remote wrote the value (automation touch)
};
// Keyed by the control's address. Entries appear on first use, and ResetRemoteControl is what
// removes them.
std::map<SctrlControl*, Takeover> g_takeover;
constexpr uint32_t kRemoteWritten = 0x10 | 0x40;
bool g_touchMode = false;  // model 15's touch key (98) held

void ClearRemoteMarks() {
    // The entries stay and lose just their marks, so that a control already picked up does not
    // have to be caught again.
    for (auto& [control, t] : g_takeover) t.marks = 0;
}

// The auto-repeat of zoom, scroll and track keys.
struct Repeat {
    // `ticks` counts the calls since the last act, `repeats` the acts since the press; the repeat
    // count sets how fast RemoteRepeatTick goes.
    int32_t action = 0, value = 0, ticks = 0, repeats = 0;
    bool on = false;
} g_repeat;

// Milliseconds in 32 bits, which wrap around. Intervals are taken as unsigned differences (now -
// earlier), which stay right across the wrap; comparing two times directly would not.
uint32_t RmNow() { return RmH().now ? RmH().now() : plat::os::GetTickCount(); }

SctrlControl* Tree() { return RmH().mixerTree ? RmH().mixerTree() : nullptr; }
int32_t First() { return RmH().firstChannel ? RmH().firstChannel() : 0; }
// A findControl hook replaces the search of the mixer tree altogether: when it returns null, the
// tree is not tried. Strip controls are asked for by absolute channel, master controls by channel
// -2.
SctrlControl* Find(int32_t kind, int32_t channel, int32_t sub) {
    if (RmH().findControl) return RmH().findControl(kind, channel, sub);
    SctrlControl* t = Tree();
    return t ? SctrlFindControl(t, kind, channel, sub) : nullptr;
}

// 11 is 8 + 2 + 1 and 3 is 2 + 1, so feedback mode 2 leaves out the bit of value 8 when a control
// is set.
uint32_t SetMode() { return GetRemoteModel().feedbackMode == 2 ? 3u : 11u; }

void ToggleButton(int32_t kind, int32_t channel, int32_t sub) {
    // The new value comes from the control's own state, not from the key, so the surface and the
    // screen cannot drift apart. A strip without such a control is passed over.
    if (SctrlControl* c = Find(kind, channel, sub)) SctrlSetControlValue(c, c->stateValue ? 0.0 : 1.0, SetMode());
}

void PressButton(int32_t kind, int32_t channel, int32_t sub) { ToggleButton(kind, channel, sub); }

void Status(const char* text) {
    if (RmH().statusText) RmH().statusText(text);
}

void CachedSend(int32_t action, int32_t value, int32_t index) {
    if (action < 0 || action >= 512) return;
    // A surface that already shows the value gets no second word. To force a resend, the valid
    // flags must be cleared first, as action 250 of model 15 does.
    if (g_cacheValid[action] && g_cache[action] == value) return;
    g_cache[action] = value;
    g_cacheValid[action] = true;
    SendRemoteParameter(action, value, index, 0);
}

void RepeatAct(int32_t action) {
    static const char* const kTexts[] = {"Zoom OUT Horizontal", "Zoom IN Horizontal", "Zoom IN Vertical",
                                         "Zoom OUT Vertical"};
    // The offset from 262 serves both the zoom hook and the text: 264 gives zoom(2) and "Zoom IN
    // Vertical". The order of the texts must therefore match the hook's codes.
    if (action >= 262 && action <= 265) {
        if (RmH().zoom) RmH().zoom(action - 262);
        Status(kTexts[action - 262]);
    } else if (action == 299 || action == 300) {
        if (RmH().scroll) RmH().scroll(action == 299 ? -1 : 1);
        Status(action == 299 ? "Einen Halben Ausschnitt nach links" : "Einen Halben Ausschnitt nach rechts");
    } else if (action == 301 || action == 302) {
        if (RmH().moveCurrentTrack) RmH().moveCurrentTrack(action == 301 ? -1 : 1);
    }
}

void StartRepeat(int32_t action, int32_t value) {
    // The release word stops the repeat, so it has to reach this method; a caller must not filter
    // out value 0.
    if (value == 0) {
        g_repeat.on = false;
        return;
    }
    // The first act comes at once with the press. The caller is then held for 200 ms before the
    // repeat is armed, which separates a short tap from a held key.
    RepeatAct(action);
    if (RmH().sleep) RmH().sleep(200);
    else plat::os::Sleep(200);
    // Both counters start again at 0, so each new press begins with the slow repeat rate.
    g_repeat = {action, value, 0, 0, true};
}

void RelativeKnob(SctrlControl* c, int32_t v, bool pan) {
    if (!c) return;
    // Bit 64 gives the direction and the rest the step: 3 adds 0.015 and 67 (64 + 3) takes 0.015
    // away.
    const bool down = (v & 64) != 0;
    const int32_t step = down ? v - 64 : v;
    // Steps 1 to 14 are fine steps of 0.005 each. Step 0 or a step above 14 is a jump of 0.5, or
    // of 0.2 for pan with shift: 20 moves a control from 0.3 to 0.8.
    double amount = step >= 1 && step <= 14 ? step * 0.005 : (pan && g_shift ? 0.2 : 0.5);
    double x = c->value + (down ? -amount : amount);
    x = std::clamp(x, 0.0, 1.0);
    // Sums of 0.2 or 0.005 may miss the middle by a rounding error; the snap puts pan at exactly
    // 0.5.
    if (pan && g_shift && x > 0.499 && x < 0.501) x = 0.5;
    SctrlSetControlValue(c, x, SetMode());
}

void StripKnob(int32_t channel, int32_t v) {
    const bool pan = g_knobKind == 201;
    RelativeKnob(Find(g_knobKind, channel, g_knobSub), v, pan);
}

void Marker(int32_t m) {
    // Shift wins over option, and option over control. With none held, the marker is jumped to,
    // and if the hook is unset or returns false, the key stores marker m instead, so a first press
    // can set it and a later one go there.
    if (g_shift) {
        if (RmH().storeMarker) RmH().storeMarker(m);
    } else if (g_option) {
        if (RmH().rangeToMarker) RmH().rangeToMarker(m);
    } else if (g_control) {
        if (RmH().deleteMarker) RmH().deleteMarker(m);
    } else if (!(RmH().gotoMarker && RmH().gotoMarker(m))) {
        if (RmH().storeMarker) RmH().storeMarker(m);
    }
}

}  // namespace

RemoteModel& GetRemoteModel() {
    static RemoteModel m;
    return m;
}
RemoteEntry* GetRemoteStateTable() { return g_table; }
RemoteHooks& GetRemoteHooks() {
    static RemoteHooks h;
    return h;
}
bool RemoteShiftHeld() { return g_shift; }

void ResetRemoteControl() {
    // The model, state table, modifiers, pickup state and caches go back to their start values,
    // while the installed hooks stay. For the two value caches clearing the valid flags is enough,
    // as a value is not looked at without its flag.
    GetRemoteModel() = RemoteModel{};
    for (RemoteEntry& e : g_table) e = RemoteEntry{};
    g_shift = g_option = g_control = g_shiftMode4 = g_stopMode = g_scrub = g_pitchMode = g_panTouch = false;
    g_touchMode = false;
    g_lcdMeter = false;
    std::fill(std::begin(g_positionCacheValid), std::end(g_positionCacheValid), false);
    g_knobKind = 201;
    g_knobSub = 0;
    g_touchedChannel = -1;
    std::fill(std::begin(g_cacheValid), std::end(g_cacheValid), false);
    g_takeover.clear();
    g_repeat = Repeat{};
    std::fill(std::begin(g_lastMutePress), std::end(g_lastMutePress), 0u);
    g_secondLayer = false;
    std::fill(std::begin(g_knobState12), std::end(g_knobState12), 0);
    g_eqBand12 = 0;
    std::fill(std::begin(g_latch12), std::end(g_latch12), false);
    g_lastJogTick = 0;
}

RemoteWord DecodeRemoteWord(uint32_t word) {
    RemoteWord w{};
    // Bits 16-23 hold the action. For example, 0x01110100 has index 1, so its range is 511, and
    // means action 17 with value 256.
    w.action = static_cast<int32_t>((word >> 16) & 0xFF);
    // Bit 15 marks the extended form, which adds 256 to the action and uses the top byte for the
    // strip: 0x029A8064 is action 154 + 256 = 410, sub 2, value 100, range 16383.
    if (word & 0x8000) {
        w.range = 16383;
        w.action += 256;
        w.sub = static_cast<int32_t>(word >> 24);
        w.value = static_cast<int32_t>(word & 0x3FFF);
        // An extended word has no room for an index, so the index of the last basic word stays in
        // force.
        w.index = GetRemoteModel().valueIndex;
    } else {
        w.index = static_cast<int32_t>(word >> 24);
        w.range = w.index == 1 ? 511 : w.index == 16 ? 16383 : 127;
        w.sub = 0;
        w.value = static_cast<int32_t>(word & 0x3FFF);
    }
    return w;
}

void DecodeRemoteMessage(uint32_t word) {
    RemoteModel& m = GetRemoteModel();
    // This must come before the general decoding: a model 15 word uses all 16 low bits as its
    // value, so bit 15 is not a flag there.
    if (m.model == 15) {
        DecodeMixerRemoteMessage(word);
        return;
    }
    const RemoteWord w = DecodeRemoteWord(word);
    // The range has to be in the model before the dispatch, because the handlers divide the value
    // by it to get 0 to 1.
    if (!(word & 0x8000)) {
        m.valueIndex = w.index;
        m.range = w.range;
    } else {
        m.range = 16383;
    }
    g_sub = w.sub;
    // The surface names its own model here: value 2 gives 12, 4 gives 14, 5 gives 15, and other
    // values give 11. It is handled before the project test, so a surface can report itself while
    // no project is open.
    if (w.action == 249) {
        const int32_t v = w.value;
        m.model = v == 2 ? 12 : v == 4 ? 14 : v == 5 ? 15 : 11;
        m.pickup = m.model == 11 || m.model == 14;
        m.touchIndex = m.model == 14 ? 12 : 14;
        return;
    }
    // Without a project the words have nothing to act on.
    if (RmH().projectOpen && !RmH().projectOpen()) return;
    // PLAY with machine control for the transport plays the external machine.
    if (w.action == 251 && w.value >= 1 && RmH().machineControlPlay && RmH().machineControlPlay()) return;
    DispatchRemoteAction(w.action, w.value, w.sub);
}

void DecodeMixerRemoteMessage(uint32_t word) {
    RemoteModel& m = GetRemoteModel();
    // The model's range is left as it is, since the model 15 map divides incoming values by a
    // fixed 127.
    m.valueIndex = static_cast<int32_t>(word >> 24);
    DispatchMixerRemoteAction(nullptr, static_cast<int32_t>((word >> 16) & 0xFF), static_cast<int32_t>(word & 0xFFFF));
}

// The shuttle speed of a model 15 jog tick in scrub mode, direction d (1 forward, -1
// backward), by "ScrubbingMode": 1 a fixed 1.1 forward and 0.9 backward; 2 faster the
// closer the ticks follow each other; 3 normal speed, or "ScrubbingSpeed" while the
// ticks come slowly.
static double ShuttleSpeed(int32_t d) {
    const uint32_t now = RmNow();
    const uint32_t t = now - g_lastJogTick;
    // The time is stored in each mode, mode 1 included, so that after a change of mode the next
    // interval is still measured from the last tick.
    g_lastJogTick = now;
    const int32_t mode = RmH().scrubbingMode ? RmH().scrubbingMode() : 3;
    // The factor is 1/490, so the speed falls in a line from 2: ticks 100 ms apart give about
    // 1.59, and ticks 245 ms apart about 1.0. Beyond 500 ms it is 0, under 10 ms the full 2.
    const double byTime = t > 500 ? 0.0 : t < 10 ? 2.0 : 2 - 2 * t * 0.0020408163265306124;
    double speed;
    if (mode == 1) return d > 0 ? 1.1 : 0.9;
    if (mode == 2) speed = byTime;
    else speed = (t > 500 || byTime < 1) ? (RmH().scrubbingSpeed ? RmH().scrubbingSpeed() : 0.125) : 1.0;
    return std::clamp(d > 0 ? speed : -speed, -2.0, 2.0);
}

void DispatchMixerRemoteAction(void*, int32_t action, int32_t value) {
    const bool press = value >= 1;
    const int32_t f = First();
    const double v01 = value / 127.0;
    // The decoder passes 8-bit actions, but the method can also be called directly, hence the
    // bounds test. Later branches read this table: 94 and 95 as modifiers, 17-24 as the fader
    // positions.
    if (action >= 0 && action < 256) {
        g_table[action].value = value;
        g_table[action].time = RmNow();
    }
    if (action >= 1 && action <= 10) {
        if (!press) return;
        // Key 95 wins over 94 when both are held. Unlike Marker, a jump that fails does not store
        // the marker here.
        if (g_table[95].value) {
            if (RmH().storeMarker) RmH().storeMarker(action);
        } else if (g_table[94].value) {
            if (RmH().rangeToMarker) RmH().rangeToMarker(action);
        } else if (RmH().gotoMarker) {
            RmH().gotoMarker(action);
        }
    } else if (action >= 17 && action <= 24) {
        // Strips are counted from the first visible channel: with channel 8 first, action 19 moves
        // the fader of channel 10.
        RemoteSetFader(Find(200, f + action - 17, 0), v01, action, f + action - 17, nullptr);
    } else if (action == 25 || action == 101) {
        RemoteSetFader(Find(210, -2, action == 25 ? 0 : 1), v01, action, -2, nullptr);
    } else if (action >= 26 && action <= 33) {
        // Fader touch: the touched fader takes the last value its fader sent.
        const int32_t ch = f + action - 26;
        if (press) {
            g_touchedChannel = ch;
            if (SctrlControl* c = Find(200, ch, 0)) SctrlSetControlValue(c, g_table[17 + action - 26].value / 127.0, SetMode());
        } else {
            // The release of an earlier fader must not end the touch of a later one, so the
            // channel is compared first. The write marks end for each control either way.
            if (g_touchedChannel == ch) g_touchedChannel = -1;
            ClearRemoteMarks();
        }
    } else if (action == 98) {
        // Touch mode while held; its release ends every remote write mark.
        g_touchMode = press;
        if (!press) ClearRemoteMarks();
    } else if (action == 97) {
        const bool playing = RmH().playing && RmH().playing();
        if (press) {
            g_scrub = true;
            // Running playback keeps its speed until the first jog tick; just a stopped transport
            // is set to speed 0. The release puts the speed back to 1.0 in both cases.
            if (!playing && RmH().setSpeed) RmH().setSpeed(0.0);
        } else {
            g_scrub = false;
            if (RmH().setSpeed) RmH().setSpeed(1.0);
        }
    } else if (action == 99 || action == 100) {
        if (value == 0) return;
        const int32_t d = action == 99 ? 1 : -1;
        if (g_scrub) {
            // Taken before the transport calls, because ShuttleSpeed also records the time of this
            // tick.
            const double speed = ShuttleSpeed(d);
            // playStop is called while nothing plays, so the first tick starts playback and
            // further ticks merely change its speed.
            if (!(RmH().playing && RmH().playing()) && RmH().playStop) RmH().playStop();
            if (RmH().setSpeed) RmH().setSpeed(speed);
        } else if (RmH().cursorStep) {
            RmH().cursorStep(d);
        }
    } else if (action >= 35 && action <= 42) {
        if (press) ToggleButton(301, f + action - 35, 0);
    } else if (action >= 43 && action <= 50) {
        if (press) ToggleButton(305, f + action - 43, 0);
    } else if (action >= 51 && action <= 58) {
        if (press) ToggleButton(302, f + action - 51, 0);
    } else if (action >= 67 && action <= 74) {
        SctrlControl* c = Find(g_knobKind, f + action - 67, g_knobSub);
        if (c && value != 0) {
            // Values 1 to 63 turn up and 64 to 127 turn down, counted back from 128: 1 adds 1/31
            // (about 0.032), 127 takes 1/31 away.
            double x = c->value + (value < 64 ? value / 31.0 : -(128 - value) / 31.0);
            x = std::clamp(x, 0.0, 1.0);
            // The snap to the middle reaches 0.01 to each side, less than one step of 0.032, so a
            // knob at 0.5 can still be turned away from it.
            if (x > 0.49 && x < 0.51) x = 0.5;
            SctrlSetControlValue(c, x, SetMode());
        }
    } else if (action >= 75 && action <= 78) {
        // Actions 77 and 78 address subs 3 and 2, in swapped order. The kJog table in
        // SendControlFeedback is the inverse of this one, and the two have to be changed together.
        static const int32_t kSub[4] = {0, 1, 3, 2};
        SctrlControl* c = Find(212, -2, kSub[action - 75]);
        if (c && value != 0) {
            const double x = std::clamp(c->value + (value < 64 ? value / 31.0 : -(128 - value) / 31.0), 0.0, 1.0);
            SctrlSetControlValue(c, x, SetMode());
        }
    } else if (action >= 79 && action <= 86) {
        if (press)
            if (SctrlControl* c = Find(g_knobKind, f + action - 79, g_knobSub)) SctrlSetControlValue(c, c->defaultValue, SetMode());
    } else if (action >= 87 && action <= 90) {
        static const int32_t kSub[4] = {0, 1, 3, 2};
        if (press)
            if (SctrlControl* c = Find(212, -2, kSub[action - 87])) SctrlSetControlValue(c, c->defaultValue, SetMode());
    } else if (action >= 112 && action <= 115) {
        // The bank keys are absolute: 112 to 115 make channel 0, 8, 16 or 24 the first one,
        // whatever bank is showing.
        if (press && RmH().setFirstChannel) RmH().setFirstChannel((action - 112) * 8);
    } else if (action == 116) {
        g_knobKind = 201;
        g_knobSub = 0;
    } else if (action >= 117 && action <= 120) {
        // The order of the keys is not that of the subs: 117 selects sub 2, 118 sub 3, 119 sub 1
        // and 120 sub 0.
        static const int32_t kSub[4] = {2, 3, 1, 0};
        g_knobKind = 203;
        g_knobSub = kSub[action - 117];
    } else if (action >= 122 && action <= 125) {
        g_knobKind = 202;
        g_knobSub = action - 122;
    } else if (action == 250) {
        // The surface asks for the strips' state: every control of the track section
        // sends its feedback again, cached values included.
        if (SctrlControl* section = Find(701, -1, -1)) {
            // Must come before the refresh; otherwise CachedSend would drop each value that has
            // not changed since it was last sent.
            std::fill(std::begin(g_cacheValid), std::end(g_cacheValid), false);
            SctrlRefreshFeedback(section, 1);
        }
    } else if (action == 251) {
        if (!press || (RmH().transportRefused && RmH().transportRefused())) return;
        // Model 15 words do not pass the machine control test in DecodeRemoteMessage, so the test
        // is made here.
        if (RmH().machineControlPlay && RmH().machineControlPlay()) return;
        if (RmH().playStop) RmH().playStop();
    } else if (action == 252) {
        if (press && RmH().playing && RmH().playing() && RmH().stop) RmH().stop();
    } else if (action == 253 || action == 254) {
        if (press && RmH().cursorStep) RmH().cursorStep(action == 253 ? 1 : -1);
    } else if (action == 255) {
        if (press && !(RmH().transportRefused && RmH().transportRefused()) && RmH().record) RmH().record();
    }
}

// The model 14 map.
static void DispatchModel14(int32_t action, int32_t value) {
    const bool press = value >= 1;
    const int32_t f = First();
    // The range was set from the word just decoded, so 127 in a basic word and 16383 in an
    // extended one both give 1.0.
    const double v01 = static_cast<double>(value) / GetRemoteModel().range;
    if (action >= 1 && action <= 8) {
        if (!press) return;
        const int32_t ch = f + action - 1;
        // The held keys are tried in the order 9, 10, 11; with none held, the strip key toggles
        // 301. `ch | 1` leads a pair of channels to its odd one: channels 4 and 5 both toggle the
        // control on channel 5.
        if (g_table[9].value) ToggleButton(305, ch, 0);
        else if (g_table[10].value) ToggleButton(303, ch, 0);
        else if (g_table[11].value) ToggleButton(300, ch | 1, 0);
        else ToggleButton(301, ch, 0);
    } else if (action == 12) {
        if (press) g_shiftMode4 = !g_shiftMode4;
    } else if (action == 13 || action == 14) {
        if (press) PressButton(action == 13 ? 310 : 312, -2, 0);
    } else if (action == 15 || action == 61) {
        if (RmH().setSpeed) RmH().setSpeed(1.0);
    } else if (action >= 17 && action <= 24) {
        // The faders act on pan while entry 10 is held or the pan mode (12) is on.
        const int32_t ch = f + action - 17;
        RemoteSetFader(Find(g_table[10].value || g_shiftMode4 ? 201 : 200, ch, 0), v01, action, ch, nullptr);
    } else if (action >= 25 && action <= 28) {
        static const int32_t kSub[4] = {0, 1, 3, 2};
        RemoteSetFader(Find(212, -2, kSub[action - 25]), v01, action, -2, nullptr);
    } else if (action == 29 || action == 30) {
        RemoteSetFader(Find(210, -2, action - 29), v01, action, -2, nullptr);
    } else if (action == 31) {
        SetRemotePitch(value);
    } else if (action >= 49 && action <= 56) {
        if (press) ToggleButton(302, f + action - 49, 0);
    } else if (action >= 57 && action <= 60) {
        static const char* const kText[4] = {"Set EQ Low on default", "Set EQ Mid on default", "Set EQ Hi on default",
                                             "Set AUX1 on default"};
        // Actions 57 to 59 take subs 0 to 2 of kind 212, and 60 goes to kind 211.
        SctrlControl* c = action == 60 ? Find(211, -2, 0) : Find(212, -2, action - 57);
        if (press && c) SctrlSetControlValue(c, c->defaultValue, SetMode());
        if (press) Status(kText[action - 57]);
    } else if (action == 62) {
        if (RmH().setSpeed) RmH().setSpeed(1.0);
        if (press) PressButton(400, -2, 0);
    }
}

// A master control back to its default, with its status text (none: no text).
static void MasterDefault(int32_t kind, int32_t sub, const char* text) {
    if (SctrlControl* c = Find(kind, -2, sub)) SctrlSetControlValue(c, c->defaultValue, SetMode());
    // The text is shown even when the control was not found.
    if (text) Status(text);
}

// The model 12 strip knobs: by the three knob states the knob of strip `channel` is
// an EQ band, an aux send or one of the further strip knobs; else the pan knob.
static void Model12StripKnob(int32_t channel, int32_t value) {
    // The subs run against the band keys: band 0 (action 163) is sub 2 and band 2 is sub 0.
    static const int32_t kEqSub[3] = {2, 1, 0};
    SctrlControl* c = nullptr;
    bool pan = false;
    if (g_knobState12[0] == 1) c = Find(203, channel, kEqSub[std::clamp(g_eqBand12, 0, 2)]);
    else if (g_knobState12[0] == 2) c = Find(202, channel, 0);
    else if (g_knobState12[1] == 1) c = Find(205, channel, 0);
    else if (g_knobState12[1] == 2) c = Find(202, channel, 1);
    else if (g_knobState12[2] == 1) c = Find(204, channel, 0);
    else c = Find(201, channel, 0), pan = true;
    // A knob whose control does not exist on this strip gives null, which RelativeKnob ignores.
    // The pan flag is set in the last case alone, so the snap to the middle does not touch EQ or
    // aux values.
    RelativeKnob(c, value, pan);
}

// The model 12 map.
static void DispatchModel12(int32_t action, int32_t value) {
    const bool press = value >= 1;
    const int32_t f = First();
    const RemoteModel& m = GetRemoteModel();
    const double v01 = static_cast<double>(value) / m.range;
    const bool playing = RmH().playing && RmH().playing();
    if (action >= 17 && action <= 24) {
        const int32_t ch = f + action - 17;
        // While key 12 is held the faders move pan (201) in place of volume (200).
        RemoteSetFader(Find(g_table[12].value ? 201 : 200, ch, 0), v01, action, ch, nullptr);
    } else if (action == 25 || action == 26) {
        RemoteSetFader(Find(210, -2, action - 25), v01, action, -2, nullptr);
    } else if (action == 27 || action == 28) {
        RemoteSetFader(Find(211, -2, action - 27), v01, action, -2, nullptr);
    } else if (action == 32) {
        SetRemotePitch(value);
    } else if (action >= 33 && action <= 64) {
        // The hardware's mute and solo keys: eight strips, twice.
        if (press) ToggleButton(action <= 48 ? 301 : 302, f + (action - 33) % 8, 0);
    } else if (action >= 65 && action <= 80) {
        if (!press) return;
        // In extended mode each of the 16 keys acts on the current track. Otherwise 65-72 and
        // 73-80 both mean strips 1-8, so 67 and 75 select the same strip.
        if (m.extended && RmH().currentTrack) ToggleButton(305, RmH().currentTrack(), 0);
        else ToggleButton(305, f + (action <= 72 ? action - 65 : action - 73), 0);
    } else if (action >= 81 && action <= 88) {
        // Latches: each press toggles the key and lights it on the surface.
        if (!press) return;
        // The latch needs a place of its own, because the release word overwrites the state
        // table's entry with 0.
        bool& on = g_latch12[action - 81];
        on = !on;
        g_table[action].value = on ? 127 : 0;
        SendRemoteParameter(action, on ? 127 : 0, 3, 0);
    } else if (action >= 89 && action <= 95) {
        if (!press) return;
        switch (action) {
        case 89: MasterDefault(213, 0, "Set Dehisser on default"); break;
        case 90: MasterDefault(214, 0, "Set Master Pan on default"); break;
        case 91: case 92: case 93: MasterDefault(212, action - 91, nullptr); break;
        case 94: MasterDefault(215, 0, "Set Ratio on default"); break;
        default: MasterDefault(216, 0, "Set Threshold on default"); break;
        }
    } else if (action == 96 || action == 128) {
        if (RmH().setSpeed) RmH().setSpeed(1.0);
    } else if (action >= 97 && action <= 104) {
        // On the second layer the strip knobs are ignored, and none of the turns is kept for
        // later.
        if (!g_secondLayer) Model12StripKnob(f + action - 97, value);
    } else if (action >= 105 && action <= 111) {
        // Relative master knobs: dehisser, master pan, EQ low, mid, high, ratio, threshold.
        static const int32_t kKind[7] = {213, 214, 212, 212, 212, 215, 216};
        static const int32_t kSub[7] = {0, 0, 0, 1, 2, 0, 0};
        // Action 108, for example, is entry 3 of both tables: kind 212, sub 1. The two tables are
        // read with the same offset and must stay in step.
        RelativeKnob(Find(kKind[action - 105], -2, kSub[action - 105]), value, false);
    } else if (action == 112) {
        const double speed = RmH().getSpeed ? RmH().getSpeed() : 1.0;
        // Each word moves the speed by 0.01; bit 64 gives the direction and the size of the step
        // is ignored. The speed can pass through 0 into reverse, down to -2.
        const double next = std::clamp(speed + ((value & 64) ? -0.01 : 0.01), -2.0, 2.0);
        if (RmH().setSpeed) RmH().setSpeed(next);
        char text[64];
        std::snprintf(text, sizeof text, "PitchLevel: %f", next);
        Status(text);
    } else if (action >= 113 && action <= 120) {
        if (press) ToggleButton(300, (f + action - 113) | 1, 0);
    } else if (action >= 121 && action <= 123) {
        if (press && action == 121) ToggleButton(310, -2, 0);
        if (press && action <= 122) ToggleButton(312, -2, 0);
        MasterDefault(211, 0, nullptr);
    } else if (action == 124) {
        if (press) MasterDefault(211, 1, "Set AUX2 on default");
    } else if (action == 153) {
        if (press) ToggleButton(426, -2, 0);
    } else if (action >= 155 && action <= 157) {
        if (!press) return;
        const int32_t k = action - 155;
        // Worked out before the states are cleared. With states 0, 1, 0 the key 156 gives 0, 2, 0,
        // while the key 155 gives 1, 0, 0. A third press of the same key returns to 0, which is
        // pan.
        const int32_t next = (g_knobState12[k] + 1) % 3;
        std::fill(std::begin(g_knobState12), std::end(g_knobState12), 0);
        g_knobState12[k] = next;
        for (int32_t i = 0; i < 3; ++i)
            SendRemoteParameter(155 + i, g_knobState12[i] == 1 ? 127 : g_knobState12[i] == 2 ? 64 : 0, 3, 0);
    } else if (action == 159 || action == 160) {
        if (press) PressButton(action == 159 ? 503 : 504, -2, 0);
    } else if (action == 161 || action == 162) {
        if (!press) return;
        g_secondLayer = action == 162;
        for (RemoteEntry& e : g_table) e.last = -1;
        // The layer's mixer section comes into view: the strips (701) for the first,
        // the master (702) for the second, through their hide buttons.
        if (SctrlControl* hide = Find(action == 162 ? 432 : 423, 0xffff, 0); hide && hide->stateValue)
            SctrlSetControlValue(hide, 0.0, SetMode());
    } else if (action >= 163 && action <= 165) {
        if (!press) return;
        // One band is active at a time, so all three keys are sent again: 64 for the chosen one, 0
        // for the others.
        g_eqBand12 = action - 163;
        for (int32_t i = 0; i < 3; ++i) SendRemoteParameter(163 + i, i == g_eqBand12 ? 64 : 0, 3, 0);
    } else if (action == 251) {
        if (RmH().setSpeed) RmH().setSpeed(1.0);
        if (!press) return;
        // While playing the key also switches automation writing.
        if (playing) ToggleButton(426, -2, 0);
        if (RmH().playStop) RmH().playStop();
        Status("Start/Stop");
    } else if (action == 252) {
        if (press && playing) ToggleButton(426, -2, 0);
        RemotePitchStop(press);
    } else if (action == 253 || action == 254) {
        // The speed holds while the key is down, 2.0 for 253 and -1.0 (reverse) for 254; the
        // release word sets it back to 1.0.
        if (RmH().setSpeed) RmH().setSpeed(press ? (action == 253 ? 2.0 : -1.0) : 1.0);
    }
}

void SetControllerModel(int32_t code) {
    RemoteModel& m = GetRemoteModel();
    // The low 16 bits hold the model, and anything outside 11 to 15 becomes 11. The option bits
    // above them are read in the default case alone.
    const int32_t model = code & 0xFFFF;
    m.model = model >= 11 && model <= 15 ? model : 11;
    // Each case sets just the fields it names. The others, such as `extended`, which the default
    // case alone writes, keep the value of the model before.
    switch (m.model) {
    case 12:
        std::fill(std::begin(g_knobState12), std::end(g_knobState12), 0);
        [[fallthrough]];
    case 13:
        // Range 511 belongs to index 1, the same pair that DecodeRemoteWord uses, so feedback and
        // incoming words share one scale.
        m.range = 511;
        m.valueIndex = 1;
        m.pickup = false;
        m.feedbackMode = 1;
        break;
    case 14:
        m.range = 127;
        m.valueIndex = 0;
        m.pickup = true;
        m.touchIndex = 12;
        m.buttonIndex[0] = 9;
        break;
    case 15:
        m.range = 127;
        m.valueIndex = 0;
        m.pickup = false;
        m.feedbackMode = 1;
        break;
    default:
        m.range = 127;
        m.valueIndex = 0;
        m.touchIndex = 14;
        m.buttonIndex[0] = 11;
        m.buttonIndex[1] = 12;
        // With model 11, code 0x0000B gives pickup and no feedback, 0x1000B feedback mode 1
        // without pickup, 0x3000B extended with mode 2, and 0x7000B extended with mode 1. The
        // order of the tests matters, since the last one looks for the 2 set just before it.
        m.pickup = !(code & 0x10000);
        m.feedbackMode = (code & 0x10000) ? 1 : 0;
        m.extended = (code & 0x20000) != 0;
        if ((code & 0x20000) && (code & 0x10000)) m.feedbackMode = 2;
        if ((code & 0x40000) && m.feedbackMode == 2) m.feedbackMode = 1;
        break;
    }
}

int32_t GetRemoteMeterIndex(ProjektInfo* project, int32_t track) {
    // Meters are wanted in extended mode and while the key of action 292 is held; -1 stands for no
    // meter.
    if (!project || track < 0 || !GetRemoteModel().extended || !g_lcdMeter) return -1;
    // With channel 8 first, track 10 gives index 2, and track 5 lies left of the bank and gives
    // -1. There is no upper limit here.
    const int32_t strip = track - (RmH().firstChannel ? RmH().firstChannel() : 0);
    return strip >= 0 ? strip : -1;
}

void SendScrollFeedback(int32_t kind, bool suppress) {
    const RemoteModel& m = GetRemoteModel();
    if (suppress || m.model == 15 || kind < 0 || kind >= 32) return;
    ProjektInfo* pi = GI ? GI->gi_CurrentProject : nullptr;
    SampleInfo* first = pi ? HeadOf<SampleInfo>(&pi->pi_TrackList) : nullptr;
    // The track list's first entry supplies the visible range, so without tracks there is nothing
    // to send. The range is tested because it is the divisor below.
    if (!first || m.range <= 0) return;
    const TrackDisplay& d = first->si_Displays[0];
    const int64_t start = d.td_VisibleStart, end = d.td_VisibleEnd;
    // The scrollable length is cut into `range` steps. With length 1397000, a window of 127000 and
    // range 127, a step is 10000, and a start of 635000 sends 63.
    const int64_t step = (int64_t(pi->pi_Length) - (end - start)) / m.range;
    // A step of 0 or less means that the window shows the whole project, or nearly so. The full
    // range is sent then, which also avoids a division by zero.
    const int32_t value = step <= 0 ? m.range : static_cast<int32_t>(start / step);
    if (g_positionCacheValid[kind] && g_positionCache[kind] == value) return;
    g_positionCache[kind] = value;
    g_positionCacheValid[kind] = true;
    SendPartnerRemoteEvent(kind, value);
}

bool IsRemoteFeedbackWanted() {
    const RemoteModel& m = GetRemoteModel();
    // In extended mode the feedback mode decides. Without it the model does: 12, 14 and 15 want
    // feedback, 11 and 13 do not.
    if (m.extended) return m.feedbackMode != 0;
    return m.model == 12 || m.model == 14 || m.model == 15;
}

void SendRemoteParameter(int32_t action, int32_t value, int32_t index, int32_t sub) {
    int32_t word = 0;
    // A parameter that cannot be packed into a word is dropped without notice, before either
    // receiver is chosen.
    if (!PackRemoteWord(action, value, index, sub, &word)) return;
    // A bound panel library takes the word and the partner then gets nothing, so one value is not
    // shown twice. The last fallback, SendPartnerParameter, takes the unpacked values.
    if (RmH().panelBound && RmH().panelBound() && RmH().sendPanel) {
        RmH().sendPanel(213, static_cast<uint32_t>(word), 0);
        return;
    }
    if (RmH().sendPartner) RmH().sendPartner(word);
    else SendPartnerParameter(action, value, index, sub);
}

void SendPanelValue(int32_t action, int32_t value, int32_t index, int32_t sub, float display) {
    int32_t word = 0;
    if (!PackRemoteWord(action, value, index, sub, &word)) return;
    uint32_t data = 0;
    // The bits of the float travel unchanged in the 32-bit data; a cast would convert the number
    // and lose the fraction. The strip names in SendButtonFeedback depend on this too.
    std::memcpy(&data, &display, 4);
    if (RmH().sendPanel && RmH().panelBound && RmH().panelBound()) RmH().sendPanel(216, static_cast<uint32_t>(word), data);
}

// The ring of strip knob n (1-based) showing `value` (0..1).
static void SendKnobRing(int32_t n, double value) {
    const RemoteModel& m = GetRemoteModel();
    const bool panel = RmH().panelBound && RmH().panelBound();
    // The panel takes one action, with the strip in the sub and no limit to eight. A surface has
    // one action per ring: ring 3 at 0.5 with range 127 sends action 99 with value 63.
    if (m.extended && panel) SendPanelValue(412, static_cast<int32_t>(value * m.range), 4, n - 1, static_cast<float>(value));
    else if (n >= 1 && n <= 8) SendRemoteParameter(96 + n, static_cast<int32_t>(value * m.range), 4, 0);
}

void SendControlFeedback(SctrlControl* c, double value) {
    const RemoteModel& m = GetRemoteModel();
    if (!c || m.feedbackMode == 0) return;
    // The transport window's sliders (position, shuttle) are not strips of the surface.
    if (RmH().transportWindowControl && RmH().transportWindowControl(c)) return;
    // The strip number counts from 1. It falls outside 1 to 8 for channels beyond the bank and for
    // the master's channel -2, so the strip branches test it before they add it to an action.
    const int32_t n = c->channel - First() + 1;
    const bool panel = RmH().panelBound && RmH().panelBound();
    const int32_t kind = c->groupId;
    if (m.model == 15) {
        // Model 15: knob rings in 31 steps (16 in the middle), faders in the value range.
        const int32_t v31 = value == 0.5 ? 16 : static_cast<int32_t>(value * 31);
        // The middle needs its own case above, because 0.5 * 31 would be cut to 15 instead of 16.
        if (kind == 200 && n >= 1 && n <= 8) {
            // The fader under the user's finger gets no feedback. The action 16 + n is the one the
            // same fader sends.
            if (g_touchedChannel != c->channel) CachedSend(16 + n, static_cast<int32_t>(value * m.range), 4);
        } else if ((kind == 201 || kind == 202 || kind == 203) && kind == g_knobKind && c->column == g_knobSub &&
                   n >= 1 && n <= 8) {
            CachedSend(66 + n, v31, 4);
        } else if (kind == 210) {
            CachedSend(25, static_cast<int32_t>(value * m.range), 4);
        } else if (kind == 212 && c->column >= 0 && c->column <= 3) {
            // Looked up by column, giving the action of the knob that moves it: column 2 is action
            // 78, column 3 is 77.
            static const int32_t kJog[4] = {75, 76, 78, 77};
            CachedSend(kJog[c->column], v31, 4);
        }
        return;
    }
    if (kind == 200) {
        if (m.extended) {
            // Extended faders have 14-bit resolution, sent with index 16, the index that
            // DecodeRemoteWord pairs with range 16383.
            const int32_t v = static_cast<int32_t>(value * 16383);
            if (panel) SendRemoteParameter(410, v, 16, n - 1);
            else if (n >= 1 && n <= 8) SendRemoteParameter(16 + n, v, 16, 0);
            // Sent in addition, with the exact value as a float for the panel; SendPanelValue
            // drops it when no panel is bound.
            SendPanelValue(panel ? 410 : 16 + n, static_cast<int32_t>(value * m.range), 4, panel ? n - 1 : 0,
                           static_cast<float>(value));
        } else if (n >= 1 && n <= 8 && !g_secondLayer) {
            // The first layer's faders stay silent while the second layer is active.
            CachedSend(16 + n, static_cast<int32_t>(value * m.range), 4);
        }
    } else if ((kind == 201 || kind == 202 || kind == 203 || kind == 208) && kind == g_knobKind &&
               c->column == g_knobSub) {
        // Just the control that the knobs move at present gets here, so a change to another strip
        // control does not disturb the rings.
        SendKnobRing(n, value);
    } else if (kind == 210 && m.extended) {
        SendRemoteParameter(174, static_cast<int32_t>(value * 16383), 16, 0);
    } else if (kind == 211 && g_secondLayer && !m.extended) {
        // The aux masters sit on the second layer's faders.
        CachedSend(c->column == 0 ? 19 : 20, static_cast<int32_t>(value * m.range), 4);
    }
}

// After the strip knobs were given another control, the eight strips' controls of
// that kind send their values, so that the surface's rings show what the knobs now move.
static void SendStripKnobsFeedback(int32_t first) {
    for (int32_t n = 0; n < 8; ++n) {
        // Strips past the last track have no control and are skipped.
        SctrlControl* c = Find(g_knobKind, first + n, g_knobSub);
        if (!c) continue;
        // On the volume faders the rings show the faders' values.
        if (g_knobKind == 200 && GetRemoteModel().feedbackMode != 0 && GetRemoteModel().model != 15)
            SendKnobRing(c->channel - First() + 1, c->value);
        else
            SendControlFeedback(c, c->value);
    }
}

void SendButtonFeedback(SctrlControl* c, int32_t state) {
    if (!c || GetRemoteModel().feedbackMode == 0) return;
    // Any non-zero state lights the key fully; a half-lit 64 has to go through SendRemoteButton.
    const int32_t v = state ? 127 : 0;
    const int32_t n = c->channel - First() + 1;
    const bool panel = RmH().panelBound && RmH().panelBound();
    const RemoteModel& m = GetRemoteModel();
    if (m.model == 15 && c->groupId == 277) {
        // Model 15's displays show the track number of each of the eight strips.
        if (n >= 1 && n <= 8) SendRemoteParameter(101 + n, c->channel + 1, 5, 0);
        return;
    }
    if (m.model == 15 && !m.extended) {
        // Model 15 lights its mute, select and solo keys of strips 1-8.
        if (n < 1 || n > 8) return;
        // The offsets mirror the incoming map: strip 1 is lit by action 35, 43 or 51, the same
        // numbers its keys send.
        if (c->groupId == 301) SendRemoteParameter(34 + n, v, 3, 0);
        else if (c->groupId == 305) SendRemoteParameter(42 + n, v, 3, 0);
        else if (c->groupId == 302) SendRemoteParameter(50 + n, v, 3, 0);
        return;
    }
    // The strip cases share one pattern: a bound panel gets one action with the strip in the sub,
    // while a surface has an action for each of strips 1 to 8 and the others are left out.
    switch (c->groupId) {
    case 100: SendRemoteParameter(251, v, 3, 0); break;
    case 101: SendRemoteParameter(252, v, 3, 0); break;
    case 105: SendRemoteParameter(255, v, 3, 0); break;
    case 107: SendRemoteParameter(281, v, 3, 0); break;
    case 279:
        if (panel) SendRemoteParameter(416, v, 3, n - 1);
        else if (n >= 1 && n <= 8) SendRemoteParameter(80 + n, v, 3, 0);
        break;
    case 301:
        if (panel) SendRemoteParameter(414, v, 3, n - 1);
        else if (n >= 1 && n <= 8) SendRemoteParameter(32 + n, v, 3, 0);
        break;
    case 302:
        if (panel) SendRemoteParameter(415, v, 3, n - 1);
        else if (n >= 1 && n <= 8) SendRemoteParameter(48 + n, v, 3, 0);
        break;
    case 305:
        if (m.extended && panel) {
            SendRemoteParameter(419, v, 3, n - 1);
            SendRemoteParameter(293, v, 3, 0);
        } else if (panel) {
            SendRemoteParameter(417, v, 3, n - 1);
        } else if (n >= 1 && n <= 8) {
            SendRemoteParameter(112 + n, v, 3, 0);
        }
        break;
    case 304:
        // The strip's name, four characters at a time, for the panel's display.
        for (int part = 0; part < 2; ++part) {
            uint32_t chars = 0;
            for (int k = 0; k < 4; ++k) {
                const size_t at = static_cast<size_t>(part * 4 + k);
                const uint8_t ch = at < std::strlen(c->text) ? static_cast<uint8_t>(c->text[at]) : 0;
                // The first character goes into the lowest byte: "Bass" becomes 0x73736142.
                // Positions past the end of the name are 0, and a name longer than eight
                // characters is cut.
                chars |= uint32_t(ch) << (8 * k);
            }
            float display = 0;
            // The float merely carries the four characters; their bits must be copied, not
            // converted to a number.
            std::memcpy(&display, &chars, 4);
            SendPanelValue(404 + part, 0, 5, n - 1, display);
        }
        break;
    case 426: SendRemoteParameter(294, v, 3, 0); break;
    case 502: {
        // A bank change: in extended mode the faders of the strips past the last track
        // go to 0 first; then the bank.
        if (m.extended && panel) {
            ProjektInfo* pi = GI ? GI->gi_CurrentProject : nullptr;
            // pi_Mode is used as the number of tracks. With 13 tracks and channel 8 first, count
            // is 5 and actions 22 to 24 get a 0; with eight or more tracks left the loop does not
            // run.
            const int32_t count = pi ? std::max(0, pi->pi_Mode - First()) : 0;
            for (int32_t a = 17 + count; a <= 24; ++a) SendRemoteParameter(a, 0, 2, 0);
        }
        // The state goes out as it is, not as 0 or 127.
        SendRemoteParameter(0, state, 7, 0);
        break;
    }
    default: break;
    }
}

void SendTrackSelectFeedback(ProjektInfo* pi, int32_t trackIndex) {
    if (!pi || !GetRemoteModel().extended) return;
    // All tracks are switched off before the chosen one is lit; in the other order the loop would
    // switch it off again.
    for (int32_t i = 0; i < pi->pi_Mode; ++i) SendRemoteParameter(417, 0, 3, i);
    SendRemoteParameter(417, 127, 3, trackIndex - First());
}

void SendTimeDisplay(int32_t format, const char* text) {
    if (!text || !GetRemoteModel().extended || !IsRemoteFeedbackWanted()) return;
    int groups = 0;
    if (format == 3 || format == 9 || (format >= 12 && format <= 17)) groups = 4;
    else if (format == 7) groups = 3;
    // Each group takes two digits and one separator, except that the last has no separator: four
    // groups need 11 characters, three need 8. Shorter text is refused, because the loop would
    // read past its end.
    if (!groups || std::strlen(text) < static_cast<size_t>(groups * 3 - 1)) return;
    SendRemoteParameter(219, groups == 4 ? 223 : 225, 5, 0);
    for (int g = 0; g < groups; ++g) {
        // Two digits make one number, so "07" gives 7. The characters are not tested here;
        // SendCounterText does that before it calls.
        const int32_t v = (text[g * 3] - '0') * 10 + (text[g * 3 + 1] - '0');
        SendRemoteParameter(220, v, 5, 0);
    }
}

// Model 15's time display: the group count (4, or 2 for three groups) as action 110,
// then each group's number as action 111.
void SendMixerTimeDisplay(int32_t format, const char* text) {
    if (!text) return;
    int groups = 0;
    if (format == 3 || format == 9 || (format >= 12 && format <= 17)) groups = 4;
    else if (format == 7) groups = 3;
    if (!groups || std::strlen(text) < static_cast<size_t>(groups * 3 - 1)) return;
    SendRemoteParameter(110, groups == 4 ? 4 : 2, 5, 0);
    for (int g = 0; g < groups; ++g) SendRemoteParameter(111, (text[g * 3] - '0') * 10 + (text[g * 3 + 1] - '0'), 5, 0);
}

void SendCounterText(const char* text) {
    if (!text) return;
    // Groups of two digits: "00:01:02:03" holds four, "01:02:03" three.
    const size_t n = std::strlen(text);
    int groups = 0;
    // Four groups are tried first, as such a text would also pass the test for three. The
    // separators need to match each other but may be any character, and the length is tested
    // before the characters are read.
    if (n >= 11 && text[2] == text[5] && text[5] == text[8]) groups = 4;
    else if (n >= 8 && text[2] == text[5]) groups = 3;
    if (!groups) return;
    for (int g = 0; g < groups; ++g)
        if (text[g * 3] < '0' || text[g * 3] > '9' || text[g * 3 + 1] < '0' || text[g * 3 + 1] > '9') return;
    const RemoteModel& m = GetRemoteModel();
    // 3 and 7 are the format codes that both display methods turn into four and three groups.
    if (m.model == 15 && !m.extended) SendMixerTimeDisplay(groups == 4 ? 3 : 7, text);
    else SendTimeDisplay(groups == 4 ? 3 : 7, text);
}

void SendRemoteButton(int32_t action, int32_t state) {
    // State 1 is fully lit; a state other than 0 and 1 is sent as 64.
    SendRemoteParameter(action, state == 0 ? 0 : state == 1 ? 127 : 64, 3, 0);
}

uint32_t RemoteWriteMarks(SctrlControl* c) {
    // Uses find rather than the index operator, so that asking about a control does not create an
    // entry for it.
    auto it = g_takeover.find(c);
    return it == g_takeover.end() ? 0 : it->second.marks;
}

bool RemoteSetFader(SctrlControl* c, double value, int32_t, int32_t channel, SampleInfo*) {
    // The result tells whether the value reached a control: false for a missing control, an
    // untouched strip under automation touch, or a fader not yet picked up.
    if (!c) return false;
    const RemoteModel& m = GetRemoteModel();
    // A strip whose select button is on is under automation touch: only while its
    // fader is touched does the value go to the fader (the pan knob with pan touch) and
    // mark it as written by the remote; untouched, the mark goes and nothing is set.
    SctrlControl* select = channel >= 0 ? Find(305, channel, 0) : nullptr;
    if (select && select->stateValue) {
        SctrlControl* target = c;
        // Just strip volume faders (200) are redirected to pan, and a strip without a pan knob
        // keeps its fader as the target.
        if (g_panTouch && c->groupId == 200)
            if (SctrlControl* pan = Find(201, channel, 0)) target = pan;
        Takeover& t = g_takeover[target];
        // The pickup test below is passed over here: a touched fader sets its value at once,
        // however far away it is.
        if (g_touchedChannel == channel || g_touchMode) {
            SctrlSetControlValue(target, value, SetMode());
            t.marks |= kRemoteWritten;
            return true;
        }
        t.marks &= ~kRemoteWritten;
        return false;
    }
    Takeover& t = g_takeover[c];
    const uint32_t now = RmNow();
    bool apply = !m.pickup;
    if (!apply) {
        // Recent means within a second of the last word for this control, whether that word was
        // applied or not.
        const bool recent = t.seen && now - t.time < 1000;
        // With the control at 0.50, a remote value of 0.80 is held back and 0.52 catches it. From
        // then on 0.60 is applied too, although it is more than 0.03 away, as long as the words
        // keep coming within a second of each other.
        if (t.caught && recent) apply = true;
        else if (std::fabs(value - c->value) <= 0.03) {
            apply = true;
            t.caught = true;
        } else {
            t.pending = value;
            // After a pause the control may have been moved on screen, so the fader has to meet
            // its value again.
            if (!recent) t.caught = false;
        }
    }
    t.time = now;
    t.seen = true;
    if (!apply) return false;
    t.pending = -1;
    SctrlSetControlValue(c, value, SetMode());
    return true;
}

// The pitch stop toggle ("Stop at position"): flag = press.
void RemotePitchStop(bool press) {
    const bool playing = RmH().playing && RmH().playing();
    // While playing, press and release both return to normal speed. While stopped, the press sets
    // speed 0 and the release changes nothing.
    if (playing) {
        if (RmH().setSpeed) RmH().setSpeed(1.0);
        g_pitchMode = false;
    } else if (press) {
        if (RmH().setSpeed) RmH().setSpeed(0.0);
        g_pitchMode = true;
    }
}

void RemoteScrub(int32_t direction, int32_t, int32_t) {
    // Each jog tick plays a little in its direction: the faster the ticks, the faster.
    static uint32_t last = 0;
    static int32_t lastDirection = 0;
    const uint32_t now = RmNow();
    const uint32_t t = now - last;
    last = now;
    // The first tick in a new direction is used up to note the direction, and so is the very first
    // tick. Its time has been stored already, so the next tick has an interval to go by.
    if (direction != lastDirection) {
        lastDirection = direction;
        return;
    }
    // The same line as in ShuttleSpeed, but with a floor: 100 ms between ticks give about 1.59,
    // while 480 ms would give 0.04 and are raised to 0.125.
    double speed = t > 500 ? 0.125 : t < 10 ? 2.0 : std::max(0.125, 2 - 2 * t * 0.0020408163265306124);
    if (direction < 0) speed = -speed;
    if (RmH().setSpeed) RmH().setSpeed(std::clamp(speed, -2.0, 2.0));
}

void SetRemotePitch(int32_t v) {
    double speed = 1.0;
    const int32_t i = GetRemoteModel().valueIndex;
    g_pitchMode = true;
    if (i == 0) {
        // The 7-bit scale runs from -2 at 0 through 0 at 64 to 2 at 127. Value 95 would come out
        // at 1.016, so it is fixed to exactly 1.0 and ends the pitch mode.
        if (v == 95) {
            speed = 1.0;
            g_pitchMode = false;
        } else if (v <= 64) speed = std::max(-2.0, v * 0.03125 - 2);
        else speed = std::min(2.0, v * 0.03175 - 2);
    } else if (i == 1) {
        // The 9-bit scale: 0 gives -2, 256 gives 0 and 511 about 1.99. Value 384 is normal speed
        // and ends the pitch mode.
        if (v == 384) {
            speed = 1.0;
            g_pitchMode = false;
        } else if (v < 256) speed = std::max(-2.0, v * 0.00784313725 - 2);
        else speed = std::min(2.0, v * 0.0078125 - 2);
    }
    if (RmH().setSpeed) RmH().setSpeed(speed);
    char text[64];
    std::snprintf(text, sizeof text, "PitchLevel: %f", speed);
    Status(text);
}

void RemoteRepeatTick() {
    if (!g_repeat.on) return;
    // The repeat speeds up the longer the key is held. An act comes when the count passes the
    // limit, so the first ten need 11 calls each, the next ten 7, then 5, and from the thirtieth
    // on 3.
    const int32_t limit = g_repeat.repeats < 10 ? 10 : g_repeat.repeats < 20 ? 6 : g_repeat.repeats < 30 ? 4 : 2;
    if (++g_repeat.ticks <= limit) return;
    g_repeat.ticks = 0;
    ++g_repeat.repeats;
    RepeatAct(g_repeat.action);
}

void DispatchRemoteAction(int32_t action, int32_t value, int32_t sub) {
    const RemoteModel& m = GetRemoteModel();
    const bool press = value >= 1;
    const int32_t f = First();
    const double v01 = m.range > 0 ? static_cast<double>(value) / m.range : 0;
    if (action >= 0 && action < 256) {
        // The former value has to be saved before the new one overwrites it.
        g_table[action].last = g_table[action].value;
        g_table[action].value = value;
        g_table[action].time = RmNow();
    }
    // The other models branch off after the table is written, because their maps read held keys
    // from it as well.
    if (m.model == 14) {
        DispatchModel14(action, value);
        return;
    }
    if (m.model == 12) {
        DispatchModel12(action, value);
        return;
    }
    if (action >= 1 && action <= 8) {
        if (!press) return;
        const int32_t ch = f + action - 1;
        // The modifiers are tried in the order 11 or 14, 12, 13; the plain mute key comes last.
        if (g_table[11].value || g_table[14].value) ToggleButton(305, ch, 0);
        else if (g_table[12].value) ToggleButton(303, ch, 0);
        else if (g_table[13].value) ToggleButton(300, ch | 1, 0);
        else {
            ToggleButton(301, ch, 0);
            const uint32_t now = RmNow();
            const uint32_t dbl = RmH().doubleClickTime ? RmH().doubleClickTime() : 500;
            // Each press toggles mute, and a second one within the double-click time toggles solo
            // too. Two quick presses thus leave mute as it was and flip solo.
            if (g_lastMutePress[action - 1] && now - g_lastMutePress[action - 1] < dbl) ToggleButton(302, ch, 0);
            g_lastMutePress[action - 1] = now;
        }
        return;
    }
    if (action >= 17 && action <= 24) {
        const int32_t ch = f + action - 17;
        RemoteSetFader(Find(g_table[12].value ? 201 : 200, ch, 0), v01, action, ch, nullptr);
        return;
    }
    if (action >= 33 && action <= 64) {
        if (!press) return;
        // Sixteen actions cover the eight strips twice: 43 gives strip index 2 and mutes, 58 gives
        // index 1 and is solo.
        const int32_t n = (action - 33) % 8;
        ToggleButton(action <= 48 ? 301 : 302, f + n, 0);
        return;
    }
    if (action >= 81 && action <= 88) {
        if (!press) return;
        if (g_shift) ToggleButton(285, f + action - 81, 0);
        else if (RmH().toggleRecordReady) RmH().toggleRecordReady(f + action - 81);
        return;
    }
    if (action >= 97 && action <= 104) {
        StripKnob(f + action - 97, value);
        return;
    }
    if (action >= 113 && action <= 120) {
        if (RmH().setCurrentTrack) RmH().setCurrentTrack(f + action - 113);
        SendTrackSelectFeedback(GI ? GI->gi_CurrentProject : nullptr, f + action - 113);
        return;
    }
    if ((action >= 129 && action <= 136) || action == 411) {
        // Fader touch: with shift the fader (pan in shift mode 2) goes back to its
        // default; else the strip counts as touched while the key is held, and the
        // release forgets the remote value the fader was waiting for.
        const int32_t ch = action == 411 ? f + sub : f + action - 129;
        // The control is chosen as in the fader branch, so that touch and movement speak of the
        // same one: pan while entry 12 is held, otherwise the fader.
        SctrlControl* c = Find(g_table[12].value ? 201 : 200, ch, 0);
        if (press && g_shift) {
            if (c) SctrlSetControlValue(c, c->defaultValue, SetMode());
        } else if (press) {
            g_touchedChannel = ch;
        } else {
            if (g_touchedChannel == ch) g_touchedChannel = -1;
            // The release ends the strip's write marks (every strip's with its select on).
            SctrlControl* select = Find(305, ch, 0);
            if (select && select->stateValue) {
                ClearRemoteMarks();
            } else {
                // Both kinds are cleared, since with pan touch a fader's movement may have marked
                // the pan knob instead.
                for (int32_t kind : {200, 201})
                    if (SctrlControl* k = Find(kind, ch, 0)) g_takeover[k].marks = 0;
            }
            if (c) {
                auto it = g_takeover.find(c);
                if (it != g_takeover.end()) it->second.pending = -1;
            }
        }
        return;
    }
    if (action >= 186 && action <= 193) {
        if (press)
            if (SctrlControl* c = Find(g_knobKind, f + action - 186, g_knobSub))
                SctrlSetControlValue(c, c->defaultValue, SetMode());
        return;
    }
    if (action >= 271 && action <= 278) {
        // Actions 271 to 278 are markers 1 to 8; Marker picks the act by the modifiers held.
        if (press) Marker(action - 270);
        return;
    }
    switch (action) {
    case 9: if (press) PressButton(310, -2, 0); break;
    case 10: if (press) PressButton(312, -2, 0); break;
    case 11: case 12: case 13: break;  // held in the state table
    case 14:
        if (press) g_shiftMode4 = !g_shiftMode4;
        // Runs on press and release alike. The raw key value has just been stored above, and
        // without this line the release would leave 0 and the strip keys would lose the mode.
        g_table[14].value = g_shiftMode4 ? 127 : 0;
        break;
    case 15: RemotePitchStop(press); break;
    case 16: if (press) PressButton(400, -2, 0); break;
    case 182:
        // Scrub mode lasts while the key is held: the release takes the other branch and returns
        // to normal speed, as does a second press that arrives during scrub mode.
        if (press && !g_scrub) {
            if (RmH().playing && RmH().playing() && RmH().stop) RmH().stop();
            if (RmH().setSpeed) RmH().setSpeed(0.0);
            g_scrub = true;
        } else {
            if (RmH().setSpeed) RmH().setSpeed(1.0);
            g_scrub = false;
        }
        break;
    case 184: case 185:
        if (!press) break;
        if (g_scrub) RemoteScrub(action == 184 ? 1 : -1, value, 3);
        else if (RmH().cursorStep) RmH().cursorStep(action == 184 ? 1 : -1);
        break;
    case 25: RemoteSetFader(Find(210, -2, 0), v01, action, -2, nullptr); break;
    case 26: RemoteSetFader(Find(210, -2, 1), v01, action, -2, nullptr); break;
    case 27: RemoteSetFader(Find(212, -2, 0), v01, action, -2, nullptr); break;
    case 28: RemoteSetFader(Find(212, -2, 1), v01, action, -2, nullptr); break;
    // Actions 29 and 30 take subs 3 and 2 in swapped order, like the kSub tables of the other
    // maps.
    case 29: RemoteSetFader(Find(212, -2, 3), v01, action, -2, nullptr); break;
    case 30: RemoteSetFader(Find(212, -2, 2), v01, action, -2, nullptr); break;
    case 31: RemoteSetFader(Find(214, -2, 0), v01, action, -2, nullptr); break;
    case 32: SetRemotePitch(value); break;
    case 146: g_shift = press; break;
    // The same control as action 25, under the action number by which extended feedback sends it.
    case 174: RemoteSetFader(Find(210, -2, 0), v01, action, -2, nullptr); break;
    case 251:
        if (!press || (RmH().transportRefused && RmH().transportRefused())) break;
        // An open record window takes the key as its OK.
        if (RmH().recordWindowButton && RmH().recordWindowButton(true)) break;
        if (RmH().playStop) RmH().playStop();
        break;
    case 252:
        if (press) {
            // An open record window is cancelled; then the program's stop: playback,
            // or a recording that runs.
            if (RmH().recordWindowButton) RmH().recordWindowButton(false);
            if (RmH().stop) RmH().stop();
            g_stopMode = true;
        } else {
            g_stopMode = false;
        }
        break;
    case 253: case 254:
        if (press && RmH().cursorStep) RmH().cursorStep(action == 253 ? 1 : -1);
        break;
    case 255:
        if (press && !(RmH().transportRefused && RmH().transportRefused()) && RmH().record) RmH().record();
        break;
    case 257: case 258: case 259: case 260:
        if (press && RmH().setFirstChannel) {
            const int32_t step = action <= 258 ? 2 : 8;
            // Odd actions go up and even ones down: 257 and 258 by 2 channels, 259 and 260 by 8.
            // The bank stops at channel 0, so going down by 2 from channel 1 gives 0.
            RmH().setFirstChannel(std::max(0, f + ((action & 1) ? step : -step)));
            // Comes after the move, because the feedback counts the selected track's strip from
            // the new first channel.
            if (action <= 258 && GI && GI->gi_CurrentProject && RmH().currentTrack)
                SendTrackSelectFeedback(GI->gi_CurrentProject, RmH().currentTrack());
        }
        break;
    case 262: case 263: case 264: case 265: case 299: case 300: case 301: case 302:
        // The release is passed on as well, since it is what ends the repeat.
        StartRepeat(action, value);
        break;
    case 267:
        g_knobKind = 201;
        g_knobSub = 0;
        // Must follow the assignments above, as it looks up the controls by the new knob kind.
        SendStripKnobsFeedback(f);
        break;
    case 268:
        // Subs 0 to 3 stay with kind 203, and from 4 on the same four positions mean kind 208: sub
        // 5 becomes kind 208 with knob sub 3.
        g_knobKind = sub < 4 ? 203 : 208;
        {
            static const int32_t kMap[4] = {2, 3, 1, 0};
            g_knobSub = kMap[(sub < 4 ? sub : sub - 4) & 3];
        }
        SendStripKnobsFeedback(f);
        break;
    case 269:
        g_knobKind = 202;
        // Subs above 5 are held at 5.
        g_knobSub = std::min(sub, 5);
        SendStripKnobsFeedback(f);
        break;
    case 243:
        if (press && g_shift)
            if (SctrlControl* c = Find(210, -2, 0)) SctrlSetControlValue(c, c->defaultValue, SetMode());
        break;
    case 281: if (RmH().postCommand) RmH().postCommand(39692); break;
    case 286: case 287:
        if (press && RmH().markerStep) RmH().markerStep(action == 286 ? 1 : -1, g_shift);
        break;
    case 288: case 289:
        // Return, or the Cancel key (not Escape), to the active window.
        if (press && RmH().keyToActiveWindow) RmH().keyToActiveWindow(action == 288 ? 0x0D : 0x03);
        break;
    case 293:
        if (press) {
            // In extended mode the key belongs to the current track; otherwise, or without the
            // hook, to the first visible channel.
            const int32_t ch = m.extended && RmH().currentTrack ? RmH().currentTrack() : f;
            ToggleButton(305, ch, 0);
        }
        break;
    case 296:
        // Pan touch is taken up just while the knobs are on pan. RemoteSetFader then writes the
        // fader of a selected strip to its pan knob.
        if (g_knobKind == 201) g_panTouch = press;
        if (!press) {
            g_touchedChannel = -1;
            ClearRemoteMarks();
        }
        break;
    case 303: if (press && RmH().postCommand) RmH().postCommand(33271); break;
    // The first channel is set to the value it already has, so the hook runs again without moving
    // the bank.
    case 402: if (RmH().setFirstChannel) RmH().setFirstChannel(f); break;
    case 292: g_lcdMeter = press; break;
    case 290: if (RmH().postCommand) RmH().postCommand(g_shift ? 57604 : 57603); break;
    case 291: if (RmH().postCommand) RmH().postCommand(g_shift ? 32969 : 32968); break;
    case 371: if (press && RmH().postCommand) RmH().postCommand(32942); break;
    case 372: g_option = press; break;
    case 373: g_control = press; break;
    case 374: if (RmH().postCommand) RmH().postCommand(33954); break;
    case 375: if (RmH().postCommand) RmH().postCommand(33955); break;
    case 403:
        // Puts the volume faders on the knobs, the case for which SendStripKnobsFeedback drives
        // the rings itself.
        g_knobKind = 200;
        g_knobSub = 0;
        SendStripKnobsFeedback(f);
        break;
    case 410: {
        // One action serves all strips, with the strip in the sub, so it also reaches channels
        // beyond the eight that have actions of their own.
        const int32_t ch = f + sub;
        RemoteSetFader(Find(g_table[12].value ? 201 : 200, ch, 0), v01, action, ch, nullptr);
        break;
    }
    case 412: StripKnob(f + sub, value); break;
    case 413:
        if (press)
            if (SctrlControl* c = Find(g_knobKind, f + sub, g_knobSub)) SctrlSetControlValue(c, c->defaultValue, SetMode());
        break;
    case 414: if (press) ToggleButton(301, f + sub, 0); break;
    case 415: if (press) ToggleButton(302, f + sub, 0); break;
    case 416:
        if (press) {
            if (g_shift) ToggleButton(285, f + sub, 0);
            if (RmH().toggleRecordReady) RmH().toggleRecordReady(f + sub);
        }
        break;
    case 417:
        if (RmH().setCurrentTrack) RmH().setCurrentTrack(f + sub);
        SendTrackSelectFeedback(GI ? GI->gi_CurrentProject : nullptr, f + sub);
        break;
    case 419: if (press) ToggleButton(305, f + sub, 0); break;
    case 420:
        // An absolute knob position on a fixed 7-bit scale, whatever range the model has: 127
        // gives 1.0 and 64 about 0.504. Pickup is not applied.
        if (SctrlControl* c = Find(g_knobKind, f + sub, g_knobSub)) SctrlSetControlValue(c, value * (1.0 / 127), SetMode());
        break;
    default: break;
    }
}
