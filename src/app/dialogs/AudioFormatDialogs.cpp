// The file format, AIFF and Broadcast Wave dialogs.
#include "app/dialogs/AudioFormatDialogs.h"

#include <algorithm>
#include <cstdlib>

#include "engine/EngineSettings.h"
#include "platform/win/controls/Controls.h"

namespace pw = plat::win;

namespace {
// DataExchange::Radio gets only kBits8 for the sample size group and works with an index, which
// kBitsOfIndex turns into a bit count: index 2 means 24 bits.
constexpr int kFile = 253, kRateCombo = 3816, kBits8 = 106, kMono = 108, kStereo = 4073;
const int32_t kBitsOfIndex[4] = {8, 16, 24, 32};

// Broadcast Wave Manager controls.
constexpr int kList = 260, kDescription = 101, kOriginator = 594, kReference = 105, kUsidLabel = 4062, kUsidCheck = 4061,
              kUsid0 = 4057, kUsid1 = 4058, kUsid2 = 4059, kUsid3 = 4060, kDate = 223, kTime = 302, kHistory = 102,
              kUmid0 = 4063, kUmid1 = 4064, kUmid2 = 110, kUmid3 = 111, kStamp = 107, kOptions = 4052;
const int kUsidIds[4] = {kUsid0, kUsid1, kUsid2, kUsid3};
// The field lengths add up to the 32 characters of a reference, so the four parts start at 0, 5,
// 17 and 23. Load and Store both walk these lengths, so a change here moves the fields in both
// directions.
const int kUsidLen[4] = {5, 12, 6, 9};
const int kUmidIds[4] = {kUmid0, kUmid1, kUmid2, kUmid3};
// These add up to the 64 characters of a UMID, with the parts starting at 0, 4, 8 and 12.
const int kUmidLen[4] = {4, 4, 4, 52};

// Gives an empty string when the start lies at or past the end, where substr would throw for a
// start beyond it. A 10 character reference thus fills the first two USID fields and leaves the
// other two blank.
std::string Part(const std::string& s, size_t at, size_t n) { return at < s.size() ? s.substr(at, n) : std::string(); }
// Also cuts: resize shortens a text longer than n, so the result has exactly n characters.
std::string PadTo(std::string s, size_t n) {
    s.resize(n, ' ');
    return s;
}
// Removes the blanks that fixed-width fields are filled with, and NUL characters too, so an
// all-blank field becomes empty.
std::string TrimRight(std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
}
}  // namespace

// ---- File format ----

WaveFormatChoice& RememberedWaveFormat() {
    static WaveFormatChoice f{44100, 16, 2};
    return f;
}

CWaveFormat::CWaveFormat(const std::string& fileName, pw::HWND parent)
    : DialogWindow(697, parent), value(RememberedWaveFormat()), file_(fileName) {}

// Fills the controls from `value` when the dialog opens, so anything the caller put there after
// construction replaces the remembered settings.
bool CWaveFormat::OnInitDialog() {
    pw::HWND h = Handle();
    pw::SetDlgItemText(h, kFile, file_.c_str());
    for (const char* r : {"96000", "48000", "44100"})
        pw::SendDlgItemMessage(h, kRateCombo, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(r));
    pw::SetDlgItemText(h, kRateCombo, std::to_string(value.rate).c_str());
    // A bit count missing from kBitsOfIndex falls back to index 1, which is 16 bits.
    int idx = 1;
    for (int i = 0; i < 4; ++i)
        if (kBitsOfIndex[i] == value.bits) idx = i;
    pw::DataExchange dx(h, false);
    dx.Radio(kBits8, idx);
    pw::CheckDlgButton(h, kMono, value.channels == 1);
    // Any count other than 1 shows as stereo, and OnOK then stores 2 for it.
    pw::CheckDlgButton(h, kStereo, value.channels != 1);
    return true;
}

void CWaveFormat::OnOK() {
    pw::HWND h = Handle();
    // atol reads leading digits and gives 0 for a text without any, so "48000 Hz" is taken as
    // 48000 while an empty or non-numeric entry leaves the previous rate in place.
    long r = std::atol(pw::GetDlgItemString(h, kRateCombo).c_str());
    if (r > 0) value.rate = static_cast<int32_t>(r);
    pw::DataExchange dx(h, true);
    int idx = 1;
    dx.Radio(kBits8, idx);
    // A negative index leaves the bit count unchanged and keeps the table from being read out of
    // bounds.
    if (idx >= 0) value.bits = kBitsOfIndex[idx];
    value.channels = pw::IsDlgButtonChecked(h, kMono) == pw::BST_CHECKED ? 1 : 2;
    // Only OK reaches this line, so a cancelled dialog leaves the remembered format as it was.
    RememberedWaveFormat() = value;
    EndDialog(pw::IDOK);
}

