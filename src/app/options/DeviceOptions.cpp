// The audio device pages of the options: the device list with its switch, rename,
// order, reset and information actions, the driver system and the low-latency
// driver's controls, the buffer steps and their backups per driver system, and the
// monitoring lists; the track device clamp and the device resolution beside them.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <numeric>

#include "app/options/CacheDialog.h"
#include "app/options/PlayParameters.h"
#include "app/settings/Settings.h"
#include "app/bars/Shortcuts.h"
#include "app/options/SystemOptions.h"
#include "audio/devices/AsioDriver.h"
#include "audio/devices/IO_Interface.h"
#include "audio/devices/InputDevices.h"
#include "audio/play/PlayControl.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/base/Progress.h"
#include "platform/audio/LowLatencyDriver.h"
#include "ui/widgets/DialogUtils.h"

namespace pw = plat::win;
namespace pa = plat::audio;

namespace {

constexpr int kList = 745, kMonitoringMenu = 39716;

// The bit is read afresh at each call, so a switch made in OnDriverSystem decides every later
// choice of table, row count and monitoring list at once.
bool AsioSystem() { return (OptionFlags(4) & kFlags4Asio) != 0; }

bool IsInputTable(int type) { return type == kWaveInTable || type == kAsioInTable; }

// The driver's name of a device of a table.
std::string DriverDeviceName(int type, int device) {
    if (type == kWaveOutTable) {
        pa::WaveOutCaps c{};
        if (DLLwaveOutGetDevCaps(device, &c) == 0) return c.szPname;
    } else if (type == kWaveInTable) {
        pa::WaveInCaps c{};
        if (DLLwaveInGetDevCaps(device, &c) == 0) return c.szPname;
    } else {
        char b[96];
        // Device numbers count stereo pairs from 0, channels count from 1: device 0 gives " 1+ 2"
        // and device 3 gives " 7+ 8" after the driver name.
        std::snprintf(b, sizeof b, "%s (%2d+%2d)", AsioDriverName().c_str(), 2 * device + 1, 2 * device + 2);
        return b;
    }
    // Reached when the capabilities query of a wave device fails; callers then get an empty name.
    return std::string();
}

// Number of usable rows of a table. Each count is held to 0..kMaxDevices because callers use it to
// index the fixed record and order arrays.
int32_t TableRows(int type) {
    switch (type) {
        case kWaveOutTable: return std::clamp(RealOutputDeviceCount() + PairOutputDeviceCount(), 0, kMaxDevices);
        case kWaveInTable: return std::clamp(RealInputDeviceCount() + PairInputDeviceCount(), 0, kMaxDevices);
        default:
            // With the low-latency system off or no driver chosen its tables have no rows,
            // whatever pair count is still in the engine's table.
            if (!AsioSystem() || AsioDriverName().empty()) return 0;
            return std::clamp(GetDeviceTable(type)->dt_PairCount, 0, kMaxDevices);
    }
}

// Cuts a name that is too long for the record and always ends it with a zero.
void SetName(AudioDeviceInfo& d, const std::string& name) { std::snprintf(d.adi_Name, sizeof d.adi_Name, "%s", name.c_str()); }

// Each open virtual project (one-track views skipped).
template <typename F>
void ForEachVirtualTrack(F&& f) {
    if (!GI) return;
    for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects); p; p = NextOf(p)) {
        if (p->pi_Flags & PF_ONEWAVEVIEW) continue;
        for (SampleInfo* t = HeadOf<SampleInfo>(&p->pi_TrackList); t; t = NextOf(t)) f(p, t);
    }
}

}  // namespace

// ---- Device resolution ----

int GetDeviceResolutionBits() {
    // Two bits hold three states: 0x100 means 32 bits and wins if both are set, 0x200 means 16,
    // and neither means 24.
    const uint32_t f = OptionFlags(2);
    if (f & 0x100u) return 32;
    if (f & 0x200u) return 16;
    return 24;
}

// Starts from the 16-bit state and then corrects it, so any value other than 24 or 32 ends as 16.
// The two bits are not left set together.
void SetDeviceResolutionBits(int bits) {
    SetOptionFlag(2, 0x100u, false);
    SetOptionFlag(2, 0x200u, true);
    if (bits == 32) {
        SetOptionFlag(2, 0x200u, false);
        SetOptionFlag(2, 0x100u, true);
    } else if (bits == 24) {
        SetOptionFlag(2, 0x300u, false);
    }
}

// ---- Track devices ----

