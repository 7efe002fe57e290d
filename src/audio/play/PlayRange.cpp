// Play range, cursor and relocation.
#include "audio/play/PlayRange.h"

#include <algorithm>

#include "audio/play/PlayState.h"
#include "audio/play/Playback.h"
#include "audio/record/RecordPunch.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/base/Progress.h"

// Set by a deferred RelocatePlay, which stops without starting again, and cleared by
// RestartPendingRelocation.
int32_t RelocationPending = 0;

namespace {

// The stored loop is separate from the project's selection, so moving the cursor does not change
// it.
int32_t g_loopStart = 0, g_loopEnd = 0;
// A one-time override for the next resync in UpdatePlaybackRange; 0 means none.
int32_t g_forcedRenderPosition = 0;

int32_t PreRollSamples(ProjektInfo* pi) {
    const int32_t rate = pi && pi->pi_SampleRate > 0 ? pi->pi_SampleRate : 44100;
    // The product needs 64 bits: 60000 ms at 48000 Hz is 2.88 billion before the division. 2000 ms
    // at 44100 Hz gives 88200 samples.
    return static_cast<int32_t>(static_cast<int64_t>(PreRollMillis()) * rate / 1000);
}

bool Scrubbing() {
    AudioEngineHooks& h = GetAudioEngineHooks();
    return h.keyboardScrubActive && h.keyboardScrubActive();
}

ProjektInfo* PlayingProject() {
    AudioEngineHooks& h = GetAudioEngineHooks();
    if (h.playingProject) return h.playingProject();
    return GetAudioOutUnits()[0].pu_Project;
}

}  // namespace

// The result may be empty, with start equal to end; UpdatePlaybackRange widens that case. Either
// output pointer may be null.
void ComputePlaybackRange(ProjektInfo* pi, int32_t left, int32_t right, uint32_t mode, int32_t* start, int32_t* end) {
    const int32_t pre = PreRollSamples(pi);
    const int32_t lo = std::min(left, right), hi = std::max(left, right);
    const int32_t length = pi ? pi->pi_Length : 0;
    int32_t s, e;
    // With both bits set, play covers what follows the selection, up to the project's end.
    if ((mode & 0x40) && (mode & 0x10)) {
        s = hi;
        e = length;
    } else if (mode & 0x40) {
        // Play runs from the loop start to the next selection edge. With a selection of 1000 to
        // 5000, a loop start of 500 gives 500 to 1000, 3000 gives 3000 to 5000, and 6000 falls
        // back to 0 to 1000.
        s = g_loopStart;
        if (g_loopStart <= lo) e = lo;
        else if (g_loopStart <= hi) e = hi;
        else {
            s = 0;
            e = lo;
        }
    } else {
        // The whole value is compared, not single bits, so an unlisted combination plays the
        // selection. That is why 0x200008 has its own case.
        switch (mode) {
            case 1: s = 0; e = length; break;
            case 0x80: s = left; e = std::min(left + pre, length); break;
            case 0x100: s = hi; e = std::min(right + pre, length); break;
            case 0x200:
            // With a pre-roll of 88200 and a left edge of 50000, the start is held at 0 and the
            // range is 0 to 50000.
            case 0x800: s = std::max(left - pre, 0); e = lo; break;
            case 0x400: s = std::max(right - pre, 0); e = right; break;
            case 0x200000:
            case 0x200008:
                // The loop is clamped to the project, and its end cannot fall before its start.
                s = std::min(std::max(g_loopStart, 0), length);
                e = std::min(std::max(s, g_loopEnd), length);
                break;
            case 0x2000000: s = std::max(left - pre, 0); e = std::min(right + pre, length); break;
            default: s = lo; e = hi; break;
        }
    }
    if (start) *start = s;
    if (end) *end = e;
}

