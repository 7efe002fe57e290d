// The Transport Console window.
#include "mixer/TransportConsole.h"

#include <algorithm>
#include <atomic>
#include <tuple>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "audio/play/PlayControl.h"
#include "audio/play/PlayState.h"
#include "audio/record/RecordUnits.h"
#include "engine/projects/Registry.h"
#include "engine/base/Locks.h"
#include "engine/base/Progress.h"
#include "audio/play/PlayRange.h"
#include "audio/devices/OutputDevices.h"
#include "audio/devices/OutputUnits.h"
#include "audio/record/RecordTakes.h"
#include "audio/record/RecordPunch.h"
#include "engine/EngineSettings.h"
#include "engine/Records.h"
#include "engine/Lists.h"
#include "engine/timeline/TempoMap.h"
#include "platform/os/threads/Clock.h"
#include "ui/RemoteTransport.h"
#include "ui/time/TimeText.h"
#include "mixer/MixerHooks.h"
#include "mixer/MixerWindow.h"
#include "ui/skin/SctrlWindows.h"
#include "ui/skin/SkinFile.h"
#include "view/arrangement/RangeSetting.h"

namespace pw = plat::win;

namespace {
constexpr const char* kTransportSkinFile = "transport.ini";
// The console's base size (the scrub section folded away), and the scrub section's
// width right of it.
constexpr int32_t kTransportKey = 2, kBaseWidth = 380, kBaseHeight = 79, kScrubSectionWidth = 162;
constexpr uintptr_t kTransportTimer = 0x5C10;
constexpr uint32_t kTransportTimerMs = 30;
// A toolbar's "check a button" message, and the punch commands whose buttons blink
// with the record button.
constexpr uint32_t kCheckToolbarButton = 0x402;
constexpr uintptr_t kPunchInRecordCommand = 33396, kSetPunchInMarkerCommand = 33326;
constexpr int32_t kConsoleText = pg::RGB(225, 228, 236);

SctrlControl* g_ConsoleRoot = nullptr;
// Winding: the step, and whether playback ran when it began. Scrubbing: the speed to
// restore and whether the shuttle is held. The activity lights: 0 idle, -1 asked to
// flash, else the time (ms) the light went on.
int32_t g_WindStep = 0;
bool g_PlayedBeforeWind = false;
double g_SavedSpeed = 1.0;
bool g_ShuttleHeld = false;
// The position slider is being dragged: playback's position does not move it then.
bool g_PositionDragging = false;
int32_t g_ConsoleOpenFlag = 0;
std::atomic<int32_t> g_Activity[4];
// A wind button is held.
bool g_WindHeld = false;
// The record button's blink: running, the start (ms) and length of the phase, the phase.
bool g_Blinking = false;
uint32_t g_BlinkStart = 0, g_BlinkLength = 0;
int32_t g_BlinkPhase = 0;
// Whether the punch-in button follows the running blink (no punch key arms the recorder).
bool g_PunchInFollows = false;
// This playback has shown the blink of punch mode (armed or not by the punch keys).
bool g_ArmedBlinkShown = false;
pw::HWND g_ConsoleHwnd = nullptr;
SctrlWindow g_ConsoleEntry;
// Where AddConsoleControl puts the controls it makes: the console's root, or the
// mixer's tail for a mixer skin that carries the transport controls.
SctrlControl* g_ControlsParent = nullptr;
// The scrub section is shown (the console's width counts it).
bool g_ScrubSectionShown = true;

// The console's controls in the order they are made and written to the skin file:
// id, instances, skin section, description, tooltip string.
const SkinNameTable kTransportTable[] = {
    {-1, 0, "", "", 0, "", "", 0, nullptr},
    {kTransportPosition, 1, "POSITION_CONTROL", "Position Control", 0, "", "", 0, nullptr},
    {kTransportStartDisplay, 1, "RANGESTART_DISPLAY", "Play Position/Range Start Display", 0, "", "", 0, nullptr},
    {kTransportEndDisplay, 1, "RANGEEND_DISPLAY", "Range End Display", 0, "", "", 0, nullptr},
    {kTransportLengthDisplay, 1, "RANGELENGTH_DISPLAY", "Range Length Display", 0, "", "", 0, nullptr},
    {kTransportPlay, 1, "PLAY_BUTTON", "Play Button", 735, "", "", 0, nullptr},
    {kTransportStop, 1, "STOP_BUTTON", "Stop Button", 0, "", "", 0, nullptr},
    {kTransportFastForward, 1, "FFWD_BUTTON", "Fast Foreward", 737, "", "", 0, nullptr},
    {kTransportFastBackward, 1, "FBWD_BUTTON", "Fast Backward", 738, "", "", 0, nullptr},
    {kTransportRewind, 1, "REWIND_BUTTON", "Rewind", 739, "", "", 0, nullptr},
    {kTransportRecord, 1, "RECORD_BUTTON", "Record", 740, "", "", 0, nullptr},
    {kTransportLoop, 1, "LOOP_BUTTON", "Loop", 741, "", "", 0, nullptr},
    {kTransportSync, 1, "SYNC_BUTTON", "Synchronizing", 742, "", "", 0, nullptr},
    {kTransportSyncIn, 1, "SYNC_IN_BUTTON", "Sync In", 0, "", "", 0, nullptr},
    {kTransportSyncOut, 1, "SYNC_OUT_BUTTON", "Sync Out", 0, "", "", 0, nullptr},
    {kTransportPunch, 1, "PUNCH_BUTTON", "Punch mode", 0, "", "", 0, nullptr},
    {kTransportRecordMode, 1, "RECORDMODE_BUTTON", "Record mode", 0, "", "", 0, nullptr},
    {kTransportMidiRecordMode, 1, "RECORDMODE_MIDI_BUTTON", "MIDI Record mode", 0, "", "", 0, nullptr},
    {kTransportPunchIn, 1, "PUNCHIN_BUTTON", "Set PunchIn marker", 0, "", "", 0, nullptr},
    {kTransportPunchOut, 1, "PUNCHOUT_BUTTON", "Set PunchOut marker", 0, "", "", 0, nullptr},
    {kTransportClose, 1, "CLOSE_BUTTON", "Close Transport Window", 0, "", "", 0, nullptr},
    {kTransportScrubSection, 1, "SCRUBSECTION_BUTTON", "", 0, "", "", 0, nullptr},
    {kTransportShuttle, 1, "SCRUB_CONTROL", "", 0, "", "", 0, nullptr},
    {kTransportScrubLeft, 1, "SCRUBLEFT_BUTTON", "", 0, "", "", 0, nullptr},
    {kTransportScrubRight, 1, "SCRUBRIGHT_BUTTON", "", 0, "", "", 0, nullptr},
    {kTransportScrubWidth, 1, "SCRUBSECTION_WIDTH", "", 0, "", "", 0, nullptr},
    {kTransportSmallPlay, 1, "SMALLPLAY_BUTTON", "", 819, "", "", 0, nullptr},
    {kTransportSmallRecord, 1, "SMALLRECORD_BUTTON", "", 818, "", "", 0, nullptr},
    {kTransportMonitor, 1, "MONITOR_BUTTON", "", 817, "", "", 0, nullptr},
    {kTransportMarker, 12, "MARKER_BUTTON", "", 815, "", "", 0, nullptr},
    {kTransportMarkerMenu, 1, "MARKERMENU_BUTTON", "", 816, "", "", 0, nullptr},
    {kTransportStoredRange, 2, "STOREDRANGE_BUTTON", "Range", 0, "", "", 0, nullptr},
    {kTransportLastRange, 1, "LASTRANGE_BUTTON", "Last Range", 0, "", "", 0, nullptr},
    {kTransportTimeUnits, 1, "TIMEUNITS_DISPLAY", "", 0, "", "", 0, nullptr},
    {kTransportTimeFormat, 1, "TIMEFORMAT_DISPLAY", "", 0, "", "", 0, nullptr},
    {kTransportTimeMenu, 1, "TIMEMENU_BUTTON", "", 0, "", "", 0, nullptr},
    {kTransportTempo, 1, "TEMPO_DISPLAY", "BPM", 0, "", "", 0, nullptr},
    {kTransportTempoMenu, 1, "TEMPO_MENU", "BPM", 0, "", "", 0, nullptr},
    {kTransportMeasure, 1, "MEASURE_DISPLAY", "Measure", 0, "", "", 0, nullptr},
    {kTransportMeasureMenu, 1, "MEASURE_MENU", "Measure", 0, "", "", 0, nullptr},
    {kTransportClick, 1, "CLICK_BUTTON", "Metronom", 0, "", "", 0, nullptr},
    {kTransportSnap, 1, "SNAP_BUTTON", "Beat grid/snap", 0, "", "", 0, nullptr},
    {kTransportMidiIn, 1, "MIDI_IN_BUTTON", "MIDI In", 0, "", "", 0, nullptr},
    {kTransportMidiOut, 1, "MIDI_OUT_BUTTON", "MIDI Out", 0, "", "", 0, nullptr},
    {0, 0, "", "", 0, "", "", 0, nullptr},
};

bool MmcMaster() {
    const MixerHooks& h = GetMixerHooks();
    return h.mmcMaster && h.mmcMaster();
}

// The external machine played when winding started, and a locate is pending.
bool g_MachinePlayedBeforeWind = false, g_LocatePending = false;

// A project in CD mode (flags bit 15): the displays show CD times, the wind buttons
// jump between CD track markers.
bool TransportCdMode(const ProjektInfo* pi) { return pi && (pi->pi_Flags & 0x8000u) != 0; }

ProjektInfo* ConsoleProject() {
    if (ProjektInfo* pi = PlaybackActive ? GetPlayProject() : nullptr) return pi;
    ProjektInfo* pi = GetMixerHooks().currentProject ? GetMixerHooks().currentProject() : nullptr;
    // Only a project the engine still holds: a stop reported while a window's project is
    // being deleted must not read it.
    return IsVirtualProjekt(pi) || IsProjektValid(pi) ? pi : nullptr;
}

TransportRecordInfo RecordInfo(ProjektInfo* pi) {
    TransportRecordInfo info;
    if (GetMixerHooks().transportRecordInfo) GetMixerHooks().transportRecordInfo(pi, &info);
    return info;
}

int32_t FlashingType() { return GetMixerHooks().optionValue ? GetMixerHooks().optionValue(2) : 0; }

// Armed for punch: the flashing option's bit 1, punch mode and the punch keys' arm bit.
bool ArmedForPunch(const TransportRecordInfo& info) {
    return (FlashingType() & 0x2) && info.punchMode && (info.punchState & 0x1);
}

void StartBlink(int32_t phase, uint32_t length) {
    g_PunchInFollows = false;
    g_Blinking = true;
    g_BlinkStart = plat::os::GetTickCount();
    g_BlinkLength = length;
    g_BlinkPhase = phase;
}

// Play: switched off, or clicked while playing, stops; switched on starts playback of
// the console's project of any kind (a virtual project, a wave or a MIDI project), looped
// as the loop button says.
void OnConsolePlay(SctrlControl* c, ProjektInfo*, int32_t, int32_t, float) {
    ProjektInfo* pi = ConsoleProject();
    if (PlaybackActive || c->stateValue == 0) {
        StopTransport(pi, false);
    } else if (pi && !OfflineEffectActive) {
        const SctrlControl* loop = SctrlFindControl(g_ConsoleRoot, kTransportLoop, 0xffff, 0);
        // As MMC master the external machine starts and playback follows it; the
        // button stays off until the synchronised playback runs.
        const MixerHooks& h = GetMixerHooks();
        if (!(MmcMaster() && h.sendMmcPlay && h.sendMmcPlay(pi)))
            StartTransportPlay(pi, 1.0, loop && loop->stateValue, false);
    }
    c->stateValue = PlaybackActive ? 1 : 0;
    UpdateTransportDisplays();
}

void OnConsoleStop(SctrlControl* c, ProjektInfo*, int32_t, int32_t, float) {
    const MixerHooks& h = GetMixerHooks();
    // As MMC master the external machine is told to stop; when it took the stop,
    // nothing more happens here.
    if (MmcMaster() && h.sendMmcStop && h.sendMmcStop(ConsoleProject())) {
        UpdateTransportDisplays();
        c->stateValue = 0;
        SctrlInvalidateControl(c);
        return;
    }
    const bool midi = h.midiInUse && h.midiInUse();
    // Stop while idle with MIDI in use sends the MIDI panic (Shift or Alt: the hard one).
    if (!PlaybackActive && !Recording.load() && midi) {
        if (h.midiPanic) h.midiPanic(ConsoleProject(), SctrlShiftHeld() || SctrlAltHeld());
    } else {
        StopTransport(ConsoleProject(), true);
    }
    c->stateValue = 0;
    UpdateTransportDisplays();
}

void ResumePlayAfterWind(ProjektInfo* pi);

// Rewind: playback (when it runs) stops, the cursor goes to the project's start (as MMC
// master the external machine is located there instead) and playback that ran resumes
// from there.
void OnConsoleRewind(SctrlControl* c, ProjektInfo*, int32_t, int32_t, float) {
    ProjektInfo* pi = ConsoleProject();
    if (pi) {
        const MixerHooks& h = GetMixerHooks();
        g_PlayedBeforeWind = PlaybackActive != 0;
        if (PlaybackActive) StopPlay(1);
        if (MmcMaster() && h.sendMmcLocate) h.sendMmcLocate(pi, 0);
        else SetCursorPosition(pi, 0, 0x02, -1);
        ResumePlayAfterWind(pi);
    }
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

// A tempo edit starts with the project's tempo in full ("%.15g"), not the two
// decimals the display shows.
void OfferTempoText(SctrlControl*, char* out, size_t size) {
    ProjektInfo* pi = ConsoleProject();
    if (!pi || size == 0) return;
    std::snprintf(out, size, "%.15g", pi->pi_Tempo > 0 ? pi->pi_Tempo : 120.0);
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
        GetMixerHooks().setProjectMeter) {
        // A part below 1 becomes 4.
        GetMixerHooks().setProjectMeter(pi, n < 1 ? 4 : n, d < 1 ? 4 : d);
    }
    UpdateTransportTempo(-1);
}

// The kind a time display stands for now: 0 position, 1 length, 2 range end, or the
// CD times 18, 20 and 21 of a project in CD mode.
int32_t TransportDisplayKind(ProjektInfo* pi, int32_t id) {
    const bool cd = TransportCdMode(pi);
    switch (id) {
        case kTransportStartDisplay: return cd ? 18 : 0;
        case kTransportLengthDisplay: return cd ? 20 : 1;
        case kTransportEndDisplay: return cd ? 21 : 2;
        default: return -1;
    }
}

// A time display edited: the typed time (a length read with a sign, counted from zero
// and without the display time offset, as the length display writes it) is stored for
// the display's kind.
void OnTimeDisplayTyped(SctrlControl* c, ProjektInfo*, int32_t, int32_t, float) {
    ProjektInfo* pi = ConsoleProject();
    if (pi && GetMixerHooks().setDisplayField) {
        const int32_t kind = TransportDisplayKind(pi, c->groupId);
        const int32_t value = kind == 1 ? ParseSignedLength(pi, c->text) : ParsePosition(pi, c->text, 0);
        GetMixerHooks().setDisplayField(pi, kind, value);
    }
    UpdateTransportDisplays();
}
// An edit of a time display starts from the display's value formatted afresh for its
// kind as the time displays write it (the position or range start, the range length,
// the range end; the CD times in CD mode): not what the display last showed, nor its
// shortened text (a long sample count ending in " T"), which would not read back.
void OfferTimeDisplayText(SctrlControl* c, char* out, size_t size) {
    ProjektInfo* pi = ConsoleProject();
    const int32_t kind = pi ? TransportDisplayKind(pi, c->groupId) : -1;
    if (kind < 0 || size == 0) return;
    out[0] = 0;
    if (GetMixerHooks().formatDisplayField) GetMixerHooks().formatDisplayField(pi, kind, out, size);
}
// A right click on a time display: the project's time format menu.
void OnTimeFormatMenu(SctrlControl*, ProjektInfo*, int32_t, int32_t, float) {
    ProjektInfo* pi = ConsoleProject();
    if (pi && GetMixerHooks().showTimeFormatMenu) GetMixerHooks().showTimeFormatMenu(pi);
    UpdateTransportDisplays();
}

void ConsoleButtonOff(SctrlControl* c) {
    if (c->stateValue != 0) {
        c->stateValue = 0;
        SctrlInvalidateControl(c);
    }
}


// After winding, playback goes on where it ran before.
void ResumePlayAfterWind(ProjektInfo* pi) {
    if (!pi || !g_PlayedBeforeWind || PlaybackActive) return;
    g_PlayedBeforeWind = false;
    // A play the view still had pending would otherwise start (or turn) playback
    // again after this one.
    CancelDelayedPlay();
    if (PreLoadPlay(pi, GetPlaybackSpeed(), 1)) StartPlay(pi, 0);
}

// The first wind step: twice the samples per pixel of the section the project's window
// shows (the first track's display of the current section, which the view keeps and
// copies to the other tracks), at least 1.
int32_t WindStartStep(ProjektInfo* pi) {
    const SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
    if (!first) return 1;
    const TrackDisplay& d = first->si_Displays[std::clamp(pi->pi_CurrentDisplay, 0, 2)];
    const double perPixel = d.td_Width > 0 ? static_cast<double>(d.td_VisibleEnd - d.td_VisibleStart) / d.td_Width : 1.0;
    return std::max(1, static_cast<int32_t>(2 * perPixel));
}

// The position slider: pressed, playback stops (and comes back on release); moved,
// the cursor goes to that share of the project and stays in view.
void OnPositionPress(SctrlControl*, ProjektInfo*, int32_t, int32_t, float) {
    g_PositionDragging = true;
    g_PlayedBeforeWind = PlaybackActive != 0;
    if (PlaybackActive) StopPlay(1);
}
void OnPositionChange(SctrlControl* c, ProjektInfo*, int32_t, int32_t, float) {
    ProjektInfo* pi = ConsoleProject();
    if (!pi) return;
    const double v = std::min(1.0, std::max(0.0, static_cast<double>(c->value)));
    SetCursorPosition(pi, static_cast<int32_t>(static_cast<double>(pi->pi_Length) * v), 0x02, -1);
    KeepCursorVisible(pi);
    UpdateTransportDisplays();
}
void OnPositionRelease(SctrlControl*, ProjektInfo*, int32_t, int32_t, float) {
    g_PositionDragging = false;
    ResumePlayAfterWind(ConsoleProject());
    UpdateTransportDisplays();
}

void OnWindPress(SctrlControl* c, ProjektInfo*, int32_t, int32_t, float) {
    ProjektInfo* pi = ConsoleProject();
    if (!pi) return;
    g_WindHeld = true;
    if (TransportCdMode(pi)) return;
    g_WindStep = WindStartStep(pi);
    WindTransport(pi, c->groupId == kTransportFastForward ? g_WindStep : -g_WindStep, true);
    UpdateTransportDisplays();
}

// Held: the step grows by a tenth a repeat (a step below ten by one sample, so that it
// grows at all), up to an eighth of the project.
void OnWindRepeat(SctrlControl* c, ProjektInfo*, int32_t, int32_t, float) {
    ProjektInfo* pi = ConsoleProject();
    if (!pi) return;
    const bool forward = c->groupId == kTransportFastForward;
    if (TransportCdMode(pi)) return;
    const RangeInfo& r = pi->pi_RangeInfo;
    if (forward ? std::max(r.ri_Left, r.ri_Right) >= pi->pi_Length : std::min(r.ri_Left, r.ri_Right) <= 0) return;
    const int32_t grown = std::max(g_WindStep + 1, static_cast<int32_t>(g_WindStep * 1.1));
    g_WindStep = std::max(1, std::min(grown, std::max(1, pi->pi_Length / 8)));
    WindTransport(pi, forward ? g_WindStep : -g_WindStep, false);
    UpdateTransportDisplays();
}

void OnWindRelease(SctrlControl* c, ProjektInfo*, int32_t, int32_t, float) {
    g_WindHeld = false;
    ProjektInfo* pi = ConsoleProject();
    const MixerHooks& h = GetMixerHooks();
    if (TransportCdMode(pi)) {
        // In CD mode: to the next or the previous CD track marker.
        if (h.jumpToCdMarker) h.jumpToCdMarker(pi, c->groupId == kTransportFastForward);
    } else if (MmcMaster() && pi) {
        // The external machine goes to the cursor, and plays on when it played before.
        if (h.sendMmcLocate) h.sendMmcLocate(pi, std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right));
        g_LocatePending = false;
        if (g_MachinePlayedBeforeWind && h.sendMmcPlay) h.sendMmcPlay(pi);
    } else {
        ResumePlayAfterWind(pi);
    }
    UpdateTransportDisplays();
}