void ClampTrackDevices() {
    // With no devices at all the last index becomes 0 rather than -1, so the clamp below cannot
    // write a negative device number.
    const int lastOut = std::max(0, GetNumOutputDevices() - 1);
    const int lastIn = std::max(0, GetNumRecordDevices() - 1);
    ForEachVirtualTrack([&](ProjektInfo*, SampleInfo* t) {
        const bool toBus = (t->si_BusFlags & ROUTE_TO_BUS) != 0;
        // A track routed to a bus may keep an output number above the last device; a negative
        // number is corrected either way. Both cases go to the last device, not the first: with 3
        // devices, 7 and -1 both become 2.
        if ((!toBus && t->si_OutputDevice > lastOut) || t->si_OutputDevice < 0) t->si_OutputDevice = lastOut;
        if (t->si_InputDevice > lastIn || t->si_InputDevice < 0) t->si_InputDevice = lastIn;
    });
    SettingsRecord& s = GetSettings();
    EngineSettings& e = GetEngineSettings();
    if (e.PlayDevice > lastOut) e.PlayDevice = lastOut;
    if (e.RecordDevice > lastIn) e.RecordDevice = lastIn;
    // The settings record takes the clamped defaults too, so that it and the engine settings name
    // the same devices.
    s.PlayDevice = e.PlayDevice;
    s.RecordDevice = e.RecordDevice;
}

void SwapTrackDeviceAssignments() {
    // The default devices keep a value for each driver system; tracks keep none here.
    EngineSettings& e = GetEngineSettings();
    // A negative second value means that nothing is kept for the other system, and the present
    // default then stays. Because this is a swap, a second call undoes the first, so call it only
    // when the driver system has really changed.
    if (e.PlayDevice2 >= 0) std::swap(e.PlayDevice, e.PlayDevice2);
    if (e.RecordDevice2 >= 0) std::swap(e.RecordDevice, e.RecordDevice2);
    GetSettings().PlayDevice = e.PlayDevice;
    GetSettings().RecordDevice = e.RecordDevice;
}

// ---- Monitoring lists ----

namespace {
// Takes the list text from the menu entry of the command, so list and menu read alike; five stars
// stand in when the menu has no such entry.
std::string MonitoringText(uint32_t command) {
    std::string t;
    if (!GetMenuItemText(t, command, true, kMonitoringMenu)) return "*****";
    return t;
}
const char* MonitoringTip(uint32_t command) {
    switch (command) {
        case 39717: return "Display of input levels, but no audio monitoring ";
        case 39698: return "Audio monitoring dependent on used sound device";
        case 39699: return "Audio monitoring according to project volume levels, but without FX (JACK only)";
        case 39700: return "Audio monitoring including FX of monitored track (JACK only)";
        case 39719: return "Monitoring is exclusively controlled by the track monitoring buttons (JACK only)";
        default: return "Monitoring of tracks with armed record button while stopped or recording";
    }
}
void SetTip(pw::HWND dialog, int comboId, pw::HWND tooltip, uint32_t command) {
    // No tip is set without a tooltip window or while either of these two option bits is on.
    if (!tooltip || (OptionFlags(2) & 0x400u) || (OptionFlags(3) & 0x8000000u)) return;
    pw::TOOLINFO ti;
    ti.uFlags = pw::TTF_IDISHWND | pw::TTF_SUBCLASS;
    ti.hwnd = dialog;
    // With TTF_IDISHWND the id is the window handle of the combo box itself, not its control
    // number.
    ti.uId = reinterpret_cast<uintptr_t>(pw::GetDlgItem(dialog, comboId));
    ti.text = MonitoringTip(command);
    // The tool is removed before it is added, so a repeated call replaces the tip of the earlier
    // selection instead of registering the same combo box twice.
    pw::SendMessage(tooltip, pw::TTM_DELTOOL, 0, reinterpret_cast<pw::LPARAM>(&ti));
    pw::SendMessage(tooltip, pw::TTM_ADDTOOL, 0, reinterpret_cast<pw::LPARAM>(&ti));
}
void AddText(pw::HWND dialog, int comboId, const std::string& text) {
    pw::SendDlgItemMessage(dialog, comboId, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(text.c_str()));
}
// The position in this array is the list index that ShowMonitoringMode selects and
// SetMonitoringMode receives; changing the order means changing both.
constexpr uint32_t kModeCommands[4] = {39717, 39698, 39699, 39700};
}  // namespace

