// "Windows Media Export Settings" (see WMVExportDialog.h).
#include "media/WMVExportDialog.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <numeric>

#include "engine/base/AppServices.h"
#include "engine/base/Messages.h"
#include "media/ExportHooks.h"
#include "platform/codec/WmaWriter.h"

namespace pw = plat::win;

namespace {
constexpr int kProfiles = 112, kInfo = 2861, kDelete = 322, kCreate = 321, kEdit = 320;
// The position here is the index into clipTexts, so OnInitDialog and OnOK walk both arrays with
// one counter. A changed order would put the texts into the wrong edits.
constexpr int kTextEdits[4] = {806, 469, 101, 313};  // Title, Author, Description, Copyright
// Id 839 appears again in kWvxEdits. The two do not clash, because an id is looked up within its
// own dialog window: 962 here, 846 there.
constexpr int kWebWvx = 830, kLocalWvx = 829, kSlideshow = 839, kScripting = 822;
constexpr const char* kSection = "Windows Media Export";
constexpr int kWvxConfig = 828;
// The settings keys of the show texts that have one (abstract, title and the address
// of more information have none).
constexpr struct {
    // Index into showTexts. Load and save both walk this table, so a row added here is read and
    // written with no further code.
    int text;
    const char* key;
} kShowKeys[] = {{0, "BannerAbstract"}, {1, "BannerLink"},    {2, "BannerURL"},   {4, "ShowAuthor"},
                 {5, "ShowCopyright"},  {6, "ShowLogo"},      {7, "ShowMediaRef"}};
// "WVX Configuration": each edit, its show text and the start value kept when the
// exporter has none.
constexpr struct {
    int edit;
    int text;
    // Shown when the text is empty. OnOK reads the edit back, so an untouched start value becomes
    // the real text, and a text the user cleared shows its start value again at the next opening.
    const char* start;
} kWvxEdits[] = {{831, 7, ""},
                 {832, 9, "Qorvane Clip"},
                 {833, 3, "Qorvane Clip"},
                 {834, 4, "Brenk AG"},
                 {835, 5, "(c) 2002"},
                 {836, 8, "http://www.qorvane.com/"},
                 {837, 6, ""},
                 {120, 2, ""},
                 {838, 1, ""},
                 {839, 0, ""}};
constexpr int kWvxLocationLabel = 4001;
// The player page's options and their keys ("web..."), with the page's defaults.
struct WebFlagKey {
    const char* key;
    // A pointer to member lets one table drive both directions: loading assigns through it, saving
    // reads through it.
    int32_t WebPageOptions::*value;
    const char* def;
};
constexpr WebFlagKey kWebFlags[] = {{"webControls", &WebPageOptions::controls, "1"},
                                    {"webPositioning", &WebPageOptions::positioning, "0"},
                                    {"webAudioControls", &WebPageOptions::audioControls, "1"},
                                    {"webTracker", &WebPageOptions::tracker, "0"},
                                    {"webDisplay", &WebPageOptions::display, "1"},
                                    {"webStatusBar", &WebPageOptions::statusBar, "1"},
                                    {"webDisplayChange", &WebPageOptions::displayChange, "0"},
                                    {"webContextMenu", &WebPageOptions::contextMenu, "0"},
                                    {"webClickToPlay", &WebPageOptions::clickToPlay, "0"},
                                    {"webAutoStart", &WebPageOptions::autoStart, "1"},
                                    {"webAutoRewind", &WebPageOptions::autoRewind, "1"},
                                    {"webAnimation", &WebPageOptions::animation, "1"},
                                    {"webTransparent", &WebPageOptions::transparent, "0"}};

// With no getSetting hook installed the default comes back, so the dialog also works without a
// settings file behind it.
std::string Setting(const char* key, const char* def = "") {
    const ExportDialogHooks& h = GetExportDialogHooks();
    return h.getSetting ? h.getSetting(kSection, key, def) : def;
}
// Without a writeSetting hook the value is dropped, and the caller is not told.
void WriteSetting(const char* key, const std::string& value) {
    const ExportDialogHooks& h = GetExportDialogHooks();
    if (h.writeSetting) h.writeSetting(kSection, key, value.c_str());
}
// An absent key or text that is no number gives 0, so the option counts as off.
int32_t SettingInt(const char* key) { return std::atoi(Setting(key, "0").c_str()); }
}  // namespace

