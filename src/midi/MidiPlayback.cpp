// MIDI playback control over the output engine (audio/midi/MidiOutLibrary).
#include "midi/MidiPlayback.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "audio/midi/MidiOutLibrary.h"
#include "audio/play/PlayState.h"
#include "audio/sync/SyncState.h"
#include "engine/EngineSettings.h"
#include "engine/base/Messages.h"
#include "midi/ControllerCurves.h"
#include "midi/MidiJobs.h"
#include "midi/MidiProject.h"
#include "midi/TrackMidiThru.h"
#include "platform/midi/Midi.h"
#include "platform/os/system/InstanceCount.h"
#include "platform/os/files/SideFile.h"
#include "platform/os/threads/Thread.h"
#include "ui/time/TimeFormat.h"

namespace midiplay {

// One state for playback, metronome and previews. GetMidiPlaybackState hands out a reference to
// it, so a change made elsewhere takes effect here at once.
MidiPlaybackState g_state;
MidiPlaybackHooks g_hooks;
// Indexed by output device number. Bit 0 marks a device switched off, as IsMidiOutDeviceOff reads
// it.
uint32_t g_deviceFlags[128] = {};
// Tables are made on first need by OpenMidiOutForPlay or PlayMidiProjectPreview and then kept, so
// an entry stays null until its device has been used by one of them.
std::unique_ptr<MidiChaseTable> g_chase[128];
// The tracks whose MIDI output opened for the playback running now.
std::vector<const SampleInfo*> g_openedTracks;
const MidiTimerBlock kTimerBlock{};

void Status(const char* text) {
    if (g_hooks.statusText) g_hooks.statusText(text);
}

int32_t DefaultMidiDevice() { return GetEngineSettings().GlobalMidiPlayDevice; }

// An object without a source counts as not MIDI, so PrepareMidiPlayback treats it as other
// material.
bool ObjectIsMidi(const PlayListEntry* o) { return o->ple_Source && (o->ple_Source->pi_SampleFlags & SF_MIDI); }

// The MIDI output device of a track, -1 when none.
int32_t TrackOutDevice(const SampleInfo* t) {
    // Slot 1 holds the output device number. A stored number beyond the present devices, such as 5
    // with two outputs, gives -1, so the track is skipped instead of opening a wrong port.
    const int32_t d = t->si_MidiSettings[1];
    return d >= 0 && d < g_state.outputDeviceCount ? d : -1;
}
// Instruments are the plug-in host's: without it no track plays one.
bool TrackHasInstrument(SampleInfo* t) { return g_hooks.trackPlaysInstrument && g_hooks.trackPlaysInstrument(t); }

// Cuts a long list into consecutive jobs of at most kMidiJobMaxEvents, the last one taking the
// remainder. lastJobResult ends up with the result of the last job; an empty list sends nothing
// and leaves it as it was.
void SendJobs(const std::vector<MidiEngineEvent>& events, int32_t device, const SysExList* sysEx) {
    for (size_t i = 0; i < events.size(); i += kMidiJobMaxEvents) {
        const int32_t n = static_cast<int32_t>(std::min<size_t>(kMidiJobMaxEvents, events.size() - i));
        g_state.lastJobResult = startMidiJobEx(n, 0, events.data() + i, device, sysEx);
    }
}

// Packs the message with the status in the lowest byte: 0x90, 60, 100 becomes 0x00643C90. The
// seconds field has 16 bits, so the time is relative to a start and not an arbitrary clock value.
MidiEngineEvent Event(uint32_t sec, uint32_t ms, uint8_t status, uint8_t d1, uint8_t d2, uint8_t d3 = 0) {
    MidiEngineEvent e{};
    e.seconds = static_cast<uint16_t>(sec);
    e.milliseconds = static_cast<uint16_t>(ms);
    e.message = status | (uint32_t(d1) << 8) | (uint32_t(d2) << 16) | (uint32_t(d3) << 24);
    return e;
}

}  // namespace midiplay

namespace mp = midiplay;

MidiPlaybackState& GetMidiPlaybackState() { return mp::g_state; }
MidiPlaybackHooks& GetMidiPlaybackHooks() { return mp::g_hooks; }

// ---------------------------------------------------------------------------
// The device table

