// Multimedia-style file access over File: one position per handle, chunk headers
// read and written little-endian, chunk data padded to even length.
#include "platform/os/files/Mmio.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>

#include "platform/os/files/SideFile.h"

namespace plat::os {

namespace {
// Reads, writes and walks RIFF-style chunks through handles that keep their own position. Small
// reads go through a buffer owned by the thread, tied to a handle by its serial and to the files'
// state by a process-wide write count. Descending reads headers until one fits and leaves the
// position in its data; ascending moves past the chunk. When writing, MmioCreateChunk puts down a
// provisional header, the caller writes the data, and MmioAscend must follow to fill in the real
// size.
uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
void PutLe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
const uint32_t kRiff = FourCC("RIFF"), kList = FourCC("LIST");

constexpr int64_t kSmallRead = 256, kWindowBytes = 4096;

// One window a thread, lent to the handle whose small reads came last: files are
// mostly read one after another, and a window that stayed with each open handle
// would cost every open source its own piece of memory. It lives in the thread's own
// storage: a thread's first small read (the playback thread's, say) allocates nothing.
struct Window {
    uint64_t serial;  // the handle it holds a piece of, 0 none
    uint64_t writes;  // the process's write count when it was read
    int64_t at, size;
    uint8_t bytes[kWindowBytes];
};
thread_local Window t_window;
// Serials start at 1 and are not reused, so a window left behind in another thread cannot pass for
// a later handle's, even one at the same address.
std::atomic<uint64_t> g_serials{0};

// The n bytes at the handle's position lie in this thread's window, and no write since it was read.
bool WindowHolds(const MmioFile& h, int64_t n) {
    const Window* w = &t_window;
    return w->serial == h.serial && w->writes == FileWriteCount() && h.pos >= w->at &&
           h.pos + n <= w->at + w->size;
}

void ReleaseWindow(const MmioFile& h) {
    if (t_window.serial == h.serial) t_window.serial = 0;
}

void FillWindow(MmioFile& h) {
    Window& w = t_window;
    w.serial = h.serial;
    // Taken before the read, so that a count raised while it runs makes the window stale.
    w.writes = FileWriteCount();
    w.at = h.pos;
    // One read: a short one (the end of the file) leaves a shorter window.
    ReportFileCall(FileCall::Read);
    ssize_t got;
    do {
        got = ::pread(h.file.Descriptor(), w.bytes, kWindowBytes, h.pos);
    } while (got < 0 && errno == EINTR);
    // A failed read leaves an empty window; MmioRead then asks the file directly and passes on
    // that result.
    w.size = std::max<ssize_t>(0, got);
}
}  // namespace

MmioFile* MmioOpen(const std::string& localPath, uint32_t mode, int* error) {
    int dummy;
    int& err = error ? *error : dummy;
    err = MMSYSERR_NOERROR;
    // Deleting yields null whether or not it worked, so only *error tells the caller.
    if (mode & MMIO_DELETE) {
        if (::unlink(localPath.c_str()) == 0) return nullptr;
        err = errno == ENOENT ? MMIOERR_FILENOTFOUND : MMIOERR_ACCESSDENIED;
        return nullptr;
    }
    auto* h = new MmioFile;
    h->serial = g_serials.fetch_add(1, std::memory_order_relaxed) + 1;
    h->path = localPath;
    // Creating takes precedence over the write flags, and MMIO_WRITE alone opens for reading too.
    OpenMode om;
    if (mode & MMIO_CREATE)
        om = OpenMode::CreateAlways;
    else if (mode & (MMIO_WRITE | MMIO_READWRITE))
        om = OpenMode::ReadWrite;
    else
        om = OpenMode::Read;
    h->writable = om != OpenMode::Read;
    const bool opened = (mode & MMIO_CREATE) && (mode & MMIO_SIDEFILE) ? OpenSideFile(&h->file, localPath)
                                                                        : h->file.Open(localPath, om);
    if (!opened) {
        const int why = errno;  // kept for the caller: the system's reason
        err = why == ENOENT ? MMIOERR_FILENOTFOUND : (why == EACCES ? MMIOERR_ACCESSDENIED : MMIOERR_CANNOTOPEN);
        delete h;
        errno = why;
        return nullptr;
    }
    return h;
}

int MmioClose(MmioFile* h) {
    if (!h) return MMIOERR_CANNOTOPEN;
    ReleaseWindow(*h);
    bool ok = h->file.Close();
    // The handle is freed even when closing failed, so it must not be used again.
    delete h;
    return ok ? MMSYSERR_NOERROR : MMIOERR_CANNOTWRITE;
}

int64_t MmioSeek(MmioFile* h, int64_t offset, int origin) {
    if (!h) return -1;
    // An origin other than 0 and 1 counts from the end: in a file of 100 bytes, offset -8 gives 92
    // and -101 fails. Positions past the end are accepted.
    int64_t base = origin == 0 ? 0 : origin == 1 ? h->pos : h->file.Size();
    if (base < 0 || base + offset < 0) return -1;
    h->pos = base + offset;
    return h->pos;
}

int64_t MmioRead(MmioFile* h, void* buf, int64_t n) {
    if (!h || n < 0) return -1;
    if (n > 0 && n <= kSmallRead) {
        if (!WindowHolds(*h, n)) FillWindow(*h);
        // Still false near the end of the file, say with 5 bytes left of 8 wanted; the direct read
        // below then gives the short count.
        if (WindowHolds(*h, n)) {
            std::memcpy(buf, t_window.bytes + (h->pos - t_window.at), static_cast<size_t>(n));
            h->pos += n;
            return n;
        }
    } else if (n > kSmallRead) {
        ReleaseWindow(*h);
    }
    int64_t r = h->file.ReadAt(h->pos, buf, n);
    if (r < 0) return -1;
    h->pos += r;
    return r;
}

int64_t MmioReadAt(MmioFile* h, int64_t pos, void* buf, int64_t n) {
    if (!h || n < 0 || pos < 0) return -1;
    return h->file.ReadAt(pos, buf, n);
}

int64_t MmioWrite(MmioFile* h, const void* buf, int64_t n) {
    if (!h || n < 0 || !h->writable) return -1;
    int64_t r = h->file.WriteAt(h->pos, buf, n);
    if (r != n) h->writeFailed = true;
    if (r < 0) return -1;
    h->pos += r;
    return r;
}

int MmioFlush(MmioFile* h) { return h && h->file.Flush() ? MMSYSERR_NOERROR : MMIOERR_CANNOTWRITE; }

int MmioDescend(MmioFile* h, MmChunk* ck, const MmChunk* parent, uint32_t flags) {
    if (!h || !ck) return MMIOERR_CHUNKNOTFOUND;
    const int64_t end = parent ? static_cast<int64_t>(parent->dwDataOffset) + parent->cksize : INT64_MAX;
    // Copied first because ck is both the request and the result; it stays untouched unless a
    // chunk matches.
    const uint32_t wantId = ck->ckid, wantType = ck->fccType;
    for (;;) {
        const int64_t at = h->pos;
        if (at + 8 > end) return MMIOERR_CHUNKNOTFOUND;
        uint8_t hdr[12];
        if (MmioRead(h, hdr, 8) != 8) return MMIOERR_CHUNKNOTFOUND;
        MmChunk found{};
        found.ckid = Le32(hdr);
        found.cksize = Le32(hdr + 4);
        found.dwDataOffset = static_cast<uint32_t>(at + 8);
        // The form type is read too, so a match leaves the position 12 bytes after the chunk's
        // start, at its first sub-chunk.
        if (found.ckid == kRiff || found.ckid == kList) {
            if (MmioRead(h, hdr + 8, 4) != 4) return MMIOERR_CHUNKNOTFOUND;
            found.fccType = Le32(hdr + 8);
        }
        bool match = true;
        if (flags & MMIO_FINDCHUNK)
            match = found.ckid == wantId;
        else if (flags & MMIO_FINDRIFF)
            match = found.ckid == kRiff && found.fccType == wantType;
        else if (flags & MMIO_FINDLIST)
            match = found.ckid == kList && found.fccType == wantType;
        if (match) {
            *ck = found;
            return MMSYSERR_NOERROR;
        }
        // Odd data has a pad byte that cksize leaves out: data at 20 with size 5 ends at 25, and
        // the next header is at 26.
        const int64_t next = static_cast<int64_t>(found.dwDataOffset) + found.cksize + (found.cksize & 1);
        // A step that does not lead forward would keep the loop running for ever. A failed search
        // does not put the position back.
        if (next <= at || next > end) return MMIOERR_CHUNKNOTFOUND;
        h->pos = next;
    }
}

int MmioAscend(MmioFile* h, MmChunk* ck) {
    if (!h || !ck) return MMIOERR_CANNOTSEEK;
    if (ck->dwFlags & MMIO_DIRTY) {
        // The caller must stand at the end of the data: data offset 8 and position 13 give size 5,
        // a pad byte at 13 and a final position of 14.
        const int64_t size = h->pos - ck->dwDataOffset;
        if (size < 0 || size > 0xFFFFFFFFLL) return MMIOERR_CANNOTSEEK;
        ck->cksize = static_cast<uint32_t>(size);
        uint8_t b[4];
        PutLe32(b, ck->cksize);
        // The size field is the 4 bytes before the data offset; writing it leaves h->pos alone.
        if (h->file.WriteAt(static_cast<int64_t>(ck->dwDataOffset) - 4, b, 4) != 4) {
            h->writeFailed = true;
            return MMIOERR_CANNOTWRITE;
        }
        ck->dwFlags &= ~MMIO_DIRTY;
        if (ck->cksize & 1) {
            const uint8_t pad = 0;
            if (h->file.WriteAt(static_cast<int64_t>(ck->dwDataOffset) + ck->cksize, &pad, 1) != 1) {
                h->writeFailed = true;
                return MMIOERR_CANNOTWRITE;
            }
        }
    }
    h->pos = static_cast<int64_t>(ck->dwDataOffset) + ck->cksize + (ck->cksize & 1);
    return MMSYSERR_NOERROR;
}

int MmioCreateChunk(MmioFile* h, MmChunk* ck, uint32_t flags) {
    if (!h || !ck) return MMIOERR_CANNOTWRITE;
    if (flags & MMIO_CREATERIFF) ck->ckid = kRiff;
    if (flags & MMIO_CREATELIST) ck->ckid = kList;
    const bool typed = flags & (MMIO_CREATERIFF | MMIO_CREATELIST);
    uint8_t hdr[12];
    PutLe32(hdr, ck->ckid);
    PutLe32(hdr + 4, ck->cksize);
    PutLe32(hdr + 8, ck->fccType);
    const int n = typed ? 12 : 8;
    const int64_t at = h->pos;
    if (MmioWrite(h, hdr, n) != n) return MMIOERR_CANNOTWRITE;
    // For typed chunks this is where the form type lies, so its 4 bytes count towards the size: an
    // empty LIST ascends with cksize 4.
    ck->dwDataOffset = static_cast<uint32_t>(at + 8);
    ck->dwFlags = MMIO_DIRTY;
    return MMSYSERR_NOERROR;
}

}  // namespace plat::os
