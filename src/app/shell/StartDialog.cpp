// The start dialog, its tips, the tutorial videos and the demo project.
#include "app/shell/StartDialog.h"

#include <sys/stat.h>

#include <cstring>
#include <ctime>

#include "app/shell/AppShell.h"
#include "app/shell/DiskHelpers.h"
#include "app/shell/MainFrame.h"
#include "app/shell/ProgramHelp.h"
#include "app/shell/Qor4App.h"
#include "app/bars/Workspaces.h"
#include "engine/base/Messages.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Profile.h"
#include "platform/win/windows/Backend.h"
#include "platform/win/frame/Frame.h"
#include "platform/win/frame/Menu.h"
#include "platform/win/backend/Shell.h"
#include "ui/widgets/BitButton.h"
#include "ui/widgets/ColorButton.h"
#include "ui/widgets/ShellColours.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

namespace {
constexpr int kTipFrame = 1162, kTipTitle = 1163;
constexpr int kTipText = 1004, kShowBox = 1001, kRecentList = 279, kNext = 719, kNextHidden = 1002, kPrevious = 720;
// The popup numbers the videos from kVideoFirst on, so with eight at most the ids run from 34400
// to 34407.
constexpr unsigned kStartWizard = 33232, kVideoFirst = 34400;
constexpr pg::COLORREF kCaptionBack = 0x7C7C7C, kCaptionText = 0xFFFFFF;

// Paths set from outside; while one is empty, the default below the program folder is used.
std::string g_tipsFile, g_surfaceIni;

// Ends in a slash whenever it is not empty, so callers can append a name directly.
std::string ProgramFolderLocal() {
    std::string f = plat::os::ToLocalPath(plat::os::ProgramFolderWin());
    if (!f.empty() && f.back() != '/') f += '/';
    return f;
}
std::string ProgramFolderWin() {
    std::string f = plat::os::ProgramFolderWin();
    if (!f.empty() && f.back() != '\\') f += '\\';
    return f;
}
pw::HWND MainWindow() { return GetMainFrame() ? GetMainFrame()->Handle() : nullptr; }
CQor4App& App() { return GetQor4App(); }

// The file's time as the 24-character date text, trailing white space removed.
std::string FileTimeText(const std::string& localPath) {
    struct stat st{};
    if (::stat(localPath.c_str(), &st) != 0) return "";
    char buf[64] = {};
    const time_t t = st.st_mtime;
    // The text is in local time and ends in a newline, which is cut off below. It is only compared
    // with the stored stamp, so a changed time zone also makes the file look new.
    ctime_r(&t, buf);
    std::string s = buf;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
    return s;
}

std::string SurfaceValue(const std::string& key, const std::string& def) {
    std::string v;
    plat::os::GetPrivateProfileString("Web", key.c_str(), def.c_str(), v, 260, SurfaceIniPath());
    return v;
}

// The file name without folder and extension.
std::string BareName(const std::string& path) {
    // "D:\Video\Lesson 1.avi" gives "Lesson 1". A dot at the very start is part of the name and is
    // kept.
    std::string n = path;
    const size_t slash = n.find_last_of("\\/");
    if (slash != std::string::npos) n = n.substr(slash + 1);
    const size_t dot = n.find_last_of('.');
    if (dot != std::string::npos && dot > 0) n.resize(dot);
    return n;
}

// A recent project chosen in the dialog, opened once the dialog is gone: by its list
// index (a failure drops the entry) or by its path.
int32_t g_pendingIndex = -1;
// OpenRecent fills one of the two and OpenPendingRecent empties both.
std::string g_pendingOpen;
}  // namespace

std::string TipsFilePath() { return g_tipsFile.empty() ? ProgramFolderLocal() + "tips.txt" : g_tipsFile; }
void SetTipsFilePath(const std::string& localPath) { g_tipsFile = localPath; }
std::string SurfaceIniPath() {
    return g_surfaceIni.empty() ? ProgramFolderLocal() + "bitmaps/surface.ini" : g_surfaceIni;
}
void SetSurfaceIniPath(const std::string& localPath) { g_surfaceIni = localPath; }

