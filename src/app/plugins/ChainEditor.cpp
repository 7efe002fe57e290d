// The plug-in chain editor, the host options and the offline processing (see
// ChainEditor.h).
#include "app/plugins/ChainEditor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

#include "app/dialogs/GreyedTip.h"
#include "app/offline/OfflineCommands.h"
#include "app/settings/Options.h"
#include "app/settings/Settings.h"
#include "audio/play/PlayControl.h"
#include "engine/EngineSettings.h"
#include "edit/objects/ObjectLookup.h"
#include "audio/play/PlaybackThread.h"
#include "audio/devices/AudioUnits.h"
#include "audio/sync/SyncState.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "engine/samples/VPointer.h"
#include "edit/destructive/OfflineProcessing.h"
#include "fxdialogs/FxPresets.h"
#include "platform/os/files/Path.h"
#include "platform/win/dialogs/CommonDialogs.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/dialogs/DialogClass.h"
#include "platform/win/windows/Messages.h"
#include "plugins/DxChainStore.h"
#include "plugins/PluginAutomation.h"
#include "plugins/DxPluginHost.h"
#include "plugins/PluginEditor.h"
#include "plugins/PluginInstruments.h"
#include "plugins/PluginList.h"
#include "view/arrangement/ViewState.h"

namespace pw = plat::win;

namespace {
// The tip of the greyed DirectX controls.
constexpr const char* kNoDirectX =
    "DirectX plug-ins are a Windows technology and do not exist on Linux; VST plug-ins work here.";

constexpr const char* CekDxUnavailableLine = "DirectX plug-ins are not available on this system";
constexpr const char* CekVstHeader = "                                        --------- VST ---------";

// A slot is the address of an owner's chain pointer. Both a missing slot and a slot with no chain
// yet give null, so callers test one result for the two cases.
FilterGraph* CeChainOf(void** slot) { return slot ? static_cast<FilterGraph*>(*slot) : nullptr; }

// Collects the numbers of the occupied slots in slot order; a null list gives an empty result. A
// slot table may have gaps: with plug-ins in slots 0 and 3 the result is {0, 3}. Callers keep
// these slot numbers, not the positions within the result, to reach a plug-in again.
std::vector<int32_t> CeUsedIndexes(const PluginSlotList* l) {
    std::vector<int32_t> out;
    if (l)
        for (int32_t i = 0; i < l->psl_Count; ++i)
            if (l->psl_Slots[i]) out.push_back(i);
    return out;
}

// A side's latency: the chain's plus the non-bypassed VST plug-ins of that side.
int32_t CeSideLatency(FilterGraph* chain, const PluginSlotList* list, bool preSide) {
    int32_t total = 0;
    if (chain) GetDxChainLatency(chain, &total);
    // Bypassed plug-ins add nothing, so muting one in the editor also lowers the latency shown in
    // the header. The side test compares the plug-in's pre-fader flag with `preSide`; the DirectX
    // chain needs no such test, since each side has a chain of its own.
    for (int32_t i : CeUsedIndexes(list)) {
        VSTPlugin* p = list->psl_Slots[i];
        if ((p->flags & kPlugBypassed) || (((p->flags & kPlugPreFader) != 0) != preSide)) continue;
        total += p->GetLatency();
    }
    return std::max(0, total);
}

// Chooses the header without figures when there is no latency to show. `withLatency` must hold
// exactly two %d fields, samples first and milliseconds second. The product is formed in 64 bits
// so that a large latency cannot overflow, and the division cuts off: 512 samples at 44100 Hz give
// 11 ms. A rate of zero or below counts as 44100.
std::string CeHeaderText(const char* plain, const char* withLatency, int32_t latency, int32_t rate) {
    if (latency <= 0) return plain;
    char text[128];
    const int32_t r = rate > 0 ? rate : 44100;
    std::snprintf(text, sizeof text, withLatency, static_cast<int>(latency),
                  static_cast<int>(static_cast<int64_t>(latency) * 1000 / r));
    return text;
}

// One row for each node of the chain, with `position` as the node index that the bypass, solo,
// move and remove calls expect. A position without a node still gets a row, so that row order and
// node order stay in step.
void CeAddDxRows(std::vector<ChainEditorRow>& rows, FilterGraph* chain, bool post) {
    if (!chain) return;
    for (int32_t p = 0; p < chain->PluginCount(); ++p) {
        ChainEditorRow r;
        r.kind = ChainEditorRow::Dx, r.post = post, r.position = p;
        const PInNode* n = chain->NodeAt(p);
        r.text = (n ? n->name : std::string()) + " (not available)";
        r.bypassed = IsDxPluginBypassed(p, chain) != 0;
        rows.push_back(r);
    }
}

// Adds the VST header, even when no plug-in follows it, and then the plug-ins of one side.
// `position` is the slot number in the shared list, not a count within the side, because both
// sides of the fader live in one list and differ only by the pre-fader flag.
void CeAddVstRows(std::vector<ChainEditorRow>& rows, PluginSlotList* list, bool post, bool splitSides) {
    ChainEditorRow h;
    h.kind = ChainEditorRow::VstHeader, h.post = post, h.text = CekVstHeader;
    rows.push_back(h);
    for (int32_t i : CeUsedIndexes(list)) {
        VSTPlugin* p = list->psl_Slots[i];
        const bool pre = (p->flags & kPlugPreFader) != 0;
        // With split sides a plug-in is kept when its flag and `post` differ: a pre-fader one for
        // post = false, a post-fader one for post = true. Without a split only plug-ins lacking
        // the pre-fader flag are listed.
        if (splitSides ? pre == post : pre) continue;
        ChainEditorRow r;
        r.kind = ChainEditorRow::Vst, r.post = post, r.position = i, r.text = p->GetName();
        r.bypassed = (p->flags & kPlugBypassed) != 0;
        rows.push_back(r);
    }
}

}  // namespace

// Builds the whole active list from the owner's present state: the pre header, the pre chain, the
// pre VST plug-ins, then the same again for the post side. An owner with both sides and no
// plug-ins gives four rows: pre header 0, VST header 1, post header 2, VST header 3. Instruments
// get no pre header and no DirectX rows. Nothing is cached, so callers rebuild after each change.
std::vector<ChainEditorRow> ChainEditorRows(const ChainEditorSetup& s) {
    std::vector<ChainEditorRow> rows;
    const int32_t rate = s.project ? s.project->pi_SampleRate : 44100;
    PluginSlotList* list = s.list ? *s.list : nullptr;
    const bool hasPost = s.postSlot != nullptr;
    const bool object = s.ownerKind == 5;
    if (!s.instruments && (hasPost || object)) {
        ChainEditorRow h;
        h.kind = ChainEditorRow::PreHeader;
        // An object has no fader and its plug-ins are listed without the pre-fader flag, so its
        // header must sum the plug-ins lacking the flag. An owner with two sides sums the flagged
        // ones here and leaves the others to the post header.
        const int32_t latency = CeSideLatency(CeChainOf(s.preSlot), list, !object);
        h.text = object ? CeHeaderText("------------------------------------------------",
                                     "-------------------(Latency: %4d smpl/%4d ms)", latency, rate)
                        : CeHeaderText("-------------Pre--------------------------------",
                                     "-------------Pre---(Latency: %4d smpl/%4d ms)", latency, rate);
        rows.push_back(h);
    }
    if (!s.instruments) CeAddDxRows(rows, CeChainOf(s.preSlot), false);
    if (s.list) CeAddVstRows(rows, list, false, hasPost);
    if (hasPost) {
        ChainEditorRow h;
        h.kind = ChainEditorRow::PostHeader, h.post = true;
        h.text = CeHeaderText("-------------Post-----------------------------", "-------------Post---(Latency: %4d smpl/%4d ms)",
                            CeSideLatency(CeChainOf(s.postSlot), list, false), rate);
        rows.push_back(h);
        CeAddDxRows(rows, CeChainOf(s.postSlot), true);
        if (s.list) CeAddVstRows(rows, list, true, true);
    }
    return rows;
}

