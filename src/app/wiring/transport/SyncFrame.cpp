// The synchronisation's start-up wiring and its message window.
#include "app/wiring/transport/SyncFrame.h"

#include "app/shell/Qor4App.h"
#include "audio/midi/MidiInput.h"
#include "audio/sync/PartnerLink.h"
#include "audio/play/PlayServices.h"
#include "audio/play/PlayState.h"
#include "audio/sync/SyncControl.h"
#include "audio/sync/SyncState.h"
#include "engine/base/AppServices.h"
#include "engine/projects/ChangeNotify.h"
#include "platform/os/threads/Clock.h"
#include "platform/os/net/LocalChannel.h"

namespace pw = plat::win;

namespace {

constexpr const char* kClass = "QorSyncFrame";
constexpr uintptr_t kTimer = 1;
// The timer's pace while it may have something to watch.
constexpr uint32_t kSyncWatchMs = 50;
pw::HWND g_window = nullptr;
bool g_syncWatching = true;
int g_syncActivityHook = 0;
bool g_routing = false;
bool g_partnersLeft = false;  // a render-only run does not listen for partners
AppHooks g_before;  // the application hooks before the window took the sync messages

bool IsSyncMessage(uint32_t msg) {
    return msg == MM_MIM_DATA || msg == WM_MTC_TIME_CODE || msg == WM_SYNC_LOST || msg == WM_MMC_SYSEX ||
           msg == WM_PARTNER_FRAME;
}

// Without a main window the sync messages go to the sync window; every other post
// fares as before (a main window that appears later takes them all).
void RouteSyncMessages() {
    g_before = GetAppHooks();
    AppHooks h = g_before;
    auto before = g_before;
    h.postToMainWindow = [before](uint32_t msg, uintptr_t w, intptr_t l) -> bool {
        const bool main = before.hasMainWindow && before.hasMainWindow();
        if (!main && IsSyncMessage(msg) && g_window) return pw::PostMessage(g_window, msg, w, l);
        return before.postToMainWindow ? before.postToMainWindow(msg, w, l) : false;
    };
    h.hasMainWindow = [before]() { return (before.hasMainWindow && before.hasMainWindow()) || g_window != nullptr; };
    InstallAppHooks(h);
    g_routing = true;
}

// With nothing to watch (no time code running or armed, no deferred play) the timer
// stops, so that an idle program does not wake twenty times a second for it; a sync
// message, or any input or command that may arm a start, brings back its 50 ms pace.
void SetSyncTimerPace(bool watching) {
    if (watching == g_syncWatching || !g_window) return;
    g_syncWatching = watching;
    if (watching) pw::SetTimer(g_window, kTimer, kSyncWatchMs, nullptr);
    else pw::KillTimer(g_window, kTimer);
}

pw::LRESULT SyncFrameProc(pw::HWND h, pw::UINT msg, pw::WPARAM w, pw::LPARAM l) {
    intptr_t result = 0;
    if (HandleSyncFrameMessage(msg, w, l, &result)) return result;
    if (msg == pw::WM_TIMER && w == kTimer) {
        SyncTimerStep(plat::os::GetTickCount());
        SetSyncTimerPace(SyncTimerWatching());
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
    // The engine's playback start and stop and its cursor moves go out as change
    // notifications: the transport console, the meters, the MIDI and elastic-audio
    // editors, the read-ahead cache, the managers' range pages and machine control
    // (its stop and locate through the notification hooks) hear them; the partner
    // programs hear the stop.
    if (!ps.notifyPlaybackState)
        ps.notifyPlaybackState = [](ProjektInfo* pi, int32_t code) {
            NotifyPlaybackState(pi, code);
            if (code == 7) SendPartnerStop();
        };
    AudioEngineHooks& ae = GetAudioEngineHooks();
    if (!ae.notifyPlayPositionSet)
        ae.notifyPlayPositionSet = [](ProjektInfo* pi, int32_t position, int32_t quiet) {
            NotifyPlayPositionSet(pi, position, quiet);
            return static_cast<int>(position);
        };
    // Status texts go to the main frame's panes.
    GetSyncHooks().statusText = [](int32_t kind, const std::string& text, uint32_t) {
        ShowPlayStatus(kind, text.c_str());
    };
}

pw::HWND StartSyncFrame(const std::string& partnerPath) {
    if (g_window) return g_window;
    InitMidiDeviceLayer();
    pw::WNDCLASS wc;
    wc.lpfnWndProc = SyncFrameProc;
    wc.lpszClassName = kClass;
    pw::RegisterClass(&wc);
    g_window = pw::CreateWindowEx(0, kClass, "", 0, 0, 0, 0, 0, nullptr, 0);
    if (!g_window) return nullptr;
    pw::SetTimer(g_window, kTimer, kSyncWatchMs, nullptr);
    g_syncWatching = true;
    SetSyncMessageListener([] { SetSyncTimerPace(true); });
    g_syncActivityHook = pw::AddPreTranslateHook([](pw::MSG* m) {
        if (m->message != pw::WM_TIMER && m->message != pw::WM_PAINT) SetSyncTimerPace(true);
        return pw::PreTranslate::Continue;
    });
    RouteSyncMessages();
    if (!g_partnersLeft) RegisterCmMessages(partnerPath);
    PublishSyncFlags();
    return g_window;
}

void RegisterCmMessages(const std::string& partnerPath) {
    // Only with "ENABLE_CM": the partners' messages open on their channel, which greets them.
    if (!(RunFlags.load() & RUN_PARTNER_MESSAGES)) return;
    SyncRunFlags() |= RUN_PARTNER_MESSAGES;
    StartPartnerLink(partnerPath.empty() ? plat::os::LocalChannelPath("Qor8_E-partners") : partnerPath);
}

void PostCmClose() {
    // Every partner hears the close before the channel goes.
    StopPartnerLink();
}

void SetPartnerLinkLeftToSessions(bool left) { g_partnersLeft = left; }

void StopSyncFrame() {
    PostCmClose();
    CloseSyncPorts();
    if (!g_window) return;
    SetSyncMessageListener(nullptr);
    if (g_syncActivityHook) pw::RemovePreTranslateHook(g_syncActivityHook);
    g_syncActivityHook = 0;
    if (g_routing) InstallAppHooks(g_before);
    g_routing = false;
    pw::DestroyWindow(g_window);
    g_window = nullptr;
}

pw::HWND SyncFrameWindow() { return g_window; }

void AttachSyncProject(ProjektInfo* pi) {
    if (!pi) return;
    if (!GetProjectSyncImage(pi, false)) StoreProjectSync(pi);
    LoadProjectSync(pi, 0);
}
