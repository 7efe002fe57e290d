// Start-up and shut-down of the application, its main loop and command line.
#include "app/shell/AppShell.h"
#include "app/shell/ProgramHelp.h"
#include "midi/PanelBinding.h"
#include "app/video/VideoWindow.h"
#include "platform/os/files/Profile.h"
#include "app/commands/SessionFile.h"

#include <atomic>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <strings.h>

#include "app/commands/AudioFileOpen.h"
#include "app/settings/ExitSave.h"
#include "app/shell/ExitRequest.h"
#include "app/shell/RecoveryCopies.h"
#include "platform/os/threads/TermSignals.h"
#include "app/shell/BusyScope.h"
#include "app/dialogs/FileDialogs.h"
#include "app/dialogs/PleaseWait.h"
#include "app/shell/CrashGuard.h"
#include "app/shell/DocTemplate.h"
#include "app/shell/DocumentTypes.h"
#include "app/wiring/EngineWiring.h"
#include "app/shell/MainFrame.h"
#include "app/shell/PreTranslate.h"
#include "app/settings/Settings.h"
#include "app/bars/Shortcuts.h"
#include "app/shell/Splash.h"
#include "app/bars/TimeDisplay.h"
#include "app/shell/SystemColours.h"
#include "edit/wave/OneTrackView.h"
#include "app/shell/Qor4App.h"
#include "audio/play/PlayControl.h"
#include "audio/record/RecordUnits.h"
#include "audio/devices/WaveOpen.h"
#include "engine/base/AppServices.h"
#include "view/editing/EffectSettings.h"
#include "view/arrangement/SectionZoom.h"
#include "engine/base/Messages.h"
#include "engine/files/Paths.h"
#include "ui/skin/Sctrl.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "engine/files/WaveFile.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Objects.h"
#include "platform/win/dialogs/Dialog.h"
#include "app/internet/InternetConnection.h"
#include "platform/os/files/Path.h"
#include "platform/vst/PluginLibrary.h"
#include "plugins/SynthHost.h"
#include "storage/open/AiffImport.h"
#include "storage/open/EdlImport.h"
#include "storage/project/LoadSave.h"
#include "view/commands/OpenByType.h"
#include "app/wiring/effects/VisualWiring.h"
#include "fxdialogs/visual/VisuWindow.h"

using namespace plat::win;

void PumpOneMessage(MSG* msg) {
    if (AppPreTranslateMessage(msg)) return;
    TranslateMessage(msg);
    DispatchMessage(msg);
}

bool PumpMessage(MSG* msg) {
    GuardedDispatch([msg] { PumpOneMessage(msg); });
    return true;
}

MessagePumpGuardFn MessagePumpGuard = &PumpMessage;

bool IsIdleMessage(const MSG& m) {
    if (m.message >= WM_USER) return false;
    switch (m.message) {
        case WM_PAINT:
        case WM_SETCURSOR:
        case WM_NCHITTEST:
        case WM_TIMER:
        case 0x3BB:
        case 0x3BC:
        case 0x3BD:
        case 0x3C0:
        case 0x3C3: return false;
        default: return m.message != WM_SYSTIMER && m.message != WM_MOUSEMOVE;
    }
}

