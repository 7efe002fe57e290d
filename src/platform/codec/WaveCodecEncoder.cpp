// The conversion streams of the WAV codec table (see WaveCodecEncoder.h).
#include "platform/codec/WaveCodecEncoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/codec/CodecLibraries.h"
#include "platform/codec/CodecTable.h"
#include "platform/dsp/Resampler.h"

namespace plat::codec {

namespace {

// Converts interleaved PCM either into another PCM layout or into a compressed WAV format through
// libavcodec, and lists the formats it can write. Every request for a stream or a mere yes/no goes
// through Make, which parses both 18-byte records and picks PcmStream for PCM targets or AvStream
// for the rest. For codec targets the wanted record has to equal, byte for byte, the one
// FormatOfEncoder builds from an opened encoder; Formats lists records made by that same function.
// A stream is then fed by repeated Convert calls, the last of them with `end` set.
struct PackedFormat {
    uint16_t tag, channels;
    uint32_t rate, avg;
    uint16_t align, bits, extra;
};
// Reads little-endian fields at fixed offsets, so the buffer must hold 18 bytes even for plain
// PCM. The top byte is widened to unsigned before its shift because 0x80 << 24 does not fit a
// signed int.
PackedFormat ReadPacked(const uint8_t* p) {
    auto u16 = [p](int at) { return static_cast<uint16_t>(p[at] | p[at + 1] << 8); };
    auto u32 = [p](int at) { return p[at] | p[at + 1] << 8 | p[at + 2] << 16 | static_cast<uint32_t>(p[at + 3]) << 24; };
    return {u16(0), u16(2), u32(4), u32(8), u16(12), u16(14), u16(16)};
}
// The size field comes from the `extra` vector, not from f.extra, so the two cannot disagree.
void PackInto(std::vector<uint8_t>* out, const PackedFormat& f, const std::vector<uint8_t>& extra) {
    out->assign(18 + extra.size(), 0);
    const uint32_t v[7] = {f.tag, f.channels, f.rate, f.avg, f.align, f.bits, static_cast<uint32_t>(extra.size())};
    const int width[7] = {2, 2, 4, 4, 2, 2, 2};
    // `at` moves on by the width of the field just written, giving offsets 0, 2, 4, 8, 12, 14 and
    // 16, the ones ReadPacked uses.
    for (int i = 0, at = 0; i < 7; at += width[i++])
        for (int b = 0; b < width[i]; ++b) (*out)[static_cast<size_t>(at + b)] = static_cast<uint8_t>(v[i] >> (8 * b));
    std::copy(extra.begin(), extra.end(), out->begin() + 18);
}

// The block size must match the layout exactly, for example 2 channels * 16 bits / 8 = 4.
// PcmStream relies on this: it divides by `align` and keeps two-element arrays per frame. The
// average byte rate is not checked.
bool PcmLike(const PackedFormat& f) {
    return f.tag == 1 && (f.bits == 8 || f.bits == 16) && (f.channels == 1 || f.channels == 2) &&
           f.align == f.channels * f.bits / 8 && f.rate > 0;
}

// PCM to PCM: word length, channel count and, through the program's rate converter,
// the rate.
class PcmStream : public WaveCodecEncoder {
public:
    PcmStream(const PackedFormat& from, const PackedFormat& to) : from_(from), to_(to) {}
    // With equal rates the resampler stays closed, and Convert takes that as the sign to use its
    // integer path. Otherwise it is opened for the target's channel count, since mixing happens
    // before the rate change.
    bool Open() {
        if (from_.rate == to_.rate) return true;
        return resampler_.Open(from_.rate, to_.rate, to_.channels, 64);
    }
    int32_t Convert(const uint8_t* in, int32_t bytes, uint8_t* out, int32_t room, int32_t* used, bool end) override {
        // Only whole frames count; bytes of a split frame are left out of *used, so the caller has
        // to offer them again.
        int32_t frames = bytes / from_.align;
        const bool resample = resampler_.IsOpen();
        if (resample) {
            // As many input frames as the room takes after conversion.
            const int32_t roomFrames = room / to_.align;
            // Halving finds a count that fits, not the largest one: if 1000 frames could overflow
            // the room, 500 are tried, then 250. It can end at zero, and then the call takes no
            // input.
            while (frames > 0 && resampler_.OutputCapacity(static_cast<size_t>(frames)) > static_cast<size_t>(roomFrames))
                frames = frames / 2;
        } else {
            // One rate: integers throughout (a mono mix is the truncated mean).
            frames = std::min(frames, room / to_.align);
            for (int32_t f = 0; f < frames; ++f) {
                int32_t v[2] = {0, 0};
                for (int c = 0; c < from_.channels; ++c) v[c] = Sample(in + f * from_.align, c);
                if (from_.channels == 1) v[1] = v[0];
                uint8_t* o = out + f * to_.align;
                if (to_.channels == 1) {
                    // Summing two 16-bit values in 32 bits cannot overflow, and the division
                    // rounds toward zero: 100 and -103 give -1.
                    PutInt(o, from_.channels == 2 ? (v[0] + v[1]) / 2 : v[0]);
                } else {
                    PutInt(o, v[0]);
                    PutInt(o + to_.bits / 8, v[1]);
                }
            }
            // *used counts source bytes while the return value counts target bytes: 10 frames from
            // 16-bit stereo to 8-bit mono report 40 and return 10.
            if (used) *used = frames * from_.align;
            return frames * to_.align;
        }
        // The buffer is laid out in the target's channel count, so the resampler never sees the
        // source's.
        floats_.resize(static_cast<size_t>(frames) * to_.channels);
        for (int32_t f = 0; f < frames; ++f) {
            float v[2] = {0.0f, 0.0f};
            // Dividing by 32768 maps samples to -1.0 up to just below 1.0; Put multiplies by the
            // same number.
            for (int c = 0; c < from_.channels; ++c) v[c] = Sample(in + f * from_.align, c) / 32768.0f;
            if (from_.channels == 1) v[1] = v[0];
            if (to_.channels == 1) floats_[static_cast<size_t>(f)] = from_.channels == 2 ? (v[0] + v[1]) * 0.5f : v[0];
            else floats_[2 * static_cast<size_t>(f)] = v[0], floats_[2 * static_cast<size_t>(f) + 1] = v[1];
        }
        if (used) *used = frames * from_.align;
        size_t made = static_cast<size_t>(frames);
        const float* result = floats_.data();
        if (resample) {
            const size_t roomFrames = static_cast<size_t>(room / to_.align);
            converted_.resize(roomFrames * to_.channels);
            made = resampler_.Process(floats_.data(), static_cast<size_t>(frames), converted_.data(), roomFrames);
            // On the last call the resampler is run once more without input, and what it gives
            // goes right behind the frames already made, within the room that is left.
            if (end && made < roomFrames) made += resampler_.Process(nullptr, 0, converted_.data() + made * to_.channels, roomFrames - made);
            result = converted_.data();
        }
        // Counts single samples, not frames, so the output offset grows by one target sample width
        // each time.
        for (size_t i = 0; i < made * to_.channels; ++i) Put(out + i * (to_.bits / 8), result[i]);
        return static_cast<int32_t>(made) * to_.align;
    }
    int32_t SourceBlock() const override { return from_.align; }

private:
    // Brings both word lengths to the signed 16-bit range. 8-bit PCM is unsigned around 128, so 0,
    // 128 and 255 become -32768, 0 and 32512; the 16-bit case needs the int16_t cast to regain its
    // sign, as in FF FF for -1.
    int32_t Sample(const uint8_t* frame, int c) const {
        if (from_.bits == 8) return (frame[c] - 128) * 256;
        return static_cast<int16_t>(frame[2 * c] | frame[2 * c + 1] << 8);
    }
    // The clamp is needed at the top of the range: 1.0 scales to 32768, one more than 16 bits can
    // hold.
    void Put(uint8_t* o, float x) const {
        PutInt(o, static_cast<int32_t>(std::clamp(std::lrint(static_cast<double>(x) * 32768.0), -32768L, 32767L)));
    }
    // For 8 bits the value is shifted to unsigned and rounded by adding half a step: 0 gives 32896
    // >> 8 = 128, while 32767 gives 256 and is clamped to 255. Values that came from 8-bit input
    // return unchanged.
    void PutInt(uint8_t* o, int32_t v) const {
        if (to_.bits == 8) {
            o[0] = static_cast<uint8_t>(std::clamp((v + 32768 + 128) >> 8, 0, 255));
        } else {
            o[0] = static_cast<uint8_t>(v);
            o[1] = static_cast<uint8_t>(v >> 8);
        }
    }
    PackedFormat from_, to_;
    plat::dsp::StreamResampler resampler_;
    // Work buffers of the resampling path, members so that their memory is reused from call to
    // call.
    std::vector<float> floats_, converted_;
};

// The libavcodec encoder of a WAV tag, one per table entry.
struct AvCodecOfTag {
    Codec codec;
    uint16_t tag;
    const char* encoder;
};
constexpr AvCodecOfTag kAvEncoders[] = {{Codec::ImaAdpcm, 0x11, "adpcm_ima_wav"},
                                        {Codec::MsAdpcm, 2, "adpcm_ms"},
                                        {Codec::Gsm610, 0x31, "libgsm_ms"},
                                        {Codec::ALaw, 6, "pcm_alaw"},
                                        {Codec::MuLaw, 7, "pcm_mulaw"}};

// A negative driver matches on the tag alone; otherwise entry and tag must both fit. Null also
// covers an entry that exists but is not usable.
const AvCodecOfTag* AvEncoderFor(int driver, uint16_t tag) {
    for (const AvCodecOfTag& e : kAvEncoders)
        if (e.tag == tag && (driver < 0 || driver == static_cast<int>(e.codec)) && IsCodecUsable(e.codec)) return &e;
    return nullptr;
}

// An opened encoder context for 16-bit input of the rate and channels, or null.
AVCodecContext* OpenAvEncoder(const AvCodecOfTag& e, uint32_t rate, int channels) {
    const lib::AvApi* av = lib::Av();
    if (!av) return nullptr;
    const AVCodec* codec = av->avcodec_find_encoder_by_name(e.encoder);
    // The list of sample formats is checked here because its first element is read below.
    if (!codec || !codec->sample_fmts) return nullptr;
    AVCodecContext* ctx = av->avcodec_alloc_context3(codec);
    if (!ctx) return nullptr;
    ctx->sample_rate = static_cast<int>(rate);
    av->av_channel_layout_default(&ctx->ch_layout, channels);
    // Takes the encoder's first listed format, which may be planar or interleaved;
    // AvStream::Encode arranges the samples to suit.
    ctx->sample_fmt = codec->sample_fmts[0];
    // Opening is what settles frame_size and block_align, so FormatOfEncoder and AvStream may only
    // read them from a context that got past this point.
    if (av->avcodec_open2(ctx, codec, nullptr) < 0) {
        av->avcodec_free_context(&ctx);
        return nullptr;
    }
    return ctx;
}

// The wave format record an opened encoder writes.
void FormatOfEncoder(const AvCodecOfTag& e, const AVCodecContext* ctx, std::vector<uint8_t>* packed) {
    PackedFormat f{};
    f.tag = e.tag;
    f.channels = static_cast<uint16_t>(ctx->ch_layout.nb_channels);
    f.rate = static_cast<uint32_t>(ctx->sample_rate);
    std::vector<uint8_t> extra;
    if (ctx->frame_size > 1 && ctx->block_align > 0) {
        // Block codecs: the samples of a block in two extra bytes.
        f.align = static_cast<uint16_t>(ctx->block_align);
        // Bytes per second follow from block size over block duration: 1024 bytes for 2041 samples
        // at 22050 Hz give 11062. The product is formed in 64 bits so that it cannot wrap.
        f.avg = static_cast<uint32_t>(static_cast<uint64_t>(f.rate) * f.align / static_cast<uint32_t>(ctx->frame_size));
        f.bits = static_cast<uint16_t>(ctx->bits_per_coded_sample);
        // Low byte first, so 2041 samples are stored as F9 07.
        extra = {static_cast<uint8_t>(ctx->frame_size), static_cast<uint8_t>(ctx->frame_size >> 8)};
        if (e.tag == 2) extra.clear();  // Microsoft ADPCM carries its coefficients: not offered
    } else {
        // Codecs without blocks are described as one byte per sample and channel.
        f.bits = 8;
        f.align = f.channels;
        f.avg = f.rate * f.align;
    }
    PackInto(packed, f, extra);
}

class AvStream : public WaveCodecEncoder {
public:
    // Takes ownership of the context. A frame size of 0 means the encoder accepts any count, so
    // 1024 samples per channel serve as the working block.
    AvStream(AVCodecContext* ctx, int channels) : ctx_(ctx), channels_(channels) {
        frameSamples_ = ctx->frame_size > 0 ? ctx->frame_size : 1024;
    }
    // Also runs after a failed Open; the libav free functions accept a pointer that is still null.
    ~AvStream() override {
        const lib::AvApi* av = lib::Av();
        av->av_frame_free(&frame_);
        av->av_packet_free(&packet_);
        av->avcodec_free_context(&ctx_);
    }
    bool Open() {
        const lib::AvApi* av = lib::Av();
        frame_ = av->av_frame_alloc();
        packet_ = av->av_packet_alloc();
        return frame_ && packet_;
    }
    // Feeds the encoder block by block and collects its packets after each one. Without `end` an
    // incomplete block stays with the caller, who sees it missing from *used.
    int32_t Convert(const uint8_t* in, int32_t bytes, uint8_t* out, int32_t room, int32_t* used, bool end) override {
        const int32_t block = frameSamples_ * channels_ * 2;
        int32_t done = 0, made = 0;
        // Declared outside the loop because `samples` may point into it while the block is
        // encoded.
        std::vector<uint8_t> last;
        while (bytes - done >= block || (end && bytes - done > 0)) {
            const uint8_t* samples = in + done;
            int32_t take = block;
            if (bytes - done < block) {
                // The last partial block, with silence after it.
                last.assign(static_cast<size_t>(block), 0);
                std::memcpy(last.data(), in + done, static_cast<size_t>(bytes - done));
                samples = last.data();
                take = bytes - done;
            }
            // A codec without a fixed frame (A-law, u-law) takes the last block as it is;
            // the others get it filled up with silence.
            const int count = take < block && ctx_->frame_size == 0 ? take / (channels_ * 2) : frameSamples_;
            // Happens when the leftover is shorter than one sample of all channels, for example 3
            // bytes of 16-bit stereo; these bytes are not reported as used.
            if (count <= 0) break;
            if (!Encode(samples, count) || !Drain(out, room, &made)) break;
            // Advanced only after the block was encoded, so a refused block is not counted in
            // *used.
            done += take;
        }
        if (end) {
            // A null frame tells the encoder that no more input follows, and it then hands out the
            // packets it still holds. It accepts no frames after that, so `end` belongs to the
            // stream's last call only.
            lib::Av()->avcodec_send_frame(ctx_, nullptr);
            Drain(out, room, &made);
        }
        if (used) *used = done;
        return made;
    }
    int32_t SourceBlock() const override { return frameSamples_ * channels_ * 2; }

private:
    bool Encode(const uint8_t* samples, int count) {
        const lib::AvApi* av = lib::Av();
        // The frame object is reused; the old buffer must be dropped before a new one is attached.
        av->av_frame_unref(frame_);
        frame_->format = ctx_->sample_fmt;
        frame_->nb_samples = count;
        frame_->sample_rate = ctx_->sample_rate;
        frame_->ch_layout = ctx_->ch_layout;
        // The buffer is sized from the format, sample count and channel layout, which therefore
        // have to be set first.
        if (av->av_frame_get_buffer(frame_, 0) < 0) return false;
        const auto* s = reinterpret_cast<const int16_t*>(samples);
        // Planar encoders want one array per channel, so L R L R is split into L L and R R;
        // otherwise the interleaved samples are copied as they are.
        if (ctx_->sample_fmt == AV_SAMPLE_FMT_S16P) {
            for (int c = 0; c < channels_; ++c) {
                auto* plane = reinterpret_cast<int16_t*>(frame_->data[c]);
                for (int i = 0; i < count; ++i) plane[i] = s[i * channels_ + c];
            }
        } else {
            std::memcpy(frame_->data[0], s, static_cast<size_t>(count) * channels_ * 2);
        }
        return av->avcodec_send_frame(ctx_, frame_) >= 0;
    }
    // Appends the waiting packets to `out`. `made` runs on through a whole Convert call, so each
    // packet lands behind the one before. The loop stops at the first negative answer, which
    // includes the normal case of an encoder that wants more input.
    bool Drain(uint8_t* out, int32_t room, int32_t* made) {
        const lib::AvApi* av = lib::Av();
        while (av->avcodec_receive_packet(ctx_, packet_) >= 0) {
            const int32_t n = std::min(packet_->size, room - *made);
            std::memcpy(out + *made, packet_->data, static_cast<size_t>(std::max(n, 0)));
            *made += std::max(n, 0);
            av->av_packet_unref(packet_);
        }
        return true;
    }
    AVCodecContext* ctx_;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    int channels_;
    // Samples per channel in one block, not bytes.
    int frameSamples_;
};

// With `make` false the answer is a marker pointer or null, and no stream is created. The target
// record must be readable for 18 bytes plus the extra size it states.
WaveCodecEncoder* Make(const uint8_t* fromBytes, const uint8_t* toBytes, int driver, bool make) {
    if (!fromBytes || !toBytes) return nullptr;
    const PackedFormat from = ReadPacked(fromBytes), to = ReadPacked(toBytes);
    if (!PcmLike(from)) return nullptr;
    // Stands for "possible" in a query; it points at no object and may only be compared with null.
    auto* const yes = reinterpret_cast<WaveCodecEncoder*>(1);
    const int pcm = static_cast<int>(Codec::Pcm);
    // PCM is tried first when the table may choose. If this test fails for a PCM target, the
    // lookup below finds nothing, since no libavcodec entry carries tag 1.
    if ((driver < 0 || driver == pcm) && PcmLike(to) && IsCodecUsable(Codec::Pcm)) {
        // Another rate needs the program's converter.
        if (!make) return from.rate == to.rate || plat::dsp::GetStreamResamplerHooks().open ? yes : nullptr;
        auto* s = new PcmStream(from, to);
        if (s->Open()) return s;
        delete s;
        return nullptr;
    }
    // A codec takes 16-bit PCM of its own rate and channels.
    const AvCodecOfTag* e = AvEncoderFor(driver, to.tag);
    if (!e || from.bits != 16 || from.rate != to.rate || from.channels != to.channels) return nullptr;
    // Even a query opens the encoder, because the record to compare with exists only afterwards.
    AVCodecContext* ctx = OpenAvEncoder(*e, to.rate, to.channels);
    if (!ctx) return nullptr;
    std::vector<uint8_t> made;
    FormatOfEncoder(*e, ctx, &made);
    const size_t bytes = 18 + to.extra;
    // The sizes are compared first so that memcmp does not read past the end of `made`.
    if (made.size() != bytes || std::memcmp(made.data(), toBytes, bytes) != 0) {
        lib::Av()->avcodec_free_context(&ctx);
        return nullptr;  // the encoder writes another format of the tag
    }
    if (!make) {
        lib::Av()->avcodec_free_context(&ctx);
        return yes;
    }
    // From here the stream owns the context, so deleting it after a failed Open frees the encoder
    // as well.
    auto* s = new AvStream(ctx, to.channels);
    if (s->Open()) return s;
    delete s;
    return nullptr;
}

constexpr uint32_t kPcmRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};
constexpr uint32_t kCodecRates[] = {8000, 11025, 22050, 44100};

}  // namespace

