/*
 * Gathers the wave files that a virtual project uses from outside its folder and copies or moves
 * the checked ones into it. FillList turns the registered wave projects into list rows,
 * UpdateSummary recounts checks, needed bytes and free space, and OnOK acts on that verdict,
 * transferring one file at a time under a name from CollectTargetName. Each row's item data is an
 * index into projects and sizeKb, so the two vectors must stay parallel while the rows exist. The
 * busy flag keeps notifications raised by the dialog's own list changes from starting another
 * recount.
 */
#include "edit/objects/ObjectEditHooks.h"
#include "app/housekeeping/CollectFiles.h"

#include <strings.h>

#include <cctype>
#include <cstdio>

#include "app/dialogs/AbortWindow.h"
#include "app/housekeeping/OptionDialogs.h"
#include "app/housekeeping/RemoveUnused.h"
#include "audio/play/PlayCache.h"
#include "audio/play/PlayControl.h"
#include "edit/wave/CompleteSave.h"
#include "edit/wave/WaveExchange.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/files/Paths.h"
#include "engine/base/Progress.h"
#include "engine/projects/Registry.h"
#include "engine/files/WaveFile.h"
#include "platform/os/files/Path.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Messages.h"
#include "storage/open/OpenProjects.h"
#include "ui/time/TimeText.h"
#include "view/arrangement/ProjectCaption.h"
#include "view/arrangement/ViewState.h"
#include "view/commands/EditRules.h"

namespace pw = plat::win;
using pw::HWND;
using pw::LPARAM;
using pw::WPARAM;

std::function<int64_t(const std::string&)> g_collectFreeBytes = [](const std::string& folder) {
    return plat::os::DiskFreeBytes(folder);
};

namespace {

constexpr int kStrSpace = 408, kStrDone = 409, kStrProgress = 410, kStrNoSpace = 412, kStrSkipped = 411;

std::string Bytes(int64_t bytes) {
    char t[64];
    FormatByteSize(bytes, t, sizeof t);
    return t;
}

// An empty prefix counts as no match, although zero compared characters would otherwise be equal.
bool BeginsWithNoCase(const std::string& s, const std::string& prefix) {
    return !prefix.empty() && s.size() >= prefix.size() && strncasecmp(s.c_str(), prefix.c_str(), prefix.size()) == 0;
}

std::string WithSlash(std::string f) {
    if (f.empty() || f.back() != '\\') f += '\\';
    return f;
}

// A check box is a state image: index 1 is unchecked, index 2 checked. The macro shifts the index
// into bits 12 to 15, so a checked row reads 0x2000.
bool IsChecked(HWND list, int i) {
    return pw::SendMessage(list, pw::LVM_GETITEMSTATE, static_cast<WPARAM>(i), pw::LVIS_STATEIMAGEMASK) ==
           static_cast<LPARAM>(pw::INDEXTOSTATEIMAGEMASK(2));
}

}  // namespace

// The folder must end in a backslash, because the file name is simply appended. If "Kick.wav" is
// taken, the tries run "Kick_00.wav", "Kick_01.wav" and so on; a name without a dot gets the
// suffix at its end. Whether a name is taken is decided by the exists callback alone.
std::string CollectTargetName(const std::string& folder, const std::string& source,
                              const std::function<bool(const std::string&)>& exists) {
    const size_t slash = source.rfind('\\');
    const std::string file = slash == std::string::npos ? source : source.substr(slash + 1);
    const size_t dot = file.rfind('.');
    const std::string ext = dot == std::string::npos ? std::string() : file.substr(dot);
    std::string base = file.substr(0, file.size() - ext.size());
    std::string target = folder + file;
    if (!exists(target)) return target;
    if (base.size() > 3 && base[base.size() - 3] == '_') {
        if (std::isdigit(static_cast<unsigned char>(base.back()))) base.pop_back();
        if (std::isdigit(static_cast<unsigned char>(base.back()))) base.pop_back();
    }
    for (int attempt = 0; attempt < 1000; ++attempt) {
        char suffix[16];
        // %02d is a minimum width, so attempt 100 gives "_100" and the last one "_999".
        std::snprintf(suffix, sizeof suffix, "_%02d", attempt);
        target = folder + base + suffix + ext;
        if (!exists(target)) return target;
    }
    return {};
}

