// The buffer and cache settings dialog and its preset files.
#include "app/options/CacheDialog.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <strings.h>

#include "app/settings/Options.h"
#include "app/settings/Settings.h"
#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/base/Messages.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Profile.h"
#include "platform/win/dialogs/CommonDialogs.h"
#include "ui/time/TimeText.h"

namespace pw = plat::win;

// Runs a modal dialog in which two kinds of setting take different paths. The eight numeric fields
// travel from the option values and engine settings into the dialog and are written back by
// ShowBufferSettings after OK. The check boxes, the cache steps, the two time lists and the
// reserve slider change the shared engine and settings records at once, so Cancel does not take
// them back. Preset files follow the same split when loaded: numbers land in the edit fields,
// flags and times in the live records. Playback is reached through the optional hooks of one
// shared model, each tested before it is called.
const int32_t kCacheMemoryMB[15] = {2, 2, 4, 6, 8, 12, 16, 24, 32, 48, 64, 96, 128, 192, 256};
// Runs from large to small, so a higher index means a smaller buffer; both ladder searches below
// depend on this order.
const int32_t kBufferLadder[15] = {256000, 128000, 64000, 32000, 16000, 8000, 4000, 2000, 1000, 500, 250, 128, 64, 32, 16};

namespace {

constexpr int kVstAuto = 644, kVstAutoLabel = 4191, kVstMax = 4190, kDxMax = 4192, kDxPreload = 4193, kHd = 115, kVip = 118,
              kCount = 122, kPreview = 140, kPreloadStop = 588, kShowCache = 589, kChunkMode = 587, kRoder = 4482,
              kCachingTime = 4143, kPreloadingTime = 4144, kSlider = 579, kSliderText = 586, kBfsCombo = 484,
              kDxsCombo = 483, kReset = 308, kSaveBfs = 191, kSaveDxs = 192, kLoadBfs = 190, kLoadDxs = 193,
              kDeleteBfs = 194, kDeleteDxs = 195, kUsedTracks = 4351, kMemory = 3817, kTransfer = 3818, kReadBlock = 3819;
// The four cache-memory steps: their statics and minus/plus buttons.
constexpr int kStepStatic[4] = {580, 119, 581, 121};
// The button tables run parallel to kStepStatic, and their index is the one Step() takes: 0 for 8
// tracks up to 3 for 64.
constexpr int kStepMinus[4] = {582, 129, 131, 584};
constexpr int kStepPlus[4] = {583, 130, 132, 585};
// OnInitDialog adds the entries in this order and OnCommand reads the table by list index, so
// position is the only link between list and value. The loops and range checks use the literal
// sizes 7 and 6.
constexpr int32_t kCachingEntries[7] = {2, 4, 6, 8, 10, 15, 20};
constexpr int32_t kPreloadEntries[6] = {-1, 0, 25, 50, 75, 100};

// Outlives the dialog object, so a second opening in the same run comes back to the same place. A
// negative x marks it as not set yet.
pw::POINT g_position{-1, -1};

CacheDialogModel& M() { return GetCacheDialogModel(); }

// Returns a reference into the live settings record, so whoever assigns through it changes the
// setting immediately. Any index other than 0 to 2 means the 64-track step.
int32_t& Step(int i) {
    SettingsRecord& s = GetSettings();
    switch (i) {
        case 0: return s.CacheMem8Tracks;
        case 1: return s.CacheMem16Tracks;
        case 2: return s.CacheMem32Tracks;
        default: return s.CacheMem64Tracks;
    }
}

// The clamp to 0..14 keeps every result a valid index of kCacheMemoryMB, whatever the hook
// answers; without a hook the whole table is available.
int LargestStep() { return M().largestCacheStep ? std::clamp(M().largestCacheStep(), 0, 14) : 14; }

// The result must end in a backslash, because SelectPreset and DeletePreset append the preset name
// directly to it.
std::string PresetFolder() {
    if (M().presetFolder) return M().presetFolder();
    return plat::os::ProgramFolderWin() + "fx-preset\\";
}

// Rounds up to the next list entry: 7 selects index 3 (8), 12 selects index 5 (15). Values above
// 20, and those of 2 or less, select index 0. Just the shown entry is affected; the stored time
// keeps its value.
int CachingIndex(int32_t t) {
    if (t > 20) return 0;
    for (int i = 0; i < 7; ++i)
        if (t <= kCachingEntries[i]) return i;
    return 0;
}
// Rounds up as CachingIndex does: 30 selects index 3 (50) and 0 selects index 1. Negative values
// and those above 100 both select index 0, the -1 entry, which is why the loop can start at 1.
int PreloadIndex(int32_t t) {
    if (t > 100) return 0;
    if (t < 0) return 0;
    for (int i = 1; i < 6; ++i)
        if (t <= kPreloadEntries[i]) return i;
    return 0;
}

std::string Ini(const std::string& windowsPath) { return plat::os::ToLocalPath(windowsPath); }

// A missing key or file yields `def`, so an incomplete preset still loads with a value for each
// key.
std::string ReadKey(const std::string& file, const char* key, const char* def) {
    std::string out;
    plat::os::GetPrivateProfileString("Buffer", key, def, out, 64, file);
    return out;
}

}  // namespace

