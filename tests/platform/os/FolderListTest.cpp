// Folder listing by wildcard: '*' runs, '?' one character or none at the end,
// case folded; the listing skips folders and keeps a stable order.
#include <gtest/gtest.h>

#include <filesystem>

#include "TestSupport.h"
#include "platform/os/files/FolderList.h"
#include "platform/os/files/Path.h"

TEST(FolderList, WildcardRules) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.peq", "Warm.peq", true},  {"*.peq", "WARM.PEQ", true}, {"*.peq", "warm.peqx", false},
        {"*.ab??", "x.ab", true},      {"*.ab??", "x.abc", true},   {"*.ab??", "x.abcd", true},
        {"*.ab??", "x.abcde", false},  {"*.ab??", "x.a", false},    {"*.mid", "song.mid", true},
        {"*.*", "a.b", true},          {"a?c", "abc", true},        {"a?c", "ac", false},
        {"*.syn", "VSTi.syn", true},   {"*", "", true},
    };
    for (const Case& c : cases) EXPECT_EQ(plat::os::WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

// The files are made with "b.peq" first, so creation order would fail; 'A' (0x41) sorts before 'b'
// (0x62).
TEST(FolderList, ListsMatchingFilesInByteOrder) {
    qortest::ScratchDir dir;
    for (const char* n : {"b.peq", "A.PEQ", "c.txt"}) qortest::Shell("touch '" + dir.File(n) + "'");
    // This folder's name fits the pattern, so only its being a folder keeps it out.
    std::filesystem::create_directories(dir.File("d.peq"));
    const auto names = plat::os::ListFolderWin(plat::os::ToWindowsPath(dir.Path()), "*.peq");
    EXPECT_EQ(names, (std::vector<std::string>{"A.PEQ", "b.peq"}));
    // A folder that does not exist gives an empty list, not an error.
    EXPECT_TRUE(plat::os::ListFolderWin(plat::os::ToWindowsPath(dir.File("missing")), "*").empty());
}
