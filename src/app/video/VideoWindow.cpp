// The Video Monitor window and the Media Link layer (see VideoWindow.h).
#include "app/video/VideoWindow.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/commands/VisualisationCommands.h"
#include "app/video/LinkedFilePlayers.h"
#include "app/shell/MainFrame.h"
#include "audio/record/RecordNames.h"
#include "audio/play/PlayServices.h"
#include "audio/play/PlayState.h"
#include "audio/sync/MidiSync.h"
#include "audio/sync/SyncState.h"
#include "engine/projects/ChangeNotify.h"
#include "engine/EngineSettings.h"
#include "engine/base/Locks.h"
#include "engine/projects/MediaLinkSettings.h"
#include "media/video/DirectDrawWindow.h"
#include "media/video/ProjectVideo.h"
#include "ui/widgets/CDIB.h"
#include "platform/os/files/Path.h"
#include "platform/res/Resources.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/frame/Menu.h"
#include "platform/win/windows/Messages.h"
#include "platform/win/windows/Sizing.h"
#include "view/heads/HeadHooks.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

namespace {

constexpr uintptr_t kVideoTimerId = 618;

// Everything the window procedure, the timer and the Media Link functions share. project and hwnd
// are independent: StartVideo sets the project and starts the clock even with no window open, and
// ForgetVideoProject clears the project while the window stays open, so users of this state test
// each one they need.
struct CVideoWindow {
    ProjektInfo* project = nullptr;
    pw::HWND hwnd = nullptr;
    bool timer = false;
    // Chooses where pictures come from: while set, DrawAt refuses to draw and FrameStep and
    // WM_PAINT use DrawPlayerPicture. StopVideo leaves it set, so the paused player's picture can
    // still be repainted; only WM_DESTROY clears it.
    bool directShow = false;
    // Guards DrawAt against re-entry; a nested call returns without drawing.
    bool drawing = false;
    VideoClock clock;
    int32_t draws = 0;
    // Read from the settings when the window is created, so a changed option takes effect the next
    // time the window is opened.
    bool overlayOption = false;
    CDirectDrawWindow overlay;
    pw::RECT lastRect{0x8000, 0, 0, 0};  // the window at its last closing (main-frame client)
    int accelHook = 0;                    // passes key presses to the main window's accelerators
};

// The static is built on the first call and outlives the window, so a reopened window finds the
// clock and the draw count as they were left.
CVideoWindow& VW() {
    static CVideoWindow w;
    return w;
}

// Tested before a kept project pointer is followed, since the project may have been closed
// meanwhile. Null gives false without asking IsKnownProjekt.
bool ProjectOpen(ProjektInfo* pi) { return pi && IsKnownProjekt(pi, 3); }

// Builds the title from the file name, the frame rate and the display mode. A link to
// C:\clips\a.avi at 25 frames gives "a.avi  [25.00 fps]", followed by the DirectShow or Overlay
// tag. It has to be called again whenever the project or the mode changes, and does nothing
// without a window.
void UpdateTitle() {
    CVideoWindow& w = VW();
    if (!w.hwnd) return;
    std::string title = "Video Monitor";
    if (w.project && w.project->pi_LinkFile[0]) {
        const std::string path = w.project->pi_LinkFile;
        const size_t slash = path.find_last_of("\\/");
        title = slash == std::string::npos ? path : path.substr(slash + 1);
        if (w.project->pi_LinkFlags & LF_STREAMS) ProjectVideoStreams(w.project);
        const double fps = GetProjectVideoFrameRate(w.project);
        if (fps > 0) {
            char buf[48];
            std::snprintf(buf, sizeof buf, "  [%.2f fps]", fps);
            title += buf;
        }
        if (w.directShow) title += "  [DirectShow]";
        else if (w.overlay.IsOverlayActive()) title += "  [Overlay]";
    }
    pw::SetWindowText(w.hwnd, title.c_str());
}

// Draws the picture belonging to a project position. A null dc means the window's own DC is
// fetched and released here; a dc passed in, as from WM_PAINT, stays with the caller. Nothing is
// drawn for a hidden window, a link that is not open or a DirectShow video.
void DrawAt(int64_t position, pg::HDC dc) {
    CVideoWindow& w = VW();
    if (w.drawing || !w.project || !w.hwnd || !pw::IsWindowVisible(w.hwnd)) return;
    if (!(w.project->pi_LinkFlags & LF_OPEN) || w.directShow) return;
    w.drawing = true;
    const bool own = dc == nullptr;
    if (own) dc = pw::GetDC(w.hwnd);
    pw::RECT client{};
    pw::GetClientRect(w.hwnd, &client);
    // With the overlay option the picture goes to the overlay first.
    bool shown = false;
    if (w.overlayOption) {
        const uint8_t* pic = VideoPictureAt(w.project, position, true);
        if (!pic) w.overlay.InvalidateColorKey();
        // DrawPicture reports success with 0. Any other result, or no picture at all, leaves shown
        // false and the ordinary drawing below takes over.
        shown = pic && w.overlay.DrawPicture(pic) == 0;
    }
    if (!shown) DrawVideoPicture(dc, w.project, position, client, true);
    if (own) pw::ReleaseDC(w.hwnd, dc);
    ++w.draws;
    w.drawing = false;
}

// The whole-file player's picture at its position, fitted into the client area.
void DrawPlayerPicture(pg::HDC dc) {
    CVideoWindow& w = VW();
    ProjectVideoState* v = ProjectVideo(w.project, false);
    if (!w.hwnd || !v || !v->pv_Player) return;
    const uint8_t* pic = v->pv_Player->CurrentPicture();
    const bool own = dc == nullptr;
    if (own) dc = pw::GetDC(w.hwnd);
    pw::RECT client{};
    pw::GetClientRect(w.hwnd, &client);
    if (pic) {
        const auto* h = PackedHeader(pic);
        const pg::RECT fit = FitPictureInto(h->biWidth, h->biHeight, client);
        // The borders around the picture black, the picture in one blit.
        const pg::HBRUSH black = static_cast<pg::HBRUSH>(pg::GetStockObject(pg::BLACK_BRUSH));
        // The top and bottom bars span the full width, the side bars only the height of the
        // picture, so no bar overlaps the picture or another bar. With a 400 x 300 client and a
        // picture from (0,50) to (400,250), the top and bottom bars are 50 high and the side bars
        // are empty, which the test in the loop skips.
        const pg::RECT bars[4] = {{client.left, client.top, client.right, fit.top},
                                  {client.left, fit.bottom, client.right, client.bottom},
                                  {client.left, fit.top, fit.left, fit.bottom},
                                  {fit.right, fit.top, client.right, fit.bottom}};
        for (const pg::RECT& b : bars)
            if (b.right > b.left && b.bottom > b.top) dc->FillRect(&b, black);
        // The pixels are read directly behind the 40-byte header, so the picture must carry no
        // colour table or masks in between.
        dc->StretchDIBits(fit.left, fit.top, fit.right - fit.left, fit.bottom - fit.top, 0, 0, h->biWidth, h->biHeight,
                          pic + 40, reinterpret_cast<const pg::BITMAPINFO*>(pic), pg::DIB_RGB_COLORS, pg::SRCCOPY);
    } else {
        dc->FillRect(&client, static_cast<pg::HBRUSH>(pg::GetStockObject(pg::DKGRAY_BRUSH)));
    }
    if (own) pw::ReleaseDC(w.hwnd, dc);
    ++w.draws;
}

// One timer tick. A DirectShow player keeps its own time, so its current picture is simply
// fetched; otherwise the clock is advanced and says which project position to draw, a negative one
// meaning there is nothing to draw.
void FrameStep() {
    CVideoWindow& w = VW();
    if (!w.project) return;
    if (w.directShow) {
        DrawPlayerPicture(nullptr);
        return;
    }
    // "prioritize Video Play": ticks are dropped while drawing takes longer than a frame.
    const bool prioritize = (GetEngineSettings().Flags4 & 0x10000u) != 0;
    // Has to come before Step: a dropped tick neither steps the clock nor draws.
    if (prioritize && w.clock.DropTick()) return;
    const uint32_t before = VideoClock::tick();
    // A ratio of 0 stands for "not set" and is read as 1.0, here and wherever pi_LinkRatio is
    // used; passed on as it is, it would be a zero factor.
    const int64_t position = w.clock.Step(w.project->pi_SampleRate, w.project->pi_LinkOffset,
                                          w.project->pi_LinkRatio != 0 ? w.project->pi_LinkRatio : 1.0, prioritize);
    if (position >= 0) DrawAt(position, nullptr);
    // The unsigned 32-bit subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to
    // 0x10 gives 32.
    if (prioritize) w.clock.DrawTook(static_cast<uint32_t>(VideoClock::tick() - before));
}

// Runs a size command through the same function that ticks the menu entries; code 0 carries it
// out, while WM_INITMENUPOPUP passes CN_UPDATE_COMMAND_UI.
void SizeToVideo(unsigned command) {
    pw::CmdUI none{};
    ColourCommand(command, 0, &none);
}

// Dialog procedure: a nonzero result means the message was handled, 0 leaves it to the dialog's
// default handling. All state comes from VW(), so it serves one window at a time.
intptr_t VideoProc(pw::HWND hwnd, pw::UINT msg, pw::WPARAM wp, pw::LPARAM lp) {
    CVideoWindow& w = VW();
    switch (msg) {
        case pw::WM_INITDIALOG: return 1;
        case pw::WM_SIZE:
            if (w.overlay.IsOverlayActive()) w.overlay.ResizeDestination();
            UpdateTitle();
            // The picture is scaled to the client area, so a new size makes all of it out of date,
            // not just the strip that was uncovered.
            pw::InvalidateRect(hwnd, nullptr, true);
            return 0;
        case pw::WM_ERASEBKGND: {
            // DrawPlayerPicture paints the borders as well as the picture, so erasing first would
            // only make the window flicker.
            if (w.directShow) return 1;
            if (w.overlay.IsOverlayActive()) {
                w.overlay.PaintColorKey();
                // With the timer stopped no tick will bring a new picture, so the last one is
                // shown again.
                if (!w.timer) w.overlay.ShowLastPicture();
                return 1;
            }
            pw::RECT r{};
            pw::GetClientRect(hwnd, &r);
            reinterpret_cast<pg::HDC>(wp)->FillRect(&r, static_cast<pg::HBRUSH>(pg::GetStockObject(pg::BLACK_BRUSH)));
            return 1;
        }
        case pw::WM_GETMINMAXINFO: {
            // The window keeps a client area of at least one pixel row under its caption.
            auto* limits = reinterpret_cast<pw::MINMAXINFO*>(lp);
            // With a caption of 23 and a frame of 4 pixels the limit is 23 + 2 * 4 + 1 = 32. The
            // width limit stays as the system supplied it.
            if (limits)
                limits->ptMinTrackSize.y =
                    pw::GetSystemMetrics(pw::SM_CYCAPTION) + 2 * pw::GetSystemMetrics(pw::SM_CYFRAME) + 1;
            return 0;
        }
        case pw::WM_INITMENUPOPUP: {
            // The size entries are ticked when the client area has that size.
            const auto menu = reinterpret_cast<pw::HMENU>(wp);
            for (int i = 0, n = pw::GetMenuItemCount(menu); i < n; ++i) {
                const unsigned id = pw::GetMenuItemID(menu, i);
                // Other entries, separators and submenus keep their state. WM_COMMAND accepts the
                // same four ids, so a new size entry has to be added in both places.
                if (id != 33897 && id != 33898 && id != 33899 && id != 33900) continue;
                pw::CmdUI ui;
                ui.id = id;
                ui.menu = menu;
                ui.index = i;
                ColourCommand(id, pw::CN_UPDATE_COMMAND_UI, &ui);
            }
            return 0;
        }
        case pw::WM_PAINT: {
            pw::PAINTSTRUCT ps;
            // BeginPaint and EndPaint must enclose the branches that draw nothing too, or the area
            // stays invalid and WM_PAINT keeps coming. While the timer runs without DirectShow
            // nothing is drawn here, as the next tick brings the picture; a negative clock means
            // there is no position to show.
            pg::HDC dc = pw::BeginPaint(hwnd, &ps);
            if (w.directShow) {
                DrawPlayerPicture(dc);
            } else if (w.project && !w.timer && w.clock.vc_Clock >= 0) {
                const ProjektInfo* pi = w.project;
                const int64_t position = ProjectPositionOfVideoMs(w.clock.vc_Clock, pi->pi_SampleRate, pi->pi_LinkOffset,
                                                                  pi->pi_LinkRatio != 0 ? pi->pi_LinkRatio : 1.0);
                DrawAt(position, dc);
            }
            pw::EndPaint(hwnd, &ps);
            return 1;
        }
        case pw::WM_TIMER:
            if (wp == kVideoTimerId) FrameStep();
            return 1;
        // A modeless dialog is closed with DestroyWindow; the cleaning up happens in WM_DESTROY,
        // which ShutDownVideo reaches the same way.
        case pw::WM_CLOSE: pw::DestroyWindow(hwnd); return 1;
        case pw::WM_KEYDOWN:
            // The space bar starts or stops playback as in the project's window.
            if (wp == pw::VK_SPACE && ProjectOpen(w.project)) {
                if (pw::HWND view = ProjectViewWindow(w.project)) pw::SendMessage(view, pw::WM_KEYDOWN, wp, lp);
                return 1;
            }
            return 0;
        case pw::WM_CONTEXTMENU:
            if (ProjectOpen(w.project)) {
                if (pw::HMENU menu = plat::res::LoadNamedMenuResource("POPUP_VIDEOWINDOW")) {
                    // TPM_RETURNCMD makes the call return the chosen id, or 0 when the menu was
                    // dismissed. The id then goes through WM_COMMAND like any other command.
                    const unsigned chosen = static_cast<unsigned>(pw::TrackPopupMenu(
                        pw::GetSubMenu(menu, 0), pw::TPM_RETURNCMD, pw::GET_X_LPARAM(lp), pw::GET_Y_LPARAM(lp), hwnd));
                    pw::DestroyMenu(menu);
                    if (chosen) pw::SendMessage(hwnd, pw::WM_COMMAND, chosen, 0);
                }
            }
            return 1;
        case pw::WM_COMMAND: {
            const unsigned id = pw::LOWORD(wp);
            if (id == 33897 || id == 33898 || id == 33899 || id == 33900) SizeToVideo(id);
            else if (id == 32972) {
                // Posted rather than sent, so the main window acts on it only after this procedure
                // has returned.
                if (CMainFrame* f = GetMainFrame()) pw::PostMessage(f->Handle(), pw::WM_COMMAND, 32972, 0);
            }
            return 1;
        }
        case pw::WM_DESTROY: {
            if (w.accelHook) pw::RemovePreTranslateHook(w.accelHook);
            w.accelHook = 0;
            // Must run while hwnd and directShow are still set: it needs the handle to stop the
            // timer and the flag to pause the player. It also clears the project pointer if that
            // project is no longer open, which the test further down relies on. Both fields are
            // therefore reset last.
            StopVideo();
            w.overlay.ReleaseDirectDraw(false);
            pw::RECT r{};
            pw::GetWindowRect(hwnd, &r);
            w.lastRect = r;
            // The placement is kept with the project, so each project reopens the window where it
            // was last closed. ShowVideoWindow reads back the four normal values once
            // pv_PlacementStored is set.
            if (ProjectOpen(w.project)) {
                ProjectVideoState* v = ProjectVideo(w.project);
                WindowPlacement& p = v->pv_Placement;
                p.length = sizeof p;
                p.showCmd = 1;
                p.normalLeft = r.left, p.normalTop = r.top, p.normalRight = r.right, p.normalBottom = r.bottom;
                v->pv_PlacementStored = true;
            }
            w.hwnd = nullptr;
            w.directShow = false;
            return 0;
        }
        default: break;
    }
    return 0;
}

}  // namespace

