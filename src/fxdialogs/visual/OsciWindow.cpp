/*
 * Draws and manages the older kind of audio visualisation windows, for playback (output) and
 * recording (input). Sound reaches them on two paths: OsciTimerTick cuts a window out of the
 * audible playback buffer, and FeedOsciInputWindow takes recorded blocks. Both call Analyse, which
 * fills an analysis object picked by FeedKind, and then DrawTick, which lets the window's renderer
 * paint. A global list owns the windows and defers deleting closed ones. Activation stamps decide
 * which window, of this generation or the newer VisuDisplay one, the menu and settings functions
 * act on. Atomics carry the playback position and cached window counts between threads.
 */
#include "fxdialogs/visual/OsciWindow.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "audio/devices/AudioUnits.h"
#include "audio/play/PlayControl.h"
#include "audio/record/RecordUnits.h"
#include "engine/base/Messages.h"
#include "engine/memory/GlobalInfo.h"
#include "fxdialogs/FxPresets.h"
#include "fxdialogs/visual/VisuPalette.h"
#include "fxdialogs/visual/VisualFeed.h"
#include "fxdialogs/visual/VisuWindow.h"
#include "platform/res/Resources.h"
#include "platform/win/frame/Menu.h"
#include "platform/gfx/Objects.h"
#include "platform/os/threads/Clock.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Messages.h"
#include "platform/win/windows/Window.h"

using namespace plat::win;
namespace pg = plat::gfx;
using pg::POINT;
using pg::RECT;

namespace {

// These limits also bound the slot numbers: FreeOsciSlot hands out 1 up to the limit of its side.
constexpr int32_t kOsciMax[2] = {5, 10};  // input, output

// The low bit is forced on so that a stamp is never 0, the value OlderWindowIsCurrent uses for a
// missing window. The cost is at most one millisecond.
uint32_t OsciStamp() { return plat::os::GetTickCount() | 1u; }

// Whether a press on the window opens its analysis menu: not while the menu is open, nor
// for a press made before the menu last closed (it belonged to the menu).
bool OsciMenuPressCounts(const COsci* window, uint32_t pressTime) {
    // Open, or closed after the press was made: the press belonged to the menu.
    if (window->menuClosedAt < 0) return false;
    // The signed difference keeps the order right when the tick count wraps. A press at 1000 with
    // the menu closed at 1200 gives -200 and is refused; a press at 1300 gives 100 and counts.
    return window->menuClosedAt == 0 || static_cast<int32_t>(pressTime - static_cast<uint32_t>(window->menuClosedAt)) >= 0;
}

// The audible device buffer: written by the playback thread, read by the timer.
std::atomic<int32_t> g_audibleIndex{-1};
// Turns true once the reported count reaches the last device buffer; until then
// ReportAudibleBuffer holds the index at 0 or -1.
std::atomic<bool> g_audibleRunning{false};
// Tick count of the latest buffer report. OsciTimerTick turns the time since then into an offset
// inside the buffer.
std::atomic<uint32_t> g_audibleStart{0};
std::atomic<int32_t> g_drawCount{0};
// Older output windows that show the RMS (kind 2 with 0x2000): the playback path asks often.
std::atomic<int32_t> g_rmsMeters{0};
// Cached number of output windows, so that FeedOsciLevels can return early without walking the
// list.
std::atomic<int32_t> g_outputOscis{0};

// Recomputes both cached counts from the list. It has to run after a window is added, removed or
// given another kind, or the playback path acts on stale numbers. The sum is built in a local so
// that other threads never read a half-finished count.
void CountRmsMeters() {
    g_outputOscis = GetOsciWindowList().CountOsciWindows(true);
    int32_t n = 0;
    for (COsci* w : GetOsciWindowList().List(true))
        if (w->Kind() == 2 && (w->Settings()->flags & 0x2000)) ++n;
    g_rmsMeters = n;
}

}  // namespace

// ---------------------------------------------------------------------------
// Title bar and layout

OsciTitleBar OsciTitleLayout(int32_t width, bool input, int32_t slot, int32_t outputWindows) {
    OsciTitleBar t;
    // Each button appears only when the bar has room for it. OsciTitleHit tests the same widths,
    // 46 and 78, so the two must change together.
    t.setup = width > 46;
    t.reset = width > 78;
    if (width - 169 >= 0) {
        t.title = "Visualisation";
        if (input) {
            t.title += " (R)";
        } else if (outputWindows >= 2) {
            char n[16];
            std::snprintf(n, sizeof n, " %d", slot);
            t.title += n;
        }
        // The title starts just past the Reset divider at 64, plus half of the spare width: a
        // width of 200 gives 31 / 2 + 65 = 80.
        t.titleX = (width - 169) / 2 + 65;
    }
    return t;
}

// Returns 0 for the close box, 1 for Setup, 2 for Reset and 3 for the part that drags the window.
// The close box is tested first, so it wins where a narrow window makes the areas overlap. A
// button that is not drawn drags instead: at width 60, x = 40 gives 3.
int32_t OsciTitleHit(int32_t x, int32_t width) {
    if (x > width - 15) return 0;
    if (x <= 32) return width > 46 ? 1 : 3;
    if (x <= 64) return width > 78 ? 2 : 3;
    return 3;
}