// ---- The dialog ----

CTipDlg::CTipDlg(pw::HWND parent) : pw::DialogWindow(103, parent) {
    // The stored value is the reverse of the check box: 0, also the default, means that the dialog
    // is shown at start.
    showAtStartup = App().GetProfileInt("Tip", "StartUp", 0) == 0 ? 1 : 0;
    long pos = App().GetProfileInt("Tip", "FilePos", 0);
    const std::string path = TipsFilePath();
    // Opened as binary so that the positions stored between runs are plain byte offsets.
    file_ = std::fopen(path.c_str(), "rb");
    if (!file_) return;  // no tips: the dialog shows no tip pane
    const std::string stamp = FileTimeText(path);
    if (stamp != App().GetProfileString("Tip", "TimeStamp", "")) {
        // A changed file starts again at its first tip.
        App().WriteProfileString("Tip", "TimeStamp", stamp.c_str());
        pos = 0;
    }
    // A stored position past the end is no error for fseek; NextTip then finds nothing to read and
    // goes on from the first tip.
    if (pos < 0 || std::fseek(file_, pos, SEEK_SET) != 0) ShowMessageRes(108, 0);
    else NextTip();
}

CTipDlg::~CTipDlg() {
    if (file_) {
        // The position lies behind the tip last shown, so the next dialog opens with the one after
        // it.
        App().WriteProfileInt("Tip", "FilePos", static_cast<int32_t>(std::ftell(file_)));
        std::fclose(file_);
    }
}

long CTipDlg::TipsPosition() const { return file_ ? std::ftell(file_) : -1; }

// Reads on to the next line that holds a tip and leaves the file position right behind it. Empty
// lines, lines starting with a blank or tab, and lines starting with ";" are passed over. The file
// must be open.
bool CTipDlg::ReadTipLine(std::string* line) {
    char buf[1024];
    while (std::fgets(buf, sizeof buf, file_)) {
        const char c = buf[0];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ';' || c == 0) continue;
        std::string s = buf;
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
        *line = s;
        return true;
    }
    return false;
}

// Returns true even when the file holds no tip at all; the tip is then empty. False means that
// there is no file or that it could not be rewound.
bool CTipDlg::NextTip() {
    if (!file_) return false;
    std::string line;
    if (!ReadTipLine(&line)) {
        // At the end: from the start again (a file without any tip ends here empty).
        if (std::fseek(file_, 0, SEEK_SET) != 0) {
            ShowMessageRes(108, 0);
            return false;
        }
        if (!ReadTipLine(&line)) line.clear();
    }
    tip = line;
    ShowTip();
    return true;
}

// A text file cannot be read backwards, so the tips are read from the start up to the one on show,
// remembering the last before it. With tips ending at 10, 20 and 30 and the third on show, the
// scan stops at 30, the position goes back to 20 and the second is shown; Next then gives the
// third again.
bool CTipDlg::PreviousTip() {
    if (!file_) return false;
    const long p = std::ftell(file_);
    std::fseek(file_, 0, SEEK_SET);
    std::string line, found;
    long after = -1;
    while (ReadTipLine(&line)) {
        const long end = std::ftell(file_);
        if (end >= p - 1) break;
        found = line;
        after = end;
    }
    if (after < 0) {
        // The first tip has none before it: the position is put back and the tip stays.
        std::fseek(file_, p, SEEK_SET);
        return true;
    }
    std::fseek(file_, after, SEEK_SET);
    tip = found;
    ShowTip();
    return true;
}

// The constructor gets here through NextTip before there is a window. The tip is then only stored,
// and DoDataExchange puts it on show later.
void CTipDlg::ShowTip() {
    if (Handle()) pw::SetDlgItemText(Handle(), kTipText, tip.c_str());
}

