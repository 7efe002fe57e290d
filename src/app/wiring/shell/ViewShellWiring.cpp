// Start-up wiring of what the lower layers ask of the shell and the arrangement view:
// device counts and tables, the current project, window redraws, the view's cursor
// and range moves for the remote transport, synchronisation and partner programs,
// the toolbars' menus, and the system's memory.
#include "app/wiring/shell/ViewShellWiring.h"

#include <sys/sysinfo.h>

#include <algorithm>
#include <string>

#include "app/bars/ControlBars.h"
#include "app/bars/MenuConfig.h"
#include "app/bars/TimeDisplay.h"
#include "app/bars/Workspaces.h"
#include "app/dialogs/FileDialogs.h"
#include "app/dialogs/FormatImport.h"
#include "app/dialogs/UndoWindows.h"
#include "app/options/CacheDialog.h"
#include "app/options/MidiOptions.h"
#include "app/settings/Settings.h"
#include "app/shell/AppShell.h"
#include "app/shell/MainFrame.h"
#include "app/shell/Qor4App.h"
#include "app/commands/FrameMenuCommands.h"
#include "audio/devices/AsioDriver.h"
#include "audio/devices/IO_Interface.h"
#include "audio/devices/OutputDevices.h"
#include "audio/play/PlayControl.h"
#include "audio/play/PlayState.h"
#include "audio/render/RenderEngine.h"
#include "audio/sync/PartnerLink.h"
#include "audio/sync/SyncState.h"
#include "edit/destructive/ChannelConvert.h"
#include "edit/wave/CompleteSave.h"
#include "edit/wave/InsertWave.h"
#include "edit/markers/DisplaySections.h"
#include "edit/wave/OneTrackView.h"
#include "engine/base/AppServices.h"
#include "engine/projects/ChangeNotify.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/projects/Registry.h"
#include "platform/os/files/File.h"
#include "platform/os/files/Path.h"
#include "platform/os/threads/Clock.h"
#include "platform/win/windows/Window.h"
#include "storage/AudioFileHooks.h"
#include "storage/project/LoadSave.h"
#include "ui/RemoteTransport.h"
#include "ui/custom/FreehandServices.h"
#include "ui/tracks/TrackCurveEditing.h"
#include "view/arrangement/ProjectCaption.h"
#include "view/arrangement/Qor4View.h"
#include "view/arrangement/RangeSetting.h"
#include "view/arrangement/SectionZoom.h"
#include "view/arrangement/ViewKeys.h"
#include "view/arrangement/ViewState.h"
#include "view/commands/DynamicMenus.h"
#include "view/commands/OpenByType.h"
#include "view/commands/ViewCommands.h"
#include "view/draw/ProjectDraw.h"
#include "view/draw/RangeOverlay.h"
#include "view/draw/TrackDraw.h"

namespace pw = plat::win;

namespace {

ProjektInfo* CurrentProject() { return GI ? GI->gi_CurrentProject : nullptr; }

pw::HWND FrameWindow() { return GetMainFrame() ? GetMainFrame()->Handle() : nullptr; }

// Every open project with a window is drawn again.
void RedrawAllProjectWindows() {
    if (!GI) return;
    for (EngineList* l : {&GI->gi_WaveProjects, &GI->gi_VirtualProjects})
        for (ProjektInfo* p = HeadOf<ProjektInfo>(l); p; p = NextOf(p))
            if (p->pi_Window) UpdateProjectWindow(p, 1);
}

// Shows [a, b] in the project's current display section and redraws what changed.
void ShowSpan(ProjektInfo* pi, int32_t a, int32_t b) {
    TrackDisplay* d = pi && pi->pi_View ? SectionDisplay(pi) : nullptr;
    if (!d || b <= a) return;
    d->td_VisibleStart = std::max(0, a);
    d->td_VisibleEnd = std::max(d->td_VisibleStart + 1, b);
    ApplyDisplayView(pi, pi->pi_CurrentDisplay, 0, 0);
    UpdateProjectWindow(pi, 0);
}

const uint32_t g_startTick = plat::os::GetTickCount();

}  // namespace

