/*
 * Decodes the sound track of an AVI file into interleaved 16-bit samples that can be read from any
 * frame. Open picks the stream, sets up its decoder and takes length and format from it; without
 * an open decoder Read16 returns -1. Read16 serves from pending_, whose first frame is number
 * pendingStart_, and calls DecodeNext for more samples or SeekTo to jump. A pendingStart_ of -1
 * means the position is unknown until the next decoded frame's time stamp sets it. Close frees the
 * decoder and drops the held samples, and also runs at the start of Open and in the destructor.
 */
#include "platform/codec/AviSoundDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/codec/AvFrames.h"
#include "platform/codec/CodecTable.h"
#include "platform/os/files/File.h"

namespace plat::codec {

struct AviSoundDecoder::State : AvStreamState {
    double timeBase = 0;
};


AviSoundDecoder::AviSoundDecoder() : state_(std::make_unique<State>()) {}
AviSoundDecoder::~AviSoundDecoder() { Close(); }

// Bytes 4 to 7 hold the RIFF size and are not compared; a file shorter than 12 bytes fails the
// read and counts as no AVI.
bool AviSoundDecoder::IsAviFile(const std::string& localPath) {
    os::File f;
    uint8_t h[12];
    return f.Open(localPath, os::OpenMode::Read) && f.Read(h, 12) == 12 && std::memcmp(h, "RIFF", 4) == 0 &&
           std::memcmp(h + 8, "AVI ", 4) == 0;
}

bool AviSoundDecoder::Open(const std::string& localPath) {
    Close();
    const lib::AvApi* av = lib::Av();
    if (!av || !IsCodecUsable(Codec::AviSound)) {
        error_ = "no codec reads AVI sound tracks";
        return false;
    }
    if (!IsAviFile(localPath)) {
        error_ = "the file is no AVI file";
        return false;
    }
    State& s = *state_;
    // The demuxer opens the file through its own "file:" protocol, read-only.
    if (OpenLocalMedia(av, &s.format, localPath) < 0) {
        s.format = nullptr;
        error_ = "the AVI file cannot be read";
        return false;
    }
    if (av->avformat_find_stream_info(s.format, nullptr) < 0 ||
        (s.stream = av->av_find_best_stream(s.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0)) < 0) {
        error_ = "the AVI file holds no sound track";
        Close();
        return false;
    }
    if (!OpenStreamDecoder(av, &s)) {
        error_ = "no codec decodes the AVI sound track";
        Close();
        return false;
    }
    const AVStream* st = s.format->streams[s.stream];
    const AVCodecParameters* par = st->codecpar;
    channels_ = par->ch_layout.nb_channels;
    rate_ = par->sample_rate;
    tag_ = static_cast<uint16_t>(par->codec_tag);
    blockAlign_ = static_cast<uint16_t>(par->block_align);
    bits_ = static_cast<uint16_t>(par->bits_per_coded_sample);
    bytesPerSecond_ = static_cast<uint32_t>(par->bit_rate / 8);
    s.timeBase = st->time_base.den ? static_cast<double>(st->time_base.num) / st->time_base.den : 0;
    frames_ = StreamDurationFrames(s.format, st, rate_);
    // Read16 clips its requests to frames_, so a track of unknown length could not be read and is
    // refused here.
    if (frames_ <= 0) {
        error_ = "the AVI sound track has no length";
        Close();
        return false;
    }
    pendingStart_ = 0;
    return true;
}

void AviSoundDecoder::Close() {
    const lib::AvApi* av = lib::Av();
    CloseStreamState(av, state_.get());
    state_->timeBase = 0;
    channels_ = rate_ = 0;
    frames_ = 0;
    pending_.clear();
    pendingStart_ = -1;
    ended_ = false;
}

// Returns true after appending one frame. At the end of the file it returns false even when the
// drain has appended samples, so the caller must look at pending_ too.
bool AviSoundDecoder::DecodeNext() {
    const lib::AvApi* av = lib::Av();
    State& s = *state_;
    while (!ended_) {
        while (av->avcodec_receive_frame(s.context, s.frame) == 0) {
            if (pendingStart_ < 0) {
                const int64_t pts = s.frame->best_effort_timestamp;
                pendingStart_ = pts == AV_NOPTS_VALUE ? 0 : std::llround(pts * s.timeBase * rate_);
                pending_.clear();
            }
            AppendFrame16(s.frame, channels_, channels_, &pending_);
            av->av_frame_unref(s.frame);
            return true;
        }
        if (av->av_read_frame(s.format, s.packet) < 0) {
            ended_ = true;
            // A null packet tells the decoder that no more input comes, which releases the frames
            // it still holds back.
            av->avcodec_send_packet(s.context, nullptr);
            while (av->avcodec_receive_frame(s.context, s.frame) == 0) {
                if (pendingStart_ >= 0) AppendFrame16(s.frame, channels_, channels_, &pending_);
                av->av_frame_unref(s.frame);
            }
            return false;
        }
        if (s.packet->stream_index == s.stream) av->avcodec_send_packet(s.context, s.packet);
        av->av_packet_unref(s.packet);
    }
    return false;
}

bool AviSoundDecoder::SeekTo(int64_t frame) {
    const lib::AvApi* av = lib::Av();
    State& s = *state_;
    // Turns a frame number into time base units: with a time base of 1/8 s and 8000 Hz, frame
    // 16000 gives 16000 / (0.125 * 8000) = 16.
    const int64_t ts = s.timeBase > 0 ? static_cast<int64_t>(frame / (s.timeBase * rate_)) : 0;
    if (av->av_seek_frame(s.format, s.stream, ts, AVSEEK_FLAG_BACKWARD) < 0 &&
        av->av_seek_frame(s.format, s.stream, 0, AVSEEK_FLAG_BACKWARD) < 0)
        return false;
    // The decoder may still hold data from the old position; without the flush it could come out
    // after the seek.
    av->avcodec_flush_buffers(s.context);
    pending_.clear();
    pendingStart_ = -1;
    ended_ = false;
    return true;
}

int64_t AviSoundDecoder::Read16(int64_t frame, int16_t* out, int64_t frames) {
    if (!state_->context || !out || frame < 0 || frames < 0) return -1;
    if (frame >= frames_) return 0;
    frames = std::min(frames, frames_ - frame);
    const int64_t held = static_cast<int64_t>(pending_.size()) / channels_;
    // A read before what is held, or far beyond it, seeks; one close ahead decodes on.
    if (pendingStart_ < 0 || frame < pendingStart_ || frame > pendingStart_ + held + rate_) {
        if (!SeekTo(frame)) return -1;
    }
    int64_t got = 0;
    for (int guard = 0; got < frames && guard < 1000000; ++guard) {
        const int64_t have = static_cast<int64_t>(pending_.size()) / channels_;
        if (pendingStart_ >= 0 && frame + got < pendingStart_) {
            // The track starts after the wanted frame (a seek landed late): silence.
            const int64_t gap = std::min(frames - got, pendingStart_ - frame - got);
            std::fill(out + got * channels_, out + (got + gap) * channels_, int16_t{0});
            got += gap;
            continue;
        }
        if (pendingStart_ >= 0 && frame + got < pendingStart_ + have) {
            // With pendingStart_ 1000, 500 frames held and 400 wanted from 1200, from is 200 and n
            // is 300; the last 100 must come from further decoding.
            const int64_t from = frame + got - pendingStart_;
            const int64_t n = std::min(frames - got, have - from);
            std::memcpy(out + got * channels_, pending_.data() + from * channels_,
                        static_cast<size_t>(n * channels_) * sizeof(int16_t));
            got += n;
            continue;
        }
        // Drop what lies before the wanted frame and decode on.
        if (pendingStart_ >= 0 && have > 0) {
            // Moving the start past the dropped frames keeps it the number of the frame decoded
            // next.
            pendingStart_ += have;
            pending_.clear();
        }
        // Samples left by the final drain are copied on the next pass; the read ends only when
        // nothing was left.
        if (!DecodeNext() && pending_.empty()) break;
    }
    return got;
}

}  // namespace plat::codec
