// Private-profile files: lookups, the integer reader, and edits that keep every
// other byte of the file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "TestSupport.h"
#include "platform/os/files/Profile.h"

using namespace plat::os;
using qortest::ReadWholeFile;
using qortest::ScratchDir;

namespace {

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
}

const char* const kFixture =
    "; settings written by hand\r\n"
    "[Factors]\r\n"
    "  BufferNumber = 6  \r\n"
    "Name=\"  quoted value  \"\r\n"
    "Single='x'\r\n"
    "Empty=\r\n"
    "Dup=first\r\n"
    "dup=second\r\n"
    ";Hidden=1\r\n"
    "NoEquals\r\n"
    "Text=caf\xE9 \x8D\x8A line \xFF\xFE\r\n"
    "\r\n"
    "[\xC4rger]\r\n"  // Ärger
    "\xDC\x62\x65l=1\r\n"  // Übel
    "[Second]\r\n"
    "OnlyHere=2\r\n"
    "[factors]\r\n"
    "OnlyInDuplicate=3\r\n"
    "[Mac]\r"
    "A=cr only\r"
    "[Unix]\n"
    "B=lf only\n";

struct ReadCase {
    const char* section;
    const char* key;
    const char* def;
    uint32_t size;
    const char* expect;
};

}  // namespace

TEST(Profile, ReadsFollowTheWindowsRules) {
    ScratchDir dir;
    std::string file = dir.File("test.ini");
    WriteFileBytes(file, kFixture);
    const ReadCase cases[] = {
        {"Factors", "BufferNumber", "x", 260, "6"},            // blanks around key and value
        {"FACTORS", "buffernumber", "x", 260, "6"},            // case of section and key
        {" Factors ", " BufferNumber ", "x", 260, "6"},        // the caller's blanks too
        {"Factors", "Name", "x", 260, "  quoted value  "},     // one pair of quotes removed
        {"Factors", "Single", "x", 260, "x"},
        {"Factors", "Empty", "x", 260, ""},                    // present but empty: no default
        {"Factors", "Dup", "x", 260, "first"},                 // first match wins
        {"Factors", ";Hidden", "x", 260, "x"},                 // comments are not entries
        {"Factors", "NoEquals", "x", 260, "x"},
        {"Factors", "OnlyInDuplicate", "dflt", 260, "dflt"},   // only the first section counts
        {"Factors", "Missing", "dflt  \t", 260, "dflt"},       // trailing blanks of the default go
        {"Factors", "Missing", nullptr, 260, ""},
        {"Missing", "Key", "d", 260, "d"},
        {"Factors", "Text", "", 260, "caf\xE9 \x8D\x8A line \xFF\xFE"},  // bytes stay as they are
        {"\xE4rger", "\xFC\x62\x65L", "x", 260, "1"},          // Windows-1252 case fold
        {"Second", "OnlyHere", "x", 260, "2"},
        {"Mac", "A", "x", 260, "cr only"},
        {"Unix", "B", "x", 260, "lf only"},
        {"Factors", "Text", "", 5, "caf\xE9"},                 // size - 1 bytes
        {"Factors", "Missing", "longdefault", 5, "long"},
        {"Factors", "BufferNumber", "x", 1, ""},
    };
    for (const ReadCase& c : cases) {
        std::string out = "junk";
        uint32_t n = GetPrivateProfileString(c.section, c.key, c.def, out, c.size, file);
        EXPECT_EQ(out, c.expect) << c.section << "/" << c.key;
        EXPECT_EQ(n, out.size()) << c.section << "/" << c.key;
    }
    std::string out = "junk";
    EXPECT_EQ(GetPrivateProfileString("Factors", "BufferNumber", "d", out, 0, file), 0u);
    EXPECT_EQ(GetPrivateProfileString(nullptr, "BufferNumber", "d", out, 260, file), 0u);
    EXPECT_EQ(GetPrivateProfileString("Factors", "x", "dflt", out, 260, dir.File("absent.ini")), 4u);
    EXPECT_EQ(out, "dflt");
}

