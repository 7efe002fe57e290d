// Controller curves: bindings of slots 2..17, touch writing of received values, the
// automatic track mapping, curve output while playing and thinning.
#include "midi/ControllerCurves.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

#include "audio/render/TrackRender.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/signal/RUBBBAND.h"
#include "platform/os/threads/Clock.h"

namespace {

// One record per track and curve slot, shared by recording, output, thinning and redraw. SlotState
// makes a missing record on access, so code that merely asks whether something was written uses
// find and leaves the map as it was.
std::map<std::pair<SampleInfo*, int32_t>, ControllerSlotState> g_slotStates;
uint32_t g_lastSendTime = 0;
// While this is false the interval check in SendControllerCurves is skipped, because
// g_lastSendTime holds no usable time yet.
bool g_sentOnce = false;

// The product is taken in 64 bits so that long times at high rates don't overflow. 500 ms at 44100
// Hz gives 22050 samples; a null project or a rate of 0 or less counts as 44100 Hz.
int32_t CcMsToSamples(const ProjektInfo* pi, int32_t ms) {
    const int32_t rate = pi && pi->pi_SampleRate > 0 ? pi->pi_SampleRate : 44100;
    return static_cast<int32_t>(static_cast<int64_t>(ms) * rate / 1000);
}

// The now hook takes precedence over the system tick count, so a host can drive the send interval
// from its own clock.
uint32_t CcNow() {
    auto& h = GetControllerCurveHooks();
    return h.now ? h.now() : plat::os::GetTickCount();
}

// A negative naming means the one in the settings, kept in the VF_NAMING_MASK bits from bit 8 up.
int32_t CcNaming(int32_t naming) {
    if (naming >= 0) return naming;
    return (GetEngineSettings().VisualizerFlags & VF_NAMING_MASK) >> 8;
}

// Indexed by controller number. A null entry makes GetControllerName fall back on the plain
// number.
const char* const kGmControllerNames[128] = {
    "Bank MSB", "ModWheel", "Breath", nullptr, "FootPedal", "PortaTime", "Data Entry MSB", "Volume", "Balance", nullptr,
    "Pan", "Expression", "Effect1", "Effect2", nullptr, nullptr, "Slider1", "Slider2", "Slider3", "Slider4", nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "Bank LSB",
    "LSB ModWheel", "LSB Breath", nullptr, "LSB FootPedal", "LSB PortaTime", "Data Entry LSB", "LSB Volume",
    "LSB Balance", nullptr, "LSB Pan", "LSB Expression", "LSB Effect1", "LSB Effect2", nullptr, nullptr,
    "LSB Slider1", "LSB Slider2", "LSB Slider3", "LSB Slider4", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "SwSustain", "SwPorta", "SwSostenuto", "SwSoft",
    "SwLegato", "SwHold2", "SndVariation", "Filter Cutoff", "Release Time", "Attack Time", "Resonance", "Decay Time",
    "Vibrato Depth", "Vibrato Rate", "SndCtrl9", "SndCtrl10", "Button1", "Button2", "Button3", "Portamento", nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "Reverb", "Tremolo", "Chorus", "Delay/Vari", "Phaser",
    "Data Incr", "Data Decr", "NRP LSB", "NRP MSB", "RP LSB", "RP MSB", nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, "SoundReset", "CtrlReset", "LocalMode", "AllNotesOff", "OmniOn", "OmniOff", "Mono", "Poly"};

// Serves two controller ranges that lie 64 apart: 3 to 45 and 67 to 109 both map to entries 0 to
// 42. The order here therefore fixes which controller gets which name.
const char* const kMixerFunctions[43] = {
    "SurroundX", "SurroundY", "Gain", "Delay", "Volume", "Effect1", "Effect2", "Pan", "EQ1gain", "EQ1frequ",
    "EQ1width", "EQ2gain", "EQ2frequ", "EQ2width", "EQ3gain", "EQ3frequ", "EQ3width", "EQ4gain", "EQ4frequ",
    "EQ4width", "DynThreshold", "DynRatio", "DynKnee", "DynAttack", "DynRelease", "DynGain", "DynRange", "DynHold",
    "DynDecay", "DynWidth", "DynGain2", "Bus1", "Bus2", "Bus3", "Bus4", "Bus5", "Bus6", "Bus7", "Bus8", "Aux1",
    "Aux2", "Aux3", "Aux4"};

// Writes at most 29 characters and the terminating zero, so the target must hold 30 bytes. A null
// target is ignored.
void CcCopyName(char* text, const char* name) {
    if (!text) return;
    std::snprintf(text, 30, "%.29s", name);
}

void CcSetPointValue(SampleInfo* track, int32_t slot, int32_t position, int32_t value) {
    SetCurvePoint(track, position, value, 0, slot, 1);
}

int32_t CcValueAt(ProjektInfo* pi, SampleInfo* track, int32_t slot, int32_t position) {
    return GetCurveValueAtEx(pi, track, position, slot, nullptr, nullptr);
}

// Binds a free slot to a controller and writes the value.
void CcBindAndWrite(ProjektInfo* pi, SampleInfo* track, int32_t index, int32_t channel, int32_t controller,
                    int32_t value, int32_t position) {
    // index counts from 0, as FindFreeControllerSlot returns it, while the controller curves start
    // at slot 2.
    TrackCurve& c = track->si_Curves[index + 2];
    c.tc_Controller = controller;
    // The channel is stored plus one, so that 0 can mean "no channel". Without it a slot bound to
    // controller 0 would look unbound to SlotHasController.
    c.tc_ControllerSettings[0] = channel + 1;
    c.tc_ControllerSettings[1] = 0;
    // The flags are replaced as a whole, which also drops any SysEx marks. The slot is active at
    // once, but it is shown only when the settings ask for received controllers to be visible.
    c.tc_Flags = TC_ACTIVE | ((GetEngineSettings().VisualizerFlags & VF_SHOW_RECEIVED) ? TC_ON : 0);
    GetControllerName(controller, c.tc_Name, -1);
    WriteControllerValue(pi, track, value, position, index + 2);
}

// Gives the channel that a slot's stored channel is compared with. When the track's MIDI flags are
// exactly 3, its output channel is 0 to 15 and no mapping mode is set, the output channel replaces
// the received one: with output channel 4, a message on channel 0 is looked up as channel 4.
// Otherwise the received channel stands.
int32_t CcComparedChannel(const SampleInfo* t, int32_t channel) {
    const int32_t out = t->si_MidiSettings[kTrackMidiOutChannel];
    const int32_t map = GetEngineSettings().VisualizerFlags & (VF_MAP_CHANNEL | VF_MAP_HALF_CHANNEL | VF_MAP_ALL_TRACKS);
    if (t->si_MidiSettings[kTrackMidiFlags] == 3 && out != 255 && out >= 0 && out < 16 && map == 0) return out;
    return channel;
}

}  // namespace

