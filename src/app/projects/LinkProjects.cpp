// The link files dialog (template 706) and the CD copier's progress window (1669).
#include "app/projects/LinkProjects.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/dialogs/FileDialogs.h"
#include "app/shell/DocTemplate.h"
#include "app/shell/MainFrame.h"
#include "edit/destructive/ChannelSplit.h"
#include "edit/wave/OneTrackView.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/files/Paths.h"
#include "engine/projects/Registry.h"
#include "platform/res/Resources.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Messages.h"
#include "storage/open/OpenAudio.h"
#include "view/arrangement/ViewState.h"

namespace pw = plat::win;

namespace {

// The state LinkProc works on: it lives on the stack of LinkProjectsCommand for the whole modal
// run and is reached through DWLP_USER. Either side may be null while the dialog is open.
struct CLinkProjects {
    ProjektInfo* left = nullptr;
    ProjektInfo* right = nullptr;
    // Each list item's data is an index into this vector, so FillList rebuilds both together.
    std::vector<ProjektInfo*> listed;
};

// A wave project whose first track is mono and holds no memory-only sample kind.
bool IsLinkableMono(ProjektInfo* p) {
    SampleInfo* t = p ? HeadOf<SampleInfo>(&p->pi_TrackList) : nullptr;
    return p && p->pi_Kind == 1 && t && t->si_Channels == 1 && !(p->pi_SampleFlags & 0x8u);
}

// The part after the last backslash: "C:\Audio\L.wav" gives "L.wav", and a name without a
// backslash comes back whole.
std::string FileNameOf(ProjektInfo* p) {
    const std::string full = GetProjektFileName(p);
    const size_t slash = full.find_last_of('\\');
    return slash == std::string::npos ? full : full.substr(slash + 1);
}

// Has to run after each change of left or right, because it also decides whether OK is enabled. An
// empty side shows an empty text.
void ShowSources(pw::HWND dlg, CLinkProjects* d) {
    const int ids[2] = {kLinkLeftName, kLinkRightName};
    ProjektInfo* sources[2] = {d->left, d->right};
    for (int i = 0; i < 2; ++i) {
        std::string name = sources[i] ? std::string(GetProjektFileName(sources[i])) : std::string();
        FitPathToWindow(pw::GetDlgItem(dlg, ids[i]), &name);
        pw::SetDlgItemText(dlg, ids[i], name.c_str());
    }
    pw::EnableWindow(pw::GetDlgItem(dlg, pw::IDOK), d->left && d->right);
}

void FillList(pw::HWND dlg, CLinkProjects* d) {
    pw::HWND list = pw::GetDlgItem(dlg, kLinkList);
    pw::SendMessage(list, pw::LVM_DELETEALLITEMS, 0, 0);
    d->listed.clear();
    for (ProjektInfo* p = GI ? HeadOf<ProjektInfo>(&GI->gi_WaveProjects) : nullptr; p; p = NextOf(p)) {
        if (!IsLinkableMono(p)) continue;
        pw::LVITEM it;
        it.mask = pw::LVIF_TEXT | pw::LVIF_PARAM;
        // The size before push_back is the index this project is about to get, so the first item
        // carries 0 and p lands in listed[0].
        it.iItem = static_cast<int>(d->listed.size());
        it.text = FileNameOf(p);
        it.lParam = static_cast<pw::LPARAM>(d->listed.size());
        // The control returns the row the item really got, which can differ from iItem in a sorted
        // list. The second column is written to that row.
        const int at = static_cast<int>(pw::SendMessage(list, pw::LVM_INSERTITEM, 0, reinterpret_cast<pw::LPARAM>(&it)));
        pw::LVITEM cell;
        cell.iSubItem = 1;
        cell.text = p->pi_Folder;
        pw::SendMessage(list, pw::LVM_SETITEMTEXT, static_cast<pw::WPARAM>(at), reinterpret_cast<pw::LPARAM>(&cell));
        d->listed.push_back(p);
    }
    // The first row starts selected, so the two take buttons have a source at once.
    if (!d->listed.empty()) {
        pw::LVITEM sel;
        sel.state = sel.stateMask = pw::LVIS_SELECTED | pw::LVIS_FOCUSED;
        pw::SendMessage(list, pw::LVM_SETITEMSTATE, 0, reinterpret_cast<pw::LPARAM>(&sel));
    }
}

// The project of the selected list item while it is still open.
ProjektInfo* SelectedSource(pw::HWND dlg, CLinkProjects* d) {
    pw::HWND list = pw::GetDlgItem(dlg, kLinkList);
    // Starting at -1 searches from the first row; the result is -1 when nothing is selected.
    const intptr_t i = pw::SendMessage(list, pw::LVM_GETNEXTITEM, static_cast<pw::WPARAM>(-1), pw::LVNI_SELECTED);
    if (i < 0) return nullptr;
    const size_t k = static_cast<size_t>(pw::SendMessage(list, pw::LVM_GETITEMDATA, static_cast<pw::WPARAM>(i), 0));
    // The vector holds plain pointers, and a project can close after the list was filled. The
    // index is checked first, then the pointer, before anyone reads the project.
    if (k >= d->listed.size() || !IsProjektValid(d->listed[k])) return nullptr;
    return d->listed[k];
}

// Returns 1 for messages it handled and 0 for the rest. The state pointer is null until
// WM_INITDIALOG stores it.
intptr_t LinkProc(pw::HWND dlg, pw::UINT msg, pw::WPARAM w, pw::LPARAM l) {
    auto* d = reinterpret_cast<CLinkProjects*>(pw::GetWindowLongPtr(dlg, pw::DWLP_USER));
    switch (msg) {
        case pw::WM_INITDIALOG: {
            pw::SetWindowLongPtr(dlg, pw::DWLP_USER, l);
            d = reinterpret_cast<CLinkProjects*>(l);
            pw::HWND list = pw::GetDlgItem(dlg, kLinkList);
            // Whole rows are chosen; a name cut short by its column shows in full as a tip.
            pw::SendMessage(list, pw::LVM_SETEXTENDEDLISTVIEWSTYLE, pw::LVS_EX_FULLROWSELECT | pw::LVS_EX_LABELTIP,
                            pw::LVS_EX_FULLROWSELECT | pw::LVS_EX_LABELTIP);
            const int titles[2] = {kLinkListTitle0, kLinkListTitle1}, widths[2] = {150, 288};
            for (int i = 0; i < 2; ++i) {
                pw::LVCOLUMN c;
                c.text = pw::GetDlgItemString(dlg, titles[i]);
                c.cx = widths[i];
                pw::SendMessage(list, pw::LVM_INSERTCOLUMN, static_cast<pw::WPARAM>(i), reinterpret_cast<pw::LPARAM>(&c));
            }
            FillList(dlg, d);
            ShowSources(dlg, d);
            return 1;
        }
        case pw::WM_COMMAND:
            if (!d) return 0;
            switch (pw::LOWORD(w)) {
                case kLinkTakeLeft:
                case kLinkTakeRight:
                    // Without a usable selection the side keeps the project it had.
                    if (ProjektInfo* p = SelectedSource(dlg, d)) (pw::LOWORD(w) == kLinkTakeLeft ? d->left : d->right) = p;
                    ShowSources(dlg, d);
                    return 1;
                case kLinkSwap:
                    std::swap(d->left, d->right);
                    ShowSources(dlg, d);
                    return 1;
                case kLinkLoadFile:
                    // File > Import Audio... of the program, then the list again.
                    if (CMainFrame* f = GetMainFrame()) pw::SendMessage(f->Handle(), pw::WM_COMMAND, 32803, 0);
                    // SendMessage returns only after the import command has run, so the refill
                    // already sees the projects it opened.
                    FillList(dlg, d);
                    // Sides whose project was closed meanwhile are emptied before ShowSources asks
                    // for their file names.
                    if (d->left && !IsProjektValid(d->left)) d->left = nullptr;
                    if (d->right && !IsProjektValid(d->right)) d->right = nullptr;
                    ShowSources(dlg, d);
                    return 1;
                case pw::IDOK:
                    // OK with an empty side leaves the dialog open, whatever the state of the
                    // button.
                    if (d->left && d->right) pw::EndDialog(dlg, pw::IDOK);
                    return 1;
                case pw::IDCANCEL: pw::EndDialog(dlg, pw::IDCANCEL); return 1;
                default: return 0;
            }
        default: return 0;
    }
}

// The mono source an object plays, or none.
ProjektInfo* MonoSourceOf(PlayListEntry* o) {
    ProjektInfo* s = o ? o->ple_Source : nullptr;
    return IsLinkableMono(s) ? s : nullptr;
}

// The wave project and window [start, start + length) of a source; a source shown
// through a one-track view is read through it, its objects first made one object.
void SourceWindow(ProjektInfo* p, ProjektInfo** wave, int32_t* start, int32_t* length) {
    *wave = p;
    *start = 0;
    *length = p->pi_Length;
    if (!GI) return;
    for (ProjektInfo* v = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects); v; v = NextOf(v)) {
        // The first view that shows p decides. If its range cannot be prepared, the whole of p
        // stays the result.
        if (!IsWaveView(v) || v->pi_ShownWave != p) continue;
        std::string name;
        int32_t s = 0, e = 0;
        PlayListEntry* o = nullptr;
        // The range end becomes a length: s = 44100 and e = 132300 give start 44100 and length
        // 88200 within the object's own source.
        if (PrepareRangeObject(v, 34, &name, &s, &e, &o, 0, v->pi_Length) && o && o->ple_Source) {
            *wave = o->ple_Source;
            *start = s;
            *length = e - s;
        }
        return;
    }
}

}  // namespace

