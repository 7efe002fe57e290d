// The view commands of a project window: display sections, markers, playback and stop.
#include "view/commands/ViewCommands.h"

#include <algorithm>
#include <climits>

#include "audio/play/PlayControl.h"
#include "audio/sync/SyncState.h"
#include "audio/play/PlayRange.h"
#include "audio/record/RecordPunch.h"
#include "edit/markers/MarkerLists.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "engine/memory/GlobalInfo.h"
#include "edit/objects/ObjectOps.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "platform/midi/Midi.h"
#include "view/commands/DocRules.h"
#include "view/commands/DynamicMenus.h"
#include "view/heads/HeadDraw.h"
#include "view/arrangement/RangeSetting.h"
#include "view/draw/ScaleGrid.h"
#include "view/arrangement/SectionZoom.h"
#include "view/arrangement/Snapshots.h"
#include "view/commands/TrackCommands.h"
#include "view/commands/TrackMenuHooks.h"
#include "view/draw/WaveDraw.h"
#include "view/arrangement/ViewState.h"

namespace pw = plat::win;

namespace {
// A marker command ran since the last click in the view ("Delete Marker" may take the current marker).
bool g_markerCommandRan = false;
bool Playing() { return GetViewHooks().isPlaying && GetViewHooks().isPlaying(); }
bool Recording(ProjektInfo* pi) { return GetViewHooks().isRecording && GetViewHooks().isRecording(pi); }
bool SplitTimeFields(const ProjektInfo* pi) { return pi && (pi->pi_State & kStateSplitTimeFields); }
bool MidiOn() { return GetTrackMenuHooks().midiEnabled && GetTrackMenuHooks().midiEnabled(); }

// Some open virtual project has a MIDI track or an object whose source is a MIDI project.
bool AnyMidiContent() {
    if (!GI) return false;
    for (ProjektInfo* v = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects); v; v = NextOf(v))
        for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t)) {
            if (IsMidiTrack(t)) return true;
            for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
                if (o->ple_Source && (o->ple_Source->pi_SampleFlags & SF_MIDI)) return true;
        }
    for (ProjektInfo* w = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); w; w = NextOf(w))
        if (w->pi_SampleFlags & SF_MIDI) return true;
    return false;
}

bool ShiftOrAlt() {
    return (pw::GetKeyState(pw::VK_SHIFT) & 0x8000) || (pw::GetKeyState(pw::VK_MENU) & 0x8000);
}
// One of the project's two draw modes (0 or 1; slots 2 and 3 for a wave view).
void SwitchDrawMode(ProjektInfo* pi, int32_t mode) {
    SetProjectDrawMode(pi, std::clamp(mode, 0, 1));
    UpdateProjectWindow(pi, 0);
}
}  // namespace

bool& AskBeforeDeletingAllMarkers() {
    static bool ask = true;
    return ask;
}

void SetSectionCount(ProjektInfo* pi, int32_t count) {
    if (!pi || SplitTimeFields(pi)) return;
    const int32_t now = std::clamp(pi->pi_Displays, 1, 3);
    if (count == 1) {
        if (now == 1) return;
        pi->pi_CurrentDisplay = 0;
        pi->pi_Displays = 1;
        UpdateProjectWindow(pi, 0);
        return;
    }
    if (count == now) {
        // Choosing the count in force goes back to one section.
        SetSectionCount(pi, 1);
        return;
    }
    if (count == 2) {
        if (now == 1) CopySectionView(pi, 0, 1);
        else if (pi->pi_CurrentDisplay == 2) pi->pi_CurrentDisplay = 0;
    } else {
        if (now == 1) {
            CopySectionView(pi, 0, 1);
            CopySectionView(pi, 0, 2);
        } else {
            CopySectionView(pi, 1, 2);
        }
    }
    pi->pi_Displays = count;
    UpdateProjectWindow(pi, 0);
}