// Lines of the installed list. The line number is also the plug-in number: `Insert` passes the
// selected line straight to the create functions, so no line may be sorted, skipped or put in
// front here without changing `Insert` as well.
std::vector<std::string> ChainEditorInstalledLines(const ChainEditorSetup& s, bool vst) {
    std::vector<std::string> lines;
    if (!vst && !s.instruments) {
        lines.push_back(CekDxUnavailableLine);
        return lines;
    }
    // The masks select which entries are counted and must be the same as in `Insert`, or a
    // selected line would be checked against a different count there.
    const int32_t count = s.instruments ? CountVstPlugins(0, 1 | 8) : CountVstEffects(1 | 4);
    for (int32_t i = 0; i < count; ++i) {
        char name[64] = "";
        PluginEntry* e = s.instruments ? GetInstrumentEntry(i, name, sizeof name) : GetEffectEntry(i, name, sizeof name);
        std::string folder = PluginSubFolder(e);
        std::string line = (e && (e->flags & kEntrySpecial)) ? "!" : " ";
        // Keeps long folder names to 20 characters: the first 12, three dots and the last 5. A
        // name of 19 characters stays whole, while one of 30 loses its middle.
        if (folder.size() >= 20) folder = folder.substr(0, 12) + "..." + folder.substr(folder.size() - 5);
        line += folder.empty() ? std::string(name) : folder + " / " + name;
        lines.push_back(line);
    }
    if (lines.empty()) {
        // The note for an empty list is split at its first line break, as a list box item is one
        // line. These lines can be selected, but `Insert` compares the selection with a count of
        // zero and does nothing.
        const std::string text = LoadResString(1167, "No VST plugins found\nPlease select VST-Path in system options.");
        const size_t nl = text.find('\n');
        lines.push_back(text.substr(0, nl));
        if (nl != std::string::npos) lines.push_back(text.substr(nl + 1));
    }
    return lines;
}

// ---------------------------------------------------------------------------
// Presets

bool SaveChainPreset(FilterGraph* chain, const std::string& path) {
    // A chain without plug-ins counts as a failure here, so no preset file is made that would only
    // empty a chain when loaded.
    if (!chain || chain->PluginCount() == 0) return false;
    PersistGraf* snap = nullptr;
    if (SaveChainState(&snap, chain) != 0 || !snap) {
        FreePersistGraf(&snap);
        return false;
    }
    // The bytes are copied out of the snapshot before it is freed, so the snapshot is gone on each
    // path, whether or not the file can then be written.
    const std::string bytes(snap->block.begin(), snap->block.end());
    FreePersistGraf(&snap);
    return plat::os::WriteFileReplacingWin(path, bytes, false);
}

// Replaces the chain's plug-ins with those of a preset file. Returns -1 for a missing chain, a
// file that cannot be opened or a record that cannot be made; otherwise the result of the restore,
// where 2 means the data ended early and the plug-ins read up to then remain. That case is
// reported here, so callers report negative results only.
int32_t LoadChainPreset(FilterGraph* chain, const std::string& path) {
    if (!chain) return -1;
    std::ifstream in(plat::os::ToLocalPath(path), std::ios::binary);
    if (!in) return -1;
    PersistGraf* record = NewPersistGraf();
    if (!record) return -1;
    record->block.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    record->size = static_cast<int64_t>(record->block.size());
    // The old plug-ins go only after the file has been opened and read into the record; up to this
    // line a failure leaves the chain as it was.
    chain->RemoveAll();
    chain->Touched();
    const int32_t r = RestoreChainState(record, chain->mode, chain);
    FreePersistGraf(&record);
    if (r == 2) ShowMessage(path + ": the chain preset ends before its last plug-in; the plug-ins read so far are kept.", 0);
    return r;
}

// ---------------------------------------------------------------------------
// The dialog

namespace {

// A text broken at blanks into lines that fit a list box's items (text from two
// pixels in, a pixel kept free at the right); a word wider than the list stands alone.
std::vector<std::string> WrapToList(pw::HWND list, const std::string& text) {
    if (!list) return {text};
    pw::RECT c{};
    pw::GetClientRect(list, &c);
    // The 3 is made up of two pixels at the left and one at the right: a list 200 pixels wide
    // leaves 197 for the text.
    const int32_t width = c.right - c.left - 3;
    plat::gfx::HDC dc = pw::GetDC(list);
    if (!dc) return {text};
    // The text is measured in the list's own font, not the one the device context starts with,
    // since widths in another font would break the lines in the wrong places.
    const auto font = reinterpret_cast<plat::gfx::HFONT>(pw::SendMessage(list, pw::WM_GETFONT, 0, 0));
    const plat::gfx::HFONT old = font ? dc->SelectObject(font) : nullptr;
    std::vector<std::string> lines;
    std::string line;
    size_t at = 0;
    while (at < text.size()) {
        const size_t blank = text.find(' ', at);
        const std::string word = text.substr(at, blank == std::string::npos ? std::string::npos : blank - at);
        at = blank == std::string::npos ? text.size() : blank + 1;
        // Several blanks in a row give empty words, which are dropped, so the lines come out with
        // single blanks.
        if (word.empty()) continue;
        const std::string joined = line.empty() ? word : line + " " + word;
        // A line is closed only when it already holds a word. This lets a single word that is too
        // wide start its own line instead of causing an empty one before it.
        if (!line.empty() && dc->GetTextExtent(joined).cx > width) {
            lines.push_back(line);
            line = word;
        } else {
            line = joined;
        }
    }
    if (!line.empty()) lines.push_back(line);
    // The old font goes back into the device context before it is released, so the list's font is
    // not left selected in it.
    if (old) dc->SelectObject(old);
    pw::ReleaseDC(list, dc);
    return lines;
}

class CDirectEdDlg;
// The modeless editors that are open. `OpenChainEditor` adds an entry and `OnDestroy` takes it
// out; the list does not own the dialogs. The offline dialog runs modally and is never entered, so
// the lookup and the refresh below do not reach it.
std::vector<CDirectEdDlg*>& CeOpenChainEditors() {
    static std::vector<CDirectEdDlg*> editors;
    return editors;
}

// The editor window for every kind of owner: track, master, object, instruments and the offline
// function. Its handlers change the owner's chain or slot list directly and then call
// `FillActive`, which rebuilds `rows` and the list box together. Modeless editors delete
// themselves when their window is gone; the modal offline one lives on the caller's stack.
class CDirectEdDlg : public pw::DialogWindow {
public:
    explicit CDirectEdDlg(const ChainEditorSetup& s) : DialogWindow(280, nullptr), setup(s) {}
    // Holds the addresses of the owner's slots rather than the chains, so a chain created later is
    // seen at once. The owner must therefore outlive the window.
    ChainEditorSetup setup;
    // Mirrors the active list box item for item: list index r is rows[r]. Only `FillActive` may
    // change either of them.
    std::vector<ChainEditorRow> rows;
    // Which installed list is shown: true for VST, false for DirectX. Instrument editors show VST
    // whatever this says, and an editor without a slot list shows DirectX.
    bool vstShown = true;

    void FillInstalled() {
        const pw::HWND h = Handle();
        pw::SendDlgItemMessage(h, kCeInstalled, pw::LB_RESETCONTENT, 0, 0);
        const bool vst = setup.instruments || (setup.list && vstShown);
        std::vector<std::string> lines = ChainEditorInstalledLines(setup, vst);
        // The DirectX list holds only the note that there are none here: set in lines
        // that fit the list rather than one cut at its edge.
        if (!vst && lines.size() == 1) lines = WrapToList(pw::GetDlgItem(h, kCeInstalled), lines[0]);
        for (const std::string& line : lines)
            pw::SendDlgItemMessage(h, kCeInstalled, pw::LB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(line.c_str()));
        pw::CheckDlgButton(h, kCeDxButton, vst ? 0 : 1);
        pw::CheckDlgButton(h, kCeVstButton, vst ? 1 : 0);
        pw::SendDlgItemMessage(h, kCeInstalled, pw::LB_SETCURSEL, 0, 0);
    }

    // Rebuilds `rows` and the list box from the owner's state and selects row `select`. A value
    // outside the rows, such as -1, leaves nothing selected. Row numbers from before the call are
    // stale after it, so callers pass the new row, mostly found with `RowOf`.
    void FillActive(int32_t select) {
        const pw::HWND h = Handle();
        rows = ChainEditorRows(setup);
        pw::SendDlgItemMessage(h, kCeActive, pw::LB_RESETCONTENT, 0, 0);
        for (const ChainEditorRow& r : rows) {
            const std::string text = (r.bypassed ? "[M] " : "") + r.text;
            pw::SendDlgItemMessage(h, kCeActive, pw::LB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(text.c_str()));
        }
        if (select >= 0 && select < static_cast<int32_t>(rows.size()))
            pw::SendDlgItemMessage(h, kCeActive, pw::LB_SETCURSEL, static_cast<pw::WPARAM>(select), 0);
        // Comes after the selection is set, because the latency field shows the values of the
        // selected row.
        UpdateLatencyField();
    }