ControllerCurveHooks& GetControllerCurveHooks() {
    static ControllerCurveHooks hooks;
    return hooks;
}

// A missing record is made with default values. The reference stays valid when other records are
// added, since std::map doesn't move its elements.
ControllerSlotState& SlotState(SampleInfo* track, int32_t slot) { return g_slotStates[{track, slot}]; }

// Undoes the stored plus one: words 1 to 16 give channels 0 to 15. A word of 0 also gives channel
// 0, so ask SlotHasController first whether the slot is bound at all.
int32_t SlotChannel(const TrackCurve& c) { return c.tc_ControllerSettings[0] > 0 ? (c.tc_ControllerSettings[0] - 1) & 15 : 0; }
int32_t SlotPluginTarget(const TrackCurve& c) { return c.tc_ControllerSettings[1]; }
int32_t SlotParameter(const TrackCurve& c) { return c.tc_ControllerSettings[2]; }

// A slot never given a binding keeps controller 0 with no channel word: not bound.
bool SlotHasController(const TrackCurve& c) {
    return c.tc_Controller > 0 || (c.tc_Controller == 0 && c.tc_ControllerSettings[0] != 0);
}
bool SlotIsBound(const TrackCurve& c) { return SlotHasController(c) || (c.tc_Flags & TC_SYSEX); }
// Being unbound isn't enough: a slot that still has points, is shown or active, or has a plug-in
// target keeps its place. UnbindSlot alone leaves the points and the TC_ON and TC_ACTIVE flags, so
// those must go too before the slot is offered again.
bool SlotIsFree(const TrackCurve& c) {
    return !SlotIsBound(c) && c.tc_PointCount == 0 && !(c.tc_Flags & (TC_ON | TC_ACTIVE)) && SlotPluginTarget(c) == 0;
}

