// The video window's clock: advanced by a periodic timer while the project plays,
// pulled towards the audio position by at most 2 ms a main-timer tick (or set when
// more than 150 ms off), and turned into the project position whose picture is drawn.
#pragma once

#include <cstdint>

struct VideoClock {
    double vc_Clock = -1.0;  // ms
    int32_t vc_NextFrame = -1, vc_LastDrawnFrame = -1;
    uint32_t vc_StartTick = 0, vc_LastTick = 0;
    bool vc_Prepared = false;
    double vc_FrameRate = 25.0;
    int64_t vc_LastDrawnPosition = -1;
    uint32_t vc_LastDrawMs = 0, vc_PreviousDrawMs = 0;  // how long the last two drawings took

    // The millisecond tick it runs on; tests replace it.
    static uint32_t (*tick)();

    // The timer period for a frame rate: 1000 / rate ms, truncated; rates below 0.1 play at 10.
    static int32_t PeriodFor(double frameRate);
    void PrepareStart();
    // Start: unless prepared the ticks start now.
    void Start(double frameRate);
    // ms = the audio position in video time: returns clock - ms; *jump set when the
    // clock was set to ms (more than 150 ms off).
    double Follow(int32_t ms, bool* jump);
    // Sets the clock and both frame counters.
    void SetPosition(double ms);
    // One timer step: advances the clock by the time since the last tick and gives
    // the project position to draw at (rate, offset in samples, speed factor), or -1
    // when it is the position drawn last. With `prioritize` ("prioritize Video Play")
    // the picture shown is the frame counter's, which follows the clock by at most
    // one frame a step once it is more than two frames away.
    int64_t Step(int32_t sampleRate, int32_t offset, double factor, bool prioritize = false);
    // "prioritize Video Play": true when a tick is dropped because drawing takes longer
    // than a frame (the frame counter still advances).
    bool DropTick();
    // Remembers how long a drawing took.
    void DrawTook(uint32_t ms);
};

// Project position (samples) of a video time.
int64_t ProjectPositionOfVideoMs(double ms, int32_t sampleRate, int32_t offset, double factor);
// Video time (ms, rounded) of a project position.
int64_t VideoMsOfProjectPosition(int64_t position, int32_t sampleRate, int32_t offset, double factor);