uint32_t GetMidiOutDeviceFlags(int32_t device) { return device >= 0 && device < 128 ? mp::g_deviceFlags[device] : 0; }
// Numbers outside 0 to 127 are ignored here and read back as 0, so a device of -1 does not count
// as switched off.
void SetMidiOutDeviceFlags(int32_t device, uint32_t flags) {
    if (device >= 0 && device < 128) mp::g_deviceFlags[device] = flags;
}
bool TestMidiOutDeviceFlags(int32_t device, uint32_t bits) { return (GetMidiOutDeviceFlags(device) & bits) != 0; }
bool IsMidiOutDeviceOff(int32_t device) { return TestMidiOutDeviceFlags(device, 1); }

// ---------------------------------------------------------------------------
// Start-up

std::string MidiInstanceLockPath() {
    // The user id keeps the copies of different users apart when the shared temporary folder is
    // used. The file name is joined without a separator, so the folder must end in a slash.
    std::string folder = plat::os::UserCacheFolder("Qorvane");
    if (folder.empty()) folder = "/tmp/";
    return folder + "midiengine-" + std::to_string(::getuid()) + ".lock";
}

void StartMidiEngine() {
    // Copies of the program running now, this one included.
    const int32_t copies = plat::os::TakeInstanceSlot(MidiInstanceLockPath());
    // The engine gets 1 when another copy already runs and 0 when this one is alone.
    InitMidiEngine(copies > 1 ? 1 : 0);
}

int32_t InitMidi() {
    StartMidiEngine();
    mp::g_state.outputDeviceCount = static_cast<int32_t>(plat::midi::OutDeviceCount());
    // Inputs alone keep the engine active: no outputs and one input is not inactive, but no
    // outputs and no inputs is.
    mp::g_state.engineInactive = mp::g_state.outputDeviceCount == 0 && plat::midi::InDeviceCount() == 0;
    // Makes the first successful OpenMidiOutForPlay run the clock once.
    mp::g_state.firstOpen = true;
    mp::g_state.statusCode = 1;
    // A start finds no playback running (the engine's devices were closed at the end).
    mp::g_state.midiPlaying = mp::g_state.clockRunning = mp::g_state.metronomeRunning = false;
    return 1;
}

void ShowMidiDeviceError(int32_t device) {
    std::string name;
    if (device < 0) {
        // Input devices arrive with the sign bit set above their index: 0x80000003 means input 3.
        // A plain -1 becomes 0x7FFFFFFF, which lies beyond the device count, so no message
        // appears.
        const uint32_t in = static_cast<uint32_t>(device) & 0x7FFFFFFFu;
        if (in >= plat::midi::InDeviceCount()) return;
        name = plat::midi::InDeviceName(in);
    } else {
        if (static_cast<uint32_t>(device) >= plat::midi::OutDeviceCount()) return;
        name = plat::midi::OutDeviceName(static_cast<uint32_t>(device));
    }
    char text[512];
    std::snprintf(text, sizeof text,
                  LoadResString(19144, "Can't open MIDI device:   %s\n\nThe device is probably used by another application."),
                  name.c_str());
    if (mp::g_hooks.showError) mp::g_hooks.showError(text);
}

// ---------------------------------------------------------------------------
// Playback

void SetMidiPlayStart(ProjektInfo* project, int32_t position) {
    // The position is kept in samples and in milliseconds, and both must describe the same point.
    // Without a project there is no rate to convert with, so the millisecond value is 0.
    mp::g_state.playStart = position;
    mp::g_state.playStartMs = project ? SamplesToMs(project, position) : 0;
    mp::g_state.clockStartsWithFirstBlock = true;
}

// Three uses: setPlayStart records where playback begins and then opens the device, prepareOnly
// records it and opens nothing, and with both false the device is just opened. Returns 1 on
// success, 0 when the device is off or fails to open.
int32_t OpenMidiOutForPlay(ProjektInfo* project, int32_t device, bool setPlayStart, bool prepareOnly) {
    MidiPlaybackState& s = mp::g_state;
    if (setPlayStart || prepareOnly) {
        // The range may have been drawn backwards, so the smaller end is the start: left 88200 and
        // right 44100 start at 44100.
        if (project) SetMidiPlayStart(project, std::min(project->pi_RangeInfo.ri_Left, project->pi_RangeInfo.ri_Right));
        const int32_t rate = project && project->pi_SampleRate > 0 ? project->pi_SampleRate : 44100;
        // The count-in is in samples and the clock in milliseconds: 22050 samples at 44100 give
        // 500 ms.
        s.clockOffset = s.countInOffset * 1000.0 / rate;
        // A device of -1 passes through without a table, which the prepare-only call for
        // instruments relies on.
        if (device >= 0 && device < 128 && !mp::g_chase[device]) {
            mp::g_chase[device] = std::make_unique<MidiChaseTable>();
            ResetMidiChaseTable(mp::g_chase[device].get());
        }
        if (prepareOnly) return 1;
    }
    // A switched-off device returns the same 0 as a failed open. The track loop in
    // PrepareMidiPlayback asks IsMidiOutDeviceOff afterwards to tell them apart and shows no error
    // for it.
    if (IsMidiOutDeviceOff(device)) return 0;
    if (initMidiDevice(device, 0) != 0) return 0;
    if (s.firstOpen) {
        // The first open ever also runs the clock once.
        s.firstOpen = false;
        // The order matters: the synchronisation is reset before the timer starts, and because
        // stopMidi closes the ports, the device is opened again for the caller.
        resetMidiSynch();
        startMidiTimer(&mp::kTimerBlock);
        stopMidi();
        initMidiDevice(device, 0);
    }
    return 1;
}

