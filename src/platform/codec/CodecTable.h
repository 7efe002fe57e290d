// The fixed table of audio codecs the program can decode, standing in for a codec
// manager's installed drivers: each entry names the WAV format tag it converts (0 for
// whole-file decoders), a driver name for descriptions, and whether it is switched on.
// An entry is usable when it is switched on and its library can be opened; tests switch
// entries off to run the "no codec" paths.
#pragma once

#include <cstdint>

namespace plat::codec {

enum class Codec {
    Pcm,          // 8 and 16-bit integer PCM (tag 1)
    ImaAdpcm,     // tag 0x11
    MsAdpcm,      // tag 2
    Gsm610,       // tag 0x31
    ALaw,         // tag 6
    MuLaw,        // tag 7
    Mp3InWave,    // tag 0x55 (MPEG layer III in a WAV file)
    MpegAudio,    // MPEG audio layers I to III files (and tag 0x50 in WAV)
    OggVorbis,    // Ogg Vorbis files
    AviSound,     // sound tracks of AVI files
    MediaStream,  // the audio stream of any other media file (Windows Media, AAC, FLAC, ...)
    Count
};

struct CodecEntry {
    Codec codec;
    uint16_t tag;      // WAV format tag, 0 for whole-file decoders
    const char* name;  // the driver's name of the format
};

// The entry converting a WAV format tag, or null when the table has none.
const CodecEntry* FindWaveCodec(uint16_t tag);
// The driver's name of a WAV format tag; an empty text when no entry knows it.
const char* WaveCodecName(uint16_t tag);
// Switched on and its library present.
bool IsCodecUsable(Codec codec);
void SetCodecEnabled(Codec codec, bool on);

}  // namespace plat::codec
