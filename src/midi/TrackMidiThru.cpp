// Track MIDI thru routing, program changes and the volume controller of routed tracks.
#include "midi/TrackMidiThru.h"

#include <vector>

#include "audio/midi/MidiInput.h"
#include "audio/midi/MidiOutLibrary.h"
#include "midi/ControllerCurves.h"
#include "midi/MidiPlayback.h"
#include "platform/midi/Midi.h"

namespace trackthru {

// The routes tracks hold open: the input and the output (-1: the track's instrument).
struct OpenRoute {
    // Keeps a table of the routes that tracks hold open and brings it in line with the tracks'
    // MIDI settings. UpdateTrackMidiRouting drives this: for each track TrackMidiOutKind decides
    // the target, the old route is kept or closed, the new one is opened in the device layer and
    // recorded in g_routes, and then the program and volume are sent. The senders look the track
    // up in g_routes, so they do nothing for a track that is not recorded there. An output of -1
    // marks an instrument route, whose input is tracked separately in g_instrumentInputs.
    const SampleInfo* track;
    int32_t input, output;
};
// Holds one entry per routed track, keyed by the track's address. Adding or erasing an entry can
// move the others, so a pointer from Find must not be used after either.
std::vector<OpenRoute> g_routes;
// Inputs marked as feeding an instrument route.
std::vector<int32_t> g_instrumentInputs;

OpenRoute* Find(const SampleInfo* t) {
    for (OpenRoute& r : g_routes)
        if (r.track == t) return &r;
    return nullptr;
}
void Forget(const SampleInfo* t) {
    for (size_t i = 0; i < g_routes.size(); ++i)
        if (g_routes[i].track == t) {
            g_routes.erase(g_routes.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
}

int32_t Word(const SampleInfo* t, int k) { return t->si_MidiSettings[k]; }
// The low byte is the channel from 0 to 15, or 255 for all channels, so callers must test the
// range before putting it into a status byte.
int32_t Channel(const SampleInfo* t) { return Word(t, kTrackMidiOutChannel) & 0xFF; }
// A stored mask of zero means no restriction and is read as all 16 channels.
uint16_t InputMask(const SampleInfo* t) {
    const auto m = static_cast<uint16_t>(Word(t, kTrackInputChannelMask) & 0xFFFF);
    return m ? m : 0xFFFF;
}
bool ValidOutput(int32_t d) { return d >= 0 && static_cast<uint32_t>(d) < plat::midi::OutDeviceCount(); }

// Holds an output device of the engine open while messages go out at once; the
// device closes afterwards unless playback or another user holds it.
struct EngineOutput {
    // The constructor opens the device and the destructor closes it only if that open succeeded,
    // so each instance balances its own use. Keep it in the scope of the messages to send.
    int32_t device;
    bool open;
    explicit EngineOutput(int32_t d) : device(d), open(initMidiDevice(d, 2) == 0) {}
    ~EngineOutput() {
        if (open) closeMidiDevice(device, 2);
    }
    // The message is packed with the status in the low byte, then the first and second data bytes.
    // Without an open device the result is -1 and the engine is not called.
    int32_t Send(uint32_t message) const {
        MidiEngineEvent e{};
        e.seconds = e.milliseconds = e.source = 0xFFFF;
        e.message = message;
        return open ? startMidiJob(1, 0, &e, device) : -1;
    }
};

}  // namespace trackthru

namespace tt = trackthru;

// The instrument slot is tested before the output device, so a track with an instrument never gets
// kind 1, even if an output is set. Without the trackPlaysInstrument hook such a track has no
// route.
int32_t TrackMidiOutKind(SampleInfo* t, bool includeArmed) {
    if (!t || tt::Word(t, kTrackMidiRecordMode) == 0 || tt::Word(t, kTrackMidiIn) < 0) return 0;
    const bool thru = (tt::Word(t, kTrackMidiFlags) & TMF_THRU) != 0;
    const bool armed = includeArmed && (t->si_TrackFlags & TF_MIDI_RECORD);
    if (!thru && !armed) return 0;
    if (tt::Word(t, kTrackInstrumentSlot) > 0) {
        const MidiPlaybackHooks& h = GetMidiPlaybackHooks();
        return h.trackPlaysInstrument && h.trackPlaysInstrument(t) ? 2 : 0;
    }
    // A track that plays to no output device has nothing to pass its input to.
    return tt::Word(t, kTrackMidiOut) >= 0 ? 1 : 0;
}

// Passing -1 as output selects the instrument tracks. Armed recording alone does not count here,
// only the thru flag does. Tracks on channels 2 and 255 together give 0x10004; a channel from 16
// to 254 adds no bit, though its input mask is still merged.
uint32_t CollectTrackMidiChannels(ProjektInfo* pi, int32_t input, int32_t output, uint16_t* mask) {
    uint32_t set = 0;
    uint16_t m = 0;
    if (pi)
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
            const int32_t kind = TrackMidiOutKind(t, false);
            if (kind == 0 || tt::Word(t, kTrackMidiIn) != input) continue;
            if ((kind == 1 ? tt::Word(t, kTrackMidiOut) : -1) != output) continue;
            m |= tt::InputMask(t);
            const int32_t ch = tt::Channel(t);
            set |= ch == 255 ? 0x10000u : (ch < 16 ? 1u << ch : 0u);
        }
    if (mask) *mask = m;
    return set;
}

bool TrackMidiRouteOf(const SampleInfo* t, int32_t* input, int32_t* output) {
    const tt::OpenRoute* r = tt::Find(t);
    if (input) *input = r ? r->input : -1;
    if (output) *output = r ? r->output : -1;
    return r != nullptr;
}

int32_t ReapplyTrackMidiThru(ProjektInfo* pi, SampleInfo* t) {
    const tt::OpenRoute* r = tt::Find(t);
    if (!r || r->output < 0) return -1;
    uint16_t mask = 0;
    const uint32_t set = CollectTrackMidiChannels(pi, r->input, r->output, &mask);
    // The flags are 0 because the track is already counted as a user of this route; bit 0x1 would
    // add another.
    OpenMidiThruRoute(r->input, r->output, set, tt::Channel(t), tt::Word(t, kTrackTranspose), 0, mask, nullptr);
    return 0;
}

int32_t SendTrackVolumeController(ProjektInfo*, SampleInfo* t) {
    const tt::OpenRoute* r = t ? tt::Find(t) : nullptr;
    if (!r || r->output < 0 || !(t->si_TrackFlags & 0x400000u)) return -1;
    const int32_t slot = GetTrackVolumeCurve(t, 0);
    if (slot < 0) return -1;
    const TrackCurve& c = t->si_Curves[slot];
    if ((c.tc_Flags & 0x22) != 0x22) return -1;
    int32_t channel = tt::Channel(t);
    // A track on all channels has no single channel to send on, so the curve's own setting is
    // used; it counts from 1.
    if (channel == 255) channel = c.tc_ControllerSettings[0] - 1;
    if (channel < 0 || channel > 15) return -1;
    // Maps the 16-bit curve value to 0..127: -32768 gives 0, 0 gives 64 and 32767 gives 127.
    const int32_t value = (c.tc_FixedValue + 32768) / 512;
    const tt::EngineOutput out(r->output);
    // Channel 2 with value 64 packs to 0x4007B2.
    return out.Send((0xB0u | uint32_t(channel)) | 7u << 8 | uint32_t(value & 127) << 16) >= 0 ? 0 : -1;
}

int32_t SendTrackProgramChange(ProjektInfo* pi, SampleInfo* t) {
    const tt::OpenRoute* r = t ? tt::Find(t) : nullptr;
    if (r && r->output >= 0) {
        const int32_t channel = tt::Channel(t);
        const auto word = static_cast<uint32_t>(tt::Word(t, kTrackProgramBank));
        // A byte of 128 or more means that part is not sent: 0xFFFF05 sends program 5 with no
        // bank, and a program byte above 127 leaves the bank out as well.
        const uint32_t program = word & 0xFF, msb = (word >> 8) & 0xFF, lsb = (word >> 16) & 0xFF;
        if (channel < 16 && program < 128) {
            const tt::EngineOutput out(r->output);
            // The bank goes first because a MIDI device applies it at the next program change.
            if (msb < 128) out.Send((0xB0u | channel) | msb << 16);
            if (lsb < 128) out.Send((0xB0u | channel) | 32u << 8 | lsb << 16);
            out.Send((0xC0u | channel) | program << 8);
        }
    }
    return SendTrackVolumeController(pi, t);
}

void CloseAllTrackMidiThru(ProjektInfo*) {
    CloseMidiThruRoute(-1, -1);
    tt::g_routes.clear();
    tt::g_instrumentInputs.clear();
}

int32_t UpdateTrackMidiRouting(ProjektInfo* pi, int32_t checkAsio) {
    if (!pi) return 0;
    const MidiPlaybackHooks& hooks = GetMidiPlaybackHooks();
    if (hooks.clearLiveInstruments) hooks.clearLiveInstruments(pi);
    if (checkAsio && hooks.ensureLowLatencyDriver) hooks.ensureLowLatencyDriver();
    std::vector<int32_t> instrumentInputs;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        const int32_t kind = TrackMidiOutKind(t, true);
        tt::OpenRoute* open = tt::Find(t);
        if (kind == 0) {
            if (open) {
                // An instrument route has no device route to close here; its input is released at
                // the end of UpdateTrackMidiRouting, once it is known whether another track still
                // needs it.
                if (open->output >= 0) CloseMidiThruRoute(open->input, open->output);
                tt::Forget(t);
            }
            continue;
        }
        const int32_t input = tt::Word(t, kTrackMidiIn);
        const int32_t target = kind == 1 ? tt::Word(t, kTrackMidiOut) : -1;
        uint32_t flags = kind == 1 ? 0x1u : 0x5u;
        if (open) {
            if (open->input == input && open->output == target) {
                flags &= ~0x1u;  // the same route: no further user
            } else {
                const bool closed = open->output < 0 || CloseMidiThruRoute(open->input, open->output) == 0;
                // The track counts as a new user only if its old use was really given up; if the
                // close failed, bit 0x1 stays off.
                flags = closed ? (flags | 0x1u) : (flags & ~0x1u);
                tt::Forget(t);
                // Forget has erased the entry, so the pointer is cleared; this also makes the
                // success branch below record the new route.
                open = nullptr;
            }
        }
        int32_t result = -1;
        // If the output device is gone or the instrument refuses the input, result stays -1 and
        // the failure branch runs.
        if (kind == 1 && tt::ValidOutput(target)) {
            uint16_t mask = 0;
            const uint32_t set = CollectTrackMidiChannels(pi, input, target, &mask);
            result = OpenMidiThruRoute(input, target, set, tt::Channel(t), tt::Word(t, kTrackTranspose), flags, mask,
                                       nullptr);
        } else if (kind == 2 && (!hooks.routeLiveInstrument || hooks.routeLiveInstrument(pi, t))) {
            // The instrument takes the input itself: the input is opened for it.
            result = OpenMidiThruRoute(input, -1, 0, tt::Channel(t), tt::Word(t, kTrackTranspose), flags,
                                       tt::InputMask(t), nullptr);
            if (result == 0) instrumentInputs.push_back(input);
        }
        if (result == 0) {
            // The route must be recorded before the program change, which finds its output through
            // g_routes. A kept route already has its entry, and a second one would be a duplicate.
            if (!open) tt::g_routes.push_back({t, input, target});
            SendTrackProgramChange(pi, t);
        } else {
            if (open) tt::Forget(t);
            // Without the thru flag the next update skips this track, unless it is armed for
            // recording.
            t->si_MidiSettings[kTrackMidiFlags] = 0;
            GetMidiPlaybackState().statusCode = 21;
        }
    }
    // Tracks that send their controllers: the input's controller lock goes to their output.
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        if ((tt::Word(t, kTrackMidiFlags) & TMF_CONTROLLERS) && tt::Word(t, kTrackMidiIn) >= 0)
            OpenMidiThruRoute(tt::Word(t, kTrackMidiIn), tt::Word(t, kTrackMidiOut), 0, 0, 0, 0x2, 0xFFFF, nullptr);
    // An instrument track whose instrument takes its input live is monitored through it
    // (instrument mode with the monitoring option); every other one is not.
    const bool monitoring = hooks.instrumentMonitoring && hooks.instrumentMonitoring();
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        // This pass relies on the routes settled above: an entry with a negative output means the
        // instrument has the input.
        if (tt::Word(t, kTrackInstrumentSlot) <= 0) continue;
        const tt::OpenRoute* r = tt::Find(t);
        if (monitoring && r && r->output < 0) t->si_TrackFlags |= kTrackInstrumentMonitored;
        else t->si_TrackFlags &= ~kTrackInstrumentMonitored;
    }
    // Inputs no longer feeding an instrument let that use go.
    for (int32_t in : tt::g_instrumentInputs) {
        // Compares with the inputs collected in this run, so an input stays open while at least
        // one instrument track still uses it.
        bool still = false;
        for (int32_t k : instrumentInputs) still = still || k == in;
        if (!still) CloseMidiInDevice(in, MIDIIN_THRU_NOROUTE);
    }
    tt::g_instrumentInputs = instrumentInputs;
    if (checkAsio && hooks.rebuildLowLatencyMonitoring) return hooks.rebuildLowLatencyMonitoring(pi);
    return 0;
}
