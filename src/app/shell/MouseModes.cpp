// Mouse-mode commands of the main frame: each stores the mode in the settings
// (and the engine's copy) and remembers the lasting mode a temporary one replaced.
#include "app/shell/MouseModes.h"

#include "app/settings/Settings.h"
#include "audio/play/PlayControl.h"
#include "edit/objects/ObjectModes.h"
#include "edit/wave/OneTrackView.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/Records.h"
#include "engine/memory/GlobalInfo.h"
#include "view/arrangement/ViewState.h"

// Turns command ids for mouse, object, grid and video-height modes into stored values, and sets
// the check marks and enabled states of the same ids. MouseModeCommand and MouseModeUpdate handle
// the mouse modes themselves and pass other ids to OtherModeCommand and OtherModeUpdate, which
// search small tables. MouseMode and MouseModeOld are written to the settings and the engine
// together, while MouseModeP has its copy in WaveMouseMode. PreviousMouseMode, 6 at the start, is
// where a mode that is switched off returns to, so the old mode must be read before a new one is
// stored.
int32_t PreviousMouseMode = 6;

namespace {
// 2054 is 6 plus the bit 0x800; command 33740 tests that bit to choose between 0x2806 and 0x2006.
constexpr int32_t kUniversal = 2054, kCut = 4096, kZoom = 512, kScrub = 128, kTemp = 0x4000;

// Also false without a play project, so callers that negate it treat "none" like a wave project.
bool VirtualNonMidiPlay() {
    ProjektInfo* p = GetPlayProject();
    return p && p->pi_Kind == 2 && !(p->pi_Flags & 0x4000000);
}
bool ModeEntriesEnabled() { return !GetPlayProject() || VirtualNonMidiPlay(); }
bool WavePlay() {
    ProjektInfo* p = GetPlayProject();
    return p && p->pi_Kind == 1;
}

// The wave-project mode: the setting and the copy the views draw and click by.
void SetWaveMode(int32_t mode) {
    GetSettings().MouseModeP = mode;
    WaveMouseMode = mode;
}
void SetMouseModeOld(int32_t v) { GetSettings().MouseModeOld = GetEngineSettings().MouseModeOld = v; }
// Writes the two copies and nothing else: callers that bypass Store must handle MouseModeOld,
// PreviousMouseMode and the redraw themselves.
void SetMode(int32_t mode) { GetSettings().MouseMode = GetEngineSettings().MouseMode = mode; }

void RedrawPlayProject() {
    ProjektInfo* p = GetPlayProject();
    if (p && p->pi_View) UpdateProjectWindow(p, 0);
}

// A change into or out of the universal mode redraws the play project's window when
// few objects are in view (with 40 or more the view redraws itself as it goes).
void RefreshForUniversal(int32_t old, int32_t mode) {
    ProjektInfo* p = GetPlayProject();
    if (!p || !p->pi_View || (old != kUniversal && mode != kUniversal)) return;
    const TrackDisplay* td = nullptr;
    int32_t index = 0, objects = 0;
    const int32_t first = p->pi_VisibleStartChannels[0], last = p->pi_VisibleEndChannels[0];
    for (SampleInfo* t = HeadOf<SampleInfo>(&p->pi_TrackList); t; t = NextOf(t), ++index) {
        // The loop header advances index, so skipped tracks still count and index stays the
        // track's place in the list.
        if (index < first || index > last) continue;
        td = &t->si_Displays[0];
        // Counts objects overlapping the visible time range; one that ends exactly at
        // td_VisibleStart is left out.
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT && o->ple_EndZeit > td->td_VisibleStart && o->ple_StartZeit < td->td_VisibleEnd)
                ++objects;
    }
    if (objects < 40) UpdateProjectWindow(p, 0);
}

// Common path for most modes. It clears MouseModeOld, so a caller that wants it set must do so
// afterwards. The refresh comes last because it needs both the old and the new mode.
void Store(int32_t mode, bool remember) {
    auto& s = GetSettings();
    const int32_t old = s.MouseMode;
    SetMode(mode);
    SetMouseModeOld(0);
    // A temporary mode never becomes the return point: from 6 to cut (4096) to zoom (512),
    // PreviousMouseMode stays 6, and switching zoom off gives 6 again.
    if (remember && !IsTemporaryMouseMode(old)) PreviousMouseMode = old;
    RefreshForUniversal(old, mode);
}

