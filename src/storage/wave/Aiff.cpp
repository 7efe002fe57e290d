// AIFF and AIFC: extended-precision rates, the chunk probe, our own header parser
// (in place of a platform AIFF parser), the reader and the exporter.
#include "storage/wave/Aiff.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/base/Kernels.h"
#include "engine/files/WaveFile.h"
#include "platform/os/files/File.h"
#include "platform/os/files/Mmio.h"
#include "platform/os/files/Path.h"
#include "platform/win/backend/Shell.h"
#include "storage/wave/ChunkIo.h"

using namespace plat::os;

// ---------------------------------------------------------------------------
// 80-bit extended

double ExtendedToDouble(const uint8_t b[10]) {
    // The 15-bit exponent has a bias of 16383 and the 64-bit mantissa an explicit leading 1. Its
    // upper half therefore weighs 2^(e - 16383 - 31) and its lower half 2^32 times less. For
    // 44100, e is 16398 and hi is 0xAC440000, which times 2^-16 is 0xAC44 = 44100.
    const int e = ((b[0] & 0x7F) << 8) | b[1];
    const uint32_t hi = GetBe32(b + 2), lo = GetBe32(b + 6);
    if (e == 0 && hi == 0 && lo == 0) return 0.0;
    // Infinity and NaN become 0, which ParseAiffHeader then refuses as a sample rate.
    if (e == 0x7FFF) return 0.0;
    const double v = std::ldexp(static_cast<double>(hi), e - 16414) + std::ldexp(static_cast<double>(lo), e - 16446);
    return (b[0] & 0x80) ? -v : v;
}

void DoubleToExtended(double x, uint8_t b[10]) {
    std::memset(b, 0, 10);
    if (x == 0.0) return;
    const uint16_t sign = x < 0 ? 0x8000 : 0;
    int n = 0;
    double f = std::frexp(std::fabs(x), &n);
    if (!std::isfinite(x) || n > 16384 || f >= 1.0) {
        PutBe16(b, static_cast<uint16_t>(sign | 0x7FFF));
        return;
    }
    // frexp gives a fraction from 0.5 up to 1, one power of two below the format's 1.x form, hence
    // 16382 instead of 16383. For 44100, n is 16 and e is 16398.
    int e = n + 16382;
    if (e < 0) {
        f = std::ldexp(f, e);
        e = 0;
    }
    const double scaled = std::ldexp(f, 32);
    // The fraction is cut into two 32-bit halves of the mantissa; a double's 53 bits fit in them
    // without rounding.
    const double hi = std::floor(scaled);
    const double lo = std::floor((scaled - hi) * 4294967296.0);
    PutBe16(b, static_cast<uint16_t>(sign | e));
    PutBe32(b + 2, static_cast<uint32_t>(hi));
    PutBe32(b + 6, static_cast<uint32_t>(lo));
}

// ---------------------------------------------------------------------------
// Chunk probe

uint32_t FindAiffChunk(MmioHandle h, uint32_t chunkId, uint32_t formSize) {
    // The walk starts behind the 12-byte form header. On success the handle stands at the chunk's
    // data, which ProbeAiffFile relies on for its next read.
    if (!h || MmioSeek(h, 12, 0) != 12) return 0;
    const int64_t limit = static_cast<int64_t>(formSize) - 8;
    for (int64_t walked = 0; walked < limit;) {
        uint8_t hdr[8];
        if (MmioRead(h, hdr, 8) != 8) return 0;
        uint32_t size = GetBe32(hdr + 4);
        // Chunks are padded to even length, so a size of 5 counts as 6, both for skipping and in
        // the result. The largest size is left alone because adding 1 would wrap it to 0. An empty
        // chunk returns 0, the same as a missing one.
        if (size & 1) size = size == 0xFFFFFFFFu ? size : size + 1;
        if (GetBe32(hdr) == chunkId) return size;
        if (MmioSeek(h, size, 1) < 0) return 0;
        walked += 8 + static_cast<int64_t>(size);
    }
    return 0;
}

FileTypeCode ProbeAiffFile(MmioHandle h) {
    uint8_t hdr[12];
    if (!h || MmioSeek(h, 0, 0) != 0 || MmioRead(h, hdr, 12) != 12) return 0;
    if (std::memcmp(hdr, "FORM", 4) != 0 || std::memcmp(hdr + 8, "AIFF", 4) != 0) return 0;
    const uint32_t formSize = GetBe32(hdr + 4);
    // Plain AIFF has a COMM chunk of exactly 18 bytes; any other size fails the probe.
    if (FindAiffChunk(h, AiffCode("COMM"), formSize) != 18) return 0;
    uint8_t comm[18];
    if (MmioRead(h, comm, 18) != 18) return 0;
    DetectedFileFormat& df = GetDetectedFileFormat();
    const int32_t channels = GetBe16(comm);
    const int32_t bits = GetBe16(comm + 6);
    df.df_Bits = bits;
    df.df_Bytes = bits / 8;
    // Clamped before the cast, because an extended value can lie far outside the 32-bit range.
    df.df_Rate = static_cast<int32_t>(std::clamp(ExtendedToDouble(comm + 8), 0.0, 2147483647.0));
    df.df_Channels = channels;
    df.df_Length = static_cast<int32_t>(std::min<uint32_t>(GetBe32(comm + 2), INT32_MAX));
    df.df_Flags = channels == 1 ? 0x40 : channels == 2 ? 0x80 : 0;
    // The shared format record is already filled by now, so a file failing here has still
    // overwritten it; the return value decides whether it counts.
    if (FindAiffChunk(h, AiffCode("SSND"), formSize) == 0) return 0;
    // Steps over the offset and block-size words at the head of the SSND data.
    MmioSeek(h, 8, 1);
    return FT_AIFF;
}

