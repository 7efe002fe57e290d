// Installs the view layer's functions into the hooks the lower layers declare.
#include "view/arrangement/ViewInstall.h"

#include "edit/destructive/ChannelConvert.h"
#include "edit/objects/ObjectEditHooks.h"
#include "edit/wave/OneTrackView.h"
#include "edit/wave/ProjectRename.h"
#include "engine/Lists.h"
#include "engine/projects/Registry.h"
#include "platform/win/windows/Window.h"
#include "storage/AudioFileHooks.h"
#include "storage/project/LoadSave.h"
#include "view/commands/OpenByType.h"
#include "view/arrangement/ProjectCaption.h"
#include "view/arrangement/Qor4Doc.h"
#include "view/arrangement/Qor4View.h"
#include "view/arrangement/RangeSetting.h"
#include "view/arrangement/SectionZoom.h"
#include "view/arrangement/ViewState.h"

namespace pw = plat::win;

// Connects the lower layers to the project windows by filling their hook tables with view
// functions, so those layers can redraw, rename, save, close and place windows without depending
// on the view. It must run before any of these hooks is needed. Most entries are plain forwards or
// small adapters that fix flags. The load hooks do more: they give empty displays a range and
// translate window positions between screen and parent coordinates.
void InstallViewHooks() {
    SetProjectWindowUpdater(&UpdateProjectWindowImpl);
    SetViewDropHandler(&DropFilesOnProject);
    ViewHooks& td = GetViewHooks();
    td.setWindowTitle = [](void* frame, const std::string& text) {
        pw::SetWindowText(static_cast<pw::HWND>(frame), text.c_str());
    };
    td.getWindowTitle = [](void* frame) { return pw::GetWindowString(static_cast<pw::HWND>(frame)); };

    ObjectEditHooks& oe = GetObjectEditHooks();
    oe.updateProjectCaption = &UpdateProjectCaption;
    oe.updateProjectWindow = [](ProjektInfo* pi, int flags) { UpdateProjectWindow(pi, flags); };
    oe.saveProjectAs = [](ProjektInfo* pi) { return SaveProjectAs(pi, 0, 1, nullptr); };
    oe.setMarkedRange = [](ProjektInfo* pi, RangeInfo* current, RangeInfo* range, int flags) {
        // The hook passes a pointer but SetMarkedRange takes a reference, so a null range has to
        // be dropped here.
        if (range) SetMarkedRange(pi, current, *range, flags);
    };
    ChannelConvertHooks& cc = GetChannelConvertHooks();
    cc.resetProjectViews = &ResetProjectViews;
    cc.updateProjectWindow = [](ProjektInfo* pi) { UpdateProjectWindow(pi, 1); };
    OneTrackViewHooks& ot = GetOneTrackViewHooks();
    ot.resetViews = &ResetProjectViews;
    ot.refreshCaption = &UpdateProjectCaption;
    ot.saveProjectAs = [](ProjektInfo* pi) { return SaveProjectAs(pi, 0, 1, nullptr); };
    GetRenameHooks().updateCaption = &UpdateProjectCaption;
    RegistryHooks& rg = GetRegistryHooks();
    rg.closeWindow = [](ProjektInfo* pi) {
        auto frame = static_cast<pw::HWND>(pi ? pi->pi_Window : nullptr);
        if (!frame) return 0;
        // SendMessage returns after the window has handled the close request, so the IsWindow test
        // that follows can tell a closed window from one that refused. The handle sits in a local
        // so that pi is not read after the close.
        pw::SendMessage(frame, pw::WM_CLOSE, 0, 0);
        return pw::IsWindow(frame) ? 0 : 1;
    };
    rg.activateWindow = [](ProjektInfo* pi, int) {
        ActivateProjectWindow(pi);
        return 1;
    };
    GetAudioFileHooks().saveWaveProjectIfModified = [](ProjektInfo* pi) { SaveWaveProjectIfModified(pi); };
    LoadSaveHooks& ls = GetLoadSaveHooks();
    // A window made when the load began showed an empty project: its displays that
    // show nothing yet take the whole project; the loaded range stays.
    ls.projectLoaded = [](ProjektInfo* pi, uint32_t) {
        if (!pi) return;
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
            for (TrackDisplay& d : t->si_Displays)
                if (d.td_VisibleEnd <= d.td_VisibleStart) {
                    // An end at or before the start marks a display that shows nothing. In a
                    // project of length 48000, 0 to 0 becomes 0 to 48000, while a loaded 1000 to
                    // 5000 is kept.
                    d.td_VisibleStart = 0;
                    d.td_VisibleEnd = pi->pi_Length;
                    d.td_TopValue = static_cast<float>(t->si_MaxValue);
                    d.td_BottomValue = static_cast<float>(t->si_MinValue);
                }
        // The track range of each section follows the same rule. This comes before the redraw
        // below, which would otherwise draw empty sections.
        for (int s = 0; s < 3; ++s)
            if (pi->pi_VisibleEndChannels[s] <= pi->pi_VisibleStartChannels[s]) {
                pi->pi_VisibleStartChannels[s] = 0;
                pi->pi_VisibleEndChannels[s] = GetScrollableTrackEnd(pi);
            }
        UpdateProjectCaption(pi);
        UpdateProjectWindow(pi, 1);
    };
    ls.refreshProjectWindow = [](ProjektInfo* pi) { UpdateProjectWindow(pi, 1); };
    ls.getWindowRect = [](ProjektInfo* pi, int32_t rect[4], int32_t* show) {
        auto frame = static_cast<pw::HWND>(pi ? pi->pi_Window : nullptr);
        if (!frame) return 0;
        pw::RECT r{};
        pw::GetWindowRect(frame, &r);
        // GetWindowRect answers in screen coordinates, but a child window is moved in its parent's
        // client coordinates. With the parent's client area at 100,50, a frame at 130,90 is
        // reported as 30,40, which placeWindow can use directly.
        if (pw::HWND parent = pw::GetParent(frame)) {
            pw::POINT a{r.left, r.top}, b{r.right, r.bottom};
            pw::ScreenToClient(parent, &a);
            pw::ScreenToClient(parent, &b);
            r = {a.x, a.y, b.x, b.y};
        }
        rect[0] = r.left, rect[1] = r.top, rect[2] = r.right, rect[3] = r.bottom;
        // 2 stands for minimized, the value placeWindow tests for.
        if (show) *show = pw::IsIconic(frame) ? 2 : 1;
        return 1;
    };
    ls.placeWindow = [](ProjektInfo* pi, const int32_t rect[4], int32_t show) {
        auto frame = static_cast<pw::HWND>(pi ? pi->pi_Window : nullptr);
        // An empty or reversed rectangle leaves the window where it is.
        if (!frame || rect[2] <= rect[0] || rect[3] <= rect[1]) return;
        // The rectangle holds edges, while MoveWindow wants a width and height.
        pw::MoveWindow(frame, rect[0], rect[1], rect[2] - rect[0], rect[3] - rect[1], true);
        if (show == 2) pw::ShowWindow(frame, pw::SW_MINIMIZE);
    };
}
