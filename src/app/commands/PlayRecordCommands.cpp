// The Play / Rec, monitoring and record-mode commands of the document.
#include "app/commands/PlayRecordCommands.h"
#include "midi/Metronome.h"

#include <algorithm>
#include <cstring>

#include "app/shell/BusyScope.h"
#include "app/commands/DocCommandHooks.h"
#include "app/record/InputMonitoring.h"
#include "app/shell/Qor4App.h"
#include "app/record/RecordDialog.h"
#include "app/record/RecordPunchPoints.h"
#include "app/record/RecordRunWindows.h"
#include "app/settings/Settings.h"
#include "app/options/SyncDialog.h"
#include "app/options/SystemOptions.h"
#include "audio/devices/AsioDriver.h"
#include "audio/devices/AsioMonitor.h"
#include "audio/devices/AudioUnits.h"
#include "audio/midi/MidiInput.h"
#include "audio/devices/OutputDevices.h"
#include "audio/devices/OutputUnits.h"
#include "audio/play/PlayControl.h"
#include "audio/play/PlayRange.h"
#include "audio/play/PlayState.h"
#include "audio/record/RecordIo.h"
#include "audio/record/RecordPunch.h"
#include "audio/record/RecordRun.h"
#include "audio/record/RecordTakes.h"
#include "audio/record/RecordUnits.h"
#include "audio/sync/SyncState.h"
#include "engine/projects/ChangeNotify.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/base/Progress.h"
#include "mixer/MixerWindow.h"
#include "platform/os/threads/Clock.h"
#include "view/commands/DocRules.h"
#include "view/commands/EditRules.h"
#include "view/commands/ViewCommands.h"
#include "view/arrangement/ViewState.h"

namespace pw = plat::win;

namespace {
// Runs the document's playback, recording and monitoring commands and answers their menu updates.
// PlayRecordCommand reads the modes once, then switches on the command number; in the update pass
// a case sets state on the CmdUI, otherwise it acts. The record modes are bits in the engine
// settings, while the punch state of a run is one shared word behind RecordState. PunchInRecord
// and TogglePunchRecord move that word between waiting, punched in and range punch, setting it
// before StartRecord. UpdateTransportRecordState then tells the transport of the change.
EngineSettings& E() { return GetEngineSettings(); }
uint32_t RecMode() { return E().Flags; }
void SetRecMode(uint32_t bits, bool on) { SetOptionFlag(1, bits, on); }
bool Playing() { return PlaybackActive != 0; }
// A run that still waits for its sync signal counts as recording, so the commands do not start a
// second one meanwhile.
bool RecordingNow() { return Recording != 0 || WaitingForSync != 0; }
bool Plain(ProjektInfo* pi) { return IsVirtualProject(pi) && !IsWaveView(pi); }
// The record-state word is the record engine's punch state word.
int32_t& RecordState() { return reinterpret_cast<int32_t&>(PunchState); }
bool MonitoringOption() { return (RunFlags.load() & RUN_MONITOR_WANTED) != 0; }
void SetMonitoringOption(bool on) {
    // RunFlags is atomic, so these compound assignments change one bit without losing bits that
    // another thread sets at the same time.
    if (on) RunFlags |= RUN_MONITOR_WANTED;
    else RunFlags &= ~RUN_MONITOR_WANTED;
}
bool AsioMode() { return (OptionFlags(4) & kFlags4Asio) != 0; }
bool SoftwareMonitoring() { return (OptionFlags(4) & kFlags4AsioMonitoring) != 0; }
bool HardwareChosen() { return (OptionFlags(4) & kFlags4DriverMonitoring) != 0; }
bool FxChosen() { return (OptionFlags(4) & kFlags4TrackMonitoring) != 0; }
bool ManualMonitoring() { return (OptionFlags(5) & 0x10000u) != 0; }
bool MmeHardware() { return (OptionFlags(2) & 0x4u) != 0; }
// Synchronisation: a source is selected, and the switch that turns it off.
bool SyncSource() { return (GetMidiLayerServices().SyncFlags.load() & (SYF_MTC_IN | SYF_MC_IN)) != 0; }
bool SyncSwitchedOff() { return (E().Flags5 & 0x4000u) != 0; }
ProjektInfo* MixerProject() { return MonitoringProject(); }
void RebuildMatrix() {
    // Has to follow a change of the monitoring options, so that the matrix matches them. Without a
    // monitoring project nothing is built.
    if (ProjektInfo* p = MixerProject()) AsioBuildMonitorMatrix(p, 1);
}
bool AnyArmedTrack(ProjektInfo* pi) {
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        if (t->si_TrackFlags & 0x100u) return true;
    return false;
}

// The automatic MIDI record monitoring switch (on while its flag is clear).
bool g_midiThruFlag = false;
// The synchronisation "switched off" state, the automation link switches.
bool g_automationSend = false, g_automationExclusive = false;
// A punch marker lookup at most once per second.
struct MarkerLookup {
    // The value 0 demands a new lookup. The commands that set or remove punch points write 0 here,
    // so the menu mark changes at the next update and not up to a second later.
    uint32_t tick = 0;
    ProjektInfo* project = nullptr;
    bool found = false;
};
bool PunchMarkerExists(ProjektInfo* pi, uint32_t flag, MarkerLookup& cache) {
    const uint32_t now = plat::os::GetTickCount();
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFF00 to
    // 0x00000100 it gives 512, which is under 1000 and keeps the cached answer. Another project
    // forces a lookup at once.
    if (cache.project != pi || now - cache.tick >= 1000 || cache.tick == 0) {
        cache.project = pi;
        // A real tick of 0 is stored as 1, since 0 is reserved for the forced lookup.
        cache.tick = now ? now : 1;
        cache.found = FindMarkerWithFlags(pi, flag) != nullptr;
    }
    return cache.found;
}
// One cache each for the in and the out marker; with a shared one, the answer for one flag would
// be given for the other.
MarkerLookup g_punchIn, g_punchOut;

void Check(pw::CmdUI* ui, bool on) { ui->SetCheck(on ? 1 : 0); }
}  // namespace

