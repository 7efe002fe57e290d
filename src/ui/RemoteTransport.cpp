// Remote transport actions, winding and the delayed play.
#include "ui/RemoteTransport.h"

#include <algorithm>
#include <cmath>

#include "audio/devices/OutputDevices.h"
#include "audio/play/PlayControl.h"
#include "audio/play/PlayRange.h"
#include "audio/play/PlayState.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/base/Progress.h"
#include "engine/Records.h"

namespace {

RemoteTransportHooks& H() { return GetRemoteTransportHooks(); }
RemoteTransportState& S() { return GetRemoteTransportState(); }

// StopPlay modes of the actions.
constexpr int32_t kStopRemember = 1, kStopWind = 8, kStopShuttle = 10;
// Cursor move modes of the view.
constexpr int32_t kMoveToStart = 6, kMoveBy = 8;
constexpr int32_t kDelayedPlayTicks = 16;

ProjektInfo* Current() { return GI ? GI->gi_CurrentProject : nullptr; }
bool Playing() { return PlaybackActive != 0; }
// The range may be stored with its ends swapped, so the smaller one counts as the cursor position.
int32_t RangeStart(ProjektInfo* pi) { return std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right); }

// Span / width of the current display section (0 without one).
double SectionRatio(ProjektInfo* pi) {
    int32_t a = 0, b = 0, w = 0;
    if (!pi || !H().displaySection || !H().displaySection(pi, &a, &b, &w) || w <= 0) return 0.0;
    // Samples per pixel, for example: a section from 0 to 96000 shown 800 wide gives 120.
    return static_cast<double>(b - a) / w;
}

double WindSpeed(ProjektInfo* pi) { return std::max(1.0, SectionRatio(pi) * 2.0); }

// Truncates before doubling, unlike WindSpeed: a ratio of 120.7 gives 240 here and 241.4 there,
// and a ratio below 1 falls back to a step of 1.
int32_t ShuttleStep(ProjektInfo* pi) {
    return std::max<int32_t>(1, 2 * static_cast<int32_t>(std::trunc(SectionRatio(pi))));
}

void Stop(int32_t mode) {
    if (Playing()) StopPlay(mode);
}

void MoveLeft(ProjektInfo* pi, int32_t amount, int32_t mode) {
    if (H().moveCursorLeft) H().moveCursorLeft(pi, amount, mode);
}
void MoveRight(ProjektInfo* pi, int32_t amount, int32_t mode) {
    if (H().moveCursorRight) H().moveCursorRight(pi, amount, mode);
}

// Brings the cursor back into view while keeping the section's span; a cursor on either edge
// counts as visible. With length 100000 and section 0 to 30000, a cursor at 80000 would give 80000
// to 110000, which is pulled back to 70000 to 100000. To the left, the section ends at the cursor:
// 50000 to 80000 with the cursor at 20000 would start at -10000 and becomes 0 to 30000.
void Page(ProjektInfo* pi) {
    int32_t a = 0, b = 0, w = 0;
    if (!H().displaySection || !H().displaySection(pi, &a, &b, &w)) return;
    const int32_t d = b - a, c = RangeStart(pi), length = pi->pi_Length;
    if (b < c) {
        // 64 bits, because cursor plus span can exceed the 32-bit range before it is limited to
        // the length.
        int64_t na = c, nb = static_cast<int64_t>(c) + d;
        if (nb > length) {
            na = static_cast<int64_t>(length) - d;
            nb = length;
        }
        if (H().applyDisplayView) H().applyDisplayView(pi, static_cast<int32_t>(na), static_cast<int32_t>(nb));
    } else if (c < a) {
        int64_t na = static_cast<int64_t>(c) - d, nb = c;
        if (na < 0) {
            na = 0;
            nb = d;
        }
        if (H().applyDisplayView) H().applyDisplayView(pi, static_cast<int32_t>(na), static_cast<int32_t>(nb));
    }
}

}  // namespace

RemoteTransportHooks& GetRemoteTransportHooks() {
    static RemoteTransportHooks h;
    return h;
}

RemoteTransportState& GetRemoteTransportState() {
    static RemoteTransportState s;
    return s;
}

