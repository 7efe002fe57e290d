// Start-up wiring between playback and the arrangement view: where the cursor, the
// rulers and the time displays go when playback stops, the keys that playback
// reads (Escape, the space bar's modifiers), the view's range operations the play
// engine calls, and the low-latency driver's checks before a play start.
#include "app/wiring/view/PlayViewWiring.h"

#include "app/commands/PlayRecordCommands.h"
#include "app/options/PlayParameters.h"
#include "app/settings/Options.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "audio/devices/AsioDriver.h"
#include "audio/devices/IO_Interface.h"
#include "audio/devices/OutputDevices.h"
#include "audio/play/PlayControl.h"
#include "audio/play/PlayRange.h"
#include "audio/play/PlayServices.h"
#include "audio/play/PlayState.h"
#include "edit/objects/ObjectEditHooks.h"
#include "engine/base/AppServices.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "platform/win/windows/Window.h"
#include "view/arrangement/ProjectCaption.h"
#include "view/arrangement/Qor4View.h"
#include "view/arrangement/RangeSetting.h"
#include "view/arrangement/SectionZoom.h"
#include "view/arrangement/ViewKeys.h"
#include "view/arrangement/ViewState.h"
#include "view/commands/ViewCommands.h"
#include "view/draw/ProjectDraw.h"
#include "view/draw/TrackDraw.h"
#include "view/heads/HeadDraw.h"

namespace pw = plat::win;

namespace {

// The buffer-done message of the window road.
constexpr pw::UINT kWomDone = 957;

// Escape pressed since the playback thread last asked (set on the window thread).
std::atomic<bool> g_escapeSeen{false};
int g_escapeHook = 0;

pw::HWND ViewWindow(ProjektInfo* pi) {
    auto* view = pi ? static_cast<CQor4View*>(pi->pi_View) : nullptr;
    return view ? view->Handle() : nullptr;
}

bool AsioOutputActive() { return IsAsioMode() && GetAsioDriverState().ads_Open != 0; }

// The project the Play Parameter window plays: the playing one, else the current one.
ProjektInfo* PlayWindowProject() {
    if (PlaybackActive && GetPlayProject()) return GetPlayProject();
    return GI ? GI->gi_CurrentProject : nullptr;
}

void InstallPlayParametersModel() {
    PlayParametersModel& m = GetPlayParametersModel();
    m.hasPlayingProject = [] { return PlayWindowProject() != nullptr; };
    m.projectRate = [] {
        ProjektInfo* pi = PlayWindowProject();
        return pi ? pi->pi_SampleRate : 0;
    };
    m.setProjectRate = [](int32_t rate) {
        ProjektInfo* pi = PlayWindowProject();
        if (!pi) return;
        pi->pi_SampleRate = rate;
        UpdateProjectCaption(pi);
        UpdateRangeStatus(pi, 1, 0, 0);
    };
    m.isPlaying = [] { return PlaybackActive != 0; };
    m.getPlaybackSpeed = [] { return GetPlaybackSpeed(); };
    m.setPlaybackSpeed = [](double f) { SetPlaybackSpeed(f); };
    m.preloadState = [] { return static_cast<int>(PreloadState); };
    m.setPreloadState = [](int state) { PreloadState = state; };
    m.stopPlay = [](int code) { StopPlay(code); };
    // Play plays the range once; Play Loop drops the once, stored-loop and
    // varispeed bits, so that the range loops.
    m.startPlay = [](bool loop) {
        ProjektInfo* pi = PlayWindowProject();
        if (!pi) return false;
        pi->pi_PlayModeWord &= ~(0x8u | 0x40u | 0x400000u);
        if (!loop) pi->pi_PlayModeWord |= 0x8u;
        return StartProjectPlayback(pi, 0) != 0;
    };
    m.outputDeviceNames = [] {
        std::vector<std::string> names;
        for (int i = 0; i < GetNumAudioOutDevices(); ++i) {
            char name[128] = {};
            GetAudioOutDeviceName(i, name, sizeof name, 0);
            names.emplace_back(name);
        }
        return names;
    };
    m.setPlaybackDevice = [](int device) { SetPlaybackDevice(device, nullptr, nullptr); };
    m.mapOutputDevice = [](int device) { return MapOutputDevice(device); };
    m.asioMode = [] { return IsAsioMode(); };
    m.showAsioPanel = [] { AsioInit(1, 1); };
    m.deviceCaps = [](int device, WaveOutCapsInfo* info) {
        WaveOutCaps caps{};
        if (!info || DLLwaveOutGetDevCaps(device, &caps) != 0) return false;
        info->productName = std::string(caps.szPname, strnlen(caps.szPname, sizeof caps.szPname));
        info->driverVersion = caps.vDriverVersion;
        info->manufacturerId = caps.wMid;
        info->productId = caps.wPid;
        info->volume = (caps.dwSupport & 0x4u) != 0;
        info->balance = (caps.dwSupport & 0x8u) != 0;
        info->pitch = (caps.dwSupport & 0x1u) != 0;
        info->sampleAccurate = (caps.dwSupport & 0x20u) != 0;
        return true;
    };
    // A two-channel PCM format offered to the device as a direct query.
    m.formatSupported = [](int device, int rate, int bits) {
        const WaveFormat f = plat::audio::MakePcmFormat(2, rate, bits);
        uint32_t handle = 0;
        return DLLwaveOutOpen(nullptr, &handle, device, &f, plat::audio::WAVE_FORMAT_DIRECT_QUERY, 1) == 0;
    };
}

}  // namespace