// The test for "window open" used throughout; IsWindow also rejects a stored handle whose window
// no longer exists.
pw::HWND VideoWindowHandle() { return VW().hwnd && pw::IsWindow(VW().hwnd) ? VW().hwnd : nullptr; }
ProjektInfo* VideoWindowProject() { return VW().project; }
VideoClock& VideoWindowClock() { return VW().clock; }
bool VideoTimerRunning() { return VW().timer; }
CDirectDrawWindow& VideoOverlay() { return VW().overlay; }
int64_t VideoLastDrawnPosition() { return VW().clock.vc_LastDrawnPosition; }
// Counts the passes through DrawAt and DrawPlayerPicture that got as far as drawing, including
// those that found no picture. It is not reset when the window closes or the project changes.
int32_t VideoDrawCount() { return VW().draws; }

// Returns 1 when the window is shown and 0 when it could not be created. A window already open
// only takes over the project and a new title; placement, player and overlay are set up on
// creation alone. A stored placement wins over rect, which is in client coordinates of the main
// window; with neither, the dialog keeps the position it was created with.
int ShowVideoWindow(ProjektInfo* pi, const pw::RECT* rect) {
    CVideoWindow& w = VW();
    w.project = pi;
    if (VideoWindowHandle()) {
        pw::ShowWindow(w.hwnd, pw::SW_SHOW);
        UpdateTitle();
        return 1;
    }
    CMainFrame* frame = GetMainFrame();
    // Messages sent during creation arrive before w.hwnd is assigned. UpdateTitle then returns at
    // once, which is one reason the title is set again at the end.
    w.hwnd = plat::res::CreateDialogParam(618, frame ? frame->Handle() : nullptr, &VideoProc, 0);
    if (!w.hwnd) return 0;
    // The main window's keys work in the Video Monitor too (the space bar excepted: the
    // window hands it to the project's view itself).
    if (!w.accelHook)
        w.accelHook = pw::AddPreTranslateHook([](pw::MSG* m) {
            const pw::HWND video = VW().hwnd;
            // The hook sees messages for other windows too, so anything not meant for the Video
            // Monitor or its children is passed on untouched.
            if (!video || !m->hwnd || (m->hwnd != video && !pw::IsChild(video, m->hwnd))) return pw::PreTranslate::Continue;
            if (m->message != pw::WM_KEYDOWN && m->message != pw::WM_SYSKEYDOWN) return pw::PreTranslate::Continue;
            if (m->wParam == pw::VK_SPACE) return pw::PreTranslate::Continue;
            CMainFrame* main = GetMainFrame();
            if (!main || !main->Accelerators()) return pw::PreTranslate::Continue;
            // The accelerator is translated on a copy addressed to the main window, which then
            // receives the command. The original message stays unchanged for normal handling when
            // no accelerator matches.
            pw::MSG copy = *m;
            copy.hwnd = main->Handle();
            return pw::TranslateAccelerator(main->Handle(), main->Accelerators(), &copy) ? pw::PreTranslate::Consumed
                                                                                       : pw::PreTranslate::Continue;
        });
    ProjectVideoState* v = pi ? ProjectVideo(pi) : nullptr;
    if (v && v->pv_PlacementStored) {
        // The stored rectangle is fitted to the desktop: at least 20 pixels of it stay
        // visible (a placement from a larger screen does not leave the window out of
        // reach), and the caption never goes above the top.
        const WindowPlacement& p = v->pv_Placement;
        const int32_t width = p.normalRight - p.normalLeft, height = p.normalBottom - p.normalTop;
        const int32_t screenW = pw::GetSystemMetrics(pw::SM_CXSCREEN), screenH = pw::GetSystemMetrics(pw::SM_CYSCREEN);
        // On a screen 1920 wide with a window 400 wide, a stored left of 2500 becomes 1900 and one
        // of -600 becomes 20 - 400 = -380; either way 20 pixels remain visible.
        const int32_t x = std::max(std::min(p.normalLeft, screenW - 20), 20 - width);
        // On a screen 1080 high a stored top of 1200 becomes 1060 and one of -50 becomes 0.
        const int32_t y = std::max(std::min(p.normalTop, screenH - 20), 0);
        pw::MoveWindow(w.hwnd, x, y, width, height, true);
    } else if (rect && rect->left != 0x8000) {
        pw::POINT tl{rect->left, rect->top};
        // MoveWindow takes screen coordinates for this window, so the corner is converted first.
        // Width and height need no conversion.
        if (frame) pw::ClientToScreen(frame->Handle(), &tl);
        pw::MoveWindow(w.hwnd, std::max(0, tl.x), std::max(0, tl.y), rect->right - rect->left,
                       rect->bottom - rect->top, true);
    }
    pw::ShowWindow(w.hwnd, pw::SW_SHOW);
    // The player is rewound and paused before it is attached, so the window opens on the start of
    // the video. This has to be settled before the overlay is considered, because a video shown by
    // the player gets no overlay.
    if (pi && (pi->pi_LinkFlags & LF_DIRECTSHOW) && v && v->pv_Player) {
        v->pv_Player->Seek(0);
        v->pv_Player->PauseVideo();
        v->pv_Player->AttachToWindow(w.hwnd);
        w.directShow = true;
    }
    // The overlay when the option asks for it and the player does not show the video.
    w.overlayOption = (GetEngineSettings().Flags7 & 0x20u) != 0;
    if (!w.directShow && w.overlayOption) {
        int32_t vw = 0, vh = 0;
        if (pi) GetProjectVideoSize(pi, &vw, &vh);
        // The size is set before DirectDraw starts; without a project it is 0 x 0. The result of
        // the start is not needed here, as DrawAt falls back to ordinary drawing whenever the
        // overlay does not take a picture.
        w.overlay.SetVideoSize(vw, vh);
        w.overlay.StartDirectDraw(-1, w.hwnd, false);
    }
    UpdateTitle();
    return 1;
}

