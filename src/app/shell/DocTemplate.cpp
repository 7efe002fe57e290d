// The document template of the project windows and their start-up wiring.
#include "app/shell/DocTemplate.h"

#include "app/bars/TimeDisplay.h"
#include "app/commands/SessionFile.h"

#include <algorithm>
#include <memory>

#include "app/manager/Manager.h"
#include "app/projects/NewProject.h"
#include "app/record/TakeFiles.h"
#include "app/shell/AppShell.h"
#include "app/shell/CrashGuard.h"
#include "app/shell/MainFrame.h"
#include "app/wiring/EngineWiring.h"
#include "app/wiring/edit/ObjectCmdsWiring.h"
#include "app/shell/Qor4App.h"
#include "app/settings/Settings.h"
#include "app/bars/TimeDisplay.h"
#include "audio/devices/OutputUnits.h"
#include "audio/play/PlayControl.h"
#include "audio/play/PlaybackThread.h"
#include "audio/play/PlayRange.h"
#include "audio/record/RecordUnits.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "platform/os/files/Path.h"
#include "storage/AudioFileHooks.h"
#include "storage/project/LoadSave.h"
#include "ui/skin/Sctrl.h"
#include "ui/skin/SkinBitmap.h"
#include "fxdialogs/SmpteGenerator.h"
#include "view/arrangement/ArrangementSkin.h"
#include "view/commands/OpenByType.h"
#include "view/arrangement/ProjectCaption.h"
#include "view/commands/DocEditCommands.h"
#include "view/heads/HeadDraw.h"
#include "view/arrangement/Qor4Doc.h"
#include "view/arrangement/Qor4View.h"
#include "view/arrangement/RangeSetting.h"
#include "view/arrangement/SectionZoom.h"
#include "view/arrangement/TimeUnits.h"
#include "view/arrangement/ViewInstall.h"
#include "view/arrangement/ViewState.h"

namespace pw = plat::win;

