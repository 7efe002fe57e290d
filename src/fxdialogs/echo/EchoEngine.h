// The echo engine between a channel's echo settings and the render engine: the
// initial values, the preparation that sizes the delay line and designs the hall,
// their release, and the offline echo record with its block processing.
#pragma once

#include <cstdint>

#include "audio/kernels/EchoReverb.h"

struct SampleInfo;
struct AudioOutUnit;
struct MixChannel;

// A further channel of a multi-channel track with its running echo and hall.
struct LinkedChannelEcho {
    int32_t number;  // further channel number, 1 and up
    EchoSettings* echo;
    HallState* hall;
    MixChannel* channel;
};
constexpr int32_t kMaxLinkedChannels = 6;
// The mixer channel's echo switch.
constexpr uint32_t kLinkedEchoSwitch = 0x800000;
// The further channels of a track with their echoes (made from their stored delay
// records where they run none yet); their number.
int32_t FurtherChannelEchoes(SampleInfo* track, LinkedChannelEcho* out, int32_t max);
// A further channel's echo took linked settings: the channel keeps them (its delay
// line fitted to the track, its stored delay record written).
void LinkedChannelEchoChanged(SampleInfo* track, EchoSettings* echo);

void InitEchoSettings(EchoSettings* echo);
void InitHallState(HallState* hall);

// Size mode: 0 sizes by the engine's sample width, 1 gives 4 bytes a value and
// marks the offline dialog as the caller, above 1 is the buffer size in bytes.
// `track` (or none) propagates the settings to its linked further channels.
void PrepareEchoBuffer(EchoSettings* echo, float level, int32_t sizeMode, SampleInfo* track);
// The same for an echo nothing processes yet (a channel's echo being made): no lock.
void PrepareUnsharedEcho(EchoSettings* echo, float level, int32_t sizeMode);
void PrepareHall(HallState* hall, int32_t sizeMode, SampleInfo* track);
// PrepareHall at `sampleRate` (the rate of the material the hall runs on) instead of the
// current project's.
void PrepareHallAtRate(HallState* hall, int32_t sizeMode, int32_t sampleRate);
// PrepareEchoBuffer without a track, then in Hall mode PrepareHall; the mode.
int32_t PrepareEcho(EchoSettings* echo, HallState* hall, float level, int32_t sizeMode);
// Sets the delay length of a float echo for the processed material's rate and channel
// count (1: one value a frame, else interleaved stereo) and grows its delay line to hold it.
void SizeEchoDelay(EchoSettings* echo, int32_t rate, int32_t channels);
// The same for an echo nothing processes yet: no lock.
void SizeUnsharedEchoDelay(EchoSettings* echo, int32_t rate, int32_t channels);
// Sets the delay length and grows the delay line to hold it (the caller keeps the
// render engine off).
void SetEchoDelayLength(EchoSettings* echo, int32_t length);
// Frees the delay buffer and the hall buffer (either may be none).
void FreeEcho(EchoSettings* echo, HallState* hall);

// The offline echo record: the echo and hall the offline dialog edits.
struct OfflineEchoRecord {
    EchoSettings echo;
    HallState hall;
};
// The echo dialog's channel record (echo and hall) in destructive mode.
OfflineEchoRecord& EchoDialogChannel();
// The record the destructive dialog edits while it is open, else none.
extern OfflineEchoRecord* ActiveEchoChannel;

// The echo dialog's free-standing channel record, set up at start-up.
void InitEchoDialogChannel();
// The work block through which the echo preview passes each device buffer:
// max(2 x RealTimeBufferSize, 16384) floats of memory type 33. A held block that
// is large enough is kept; a smaller one is replaced; a size whose byte count
// would not fit a signed 32-bit number is refused.
extern float* EchoWorkBuffer;
extern int32_t EchoWorkBufferSize;
extern int32_t EchoWorkBufferAllocated;
int32_t EchoWorkBufferValues(int32_t realTimeBufferSize);
void AllocEchoWorkBuffer();
// Returns the work block and, while the dialog's record is in use, its echo and
// hall delay memories; each buffer once.
void FreeEchoWorkBuffers();
// The work block, allocated when needed (none when that failed).
float* AllocEchoBlockBuffer();
// Releases the block buffer and the offline record's buffers.
void FreeOfflineEcho();

// Runs the offline record's echo on an interleaved float block (mono: one channel).
void ApplyOfflineEcho(float* block, int32_t mono, int32_t frames);
// One preview block into `deviceBuffer` (16-bit interleaved), or without one the
// offline rendering of [start, end) into the destination samples. Positions count
// values of the source sample. 1 done, 0 stopped or no block buffer.
int ProcessEchoBlocks(SampleInfo* source, SampleInfo* source2, SampleInfo* dest, SampleInfo* dest2, int32_t start,
                      int32_t end, int32_t destStart, int32_t sourceLength, int32_t projectChannels,
                      int16_t* deviceBuffer);

// The unit's next device buffer (16-bit values), cleared; its index and frame count
// taken over as the render engine's output hooks do.
int16_t* NextPreviewDeviceBuffer(AudioOutUnit* unit);
constexpr int32_t kEchoPreviewKind = 101;
// The echo preview (source kind 101): the next device buffer of the unit's project
// from its play position through the offline record's echo. 0 without a project.
int RenderEchoPreviewBuffer(AudioOutUnit* unit);

// The number of blocks the offline rendering of `frames` frames takes.
inline int32_t EchoBlockCount(int32_t frames) { return frames / 8192 + 1; }

// Start-up: the render engine's channel echo state and preparation and the
// offline echo type.
void InstallEchoEngine();