RECT OsciPlotRect(int32_t width, int32_t height, int32_t kind, uint32_t flags) {
    RECT p{0, kOsciTitleHeight, width, height};
    if (flags & 0x2) {
        // The grid needs a margin of 10 at the left, and edges rounded down to multiples of 10. A
        // window of 333 by 215 gets a right edge of 310 and a bottom of 200.
        p.left = 10;
        p.right = (width - 20) / 10 * 10;
        p.bottom = (height - 10) / 10 * 10;
    }
    if (kind == 2 && (flags & 0x400)) {
        // Room for the value boxes: a column at the left, a row above (and below
        // without the grid's own margin).
        const bool grid = flags & 0x2, rms = flags & 0x2000;
        // Kept so that the column layout below can take back the inset at the right.
        const int32_t oldRight = p.right;
        p.left += 22 + (rms && !grid ? 1 : 0);
        if (!grid) p.right -= 22;
        p.top += 10;
        if (!grid) p.bottom -= 10;
        if (p.bottom - p.top > p.right - p.left && !rms) {
            // Two channels in columns: no row of maxima above them.
            p.top -= 10;
            p.right = oldRight;
        }
    }
    const int32_t w = p.right - p.left, h = p.bottom - p.top;
    if (kind == 1 || kind == 0) {
        // Whole grid cells, the plot centred in what is left.
        const int32_t nw = w / 10 * 10, nh = kind == 1 ? h / 10 * 10 : h / 8 * 8;
        p.left += (w - nw) / 2;
        p.top += (h - nh) / 2;
        p.right = p.left + nw;
        p.bottom = p.top + nh;
    }
    return p;
}

// ---------------------------------------------------------------------------
// The window

COsci::COsci(HWND parent, bool output, int32_t kind, int32_t extra, int32_t slot)
    : DialogWindow(kOsciDialog, parent), output_(output), slot_(slot), extra_(extra) {
    renderer_ = OsciRenderer::Create(slot, output ? 1 : 2);
    // A kind outside 0 to 4 leaves the type already held by the renderer's settings. The kind is
    // stored in both the settings and the renderer, and SetKind writes the two together as well.
    if (kind >= 0 && kind <= 4) {
        renderer_->settings->type = kind;
        renderer_->kind = kind;
    }
    renderer_->Reset(true);
    for (int32_t i = 0; i < 256; ++i) grey_[i] = GreyRampColour(i / 256.0);
    renderer_->BuildLevelColors();
}

// The renderer came from OsciRenderer::Create and goes back through its counterpart. The window
// list deletes the windows it holds, so callers must not delete a window they got from it.
COsci::~COsci() { OsciRenderer::Destroy(renderer_); }

bool COsci::OnInitDialog() {
    activated = OsciStamp();
    int32_t* r = Settings()->window;
    // The saved placement is left, top, right, bottom. An empty one is skipped, and the dialog
    // stays where it was created.
    if (r[2] > r[0] && r[3] > r[1])
        OsciFitToDesktop(r, RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)});
    // Tested again because fitting can empty the rectangle: a window saved wholly above the
    // desktop, top -100 and bottom -20, gets top 0 and keeps its bottom.
    if (r[2] > r[0] && r[3] > r[1]) {
        int32_t w = r[2] - r[0], h = r[3] - r[1];
        if (Kind() == 1) OsciSquareSize(&w, &h);
        MoveWindow(Handle(), r[0], r[1], w, h, true);
    }
    firstShow_ = false;
    RefreshPlacement();
    return true;
}

// Stores the real screen position in the window's settings and, for an output window, in the
// settings of its slot too. Without a handle the saved placement stays untouched, so this has to
// run before the window is destroyed.
void COsci::RefreshPlacement() {
    RECT r{};
    if (!Handle() || !GetWindowRect(Handle(), &r)) return;
    int32_t* w = Settings()->window;
    w[0] = r.left, w[1] = r.top, w[2] = r.right, w[3] = r.bottom;
    if (output_) {
        if (VisuSettings* s = OsciSlotSettings(true, slot_)) std::copy(w, w + 4, s->window);
    }
}

void OsciFitToDesktop(int32_t r[4], const RECT& desk) {
    // Overhang at the bottom moves the window up at full height: 900 to 1200 on a desktop 1080
    // high becomes 780 to 1080. The top is clamped afterwards, so a window taller than the desktop
    // still shows its title bar.
    if (r[3] > desk.bottom) {
        const int32_t up = r[3] - desk.bottom;
        r[1] -= up, r[3] -= up;
    }
    if (r[1] < desk.top) r[1] = desk.top;
    if (r[2] > desk.right) {
        const int32_t left = r[2] - desk.right;
        r[0] -= left, r[2] -= left;
    }
    if (r[2] < desk.left) r[2] = desk.right;
    if (r[0] < desk.left) r[0] = desk.left;
    else if (r[0] > desk.right) r[0] = desk.right - 200;
}

// A square plot for the phase display: the width is the mean of width and height (at
// least 80), the height that plus the title bar.
void OsciSquareSize(int32_t* width, int32_t* height) {
    // A window of 300 by 200 gives a plot 250 wide; one of 60 by 40 would give 50 and is raised to
    // 80.
    const int32_t w = std::max(80, (*width + *height) / 2);
    *width = w;
    *height = w + kOsciTitleHeight;
}