// Unpacks the pattern kept in the slot. Byte 0 of tc_SlotBytes is the length, 1 to 32; byte 1 is
// the value position plus one, so a stored 0 comes out as -1, not learned yet. With a null out it
// just tells whether there is a pattern.
bool GetSlotPattern(const TrackCurve& c, SysExPattern* out) {
    if (!(c.tc_Flags & TC_SYSEX) || c.tc_SlotBytes[0] == 0 || c.tc_SlotBytes[0] > 32) return false;
    if (out) {
        *out = SysExPattern{};
        out->length = c.tc_SlotBytes[0];
        out->valuePos = static_cast<int32_t>(c.tc_SlotBytes[1]) - 1;
        out->flags = (c.tc_Flags & TC_SYSEX_TWO_BYTES) ? 1 : 0;
        std::memcpy(out->bytes, c.tc_SlotData, 32);
    }
    return true;
}

// The counterpart of GetSlotPattern. A null pattern or a length outside 1 to 32 clears the stored
// pattern and both SysEx flags; the slot's other flags are kept in either case.
void SetSlotPattern(TrackCurve& c, const SysExPattern* p) {
    if (!p || p->length <= 0 || p->length > 32) {
        c.tc_Flags &= ~(TC_SYSEX | TC_SYSEX_TWO_BYTES);
        c.tc_SlotBytes[0] = c.tc_SlotBytes[1] = 0;
        std::memset(c.tc_SlotData, 0, 32);
        return;
    }
    // The two-byte flag is cleared before it is set again, so that a one-byte pattern doesn't
    // inherit it from the pattern it replaces.
    c.tc_Flags = (c.tc_Flags & ~TC_SYSEX_TWO_BYTES) | TC_SYSEX | ((p->flags & 1) ? TC_SYSEX_TWO_BYTES : 0);
    c.tc_SlotBytes[0] = static_cast<uint8_t>(p->length);
    c.tc_SlotBytes[1] = static_cast<uint8_t>(p->valuePos + 1);
    std::memcpy(c.tc_SlotData, p->bytes, 32);
}

// The controller becomes -1 and not 0, because 0 is a real controller number.
void UnbindSlot(TrackCurve& c) {
    c.tc_Controller = -1;
    c.tc_ControllerSettings[0] = c.tc_ControllerSettings[1] = c.tc_ControllerSettings[2] = 0;
    c.tc_Name[0] = 0;
    SetSlotPattern(c, nullptr);
}

// Returns the value 0 to 127 carried by a message, or -1 when it doesn't fit the pattern. The
// value position is learned from the first message that differs: pattern F0 41 10 F7 against F0 41
// 25 F7 differs at index 2, so valuePos becomes 2 and the result is 0x25, or 37. The pattern is
// changed in place, so the caller must store it to keep what was learned.
int32_t MatchSysExPattern(const uint8_t* m, int32_t length, SysExPattern* p) {
    if (!m || !p || length <= 0 || length > 32 || length != p->length) return -1;
    const bool two = (p->flags & 1) != 0;
    int32_t first = -1;
    for (int32_t i = 0; i < length; ++i) {
        if (m[i] == p->bytes[i]) continue;
        // The first differing byte is taken as the value. A second difference is accepted just in
        // two-byte patterns and directly after the first; any other means a different message.
        if (first < 0) first = i;
        else if (!(two && i == first + 1)) return -1;
    }
    // A message equal to the pattern carries the very value the pattern was stored with, so it
    // counts once the position is known.
    if (first < 0) {
        if (p->valuePos < 0) return -1;  // identical: nothing learned yet
        first = p->valuePos;
    }
    if (two && first == 0) return -1;
    if (p->valuePos < 0) p->valuePos = first;
    else if (first != p->valuePos) return -1;
    const int32_t at = p->valuePos;
    // Two-byte values hold the upper three bits in the first byte and the lower four in the
    // second: 05 0A gives 5 * 16 + 10 = 90. SendControllerCurves splits them the same way.
    if (two) return at + 1 < length ? (m[at] & 7) * 16 + (m[at + 1] & 15) : -1;
    return m[at] & 127;
}

