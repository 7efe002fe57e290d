// The playback thread, its queue of returned buffers, the buffer-done kernel
// and the refill of one buffer.
#include "audio/play/PlaybackThread.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "audio/devices/Converters.h"
#include "audio/devices/IO_Interface.h"
#include "audio/kernels/MixKernels.h"
#include "audio/devices/OutputDevices.h"
#include "audio/devices/OutputUnits.h"
#include "audio/play/PlayControl.h"
#include "audio/play/PlayRange.h"
#include "audio/play/PlayServices.h"
#include "audio/play/PlayState.h"
#include "audio/play/PlaybackSpeed.h"
#include "audio/render/RenderBlock.h"
#include "audio/render/RenderFlow.h"
#include "audio/kernels/SampleKernels.h"
#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/base/GuardedCall.h"
#include "engine/base/Locks.h"
#include "engine/memory/Memory.h"
#include "engine/base/Messages.h"
#include "engine/base/Progress.h"
#include "engine/projects/Registry.h"
#include "engine/timeline/TrackDisplay.h"
#include "platform/os/threads/Clock.h"
#include "platform/os/files/File.h"
#include "platform/os/threads/Sync.h"

namespace pa = plat::audio;

// PlayBuf treats this like PlaybackActive: while either is set, returned buffers are refilled.
int32_t CountingIn = 0;
int32_t PreparingPlay = 0;
int32_t RealtimePreview = 0;
// Raised at the end of the project, on Escape, when a range update or render fails and when a
// stream runs out. SendOneBuffer then marks the buffer as the last one and clears PlaybackActive,
// and PlayBuf stops refilling.
int32_t StopRequested = 0;
// Counts buffers dropped because the queue was full. The increment that reaches 1 writes the log
// entry, so a long overload does not flood the log.
int32_t BlockOverloadReported = 0;
// Frames of pre-roll still to play. SendOneBuffer lowers it by one block per buffer and stops at
// 0.
int32_t MidiPreRollFrames = 0;
int32_t CountInStartPosition = 0;
// A negative value means that nothing has been measured yet, so LoadMeter takes the first load as
// it is instead of averaging it.
int32_t SmoothedDspLoad = -1;