void FillMonitoringModeList(pw::HWND dialog, int comboId, pw::HWND) {
    if (!pw::GetDlgItem(dialog, comboId)) return;
    pw::SendDlgItemMessage(dialog, comboId, pw::CB_RESETCONTENT, 0, 0);
    // The last two modes exist only with the low-latency system; otherwise the list ends after
    // index 1.
    const int n = AsioSystem() ? 4 : 2;
    for (int i = 0; i < n; ++i) AddText(dialog, comboId, MonitoringText(kModeCommands[i]));
}

void ShowMonitoringMode(pw::HWND dialog, int comboId, pw::HWND tooltip) {
    int index = 0;
    const uint32_t f4 = OptionFlags(4);
    if (AsioSystem()) {
        // Index 0 means monitoring is off. When it is on, the driver bit is tested first and gives
        // 1, the track bit gives 3, and neither gives 2.
        if (f4 & kFlags4AsioMonitoring) index = (f4 & kFlags4DriverMonitoring) ? 1 : (f4 & kFlags4TrackMonitoring) ? 3 : 2;
    } else if (OptionFlags(2) & 0x4u) {
        index = 1;
    }
    pw::SendDlgItemMessage(dialog, comboId, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(index), 0);
    SetTip(dialog, comboId, tooltip, kModeCommands[index]);
}

// The reverse of ShowMonitoringMode: turns a list index back into option bits for the driver
// system in force.
void SetMonitoringMode(int index) {
    if (AsioSystem()) {
        if (index >= 1 && index <= 3) {
            // Both detail bits are cleared first, because index 2 is stored as neither of them and
            // a leftover bit would show as 1 or 3.
            SetOptionFlag(4, kFlags4DriverMonitoring | kFlags4TrackMonitoring, false);
            if (index == 1) SetOptionFlag(4, kFlags4DriverMonitoring, true);
            if (index == 3) SetOptionFlag(4, kFlags4TrackMonitoring, true);
            SetOptionFlag(4, kFlags4AsioMonitoring, true);
        } else if (index == 0) {
            // Only the main bit is cleared; the detail bits may stay, since ShowMonitoringMode
            // looks at them only while the main bit is set. An index outside 0..3 changes nothing
            // in this system.
            SetOptionFlag(4, kFlags4AsioMonitoring, false);
        }
        return;
    }
    SetOptionFlag(2, 0x4u, index == 1);
}

void FillMonitoringModelList(pw::HWND dialog, int comboId, pw::HWND) {
    if (!pw::GetDlgItem(dialog, comboId)) return;
    pw::SendDlgItemMessage(dialog, comboId, pw::CB_RESETCONTENT, 0, 0);
    // The order of these two entries fixes the indexes 0 and 1 used by ShowMonitoringModel.
    AddText(dialog, comboId, MonitoringText(39719));
    AddText(dialog, comboId, MonitoringText(39697));
}

void ShowMonitoringModel(pw::HWND dialog, int comboId, pw::HWND tooltip) {
    // Index 0 needs both the low-latency system and its option bit. Under the wave system the list
    // shows index 1 even if the bit is still set.
    const int index = AsioSystem() && (OptionFlags(5) & 0x10000u) ? 0 : 1;
    pw::SendDlgItemMessage(dialog, comboId, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(index), 0);
    SetTip(dialog, comboId, tooltip, index == 0 ? 39719 : 39697);
}

// ---- The device pages of CPathDialog ----

int CPathDialog::CurrentTable() const {
    // Page kind 4 shows input devices and any other kind shows outputs; the driver system then
    // picks between the wave and the low-latency table.
    const bool asio = AsioSystem();
    if (pageKind == 4) return asio ? kAsioInTable : kWaveInTable;
    return asio ? kAsioOutTable : kWaveOutTable;
}

int CPathDialog::RowCount() const { return TableRows(CurrentTable()); }

