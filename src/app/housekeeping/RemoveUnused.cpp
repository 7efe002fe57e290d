/*
 * Lets the user pick which wave projects lose their unused samples and passes the choice on as a
 * mark in each project's flags. FillList builds the rows through AddProject, and each row's item
 * data is an index into the parallel vectors projects and unusedKb. UpdateSummary walks the rows,
 * adds up the sizes and sets or clears the marks, so it has to run after every change of a check.
 * The busy flag keeps the dialog's own list changes from being taken for clicks. A new margin is
 * stored at once and the list is refilled, and RunRemoveUnusedDialog puts the old margin back on
 * Cancel.
 */
#include "app/housekeeping/RemoveUnused.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/housekeeping/OptionDialogs.h"
#include "edit/wave/RemoveUnused.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/files/Paths.h"
#include "fxdialogs/FxPresets.h"
#include "platform/res/Resources.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Messages.h"
#include "ui/time/TimeText.h"
#include "view/commands/EditRules.h"

namespace pw = plat::win;
using pw::HWND;
using pw::LPARAM;
using pw::WPARAM;

namespace {

constexpr int kStrSummary = 1134;
constexpr uint32_t kSkipMark = 0x20000u;

std::string Bytes(int64_t bytes) {
    char t[64];
    FormatByteSize(bytes, t, sizeof t);
    return t;
}

bool BeginsWithNoCase(const std::string& s, const std::string& prefix) {
    // An empty prefix matches nothing; otherwise an unset temporary or preset folder would exclude
    // every project from the list.
    return !prefix.empty() && s.size() >= prefix.size() && strncasecmp(s.c_str(), prefix.c_str(), prefix.size()) == 0;
}

bool IsChecked(HWND list, int i) {
    // A list view with check boxes keeps the check as a state image: 1 is unchecked, 2 is checked.
    return pw::SendMessage(list, pw::LVM_GETITEMSTATE, static_cast<WPARAM>(i), pw::LVIS_STATEIMAGEMASK) ==
           static_cast<LPARAM>(pw::INDEXTOSTATEIMAGEMASK(2));
}

}  // namespace

CRemoveUnusedSamples::CRemoveUnusedSamples(ProjektInfo* only, HWND parent) : DialogWindow(2199, parent), only(only) {}

bool CRemoveUnusedSamples::OnInitDialog() {
    HWND list = Item(kRuList);
    pw::SendMessage(list, pw::LVM_SETEXTENDEDLISTVIEWSTYLE, pw::LVS_EX_FULLROWSELECT | pw::LVS_EX_CHECKBOXES,
                    pw::LVS_EX_FULLROWSELECT | pw::LVS_EX_CHECKBOXES);
    const int widths[4] = {55, 390, 63, 63};
    const int formats[4] = {pw::LVCFMT_CENTER, pw::LVCFMT_LEFT, pw::LVCFMT_RIGHT, pw::LVCFMT_RIGHT};
    for (int i = 0; i < 4; ++i) {
        pw::LVCOLUMN c;
        // The column titles are the texts of dialog items 1002 to 1005, so the template decides
        // their wording.
        c.text = pw::GetDlgItemString(Handle(), kRuHeadings + i);
        c.cx = widths[i];
        c.fmt = formats[i];
        pw::SendMessage(list, pw::LVM_INSERTCOLUMN, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&c));
    }
    margin = RemoveUnusedMargin();
    pw::SetDlgItemText(Handle(), kRuMargin, std::to_string(margin).c_str());
    FillList();
    return true;
}

// Bytes per sample position, judged by the first track: with pi_Mode 2, 16 bits and si_Channels 0
// this is 2 * 2 * 1 = 4. Without a track it is 0.
int64_t CRemoveUnusedSamples::FrameBytes(ProjektInfo* pi) const {
    SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
    if (!first) return 0;
    return static_cast<int64_t>(pi->pi_Mode) * (first->si_Bits / 8) * std::max<int32_t>(1, first->si_Channels);
}

