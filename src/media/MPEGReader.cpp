/*
 * Decodes MPEG audio to 16-bit PCM from a bare stream, a ".mus" container, a WAV file or a program
 * stream. Parse recognises the container by its first bytes, narrows the file to one byte range or
 * a list of pieces, gives that to the decoder and copies the stream's properties into members.
 * CanRead and Open both close the previous stream before parsing, and CanRead drops the decoder
 * again. Read and FindFrame need the decoder that Open leaves behind, while GetFormat and
 * GetFileInfo answer from the copied members even after Close.
 */
#include "media/MPEGReader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <strings.h>

#include "engine/base/AppServices.h"
#include "engine/base/Messages.h"
#include "engine/files/Paths.h"
#include "media/MP3Reader.h"
#include "platform/codec/CodecTable.h"
#include "platform/codec/MpegAudioDecoder.h"
#include "platform/os/files/File.h"
#include "platform/os/files/Path.h"

namespace {
// The top byte is widened before its shift, because a value of 0x80 or more would reach the sign
// bit of an int.
uint32_t MpegLe32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// The audio of an MPEG program stream (an ".mpg" video file): the payload of every packet
// of its first audio stream (ids 0xC0 to 0xDF), in file order. Packs and other streams'
// packets are passed over by their lengths; bytes between them are searched for the next
// start code.
plat::codec::MpegAudioDecoder::Pieces ProgramStreamAudio(plat::os::File& f, int64_t size) {
    plat::codec::MpegAudioDecoder::Pieces out;
    int audioId = -1;
    int64_t pos = 0;
    while (pos + 6 <= size) {
        uint8_t h[14] = {};
        if (f.ReadAt(pos, h, 6) != 6) break;
        if (h[0] != 0 || h[1] != 0 || h[2] != 1) {
            ++pos;
            continue;
        }
        const uint8_t id = h[3];
        if (id == 0xB9) break;  // the program's end
        if (id == 0xBA) {       // a pack header: MPEG-2 (with stuffing) or MPEG-1
            if (f.ReadAt(pos, h, 14) != 14) break;
            // The top two bits of byte 4 tell the versions apart: 0x44 gives 0x40, so 14 bytes
            // plus the stuffing count; 0x21 gives 0, so 12 bytes.
            pos += (h[4] & 0xC0) == 0x40 ? 14 + (h[13] & 7) : 12;
            continue;
        }
        // Start codes below 0xBB carry no length field, so the search goes on byte by byte.
        if (id < 0xBB) {
            ++pos;
            continue;
        }
        // Packet lengths are big-endian, unlike the RIFF and ".mus" fields: 0x07 0xEC is 2028
        // bytes after the six-byte header.
        const int64_t length = h[4] << 8 | h[5];
        const int64_t body = pos + 6;
        if (id >= 0xC0 && id <= 0xDF && (audioId < 0 || id == audioId)) {
            audioId = id;
            uint8_t b[32] = {};
            // 32 bytes cover the longest MPEG-1 header accepted below: 16 stuffing, 2 buffer size
            // and 10 time stamp bytes.
            const int64_t n = f.ReadAt(body, b, std::min<int64_t>(length, sizeof b));
            int64_t skip = 0;
            if (n >= 3 && (b[0] & 0xC0) == 0x80) {
                skip = 3 + b[2];  // an MPEG-2 packet header
            } else {
                // An MPEG-1 packet header: stuffing, buffer size, time stamps.
                while (skip < n && skip < 16 && b[skip] == 0xFF) ++skip;
                // Each optional field moves skip on to the next: FF FF 40 20 21 gives 2 after
                // stuffing, 4 after the buffer size and 9 after one time stamp.
                if (skip < n && (b[skip] & 0xC0) == 0x40) skip += 2;
                if (skip < n && (b[skip] & 0xF0) == 0x20) skip += 5;
                else if (skip < n && (b[skip] & 0xF0) == 0x30) skip += 10;
                else if (skip < n && b[skip] == 0x0F) skip += 1;
            }
            // A packet cut off by the file's end keeps what is there; a header longer than its
            // packet gives a negative count and adds no piece.
            const int64_t bytes = std::min(length - skip, size - (body + skip));
            if (bytes > 0) out.emplace_back(body + skip, bytes);
        }
        pos = body + length;
    }
    return out;
}
}  // namespace

CMPEGReader::CMPEGReader(bool infoOnly) : infoOnly_(infoOnly) {
    if (!plat::codec::IsCodecUsable(plat::codec::Codec::MpegAudio)) {
        ShowMessage("The MPEG audio decoder (libmpg123) is not available !", MB_OK);
        throw std::runtime_error("no MPEG audio decoder");
    }
}
// Defined here because the header only forward-declares the decoder, and unique_ptr needs the
// complete type to delete it.
CMPEGReader::~CMPEGReader() { Close(); }