// Loads the dialog's working copies of all four tables. Edits stay in these copies until
// StoreDeviceTables or, for the low-latency tables, OnAsioDevice writes them back.
void CPathDialog::CopyDeviceTables() {
    for (int type = 0; type < 4; ++type) {
        TableCopy& c = tables[type];
        const DeviceTable* t = GetDeviceTable(type);
        std::memcpy(c.devices, t->dt_Devices, sizeof c.devices);
        // The order of the rows: placed records by their place, then the others.
        const int rows = TableRows(type);
        std::vector<int32_t> idx(static_cast<size_t>(rows));
        std::iota(idx.begin(), idx.end(), 0);
        // Place 0 counts as last, and the stable sort keeps such records in device order. Places
        // {0, 2, 1} for devices 0, 1, 2 give the row order 2, 1, 0.
        std::stable_sort(idx.begin(), idx.end(), [&](int32_t a, int32_t b) {
            const int32_t pa = c.devices[a].adi_Position > 0 ? c.devices[a].adi_Position : INT32_MAX;
            const int32_t pb = c.devices[b].adi_Position > 0 ? c.devices[b].adi_Position : INT32_MAX;
            return pa < pb;
        });
        // Entries past the last row point to themselves, so the whole order array holds valid
        // device indexes.
        for (int i = 0; i < kMaxDevices; ++i) c.order[i] = i < rows ? idx[static_cast<size_t>(i)] : i;
    }
}

// Writes the working copies back to the engine's tables and rebuilds their play order and count.
void CPathDialog::StoreDeviceTables() {
    for (int type = 0; type < 4; ++type) {
        DeviceTable* t = GetDeviceTable(type);
        const int rows = TableRows(type);
        TableCopy& c = tables[type];
        // Places follow the dialog's order; a name equal to the driver's is stored empty.
        for (int k = 0; k < rows; ++k) c.devices[c.order[k]].adi_Position = k + 1;
        // An emptied name is filled in from the driver when the list is drawn, so it follows a
        // later change there; only a name the user chose is kept.
        for (int i = 0; i < rows; ++i)
            if (c.devices[i].adi_Name[0] && DriverDeviceName(type, i) == c.devices[i].adi_Name) c.devices[i].adi_Name[0] = 0;
        std::memcpy(t->dt_Devices, c.devices, sizeof c.devices);
        // A low-latency table without rows, as when that system is off, keeps its engine order and
        // count. The test relies on both low-latency tables being numbered after the wave tables.
        if (type >= kAsioOutTable && rows == 0) continue;
        const int listed = OrderDeviceList(t->dt_Order, t->dt_Devices, rows, 0);
        // The low-latency tables list at most 4 devices: 6 listed ones give a count of 4.
        t->dt_Count = type >= kAsioOutTable ? std::min(4, listed) : listed;
    }
}

void CPathDialog::FillDeviceList(bool insert) {
    const pw::HWND h = Handle();
    if (!Item(kList)) return;
    const int type = CurrentTable();
    TableCopy& c = tables[type];
    const int rows = RowCount();
    for (int i = 0; i < rows; ++i) {
        AudioDeviceInfo& d = c.devices[i];
        // A record without a place gets the driver's name, its own number as row and the place i +
        // 1. After ResetTable has zeroed the copy, this loop rebuilds the whole table in device
        // order.
        if (d.adi_Position == 0) {
            SetName(d, DriverDeviceName(type, i));
            d.adi_Position = i + 1;
            c.order[i] = i;
        }
    }
    const int shown = static_cast<int>(pw::SendDlgItemMessage(h, kList, pw::LVM_GETITEMCOUNT, 0, 0));
    // Rows are rebuilt on request or when their number has changed; otherwise texts and images are
    // overwritten in place.
    if (insert || shown != rows) pw::SendDlgItemMessage(h, kList, pw::LVM_DELETEALLITEMS, 0, 0);
    for (int i = 0; i < rows; ++i) {
        const AudioDeviceInfo& d = c.devices[c.order[i]];
        // Rows go through the order array: i is the row on screen, order[i] the device whose
        // record it shows.
        const std::string name = d.adi_Name[0] ? d.adi_Name : DriverDeviceName(type, c.order[i]);
        pw::LVITEM it;
        it.mask = pw::LVIF_TEXT;
        it.iItem = i;
        it.text = name;
        if (insert || shown != rows) pw::SendDlgItemMessage(h, kList, pw::LVM_INSERTITEM, 0, reinterpret_cast<pw::LPARAM>(&it));
        else pw::SendDlgItemMessage(h, kList, pw::LVM_SETITEMTEXT, static_cast<pw::WPARAM>(i), reinterpret_cast<pw::LPARAM>(&it));
        // Image 0 marks a hidden device and image 1 a shown one; OnListClick flips the bit behind
        // it.
        pw::SendDlgItemMessage(h, kList, pw::LVM_SETITEMIMAGE, static_cast<pw::WPARAM>(i), (d.adi_Hidden & 1) ? 0 : 1);
    }
    pw::SendDlgItemMessage(h, kList, pw::LVM_SETEXTENDEDLISTVIEWSTYLE, pw::LVS_EX_FULLROWSELECT, pw::LVS_EX_FULLROWSELECT);
    if (rows > 0) {
        // The table may have shrunk since the last selection. With no rows the old value stays,
        // which is why the row actions check their range themselves.
        selectedRow = std::clamp(selectedRow, 0, rows - 1);
        pw::SendDlgItemMessage(h, kList, pw::LVM_ENSUREVISIBLE, static_cast<pw::WPARAM>(selectedRow), 0);
        pw::LVITEM st;
        st.state = st.stateMask = pw::LVIS_SELECTED | pw::LVIS_FOCUSED;
        pw::SendDlgItemMessage(h, kList, pw::LVM_SETITEMSTATE, static_cast<pw::WPARAM>(selectedRow), reinterpret_cast<pw::LPARAM>(&st));
    }
}