// The static local is created on the first call and shared from then on, so hooks set through this
// reference are seen by the dialog whenever it opens.
CacheDialogModel& GetCacheDialogModel() {
    static CacheDialogModel model;
    return model;
}

// One press of a minus button. An off-ladder value drops to the next step below it: 5000 stops the
// search at 8000 and returns 4000, while 4000 itself returns 2000. Values up to 15 come back
// unchanged, 16 stays 16, and anything above 256000 is brought to 256000.
int32_t BufferLadderDown(int32_t v) {
    if (v <= 15) return v;
    if (v > 256000) return 256000;
    // The smallest step not below v, then the next smaller one.
    int i = 14;
    while (i > 0 && kBufferLadder[i] < v) --i;
    // At the last index there is no smaller neighbour, so the smallest step is returned instead of
    // reading past the table.
    return i < 14 ? kBufferLadder[i + 1] : kBufferLadder[14];
}

// The counterpart for the plus buttons: 5000 stops at 4000 and returns 8000, 128000 returns
// 256000. Values above 131072 are returned as they are, so a larger number typed by hand is not
// pulled down.
int32_t BufferLadderUp(int32_t v) {
    if (v > 131072) return v;
    // The largest step not above v, then the next larger one.
    int i = 0;
    while (i < 14 && kBufferLadder[i] > v) ++i;
    // Reached with values under 16, where no step lies at or below v: 10 becomes 16 rather than
    // 32.
    if (kBufferLadder[i] > v) return kBufferLadder[i];
    return i > 0 ? kBufferLadder[i - 1] : kBufferLadder[0];
}

CCacheDialog::CCacheDialog(pw::HWND parent) : DialogWindow(2880, parent) {}

// atoi makes empty or non-numeric text 0, and no range is applied here; the limits of
// DoDataExchange do not cover values read this way.
int32_t CCacheDialog::EditValue(int id) const { return std::atoi(pw::GetDlgItemString(Handle(), id).c_str()); }
void CCacheDialog::SetEditValue(int id, int32_t v) { pw::SetDlgItemText(Handle(), id, std::to_string(v).c_str()); }

// One list serves both directions: OnInitDialog fills the controls through it, and the members it
// fills are what ShowBufferSettings reads after OK. Three of the fields accept -1 as well as
// sizes, and the preview buffer is exchanged without limits.
void CCacheDialog::DoDataExchange(pw::DataExchange& dx) {
    dx.Text(kVstAuto, vstAutomation);
    dx.MinMax(kVstAuto, vstAutomation, 32, 1024);
    dx.Text(kVstMax, vstMaxBuffer);
    dx.MinMax(kVstMax, vstMaxBuffer, -1, 128000);
    dx.Text(kDxMax, dxMaxBuffer);
    dx.MinMax(kDxMax, dxMaxBuffer, -1, 128000);
    dx.Text(kDxPreload, dxPreload);
    dx.MinMax(kDxPreload, dxPreload, -1, 128000);
    dx.Text(kHd, hdBuffer);
    dx.MinMax(kHd, hdBuffer, 16, 262144);
    dx.Text(kVip, vipBuffer);
    dx.MinMax(kVip, vipBuffer, 16, 26214400);
    dx.Text(kCount, bufferNumber);
    dx.MinMax(kCount, bufferNumber, 2, 9);
    dx.Text(kPreview, previewBuffer);
}

