// Start-up of the object and range editing services that lower layers call: the
// crossfade re-fit and stretch set-up of object edits, the per-object stretch
// helpers around playback, take previews and automatic crossfades of the render
// engine, the track insertion and edit-list import services, markers at the play
// position, the marker-bar hit tests of the curve editor, the undo definitions
// dialog and the object-link word of the view's keys.
#include "app/bars/ControlBars.h"
#include "app/wiring/edit/EditingWiring.h"

#include <algorithm>

#include "app/commands/FrameMenuCommands.h"
#include "app/dialogs/UndoWindows.h"
#include "audio/play/PlayControl.h"
#include "audio/render/ChannelEffects.h"
#include "audio/render/ObjectRender.h"
#include "audio/render/TrackRender.h"
#include "edit/destructive/ChannelConvert.h"
#include "edit/markers/DisplaySections.h"
#include "edit/wave/InsertWave.h"
#include "edit/markers/MarkerLists.h"
#include "edit/commands/ObjectCommands.h"
#include "edit/objects/ObjectEditHooks.h"
#include "edit/objects/ObjectModes.h"
#include "edit/objects/ObjectOps.h"
#include "edit/objects/StretchModes.h"
#include "edit/commands/TakeList.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/signal/RubbBandObject.h"
#include "storage/open/EdlImport.h"
#include "ui/RemoteTransport.h"
#include "ui/custom/FreehandServices.h"
#include "view/arrangement/ViewState.h"
#include "view/commands/UniTimeInput.h"
#include "view/draw/ObjectDraw.h"
#include "view/draw/WaveDraw.h"
#include "view/editing/ClipCommands.h"
#include "view/fades/Crossfade.h"
#include "view/fades/FadeCurveFile.h"
#include "view/heads/HeadHooks.h"

namespace {

// The curve editor's ruler as a free-standing display of the marker-bar tests.
TrackDisplay RulerDisplay(const RulerDescriptor& r, ProjektInfo* pi) {
    TrackDisplay d{};
    d.td_Left = r.xOrigin;
    d.td_Top = r.yOrigin;
    d.td_Width = r.width;
    d.td_Height = r.height;
    d.td_VisibleStart = static_cast<int32_t>(r.visibleStart);
    d.td_VisibleEnd = static_cast<int32_t>(r.visibleEnd);
    d.td_ViewWord18 = 0x1000;
    d.td_Project = pi;
    return d;
}

// The project the curve editor's ruler shows: the mixer's, else the active one, else
// the one that plays.
ProjektInfo* RulerProject() {
    FreehandServiceHooks& h = GetFreehandServiceHooks();
    if (h.getMixerProject)
        if (auto* pi = static_cast<ProjektInfo*>(h.getMixerProject())) return pi;
    if (GI && GI->gi_CurrentProject) return GI->gi_CurrentProject;
    return GetPlayProject();
}

// New tracks for the wave-object insertion: `count` tracks so that the first new one
// gets index `at` (after track at - 1, at the top for 0, appended at the end).
int InsertTracksAt(ProjektInfo* vip, int32_t at, int32_t count) {
    if (!vip || count < 1) return 0;
    const int32_t tracks = TrackCount(vip);
    if (at >= tracks) return InsertNewTracks(vip, INT_APPEND, count, -1) ? 1 : 0;
    if (at <= 0) {
        // The top takes one new track (two where mono tracks are paired).
        for (int32_t k = 0; k < count; ++k)
            if (!InsertNewTracks(vip, INT_FRONT, 1, -1)) return 0;
        return 1;
    }
    RangeInfo& r = vip->pi_RangeInfo;
    r.ri_StartChannel = r.ri_EndChannel = at - 1;
    return InsertNewTracks(vip, 0, count, -1) ? 1 : 0;
}

}  // namespace