// Mode 0 opens devices; other modes set up state without opening a port. Returns 0 without a
// project, with an inactive engine that is needed, or when a device needed fails to open and
// nothing else could play; otherwise 1.
int32_t PrepareMidiPlayback(ProjektInfo* project, int32_t mode) {
    MidiPlaybackState& s = mp::g_state;
    if (!project) return 0;
    const auto finish = [&]() {
        const EngineSettings& es = GetEngineSettings();
        // Both setting bits must be set before the metronome's device is opened along with
        // playback.
        if ((es.Flags6 & 0x4) && (es.Flags2 & 0x10000000)) OpenMetronomeDevice(project);
        return 1;
    };
    // Playback already running is left alone: its devices stay open and its tracks keep their
    // generation position and chase state.
    if (s.midiPlaying && mode == 0) return finish();
    if (!IsVirtualProject(project)) {
        if (mode != 0) return 1;
        const int32_t device = mp::DefaultMidiDevice();
        // A default device of -2 means no MIDI output, so the project starts without it. Other
        // negative values, such as -1, fall back to device 0 through the max below.
        if ((project->pi_SampleFlags & SF_MIDI) && device != -2 && s.outputDeviceCount > 0) {
            if (s.engineInactive) {
                if (mp::g_hooks.showError)
                    mp::g_hooks.showError(LoadResString(
                        19145, "The MIDI Engine is not active.\nActivate MIDI in the MIDI Option Dialog."));
                return 0;
            }
            if (!OpenMidiOutForPlay(project, std::max(0, device), true, false)) {
                // The status is 100 just while the error is shown, then goes back to 1.
                s.statusCode = 100;
                ShowMidiDeviceError(std::max(0, device));
                s.statusCode = 1;
                return 0;
            }
            s.midiPlaying = true;
        }
        return finish();
    }
    // A virtual project: which tracks need a device, which play an instrument; every
    // track generates from its first window again.
    ResetTrackGeneration(project);
    // deviceNeeded asks for open ports, otherMaterial means playback makes sense even without
    // them, and midiForDevices says that MIDI objects, not just controllers, go to a device. A
    // track that sends controllers alone sets the first but not the last.
    bool deviceNeeded = false, otherMaterial = false, midiForDevices = false;
    s.instrumentInvolved = false;
    for (SampleInfo* t = HeadOf<SampleInfo>(&project->pi_TrackList); t; t = NextOf(t)) {
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
            // A MIDI object restores its controllers and program when it first plays.
            if (mp::ObjectIsMidi(o)) MarkObjectForChase(o);
            if (mp::ObjectIsMidi(o) && !mp::TrackHasInstrument(t)) {
                deviceNeeded = midiForDevices = true;
            } else if (mp::ObjectIsMidi(o)) {
                // An instrument sounds without a MIDI port, so its objects also count as other
                // material: a failing device must not stop them.
                s.instrumentInvolved = true;
                otherMaterial = true;
            } else {
                otherMaterial = true;
            }
        }
        // A track that only plays controllers (an active controller curve, or its
        // controllers sent on without an instrument) needs a device as well.
        if (HasActiveControllerSlot(t) || ((t->si_MidiSettings[kTrackMidiFlags] & TMF_CONTROLLERS) && !mp::TrackHasInstrument(t)))
            deviceNeeded = true;
    }
    if (mode == 0 && deviceNeeded && s.outputDeviceCount > 0) {
        if (s.engineInactive) {
            // An inactive engine is an error just when the project has nothing but device MIDI.
            // With audio or instruments present, playback goes on without the ports.
            if (!otherMaterial) {
                if (mp::g_hooks.showError)
                    mp::g_hooks.showError(LoadResString(
                        19145, "The MIDI Engine is not active.\nActivate MIDI in the MIDI Option Dialog."));
                return 0;
            }
            return finish();
        }
        s.midiPlaying = false;
        mp::g_openedTracks.clear();
        bool first = true, any = false;
        for (SampleInfo* t = HeadOf<SampleInfo>(&project->pi_TrackList); t; t = NextOf(t)) {
            const int32_t device = mp::TrackOutDevice(t);
            if (device < 0 || mp::TrackHasInstrument(t)) continue;
            // The first routed track also sets the play start and clock offset. That happens
            // before the port is opened, so both hold even when this device fails, and later
            // tracks leave them unchanged.
            const bool opened = OpenMidiOutForPlay(project, device, first, false) != 0;
            first = false;
            // A failed open ends the start just when nothing else can play. A device the user
            // switched off, or a project with other material, lets the loop go on to the next
            // track.
            if (!opened && !IsMidiOutDeviceOff(device) && !otherMaterial) {
                s.statusCode = 100;
                ShowMidiDeviceError(device);
                s.statusCode = 1;
                stopMidi();
                return 0;
            }
            if (opened) mp::g_openedTracks.push_back(t);
            any = any || opened;
        }
        s.midiPlaying = any;
        // Reached when no track was routed to a device that opened. Playback still goes ahead with
        // 1, as other material may be waiting.
        if (!any) {
            mp::Status("Midi-Device not available !");
            s.statusCode = 21;
        }
        return finish();
    }
    // No port was opened on this path, so the play start and clock offset are set by a
    // prepare-only call with device -1. The job generator needs them for instruments and, in mode
    // 2, for device MIDI.
    if (s.instrumentInvolved || (mode == 2 && midiForDevices))
        OpenMidiOutForPlay(project, -1, false, true);
    if (mode != 0) return 1;
    return finish();
}