namespace {

struct QueueEntry {
    uint32_t qe_Handle;
    WaveHeader* qe_Header;
    int32_t qe_Kind;  // 0 output buffer
};

// The queue and its count are touched only under QueueLock(), while id and exit are atomic because
// other threads read or set them without that lock. The two events outlive a stopped thread and
// are used again by the next start.
struct PlaybackThreadState {
    QueueEntry queue[kPlaybackQueueSize];
    int32_t count = 0;
    plat::os::Thread* thread = nullptr;
    plat::os::Event* work = nullptr;  // auto-reset
    plat::os::Event* idle = nullptr;  // manual-reset, set while waiting for work
    std::atomic<plat::os::ThreadId> id{0};
    std::atomic<int32_t> exit{0};
    plat::os::Priority priority = plat::os::Priority::Highest;
};

// The queue's critical section exists from static initialisation on.
plat::os::CriticalSection& QueueLock() {
    static plat::os::CriticalSection cs;
    return cs;
}

PlaybackThreadState& T() {
    static PlaybackThreadState s;
    return s;
}

PlayClock g_clock{};
ScrubState g_scrub{};
double g_lastShownSpeed = 1.0;
char g_extraStatus[256] = {};
uint32_t g_extraStatusTime = 0;

// Rounds the load ratio to whole percent: 0.737 gives 73.7 + 0.5, cut to 74.
int32_t LoadOfUnit(const AudioOutUnit* u) { return static_cast<int32_t>(u->pu_Load * 100.0f + 0.5f); }

// A hook that is not installed counts as not scrubbing.
bool Scrubbing() {
    AudioEngineHooks& h = GetAudioEngineHooks();
    return h.keyboardScrubActive && h.keyboardScrubActive();
}

// Each pass of the outer loop waits for one work signal and then drains the whole queue. The
// draining is needed because the auto-reset event merges several signals into a single wake-up.
void ThreadBody() {
    PlaybackThreadState& s = T();
    s.id = plat::os::CurrentThreadId();
    SetPlaybackThreadForStrings(s.id);
    for (;;) {
        {
            // Idle means: waiting, and nothing queued (entries queued without a
            // signal keep the thread busy until the work event comes).
            plat::os::CsLock lk(QueueLock());
            // The count is tested and the event set under the lock that the buffer callback holds
            // while it queues an entry and resets the event. Without that, idle could be set just
            // after a new entry had arrived.
            if (s.count == 0) s.idle->Set();
        }
        s.work->Wait();
        // SetPlaybackWorkEvent can wake the thread without passing through the callback's own
        // reset, so idle is withdrawn here too.
        s.idle->Reset();
        // Exit is tested before draining, so entries still queued at a stop are not played;
        // StopPlaybackThread discards them.
        if (s.exit) break;
        for (;;) {
            // Cleared on every pass, because PopPlaybackQueue leaves its outputs untouched when
            // the queue is empty; the zeros then end the drain.
            uint32_t handle = 0;
            WaveHeader* header = nullptr;
            int32_t kind = 0;
            PopPlaybackQueue(&handle, &header, &kind);
            if (!handle || !header) break;
            // A crash in one buffer is reported and the buffer dropped; the loop goes on.
            if (kind == 0) GuardedCall("playback thread", [&] { PlayBuf(handle, header); });
        }
    }
    // Releases whoever is still waiting for the thread to become idle, since the loop will not set
    // the event again.
    s.idle->Set();
}

// The split-device rule: a sibling pair unit of a primary unit counts as primary.
bool CountsAsPrimary(const AudioOutUnit* u) {
    if (u->pu_Primary) return true;
    if (!(u->pu_Flags & (AOU_SHARED_MASTER | AOU_SHARED_MEMBER))) return false;
    AudioDeviceInfo* e = GetOutputDeviceInfo(u->pu_DeviceNumber);
    if (!e) return false;
    // A pair entry leads to the device it is linked to; any other device stands for itself.
    const int32_t card = (e->adi_Split & ADI_PAIR) ? e->adi_Linked : u->pu_DeviceNumber;
    AudioDeviceInfo* ce = GetOutputDeviceInfo(card);
    if (!ce) return false;
    const AudioOutUnit* units = GetAudioOutUnits();
    for (int i = 0; i < kMaxUnits; ++i) {
        const AudioOutUnit& o = units[i];
        if (&o == u || !o.pu_Primary || o.pu_State == AOU_CLOSED) continue;
        if (o.pu_DeviceNumber == card) return true;
        // The card's extra pairs occupy consecutive device numbers from its adi_Linked on, three
        // at most. With adi_Linked 5 and two extra pairs, devices 5 and 6 match.
        if (o.pu_DeviceNumber >= ce->adi_Linked && o.pu_DeviceNumber < ce->adi_Linked + std::min(ce->adi_ExtraPairs, 3))
            return true;
    }
    return false;
}

// Moves the clock on by one returned buffer of a primary unit. PlayBuf calls it before the refill
// and while holding the play buffer lock.
void UpdatePlayClock(AudioOutUnit* u) {
    const uint32_t now = plat::os::GetTickCount();
    PlayClock& c = g_clock;
    int64_t position;
    if (GetEngineSettings().Flags2 & 0x2000000u) {
        // With this setting the device is not asked; the position is counted up by one block per
        // returned buffer.
        position = c.pc_PrevDevicePosition + u->pu_Frames;
    } else {
        MmTime t{pa::TIME_SAMPLES, 0};
        DLLwaveOutGetPosition(u, &t);
        // The driver may answer in bytes although samples were requested. The division then counts
        // four bytes per frame.
        position = t.wType == pa::TIME_BYTES ? t.value / 4 : t.value;
    }
    // Until the previous position has reached 121 frames, only that position and the update time
    // are stored, and the published fields keep their reset values.
    if (c.pc_PrevDevicePosition >= 121) {
        // A device position that falls back must not turn the clock back, so one block is added to
        // the previous value instead. With 48000 before, 100 reported and blocks of 1024 frames,
        // the position becomes 49024.
        if (position < c.pc_PrevDevicePosition) position = c.pc_PrevDevicePosition + u->pu_Frames;
        // The unit's project is read once: a stop on another thread clears it.
        const ProjektInfo* project = std::atomic_ref<ProjektInfo*>(u->pu_Project).load(std::memory_order_acquire);
        const int32_t rate = project && project->pi_SampleRate > 0 ? project->pi_SampleRate : u->pu_Rate;
        c.pc_Rate = rate > 0 ? rate : 44100;
        c.pc_DevicePosition = position;
        // Position in milliseconds at the rate chosen above: 88200 frames at 44100 give 2000.
        c.pc_PositionMs = static_cast<double>(position) * 1000.0 / c.pc_Rate;
        c.pc_TimeStamp = now;
        if (!StopRequested) c.pc_FramesSinceSyncReport += u->pu_Frames;
    }
    c.pc_PrevDevicePosition = position;
    c.pc_LastUpdate = now;
}

// The scrub speed of keyboard scrubbing (a primary unit, the scrub modes).
void ScrubSpeed(AudioOutUnit* u, WaveInstance* wi, bool primary) {
    ProjektInfo* pi = u->pu_Project;
    ScrubState& sc = g_scrub;
    PlayServiceHooks& h = GetPlayServiceHooks();
    int32_t mouseX = 0;
    if (!Scrubbing() || sc.ss_Hold1 || !h.mouseInView || !h.mouseInView(pi, &mouseX)) return;
    // Both end marks are cleared before PlayBuf looks at them, so reaching the end of the range
    // while scrubbing does not end playback.
    wi->wi_LastBuffer = 0;
    u->pu_EndState = 0;
    SampleInfo* track = nullptr;
    const int32_t section = std::clamp(sc.ss_Section, 0, 2);
    // Stops at the first track of the list, whose display supplies the pixel-to-sample scale; a
    // project without tracks is left alone.
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t && !track; t = NextOf(t)) track = t;
    if (!track) return;
    const TrackDisplay* td = &track->si_Displays[section];
    const int32_t R = SampleToPixelUnclipped(td, GetRenderPosition(u));
    const double J = GetPlaybackSpeed();
    if (!sc.ss_Hold1 && !sc.ss_Hold2 && primary) {
        double v = J;
        bool set = false;
        if (sc.ss_Mode == 0) {
            // The speed grows with the distance of the mouse from the play cursor: 100 pixels to
            // the right give 0.5, and from 400 pixels on the clamp below holds it at 2.0.
            v = (mouseX - SampleToPixelUnclipped(td, u->pu_PlayPosition)) * 0.005;
            set = true;
        } else if (sc.ss_Mode == 2 && !sc.ss_TargetFixed) {
            const int32_t m = PixelToSample(td, mouseX);
            const int32_t w = std::max(1, u->pu_Frames);
            sc.ss_MousePosition = m;
            // More than eight blocks away, chasing the mouse would take too long, so the render
            // position jumps to one block short of it and continues at full scrub speed. The
            // difference is taken in 64 bits so that it cannot overflow.
            if (static_cast<int64_t>(m) - u->pu_RenderPosition > 8LL * w) {
                u->pu_RenderPosition = m - w;
                v = 2;
            } else if (static_cast<int64_t>(u->pu_RenderPosition) - m > 8LL * w) {
                u->pu_RenderPosition = m + w;
                v = -2;
            } else {
                // F is the speed that would reach the mouse within one block, and the current
                // speed moves part of the way towards it, more gently with small blocks. With w
                // 1000, a distance of 1500 and J 0.5, F is 1.5, gain 0.5 and step 0.5, so v
                // becomes 1.0.
                const double F = static_cast<double>(m - u->pu_RenderPosition) / w;
                const double gain = w < 2000 ? w / 2000.0 : 1.0;
                double step = gain * (F - J);
                // A change of direction is damped by a further tenth.
                if ((F < 0) != (J < 0)) step *= 0.9;
                v = J + step;
            }
            set = true;
        } else if (sc.ss_Mode == 3 && !sc.ss_TargetFixed) {
            const int32_t D = std::max(1, sc.ss_DesktopWidth);
            const int32_t spp = std::max(1, TrackDisplayPixelsToLength(td, 1));
            // Pixel distances that separate the slow from the fast scrub speed. A desktop width of
            // 1920 with 100 samples per pixel gives 15 for nearT and 60 + 300 = 360 for farT;
            // zooming out shrinks the second part.
            const int32_t nearT = D / 128, farT = D / 32 + 30000 / spp;
            const double S = sc.ss_Speed;
            // Orders the chosen speed and 1.0: a speed of 0.5 gives 0.5 and 1.0, a speed of 3
            // gives 1.0 and 3.
            const double low = std::min(S, 1.0), high = std::max(S, 1.0);
            const int32_t cursor = SampleToPixelUnclipped(td, u->pu_PlayPosition);
            sc.ss_MousePosition = PixelToSample(td, mouseX);
            if (mouseX > cursor) {
                // Hysteresis: a unit already running faster than low stays fast until the mouse is
                // closer than nearT, while a slow one must fall behind by farT before it speeds
                // up. This keeps the speed from flickering around one threshold.
                const int32_t threshold = J > low ? nearT : farT;
                v = mouseX - cursor >= threshold ? high : low;
            } else {
                const int32_t threshold = J < -S ? nearT : farT;
                v = -(cursor - mouseX >= threshold ? high : low);
            }
            // The render position has passed the mouse since the previous buffer, so the direction
            // turns round at the low speed, whatever the distances above chose.
            if (sc.ss_LastRenderPixel < mouseX && R >= mouseX) {
                v = -low;
                sc.ss_Crossed = 1;
            } else if (sc.ss_LastRenderPixel > mouseX && R <= mouseX) {
                v = low;
                sc.ss_Crossed = 1;
            }
            set = true;
        }
        if (set) {
            // Mode 3 is left out of the limit because its speeds come from ss_Speed, which may be
            // higher than 2.
            if (sc.ss_Mode == 0 || sc.ss_Mode == 2) v = std::clamp(v, -2.0, 2.0);
            // PlayBuf stepped this unit before the new speed was known. It is stepped again here
            // so that the new target can reach it before this buffer is refilled.
            if (v != J) {
                SetPlaybackSpeed(v);
                StepUnit(u);
            }
        }
    }
    // R was taken before any jump of the render position above. It is kept in every mode, so that
    // the crossing test has the previous buffer's pixel to compare with.
    sc.ss_LastRenderPixel = R;
}

