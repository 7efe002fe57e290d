// The project file container: RIFF form "TRUV", its chunk ids and version numbers,
// fixed records in file byte order, and the rules by which chunks are written and
// read (zeroed records, min(chunk size, record size) reads, bounds of every chunk
// checked against its parent and the file).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/Records.h"

using plat::os::FourCC;

// Versions written into project files.
constexpr int32_t kProjectFileVersion = 7940;
constexpr int32_t kProjectHeaderVersion = 4;

// Record sizes of the headers and the project information.
constexpr int32_t kVipHeaderBytes = 336;
constexpr int32_t kWaveHeaderBytes = 824;
constexpr int32_t kProjectInfoBytes = 1232;

// File type codes of the project files (the identification numbering).
constexpr int FT_OLDHDP = 32, FT_PLAY = 34, FT_OLDRAP = 37, FT_VIP1 = 41, FT_VIP2 = 42, FT_VIP3 = 51,
              FT_SVIP = 100, FT_SHDP = 101, FT_SRAP = 102, FT_SOBJ = 103, FT_SMIX = 110, FT_TMIX = 111;

// ---------------------------------------------------------------------------
// Fixed records in file byte order (little-endian). Every access is bounded by
// the record: an access outside it writes nothing and reads 0.

class ChunkRecord {
public:
    explicit ChunkRecord(size_t size) : b_(size, 0) {}
    size_t Size() const { return b_.size(); }
    uint8_t* Data() { return b_.data(); }
    const uint8_t* Data() const { return b_.data(); }
    void Zero() { std::fill(b_.begin(), b_.end(), uint8_t{0}); }

    void PutU8(size_t off, uint8_t v) { Put(off, &v, 1); }
    void PutI16(size_t off, int16_t v) { PutLe(off, static_cast<uint16_t>(v), 2); }
    void PutU16(size_t off, uint16_t v) { PutLe(off, v, 2); }
    void PutI32(size_t off, int32_t v) { PutLe(off, static_cast<uint32_t>(v), 4); }
    void PutU32(size_t off, uint32_t v) { PutLe(off, v, 4); }
    void PutI64(size_t off, int64_t v) { PutLe(off, static_cast<uint64_t>(v), 8); }
    void PutF32(size_t off, float v) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        PutLe(off, u, 4);
    }
    void PutF64(size_t off, double v) {
        uint64_t u;
        std::memcpy(&u, &v, 8);
        PutLe(off, u, 8);
    }
    // At most field - 1 characters (or `maxChars`) and a terminating zero; the rest zero.
    void PutText(size_t off, size_t field, const char* text, size_t maxChars = SIZE_MAX);
    void PutBytes(size_t off, const void* src, size_t n) { Put(off, src, n); }

    uint8_t GetU8(size_t off) const { return static_cast<uint8_t>(GetLe(off, 1)); }
    int16_t GetI16(size_t off) const { return static_cast<int16_t>(GetLe(off, 2)); }
    uint16_t GetU16(size_t off) const { return static_cast<uint16_t>(GetLe(off, 2)); }
    int32_t GetI32(size_t off) const { return static_cast<int32_t>(GetLe(off, 4)); }
    uint32_t GetU32(size_t off) const { return static_cast<uint32_t>(GetLe(off, 4)); }
    int64_t GetI64(size_t off) const { return static_cast<int64_t>(GetLe(off, 8)); }
    float GetF32(size_t off) const {
        const uint32_t u = static_cast<uint32_t>(GetLe(off, 4));
        float v;
        std::memcpy(&v, &u, 4);
        return v;
    }
    double GetF64(size_t off) const {
        const uint64_t u = GetLe(off, 8);
        double v;
        std::memcpy(&v, &u, 8);
        return v;
    }
    // The text of a field, ending at its first zero or at the field's end.
    std::string GetText(size_t off, size_t field) const;
    void GetBytes(size_t off, void* dst, size_t n) const;