// Rebuilds both lists from the preset folder and leaves both on the blank first entry, so a caller
// that wants another selection has to set it afterwards. The single space of that entry is what
// SelectPreset and DeletePreset compare against.
void CCacheDialog::FillPresets() {
    for (int combo : {kBfsCombo, kDxsCombo}) {
        pw::HWND c = Item(combo);
        pw::SendMessage(c, pw::CB_RESETCONTENT, 0, 0);
        pw::SendMessage(c, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(" "));
        std::vector<std::string> names;
        std::error_code ec;
        const char* ext = combo == kBfsCombo ? ".bfs" : ".dxs";
        // The error_code forms keep a missing or unreadable folder from throwing; the list then
        // holds just the blank entry.
        for (std::filesystem::directory_iterator it(Ini(PresetFolder()), ec), end; !ec && it != end; it.increment(ec)) {
            std::string n = plat::os::ToWindowsPath(it->path().filename().string());
            // The size test demands at least one character before the extension, so a file named
            // just ".bfs" is left out. The comparison ignores case, and the extension is cut off
            // because the callers append it again.
            if (n.size() > 4 && strcasecmp(n.c_str() + n.size() - 4, ext) == 0) names.push_back(n.substr(0, n.size() - 4));
        }
        std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
        for (const std::string& n : names) pw::SendMessage(c, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(n.c_str()));
        pw::SendMessage(c, pw::CB_SETCURSEL, 0, 0);
    }
}

// Also writes: each step is clamped in the settings record itself before it is shown, so a stored
// step above the current limit is lowered for good. Step 5 shows "12 MB".
void CCacheDialog::ShowCacheSteps() {
    int largest = LargestStep();
    for (int i = 0; i < 4; ++i) {
        int32_t& s = Step(i);
        s = std::clamp(s, 0, largest);
        // Step 0 means no cache, so the first entry of the memory table is never displayed.
        std::string t = s == 0 ? "cache off" : std::to_string(kCacheMemoryMB[s]) + " MB";
        if (Item(kStepStatic[i])) pw::SetDlgItemText(Handle(), kStepStatic[i], t.c_str());
    }
}

// Copies the live flags and times to the controls and changes none of them. It has to run again
// after LoadBufferPreset has altered those records.
void CCacheDialog::ShowSettings() {
    pw::HWND h = Handle();
    EngineSettings& es = GetEngineSettings();
    SettingsRecord& s = GetSettings();
    // This box is inverted: bit 0x10000 set means unchecked. The click handler and the preset
    // functions keep the same sense.
    pw::CheckDlgButton(h, kPreloadStop, (es.Flags2 & 0x10000) ? 0 : 1);
    pw::CheckDlgButton(h, kShowCache, (es.Flags2 & 0x20000) ? 1 : 0);
    if (Item(kChunkMode)) pw::CheckDlgButton(h, kChunkMode, (es.Flags2 & 0x8000) ? 1 : 0);
    pw::CheckDlgButton(h, kRoder, (es.Flags6 & 0x10000000) ? 1 : 0);
    pw::SendDlgItemMessage(h, kCachingTime, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(CachingIndex(s.CachingTime)), 0);
    pw::SendDlgItemMessage(h, kPreloadingTime, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(PreloadIndex(s.PreloadingTime)), 0);
}