// Presets the two sides from the project, lets the user change them, then joins what was chosen.
// Only a project of kind 2 sets `into` and receives the result as an object; with a null project
// the dialog starts empty.
bool LinkProjectsCommand(ProjektInfo* pi) {
    CLinkProjects d;
    ProjektInfo* into = nullptr;
    if (pi && (IsWaveProject(pi) || IsWaveView(pi))) {
        // A view stands for the wave it shows, so the mono test is made on that wave.
        ProjektInfo* w = IsWaveView(pi) && pi->pi_ShownWave ? pi->pi_ShownWave : pi;
        if (IsLinkableMono(w)) d.left = w;
    } else if (pi && pi->pi_Kind == 2) {
        into = pi;
        // The first selected object in track order, then the next selected after it.
        PlayListEntry* first = nullptr;
        // With A selected on the first track and B and C on the second, A goes left, B goes right
        // and C is ignored.
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
            for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
                if (o->ple_Kind != PLE_OBJECT || !(o->ple_Flags & PLE_SELECTED)) continue;
                if (!first) {
                    first = o;
                    // An object without a linkable source still uses up its turn: left stays empty
                    // and the next selected object goes right.
                    d.left = MonoSourceOf(o);
                } else {
                    d.right = MonoSourceOf(o);
                    goto presetDone;
                }
            }
    presetDone:;
    }
    CMainFrame* frame = GetMainFrame();
    if (plat::res::DialogBoxParam(kLinkTemplate, frame ? frame->Handle() : nullptr, &LinkProc,
                                  reinterpret_cast<pw::LPARAM>(&d)) != pw::IDOK)
        return false;
    // Checked again because SourceWindow reads the projects through these pointers.
    if (!IsProjektValid(d.left) || !IsProjektValid(d.right)) return false;
    ProjektInfo *lw = nullptr, *rw = nullptr;
    int32_t ls = 0, ll = 0, rs = 0, rl = 0;
    SourceWindow(d.left, &lw, &ls, &ll);
    SourceWindow(d.right, &rw, &rs, &rl);
    ProjektInfo* joined = nullptr;
    // The shorter window sets the joined length: 441000 and 400000 give 400000, so neither side is
    // read past its end.
    if (!JoinMonoProjects(lw, rw, ls, rs, std::min(ll, rl), into ? 1 : 0, 1, 0, &joined) || !joined) return false;
    if (into) InsertWaveIntoVirtualProjekt(joined, into, nullptr, static_cast<FileTypeCode>(101), 0);
    // A stereo project made on its own is shown in a window of its own.
    else if (!joined->pi_Window) OpenProjectWindowFor(joined);
    return true;
}