// Records one received value, on the curve scale where -32768 to 32767 stands for controller
// values 0 to 127. Each value owns a window of t samples from its position; the old curve inside
// it is cleared and, if more points follow, resumed at its end.
void WriteControllerValue(ProjektInfo* pi, SampleInfo* track, int32_t value, int32_t position, int32_t slot) {
    if (!pi || !track || slot < 2 || slot > 17) return;
    TrackCurve& c = track->si_Curves[slot];
    ControllerSlotState& st = SlotState(track, slot);
    const int32_t t = CcMsToSamples(pi, GetEngineSettings().VisualizerTimeOutMuteSendingMillis);
    // Both old values must be read before the points are deleted, since they come from the curve
    // that the next step clears.
    const int32_t atP = CcValueAt(pi, track, slot, position);
    const int32_t atEnd = CcValueAt(pi, track, slot, position + t);
    DeleteCurvePoints(pi, track, position, position + t + 1, slot, 0);
    // A value belongs to the running movement when the last one lies before it by less than the
    // window. With a window of 22050 samples, writes at 1000 and 11000 belong together; a jump
    // back or a repeated position starts anew.
    const bool continuation = st.writeCount > 0 && st.lastPosition < position && position - st.lastPosition < t;
    RubberListEntry* p = nullptr;
    // A new movement pins the old value at position and puts the new one a sample later, so the
    // curve steps there and the stretch before it isn't bent towards the new value.
    if (!continuation) {
        CcSetPointValue(track, slot, position, atP);
        p = SetCurvePoint(track, position + 1, value, 0, slot, 1);
    } else {
        p = SetCurvePoint(track, position, value, 0, slot, 1);
    }
    // Not the last point: the earlier curve comes back when no value follows in time.
    if (p && NextOf(p)) {
        // The new value is held up to the sample before the window's end, then the old curve value
        // is set again. A following value within the window clears these two points and sets its
        // own.
        CcSetPointValue(track, slot, position + t - 1, value);
        CcSetPointValue(track, slot, position + t, atEnd);
    }
    // Marks the value as already sent, on the 0 to 127 scale (0 becomes 64), so that
    // SendControllerCurves doesn't echo it to the device it came from. Slots with a plug-in target
    // aren't sent there and need no mark.
    if (SlotPluginTarget(c) == 0) st.lastSent = (value + 32768) / 512;
    // A count above 0 marks the track as written for RedrawRecordedTracks and, with lastPosition,
    // lets the next value continue this movement.
    ++st.writeCount;
    st.lastPosition = position;
    st.lastValue = value;
}

// Takes a received message to the first fitting slot in track order. SysEx goes to slots with a
// matching pattern and is never bound automatically. A controller first looks for a slot already
// bound to it; when none takes it, the mapping mode in the settings decides which track gets a new
// binding.
void ApplyControllerValue(ProjektInfo* pi, int32_t device, int32_t channel, int32_t controller, int32_t value,
                          int32_t position, const uint8_t* sysex, int32_t sysexLength) {
    if (!pi || pi->pi_Kind != 2) return;
    if (sysex) {
        if (sysexLength <= 0 || sysexLength > 32) return;
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
            if (!(t->si_MidiSettings[kTrackMidiFlags] & TMF_CONTROLLERS)) continue;
            for (int32_t s = 2; s <= 17; ++s) {
                TrackCurve& c = t->si_Curves[s];
                SysExPattern p;
                if (!GetSlotPattern(c, &p)) continue;
                const int32_t v = MatchSysExPattern(sysex, sysexLength, &p);
                if (v < 0) continue;
                SetSlotPattern(c, &p);  // a value position fixed by this message is kept
                // Maps 0 to 127 onto the curve scale: 0 gives -32768, 64 gives 0 and 127 gives
                // 32256. Adding 32768 and dividing by 512 gives the same number back on output.
                WriteControllerValue(pi, t, (v - 64) * 512, position, s);
                return;
            }
        }
        return;
    }
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        const int32_t compared = CcComparedChannel(t, channel);
        for (int32_t s = 2; s <= 17; ++s) {
            TrackCurve& c = t->si_Curves[s];
            if (!SlotHasController(c) || c.tc_Controller != controller || SlotChannel(c) != compared) continue;
            if (t->si_MidiSettings[kTrackMidiFlags] & TMF_CONTROLLERS) {
                WriteControllerValue(pi, t, value, position, s);
                return;
            }
            // The track has the controller bound but isn't recording. If the message came from
            // this track's own input it ends here, otherwise the mapping below could bind the same
            // controller a second time. For another input the search goes on with the next track.
            if (t->si_MidiSettings[kTrackMidiIn] == device) return;
            break;  // the next track
        }
    }
    const int32_t flags = GetEngineSettings().VisualizerFlags;
    auto inputIs = [device](const SampleInfo* t) { return t->si_MidiSettings[kTrackMidiIn] == device; };
    auto records = [](const SampleInfo* t) { return (t->si_MidiSettings[kTrackMidiFlags] & TMF_CONTROLLERS) != 0; };
    if (flags & VF_MAP_NONE) return;
    if (flags & VF_MAP_ALL_TRACKS) {
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
            // This mode doesn't ask whether the track records: the first track on this input with
            // a free slot gets the binding, and its controller recording is switched on.
            const int32_t free = inputIs(t) ? FindFreeControllerSlot(t) : -1;
            if (free < 0) continue;
            CcBindAndWrite(pi, t, free, channel, controller, value, position);
            t->si_MidiSettings[kTrackMidiFlags] |= TMF_CONTROLLERS;
            return;
        }
        return;
    }
    if (flags & (VF_MAP_CHANNEL | VF_MAP_HALF_CHANNEL)) {
        const int32_t d = (flags & VF_MAP_CHANNEL) ? 1 : 2;
        // The first recording track on this input is the base from which the channels are counted.
        int32_t first = -1, i = 0;
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++i)
            if (inputIs(t) && records(t)) {
                first = i;
                break;
            }
        if (first < 0) return;
        // Controllers from 64 up count as channels 16 to 31. Controller 70 on channel 3 gives 19,
        // so the target is 19 tracks after the base, or 9 in half-channel mode, where two
        // neighbouring channels share a track.
        const int32_t c = controller < 64 ? channel : channel + 16;
        const int32_t target = first + c / d;
        i = 0;
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++i) {
            if (i != target) continue;
            // The track at the target index must use the same input and have a free slot. If not,
            // or if the list ends before it, the value is dropped and no other track is tried.
            if (!inputIs(t)) return;
            const int32_t free = FindFreeControllerSlot(t);
            if (free < 0) return;
            CcBindAndWrite(pi, t, free, channel, controller, value, position);
            t->si_MidiSettings[kTrackMidiFlags] |= TMF_CONTROLLERS;
            return;
        }
        return;
    }
    // Without a mapping mode, the first recording track on this input with a free slot takes the
    // controller.
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        if (!inputIs(t) || !records(t)) continue;
        const int32_t free = FindFreeControllerSlot(t);
        if (free < 0) continue;
        // Binds the compared channel, not the received one, so that the search at the top finds
        // this slot for the next message instead of binding another.
        CcBindAndWrite(pi, t, free, CcComparedChannel(t, channel), controller, value, position);
        return;
    }
}