namespace {
// Before a virtual project is written under its name: its folder is made when it is
// not there yet (a project made in the user's folder and never saved), and the takes
// it uses are written whole before the project names them. 0 when a take's header
// failed.
int PrepareProjectSave(ProjektInfo* pi) {
    // Null and non-virtual projects count as success, so callers can pass a project of another
    // kind without testing it first.
    if (!pi || !IsVirtualProjekt(pi)) return 1;
    // A project with an empty folder name gets no folder. The existence test needs the local form
    // of the path, while CreateFolderPath is given the stored form.
    if (pi->pi_Folder[0] && !plat::os::PathExists(plat::os::ToLocalPath(pi->pi_Folder))) CreateFolderPath(pi->pi_Folder);
    return WriteTakeFilesOf(pi);
}

// Made on first use by GetDocTemplate and dropped by ReleaseDocTemplate or ReleaseProjectWindows,
// so the functions here that use it directly test it for null.
std::unique_ptr<CQorMultiDocTemplate> g_template;
// Left, top, right, bottom. CreateNewFrame looks at the left edge alone to tell whether a
// rectangle is pending, so -1 there means unset whatever the other three hold.
int32_t g_pendingRect[4] = {-1, -1, -1, -1};

// An exact comparison in stored order: a range held the other way round, from the end back to 0,
// does not count as covering everything.
bool RangeCoversAll(ProjektInfo* pi) {
    return pi->pi_RangeInfo.ri_Left == 0 && pi->pi_RangeInfo.ri_Right == pi->pi_Length;
}

// The commands of the active project window.
bool ProjectCommand(pw::UINT id, int code, pw::CmdUI* ui) {
    // Handled before the document lookup, so a virtual project can be loaded while no project
    // window is open. Update requests are claimed too, without changing the menu item.
    if (id == 32899) {  // "Virtual Project (*.VIP)..."
        if (code == pw::CN_COMMAND) LoadVirtualProject();
        return true;
    }
    CQor4Doc* doc = ActiveProjectDocument();
    ProjektInfo* pi = doc ? doc->Project() : nullptr;
    if (!pi) return false;
    // The handlers are asked in turn and the first to return true ends the walk, so an id claimed
    // by one of them never reaches the switches further down. Adding a case below for such an id
    // has no effect.
    if (ManagerDocCommand(pi, id, code, ui)) return true;
    if (id == 33636) {  // Tools > SMPTE Generator...
        if (code == pw::CN_COMMAND) RunSmpteGenerator(pi);
        return true;
    }
    if (DocEditCommand(pi, id, code, ui)) return true;
    if (ObjectCmdsCommand(pi, id, code, ui)) return true;
    // Menu state requests must end inside this block. If one fell through to the second switch,
    // merely refreshing the menu would run the command itself. Ids without a check mark here, such
    // as the time units 7, 9, 10, 11 and 17, return false.
    if (code == pw::CN_UPDATE_COMMAND_UI) {
        if (!ui) return false;
        switch (id) {
            case 32781: ui->SetCheck(RangeCoversAll(pi) ? 1 : 0); return true;
            case 32782: ui->SetCheck(pi->pi_RangeInfo.ri_Left == 0 && pi->pi_RangeInfo.ri_Right == 0); return true;
            case 32783: ui->SetCheck(pi->pi_RangeInfo.ri_Left == pi->pi_Length); return true;
            case 32884: ui->SetCheck(IsTimeUnitChecked(pi, 1)); return true;
            case 32885: ui->SetCheck(IsTimeUnitChecked(pi, 2)); return true;
            // Three commands share time unit 3, here and when they are carried out below, so all
            // three receive the same check mark.
            case 32886: case 32887: case 32888: ui->SetCheck(IsTimeUnitChecked(pi, 3)); return true;
            case 32889: ui->SetCheck(IsTimeUnitChecked(pi, 6)); return true;
            default: return false;
        }
    }
    switch (id) {
        case kStopPlayCommand: StopPlay(17); return true;  // the playback thread reached the end
        case 32775: ShowAllHorizontal(pi, 1, 1); return true;
        case 32769: ScrollSectionLeft(pi); return true;
        case 32777: ScrollSectionRight(pi); return true;
        case 32768: ScrollSectionToBeginning(pi); return true;
        case 32778: ScrollSectionToEnd(pi); return true;
        case 32770: ScrollHalfSectionLeft(pi); return true;
        case 32776: ScrollHalfSectionRight(pi); return true;
        case 32773: ZoomSectionToRange(pi, 1); return true;
        case 32771: ZoomOnePixelPerSample(pi); return true;
        case 32772: ZoomInHorizontal(pi, 0); return true;
        case 32774: ZoomOutHorizontal(pi, 0); return true;
        case 32781: MoveCursorOrRangeRight(pi, 7, 0, 1); return true;
        case 32783: MoveCursorOrRangeRight(pi, 6, 0, 1); return true;
        case 32782: MoveCursorOrRangeLeft(pi, 6, 0, 1); return true;
        case 32779: MoveCursorOrRangeLeft(pi, 5, 0, 1); return true;
        case 32780: MoveCursorOrRangeRight(pi, 5, 0, 1); return true;
        case 33024: MoveCursorOrRangeLeft(pi, 3, 0, 1); return true;
        case 33025: MoveCursorOrRangeRight(pi, 3, 0, 1); return true;
        case 32784: ScrollStepLeft(pi, 1, 0); return true;
        case 32785: ScrollStepRight(pi, 1, 0); return true;
        case 32797: VerticalShowAll(pi); return true;
        case 32794: ZoomInTrack(pi); return true;
        case 32796: ZoomOutTrack(pi); return true;
        case 32791: VerticalSectionUp(pi, 0); return true;
        case 32799: VerticalSectionDown(pi, 0); return true;
        case 32792: VerticalHalfSectionUp(pi); return true;
        case 32798: VerticalHalfSectionDown(pi); return true;
        case 32790: VerticalSectionToUpperEnd(pi); return true;
        case 32800: VerticalSectionToLowerEnd(pi); return true;
        case 32793: VerticalOnePixelPerBit(pi); return true;
        case 32795: VerticalRangeToSection(pi); return true;
        case 33866: VerticalZoomDefault(pi, 1); return true;
        case 34491:  // "to Section Start"
            // With no section display nothing moves, yet the command is still claimed.
            if (TrackDisplay* d = SectionDisplay(pi)) MoveCursorOrRangeLeft(pi, 9, d->td_VisibleStart, 1);
            return true;
        case 33872:  // "Section to Range Start" / "Section to Range End"
        case 33873: {
            const RangeInfo& r = pi->pi_RangeInfo;
            // The range edges may be stored in either order, so start and end are found by value.
            // With ri_Left 900 and ri_Right 300, command 33872 centres on 300 and 33873 on 900.
            const int32_t at = id == 33872 ? std::min(r.ri_Left, r.ri_Right) : std::max(r.ri_Left, r.ri_Right);
            CenterViewOnPosition(pi, nullptr, at, 1, 0);
            return true;
        }
        case 32976: MoveToObjectBorderLeft(pi, 0); return true;
        case 32977: MoveToObjectBorderRight(pi, 0); return true;
        case 33805: MoveToObjectBorderLeft(pi, 1); return true;
        case 33806: MoveToObjectBorderRight(pi, 1); return true;
        case 32978: MoveToMarkerLeft(pi, 0, 0); return true;
        case 32979: MoveToMarkerRight(pi, 0, 0); return true;
        case 33807: MoveToMarkerLeft(pi, 1, 0); return true;
        case 33808: MoveToMarkerRight(pi, 1, 0); return true;
        case 32890: SplitRangeView(pi, 0); return true;
        case 57603:
            PrepareProjectSave(pi);
            SaveProject(pi, 0, 0, 1, 1);
            return true;
        case 57604:  // the folder is the one the user chooses
            WriteTakeFilesOf(pi);
            SaveProjectAs(pi, 0, 1, nullptr);
            return true;
        case 32884: SetTimeUnits(pi, 1, 1); return true;
        case 32885: SetTimeUnits(pi, 2, 1); return true;
        case 32886: case 32887: case 32888: SetTimeUnits(pi, 3, 1); return true;
        case 32889: SetTimeUnits(pi, 6, 1); return true;
        case 33152: SetTimeUnits(pi, 7, 1); return true;
        case 33505: SetTimeUnits(pi, 9, 1); return true;
        case 33586: SetTimeUnits(pi, 10, 1); return true;
        case 33587: SetTimeUnits(pi, 11, 1); return true;
        case 33673: SetTimeUnits(pi, 17, 1); return true;
        default: return false;
    }
}

bool CloseAllProjectWindows() {
    if (!g_template) return true;
    // A copy of the list, because closing a document can change the template's own list during the
    // walk.
    std::vector<pw::Document*> docs = g_template->Documents();
    // The first document that refuses to close ends the walk with false. Documents closed before
    // it stay closed.
    for (pw::Document* d : docs)
        if (!g_template->CloseDocument(d)) return false;
    return true;
}
}  // namespace

