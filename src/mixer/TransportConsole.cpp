// The Transport Console window.
#include "mixer/TransportConsole.h"

#include <algorithm>
#include <cstdio>

#include "audio/play/PlayControl.h"
#include "engine/Progress.h"
#include "audio/play/PlayRange.h"
#include "engine/Records.h"
#include "mixer/MixerHooks.h"
#include "ui/skin/SctrlWindows.h"
#include "ui/skin/SkinFile.h"

namespace pw = plat::win;

namespace {
constexpr const char* kTransportSkinFile = "transport.ini";
constexpr int32_t kTransportKey = 2, kBaseWidth = 380, kBaseHeight = 79;
constexpr uintptr_t kTransportTimer = 0x5C10;
constexpr int32_t kConsoleText = pg::RGB(225, 228, 236);

SctrlControl* g_ConsoleRoot = nullptr;
pw::HWND g_ConsoleHwnd = nullptr;
SctrlWindow g_ConsoleEntry;

const SkinNameTable kTransportTable[] = {
    {-1, 0, "", "", 0, "", "", 0, nullptr},
    {kTransportPosition, 1, "POSITION_CONTROL", "Position Control", 0, "", "", 0, nullptr},
    {kTransportStartDisplay, 1, "RANGESTART_DISPLAY", "Play Position/Range Start Display", 0, "", "", 0, nullptr},
    {kTransportPlay, 1, "PLAY_BUTTON", "Play Button", 735, "", "", 0, nullptr},
    {kTransportStop, 1, "STOP_BUTTON", "Stop Button", 0, "", "", 0, nullptr},
    {kTransportRewind, 1, "REWIND_BUTTON", "Rewind", 0, "", "", 0, nullptr},
    {kTransportClose, 1, "CLOSE_BUTTON", "Close Transport Window", 0, "", "", 0, nullptr},
    {0, 0, "", "", 0, "", "", 0, nullptr},
};

ProjektInfo* ConsoleProject() {
    if (ProjektInfo* pi = PlaybackActive ? GetPlayProject() : nullptr) return pi;
    return GetMixerHooks().currentProject ? GetMixerHooks().currentProject() : nullptr;
}

void OnConsolePlay(SctrlControl* c, ProjektInfo*, int32_t, int32_t, float) {
    ProjektInfo* pi = ConsoleProject();
    if (!PlaybackActive && pi && pi->pi_Kind == 2 && PreLoadPlay(pi, 1.0, 0)) StartPlay(pi, 0);
    c->stateValue = PlaybackActive ? 1 : 0;
    UpdateTransportDisplays();
}

void OnConsoleStop(SctrlControl* c, ProjektInfo*, int32_t, int32_t, float) {
    if (PlaybackActive) StopPlay(0);
    c->stateValue = 0;
    UpdateTransportDisplays();
}

void OnConsoleRewind(SctrlControl* c, ProjektInfo*, int32_t, int32_t, float) {
    ProjektInfo* pi = ConsoleProject();
    if (pi && !PlaybackActive) SetCursorPosition(pi, 0, 0x02, -1);
    c->stateValue = 0;
    UpdateTransportDisplays();
}

void OnConsoleClose(SctrlControl* c, ProjektInfo*, int32_t, int32_t, float) {
    c->stateValue = 0;
    if (g_ConsoleHwnd) pw::PostMessage(g_ConsoleHwnd, pw::WM_CLOSE, 0, 0);
}

SctrlControl* AddConsoleControl(int32_t kind, int32_t id, int32_t x, int32_t y, int32_t w, int32_t h, const char* text,
                  const char* off, const char* on, SctrlCallback cb) {
    SctrlControl* c = SctrlAddChild(g_ConsoleRoot, kind, x, y, w, h);
    SctrlSetIds(c, id, 0xffff, 0);
    if (off) SctrlLoadImage(c, 1, off);
    if (on) SctrlLoadImage(c, 2, on);
    SctrlSetText(c, text, -1, -1);
    c->style |= SS_CENTER | SS_SMALLFONT;
    c->textColor = kConsoleText;
    c->onChange = cb;
    return c;
}

void StorePlacement() {
    if (!g_ConsoleHwnd || !GetMixerHooks().setFactorInt) return;
    pw::RECT r;
    pw::GetWindowRect(g_ConsoleHwnd, &r);
    auto& set = GetMixerHooks().setFactorInt;
    set("TransportWindowLeft", r.left);
    set("TransportWindowTop", r.top);
    set("TransportWindowRight", r.right);
    set("TransportWindowBottom", r.bottom);
}

void OnConsoleDestroy(SctrlWindow*, uint32_t, uintptr_t, intptr_t) {
    StorePlacement();
    if (g_ConsoleHwnd) pw::KillTimer(g_ConsoleHwnd, kTransportTimer);
    if (g_ConsoleRoot) g_ConsoleRoot->rf->hwnd = nullptr;
    g_ConsoleHwnd = nullptr;
    g_ConsoleEntry.hwnd = nullptr;
}

void OnConsoleTimer(SctrlWindow*, uint32_t, uintptr_t id, intptr_t) {
    if (id == kTransportTimer) UpdateTransportDisplays();
}
}  // namespace