void CTipDlg::DoDataExchange(pw::DataExchange& dx) {
    dx.Check(kShowBox, showAtStartup);
    // The tip goes one way, to the window; the check box goes both ways.
    if (!dx.Saving()) pw::SetDlgItemText(Handle(), kTipText, tip.c_str());
}

bool CTipDlg::OnInitDialog() {
    pw::DialogWindow::OnInitDialog();
    if (!file_) {
        // Without a tips file the tip pane (its frame, title, text and buttons) is
        // left out rather than telling the user about a missing file.
        for (int id : {kTipFrame, kTipTitle, kTipText, kPrevious, kNext, kNextHidden})
            if (Item(id)) pw::ShowWindow(Item(id), pw::SW_HIDE);
        if (Item(kNextHidden)) pw::EnableWindow(Item(kNextHidden), false);
    }
    std::string video = LoadResString(1567);
    // FindOnCdDrives replaces the name by the full path it found, so the string is loaded anew for
    // the second button.
    if (Item(543)) pw::EnableWindow(Item(543), FindOnCdDrives(&video));
    video = LoadResString(1568);
    if (Item(546)) pw::EnableWindow(Item(546), FindOnCdDrives(&video));
    // With true the project is only looked for, not opened.
    pw::EnableWindow(Item(544), OpenDemoProject("qorvane demo 2004.vip", true) != 0);
    // The recent projects; the demo project when the list has none.
    recentPaths_ = RecentFiles();
    bool any = false;
    // The recent list can hold empty entries, so its size alone does not tell whether there is a
    // project in it.
    for (const std::string& r : recentPaths_) any = any || !r.empty();
    if (!any) {
        const std::string demo = ProgramFolderWin() + "Audio\\qorvane demo 2004\\qorvane demo 2004.vip";
        // Added behind the last entry, its index lies outside RecentFiles(), so OpenRecent opens
        // it by its path.
        if (plat::os::FileExistsWin(demo)) recentPaths_.push_back(demo);
    }
    for (size_t i = 0; i < recentPaths_.size(); ++i) {
        if (recentPaths_[i].empty()) continue;
        const std::string shown = RecentFileDisplayName(recentPaths_[i]);
        const auto at = pw::SendDlgItemMessage(Handle(), kRecentList, pw::LB_ADDSTRING, 0,
                                               reinterpret_cast<pw::LPARAM>(shown.c_str()));
        // Empty entries get no row, so row and index can differ: with an empty first entry, row 0
        // stands for index 1. The item data carries the index for OpenRecent.
        pw::SendDlgItemMessage(Handle(), kRecentList, pw::LB_SETITEMDATA, static_cast<pw::WPARAM>(at),
                               static_cast<pw::LPARAM>(i));
        pw::SendDlgItemMessage(Handle(), kRecentList, pw::LB_SETITEMHEIGHT, static_cast<pw::WPARAM>(at), 15);
    }
    const int bevel = pw::GetSystemMetrics(pw::SM_CXEDGE);
    for (int id : {655, 656, 114, 660, 115, 661, 544, 547, 3, 1002, 1, kPrevious, kNext}) {
        if (!Item(id)) continue;
        auto b = std::make_unique<CColorButton>();
        // buttons_ keeps each button object alive along with the dialog; one that could not attach
        // to its control is dropped at once.
        if (b->Create(id, Handle(), DialogFaceColor, 0, 0, bevel, 0, 0)) buttons_.push_back(std::move(b));
    }
    pw::DragAcceptFiles(Handle(), true);
    pw::EnableWindow(Item(3), false);
    return true;
}

// The setting is stored only here, again reversed: ticked is written as 0. If the data cannot be
// taken, the dialog stays open.
void CTipDlg::OnOK() {
    if (!UpdateData(true)) return;
    App().WriteProfileInt("Tip", "StartUp", showAtStartup ? 0 : 1);
    EndDialog(pw::IDOK);
}