void PrepareVideoStart() { VW().clock.PrepareStart(); }

// Returns 1 when the video is already running and 0 otherwise, also when there is no window to
// play in. The clock is started before either test, so it runs for this project even with no
// window, and is started anew when the timer is already going.
int StartVideo(ProjektInfo* pi) {
    CVideoWindow& w = VW();
    w.project = pi;
    const double fps = GetProjectVideoFrameRate(pi);
    w.clock.Start(fps);
    if (!VideoWindowHandle()) return 0;
    if (w.timer) return 1;
    ProjectVideoState* v = ProjectVideo(pi, false);
    if (v && v->pv_Player && (pi->pi_LinkFlags & LF_DIRECTSHOW)) {
        if (v->pv_Player->IsRunning()) return 1;
        // The player starts where the clock stands, a negative clock counting as 0, and gets its
        // speed before it begins to play.
        v->pv_Player->Seek(static_cast<int64_t>(std::max(0.0, w.clock.vc_Clock)));
        SetLinkedMediaSpeed(pi, GetPlaybackSpeed());
        v->pv_Player->PlayVideo();
        v->pv_Player->AttachToWindow(w.hwnd);
        w.directShow = true;
        // The player runs by itself; the window takes its pictures at 25 a second.
        pw::SetTimer(w.hwnd, kVideoTimerId, 40, nullptr);
        w.timer = true;
        return 0;
    }
    pw::SetTimer(w.hwnd, kVideoTimerId, static_cast<uint32_t>(VideoClock::PeriodFor(fps)), nullptr);
    w.timer = true;
    return 0;
}

