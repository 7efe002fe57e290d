// Play position following: the estimate, the due events and the cursor.
#include "audio/play/PlayFollow.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "audio/midi/MidiInput.h"
#include "audio/devices/OutputDevices.h"
#include "audio/devices/OutputUnits.h"
#include "audio/play/PlayControl.h"
#include "audio/play/PlayServices.h"
#include "audio/play/PlayState.h"
#include "audio/play/PlaybackSpeed.h"
#include "audio/play/PlaybackThread.h"
#include "audio/render/RenderBlock.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/base/Locks.h"
#include "engine/memory/Pools.h"
#include "engine/base/Progress.h"
#include "engine/projects/Registry.h"
#include "engine/timeline/TrackDisplay.h"
#include "platform/os/threads/Clock.h"

namespace {

// FollowPlayPosition compares each new position with this one and reports a smaller one to
// FollowVideo as a loop jump.
int32_t g_lastShown = 0;
// Kept so that the video's rate hook is called only when the playback speed differs from the last
// one seen.
double g_videoSpeed = 1.0;
int32_t g_cursorDrawn = -1;
// INT32_MIN stands for no cursor pixel yet, so the first position after a reset does not match and
// is drawn.
int32_t g_lastCursorPixel = INT32_MIN;
bool g_dialogPlaced = false;
int32_t g_dialogLeft = 0, g_dialogTop = 0;

PlayServiceHooks& H() { return GetPlayServiceHooks(); }

// Without the hook the answer is false.
bool Scrubbing() {
    AudioEngineHooks& h = GetAudioEngineHooks();
    return h.keyboardScrubActive && h.keyboardScrubActive();
}

// Whether display section `s` shows track number `t`.
bool SectionShowsTrack(ProjektInfo* pi, int32_t s, int32_t t) {
    return t >= pi->pi_VisibleStartChannels[s] && t <= pi->pi_VisibleEndChannels[s];
}

// UpdatePlayCursor calls this twice per track, with the old position to erase the line and with
// the new one to draw it. A negative position means there is no line, and a pi_Displays of zero
// still counts as one section.
void DrawCursorInSections(ProjektInfo* pi, SampleInfo* track, int32_t index, int32_t position) {
    if (!H().drawCursorLine || position < 0) return;
    const int32_t sections = std::clamp(pi->pi_Displays, 1, 3);
    for (int32_t s = 0; s < sections; ++s)
        if (SectionShowsTrack(pi, s, index)) H().drawCursorLine(pi, track, s, position);
}

// Page mode: the first display section of a track pages when the cursor leaves
// it or comes within a twelfth of its width of the edge it runs towards.
bool PageSection(ProjektInfo* pi, TrackDisplay* td, int32_t p) {
    const int32_t start = td->td_VisibleStart, end = td->td_VisibleEnd;
    // A view of 0 to 1200 has a width of 1200 and a margin of 100, so forward play pages once the
    // cursor passes 1100.
    const int32_t w = end - start, margin = w / 12, length = pi->pi_Length;
    int32_t s = start, e = end;
    if (!(pi->pi_PlayModeWord & 0x10)) {
        if (p < start) {
            s = std::max(p, 0);
            e = std::min(s + w, length);
        } else if (p > end - margin) {
            // The cursor lands one margin inside the left edge: with a width of 1200 and a margin
            // of 100, 1150 gives 1050 to 2250. In a project of 2000 samples the end is cut to 2000
            // and the start becomes 800, which keeps the width.
            e = std::min(p + w - margin, length);
            s = std::max(e - w, 0);
        }
    } else {
        if (p < start + margin) {
            // Backwards, the cursor lands one margin inside the right edge: 5050 with a width of
            // 1200 gives 3950 to 5150. Too close to the project start for that, the view becomes 0
            // to the width.
            if (p + margin <= w) {
                s = 0;
                e = w;
            } else {
                e = std::min(p + margin, length);
                s = std::max(e - w, 0);
            }
        } else if (p > end) {
            e = std::min(p + w, length);
            s = std::max(e - w, 0);
        }
    }
    // At the project's end the page can come out where it already is. Returning false then spares
    // the caller a redraw on each step.
    if (s == start && e == end) return false;
    td->td_VisibleStart = s;
    td->td_VisibleEnd = e;
    return true;
}

void FollowVideo(ProjektInfo* pi, int32_t u, bool loopJump) {
    // Both bits, 0x1 and 0x4, must be set; one alone does not make the video follow.
    if ((pi->pi_LinkFlags & 0x5u) != 0x5u) return;
    const int32_t rate = pi->pi_SampleRate > 0 ? pi->pi_SampleRate : 44100;
    // Ratio and offset work in samples before the conversion to milliseconds. With ratio 1, offset
    // 44100 and rate 44100, position 22050 gives 1500 ms. A negative result lies before the
    // video's start and is ignored.
    const double ms = (u * pi->pi_LinkRatio + pi->pi_LinkOffset) * 1000.0 / rate;
    if (ms < 0) return;
    const uint32_t sync = GetMidiLayerServices().SyncFlags;
    const bool syncOut = (sync & 0x3u) && !(GetEngineSettings().Flags5 & 0x4000u);
    // While sync output is on, the video is followed only if sync bit 0x4 is set as well.
    if (syncOut && !(sync & 0x4u)) return;
    const int32_t at = static_cast<int32_t>(ms);
    // After a jump the video is first located and then played from the same time; the steps below
    // still run.
    if (loopJump) {
        if (H().locateVideo) H().locateVideo(pi, at);
        if (H().playLinkedVideo) H().playLinkedVideo(pi, at);
    }
    const double speed = GetPlaybackSpeed();
    if (speed != g_videoSpeed) {
        if (H().setVideoRate) H().setVideoRate(pi, speed);
        g_videoSpeed = speed;
    }
    // Without the length hook the video counts as endless, so the end tests below do not hold it
    // back.
    const int32_t length = H().videoLengthMs ? H().videoLengthMs(pi) : INT32_MAX;
    // A video of the picture sources keeps its own clock in step with the audio.
    if ((pi->pi_LinkFlags & 0x500u) == 0x500u) {
        if (at < length && H().followVideoClock) H().followVideoClock(pi, at);
        return;
    }
    if (at >= length || !H().getVideoPosition) return;
    int32_t video = 0;
    // A video that can give no position is started at the wanted time instead of being corrected.
    if (!H().getVideoPosition(pi, &video)) {
        if (H().playLinkedVideo) H().playLinkedVideo(pi, at);
        return;
    }
    // Small drift is tolerated so that the video is not relocated on every step: at 2000 ms a
    // video at 1900 is left alone, one at 1840 is moved.
    if ((pi->pi_LinkFlags & 0x100u) && std::abs(video - at) > 150 && H().locateVideo) H().locateVideo(pi, at);
}

}  // namespace

