// The volume, gain and pan stages of a track with their automation curves and
// their click-free changes between blocks, and the track's channel settings.
#pragma once

#include <cstdint>

constexpr int32_t kNoStageValue = -0x20000;  // "no previous value" in the play state

// The four words of a track's channel settings, compared as a unit.
struct TrackChannelSettings {
    int32_t Mode = 0;    // low 2 bits: 0 normal, 1 left to both, 2 right to both, 3 swap; 0x4/0x8 invert L/R
    int32_t PanLaw = 0;  // pan-law amount S, 0..32768
    int32_t Pan = 0;     // -32768..32767
    float Width = 0.0f;
};
bool operator==(const TrackChannelSettings& a, const TrackChannelSettings& b);

// The part of a track's play state the stages keep between blocks.
struct StagePlayState {
    int32_t LastVolume = kNoStageValue;
    int32_t LastGain = kNoStageValue;
    TrackChannelSettings LastChannel{0, 0, kNoStageValue, 0.0f};
    uint32_t StageBits = 0;  // 0x1 volume ran, 0x2 gain ran, 0x4 pan ran
};

// A curve as the stages read it: points, the value before the first point and
// the value after the last one (up to the project length).
struct CurvePoint {
    int64_t Position;
    int32_t Value;
};
struct StageCurve {
    const CurvePoint* Points = nullptr;
    int32_t Count = 0;
    int32_t StartValue = 0;
    int32_t EndValue = 0;
};

// An extra channel of a track (float engine): its mixing values and buffer.
struct StageChannel {
    int32_t Volume = 32767;
    int32_t Gain = 32767;
    uint32_t Flags = 0;  // 0x2 muted, 0x4 soloed
    float* Buffer = nullptr;
    StagePlayState PlayState;
};

// The track fields the stages read.
enum : uint32_t {
    kTrackVolumeAutomation = 0x4000,
    kTrackPanAutomation = 0x40000,
    kTrackVolumeStageOff = 0x2000000,
};
struct StageTrack {
    uint32_t Flags = 0;
    int32_t Volume = 32767;  // -32768..32767, gain (v + 32768) / 65535
    int32_t Gain = 32767;
    TrackChannelSettings Channel;
    bool SurroundPanned = false;
    int64_t VolumeLatency = 0;  // latency at the Volume stage
    int64_t PanLatency = 0;     // latency at the Pan stage
    int64_t CompensationOffset = 0;
    int32_t ValueMin = -32768, ValueMax = 32767;
    StageCurve VolumeCurve;  // curve slot 0
    StageCurve PanCurve;     // curve slot 1
    StagePlayState PlayState;
    StageChannel* ExtraChannels = nullptr;
    int32_t ExtraChannelCount = 0;
};

// One stage call of the render engine for one block of stereo frames.
struct TrackStageRequest {
    StageTrack* Track = nullptr;
    void* Buffer = nullptr;  // stereo frames of the engine format
    int32_t Frames = 0;
    int64_t Position = 0;
    int32_t FloatFlag = 0;  // set: pan automation is not applied here
    int64_t ProjectLength = 0;
    // What the render engine's track loop hands down with a block.
    struct ProjektInfo* Project = nullptr;
    struct SampleInfo* Sample = nullptr;       // the track
    int16_t Channels = 2;
    int32_t Offset = 0;                        // frames of Buffer already filled
    struct PlayListEntry* Object = nullptr;    // none for a track stage
    void* ObjectBuffer = nullptr;
    int32_t ObjectOffset = 0;
    int32_t ObjectFrames = 0;
    int32_t ObjectFirstFrame = 0;
    int32_t Reverse = 0;                       // 1 while the speed is below 0
    int32_t SendGain = 0xFFFF;                 // 0xFFFF unity
};

enum { kStageVolume = 71, kStageGain = 72, kStagePan = 75 };

void TrackVolumeStage(TrackStageRequest* request, int32_t gainFlag);
void TrackPanStage(TrackStageRequest* request);
// The volume stage and the pan stage right after it (float engine, stereo buffer) in
// one pass, where that leaves exactly what the two stages and the tiny-value flush
// between them would: steady values (no ramp, no crossfade), no automation, plain
// channel settings. False, with nothing done, where it cannot.
bool TrackVolumePanStage(TrackStageRequest* request);
// The same for the pan stage and a later volume stage, when every stage between the
// two leaves the buffer as it is (the caller knows): (x * side) * gain.
bool TrackPanVolumeStage(TrackStageRequest* request);
void ApplyChannelSettings(const TrackChannelSettings* settings, void* buffer, int32_t firstFrame, int32_t frames);

// Volume curve over [start, end) into a stereo buffer at firstSample; scale in 1/65536.
void TrackVolumeCurve(int64_t projectLength, const StageTrack* track, void* buffer, int32_t firstSample,
                      int32_t bufferSamples, int64_t start, int64_t end, int32_t scale);
// Pan curve over [start, end) from source into buffer (channels 1: mono source
// spread into both sides); gain in 1/65535; copy writes instead of adding.
void TrackPanCurve(int64_t projectLength, const StageTrack* track, void* buffer, int32_t firstSample,
                   const void* source, int32_t sourceFirstSample, int64_t start, int64_t end, int32_t gain,
                   int32_t channels, int32_t copy);

// The stereo width kernels of the channel primitives; absent until installed.
using StereoWidth16Fn = void (*)(int16_t* data, int32_t frames, int32_t amount);
using StereoWidthFloatFn = void (*)(float* data, int32_t frames, float amount);
void SetStereoWidthKernels(StereoWidth16Fn fn16, StereoWidthFloatFn fnFloat);