// The choice buttons end through the plain OK: the data are taken, StartUp stays.
void CTipDlg::EndPlain(int value) {
    if (!UpdateData(true)) return;
    // Set before the dialog ends, because the caller reads it as soon as DoModal returns.
    choice = value;
    EndDialog(pw::IDOK);
}

// Notes the selected project and closes the dialog; OpenPendingRecent does the opening. A double
// click passes true, so that a dead entry leaves the list, while Enter passes false and opens by
// path. Without a selection nothing happens.
void CTipDlg::OpenRecent(bool removeOnFailure) {
    const auto sel = pw::SendDlgItemMessage(Handle(), kRecentList, pw::LB_GETCURSEL, 0, 0);
    if (sel < 0) return;
    const auto index = static_cast<size_t>(
        pw::SendDlgItemMessage(Handle(), kRecentList, pw::LB_GETITEMDATA, static_cast<pw::WPARAM>(sel), 0));
    if (index >= recentPaths_.size()) return;
    OnOK();
    // Opened once the dialog is gone; a recent entry that fails is dropped from the list.
    if (removeOnFailure && index < RecentFiles().size() && RecentFiles()[index] == recentPaths_[index])
        g_pendingIndex = static_cast<int32_t>(index);
    else
        g_pendingOpen = recentPaths_[index];
}

std::vector<std::string> TutorialVideoNames() {
    std::vector<std::string> names;
    for (int i = 1; i <= 8; ++i) {
        std::string v;
        const std::string key = "TutorialVideo" + std::to_string(i);
        // The default is a character no file name would have, which tells a missing key from an
        // empty value. The first missing key ends the list: with videos 1, 2 and 4 listed, only
        // two names come back.
        plat::os::GetPrivateProfileString("Web", key.c_str(), "\x01", v, 260, SurfaceIniPath());
        if (v == "\x01") break;
        names.push_back(BareName(v));
    }
    return names;
}

void CTipDlg::TutorialMenu() {
    std::string first = SurfaceValue("TutorialVideo1", "Tutorial.avi");
    // The first video stands for the whole set: if it is on no CD drive, message 117 is shown and
    // no menu appears.
    if (!FindOnCdDrives(&first)) {
        ShowMessageRes(117, 0);
        return;
    }
    const std::vector<std::string> names = TutorialVideoNames();
    // With one name or none there is nothing to choose, so the first video plays straight away.
    if (names.size() < 2) {
        PlayTutorialVideo(0);
        return;
    }
    pw::HMENU menu = pw::CreatePopupMenu();
    for (size_t i = 0; i < names.size(); ++i)
        pw::AppendMenu(menu, pw::MF_STRING, kVideoFirst + i, names[i].c_str());
    pw::RECT r{};
    // The menu opens centred on the top edge of button 3.
    pw::GetWindowRect(Item(3), &r);
    // The choice is taken here, not posted: the document's commands share these ids
    // ("Hide Track", "New Surround Bus", "Hide Mixer Track").
    const unsigned choice = static_cast<unsigned>(pw::TrackPopupMenu(
        menu, pw::TPM_CENTERALIGN | pw::TPM_LEFTBUTTON | pw::TPM_RETURNCMD, (r.left + r.right) / 2, r.top, MainWindow()));
    pw::DestroyMenu(menu);
    // A dismissed menu gives 0, which fails the range test. 34401 gives index 1, which
    // PlayTutorialVideo reads as "TutorialVideo2".
    if (choice >= kVideoFirst && choice < kVideoFirst + names.size()) PlayTutorialVideo(static_cast<int>(choice - kVideoFirst));
}

