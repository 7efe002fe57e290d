// The project file container: record helpers, the chunk writers with their failure
// handling, bounded chunk reading and the identification of project files.
#include "storage/project/ProjectFile.h"

#include <algorithm>

#include "engine/files/WaveFile.h"
#include "platform/os/files/Path.h"

namespace {
// One shared instance for the whole process: Operation counts into it, and GetProjectFileFaults
// hands out a reference to the same object, so settings made there apply to each writer.
ProjectFileFaults g_faults;

// A child that runs past its parent is cut to the parent's end and marked, so that
// any read beyond the cut counts as a short read.
constexpr uint32_t kChunkCut = 0x1;

// Counts one file operation; false when the injected failure hits it.
bool Operation() {
    ProjectFileFaults& f = g_faults;
    const int32_t n = ++f.operations;
    // The callback runs after counting but before the verdict, so it can still set failAt for the
    // operation in progress. Counting is 1-based: failAt 3 fails the third operation, and 0 or
    // less disables injection.
    if (f.onOperation) f.onOperation(n);
    return !(f.failAt > 0 && n == f.failAt);
}

const uint32_t kRiff = FourCC("RIFF"), kList = FourCC("LIST"), kTruv = FourCC("TRUV");
}  // namespace

ProjectFileFaults& GetProjectFileFaults() { return g_faults; }

void ChunkRecord::PutText(size_t off, size_t field, const char* text, size_t maxChars) {
    // The whole field must lie inside the record; otherwise nothing is written, not even a
    // shortened text.
    if (!Fits(off, field) || field == 0) return;
    std::memset(b_.data() + off, 0, field);
    if (!text) return;
    // One byte is kept for the terminator. With field 8, maxChars 20 and a text of 10 characters,
    // n is 7 and the eighth byte stays zero from the clearing above.
    size_t n = std::min(std::strlen(text), std::min(field - 1, maxChars));
    std::memcpy(b_.data() + off, text, n);
}

// Unlike PutText, a field that overhangs the record is shortened to what is there. A field without
// a terminator is returned in full length.
std::string ChunkRecord::GetText(size_t off, size_t field) const {
    if (off >= b_.size()) return std::string();
    field = std::min(field, b_.size() - off);
    const char* p = reinterpret_cast<const char*>(b_.data() + off);
    size_t n = 0;
    while (n < field && p[n]) ++n;
    return std::string(p, n);
}

// All or nothing: if the range does not fit, dst is zeroed, so the caller never sees stale bytes
// or a partial value.
void ChunkRecord::GetBytes(size_t off, void* dst, size_t n) const {
    if (Fits(off, n))
        std::memcpy(dst, b_.data() + off, n);
    else
        std::memset(dst, 0, n);
}

void CopyText(char* dst, size_t dstSize, const std::string& src) {
    if (!dst || dstSize == 0) return;
    const size_t n = std::min(src.size(), dstSize - 1);
    std::memcpy(dst, src.data(), n);
    // The rest of dst is zeroed, which both terminates the text and keeps old bytes out of a
    // buffer that is later stored whole.
    std::memset(dst + n, 0, dstSize - n);
}