// Sends the curve values at position for active, bound slots without a plug-in target, and just
// those whose 0 to 127 value changed since the last send. Calls that come sooner than the refresh
// time are ignored, so it can be called as often as the playback position moves.
void SendControllerCurves(ProjektInfo* pi, int32_t position) {
    const EngineSettings& s = GetEngineSettings();
    if (!pi || !(s.VisualizerFlags & VF_SEND_CONTROLLERS)) return;
    const uint32_t now = CcNow();
    // The unsigned difference stays right when the millisecond counter wraps past its 32-bit end.
    if (g_sentOnce && static_cast<int32_t>(now - g_lastSendTime) < s.VisualizerRefreshTimeMillis) return;
    g_sentOnce = true;
    g_lastSendTime = now;
    auto& h = GetControllerCurveHooks();
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        if (t->si_MidiSettings[kTrackInstrumentSlot] > 0 && (t->si_TrackFlags & TF_MIDI)) continue;
        if (IsTrackMuted(t)) continue;
        for (int32_t slot = 2; slot <= 17; ++slot) {
            TrackCurve& c = t->si_Curves[slot];
            if (!(c.tc_Flags & TC_ACTIVE) || SlotPluginTarget(c) != 0 || !SlotIsBound(c)) continue;
            // Curve value 18432 gives (18432 + 32768) / 512 = 100. Curve changes that stay within
            // one such step of 512 send nothing.
            const int32_t v = (GetCurveValueAt(pi, t, position, slot) + 32768) / 512;
            ControllerSlotState& st = SlotState(t, slot);
            if (v == st.lastSent) continue;
            st.lastSent = v;
            const int32_t out = t->si_MidiSettings[kTrackMidiOutChannel];
            // An output channel of 0 to 15 on the track overrides the channel stored in the slot.
            const int32_t channel = out >= 0 && out < 16 ? out : SlotChannel(c);
            if (!h.sendController) continue;
            SysExPattern p;
            if (GetSlotPattern(c, &p)) {
                // The value goes into the local copy, so the stored pattern keeps its own bytes.
                // While no position has been learned the pattern goes out as it is.
                if (p.valuePos >= 0 && p.valuePos < p.length) {
                    if (p.flags & 1) {
                        p.bytes[p.valuePos] = static_cast<uint8_t>((v >> 4) & 7);
                        if (p.valuePos + 1 < p.length) p.bytes[p.valuePos + 1] = static_cast<uint8_t>(v & 15);
                    } else {
                        p.bytes[p.valuePos] = static_cast<uint8_t>(v);
                    }
                }
                // Controller -1 together with the bytes tells the hook that this is a SysEx
                // message.
                h.sendController(t->si_MidiSettings[kTrackMidiOut], channel, -1, v, p.bytes, p.length);
            } else {
                h.sendController(t->si_MidiSettings[kTrackMidiOut], channel, c.tc_Controller, v, nullptr, 0);
            }
        }
    }
}