bool CTipDlg::OnCommand(int id, int code, pw::HWND control) {
    (void)control;
    // Closes the dialog first and then posts the command, so the main window handles it after this
    // handler has returned.
    auto post = [this](unsigned command) {
        OnOK();
        if (MainWindow()) pw::PostMessage(MainWindow(), pw::WM_COMMAND, command, 0);
    };
    // Must come before the test for BN_CLICKED, since the list box sends codes of its own; all of
    // them end here.
    if (id == kRecentList) {
        if (code == pw::LBN_DBLCLK) OpenRecent(true);
        return true;
    }
    if (code != pw::BN_CLICKED) return false;
    switch (id) {
        case 655: post(32907); return true;
        case 114: post(32899); return true;
        case 115: post(32903); return true;
        case 656: post(32983); return true;
        case 544: EndPlain(2); return true;
        case 543: EndPlain(1); return true;
        case 546: EndPlain(4); return true;
        case 545: EndPlain(3); return true;
        case 548: EndPlain(6); return true;
        case 547: WinHelp(kHelpGeneral); return true;  // the help contents; the dialog stays
        case 3: TutorialMenu(); return true;
        case kNext:
        case kNextHidden: NextTip(); return true;
        case kPrevious: PreviousTip(); return true;
        case 660:
            SelectWorkspace(13);
            OnOK();
            return true;
        case 661:
            SelectWorkspace(0);
            OnOK();
            return true;
        default: return false;
    }
}

// Enter would otherwise press the default button. With the focus in the list and a project
// selected, it opens that project instead.
bool CTipDlg::PreTranslateMessage(pw::MSG* msg) {
    if (msg->message == pw::WM_KEYDOWN && msg->wParam == pw::VK_RETURN &&
        pw::SendDlgItemMessage(Handle(), kRecentList, pw::LB_GETCURSEL, 0, 0) >= 0 &&
        pw::GetFocus() == Item(kRecentList)) {
        OpenRecent(false);
        return true;
    }
    return false;
}

intptr_t CTipDlg::OnMessage(pw::UINT msg, pw::WPARAM w, pw::LPARAM l, bool* handled) {
    switch (msg) {
        case pw::WM_CTLCOLORSTATIC:
        case pw::WM_CTLCOLORBTN:
        case pw::WM_CTLCOLOREDIT:
        case pw::WM_CTLCOLORLISTBOX:
        case pw::WM_CTLCOLORDLG: {
            // Made once and kept: the dialog goes on using the returned brush after this handler
            // has returned, so it must not be deleted here.
            static pg::HBRUSH captionBrush = pg::CreateSolidBrush(kCaptionBack);
            auto dc = reinterpret_cast<pg::HDC>(w);
            // Without a control handle the id is 0, which matches none of the special cases and
            // leads to the general colours.
            const int id = l ? pw::GetDlgCtrlID(reinterpret_cast<pw::HWND>(l)) : 0;
            *handled = true;
            if (id == kTipText) {
                dc->SetBkColor(0xFFFFFF);
                dc->SetTextColor(0);
                return reinterpret_cast<intptr_t>(pg::GetStockObject(pg::WHITE_BRUSH));
            }
            if (id == 1160 || id == 1161 || id == 1163 || id == 1165) {
                dc->SetTextColor(kCaptionText);
                dc->SetBkColor(kCaptionBack);
                return reinterpret_cast<intptr_t>(captionBrush);
            }
            if (msg == pw::WM_CTLCOLOREDIT || msg == pw::WM_CTLCOLORLISTBOX) {
                dc->SetBkColor(WindowColor);
                return reinterpret_cast<intptr_t>(WindowBrush);
            }
            dc->SetBkColor(DialogFaceColor);
            return reinterpret_cast<intptr_t>(DialogFaceBrush);
        }
        case pw::WM_DROPFILES:
            // Closed without storing StartUp; the main frame takes the drop.
            EndDialog(pw::IDCANCEL);
            // The drop handle travels on in w, and the receiver still has to read it, so it is not
            // released here.
            if (MainWindow()) pw::PostMessage(MainWindow(), pw::WM_DROPFILES, w, l);
            *handled = true;
            return 0;
        default: return 0;
    }
}

namespace {
void OpenPendingRecent() {
    const int32_t index = g_pendingIndex;
    const std::string path = g_pendingOpen;
    // Taken and cleared before opening, so that a start dialog or another call during the opening
    // finds nothing left over.
    g_pendingIndex = -1;
    g_pendingOpen.clear();
    if (index >= 0) OpenRecentFile(index);
    else if (!path.empty()) OpenFileInWindow(path);
}
}  // namespace

