// The effect sample FIFO and its stream markers.
#include "AudioEffects/core/AEDataBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "engine/memory/Memory.h"

namespace {
// Passes a byte stream from a writer to a reader through contiguous blocks. A writer takes
// GetWriteBuffer, may attach markers with AddMarkers, then calls CommitWrite. GetReadBuffer moves
// the read position on, but the bytes stay held until Consume gives them up, so Rewind and
// ReturnRead can offer them again. Markers use the coordinate of totalWritten, which restarts at 0
// when Consume empties the buffer. A write request may move or reallocate the memory, so block
// pointers should not be kept across one.
constexpr int kFifoMemType = 27;
}

int32_t GetStreamMarkerType(const char* name) {
    if (!name) return 0;
    if (strcasecmp(name, "Data end") == 0) return kMarkerDataEnd;
    if (strcasecmp(name, "Loop end") == 0) return kMarkerLoopEnd;
    if (strcasecmp(name, "Beat") == 0) return kMarkerBeat;
    return 0;
}

const char* GetStreamMarkerName(int32_t type) {
    switch (type) {
        case kMarkerBeat: return "Beat";
        case kMarkerDataEnd: return "Data end";
        case kMarkerLoopEnd: return "Loop end";
        default: return nullptr;
    }
}

void CAEDataBuffer::Init(int32_t firstSize) {
    data = nullptr;
    size = 0;
    freeHead = 0;
    writePos = readPos = dataEnd = nullptr;
    lastRead = nullptr;
    lastReadSize = 0;
    totalWritten = totalRead = 0;
    pendingEnd = nullptr;
    markers = nullptr;
    consumePoint = consumePointAfter = 0;
    countFlags = 0;
    counted = -1;
    flags = kFifoCreated;
    rateRemainder = 0.0;
    // Reserves memory only: the returned block is ignored and nothing is committed, so the FIFO
    // starts empty.
    if (firstSize > 0) GetWriteBuffer(firstSize, 0);
}

void CAEDataBuffer::Destroy() {
    FreeData();
    FreeMarkers();
    delete pendingEnd;
    pendingEnd = nullptr;
}

void CAEDataBuffer::FreeData() {
    lastRead = nullptr;
    lastReadSize = 0;
    if (data) MyGlobalFree(data, size, kFifoMemType);
    data = nullptr;
    size = 0;
    freeHead = 0;
    writePos = readPos = dataEnd = nullptr;
}

// The created and rewound flags, the counting state and the rate remainder survive this call.
void CAEDataBuffer::Reset() {
    FreeData();
    delete pendingEnd;
    pendingEnd = nullptr;
    totalWritten = totalRead = 0;
    consumePoint = consumePointAfter = 0;
    FreeMarkers();
}

int32_t CAEDataBuffer::GetReadableBytes() const {
    if (!data) return 0;
    return static_cast<int32_t>(dataEnd - readPos);
}

int32_t CAEDataBuffer::GetRetainedBytes() const {
    if (!data) return 0;
    return static_cast<int32_t>(readPos - RetainStart());
}

int32_t CAEDataBuffer::GetTailRoom() const {
    if (!data) return 0;
    return static_cast<int32_t>(data + size - dataEnd);
}

void CAEDataBuffer::SetLastRead(uint8_t* p, int32_t n) {
    lastRead = p;
    lastReadSize = p ? n : 0;
}

uint8_t* CAEDataBuffer::SetPosition(int which, int32_t offset) {
    // The offset may equal size, which is the position just behind the last byte. The order
    // readPos <= dataEnd is not checked here and is up to the caller.
    if (!data || offset < 0 || offset > size) return nullptr;
    uint8_t* p = data + offset;
    switch (which) {
        case 0: writePos = p; break;
        case 1: readPos = p; break;
        case 2: dataEnd = p; break;
        default: return nullptr;
    }
    return p;
}