// ---------------------------------------------------------------------------
// Header parser

bool ParseAiffHeader(MmioHandle h, int64_t start, AiffHeader* out) {
    if (!h || !out) return false;
    uint8_t hdr[12];
    if (MmioSeek(h, start, 0) != start || MmioRead(h, hdr, 12) != 12) return false;
    if (std::memcmp(hdr, "FORM", 4) != 0) return false;
    const bool aifc = std::memcmp(hdr + 8, "AIFC", 4) == 0;
    if (!aifc && std::memcmp(hdr + 8, "AIFF", 4) != 0) return false;
    const int64_t fileSize = FileSizeOf(h);
    // A form size larger than the file is cut to the file's end, so a truncated file can still be
    // walked.
    const int64_t formEnd = std::min<int64_t>(start + 8 + GetBe32(hdr + 4), fileSize);
    AiffHeader a{};
    a.ah_IsAifc = aifc;
    // Plain AIFF holds big-endian two's complement values, as AIFC's "twos".
    a.ah_Format = AiffCode("twos");
    bool comm = false, ssnd = false;
    int chunks = 0;
    // COMM and SSND may come in either order, and the walk stops once both are found. The chunk
    // limit bounds the time spent on a file made of countless tiny chunks.
    for (int64_t at = start + 12; at + 8 <= formEnd && chunks < 10000 && !(comm && ssnd); ++chunks) {
        uint8_t ck[8];
        if (MmioSeek(h, at, 0) != at || MmioRead(h, ck, 8) != 8) break;
        const uint32_t id = GetBe32(ck);
        const int64_t size = GetBe32(ck + 4);
        const int64_t data = at + 8;
        const int64_t present = std::max<int64_t>(0, std::min(size, fileSize - data));
        if (id == AiffCode("COMM") && !comm) {
            // 18 bytes are the common fields; AIFC adds a four-byte compression code, which is
            // used below when it is present.
            uint8_t c[22];
            if (present < 18 || MmioRead(h, c, std::min<int64_t>(present, 22)) != std::min<int64_t>(present, 22))
                return false;
            a.ah_Channels = GetBe16(c);
            a.ah_Frames = GetBe32(c + 2);
            a.ah_SampleSize = GetBe16(c + 6);
            a.ah_Rate = ExtendedToDouble(c + 8);
            if (aifc && present >= 22) a.ah_Format = GetBe32(c + 18);
            comm = true;
        } else if (id == AiffCode("SSND") && !ssnd) {
            uint8_t s[8];
            if (present < 8 || MmioRead(h, s, 8) != 8) return false;
            const int64_t offset = GetBe32(s);
            a.ah_DataOffset = data + 8 + offset;
            const int64_t stored = size - 8 - offset;
            // The length is limited by the chunk's stated size as well as by the file's end, so a
            // cut recording opens with the sound it still has. An offset larger than the chunk
            // gives 0 bytes.
            a.ah_DataBytes = std::max<int64_t>(0, std::min(stored, fileSize - a.ah_DataOffset));
            ssnd = true;
        }
        at = data + size + (size & 1);
    }
    // Both chunks are required, and the sound may not start beyond the end of the file; starting
    // exactly at the end means no sound.
    if (!comm || !ssnd || a.ah_Channels < 1 || a.ah_SampleSize < 1 || a.ah_DataOffset > fileSize) return false;
    // The negated comparison also refuses a NaN. The upper limit lets CAIFFReader::Open cast the
    // rate to 32 bits.
    if (!(a.ah_Rate > 0.0) || a.ah_Rate > 2147483647.0) return false;
    *out = a;
    return true;
}

bool ParseAiffFile(MmioHandle h, AiffHeader* out) {
    if (ParseAiffHeader(h, 0, out)) return true;
    // The search accepts start positions up to 511, and 511 + 4 = 515 bytes hold a complete "FORM"
    // there. Position 0 has been tried above, so the scan begins at 1. The first match decides; a
    // later one is not tried.
    uint8_t buf[515];
    if (!h || MmioSeek(h, 0, 0) != 0) return false;
    const int64_t n = MmioRead(h, buf, sizeof buf);
    for (int64_t at = 1; at + 4 <= n && at < 512; ++at)
        if (std::memcmp(buf + at, "FORM", 4) == 0) return ParseAiffHeader(h, at, out);
    return false;
}