// ---- the CD copier's progress window ----

namespace {
// Runs first while CreateDialogParam is still working, before hwnd_ is set, so it uses only the
// handle passed in.
intptr_t CopyProc(pw::HWND dlg, pw::UINT msg, pw::WPARAM w, pw::LPARAM l) {
    auto* d = reinterpret_cast<CCopyDlg*>(pw::GetWindowLongPtr(dlg, pw::DWLP_USER));
    switch (msg) {
        case pw::WM_INITDIALOG:
            pw::SetWindowLongPtr(dlg, pw::DWLP_USER, l);
            // The bar counts tenths of a percent, matching the factor 10 in SetProgress.
            pw::SendDlgItemMessage(dlg, kCopyProgress, pw::PBM_SETRANGE32, 0, 1000);
            return 1;
        case pw::WM_COMMAND:
            if (pw::LOWORD(w) == pw::IDCANCEL && d) {
                // The flag outlives the window, so the copier can still poll it. A modeless dialog
                // is closed with DestroyWindow, not EndDialog.
                d->cancelled = 1;
                pw::DestroyWindow(dlg);
                return 1;
            }
            return 0;
        default: return 0;
    }
}
}  // namespace

// If creation fails, hwnd_ stays null and the setters do nothing.
CCopyDlg::CCopyDlg(pw::HWND owner) {
    hwnd_ = plat::res::CreateDialogParam(kCopyTemplate, owner, &CopyProc, reinterpret_cast<pw::LPARAM>(this));
    if (hwnd_) pw::ShowWindow(hwnd_, pw::SW_SHOW);
}

