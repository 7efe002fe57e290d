// The right click on the arrangement: which popup a point opens.
#include <algorithm>

#include "audio/devices/InputDevices.h"
#include "audio/devices/OutputDevices.h"
#include "engine/Lists.h"
#include "view/mouse/ArrangementMouse.h"
#include "view/commands/DynamicMenus.h"
#include "edit/markers/DisplaySections.h"
#include "edit/wave/OneTrackView.h"
#include "view/mouse/ObjectMouse.h"
#include "view/heads/HeadDraw.h"
#include "view/arrangement/Qor4View.h"
#include "view/commands/TrackCommands.h"
#include "view/commands/TrackMenuHooks.h"
#include "view/commands/ViewCommands.h"
#include "view/arrangement/ViewState.h"
#include "view/heads/HeadFaders.h"
#include "view/heads/HeadHooks.h"
#include "view/heads/ProjectBar.h"

namespace pw = plat::win;

namespace {
// Routes right mouse button events on the arrangement window to popup menus, head controls or the
// arrangement's own gesture. A press tries the controls in a fixed order and the first hit ends
// the search; on a track that no control claims, the gesture usually starts and the press still
// reports false. The release ends that gesture first, then picks the project, track type, object
// or track menu from the point and the selection. A double click steps a track's input or output
// device instead. Helpers use -1 for no section or no track.
pw::HWND ViewWindow(ProjektInfo* pi) {
    auto* view = static_cast<CQor4View*>(pi->pi_View);
    return view ? view->Handle() : nullptr;
}

// The section holding the point, or -1.
int32_t SectionAt(ProjektInfo* pi, int32_t x, int32_t y) {
    auto* view = static_cast<CQor4View*>(pi->pi_View);
    if (!view) return -1;
    const ViewLayoutResult& L = view->Layout();
    for (int32_t s = 0; s < std::min(L.sectionCount, 3); ++s) {
        const plat::gfx::RECT& r = L.sections[s];
        // The bottom edge is exclusive, so where two sections touch, the border row belongs to the
        // lower one. In x the right edge alone is tested: a point left of the rectangle still
        // counts as inside.
        if (y >= r.top && y < r.bottom && x < r.right) return s;
    }
    return -1;
}

// The visible track of a section whose rows hold y, or -1.
int32_t TrackAtY(ProjektInfo* pi, int32_t section, int32_t y) {
    // The end index is exclusive and capped at the track count, so a stored end beyond the list
    // never reaches TrackAt.
    for (int32_t i = pi->pi_VisibleStartChannels[section]; i < std::min(pi->pi_VisibleEndChannels[section], TrackCount(pi)); ++i) {
        const TrackDisplay& d = TrackAt(pi, i)->si_Displays[section];
        // A track without height is passed over. With td_Top 40 and td_Height 20 the track holds
        // rows 40 to 59.
        if (d.td_Height > 0 && y >= d.td_Top && y < d.td_Top + d.td_Height) return i;
    }
    return -1;
}

// Gives 0 without a view or without heads in section 0, so the release's test against this width
// then fails for any x from 0 up.
int32_t HeadWidth(ProjektInfo* pi) {
    auto* view = static_cast<CQor4View*>(pi->pi_View);
    return view && SectionHasTrackHeads(pi, 0) ? view->Layout().headWidth : 0;
}

// Searches track by track in list order and stops at the first selected object. When nothing is
// selected, *first keeps its old value, so the caller presets it; first itself may be null.
bool AnySelectedObject(ProjektInfo* pi, PlayListEntry** first) {
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT && (o->ple_Flags & PLE_SELECTED)) {
                if (first) *first = o;
                return true;
            }
    return false;
}
}  // namespace

