// Side files are made anew and never through a link: a link, a folder or a FIFO of
// the name is refused and what it names keeps its bytes; a regular file of the name
// is replaced by unlinking (a second name of it keeps the old bytes); the cache
// folder follows $XDG_CACHE_HOME, else ~/.cache.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "TestSupport.h"
#include "platform/os/files/Mmio.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/SideFile.h"
#include "platform/win/windows/Backend.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/dialogs/NeutralAnswer.h"
#include "platform/win/windows/Window.h"

using namespace plat::os;
namespace fs = std::filesystem;

namespace {
void Put(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
}  // namespace

TEST(SideFile, OnlyARegularFileOfTheNameIsReplaced) {
    qortest::ScratchDir dir;
    const std::string sentinel = dir.File("notes.txt");
    Put(sentinel, "the user's notes\n");
    fs::create_symlink("notes.txt", dir.File("link.H2"));
    fs::create_symlink("missing.txt", dir.File("dangling.H2"));
    fs::create_directories(dir.File("folder.H2"));
    ASSERT_EQ(::mkfifo(dir.File("fifo.H2").c_str(), 0644), 0);
    Put(dir.File("old.H2"), "old peaks");
    ASSERT_EQ(::link(dir.File("old.H2").c_str(), dir.File("second-name").c_str()), 0);

    struct Row {
        const char* name;
        bool made;
        const char* problem;  // SideFileProblem before the attempt
    } rows[] = {
        {"new.H2", true, ""},
        {"old.H2", true, ""},
        {"link.H2", false, "is a symbolic link"},
        {"dangling.H2", false, "is a symbolic link"},
        {"folder.H2", false, "is a folder"},
        {"fifo.H2", false, "is not a regular file"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = dir.File(row.name);
        EXPECT_EQ(SideFileProblem(path), row.problem);
        File f;
        EXPECT_EQ(OpenSideFile(&f, path), row.made);
        if (row.made) {
            EXPECT_EQ(f.Size(), 0);
            EXPECT_EQ(f.Write("peaks", 5), 5);
            f.Close();
            EXPECT_EQ(qortest::ReadWholeFile(path), "peaks");
        }
        // Through MMIO as the engine makes side files: the same answer.
        int err = 0;
        if (MmioFile* h = MmioOpen(path, MMIO_CREATE | MMIO_READWRITE | MMIO_SIDEFILE, &err)) {
            EXPECT_TRUE(row.made);
            MmioClose(h);
        } else {
            EXPECT_FALSE(row.made);
        }
    }
    EXPECT_EQ(qortest::ReadWholeFile(sentinel), "the user's notes\n");
    EXPECT_FALSE(fs::exists(dir.File("missing.txt")));
    EXPECT_EQ(qortest::ReadWholeFile(dir.File("second-name")), "old peaks");
    // Exclusive: any existing name is refused.
    File f;
    EXPECT_FALSE(OpenSideFile(&f, dir.File("old.H2"), true));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_TRUE(OpenSideFile(&f, dir.File("fresh.H2"), true));
}

// Side files made one after another in a folder whose listing the case-insensitive
// lookup keeps: each is found in another case at once, and so is a file another
// program makes there afterwards (the listing is not trusted past a change it did not
// see).
TEST(SideFile, MadeFilesAreFoundInAnotherCaseAndSoAreOthersMadeAfterThem) {
    qortest::ScratchDir dir;
    const std::string folder = dir.File("Takes");
    ASSERT_TRUE(fs::create_directory(folder));
    Put(folder + "/Take.wav", "w");
    // The lookup keeps a listing only of a folder unchanged for a while.
    ::usleep(60 * 1000);
    const std::string win = ToWindowsPath(folder);
    EXPECT_EQ(ToLocalPath(win + "\\TAKE.WAV"), folder + "/Take.wav");
    for (const char* name : {"Take.H2", "Take.chk", "Other.H2"}) {
        SCOPED_TRACE(name);
        std::string upper = name;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(ToLocalPath(win + "\\" + upper), folder + "/" + upper);  // none yet
        File f;
        ASSERT_TRUE(OpenSideFile(&f, folder + "/" + name));
        f.Close();
        EXPECT_EQ(ToLocalPath(win + "\\" + upper), folder + "/" + name);
    }
    // A save: its temporary made, then renamed over the file's name.
    File temp;
    ASSERT_TRUE(OpenSideFile(&temp, folder + "/Take.HDP.$sv"));
    temp.Close();
    ASSERT_TRUE(RenameWin(win + "\\Take.HDP.$sv", win + "\\Take.HDP", true));
    EXPECT_EQ(ToLocalPath(win + "\\TAKE.hdp"), folder + "/Take.HDP");
    EXPECT_EQ(ToLocalPath(win + "\\TAKE.HDP.$SV"), folder + "/TAKE.HDP.$SV");  // gone
    Put(folder + "/Later.wav", "x");  // by another hand
    EXPECT_EQ(ToLocalPath(win + "\\LATER.WAV"), folder + "/Later.wav");
    // A folder the program has just changed keeps its listing though it is not
    // settled; what another hand does there a time-stamp tick after the listing was
    // read is seen all the same.
    struct OtherHand {
        const char* what;
        void (*change)(const std::string& folder);
        const char* asked;
        const char* found;
    };
    const OtherHand cases[] = {
        {"made", [](const std::string& f) { Put(f + "/Made.wav", "x"); }, "MADE.WAV", "Made.wav"},
        {"renamed", [](const std::string& f) { fs::rename(f + "/Old.wav", f + "/Renamed.wav"); }, "RENAMED.WAV", "Renamed.wav"},
        {"renamed in case", [](const std::string& f) { fs::rename(f + "/Old.wav", f + "/OLD.Wav"); }, "old.wav", "OLD.Wav"},
        {"removed", [](const std::string& f) { fs::remove(f + "/Old.wav"); }, "OLD.WAV", "OLD.WAV"},
    };
    for (const OtherHand& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string fresh = dir.File(std::string("fresh ") + c.what);
        ASSERT_TRUE(fs::create_directory(fresh));
        Put(fresh + "/Old.wav", "w");
        File f;
        ASSERT_TRUE(OpenSideFile(&f, fresh + "/Old.H2"));
        f.Close();
        const std::string w = ToWindowsPath(fresh);
        EXPECT_EQ(ToLocalPath(w + "\\OLD.H2"), fresh + "/Old.H2");
        EXPECT_EQ(ToLocalPath(w + "\\OLD.WAV"), fresh + "/Old.wav");
        ::usleep(20 * 1000);
        c.change(fresh);
        EXPECT_EQ(ToLocalPath(w + "\\" + c.asked), fresh + "/" + c.found);
    }
}

// A save that writes the bytes the file holds removes its temporary instead of
// renaming it: the name is gone from the lookup's listing at once, the other names are
// still found in another case, and so is a file another hand makes afterwards.
TEST(SideFile, ARemovedTemporaryIsGoneAndTheOtherNamesAreStillFound) {
    qortest::ScratchDir dir;
    const std::string folder = dir.File("Many");
    ASSERT_TRUE(fs::create_directory(folder));
    for (const char* name : {"A.wav", "B.wav", "A.HDP", "B.HDP"}) Put(folder + "/" + name, name);
    ::usleep(60 * 1000);
    const std::string win = ToWindowsPath(folder);
    for (const char* base : {"A", "B"}) {
        SCOPED_TRACE(base);
        const std::string b = base;
        File temp;
        ASSERT_TRUE(OpenSideFile(&temp, folder + "/" + b + ".HDP.$sv"));
        temp.Close();
        EXPECT_EQ(ToLocalPath(win + "\\" + b + ".hdp.$SV"), folder + "/" + b + ".HDP.$sv");
        ASSERT_TRUE(DeleteFileWin(win + "\\" + b + ".HDP.$sv"));
        EXPECT_FALSE(fs::exists(folder + "/" + b + ".HDP.$sv"));
        EXPECT_EQ(ToLocalPath(win + "\\" + b + ".hdp.$SV"), folder + "/" + b + ".hdp.$SV");  // gone
        EXPECT_EQ(ToLocalPath(win + "\\" + b + ".hdp"), folder + "/" + b + ".HDP");
        EXPECT_EQ(ToLocalPath(win + "\\" + b + ".WAV"), folder + "/" + b + ".wav");
    }
    EXPECT_FALSE(DeleteFileWin(win + "\\A.HDP.$sv"));  // nothing of the name is left
    ::usleep(20 * 1000);
    Put(folder + "/Later.wav", "x");  // by another hand
    EXPECT_EQ(ToLocalPath(win + "\\LATER.WAV"), folder + "/Later.wav");
    EXPECT_EQ(ToLocalPath(win + "\\a.hdp"), folder + "/A.HDP");
}

TEST(SideFile, CacheFolderFollowsXdgElseHome) {
    qortest::ScratchDir dir;
    const char* oldXdg = std::getenv("XDG_CACHE_HOME");
    const char* oldHome = std::getenv("HOME");
    const std::string keepXdg = oldXdg ? oldXdg : "", keepHome = oldHome ? oldHome : "";
    ::setenv("XDG_CACHE_HOME", dir.File("xdg").c_str(), 1);
    EXPECT_EQ(UserCacheFolder("Qorvane"), dir.File("xdg") + "/Qorvane/");
    EXPECT_TRUE(fs::is_directory(dir.File("xdg/Qorvane")));
    ::unsetenv("XDG_CACHE_HOME");
    ::setenv("HOME", dir.File("home").c_str(), 1);
    EXPECT_EQ(UserCacheFolder("Qorvane"), dir.File("home") + "/.cache/Qorvane/");
    // A link planted where the cache folder goes is not used.
    fs::create_directories(dir.File("elsewhere"));
    ::setenv("XDG_CACHE_HOME", dir.File("planted").c_str(), 1);
    fs::create_directories(dir.File("planted"));
    fs::create_directory_symlink(dir.File("elsewhere"), dir.File("planted/Qorvane"));
    EXPECT_EQ(UserCacheFolder("Qorvane"), "");
    if (oldXdg) ::setenv("XDG_CACHE_HOME", keepXdg.c_str(), 1);
    else ::unsetenv("XDG_CACHE_HOME");
    if (oldHome) ::setenv("HOME", keepHome.c_str(), 1);
    else ::unsetenv("HOME");
}

// Nobody at the screen (the headless backend, no test script): a message box never
// runs a modal loop; it is printed and answered with the answer that changes nothing.
TEST(UnattendedMessageBox, TakesTheNeutralAnswerAtOnce) {
    namespace pw = plat::win;
    pw::SetBackend(pw::MakeHeadlessBackend());
    pw::SetModalIdleHook(nullptr);
    ASSERT_FALSE(pw::CanInteract());
    const struct {
        pw::UINT type;
        int answer;
    } rows[] = {{pw::MB_OK, pw::IDOK},           {pw::MB_OKCANCEL, pw::IDCANCEL},  {pw::MB_YESNO, pw::IDNO},
                {pw::MB_YESNOCANCEL, pw::IDCANCEL}, {pw::MB_RETRYCANCEL, pw::IDCANCEL}, {pw::MB_ABORTRETRYIGNORE, pw::IDABORT}};
    for (const auto& row : rows) {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(pw::MessageBox(nullptr, "The bitmap is damaged", "Warning", row.type | pw::MB_ICONEXCLAMATION), row.answer);
        EXPECT_EQ(pw::NeutralBoxAnswer(row.type), row.answer);
        EXPECT_NE(::testing::internal::GetCapturedStderr().find("Warning: The bitmap is damaged"), std::string::npos);
    }
}

// Nobody at the screen: a modal dialog that waits for input gets its Cancel at once
// (its own cancel handling runs and the run goes on), also one that ignores Cancel;
// the dialog's title is printed.
TEST(UnattendedMessageBox, AModalDialogTakesItsCancelAtOnce) {
    namespace pw = plat::win;
    pw::SetBackend(pw::MakeHeadlessBackend());
    pw::SetModalIdleHook(nullptr);
    static int cancels;
    struct Row {
        const char* caption;
        pw::DLGPROC proc;
        int wantCancels;
    } rows[] = {
        {"Track Info",
         [](pw::HWND h, pw::UINT m, pw::WPARAM w, pw::LPARAM) -> intptr_t {
             if (m == pw::WM_COMMAND && (w & 0xFFFF) == pw::IDCANCEL) {
                 ++cancels;
                 pw::EndDialog(h, pw::IDCANCEL);
                 return 1;
             }
             return m == pw::WM_INITDIALOG;
         },
         1},
        {"Stubborn", [](pw::HWND, pw::UINT m, pw::WPARAM, pw::LPARAM) -> intptr_t { return m == pw::WM_INITDIALOG; }, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.caption);
        cancels = 0;
        pw::DialogTemplate t;
        t.caption = row.caption;
        t.cx = 100, t.cy = 60;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(pw::DialogBoxIndirectParam(t, nullptr, row.proc, 0), pw::IDCANCEL);
        EXPECT_EQ(cancels, row.wantCancels);
        EXPECT_NE(::testing::internal::GetCapturedStderr().find(std::string(row.caption) + ": nobody can answer"),
                  std::string::npos);
    }
}
