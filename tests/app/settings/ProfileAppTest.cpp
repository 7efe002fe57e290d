// The application object's profile functions, the in-memory toolbar reader and the
// settings path rule.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "TestSupport.h"
#include "app/settings/MemIniFile.h"
#include "app/shell/Qor4App.h"

using qortest::ReadWholeFile;
using qortest::ScratchDir;

namespace {

// Binary mode keeps CR LF pairs and zero bytes exactly as given. Truncation replaces earlier
// content, so a test can reuse one path for several file contents.
void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
}

// An application object whose settings file lives in a scratch folder.
struct TestApp {
    // Declared before app, so it is constructed first and destroyed last: the folder outlives the
    // object whose settings path lies in it.
    ScratchDir dir;
    CQor4App app;
    TestApp() { app.SetSettingsFilePath(dir.File("Qor8_E.ini")); }
    std::string Text() const { return ReadWholeFile(dir.File("Qor8_E.ini")); }
};

}  // namespace

TEST(AppProfile, LineBreaksTravelAs8D8A) {
    // Only the pair CR LF is encoded: the lone LF after b and the first of the two CRs after c
    // stay. The literal is split before b because b is a hex digit and would be read as part of
    // the \x8A escape.
    EXPECT_EQ(EncodeProfileLineBreaks("a\r\nb\nc\r\r\n"), "a\x8D\x8A" "b\nc\r\x8D\x8A");
    // In 8D 8D 8A 8A only the middle two bytes form a pair. The outer 8D and 8A have no partner
    // and pass through unchanged.
    EXPECT_EQ(DecodeProfileLineBreaks("a\x8D\x8A" "b\x8D\x8D\x8A\x8A"), "a\r\nb\x8D\r\n\x8A");

    TestApp t;
    ASSERT_TRUE(t.app.WriteProfileString("Special", "BroadcastDescription", "line one\r\nline two"));
    // The raw text shows why the encoding matters: a real line break would end the entry, and
    // "line two" would become a line of its own.
    EXPECT_EQ(t.Text(), "[Special]\r\nBroadcastDescription=line one\x8D\x8Aline two\r\n");
    EXPECT_EQ(t.app.GetProfileString("Special", "BroadcastDescription", ""), "line one\r\nline two");
    // The other-file variant encodes the same way.
    std::string other = t.dir.File("other.ini");
    ASSERT_TRUE(t.app.WriteProfileStringEx("S", "k", "x\r\ny", other.c_str()));
    EXPECT_EQ(ReadWholeFile(other), "[S]\r\nk=x\x8D\x8Ay\r\n");
    EXPECT_EQ(t.app.GetProfileString("S", "k", "", other.c_str()), "x\r\ny");
}

TEST(AppProfile, NumbersAsText) {
    TestApp t;
    ASSERT_TRUE(t.app.WriteProfileDouble("Effects", "RemoveDCThreshold", 440));
    ASSERT_TRUE(t.app.WriteProfileInt("Factors", "Neg", -70000));
    // Given the settings file's own path, this call adds its key to the [Factors] section already
    // there instead of starting a second one.
    ASSERT_TRUE(t.app.WriteProfileIntInFile("Factors", "Big", 2000000000, t.app.SettingsFilePath().c_str()));
    EXPECT_EQ(t.Text(), "[Effects]\r\nRemoveDCThreshold=440.000000\r\n[Factors]\r\nNeg=-70000\r\nBig=2000000000\r\n");
    EXPECT_DOUBLE_EQ(t.app.GetProfileDouble("Effects", "RemoveDCThreshold", 0), 440.0);
    EXPECT_EQ(t.app.GetProfileIntEx("Factors", "Neg", 0, nullptr), -70000);

    WriteFileBytes(t.dir.File("Qor8_E.ini"),
                   "[F]\r\nword=abc\r\ntrail=12abc\r\nreal=-1.5e2xyz\r\nbad=.\r\nempty=\r\nspaced= 7\r\n");
    // The two integer readers differ on text without a number: GetProfileIntEx keeps the default
    // -9, GetProfileInt gives 0. For an empty value or a missing key both give -9. In "real" the
    // integer readers stop at the point (-1), while the double reader takes -1.5e2 and drops
    // "xyz", giving -150.
    struct {
        const char* key;
        int32_t intEx;
        int32_t platformInt;
        double real;
    } cases[] = {
        {"word", -9, 0, -9.5},         // no number: the text reader keeps the default
        {"trail", 12, 12, 12.0},
        {"real", -1, -1, -150.0},
        {"bad", -9, 0, -9.5},
        {"empty", -9, -9, -9.5},
        {"spaced", 7, 7, 7.0},
        {"missing", -9, -9, -9.5},
    };
    for (auto& c : cases) {
        EXPECT_EQ(t.app.GetProfileIntEx("F", c.key, -9, nullptr), c.intEx) << c.key;
        EXPECT_EQ(t.app.GetProfileInt("F", c.key, -9), c.platformInt) << c.key;
        EXPECT_DOUBLE_EQ(t.app.GetProfileDouble("F", c.key, -9.5), c.real) << c.key;
    }
}