// Record: as MMC master the external machine is told to play (it records as it is
// set up); in punch mode the punch recording starts or punches in or out; otherwise the
// record command of a virtual project, else the record options.
void OnRecordButton(SctrlControl* c, ProjektInfo*, int32_t, int32_t, float) {
    ProjektInfo* pi = ConsoleProject();
    const MixerHooks& h = GetMixerHooks();
    if (OfflineEffectActive) {
        // No recording while an offline effect is applied: the button goes back to off.
        c->stateValue = 0;
        SctrlInvalidateControl(c);
        return;
    }
    if (MmcMaster()) {
        if (h.sendMmcPlay) h.sendMmcPlay(pi);
    } else if (h.punchMode && h.punchMode()) {
        if (h.togglePunchRecord) h.togglePunchRecord(pi);
    } else if (h.frameCommand) {
        h.frameCommand(pi && pi->pi_Kind == 2 ? kTransportRecordCommand : kTransportRecordOptionsCommand);
    }
    c->stateValue = Recording.load() ? 1 : 0;
    SctrlInvalidateControl(c);
    ShowTransportRecordState();
}
// The record options (the record button's right click, the small record button): not
// while a recording is being started or an offline effect is applied.
void OnRecordOptions(SctrlControl*, ProjektInfo*, int32_t, int32_t, float) {
    const bool starting = RecordInfo(ConsoleProject()).recordActive && !Recording.load();
    if (starting || OfflineEffectActive) return;
    if (GetMixerHooks().frameCommand) GetMixerHooks().frameCommand(kTransportRecordOptionsCommand);
}
void OnPlayOptions(SctrlControl*, ProjektInfo*, int32_t, int32_t, float) {
    if (GetMixerHooks().frameCommand) GetMixerHooks().frameCommand(kTransportPlaybackOptionsCommand);
}