void CPathDialog::OnListClick() {
    pw::POINT where{};
    const int row = HitTestListCtrlAtCursor(Handle(), kList, &where);
    if (row < 0 || row >= RowCount()) return;
    selectedRow = row;
    // A click in the first 20 pixels of the list switches the device between hidden and shown;
    // further right it only selects the row.
    if (where.x < 20) {
        const int type = CurrentTable();
        tables[type].devices[tables[type].order[row]].adi_Hidden ^= 1u;
        if (type >= kAsioOutTable) asioTablesChanged = true;
    }
    FillDeviceList(false);
}

void CPathDialog::OnEndLabelEdit(pw::LPARAM l) {
    auto* di = reinterpret_cast<pw::NMLVDISPINFO*>(l);
    // An edit without text or with an empty one is dropped, so the former name stays.
    if (!di->hasText || di->item.text.empty()) return;
    const int row = di->item.iItem;
    if (row < 0 || row >= kMaxDevices || row >= RowCount()) return;
    const int type = CurrentTable();
    // The name goes to the device behind the row, so it moves along when the row is reordered.
    SetName(tables[type].devices[tables[type].order[row]], di->item.text.substr(0, 127));
    FillDeviceList(false);
}

void CPathDialog::MoveRow(int delta) {
    const int rows = RowCount();
    const int from = selectedRow, to = selectedRow + delta;
    if (from < 0 || from >= rows || to < 0 || to >= rows) return;
    const int type = CurrentTable();
    TableCopy& c = tables[type];
    std::swap(c.order[from], c.order[to]);
    // The order has already been swapped, so this gives each device the place of its new row. With
    // devices 0 and 1 at places 1 and 2, moving row 0 down leaves device 1 at place 1 and device 0
    // at place 2.
    std::swap(c.devices[c.order[from]].adi_Position, c.devices[c.order[to]].adi_Position);
    if (type >= kAsioOutTable) asioTablesChanged = true;
    // The selection follows the moved device, so repeated steps carry the same one on.
    selectedRow = to;
    FillDeviceList(true);
}

void CPathDialog::ResetTable() {
    const int type = CurrentTable();
    if (type >= kAsioOutTable) {
        AsioExit();
    } else {
        // The returned counts are not needed here; the call comes before the scan for
        // multi-channel devices, and TableRows asks for the counts again.
        int32_t in = 0, out = 0;
        CountAudioDevices(&in, &out);
        if (IsInputTable(type)) ScanMultiChannelInDevices();
        else ScanMultiChannelOutDevices();
    }
    // Zeroing drops the user's names, places and hidden marks in the working copy. FillDeviceList
    // sees place 0 in each record and fills in the defaults.
    std::memset(&tables[type], 0, sizeof tables[type]);
    selectedRow = 0;
    FillDeviceList(true);
}

void CPathDialog::ShowDeviceInfo() {
    const int rows = RowCount();
    if (selectedRow < 0 || selectedRow >= rows) return;
    const int type = CurrentTable();
    // The selected row must be turned into a device number before any driver call, since the rows
    // may be reordered.
    const int device = tables[type].order[selectedRow];
    if (type >= kAsioOutTable) {
        if (pageKind == 2) StopPlay(0);
        AsioInit(1, 1);
        return;
    }
    if (pageKind == 2) {
        CWaveOutCaps caps(device, Handle());
        caps.DoModal();
        return;
    }
    pa::WaveInCaps c{};
    // If the device does not answer, no box is shown.
    if (DLLwaveInGetDevCaps(device, &c) != 0) return;
    char text[320];
    std::snprintf(text, sizeof text, "%s\n\nChannels: %d", c.szPname, static_cast<int>(c.wChannels));
    pw::MessageBox(Handle(), text, "Device Info", pw::MB_OK);
}

