// The Transport Console window.
#include "mixer/TransportConsole.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "audio/play/PlayControl.h"
#include "engine/Progress.h"
#include "audio/play/PlayRange.h"
#include "audio/record/RecordPunch.h"
#include "engine/Records.h"
#include "engine/Lists.h"
#include "engine/TempoMap.h"
#include "ui/TimeText.h"
#include "mixer/MixerHooks.h"
#include "ui/skin/SctrlWindows.h"
#include "ui/skin/SkinFile.h"

namespace pw = plat::win;

namespace {
constexpr const char* kTransportSkinFile = "transport.ini";
constexpr int32_t kTransportKey = 2, kBaseWidth = 380, kBaseHeight = 100;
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
    {kTransportTempo, 1, "TEMPO_DISPLAY", "Tempo", 0, "", "", 0, nullptr},
    {kTransportTempoMenu, 1, "TEMPO_MENU", "Tempo Presets", 0, "", "", 0, nullptr},
    {kTransportMeasure, 1, "MEASURE_DISPLAY", "Time Signature", 0, "", "", 0, nullptr},
    {kTransportMeasureMenu, 1, "MEASURE_MENU", "Time Signature Presets", 0, "", "", 0, nullptr},
    {kTransportEndDisplay, 1, "RANGEEND_DISPLAY", "Range End Display", 0, "", "", 0, nullptr},
    {kTransportLengthDisplay, 1, "RANGELENGTH_DISPLAY", "Range Length Display", 0, "", "", 0, nullptr},
    {kTransportMarker, 12, "MARKER_BUTTON", "Marker", 0, "", "", 0, nullptr},
    {kTransportMarkerMenu, 1, "MARKERMENU_BUTTON", "Marker Manager", 0, "", "", 0, nullptr},
    {kTransportPunchIn, 1, "PUNCHIN_BUTTON", "Punch In Marker", 0, "", "", 0, nullptr},
    {kTransportPunchOut, 1, "PUNCHOUT_BUTTON", "Punch Out Marker", 0, "", "", 0, nullptr},
    {kTransportStoredRange, 3, "STOREDRANGE_BUTTON", "Stored Range", 0, "", "", 0, nullptr},
    {kTransportLastRange, 1, "LASTRANGE_BUTTON", "Recall last Range", 0, "", "", 0, nullptr},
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

// The tempo presets' and the time signatures' menus (popup contexts 34 and 35).
void ShowPresetMenu(bool tempo) {
    static const int32_t kTempos[16] = {85, 90, 100, 110, 115, 120, 125, 130, 134, 140, 150, 165, 169, 172, 190, 250};
    static const char* const kMeters[6] = {"3 / 4", "4 / 4", "5 / 4", "6 / 8", "7 / 8", "12 / 8"};
    const MixerHooks& h = GetMixerHooks();
    if (!h.showBuiltPopup) return;
    pw::HMENU menu = pw::CreatePopupMenu();
    for (int32_t i = 0; i < (tempo ? 16 : 6); ++i) {
        char text[32];
        if (tempo) std::snprintf(text, sizeof text, "%3d BPM", kTempos[i]);
        else std::snprintf(text, sizeof text, "%s", kMeters[i]);
        pw::AppendMenu(menu, pw::MF_STRING, kTransportPresetCommand + static_cast<uint32_t>(i), text);
    }
    h.showBuiltPopup(ConsoleProject(), menu, tempo ? 34 : 35, 0);
    pw::DestroyMenu(menu);
}

void OnTempoMenu(SctrlControl* c, ProjektInfo*, int32_t, int32_t, float) {
    c->stateValue = 0;
    ShowPresetMenu(true);
}
void OnMeasureMenu(SctrlControl* c, ProjektInfo*, int32_t, int32_t, float) {
    c->stateValue = 0;
    ShowPresetMenu(false);
}

// A typed tempo: unreadable text is 120 BPM.
void OnTempoTyped(SctrlControl* c, ProjektInfo*, int32_t, int32_t, float) {
    ProjektInfo* pi = ConsoleProject();
    char* end = nullptr;
    double tempo = std::strtod(c->text, &end);
    if (end == c->text) tempo = 120.0;
    if (pi && GetMixerHooks().setProjectTempo) GetMixerHooks().setProjectTempo(pi, tempo);
    UpdateTransportTempo(-1);
}

// A typed time signature, "n / d" or "n d": unreadable text changes nothing.
void OnMeasureTyped(SctrlControl* c, ProjektInfo*, int32_t, int32_t, float) {
    ProjektInfo* pi = ConsoleProject();
    int n = 0, d = 0;
    if (pi && (std::sscanf(c->text, "%d / %d", &n, &d) == 2 || std::sscanf(c->text, "%d %d", &n, &d) == 2) &&
        GetMixerHooks().setProjectMeter)
        GetMixerHooks().setProjectMeter(pi, n, d);
    UpdateTransportTempo(-1);
}

// A marker button: go to marker n, or store it (Shift held, or no such marker).
void OnMarkerButton(SctrlControl* c, ProjektInfo*, int32_t, int32_t column, float) {
    ProjektInfo* pi = ConsoleProject();
    const MixerHooks& h = GetMixerHooks();
    const int32_t n = column + 1;
    if (pi) {
        const bool found = !SctrlShiftHeld() && h.gotoNumberedMarker && h.gotoNumberedMarker(pi, n);
        if (!found && h.storeNumberedMarker) h.storeNumberedMarker(pi, n);
    }
    c->stateValue = 0;
    UpdateTransportMarkers();
    UpdateTransportDisplays();
}

void OnPunchButton(SctrlControl* c, ProjektInfo*, int32_t, int32_t, float) {
    ProjektInfo* pi = ConsoleProject();
    const MixerHooks& h = GetMixerHooks();
    if (pi && pi->pi_Kind == 2 && h.setPunchPoint) {
        const bool in = c->groupId == kTransportPunchIn;
        h.setPunchPoint(pi, SctrlAltHeld() ? (in ? 4u : 8u) : (in ? 1u : 2u));
    }
    UpdateTransportMarkers();
}

void OnStoredRange(SctrlControl* c, ProjektInfo*, int32_t, int32_t column, float) {
    ProjektInfo* pi = ConsoleProject();
    const MixerHooks& h = GetMixerHooks();
    if (pi && h.recallNumberedRange && !h.recallNumberedRange(pi, column + 1) && h.storeNumberedRange)
        h.storeNumberedRange(pi, column + 1);
    c->stateValue = 0;
    UpdateTransportRanges();
    UpdateTransportDisplays();
}

void OnFrameCommandButton(SctrlControl* c, ProjektInfo*, int32_t, int32_t, float) {
    c->stateValue = 0;
    if (GetMixerHooks().frameCommand)
        GetMixerHooks().frameCommand(c->groupId == kTransportMarkerMenu ? kTransportMarkerManagerCommand
                                                                        : kTransportLastRangeCommand);
}

void ShowButtonState(int32_t id, int32_t column, bool on) {
    SctrlControl* c = SctrlFindControl(g_ConsoleRoot, id, 0xffff, column);
    if (c && c->stateValue != (on ? 1 : 0)) {
        c->stateValue = on ? 1 : 0;
        SctrlInvalidateControl(c);
    }
}

void SetDisplayText(int32_t id, const char* text) {
    SctrlControl* d = SctrlFindControl(g_ConsoleRoot, id, 0xffff, 0);
    if (d && d != g_ConsoleRoot->rf->edited) SctrlUpdateText(d, text, 50);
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
    // Tempo and time signature: editable displays with their preset menus.
    SctrlControl* tempo = AddConsoleControl(SK_IMAGE, kTransportTempo, 230, 33, 52, 14, "", nullptr, nullptr, &OnTempoTyped);
    tempo->style |= SS_EDITABLE | SS_FRAME | SS_PARENTIMAGE;
    tempo->state |= ST_ACTIVE;
    tempo->onRightClick = &OnTempoMenu;
    AddConsoleControl(SK_BUTTON, kTransportTempoMenu, 284, 33, 16, 14, "v", "transport_close.bmp", "transport_close.bmp",
                      &OnTempoMenu);
    SctrlControl* measure =
        AddConsoleControl(SK_IMAGE, kTransportMeasure, 230, 49, 52, 14, "", nullptr, nullptr, &OnMeasureTyped);
    measure->style |= SS_EDITABLE | SS_FRAME | SS_PARENTIMAGE;
    measure->state |= ST_ACTIVE;
    measure->onRightClick = &OnMeasureMenu;
    AddConsoleControl(SK_BUTTON, kTransportMeasureMenu, 284, 49, 16, 14, "v", "transport_close.bmp",
                      "transport_close.bmp", &OnMeasureMenu);
    // Marker buttons 1 to 12, the punch markers and the marker manager.
    for (int32_t i = 0; i < 12; ++i) {
        char text[8];
        std::snprintf(text, sizeof text, "%d", i + 1);
        SctrlControl* m = AddConsoleControl(SK_BUTTON, kTransportMarker, 24 + 22 * i, 64, 20, 14, text,
                                            "transport_small.bmp", "transport_small_on.bmp", &OnMarkerButton);
        SctrlSetIds(m, kTransportMarker, 0xffff, i);
    }
    AddConsoleControl(SK_BUTTON, kTransportPunchIn, 290, 64, 24, 14, "In", "transport_small.bmp",
                      "transport_small_on.bmp", &OnPunchButton);
    AddConsoleControl(SK_BUTTON, kTransportPunchOut, 316, 64, 24, 14, "Out", "transport_small.bmp",
                      "transport_small_on.bmp", &OnPunchButton);
    AddConsoleControl(SK_BUTTON, kTransportMarkerMenu, 342, 64, 24, 14, "M", "transport_small.bmp",
                      "transport_small.bmp", &OnFrameCommandButton);
    // Range end and length, the stored ranges F2 and F3, the last range.
    for (int32_t id : {kTransportEndDisplay, kTransportLengthDisplay}) {
        SctrlControl* d = AddConsoleControl(SK_IMAGE, id, id == kTransportEndDisplay ? 57 : 167, 82, 106, 14, "",
                                            nullptr, nullptr, nullptr);
        d->style |= SS_NOFOCUS | SS_PARENTIMAGE;
    }
    for (int32_t i = 1; i <= 2; ++i) {
        SctrlControl* r = AddConsoleControl(SK_BUTTON, kTransportStoredRange, 276 + 24 * (i - 1), 82, 22, 14,
                                            i == 1 ? "F2" : "F3", "transport_small.bmp", "transport_small_on.bmp",
                                            &OnStoredRange);
        SctrlSetIds(r, kTransportStoredRange, 0xffff, i);
    }
    AddConsoleControl(SK_BUTTON, kTransportLastRange, 326, 82, 40, 14, "Last", "transport_small.bmp",
                      "transport_small.bmp", &OnFrameCommandButton);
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
    // Owned by the main frame, the console stays above it when the frame is activated.
    g_ConsoleHwnd = SctrlCreateWindow(g_ConsoleRoot, false, false, "Transport Console", h.frameWindow ? h.frameWindow() : nullptr);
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
        const int32_t left = pi->pi_RangeInfo.ri_Left, right = pi->pi_RangeInfo.ri_Right;
        const int32_t at = std::min(left, right);
        FormatTransportPosition(pi, at, false, text, sizeof text);
        if (SctrlControl* pos = SctrlFindControl(g_ConsoleRoot, kTransportPosition, 0xffff, 0)) {
            const double len = pi->pi_Length > 0 ? static_cast<double>(pi->pi_Length) : 1.0;
            const double v = std::min(1.0, std::max(0.0, at / len));
            if (pos->value != v) {
                pos->value = v;
                SctrlInvalidateControl(pos);
            }
        }
        // Without a range the end and length displays are empty.
        char end[51] = "", length[51] = "";
        if (left != right) {
            FormatTransportPosition(pi, std::max(left, right), false, end, sizeof end);
            FormatTransportPosition(pi, std::abs(right - left), true, length, sizeof length);
        }
        SetDisplayText(kTransportEndDisplay, end);
        SetDisplayText(kTransportLengthDisplay, length);
    } else {
        SetDisplayText(kTransportEndDisplay, "");
        SetDisplayText(kTransportLengthDisplay, "");
    }
    SetDisplayText(kTransportStartDisplay, text);
    UpdateTransportMarkers();
    UpdateTransportRanges();
    UpdateTransportTempo(playing && pi ? pi->pi_RangeInfo.ri_Left : -1);
}