// Returns 0 when the user has switched the dialog off, leaving *choice alone, and otherwise 1,
// even where nobody can answer and the choice is 0.
int ShowStartDialog(int* choice) {
    if (App().GetProfileInt("Tip", "StartUp", 0) != 0) return 0;
    int c = 0;
    // Drops whatever an earlier dialog may have left, so that only a choice made now is opened
    // below.
    g_pendingOpen.clear();
    g_pendingIndex = -1;
    // Where nobody can answer, the dialog takes Close at once.
    if (pw::CanInteract()) {
        // The block ends the dialog object before any project opens, so the tip position is
        // already stored and the file closed by then.
        CTipDlg dlg(MainWindow());
        dlg.DoModal();
        c = dlg.choice;
    }
    if (choice) *choice = c;
    OpenPendingRecent();
    return 1;
}

// ---- Videos and the demo project ----

bool FindOnCdDrives(std::string* path) {
    if (!path || path->empty()) return false;
    // The path's own place first, then below each CD-ROM's mount point.
    std::string rel = *path;
    // Drive letter and leading slashes are dropped so that the rest fits below any mount point:
    // "D:\Video\a.avi" on a disc mounted at /media/cd is looked for as "/media/cd/Video/a.avi".
    const size_t colon = rel.find(':');
    if (colon != std::string::npos) rel = rel.substr(colon + 1);
    while (!rel.empty() && (rel[0] == '\\' || rel[0] == '/')) rel.erase(rel.begin());
    for (const MountedFileSystem& m : MountedFileSystems()) {
        if (!m.cdrom) continue;
        std::string candidate = m.mountPoint;
        // Takes for granted that a mount point is never an empty string.
        if (candidate.back() != '/') candidate += '/';
        for (char c : rel) candidate += c == '\\' ? '/' : c;
        if (plat::os::FileExistsWin(plat::os::ToWindowsPath(candidate))) {
            *path = plat::os::ToWindowsPath(candidate);
            return true;
        }
    }
    // On failure *path is unchanged.
    return false;
}

// Prefers the player registered for AVI files and leaves the file to the system's own choice when
// no usable command is registered. Once a player has been found, its start decides the result;
// there is no second try.
bool PlayVideoFile(const std::string& path, bool searchCd) {
    std::string p = path;
    if (searchCd && !FindOnCdDrives(&p)) return false;
    const std::string local = plat::os::ToLocalPath(p);
    std::string command;
    if (plat::os::RegistryReadString("HKEY_CLASSES_ROOT", "avifile\\Shell\\Play\\Command", "", &command) &&
        !command.empty()) {
        // The player's own words, then the file as one argument; placeholders and the
        // "/close" switch are dropped, nothing goes through a shell.
        std::vector<std::string> argv;
        size_t i = 0;
        while (i < command.size()) {
            while (i < command.size() && command[i] == ' ') ++i;
            if (i >= command.size()) break;
            std::string word;
            if (command[i] == '"') {
                // A quoted word may contain blanks and ends at the next quote; without a closing
                // quote it takes the rest of the command.
                const size_t end = command.find('"', i + 1);
                word = command.substr(i + 1, end == std::string::npos ? std::string::npos : end - i - 1);
                i = end == std::string::npos ? command.size() : end + 1;
            } else {
                const size_t end = command.find(' ', i);
                word = command.substr(i, end == std::string::npos ? std::string::npos : end - i);
                i = end == std::string::npos ? command.size() : end;
            }
            // From "C:\Player\p.exe" /play /close "%1" the program and /play remain, and the video
            // is added as the last argument.
            if (word.find('%') != std::string::npos || strcasecmp(word.c_str(), "/close") == 0) continue;
            // The first word kept is the program, so it alone is turned into a local path.
            argv.push_back(argv.empty() ? plat::os::ToLocalPath(word) : word);
        }
        if (!argv.empty()) {
            argv.push_back(local);
            return pw::SpawnProgram(argv) == 0;
        }
    }
    return pw::ShellOpen(local);
}