TEST(AppProfile, StringLimitsAndDeletion) {
    TestApp t;
    std::string longText(400, 'x');
    ASSERT_TRUE(t.app.WriteProfileString("S", "long", longText.c_str()));
    EXPECT_EQ(t.app.GetProfileString("S", "long", ""), std::string(259, 'x'));
    std::string buf;
    // The size counts the terminator, so 10 leaves room for 9 characters, and the result is the
    // length delivered. For a missing key that is the length of the default, 7 below.
    EXPECT_EQ(t.app.GetProfileStringBuffer("S", "long", "", buf, 10), 9);
    EXPECT_EQ(buf, std::string(9, 'x'));
    EXPECT_EQ(t.app.GetProfileStringBuffer("S", "missing", "default", buf, 100), 7);
    EXPECT_EQ(buf, "default");

    ASSERT_TRUE(t.app.WriteProfileInt("S", "k", 1));
    // A null value deletes the key, so the next read falls back to its default.
    ASSERT_TRUE(t.app.WriteProfileString("S", "k", nullptr));
    EXPECT_EQ(t.app.GetProfileInt("S", "k", -1), -1);
    EXPECT_EQ(t.Text().find("k="), std::string::npos);
}

TEST(AppProfile, MemIniFileAnswersWhileActive) {
    TestApp t;
    ASSERT_TRUE(t.app.WriteProfileInt("Bars", "OnlyInSettings", 5));
    std::string tb = t.dir.File("Qor8_E_TB.ini");
    WriteFileBytes(tb, "[First]\r\nA=1\r\n;B=9\r\n[Second]\r\nb=2\r\nReal=2.5\r\nWord=x\r\n\r\n\r\n[Third]\r\nC=3\r\n");
    MemIniFile reader(tb);
    // The reader is registered for the whole process, not for t.app, and answers the integer,
    // double and buffer reads until it is replaced.
    SetActiveMemIniFile(&reader);
    EXPECT_EQ(t.app.GetProfileInt("Bars", "OnlyInSettings", -1), -1);  // the file on disk is not asked
    // Asked as "B" but stored as "b": keys match without regard to case, and so do section names
    // below.
    EXPECT_EQ(t.app.GetProfileIntEx("Second", "B", -1, nullptr), 2);
    EXPECT_EQ(t.app.GetProfileInt("Third", "C", -1), 3);
    EXPECT_EQ(t.app.GetProfileInt("First", "A", -1), 1);  // before the section found last: wrap-around
    EXPECT_EQ(t.app.GetProfileInt("First", "B", -1), -1);  // comment lines are skipped
    EXPECT_DOUBLE_EQ(t.app.GetProfileDouble("second", "real", 0), 2.5);
    // Text without a number gives the default here, whereas the same function reading from disk
    // gives 0.
    EXPECT_EQ(t.app.GetProfileInt("Second", "Word", -4), -4);
    std::string buf;
    EXPECT_EQ(t.app.GetProfileStringBuffer("Second", "Missing", "dflt", buf, 100), 0);
    EXPECT_EQ(buf, "dflt");  // the buffer holds the default, the result says "not found"
    // GetProfileString always reads the disk.
    EXPECT_EQ(t.app.GetProfileString("Bars", "OnlyInSettings", ""), "5");
    // The reader is a local object registered by its address, so it must be detached before the
    // test returns.
    SetActiveMemIniFile(nullptr);
    EXPECT_EQ(t.app.GetProfileInt("Bars", "OnlyInSettings", -1), 5);
}