int32_t StartMidiClock(ProjektInfo*) {
    // The synchronisation is reset first so that the timer starts from a fresh state.
    // startMidiTimer reports success with 0.
    resetMidiSynch();
    mp::g_state.clockRunning = startMidiTimer(&mp::kTimerBlock) == 0;
    return mp::g_state.clockRunning ? 1 : 0;
}

void AdvanceMidiClock(ProjektInfo* project, int32_t samples) {
    MidiPlaybackState& s = mp::g_state;
    s.playStart += samples;
    const int32_t rate = project && project->pi_SampleRate > 0 ? project->pi_SampleRate : 44100;
    // playStart moves in arrangement samples, clockOffset in real time, so the speed divides it:
    // 4410 samples at 44100 and double speed add 50 ms, not 100. Reverse play still moves the
    // clock forward, and a speed near zero counts as 1 to avoid the division.
    double speed = std::fabs(GetPlaybackSpeed());
    if (speed < 0.001) speed = 1.0;
    s.clockOffset += samples * 1000.0 / rate / speed;
}

namespace midiplay {
// After a stop the tracks' outputs count as closed, and each track's routed device
// gets the track's bank, program and volume again: the played objects may have
// changed them.
void RestoreTrackPrograms(ProjektInfo* project) {
    // Cleared before the early return, so the outputs count as closed even without a project or
    // with one that has no tracks.
    g_openedTracks.clear();
    if (!project || !IsVirtualProject(project)) return;
    for (SampleInfo* t = HeadOf<SampleInfo>(&project->pi_TrackList); t; t = NextOf(t)) SendTrackProgramChange(project, t);
}
}  // namespace midiplay

bool TrackMidiOutOpened(const SampleInfo* track) {
    // Compares addresses and does not read the track. After a stop the list is empty, so the
    // answer is false for any track.
    return std::find(mp::g_openedTracks.begin(), mp::g_openedTracks.end(), track) != mp::g_openedTracks.end();
}

