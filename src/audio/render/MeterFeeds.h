// The hand-over of kernel levels to the meter displays of the effect editors
// (dynamics, distortion, equalizers). The dialogs install the feed; without it
// the kernels feed nothing.
#pragma once

#include <cstdint>

enum MeterDisplay {
    kMeterDynamics = 0,
    kMeterDistortion = 1,
    kMeterTrackEq = 2,
    kMeterObjectEq = 3,
    kMeterMasterEq = 4,
};

// Whether a display is shown, and the feed of one block (code: 48/49 input,
// 80/81 output for float/16-bit data; values counts values at `data`).
struct MeterFeed {
    bool (*shown)(int display) = nullptr;
    void (*feed)(int display, int code, const void* data, int32_t values) = nullptr;
    void (*gainReduction)(int display, float db, uint32_t flags) = nullptr;
};
void SetMeterFeed(const MeterFeed& feed);
MeterFeed GetMeterFeed();  // the feed installed now
bool IsMeterShown(int display);
void FeedMeter(int display, int code, const void* data, int32_t values);
void FeedGainReduction(int display, float db, uint32_t flags);
