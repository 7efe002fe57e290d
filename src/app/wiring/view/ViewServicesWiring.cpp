// Start-up wiring of the arrangement view's services to the layers below it: the
// skin's colours and tooltip colours, the handle and curve-point texts, the meters'
// segments, the keyboard scrub and entry fields the shell and the remote transport
// ask about, the freehand editor's time ruler, the old-format header tail, the
// import command, and the window work of the one-track view switches.
#include "app/wiring/view/ViewServicesWiring.h"

#include <algorithm>
#include <string>

#include "app/commands/FrameMenuCommands.h"
#include "app/options/SystemOptions.h"
#include "app/shell/PreTranslate.h"
#include "audio/kernels/SurroundFold.h"
#include "audio/play/PlayRange.h"
#include "audio/play/PlayServices.h"
#include "audio/play/PlayState.h"
#include "audio/record/RecordTakes.h"
#include "audio/render/ChannelEffects.h"
#include "audio/render/LevelMeters.h"
#include "audio/render/RenderEngine.h"
#include "edit/markers/DisplaySections.h"
#include "edit/objects/ProjectLength.h"
#include "edit/wave/OneTrackView.h"
#include "edit/steps/StepEdit.h"
#include "edit/objects/StretchModes.h"
#include "engine/projects/Registry.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/base/Locks.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "engine/signal/RUBBBAND.h"
#include "engine/EngineSettings.h"
#include "engine/Startup.h"
#include "engine/timeline/TrackDisplay.h"
#include "engine/projects/VipUndo.h"
#include "platform/win/windows/Window.h"
#include "app/dialogs/FormatImport.h"
#include "app/manager/Manager.h"
#include "storage/AudioFileHooks.h"
#include "storage/open/EdlImport.h"
#include "storage/project/LoadSave.h"
#include "storage/open/OpenAudio.h"
#include "ui/RemoteTransport.h"
#include "ui/widgets/ToolTip.h"
#include "ui/tracks/TrackCurveEditing.h"
#include "ui/custom/FreehandServices.h"
#include "view/arrangement/ArrangementSkin.h"
#include "view/arrangement/HoverTexts.h"
#include "view/arrangement/Qor4View.h"
#include "view/arrangement/RangeSetting.h"
#include "view/arrangement/SectionZoom.h"
#include "view/arrangement/StorageBridge.h"
#include "view/arrangement/ViewKeys.h"
#include "view/arrangement/ViewState.h"
#include "view/commands/DynamicMenus.h"
#include "view/commands/OpenByType.h"
#include "view/draw/ObjectDraw.h"
#include "view/draw/ProjectDraw.h"
#include "view/draw/ScaleGrid.h"
#include "view/draw/TrackDraw.h"
#include "view/editing/MixDefaults.h"
#include "view/mouse/ArrangementMouse.h"
#include "view/mouse/ObjectMouse.h"

namespace pg = plat::gfx;
namespace pw = plat::win;

namespace {

ProjektInfo* ActiveProject() { return GI ? GI->gi_CurrentProject : nullptr; }

pw::HWND ProjectViewHandle(ProjektInfo* pi) {
    auto* view = pi ? static_cast<CQor4View*>(pi->pi_View) : nullptr;
    return view ? view->Handle() : nullptr;
}

// ---- The freehand editor's time ruler ----

// The project a ruler descriptor was filled for.
ProjektInfo* RulerProject(const RulerDescriptor* r) { return r ? static_cast<ProjektInfo*>(r->view) : nullptr; }

// The display the descriptor stands for: its x span over the visible window, its top
// `top` pixels down and `height` tall.
TrackDisplay RulerDisplay(ProjektInfo* pi, const RulerDescriptor& r, int32_t top, int32_t height) {
    TrackDisplay d{};
    if (SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList)) d = first->si_Displays[0];
    d.td_Left = r.xOrigin;
    d.td_Width = std::max(1, r.width);
    d.td_Top = top;
    d.td_Height = std::max(0, height);
    d.td_VisibleStart = static_cast<int32_t>(std::clamp<int64_t>(r.visibleStart, 0, INT32_MAX));
    d.td_VisibleEnd = static_cast<int32_t>(std::clamp<int64_t>(r.visibleEnd, d.td_VisibleStart + 1, INT32_MAX));
    d.td_Section = 0;
    d.td_Project = pi;
    return d;
}