int32_t SaturatedInt(double v) {
    // Only NaN differs from itself. This and both range tests must precede the cast, because
    // converting NaN or an out-of-range double to int32_t is undefined. Values in range are
    // truncated toward zero, so -2.9 gives -2.
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
float BitsFloat(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// ---------------------------------------------------------------------------
// Writing

static int CreateChunkOf(ProjectWriter& w, RiffChunk* ck, uint32_t flags) {
    // Failure is sticky: once w.failed is set, the create, write and ascend helpers return 0
    // without touching the file, so a caller may run a sequence and check the flag at the end.
    if (w.failed || !w.h) return 0;
    // Operation comes first, so an injected failure skips the real call and takes the same path as
    // a genuine one.
    if (!Operation() || plat::os::MmioCreateChunk(w.h, ck, flags) != plat::os::MMSYSERR_NOERROR) {
        w.failed = 1;
        return 0;
    }
    return 1;
}

int CreateFormChunk(ProjectWriter& w, RiffChunk* ck, uint32_t formType) {
    *ck = RiffChunk{};
    ck->fccType = formType;
    return CreateChunkOf(w, ck, plat::os::MMIO_CREATERIFF);
}

int CreateListChunk(ProjectWriter& w, RiffChunk* ck, uint32_t listType) {
    *ck = RiffChunk{};
    ck->fccType = listType;
    return CreateChunkOf(w, ck, plat::os::MMIO_CREATELIST);
}

int CreatePlainChunk(ProjectWriter& w, RiffChunk* ck, uint32_t id, uint32_t size) {
    *ck = RiffChunk{};
    ck->ckid = id;
    ck->cksize = size;
    return CreateChunkOf(w, ck, 0);
}

int AscendChunk(ProjectWriter& w, RiffChunk* ck) {
    if (w.failed || !w.h) return 0;
    if (!Operation() || plat::os::MmioAscend(w.h, ck) != plat::os::MMSYSERR_NOERROR) {
        w.failed = 1;
        return 0;
    }
    return 1;
}

int WriteChunkBytes(ProjectWriter& w, const void* data, int64_t n) {
    if (w.failed || !w.h) return 0;
    // An empty write succeeds before Operation is reached, so it does not shift the numbering that
    // failAt relies on.
    if (n == 0) return 1;
    if (!Operation()) {
        w.failed = 1;
        return 0;
    }
    if (WriteWaveFile(w.h, data, n, w.name, 1) != n) {
        w.failed = 1;
        return 0;
    }
    return 1;
}

int WriteRecordChunk(ProjectWriter& w, uint32_t id, const void* data, int64_t n) {
    RiffChunk ck;
    // The upper bound keeps the cast to uint32_t below lossless. A bad length marks the writer as
    // failed before any chunk is opened.
    if (n < 0 || n > 0x7FFFFFFF) {
        w.failed = 1;
        return 0;
    }
    if (!CreatePlainChunk(w, &ck, id, static_cast<uint32_t>(n))) return 0;
    if (!WriteChunkBytes(w, data, n)) return 0;
    return AscendChunk(w, &ck);
}

int WriteRecordChunk(ProjectWriter& w, uint32_t id, const ChunkRecord& rec) {
    return WriteRecordChunk(w, id, rec.Data(), static_cast<int64_t>(rec.Size()));
}

// ---------------------------------------------------------------------------
// Reading

bool IsListChunk(const RiffChunk& ck) { return ck.ckid == kRiff || ck.ckid == kList; }

// The sum is made in 64 bits, so a huge cksize from a damaged file cannot wrap round to a small
// end.
int64_t ChunkDataEnd(const RiffChunk& ck) { return static_cast<int64_t>(ck.dwDataOffset) + ck.cksize; }

// The data of a RIFF or LIST chunk begins with its four-byte type. With a data offset of 20,
// content starts at 24 for a list and at 20 for a plain chunk.
int64_t ChunkContentStart(const RiffChunk& ck) {
    return static_cast<int64_t>(ck.dwDataOffset) + (IsListChunk(ck) ? 4 : 0);
}

// Steps to the next child from the current position. The previous child must have been left with
// SkipChunk, or the search starts inside it. On 0, *child is unchanged.
int NextChildChunk(MmioHandle h, RiffChunk* child, const RiffChunk* parent) {
    if (!h || !child) return 0;
    // Without this, the parent's type code could be taken for the id of its first child.
    if (parent && h->pos < ChunkContentStart(*parent)) h->pos = ChunkContentStart(*parent);
    RiffChunk found{};
    if (plat::os::MmioDescend(h, &found, parent, 0) != plat::os::MMSYSERR_NOERROR) return 0;
    found.dwFlags = 0;
    if (parent) {
        const int64_t end = ChunkDataEnd(*parent);
        if (ChunkDataEnd(found) > end) {
            // With a parent ending at 100 and a child at data offset 60 claiming 80 bytes, the
            // size becomes 40. The max covers a child whose data would start beyond the parent's
            // end.
            found.cksize = static_cast<uint32_t>(std::max<int64_t>(0, end - found.dwDataOffset));
            found.dwFlags |= kChunkCut;
        }
    }
    *child = found;
    return 1;
}

bool IsCutChunk(const RiffChunk& ck) { return ck.dwFlags & kChunkCut; }

void SkipChunk(MmioHandle h, RiffChunk* ck) {
    if (!h || !ck) return;
    // In the mmio convention a dirty chunk has its size written back on ascend; clearing the flag
    // makes this a pure move. The cut mark is kept.
    ck->dwFlags &= ~plat::os::MMIO_DIRTY;
    plat::os::MmioAscend(h, ck);
}

int64_t ReadChunkRecord(MmioHandle h, const RiffChunk& ck, void* data, int64_t size) {
    if (!h || size < 0) return -1;
    const int64_t start = ChunkContentStart(ck);
    const int64_t held = ChunkDataEnd(ck) - start;
    // Takes the smaller of content and buffer: 40 bytes held and a size of 64 read 40, leaving the
    // last 24 bytes of the buffer as they were. The inner max handles a list whose cksize is under
    // 4.
    int64_t want = std::min<int64_t>(std::max<int64_t>(0, held), size);
    // A chunk that runs past its parent is broken: nothing of it is taken.
    if (ck.dwFlags & kChunkCut) return -1;
    if (plat::os::MmioSeek(h, start, 0) < 0) return -1;
    const int64_t got = want ? plat::os::MmioRead(h, data, want) : 0;
    if (got != want) return -1;
    return got;
}

int64_t ReadChunkRecord(MmioHandle h, const RiffChunk& ck, ChunkRecord& rec) {
    return ReadChunkRecord(h, ck, rec.Data(), static_cast<int64_t>(rec.Size()));
}

int64_t ChunkBytesInFile(MmioHandle h, const RiffChunk& ck) {
    if (!h) return 0;
    const int64_t start = ChunkContentStart(ck);
    const int64_t fileEnd = h->file.Size();
    // Limits the declared end to the real file size: content from 100 to 500 in a file of 300
    // bytes gives 200. The file position is not moved.
    const int64_t end = std::min(ChunkDataEnd(ck), fileEnd);
    return std::max<int64_t>(0, end - start);
}

int GetProjectFileType(MmioHandle h) {
    if (!h) return 0;
    // The position is put back at the end, so a file can be identified in the middle of other
    // reading.
    const int64_t keep = h->pos;
    uint8_t head[20] = {};
    plat::os::MmioSeek(h, 0, 0);
    const int64_t n = plat::os::MmioRead(h, head, sizeof head);
    int type = 0;
    // Builds the code from little-endian bytes. The top byte is widened to unsigned first, so the
    // shift cannot reach a sign bit.
    auto id = [&](int at) {
        return static_cast<uint32_t>(head[at] | (head[at + 1] << 8) | (head[at + 2] << 16) |
                                     (static_cast<uint32_t>(head[at + 3]) << 24));
    };
    // The length tests guard the id lookups: a short or failed read matches neither branch and
    // leaves the type at 0.
    if (n >= 8 && id(0) == kTruv) {
        const uint32_t kind = id(4);
        if (kind == FourCC("PLAY")) type = FT_PLAY;
        else if (kind == FourCC("VIP ")) type = FT_VIP1;
        else if (kind == FourCC("VIP2")) type = FT_VIP2;
        else if (kind == FourCC("VIP3")) type = FT_VIP3;
        else if (kind == FourCC("QORH")) type = FT_OLDHDP;
        else if (kind == FourCC("QORR")) type = FT_OLDRAP;
    } else if (n >= 16 && id(0) == kRiff && id(8) == kTruv) {
        // The first chunks of the form decide; the header is normally the first.
        plat::os::MmioSeek(h, 0, 0);
        RiffChunk form{};
        form.fccType = kTruv;
        if (plat::os::MmioDescend(h, &form, nullptr, plat::os::MMIO_FINDRIFF) == plat::os::MMSYSERR_NOERROR) {
            RiffChunk ck;
            // Stops at the first recognised id or after eight children, which bounds the work on a
            // file that has none of them.
            for (int i = 0; i < 8 && !type && NextChildChunk(h, &ck, &form); ++i) {
                if (ck.ckid == FourCC("SVIP")) type = FT_SVIP;
                else if (ck.ckid == FourCC("SHDP")) type = FT_SHDP;
                else if (ck.ckid == FourCC("SRAP")) type = FT_SRAP;
                else if (ck.ckid == FourCC("SOBJ")) type = FT_SOBJ;
                else if (ck.ckid == FourCC("SMIX")) type = FT_SMIX;
                else if (ck.ckid == FourCC("TMIX")) type = FT_TMIX;
                SkipChunk(h, &ck);
            }
        }
    }
    h->pos = keep;
    return type;
}

// A result of 0 means either that the file could not be opened or that its type was not
// recognised; the error code is not passed on.
int GetProjectFileTypeOf(const std::string& path) {
    int err = 0;
    plat::os::MmioFile* h = plat::os::MmioOpen(plat::os::ToLocalPath(path), plat::os::MMIO_READ, &err);
    if (!h) return 0;
    const int type = GetProjectFileType(h);
    plat::os::MmioClose(h);
    return type;
}
