// The WAVE PCM reader of wide integer values: 24 and 32-bit files made by sox read
// in pieces of every length, each value the float of the integer sox reads there,
// and the same through the reader's raw layout and conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "storage/wave/StorageReaders.h"

namespace qortest {
namespace {

// The file's values as sox reads them, widened to 32-bit integers, each on the scale
// 2^-31 as a float: the value through a double, rounded once.
std::vector<float> SoxValues(const std::string& path) {
    const std::string raw = Shell("sox " + Quote(path) + " -t raw -e signed-integer -b 32 -L - 2>/dev/null");
    std::vector<float> v(raw.size() / 4);
    for (size_t i = 0; i < v.size(); ++i) {
        int32_t w;
        std::memcpy(&w, raw.data() + 4 * i, 4);
        v[i] = static_cast<float>(static_cast<double>(w) / 2147483648.0);
    }
    return v;
}

TEST(PcmWaveReader, WideIntegersReadInAnyPiecesAsSoxConvertsThem) {
    ScratchDir dir;
    struct Case {
        const char* name;
        int bits;
        int channels;
    } cases[] = {{"s24.wav", 24, 2}, {"m24.wav", 24, 1}, {"s32.wav", 32, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(c.name);
        // Loud noise clipped at full scale (both extremes occur), a quiet tone, and silence.
        ASSERT_TRUE(Sox("-D -n -r 44100 -c " + std::to_string(c.channels) + " -b " + std::to_string(c.bits) + " " +
                        Quote(path) + " synth 0.2 whitenoise vol 3 : synth 0.1 sine 441 vol 0.001 : trim 0 0.05"));
        const std::vector<float> ref = SoxValues(path);
        ASSERT_GT(ref.size(), 10000u);
        PcmWaveReader reader;
        ASSERT_TRUE(reader.Open(path, false));
        EXPECT_EQ(reader.OutputValueBytes(), 4);
        ASSERT_EQ(reader.FrameCount() * c.channels, static_cast<int64_t>(ref.size()));
        // Pieces of 1, 3, 5, 7 and 4099 values; the last one asks past the end.
        for (int64_t piece : {1, 3, 5, 7, 4099}) {
            std::vector<float> got;
            std::vector<float> buffer(static_cast<size_t>(piece * c.channels), -7.0f);
            int64_t frame = 0;
            for (;;) {
                const int64_t bytes = reader.ReadFrames(frame, buffer.data(), piece * c.channels * 4);
                ASSERT_GE(bytes, 0);
                if (bytes == 0) break;
                got.insert(got.end(), buffer.begin(), buffer.begin() + bytes / 4);
                frame += bytes / 4 / c.channels;
            }
            ASSERT_EQ(got.size(), ref.size()) << piece;
            EXPECT_EQ(std::memcmp(got.data(), ref.data(), ref.size() * 4), 0) << "pieces of " << piece;
        }
        // An offline render reads the file's packed frames ahead itself where the
        // reader lays them out, and has the reader convert them: the same floats,
        // in pieces of every length (the vector steps' tails).
        RawReaderLayout raw;
        ASSERT_TRUE(reader.RawLayout(&raw));
        EXPECT_EQ(raw.frames, reader.FrameCount());
        EXPECT_EQ(raw.frameBytes, 4 * c.channels);
        EXPECT_EQ(raw.fileFrameBytes, c.bits / 8 * c.channels);
        const std::string file = ReadWholeFile(path);
        // (an odd data chunk is followed by its pad byte)
        ASSERT_GE(static_cast<int64_t>(file.size()), raw.dataOffset + raw.frames * raw.fileFrameBytes);
        ASSERT_LE(static_cast<int64_t>(file.size()), raw.dataOffset + raw.frames * raw.fileFrameBytes + 1);
        const auto* bytes = reinterpret_cast<const uint8_t*>(file.data()) + raw.dataOffset;
        for (int64_t piece : {1, 2, 5, 9, 11, 4099}) {
            std::vector<float> got(ref.size(), -7.0f);
            for (int64_t frame = 0; frame < raw.frames; frame += piece)
                reader.ConvertRaw(bytes + frame * raw.fileFrameBytes, got.data() + frame * c.channels,
                                  std::min(piece, raw.frames - frame));
            EXPECT_EQ(std::memcmp(got.data(), ref.data(), ref.size() * 4), 0) << "raw pieces of " << piece;
        }
    }
}

}  // namespace
}  // namespace qortest
