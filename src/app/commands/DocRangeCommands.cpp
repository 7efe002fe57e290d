// The View, Range, CD/DVD and Window commands of the document.
#include "app/commands/DocRangeCommands.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "app/cd/CdCommands.h"
#include "app/commands/DocCommandHooks.h"
#include "app/commands/FrameMenuCommands.h"
#include "app/record/InputMonitoring.h"
#include "app/shell/MainFrame.h"
#include "app/settings/Settings.h"
#include "audio/devices/AsioDriver.h"
#include "audio/devices/AudioUnits.h"
#include "audio/devices/OutputDevices.h"
#include "audio/play/PlayControl.h"
#include "audio/play/PlayRange.h"
#include "audio/play/RangeRecall.h"
#include "audio/record/RecordUnits.h"
#include "audio/sync/SyncState.h"
#include "edit/markers/MarkerLists.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "edit/objects/ProjectLength.h"
#include "engine/base/Messages.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "platform/win/frame/Frame.h"
#include "platform/win/windows/Messages.h"
#include "platform/win/windows/Window.h"
#include "view/commands/DocRules.h"
#include "view/commands/EditRules.h"
#include "storage/open/OpenProjects.h"
#include "view/editing/AudioPatternSearch.h"
#include "view/heads/ProjectBar.h"
#include "view/arrangement/RangeSetting.h"
#include "view/arrangement/SectionZoom.h"
#include "view/commands/UniTimeInput.h"
#include "view/arrangement/ViewState.h"
#include "view/draw/WaveDraw.h"

namespace pw = plat::win;

namespace {
// Serves as a mask: a marker passes as a CD marker when at least one of these bits is set in
// mle_Flags.
constexpr uint32_t kCdAny = MLE_CDKINDS;
constexpr int32_t kUndoCreateMarker = 574, kUndoRemoveMarker = 573;

// The top bit of GetKeyState's result tells that the key is down; the low bit is a toggle state
// and is masked off.
bool ShiftHeld() { return (pw::GetKeyState(pw::VK_SHIFT) & 0x8000) != 0; }
bool Plain(ProjektInfo* pi) { return IsVirtualProject(pi) && !IsWaveView(pi); }
bool WaveOrShown(ProjektInfo* pi) { return IsWaveProject(pi) || IsWaveView(pi); }

// Returns a pointer into the settings record, so a write through it changes the stored zoom setup
// directly. An out-of-range slot is clamped: -1 gives the first setup, 7 the fourth.
float* ZoomSlot(int32_t slot) {
    SettingsRecord& s = GetSettings();
    float* slots[4] = {&s.ZoomSetup1, &s.ZoomSetup2, &s.ZoomSetup3, &s.ZoomSetup4};
    return slots[std::clamp(slot, 0, 3)];
}


// One track with either bus role is enough; the walk stops at the first hit.
bool HasBusTracks(ProjektInfo* pi) {
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        if (t->si_BusFlags & (ROUTE_BUS | ROUTE_AUX)) return true;
    return false;
}

// Calls f(track, object) for selected entries of kind PLE_OBJECT, in track order and then list
// order. The next entry is read after f returns, so f must not unlink or free the object it is
// given.
template <typename F>
void ForEachSelected(ProjektInfo* pi, F f) {
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT && (o->ple_Flags & PLE_SELECTED)) f(t, o);
}

// "Range over all selected Objects": the range spans the selected objects in time
// and over the tracks holding them.
void RangeOverSelectedObjects(ProjektInfo* pi) {
    if (!IsVirtualProject(pi)) return;
    // The limits start inverted so that the first object found sets both. index counts tracks from
    // 0, including those without selected objects, because the range stores track positions.
    int32_t lo = INT32_MAX, hi = INT32_MIN, first = -1, last = -1, index = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++index)
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
            // Entries of another kind share the object list and must not widen the range.
            if (o->ple_Kind != PLE_OBJECT || !(o->ple_Flags & PLE_SELECTED)) continue;
            // For example, objects at 100 to 500 on track index 2 and 300 to 900 on track index 4
            // give a range of 100 to 900 over channels 2 to 4.
            lo = std::min(lo, o->ple_StartZeit);
            hi = std::max(hi, o->ple_EndZeit);
            if (first < 0) first = index;
            last = index;
        }
    // With nothing selected, lo and hi still hold their inverted start values, so the old range is
    // left as it is.
    if (first < 0) return;
    // Working on a copy keeps the range's other fields and lets SetMarkedRange receive the old
    // range and the new one separately.
    RangeInfo r = pi->pi_RangeInfo;
    r.ri_Left = lo;
    r.ri_Right = hi;
    r.ri_StartChannel = first;
    r.ri_EndChannel = last;
    SetMarkedRange(pi, &pi->pi_RangeInfo, r, 1);
    RelocatePlay(pi, 0);
    if (GetViewHooks().notifyRangeListChanged) GetViewHooks().notifyRangeListChanged(pi);
}