CCopyOutsideWaves::CCopyOutsideWaves(ProjektInfo* vip, HWND parent) : DialogWindow(720, parent), vip(vip) {}

bool CCopyOutsideWaves::Moving() const { return pw::IsDlgButtonChecked(Handle(), kCcMove) != 0; }

bool CCopyOutsideWaves::OnInitDialog() {
    target = WithSlash(vip->pi_Folder);
    pw::SetDlgItemText(Handle(), kCcTarget, target.c_str());
    // Bit 0x40 holds the copy or move choice from the last OK.
    const bool move = (HousekeepingFlags6() & 0x40u) != 0;
    pw::CheckDlgButton(Handle(), kCcCopy, move ? 0 : 1);
    pw::CheckDlgButton(Handle(), kCcMove, move ? 1 : 0);
    HWND list = Item(kCcList);
    pw::SendMessage(list, pw::LVM_SETEXTENDEDLISTVIEWSTYLE, pw::LVS_EX_FULLROWSELECT | pw::LVS_EX_CHECKBOXES,
                    pw::LVS_EX_FULLROWSELECT | pw::LVS_EX_CHECKBOXES);
    const int widths[3] = {65, 450, 63}, formats[3] = {pw::LVCFMT_CENTER, pw::LVCFMT_LEFT, pw::LVCFMT_RIGHT};
    for (int i = 0; i < 3; ++i) {
        pw::LVCOLUMN c;
        c.text = pw::GetDlgItemString(Handle(), kCcHeadings + i);
        c.cx = widths[i];
        c.fmt = formats[i];
        pw::SendMessage(list, pw::LVM_INSERTCOLUMN, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&c));
    }
    FillList();
    return true;
}

void CCopyOutsideWaves::FillList() {
    // Inserting rows raises LVN_ITEMCHANGED. While busy is set those notifications are ignored, so
    // no recount meets a half-filled list.
    busy = true;
    projects.clear();
    sizeKb.clear();
    HWND list = Item(kCcList);
    pw::SendMessage(list, pw::LVM_DELETEALLITEMS, 0, 0);
    for (ProjektInfo* p = GI ? HeadOf<ProjektInfo>(&GI->gi_WaveProjects) : nullptr; p; p = NextOf(p)) {
        if (!(p->pi_SampleFlags & SF_FILE) || !ProjektUsesProjekt(vip, p)) continue;
        // Both sides end in a backslash, so a target of "C:\Song\" does not match "C:\Songs\",
        // while a file in "C:\Song\Takes\" counts as already inside.
        if (BeginsWithNoCase(WithSlash(p->pi_Folder), target)) continue;
        const std::string name = GetProjektFileName(p);
        const int64_t size = GetLargeWaveFileSize(name);
        pw::LVITEM it;
        it.mask = pw::LVIF_TEXT | pw::LVIF_PARAM | pw::LVIF_STATE;
        it.iItem = static_cast<int>(projects.size());
        // Taken before the push_back below, so the number equals the position this project is
        // about to get in both vectors.
        it.lParam = static_cast<LPARAM>(projects.size());
        // Sources reported as read-only start unchecked; the others start checked.
        it.state = pw::INDEXTOSTATEIMAGEMASK(IsProjectSourceReadOnly(p) ? 1 : 2);
        it.stateMask = pw::LVIS_STATEIMAGEMASK;
        const int at = static_cast<int>(pw::SendMessage(list, pw::LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&it)));
        const std::string texts[2] = {name, Bytes(size)};
        for (int k = 0; k < 2; ++k) {
            pw::LVITEM cell;
            cell.iSubItem = k + 1;
            cell.text = texts[k];
            pw::SendMessage(list, pw::LVM_SETITEMTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&cell));
        }
        projects.push_back(p);
        // Whole kilobytes, rounded down: 1500 bytes are kept as 1 and count as 1024 in the
        // summary.
        sizeKb.push_back(size / 1024);
    }
    busy = false;
    // Must follow the reset of busy, since UpdateSummary returns at once while it is set.
    UpdateSummary();
}