// Changes only the short side, across the bars, and returns the new screen rectangle without
// moving anything. For example, leaving the meter with top 500 and bottom 590 gives top 390, while
// top 100 and bottom 190 gives bottom 300.
RECT OsciPeakMeterResize(const RECT& r, bool enteringPeak, bool horizontalBars) {
    RECT n = r;
    const int32_t w = r.right - r.left, h = r.bottom - r.top;
    if (!enteringPeak) {
        // Leaving the peak meter: a thin window grows to 200 along its short side,
        // upwards or leftwards when there is room there.
        if (horizontalBars && h < 200) {
            if (r.top >= 200) n.top = r.bottom - 200;
            else n.bottom = r.top + 200;
        } else if (!horizontalBars && w < 200) {
            if (r.left >= 200) n.left = r.right - 200;
            else n.right = r.left + 200;
        }
        return n;
    }
    // Entering the meter thins the window to 90 high or 100 wide. The bottom or right edge stays
    // put if there is room before it; otherwise the top or left edge does.
    if (horizontalBars && h > 90) {
        if (r.top >= 90) n.top = r.bottom - 90;
        else n.bottom = r.top + 90;
    } else if (!horizontalBars && w > 100) {
        if (r.left >= 100) n.left = r.right - 100;
        else n.right = r.left + 100;
    }
    return n;
}

void COsci::SetKind(int32_t kind) {
    if (kind < 0 || kind > 4) return;
    VisuSettings* s = Settings();
    // Read before the type is overwritten, since both the resize and the analysis reset below
    // depend on the change and not on the new kind alone.
    const bool wasPeak = s->type == 2;
    // The bar orientation before the change decides how the window's size follows.
    if ((kind == 2) != wasPeak && Handle()) {
        RECT r{};
        GetWindowRect(Handle(), &r);
        // A renderer with no valid layout yet is treated as having horizontal bars.
        const RECT n = OsciPeakMeterResize(r, kind == 2, renderer_->Horizontal() || !renderer_->IsLayoutValid());
        if (n.left != r.left || n.top != r.top || n.right != r.right || n.bottom != r.bottom)
            MoveWindow(Handle(), n.left, n.top, n.right - n.left, n.bottom - n.top, true);
    }
    s->type = kind;
    renderer_->kind = kind;
    // The kinds share one peakMax. Kind 3 sets it to -6, so kinds 2 and 0 lift a negative value
    // back to 0.
    if (kind == 2 && s->peakMax < 0) s->peakMax = 0;
    if (kind == 3) s->peakMax = -6;
    if (kind == 0 && s->peakMax < 0) s->peakMax = 0;
    // Runs after the resize above and reads the window afresh: a horizontal meter of 300 by 90
    // first grows to 300 by 200 and is then squared to a width of 250.
    if (kind == 1 && Handle()) {
        RECT r{};
        GetWindowRect(Handle(), &r);
        int32_t w = r.right - r.left, h = r.bottom - r.top;
        OsciSquareSize(&w, &h);
        MoveWindow(Handle(), r.left, r.top, w, h, true);
    }
    renderer_->BuildLevelColors();
    renderer_->Reset(true);
    // Drops the old layout, which no longer fits the new kind, so that drawing starts again from a
    // full repaint.
    renderer_->layoutValid = false;
    // Clears the analyses of both sides, whichever side this window is on, so that the meter does
    // not start from old peaks.
    if (kind == 2 && !wasPeak) {
        GetOsciAnalysis(1)->Reset(true);
        GetOsciAnalysis(2)->Reset(true);
    }
    CountRmsMeters();
    if (Handle()) InvalidateRect(Handle(), nullptr, false);
}

// Requests only the work the kind needs: a spectrum for 3 and 4, samples for 0 and 1, peaks for 2.
// The result is the matching length, or the frame count for the peaks, and 0 if there is no
// analysis for this side.
int32_t COsci::Analyse(const void* block, int32_t frames, int32_t format) {
    OsciAnalysis* a = GetOsciAnalysis(FeedKind());
    if (!a) return 0;
    const int32_t kind = Kind();
    OsciFeedRequest q;
    q.block = block, q.frames = frames, q.format = format, q.settings = Settings();
    q.fft = kind == 3 || kind == 4;
    q.samples = kind == 0 || kind == 1;
    q.peaks = kind == 2;
    a->FeedBlock(q);
    int32_t result = q.fft ? a->spectrumLength : q.samples ? a->sampleCount : frames;
    if (q.fft && result >= 512) {
        const uint32_t now = VisuMsClock()();
        // Turns the time since the last analysis into a factor, so that decay does not depend on
        // the tick rate: 100 ms with a peakDecay of 500 gives exp(-0.2), about 0.82. Two calls in
        // the same millisecond use 0.9, as the formula would give 1 and no decay. The floor of 1
        // prevents a division by zero.
        const double decay = now == lastAnalysis ? 0.9 : std::exp(-static_cast<double>(now - lastAnalysis) / std::max(1, Settings()->peakDecay));
        lastAnalysis = now;
        if (Settings()->flags & 0x10) {
            // The band edges belong to one spectrum length, so a new length needs new edges before
            // the bands are summed.
            if (result != lastResult) renderer_->BuildBandEdges();
            renderer_->SumBands(result, decay);
        }
    }
    lastResult = result;
    return result;
}

