// The synchronisation's start-up wiring and its message window.
#include "app/SyncFrame.h"

#include "app/Qor4App.h"
#include "app/Requesters.h"
#include "audio/MidiInput.h"
#include "audio/PartnerLink.h"
#include "audio/PlayServices.h"
#include "audio/PlayState.h"
#include "audio/SyncControl.h"
#include "audio/SyncState.h"
#include "engine/AppServices.h"
#include "platform/os/Clock.h"
#include "platform/os/LocalChannel.h"

namespace pw = plat::win;

namespace {

// Runs the synchronisation from an untitled window of zero size, whose messages and 50 ms timer
// drive the sync steps. InstallSyncServices fills the hooks through which playback reaches the
// sync code; StartSyncFrame creates the window and, if the run flags ask for it, the partner link;
// StopSyncFrame takes both down. The two globals remember the window and whether it stands in as
// the requesters' main window.
constexpr const char* kClass = "QorSyncFrame";
constexpr uintptr_t kTimer = 1;
pw::HWND g_window = nullptr;
bool g_ownsMainRole = false;

pw::LRESULT SyncFrameProc(pw::HWND h, pw::UINT msg, pw::WPARAM w, pw::LPARAM l) {
    intptr_t result = 0;
    // The sync code sees each message first, so a timer or status message it handles doesn't reach
    // the cases below.
    if (HandleSyncFrameMessage(msg, w, l, &result)) return result;
    if (msg == pw::WM_TIMER && w == kTimer) {
        SyncTimerStep(plat::os::GetTickCount());
        return 0;
    }
    if (msg == WM_STATUS_TEXT) {
        // The message carries ownership of a char array made with new[]; this window doesn't show
        // the text, so it only frees it.
        delete[] reinterpret_cast<char*>(l);
        return 0;
    }
    return pw::DefWindowProc(h, msg, w, l);
}

}  // namespace

void InstallSyncServices() {
    InstallSyncProjectReleaser();
    PlayServiceHooks& ps = GetPlayServiceHooks();
    ps.startSyncOutput = [](ProjektInfo* pi, int32_t position, int flag) { return StartSyncOutput(pi, position, flag); };
    ps.sendMidiClockStop = [] { SendMidiClockStop(); };
    // Until the views install their own listeners (which then call these), the sync
    // code listens to playback stops and cursor moves itself.
    if (!ps.notifyPlaybackState) ps.notifyPlaybackState = SyncOnPlaybackState;
    AudioEngineHooks& ae = GetAudioEngineHooks();
    if (!ae.notifyPlayPositionSet) ae.notifyPlayPositionSet = SyncOnPlayPositionSet;
    // Status texts go to the main frame's panes.
    GetSyncHooks().statusText = [](int32_t kind, const std::string& text, uint32_t) {
        ShowPlayStatus(kind, text.c_str());
    };
}

pw::HWND StartSyncFrame(const std::string& partnerPath) {
    // A second call returns the window already there and ignores partnerPath.
    if (g_window) return g_window;
    InitMidiDeviceLayer();
    pw::WNDCLASS wc;
    wc.lpfnWndProc = SyncFrameProc;
    wc.lpszClassName = kClass;
    pw::RegisterClass(&wc);
    g_window = pw::CreateWindowEx(0, kClass, "", 0, 0, 0, 0, 0, nullptr, 0);
    if (!g_window) return nullptr;
    pw::SetTimer(g_window, kTimer, 50, nullptr);
    AppHooks& h = GetAppHooks();
    // Only without a main window does this one take the role, and the flag lets StopSyncFrame give
    // back just what was taken here.
    if (!(h.hasMainWindow && h.hasMainWindow())) {
        SetRequesterMainWindow(g_window);
        g_ownsMainRole = true;
    }
    if (RunFlags.load() & RUN_PARTNER_MESSAGES) {
        SyncRunFlags() |= RUN_PARTNER_MESSAGES;
        StartPartnerLink(partnerPath.empty() ? plat::os::LocalChannelPath("Qor8_E-partners") : partnerPath);
    }
    PublishSyncFlags();
    return g_window;
}

void StopSyncFrame() {
    StopPartnerLink();
    CloseSyncPorts();
    if (!g_window) return;
    if (g_ownsMainRole) SetRequesterMainWindow(nullptr);
    g_ownsMainRole = false;
    pw::DestroyWindow(g_window);
    g_window = nullptr;
}

pw::HWND SyncFrameWindow() { return g_window; }

void AttachSyncProject(ProjektInfo* pi) {
    if (!pi) return;
    // A project that already has a sync image isn't stored to first, so the load below finds that
    // image unchanged.
    if (!GetProjectSyncImage(pi, false)) StoreProjectSync(pi);
    LoadProjectSync(pi, 0);
}