namespace {
std::unique_ptr<CMainFrame> g_frame;
std::vector<ProjektInfo*> g_shellProjects;  // opened by the shell, deleted at exit
bool g_started = false;

std::string Ext(const std::string& path) {
    const size_t dot = path.rfind('.'), slash = path.find_last_of("\\/");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string e = path.substr(dot);
    for (char& c : e) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return e;
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A decimal integer as the C library reads it: blanks, a sign, digits; 0 when none.
int32_t LeadingInt(const char* s) { return static_cast<int32_t>(std::strtol(s, nullptr, 10)); }
}  // namespace

std::string RecentFileEntry(const std::string& path) {
    if (path.empty()) return {};
    const std::string e = Ext(path);
    static const struct {
        const char* from;
        const char* to;
    } kMap[] = {{".HDP", ".WAV"}, {".WA0", ".HDP"}, {".WA1", ".HDP"}, {".HMP", ".MP3"},
                {".HAP", ".AIF"}, {".HGP", ".OGG"}, {".HPP", ".MPG"}};
    for (const auto& m : kMap)
        if (e == m.from) return path.substr(0, path.size() - e.size()) + m.to;
    return path;
}

void ClampRegion(int32_t length, int32_t start, int32_t count, int32_t* outStart, int32_t* outEnd) {
    if (start >= length) start = 0;
    if (static_cast<int64_t>(start) + count > length) count = length - start;
    if (count <= 0) count = length - start;
    *outStart = start;
    *outEnd = start + count;
}

void ClampZoom(int32_t length, int32_t start, int32_t end, int32_t* outStart, int32_t* outEnd) {
    if (start >= length) start = 0;
    if (end > length) end = length;
    if (end <= start) end = length;
    *outStart = start;
    *outEnd = end;
}

namespace {
std::vector<std::string> g_recent;
constexpr size_t kRecentCount = 10;
}  // namespace

const std::vector<std::string>& RecentFiles() { return g_recent; }

std::string RecentFileDisplayName(const std::string& stored) {
    const std::string path = plat::os::ShownPath(stored);
    if (path.size() <= 100) return path;
    return path.substr(0, 3) + "..." + path.substr(path.size() - 94);
}

void RemoveRecentFile(size_t index) {
    if (index >= g_recent.size()) return;
    g_recent.erase(g_recent.begin() + static_cast<std::ptrdiff_t>(index));
    SaveRecentFileList();
}

void AddToRecentFileList(const std::string& path) {
    const std::string entry = RecentFileEntry(path);
    if (entry.empty()) return;
    std::erase_if(g_recent, [&](const std::string& e) { return strcasecmp(e.c_str(), entry.c_str()) == 0; });
    g_recent.insert(g_recent.begin(), entry);
    if (g_recent.size() > kRecentCount) g_recent.resize(kRecentCount);
}

void LoadRecentFileList() {
    g_recent.clear();
    for (size_t i = 1; i <= kRecentCount; ++i) {
        std::string f = GetQor4App().GetProfileString("Recent File List", ("File" + std::to_string(i)).c_str(), "");
        if (!f.empty()) g_recent.push_back(f);
    }
}

void SaveRecentFileList() {
    plat::os::ProfileBatch pass;  // the settings file is replaced once
    for (size_t i = 1; i <= kRecentCount; ++i)
        GetQor4App().WriteProfileString("Recent File List", ("File" + std::to_string(i)).c_str(),
                                        i <= g_recent.size() ? g_recent[i - 1].c_str() : nullptr);
}

ProjektInfo* OpenFileInWindow(const std::string& file) {
    // Relative names are taken from the current folder; a Windows-form name that
    // starts at the root ("\folder\file", the program's own form of a local path)
    // is not relative.
    std::string local = file;
    if (!local.empty() && local[0] != '/' && local[0] != '\\' && !(local.size() > 1 && local[1] == ':')) {
        std::error_code ec;
        const auto abs = std::filesystem::absolute(local, ec);
        if (!ec) local = abs.lexically_normal().string();
    }
    const std::string path = plat::os::ToWindowsPath(local);
    const std::string e = Ext(path);
    ProjektInfo* pi = nullptr;
    // A session file opens its projects and places the main window.
    if (e == ".QOR" && plat::os::InputFileProblem(plat::os::ToLocalPath(path)).empty()) {
        ReadSessionFile(path, 1, 1);
        return nullptr;
    }
    if (e == ".EDL") {
        std::string name = BaseName(path);
        name = name.substr(0, name.size() - e.size());
        if (MmioHandle h = OpenWaveFile(path, MMIO_READ, 0)) {
            EdlImportResult imported;
            ReadEdlFile(h, name.c_str(), &imported);
            CloseWaveFile(h);
            pi = imported.project;
        }
    } else if (!plat::os::InputFileProblem(plat::os::ToLocalPath(path)).empty()) {
        pi = nullptr;
    } else if (CanImportWithQuickTime(path.c_str())) {
        pi = OpenAudioFileByType(path.c_str());
    } else {
        // By content: the project window comes with the project (document template).
        pi = OpenFileByType(path, 1, 0, nullptr, nullptr, 0);
    }
    if (!pi) {
        // Never run as code: a file of unknown type is only named, on the error stream
        // and in the status bar.
        const char* reason =
            LooksLikeSynthesizerLibrary(path) ? "a synthesizer library that was not loaded"
            : e.empty() || (e != ".VIP" && e != ".EDL" && e != ".WAV" && e != ".AIF" && e != ".AIFF" && e != ".AIFC")
                ? "unknown or unreadable file type"
                : "not readable";
        std::fprintf(stderr, "%s: cannot open %s: %s\n", GetProductName(), file.c_str(), reason);
        if (CMainFrame* f = GetMainFrame())
            f->SetStatusMessage(("Cannot open " + BaseName(path) + ": " + reason).c_str(), 0, 0);
        return nullptr;
    }
    if (!pi->pi_Window) {
        if (GetMainFrame()) ShowProjektWindow(pi, 1);
        if (!pi->pi_Window) g_shellProjects.push_back(pi);
    }
    AddToRecentFileList(path);
    return pi;
}

namespace {
int32_t g_commandLineProjects = 0;

int32_t TrackCount(ProjektInfo* pi) {
    int32_t n = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) ++n;
    return n;
}

// The project window showing a project, or null.
HWND ProjectWindowOf(ProjektInfo* pi) {
    if (pi && pi->pi_Window) return static_cast<HWND>(pi->pi_Window);
    for (HWND c : MdiChildren(GetMainFrameClient()))
        if (reinterpret_cast<ProjektInfo*>(GetProp(c, "QorProject")) == pi) return c;
    return nullptr;
}

// The placeholder's line about its project: name, kind, tracks, length, range, zoom.
void DescribeProjectWindow(HWND child, ProjektInfo* pi) {
    if (!child || !pi || !GetProp(child, "QorProject")) return;  // a project view draws itself
    char info[256];
    int n = std::snprintf(info, sizeof info, "%s project, %d tracks, %d samples", pi->pi_Kind == 2 ? "Virtual" : "Wave",
                          static_cast<int>(TrackCount(pi)), static_cast<int>(pi->pi_Length));
    if (pi->pi_RangeInfo.ri_Right > pi->pi_RangeInfo.ri_Left && n > 0 && n < static_cast<int>(sizeof info))
        n += std::snprintf(info + n, sizeof info - n, "\nRange %d..%d", static_cast<int>(pi->pi_RangeInfo.ri_Left),
                           static_cast<int>(pi->pi_RangeInfo.ri_Right));
    if (GetProp(child, "QorZoomSet") && n > 0 && n < static_cast<int>(sizeof info))
        std::snprintf(info + n, sizeof info - n, "\nVisible %d..%d", static_cast<int>(GetProp(child, "QorZoomStart")),
                      static_cast<int>(GetProp(child, "QorZoomEnd")));
    const size_t len = std::strlen(info) + 1;
    char* copy = new char[len];
    std::memcpy(copy, info, len);
    delete[] reinterpret_cast<char*>(RemoveProp(child, "QorProjectText"));
    SetProp(child, "QorProjectText", reinterpret_cast<intptr_t>(copy));
    InvalidateRect(child, nullptr, true);
}

// "/L" anywhere in the command line.
bool AsksForStartDialog(const std::vector<std::string>& args) {
    for (const std::string& a : args)
        if (a.find("/L") != std::string::npos) return true;
    return false;
}
}  // namespace

