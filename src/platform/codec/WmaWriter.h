// Windows Media audio files under our own names: an ASF file (libavformat) holding one
// Windows Media Audio 9 (wmav2) stream encoded by libavcodec, with the header's text
// attributes. Interleaved 16-bit or float frames in, at the stream's rate and channels.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace plat::codec {

class WmaWriter {
public:
    ~WmaWriter();
    static bool Available();
    // Makes Available answer false (a system without the encoder), or restores it.
    static void HideEncoderForTest(bool hide);
    // Whether the encoder takes that rate, channel count and bitrate.
    static bool CanEncode(int rate, int channels, int bitsPerSecond);
    // attributes: "title", "author", "copyright", "comment" and their texts.
    bool Open(const std::string& localPath, int rate, int channels, int bitsPerSecond,
              const std::map<std::string, std::string>& attributes);
    bool WriteFloat(const float* samples, int32_t frames);
    bool Close();

private:
    bool EncodeFrame(bool flush);
    void Release();

    struct State;
    State* s_ = nullptr;
};

}  // namespace plat::codec
