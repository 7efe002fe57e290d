// Unbuffered file access for the disk thread: reads and writes that bypass the page
// cache (O_DIRECT) with sector-aligned buffers, falling back to buffered access where
// the file system refuses it; and the facts of the drive a file lives on.
#pragma once

#include <cstdint>
#include <string>

namespace plat::os {

// Memory aligned to 4096 bytes, its size rounded up to a multiple of 4096.
class AlignedBuffer {
public:
    AlignedBuffer() = default;
    explicit AlignedBuffer(int64_t bytes) { Allocate(bytes); }
    ~AlignedBuffer();
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;
    bool Allocate(int64_t bytes);  // false without memory (the old block is freed)
    void Free();
    uint8_t* Data() const { return data_; }
    int64_t Size() const { return size_; }

private:
    uint8_t* data_ = nullptr;
    int64_t size_ = 0;
};

// A file opened for unbuffered access. Positions, counts and buffer addresses that
// are multiples of the drive's sector size go past the page cache; where the file
// system or the kernel refuses a transfer as unaligned (EINVAL) the file is opened
// again buffered and the transfer repeated, and Direct() turns false.
class DirectFile {
public:
    DirectFile() = default;
    ~DirectFile() { Close(); }
    DirectFile(const DirectFile&) = delete;
    DirectFile& operator=(const DirectFile&) = delete;

    // Opens an existing file for reading, or for reading and writing.
    bool Open(const std::string& path, bool write);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    bool Direct() const { return direct_; }
    // Bytes read or written, -1 on error. A read at the end returns fewer bytes.
    int64_t ReadAt(int64_t pos, void* buf, int64_t n);
    // One read from pos spread over count blocks of `each` bytes (at most 1024 blocks):
    // the bytes read, -1 on error; a read at the end returns fewer bytes.
    int64_t ReadBlocksAt(int64_t pos, uint8_t* const* blocks, int count, int64_t each);
    int64_t WriteAt(int64_t pos, const void* buf, int64_t n);
    int64_t Size() const;

private:
    bool Buffered();  // reopens without O_DIRECT
    int fd_ = -1;
    bool direct_ = false;
    bool write_ = false;
    std::string path_;
};

enum class DriveKind { Fixed, CdRom, Network, Ram };

struct DriveFacts {
    int32_t sectorSize = 512;  // the unit of unbuffered transfers
    int64_t freeBytes = -1;    // for the unprivileged user; -1 unknown
    DriveKind kind = DriveKind::Fixed;
    std::string fsType;        // of the mount the path lies on
};

// The facts of the drive holding `path` (a file or folder, local form).
DriveFacts GetDriveFacts(const std::string& path);
// The file-system type of the longest mount point of `mountsText` (in the form of
// /proc/mounts, with its octal escapes) that holds `path`; "" when none does.
std::string MountTypeOf(const std::string& mountsText, const std::string& path);
DriveKind DriveKindOfType(const std::string& fsType);

}  // namespace plat::os