// Minimises (iconise) or hides the wave project windows (a wave project a virtual
// project shows: that project's window) and the clipboard project's, then brings the
// playing project's window to the front.
void IconiseOrHideWaveProjects(bool hide) {
    if (!GI) return;
    // Tolerates a null project and one without a window, so the callers below need no checks of
    // their own. The stored handle is also tested with IsWindow before it is used.
    auto apply = [hide](ProjektInfo* p) {
        if (!p || !p->pi_Window) return;
        pw::HWND frame = static_cast<pw::HWND>(p->pi_Window);
        if (!pw::IsWindow(frame)) return;
        if (hide) pw::ShowWindow(frame, pw::SW_HIDE);
        else pw::MdiMinimize(frame);
    };
    // Temporary wave projects are passed over; their windows stay as they are.
    for (ProjektInfo* w = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); w; w = NextOf(w))
        if (!(w->pi_State & PS_TEMPORARY)) apply(w);
    for (ProjektInfo* v = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects); v; v = NextOf(v))
        if (IsWaveView(v)) apply(v);
    apply(GetClipProjekt(1));
    // Comes last because the loops above may just have minimised or hidden the window of the
    // project that is playing.
    if (ProjektInfo* playing = GetPlayProject(); playing && playing->pi_Window) ActivateProjekt(playing, 2);
}

void CdMarkerCommand(ProjektInfo* pi, int32_t kind) {
    // The range's ends may be stored in either order, so the smaller one is taken as its start.
    const int32_t at = std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
    // The undo step and the redraw follow only when a marker was really made; a refused marker
    // leaves no empty step behind.
    if (NewCdMarker(pi, kind, "", at)) {
        CreateUndoProjekt(pi, kUndoCreateMarker, 0, 0);
        UpdateProjectWindow(pi, 0);
    }
}

// True when the current marker is still in marker list 0 and sits exactly at the range's start.
// The list is searched by address before mle_Start is read, so a pointer to an entry that has left
// the list is not dereferenced.
bool CurrentMarkerAtRangeStart(ProjektInfo* pi) {
    MarkerListEntry* m = pi->pi_CurrentMarker;
    if (!m) return false;
    bool listed = false;
    for (MarkerListEntry* e = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]); e && !listed; e = NextOf(e))
        listed = e == m;
    return listed && m->mle_Start == std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
}
}  // namespace

// The fixed state is kept here, keyed by project address, and not in ProjektInfo. The set is built
// on first use and shared by the query, the setter and the toggle command 32881.
static std::set<ProjektInfo*>& VerticallyFixed() {
    static std::set<ProjektInfo*> fixed;
    return fixed;
}

// The cast is needed because the set's key type is a non-const pointer; the project itself is not
// touched.
bool IsProjectFixedVertically(const ProjektInfo* pi) {
    return VerticallyFixed().count(const_cast<ProjektInfo*>(pi)) != 0;
}

// Repeating a call with the same value changes nothing, since inserting a present key or erasing
// an absent one has no effect.
void SetProjectFixedVertically(ProjektInfo* pi, bool on) {
    if (on) VerticallyFixed().insert(pi);
    else VerticallyFixed().erase(pi);
}

// Returns 1 only if a marker was removed. Three things must hold: a project, a current marker at
// the range's start, and a CD kind bit on that marker. Ordinary markers are refused here.
int RemoveCdIndexAtMarker(ProjektInfo* pi) {
    if (!pi || !CurrentMarkerAtRangeStart(pi) || !(pi->pi_CurrentMarker->mle_Flags & kCdAny)) return 0;
    DeleteCursorEntry(pi, pi->pi_CurrentMarker, 0);
    // Cleared straight after the deletion so that later commands do not act on the removed entry.
    pi->pi_CurrentMarker = nullptr;
    pi->pi_ChangeCount++;
    CreateUndoProjekt(pi, kUndoRemoveMarker, 0, 0);
    UpdateProjectWindow(pi, 0);
    return 1;
}

