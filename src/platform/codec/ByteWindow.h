// Reads at positions of an open file through a window of 64 KB, for the structure
// checks that walk a file's frames, pages or blocks: many small reads cost one read
// of the file each 64 KB, whatever the file's units.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/os/files/File.h"

namespace plat::codec {

class ByteWindow {
public:
    explicit ByteWindow(os::File& file) : file_(file), size_(file.Size()) {}

    int64_t Size() const { return size_; }
    // Copies up to `n` bytes from `pos`; the bytes copied (fewer at the end of the file).
    int64_t ReadAt(int64_t pos, void* out, int64_t n) {
        if (pos < 0 || n <= 0 || pos >= size_) return 0;
        n = std::min(n, size_ - pos);
        if (n > kWindow) return file_.ReadAt(pos, out, n);
        if (pos < start_ || pos + n > start_ + static_cast<int64_t>(bytes_.size())) {
            bytes_.resize(static_cast<size_t>(std::min(kWindow, size_ - pos)));
            const int64_t got = file_.ReadAt(pos, bytes_.data(), static_cast<int64_t>(bytes_.size()));
            bytes_.resize(static_cast<size_t>(std::max<int64_t>(0, got)));
            start_ = pos;
            if (got < n) n = std::max<int64_t>(0, got);
        }
        std::memcpy(out, bytes_.data() + (pos - start_), static_cast<size_t>(n));
        return n;
    }

private:
    static constexpr int64_t kWindow = 64 * 1024;
    os::File& file_;
    int64_t size_;
    int64_t start_ = 0;
    std::vector<unsigned char> bytes_;
};

}  // namespace plat::codec
