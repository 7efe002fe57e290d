// Bounce presets: the .bou keys and the .bof settings block round-trip; a file
// without a version is refused; the block is bounded by its file and the encoder.
#include <gtest/gtest.h>

#include <fstream>

#include "TestSupport.h"
#include "app/bounce/BouncePresets.h"
#include "platform/os/files/Path.h"

namespace {

class BouncePresets : public ::testing::Test {
protected:
    std::string Win(const std::string& name) { return plat::os::ToWindowsPath(dir.File(name)); }
    qortest::ScratchDir dir;
};

TEST_F(BouncePresets, EveryChoiceAndTheSettingsBlockRoundTrip) {
    BounceChoices c;
    c.range = 2;
    c.generate = 3;
    c.stereo = 1;
    c.calcDb = 1;
    c.excludeMasterEffects = 1;
    c.onlySelectedTracks = 1;
    c.formatOptions = 2;
    c.surroundTracks = 1;
    c.ac3Encoder = 1;
    c.surroundMode = 1;
    c.sampleRate = 96000;
    c.objectAddSamples = 441;
    c.bit24 = 1;
    c.formatType = 5;
    // The 0 and 255 among the bytes show that the block is carried as binary: a copy that stopped
    // at a zero byte would lose the last two.
    c.formatSettings = {1, 2, 3, 0, 255};
    ASSERT_TRUE(SaveBouncePresetFile(Win("p.bou"), c));
    const std::string text = qortest::ReadWholeFile(dir.File("p.bou"));
    // A missing Version key also fails this check, since find then returns npos, the largest value
    // there is.
    EXPECT_LT(text.find("Version=1001"), text.find("Range=2"));
    EXPECT_LT(text.find("ObjectAddSamples=441"), text.find("Bitresolution=24"));
    EXPECT_NE(text.find("FormatPersistLen=5"), std::string::npos);
    BounceChoices back;
    std::string error;
    ASSERT_TRUE(LoadBouncePresetFile(Win("p.bou"), &back, true, 4096, &error)) << error;
    EXPECT_EQ(back.range, 2);
    EXPECT_EQ(back.generate, 3);
    EXPECT_EQ(back.stereo, 1);
    EXPECT_EQ(back.calcDb, 1);
    EXPECT_EQ(back.excludeMasterEffects, 1);
    EXPECT_EQ(back.onlySelectedTracks, 1);
    EXPECT_EQ(back.formatOptions, 2);
    EXPECT_EQ(back.surroundTracks, 1);
    EXPECT_EQ(back.ac3Encoder, 1);
    EXPECT_EQ(back.surroundMode, 1);
    EXPECT_EQ(back.sampleRate, 96000);
    EXPECT_EQ(back.objectAddSamples, 441);
    // The file holds one number for the depth while the choices hold separate flags, so the
    // comparison goes through the function that turns flags into bits.
    EXPECT_EQ(BounceBitResolution(back), 24);
    EXPECT_EQ(back.formatType, 5);
    EXPECT_EQ(back.formatSettings, c.formatSettings);
    // Without a surround bus the surround mode stays as it was.
    BounceChoices plain;
    ASSERT_TRUE(LoadBouncePresetFile(Win("p.bou"), &plain, false, 4096, &error));
    // The file says 1, so the 0 is the value that plain had before the load.
    EXPECT_EQ(plain.surroundMode, 0);
}

TEST_F(BouncePresets, PlainWavePresetHasNoSettingsFileAndOddDepthsReadAs16) {
    BounceChoices c;
    c.float32 = 1;
    ASSERT_TRUE(SaveBouncePresetFile(Win("w.bou"), c));
    EXPECT_FALSE(plat::os::PathExists(Win("w.bof")));
    EXPECT_NE(qortest::ReadWholeFile(dir.File("w.bou")).find("FormatPersistLen=0"), std::string::npos);
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before it is loaded.
    std::ofstream(dir.File("odd.bou")) << "[Bounce]\r\nVersion=1001\r\nBitresolution=20\r\n";
    BounceChoices odd;
    // Starting from 8 bits proves that the 16 below comes from the load and is not a leftover.
    odd.bit8 = 1;
    ASSERT_TRUE(LoadBouncePresetFile(Win("odd.bou"), &odd, false, 0, nullptr));
    EXPECT_EQ(BounceBitResolution(odd), 16);
}

TEST_F(BouncePresets, FileWithoutVersionIsRefusedAndChangesNothing) {
    // No version, version 0 and an empty file; the first two carry Range=4, so a loader that took
    // values before refusing would change c.range from 1.
    for (const char* text : {"[Bounce]\r\nRange=4\r\n", "[Bounce]\r\nVersion=0\r\nRange=4\r\n", ""}) {
        std::ofstream(dir.File("bad.bou"), std::ios::trunc) << text;
        BounceChoices c;
        c.range = 1;
        std::string error;
        EXPECT_FALSE(LoadBouncePresetFile(Win("bad.bou"), &c, false, 100, &error));
        EXPECT_EQ(c.range, 1);
        EXPECT_NE(error.find("Wrong File Format..."), std::string::npos);
        EXPECT_NE(error.find("bad.bou"), std::string::npos);
    }
}

// A preset that claims more settings bytes than its .bof file holds, or than the
// encoder takes, reads no more than those; a missing .bof skips the block.
TEST_F(BouncePresets, SettingsBlockIsBoundedByItsFileAndTheEncoder) {
    // The expected size is the smallest of the claimed length, the encoder's limit and the 6 bytes
    // in big.bof: a claim of 2000000000 gives 6, a limit of 4 gives 4, and a negative claim gives
    // 0.
    const struct {
        const char* claimed;
        size_t encoder;
        size_t expect;
    } cases[] = {{"2000000000", 4096, 6}, {"6", 4, 4}, {"-5", 4096, 0}, {"3", 4096, 3}};
    std::ofstream(dir.File("big.bof"), std::ios::binary) << "abcdef";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.claimed);
        std::ofstream(dir.File("big.bou"), std::ios::trunc)
            << "[Bounce]\r\nVersion=1001\r\n[FormatPersist]\r\nFormatPersistLen=" << c.claimed << "\r\nFormatType=1\r\n";
        BounceChoices choices;
        ASSERT_TRUE(LoadBouncePresetFile(Win("big.bou"), &choices, false, c.encoder, nullptr));
        EXPECT_EQ(choices.formatSettings.size(), c.expect);
        // The negative claim leaves the vector empty, where reading element 0 would be undefined.
        if (c.expect) {
            EXPECT_EQ(choices.formatSettings[0], 'a');
        }
    }
    std::ofstream(dir.File("lost.bou")) << "[Bounce]\r\nVersion=1001\r\nRange=2\r\n[FormatPersist]\r\nFormatPersistLen=10\r\n";
    BounceChoices lost;
    ASSERT_TRUE(LoadBouncePresetFile(Win("lost.bou"), &lost, false, 4096, nullptr));
    EXPECT_EQ(lost.range, 2);
    EXPECT_TRUE(lost.formatSettings.empty());
}

}  // namespace