void UpdateTransportRecordState() {
    if (auto f = GetDocCommandHooks().updateTransportRecordState) f();
}

void UpdateTrackMidiRouting(int all) {
    if (auto f = GetDocCommandHooks().updateTrackMidiRouting) f(all);
}

// The menu entry 34493 shows the opposite of this flag: false means that the automatic switch is
// on and the entry is ticked.
bool AutomaticMidiThruOff() { return g_midiThruFlag; }
namespace {
bool g_punchPreRoll = false;
}
void SetPunchPreRoll(bool on) { g_punchPreRoll = on; }
bool PunchPreRoll() { return g_punchPreRoll; }

void SetPunchInMode(ProjektInfo* pi, bool on) {
    if (!on) {
        // The test needs the mode bits as they were before the switch, so RECMODE_PUNCH_IN may be
        // cleared only at the end of this branch. The punch state is reset before StopRecord is
        // called.
        if (Playing() && IsVirtualProject(pi) && (RecMode() & (RECMODE_PUNCH_IN | RECMODE_LIVE_INPUT))) {
            RecordState() = 0;
            PunchState = 0;
            StopRecord(pi, 1);
        }
        // Switching on sets the monitoring option, so input monitoring outlasts a later switch-off
        // until that option is cleared, as command 33289 does.
        if (!MonitoringOption() && pi) StopInputMonitoring(pi);
        SetRecMode(RECMODE_PUNCH_IN, false);
    } else {
        // A locked project returns before an option is touched, and so without the transport
        // update at the end.
        if (IsRecordLocked(pi)) return;
        SetMonitoringOption(true);
        SetRecMode(RECMODE_PUNCH_IN, true);
        // Punch-in and live input exclude each other: this clears live input, and command 33398
        // clears punch-in when it turns live input on.
        SetRecMode(RECMODE_LIVE_INPUT, false);
        if (IsVirtualProject(pi)) StartInputMonitoring(pi, pi->pi_SampleRate);
    }
    UpdateTransportRecordState();
}