int32_t CommandLineProjectCount() { return g_commandLineProjects; }

bool GetProjectWindowZoom(HWND child, int32_t* start, int32_t* end) {
    if (!child || !GetProp(child, "QorZoomSet")) return false;
    *start = static_cast<int32_t>(GetProp(child, "QorZoomStart"));
    *end = static_cast<int32_t>(GetProp(child, "QorZoomEnd"));
    return true;
}

void RunStartDialog() {
    AppShellHooks& h = GetAppShellHooks();
    if (!h.runStartDialog) return;
    const int choice = h.runStartDialog();
    SettingsRecord& s = GetSettings();
    if (choice == 3) s.Flags |= 0x2000u;
    else if (choice >= 0 && choice <= 5) s.Flags &= ~0x2000u;
    if (choice != 0 && choice != 3 && h.actOnStartChoice) h.actOnStartChoice(choice);
}

ProjektInfo* ProcessCommandLine(const std::vector<std::string>& args) {
    g_commandLineProjects = 0;
    if (args.empty() || AsksForStartDialog(args)) {
        RunStartDialog();
        return nullptr;
    }
    const std::string& a0 = args[0];
    if (a0.size() >= 2 && (a0[0] == '-' || a0[0] == '/') && (a0[1] == 'E' || a0[1] == 'L' || a0[1] == 'e')) return nullptr;
    ProjektInfo* last = nullptr;
    for (const std::string& arg : args) {
        if (last && strncasecmp(arg.c_str(), "/REGION:", 8) == 0) {
            // A wave project shown by a virtual project: the virtual project takes the range.
            if (ProjektInfo* v = FindShowingVirtualProjekt(last)) last = v;
            const char* p = arg.c_str() + 8;
            const char* comma = std::strchr(p, ',');
            int32_t s = 0, e = 0;
            ClampRegion(last->pi_Length, LeadingInt(p), comma ? LeadingInt(comma + 1) : 0, &s, &e);
            last->pi_RangeInfo.ri_Left = s;
            last->pi_RangeInfo.ri_Right = e;
            DescribeProjectWindow(ProjectWindowOf(last), last);
        } else if (last && strncasecmp(arg.c_str(), "/ZOOM:", 6) == 0) {
            if (ProjektInfo* v = FindShowingVirtualProjekt(last)) last = v;
            const char* p = arg.c_str() + 6;
            const char* comma = std::strchr(p, ',');
            int32_t s = 0, e = 0;
            ClampZoom(last->pi_Length, LeadingInt(p), comma ? LeadingInt(comma + 1) : 0, &s, &e);
            // The project window keeps the visible range until its view takes it.
            if (HWND child = ProjectWindowOf(last)) {
                SetProp(child, "QorZoomStart", s), SetProp(child, "QorZoomEnd", e), SetProp(child, "QorZoomSet", 1);
                DescribeProjectWindow(child, last);
            }
            if (last->pi_Window) ZoomViewToRange(last, s, e);
        } else if (strncasecmp(arg.c_str(), "/DRAWWAVE", 9) == 0) {
            PostMainFrameMessage(WM_COMMAND, 33135, 0);
        } else {
            // A file named on the command line is the user's own choice.
            const plat::vst::UserOpensFiles user(plat::os::ToWindowsPath(arg));
            last = OpenFileInWindow(arg);
            if (last) ++g_commandLineProjects;
        }
    }
    return last;
}