void InstallShellSettingsServices() {
    SettingsServices& sv = GetSettingsServices();
    // The low-latency driver's channel counts, as its start found them.
    sv.asioOutputCount = [] { return GetAsioDriverState().ads_Outputs; };
    sv.asioInputCount = [] { return GetAsioDriverState().ads_Inputs; };
    // The output device tables (order, hidden devices, names) live in the settings file.
    sv.loadDeviceTables = [](CQor4App& app) {
        // The settings file's path is a local one already: its bytes are kept as given.
        SetDeviceSettingsFile(app.SettingsFilePath());
        LoadOutputDeviceTables();
    };
    sv.saveDeviceTables = [](CQor4App&) { SaveOutputDeviceTables(0); };
    // The menu configuration of the active workspace goes into the toolbar file.
    sv.saveMenuConfiguration = [](CQor4App&) { SaveMenuConfig(ToolbarFilePath(), ActiveWorkspaceID); };
}

void InstallViewShellHooks() {
    // Devices the project files clamp their choices to.
    LoadSaveHooks& ls = GetLoadSaveHooks();
    ls.numOutputDevices = [] { return static_cast<int32_t>(GetNumAudioOutDevices()); };
    ls.numInputDevices = [] { return static_cast<int32_t>(GetNumAudioInDevices()); };
    ls.defaultOutputDevice = [] { return GetEngineSettings().PlayDevice; };

    AudioFileHooks& af = GetAudioFileHooks();

    CompleteSaveHooks& cs = GetCompleteSaveHooks();
    cs.freeDiskBytes = [](const std::string& folder) { return plat::os::DiskFreeBytes(folder); };

    // The one-track view's questions to the application.
    OneTrackViewHooks& ot = GetOneTrackViewHooks();
    ot.systemOptions = [] { return static_cast<uint32_t>(RunFlags); };
    ot.setSystemOptionBits = [](uint32_t bits, int on) {
        if (on) RunFlags |= bits;
        else RunFlags &= ~bits;
    };
    ot.postMessage = [](uint32_t message) {
        if (pw::HWND f = FrameWindow()) pw::PostMessage(f, message, 0, 0);
    };
    ot.addRecentFile = [](const char* path) {
        if (path) AddToRecentFileList(path);
    };
    ot.freeDiskBytes = [](const char* folder) {
        return folder ? plat::os::DiskFreeBytes(folder) : int64_t{-1};
    };

    FileDialogHooks& fd = GetFileDialogHooks();
    fd.currentProjectFolder = [] {
        ProjektInfo* pi = CurrentProject();
        return pi ? std::string(pi->pi_Folder) : std::string();
    };
    fd.stopPreviewDevice = &CloseMediaPreviewDevice;
    GetCacheDialogModel().redrawCacheProject = [] {
        if (ProjektInfo* pi = CurrentProject()) UpdateProjectWindow(pi, 1);
    };
    GetMidiOptionsHooks().redrawProjectWindows = &RedrawAllProjectWindows;
    GetNotifyHooks().hasDocumentWindow = [](ProjektInfo* pi) {
        return pi && pi->pi_Window && pw::IsWindow(static_cast<pw::HWND>(pi->pi_Window)) ? 1 : 0;
    };

    // A restore rebuilds or redraws the project's window.
    UndoWindowHooks& uw = GetUndoWindowHooks();
    uw.rebuildWindow = [](ProjektInfo* pi) {
        if (pi && pi->pi_Window) UpdateProjectWindow(pi, 1);
    };
    uw.redrawWindow = [](ProjektInfo* pi) {
        if (pi && pi->pi_Window) UpdateProjectWindow(pi, 0);
    };

    // The system's memory for the device layer's buffer checks.
    GetDeviceLayerHooks().memoryStatus = [](int64_t* physical, int64_t* pageFile) {
        struct sysinfo si{};
        const bool ok = sysinfo(&si) == 0;
        if (physical) *physical = ok ? static_cast<int64_t>(si.freeram) * si.mem_unit : 0;
        if (pageFile) *pageFile = ok ? static_cast<int64_t>(si.freeswap) * si.mem_unit : 0;
    };

    AudioEngineHooks& eh = GetAudioEngineHooks();
    // The played blocks' peaks go to the meter list the main timer shows.
    eh.queueMeterEntry = [](AudioOutUnit* unit, int32_t timeLow, int32_t timeHigh, int32_t left, int32_t right) {
        const int64_t time = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(timeHigh)) << 32) |
                                                  static_cast<uint32_t>(timeLow));
        AddPeakPosition(unit, time, left, right, -1, 0.0, 0.0, 0);
    };
    eh.showStatusText = [](const char* text) {
        if (text) PostStatusText(text);
    };

    // Partner programs hear of saved and freed files.
    af.announceSavedFile = [](const char* path) {
        if (path) SendPartnerFileSaved(path);
    };
    GetRegistryHooks().notifyPartnerFileFree = [](const char* path) {
        if (path) SendPartnerFileClosed(path);
        return 1;
    };

    // Redraws asked for by object insertion and curve editing.
    GetInsertWaveHooks().redrawTrack = [](ProjektInfo* vip, int32_t track) {
        if (SampleInfo* t = vip && vip->pi_View ? TrackAt(vip, track) : nullptr) DrawTrackInAllSections(vip, t);
    };
    CurveViewHooks& cv = GetCurveViewHooks();
    cv.refreshWindow = [](ProjektInfo* pi, int mode) {
        if (pi && pi->pi_View) UpdateProjectWindow(pi, mode);
    };
    cv.drawRangeOverlay = [](ProjektInfo* pi, SampleInfo* track, TrackDisplay* d) {
        if (!pi || !track || !d || !pi->pi_View) return;
        int32_t index = 0;
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t && t != track; t = NextOf(t)) ++index;
        if (pw::HDC dc = ViewDC(pi)) {
            DrawTrackRangeOverlay(pi, index, d, pi->pi_RangeInfo, dc);
            ReleaseViewDC(pi, dc);
        }
    };

    // The remote transport moves the view's cursor and range.
    RemoteTransportHooks& rt = GetRemoteTransportHooks();
    rt.displaySection = [](ProjektInfo* pi, int32_t* a, int32_t* b, int32_t* width) {
        TrackDisplay* d = pi ? SectionDisplay(pi) : nullptr;
        if (!d) return false;
        if (a) *a = d->td_VisibleStart;
        if (b) *b = d->td_VisibleEnd;
        if (width) *width = d->td_Width;
        return true;
    };
    // The remote transport gives the distance to wind back; the view's left move adds its amount.
    rt.moveCursorLeft = [](ProjektInfo* pi, int32_t amount, int32_t mode) { MoveCursorOrRangeLeft(pi, mode, -amount, 1); };
    rt.moveCursorRight = [](ProjektInfo* pi, int32_t amount, int32_t mode) { MoveCursorOrRangeRight(pi, mode, amount, 1); };
    rt.applyDisplayView = &ShowSpan;
    rt.startProjectPlayback = [](ProjektInfo* pi) { StartProjectPlayback(pi, 0); };
    rt.setRangeBounds = [](ProjektInfo* pi, int32_t start, int32_t end) { SetRangeBounds(pi, start, end < 0 ? kCursorOnly : end); };
    rt.scrubModeOn = [](ProjektInfo*) { return IsKeyboardScrubActive(); };

    // Synchronisation shows the chased position in the view.
    SyncHooks& sy = GetSyncHooks();
    sy.centerViewOnPosition = [](ProjektInfo* pi, int32_t position) {
        if (pi && pi->pi_View) CenterViewOnPosition(pi, nullptr, position, 1, 1);
    };
    sy.drawPositionMarkers = [](ProjektInfo* pi) {
        if (pi && pi->pi_View) DrawRulerPositionMarksAll(pi, nullptr, -1);
    };
    sy.visibleRangeWidth = [](ProjektInfo* pi) {
        TrackDisplay* d = pi ? SectionDisplay(pi) : nullptr;
        return d ? d->td_VisibleEnd - d->td_VisibleStart : 0;
    };

    // Partner programs: a project file they name opens as a double-click opens it.
    PartnerHooks& pa = GetPartnerHooks();
    pa.loadProjectFile = [](const std::string& path) { OpenFileInWindow(plat::os::ToLocalPath(path)); };
    pa.zoomViewToRange = &ShowSpan;
    pa.msSinceStart = [] { return plat::os::GetTickCount() - g_startTick; };

    // The view's time display calls.
    TimeDisplayHooks& td = GetTimeDisplayHooks();
    td.scrollViewToCursor = [](ProjektInfo* pi) {
        if (pi && pi->pi_View) CenterViewOnPosition(pi, nullptr, pi->pi_RangeInfo.ri_Left, 1, 1);
    };
    td.rangeChanged = [](ProjektInfo* pi) {
        if (pi && pi->pi_View) UpdateProjectWindow(pi, 0);
    };

    td.viewKeyUp = [](ProjektInfo* pi, uint32_t vk, uint32_t flags) {
        if (pi) DoKeyUp(pi, vk, 0, flags);
    };
    // A channel conversion shows each section's view again.
    GetChannelConvertHooks().applyDisplayViews = [](ProjektInfo* pi) {
        if (!pi || !pi->pi_View) return;
        for (int32_t section = 0; section < std::clamp(pi->pi_Displays, 1, 3); ++section) ApplyDisplayView(pi, section, 0, 0);
    };

    GetViewHooks().altHeld = [] { return pw::GetAsyncKeyState(pw::VK_MENU) < 0; };

    // The workspaces' view of the current project.
    WorkspaceHooks& ws = GetWorkspaceHooks();
    ws.currentProjectKind = [] {
        ProjektInfo* pi = CurrentProject();
        return pi ? static_cast<int>(pi->pi_Kind) : 0;
    };
    ws.toggleWaveVirtualView = [](bool oneTrackView) {
        ProjektInfo* pi = CurrentProject();
        return pi && ToggleWaveVirtualView(pi, oneTrackView ? 1 : 0, nullptr, 0) != 0;
    };

    ws.projectFileLoading = [] { return GetLoadingState() != 0; };

    // The undo and redo steps and the named pop-up menus of the toolbars.
    ControlBarHooks& cb = GetControlBarHooks();
    cb.showUndoHistoryMenu = [](bool undo, pw::POINT at) {
        if (ProjektInfo* pi = CurrentProject()) ShowUndoStepsMenu(pi, undo ? 0 : 1, at.x, at.y, FrameWindow());
    };
    cb.showPopupMenu = [](const char* name, pw::POINT at) {
        if (name) ShowPopupMenu(name, at.x, at.y, 0, FrameWindow());
    };
    // The freehand editor converts menu points in the project's view window.
    GetFreehandServiceHooks().projectWindow = [](void* project) -> pw::HWND {
        auto* pi = static_cast<ProjektInfo*>(project);
        auto* view = pi ? static_cast<CQor4View*>(pi->pi_View) : nullptr;
        return view ? view->Handle() : nullptr;
    };

    // The File menu's wave-project openers.
    FrameMenuHooks& fm = GetFrameMenuHooks();
    fm.openHdWaveProject = [] { LoadHdWaveProject(CurrentProject()); };
    fm.openRamWaveProject = [] { LoadRamProject(CurrentProject()); };
}