// Draw Volume / Draw Panorama of a virtual project: `mode` on, or back to the
// previous mode; the mode it replaced is remembered unless it was a temporary one
// of its own kind.
void ToggleDrawMode(int32_t mode) {
    const int32_t old = GetSettings().MouseMode;
    // Reads PreviousMouseMode before the line below may overwrite it.
    SetMode(old == mode ? PreviousMouseMode : mode);
    SetWaveMode(1);
    // Going from 64 to 32 keeps the earlier return point, so switching 32 off does not land in 64.
    if (!(old == 4096 || old == 512 || old == 32 || old == 64 || (old & 0x80))) PreviousMouseMode = old;
    if (old == kUniversal) RedrawPlayProject();
}

constexpr struct {
    plat::win::UINT id;
    int32_t value;
} kObjectModes[] = {{33358, OM_NORMAL},      {33359, OM_LINK_TRACK},    {33360, OM_LINK_ALL},   {33361, OM_PLAIN},
                    {33670, OM_TIME_LOCK},   {33672, OM_UNTIL_SILENCE}, {33080, OM_LINK_CURVES}};
// The values do not follow the id order (32896 is 3, 32895 is 4), hence a table instead of a
// subtraction.
constexpr struct {
    plat::win::UINT id;
    int32_t value;
} kGridLines[] = {{32892, 0}, {32893, 1}, {32894, 2}, {32896, 3}, {32895, 4}, {33363, 5}},
  kVideoHeights[] = {{33219, 25}, {33220, 50}, {33221, 100}, {33222, 200}};

void UpdateAllProjectWindows() {
    // Without the global info there are no project lists to walk.
    if (!GI) return;
    for (EngineList* l : {&GI->gi_VirtualProjects, &GI->gi_WaveProjects})
        for (ProjektInfo* p = HeadOf<ProjektInfo>(l); p; p = NextOf(p))
            if (p->pi_View) UpdateProjectWindow(p, 0);
}

// False means the id is in none of the tables, and MouseModeCommand passes that on to its caller.
bool OtherModeCommand(plat::win::UINT id) {
    for (const auto& e : kObjectModes)
        if (e.id == id) {
            // The object mode has three copies that must agree; OtherModeUpdate reads the one in
            // the edit settings.
            GetEditSettings().ObjectMode = GetSettings().ObjectMode = GetEngineSettings().ObjectMode = e.value;
            return true;
        }
    for (const auto& e : kGridLines)
        if (e.id == id) {
            GetSettings().NewGridType = e.value;
            UpdateAllProjectWindows();
            return true;
        }
    for (const auto& e : kVideoHeights)
        if (e.id == id) {
            GetSettings().VideoHeight = GetEngineSettings().VideoHeight = e.value;
            UpdateAllProjectWindows();
            return true;
        }
    return false;
}

bool OtherModeUpdate(plat::win::UINT id, plat::win::CmdUI* ui) {
    const EditSettings& edit = GetEditSettings();
    for (const auto& e : kObjectModes)
        if (e.id == id) {
            bool on = edit.ObjectMode == e.value;
            // An override adds a check mark without removing that of the stored mode: with
            // OM_PLAIN stored and ModeOverride 1, both OM_PLAIN and OM_LINK_TRACK are checked.
            if (e.value == OM_NORMAL) on |= edit.ModeOverride == -1;
            if (e.value == OM_LINK_TRACK) on |= edit.ModeOverride == 1;
            if (e.value == OM_LINK_ALL) on |= edit.ModeOverride == 2;
            ui->SetCheck(on ? 1 : 0);
            return true;
        }
    for (const auto& e : kGridLines)
        if (e.id == id) {
            ui->SetCheck(GetSettings().NewGridType == e.value ? 1 : 0);
            return true;
        }
    for (const auto& e : kVideoHeights)
        if (e.id == id) {
            ui->SetCheck(GetEngineSettings().VideoHeight == e.value ? 1 : 0);
            return true;
        }
    return false;
}

// Switching off may pass true as well, since Store does not remember a temporary mode it leaves.
void Toggle(int32_t mode, bool isOn) { Store(isOn ? PreviousMouseMode : mode, true); }
}  // namespace

// The bits 0x2000 and 0x80 count in any combination, so 0x2006 and 0x2806 are both temporary; the
// other values must match exactly.
bool IsTemporaryMouseMode(int32_t m) {
    return m == kCut || m == kZoom || m == 32 || m == 64 || m == kTemp || (m & 0x2000) || (m & 0x80);
}