// ---- AIFF ----

CAIFFWriterSetup::CAIFFWriterSetup(uint32_t bits, bool isFloat_, pw::HWND parent)
    : DialogWindow(652, parent), targetBits(bits), isFloat(isFloat_) {}

bool CAIFFWriterSetup::OnInitDialog() {
    // Only 32 bits has both an integer button (1169) and a float button (107). Every size other
    // than 24 or 32 selects 105, the 16 bit choice.
    int id = targetBits == 24 ? 1168 : targetBits == 32 ? (isFloat ? 107 : 1169) : 105;
    pw::CheckDlgButton(Handle(), id, pw::BST_CHECKED);
    return true;
}

void CAIFFWriterSetup::OnOK() {
    pw::HWND h = Handle();
    // The buttons are tested one by one and 105 is the final else, so with none of the three
    // checked the result is 16 bit integer. The float flag is rewritten in each branch, so a stale
    // true can't survive a change to 24 bits.
    if (pw::IsDlgButtonChecked(h, 1168)) targetBits = 24, isFloat = false;
    else if (pw::IsDlgButtonChecked(h, 1169)) targetBits = 32, isFloat = false;
    else if (pw::IsDlgButtonChecked(h, 107)) targetBits = 32, isFloat = true;
    else targetBits = 16, isFloat = false;
    EndDialog(pw::IDOK);
}

// ---- Broadcast Wave Manager ----

BroadcastManagerModel& GetBroadcastManagerModel() {
    // One instance lasts for the whole run, so column widths and the organisation code carry over
    // from one opening of the manager to the next.
    static BroadcastManagerModel m;
    return m;
}

// The rows are borrowed and edited in place: the caller's vector has to outlive the dialog and
// must not change size while it is open.
CBroadcast::CBroadcast(std::vector<BwfRow>* rows, int selected, pw::HWND parent)
    : DialogWindow(430, parent), rows_(rows), current_(selected) {}

bool CBroadcast::OnInitDialog() {
    pw::HWND h = Handle();
    pw::HWND list = Item(kList);
    auto& m = GetBroadcastManagerModel();
    pw::LVCOLUMN c0;
    c0.text = "Name";
    c0.cx = m.columnWidth0;
    pw::SendMessage(list, pw::LVM_INSERTCOLUMN, 0, reinterpret_cast<pw::LPARAM>(&c0));
    pw::LVCOLUMN c1;
    c1.text = "Directory";
    c1.cx = m.columnWidth1;
    pw::SendMessage(list, pw::LVM_INSERTCOLUMN, 1, reinterpret_cast<pw::LPARAM>(&c1));
    pw::SendMessage(list, pw::LVM_SETEXTENDEDLISTVIEWSTYLE, 0, pw::LVS_EX_FULLROWSELECT);
    for (size_t i = 0; i < rows_->size(); ++i) {
        pw::LVITEM it;
        // List position and row index must stay equal, because OnMessage passes iItem straight to
        // Load and Store. Sorting the list would break this.
        it.iItem = static_cast<int>(i);
        it.text = (*rows_)[i].name;
        it.lParam = static_cast<pw::LPARAM>(i);
        pw::SendMessage(list, pw::LVM_INSERTITEM, 0, reinterpret_cast<pw::LPARAM>(&it));
        pw::LVITEM sub;
        sub.iSubItem = 1;
        sub.text = (*rows_)[i].directory;
        pw::SendMessage(list, pw::LVM_SETITEMTEXT, i, reinterpret_cast<pw::LPARAM>(&sub));
    }
    for (int id : {kDescription, kOriginator, kReference}) pw::SendDlgItemMessage(h, id, pw::EM_LIMITTEXT, id == kDescription ? 256 : 32, 0);
    for (int k = 0; k < 4; ++k) {
        pw::SendDlgItemMessage(h, kUsidIds[k], pw::EM_LIMITTEXT, static_cast<pw::WPARAM>(kUsidLen[k]), 0);
        pw::SendDlgItemMessage(h, kUmidIds[k], pw::EM_LIMITTEXT, static_cast<pw::WPARAM>(kUmidLen[k]), 0);
    }
    usid_ = (GetEngineSettings().Flags5 & 0x100) != 0;
    pw::CheckDlgButton(h, kUsidCheck, usid_);
    // An index out of range selects the defaults row. With an empty vector Load returns at once
    // and the fields stay untouched.
    if (current_ < 0 || current_ >= static_cast<int>(rows_->size())) current_ = 0;
    Load(current_);
    pw::LVITEM st;
    st.state = st.stateMask = pw::LVIS_SELECTED | pw::LVIS_FOCUSED;
    // Setting the selection can raise LVN_ITEMCHANGED. The flag makes OnMessage ignore it, since
    // this row has just been loaded.
    loading_ = true;
    pw::SendMessage(list, pw::LVM_SETITEMSTATE, static_cast<pw::WPARAM>(current_), reinterpret_cast<pw::LPARAM>(&st));
    loading_ = false;
    return true;
}

