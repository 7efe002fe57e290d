// The engine input ring of a real-time tempo-pitch effect: the effect's input
// stream pulled ahead of need into a ring of stereo frames (floats, or two
// 16-bit values per frame in the ring's 16-bit mode), read back by absolute
// stream position (frame F lives in slot F mod capacity).
#pragma once

#include <cstdint>
#include <vector>

struct TSPSEngine;

struct EngineInputRing {
    // Pulls `frames` stereo float frames of the stream from stream frame
    // `position` (frames since the ring's reset) into `dst`; answers 0 on success.
    int32_t (*pull)(void* context, float* dst, int32_t position, int32_t frames) = nullptr;
    // The same for a ring in 16-bit mode: stereo 16-bit frames straight into the ring.
    int32_t (*pull16)(void* context, int16_t* dst, int32_t position, int32_t frames) = nullptr;
    void* pullContext = nullptr;
    // The "Beat" marker positions (relative to the block) of the block just pulled.
    int32_t (*blockBeats)(void* context, int32_t* positions, int32_t capacity) = nullptr;
    int32_t holds16Bit = 0;  // 1: frames of two 16-bit values, else two floats
    int32_t fresh = 1;
    std::vector<float> data;  // only the data of the ring's mode is allocated
    std::vector<int16_t> data16;
    int32_t framesWritten = 0;
    int32_t writeIndex = 0;
    int32_t wrapped = 0;
    int32_t capacity = 0;
    int32_t ringSize = 0;
    int32_t lastBeat = 0;
};

// Fills the record, sizes it (StudioBuffer x multiplier + ringSize frames), sets
// its mode (16-bit frames when sixteenBit is 1) and resets.
void CreateInputRing(EngineInputRing& r, int32_t multiplier, int32_t ringSize, int32_t sixteenBit = 0);
// Allocates the frames of the ring's mode for its capacity when they are
// missing, then resets.
void AllocInputRing(EngineInputRing& r);
void ResetInputRing(EngineInputRing& r);
void ReleaseInputRing(EngineInputRing& r);
// A cursor that walks the ring's frames forwards: one that reached the end of the
// held values (2 x capacity from the start) goes back to the start.
void WrapRingCursorFloat(const float** cursor, const EngineInputRing& r);
void WrapRingCursor16(const int16_t** cursor, const EngineInputRing& r);
// A cursor that walks the ring's frames backwards: one at the start goes to the
// end (start + capacity frames), ready to step back; one that stepped before the
// start is brought back into the ring by the same distance.
void WrapRingCursorBackFloat(const float** cursor, const EngineInputRing& r);
void WrapRingCursorBack16(const int16_t** cursor, const EngineInputRing& r);
// Pulls `frames` frames into the ring (in two parts across the end); false when
// the request is not positive or not below the capacity.
bool PullIntoRingFloat(EngineInputRing& r, TSPSEngine* engine, int32_t frames, int32_t collectBeats);
bool PullIntoRing16(EngineInputRing& r, TSPSEngine* engine, int32_t frames, int32_t collectBeats);
// Makes sure frames position .. position + frames - 1 were pulled (unless noPull)
// and copies them into dst when given (stereo floats).
void ReadInputRing(EngineInputRing& r, TSPSEngine& engine, float* dst, int32_t position, int32_t frames,
                   int32_t collectBeats, int32_t noPull);
// The same into a float (kind 0) or 16-bit (kind 1) destination, whatever the
// ring holds: 16-bit values become floats of full scale 1.0, floats become
// 16-bit values of full scale 32768, truncated toward zero and kept in range.
void ReadInputRing(EngineInputRing& r, TSPSEngine& engine, float* dst, int16_t* dst16, int32_t position,
                   int32_t frames, int32_t kind, int32_t collectBeats, int32_t noPull);
// The engine's source read from its input ring: pulled as needed, the stream's
// beats collected on the way.
void ReadRingFloat(TSPSEngine& e, float* dst, int32_t position, int32_t frames);
void ReadRing16(TSPSEngine& e, int16_t* dst, int32_t position, int32_t frames);