void FillMeterAndStatus(AudioOutUnit* u, bool primary) {
    // Starts at 1 for the buffer just handled, and the loop adds the others the device has
    // finished. With four buffers and three of them done the count is 4: nothing is left playing,
    // which counts as an underrun below.
    int32_t count = 1;
    for (int i = 0; i < u->pu_BufferCount && i < kMaxUnitBuffers; ++i)
        if (u->pu_Headers[i] && (u->pu_Headers[i]->dwFlags & pa::WHDR_DONE)) ++count;
    const int32_t underruns = u->pu_Underruns;
    if (count == u->pu_BufferCount && !Scrubbing()) ++u->pu_Underruns;
    // A changed fill level is shown for primary units only, a new underrun for any unit.
    if (((count != u->pu_LastFill && primary) || underruns != u->pu_Underruns) && !StopRequested && PlaybackActive) {
        u->pu_MaxFill = std::max(u->pu_MaxFill, count);
        char text[128];
        std::snprintf(text, sizeof text, "PlayBuf: %ld/%ld Max: %ld Err: %ld", static_cast<long>(count),
                      static_cast<long>(u->pu_BufferCount), static_cast<long>(u->pu_MaxFill),
                      static_cast<long>(u->pu_Underruns));
        ShowPlayStatus(0, text);
        u->pu_LastFill = count;
    }
}

