/*
 * Reads audio frames from WAV files, their numbered continuation parts and AVI sound tracks, and
 * writes float samples back into high-resolution PCM files. Parse reads the header, fills the
 * source and output formats and picks one of the paths: direct PCM, a block or MPEG decoder, or
 * the AVI decoder. Open runs Parse and then prepares dithers or a decoder, after which Read serves
 * frames as 32-bit float on the PCM path and as 16-bit integers on the others. Callers count in
 * frames, while ReadPcm and WritePcm turn byte positions into a part and an offset. Writing swaps
 * the read handles for writable ones at the first write, and changed sizes reach the header in
 * Flush, Close or Truncate.
 */
#include "media/ACMReader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "audio/devices/Converters.h"
#include "media/ExportDithers.h"
#include "platform/codec/AviSoundDecoder.h"
#include "platform/codec/CodecTable.h"
#include "platform/codec/MpegAudioDecoder.h"
#include "platform/codec/WaveCodecDecoder.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/SideFile.h"

namespace {
// Built byte by byte, so neither host byte order nor alignment matters: the bytes 44 AC give
// 0xAC44, which is 44100.
uint16_t AcmLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// The top byte is widened to unsigned before its shift, because a byte of 0x80 or more shifted by
// 24 would run into the sign bit of an int.
uint32_t AcmLe32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
void AcmPut32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
constexpr uint16_t kTagPcm = 1, kTagFloat = 3, kTagMpeg = 0x50, kTagMp3 = 0x55, kTagExtensible = 0xFFFE;

// The codec name of a format tag as descriptions show it (tag 3 asks for tag 1).
std::string AcmCodecName(uint16_t tag) {
    const char* name = plat::codec::WaveCodecName(tag == kTagFloat ? kTagPcm : tag);
    // A tag without a name is shown as its number, so tag 0x1234 becomes "Format 0x1234".
    if (*name) return name;
    char text[32];
    std::snprintf(text, sizeof text, "Format 0x%04X", tag);
    return text;
}
}  // namespace

int64_t GetFileSize64(const char* path) {
    if (!path) return -1;
    plat::os::File f;
    if (!f.Open(plat::os::ToLocalPath(path), plat::os::OpenMode::Read)) return -1;
    return f.Size();
}

namespace {
// Null until an option is installed, so Parse tests the pointer before calling it. The answer is
// asked for during a parse, so a change does not affect a file that is already open.
bool (*g_ignoreDataChunkSize)() = nullptr;
}  // namespace

void SetIgnoreDataChunkSizeOption(bool (*option)()) { g_ignoreDataChunkSize = option; }

CACMReader::CACMReader(bool infoOnly) : infoOnly_(infoOnly) {}
CACMReader::~CACMReader() { Close(); }

// Part 0 is the path as it was given, which callers still have to convert to a local path; higher
// parts come back converted. Part 2 of "dir/take.wav" is "dir/take.W02".
std::string CACMReader::PartName(int part) const {
    if (part == 0) return path_;
    const std::string local = plat::os::ToLocalPath(path_);
    const size_t dot = local.find_last_of('.');
    const size_t slash = local.find_last_of('/');
    // A dot counts as the start of an extension only after the last slash. Otherwise "my.dir/take"
    // would lose part of its folder name and give "my.W01" instead of "my.dir/take.W01".
    const std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash) ? local.substr(0, dot) : local;
    char ext[8];
    std::snprintf(ext, sizeof ext, ".W%02d", part);
    return plat::os::ToLocalPath(stem + ext);
}

