// The plug-in scan on its worker thread: while the window thread waits for it, posted
// messages are handled, the progress window shows what is looked at and goes when the
// scan ends, a getter re-entered from a message waits for the same scan, and the list is
// the one the blocking wait of another thread gets. Cancel ends the scan after the
// library under test and keeps what was found.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "ScreenshotSupport.h"
#include "TestSupport.h"
#include "engine/base/AppServices.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Text.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/backend/Harness.h"
#include "platform/win/windows/Window.h"
#include "plugins/PluginFiles.h"
#include "plugins/PluginList.h"
#include "plugins/PluginScanWindow.h"

namespace pw = plat::win;

namespace {

constexpr pw::UINT kScanTestPing = pw::WM_APP + 1, kScanTestLook = pw::WM_APP + 2;
constexpr int kScanWhatItem = 7931, kScanBarItem = 7932, kScanCountItem = 7933;

// Three libraries in an order the scan keeps (program folder, suite folder, user folder):
// gain, then one that takes a second to answer, then delay.
class ScanTestFolders {
public:
    ScanTestFolders() : saved_(GetPluginFolders()) {
        const std::string bin = std::string(QOR_BINARY_DIR) + "/testvst/";
        const std::string d = dir_.Path();
        qortest::Shell("mkdir -p '" + d + "program/VstPlugins' '" + d + "program/Kalvenon' '" + d + "vst' && cp '" + bin +
                       "gain.so' '" + d + "program/VstPlugins/' && cp '" + bin + "slow.so' '" + d +
                       "program/Kalvenon/' && cp '" + bin + "delay.so' '" + d + "vst/'");
        PluginFolders& f = GetPluginFolders();
        f.cacheFile = plat::os::ToWindowsPath(d) + "VstPlugins.ini";
        f.programFolder = plat::os::ToWindowsPath(d) + "program\\";
        f.userFolder = plat::os::ToWindowsPath(d) + "vst";
        f.extraFolders.clear();
        f.useStandardFolders = false;
        FreePluginList();
    }
    ~ScanTestFolders() {
        FreePluginList();
        GetPluginFolders() = saved_;
    }
    std::string Local(const std::string& name) const { return dir_.Path() + name; }
    std::string Cache() const {
        std::string bytes;
        ReadWholeFileWin(GetPluginFolders().cacheFile, &bytes);
        return bytes;
    }
    // A fresh start: no list, no cache file.
    void Forget() const {
        FreePluginList();
        qortest::Shell("rm -f '" + dir_.Path() + "VstPlugins.ini'");
    }

private:
    qortest::ScratchDir dir_;
    PluginFolders saved_;
};

// Every entry of the list: path, flags, name and label.
std::vector<std::string> ListedEntries() {
    std::vector<std::string> out;
    for (const PluginEntry* e : PluginEntries())
        out.push_back(e->path + "|" + std::to_string(e->flags) + "|" + e->name + "|" + e->label);
    return out;
}

// What the test window saw while the scan ran.
struct ScanTestSeen {
    bool pinged = false;
    bool windowShownAtPing = false;
    uint32_t styleAtPing = 0;  // the progress window's style and place meanwhile
    pw::RECT rectAtPing{};
    bool listEmptyAtPing = false;
    bool mainEnabledAtPing = true;
    int32_t reenteredCount = -1;
    bool windowGoneAfterReentry = false;
    std::set<pw::HWND> scanWindows;                 // the progress windows that got news
    std::vector<std::string> shownTexts, shownCounts;  // the window's lines after each news
    std::vector<int> shownBar;
    std::string cancelWhen;  // the library whose test Cancel is pressed during
    bool cancelPressed = false;
    int quitAtPing = -1;  // >= 0: the ping asks the program to end with this code
    int clicks = 0;       // left button presses the main window got
};
ScanTestSeen g_scanTestSeen;
pw::Harness* g_scanTestHarness = nullptr;

// A point of the main window well away from the progress window centred over it.
pw::POINT ScanTestClickPoint(pw::HWND main) { return g_scanTestHarness->At(main, 10, 400); }

pw::LRESULT ScanTestWindowProc(pw::HWND h, pw::UINT msg, pw::WPARAM w, pw::LPARAM l) {
    ScanTestSeen& s = g_scanTestSeen;
    if (msg == kScanTestPing) {
        s.pinged = true;
        if (s.quitAtPing >= 0) {
            pw::PostQuitMessage(s.quitAtPing);
            return 0;
        }
        const pw::HWND scan = PluginScanWindowHandle();
        s.windowShownAtPing = scan && pw::IsWindow(scan) && pw::IsWindowVisible(scan);
        if (s.windowShownAtPing) {
            s.styleAtPing = static_cast<uint32_t>(pw::GetWindowLongPtr(scan, pw::GWL_STYLE));
            pw::GetWindowRect(scan, &s.rectAtPing);
        }
        s.listEmptyAtPing = PluginEntries().empty();
        s.mainEnabledAtPing = pw::IsWindowEnabled(h);
        // A click on the main window meanwhile goes nowhere.
        g_scanTestHarness->Click(ScanTestClickPoint(h));
        // A getter called from a message handled during the wait waits for the same scan.
        s.reenteredCount = GetVstPluginCount();
        s.windowGoneAfterReentry = !pw::IsWindow(scan) && PluginScanWindowHandle() == nullptr;
        return 0;
    }
    if (msg == kScanTestLook) {
        // Posted when the progress window got news: by now it has shown it.
        const auto scan = reinterpret_cast<pw::HWND>(w);
        if (!pw::IsWindow(scan)) return 0;
        s.shownTexts.push_back(pw::GetDlgItemString(scan, kScanWhatItem));
        s.shownCounts.push_back(pw::GetDlgItemString(scan, kScanCountItem));
        s.shownBar.push_back(static_cast<int>(pw::SendDlgItemMessage(scan, kScanBarItem, pw::PBM_GETPOS, 0, 0)));
        if (s.shownCounts.back() == "1 of 3" && s.cancelWhen.empty())
            if (const std::string shots = qortest::ScreenshotDir(); !shots.empty()) {
                pw::RedrawWindow(scan, nullptr, nullptr, pw::RDW_UPDATENOW | pw::RDW_ALLCHILDREN);
                g_scanTestHarness->SavePng(scan, shots + "/plugin-scan-progress.png", false);
            }
        if (!s.cancelWhen.empty() && !s.cancelPressed && s.shownTexts.back() == s.cancelWhen) {
            s.cancelPressed = true;
            pw::SendMessage(scan, pw::WM_COMMAND, pw::MAKEWPARAM(pw::IDCANCEL, pw::BN_CLICKED),
                            reinterpret_cast<pw::LPARAM>(pw::GetDlgItem(scan, pw::IDCANCEL)));
        }
        return 0;
    }
    if (msg == pw::WM_LBUTTONDOWN) ++s.clicks;
    return pw::DefWindowProc(h, msg, w, l);
}

// This thread as the program's window thread (a fresh headless window system): the main
// thread, with a main window (the test window), which is told each time the progress
// window has had news.
class ScanTestWindowThread {
public:
    ScanTestWindowThread() : savedHooks_(GetAppHooks()), savedMain_(GetAppEngineState().mainThread) {
        g_scanTestSeen = ScanTestSeen{};
        g_scanTestHarness = &harness_;
        static const bool registered = [] {
            pw::WNDCLASS wc;
            wc.lpfnWndProc = ScanTestWindowProc;
            wc.lpszClassName = "QorScanTestWindow";
            return pw::RegisterClass(&wc);
        }();
        EXPECT_TRUE(registered);
        window_ = pw::CreateWindowEx(0, "QorScanTestWindow", "main", pw::WS_OVERLAPPEDWINDOW | pw::WS_VISIBLE, 0, 0, 600,
                                     500, nullptr, 0);
        pw::SetActiveWindow(window_);
        GetAppEngineState().mainThread = plat::os::CurrentThreadId();
        GetAppHooks().hasMainWindow = [] { return true; };
        const pw::HWND main = window_;
        pw::SetMessageObserver([main](const pw::MessageRecord& r) {
            if (r.message == kPluginScanNewsMessage && !r.sent) {
                g_scanTestSeen.scanWindows.insert(r.hwnd);
                pw::PostMessage(main, kScanTestLook, reinterpret_cast<pw::WPARAM>(r.hwnd), 0);
            }
        });
    }
    ~ScanTestWindowThread() {
        pw::SetMessageObserver(nullptr);
        GetAppHooks() = savedHooks_;
        GetAppEngineState().mainThread = savedMain_;
        pw::DestroyWindow(window_);
        g_scanTestHarness = nullptr;
    }
    pw::HWND Window() const { return window_; }
    pw::Harness& Display() { return harness_; }

private:
    pw::Harness harness_;
    AppHooks savedHooks_;
    plat::os::ThreadId savedMain_;
    pw::HWND window_ = nullptr;
};

TEST(PluginScan, TheWindowThreadAnswersWhileItWaitsAndGetsTheListOfTheBlockingScan) {
    ScanTestFolders folders;
    // The blocking wait (no window thread): the list to compare with.
    EXPECT_EQ(ScanVstPlugins(), 3);
    const std::vector<std::string> blockingList = ListedEntries();
    const std::string blockingCache = folders.Cache();
    ASSERT_EQ(blockingList.size(), 3u) << blockingCache;
    folders.Forget();

    ScanTestWindowThread thread;
    ASSERT_TRUE(pw::PostMessage(thread.Window(), kScanTestPing, 0, 0));
    EXPECT_EQ(ScanVstPlugins(), 3);
    const ScanTestSeen& seen = g_scanTestSeen;
    // The message waiting when the scan began was handled during it, with the progress
    // window shown, the main window taking no input and the list not yet there; its
    // getter waited for the same scan.
    EXPECT_TRUE(seen.pinged);
    EXPECT_TRUE(seen.windowShownAtPing);
    // It opens with its caption and close box, inside the screen.
    EXPECT_EQ(seen.styleAtPing & (pw::WS_CAPTION | pw::WS_SYSMENU), pw::WS_CAPTION | pw::WS_SYSMENU);
    EXPECT_GE(seen.rectAtPing.left, 0);
    EXPECT_GE(seen.rectAtPing.top, 0);
    EXPECT_LE(seen.rectAtPing.right, pw::GetSystemMetrics(pw::SM_CXSCREEN));
    EXPECT_LE(seen.rectAtPing.bottom, pw::GetSystemMetrics(pw::SM_CYSCREEN));
    EXPECT_TRUE(seen.listEmptyAtPing);
    EXPECT_FALSE(seen.mainEnabledAtPing);
    EXPECT_TRUE(pw::IsWindowEnabled(thread.Window()));
    thread.Display().Pump();
    EXPECT_EQ(seen.clicks, 0);
    // Afterwards it takes clicks again.
    thread.Display().Click(ScanTestClickPoint(thread.Window()));
    thread.Display().Pump();
    EXPECT_EQ(seen.clicks, 1);
    EXPECT_EQ(seen.reenteredCount, 3);
    EXPECT_TRUE(seen.windowGoneAfterReentry);
    // One scan, one progress window, gone now.
    ASSERT_EQ(seen.scanWindows.size(), 1u);
    EXPECT_FALSE(pw::IsWindow(*seen.scanWindows.begin()));
    EXPECT_EQ(PluginScanWindowHandle(), nullptr);
    // The window named the library under test with its count and bar (the slow one is
    // under test for a second; the others may pass between two looks).
    const auto at = std::find(seen.shownTexts.begin(), seen.shownTexts.end(), folders.Local("program/Kalvenon/slow.so"));
    ASSERT_NE(at, seen.shownTexts.end());
    const size_t i = static_cast<size_t>(at - seen.shownTexts.begin());
    EXPECT_EQ(seen.shownCounts[i], "1 of 3");
    EXPECT_EQ(seen.shownBar[i], 333);
    // The same list and cache file as the blocking wait's.
    EXPECT_EQ(ListedEntries(), blockingList);
    EXPECT_EQ(folders.Cache(), blockingCache);
    // Later getters do not scan again.
    EXPECT_EQ(ScanVstPlugins(), 0);
    EXPECT_EQ(GetVstPluginCount(), 3);
}

TEST(PluginScan, CancelEndsAfterTheLibraryUnderTestAndKeepsWhatWasFound) {
    ScanTestFolders folders;
    ScanTestWindowThread thread;
    g_scanTestSeen.cancelWhen = folders.Local("program/Kalvenon/slow.so");
    EXPECT_EQ(ScanVstPlugins(), 2);
    EXPECT_TRUE(g_scanTestSeen.cancelPressed);
    EXPECT_EQ(PluginScanWindowHandle(), nullptr);
    ASSERT_EQ(g_scanTestSeen.scanWindows.size(), 1u);
    EXPECT_FALSE(pw::IsWindow(*g_scanTestSeen.scanWindows.begin()));
    // gain and the library under test when Cancel came are listed and usable; delay was
    // never looked at.
    const std::vector<std::string> listed = ListedEntries();
    ASSERT_EQ(listed.size(), 2u);
    const std::string suite = std::to_string(kEntrySuite);
    EXPECT_EQ(listed[0], plat::os::ToWindowsPath(folders.Local("program/Kalvenon/slow.so")) + "|" + suite + "|slow|");
    EXPECT_EQ(listed[1], plat::os::ToWindowsPath(folders.Local("program/VstPlugins/gain.so")) + "|0|gain|");
    EXPECT_EQ(GetVstPluginCount(), 2);
    const std::string cache = folders.Cache();
    EXPECT_EQ(cache.find("delay.so"), std::string::npos) << cache;
    EXPECT_NE(cache.find("slow.so\"," + suite + ",\"slow\""), std::string::npos) << cache;
    // The next start tests only what the cancelled scan did not reach.
    FreePluginList();
    EXPECT_EQ(ScanVstPlugins(), 1);
    EXPECT_EQ(GetVstPluginCount(), 3);
}

// The program asked to end while the window thread waits: the scan stops after the
// library under test, and the request reaches the loop outside.
TEST(PluginScan, AnEndRequestDuringTheWaitStopsTheScanAndIsHandedOn) {
    ScanTestFolders folders;
    ScanTestWindowThread thread;
    g_scanTestSeen.quitAtPing = 7;
    ASSERT_TRUE(pw::PostMessage(thread.Window(), kScanTestPing, 0, 0));
    ScanVstPlugins();
    EXPECT_TRUE(g_scanTestSeen.pinged);
    EXPECT_EQ(PluginScanWindowHandle(), nullptr);
    // Asked at the scan's start, it never reached delay, which comes after a second's test.
    for (const std::string& e : ListedEntries()) EXPECT_EQ(e.find("delay.so"), std::string::npos) << e;
    pw::MSG m;
    ASSERT_TRUE(pw::PeekMessage(&m, nullptr, pw::WM_QUIT, pw::WM_QUIT, pw::PM_REMOVE));
    EXPECT_EQ(m.message, pw::WM_QUIT);
    EXPECT_EQ(m.wParam, 7u);
}

}  // namespace