// Moves the held bytes (retained, then unread) to the start of the memory.
void CAEDataBuffer::Compact() {
    if (!data || freeHead == 0) return;
    const int32_t retained = GetRetainedBytes();
    const int32_t held = GetHeldBytes();
    uint8_t* from = RetainStart();
    // The last read block moves along when it lies wholly in the held bytes. Otherwise its memory
    // is about to be overwritten, so it is forgotten and ReturnRead will refuse it.
    if (lastRead) {
        if (lastRead >= from && lastRead + lastReadSize <= dataEnd)
            lastRead -= freeHead;
        else
            SetLastRead(nullptr, 0);
    }
    // The two ranges can overlap, hence memmove. With freeHead 100, 20 retained and 50 unread
    // bytes, 70 bytes move down, readPos becomes 20 and dataEnd 70.
    std::memmove(data, from, static_cast<size_t>(held));
    freeHead = 0;
    readPos = data + retained;
    writePos = dataEnd = data + held;
}

int32_t CAEDataBuffer::Grow(int32_t minimum) {
    const int32_t retained = GetRetainedBytes();
    const int32_t held = GetHeldBytes();
    // Sufficient memory is compacted instead of replaced. With size 1000, freeHead 300 and 600
    // held, a write of 350 asks for 950 and Compact leaves 400 behind the data; a write of 500
    // asks for 1100 and gets new memory.
    const int32_t want = std::max({minimum, size, held});
    if (want > size) {
        auto* mem = static_cast<uint8_t*>(MyGlobalAlloc(want, kFifoMemType));
        if (!mem) {
            // A failed allocation also discards the held bytes.
            FreeData();
            return -2;
        }
        uint8_t* from = data ? RetainStart() : nullptr;
        if (held > 0) std::memcpy(mem, from, static_cast<size_t>(held));
        if (lastRead && from && lastRead >= from && lastRead + lastReadSize <= dataEnd)
            lastRead = mem + (lastRead - from);
        else
            SetLastRead(nullptr, 0);
        if (data) MyGlobalFree(data, size, kFifoMemType);
        data = mem;
        size = want;
        freeHead = 0;
        readPos = data + retained;
        writePos = dataEnd = data + held;
        return 0;
    }
    Compact();
    return 0;
}

uint8_t* CAEDataBuffer::GetWriteBuffer(int32_t n, int32_t preferred) {
    if (n <= 0) return nullptr;
    // While counted bytes are pending, the preferred size is ignored and just n is asked for.
    const bool countingBusy = (countFlags & kFifoCounting) && counted > 0;
    const int32_t want = (preferred > n && !countingBusy) ? preferred : n;
    const int32_t held = GetHeldBytes();
    // The cheapest way comes first: restart an empty buffer at its beginning, then use the tail,
    // then move the held bytes down, and only then grow.
    if (data && held == 0 && size >= n) {
        writePos = readPos = dataEnd = data;
        freeHead = 0;
        SetLastRead(nullptr, 0);
        return data;
    }
    if (data && GetTailRoom() >= n) return writePos;
    if (data && n < freeHead) {
        // The consumed room in front is large enough: bring the held bytes down.
        Compact();
        return writePos;
    }
    if (Grow(held + want) < 0) return nullptr;
    return writePos;
}

int32_t CAEDataBuffer::CommitWrite(const uint8_t* p, int32_t n) {
    // A pointer that is no longer the write position, such as one from before a Compact, commits
    // nothing.
    if (!data || p != writePos) return 0;
    int32_t c = std::min(n, GetTailRoom());
    if (c < 0) c = 0;
    writePos += c;
    dataEnd = writePos;
    totalWritten += c;
    // A count of -1 stands for not counting, so it is raised to 0 before bytes are added.
    if (countFlags & kFifoCounting) counted = (counted < 0 ? 0 : counted) + c;
    return c;
}

int32_t CAEDataBuffer::Write(const void* src, int32_t n) {
    if (!src || n <= 0) return -3;
    uint8_t* p = GetWriteBuffer(n, 0);
    if (!p) return -2;
    std::memcpy(p, src, static_cast<size_t>(n));
    return CommitWrite(p, n) == n ? 0 : -2;
}

uint8_t* CAEDataBuffer::GetReadBuffer(int32_t n) {
    // All or nothing: a short FIFO gives null and no partial block. The underrun flag then stays
    // set until Rewind.
    if (n < 0 || GetReadableBytes() < n || !data) {
        flags |= kFifoUnderrun;
        SetLastRead(nullptr, 0);
        return nullptr;
    }
    uint8_t* p = readPos;
    readPos += n;
    totalRead += n;
    SetLastRead(p, n);
    return p;
}

