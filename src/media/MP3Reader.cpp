/*
 * Finds the first believable MPEG audio frame in a file and serves the stream as 16-bit PCM
 * through the reader interface. CanRead works from that one frame header and derives the format
 * and an estimated length, while Open sets up the decoder, takes its frame table from the caller's
 * block or a full scan, and so gets the exact length. Read needs a successful Open; GetFormat
 * answers after either call and switches from the estimate to the decoder's figures once the
 * reader is open. Close drops the decoder but leaves the format and first-frame fields as they
 * were.
 */
#include "media/MP3Reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/base/Messages.h"
#include "platform/codec/CodecTable.h"
#include "platform/codec/MpegAudioDecoder.h"
#include "platform/os/files/File.h"
#include "platform/os/files/Path.h"

namespace {
// Bitrates (kbit/s) by version, layer and index (ISO/IEC 11172-3, 13818-3).
constexpr int kMpeg1Rates[3][15] = {
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
};
// Serves MPEG-2.5 as well as MPEG-2. Column 0 only keeps the index aligned with the header bits:
// ParseMpegHeader refuses index 0 before any lookup.
constexpr int kMpeg2Rates[3][15] = {
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
};
}  // namespace

const char* ScanningMpegText() {
    return LoadResString(33741, "Scanning MPEG file...");
}

namespace {
// One frame header: its fields and the frame's length in bytes; false where the four
// bytes hold none (MPEG-1, MPEG-2 and MPEG-2.5, layers I to III, no free-format rate).
struct MpegHeaderFields {
    int version = 0;  // 1, 2, or 3 for MPEG-2.5
    int layer = 0;
    // In kbit/s, and never 0 after a successful parse; the length estimate in CanRead divides by
    // it.
    int bitrate = 0;
    int rate = 0;
    int mode = 0;
    int bytes = 0;
};

bool ParseMpegHeader(const uint8_t* b, MpegHeaderFields* out) {
    if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) return false;
    const int versionBits = (b[1] >> 3) & 3, layerBits = (b[1] >> 1) & 3;
    // Version code 1 and layer code 0 are reserved. Of the other version codes, 3 is MPEG-1, 2 is
    // MPEG-2 and 0 is MPEG-2.5.
    if (versionBits == 1 || layerBits == 0) return false;
    const int version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 3;
    // The layer codes run backwards: 3 means layer I, 2 layer II and 1 layer III.
    const int layer = 4 - layerBits;
    const int index = b[2] >> 4, rateIndex = (b[2] >> 2) & 3, padding = (b[2] >> 1) & 1;
    if (index < 1 || index > 14 || rateIndex == 3) return false;
    static constexpr int kRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};
    out->version = version;
    out->layer = layer;
    out->bitrate = version == 1 ? kMpeg1Rates[layer - 1][index] : kMpeg2Rates[layer - 1][index];
    out->rate = kRates[version - 1][rateIndex];
    out->mode = b[3] >> 6;
    const int64_t bits = static_cast<int64_t>(out->bitrate) * 1000;
    if (layer == 1) out->bytes = static_cast<int>((12 * bits / out->rate + padding) * 4);
    else if (layer == 3 && version != 1) out->bytes = static_cast<int>(72 * bits / out->rate + padding);
    else out->bytes = static_cast<int>(144 * bits / out->rate + padding);
    return out->bytes > 4;
}

// Whether the frame at `p` is a Xing, Info or VBRI header frame: it carries the stream's
// frame count and no audio, and its bitrate is the encoder's choice for that frame alone.
bool IsVbrHeaderFrame(const uint8_t* p, int64_t available) {
    // The marker's place depends on version and channel mode, because Xing and Info follow the
    // side information: byte 36 in MPEG-1 stereo, byte 21 in MPEG-1 mono. Searching a short range
    // covers these without working the place out.
    for (int64_t at = 4; at + 4 <= std::min<int64_t>(available, 64); ++at)
        if (std::memcmp(p + at, "Xing", 4) == 0 || std::memcmp(p + at, "Info", 4) == 0 || std::memcmp(p + at, "VBRI", 4) == 0)
            return true;
    return false;
}

// The bytes an ID3v2 tag at the file's start takes (header, body and footer); 0 for none.
int64_t Id3v2TagBytes(const uint8_t* b, int64_t available) {
    if (available < 10 || std::memcmp(b, "ID3", 3) != 0 || b[3] == 0xFF || b[4] == 0xFF) return 0;
    // The four size bytes carry seven bits each, so a set top bit means this is no valid tag.
    if ((b[6] | b[7] | b[8] | b[9]) & 0x80) return 0;
    // Size bytes 0, 0, 2, 1 give 2 * 128 + 1 = 257. With the ten header bytes the tag takes 267
    // bytes, or 277 when the footer flag is set.
    const int64_t body = static_cast<int64_t>(b[6]) << 21 | b[7] << 14 | b[8] << 7 | b[9];
    return 10 + body + ((b[5] & 0x10) ? 10 : 0);
}
}  // namespace