void CRemoveUnusedSamples::AddProject(ProjektInfo* pi) {
    // Left out: a compressed source that cannot be written back, the RAM and memory
    // kinds (1 and 8), a project marked by bit 31 and one without a track.
    if (IsProjectSourceReadOnly(pi) || (pi->pi_SampleFlags & (SF_RAM | SF_MIDI)) || (pi->pi_Flags & 0x80000000u) ||
        !HeadOf<SampleInfo>(&pi->pi_TrackList))
        return;
    const int64_t unused = GetRemovableLength(pi);
    // One second or more of unused samples puts the project at the top, checked: at 44100 Hz,
    // 44100 qualifies and 44099 does not. Each such row goes in at position 0, above those added
    // earlier.
    const bool top = unused >= pi->pi_SampleRate;
    const int64_t frame = FrameBytes(pi);
    HWND list = Item(kRuList);
    const int count = static_cast<int>(pw::SendMessage(list, pw::LVM_GETITEMCOUNT, 0, 0));
    pw::LVITEM it;
    it.mask = pw::LVIF_TEXT | pw::LVIF_PARAM | pw::LVIF_STATE;
    it.iItem = top ? 0 : count;
    // The index this project will get in the vectors by the push_back calls below. Row numbers
    // cannot serve for this, because inserting at the top shifts the rows.
    it.lParam = static_cast<LPARAM>(projects.size());
    it.state = pw::INDEXTOSTATEIMAGEMASK(top ? 2 : 1);
    it.stateMask = pw::LVIS_STATEIMAGEMASK;
    const int at = static_cast<int>(pw::SendMessage(list, pw::LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&it)));
    const std::string texts[3] = {GetProjektFileName(pi), Bytes(pi->pi_Length * frame), Bytes(unused * frame)};
    for (int k = 0; k < 3; ++k) {
        pw::LVITEM cell;
        // Column 0 holds just the check box; name, total and unused size fill columns 1 to 3.
        cell.iSubItem = k + 1;
        cell.text = texts[k];
        pw::SendMessage(list, pw::LVM_SETITEMTEXT, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&cell));
    }
    projects.push_back(pi);
    // Whole kilobytes, rounded down: 1500 bytes become 1, which the summary counts as 1024 bytes.
    unusedKb.push_back(unused * frame / 1024);
}

void CRemoveUnusedSamples::FillList() {
    // Inserting rows raises change notifications; while busy is set they do not start a summary
    // over a half-built list.
    busy = true;
    projects.clear();
    unusedKb.clear();
    pw::SendMessage(Item(kRuList), pw::LVM_DELETEALLITEMS, 0, 0);
    if (only) {
        AddProject(only);
    } else if (GI) {
        // The program's own files (its effect presets and its temporary folder) are never offered.
        const std::string temp = GetTempFolder();
        std::string presets;
        BuildFxPresetPath(&presets, nullptr, nullptr);
        for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); p; p = NextOf(p)) {
            std::string folder = p->pi_Folder;
            // The closing backslash lets a project lying directly in an excluded folder match a
            // prefix that ends in one.
            if (folder.empty() || folder.back() != '\\') folder += '\\';
            if (BeginsWithNoCase(folder, temp) || BeginsWithNoCase(folder, presets)) continue;
            AddProject(p);
        }
    }
    // Has to be cleared first, since UpdateSummary returns at once while busy is set.
    busy = false;
    UpdateSummary();
}

void CRemoveUnusedSamples::UpdateSummary() {
    if (busy) return;
    HWND list = Item(kRuList);
    const int n = static_cast<int>(pw::SendMessage(list, pw::LVM_GETITEMCOUNT, 0, 0));
    int64_t complete = 0, unused = 0, remove = 0;
    checked = 0;
    for (int i = 0; i < n; ++i) {
        const size_t k = static_cast<size_t>(pw::SendMessage(list, pw::LVM_GETITEMDATA, static_cast<WPARAM>(i), 0));
        // Skips a row whose item data is no valid index into the vectors.
        if (k >= projects.size()) continue;
        ProjektInfo* pi = projects[k];
        complete += pi->pi_Length * FrameBytes(pi);
        unused += unusedKb[k] * 1024;
        if (IsChecked(list, i)) {
            remove += unusedKb[k] * 1024;
            ++checked;
            // The marks follow the checks on every pass, so the projects already carry the current
            // choice when the dialog closes.
            pi->pi_Flags2 &= ~kSkipMark;
        } else {
            pi->pi_Flags2 |= kSkipMark;
        }
    }
    char text[300];
    std::snprintf(text, sizeof text, LoadResString(kStrSummary), Bytes(complete).c_str(), Bytes(unused).c_str(),
                  Bytes(remove).c_str());
    pw::SetDlgItemText(Handle(), kRuSummary, text);
}

