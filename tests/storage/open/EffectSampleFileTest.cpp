// Effect sample files: sox-made WAV files opened as wave projects (16-bit and
// float open, packed 24-bit is refused, a read-only file opens, an open file's
// project is reused, a missing one reports when asked), and the rate tags of
// converted copies taken off their names.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "storage/AudioFileFixture.h"
#include "storage/open/EffectSampleFile.h"

namespace {

using EffectSampleFile = qortest::AudioFileTest;

TEST_F(EffectSampleFile, OpensByTypeReusesOpenProjectsAndRefusesPacked24Bit) {
    struct Case {
        const char* name;
        const char* format;
        bool opens;
    } cases[] = {{"pcm16.wav", "-b 16", true}, {"float.wav", "-e floating-point -b 32", true},
                 {"packed24.wav", "-b 24", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Run("sox -n -r 44100 -c 2 " + std::string(c.format) + " " + Q(Local(c.name)) + " synth 0.2 pinknoise");
        messages.clear();
        ProjektInfo* p = OpenEffectSampleFile(Win(c.name), nullptr, 1);
        EXPECT_EQ(p != nullptr, c.opens);
        if (!c.opens) {
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_EQ(messages[0], "Wrong file format!");
            continue;
        }
        // The same path gives the same project, without opening the file again.
        EXPECT_EQ(OpenEffectSampleFile(Win(c.name), nullptr, 0), p);
    }
    // A file the user may only read opens.
    Run("sox -n -r 44100 -c 1 -b 16 " + Q(Local("ro.wav")) + " synth 0.2 sine 440");
    ASSERT_EQ(chmod(Local("ro.wav").c_str(), 0444), 0);
    EXPECT_NE(OpenEffectSampleFile(Win("ro.wav"), nullptr, 0), nullptr);
    // A missing file: silent without report, message 151 with it.
    messages.clear();
    EXPECT_EQ(OpenEffectSampleFile(Win("none.wav"), nullptr, 0), nullptr);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(OpenEffectSampleFile(Win("none.wav"), nullptr, 1), nullptr);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("File was not found."), std::string::npos);
}

TEST(EffectSampleFileNames, RateTagsAreTakenOffConvertedCopies) {
    struct Case {
        const char* in;
        const char* out;
        bool stripped;
    } cases[] = {{"C:\\IR\\Hall#48kHz.wav", "C:\\IR\\Hall.wav", true},
                 {"C:\\IR\\Hall#48kHzCopy.wav", "C:\\IR\\Hall.wav", true},
                 {"C:\\IR\\Hall#192kHz.wav", "C:\\IR\\Hall.wav", true},
                 {"C:\\IR\\Hall#1234kHz.wav", "C:\\IR\\Hall#1234kHz.wav", false},
                 {"C:\\IR\\Hall#kHz.wav", "C:\\IR\\Hall#kHz.wav", false},
                 {"C:\\IR\\A#44kHz#B.wav", "C:\\IR\\A#44kHz#B.wav", false},
                 {"Hall#08kHz.wav", "Hall.wav", true},
                 {"", "", false}};
    for (const Case& c : cases) {
        std::string p = c.in;
        EXPECT_EQ(StripSampleRateTag(&p), c.stripped) << c.in;
        EXPECT_EQ(p, c.out);
    }
    EXPECT_FALSE(StripSampleRateTag(nullptr));
}

}  // namespace