// Paints the whole window, for WM_PAINT and for ticks that find a changed layout. It covers the
// full client area, which is why WM_ERASEBKGND has nothing to erase.
void COsci::PaintInto(pg::DC* dc, int32_t width, int32_t height) {
    // The title bar.
    const RECT bar{0, 0, width, kOsciTitleHeight};
    dc->FillSolidRect(&bar, 0x505050);
    const OsciTitleBar t = OsciTitleLayout(width, !output_, slot_, GetOsciWindowList().CountOsciWindows(true));
    pg::Font font("MS Sans Serif", -11, pg::FW_NORMAL);
    pg::HFONT old = dc->SelectObject(&font);
    dc->SetBkMode(pg::TRANSPARENT);
    dc->SetTextColor(0xFAFAFA);
    if (t.setup) {
        dc->TextOut(1, 0, "Setup");
        dc->FillSolidRect(32, 1, 1, kOsciTitleHeight - 2, 0xFAFAFA);
    }
    if (t.reset) {
        dc->TextOut(34, 0, "Reset");
        dc->FillSolidRect(64, 1, 1, kOsciTitleHeight - 2, 0xFAFAFA);
    }
    if (!t.title.empty()) {
        RECT tr{t.titleX, 0, t.titleX + 90, kOsciTitleHeight};
        dc->DrawText(t.title, &tr, pg::DT_CENTER | pg::DT_SINGLELINE | pg::DT_VCENTER | pg::DT_NOPREFIX);
    }
    // The close box: a cross in the last 15 pixels.
    const int32_t cx = width - 15;
    dc->FillSolidRect(cx, 1, 14, kOsciTitleHeight - 2, 0x707070);
    // Both diagonals cover offsets 3 to 10: the first runs left to right, the second starts at 13
    // - 3 = 10 and runs back.
    for (int32_t i = 3; i < 11; ++i) {
        dc->SetPixel(cx + i, i, 0xFAFAFA);
        dc->SetPixel(cx + 13 - i, i, 0xFAFAFA);
    }
    // The previous font goes back in before the local font is destroyed, since a GDI object must
    // not be deleted while selected.
    dc->SelectObject(old);
    // The plot.
    const RECT body{0, kOsciTitleHeight, width, height};
    dc->FillSolidRect(&body, 0xC0C0C0);
    // DrawTick computes its rectangle from the same size, kind and flags and compares it with the
    // renderer's plot. If the two calls differed, each tick would become a full repaint.
    renderer_->SetPlotRect(OsciPlotRect(width, height, Kind(), Settings()->flags));
    renderer_->BuildLevelColors();
    renderer_->painted = false;
    // The peak meter draws its scale over its bars itself.
    if (Kind() != 2) renderer_->DrawScales(dc, true);
    renderer_->Paint(dc, 4096);
}

// Paints one step over the standing picture and falls back to PaintInto when the plot rectangle
// has changed, as after a resize or a change of flags.
void COsci::DrawTick(pg::DC* dc, int32_t frames) {
    RECT r{};
    GetClientRect(Handle(), &r);
    const RECT plot = OsciPlotRect(r.right, r.bottom, Kind(), Settings()->flags);
    if (!renderer_->IsLayoutValid() || std::memcmp(&plot, &renderer_->plot, sizeof plot) != 0) {
        // A changed layout: the whole window first.
        PaintInto(dc, r.right, r.bottom);
        return;
    }
    // A tick that pacing skips leaves the picture standing: nothing is cleared then.
    if (!renderer_->PaintDue()) return;
    // The spectrogram, the peak meter and the linear spectroscope paint over what stands
    // (the spectroscope's columns whole): only the other kinds clear their plot first.
    const bool linearSpectrum = Kind() == 3 && !(Settings()->flags & 0x10);
    if (Kind() != 4 && Kind() != 2 && !linearSpectrum) renderer_->DrawScales(dc, true);
    renderer_->Paint(dc, frames);
}

void COsci::Close() {
    // The flag and the placement are updated before the list copies the settings into the slot, so
    // the slot receives both. The object outlives DestroyWindow because the list only moves it to
    // its closed windows.
    Settings()->flags &= ~0x1u;
    RefreshPlacement();
    GetOsciWindowList().OnOsciWindowClosed(this);
    DestroyWindow();
}

void COsci::OnOK() {
    // For an input window OK also ends recording input, stopping the unit before closing it.
    // OnCancel, which the close box uses, leaves the unit as it is.
    if (!output_) {
        AudioInUnit& unit = GetAudioInUnits()[0];
        StopAIU(&unit);
        CloseAIU(&unit);
    }
    OnCancel();
}

void COsci::OnCancel() {
    OsciWindowList& list = GetOsciWindowList();
    // The first output window stays while other output windows exist.
    if (output_ && slot_ == 1 && list.CountOsciWindows(true) > 1) return;
    // Fetched first, because after Close there is no window left to ask for its parent.
    const HWND parent = GetParent(Handle());
    Close();
    if (parent) PostMessage(parent, 1152, 0, 0);
}

