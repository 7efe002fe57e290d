// Byte-order helpers and bounded chunk access shared by the audio-file readers and
// writers: little- and big-endian fields, and a walk over the first-level chunks of
// a RIFF form in which every size read from the file is clipped to the bytes present.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/Records.h"

inline uint16_t GetLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t GetLe32(const uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t GetLe64(const uint8_t* p) { return GetLe32(p) | (static_cast<uint64_t>(GetLe32(p + 4)) << 32); }
inline void PutLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutLe64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint16_t GetBe16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t GetBe32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}
inline void PutBe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
inline void PutBe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// One chunk met by a walk: its id and stored size, where its data starts, how many
// of its bytes the file really holds, and the list type of a "LIST" chunk.
struct ChunkRef {
    uint32_t id;
    uint32_t size;
    int64_t dataOffset;
    int64_t available;
    uint32_t listType;
};

// Finds the RIFF form of the given type at the start of the file. Its body (after the
// form type) runs to the stored size, or to the end of the file when the size is 0,
// larger than the file or 0xFFFFFFFF (files written while streaming).
bool FindRiffForm(MmioHandle h, uint32_t formType, int64_t* bodyStart, int64_t* bodyEnd);

// Walks the chunks between `start` and `end` in file order; `visit` returns false to
// stop. At most `maxChunks` chunks are visited. Returns the number visited.
int WalkChunks(MmioHandle h, int64_t start, int64_t end, int maxChunks,
               const std::function<bool(const ChunkRef&)>& visit);

// Reads the first `limit` bytes (at most the bytes present) of a chunk's data; false
// when the read fails.
bool ReadChunkData(MmioHandle h, const ChunkRef& c, int64_t limit, std::vector<uint8_t>* out);

// The size of the open file.
int64_t FileSizeOf(MmioHandle h);