void CPathDialog::StepVipBuffer(int delta) {
    int32_t v = NumberText(118);
    if (delta < 0) {
        if (v < 16) return;
        v = BufferLadderDown(v);
        const AsioDriverState& a = GetAsioDriverState();
        // While the low-latency driver is open, a step down cannot go below its preferred size:
        // with 512 preferred, a step landing on 256 is put back to 512.
        if (AsioSystem() && a.ads_Open && a.ads_PreferredSize > v) v = a.ads_PreferredSize;
    } else {
        // Only values above 131072 are refused, so a step up from exactly 131072 is still made.
        if (v > 131072) return;
        v = BufferLadderUp(v);
    }
    SetNumberText(118, v);
}

void CPathDialog::StepBufferNumber(int delta) {
    int32_t v = NumberText(122);
    // Steps keep the number within 2..9: 2 is the lowest value a step down reaches, and 8 can
    // still go up to 9. A larger typed number can only be stepped down.
    if (delta < 0 && v > 2) --v;
    else if (delta > 0 && v <= 8) ++v;
    else return;
    SetNumberText(122, v);
}

void CPathDialog::ShowDevicePageControls() {
    const pw::HWND h = Handle();
    const bool playback = pageKind == 2;
    auto show = [&](int id, bool on) {
        // An id with no control in the dialog is passed over.
        if (pw::HWND c = Item(id)) pw::ShowWindow(c, on ? pw::SW_SHOW : pw::SW_HIDE);
    };
    for (int id : {kList, 752, 150, 748, 747, 998}) show(id, true);
    for (int id : {1141, 1142, 757, 758, 759, 1205, 1208, 1206, 1207, 118, 127, 128, 122, 136, 137, 749, 1139, 1136, 3951, 3908, 3909,
                   1140, 1137, 1143, 1144, 484, 3944, 3950, 3952, 3953})
        show(id, playback);
    // UpdateAsioInfo applies the same three conditions again, because the driver system can change
    // while the page is open.
    show(3954, playback && AsioSystem() && (RunFlags2 & 0x20u));
    for (int id : {1194, 4611, 4075, 4076, 4073, 4074}) show(id, !playback);
    if (!playback) FillMonitoring();
    (void)h;
}

void CPathDialog::FillMonitoring() {
    // Each list is filled before its selection is set, as refilling clears the selection. The
    // number of modes depends on the driver system, so OnDriverSystem runs this again.
    FillMonitoringModeList(Handle(), 4073, tooltip_);
    ShowMonitoringMode(Handle(), 4073, tooltip_);
    FillMonitoringModelList(Handle(), 4074, tooltip_);
    ShowMonitoringModel(Handle(), 4074, tooltip_);
}

void CPathDialog::EnableAsioControls() {
    if (pageKind != 2) return;
    const bool asio = AsioSystem();
    // The driver list, 484, also needs at least one installed driver; the other controls need only
    // the low-latency system.
    for (int id : {484, 3944, 3950, 3953})
        if (Item(id)) pw::EnableWindow(Item(id), asio && (id != 484 || !pa::GetLowLatencyDriverNames().empty()));
    UpdateAsioInfo();
}

void CPathDialog::FillAsioDevices() {
    const pw::HWND h = Handle();
    if (!Item(484)) return;
    pw::SendDlgItemMessage(h, 484, pw::CB_RESETCONTENT, 0, 0);
    AddText(h, 484, "None");
    const std::vector<std::string> names = pa::GetLowLatencyDriverNames();
    int chosen = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        AddText(h, 484, names[i]);
        // Entry 0 is "None", so driver i sits at i + 1: the second name is entry 2. A stored name
        // that is not among the drivers leaves "None" selected, but the name itself is not cleared
        // here.
        if (names[i] == AsioDriverName()) chosen = static_cast<int>(i) + 1;
    }
    pw::SendDlgItemMessage(h, 484, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(chosen), 0);
    if (names.empty()) pw::EnableWindow(Item(484), false);
}