std::string AiffHeaderDamage(const std::string& localPath) {
    plat::os::File f;
    // An empty result means that no damage is named. It also covers files that cannot be opened or
    // are not AIFF, so it does not prove the file readable.
    if (!f.Open(localPath, plat::os::OpenMode::Read)) return {};
    const int64_t size = f.Size();
    uint8_t hdr[12];
    if (f.ReadAt(0, hdr, 12) != 12 || std::memcmp(hdr, "FORM", 4) != 0 ||
        (std::memcmp(hdr + 8, "AIFF", 4) != 0 && std::memcmp(hdr + 8, "AIFC", 4) != 0))
        return {};
    // The two accepted form types differ in their last letter, so that byte is enough here.
    const bool aifc = hdr[11] == 'C';
    const int64_t formEnd = std::min<int64_t>(8 + static_cast<int64_t>(GetBe32(hdr + 4)), size);
    int64_t commAt = -1, ssndAt = -1;
    AiffHeader a{};
    a.ah_Format = AiffCode("twos");
    for (int64_t at = 12; at + 8 <= formEnd && (commAt < 0 || ssndAt < 0);) {
        uint8_t ck[8];
        if (f.ReadAt(at, ck, 8) != 8) break;
        const int64_t chunk = GetBe32(ck + 4);
        if (std::memcmp(ck, "COMM", 4) == 0 && commAt < 0) {
            uint8_t c[22] = {};
            const int64_t got = f.ReadAt(at + 8, c, std::min<int64_t>(chunk, 22));
            if (got < 18) return "cut at byte " + std::to_string(size) + ": its COMM chunk at byte " + std::to_string(at) + " holds " +
                                  std::to_string(std::max<int64_t>(got, 0)) + " of its 18 bytes";
            commAt = at;
            a.ah_Channels = GetBe16(c);
            a.ah_SampleSize = GetBe16(c + 6);
            a.ah_Rate = ExtendedToDouble(c + 8);
            if (aifc && got >= 22) a.ah_Format = GetBe32(c + 18);
        } else if (std::memcmp(ck, "SSND", 4) == 0 && ssndAt < 0) {
            uint8_t o[4] = {};
            if (f.ReadAt(at + 8, o, 4) != 4) return "cut at byte " + std::to_string(size) + ": its SSND chunk ends inside its header";
            ssndAt = at;
            // The sound follows 8 bytes of chunk header and 8 bytes of offset and block-size
            // words: a chunk at byte 54 with offset 0 starts its sound at byte 70.
            const int64_t start = at + 16 + GetBe32(o);
            if (start > size)
                return "damaged at byte " + std::to_string(at + 8) + ": its SSND chunk's offset " + std::to_string(GetBe32(o)) +
                       " puts the sound data past the end of the file at byte " + std::to_string(size);
        }
        at += 8 + chunk + (chunk & 1);
    }
    // Tested first because the messages below count their byte positions from the COMM chunk:
    // channels at +8, bits at +14, rate at +16.
    if (commAt < 0) return "damaged: it has no COMM chunk (the format of its sound)";
    if (a.ah_Channels < 1 || a.ah_Channels > 32)
        return "damaged at byte " + std::to_string(commAt + 8) + ": its COMM chunk states " + std::to_string(a.ah_Channels) +
               " channels";
    if (!(a.ah_Rate >= 1.0) || a.ah_Rate > 2147483647.0) {
        char rate[32];
        std::snprintf(rate, sizeof rate, "%g", a.ah_Rate);
        return "damaged at byte " + std::to_string(commAt + 16) + ": its COMM chunk states a sample rate of " + rate + " Hz";
    }
    // The width is judged for the plain integer formats. Another compression code is not reported
    // as damage, even if AiffSampleKind has no kind for it.
    const bool integer = a.ah_Format == AiffCode("twos") || a.ah_Format == AiffCode("NONE");
    if (a.ah_SampleSize < 1 || (integer && AiffSampleKind(a, nullptr) == 0))
        return "damaged at byte " + std::to_string(commAt + 14) + ": its COMM chunk states " + std::to_string(a.ah_SampleSize) +
               " bits per sample";
    if (ssndAt < 0) return "damaged: it has no SSND chunk (its sound data)";
    return {};
}

int32_t AiffSampleKind(const AiffHeader& hdr, int32_t* effectiveBits) {
    const uint32_t f = hdr.ah_Format;
    const int32_t size = hdr.ah_SampleSize;
    // Integer samples of fewer bits lie in whole bytes, left-aligned.
    const int32_t width = size <= 8 ? 8 : size <= 16 ? 16 : size <= 24 ? 24 : size <= 32 ? 32 : size;
    // The kind selects the decoding branch in CAIFFReader::Read, and 0 means that the reader
    // cannot decode the format. A new kind needs a branch there and, if it comes out as float, an
    // entry in ConvertingKind.
    int32_t kind = 0;
    if (f == AiffCode("NONE") || f == AiffCode("twos")) {
        const bool none = f == AiffCode("NONE");
        // "NONE" and "twos" hold the same big-endian data; they get separate numbers at 8 and 16
        // bits, but Read treats the pairs alike.
        kind = width == 16 ? (none ? 1 : 3) : width == 24 ? 4 : width == 8 ? (none ? 7 : 9) : width == 32 ? 10 : 0;
    } else if (f == AiffCode("sowt")) {
        kind = width == 16 ? 2 : width == 8 ? 8 : 0;
    } else if (f == AiffCode("in24")) {
        kind = 5;
    } else if (f == AiffCode("in32")) {
        kind = 10;
    } else if (f == AiffCode("fl32") || f == AiffCode("FL32")) {
        kind = 6;
    } else if (f == AiffCode("fl64") || f == AiffCode("FL64")) {
        kind = 11;
    }
    if (effectiveBits) {
        switch (kind) {
            case 6: case 10: *effectiveBits = 32; break;
            case 4: case 5: *effectiveBits = 24; break;
            case 11: *effectiveBits = 64; break;
            case 0: *effectiveBits = 0; break;
            // The 8- and 16-bit kinds report the storage width, so a 12-bit file counts as 16
            // bits.
            default: *effectiveBits = width; break;
        }
    }
    return kind;
}