// The effect depends on the run. Without one, a recording is started; a waiting run is punched in
// at the cursor; a punched-in run is punched out and waits again; a run in neither state, such as
// one punching by its range, is stopped.
void PunchInRecord(ProjektInfo* pi, int32_t rate, int updateTransport) {
    if (!pi) return;
    // A play-cut word left by an earlier play command would otherwise stay in pi_State during the
    // recording.
    pi->pi_State &= ~kPlayCutMask;
    // A rate below 1 stands for the project's own sample rate; RecordCommand passes 0 for this.
    if (rate < 1) rate = pi->pi_SampleRate;
    SetRecMode(RECMODE_PUNCH_IN, true);
    if (RecordPaused) SetRecordPause(0);
    if (!IsVirtualProject(pi)) return;
    int32_t& state = RecordState();
    if (RecordingNow()) {
        // The punch points set during a run use the left edge of the range here, whereas
        // TogglePunchRecord passes -1 to take the record position.
        const int32_t cursor = pi->pi_RangeInfo.ri_Left;
        if (state & RECSTATE_WAITING) {
            // The old in and out markers go first, so that the new punch-in does not pair with an
            // out marker of an earlier punch.
            RemovePunchMarkers(pi, 0x1 | 0x2);
            state &= ~RECSTATE_WAITING;
            SetPunchPoint(pi, 0x1, cursor);
            state |= RECSTATE_PUNCHED_IN;
            if (!GetRecordMultiWindow()) OpenRecordMultiWindow(pi, 0);
        } else if (state & RECSTATE_PUNCHED_IN) {
            SetPunchPoint(pi, 0x2, cursor);
            state &= ~RECSTATE_PUNCHED_IN;
            state |= RECSTATE_WAITING;
            if (updateTransport) UpdateTransportRecordState();
            return;
        } else {
            StopPlay(1);
            return;
        }
    } else {
        // A sync source that is switched off counts as none. Without sync the run punches by the
        // range; with sync it starts already punched in.
        if (!SyncSource() || SyncSwitchedOff()) {
            state = RECSTATE_RANGE_PUNCH;
            const RangeInfo& r = pi->pi_RangeInfo;
            // An existing punch-in marker is kept. Otherwise one is set at the lower edge, since
            // the edges can stand in either order: left 900 and right 400 give 400.
            if (!FindMarkerWithFlags(pi, kPunchInFlag)) SetPunchPoint(pi, 0x1, std::min(r.ri_Left, r.ri_Right));
        } else {
            state = RECSTATE_PUNCHED_IN;
        }
        // The state is assigned before this call so that the run begins in it.
        StartRecord(pi, rate, 1, 0, 0);
    }
    if (updateTransport) UpdateTransportRecordState();
}

// The variant for a key: the first call starts a waiting run, and each later call during that run
// switches between punched in and waiting. Unlike PunchInRecord, it has no branch that stops the
// run.
void TogglePunchRecord(ProjektInfo* pi, int32_t rate, int refreshTransport) {
    if (!IsVirtualProject(pi)) return;
    pi->pi_State &= ~kPlayCutMask;
    if (rate < 1) rate = pi->pi_SampleRate;
    SetRecMode(RECMODE_PUNCH_IN, true);
    if (RecordPaused) SetRecordPause(0);
    int32_t& state = RecordState();
    if (!RecordingNow()) {
        // The run starts armed by the key: nothing is written until the key punches in.
        state = RECSTATE_WAITING;
        // When the start fails the state goes back to 0, so that no armed state remains without a
        // run.
        if (!StartRecord(pi, rate, 1, 0, 0)) state = 0;
    } else if (state & RECSTATE_PUNCHED_IN) {
        // Punched in by the key: out at the record position, armed for the next punch-in.
        SetPunchPoint(pi, 0x2, -1);
        state = (state & ~RECSTATE_PUNCHED_IN) | RECSTATE_WAITING;
    } else {
        // Armed (or punching by its markers): in at the record position.
        SetPunchPoint(pi, 0x1, -1);
        // A run that was punching by its markers loses RECSTATE_RANGE_PUNCH here, so the next call
        // finds it punched in and takes the punch-out branch.
        state = (state & ~(RECSTATE_WAITING | RECSTATE_RANGE_PUNCH)) | RECSTATE_PUNCHED_IN;
        if (!GetRecordMultiWindow()) OpenRecordMultiWindow(pi, 0);
    }
    if (refreshTransport) UpdateTransportRecordState();
}