// The single reference field and the four USID fields are two views of the same 32 characters, so
// one set is hidden whenever the other is shown.
void CBroadcast::ShowUsid(bool on) {
    pw::ShowWindow(Item(kReference), on ? pw::SW_HIDE : pw::SW_SHOW);
    for (int id : kUsidIds) pw::ShowWindow(Item(id), on ? pw::SW_SHOW : pw::SW_HIDE);
    pw::ShowWindow(Item(kUsidLabel), on ? pw::SW_SHOW : pw::SW_HIDE);
}

// Copies a row into the controls and makes it the current one. Whatever the controls held is lost,
// so callers that want to keep edits call Store for the old row first.
void CBroadcast::Load(int row) {
    if (row < 0 || row >= static_cast<int>(rows_->size())) return;
    loading_ = true;
    pw::HWND h = Handle();
    const BwfRow& r = (*rows_)[static_cast<size_t>(row)];
    pw::SetDlgItemText(h, kDescription, r.description.c_str());
    pw::SetDlgItemText(h, kOriginator, r.originator.c_str());
    pw::SetDlgItemText(h, kReference, TrimRight(r.reference).c_str());
    size_t at = 0;
    for (int k = 0; k < 4; ++k) {
        pw::SetDlgItemText(h, kUsidIds[k], TrimRight(Part(r.reference, at, static_cast<size_t>(kUsidLen[k]))).c_str());
        at += static_cast<size_t>(kUsidLen[k]);
    }
    at = 0;
    for (int k = 0; k < 4; ++k) {
        pw::SetDlgItemText(h, kUmidIds[k], TrimRight(Part(r.umid, at, static_cast<size_t>(kUmidLen[k]))).c_str());
        at += static_cast<size_t>(kUmidLen[k]);
    }
    pw::SetDlgItemText(h, kDate, r.date.c_str());
    pw::SetDlgItemText(h, kTime, r.time.c_str());
    pw::SetDlgItemText(h, kHistory, r.codingHistory.c_str());
    pw::SetDlgItemText(h, kStamp, r.timeStamp.c_str());
    // The defaults row has no date, time or history of its own to edit, and Store skips these
    // three for it. The last two USID parts are locked there as well.
    for (int id : {kDate, kTime, kHistory, kUsid2, kUsid3}) pw::EnableWindow(Item(id), r.project);
    ShowUsid(usid_);
    current_ = row;
    loading_ = false;
}

// Writes the controls back into a row, in the form usid_ names. It trusts that the controls still
// show that row, so it has to run before current_ or usid_ changes.
void CBroadcast::Store(int row) {
    if (row < 0 || row >= static_cast<int>(rows_->size())) return;
    pw::HWND h = Handle();
    BwfRow& r = (*rows_)[static_cast<size_t>(row)];
    r.description = pw::GetDlgItemString(h, kDescription).substr(0, 256);
    r.originator = pw::GetDlgItemString(h, kOriginator).substr(0, 32);
    if (usid_) {
        std::string ref(32, ' ');
        size_t at = 0;
        for (int k = 0; k < 4; ++k) {
            std::string p = pw::GetDlgItemString(h, kUsidIds[k]).substr(0, static_cast<size_t>(kUsidLen[k]));
            // Overwrites exactly as many blanks as the part has characters, so the total stays 32
            // and later parts keep their place. With "AB" in the first field, positions 2 to 4
            // stay blank and the second part still starts at 5.
            ref.replace(at, p.size(), p);
            at += static_cast<size_t>(kUsidLen[k]);
        }
        r.reference = ref;
        // The organisation code is taken over from whichever row is stored, and OnCommand uses it
        // to start a USID for a row without a reference.
        GetBroadcastManagerModel().usidOrgCode = pw::GetDlgItemString(h, kUsid0).substr(0, 5);
    } else {
        r.reference = pw::GetDlgItemString(h, kReference).substr(0, 32);
    }
    std::string umid(64, ' ');
    size_t at = 0;
    for (int k = 0; k < 4; ++k) {
        std::string p = pw::GetDlgItemString(h, kUmidIds[k]).substr(0, static_cast<size_t>(kUmidLen[k]));
        umid.replace(at, p.size(), p);
        at += static_cast<size_t>(kUmidLen[k]);
    }
    // Four blank fields give an empty string instead of 64 blanks, so "no UMID" stays
    // distinguishable from a filled one.
    r.umid = TrimRight(umid).empty() ? std::string() : umid;
    if (r.project) {
        r.date = pw::GetDlgItemString(h, kDate).substr(0, 10);
        r.time = pw::GetDlgItemString(h, kTime).substr(0, 8);
        r.codingHistory = pw::GetDlgItemString(h, kHistory);
        r.hasBext = true;
        // Counts every store of a project row, whether or not a text differs, so merely selecting
        // another row raises it.
        ++r.changes;
    }
}

