// The head hooks, the popup context and small helpers of the head behaviour.
#include "view/heads/HeadHooks.h"

#include <cstdio>
#include <cstring>

#include "audio/record/RecordUnits.h"
#include "engine/projects/Projekt.h"
#include "platform/win/windows/Window.h"
#include "view/arrangement/ProjectCaption.h"
#include "view/arrangement/Qor4View.h"

// Holds the one table of callbacks through which the head code reaches the mixer, MIDI and other
// parts of the program; it is created at first use with its pointers null, so a caller tests a
// hook before calling it, as TrackMidi does. The other functions mark a project changed, take undo
// copies, find or claim a track's CC7 curve slot and map view points to the screen.
HeadHooks& GetHeadHooks() {
    static HeadHooks hooks;
    return hooks;
}

TrackMidiRouting* TrackMidi(ProjektInfo* pi, SampleInfo* track) {
    if (!track || !GetHeadHooks().midiRouting) return nullptr;
    return GetHeadHooks().midiRouting(pi, track);
}

void MarkProjectChanged(ProjektInfo* pi) {
    if (!pi) return;
    // The count rises on each call, while the caption is refreshed only when the mark goes from 0
    // to 1.
    ++pi->pi_ChangeCount;
    if (pi->pi_Changed) return;
    pi->pi_Changed = 1;
    UpdateProjectCaption(pi);
}

void TakeHeadUndoCopy(ProjektInfo* pi) {
    if (!pi || Recording.load()) return;
    CreateUndoProjekt(pi, 0, 0, 584);
}

int32_t GetTrackVolumeCurve(SampleInfo* track, bool create) {
    if (!track) return -1;
    for (int32_t i = 2; i < kTrackCurveSlots; ++i)
        if (track->si_Curves[i].tc_Controller == 7) return i;
    if (!create) return -1;
    // Both searches start at slot 2, so slots 0 and 1 are never returned.
    for (int32_t i = 2; i < kTrackCurveSlots; ++i) {
        TrackCurve& c = track->si_Curves[i];
        if (c.tc_Controller != 0 || c.tc_PointCount != 0 || c.tc_Flags != 0) continue;
        c.tc_Controller = 7;
        c.tc_FixedValue = 0;
        std::memset(c.tc_Name, 0, sizeof c.tc_Name);
        std::snprintf(c.tc_Name, sizeof c.tc_Name, "%s", "MIDI CC7 TrackVolume");
        return i;
    }
    return -1;
}

void ViewToScreen(ProjektInfo* pi, int32_t x, int32_t y, int32_t* sx, int32_t* sy) {
    plat::win::POINT p{x, y};
    auto* view = pi ? static_cast<CQor4View*>(pi->pi_View) : nullptr;
    if (view && view->Handle()) plat::win::ClientToScreen(view->Handle(), &p);
    *sx = p.x;
    *sy = p.y;
}

plat::win::HWND ProjectViewWindow(ProjektInfo* pi) {
    auto* view = pi ? static_cast<CQor4View*>(pi->pi_View) : nullptr;
    return view ? view->Handle() : nullptr;
}
