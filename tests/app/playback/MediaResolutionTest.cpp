// Files only the media-stream decoder reads keep their resolution when the program
// converts them (`Qor8_E --play FILE` makes `FILE.WAV`): a 16-bit FLAC becomes a 16-bit
// WAV, a 24-bit FLAC, ALAC or AIFF file a 24-bit WAV, a float WavPack file a float WAV, each
// equal to the source sample for sample; 32-bit integers become 24-bit values, and the
// program says so.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "EndToEndSupport.h"

namespace qortest {
namespace {

// A file's samples as sox reads them, in a raw type ("s32", "f32").
template <typename T>
std::vector<T> Raw(const std::string& path, const char* type) {
    const std::string raw = Shell("sox " + Quote(path) + " -t " + type + " - 2>/dev/null");
    std::vector<T> v(raw.size() / sizeof(T));
    if (!v.empty()) std::memcpy(v.data(), raw.data(), v.size() * sizeof(T));
    return v;
}

TEST(MediaResolution, ConversionsKeepTheSourcesResolutionSampleForSample) {
    ScratchDir dir;
    const std::string s16 = dir.File("s16.wav"), s24 = dir.File("s24.wav"), f32 = dir.File("f32.wav");
    ASSERT_TRUE(Sox("-n -r 48000 -c 2 -b 16 " + Quote(s16) + " synth 0.5 sine 330 sine 520 vol 0.5"));
    // Noise reaches every bit of a 24-bit value.
    ASSERT_TRUE(Sox("-n -r 48000 -c 2 -b 24 " + Quote(s24) + " synth 0.5 whitenoise vol 0.7"));
    ASSERT_TRUE(Sox("-n -r 48000 -c 2 -e floating-point -b 32 " + Quote(f32) + " synth 0.5 whitenoise vol 0.7"));
    const struct {
        const char* name;
        std::string make;           // ffmpeg's output options
        const std::string* source;  // what it was made from
        const char* precision;      // soxi's precision of the conversion
        const char* encoding;       // and its sample encoding
        const char* says;           // what the program says ("" nothing)
        const char* madeAs = nullptr;  // the conversion's name when it is not the file's + ".WAV"
    } cases[] = {
        {"s16.flac", "-i " + Quote(s16) + " -c:a flac", &s16, "16-bit", "Signed Integer PCM", ""},
        {"s24.flac", "-i " + Quote(s24) + " -c:a flac", &s24, "24-bit", "Signed Integer PCM", ""},
        {"s24.m4a", "-i " + Quote(s24) + " -c:a alac", &s24, "24-bit", "Signed Integer PCM", ""},
        {"f32.wv", "-i " + Quote(f32) + " -c:a wavpack -sample_fmt fltp", &f32, "25-bit", "Floating Point PCM", ""},
        // An AIFF's copy takes the AIFF's name with the extension .WAV.
        {"a24.aiff", "-i " + Quote(s24) + " -c:a pcm_s24be", &s24, "24-bit", "Signed Integer PCM", "", "a24.WAV"},
        {"s32.caf", "-i " + Quote(s24) + " -c:a pcm_s32le", &s24, "24-bit", "Signed Integer PCM",
         "s32.caf: its 32-bit samples are converted to 24 bits"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.File(c.name);
        ASSERT_EQ(Shell("ffmpeg -v error -y " + c.make + " " + Quote(file) + " >/dev/null 2>&1; echo $?"), "0\n");
        const ProgramRun run = RunProgram(dir.Path(), file, dir.File("out.wav"));
        ASSERT_EQ(run.status, 0) << run.log;
        if (*c.says) EXPECT_NE(run.log.find(c.says), std::string::npos) << run.log;
        else EXPECT_EQ(run.log.find("converted to"), std::string::npos) << run.log;
        const std::string conversion = c.madeAs ? dir.File(c.madeAs) : file + ".WAV";
        const std::string info = Shell("soxi " + Quote(conversion) + " 2>/dev/null");
        EXPECT_NE(info.find(std::string("Precision      : ") + c.precision), std::string::npos) << info;
        EXPECT_NE(info.find(c.encoding), std::string::npos) << info;
        if (std::string(c.encoding).find("Float") != std::string::npos) {
            EXPECT_EQ(Raw<float>(conversion, "f32"), Raw<float>(*c.source, "f32"));
        } else {
            const std::vector<int32_t> got = Raw<int32_t>(conversion, "s32"), want = Raw<int32_t>(*c.source, "s32");
            ASSERT_EQ(got.size(), want.size());
            size_t differ = 0;
            for (size_t i = 0; i < got.size(); ++i) differ += got[i] != want[i];
            EXPECT_EQ(differ, 0u);
        }
    }
}

}  // namespace
}  // namespace qortest
