// Decoded frames of libavcodec as interleaved 16-bit samples, whatever the decoder's
// sample format (integer or float, packed or planar).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/codec/CodecLibraries.h"

namespace plat::codec {

// Opens a local file for demuxing. Only the file itself is read: the demuxer and
// whatever it opens in turn (a playlist's entries, a reference to another file) may
// use the "file" protocol and no other, so a file never makes the program reach the
// network. < 0 when the file cannot be opened.
inline int OpenLocalMedia(const lib::AvApi* av, AVFormatContext** format, const std::string& localPath) {
    AVDictionary* options = nullptr;
    av->av_dict_set(&options, "protocol_whitelist", "file", 0);
    const int r = av->avformat_open_input(format, ("file:" + localPath).c_str(), nullptr, &options);
    av->av_dict_free(&options);
    return r;
}

inline int16_t SampleFromFloat16(double v) {
    if (std::isnan(v)) return 0;  // a damaged stream's NaN is silence
    return static_cast<int16_t>(std::clamp(std::nearbyint(v * 32768.0), -32768.0, 32767.0));
}

// A demuxed file and the decoder of one of its streams.
struct AvStreamState {
    AVFormatContext* format = nullptr;
    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
};

// Sets up the decoder of stream s->stream of the open file: false when no decoder
// takes it or it names no channels or rate (what was made stays for the close).
inline bool OpenStreamDecoder(const lib::AvApi* av, AvStreamState* s) {
    const AVCodecParameters* par = s->format->streams[s->stream]->codecpar;
    const AVCodec* codec = av->avcodec_find_decoder(par->codec_id);
    s->context = codec ? av->avcodec_alloc_context3(codec) : nullptr;
    s->packet = av->av_packet_alloc();
    s->frame = av->av_frame_alloc();
    if (!s->context || !s->packet || !s->frame || av->avcodec_parameters_to_context(s->context, par) < 0) return false;
    // A lossless codec's frames carry checksums (FLAC's CRC-16 of each frame): the
    // decoder checks them and logs a frame whose bytes fail, so that damage is named.
    const AVCodecDescriptor* desc = av->avcodec_descriptor_get(par->codec_id);
    if (desc && (desc->props & AV_CODEC_PROP_LOSSLESS)) s->context->err_recognition |= AV_EF_CRCCHECK;
    return av->avcodec_open2(s->context, codec, nullptr) >= 0 && par->ch_layout.nb_channels >= 1 && par->sample_rate > 0;
}

// Frees what the state holds and empties it.
inline void CloseStreamState(const lib::AvApi* av, AvStreamState* s) {
    if (av) {
        if (s->frame) av->av_frame_free(&s->frame);
        if (s->packet) av->av_packet_free(&s->packet);
        if (s->context) av->avcodec_free_context(&s->context);
        if (s->format) av->avformat_close_input(&s->format);
    }
    *s = AvStreamState{};
}

// The stream's length in frames at `rate` from its own duration, else the file's; 0
// when neither is told.
inline int64_t StreamDurationFrames(const AVFormatContext* format, const AVStream* st, int rate) {
    const double timeBase = st->time_base.den ? static_cast<double>(st->time_base.num) / st->time_base.den : 0;
    if (st->duration != AV_NOPTS_VALUE && st->duration > 0) return std::llround(st->duration * timeBase * rate);
    if (format->duration > 0) return std::llround(static_cast<double>(format->duration) / AV_TIME_BASE * rate);
    return 0;
}

// Appends the frame's first `keep` channels of its `channels` to *out, each value made
// by value(format, data, index). A damaged stream's frame may carry fewer channels than
// its stream says: the frame's own count lays out its data, and a channel it lacks is
// silence (T{}).
template <typename T, typename Value>
inline void AppendFrameValues(const AVFrame* f, int channels, int keep, std::vector<T>* out, Value value) {
    const auto fmt = static_cast<AVSampleFormat>(f->format);
    const bool planar = fmt == AV_SAMPLE_FMT_U8P || fmt == AV_SAMPLE_FMT_S16P || fmt == AV_SAMPLE_FMT_S32P ||
                        fmt == AV_SAMPLE_FMT_FLTP || fmt == AV_SAMPLE_FMT_DBLP;
    const int have = f->ch_layout.nb_channels > 0 ? f->ch_layout.nb_channels : channels;
    const size_t base = out->size();
    out->resize(base + static_cast<size_t>(f->nb_samples) * keep);
    for (int i = 0; i < f->nb_samples; ++i)
        for (int c = 0; c < keep; ++c) {
            const uint8_t* d = c < have ? f->extended_data[planar ? c : 0] : nullptr;
            const int k = planar ? i : i * have + c;
            (*out)[base + static_cast<size_t>(i) * keep + c] = d ? value(fmt, d, k) : T{};
        }
}

// The frame's values as 16-bit samples.
inline void AppendFrame16(const AVFrame* f, int channels, int keep, std::vector<int16_t>* out) {
    AppendFrameValues(f, channels, keep, out, [](AVSampleFormat fmt, const uint8_t* d, int k) -> int16_t {
        switch (fmt) {
            case AV_SAMPLE_FMT_U8: case AV_SAMPLE_FMT_U8P: return static_cast<int16_t>((d[k] - 128) << 8);
            case AV_SAMPLE_FMT_S16: case AV_SAMPLE_FMT_S16P: return reinterpret_cast<const int16_t*>(d)[k];
            case AV_SAMPLE_FMT_S32: case AV_SAMPLE_FMT_S32P: return static_cast<int16_t>(reinterpret_cast<const int32_t*>(d)[k] >> 16);
            case AV_SAMPLE_FMT_FLT: case AV_SAMPLE_FMT_FLTP: return SampleFromFloat16(reinterpret_cast<const float*>(d)[k]);
            case AV_SAMPLE_FMT_DBL: case AV_SAMPLE_FMT_DBLP: return SampleFromFloat16(reinterpret_cast<const double*>(d)[k]);
            default: return 0;
        }
    });
}

// The same as floats of full scale 1.0: integers are divided by their range, so a
// 16- or 24-bit value stays exact.
inline void AppendFrameFloat(const AVFrame* f, int channels, int keep, std::vector<float>* out) {
    AppendFrameValues(f, channels, keep, out, [](AVSampleFormat fmt, const uint8_t* d, int k) -> float {
        double v = 0;
        switch (fmt) {
            case AV_SAMPLE_FMT_U8: case AV_SAMPLE_FMT_U8P: v = (d[k] - 128) / 128.0; break;
            case AV_SAMPLE_FMT_S16: case AV_SAMPLE_FMT_S16P: v = reinterpret_cast<const int16_t*>(d)[k] / 32768.0; break;
            case AV_SAMPLE_FMT_S32: case AV_SAMPLE_FMT_S32P: v = reinterpret_cast<const int32_t*>(d)[k] / 2147483648.0; break;
            case AV_SAMPLE_FMT_FLT: case AV_SAMPLE_FMT_FLTP: v = reinterpret_cast<const float*>(d)[k]; break;
            case AV_SAMPLE_FMT_DBL: case AV_SAMPLE_FMT_DBLP: v = reinterpret_cast<const double*>(d)[k]; break;
            default: break;
        }
        if (std::isnan(v)) v = 0;  // a damaged stream's NaN is silence
        return static_cast<float>(v);
    });
}

}  // namespace plat::codec
