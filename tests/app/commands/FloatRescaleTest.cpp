// The float rescale command: a 32-bit float WAV whose values are on the integer scale
// (up to 2^23) opened from the File menu comes to the float scale in place, every
// value times 2^-23 exactly; a 16-bit file is left as it is.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "platform/os/files/Path.h"

namespace {

void PutLe(std::string& s, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// A stereo float WAV of `values` (interleaved) at 44.1 kHz.
void WriteFloatWav(const std::string& path, const std::vector<float>& values) {
    std::string d;
    d.resize(values.size() * 4);
    std::memcpy(d.data(), values.data(), d.size());
    std::string f = "RIFF";
    PutLe(f, static_cast<uint32_t>(4 + 24 + 8 + d.size()), 4);
    f += "WAVEfmt ";
    PutLe(f, 16, 4);
    PutLe(f, 3, 2);  // IEEE float
    PutLe(f, 2, 2);
    PutLe(f, 44100, 4);
    PutLe(f, 44100 * 8, 4);
    PutLe(f, 8, 2);
    PutLe(f, 32, 2);
    f += "data";
    PutLe(f, static_cast<uint32_t>(d.size()), 4);
    f += d;
    std::ofstream(path, std::ios::binary).write(f.data(), static_cast<std::streamsize>(f.size()));
}

// The float values of the file's "data" chunk.
std::vector<float> ReadFloatData(const std::string& path) {
    const std::string f = qortest::ReadWholeFile(path);
    for (size_t at = 12; at + 8 <= f.size();) {
        uint32_t size = 0;
        std::memcpy(&size, f.data() + at + 4, 4);
        if (f.compare(at, 4, "data") == 0 && at + 8 + size <= f.size()) {
            std::vector<float> v(size / 4);
            std::memcpy(v.data(), f.data() + at + 8, v.size() * 4);
            return v;
        }
        at += 8 + size + (size & 1);
    }
    return {};
}

struct FloatRescale : StartedAppFixture {};

}  // namespace

TEST_F(FloatRescale, IntegerScaledFloatsComeToTheFloatScale) {
    std::vector<float> in(2 * 4410);
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = std::round(std::sin(0.013 * static_cast<double>(i)) * (i % 2 ? 4000000.0 : 8388607.0));
    const std::string file = dir.File("scaled.wav");
    WriteFloatWav(file, in);
    ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
    ASSERT_NE(w, nullptr);
    Command(33367);
    const std::vector<float> out = ReadFloatData(file);
    ASSERT_EQ(out.size(), in.size());
    size_t differ = 0;
    for (size_t i = 0; i < in.size(); ++i) differ += out[i] != in[i] / 8388608.0f;
    EXPECT_EQ(differ, 0u);
}

TEST_F(FloatRescale, ASixteenBitFileStaysAsItIs) {
    const std::string file = dir.File("plain.wav");
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + qortest::Quote(file) + " synth 0.1 sine 440"));
    const std::string before = qortest::ReadWholeFile(file);
    ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
    ASSERT_NE(w, nullptr);
    Command(33367);
    EXPECT_TRUE(qortest::ReadWholeFile(file) == before);
}