// ---------------------------------------------------------------------------
// Reader

namespace {
// These kinds are delivered as 32-bit float; the remaining ones stay 8- or 16-bit integers.
bool ConvertingKind(int32_t kind) { return kind == 4 || kind == 5 || kind == 6 || kind == 10 || kind == 11; }
}  // namespace

CAIFFReader::~CAIFFReader() { Close(); }

int32_t CAIFFReader::CanRead(const char* path) {
    if (!path) return 1;
    MmioHandle h = OpenWaveFile(path, MMIO_READ, 0);
    if (!h) return 1;
    AiffHeader a{};
    int32_t bits = 0;
    const bool ok = ParseAiffFile(h, &a) && AiffSampleKind(a, &bits) != 0;
    CloseWaveFile(h);
    // The result is 0 for a readable file and 1 otherwise, the reverse of a truth value.
    return ok ? 0 : 1;
}

int32_t CAIFFReader::Open(const char* path) {
    // Releases the file of an earlier Open, so one reader can be used for several files in turn.
    Close();
    if (!path) return AIFF_E_FAIL;
    file_ = OpenWaveFile(path, MMIO_READ, 0);
    if (!file_) return AIFF_E_FAIL;
    AiffHeader a{};
    if (!ParseAiffFile(file_, &a)) {
        Close();
        return AIFF_E_FAIL;
    }
    header_ = a;
    rate_ = static_cast<int32_t>(a.ah_Rate);
    kind_ = AiffSampleKind(a, &effectiveBits_);
    if (!kind_) {
        Close();
        return AIFF_E_FAIL;
    }
    converting_ = ConvertingKind(kind_);
    // Bytes per frame in the file, taken from the storage width and not from the stated bits:
    // 24-bit stereo gives 6, and 12-bit stereo gives 4.
    sourceAlign_ = kind_ == 11 ? a.ah_Channels * 8 : a.ah_Channels * effectiveBits_ / 8;
    // A frame or a byte rate that no wave format can describe is a broken header.
    if (sourceAlign_ < 1 || sourceAlign_ > 0xFFFF || static_cast<int64_t>(rate_) * sourceAlign_ > 0xFFFFFFFFLL) {
        Close();
        return AIFF_E_FAIL;
    }
    source_ = AiffWaveFormat{1, static_cast<uint16_t>(a.ah_Channels), static_cast<uint32_t>(rate_),
                             static_cast<uint32_t>(static_cast<int64_t>(rate_) * sourceAlign_), static_cast<uint16_t>(sourceAlign_),
                             static_cast<uint16_t>(effectiveBits_), 0};
    open_ = true;
    return AIFF_S_OK;
}

int32_t CAIFFReader::Close() {
    if (file_) CloseWaveFile(file_);
    // The header and kind are kept, so GetFormat still answers after closing, while Read refuses
    // because open_ is false.
    file_ = nullptr;
    open_ = false;
    return AIFF_S_OK;
}

int32_t CAIFFReader::OutputBlockAlign() const {
    // Must agree with what Read writes and GetFormat announces. A 24-bit stereo file takes 6 bytes
    // a frame on disk but 8 here, as float.
    const int32_t bits = converting_ ? 32 : header_.ah_SampleSize <= 8 ? 8 : 16;
    return bits / 8 * header_.ah_Channels;
}

int64_t CAIFFReader::FrameCount() const {
    if (sourceAlign_ <= 0) return 0;
    // Takes the smaller of the stated frame count and what the data can hold, so a cut file is not
    // reported longer than its sound.
    return std::min<int64_t>(header_.ah_Frames, header_.ah_DataBytes / sourceAlign_);
}