void InstallPlayViewHooks() {
    InstallPlayParametersModel();
    PlayServiceHooks& ps = GetPlayServiceHooks();
    // After a stop the cursor goes where playback was heard last.
    ps.moveCursor = [](ProjektInfo* pi, int32_t position) { MoveCursorOrRangeLeft(pi, 9, position, 0); };
    ps.showPositionInTimeDisplays = [](ProjektInfo* pi, int32_t position) {
        if (GetViewHooks().showPositionInTimeDisplays) GetViewHooks().showPositionInTimeDisplays(pi, 0, position);
    };
    // The position bars (the sections' scroll bars) follow the shown range while playing.
    ps.redrawPositionBars = [](ProjektInfo* pi) {
        if (!pi || !pi->pi_View) return;
        if (pw::HDC dc = ViewDC(pi)) {
            DrawSectionScrollBars(pi, dc);
            ReleaseViewDC(pi, dc);
        }
    };
    ps.mouseInView = [](ProjektInfo* pi, int32_t* x) {
        pw::HWND view = ViewWindow(pi);
        pw::POINT p{};
        if (!view || !pw::GetCursorPos(&p) || !pw::ScreenToClient(view, &p)) return false;
        if (x) *x = p.x;
        return true;
    };
    ps.escapePressed = [] {
        const bool since = g_escapeSeen.exchange(false);
        const bool down = pw::GetAsyncKeyState(pw::VK_ESCAPE) < 0;
        return (since || down) && pw::GetActiveWindow() != nullptr;
    };
    ps.modifierDown = [](int which) {
        static const int keys[] = {pw::VK_MENU, pw::VK_SHIFT, pw::VK_CONTROL};
        return which >= 0 && which < 3 && pw::GetAsyncKeyState(keys[which]) < 0;
    };
    ps.pumpWomDoneMessages = [] {
        pw::MSG m{};
        while (pw::PeekMessage(&m, nullptr, kWomDone, kWomDone, pw::PM_REMOVE)) pw::DispatchMessage(&m);
    };
    // A stop takes the play highlight off the objects.
    ps.clearObjectHighlight = [](ProjektInfo* pi) { SetObjectHighlightFlags(pi, 0, 0, 0, nullptr); };
    ps.endKeyboardScrub = [] {
        if (IsKeyboardScrubActive()) StopKeyboardScrub(GetPlayProject());
    };
    // An open project is one with a project window (a record target closed by the
    // user is no longer written to).
    ps.projectIsOpen = [](ProjektInfo* pi) { return IsProjektValid(pi) != 0 && pi->pi_Window != nullptr; };
    ps.showPreloadDialog = [] { ShowPreloadDialog(pw::GetActiveWindow()); };
    ps.isAsioOutputActive = &AsioOutputActive;
    ps.asioSetSampleRate = [](int32_t rate, int showMessage) -> int32_t {
        if (!AsioOutputActive()) return rate;
        SetAsioEngineRate(rate);
        const int32_t now = ReadAsioDriverRate();
        if (now != rate && showMessage) {
            char text[160];
            std::snprintf(text, sizeof text, "The ASIO driver does not accept the sample rate %d Hz.", static_cast<int>(rate));
            if (GetAppHooks().showMessageBox) GetAppHooks().showMessageBox(text, MB_OK | MB_ICONSTOP, 0);
        }
        return now > 0 ? now : rate;
    };
    ps.asioCheckLoop = [] {
        if (AsioOutputActive()) AsioWatchdog();
    };

    AudioEngineHooks& eh = GetAudioEngineHooks();
    eh.keepRangeHistory = &PushRangeHistory;
    // The option "NoPlayStartStopFades" of the settings file.
    eh.noPlayStartStopFades = [] { return GetOptionValue(8) != 0; };
    eh.centerViewOnPosition = [](ProjektInfo* pi, int32_t position, int32_t section) {
        if (!pi || !pi->pi_View) return;
        TrackDisplay* d = SectionDisplay(pi, section);
        if (d) CenterViewOnPosition(pi, d, position, 1, 1);
    };
    // The range overlay is drawn inverted: the play engine draws it once to hide it
    // and once more to show it (around a cursor move, at a play start and stop).
    eh.drawRangeOverlay = [](ProjektInfo* pi, int32_t) {
        pw::HWND view = ViewWindow(pi);
        if (!view) return;
        if (pw::HDC dc = pw::GetDC(view)) {
            DrawRangeOverlay(pi, nullptr, dc);
            pw::ReleaseDC(view, dc);
        }
    };
    eh.updateRangeStatus = [](ProjektInfo* pi, uint32_t) { UpdateRangeStatus(pi, 1, 0, 0); };
    eh.setMarkedRange = [](ProjektInfo* pi, const RangeInfo* range) {
        if (pi && range) SetMarkedRange(pi, &pi->pi_RangeInfo, *range, 1);
    };

    // The edit engine restarts a running playback at a changed range as the view does.
    GetObjectEditHooks().relocatePlay = [](ProjektInfo* pi, int flags) {
        if (GetViewHooks().relocatePlay) GetViewHooks().relocatePlay(pi, flags);
    };

    if (g_escapeHook) pw::RemovePreTranslateHook(g_escapeHook);
    g_escapeHook = pw::AddPreTranslateHook([](pw::MSG* m) {
        if (m->message == pw::WM_KEYDOWN && m->wParam == pw::VK_ESCAPE) g_escapeSeen = true;
        return pw::PreTranslate::Continue;
    });
}