void RemoteHome(ProjektInfo* pi) {
    S().action = 0;
    // Must be read before the stop below, or RemoteResumePlay would find nothing to resume.
    S().wasPlaying = Playing();
    Stop(kStopRemember);
    if (H().mmcMaster && H().mmcMaster()) {
        if (H().sendMmcRewind) H().sendMmcRewind();
    } else if (pi) {
        MoveLeft(pi, 0, kMoveToStart);
    }
}

void RemoteStop(ProjektInfo* pi) {
    (void)pi;
    S().action = 3;
    Stop(kStopWind);
    StopWinding();
    ClearScrubIdle();
    CancelDelayedPlay();
}

// During playback this just stops and remembers that it was playing; otherwise it moves one step.
// Either way action and windSpeed are set, and TickWinding continues from them once winding is
// started.
void RemoteCursorLeft(ProjektInfo* pi) {
    S().action = 1;
    S().windSpeed = WindSpeed(pi);
    if (Playing()) {
        S().wasPlaying = true;
        StopPlay(kStopWind);
    } else if (pi) {
        MoveLeft(pi, static_cast<int32_t>(S().windSpeed), kMoveBy);
    }
}

void RemoteCursorRight(ProjektInfo* pi) {
    S().action = 5;
    S().windSpeed = WindSpeed(pi);
    if (Playing()) {
        S().wasPlaying = true;
        StopPlay(kStopWind);
    } else if (pi) {
        MoveRight(pi, static_cast<int32_t>(S().windSpeed), kMoveBy);
    }
}

void RemoteResumePlay(ProjektInfo* pi) {
    if (!S().wasPlaying || Playing() || !pi) return;
    // Cleared before loading, so a failed preload is not tried again by a later key release.
    S().wasPlaying = false;
    if (PreLoadPlay(pi, GetPlaybackSpeed(), PRELOAD_INTERACTIVE)) StartPlay(pi, 0);
}

void RemotePlay(ProjektInfo* pi) {
    S().action = 4;
    if (!pi) return;
    pi->pi_Flags &= ~(0x10u | 0x400000u);
    // A negative speed from reverse play is turned round, so play runs forward at the same rate.
    if (GetPlaybackSpeed() < 0) SetPlaybackSpeed(-GetPlaybackSpeed());
    if (Playing()) {
        // While already playing, play does not restart. An empty range, meaning a plain cursor, is
        // moved to the render position; a real selection is left alone.
        if (pi->pi_RangeInfo.ri_Left == pi->pi_RangeInfo.ri_Right) {
            AudioOutUnit* unit = GetOutputUnit(pi);
            if (unit && H().setRangeBounds) H().setRangeBounds(pi, GetRenderPosition(unit), -1);
        }
        return;
    }
    if (H().startProjectPlayback) H().startProjectPlayback(pi);
}

void RemoteRecord(ProjektInfo* pi) {
    S().action = 6;
    const bool recording = H().isRecording && H().isRecording();
    // Sent before the pending check below, so the MMC play goes out even when this call then
    // returns early.
    if (H().mmcMaster && H().mmcMaster() && !recording && H().sendMmcPlay) H().sendMmcPlay();
    if (H().recordPending && H().recordPending()) return;
    if (H().recordPrepared && H().recordPrepared()) {
        if (pi && H().startPreparedRecord) H().startPreparedRecord(pi);
    } else if (!(H().startRecordFromDialog && H().startRecordFromDialog())) {
        ProjektInfo* rec = H().recordingProject ? H().recordingProject() : nullptr;
        // Either the given project or the one being recorded having kind 2 selects the first
        // command.
        const bool isVirtual = (pi && pi->pi_Kind == 2) || (rec && rec->pi_Kind == 2);
        if (H().postFrameCommand) H().postFrameCommand(isVirtual ? 33217u : 32903u);
    }
    if (H().updateTransportRecordState) H().updateTransportRecordState();
}

// Mode 1 accelerates, mode 2 keeps the speed and 0 is off. Direction and starting speed are not
// set here; they come from RemoteCursorLeft or RemoteCursorRight.
void StartWinding(bool constant) { S().windMode = constant ? 2 : 1; }
void StopWinding() { S().windMode = 0; }
void ArmScrubIdle() { S().scrubIdle = 1; }
void RestartScrubIdle() {
    // Restarts a running count but does not arm one that is off.
    if (S().scrubIdle > 0) S().scrubIdle = 1;
}
void ClearScrubIdle() { S().scrubIdle = 0; }

