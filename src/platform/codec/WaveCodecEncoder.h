// Conversion streams of the WAV codec table, standing in for a codec manager's
// stream open/convert/close: interleaved integer PCM in, the target format's bytes
// out. The PCM entry converts between PCM word lengths (8/16 bits) and channel
// counts (1/2) at one rate. Formats travel as packed wave format records (18 bytes
// plus their extra size).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat::codec {

// One target format a table entry produces: its packed record and its name.
struct EncoderFormat {
    std::vector<uint8_t> packed;
    std::string name;
};

// What a table entry tells about itself: its long name, version (major in the top
// 8 bits, minor in the next 8, build in the low 16), copyright and features text.
struct CodecDriverDetails {
    std::string longName;
    uint32_t version = 0;
    std::string copyright, features;
};

class WaveCodecEncoder {
public:
    // The details of the entry `driver` as a codec chooser shows them.
    static CodecDriverDetails Details(int driver);
    // The format tags the entry `driver` writes (none for an unusable entry).
    static std::vector<uint16_t> Tags(int driver);
    // The formats of `tag` the entry writes, in the order a chooser lists them.
    static std::vector<EncoderFormat> Formats(int driver, uint16_t tag);

    virtual ~WaveCodecEncoder() = default;
    // A stream from `from` to `to` through the table entry `driver` (its index; -1
    // lets the table choose); null when no usable entry converts the pair.
    static WaveCodecEncoder* Open(const uint8_t* from, const uint8_t* to, int driver);
    // Whether such a stream could be opened (a query open).
    static bool CanConvert(const uint8_t* from, const uint8_t* to, int driver);
    // Converts whole source blocks of `in` (at most `bytes`) into `out` (capacity
    // `room`); *used receives the source bytes taken. With `end` a last partial
    // block is taken as well. The bytes produced.
    virtual int32_t Convert(const uint8_t* in, int32_t bytes, uint8_t* out, int32_t room, int32_t* used, bool end) = 0;
    // The source bytes of one conversion unit.
    virtual int32_t SourceBlock() const = 0;
};

}  // namespace plat::codec