// Hands out a reference, so the option commands can flip bits in place.
uint32_t& CdEditingOptions() { return CdOptionFlags(); }

// Zoom levels are stored as seconds, not samples, so a setup can be used in projects with other
// sample rates. 88200 samples at 44100 Hz are stored as 2.0 and recall as 96000 samples in a 48000
// Hz project. Returns the seconds stored.
double StoreZoomLevel(ProjektInfo* pi, int32_t slot, int64_t samples) {
    const int64_t n = std::clamp<int64_t>(samples, 10, 0x78000000);
    // Without a project or a valid rate, 44100 stands in, which also keeps the division below away
    // from zero.
    const int32_t rate = pi && pi->pi_SampleRate > 0 ? pi->pi_SampleRate : 44100;
    const double seconds = static_cast<double>(n) / rate;
    *ZoomSlot(slot) = static_cast<float>(seconds);
    return seconds;
}

// Without shift the stored level is applied to the active section; with shift the user is asked
// for a new one. Slots count from 0, while the texts show 1 to 4.
void DefinableZoomLevel(ProjektInfo* pi, int32_t slot, bool shift) {
    if (!pi || slot < 0 || slot > 3) return;
    TrackDisplay* d = SectionDisplay(pi);
    if (!shift) {
        const double seconds = *ZoomSlot(slot);
        // A setup of zero or less counts as not set, and nothing is zoomed.
        if (!d || seconds <= 0) return;
        const int64_t width = static_cast<int64_t>(seconds * pi->pi_SampleRate + 0.5);
        // A plain virtual project shorter than the wanted width is lengthened first, so that the
        // view can show the full width. Wave projects and wave views keep their length.
        if (IsVirtualProject(pi) && !IsWaveView(pi) && pi->pi_Length < width) ResizeProject(pi, static_cast<int32_t>(width));
        SetVisibleWidth(pi, d, static_cast<int32_t>(std::clamp<int64_t>(width, 10, 0x78000000)), -1, -1);
        return;
    }
    char title[64];
    std::snprintf(title, sizeof title, LoadResString(1048, "Save Zoom Level %d"), slot + 1);
    // The dialog is offered the currently visible width, or 0 when there is no section display.
    const int64_t visible = d ? static_cast<int64_t>(d->td_VisibleEnd) - d->td_VisibleStart : 0;
    bool ok = false;
    const int64_t entered = AskUniTimeValue(pi, visible, title, -1, 0, &ok);
    // Cancelling leaves the stored level unchanged.
    if (!ok) return;
    const double seconds = StoreZoomLevel(pi, slot, entered);
    char text[96];
    std::snprintf(text, sizeof text, LoadResString(1040, "Save Zoom Level %d  with %.3f sec"), slot + 1, seconds);
    if (CMainFrame* f = GetMainFrame()) f->SetStatusMessage(text, 0, 0);
}

// Keeps the range's left edge and moves the right one. At 44100 Hz and tempo 120, 4 beats give
// 44100 * 4 * 60 / 120 = 88200 samples. A tempo of zero or less is refused, as it would be the
// divisor.
void SetRangeLengthInBeats(ProjektInfo* pi, int32_t beats) {
    if (!pi || pi->pi_Tempo <= 0) return;
    const double length = static_cast<double>(pi->pi_SampleRate) * beats * 60.0 / pi->pi_Tempo;
    if (pi->pi_Length <= 0) return;
    RangeInfo r = pi->pi_RangeInfo;
    // Added in 64 bits so that a long range near the top of the 32-bit scale cannot overflow
    // before it is cut to the project length. The 0.5 rounds to the nearest sample.
    const int64_t end = static_cast<int64_t>(r.ri_Left) + static_cast<int64_t>(length + 0.5);
    r.ri_Right = static_cast<int32_t>(std::min<int64_t>(end, pi->pi_Length));
    SetMarkedRange(pi, &pi->pi_RangeInfo, r, 1);
    UpdateProjectWindow(pi, 0);
}