private:
    bool Fits(size_t off, size_t n) const { return off <= b_.size() && n <= b_.size() - off; }
    void Put(size_t off, const void* src, size_t n) {
        if (Fits(off, n)) std::memcpy(b_.data() + off, src, n);
    }
    void PutLe(size_t off, uint64_t v, size_t n) {
        if (!Fits(off, n)) return;
        for (size_t i = 0; i < n; ++i) b_[off + i] = static_cast<uint8_t>(v >> (8 * i));
    }
    uint64_t GetLe(size_t off, size_t n) const {
        if (!Fits(off, n)) return 0;
        uint64_t v = 0;
        for (size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(b_[off + i]) << (8 * i);
        return v;
    }
    std::vector<uint8_t> b_;
};

// Copies text into a fixed character array, cut to the array (always terminated).
void CopyText(char* dst, size_t dstSize, const std::string& src);
// A float or double as a 32-bit integer, truncated toward zero; values beyond the
// range saturate and NaN gives 0 (values from files may be anything).
int32_t SaturatedInt(double v);
// The bits of a float and back (records keep float words as their bits).
uint32_t FloatBits(float f);
float BitsFloat(uint32_t u);

// ---------------------------------------------------------------------------
// Writing

// The open file of a save and the state the chunk writers share.
struct ProjectWriter {
    MmioHandle h = nullptr;
    std::string name;  // the path shown in messages
    ProjektInfo* pi = nullptr;
    int failed = 0;
    int64_t saveTimeAt = -1;  // the file offset of the project's save time, once written
};

// Each returns 1 on success and 0 on failure (the writer's failed flag is set).
int CreateFormChunk(ProjectWriter& w, RiffChunk* ck, uint32_t formType);
int CreateListChunk(ProjectWriter& w, RiffChunk* ck, uint32_t listType);
int CreatePlainChunk(ProjectWriter& w, RiffChunk* ck, uint32_t id, uint32_t size);
int AscendChunk(ProjectWriter& w, RiffChunk* ck);
int WriteChunkBytes(ProjectWriter& w, const void* data, int64_t n);
// A whole chunk holding one record.
int WriteRecordChunk(ProjectWriter& w, uint32_t id, const ChunkRecord& rec);
int WriteRecordChunk(ProjectWriter& w, uint32_t id, const void* data, int64_t n);

// Fault injection for tests of interrupted saves: every create, write and ascend
// counts as one operation; operation number `failAt` (1-based) fails, and
// `onOperation` is called with each number before it runs.
struct ProjectFileFaults {
    int32_t failAt = 0;
    int32_t operations = 0;
    void (*onOperation)(int32_t number) = nullptr;
};
ProjectFileFaults& GetProjectFileFaults();

// ---------------------------------------------------------------------------
// Reading

// The data end of a chunk (its data offset plus its size).
int64_t ChunkDataEnd(const RiffChunk& ck);
// The first byte of a chunk's contents (after the list type of RIFF and LIST chunks).
int64_t ChunkContentStart(const RiffChunk& ck);
bool IsListChunk(const RiffChunk& ck);

// Descends into the next child of `parent` (or the next top-level chunk); 1 when one
// was found. The child's end is cut to the parent's end.
int NextChildChunk(MmioHandle h, RiffChunk* child, const RiffChunk* parent);
// True for a chunk that claims more bytes than its parent holds.
bool IsCutChunk(const RiffChunk& ck);
// Moves past a chunk (to its padded end).
void SkipChunk(MmioHandle h, RiffChunk* ck);

// Reads min(chunk size, record size) bytes of a plain chunk into the record, which
// the caller prefilled with its defaults; bytes not reached keep them. Returns the
// bytes read, or -1 when fewer could be read than asked for or the chunk runs past
// its parent (a damaged file).
int64_t ReadChunkRecord(MmioHandle h, const RiffChunk& ck, ChunkRecord& rec);
int64_t ReadChunkRecord(MmioHandle h, const RiffChunk& ck, void* data, int64_t size);
// The bytes of a chunk that the file really holds from its data start (for checks of
// counts and sizes read from the file before anything is allocated for them).
int64_t ChunkBytesInFile(MmioHandle h, const RiffChunk& ck);

// The type code of a project file (FT_*), or 0 when it is none: RIFF form "TRUV"
// with its first chunk, or the older flat files that begin with "TRUV" and a kind.
int GetProjectFileType(MmioHandle h);
int GetProjectFileTypeOf(const std::string& path);