bool CMPEGReader::Parse(const char* path, bool probe, const SourceBlock* hint, WorkSimpleCallback* progress) {
    if (!path) return false;
    const std::string local = plat::os::ToLocalPath(path);
    plat::os::File f;
    if (!f.Open(local, plat::os::OpenMode::Read)) return false;
    const int64_t size = f.Size();
    uint8_t head[36] = {};
    const int64_t got = f.ReadAt(0, head, 36);
    int64_t start = 0, end = size, musFrames = 0, factLength = 0;
    plat::codec::MpegAudioDecoder::Pieces pieces;
    if (got == 36 && std::memcmp(head, "MusiFile", 8) == 0) {
        // A ".mus" container: the frame count and the bytes after the stream.
        musFrames = MpegLe32(head + 24);
        const int64_t trailer = MpegLe32(head + 32);
        start = 36;
        // With a size of 10036 and a trailer of 100 the stream ends at 9936. A trailer that leaves
        // no room gives an empty range.
        end = trailer < size - start ? size - trailer : start;
    } else if (got >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0) {
        // A WAV file of MPEG audio (format tag 0x50 or 0x55) only.
        bool mpeg = false;
        for (int64_t pos = 12; pos + 8 <= size;) {
            uint8_t ch[8];
            if (f.ReadAt(pos, ch, 8) != 8) break;
            const uint32_t n = MpegLe32(ch + 4);
            if (std::memcmp(ch, "fmt ", 4) == 0 && n >= 2) {
                uint8_t tag[2];
                mpeg = f.ReadAt(pos + 8, tag, 2) == 2 && (tag[0] == 0x50 || tag[0] == 0x55) && tag[1] == 0;
                if (!mpeg) return false;
            } else if (std::memcmp(ch, "fact", 4) == 0 && n >= 4) {
                uint8_t b[4];
                if (f.ReadAt(pos + 8, b, 4) == 4) factLength = MpegLe32(b);
            } else if (std::memcmp(ch, "data", 4) == 0) {
                start = pos + 8;
                // A data size of zero means the chunk runs to the file's end.
                end = n > 0 ? std::min<int64_t>(size, start + n) : size;
                // The data of an MPEG WAV file begins with a frame.
                uint8_t sync[2] = {};
                if (f.ReadAt(start, sync, 2) != 2 || sync[0] != 0xFF || (sync[1] & 0xE0) != 0xE0) return false;
                // The walk stops at the data, so the "fmt " chunk must come before it or the file
                // is refused below.
                break;
            }
            // RIFF chunks are padded to even sizes: a 3-byte chunk advances by 8 + 3 + 1 = 12.
            pos += 8 + n + (n & 1);
        }
        if (!mpeg) return false;
    } else if (strcasecmp(GetExtension(path).c_str(), ".wav") == 0) {
        return false;  // a ".wav" that is no WAV file
    } else if (got >= 4 && head[0] == 0 && head[1] == 0 && head[2] == 1 && head[3] == 0xBA) {
        // A program stream (video with sound): its audio packets make the stream.
        pieces = ProgramStreamAudio(f, size);
        if (pieces.empty()) return false;
        // For pieces, end is the sum of their sizes, not a file offset.
        end = 0;
        for (const auto& piece : pieces) end += piece.second;
    }
    f.Close();
    decoder_ = std::make_unique<plat::codec::MpegAudioDecoder>();
    if (!(pieces.empty() ? decoder_->Open(local, start, end) : decoder_->OpenPieces(local, pieces)) ||
        decoder_->SamplesPerFrame() <= 0) {
        decoder_.reset();
        return false;
    }
    if (!probe && !infoOnly_) {
        bool haveTable = false;
        // Kind 1 is the frame table that GetFormat hands out as extraData. Its size is in bytes,
        // and a remainder below four is dropped: 10 bytes give 2 entries. If the decoder refuses
        // the table, the stream is scanned instead.
        if (hint && hint->kind == 1 && hint->data && hint->size > 3) {
            std::vector<uint32_t> table(hint->size / 4);
            std::memcpy(table.data(), hint->data, table.size() * 4);
            haveTable = decoder_->UseTable(table);
        }
        // A long stream shows the scan's progress.
        if (!haveTable && !ScanMpegStream(*decoder_, end - start > 0xA00000 ? progress : nullptr, end)) {
            decoder_.reset();
            return false;
        }
    }
    dataStart_ = decoder_->StreamStart();
    dataEnd_ = end;
    length_ = decoder_->Frames();
    // The ".mus" header counts MPEG frames: 100 frames of 1152 samples make 115200. The smaller
    // length wins, and an unknown decoder length counts as unlimited.
    if (musFrames > 0) length_ = std::min<int64_t>(length_ > 0 ? length_ : INT64_MAX, musFrames * decoder_->SamplesPerFrame());
    // A "fact" length replaces the decoder's count even when it is larger.
    if (factLength > 0) length_ = factLength;
    layer_ = decoder_->Layer();
    version_ = decoder_->Version();
    mode_ = decoder_->Mode();
    bitrate_ = decoder_->Bitrate();
    output_ = {1, static_cast<uint16_t>(decoder_->Channels()), static_cast<uint32_t>(decoder_->Rate()), 0,
               static_cast<uint16_t>(decoder_->Channels() * 2), 16, 0};
    // Filled in last because it depends on two other fields: 4 bytes at 44100 Hz give 176400.
    output_.nAvgBytesPerSec = output_.nBlockAlign * output_.nSamplesPerSec;
    opened_ = true;
    return true;
}