int32_t CAEDataBuffer::Rewind() {
    const int32_t retained = GetRetainedBytes();
    if (data) readPos = RetainStart();
    SetLastRead(nullptr, 0);
    flags &= ~kFifoUnderrun;
    flags |= kFifoRewound;
    return retained;
}

int32_t CAEDataBuffer::ReturnRead(const uint8_t* p, int32_t n) {
    if (!p || n == 0) return -8;
    if (!data || !readPos) return -4;
    // Just the latest block can be returned, in whole or from some point inside it.
    if (!lastRead || p < lastRead || p >= lastRead + lastReadSize) return -3;
    if (lastRead < data || lastRead + lastReadSize > data + size) return -1;
    // The position follows p while n corrects totalRead, so n must be the bytes from p to the
    // block's end. Returning 40 of 100 bytes from offset 60 leaves a last read of 60.
    readPos = const_cast<uint8_t*>(p);
    lastReadSize = static_cast<int32_t>(p - lastRead);
    totalRead = std::max(0, totalRead - n);
    return 0;
}

int32_t CAEDataBuffer::Consume(int32_t n, const EffectRateRecord* rate, int32_t block) {
    if (!data) return 0;
    const float factor = rate ? rate->rateFactor : 1.0f;
    const bool endFlag = rate ? rate->endFlag != 0 : false;
    const bool scaled = std::fabs(factor - 1.0f) >= 1e-6f;
    int32_t retained = GetRetainedBytes();
    int32_t held = GetHeldBytes();
    consumePoint = totalWritten - held;
    if (scaled && n >= 0) {
        const int32_t b = block > 0 ? block : 1;
        // The scaled amount is cut to whole blocks and the rest carried to the next call. With n
        // 100, factor 1.1 and block 8, x is about 110, so 104 are consumed and 6 carried; the next
        // call has 116, consumes 112 and carries 4.
        const double x = static_cast<double>(n) * factor + rateRemainder;
        n = static_cast<int32_t>(b * std::floor(x / b));
        rateRemainder = x - n;
    }
    // A negative n consumes exactly what has been read.
    int32_t c = n < 0 ? retained : std::min(n, held);
    int32_t m = c - retained;
    // With a scaled rate or the end flag, an amount reaching at most one block into unread data is
    // cut back by a block. With 96 retained, block 8 and n 104, 96 are consumed.
    if (m > 0 && n > 0 && (scaled || endFlag) && m <= block && c > block) {
        c -= block;
        m = c - retained;
    }
    freeHead += c;
    // Consuming beyond the retained bytes skips unread ones, so the read position is pulled up to
    // the new start.
    if (readPos < RetainStart()) readPos = RetainStart();
    SetLastRead(nullptr, 0);
    held = GetHeldBytes();
    consumePointAfter = totalWritten - held;
    if (markers) {
        markers->PushIterator();
        while (TAEMarker* mk = markers->GetFirst()) {
            // The limit is the first held byte before this call, so markers in the range just
            // consumed last until the next Consume. Stopping at the first later marker relies on
            // the list being in position order.
            if (mk->position >= consumePoint) break;
            markers->RemoveCurrent();
            delete mk;
        }
        markers->PopIterator();
    }
    if (held == 0) {
        totalWritten = 0;
        totalRead = 0;
    }
    return c;
}

int32_t CAEDataBuffer::StartCounting() {
    consumePoint = totalWritten - GetHeldBytes();
    countFlags |= kFifoCounting;
    counted = 0;
    return 0;
}

int32_t CAEDataBuffer::StopCounting() {
    // Ending a count also clears the mark that Rewind left.
    flags &= ~kFifoRewound;
    countFlags &= ~kFifoCounting;
    counted = -1;
    return 0;
}

int32_t CAEDataBuffer::GetCountedBytes() const { return data ? counted : -1; }

void CAEDataBuffer::CreateMarkerList() {
    FreeMarkers();
    markers = new (std::nothrow) CZLList<TAEMarker>();
}