int32_t LastShownPosition() { return g_lastShown; }
int32_t CursorDrawnPosition() { return g_cursorDrawn; }

void ResetPlayFollower() {
    // Starting from 0 keeps the first shown position of a new playback from looking like a loop
    // jump.
    g_lastShown = 0;
    g_videoSpeed = 1.0;
    g_lastCursorPixel = INT32_MIN;
}

int64_t EstimatePlayPosition() {
    const PlayClock& c = GetPlayClock();
    const uint32_t now = plat::os::GetTickCount();
    // The unsigned difference read as signed survives the wrap of the tick counter: a stamp of
    // 0xFFFFFFFB and a tick of 5 give 10 ms. With a device position of 990 ms that makes 1000 ms,
    // or 44100 samples at 44100 Hz.
    const double ms = static_cast<double>(static_cast<int32_t>(now - c.pc_TimeStamp)) + c.pc_PositionMs;
    return static_cast<int64_t>(std::floor(ms * (c.pc_Rate > 0 ? c.pc_Rate : 44100) / 1000.0));
}

int32_t GetRecordPlayPosition(ProjektInfo*) {
    AudioEngineHooks& h = GetAudioEngineHooks();
    if (!(h.recordingActive && h.recordingActive()) || (GetEngineSettings().Flags & 0x4u)) return -1;
    const AudioInUnit* units = GetAudioInUnits();
    // The first primary unit that has a device handle answers; a primary unit without one is
    // passed over.
    for (int i = 0; i < kMaxUnits; ++i)
        if (units[i].ru_Primary && units[i].ru_DeviceHandle) return units[i].ru_RecordPosition;
    return -1;
}