// The two factories supply a new document and a new view for each window; the frame comes from the
// CreateNewFrame override.
CQorMultiDocTemplate::CQorMultiDocTemplate()
    : DocTemplate(3, [] { return new CQor4Doc; }, [] { return new CQor4View; }) {}

// Later tests win over earlier ones. Kind 2 gives 148 even with SF_RAM set, another kind with
// SF_RAM gives 387, and bit 0x2 of the open flags turns either result back into 3.
int ProjectFrameResource(int32_t kind, uint32_t sampleFlags, uint32_t openFlags) {
    int resource = 3;
    if (kind == 2) resource = 148;
    else if (sampleFlags & SF_RAM) resource = 387;
    if (openFlags & 0x2) resource = 3;
    return resource;
}

// Both document arguments go unused. What the frame should look like comes from the pending
// request or project held by CQor4Doc, so one of them has to be set before the template opens a
// document; otherwise the window is a normal one with resource 3.
pw::HWND CQorMultiDocTemplate::CreateNewFrame(pw::Document*, pw::Document*) {
    CMainFrame* f = GetMainFrame();
    if (!f) return nullptr;
    // A pending request chooses the frame resource (its icon) and, with its
    // open-window word 0, a minimised window; an already made project chooses
    // the resource by its own kind and sample flags.
    int resource = 3;
    bool minimised = false;
    if (ProjektRequest* req = CQor4Doc::PendingRequest()) {
        resource = ProjectFrameResource(req->pr_Sample.sr_Kind, req->pr_Sample.sr_Flags, req->pr_Options);
        minimised = req->pr_RequestWord == 0;
    } else if (ProjektInfo* pi = CQor4Doc::PendingProject()) {
        // Open flags are passed as 0, so the override back to resource 3 cannot apply to an
        // already made project.
        resource = ProjectFrameResource(pi->pi_Kind, pi->pi_SampleFlags, 0);
    }
    pw::HWND h = f->OpenProjectWindow("", "", minimised, resource);
    // The view covers the frame's client: the frame must not paint over it.
    if (h) pw::SetWindowLongPtr(h, pw::GWL_STYLE, pw::GetWindowLongPtr(h, pw::GWL_STYLE) | pw::WS_CLIPCHILDREN);
    // The rectangle is stored as edges but MoveWindow wants a size: {10, 20, 410, 320} puts the
    // window at 10, 20 with 400 by 300. It is cleared after one use so that later windows are not
    // stacked on the same spot. If no window was made, it stays pending for the next one.
    if (h && g_pendingRect[0] != -1) {
        pw::MoveWindow(h, g_pendingRect[0], g_pendingRect[1], g_pendingRect[2] - g_pendingRect[0],
                       g_pendingRect[3] - g_pendingRect[1], false);
        ResetPendingChildRect();
    }
    return h;
}