// Texts and numbers load differently. An empty clip or show text leaves what the exporter already
// holds, while localWVX, webWVX, scripting, activeProfile and slideshow are overwritten, with 0
// when their key is absent.
void LoadWMVExportSettings(CWMVExport* e) {
    if (const std::string a = Setting("ClipAuthor"); !a.empty()) e->clipTexts[1] = a;
    if (const std::string c = Setting("ClipCopyright"); !c.empty()) e->clipTexts[3] = c;
    e->localWVX = SettingInt("localWVX");
    e->webWVX = SettingInt("webWVX");
    e->scripting = SettingInt("Scripting");
    e->activeProfile = SettingInt("ActiveProfile");
    e->slideshow = SettingInt("Slideshow");
    if (const std::string n = Setting("LastProfileName"); !n.empty()) e->lastProfileName = n;
    for (const auto& k : kShowKeys)
        if (const std::string t = Setting(k.key); !t.empty()) e->showTexts[k.text] = t;
    // The player page's options (keys absent: the defaults of the page).
    WebPageOptions& o = e->webOptions;
    o.title = Setting("webTitle");
    o.basePath = Setting("webFName");
    // Any nonzero number turns the option on: a stored "2" loads as on and is saved again as "1".
    // An absent key takes the default of its row, so webControls starts on and webTracker off.
    for (const WebFlagKey& f : kWebFlags) o.*f.value = std::atoi(Setting(f.key, f.def).c_str()) != 0;
}

void SaveWMVExportSettings(const CWMVExport& e) {
    WriteSetting("ClipAuthor", e.clipTexts[1]);
    WriteSetting("ClipCopyright", e.clipTexts[3]);
    WriteSetting("localWVX", e.localWVX ? "1" : "0");
    WriteSetting("webWVX", e.webWVX ? "1" : "0");
    WriteSetting("ActiveProfile", std::to_string(e.activeProfile));
    WriteSetting("LastProfileName", e.lastProfileName);
    WriteSetting("Slideshow", e.slideshow ? "1" : "0");
    // An empty text removes its key.
    for (const auto& k : kShowKeys) WriteSetting(k.key, e.showTexts[k.text]);
    WriteSetting("webTitle", e.webOptions.title);
    WriteSetting("webFName", e.webOptions.basePath);
    for (const WebFlagKey& f : kWebFlags) WriteSetting(f.key, e.webOptions.*f.value ? "1" : "0");
}

// Gathering waits for OnInitDialog, so constructing the dialog reads no profiles. The flag is what
// tells an empty list still to be filled from a given list that happens to be empty.
CWMVExDlg::CWMVExDlg(pw::HWND parent) : CWMVExDlg(std::vector<SProfileInfo>{}, parent) { rebuildOnOpen_ = true; }

CWMVExDlg::CWMVExDlg(std::vector<SProfileInfo> list, pw::HWND parent) : DialogWindow(962, parent), list_(std::move(list)) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char year[32];
    std::snprintf(year, sizeof year, "(c) %d", local.tm_year + 1900);
    clipTexts[2] = "Qorvane Clip";
    clipTexts[3] = year;
}

int32_t CWMVExDlg::RebuildProfileList() {
    pw::HCURSOR previous = pw::SetCursor(pw::LoadCursor(pw::IDC_WAIT));
    list_.clear();
    // The old index would point into the cleared list. No profile is current until SelectProfile
    // runs again, which Refill brings about through ShowInfo.
    current_ = -1;
    PostStatusText(LoadResString(1613, "Windows Media Export Initialization: Reading System profiles"));
    PostStatusText(LoadResString(1607, "Windows Media Export Initialization: Reading Brenk profiles"));
    // A profile with video is not offered: the writer has no video input and refuses it.
    // Nor is one whose bitrate the encoder refuses at its rate and channels.
    for (SProfileInfo& p : BuildProfileList())
        if (!p.hasVideo && plat::codec::WmaWriter::CanEncode(static_cast<int>(p.audio.nSamplesPerSec), p.audio.nChannels,
                                                               static_cast<int>(p.audio.nAvgBytesPerSec * 8)))
            list_.push_back(std::move(p));
    PostStatusText("");
    list_.shrink_to_fit();
    pw::SetCursor(previous);
    // OnInitDialog does not look at this result; Refill handles the empty list by disabling OK.
    return list_.empty() ? READER_E_FAIL : 0;
}