// Adds up the time spent on the unit's buffers since PlayBuf stamped them, and turns it into a
// load figure about every 300 ms of audio.
void LoadMeter(AudioOutUnit* u, bool primary, uint32_t now) {
    // The unsigned subtraction stays correct when the millisecond tick counter wraps round.
    u->pu_MeasuredTotal += static_cast<int32_t>(now - u->pu_TimeStamp);
    ++u->pu_MeasuredCount;
    // Evaluates only when slot 0 comes next and at least 301 ms of audio have been measured. With
    // 10 ms buffers that takes 31 of them, or a few more until the slots come round.
    if (u->pu_NextSlot != 0 || u->pu_MeasuredCount * std::max(1, u->pu_BufferMs) < 301) return;
    // Time spent divided by time played: 93 ms for 31 buffers of 10 ms is 93 / 310, a load of 0.3.
    u->pu_Load = static_cast<float>(u->pu_MeasuredTotal) / static_cast<float>(std::max(1, u->pu_BufferMs) * u->pu_MeasuredCount);
    u->pu_MeasuredCount = 0;
    u->pu_MeasuredTotal = 0;
    if (!primary || !PlaybackActive) return;
    PlayServiceHooks& h = GetPlayServiceHooks();
    const bool cache = h.playCacheRunning && h.playCacheRunning();
    int32_t load = LoadOfUnit(u);
    const char* label = cache ? "CPU" : "DSP";
    // With several devices the figure shown is the sum over the open units that play the same
    // project.
    if (!cache && MultiDeviceMode) {
        label = "MDSP";
        load = 0;
        const AudioOutUnit* units = GetAudioOutUnits();
        for (int i = 0; i < kMaxUnits; ++i)
            if (units[i].pu_State != AOU_CLOSED && units[i].pu_Project == u->pu_Project) load += LoadOfUnit(&units[i]);
    }
    char text[512];
    std::snprintf(text, sizeof text, "%s: %d %% ", label, static_cast<int>(load));
    // Averages each new load with the previous result: 40 and then 60 give 50. A load of 0 is left
    // out, so it does not pull the value down.
    if (load != 0) SmoothedDspLoad = SmoothedDspLoad < 0 ? load : (SmoothedDspLoad + load) / 2;
    // The warning needs both a load above 100 percent and at least one underrun; a high figure
    // alone does not raise it.
    if (load > 100 && u->pu_Underruns > 0) {
        int id = 300;
        const char* fallback =
            "Computer is overloaded - Please increase buffers or reduce realtime effects or track number!";
        switch (u->pu_SourceKind) {
            case 3: case 5: case 7: case 8: case 36: case 37: case 38: case 39: case 101:
                id = 316;
                fallback = "Computer overloaded - Please reduce number of realtime effects!";
                break;
            case 30: case 32: case 34:
                id = 317;
                fallback = "CPU overloaded - smaller settings for FFT size and overlap!";
                break;
            default: break;
        }
        // The size passed to strncat leaves out the terminator, which it writes in addition, so
        // one byte is subtracted.
        std::strncat(text, LoadResString(id, fallback), sizeof text - std::strlen(text) - 1);
    }
    if (h.appendPlayCacheStatus) h.appendPlayCacheStatus(text, static_cast<int>(sizeof text));
    // The extra text is appended for four seconds after SetExtraPlayStatus stored it.
    if (g_extraStatus[0] && now - g_extraStatusTime < 4000) {
        std::strncat(text, "  ", sizeof text - std::strlen(text) - 1);
        std::strncat(text, g_extraStatus, sizeof text - std::strlen(text) - 1);
    }
    ShowPlayStatus(0, text);
}

// The stream fill of source kind 100.
void FillStream(AudioOutUnit* u, WaveInstance* wi) {
    if (u->pu_EndState == 1) u->pu_EndState = 2;
    uint8_t* data = wi->wi_Data;
    const int32_t bytes = u->pu_BufferBytes;
    // The buffer starts out silent, which is 128 for unsigned 8-bit samples and 0 otherwise, so a
    // short read or a missing file leaves silence in the rest.
    std::memset(data, u->pu_Bits == 8 ? 128 : 0, static_cast<size_t>(bytes));
    auto* file = static_cast<plat::os::File*>(u->pu_StreamFile);
    if (!file || StopRequested) {
        StopRequested = 1;
    } else if (u->pu_StreamBytesPerSample == 4) {
        // A 32-bit float stream plays as 16 bits through the unit's dither converters.
        const int64_t want = std::min<int64_t>(2LL * bytes, u->pu_StreamBytesLeft);
        // A float takes twice the bytes of the 16-bit sample it becomes: a 4096-byte buffer needs
        // 8192 bytes of stream.
        const int64_t tempBytes = 2LL * bytes;
        auto* temp = static_cast<float*>(MyGlobalAlloc(tempBytes, 12));
        // Starting from -1 makes a failed allocation look like a failed read. It is then less than
        // want and stops playback, and the max below keeps it from raising the bytes left.
        int64_t got = -1;
        if (temp) {
            got = file->Read(temp, want);
            if (got > 0) {
                FloatToShortDither(reinterpret_cast<int16_t*>(data), temp, static_cast<int32_t>(got / 4), u->pu_Dither[0],
                                   u->pu_Channels == 2 ? u->pu_Dither[1] : nullptr);
            }
            MyGlobalFree(temp, tempBytes, 12);
        }
        if (got < want) StopRequested = 1;
        u->pu_StreamBytesLeft -= std::max<int64_t>(got, 0);
    } else {
        const int64_t want = std::min<int64_t>(bytes, u->pu_StreamBytesLeft);
        const int64_t got = want > 0 ? file->Read(data, want) : 0;
        if (got < want) StopRequested = 1;
        u->pu_StreamBytesLeft -= std::max<int64_t>(got, 0);
    }
    // The stop is raised while the buffer with the last data is being filled. That buffer still
    // goes out, marked as the last one by SendOneBuffer.
    if (u->pu_StreamBytesLeft <= 0) StopRequested = 1;
    if (StopRequested) u->pu_EndState = 1;
}

// Ramps up the first 3 ms of a unit's first buffer in the sample format of the device, to avoid a
// click at the start. Formats outside the switch go out without a fade.
void FadeIn(AudioOutUnit* u, WaveHeader* header, WaveInstance* wi) {
    AudioEngineHooks& eh = GetAudioEngineHooks();
    const bool off = NoPlayStartStopFades || (eh.noPlayStartStopFades && eh.noPlayStartStopFades());
    if (off || !wi->wi_Data) return;
    const int32_t frameBytes = std::max(1, u->pu_Channels * u->pu_BytesPerSample);
    // At 44100 Hz this is 132 frames, or 264 samples in stereo. The buffer length limits it, so
    // the ramp cannot run past the data.
    const int32_t frames = std::min(u->pu_Rate * 3 / 1000, static_cast<int32_t>(header->dwBufferLength) / frameBytes);
    const int32_t count = frames * u->pu_Channels;
    switch (u->pu_Format) {
        case 0: GainRampScaled16(reinterpret_cast<int16_t*>(wi->wi_Data), count, 0, 16383, 65535.0); break;
        case 4: GainRampScaled24(wi->wi_Data, count, 0, 16383, 65535.0); break;
        case 5: GainRampScaled32(reinterpret_cast<int32_t*>(wi->wi_Data), count, 0, 16383, 65535.0); break;
        case 16: ApplyGainRampFloat(reinterpret_cast<float*>(wi->wi_Data), count, 0, 16383, 65535); break;
        default: break;
    }
}