// Besides the text, this renews checked and enoughSpace and writes the choice into the projects
// themselves: bit 0x20000 of pi_Flags2 is set for an unchecked row and cleared for a checked one.
void CCopyOutsideWaves::UpdateSummary() {
    if (busy) return;
    HWND list = Item(kCcList);
    const int n = static_cast<int>(pw::SendMessage(list, pw::LVM_GETITEMCOUNT, 0, 0));
    int64_t needed = 0;
    checked = 0;
    const bool moving = Moving();
    for (int i = 0; i < n; ++i) {
        const size_t k = static_cast<size_t>(pw::SendMessage(list, pw::LVM_GETITEMDATA, static_cast<WPARAM>(i), 0));
        if (k >= projects.size()) continue;
        ProjektInfo* p = projects[k];
        if (IsChecked(list, i)) {
            // A move within one drive renames; only a copy or a move across drives needs room.
            const std::string folder = p->pi_Folder;
            const bool otherDrive = folder.empty() || target.empty() ||
                                    std::toupper(static_cast<unsigned char>(folder[0])) !=
                                        std::toupper(static_cast<unsigned char>(target[0])) ||
                                    plat::os::FileSystemOf(folder, false, nullptr) !=
                                        plat::os::FileSystemOf(target, false, nullptr);
            // A checked file of 3000 KB adds 3072000 bytes when copied and 0 when moved within the
            // drive.
            if (!moving || otherDrive) needed += sizeKb[k] * 1024;
            ++checked;
            p->pi_Flags2 &= ~0x20000u;
        } else {
            p->pi_Flags2 |= 0x20000u;
        }
    }
    const int64_t free = g_collectFreeBytes(target);
    // The text names a drive by its letter; here the file system is named by where it
    // is mounted.
    std::string format = LoadResString(kStrSpace);
    // The drive is passed as a string below, so a %c left in the format would misread the pointer.
    // The resource text must take drive, needed and free in this order.
    if (const size_t at = format.find("%c"); at != std::string::npos) format[at + 1] = 's';
    const std::string drive = plat::os::MountPointOf(target);
    char text[600];
    std::snprintf(text, sizeof text, format.c_str(), drive.c_str(), Bytes(needed).c_str(), Bytes(free).c_str());
    pw::SetDlgItemText(Handle(), kCcSummary, text);
    // Strictly less: a need equal to the free space is refused.
    enoughSpace = needed < free;
}

bool CCopyOutsideWaves::OnCommand(int id, int, HWND) {
    if (id != kCcCopy && id != kCcMove) return false;
    pw::CheckDlgButton(Handle(), kCcCopy, id == kCcCopy ? 1 : 0);
    pw::CheckDlgButton(Handle(), kCcMove, id == kCcMove ? 1 : 0);
    // Needed space depends on copy or move, so switching requires a recount even though no check
    // changed.
    UpdateSummary();
    return true;
}

intptr_t CCopyOutsideWaves::OnMessage(pw::UINT msg, WPARAM, LPARAM l, bool* handled) {
    if (msg != pw::WM_NOTIFY) return 0;
    auto* hdr = reinterpret_cast<pw::NMHDR*>(l);
    if (!hdr || hdr->idFrom != static_cast<uintptr_t>(kCcList) || hdr->code != pw::LVN_ITEMCHANGED) return 0;
    auto* nm = reinterpret_cast<pw::NMLISTVIEW*>(l);
    // The XOR leaves the check bits that differ, so a change of selection or focus alone is
    // ignored.
    if (busy || !((nm->uNewState ^ nm->uOldState) & pw::LVIS_STATEIMAGEMASK)) return 0;
    const int before = checked;
    UpdateSummary();
    // Silences the notifications raised while ApplyCheckToSelection changes other rows; the
    // recount after it covers them all at once.
    busy = true;
    ApplyCheckToSelection(Item(kCcList), nm->iItem, nm->uNewState, before, checked);
    busy = false;
    if (checked != before) UpdateSummary();
    *handled = true;
    return 0;
}