int32_t StopMidiPlayback(ProjektInfo* project) {
    MidiPlaybackState& s = mp::g_state;
    // Stops the click but leaves the engine open with false, because the note-offs below still
    // have to go out.
    StopMetronome(false);
    s.overloadCount = 0;
    s.clockStartsWithFirstBlock = false;
    // The notes an instrument was given are not counted for a device: the instrument
    // switches all of its notes off itself (the tracks' counts go with the release).
    const auto instrumentsOff = [&](bool forget) {
        if (!project) return;
        int32_t k = 0;
        for (SampleInfo* t = HeadOf<SampleInfo>(&project->pi_TrackList); t && k < 128; t = NextOf(t), ++k) {
            if (!mp::TrackHasInstrument(t)) continue;
            if (mp::g_hooks.instrumentAllNotesOff) mp::g_hooks.instrumentAllNotesOff(project, t);
            // Needed just where ReleaseAllHangingNotes does not follow; with a device playing,
            // that call forgets the counts of these tracks as well.
            if (forget) ReleaseTrackHangingNotes(t);
        }
    };
    if (!s.midiPlaying) {
        // No device played: only the instrument tracks' notes hang, and only when an
        // instrument took part.
        if (s.instrumentInvolved) instrumentsOff(true);
        // Called even though no playback ran, since a device may still be open, for example the
        // metronome's.
        stopMidi();
        mp::g_openedTracks.clear();
        return 1;
    }
    // Runs before the general release so that the instruments silence their own notes first; the
    // counts are kept for ReleaseAllHangingNotes to clear.
    instrumentsOff(false);
    const int32_t released = ReleaseAllHangingNotes();
    flushAllJobs();
    // Let the receivers take what was just sent before the ports close.
    int32_t waitMs = 100;
    // The wait grows with the traffic: 80 job events and 30 released notes give 100 + 160 + 60 =
    // 320 ms. Up to 50 events and 20 notes the base of 100 ms is enough.
    if (s.jobEventCount > 50) waitMs += 2 * s.jobEventCount;
    if (released > 20) waitMs += 2 * released;
    plat::os::Sleep(static_cast<uint32_t>(waitMs));
    stopMidi();
    s.midiPlaying = false;
    s.clockRunning = false;
    s.statusCode = 1;
    // Comes last, after the state says stopped, so that programs are restored outside the playback
    // that changed them.
    mp::RestoreTrackPrograms(project);
    return 1;
}

int32_t SyncMidiEngine(int32_t audioMs, int32_t tolerance, int32_t* deviation) {
    return synchMidiEngine(audioMs, tolerance, deviation);
}

// ---------------------------------------------------------------------------
// Previews and chase

void ResetMidiChaseTable(MidiChaseTable* t) {
    // The fill values mean "not set". They lie outside the 7-bit range 0 to 127 and the 14-bit
    // bend range 0 to 16383, so a real 0 can still be told from an entry no event touched.
    std::fill(&t->controller[0][0], &t->controller[0][0] + 16 * 128, uint8_t{255});
    std::fill(t->program, t->program + 16, uint8_t{255});
    std::fill(t->pressure, t->pressure + 16, uint8_t{255});
    std::fill(t->pitchBend, t->pitchBend + 16, uint16_t{0xFFFF});
}

void ChaseDeviceControllers(MidiChaseTable* t, const ProjektInfo* project, double seconds) {
    const int32_t n = MidiEventCount(project);
    const MidiEvent* ev = reinterpret_cast<const MidiEvent*>(project->pi_MidiEvents);
    // Relies on events sorted by time, as it stops at the first one not before the position. With
    // controller 7 at 100 on second 1 and 80 on second 3, a start at 4 gives 80; a start at
    // exactly 3 gives 100, and the later event is then played itself.
    for (int32_t i = 0; i < n && ev[i].me_Time < seconds; ++i) {
        const MidiEvent& e = ev[i];
        // Events with this flag are left out here and in the preview's own loop, so the chase does
        // not restore something that would not have been played.
        if (e.me_Flags & 0x80) continue;
        const int ch = e.me_Status & 15;
        switch (e.me_Status & 0xF0) {
            case 0xB0: t->controller[ch][e.me_Data1 & 127] = e.me_Data2 & 127; break;
            case 0xC0: t->program[ch] = e.me_Data1 & 127; break;
            // Pressure and pitch bend are not collected here, so their entries stay unset.
            default: break;
        }
    }
}

MidiChaseTable* GetDeviceChaseTable(int32_t device) {
    // The table stays owned by this module, and a later preview on the device resets and refills
    // it. Null until one was made.
    return device >= 0 && device < 128 ? mp::g_chase[device].get() : nullptr;
}