void CPathDialog::UpdateAsioInfo() {
    const pw::HWND h = Handle();
    PumpMessages();
    if (Item(3950)) {
        pw::SendDlgItemMessage(h, 3950, pw::CB_RESETCONTENT, 0, 0);
        // The driver is opened here only if its system is on, a name is chosen and it is not open
        // yet, so that the state read below can describe it.
        if (AsioSystem() && !GetAsioDriverState().ads_Open && !AsioDriverName().empty()) AsioInit(0, 0);
        // The drivers of this system name no clock sources.
        const auto at = pw::SendDlgItemMessage(h, 3950, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>("None"));
        pw::SendDlgItemMessage(h, 3950, pw::CB_SETITEMDATA, static_cast<pw::WPARAM>(at), -1);
        pw::SendDlgItemMessage(h, 3950, pw::CB_SETCURSEL, 0, 0);
    }
    const AsioDriverState& a = GetAsioDriverState();
    if (a.ads_Open) {
        int bits = pw::IsDlgButtonChecked(h, 757) ? 16 : pw::IsDlgButtonChecked(h, 759) ? 32 : 24;
        // The chosen resolution is limited to what the driver reports: 32 chosen with a 24-bit
        // driver shows 24. A report of 0 or less sets no limit.
        bits = std::min(bits, GetAsioOutputBits() > 0 ? GetAsioOutputBits() : bits);
        int32_t mn = 0, mx = 0, pref = 0, gran = 0;
        pa::LlGetBufferSize(&mn, &mx, &pref, &gran);
        char text[64];
        std::snprintf(text, sizeof text, "%d Bit / %d S.", bits, static_cast<int>(pref));
        if (Item(3952)) pw::SetDlgItemText(h, 3952, text);
        // The buffer field is only ever raised to the preferred size; a larger value the user
        // entered stays.
        if (Item(118) && NumberText(118) < pref) SetNumberText(118, pref);
    } else if (Item(3952)) {
        pw::SetDlgItemText(h, 3952, "");
    }
    if (pw::HWND c = Item(3954)) pw::ShowWindow(c, AsioSystem() && (RunFlags2 & 0x20u) && pageKind == 2 ? pw::SW_SHOW : pw::SW_HIDE);
}

void CPathDialog::OnDriverSystem(int control) {
    const pw::HWND h = Handle();
    if (control == 3951 || control == 3908) {
        // Of the two wave buttons only 3908 sets this bit and 3951 clears it. It is set before the
        // count and scans below, so they run with the new choice.
        SetOptionFlag(4, 0x4000u, control == 3908 && pw::IsDlgButtonChecked(h, 3908));
        int32_t in = 0, out = 0;
        CountAudioDevices(&in, &out);
        ScanMultiChannelInDevices();
        ScanMultiChannelOutDevices();
    }
    // Must be read before the flag is cleared below, or a change of system could not be told from
    // a click on the button already chosen.
    const bool wasAsio = AsioSystem();
    SetOptionFlag(4, kFlags4Asio, false);
    if (pw::IsDlgButtonChecked(h, 3909)) {
        SetOptionFlag(4, kFlags4Asio, true);
        // If the driver does not open, its name is dropped in both places and the list goes to
        // "None". The system flag is not taken back here, and without a name TableRows gives no
        // rows.
        if (!GetAsioDriverState().ads_Open && !AsioInit(0, 1)) {
            AsioDriverName().clear();
            GetSettings().AsioDriverName.clear();
            if (Item(484)) pw::SendDlgItemMessage(h, 484, pw::CB_SETCURSEL, 0, 0);
        }
    } else if (GetAsioDriverState().ads_Open) {
        AsioExit();
        RunFlags &= ~0x10000000u;
    }
    const bool asio = AsioSystem();
    EnableAsioControls();
    // Without a real change nothing may be swapped, since a second swap would bring back the
    // devices of the other system.
    if (asio != wasAsio) {
        // The four buffer values of the old system go to its backups, the new system's come back.
        const int oldSlot = wasAsio ? 1 : 0, newSlot = asio ? 1 : 0;
        // Values typed into the fields are taken over first, so that the backup holds what the
        // user sees.
        if (Item(118)) studioBuffer = NumberText(118);
        if (Item(122)) bufferNumber = NumberText(122);
        // The array holds pairs, wave value first. Going from wave to low-latency stores into 0,
        // 2, 4 and 6 and loads from 1, 3, 5 and 7.
        backups.value[0 + oldSlot] = studioBuffer;
        backups.value[2 + oldSlot] = realTimeBufferSize;
        backups.value[4 + oldSlot] = testBuffer;
        backups.value[6 + oldSlot] = bufferNumber;
        studioBuffer = backups.value[0 + newSlot];
        realTimeBufferSize = backups.value[2 + newSlot];
        testBuffer = backups.value[4 + newSlot];
        bufferNumber = backups.value[6 + newSlot];
        SetNumberText(118, studioBuffer);
        SetNumberText(122, bufferNumber);
        SwapTrackDeviceAssignments();
    }
    if (asio) BuildOutputDeviceList(), BuildInputDeviceMap();
    // Comes after the swap and the rebuilt lists, because device numbers fetched from the other
    // system may lie beyond the present last device.
    ClampTrackDevices();
    FillDeviceList(true);
    FillMonitoring();
}