intptr_t COsci::OnMessage(UINT msg, WPARAM w, LPARAM l, bool* handled) {
    switch (msg) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            // BeginPaint and EndPaint must both run even if nothing is drawn: they validate the
            // update region, and without that Windows keeps sending WM_PAINT.
            HDC dc = BeginPaint(Handle(), &ps);
            if (dc) {
                RECT r;
                GetClientRect(Handle(), &r);
                PaintInto(dc, r.right, r.bottom);
            }
            EndPaint(Handle(), &ps);
            *handled = true;
            return 0;
        }
        case WM_ERASEBKGND: *handled = true; return 1;
        case WM_ACTIVATE:
            // Activation makes this the newest window, and so the candidate for the current one.
            if (LOWORD(w) != WA_INACTIVE) activated = OsciStamp();
            return 0;
        case WM_MOVE:
            // The frame hears of a move of the active analysis window.
            if (GetActiveWindow() == Handle())
                if (HWND parent = GetParent(Handle())) PostMessage(parent, 1153, 0, 0);
            return 0;
        case WM_KEYDOWN:
            // The space bar starts or stops playback of the current project.
            if (w == VK_SPACE) {
                if (GI && GI->gi_CurrentProject) MySpace(GI->gi_CurrentProject, 0);
                *handled = true;
            }
            return 0;
        case WM_LBUTTONDOWN: {
            const POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
            // Only the title bar reacts to the left button; a press on the plot stays unhandled.
            if (p.y >= kOsciTitleHeight) return 0;
            RECT r;
            GetClientRect(Handle(), &r);
            *handled = true;
            switch (OsciTitleHit(p.x, r.right)) {
                case 0: OnCancel(); break;
                case 1: {
                    if (!OsciMenuPressCounts(this, GetMessageTime())) break;
                    POINT s = p;
                    ClientToScreen(Handle(), &s);
                    ShowOsciPopupMenu(this, s);
                    break;
                }
                case 2: ResetOsciWindows(true, true); break;
                default:
                    // Remembers cursor and window in screen coordinates. The capture keeps mouse
                    // moves coming when the cursor leaves the window.
                    dragging_ = true;
                    GetCursorPos(&dragCursor_);
                    GetWindowRect(Handle(), &dragWindow_);
                    SetCapture(Handle());
                    break;
            }
            return 0;
        }
        case WM_MOUSEMOVE: {
            if (!dragging_) return 0;
            POINT c;
            GetCursorPos(&c);
            // Adds the whole cursor movement to the starting position, so errors do not build up:
            // a left edge of 400 with the cursor gone from 500 to 530 gives 430. Client
            // coordinates would not do, as they shift with the window.
            MoveWindow(Handle(), dragWindow_.left + c.x - dragCursor_.x, dragWindow_.top + c.y - dragCursor_.y,
                       dragWindow_.right - dragWindow_.left, dragWindow_.bottom - dragWindow_.top, true);
            *handled = true;
            return 0;
        }
        case WM_LBUTTONUP:
            if (dragging_) {
                dragging_ = false;
                ReleaseCapture();
                RefreshPlacement();
                *handled = true;
            }
            return 0;
        case WM_RBUTTONDOWN: {
            *handled = true;
            if (!OsciMenuPressCounts(this, GetMessageTime())) return 0;
            POINT s{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
            ClientToScreen(Handle(), &s);
            ShowOsciPopupMenu(this, s);
            *handled = true;
            return 0;
        }
        default: return 0;
    }
}

// ---------------------------------------------------------------------------
// The list

OsciWindowList& GetOsciWindowList() {
    static OsciWindowList list;
    return list;
}

OsciWindowList::~OsciWindowList() {
    DeleteClosed();
    for (COsci* w : output_) delete w;
    for (COsci* w : input_) delete w;
}

// Closed windows wait here because a window can be closed from its own message handler, with its
// member functions still on the stack. They are freed at the next CreateOsciWindow or CloseAll, or
// with the list, so none of these may be reached from inside a closed window's method.
void OsciWindowList::DeleteClosed() {
    for (COsci* w : closed_) delete w;
    closed_.clear();
}

void OsciWindowList::CloseAll() {
    for (bool side : {true, false})
        while (!List(side).empty()) {
            // Taken off the list before it is destroyed, so that code running during the
            // destruction does not find it there. COsci::Close is not called, so flag 0x1 is not
            // cleared here.
            COsci* w = List(side).back();
            List(side).pop_back();
            if (w->Handle()) w->DestroyWindow();
            closed_.push_back(w);
        }
    DeleteClosed();
    CountRmsMeters();
}

// A negative kind means the slot's stored kind or a default, and a slot below 1 means the lowest
// free one. Asking for an output slot already in use returns its open window. The result is
// nullptr at the limit or when creation fails; otherwise the list owns the window.
COsci* OsciWindowList::CreateOsciWindow(HWND parent, bool output, int32_t kind, int32_t extra, int32_t slot) {
    DeleteClosed();
    std::vector<COsci*>& list = List(output);
    if (static_cast<int32_t>(list.size()) >= kOsciMax[output ? 1 : 0]) {
        ShowMessage(LoadResString(kNoMoreOsciWindowsString, "No more Visualization Windows can be opened."),
                    MB_OK | MB_ICONINFORMATION);
        return nullptr;
    }
    if (slot < 1) slot = FreeOsciSlot(output);
    else if (output)
        if (COsci* w = FindOsciWindow(1, nullptr, slot)) return w;
    if (slot < 1) return nullptr;
    if (kind < 0) {
        const VisuSettings* s = OsciSlotSettings(output, slot);
        kind = s && s->type >= 0 && s->type <= 4 ? s->type : output ? PickOsciKind(true) : 2;
    }
    // A slot that never held an older window's kind gives the peak meter, the first of
    // the order.
    if (kind < 0 || kind > 4) kind = 2;
    auto* w = new COsci(parent, output, kind, extra, slot);
    if (!output && slot == 1 && kind == 2) {
        VisuSettings* first = OsciSlotSettings(false, 1);
        // Set before Create, so that the first layout already has the value boxes (0x400) and no
        // RMS (0x2000).
        if (first->type < 0) w->Settings()->flags = (w->Settings()->flags & ~0x2000u) | 0x400u;
    }
    if (!w->Create()) {
        // The window is not in any list yet, so it is deleted directly.
        delete w;
        return nullptr;
    }
    ShowWindow(w->Handle(), SW_SHOW);
    list.push_back(w);
    w->activated = OsciStamp();
    CountRmsMeters();
    return w;
}

