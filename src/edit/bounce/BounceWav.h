// The result file of a bounce: a RIFF WAVE file of 8, 16, 24 or 32-bit integers
// or 32-bit floats written block by block from float blocks under a temporary
// name, its sizes set and the file put in place when it is complete.
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "audio/devices/Converters.h"
#include "audio/kernels/Dither.h"
#include "engine/files/OpenFailure.h"
#include "platform/os/files/File.h"
#include "platform/os/files/Path.h"

namespace bounce_wav {
inline void Put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace bounce_wav

// A RIFF WAVE file written block by block into a temporary name, its sizes set
// and the file renamed over the target when it is complete.
class WavSink {
public:
    bool Open(const std::string& windowsPath, int32_t channels, int32_t rate, int32_t bits, bool isFloat) {
        target_ = windowsPath;
        temp_ = windowsPath + ".part";
        channels_ = channels;
        bits_ = bits;
        float_ = isFloat;
        if (!file_.Open(plat::os::ToLocalPath(temp_), plat::os::OpenMode::CreateAlways)) return false;
        // Float data carry the 18-byte format chunk (with its empty extension size).
        const uint32_t fmtBytes = isFloat ? 18 : 16;
        header_ = 28 + fmtBytes;
        uint8_t h[46] = {};
        std::memcpy(h, "RIFF", 4);
        std::memcpy(h + 8, "WAVEfmt ", 8);
        bounce_wav::Put32(h + 16, fmtBytes);
        bounce_wav::Put16(h + 20, isFloat ? 3 : 1);
        bounce_wav::Put16(h + 22, static_cast<uint32_t>(channels));
        bounce_wav::Put32(h + 24, static_cast<uint32_t>(rate));
        const uint32_t align = static_cast<uint32_t>(channels * bits / 8);
        bounce_wav::Put32(h + 28, static_cast<uint32_t>(rate) * align);
        bounce_wav::Put16(h + 32, align);
        bounce_wav::Put16(h + 34, static_cast<uint32_t>(bits));
        std::memcpy(h + header_ - 8, "data", 4);
        at_ = 0;
        return Written(h, header_);
    }
    // Writes `count` float values in the file's format.
    bool WriteFloats(const float* v, int32_t count) {
        if (count <= 0) return true;
        const int32_t bytes = bits_ / 8;
        buffer_.resize(static_cast<size_t>(count) * 4);
        uint8_t* out = buffer_.data();
        if (float_) {
            for (int32_t i = 0; i < count; ++i) {
                uint32_t w;
                std::memcpy(&w, &v[i], 4);
                bounce_wav::Put32(out + 4 * i, w);
            }
        } else if (bits_ == 8) {
            FloatToByteDither(out, v, count, nullptr, nullptr);
        } else if (bits_ == 16 && DitherMode.load() == kDitherNone) {
            FloatToInt16Plain(out, v, count);
        } else if (bits_ == 16) {
            shorts_.resize(static_cast<size_t>(count));
            FloatToShortDither(shorts_.data(), v, count, nullptr, nullptr);
            for (int32_t i = 0; i < count; ++i) bounce_wav::Put16(out + 2 * i, static_cast<uint16_t>(shorts_[static_cast<size_t>(i)]));
        } else if (bits_ == 24 && DitherMode.load() == kDitherNone) {
            FloatToInt24Plain(out, v, count);
        } else if (bits_ == 24) {
            ConvertFloatBlockForOutput(out, v, 0, 0, count, nullptr, nullptr, 0);
        } else {
            ints_.resize(static_cast<size_t>(count));
            FloatToInt32Dither(ints_.data(), v, 0, 0, count, nullptr, nullptr, 0);
            for (int32_t i = 0; i < count; ++i) bounce_wav::Put32(out + 4 * i, static_cast<uint32_t>(ints_[static_cast<size_t>(i)]));
        }
        const int64_t n = static_cast<int64_t>(count) * bytes;
        if (!Written(out, n)) return false;
        dataBytes_ += n;
        return true;
    }
    // The next values go to frame `frame` of the data, every frame before it counted
    // as written (by the other writers of a mix written in parts). False beyond the
    // format's size limit.
    bool ContinueAt(int64_t frame) {
        const int64_t bytes = frame * channels_ * (bits_ / 8);
        if (frame < 0 || bytes > 0xFFFFFF00LL) return false;
        dataBytes_ = bytes;
        at_ = header_ + bytes;
        return true;
    }
    // Sets the sizes and puts the file in place; false leaves no file behind.
    bool Finish() {
        uint8_t pad = 0;
        bool ok = true;
        if (dataBytes_ & 1) ok = Written(&pad, 1);
        uint8_t w[4];
        bounce_wav::Put32(w, static_cast<uint32_t>(header_ - 8 + dataBytes_ + (dataBytes_ & 1)));
        ok = ok && file_.WriteAt(4, w, 4) == 4;
        bounce_wav::Put32(w, static_cast<uint32_t>(dataBytes_));
        ok = ok && file_.WriteAt(header_ - 4, w, 4) == 4;
        ok = file_.Close() && ok;
        if (ok) ok = plat::os::RenameWin(temp_, target_, true);
        if (!ok) plat::os::DeleteFileWin(temp_);
        return ok;
    }
    void Discard() {
        file_.Close();
        plat::os::DeleteFileWin(temp_);
    }
    int64_t Frames() const { return channels_ > 0 ? dataBytes_ / (channels_ * bits_ / 8) : 0; }
    // 4 GB of data is the limit of the format's 32-bit sizes.
    bool Full(int32_t moreValues) const { return dataBytes_ + static_cast<int64_t>(moreValues) * (bits_ / 8) > 0xFFFFFF00LL; }

private:
    // Writes `n` bytes at the writer's own position (the file's shared offset is left
    // alone: copies of the process write their parts of one file through it); a
    // failure is recorded with the system's reason (a full disk).
    bool Written(const void* p, int64_t n) {
        errno = 0;
        if (file_.WriteAt(at_, p, n) == n) {
            at_ += n;
            return true;
        }
        NoteWriteFailure(plat::os::ToLocalPath(target_), errno);
        return false;
    }

    plat::os::File file_;
    std::string target_, temp_;
    int32_t channels_ = 2, bits_ = 16;
    bool float_ = false;
    int64_t dataBytes_ = 0;
    int64_t at_ = 0;  // where the next bytes go
    int32_t header_ = 44;
    std::vector<uint8_t> buffer_;
    std::vector<int16_t> shorts_;
    std::vector<int32_t> ints_;
};