// The scrub section's switch: on, the console's base width grows by the width of the
// section's frame and the window widens by it; off, both shrink by it.
void OnScrubSectionButton(SctrlControl* c, ProjektInfo*, int32_t, int32_t, float) {
    const bool on = c->stateValue != 0;
    if (on == g_ScrubSectionShown || !g_ConsoleRoot) return;
    SctrlControl* frame = SctrlFindControl(g_ConsoleRoot, kTransportScrubWidth, 0xffff, 0);
    const int32_t dw = (frame ? frame->width : 0) * (on ? 1 : -1);
    g_ScrubSectionShown = on;
    SctrlSetSize(g_ConsoleRoot, g_ConsoleRoot->width + dw, g_ConsoleRoot->height);
    if (g_ConsoleHwnd) {
        pw::RECT r{};
        pw::GetWindowRect(g_ConsoleHwnd, &r);
        pw::SetWindowPos(g_ConsoleHwnd, nullptr, 0, 0, r.right - r.left + dw, r.bottom - r.top,
                         pw::SWP_NOMOVE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
    }
    SctrlInvalidateControl(g_ConsoleRoot);
}

// Loop: the project's play flag 0x8 is "no loop", and so is the playing output
// unit's, which the running playback reads: switched while playing, playback loops or
// ends at once. Playing without a unit of the project, the switch goes back.
void OnLoopButton(SctrlControl* c, ProjektInfo*, int32_t, int32_t, float) {
    ProjektInfo* pi = ConsoleProject();
    if (!pi) {
        ConsoleButtonOff(c);
        return;
    }
    AudioOutUnit* unit = PlaybackActive ? GetOutputUnit(pi) : nullptr;
    if (PlaybackActive && !unit) {
        c->stateValue = c->stateValue ? 0 : 1;
        SctrlInvalidateControl(c);
        return;
    }
    const bool loop = c->stateValue != 0;
    pi->pi_PlayModeWord = loop ? (pi->pi_PlayModeWord & ~0x8u) : (pi->pi_PlayModeWord | 0x8u);
    if (unit) {
        PlayBufferLock lock(kLockNoGiveUp);
        unit->pu_PlayFlags = loop ? (unit->pu_PlayFlags & ~0x8u) : (unit->pu_PlayFlags | 0x8u);
    }
}

void OnPunchModeButton(SctrlControl* c, ProjektInfo*, int32_t, int32_t, float) {
    ProjektInfo* pi = ConsoleProject();
    const MixerHooks& h = GetMixerHooks();
    // Punch mode does not change while playing. With Alt the punch pre-roll flag takes
    // the new state too.
    if (!PlaybackActive && pi && pi->pi_Kind == 2 && h.frameCommand) {
        const bool on = !(h.punchMode && h.punchMode());
        if ((pw::GetKeyState(pw::VK_MENU) & 0x8000) && h.setPunchPreRoll) h.setPunchPreRoll(on);
        h.frameCommand(kTransportPunchModeCommand);
    }
    c->stateValue = h.punchMode && h.punchMode() ? 1 : 0;
    SctrlInvalidateControl(c);
    ShowTransportRecordState();
}

// Sync: with a source set up, synchronisation is switched off or on again (the
// program's "Synchronization active"); without one, synchronisation is no longer
// switched off (the setup about to open starts from it active) and the setup opens.
// Right click: the setup.
constexpr uint32_t kSyncSwitchedOff = 0x4000u;
void OnSyncButton(SctrlControl* c, ProjektInfo*, int32_t, int32_t, float) {
    const MixerHooks& h = GetMixerHooks();
    const TransportRecordInfo info = RecordInfo(ConsoleProject());
    if (!info.syncSource) GetEngineSettings().Flags5 &= ~kSyncSwitchedOff;
    if (h.frameCommand) h.frameCommand(info.syncSource ? kTransportSyncActiveCommand : kTransportSyncSetupCommand);
    c->stateValue = info.syncSource && info.syncOff ? 1 : 0;  // what the switch makes of it
    SctrlInvalidateControl(c);
}
void OnSyncSetup(SctrlControl* c, ProjektInfo*, int32_t, int32_t, float) {
    UpdateTransportSyncButton();
    SctrlInvalidateControl(c);
    if (GetMixerHooks().frameCommand) GetMixerHooks().frameCommand(kTransportSyncSetupCommand);
}
// Monitor: the program's input monitoring switch; right click its menu.
void OnMonitorButton(SctrlControl* c, ProjektInfo*, int32_t, int32_t, float) {
    // Sent, not posted: the switch and the button's look follow before the click ends.
    const MixerHooks& h = GetMixerHooks();
    if (pw::HWND frame = h.frameWindow ? h.frameWindow() : nullptr) pw::SendMessage(frame, pw::WM_COMMAND, kTransportMonitoringCommand, 0);
    UpdateTransportMonitorButton();
    SctrlInvalidateControl(c);
}
void OnMonitorMenu(SctrlControl*, ProjektInfo*, int32_t, int32_t, float) {
    const MixerHooks& h = GetMixerHooks();
    if (h.showTrackPopup) h.showTrackPopup(ConsoleProject(), "POPUP_TRANSPORT_MONITORING", 0, 0);
}

// The record mode buttons: the audio record modes' menu (without playback, playback
// while recording, punch in), or the MIDI record modes' menu; the document carries out
// the chosen command and the buttons' texts follow.
void OnRecordModeButton(SctrlControl* c, ProjektInfo*, int32_t, int32_t, float) {
    c->stateValue = 0;
    const MixerHooks& h = GetMixerHooks();
    if (h.showTrackPopup)
        h.showTrackPopup(ConsoleProject(), c->groupId == kTransportRecordMode ? "POPUP_RECORDMODE" : "POPUP_RECORDMODE_MIDI",
                         0, 0);
    ShowTransportRecordState();
}

constexpr uint32_t kKeepPlayingAfterShuttle = 0x400000u;

void OnShuttlePress(SctrlControl* c, ProjektInfo*, int32_t, int32_t, float) {
    ProjektInfo* pi = ConsoleProject();
    if (!pi) return;
    const double speed = ShuttleSpeedFromPosition(c->value);
    g_ShuttleHeld = true;
    if (MmcMaster()) {
        // The external machine shuttles: it plays at the knob's speed.
        StopPlay(1);
        if (GetMixerHooks().sendMmcVariablePlay) GetMixerHooks().sendMmcVariablePlay(pi, speed);
        return;
    }
    g_SavedSpeed = GetPlaybackSpeed();
    PlaybackScrubbing = 1;
    StartTransportPlay(pi, speed, false, false);
}
void OnShuttleChange(SctrlControl* c, ProjektInfo*, int32_t, int32_t, float) {
    if (!g_ShuttleHeld) return;
    const double speed = ShuttleSpeedFromPosition(c->value);
    SetPlaybackSpeed(speed);
    if (MmcMaster() && GetMixerHooks().sendMmcVariablePlay) GetMixerHooks().sendMmcVariablePlay(ConsoleProject(), speed);
}
// The shuttle springs back to the centre; playback stops and the speed comes back.
void OnShuttleRelease(SctrlControl* c, ProjektInfo*, int32_t, int32_t, float) {
    if (!g_ShuttleHeld) return;
    if (MmcMaster() && GetMixerHooks().sendMmcStop) GetMixerHooks().sendMmcStop(ConsoleProject());
    g_ShuttleHeld = false;
    // With the option to keep playing after the shuttle (bit 22 of the record
    // options, the varispeed switch) playback goes on at the speed reached.
    if (!(GetEngineSettings().Flags & kKeepPlayingAfterShuttle)) {
        StopTransport(ConsoleProject(), false);
        SetPlaybackSpeed(g_SavedSpeed);
    }
    PlaybackScrubbing = 0;
    c->value = 0.5;
    SctrlInvalidateControl(c);
    UpdateTransportPlayState();
}

void OnScrubPress(SctrlControl* c, ProjektInfo*, int32_t, int32_t, float) {
    ProjektInfo* pi = ConsoleProject();
    if (!pi) return;
    g_SavedSpeed = GetPlaybackSpeed();
    // The scrub buttons play at the settings' scrubbing speed, backwards for the left one.
    const double speed = GetMixerHooks().scrubbingSpeed ? GetMixerHooks().scrubbingSpeed() : 1.0;
    PlaybackScrubbing = 1;
    StartTransportPlay(pi, c->groupId == kTransportScrubLeft ? -speed : speed, false, false);
}
void OnScrubRelease(SctrlControl*, ProjektInfo*, int32_t, int32_t, float) {
    StopTransport(ConsoleProject(), false);
    SetPlaybackSpeed(g_SavedSpeed);
    PlaybackScrubbing = 0;
    UpdateTransportPlayState();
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

// The metronome switch of the current mode; a right click opens its options.
void OnClickButton(SctrlControl* c, ProjektInfo*, int32_t, int32_t, float) {
    const MixerHooks& h = GetMixerHooks();
    ProjektInfo* pi = ConsoleProject();
    if (h.switchMetronome && h.metronomeOn) h.switchMetronome(pi, !h.metronomeOn(pi));
    c->stateValue = h.metronomeOn && h.metronomeOn(pi) ? 1 : 0;
    SctrlInvalidateControl(c);
}
// The beat snap: on, the project snaps to the bar grid (snap mode 3) with a step of one
// beat at the project's tempo, and its grid is switched on, the grid switch it had
// remembered; off, snapping ends and the grid switch comes back as it was.
constexpr uint32_t kSnapGridSetupCommand = 33927;
std::map<const ProjektInfo*, bool> g_GridBeforeSnap;
void OnSnapButton(SctrlControl* c, ProjektInfo*, int32_t, int32_t, float) {
    ProjektInfo* pi = ConsoleProject();
    if (!pi) {
        c->stateValue = 0;
        SctrlInvalidateControl(c);
        return;
    }
    SnapSettings* snap = GetMixerHooks().projectSnap ? GetMixerHooks().projectSnap(pi) : nullptr;
    if (!snap) return;
    SnapSettings& s = *snap;
    // A press switches the project's snap flag over.
    bool* grid = GetMixerHooks().projectGridSwitch ? GetMixerHooks().projectGridSwitch(pi) : nullptr;
    if (!(s.flags & 1u)) {
        const double tempo = pi->pi_Tempo > 0 ? pi->pi_Tempo : 120.0;
        const int32_t rate = pi->pi_SampleRate >= 1 ? pi->pi_SampleRate : 44100;
        s.flags |= 1u;
        s.mode = 3;
        s.step = rate * 60.0 / tempo;
        if (grid) {
            g_GridBeforeSnap[pi] = *grid;
            *grid = true;
        }
    } else {
        s.flags &= ~1u;
        if (auto it = g_GridBeforeSnap.find(pi); it != g_GridBeforeSnap.end()) {
            if (grid) *grid = it->second;
            g_GridBeforeSnap.erase(it);
        }
    }
    c->stateValue = (s.flags & 1u) ? 1 : 0;
    SctrlInvalidateControl(c);
    if (GetMixerHooks().refreshProjectWindow) GetMixerHooks().refreshProjectWindow(pi);
}
void OnSnapSetup(SctrlControl*, ProjektInfo*, int32_t, int32_t, float) {
    if (GetMixerHooks().frameCommand) GetMixerHooks().frameCommand(kSnapGridSetupCommand);
}
void OnClickOptions(SctrlControl*, ProjektInfo*, int32_t, int32_t, float) {
    if (GetMixerHooks().frameCommand) GetMixerHooks().frameCommand(kTransportMetronomeOptionsCommand);
}

// A right click on a stored-range button deletes that range.
void OnStoredRangeRight(SctrlControl* c, ProjektInfo*, int32_t, int32_t column, float) {
    ProjektInfo* pi = ConsoleProject();
    if (pi && GetMixerHooks().deleteNumberedRange) GetMixerHooks().deleteNumberedRange(pi, column + 1);
    c->stateValue = 0;
    UpdateTransportRanges();
}

// The marker buttons' menu (get, store, delete marker n; popup context 24, the index)
// and the punch buttons' menu (popup context 25: 0 punch in, 1 punch out).
void OnMarkerButtonRight(SctrlControl*, ProjektInfo*, int32_t, int32_t column, float) {
    if (GetMixerHooks().showTrackPopup)
        GetMixerHooks().showTrackPopup(ConsoleProject(), "POPUP_TRANSPORT_MARKER", 24, column);
}
void OnPunchButtonRight(SctrlControl* c, ProjektInfo*, int32_t, int32_t, float) {
    ProjektInfo* pi = ConsoleProject();
    if (pi && pi->pi_Kind == 2 && GetMixerHooks().showTrackPopup)
        GetMixerHooks().showTrackPopup(pi, "POPUP_PUNCHIN_MARKER", 25, c->groupId == kTransportPunchIn ? 0 : 1);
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

void ShowConsoleText(int32_t id, const char* text) {
    SctrlControl* d = SctrlFindControl(g_ConsoleRoot, id, 0xffff, 0);
    if (d && d != g_ConsoleRoot->rf->edited) SctrlUpdateText(d, text, 50);
}

// The display a kind stands for: 0 (position or range start), 1 (length) and 2 (range
// end) in a normal project, 18, 20 and 21 in one in CD mode; 0 for any other kind.
int32_t TransportDisplayOfKind(ProjektInfo* pi, int32_t kind) {
    const bool cd = TransportCdMode(pi);
    switch (kind) {
        case 0: return cd ? 0 : kTransportStartDisplay;
        case 1: return cd ? 0 : kTransportLengthDisplay;
        case 2: return cd ? 0 : kTransportEndDisplay;
        case 18: return cd ? kTransportStartDisplay : 0;
        case 20: return cd ? kTransportLengthDisplay : 0;
        case 21: return cd ? kTransportEndDisplay : 0;
        default: return 0;
    }
}

// The three CD displays: the time into the CD, into the CD track and left of it.
void ShowCdDisplays(ProjektInfo* pi) {
    const auto format = GetMixerHooks().formatDisplayField;
    for (int32_t kind : {20, 18, 21}) {
        char text[64] = "";
        if (format) format(pi, kind, text, sizeof text);
        SetTransportDisplayText(pi, text, kind);
    }
}

SctrlControl* AddConsoleControl(int32_t kind, int32_t id, int32_t x, int32_t y, int32_t w, int32_t h, const char* text,
                  const char* off, const char* on, SctrlCallback cb) {
    SctrlControl* c = SctrlAddChild(g_ControlsParent, kind, x, y, w, h);
    SctrlSetIds(c, id, 0xffff, 0);
    if (off) SctrlLoadImage(c, 1, off);
    if (on) SctrlLoadImage(c, 2, on);
    SctrlSetText(c, text, -1, -1);
    c->style |= SS_CENTER | SS_SMALLFONT;
    c->textColor = kConsoleText;
    c->onChange = cb;
    return c;
}

void SaveTransportPlacement() {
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
    SaveTransportPlacement();
    if (g_ConsoleHwnd) pw::KillTimer(g_ConsoleHwnd, kTransportTimer);
    if (g_ConsoleRoot) g_ConsoleRoot->rf->hwnd = nullptr;
    g_ConsoleHwnd = nullptr;
    g_ConsoleEntry.hwnd = nullptr;
}

// A console the skin makes zoomable zooms with its size: the zoom factors are the new
// client size over the base size.
void OnConsoleResized(SctrlWindow*, uint32_t, uintptr_t, intptr_t lp) {
    if (!g_ConsoleRoot || !(g_ConsoleRoot->rf->windowFlags & WF_ZOOM)) return;
    const int32_t w = static_cast<int32_t>(lp & 0xFFFF), h = static_cast<int32_t>((lp >> 16) & 0xFFFF);
    if (w <= 0 || h <= 0 || g_ConsoleRoot->width <= 0 || g_ConsoleRoot->height <= 0) return;
    SctrlRootFields* rf = g_ConsoleRoot->rf;
    rf->paintMode = 3;
    rf->zoomX = static_cast<double>(w) / g_ConsoleRoot->width;
    rf->zoomY = static_cast<double>(h) / g_ConsoleRoot->height;
    SctrlInvalidateControl(g_ConsoleRoot);
}

// The open console's displays; the play state, the blink and the activity lights follow
// the main frame's timer.
void OnConsoleTimer(SctrlWindow*, uint32_t, uintptr_t id, intptr_t) {
    if (id != kTransportTimer) return;
    UpdateTransportDisplays();
}
}  // namespace

void SetTransportDisplayText(ProjektInfo* pi, const char* text, int32_t kind) {
    if (const int32_t id = TransportDisplayOfKind(pi, kind)) ShowConsoleText(id, text ? text : "");
}

namespace {
// Space starts or stops playback of the console's project; other keys are the window's.
bool OnConsoleKey(SctrlWindow*, uint32_t msg, uintptr_t key, intptr_t) {
    return TransportKeyHandler(msg, static_cast<int32_t>(key)) != 0;
}
}  // namespace

void StartTransportPlay(ProjektInfo* pi, double speed, bool loop, bool scrub) {
    if (!pi || OfflineEffectActive) return;
    // The play modes of an earlier start (bits 6 to 21 and 25) are cleared; the
    // project's play flag 0x8 is "no loop", 0x200000 scrubbing, 0x10 backwards.
    uint32_t& mode = pi->pi_PlayModeWord;
    mode &= ~(0x003FFFC0u | 0x02000000u);
    mode = loop ? (mode & ~0x8u) : (mode | 0x8u);
    if (scrub) mode |= 0x200000u;
    SetPlaybackSpeed(speed);
    mode = speed < 0 ? (mode | 0x10u) : (mode & ~0x10u);
    if (!PlaybackActive) {
        // This start takes the place of a play the view still had pending; it is the
        // document's start from the cursor (which ignores a start right after a stop).
        CancelDelayedPlay();
        if (GetMixerHooks().startProjectPlayback) GetMixerHooks().startProjectPlayback(pi, 0);
    } else if (pi->pi_RangeInfo.ri_Left == pi->pi_RangeInfo.ri_Right) {
        // Already playing with a bare cursor: the cursor goes to where playback is.
        AudioOutUnit* unit = GetOutputUnit(pi);
        const int32_t at = unit ? GetRenderPosition(unit) : -1;
        if (at >= 0) SetCursorPosition(pi, at, 0x02, -1);
    }
    RefreshTransportPlayState();
}

void StopTransport(ProjektInfo* pi, bool fromStopButton) {
    // As MMC master every stop is a plain one.
    if (MmcMaster()) fromStopButton = false;
    if (PlaybackActive || Recording.load()) {
        // The stop button leaves the cursor where the option puts it; the others also
        // move it back as a stop of playback does.
        StopPlay(fromStopButton ? STOP_CLEAR_SPACE_END | STOP_MOVE_CURSOR_OPTION
                                : STOP_CLEAR_SPACE_END | STOP_MOVE_CURSOR | STOP_MOVE_CURSOR_OPTION);
    } else if (pi && RecordInfo(pi).recordActive) {
        // A record start that waits (punch, sync) is called off with its windows.
        StopRecord(pi, 1);
        if (GetMixerHooks().closeRecordWindows) GetMixerHooks().closeRecordWindows();
    }
    RefreshTransportPlayState();
}

void WindTransport(ProjektInfo* pi, int32_t samples, bool first) {
    if (!pi) return;
    const MixerHooks& h = GetMixerHooks();
    if (first) {
        g_PlayedBeforeWind = PlaybackActive != 0;
        g_MachinePlayedBeforeWind = MmcMaster() && h.mmcMachinePlaying && h.mmcMachinePlaying();
    }
    if (PlaybackActive) {
        // Winding while playing: playback stops where it was.
        AudioOutUnit* unit = GetOutputUnit(pi);
        const int32_t at = unit ? GetRenderPosition(unit) : -1;
        StopPlay(1);
        if (at >= 0) SetCursorPosition(pi, at, 0x02, -1);
        return;
    }
    const RangeInfo& r = pi->pi_RangeInfo;
    const int32_t cursor = std::min(r.ri_Left, r.ri_Right);
    if (MmcMaster()) {
        // The external machine is located; the cursor follows its time code.
        if (h.sendMmcLocate) h.sendMmcLocate(pi, cursor + samples);
        g_LocatePending = true;
        return;
    }
    if (samples == 0) return;
    const int64_t to = std::clamp<int64_t>(static_cast<int64_t>(cursor) + samples, 0, std::max(0, pi->pi_Length));
    if (GetMixerHooks().windCursor) GetMixerHooks().windCursor(pi, static_cast<int32_t>(to - cursor));
    else SetCursorPosition(pi, static_cast<int32_t>(to), 0x02, -1);
    KeepCursorVisible(pi);
}

void KeepCursorVisible(ProjektInfo* pi) {
    if (!pi) return;
    const int32_t section = pi->pi_CurrentDisplay >= 0 && pi->pi_CurrentDisplay < 6 ? pi->pi_CurrentDisplay : 0;
    TrackDisplay& d = pi->pi_TrackDisplays[section];
    const int64_t width = static_cast<int64_t>(d.td_VisibleEnd) - d.td_VisibleStart;
    if (width <= 0) return;
    const int64_t cursor = std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
    const int64_t length = pi->pi_Length;
    int64_t start;
    if (cursor > d.td_VisibleEnd) {
        // Beyond the end: the cursor a twelfth into the view, or the view at the end.
        start = cursor + width * 11 / 12 <= length ? cursor - width / 12 : length - width;
    } else if (cursor < d.td_VisibleStart) {
        // Before the start: the cursor a twelfth before the view's end.
        start = std::max<int64_t>(0, cursor - width + width / 12);
    } else {
        return;
    }
    d.td_VisibleStart = static_cast<int32_t>(start);
    d.td_VisibleEnd = static_cast<int32_t>(start + width);
    if (GetMixerHooks().applyDisplayView) GetMixerHooks().applyDisplayView(pi);
}

void UpdateTransportShuttle() {
    if (!g_ConsoleRoot || g_ShuttleHeld) return;
    if (SctrlControl* k = SctrlFindControl(g_ConsoleRoot, kTransportShuttle, 0xffff, 0)) {
        const double v = ShuttlePositionFromSpeed(PlaybackActive ? GetPlaybackSpeed() : 0.0);
        if (std::fabs(k->value - v) > 1e-9) k->value = v, SctrlInvalidateControl(k);
    }
}

void RefreshTransportPlayState() { UpdateTransportPlayState(); }

void OnTransportPlaybackStarted() {
    UpdateTransportPlayState();
    UpdateTransportLoopButton();
    UpdateTransportDisplays();
}

void OnTransportPlaybackStopped() {
    UpdateTransportPlayState();
    UpdateTransportShuttle();
    UpdateTransportDisplays();
}

void RefreshTransportConsole(ProjektInfo*) {
    if (!g_ConsoleRoot) return;
    UpdateTransportLoopButton();
    ShowTransportRecordState();
    UpdateTransportDisplays();
    UpdateTransportSyncButton();
    UpdateTransportTempo(-1);
    UpdateTransportMonitorButton();
    UpdateTransportMarkers();
    UpdateTransportRanges();
}

void CollapseTransportScrub() {
    SctrlControl* b = g_ConsoleRoot ? SctrlFindControl(g_ConsoleRoot, kTransportScrubSection, 0xffff, 0) : nullptr;
    if (!b || !b->stateValue) return;
    b->stateValue = 0;
    OnScrubSectionButton(b, nullptr, 0xffff, 0, 0.0f);
    SctrlInvalidateControl(b);
}

void ToggleTransportLoop() {
    SctrlControl* loop = g_ConsoleRoot ? SctrlFindControl(g_ConsoleRoot, kTransportLoop, 0xffff, 0) : nullptr;
    if (!loop) {
        // No console built (a run without windows): the project's loop bit alone.
        if (ProjektInfo* pi = ConsoleProject()) pi->pi_PlayModeWord ^= 0x8u;
        return;
    }
    loop->stateValue = loop->stateValue ? 0 : 1;
    OnLoopButton(loop, nullptr, 0xffff, 0, static_cast<float>(loop->stateValue));
    SctrlInvalidateControl(loop);
}

int32_t TransportKeyHandler(uint32_t msg, int32_t key) {
    if (msg != pw::WM_KEYDOWN) return 0;
    // Enter takes and Escape drops what is being typed into a display.
    if ((key == pw::VK_RETURN || key == pw::VK_ESCAPE) && g_ConsoleRoot && g_ConsoleRoot->rf->edited) {
        SctrlEndEdit(g_ConsoleRoot->rf->edited, key == pw::VK_RETURN ? 1 : 0);
        return 1;
    }
    if (key == pw::VK_F1) {
        if (GetMixerHooks().openHelp) GetMixerHooks().openHelp(kTransportHelpContext);
        return 1;
    }
    if (key != pw::VK_SPACE) return 0;
    ProjektInfo* pi = ConsoleProject();
    if (!pi) return 0;
    if (PlaybackActive) StopPlay(0);
    else StartTransportPlay(pi, 1.0, !(pi->pi_PlayModeWord & 0x8u), false);
    UpdateTransportDisplays();
    return 1;
}

const SkinNameTable* TransportControlTable() { return kTransportTable; }

std::string TransportTooltipText(SctrlControl* c) {
    if (!c) return "";
    const int32_t row = SkinTableIndexById(kTransportTable, c->groupId);
    if (!row) return "";
    // The commands whose shortcuts the text names: the first before its first line
    // break, the second at its end.
    uint32_t first = 0, second = 0;
    switch (c->groupId) {
        case kTransportPlay: second = kTransportPlaybackOptionsCommand; break;
        case kTransportFastForward: first = 33068; break;
        case kTransportFastBackward: first = 33067; break;
        case kTransportRewind: first = 32782; break;
        case kTransportRecord: first = kTransportRecordCommand, second = kTransportRecordOptionsCommand; break;
        case kTransportLoop: first = 39692; break;
        case kTransportSync: first = 39703, second = 33007; break;
        case kTransportMarker:
            if (c->column < 10) first = 32853 + c->column, second = 32843 + c->column;
            break;
        case kTransportMarkerMenu: first = kTransportMarkerManagerCommand; break;
        case kTransportMonitor: first = 33289; break;
        case kTransportLastRange: first = kTransportLastRangeCommand; break;
        default: break;
    }
    std::string text = c->groupId == kTransportLastRange ? std::string(c->text)
                       : kTransportTable[row].tooltipStringId ? LoadResString(kTransportTable[row].tooltipStringId, "")
                                                              : kTransportTable[row].tooltip;
    if (text.empty()) return "";
    if ((first || second) && GetMixerHooks().appendShortcutHint) GetMixerHooks().appendShortcutHint(text, first, second);
    return text;
}

void BuildTransportControls(SctrlControl* parent) {
    if (!parent) return;
    g_ControlsParent = parent;
    // The built-in rectangles of the controls: the main section (380 x 79) with the
    // range displays and the position slider on top, the tape buttons, the loop, sync
    // and punch switches, the punch marker buttons and the close box; the marker row
    // below the tape buttons; the lights and switches in the left column. Right of it
    // the scrub section (the shuttle knob and the scrub buttons, tempo and time
    // signature, the time format's captions and menu, the playback and record
    // options, the record modes), which its switch folds away.
    SctrlControl* pos = AddConsoleControl(SK_HFADER, kTransportPosition, 23, 18, 277, 12, "", nullptr, nullptr,
                                          &OnPositionChange);
    pos->onPress = &OnPositionPress;
    pos->onRelease = &OnPositionRelease;
    pos->fillColor = pg::RGB(90, 160, 250);
    pos->fillColorDefault = pg::RGB(90, 160, 250);
    pos->geom[0] = 32;  // a 32-pixel handle
    // Start (or play position), length and end of the range.
    for (const auto& [id, x, w] : {std::tuple{kTransportStartDisplay, 57, 69}, std::tuple{kTransportLengthDisplay, 145, 69},
                                   std::tuple{kTransportEndDisplay, 232, 68}}) {
        SctrlControl* d = AddConsoleControl(SK_IMAGE, id, x, 3, w, 14, "", nullptr, nullptr, &OnTimeDisplayTyped);
        d->style |= SS_NOFOCUS | SS_PARENTIMAGE | SS_EDITABLE;
        d->state |= ST_ACTIVE;
        d->onRightClick = &OnTimeFormatMenu;
        d->editOffer = &OfferTimeDisplayText;
    }
    AddConsoleControl(SK_BUTTON, kTransportRewind, 24, 31, 43, 29, "|<", "transport_button.bmp", "transport_button.bmp", &OnConsoleRewind);
    SctrlControl* stop = AddConsoleControl(SK_BUTTON, kTransportStop, 114, 31, 43, 29, "Stop", "transport_button.bmp",
                                           "transport_button.bmp", &OnConsoleStop);
    stop->onRightClick = &OnConsoleStop;
    SctrlControl* play = AddConsoleControl(SK_BUTTON, kTransportPlay, 160, 31, 49, 29, "Play", "transport_play.bmp",
                                           "transport_play_on.bmp", &OnConsolePlay);
    play->buttonMode = 0x2;
    play->onRightClick = &OnPlayOptions;
    for (int32_t id : {kTransportFastBackward, kTransportFastForward}) {
        SctrlControl* w = AddConsoleControl(SK_BUTTON, id, id == kTransportFastForward ? 211 : 69, 31, 43, 29,
                                            id == kTransportFastForward ? ">>" : "<<", "transport_button.bmp",
                                            "transport_button.bmp", &OnWindPress);
        w->buttonMode = 0x4 | 0x10;
        w->onRepeat = &OnWindRepeat;
        w->onRelease = &OnWindRelease;
    }
    SctrlControl* rec = AddConsoleControl(SK_BUTTON, kTransportRecord, 256, 31, 43, 29, "Rec", "transport_button.bmp",
                                          "transport_button_on.bmp", &OnRecordButton);
    rec->buttonMode = 0x2;
    rec->onRightClick = &OnRecordOptions;
    AddConsoleControl(SK_BUTTON, kTransportLoop, 304, 21, 51, 18, "Loop", "transport_wide.bmp", "transport_wide_on.bmp",
                      &OnLoopButton)
        ->buttonMode = 0x2;
    AddConsoleControl(SK_BUTTON, kTransportPunch, 304, 39, 51, 18, "Punch", "transport_wide.bmp",
                      "transport_wide_on.bmp", &OnPunchModeButton)
        ->buttonMode = 0x2;
    SctrlControl* sync = AddConsoleControl(SK_BUTTON, kTransportSync, 304, 2, 51, 18, "Sync", "transport_wide.bmp",
                                           "transport_wide_on.bmp", &OnSyncButton);
    sync->buttonMode = 0x2;
    sync->onRightClick = &OnSyncSetup;
    AddConsoleControl(SK_BUTTON, kTransportPunchIn, 305, 63, 23, 10, "In", "transport_punch.bmp",
                      "transport_punch_on.bmp", &OnPunchButton)
        ->onRightClick = &OnPunchButtonRight;
    AddConsoleControl(SK_BUTTON, kTransportPunchOut, 330, 63, 23, 10, "Out", "transport_punch.bmp",
                      "transport_punch_on.bmp", &OnPunchButton)
        ->onRightClick = &OnPunchButtonRight;
    SctrlControl* close = AddConsoleControl(SK_BUTTON, kTransportClose, 360, 4, 14, 14, "x", "transport_close.bmp",
                                            "transport_close.bmp", &OnConsoleClose);
    close->buttonMode = 0;
    // The marker row: markers 1 to 12, the marker manager, the stored ranges F2 and
    // F3 and the monitor switch; the last range below the scrub section's switch.
    for (int32_t i = 0; i < 12; ++i) {
        char text[8];
        std::snprintf(text, sizeof text, "%d", i + 1);
        SctrlControl* m = AddConsoleControl(SK_BUTTON, kTransportMarker, 24 + 17 * i, 63, 16, 14, text,
                                            "transport_tiny.bmp", "transport_tiny_on.bmp", &OnMarkerButton);
        SctrlSetIds(m, kTransportMarker, 0xffff, i);
        m->onRightClick = &OnMarkerButtonRight;
    }
    AddConsoleControl(SK_BUTTON, kTransportMarkerMenu, 229, 63, 16, 14, "M", "transport_tiny.bmp", "transport_tiny.bmp",
                      &OnFrameCommandButton);
    for (int32_t i = 1; i <= 2; ++i) {
        SctrlControl* r = AddConsoleControl(SK_BUTTON, kTransportStoredRange, 229 + 18 * i, 63, 16, 14,
                                            i == 1 ? "F2" : "F3", "transport_tiny.bmp", "transport_tiny_on.bmp",
                                            &OnStoredRange);
        SctrlSetIds(r, kTransportStoredRange, 0xffff, i);
        r->onRightClick = &OnStoredRangeRight;
    }
    SctrlControl* monitor = AddConsoleControl(SK_BUTTON, kTransportMonitor, 283, 63, 20, 14, "Mon",
                                              "transport_mon.bmp", "transport_mon_on.bmp", &OnMonitorButton);
    monitor->onRightClick = &OnMonitorMenu;
    AddConsoleControl(SK_BUTTON, kTransportLastRange, 357, 63, 21, 12, "Last", "transport_light.bmp",
                      "transport_light.bmp", &OnFrameCommandButton);
    // The left column: the synchronisation lights, the snap switch and the MIDI
    // lights; the metronome switch left of the start display.
    for (const auto& [id, y, text] : {std::tuple{kTransportSyncIn, 3, "SIn"}, std::tuple{kTransportSyncOut, 16, "SOut"},
                                      std::tuple{kTransportMidiIn, 50, "In"}, std::tuple{kTransportMidiOut, 64, "Out"}}) {
        SctrlControl* l = AddConsoleControl(SK_BUTTON, id, 1, y, 21, 12, text, "transport_light.bmp",
                                            "transport_light_on.bmp", nullptr);
        l->style |= SS_NOFOCUS;
        l->buttonMode = 0x20;
    }
    SctrlControl* snap = AddConsoleControl(SK_BUTTON, kTransportSnap, 1, 31, 21, 14, "Snap", "transport_snap.bmp",
                                           "transport_snap_on.bmp", &OnSnapButton);
    snap->buttonMode = 0x2;
    snap->onRightClick = &OnSnapSetup;
    // The tempo, left of the start display (an editable display; its right click
    // offers the presets).
    SctrlControl* tempo = AddConsoleControl(SK_IMAGE, kTransportTempo, 23, 3, 33, 14, "", nullptr, nullptr, &OnTempoTyped);
    tempo->style |= SS_EDITABLE | SS_FRAME | SS_PARENTIMAGE;
    tempo->state |= ST_ACTIVE;
    tempo->onRightClick = &OnTempoMenu;
    tempo->editOffer = &OfferTempoText;
    tempo->editExtraWidth = 20;  // room for the tempo's full digits
    // The scrub section's switch (left of it, so that it stays reachable while the
    // section is folded away).
    SctrlControl* scrubSection = AddConsoleControl(SK_BUTTON, kTransportScrubSection, 358, 21, 20, 38, ">",
                                                   "transport_fold.bmp", "transport_fold_on.bmp", &OnScrubSectionButton);
    scrubSection->buttonMode = 0x2;
    scrubSection->stateValue = 1;
    // The frame that measures the scrub section: the section's backdrop, made before
    // its controls so that they are drawn on it; a click goes through it to them.
    SctrlControl* scrubWidth = AddConsoleControl(SK_IMAGE, kTransportScrubWidth, kBaseWidth, 0, kScrubSectionWidth,
                                                 kBaseHeight, "", nullptr, nullptr, nullptr);
    scrubWidth->style |= SS_NOFOCUS | SS_PARENTIMAGE | SS_BACKDROP;
    // The scrub section, its first column: the shuttle knob (springs back to the
    // centre) and the scrub buttons.
    constexpr int32_t kScrubX = kBaseWidth + 4, kColumnX = kBaseWidth + 57, kColumnW = 50;
    SctrlControl* shuttle = AddConsoleControl(SK_KNOB, kTransportShuttle, kScrubX, 2, 48, 48, "", "mixer_knob.bmp",
                                              nullptr, &OnShuttleChange);
    shuttle->geom[0] = 24, shuttle->geom[1] = 24, shuttle->geom[2] = 22, shuttle->geom[3] = 6;
    shuttle->value = shuttle->defaultValue = 0.5;
    shuttle->fillColor = pg::RGB(250, 200, 60), shuttle->fillColorDefault = pg::RGB(170, 176, 190);
    shuttle->onPress = &OnShuttlePress;
    shuttle->onRelease = &OnShuttleRelease;
    shuttle->onRightClick = &OnPlayOptions;
    for (int32_t id : {kTransportScrubLeft, kTransportScrubRight}) {
        SctrlControl* b = AddConsoleControl(SK_BUTTON, id, kScrubX + (id == kTransportScrubLeft ? 0 : 25), 52, 23, 12,
                                            id == kTransportScrubLeft ? "<" : ">", "transport_scrub.bmp",
                                            "transport_scrub_on.bmp", &OnScrubPress);
        b->buttonMode = 0x4;
        b->onRelease = &OnScrubRelease;
        b->onRightClick = &OnPlayOptions;
    }
    // Its second column: the metronome switch, the tempo presets' menu, the time
    // signature (an editable display) with its presets' menu, the time format's caption, the options, the record modes and the
    // time format menu; below both columns the time units of the displays (a press or
    // right click opens the time format menu).
    SctrlControl* click = AddConsoleControl(SK_BUTTON, kTransportClick, kColumnX, 2, 30, 12, "Click",
                                            "transport_click.bmp", "transport_click_on.bmp", &OnClickButton);
    click->buttonMode = 0x2;
    click->onRightClick = &OnClickOptions;
    // The preset menus' buttons open their menus on a click and on a right click.
    AddConsoleControl(SK_BUTTON, kTransportTempoMenu, kColumnX + 31, 2, 10, 12, "v", "transport_arrow.bmp",
                      "transport_arrow.bmp", &OnTempoMenu)
        ->onRightClick = &OnTempoMenu;
    SctrlControl* measure = AddConsoleControl(SK_IMAGE, kTransportMeasure, kColumnX + 44, 2, 44, 12, "", nullptr,
                                              nullptr, &OnMeasureTyped);
    measure->style |= SS_EDITABLE | SS_FRAME | SS_PARENTIMAGE;
    measure->state |= ST_ACTIVE;
    measure->onRightClick = &OnMeasureMenu;
    AddConsoleControl(SK_BUTTON, kTransportMeasureMenu, kColumnX + 89, 2, 10, 12, "v", "transport_arrow.bmp",
                      "transport_arrow.bmp", &OnMeasureMenu)
        ->onRightClick = &OnMeasureMenu;
    SctrlControl* format = AddConsoleControl(SK_IMAGE, kTransportTimeFormat, kColumnX, 15, 2 * kColumnW + 1, 12, "",
                                             nullptr, nullptr, nullptr);
    format->style |= SS_NOFOCUS | SS_PARENTIMAGE;
    for (const auto& [id, x, y, text] :
         {std::tuple{kTransportSmallPlay, kColumnX, 28, "Play Opt"},
          std::tuple{kTransportSmallRecord, kColumnX + kColumnW + 1, 28, "Rec Opt"},
          std::tuple{kTransportRecordMode, kColumnX, 41, "Rec / ---"},
          std::tuple{kTransportMidiRecordMode, kColumnX + kColumnW + 1, 41, "Normal"},
          std::tuple{kTransportTimeMenu, kColumnX, 54, "Format"}}) {
        const bool options = id == kTransportSmallPlay || id == kTransportSmallRecord;
        SctrlCallback cb = id == kTransportSmallPlay     ? &OnPlayOptions
                           : id == kTransportSmallRecord ? &OnRecordOptions
                           : id == kTransportTimeMenu    ? &OnTimeFormatMenu
                                                         : &OnRecordModeButton;
        SctrlControl* b = AddConsoleControl(SK_BUTTON, id, x, y, kColumnW, 12, text, "transport_option.bmp",
                                            "transport_option.bmp", cb);
        b->buttonMode = 0;
        b->onRightClick = options || id == kTransportTimeMenu ? cb : nullptr;
    }
    SctrlControl* units = AddConsoleControl(SK_IMAGE, kTransportTimeUnits, kScrubX, 66, kScrubSectionWidth - 6, 12, "",
                                            nullptr, nullptr, nullptr);
    units->style |= SS_NOFOCUS | SS_PARENTIMAGE;
    units->onPress = &OnTimeFormatMenu;
    units->onRightClick = &OnTimeFormatMenu;
    g_ControlsParent = g_ConsoleRoot;
}

void BuildTransportConsole() {
    if (g_ConsoleRoot) return;
    g_ConsoleOpenFlag &= ~1;
    g_ConsoleRoot = SctrlCreateRoot(SK_WINDOWROOT, kBaseWidth + kScrubSectionWidth, kBaseHeight);
    g_ConsoleRoot->rf->windowFlags |= WF_CAPTION;
    g_ConsoleRoot->rf->binding = 3;
    SctrlLoadImage(g_ConsoleRoot, 0, "transport_bg.bmp");
    SctrlRegisterWindow(&g_ConsoleEntry, kTransportKey, g_ConsoleRoot);
    g_ConsoleEntry.tables[0] = kTransportTable;
    g_ConsoleEntry.onDestroy = &OnConsoleDestroy;
    g_ConsoleEntry.onTimer = &OnConsoleTimer;
    g_ConsoleEntry.onSize = &OnConsoleResized;
    g_ConsoleEntry.onKeyDown = &OnConsoleKey;
    BuildTransportControls(g_ConsoleRoot);
    g_ScrubSectionShown = true;
    LoadSkinText(g_ConsoleRoot, kTransportSkinFile, 0, kTransportTable, nullptr, 0);
    // The skin's switches: zooming (the console zooms with its size, zoom mode 3, at
    // 1:1 to begin with), and a frame around the base area, drawn under every control.
    // A caption the skin asks for is the window's own, outside the client area that the
    // base size measures, so the base size stays.
    if (g_ConsoleRoot->rf->windowFlags & WF_ZOOM) {
        g_ConsoleRoot->rf->paintMode = 3;
        g_ConsoleRoot->rf->zoomX = g_ConsoleRoot->rf->zoomY = 1.0;
    }
    if (g_ConsoleRoot->rf->windowFlags & WF_BACKGROUNDFRAME) {
        SctrlControl* frame = SctrlAddChild(g_ConsoleRoot, SK_IMAGE, 0, 0, kBaseWidth, kBaseHeight);
        if (frame) {
            frame->style |= SS_FRAME | SS_NOFOCUS | SS_PARENTIMAGE | SS_BACKDROP;
            // First among the children, so that the others are drawn over it.
            if (frame != g_ConsoleRoot->firstChild) {
                frame->prev->next = nullptr;
                g_ConsoleRoot->lastChild = frame->prev;
                frame->prev = nullptr;
                frame->next = g_ConsoleRoot->firstChild;
                g_ConsoleRoot->firstChild->prev = frame;
                g_ConsoleRoot->firstChild = frame;
            }
        }
    }
    // The activity lights start idle (a light missing before is looked up again).
    for (auto& slot : g_Activity) slot = 0;
    UpdateTransportDisplays();
}

void DestroyTransportConsole() {
    // Bit 0 of the open flag: the console was open when it was torn down (at exit the
    // settings keep it, so that the next start opens it again).
    // A second call (nothing left to tear down) keeps the mark.
    if (!g_ConsoleHwnd && !g_ConsoleRoot) return;
    // The scrub section folded first: the next console (another skin) starts from the
    // plain base size.
    CollapseTransportScrub();
    g_ConsoleOpenFlag = g_ConsoleHwnd ? (g_ConsoleOpenFlag | 1) : (g_ConsoleOpenFlag & ~1);
    if (g_ConsoleHwnd) pw::DestroyWindow(g_ConsoleHwnd);
    g_ConsoleHwnd = nullptr;
    if (!g_ConsoleRoot) return;
    SctrlUnregisterWindow(kTransportKey);
    SctrlFreeControl(g_ConsoleRoot);
    g_ConsoleRoot = nullptr;
}

bool IsTransportConsoleOpen() { return g_ConsoleHwnd != nullptr; }
bool IsTransportConsoleWanted() { return g_ConsoleHwnd != nullptr || (g_ConsoleOpenFlag & 1); }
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
    pw::RECT fr{0, 0, 1024, 768};
    if (left != -1) {
        g_ConsoleRoot->rf->winX = left, g_ConsoleRoot->rf->winY = top;
    } else {
        // Lower right corner 185 pixels left of and 50 above the frame's lower right
        // corner: first near it, then exactly there once the window's outer size is known.
        if (pw::HWND frame = h.frameWindow ? h.frameWindow() : nullptr) pw::GetWindowRect(frame, &fr);
        g_ConsoleRoot->rf->winX = std::max<int32_t>(0, fr.right - 185 - g_ConsoleRoot->width);
        g_ConsoleRoot->rf->winY = std::max<int32_t>(0, fr.bottom - 50 - g_ConsoleRoot->height);
    }
    // Owned by the main frame, the console stays above it when the frame is activated.
    // The zoomable window class when the skin asks for zooming.
    const bool zoomable = (g_ConsoleRoot->rf->windowFlags & WF_ZOOM) != 0;
    g_ConsoleHwnd = SctrlCreateWindow(g_ConsoleRoot, zoomable, false, "Transport Console",
                                      h.frameWindow ? h.frameWindow() : nullptr);
    if (!g_ConsoleHwnd) return;
    if (left == -1) {
        pw::RECT r{};
        pw::GetWindowRect(g_ConsoleHwnd, &r);
        pw::SetWindowPos(g_ConsoleHwnd, nullptr, std::max<int32_t>(0, fr.right - 185 - (r.right - r.left)),
                         std::max<int32_t>(0, fr.bottom - 50 - (r.bottom - r.top)), 0, 0,
                         pw::SWP_NOSIZE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
    }
    g_ConsoleEntry.hwnd = g_ConsoleHwnd;
    // A 30 ms pace: the blink phases and the 200 ms activity lights follow it closely.
    pw::SetTimer(g_ConsoleHwnd, kTransportTimer, kTransportTimerMs, nullptr);
    RefreshTransportConsole(ConsoleProject());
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
    if (!pi) {
        for (int32_t kind : {2, 1, 0}) SetTransportDisplayText(nullptr, "", kind);
        UpdateTransportTempo(-1);
    } else {
        const int32_t left = pi->pi_RangeInfo.ri_Left, right = pi->pi_RangeInfo.ri_Right;
        if (TransportCdMode(pi)) {
            ShowCdDisplays(pi);
        } else if (left == right) {
            // Without a range the end and length displays are empty.
            SetTransportDisplayText(pi, "", 2);
            SetTransportDisplayText(pi, "", 1);
        } else {
            char text[51];
            FormatTransportPosition(pi, std::abs(right - left), true, text, sizeof text);
            SetTransportDisplayText(pi, text, 1);
            FormatTransportPosition(pi, std::max(left, right), false, text, sizeof text);
            SetTransportDisplayText(pi, text, 2);
        }
        // While playing, the position heard; standing, the cursor or the range start.
        const int32_t heard = playing ? GetPlayPosition(pi) : -1;
        ShowTransportPosition(pi, heard >= 0 ? heard : std::min(left, right), 0);
    }
    const char *units = nullptr, *caption = nullptr;
    if (pi && TransportTimeCaptions(pi->pi_TimeFormat, &units, &caption)) {
        ShowConsoleText(kTransportTimeUnits, units);
        ShowConsoleText(kTransportTimeFormat, caption);
    }
    UpdateTransportMarkers();
    UpdateTransportRanges();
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
    // The metronome switch shows the metronome of the current mode.
    if (SctrlControl* click = SctrlFindControl(g_ConsoleRoot, kTransportClick, 0xffff, 0)) {
        const MixerHooks& h = GetMixerHooks();
        const int32_t on = pi && h.metronomeOn && h.metronomeOn(pi) ? 1 : 0;
        if (click->stateValue != on) {
            click->stateValue = on;
            SctrlInvalidateControl(click);
        }
    }
    // The snap switch shows the project's snap flag (off without a project).
    if (SctrlControl* snap = SctrlFindControl(g_ConsoleRoot, kTransportSnap, 0xffff, 0)) {
        const SnapSettings* s = pi && GetMixerHooks().projectSnap ? GetMixerHooks().projectSnap(pi) : nullptr;
        const int32_t on = s && (s->flags & 1u) ? 1 : 0;
        if (snap->stateValue != on) {
            snap->stateValue = on;
            SctrlInvalidateControl(snap);
        }
    }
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

void UpdateTransportMarkers(ProjektInfo* project) {
    if (!g_ConsoleRoot) return;
    // The console shows the markers of the project that plays; a change in another
    // project leaves it alone.
    ProjektInfo* pi = ConsoleProject();
    if (project && project != pi) return;
    if (!pi) {
        for (int32_t i = 0; i < 12; ++i) ShowButtonState(kTransportMarker, i, false);
        return;
    }
    bool lit[12] = {};
    // The numbered markers are the arrangement's (the first list); the punch markers
    // live in the list the punch points are set in.
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]); m; m = NextOf(m))
        if (const int32_t n = MarkerButtonNumber(m->mle_Name ? m->mle_Name : m->mle_NameBuffer)) lit[n - 1] = true;
    for (int32_t i = 0; i < 12; ++i) ShowButtonState(kTransportMarker, i, lit[i]);
    // While the punch-in button follows the record button's blink, the blink shows on it.
    if (!g_Blinking || !g_PunchInFollows)
        ShowButtonState(kTransportPunchIn, 0, FindMarkerWithFlags(pi, kPunchInFlag) != nullptr);
    ShowButtonState(kTransportPunchOut, 0, FindMarkerWithFlags(pi, kPunchOutFlag) != nullptr);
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

double ShuttleSpeedFromPosition(double position) {
    const double a = std::fabs(position - 0.5), sign = position >= 0.5 ? 1.0 : -1.0;
    if (a < 0.27) return sign * (a * 3.703704) * (a * 3.703704);
    if (a <= 0.37) return sign;
    return sign * ((a - 0.37) * 7.6923077 + 1.0);
}

double ShuttlePositionFromSpeed(double speed) {
    const double a = std::min(2.0, std::fabs(speed)), sign = speed < 0 ? -1.0 : 1.0;
    if (a < 1.0) return 0.5 + sign * std::sqrt(a) * 0.27;
    if (a == 1.0) return 0.5 + sign * 0.32;
    return 0.5 + sign * ((a - 1.0) * 0.13 + 0.37);
}

void FlashTransportActivity(int32_t index) {
    // A light the console does not have (-2) is never asked for again.
    if (index < 0 || index >= 4) return;
    int32_t idle = g_Activity[index].load();
    while (idle != -2 && !g_Activity[index].compare_exchange_weak(idle, -1)) {
    }
}

void TransportActivityTick(uint32_t now) {
    if (!g_ConsoleRoot) return;
    // Slots 0 and 1 the synchronisation lights, 2 and 3 the MIDI lights.
    for (int32_t i = 0; i < 4; ++i) {
        const int32_t slot = g_Activity[i];
        SctrlControl* light = SctrlFindControl(g_ConsoleRoot, kTransportSyncIn + i, 0xffff, 0);
        if (slot == -1) {
            // A light the skin left out is remembered as missing until the console is built again.
            if (!light) {
                g_Activity[i] = -2;
                continue;
            }
            g_Activity[i] = static_cast<int32_t>(now | 1u);
            if (light->stateValue != 1) light->stateValue = 1, SctrlInvalidateControl(light);
        } else if (slot != 0 && slot != -2 && now - static_cast<uint32_t>(slot) >= 200) {
            g_Activity[i] = 0;
            if (light && light->stateValue != 0) light->stateValue = 0, SctrlInvalidateControl(light);
        }
    }
}

void UpdateTransportPlayState() {
    if (!g_ConsoleRoot) return;
    ProjektInfo* pi = ConsoleProject();
    const TransportRecordInfo info = RecordInfo(pi);
    // While playing, punch mode with the flashing option's bit 1 counts as armed even
    // before the punch keys arm the recorder: the blink announces the punch-in to come.
    // That blink starts once a playback; a record-state update stops it (it asks for
    // the punch keys' arm bit), and only a punch key's arm starts it again before the
    // next playback.
    const bool playing = pi && PlaybackActive != 0, armed = (FlashingType() & 0x2) && info.punchMode;
    ShowButtonState(kTransportPlay, 0, playing);
    if (!playing) {
        g_Blinking = false;
        g_ArmedBlinkShown = false;
        ShowButtonState(kTransportRecord, 0, info.recordActive);
    } else if (!info.recordActive) {
        // Armed keeps a running blink; the button shows the record state between.
        if (!armed) g_Blinking = false;
        if (!g_Blinking) ShowButtonState(kTransportRecord, 0, false);
    } else if (!g_Blinking) {
        ShowButtonState(kTransportRecord, 0, true);
    }
    if (playing && !g_Blinking) {
        if (info.recordActive && info.projectRecords) {
            StartBlink(1, 500);
        } else if (armed && (!g_ArmedBlinkShown || ArmedForPunch(info))) {
            StartBlink(0, 1500);
            g_ArmedBlinkShown = true;
        }
    }
    UpdateTransportLoopButton();
    ShowButtonState(kTransportPunch, 0, info.punchMode);
    UpdateTransportShuttle();
}

void ShowTransportRecordState() {
    if (!g_ConsoleRoot) return;
    const TransportRecordInfo info = RecordInfo(ConsoleProject());
    ShowButtonState(kTransportPunch, 0, info.punchMode);
    if (SctrlControl* punch = SctrlFindControl(g_ConsoleRoot, kTransportPunch, 0xffff, 0)) {
        const uint32_t lit = info.punchMode && info.preRoll ? ST_ALTERNATIVE : 0;
        if ((punch->state & ST_ALTERNATIVE) != lit) {
            punch->state = (punch->state & ~ST_ALTERNATIVE) | lit;
            SctrlInvalidateControl(punch);
        }
    }
    if (info.recordActive == ArmedForPunch(info)) g_Blinking = false;
    if (!g_Blinking) ShowButtonState(kTransportRecord, 0, info.recordActive);
    if (info.recordActive && !g_Blinking && info.projectRecords) StartBlink(1, 500);
    ShowConsoleText(kTransportRecordMode, info.punchMode            ? "Punch"
                                         : info.liveMode           ? "Live"
                                         : info.playWhileRecording ? "Rec / Play"
                                                                   : "Rec / ---");
    static const char* const kMidiModes[4] = {"Normal", "Overdub", "M.Overdub", "Replace"};
    ShowConsoleText(kTransportMidiRecordMode,
                   kMidiModes[info.midiRecordMode >= 1 && info.midiRecordMode <= 3 ? info.midiRecordMode : 0]);
    UpdateTransportSyncButton();
    UpdateTransportMonitorButton();
}

int32_t TransportRecordButtonState() {
    if (!g_ConsoleHwnd || !g_ConsoleRoot) return -1;
    const SctrlControl* rec = SctrlFindControl(g_ConsoleRoot, kTransportRecord, 0xffff, 0);
    return rec ? static_cast<int32_t>(rec->stateValue) : -1;
}

void TransportBlinkTick(uint32_t now) {
    if (!g_Blinking || !g_ConsoleRoot) return;
    const int32_t type = FlashingType();
    if (type == 0) {
        g_Blinking = false;
        return;
    }
    if (now - g_BlinkStart < g_BlinkLength) return;
    g_BlinkStart = now;
    const TransportRecordInfo info = RecordInfo(ConsoleProject());
    if (!info.projectRecords && !(type & 0x2)) return;
    const uint32_t ps = info.punchState;
    int32_t phase;
    bool follow = false;
    if ((ps & 0x10) && !(ps & 0x80)) {
        // Waiting for the punch-in: even blinking, faster with the pre-roll.
        phase = g_BlinkPhase ? 0 : 1;
        g_BlinkLength = info.punchMode && info.preRoll ? 250 : 500;
    } else if (ps & 0x88) {
        phase = 1;
        g_BlinkLength = 500;
    } else {
        follow = !ArmedForPunch(info);
        phase = g_BlinkPhase == 1 ? 0 : 1;
        g_BlinkLength = phase ? 500 : 1500;
    }
    ShowButtonState(kTransportRecord, 0, phase != 0);
    if (follow) ShowButtonState(kTransportPunchIn, 0, phase != 0);
    g_PunchInFollows = follow;
    g_BlinkPhase = phase;
    // The punch toolbar's buttons blink along: "Punch In Record", and "Set Punch In
    // Marker" while the punch-in button follows.
    if (GetMixerHooks().recordBlinkMirror) {
        if (pw::HWND bar = GetMixerHooks().recordBlinkMirror()) {
            pw::PostMessage(bar, kCheckToolbarButton, kPunchInRecordCommand, static_cast<pw::LPARAM>(phase));
            if (follow) pw::PostMessage(bar, kCheckToolbarButton, kSetPunchInMarkerCommand, static_cast<pw::LPARAM>(phase));
        }
    }
}

int32_t GetTransportBlinkPhase() { return g_Blinking && FlashingType() != 0 ? g_BlinkPhase : -1; }

void TransportTimerTick(uint32_t now) {
    TransportBlinkTick(now);
    TransportActivityTick(now);
}

bool TransportTimerBusy() {
    if (!g_ConsoleRoot) return false;
    if (g_Blinking) return true;
    for (const auto& slot : g_Activity)
        if (const int32_t s = slot.load(); s != 0 && s != -2) return true;
    return false;
}

void UpdateTransportLoopButton() {
    ProjektInfo* pi = ConsoleProject();
    ShowButtonState(kTransportLoop, 0, pi && !(pi->pi_PlayModeWord & 0x8u));
}

void UpdateTransportSyncButton() {
    const TransportRecordInfo info = RecordInfo(ConsoleProject());
    ShowButtonState(kTransportSync, 0, info.syncSource && !info.syncOff);
}

void UpdateTransportMonitorButton() {
    ProjektInfo* pi = ConsoleProject();
    ShowButtonState(kTransportMonitor, 0, pi && pi->pi_Kind == 2 && RecordInfo(pi).monitoring);
}

bool TransportWindButtonsHeld() { return g_WindHeld; }

bool TransportTimeCaptions(int32_t format, const char** units, const char** caption) {
    static const char* const kSmpteUnits = "  Hours :   Min  :   Sec  : Frames";
    static const char* const kFeet = "       Feet + Frames";
    struct Row {
        const char* units;
        const char* caption;
    };
    static const Row kRows[20] = {
        {nullptr, nullptr},
        {"", "Samples"},
        {"", "MilliSeconds"},
        {kSmpteUnits, "SMPTE"},
        {nullptr, nullptr},
        {nullptr, nullptr},
        {"", "Bars and Beats"},
        {"  Minutes :   Sec : Frames", "MSF (CD-Format)"},
        {"Meters", "Meters"},
        {"Hours : Min :   Sec : MilliSec", "SMPTE/Milliseconds"},
        {kFeet, "Feet and Frames 16mm"},
        {kFeet, "Feet and Frames 35mm"},
        {kSmpteUnits, "SMPTE 24"},
        {kSmpteUnits, "SMPTE 25"},
        {kSmpteUnits, "SMPTE 29D"},
        {kSmpteUnits, "SMPTE 29ND"},
        {kSmpteUnits, "SMPTE 30"},
        {"        Hours :  Min  : Seconds", "SMPTE without frames"},
        {"        Hours :  Min           ", "Clock"},
        {"     Meter     ", "Sonic Meters"},
    };
    if (format < 1 || format > 19 || !kRows[format].caption) return false;
    if (units) *units = kRows[format].units;
    if (caption) *caption = kRows[format].caption;
    return true;
}

void ShowTransportPosition(ProjektInfo* pi, int32_t position, int32_t kind) {
    if (!g_ConsoleRoot || !pi || pi != ConsoleProject() || position < 0) return;
    if (kind < 0 || kind > 2) return;
    // In CD mode the displays show the times of the CD and its track.
    if (TransportCdMode(pi) && kind == 0) ShowCdDisplays(pi);
    char text[51];
    FormatTransportPosition(pi, position, kind == 1, text, sizeof text);
    SetTransportDisplayText(pi, text, kind);
    if (kind != 0) return;
    if (SctrlControl* pos = g_PositionDragging ? nullptr : SctrlFindControl(g_ConsoleRoot, kTransportPosition, 0xffff, 0)) {
        const double len = pi->pi_Length > 0 ? static_cast<double>(pi->pi_Length) : 1.0;
        const double v = std::min(1.0, std::max(0.0, position / len));
        if (pos->value != v) {
            pos->value = v;
            SctrlInvalidateControl(pos);
        }
    }
    UpdateTransportTempo(PlaybackActive ? position : -1);
    // The shuttle knob shows the speed the position moves at.
    UpdateTransportShuttle();
}