int StartProjectPlayback(ProjektInfo* pi, uint32_t flags) {
    if (!pi || (Playing() && !(flags & 0x8000))) return 0;
    if (!Playing() && !(flags & 0x8000)) {
        // A fresh start clears the master's peak memory; one that follows a stop
        // within 200 ms (a double press) is ignored.
        ResetMasterPeakMemory();
        if (PlayStoppedWithin(200)) {
            // The ignored start also forgets a record restart the stop left (the
            // record engine's state word), unless a recording runs.
            if (!Recording(pi)) PunchState = 0;
            return 0;
        }
    }
    // The project's play mode goes with the start: 8 plays the range (or from the
    // cursor to the end) once, 0x40 the stored loop range, 0 loops.
    const uint32_t mode = pi->pi_PlayModeWord & (0x8u | 0x40u);
    if (mode & 0x40u) {
        // Range/loop play of a bare cursor takes the last range back and loops from
        // the old cursor to the end; a marked range loops from the project's start.
        const RangeInfo& r = pi->pi_RangeInfo;
        if (r.ri_Left == r.ri_Right) {
            const int32_t cursor = r.ri_Left;
            RecallLastRange(pi);
            SetStoredLoopRange(cursor, pi->pi_Length);
        } else {
            SetStoredLoopRange(0, pi->pi_Length);
        }
    }
    if (const int r = StartRecordWithPlay(pi); r >= 0) return r ? 1 : 0;
    pi->pi_Flags &= ~0x400000u;
    if (!PreLoadPlay(pi, 1.0, PRELOAD_INTERACTIVE | mode)) return 0;
    return StartPlay(pi, 0) ? 1 : 0;
}

void StopCommand(ProjektInfo*, bool allInstruments) {
    // Stop also ends a record run that plays nothing.
    if (StopRecordingWithoutPlayback()) return;
    if (!Playing() && MidiOn() && AnyMidiContent()) {
        if (GetTrackMenuHooks().resetInstruments) GetTrackMenuHooks().resetInstruments(allInstruments);
        if (GetTrackMenuHooks().midiPanic) GetTrackMenuHooks().midiPanic();
    }
    StopPlay(17);
}

