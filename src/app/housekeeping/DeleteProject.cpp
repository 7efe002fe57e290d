/*
 * Deletes a chosen project from disk together with the audio files checked in a list. The combo
 * box offers recent and browsed projects; selecting one makes ListProjectFiles read its references
 * through ListProjectAudioFiles, fill the list and have UpdateSummary add up the sizes.
 * DeleteProject asks for confirmation, deletes, drops the combo entry and lists the next project.
 * Combo item data is either an index into the recent list or kDpBrowsed, so it must be renumbered
 * when a recent entry goes. Paths appear in their shown form and are mapped back through known
 * before they are used.
 */
#include "app/housekeeping/DeleteProject.h"

#include <strings.h>

#include <cstdio>

#include "app/dialogs/FileDialogs.h"
#include "app/commands/FrameMenuCommands.h"
#include "app/shell/DocTemplate.h"
#include "view/arrangement/Qor4Doc.h"
#include "app/settings/SettingsFileKinds.h"
#include "app/shell/AppShell.h"
#include "engine/base/Messages.h"
#include "engine/files/Paths.h"
#include "engine/files/WaveFile.h"
#include "platform/os/files/Path.h"
#include "platform/res/Resources.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Messages.h"
#include "storage/open/OpenProjects.h"
#include "storage/project/ProjectFileRefs.h"
#include "ui/time/TimeText.h"

namespace pw = plat::win;
using pw::HWND;
using pw::LPARAM;
using pw::WPARAM;