void UpdateTransportTempo(int32_t position) {
    if (!g_ConsoleRoot) return;
    ProjektInfo* pi = ConsoleProject();
    double tempo = 120.0;
    int32_t numerator = 4, denominator = 4;
    if (pi) {
        tempo = pi->pi_Tempo > 0 ? pi->pi_Tempo : 120.0;
        numerator = pi->pi_MeterNumerator > 0 ? pi->pi_MeterNumerator : 4;
        denominator = pi->pi_MeterDenominator > 0 ? pi->pi_MeterDenominator : 4;
        if (position >= 0) {
            // The tempo marker in force at the position, with its ramp.
            const int32_t rate = pi->pi_SampleRate >= 1 ? pi->pi_SampleRate : 44100;
            if (const MarkerListEntry* m = FindTempoMarker(pi, position)) {
                tempo = m->mle_Tempo + m->mle_Slope * (position - m->mle_Start) / rate;
                if (m->mle_Value1 > 0) numerator = m->mle_Value1;
                if (m->mle_Value2 > 0) denominator = m->mle_Value2;
            }
        }
    }
    char text[51];
    // A display being typed into keeps the typed text.
    const SctrlControl* edited = g_ConsoleRoot->rf->edited;
    if (SctrlControl* t = SctrlFindControl(g_ConsoleRoot, kTransportTempo, 0xffff, 0); t && t != edited) {
        std::snprintf(text, sizeof text, "%.02f", tempo + 0.000001);
        SctrlUpdateText(t, text, 50);
    }
    if (SctrlControl* m = SctrlFindControl(g_ConsoleRoot, kTransportMeasure, 0xffff, 0); m && m != edited) {
        std::snprintf(text, sizeof text, "%d / %d", numerator, denominator);
        SctrlUpdateText(m, text, 50);
    }
}