// Looks the range up by its name, "F1" for n = 1, and makes it the project's range. Returns false,
// with nothing changed, when no such range exists.
bool RecallNumberedRange(ProjektInfo* pi, int32_t n) {
    if (!pi) return false;
    char name[16];
    std::snprintf(name, sizeof name, "F%ld", static_cast<long>(n));
    MarkerListEntry* m = FindRangeByName(pi, name);
    if (!m) return false;
    RangeInfo r = pi->pi_RangeInfo;
    r.ri_Left = std::clamp(m->mle_Start, 0, pi->pi_Length);
    // The left edge is fixed first because it is the lower limit for the right one. In a project
    // of 1000 samples, a stored 800 to 1500 becomes 800 to 1000.
    r.ri_Right = std::clamp(m->mle_End, r.ri_Left, pi->pi_Length);
    SetMarkedRange(pi, &pi->pi_RangeInfo, r, 1);
    pi->pi_CurrentRange = m;
    if (GI) GI->gi_CurrentProject = pi;
    RelocatePlay(pi, 0);
    if (GetViewHooks().notifyRangeListChanged) GetViewHooks().notifyRangeListChanged(pi);
    UpdateProjectWindow(pi, 0);
    return true;
}

// Copies markers between an object's project and its source, converting positions through the
// object's start, source start and stretch. toSource selects the direction. Returns the number of
// markers made; undo and redraw are left to the caller.
int CopyObjectMarkers(ProjektInfo* pi, PlayListEntry* o, int toSource) {
    if (!pi || !o || !o->ple_Source) return 0;
    ProjektInfo* src = o->ple_Source;
    // x is the number of source samples per project sample. A value near zero or below is replaced
    // by 1, since one direction divides by it.
    double x = o->ple_Stretch;
    if (x < 1e-6) x = 1.0;
    const int32_t length = o->ple_EndZeit - o->ple_StartZeit;
    ProjektInfo* from = toSource ? pi : src;
    ProjektInfo* to = toSource ? src : pi;
    // a and b bound the object's stretch of time in the scale of the list being read. For start
    // 1000, end 2000, source start 500 and x = 2, that is 1000 to 2000 in the project or 500 to
    // 2500 in the source.
    const int32_t a = toSource ? o->ple_StartZeit : o->ple_SourceStart;
    const int32_t b = toSource ? o->ple_EndZeit : o->ple_SourceStart + static_cast<int32_t>(length * x);
    int copied = 0;
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&from->pi_MarkerLists[0]); m; m = NextOf(m)) {
        // Both borders count as inside, so a marker exactly on the object's end is copied too.
        if (m->mle_Start < a || m->mle_Start > b) continue;
        const double offset = m->mle_Start - a;
        // With the numbers above, a source marker at 1500 has offset 1000 and lands at 1000 + 1000
        // / 2 = 1500 in the project. The way back gives 500 + 500 * 2 = 1500. Fractions are cut
        // off.
        const int32_t at = toSource ? o->ple_SourceStart + static_cast<int32_t>(offset * x)
                                    : o->ple_StartZeit + static_cast<int32_t>(offset / x);
        RangeRequest rq;
        // Equal start and end make the request a point and not a span.
        rq.rr_Start = rq.rr_End = at;
        rq.rr_Name = m->mle_Name;
        rq.rr_Mode = 1;
        if (MarkerListEntry* made = NewCursorEntry(to, rq, 0)) {
            // The flags are taken over as a whole, so the copy keeps the marker's kind, CD kinds
            // included.
            made->mle_Flags = m->mle_Flags;
            ++copied;
        }
    }
    if (copied) to->pi_ChangeCount++;
    return copied;
}

int CopyMarkersOfSelectedObjects(ProjektInfo* pi, int toSource) {
    if (!IsVirtualProject(pi)) return 0;
    int copied = 0;
    ForEachSelected(pi, [&](SampleInfo*, PlayListEntry* o) {
        // Objects without a source are skipped.
        if (o->ple_Source) copied += CopyObjectMarkers(pi, o, toSource);
    });
    // One undo step covers the whole selection. It is recorded on pi, and so only when the new
    // markers went into pi.
    if (copied && !toSource) CreateUndoProjekt(pi, kUndoCreateMarker, 0, 0);
    UpdateProjectWindow(pi, 3);
    return copied;
}

// An unset hook counts as a closed mixer.
bool MixerWindowShown() {
    auto f = GetDocCommandHooks().isMixerOpen;
    return f && f();
}

bool TransportConsoleShown() {
    auto& f = GetFrameMenuHooks().transportConsoleShown;
    return f && f();
}

