// Files with the multimedia-I/O semantics the engine's RIFF code relies on: open
// modes, seek/read/write, and chunk descend, ascend and create with even padding.
// Paths are local paths (see Path.h for the Windows-form mapping).
#pragma once

#include <cstdint>
#include <string>

#include "platform/os/files/File.h"

namespace plat::os {

// The chunk-info record: id, size, form type, data offset, flags.
struct MmChunk {
    uint32_t ckid;
    uint32_t cksize;
    uint32_t fccType;
    uint32_t dwDataOffset;  // for RIFF/LIST chunks, the position of the form type
    uint32_t dwFlags;       // MMIO_DIRTY after MmioCreateChunk
};

constexpr uint32_t MMIO_READ = 0x0, MMIO_WRITE = 0x1, MMIO_READWRITE = 0x2, MMIO_DENYNONE = 0x40,
                   MMIO_DELETE = 0x200, MMIO_CREATE = 0x1000, MMIO_EXIST = 0x4000;
constexpr uint32_t MMIO_FINDCHUNK = 0x10, MMIO_FINDRIFF = 0x20, MMIO_FINDLIST = 0x40;
constexpr uint32_t MMIO_CREATERIFF = 0x20, MMIO_CREATELIST = 0x40;
constexpr uint32_t MMIO_DIRTY = 0x10000000;
constexpr int MMSYSERR_NOERROR = 0, MMIOERR_FILENOTFOUND = 257, MMIOERR_CANNOTOPEN = 259, MMIOERR_CANNOTREAD = 261,
              MMIOERR_CANNOTWRITE = 262, MMIOERR_CANNOTSEEK = 263, MMIOERR_CHUNKNOTFOUND = 265,
              MMIOERR_ACCESSDENIED = 268;

constexpr uint32_t MakeFourCC(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) | (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}
constexpr uint32_t FourCC(const char (&s)[5]) { return MakeFourCC(s[0], s[1], s[2], s[3]); }

class MmioFile {
public:
    File file;
    int64_t pos = 0;
    bool writable = false;
    std::string path;  // local path
    uint32_t userFlags = 0;  // free for the owner's bookkeeping
    bool writeFailed = false;  // a write since the open failed or was short (sticky)
    // Small reads (chunk headers, header records) are served from one piece of the
    // file read at once into the thread's window, while no write in the process
    // (this handle's own included) may have changed it; the first larger read lets it go.
    uint64_t serial = 0;  // tells the handle's piece in a window from another handle's
};

// Opens with a multimedia mode; none on failure with the error in *error.
// MMIO_EXIST only tests (returns a closed dummy on success: close it), MMIO_DELETE deletes.
MmioFile* MmioOpen(const std::string& localPath, uint32_t mode, int* error);
int MmioClose(MmioFile* h);
// origin: 0 from the start, 1 from the current position, 2 from the end; -1 on error.
int64_t MmioSeek(MmioFile* h, int64_t offset, int origin);
int64_t MmioRead(MmioFile* h, void* buf, int64_t n);   // bytes read, -1 on error
// Reads at a position without using or moving the handle's position: several threads
// may read one handle so while no one closes it. Bytes read, -1 on error.
int64_t MmioReadAt(MmioFile* h, int64_t pos, void* buf, int64_t n);
int64_t MmioWrite(MmioFile* h, const void* buf, int64_t n);  // bytes written, -1 on error
int MmioFlush(MmioFile* h);

int MmioDescend(MmioFile* h, MmChunk* ck, const MmChunk* parent, uint32_t flags);
int MmioAscend(MmioFile* h, MmChunk* ck);
int MmioCreateChunk(MmioFile* h, MmChunk* ck, uint32_t flags);

}  // namespace plat::os