int32_t MarkerButtonNumber(const char* name) {
    if (!name) return 0;
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (!digit(name[0])) return 0;
    if (!digit(name[1])) return name[0] - '0';
    if (name[2] && name[2] >= '0') return 0;
    const int32_t n = (name[0] - '0') * 10 + (name[1] - '0');
    return n >= 1 && n <= 12 ? n : 0;
}

void FormatTransportPosition(ProjektInfo* pi, int32_t position, bool length, char* out, size_t size) {
    if (!out || size == 0) return;
    out[0] = 0;
    if (!pi || position < 0) return;
    char text[TIME_TEXT_SIZE];
    FormatPosition(pi, position, text, length ? 1 : 0, 0, 0, sizeof text);
    std::string t = text;
    if (pi->pi_TimeFormat == 1 && t.size() > 10) t = t.substr(0, t.size() - 4) + " T";
    else if (pi->pi_TimeFormat == 2 && t.size() > 9) t.resize(t.size() - 3);
    else if (pi->pi_TimeFormat == 9 && !t.empty() && t[0] == '0') t.erase(0, 1);
    std::snprintf(out, size, "%s", t.c_str());
}

void UpdateTransportMarkers() {
    if (!g_ConsoleRoot) return;
    ProjektInfo* pi = ConsoleProject();
    bool lit[12] = {}, punchIn = false, punchOut = false;
    // Numbered markers are cursors of the first list; the punch markers may sit in either.
    for (int32_t list = 0; pi && list < 2; ++list)
        for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[list]); m; m = NextOf(m)) {
            const int32_t n = list == 0 ? MarkerButtonNumber(m->mle_Name ? m->mle_Name : m->mle_NameBuffer) : 0;
            if (n) lit[n - 1] = true;
            punchIn |= (m->mle_Flags & kPunchInFlag) != 0;
            punchOut |= (m->mle_Flags & kPunchOutFlag) != 0;
        }
    for (int32_t i = 0; i < 12; ++i) ShowButtonState(kTransportMarker, i, lit[i]);
    ShowButtonState(kTransportPunchIn, 0, punchIn);
    ShowButtonState(kTransportPunchOut, 0, punchOut);
}

void UpdateTransportRanges() {
    if (!g_ConsoleRoot) return;
    ProjektInfo* pi = ConsoleProject();
    bool stored[3] = {};
    if (pi)
        for (MarkerListEntry* r = HeadOf<MarkerListEntry>(&pi->pi_RangeList); r; r = NextOf(r)) {
            const char* name = r->mle_Name ? r->mle_Name : r->mle_NameBuffer;
            if (name[0] == 'F' && name[1] >= '1' && name[1] <= '3' && name[2] == 0) stored[name[1] - '1'] = true;
        }
    for (int32_t i = 0; i < 3; ++i) ShowButtonState(kTransportStoredRange, i, stored[i]);
}