// Ends the ticks but leaves the window open. A second call finds no timer and does no harm, which
// matters because closing the window calls it again after ShutDownVideo has.
void StopVideo() {
    CVideoWindow& w = VW();
    if (w.timer && w.hwnd) pw::KillTimer(w.hwnd, kVideoTimerId);
    w.timer = false;
    w.clock.vc_Prepared = false;
    // The pointer is dropped before anything of the project is touched, since it may no longer be
    // valid.
    if (!ProjectOpen(w.project)) {
        w.project = nullptr;
        return;
    }
    ProjectVideoState* v = ProjectVideo(w.project, false);
    if (w.directShow && v && v->pv_Player) {
        v->pv_Player->PauseVideo();
        // Puts the paused player at the clock's position, so both agree at the next start.
        v->pv_Player->Seek(static_cast<int64_t>(std::max(0.0, w.clock.vc_Clock)));
    }
}

void SetVideoPosition(double ms) {
    CVideoWindow& w = VW();
    // While the timer runs only the clock is moved and the next tick draws. When stopped, the
    // picture is drawn at once, but only for a changed position. The comparison has to come before
    // SetPosition, after which both values would be equal.
    if (!w.timer && VideoWindowHandle() && ms != w.clock.vc_Clock && w.project) {
        const ProjektInfo* pi = w.project;
        const int64_t position = ProjectPositionOfVideoMs(ms, pi->pi_SampleRate, pi->pi_LinkOffset,
                                                          pi->pi_LinkRatio != 0 ? pi->pi_LinkRatio : 1.0);
        w.clock.vc_LastDrawnPosition = position;
        DrawAt(position, nullptr);
    }
    w.clock.SetPosition(ms);
    if (w.project) SeekDirectShowVideo(w.project, ms);
}

