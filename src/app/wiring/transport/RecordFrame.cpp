// The record start-up wiring and its message window.
#include "app/wiring/transport/RecordFrame.h"

#include "app/shell/DiskHelpers.h"
#include "app/record/InputMonitoring.h"
#include "app/record/RecordDialog.h"
#include "app/record/RecordPunchPoints.h"
#include "app/record/RecordRunWindows.h"
#include "app/record/RecordTakeObjects.h"
#include "app/settings/SettingsFileKinds.h"
#include "audio/devices/IO_Interface.h"
#include "audio/record/RecordCache.h"
#include "audio/record/RecordIo.h"
#include "audio/record/RecordLive.h"
#include "audio/record/RecordMonitor.h"
#include "audio/record/RecordNames.h"
#include "audio/record/RecordRun.h"
#include "audio/record/RecordTakes.h"
#include "audio/record/RecordUnits.h"
#include "audio/record/RecordWriter.h"
#include "audio/sync/SubcodeDecoder.h"
#include "platform/audio/WaveDevice.h"

namespace pw = plat::win;
namespace pa = plat::audio;

namespace {

constexpr const char* kClass = "QorRecordFrame";
constexpr uint32_t kRecordFolderKind = 43;
constexpr uint32_t kFirstWaveMessage = 953, kLastWaveMessage = 977;  // the multimedia wave messages
pw::HWND g_window = nullptr;

pw::LRESULT RecordFrameProc(pw::HWND h, pw::UINT msg, pw::WPARAM w, pw::LPARAM l) {
    if (HandleRecordFrameMessage(msg, w, l)) return 0;
    return pw::DefWindowProc(h, msg, w, l);
}

}  // namespace

namespace {
// Posted when the record cache failed to write: the run stops here, on this thread,
// unless a record block already stopped it.
uint32_t AbortMessage() {
    static const uint32_t id = pw::RegisterWindowMessage("QorRecordCacheWriteFailed");
    return id;
}
}  // namespace

bool HandleRecordFrameMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    if (msg == AbortMessage()) {
        if (RecordAbortRequest.exchange(0) && Recording) StopRecord(nullptr, 1);
        return true;
    }
    if (HandleMonitoringRestartMessage(msg)) return true;
    if (msg != pa::MM_WIM_DATA) return false;
    WimDataKernel(static_cast<uint32_t>(wParam), reinterpret_cast<WaveHeader*>(lParam));
    // The record window shows the new record time and capacity.
    RefreshRecordMultiWindow();
    return true;
}

pw::HWND StartRecordFrame() {
    RecordUnitHooks& ru = GetRecordUnitHooks();
    ru.writeRecordData = WriteRecordData;
    ru.stopRecord = [](AudioInUnit*) { StopRecord(nullptr, 1); };
    ru.decodeSubcode = DecodeSubcodeBlock;
    // While the units close, the wave messages waiting in the queue are dispatched.
    ru.pumpWaveMessages = [] {
        pw::MSG m;
        while (pw::PeekMessage(&m, nullptr, kFirstWaveMessage, kLastWaveMessage, pw::PM_REMOVE))
            pw::DispatchMessage(&m);
    };
    AbortMessage();  // registered here, not first on the disk thread
    GetRecordCacheHooks().writeFailed = [] {
        if (g_window) pw::PostMessage(g_window, AbortMessage(), 0, 0);
    };
    // The takes of a project go to its own record folder, else to its folder; the
    // record folder setting serves a project that has no folder yet.
    GetRecordTakeHooks().recordFolder = [] {
        std::string folder = RecordProject ? GetFileKindFolder(kRecordFolderKind, RecordProject, nullptr) : "";
        if (folder.empty()) folder = GetFileKindFolder(kRecordFolderKind, nullptr, nullptr);
        return folder;
    };
    GetRecordTakeHooks().isCdRomFolder = [](const std::string& folder) { return IsCdRomPath(folder); };
    // With the record dialog open, a target of another mode is asked about there,
    // where "New Project" leads to the dialog's own record file choice.
    GetRecordTakeHooks().confirmModeChange = [](ProjektInfo* wave, uint32_t format) {
        return RecordDialog ? RecordDialog->ConfirmRecordModeChange(wave, format) : -1;
    };
    InstallRecordTakeObjectHooks();
    InstallRecordPunchPointHooks();
    InstallRecordLiveHooks();
    InstallRecordRunHooks();
    TakeName().clear();  // no take name until the first take asks for one
    if (g_window) return g_window;
    pw::WNDCLASS wc;
    wc.lpfnWndProc = RecordFrameProc;
    wc.lpszClassName = kClass;
    pw::RegisterClass(&wc);
    g_window = pw::CreateWindowEx(0, kClass, "", 0, 0, 0, 0, 0, nullptr, 0);
    // The units' buffers go to their window, or to this one while they name none.
    GetDeviceLayerHooks().postWindowMessage = [](void* window, uint32_t msg, uintptr_t w, intptr_t l) {
        pw::HWND target = window ? static_cast<pw::HWND>(window) : g_window;
        return target && pw::PostMessage(target, msg, w, l);
    };
    return g_window;
}

void StopRecordFrame() {
    if (Recording || WaitingForSync) StopRecord(nullptr, 0);
    MonitorRunning = MonitorOpening = 0;
    CloseMonitorOutput();
    CloseAllInputUnits();
    GetDeviceLayerHooks().postWindowMessage = nullptr;
    if (!g_window) return;
    pw::DestroyWindow(g_window);
    g_window = nullptr;
}

pw::HWND RecordFrameWindow() { return g_window; }