void OpenRecentFile(int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= g_recent.size()) return;
    const std::string entry = g_recent[static_cast<size_t>(index)];
    const plat::vst::UserOpensFiles user(entry);  // the user's own choice from the list
    if (IsSessionFileName(entry)) {
        if (ReadSessionFile(entry, 1, 1) < 0) std::erase_if(g_recent, [&](const std::string& e) { return e == entry; });
        return;
    }
    // From a virtual project's window the file goes into that project.
    ProjektInfo* target = nullptr;
    if (g_frame && g_frame->Client())
        if (auto active = reinterpret_cast<HWND>(SendMessage(g_frame->Client(), WM_MDIGETACTIVE, 0, 0)))
            if (auto* pi = reinterpret_cast<ProjektInfo*>(GetProp(active, "QorProject")); pi && pi->pi_Kind == 2) target = pi;
    const std::string local = plat::os::ToLocalPath(entry);
    ProjektInfo* opened = target && plat::os::InputFileProblem(local).empty()
                              ? OpenFileByType(entry, 1, 1, target, nullptr, OPEN_ATTACH)
                              : target ? nullptr : OpenFileInWindow(local);
    if (!opened) {
        std::erase_if(g_recent, [&](const std::string& e) { return e == entry; });
        return;
    }
    if (target) AddToRecentFileList(entry);
}

AppShellHooks& GetAppShellHooks() {
    static AppShellHooks hooks;
    return hooks;
}

std::string StartupSessionFile() {
    std::string path;
    JoinPath(GetSettings().SessionDirectory, "STARTUP.QOR", &path);
    return path;
}