namespace {

constexpr int kStrSummary = 379, kStrChooseTitle = 383, kStrVipFilter = 21264, kFileKindProjects = 39;

bool SameText(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// Keeps the trailing backslash, so a file name can be appended directly. A path without a
// backslash gives an empty string.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('\\');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The dot must come after the last backslash: "C:\a.b\song" has no extension, while
// "C:\a\song.vip" gives ".vip".
std::string ExtensionOf(const std::string& path) {
    const size_t slash = path.rfind('\\'), dot = path.rfind('.');
    return dot == std::string::npos || (slash != std::string::npos && dot < slash) ? std::string() : path.substr(dot);
}

std::string ComboText(HWND combo, int index) {
    const LPARAM n = pw::SendMessage(combo, pw::CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    // A bad index answers -1. The buffer is one byte longer than the text for its terminating
    // zero.
    if (n < 0) return {};
    std::vector<char> b(static_cast<size_t>(n) + 1, 0);
    pw::SendMessage(combo, pw::CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(b.data()));
    return b.data();
}

std::string Bytes(int64_t bytes) {
    char t[64];
    FormatByteSize(bytes, t, sizeof t);
    return t;
}

// The warning: the project and the checked files; "Delete Files" (OK) or "Cancel".
class CDeleteProjectWarningDialog : public pw::DialogWindow {
public:
    CDeleteProjectWarningDialog(std::vector<std::string> lines, HWND parent)
        : DialogWindow(562, parent), lines_(std::move(lines)) {}

protected:
    bool OnInitDialog() override {
        HWND box = Item(kDpWarnList);
        const LPARAM h = pw::SendMessage(box, pw::LB_GETITEMHEIGHT, 0, 0);
        // Adds three pixels of spacing, so a height of 13 becomes 16. An error answer is not
        // positive and leaves the height alone.
        if (h > 0) pw::SendMessage(box, pw::LB_SETITEMHEIGHT, 0, h + 3);
        for (const std::string& l : lines_) pw::SendMessage(box, pw::LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(l.c_str()));
        return true;
    }

private:
    std::vector<std::string> lines_;
};

}  // namespace

// Returns the files that exist with content, those in the project's own folder first. The opened
// pointer may be null; it reports whether the project file could be opened, independently of how
// many rows came out.
std::vector<DeleteProjectRow> ListProjectAudioFiles(const std::string& projectPath, bool* opened) {
    std::vector<DeleteProjectRow> rows;
    const ProjectFileRefs refs = ReadProjectFileRefsOf(projectPath);
    // Deleting needs only a file that opens: a damaged or cut project still lists the
    // files read before the damage, and the user may remove it.
    if (opened) *opened = refs.opened;
    const std::string own = FolderOf(projectPath);
    std::vector<DeleteProjectRow> top, bottom;
    for (const ProjectFileRef& r : refs.refs) {
        std::string name = r.name;
        // A reference to an .hdp file is given the wave extension first, so that the audio file is
        // measured and listed.
        if (SameText(ExtensionOf(name), ".hdp")) SetExtensionWAV(&name, 1);
        std::string folder = r.folder;
        if (folder.empty() || folder.back() != '\\') folder += '\\';
        // A recorded full path takes precedence over folder plus name.
        std::string path = r.fullPath.empty() ? folder + name : r.fullPath;
        int64_t size = GetLargeWaveFileSize(path);
        if (size <= 0) {
            // Second try beside the project file, which finds the audio when the recorded location
            // no longer holds it. If the record names another folder, a file found this way is
            // still listed unchecked, because row.own tests the recorded folder as well.
            path = own + name;
            size = GetLargeWaveFileSize(path);
        }
        // Missing and empty files look the same here and are both left out.
        if (size <= 0) continue;
        DeleteProjectRow row{path, size / 1024, false};
        // A file stored in the project file's folder is checked and goes to the top
        // (each above the ones met before); the others follow in their order. The file
        // itself must lie there too: a record naming the folder beside a full path
        // elsewhere never has a file outside the folder checked for deletion.
        row.own = SameText(folder, own) && SameText(FolderOf(path), own);
        if (row.own) top.insert(top.begin(), row);
        else bottom.push_back(row);
    }
    rows.assign(top.begin(), top.end());
    rows.insert(rows.end(), bottom.begin(), bottom.end());
    return rows;
}

CDeleteProjectDialog::CDeleteProjectDialog(ProjektInfo* current, HWND parent)
    : DialogWindow(558, parent), current(current) {}

bool CDeleteProjectDialog::OnInitDialog() {
    HWND list = Item(kDpList);
    pw::SendMessage(list, pw::LVM_SETEXTENDEDLISTVIEWSTYLE, pw::LVS_EX_FULLROWSELECT | pw::LVS_EX_CHECKBOXES,
                    pw::LVS_EX_FULLROWSELECT | pw::LVS_EX_CHECKBOXES);
    const int widths[3] = {55, 390, 63}, formats[3] = {pw::LVCFMT_CENTER, pw::LVCFMT_LEFT, pw::LVCFMT_CENTER};
    for (int i = 0; i < 3; ++i) {
        pw::LVCOLUMN c;
        c.text = pw::GetDlgItemString(Handle(), kDpHeadings + i);
        c.cx = widths[i];
        c.fmt = formats[i];
        pw::SendMessage(list, pw::LVM_INSERTCOLUMN, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&c));
    }
    // The full path of the project passed in as current, so that it is not offered for deletion.
    // It stays empty, and excludes nothing, without a project of kind 2.
    std::string excluded;
    if (current && current->pi_Kind == 2) {
        excluded = current->pi_Folder;
        if (!excluded.empty() && excluded.back() != '\\') excluded += '\\';
        excluded += current->pi_Name;
    }
    HWND combo = Item(kDpCombo);
    const std::vector<std::string>& recent = RecentFiles();
    for (size_t i = 0; i < recent.size(); ++i) {
        std::string name = recent[i];
        if (name.empty()) continue;
        const std::string ext = ExtensionOf(name);
        // Entries without an extension are accepted and get theirs on the next line, before the
        // comparison with excluded.
        if (!ext.empty() && !SameText(ext, ".vip")) continue;
        SetExtensionVIP(&name, 1);
        if (!excluded.empty() && SameText(name, excluded)) continue;
        // The item shows the entry's display name; its path comes from the list by the item data.
        const std::string shown = RecentFileDisplayName(name);
        // CB_ADDSTRING returns the row the item landed on, which is the one that needs the item
        // data.
        const int at = static_cast<int>(pw::SendMessage(combo, pw::CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(shown.c_str())));
        // The index in the recent list, not the combo row: if entry 0 was skipped, entry 1 can sit
        // in row 0 and still carries 1.
        pw::SendMessage(combo, pw::CB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(i));
    }
    pw::SendMessage(combo, pw::CB_SETCURSEL, 0, 0);
    ListProjectFiles();
    return true;
}

// Items from the recent list are resolved by index, because their text is just a display name.
// Browsed items, and those whose data is no valid index, are resolved from their text through
// Stored. A negative index, meaning no selection, gives an empty path.
std::string CDeleteProjectDialog::ProjectPathAt(int index) {
    HWND combo = Item(kDpCombo);
    if (index < 0) return {};
    const LPARAM data = pw::SendMessage(combo, pw::CB_GETITEMDATA, static_cast<WPARAM>(index), 0);
    const std::vector<std::string>& recent = RecentFiles();
    if (data == kDpBrowsed || data < 0 || static_cast<size_t>(data) >= recent.size()) return Stored(ComboText(combo, index));
    std::string name = recent[static_cast<size_t>(data)];
    SetExtensionVIP(&name, 1);
    return name;
}

void CDeleteProjectDialog::ListProjectFiles() {
    // Blocks the notifications raised by clearing and filling the list, so the summary is computed
    // once, after the last row.
    busy = true;
    HWND list = Item(kDpList);
    pw::SendMessage(list, pw::LVM_DELETEALLITEMS, 0, 0);
    HWND combo = Item(kDpCombo);
    const int sel = static_cast<int>(pw::SendMessage(combo, pw::CB_GETCURSEL, 0, 0));
    const std::string project = ProjectPathAt(sel);
    bool opened = false;
    // An empty combo box leads here with an empty path: there are no rows, and opened stays false,
    // which disables the delete button below.
    const std::vector<DeleteProjectRow> rows = project.empty() ? std::vector<DeleteProjectRow>{}
                                                               : ListProjectAudioFiles(project, &opened);
    int index = 0;
    for (const DeleteProjectRow& r : rows) {
        pw::LVITEM it;
        it.mask = pw::LVIF_TEXT | pw::LVIF_PARAM | pw::LVIF_STATE;
        it.iItem = index;
        // The item data is the size itself, so UpdateSummary can add up the rows from the list
        // control alone.
        it.lParam = static_cast<LPARAM>(r.sizeKb);
        it.state = pw::INDEXTOSTATEIMAGEMASK(r.own ? 2 : 1);
        it.stateMask = pw::LVIS_STATEIMAGEMASK;
        const int at = static_cast<int>(pw::SendMessage(list, pw::LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&it)));
        pw::LVITEM cell;
        cell.iSubItem = 1;
        // Stored needs the original path to turn the cell's text back into it. The entries are
        // kept when another project is listed.
        known.push_back(r.path);
        cell.text = plat::os::ShownPath(r.path);
        pw::SendMessage(list, pw::LVM_SETITEMTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&cell));
        cell.iSubItem = 2;
        cell.text = Bytes(r.sizeKb * 1024);
        pw::SendMessage(list, pw::LVM_SETITEMTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&cell));
        ++index;
    }
    busy = false;
    // Depends on the project file opening, not on the rows: a project with no audio files left can
    // still be deleted.
    pw::EnableWindow(Item(kDpDelete), opened);
    UpdateSummary();
}