// Keeps the video in step with the audio and returns how many milliseconds the clock was ahead
// before any correction; for a DirectShow video it returns the player's position instead and
// corrects nothing. At audio 1000, a clock of 1300 is off by 300, so the video jumps and 300 is
// returned; a clock of 1080 is within 150 and is left to Follow.
int32_t FollowAudioPosition(ProjektInfo* pi, int32_t ms) {
    CVideoWindow& w = VW();
    ProjectVideoState* v = ProjectVideo(pi, false);
    if (w.directShow && v && v->pv_Player) return static_cast<int32_t>(v->pv_Player->GetPosition());
    bool jump = false;
    const double diff = w.clock.vc_Clock - ms;
    if (std::fabs(diff) > 150.0) {
        SetVideoPosition(ms);
        return static_cast<int32_t>(diff);
    }
    w.clock.Follow(ms, &jump);
    return static_cast<int32_t>(diff);
}

void ShutDownVideo() {
    CVideoWindow& w = VW();
    StopVideo();
    // DestroyWindow runs WM_DESTROY before it returns, and that stores the placement in the
    // project's video state. The state may therefore be dropped only afterwards.
    if (VideoWindowHandle()) pw::DestroyWindow(w.hwnd);
    w.hwnd = nullptr;
    if (w.project) DropProjectVideo(w.project);
    w.project = nullptr;
    CloseAllLinkedFiles();
}