bool InitInstance(const AppOptions& options) {
    EnableSplash(options.splash);
    std::string backend;
    if (!StartProgram(options.display, &backend, options.settingsFile)) return false;
    g_started = true;
    LoadRecentFileList();
    // The program's colour set when the option asks for it; the dialogs' face colour.
    ResetSavedSystemColours();
    if (GetSettings().Flags4 & 0x40000000u) ApplySystemColours(1);
    if (plat::gfx::GetSysColor(plat::gfx::COLOR_BTNFACE) != 0xC0C0C0)
        RememberedFaceColour = plat::gfx::GetSysColor(plat::gfx::COLOR_BTNFACE);
    g_frame = std::make_unique<CMainFrame>();
    if (!g_frame->LoadFrame()) {
        g_frame.reset();
        return false;
    }
    HWND h = g_frame->Handle();
    // The session file places the main window; without one the "Main" placement does.
    AppShellHooks& shell = GetAppShellHooks();
    const std::string session = StartupSessionFile();
    const bool sessionThere = shell.readSessionFile && plat::os::FileExistsWin(session);
    if (!sessionThere || !shell.readSessionFile(session, 0)) {
        SetWindowText(h, LoadResString(47));
        const int show = RestoreWindowPlacement(h, "Main", true, true);
        ShowWindow(h, show);
        UpdateWindow(h);
    }
    // The document types go to the desktop's file associations; a headless run has no
    // desktop and changes nothing there.
    if (backend != "headless") RegisterProgramDocumentTypes(GetDocTemplate());
    // The control-surface panel library binds to the main window when setup 1 is active.
    if (GetPanelSettings().flags & 2) BindControlPanelLibrary();
    // The floating time display comes back when it was open at the last exit.
    if (GetSettings().Flags & 0x80000u) OpenTimeDisplay(false);
    // So do the output analysis windows whose slots were open.
    ReopenVisualisations();
    // The transport options may ask for the console's scrub section folded away.
    if (GetSctrlOwnerHooks().collapseTransportScrubByOption) GetSctrlOwnerHooks().collapseTransportScrubByOption();
    // And the Transport Console: the settings keep whether it was open at the last exit
    // (a first start opens it).
    if (GetSettings().Flags & kTransportConsoleOpenFlag) {
        const SctrlOwnerHooks& sk = GetSctrlOwnerHooks();
        if (sk.toggleTransportConsole && !(sk.isTransportConsoleOpen && sk.isTransportConsoleOpen()))
            sk.toggleTransportConsole();
    }
    SetFocus(h);
    // Second pass of the session file: its projects and their windows.
    if (sessionThere) shell.readSessionFile(session, 1);
    if (GetSettings().Flags4 & 0x40000000u) ApplySystemColours(1);
    CSplashWnd::Step(1);
    ProcessCommandLine(options.args);
    // Changes a request to end the last run put into recovery copies.
    OfferRecoveryCopies();
    // A new project with its record window, when asked for and nothing else opened.
    if ((GetSettings().Flags & 0x2000u) && CommandLineProjectCount() == 0 && GetAppShellHooks().newProjectWithRecordWindow)
        GetAppShellHooks().newProjectWithRecordWindow();
    g_frame->SetStatusMessage("", 0, 0);
    SendMessage(g_frame->StatusBar(), SB_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
    return true;
}

int ExitInstance() {
    // Every settings file the shut-down writes is replaced once, at its end (with
    // what the main window's close wrote).
    BeginExitSave();
    CSplashWnd::Step(0);
    // The user's colours come back whenever they were saved.
    if (g_started && (GetSettings().Flags4 & 0x40000000u)) ApplySystemColours(0);
    if (g_started) SaveRecentFileList();
    UnbindControlPanelLibrary();
    FreeInternetProxies();
    ShutDownVideo();
    // The Transport Console goes before the main frame that owns it; whether it was
    // open is kept for the settings.
    if (g_started && GetSctrlOwnerHooks().destroyTransportConsole) GetSctrlOwnerHooks().destroyTransportConsole();
    g_frame.reset();
    // The visualisation windows went with the frame or go now; their displays are
    // freed here, not at the next window's timer.
    CloseVisualisations(true);
    CloseVisualisations(false);
    FreeVisualisationFeeds();
    for (ProjektInfo* pi : g_shellProjects) DeleteProjekt(pi);
    g_shellProjects.clear();
    ReleaseEffectSettingsClipboards();
    if (g_started) StopProgram();
    g_started = false;
    EndExitSave();
    return 0;
}

int RunMainLoop() {
    SetIdleMessageTest(&IsIdleMessage);
    MSG m;
    for (;;) {
        if (!GetMessage(&m, nullptr, 0, 0)) return static_cast<int>(m.wParam);
        MessagePumpGuard(&m);
    }
}

namespace {
std::atomic<HWND> g_exitTarget{nullptr};
}  // namespace

void RequestApplicationExit() {
    // File > Exit, as the user chooses it; before the main window exists the start-up
    // looks at the request when it is done.
    if (HWND frame = g_exitTarget.load()) PostMessage(frame, WM_COMMAND, 57665, 0);
    // During start-up a window may wait for the user (the start wizard): an empty
    // message wakes its loop, which cancels it for the request.
    else PostMessage(nullptr, WM_NULL, 0, 0);
}

int RunApplication(const AppOptions& options) {
    if (!InitInstance(options)) {
        std::fprintf(stderr, "%s: the program could not start\n", GetProductName());
        ExitInstance();
        return 1;
    }
    if (GetMainFrame()) {
        g_exitTarget = GetMainFrame()->Handle();
        if (plat::os::TerminationRequested()) RequestApplicationExit();
    }
    if (!options.screenshot.empty() && GetMainFrame()) {
        // Paint everything, write the window, then leave through File > Exit.
        MSG m;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE) && m.message != WM_QUIT) MessagePumpGuard(&m);
        std::string error;
        if (!plat::gfx::WritePng(options.screenshot, SnapshotWindow(GetMainFrame()->Handle(), false), &error))
            std::fprintf(stderr, "%s: cannot write %s: %s\n", GetProductName(), options.screenshot.c_str(), error.c_str());
        PostMessage(GetMainFrame()->Handle(), WM_COMMAND, 57665, 0);
    }
    const int code = RunMainLoop();
    g_exitTarget = nullptr;
    const int exitCode = ExitInstance();
    return code ? code : exitCode;
}