bool IsRecordingIntoProject(ProjektInfo* pi) {
    if (!Plain(pi) || !(RecMode() & RECMODE_PUNCH_IN) || !RecordingNow()) return false;
    if (RecordState() & (RECSTATE_PUNCHED_IN | RECSTATE_RANGE_PUNCH)) return true;
    // A run that is merely waiting for its punch passes only here: pi must be the record project,
    // recording must have begun rather than wait for sync, and at least one track must be armed.
    return RecordProject == pi && Recording != 0 && AnyArmedTrack(pi);
}

void RecordCommand(ProjektInfo* pi) {
    if (!IsVirtualProject(pi)) return;
    // In punch-in mode the record command acts as the punch command. In the other modes it is a
    // toggle: it stops a running recording or starts one at the project's rate.
    if (RecMode() & RECMODE_PUNCH_IN) {
        PunchInRecord(pi, 0, 1);
    } else if (RecordingNow()) {
        StopRecord(pi, 1);
        RefreshRecordMultiWindow();
    } else {
        SetRecMode(RECMODE_PUNCH_IN, false);
        if (RecMode() & RECMODE_LIVE_INPUT) RecordState() = RECSTATE_LIVE;
        // Not a transport start: the small record window follows its own option,
        // not the punch-in one.
        StartRecord(pi, pi->pi_SampleRate, 0, 0, 0);
    }
    UpdateTransportRecordState();
}

void UpdateRecordCommand(ProjektInfo* pi, pw::CmdUI* ui) {
    ui->Enable(EnableForVirtualProject(pi, false));
    if (RecordingNow()) {
        const bool punch = (RecMode() & RECMODE_PUNCH_IN) != 0;
        // In punch-in mode the mark appears only while pi is really being recorded into; in the
        // other modes any run sets it.
        Check(ui, punch ? IsRecordingIntoProject(pi) : true);
        // Must come after the Enable above, which it overrides: while another project records, the
        // command is disabled for this one.
        if (RecordProject && RecordProject != pi) ui->Enable(false);
    } else {
        Check(ui, false);
    }
}

void SetAsioSoftwareMonitoring(bool on) {
    if (on) {
        // The matrix is built last, after the option is set and the driver has been opened.
        // Switching off goes the other way and frees the matrix first.
        SetOptionFlag(4, kFlags4AsioMonitoring, true);
        SetAsioMonitorMatrixActive(true);
        AsioCheckOpen(0);
        RebuildMatrix();
    } else {
        FreeAsioMonitorMatrix();
        SetAsioMonitorMatrixActive(false);
        SetOptionFlag(4, kFlags4AsioMonitoring, false);
        // Outside ASIO mode the driver served monitoring alone, so it is closed; in ASIO mode it
        // stays open for playback.
        if (!AsioMode()) AsioExit();
    }
    UpdateTrackMidiRouting(1);
}

// Rebuilds the three highlight bits of each object from zero. Without a given object, a goes to
// the unselected objects, c to those with flag 0x2 and b to those with flag 0x1. With a given
// object, a goes to all objects but that one, and b and c are not used.
void SetObjectHighlightFlags(ProjektInfo* pi, uint32_t a, uint32_t b, uint32_t c, PlayListEntry* object) {
    if (!IsVirtualProject(pi)) return;
    constexpr uint32_t kHighlight = 0x4000u | 0x8000u | 0x10000u;
    bool changed = false;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
            if (o->ple_Kind != PLE_OBJECT) continue;
            const uint32_t before = o->ple_Flags;
            o->ple_Flags &= ~kHighlight;
            if (!object) {
                if (!(o->ple_Flags & PLE_SELECTED)) o->ple_Flags |= a;
                if (o->ple_Flags & 0x2u) o->ple_Flags |= c;
                if (o->ple_Flags & 0x1u) o->ple_Flags |= b;
            } else if (o != object) {
                o->ple_Flags |= a;
            }
            // Compares the finished flags with those from before the clearing, so an object whose
            // bits come out the same does not cause a redraw.
            changed |= before != o->ple_Flags;
        }
    if (changed && (DrawFlags(pi) & 0x4u)) UpdateProjectWindow(pi, 1);
}