void CPathDialog::OnAsioDevice() {
    const pw::HWND h = Handle();
    // The old driver's tables go back to the engine and into the settings first.
    for (int type : {kAsioOutTable, kAsioInTable}) {
        DeviceTable* t = GetDeviceTable(type);
        // Edits made in the dialog must reach the engine's tables before the save below, which
        // reads from there. Both must happen before the driver name changes further down.
        std::memcpy(t->dt_Devices, tables[type].devices, sizeof t->dt_Devices);
    }
    SaveOutputDeviceTables(1);
    SaveDeviceTable(kAsioInTable, GetDeviceTable(kAsioInTable)->dt_Devices, GetDeviceTable(kAsioInTable)->dt_PairCount);
    AsioExit();
    const int sel = static_cast<int>(pw::SendDlgItemMessage(h, 484, pw::CB_GETCURSEL, 0, 0));
    std::string name;
    if (sel > 0) name = pw::GetDlgItemString(h, 484);
    if (sel > 0) {
        // The entry is read by its index and replaces the window text, which may lag behind while
        // a selection change is being reported. The extra byte holds the closing zero.
        std::vector<char> b(static_cast<size_t>(pw::SendDlgItemMessage(h, 484, pw::CB_GETLBTEXTLEN, static_cast<pw::WPARAM>(sel), 0)) + 1);
        pw::SendDlgItemMessage(h, 484, pw::CB_GETLBTEXT, static_cast<pw::WPARAM>(sel), reinterpret_cast<pw::LPARAM>(b.data()));
        name = b.data();
    }
    // Entry 0 leaves the name empty, which means no driver; a longer name is cut to 63 characters.
    AsioDriverName() = name.substr(0, 63);
    GetSettings().AsioDriverName = AsioDriverName();
    // Under the wave system only the name is stored, and the driver is opened later when
    // OnDriverSystem switches over.
    if (AsioSystem()) {
        if (!AsioDriverName().empty() && !AsioInit(0, 1)) {
            pw::SendDlgItemMessage(h, 484, pw::CB_SETCURSEL, 0, 0);
            AsioDriverName().clear();
            GetSettings().AsioDriverName.clear();
        }
        for (int type : {kAsioOutTable, kAsioInTable}) {
            DeviceTable* t = GetDeviceTable(type);
            // Clears the old driver's records before the new ones are loaded, so that no name or
            // place of the old driver carries over.
            std::memset(t->dt_Devices, 0, sizeof t->dt_Devices);
        }
        BuildOutputDeviceList();
        BuildInputDeviceMap();
        LoadOutputDeviceTables();
        LoadDeviceTable(kAsioInTable, GetDeviceTable(kAsioInTable)->dt_Devices);
        for (int type : {kAsioOutTable, kAsioInTable}) {
            TableCopy& c = tables[type];
            std::memcpy(c.devices, GetDeviceTable(type)->dt_Devices, sizeof c.devices);
            // Same row order as in CopyDeviceTables: it starts as the device order, then only the
            // used rows are sorted by place, with unplaced devices last.
            for (int i = 0; i < kMaxDevices; ++i) c.order[i] = i;
            const int rows = TableRows(type);
            std::stable_sort(c.order, c.order + rows, [&](int32_t a, int32_t b) {
                const int32_t x = c.devices[a].adi_Position > 0 ? c.devices[a].adi_Position : INT32_MAX;
                const int32_t y = c.devices[b].adi_Position > 0 ? c.devices[b].adi_Position : INT32_MAX;
                return x < y;
            });
        }
    }
    UpdateAsioInfo();
    FillDeviceList(true);
}

// The list offers only "None", so a choice changes no clock; it opens a chosen driver that is
// closed and refreshes the display.
void CPathDialog::OnClockSource() {
    if (!AsioSystem()) return;
    if (!GetAsioDriverState().ads_Open && !AsioDriverName().empty()) AsioInit(0, 0);
    UpdateAsioInfo();
}