void BuildTransportConsole() {
    if (g_ConsoleRoot) return;
    g_ConsoleRoot = SctrlCreateRoot(SK_WINDOWROOT, kBaseWidth, kBaseHeight);
    g_ConsoleRoot->rf->windowFlags |= WF_CAPTION;
    g_ConsoleRoot->rf->binding = 3;
    SctrlLoadImage(g_ConsoleRoot, 0, "transport_bg.bmp");
    SctrlRegisterWindow(&g_ConsoleEntry, kTransportKey, g_ConsoleRoot);
    g_ConsoleEntry.tables[0] = kTransportTable;
    g_ConsoleEntry.onDestroy = &OnConsoleDestroy;
    g_ConsoleEntry.onTimer = &OnConsoleTimer;
    // The built-in rectangles of the controls.
    SctrlControl* pos = AddConsoleControl(SK_HFADER, kTransportPosition, 23, 18, 277, 12, "", nullptr, nullptr, nullptr);
    pos->fillColor = pg::RGB(90, 160, 250);
    pos->fillColorDefault = pg::RGB(90, 160, 250);
    SctrlControl* display = AddConsoleControl(SK_IMAGE, kTransportStartDisplay, 57, 2, 243, 14, "", nullptr, nullptr, nullptr);
    display->style |= SS_NOFOCUS;
    AddConsoleControl(SK_BUTTON, kTransportRewind, 24, 31, 43, 29, "|<", "transport_button.bmp", "transport_button.bmp", &OnConsoleRewind);
    AddConsoleControl(SK_BUTTON, kTransportStop, 114, 31, 43, 29, "Stop", "transport_button.bmp", "transport_button.bmp", &OnConsoleStop);
    AddConsoleControl(SK_BUTTON, kTransportPlay, 160, 31, 49, 29, "Play", "transport_play.bmp", "transport_play_on.bmp", &OnConsolePlay)
        ->buttonMode = 0x2;
    AddConsoleControl(SK_BUTTON, kTransportClose, 360, 4, 14, 14, "x", "transport_close.bmp", "transport_close.bmp", &OnConsoleClose);
    LoadSkinText(g_ConsoleRoot, kTransportSkinFile, 0, kTransportTable, nullptr, 0);
    UpdateTransportDisplays();
}

void DestroyTransportConsole() {
    if (g_ConsoleHwnd) pw::DestroyWindow(g_ConsoleHwnd);
    g_ConsoleHwnd = nullptr;
    if (!g_ConsoleRoot) return;
    SctrlUnregisterWindow(kTransportKey);
    SctrlFreeControl(g_ConsoleRoot);
    g_ConsoleRoot = nullptr;
}

bool IsTransportConsoleOpen() { return g_ConsoleHwnd != nullptr; }
pw::HWND GetTransportWindow() { return g_ConsoleHwnd; }
SctrlControl* GetTransportRoot() { return g_ConsoleRoot; }

void ToggleTransportConsole() {
    if (g_ConsoleHwnd) {
        pw::PostMessage(g_ConsoleHwnd, pw::WM_CLOSE, 0, 0);
        return;
    }
    BuildTransportConsole();
    auto& h = GetMixerHooks();
    const int32_t left = h.factorInt ? h.factorInt("TransportWindowLeft", -1) : -1;
    const int32_t top = h.factorInt ? h.factorInt("TransportWindowTop", -1) : -1;
    if (left != -1) {
        g_ConsoleRoot->rf->winX = left, g_ConsoleRoot->rf->winY = top;
    } else {
        // Lower right corner 185 pixels left of and 50 above the frame's lower right corner.
        pw::RECT fr{0, 0, 1024, 768};
        if (pw::HWND frame = h.frameWindow ? h.frameWindow() : nullptr) pw::GetWindowRect(frame, &fr);
        g_ConsoleRoot->rf->winX = std::max<int32_t>(0, fr.right - 185 - kBaseWidth - 8);
        g_ConsoleRoot->rf->winY = std::max<int32_t>(0, fr.bottom - 50 - kBaseHeight - 30);
    }
    g_ConsoleHwnd = SctrlCreateWindow(g_ConsoleRoot, false, false, "Transport Console", nullptr);
    if (!g_ConsoleHwnd) return;
    g_ConsoleEntry.hwnd = g_ConsoleHwnd;
    pw::SetTimer(g_ConsoleHwnd, kTransportTimer, 100, nullptr);
    UpdateTransportDisplays();
    SctrlInvalidateControl(g_ConsoleRoot);
    pw::ShowWindow(g_ConsoleHwnd, pw::SW_SHOW);
    pw::UpdateWindow(g_ConsoleHwnd);
}

void UpdateTransportDisplays() {
    if (!g_ConsoleRoot) return;
    ProjektInfo* pi = ConsoleProject();
    const bool playing = PlaybackActive != 0;
    if (SctrlControl* play = SctrlFindControl(g_ConsoleRoot, kTransportPlay, 0xffff, 0); play && play->stateValue != (playing ? 1 : 0)) {
        play->stateValue = playing ? 1 : 0;
        SctrlInvalidateControl(play);
    }
    char text[51] = "";
    if (pi) {
        const int32_t rate = pi->pi_SampleRate > 0 ? pi->pi_SampleRate : 44100;
        const int64_t at = pi->pi_RangeInfo.ri_Left;
        const int64_t ms = at * 1000 / rate;
        std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld", static_cast<long long>(ms / 3600000),
                      static_cast<long long>(ms / 60000 % 60), static_cast<long long>(ms / 1000 % 60),
                      static_cast<long long>(ms % 1000));
        if (SctrlControl* pos = SctrlFindControl(g_ConsoleRoot, kTransportPosition, 0xffff, 0)) {
            const double len = pi->pi_Length > 0 ? static_cast<double>(pi->pi_Length) : 1.0;
            const double v = std::min(1.0, std::max(0.0, at / len));
            if (pos->value != v) {
                pos->value = v;
                SctrlInvalidateControl(pos);
            }
        }
    }
    if (SctrlControl* d = SctrlFindControl(g_ConsoleRoot, kTransportStartDisplay, 0xffff, 0)) {
        SctrlUpdateText(d, text, 50);
        SctrlInvalidateControl(d);
    }
}
