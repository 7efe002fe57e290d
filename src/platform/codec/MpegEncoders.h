// The MPEG audio encoders of the exporters under our own names: layer II (libtwolame)
// and layer III (libmp3lame). Interleaved samples in, the stream's bytes appended to
// a caller's buffer.
#pragma once

#include <cstdint>
#include <vector>

namespace plat::codec {

// Channel modes: 0 stereo, 1 joint stereo, 2 dual channel, 3 mono.
struct MpegEncoderSettings {
    int channels = 2;  // of the samples handed in (1 or 2)
    int rate = 44100;
    int kbits = 128;
    int mode = 0;
};

class Mp2Encoder {
public:
    ~Mp2Encoder();
    // Whether the library can be had.
    static bool Available();
    // MPEG-1 for rates of 32000 Hz and above, else MPEG-2 (the low rates).
    bool Open(const MpegEncoderSettings& s);
    // Encodes `frames` interleaved 16-bit frames; false when the encoder failed.
    bool Encode(const int16_t* samples, int32_t frames, std::vector<uint8_t>* out);
    bool Flush(std::vector<uint8_t>* out);
    void Close();

private:
    void* options_ = nullptr;
    int channels_ = 2;
};

class Mp3Encoder {
public:
    ~Mp3Encoder();
    static bool Available();
    bool Open(const MpegEncoderSettings& s);
    // 16-bit or float interleaved frames.
    bool Encode(const int16_t* samples, int32_t frames, std::vector<uint8_t>* out);
    bool EncodeFloat(const float* samples, int32_t frames, std::vector<uint8_t>* out);
    bool Flush(std::vector<uint8_t>* out);
    // The stream's information frame (lengths and seek table) for the file's start,
    // written over the first frame after the flush.
    std::vector<uint8_t> InfoFrame();
    void Close();

private:
    void* flags_ = nullptr;
    int channels_ = 2;
    std::vector<float> planar_;
};

}  // namespace plat::codec