// True means a control took the press or its menu opened. False is also the answer after
// ArrangementRightButtonDown has run, so it does not mean that nothing happened.
bool ViewRightButtonDown(ProjektInfo* pi, int32_t x, int32_t y, uint32_t keys) {
    if (!pi || !pi->pi_View) return false;
    pw::HWND view = ViewWindow(pi);
    const int32_t mode = GetMouseMode(pi);
    if (mode == 0x200) return false;
    // The classic right button: mode 0 on a track or a scroll bar is the arrangement's gesture.
    if (ClassicMouseMode()) {
        if (!IsWaveProject(pi) && mode == 0 && TrackFromPoint(pi, x, y) >= 0) {
            ArrangementRightButtonDown(pi, x, y, keys, 0);
            return false;
        }
    }
    if (IsVirtualProject(pi) && SectionHasTrackHeads(pi, 0)) {
        int32_t section = 0, zone = 0;
        // The narrow menu and input zones are asked before TrackHeadRightClick, so they win where
        // both would match the point.
        if (const int32_t i = TrackHeadMenuZone(pi, x, y, &section, &zone); i >= 0) {
            SetCurrentTrack(pi, i, 0, 1);
            // The menu call below passes a track index but no project, so PopupProject is set to
            // this project before it.
            PopupProject = pi;
            const char* name = zone == 1 ? "POPUP_TRACKMUTE" : zone == 2 ? "POPUP_TRACKSOLO" : "POPUP_TRACKOUTPUT";
            ShowTrackOutputMenu(pw::TPM_RIGHTBUTTON, x, y, view, i, -1, 0, name);
            return true;
        }
        if (const int32_t i = TrackHeadInputZone(pi, x, y, &section); i >= 0) {
            SetCurrentTrack(pi, i, 0, 1);
            ShowTrackRecordMenu(pi, TrackAt(pi, i), pw::TPM_RIGHTBUTTON, x, y, view);
            return true;
        }
        if (TrackHeadRightClick(pi, x, y, true) >= 0) return true;
        if (const int32_t i = TrackHeadPanZone(pi, x, y); i >= 0) {
            // The hook is optional. The press counts as handled without it, and ViewRightButtonUp
            // tests the same zone so that no track menu follows at the release.
            if (GetTrackMenuHooks().openSurroundPanner) GetTrackMenuHooks().openSurroundPanner(pi, TrackAt(pi, i), false);
            return true;
        }
        if (HeadControl* bar = ProjectBarControls(pi)) {
            // A hit on the bar ends the search even if the popup does not open: the result is then
            // false, and none of the later tests run.
            if (HitHeadControl(&bar[kBarGrid], x, y)) return ShowPopupMenu("POPUP_GRID", x, y, pw::TPM_RIGHTBUTTON, view) != 0;
            if (HitHeadControl(&bar[kBarMarkers], x, y)) return ShowLocatorMenu(pi, view, x, y, 0) != 0;
        }
    }
    // From here on the tests also run for projects that are not virtual or show no track heads.
    if (TrackNameRightClick(pi, x, y) >= 0) return true;
    // A section's zoom buttons: its horizontal or vertical zoom menu.
    for (int32_t s = 0; s < 3; ++s)
        if (HeadControl* h = SectionHeaderControls(pi, s))
            for (int32_t k : {kHeaderHZoomIn, kHeaderHZoomOut, kHeaderHZoomMenu, kHeaderVZoomIn, kHeaderVZoomOut, kHeaderVZoomMenu})
                if (HitHeadControl(&h[k], x, y))
                    return ShowSectionZoomMenu(pi, view, x, y, s,
                                               k == kHeaderHZoomIn || k == kHeaderHZoomOut || k == kHeaderHZoomMenu) != 0;
    // The time fields of the section headers.
    for (int32_t s = 0; s < 3; ++s)
        if (HeadControl* h = SectionHeaderControls(pi, s))
            for (int32_t k = kHeaderTime0; k < kHeaderControlCount; ++k)
                if (HitHeadControl(&h[k], x, y)) return ShowPopupMenu("POPUP_TIMEEDIT", x, y, pw::TPM_RIGHTBUTTON, view) != 0;
    // On a track the arrangement's right-button gesture (objects, scrubbing) runs.
    if (IsVirtualProject(pi) && !IsWaveView(pi) && (mode == 32 || mode == 64)) return false;
    if (TrackFromPoint(pi, x, y) >= 0) ArrangementRightButtonDown(pi, x, y, keys, 1);
    return false;
}

