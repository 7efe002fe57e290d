// Bounded copy, quoted-string extraction and the bitmaps folder.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "TestSupport.h"
#include "ui/StringPathUtils.h"

TEST(StringPathUtils, SafeStrCopyBoundsAndPads) {
    char buf[8];
    std::memset(buf, 'x', sizeof buf);
    EXPECT_EQ(SafeStrCopy(buf, "abcdef", 4), buf);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(buf[4], 'x');  // nothing beyond size is touched

    std::memset(buf, 'x', sizeof buf);
    SafeStrCopy(buf, "ab", 6);
    EXPECT_EQ(std::memcmp(buf, "ab\0\0\0\0xx", 8), 0);  // padded with zeros up to size

    std::memset(buf, 'x', sizeof buf);
    SafeStrCopy(buf, "abcdef", 0);
    EXPECT_EQ(buf[0], 'x');  // size 0: nothing copied, no terminator
    SafeStrCopy(buf, "abcdef", -3);
    EXPECT_EQ(buf[0], 'x');
    SafeStrCopy(buf, "abcdef", 1);
    EXPECT_EQ(buf[0], 0);
    SafeStrCopy(buf, nullptr, 8);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(SafeStrCopy(nullptr, "a", 4), nullptr);
}

TEST(StringPathUtils, ExtractQuoted) {
    char buf[64];
    // a, blank, quote, three letters, quote, comma, blank, digit.
    EXPECT_EQ(ExtractQuoted("a \"xyz\", 5", buf, 64), 8);
    EXPECT_STREQ(buf, "xyz");
    EXPECT_EQ(ExtractQuoted("\"abcdef\"", buf, 3), 4);
    EXPECT_STREQ(buf, "ab");
    // The caller continues at the result minus one.
    const char* line = "\"one\" \"two\"";
    int32_t next = ExtractQuoted(line, buf, 64);
    EXPECT_STREQ(buf, "one");
    EXPECT_EQ(next, 6);
    EXPECT_EQ(ExtractQuoted(line + next - 1, buf, 64), 7);
    EXPECT_STREQ(buf, "two");
    // No closing quote: up to the end of the text.
    EXPECT_EQ(ExtractQuoted("x\"open", buf, 0), 7);
    EXPECT_STREQ(buf, "open");
    // Size 1 copies nothing; a text without a quote gives an empty buffer and 0.
    std::strcpy(buf, "junk");
    EXPECT_EQ(ExtractQuoted("\"abc\"", buf, 1), 2);
    EXPECT_STREQ(buf, "");
    std::strcpy(buf, "junk");
    EXPECT_EQ(ExtractQuoted("no quote", buf, 64), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(ExtractQuoted("\"\"", buf, 64), 3);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(ExtractQuoted(nullptr, buf, 64), 0);
    EXPECT_EQ(ExtractQuoted("\"a\"", nullptr, 64), 0);
}

TEST(StringPathUtils, BitmapsFolderBesideOrAboveTheProgram) {
    qortest::ScratchDir dir;
    const std::string program = dir.Path() + "bin/";
    std::filesystem::create_directories(program);
    // Without a "bitmaps" sub-folder: the parent's, whether or not it exists.
    EXPECT_EQ(BitmapsFolderFor(program), program + "../bitmaps/");
    std::filesystem::create_directories(program + "bitmaps");
    EXPECT_EQ(BitmapsFolderFor(program), program + "bitmaps/");
    EXPECT_EQ(BitmapsFolderFor(dir.Path() + "bin"), program + "bitmaps/");
    // A file named "bitmaps" is no folder.
    const std::string other = dir.Path() + "other/";
    std::filesystem::create_directories(other);
    { std::ofstream(other + "bitmaps") << "x"; }
    EXPECT_EQ(BitmapsFolderFor(other), other + "../bitmaps/");

    char out[260];
    GetBitmapsFolder(out);
    EXPECT_NE(std::strstr(out, "bitmaps/"), nullptr);
}