namespace {
void (*g_windowProgress)(int32_t, const ProgressPart*) = nullptr;
void ShowStatusAndWindowProgress(int32_t value, const ProgressPart* part) {
    if (g_windowProgress) g_windowProgress(value, part);
    if (part) SetStatusProgress(value, part->from, part->to, 0, false);
}
}  // namespace

void InstallShellHooks() {
    GetMainFrameHooks().openFileByType = [](const std::string& path) { return OpenFileInWindow(path) != nullptr; };
    // While the shortcut editor's key field has the focus, key combinations only fill it.
    GetMainFrameHooks().shortcutKeyFieldFocused = [] {
        HWND editor = GetShortcutEditorDialog();
        return editor && GetFocus() && GetFocus() == GetDlgItem(editor, kShortcutKeyField);
    };
    // A window of this program in front means the program is in the foreground.
    GetMainTimerHooks().isRecording = [] { return Recording != 0; };
    // The playback the main timer and the status rules look at.
    GetMainTimerHooks().isPlaying = [] { return PlaybackActive != 0; };
    GetMainTimerHooks().playProjectKind = [] {
        ProjektInfo* p = GetPlayProject();
        return p ? static_cast<int>(p->pi_Kind) : 0;
    };
    GetMainTimerHooks().stopPlay = [](int flags) { StopPlay(flags); };
    StatusPlaybackRunning = [] { return PlaybackActive != 0; };
    GetMainTimerHooks().isForegroundProcess = [] { return GetForegroundWindow() != nullptr; };
    // Every dialog's Help button that its dialog leaves alone shows the program's help.
    GetDialogHelpHooks().help = [](HWND) { WinHelp(kHelpGeneral); };
    // The status-bar progress beside the progress window's.
    ProgressHooks& progress = GetProgressHooks();
    progress.startStatusProgress = &BeginStatusProgress;
    progress.clearStatusProgress = &EndStatusProgress;
    if (progress.setStatusProgress != &ShowStatusAndWindowProgress) g_windowProgress = progress.setStatusProgress;
    progress.setStatusProgress = &ShowStatusAndWindowProgress;
    GetMainTimerHooks().showMessage = [](const std::string& text) {
        MessageBox(GetMainFrame() ? GetMainFrame()->Handle() : nullptr, text.c_str(), LoadResString(47), MB_OK);
    };
    // The wait window closes before a message box; the file dialogs run in a busy section.
    GetAppHooks().closeWaitWindow = [] { CPleaseWait::Close(); };
    GetFileDialogHooks().beginBusy = &BeginBusySection;
    GetFileDialogHooks().endBusy = &EndBusySection;
    // The crash dialog is owned by the main frame while there is one.
    GetCrashGuardHooks().mainFrameWindow = [] { return GetMainFrame() ? GetMainFrame()->Handle() : HWND{}; };
}