TEST(AppProfile, MemIniFileLimits) {
    ScratchDir dir;
    std::string path = dir.File("long.ini");
    WriteFileBytes(path, "[S]\nk=" + std::string(1998, 'v') + "\nafter=1\n");
    MemIniFile reader(path);
    std::string buf;
    // The line of 2000 characters is cut to 1023: the value keeps 1021 of them.
    EXPECT_EQ(reader.GetString("S", "k", "", buf, 4096), 1021);
    // The cut-off rest of the long line does not swallow the line after it.
    EXPECT_EQ(reader.GetInt("S", "after", 0), 1);
    EXPECT_EQ(reader.GetString("S", "k", "", buf, 5), 4);

    // Only the first 131072 bytes are kept.
    std::string big = "[S]\n" + std::string(140000, ';') + "\nlate=1\n";
    // The header takes 4 bytes, the semicolons 140000 and the line break 1, so "late=1" starts at
    // offset 140005, beyond the part that is kept.
    WriteFileBytes(path, big);
    MemIniFile cut(path);
    EXPECT_EQ(cut.Length(), MemIniFile::kMaxBytes);
    EXPECT_EQ(cut.GetInt("S", "late", -1), -1);

    // A missing file answers with defaults; a 0 byte ends the walk.
    MemIniFile none(dir.File("absent.ini"));
    EXPECT_EQ(none.GetInt("S", "k", 7), 7);
    // The explicit length 14 is needed because a string built from the bare literal would stop at
    // the zero byte and never contain "b=2".
    WriteFileBytes(path, std::string("[S]\na=1\n\0\nb=2\n", 14));
    MemIniFile zero(path);
    EXPECT_EQ(zero.GetInt("S", "a", -1), 1);
    EXPECT_EQ(zero.GetInt("S", "b", -1), -1);
}

TEST(AppProfile, SettingsPathNextToProgramWhenWritable) {
    ScratchDir dir;
    std::string program = dir.Path() + "prog/";
    std::filesystem::create_directories(program);
    std::string home = dir.Path() + "config";

    // An existing writable file stays, with its content and length after the probe.
    std::string ini = program + "Qor8_E.ini";
    WriteFileBytes(ini, "[Factors]\r\nBufferNumber=4\r\n");
    EXPECT_EQ(LocateSettingsPath(ini, home), ini);
    EXPECT_EQ(ReadWholeFile(ini), "[Factors]\r\nBufferNumber=4\r\n");

    // A missing file is created there.
    std::string fresh = program + "Other.ini";
    EXPECT_EQ(LocateSettingsPath(fresh, home), fresh);
    EXPECT_TRUE(std::filesystem::exists(fresh));

    // A read-only file moves the settings under the configuration folder.
    ::chmod(ini.c_str(), 0444);
    std::string moved = LocateSettingsPath(ini, home);
    // Only the file name is carried over from the old path; the subfolders are created on demand,
    // as home did not exist before.
    EXPECT_EQ(moved, home + "/Brenk/Qorvane/Qor8_E.ini");
    EXPECT_TRUE(std::filesystem::is_directory(home + "/Brenk/Qorvane"));
    EXPECT_EQ(ReadWholeFile(ini), "[Factors]\r\nBufferNumber=4\r\n");

    // So does a folder that cannot take files, and one that does not exist.
    ::chmod(ini.c_str(), 0644);
    ::chmod(program.c_str(), 0555);
    // The file itself is writable again here, so a writable file alone is not enough: its folder
    // must accept new files too.
    EXPECT_EQ(LocateSettingsPath(ini, home), home + "/Brenk/Qorvane/Qor8_E.ini");
    ::chmod(program.c_str(), 0755);
    // This home ends in a slash and the earlier ones do not; the joined path has a single
    // separator either way.
    EXPECT_EQ(LocateSettingsPath(dir.Path() + "missing/App.ini", home + "/"), home + "/Brenk/Qorvane/App.ini");
    // Without a configuration folder the path stays.
    EXPECT_EQ(LocateSettingsPath(dir.Path() + "missing/App.ini", ""), dir.Path() + "missing/App.ini");
}

TEST(AppProfile, LocateSettingsFileUsesXdgConfigHome) {
    ScratchDir dir;
    std::string program = dir.Path() + "ro/";
    std::filesystem::create_directories(program);
    ::chmod(program.c_str(), 0555);
    CQor4App app;
    EXPECT_EQ(std::filesystem::path(app.SettingsFilePath()).filename(), "test_app.ini");
    app.SetSettingsFilePath(program + "Qor8_E.ini");
    // Copied into a string because setenv may invalidate the pointer from getenv. An empty result
    // stands for both unset and empty, and the variable is then removed at the end.
    std::string saved = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    ::setenv("XDG_CONFIG_HOME", (dir.Path() + "xdg").c_str(), 1);
    app.LocateSettingsFile();
    EXPECT_EQ(app.SettingsFilePath(), dir.Path() + "xdg/Brenk/Qorvane/Qor8_E.ini");
    if (saved.empty())
        ::unsetenv("XDG_CONFIG_HOME");
    else
        ::setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
    ::chmod(program.c_str(), 0755);
}