bool ViewRightButtonUp(ProjektInfo* pi, int32_t x, int32_t y, uint32_t keys) {
    if (!pi || !pi->pi_View) return false;
    pw::HWND view = ViewWindow(pi);
    // The flag is cleared as it is read, so it swallows one release and the next right click opens
    // its popup again.
    if (PointerGesture().pg_BothButtons) {
        // Both buttons opened the object editor: the release opens no popup.
        PointerGesture().pg_BothButtons = false;
        return true;
    }
    if ((ClassicMouseMode() && GetMouseMode(pi) == 0) || PointerGesture().pg_DragOut) {
        // The classic right button, or the drop of a range dragged out of the window.
        ArrangementRightButtonUp(pi, x, y, keys);
        return true;
    }
    // The head controls that act at the release: the pan editor's zone (opened at the
    // press), plug-in buttons and effect slots, the instrument button, the snapshot buttons.
    if (TrackHeadPanZone(pi, x, y) >= 0 || TrackHeadRightButtonUp(pi, x, y) >= 0 || InstrumentButtonUp(pi, x, y))
        return true;
    if (IsVirtualProject(pi) && ProjectBarClick(pi, x, y, 0)) return true;
    // The gesture is ended before the section and track are looked up, and so before any of the
    // menus below opens.
    ArrangementRightButtonUp(pi, x, y, keys);
    const int32_t section = SectionAt(pi, x, y);
    // Without a section TrackAtY is not called, because -1 would index its arrays. The result -1
    // then leads to the project menu.
    const int32_t index = section >= 0 ? TrackAtY(pi, section, y) : -1;
    if (index < 0) return ShowProjectMenu(pi, view, x, y) != 0;
    if (section == 0 && x < HeadWidth(pi)) {
        // The clicked track becomes the current one before its menu opens; the object and track
        // menus below do the same.
        SetCurrentTrack(pi, index, 0, 1);
        return ShowPopupMenu("POPUP_TRACKTYPE", x, y, pw::TPM_RIGHTBUTTON, view) != 0;
    }
    PlayListEntry* object = nullptr;
    // The selection decides here, not the point: a selected object on another track also brings up
    // the object menu, for the first one in list order.
    if (IsVirtualProject(pi) && AnySelectedObject(pi, &object)) {
        SetCurrentTrack(pi, index, 0, 1);
        return ShowObjectMenu(pi, view, x, y, object) != 0;
    }
    SetCurrentTrack(pi, index, 0, 1);
    return ShowTrackMenu(pi, view, x, y) != 0;
}

// Looks through the visible tracks of section 0 for a hit on the record or mute control. A hit
// returns true even when no device could be changed, so the double click is used up either way.
bool ViewRightDoubleClick(ProjektInfo* pi, int32_t x, int32_t y) {
    if (!pi || !IsVirtualProject(pi) || !SectionHasTrackHeads(pi, 0)) return false;
    for (int32_t i = std::max(0, pi->pi_VisibleStartChannels[0]); i < std::min(pi->pi_VisibleEndChannels[0], TrackCount(pi)); ++i) {
        SampleInfo* t = TrackAt(pi, i);
        HeadControl* c = TrackHeadControls(t);
        if (!c) continue;
        SampleInfo* partner = LinkedPartner(pi, t);
        // Only a track with si_Channels of 1 carries its linked partner along.
        if (t->si_Channels != 1) partner = nullptr;
        if (HitHeadControl(&c[kHeadRecord], x, y)) {
            const int32_t inputs = GetNumRecordDevices();
            // The input stays fixed while the project records and this track is armed for audio or
            // MIDI. Without the isRecording hook the project counts as not recording.
            const bool recording = GetViewHooks().isRecording && GetViewHooks().isRecording(pi) &&
                                   (t->si_TrackFlags & (TS_RECORD | TS_MIDIRECORD));
            if (inputs > 0 && !recording) {
                // Steps to the next device and wraps: with 3 inputs, 1 becomes 2 and 2 becomes 0.
                // A negative index is first raised to 0, so it becomes 1.
                t->si_InputDevice = (std::max(0, t->si_InputDevice) + 1) % inputs;
                if (partner) partner->si_InputDevice = t->si_InputDevice;
                // Runs after the new device is stored, since it is called with that device, and
                // just for a track armed with TS_RECORD.
                if (t->si_TrackFlags & TS_RECORD) DisarmTracksOnSameInput(pi, t->si_InputDevice, i, t->si_InputMode, 0);
                UpdateTrackInputLabel(pi, t, false);
                if (partner) UpdateTrackInputLabel(pi, partner, false);
                if (GetHeadHooks().updateStripInputLabel) GetHeadHooks().updateStripInputLabel(pi, t);
                UpdateProjectWindow(pi, 5);
            }
            return true;
        }
        if (HitHeadControl(&c[kHeadMute], x, y)) {
            const int32_t outputs = GetNumOutputDevices();
            if (outputs > 0) {
                // Same stepping as for the input, but with no check for a running recording.
                t->si_OutputDevice = (std::max(0, t->si_OutputDevice) + 1) % outputs;
                if (partner) partner->si_OutputDevice = t->si_OutputDevice;
                UpdateTrackOutputLabel(pi, t, false);
                if (partner) UpdateTrackOutputLabel(pi, partner, false);
                if (GetTrackMenuHooks().updateStripOutputLabels) GetTrackMenuHooks().updateStripOutputLabels(pi, t);
                UpdateProjectWindow(pi, 5);
            }
            return true;
        }
    }
    return false;
}