// Fills the four info texts, or blanks them when the dialog is inactive or no hook delivers data.
// All four icons are hidden first, so at most one is visible afterwards.
void CCacheDialog::RefreshInfo(bool active) {
    pw::HWND h = Handle();
    CacheDialogInfo info;
    bool have = active && M().info && M().info(&info);
    for (int id : {633, 634, 635, 636})
        if (Item(id)) pw::ShowWindow(Item(id), pw::SW_HIDE);
    if (!have) {
        for (int id : {kUsedTracks, kMemory, kTransfer, kReadBlock}) pw::SetDlgItemText(h, id, "");
        return;
    }
    char buf[64];
    pw::SetDlgItemText(h, kUsedTracks, std::to_string(info.usedTracks).c_str());
    // 48000 Hz, a caching time of 6 and 10 tracks give 48000 * 6 * 10 * 8 = 23040000 bytes. The
    // cast on the first factor makes the whole product 64-bit; 192000 * 20 * 128 * 8 would already
    // exceed 32 bits.
    FormatByteSize(static_cast<int64_t>(info.sampleRate) * GetSettings().CachingTime * info.usedTracks * 8, buf, sizeof buf);
    pw::SetDlgItemText(h, kMemory, buf);
    FormatByteSize(static_cast<int64_t>(info.sampleRate) * info.bytesPerSample * info.usedTracks, buf, sizeof buf);
    pw::SetDlgItemText(h, kTransfer, (std::string(buf) + "/s").c_str());
    FormatByteSize(static_cast<int64_t>(info.readChunk) * info.bytesPerSample, buf, sizeof buf);
    pw::SetDlgItemText(h, kReadBlock, buf);
    // The bounds are inclusive: 8 tracks show icon 633, 9 show 634, and anything above 32 shows
    // 636.
    int icon = info.usedTracks <= 8 ? 633 : info.usedTracks <= 16 ? 634 : info.usedTracks <= 32 ? 635 : 636;
    if (Item(icon)) pw::ShowWindow(Item(icon), pw::SW_SHOW);
}

// The lists are filled before ShowSettings runs, since a selection by index needs its entries in
// place.
bool CCacheDialog::OnInitDialog() {
    pw::HWND h = Handle();
    for (int32_t e : kCachingEntries)
        pw::SendDlgItemMessage(h, kCachingTime, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(std::to_string(e).c_str()));
    for (int32_t e : kPreloadEntries)
        pw::SendDlgItemMessage(h, kPreloadingTime, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(std::to_string(e).c_str()));
    FillPresets();
    pw::ShowWindow(Item(kVstAuto), pw::SW_SHOW);
    pw::ShowWindow(Item(kVstAutoLabel), pw::SW_SHOW);
    UpdateData(false);
    // Position: 510 pixels left of the main window's right edge, 230 above its bottom.
    pw::HWND main = Parent() ? pw::GetAncestor(Parent(), pw::GA_ROOT) : nullptr;
    if (main) {
        pw::RECT mr{};
        pw::GetWindowRect(main, &mr);
        // A remembered place is dropped when it lies left of the screen origin or less than 100
        // pixels inside the main window's right or bottom edge, or beyond it. With edges at 1920
        // and 1080, x = 1850 is rejected and the dialog opens at 1410, 850.
        bool unset = g_position.x < 0 || g_position.x > mr.right - 100 || g_position.y > mr.bottom - 100;
        if (unset) g_position = pw::POINT{std::max(0, mr.right - 510), std::max(0, mr.bottom - 230)};
        pw::SetWindowPos(h, nullptr, g_position.x, g_position.y, 0, 0, pw::SWP_NOSIZE | pw::SWP_NOZORDER);
    }
    int32_t reserve = GetEngineSettings().CacheReadPageReserve;
    pw::SendDlgItemMessage(h, kSlider, pw::TBM_SETRANGE, 1, pw::MAKELPARAM(0, 5));
    pw::SendDlgItemMessage(h, kSlider, pw::TBM_SETTICFREQ, 1, 0);
    // Position 0 stands for 100 % and 5 for 50 %, so 70 % gives position 3. The division
    // truncates: 75 % gives position 2 while the text still says 75 %, until the slider is moved.
    pw::SendDlgItemMessage(h, kSlider, pw::TBM_SETPOS, 1, (100 - reserve) / 10);
    pw::SetDlgItemText(h, kSliderText, (std::to_string(reserve) + " %").c_str());
    ShowCacheSteps();
    ShowSettings();
    RefreshInfo(true);
    return true;
}