void CCopyOutsideWaves::OnOK() {
    // Refreshes enoughSpace, so the test below uses the free space as it is now.
    UpdateSummary();
    const bool moving = Moving();
    SetHousekeepingFlags6(0x40u, moving);
    if (busy) return;
    if (!enoughSpace) {
        ShowMessageRes(kStrNoSpace, 0);
        return;
    }
    // Messages are pumped during the run, and an enabled OK could start a second run inside the
    // first.
    pw::EnableWindow(Item(pw::IDOK), false);
    pw::EnableWindow(Item(pw::IDCANCEL), false);
    StopPlay(0);
    ReleaseAllSampleCaches();
    // KeepRunning is the stop signal: the loop ends once it becomes 0. It is set to 1 again at the
    // end, so an abort here does not carry over.
    KeepRunning = 1;
    // Escape is polled inside each file's copy too (see CopyWaveProject).
    const int32_t polling = AbortPolling;
    AbortPolling = 1;
    int done = 0;
    {
        // The inner block destroys the progress window before the closing messages appear.
        CAbortWindow progress(LoadResString(kStrProgress));
        PumpMessages();  // the progress window paints before the first file
        HWND list = Item(kCcList);
        const int n = static_cast<int>(pw::SendMessage(list, pw::LVM_GETITEMCOUNT, 0, 0));
        for (int i = 0; i < n && KeepRunning; ++i) {
            if (!IsChecked(list, i)) continue;
            const size_t k = static_cast<size_t>(pw::SendMessage(list, pw::LVM_GETITEMDATA, static_cast<WPARAM>(i), 0));
            ProjektInfo* p = projects[k];
            const std::string source = GetProjektFileName(p);
            const std::string name = CollectTargetName(target, source, [](const std::string& f) {
                return plat::os::FileExistsWin(f);
            });
            if (name.empty()) {
                // A thousand names are taken: the file stays where it is.
                skipped.push_back(source);
                continue;
            }
            if (moving) {
                MoveWaveProjectFiles(p, name);
            } else {
                ProjektInfo* copy = CopyWaveProject(p, name, 0, 0, 1);
                // An abort during a copy removes the files under the new name and leaves the
                // source project open.
                if (!KeepRunning) {
                    DeleteWaveFiles(name.c_str());
                    break;
                }
                // The source is closed only when the copy produced a different project; a null
                // result or p itself leaves it open.
                if (copy && copy != p) CloseProjekt(p, 0);
            }
            if (!KeepRunning) break;
            ++done;
            // Two of four checked files done give 0.5. The test for zero avoids a division by
            // zero.
            progress.SetProgress(checked ? static_cast<double>(done) / checked : 1.0);
        }
    }
    AbortPolling = polling;
    for (const std::string& s : skipped) {
        char text[600];
        std::snprintf(text, sizeof text, LoadResString(kStrSkipped), s.c_str());
        ShowMessage(text, 0);
    }
    // After an abort KeepRunning is no longer 1, so the completion message is not shown.
    if (done > 0 && KeepRunning == 1) {
        ShowMessageRes(kStrDone, 0);
        ++vip->pi_Changed;
        CountProjectChange(vip);
    }
    KeepRunning = 1;
    EndDialog(pw::IDOK);
}

void RunCollectProjectFilesDialog(ProjektInfo* vip) {
    if (!vip || vip->pi_Kind != 2 || IsWaveView(vip)) return;
    CCopyOutsideWaves dlg(vip);
    dlg.DoModal();
}