// The project position under x of the ruler.
int32_t RulerPosition(ProjektInfo* pi, const RulerDescriptor* r, int x) {
    const TrackDisplay d = RulerDisplay(pi, *r, r->yOrigin, r->height);
    return std::clamp(PixelToSample(&d, std::clamp(x, d.td_Left, d.td_Left + d.td_Width)), 0, std::max(0, pi->pi_Length));
}

// The press position of a ruler drag (-1: none).
int32_t g_rulerAnchor = -1;

void InstallFreehandRuler() {
    FreehandServiceHooks& f = GetFreehandServiceHooks();
    f.getRulerDescriptor = [](void* project, RulerDescriptor* out) {
        auto* pi = static_cast<ProjektInfo*>(project);
        SampleInfo* first = pi && out ? HeadOf<SampleInfo>(&pi->pi_TrackList) : nullptr;
        if (!first) return false;
        const TrackDisplay& d = first->si_Displays[0];
        const pg::RECT r = SectionRulerRect(pi, 0);
        *out = RulerDescriptor{};
        out->xOrigin = d.td_Left;
        out->yOrigin = r.top;
        out->width = d.td_Width;
        out->height = r.bottom - r.top;
        out->visibleStart = d.td_VisibleStart;
        out->visibleEnd = d.td_VisibleEnd;
        out->view = pi;
        return true;
    };
    // The ruler in the descriptor's strip: marker strip, time scale and markers.
    f.drawTimeRuler = [](void* project, RulerDescriptor* ruler, pg::HDC dc, int) {
        auto* pi = static_cast<ProjektInfo*>(project);
        if (!pi || !ruler || !dc || ruler->width <= 0 || ruler->height <= 0) return;
        const TrackDisplay d = RulerDisplay(pi, *ruler, ruler->yOrigin + ruler->height, 0);
        DrawRulerIn(pi, &d, 0, dc,
                    pg::RECT{ruler->xOrigin, ruler->yOrigin, ruler->xOrigin + ruler->width, ruler->yOrigin + ruler->height});
    };
    // The scale's grid lines down the descriptor's area.
    f.drawRulerGridLines = [](void* project, RulerDescriptor* ruler, pg::HDC dc, int, int, pg::COLORREF) {
        auto* pi = static_cast<ProjektInfo*>(project);
        if (!pi || !ruler || !dc || ruler->width <= 0 || ruler->height <= 0) return;
        TrackDisplay d = RulerDisplay(pi, *ruler, ruler->yOrigin, ruler->height);
        DrawDisplayGrid(pi, &d, dc, 1, GRID_NO_AMPLITUDE);
    };
    // Press: the cursor; drag: the range from the press; release: playback follows.
    f.rulerMouseDown = [](RulerDescriptor* ruler, int x, int, int) {
        ProjektInfo* pi = RulerProject(ruler);
        if (!pi) return;
        g_rulerAnchor = RulerPosition(pi, ruler, x);
        SetRangeBounds(pi, g_rulerAnchor, kCursorOnly);
    };
    f.rulerMouseMove = [](RulerDescriptor* ruler, int x, int, int) {
        ProjektInfo* pi = RulerProject(ruler);
        if (!pi || g_rulerAnchor < 0) return;
        const int32_t p = RulerPosition(pi, ruler, x);
        SetRangeBounds(pi, std::min(g_rulerAnchor, p), std::max(g_rulerAnchor, p));
    };
    f.rulerMouseUp = [](RulerDescriptor* ruler, int x, int, int) {
        ProjektInfo* pi = RulerProject(ruler);
        if (!pi || g_rulerAnchor < 0) return;
        const int32_t p = RulerPosition(pi, ruler, x);
        if (p == g_rulerAnchor) SetRangeBounds(pi, p, kCursorOnly);
        else SetRangeBounds(pi, std::min(g_rulerAnchor, p), std::max(g_rulerAnchor, p));
        g_rulerAnchor = -1;
        RelocatePlay(pi, 0);
    };
    // The marker menu of the ruler's project and named menus, at a point of its view.
    f.showMarkerMenu = [](RulerDescriptor* ruler, pg::POINT at) {
        if (ProjektInfo* pi = RulerProject(ruler)) ShowLocatorMenu(pi, ProjectViewHandle(pi), at.x, at.y, 0);
    };
    f.showNamedPopupMenu = [](const char* name, pg::POINT at) {
        if (name) ShowPopupMenu(name, at.x, at.y, 0, ProjectViewHandle(ActiveProject()));
    };
}