void SetRangeToObject(ProjektInfo* pi, PlayListEntry* object, int mode) {
    if (!pi || Playing()) return;
    // A null object stands for the first selected one; with nothing selected the call has no
    // effect.
    PlayListEntry* o = object ? object : FindFirstSelectedObject(pi, nullptr);
    if (!o) return;
    SetObjectHighlightFlags(pi, 0x4000, 0, 0, o);
    RangeInfo& r = pi->pi_RangeInfo;
    // The start counts as inside and the end does not: for an object from 100 to 200, the
    // positions 100 and 199 are inside and 200 is not.
    const bool startInside = r.ri_Left >= o->ple_StartZeit && r.ri_Left < o->ple_EndZeit;
    // The old play-cut bits have to go first, because the branches below only add theirs.
    pi->pi_State &= ~kPlayCutMask;
    if (mode == 1) {
        // A range that starts inside the object is kept, and a bare cursor inside plays from where
        // it stands. Anything else takes the object's bounds. For an object from 100 to 200, the
        // range 120 to 180 stays, the cursor 150 stays and sets the play-cut bit, and the range 50
        // to 150 becomes 100 to 200.
        if (r.ri_Left == r.ri_Right || !startInside) {
            if (r.ri_Left == r.ri_Right && startInside) {
                pi->pi_State |= PLAYCUT_FROM_CURSOR_IN_OBJECT;
            } else {
                r.ri_Left = o->ple_StartZeit;
                r.ri_Right = o->ple_EndZeit;
            }
        }
    } else {
        // In the other mode a start inside the object is left alone; one outside moves both edges
        // to the object's start.
        if (!startInside) r.ri_Left = r.ri_Right = o->ple_StartZeit;
        pi->pi_State |= PLAYCUT_SELECTED;
    }
    pi->pi_Flags &= ~0x400000u;
    StartProjectPlayback(pi, 0);
}

void PlayCutCommand(ProjektInfo* pi, uint32_t word) {
    // During playback each of the play-cut commands acts as a stop, whatever its word.
    if (Playing() || !pi) {
        StopPlay(1);
        return;
    }
    // Replaces only the play-cut bits and keeps the rest of pi_State. Playback starts only if the
    // preload below succeeds with the same word.
    pi->pi_State = (pi->pi_State & ~kPlayCutMask) | word;
    pi->pi_Flags &= ~0x400000u;
    if (PreLoadPlay(pi, 1.0, word)) StartPlay(pi, 0);
}