    // The selected row, or -1 with no selection or an index beyond `rows`, so any result from 0 up
    // may be used as an index into `rows`.
    int32_t Selected() const {
        const auto s = static_cast<int32_t>(pw::SendDlgItemMessage(Handle(), kCeActive, pw::LB_GETCURSEL, 0, 0));
        return s >= 0 && s < static_cast<int32_t>(rows.size()) ? s : -1;
    }
    // Finds a row by what it stands for, since headers and the other side's rows shift the row
    // numbers. The `post` argument must match how the row was built: for an owner without a post
    // side it is false for each row.
    int32_t RowOf(ChainEditorRow::Kind kind, bool post, int32_t position) const {
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].kind == kind && rows[i].post == post && rows[i].position == position) return static_cast<int32_t>(i);
        return -1;
    }
    int32_t PostHeaderRow() const {
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].kind == ChainEditorRow::PostHeader) return static_cast<int32_t>(i);
        return -1;
    }
    void** SideSlot(bool post) const { return post ? setup.postSlot : setup.preSlot; }
    FilterGraph* SideChain(bool post) const { return CeChainOf(SideSlot(post)); }
    // The plug-in behind a row, read through the slot number stored in it. Headers, DirectX rows
    // and -1 give null, so callers can use the result itself as the test for a VST row.
    VSTPlugin* RowPlugin(int32_t r) const {
        if (r < 0 || rows[static_cast<size_t>(r)].kind != ChainEditorRow::Vst || !setup.list || !*setup.list) return nullptr;
        return (*setup.list)->psl_Slots[rows[static_cast<size_t>(r)].position];
    }

    // Shows the latency for the selection. A VST row shows the plug-in's own value, read-only. Any
    // other row, headers included, shows the DirectX chain of its side, and no selection means the
    // pre side. The number can be edited only while that chain has a fixed latency.
    void UpdateLatencyField() {
        const pw::HWND h = Handle();
        const int32_t r = Selected();
        char text[32];
        if (VSTPlugin* p = RowPlugin(r)) {
            std::snprintf(text, sizeof text, "%d", static_cast<int>(p->GetLatency()));
            pw::SetDlgItemText(h, kCeLatency, text);
            pw::EnableWindow(Item(kCeLatency), false);
            pw::EnableWindow(Item(kCeForceLatency), false);
            pw::CheckDlgButton(h, kCeForceLatency, 0);
            return;
        }
        const bool post = r >= 0 && rows[static_cast<size_t>(r)].post;
        FilterGraph* c = SideChain(post);
        int32_t latency = 0;
        if (c) GetDxChainLatency(c, &latency);
        std::snprintf(text, sizeof text, "%d", static_cast<int>(latency));
        pw::SetDlgItemText(h, kCeLatency, text);
        pw::EnableWindow(Item(kCeForceLatency), c != nullptr);
        pw::CheckDlgButton(h, kCeForceLatency, c && (c->flags & kDxLatencyFixed) ? 1 : 0);
        pw::EnableWindow(Item(kCeLatency), c && (c->flags & kDxLatencyFixed));
    }

    // Creates the plug-in selected in the installed list and puts it on the side of the fader that
    // the selection in the active list points to. The plug-in is made first and released again if
    // the list takes no more.
    void Insert() {
        const auto k = static_cast<int32_t>(pw::SendDlgItemMessage(Handle(), kCeInstalled, pw::LB_GETCURSEL, 0, 0));
        if (k < 0) return;
        const bool vst = setup.instruments || (setup.list && vstShown);
        if (!vst) return;  // no DirectX plug-in can be inserted here
        const int32_t count = setup.instruments ? CountVstPlugins(0, 1 | 8) : CountVstEffects(1 | 4);
        if (k >= count) return;
        const int32_t sel = Selected();
        const int32_t postHeader = PostHeaderRow();
        const bool hasPreHeader = !rows.empty() && rows[0].kind == ChainEditorRow::PreHeader;
        // A selection above the post header means the pre side. With rows pre header 0, VST header
        // 1, post header 2 and VST header 3, selecting row 1 inserts before the fader and row 3
        // after it. With nothing selected the pre side is taken when there is a pre header. Owners
        // without a post header never count as pre.
        const bool pre = postHeader >= 0 && ((sel >= 0 && sel < postHeader) || (sel < 0 && hasPreHeader));
        VSTPlugin* p = setup.instruments ? CreateVstInstrument(k) : CreateVstEffect(k);
        if (!p) return;
        // Only a notice for objects: the insertion goes on afterwards.
        if (setup.ownerKind == 5 && (p->flags & kPlugSpecial))
            ShowMessage(LoadResString(1717, "This plugin seems to be either hardware based or very resource consuming. "
                                            "Hence it won't be automatically copied when copying or splitting this "
                                            "object. It can nonetheless be transfered with the Copy&Paste commands "
                                            "for plugins."),
                        0);
        SampleInfo* track = setup.instruments ? nullptr : FindListTrack(setup.project, setup.list);
        // `RememberSlotPlugins` and `RelinkSlotPlugins` enclose the change of the slot list, as in
        // `Remove` and `Move`. The first needs the list as it was and the second the list as it
        // has become, so nothing else that moves slots belongs outside the pair.
        RememberSlotPlugins(setup.project, track);
        // The result counts from 1 so that 0 can mean failure; slot number 0 comes back as 1. The
        // row lookup below therefore uses slot - 1.
        const int32_t slot = InsertPluginSlot(setup.list, p, pre ? -2 : -1);
        RelinkSlotPlugins(setup.project, track);
        if (!slot) {
            ReleasePlugin(p, 0);
            return;
        }
        if (setup.track) setup.track->si_MixChannel.mc_Flags |= 0x800u;
        // The row counts as post only if the owner has a post side. An object's plug-in is
        // inserted with pre = false, but its row carries post = false too.
        FillActive(RowOf(ChainEditorRow::Vst, !pre && postHeader >= 0, slot - 1));
        OpenPluginEditor(p, setup.automation);
    }

    // Removes the selected plug-in; headers are left alone. A VST plug-in is first taken out of
    // the list, then the links are renewed, and only then is it released, so no relinking works on
    // a plug-in that is already gone.
    void Remove() {
        const int32_t r = Selected();
        if (r < 0) return;
        const ChainEditorRow row = rows[static_cast<size_t>(r)];
        if (row.kind == ChainEditorRow::Vst) {
            SampleInfo* track = setup.instruments ? nullptr : FindListTrack(setup.project, setup.list);
            RememberSlotPlugins(setup.project, track);
            // A project's instruments go through a function of their own, which counts from 1,
            // whereas `RemovePluginSlots` takes the slot number from 0. Slot 2 is therefore passed
            // as 3 in the first case and as 2 in the second.
            VSTPlugin* p = setup.instruments && setup.project && setup.list == &setup.project->pi_Instruments
                               ? TakeProjectInstrument(setup.project, row.position + 1)
                               : RemovePluginSlots(setup.list, row.position, 1 | 0x40);
            RelinkSlotPlugins(setup.project, track);
            ReleasePlugin(p, 0);
        } else if (row.kind == ChainEditorRow::Dx) {
            RemoveDxPlugin(setup.project, SideSlot(row.post), 0, row.position);
        } else {
            return;
        }
        // Selects the row above the removed one. That row still exists in the new list, while the
        // old number could lie past its end.
        FillActive(std::max(0, r - 1));
    }

    // Switches the bypass of the selected plug-in. For VST this is a flag of the plug-in itself,
    // for DirectX the chain does it. The list is refilled because the "[M]" mark and the latency
    // in the header depend on it.
    void Mute() {
        const int32_t r = Selected();
        if (r < 0) return;
        const ChainEditorRow& row = rows[static_cast<size_t>(r)];
        if (VSTPlugin* p = RowPlugin(r)) p->flags ^= kPlugBypassed;
        else if (row.kind == ChainEditorRow::Dx && SideChain(row.post)) SideChain(row.post)->ToggleBypass(row.position);
        FillActive(r);
    }

    // Solo exists for DirectX chains alone; a VST row or a header is ignored.
    void Solo() {
        const int32_t r = Selected();
        if (r < 0 || rows[static_cast<size_t>(r)].kind != ChainEditorRow::Dx) return;
        if (FilterGraph* c = SideChain(rows[static_cast<size_t>(r)].post)) c->Solo(rows[static_cast<size_t>(r)].position);
        FillActive(r);
    }

    void Edit() {
        const int32_t r = Selected();
        if (r < 0) return;
        if (VSTPlugin* p = RowPlugin(r)) {
            OpenPluginEditor(p, setup.automation);
        } else if (rows[static_cast<size_t>(r)].kind == ChainEditorRow::Dx) {
            pw::MessageBox(Handle(),
                           "This DirectX plug-in is not available on this system: it has no property page here. "
                           "Its settings are kept as the project stored them.",
                           nullptr, pw::MB_OK);
        }
    }

    // Moves the selected plug-in by one place. Within a side it changes places with its neighbour;
    // at the edge towards the fader it changes sides instead. VST plug-ins share one list, so
    // crossing only turns a flag, while DirectX plug-ins have to move from one chain to the other.
    void Move(bool down) {
        const int32_t r = Selected();
        if (r < 0) return;
        const ChainEditorRow row = rows[static_cast<size_t>(r)];
        if (row.kind == ChainEditorRow::Vst) {
            PluginSlotList* l = *setup.list;
            VSTPlugin* p = l->psl_Slots[row.position];
            // Neighbours are sought among the occupied slots, so gaps are jumped over: with
            // plug-ins in slots 0 and 3, moving the first one down exchanges slots 0 and 3.
            const std::vector<int32_t> used = CeUsedIndexes(l);
            const auto at = static_cast<int32_t>(std::find(used.begin(), used.end(), row.position) - used.begin());
            const bool hasPost = setup.postSlot != nullptr;
            // Across the fader: the last pre-fader plug-in down, the first post-fader one up.
            if (hasPost && down && !row.post && (at + 1 >= static_cast<int32_t>(used.size()) ||
                                                 !(l->psl_Slots[used[static_cast<size_t>(at + 1)]]->flags & kPlugPreFader))) {
                // The slot stays the same and only the side changes. With a pre-fader plug-in in
                // slot 0 and a post-fader one in slot 2, moving the first down makes both
                // post-fader, and slot 0 comes first there because the rows follow slot order.
                p->flags &= ~kPlugPreFader;
                FillActive(RowOf(ChainEditorRow::Vst, true, row.position));
                return;
            }
            if (hasPost && !down && row.post && (at == 0 || (l->psl_Slots[used[static_cast<size_t>(at - 1)]]->flags & kPlugPreFader))) {
                // The reverse case: the plug-in before it in slot order is pre-fader or there is
                // none, so turning the flag makes this one the last on the pre side without moving
                // any slot.
                p->flags |= kPlugPreFader;
                FillActive(RowOf(ChainEditorRow::Vst, false, row.position));
                return;
            }
            const int32_t other = at + (down ? 1 : -1);
            if (other < 0 || other >= static_cast<int32_t>(used.size())) return;
            const int32_t j = used[static_cast<size_t>(other)];
            SampleInfo* track = setup.instruments ? nullptr : FindListTrack(setup.project, setup.list);
            RememberSlotPlugins(setup.project, track);
            std::swap(l->psl_Slots[row.position], l->psl_Slots[j]);
            RelinkSlotPlugins(setup.project, track);
            // After the exchange the moved plug-in sits in slot j, so the selection follows it
            // there instead of staying with the old slot.
            FillActive(RowOf(ChainEditorRow::Vst, row.post, j));
            return;
        }
        if (row.kind != ChainEditorRow::Dx) return;
        FilterGraph* c = SideChain(row.post);
        if (!c) return;
        const int32_t to = row.position + (down ? 1 : -1);
        if (to >= 0 && to < c->PluginCount()) {
            std::swap(c->nodes[static_cast<size_t>(row.position)], c->nodes[static_cast<size_t>(to)]);
            c->Touched();
            FillActive(RowOf(ChainEditorRow::Dx, row.post, to));
            return;
        }
        // The last pre-fader plug-in down becomes the first post-fader one, and back.
        if (!setup.postSlot || (down == row.post)) return;
        void** target = SideSlot(!row.post);
        // The other side may have no chain yet. The new one takes its mode and owner kind from the
        // chain the plug-in comes from.
        if (!*target) CreateDxChain(target, setup.project, c->mode, c->ownerKind, 0);
        FilterGraph* t = CeChainOf(target);
        if (!t) return;
        // The node is copied out of the chain before the removal, as its place in `nodes` is no
        // longer its own afterwards.
        PInNode node = c->nodes[static_cast<size_t>(row.position)];
        c->RemovePlugin(row.position);
        c->Touched();
        // The index names the node to insert behind: -1 makes it the first of the post chain, and
        // the last index makes it the last of the pre chain. The selection below follows the same
        // rule. A chain emptied this way stays until `Close` releases it.
        t->InsertKeptNode(down ? -1 : t->PluginCount() - 1, node);
        t->Touched();
        FillActive(RowOf(ChainEditorRow::Dx, !row.post, down ? 0 : t->PluginCount() - 1));
    }

    // The chain that the preset, clipboard and latency commands work on: the side of the selected
    // row, or the pre side without a selection. Null comes back when the owner has no slot for
    // that side, as with instruments, or when the slot is empty and `create` is false. Pass true
    // only where something will be put into the chain.
    FilterGraph* SelectedSideChain(bool create) {
        const int32_t r = Selected();
        const bool post = r >= 0 && rows[static_cast<size_t>(r)].post;
        void** slot = SideSlot(post);
        if (!slot) return nullptr;
        if (!*slot && create)
            CreateDxChain(slot, setup.project, setup.offline ? kDxModeOffline : kDxModeRealtime,
                          setup.offline ? 4 : setup.ownerKind, 0);
        return CeChainOf(slot);
    }

    // Entry 0 is the fixed text for an unsaved state and the preset files start at 1. That is why
    // `ChoosePreset` and `DeletePreset` treat 0 and -1 alike as no preset, and why Delete starts
    // disabled.
    void FillPresets() {
        const pw::HWND h = Handle();
        pw::SendDlgItemMessage(h, kCePresets, pw::CB_RESETCONTENT, 0, 0);
        pw::SendDlgItemMessage(h, kCePresets, pw::CB_ADDSTRING, 0,
                               reinterpret_cast<pw::LPARAM>("Unsaved Plug-In Configuration"));
        FillPresetComboBox(h, kCePresets, "plg", nullptr);
        pw::SendDlgItemMessage(h, kCePresets, pw::CB_SETCURSEL, 0, 0);
        pw::EnableWindow(Item(kCeDelete), false);
    }

    // Callers append the preset name directly to the result, so the folder has to end with its
    // separator.
    std::string PresetFolder() const {
        std::string folder;
        BuildFxPresetPath(&folder, nullptr, "plg");
        return folder;
    }

    // Runs the file dialog for both saving and loading. After a cancel it returns false and leaves
    // `path` untouched.
    bool PresetFile(bool save, std::string* path) {
        pw::FileDialogRequest r;
        r.save = save;
        r.owner = Handle();
        r.title = LoadResString(203, "Name for Effect Setup File...");
        r.filter = LoadResString(227, "Preset for Plug-In Chain(*.plg)|*.plg|All Files (*.*)|*.*||");
        r.folder = PresetFolder();
        r.defaultExt = "plg";
        if (!pw::RunFileDialog(r)) return false;
        *path = r.path;
        return true;
    }

    void SavePreset() {
        FilterGraph* c = SelectedSideChain(false);
        if (!c || c->PluginCount() == 0) return;  // an empty chain is not saved
        std::string path;
        if (!PresetFile(true, &path)) return;
        if (!SaveChainPreset(c, path)) ShowMessage(path + ": the chain preset could not be written.", 0);
        FillPresets();
    }

    // The file is chosen before the chain is asked for, so cancelling the dialog does not leave a
    // newly created empty chain in the slot.
    void LoadPreset() {
        std::string path;
        if (!PresetFile(false, &path)) return;
        FilterGraph* c = SelectedSideChain(true);
        if (!c) return;
        if (LoadChainPreset(c, path) < 0) ShowMessage(path + ": the chain preset cannot be read.", 0);
        FillActive(-1);
    }

    void ChoosePreset() {
        const pw::HWND h = Handle();
        const auto i = static_cast<int32_t>(pw::SendDlgItemMessage(h, kCePresets, pw::CB_GETCURSEL, 0, 0));
        pw::EnableWindow(Item(kCeDelete), i > 0);
        if (i <= 0) return;
        const std::string name = pw::GetDlgItemString(h, kCePresets);
        FilterGraph* c = SelectedSideChain(true);
        if (!c) return;
        c->presetIndex = i;
        if (LoadChainPreset(c, PresetFolder() + name + ".plg") < 0) ShowMessage(name + ".plg: the chain preset cannot be read.", 0);
        FillActive(-1);
    }

    void DeletePreset() {
        const pw::HWND h = Handle();
        const auto i = static_cast<int32_t>(pw::SendDlgItemMessage(h, kCePresets, pw::CB_GETCURSEL, 0, 0));
        if (i <= 0) return;
        if (pw::MessageBox(h, LoadResString(21437, "The preset will be deleted! Are you sure?"), nullptr,
                           pw::MB_OKCANCEL) != pw::IDOK)
            return;
        const std::string name = pw::GetDlgItemString(h, kCePresets);
        std::remove(plat::os::ToLocalPath(PresetFolder() + name + ".plg").c_str());
        FillPresets();
    }

    // Common end of the dialog for OK, Cancel and closing. The offline dialog keeps or drops its
    // chain and ends its modal loop; the modeless editors have changed their owner directly all
    // along, so for them `commit` makes no difference.
    void Close(bool commit) {
        if (setup.project) UpdateProjectWindow(setup.project, 5);
        for (void** slot : {setup.preSlot, setup.postSlot})
            if (FilterGraph* c = CeChainOf(slot)) c->stateBits &= ~0x8u;
        if (setup.offline) {
            OfflinePluginState& st = GetOfflinePluginState();
            FreePersistGraf(&st.lastConfiguration);
            // The chain is recorded on OK and on Cancel alike, so the next offline dialog starts
            // with what was last set up. This must come before the cancel branch releases the
            // chain.
            if (st.chain) SaveChainState(&st.lastConfiguration, st.chain);
            ClosePluginEditors(st.list);
            // The preview pulls its blocks through this chain and the plug-ins of `st.list`, so
            // playback ends before the chain can be released below.
            if (PlaybackActive) StopPlay(1);
            if (commit) {
                st.stopAfterProcessing = 1;
                const pw::HWND h = Handle();
                // The word the processing reads; the settings take it back when they are saved.
                int32_t& undo = DestructiveCopyFlags;
                // Each box owns one bit of a word shared with other functions, so only that bit is
                // set or cleared and the others keep their values.
                undo = pw::IsDlgButtonChecked(h, kCeCopyBox) ? (undo | 0x200000) : (undo & ~0x200000);
                DestructiveCrossfadeFlags = pw::IsDlgButtonChecked(h, kCeCrossfadeBox) ? (DestructiveCrossfadeFlags | 0x200000u)
                                                                                   : (DestructiveCrossfadeFlags & ~0x200000u);
            } else {
                // After a cancel nothing will be processed, so the chain goes. The VST plug-ins in
                // `st.list` stay for the next dialog until `ReleaseOfflinePlugins` takes them.
                ReleaseDxChain(reinterpret_cast<void**>(&st.chain), 1);
            }
            EndDialog(commit ? pw::IDOK : pw::IDCANCEL);
            return;
        }
        // An emptied chain of a real-time owner goes.
        for (void** slot : {setup.preSlot, setup.postSlot}) ReleaseDxChainIfEmpty(slot);
        // Must be the last statement: destroying the window of a modeless editor leads to
        // `PostNcDestroy`, which deletes this object.
        DestroyWindow();
    }

