// Damaged CUE sheets and disc images standing for the CD drive (QOR_CDDRIVE): the CD
// Track List (File > Load Audio CD Track(s)...) names the image and what is wrong
// with it instead of "No CD inserted", and no input changes by a byte or in its time.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "ScreenshotSupport.h"
#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "engine/base/AppServices.h"
#include "platform/cdio/AudioDisc.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Messages.h"

namespace pw = plat::win;

namespace {

struct Stamp {
    std::string bytes;
    std::filesystem::file_time_type mtime;
    bool operator==(const Stamp& o) const { return bytes == o.bytes && mtime == o.mtime; }
};

struct DamagedCueSheetsTest : StartedAppFixture {
    AppHooks saved;
    std::vector<std::string> messages;
    void SetUp() override {
        StartedAppFixture::SetUp();
        saved = GetAppHooks();
        GetAppHooks().showMessageBox = [this](const std::string& text, uint32_t, uint32_t) {
            messages.push_back(text);
            return 1;
        };
    }
    void TearDown() override {
        GetAppHooks() = saved;
        unsetenv("QOR_CDDRIVE");
        StartedAppFixture::TearDown();
    }
};

// The lines of the track list's information list (4187).
std::string InfoLines(pw::HWND dlg) {
    std::string all;
    const int lines = static_cast<int>(pw::SendDlgItemMessage(dlg, 4187, pw::LB_GETCOUNT, 0, 0));
    for (int i = 0; i < lines; ++i) {
        char line[512] = {};
        pw::SendDlgItemMessage(dlg, 4187, pw::LB_GETTEXT, static_cast<pw::WPARAM>(i), reinterpret_cast<pw::LPARAM>(line));
        all += std::string(line) + "\n";
    }
    return all;
}

}  // namespace