// Before the main frame exists this returns null and creates nothing, so a later call can still
// succeed. Once made, the template is returned without looking at the main frame again.
CQorMultiDocTemplate* GetDocTemplate() {
    if (!g_template && GetMainFrame()) g_template = std::make_unique<CQorMultiDocTemplate>();
    return g_template.get();
}

void ReleaseDocTemplate() { g_template.reset(); }

void SetPendingChildRect(int32_t l, int32_t t, int32_t r, int32_t b) {
    g_pendingRect[0] = l, g_pendingRect[1] = t, g_pendingRect[2] = r, g_pendingRect[3] = b;
}
void ResetPendingChildRect() { SetPendingChildRect(-1, -1, -1, -1); }

pw::HWND OpenProjectWindowFor(ProjektInfo* pi) {
    CQorMultiDocTemplate* t = GetDocTemplate();
    if (!t || !pi) return nullptr;
    // OpenNewDocument takes no arguments, so the project is handed over through CQor4Doc's pending
    // slot, which CreateNewFrame also reads for the resource. The slot is emptied straight after
    // the call, before the null test, so a failed opening leaves no stale project for the next
    // document.
    CQor4Doc::SetPendingProject(pi);
    pw::Document* doc = t->OpenNewDocument();
    CQor4Doc::TakePendingProject();
    if (!doc) return nullptr;
    pw::SetProp(doc->Frame(), "QorProject", reinterpret_cast<intptr_t>(pi));
    // The document made its title from the project's caption as its last step, and
    // nothing has touched the project since: that text is the caption, made again
    // only when the document gave none.
    const std::string& title = doc->GetTitle();
    // A caption string built inside this expression lives until the whole statement ends, so its
    // c_str() stays valid throughout the SetWindowText call.
    pw::SetWindowText(doc->Frame(), title.empty() ? BuildProjectCaption(pi).c_str() : title.c_str());
    // Posted rather than sent, so it waits in the message queue while this function finishes; the
    // property and the caption are already set when the frame handles it.
    pw::PostMessage(doc->Frame(), kProjectWindowShown, 0, 0);
    return doc->Frame();
}

// Asks the MDI client for its active child and matches that handle against the template's
// documents. It reads g_template directly, so a mere query never creates the template. A frame
// that belongs to no document here gives null.
CQor4Doc* ActiveProjectDocument() {
    CMainFrame* f = GetMainFrame();
    if (!f || !g_template) return nullptr;
    auto active = reinterpret_cast<pw::HWND>(pw::SendMessage(f->Client(), pw::WM_MDIGETACTIVE, 0, 0));
    for (pw::Document* d : g_template->Documents())
        if (d->Frame() == active) return dynamic_cast<CQor4Doc*>(d);
    return nullptr;
}