// Plays a single project directly: stop what runs, open the device, send the chase, queue the
// events, start the clock. It returns 0 on success too, so midiPlaying is what shows that it
// started.
int32_t PlayMidiProjectPreview(ProjektInfo* project, int32_t position, int32_t device) {
    if (device == -1) device = mp::DefaultMidiDevice();
    if (!project || device < 0 || static_cast<uint32_t>(device) >= plat::midi::OutDeviceCount()) return 0;
    // Done after the arguments are checked, so a bad device number leaves running playback
    // untouched.
    StopMidiPlayback(project);
    if (IsMidiOutDeviceOff(device)) return 0;
    if (initMidiDevice(device, 0) != 0) return 0;
    const int32_t rate = project->pi_SampleRate > 0 ? project->pi_SampleRate : 44100;
    const double startSeconds = static_cast<double>(position) / rate;
    // A start at 0 has nothing before it to restore.
    if (position > 0 && device < 128) {
        if (!mp::g_chase[device]) mp::g_chase[device] = std::make_unique<MidiChaseTable>();
        MidiChaseTable* t = mp::g_chase[device].get();
        ResetMidiChaseTable(t);
        ChaseDeviceControllers(t, project, startSeconds);
        std::vector<MidiEngineEvent> chase;
        // Controllers go before programs because bank select is a controller (0 and 32) and a
        // receiver applies it at the next program change. The other way round the old bank's
        // program would sound.
        for (int ch = 0; ch < 16; ++ch)
            for (int c = 0; c < 128; ++c)
                if (t->controller[ch][c] != 255)
                    chase.push_back(mp::Event(0, 0, static_cast<uint8_t>(0xB0 | ch), static_cast<uint8_t>(c),
                                              t->controller[ch][c]));
        for (int ch = 0; ch < 16; ++ch)
            if (t->program[ch] != 255) chase.push_back(mp::Event(0, 0, static_cast<uint8_t>(0xC0 | ch), t->program[ch], 0));
        mp::SendJobs(chase, device, nullptr);
    }
    const int32_t n = MidiEventCount(project);
    const MidiEvent* ev = MidiEventsOf(project);
    // Whole milliseconds from the position on (a hundredth of a millisecond early counts).
    const auto startMsAll = static_cast<int32_t>(std::ceil(startSeconds * 1000.0 - 0.01));
    // Sample 990 at 44100 is 22.449 ms, rounded up to 23, so the search begins at 0 s 23 ms. A
    // negative result ends the loop below before its first pass.
    const int32_t first = position > 0 ? FindEventAtTime(ev, n, startMsAll / 1000, startMsAll % 1000) : 0;
    const int64_t startMs = static_cast<int64_t>(std::llround(startSeconds * 1000.0));
    std::vector<MidiEngineEvent> events;
    for (int32_t i = first; i >= 0 && i < n; ++i) {
        const MidiEvent& e = ev[i];
        // Skips flagged events, anything that is not a status byte, and 0xFF, which marks meta
        // events in MIDI files but would be a system reset on the wire.
        if ((e.me_Flags & 0x80) || e.me_Status < 0x80 || e.me_Status == 0xFF) continue;
        // Times become relative to the start, since the clock begins at zero: with a start of 22
        // ms an event at 23 ms plays at 1 ms. The clamp keeps a negative value from wrapping in
        // the unsigned fields.
        int64_t ms = int64_t(e.me_Seconds) * 1000 + e.me_Milliseconds - startMs;
        if (ms < 0) ms = 0;
        // A 0xF7 block is handed over as 0xF0, so both kinds of SysEx take the same path; their
        // bytes come from the list passed to SendJobs.
        MidiEngineEvent je = mp::Event(static_cast<uint32_t>(ms / 1000), static_cast<uint32_t>(ms % 1000),
                                       e.me_Status == 0xF7 ? uint8_t{0xF0} : e.me_Status, e.me_Data1, e.me_Data2,
                                       e.me_Data3);
        // The flags go into the high byte above the source track: track 3 with flags 0x10 gives
        // 0x1003.
        je.source = static_cast<uint16_t>(e.me_SourceTrack | (e.me_Flags << 8));
        events.push_back(je);
    }
    // The events are queued before the clock starts, so those at time 0 are already waiting when
    // it runs. midiPlaying makes the next stop take the full release path.
    mp::SendJobs(events, device, &project->pi_SysEx);
    mp::g_state.midiPlaying = true;
    StartMidiClock(project);
    return 0;
}

// ---------------------------------------------------------------------------
// Panic and single messages

