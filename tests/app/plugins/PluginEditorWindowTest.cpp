// The own editor of a plug-in: a test plug-in reporting a 50 x 10 editor gets a view of
// 100 x 20 in its editor frame. Headless, there is no system window to draw into: the
// frame offers the generic form only ("Plugin Dialog" disabled, effEditOpen never
// sent). On the SDL2 display of a virtual X server (in a child process, so that the
// display's libraries stay out of this one) the plug-in receives an X window inside the
// frame's native window in effEditOpen; the frame's menu switches between that view and
// the form; the plug-in's size request resizes the view; effEditClose comes at close;
// the view showing at close is the one the next opening shows, also after a restart
// (through the plug-in list's cache file). A Debian LSP plug-in, when installed, makes
// its own editor inside the view.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>

#include "TestSupport.h"
#include "journey/JourneySupport.h"
#include "platform/os/files/Path.h"
#include "platform/win/windows/Backend.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/frame/Frame.h"
#include "platform/win/backend/Harness.h"
#include "platform/win/frame/Menu.h"
#include "platform/win/windows/Messages.h"
#include "plugins/PluginEditor.h"
#include "plugins/PluginList.h"
#include "plugins/PluginSlots.h"
#include "plugins/VSTPlugin.h"

#include <X11/Xlib.h>  // last: its macros (Status, None, ...) stay out of the headers above

namespace pw = plat::win;

namespace {

const char* const kEditorLibrary = "/testvst/editor.so";
const char* const kLspDelay = "/usr/lib/vst/lsp-plugins/comp-delay-mono.so";  // lsp-plugins-vst

// The LSP editor is checked where it is installed, not under the address sanitizer: its
// cairo drawing frees memory the sanitizer's allocator did not give out.
bool LspEditorChecked() {
#if defined(__SANITIZE_ADDRESS__)
    return false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return false;
#endif
#endif
    return access(kLspDelay, R_OK) == 0;
}

// The editor plug-in's record of the windows it was given.
struct EditorRecord {
    intptr_t* parent = nullptr;
    intptr_t* closed = nullptr;
    explicit EditorRecord(const std::string& library = std::string(QOR_BINARY_DIR) + kEditorLibrary) {
        void* lib = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!lib) return;
        parent = static_cast<intptr_t*>(dlsym(lib, "QorEditorParent"));
        closed = static_cast<intptr_t*>(dlsym(lib, "QorEditorClosed"));
        dlclose(lib);  // the plug-in holds it
    }
    bool Ok() const { return parent && closed; }
};

std::string EditorPath() { return plat::os::ToWindowsPath(std::string(QOR_BINARY_DIR) + kEditorLibrary); }

pw::SIZE ClientSize(pw::HWND w) {
    pw::RECT r{};
    pw::GetClientRect(w, &r);
    return pw::SIZE{r.right - r.left, r.bottom - r.top};
}

// The X server's view of a window through a connection of its own.
struct XLook {
    Display* (*open)(const char*) = nullptr;
    int (*close)(Display*) = nullptr;
    Status (*attributes)(Display*, Window, XWindowAttributes*) = nullptr;
    Status (*tree)(Display*, Window, Window*, Window*, Window**, unsigned*) = nullptr;
    int (*xfree)(void*) = nullptr;
    Display* d = nullptr;
    XLook() {
        void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
        if (!x11) return;
        open = reinterpret_cast<decltype(open)>(dlsym(x11, "XOpenDisplay"));
        close = reinterpret_cast<decltype(close)>(dlsym(x11, "XCloseDisplay"));
        attributes = reinterpret_cast<decltype(attributes)>(dlsym(x11, "XGetWindowAttributes"));
        tree = reinterpret_cast<decltype(tree)>(dlsym(x11, "XQueryTree"));
        xfree = reinterpret_cast<decltype(xfree)>(dlsym(x11, "XFree"));
        dlclose(x11);
        if (open && close && attributes && tree && xfree) d = open(nullptr);
    }
    ~XLook() {
        if (d) close(d);
    }
    // "WxH+X+Y mapped|unmapped parent" of a window.
    std::string Describe(uintptr_t w) {
        XWindowAttributes a{};
        if (!d || !attributes(d, static_cast<Window>(w), &a)) return "none";
        Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        if (tree(d, static_cast<Window>(w), &root, &parent, &children, &n) && children) xfree(children);
        std::ostringstream s;
        s << a.width << "x" << a.height << "+" << a.x << "+" << a.y << (a.map_state == IsUnmapped ? " unmapped " : " mapped ") << parent;
        return s.str();
    }
    // The number of windows inside a window (-1: no such window).
    int Children(uintptr_t w) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        if (!d || !tree(d, static_cast<Window>(w), &root, &parent, &children, &n)) return -1;
        if (children) xfree(children);
        return static_cast<int>(n);
    }
};