// Searches the output windows when which is 1, otherwise the input windows. Passing the last
// result as after continues the search, and slot 0 matches any slot. If after is no longer in the
// list, the search ends with nullptr.
COsci* OsciWindowList::FindOsciWindow(int32_t which, COsci* after, int32_t slot) {
    std::vector<COsci*>& list = List(which == 1);
    auto it = list.begin();
    if (after) {
        it = std::find(list.begin(), list.end(), after);
        if (it != list.end()) ++it;
    }
    for (; it != list.end(); ++it)
        if (slot == 0 || (*it)->Slot() == slot) return *it;
    return nullptr;
}

void OsciWindowList::OnOsciWindowClosed(COsci* w) {
    // Saves the window's settings in its slot for the next window opened there, unless both are
    // the same object.
    if (VisuSettings* s = OsciSlotSettings(w->Output(), w->Slot())) {
        if (s != w->Settings()) *s = *w->Settings();
    }
    std::vector<COsci*>& list = List(w->Output());
    auto it = std::find(list.begin(), list.end(), w);
    if (it == list.end()) return;
    list.erase(it);
    closed_.push_back(w);
    CountRmsMeters();
}

// Compares stamps by signed difference, so the order survives a wrap of the tick count: 0x11 is
// newer than 0xFFFFFFF1 by 0x20. On a tie the window found first stays, output windows before
// input ones.
COsci* OsciWindowList::Newest() {
    COsci* best = nullptr;
    for (bool side : {true, false})
        for (COsci* w : List(side))
            if (!best || static_cast<int32_t>(w->activated - best->activated) > 0) best = w;
    return best;
}

// The limit tested is that of the newest window's side; with no window open there is always room.
bool OsciWindowList::CanOpenOsciWindow() {
    COsci* n = Newest();
    if (!n) return true;
    return CountOsciWindows(n->Output()) < kOsciMax[n->Output() ? 1 : 0];
}

// Returns the lowest unused number, or 0 when all are taken: with 1 and 3 in use it gives 2.
int32_t OsciWindowList::FreeOsciSlot(bool output) {
    for (int32_t s = 1; s <= kOsciMax[output ? 1 : 0]; ++s) {
        bool used = false;
        for (COsci* w : List(output)) used = used || w->Slot() == s;
        if (!used) return s;
    }
    return 0;
}

// Picks the first kind not yet shown on that side: with 2 and 3 open it gives 1. With no output
// window, or with all five kinds shown, it returns slot one's stored type, which may be negative;
// CreateOsciWindow then falls back to 2.
int32_t OsciWindowList::PickOsciKind(bool output) {
    const int32_t slotOne = OsciSlotSettings(true, 1)->type;
    if (List(output).empty()) return output ? slotOne : 2;
    for (int32_t k : {2, 3, 1, 0, 4}) {
        bool shown = false;
        for (COsci* w : List(output)) shown = shown || w->Kind() == k;
        if (!shown) return k;
    }
    return slotOne;
}

// ---------------------------------------------------------------------------
// The current window over both generations

namespace {

// Which generation is newer: the older window, when its stamp is later (a missing
// window counts as 0).
bool OlderWindowIsCurrent(COsci** older, VisuDisplay** feed) {
    *older = GetOsciWindowList().Newest();
    *feed = GetNewestVisualisation();
    // The null tests below are needed besides the zeros: a stamp beyond half the 32-bit range
    // minus 0 is negative and would lose to a missing window. Equal stamps go to the newer
    // generation.
    const uint32_t a = *older ? (*older)->activated : 0, b = *feed ? (*feed)->activated : 0;
    return *older && (!*feed || static_cast<int32_t>(a - b) > 0);
}

}  // namespace

COsci* GetCurrentOsciWindow() {
    COsci* o;
    VisuDisplay* f;
    return OlderWindowIsCurrent(&o, &f) ? o : nullptr;
}

VisuSettings* GetCurrentVisualisationSettings() {
    COsci* o;
    VisuDisplay* f;
    if (OlderWindowIsCurrent(&o, &f)) {
        // Brings the stored placement up to date first, so the caller sees where the window is
        // now.
        o->RefreshPlacement();
        return o->Settings();
    }
    return f ? &f->settings : nullptr;
}

int32_t GetCurrentVisualisationType() {
    COsci* o;
    VisuDisplay* f;
    if (OlderWindowIsCurrent(&o, &f)) return o->Kind();
    if (f) return f->settings.type;
    return OsciSlotSettings(true, 1)->type;
}

void SetCurrentVisualisationKind(int32_t kind) {
    COsci* o;
    VisuDisplay* f;
    if (OlderWindowIsCurrent(&o, &f)) o->SetKind(kind);
    else if (f) f->ChangeKind(kind);
}

void PrepareOsciPopupMenu(HMENU popup) {
    if (!popup) return;
    // The setup files follow "Load Setup..." (no palette files here); the frame adds
    // the device list.
    HMENU owner = nullptr;
    int position = 0;
    if (FindMenuCommand(popup, 33859, &owner, &position) && owner)
        AppendPresetFileMenu(owner, "vis", nullptr, 0, -1, 0, nullptr);
    if (GetVisuWindowHooks().analysisMenuOpened) GetVisuWindowHooks().analysisMenuOpened(popup);
}

void PostAnalysisMenuCommand(HWND owner, int chosen) {
    // The hook hears of the closing before the command is posted, and also when the menu was
    // dismissed (chosen is 0). Posting lets the menu code return first; IsWindow covers an owner
    // that vanished while the menu was open.
    if (GetVisuWindowHooks().analysisMenuClosed) GetVisuWindowHooks().analysisMenuClosed(chosen != 0);
    if (chosen && owner && IsWindow(owner)) PostMessage(owner, WM_COMMAND, MAKEWPARAM(static_cast<uint32_t>(chosen), 0), 0);
}