// Ends the running movements: the next value written to a slot starts a new one, and
// RedrawRecordedTracks no longer counts the tracks until something is written. The last sent
// values are kept.
void ResetCurveRecording(ProjektInfo* pi) {
    if (!pi) return;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (int32_t s = 0; s < kTrackCurveSlots; ++s) {
            auto it = g_slotStates.find({t, s});
            if (it == g_slotStates.end()) continue;
            it->second.lastPosition = 0;
            it->second.writeCount = 0;
        }
}

// Output values are 0 to 127, so -1 differs from them all and the next pass sends the current
// value of each slot that qualifies. Clearing g_sentOnce keeps the refresh interval from holding
// that pass back.
void PrepareControllerOutput(ProjektInfo* pi) {
    if (!pi) return;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (int32_t s = 2; s <= 17; ++s) SlotState(t, s).lastSent = -1;
    g_sentOnce = false;
}

// Removes points that the straight line between their neighbours nearly replaces. It looks at
// three points at a time: a is the last kept, b the candidate and cc the one after. When b goes, a
// stays and is tried with the next pair; when b is kept it becomes the new a.
void ThinControllerCurve(SampleInfo* track, int32_t slot) {
    if (!track || slot < 2 || slot > 17) return;
    TrackCurve& c = track->si_Curves[slot];
    if (c.tc_PointCount < 2) return;
    ControllerSlotState& st = SlotState(track, slot);
    RubberListEntry* a = HeadOf<RubberListEntry>(&c.tc_Points);
    int lastSide = 0;  // -1 below, 1 above the line (removed points 512 or more away)
    while (a) {
        RubberListEntry* b = NextOf(a);
        RubberListEntry* cc = b ? NextOf(b) : nullptr;
        if (!b || !cc) break;
        // With a and cc at the same position the line has no slope and the division below would be
        // by zero, so b is kept.
        if (a->rle_Position == cc->rle_Position) {
            a = b;
            continue;
        }
        const double expect = a->rle_Value + (static_cast<double>(cc->rle_Value) - a->rle_Value) *
                                                 (static_cast<double>(b->rle_Position) - a->rle_Position) /
                                                 (static_cast<double>(cc->rle_Position) - a->rle_Position);
        const double dev = b->rle_Value - expect;
        // 1024 is two controller steps of 512; a point that far off the line is kept.
        if (std::fabs(dev) >= 1024) {
            lastSide = 0;
            a = b;
            continue;
        }
        const int side = dev <= -512 ? -1 : dev >= 512 ? 1 : 0;
        // Removing several points that lie on the same side would let the curve drift, as each
        // test sees just the points still there. After a removal at 600 above the line, a next
        // point 700 above is kept. A removal nearer than 512 resets the side.
        if (side != 0 && side == lastSide) {
            lastSide = 0;
            a = b;
            continue;
        }
        lastSide = side;
        RemoveCurvePoint(&c, b);
        // Counts a removal as a write, so that RedrawRecordedTracks includes the track.
        ++st.writeCount;
    }
    // The point before the last goes when it repeats the value before it.
    RubberListEntry* last = nullptr;
    for (RubberListEntry* p = HeadOf<RubberListEntry>(&c.tc_Points); p; p = NextOf(p)) last = p;
    RubberListEntry* beforeLast = last ? PrevOf(last) : nullptr;
    // Null with fewer than three points, which keeps the first and last points of a short curve.
    RubberListEntry* before = beforeLast ? PrevOf(beforeLast) : nullptr;
    if (before && std::fabs(static_cast<double>(beforeLast->rle_Value) - before->rle_Value) < 0.5) {
        RemoveCurvePoint(&c, beforeLast);
        ++st.writeCount;
    }
}