TEST(Profile, IntegerReaderTakesLeadingDigits) {
    ScratchDir dir;
    std::string file = dir.File("int.ini");
    WriteFileBytes(file,
                   "[S]\nplain=42\nneg=-17\nplus=+7\ntrail=12abc\nword=abc\nempty=\nhex=0x10\n"
                   "wrap=4294967295\nbig=4294967297\nspaced=  99 apples\nquoted=\"5\"\nlong=1234567890123456789012345678901234\n");
    struct IntCase {
        const char* key;
        int32_t def;
        int32_t expect;
    } cases[] = {
        {"plain", -1, 42}, {"neg", -1, -17}, {"plus", -1, 7}, {"trail", -1, 12}, {"word", -1, 0},
        {"empty", -1, -1}, {"missing", -3, -3}, {"hex", -1, 0}, {"wrap", 5, -1}, {"big", 5, 1},
        {"spaced", -1, 99}, {"quoted", -1, 5},
    };
    for (const IntCase& c : cases) EXPECT_EQ(GetPrivateProfileInt("s", c.key, c.def, file), c.expect) << c.key;
    // The reader sees at most 29 characters, taken modulo 2^32.
    uint32_t v = 0;
    for (char d : std::string("12345678901234567890123456789")) v = v * 10u + static_cast<uint32_t>(d - '0');
    EXPECT_EQ(GetPrivateProfileInt("S", "long", 0, file), static_cast<int32_t>(v));
}

namespace {

struct WriteCase {
    const char* name;
    const char* before;  // null: no file
    const char* section;
    const char* key;
    const char* value;
    const char* after;
};

}  // namespace

TEST(Profile, WritesTouchOnlyTheirLine) {
    const WriteCase cases[] = {
        {"replace keeps other lines", "; top\r\n[A]\r\n  x = 1 ; not a comment\r\nY=2\r\n\r\n; tail\r\n", "a", "Y", "3",
         "; top\r\n[A]\r\n  x = 1 ; not a comment\r\nY=3\r\n\r\n; tail\r\n"},
        {"replace keeps the stored spelling", "[A]\r\n  MixedKey =  old  \r\nz=1\r\n", "A", "mixedkey", "new",
         "[A]\r\nMixedKey=new\r\nz=1\r\n"},
        {"first duplicate is replaced", "[A]\r\nk=1\r\nk=2\r\n", "A", "K", "9", "[A]\r\nk=9\r\nk=2\r\n"},
        {"new key after the last entry", "[A]\r\nk=1\r\n\r\n; about B\r\n[B]\r\nm=2\r\n", "A", "n", "5",
         "[A]\r\nk=1\r\nn=5\r\n\r\n; about B\r\n[B]\r\nm=2\r\n"},
        {"new key right after a bare header", "[A]\r\n; c\r\n[B]\r\n", "A", "n", "5", "[A]\r\nn=5\r\n; c\r\n[B]\r\n"},
        {"new key at the unterminated end", "[A]\r\nk=1", "A", "n", "5", "[A]\r\nk=1\r\nn=5\r\n"},
        {"new section at the end", "[A]\r\nk=1\r\n", "B", "n", "5", "[A]\r\nk=1\r\n[B]\r\nn=5\r\n"},
        {"new section after an unterminated line", "[A]\r\nk=1", "B", "n", "5", "[A]\r\nk=1\r\n[B]\r\nn=5\r\n"},
        {"the file's own line breaks", "[A]\nk=1\n", "A", "n", "5", "[A]\nk=1\nn=5\n"},
        {"missing file is created", nullptr, "A", "k", "1", "[A]\r\nk=1\r\n"},
        {"null value deletes the key", "[A]\r\nk=1\r\nm=2\r\n[B]\r\nk=3\r\n", "A", "K", nullptr,
         "[A]\r\nm=2\r\n[B]\r\nk=3\r\n"},
        {"deleting a missing key changes nothing", "[A]\r\nk=1\r\n", "A", "z", nullptr, "[A]\r\nk=1\r\n"},
        {"null key deletes every such section", "; top\r\n[A]\r\nk=1\r\n; in A\r\n[B]\r\nm=2\r\n[a]\r\nz=0\r\n",
         "A", nullptr, nullptr, "; top\r\n[B]\r\nm=2\r\n"},
        {"line breaks in a value become blanks", "[A]\r\n", "A", "k", "one\r\ntwo\nthree", "[A]\r\nk=one  two three\r\n"},
        {"Windows-1252 bytes kept", "[A]\r\nk=1\r\n", "\xE4", "\xC4", "\x8D\x8A\xFF", "[A]\r\nk=1\r\n[\xE4]\r\n\xC4=\x8D\x8A\xFF\r\n"},
        {"byte order mark kept", "\xEF\xBB\xBF[A]\r\nk=1\r\n", "A", "k", "2", "\xEF\xBB\xBF[A]\r\nk=2\r\n"},
    };
    for (const WriteCase& c : cases) {
        ScratchDir dir;
        std::string file = dir.File("w.ini");
        if (c.before) WriteFileBytes(file, c.before);
        EXPECT_TRUE(WritePrivateProfileString(c.section, c.key, c.value, file)) << c.name;
        EXPECT_EQ(ReadWholeFile(file), c.after) << c.name;
    }
}

