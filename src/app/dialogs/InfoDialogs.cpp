// The about box and the system information.
#include "app/dialogs/InfoDialogs.h"

#include <ctime>

#include "app/shell/AppShell.h"
#include "app/shell/DiskHelpers.h"
#include "app/shell/MainFrame.h"
#include "engine/base/Messages.h"
#include "engine/files/WaveFile.h"
#include "platform/os/system/System.h"
#include "ui/widgets/DialogUtils.h"
#include "ui/time/TimeText.h"
#include "ui/custom/SmallControls.h"

namespace pw = plat::win;

namespace {
// Fills two modal dialogs when they open: the about box with links, title and version, and the
// system information with a snapshot of memory, open files, date and drive space. The values are
// read once in OnInitDialog and are not refreshed while the dialog is up. The about box is reached
// through a shell hook that InstallInfoDialogHooks sets, the system information through its menu
// command.
constexpr int kTitle = 252, kProgramMemory = 217, kPageFile = 222, kOpenFiles = 221, kDate = 223, kDrives = 226,
              kVersion = 322, kProductLabel = 4494, kVersionLine = 253;
pw::HWND MainWindow() { return GetMainFrame() ? GetMainFrame()->Handle() : nullptr; }
}  // namespace

CAboutDlg::CAboutDlg(pw::HWND parent) : pw::DialogWindow(2100, parent) {}
// Defined here because destroying links_ needs the complete CStaticUrl, which the header only
// declares.
CAboutDlg::~CAboutDlg() = default;

bool CAboutDlg::OnInitDialog() {
    pw::DialogWindow::OnInitDialog();
    // The text each control already has serves both as address and as display text. A control that
    // is missing or cannot be attached is skipped, and links_ keeps the attached objects alive as
    // long as the dialog object.
    for (int id : {667, 700, 668, 669, 936, 941}) {
        if (!Item(id)) continue;
        auto link = std::make_unique<CStaticUrl>();
        if (!link->AttachDlgItem(Handle(), id)) continue;
        const std::string text = pw::GetDlgItemString(Handle(), id);
        link->SetUrl(text.c_str());
        link->SetDisplayText(text.c_str());
        links_.push_back(std::move(link));
    }
    pw::SetDlgItemText(Handle(), kTitle, LoadResString(47));
    // "8, 0, 1, 0" of the version record reads as 8.0.1.0.
    std::string version = GetVersionString("ProductVersion");
    for (size_t at; (at = version.find(", ")) != std::string::npos;) version.replace(at, 2, ".");
    // Without a version record the line keeps its text from the template.
    if (!version.empty()) pw::SetDlgItemText(Handle(), kVersionLine, ("Version " + version).c_str());
    return true;
}

CSysInfo::CSysInfo(pw::HWND parent) : pw::DialogWindow(1544, parent) {}

std::string SystemVersionLine() {
    const plat::os::SystemVersion v = plat::os::GetSystemVersion();
    char line[160];
    // Only the low 16 bits of the build number are shown: 67109975 (0x04000457) reads as 1111.
    std::snprintf(line, sizeof line, "%s %d.%d (Build %d)", v.name.empty() ? "Unknown system" : v.name.c_str(), v.major,
                  v.minor, v.build & 0xFFFF);
    return line;
}

bool CSysInfo::OnInitDialog() {
    pw::DialogWindow::OnInitDialog();
    char size[TIME_TEXT_SIZE];
    FormatByteSize(ProgramMemoryBytes(), size, sizeof size);
    pw::SetDlgItemText(Handle(), kProgramMemory, size);
    FormatByteSize(plat::os::FreeVirtualMemory(), size, sizeof size);
    pw::SetDlgItemText(Handle(), kPageFile, size);
    for (int id : {225, 293, 224, 292})
        if (Item(id)) pw::ShowWindow(Item(id), pw::SW_HIDE);
    char count[TIME_TEXT_SIZE];
    FormatSamples(OpenWaveFileCount(), count, sizeof count);
    pw::SetDlgItemText(Handle(), kOpenFiles, count);
    const time_t now = std::time(nullptr);
    char date[64] = {};
    // ctime_r needs room for at least 26 characters and ends its text with a line break, which is
    // trimmed below. If it fails, the zeroed buffer gives an empty date.
    ctime_r(&now, date);
    std::string d = date;
    while (!d.empty() && (d.back() == '\n' || d.back() == '\r')) d.pop_back();
    pw::SetDlgItemText(Handle(), kDate, d.c_str());
    for (const std::string& l : FreeSpaceLines())
        pw::SendDlgItemMessage(Handle(), kDrives, pw::LB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(l.c_str()));
    pw::SetDlgItemText(Handle(), kVersion, SystemVersionLine().c_str());
    SetDlgItemProductText(Handle(), kProductLabel);
    return true;
}

void ShowAboutBox() {
    CAboutDlg dlg(MainWindow());
    dlg.DoModal();
}

void ShowSystemInformation() {
    CSysInfo dlg(MainWindow());
    dlg.DoModal();
}

bool InfoDialogCommand(unsigned id, int code) {
    if (id != 33057) return false;
    // The state query is left unclaimed, so this handler has no say in whether the menu entry is
    // enabled.
    if (code == pw::CN_UPDATE_COMMAND_UI) return false;
    ShowSystemInformation();
    return true;
}

void InstallInfoDialogHooks() { GetAppShellHooks().runAboutBox = [] { ShowAboutBox(); }; }