// Ends the child: the report goes to the pipe and the process ends at once, with no exit
// handlers and no destructors.
[[noreturn]] void ReportAndExit(int fd, const std::string& report) {
    const ssize_t n = write(fd, report.data(), report.size());
    _exit(n == static_cast<ssize_t>(report.size()) ? 0 : 1);
}

// Runs in the child: the editor on the SDL2 display; one "key=value" line a finding, written
// to `fd`. The plug-in comes from the plug-in list of `folder` (its cache file there too).
[[noreturn]] void EditorOnXDisplay(const std::string& display, const std::string& folder, int fd) {
    setenv("DISPLAY", display.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    std::ostringstream out;
    pw::Harness h;
    std::string error;
    std::unique_ptr<pw::Backend> sdl = pw::MakeSdlBackend(&error);
    if (!sdl) ReportAndExit(fd, "skip=" + error + "\n");
    pw::SetBackend(std::move(sdl));
    PluginFolders& f = GetPluginFolders();
    f.cacheFile = plat::os::ToWindowsPath(folder + "/VstPlugins.ini");
    f.programFolder = plat::os::ToWindowsPath(folder) + "\\";
    f.extraFolders = {plat::os::ToWindowsPath(folder + "/vst")};
    f.useStandardFolders = false;
    VSTPlugin* p = CreateVstEffect(0);
    if (!p) ReportAndExit(fd, "error=create\n");
    EditorRecord rec(folder + "/vst/editor.so");
    if (!rec.Ok()) ReportAndExit(fd, "error=record\n");
    OpenPluginEditor(p, 1);
    h.Pump();
    const pw::HWND frame = PluginEditorWindow(p);
    const uintptr_t view = PluginEditorSystemView(p);
    XLook x;
    out << "given=" << (view != 0 && static_cast<uintptr_t>(*rec.parent) == view) << "\n";
    out << "frameWindow=" << pw::GetBackend()->SystemWindow(frame) << "\n";
    out << "opened=" << x.Describe(view) << "\n";
    out << "client=" << ClientSize(frame).cx << "x" << ClientSize(frame).cy - pw::MenuBarHeight() << "\n";
    const pw::HMENU menu = pw::GetMenu(frame);
    out << "pluginItem=" << pw::GetMenuState(menu, kEdPluginDialog, pw::MF_BYCOMMAND) << "\n";
    out << "formHidden=" << !pw::IsWindowVisible(pw::GetDlgItem(frame, kFormCombo)) << "\n";
    pw::SendMessage(frame, pw::WM_COMMAND, kEdParameterDialog, 0);
    h.Pump();
    out << "form=" << x.Describe(view) << " " << pw::IsWindowVisible(pw::GetDlgItem(frame, kFormCombo)) << "\n";
    pw::SendMessage(frame, pw::WM_COMMAND, kEdPluginDialog, 0);
    h.Pump();
    out << "back=" << x.Describe(view) << " " << pw::IsWindowVisible(pw::GetDlgItem(frame, kFormCombo)) << "\n";
    AudioMasterCallback(p->effect, vst::audioMasterSizeWindow, 300, 120, nullptr, 0.0f);
    h.Pump();
    out << "resized=" << x.Describe(view) << " " << ClientSize(frame).cx << "x" << ClientSize(frame).cy - pw::MenuBarHeight()
        << "\n";
    // Closed on the generic form (Escape), the form comes back after a restart.
    pw::SendMessage(frame, pw::WM_COMMAND, kEdParameterDialog, 0);
    pw::SendMessage(frame, pw::WM_COMMAND, pw::IDCANCEL, 0);
    h.Pump();
    out << "closed=" << (static_cast<uintptr_t>(*rec.closed) == view) << " " << (*rec.parent == 0) << " "
        << (PluginEditorWindow(p) == nullptr) << "\n";
    FreePluginList();  // writes the cache
    ScanVstPlugins();  // reads it again
    OpenPluginEditor(p, 1);
    h.Pump();
    const uintptr_t again = PluginEditorSystemView(p);
    out << "restarted=" << (again != 0 && static_cast<uintptr_t>(*rec.parent) == again) << " "
        << PluginEditorShowsOwnView(p) << " " << x.Describe(again) << "\n";
    ClosePluginEditor(p);
    h.Pump();
    ReleasePlugin(p, 0);
    FreePluginList();
    // A Debian LSP plug-in (drawn with X11 and cairo, with a drawing thread of its own) makes
    // its editor inside the view; closed by its frame's close box and, opened again, by the
    // host (as when its list closes its editors), the frame goes each time and the program
    // goes on: a crash of the plug-in's teardown ends the child with a signal, which fails
    // the test. The plug-in is freed last.
    const std::string lsp = kLspDelay;
    if (LspEditorChecked()) {
        auto* l = new VSTFX;
        if (l->Open(plat::os::ToWindowsPath(lsp)) != 0) out << "lsp=not opened\n";
        else {
            l->Reset();
            auto openAndWait = [&] {
                OpenPluginEditor(l, 1);
                h.Pump();
                const uintptr_t v = PluginEditorSystemView(l);
                int inside = x.Children(v);
                for (int i = 0; i < 20 && inside == 0; ++i) {  // some plug-ins make their window at the first idle
                    h.Advance(100);
                    inside = x.Children(v);
                }
                return std::make_pair(v, inside);
            };
            const auto [v, inside] = openAndWait();
            out << "lsp=" << (v != 0) << " " << PluginEditorShowsOwnView(l) << " " << (inside > 0) << "\n";
            h.Advance(300);  // the editor draws a few times
            pw::SendMessage(PluginEditorWindow(l), pw::WM_CLOSE, 0, 0);
            h.Pump();
            const bool firstGone = PluginEditorWindow(l) == nullptr && PluginEditorSystemView(l) == 0;
            const auto [v2, inside2] = openAndWait();
            h.Advance(300);
            ClosePluginEditor(l);
            h.Pump();
            h.Advance(300);
            const bool secondGone = PluginEditorWindow(l) == nullptr;
            out << "lspClosed=" << firstGone << " " << (v2 != 0 && inside2 > 0) << " " << secondGone << "\n";
        }
        delete l;
        out << "lspFreed=1\n";
    }
    ReportAndExit(fd, out.str());
}

std::map<std::string, std::string> ParseLines(const std::string& text) {
    std::map<std::string, std::string> m;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (const size_t eq = line.find('='); eq != std::string::npos) m[line.substr(0, eq)] = line.substr(eq + 1);
    return m;
}

}  // namespace

