// The fixed codec table (see CodecTable.h).
#include "platform/codec/CodecTable.h"

#include <atomic>

#include "platform/codec/CodecLibraries.h"

namespace plat::codec {

namespace {
// MpegAudio carries tag 0x50 although it also stands for whole files; the entries with tag 0
// cannot be found by tag.
constexpr CodecEntry kTable[] = {
    {Codec::Pcm, 1, "PCM"},
    {Codec::ImaAdpcm, 0x11, "IMA ADPCM"},
    {Codec::MsAdpcm, 2, "Microsoft ADPCM"},
    {Codec::Gsm610, 0x31, "GSM 6.10"},
    {Codec::ALaw, 6, "CCITT A-Law"},
    {Codec::MuLaw, 7, "CCITT u-Law"},
    {Codec::Mp3InWave, 0x55, "MPEG Layer-3"},
    {Codec::MpegAudio, 0x50, "MPEG Layer-2"},
    {Codec::OggVorbis, 0, "Ogg Vorbis"},
    {Codec::AviSound, 0, "AVI"},
    {Codec::MediaStream, 0, "Media Stream"},
};
// One switch per Codec value before Count, atomic so that one thread may flip it while another
// asks. A codec added without its own true here would start switched off.
std::atomic<bool> g_enabled[static_cast<int>(Codec::Count)] = {true, true, true, true, true, true,
                                                               true, true, true, true, true};
}  // namespace

// Tag 0 is turned away first, or it would match the Ogg Vorbis entry, the first with tag 0.
const CodecEntry* FindWaveCodec(uint16_t tag) {
    if (tag == 0) return nullptr;
    for (const CodecEntry& e : kTable)
        if (e.tag == tag) return &e;
    return nullptr;
}

const char* WaveCodecName(uint16_t tag) {
    const CodecEntry* e = FindWaveCodec(tag);
    return e ? e->name : "";
}

// The range test comes before g_enabled is indexed, so Count itself is refused. Plain PCM falls to
// the default case and needs libav too.
bool IsCodecUsable(Codec codec) {
    const int i = static_cast<int>(codec);
    if (i < 0 || i >= static_cast<int>(Codec::Count) || !g_enabled[i]) return false;
    switch (codec) {
        case Codec::Mp3InWave:
        case Codec::MpegAudio: return lib::Mpg123() != nullptr;
        case Codec::OggVorbis: return true;  // a dependency of the program
        default: return lib::Av() != nullptr;
    }
}

void SetCodecEnabled(Codec codec, bool on) {
    const int i = static_cast<int>(codec);
    if (i >= 0 && i < static_cast<int>(Codec::Count)) g_enabled[i] = on;
}

}  // namespace plat::codec
