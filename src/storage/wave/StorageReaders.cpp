// WAVE PCM reader and the decoder probe over the storage's own readers.
#include "storage/wave/StorageReaders.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/base/AppServices.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/base/Messages.h"
#include "engine/files/WaveFile.h"
#include "platform/audio/WavHeader.h"
#include "platform/os/files/Mmio.h"
#include "platform/os/files/Path.h"
#include "storage/wave/Aiff.h"
#include "storage/AudioFileHooks.h"
#include "storage/wave/ChunkIo.h"
#include "storage/FileIdentify.h"

using namespace plat::os;

bool ReadWaveFileFormat(MmioHandle h, WaveFileFormat* out) {
    plat::audio::WavLayout w;
    if (plat::audio::ReadWavLayout(h, &w) != plat::audio::WavProblem::None) return false;
    WaveFileFormat f{};
    f.wf_Tag = w.tag;
    f.wf_Channels = w.channels;
    f.wf_Rate = w.rate;
    f.wf_BlockAlign = w.blockAlign;
    f.wf_Bits = w.bits;
    f.wf_Container = w.container;
    f.wf_DataOffset = w.dataOffset;
    f.wf_DataBytes = w.dataBytes;
    *out = f;
    return true;
}

// ---------------------------------------------------------------------------

PcmWaveReader::~PcmWaveReader() { Close(); }

bool PcmWaveReader::Open(const std::string& path, bool writable) {
    Close();
    path_ = path;
    file_ = writable ? OpenWaveFile(path, MMIO_READWRITE, 0) : nullptr;
    writable_ = file_ && file_->writable;
    if (!file_) file_ = OpenWaveFile(path, MMIO_READ, 0);
    if (!file_) return false;
    if (!ReadWaveFileFormat(file_, &format_)) {
        Close();
        return false;
    }
    if (format_.wf_Container != 3 && writable_) {
        // Only packed 24-bit values are written back: any other file is only read.
        CloseWaveFile(file_);
        writable_ = false;
        file_ = OpenWaveFile(path, MMIO_READ, 0);
        if (!file_) return false;
    }
    dataSizeField_ = format_.wf_DataOffset - 4;
    return true;
}

void PcmWaveReader::Close() {
    if (file_) CloseWaveFile(file_);
    file_ = nullptr;
    writable_ = false;
    modified_ = false;
    written_ = false;
}

namespace {

inline uint32_t Le32At(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Packed 24-bit values to floats on the 2^-23 scale. Four values (three words) a
// step, so that the compiler turns each step into vector shifts, one conversion
// and one multiply; float(w) * 2^-23 is exact, the same value as through a double.
void Convert24Scalar(const uint8_t* s, float* out, int64_t values) {
    constexpr float k = 1.0f / 8388608.0f;
    const int64_t groups = values / 4;
    for (int64_t g = 0; g < groups; ++g) {
        const uint8_t* p = s + 12 * g;
        const uint32_t a = Le32At(p), b = Le32At(p + 4), c = Le32At(p + 8);
        const int32_t v0 = static_cast<int32_t>(a << 8) >> 8;
        const int32_t v1 = static_cast<int32_t>(((a >> 24) | (b << 8)) << 8) >> 8;
        const int32_t v2 = static_cast<int32_t>(((b >> 16) | (c << 16)) << 8) >> 8;
        const int32_t v3 = static_cast<int32_t>(c) >> 8;
        float* o = out + 4 * g;
        o[0] = static_cast<float>(v0) * k;
        o[1] = static_cast<float>(v1) * k;
        o[2] = static_cast<float>(v2) * k;
        o[3] = static_cast<float>(v3) * k;
    }
    for (int64_t i = 4 * groups; i < values; ++i) {
        const uint8_t* p = s + 3 * i;
        const uint32_t u = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16);
        out[i] = static_cast<float>(static_cast<int32_t>(u << 8) >> 8) * k;
    }
}

// The same, eight values a step: each half of a register loads 16 bytes of which
// the byte shuffle puts four values into the top three bytes of their lanes, and an
// arithmetic shift extends their signs. A load reads four bytes past its 12, so the
// steps stop where fewer than 28 bytes are left; the scalar loop does the rest.
__attribute__((target("avx2"))) int64_t Convert24Avx2(const uint8_t* s, float* out, int64_t values) {
    const __m256i spread = _mm256_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11,  //
                                            -1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11);
    const __m256 k = _mm256_set1_ps(1.0f / 8388608.0f);
    const int64_t bytes = 3 * values;
    int64_t i = 0;
    for (; 3 * i + 28 <= bytes; i += 8) {
        const uint8_t* p = s + 3 * i;
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12));
        const __m256i w = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1), spread);
        _mm256_storeu_ps(out + i, _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srai_epi32(w, 8)), k));
    }
    return i;
}