bool CBroadcast::OnCommand(int id, int code, pw::HWND) {
    pw::HWND h = Handle();
    if (id == kUsidCheck && code == pw::BN_CLICKED) {
        bool on = pw::IsDlgButtonChecked(h, kUsidCheck) == pw::BST_CHECKED;
        if (on == usid_) return true;
        // Store must run while usid_ still names the visible fields; after the switch it would
        // read the hidden ones and lose the edits.
        Store(current_);
        usid_ = on;
        BwfRow& r = (*rows_)[static_cast<size_t>(current_)];
        // Only a blank reference gets a composed USID; an existing text is kept and merely split
        // over the four fields. The code is padded to five characters first, so "AB" goes to the
        // composer as "AB" and three blanks. The defaults row passes no time.
        if (on && TrimRight(r.reference).empty()) {
            auto& m = GetBroadcastManagerModel();
            std::string ref = PadTo(m.usidOrgCode.substr(0, 5), 5);
            std::string time = pw::GetDlgItemString(h, kTime);
            if (m.composeUsid) ref = m.composeUsid(ref, r.project ? &time : nullptr);
            r.reference = ref;
        }
        Load(current_);
        return true;
    }
    if (id == kOptions && code == pw::BN_CLICKED) {
        CBroadcastOptions opt(h);
        opt.DoModal();
        return true;
    }
    return false;
}

intptr_t CBroadcast::OnMessage(pw::UINT msg, pw::WPARAM, pw::LPARAM l, bool* handled) {
    if (msg != pw::WM_NOTIFY) return 0;
    auto* hdr = reinterpret_cast<pw::NMHDR*>(l);
    if (!hdr || hdr->idFrom != kList || loading_) return 0;
    if (hdr->code == pw::LVN_ITEMCHANGED) {
        auto* nm = reinterpret_cast<pw::NMLISTVIEW*>(l);
        // Reacts only when a different row goes from unselected to selected. The matching
        // deselection and pure focus changes arrive with the same code and are passed over. The
        // old row is stored before the new one overwrites the controls.
        if ((nm->uNewState & pw::LVIS_SELECTED) && !(nm->uOldState & pw::LVIS_SELECTED) && nm->iItem != current_) {
            Store(current_);
            Load(nm->iItem);
        }
        *handled = true;
    }
    return 0;
}

// Runs for OK and Cancel alike, so widths and the USID view are kept either way. It reads the list
// control and therefore comes before EndDialog.
void CBroadcast::SaveColumns() {
    auto& m = GetBroadcastManagerModel();
    m.columnWidth0 = static_cast<int32_t>(pw::SendDlgItemMessage(Handle(), kList, pw::LVM_GETCOLUMNWIDTH, 0, 0));
    m.columnWidth1 = static_cast<int32_t>(pw::SendDlgItemMessage(Handle(), kList, pw::LVM_GETCOLUMNWIDTH, 1, 0));
    EngineSettings& es = GetEngineSettings();
    es.Flags5 = usid_ ? (es.Flags5 | 0x100) : (es.Flags5 & ~0x100u);
}

void CBroadcast::OnOK() {
    Store(current_);
    SaveColumns();
    EndDialog(pw::IDOK);
}

// Leaves out Store, so edits in the visible row are dropped. Rows left earlier through a selection
// change or the USID switch were already written to the vector.
void CBroadcast::OnCancel() {
    SaveColumns();
    EndDialog(pw::IDCANCEL);
}

bool CBroadcastOptions::OnInitDialog() {
    uint32_t f = GetEngineSettings().Flags6;
    pw::CheckDlgButton(Handle(), 4198, (f & 1) != 0);
    pw::CheckDlgButton(Handle(), 4199, (f & 2) != 0);
    return true;
}

void CBroadcastOptions::OnOK() {
    // A reference into the settings, so both assignments take effect directly. Each changes one
    // bit and preserves the rest of Flags6.
    uint32_t& f = GetEngineSettings().Flags6;
    f = pw::IsDlgButtonChecked(Handle(), 4198) ? (f | 1u) : (f & ~1u);
    f = pw::IsDlgButtonChecked(Handle(), 4199) ? (f | 2u) : (f & ~2u);
    EndDialog(pw::IDOK);
}
