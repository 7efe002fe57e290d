// SMPTE time code arithmetic and the global SMPTE settings the time formats
// resolve through: frame-rate type, frame rate and time-code offset. The
// synchronisation code owns these settings and the two conversions; this is
// the part of them the time texts need, with the same names.
#pragma once

#include <cstdint>

struct ProjektInfo;

// SyncSMPTEType values.
constexpr int32_t SMPTE_TYPE_30 = 2;
constexpr int32_t SMPTE_TYPE_2997_DROP = 3;
constexpr int32_t SMPTE_TYPE_25 = 4;
constexpr int32_t SMPTE_TYPE_24 = 5;
constexpr int32_t SMPTE_TYPE_2997_NON_DROP = 6;

// The synchronisation settings read by the time formats.
struct SmpteSyncSettings {
    int32_t SyncSMPTEType = SMPTE_TYPE_25;
    int32_t SyncSMPTEOffset = 0;  // ms of time code at project position 0
    int32_t FrameRate = 25;       // 24, 25 or 30 by the type; 1000 while format 9 is chosen
    // The offset as a sample value, kept by the synchronisation whenever it sets the
    // offset for a project (at that project's rate).
    int64_t SyncSMPTEOffsetSamples = 0;
};
SmpteSyncSettings& GetSmpteSyncSettings();
// The SMPTE start offset in the samples of project `pi`: what a take's original time
// is ahead of its time-code position, the base of recorded take times and of effect
// tag stamps: the milliseconds of the offset at the project's rate (the
// synchronisation's own sample value without a project or rate).
int64_t SmpteOffsetSamples(const ProjektInfo* pi = nullptr);

// Frames per second of a frame-rate type: 30 for 2, 3 and 6, 25 for 4, 24 for 5, else 0.
int32_t FrameRateOfSmpteType(int32_t type);

// A time code: hours, minutes, seconds (each one byte) and a 16-bit frame.
struct SmpteTime {
    uint8_t hours = 0;
    uint8_t minutes = 0;
    uint8_t seconds = 0;
    uint16_t frames = 0;
};

// Milliseconds to a time code of a frame-rate type (2 to 6); roundHalf adds half
// a frame, else 0.001 frame. Type 3 counts 29.97 drop-frame numbers and wraps
// the hours at 24; type 6 scales the time by 0.999. Returns out.
SmpteTime* ConvertToSmpteTime(SmpteTime* out, double ms, int32_t type, int32_t roundHalf);

// A time code of a frame-rate type back to milliseconds (type 3 undoes the
// drop-frame numbering; type 6 scales by 1000/999). 0 for types outside 2 to 6.
double SmpteTimeToMs(const SmpteTime& time, int32_t type);