TEST(Profile, RefusesNamesThatCannotBeStored) {
    ScratchDir dir;
    std::string file = dir.File("r.ini");
    const std::string before = "[A]\r\nk=1\r\n";
    WriteFileBytes(file, before);
    EXPECT_FALSE(WritePrivateProfileString("A\r\n[B", "k", "1", file));
    EXPECT_FALSE(WritePrivateProfileString("A]", "k", "1", file));
    EXPECT_FALSE(WritePrivateProfileString("A", "k=v", "1", file));
    EXPECT_FALSE(WritePrivateProfileString("A", "k\nx", "1", file));
    EXPECT_FALSE(WritePrivateProfileString("A", "[B]", "1", file));
    EXPECT_FALSE(WritePrivateProfileString("A", " ", "1", file));
    EXPECT_FALSE(WritePrivateProfileString(nullptr, "k", "1", file));
    EXPECT_EQ(ReadWholeFile(file), before);
}

TEST(Profile, HandEditsBetweenCallsAreSeenAndKept) {
    ScratchDir dir;
    std::string file = dir.File("h.ini");
    ASSERT_TRUE(WritePrivateProfileString("A", "k", "1", file));
    std::string v;
    GetPrivateProfileString("A", "k", "", v, 260, file);
    EXPECT_EQ(v, "1");
    // The same size and within the same clock tick: still seen.
    WriteFileBytes(file, "[A]\r\nk=2\r\n;note\r\n");
    GetPrivateProfileString("A", "k", "", v, 260, file);
    EXPECT_EQ(v, "2");
    ASSERT_TRUE(WritePrivateProfileString("A", "m", "3", file));
    EXPECT_EQ(ReadWholeFile(file), "[A]\r\nk=2\r\nm=3\r\n;note\r\n");
}

// A file unchanged for a while is looked up without being read again; an edit of
// the same size in place (a new time stamp) is still seen, and so is another file
// renamed over it with the old time stamp (another inode).
TEST(Profile, SettledFileEditsAreSeen) {
    ScratchDir dir;
    const std::string file = dir.File("s.ini"), other = dir.File("o.ini");
    auto age = [](const std::string& path) {
        const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
    };
    WriteFileBytes(file, "[A]\r\nk=1\r\n");
    age(file);
    std::string v;
    GetPrivateProfileString("A", "k", "", v, 260, file);
    EXPECT_EQ(v, "1");
    GetPrivateProfileString("A", "k", "", v, 260, file);
    EXPECT_EQ(v, "1");
    WriteFileBytes(file, "[A]\r\nk=2\r\n");
    GetPrivateProfileString("A", "k", "", v, 260, file);
    EXPECT_EQ(v, "2");
    age(file);
    GetPrivateProfileString("A", "k", "", v, 260, file);
    WriteFileBytes(other, "[A]\r\nk=3\r\n");
    age(other);
    std::filesystem::rename(other, file);
    GetPrivateProfileString("A", "k", "", v, 260, file);
    EXPECT_EQ(v, "3");
}