void ForgetVideoProject(ProjektInfo* pi) {
    CVideoWindow& w = VW();
    // The timer is stopped first so that no tick can reach the project while its video state is
    // dropped. The window itself stays open without a project. For a project not shown in the
    // window only its state and linked file are released.
    if (w.project == pi) {
        if (w.timer && w.hwnd) pw::KillTimer(w.hwnd, kVideoTimerId);
        w.timer = false;
        w.project = nullptr;
    }
    DropProjectVideo(pi);
    CloseLinkedFile(pi);
}

// ---------------------------------------------------------------- Media Link

namespace {

// The result includes the dot: "A.BKV" gives ".bkv", and a null path or one without a dot gives an
// empty string.
std::string LowerExt(const char* path) {
    std::string p = path ? path : "";
    const size_t dot = p.find_last_of('.');
    if (dot == std::string::npos) return "";
    std::string e = p.substr(dot);
    // std::tolower is undefined for negative values, so characters above 127 have to pass through
    // unsigned char.
    for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return e;
}

bool FileExists(const char* path) { return path && path[0] && plat::os::FileExistsWin(path); }

}  // namespace

// Returns 0 on success or for an empty path, 265 when the video streams cannot be opened and 263
// when another file is missing or cannot be opened. LF_OPEN is set here only for streams; for
// other links the caller sets it after a 0, as SeekLinkedMediaAtPlayStart does. A null pi stands
// for the global link.
int32_t OpenLinkedMedia(const char* path, ProjektInfo* pi) {
    if (!path || !path[0]) return 0;
    // Held until return; CloseLinkedMedia takes the same lock, so opening and closing do not
    // overlap.
    VideoLock lock;
    if (pi && (pi->pi_LinkFlags & LF_STREAMS)) {
        if (!OpenProjectVideo(pi, path)) return 265;
        pi->pi_LinkFlags |= LF_OPEN;
        return 0;
    }
    if (pi && (pi->pi_LinkFlags & LF_IN_WINDOW) && (pi->pi_LinkFlags & (LF_WINDOW | LF_DIRECTSHOW)) &&
        !VideoWindowHandle())
        ShowVideoWindow(pi, nullptr);
    // Accepted by its extension alone, without looking for the file.
    if (LowerExt(path) == ".bkv") return 0;
    // A MIDI or wave file plays beside the project through the MIDI engine or the
    // audio layer.
    if (LinkedFileKind(path) != 0) return OpenLinkedFile(pi, path) ? 0 : 263;
    return FileExists(path) ? 0 : 263;
}