void ThinTrackControllerCurves(SampleInfo* track) {
    for (int32_t s = 2; s <= 17; ++s) ThinControllerCurve(track, s);
}

void ThinProjectControllerCurves(ProjektInfo* pi) {
    if (!pi) return;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) ThinTrackControllerCurves(t);
}

// Returns the number of tracks with written curves and redraws them if redraw is set. The counts
// aren't cleared here, so the same tracks are reported again until ResetCurveRecording.
int32_t RedrawRecordedTracks(ProjektInfo* pi, int redraw) {
    if (!pi) return 0;
    int32_t n = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        bool written = false;
        for (int32_t s = 0; s < kTrackCurveSlots && !written; ++s) {
            auto it = g_slotStates.find({t, s});
            written = it != g_slotStates.end() && it->second.writeCount != 0;
        }
        if (!written) continue;
        ++n;
        if (redraw && GetControllerCurveHooks().redrawTrack) GetControllerCurveHooks().redrawTrack(pi, t);
    }
    return n;
}

// SysEx-only slots don't count here, as SlotHasController looks at the controller binding alone.
bool HasActiveControllerSlot(SampleInfo* track) {
    if (!track || track->si_MidiSettings[kTrackInstrumentSlot] > 0) return false;
    for (int32_t s = 2; s <= 17; ++s) {
        const TrackCurve& c = track->si_Curves[s];
        if (SlotHasController(c) && SlotPluginTarget(c) == 0 && (c.tc_Flags & TC_ACTIVE)) return true;
    }
    return false;
}

// Returns 1 when the naming has a name for the controller and 0 when the text is just its number,
// or empty for a number outside 0 to 127. text may be null to ask for the result alone; otherwise
// it must hold 30 bytes.
int GetControllerName(int32_t controller, char* text, int32_t naming) {
    if (controller < 0 || controller > 127) {
        if (text) text[0] = 0;
        return 0;
    }
    naming = CcNaming(naming);
    if ((naming == 1 || naming == 3) && kGmControllerNames[controller]) {
        CcCopyName(text, kGmControllerNames[controller]);
        return 1;
    }
    // Controller 7 is entry 4 and reads "Volume (Ch)"; controller 71 is the same entry and reads
    // "Volume (16+Ch)". Numbers in neither range nor the single cases leave buf empty and get the
    // plain number.
    if (naming == 2) {
        char buf[40] = {};
        if (controller >= 3 && controller <= 45)
            std::snprintf(buf, sizeof buf, "%s (Ch)", kMixerFunctions[controller - 3]);
        else if (controller >= 67 && controller <= 109)
            std::snprintf(buf, sizeof buf, "%s (16+Ch)", kMixerFunctions[controller - 67]);
        else if (controller == 52) std::snprintf(buf, sizeof buf, "BusVolume (1-8)");
        else if (controller == 53) std::snprintf(buf, sizeof buf, "BusPan (1-8)");
        else if (controller == 54) std::snprintf(buf, sizeof buf, "AuxVolume (1-6)");
        else if (controller == 55) std::snprintf(buf, sizeof buf, "AuxPan (1-6)");
        else if (controller == 56) std::snprintf(buf, sizeof buf, "Stereo Volume (1)");
        else if (controller == 57) std::snprintf(buf, sizeof buf, "FX1 Params (1-14)");
        else if (controller == 58) std::snprintf(buf, sizeof buf, "FX2 Params (1-14)");
        else if (controller == 63) std::snprintf(buf, sizeof buf, "VariPitch");
        if (buf[0]) {
            CcCopyName(text, buf);
            return 1;
        }
    }
    if (text) std::snprintf(text, 30, "Ctrl. %3d", static_cast<int>(controller));
    return 0;
}

// Writes the pattern as hex without the F0 and F7 frame, with xx for the value byte and yy for the
// second one: F0 41 10 F7 with value position 2 becomes "41xx". The text is cut at 29 characters,
// so long patterns show just their start.
int FormatSysExPattern(const SysExPattern* p, char* text) {
    if (text) text[0] = 0;
    if (!p || p->length <= 0) return 0;
    int32_t from = 0, to = p->length;
    if (p->bytes[0] == 0xF0) from = 1;
    if (to > from && p->bytes[to - 1] == 0xF7) --to;
    char buf[100] = {};
    size_t n = 0;
    for (int32_t i = from; i < to && n + 2 < sizeof buf; ++i) {
        if (i == p->valuePos) std::memcpy(buf + n, "xx", 2);
        else if ((p->flags & 1) && p->valuePos >= 0 && i == p->valuePos + 1) std::memcpy(buf + n, "yy", 2);
        else std::snprintf(buf + n, 3, "%02X", p->bytes[i]);
        n += 2;
    }
    if (text) CcCopyName(text, buf);
    return 1;
}