bool CRemoveUnusedSamples::OnCommand(int id, int code, HWND) {
    // Acts when the focus leaves the field, not on each keystroke, because refilling measures
    // every project again.
    if (id != kRuMargin || code != pw::EN_KILLFOCUS) return false;
    const std::string text = pw::GetDlgItemString(Handle(), kRuMargin);
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // Text such as "100x" leaves *end at the x; bad input is not stored here and is reported by
    // OnOK.
    if (text.empty() || *end || value < 0 || value > 441000) return true;
    // The unused sizes depend on the margin: the list is filled anew at once.
    if (value != RemoveUnusedMargin()) {
        SetRemoveUnusedMargin(static_cast<int32_t>(value));
        FillList();
    }
    return true;
}

intptr_t CRemoveUnusedSamples::OnMessage(pw::UINT msg, WPARAM, LPARAM l, bool* handled) {
    if (msg != pw::WM_NOTIFY) return 0;
    auto* hdr = reinterpret_cast<pw::NMHDR*>(l);
    if (!hdr || hdr->idFrom != static_cast<uintptr_t>(kRuList) || hdr->code != pw::LVN_ITEMCHANGED) return 0;
    auto* nm = reinterpret_cast<pw::NMLISTVIEW*>(l);
    // Selection and focus changes raise the same notification; the XOR lets through just those
    // where the check image differs.
    if (busy || !((nm->uNewState ^ nm->uOldState) & pw::LVIS_STATEIMAGEMASK)) return 0;
    // Taken before UpdateSummary overwrites `checked`; the two counts show whether the click
    // really changed the number of checks.
    const int before = checked;
    UpdateSummary();
    busy = true;
    ApplyCheckToSelection(Item(kRuList), nm->iItem, nm->uNewState, before, checked);
    busy = false;
    // The first count saw the clicked row alone; this one includes the rows that
    // ApplyCheckToSelection changed.
    if (checked != before) UpdateSummary();
    *handled = true;
    return 0;
}

void ApplyCheckToSelection(HWND list, int row, pw::UINT newState, int before, int after) {
    // A click on the box of an unselected row concerns that row only.
    if (after == before || !pw::SendMessage(list, pw::LVM_GETITEMSTATE, static_cast<WPARAM>(row), pw::LVIS_SELECTED)) return;
    const int n = static_cast<int>(pw::SendMessage(list, pw::LVM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        if (i == row || !pw::SendMessage(list, pw::LVM_GETITEMSTATE, static_cast<WPARAM>(i), pw::LVIS_SELECTED)) continue;
        pw::LVITEM it;
        it.state = newState & pw::LVIS_STATEIMAGEMASK;
        // The mask limits the change to the check image, so the rows stay selected.
        it.stateMask = pw::LVIS_STATEIMAGEMASK;
        pw::SendMessage(list, pw::LVM_SETITEMSTATE, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&it));
    }
}

void CRemoveUnusedSamples::DoDataExchange(pw::DataExchange& dx) {
    dx.Text(kRuMargin, margin);
    dx.MinMax(kRuMargin, margin, 0, 441000);
}

void CRemoveUnusedSamples::OnOK() {
    // A margin outside its range is named and the dialog stays open on the field.
    if (!UpdateData(true)) return;
    // The field may still hold a value that OnCommand has not stored; the refill then resets the
    // checks to their defaults for the new margin.
    if (margin != RemoveUnusedMargin()) {
        SetRemoveUnusedMargin(margin);
        FillList();
    }
    UpdateSummary();
    EndDialog(1);
}

int RunRemoveUnusedDialog(ProjektInfo* only) {
    const int32_t before = RemoveUnusedMargin();
    CRemoveUnusedSamples dlg(only);
    if (dlg.DoModal() == 1) {
        SetRemoveUnusedMargin(dlg.margin);
        return 1;
    }
    // OnCommand may have stored new margins while the dialog was open, so Cancel has to write the
    // old one back.
    SetRemoveUnusedMargin(before);
    return 2;
}
