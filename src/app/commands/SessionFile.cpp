// Session files: the window lines, their reader, the open and save commands.
#include "app/commands/SessionFile.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/shell/AppShell.h"
#include "app/commands/FrameMenuCommands.h"
#include "app/shell/MainFrame.h"
#include "app/settings/Settings.h"
#include "app/bars/TimeDisplay.h"
#include "edit/wave/OneTrackView.h"
#include "engine/base/Messages.h"
#include "engine/files/Paths.h"
#include "engine/projects/Projekt.h"
#include "engine/files/SideFiles.h"
#include "platform/os/files/File.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Profile.h"
#include "platform/win/frame/Frame.h"
#include "view/commands/OpenByType.h"
#include "view/arrangement/ProjectCaption.h"
#include "view/arrangement/Qor4Doc.h"
#include "view/arrangement/ViewState.h"

namespace pw = plat::win;

namespace {
// Reads, applies and writes session files, a text format whose first part holds one line per
// window and whose second part is an ini section. Loading runs from the menu command or a start-up
// hook through one byte-wise reader, which hands each line to the parser and then opens a project
// or places the main window. Reading stops at the first bracketed line; the floating windows are
// restored afterwards from the ini keys. Saving collects the open windows in the same ten-number
// form, so the format and parse functions must change together. A reading flag and a stack of open
// session paths are shared by the nested calls.
bool g_reading = false;

constexpr const char* kFilter = "Sessions (*.qor)|*.qor|All Files (*.*)|*.*||";

// Ties the flag to a scope, so that every return of the reader, including those in the middle of a
// line loop, clears it again.
struct ReadingFlag {
    ReadingFlag() { g_reading = true; }
    ~ReadingFlag() { g_reading = false; }
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A show command that is no window state (or would hide the window) shows it normally.
uint32_t ShowCommandOf(int32_t v) { return v >= pw::SW_SHOWNORMAL && v <= 11 ? static_cast<uint32_t>(v) : pw::SW_SHOWNORMAL; }

// The file stores left, right, top, bottom, while the rectangle wants left, top, right, bottom,
// hence the index order 4, 6, 5, 7. Stored values 10 810 20 620 give a rectangle from (10, 20) to
// (810, 620). ValuesOf is the inverse and must keep the same order, or saved windows come back
// with their sides swapped.
pw::WINDOWPLACEMENT PlacementOf(const SessionLine& l) {
    pw::WINDOWPLACEMENT wp;
    // The Windows API expects the structure's size here before the placement is passed to it.
    wp.length = sizeof wp;
    wp.ptMinPosition = {l.v[0], l.v[1]};
    wp.ptMaxPosition = {l.v[2], l.v[3]};
    wp.rcNormalPosition = {l.v[4], l.v[6], l.v[5], l.v[7]};
    wp.flags = static_cast<uint32_t>(l.v[8]);
    wp.showCmd = ShowCommandOf(l.v[9]);
    return wp;
}

void ValuesOf(const pw::WINDOWPLACEMENT& wp, int32_t v[10]) {
    v[0] = wp.ptMinPosition.x;
    v[1] = wp.ptMinPosition.y;
    v[2] = wp.ptMaxPosition.x;
    v[3] = wp.ptMaxPosition.y;
    v[4] = wp.rcNormalPosition.left;
    v[5] = wp.rcNormalPosition.right;
    v[6] = wp.rcNormalPosition.top;
    v[7] = wp.rcNormalPosition.bottom;
    v[8] = static_cast<int32_t>(wp.flags);
    v[9] = static_cast<int32_t>(wp.showCmd);
}

// Opens the project of a window line and gives its window the line's placement. A
// file the line names that is not there is named with the session and the line.
void OpenSessionProject(const SessionLine& l, const std::string& session, int lineNumber) {
    // Tested before opening, so that a moved or deleted file costs one message and the remaining
    // lines are still worked through.
    if (!plat::os::FileExistsWin(l.name)) {
        ShowMessage(session + ": line " + std::to_string(lineNumber) + ": " + plat::os::ToLocalPath(l.name) +
                        " is missing; its window is not opened.",
                    0);
        return;
    }
    ProjektInfo* pi = OpenFileByType(l.name, 0, 1, nullptr, nullptr, OPEN_ATTACH);
    if (!pi) return;
    const int32_t show = l.v[9];
    // A wave project can be open without a window, so its stored show command decides: 1 (normal)
    // and 3 (maximised) lead to a window, any other value leaves the project just opened.
    if (IsWaveProject(pi)) {
        if (show != 1 && show != 3) return;  // opened, without a window of its own
        if (OpenWavesInOwnWindow() && !IsProjektReadOnly(pi)) {
            ShowProjektWindow(pi, 5);
        } else if (ProjektInfo* view = CreateVirtualProjektFromWave(pi, nullptr, 1)) {
            // From here on the virtual project stands for the wave, so that the placement below
            // goes to the window of the view and not to the wave's own.
            pi = view;
            if (!pi->pi_Window) ShowProjektWindow(pi, 1);
        }
    } else if (!pi->pi_Window) {
        ShowProjektWindow(pi, 1);
    }
    // The window is read again after the branches above, since they may have created it; without
    // one the placement is dropped.
    if (auto frame = static_cast<pw::HWND>(pi->pi_Window)) {
        const pw::WINDOWPLACEMENT wp = PlacementOf(l);
        pw::SetWindowPlacement(frame, &wp);
    }
}

// The project windows in the order of the window list, with the file each reopens.
std::vector<std::pair<pw::HWND, std::string>> SessionWindows() {
    std::vector<std::pair<pw::HWND, std::string>> out;
    for (pw::HWND w : pw::MdiChildren(GetMainFrameClient())) {
        // The project is found through a property of the child window. Children without it, and
        // projects with internal names, have no file to reopen and are left out.
        auto* pi = reinterpret_cast<ProjektInfo*>(pw::GetProp(w, "QorProject"));
        if (!pi || IsInternalProjectName(pi->pi_Name)) continue;
        // A view made for a wave is saved under the wave's file name. OpenSessionProject makes
        // such a view again from the wave, so the view itself needs no file.
        ProjektInfo* file = IsWaveView(pi) && pi->pi_ShownWave ? pi->pi_ShownWave : pi;
        const char* name = GetProjektFileName(file);
        if (!name || !*name) continue;
        out.emplace_back(w, name);
    }
    return out;
}

std::string SessionFolder() { return GetSettings().SessionDirectory; }

int32_t FactorInt(const std::string& file, const char* key, int32_t def) {
    return plat::os::GetPrivateProfileInt("Factors", key, def, file);
}
}  // namespace

bool IsReadingSession() { return g_reading; }

// The comparison runs from the last dot to the end of the path, so "mix.qor" and "MIX.QOR" match,
// while "mix.qor.bak" and "C:\x.qor\list" do not.
bool IsSessionFileName(const std::string& path) {
    const size_t dot = path.rfind('.');
    return dot != std::string::npos && strcasecmp(path.c_str() + dot, ".QOR") == 0 &&
           path.find_first_of("\\/", dot) == std::string::npos;
}

// Splits off the name, quoted or ended by a blank, then decides by the name and reads the numbers
// last. The end and section lines therefore need no numbers, while a window line with fewer than
// ten is skipped whole. out->name may already be set when the result is Skip; out->v is filled
// after all ten numbers have been read.
SessionLineKind ParseSessionLine(const std::string& raw, SessionLine* out) {
    if (raw.size() > kSessionLineMax) return SessionLineKind::Skip;
    size_t i = 0;
    std::string name;
    if (!raw.empty() && raw[0] == '"') {
        const size_t close = raw.find('"', 1);
        if (close == std::string::npos) return SessionLineKind::Skip;  // the quote does not close
        name = raw.substr(1, close - 1);
        // For a name that ends the line this index lies one past the end of the string; the
        // std::min below brings it back before it is used as an offset.
        i = close + 2;  // one character after the closing quote is skipped
    } else {
        while (i < raw.size() && IsBlank(raw[i])) ++i;
        const size_t start = i;
        while (i < raw.size() && !IsBlank(raw[i])) ++i;
        name = raw.substr(start, i - start);
    }
    if (name.empty() || name.size() > kSessionNameMax) return SessionLineKind::Skip;
    if (out) out->name = name;
    if (name == "end" || name == "[End]") return SessionLineKind::End;
    if (name[0] == '[') return SessionLineKind::Section;
    // The ten numbers.
    int32_t v[10] = {};
    const char* p = raw.c_str() + std::min(i, raw.size());
    for (int k = 0; k < 10; ++k) {
        while (IsBlank(*p)) ++p;
        char* end = nullptr;
        const long n = std::strtol(p, &end, 10);
        // strtol leaves end at p when it finds no digits, which is how a missing or non-numeric
        // value is noticed.
        if (end == p) return SessionLineKind::Skip;
        v[k] = static_cast<int32_t>(n);
        p = end;
    }
    if (out) std::copy(v, v + 10, out->v);
    return strcasecmp(name.c_str(), "MainWindow") == 0 ? SessionLineKind::MainWindow : SessionLineKind::Project;
}

// The quotes are needed because the parser ends an unquoted name at the first blank. The single
// space before each number is also the character that the parser skips after a closing quote.
std::string FormatSessionLine(const std::string& name, const int32_t v[10]) {
    std::string s = name.find_first_of(" \t") != std::string::npos ? "\"" + name + "\"" : name;
    for (int k = 0; k < 10; ++k) s += " " + std::to_string(v[k]);
    return s;
}

namespace {
// The session files being read, outermost first, by their real paths: a session
// that names itself or one of the sessions that opened it is refused, and nesting
// stops at a fixed depth.
constexpr size_t kSessionNestingMax = 8;
std::vector<std::string>& SessionsBeingRead() {
    static std::vector<std::string> open;
    return open;
}

// Resolves links and relative parts, so that one file reached by two names compares equal. When
// the path cannot be resolved, for instance because the file is missing, the given path is used.
// The buffer comes from malloc and has to be freed here.
std::string RealSessionPath(const std::string& local) {
    char* real = ::realpath(local.c_str(), nullptr);
    if (!real) return local;
    std::string r = real;
    std::free(real);
    return r;
}

// Registers a session for as long as it is being read. The constructor either pushes the path and
// sets entered, or shows the reason and leaves entered false; the destructor pops just what was
// pushed, which keeps the stack in step with the nested readers.
struct SessionReadScope {
    bool entered = false;
    explicit SessionReadScope(const std::string& local) {
        std::vector<std::string>& open = SessionsBeingRead();
        const std::string real = RealSessionPath(local);
        for (size_t k = 0; k < open.size(); ++k) {
            if (open[k] != real) continue;
            std::string chain;
            // Builds the chain from the earlier occurrence on: with A and B open and B naming A,
            // the message lists A -> B -> A.
            for (size_t j = k; j < open.size(); ++j) chain += open[j] + "\n  -> ";
            ShowMessage("The session " + local + " opens itself:\n  " + chain + real +
                            "\nIt is not opened again.",
                        0);
            return;
        }
        // With eight sessions already open, the ninth is refused, which bounds the recursion even
        // when no session repeats.
        if (open.size() >= kSessionNestingMax) {
            ShowMessage("The session " + local + " is not opened: sessions open sessions more than " +
                            std::to_string(kSessionNestingMax) + " deep.",
                        0);
            return;
        }
        open.push_back(real);
        entered = true;
    }
    ~SessionReadScope() {
        if (entered) SessionsBeingRead().pop_back();
    }
};
}  // namespace

// Runs in one pass over the file in blocks of 4096 bytes; a line may span two blocks because it is
// gathered in a string. A session refused by the nesting check returns -1 just like a file that
// cannot be opened.
int ReadSessionFile(const std::string& path, int openProjects, int placeMainWindow, bool* placed) {
    if (placed) *placed = false;
    const std::string local = plat::os::ToLocalPath(path);
    SessionReadScope scope(local);
    if (!scope.entered) return -1;
    plat::os::File f;
    if (!f.Open(local, plat::os::OpenMode::Read)) return -1;
    ReadingFlag reading;
    ProjectNameBatch names;
    SideFolderBatch sideFolders;
    std::string line;
    bool overlong = false;
    int lineNumber = 0;
    char buf[4096];
    // One complete line: acted on; returns -1 to go on, else the reader's result.
    auto act = [&]() -> int {
        SessionLine l;
        const SessionLineKind kind = overlong ? SessionLineKind::Skip : ParseSessionLine(line, &l);
        // Skipped and empty lines are counted too, so the number in a message is the one a text
        // editor shows.
        ++lineNumber;
        line.clear();
        overlong = false;
        switch (kind) {
            case SessionLineKind::End: return 0;
            case SessionLineKind::Section: return 1;
            case SessionLineKind::MainWindow:
                if (placeMainWindow && GetMainFrame()) {
                    const pw::WINDOWPLACEMENT wp = PlacementOf(l);
                    pw::SetWindowPlacement(GetMainFrame()->Handle(), &wp);
                    if (placed) *placed = true;
                }
                return -1;
            case SessionLineKind::Project:
                if (openProjects) {
                    // Done for project lines alone and ahead of the opening, so that each project
                    // of the session counts as its own item of the batch.
                    ProjectNameBatch::NextItem();
                    OpenSessionProject(l, local, lineNumber);
                }
                return -1;
            case SessionLineKind::Skip: return -1;
        }
        return -1;
    };
    for (;;) {
        const int64_t n = f.Read(buf, sizeof buf);
        if (n <= 0) break;
        for (int64_t k = 0; k < n; ++k) {
            const char c = buf[k];
            // The writer ends lines with CR LF; dropping the CR lets files with a bare LF read the
            // same way.
            if (c == '\r') continue;
            if (c == '\n') {
                const int r = act();
                if (r >= 0) return r;
                continue;
            }
            // A line longer than the limit is read to its end and skipped.
            if (line.size() < kSessionLineMax + 1) line += c;
            else overlong = true;
        }
    }
    // The last line may lack its LF and would otherwise be lost.
    if (!line.empty()) {
        const int r = act();
        if (r >= 0) return r;
    }
    return 0;
}

// Reads the window part first, then the ini part of the same file. The hooks only toggle, so a
// window set is first switched off if it is shown and then switched on if the file asks for it.
// Missing keys count as enabled for the analysis windows and the transport console, but as
// disabled for the time display.
bool OpenSessionFile(const std::string& path) {
    const int r = ReadSessionFile(path, 1, 1);
    if (r >= 0 && GetViewHooks().addToRecentFileList) GetViewHooks().addToRecentFileList(path);
    const std::string file = plat::os::ToLocalPath(path);
    FrameMenuHooks& menu = GetFrameMenuHooks();
    // The analysis windows close and reopen by the file.
    if (menu.visualisationShown && menu.visualisationShown() && menu.toggleVisualisations) menu.toggleVisualisations(false);
    if (FactorInt(file, "VisualisationEnabled", 1) && menu.toggleVisualisations) menu.toggleVisualisations(false);
    // The transport console.
    if (menu.transportConsoleShown && menu.transportConsoleShown() && menu.toggleTransportConsole)
        menu.toggleTransportConsole();
    if (FactorInt(file, "TransportEnabled", 1) && menu.toggleTransportConsole) menu.toggleTransportConsole();
    // The time display: its rectangle from the file.
    CloseTimeDisplay();
    SettingsRecord& s = GetSettings();
    // Each side falls back to the value already in the settings, so a file without these keys
    // leaves the rectangle alone. The settings are filled in before the display is opened.
    s.TimeWindowLeft = FactorInt(file, "TimeLeft", s.TimeWindowLeft);
    s.TimeWindowRight = FactorInt(file, "TimeRight", s.TimeWindowRight);
    s.TimeWindowTop = FactorInt(file, "TimeTop", s.TimeWindowTop);
    s.TimeWindowBottom = FactorInt(file, "TimeBottom", s.TimeWindowBottom);
    if (FactorInt(file, "TimeEnabled", 0)) OpenTimeDisplay(true);
    return r >= 0;
}

void OpenSessionCommand() {
    std::string path;
    if (!ChooseFile(false, "Load Session...", kFilter, SessionFolder(), "", &path)) return;
    OpenSessionFile(path);
}

// Builds the complete text in memory before any file is touched. The main window's line comes
// first, then the projects in window-list order, and the section header that follows is what makes
// the reader stop.
bool WriteSessionFile(const std::string& path, std::string* error) {
    std::string text;
    int32_t v[10];
    if (CMainFrame* frame = GetMainFrame()) {
        pw::WINDOWPLACEMENT wp;
        pw::GetWindowPlacement(frame->Handle(), &wp);
        ValuesOf(wp, v);
        text += FormatSessionLine("MainWindow", v) + "\r\n";
    }
    for (const auto& [w, name] : SessionWindows()) {
        pw::WINDOWPLACEMENT wp;
        pw::GetWindowPlacement(w, &wp);
        ValuesOf(wp, v);
        text += FormatSessionLine(name, v) + "\r\n";
    }
    // The ini part: its first section header ends the window part.
    const FrameMenuHooks& menu = GetFrameMenuHooks();
    auto key = [&](const char* k, int64_t value) { text += std::string(k) + "=" + std::to_string(value) + "\r\n"; };
    text += "[Factors]\r\n";
    key("VisualisationEnabled", menu.visualisationShown && menu.visualisationShown() ? 1 : 0);
    key("TransportEnabled", menu.transportConsoleShown && menu.transportConsoleShown() ? 1 : 0);
    const bool timeOpen = GetTimeDisplay() != nullptr;
    // Comes before the settings are read below, so that the rectangle written is that of the
    // display as it stands now.
    if (timeOpen) SaveTimeDisplayPlacement(true);
    const SettingsRecord& s = GetSettings();
    key("TimeLeft", s.TimeWindowLeft);
    key("TimeRight", s.TimeWindowRight);
    key("TimeTop", s.TimeWindowTop);
    key("TimeBottom", s.TimeWindowBottom);
    key("TimeEnabled", timeOpen ? 1 : 0);

    // Written whole under a temporary name, then put in place.
    const std::string temp = path + ".tmp";
    plat::os::File f;
    bool ok = f.Open(plat::os::ToLocalPath(temp), plat::os::OpenMode::CreateAlways);
    if (ok) ok = f.Write(text.data(), static_cast<int64_t>(text.size())) == static_cast<int64_t>(text.size());
    // Close is called first, so a failed write cannot skip it, and a failing close counts as a
    // failed write. The old session file is replaced only after both have succeeded.
    ok = f.Close() && ok;
    if (ok) ok = plat::os::RenameWin(temp, path, true);
    if (!ok) {
        plat::os::DeleteFileWin(temp);
        if (error) *error = path + ": the session file could not be written";
    }
    return ok;
}

void SaveSessionCommand() {
    std::string path;
    if (!ChooseFile(true, "Save Session...", kFilter, SessionFolder(), "", &path)) return;
    // Adds the extension when the file name itself has no dot: "C:\v1.2\mix" becomes
    // "C:\v1.2\mix.QOR" because its dot belongs to the folder, while "mix.old" is kept. Without a
    // separator, npos + 1 wraps to 0 and any dot counts.
    if (path.rfind('.') == std::string::npos || path.rfind('.') < path.find_last_of("\\/") + 1) path += ".QOR";
    std::string error;
    if (!WriteSessionFile(path, &error)) ShowMessage(error, 0);
}

// The start-up hook reads the file in two passes: part 0 places the main window and opens nothing,
// any other part opens the projects and leaves the main window where it is.
void InstallSessionHooks() {
    GetAppShellHooks().readSessionFile = [](const std::string& path, int part) {
        bool placed = false;
        const int r = part == 0 ? ReadSessionFile(path, 0, 1, &placed) : ReadSessionFile(path, 1, 0);
        // The main window keeps its stored placement when the file did not place it.
        return part == 0 ? placed : r >= 0;
    };
    GetFrameMenuHooks().openSessionFile = [] { OpenSessionCommand(); };
    GetFrameMenuHooks().saveSession = [] { SaveSessionCommand(); };
}