void CAEDataBuffer::FreeMarkers() {
    if (!markers) return;
    markers->PushIterator();
    while (TAEMarker* mk = markers->GetFirst()) {
        markers->RemoveCurrent();
        delete mk;
    }
    markers->PopIterator();
    delete markers;
    markers = nullptr;
}

namespace {
bool IsEndType(int32_t t) { return t == kMarkerDataEnd || t == kMarkerLoopEnd; }
}  // namespace

int32_t CAEDataBuffer::AddMarkers(const uint8_t* block, const TAEMarker* list, int32_t count) {
    // The block must be the current write position, so markers are added before its CommitWrite;
    // afterwards totalWritten would already include the block. A marker at 20 in a block starting
    // at 1000 is stored at 1020.
    if (!block || block != writePos || !list || count <= 0) return 0;
    if (!markers) {
        markers = new (std::nothrow) CZLList<TAEMarker>();
        if (!markers) return 0;
    }
    int32_t refType = 0, refPos = -1;
    // The last stored marker is the reference that new ones must follow, which keeps the list
    // sorted and drops repeats.
    markers->PushIterator();
    for (TAEMarker* mk = markers->GetFirst(); mk; mk = markers->GetNext()) {
        refType = mk->type;
        refPos = mk->position;
    }
    int32_t taken = 0, appended = 0;
    for (int32_t i = 0; i < count; ++i) {
        TAEMarker m = list[i];
        m.position += totalWritten;
        bool take = m.position > refPos;
        // At an equal position a beat may follow an end marker. An end marker may follow a beat
        // only once two markers of this call have been taken.
        if (!take && m.position == refPos) {
            take = (m.type == kMarkerBeat && IsEndType(refType)) ||
                   (taken >= 2 && refType == kMarkerBeat && IsEndType(m.type));
        }
        if (!take) continue;
        ++taken;
        // A pending data end takes the place of one in the list, so the marker is skipped without
        // becoming the reference.
        if (m.type == kMarkerDataEnd && pendingEnd) continue;
        auto* rec = new (std::nothrow) TAEMarker(m);
        if (!rec) break;
        if (!markers->Append(rec)) {
            delete rec;
            break;
        }
        ++appended;
        refType = m.type;
        refPos = m.position;
    }
    markers->PopIterator();
    return appended;
}

int32_t CAEDataBuffer::CopyMarkers(int32_t from, int32_t to, TAEMarker* out, int32_t room, uint32_t copyFlags) {
    // The result counts matches even when they exceed the room or out is null. Both bounds are
    // inclusive, and a negative `to` means no upper bound.
    if (!markers) return 0;
    if (!out) room = 0;
    int32_t counted = 0, written = 0;
    bool pendingDone = false;
    const bool usePending = pendingEnd && !(copyFlags & kCopyMarkersNoPendingEnd);
    // A pending end that lies before the range is reported first, at position 0.
    if (usePending && pendingEnd->position < from) {
        pendingDone = true;
        ++counted;
        if (written < room) {
            pendingEnd->position = 0;
            out[written++] = *pendingEnd;
        }
    }
    markers->PushIterator();
    for (TAEMarker* mk = markers->GetFirst(); mk; mk = markers->GetNext()) {
        if (mk->position < from || (to >= 0 && mk->position > to)) continue;
        if (written == 0 && usePending && !pendingDone && pendingEnd->position <= mk->position) {
            pendingDone = true;
            ++counted;
            if (written < room) {
                out[written] = *pendingEnd;
                if (copyFlags & kCopyMarkersRelative) out[written].position -= from;
                ++written;
            }
        }
        ++counted;
        if (written < room) {
            out[written] = *mk;
            if (copyFlags & kCopyMarkersRelative) out[written].position -= from;
            ++written;
        }
    }
    markers->PopIterator();
    return counted;
}

int32_t CAEDataBuffer::GetReadBlockMarkers(const uint8_t* block, TAEMarker* out, int32_t room) {
    if (!block || block != lastRead || !markers || GetLastReadSize() <= 0) return 0;
    // Positions become relative to the block: with totalRead 500 and a last read of 100, a marker
    // at 450 is reported as 50. There is no upper bound, so markers behind the block are included.
    return CopyMarkers(std::max(0, totalRead - lastReadSize), -1, out, room, kCopyMarkersRelative);
}