protected:
    // Brings the controls into the state the owner calls for, then fills the lists. `vstShown` has
    // to be settled before `FillInstalled`, which reads it. The state bit set on each chain here
    // is cleared again in `Close`.
    bool OnInitDialog() override {
        DialogWindow::OnInitDialog();
        const pw::HWND h = Handle();
        if (!setup.title.empty()) pw::SetWindowText(h, setup.title.c_str());
        // The remembered choice of the installed list (one for all editors).
        vstShown = setup.instruments || (setup.list && (GetSettings().Flags5 & 0x2u));
        for (void** slot : {setup.preSlot, setup.postSlot})
            if (FilterGraph* c = CeChainOf(slot)) c->stateBits |= 0x8u;
        pw::ShowWindow(Item(kCeVstButton), setup.list ? pw::SW_SHOW : pw::SW_HIDE);
        if (setup.instruments) pw::ShowWindow(Item(kCeDxButton), pw::SW_HIDE);
        GreyWithTip(h, kCeDxButton, kNoDirectX);
        // The offline dialog and the real-time editors use separate clipboard kinds, 2 and 1, so
        // Paste is enabled only for a chain copied from the same sort of editor.
        pw::EnableWindow(Item(kCePaste), !IsClipboardEmpty(setup.offline ? 2 : 1));
        if (!setup.offline) {
            for (int id : {kCePreview, kCeCopyBox, kCeCrossfadeBox}) pw::ShowWindow(Item(id), pw::SW_HIDE);
        } else {
            for (int id : {kCeMono, kCeBypass}) pw::ShowWindow(Item(id), pw::SW_HIDE);
            // "Create Copy" and "Create Crossfade" of this offline function.
            pw::CheckDlgButton(h, kCeCopyBox, (DestructiveCopyFlags & 0x200000) ? 1 : 0);
            pw::CheckDlgButton(h, kCeCrossfadeBox, (DestructiveCrossfadeFlags & 0x200000u) ? 1 : 0);
            // The crossfade box is hidden only for a virtual project whose flag 0x4000000 is
            // clear. Any other project, or none, keeps it.
            const bool crossfade = !(setup.project && IsVirtualProject(setup.project) && !(setup.project->pi_Flags & 0x4000000u));
            pw::ShowWindow(Item(kCeCrossfadeBox), crossfade ? pw::SW_SHOW : pw::SW_HIDE);
        }
        FillInstalled();
        FillActive(-1);
        FillPresets();
        // The box shows the state of the pre chain, although clicking it later sets both chains.
        if (FilterGraph* c = CeChainOf(setup.preSlot)) pw::CheckDlgButton(h, kCeMono, (c->flags & kDxMono) ? 1 : 0);
        pw::SetFocus(Item(kCeInstalled));
        // The focus has been set by hand, and false keeps the dialog manager from moving it to the
        // first control.
        return false;
    }

    bool OnCommand(int id, int code, pw::HWND control) override {
        switch (id) {
            case kCeInsert: Insert(); return true;
            case kCeInstalled:
                if (code == pw::LBN_DBLCLK) Insert();
                return true;
            case kCeActive:
                if (code == pw::LBN_SELCHANGE) UpdateLatencyField();
                if (code == pw::LBN_DBLCLK) Edit();
                return true;
            case kCeRemove: Remove(); return true;
            case kCeMute: Mute(); return true;
            case kCeSolo: Solo(); return true;
            case kCeEdit: Edit(); return true;
            case kCeUp: Move(false); return true;
            case kCeDown: Move(true); return true;
            // The choice between the two lists is also written to the settings, where the next
            // editor to open picks it up. Editors already open keep their own `vstShown`.
            case kCeDxButton:
                if (!setup.instruments) {
                    vstShown = false;
                    GetSettings().Flags5 &= ~0x2u;
                    FillInstalled();
                }
                return true;
            case kCeVstButton:
                if (setup.list) {
                    vstShown = true;
                    GetSettings().Flags5 |= 0x2u;
                    FillInstalled();
                }
                return true;
            case kCeMono:
                for (void** slot : {setup.preSlot, setup.postSlot})
                    if (FilterGraph* c = CeChainOf(slot)) {
                        c->flags = pw::IsDlgButtonChecked(Handle(), kCeMono) ? (c->flags | kDxMono) : (c->flags & ~kDxMono);
                        c->Touched();
                    }
                return true;
            case kCeForceLatency:
                if (FilterGraph* c = SelectedSideChain(false)) {
                    c->flags = pw::IsDlgButtonChecked(Handle(), kCeForceLatency) ? (c->flags | kDxLatencyFixed)
                                                                                : (c->flags & ~kDxLatencyFixed);
                    c->Touched();
                }
                UpdateLatencyField();
                return true;
            // The number is taken when the field loses the focus, not at each key, and only for a
            // chain with a fixed latency. Text that does not start with a number gives 0. The
            // whole list is refilled because the side's header contains this latency.
            case kCeLatency:
                if (code == pw::EN_KILLFOCUS)
                    if (FilterGraph* c = SelectedSideChain(false); c && (c->flags & kDxLatencyFixed)) {
                        c->latency = std::atoi(pw::GetDlgItemString(Handle(), kCeLatency).substr(0, 10).c_str());
                        FillActive(Selected());
                    }
                return true;
            case kCeSetup: RunDirectEdSetup(Handle()); return true;
            case kCeCopy:
                if (FilterGraph* c = SelectedSideChain(false)) {
                    CopyChainToClipboard(c, setup.offline ? 2 : 1);
                    pw::EnableWindow(Item(kCePaste), true);
                }
                return true;
            // Pasting may create the chain of the selected side. The rows are all new afterwards,
            // so the selection is dropped.
            case kCePaste:
                if (FilterGraph* c = SelectedSideChain(true)) {
                    PasteChainFromClipboard(c->mode, c, setup.offline ? 2 : 1);
                    FillActive(-1);
                }
                return true;
            case kCeSave: SavePreset(); return true;
            case kCeLoad: LoadPreset(); return true;
            case kCeDelete: DeletePreset(); return true;
            case kCePresets:
                if (code == pw::CBN_SELCHANGE) ChoosePreset();
                return true;
            case kCePlay:
                if (setup.offline) {
                    ToggleOfflinePluginPreview(setup.project, Handle());
                } else if (setup.project) {
                    MySpace(setup.project, 0);
                    FillActive(Selected());
                }
                return true;
            // A running playback is ended first. `stopAfterProcessing` is cleared here and in
            // `ToggleOfflinePluginPreview`, and set only when the dialog closes with OK.
            case kCePreview:
                if (setup.offline) {
                    if (PlaybackActive) AbortPlay(RealtimePreview ? 1 : 0);
                    GetOfflinePluginState().stopAfterProcessing = 0;
                    PreviewOfflineEffect(setup.project, 38, nullptr);
                } else if (setup.project) {
                    MySpace(setup.project, 0);
                    FillActive(Selected());
                }
                return true;
            default: return DialogWindow::OnCommand(id, code, control);
        }
    }

    void OnOK() override { Close(true); }
    void OnCancel() override { Close(false); }
    // Leaves the list of open editors while the object still exists, so that no lookup can meet a
    // deleted dialog. For the modal dialog, which was never entered, this finds nothing.
    void OnDestroy() override { std::erase(CeOpenChainEditors(), this); }
    void PostNcDestroy() override {
        // Only modeless editors were made with new. The modal offline dialog is a local variable
        // of `RunOfflineDxDialog` and must not be deleted here.
        if (!IsModal()) delete this;
    }
};

}  // namespace