void PlayTutorialVideo(int index) {
    // The index counts from 0 and the keys from 1.
    const std::string key = "TutorialVideo" + std::to_string(index + 1);
    PlayVideoFile(SurfaceValue(key, "Tutorial.avi"), true);
}

// Kind 1 reads the second video, kind 2 the first and any other kind the third. A value with a
// drive letter is searched for on the CD drives and gives 0 when it is not there; any other is put
// below the program folder and gives 1 without a look at the disk.
int GetTutorialVideoPath(std::string* out, int kind) {
    if (!out) return 0;
    const char* key = kind == 1 ? "TutorialVideo2" : kind == 2 ? "TutorialVideo1" : "TutorialVideo3";
    *out = SurfaceValue(key, LoadResString(kind == 1 ? 1567 : 1568));
    if (out->size() >= 2 && (*out)[1] == ':') return FindOnCdDrives(out) ? 1 : 0;
    *out = ProgramFolderWin() + *out;
    return 1;
}

int OpenDemoProject(const std::string& name, bool checkOnly) {
    std::string bare = name;
    // Any folder in the name is dropped, since the project is taken from the demo folder alone.
    const size_t slash = bare.find_last_of("\\/");
    if (slash != std::string::npos) bare = bare.substr(slash + 1);
    const std::string path = ProgramFolderWin() + "Audio\\qorvane demo 2004\\" + bare;
    if (checkOnly) return plat::os::FileExistsWin(path) ? 1 : 0;
    return OpenFileInWindow(path) ? 1 : 0;
}

bool StartDialogCommand(unsigned id, int code) {
    if (id == kStartWizard) {
        // Declined here, so the state of the menu entry is left to whoever handles the update
        // next.
        if (code == pw::CN_UPDATE_COMMAND_UI) return false;
        // From the Help menu the dialog shows whatever StartUp says.
        int c = 0;
        {
            CTipDlg dlg(MainWindow());
            dlg.DoModal();
            c = dlg.choice;
        }
        // A project picked from the recent list opens before the choice is acted on; with such a
        // pick c stays 0 and nothing more follows.
        OpenPendingRecent();
        // Choices 3 and 6 are dealt with here; the others, such as the videos and the demo
        // project, go through the hook.
        if (c == 3) {
            if (GetAppShellHooks().newProjectWithRecordWindow) GetAppShellHooks().newProjectWithRecordWindow();
        } else if (c == 6) {
            if (MainWindow()) pw::PostMessage(MainWindow(), pw::WM_COMMAND, 33572, 0);
        } else if (c != 0 && GetAppShellHooks().actOnStartChoice) {
            GetAppShellHooks().actOnStartChoice(c);
        }
        return true;
    }
    return false;
}

void InstallStartDialogHooks() {
    AppShellHooks& h = GetAppShellHooks();
    // A start dialog put there before start-up (a test's script) stays.
    if (h.runStartDialog) return;
    h.runStartDialog = [] {
        int choice = 0;
        ShowStartDialog(&choice);
        return choice;
    };
    // Acts on what ShowStartDialog reported, once the dialog is gone. Choice 3 has no case here
    // and does nothing; StartDialogCommand deals with it itself.
    h.actOnStartChoice = [](int choice) {
        switch (choice) {
            case 1: PlayVideoFile(LoadResString(1567), true); break;
            case 4: PlayVideoFile(LoadResString(1568), true); break;
            case 2: OpenDemoProject("qorvane demo 2004.vip", false); break;
            case 6:
                if (MainWindow()) pw::PostMessage(MainWindow(), pw::WM_COMMAND, 33572, 0);
                break;
            case 5: WinHelp(kHelpGeneral); break;
            default: break;
        }
    };
}