bool MouseModeCommand(plat::win::UINT id) {
    auto& s = GetSettings();
    // A copy of the mode before the command; the cases below still need it after SetMode has
    // changed the setting.
    const int32_t m = s.MouseMode;
    switch (id) {
        case 33010:
            if (!VirtualNonMidiPlay()) {
                SetWaveMode(1);
                SetMode(6);
            } else {
                Store(1, false);
            }
            return true;
        case 33011: Store(2, false); return true;
        case 33012: Store(4, false); return true;
        case 33013: Store(6, false); return true;
        case 33351: Store(kUniversal, false); return true;
        case 33578: Toggle(kCut, m == kCut); return true;
        case 33302: SetWaveMode(1), Toggle(kZoom, m == kZoom); return true;
        case 33198: SetWaveMode(1), Toggle(kScrub, (m & 0x80) != 0); return true;
        case 33758: SetWaveMode(1), Toggle(kTemp, (m & kTemp) != 0); return true;
        case 33740:
            SetWaveMode(1);
            // From 2054 this stores 0x2806 and remembers 2054; the next call finds bit 0x2000 set
            // and returns to 2054.
            Store((m & 0x2000) ? PreviousMouseMode : (m & 0x800) ? 0x2806 : 0x2006, true);
            return true;
        case 33307: Store(256, false); return true;
        case 33009:
            Store(0, false);
            // Must follow Store, which resets MouseModeOld to 0.
            SetMouseModeOld(1);
            return true;
        case 33137:
            if (WavePlay()) {
                SetWaveMode(s.MouseModeP == 16 ? 1 : 16);
                // Drops the zoom (0x200) and scrub (0x80) bits, because MouseModeUpdate shows no
                // wave mode as checked while either is set.
                SetMode(m & ~0x280);
            } else {
                ToggleDrawMode(32);
            }
            return true;
        case 33139: ToggleDrawMode(64); return true;
        case 33353:
            // Switches between mode 0 with MouseModeOld 1 and the universal mode. Command 33009
            // leaves the same first state, so this command then goes to universal.
            if (s.MouseModeOld == 1) {
                SetMouseModeOld(0);
                SetMode(kUniversal);
                RedrawPlayProject();
            } else {
                SetMode(0);
                SetMouseModeOld(1);
                if (m == kUniversal) RedrawPlayProject();
            }
            return true;
        case 33138: SetWaveMode(1); return true;
        case 33135: {
            SetWaveMode(s.MouseModeP == 8 ? 1 : 8);
            SetMode(m & ~0x280);
            SetMouseModeOld(0);
            ProjektInfo* p = GetPlayProject();
            // Kind 2 with flag 0x4000000 gets mode 6, whatever the masking above left.
            if (p && p->pi_Kind == 2 && (p->pi_Flags & 0x4000000)) SetMode(6);
            return true;
        }
        case 33136:
            SetWaveMode(16);
            SetMouseModeOld(0);
            return true;
        default: return OtherModeCommand(id);
    }
}

bool MouseModeUpdate(plat::win::UINT id, plat::win::CmdUI* ui) {
    const int32_t m = GetSettings().MouseMode;
    const int32_t wave = GetSettings().MouseModeP;
    // Returns true so that a case can hand its result straight back as "handled".
    auto modeEntry = [&](bool checked) {
        ui->Enable(ModeEntriesEnabled());
        ui->SetCheck(checked ? 1 : 0);
        return true;
    };
    switch (id) {
        case 33010: ui->SetCheck(m == 1); return true;
        case 33011: return modeEntry(m == 2);
        case 33012: return modeEntry(m == 4);
        case 33013: return modeEntry(m == 6);
        case 33351: return modeEntry(m == kUniversal);
        case 33578: return modeEntry(m == kCut);
        case 33302: ui->SetCheck(m == kZoom); return true;
        case 33198: ui->SetCheck((m & 0x80) != 0); return true;
        case 33758: ui->SetCheck((m & kTemp) != 0); return true;
        case 33740: return modeEntry((m & 0x2000) != 0);
        case 33307: ui->SetCheck(m == 256); return true;
        case 33009: ui->SetCheck(m == 0); return true;
        case 33137:
            // The entry follows two states, as its command does: the wave mode for a wave project,
            // else mouse mode 32.
            ui->SetCheck(WavePlay() ? (wave == 16 && !(m & 0x280)) : m == 32);
            return true;
        case 33139:
            ui->Enable(!WavePlay());
            ui->SetCheck(!WavePlay() && m == 64);
            return true;
        case 33353: return modeEntry(GetSettings().MouseModeOld == 1 && m == 0);
        case 33138: ui->SetCheck(wave == 1 && !(m & 0x280)); return true;
        case 33135:
            ui->Enable(!VirtualNonMidiPlay());
            ui->SetCheck(!VirtualNonMidiPlay() && wave == 8 && !(m & 0x280));
            return true;
        case 33136: ui->SetCheck(wave == 16 && !(m & 0x280)); return true;
        default: return OtherModeUpdate(id, ui);
    }
}