void Convert24(const uint8_t* s, float* out, int64_t values) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    const int64_t done = avx2 ? Convert24Avx2(s, out, values) : 0;
    Convert24Scalar(s + 3 * done, out + done, values - done);
}

// 32-bit integers to floats on the 2^-31 scale, in place (the same width in and
// out). float(w) rounds as the double w * 2^-31 would to a float.
void Convert32InPlace(void* buffer, int64_t values) {
    constexpr float k = 1.0f / 2147483648.0f;
    auto* io = static_cast<uint8_t*>(buffer);
    for (int64_t i = 0; i < values; ++i) {
        const int32_t w = static_cast<int32_t>(Le32At(io + 4 * i));
        const float f = static_cast<float>(w) * k;
        std::memcpy(io + 4 * i, &f, 4);
    }
}

}  // namespace

int64_t PcmWaveReader::ReadFrames(int64_t frame, void* buffer, int64_t bytes) {
    if (!file_ || !buffer || frame < 0 || bytes < 0) return -1;
    const int32_t outValue = OutputValueBytes();
    const int32_t c = format_.wf_Container;
    const int64_t start = frame * format_.wf_BlockAlign;
    if (start >= format_.wf_DataBytes) return 0;
    int64_t values = std::min<int64_t>(bytes / outValue, (format_.wf_DataBytes - start) / c);
    const int64_t pos = format_.wf_DataOffset + start;
    if (MmioSeek(file_, pos, 0) != pos) return -1;
    if (values <= 0) return 0;
    // Values of 1, 2 and 4 bytes are read straight into the caller's buffer (32-bit
    // integers then turned into floats where they lie); 3-byte values pass through
    // the reader's own buffer, which only grows.
    uint8_t* target = static_cast<uint8_t*>(buffer);
    if (c == 3) {
        const size_t need = static_cast<size_t>(values * 3);
        if (rawBytes_ < need) {  // grows only, by doubling, without clearing
            rawBytes_ = std::max(need, 2 * rawBytes_);
            raw_.reset(new uint8_t[rawBytes_]);
        }
        target = raw_.get();
    }
    const int64_t got = MmioRead(file_, target, values * c);
    if (got < 0) return -1;
    values = got / c;
    if (c == 3) Convert24(raw_.get(), static_cast<float*>(buffer), values);
    else if (c == 4 && format_.wf_Tag != 3) Convert32InPlace(buffer, values);
    return values * outValue;
}

bool PcmWaveReader::RawLayout(RawReaderLayout* out) const {
    // Packed 24-bit and 32-bit integer values (what WriteFrames writes lies in the file
    // at once: the file's bytes are always those ReadFrames reads).
    const int32_t c = format_.wf_Container;
    if (!out || !file_ || format_.wf_BlockAlign <= 0 || (c != 3 && !(c == 4 && format_.wf_Tag != 3)) ||
        format_.wf_BlockAlign != c * format_.wf_Channels)
        return false;
    out->file = file_;
    out->dataOffset = format_.wf_DataOffset;
    out->frames = FrameCount();
    out->fileFrameBytes = format_.wf_BlockAlign;
    out->frameBytes = 4 * format_.wf_Channels;
    return true;
}

void PcmWaveReader::ConvertRaw(const uint8_t* raw, void* out, int64_t frames) const {
    const int64_t values = frames * format_.wf_Channels;
    if (format_.wf_Container == 3) {
        Convert24(raw, static_cast<float*>(out), values);
    } else if (format_.wf_Container == 4 && format_.wf_Tag != 3) {
        std::memmove(out, raw, static_cast<size_t>(values * 4));
        Convert32InPlace(out, values);
    }
}