// Does not ask whether the entry is usable; an index that matches no entry gives empty details.
CodecDriverDetails WaveCodecEncoder::Details(int driver) {
    CodecDriverDetails d;
    if (driver == static_cast<int>(Codec::Pcm)) {
        d.longName = "PCM Converter";
        d.version = 0x01000000u;
        d.features = "Converts PCM between 8 and 16 bits, mono and stereo, and between sample rates.";
        return d;
    }
    for (const AvCodecOfTag& e : kAvEncoders) {
        if (driver != static_cast<int>(e.codec)) continue;
        const lib::AvApi* av = lib::Av();
        const AVCodec* codec = av ? av->avcodec_find_encoder_by_name(e.encoder) : nullptr;
        // Falls back to the table's own name when the library or its encoder is not there.
        d.longName = std::string(codec && codec->long_name ? codec->long_name : WaveCodecName(e.tag)) + " (libavcodec)";
        if (av) {
            // libavcodec counts major.minor.micro in 8 + 8 + 8 bits.
            const unsigned v = av->avcodec_version();
            // Moves three 8-bit parts into the 8 + 8 + 16 layout of CodecDriverDetails: 0x010203
            // becomes 0x01020003.
            d.version = (v >> 16) << 24 | ((v >> 8) & 0xFF) << 16 | (v & 0xFF);
            if (const char* license = av->avcodec_license()) d.copyright = std::string("Licence: ") + license;
        }
        d.features = std::string("Encodes 16-bit PCM as ") + WaveCodecName(e.tag) + ".";
        return d;
    }
    return d;
}

