// The conversion streams of the WAV codec table (see WaveCodecEncoder.h).
#include "platform/codec/WaveCodecEncoder.h"

#include <algorithm>
#include <cstdio>

#include "platform/codec/CodecTable.h"

namespace plat::codec {

namespace {

struct PackedFormat {
    uint16_t tag, channels;
    uint32_t rate;
    uint16_t align, bits;
};
PackedFormat ReadPacked(const uint8_t* p) {
    auto u16 = [p](int at) { return static_cast<uint16_t>(p[at] | p[at + 1] << 8); };
    auto u32 = [p](int at) { return p[at] | p[at + 1] << 8 | p[at + 2] << 16 | static_cast<uint32_t>(p[at + 3]) << 24; };
    return {u16(0), u16(2), u32(4), u16(12), u16(14)};
}

bool PcmLike(const PackedFormat& f) {
    return f.tag == 1 && (f.bits == 8 || f.bits == 16) && (f.channels == 1 || f.channels == 2) &&
           f.align == f.channels * f.bits / 8 && f.rate > 0;
}

// PCM to PCM at one rate: word length and channel count.
class PcmStream : public WaveCodecEncoder {
public:
    PcmStream(const PackedFormat& from, const PackedFormat& to) : from_(from), to_(to) {}
    int32_t Convert(const uint8_t* in, int32_t bytes, uint8_t* out, int32_t room, int32_t* used, bool) override {
        const int32_t frames = std::min(bytes / from_.align, room / to_.align);
        for (int32_t f = 0; f < frames; ++f) {
            int32_t v[2] = {0, 0};
            for (int c = 0; c < from_.channels; ++c) v[c] = Sample(in + f * from_.align, c);
            if (from_.channels == 1) v[1] = v[0];
            uint8_t* o = out + f * to_.align;
            if (to_.channels == 1) {
                const int32_t m = from_.channels == 2 ? (v[0] + v[1]) / 2 : v[0];
                Put(o, m);
            } else {
                Put(o, v[0]);
                Put(o + to_.bits / 8, v[1]);
            }
        }
        if (used) *used = frames * from_.align;
        return frames * to_.align;
    }
    int32_t SourceBlock() const override { return from_.align; }

private:
    int32_t Sample(const uint8_t* frame, int c) const {
        if (from_.bits == 8) return (frame[c] - 128) * 256;
        return static_cast<int16_t>(frame[2 * c] | frame[2 * c + 1] << 8);
    }
    void Put(uint8_t* o, int32_t v) const {
        if (to_.bits == 8) {
            o[0] = static_cast<uint8_t>(std::clamp((v + 32768 + 128) >> 8, 0, 255));
        } else {
            o[0] = static_cast<uint8_t>(v);
            o[1] = static_cast<uint8_t>(v >> 8);
        }
    }
    PackedFormat from_, to_;
};

WaveCodecEncoder* Make(const uint8_t* fromBytes, const uint8_t* toBytes, int driver, bool make) {
    if (!fromBytes || !toBytes) return nullptr;
    const PackedFormat from = ReadPacked(fromBytes), to = ReadPacked(toBytes);
    if (!PcmLike(from)) return nullptr;
    const int pcm = static_cast<int>(Codec::Pcm);
    if ((driver < 0 || driver == pcm) && PcmLike(to) && to.rate == from.rate && IsCodecUsable(Codec::Pcm))
        return make ? new PcmStream(from, to) : reinterpret_cast<WaveCodecEncoder*>(1);
    return nullptr;
}

void PackPcm(uint8_t* p, uint16_t tag, uint16_t channels, uint32_t rate, uint16_t align, uint16_t bits, uint32_t avg) {
    const uint32_t v[7] = {tag, channels, rate, avg, align, bits, 0};
    const int width[7] = {2, 2, 4, 4, 2, 2, 2};
    for (int i = 0, at = 0; i < 7; at += width[i++])
        for (int b = 0; b < width[i]; ++b) p[at + b] = static_cast<uint8_t>(v[i] >> (8 * b));
}

constexpr uint32_t kPcmRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};

}  // namespace

std::vector<uint16_t> WaveCodecEncoder::Tags(int driver) {
    if (driver == static_cast<int>(Codec::Pcm) && IsCodecUsable(Codec::Pcm)) return {1};
    return {};
}

std::vector<EncoderFormat> WaveCodecEncoder::Formats(int driver, uint16_t tag) {
    std::vector<EncoderFormat> out;
    if (driver == static_cast<int>(Codec::Pcm) && tag == 1 && IsCodecUsable(Codec::Pcm)) {
        for (uint32_t rate : kPcmRates)
            for (uint16_t bits : {8, 16})
                for (uint16_t channels : {1, 2}) {
                    EncoderFormat f;
                    f.packed.resize(18);
                    const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
                    PackPcm(f.packed.data(), 1, channels, rate, align, bits, rate * align);
                    char name[64];
                    std::snprintf(name, sizeof name, "%u.%03u kHz, %d Bit, %s", rate / 1000, rate % 1000, bits,
                                  channels == 1 ? "Mono" : "Stereo");
                    f.name = name;
                    out.push_back(std::move(f));
                }
    }
    return out;
}

WaveCodecEncoder* WaveCodecEncoder::Open(const uint8_t* from, const uint8_t* to, int driver) {
    return Make(from, to, driver, true);
}

bool WaveCodecEncoder::CanConvert(const uint8_t* from, const uint8_t* to, int driver) {
    return Make(from, to, driver, false) != nullptr;
}

}  // namespace plat::codec