void CloseLinkedMedia(ProjektInfo* pi) {
    VideoLock lock;
    if (!pi) {
        CloseLinkedFile(nullptr);
        return;
    }
    if (ProjectVideoState* v = ProjectVideo(pi, false)) {
        if (v->pv_Player) {
            v->pv_Player->Close();
            delete v->pv_Player;
            // Other functions take a non-null pv_Player as a usable player, so it must not keep
            // the deleted address.
            v->pv_Player = nullptr;
        }
    }
    if (pi->pi_LinkFlags & LF_WINDOW) pi->pi_LinkFlags &= ~LF_WINDOW;
    // LF_STREAMS itself stays set, so the next OpenLinkedMedia opens the link as video streams
    // again.
    if (pi->pi_LinkFlags & LF_STREAMS) CloseProjectVideo(pi);
    pi->pi_LinkFlags &= ~(LF_OPEN | LF_DIRECTSHOW);
    CloseLinkedFile(pi);
}

// Negative times count as 0, and the target is one millisecond later: -5 seeks to 1. An open
// linked file takes precedence over the video, and is the only case that works with a null pi.
void SeekLinkedMedia(ProjektInfo* pi, double ms) {
    if (ms < 0) ms = 0;
    if (LinkedFileOpen(pi)) SeekLinkedFile(pi, ms + 1);
    else if (pi && (pi->pi_LinkFlags & (LF_STREAMS | LF_DIRECTSHOW))) SetVideoPosition(ms + 1);
}

void SeekLinkedMediaAtPlayStart(ProjektInfo* pi) {
    if (!pi || !(pi->pi_LinkFlags & LF_PLAY)) return;
    const double ms = MediaLinkTimeMs(pi);
    // Opens the link on demand. A failed open leaves LF_OPEN clear, so the next start of playback
    // tries again.
    if (!(pi->pi_LinkFlags & LF_OPEN) && OpenLinkedMedia(pi->pi_LinkFile, pi) == 0) pi->pi_LinkFlags |= LF_OPEN;
    SeekLinkedMedia(pi, ms);
}

// Follows a moved position only for a link that is played and already open; unlike the start of
// playback it opens nothing.
void SyncLinkedMediaPosition(ProjektInfo* pi) {
    if (!pi || (pi->pi_LinkFlags & (LF_PLAY | LF_OPEN)) != (LF_PLAY | LF_OPEN)) return;
    SeekLinkedMedia(pi, MediaLinkTimeMs(pi));
}

void SeekLinkedMediaGlobal(int32_t sampleRate, int32_t position) {
    MediaLinkSettings& s = GetMediaLinkSettings();
    if (!(s.ml_Flags & LF_PLAY) || !s.ml_File[0]) return;
    const double rate = sampleRate > 0 ? sampleRate : 44100;
    const double correction = s.ml_Ratio != 0 ? s.ml_Ratio : 1.0;
    // The ratio scales the position, and the offset, in samples, is added unscaled. At 44100 Hz
    // with ratio 1, position 88200 and offset 44100 this gives 132300 * 1000 / 44100 = 3000 ms.
    const double ms = (correction * std::max(0, position) + s.ml_Offset) * 1000.0 / rate;
    if (!(s.ml_Flags & LF_OPEN) && OpenLinkedMedia(s.ml_File, nullptr) == 0) s.ml_Flags |= LF_OPEN;
    SeekLinkedMedia(nullptr, ms);
}