// Runs for OK and Cancel alike, while the window still exists and its rectangle can be read.
void CCacheDialog::OnDestroy() {
    pw::RECT r{};
    pw::GetWindowRect(Handle(), &r);
    g_position = pw::POINT{r.left, r.top};
}

// At either end of the range the clamp leaves the step as it is, but the focus still moves to the
// slider and the averages are still reset.
void CCacheDialog::StepCache(int which, int delta) {
    int32_t& s = Step(which);
    s = std::clamp(s + delta, 0, LargestStep());
    ShowCacheSteps();
    pw::SetFocus(Item(kSlider));
    if (M().resetCacheAverages) M().resetCacheAverages();
}

// Saves the edit fields as they stand, accepted by OK or not, and the two times from the live
// settings. The && chain stops at the first failed write, so a false result can leave a file with
// just the earlier keys.
bool CCacheDialog::SaveBufferPreset(const std::string& path) {
    std::string f = Ini(path);
    pw::HWND h = Handle();
    auto put = [&](const char* key, const std::string& v) { return plat::os::WritePrivateProfileString("Buffer", key, v.c_str(), f); };
    bool ok = put("RealTimeBufferSize", std::to_string(EditValue(kPreview))) && put("TestBuffer", std::to_string(EditValue(kHd))) &&
              put("StudioBuffer", std::to_string(EditValue(kVip))) && put("BufferNumber", std::to_string(EditValue(kCount))) &&
              put("CacheNoOptimzePlayStart", pw::IsDlgButtonChecked(h, kPreloadStop) ? "1" : "0") &&
              put("DeactivateRoderadodo", pw::IsDlgButtonChecked(h, kRoder) ? "1" : "0") &&
              put("PreloadingTime", std::to_string(GetSettings().PreloadingTime)) &&
              put("CachingTime", std::to_string(GetSettings().CachingTime));
    return ok;
}

bool CCacheDialog::LoadBufferPreset(const std::string& path) {
    std::string f = Ini(path);
    SetEditValue(kPreview, std::atoi(ReadKey(f, "RealTimeBufferSize", "8000").c_str()));
    SetEditValue(kHd, std::atoi(ReadKey(f, "TestBuffer", "4000").c_str()));
    SetEditValue(kVip, std::atoi(ReadKey(f, "StudioBuffer", "8000").c_str()));
    SetEditValue(kCount, std::atoi(ReadKey(f, "BufferNumber", "4").c_str()));
    EngineSettings& es = GetEngineSettings();
    // "0", also the default for a missing key, sets bit 0x10000, which ShowSettings shows as an
    // unchecked box; this matches the "0" SaveBufferPreset writes for that state.
    bool noOptimize = ReadKey(f, "CacheNoOptimzePlayStart", "0") == "0";
    es.Flags2 = noOptimize ? (es.Flags2 | 0x10000) : (es.Flags2 & ~0x10000u);
    bool roder = ReadKey(f, "DeactivateRoderadodo", "0") == "1";
    es.Flags6 = roder ? (es.Flags6 | 0x10000000) : (es.Flags6 & ~0x10000000u);
    GetSettings().PreloadingTime = std::atoi(ReadKey(f, "PreloadingTime", "0").c_str());
    GetSettings().CachingTime = std::atoi(ReadKey(f, "CachingTime", "6").c_str());
    ShowSettings();
    return true;
}

bool CCacheDialog::SaveDxPreset(const std::string& path) {
    std::string f = Ini(path);
    auto put = [&](const char* key, int id) {
        return plat::os::WritePrivateProfileString("Buffer", key, std::to_string(EditValue(id)).c_str(), f);
    };
    return put("AutomationSize", kVstAuto) && put("VSTBuffer", kVstMax) && put("DirectXBuffer", kDxMax) && put("DirectXBuffer2", kDxPreload);
}

// Touches edit fields alone, so unlike LoadBufferPreset it has no effect on the engine until OK.
bool CCacheDialog::LoadDxPreset(const std::string& path) {
    std::string f = Ini(path);
    SetEditValue(kVstAuto, std::atoi(ReadKey(f, "AutomationSize", "256").c_str()));
    SetEditValue(kVstMax, std::atoi(ReadKey(f, "VSTBuffer", "0").c_str()));
    SetEditValue(kDxMax, std::atoi(ReadKey(f, "DirectXBuffer", "0").c_str()));
    SetEditValue(kDxPreload, std::atoi(ReadKey(f, "DirectXBuffer2", "125").c_str()));
    return true;
}