int UpdatePlaybackRange(AudioOutUnit* u, int* changed) {
    if (!u || !u->pu_Project) return 0;
    ProjektInfo* pi = u->pu_Project;
    // Bit 0x10 is dropped so that it does not disturb the exact match on the mode. In the 0x40
    // modes it has a meaning, so the full flags are passed on there.
    const uint32_t mode = u->pu_PlayFlags & ~0x10u;
    AudioEngineHooks& h = GetAudioEngineHooks();
    bool directionChanged = false;
    // The change is cleared as it is handled, so each one is processed once.
    if (UnitDirectionChanged(u)) {
        directionChanged = true;
        ClearUnitDirectionChanged(u);
        u->pu_ResyncFlags |= 0x10;
        const double s = GetUnitPlaybackSpeed(u);
        RangeInfo& r = pi->pi_RangeInfo;
        const bool bare = r.ri_Left == r.ri_Right;
        if (s < 0) {
            // Reverse play continues from the render position and takes a bare cursor along. If
            // that position is not above 0, the cursor's place is kept as the forced position for
            // the resync below.
            const int32_t p = u->pu_RenderPosition;
            if (p > 0) {
                u->pu_ReadPosition = p;
                if (bare) r.ri_Left = r.ri_Right = p;
            } else if (bare) {
                g_forcedRenderPosition = r.ri_Left;
            }
            pi->pi_PlayModeWord |= 0x10;
        } else if (s > 0) {
            u->pu_ReadPosition = u->pu_RenderPosition;
            if (bare) r.ri_Left = r.ri_Right = u->pu_RenderPosition;
            pi->pi_PlayModeWord &= ~0x10u;
        }
        if (s != 0 && h.notifyPlaybackStarted) h.notifyPlaybackStarted(pi);
        u->pu_ResyncFlags &= ~0x02u;
    }
    const bool backwards = (pi->pi_PlayModeWord & 0x10) != 0;
    int32_t start, end;
    if (Scrubbing()) {
        start = 0;
        end = pi->pi_Length;
    } else {
        ComputePlaybackRange(pi, pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right,
                             (mode & 0x40) ? u->pu_PlayFlags : mode, &start, &end);
        // A bare cursor plays to the project's end, or backwards to its start. With a length of
        // 1000, cursor 400 gives 400 to 1000, or 0 to 400 backwards. A cursor already at the far
        // end gives the whole project.
        if (start == end) {
            const int32_t c = start;
            if (!backwards) {
                start = c == pi->pi_Length ? 0 : c;
                end = pi->pi_Length;
            } else {
                start = 0;
                end = c == 0 ? pi->pi_Length : c;
            }
        }
    }
    if (h.dragOverride && h.dragOverride()) {
        start = 0;
        end = pi->pi_Length;
    }
    // The added latency can put the end beyond pi_Length.
    if (mode != 0 && !(mode & 0x40) && !(mode & 0x800)) end += pi->pi_PluginLatency;
    u->pu_RangeStart = start;
    u->pu_RangeEnd = end;
    if (u->pu_ReadPosition < start || u->pu_ReadPosition >= end) u->pu_ReadPosition = backwards ? end : start;
    bool outOfStep = false;
    if (!directionChanged) {
        // The read position should be the render position plus the frames since the last resync,
        // wrapped in the range. In 1000 to 5000, render position 4500 and 9000 frames leave a rest
        // of 1000, so 5500 wraps to 1500. The minimum of 1 prevents a division by zero on an empty
        // range.
        const int32_t L = std::max(end - start, 1);
        const int32_t r = u->pu_FramesSinceResync % L;
        int32_t expected;
        if (!backwards) {
            expected = u->pu_RenderPosition + r;
            if (expected >= end) expected = expected - end + start;
        } else {
            expected = u->pu_RenderPosition - r;
            if (expected < start) expected += L;
        }
        outOfStep = u->pu_ReadPosition != expected;
    }
    // A resync makes the read position, or the forced one, the new base and counts frames from
    // zero again. The changed flag is only ever set here, so the caller must clear it beforehand.
    if (directionChanged || outOfStep) {
        if (Scrubbing() || PlaybackScrubbing) u->pu_ResyncFlags |= 0x10;
        u->pu_RenderPosition = g_forcedRenderPosition > 0 ? g_forcedRenderPosition : u->pu_ReadPosition;
        g_forcedRenderPosition = 0;
        u->pu_FramesSinceResync = 0;
        if (changed) *changed = 1;
    }
    return end - start > 0 ? 1 : 0;
}

int32_t GetRenderPosition(AudioOutUnit* u) { return u ? u->pu_RenderPosition : 0; }

void SetStoredLoopRange(int32_t start, int32_t end) {
    g_loopStart = start;
    g_loopEnd = end;
}
int32_t GetStoredLoopStart() { return g_loopStart; }
int32_t GetStoredLoopEnd() { return g_loopEnd; }

