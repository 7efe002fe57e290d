/*
 * Turns the audio blocks of a WAV file into interleaved 16-bit samples through libavcodec. Open()
 * reads the raw format record, picks the codec by its tag and sets up a context, which Decode()
 * then feeds with packets of whole blocks, appending what comes out to the caller's vector. The
 * context, packet and frame live in State from Open() to Close(), and Decode() refuses to work
 * without them. Reset() clears the codec's history between unrelated stretches of data while
 * keeping the format.
 */
#include "platform/codec/WaveCodecDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/codec/CodecLibraries.h"
#include "platform/codec/CodecTable.h"

namespace plat::codec {

struct WaveCodecDecoder::State {
    AVCodecContext* context = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    // Holds the current packet's bytes with zeros behind them, and keeps its memory from one
    // packet to the next.
    std::vector<uint8_t> padded;
};

namespace {
uint16_t FmtLe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// The top byte is widened to unsigned before the shift, since shifting it as an int could reach
// the sign bit.
uint32_t FmtLe32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// The bit depth matters for plain PCM alone, where depths other than 8 and 16 have no codec here.
AVCodecID CodecIdFor(uint16_t tag, int bits) {
    switch (tag) {
        case 1: return bits == 8 ? AV_CODEC_ID_PCM_U8 : bits == 16 ? AV_CODEC_ID_PCM_S16LE : AV_CODEC_ID_NONE;
        case 0x11: return AV_CODEC_ID_ADPCM_IMA_WAV;
        case 2: return AV_CODEC_ID_ADPCM_MS;
        case 0x31: return AV_CODEC_ID_GSM_MS;
        case 6: return AV_CODEC_ID_PCM_ALAW;
        case 7: return AV_CODEC_ID_PCM_MULAW;
        default: return AV_CODEC_ID_NONE;
    }
}

// Full scale is 32768, so 0.5 gives 16384, while 1.0 would give 32768 and is clamped to 32767.
int16_t FromFloatSample(float v) {
    const float s = std::nearbyint(v * 32768.0f);
    return static_cast<int16_t>(std::clamp(s, -32768.0f, 32767.0f));
}

// Appends a decoded frame as interleaved 16-bit samples.
void AppendDecodedFrame(const AVFrame* f, int channels, std::vector<int16_t>* out) {
    const int n = f->nb_samples;
    const auto fmt = static_cast<AVSampleFormat>(f->format);
    // Planar formats keep each channel in its own plane. For frame 1, channel 1 of a stereo sound
    // that is index 1 of plane 1; in a packed format it is index 3 of plane 0.
    const bool planar = fmt == AV_SAMPLE_FMT_U8P || fmt == AV_SAMPLE_FMT_S16P || fmt == AV_SAMPLE_FMT_S32P ||
                        fmt == AV_SAMPLE_FMT_FLTP || fmt == AV_SAMPLE_FMT_DBLP;
    const size_t base = out->size();
    out->resize(base + static_cast<size_t>(n) * channels);
    // Taken after the resize, which may move the buffer.
    int16_t* o = out->data() + base;
    for (int i = 0; i < n; ++i) {
        for (int c = 0; c < channels; ++c) {
            const int plane = planar ? c : 0;
            const int index = planar ? i : i * channels + c;
            const uint8_t* d = f->extended_data[plane];
            int16_t v = 0;
            switch (fmt) {
                // Unsigned 8-bit samples are centred on 128: 0 becomes -32768 and 255 becomes
                // 32512.
                case AV_SAMPLE_FMT_U8: case AV_SAMPLE_FMT_U8P: v = static_cast<int16_t>((d[index] - 128) << 8); break;
                case AV_SAMPLE_FMT_S16: case AV_SAMPLE_FMT_S16P: v = reinterpret_cast<const int16_t*>(d)[index]; break;
                case AV_SAMPLE_FMT_S32: case AV_SAMPLE_FMT_S32P:
                    v = static_cast<int16_t>(reinterpret_cast<const int32_t*>(d)[index] >> 16);
                    break;
                case AV_SAMPLE_FMT_FLT: case AV_SAMPLE_FMT_FLTP: v = FromFloatSample(reinterpret_cast<const float*>(d)[index]); break;
                case AV_SAMPLE_FMT_DBL: case AV_SAMPLE_FMT_DBLP:
                    v = FromFloatSample(static_cast<float>(reinterpret_cast<const double*>(d)[index]));
                    break;
                // Other sample formats come out as silence of the right length.
                default: break;
            }
            o[static_cast<size_t>(i) * channels + c] = v;
        }
    }
}
}  // namespace

WaveCodecDecoder::WaveCodecDecoder() : state_(std::make_unique<State>()) {}
WaveCodecDecoder::~WaveCodecDecoder() { Close(); }

// The two MPEG audio codecs are refused here even when they are usable; for the rest the answer
// depends on the codec table and on what is usable at run time.
bool WaveCodecDecoder::CanDecode(uint16_t tag) {
    const CodecEntry* e = FindWaveCodec(tag);
    return e && e->codec != Codec::Mp3InWave && e->codec != Codec::MpegAudio && IsCodecUsable(e->codec);
}

// The record is read by byte offset: tag at 0, channels at 2, rate at 4, block size at 12, bits at
// 14, and from 16 the optional length of the codec's extra data.
bool WaveCodecDecoder::Open(const uint8_t* format, int bytes) {
    Close();
    if (!format || bytes < 16) {
        error_ = "the format record is too short";
        return false;
    }
    const uint16_t tag = FmtLe16(format);
    const int channels = FmtLe16(format + 2);
    const uint32_t rate = FmtLe32(format + 4);
    const int blockAlign = FmtLe16(format + 12);
    const int bits = FmtLe16(format + 14);
    const lib::AvApi* av = lib::Av();
    const AVCodecID id = CodecIdFor(tag, bits);
    if (!CanDecode(tag) || !av || id == AV_CODEC_ID_NONE) {
        error_ = "no codec converts this format";
        return false;
    }
    // A block size of at least 1 also protects the divisions by it below and in Decode().
    if (channels < 1 || channels > 8 || rate < 1000 || rate > 768000 || blockAlign < 1) {
        error_ = "the format record is damaged";
        return false;
    }
    const AVCodec* codec = av->avcodec_find_decoder(id);
    State& s = *state_;
    s.context = codec ? av->avcodec_alloc_context3(codec) : nullptr;
    if (!s.context) {
        error_ = "the codec is not available";
        return false;
    }
    s.context->sample_rate = static_cast<int>(rate);
    av->av_channel_layout_default(&s.context->ch_layout, channels);
    s.context->block_align = blockAlign;
    s.context->bits_per_coded_sample = bits;
    // The declared length is cut to what is present: a 50-byte record that claims 40 extra bytes
    // gives 32.
    const int extra = bytes >= 18 ? std::min<int>(FmtLe16(format + 16), bytes - 18) : 0;
    if (extra > 0) {
        // Must come from libav's allocator, because freeing the context frees it too. The zeroed
        // padding is there for decoders that read past the end.
        s.context->extradata = static_cast<uint8_t*>(av->av_mallocz(extra + AV_INPUT_BUFFER_PADDING_SIZE));
        if (s.context->extradata) {
            std::memcpy(s.context->extradata, format + 18, extra);
            s.context->extradata_size = extra;
        }
    }
    s.packet = av->av_packet_alloc();
    s.frame = av->av_frame_alloc();
    if (!s.packet || !s.frame || av->avcodec_open2(s.context, codec, nullptr) < 0) {
        Close();
        error_ = "the codec refuses this format";
        return false;
    }
    channels_ = channels;
    rate_ = static_cast<int>(rate);
    blockAlign_ = blockAlign;
    // Sample codecs take many blocks per packet; block codecs one block each.
    const bool sampleCodec = tag == 1 || tag == 6 || tag == 7;
    // Sample codecs get the most whole blocks that fit in 4096 bytes, and at least one: blocks of
    // 4 give 4096, blocks of 3 give 4095, and a block of 5000 goes alone.
    packetBytes_ = sampleCodec ? blockAlign * std::max(1, 4096 / blockAlign) : blockAlign;
    stateful_ = tag == 0x31;
    error_.clear();
    return true;
}

void WaveCodecDecoder::Close() {
    const lib::AvApi* av = lib::Av();
    State& s = *state_;
    if (av) {
        if (s.frame) av->av_frame_free(&s.frame);
        if (s.packet) av->av_packet_free(&s.packet);
        if (s.context) av->avcodec_free_context(&s.context);
    }
    s = State{};
    channels_ = rate_ = blockAlign_ = packetBytes_ = 0;
}

void WaveCodecDecoder::Reset() {
    if (state_->context) lib::Av()->avcodec_flush_buffers(state_->context);
}

// Samples are added behind what *out already holds. A trailing part of a block is ignored: 5002
// bytes in blocks of 4 go out as packets of 4096 and 904, and 2 bytes are left over.
bool WaveCodecDecoder::Decode(const uint8_t* in, int64_t bytes, std::vector<int16_t>* out) {
    State& s = *state_;
    const lib::AvApi* av = lib::Av();
    if (!s.context || !in || !out) return false;
    bool ok = true;
    for (int64_t at = 0; at + blockAlign_ <= bytes; at += packetBytes_) {
        const int n = static_cast<int>(std::min<int64_t>(packetBytes_, (bytes - at) / blockAlign_ * blockAlign_));
        s.padded.assign(static_cast<size_t>(n) + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        std::memcpy(s.padded.data(), in + at, static_cast<size_t>(n));
        s.packet->data = s.padded.data();
        s.packet->size = n;
        if (av->avcodec_send_packet(s.context, s.packet) < 0) {
            // A refused packet is skipped and the rest still decoded, so *out may have grown
            // although the result is false.
            ok = false;
            continue;
        }
        // All finished frames are taken out before the next packet, as the codec may refuse input
        // while output is waiting.
        while (av->avcodec_receive_frame(s.context, s.frame) == 0) {
            AppendDecodedFrame(s.frame, channels_, out);
            av->av_frame_unref(s.frame);
        }
    }
    // The packet only borrowed the bytes of padded, so it must not keep pointing at them.
    s.packet->data = nullptr;
    s.packet->size = 0;
    return ok;
}

}  // namespace plat::codec