using PreviewFill = int (*)(AudioOutUnit* unit);
// Indexed by source kind; a null entry means that SendOneBuffer calls no fill for that kind.
PreviewFill g_previewFills[128] = {};

}  // namespace

// Source kinds outside the table are ignored. Registering again replaces the earlier fill, and
// null removes it.
void RegisterPreviewFill(int32_t sourceKind, int (*fill)(AudioOutUnit* unit)) {
    if (sourceKind >= 0 && sourceKind < 128) g_previewFills[sourceKind] = fill;
}

PlayClock& GetPlayClock() { return g_clock; }

// Also zeroes the device frame counter, because SendOneBuffer derives the clock's base position
// from it and both must start together.
void ResetPlayClock(int32_t rate) {
    g_clock = PlayClock{};
    g_clock.pc_StopPosition = -1;
    g_clock.pc_Rate = rate > 0 ? rate : 44100;
    if (GI) GI->gi_DeviceFrameCounter = 0;
}

ScrubState& GetScrubState() { return g_scrub; }

// Null clears the text, and longer texts are cut to the size of the buffer. LoadMeter appends it
// to the load display.
void SetExtraPlayStatus(const char* text) {
    std::snprintf(g_extraStatus, sizeof g_extraStatus, "%s", text ? text : "");
    g_extraStatusTime = plat::os::GetTickCount();
}

// Returns 1 when the thread runs, also when it was already running, and 0 when it could not be
// started. The events are created first because ThreadBody uses them at once.
int StartPlaybackThread() {
    PlaybackThreadState& s = T();
    if (!s.work) s.work = new plat::os::Event(false, false);
    if (!s.idle) s.idle = new plat::os::Event(true, false);
    if (s.thread) return 1;
    // An earlier StopPlaybackThread leaves exit at 1, which would end the new thread at its first
    // wake-up.
    s.exit = 0;
    s.thread = new plat::os::Thread();
    if (!s.thread->Start(ThreadBody, "playback")) {
        delete s.thread;
        s.thread = nullptr;
        return 0;
    }
    PlayServiceHooks& h = GetPlayServiceHooks();
    SetPlaybackThreadPriority(h.isAsioOutputActive && h.isAsioOutputActive() ? 1 : 0);
    return 1;
}

// Exit must be set before the work event, or the thread could wake, see no exit and wait again
// while Join blocks. A buffer in progress is finished first. The playback thread must not call
// this itself, since it would be joining itself.
void StopPlaybackThread() {
    PlaybackThreadState& s = T();
    if (!s.thread) return;
    s.exit = 1;
    s.work->Set();
    s.thread->Join();
    delete s.thread;
    s.thread = nullptr;
    s.id = 0;
    plat::os::CsLock lk(QueueLock());
    s.count = 0;
}

int PlaybackThreadExists() { return T().thread ? 1 : 0; }
plat::os::ThreadId GetPlaybackThreadId() { return T().id.load(); }
// The id stays 0 until ThreadBody has stored it and after a stop, so 0 matches no caller.
bool OnPlaybackThread() {
    const plat::os::ThreadId id = T().id.load();
    return id != 0 && id == plat::os::CurrentThreadId();
}

void SetPlaybackThreadPriority(int asioActive) {
    PlaybackThreadState& s = T();
    s.priority = asioActive ? plat::os::Priority::BelowNormal : plat::os::Priority::Highest;
    if (s.thread) s.thread->SetPriority(s.priority);
}

// StartPlaybackThread chooses the priority anew, so a level set before the start does not last.
void SetPlaybackThreadLevel(plat::os::Priority p) {
    PlaybackThreadState& s = T();
    s.priority = p;
    if (s.thread) s.thread->SetPriority(p);
}

plat::os::Priority GetPlaybackThreadPriority() {
    PlaybackThreadState& s = T();
    return s.thread ? s.thread->GetPriority() : s.priority;
}

// Wakes the thread for entries that were queued with noSignal.
void SetPlaybackWorkEvent() {
    if (T().work) T().work->Set();
}

PlaybackWaitHooks& GetPlaybackWaitHooks() {
    static PlaybackWaitHooks h;
    return h;
}

// Without a thread nothing can be pending, so that counts as idle.
bool PlaybackIdleNow() {
    PlaybackThreadState& s = T();
    return !s.thread || (s.idle && s.idle->IsSet());
}

// Returns true at once on the playback thread, which cannot become idle while it is waiting here.
// An installed hook replaces the wait on the event.
bool WaitPlaybackIdle(uint32_t ms) {
    PlaybackThreadState& s = T();
    if (!s.thread || !s.idle || OnPlaybackThread()) return true;
    PlaybackWaitHooks& h = GetPlaybackWaitHooks();
    if (h.waitIdle) return h.waitIdle(ms);
    return s.idle->Wait(ms);
}

void PlaybackSleep(uint32_t ms) {
    PlaybackWaitHooks& h = GetPlaybackWaitHooks();
    if (h.sleep) h.sleep(ms);
    else plat::os::Sleep(ms);
}