void CCacheDialog::SelectPreset(int comboId) {
    pw::HWND c = Item(comboId);
    int i = static_cast<int>(pw::SendMessage(c, pw::CB_GETCURSEL, 0, 0));
    char name[260] = {};
    pw::SendMessage(c, pw::CB_GETLBTEXT, static_cast<pw::WPARAM>(i), reinterpret_cast<pw::LPARAM>(name));
    std::string path = PresetFolder() + name + (comboId == kBfsCombo ? ".bfs" : ".dxs");
    // The blank entry names no preset. Without this return, choosing it would read a file that
    // does not exist and overwrite the fields with the defaults; it is loaded just when a file of
    // that name really exists.
    if (std::string(name) == " " && !plat::os::FileExistsWin(path)) return;
    if (comboId == kBfsCombo) LoadBufferPreset(path);
    else LoadDxPreset(path);
}

void CCacheDialog::DeletePreset(int comboId) {
    pw::HWND c = Item(comboId);
    int i = static_cast<int>(pw::SendMessage(c, pw::CB_GETCURSEL, 0, 0));
    char name[260] = {};
    pw::SendMessage(c, pw::CB_GETLBTEXT, static_cast<pw::WPARAM>(i), reinterpret_cast<pw::LPARAM>(name));
    // Rejects both an empty selection and the blank entry before the user is asked.
    if (i < 0 || std::string(name) == " ") return;
    if (ShowMessage("The preset will be deleted! Are you sure?", MB_OKCANCEL) != IDOK) return;
    plat::os::DeleteFileWin(PresetFolder() + name + (comboId == kBfsCombo ? ".bfs" : ".dxs"));
    FillPresets();
    // FillPresets has put the list back on the blank entry, so a neighbour is selected: deleting
    // entry 3 selects 2. Deleting entry 1 selects the new entry 1 if a preset remains, else the
    // blank one. The fields are not loaded from it.
    int select = std::max(0, i - 1);
    if (select == 0 && pw::SendMessage(Item(comboId), pw::CB_GETCOUNT, 0, 0) > 1) select = 1;
    pw::SendMessage(Item(comboId), pw::CB_SETCURSEL, static_cast<pw::WPARAM>(select), 0);
}

