// Pictures of video files through libav (see VideoFrames.h).
#include "platform/codec/VideoFrames.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/codec/AvFrames.h"
#include "platform/codec/MediaStreamDecoder.h"
#include "platform/os/files/Path.h"

namespace plat::codec {

namespace {

// Three bytes a pixel, rounded up to a multiple of 4: a width of 5 takes 15 bytes and gives a row
// of 16.
int32_t PaddedRowBytes(int32_t width) { return ((3 * width + 3) / 4) * 4; }

// Milliseconds of a stream timestamp, counted from the stream's start.
double StampMs(const AVStream* st, int64_t pts) {
    // Many containers start their clock above zero. With a time base of 1/90000 and a start of
    // 3600, a stamp of 93600 becomes 1000 ms. A stream that tells no start counts from 0.
    const int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    return static_cast<double>(pts - start) * st->time_base.num * 1000.0 / st->time_base.den;
}

// Resets *facts first, so whatever the file doesn't tell stays at its default. With a negative
// videoIndex it stops after the container name, the stream counts and the file's length.
void FillFacts(const AVFormatContext* f, int videoIndex, VideoFileFacts* facts) {
    *facts = VideoFileFacts{};
    facts->container = f->iformat && f->iformat->name ? f->iformat->name : "";
    facts->streams = static_cast<int32_t>(f->nb_streams);
    for (unsigned i = 0; i < f->nb_streams; ++i) {
        const AVCodecParameters* par = f->streams[i]->codecpar;
        // A cover picture is stored as a video stream of its own and isn't counted as one here.
        if (par->codec_type == AVMEDIA_TYPE_VIDEO && !(f->streams[i]->disposition & AV_DISPOSITION_ATTACHED_PIC))
            ++facts->videoStreams;
        if (par->codec_type == AVMEDIA_TYPE_AUDIO) ++facts->audioStreams;
    }
    // The container's duration is in microseconds. It stands unless the video stream tells its own
    // length below.
    if (f->duration > 0) facts->lengthMs = f->duration / 1000;
    if (videoIndex < 0) return;
    const AVStream* st = f->streams[videoIndex];
    const AVCodecParameters* par = st->codecpar;
    facts->width = par->width;
    facts->height = par->height;
    // The average rate goes first; the demuxer's base rate steps in when the average isn't known.
    AVRational r = st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0 ? st->avg_frame_rate : st->r_frame_rate;
    if (r.num > 0 && r.den > 0) facts->frameRate = static_cast<double>(r.num) / r.den;
    AVRational sar = par->sample_aspect_ratio.num > 0 ? par->sample_aspect_ratio : st->sample_aspect_ratio;
    // Square pixels leave the aspect at 0. For 720x576 with pixels of 16:15 the products are 11520
    // and 8640, their greatest common divisor is 2880, and the result is 4:3.
    if (sar.num > 0 && sar.den > 0 && par->width > 0 && par->height > 0 && !(sar.num == 1 && sar.den == 1)) {
        // Display aspect = width x sar : height, reduced.
        int64_t x = static_cast<int64_t>(par->width) * sar.num, y = static_cast<int64_t>(par->height) * sar.den;
        int64_t a = x, b = y;
        while (b) {
            const int64_t t = a % b;
            a = b;
            b = t;
        }
        if (a > 0) {
            facts->aspectX = static_cast<int32_t>(x / a);
            facts->aspectY = static_cast<int32_t>(y / a);
        }
    }
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
        facts->lengthMs = static_cast<int64_t>(std::llround(static_cast<double>(st->duration) * st->time_base.num * 1000.0 /
                                                           st->time_base.den));
    // An unknown field order counts as progressive.
    facts->interlaced = par->field_order != AV_FIELD_PROGRESSIVE && par->field_order != AV_FIELD_UNKNOWN;
}

}  // namespace

// A file without video still gives true, with its counts and length filled in. The names are
// copied into strings, so *facts stays valid after the input is closed.
bool ReadVideoFileFacts(const std::string& localPath, VideoFileFacts* facts) {
    const lib::AvApi* av = lib::Av();
    if (!av || !facts) return false;
    AVFormatContext* f = nullptr;
    if (OpenLocalMedia(av, &f, localPath) < 0) return false;
    if (av->avformat_find_stream_info(f, nullptr) < 0) {
        av->avformat_close_input(&f);
        return false;
    }
    const int v = av->av_find_best_stream(f, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    FillFacts(f, v, facts);
    if (v >= 0) {
        const AVCodec* c = av->avcodec_find_decoder(f->streams[v]->codecpar->codec_id);
        facts->videoCodec = c && c->name ? c->name : "";
    }
    av->avformat_close_input(&f);
    return true;
}

// Pictures move from the decoder into ahead, and from there into shown. haveShown and haveAhead
// tell whether each frame holds a picture, and shownMs and aheadMs mean something only then. ended
// means the decoder gives no more until a seek flushes it.
struct VideoFrameReader::State {
    AVFormatContext* format = nullptr;
    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* shown = nullptr;    // the picture delivered last (or decoded up to the asked time)
    AVFrame* ahead = nullptr;    // a picture decoded past the asked time, kept for the next call
    SwsContext* scale = nullptr;
    int stream = -1;
    bool haveShown = false, haveAhead = false, ended = false;
    double shownMs = -1, aheadMs = -1;
    int scaleW = 0, scaleH = 0, scaleFormat = -1;
};

VideoFrameReader::VideoFrameReader() : s_(std::make_unique<State>()) {}
VideoFrameReader::~VideoFrameReader() { Close(); }

bool VideoFrameReader::IsOpen() const { return s_->context != nullptr; }

// Works on a half-opened or already closed reader, since each pointer is tested first. Resetting
// State and the facts afterwards keeps a second call from freeing anything twice.
void VideoFrameReader::Close() {
    const lib::AvApi* av = lib::Av();
    const lib::SwsApi* sws = lib::Sws();
    State& s = *s_;
    if (s.scale && sws) sws->sws_freeContext(s.scale);
    if (av) {
        if (s.shown) av->av_frame_free(&s.shown);
        if (s.ahead) av->av_frame_free(&s.ahead);
        if (s.packet) av->av_packet_free(&s.packet);
        if (s.context) av->avcodec_free_context(&s.context);
        if (s.format) av->avformat_close_input(&s.format);
    }
    s = State{};
    facts_ = VideoFileFacts{};
    outW_ = outH_ = 0;
}

// Whatever was open before is closed first, even when the new file then fails to open. After a
// failure IsOpen() is false, because it looks at the context that Close() clears.
bool VideoFrameReader::Open(const std::string& localPath, int32_t outWidth, int32_t outHeight) {
    Close();
    const lib::AvApi* av = lib::Av();
    if (!av || !lib::Sws()) return false;
    State& s = *s_;
    if (OpenLocalMedia(av, &s.format, localPath) < 0) {
        s.format = nullptr;
        return false;
    }
    if (av->avformat_find_stream_info(s.format, nullptr) < 0) {
        Close();
        return false;
    }
    s.stream = av->av_find_best_stream(s.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (s.stream < 0) {
        Close();
        return false;
    }
    FillFacts(s.format, s.stream, &facts_);
    const AVCodecParameters* par = s.format->streams[s.stream]->codecpar;
    const AVCodec* codec = av->avcodec_find_decoder(par->codec_id);
    facts_.videoCodec = codec && codec->name ? codec->name : "";
    s.context = codec ? av->avcodec_alloc_context3(codec) : nullptr;
    s.packet = av->av_packet_alloc();
    s.shown = av->av_frame_alloc();
    s.ahead = av->av_frame_alloc();
    if (!s.context || !s.packet || !s.shown || !s.ahead || av->avcodec_parameters_to_context(s.context, par) < 0 ||
        av->avcodec_open2(s.context, codec, nullptr) < 0 || par->width <= 0 || par->height <= 0) {
        Close();
        return false;
    }
    // Each side falls back by itself: asking for 320x0 of a 720x576 picture gives 320x576, with no
    // aspect kept.
    outW_ = outWidth > 0 ? outWidth : par->width;
    outH_ = outHeight > 0 ? outHeight : par->height;
    return true;
}

bool VideoFrameReader::PictureAt(int64_t ms, std::vector<uint8_t>* rows, int64_t* startMs, int64_t* endMs) {
    const lib::AvApi* av = lib::Av();
    const lib::SwsApi* sws = lib::Sws();
    State& s = *s_;
    if (!s.context || !av || !sws || ms < 0) return false;
    ms = std::min<int64_t>(ms, int64_t{1} << 40);  // far past any end: the last picture
    const AVStream* st = s.format->streams[s.stream];
    const double frameMs = facts_.frameRate > 0 ? 1000.0 / facts_.frameRate : 40.0;
    // The inverse of StampMs, with negative times clamped to the stream's start. Both frames are
    // dropped because they belong to the old position, and the flush also takes the decoder out of
    // its drained state so that it accepts packets again.
    auto seekTo = [&](double targetMs) {
        const int64_t start = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
        const int64_t target =
            start + static_cast<int64_t>(std::max(0.0, targetMs) * st->time_base.den / (1000.0 * st->time_base.num));
        av->av_seek_frame(s.format, s.stream, target, AVSEEK_FLAG_BACKWARD);
        av->avcodec_flush_buffers(s.context);
        av->av_frame_unref(s.shown);
        av->av_frame_unref(s.ahead);
        s.haveShown = s.haveAhead = s.ended = false;
        s.shownMs = s.aheadMs = -1;
    };
    // An earlier time, or one more than two seconds ahead of what was decoded: seek to
    // the key picture before it and decode forward from there. A demuxer that lands
    // after the time is asked again a second earlier, then at the start.
    const double wanted = static_cast<double>(ms);
    // The furthest time decoded so far. With shown at 1000 and ahead at 1040, a request for 3000
    // decodes forward and one for 3041 seeks.
    const double known = s.haveAhead ? s.aheadMs : s.shownMs;
    int tries = 0;
    // The middle case is a reader that has moved on without a picture to show, such as after a
    // request before the first one. A freshly opened reader meets none of the three and decodes
    // from the beginning, whatever time is asked.
    if ((s.haveShown && wanted < s.shownMs - 1e-6) || (!s.haveShown && (s.ended || s.haveAhead)) ||
        (s.haveShown && wanted > known + 2000.0)) {
        seekTo(wanted);
        tries = 1;
    }
    for (;;) {
        // Decode until a picture starts after ms; the one before it is shown.
        for (;;) {
            if (s.haveAhead) {
                // With pictures at 0, 40 and 80 and a request for 50, those at 0 and 40 pass
                // through shown and the one at 80 stays in ahead. The small tolerance absorbs
                // rounding in the stamps.
                if (s.aheadMs > wanted + 1e-6) break;
                // The move hands over the reference without copying pixels and leaves ahead blank
                // for the next decode. It overwrites its target without freeing it, so shown must
                // be released first.
                av->av_frame_unref(s.shown);
                av->av_frame_move_ref(s.shown, s.ahead);
                s.shownMs = s.aheadMs;
                s.haveShown = true;
                s.haveAhead = false;
            }
            if (s.ended) break;
            const int r = av->avcodec_receive_frame(s.context, s.ahead);
            if (r == 0) {
                const int64_t pts = s.ahead->best_effort_timestamp != AV_NOPTS_VALUE ? s.ahead->best_effort_timestamp
                                                                                     : s.ahead->pts;
                // A picture without any stamp is placed one frame length after the last shown one,
                // or at 0 when there is none.
                s.aheadMs = pts != AV_NOPTS_VALUE ? StampMs(st, pts) : (s.haveShown ? s.shownMs + frameMs : 0.0);
                s.haveAhead = true;
                continue;
            }
            // Both the end of a drained stream and a decoding error land here. The last shown
            // picture remains, so a time past the end still gets it.
            if (r != AVERROR(EAGAIN)) {
                s.ended = true;
                continue;
            }
            // The decoder wants more data.
            for (;;) {
                if (av->av_read_frame(s.format, s.packet) < 0) {
                    // The null packet makes the decoder hand out the pictures it still holds back
                    // for reordering; after them it reports the end.
                    av->avcodec_send_packet(s.context, nullptr);  // drain
                    break;
                }
                const bool ours = s.packet->stream_index == s.stream;
                // Packets of other streams are dropped. After one packet of ours the decoder is
                // asked again, since that may already complete a picture.
                if (ours) av->avcodec_send_packet(s.context, s.packet);
                av->av_packet_unref(s.packet);
                if (ours) break;
            }
        }
        // Without a first seek there is no retry, as decoding already ran from where the reader
        // stood. Otherwise the targets are wanted, wanted - 1000 and the start, and after the
        // third the search gives up.
        if (s.haveShown || tries == 0 || tries >= 3) break;
        seekTo(tries == 1 ? wanted - 1000.0 : -1.0);
        ++tries;
    }
    if (!s.haveShown) return false;
    // Convert the shown picture into bottom-up rows: libswscale writes top-down, so it
    // starts at the last stored row with a negative stride.
    const AVFrame* f = s.shown;
    // The converter is kept between calls and rebuilt when the source size or pixel format
    // changes, which can happen within a stream. The output size is fixed by Open().
    if (!s.scale || s.scaleW != f->width || s.scaleH != f->height || s.scaleFormat != f->format) {
        if (s.scale) sws->sws_freeContext(s.scale);
        s.scale = sws->sws_getContext(f->width, f->height, static_cast<AVPixelFormat>(f->format), outW_, outH_,
                                      AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
        s.scaleW = f->width;
        s.scaleH = f->height;
        s.scaleFormat = f->format;
        if (!s.scale) return false;
    }
    const int32_t stride = PaddedRowBytes(outW_);
    // libswscale may write whole vector blocks past a row's end: the first row it
    // writes is the buffer's last, so the buffer has room behind it that is cut off
    // afterwards.
    constexpr size_t kScaleSlack = 256;
    const size_t bytes = static_cast<size_t>(stride) * outH_;
    rows->assign(bytes + kScaleSlack, 0);
    // For 5x3 pixels the stride is 16 and the buffer proper 48 bytes: the top row goes to offset
    // 32, the next to 16 and the last to 0.
    uint8_t* dst[4] = {rows->data() + static_cast<size_t>(stride) * (outH_ - 1), nullptr, nullptr, nullptr};
    int dstStride[4] = {-stride, 0, 0, 0};
    sws->sws_scale(s.scale, f->data, f->linesize, 0, f->height, dst, dstStride);
    rows->resize(bytes);
    if (startMs) *startMs = static_cast<int64_t>(std::floor(s.shownMs + 0.5));
    if (endMs) {
        // The next picture's start is the true end. One frame length, 40 ms when the rate is
        // unknown, stands in when no later picture was decoded.
        double end = s.shownMs + frameMs;
        if (s.haveAhead && s.aheadMs > s.shownMs) end = s.aheadMs;
        *endMs = static_cast<int64_t>(std::floor(end + 0.5));
    }
    return true;
}

// The header is written with empty size fields, the samples follow, and the sizes are filled in
// once known. All of it goes to a ".part" file, so wavPath gets its content only through the final
// rename.
bool ExtractSoundToWav(const std::string& localPath, const std::string& wavPath, std::string* error) {
    MediaStreamDecoder d;
    if (d.Open(localPath) != 0) {
        if (error) *error = d.Error().empty() ? "the file holds no sound" : d.Error();
        return false;
    }
    const std::string temp = wavPath + ".part";
    FILE* out = std::fopen(temp.c_str(), "wb");
    if (!out) {
        if (error) *error = "cannot write " + temp;
        return false;
    }
    // WAV is little-endian, so the bytes are split by hand and don't depend on the machine's own
    // order.
    auto put32 = [&](uint32_t v) {
        const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                              static_cast<uint8_t>(v >> 24)};
        std::fwrite(b, 1, 4, out);
    };
    auto put16 = [&](uint16_t v) {
        const uint8_t b[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
        std::fwrite(b, 1, 2, out);
    };
    const int ch = d.Channels(), rate = d.Rate();
    // The fixed header takes 44 bytes: RIFF size at offset 4, format record from 20, data size at
    // 40, samples from 44.
    std::fwrite("RIFF\0\0\0\0WAVEfmt ", 1, 16, out);
    put32(16);
    put16(1);
    put16(static_cast<uint16_t>(ch));
    put32(static_cast<uint32_t>(rate));
    put32(static_cast<uint32_t>(rate * ch * 2));
    put16(static_cast<uint16_t>(ch * 2));
    put16(16);
    std::fwrite("data\0\0\0\0", 1, 8, out);
    std::vector<int16_t> block(static_cast<size_t>(4096) * ch);
    uint64_t bytes = 0;
    bool ok = true;
    for (;;) {
        const int64_t n = d.ReadNext(block.data(), 4096);
        if (n <= 0) break;
        for (int64_t i = 0; i < n * ch; ++i) put16(static_cast<uint16_t>(block[static_cast<size_t>(i)]));
        bytes += static_cast<uint64_t>(n) * ch * 2;
        // The size fields have 32 bits. The limit leaves room for the 36 added to the RIFF size
        // below; a longer sound fails instead of wrapping.
        if (bytes > 0xFFFFFF00u) {
            ok = false;
            break;
        }
    }
    ok = ok && std::fseek(out, 4, SEEK_SET) == 0;
    // The RIFF size leaves out its own first 8 bytes, so it is 44 - 8 plus the samples: one second
    // of 48000 Hz stereo has 192000 bytes and gives 192036.
    if (ok) put32(static_cast<uint32_t>(36 + bytes));
    ok = ok && std::fseek(out, 40, SEEK_SET) == 0;
    if (ok) put32(static_cast<uint32_t>(bytes));
    // fclose stands first so that the file is closed even after an earlier failure; it also
    // reports a failed last flush.
    ok = std::fclose(out) == 0 && ok;
    if (!ok) {
        std::remove(temp.c_str());
        if (error) *error = "cannot write " + wavPath;
        return false;
    }
    if (std::rename(temp.c_str(), wavPath.c_str()) != 0) {
        std::remove(temp.c_str());
        if (error) *error = "cannot write " + wavPath;
        return false;
    }
    return true;
}

}  // namespace plat::codec