// One window for each owner: if its editor is already open, that window comes to the front and the
// new setup, title included, is not used.
void OpenChainEditor(const ChainEditorSetup& s) {
    if (pw::HWND open = ChainEditorWindow(s.preSlot, s.list)) {
        pw::ShowWindow(open, pw::SW_SHOWNORMAL);
        pw::SetForegroundWindow(open);
        return;
    }
    auto* dlg = new CDirectEdDlg(s);
    CeOpenChainEditors().push_back(dlg);
    if (!dlg->Create()) {
        // The entry has to go before the object does, or the next `ChainEditorWindow` call would
        // read a deleted dialog.
        std::erase(CeOpenChainEditors(), dlg);
        delete dlg;
        return;
    }
    pw::ShowWindow(dlg->Handle(), pw::SW_SHOWNORMAL);
}

// Finds the open editor of an owner. With a `preSlot` the slot alone decides; the list counts only
// without one, as for instruments. Slot addresses are compared, not chains, so an editor is still
// found after its chain was created, replaced or released.
pw::HWND ChainEditorWindow(void** preSlot, PluginSlotList** list) {
    for (CDirectEdDlg* d : CeOpenChainEditors())
        // The channels of a track share its plug-in list: their chains tell their editors apart.
        if (preSlot ? d->setup.preSlot == preSlot : (list && d->setup.list == list)) return d->Handle();
    return nullptr;
}

