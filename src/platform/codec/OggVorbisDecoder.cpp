/*
 * Reads Ogg Vorbis files through vorbisfile, whose callbacks work on an os::File, and delivers
 * 16-bit frames from a requested position. The static checks look at raw page bytes without a
 * decoder: KindOf and IsOggFile read the first packet's identifier, CutShort examines the last
 * page. Open uses CutShort to explain a failure, and refuses chained streams whose formats differ.
 * Read16 then seeks only when the wanted frame is not the one in State::position.
 */
#include "platform/codec/OggVorbisDecoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/os/files/File.h"
#include "platform/os/libs/VorbisFileApi.h"

namespace plat::codec {

// The library keeps a pointer to `file` for its callbacks, so this object must stay at one address
// while the stream is open.
struct OggVorbisDecoder::State {
    os::File file;
    OggVorbis_File vf{};
    bool open = false;
    int64_t position = -1;  // the decoder's frame position, -1 when unknown
};

namespace {
size_t ReadCallback(void* buffer, size_t size, size_t count, void* source) {
    auto* file = static_cast<os::File*>(source);
    if (size == 0 || count == 0) return 0;
    const int64_t got = file->Read(buffer, static_cast<int64_t>(size * count));
    // Like fread, this counts items, not bytes. A failed read gives 0, the same as the end of the
    // file.
    return got > 0 ? static_cast<size_t>(got) / size : 0;
}
int SeekCallback(void* source, ogg_int64_t offset, int whence) {
    auto* file = static_cast<os::File*>(source);
    const os::SeekOrigin origin = whence == SEEK_SET ? os::SeekOrigin::Begin
                                  : whence == SEEK_CUR ? os::SeekOrigin::Current
                                                       : os::SeekOrigin::End;
    return file->Seek(offset, origin) < 0 ? -1 : 0;
}
// Seeking by 0 from the current place returns that place without moving.
long TellCallback(void* source) { return static_cast<long>(static_cast<os::File*>(source)->Seek(0, os::SeekOrigin::Current)); }

const char* OpenFailure(int code) {
    switch (code) {
        case OV_EREAD: return "the file could not be read";
        case OV_ENOTVORBIS: return "the Ogg stream holds no Vorbis audio";
        case OV_EVERSION: return "the Vorbis version is not supported";
        case OV_EBADHEADER: return "the Vorbis headers are damaged";
        default: return "the Ogg pages are damaged";
    }
}
}  // namespace

OggVorbisDecoder::OggVorbisDecoder() : state_(std::make_unique<State>()) {}
OggVorbisDecoder::~OggVorbisDecoder() { Close(); }

// Names the codec of an Ogg file from its first packet. A file that cannot be read, is too short
// or holds an unknown identifier is called Ogg Vorbis.
std::string OggVorbisDecoder::KindOf(const std::string& path) {
    os::File f;
    // Room for the fixed page header, the longest segment table and the 8 bytes of the longest
    // identifier.
    unsigned char head[27 + 255 + 8] = {};
    const int64_t got = f.Open(path, os::OpenMode::Read) ? f.Read(head, sizeof head) : 0;
    if (got < 28 || std::memcmp(head, "OggS", 4) != 0) return "Ogg Vorbis";
    // Byte 26 counts the entries of the segment table, and the packet follows that table: with one
    // entry it starts at byte 28.
    const int64_t packet = 27 + head[26];
    if (got <= packet) return "Ogg Vorbis";
    // The FLAC identifier is split into two literals because F is a hex digit and would otherwise
    // be read as part of the escape.
    static const struct {
        const char* id;
        size_t bytes;
        const char* kind;
    } kKinds[] = {{"OpusHead", 8, "Ogg Opus"}, {"\x01vorbis", 7, "Ogg Vorbis"}, {"\x7F" "FLAC", 5, "Ogg FLAC"},
                  {"Speex   ", 8, "Ogg Speex"}};
    // Compares only the bytes the file has, so a file that ends within the identifier is still
    // matched by its beginning.
    for (const auto& k : kKinds)
        if (std::memcmp(head + packet, k.id, std::min(k.bytes, static_cast<size_t>(got - packet))) == 0) return k.kind;
    return "Ogg Vorbis";
}

// Decides whether this decoder should take the file. An Ogg file too short to name its codec
// counts as one of its own.
bool OggVorbisDecoder::IsOggFile(const std::string& path) {
    os::File f;
    unsigned char head[27 + 255 + 8] = {};
    const int64_t got = f.Open(path, os::OpenMode::Read) ? f.Read(head, sizeof head) : 0;
    if (got < 4 || std::memcmp(head, "OggS", 4) != 0) return false;
    // An Ogg stream of another codec (Opus, FLAC, Speex) is the media-stream decoder's:
    // its first packet names the codec right after the first page's segment table.
    if (got < 27) return true;
    const int64_t packet = 27 + head[26];
    if (got < packet + 8) return true;
    const unsigned char* p = head + packet;
    return std::memcmp(p, "OpusHead", 8) != 0 && std::memcmp(p, "\x7F" "FLAC", 5) != 0 && std::memcmp(p, "Speex   ", 8) != 0;
}

// Returns a phrase that completes a sentence about the file, or "" when the end looks whole, no
// page header is found or the file cannot be read.
std::string OggVorbisDecoder::CutShort(const std::string& path) {
    os::File f;
    if (!f.Open(path, os::OpenMode::Read)) return {};
    const int64_t size = f.Size();
    // A page is at most 27 + 255 + 255 x 255 bytes: the last one starts in the tail.
    constexpr int64_t kMaxPage = 27 + 255 + 255 * 255;
    // Positions in `tail` are relative to this byte, so it is added back wherever a file position
    // is needed.
    const int64_t from = std::max<int64_t>(0, size - kMaxPage);
    std::vector<unsigned char> tail(static_cast<size_t>(size - from));
    if (tail.size() < 27 || f.ReadAt(from, tail.data(), static_cast<int64_t>(tail.size())) != static_cast<int64_t>(tail.size()))
        return {};
    // The last page header whose segment table is whole, searched from the end.
    for (size_t at = tail.size() - 27 + 1; at-- > 0;) {
        // Besides the capture pattern the version byte must be 0, which rules out some chance
        // matches inside audio data.
        if (std::memcmp(tail.data() + at, "OggS", 4) != 0 || tail[at + 4] != 0) continue;
        const size_t segments = tail[at + 26];
        if (at + 27 + segments > tail.size()) return "its last Ogg page is cut by the end of the file";
        // The body's length is the sum of the segment table: entries 255, 255 and 40 give 550, so
        // that page ends 27 + 3 + 550 = 580 bytes after its start.
        int64_t body = 0;
        for (size_t i = 0; i < segments; ++i) body += tail[at + 27 + i];
        const int64_t end = from + static_cast<int64_t>(at + 27 + segments) + body;
        if (end > size)
            return "its last Ogg page (at byte " + std::to_string(from + static_cast<int64_t>(at)) + ") is cut by the end of the file at byte " +
                   std::to_string(size);
        // Flag 0x04 marks the last page of a logical stream. A file cut exactly between two pages
        // has a complete final page but lacks this flag.
        if (!(tail[at + 5] & 0x04))
            return "it ends at byte " + std::to_string(size) + " without the last page of its stream";
        return {};
    }
    return {};
}

// The library's state is cleared before the file it reads is closed, and only after a successful
// open. error_ is left alone, so Open can set a reason and then call this.
void OggVorbisDecoder::Close() {
    if (state_->open) ov_clear(&state_->vf);
    state_->open = false;
    state_->file.Close();
    state_->position = -1;
    channels_ = rate_ = 0;
    frames_ = 0;
    bitrate_ = 0;
    comments_.clear();
}

bool OggVorbisDecoder::Open(const std::string& path) {
    Close();
    error_.clear();
    if (!state_->file.Open(path, os::OpenMode::Read)) {
        error_ = "the file could not be opened";
        return false;
    }
    // Without a close callback the library leaves the file to State, which closes it itself.
    const ov_callbacks callbacks{ReadCallback, SeekCallback, nullptr, TellCallback};
    const int r = ov_open_callbacks(&state_->file, &state_->vf, nullptr, 0, callbacks);
    if (r != 0) {
        // A file cut before its audio is named as cut, not as some other kind of file.
        const std::string cut = CutShort(path);
        error_ = cut.empty() ? OpenFailure(r) : "the file is cut short before its audio: " + cut;
        // A failed open leaves nothing in vf to clear, so closing the file is enough.
        state_->file.Close();
        return false;
    }
    // Set before the checks below, so that their calls to Close also release the library's state.
    state_->open = true;
    const vorbis_info* info = ov_info(&state_->vf, 0);
    // -1 asks for the total over all links of the chain; a negative result means the length cannot
    // be told.
    const int64_t total = ov_pcm_total(&state_->vf, -1);
    if (!info || info->channels <= 0 || info->rate <= 0 || total < 0) {
        error_ = "the Vorbis stream has no valid format or length";
        Close();
        return false;
    }
    // Chained streams are delivered as one only when every link has the same format.
    for (long link = 1; link < ov_streams(&state_->vf); ++link) {
        const vorbis_info* other = ov_info(&state_->vf, static_cast<int>(link));
        if (!other || other->channels != info->channels || other->rate != info->rate) {
            error_ = "the chained streams differ in channels or sample rate";
            Close();
            return false;
        }
    }
    channels_ = info->channels;
    rate_ = static_cast<int>(std::min<long>(info->rate, 0x7FFFFFFF));
    frames_ = total;
    const long bitrate = ov_bitrate(&state_->vf, -1);
    // The library reports a missing bitrate as a negative code, which becomes 0 here.
    bitrate_ = bitrate > 0 ? static_cast<int32_t>(std::min<long>(bitrate, 0x7FFFFFFF)) : 0;
    comments_.clear();
    if (const vorbis_comment* vc = ov_comment(&state_->vf, -1))
        for (int i = 0; i < vc->comments; ++i)
            if (vc->user_comments[i]) comments_.push_back(vc->user_comments[i]);
    state_->position = 0;
    return true;
}

// Limits the request to the known length and decodes until it is filled. The result is 0 at or
// past the end, and -1 for bad arguments, a failed seek or an error before the first frame.
int64_t OggVorbisDecoder::Read16(int64_t frame, int16_t* out, int64_t frames) {
    if (!state_->open || !out || frames < 0 || frame < 0) return -1;
    if (frame >= frames_ || frames == 0) return 0;
    frames = std::min(frames, frames_ - frame);
    if (state_->position != frame) {
        if (ov_pcm_seek(&state_->vf, frame) != 0) {
            state_->position = -1;
            return -1;
        }
        state_->position = frame;
    }
    const int64_t frameBytes = 2LL * channels_;
    char* dst = reinterpret_cast<char*>(out);
    int64_t done = 0;
    while (done < frames) {
        // One call asks for at most 65536 bytes, which is 16384 stereo frames and fits the int
        // parameter. The library may return less, hence the loop.
        const int64_t want = std::min<int64_t>((frames - done) * frameBytes, 1 << 16);
        int link = 0;
        // The arguments 0, 2, 1 request little-endian, two-byte, signed samples.
        const long got = ov_read(&state_->vf, dst + done * frameBytes, static_cast<int>(want), 0, 2, 1, &link);
        if (got == OV_HOLE) continue;  // a gap in the pages: the decoder goes on after it
        if (got < 0) {
            // Frames decoded before the error are still delivered. The unknown position makes the
            // next call seek, so decoding does not simply go on from the failed place.
            state_->position = -1;
            return done > 0 ? done : -1;
        }
        // The stream can end before the length it reported; the caller then gets fewer frames.
        if (got == 0) break;
        done += got / frameBytes;
    }
    state_->position = frame + done;
    return done;
}

}  // namespace plat::codec