bool PlayRecordCommand(ProjektInfo* pi, uint32_t id, int code, pw::CmdUI* ui) {
    const bool update = code == pw::CN_UPDATE_COMMAND_UI;
    if (update && !ui) return false;
    // The modes are read once, ahead of the switch. A case that changes a mode goes on seeing the
    // old values in punch, live and playWhile, and the toggles below rely on that.
    const uint32_t mode = RecMode();
    const bool punch = (mode & RECMODE_PUNCH_IN) != 0, live = (mode & RECMODE_LIVE_INPUT) != 0,
               playWhile = (mode & RECMODE_PLAY_WHILE_RECORDING) != 0;
    const bool locked = IsRecordLocked(pi), busy = Playing() || RecordingNow();
    switch (id) {
        // ---- play-cut ----
        case 33212: case 33213: case 33214: case 33215: case 33216: case 39800: {
            // The commands 33212 to 33216 index this table in order: 33214 gives index 2,
            // PLAYCUT_FROM_CUT_START. 39800 lies far outside it and is therefore tested before the
            // index is formed.
            static const uint32_t words[] = {PLAYCUT_OVER_CUT, PLAYCUT_TO_CUT_START, PLAYCUT_FROM_CUT_START,
                                             PLAYCUT_FROM_CUT_END, PLAYCUT_TO_CUT_END};
            if (!update) PlayCutCommand(pi, id == 39800 ? PLAYCUT_INTO_CUT : words[id - 33212]);
            return true;
        }
        case 33924:
            if (update) ui->Enable(EnableForSelectedObjects(pi));
            else if (Playing()) StopPlay(1);
            else SetRangeToObject(pi, nullptr, 0);
            return true;
        case 33014: case 33671:
            if (!update) MySpace(pi, id == 33014 ? 1 : 0);
            return true;
        case 33037:
            if (!update) RelocatePlay(pi, 0);
            return true;
        case 33022:
            if (update) {
                Check(ui, (pi->pi_PlayModeWord & 0x10) != 0);
            } else {
                pi->pi_PlayModeWord ^= 0x10;
                // The varispeed factor's sign follows the direction.
                const bool reverse = (pi->pi_PlayModeWord & 0x10) != 0;
                const double speed = GetPlaybackSpeed();
                // The sign is flipped only when it disagrees with the new direction: reverse at
                // 1.0 gives -1.0, while -1.0 is left alone, and so is a speed of 0.
                if ((reverse && speed > 0) || (!reverse && speed < 0)) SetPlaybackSpeed(-speed);
                // With a bare cursor instead of a range, the cursor is moved to the first output
                // unit's render position while playing. A negative position is ignored, so the
                // cursor then stays.
                if (Playing() && pi->pi_RangeInfo.ri_Left == pi->pi_RangeInfo.ri_Right) {
                    const int32_t at = GetRenderPosition(&GetAudioOutUnits()[0]);
                    if (at >= 0) pi->pi_RangeInfo.ri_Left = pi->pi_RangeInfo.ri_Right = at;
                }
                NotifyPlaybackState(pi, 6);
            }
            return true;
        case 33205:
            if (update) {
                ui->Enable(!Playing());
            } else {
                CloseAllAudioOutUnits();
                CloseAllInputUnits();
            }
            return true;
        // ---- record modes ----
        case 33324:
            if (update) {
                Check(ui, punch && !IsPunchInMode(pi));
                ui->Enable(IsVirtualProject(pi) && !busy && !IsPunchInMode(pi) && !locked);
            } else if (IsVirtualProject(pi)) {
                // Goes through SetPunchInMode and not straight to the flag, so that a running
                // recording and the input monitoring follow the switch.
                SetPunchInMode(pi, !punch);
            }
            return true;
        case 33398:
            if (update) {
                Check(ui, live);
                ui->Enable(IsVirtualProject(pi) && !busy && !locked);
            } else if (IsVirtualProject(pi)) {
                if (live) {
                    SetRecMode(RECMODE_LIVE_INPUT, false);
                } else {
                    SetRecMode(RECMODE_LIVE_INPUT, true);
                    SetRecMode(RECMODE_PUNCH_IN, false);
                }
                UpdateTransportRecordState();
            }
            return true;
        case 39718: case 39695:
            if (update) {
                // 39718 is ticked when none of the three modes is on, and 39695 when
                // play-while-recording is the only one.
                const bool ticked = id == 39718 ? !(punch || live || playWhile) : playWhile && !punch && !live;
                Check(ui, ticked);
                ui->Enable(IsVirtualProject(pi) && !busy && !locked);
            } else if (IsVirtualProject(pi)) {
                SetRecMode(RECMODE_LIVE_INPUT, false);
                // Uses the value from before the switch, so a running punch recording is ended
                // only if punch-in was on. After that 39718 clears play-while-recording, while
                // 39695 toggles it.
                if (punch) SetPunchInMode(pi, false);
                if (id == 39718) SetRecMode(RECMODE_PLAY_WHILE_RECORDING, false);
                else SetRecMode(RECMODE_PLAY_WHILE_RECORDING, !playWhile);
                UpdateTransportRecordState();
            }
            return true;
        case 33396:
            if (update) {
                // The command below repeats this condition before it acts, so the two have to be
                // changed together.
                ui->Enable(IsVirtualProject(pi) && !locked && (!RecordingNow() || punch));
                auto state = GetDocCommandHooks().transportRecordState;
                // Without the transport hook -1 is used, and then the recording state alone
                // decides the mark. With the hook, a state of 0 removes the mark.
                const int32_t console = state ? state() : -1;
                Check(ui, IsRecordingIntoProject(pi) && (console < 0 || console != 0));
            } else if (IsVirtualProject(pi) && !locked && (!RecordingNow() || punch)) {
                PunchInRecord(pi, 0, 1);
            }
            return true;
        case 33217:
            if (update) UpdateRecordCommand(pi, ui);
            else RecordCommand(pi);
            return true;
        case 33326: case 39707:
            if (update) {
                if (id == 39707) return true;
                ui->Enable(IsVirtualProject(pi));
                if (IsRecordingIntoProject(pi) && !(RecordState() & (8 | 16))) {
                    auto state = GetDocCommandHooks().transportRecordState;
                    Check(ui, state ? state() > 0 : true);
                } else {
                    Check(ui, IsVirtualProject(pi) && PunchMarkerExists(pi, kPunchInFlag, g_punchIn));
                }
            } else {
                SetPunchPoint(pi, id == 33326 ? 0x1 : 0x4, -1);
                g_punchIn.tick = 0;
                UpdateProjectWindow(pi, 0);
            }
            return true;
        case 33327: case 39708:
            if (update) {
                if (id == 39708) return true;
                ui->Enable(IsVirtualProject(pi));
                Check(ui, IsVirtualProject(pi) && PunchMarkerExists(pi, kPunchOutFlag, g_punchOut));
            } else {
                SetPunchPoint(pi, id == 33327 ? 0x2 : 0x8, -1);
                g_punchOut.tick = 0;
                UpdateProjectWindow(pi, 0);
            }
            return true;
        case 33328: case 39709:
            if (update) {
                ui->Enable(IsVirtualProject(pi));
            } else {
                // The masks join the bits of the set commands: 0x3 covers 0x1 and 0x2 from 33326
                // and 33327, and 0xC covers 0x4 and 0x8 from 39707 and 39708. Each remove command
                // thus clears its own pair.
                RemovePunchMarkers(pi, id == 33328 ? 0x3 : 0xC);
                g_punchIn.tick = g_punchOut.tick = 0;
                UpdateProjectWindow(pi, 0);
            }
            return true;
        // ---- monitoring ----
        case 33289:
            if (update) {
                ui->Enable(EnableForVirtualProject(pi, false));
                Check(ui, MonitoringOption() && IsVirtualProject(pi));
            } else if (IsVirtualProject(pi)) {
                const bool on = !MonitoringOption();
                SetMonitoringOption(on);
                if (on) StartInputMonitoring(pi, pi->pi_SampleRate);
                else StopInputMonitoring(pi);
                if (AsioMode() && !AnyArmedTrack(pi)) RebuildMatrix();
                UpdateTransportRecordState();
            }
            return true;
        case 39717:
            if (update) {
                ui->Enable(true);
                // This entry stands for monitoring being off, so it is ticked while software
                // monitoring (ASIO) or the 0x4 option (other drivers) is clear.
                Check(ui, AsioMode() ? !SoftwareMonitoring() : !MmeHardware());
            } else if (AsioMode()) {
                SetAsioSoftwareMonitoring(!SoftwareMonitoring());
            } else {
                SetOptionFlag(2, 0x4u, !MmeHardware());
            }
            return true;
        case 39698:
            if (update) {
                ui->Enable(true);
                Check(ui, AsioMode() ? SoftwareMonitoring() && HardwareChosen() : MmeHardware());
            } else if (!AsioMode()) {
                SetOptionFlag(2, 0x4u, !MmeHardware());
            } else if (SoftwareMonitoring() && HardwareChosen()) {
                // Choosing the active way once more switches software monitoring off altogether.
                SetAsioSoftwareMonitoring(false);
            } else if (SoftwareMonitoring()) {
                // Monitoring already runs in another way, so only the choice changes, and the
                // matrix has to be rebuilt here to take it up.
                SetOptionFlag(4, kFlags4DriverMonitoring, true);
                SetOptionFlag(4, kFlags4TrackMonitoring, false);
                RebuildMatrix();
            } else {
                // The choice is stored before the switch-on, which itself builds the matrix, so no
                // second rebuild is needed.
                SetOptionFlag(4, kFlags4DriverMonitoring, true);
                SetAsioSoftwareMonitoring(true);
            }
            return true;
        case 39699: case 39700: {
            const bool fx = id == 39700;
            // The hardware choice takes precedence: with both option bits set, neither of these
            // two entries counts as chosen.
            const bool chosen = fx ? FxChosen() && !HardwareChosen() : !HardwareChosen() && !FxChosen();
            if (update) {
                ui->Enable(AsioMode());
                Check(ui, AsioMode() && SoftwareMonitoring() && chosen);
            } else if (AsioMode()) {
                if (SoftwareMonitoring() && chosen) {
                    SetAsioSoftwareMonitoring(false);
                } else {
                    SetOptionFlag(4, kFlags4DriverMonitoring, false);
                    SetOptionFlag(4, kFlags4TrackMonitoring, fx);
                    if (SoftwareMonitoring()) RebuildMatrix();
                    else SetAsioSoftwareMonitoring(true);
                }
            }
            return true;
        }
        case 39719: case 39697:
            if (update) {
                ui->Enable(AsioMode());
                if (!AsioMode()) Check(ui, id == 39697);
                else Check(ui, SoftwareMonitoring() && (id == 39719 ? ManualMonitoring() : !ManualMonitoring()));
            } else if (AsioMode()) {
                // 39719 always sets the manual option, while 39697 toggles it: from manual it goes
                // to automatic, and chosen once more it goes back.
                SetOptionFlag(5, 0x10000u, id == 39719 ? true : !ManualMonitoring());
                RebuildMatrix();
            }
            return true;
        case 33278:
            if (update) Check(ui, SoftwareMonitoring());
            else SetAsioSoftwareMonitoring(!SoftwareMonitoring());
            return true;
        case 34493:
            if (update) Check(ui, !g_midiThruFlag);
            else g_midiThruFlag = !g_midiThruFlag;
            return true;
        // ---- MIDI record mode, metronome, sync, devices ----
        case 39931: case 34482: case 34483: case 34484: {
            // 39931 gives mode 0, and 34482 to 34484 give 1 to 3.
            const int32_t m = id == 39931 ? 0 : static_cast<int32_t>(id - 34481);
            if (update) Check(ui, GetSettings().MidiRecordMode == m);
            else GetSettings().MidiRecordMode = m, UpdateTransportRecordState();
            return true;
        }
        case 39824:
            if (update) Check(ui, IsMetronomeOnForMode(pi));
            else SwitchMetronome(pi, !IsMetronomeOnForMode(pi));
            return true;
        case 33007:
            // The dialog stays shut while the busy count is above zero.
            if (!update && GetBusyCount() == 0) ShowSyncDialog(pi);
            return true;
        case 39703:
            if (update) {
                ui->Enable(SyncSource());
                Check(ui, SyncSource() && !SyncSwitchedOff());
            } else {
                // The bit stores the switched-off state, so writing the negated value toggles it.
                // Without a sync source it is set, which leaves synchronisation off.
                SetOptionFlag(5, 0x4000u, SyncSource() ? !SyncSwitchedOff() : true);
                UpdateTransportRecordState();
            }
            return true;
        case 33001:
            if (update) {
                ui->Enable(Plain(pi) && !Playing());
                Check(ui, pi->pi_OutputMode != 1);
            } else if (!Playing() && Plain(pi)) {
                // Mode 1 becomes 0, and every other value becomes 1; the tick above is shown for
                // all modes but 1.
                pi->pi_OutputMode = pi->pi_OutputMode == 1 ? 0 : 1;
            }
            return true;
        case 33290: case 33291:
            // The master's multi-output mark and the mixer's switch follow the mode.
            if (!update) ApplySurroundMixMode(pi, id == 33291 ? 1 : 0);
            return true;
        case 33556:
            if (update) {
                ui->Enable(Plain(pi) && !Playing());
                Check(ui, SurroundOf(pi).SurroundOn != 0);
            }
            return true;
        case 33336:
            if (update) Check(ui, g_automationSend);
            else g_automationSend = !g_automationSend;
            return true;
        case 33508:
            if (update) Check(ui, g_automationExclusive);
            else g_automationExclusive = !g_automationExclusive;
            return true;
        case 33200: case 33201: case 33202:
            // The mode is the distance from 33200, so 33202 stands for mode 2.
            if (update) Check(ui, GetSettings().ScrubbingMode == static_cast<int32_t>(id - 33200));
            else GetSettings().ScrubbingMode = static_cast<int32_t>(id - 33200);
            return true;
        default: return false;
    }
}
