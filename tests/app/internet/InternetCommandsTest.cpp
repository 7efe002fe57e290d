// File > FTP Download... against a small FTP server on 127.0.0.1 (tests only): the
// address forms, the address list, the tree, downloads that land whole and open in the
// program, and the refusals (a server cut off mid-transfer, a name that would leave the
// download folder); the address parsing and name checks on their own; the dial-up
// command on this system and the rules of the Real Media settings dialog.
#include <gtest/gtest.h>

#include "ScreenshotSupport.h"
#include "platform/res/Resources.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "EndToEndSupport.h"
#include "ScreenshotSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/commands/FrameMenuCommands.h"
#include "app/internet/FtpDownload.h"
#include "app/internet/InternetConnection.h"
#include "app/settings/Settings.h"
#include "app/shell/MainFrame.h"
#include "media/RealMediaDialog.h"
#include "platform/os/net/FtpClient.h"
#include "platform/os/files/Path.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/frame/Frame.h"
#include "platform/win/frame/Menu.h"
#include "platform/win/windows/Window.h"

namespace qortest {
namespace {

using namespace plat::win;
namespace fs = std::filesystem;

TEST(FtpAddressTest, AddressesNamesAndListingLines) {
    struct Case {
        const char* text;
        bool ok;
        const char* server;
        int port;
        const char* path;
    };
    const Case cases[] = {
        {"ftp.example.org", true, "ftp.example.org", 21, ""},
        {"ftp://ftp.example.org/pub/a b [1].wav", true, "ftp.example.org", 21, "/pub/a b [1].wav"},
        {"FTP://user:pw@host:2121/x/", true, "host", 2121, "/x/"},
        {"127.0.0.1:40000", true, "127.0.0.1", 40000, ""},
        {"  host/dir  ", true, "host", 21, "/dir"},
        {"", false, "", 0, ""},
        {"ftp://", false, "", 0, ""},
        {"host:99999", false, "", 0, ""},
        {"host:abc", false, "", 0, ""},
        {"ftp://:21/x", false, "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        plat::os::FtpAddress a;
        ASSERT_EQ(plat::os::ParseFtpUrl(c.text, &a), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(a.server, c.server);
        EXPECT_EQ(a.port, c.port);
        EXPECT_EQ(a.path, c.path);
    }
    plat::os::FtpAddress http;
    ASSERT_TRUE(plat::os::ParseFtpUrl("http://host/x", &http));
    EXPECT_EQ(http.scheme, "http");  // parsed, and refused by the window as no FTP address

    for (const char* bad : {"", ".", "..", "a/b.wav", "..\\x.wav", "c:x.wav", "a\nb"})
        EXPECT_FALSE(plat::os::IsSafeDownloadName(bad)) << bad;
    for (const char* good : {"song.wav", "my file [1].wav", "..x.wav", "x..wav"})
        EXPECT_TRUE(plat::os::IsSafeDownloadName(good)) << good;

    plat::os::FtpEntry e;
    ASSERT_TRUE(plat::os::ParseFtpListLine("-rw-r--r--    1 owner    group         1024 Jan 01 10:00 my file [1].wav\r", &e));
    EXPECT_EQ(e.name, "my file [1].wav");
    EXPECT_FALSE(e.folder);
    EXPECT_EQ(e.size, 1024);
    ASSERT_TRUE(plat::os::ParseFtpListLine("drwxr-xr-x 2 o g 4096 Feb  3  2001 sub", &e));
    EXPECT_TRUE(e.folder);
    EXPECT_EQ(e.name, "sub");
    EXPECT_FALSE(plat::os::ParseFtpListLine("total 12", &e));
    EXPECT_FALSE(plat::os::ParseFtpListLine(std::string(5000, 'x'), &e));
}

// A server of the test's own on 127.0.0.1, ended by its process id.
struct FtpServer {
    int pid = 0;
    int port = 0;
    bool Start(const std::string& root, const std::string& log, int cut = -1) {
        const std::string script = std::string(QOR_SOURCE_DIR) + "/tests/app/internet/ftp_test_server.py";
        const std::string args = Quote(root) + (cut >= 0 ? " --cut " + std::to_string(cut) : std::string());
        pid = std::atoi(Shell("python3 " + Quote(script) + " " + args + " > " + Quote(log) + " 2>&1 & echo $!").c_str());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream f(log);
            if (f >> port && port > 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    ~FtpServer() {
        if (pid > 0) kill(pid, SIGTERM);
    }
};

std::string ReadFileBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

struct FtpDownloadTest : StartedAppFixture {
    FtpServer server;
    std::string served, downloads;
    void SetUp() override {
        StartedAppFixture::SetUp();
        served = dir.File("served");
        downloads = dir.File("downloads");
        fs::create_directories(served + "/sub folder");
        GetSettings().FTPDirectory = plat::os::ToWindowsPath(downloads) + "\\";
    }
    void TearDown() override {
        if (HWND w = FtpDownloadWindowHandle()) DestroyWindow(w);
        StartedAppFixture::TearDown();
    }
    HWND Window() const { return FtpDownloadWindowHandle(); }
    // Pumps until the window's worker and its end handling are done.
    bool Settle() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            h.Advance(500);
            if (!FtpDownloadBusy()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // A connected window is disconnected first (only one of the two buttons is there).
    void ConnectTo(const std::string& address) {
        if (IsWindowVisible(GetDlgItem(Window(), 1003))) SendMessage(GetDlgItem(Window(), 1003), BM_CLICK, 0, 0);
        SetDlgItemText(Window(), 1000, address.c_str());
        SendMessage(GetDlgItem(Window(), 1002), BM_CLICK, 0, 0);
        ASSERT_TRUE(Settle());
    }
    HWND Tree() const { return GetDlgItem(Window(), 1001); }
    HTREEITEM NextItem(HTREEITEM item, UINT how) const {
        return reinterpret_cast<HTREEITEM>(SendMessage(Tree(), TVM_GETNEXTITEM, how, reinterpret_cast<LPARAM>(item)));
    }
    TVITEM ItemOf(HTREEITEM item) const {
        TVITEM t;
        t.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_STATE | TVIF_CHILDREN;
        t.hItem = item;
        SendMessage(Tree(), TVM_GETITEM, 0, reinterpret_cast<LPARAM>(&t));
        return t;
    }
    // The tree as lines: two spaces a level, the image index in brackets, "*" for an
    // open folder and "(b)" for a bold item.
    void Describe(HTREEITEM parent, int level, std::vector<std::string>* out) const {
        for (HTREEITEM c = NextItem(parent, TVGN_CHILD); c; c = NextItem(c, TVGN_NEXT)) {
            const TVITEM t = ItemOf(c);
            out->push_back(std::string(static_cast<size_t>(level) * 2, ' ') + "[" + std::to_string(t.iImage) + "] " +
                           t.text + ((t.state & TVIS_EXPANDED) ? " *" : "") + ((t.state & TVIS_BOLD) ? " (b)" : ""));
            Describe(c, level + 1, out);
        }
    }
    std::vector<std::string> Rows() const {
        std::vector<std::string> rows;
        Describe(nullptr, 0, &rows);
        return rows;
    }
    HTREEITEM Find(HTREEITEM parent, const std::string& name) const {
        for (HTREEITEM c = NextItem(parent, TVGN_CHILD); c; c = NextItem(c, TVGN_NEXT)) {
            if (ItemOf(c).text == name) return c;
            if (HTREEITEM f = Find(c, name)) return f;
        }
        return nullptr;
    }
    HTREEITEM ItemNamed(const std::string& name) const { return Find(nullptr, name); }
    // A double click on the item's text, as the mouse gives it.
    void DoubleClick(HTREEITEM item) {
        RECT r{};
        *reinterpret_cast<HTREEITEM*>(&r) = item;
        ASSERT_TRUE(SendMessage(Tree(), TVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r)));
        const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        SendMessage(Tree(), WM_LBUTTONDOWN, MK_LBUTTON, at);
        SendMessage(Tree(), WM_LBUTTONUP, 0, at);
        SendMessage(Tree(), WM_LBUTTONDBLCLK, MK_LBUTTON, at);
        SendMessage(Tree(), WM_LBUTTONUP, 0, at);
    }
    void Download(const std::string& name) {
        HTREEITEM item = ItemNamed(name);
        ASSERT_NE(item, nullptr) << name;
        SendMessage(Tree(), TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
        SendMessage(GetDlgItem(Window(), 679), BM_CLICK, 0, 0);
        ASSERT_TRUE(Settle());
    }
    std::vector<std::string> OpenTitles() const {
        std::vector<std::string> t;
        for (HWND c : MdiChildren(GetMainFrameClient())) t.push_back(GetWindowString(c));
        return t;
    }
};

TEST_F(FtpDownloadTest, ConnectBrowseAndDownloadWholeFilesThatOpenInTheProgram) {
    std::string bytes;
    for (int i = 0; i < 1024; ++i) bytes += static_cast<char>(i * 7 + 3);
    std::ofstream(served + "/sub folder/my file [1].bin", std::ios::binary) << bytes;
    ASSERT_TRUE(Sox("-n -r 44100 -b 16 -c 2 " + Quote(served + "/sub folder/tone.wav") + " synth 0.3 sine 440"));
    std::ofstream(served + "/readme.txt") << "x";
    fs::create_directories(served + "/readme.wav.d");
    ASSERT_TRUE(server.Start(served, dir.File("server.log")));

    Command(33743);  // File > FTP Download...
    ASSERT_NE(Window(), nullptr);
    EXPECT_EQ(GetWindowString(Window()), "FTP-Download");
    Screenshot(h, Window(), "ftp-102-start", ShotCheck::Drawn);
    // A bare server name (with its port) connects and lists the root.
    ConnectTo("127.0.0.1:" + std::to_string(server.port));
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(Window(), 1003)));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(Window(), 1002)));
    // The root opens with its folders closed (a placeholder makes them openable),
    // files marked by kind: 1 folder, 2 file, 3 audio or project file.
    EXPECT_EQ(Rows(), (std::vector<std::string>{"[1] / *", "  [2] readme.txt", "  [1] readme.wav.d", "    [1] .",
                                                "  [1] sub folder", "    [1] ."}));
    EXPECT_TRUE(GetWindowLongPtr(Tree(), GWL_STYLE) & TVS_LINESATROOT);
    // A double click on a closed folder lists and opens it.
    DoubleClick(ItemNamed("sub folder"));
    EXPECT_EQ(Rows(), (std::vector<std::string>{"[1] / *", "  [2] readme.txt", "  [1] readme.wav.d", "    [1] .",
                                                "  [1] sub folder *", "    [2] my file [1].bin", "    [3] tone.wav"}));
    EXPECT_EQ(GetWindowString(Window()), "FTP-Download");
    // An ftp:// address with folder and file opens the folder and selects the file in bold.
    ConnectTo("ftp://127.0.0.1:" + std::to_string(server.port) + "/sub folder/my file [1].bin");
    EXPECT_EQ(Rows(), (std::vector<std::string>{"[1] / *", "  [2] readme.txt", "  [1] readme.wav.d", "    [1] .",
                                                "  [1] sub folder *", "    [2] my file [1].bin (b)", "    [3] tone.wav"}));
    EXPECT_EQ(NextItem(nullptr, TVGN_CARET), ItemNamed("my file [1].bin"));
    Screenshot(h, Window(), "ftp-102-connected", ShotCheck::Drawn);
    Download("my file [1].bin");
    EXPECT_EQ(ReadFileBytes(downloads + "/my file [1].bin"), bytes);
    EXPECT_EQ(GetWindowString(Window()), "FTP-Download");
    // A double click on a file downloads it; a wave file opens as a dropped file does.
    DoubleClick(ItemNamed("tone.wav"));
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(fs::exists(downloads + "/tone.wav"));
    const WavData got = ReadWav(downloads + "/tone.wav");
    const WavData want = ReadWav(served + "/sub folder/tone.wav");
    EXPECT_EQ(got.samples, want.samples);
    const std::vector<std::string> titles = OpenTitles();
    ASSERT_FALSE(titles.empty()) << (h.Modals().empty() ? std::string() : h.Modals().back().text);
    EXPECT_EQ(titles.back().rfind("tone.wav", 0), 0u) << titles.back();
    for (const auto& e : fs::directory_iterator(downloads))
        EXPECT_EQ(e.path().filename().string().find(".part~"), std::string::npos);

    // The address list keeps the last five, newest first.
    for (int i = 1; i <= 6; ++i) {
        h.AnswerModalKey(VK_RETURN);
        ConnectTo("http://h" + std::to_string(i));
    }
    const int count = static_cast<int>(SendDlgItemMessage(Window(), 1000, CB_GETCOUNT, 0, 0));
    ASSERT_EQ(count, 5);
    char first[64] = "", last[64] = "";
    SendDlgItemMessage(Window(), 1000, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(first));
    SendDlgItemMessage(Window(), 1000, CB_GETLBTEXT, 4, reinterpret_cast<LPARAM>(last));
    EXPECT_STREQ(first, "http://h6");
    EXPECT_STREQ(last, "http://h2");
}

TEST_F(FtpDownloadTest, ACutTransferAndAnEscapingNameLeaveNoFileAndOpenNothing) {
    std::ofstream(served + "/long.wav", std::ios::binary) << std::string(200000, 'a');
    std::ofstream(served + "/up\\evil.wav", std::ios::binary) << "x";
    ASSERT_TRUE(server.Start(served, dir.File("server.log"), 1000));
    Command(33743);
    ASSERT_NE(Window(), nullptr);
    ConnectTo("ftp://127.0.0.1:" + std::to_string(server.port) + "/");
    const size_t before = h.Modals().size();
    Download("long.wav");
    EXPECT_FALSE(fs::exists(downloads + "/long.wav"));
    ASSERT_GT(h.Modals().size(), before);
    EXPECT_NE(h.Modals().back().text.find("long.wav"), std::string::npos);
    EXPECT_TRUE(OpenTitles().empty());
    Download("up\\evil.wav");
    EXPECT_NE(h.Modals().back().text.find("leave the download folder"), std::string::npos);
    EXPECT_TRUE(!fs::exists(downloads) || fs::is_empty(downloads));
    for (const auto& e : fs::recursive_directory_iterator(dir.Path()))
        if (e.path().filename().string().find("evil") != std::string::npos)
            EXPECT_EQ(e.path().parent_path(), fs::path(served)) << e.path();
}

TEST_F(FtpDownloadTest, AServerThatIsNotThereIsReported) {
    Command(33743);
    ASSERT_NE(Window(), nullptr);
    ConnectTo("ftp://127.0.0.1:1/");
    EXPECT_FALSE(h.Modals().empty());
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(Window(), 1002)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(Window(), 679)));
}

TEST_F(StartedAppFixture, TheDialUpCommandIsDisabledAndNoConnectionIsActive) {
    EXPECT_FALSE(IsRasProxyLoaded());
    EXPECT_FALSE(IsInternetConnected());
    HangUpAllConnections();
    EXPECT_FALSE(RunDialupDialog());
    CmdUI ui;
    ui.id = 33747;
    EXPECT_TRUE(FrameMenuCommand(GetMainFrame()->Handle(), 33747, CN_UPDATE_COMMAND_UI, &ui));
    EXPECT_FALSE(ui.enabled);
    Command(33747);  // nothing to dial: no dialog
    EXPECT_TRUE(h.Modals().empty());
}

TEST(RealMediaDialogTest, AudiencesFrameSizeAndNoiseFiltersFollowTheirRules) {
    Harness h;
    RealMediaSettings s;
    RealMediaSettings out;
    h.AnswerModalWith([&](HWND dlg) {
        auto click = [&](int id) { SendMessage(GetDlgItem(dlg, id), BM_CLICK, 0, 0); };
        auto checked = [&](int id) { return IsDlgButtonChecked(dlg, id) != 0; };
        const int ids[9] = {393, 394, 395, 396, 397, 398, 866, 867, 868};
        // Single-rate: a click leaves only that audience.
        click(397);
        for (int i = 0; i < 9; ++i) EXPECT_EQ(checked(ids[i]), ids[i] == 397) << ids[i];
        EXPECT_EQ(GetDlgItemString(dlg, 880), "240");
        EXPECT_EQ(GetDlgItemString(dlg, 879), "320");
        click(394);
        EXPECT_EQ(GetDlgItemString(dlg, 880), "120");
        EXPECT_EQ(GetDlgItemString(dlg, 879), "160");
        // Multirate: combinations, and the last one cannot be cleared.
        click(881);
        EXPECT_TRUE(checked(394));
        EXPECT_FALSE(checked(393));
        click(398);
        EXPECT_TRUE(checked(394) && checked(398));
        click(394);
        click(398);
        EXPECT_TRUE(checked(398));
        EXPECT_FALSE(checked(394));
        // Turning multirate off leaves only "28 k Modem".
        click(881);
        EXPECT_TRUE(checked(393));
        EXPECT_FALSE(checked(398));
        click(881);
        click(398);
        // Frame sizes are kept within their ranges.
        SetDlgItemText(dlg, 880, "2000");
        SendMessage(dlg, WM_COMMAND, 880 | (static_cast<WPARAM>(EN_KILLFOCUS) << 16), 0);
        EXPECT_EQ(GetDlgItemString(dlg, 880), "576");
        SetDlgItemText(dlg, 879, "10");
        SendMessage(dlg, WM_COMMAND, 879 | (static_cast<WPARAM>(EN_KILLFOCUS) << 16), 0);
        EXPECT_EQ(GetDlgItemString(dlg, 879), "160");
        // The two noise filters exclude each other.
        click(873);
        click(872);
        EXPECT_TRUE(checked(872));
        EXPECT_FALSE(checked(873));
        SendMessage(dlg, WM_COMMAND, IDOK, 0);
    });
    CRealMediaDialog dialog(s);
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_TRUE(dialog.settings.multirate);
    EXPECT_TRUE(dialog.settings.audience[5]);
}

// Its edges dragged inward, the window stops at the size it opened with: the address,
// log-in fields and buttons above the tree stay whole.
TEST_F(FtpDownloadTest, TheWindowDoesNotGetSmallerThanItOpens) {
    Command(33743);
    HWND w = Window();
    ASSERT_NE(w, nullptr);
    RECT opened{};
    GetWindowRect(w, &opened);
    ASSERT_GT(opened.right - opened.left, 60);
    ASSERT_GT(opened.bottom - opened.top, 60);
    // The bottom right corner pulled up and left by 50 pixels, then the left edge to the right.
    h.MouseDown(POINT{opened.right - 1, opened.bottom - 1});
    h.MouseMove(POINT{opened.right - 26, opened.bottom - 26});
    h.MouseUp(POINT{opened.right - 51, opened.bottom - 51});
    RECT r{};
    GetWindowRect(w, &r);
    EXPECT_EQ(r.left, opened.left);
    EXPECT_EQ(r.top, opened.top);
    EXPECT_EQ(r.right, opened.right);
    EXPECT_EQ(r.bottom, opened.bottom);
    const int y = (opened.top + opened.bottom) / 2;
    h.MouseDown(POINT{opened.left, y});
    h.MouseUp(POINT{opened.left + 40, y});
    GetWindowRect(w, &r);
    EXPECT_EQ(r.left, opened.left);
    EXPECT_EQ(r.right, opened.right);
    // Larger it grows freely, and the tree fills the new room with the margin of its
    // left edge on the right and at the bottom.
    h.MouseDown(POINT{opened.right - 1, opened.bottom - 1});
    h.MouseUp(POINT{opened.right + 39, opened.bottom + 29});
    GetWindowRect(w, &r);
    EXPECT_EQ(r.right, opened.right + 40);
    EXPECT_EQ(r.bottom, opened.bottom + 30);
    RECT tree{}, client{};
    GetWindowRect(GetDlgItem(w, 1001), &tree);
    GetClientRect(w, &client);
    POINT at{tree.left, tree.top};
    ScreenToClient(w, &at);
    EXPECT_EQ(tree.right - tree.left, client.right - 2 * at.x);
    EXPECT_EQ(tree.bottom - tree.top, client.bottom - at.y - at.x);
}

// Minimised, the window paints the program's icon (the one of its caption) centred in
// its client area, its magenta showing the window's background.
TEST_F(FtpDownloadTest, MinimisedItPaintsItsIconCentred) {
    Command(33743);
    HWND w = Window();
    ASSERT_NE(w, nullptr);
    auto* icon = reinterpret_cast<plat::gfx::HBITMAP>(SendMessage(w, WM_GETICON, ICON_SMALL, 0));
    ASSERT_EQ(icon, plat::res::LoadResBitmap(507));
    ASSERT_NE(icon, nullptr);
    h.Paint();
    Screenshot(h, w, "ftpdownload-102", ShotCheck::Drawn);
    // One minimise and restore first: the tree then has the size its layout gives.
    SendMessage(w, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    ShowWindow(w, SW_RESTORE);
    UpdateWindow(w);
    h.Pump();
    const plat::gfx::Surface before = SnapshotWindow(w, true);
    SendMessage(w, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    ASSERT_TRUE(IsIconic(w));
    InvalidateRect(w, nullptr, true);
    UpdateWindow(w);
    h.Pump();
    const plat::gfx::Surface shot = SnapshotWindow(w, true);
    RECT c{};
    GetClientRect(w, &c);
    const int32_t iw = icon->surface.Width(), ih = icon->surface.Height();
    const int32_t x0 = (c.right - iw) / 2, y0 = (c.bottom - ih) / 2;
    const uint32_t background = shot.Row(1)[1];
    int differ = 0;
    for (int32_t y = 0; y < ih; ++y)
        for (int32_t x = 0; x < iw; ++x) {
            const uint32_t want = icon->surface.Row(y)[x];
            const bool clear = (want & 0xFFFFFF) == 0xFF00FF;
            differ += (shot.Row(y0 + y)[x0 + x] & 0xFFFFFF) != ((clear ? background : want) & 0xFFFFFF);
        }
    EXPECT_EQ(differ, 0);
    // Restored, the window and its controls are drawn as before.
    ShowWindow(w, SW_RESTORE);
    EXPECT_FALSE(IsIconic(w));
    UpdateWindow(w);
    h.Pump();
    const plat::gfx::Surface after = SnapshotWindow(w, true);
    ASSERT_EQ(after.Width(), before.Width());
    ASSERT_EQ(after.Height(), before.Height());
    int changed = 0;
    for (int32_t y = 0; y < after.Height(); ++y)
        for (int32_t x = 0; x < after.Width(); ++x) changed += after.Row(y)[x] != before.Row(y)[x];
    EXPECT_EQ(changed, 0);
}

}  // namespace
}  // namespace qortest