// The clock estimate only decides which queued events are due. The position shown is the one the
// event carries, which is a place in the project and not device time.
void FollowPlayPosition() {
    if (!PlaybackActive) return;
    const int64_t e = EstimatePlayPosition();
    const uint32_t now = plat::os::GetTickCount();
    PlayClock& clock = GetPlayClock();
    ProjektInfo* pi = GetPlayProject();
    // A negative stop position means none is set. Output stops only once the estimate has passed
    // the position, and nothing queued is shown in that step.
    if (clock.pc_StopPosition >= 0 && clock.pc_StopPosition < e) {
        StopAudioOutput(pi, 0);
        SpaceBarState = 0;
        return;
    }
    bool due = false;
    int64_t latest = INT64_MIN;
    int32_t u = 0;
    if (GI) {
        ListAccess la(1);
        if (la.Failed()) return;
        EngineNode* n = GetHeadNode(&GI->gi_PositionQueue);
        while (n) {
            // The next node is fetched first because the current one may be removed and freed
            // below.
            EngineNode* next = GetNextNode(n);
            auto* pp = FromNode<PeakPositionListEntry>(n);
            const int64_t at = StampFrames(pp);
            if (at <= e) {
                // All due events leave the queue but only the one with the latest stamp is shown.
                // With stamps 100, 300 and 500 and an estimate of 400, the position of 300 is
                // shown and 500 waits. On equal stamps the later one in the queue wins.
                if (at >= latest) {
                    latest = at;
                    u = StampPosition(pp);
                }
                due = true;
                RemoveNode(n, &GI->gi_PositionQueueCount);
                FreePeakPositionListEntry(pp);
            }
            n = next;
        }
    }
    AudioOutUnit* unit = pi ? GetOutputUnit(pi) : nullptr;
    if (due && unit && pi) {
        const int32_t rate = pi->pi_SampleRate > 0 ? pi->pi_SampleRate : 44100;
        clock.pc_ShownPosition = u;
        clock.pc_ShownPositionMs = static_cast<double>(u) * 1000.0 / rate;
        unit->pu_PlayPosition = u;
        unit->pu_PositionCopy = u;
        const EngineSettings& s = GetEngineSettings();
        // In centre mode UpdatePlayCursor redraws the bars itself, so they are redrawn here only
        // in page mode or when the view does not follow.
        if ((!ShouldFollowPlayback(pi) || (s.Flags & 0x2u)) && H().redrawPositionBars) H().redrawPositionBars(pi);
        if ((pi->pi_Flags & 0x200000u) || Scrubbing()) {
            UpdatePlayCursor(unit);
        } else {
            SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
            const TrackDisplay* td = first ? &first->si_Displays[0] : nullptr;
            const int32_t pixel = td ? SampleToPixelUnclipped(td, u) : 0;
            // The first track's display stands for all views: while the cursor stays on the same
            // visible pixel only the time displays are updated, which saves redrawing.
            if (!td || pixel != g_lastCursorPixel || u < td->td_VisibleStart || u > td->td_VisibleEnd) {
                UpdatePlayCursor(unit);
                g_lastCursorPixel = pixel;
            } else if (!(GetMidiLayerServices().SyncFlags & 0x4u) && H().showPositionInTimeDisplays) {
                H().showPositionInTimeDisplays(pi, u);
            }
        }
        // Only an empty range, a bare cursor, is carried along; a real selection is left as it is.
        if ((pi->pi_Flags & 0x200000u) && pi->pi_RangeInfo.ri_Left == pi->pi_RangeInfo.ri_Right)
            pi->pi_RangeInfo.ri_Left = pi->pi_RangeInfo.ri_Right = u;
        // This has to be worked out before g_lastShown takes the new position.
        const bool loopJump = u < g_lastShown;
        FollowVideo(pi, u, loopJump);
        g_lastShown = u;
        if (H().midiEditorFollowPosition) H().midiEditorFollowPosition(pi, u, -1);
        if (H().elasticEditorFollowPosition) H().elasticEditorFollowPosition(pi, u);
    }
    // Unlike positions, every due meter event is passed on, and the track meters are then redrawn
    // once for all of them.
    bool shown = false;
    if (GI) {
        ListAccess la(1);
        if (la.Failed()) return;
        EngineNode* n = GetHeadNode(&GI->gi_MeterList);
        while (n) {
            EngineNode* next = GetNextNode(n);
            auto* pp = FromNode<PeakPositionListEntry>(n);
            if (StampFrames(pp) <= e) {
                if (H().showMeterEvent) H().showMeterEvent(pi, pp, now);
                shown = true;
                RemoveNode(n, &GI->gi_MeterCount);
                FreePeakPositionListEntry(pp);
            }
            n = next;
        }
    }
    AudioEngineHooks& eh = GetAudioEngineHooks();
    if (shown && unit && pi && eh.redrawTrackMeters) eh.redrawTrackMeters(pi);
}