TEST(Profile, ReplacesTheFileWholeAndRespectsReadOnly) {
    ScratchDir dir;
    std::string file = dir.File("a.ini");
    WriteFileBytes(file, "[A]\r\nk=1\r\n");
    // A hard link keeps the old file: the new content arrives by rename, not in place.
    std::filesystem::create_hard_link(file, dir.File("old.ini"));
    ASSERT_TRUE(WritePrivateProfileString("A", "k", "2", file));
    EXPECT_EQ(ReadWholeFile(dir.File("old.ini")), "[A]\r\nk=1\r\n");
    EXPECT_EQ(ReadWholeFile(file), "[A]\r\nk=2\r\n");
    size_t entries = 0;
    for (auto& e : std::filesystem::directory_iterator(dir.Path())) entries += e.is_regular_file();
    EXPECT_EQ(entries, 2u);  // no temporary file left behind

    // The permission bits survive the replacement.
    ::chmod(file.c_str(), 0640);
    ASSERT_TRUE(WritePrivateProfileString("A", "k", "3", file));
    struct stat st{};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    // Writing the value already stored leaves the file alone.
    ino_t ino = st.st_ino;
    ASSERT_TRUE(WritePrivateProfileString("a", "K", "3", file));
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, ino);

    // A read-only file is not written.
    ::chmod(file.c_str(), 0444);
    EXPECT_FALSE(WritePrivateProfileString("A", "k", "4", file));
    EXPECT_EQ(ReadWholeFile(file), "[A]\r\nk=3\r\n");
    ::chmod(file.c_str(), 0644);

    // A file in a folder that does not exist cannot be written.
    EXPECT_FALSE(WritePrivateProfileString("A", "k", "4", dir.File("no/such/folder.ini")));
}

TEST(Profile, WritesThroughASymlinkToItsTarget) {
    ScratchDir dir;
    std::string target = dir.File("target.ini");
    WriteFileBytes(target, "[A]\r\nk=1\r\n");
    std::filesystem::create_symlink(target, dir.File("link.ini"));
    ASSERT_TRUE(WritePrivateProfileString("A", "k", "2", dir.File("link.ini")));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.ini")));
    EXPECT_EQ(ReadWholeFile(target), "[A]\r\nk=2\r\n");
}

TEST(Profile, CaseFoldCoversWindows1252Letters) {
    EXPECT_TRUE(EqualNoCase1252("ABC\xC0\xDE\x8A\x8C\x8E\x9F", "abc\xE0\xFE\x9A\x9C\x9E\xFF"));
    EXPECT_FALSE(EqualNoCase1252("\xD7", "\xF7"));  // multiplication and division signs are no pair
    EXPECT_FALSE(EqualNoCase1252("\xDF", "\xFF"));  // ß has no capital here
    EXPECT_FALSE(EqualNoCase1252("ab", "abc"));
}

TEST(Profile, TwoFilesInTurnKeepTheirOwnValues) {
    ScratchDir dir;
    std::string a = dir.File("a.ini"), b = dir.File("b.ini");
    WriteFileBytes(a, "[S]\r\nk=a\r\n");
    std::string v;
    GetPrivateProfileString("S", "k", "", v, 260, a);  // a is the file parsed last
    ASSERT_TRUE(WritePrivateProfileString("S", "k", "b", b));
    GetPrivateProfileString("S", "k", "", v, 260, a);
    EXPECT_EQ(v, "a");
    GetPrivateProfileString("S", "k", "", v, 260, b);
    EXPECT_EQ(v, "b");
    ASSERT_TRUE(WritePrivateProfileString("S", "m", "1", a));
    EXPECT_EQ(ReadWholeFile(a), "[S]\r\nk=a\r\nm=1\r\n");
}

// Several files looked up in turn, settled or freshly edited, each within and after a
// batch: every call sees its own file as the rules for one file say.
TEST(Profile, FilesInTurnFollowTheirOwnEdits) {
    ScratchDir dir;
    std::vector<std::string> files;
    for (const char* name : {"a.ini", "b.ini", "c.ini", "d.ini", "e.ini", "f.ini"}) {
        files.push_back(dir.File(name));
        WriteFileBytes(files.back(), std::string("[S]\r\nk=") + name[0] + "\r\n");
        const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, files.back().c_str(), old, 0), 0);
    }
    auto value = [](const std::string& file) {
        std::string v;
        GetPrivateProfileString("S", "k", "", v, 260, file);
        return v;
    };
    for (int round = 0; round < 2; ++round)
        for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(value(files[i]), std::string(1, static_cast<char>('a' + i)));
    WriteFileBytes(files[0], "[S]\r\nk=A\r\n");  // same size, new time stamp
    EXPECT_EQ(value(files[1]), "b");
    EXPECT_EQ(value(files[0]), "A");
    {
        ProfileBatch pass;
        EXPECT_EQ(value(files[0]), "A");
        EXPECT_EQ(value(files[1]), "b");
        WriteFileBytes(files[1], "[S]\r\nk=B\r\n");  // by hand, during the pass
        ASSERT_TRUE(WritePrivateProfileString("S", "w", "own", files[0]));
        EXPECT_EQ(value(files[1]), "b");
        for (size_t i = 2; i < files.size(); ++i) EXPECT_EQ(value(files[i]), std::string(1, static_cast<char>('a' + i)));
        std::string v;
        GetPrivateProfileString("S", "w", "", v, 260, files[0]);
        EXPECT_EQ(v, "own");
    }
    EXPECT_EQ(value(files[1]), "B");
    EXPECT_EQ(ReadWholeFile(files[0]), "[S]\r\nk=A\r\nw=own\r\n");
}

