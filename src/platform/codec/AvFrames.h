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
    return static_cast<int16_t>(std::clamp(std::nearbyint(v * 32768.0), -32768.0, 32767.0));
}

// Appends the frame's first `keep` channels of its `channels` to *out.
inline void AppendFrame16(const AVFrame* f, int channels, int keep, std::vector<int16_t>* out) {
    const auto fmt = static_cast<AVSampleFormat>(f->format);
    const bool planar = fmt == AV_SAMPLE_FMT_U8P || fmt == AV_SAMPLE_FMT_S16P || fmt == AV_SAMPLE_FMT_S32P ||
                        fmt == AV_SAMPLE_FMT_FLTP || fmt == AV_SAMPLE_FMT_DBLP;
    const size_t base = out->size();
    out->resize(base + static_cast<size_t>(f->nb_samples) * keep);
    for (int i = 0; i < f->nb_samples; ++i)
        for (int c = 0; c < keep; ++c) {
            const uint8_t* d = f->extended_data[planar ? c : 0];
            const int k = planar ? i : i * channels + c;
            int16_t v = 0;
            switch (fmt) {
                case AV_SAMPLE_FMT_U8: case AV_SAMPLE_FMT_U8P: v = static_cast<int16_t>((d[k] - 128) << 8); break;
                case AV_SAMPLE_FMT_S16: case AV_SAMPLE_FMT_S16P: v = reinterpret_cast<const int16_t*>(d)[k]; break;
                case AV_SAMPLE_FMT_S32: case AV_SAMPLE_FMT_S32P: v = static_cast<int16_t>(reinterpret_cast<const int32_t*>(d)[k] >> 16); break;
                case AV_SAMPLE_FMT_FLT: case AV_SAMPLE_FMT_FLTP: v = SampleFromFloat16(reinterpret_cast<const float*>(d)[k]); break;
                case AV_SAMPLE_FMT_DBL: case AV_SAMPLE_FMT_DBLP: v = SampleFromFloat16(reinterpret_cast<const double*>(d)[k]); break;
                default: break;
            }
            (*out)[base + static_cast<size_t>(i) * keep + c] = v;
        }
}

}  // namespace plat::codec