int32_t MidiPanic(int32_t, int32_t device, int32_t) {
    MidiPlaybackHooks& h = mp::g_hooks;
    const int32_t count = static_cast<int32_t>(plat::midi::OutDeviceCount());
    // Without this, an Esc pressed earlier would end the reset after the first device.
    if (h.escapePressed) h.escapePressed();  // clears a pending Esc
    // A negative device means all of them. The progress display is used just in that case.
    const bool all = device < 0;
    if (!all && device >= count) return 0;
    if (all && h.progressBegin) h.progressBegin(LoadResString(368, "Reset all MIDI devices..."), 2 * count);
    const auto step = [&] {
        if (all && h.progressStep) h.progressStep();
    };
    for (int32_t d = all ? 0 : device; d < (all ? count : device + 1); ++d) {
        // Both steps are made for a skipped device, because the progress range counts two per
        // device; otherwise it would not reach its end.
        if (IsMidiOutDeviceOff(d)) {
            step();
            step();
            continue;
        }
        initMidiDevice(d, 0);
        bool escaped = false;
        for (int ch = 0; ch < 16; ++ch) {
            // The note-offs' velocity is the value the previous pitch-bend message left.
            const uint8_t velocity = ch == 0 ? 0 : 64;
            // Sends a note-off for all 128 notes on all 16 channels, 2048 per device, whatever the
            // tracks have counted. This also ends notes that playback knows nothing about.
            for (int note = 0; note < 128; ++note) {
                MidiEngineEvent e = mp::Event(0, 0, static_cast<uint8_t>(0x80 | ch), static_cast<uint8_t>(note), velocity);
                playEvent(&e, d);
            }
            // Controller 64 is sustain and 1 is modulation. The bend's data bytes 0 and 64 make 64
            // * 128 = 8192, the centre position.
            MidiEngineEvent sustain = mp::Event(0, 0, static_cast<uint8_t>(0xB0 | ch), 64, 0);
            MidiEngineEvent modulation = mp::Event(0, 0, static_cast<uint8_t>(0xB0 | ch), 1, 0);
            MidiEngineEvent bend = mp::Event(0, 0, static_cast<uint8_t>(0xE0 | ch), 0, 64);
            playEvent(&sustain, d);
            playEvent(&modulation, d);
            playEvent(&bend, d);
            if (ch == 7 || ch == 15) step();
            // Esc is just noted here, so the current device still gets all its channels. The loop
            // then ends before the reset message and the remaining devices.
            if (h.escapePressed && h.escapePressed()) escaped = true;
        }
        if (escaped) break;
        // As a live message 0xFF is a system reset, unlike the meta event it marks in a file.
        MidiEngineEvent reset = mp::Event(0, 0, 0xFF, 0, 0);
        playEvent(&reset, d);
    }
    int32_t result = stopMidi();
    mp::g_state.statusCode = 1;
    if (all && h.progressEnd) result = h.progressEnd();
    return result;
}

int32_t SendMidiControllerOrSysEx(int32_t device, int32_t channel, int32_t controller, int32_t value,
                                  const MidiSysExTemplate* tpl) {
    if (device < 0 || static_cast<uint32_t>(device) >= plat::midi::OutDeviceCount()) return -1;
    MidiEngineEvent e{};
    e.seconds = e.milliseconds = e.source = 0xFFFF;
    // Without a usable template the value goes out as a plain controller: channel 2, controller 7,
    // value 100 becomes 0x6407B2. The masks keep each part inside its own bits.
    if (!tpl || !tpl->data || tpl->bytes <= 0) {
        e.message = (0xB0u | (channel & 15)) | (uint32_t(controller & 127) << 8) | (uint32_t(value & 127) << 16);
        return startMidiJob(1, 0, &e, device);
    }
    // Works on a copy, so the template keeps its bytes for the next value. Copy, block and list
    // are locals, so the engine must be done with them when startMidiJobEx returns.
    std::vector<uint8_t> bytes(tpl->data, tpl->data + tpl->bytes);
    SysExBlock block{nullptr, 2, 1, tpl->bytes, bytes.data()};
    const int32_t at = tpl->valuePosition;
    if (tpl->flags & 1) {
        block.sx_Flags |= 4;
        // The value is split over two bytes, high part first: 100 is 0x64 and is stored as 6 and
        // 4. When both bytes do not fit, the template goes out with its own bytes.
        if (at >= 0 && at + 1 < tpl->bytes) {
            bytes[at] = static_cast<uint8_t>((value >> 4) & 7);
            bytes[at + 1] = static_cast<uint8_t>(value & 15);
        }
    } else if (at >= 0 && at < tpl->bytes) {
        bytes[at] = static_cast<uint8_t>(value & 127);
    }
    SysExList list{&block, 1, 0};
    e.message = 0xF0u | (1u << 8);
    return startMidiJobEx(1, 0, &e, device, &list);
}