void InstallEditingHooks() {
    ObjectEditHooks& oe = GetObjectEditHooks();
    // A trim or fade-in change re-fits the crossfade with the object before it.
    oe.applyObjectCrossfade = [](PlayListEntry* o, int) { FitPreviousToFadeIn(o); };
    oe.updateStretchEffect = [](PlayListEntry* o) { SelectObjectStretchMode(o, nullptr); };
    oe.stepWidthsChanged = &UpdateMoveStepField;
    // "Insert Silence..." asks for its length in the project's time format; Cancel, or a
    // negative length, inserts nothing.
    oe.askTimeLength = [](ProjektInfo* pi, int32_t title, int32_t proposal) -> int32_t {
        CUniTimeInput dlg(proposal, pi, nullptr);
        dlg.m_PromptString = title;
        if (dlg.DoModal() != plat::win::IDOK || dlg.m_Value < 0) return -1;
        return static_cast<int32_t>(std::min<int64_t>(dlg.m_Value, INT32_MAX));
    };

    // The objects' stretch algorithms are chosen at playback start and their
    // running tempo-pitch states reset when it stops.
    ChannelEffectHooks& ce = GetChannelEffectHooks();
    ce.PrepareObjectHelpers = PrepareObjectStretchModes;
    ce.StopObjectHelpers = ResetObjectStretchStates;

    GetObjectRenderHooks().TakeSelectsObject = TakeSelectsObject;
    // Before every track block, on the render threads: the effective fades only.
    GetTrackRenderHooks().updateAutoCrossfades = [](ProjektInfo*, SampleInfo* track) {
        UpdateTrackAutoCrossfades(track, false);
    };

    // "LR-Wave -> 2 Mono" of a virtual project ends with the objects ungrouped again
    // and deselected.
    GetChannelConvertHooks().restoreSelectedObjects = [](ProjektInfo* vip) {
        RestoreSavedObjectGroups(vip);
        DeselectObjectsInRange(vip, 0, std::max(vip->pi_Length, 1), 0);
        RedrawChangedObjectSelection(vip);
    };

    InsertWaveHooks& iw = GetInsertWaveHooks();
    iw.insertNewTracks = InsertTracksAt;
    iw.visibleTrackBound = [](ProjektInfo* vip) {
        const int32_t tracks = TrackCount(vip);
        const int32_t end = vip->pi_VisibleEndChannels[CurrentSection(vip)];
        return end > 0 ? std::min(end, tracks) : tracks;
    };

    EdlImportHooks& edl = GetEdlImportHooks();
    edl.setObjectStretch = [](ProjektInfo* pi, PlayListEntry* ple, float ratio, int32_t) {
        SelectObjectStretchMode(ple, pi);
        SetObjectStretch(pi, ple, ratio > 0 ? ratio : 1.0f, 1);
    };
    edl.loadFadeCurve = [](PlayListEntry* ple, const char* name, int32_t paramId) {
        if (paramId != 2 && paramId != 3) return;
        ReadFadeCurveFile(FindObjectCurve(ple, paramId, 1), name, nullptr, CRV_PRESET_FOLDER | CRV_ADD_EXTENSION);
        BuildFadeCurve(ple, paramId - 2, nullptr);
    };
    edl.newCursorEntry = [](ProjektInfo* pi, int32_t start, int32_t end, const char* name) {
        RangeRequest q;
        q.rr_Start = start;
        q.rr_End = end;
        q.rr_Name = name;
        q.rr_Mode = 1;
        return NewCursorEntry(pi, q, 0);
    };

    GetRemoteTransportHooks().markPlayPosition = [](ProjektInfo* pi) { SetCursorAtPlayPosition(pi); };

    FreehandServiceHooks& fh = GetFreehandServiceHooks();
    fh.hitMarkerBar = [](RulerDescriptor* ruler, int x, int y) {
        ProjektInfo* pi = RulerProject();
        if (!ruler || !pi) return false;
        TrackDisplay d = RulerDisplay(*ruler, pi);
        return HitMarkerBar(pi, x, y, 0, 1, &d) != 0;
    };
    fh.hitTrackTopBar = [](RulerDescriptor* ruler, int x, int y) {
        ProjektInfo* pi = RulerProject();
        if (!ruler || !pi) return false;
        TrackDisplay d = RulerDisplay(*ruler, pi);
        return HitTrackTopBar(pi, x, y, 0, 0, &d) != 0;
    };

    GetFrameMenuHooks().undoDefinitions = [] { ShowUndoOptions(); };
    // The object-link bits of the view's link keys are those of the object mode word.
    GetHeadHooks().editOptions = [] { return GetEditSettings().ObjectMode; };
}