// Refreshes only the lists of installed plug-ins. The active lists depend on the owners, not on
// what is installed, and stay as they are with their selections.
void RefreshAllChainEditors() {
    for (CDirectEdDlg* d : CeOpenChainEditors()) d->FillInstalled();
}

// Opens the editor for one channel of a track. Stage 1 is the slot before the fader and stage 2
// the one after it. The chains belong to the channel but the VST list to the whole track, so
// editors of two channels show the same VST plug-ins. Only this opener sets `track` and turns on
// `automation`.
void OpenTrackChainEditor(ProjektInfo* pi, SampleInfo* track, const std::string& title, int32_t channel) {
    if (!pi || !track) return;
    ChainEditorSetup s;
    s.project = pi;
    s.preSlot = TrackDxSlot(pi, track, channel, 1, true);
    s.postSlot = TrackDxSlot(pi, track, channel, 2, true);
    s.list = &track->si_Plugins;
    s.ownerKind = 1;
    s.automation = 1;
    s.title = title;
    s.track = track;
    OpenChainEditor(s);
}

void OpenMasterChainEditor(ProjektInfo* pi) {
    BusRecord* bus = pi ? ProjektMasterBus(pi) : nullptr;
    if (!bus) return;
    ChainEditorSetup s;
    s.project = pi;
    s.preSlot = MasterDxSlot(pi, 1, true);
    s.postSlot = MasterDxSlot(pi, 2, true);
    s.list = &bus->bus_Plugins;
    s.ownerKind = 2;
    s.title = "DirectX / VST Plug-Ins Master";
    OpenChainEditor(s);
}

// An object has one DirectX slot and no post side, so its editor shows a single list without a
// fader. Owner kind 5 selects the plain header and the notice about special plug-ins in `Insert`.
// The project is not checked here; without one the latency is worked out at 44100 Hz.
void OpenObjectChainEditor(ProjektInfo* pi, PlayListEntry* o, const std::string& title) {
    if (!o) return;
    ChainEditorSetup s;
    s.project = pi;
    s.preSlot = ObjectDxSlot(o);
    s.list = &o->ple_Plugins;
    s.ownerKind = 5;
    s.title = title;
    OpenChainEditor(s);
}

// Instruments have no DirectX slots, so `SelectedSideChain` gives null in this editor and the
// preset, copy and paste commands have nothing to act on.
void OpenInstrumentChainEditor(ProjektInfo* pi) {
    if (!pi) return;
    ChainEditorSetup s;
    s.project = pi;
    s.list = &pi->pi_Instruments;
    s.instruments = true;
    s.ownerKind = 0;
    s.title = "VST Instruments";
    OpenChainEditor(s);
}

// ---------------------------------------------------------------------------
// Host options

namespace {
class CDirectEdSetup : public pw::DialogWindow {
public:
    explicit CDirectEdSetup(pw::HWND parent) : DialogWindow(331, parent) {}

protected:
    // Puts a set of values into the controls without storing anything. It serves both the current
    // settings on opening and the defaults of the reset button, and hidden[i] belongs to the
    // control ids[i].
    void Show(int log, int imm, int scrub, const int32_t hidden[4]) {
        const pw::HWND h = Handle();
        pw::CheckDlgButton(h, 518, log);
        pw::CheckDlgButton(h, 519, imm);
        pw::CheckDlgButton(h, 643, scrub);
        const int ids[4] = {644, 4190, 4192, 4193};
        for (int i = 0; i < 4; ++i) pw::SetDlgItemText(h, ids[i], std::to_string(hidden[i]).c_str());
    }
    bool OnInitDialog() override {
        DialogWindow::OnInitDialog();
        DxHostInit();
        const int32_t hidden[4] = {GetOptionValue(11), GetOptionValue(10), GetOptionValue(12), GetOptionValue(13)};
        // The settings bit is inverted: the box is checked while 0x80 is clear. `OnOK` turns it
        // round again when storing.
        Show(GetDxLogging() ? 1 : 0, GetImmObjectStart() ? 1 : 0, (GetSettings().Flags3 & 0x80u) ? 0 : 1, hidden);
        for (int id : {518, 643}) GreyWithTip(Handle(), id, kNoDirectX);
        return true;
    }
    bool OnCommand(int id, int code, pw::HWND control) override {
        if (id == 308) {
            // The reset button only fills in the default values. Nothing is stored until OK, so
            // Cancel still discards the reset.
            const int32_t hidden[4] = {256, 0, 0, 125};
            Show(0, 0, 1, hidden);
            return true;
        }
        return DialogWindow::OnCommand(id, code, control);
    }
    void OnOK() override {
        const pw::HWND h = Handle();
        SetImmObjectStart(pw::IsDlgButtonChecked(h, 519) ? 1 : 0);
        SetDxLogging(pw::IsDlgButtonChecked(h, 518) ? 1 : 0);
        if (pw::IsDlgButtonChecked(h, 643)) GetSettings().Flags3 &= ~0x80u;
        else GetSettings().Flags3 |= 0x80u;
        DialogWindow::OnOK();
    }
};
}  // namespace

bool RunDirectEdSetup(pw::HWND parent) {
    CDirectEdSetup dlg(parent);
    return dlg.DoModal() == pw::IDOK;
}

// ---------------------------------------------------------------------------
// Offline processing

OfflinePluginState& GetOfflinePluginState() {
    static OfflinePluginState state;
    return state;
}

// The number of 8192-frame blocks for a range, always one more than the full blocks: 8191 frames
// give 1 and 20000 give 3. An exact multiple counts one extra, so 8192 gives 2.
int32_t OfflineBlockCount(int64_t frames) { return static_cast<int32_t>(frames / 8192 + 1); }