// Returns true for the dialog's own controls even when the notification is not acted on, and false
// just for ids that match none of them.
bool CCacheDialog::OnCommand(int id, int code, pw::HWND) {
    pw::HWND h = Handle();
    bool clicked = code == pw::BN_CLICKED;
    EngineSettings& es = GetEngineSettings();
    switch (id) {
        case 125:
        case 126:
        case 127:
        case 128: {
            if (!clicked) return true;
            int field = id <= 126 ? kHd : kVip;
            int32_t v = EditValue(field);
            bool minus = id == 125 || id == 127;
            v = minus ? BufferLadderDown(v) : BufferLadderUp(v);
            // While ASIO runs, lowering this buffer stops at the driver's preferred size: with 512
            // preferred, 1000 steps down to 500 and is then raised to 512. Typed values and the
            // plus button are not held to it.
            if (id == 127 && M().asioRunning && M().asioRunning() && M().asioPreferredBufferSize)
                v = std::max(v, M().asioPreferredBufferSize());
            SetEditValue(field, v);
            return true;
        }
        case 136:
        case 137: {
            if (!clicked) return true;
            int32_t v = EditValue(kCount);
            // The two tests keep the count within the 2 to 9 that DoDataExchange accepts.
            if (id == 136 && v > 2) --v;
            if (id == 137 && v <= 8) ++v;
            SetEditValue(kCount, v);
            return true;
        }
        case 142:
        case 143: {
            if (!clicked) return true;
            int32_t v = EditValue(kPreview);
            // The preview buffer halves and doubles instead of using the ladder: 4096 becomes 2048
            // and then stays, 16000 becomes 32000 and then stays.
            if (id == 142 && v > 4095) v /= 2;
            if (id == 143 && v <= 16738) v *= 2;
            SetEditValue(kPreview, v);
            return true;
        }
        case kPreloadStop:
            if (!clicked) return true;
            if (!pw::IsDlgButtonChecked(h, kPreloadStop)) es.Flags2 |= 0x10000;
            else {
                // The restart belongs to checking the box and needs an existing cache project;
                // unchecking it just sets the bit.
                es.Flags2 &= ~0x10000u;
                if (M().cacheProjectExists && M().cacheProjectExists() && M().restartStopPreload) M().restartStopPreload();
            }
            return true;
        case kChunkMode:
            if (!clicked) return true;
            es.Flags2 = pw::IsDlgButtonChecked(h, kChunkMode) ? (es.Flags2 | 0x8000) : (es.Flags2 & ~0x8000u);
            if (M().playCacheRunning && M().playCacheRunning() && M().updateReadChunk) M().updateReadChunk();
            return true;
        case kShowCache:
            if (!clicked) return true;
            if (pw::IsDlgButtonChecked(h, kShowCache)) es.Flags2 |= 0x20000;
            else {
                es.Flags2 &= ~0x20000u;
                if (M().isPlaying && M().isPlaying() && M().redrawCacheProject) M().redrawCacheProject();
            }
            return true;
        case kRoder:
            if (clicked) es.Flags6 = pw::IsDlgButtonChecked(h, kRoder) ? (es.Flags6 | 0x10000000) : (es.Flags6 & ~0x10000000u);
            return true;
        case kCachingTime:
        case kPreloadingTime:
            if (code == pw::CBN_SELCHANGE) {
                int i = static_cast<int>(pw::SendDlgItemMessage(h, id, pw::CB_GETCURSEL, 0, 0));
                // CB_GETCURSEL answers -1 without a selection, so the index is checked before the
                // table is read. The info is refreshed because the shown memory depends on the
                // caching time.
                if (id == kCachingTime && i >= 0 && i < 7) {
                    GetSettings().CachingTime = kCachingEntries[i];
                    RefreshInfo(true);
                }
                if (id == kPreloadingTime && i >= 0 && i < 6) GetSettings().PreloadingTime = kPreloadEntries[i];
            }
            return true;
        // The first four values equal the defaults of LoadDxPreset. The other four return to what
        // the engine uses now, which undoes unaccepted edits. Flags, times and cache steps stay as
        // they are.
        case kReset:
            if (!clicked) return true;
            SetEditValue(kVstAuto, 256);
            SetEditValue(kVstMax, 0);
            SetEditValue(kDxMax, 0);
            SetEditValue(kDxPreload, 125);
            SetEditValue(kHd, es.TestBuffer);
            SetEditValue(kVip, es.StudioBuffer);
            SetEditValue(kCount, es.BufferNumber);
            SetEditValue(kPreview, es.RealTimeBufferSize);
            return true;
        case kSaveBfs:
        case kSaveDxs:
        case kLoadBfs:
        case kLoadDxs: {
            if (!clicked) return true;
            bool bfs = id == kSaveBfs || id == kLoadBfs;
            bool save = id == kSaveBfs || id == kSaveDxs;
            pw::FileDialogRequest req;
            req.save = save;
            req.owner = h;
            req.title = save ? (bfs ? "Save Buffer Setup" : "Save DX Buffer Setup") : (bfs ? "Load Buffer Setup" : "Load DX Buffer Setup");
            req.filter = bfs ? "Buffer Setup files (*.bfs)|*.bfs;|All Files (*.*)|*.*||" : "DX Buffer Setup files (*.dxs)|*.dxs;|All Files (*.*)|*.*||";
            req.defaultExt = bfs ? "bfs" : "dxs";
            req.folder = PresetFolder();
            // Created before the file dialog opens so that it has a folder to start in; this
            // happens even if the user then cancels.
            plat::os::CreateFolderWin(req.folder);
            req.flags = save ? pw::OFN_OVERWRITEPROMPT : pw::OFN_FILEMUSTEXIST;
            if (!pw::RunFileDialog(req)) return true;
            if (save) {
                if (bfs) SaveBufferPreset(req.path);
                else SaveDxPreset(req.path);
                // Makes a newly saved preset appear in its list; it also puts both lists back on
                // the blank entry.
                FillPresets();
            } else if (bfs) {
                LoadBufferPreset(req.path);
            } else {
                LoadDxPreset(req.path);
            }
            return true;
        }
        case kBfsCombo:
        case kDxsCombo:
            if (code == pw::CBN_SELCHANGE) SelectPreset(id);
            return true;
        case kDeleteBfs:
        case kDeleteDxs:
            if (clicked) DeletePreset(id == kDeleteBfs ? kBfsCombo : kDxsCombo);
            return true;
        default:
            // Looks the id up in the step tables; a match counts as handled even without a click.
            for (int i = 0; i < 4; ++i) {
                if (id == kStepMinus[i] && clicked) StepCache(i, -1);
                if (id == kStepPlus[i] && clicked) StepCache(i, 1);
                if (id == kStepMinus[i] || id == kStepPlus[i]) return true;
            }
            return false;
    }
}

