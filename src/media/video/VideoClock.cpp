// The video window's clock (see VideoClock.h).
#include "media/video/VideoClock.h"

#include <cmath>

#include "platform/os/threads/Clock.h"

// Keeps a millisecond clock for the video window and turns it into project positions. Start takes
// the frame rate, Step advances the clock by the ticks elapsed since the last step, and Follow
// bends it towards the audio position. Step and DropTick share the frame counters, and DropTick
// weighs them against the times reported through DrawTook.
uint32_t (*VideoClock::tick)() = [] { return plat::os::GetTickCount(); };

int32_t VideoClock::PeriodFor(double frameRate) {
    if (frameRate < 0.1) frameRate = 10.0;
    return static_cast<int32_t>(1000.0 / frameRate);
}

void VideoClock::PrepareStart() {
    vc_StartTick = vc_LastTick = tick();
    vc_Prepared = true;
}

void VideoClock::Start(double frameRate) {
    if (!vc_Prepared) vc_StartTick = vc_LastTick = tick();
    vc_Prepared = false;
    vc_FrameRate = frameRate < 0.1 ? 10.0 : frameRate;
}

double VideoClock::Follow(int32_t ms, bool* jump) {
    if (jump) *jump = false;
    // Positive when the clock runs ahead. Up to 80 ms nothing changes; with the clock at 1120 and
    // ms at 1000, diff is 120 and the clock goes back by 2.
    const double diff = vc_Clock - ms;
    if (std::fabs(diff) > 150.0) {
        SetPosition(ms);
        if (jump) *jump = true;
        return diff;
    }
    if (diff > 80) vc_Clock -= diff > 110 ? 2 : 1;
    else if (diff < -80) vc_Clock += diff < -110 ? 2 : 1;
    return diff;
}

void VideoClock::SetPosition(double ms) {
    vc_Clock = ms;
    vc_NextFrame = vc_LastDrawnFrame = static_cast<int32_t>(ms * vc_FrameRate * 0.001);
}

bool VideoClock::DropTick() {
    const uint32_t average = (vc_LastDrawMs + vc_PreviousDrawMs) / 2;
    // With drawings averaging 60 ms at 25 frames/s, a drawing costs 1.5 frames: last drawn 10 and
    // next 11 drops the tick, next 12 lets it draw.
    if (static_cast<double>(average) * vc_FrameRate * 0.001 + vc_LastDrawnFrame < vc_NextFrame) return false;
    ++vc_NextFrame;
    return true;
}

void VideoClock::DrawTook(uint32_t ms) {
    vc_PreviousDrawMs = vc_LastDrawMs;
    vc_LastDrawMs = ms;
}

int64_t VideoClock::Step(int32_t sampleRate, int32_t offset, double factor, bool prioritize) {
    const uint32_t now = tick();
    // Unsigned subtraction keeps the elapsed time right when the 32-bit tick wraps.
    vc_Clock += static_cast<double>(static_cast<uint32_t>(now - vc_LastTick));
    vc_LastTick = now;
    double show = vc_Clock;
    if (prioritize) {
        const int32_t wanted = static_cast<int32_t>(vc_Clock * vc_FrameRate * 0.001);
        if (vc_NextFrame + 2 < wanted) ++vc_NextFrame;
        else if (wanted < vc_NextFrame - 2) --vc_NextFrame;
        show = vc_NextFrame / vc_FrameRate * 1000.0;
    }
    const int64_t position = ProjectPositionOfVideoMs(show, sampleRate, offset, factor);
    if (position == vc_LastDrawnPosition) return -1;
    vc_LastDrawnPosition = position;
    vc_LastDrawnFrame = vc_NextFrame;
    ++vc_NextFrame;
    return position;
}

int64_t ProjectPositionOfVideoMs(double ms, int32_t sampleRate, int32_t offset, double factor) {
    const double samples = ms * (sampleRate > 0 ? sampleRate : 44100) / 1000.0;
    // At 44100 Hz, offset 4410 and factor 1, 2000 ms gives 88200 - 4410 = 83790.
    return static_cast<int64_t>((samples - offset) / (factor != 0 ? factor : 1.0));
}

int64_t VideoMsOfProjectPosition(int64_t position, int32_t sampleRate, int32_t offset, double factor) {
    const double samples = static_cast<double>(position) * factor + offset;
    return std::llround(samples * 1000.0 / (sampleRate > 0 ? sampleRate : 44100));
}