bool ViewCommand(ProjektInfo* pi, uint32_t id, int code, pw::CmdUI* ui) {
    const bool update = code == pw::CN_UPDATE_COMMAND_UI;
    switch (id) {
        case 32787:
        case 32788:
        case 32789:
            if (update) {
                if (ui) ui->SetCheck(pi->pi_Displays == static_cast<int32_t>(id - 32786) ? 1 : 0);
            } else {
                SetSectionCount(pi, static_cast<int32_t>(id - 32786));
            }
            return true;
        case 32843: case 32844: case 32845: case 32846: case 32847: case 32848: case 32849: case 32850: case 32851:
        case 32852:
            if (!update) StoreCursor(pi, static_cast<int32_t>(id - 32842), 1, 0, -1), UpdateProjectWindow(pi, 0);
            return true;
        case 32842:
            if (!update) StoreCursor(pi, -2, 1, 0, -1), UpdateProjectWindow(pi, 0);
            return true;
        case 33562:
            if (!update) StoreCursor(pi, -1, 1, 0, -1), UpdateProjectWindow(pi, 0);
            return true;
        case 32853: case 32854: case 32855: case 32856: case 32857: case 32858: case 32859: case 32860: case 32861:
        case 32862:  // "Get Marker" 1-10
            if (!update)
                if (MarkerListEntry* m = GotoNumberedCursor(pi, static_cast<int32_t>(id - 32852), 0))
                    CenterViewOnPosition(pi, nullptr, m->mle_Start, 1, 1);
            return true;
        case 32875:  // "Range to End" / "Range to Beginning"
        case 32874:
            if (!update && !SplitTimeFields(pi))
                id == 32875 ? MoveCursorOrRangeRight(pi, 4, 0, 1) : MoveCursorOrRangeLeft(pi, 4, 0, 1);
            return true;
        case 32876:  // "Recall last Range"
            if (!update) RecallLastRange(pi);
            return true;
        case 33573: {  // "Delete Marker": the selected one, else the one at the range start
            const int32_t start = std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
            MarkerListEntry* at = pi->pi_MarkerCounts[0] > 0 ? FindCursorAt(pi, start, 0, 0) : nullptr;
            MarkerListEntry* m = at ? at : (g_markerCommandRan ? pi->pi_CurrentMarker : nullptr);
            if (update) {
                if (ui) ui->Enable(m != nullptr);
            } else if (m) {
                DeleteCursorEntry(pi, m, 0);
                if (pi->pi_CurrentMarker == m) pi->pi_CurrentMarker = nullptr;
                g_markerCommandRan = true;
                UpdateProjectWindow(pi, 0);
            }
            return true;
        }
        case 39771: {  // "Delete Markers in Range"
            const int32_t a = std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
            const int32_t b = std::max(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
            if (update) {
                if (ui) ui->Enable(pi->pi_MarkerCounts[0] > 0 && a != b);
            } else if (a != b) {
                DeleteCursorEntries(pi, a, b, nullptr, -1, 1, 0, 0);
                pi->pi_CurrentMarker = nullptr;
                CreateUndoProjekt(pi, 573, 0, 0);
            }
            return true;
        }
        case 33585: {  // "Delete all Markers"
            if (update) {
                if (ui) ui->Enable(pi->pi_MarkerCounts[0] + pi->pi_MarkerCounts[1] > 0);
                return true;
            }
            if (AskBeforeDeletingAllMarkers()) {
                int option = 1;
                const int yes = TwoChoiceRequester("Would you like to delete all markers ?", 501, 21368, &option, 0);
                if (!option) AskBeforeDeletingAllMarkers() = false;
                if (!yes) return true;
            }
            DeleteCursorEntries(pi, INT32_MIN, INT32_MAX, nullptr, -1, 1, 0, 0);
            pi->pi_CurrentMarker = nullptr;
            CreateUndoProjekt(pi, 573, 0, 0);
            return true;
        }
        case 39833:  // "Ignore all Tempo Marker / Use Project Tempo"
            if (update) {
                if (ui) ui->SetCheck((pi->pi_Flags2 & PI_FLAGS2_TEMPO_MAP_OFF) ? 1 : 0);
            } else {
                pi->pi_Flags2 ^= PI_FLAGS2_TEMPO_MAP_OFF;
                if (GetObjectOpsHooks().updateTempoMap) GetObjectOpsHooks().updateTempoMap(pi);
                UpdateProjectWindow(pi, 1);
            }
            return true;
        case 33611: case 33612: case 33613: case 33614:  // "Store position and zoom level" 1-4
        case 33615: case 33616: case 33617: case 33618:  // "Store zoom level" 1-4
        case 33619: case 33620: case 33621: case 33622:  // "Get position and zoom level" 1-4
        case 33623: case 33624: case 33625: case 33626:  // "Get zoom level" 1-4
            if (!update) {
                const int32_t group = static_cast<int32_t>(id - 33611) / 4, button = static_cast<int32_t>(id - 33611) % 4;
                ProjectBarSnapshot(pi, group & 1, button, group < 2 ? 1 : 0);
            }
            return true;
        case 32946:  // "Mode 1" / "Mode 2" / "Switch Modes"
        case 32947:
        case 32949: {
            const int32_t now = DrawModeSlotOf(pi) & 1;
            if (update) {
                if (ui && id != 32949) ui->SetCheck(now == static_cast<int32_t>(id - 32946) ? 1 : 0);
            } else {
                SwitchDrawMode(pi, id == 32949 ? 1 - now : static_cast<int32_t>(id - 32946));
            }
            return true;
        }
        case 32882:  // "Show Grid"
            if (update) {
                if (ui) ui->SetCheck(ProjectGridSwitch(pi) ? 1 : 0);
            } else {
                ProjectGridSwitch(pi) = !ProjectGridSwitch(pi);
                UpdateProjectWindow(pi, 0);
            }
            return true;
        case 102:  // "Play Once"
        case 32956:  // "Play Loop"
        case 32957:  // "Play in Range/Loop"
            if (!update) {
                if (Playing()) {
                    StopPlay(id == 102 ? 9 : 0);
                } else {
                    const uint32_t mode = id == 102 ? 0x8u : id == 32957 ? 0x40u : 0u;
                    pi->pi_PlayModeWord = (pi->pi_PlayModeWord & ~(0x8u | 0x40u | 0x400000u)) | mode;
                    StartProjectPlayback(pi, 0);
                }
            }
            return true;
        case 39692:  // "Loop Mode": checked while the project loops (its no-loop bit 0x8 clear)
            if (update) {
                if (ui) ui->SetCheck((pi->pi_PlayModeWord & 0x8u) ? 0 : 1);
            } else if (GetTrackMenuHooks().toggleTransportLoop) {
                GetTrackMenuHooks().toggleTransportLoop();
            }
            return true;
        case 32865:
            if (!update) MySpace(pi, 0);
            return true;
        case 32958:  // "Stop"
            if (!update) StopCommand(pi, ShiftOrAlt());
            return true;
        case 39722:  // "MIDI Panic - All Notes off"
            if (!update) {
                if (GetTrackMenuHooks().resetInstruments) GetTrackMenuHooks().resetInstruments(ShiftOrAlt());
                if (!Playing() && !Recording(pi) && MidiOn() && GetTrackMenuHooks().midiPanic) GetTrackMenuHooks().midiPanic();
            }
            return true;
        default: return false;
    }
}

bool TrackMenusCommand(ProjektInfo* pi, uint32_t id, int code, pw::CmdUI* ui) {
    if (!pi) return false;
    return DynamicMenuCommand(pi, id, code, ui) || DeviceRangeCommand(pi, id, code, ui) || TrackCommand(pi, id, code, ui) ||
           ViewCommand(pi, id, code, ui);
}