// Takes the oldest entry, so buffers are refilled in the order they came back. Returns 0 with the
// outputs untouched when the queue is empty; each output pointer may be null.
int PopPlaybackQueue(uint32_t* handle, WaveHeader** header, int32_t* kind) {
    PlaybackThreadState& s = T();
    plat::os::CsLock lk(QueueLock());
    if (s.count == 0) return 0;
    const QueueEntry e = s.queue[0];
    std::memmove(s.queue, s.queue + 1, sizeof(QueueEntry) * static_cast<size_t>(kPlaybackQueueSize - 1));
    --s.count;
    if (handle) *handle = e.qe_Handle;
    if (header) *header = e.qe_Header;
    if (kind) *kind = e.qe_Kind;
    return 1;
}

int32_t PlaybackQueueCount() {
    plat::os::CsLock lk(QueueLock());
    return T().count;
}

// Project renders go to the playback thread's queue. Other sources, and project renders while no
// thread exists, are posted to the main frame instead. A header that belongs to no unit is
// ignored.
void WomDone_Qorva35Callback(uint32_t handle, WaveHeader* header, int noSignal) {
    AudioOutUnit* u = FindHeaderUnit(header);
    if (!u) return;
    PlaybackThreadState& s = T();
    if (u->pu_SourceKind == 1 && s.thread && s.work) {
        bool dropped = false;
        {
            plat::os::CsLock lk(QueueLock());
            if (s.count >= kPlaybackQueueSize) {
                dropped = true;
            } else {
                s.queue[s.count++] = QueueEntry{handle, header, 0};
                // Reset under the lock together with the new entry, so a waiter does not take the
                // thread for idle between queueing and wake-up.
                s.idle->Reset();
                if (!noSignal) s.work->Set();
            }
        }
        if (dropped) {
            // The buffer is not refilled (the device runs dry), but it is back
            // from the device: the unit counts it returned so that the stop
            // waits do not wait for it.
            auto* wi = reinterpret_cast<WaveInstance*>(header->dwUser);
            if (wi) wi->wi_State = 2;
            // The counter stops at 0: a decrement that reaches -1 is taken back by adding 1.
            if (plat::os::InterlockedDecrement(&u->pu_BuffersInFlight) < 0)
                plat::os::InterlockedAdd(&u->pu_BuffersInFlight, 1);
            if (plat::os::InterlockedIncrement(&BlockOverloadReported) == 1)
                WriteCrashLog("WomDone_Qorva35Callback: PlaybackThread does not working, Block Overload", false);
        }
        return;
    }
    PostMainFrameMessage(pa::MM_WOM_DONE, handle, reinterpret_cast<intptr_t>(header));
}

int OnWomDone(uintptr_t handle, intptr_t header) {
    PlayBuf(static_cast<uint32_t>(handle), reinterpret_cast<WaveHeader*>(header));
    return 1;
}

// Handles one returned buffer: counts it back, moves the clock and the speed on, looks for the end
// or Escape, and refills it through SendOneBuffer or the shared output. The lock is held
// throughout. A header whose unit is gone is ignored.
void PlayBuf(uint32_t, WaveHeader* header) {
    PlayBufferLock lock(kLockNoGiveUp);
    AudioOutUnit* u = FindHeaderUnit(header);
    if (!u) return;
    auto* wi = reinterpret_cast<WaveInstance*>(header->dwUser);
    if (!wi) {
        InternalFailure("No WaveInstance while WomData", "PLAY", __LINE__, 0);
    } else {
        if (plat::os::InterlockedDecrement(&u->pu_BuffersInFlight) < 0)
            plat::os::InterlockedAdd(&u->pu_BuffersInFlight, 1);
        wi->wi_State = 2;
        // The buffer has already been counted back above, so waits on the in-flight count can
        // finish, but a unit in one of these states gets no new data.
        if (u->pu_State == AOU_STOPPED || u->pu_State == AOU_RESET || u->pu_State == AOU_CLOSED) {
            NotePlayEndIfSilent();
            return;
        }
    }
    ProjektInfo* pi = u->pu_Project;
    // Sources other than a project render (streams, previews) refill without
    // a project too; what needs the project is skipped for them.
    if (wi && (PlaybackActive || CountingIn) && (pi || u->pu_SourceKind != 1)) {
        const bool primary = CountsAsPrimary(u);
        if (primary) UpdatePlayClock(u);
        const uint32_t now = plat::os::GetTickCount();
        // Start time for LoadMeter, taken under the same setting that calls it at the end.
        if (GetEngineSettings().Flags & 0x04000000u) u->pu_TimeStamp = now;
        // The returned buffer has been played, so the position where it ended is where the unit
        // now stands.
        u->pu_PlayPosition = wi->wi_EndPosition;
        StepUnit(u);
        if (pi) ScrubSpeed(u, wi, primary);
        if (wi->wi_LastBuffer) u->pu_EndState = 3;
        if (pi && AllAOUsAtEnd(pi) && !StopRequested) {
            // Buffers refilled after the end carry the last-buffer flag too;
            // the end is handed over once.
            StopRequested = 1;
            PostMainFrameMessage(WM_COMMAND_MSG, kStopPlayCommand, 0);
            NotePlayEnd();
        }
        PlayServiceHooks& h = GetPlayServiceHooks();
        if (pi && h.escapePressed && h.escapePressed()) {
            StopRequested = 1;
            u->pu_PlayPosition = -1;
            SpaceBarState = 0;
            if (pi->pi_Kind == 2 && (GetEngineSettings().Flags & 0x20Cu)) {
                PostMainFrameMessage(WM_COMMAND_MSG, kStopPlayCommand, 0);
            } else {
                StopAudioOutput(pi, 0);
                WriteCrashLog("WomDoneKernel force Playback Stop for Escape", false);
            }
        }
        // Tested again because the end and Escape checks above may have raised the stop during
        // this call.
        if (StopRequested || !(PlaybackActive || CountingIn)) {
            u->pu_PlayPosition = -1;
        } else {
            if (pi && primary && u->pu_SourceKind != 100 && h.followMixerAutomation)
                h.followMixerAutomation(pi, std::min(u->pu_RangeEnd, u->pu_RenderPosition + u->pu_Frames));
            const int refilled = ((u->pu_Flags & AOU_SHARED_MASTER) && !IsAsioMode())
                                     ? RenderSharedOutputBuffer(u, header, 0)
                                     : SendOneBuffer(header, 0);
            if (!refilled) return;
            FillMeterAndStatus(u, primary);
            const double speed = GetUnitSpeed(u);
            // Shows the speed for every buffer while it differs from 1.0, and once more when it
            // returns there: after 1.5 a speed of 1.0 still differs from the last one shown.
            if (primary && (speed != 1.0 || speed != g_lastShownSpeed)) {
                char text[64];
                std::snprintf(text, sizeof text, "Playback Speed %.3f", speed);
                ShowPlayStatus(0, text);
            }
            if (primary) g_lastShownSpeed = speed;
        }
        if (GetEngineSettings().Flags & 0x04000000u) LoadMeter(u, primary, plat::os::GetTickCount());
    }
    NotePlayEndIfSilent();
    if (SyncSpeedActive) SetPlaybackSpeed(0.0);
}