void ShowOsciPopupMenu(COsci* window, POINT screen) {
    if (!window || !window->Handle()) return;
    // The menu acts on the current window: this one.
    window->activated = OsciStamp();
    HMENU menu = plat::res::LoadNamedMenuResource("POPUP_OSZI");
    if (!menu) return;
    HMENU popup = GetSubMenu(menu, 0);
    if (!popup) popup = menu;
    PrepareOsciPopupMenu(popup);
    HWND parent = GetParent(window->Handle());
    // TrackPopupMenu runs its own message loop, so presses can arrive while it is open. The -1
    // makes OsciMenuPressCounts refuse them, and the time stored afterwards refuses presses made
    // before the menu closed.
    window->menuClosedAt = -1;
    const HWND owner = parent ? parent : window->Handle();
    // TPM_RETURNCMD returns the chosen command here instead of sending it to the owner, so that
    // PostAnalysisMenuCommand can post it after the menu is destroyed.
    const int chosen = TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD, screen.x - 10,
                                      screen.y - 22, owner);
    window->menuClosedAt = ClockNow();
    DestroyMenu(menu);
    PostAnalysisMenuCommand(owner, chosen);
}

COsci* FindActiveOsciWindow() { return nullptr; }


COsci* OpenOlderVisualisation(bool output) {
    OsciWindowList& list = GetOsciWindowList();
    HWND parent = GetVisualisationParent();
    if (COsci* n = list.Newest(); n && n->Handle()) parent = GetParent(n->Handle());
    // Kind -1 and slot 0 leave both choices to CreateOsciWindow.
    COsci* w = list.CreateOsciWindow(parent, output, -1, 0, 0);
    if (w) w->activated = OsciStamp();
    return w;
}

void OpenNewVisualisation() {
    COsci* o;
    VisuDisplay* f;
    // With Shift the older window opens, on the side of the current window (input when
    // that is an input window).
    if (GetKeyState(VK_SHIFT) < 0) {
        const bool older = OlderWindowIsCurrent(&o, &f);
        // With no window of either generation this is false, so an output window opens.
        const bool input = older ? !o->Output() : f && f->feed == &InputFeed();
        OpenOlderVisualisation(!input);
        return;
    }
    if (OlderWindowIsCurrent(&o, &f)) {
        OsciWindowList& list = GetOsciWindowList();
        // A full side gives slot 0, but CreateOsciWindow tests its limit first and shows its
        // message.
        const int32_t slot = list.FreeOsciSlot(true);
        const int32_t kind = list.PickOsciKind(true);
        RECT before{};
        const bool known = o->Handle() && GetWindowRect(o->Handle(), &before);
        COsci* w = list.CreateOsciWindow(GetParent(o->Handle()), true, kind, 0, slot);
        // The new window is set 15 pixels right and down from the current one, at the same size. A
        // window in slot 1 keeps its own place instead.
        if (w && slot != 1 && known) {
            MoveWindow(w->Handle(), before.left + 15, before.top + 15, before.right - before.left,
                       before.bottom - before.top, true);
            w->RefreshPlacement();
        }
        return;
    }
    if (f) f->OpenCopy();
}

void FeedOsciInputWindow(const void* data, int32_t bytes, int32_t dataMode) {
    COsci* w = GetOsciWindowList().FindOsciWindow(2, nullptr, 1);
    if (!w || !w->Handle() || !data || bytes <= 0) return;
    // The mode sets the bytes per frame and the format code for Analyse. In mode 4 a block of
    // 12288 bytes is 2048 frames, cut to 1024 below for all kinds but the peak meter. Bytes short
    // of a whole frame are dropped.
    const int32_t frameBytes = dataMode == 4 ? 6 : dataMode == 5 ? 8 : 4;
    const int32_t code = dataMode == 4 ? 8 : dataMode == 5 ? 16 : 0;
    int32_t frames = bytes / frameBytes;
    // The peak meter takes the whole block (its peaks are the unit's block peaks).
    if (w->Kind() != 2) frames = std::min(frames, dataMode == 4 || dataMode == 5 ? 1024 : 2048);
    w->Analyse(data, frames, code);
    if (HDC dc = GetDC(w->Handle())) {
        w->DrawTick(dc, frames);
        ReleaseDC(w->Handle(), dc);
    }
    // Decays after drawing, so that a new peak is shown once at full height.
    if (w->Kind() == 2) GetOsciAnalysis(2)->Decay(-1, nullptr);
}

void StoreVisualisationDefaults() {
    COsci* o;
    VisuDisplay* f;
    const VisuDefaultsStore& store = GetVisuDefaultsStore();
    if (OlderWindowIsCurrent(&o, &f)) {
        o->RefreshPlacement();
        // The letter keeps the defaults of the two sides apart, P for output and R for input. The
        // save hook is optional.
        if (store.save) store.save(o->Settings(), o->Output() ? 'P' : 'R');
        if (o->Handle()) InvalidateRect(o->Handle(), nullptr, false);
        return;
    }
    if (!f) return;
    if (f->dialog && f->dialog->Handle()) {
        RECT r{};
        if (GetWindowRect(f->dialog->Handle(), &r)) {
            // Refreshes the stored placement from the live dialog, as RefreshPlacement does for
            // the older windows, so that the saved defaults hold the current position.
            f->settings.window[0] = r.left, f->settings.window[1] = r.top;
            f->settings.window[2] = r.right, f->settings.window[3] = r.bottom;
        }
    }
    if (store.save) store.save(&f->settings, f->GetFeedLetter());
    RedrawCurrentVisualisation();
}

