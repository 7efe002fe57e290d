#include "platform/codec/MediaStreamDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/codec/AvFrames.h"
#include "platform/codec/CodecTable.h"

namespace plat::codec {

struct MediaStreamDecoder::State : AvStreamState {};

MediaStreamDecoder::MediaStreamDecoder() : state_(std::make_unique<State>()) {}
MediaStreamDecoder::~MediaStreamDecoder() { Close(); }

int MediaStreamDecoder::Open(const std::string& localPath) {
    Close();
    const lib::AvApi* av = lib::Av();
    if (!av || !IsCodecUsable(Codec::MediaStream)) {
        error_ = "no decoder reads media streams";
        return -1;
    }
    State& s = *state_;
    // The demuxer opens the file through its own "file:" protocol, read-only.
    lib::TakeAvError();
    if (OpenLocalMedia(av, &s.format, localPath) < 0) {
        s.format = nullptr;
        error_ = "the file is no media file";
        return -1;
    }
    if (av->avformat_find_stream_info(s.format, nullptr) < 0) {
        // The demuxer's own words say what is wrong with it.
        const std::string why = lib::TakeAvError();
        error_ = "the media file cannot be read" + (why.empty() ? std::string() : " (" + why + ")");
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
        error_ = "no decoder takes the file's audio stream";
        Close();
        return 1;
    }
    const AVStream* st = s.format->streams[s.stream];
    sourceChannels_ = st->codecpar->ch_layout.nb_channels;
    channels_ = std::min(sourceChannels_, 2);
    rate_ = st->codecpar->sample_rate;
    frames_ = StreamDurationFrames(s.format, st, rate_);
    return 0;
}

void MediaStreamDecoder::Close() {
    const lib::AvApi* av = lib::Av();
    CloseStreamState(av, state_.get());
    channels_ = sourceChannels_ = rate_ = 0;
    frames_ = 0;
    pending_.clear();
    pendingAt_ = 0;
    pendingFrame_ = -1;
    ended_ = false;
}

bool MediaStreamDecoder::DecodeNext() {
    const lib::AvApi* av = lib::Av();
    State& s = *state_;
    while (!ended_) {
        if (av->avcodec_receive_frame(s.context, s.frame) == 0) {
            if (pending_.empty()) pendingFrame_ = FrameOfStamp(s.frame->best_effort_timestamp);
            AppendFrame16(s.frame, sourceChannels_, channels_, &pending_);
            av->av_frame_unref(s.frame);
            return true;
        }
        if (av->av_read_frame(s.format, s.packet) < 0) {
            ended_ = true;
            av->avcodec_send_packet(s.context, nullptr);
            while (av->avcodec_receive_frame(s.context, s.frame) == 0) {
                if (pending_.empty()) pendingFrame_ = FrameOfStamp(s.frame->best_effort_timestamp);
                AppendFrame16(s.frame, sourceChannels_, channels_, &pending_);
                av->av_frame_unref(s.frame);
            }
            return !pending_.empty();
        }
        if (s.packet->stream_index == s.stream) av->avcodec_send_packet(s.context, s.packet);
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
    pending_.clear();
    pendingAt_ = 0;
    pendingFrame_ = -1;
    ended_ = false;
    // Decoded pieces are dropped up to the one that holds the frame.
    while (true) {
        if (!DecodeNext() || pendingFrame_ < 0) return false;
        const int64_t have = static_cast<int64_t>(pending_.size()) / channels_;
        if (pendingFrame_ > frame) return false;  // the seek landed past it
        if (pendingFrame_ + have > frame) {
            pendingAt_ = static_cast<size_t>((frame - pendingFrame_) * channels_);
            return true;
        }
        pending_.clear();
        pendingAt_ = 0;
    }
}

int64_t MediaStreamDecoder::ReadNext(int16_t* out, int64_t frames) {
    if (!state_->context || !out || frames <= 0) return 0;
    int64_t got = 0;
    while (got < frames) {
        if (pendingAt_ >= pending_.size()) {
            pending_.clear();
            pendingAt_ = 0;
            if (!DecodeNext()) break;
            continue;
        }
        const int64_t have = static_cast<int64_t>(pending_.size() - pendingAt_) / channels_;
        const int64_t n = std::min(frames - got, have);
        std::memcpy(out + got * channels_, pending_.data() + pendingAt_, static_cast<size_t>(n * channels_) * sizeof(int16_t));
        pendingAt_ += static_cast<size_t>(n * channels_);
        got += n;
    }
    return got;
}

}  // namespace plat::codec