void UpdatePlayCursor(AudioOutUnit* unit) {
    // A project is still open when it is an open wave project or an open virtual project.
    if (!unit || !unit->pu_Primary || !unit->pu_Project) return;
    if (!IsProjektValid(unit->pu_Project) && !IsVirtualProjekt(unit->pu_Project)) return;
    ProjektInfo* pi = unit->pu_Project;
    const int32_t p = unit->pu_PlayPosition;
    const int32_t old = unit->pu_CursorPosition;
    // Set while the drawing hooks run, so that they can ask for it through CursorDrawnPosition.
    g_cursorDrawn = p;
    if (ShouldFollowPlayback(pi)) {
        const bool page = (GetEngineSettings().Flags & 0x2u) != 0;
        bool changed = false;
        int32_t index = 0;
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++index) {
            TrackDisplay* td = &t->si_Displays[0];
            DrawCursorInSections(pi, t, index, old);  // erase the old line
            if (p >= 0) {
                if (page) {
                    changed |= PageSection(pi, td, p);
                } else {
                    const int32_t w = td->td_VisibleEnd - td->td_VisibleStart;
                    // The cursor is centred except near the ends. With a width of 1000 and a
                    // length of 10000, position 5000 starts the view at 4500, 200 at 0 and 9900 at
                    // 9000. A view wider than the project starts at 0.
                    const int32_t start = std::clamp(p - w / 2, 0, std::max(0, pi->pi_Length - w));
                    if (start != td->td_VisibleStart) {
                        td->td_VisibleStart = start;
                        td->td_VisibleEnd = start + w;
                        changed = true;
                    }
                }
            }
        }
        // Page mode updates the displays only after a page turn, centre mode on every call.
        if ((changed || !page) && H().updateDisplays) H().updateDisplays(pi);
        // The new line is drawn in a second pass, after the displays were updated, so that the
        // update does not paint over it.
        index = 0;
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++index)
            DrawCursorInSections(pi, t, index, p);
        if (!page && H().redrawPositionBars) H().redrawPositionBars(pi);
    } else if (pi->pi_View && H().invertCursorInWindow) {
        H().invertCursorInWindow(pi, old, p);
    }
    g_cursorDrawn = -1;
    // Remembered as the line to erase on the next call.
    unit->pu_CursorPosition = p;
    if (H().showPositionInTimeDisplays) H().showPositionInTimeDisplays(pi, p);
}

// Only the low 16 bits count: 0xFFFF gives 0, 0x8000 gives 32767 and 0 gives 65535.
int32_t PlayDialogSliderFromVolume(uint32_t volume) { return 65535 - static_cast<int32_t>(volume & 0xFFFFu); }

void PlayDialogPlacement(int32_t screenWidth, int32_t screenHeight, int32_t width, int32_t height, int32_t* left,
                         int32_t* top) {
    // A dialog of 300 by 200 on a screen of 1920 by 1080 first opens at 1590, 850.
    if (!g_dialogPlaced) {
        *left = screenWidth - 30 - width;
        *top = screenHeight - 30 - height;
        return;
    }
    *left = g_dialogLeft;
    *top = g_dialogTop;
}

void RememberPlayDialogPlacement(int32_t left, int32_t top) {
    g_dialogPlaced = true;
    g_dialogLeft = left;
    g_dialogTop = top;
}