// Rows of 4 KB and 10 KB with the second checked give a total of 14336 and 10240 to remove. It
// also renews checked, which OnMessage compares with the earlier count to detect a real change.
void CDeleteProjectDialog::UpdateSummary() {
    if (busy) return;
    HWND list = Item(kDpList);
    const int n = static_cast<int>(pw::SendMessage(list, pw::LVM_GETITEMCOUNT, 0, 0));
    int64_t total = 0, remove = 0;
    checked = 0;
    for (int i = 0; i < n; ++i) {
        const int64_t kb = pw::SendMessage(list, pw::LVM_GETITEMDATA, static_cast<WPARAM>(i), 0);
        total += kb * 1024;
        if (pw::SendMessage(list, pw::LVM_GETITEMSTATE, static_cast<WPARAM>(i), pw::LVIS_STATEIMAGEMASK) ==
            static_cast<LPARAM>(pw::INDEXTOSTATEIMAGEMASK(2))) {
            remove += kb * 1024;
            ++checked;
        }
    }
    char text[300];
    std::snprintf(text, sizeof text, LoadResString(kStrSummary), Bytes(total).c_str(), Bytes(remove).c_str());
    pw::SetDlgItemText(Handle(), kDpSummary, text);
}

// Reads the choice back from the control, so it reflects the check boxes at the moment of the
// call. The result is in list order and in stored form.
std::vector<std::string> CDeleteProjectDialog::CheckedPaths() {
    std::vector<std::string> out;
    HWND list = Item(kDpList);
    const int n = static_cast<int>(pw::SendMessage(list, pw::LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        if (pw::SendMessage(list, pw::LVM_GETITEMSTATE, static_cast<WPARAM>(i), pw::LVIS_STATEIMAGEMASK) !=
            static_cast<LPARAM>(pw::INDEXTOSTATEIMAGEMASK(2)))
            continue;
        pw::LVITEM cell;
        cell.iSubItem = 1;
        pw::SendMessage(list, pw::LVM_GETITEMTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&cell));
        out.push_back(Stored(cell.text));
    }
    return out;
}