int32_t CAIFFReader::GetFormat(AiffStreamInfo* info, uint32_t detail) {
    if (!info) return AIFF_E_POINTER;
    if (header_.ah_Channels <= 0 || !kind_) return AIFF_E_FAIL;
    *info = AiffStreamInfo{};
    info->si_Caps = 0xF3;
    info->si_Word2 = 4;
    info->si_Flags = 4;
    info->si_Frames = FrameCount();
    AiffWaveFormat& f = info->si_Format;
    f.wFormatTag = converting_ ? 3 : 1;
    f.wBitsPerSample = static_cast<uint16_t>(converting_ ? 32 : header_.ah_SampleSize <= 8 ? 8 : 16);
    f.nChannels = static_cast<uint16_t>(header_.ah_Channels);
    f.nSamplesPerSec = static_cast<uint32_t>(rate_);
    f.nBlockAlign = static_cast<uint16_t>(f.wBitsPerSample / 8 * f.nChannels);
    f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
    f.cbSize = 0;
    // Rate of the stored data, not of the output: 44100 Hz in 24-bit stereo is 44100 * 6 * 8 /
    // 1000 = 2116 kBit/s.
    const int32_t bitRate = static_cast<int32_t>(static_cast<int64_t>(rate_) * sourceAlign_ * 8 / 1000);
    const char* fl = kind_ == 6 ? " Float" : "";
    // Bit 0 of detail selects the long text with rate, channels and bit rate.
    if (detail & 1)
        std::snprintf(info->si_Text, sizeof info->si_Text, "%d Hz, %d Bit%s, %s, %d kBit/s", rate_, effectiveBits_, fl,
                      header_.ah_Channels == 1 ? "Mono" : "Stereo", bitRate);
    else
        std::snprintf(info->si_Text, sizeof info->si_Text, "AIFF %dBit%s", effectiveBits_, fl);
    info->si_BitRate = bitRate;
    info->si_SourceKind = 2;
    info->si_SourceSize = 18;
    // Points into the reader itself, so it is valid as long as the reader lives and changes with
    // the next Open.
    info->si_Source = &source_;
    return AIFF_S_OK;
}

int32_t CAIFFReader::Read(int64_t firstFrame, void* buffer, int64_t* bytes) {
    if (!open_ || !file_ || !bytes || !buffer || firstFrame < 0) return AIFF_E_FAIL;
    // bytes carries the request in and the delivered amount out. It is cleared right after being
    // read, so each later early return reports 0.
    const int64_t wanted = *bytes;
    *bytes = 0;
    const int32_t outAlign = OutputBlockAlign();
    if (wanted <= 0 || outAlign <= 0) return AIFF_S_OK;
    const int32_t outValue = outAlign / header_.ah_Channels;
    // Whole output values only, and never beyond the sample data.
    int64_t values = wanted / outValue;
    const int64_t srcValue = sourceAlign_ / header_.ah_Channels;
    const int64_t start = firstFrame * sourceAlign_;
    // Reading at or past the end is no error; it succeeds with 0 bytes.
    if (start >= header_.ah_DataBytes) return AIFF_S_OK;
    // Limited before the buffer is allocated, so its size depends on the sound present and not on
    // the request alone.
    values = std::min(values, (header_.ah_DataBytes - start) / srcValue);
    std::vector<uint8_t> src(static_cast<size_t>(values * srcValue));
    const int64_t pos = header_.ah_DataOffset + start;
    int64_t got = 0;
    if (!src.empty() && MmioSeek(file_, pos, 0) == pos) got = std::max<int64_t>(0, MmioRead(file_, src.data(), static_cast<int64_t>(src.size())));
    // After a short read, a value that is not complete is dropped.
    values = got / srcValue;
    auto* out = static_cast<uint8_t*>(buffer);
    auto* outF = static_cast<float*>(buffer);
    const uint8_t* s = src.data();
    switch (kind_) {
        case 6:
            for (int64_t i = 0; i < values; ++i) {
                // The swapped bits are copied as they are; passing them through a float conversion
                // would change the value.
                const uint32_t u = GetBe32(s + 4 * i);
                std::memcpy(outF + i, &u, 4);
            }
            break;
        case 11:
            for (int64_t i = 0; i < values; ++i) {
                // The more significant word comes first in the file. The double is then narrowed
                // to float, so its extra precision is lost.
                const uint64_t u = (static_cast<uint64_t>(GetBe32(s + 8 * i)) << 32) | GetBe32(s + 8 * i + 4);
                double d;
                std::memcpy(&d, &u, 8);
                outF[i] = static_cast<float>(d);
            }
            break;
        case 10:
            for (int64_t i = 0; i < values; ++i)
                outF[i] = static_cast<float>(static_cast<int32_t>(GetBe32(s + 4 * i)) * (1.0 / 2147483648.0));
            break;
        case 4:
        case 5:
            for (int64_t i = 0; i < values; ++i) {
                const uint8_t* p = s + 3 * i;
                // The three bytes go to the top of the word and come back down with an arithmetic
                // shift, which extends the sign: FF FF FF becomes -1 and not 16777215.
                const int32_t v = static_cast<int32_t>((static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8)) >> 8;
                outF[i] = static_cast<float>(v * (1.0 / 8388608.0));
            }
            break;
        case 1:
        case 3:
            for (int64_t i = 0; i < values; ++i) PutLe16(out + 2 * i, GetBe16(s + 2 * i));
            break;
        case 2:
            // "sowt" samples are little-endian in the file already, so they are copied without a
            // swap.
            std::memcpy(out, s, static_cast<size_t>(values * 2));
            break;
        default:  // 8-bit: signed in the file, unsigned out
            // The subtraction wraps within a byte: 0x80 (-128) becomes 0, 0 becomes 0x80 and 0x7F
            // becomes 0xFF.
            for (int64_t i = 0; i < values; ++i) out[i] = static_cast<uint8_t>(s[i] - 128);
            break;
    }
    *bytes = values * outValue;
    return AIFF_S_OK;
}

int64_t CAIFFReader::ReadFrames(int64_t frame, void* buffer, int64_t bytes) {
    // Read overwrites its byte count, so it works on a copy. A failure gives -1, which keeps it
    // apart from the 0 returned at the end of the sound.
    int64_t n = bytes;
    if (Read(frame, buffer, &n) != AIFF_S_OK) return -1;
    return n;
}