void InstallProjectWindowHooks() {
    // Runs before the assignments below, so nothing it puts into the view hooks can replace them.
    InstallViewHooks();
    // The views' start, length and end go to the time display window.
    GetViewHooks().showPositionInTimeDisplays = [](ProjektInfo* pi, int32_t field, int32_t position) {
        // The hook passes the field before the position, while the time display takes the position
        // first. Both are int32_t, so the compiler would not notice a swap.
        ShowPositionInTimeDisplays(pi, position, field, 0);
    };
    // A session file named to the view's file opening is read as the File menu reads it.
    GetViewHooks().openSessionFile = [](const std::string& path) { return OpenSessionFile(path); };
    ProjektHooks& pj = GetProjektHooks();
    // Saving by kind goes through the document's save (recent files, modified mark, caption).
    pj.saveProject = [](ProjektInfo* pi) {
        // The save is attempted even when writing the takes failed, but 1 is returned only if both
        // worked. Takes 0 with a successful save therefore still reports 0.
        const int takes = PrepareProjectSave(pi);
        return SaveProject(pi, 0, 0, 1, 0) && takes ? 1 : 0;
    };
    pj.openProjectWindow = [](ProjektInfo* pi) -> void* { return OpenProjectWindowFor(pi); };
    // Every requested project is made by the application's creation.
    GetAudioFileHooks().openRequestedProject = CreateRequestedProject;
    pj.showWindow = [](ProjektInfo* pi, int show) {
        // The result tells whether the project has a window. A show value of 0 only asks that
        // question; other values also activate the window.
        auto frame = static_cast<pw::HWND>(pi ? pi->pi_Window : nullptr);
        if (!frame) return 0;
        if (show == 0) return 1;
        ActivateProjectWindow(pi);
        return 1;
    };
    MainFrameHooks& mf = GetMainFrameHooks();
    // ProjectCommand and CloseAllProjectWindows are local to this unit, so the main frame reaches
    // them only through these two pointers.
    mf.projectCommand = &ProjectCommand;
    mf.closeAllProjects = &CloseAllProjectWindows;
    ViewHooks& dh = GetViewHooks();
    // These lambdas read the playback and recording state at the moment of each call, not when
    // they are installed. playPosition answers -1 while nothing plays.
    dh.isPlaying = [] { return PlaybackActive != 0; };
    dh.stopPlay = [] { StopPlay(0); };
    dh.isRecording = [](ProjektInfo*) { return Recording != 0; };
    dh.stopRecord = [] { Recording = 0; };
    dh.playPosition = [](ProjektInfo* pi) { return PlaybackActive ? GetPlayPosition(pi) : -1; };
    dh.relocatePlay = [](ProjektInfo* pi, int mode) { RelocatePlay(pi, mode); };
    dh.addToRecentFileList = [](const std::string& path) { AddToRecentFileList(path); };
    SctrlOwnerHooks& so = GetSctrlOwnerHooks();
    // The folder and the skin setting are looked up at each call, so a setting changed after
    // start-up is used by the next load.
    so.loadArrangementSkin = [] { LoadArrangementSkin(SkinBitmapsFolder(), GetSettings().Skins[0]); };
    so.freeArrangementSkin = [] { FreeArrangementSkin(); };
    so.updateAllProjectWindows = [] {
        if (!GI) return;
        // Walks the wave projects, then the virtual ones. The next link is read after the update,
        // so UpdateProjectWindow must not remove the project from its list.
        for (EngineList* l : {&GI->gi_WaveProjects, &GI->gi_VirtualProjects})
            for (ProjektInfo* p = HeadOf<ProjektInfo>(l); p; p = NextOf(p)) UpdateProjectWindow(p, 1);
    };
    // A saved project keeps the main window's placement of the time of saving.
    GetLoadSaveHooks().getMainWindowPlacement = [](WindowPlacement* out) {
        CMainFrame* f = GetMainFrame();
        pw::WINDOWPLACEMENT wp;
        // Returns 0 and leaves the output untouched when there is no output record, no main frame
        // or handle, or the placement cannot be read.
        if (!out || !f || !f->Handle() || !pw::GetWindowPlacement(f->Handle(), &wp)) return 0;
        *out = WindowPlacement{static_cast<uint32_t>(sizeof(WindowPlacement)), wp.flags, wp.showCmd,
                               wp.ptMinPosition.x, wp.ptMinPosition.y, wp.ptMaxPosition.x, wp.ptMaxPosition.y,
                               wp.rcNormalPosition.left, wp.rcNormalPosition.top, wp.rcNormalPosition.right,
                               wp.rcNormalPosition.bottom};
        return 1;
    };
    CrashGuardHooks& cg = GetCrashGuardHooks();
    cg.saveWaveProjectIfModified = &SaveWaveProjectIfModified;
    cg.saveProjectAs = [](ProjektInfo* vip) { return SaveProjectAs(vip, 0, 1, nullptr); };
    // A run without windows draws no arrangement: its skin stays unread (the track
    // heads' states then measure against the classic look's heights).
    if (!RunWithoutWindows()) QueueArrangementSkin(SkinBitmapsFolder(), GetSettings().Skins[0]);
}

// The template goes first, and its project windows with it, so no window is left to draw with the
// arrangement skin when that is freed.
void ReleaseProjectWindows() {
    g_template.reset();
    FreeArrangementSkin();
}