// Runs the offline dialog and returns 1 only if it was closed with OK and at least one plug-in is
// set up; the caller then has something to process. `wave` takes precedence over `pi` as the
// project to work on. After a cancel `Close` has already released the chain.
int RunOfflineDxDialog(ProjektInfo* pi, ProjektInfo* wave, int32_t, int32_t) {
    OfflinePluginState& st = GetOfflinePluginState();
    DxLog("\nBEGIN OFFLINE EDITING");
    // An older chain may remain from an earlier OK. It is replaced by a new one for this project,
    // which then receives the recorded configuration, so the plug-ins appear in the dialog from
    // the start.
    ReleaseDxChain(reinterpret_cast<void**>(&st.chain), 1);
    ProjektInfo* project = wave ? wave : pi;
    CreateDxChain(reinterpret_cast<void**>(&st.chain), project, kDxModeOffline, 4, 0);
    if (st.chain && st.lastConfiguration) RestoreChainState(st.lastConfiguration, kDxModeOffline, st.chain);
    ChainEditorSetup s;
    s.project = project;
    s.preSlot = reinterpret_cast<void**>(&st.chain);
    s.list = &st.list;
    s.ownerKind = 4;
    s.offline = true;
    CDirectEdDlg dlg(s);
    const bool ok = dlg.DoModal() == pw::IDOK;
    if (!ok) {
        DxLog("END OFFLINE DIALOG VIA CANCEL\n");
        return 0;
    }
    DxLog("END OFFLINE DIALOG VIA OK\n");
    const int32_t count = (st.chain ? st.chain->PluginCount() : 0) + CountPluginSlots(st.list, 0);
    return count > 0 ? 1 : 0;
}

// Sends the range r.start to r.end through the chain block by block and writes the result to the
// output tracks. The chain must exist even if it holds no DirectX plug-in, because the VST
// plug-ins run as a callback of its pipe. Returns 0 for missing input, an empty range or an error
// reported by the pipe, otherwise 1.
int RenderOfflineDxBlock(const OfflineDxRender& r) {
    OfflinePluginState& st = GetOfflinePluginState();
    if (!st.chain || !r.first || r.end <= r.start) return 0;
    FilterGraph* chain = st.chain;
    chain->mode = kDxModeOffline;
    st.blockFrames = 8192;
    st.blockCount = OfflineBlockCount(static_cast<int64_t>(r.end) - r.start);
    // The source filter reads the range as stereo floats at +-1.0 (a mono pair of
    // tracks as left and right); the sink writes each channel back into its track.
    DxOfflineSource source;
    source.blockFrames = st.blockFrames;
    source.readPosition = r.start;
    source.end = r.end;
    // Room for one block of stereo frames of the second track. A read may therefore not ask for
    // more than `blockFrames` frames at once.
    std::vector<float> other(2 * static_cast<size_t>(st.blockFrames));
    source.read = [&](float* frames, int32_t n, int64_t position) -> int32_t {
        auto read = [&](SampleInfo* t, float* out) {
            // The scale is the full-scale value of the sample format, which brings every format to
            // the same range: a 16-bit value of 16384 becomes 0.5, and floats are taken as they
            // are.
            const float scale = t->si_ElementBytes == 4 ? 1.0f : t->si_ElementBytes == 1 ? 128.0f : 32768.0f;
            return ReadFramesAsStereo(t, static_cast<int32_t>(position), n, scale, out, __FILE__, __LINE__);
        };
        if (!read(r.first, frames)) return 0;
        if (r.second) {
            if (!read(r.second, other.data())) return 0;
            // The second mono track was read as stereo too, so its left values, at the even
            // places, become the right channel of the frame.
            for (int32_t i = 0; i < n; ++i) frames[2 * static_cast<size_t>(i) + 1] = other[2 * static_cast<size_t>(i)];
        }
        return n;
    };
    DxOfflineTarget target;
    target.mayGrow = false;
    target.writePosition = r.writeFrom;
    target.write = [&](const float* frames, int32_t n, int64_t position) -> int32_t {
        auto write = [&](SampleInfo* t, int channel, int channels) {
            if (!t) return;
            // Sample positions count single values, not frames, hence the factor: frame 100 of a
            // stereo track starts at value 200.
            VPointer* p = CreateSamplePointer(t, position * channels, VP_WRITE | VP_PEAKS, __FILE__, __LINE__, 0);
            if (!p) return;
            for (int32_t i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c)
                    WritePointer16(p, frames[2 * static_cast<size_t>(i) + static_cast<size_t>(channels == 2 ? c : channel)] * 32768.0f);
            FreePointer(p, __FILE__, __LINE__);
        };
        // A stereo output track takes both channels interleaved. Otherwise the left channel goes
        // to the first track, and the right one to the second only when the source was a pair too;
        // a single mono track gets the left channel alone.
        if (r.outFirst && r.outFirst->si_Channels == 2) {
            write(r.outFirst, 0, 2);
        } else {
            write(r.outFirst, 0, 1);
            if (r.second) write(r.outSecond, 1, 1);
        }
        return n;
    };
    DxOfflineState& pipe = st.pipe;
    // The pipe is shared with the preview, so the counter and the error mark left by an earlier
    // run have to be reset before the first pull.
    pipe.maxBlocks = st.blockCount;
    pipe.blockCounter = 0;
    pipe.errorAbort = false;
    pipe.offlineVst = [&st](float* frames, int32_t count, uint32_t) {
        ProcessPluginSlots(st.list, frames, count, kSlotsNoMidi, nullptr);
    };
    st.pulledBlocks = 0;
    // The bar has one step fewer than there are blocks, and `SetProgress` is held to that end:
    // with three blocks the range is 2 and the steps are 1 and 2. The lower limit of 1 avoids an
    // empty range for a single block.
    if (r.progress) StartProgress(0, std::max(1, st.blockCount - 1), 619, 0, 0);
    for (int32_t step = 0; PullDxOfflineBlock(chain, pipe, source, &target) == 0; ++step) {
        ++st.pulledBlocks;
        if (r.progress) {
            if (step < st.blockCount - 1) SetProgress(step + 1, 1);
            if (!KeepRunning) break;
        }
    }
    if (r.progress) EndProgress();
    // The pipe outlives this call, so the callback is taken out and no later run can use it by
    // mistake.
    pipe.offlineVst = nullptr;
    return pipe.errorAbort ? 0 : 1;
}

// Prepares one run over a source project: picks its tracks, maps the range and keeps the plug-ins
// resumed only while blocks are rendered. Without VST plug-ins in the list, tracks or length it
// returns 0 and changes nothing.
int ProcessOfflinePlugins(ProjektInfo* target, ProjektInfo* source, void*, int32_t, int32_t start, int32_t length,
                          double, int32_t run) {
    OfflinePluginState& st = GetOfflinePluginState();
    if (!target || !source || length <= 0 || CountPluginSlots(st.list, 0) <= 0) return 0;
    SampleInfo* first = HeadOf<SampleInfo>(&source->pi_TrackList);
    if (!first) return 0;
    SampleInfo* second = NextOf(first);
    // Two mono tracks are taken as left and right only if the project has exactly two tracks. With
    // three or more, or with a stereo first track, only the first is processed.
    const bool pair = first->si_Channels == 1 && second && !NextOf(second);
    OfflineDxRender r;
    r.project = source;
    r.first = first;
    r.second = pair ? second : nullptr;
    r.start = start;
    r.end = start + length;
    r.outFirst = HeadOf<SampleInfo>(&target->pi_TrackList);
    r.outSecond = r.outFirst ? NextOf(r.outFirst) : nullptr;
    // In place, the result goes back to where it was read; otherwise the target holds just the
    // range and is written from its beginning. For start 44100 and length 22050, frames 44100 to
    // 66150 are read and written from 44100 or from 0.
    r.writeFrom = run == RUN_IN_PLACE ? start : 0;
    r.progress = run == RUN_IN_PLACE;
    const int32_t rate = source->pi_SampleRate > 0 ? source->pi_SampleRate : 44100;
    ResumePluginSlots(st.list, GetVstBlockSize(), rate);
    const int ok = RenderOfflineDxBlock(r);
    SuspendPluginSlots(st.list, 0, 0);
    return ok;
}

// ---------------------------------------------------------------------------
// The looping preview (playback kind 37)

namespace {
constexpr int32_t kDxPreviewKind = 37;

// The stereo floats of [from, from + n) of the project's first track (a pair of mono
// tracks as left and right) into `out`.
bool ReadPreviewFrames(OfflinePluginState& st, SampleInfo* first, SampleInfo* pair, int32_t from, int32_t n, float* out) {
    auto scaleOf = [](const SampleInfo* t) {
        return t->si_ElementBytes == 4 ? 1.0f : t->si_ElementBytes == 1 ? 128.0f : 32768.0f;
    };
    if (!ReadFramesAsStereo(first, from, n, scaleOf(first), out, __FILE__, __LINE__)) return false;
    if (!pair) return true;
    if (st.second.size() < 2 * static_cast<size_t>(n)) return false;
    if (!ReadFramesAsStereo(pair, from, n, scaleOf(pair), st.second.data(), __FILE__, __LINE__)) return false;
    for (int32_t i = 0; i < n; ++i) out[2 * static_cast<size_t>(i) + 1] = st.second[2 * static_cast<size_t>(i)];
    return true;
}
}  // namespace

