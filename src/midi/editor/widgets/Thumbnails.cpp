// Waveform thumbnails of a wave project, strip by strip, for the tempo wizard's view.
#include "midi/editor/widgets/Thumbnails.h"

#include <algorithm>
#include <cstring>

#include "engine/Lists.h"
#include "platform/gfx/Objects.h"
#include "platform/win/dialogs/DialogClass.h"

namespace pg = plat::gfx;
namespace pw = plat::win;

// One instance for the whole program, created on the first call and returned by reference so it
// can be filled in. Its pointers start null, and the drawing code below tests each before calling
// it.
ThumbnailServices& GetThumbnailServices() {
    static ThumbnailServices s;
    return s;
}

ThumbnailColourPair& ThumbnailColours() {
    static ThumbnailColourPair c;
    return c;
}

namespace {

// A null project counts as not being a wave project.
bool ThumbnailOfWaveProject(const ProjektInfo* pi) { return pi && pi->pi_Kind == 1; }

// The sound channels of the project: its tracks, an interleaved stereo track counting two.
int32_t ThumbnailSoundChannels(ProjektInfo* pi) {
    int32_t n = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) n += t->si_Channels == 2 ? 2 : 1;
    return n;
}

// The display marked as drawn: its range and values are what the view shows now.
void RememberThumbnailDrawn(TrackDisplay* d) {
    d->td_ViewWords[0] = d->td_VisibleStart;
    d->td_ViewWords[1] = d->td_VisibleEnd;
    // The two values are copied bit for bit, without conversion, so a later comparison with these
    // words must use the raw bits too.
    std::memcpy(&d->td_ViewWords[2], &d->td_TopValue, 4);
    std::memcpy(&d->td_ViewWords[3], &d->td_BottomValue, 4);
    d->td_ViewWords[4] = d->td_Flags;
}

}  // namespace

void FillRectNoBorder(pg::HDC dc, ProjektInfo*, const pg::RECT& r, pg::COLORREF colour) {
    // The colour none means leave the surface as it is, so no brush is made.
    if (!dc || colour == kThumbnailNoColour) return;
    pg::HBRUSH brush = pg::CreateSolidBrush(colour);
    dc->FillRect(&r, brush);
    pg::DeleteObject(brush);
}

void FillThumbnailBackground(pg::HDC dc, ProjektInfo* pi, const TrackDisplay& d, pg::COLORREF colour) {
    // FillRect leaves out the right and bottom edges: left 1 and width 298 give right 301, which
    // paints columns 1 to 300.
    FillRectNoBorder(dc, pi, pg::RECT{d.td_Left, d.td_Top, d.td_Left + d.td_Width + 2, d.td_Top + d.td_Height + 1},
                     colour);
}

void DrawChannelWaveform(pg::HDC dc, ProjektInfo* pi, SampleInfo* channel, const TrackDisplay& display,
                         pg::COLORREF colour, pg::COLORREF background, uint32_t options) {
    const ThumbnailServices& s = GetThumbnailServices();
    if (!channel || !s.paintWaveform) return;
    // All conditions must hold for two halves; a missing separateStereo service means one
    // undivided waveform.
    const bool halves = ThumbnailOfWaveProject(pi) && channel->si_Channels == 2 && s.separateStereo &&
                        s.separateStereo(pi) && !(options & 1);
    if (!halves) {
        s.paintWaveform(pi, channel, display, dc, colour, background, 1.0f, false);
        return;
    }
    // The halves are laid out in a copy, so the caller's display keeps its geometry. The division
    // rounds down: a height of 101 gives two halves of 50, the second starting 50 below the top.
    TrackDisplay half = display;
    half.td_Height = display.td_Height / 2;
    s.paintWaveform(pi, channel, half, dc, colour, background, 1.0f, false);
    half.td_Top = display.td_Top + half.td_Height;
    s.paintWaveform(pi, channel, half, dc, colour, background, 1.0f, true);
}

ThumbnailDrawn DrawThumbnailWaveform(pg::HDC dc, ProjektInfo* pi, SampleInfo* channel, const TrackDisplay& display,
                                     pg::COLORREF colour) {
    ThumbnailDrawn drawn;
    if (!channel) return drawn;
    // Widened to 64 bits so that neither the difference nor the product with 128 can overflow.
    const int64_t span = int64_t(display.td_VisibleEnd) - display.td_VisibleStart;
    SampleInfo* peaks = channel->si_PeakSample;
    // At width 300 the limit is 38400 samples: a span of exactly that is still drawn from the
    // channel, 38401 from the peaks. A channel without a peak level is drawn at full resolution
    // whatever the span.
    if (peaks && int64_t(display.td_Width) * 128 < span) {
        // More than 128 samples a pixel: the reduced level (one value per 128 samples),
        // or the level below it when that one still holds more than 128 a pixel.
        TrackDisplay copy = display;
        // Positions on a peak level count its values, so the range must shrink with the level;
        // sample 12800 is value 100.
        copy.td_VisibleStart /= 128;
        copy.td_VisibleEnd /= 128;
        // The same test on the reduced range. At width 300 it passes above 38400 values, about 4.9
        // million samples, and the range is then divided by 16384 in total.
        if (peaks->si_PeakSample && int64_t(copy.td_Width) * 128 < int64_t(copy.td_VisibleEnd) - copy.td_VisibleStart) {
            peaks = peaks->si_PeakSample;
            copy.td_VisibleStart /= 128;
            copy.td_VisibleEnd /= 128;
        }
        // The result still has a null level here, which tells the caller that nothing was drawn.
        if (colour == kThumbnailNoColour) return drawn;
        DrawChannelWaveform(dc, pi, peaks, copy, colour, kThumbnailNoColour, 0);
        drawn.level = peaks;
        drawn.start = copy.td_VisibleStart;
        drawn.end = copy.td_VisibleEnd;
        return drawn;
    }
    DrawChannelWaveform(dc, pi, channel, display, colour, 0, 0);
    drawn.level = channel;
    drawn.start = display.td_VisibleStart;
    drawn.end = display.td_VisibleEnd;
    drawn.background = 0;
    return drawn;
}