int32_t CWMVExDlg::SelectProfile(int32_t index) {
    if (index < 0 || index >= static_cast<int32_t>(list_.size())) return READER_E_FAIL;
    // Checked before current_ changes, so a refused entry leaves the earlier choice in force.
    if (list_[static_cast<size_t>(index)].audio.nChannels == 0) return READER_E_POINTER;
    current_ = index;
    return 0;
}

int32_t CWMVExDlg::GetCurrentProfile(SProfileInfo* out) const {
    if (!out) return READER_E_POINTER;
    // Catches the -1 that stands before the first selection as well as an index beyond the list.
    if (current_ < 0 || current_ >= static_cast<int32_t>(list_.size())) return READER_E_FAIL;
    *out = list_[static_cast<size_t>(current_)];
    return 0;
}

// The order matters: the list must be filled and lastProfileName loaded before Refill, which
// searches the one for the other.
bool CWMVExDlg::OnInitDialog() {
    DialogWindow::OnInitDialog();
    const pw::HWND h = Handle();
    if (rebuildOnOpen_) RebuildProfileList();
    // A temporary exporter serves as the container for the remembered values, because the load
    // function fills that type. Nothing is exported through it.
    CWMVExport stored;
    LoadWMVExportSettings(&stored);
    if (!stored.clipTexts[1].empty()) clipTexts[1] = stored.clipTexts[1];
    if (!stored.clipTexts[3].empty()) clipTexts[3] = stored.clipTexts[3];
    webWVX = stored.webWVX, localWVX = stored.localWVX, scripting = stored.scripting, slideshow = stored.slideshow;
    lastProfileName = stored.lastProfileName;
    for (int i = 0; i < 10; ++i) showTexts[i] = stored.showTexts[i];
    webOptions = stored.webOptions;
    for (int i = 0; i < 4; ++i) pw::SetDlgItemText(h, kTextEdits[i], clipTexts[i].c_str());
    // The options' boxes stay hidden: they carry the stored values.
    pw::CheckDlgButton(h, kWebWvx, webWVX ? 1 : 0);
    pw::CheckDlgButton(h, kLocalWvx, localWVX ? 1 : 0);
    pw::CheckDlgButton(h, kSlideshow, slideshow ? 1 : 0);
    pw::CheckDlgButton(h, kScripting, scripting ? 1 : 0);
    // The user cannot change this box, yet OnOK still reads it, so the remembered value passes
    // through unchanged.
    pw::EnableWindow(Item(kSlideshow), false);
    Refill(lastProfileName);
    return true;
}

