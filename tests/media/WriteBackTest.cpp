// Writing back into a 24-bit WAV through the reader of the wave project that owns
// it: values land where they belong and sox reads them, the file grows and shrinks
// with its header; and the POW-r dither objects of such writes.
#include <gtest/gtest.h>

#include "ReaderTestSupport.h"
#include "audio/kernels/PowrDither.h"
#include "audio/kernels/Dither.h"
#include "media/ACMReader.h"
#include "media/DitherDialog.h"
#include "media/ExportDithers.h"

namespace qortest {
namespace {

TEST(WriteBack, TwentyFourBitValuesGoIntoTheFileAndItsLengthFollows) {
    ScratchDir dir;
    const std::string path = dir.File("take.wav");
    ASSERT_TRUE(Sox("-n -r 48000 -c 2 -b 24 " + Quote(path) + " synth 0.5 sine 300 vol 0.5"));
    const std::vector<float> before = SoxDecodeFloat(path);
    CACMReader reader(false);
    ASSERT_EQ(reader.Open(Win(path).c_str(), nullptr, READER_OPEN_WRITABLE, nullptr), READER_S_OK);
    // Values on the 24-bit grid, written without dither: exact.
    std::vector<float> values(2 * 1000);
    for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(static_cast<int>(i * 4099 % 16000000) - 8000000) / 8388608.0f;
    int32_t result = 0;
    ASSERT_EQ(reader.Write(5000, values.data(), 1000, &result, 0), READER_S_OK);
    EXPECT_EQ(result, 1000 * 8);
    // Past the end: the file grows.
    ASSERT_EQ(reader.Write(24000, values.data(), 1000, &result, 0), READER_S_OK);
    ASSERT_EQ(reader.Flush(), READER_S_OK);
    reader.Close();
    std::vector<float> after = SoxDecodeFloat(path);
    ASSERT_EQ(after.size(), 2u * 25000);
    for (size_t i = 0; i < before.size(); ++i) {
        const int64_t frame = static_cast<int64_t>(i / 2);
        const float want = frame >= 5000 && frame < 6000 ? values[i - 10000] : before[i];
        ASSERT_EQ(after[i], want) << "value " << i;
    }
    for (size_t i = 0; i < values.size(); ++i) ASSERT_EQ(after[48000 + i], values[i]);
    // Cut to 10000 frames.
    ASSERT_EQ(reader.Open(Win(path).c_str(), nullptr, READER_OPEN_WRITABLE, nullptr), READER_S_OK);
    ASSERT_EQ(reader.Truncate(nullptr, 10000), READER_S_OK);
    reader.Close();
    EXPECT_EQ(SoxDecodeFloat(path).size(), 2u * 10000);
    // A reader that was not asked to write refuses to.
    ASSERT_EQ(reader.Open(Win(path).c_str(), nullptr, 0, nullptr), READER_S_OK);
    result = 7;
    EXPECT_EQ(reader.Write(0, values.data(), 10, &result, 0), READER_S_OK);
    EXPECT_EQ(result, 0);
}

TEST(WriteBack, PowrDithersAreMadeForTheirRangeOnly) {
    const int32_t mode = DitherMode.load();
    const struct {
        int32_t mode, bits, rate;
        bool made;
    } cases[] = {{4, 24, 48000, true}, {6, 16, 44100, true}, {5, 32, 48000, false}, {4, 24, 32000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        DitherMode.store(c.mode);
        CPOWrDither* a = nullptr;
        CPOWrDither* b = nullptr;
        CreateExportDithers(c.bits, c.rate, &a, &b);
        EXPECT_EQ(a != nullptr, c.made);
        EXPECT_EQ(b != nullptr, c.made);
        FreeExportDithers(&a, &b);
        EXPECT_EQ(a, nullptr);
        EXPECT_EQ(b, nullptr);
    }
    // Modes 1 to 3 leave the slots as they are.
    DitherMode.store(3);
    CPOWrDither* a = nullptr;
    CreateExportDithers(24, 48000, &a, nullptr);
    EXPECT_EQ(a, nullptr);
    DitherMode.store(mode);
}

// The dithering dialog's depth field: limited to 0..16 and shown with two decimals.
TEST(WriteBack, TheDitherDepthIsLimitedAndShownWithTwoDecimals) {
    const struct {
        const char* typed;
        const char* shown;
    } cases[] = {{"20", "16.00"}, {"-3", "0.00"}, {"0.5", "0.50"}, {"abc", "0.00"}, {"7.126", "7.13"}};
    for (const auto& c : cases) EXPECT_EQ(DitherDepthText(DitherDepthFromText(c.typed)), c.shown) << c.typed;
}

}  // namespace
}  // namespace qortest