// Fills one device buffer for the preview and returns 1 if it holds processed sound. The buffer is
// cleared before anything can fail, so each later return of 0 leaves silence in it.
int PreviewDxBlock(AudioOutUnit* u) {
    if (!u || !u->pu_Project) return 0;
    OfflinePluginState& st = GetOfflinePluginState();
    const int32_t count = std::max(1, std::min(u->pu_BufferCount, kMaxUnitBuffers));
    // The buffer before the next one in the ring. Adding `count` keeps the value from going
    // negative: with 4 buffers and next slot 0 the result is 3.
    const int32_t slot = (u->pu_NextSlot + count - 1) % count;
    u->pu_CurrentBuffer = slot;
    u->pu_CurrentFrames = u->pu_Frames;
    // The position moves on even if the rest of the call renders nothing, so playback time keeps
    // running through a silent buffer.
    u->pu_RenderPosition += u->pu_Frames;
    auto* out = reinterpret_cast<int16_t*>(u->pu_Data[slot]);
    const int32_t channels = u->pu_Channels == 1 ? 1 : 2;
    // Never more frames than the buffer can hold at two bytes per value: 4096 bytes in stereo are
    // at most 1024 frames.
    const int32_t frames = std::min(u->pu_Frames, u->pu_BufferBytes / (2 * channels));
    if (!out || frames <= 0) return 0;
    std::fill(out, out + static_cast<size_t>(frames) * static_cast<size_t>(channels), int16_t{0});
    ProjektInfo* pi = u->pu_Project;
    SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
    if (!first || st.sourceEnd <= st.sourceStart || st.work.size() < 2 * static_cast<size_t>(frames)) return 0;
    SampleInfo* next = NextOf(first);
    SampleInfo* pair = first->si_Channels == 1 && next && !NextOf(next) ? next : nullptr;
    st.previewBlock = frames;
    if (!st.chain) return 0;
    // The range in a loop through the chain's pipe: blocks are pulled until the pipe's
    // output holds a device buffer; at the range end the reading starts over.
    st.chain->mode = kDxModePreview;
    DxOfflineState& pipe = st.pipe;
    pipe.previewEnd = st.sourceEnd;
    pipe.previewLoopStart = st.sourceStart;
    pipe.previewBlock = frames;
    pipe.previewRunning = true;
    pipe.errorAbort = false;
    pipe.offlineVst = [&st](float* block, int32_t count, uint32_t) {
        ProcessPluginSlots(st.list, block, count, kSlotsNoMidi, nullptr);
    };
    DxOfflineSource source;
    source.blockFrames = frames;
    source.end = st.sourceEnd;
    // Playback goes on where the last buffer stopped. A position outside the range, for instance
    // at its end, starts again at the beginning.
    if (st.sourcePosition >= st.sourceEnd || st.sourcePosition < st.sourceStart) st.sourcePosition = st.sourceStart;
    source.readPosition = st.sourcePosition;
    source.read = [&](float* block, int32_t count, int64_t position) -> int32_t {
        return ReadPreviewFrames(st, first, pair, static_cast<int32_t>(position), count, block) ? count : 0;
    };
    const size_t needed = 2 * static_cast<size_t>(frames);
    // One pull need not give exactly one device buffer. Blocks are pulled until enough has
    // gathered, the front part is taken, and what is left over stays in `previewOut` for the next
    // call.
    for (;;) {
        {
            // The lock covers the check and the copy only. It is released at the end of this
            // scope, before the next block is pulled.
            std::lock_guard<std::mutex> lock(pipe.previewLock);
            if (pipe.previewOut.size() >= needed) {
                std::copy(pipe.previewOut.begin(), pipe.previewOut.begin() + static_cast<std::ptrdiff_t>(needed), st.work.begin());
                pipe.previewOut.erase(pipe.previewOut.begin(), pipe.previewOut.begin() + static_cast<std::ptrdiff_t>(needed));
                break;
            }
        }
        if (PullDxOfflineBlock(st.chain, pipe, source, nullptr) != 0) {
            pipe.offlineVst = nullptr;
            return 0;  // the source could not be read: the buffer stays silent
        }
    }
    pipe.offlineVst = nullptr;
    // The pulls have moved the read position on, also past the loop point; it is kept for the next
    // buffer.
    st.sourcePosition = static_cast<int32_t>(source.readPosition);
    for (int32_t i = 0; i < frames; ++i)
        for (int32_t c = 0; c < channels; ++c) {
            // Limited before the conversion, because full scale does not fit 16 bits: 1.0 becomes
            // 32768 and is held at 32767, while -1.0 fits as -32768. A mono device gets the left
            // channel only.
            const float v = std::clamp(st.work[2 * static_cast<size_t>(i) + static_cast<size_t>(c)] * 32768.0f, -32768.0f, 32767.0f);
            out[static_cast<size_t>(i) * static_cast<size_t>(channels) + static_cast<size_t>(c)] = static_cast<int16_t>(std::lrint(v));
        }
    return 1;
}

// Starts the looping preview, or stops whatever is playing. Returns 1 only when playback was
// started; stopping and each case with nothing to play give 0. Range and buffers must be complete
// before the start, because `PreviewDxBlock` reads them from then on.
int ToggleOfflinePluginPreview(ProjektInfo* pi, pw::HWND window) {
    OfflinePluginState& st = GetOfflinePluginState();
    st.stopAfterProcessing = 0;
    if (PlaybackActive) {
        AbortPlay(RealtimePreview ? 1 : 0);
        return 0;
    }
    if (!pi) return 0;
    ProjektInfo* project = pi;
    if (IsVirtualProject(pi)) {
        // A virtual project previews its first selected object's source over the
        // arrangement's range mapped into it.
        PlayListEntry* o = GetFirstSelectedObject(pi);
        if (!o || !o->ple_Source) return 0;
        MapRangeToObjectSource(o->ple_Source, o, pi);
        project = o->ple_Source;
        project->pi_Flags = (project->pi_Flags & ~0x1800u) | (pi->pi_Flags & 0x1800u);
    }
    SampleInfo* first = HeadOf<SampleInfo>(&project->pi_TrackList);
    if (!first) return 0;
    // The size counts values, so a stereo track has half as many frames: 88200 values are 44100
    // frames.
    const int64_t values = first->si_Channels == 2 ? first->si_Size / 2 : first->si_Size;
    const int32_t length = static_cast<int32_t>(std::min<int64_t>(values, INT32_MAX));
    // The two ends of a range may be in either order, so they are sorted first: 500 to 200 becomes
    // 200 to 500. Both are then held within the length of the track.
    int32_t a = std::min(project->pi_RangeInfo.ri_Left, project->pi_RangeInfo.ri_Right);
    int32_t b = std::max(project->pi_RangeInfo.ri_Left, project->pi_RangeInfo.ri_Right);
    if (a == b) a = 0, b = length;  // nothing marked: the whole project
    st.sourceStart = st.sourcePosition = std::clamp(a, 0, length);
    st.sourceEnd = std::clamp(b, 0, length);
    if (st.sourceEnd <= st.sourceStart) return 0;
    // One work block of at least 16384 floats, twice the real-time buffer.
    const size_t floats = std::max<size_t>(16384, 2 * static_cast<size_t>(std::max(1, GetEngineSettings().RealTimeBufferSize)) * 2);
    st.work.assign(floats, 0.0f);
    st.second.assign(floats, 0.0f);
    {
        std::lock_guard<std::mutex> lock(st.pipe.previewLock);
        // Sound left over from an earlier preview would otherwise be played before the new range.
        st.pipe.previewOut.clear();
    }
    st.takePositions = 1;
    st.previewStarted = 1;
    project->pi_Flags &= ~0x40u;
    ResumePluginSlots(st.list, GetVstBlockSize(), project->pi_SampleRate > 0 ? project->pi_SampleRate : 44100);
    SampleInfo* next = NextOf(first);
    // Exactly two tracks play as a stereo pair; in every other case the first track's own channel
    // count decides, held to one or two.
    const int32_t channels = next && !NextOf(next) ? 2 : std::clamp<int32_t>(first->si_Channels, 1, 2);
    return StartRealTimePlayback(project, window, kDxPreviewKind, channels, 0) ? 1 : 0;
}

// Releases what the offline functions keep between calls. The preview uses the same buffers, chain
// and plug-ins and is not stopped here, so playback has to be over before this is called.
void ReleaseOfflinePlugins() {
    OfflinePluginState& st = GetOfflinePluginState();
    // Swapping with an empty vector gives the memory back; `clear` would keep it allocated.
    std::vector<float>().swap(st.work);
    std::vector<float>().swap(st.second);
    ReleaseDxChain(reinterpret_cast<void**>(&st.chain), 1);
    RemovePluginSlots(&st.list, 0, 1 | 2 | 4 | 8);
    FreePersistGraf(&st.lastConfiguration);
}