bool FindFirstMpegFrame(const std::string& localPath, MpegFirstFrame* out) {
    plat::os::File f;
    if (!out || !f.Open(localPath, plat::os::OpenMode::Read)) return false;
    const int64_t size = f.Size();
    // A leading ID3v2 tag (a picture in it may be far larger than the search window) is
    // passed over: the search begins behind it.
    uint8_t tag[10] = {};
    int64_t from = f.ReadAt(0, tag, 10) == 10 ? Id3v2TagBytes(tag, 10) : 0;
    // A tag size reaching to or past the end of the file leaves nothing behind it to search, so
    // the search falls back to the file's first byte.
    if (from >= size) from = 0;
    const int64_t want = std::min<int64_t>(size - from, 102400);
    std::vector<uint8_t> b(static_cast<size_t>(std::max<int64_t>(want, 0)));
    if (want <= 4 || f.ReadAt(from, b.data(), want) != want) return false;
    for (int64_t p = 0; p + 4 <= want; ++p) {
        MpegHeaderFields h;
        if (!ParseMpegHeader(&b[p], &h)) continue;
        // A sync word in other data is no stream: the next frame must follow where this
        // one ends, alike in version, layer and rate (unless the file ends there).
        const int64_t next = p + h.bytes;
        MpegHeaderFields n;
        const bool endsHere = from + next >= size;
        if (!endsHere) {
            // The file goes on but the window does not reach the next header, so this candidate
            // cannot be confirmed and is passed over.
            if (next + 4 > want) continue;
            if (!ParseMpegHeader(&b[next], &n) || n.version != h.version || n.layer != h.layer || n.rate != h.rate)
                continue;
        }
        // The output is written only here, so a failed search leaves the caller's structure
        // unchanged. The offset counts from the file's start, not from the window's.
        out->offset = from + p;
        out->version = h.version;
        out->layer = h.layer;
        // The bitrate of a VBR header frame says nothing about the stream: the next
        // frame's is the stream's.
        out->bitrate = !endsHere && IsVbrHeaderFrame(&b[p], want - p) ? n.bitrate : h.bitrate;
        out->rate = h.rate;
        out->mode = h.mode;
        out->channels = h.mode == 3 ? 1 : 2;
        out->fileSize = size;
        return true;
    }
    return false;
}

bool ScanMpegStream(plat::codec::MpegAudioDecoder& decoder, WorkSimpleCallback* progress, int64_t total) {
    if (progress)
        progress->Begin(ScanningMpegText(), 0, 0, static_cast<uint32_t>(total), static_cast<uint32_t>(total >> 32), 0);
    int64_t shown = 0;
    // The decoder calls back with its position, and the display is updated only after at least
    // another 1 MiB. A Step result other than READER_S_OK makes the callback return false, which
    // stops the scan.
    const bool ok = decoder.Scan([&](int64_t position, int64_t) {
        if (!progress || position - shown < 0x100000) return true;
        shown = position;
        return progress->Step(static_cast<uint32_t>(position), static_cast<uint32_t>(position >> 32)) == READER_S_OK;
    });
    // Begin and End stay paired whether the scan finished, failed or was stopped.
    if (progress) progress->End();
    return ok;
}

namespace {
// Gives 0 when the file cannot be opened; the value only feeds the progress display's total.
int64_t FileBytes(const std::string& local) {
    plat::os::File f;
    return f.Open(local, plat::os::OpenMode::Read) ? f.Size() : 0;
}
}  // namespace

CMP3Reader::CMP3Reader(bool infoOnly) : infoOnly_(infoOnly) {}
CMP3Reader::~CMP3Reader() { Close(); }

int32_t CMP3Reader::CanRead(const char* path) {
    Close();
    if (!path || !FindFirstMpegFrame(plat::os::ToLocalPath(path), &first_)) return 1;
    output_ = {1, static_cast<uint16_t>(first_.channels), static_cast<uint32_t>(first_.rate), 0,
               static_cast<uint16_t>(first_.channels * 2), 16, 0};
    output_.nAvgBytesPerSec = output_.nBlockAlign * output_.nSamplesPerSec;
    // The division yields whole seconds before the sample rate is applied: 1,000,000 bytes at 128
    // kbit/s are 62.5 s, cut to 62, which makes 2,734,200 frames at 44100 Hz.
    estimate_ = (first_.fileSize - first_.offset) * 8 / (static_cast<int64_t>(first_.bitrate) * 1000) * first_.rate;
    return 0;
}

