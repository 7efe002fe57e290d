/*
 * Feeds libmpg123 from a window of a file, or from byte ranges joined into one stream, and hands
 * out 16-bit samples from a requested frame. Open and OpenPieces both lead to OpenStream, which
 * fills an Io, ties the read and seek callbacks to a new handle and reads the first frame's
 * format. Scan or UseTable then supplies the frame index, and Read16 seeks when the wanted frame
 * differs from position_. The library counts offsets from the window's start, while table_ holds
 * them with start_ added.
 */
#include "platform/codec/MpegAudioDecoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/codec/CodecLibraries.h"
#include "platform/os/files/File.h"

namespace plat::codec {

// The stream window of the file as the library reads it: positions relative to start.
struct MpegAudioDecoder::Io {
    os::File file;
    int64_t start = 0;
    int64_t end = 0;
    int64_t pos = 0;
    // Points at the caller's function while Scan runs and is null otherwise, so ordinary reads
    // report no progress.
    const Progress* progress = nullptr;
    bool cancelled = false;
    // Read-ahead: the library asks for a few bytes at a time while it looks for a frame
    // header, one system call each without it.
    std::vector<uint8_t> ahead;
    int64_t aheadAt = 0;  // window position of ahead[0]
    // A stream of pieces: each piece's file offset, bytes and stream position.
    struct Piece {
        int64_t file, bytes, at;
    };
    // Empty for a plain window. Otherwise sorted by `at`, which OpenStream builds as a running
    // sum, so the binary search in ReadAt can rely on the order.
    std::vector<Piece> pieces;

