// The reader of visualisation setup files (".vis"): what a good file gives, what a
// garbled one is held to (an unknown kind keeps the record's, here a peak meter, an FFT
// size of 0 becomes 2048, ranges are clamped to 0..1), and the refusals of files that
// are no setup.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "TestSupport.h"
#include "app/commands/VisualisationCommands.h"
#include "app/settings/Settings.h"

namespace {

struct SetupCase {
    const char* name;
    std::string text;
    bool read;
    const char* reason;  // part of the refusal
    int32_t type, fftSize, fftOverlap;
    float rangeXEnd;
};

TEST(VisualSetupFile, GoodGarbledAndRefusedFiles) {
    qortest::ScratchDir dir;
    const SetupCase cases[] = {
        {"Spectrogram",
         "[Factors]\r\nOsciType=4\r\nOsciPeakMin=-90\r\n[FftStuff]\r\nOsciFftSize=4096\r\nOsciFftOverlap=50\r\n"
         "[Ranges]\r\nOsciRangeXEnd=0.900000\r\n",
         true, "", 4, 4096, 50, 0.9f},
        {"Garbled",
         "[Factors]\r\nOsciType=12\r\n[FftStuff]\r\nOsciFftSize=0\r\nOsciFftOverlap=99\r\n[Ranges]\r\nOsciRangeXEnd=2.5\r\n",
         true, "", 2, 2048, 75, 1.0f},
        {"NotAPowerOfTwo", "[factors]\r\nOscitype=8\r\n[FftStuff]\r\nOsciFftSize=3000\r\n", true, "", 8, 2048, 0, 1.0f},
        {"NoFactors", "[Colors]\r\nOsciGridColor=1\r\n", false, "no [Factors] section", 0, 0, 0, 0},
        {"NoKind", "[Factors]\r\nOsciFlags=2\r\n", false, "no [Factors] section", 0, 0, 0, 0},
        {"Binary", std::string("[Factors]\r\nOsciType=3\r\n\0\0\0", 26), false, "no text file", 0, 0, 0, 0},
        {"TooLarge", "[Factors]\r\nOsciType=3\r\n" + std::string(70000, ';'), false, "larger than 64 KB", 0, 0, 0, 0},
    };
    for (const SetupCase& c : cases) {
        const std::string path = dir.File(std::string(c.name) + ".vis");
        std::ofstream(path, std::ios::binary) << c.text;
        AnalyzerSlotSettings slot;
        std::string reason;
        ASSERT_EQ(ReadVisualisationSetup(path, &slot, &reason), c.read) << c.name << ": " << reason;
        if (!c.read) {
            EXPECT_NE(reason.find(c.reason), std::string::npos) << c.name << ": " << reason;
            continue;
        }
        EXPECT_EQ(slot.OsciType, c.type) << c.name;
        EXPECT_EQ(slot.OsciFftSize, c.fftSize) << c.name;
        EXPECT_EQ(slot.OsciFftOverlap, c.fftOverlap) << c.name;
        EXPECT_FLOAT_EQ(slot.OsciRangeXEnd, c.rangeXEnd) << c.name;
    }
    AnalyzerSlotSettings slot;
    std::string reason;
    EXPECT_FALSE(ReadVisualisationSetup(dir.File("missing.vis"), &slot, &reason));
    EXPECT_NE(reason.find("cannot be opened"), std::string::npos);
}

}  // namespace
