// Windows Media audio files (see WmaWriter.h).
#include "platform/codec/WmaWriter.h"

#include <cstring>

#include "platform/codec/CodecLibraries.h"

namespace plat::codec {

// Encodes float audio to wmav2 and writes it into an ASF file. Open builds the muxer, the encoder
// and the header; WriteFloat gathers samples in `pending` and passes each full codec frame to
// EncodeFrame, which writes the resulting packets; Close encodes the rest, flushes the encoder,
// writes the trailer and frees everything. This state exists from Open until Release, and Release
// is also the way out of each failed step in Open.
struct WmaWriter::State {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    std::vector<float> pending;  // interleaved frames not yet a whole codec frame
    int channels = 2;
    // Start time of the next frame, counted in samples per channel.
    int64_t pts = 0;
    // Gates WriteFloat and the trailer, neither of which makes sense without a header in the file.
    bool headerWritten = false;
    // Stays set once a packet could not be written, so later calls and Close report the failure
    // too.
    bool failed = false;
};

// Frees without finishing the file: pending samples and the trailer are written by Close alone.
WmaWriter::~WmaWriter() { Release(); }

namespace {
// Read by Available only; CanEncode and Open do not look at it.
bool g_wmaEncoderHidden = false;
}

void WmaWriter::HideEncoderForTest(bool hide) { g_wmaEncoderHidden = hide; }

bool WmaWriter::Available() {
    if (g_wmaEncoderHidden) return false;
    const lib::AvApi* av = lib::Av();
    return av && av->avcodec_find_encoder_by_name("wmav2") != nullptr;
}

// Finds out by opening a trial encoder with the same rate, layout, sample format and bit rate
// settings as Open uses, then frees it. No file is touched.
bool WmaWriter::CanEncode(int rate, int channels, int bitsPerSecond) {
    const lib::AvApi* av = lib::Av();
    if (!av) return false;
    const AVCodec* codec = av->avcodec_find_encoder_by_name("wmav2");
    if (!codec) return false;
    AVCodecContext* c = av->avcodec_alloc_context3(codec);
    if (!c) return false;
    c->sample_rate = rate;
    av->av_channel_layout_default(&c->ch_layout, channels);
    c->sample_fmt = AV_SAMPLE_FMT_FLTP;
    c->bit_rate = bitsPerSecond;
    const bool ok = av->avcodec_open2(c, codec, nullptr) >= 0;
    av->avcodec_free_context(&c);
    return ok;
}

bool WmaWriter::Open(const std::string& path, int rate, int channels, int bitsPerSecond,
                     const std::map<std::string, std::string>& attributes) {
    // A file still open from an earlier call is dropped here without a trailer, so Close has to
    // come before the next Open.
    Release();
    const lib::AvApi* av = lib::Av();
    if (!av) return false;
    const AVCodec* codec = av->avcodec_find_encoder_by_name("wmav2");
    if (!codec) return false;
    s_ = new State;
    s_->channels = channels;
    if (av->avformat_alloc_output_context2(&s_->format, nullptr, "asf", path.c_str()) < 0 || !s_->format) return Release(), false;
    s_->codec = av->avcodec_alloc_context3(codec);
    if (!s_->codec) return Release(), false;
    s_->codec->sample_rate = rate;
    av->av_channel_layout_default(&s_->codec->ch_layout, channels);
    s_->codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    s_->codec->bit_rate = bitsPerSecond;
    // Must be set before the encoder is opened, because that is when it decides to put its setup
    // data into the context instead of the packets.
    if (s_->format->oformat->flags & AVFMT_GLOBALHEADER) s_->codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (av->avcodec_open2(s_->codec, codec, nullptr) < 0) return Release(), false;
    s_->stream = av->avformat_new_stream(s_->format, nullptr);
    // Copied after opening, when the setup data and block size the header needs are known.
    if (!s_->stream || av->avcodec_parameters_from_context(s_->stream->codecpar, s_->codec) < 0) return Release(), false;
    // Only a proposal: writing the header may replace it, which is why EncodeFrame converts times
    // with the stream's own value.
    s_->stream->time_base = AVRational{1, rate};
    // Attributes go into the header, so they have to be in place before it is written; empty texts
    // are left out.
    for (const auto& [key, value] : attributes)
        if (!value.empty()) av->av_dict_set(&s_->format->metadata, key.c_str(), value.c_str(), 0);
    if (av->avio_open(&s_->format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) return Release(), false;
    if (av->avformat_write_header(s_->format, nullptr) < 0) return Release(), false;
    s_->headerWritten = true;
    s_->frame = av->av_frame_alloc();
    s_->packet = av->av_packet_alloc();
    // Decoders give the samples of a frame with the next one: a first frame of silence
    // makes the decode start with the first sample written.
    s_->pending.assign(static_cast<size_t>(s_->codec->frame_size) * channels, 0.0f);
    return s_->frame && s_->packet ? true : (Release(), false);
}

// Without `flush`, takes up to one codec frame from `pending`; with it, signals the end of input.
// Both ways then write out the packets that are ready.
bool WmaWriter::EncodeFrame(bool flush) {
    const lib::AvApi* av = lib::Av();
    int rc = 0;
    if (!flush) {
        const int n = s_->codec->frame_size;
        av->av_frame_unref(s_->frame);
        s_->frame->format = s_->codec->sample_fmt;
        s_->frame->nb_samples = n;
        s_->frame->sample_rate = s_->codec->sample_rate;
        s_->frame->ch_layout = s_->codec->ch_layout;
        if (av->av_frame_get_buffer(s_->frame, 0) < 0) return false;
        const int available = static_cast<int>(s_->pending.size()) / s_->channels;
        for (int c = 0; c < s_->channels; ++c) {
            auto* plane = reinterpret_cast<float*>(s_->frame->data[c]);
            // Spreads interleaved samples over one plane per channel and fills a short frame with
            // silence.
            for (int i = 0; i < n; ++i) plane[i] = i < available ? s_->pending[static_cast<size_t>(i * s_->channels + c)] : 0.0f;
        }
        s_->frame->pts = s_->pts;
        s_->pts += n;
        // A short last frame removes only what was there: with 500 samples per channel waiting and
        // a frame of 2048, 500 are erased and `pending` ends up empty.
        const size_t used = static_cast<size_t>(std::min(n, available) * s_->channels);
        s_->pending.erase(s_->pending.begin(), s_->pending.begin() + static_cast<long>(used));
        rc = av->avcodec_send_frame(s_->codec, s_->frame);
    } else {
        rc = av->avcodec_send_frame(s_->codec, nullptr);
    }
    if (rc < 0) return false;
    while (av->avcodec_receive_packet(s_->codec, s_->packet) >= 0) {
        s_->packet->stream_index = s_->stream->index;
        s_->packet->pts = s_->packet->dts = s_->packet->pts;
        // Packets are timed in samples; the stream's time base is the muxer's.
        const AVRational from{1, s_->codec->sample_rate};
        auto rescale = [&](int64_t t) {
            // Multiplies before dividing to keep precision: sample 2048 at 44100 Hz in a 1/1000
            // time base becomes 2048000 / 44100 = 46. An unset time is passed on unchanged, as
            // scaling would turn its marker into a number.
            return t == AV_NOPTS_VALUE ? t : t * from.num * s_->stream->time_base.den / (static_cast<int64_t>(from.den) * s_->stream->time_base.num);
        };
        s_->packet->pts = rescale(s_->packet->pts);
        s_->packet->dts = rescale(s_->packet->dts);
        s_->packet->duration = rescale(s_->packet->duration);
        // A failed write is remembered but the loop goes on, so the encoder is still emptied.
        if (av->av_interleaved_write_frame(s_->format, s_->packet) < 0) s_->failed = true;
        av->av_packet_unref(s_->packet);
    }
    return !s_->failed;
}

bool WmaWriter::WriteFloat(const float* samples, int32_t frames) {
    if (!s_ || !s_->headerWritten) return false;
    s_->pending.insert(s_->pending.end(), samples, samples + static_cast<size_t>(frames) * s_->channels);
    // Leaves less than one codec frame behind. The silent frame stored by Open already fills one,
    // so it goes out with the first call.
    while (static_cast<int>(s_->pending.size()) >= s_->codec->frame_size * s_->channels)
        if (!EncodeFrame(false)) return false;
    return true;
}

bool WmaWriter::Close() {
    if (!s_) return false;
    bool ok = s_->headerWritten;
    if (ok) {
        // The remainder goes in before the flush because the encoder takes no frames after it.
        if (!s_->pending.empty()) ok = EncodeFrame(false);
        // The call stands before `&& ok` so that flushing and the trailer are attempted even when
        // an earlier step failed.
        ok = EncodeFrame(true) && ok;
        ok = lib::Av()->av_write_trailer(s_->format) >= 0 && ok;
    }
    ok = ok && !s_->failed;
    Release();
    return ok;
}

// Copes with a half-built state, since Open calls it at any stage. The library pointer needs no
// check: a state is created only after the library was found.
void WmaWriter::Release() {
    if (!s_) return;
    const lib::AvApi* av = lib::Av();
    // The file handle hangs on the format context, so it is closed before that context is freed.
    if (s_->format && s_->format->pb) av->avio_closep(&s_->format->pb);
    if (s_->format) av->avformat_free_context(s_->format);
    av->avcodec_free_context(&s_->codec);
    av->av_frame_free(&s_->frame);
    av->av_packet_free(&s_->packet);
    delete s_;
    s_ = nullptr;
}

}  // namespace plat::codec