// Each row: a sheet and its image as a user may have them, the status line and the
// reason the track list shows (its information list names the sheet and its folder
// first), and the list stays empty. A good image beside them shows its tracks, and after the window
// every input is as it was.
TEST_F(DamagedCueSheetsTest, TheTrackListNamesTheImageAndItsDamage) {
    if (!plat::cdio::CdReadingAvailable()) GTEST_SKIP() << "libcdio is not installed";
    const std::string sectors20(2352 * 20, '\x11');
    struct Row {
        const char* sheet;
        std::string text;
        const char* image;  // written beside the sheet (null: none)
        std::string imageBytes;
        const char* status;
        const char* reason;  // part of the information list's text ("" for a good image)
    } rows[] = {
        {"good.cue", "FILE \"good.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n", "good.bin", sectors20,
         "CD inserted", ""},
        {"damaged-sheet.cue", "FILE \"damaged-sheet.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:99:00\n  TRACK 01 AUDIO\n",
         "damaged-sheet.bin", sectors20, "Image damaged", "damaged-sheet.cue: line 3: the timecode \"00:99:00\" is not mm:ss:ff"},
        {"bad-timecode.cue",
         "FILE \"bad-timecode.bin\" BINARY\r\n  TRACK 01 AUDIO\r\n    INDEX 01 01:7x:00\r\n", "bad-timecode.bin", sectors20,
         "Image damaged", "bad-timecode.cue: line 3: the timecode \"01:7x:00\" is not mm:ss:ff"},
        {"bad-pregap.cue",
         "FILE \"bad-pregap.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    PREGAP 00:02:75\n"
         "    INDEX 01 00:00:10\n",
         "bad-pregap.bin", sectors20, "Image damaged", "bad-pregap.cue: line 5: the timecode \"00:02:75\" is not mm:ss:ff"},
        {"missing-image.cue", "FILE \"missing-image.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n", nullptr, "",
         "Image damaged", "missing-image.cue: line 1: the image missing-image.bin it names is missing"},
        // The image is read under the sheet's own name, whatever its FILE line names.
        {"named-other.cue", "FILE \"other take.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n", "other take.bin",
         sectors20, "Image damaged",
         "named-other.cue: line 1: the sheet names the image \"other take.bin\", but its image is read as "
         "named-other.bin beside the sheet"},
        // libcdio reads such sheets in part (tracks 01 and 03 of three): they are damaged.
        {"out-of-order.cue",
         "FILE \"out-of-order.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 03 AUDIO\n"
         "    INDEX 01 00:00:10\n  TRACK 02 AUDIO\n    INDEX 01 00:00:05\n",
         "out-of-order.bin", sectors20, "Image damaged",
         "out-of-order.cue: line 4: track 3 follows track 1 (the track numbers are out of sequence)"},
        {"twice.cue",
         "FILE \"twice.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 01 AUDIO\n    INDEX 01 00:00:10\n",
         "twice.bin", sectors20, "Image damaged", "twice.cue: line 4: track 1 follows track 1 (a track number twice)"},
        {"cut-image.cue",
         "FILE \"cut-image.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n    INDEX 01 00:00:40\n",
         "cut-image.bin", sectors20, "Image damaged", "is cut: track 2 starts at sector 40, but the image holds 20 sectors"},
    };
    // The inputs lie in a folder of their own: nothing else may appear there.
    const std::string in = dir.File("in");
    std::filesystem::create_directories(in);
    const auto inFile = [&](const char* name) { return in + "/" + name; };
    std::map<std::string, Stamp> before;
    const auto stampOf = [](const std::string& path) {
        return Stamp{qortest::ReadWholeFile(path), std::filesystem::last_write_time(path)};
    };
    for (const Row& r : rows) {
        std::ofstream(inFile(r.sheet), std::ios::binary) << r.text;
        if (r.image) std::ofstream(inFile(r.image), std::ios::binary) << r.imageBytes;
        for (const char* name : {r.sheet, r.image}) {
            if (!name) continue;
            const std::string path = inFile(name);
            std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) - std::chrono::hours(30));
            before[path] = stampOf(path);
        }
    }
    for (const Row& r : rows) {
        SCOPED_TRACE(r.sheet);
        const std::string sheet = inFile(r.sheet);
        setenv("QOR_CDDRIVE", sheet.c_str(), 1);
        std::string status, info, statusLater, infoLater;
        int tracks = -1;
        bool shown = false;
        h.AnswerModalWith([&](pw::HWND dlg) {
            shown = pw::GetWindowString(dlg) == "CD Track List";
            status = pw::GetDlgItemString(dlg, 1022);
            info = InfoLines(dlg);
            tracks = static_cast<int>(pw::SendDlgItemMessage(dlg, 279, pw::LVM_GETITEMCOUNT, 0, 0));
            // The status look of the window's timer keeps what it shows.
            pw::SendMessage(dlg, pw::WM_TIMER, 16962, 0);
            statusLater = pw::GetDlgItemString(dlg, 1022);
            infoLater = InfoLines(dlg);
            if (std::string(r.sheet) == "cut-image.cue")
                qortest::Screenshot(h, dlg, "cdtracklist-damaged-image", qortest::ShotCheck::Drawn);
            pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(1, pw::BN_CLICKED), 0);
        });
        testing::internal::CaptureStderr();
        Command(33236);  // File > Load Audio CD Track(s)...
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(shown) << ::testing::PrintToString(messages);
        // What libcdio logs reaches the error stream once, not at every look at the disc.
        std::map<std::string, int> lines;
        for (size_t at = 0; at < err.size();) {
            const size_t end = std::min(err.find('\n', at), err.size());
            ++lines[err.substr(at, end - at)];
            at = end + 1;
        }
        for (const auto& [text, times] : lines) EXPECT_EQ(times, 1) << text;
        EXPECT_EQ(status, r.status);
        EXPECT_EQ(statusLater, r.status);
        EXPECT_EQ(infoLater, info);
        if (*r.reason) {
            EXPECT_EQ(tracks, 0);
            EXPECT_EQ(info.rfind("Disc image: " + std::string(r.sheet) + "\nFolder: " + in + "/\n", 0), 0u) << info;
            // The reason may be broken over lines: compare without the breaks.
            std::string joined;
            for (size_t at = 0; at < info.size();) {
                size_t end = info.find('\n', at);
                std::string line = info.substr(at, end - at);
                if (line.rfind("    ", 0) == 0) line = " " + line.substr(4);
                joined += (joined.empty() || line[0] == ' ' ? "" : " ") + line;
                at = end + 1;
            }
            EXPECT_NE(joined.find(r.reason), std::string::npos) << info;
            // The error stream names the sheet and the reason once.
            const size_t line = err.find("Qorvane: ");
            ASSERT_NE(line, std::string::npos) << err;
            const std::string said = err.substr(line, err.find('\n', line) - line);
            EXPECT_NE(said.find(sheet), std::string::npos) << err;
            EXPECT_NE(said.find(r.reason), std::string::npos) << err;
            EXPECT_EQ(err.find("Qorvane: ", line + 1), std::string::npos) << err;
        } else {
            EXPECT_EQ(tracks, 1);
            EXPECT_EQ(info.find("Disc image"), std::string::npos) << info;
            EXPECT_EQ(err.find("Qorvane: "), std::string::npos) << err;
        }
    }
    for (const auto& [path, stamp] : before) EXPECT_TRUE(stampOf(path) == stamp) << path << " changed";
    for (const auto& e : std::filesystem::directory_iterator(in))
        EXPECT_TRUE(before.count(e.path().string())) << e.path() << " was made beside the inputs";
}