    // Reads stream bytes from window position `from` (start + pos).
    int64_t ReadAt(int64_t from, void* buffer, int64_t n) {
        if (pieces.empty()) return file.ReadAt(from, buffer, n);
        // Finds the first piece that begins after `from`; the one before it holds the byte. With
        // pieces of 100 bytes at file offset 1000 and 50 bytes at 5000, a read of 40 from position
        // 80 takes 20 bytes at 1080, then 20 at 5000.
        auto it = std::upper_bound(pieces.begin(), pieces.end(), from, [](int64_t p, const Piece& q) { return p < q.at; });
        if (it == pieces.begin()) return 0;
        --it;
        int64_t done = 0;
        auto* out = static_cast<uint8_t*>(buffer);
        for (; it != pieces.end() && done < n; ++it) {
            const int64_t skip = std::max<int64_t>(0, from + done - it->at);
            const int64_t take = std::min(n - done, it->bytes - skip);
            // Passes over a piece with nothing left to give: an empty one, or the last one when
            // `from` lies past the stream's end, which makes the result 0.
            if (take <= 0) continue;
            const int64_t got = file.ReadAt(it->file + skip, out + done, take);
            // Bytes already gathered are delivered before a failure is reported; the error shows
            // only when nothing was read.
            if (got < 0) return done ? done : -1;
            done += got;
            if (got < take) break;
        }
        return done;
    }
};

namespace {
// The library's read callback: clips the request to the window, serves it from the read-ahead
// buffer or straight from the file, and moves pos by what was delivered. 0 means the end of the
// window, -1 a failed read or a scan stopped by the progress function.
ssize_t MpegIoRead(void* handle, void* buffer, size_t bytes) {
    auto* io = static_cast<MpegAudioDecoder::Io*>(handle);
    const int64_t left = io->end - io->start - io->pos;
    const int64_t n = std::min<int64_t>(static_cast<int64_t>(bytes), std::max<int64_t>(0, left));
    if (n == 0) return 0;
    constexpr int64_t kAhead = 64 * 1024;
    int64_t got = 0;
    // A request as large as the buffer gains nothing from it and goes directly to the caller's
    // memory.
    if (n >= kAhead) {
        got = io->ReadAt(io->start + io->pos, buffer, n);
        if (got < 0) return -1;
    } else {
        const int64_t have = static_cast<int64_t>(io->ahead.size());
        // Refills unless the whole request lies in the buffer. A seek needs no invalidation,
        // because this test compares window positions each time.
        if (io->pos < io->aheadAt || io->pos + n > io->aheadAt + have) {
            io->ahead.resize(static_cast<size_t>(std::min(kAhead, left)));
            const int64_t read = io->ReadAt(io->start + io->pos, io->ahead.data(), static_cast<int64_t>(io->ahead.size()));
            if (read < 0) {
                // The emptied buffer makes the next request refill instead of serving bytes of a
                // failed read.
                io->ahead.clear();
                return -1;
            }
            io->ahead.resize(static_cast<size_t>(read));
            io->aheadAt = io->pos;
        }
        // A short read from the file leaves fewer bytes than asked for, so the copy is limited to
        // what the buffer really holds from pos on.
        got = std::min(n, io->aheadAt + static_cast<int64_t>(io->ahead.size()) - io->pos);
        std::memcpy(buffer, io->ahead.data() + (io->pos - io->aheadAt), static_cast<size_t>(got));
    }
    io->pos += got;
    // The failed read is what stops mpg123_scan; the flag lets Scan tell a stop by the caller even
    // if the library still reports success.
    if (io->progress && *io->progress && !(*io->progress)(io->start + io->pos, io->end)) {
        io->cancelled = true;
        return -1;
    }
    return static_cast<ssize_t>(got);
}
off_t MpegIoSeek(void* handle, off_t offset, int whence) {
    auto* io = static_cast<MpegAudioDecoder::Io*>(handle);
    const int64_t size = io->end - io->start;
    const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? io->pos : size;
    const int64_t to = base + offset;
    // The window's end itself is a valid target. A refused seek leaves pos where it was.
    if (to < 0 || to > size) return -1;
    io->pos = to;
    return static_cast<off_t>(to);
}
// Nothing to release here: the decoder owns the Io through io_ and frees it in Close.
void MpegIoCleanup(void*) {}

mpg123_handle* MpegHandle(void* h) { return static_cast<mpg123_handle*>(h); }
}  // namespace

MpegAudioDecoder::MpegAudioDecoder() = default;
MpegAudioDecoder::~MpegAudioDecoder() { Close(); }

bool MpegAudioDecoder::Open(const std::string& localPath, int64_t start, int64_t end) {
    return OpenStream(localPath, start, end, {});
}

bool MpegAudioDecoder::OpenPieces(const std::string& localPath, Pieces pieces) {
    // An empty list has to be refused here, since OpenStream takes it to mean a plain window and
    // would decode the whole file.
    if (pieces.empty()) {
        Close();
        error_ = "the file holds no MPEG audio packets";
        return false;
    }
    return OpenStream(localPath, 0, -1, std::move(pieces));
}

bool MpegAudioDecoder::OpenStream(const std::string& localPath, int64_t start, int64_t end, Pieces pieces) {
    Close();
    const lib::Mpg123Api* m = lib::Mpg123();
    if (!m) {
        error_ = "the MPEG audio decoder library is missing";
        return false;
    }
    io_ = std::make_unique<Io>();
    if (!io_->file.Open(localPath, os::OpenMode::Read)) {
        error_ = "the file cannot be opened";
        io_.reset();
        return false;
    }
    // With pieces, the size is their summed length, so the clamping below works in stream
    // positions, not file positions.
    int64_t size = io_->file.Size();
    if (!pieces.empty()) {
        int64_t at = 0;
        for (const auto& [offset, bytes] : pieces) {
            io_->pieces.push_back({offset, bytes, at});
            at += bytes;
        }
        size = at;
    }
    io_->start = std::clamp<int64_t>(start, 0, size);
    io_->end = end < 0 ? size : std::clamp<int64_t>(end, io_->start, size);
    start_ = io_->start;
    tagBytes_ = 0;
    // The four size bytes of an ID3v2 tag carry 7 bits each, so a set top bit means this is no
    // tag. Bytes 0, 0, 2, 1 give 2 x 128 + 1 = 257, plus the 10 header bytes 267; the footer flag
    // 0x10 adds 10 more. Scan leaves these bytes out of its judgement.
    if (uint8_t tag[10]; io_->ReadAt(io_->start, tag, 10) == 10 && std::memcmp(tag, "ID3", 3) == 0 &&
                         !((tag[6] | tag[7] | tag[8] | tag[9]) & 0x80))
        tagBytes_ = 10 + (static_cast<int64_t>(tag[6]) << 21 | tag[7] << 14 | tag[8] << 7 | tag[9]) + ((tag[5] & 0x10) ? 10 : 0);
    int err = 0;
    mpg123_handle* mh = m->mpg123_new(nullptr, &err);
    if (!mh) {
        error_ = "the MPEG audio decoder cannot be made";
        io_.reset();
        return false;
    }
    // Stored before the setup calls, so that Close can free the handle if one of them fails.
    handle_ = mh;
    // Gapless: the encoder's delay and padding that a LAME/Info header states are not
    // part of the audio, as other decoders (ffmpeg, mpg123) leave them out.
    m->mpg123_param(mh, MPG123_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.0);
    // A negative size lets the index grow as needed. An index of fixed size would thin itself out
    // on long streams, and Scan accepts only one with an entry for each frame (step 1).
    m->mpg123_param(mh, MPG123_INDEX_SIZE, -1000, 0.0);
    // Clears the library's default formats, then admits only 16-bit output; Read16 counts on 2
    // bytes per sample.
    m->mpg123_format_none(mh);
    for (long rate : {8000L, 11025L, 12000L, 16000L, 22050L, 24000L, 32000L, 44100L, 48000L})
        m->mpg123_format(mh, rate, MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    long rate = 0;
    int channels = 0, encoding = 0;
    mpg123_frameinfo info{};
    // The reader callbacks must be set before the handle is opened, and the format is known only
    // after the open has found a frame; the chain stops at the first step that fails.
    if (m->mpg123_replace_reader_handle(mh, MpegIoRead, MpegIoSeek, MpegIoCleanup) != MPG123_OK ||
        m->mpg123_open_handle(mh, io_.get()) != MPG123_OK || m->mpg123_getformat(mh, &rate, &channels, &encoding) != MPG123_OK ||
        m->mpg123_info(mh, &info) != MPG123_OK || channels < 1 || channels > 2 || rate <= 0) {
        error_ = "no MPEG audio frame can be decoded";
        Close();
        return false;
    }
    channels_ = channels;
    rate_ = static_cast<int>(rate);
    layer_ = info.layer;
    version_ = info.version == MPG123_1_0 ? 1 : info.version == MPG123_2_0 ? 2 : 3;
    bitrate_ = info.bitrate;
    mode_ = info.mode;
    samplesPerFrame_ = m->mpg123_spf(mh);
    // Before a scan this is the library's estimate. 0 stands for an unknown length, and Read16
    // then reads without an upper bound.
    const off_t length = m->mpg123_length(mh);
    frames_ = length > 0 ? length : 0;
    // The decoder stands at the first output frame, so a first Read16 from frame 0 needs no seek.
    position_ = 0;
    open_ = true;
    return true;
}

// Returns to the unopened state and may be called repeatedly. The library handle goes before io_,
// because it holds a pointer to that Io. error_ is kept, so a reason set just before a call to
// Close survives it.
void MpegAudioDecoder::Close() {
    if (handle_) {
        const lib::Mpg123Api* m = lib::Mpg123();
        m->mpg123_close(MpegHandle(handle_));
        m->mpg123_delete(MpegHandle(handle_));
    }
    handle_ = nullptr;
    io_.reset();
    open_ = false;
    table_.clear();
    channels_ = rate_ = layer_ = version_ = bitrate_ = mode_ = samplesPerFrame_ = 0;
    frames_ = 0;
    position_ = -1;
}

// Has the library walk the stream, copies its index into table_, takes the length again and then
// judges whether the frames found make up a real stream. A false result leaves the decoder open.
bool MpegAudioDecoder::Scan(const Progress& progress) {
    if (!open_) return false;
    const lib::Mpg123Api* m = lib::Mpg123();
    io_->progress = &progress;
    io_->cancelled = false;
    const int r = m->mpg123_scan(MpegHandle(handle_));
    io_->progress = nullptr;
    // The scan has moved the reading place, so the next Read16 must seek.
    position_ = -1;
    if (r != MPG123_OK || io_->cancelled) return false;
    off_t* offsets = nullptr;
    off_t step = 0;
    size_t fill = 0;
    table_.clear();
    // A larger step would mean that only every second, fourth, ... frame is listed, which is not
    // the complete table UseTable expects later.
    if (m->mpg123_index(MpegHandle(handle_), &offsets, &step, &fill) == MPG123_OK && step == 1) {
        table_.reserve(fill);
        for (size_t i = 0; i < fill; ++i)
            table_.push_back(static_cast<uint32_t>(std::min<int64_t>(start_ + offsets[i], UINT32_MAX)));
    }
    const off_t length = m->mpg123_length(MpegHandle(handle_));
    frames_ = length > 0 ? length : 0;
    // Frames found here and there in other data (the decoder resynchronises on any
    // sync word) do not make a stream: its frames must run through most of it.
    // A frame is at most 2881 bytes long: wider gaps between the frames found are other
    // data, and a stream is more frames than other data.
    // A leading ID3v2 tag (a picture may make it most of the file) is neither.
    const int64_t size = io_->end - io_->start - std::min<int64_t>(tagBytes_, io_->end - io_->start);
    // Counts the bytes before the first frame, less the tag; with no frame found, everything
    // counts as other data.
    int64_t other = static_cast<int64_t>(table_.empty() ? size : table_.front() - start_ - std::min<int64_t>(tagBytes_, table_.front() - start_));
    // A wide gap is added whole: frames at 10000 and 15000 add 5000, while neighbours 418 bytes
    // apart add nothing.
    for (size_t i = 1; i < table_.size(); ++i)
        if (const int64_t gap = static_cast<int64_t>(table_[i]) - table_[i - 1]; gap > 2881) other += gap;
    // For 1000000 bytes without a tag, the last frame must start at 500000 or later and at most
    // 250000 bytes may be other data.
    if (table_.size() < 2 || static_cast<int64_t>(table_.back()) - start_ - tagBytes_ < size / 2 || other > size / 4) {
        error_ = "the data holds no MPEG audio stream";
        return false;
    }
    return true;
}

// Checks the whole table before handing it to the library, so a refused one leaves table_, frames_
// and the index as they were.
bool MpegAudioDecoder::UseTable(const std::vector<uint32_t>& offsets) {
    if (!open_ || offsets.size() < 2 || samplesPerFrame_ <= 0) return false;
    std::vector<off_t> relative(offsets.size());
    const int64_t size = io_->end - io_->start;
    for (size_t i = 0; i < offsets.size(); ++i) {
        const int64_t r = static_cast<int64_t>(offsets[i]) - start_;
        // Offsets must lie inside the window and rise strictly; a repeated or falling offset marks
        // a table that does not belong to this stream.
        if (r < 0 || r >= size || (i > 0 && offsets[i] <= offsets[i - 1])) return false;
        relative[i] = static_cast<off_t>(r);
    }
    if (lib::Mpg123()->mpg123_set_index(MpegHandle(handle_), relative.data(), 1, relative.size()) != MPG123_OK) return false;
    table_ = offsets;
    // 1000 entries of 1152 samples give 1152000 frames. A library length of 1150000 then replaces
    // that figure, one of 1200000 does not.
    frames_ = static_cast<int64_t>(offsets.size()) * samplesPerFrame_;
    // With the gapless header read, the decoder knows the frames less delay and padding.
    if (const off_t length = lib::Mpg123()->mpg123_length(MpegHandle(handle_)); length > 0 && length <= frames_)
        frames_ = length;
    position_ = -1;
    return true;
}

// Reads in sequence continue without a seek, because position_ follows the end of the last read.
// Fewer frames than asked for may come back when the stream ends or fails on the way.
int64_t MpegAudioDecoder::Read16(int64_t frame, int16_t* out, int64_t frames) {
    if (!open_ || !out || frame < 0 || frames < 0) return -1;
    if (frames_ > 0) {
        if (frame >= frames_) return 0;
        frames = std::min(frames, frames_ - frame);
    }
    const lib::Mpg123Api* m = lib::Mpg123();
    if (frame != position_) {
        if (m->mpg123_seek(MpegHandle(handle_), static_cast<off_t>(frame), SEEK_SET) < 0) {
            position_ = -1;
            return -1;
        }
        position_ = frame;
    }
    const int64_t frameBytes = 2LL * channels_;
    auto* bytes = reinterpret_cast<unsigned char*>(out);
    int64_t got = 0;
    while (got < frames * frameBytes) {
        size_t done = 0;
        const int r = m->mpg123_read(MpegHandle(handle_), bytes + got, static_cast<size_t>(frames * frameBytes - got), &done);
        // Counted before the result is looked at, since the library can deliver bytes together
        // with an end or format code.
        got += static_cast<int64_t>(done);
        // A new format must be fetched before decoding goes on. A change of rate alone is read
        // through, as the sample layout stays the same.
        if (r == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0, enc = 0;
            m->mpg123_getformat(MpegHandle(handle_), &rate, &channels, &enc);
            if (channels != channels_) break;  // a stream that changes its channels ends here
            continue;
        }
        // Stopping on zero bytes also keeps a call that makes no progress from looping for ever.
        if (r != MPG123_OK || done == 0) break;
    }
    const int64_t whole = got / frameBytes;
    // Half a frame at the end leaves the library between frames: with stereo, 4098 bytes are 1024
    // frames and 2 bytes over, so the position becomes unknown and the next read seeks.
    position_ = whole * frameBytes == got ? frame + whole : -1;
    return whole;
}

}  // namespace plat::codec