// Returns READER_S_OK for a file that can be decoded, 1 when the header is understood but no codec
// takes its tag, and READER_E_FAIL otherwise. On success with a WAV file parts_[0] stays open for
// the reads that follow; callers that only wanted the facts must call Close.
int32_t CACMReader::Parse(const char* path) {
    hasBext_ = resized_ = writable_ = avi_ = false;
    handlesWritable_ = written_ = false;
    pcm_ = false;
    parsed_ = false;
    if (!path || !*path) return READER_E_FAIL;
    const std::string local = plat::os::ToLocalPath(path);
    plat::os::File& f = parts_[0];
    f.Close();
    if (!f.Open(local, plat::os::OpenMode::Read)) return READER_E_FAIL;
    const int64_t fileSize = f.Size();
    // Not a usable RIFF WAVE file: perhaps an AVI file (a header read asks for WAV only).
    auto notWave = [&] { return headerOnly_ ? READER_E_FAIL : ParseAvi(local); };
    uint8_t head[12];
    // The size field of the RIFF header, bytes 4 to 7, is not compared with the file, so an
    // unfinished file whose size was never filled in still passes.
    if (f.ReadAt(0, head, 12) != 12 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        return notWave();
    // The chunks of the RIFF form: "fmt ", "fact", "data" and "bext".
    int64_t fmtSize = -1, dataPos = -1, dataChunk = 0;
    int64_t factLength = 0;
    // The walk starts behind the 12-byte form header and goes on while a whole 8-byte chunk header
    // fits into the file.
    for (int64_t pos = 12; pos + 8 <= fileSize;) {
        uint8_t ch[8];
        if (f.ReadAt(pos, ch, 8) != 8) break;
        const uint32_t size = AcmLe32(ch + 4);
        const int64_t body = pos + 8;
        if (std::memcmp(ch, "fmt ", 4) == 0 && fmtSize < 0) {
            // The record must hold at least the 16 basic bytes and fit into source_. Only the
            // first "fmt " chunk counts, since fmtSize is set from then on.
            if (size > sizeof source_ || size < 16 || body + size > fileSize) return notWave();
            // Zeroed first, so that a record shorter than the buffer leaves no bytes of a file
            // parsed earlier behind it.
            std::memset(source_, 0, sizeof source_);
            if (f.ReadAt(body, source_, size) != size) return READER_E_FAIL;
            fmtSize = size;
        } else if (std::memcmp(ch, "fact", 4) == 0 && size >= 4) {
            uint8_t b[4];
            if (f.ReadAt(body, b, 4) == 4) factLength = AcmLe32(b);
        } else if (std::memcmp(ch, "data", 4) == 0 && dataPos < 0) {
            dataPos = body;
            dataChunk = size;
            // Remembered so that WriteHeaderSizes can patch the chunk size in place, 4 bytes after
            // the chunk id.
            dataSizeField_ = pos + 4;
            // The data chunk runs to the end of a split or unfinished file.
            if (static_cast<int64_t>(size) >= fileSize - body) break;
        } else if (std::memcmp(ch, "bext", 4) == 0 && size == sizeof bext_) {
            hasBext_ = f.ReadAt(body, bext_, sizeof bext_) == sizeof bext_;
        }
        // Chunks start at even positions, so an odd body is followed by one pad byte: a 5-byte
        // chunk at 12 puts the next one at 12 + 8 + 5 + 1 = 26.
        pos = body + size + (size & 1);
    }
    if (fmtSize < 0 || dataPos < 0) return notWave();
    sourceFormat_.wFormatTag = AcmLe16(source_);
    sourceFormat_.nChannels = AcmLe16(source_ + 2);
    sourceFormat_.nSamplesPerSec = AcmLe32(source_ + 4);
    sourceFormat_.nAvgBytesPerSec = AcmLe32(source_ + 8);
    sourceFormat_.nBlockAlign = AcmLe16(source_ + 12);
    sourceFormat_.wBitsPerSample = AcmLe16(source_ + 14);
    // The count of extra bytes exists only in records of 18 bytes or more; a plain 16-byte record
    // has none.
    sourceFormat_.cbSize = fmtSize >= 18 ? AcmLe16(source_ + 16) : 0;
    // An extensible record keeps its real format in the sub-format at offset 24, whose first two
    // bytes are an ordinary tag. The tag is also written over the start of source_, so that a
    // codec opened with the record sees the plain tag.
    if (sourceFormat_.wFormatTag == kTagExtensible && fmtSize >= 40) {
        const uint16_t sub = AcmLe16(source_ + 24);
        sourceFormat_.wFormatTag = sub;
        source_[0] = static_cast<uint8_t>(sub);
        source_[1] = static_cast<uint8_t>(sub >> 8);
    }
    // Channels and block size are divisors further on, so a zero in either must be refused here.
    if (sourceFormat_.nChannels == 0 || sourceFormat_.nBlockAlign == 0 || sourceFormat_.nSamplesPerSec == 0) return READER_E_FAIL;

    dataOffset_ = static_cast<uint32_t>(dataPos);
    dataSize_ = dataChunk;
    length_ = factLength;
    // A data size of zero is what an unfinished recording leaves behind. A full open takes
    // everything up to the end of the file as sound, while an info-only reader reports no length.
    if (dataChunk == 0) {
        if (infoOnly_) length_ = 0;
        else dataSize_ = fileSize - dataPos;
    }
    // A chunk may claim more than the file holds; the bytes that are really there win.
    if (dataSize_ > fileSize - dataPos) dataSize_ = fileSize - dataPos;
    // A header read leaves before parsed_ and path_ are set, so it does not make GetFormat or
    // GetFileInfo answer.
    if (headerOnly_) return READER_S_OK;
    opened_ = parsed_ = true;
    path_ = path;

    const uint16_t tag = sourceFormat_.wFormatTag;
    const int bits = sourceFormat_.wBitsPerSample;
    // Only integers of 17 to 32 bits and 64-bit floats take the direct path. 16-bit PCM and 32-bit
    // float go on to the codec path below.
    if ((tag == kTagPcm && bits > 16 && bits <= 32) || (tag == kTagFloat && bits == 64)) {
        // The width comes from the block size and not from the bit count: stereo with a block of 6
        // has 3-byte values, and with a block of 8 it has 4-byte values, even if the header says
        // 24 bits. A block that does not divide evenly among the channels is refused.
        container_ = sourceFormat_.nBlockAlign / sourceFormat_.nChannels;
        if (container_ * sourceFormat_.nChannels != sourceFormat_.nBlockAlign || container_ < 3 ||
            (tag == kTagFloat && container_ != 8) || (tag == kTagPcm && container_ > 4))
            return READER_E_FAIL;
        pcm_ = true;
        output_ = {kTagFloat, sourceFormat_.nChannels, sourceFormat_.nSamplesPerSec, 0,
                   static_cast<uint16_t>(sourceFormat_.nChannels * 4), 32, 0};
        output_.nAvgBytesPerSec = output_.nBlockAlign * output_.nSamplesPerSec;
        partCount_ = 1;
        if (dataSize_ < kPartSize) {
            if (dataSize_ > 0 && g_ignoreDataChunkSize && g_ignoreDataChunkSize()) dataSize_ = fileSize - dataPos;
            length_ = dataSize_ / sourceFormat_.nBlockAlign;
        } else {
            // A split file: the data continues in ".W01".."W05", each after a header
            // area as long as the main file's.
            partSize_ = dataSize_ >= kOldPartSize ? kOldPartSize : kPartSize;
            int64_t total = std::min<int64_t>(dataSize_, partSize_);
            for (int u = 1; u < kParts; ++u) {
                if (total < static_cast<int64_t>(u) * partSize_) break;  // the part before was the last
                plat::os::File& p = parts_[u];
                if (!p.Open(PartName(u), plat::os::OpenMode::Read)) break;
                // What a part holds behind its header area. The clamp makes a part shorter than
                // that area count as empty and ignores bytes past the part length.
                const int64_t held = std::clamp<int64_t>(p.Size() - dataOffset_, 0, partSize_);
                total += held;
                partCount_ = u + 1;
                // A part that is not full is the last one, so no further names are tried.
                if (held < partSize_) break;
            }
            dataSize_ = total;
            length_ = total / sourceFormat_.nBlockAlign;
        }
        return READER_S_OK;
    }
    // The codec path: 16-bit PCM at the source's channels and rate.
    output_ = {kTagPcm, sourceFormat_.nChannels, sourceFormat_.nSamplesPerSec, 0,
               static_cast<uint16_t>(sourceFormat_.nChannels * 2), 16, 0};
    output_.nAvgBytesPerSec = output_.nBlockAlign * output_.nSamplesPerSec;
    const bool convertible = tag == kTagMp3 || tag == kTagMpeg
                                 ? plat::codec::IsCodecUsable(tag == kTagMp3 ? plat::codec::Codec::Mp3InWave
                                                                            : plat::codec::Codec::MpegAudio)
                                 : plat::codec::WaveCodecDecoder::CanDecode(tag);
    // Without a "fact" length the frame count is derived from the data size. For the tags listed
    // first one block is one frame; for others the average byte rate gives an estimate: 160000
    // bytes at 16000 bytes a second are 10 seconds, or 441000 frames at 44100 Hz.
    if (length_ == 0 && dataSize_ > 0 && sourceFormat_.nAvgBytesPerSec > 0) {
        if (tag == kTagPcm || tag == 6 || tag == 7)
            length_ = dataSize_ / sourceFormat_.nBlockAlign;
        else
            length_ = static_cast<int64_t>(static_cast<double>(dataSize_) / sourceFormat_.nAvgBytesPerSec *
                                           output_.nSamplesPerSec);
    }
    // parsed_ is already set, so GetFormat and GetFileInfo can still describe a file that cannot
    // be played. Open treats this result as a failure.
    if (!convertible) {
        parts_[0].Close();
        return 1;
    }
    partCount_ = 1;
    return READER_S_OK;
}

int32_t CACMReader::ParseAvi(const std::string& local) {
    // The AVI decoder opens the file itself, so the handle left from the WAV attempt is given up
    // first.
    parts_[0].Close();
    aviSound_.reset();
    if (!plat::codec::AviSoundDecoder::IsAviFile(local)) return READER_E_FAIL;
    auto avi = std::make_unique<plat::codec::AviSoundDecoder>();
    if (!avi->Open(local)) return READER_E_FAIL;
    const int64_t size = GetFileSize64(local.c_str());
    // The size limit applies to readers that will deliver sound; an info-only reader still
    // describes larger files.
    if (!infoOnly_ && size >= 0x3FFF0000) return READER_E_FAIL;
    std::memset(source_, 0, sizeof source_);
    sourceFormat_ = {avi->Tag(), static_cast<uint16_t>(avi->Channels()), static_cast<uint32_t>(avi->Rate()),
                     avi->BytesPerSecond(), avi->BlockAlign(), avi->Bits(), 0};
    const uint16_t rec[] = {sourceFormat_.wFormatTag, sourceFormat_.nChannels};
    // The stream's values are laid out as a 16-byte "fmt " record, so that GetFormat can hand out
    // source_ in the same form as for a WAV file.
    std::memcpy(source_, rec, 4);
    AcmPut32(source_ + 4, sourceFormat_.nSamplesPerSec);
    AcmPut32(source_ + 8, sourceFormat_.nAvgBytesPerSec);
    source_[12] = static_cast<uint8_t>(sourceFormat_.nBlockAlign);
    source_[13] = static_cast<uint8_t>(sourceFormat_.nBlockAlign >> 8);
    source_[14] = static_cast<uint8_t>(sourceFormat_.wBitsPerSample);
    source_[15] = static_cast<uint8_t>(sourceFormat_.wBitsPerSample >> 8);
    output_ = {kTagPcm, sourceFormat_.nChannels, sourceFormat_.nSamplesPerSec, 0,
               static_cast<uint16_t>(sourceFormat_.nChannels * 2), 16, 0};
    output_.nAvgBytesPerSec = output_.nBlockAlign * output_.nSamplesPerSec;
    // There is no single data chunk to point at, so the data range is given as the whole file.
    dataOffset_ = 0;
    dataSize_ = size;
    length_ = avi->Frames();
    avi_ = opened_ = parsed_ = true;
    pcm_ = false;
    path_ = local;
    aviSound_ = std::move(avi);
    return READER_S_OK;
}

bool CACMReader::ReadWaveHeader(const char* path, ReaderWaveFormat* format) {
    headerOnly_ = true;
    const bool ok = Parse(path) == READER_S_OK;
    // Has to be cleared before the next Open, or Parse would stop before it chooses a path and
    // sets path_.
    headerOnly_ = false;
    if (ok && format) *format = sourceFormat_;
    Close();
    return ok;
}

// Parses and closes again, but the parsed facts survive Close, so GetFormat and GetFileInfo can be
// asked afterwards. A reader that is not info-only answers 1 for tag 0x50 even when its codec is
// usable.
int32_t CACMReader::CanRead(const char* path) {
    int32_t r = Parse(path);
    if (r == READER_S_OK && !pcm_ && !avi_ && !infoOnly_ && sourceFormat_.wFormatTag == kTagMpeg) r = 1;
    writable_ = false;
    Close();
    return r;
}

bool CACMReader::OpenCodec() {
    const uint16_t tag = sourceFormat_.wFormatTag;
    decoded_.clear();
    decodedStart_ = nextBlock_ = -1;
    if (tag == kTagMp3 || tag == kTagMpeg) {
        // The data of an MPEG WAV file begins with a frame.
        uint8_t sync[2] = {};
        // An MPEG frame begins with eleven set bits: 0xFF and then the top three bits of the next
        // byte. FF FB passes, since 0xFB & 0xE0 is 0xE0.
        if (parts_[0].ReadAt(dataOffset_, sync, 2) != 2 || sync[0] != 0xFF || (sync[1] & 0xE0) != 0xE0) return false;
        mpeg_ = std::make_unique<plat::codec::MpegAudioDecoder>();
        // The channel count must agree with the header, because the frame size of output_ was
        // computed from the header's count.
        if (!mpeg_->Open(plat::os::ToLocalPath(path_), dataOffset_, dataOffset_ + dataSize_) ||
            mpeg_->Channels() != sourceFormat_.nChannels || !mpeg_->Scan(nullptr))
            return false;
        // The decoder's rate replaces the one in the header, and the byte rate has to follow it. A
        // positive length from Parse is kept; otherwise the decoder's frame count is used.
        output_.nSamplesPerSec = static_cast<uint32_t>(mpeg_->Rate());
        output_.nAvgBytesPerSec = output_.nBlockAlign * output_.nSamplesPerSec;
        if (length_ <= 0) length_ = mpeg_->Frames();
        return true;
    }
    codec_ = std::make_unique<plat::codec::WaveCodecDecoder>();
    // The codec gets the 18 basic bytes and the extra ones the record announces, cut at the 274
    // bytes source_ has: 32 extra bytes make 50.
    if (!codec_->Open(source_, 18 + sourceFormat_.cbSize > 274 ? 274 : 18 + sourceFormat_.cbSize)) return false;
    // The frames one source block holds, from the first block.
    std::vector<uint8_t> block(sourceFormat_.nBlockAlign);
    std::vector<int16_t> out;
    if (dataSize_ >= sourceFormat_.nBlockAlign &&
        parts_[0].ReadAt(dataOffset_, block.data(), sourceFormat_.nBlockAlign) == sourceFormat_.nBlockAlign)
        codec_->Decode(block.data(), sourceFormat_.nBlockAlign, &out);
    framesPerBlock_ = static_cast<int64_t>(out.size()) / sourceFormat_.nChannels;
    // Drops what the trial decode left in the codec, so that the first real read starts from the
    // beginning of the stream.
    codec_->Reset();
    // A file cut short holds fewer blocks than its "fact" length needs: its length is
    // what its blocks hold, so that no silence stands in for the missing end.
    if (framesPerBlock_ > 0 && length_ > 0) {
        const int64_t blocks = dataSize_ / sourceFormat_.nBlockAlign;  // a block cut part way is no block
        // With 505 frames per block and 100 whole blocks, a "fact" length of 60000 is cut to
        // 50500.
        length_ = std::min<int64_t>(length_, blocks * framesPerBlock_);
    }
    // DecodeFrom divides by framesPerBlock_, so a file whose first block yields nothing must not
    // open.
    return framesPerBlock_ > 0;
}

int32_t CACMReader::Open(const char* path, const SourceBlock*, uint32_t flags, WorkSimpleCallback*) {
    // Closing first lets one reader be opened again, and flushes pending sizes of the previous
    // file while its handles still exist.
    Close();
    if (Parse(path) != READER_S_OK) {
        Close();
        return READER_E_FAIL;
    }
    if (pcm_) {
        CreateExportDithers(sourceFormat_.wBitsPerSample, static_cast<int32_t>(sourceFormat_.nSamplesPerSec), &dither_[0],
                            sourceFormat_.nChannels > 1 ? &dither_[1] : nullptr);
        // Only an opener that owns the file (a wave project of it) may write; the
        // handles are opened for writing by the first write.
        if (flags & READER_OPEN_WRITABLE) writable_ = plat::os::FileWritable(plat::os::ToLocalPath(path));
        return READER_S_OK;
    }
    // ParseAvi has already opened the decoder, so nothing is left to prepare.
    if (avi_) return READER_S_OK;
    if (!OpenCodec()) {
        Close();
        return READER_E_FAIL;
    }
    return READER_S_OK;
}

// Swaps the open read handles for read-write ones. Each new handle is opened before the old one is
// replaced, so a failure leaves the file readable, and handlesWritable_ stays false so that the
// next write tries again.
bool CACMReader::OpenForWriting() {
    if (!writable_) return false;
    if (handlesWritable_) return true;
    for (int u = 0; u < kParts; ++u) {
        if (!parts_[u].IsOpen()) continue;
        plat::os::File rw;
        if (!rw.Open(u == 0 ? plat::os::ToLocalPath(path_) : PartName(u), plat::os::OpenMode::ReadWrite)) return false;
        parts_[u] = std::move(rw);
    }
    handlesWritable_ = true;
    return true;
}

int32_t CACMReader::Close() {
    // Must come before the handles are closed, because the header sizes are written through them.
    if (handlesWritable_) Flush();
    for (auto& p : parts_) p.Close();
    codec_.reset();
    mpeg_.reset();
    aviSound_.reset();
    decoded_.clear();
    decodedStart_ = nextBlock_ = -1;
    FreeExportDithers(&dither_[0], &dither_[1]);
    opened_ = false;
    writable_ = handlesWritable_ = written_ = false;
    return READER_S_OK;
}

// Reads from the joined data of the parts and returns the bytes obtained, fewer when a part or the
// file ends early. A frame may lie across two parts: 0x7FFF0000 leaves a remainder of 4 when
// divided by 6, so with parts of that length a stereo 24-bit frame has 4 bytes in one file and 2
// in the next.
int64_t CACMReader::ReadPcm(int64_t byte, uint8_t* out, int64_t bytes) {
    int64_t done = 0;
    while (done < bytes) {
        const int64_t at = byte + done;
        const int part = partCount_ > 1 ? static_cast<int>(at / partSize_) : 0;
        if (part >= partCount_) break;
        // With several parts of 0x7FFEFFF0 bytes, position 2147418100 is byte 4 of part 1. A
        // single file is not cut at the part length.
        const int64_t within = partCount_ > 1 ? at % partSize_ : at;
        const int64_t room = partCount_ > 1 ? partSize_ - within : bytes - done;
        const int64_t n = std::min(bytes - done, room);
        const int64_t got = parts_[part].ReadAt(dataOffset_ + within, out + done, n);
        if (got <= 0) break;
        done += got;
        if (got < n) break;
    }
    return done;
}

// Fills the whole request: frames that no decoder delivers become silence, and the result is true
// in either case. On the block path, each turn of the loop either copies from the decoded run or
// decodes another run that should hold the wanted frame.
bool CACMReader::DecodeFrom(int64_t frame, int16_t* out, int64_t frames) {
    const int ch = output_.nChannels;
    if (mpeg_) {
        const int64_t got = mpeg_->Read16(frame, out, frames);
        // A negative count, like zero, means that everything is filled with silence.
        if (got < frames) std::fill(out + std::max<int64_t>(got, 0) * ch, out + frames * ch, int16_t{0});
        return true;
    }
    if (aviSound_) {
        const int64_t got = aviSound_->Read16(frame, out, frames);
        if (got < frames) std::fill(out + std::max<int64_t>(got, 0) * ch, out + frames * ch, int16_t{0});
        return true;
    }
    const int align = sourceFormat_.nBlockAlign;
    const int64_t blocks = dataSize_ / align;
    int64_t got = 0;
    while (got < frames) {
        const int64_t want = frame + got;
        const int64_t held = static_cast<int64_t>(decoded_.size()) / ch;
        if (decodedStart_ >= 0 && want >= decodedStart_ && want < decodedStart_ + held) {
            const int64_t from = want - decodedStart_;
            const int64_t n = std::min(frames - got, held - from);
            std::memcpy(out + got * ch, decoded_.data() + from * ch, static_cast<size_t>(n * ch) * sizeof(int16_t));
            got += n;
            continue;
        }
        // With 505 frames per block, frame 1200 lies in block 2, which covers 1010 to 1514.
        int64_t block = want / framesPerBlock_;
        if (block >= blocks) break;
        // A read that continues the decoded run decodes on; another one starts over.
        // Codecs whose blocks depend on the ones before (GSM 6.10) decode every block
        // up to the wanted one: onwards from the run when the read lies ahead of it,
        // else from the first block, so that a seek gives what playing through gives.
        int64_t first = block;
        if (decodedStart_ >= 0 && nextBlock_ == block && want == decodedStart_ + held) {
            first = nextBlock_;
        } else if (codec_->HasState()) {
            if (decodedStart_ >= 0 && nextBlock_ >= 0 && nextBlock_ <= block) {
                first = nextBlock_;
            } else {
                codec_->Reset();
                first = 0;
            }
        } else {
            codec_->Reset();
        }
        // Decodes at least 32 blocks at a time, so that small sequential reads rarely touch the
        // file, and at most 4096, which bounds the buffers. A codec with state that seeks from the
        // start to block 10000 passes through 4096, 4096 and then at least 1809 blocks.
        const int64_t count = std::min<int64_t>(blocks - first, std::min<int64_t>(std::max<int64_t>(block - first + 1, 32), 4096));
        if (raw_.size() < static_cast<size_t>(count * align)) raw_.resize(static_cast<size_t>(count * align));
        const int64_t read = parts_[0].ReadAt(dataOffset_ + first * align, raw_.data(), count * align);
        if (read < align) break;
        decoded_.clear();
        // Rounded down to whole blocks; a block cut off by the end of the file is not decoded.
        codec_->Decode(raw_.data(), read / align * align, &decoded_);
        decodedStart_ = first * framesPerBlock_;
        nextBlock_ = first + read / align;
        // Without new frames the loop would ask for the same block forever.
        if (decoded_.empty()) break;
        if (static_cast<int64_t>(decoded_.size()) / ch + decodedStart_ <= want) {
            if (codec_->HasState() && nextBlock_ <= block) continue;  // still on the way to the wanted block
            break;  // a short decode
        }
    }
    if (got < frames) std::fill(out + got * ch, out + frames * ch, int16_t{0});
    return true;
}

// The byte count is not changed and the result is READER_S_OK even past the end, so callers must
// take the length from GetFormat to know where the sound stops.
int32_t CACMReader::Read(int64_t firstFrame, void* buffer, int32_t* bytes, int32_t) {
    if (!bytes || !buffer || firstFrame < 0 || *bytes < 0) return READER_E_FAIL;
    if (!parts_[0].IsOpen() && !aviSound_) return READER_E_FAIL;
    const int outAlign = output_.nBlockAlign;
    if (outAlign == 0) return READER_E_FAIL;
    // Bytes beyond the last whole frame are not counted, though they are cleared with the rest.
    int64_t frames = *bytes / outAlign;
    auto* out = static_cast<uint8_t*>(buffer);
    // Clearing the buffer up front makes everything a short read leaves out silence.
    std::memset(out, 0, static_cast<size_t>(*bytes));
    // Nothing at or past the end of the stream.
    if (firstFrame >= length_) return READER_S_OK;
    frames = std::min(frames, length_ - firstFrame);
    if (pcm_) {
        const int ch = sourceFormat_.nChannels;
        const int64_t values = frames * ch;
        const size_t rawBytes = static_cast<size_t>(frames * sourceFormat_.nBlockAlign);
        if (raw_.size() < rawBytes) raw_.resize(rawBytes);
        const int64_t got = ReadPcm(firstFrame * sourceFormat_.nBlockAlign, raw_.data(), static_cast<int64_t>(rawBytes));
        // Only complete values are converted; the tail of a value that was cut off stays zero.
        const int64_t n = std::min(values, got / container_);
        const uint8_t* p = raw_.data();
        auto* f = reinterpret_cast<float*>(out);
        // One loop per width, each free of branches inside.
        if (container_ == 3) {
            for (int64_t i = 0; i < n; ++i, p += 3) {
                // The three bytes go to the top of a 32-bit word and are shifted back down, which
                // carries the sign along: FF FF FF becomes 0xFFFFFF00 and then -1.
                const int32_t v = static_cast<int32_t>(static_cast<uint32_t>(p[0]) << 8 | static_cast<uint32_t>(p[1]) << 16 |
                                                       static_cast<uint32_t>(p[2]) << 24) >> 8;
                // Dividing by 2 to the power 23 maps the range to -1 up to just below 1, so
                // 0x400000 gives 0.5.
                f[i] = static_cast<float>(v) * (1.0f / 8388608.0f);
            }
        } else if (container_ == 4) {
            for (int64_t i = 0; i < n; ++i, p += 4)
                f[i] = static_cast<float>(static_cast<int32_t>(AcmLe32(p))) * (1.0f / 2147483648.0f);
        } else {
            for (int64_t i = 0; i < n; ++i, p += 8) {
                uint64_t u = 0;
                // Starts with the highest byte, since the file stores the lowest one first. The
                // bit pattern is then copied into a double and narrowed without clipping.
                for (int b = 7; b >= 0; --b) u = u << 8 | p[b];
                double d;
                std::memcpy(&d, &u, 8);
                f[i] = static_cast<float>(d);
            }
        }
        return READER_S_OK;
    }
    DecodeFrom(firstFrame, reinterpret_cast<int16_t*>(out), frames);
    return READER_S_OK;
}

// The counterpart of ReadPcm, which also grows the file: once a position reaches the part length,
// the data goes on in the next part, up to kParts files. Returns the bytes of the pieces written
// in full.
int64_t CACMReader::WritePcm(int64_t byte, const uint8_t* in, int64_t bytes) {
    int64_t done = 0;
    while (done < bytes) {
        const int64_t at = byte + done;
        const int part = partCount_ > 1 || at >= partSize_ ? static_cast<int>(at / partSize_) : 0;
        if (part >= kParts) break;
        if (!parts_[part].IsOpen()) {
            // A part that does not exist yet is made, with a header area of the main file's size.
            if (!parts_[part].Open(PartName(part), plat::os::OpenMode::OpenAlways)) break;
            partCount_ = std::max(partCount_, part + 1);
        }
        const int64_t within = part > 0 || partCount_ > 1 ? at % partSize_ : at;
        // Stops at the end of the part, so a block that crosses the boundary is written in two
        // turns.
        const int64_t n = std::min(bytes - done, partSize_ - within);
        const int64_t put = parts_[part].WriteAt(dataOffset_ + within, in + done, n);
        if (put != n) break;
        done += put;
    }
    return done;
}

// Refusals and failed writes also return READER_S_OK; a caller recognises them by *result staying
// 0.
int32_t CACMReader::Write(int64_t firstFrame, const float* samples, int32_t frames, int32_t* result, int32_t dither) {
    if (result) *result = 0;
    if (!writable_ || frames <= 0 || !samples || firstFrame < 0 || !OpenForWriting()) return READER_S_OK;
    const int ch = sourceFormat_.nChannels;
    const int32_t values = frames * ch;
    std::vector<uint8_t> raw(static_cast<size_t>(frames) * sourceFormat_.nBlockAlign);
    if (container_ == 3) {
        // The last argument is inverted: it is 0 when dithering is wanted and 1 when it is not.
        ConvertFloatBlockForOutput(raw.data(), samples, 0, 0, values, dither_[0], dither_[1], dither ? 0 : 1);
    } else if (container_ == 4) {
        FloatToInt32Dither(reinterpret_cast<int32_t*>(raw.data()), samples, 0, 0, values, dither_[0], dither_[1],
                           dither ? 0 : 1);
    } else {
        for (int32_t i = 0; i < values; ++i) {
            const double d = samples[i];
            uint64_t u;
            std::memcpy(&u, &d, 8);
            for (int b = 0; b < 8; ++b) raw[static_cast<size_t>(i) * 8 + b] = static_cast<uint8_t>(u >> (8 * b));
        }
    }
    const int64_t byte = firstFrame * sourceFormat_.nBlockAlign;
    const int64_t put = WritePcm(byte, raw.data(), static_cast<int64_t>(raw.size()));
    if (put > 0) written_ = true;
    // After an incomplete write the length stays as it was and no bytes are reported.
    if (put != static_cast<int64_t>(raw.size())) return READER_S_OK;
    const int64_t end = firstFrame + frames;
    // Only writing past the end changes the length: 100 frames at 950 turn a length of 1000 into
    // 1050. The header is not touched yet; resized_ leaves that to Flush.
    if (end > length_) {
        length_ = end;
        dataSize_ = end * sourceFormat_.nBlockAlign;
        resized_ = true;
    }
    // Counted in bytes of the caller's float format and not of the file: 100 stereo frames report
    // 800, although they take 600 bytes in a 24-bit file.
    if (result) *result = frames * output_.nBlockAlign;
    return READER_S_OK;
}

bool CACMReader::WriteHeaderSizes() {
    if (!handlesWritable_ || !parts_[0].IsOpen()) return false;
    uint8_t b[4];
    // The header of a split file states only the main file's own share; the other parts are found
    // by their names.
    const int64_t inMain = partCount_ > 1 ? std::min<int64_t>(dataSize_, partSize_) : dataSize_;
    AcmPut32(b, static_cast<uint32_t>(std::min<int64_t>(inMain, 0xFFFFFFFFLL)));
    if (dataSizeField_ > 0) parts_[0].WriteAt(dataSizeField_, b, 4);
    // The RIFF size leaves out its own 8 bytes of id and size, so a file of 1044 bytes records
    // 1036. Both sizes are capped at what 32 bits can hold.
    AcmPut32(b, static_cast<uint32_t>(std::min<int64_t>(parts_[0].Size() - 8, 0xFFFFFFFFLL)));
    parts_[0].WriteAt(4, b, 4);
    return true;
}

int32_t CACMReader::Flush() {
    if (!handlesWritable_) return READER_S_OK;
    // The sizes are written before the handles are flushed, so that they go out with the data.
    if (resized_) WriteHeaderSizes();
    resized_ = false;
    for (auto& p : parts_)
        if (p.IsOpen()) p.Flush();
    return READER_S_OK;
}

// Sets the length in frames and cuts the files to match. As with Write, a refusal still returns
// READER_S_OK.
int32_t CACMReader::Truncate(SampleInfo*, int64_t frames) {
    if (!writable_ || !parts_[0].IsOpen() || frames < 0 || !OpenForWriting()) return READER_S_OK;
    written_ = true;
    int64_t left = frames * sourceFormat_.nBlockAlign;
    const bool split = partCount_ > 1 || left > partSize_;
    for (int u = 0; u < kParts; ++u) {
        plat::os::File& p = parts_[u];
        if (!p.IsOpen()) continue;
        // Parts left without data are closed and then deleted from disk. The main file stays even
        // at zero frames, since it carries the header.
        if (left <= 0 && u > 0) {
            p.Close();
            std::remove(PartName(u).c_str());
            continue;
        }
        // In a split file each part takes its full length until the rest runs out: 3000000000
        // bytes with parts of 0x7FFEFFF0 leave 2147418096 in the main file and 852581904 in
        // ".W01".
        const int64_t here = split ? std::min<int64_t>(left, partSize_) : left;
        p.SetSize(dataOffset_ + here);
        left -= here;
    }
    while (partCount_ > 1 && !parts_[partCount_ - 1].IsOpen()) --partCount_;
    length_ = frames;
    dataSize_ = frames * sourceFormat_.nBlockAlign;
    resized_ = true;
    // Written at once, after partCount_ has been lowered, because that count decides whether the
    // header gets the whole size or a share.
    WriteHeaderSizes();
    return READER_S_OK;
}

int32_t CACMReader::GetFormat(StreamInfo* info, int32_t) {
    if (!info) return READER_E_POINTER;
    // Depends on parsed_ and not on an open file, so it also answers after CanRead has closed the
    // reader.
    if (!parsed_) return READER_E_FAIL;
    *info = StreamInfo{};
    info->validMask = 0x3F;
    info->fileKind = 3;
    info->flags = pcm_ ? (writable_ ? STREAM_PCM_DIRECT | STREAM_WRITABLE : STREAM_PCM_DIRECT) : 0;
    info->length = length_;
    info->format = output_;
    const std::string name = AcmCodecName(sourceFormat_.wFormatTag);
    if (pcm_)
        std::snprintf(info->description, sizeof info->description, "%s %dBit", name.c_str(), sourceFormat_.wBitsPerSample);
    else
        std::snprintf(info->description, sizeof info->description, "%s  %dkbs", name.c_str(),
                      static_cast<int>(static_cast<int64_t>(sourceFormat_.nAvgBytesPerSec) * 8 / 1000));
    info->extraKind = 2;
    // The full buffer size is reported even for a shorter record; the bytes behind the record are
    // zero.
    info->extraSize = sizeof source_;
    info->extraData = source_;
    return READER_S_OK;
}

int32_t CACMReader::GetFileInfo(AudioFileInfo* info) {
    if (!info || info->size == 0) return READER_E_INVALIDARG;
    if (!parsed_) return READER_E_FAIL;
    AudioFileInfo full{};
    full.size = sizeof(AudioFileInfo);
    full.dataOffset = dataOffset_;
    full.length = length_;
    // Counted over the joined data, so for a split file the end lies beyond the main file's own
    // size.
    full.dataEnd = static_cast<int64_t>(dataOffset_) + dataSize_;
    std::snprintf(full.typeName, sizeof full.typeName, "%s", avi_ ? "Audio && Video  (AVI)" : "Microsoft Wave");
    std::snprintf(full.codecName, sizeof full.codecName, "%s", AcmCodecName(sourceFormat_.wFormatTag).c_str());
    full.fileFormat = sourceFormat_;
    if (hasBext_) std::memcpy(full.bext, bext_, sizeof bext_);
    // The caller states the size of its structure, and no more than that is copied, so a shorter
    // one receives the leading fields. Its size field is overwritten with the full size.
    std::memcpy(info, &full, std::min<size_t>(info->size, sizeof full));
    return READER_S_OK;
}

// Gives 0 for an AVI file, as ParseAvi sets no data position.
int32_t CACMReader::GetDataOffset(int32_t* offset) {
    if (!offset) return READER_E_POINTER;
    *offset = static_cast<int32_t>(dataOffset_);
    return READER_S_OK;
}