CAIFFReader* NewAIFFReader() { return new CAIFFReader; }

// ---------------------------------------------------------------------------
// Exporter

int32_t AiffSetupButtonFor(uint32_t bits, bool isFloat) {
    if (bits == 32) return isFloat ? IDC_AIFF_FLOAT : IDC_AIFF_32;
    // A width without a button of its own falls to 16 bits, so 8 bits become 16 once
    // AiffSetupApply reads the button back.
    return bits == 24 ? IDC_AIFF_24 : IDC_AIFF_16;
}

void AiffSetupApply(int32_t button, uint32_t* bits, bool* isFloat) {
    *isFloat = button == IDC_AIFF_FLOAT;
    *bits = button == IDC_AIFF_24 ? 24 : (button == IDC_AIFF_32 || button == IDC_AIFF_FLOAT) ? 32 : 16;
}

int32_t BuildAiffHeader(uint8_t* out, int32_t channels, double rate, int32_t bits, bool isFloat, uint32_t dataBytes) {
    uint8_t* p = out;
    auto id = [&](const char* s) {
        std::memcpy(p, s, 4);
        p += 4;
    };
    auto u32 = [&](uint32_t v) {
        PutBe32(p, v);
        p += 4;
    };
    auto u16 = [&](uint16_t v) {
        PutBe16(p, v);
        p += 2;
    };
    const uint32_t pad = dataBytes & 1;
    // At least 1, since it divides the data size below and a source without channels would make it
    // 0.
    const uint32_t frameBytes = static_cast<uint32_t>(std::max(1, bits / 8 * channels));
    id("FORM");
    // The form size leaves out its own first 8 bytes. For AIFF it adds 4 for the type, 26 for
    // COMM, 10 for MARK, 28 for INST and 16 for the SSND head, 84 in all. AIFC adds 12 for FVER
    // and 10 more in COMM, giving 106. A change to the chunks below must change these sums.
    u32(dataBytes + (isFloat ? 106 : 84) + pad);
    id(isFloat ? "AIFC" : "AIFF");
    if (isFloat) {
        id("FVER");
        u32(4);
        u32(0xA2805140u);
    }
    id("COMM");
    u32(isFloat ? 28 : 18);
    u16(static_cast<uint16_t>(channels));
    u32(dataBytes / frameBytes);
    u16(static_cast<uint16_t>(bits));
    DoubleToExtended(rate, p);
    p += 10;
    if (isFloat) {
        id("fl32");
        *p++ = 4;
        // The compression name is a counted string: a length byte and four letters make 5 bytes,
        // and the zero after them keeps the chunk even. With the code before it, this adds 10 to
        // the 18 common bytes.
        id("fl32");
        *p++ = 0;
    }
    id("MARK");
    u32(2);
    u16(0);
    id("INST");
    u32(20);
    // These 6 bytes and the seven zero words after them fill the 20 bytes stated for INST.
    const uint8_t inst[6] = {60, 0, 0, 127, 1, 127};
    std::memcpy(p, inst, 6);
    p += 6;
    for (int i = 0; i < 7; ++i) u16(0);  // gain, sustain and release loops
    id("SSND");
    // Counts the two zero words and the sound but not the pad byte, which belongs to the form size
    // alone.
    u32(dataBytes + 8);
    u32(0);
    u32(0);
    return static_cast<int32_t>(p - out);
}

CAIFFExport::~CAIFFExport() {
    // Releases the handle without finishing the file; the final sizes and the pad byte are written
    // by Close, which has to be called first.
    if (file_) CloseWaveFile(file_);
}

int32_t CAIFFExport::Configure(const AiffWaveFormat* format, int query, int (*choose)(int32_t* button)) {
    if (query) return 0;
    if (format) {
        targetBits_ = format->wBitsPerSample;
        // A preset of 32 bits is taken as float; 32-bit integers have to be picked through the
        // chooser.
        float_ = targetBits_ == 32;
        return 0;
    }
    int32_t button = AiffSetupButtonFor(targetBits_, float_);
    // Without a chooser, or when it returns 0, the settings stay as they were and 1 is returned.
    if (!choose || !choose(&button)) return 1;
    AiffSetupApply(button, &targetBits_, &float_);
    // Keeps SetFormat from replacing the user's choice with one derived from the source.
    configured_ = true;
    return 0;
}

int32_t CAIFFExport::SetFormat(const AiffWaveFormat& source) {
    source_ = source;
    if (!configured_) {
        // Without a choice the target follows the source: 25 bits and more become 32-bit float, 24
        // stays 24, and the rest, 8 bits included, becomes 16.
        if (source.wBitsPerSample >= 25) {
            targetBits_ = 32;
            float_ = true;
        } else {
            targetBits_ = source.wBitsPerSample == 24 ? 24 : 16;
            float_ = false;
        }
    }
    return 0;
}