// An open linked file is played first and the video branches are then skipped. A DirectShow video
// always gets a window, since the player is attached to it; streams get one only if LF_WINDOW or
// LF_FRAMES is set, and without a window StartVideo merely starts the clock.
void PlayLinkedVideo(ProjektInfo* pi, bool) {
    if (LinkedFileOpen(pi)) {
        PlayLinkedFile(pi);
        return;
    }
    if (!pi) return;
    if (pi->pi_LinkFlags & LF_DIRECTSHOW) {
        if (!VideoWindowHandle()) ShowVideoWindow(pi, nullptr);
        StartVideo(pi);
    } else if (pi->pi_LinkFlags & LF_STREAMS) {
        if (!VideoWindowHandle() && (pi->pi_LinkFlags & (LF_WINDOW | LF_FRAMES))) ShowVideoWindow(pi, nullptr);
        StartVideo(pi);
    }
}

void StopLinkedVideo(ProjektInfo* pi) {
    if (LinkedFileOpen(pi)) {
        StopLinkedFile(pi);
        // With LF_RELOAD the link is closed after each stop, and the next start of playback opens
        // it again.
        if (pi && (pi->pi_LinkFlags & LF_RELOAD) && (pi->pi_LinkFlags & LF_OPEN)) CloseLinkedMedia(pi);
        return;
    }
    // The window follows one project at a time; stopping another one must not stop the video that
    // is showing.
    if (!pi || VW().project != pi) return;
    StopVideo();
    if ((pi->pi_LinkFlags & LF_RELOAD) && (pi->pi_LinkFlags & LF_OPEN)) CloseLinkedMedia(pi);
}

void SetLinkedMediaSpeed(ProjektInfo* pi, double playbackSpeed) {
    if (!pi) return;
    const double correction = pi->pi_LinkRatio != 0 ? pi->pi_LinkRatio : 1.0;
    ProjectVideoState* v = ProjectVideo(pi, false);
    // The link's ratio is applied on top of the playback speed: speed 0.5 with ratio 1.02 runs the
    // player at 0.51. StartVideo calls this before the player starts.
    if (v && v->pv_Player) v->pv_Player->SetRate(playbackSpeed * correction);
}

int32_t GetLinkedMediaLength(ProjektInfo* pi) {
    if (LinkedFileOpen(pi)) return LinkedFileLength(pi);
    return GetProjectVideoLength(pi);
}

// Asks the linked file first, then the DirectShow player, then the window's clock. The clock
// counts only while the timer runs for this very project; otherwise the result is -1, even if the
// clock still holds a position. playing may be null.
int32_t GetLinkedMediaPosition(ProjektInfo* pi, bool* playing) {
    if (LinkedFileOpen(pi)) return LinkedFilePosition(pi, playing);
    CVideoWindow& w = VW();
    ProjectVideoState* v = ProjectVideo(pi, false);
    if (pi && (pi->pi_LinkFlags & LF_DIRECTSHOW) && v && v->pv_Player) {
        if (playing) *playing = v->pv_Player->IsRunning();
        return static_cast<int32_t>(v->pv_Player->GetPosition());
    }
    if (playing) *playing = w.timer && w.project == pi;
    if (w.project != pi || w.clock.vc_Clock < 0) return -1;
    return w.timer ? static_cast<int32_t>(w.clock.vc_Clock) : -1;
}

bool CheckLinkedMediaFile(ProjektInfo* pi, const char* path, bool* video) {
    if (video) *video = false;
    if (!path || !path[0]) return false;
    if (pi) {
        const int32_t kind = ProbeVideoFile(path, nullptr);
        if (kind > 0) {
            // More than a check: the flags set here make OpenLinkedMedia treat the link as video
            // streams. Without a project the probe is skipped and the video result stays false.
            pi->pi_LinkFlags |= LF_STREAMS | LF_WINDOW;
            if (video) *video = true;
            return true;
        }
    }
    // Sound and MIDI links: a file the program's players read.
    if (!FileExists(path)) return false;
    if (LinkedFileKind(path) != 0) return true;
    return CanPlayWithDirectShow(path);
}

// Writes the link's sound to a .wav beside the linked file and returns its path, or an empty
// string when there is no link or the extraction fails.
std::string ExtractLinkedAudio(ProjektInfo* pi) {
    if (!pi || !pi->pi_LinkFile[0]) return "";
    std::string path = pi->pi_LinkFile;
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of("\\/");
    // A dot counts as the start of an extension only behind the last separator: C:\clips\take.avi
    // becomes take.wav, while C:\my.clips\take keeps its folder name and becomes
    // C:\my.clips\take.wav.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.resize(dot);
    path += ".wav";
    std::string error;
    // Only the codec gets converted paths; the path returned keeps the form of pi_LinkFile.
    if (!plat::codec::ExtractSoundToWav(plat::os::ToLocalPath(pi->pi_LinkFile), plat::os::ToLocalPath(path), &error))
        return "";
    return path;
}