// An entry has one tag at most. Tag 2 is left out here just as in Formats, so a chooser built from
// both stays consistent.
std::vector<uint16_t> WaveCodecEncoder::Tags(int driver) {
    if (driver == static_cast<int>(Codec::Pcm) && IsCodecUsable(Codec::Pcm)) return {1};
    for (const AvCodecOfTag& e : kAvEncoders)
        if (driver == static_cast<int>(e.codec) && e.tag != 2 && IsCodecUsable(e.codec)) return {e.tag};
    return {};
}

std::vector<EncoderFormat> WaveCodecEncoder::Formats(int driver, uint16_t tag) {
    std::vector<EncoderFormat> out;
    auto name = [](uint32_t rate, int bits, int channels) {
        char text[64];
        // The remainder is padded to three digits, so 22050 reads "22.050 kHz" and not "22.50
        // kHz".
        std::snprintf(text, sizeof text, "%u.%03u kHz, %d Bit, %s", rate / 1000, rate % 1000, bits,
                      channels == 1 ? "Mono" : "Stereo");
        return std::string(text);
    };
    if (driver == static_cast<int>(Codec::Pcm) && tag == 1 && IsCodecUsable(Codec::Pcm)) {
        for (uint32_t rate : kPcmRates)
            for (uint16_t bits : {8, 16})
                for (uint16_t channels : {1, 2}) {
                    EncoderFormat f;
                    const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
                    // For 44100 Hz, 16 bits and stereo this makes a block of 4 bytes and 176400
                    // bytes per second.
                    PackInto(&f.packed, {1, channels, rate, rate * align, align, bits, 0}, {});
                    f.name = name(rate, bits, channels);
                    out.push_back(std::move(f));
                }
        return out;
    }
    const AvCodecOfTag* e = AvEncoderFor(driver, tag);
    if (!e || tag == 2) return out;
    for (uint32_t rate : kCodecRates)
        for (int channels : {1, 2}) {
            AVCodecContext* ctx = OpenAvEncoder(*e, rate, channels);
            // Opening the encoder is the test for a rate and channel count; combinations it
            // refuses are missing from the list.
            if (!ctx) continue;
            EncoderFormat f;
            FormatOfEncoder(*e, ctx, &f.packed);
            const PackedFormat p = ReadPacked(f.packed.data());
            // A codec that reports no bits per sample is named by its byte rate instead; here the
            // rate has one decimal, so 44100 reads "44.1 kHz".
            f.name = p.bits ? name(rate, p.bits, channels)
                            : std::to_string(rate / 1000) + "." + std::to_string(rate % 1000 / 100) + " kHz, " +
                                  (channels == 1 ? "Mono" : "Stereo") + ", " + std::to_string(p.avg) + " Bytes/s";
            lib::Av()->avcodec_free_context(&ctx);
            out.push_back(std::move(f));
        }
    return out;
}

// The caller owns the returned stream and has to delete it.
WaveCodecEncoder* WaveCodecEncoder::Open(const uint8_t* from, const uint8_t* to, int driver) {
    return Make(from, to, driver, true);
}

bool WaveCodecEncoder::CanConvert(const uint8_t* from, const uint8_t* to, int driver) {
    return Make(from, to, driver, false) != nullptr;
}

}  // namespace plat::codec