void MoveStoredLoopRangeToCursor(ProjektInfo* pi) {
    // The loop keeps its length unless the project ends first: 1000 to 3000 moved to cursor 9000
    // in a project of 10000 becomes 9000 to 10000. An empty loop is left alone.
    if (!pi || g_loopEnd - g_loopStart <= 0) return;
    const int32_t length = g_loopEnd - g_loopStart;
    g_loopStart = std::clamp(pi->pi_RangeInfo.ri_Left, 0, pi->pi_Length);
    g_loopEnd = std::clamp(g_loopStart + length, g_loopStart, pi->pi_Length);
}

int32_t SetCursorPosition(ProjektInfo* pi, int32_t position, uint32_t flags, int32_t section) {
    if (!pi) return 0;
    AudioEngineHooks& h = GetAudioEngineHooks();
    const bool recording = h.recordingActive && h.recordingActive();
    // A refused position is returned unchanged, so the result does not tell the caller that the
    // cursor stayed where it was.
    if (position > pi->pi_Length || (recording && PlaybackActive)) return position;
    if (position < 0) position = 0;
    RangeInfo& r = pi->pi_RangeInfo;
    const bool replaced = r.ri_Left != r.ri_Right;
    // The history hook must run while the old selection still stands in the range.
    if (replaced && h.keepRangeHistory) h.keepRangeHistory(pi);
    if ((flags & 0x10) && h.centerViewOnPosition)
        h.centerViewOnPosition(pi, position, section == -1 ? pi->pi_CurrentDisplay : section);
    // The overlay is drawn once with the old range and once with the new one, so this call has to
    // come before the range changes.
    if (h.drawRangeOverlay) h.drawRangeOverlay(pi, 0);
    r.ri_Left = r.ri_Right = position;
    if (h.drawRangeOverlay) h.drawRangeOverlay(pi, (flags & 0x10) ? 3 : 0);
    if (flags & 0x02) {
        if (h.updateRangeStatus) h.updateRangeStatus(pi, flags & 0x08);
        if (replaced && h.drawTimeRulers) h.drawTimeRulers(pi);
    }
    // This follows the range change because the restarted playback takes its start from the range.
    if (flags & 0x01) RelocatePlay(pi, 0);
    if (h.pannersAtPosition) h.pannersAtPosition(pi, position);
    return h.notifyPlayPositionSet ? h.notifyPlayPositionSet(pi, position, (flags >> 3) & 1) : position;
}

int RelocatePlay(ProjektInfo* pi, int deferred) {
    if (!pi || pi != PlayingProject() || !PlaybackActive) return 0;
    AudioEngineHooks& h = GetAudioEngineHooks();
    // Input monitoring is off during the stop and restart, and its former state is put back on
    // both ways out.
    const bool monitoring = h.inputMonitoring && h.inputMonitoring();
    if (h.setInputMonitoring) h.setInputMonitoring(false);
    if (h.resetAllAudioOutUnits) h.resetAllAudioOutUnits(pi);
    // Flag 0x20 keeps the cursor, which the caller may have just set and from which play starts
    // again.
    if (h.stopPlay) h.stopPlay(0x20);
    else StopPlay(0x20);
    const uint32_t options = h.recordPlayOptions ? h.recordPlayOptions() : 0;
    const uint32_t recordState = PunchState;
    // In this recording state playback stays stopped, even for a deferred call, and the result is
    // still 1.
    if (pi->pi_Kind == 2 && (options & 0x0C) && (recordState & 0x28)) {
        if (h.setInputMonitoring) h.setInputMonitoring(monitoring);
        PreloadState = 0;
        return 1;
    }
    if (deferred) RelocationPending = 1;
    else if (h.startProjectPlayback) h.startProjectPlayback(pi, 0x8000);
    if (h.setInputMonitoring) h.setInputMonitoring(monitoring);
    return 1;
}

int RestartPendingRelocation() {
    if (!RelocationPending) return 0;
    AudioEngineHooks& h = GetAudioEngineHooks();
    const bool monitoring = h.inputMonitoring && h.inputMonitoring();
    if (h.setInputMonitoring) h.setInputMonitoring(false);
    // The project is looked up now, not remembered from the deferred call. If there is none, the
    // request is still dropped.
    ProjektInfo* pi = PlayingProject();
    if (pi && h.startProjectPlayback) h.startProjectPlayback(pi, 0x8000);
    RelocationPending = 0;
    if (h.setInputMonitoring) h.setInputMonitoring(monitoring);
    return 1;
}
