// The one WAVE header reader: a bounded walk over the RIFF chunks.
#include "platform/audio/WavHeader.h"

#include <algorithm>
#include <cstring>

#include "platform/os/files/File.h"
#include "platform/os/files/Mmio.h"

namespace plat::audio {

namespace {
// Turns the start of a WAVE file into a WavLayout and a verdict. The walk starts at byte 12 and
// only notes where the first format and data chunks lie; the fields are decoded and checked after
// it in a fixed order, so the first failed check names the problem. The layout is handed back on
// failure too, filled as far as decoding got, since WavProblemText quotes its numbers. The File
// and MmioFile overloads end in the same walk, and WavCutText words a shortened data chunk.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
constexpr int kMaxChunks = 65536;  // a walk never visits more chunk headers than this
}  // namespace

WavProblem ReadWavLayout(const WavReadAt& readAt, int64_t fileSize, WavLayout* out) {
    WavLayout w;
    w.fileSize = fileSize;
    auto readFull = [&](int64_t pos, void* buf, int64_t n) { return readAt(pos, buf, n) == n; };
    uint8_t head[12];
    if (fileSize < 12 || !readFull(0, head, 12) || std::memcmp(head, "RIFF", 4) || std::memcmp(head + 8, "WAVE", 4)) {
        *out = w;
        return WavProblem::NotWave;
    }
    const uint32_t riffSize = Le32(head + 4);
    w.riffEnd = fileSize;
    // A size below 4 cannot even cover the WAVE tag and 0xFFFFFFFF stands for an unknown size, so
    // both leave the end of the file as the limit. The 8 adds the RIFF tag and the size field,
    // which the stored size leaves out: 1000 ends the body at byte 1008.
    if (riffSize >= 4 && riffSize != 0xFFFFFFFFu) w.riffEnd = std::min<int64_t>(fileSize, 8 + static_cast<int64_t>(riffSize));
    bool haveFmt = false, haveData = false, fmtCut = false;
    uint8_t fmt[40] = {};
    int64_t fmtRead = 0, dataAvail = 0;
    int64_t pos = 12;
    for (int n = 0; n < kMaxChunks && pos + 8 <= w.riffEnd && !(haveFmt && haveData); ++n) {
        uint8_t ck[8];
        if (!readFull(pos, ck, 8)) break;
        const uint32_t size = Le32(ck + 4);
        const int64_t body = pos + 8;
        const int64_t avail = std::min<int64_t>(size, w.riffEnd - body);
        if (!haveFmt && !std::memcmp(ck, "fmt ", 4)) {
            haveFmt = true;
            w.fmtOffset = body;
            w.fmtSize = size;
            fmtRead = std::min<int64_t>(avail, sizeof fmt);
            // Kept apart from haveFmt so that a damaged chunk is reported as FormatCut, not
            // NoFormat, and a later format chunk does not replace it.
            if (size < 16 || avail < size || !readFull(body, fmt, fmtRead)) fmtCut = true;
        } else if (!haveData && !std::memcmp(ck, "data", 4)) {
            haveData = true;
            w.dataOffset = body;
            w.dataStated = size;
            // A size of 0 (a file written while streaming) runs to the end of the file.
            dataAvail = size == 0 ? fileSize - body : avail;
        }
        // An odd size is followed by a pad byte: a body at 20 with size 17 puts the next header at
        // 38. The sum is 64-bit because a size near 4 GB would wrap in 32 bits.
        const int64_t next = body + static_cast<int64_t>(size) + (size & 1);
        if (next > w.riffEnd) break;
        pos = next;
    }
    auto done = [&](WavProblem p) {
        *out = w;
        return p;
    };
    if (!haveFmt) return done(WavProblem::NoFormat);
    if (fmtCut) return done(WavProblem::FormatCut);
    w.storedTag = w.tag = Le16(fmt);
    w.channels = Le16(fmt + 2);
    w.rate = Le32(fmt + 4);
    w.byteRate = Le32(fmt + 8);
    w.blockAlign = Le16(fmt + 12);
    w.bits = Le16(fmt + 14);
    // Without all 40 bytes the tag stays 0xFFFE and fails the PCM or float test below. With them,
    // the first two bytes of the sub-format supply the real tag.
    if (w.storedTag == 0xFFFE && fmtRead >= 40 && Le16(fmt + 16) >= 22) {
        w.validBits = Le16(fmt + 18);
        w.channelMask = Le32(fmt + 20);
        std::memcpy(w.subFormat, fmt + 24, 16);
        w.tag = Le16(fmt + 24);
    }
    if (w.tag != 1 && w.tag != 3) return done(WavProblem::Unsupported);
    if (w.channels == 0 || w.channels > kWavMaxChannels) return done(WavProblem::Channels);
    if (w.rate < kWavMinRate || w.rate > kWavMaxRate) return done(WavProblem::Rate);
    if (w.blockAlign == 0 || w.blockAlign % w.channels != 0) return done(WavProblem::BlockAlign);
    w.container = static_cast<uint16_t>(w.blockAlign / w.channels);
    if (w.container > 4) return done(WavProblem::BlockAlign);
    // The bits must need exactly this many bytes: a 2-byte container takes 9 to 16, a 3-byte one
    // 17 to 24.
    if (w.bits == 0 || w.bits > 8 * w.container || w.bits <= 8 * (w.container - 1)) {
        // A value of 3 bytes may hold 20 or 24 bits, 4 bytes 24 (padded) or 32.
        if (!(w.container == 4 && w.bits == 24)) return done(WavProblem::Bits);
    }
    if (w.tag == 3 && (w.container != 4 || w.bits != 32)) return done(WavProblem::Bits);
    if (!haveData) return done(WavProblem::NoData);
    w.cut = w.dataStated != 0 && static_cast<int64_t>(w.dataStated) > dataAvail;
    const int64_t bytes = std::max<int64_t>(0, dataAvail);
    // A partial last frame is dropped: 1003 bytes at 4 per frame count as 1000. This rounding
    // alone does not set `cut`, which compares the unrounded bytes.
    w.dataBytes = bytes - bytes % w.blockAlign;
    return done(WavProblem::None);
}

WavProblem ReadWavLayout(plat::os::File& file, WavLayout* out) {
    return ReadWavLayout([&](int64_t pos, void* buf, int64_t n) { return file.ReadAt(pos, buf, n); }, file.Size(), out);
}

WavProblem ReadWavLayout(plat::os::MmioFile* file, WavLayout* out) {
    // The layout is cleared here as well, so the caller does not read stale fields after the
    // failure.
    if (!file) {
        *out = WavLayout{};
        return WavProblem::NotWave;
    }
    return ReadWavLayout(file->file, out);
}

std::string WavProblemText(WavProblem p, const WavLayout& w) {
    switch (p) {
        case WavProblem::None: return "";
        case WavProblem::NotWave: return "not a WAVE file (no RIFF WAVE header)";
        case WavProblem::NoFormat: return "no format chunk";
        case WavProblem::FormatCut: return "the format chunk is cut";
        case WavProblem::Unsupported:
            return "unsupported format (tag " + std::to_string(w.tag) + "; PCM or float only)";
        case WavProblem::Channels: return "unsupported channel count " + std::to_string(w.channels);
        case WavProblem::Rate: return "unsupported sample rate " + std::to_string(w.rate) + " Hz";
        case WavProblem::Bits:
            return "unsupported sample width (" + std::to_string(w.bits) + " bits in " +
                   std::to_string(w.channels ? w.blockAlign / w.channels : 0) + " bytes)";
        case WavProblem::BlockAlign: return "inconsistent block alignment " + std::to_string(w.blockAlign);
        case WavProblem::NoData: return "no data chunk";
    }
    return "damaged";
}

std::string WavCutText(const WavLayout& w) {
    if (!w.cut) return "";
    std::string text = "cut at " + std::to_string(w.Frames()) + " frames";
    if (w.dataStated == 0xFFFFFFFFu)
        text += " (the header gives no size)";
    else
        text += " (the header states " + std::to_string(w.StatedFrames()) + ")";
    return text;
}

}  // namespace plat::audio