int32_t CMP3Reader::Open(const char* path, const SourceBlock* hint, uint32_t, WorkSimpleCallback* progress) {
    // An open reader refuses a second Open and keeps its current stream; Close has to come first.
    if (opened_ || !path) return READER_E_FAIL;
    if (!plat::codec::IsCodecUsable(plat::codec::Codec::MpegAudio)) return READER_E_FAIL;
    const std::string local = plat::os::ToLocalPath(path);
    decoder_ = std::make_unique<plat::codec::MpegAudioDecoder>();
    if (!decoder_->Open(local, 0, -1)) {
        Close();
        return READER_E_FAIL;
    }
    bool haveTable = false;
    // Twelve bytes are three 32-bit entries, the same minimum that is checked on the finished
    // table below. Bytes beyond a multiple of four are ignored, and a table the decoder rejects
    // leads to a normal scan.
    if (hint && hint->kind == 1 && hint->data && hint->size >= 12) {
        std::vector<uint32_t> table(hint->size / 4);
        std::memcpy(table.data(), hint->data, table.size() * 4);
        haveTable = decoder_->UseTable(table);
    }
    if (!haveTable && !ScanMpegStream(*decoder_, progress, FileBytes(local))) {
        Close();
        return READER_E_FAIL;
    }
    if (decoder_->Table().size() < 3) {
        Close();
        return READER_E_FAIL;
    }
    output_ = {1, static_cast<uint16_t>(decoder_->Channels()), static_cast<uint32_t>(decoder_->Rate()), 0,
               static_cast<uint16_t>(decoder_->Channels() * 2), 16, 0};
    output_.nAvgBytesPerSec = output_.nBlockAlign * output_.nSamplesPerSec;
    if (FindFirstMpegFrame(local, &first_)) {
        estimate_ = (first_.fileSize - first_.offset) * 8 / (static_cast<int64_t>(std::max(1, first_.bitrate)) * 1000) *
                    first_.rate;
    } else {
        // The decoder opened the stream although no confirmed header was found, so its own bitrate
        // stands in for the description.
        first_.bitrate = decoder_->Bitrate();
    }
    opened_ = true;
    return READER_S_OK;
}

int32_t CMP3Reader::Close() {
    decoder_.reset();
    opened_ = false;
    return READER_S_OK;
}

int32_t CMP3Reader::Read(int64_t firstFrame, void* buffer, int32_t* bytes, int32_t) {
    if (!opened_ || !buffer || !bytes || *bytes < 0 || output_.nBlockAlign == 0) return READER_E_FAIL;
    const int64_t frames = *bytes / output_.nBlockAlign;
    // Clearing the whole buffer first means that whatever the decoder does not fill is silence.
    std::memset(buffer, 0, static_cast<size_t>(*bytes));
    // At or past the last frame nothing is delivered.
    if (firstFrame < 0 || firstFrame >= decoder_->Frames()) {
        *bytes = 0;
        return READER_S_OK;
    }
    const int64_t got = decoder_->Read16(firstFrame, static_cast<int16_t*>(buffer), frames);
    // A request of 4096 stereo bytes asks for 1024 frames; if the decoder delivers 100, the count
    // becomes 400.
    if (got < frames) *bytes = static_cast<int32_t>(std::max<int64_t>(got, 0) * output_.nBlockAlign);
    return READER_S_OK;
}

int32_t CMP3Reader::GetFormat(StreamInfo* info, int32_t) {
    if (!info) return READER_E_POINTER;
    if (output_.nChannels == 0) return READER_E_FAIL;
    *info = StreamInfo{};
    info->fileKind = 1;
    info->format = output_;
    info->bitrate = static_cast<uint32_t>(first_.bitrate);
    if (opened_ && output_.nBlockAlign) {
        info->validMask = 0xFB;
        info->length = decoder_->Frames();
        info->extraKind = 1;
        info->extraSize = static_cast<uint32_t>(decoder_->Table().size() * 4);
        // The pointer leads into the decoder's own table, so the caller must copy the block before
        // Close or the reader's destruction frees it.
        info->extraData = decoder_->Table().data();
    } else {
        info->validMask = 0xB3;
        info->length = estimate_;
    }
    std::snprintf(info->description, sizeof info->description, "%d Hz, %s, %d kBit/s",
                  static_cast<int>(output_.nSamplesPerSec), output_.nChannels == 1 ? "Mono" : "Stereo", first_.bitrate);
    return READER_S_OK;
}