// A further request restarts the countdown, so several in quick succession lead to one play after
// the last of them.
void ArmDelayedPlay() {
    ++S().delayedPlayRequests;
    S().delayedPlayTicks = 0;
}

void CancelDelayedPlay() {
    S().delayedPlayRequests = 0;
    S().delayedPlayTicks = 0;
}

void TickDelayedPlay() {
    if (S().delayedPlayRequests <= 0) return;
    // The first 15 ticks return here and the 16th starts play.
    if (++S().delayedPlayTicks < kDelayedPlayTicks) return;
    // Clears the requests first, so the next tick does not start play again.
    CancelDelayedPlay();
    RemotePlay(Current());
}

void TickWinding() {
    ProjektInfo* pi = Current();
    RemoteTransportState& s = S();
    if (s.windMode > 0 && pi && s.action != -1) {
        // Grows by 11 percent a tick: 240 becomes 266.4, then about 295.7.
        if (s.windMode == 1) s.windSpeed *= 1.11;
        // The speed keeps growing without a bound, and converting a double outside the 32-bit
        // range is undefined, so it is capped before the cast.
        const int32_t step = static_cast<int32_t>(std::min(s.windSpeed, 2147483647.0));
        if (s.action == 1) {
            MoveLeft(pi, step, kMoveBy);
            if (RangeStart(pi) < 1) StopWinding();
        } else if (s.action == 5) {
            MoveRight(pi, step, kMoveBy);
            if (RangeStart(pi) >= pi->pi_Length) StopWinding();
        }
        // Runs after the move, so the view follows the new cursor position.
        Page(pi);
    }
    if (s.scrubIdle >= 1) {
        if (pi && H().scrubModeOn && H().scrubModeOn(pi)) {
            const int32_t slot = H().scrubKind && H().scrubKind() == 4 ? 29 : 33;
            const int32_t limit = std::clamp(H().optionValue ? H().optionValue(slot) : 1, 1, 10);
            const int32_t old = s.scrubIdle++;
            // Compares the count before the increment. Armed at 1 with a limit of 3, three ticks
            // pass and the fourth calls the stop hook with 5; later ticks call it again until the
            // count is reset.
            if (limit < old && H().scrubIdleStop) H().scrubIdleStop(s.scrubIdle);
        } else {
            // Leaving scrub mode, or having no project, disarms the count.
            s.scrubIdle = 0;
        }
    }
}

void RemoteTransportKeyDown(int32_t type) {
    ProjektInfo* pi = Current();
    S().lastKey = type;
    switch (type) {
        // Types 16 and 17 step left, 18 and 19 right. Playback is stopped first and remembered,
        // and the key release resumes it through RemoteResumePlay.
        case 16: case 17: case 18: case 19: {
            if (H().shuttleTimer) H().shuttleTimer(true);
            S().shuttleStep = ShuttleStep(pi);
            if (Playing()) {
                S().wasPlaying = true;
                StopPlay(kStopShuttle);
            } else if (pi) {
                if (type <= 17) MoveLeft(pi, S().shuttleStep, kMoveBy);
                else MoveRight(pi, S().shuttleStep, kMoveBy);
            }
            break;
        }
        case 20: case 21: Stop(kStopWind); break;
        case 22:
            if (!pi) break;
            pi->pi_Flags &= ~(0x10u | 0x400000u);
            if (Playing()) {
                RemotePlay(pi);
            } else if (PreLoadPlay(pi, 1.0, PRELOAD_INTERACTIVE)) {
                StartPlay(pi, 0);
            }
            break;
        case 24:
            if (H().showRecordDialog) H().showRecordDialog();
            break;
        case 28:
            if (Playing() && pi && H().markPlayPosition) H().markPlayPosition(pi);
            break;
        default: break;
    }
}

void RemoteTransportKeyUp(int32_t type) {
    // Only the shuttle keys stop the timer and resume play; any release resets lastKey to -1.
    if (type >= 16 && type <= 19) {
        if (H().shuttleTimer) H().shuttleTimer(false);
        RemoteResumePlay(Current());
    }
    S().lastKey = -1;
}