bool CanOpenNewVisualisation() {
    COsci* o;
    VisuDisplay* f;
    if (!OlderWindowIsCurrent(&o, &f) && f) return f->CanOpenCopy();
    return GetOsciWindowList().CanOpenOsciWindow();
}

// The output analysis is always reset. With newestOnly just the newest window's renderer follows,
// even on the input side; otherwise all output windows follow except those of kind 4, whose
// picture stays.
void ResetOsciWindows(bool full, bool newestOnly) {
    GetOsciAnalysis(1)->Reset(full);
    OsciWindowList& list = GetOsciWindowList();
    COsci* newest = list.Newest();
    for (COsci* w : list.List(true)) {
        if (newestOnly ? w != newest : w->Kind() == 4) continue;
        w->Renderer()->Reset(full);
        if (w->Handle()) InvalidateRect(w->Handle(), nullptr, false);
    }
    if (newestOnly && newest && !newest->Output()) {
        newest->Renderer()->Reset(full);
        if (newest->Handle()) InvalidateRect(newest->Handle(), nullptr, false);
    }
}

// ---------------------------------------------------------------------------
// The playback path

void ReportAudibleBuffer(int32_t count, int32_t bufferNumber) {
    if (count == -2) {
        g_audibleIndex = -1;
        g_audibleRunning = false;
    } else {
        // While running, the index is the buffer after the reported one, wrapping at the end: with
        // 4 buffers, 1 gives 2 and 3 gives 0. Before that, a positive count gives index 0, and the
        // count that reaches the last buffer starts the running state. Count 0 gives -1, which
        // makes OsciTimerTick do nothing.
        if (g_audibleRunning) {
            const int32_t next = count + 1;
            g_audibleIndex = next >= bufferNumber ? 0 : next;
        } else if (count > 0) {
            g_audibleIndex = 0;
            if (count + 1 == bufferNumber) g_audibleRunning = true;
        } else if (count == 0) {
            g_audibleIndex = -1;
        }
        g_audibleStart = plat::os::GetTickCount();
    }
    g_drawCount = 0;
}

int32_t AudibleBufferIndex() { return g_audibleIndex; }
bool AudibleBufferRunning() { return g_audibleRunning; }

void FeedOsciLevels(int32_t left, int32_t right, int32_t frames) {
    // Cheap when no older output window is open: nothing is analysed.
    if (g_outputOscis.load(std::memory_order_relaxed) == 0) return;
    OsciAnalysis* a = GetOsciAnalysis(1);
    // The block's samples are not at hand here: with an RMS meter open the power is
    // estimated from the peak (a sine's half of its square), else it is not summed.
    const bool rms = IsOsciRmsMeterOpen();
    // Squares the peak, scaled by 1 / 32768: 16384 gives 8192, and over 512 frames the power added
    // is 8192 * 512 / 2 = 2097152.
    const double l = left * (left / 32768.0), r = right * (right / 32768.0);
    a->AddPeak(0, static_cast<float>(left), rms ? l * frames / 2 : 0.0, frames);
    a->AddPeak(1, static_cast<float>(right), rms ? r * frames / 2 : 0.0, frames);
}

bool IsOsciRmsMeterOpen() { return g_rmsMeters.load(std::memory_order_relaxed) > 0; }

void OsciTimerTick(const void* buffer, int32_t bytes, int32_t format, int32_t rate) {
    if (g_audibleIndex < 0 || !buffer || bytes <= 0) return;
    const int32_t frameBytes = format == 4 ? 6 : (format == 5 || format == 16) ? 8 : 4;
    // The largest power of two in bytes that fits both the buffer and 8192: 6000 bytes give 4096.
    int32_t window = 1;
    while (window * 2 <= bytes && window * 2 <= 8192) window *= 2;
    const uint32_t since = plat::os::GetTickCount() - g_audibleStart;
    // Elapsed time becomes a byte offset: 20 ms at 44100 with 4-byte frames is 882 * 4 = 3528. The
    // 64-bit product cannot overflow after a long gap between reports.
    int64_t start = static_cast<int64_t>(since) * rate / 1000 * frameBytes;
    // Clamping keeps the window inside the buffer, and the division rounds down to a whole frame
    // so that channels do not swap. With 10000 bytes and a window of 8192, offset 3528 becomes
    // 1808, or 1806 with 6-byte frames.
    start = std::clamp<int64_t>(start, 0, std::max(0, bytes - window)) / frameBytes * frameBytes;
    const int32_t code = format == 4 ? 8 : (format == 5 || format == 16) ? 16 : 0;
    for (COsci* w : GetOsciWindowList().List(true)) {
        if (!w->Handle() || !IsWindowVisible(w->Handle())) continue;
        // At most 4096 bytes are analysed: 1024 frames of 4 bytes, 682 of 6 or 512 of 8.
        const int32_t frames = std::min(window, 4096) / frameBytes;
        w->Renderer()->rate = rate;
        w->Analyse(static_cast<const uint8_t*>(buffer) + start, frames, code);
        // Drawn into the window at once: the spectrogram adds a column to what is
        // there, which a full repaint would clear.
        if (HDC dc = GetDC(w->Handle())) {
            w->DrawTick(dc, frames);
            ReleaseDC(w->Handle(), dc);
        }
    }
    // Output windows share this analysis, so it decays once per tick after all have drawn; inside
    // the loop, more windows would mean faster decay.
    GetOsciAnalysis(1)->Decay(-1, nullptr);
    ++g_drawCount;
}