int64_t PcmWaveReader::WriteFrames(int64_t frame, const void* buffer, int64_t frames) {
    if (!file_ || !writable_ || !buffer || frame < 0 || frames < 0) return -1;
    const int64_t values = frames * format_.wf_Channels;
    std::vector<uint8_t> out(static_cast<size_t>(values * 3));
    PackForWrite(out.data(), static_cast<const float*>(buffer), values);
    const int64_t pos = format_.wf_DataOffset + frame * format_.wf_BlockAlign;
    if (MmioSeek(file_, pos, 0) != pos) return -1;
    const int64_t written = WriteWaveFile(file_, out.data(), static_cast<int64_t>(out.size()), path_, 1);
    if (written < 0) return -1;
    modified_ = written_ = true;
    const int64_t end = frame * format_.wf_BlockAlign + written;
    if (end > format_.wf_DataBytes) format_.wf_DataBytes = end - end % format_.wf_BlockAlign;
    return written / 3 * 4;
}

void PcmWaveReader::PackForWrite(uint8_t* out, const float* in, int64_t values) {
    for (int64_t i = 0; i < values; ++i) {
        const long v = std::clamp(std::lrint(static_cast<double>(in[i]) * 8388608.0), -8388608L, 8388607L);
        out[3 * i] = static_cast<uint8_t>(v);
        out[3 * i + 1] = static_cast<uint8_t>(v >> 8);
        out[3 * i + 2] = static_cast<uint8_t>(v >> 16);
    }
}

bool PcmWaveReader::SetLengthFrames(int64_t frames) {
    if (!file_ || !writable_ || frames < 0) return false;
    const int64_t bytes = frames * format_.wf_BlockAlign;
    if (bytes > 0xFFFFFFF0LL - format_.wf_DataOffset) return false;
    // The length the file already has (its data as read, a damaged header's claim
    // cut to what is present) is no change: a file opened and closed unedited keeps
    // its bytes and its time stamp.
    if (bytes == format_.wf_DataBytes) return true;
    if (!file_->file.SetSize(format_.wf_DataOffset + bytes)) return false;
    modified_ = written_ = true;
    format_.wf_DataBytes = bytes;
    Finish();
    return true;
}

int32_t PcmWaveReader::Flush() {
    if (file_) MmioFlush(file_);
    return 0;
}

void PcmWaveReader::Finish() {
    // The sizes are written only into a file this reader has changed.
    if (!file_ || !writable_ || !modified_) return;
    uint8_t b[4];
    PutLe32(b, static_cast<uint32_t>(format_.wf_DataBytes));
    file_->file.WriteAt(dataSizeField_, b, 4);
    const int64_t size = FileSizeOf(file_);
    PutLe32(b, static_cast<uint32_t>(std::min<int64_t>(size - 8, 0xFFFFFFFFLL)));
    file_->file.WriteAt(4, b, 4);
    MmioFlush(file_);
    modified_ = false;
}

bool OggVorbisReader::Open(const std::string& path) { return decoder_.Open(plat::os::ToLocalPath(path)); }

int64_t OggVorbisReader::ReadFrames(int64_t frame, void* buffer, int64_t bytes) {
    const int64_t frameBytes = 2LL * decoder_.Channels();
    if (!buffer || bytes < 0 || frameBytes == 0) return -1;
    const int64_t got = decoder_.Read16(frame, static_cast<int16_t*>(buffer), bytes / frameBytes);
    return got < 0 ? -1 : got * frameBytes;
}

// ---------------------------------------------------------------------------

