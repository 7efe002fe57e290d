#include "platform/codec/MediaStreamDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/codec/AvFrames.h"
#include "platform/codec/ByteWindow.h"
#include "platform/codec/CodecTable.h"
#include "platform/os/files/File.h"

namespace plat::codec {

struct MediaStreamDecoder::State : AvStreamState {};

namespace {

uint32_t Be32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// A FLAC file's STREAMINFO block (it must come first): a field out of range, in words.
std::string FlacHeaderDamage(const unsigned char* h, int64_t got) {
    if (got < 8) return "cut at byte " + std::to_string(got) + ": the FLAC header ends before its STREAMINFO block";
    const int type = h[4] & 0x7F;
    const uint32_t length = static_cast<uint32_t>(h[5]) << 16 | static_cast<uint32_t>(h[6]) << 8 | h[7];
    if (type != 0 || length != 34)
        return "damaged at byte 4: the first metadata block is of type " + std::to_string(type) + " and " +
               std::to_string(length) + " bytes, not a STREAMINFO block of 34";
    if (got < 8 + 34) return "cut at byte " + std::to_string(got) + ": the FLAC header ends inside its STREAMINFO block";
    const unsigned char* b = h + 8;
    const uint32_t minBlock = static_cast<uint32_t>(b[0]) << 8 | b[1], maxBlock = static_cast<uint32_t>(b[2]) << 8 | b[3];
    const uint32_t rate = static_cast<uint32_t>(b[10]) << 12 | static_cast<uint32_t>(b[11]) << 4 | b[12] >> 4;
    const int bits = ((b[12] & 1) << 4 | b[13] >> 4) + 1;
    if (rate == 0 || rate > 655350)
        return "damaged at byte 18: its STREAMINFO block states a sample rate of " + std::to_string(rate) + " Hz";
    if (bits < 4) return "damaged at byte 20: its STREAMINFO block states " + std::to_string(bits) + " bits per sample";
    if (maxBlock < 16 || minBlock > maxBlock)
        return "damaged at byte 8: its STREAMINFO block states block sizes of " + std::to_string(minBlock) + " to " +
               std::to_string(maxBlock) + " samples";
    return {};
}

// The sample tables under a 'moov' box (bytes [from, to)): a sample size table ('stsz')
// or chunk offset table ('stco', 'co64') stating more entries than its box holds, or a
// chunk offset past the end of the file. A child box of an impossible size ends the
// walk of its parent (the top-level walk names such boxes where it can).
std::string Mp4TableDamage(os::File& f, int64_t from, int64_t to, int64_t size) {
    static const char* const kContainers[] = {"moov", "trak", "mdia", "minf", "stbl"};
    int64_t at = from;
    while (at + 8 <= to) {
        unsigned char h[8];
        if (f.ReadAt(at, h, 8) < 8) return {};
        const int64_t box = Be32(h);
        if (box < 8 || box > to - at) return {};
        const std::string type(reinterpret_cast<const char*>(h + 4), 4);
        bool container = false;
        for (const char* c : kContainers) container = container || type == c;
        if (container) {
            const std::string inner = Mp4TableDamage(f, at + 8, at + box, size);
            if (!inner.empty()) return inner;
        } else if (type == "stsz" || type == "stco" || type == "co64") {
            // stsz: version and flags, the common sample size, the count, the table (when
            // the common size is 0); stco/co64: version and flags, the count, the table.
            const bool sizes = type == "stsz";
            const int64_t countAt = at + (sizes ? 16 : 12);
            unsigned char v[8];
            if (countAt + 4 > at + box || f.ReadAt(countAt - 4, v, 8) < 8) return {};
            const int64_t count = Be32(v + 4);
            const int64_t entry = type == "co64" ? 8 : 4;
            const int64_t room = (at + box - (countAt + 4)) / entry;
            if ((!sizes || Be32(v) == 0) && count > room)
                return "damaged at byte " + std::to_string(countAt) + ": the '" + type + "' box states " +
                       std::to_string(count) + (sizes ? " samples" : " chunks") + ", its table has room for " +
                       std::to_string(room);
            if (!sizes) {
                std::vector<unsigned char> table(static_cast<size_t>(count * entry));
                if (!table.empty() && f.ReadAt(countAt + 4, table.data(), static_cast<int64_t>(table.size())) <
                                          static_cast<int64_t>(table.size()))
                    return {};
                for (int64_t i = 0; i < count; ++i) {
                    const unsigned char* p = table.data() + i * entry;
                    const uint64_t offset = entry == 8 ? static_cast<uint64_t>(Be32(p)) << 32 | Be32(p + 4) : Be32(p);
                    if (offset >= static_cast<uint64_t>(size)) {
                        char value[24];
                        std::snprintf(value, sizeof value, "0x%llx", static_cast<unsigned long long>(offset));
                        return "damaged at byte " + std::to_string(countAt + 4 + i * entry) + ": chunk offset " +
                               std::to_string(i + 1) + " of the '" + type + "' box is " + value +
                               ", past the end of the file at byte " + std::to_string(size);
                    }
                }
            }
        }
        at += box;
    }
    return {};
}

// The top-level boxes of an MP4 (QuickTime) file: one cut by the end of the file, or a
// size no box can have; then the sample tables of its 'moov' box.
std::string Mp4BoxDamage(os::File& f, int64_t size) {
    int64_t at = 0;
    while (at + 8 <= size) {
        unsigned char h[16];
        if (f.ReadAt(at, h, 16) < 8) return {};
        int64_t box = Be32(h);
        std::string type(reinterpret_cast<const char*>(h + 4), 4);
        bool named = true;
        for (char& c : type)
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?', named = false;
        if (!named) {
            char bytes[16];
            std::snprintf(bytes, sizeof bytes, "%02x %02x %02x %02x", h[4], h[5], h[6], h[7]);
            return "damaged at byte " + std::to_string(at) + ": no MP4 box starts there (its type bytes are " + bytes + ")";
        }
        if (box == 1) {
            if (at + 16 > size) return "cut at byte " + std::to_string(size) + ": the '" + type + "' box at byte " +
                                       std::to_string(at) + " ends inside its header";
            box = static_cast<int64_t>(static_cast<uint64_t>(Be32(h + 8)) << 32 | Be32(h + 12));
            if (box < 16) return "damaged at byte " + std::to_string(at) + ": the '" + type + "' box states " +
                                 std::to_string(box) + " bytes";
        } else if (box == 0) {
            return {};  // runs to the end of the file
        } else if (box < 8) {
            return "damaged at byte " + std::to_string(at) + ": the '" + type + "' box states " + std::to_string(box) +
                   " bytes";
        }
        if (box > size - at) {
            // A box of a type files carry at the top that runs past the end is cut; a
            // box of another type there is noise where a box should start.
            static const char* const kTopBoxes[] = {"ftyp", "moov", "mdat", "free", "skip", "wide", "uuid", "pdin",
                                                    "moof", "mfra", "meta", "styp", "sidx", "ssix", "prft", "emsg"};
            bool known = false;
            for (const char* k : kTopBoxes) known = known || type == k;
            if (!known) {
                char bytes[16];
                std::snprintf(bytes, sizeof bytes, "%02x %02x %02x %02x", h[4], h[5], h[6], h[7]);
                return "damaged at byte " + std::to_string(at) + ": no MP4 box starts there (its type bytes are " + bytes +
                       ", its size " + std::to_string(box) + ")";
            }
            return "cut at byte " + std::to_string(size) + ": the '" + type + "' box at byte " + std::to_string(at) +
                   " states " + std::to_string(box) + " bytes, " + std::to_string(size - at) + " are present";
        }
        if (type == "moov") {
            const std::string tables = Mp4TableDamage(f, at + (Be32(h) == 1 ? 16 : 8), at + box, size);
            if (!tables.empty()) return tables;
        }
        at += box;
    }
    if (at < size)
        return "cut at byte " + std::to_string(size) + ": the box at byte " + std::to_string(at) + " ends inside its header";
    return {};
}

// The Ogg pages from the start: one that does not start where the last ended, one
// whose checksum fails, one cut by the end of the file, a stream without its last page.
uint32_t OggCrc(const unsigned char* p, size_t n, uint32_t crc) {
    static const auto table = [] {
        std::vector<uint32_t> t(256);
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i << 24;
            for (int b = 0; b < 8; ++b) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
            t[i] = r;
        }
        return t;
    }();
    for (size_t i = 0; i < n; ++i) crc = (crc << 8) ^ table[((crc >> 24) ^ p[i]) & 0xFF];
    return crc;
}

std::string OggPageDamage(os::File& file, int64_t size) {
    ByteWindow f(file);
    int64_t at = 0;
    std::vector<unsigned char> page;
    bool last = false;
    while (at < size) {
        unsigned char h[27 + 255];
        const int64_t got = f.ReadAt(at, h, 27);
        if (got < 27 || std::memcmp(h, "OggS", 4) != 0) {
            if (got >= 4 && std::memcmp(h, "OggS", 4) != 0)
                return "damaged at byte " + std::to_string(at) + ": no Ogg page starts there";
            return "cut at byte " + std::to_string(size) + ": the Ogg page at byte " + std::to_string(at) +
                   " ends inside its header";
        }
        const int segments = h[26];
        if (f.ReadAt(at + 27, h + 27, segments) != segments)
            return "cut at byte " + std::to_string(size) + ": the Ogg page at byte " + std::to_string(at) +
                   " ends inside its segment table";
        int64_t body = 0;
        for (int i = 0; i < segments; ++i) body += h[27 + i];
        const int64_t length = 27 + segments + body;
        if (at + length > size)
            return "cut at byte " + std::to_string(size) + ": the Ogg page at byte " + std::to_string(at) + " needs " +
                   std::to_string(length) + " bytes, " + std::to_string(size - at) + " are present";
        page.resize(static_cast<size_t>(length));
        if (f.ReadAt(at, page.data(), length) != length) return {};
        const uint32_t stored = page[22] | page[23] << 8 | page[24] << 16 | static_cast<uint32_t>(page[25]) << 24;
        std::memset(page.data() + 22, 0, 4);
        const uint32_t crc = OggCrc(page.data(), page.size(), 0);
        if (crc != stored) {
            char text[64];
            std::snprintf(text, sizeof text, "checksum %08x, its data give %08x", stored, crc);
            return "damaged at byte " + std::to_string(at) + ": the Ogg page there fails its checksum (" + text + ")";
        }
        last = (page[5] & 0x04) != 0;
        at += length;
    }
    if (!last) return "cut at byte " + std::to_string(size) + ": the stream ends without its last Ogg page";
    return {};
}

// An ASF (Windows Media) file: its header object and the data object after it within the file.
std::string AsfObjectDamage(os::File& f, int64_t size) {
    static const unsigned char kData[16] = {0x36, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                            0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
    int64_t at = 0;
    for (int object = 0; object < 2 && at < size; ++object) {
        unsigned char h[24];
        if (f.ReadAt(at, h, 24) != 24)
            return "cut at byte " + std::to_string(size) + ": the ASF object at byte " + std::to_string(at) +
                   " ends inside its header";
        uint64_t length = 0;
        for (int i = 7; i >= 0; --i) length = length << 8 | h[16 + i];
        const char* what = object == 0 ? "header" : std::memcmp(h, kData, 16) == 0 ? "data" : nullptr;
        if (!what) return {};
        if (length < 24)
            return "damaged at byte " + std::to_string(at + 16) + ": the ASF " + what + " object states " +
                   std::to_string(length) + " bytes";
        if (length > static_cast<uint64_t>(size - at))
            return "cut at byte " + std::to_string(size) + ": the ASF " + what + " object at byte " + std::to_string(at) +
                   " states " + std::to_string(length) + " bytes, " + std::to_string(size - at) + " are present";
        at += static_cast<int64_t>(length);
    }
    return {};
}

bool IsAsf(const unsigned char* h, int64_t got) {
    static const unsigned char kHeader[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                              0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
    return got >= 16 && std::memcmp(h, kHeader, 16) == 0;
}

// The byte where a FLAC file's frames start (after its metadata blocks); 0 when unknown.
int64_t FlacAudioStart(os::File& f, int64_t size) {
    int64_t at = 4;
    for (int blocks = 0; blocks < 1000 && at + 4 <= size; ++blocks) {
        unsigned char h[4];
        if (f.ReadAt(at, h, 4) != 4) return 0;
        at += 4 + (static_cast<int64_t>(h[1]) << 16 | static_cast<int64_t>(h[2]) << 8 | h[3]);
        if (h[0] & 0x80) return at <= size ? at : 0;
    }
    return 0;
}

// A FLAC file whose metadata blocks (after a whole STREAMINFO block) run past the end
// of the file, or end where it ends while its STREAMINFO block states samples: cut at
// its size.
std::string FlacMetadataCut(os::File& f, int64_t size, const unsigned char* streamInfo) {
    const std::string cut = "cut at byte " + std::to_string(size) + ": ";
    int64_t at = 4;
    for (int blocks = 0; blocks < 100000; ++blocks) {
        if (at + 4 > size)
            return cut + "the metadata block header at byte " + std::to_string(at) + " runs past the end of the file";
        unsigned char h[4];
        if (f.ReadAt(at, h, 4) != 4) return {};
        const int64_t length = static_cast<int64_t>(h[1]) << 16 | static_cast<int64_t>(h[2]) << 8 | h[3];
        if (at + 4 + length > size)
            return cut + "the metadata block at byte " + std::to_string(at) + " (type " + std::to_string(h[0] & 0x7F) +
                   ", " + std::to_string(length) + " bytes) runs past the end of the file";
        at += 4 + length;
        if (h[0] & 0x80) break;
    }
    const uint64_t samples = static_cast<uint64_t>(streamInfo[13] & 0x0F) << 32 | Be32(streamInfo + 14);
    if (at >= size && samples > 0)
        return cut + "the file ends where its audio frames begin (its STREAMINFO block states " + std::to_string(samples) +
               " samples)";
    return {};
}

bool IsFloatFormat(int fmt) {
    return fmt == AV_SAMPLE_FMT_FLT || fmt == AV_SAMPLE_FMT_FLTP || fmt == AV_SAMPLE_FMT_DBL || fmt == AV_SAMPLE_FMT_DBLP;
}

}  // namespace

std::string MediaStreamDecoder::HeaderDamage(const std::string& localPath) {
    os::File f;
    if (!f.Open(localPath, os::OpenMode::Read)) return {};
    const int64_t size = f.Size();
    unsigned char head[64] = {};
    const int64_t got = f.ReadAt(0, head, sizeof head);
    if (got >= 4 && std::memcmp(head, "fLaC", 4) == 0) {
        if (std::string damage = FlacHeaderDamage(head, got); !damage.empty()) return damage;
        return FlacMetadataCut(f, size, head + 8);
    }
    if (got >= 8 && std::memcmp(head + 4, "ftyp", 4) == 0) return Mp4BoxDamage(f, size);
    if (got >= 4 && std::memcmp(head, "OggS", 4) == 0) return OggPageDamage(f, size);
    if (IsAsf(head, got)) return AsfObjectDamage(f, size);
    return {};
}

MediaStreamDecoder::MediaStreamDecoder() : state_(std::make_unique<State>()) {}
MediaStreamDecoder::~MediaStreamDecoder() { Close(); }

int MediaStreamDecoder::Open(const std::string& localPath) {
    Close();
    error_.clear();
    const lib::AvApi* av = lib::Av();
    if (!av || !IsCodecUsable(Codec::MediaStream)) {
        error_ = "no decoder reads media streams";
        return -1;
    }
    State& s = *state_;
    // The demuxer opens the file through its own "file:" protocol, read-only.
    lib::TakeAvError();
    // A file whose own header says what is wrong is named for that.
    const std::string header = HeaderDamage(localPath);
    if (OpenLocalMedia(av, &s.format, localPath) < 0) {
        s.format = nullptr;
        error_ = header.empty() ? "the file is no media file" : header;
        return -1;
    }
    if (av->avformat_find_stream_info(s.format, nullptr) < 0) {
        // The demuxer's own words say what is wrong with it.
        const std::string why = lib::TakeAvError();
        error_ = !header.empty() ? header : "the media file cannot be read" + (why.empty() ? std::string() : " (" + why + ")");
        Close();
        return -1;
    }
    s.stream = av->av_find_best_stream(s.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (s.stream < 0) {
        // A media file: a video or other stream; else nothing a person would call media.
        // Pictures and text screens are shown as video by the demuxer: no media either.
        const std::string kind = s.format->iformat && s.format->iformat->name ? s.format->iformat->name : "";
        bool any = kind.find("image2") == std::string::npos && kind.find("_pipe") == std::string::npos && kind != "tty";
        bool video = false;
        for (unsigned i = 0; i < s.format->nb_streams; ++i)
            video = video || s.format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO;
        any = any && video;
        error_ = "the file holds no audio stream";
        Close();
        return any ? 1 : -1;
    }
    if (!OpenStreamDecoder(av, &s)) {
        error_ = header.empty() ? "no decoder takes the file's audio stream" : header;
        Close();
        return 1;
    }
    const AVStream* st = s.format->streams[s.stream];
    const AVCodecParameters* par = st->codecpar;
    sourceChannels_ = par->ch_layout.nb_channels;
    channels_ = std::min(sourceChannels_, 2);
    rate_ = par->sample_rate;
    frames_ = StreamDurationFrames(s.format, st, rate_);
    path_ = localPath;
    container_ = s.format->iformat && s.format->iformat->name ? s.format->iformat->name : "";
    {
        os::File f;
        fileSize_ = f.Open(localPath, os::OpenMode::Read) ? f.Size() : 0;
        unsigned char head[24] = {};
        const int64_t got = f.IsOpen() ? f.ReadAt(0, head, sizeof head) : 0;
        // Containers that state their own extent: a cut one is found by HeaderDamage.
        sizedContainer_ = (got >= 8 && std::memcmp(head + 4, "ftyp", 4) == 0) ||
                          (got >= 4 && std::memcmp(head, "OggS", 4) == 0) || IsAsf(head, got);
        const bool flac = got >= 4 && std::memcmp(head, "fLaC", 4) == 0;
        audioStart_ = flac ? FlacAudioStart(f, fileSize_) : 0;
        flac_ = flac;
        // The largest frame the STREAMINFO block states (0 unknown): a packet far larger
        // is noise the parser took in, not a frame cut by the end of the file.
        if (flac && got >= 18) maxFrameBytes_ = static_cast<int64_t>(head[15]) << 16 | head[16] << 8 | head[17];
        // The MD5 of the samples the STREAMINFO block states (bytes 26 to 41): the
        // decoded samples are checked against it, as little-endian values of the
        // stream's bits rounded up to bytes, interleaved (all zero: none stated).
        unsigned char info[42] = {};
        if (flac && f.ReadAt(0, info, 42) == 42) {
            std::memcpy(statedMd5_, info + 26, 16);
            bool stated = false;
            for (unsigned char c : statedMd5_) stated = stated || c != 0;
            const int bits = ((info[20] & 1) << 4 | info[21] >> 4) + 1;
            const int fmt = s.context->sample_fmt;
            const bool wide = fmt == AV_SAMPLE_FMT_S32 || fmt == AV_SAMPLE_FMT_S32P;
            const bool narrow = fmt == AV_SAMPLE_FMT_S16 || fmt == AV_SAMPLE_FMT_S16P;
            if (stated && (wide || narrow) && bits <= (wide ? 32 : 16) && (md5_ = av->av_md5_alloc())) {
                av->av_md5_init(md5_);
                md5Bytes_ = (bits + 7) / 8;
                md5Shift_ = (wide ? 32 : 16) - bits;
            }
        }
    }
    // A lossless codec keeps the resolution its samples have: more than 16 bits as
    // 24-bit values, floats as floats. A lossy codec's decode is 16-bit.
    const AVCodecDescriptor* desc = av->avcodec_descriptor_get(par->codec_id);
    lossless_ = desc && (desc->props & AV_CODEC_PROP_LOSSLESS);
    statedBits_ = par->bits_per_raw_sample > 0 ? par->bits_per_raw_sample : lossless_ ? par->bits_per_coded_sample : 0;
    const int fmt = s.context->sample_fmt;
    if (lossless_ && IsFloatFormat(fmt)) resolution_ = Resolution::Float;
    else if (lossless_ && (statedBits_ > 16 || (statedBits_ == 0 && (fmt == AV_SAMPLE_FMT_S32 || fmt == AV_SAMPLE_FMT_S32P))))
        resolution_ = Resolution::Int24;
    else resolution_ = Resolution::Int16;
    lib::TakeAvError();
    return 0;
}

void MediaStreamDecoder::Close() {
    const lib::AvApi* av = lib::Av();
    CloseStreamState(av, state_.get());
    channels_ = sourceChannels_ = rate_ = 0;
    frames_ = 0;
    pending_.clear();
    pendingF_.clear();
    floats_ = false;
    pendingAt_ = 0;
    pendingFrame_ = -1;
    ended_ = false;
    path_.clear();
    container_.clear();
    resolution_ = Resolution::Int16;
    statedBits_ = 0;
    lossless_ = false;
    fileSize_ = delivered_ = maxPiece_ = lastEnd_ = lastPacket_ = audioStart_ = lastPacketBytes_ = maxFrameBytes_ = 0;
    sizedContainer_ = false;
    judged_ = false;
    verdict_ = {};
    failureAt_ = -1;
    failure_.clear();
    if (md5_ && av) av->av_free(md5_);
    md5_ = nullptr;
    md5Bytes_ = md5Shift_ = 0;
    md5Mismatch_ = flac_ = false;
    md5Text_.clear();
    std::memset(statedMd5_, 0, sizeof statedMd5_);
}

void MediaStreamDecoder::ClearPending() {
    pending_.clear();
    pendingF_.clear();
    pendingAt_ = 0;
}

void MediaStreamDecoder::Append(const AVFrame* frame) {
    if (PendingValues() == 0) pendingFrame_ = FrameOfStamp(frame->best_effort_timestamp);
    maxPiece_ = std::max<int64_t>(maxPiece_, frame->nb_samples);
    if (md5_) {
        // Every channel's samples, interleaved, into the MD5 of the decode.
        const auto fmt = static_cast<AVSampleFormat>(frame->format);
        const bool planar = fmt == AV_SAMPLE_FMT_S16P || fmt == AV_SAMPLE_FMT_S32P;
        const bool wide = fmt == AV_SAMPLE_FMT_S32 || fmt == AV_SAMPLE_FMT_S32P;
        const int ch = frame->ch_layout.nb_channels;
        std::vector<uint8_t> bytes(static_cast<size_t>(frame->nb_samples) * ch * md5Bytes_);
        size_t at = 0;
        for (int i = 0; i < frame->nb_samples; ++i)
            for (int c = 0; c < ch; ++c) {
                const uint8_t* plane = frame->extended_data[planar ? c : 0];
                const size_t index = planar ? static_cast<size_t>(i) : static_cast<size_t>(i) * ch + c;
                int32_t v;
                if (wide) std::memcpy(&v, plane + index * 4, 4);
                else {
                    int16_t w;
                    std::memcpy(&w, plane + index * 2, 2);
                    v = w;
                }
                v >>= md5Shift_;
                for (int b = 0; b < md5Bytes_; ++b) bytes[at++] = static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * b));
            }
        lib::Av()->av_md5_update(md5_, bytes.data(), bytes.size());
    }
    if (floats_) AppendFrameFloat(frame, sourceChannels_, channels_, &pendingF_);
    else AppendFrame16(frame, sourceChannels_, channels_, &pending_);
}

void MediaStreamDecoder::NoteFailure(int code, int64_t pos) {
    std::string why = lib::TakeAvError();
    if (failureAt_ >= 0 || (code >= 0 && why.empty())) return;
    if (why.empty()) why = "error " + std::to_string(code);
    failureAt_ = std::max<int64_t>(0, pos);
    failure_ = why;
}

// Every failure of the demuxer and the decoder (a returned error or an error in
// their log) is noted with the byte of the packet it came with.
bool MediaStreamDecoder::DecodeNext() {
    const lib::AvApi* av = lib::Av();
    State& s = *state_;
    while (!ended_) {
        const int got = av->avcodec_receive_frame(s.context, s.frame);
        if (got == 0) {
            Append(s.frame);
            av->av_frame_unref(s.frame);
            NoteFailure(0, lastPacket_);
            return true;
        }
        if (got != AVERROR(EAGAIN) && got != AVERROR_EOF) NoteFailure(got, lastPacket_);
        const int read = av->av_read_frame(s.format, s.packet);
        if (read < 0) {
            NoteFailure(read == AVERROR_EOF ? 0 : read, lastEnd_);
            ended_ = true;
            av->avcodec_send_packet(s.context, nullptr);
            int drained;
            while ((drained = av->avcodec_receive_frame(s.context, s.frame)) == 0) {
                Append(s.frame);
                av->av_frame_unref(s.frame);
            }
            NoteFailure(drained == AVERROR_EOF || drained == AVERROR(EAGAIN) ? 0 : drained, lastPacket_);
            if (md5_) {
                unsigned char got[16];
                av->av_md5_final(md5_, got);
                av->av_free(md5_);
                md5_ = nullptr;
                if (std::memcmp(got, statedMd5_, 16) != 0) {
                    const auto hex = [](const unsigned char* d) {
                        char t[33];
                        for (int i = 0; i < 16; ++i) std::snprintf(t + 2 * i, 3, "%02x", d[i]);
                        return std::string(t);
                    };
                    md5Mismatch_ = true;
                    md5Text_ = "damaged: the MD5 of its samples that its STREAMINFO block states at byte 26 is " +
                               hex(statedMd5_) + ", the decoded samples give " + hex(got);
                }
            }
            return PendingValues() > 0;
        }
        NoteFailure(0, lastEnd_);
        if (s.packet->stream_index == s.stream) {
            if (s.packet->pos >= 0) {
                lastPacket_ = s.packet->pos;
                lastPacketBytes_ = s.packet->size;
                lastEnd_ = std::max<int64_t>(lastEnd_, s.packet->pos + s.packet->size);
            }
            const int sent = av->avcodec_send_packet(s.context, s.packet);
            NoteFailure(sent == AVERROR(EAGAIN) ? 0 : sent, lastPacket_);
        }
        av->av_packet_unref(s.packet);
    }
    return false;
}

int64_t MediaStreamDecoder::FrameOfStamp(int64_t stamp) const {
    const State& s = *state_;
    if (stamp == AV_NOPTS_VALUE || !s.format || s.stream < 0 || rate_ <= 0) return -1;
    const AVStream* st = s.format->streams[s.stream];
    if (!st->time_base.den) return -1;
    const int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    return std::llround(static_cast<double>(stamp - start) * st->time_base.num / st->time_base.den * rate_);
}

bool MediaStreamDecoder::SeekToFrame(int64_t frame) {
    const lib::AvApi* av = lib::Av();
    State& s = *state_;
    if (!av || !s.context || frame < 0 || rate_ <= 0) return false;
    const AVStream* st = s.format->streams[s.stream];
    if (!st->time_base.num || !st->time_base.den) return false;
    const int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    const int64_t stamp = start + static_cast<int64_t>(static_cast<double>(frame) / rate_ * st->time_base.den / st->time_base.num);
    if (av->av_seek_frame(s.format, s.stream, stamp, AVSEEK_FLAG_BACKWARD) < 0) return false;
    av->avcodec_flush_buffers(s.context);
    // The decode leaves its order from the start: its MD5 no longer tells anything.
    if (md5_) av->av_free(md5_), md5_ = nullptr;
    ClearPending();
    pendingFrame_ = -1;
    ended_ = false;
    // Decoded pieces are dropped up to the one that holds the frame.
    while (true) {
        if (!DecodeNext() || pendingFrame_ < 0) return false;
        const int64_t have = static_cast<int64_t>(PendingValues()) / channels_;
        if (pendingFrame_ > frame) return false;  // the seek landed past it
        if (pendingFrame_ + have > frame) {
            pendingAt_ = static_cast<size_t>((frame - pendingFrame_) * channels_);
            delivered_ = frame;
            return true;
        }
        ClearPending();
    }
}

template <typename T>
int64_t MediaStreamDecoder::TakeFrames(std::vector<T>& pending, T* out, int64_t frames) {
    int64_t got = 0;
    while (got < frames) {
        if (pendingAt_ >= pending.size()) {
            ClearPending();
            if (!DecodeNext()) break;
            continue;
        }
        const int64_t have = static_cast<int64_t>(pending.size() - pendingAt_) / channels_;
        const int64_t n = std::min(frames - got, have);
        std::memcpy(out + got * channels_, pending.data() + pendingAt_, static_cast<size_t>(n * channels_) * sizeof(T));
        pendingAt_ += static_cast<size_t>(n * channels_);
        got += n;
    }
    delivered_ += got;
    return got;
}

int64_t MediaStreamDecoder::ReadNext(int16_t* out, int64_t frames) {
    if (!state_->context || !out || frames <= 0 || floats_) return 0;
    return TakeFrames(pending_, out, frames);
}

int64_t MediaStreamDecoder::ReadNextFloat(float* out, int64_t frames) {
    if (!state_->context || !out || frames <= 0) return 0;
    if (!floats_) {
        if (delivered_ > 0 || !pending_.empty()) return 0;
        floats_ = true;
    }
    return TakeFrames(pendingF_, out, frames);
}

MediaStreamDecoder::Verdict MediaStreamDecoder::Judge() const {
    if (!ended_ || path_.empty()) return {};
    const std::string frames = frames_ > 0 ? std::to_string(delivered_) + " of its " + std::to_string(frames_) + " frames decode"
                                           : std::to_string(delivered_) + " frames decode";
    // The container's own account first (an Ogg page or an MP4 box cut by the end).
    const std::string header = HeaderDamage(path_);
    if (!header.empty()) return {header + " (" + frames + ")", header.compare(0, 3, "cut") == 0};
    // A lossy codec's decode may end a few pieces short of the told length (its
    // padding and priming, which some containers count).
    const int64_t slack = lossless_ ? 0 : std::max<int64_t>(3 * std::max<int64_t>(maxPiece_, 2048), rate_ / 10);
    const bool shortOfTold = frames_ > 0 && delivered_ + slack < frames_;
    // Where the container states its own extent and is whole, a failure is damage; else
    // a failure in the last packet, with no more than about a packet after it, is the
    // end of a cut file (a file of full length whose later part is noise is damaged).
    if (failureAt_ >= 0) {
        const bool frameSized = maxFrameBytes_ <= 0 || lastPacketBytes_ <= maxFrameBytes_;
        const bool nearEnd = fileSize_ - std::max(failureAt_, lastEnd_) <= std::max<int64_t>(2 * lastPacketBytes_, 4096);
        if (!sizedContainer_ && failureAt_ >= lastPacket_ && shortOfTold && frameSized && nearEnd)
            return {"cut at byte " + std::to_string(fileSize_) + ": " + frames, true};
        return {"damaged at byte " + std::to_string(failureAt_) + " (" + failure_ + "): " + frames, false};
    }
    if (shortOfTold) {
        const int64_t from = std::max(lastEnd_, audioStart_);
        if (sizedContainer_ || fileSize_ - from > 4096)
            return {"damaged at byte " + std::to_string(from) + " (no audio frame decodes from there to the end at byte " +
                        std::to_string(fileSize_) + "): " + frames,
                    false};
        return {"cut at byte " + std::to_string(fileSize_) + ": " + frames, true};
    }
    if (md5Mismatch_) return {md5Text_ + " (" + frames + ")", false};
    return {};
}

std::string MediaStreamDecoder::DamageAfterToldLength() {
    if (!flac_ || !state_->context) return {};
    while (!ended_) {
        ClearPending();
        if (!DecodeNext()) break;
    }
    ClearPending();
    judged_ = false;
    return Damage();
}

std::string MediaStreamDecoder::Damage() const {
    if (!judged_) verdict_ = Judge(), judged_ = ended_;
    return verdict_.text;
}
bool MediaStreamDecoder::Cut() const {
    Damage();
    return verdict_.cut;
}

}  // namespace plat::codec