// Fills the buffer according to the unit's source kind, sets its end position and last-buffer
// mark, then prepares and writes it. Returns 0 when the range update, the render, the prepare or
// the write fails; a buffer without instance or unit is reported and returns 1.
int SendOneBuffer(WaveHeader* header, int first) {
    auto* wi = header ? reinterpret_cast<WaveInstance*>(header->dwUser) : nullptr;
    if (!wi) {
        InternalFailure("No WaveInstance in SendOneBuffer", "PLAY", __LINE__, 0);
        return 1;
    }
    AudioOutUnit* u = wi->wi_Unit;
    if (!u || !IsAudioOutUnit(u)) {
        InternalFailure("No PU in SendOneBuffer", "PLAY", __LINE__, 0);
        return 1;
    }
    wi->wi_Header = header;
    header->lpData = reinterpret_cast<char*>(wi->wi_Data);
    // Set back to the full size on every refill, because the end of a one-shot may have shortened
    // it the last time.
    header->dwBufferLength = static_cast<uint32_t>(u->pu_BufferBytes);
    const int32_t frameBytes = std::max(1, u->pu_Channels * u->pu_BytesPerSample);
    const int32_t count = std::max(1, std::min(u->pu_BufferCount, kMaxUnitBuffers));
    u->pu_NextSlot = (wi->wi_Slot + 1) % count;
    ProjektInfo* pi = u->pu_Project;
    if (u->pu_SourceKind == 1 && pi) {
        int changed = 0;
        if (!UpdatePlaybackRange(u, &changed)) {
            StopRequested = 1;
            return 0;
        }
        // Read before the render below can change the state: it tells whether the audio had
        // already ended in an earlier buffer.
        const bool ended = u->pu_EndState != 0 && u->pu_EndState != 4;
        // State 1 means the end was reached in the previous fill. A buffer sent in state 2 is
        // marked as the last one further down.
        if (u->pu_EndState == 1) u->pu_EndState = 2;
        if (!StopRequested) {
            if (MidiPreRollFrames > 0 && (GetEngineSettings().Flags2 & 0x18000000u)) {
                // The pre-roll plays the count-in clicks before the start position; the
                // render position waits there until the pre-roll is through.
                RenderPreRollBlock(u, wi->wi_Data, u->pu_Frames, u->pu_ReadPosition - MidiPreRollFrames);
                // A pre-roll of 1000 frames with blocks of 512 goes 1000, 488, 0, so the two
                // blocks start 1000 and 488 frames before the read position.
                MidiPreRollFrames = std::max(0, MidiPreRollFrames - u->pu_Frames);
            } else {
                // The renderer fills the slot after its current one: line it up
                // with the slot being refilled (a dropped buffer leaves a gap).
                u->pu_CurrentBuffer = wi->wi_Slot - 1;
                const int64_t before = GI ? GI->gi_DeviceFrameCounter : 0;
                if (!RenderOutputBlock(u, 1, wi->wi_Slot, 0, 0)) {
                    StopRequested = 1;
                    return 0;
                }
                if (u->pu_Primary && GI) {
                    // Computed from the value before the render, so the counter moves by exactly
                    // one block per primary buffer, whatever the renderer did to it.
                    GI->gi_DeviceFrameCounter = before + u->pu_Frames;
                    g_clock.pc_BasePositionMs =
                        static_cast<double>(GI->gi_DeviceFrameCounter) * 1000.0 / std::max(1, u->pu_Rate);
                }
            }
            u->pu_FramesRendered += u->pu_Frames;
            // After a one-shot end the padding is not sent: the last audible
            // frames end the stream, and the closing buffer is empty.
            if (ended) header->dwBufferLength = 0;
            else if (u->pu_EndState == 1 && u->pu_Direct && u->pu_AudibleFrames < u->pu_Frames)
                header->dwBufferLength = static_cast<uint32_t>(std::max(0, u->pu_AudibleFrames) * frameBytes);
        }
        wi->wi_EndPosition = GetRenderPosition(u);
    } else {
        if (u->pu_SourceKind == 100) {
            FillStream(u, wi);
        } else if (u->pu_SourceKind == kCountInSourceKind) {
            // The metronome of a recording without playback: its clicks from the
            // count-in's start on, after a pre-roll padded before the project start.
            std::memset(wi->wi_Data, 0, static_cast<size_t>(u->pu_BufferBytes));
            RenderFlowHooks& rf = GetRenderFlowHooks();
            if (pi && rf.mixMetronome && u->pu_Channels == 2)
                rf.mixMetronome(pi, wi->wi_Data, u->pu_Frames,
                                CountInStartPosition + u->pu_RenderPosition - MidiPreRollFrames, 1, 1.0);
            // The render position starts moving where the pre-roll ends.
            const int32_t pre = MidiPreRollFrames;
            // With 300 frames of pre-roll left and a block of 512, the pre-roll ends and the
            // render position advances by the other 212.
            MidiPreRollFrames = std::max(0, pre - u->pu_Frames);
            u->pu_RenderPosition += std::max(0, u->pu_Frames - pre);
        } else if (u->pu_SourceKind == 40) {
            PlayServiceHooks& ps = GetPlayServiceHooks();
            if (ps.analysePlaybackBlock) ps.analysePlaybackBlock(u);
        } else if (u->pu_SourceKind >= 0 && u->pu_SourceKind < 128 && g_previewFills[u->pu_SourceKind]) {
            g_previewFills[u->pu_SourceKind](u);
        }
        wi->wi_EndPosition = u->pu_RenderPosition;
        if (pi) SilenceMaskedChannel(pi, u, wi->wi_Data);
        if (!RealtimePreview && u->pu_DeviceNumber != -1) {
            u->pu_Primary = 1;
            u->pu_StampFlag = 1;
            StampPlayPosition(u, u->pu_RenderPosition, u->pu_Frames);
        }
        // The stream moves on only after its end position and play stamp were taken, so both hold
        // the start of the block.
        if (u->pu_SourceKind == 100) u->pu_RenderPosition += u->pu_Frames;
    }
    if (first) FadeIn(u, header, wi);
    // The analysis windows see the buffer as the device gets it.
    if (pi && header->dwBufferLength > 0 && GetAudioEngineHooks().feedOutputVisualisation)
        GetAudioEngineHooks().feedOutputVisualisation(u, wi->wi_Data,
                                                      static_cast<int32_t>(header->dwBufferLength) / frameBytes);
    if (pi) {
        // The end position must not run past what is played: an empty range is limited by the
        // project length, another by its later edge unless the project flags lift that. For a
        // range from 1000 to 5000, a block ending at 5200 is recorded as 5000. The max covers a
        // range whose start lies after its end.
        const bool emptyLoop = u->pu_RangeStart == u->pu_RangeEnd;
        if (emptyLoop) wi->wi_EndPosition = std::min(wi->wi_EndPosition, pi->pi_Length);
        else if (!(pi->pi_Flags & 0x2000900u))
            wi->wi_EndPosition = std::min(wi->wi_EndPosition, std::max(u->pu_RangeStart, u->pu_RangeEnd));
    }
    // Instances are used again and again, so the mark of an earlier round is cleared before this
    // buffer's own is decided.
    wi->wi_LastBuffer = 0;
    if (StopRequested) {
        PlaybackActive = 0;
        SpaceBarState = 0;
        wi->wi_LastBuffer = 1;
    }
    if (u->pu_EndState == 2) wi->wi_LastBuffer = 1;
    // State 1 marks the buffer as filled and on its way out; PlayBuf or the callback sets 2 when
    // it comes back.
    wi->wi_State = 1;
    if (!FindHeaderUnit(header)) return 1;
    char text[300];
    // A header stays prepared between rounds, so this is normally needed once per buffer. A failed
    // prepare is tried a second time before the user is told.
    if (!(header->dwFlags & pa::WHDR_PREPARED)) {
        MMRESULT r = DLLwaveOutPrepareHeader(u, wi->wi_DeviceHandle, header);
        if (r) r = DLLwaveOutPrepareHeader(u, wi->wi_DeviceHandle, header);
        if (r) {
            std::snprintf(text, sizeof text,
                          "Cannot Prepare Second DLLwaveOutPrepareHeader Error #: %ld DeviceNumber #%ld pn #%ld\n",
                          static_cast<long>(r), static_cast<long>(u->pu_DeviceNumber), static_cast<long>(wi->wi_Slot));
            ShowMessage(text, MB_OK | MB_ICONSTOP);
            return 0;
        }
    }
    // The buffer is filled and prepared, but the write is not done here for such a unit.
    if (u->pu_Flags & AOU_SHARED_WRITE) return 1;
    if (!u->pu_DeviceHandle) return 1;  // a unit without device (bounce)
    // Counted before the write, because the buffer may come back on another thread before the call
    // returns; its decrement would then find the counter one too low.
    plat::os::InterlockedIncrement(&u->pu_BuffersInFlight);
    MMRESULT r = DLLwaveOutWrite(u, wi, header);
    if (r) r = DLLwaveOutWrite(u, wi, header);
    // After the second failure the device does not hold the buffer, so the in-flight count is
    // taken back; otherwise a stop would wait for a buffer that does not return.
    if (r) {
        plat::os::InterlockedDecrement(&u->pu_BuffersInFlight);
        DLLwaveOutUnprepareHeader(u, wi->wi_DeviceHandle, header);
        std::snprintf(text, sizeof text,
                      "Cannot waveOutWrite() Error #: %ld DeviceNumber #%ld pn #%ld\n\nPlease increase the buffer size "
                      "and/or reduce the DSP load.",
                      static_cast<long>(r), static_cast<long>(u->pu_DeviceNumber), static_cast<long>(wi->wi_Slot));
        ShowMessage(text, MB_OK | MB_ICONSTOP);
        return 0;
    }
    if (GetAudioEngineHooks().reportAudibleBuffer) GetAudioEngineHooks().reportAudibleBuffer(wi->wi_Slot, GetBufferNumber());
    return 1;
}