// Finds the path whose shown form equals the text. Text that matches no known path is returned
// unchanged.
std::string CDeleteProjectDialog::Stored(const std::string& shown) const {
    for (const std::string& k : known)
        if (plat::os::ShownPath(k) == shown) return k;
    return shown;
}

void CDeleteProjectDialog::ChooseFile() {
    std::string folder = GetFileKindFolder(kFileKindProjects, nullptr, nullptr), name;
    // Cancelling the file dialog keeps both the remembered folder and the current selection.
    if (!SelectFile(kStrChooseTitle, &folder, &name, kStrVipFilter, 0, nullptr)) return;
    SetFileKindFolder(kFileKindProjects, nullptr, folder.c_str());
    const std::string path = LastSelectedPath();
    HWND combo = Item(kDpCombo);
    const int n = static_cast<int>(pw::SendMessage(combo, pw::CB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i)
        if (SameText(ProjectPathAt(i), path)) {
            pw::SendMessage(combo, pw::CB_SETCURSEL, static_cast<WPARAM>(i), 0);
            ListProjectFiles();
            return;
        }
    // Has to be recorded before ListProjectFiles runs, because ProjectPathAt resolves a browsed
    // item through Stored.
    known.push_back(path);
    // CB_INSERTSTRING puts the item at row 0 without sorting, so the next two messages can address
    // row 0.
    pw::SendMessage(combo, pw::CB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(plat::os::ShownPath(path).c_str()));
    pw::SendMessage(combo, pw::CB_SETITEMDATA, 0, kDpBrowsed);
    pw::SendMessage(combo, pw::CB_SETCURSEL, 0, 0);
    ListProjectFiles();
}

void CDeleteProjectDialog::DeleteProject() {
    HWND combo = Item(kDpCombo);
    const int sel = static_cast<int>(pw::SendMessage(combo, pw::CB_GETCURSEL, 0, 0));
    if (sel < 0) return;
    const std::string project = ProjectPathAt(sel);
    std::vector<std::string> lines{plat::os::ShownPath(project)};
    // Collected once before the warning, so the files confirmed there are exactly the ones handled
    // by the loop below.
    const std::vector<std::string> files = CheckedPaths();
    for (const std::string& f : files) lines.push_back(plat::os::ShownPath(f));
    CDeleteProjectWarningDialog warning(lines, Handle());
    // Nothing has been deleted up to this point, so leaving here has no effect on disk.
    if (warning.DoModal() != pw::IDOK) return;
    plat::os::DeleteFileWin(project);
    const std::string ext = ExtensionOf(project);
    // The backup's name goes before the extension: "C:\a\song.vip" leads to "C:\a\song_bak.vip".
    plat::os::DeleteFileWin(project.substr(0, project.size() - ext.size()) + "_bak" + ext);
    // Must be read before CB_DELETESTRING removes the item that holds it.
    const LPARAM data = pw::SendMessage(combo, pw::CB_GETITEMDATA, static_cast<WPARAM>(sel), 0);
    if (data != kDpBrowsed) RemoveRecentFile(static_cast<size_t>(data));
    for (const std::string& path : files) {
        DeleteWaveFiles(path.c_str());
        plat::os::DeleteFileWin(path);
        const uint32_t flags = GetSourceFormatFlags(path);
        std::string projectFile = path, peaks = path;
        SetProjektExtension(&projectFile, flags);
        SetPeakFileExtension(&peaks, flags, nullptr);
        // When the changed extension yields the audio path again, there is no separate companion
        // file to delete.
        if (projectFile != path) plat::os::DeleteFileWin(projectFile);
        if (peaks != path) plat::os::DeleteFileWin(peaks);
    }
    pw::SendMessage(combo, pw::CB_DELETESTRING, static_cast<WPARAM>(sel), 0);
    // The recent-file indexes of the items below the removed entry move up by one.
    if (data != kDpBrowsed) {
        const int n = static_cast<int>(pw::SendMessage(combo, pw::CB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            const LPARAM d = pw::SendMessage(combo, pw::CB_GETITEMDATA, static_cast<WPARAM>(i), 0);
            // After removing index 2, an item carrying 3 gets 2 and one carrying 5 gets 4, while
            // 0, 1 and browsed items stay as they are. Without this the later items would resolve
            // to the wrong project.
            if (d != kDpBrowsed && d > data) pw::SendMessage(combo, pw::CB_SETITEMDATA, static_cast<WPARAM>(i), d - 1);
        }
    }
    // If that was the last item, nothing can be selected, and the refresh empties the list and
    // disables the delete button.
    pw::SendMessage(combo, pw::CB_SETCURSEL, 0, 0);
    ListProjectFiles();
}

bool CDeleteProjectDialog::OnCommand(int id, int code, HWND) {
    switch (id) {
        case kDpCombo:
            // Other combo notifications are reported as handled but do no work.
            if (code == pw::CBN_SELCHANGE) ListProjectFiles();
            return true;
        case kDpChoose: ChooseFile(); return true;
        case kDpDelete: DeleteProject(); return true;
        default: return false;
    }
}

intptr_t CDeleteProjectDialog::OnMessage(pw::UINT msg, WPARAM, LPARAM l, bool* handled) {
    if (msg != pw::WM_NOTIFY) return 0;
    auto* hdr = reinterpret_cast<pw::NMHDR*>(l);
    if (!hdr || hdr->idFrom != static_cast<uintptr_t>(kDpList) || hdr->code != pw::LVN_ITEMCHANGED)
        return 0;
    auto* nm = reinterpret_cast<pw::NMLISTVIEW*>(l);
    // Going from unchecked 0x1000 to checked 0x2000 leaves 0x3000 after the XOR, whereas a mere
    // selection change leaves 0 and is ignored.
    if (busy || !((nm->uNewState ^ nm->uOldState) & pw::LVIS_STATEIMAGEMASK)) return 0;
    const int before = checked;
    UpdateSummary();
    // One click on a selected row's box sets every selected row alike.
    HWND list = Item(kDpList);
    const bool selected = pw::SendMessage(list, pw::LVM_GETITEMSTATE, static_cast<WPARAM>(nm->iItem), pw::LVIS_SELECTED) != 0;
    if (checked != before && selected) {
        // Each row set below raises this same notification; busy makes those nested calls return
        // early, and one recount follows the loop.
        busy = true;
        const int n = static_cast<int>(pw::SendMessage(list, pw::LVM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            // The clicked row already has its new state.
            if (i == nm->iItem || !pw::SendMessage(list, pw::LVM_GETITEMSTATE, static_cast<WPARAM>(i), pw::LVIS_SELECTED)) continue;
            pw::LVITEM it;
            // Copies just the check bits, and the mask keeps the rows' selection and focus
            // untouched.
            it.state = nm->uNewState & pw::LVIS_STATEIMAGEMASK;
            it.stateMask = pw::LVIS_STATEIMAGEMASK;
            pw::SendMessage(list, pw::LVM_SETITEMSTATE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it));
        }
        busy = false;
        UpdateSummary();
    }
    *handled = true;
    return 0;
}

void InstallDeleteProjectHooks() {
    // The active document is looked up when the command runs, not when the hook is installed. With
    // no document open, null is passed and no project is excluded from the combo box.
    GetFrameMenuHooks().deleteVirtualProject = [] {
        CQor4Doc* doc = ActiveProjectDocument();
        RunDeleteProjectDialog(doc ? doc->Project() : nullptr);
    };
}

void RunDeleteProjectDialog(ProjektInfo* current) {
    CDeleteProjectDialog dlg(current);
    dlg.DoModal();
}