CCopyDlg::~CCopyDlg() {
    // Cancel may have destroyed the window already, while hwnd_ keeps the old handle.
    if (hwnd_ && pw::IsWindow(hwnd_)) {
        // Detached first, so messages sent during destruction find no object.
        pw::SetWindowLongPtr(hwnd_, pw::DWLP_USER, 0);
        pw::DestroyWindow(hwnd_);
    }
}

// 42.56 shows as "42.6 %" and puts the bar at 425, since the text rounds and the cast cuts off.
void CCopyDlg::SetProgress(double percent) {
    if (!hwnd_ || !pw::IsWindow(hwnd_)) return;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %%", percent);
    pw::SetDlgItemText(hwnd_, kCopyPercent, text);
    pw::SendDlgItemMessage(hwnd_, kCopyProgress, pw::PBM_SETPOS, static_cast<pw::WPARAM>(percent * 10), 0);
}

// The three states are independent, so reading and writing can show together. After Cancel the
// call has no effect.
void CCopyDlg::SetStates(bool reading, bool writing, bool synchronising) {
    if (!hwnd_ || !pw::IsWindow(hwnd_)) return;
    pw::CheckDlgButton(hwnd_, kCopyReading, reading);
    pw::CheckDlgButton(hwnd_, kCopyWriting, writing);
    pw::CheckDlgButton(hwnd_, kCopySync, synchronising);
}

void CCopyDlg::AddLine(const char* text) {
    if (!hwnd_ || !pw::IsWindow(hwnd_)) return;
    pw::SendDlgItemMessage(hwnd_, kCopyList, pw::LB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(text));
}