int32_t CAIFFExport::GetDescription(AiffExportDescription* d) const {
    if (!d) return AIFF_E_POINTER;
    *d = AiffExportDescription{};
    const char* mode = source_.nChannels == 1 ? "Mono" : source_.nChannels == 2 ? "Stereo" : "";
    std::snprintf(d->ad_Text, sizeof d->ad_Text, "AIFF %u Bit%s %s", targetBits_, float_ ? " Float" : "", mode);
    d->ad_BitRate = static_cast<int32_t>(static_cast<int64_t>(source_.nChannels) * source_.nSamplesPerSec * targetBits_ / 1000);
    d->ad_Word0 = 0x61;
    d->ad_Width = 320;
    d->ad_Height = 240;
    d->ad_Rate = 12.0;
    return 0;
}

int CAIFFExport::WriteHeader() {
    uint8_t hdr[128];
    const int32_t n = BuildAiffHeader(hdr, source_.nChannels, source_.nSamplesPerSec, static_cast<int32_t>(targetBits_),
                                      float_, dataBytes_);
    // The length is 92 bytes for AIFF and 114 for AIFC, whatever the data size. The header can
    // therefore be written first with size 0 and overwritten by Close, as long as float_ does not
    // change in between.
    headerLength_ = n;
    if (MmioSeek(file_, 0, 0) != 0) return 0;
    return MmioWrite(file_, hdr, n) == n ? 1 : 0;
}

int32_t CAIFFExport::Open(const char* path, const AiffWaveFormat* source) {
    if (source) source_ = *source;
    // Cleared before WriteHeader, which takes the sizes from it; the header written here is a
    // placeholder until Close.
    dataBytes_ = 0;
    path_ = path ? path : "";
    if (file_) CloseWaveFile(file_);
    file_ = OpenWaveFile(path_, MMIO_CREATE | MMIO_READWRITE, 1);
    if (!file_) return AIFF_E_FAIL;
    if (!WriteHeader()) return AIFF_E_FAIL;
    return 0;
}

int32_t CAIFFExport::WriteAudio(const void* samples, int32_t frames) {
    if (!file_ || !samples || frames <= 0) return 0;
    const int32_t channels = std::max<int32_t>(1, source_.nChannels);
    const int64_t values = static_cast<int64_t>(frames) * channels;
    const int32_t width = static_cast<int32_t>(targetBits_ / 8);
    // 16, 24 and 32 bits are written; any other target (a settings block may name
    // one) is refused rather than converted past the end of the buffer.
    if (width < 2 || width > 4 || targetBits_ % 8 != 0) return AIFF_E_FAIL;
    std::vector<uint8_t> out;
    // A failed allocation is turned into an error code, so no exception reaches the caller.
    try {
        out.resize(static_cast<size_t>(values * width));
    } catch (...) {
        return AIFF_E_FAIL;
    }
    const bool srcFloat = source_.wBitsPerSample == 32 && source_.wFormatTag == 3;
    const int32_t srcBits = source_.wBitsPerSample;
    // Writes the low byte first, like the other widths in this buffer; the swap at the end turns
    // the whole block round at once.
    auto put24 = [&](int64_t i, int32_t v) {
        uint8_t* p = out.data() + 3 * i;
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
        p[2] = static_cast<uint8_t>(v >> 16);
    };
    if (srcBits == 16) {
        const auto* s = static_cast<const int16_t*>(samples);
        for (int64_t i = 0; i < values; ++i) {
            if (width == 2) {
                std::memcpy(out.data() + 2 * i, s + i, 2);
            } else if (width == 3) {
                // Moves the 16 bits to the top of the 24: 0x1234 becomes 0x123400.
                put24(i, static_cast<int32_t>(s[i]) * 256);
            } else if (float_) {
                const float f = static_cast<float>(s[i] * (1.0 / 32768.0));
                std::memcpy(out.data() + 4 * i, &f, 4);
            } else {
                const int32_t v = static_cast<int32_t>(s[i]) * 65536;
                std::memcpy(out.data() + 4 * i, &v, 4);
            }
        }
    } else if (srcFloat) {
        const auto* s = static_cast<const float*>(samples);
        for (int64_t i = 0; i < values; ++i) {
            const double x = s[i];
            if (width == 2) {
                // Full scale does not fit: 1.0 scales to 32768 and is limited to 32767, while -1.0
                // reaches -32768 exactly.
                const auto v = static_cast<int16_t>(std::clamp(std::lrint(x * 32768.0), -32768L, 32767L));
                std::memcpy(out.data() + 2 * i, &v, 2);
            } else if (width == 3) {
                put24(i, static_cast<int32_t>(std::clamp(std::lrint(x * 8388608.0), -8388608L, 8388607L)));
            } else if (float_) {
                std::memcpy(out.data() + 4 * i, s + i, 4);
            } else {
                // Scaled to 2^30 and doubled afterwards, because long has 32 bits on Windows and
                // 1.0 * 2^31 would not fit. 1.0 ends as 1073741823 * 2 = 2147483646, and the
                // lowest bit is 0 throughout.
                const long half = std::clamp(std::lrint(x * 1073741824.0), -1073741824L, 1073741823L);
                const auto v = static_cast<int32_t>(half * 2);
                std::memcpy(out.data() + 4 * i, &v, 4);
            }
        }
    } else if (srcBits == static_cast<int32_t>(targetBits_)) {
        std::memcpy(out.data(), samples, out.size());
    } else {
        // A 24-bit source with a 16-bit target, for example, has no conversion here and is
        // refused.
        return AIFF_E_FAIL;
    }
    SwapSampleBytes(out.data(), static_cast<int32_t>(out.size()), static_cast<int32_t>(values), width);
    const int64_t written = WriteWaveFile(file_, out.data(), static_cast<int64_t>(out.size()), path_, 1);
    // Counts the bytes that reached the file, so after a short write the header still states the
    // size actually stored.
    if (written > 0) dataBytes_ += static_cast<uint32_t>(written);
    return written == static_cast<int64_t>(out.size()) ? 0 : AIFF_E_FAIL;
}