TEST(PluginEditorWindow, HeadlessFrameOffersTheGenericFormOnly) {
    pw::Harness h;
    VSTFX p;
    ASSERT_EQ(p.Open(EditorPath()), 0);
    p.Reset();
    EditorRecord rec;
    ASSERT_TRUE(rec.Ok());
    *rec.parent = 0;
    OpenPluginEditor(&p, 1);
    h.Pump();
    const pw::HWND frame = PluginEditorWindow(&p);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(PluginEditorSystemView(&p), 0u);
    EXPECT_FALSE(PluginEditorShowsOwnView(&p));
    EXPECT_EQ(*rec.parent, 0);  // effEditOpen never sent
    const pw::HMENU menu = pw::GetMenu(frame);
    EXPECT_EQ(pw::GetMenuState(menu, kEdPluginDialog, pw::MF_BYCOMMAND) & pw::MF_GRAYED, pw::MF_GRAYED);
    EXPECT_EQ(pw::GetMenuState(menu, kEdParameterDialog, pw::MF_BYCOMMAND) & pw::MF_CHECKED, pw::MF_CHECKED);
    EXPECT_TRUE(pw::IsWindowVisible(pw::GetDlgItem(frame, kFormCombo)));
    // "Plugin Dialog" and a size request leave the form where it is.
    const pw::SIZE before = ClientSize(frame);
    pw::SendMessage(frame, pw::WM_COMMAND, kEdPluginDialog, 0);
    AudioMasterCallback(p.effect, vst::audioMasterSizeWindow, 300, 120, nullptr, 0.0f);
    h.Pump();
    EXPECT_EQ(ClientSize(frame).cx, before.cx);
    EXPECT_EQ(ClientSize(frame).cy, before.cy);
    EXPECT_TRUE(pw::IsWindowVisible(pw::GetDlgItem(frame, kFormCombo)));
    ClosePluginEditor(&p);
    h.Pump();
    EXPECT_EQ(PluginEditorWindow(&p), nullptr);
}

