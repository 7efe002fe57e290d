// The input device capabilities dialog.
#include "app/record/WaveInCaps.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>

#include "app/shell/MainFrame.h"
#include "audio/devices/AudioUnits.h"
#include "audio/devices/InputDevices.h"
#include "audio/devices/IO_Interface.h"
#include "engine/EngineSettings.h"
#include "platform/audio/WaveDevice.h"

namespace pw = plat::win;
namespace pa = plat::audio;

// Shows what an input device reports about itself and lets the user run the monitoring test.
// ShowWaveInCaps picks the device and runs the modal dialog; OnInitDialog then queries the device
// and keeps one answer per matrix entry in taken_, at the same index as the entry, so that
// OnCommand can restore a clicked box. The monitoring state lives outside the dialog, in a
// per-device map, and so outlasts it.
const WaveInCapsEntry kWaveInCapsMatrix[21] = {
    {192000, 16, 3908}, {192000, 24, 3911}, {192000, 32, 3915}, {96000, 16, 3909}, {96000, 24, 3912},
    {96000, 32, 3916},  {88200, 16, 3907},  {88200, 24, 3913},  {88200, 32, 3917}, {48000, 16, 3910},
    {48000, 24, 3914},  {48000, 32, 3918},  {44100, 16, 133},   {44100, 24, 134},  {44100, 32, 137},
    {32000, 16, 138},   {32000, 24, 139},   {32000, 32, 140},   {22050, 16, 141},  {22050, 24, 142},
    {22050, 32, 143}};

namespace {
constexpr int kName = 209, kVersion = 210, kManufacturer = 213, kProduct = 215, kWdm = 3921, kWdmOn = 3919,
              kWdmOff = 3920, kZlm = 3922, kTest = 3923, kNotSupported = 3924, kSupported = 3925, kNotTested = 3926;
}  // namespace

// A device asked for the first time gets a new entry of 0, which reads as not tested. Map entries
// do not move, so the returned reference stays valid when other devices are added.
uint32_t& InputDeviceZeroLatencyFlags(int32_t device) {
    static std::map<int32_t, uint32_t> flags;
    return flags[device];
}

void TestDirectMonitoringSupport() {
    // No input driver here takes a direct-monitoring request: every device answers "not supported".
    const int n = GetNumRecordDevices();
    for (int i = 0; i < n; ++i) InputDeviceZeroLatencyFlags(MapRecordDevice(i)) = 0x4u;
}

CWaveInCaps::CWaveInCaps(int32_t device, pw::HWND parent) : DialogWindow(145, parent), physicalDevice(device) {}

void CWaveInCaps::ShowZeroLatencyState() {
    const uint32_t f = InputDeviceZeroLatencyFlags(physicalDevice);
    // The tested bit is looked at first: 0 gives not tested, 0x4 not supported, 0x6 supported. The
    // text shown is copied from another item of the same dialog.
    const int source = !(f & 0x4u) ? kNotTested : (f & 0x2u) ? kSupported : kNotSupported;
    pw::SetDlgItemText(Handle(), kZlm, pw::GetDlgItemString(Handle(), source).c_str());
}

bool CWaveInCaps::OnInitDialog() {
    pw::HWND h = Handle();
    pa::WaveInCaps caps{};
    if (DLLwaveInGetDevCaps(physicalDevice, &caps) == pa::MMSYSERR_NOERROR) {
        char buf[64];
        pw::SetDlgItemText(h, kName, caps.szPname);
        // The major version is in the high byte and the minor in the low one: 0x0105 shows as
        // "1.5".
        std::snprintf(buf, sizeof buf, "%d.%d", (caps.vDriverVersion >> 8) & 0xFF, caps.vDriverVersion & 0xFF);
        pw::SetDlgItemText(h, kVersion, buf);
        pw::SetDlgItemText(h, kManufacturer, std::to_string(caps.wMid).c_str());
        pw::SetDlgItemText(h, kProduct, std::to_string(caps.wPid).c_str());
    }
    // Each entry is asked of the device in stereo; a missing check box is skipped.
    AudioInUnit* u = &GetAudioInUnits()[std::clamp(unit, 0, kMaxUnits - 1)];
    for (int i = 0; i < 21; ++i) {
        const WaveInCapsEntry& e = kWaveInCapsMatrix[i];
        if (!Item(e.checkId)) continue;
        const pa::WaveFormat f = pa::MakePcmFormat(2, e.rate, e.bits);
        // A query only asks whether the format would be accepted and opens nothing, so no handle
        // is passed and no close follows.
        taken_[i] = DLLwaveInOpen(u, nullptr, physicalDevice, &f, pa::WAVE_FORMAT_DIRECT_QUERY) == pa::MMSYSERR_NOERROR;
        pw::CheckDlgButton(h, e.checkId, taken_[i] ? 1 : 0);
    }
    const bool wdm = (GetEngineSettings().Flags4 & 0x4000u) != 0;
    pw::SetDlgItemText(h, kWdm, pw::GetDlgItemString(h, wdm ? kWdmOn : kWdmOff).c_str());
    ShowZeroLatencyState();
    return true;
}

bool CWaveInCaps::OnCommand(int id, int code, pw::HWND) {
    // The matrix only shows: a click puts the answer back.
    for (int i = 0; i < 21; ++i)
        if (kWaveInCapsMatrix[i].checkId == id) {
            pw::CheckDlgButton(Handle(), id, taken_[i] ? 1 : 0);
            return true;
        }
    if (id != kTest || code != pw::BN_CLICKED) return false;
    TestDirectMonitoringSupport();
    ShowZeroLatencyState();
    return true;
}

void ShowWaveInCaps(int32_t device) {
    if (GetEngineSettings().Flags4 & 0x20000u) return;  // the low-latency driver has its own control panel
    if (device < 0) device = GetEngineSettings().RecordDevice;
    // Catches positions of 128 and above, and a stored record device that is itself negative.
    if (device >= 128 || device < 0) device = 0;
    CMainFrame* f = GetMainFrame();
    CWaveInCaps dlg(MapRecordDevice(device), f ? f->Handle() : nullptr);
    dlg.logicalDevice = device;
    // Must be set before DoModal, because OnInitDialog picks the input unit by it. It is the list
    // position, while the constructor received the mapped device number.
    dlg.unit = device;
    dlg.DoModal();
}