// Handles one command id in two roles. With CN_UPDATE_COMMAND_UI it only sets the enabled and
// ticked state through ui; with another code it carries the command out. pi must not be null,
// because many cases read it directly. Returns true for ids it knows, even if the command had
// nothing to do.
bool DocRangeCommand(ProjektInfo* pi, uint32_t id, int code, pw::CmdUI* ui) {
    const bool update = code == pw::CN_UPDATE_COMMAND_UI;
    // Lets the cases below use ui without a check of their own.
    if (update && !ui) return false;
    DocCommandHooks& h = GetDocCommandHooks();
    // CD commands go to the hook with their id unchanged; without a hook they do nothing.
    auto cd = [&](uint32_t command) {
        if (h.cdCommand) h.cdCommand(pi, command);
    };
    switch (id) {
        // ---- View and Window ----
        case 32881:
            // erase returns how many entries it removed, so a result of 0 means the project was
            // not fixed and has to be inserted. That makes the pair a toggle.
            if (update) ui->SetCheck(VerticallyFixed().count(pi) ? 1 : 0);
            else if (!VerticallyFixed().erase(pi)) VerticallyFixed().insert(pi);
            return true;
        case 33145: case 33146: case 33147: case 33148: case 33948: {
            static const int32_t seconds[] = {1, 10, 60, 600};
            // The first four ids run consecutively and index the table, so 33146 gives 10 seconds.
            // 33948 lies outside that run and must be tested before the table is indexed.
            if (!update) ZoomToSeconds(pi, id == 33948 ? 240 : seconds[id - 33145]);
            return true;
        }
        case 33651: case 33652: case 33653: case 33654:
            if (!update) DefinableZoomLevel(pi, static_cast<int32_t>(id - 33651), ShiftHeld());
            return true;
        case 33181: case 33182:
            if (!update) id == 33181 ? ZoomInWave(pi) : ZoomOutWave(pi);
            return true;
        case 33874:
            if (update) {
                ui->Enable(!WaveOrShown(pi) && HasBusTracks(pi));
                ui->SetCheck(AreBusesHidden(pi) ? 1 : 0);
            } else if (!WaveOrShown(pi) && HasBusTracks(pi)) {
                SetBusesHidden(pi, !AreBusesHidden(pi));
            }
            return true;
        case 39829:
            if (update) {
                ui->SetCheck(IsWaveColorMode(pi) ? 1 : 0);
            } else {
                // The flag belongs to the draw mode entry this project's slot selects, not to the
                // project record.
                DrawModeTable()[DrawModeSlotOf(pi)].flags1 ^= DW_COLOUR_WAVES;
                UpdateProjectWindow(pi, 3);
            }
            return true;
        case 33271:
            // The mixer belongs to virtual projects: a wave window offers no mixer.
            if (update) {
                ui->Enable(pi->pi_Kind == 2);
                ui->SetCheck(MixerWindowShown() ? 1 : 0);
            } else if (pi->pi_Kind == 2 && h.toggleMixer) {
                h.toggleMixer(pi);
            }
            return true;
        case 33040: case 33237:
            if (!update) IconiseOrHideWaveProjects(id == 33237);
            return true;
        case 33744:
            if (update) ui->Enable(false);
            return true;
        // ---- Range ----
        case 32978: case 32979: case 33807: case 33808:
            if (update) {
                ui->Enable(pi->pi_MarkerCounts[0] > 0);
                return true;
            }
            // The condition reads as (id == 33807 || ShiftHeld()) ? 1 : 0. The separate ids 33807
            // and 33808 thus act like the plain commands with shift held.
            if (id == 32978 || id == 33807) MoveToMarkerLeft(pi, id == 33807 || ShiftHeld() ? 1 : 0, 0);
            else MoveToMarkerRight(pi, id == 33808 || ShiftHeld() ? 1 : 0, 0);
            return true;
        case 32976: case 32977: case 33805: case 33806:
            if (update) {
                ui->Enable(IsVirtualProject(pi));
                return true;
            }
            // The project kind is checked again on execution, independently of the menu state.
            if (!CheckVirtualProject(pi)) return true;
            if (id == 32976 || id == 33805) MoveToObjectBorderLeft(pi, id == 33805 || ShiftHeld() ? 1 : 0);
            else MoveToObjectBorderRight(pi, id == 33806 || ShiftHeld() ? 1 : 0);
            return true;
        case 33176: case 33177: case 33178: case 33179:
            if (!update) NudgeRangeEdge(pi, static_cast<int32_t>(id - 33176));
            return true;
        case 33072: case 33073: case 33074: case 33075: case 33076: {
            static const int32_t beats[] = {1, 2, 4, 8, 16};
            if (!update) SetRangeLengthInBeats(pi, beats[id - 33072]);
            return true;
        }
        case 33161: case 33162: case 33163: case 33164: case 33165:
        case 33166: case 33167: case 33168: case 33169: case 33170:
            // The ids map to the numbers 1 to 10: 33161 recalls 1 and 33170 recalls 10.
            if (!update) RecallRangeLength(pi, static_cast<int32_t>(id - 33160));
            return true;
        case 32831:
            if (!update) RecallNumberedRange(pi, 1);
            return true;
        case 33795:
            if (update) ui->Enable(EnableForSelectedObjects(pi));
            else RangeOverSelectedObjects(pi);
            return true;
        case 33063:
            if (update) {
                ui->Enable(CanCopyWaveRange(pi));
            } else {
                // Redraws only when markers were really set.
                if (SetMarkersAtRangeBorders(pi)) UpdateProjectWindow(pi, 0);
            }
            return true;
        case 33634:
            if (update) ui->Enable(!IsMidiProject(pi, false, true) && (EnableForWaveProject(pi) || IsWaveView(pi)));
            else RunAudioPatternSearch(pi, GetMainFrame() ? GetMainFrame()->Handle() : nullptr);
            return true;
        case 39741: case 39742:
            // Offered for plain virtual projects with at least one selected object. 39742 copies
            // towards the sources, 39741 from them into the project.
            if (update) ui->Enable(Plain(pi) && CountSelectedObjects(pi, 0, 1) > 0);
            else CopyMarkersOfSelectedObjects(pi, id == 39742 ? 1 : 0);
            return true;
        // ---- CD/DVD ----
        case 33150: case 33151: case 33160: case 33875:
            // Translates the four ids to the marker kinds 0 to 3 that NewCdMarker expects.
            if (!update) CdMarkerCommand(pi, id == 33150 ? 0 : id == 33151 ? 1 : id == 33160 ? 2 : 3);
            return true;
        case 33155:
            if (update) ui->Enable(CurrentMarkerAtRangeStart(pi));
            else RemoveSelectedMarker(pi);
            return true;
        case 33157:
            if (update) ui->Enable(CountCdMarkers(pi, 1) > 0);
            else RemoveAllCdMarkers(pi);
            return true;
        case 33156:
            if (update) ui->Enable(EnableForVirtualProject(pi, true));
            else cd(id);
            return true;
        case 33637: case 33704: case 33706: {
            const uint32_t bit = id == 33637 ? 0x20000000u : id == 33704 ? 0x1000u : 0x4000u;
            // The tick and the toggle work on the same bit of the shared option word, so the other
            // options stay as they are.
            if (update) ui->SetCheck((CdEditingOptions() & bit) ? 1 : 0);
            else CdEditingOptions() ^= bit;
            return true;
        }
        case 33183:
            if (update) {
                ui->Enable(!IsRecordLocked(pi));
            } else {
                // Input monitoring and the low-latency driver give way to the CD writer.
                const bool monitoring = MonitorRunning != 0;
                if (monitoring) StopInputMonitoring(pi);
                // Must come before the CD command, which is to run with the driver already closed.
                if (IsAsioMode()) AsioExit();
                cd(id);
                if (monitoring) StartInputMonitoring(pi, pi->pi_SampleRate);
            }
            return true;
        case 33154:
            // Needs both a suitable virtual project and a CD command that reports itself as built.
            if (update) ui->Enable(EnableForVirtualProject(pi, true) && IsCdCommandBuilt(id));
            else cd(id);
            return true;
        case 39825: case 33204:
            if (!update) cd(id);
            return true;
        case 33583:
            if (update) {
                ui->Enable(EnableForVirtualProject(pi, true));
                ui->SetCheck((pi->pi_TrackDisplays[0].td_Flags & 0x8000) ? 1 : 0);
            } else {
                // The state is a bit in the project's first track display, the same one the tick
                // above reads. The transport is told before the window is redrawn.
                pi->pi_TrackDisplays[0].td_Flags ^= 0x8000;
                if (h.updateTransportRecordState) h.updateTransportRecordState();
                UpdateProjectWindow(pi, 0);
            }
            return true;
        case 34477: case 34490:
            if (update) ui->Enable(IsVirtualProject(pi));
            else if (h.bounceCommand) h.bounceCommand(pi, id, id == 34477 ? 0x2 : 0x4);
            return true;
        // Tells the caller that the id does not belong to this group.
        default: return false;
    }
}