bool GetControllerSlotState(const SampleInfo* track, int32_t slot, bool* visible, bool* active, int32_t* controller) {
    if (!track || slot < 2 || slot > 17) return false;
    const TrackCurve& c = track->si_Curves[slot];
    if (visible) *visible = (c.tc_Flags & TC_ON) != 0;
    if (active) *active = (c.tc_Flags & TC_ACTIVE) != 0;
    // An unbound slot can hold controller 0, so -1 is reported for it instead of a false binding
    // to controller 0.
    if (controller) *controller = SlotHasController(c) ? c.tc_Controller : -1;
    return true;
}

// Changes just the two state flags and the controller number. The channel word stays, so
// controller 0 counts as bound only if that word is already set.
void SetControllerSlotState(SampleInfo* track, int32_t slot, bool visible, bool active, int32_t controller) {
    if (!track || slot < 2 || slot > 17) return;
    TrackCurve& c = track->si_Curves[slot];
    c.tc_Flags = (c.tc_Flags & ~(TC_ON | TC_ACTIVE)) | (visible ? TC_ON : 0) | (active ? TC_ACTIVE : 0);
    c.tc_Controller = controller;
}

// Returns an index from 0 to 15, not a curve slot: callers add 2. -1 means that no slot is free or
// the track is null.
int32_t FindFreeControllerSlot(SampleInfo* track) {
    if (!track) return -1;
    for (int32_t i = 0; i < 16; ++i)
        if (SlotIsFree(track->si_Curves[i + 2])) return i;
    return -1;
}

COLORREF GetDefaultCurveColour(int32_t index) {
    static const uint8_t k[16][3] = {{64, 0, 64},    {128, 255, 0},   {128, 0, 128},  {0, 0, 255},
                                     {255, 200, 0},  {64, 128, 128},  {255, 0, 0},    {128, 0, 64},
                                     {255, 255, 0},  {0, 128, 64},    {255, 0, 255},  {128, 255, 255},
                                     {255, 0, 128},  {128, 128, 64},  {255, 128, 64}, {255, 255, 255}};
    if (index < 0 || index > 15) return 0;
    // Red goes in the lowest byte: 255, 200, 0 becomes 0x0000C8FF.
    return static_cast<COLORREF>(k[index][0] | (k[index][1] << 8) | (k[index][2] << 16));
}

COLORREF GetControllerSlotColour(SampleInfo* track, int32_t slot) {
    if (!track || slot < 2 || slot > 17) return 0;
    const COLORREF c = track->si_Curves[slot].tc_Colour;
    // 0xFFFFFFFF marks a slot without a colour of its own, which gets the default colour for its
    // place.
    return c == 0xFFFFFFFFu ? GetDefaultCurveColour(slot - 2) : c;
}

// Finds the slot bound to controller 7 or, with create set, binds a free one. Unlike
// FindFreeControllerSlot it returns the curve slot itself, 2 to 17, or -1 when there is none.
int32_t GetTrackVolumeCurve(SampleInfo* track, int create) {
    if (!track) return -1;
    for (int32_t s = 2; s <= 17; ++s) {
        TrackCurve& c = track->si_Curves[s];
        if (SlotHasController(c) && c.tc_Controller == 7) {
            // Brings the fixed value of an existing slot into the curve range before a caller
            // reads it.
            c.tc_FixedValue = std::max(-32768, std::min(32767, c.tc_FixedValue));
            return s;
        }
    }
    if (!create) return -1;
    const int32_t free = FindFreeControllerSlot(track);
    if (free < 0) return -1;
    TrackCurve& c = track->si_Curves[free + 2];
    c.tc_ControllerSettings[1] = 0;
    // The new slot is neither shown nor active, so SendControllerCurves passes over it until
    // TC_ACTIVE is set.
    c.tc_Flags = TC_VOLUME_OFF;
    c.tc_Controller = 7;
    c.tc_ControllerSettings[0] = 1;
    // Corresponds to controller value 100: (18432 + 32768) / 512.
    c.tc_FixedValue = 18432;
    CcCopyName(c.tc_Name, "MIDI CC7 TrackVolume");
    SetSlotPattern(c, nullptr);
    c.tc_Colour = 0xFFFFFFFFu;
    return free + 2;
}