namespace {
// Fills DetectedFileFormat from the storage's readers; the open reader comes back
// through `keep` when asked for.
bool ProbeOwnReaders(const char* path, bool opening, AudioReader** keep, int32_t* kind, PcmWaveReader* owned = nullptr) {
    DetectedFileFormat& df = GetDetectedFileFormat();
    // A source is only read: only the wave project that owns the file opens it for
    // writing.
    PcmWaveReader* pcm = owned && keep ? owned : new PcmWaveReader;
    if (pcm != owned) delete owned;
    if (pcm->Open(path, pcm == owned)) {
        const WaveFileFormat& f = pcm->Format();
        df.df_Type = FT_COMPRESSED;
        df.df_Bits = f.wf_Bits;
        df.df_Channels = f.wf_Channels;
        df.df_Bytes = pcm->OutputValueBytes();
        df.df_Rate = static_cast<int32_t>(std::min<uint32_t>(f.wf_Rate, INT32_MAX));
        df.df_Length = opening ? static_cast<int32_t>(std::min<int64_t>(pcm->FrameCount(), 0x78000000)) : 0;
        df.df_Flags = (opening && f.wf_Channels == 1) ? 0x20000060u : 0x200000A0u;
        if (keep) {
            *keep = pcm;
            *kind = 0;
        } else {
            delete pcm;
        }
        return true;
    }
    delete pcm;
    auto* aiff = NewAIFFReader();
    AiffStreamInfo info{};
    if (aiff->Open(path) == AIFF_S_OK && aiff->GetFormat(&info, 0) == AIFF_S_OK && info.si_Format.nChannels > 0) {
        df.df_Type = FT_COMPRESSED;
        df.df_Bits = info.si_Format.wBitsPerSample;
        df.df_Channels = info.si_Format.nChannels;
        df.df_Bytes = info.si_Format.nBlockAlign / info.si_Format.nChannels;
        df.df_Rate = static_cast<int32_t>(info.si_Format.nSamplesPerSec);
        df.df_Length = opening ? static_cast<int32_t>(std::min<int64_t>(info.si_Frames, 0x78000000)) : 0;
        df.df_Flags = ((opening && df.df_Channels == 1) ? 0x20000060u : 0x200000A0u) | SF_AIFF;
        if (keep) {
            *keep = aiff;
            *kind = 5;
        } else {
            delete aiff;
        }
        return true;
    }
    delete aiff;
    if (plat::codec::OggVorbisDecoder::IsOggFile(plat::os::ToLocalPath(path))) {
        auto* ogg = new OggVorbisReader;
        if (!ogg->Open(path)) {
            const std::string local = plat::os::ToLocalPath(path);
            ShowMessage(local + ": cannot read the " + plat::codec::OggVorbisDecoder::KindOf(local) + " file: " +
                            ogg->Error() + ".",
                        MB_OK | MB_ICONEXCLAMATION);
            delete ogg;
            return false;
        }
        const plat::codec::OggVorbisDecoder& d = ogg->Decoder();
        df.df_Type = FT_COMPRESSED;
        df.df_Bits = 16;
        df.df_Bytes = 2;
        df.df_Channels = d.Channels();
        df.df_Rate = d.Rate();
        df.df_Length = opening ? static_cast<int32_t>(std::min<int64_t>(d.Frames(), 0x78000000)) : 0;
        df.df_Flags = ((opening && df.df_Channels == 1) ? 0x20000060u : 0x200000A0u) | SF_OGG;
        if (keep) {
            *keep = ogg;
            *kind = 7;
        } else {
            delete ogg;
        }
        return true;
    }
    return false;
}
}  // namespace

bool ProbeStorageReaders(const char* path) { return path && ProbeOwnReaders(path, false, nullptr, nullptr); }

bool OpenStorageReaders(const char* path, AudioReader** reader, int32_t* readerKind, PcmWaveReader* owned) {
    if (!path || !reader || !readerKind) {
        delete owned;
        return false;
    }
    *reader = nullptr;
    return ProbeOwnReaders(path, true, reader, readerKind, owned);
}

bool ProbeDecodedSource(const char* path) {
    if (!path) return false;
    if (auto probe = GetAudioFileHooks().probeCompressedFile) return probe(path);
    return ProbeOwnReaders(path, false, nullptr, nullptr);
}

bool OpenDecodedSource(const char* path, AudioReader** reader, int32_t* readerKind, bool owner) {
    if (!path || !reader || !readerKind) return false;
    *reader = nullptr;
    if (auto open = GetAudioFileHooks().openCompressedFile) return open(path, reader, readerKind, owner);
    return ProbeOwnReaders(path, true, reader, readerKind, owner ? new PcmWaveReader : nullptr);
}