// The editor's Patch and Bank menu entries: the plug-in asks for the file itself, in
// the user's plug-in folder ("Save Patch", "Load Patch", "Save Bank", "Load Bank"); a
// name typed alone lands in that folder and loads back the value saved.
TEST(PluginEditorWindow, PatchAndBankEntriesAskForTheirFileInTheUsersPluginFolder) {
    pw::Harness h;
    qortest::ScratchDir dir;
    PluginFolders& folders = GetPluginFolders();
    const PluginFolders saved = folders;
    folders.userFolder = plat::os::ToWindowsPath(dir.Path());
    VSTFX p;
    ASSERT_EQ(p.Open(plat::os::ToWindowsPath(std::string(QOR_BINARY_DIR) + "/testvst/gain.so")), 0);
    p.Reset();
    OpenPluginEditor(&p, 1);
    h.Pump();
    const pw::HWND frame = PluginEditorWindow(&p);
    ASSERT_NE(frame, nullptr);
    const struct {
        unsigned save, load;
        const char* file;
        const char* saveTitle;
        const char* loadTitle;
        const char* magic;  // at byte 8
        size_t valueAt;     // the first parameter, big-endian
    } cases[] = {{kEdPatchSave, kEdPatchLoad, "g.fxp", "Save Patch", "Load Patch", "FxCk", 56},
                 {kEdBankSave, kEdBankLoad, "g.fxb", "Save Bank", "Load Bank", "FxBk", 156 + 56}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        p.SetParameterValue(0, 0.375f);
        h.AnswerFileDialog(c.file);
        pw::SendMessage(frame, pw::WM_COMMAND, c.save, 0);
        h.Pump();
        ASSERT_FALSE(h.Modals().empty());
        EXPECT_EQ(h.Modals().back().title, c.saveTitle);
        const std::vector<uint8_t> raw = qortest::ReadFileBytes(dir.File(c.file));
        const std::string bytes(raw.begin(), raw.end());
        ASSERT_GE(bytes.size(), c.valueAt + 4);
        EXPECT_EQ(bytes.substr(0, 4), "CcnK");
        EXPECT_EQ(bytes.substr(8, 4), c.magic);
        uint32_t bits = 0;
        for (int i = 0; i < 4; ++i) bits = (bits << 8) | static_cast<uint8_t>(bytes[c.valueAt + static_cast<size_t>(i)]);
        float value;
        std::memcpy(&value, &bits, 4);
        EXPECT_FLOAT_EQ(value, 0.375f);
        p.SetParameterValue(0, 0.9f);
        h.AnswerFileDialog(c.file);
        pw::SendMessage(frame, pw::WM_COMMAND, c.load, 0);
        h.Pump();
        EXPECT_EQ(h.Modals().back().title, c.loadTitle);
        EXPECT_FLOAT_EQ(p.GetParameterValue(0), 0.375f);
    }
    EXPECT_EQ(h.UnansweredModals(), 0);
    ClosePluginEditor(&p);
    h.Pump();
    folders = saved;
}

TEST(PluginEditorWindow, OwnEditorDrawsIntoAnXWindowOfTheFrame) {
    journey::XServer server;
    if (!server.Up()) GTEST_SKIP() << "no X server could be started (Xvfb missing?)";
    qortest::ScratchDir dir;
    qortest::Shell("mkdir -p '" + dir.Path() + "/vst' && cp '" + std::string(QOR_BINARY_DIR) + kEditorLibrary + "' '" +
                   dir.Path() + "/vst/'");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(fds[0]);
        alarm(60);
        EditorOnXDisplay(server.Display(), dir.Path(), fds[1]);
    }
    close(fds[1]);
    std::string report;
    char buf[512];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) report.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status)) : "exit " + std::to_string(WEXITSTATUS(status)))
        << "\n" << report;
    std::map<std::string, std::string> r = ParseLines(report);
    if (r.count("skip")) GTEST_SKIP() << r["skip"];
    ASSERT_EQ(r.count("error"), 0u) << report;
    const std::string frameWindow = r["frameWindow"];
    EXPECT_NE(frameWindow, "0");
    // 50 x 10 reported: a view of 100 x 20 inside the frame's own window, shown, and the
    // frame's client area around it below the menu bar.
    EXPECT_EQ(r["given"], "1");
    EXPECT_EQ(r["opened"], "100x20+0+20 mapped " + frameWindow);
    EXPECT_EQ(r["client"], "100x20");
    EXPECT_EQ(std::stoi(r["pluginItem"]) & (pw::MF_GRAYED | pw::MF_CHECKED), static_cast<int>(pw::MF_CHECKED));
    EXPECT_EQ(r["formHidden"], "1");
    // "Parameter Dialog" hides the view and shows the form; "Plugin Dialog" brings it back.
    EXPECT_EQ(r["form"], "100x20+0+20 unmapped " + frameWindow + " 1");
    EXPECT_EQ(r["back"], "100x20+0+20 mapped " + frameWindow + " 0");
    // The plug-in's size request: view and client area 300 x 120.
    EXPECT_EQ(r["resized"], "300x120+0+20 mapped " + frameWindow + " 300x120");
    // effEditClose at close, for the window it was given.
    EXPECT_EQ(r["closed"], "1 1 1");
    // Closed on the form: after a restart the editor opens again (a new view for the
    // plug-in) showing the form, its view hidden.
    if (LspEditorChecked()) {
        EXPECT_EQ(r["lsp"], "1 1 1");
        // Closed by its close box and by the host: the frame and the view gone both times,
        // the plug-in freed after.
        EXPECT_EQ(r["lspClosed"], "1 1 1");
        EXPECT_EQ(r["lspFreed"], "1");
    }
    const std::string restarted = r["restarted"];
    EXPECT_EQ(restarted.substr(0, restarted.rfind(' ')), "1 0 100x20+0+20 unmapped") << restarted;
}