// ---------------------------------------------------------------------------
// The MIDI metronome

int32_t MetronomeClickOffset(double tempo, int32_t numerator, int64_t position, int32_t rate, int32_t preRoll,
                             int32_t extra) {
    // Unusable values are replaced first, as each of them is divided by or multiplied into a
    // divisor below.
    if (tempo <= 0) tempo = 120;
    if (numerator < 1) numerator = 4;
    if (rate <= 0) rate = 44100;
    // All in microseconds: tempo 120 gives a beat of 500000 and, with four beats, a bar of
    // 2000000.
    const int64_t period = static_cast<int64_t>(60.0 / tempo * 1000000.0);
    const int64_t bar = numerator * period;
    const int64_t pos = position * 1000000 / rate;
    const int64_t rem = pos % bar;
    // Distance from the start of the bar's last beat, negative before it: 1750000 into the bar
    // gives 250000, and 500000 gives -1000000. A position on the bar line counts as the end of the
    // bar before, which gives one full beat.
    const int64_t o = rem == 0 ? period : rem - (numerator - 1) * period;
    // Pre-roll and extra samples are converted and taken off: on a bar line with 4410 samples of
    // pre-roll at 44100, 500000 - 100000 - 1 = 399999.
    return static_cast<int32_t>(o - int64_t(preRoll) * 1000000 / rate - int64_t(extra) * 1000000 / rate - 1);
}

void SetMetronomeParams(ProjektInfo* project, int32_t position, int32_t extraSamples) {
    const EngineSettings& es = GetEngineSettings();
    // With the metronome off, the parameters the engine has are left as they are.
    if (!(es.Flags6 & 0x4)) return;
    double tempo = 120;
    int32_t numerator = 4, rate = 44100;
    if (project) {
        // Project values replace the defaults one by one, so a project with a tempo but no meter
        // still gets four beats.
        if (project->pi_Tempo > 0) tempo = project->pi_Tempo;
        if (project->pi_MeterNumerator > 0) numerator = project->pi_MeterNumerator;
        if (project->pi_SampleRate > 0) rate = project->pi_SampleRate;
    }
    if (!project || position < 0) position = 0;
    // Notes and velocities are MIDI data bytes; a setting above 127 would set the top bit and read
    // as a status byte.
    const auto clamp7 = [](int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 127)); };
    MetronomParams p{};
    p.device = es.MetronomDeviceID;
    p.channel = static_cast<uint8_t>(std::clamp(es.MetronomChannel, 0, 15));
    p.noteFirst = clamp7(es.MetronomNote1);
    p.noteOther = clamp7(es.MetronomNote2);
    p.velocityFirst = clamp7(es.MetronomVelocity1);
    p.velocityOther = clamp7(es.MetronomVelocity2);
    p.beatsPerBar = numerator;
    p.noteLength = 50000;
    p.beatPeriod = static_cast<int32_t>(60.0 / tempo * 1000000.0);
    // Reads preRoll from the shared state, so it must be set before this call. StopMetronome
    // clears it.
    p.clickOffset = MetronomeClickOffset(tempo, numerator, position, rate, mp::g_state.preRoll, extraSamples);
    setMetronomParam(&p);
}

void OpenMetronomeDevice(ProjektInfo*) { initMidiDevice(GetEngineSettings().MetronomDeviceID, 0); }

void StartMetronome(ProjektInfo* project) {
    if (!(GetEngineSettings().Flags6 & 0x4)) return;
    OpenMetronomeDevice(project);
    // A clock already running is shared with playback; starting it again would reset the
    // synchronisation in mid-play.
    if (!mp::g_state.clockRunning) StartMidiClock(project);
    startMetronom();
    mp::g_state.metronomeRunning = true;
}

void StopMetronome(bool alsoStopMidi) {
    MidiPlaybackState& s = mp::g_state;
    // Cleared even when no metronome runs, so that an old count-in does not shift the next start.
    s.countInOffset = s.preRoll = 0;
    if (!s.metronomeRunning) return;
    stopMetronom();
    if (alsoStopMidi) stopMidi();
    // The next StartMetronome therefore starts the clock anew.
    s.clockRunning = false;
    s.metronomeRunning = false;
}
