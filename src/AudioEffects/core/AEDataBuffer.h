// CAEDataBuffer: the byte FIFO of an effect's input or output, handing out
// contiguous blocks for writing and reading, keeping read-but-unconsumed bytes for
// a rewind, and carrying stream markers (TAEMarker) at byte positions.
#pragma once

#include <cstdint>

#include "AudioEffects/core/ZLList.h"

// Stream marker types.
enum : int32_t { kMarkerBeat = 1, kMarkerDataEnd = 2, kMarkerLoopEnd = 3 };

struct TAEMarker {
    int32_t type;      // 1 "Beat", 2 "Data end", 3 "Loop end"
    int32_t position;  // byte position in the FIFO's stream (totalWritten coordinate)
    int32_t data;
    int32_t value;
};

// Name <-> type of the stream markers that travel as named markers outside the FIFOs.
int32_t GetStreamMarkerType(const char* name);
const char* GetStreamMarkerName(int32_t type);  // nullptr for an unknown type

// The rate record a consumption may be scaled by.
struct EffectRateRecord {
    float rateFactor = 1.0f;
    uint8_t endFlag = 0;
};

// CopyMarkers flags.
constexpr uint32_t kCopyMarkersNoPendingEnd = 0x1;
constexpr uint32_t kCopyMarkersRelative = 0x2;

// Bits of `flags`.
constexpr uint32_t kFifoCreated = 0x1;
constexpr uint32_t kFifoRewound = 0x4;
constexpr uint32_t kFifoUnderrun = 0x8;
// Bit of `countFlags`.
constexpr uint32_t kFifoCounting = 0x4;

// The FIFO memory holds, in order from `data`: `freeHead` consumed bytes that may
// be written again, the retained bytes (read, not consumed), the unread bytes up to
// `dataEnd` (= `writePos`), then the tail room. Blocks never wrap: when a write
// needs the consumed room in front, the held bytes are moved down first.
struct CAEDataBuffer {
    uint8_t* data;
    int32_t size;
    int32_t freeHead;
    uint8_t* writePos;
    uint8_t* readPos;
    uint8_t* dataEnd;
    uint8_t* lastRead;
    int32_t lastReadSize;
    int32_t totalWritten;
    int32_t totalRead;
    TAEMarker* pendingEnd;
    CZLList<TAEMarker>* markers;
    int32_t consumePoint;
    int32_t consumePointAfter;
    uint32_t countFlags;
    int32_t counted;
    uint32_t flags;
    double rateRemainder;

    void Init(int32_t firstSize);
    void Destroy();
    void FreeData();
    void Reset();

    uint8_t* GetWriteBuffer(int32_t n, int32_t preferred);
    int32_t CommitWrite(const uint8_t* p, int32_t n);
    int32_t Write(const void* src, int32_t n);
    uint8_t* GetReadBuffer(int32_t n);
    int32_t Rewind();
    int32_t ReturnRead(const uint8_t* p, int32_t n);
    int32_t Consume(int32_t n, const EffectRateRecord* rate, int32_t block);

    int32_t GetReadableBytes() const;
    int32_t GetRetainedBytes() const;
    int32_t GetHeldBytes() const { return GetReadableBytes() + GetRetainedBytes(); }
    int32_t GetTailRoom() const;
    int32_t GetLastReadSize() const { return lastRead ? lastReadSize : 0; }
    void SetLastRead(uint8_t* p, int32_t n);
    // which: 0 write position, 1 read position, 2 data end.
    uint8_t* SetPosition(int which, int32_t offset);

    int32_t StartCounting();
    int32_t StopCounting();
    int32_t GetCountedBytes() const;
    void ClearCountFlags(uint32_t bits) { countFlags &= ~bits; }

    int32_t AddMarkers(const uint8_t* block, const TAEMarker* list, int32_t count);
    int32_t CopyMarkers(int32_t from, int32_t to, TAEMarker* out, int32_t room, uint32_t copyFlags);
    int32_t GetReadBlockMarkers(const uint8_t* block, TAEMarker* out, int32_t room);
    void CreateMarkerList();
    void FreeMarkers();

private:
    uint8_t* RetainStart() const { return data + freeHead; }
    int32_t Grow(int32_t minimum);
    void Compact();
};