int32_t CMPEGReader::CanRead(const char* path) {
    Close();
    const bool ok = Parse(path, true, nullptr, nullptr);
    decoder_.reset();
    opened_ = false;
    return ok ? 0 : 1;
}

int32_t CMPEGReader::Open(const char* path, const SourceBlock* hint, uint32_t, WorkSimpleCallback* progress) {
    Close();
    return Parse(path, false, hint, progress) ? READER_S_OK : READER_E_FAIL;
}

int32_t CMPEGReader::Close() {
    decoder_.reset();
    opened_ = false;
    return READER_S_OK;
}

// Frames outside the stream come back as silence with a success code, and *bytes is left
// unchanged. For stereo, 4096 bytes ask for 1024 frames; if 1000 remain, the last 24 stay zero.
int32_t CMPEGReader::Read(int64_t firstFrame, void* buffer, int32_t* bytes, int32_t) {
    if (!opened_ || !decoder_ || !buffer || !bytes || *bytes < 0 || output_.nBlockAlign == 0) return READER_E_FAIL;
    std::memset(buffer, 0, static_cast<size_t>(*bytes));
    if (firstFrame < 0 || firstFrame >= length_) return READER_S_OK;
    const int64_t frames = std::min<int64_t>(*bytes / output_.nBlockAlign, length_ - firstFrame);
    decoder_->Read16(firstFrame, static_cast<int16_t*>(buffer), frames);
    return READER_S_OK;
}

int32_t CMPEGReader::FindFrame(int32_t byteOffset, int32_t* frameIndex) {
    if (!decoder_ || decoder_->Table().empty() || !frameIndex) return 1;
    const auto& t = decoder_->Table();
    // Finds the first entry beyond the offset; the frame before it holds the byte. With entries 0,
    // 418 and 836, offset 500 gives frame 1, and offsets from 836 on find no frame.
    const auto it = std::upper_bound(t.begin(), t.end(), static_cast<uint32_t>(std::max(0, byteOffset)));
    if (it == t.end()) return 1;
    if (it == t.begin()) {
        *frameIndex = -1;
        return 1;
    }
    *frameIndex = static_cast<int32_t>(it - t.begin() - 1);
    return 0;
}

int32_t CMPEGReader::GetFormat(StreamInfo* info, int32_t) {
    if (!info) return READER_E_POINTER;
    if (output_.nChannels == 0) return READER_E_FAIL;
    info->validMask = 0xF3;
    info->fileKind = version_ == 1 && layer_ == 2 ? 8 : version_ != 1 && layer_ == 1 ? 9 : version_ != 1 && layer_ == 2 ? 10 : 7;
    info->flags = mode_ == 1 ? STREAM_MPEG_MODE1 : 0;
    info->length = length_;
    info->format = output_;
    // Layer III streams report no bitrate.
    info->bitrate = layer_ == 3 ? 0 : static_cast<uint32_t>(bitrate_);
    std::snprintf(info->description, sizeof info->description, "%d Hz, %s, %d kBit/s",
                  static_cast<int>(output_.nSamplesPerSec), output_.nChannels == 1 ? "Mono" : "Stereo",
                  static_cast<int>(info->bitrate));
    info->extraKind = 1;
    info->extraSize = decoder_ ? static_cast<uint32_t>(decoder_->Table().size() * 4) : 0;
    // Points into the decoder's own table, so it must be used or copied before Close, Open or
    // CanRead drops the decoder.
    info->extraData = decoder_ && !decoder_->Table().empty() ? decoder_->Table().data() : nullptr;
    return READER_S_OK;
}

int32_t CMPEGReader::GetFileInfo(AudioFileInfo* info) {
    if (!info || info->size == 0) return READER_E_INVALIDARG;
    if (output_.nChannels == 0) return READER_E_FAIL;
    AudioFileInfo full{};
    full.size = sizeof full;
    full.length = length_;
    full.dataEnd = dataEnd_;
    full.dataOffset = static_cast<uint32_t>(dataStart_);
    std::snprintf(full.typeName, sizeof full.typeName, "MPEG %d  Layer %d", version_ == 1 ? 1 : 2, layer_);
    full.fileFormat = output_;
    // The caller sets info->size beforehand; a shorter structure receives just the leading fields
    // that fit.
    std::memcpy(info, &full, std::min<size_t>(info->size, sizeof full));
    return READER_S_OK;
}
