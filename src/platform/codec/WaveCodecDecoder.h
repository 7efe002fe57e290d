// The block decoder of the WAV codec table entries standing on libavcodec: IMA and
// Microsoft ADPCM, GSM 6.10, A-law, u-law and 8/16-bit PCM. It takes the file's "fmt "
// record and turns whole source blocks into interleaved 16-bit samples.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat::codec {

class WaveCodecDecoder {
public:
    WaveCodecDecoder();
    ~WaveCodecDecoder();
    WaveCodecDecoder(const WaveCodecDecoder&) = delete;
    WaveCodecDecoder& operator=(const WaveCodecDecoder&) = delete;

    // True when an entry of the table converts the tag and is usable.
    static bool CanDecode(uint16_t tag);
    // Opens a decoder for the format record (the "fmt " chunk, at least 16 bytes);
    // false with the reason in Error().
    bool Open(const uint8_t* format, int bytes);
    void Close();
    // Forgets the decoder's state (before decoding from another position).
    void Reset();
    // Decodes whole source blocks and appends their samples to `out`; a block the
    // codec refuses yields nothing and the answer is false.
    bool Decode(const uint8_t* in, int64_t bytes, std::vector<int16_t>* out);

    int Channels() const { return channels_; }
    int Rate() const { return rate_; }
    int BlockAlign() const { return blockAlign_; }
    // True for codecs whose blocks depend on the ones before (a seek decodes lead-in).
    bool HasState() const { return stateful_; }
    const std::string& Error() const { return error_; }

private:
    struct State;
    std::unique_ptr<State> state_;
    std::string error_;
    int channels_ = 0;
    int rate_ = 0;
    int blockAlign_ = 0;
    int packetBytes_ = 0;
    bool stateful_ = false;
};

}  // namespace plat::codec