// Within a batch the file is looked at once: the pass reads what was there at its
// first call plus its own writes, and an edit made meanwhile by someone else is
// seen by the first call after the batch. Batches nest.
TEST(Profile, ABatchLooksAtTheFileOnceAndSeesItsOwnWrites) {
    ScratchDir dir;
    const std::string file = dir.File("b.ini");
    WriteFileBytes(file, "[A]\r\nk=1\r\n");
    std::string v;
    {
        ProfileBatch pass;
        GetPrivateProfileString("A", "k", "", v, 260, file);
        EXPECT_EQ(v, "1");
        ASSERT_TRUE(WritePrivateProfileString("A", "w", "own", file));
        {
            ProfileBatch inner;
            WriteFileBytes(file, "[A]\r\nk=22\r\n");  // by hand, during the pass
            GetPrivateProfileString("A", "w", "", v, 260, file);
            EXPECT_EQ(v, "own");
        }
        GetPrivateProfileString("A", "k", "", v, 260, file);
        EXPECT_EQ(v, "1");
    }
    GetPrivateProfileString("A", "k", "", v, 260, file);
    EXPECT_EQ(v, "22");
    GetPrivateProfileString("A", "w", "def", v, 260, file);
    EXPECT_EQ(v, "def");
}

// A pass of writes within a batch leaves the same bytes as the same writes one at a
// time: new keys after their section's last entry (in the order written), new sections
// at the end, a key written twice keeping its last value, keys the file has taking new
// values in place (their names' spelling kept), reads and deletions between.
TEST(Profile, ABatchOfWritesLeavesWhatSingleWritesLeave) {
    struct Step {
        const char *section, *key, *value;  // key null: read section's first key instead
    };
    const std::vector<Step> steps = {
        {"A", "new1", "1"},    {"a", "New2", "2"},      {"B", "x", "changed"}, {"C", "c1", "v"},
        {"c", "C2", "w"},      {"A", "NEW1", "again"},  {"D", nullptr, nullptr}, {"C", "c3", "z"},
        {"B", "gone", nullptr}, {"A", "after", "del"},  {"E ", " e ", " spaced "}, {"A", "K", "9"},
        {"b", "X", "changed"},  {"A", "k", "1"},         {"B", "x", "last"},     {"A", "k", "10"},
    };
    const std::vector<std::string> starts = {"", "[A]\r\nk=1\r\n; note\r\n\r\n[B]\r\nx=0\r\ngone=1", "[B]\nx=0\n[A]\n",
                                             "[A]\nk=1\n[B]\nx=0"};
    for (const std::string& start : starts) {
        ScratchDir dir;
        const std::string single = dir.File("single.ini"), batched = dir.File("batched.ini");
        WriteFileBytes(single, start);
        WriteFileBytes(batched, start);
        std::string readSingle, readBatched;
        for (const Step& s : steps) {
            if (!s.key) {
                GetPrivateProfileString("A", "new1", "-", readSingle, 260, single);
                continue;
            }
            WritePrivateProfileString(s.section, s.key, s.value, single);
        }
        {
            ProfileBatch pass;
            for (const Step& s : steps) {
                if (!s.key) {
                    GetPrivateProfileString("A", "new1", "-", readBatched, 260, batched);
                    continue;
                }
                WritePrivateProfileString(s.section, s.key, s.value, batched);
            }
        }
        EXPECT_EQ(readBatched, readSingle) << start;
        EXPECT_EQ(ReadWholeFile(batched), ReadWholeFile(single)) << start;
    }
}