// The order is the layering: background, waveform, then markers on top. The display is recorded
// last, once the strip is complete.
int32_t DrawThumbnailStrip(pg::HDC dc, ProjektInfo* pi, SampleInfo* channel, TrackDisplay* display, bool first) {
    if (!pi || !display) return 0;
    FillThumbnailBackground(dc, pi, *display, ThumbnailColours().background);
    // Other kinds of project still get the background and the markers. A null channel is also
    // allowed and just leaves out the waveform.
    if (ThumbnailOfWaveProject(pi)) DrawThumbnailWaveform(dc, pi, channel, *display, ThumbnailColours().waveform);
    if (GetThumbnailServices().drawWizardOverlay) GetThumbnailServices().drawWizardOverlay(dc, pi, display, first, 0);
    RememberThumbnailDrawn(display);
    return 1;
}

int32_t DrawProjectThumbnail(ProjektInfo* pi, pw::HWND dialog, pw::HWND control) {
    if (!pi || !dialog || !pw::DialogWindow::FromHandle(dialog)) return 0;
    if (!control) control = pw::GetDlgItem(dialog, kThumbnailControlId);
    if (!control) return 0;
    pg::RECT r{};
    pw::GetWindowRect(control, &r);
    // GetWindowRect answers in screen coordinates, while the drawing below works in the dialog's,
    // so both corners are mapped.
    pw::POINT corners[2] = {{r.left, r.top}, {r.right, r.bottom}};
    pw::MapWindowPoints(nullptr, dialog, corners, 2);
    r = pg::RECT{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    const int32_t width = r.right - r.left, height = r.bottom - r.top;
    // At least 1, because the height is divided by it below.
    const int32_t channels = std::max(1, pi->pi_Mode);
    pg::HDC windowDc = pw::GetDC(dialog);
    if (!windowDc) return 0;
    pg::HDC memory = pg::CreateCompatibleDC(windowDc);
    // A stereo project's picture is 3 pixels taller.
    const int32_t bitmapHeight = height + 16 + (ThumbnailSoundChannels(pi) == 2 ? 3 : 0);
    // The bitmap is made from the window's DC; a new memory DC holds a monochrome bitmap, and one
    // compatible with it would have no colours.
    pg::HBITMAP bitmap = memory ? pg::CreateCompatibleBitmap(windowDc, width + 2, bitmapHeight) : nullptr;
    if (!memory || !bitmap) {
        // From here each exit must give back what was obtained, and the window DC is released
        // rather than deleted.
        if (memory) pg::DeleteDC(memory);
        pw::ReleaseDC(dialog, windowDc);
        return 0;
    }
    pg::HBITMAP oldBitmap = memory->SelectObject(bitmap);
    // Strip height from the project's channel count, not from the visible ones. A control 102 high
    // with two channels gives 52, and strip tops at 15 and 71 in the bitmap.
    const int32_t h = (height - 2) / channels + 2;
    const int32_t firstVisible = pi->pi_VisibleStartChannels[0], end = pi->pi_VisibleEndChannels[0];
    int32_t i = 0;
    SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList);
    // Skips the tracks before the visible range but counts them, so i stays the track's place in
    // the project and a strip keeps its position when earlier ones are hidden.
    for (; t && i < firstVisible; t = NextOf(t)) ++i;
    for (; t && i < end; t = NextOf(t), ++i) {
        // This is the track's own display, not a copy, so the geometry set here stays in the
        // project after the call.
        TrackDisplay& d = t->si_Displays[0];
        d.td_Left = 1;
        // Bitmap coordinates, needed while the strip is drawn into the memory DC; the first 15
        // rows stay above the strips.
        d.td_Top = i * (h + 4) + 15;
        d.td_Width = width - 2;
        d.td_Height = h;
        // The horizontal position bar of the first section lies under the view; the
        // vertical one has no place here.
        TrackDisplay& across = pi->pi_TrackDisplays[3];
        across.td_Left = r.left + 1;
        across.td_Top = r.bottom + 10;
        // Kept at 10 or more so that a narrow control does not yield a negative or tiny bar.
        across.td_Width = std::max(width - 6, 10);
        across.td_Height = 10;
        TrackDisplay& down = pi->pi_TrackDisplays[0];
        down.td_Left = down.td_Top = down.td_Width = down.td_Height = 0;
        DrawThumbnailStrip(memory, pi, t, &d, i == firstVisible);
        // From now on the display is where the strip shows in the dialog.
        d.td_Left = r.left;
        d.td_Top = r.top + i * (h + 5);
        d.td_Width = width;
        d.td_Height = h;
    }
    // Copied 15 above the control, so bitmap row 15, the top of the first strip, lands on the
    // control's top edge. A single copy puts the finished picture on screen at once.
    windowDc->BitBlt(r.left, r.top - 15, width + 1, bitmapHeight, memory, 0, 0, pg::SRCCOPY);
    // The bitmap must leave the DC before it can be deleted.
    memory->SelectObject(oldBitmap);
    pg::DeleteObject(bitmap);
    pg::DeleteDC(memory);
    pw::ReleaseDC(dialog, windowDc);
    // Also reached when no track lies in the visible range.
    return 1;
}