// Sorts a list of indices and leaves list_ in place, so current_ and chosen keep their meaning.
// Each row carries its list_ index as item data: names B, A, C give the order 1, 0, 2, and row 0
// (A) carries 1.
void CWMVExDlg::Refill(const std::string& select) {
    const pw::HWND h = Handle();
    if (list_.empty()) pw::EnableWindow(Item(pw::IDOK), false);
    pw::SendDlgItemMessage(h, kProfiles, pw::LB_RESETCONTENT, 0, 0);
    std::vector<size_t> order(list_.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // Compares character codes, so "Z" comes before "a". Profiles of equal name keep their list
    // order.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return list_[a].name < list_[b].name; });
    // The entry of the name, else the first of the sorted list.
    int selected = -1;
    for (size_t row = 0; row < order.size(); ++row) {
        const SProfileInfo& p = list_[order[row]];
        pw::SendDlgItemMessage(h, kProfiles, pw::LB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(p.name.c_str()));
        // Takes row as the position of the string just added. That holds only while the list box
        // does not sort by itself; otherwise the indices would land on other names.
        pw::SendDlgItemMessage(h, kProfiles, pw::LB_SETITEMDATA, row, static_cast<pw::LPARAM>(order[row]));
        // The test for selected < 0 makes the first of several equal names win.
        if (selected < 0 && p.name == select) selected = static_cast<int>(row);
    }
    if (selected < 0 && !list_.empty()) selected = 0;
    if (selected >= 0) pw::SendDlgItemMessage(h, kProfiles, pw::LB_SETCURSEL, static_cast<pw::WPARAM>(selected), 0);
    // Comes after the selection, which may scroll the list. The view starts at the top even if the
    // selected row lies further down.
    pw::SendDlgItemMessage(h, kProfiles, pw::LB_SETTOPINDEX, 0, 0);
    // Setting the selection from code sends no LBN_SELCHANGE, so the description and the current
    // profile must be brought up to date here.
    ShowInfo();
}

// Does more than display: it also makes the highlighted entry current. With no selection the row
// is -1, the description is blanked and current_ stays as it was.
void CWMVExDlg::ShowInfo() {
    const int row = static_cast<int>(pw::SendDlgItemMessage(Handle(), kProfiles, pw::LB_GETCURSEL, 0, 0));
    std::string info;
    if (row >= 0) {
        const auto index = static_cast<int32_t>(pw::SendDlgItemMessage(Handle(), kProfiles, pw::LB_GETITEMDATA, static_cast<pw::WPARAM>(row), 0));
        // SelectProfile has checked the range before index is used on list_. If it refuses the
        // entry, the description stays empty.
        if (SelectProfile(index) == 0) info = list_[static_cast<size_t>(index)].description;
    }
    pw::SetDlgItemText(Handle(), kInfo, info.c_str());
}

bool CWMVExDlg::OnCommand(int id, int code, pw::HWND control) {
    if (id == kProfiles && code == pw::LBN_SELCHANGE) {
        // The chosen profile becomes the current one and its description shows; the clip
        // texts stay as typed.
        ShowInfo();
        return true;
    }
    if (id == kWvxConfig && code == pw::BN_CLICKED) {
        // The playlist's texts, over the boxes' values as they stand.
        webWVX = pw::IsDlgButtonChecked(Handle(), kWebWvx) ? 1 : 0;
        localWVX = pw::IsDlgButtonChecked(Handle(), kLocalWvx) ? 1 : 0;
        // The config dialog edits this dialog's showTexts in place, so the result of DoModal is
        // not needed. The edits reach the settings file only when this dialog is closed with OK.
        CWVXConfig config(showTexts, webWVX != 0, Handle());
        config.DoModal();
        return true;
    }
    if (code == pw::BN_CLICKED && (id == kEdit || id == kCreate || id == kDelete)) {
        const int row = static_cast<int>(pw::SendDlgItemMessage(Handle(), kProfiles, pw::LB_GETCURSEL, 0, 0));
        // No selection yields list_.size(), an index that fails the range test below, so Edit
        // without a row ends at message 1615.
        const auto index = row >= 0 ? static_cast<size_t>(pw::SendDlgItemMessage(Handle(), kProfiles, pw::LB_GETITEMDATA, static_cast<pw::WPARAM>(row), 0)) : list_.size();
        if (id == kDelete) {
            ShowMessageRes(1614, 0);  // only profiles of the encoder's folder can be deleted
        } else if (id == kEdit && index < list_.size() && list_[index].kind == 2) {
            // A built-in profile (kind 2) has its own message; editing a profile file falls
            // through to 1615, as Create does.
            ShowMessageRes(1609, 0);
        } else {
            ShowMessageRes(1615, 0);  // editing and creating need the profile editor
        }
        return true;
    }
    return DialogWindow::OnCommand(id, code, control);
}

void CWMVExDlg::OnOK() {
    const pw::HWND h = Handle();
    // The highlighted row is the profile taken.
    if (const int row = static_cast<int>(pw::SendDlgItemMessage(h, kProfiles, pw::LB_GETCURSEL, 0, 0)); row >= 0)
        SelectProfile(static_cast<int32_t>(pw::SendDlgItemMessage(h, kProfiles, pw::LB_GETITEMDATA, static_cast<pw::WPARAM>(row), 0)));
    SProfileInfo current;
    // Without a current profile the dialog stays open, and neither its fields nor the settings
    // file are touched.
    if (GetCurrentProfile(&current) != 0) return;
    chosen = current_;
    for (int i = 0; i < 4; ++i) clipTexts[i] = pw::GetDlgItemString(h, kTextEdits[i]);
    // These boxes are hidden, but they hold the values between opening and OK, so they are read
    // like visible ones.
    scripting = pw::IsDlgButtonChecked(h, kScripting) ? 1 : 0;
    localWVX = pw::IsDlgButtonChecked(h, kLocalWvx) ? 1 : 0;
    webWVX = pw::IsDlgButtonChecked(h, kWebWvx) ? 1 : 0;
    slideshow = pw::IsDlgButtonChecked(h, kSlideshow) ? 1 : 0;
    lastProfileName = current.name;
    CWMVExport saved;
    for (int i = 0; i < 4; ++i) saved.clipTexts[i] = clipTexts[i];
    saved.scripting = scripting, saved.localWVX = localWVX, saved.webWVX = webWVX, saved.slideshow = slideshow;
    // The profile is found again through lastProfileName, so no list position is remembered.
    saved.activeProfile = 0;
    saved.lastProfileName = lastProfileName;
    for (int i = 0; i < 10; ++i) saved.showTexts[i] = showTexts[i];
    saved.webOptions = webOptions;
    SaveWMVExportSettings(saved);
    DialogWindow::OnOK();
}

// Keeps the caller's pointer without copying the texts: it must lead to at least ten strings that
// outlive the dialog.
CWVXConfig::CWVXConfig(std::string* texts, bool webPlaylist, pw::HWND parent)
    : DialogWindow(846, parent), texts_(texts), webPlaylist_(webPlaylist) {}

bool CWVXConfig::OnInitDialog() {
    DialogWindow::OnInitDialog();
    for (const auto& e : kWvxEdits) {
        const std::string& t = texts_[e.text];
        pw::SetDlgItemText(Handle(), e.edit, t.empty() ? e.start : t.c_str());
    }
    // Disabled, the location edit still shows its text and OnOK still reads it, so the location
    // survives while the web playlist is off.
    pw::EnableWindow(Item(831), webPlaylist_);
    pw::EnableWindow(Item(kWvxLocationLabel), webPlaylist_);
    return true;
}

void CWVXConfig::OnOK() {
    // Must run before the base class closes the dialog, while the edits can still be read. The
    // table names each index from 0 to 9 once, so no text is left out.
    for (const auto& e : kWvxEdits) texts_[e.text] = pw::GetDlgItemString(Handle(), e.edit);
    DialogWindow::OnOK();
}

// The dialog starts from the remembered settings, not from what the exporter holds. On false, the
// exporter and *chosen are unchanged; on true, both are filled, so neither pointer may be null.
bool RunWMVExportDialog(CWMVExport* e, SProfileInfo* chosen) {
    CWMVExDlg dialog;
    SProfileInfo current;
    // The profile is copied out because the list it comes from ends with the dialog.
    if (dialog.DoModal() != pw::IDOK || dialog.GetCurrentProfile(&current) != 0) return false;
    for (int i = 0; i < 4; ++i) e->clipTexts[i] = dialog.clipTexts[i];
    e->scripting = dialog.scripting, e->localWVX = dialog.localWVX, e->webWVX = dialog.webWVX, e->slideshow = dialog.slideshow;
    e->activeProfile = 0;
    e->lastProfileName = dialog.lastProfileName;
    for (int i = 0; i < 10; ++i) e->showTexts[i] = dialog.showTexts[i];
    e->webOptions = dialog.webOptions;
    *chosen = current;
    return true;
}