intptr_t CCacheDialog::OnMessage(pw::UINT msg, pw::WPARAM w, pw::LPARAM l, bool* handled) {
    // For WM_HSCROLL lParam holds the control's handle, so scrolling from any other control passes
    // through unhandled.
    if (msg == pw::WM_HSCROLL && reinterpret_cast<pw::HWND>(l) == Item(kSlider)) {
        int32_t pos = static_cast<int32_t>(pw::SendDlgItemMessage(Handle(), kSlider, pw::TBM_GETPOS, 0, 0));
        // The inverse of the mapping in OnInitDialog: position 3 stores 70. Dragging therefore
        // yields steps of ten from 100 down to 50.
        GetEngineSettings().CacheReadPageReserve = 100 - 10 * pos;
        if (M().updateReadChunk) M().updateReadChunk();
        pw::SetDlgItemText(Handle(), kSliderText, (std::to_string(100 - 10 * pos) + " %").c_str());
        *handled = true;
        return 0;
    }
    // *handled stays untouched, so the normal activation handling still follows. The info is
    // blanked on losing activation and read afresh on regaining it.
    if (msg == pw::WM_ACTIVATE) RefreshInfo(pw::LOWORD(w) != pw::WA_INACTIVE);
    return 0;
}

// The option indices do not follow the order of the fields: 11 holds the automation size and 10
// the VST maximum. The same pairing must be used for reading and writing.
int ShowBufferSettings(pw::HWND owner) {
    CCacheDialog dlg(owner);
    EngineSettings& es = GetEngineSettings();
    dlg.vstAutomation = GetOptionValue(11);
    dlg.vstMaxBuffer = GetOptionValue(10);
    dlg.dxMaxBuffer = GetOptionValue(12);
    dlg.dxPreload = GetOptionValue(13);
    dlg.hdBuffer = es.TestBuffer;
    dlg.vipBuffer = es.StudioBuffer;
    dlg.bufferNumber = es.BufferNumber;
    dlg.previewBuffer = es.RealTimeBufferSize;
    // Any result other than OK leaves before the writes below, so the typed numbers are dropped
    // along with the dialog object.
    if (dlg.DoModal() != pw::IDOK) return pw::IDCANCEL;
    SetOptionValue(11, dlg.vstAutomation);
    SetOptionValue(10, dlg.vstMaxBuffer);
    SetOptionValue(12, dlg.dxMaxBuffer);
    SetOptionValue(13, dlg.dxPreload);
    // The engine plays with its copy at once; the settings record is what the exit saves.
    SettingsRecord& s = GetSettings();
    s.TestBuffer = es.TestBuffer = dlg.hdBuffer;
    s.StudioBuffer = es.StudioBuffer = dlg.vipBuffer;
    s.BufferNumber = es.BufferNumber = dlg.bufferNumber;
    s.RealTimeBufferSize = es.RealTimeBufferSize = dlg.previewBuffer;
    return pw::IDOK;
}
