// Files with 64-bit positions, and the few folder facts the engine needs.
#pragma once

#include <cstdint>
#include <string>

namespace plat::os {

enum class OpenMode {
    Read,          // existing file, read only
    ReadWrite,     // existing file, read and write
    CreateAlways,  // create or truncate, read and write
    OpenAlways,    // open or create, read and write
};

enum class SeekOrigin { Begin, Current, End };

// A file handle; closed by the destructor. Paths are local UTF-8 paths.
class File {
public:
    File() = default;
    ~File() { Close(); }
    File(File&& o) noexcept : fd_(o.fd_), serial_(o.serial_) { o.fd_ = -1; }
    File& operator=(File&& o) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool Open(const std::string& path, OpenMode mode);
    bool IsOpen() const { return fd_ >= 0; }
    bool Close();  // true when the file was open and closed cleanly
    // Makes this a second descriptor of the open file `other` (closing what this held):
    // another thread reads with it at positions while the owner may close its own.
    bool Duplicate(const File& other);
    // Takes over the open descriptor `fd` of a regular file (closing what this held).
    void Adopt(int fd) {
        Close();
        fd_ = fd;
        serial_ = NewSerial();
    }

    // Bytes read or written, -1 on error.
    int64_t Read(void* buf, int64_t n);
    int64_t Write(const void* buf, int64_t n);
    // Reads/writes at a position without moving the file position.
    int64_t ReadAt(int64_t pos, void* buf, int64_t n);
    int64_t WriteAt(int64_t pos, const void* buf, int64_t n);

    int64_t Seek(int64_t offset, SeekOrigin origin);  // new position, -1 on error
    int64_t Tell() const;
    // The file's size. Asked again on the same thread within a few milliseconds, with
    // no write made by the process since, it is the size just read (readers of a
    // file's chunks ask it for every chunk).
    int64_t Size() const;
    bool SetSize(int64_t size);
    bool Flush();
    int Descriptor() const { return fd_; }

private:
    static uint64_t NewSerial();
    void Remember(int64_t size) const;

    int fd_ = -1;
    uint64_t serial_ = 0;  // tells this open file from others in the size memory
};

// Every open, read and write of File and DirectFile (and AppendToFile) is reported to
// the observer first, on the calling thread; tests count them per thread. None by default.
enum class FileCall { Open, Read, Write };
using FileCallObserver = void (*)(FileCall call);
void SetFileCallObserver(FileCallObserver observer);
void ReportFileCall(FileCall call);

// A count of the writes (and size changes) made through File in this process: a
// copy of a file's bytes taken at one count is current while the count stays.
uint64_t FileWriteCount();

// The folder of the running program, with a trailing '/'.
std::string ProgramFolder();

bool FileExists(const std::string& path);
bool DeleteFile(const std::string& path);
bool CreateDirectories(const std::string& path);

// Why the file at `path` cannot be opened for reading, in words ("no such file", "not
// a regular file", "not readable (permission denied)", "name too long ..."), or ""
// when it can. With maxBytes, names of that many bytes or more are too long (the
// fixed name fields of the stored records).
std::string InputFileProblem(const std::string& path, size_t maxBytes = 0);

// Appends bytes to a file, creating it when missing; false when it cannot be opened.
bool AppendToFile(const std::string& path, const std::string& bytes);

}  // namespace plat::os