int32_t CAIFFExport::Close() {
    if (!file_) return 0;
    // Chunks must end on an even byte. An odd size comes from 24-bit sound, such as 5 mono frames
    // with 15 bytes.
    if (dataBytes_ & 1) {
        const uint8_t zero = 0;
        MmioSeek(file_, headerLength_ + static_cast<int64_t>(dataBytes_), 0);
        MmioWrite(file_, &zero, 1);
    }
    // Replaces the placeholder from Open with the final sizes, so it has to come after the last
    // audio and before the file is closed.
    WriteHeader();
    CloseWaveFile(file_);
    file_ = nullptr;
    return 0;
}

int32_t CAIFFExport::SetSettings(const void* block, int32_t size) {
    if (!block) return AIFF_E_POINTER;
    uint32_t bits = targetBits_;
    // At most 4 bytes are taken and a negative size counts as 0; a shorter block replaces the
    // leading bytes of the current value. The width is not checked here: WriteAudio refuses one it
    // cannot write.
    std::memcpy(&bits, block, static_cast<size_t>(std::clamp(size, 0, 4)));
    targetBits_ = bits;
    configured_ = true;
    return 0;
}

int32_t CAIFFExport::GetSettings(const void** block, int32_t* size) {
    // Hands out the member itself, so the pointer is valid while the exporter lives and shows
    // later changes. The block is the bit width alone.
    if (block) *block = &targetBits_;
    if (size) *size = 4;
    return 0;
}

CAIFFExport* NewAIFFExporter() { return new CAIFFExport; }

// Asked by Configure when no preset is given; while it is null, such a call returns 1 and changes
// nothing.
int (*AiffExportChooser)(int32_t* button) = nullptr;

namespace {
AiffWaveFormat AsAiffFormat(const ReaderWaveFormat& f) {
    return {f.wFormatTag, f.nChannels, f.nSamplesPerSec, f.nAvgBytesPerSec, f.nBlockAlign, f.wBitsPerSample, 0};
}
}  // namespace

int32_t CAIFFExport::Configure(const void* preset, intptr_t quiet, uint32_t) {
    if (quiet) return 0;
    if (preset) {
        const AiffWaveFormat f = AsAiffFormat(UnpackWaveFormat(static_cast<const uint8_t*>(preset)));
        return Configure(&f, 0);
    }
    return Configure(static_cast<const AiffWaveFormat*>(nullptr), 0, AiffExportChooser);
}

int32_t CAIFFExport::SetFormat(const ReaderWaveFormat* source, uint32_t) {
    if (source) SetFormat(AsAiffFormat(*source));
    return 0;
}

int32_t CAIFFExport::GetDescription(StreamInfo* info, ReaderWaveFormat* format) {
    if (info) {
        AiffExportDescription d;
        GetDescription(&d);
        // Copies the full size of the destination, so ad_Text must be at least as large as
        // description.
        std::memcpy(info->description, d.ad_Text, sizeof info->description);
        info->bitrate = static_cast<uint32_t>(d.ad_BitRate);
        info->validMask = d.ad_Word0;
    }
    if (format) {
        // The output sizes follow the target width and not the source: 24-bit stereo at 44100 Hz
        // gives 6 bytes a frame and 264600 bytes a second.
        const uint16_t width = static_cast<uint16_t>(targetBits_ / 8);
        *format = {static_cast<uint16_t>(float_ ? 3 : 1), source_.nChannels, source_.nSamplesPerSec,
                   source_.nSamplesPerSec * source_.nChannels * width, static_cast<uint16_t>(source_.nChannels * width),
                   static_cast<uint16_t>(targetBits_), 0};
    }
    return 0;
}

int32_t CAIFFExport::Open(const char* path, int32_t, int32_t, int32_t, const ReaderWaveFormat* source, int32_t) {
    if (!source) return Open(path, static_cast<const AiffWaveFormat*>(nullptr));
    const AiffWaveFormat f = AsAiffFormat(*source);
    return Open(path, &f);
}

int32_t CAIFFExport::WriteAudio(uint32_t, int64_t, const void* data, int32_t frames, int32_t* bytesTaken) {
    // Counted in source bytes and set before the write: 1000 frames of 16-bit stereo report 4000,
    // although a 24-bit target stores 6000. Success has to be taken from the return value.
    if (bytesTaken) *bytesTaken = frames * source_.nBlockAlign;
    return WriteAudio(data, frames);
}

int32_t CAIFFExport::ShowResult() {
    // The path stays set after Close, so the result can be shown once the export is finished.
    if (!path_.empty()) plat::win::ShellOpen(plat::os::ToLocalPath(path_));
    return 0;
}