// ---- The one-track view switches ----

int g_updateLocks = 0;

}  // namespace

void InstallViewServiceHooks() {
    // The skin's colour file after the built-in colours (the settings file follows).
    GetEngineStartHooks().loadSkinColours = [] { LoadArrangementColors(); };
    GetToolTipOwnerHooks().multiLineColours = GetTooltipColors;

    // Handle texts again after a pitch nudge: at the volume (pitch) handle.
    GetStretchModeHooks().showHandleTooltip = [](ProjektInfo* pi, PlayListEntry* o) {
        if (!pi || !o || !pi->pi_Window) return;
        const pg::RECT r = GetObjectHandleRect(o, 0, CurrentSection(pi));
        CToolTip* tip = ProjectToolTip(pi);
        if (r.left < 0 || !tip || !tip->Handle()) return;
        GetObjectHandleTooltip(tip, pi, o, 8);
        tip->Show(nullptr, r.left, r.bottom + 2);
    };
    GetCurveViewHooks().handleSize = [](ProjektInfo* pi, int32_t* w, int32_t* h) {
        int32_t a = 5, b = 7;
        ObjectHandleSizes(pi, &a, &b);
        if (w) *w = b;
        if (h) *h = b;
    };

    // Meters: the reset peaks are shown at once; a segment meter's segment is filled
    // in the project's view.
    GetChannelEffectHooks().SetDisplayRefresh = [](ProjektInfo* pi) {
        if (GetAudioEngineHooks().redrawTrackMeters) GetAudioEngineHooks().redrawTrackMeters(pi);
    };
    GetAudioEngineHooks().fillLevelRect = [](ProjektInfo* pi, const void* meter, int32_t segment, uint32_t colour) {
        const auto* m = static_cast<const LevelMeter*>(meter);
        if (!m || segment < 0 || segment >= std::min(m->lm_SegmentCount, kMeterSegments)) return;
        const LevelSegment& s = m->lm_Segments[segment];
        if (s.ls_Right <= s.ls_Left || s.ls_Bottom <= s.ls_Top) return;
        if (pg::HDC dc = ViewDC(pi)) {
            dc->FillSolidRect(s.ls_Left, s.ls_Top, s.ls_Right - s.ls_Left, s.ls_Bottom - s.ls_Top, colour);
            ReleaseViewDC(pi, dc);
        }
    };
    // While the range follows the pointer the play window is the whole project, so that
    // playback does not jump to each half-dragged range.
    GetAudioEngineHooks().dragOverride = [] { return PointerGesture().pg_RangeDrag; };
    GetPlayServiceHooks().releaseRenderState = ReleaseProjectRenderBuffers;
    GetSystemOptionsHooks().resizeRenderScratchBuffers = [] {
        // The render thread holds them while playing; they are made again at the next use.
        if (PlaybackActive) return;
        FreeStudioFloatBuffer();
        FreeStudioShortBuffer();
        const int32_t frames = std::max(16, GetEngineSettings().StudioBuffer);
        AllocStudioFloatBuffer(frames);
        AllocStudioShortBuffer(frames);
    };

    // Keys and entry fields.
    GetRemoteTransportHooks().scrubKind = GetKeyboardScrubKind;
    GetRemoteTransportHooks().startPreparedRecord = [](ProjektInfo* pi) {
        if (pi) StartRecord(pi, pi->pi_SampleRate, 1, 0, 0);
    };
    PreTranslateHooks& pt = GetPreTranslateHooks();
    pt.entryFieldFocused = [] {
        ProjektInfo* pi = ActiveProject();
        return pi && (GetActiveTimeEntry(pi) || GetActiveEditField(pi));
    };
    pt.cancelPendingMode = [] { return CancelPendingMode(ActiveProject()); };

    InstallFreehandRuler();

    // Files and projects.
    GetAudioFileHooks().readOldHeaderRest = ReadOldHeaderTail;
    GetEdlImportHooks().prepareProject = [](ProjektInfo* pi) {
        if (!pi) return;
        pi->pi_Displays = 1;
        pi->pi_CurrentDisplay = 0;
        MarkActiveDisplay(pi);
        ResetProjectViews(pi);
    };
    // Kinds 0 hard-disk and 1 RAM wave project; 2 a MIDI file, opened by its type.
    GetLoadSaveHooks().openWaveProject = [](const std::string& path, int kind) -> ProjektInfo* {
        if (kind == 2) return OpenFileByType(path, 0, 0, nullptr, nullptr, OPEN_NO_ASK);
        return OpenWaveProjectFile(path, kind == 1 ? 1 : 2, nullptr, 0);
    };
    GetFrameMenuHooks().importAudioCommand = [](unsigned) { ImportSampleCommand(ActiveProject()); };
    GetFrameMenuHooks().importAudioFiles = [](int mode) { ImportAudioFiles(ActiveProject(), mode); };
    GetManagerHooks().importFileList = [](const std::vector<std::string>& files, ProjektInfo* target, int insert) {
        ImportFileList(target, files, insert != 0);
    };
    GetManagerHooks().loadOptions = [] { RunImportOptions(nullptr); };
    GetObjectMouseHooks().openObjectSource = [](ProjektInfo*, PlayListEntry* o, int32_t) {
        ProjektInfo* src = o ? o->ple_Source : nullptr;
        if (!src || !IsProjektValid(src)) return;
        src->pi_State &= ~PS_NOWINDOW;
        ShowProjektWindow(src, 1);
        const int32_t a = std::clamp(std::min(o->ple_SourceStart, o->ple_SourceEnd), 0, std::max(0, src->pi_Length));
        const int32_t b = std::clamp(std::max(o->ple_SourceStart, o->ple_SourceEnd), 0, std::max(0, src->pi_Length));
        SetRangeBounds(src, a, b > a ? b : kCursorOnly);
        ZoomViewToRange(src, a, b);
        ActivateProjectWindow(src);
    };

    // Undo restores take the copy's mix channel; the old one's dynamics processor goes
    // first (the effect chain stays the track's own: the copies hold none).
    GetUndoRestoreHooks().releaseBusEffects = [](SampleInfo* track) {
        if (track) ReleaseTrackDynamics(&track->si_MixChannel.mc_Compressor);
    };
    GetTrackCurveHooks().RefreshTrackExtSwitches = RefreshTrackExtSwitches;

    // The one-track view switches: windows are redrawn once when the last lock goes
    // (this platform paints on demand, so nothing is drawn half-switched in between).
    OneTrackViewHooks& ot = GetOneTrackViewHooks();
    ot.lockWindowUpdates = [](int lock) {
        if (lock) {
            ++g_updateLocks;
            return;
        }
        if (g_updateLocks > 0 && --g_updateLocks == 0)
            for (ProjektInfo* pi = GI ? HeadOf<ProjektInfo>(&GI->gi_VirtualProjects) : nullptr; pi; pi = NextOf(pi))
                if (pi->pi_Window) UpdateProjectWindow(pi, 0);
    };
    ot.openWaveFile = [](const char* path) -> ProjektInfo* {
        ProjektInfo* p = path ? OpenFileByType(path, 0, 1, nullptr, nullptr, OPEN_ATTACH) : nullptr;
        if (p && !p->pi_Window) p->pi_State |= PS_NOWINDOW;
        return p;
    };
    ot.openSpan = [](ProjektInfo* v, SampleInfo* track, int32_t position, int32_t length) {
        if (!v || !track || length <= 0) return;
        {
            ListAccess la(1);
            if (la.Failed()) return;
            ShiftObjectsAfter(v, track, length, position, 0);
        }
        if (static_cast<int64_t>(v->pi_Length) + length <= INT32_MAX) ResizeProject(v, v->pi_Length + length);
    };
}
