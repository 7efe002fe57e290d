// Painting of skinned windows: paint order, zoom, backgrounds, every kind of
// control, frames and selection marks, texts, value boxes, pens and fonts.
#include <algorithm>
#include <memory>
#include <map>
#include <vector>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "ui/skin/Sctrl.h"
#include "ui/skin/SkinFile.h"

namespace pw = plat::win;

namespace {
// Shared pens, owned here and handed out by SctrlPen. An empty entry is null, which Line takes as
// "draw nothing", so painting before SctrlCreatePensAndFonts or after SctrlDeletePensAndFonts
// leaves out the lines drawn with them.
pg::Pen* g_Pens[16] = {};
// A font with the height it was asked for. The sign of the height decides its life in
// RescaleFonts: negative ones are rebuilt for each zoom, positive ones are made once, and 0 marks
// an unused entry without a font.
struct FontEntry {
    int32_t height = 0;
    pg::Font* font = nullptr;
};
FontEntry g_Fonts[12];
// Largest fader size painted so far, raised by PaintFader and read through SctrlLargestFader. The
// values only grow, and PaintFader caps them at 800.
int32_t g_MaxFaderW = 100, g_MaxFaderH = 200;
int32_t g_KnobMark = pg::RGB(220, 220, 220), g_KnobMarkDef = pg::RGB(80, 80, 80);

SctrlRootFields* RF(SctrlControl* c) { return SctrlRoot(c); }
// Zoom factors count only in paintMode 3. In other modes the geometry helpers here return unzoomed
// coordinates, whatever zoomX and zoomY hold.
bool Zoomed(SctrlRootFields* rf) { return rf && rf->paintMode == 3; }

// Scales each edge on its own and cuts the fraction, so two controls that share an edge unzoomed
// still share it zoomed. At zoom 0.5 the span 10 to 25 becomes 5 to 12, and a neighbour starting
// at 25 also starts at 12.
pg::RECT ZoomRect(SctrlRootFields* rf, int32_t l, int32_t t, int32_t r, int32_t b) {
    if (!Zoomed(rf)) return pg::RECT{l, t, r, b};
    return pg::RECT{static_cast<int32_t>(l * rf->zoomX), static_cast<int32_t>(t * rf->zoomY),
                    static_cast<int32_t>(r * rf->zoomX), static_cast<int32_t>(b * rf->zoomY)};
}
pg::RECT CtrlRect(SctrlControl* c) { return ZoomRect(RF(c), c->left, c->top, c->right, c->bottom); }
// The value box of a slider in window coordinates. vbX and vbY count from the control's top left
// corner, so the box may lie wholly outside the control; painting and invalidating therefore test
// it apart from CtrlRect.
pg::RECT BoxRect(SctrlControl* c) {
    return ZoomRect(RF(c), c->left + c->vbX, c->top + c->vbY, c->left + c->vbX + c->vbW, c->top + c->vbY + c->vbH);
}
// The window area a fader's picture covers: the fader, widened by its right
// margin when its track image is in use (not the zoomed scale image). The fader
// is composed as one picture of this size: nothing of it reaches past it, and a
// redraw of the fader renews all of it.
pg::RECT FaderRect(SctrlControl* c) {
    SctrlRootFields* rf = RF(c);
    // The scale image replaces the track once the vertical zoom falls below zoomed_faderscale, a
    // percentage: with 60, below 0.6. DrawSliderBackground makes the same test, and the two must
    // agree or the area would not match the picture.
    const bool scale = c->scaleImage && rf->zoomY < GetSkinMixerGeometry().zoomed_faderscale / 100.0;
    const int32_t margin = (c->image[0] && c->image[0]->kind != 0 && !scale) ? std::max(0, c->geom[1]) : 0;
    return ZoomRect(rf, c->left, c->top, c->right + margin, c->bottom);
}
// The comparison is strict, so a tolerance of 0 gives false even when the value equals the default
// exactly.
bool AtDefault(const SctrlControl* c) { return std::fabs(c->value - c->defaultValue) < c->defaultTolerance; }

// Puts the former pen back before returning, so a caller may delete its own pen right afterwards,
// as PaintKnob does.
void Line(pg::HDC dc, pg::HPEN pen, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    if (!pen) return;
    pg::HPEN old = dc->SelectObject(pen);
    dc->MoveTo(x0, y0);
    dc->LineTo(x1, y1);
    dc->SelectObject(old);
}

void DrawImage(SctrlControl* c, int32_t slot, int32_t x, int32_t y) {
    if (!c->image[slot]) return;
    // A source rectangle whose right edge is 0 means "not set", and the whole bitmap is drawn. The
    // same convention holds wherever source[] is read here.
    DrawSkinBitmap(c->image[slot], RF(c)->dc, x, y, c->source[slot].right ? &c->source[slot] : nullptr, 0);
}

// Draws a button's picture inside the button's rectangle. A picture larger than the
// rectangle (one picture serves buttons of several sizes) keeps its edges: its
// top-left part fills the rectangle but for the last pixels, which its right and
// bottom edges take, so the face ends with its border at the button's edge.
void DrawImageFitted(SctrlControl* c, int32_t slot) {
    const SkinBitmap* bm = c->image[slot];
    if (!bm) return;
    const pg::RECT src = c->source[slot].right ? c->source[slot] : pg::RECT{0, 0, bm->width, bm->height};
    // One piece of a split axis: the span from..to in the bitmap, and the offset in the button
    // where it lands.
    struct Seg {
        int32_t from, to, at;
    };
    // Splits one axis into one or two pieces. A picture 60 wide in a button 40 wide gives source 0
    // to 37 at offset 0 and source 57 to 60 at offset 37; the 20 columns between are left out. A
    // picture that fits stays in one piece at its own size and is not stretched.
    auto split = [](int32_t first, int32_t size, int32_t room) -> std::vector<Seg> {
        constexpr int32_t kEdge = 3;
        if (size <= room || room <= 0) return {{first, first + size, 0}};
        // Half the room is the limit for the edge, so that in a tiny button the two pieces do not
        // overlap: with room for 4 pixels each side takes 2.
        const int32_t edge = std::min(kEdge, room / 2);
        return {{first, first + room - edge, 0}, {first + size - edge, first + size, room - edge}};
    };
    // Both axes are split independently, so a picture too large in both directions is drawn as
    // four corner pieces, and one that fits as a single piece.
    for (const Seg& xs : split(src.left, src.right - src.left, c->width))
        for (const Seg& ys : split(src.top, src.bottom - src.top, c->height)) {
            const pg::RECT part{xs.from, ys.from, xs.to, ys.to};
            DrawSkinBitmapPart(bm, RF(c)->dc, c->left + xs.at, c->top + ys.at, &part, 0);
        }
}

// A bitmap of kind 0 counts as no image, so the slot choices below fall through to their next
// candidate for it just as for a null pointer.
bool HasImage(const SctrlControl* c, int32_t slot) { return c->image[slot] && c->image[slot]->kind != 0; }

// Draws what lies under an area (unzoomed window coordinates): the part of the
// nearest container's image 0, so that a partial redraw starts from a clean ground.
void DrawBackdrop(SctrlControl* c, int32_t l, int32_t t, int32_t w, int32_t h) {
    // Starts at the parent, never at the control itself, and stops at the first container with an
    // image 0, even if the area then turns out to lie left of or above it and nothing is drawn.
    for (SctrlControl* p = c->parent; p; p = p->parent) {
        if (!HasImage(p, 0)) continue;
        const pg::RECT base = p->source[0].right ? p->source[0] : SkinBitmapRect(p->image[0]);
        // Moves the area from window coordinates into the container's bitmap: a container at 100
        // whose source starts at 20 shows window column 130 from bitmap column 50.
        pg::RECT part{base.left + l - p->left, base.top + t - p->top, 0, 0};
        part.right = part.left + w, part.bottom = part.top + h;
        if (part.left >= 0 && part.top >= 0) DrawSkinBitmapPart(p->image[0], SctrlRoot(c)->dc, l, t, &part, 0);
        return;
    }
}

// Draws the face under a slider's handle or mark: slot 0 for a vertical fader, slot 1 for the
// other sliders. Depending on cacheMode the picture comes straight from the slot or from a cached
// one kept in slot 9.
void DrawSliderBackground(SctrlControl* c) {
    SctrlRootFields* rf = RF(c);
    // Mode 4 keeps no cache. It puts the parent's picture down first and then lets the slider's
    // own image follow over it, and it skips the whole background while rf->painting is set.
    if (c->cacheMode == 4) {
        if (rf->painting) return;
        SctrlDrawParentImage(c, 0);
    }
    const int32_t slot = c->kind == SK_FADER ? 0 : 1;
    if (c->kind == SK_FADER && c->scaleImage &&
        rf->zoomY < GetSkinMixerGeometry().zoomed_faderscale / 100.0) {
        DrawSkinBitmap(c->scaleImage, rf->dc, c->left, c->top, nullptr, 0);
        return;
    }
    // Modes 2 and 3 cache at normal size only, so a real zoom takes them to the plain DrawImage at
    // the end. Mode 1 goes through its cache at any zoom.
    const bool zoomed = Zoomed(rf) && (rf->zoomX != 1.0 || rf->zoomY != 1.0);
    if (c->cacheMode == 1 || ((c->cacheMode == 2 || c->cacheMode == 3) && !zoomed)) {
        // A cached background: rebuilt when stale (moved) or of another size than now.
        const pg::RECT z = CtrlRect(c);
        // A reference to the slot, so that the bitmap returned by the calls below replaces the old
        // one in image[9] without a further assignment. The old cache is handed to those calls.
        SkinBitmap*& cache = c->image[9];
        // The size is compared with the zoomed rectangle, so a change of zoom or of the control's
        // size rebuilds the cache even when ST_STALE is not set.
        const bool fits = cache && cache->kind == 3 && cache->width == z.right - z.left && cache->height == z.bottom - z.top;
        if (fits && !(c->state & ST_STALE)) {
            DrawSkinBitmap(cache, rf->dc, c->left, c->top, nullptr, 0);
            return;
        }
        // Mode 1 draws the image on the window first and then captures that area, so the cache
        // holds whatever was already under the image. The order matters: capturing first would
        // store the ground without the slider.
        if (c->cacheMode == 1) {
            DrawImage(c, slot, c->left, c->top);
            const pg::RECT area{c->left, c->top, c->right, c->bottom};
            cache = CaptureToCache(rf->store, rf->dc, &area, cache);
        } else {
            // Mode 2: the root's image under the control; mode 3: the nearest container's.
            SctrlControl* under = c->cacheMode == 2 ? c->root : c->parent;
            while (under && !HasImage(under, 0) && c->cacheMode == 3) under = under->parent;
            // With no picture to compose over, the own image is drawn directly and ST_STALE stays
            // set, so the next paint looks for a ground again.
            if (!under || !HasImage(under, 0)) {
                DrawImage(c, slot, c->left, c->top);
                return;
            }
            const pg::RECT base = under->source[0].right ? under->source[0] : SkinBitmapRect(under->image[0]);
            const pg::RECT part{base.left + c->left - under->left, base.top + c->top - under->top,
                                base.left + c->right - under->left, base.top + c->bottom - under->top};
            cache = ComposeToCache(rf->store, &part, cache, under->image[0], c->image[slot]);
            DrawSkinBitmap(cache, rf->dc, c->left, c->top, nullptr, 0);
        }
        // A slider with a value box (flag 0x1) keeps the mark a little longer; PaintDecorations
        // clears it when it draws the box.
        if (!(c->sliderFlags & 0x1)) c->state &= ~ST_STALE;
        return;
    }
    DrawImage(c, slot, c->left, c->top);
}

// Layers the fader from the bottom up: background, handle, marker. SctrlPaintControl has already
// clipped the device context to FaderRect, so parts that reach beyond it are cut off.
void PaintFader(SctrlControl* c) {
    SctrlRootFields* rf = RF(c);
    if (rf->drawImages) DrawSliderBackground(c);
    // "Active" chooses between the moved and the at-default pictures: a control counts as moved
    // when its value is off the default or SS_ACTIVE is set on it.
    const bool active = (c->style & SS_ACTIVE) || !AtDefault(c);
    // The handle of the fader's look: look 1 slots 5 (moved) and 6 (at default), look 2
    // slots 7 and 8; a look without its own handle at default takes its moved one, and
    // a missing third look falls back to the second.
    int32_t slot = 0;
    if (c->stateValue == 2) slot = active ? (HasImage(c, 7) ? 7 : 0) : (HasImage(c, 8) ? 8 : HasImage(c, 7) ? 7 : 0);
    if (!slot && c->stateValue != 0)
        slot = active ? (HasImage(c, 5) ? 5 : 0) : (HasImage(c, 6) ? 6 : HasImage(c, 5) ? 5 : 0);
    // The plain handle serves look 0 and any look for which no picture was found: slot 2 at
    // default if present, otherwise slot 1.
    if (!slot) slot = (!active && HasImage(c, 2)) ? 2 : 1;
    const int32_t hh = c->geom[2];
    if (!(c->style & SS_INACTIVE) && rf->drawImages) {
        // The handle travels over the height less its own length, with value 1 at the top. For a
        // fader 200 high, a handle of 20 and value 0.75 it sits at 180 * 0.25 = 45 below the top
        // edge.
        const int32_t y = static_cast<int32_t>((c->height - hh) * (1 - c->value));
        DrawImage(c, slot, c->left + c->geom[0], c->top + y);
    }
    // A negative markerValue means no marker. It uses the handle's travel, so the marker lines up
    // with the handle when both values are equal.
    if (c->markerValue >= 0 && c->markerImage) {
        const int32_t y = static_cast<int32_t>((c->height - hh) * (1 - c->markerValue));
        DrawSkinBitmap(c->markerImage, rf->dc, c->left + c->geom[0], c->top + y, nullptr, 0);
    }
    g_MaxFaderW = std::min(800, std::max(g_MaxFaderW, c->width));
    g_MaxFaderH = std::min(800, std::max(g_MaxFaderH, c->height));
}

// A horizontal slider whose handle length is at least this, and that has no handle
// picture, shows a drawn handle of that length instead of a filled bar.
constexpr int32_t kDrawnHandleMinWidth = 8;

// Draws a horizontal slider in one of four ways: a handle picture, a thin line at the value, a
// drawn handle, or a bar filled up to the value. A fill colour of -1 selects the first two; a set
// fill colour selects the last two, even when a handle picture exists.
void PaintHFader(SctrlControl* c) {
    SctrlRootFields* rf = RF(c);
    const bool active = (c->style & SS_ACTIVE) || !AtDefault(c);
    if (rf->drawImages && !HasImage(c, 1) && !HasImage(c, 4) && !(c->parent && HasImage(c->parent, 1)))
        DrawBackdrop(c, c->left, c->top, c->width, c->height);  // a drawn bar needs a clean ground
    if (rf->drawImages) {
        // At default, the parent's image 1 is preferred, then the slider's own slot 4, then the
        // normal background. A moved slider goes straight to the normal background.
        if (active) DrawSliderBackground(c);
        else if (c->parent && HasImage(c->parent, 1)) SctrlDrawParentImage(c, 1);
        else if (HasImage(c, 4)) DrawImage(c, 4, c->left, c->top);
        else DrawSliderBackground(c);
    }
    const int32_t handleSlot = (!active && HasImage(c, 2)) ? 2 : 1;
    if (HasImage(c, handleSlot) && c->fillColor == -1) {
        const int32_t x = static_cast<int32_t>((c->width - c->geom[0]) * c->value + c->left);
        if (rf->drawImages) DrawImage(c, handleSlot, x, c->top + c->geom[1]);
        return;
    }
    if (!rf->drawDecorations) return;
    pg::RECT z = CtrlRect(c);
    // The position stays one pixel inside the border at both ends: a slider 102 wide at left 10
    // with value 0.5 gives 100 * 0.5 + 11 = 61. It is computed unzoomed and scaled afterwards,
    // because z already holds zoomed coordinates.
    int32_t mx = static_cast<int32_t>((c->width - 2) * c->value + c->left + 1);
    if (Zoomed(rf)) mx = static_cast<int32_t>(mx * rf->zoomX);
    if (c->fillColor == -1) {
        Line(rf->dc, SctrlPen(active ? 11 : 12), mx, z.top + 1, mx, z.bottom - 2);
        return;
    }
    // Later lines override earlier ones, so the default colour wins at the default value whatever
    // stateValue says. A colour of -1 is unset and leaves the earlier choice in place.
    int32_t color = c->fillColor;
    if (c->stateValue == 1 && c->fillColor2 != -1) color = c->fillColor2;
    if (c->stateValue == 3 && c->fillColorDefault != -1) color = c->fillColorDefault;
    if (!active && c->fillColorDefault != -1) color = c->fillColorDefault;
    if (c->geom[0] >= kDrawnHandleMinWidth && !HasImage(c, handleSlot)) {
        // A handle as wide as the slider's handle length, drawn in the fill colour where
        // the value puts it (the length the mouse drags it over).
        const int32_t hx = static_cast<int32_t>((c->width - c->geom[0]) * c->value + c->left);
        const pg::RECT handle = ZoomRect(rf, hx, c->top + 1, hx + c->geom[0], c->bottom - 1);
        rf->dc->FillSolidRect(handle.left, handle.top, handle.right - handle.left, handle.bottom - handle.top, color);
        return;
    }
    // The inner rectangle, when it has a width, bounds the bar; otherwise the bar fills the
    // control less a one pixel border. Its right end comes from mx, not from the inner rectangle.
    pg::RECT track = (c->inner.right > c->inner.left)
                         ? ZoomRect(rf, c->left + c->inner.left, c->top + c->inner.top, c->left + c->inner.right,
                                    c->top + c->inner.bottom)
                         : pg::RECT{z.left + 1, z.top + 1, z.right - 1, z.bottom - 1};
    if (mx > track.left) rf->dc->FillSolidRect(track.left, track.top, mx - track.left, track.bottom - track.top, color);
}

// Number of frames in each knob film strip, shared by all knobs. SctrlSetKnobFrameCount keeps it
// at 1 or more, which the divisions in DrawKnobFrame rely on.
int32_t g_KnobFrames = 1;

// The knob's film strip, when it has one that holds its frames.
const SkinBitmap* KnobFilm(const SctrlControl* c) {
    const SkinBitmap* film = c->filmKey > 0 ? GetSharedBitmap(c->filmKey) : nullptr;
    // A strip with fewer rows than frames would give frames of height 0, so it is refused and the
    // knob falls back to its ordinary face.
    return film && film->HasPixels() && film->height >= g_KnobFrames ? film : nullptr;
}

// The frame of the film strip for the knob's value, centred on the knob and kept
// inside it; what lies under the knob is drawn first as for its face.
void DrawKnobFrame(SctrlControl* c, const SkinBitmap* film) {
    SctrlRootFields* rf = RF(c);
    if (c->cacheMode == 4) {
        if (rf->painting) return;
        SctrlDrawParentImage(c, 0);
    }
    const int32_t fh = film->height / g_KnobFrames, fw = film->width;
    // Value 0 gives the first frame and 1 the last: with 101 frames, 0.5 gives frame 50. The clamp
    // keeps a value outside 0 to 1 from addressing rows beyond the strip.
    const int32_t k = std::clamp(static_cast<int32_t>(std::lround(c->value * (g_KnobFrames - 1))), 0, g_KnobFrames - 1);
    const pg::RECT source{0, k * fh, fw, (k + 1) * fh};
    const pg::RECT z = CtrlRect(c);
    // The frame may be larger than the knob, so it is clipped to the knob's rectangle; restoring
    // the saved state keeps that clip from affecting what is painted next.
    const int saved = rf->dc->SaveDC();
    rf->dc->IntersectClipRect(z.left, z.top, z.right, z.bottom);
    DrawSkinBitmap(film, rf->dc, c->left + c->geom[0] - fw / 2, c->top + c->geom[1] - fh / 2, &source, 0);
    rf->dc->RestoreDC(saved);
}

// The film or face is an image and the pointer is a decoration, so each follows its own switch in
// the root fields. The pointer is drawn over the film as well.
void PaintKnob(SctrlControl* c) {
    SctrlRootFields* rf = RF(c);
    if (rf->drawImages) {
        if (const SkinBitmap* film = KnobFilm(c)) DrawKnobFrame(c, film);
        else DrawSliderBackground(c);
    }
    if (!rf->drawDecorations) return;
    const bool active = (c->style & SS_ACTIVE) || !AtDefault(c);
    const int32_t color = active ? c->fillColor : c->fillColorDefault;
    // A knob with its own colour gets a pen for this one paint, deleted at the end. The shared
    // pens 11 and 12 stand in for colour -1 and must not be deleted here, which is why own is kept
    // apart from pen.
    pg::Pen* own = color != -1 ? pg::CreatePen(0, 2, static_cast<pg::COLORREF>(color)) : nullptr;
    pg::HPEN pen = own ? own : SctrlPen(active ? 11 : 12);
    // The pointer turns clockwise through 300 degrees: value 0 gives 240 degrees (lower left), 0.5
    // gives 90 (straight up) and 1 gives -60 (lower right).
    const double a = (4 - 5 * c->value) * M_PI / 3;
    const double zx = Zoomed(rf) ? rf->zoomX : 1.0, zy = Zoomed(rf) ? rf->zoomY : 1.0;
    const double cx = c->left + c->geom[0], cy = c->top + c->geom[1];
    const double ro = c->geom[2] - 1, ri = c->geom[3];
    // Turns a radius and an angle into a window point. The sine is negated because window rows
    // grow downwards, and zoom is applied last, to centre and offset together.
    auto pt = [&](double r, double angle) {
        return pg::POINT{static_cast<int32_t>((cx + static_cast<int32_t>(r * std::cos(angle))) * zx),
                         static_cast<int32_t>((cy + static_cast<int32_t>(-r * std::sin(angle))) * zy)};
    };
    const pg::POINT outer = pt(ro, a), inner = pt(ri, a);
    Line(rf->dc, pen, inner.x, inner.y, outer.x, outer.y);
    if (c->markerValue >= 0) {
        const pg::POINT m = pt(ro, (4 - 5 * c->markerValue) * M_PI / 3), centre = pt(0, 0);
        Line(rf->dc, SctrlPen(13), centre.x, centre.y, m.x, m.y);
    }
    delete own;
}

// Shows which part of the mixer's strips is visible. The thumb is cut from image 1 over image 0
// when there is a picture, and is otherwise a filled, optionally bevelled box.
void PaintScrollbar(SctrlControl* c) {
    SctrlRootFields* rf = RF(c);
    pg::HDC dc = rf->dc;
    pg::RECT z = CtrlRect(c);
    const double zx = Zoomed(rf) ? rf->zoomX : 1.0, zy = Zoomed(rf) ? rf->zoomY : 1.0;
    if (c->frames) {
        if (zy > 0.4) SctrlDraw3DFrame(c, 1);
        else SctrlDrawFrame(c, 0, 0);
    }
    int32_t s = 0, e = 0;
    const bool partial = rf->visibleStrips < rf->stripCount;
    // With all strips in view there is nothing to scroll, so no thumb is computed; a skinned bar
    // shows image 1 whole instead.
    if (!partial) {
        if (HasImage(c, 1)) DrawImage(c, 1, c->left, c->top);
        return;
    }
    const bool single = GetSkinMixerGeometry().tracks_single;
    // When tracks_single is off, strips are counted in pairs, rounded up, so an odd one still
    // counts as a pair.
    const int32_t first = single ? rf->firstVisible : (rf->firstVisible + 1) / 2;
    const int32_t shown = single ? rf->visibleStrips : (rf->visibleStrips + 1) / 2;
    const int32_t total = single ? rf->stripCount : (rf->stripCount + 1) / 2;
    if (total <= 0) return;
    // Start and end in pixels inside the one pixel border. A bar 202 wide with 20 strips, 10 shown
    // from strip 5, gives 200 * 5 / 20 + 1 = 51 and 10 * 200 / 20 + 51 = 151. The multiplication
    // comes first because integer division would lose the fraction.
    s = (c->width - 2) * first / total + 1;
    e = shown * (c->width - 2) / total + s;
    if (HasImage(c, 1)) {
        DrawImage(c, 0, c->left, c->top + 2);
        pg::RECT thumb{s, 0, e, c->image[1]->height};
        DrawSkinBitmapPart(c->image[1], dc, c->left + s, c->top + 2, &thumb, 0);
        return;
    }
    pg::RECT t{static_cast<int32_t>((c->left + s) * zx) + 1, static_cast<int32_t>(c->top * zy) + 2,
               static_cast<int32_t>((c->left + e) * zx) - 1, static_cast<int32_t>(c->bottom * zy) - 2};
    // A strong zoom out can leave no room between the insets, and an empty or inverted box is not
    // drawn.
    if (t.right <= t.left || t.bottom <= t.top) return;
    dc->FillSolidRect(&t, static_cast<pg::COLORREF>(zy > 0.4 ? c->clrScroll : c->clrScrollSmall));
    if (zy > 0.4 && c->frames) {
        Line(dc, SctrlPen(3), t.left, t.bottom - 1, t.left, t.top);
        Line(dc, SctrlPen(3), t.left, t.top, t.right, t.top);
        Line(dc, SctrlPen(1), t.left, t.bottom - 1, t.right - 1, t.bottom - 1);
        Line(dc, SctrlPen(1), t.right - 1, t.top, t.right - 1, t.bottom);
    }
    (void)z;
}

// Chooses the picture by state: state 0 uses slot 1 and states 1 to 8 use the slot one above their
// number. Hovering overrides this with slot 3 if that picture exists.
void PaintButton(SctrlControl* c) {
    SctrlRootFields* rf = RF(c);
    if (!rf->drawImages) return;
    const int32_t s = c->stateValue;
    // A button at rest without a face of its own lets the parent's picture show, which also wipes
    // a pressed look drawn earlier.
    if (s == 0 && (c->style & SS_PARENTIMAGE) && !HasImage(c, 1) && !rf->painting) SctrlDrawParentImage(c, 0);
    int32_t slot = -1;
    if ((c->state & ST_HOVER) && HasImage(c, 3)) slot = 3;
    else if (s == 0) slot = 1;
    else if (s >= 1 && s <= 8 && HasImage(c, s + 1)) slot = s + 1;
    // A slot of -1 means the state has no picture. Then the parent's pressed image serves if
    // pressedLookSource is 1, and otherwise the resting face in slot 1 is used.
    if (slot >= 0 && HasImage(c, slot)) DrawImageFitted(c, slot);
    else if (slot < 0 && c->pressedLookSource == 1) SctrlDrawPressedLook(c);
    else if (HasImage(c, 1)) DrawImageFitted(c, 1);
    if (s > 10) SctrlDrawFrame(c, 5, 0);
    if ((c->buttonMode & 0x1) && s != 0) SctrlDraw3DFrame(c, 1);
}

// Draws a two-dimensional position field. The text comes before the points so that it does not
// cover them, which is why PaintDecorations leaves the text out for this kind.
void PaintSurPan(SctrlControl* c) {
    SctrlRootFields* rf = RF(c);
    if (rf->drawImages) DrawImage(c, 0, c->left, c->top);
    if (!rf->drawDecorations) return;
    SctrlDrawText(c, nullptr);
    const bool has = c->inner.right > c->inner.left;
    // Without an inner rectangle the field is the control less a one pixel border. b is the bottom
    // edge because y values grow upwards: 0 is at the bottom and 1 at the top.
    const int32_t l = has ? c->left + c->inner.left : c->left + 1, b = has ? c->top + c->inner.bottom : c->bottom - 1;
    const int32_t W = has ? c->inner.right - c->inner.left : c->width - 2;
    const int32_t H = has ? c->inner.bottom - c->inner.top : c->height - 2;
    const double zx = Zoomed(rf) ? rf->zoomX : 1.0, zy = Zoomed(rf) ? rf->zoomY : 1.0;
    for (auto& p : c->points) {
        // Points outside 0 to 1 on either axis are skipped, not moved to the edge.
        if (p[0] < 0 || p[0] > 1 || p[1] < 0 || p[1] > 1) continue;
        const int32_t x = static_cast<int32_t>((l + W * p[0]) * zx), y = static_cast<int32_t>((b - H * p[1]) * zy);
        const pg::COLORREF col = static_cast<pg::COLORREF>(c->pointsColor);
        // Each point is a small cross of five pixels. The size is fixed in device pixels, so it
        // does not shrink with zoom.
        for (auto [dx, dy] : {std::pair{0, 0}, {1, 0}, {-1, 0}, {0, 1}, {0, -1}}) rf->dc->SetPixelV(x + dx, y + dy, col);
    }
    if (c->posX >= 0 && c->posX <= 1 && c->posY >= 0 && c->posY <= 1) {
        const int32_t x = static_cast<int32_t>((l + W * c->posX) * zx), y = static_cast<int32_t>((b - H * c->posY) * zy);
        rf->dc->FillSolidRect(x, y - 1, 2, 2, static_cast<pg::COLORREF>(c->pointColor));
    }
}

void PaintMeter(SctrlControl* c) {
    SctrlRootFields* rf = RF(c);
    // The bar is drawn here only at about full size, since SctrlDrawMeterBar copies its pictures
    // unzoomed. Below that the owner's hook takes over, unless flag 0x10 or 0x4 keeps it out.
    if ((c->meterFlags & 0x8) && rf->zoomY > 0.99) {
        SctrlDrawMeterBar(c, rf->dc, 0, 0);
        return;
    }
    if (!(c->meterFlags & 0x10) && !(c->meterFlags & 0x4) && GetSctrlOwnerHooks().drawMeter)
        GetSctrlOwnerHooks().drawMeter(c, rf->dc);
}

// Draws the section image in bands, leaving out the rows that are hidden.
void DrawSectionImage(SctrlControl* root, SctrlControl* section, int32_t slot) {
    if (!section || !(section->state & ST_ACTIVE) || !(section->state & ST_SHOWN) || !HasImage(section, slot)) return;
    SkinBitmap* bm = section->image[slot];
    pg::RECT src = section->source[slot].right ? section->source[slot] : SkinBitmapRect(bm);
    const SkinMixerGeometry& g = GetSkinMixerGeometry();
    // The rows in their order from top to bottom, each with the view flag that hides it. The
    // heights are added up in this order, so it must match the layout of the section's picture.
    struct Row {
        int32_t height;
        uint32_t flag;
    } rows[] = {{g.input_height, VF_INPUTHIDDEN}, {g.aux_height, VF_AUXHIDDEN}, {g.aux_height2, VF_AUX2HIDDEN},
                {g.fx_height, VF_FXHIDDEN}, {g.fx_height2, VF_FX2HIDDEN}, {g.eq_height, VF_EQHIDDEN}};
    const uint32_t vf = root->rf->viewFlags;
    bool anyHidden = false;
    for (auto& r : rows) anyHidden |= (vf & r.flag) && r.height > 0;
    // Rows are cut out only under a mixer root; in another window, or with nothing hidden, the
    // picture is drawn in one piece.
    if (root->kind != SK_MIXERROOT || !anyHidden) {
        DrawSkinBitmap(bm, root->rf->dc, section->left, section->top, &src, 0);
        return;
    }
    // The rows lie one below the other from the section's top.
    int32_t sy = src.top, dy = section->top, rowTop = src.top;
    for (auto& r : rows) {
        if (r.height <= 0) continue;
        // Only a hidden row causes drawing: it flushes the visible rows before it and skips
        // itself. With 30 visible rows and then 40 hidden, 0 to 30 is drawn and sy becomes 70. A
        // second hidden row right after finds rowTop equal to sy and only moves sy on.
        if (vf & r.flag) {
            if (rowTop > sy) {
                pg::RECT band{src.left, sy, src.right, rowTop};
                DrawSkinBitmapPart(bm, root->rf->dc, section->left, dy, &band, 0);
                dy += rowTop - sy;
            }
            sy = rowTop + r.height;
        }
        rowTop += r.height;
    }
    // Whatever follows the last hidden row, including the part of the picture below the listed
    // rows, moves up against the last band.
    pg::RECT rest{src.left, sy, src.right, src.bottom};
    if (rest.bottom > rest.top) DrawSkinBitmapPart(bm, root->rf->dc, section->left, dy, &rest, 0);
}

// Paints the ground of a root window: one picture, a tiled picture, or one picture for each
// section. It draws to the root's dc and relies on the caller to set rf->painting and any clip.
void PaintBackground(SctrlControl* root) {
    SctrlRootFields* rf = root->rf;
    switch (rf->backgroundMode) {
        case 0:
            DrawImage(root, 0, root->left, root->top);
            break;
        case 1: {
            if (!HasImage(root, 0)) break;
            pg::RECT tile = root->source[0].right ? root->source[0] : SkinBitmapRect(root->image[0]);
            if (tile.right <= tile.left) tile = pg::RECT{0, 0, 95, 95};
            // Tiles are laid at their natural size, so the global zoom is set to 1 for the loop
            // and must be put back, or later bitmaps would be drawn unzoomed. The loop bounds are
            // therefore computed in zoomed window pixels, with 10 to spare.
            const double zx = g_SkinZoomX, zy = g_SkinZoomY;
            g_SkinZoomX = g_SkinZoomY = 1.0;
            const int32_t w = static_cast<int32_t>(root->width * rf->zoomX) + 10;
            const int32_t h = static_cast<int32_t>(root->height * rf->zoomY) + 10;
            for (int32_t y = 0; y < h; y += tile.bottom - tile.top) TileSkinBitmap(root->image[0], rf->dc, 0, w, y, &tile);
            g_SkinZoomX = zx, g_SkinZoomY = zy;
            break;
        }
        default: {
            // Parts: every section's image in its bands.
            SctrlForEachChild(root, false, [&](SctrlControl* k) {
                if (k->kind == SK_SECTION || k->kind == SK_TRACKSECTION) DrawSectionImage(root, k, 0);
                return false;
            });
            break;
        }
    }
}

// Draws frame, text and value box over a control that is already painted. At most one frame is
// chosen: a warning comes first, then edit mode, focus, selection, armed link group, and last the
// control's own border.
void PaintDecorations(SctrlControl* c) {
    SctrlRootFields* rf = RF(c);
    if (!rf->drawDecorations || (SctrlIsContainer(c) && c->root == c)) return;
    const bool focus = rf->focus == c;
    if ((c->state & ST_WARNING) || (c->kind == SK_BUTTON && c->stateValue > 10)) {
        SctrlDrawFrame(c, 5, 0);
    } else if (rf->viewFlags & VF_EDITMODE) {
        SctrlDrawFrame(c, focus ? 5 : 0, 0);
    } else {
        // Link flag 2 gives the frame another pen, 9 instead of 10 for focus and 8 instead of 7
        // for selection, except on sliders with flag 0x10.
        const bool invertedLink = (c->linkFlags & 2) && !(SctrlIsSlider(c) && (c->sliderFlags & 0x10));
        if ((rf->viewFlags & VF_SELFRAMES) && focus) SctrlDrawFrame(c, invertedLink ? 9 : 10, 0);
        else if ((rf->viewFlags & VF_SELFRAMES) && (c->style & SS_SELECTED)) SctrlDrawFrame(c, invertedLink ? 8 : 7, 0);
        else if (rf->armedLinkGroup && c->linkGroup == rf->armedLinkGroup) SctrlDrawFrame(c, 5, 0);
        else if (!(rf->windowFlags & WF_NOFRAMES)) {
            if (c->style & SS_RAISED) SctrlDraw3DFrame(c, 0);
            else if (c->style & SS_FRAME) SctrlDrawFrame(c, 0, 0);
        }
    }
    if (c->kind != SK_SURPAN) SctrlDrawText(c, nullptr);
    if (SctrlIsSlider(c) && (c->sliderFlags & 0x1)) {
        // The text is refreshed from the value just before it is drawn, so the box cannot show an
        // older value. For the focused control this also passes the text to the owner's hook.
        SctrlUpdateValueText(c, 0);
        if (rf->zoomY > 0.6 || !Zoomed(rf)) {
            pg::RECT box = BoxRect(c);
            // The old number is covered by the container's picture first, because the text is
            // drawn transparently and would otherwise pile up on the previous one. Flag 0x4 leaves
            // this out.
            if (!(c->sliderFlags & 0x4) && rf->drawImages) DrawBackdrop(c, c->left + c->vbX, c->top + c->vbY, c->vbW, c->vbH);
            c->state &= ~ST_STALE;
            if (focus && (rf->viewFlags & VF_EDITMODE) && (rf->viewFlags & VF_VALUEBOX)) SctrlDrawFrame(c, 5, 1);
            else if (focus && (rf->viewFlags & VF_VBFRAME)) SctrlDrawFrame(c, (c->linkFlags & 2) ? 9 : 10, 1);
            const int32_t fi = (c->style & SS_SMALLFONT) ? rf->fontSmall : (c->style & SS_LARGEFONT) ? rf->fontLarge : rf->fontNormal;
            pg::HFONT old = rf->dc->SelectObject(SctrlFont(fi));
            // The first match wins: inactive colour, then the default-value colour while the value
            // is at default, then the control's own colour, then the window's text colour. -1
            // means unset.
            int32_t color = (c->style & SS_INACTIVE) ? rf->inactiveTextColor
                                                       : (AtDefault(c) && c->valueTextColorDefault != -1) ? c->valueTextColorDefault
                                                       : c->valueTextColor != -1 ? c->valueTextColor : rf->textColor;
            rf->dc->SetTextColor(static_cast<pg::COLORREF>(color));
            rf->dc->SetBkMode(pg::TRANSPARENT);
            rf->dc->DrawText(c->valueText, -1, &box, pg::DT_CENTER | pg::DT_VCENTER | pg::DT_SINGLELINE);
            rf->dc->SelectObject(old);
        }
    }
}
}  // namespace

// Either pointer may be null if the caller wants just one of the sizes.
void SctrlLargestFader(int32_t* width, int32_t* height) {
    if (width) *width = g_MaxFaderW;
    if (height) *height = g_MaxFaderH;
}

// An index out of range gives null, the same as a pen not yet created. The pens stay owned here:
// callers must neither delete them nor keep them across SctrlSetKnobMarkColors, which replaces 11
// and 12.
pg::HPEN SctrlPen(int32_t index) { return index >= 0 && index < 16 ? g_Pens[index] : nullptr; }
pg::HFONT SctrlFont(int32_t index) { return index >= 0 && index < 12 ? g_Fonts[index].font : nullptr; }

// A colour of -1 keeps the present one. Both pens are rebuilt in any case, which is how
// SctrlCreatePensAndFonts makes them in the first place.
void SctrlSetKnobMarkColors(int32_t notDefault, int32_t atDefault) {
    if (notDefault != -1) g_KnobMark = notDefault;
    if (atDefault != -1) g_KnobMarkDef = atDefault;
    delete g_Pens[11];
    delete g_Pens[12];
    g_Pens[11] = pg::CreatePen(0, 2, static_cast<pg::COLORREF>(g_KnobMark));
    g_Pens[12] = pg::CreatePen(0, 2, static_cast<pg::COLORREF>(g_KnobMarkDef));
}

// The framework's pens and fonts (the mixer framework's start and end).
void SctrlCreatePensAndFonts() {
    const std::pair<int, pg::COLORREF> one[] = {{0, pg::RGB(0, 0, 0)},       {1, pg::RGB(20, 20, 20)},
                                               {3, pg::RGB(220, 220, 220)}, {5, pg::RGB(255, 0, 0)},
                                               {7, pg::RGB(120, 120, 200)}, {8, pg::RGB(200, 120, 120)},
                                               {9, pg::RGB(200, 80, 80)},   {10, pg::RGB(80, 80, 80)}};
    for (auto [i, col] : one) {
        // The old pen is deleted first, so the function can be called again without leaking;
        // deleting a null entry does nothing.
        delete g_Pens[i];
        g_Pens[i] = pg::CreatePen(0, 1, col);
    }
    const std::pair<int, pg::COLORREF> two[] = {{13, pg::RGB(150, 150, 150)}, {14, pg::RGB(255, 150, 150)},
                                               {15, pg::RGB(255, 255, 150)}};
    for (auto [i, col] : two) {
        delete g_Pens[i];
        g_Pens[i] = pg::CreatePen(0, 2, col);
    }
    SctrlSetKnobMarkColors(-1, -1);
    // Entries 0 and 1 follow the zoom, 2 and 3 keep their size, and the other eight stay empty
    // with height 0. The pointers are cleared so that RescaleFonts builds the fixed sizes afresh
    // too.
    const int32_t heights[4] = {-14, -11, 11, 14};
    for (int i = 0; i < 12; ++i) {
        delete g_Fonts[i].font;
        g_Fonts[i].font = nullptr;
        g_Fonts[i].height = i < 4 ? heights[i] : 0;
    }
    RescaleFonts(1.0);
}

void SctrlDeletePensAndFonts() {
    // Entries are set to null as well as deleted, so SctrlPen and SctrlFont return null afterwards
    // and a second call does no harm.
    for (auto*& p : g_Pens) delete p, p = nullptr;
    for (auto& f : g_Fonts) delete f.font, f.font = nullptr, f.height = 0;
}

// Rebuilds the fonts that follow the zoom and returns the zoom in thousandths, 1.25 as 1250. Font
// pointers fetched earlier through SctrlFont for those entries are no longer valid afterwards.
int32_t RescaleFonts(double zoom) {
    for (auto& f : g_Fonts) {
        if (f.height == 0) continue;
        if (f.height > 0 && f.font) continue;  // positive heights are made once
        // A height of -14 at zoom 0.5 gives 7, which takes the small-size face; at zoom 1 it gives
        // 14 and takes ARIAL. The face changes at 12.
        const int32_t h = f.height < 0 ? static_cast<int32_t>(-(f.height * zoom)) : f.height;
        delete f.font;
        const int32_t px = std::abs(h);
        f.font = new pg::Font(px < 12 ? "SMALL FONTS" : "ARIAL", h, 0);
    }
    return static_cast<int32_t>(std::lround(zoom * 1000));
}

// Marks the control's window area for repainting; the drawing itself happens later in
// SctrlPaintControl. Hidden controls and windows without a handle are ignored.
void SctrlInvalidateControl(SctrlControl* c) {
    SctrlRootFields* rf = c ? SctrlRoot(c) : nullptr;
    if (!rf || !rf->hwnd || !(c->state & ST_SHOWN)) return;
    // For a root the whole window is due, so a pending partial redraw is cancelled and the
    // background will be painted again.
    if (c->root == c) {
        pw::InvalidateRect(rf->hwnd, nullptr, false);
        rf->partialRedraw = 0;
        rf->fullRedraw = 1;
        return;
    }
    // A fader needs its wider area here, or the margin right of it would keep the old picture. The
    // value box is invalidated separately because it may lie elsewhere.
    pg::RECT r = c->kind == SK_FADER ? FaderRect(c) : CtrlRect(c);
    pw::InvalidateRect(rf->hwnd, &r, false);
    if (SctrlIsSlider(c) && (c->sliderFlags & 0x1)) {
        pg::RECT b = BoxRect(c);
        pw::InvalidateRect(rf->hwnd, &b, false);
    }
    if (c->style & SS_FULLREDRAW) rf->fullRedraw = 1;
}

// Differs from SctrlInvalidateControl in setting partialRedraw, which lets the root leave out its
// background. For a root control the call below turns this into a full redraw.
void SctrlRedrawControl(SctrlControl* c) {
    SctrlRootFields* rf = c ? SctrlRoot(c) : nullptr;
    if (!rf) return;
    (c->style & SS_FULLREDRAW ? rf->fullRedraw : rf->partialRedraw) = 1;
    SctrlInvalidateControl(c);
}

// Paints a control and then its children, recursively. Each child tests its own visibility, so one
// call for the root paints whatever part of the window is due. It needs rf->dc to be set by the
// caller.
void SctrlPaintControl(SctrlControl* c) {
    if (!c || !(c->state & ST_SHOWN)) return;
    SctrlRootFields* rf = RF(c);
    if (!rf || !rf->dc) return;
    pg::HDC dc = rf->dc;
    dc->SetWindowOrg(0, 0);
    pg::RECT z = c->kind == SK_FADER ? FaderRect(c) : CtrlRect(c);
    // A control outside the clip region is skipped, with exceptions by kind. The root is not
    // tested, since its redraw flags must be cleared at the end in any case.
    if (c->root != c && !dc->RectVisible(&z)) {
        switch (c->kind) {
            case SK_IMAGE: case SK_OWNERDRAWN: case SK_HOSTED:
                // A framed control at most one pixel high is drawn as a line, and its rectangle
                // can count as empty after zooming, so it is painted even when reported invisible.
                if (!(c->height <= 1 && (c->style & SS_FRAME))) return;
                break;
            case SK_FADER: case SK_HFADER: case SK_KNOB: {
                pg::RECT b = BoxRect(c);
                // A slider out of view is still painted if its value box is in view.
                if (!(c->sliderFlags & 0x1) || !dc->RectVisible(&b)) return;
                break;
            }
            // Containers go on because their children may be visible where they are not.
            case SK_GROUP: case SK_SECTION: case SK_STRIP: case SK_TRACKSECTION:
                break;
            default:
                return;
        }
    }
    switch (c->kind) {
        case SK_BUTTON: PaintButton(c); break;
        case SK_FADER: {
            const pg::RECT f = FaderRect(c), own = CtrlRect(c);
            const int saved = dc->SaveDC();
            if (f.right > own.right && rf->drawImages) {
                // The margin part of the picture is the window's background (which a
                // partial redraw does not paint) under what the fader draws there.
                dc->IntersectClipRect(own.right, f.top, f.right, f.bottom);
                // The flag is up only while the background is drawn; some drawing code leaves out
                // its parent image while it is set.
                rf->painting = 1;
                PaintBackground(c->root);
                rf->painting = 0;
                // The margin clip has to go before the fader's own clip is set: clips only
                // intersect, so the fader would otherwise be confined to the margin. The new
                // SaveDC restores the level that the final RestoreDC(saved) expects.
                dc->RestoreDC(saved);
                dc->SaveDC();
            }
            dc->IntersectClipRect(f.left, f.top, f.right, f.bottom);
            PaintFader(c);
            dc->RestoreDC(saved);
            break;
        }
        case SK_HFADER: PaintHFader(c); break;
        case SK_KNOB: PaintKnob(c); break;
        case SK_SCROLLBAR: PaintScrollbar(c); break;
        case SK_PEAKMETER: PaintMeter(c); break;
        case SK_SURPAN: PaintSurPan(c); break;
        case SK_MASTEREQ: break;
        case SK_OWNERDRAWN:
            // An owner-drawn control with its own paint function does everything itself; without
            // one it is treated as a plain image.
            if (c->paint) {
                c->paint(c);
                break;
            }
            [[fallthrough]];
        case SK_IMAGE: case SK_HOSTED: case SK_DRAGAREA:
            if (rf->drawImages) {
                if (HasImage(c, 0)) DrawImage(c, 0, c->left, c->top);
                else if ((c->style & SS_PARENTIMAGE)) SctrlDrawParentImage(c, 0);
            }
            break;
        case SK_MIXERROOT: case SK_WINDOWROOT:
            // The background is left out only for a purely partial redraw. If neither flag is set,
            // as when the system asks for the window to be painted, it is drawn.
            if (rf->drawImages && (rf->fullRedraw || !rf->partialRedraw)) {
                rf->painting = 1;
                PaintBackground(c);
                rf->painting = 0;
            }
            break;
        default:
            break;
    }
    // Children come after the container's own picture and before its decorations, so its frame and
    // text end up on top of them.
    if (SctrlIsContainer(c)) {
        SctrlForEachChild(c, true, [](SctrlControl* k) {
            SctrlPaintControl(k);
            return false;
        });
    }
    PaintDecorations(c);
    // The flags apply to one pass over the whole tree, so they are cleared only after the root and
    // its children are done.
    if (c->root == c) rf->partialRedraw = rf->fullRedraw = 0;
}

// Outlines the control, or its value box when valueBox is not 0, with one of the shared pens. Pen
// 5 is special: it is drawn as a full frame even in hatch mode.
void SctrlDrawFrame(SctrlControl* c, int32_t pen, int32_t valueBox) {
    SctrlRootFields* rf = c ? RF(c) : nullptr;
    if (!rf || !rf->dc) return;
    pg::RECT r = valueBox ? BoxRect(c) : CtrlRect(c);
    pg::HDC dc = rf->dc;
    if ((rf->viewFlags & VF_HATCH) && pen != 5) {
        if (valueBox) return;
        // Hatch mode marks the top left corner with diagonal strokes, paint_selections of them,
        // fewer in a small control. They use pen 9 whatever pen was asked for.
        const int32_t n = GetSkinMixerGeometry().paint_selections;
        for (int32_t k = 1; k <= n && k < r.right - r.left && k < r.bottom - r.top; ++k)
            Line(dc, SctrlPen(9), r.left + k, r.top, r.left, r.top + k);
        return;
    }
    // A control this flat has no room for a rectangle, so it becomes a single horizontal line.
    if (c->height <= 1 && !valueBox) {
        Line(dc, SctrlPen(pen), r.left, r.top, r.right, r.top);
        return;
    }
    pg::HPEN old = dc->SelectObject(SctrlPen(pen) ? SctrlPen(pen) : static_cast<pg::HPEN>(nullptr));
    // The null brush keeps Rectangle from filling the inside and covering the control just
    // painted.
    pg::HBRUSH oldBrush = dc->SelectObject(static_cast<pg::HBRUSH>(pg::GetStockObject(pg::NULL_BRUSH)));
    dc->Rectangle(r.left, r.top, r.right, r.bottom);
    dc->SelectObject(oldBrush);
    if (old) dc->SelectObject(old);
}

void SctrlDraw3DFrame(SctrlControl* c, int32_t sunken) {
    SctrlRootFields* rf = c ? RF(c) : nullptr;
    if (!rf || !rf->dc) return;
    pg::RECT r = CtrlRect(c);
    // Pen 3 is the light grey and pen 1 the near black. Swapping them puts the dark edge at the
    // top left, which makes the frame look sunken.
    pg::HPEN light = SctrlPen(sunken ? 1 : 3), dark = SctrlPen(sunken ? 3 : 1);
    Line(rf->dc, light, r.left + 1, r.bottom - 2, r.left + 1, r.top + 1);
    Line(rf->dc, light, r.left + 1, r.top + 1, r.right - 1, r.top + 1);
    Line(rf->dc, dark, r.left + 1, r.bottom - 1, r.right - 1, r.bottom - 1);
    Line(rf->dc, dark, r.right - 1, r.bottom - 1, r.right - 1, r.top);
}

// Draws the control's text in its own rectangle or in the one given. The given rectangle matters
// for right-aligned and centred text; plain left-aligned text is placed from the control's own
// position.
void SctrlDrawText(SctrlControl* c, const pg::RECT* rect) {
    SctrlRootFields* rf = c ? RF(c) : nullptr;
    if (!rf || !rf->dc || !c->text[0]) return;
    pg::HDC dc = rf->dc;
    const int32_t fi = (c->style & SS_SMALLFONT) ? rf->fontSmall : (c->style & SS_LARGEFONT) ? rf->fontLarge
                       : c->fontIndex >= 0 ? c->fontIndex : rf->fontNormal;
    pg::HFONT old = dc->SelectObject(SctrlFont(fi));
    int32_t color = (c->style & SS_INACTIVE) ? rf->inactiveTextColor
                    : (c->state & ST_SNAPSHOT) ? GetSkinMixerGeometry().clr_active_snapshot_text
                    : c->textColor != -1 ? c->textColor : rf->textColor;
    dc->SetBkMode(pg::TRANSPARENT);
    pg::RECT r = rect ? *rect : CtrlRect(c);
    const bool zoomed = Zoomed(rf);
    // A centred label wider than its control is drawn in a smaller size of the font
    // that holds it, so that no label shows cut at both ends.
    bool wrap = false;  // still too wide at the smallest size: on two lines
    if (c->style & SS_CENTER) {
        const int32_t room = r.right - r.left - 2, wide = dc->GetTextExtent(c->text).cx;
        pg::TEXTMETRIC tm{};
        if (room > 0 && wide > room && dc->GetTextMetrics(&tm) && tm.tmHeight > 0) {
            // Reduced fonts are kept by pixel size and shared by all controls, so repainting a
            // narrow label does not create a font each time.
            static std::map<int32_t, std::unique_ptr<pg::Font>> fitted;
            // From about the size that fits down to the smallest readable one.
            for (int32_t px = std::clamp<int32_t>(tm.tmHeight * room / wide + 2, 7, std::max(7, tm.tmHeight - 1));; --px) {
                std::unique_ptr<pg::Font>& f = fitted[px];
                if (!f) f = std::make_unique<pg::Font>(px < 12 ? "SMALL FONTS" : "ARIAL", -px, 0);
                dc->SelectObject(f.get());
                if (px <= 7 || dc->GetTextExtent(c->text).cx <= room) break;
            }
            // Measured again with the font finally chosen. Without a space there is no place to
            // break, so such a label stays on one line.
            wrap = dc->GetTextExtent(c->text).cx > room && std::strchr(c->text, ' ') != nullptr;
        }
    }
    auto draw = [&](int32_t off, int32_t col) {
        dc->SetTextColor(static_cast<pg::COLORREF>(col));
        pg::RECT t = r;
        pg::OffsetRect(&t, off, off);
        if (c->style & SS_RIGHT) {
            dc->DrawText(c->text, -1, &t, pg::DT_RIGHT | pg::DT_VCENTER | pg::DT_SINGLELINE);
        } else if (c->style & SS_CENTER) {
            // The text offset is given in unzoomed pixels and is left out for centred text when
            // zoomed.
            if (!zoomed) t.left += c->textX, t.top += c->textY;
            if (wrap) {
                pg::RECT calc = t;
                // This call only measures the wrapped text. The next line uses its height to
                // centre the lines, since DT_VCENTER works for single lines only: 24 high in a
                // room of 30 starts 3 down. It never starts above the rectangle.
                dc->DrawText(c->text, -1, &calc, pg::DT_CENTER | pg::DT_WORDBREAK | pg::DT_CALCRECT);
                t.top = std::max(r.top, r.top + off + (r.bottom - r.top - (calc.bottom - calc.top)) / 2);
                dc->DrawText(c->text, -1, &t, pg::DT_CENTER | pg::DT_WORDBREAK);
            } else {
                dc->DrawText(c->text, -1, &t, pg::DT_CENTER | pg::DT_SINGLELINE);
            }
        } else {
            int32_t x = c->left + c->textX, y = c->top + c->textY;
            if (zoomed) x = static_cast<int32_t>(x * rf->zoomX), y = static_cast<int32_t>(y * rf->zoomY);
            dc->TextOut(x + off, y + off, c->text);
        }
    };
    // The shadow is the same text in white, one pixel to the right and down. It has to be drawn
    // first so that the real text covers it.
    if ((c->style & SS_SHADOW) && (!zoomed || rf->zoomY > 0.8)) draw(1, pg::RGB(255, 255, 255));
    draw(0, color);
    // Puts back the font found at the start, which also takes a reduced font out of the device
    // context.
    dc->SelectObject(old);
}

// Writes the value into valueText, by the control's own formatter or with two decimals. A value
// outside 0 to 1 leaves the former text as it is. Flag 0x20 reports the text to the owner even
// without focus.
void SctrlUpdateValueText(SctrlControl* c, uint32_t flags) {
    if (!SctrlIsSlider(c) || c->value < 0 || c->value > 1) return;
    if (c->formatValue) c->formatValue(c, c->value, c->valueText);
    else std::snprintf(c->valueText, sizeof c->valueText, "%4.2f", c->value);
    SctrlRootFields* rf = SctrlRoot(c);
    if (((flags & 0x20) || (rf && rf->focus == c)) && GetSctrlOwnerHooks().showValueText)
        GetSctrlOwnerHooks().showValueText(GetSctrlWindowProject(c->root), c->valueText);
}

void SctrlDrawParentImage(SctrlControl* c, int32_t slot) {
    SctrlRootFields* rf = c ? RF(c) : nullptr;
    if (!rf || !c->parent) return;
    SctrlControl* p = c->parent;
    // Looks one level further up at most, unlike DrawBackdrop, which climbs through all
    // containers.
    if (!HasImage(p, slot) && p->parent) p = p->parent;
    if (!HasImage(p, slot)) return;
    const pg::RECT base = p->source[slot].right ? p->source[slot] : SkinBitmapRect(p->image[slot]);
    pg::RECT part{base.left + c->left - p->left, base.top + c->top - p->top, 0, 0};
    part.right = part.left + c->width;
    part.bottom = part.top + c->height;
    DrawSkinBitmapPart(p->image[slot], rf->dc, c->left, c->top, &part, 0);
}

void SctrlDrawPressedLook(SctrlControl* c) { SctrlDrawParentImage(c, 1); }

// Draws a level meter from an "on" and an "off" picture, either whole or only where the level
// changed. It remembers the drawn level in lastLevel, so incremental calls build on the call
// before.
void SctrlDrawMeterBar(SctrlControl* m, pg::HDC dc, int32_t incremental, int32_t solid) {
    if (!m || !dc) return;
    // Looks for a picture on the meter, its parent and its grandparent in this order, so many
    // meters can share one set of images.
    auto pick = [&](int32_t slot) -> SctrlControl* {
        if (HasImage(m, slot)) return m;
        if (m->parent && HasImage(m->parent, slot)) return m->parent;
        if (m->parent && m->parent->parent && HasImage(m->parent->parent, slot)) return m->parent->parent;
        return nullptr;
    };
    const int32_t offSlot = (m->meterFlags & 0x10000) ? 2 : 0;
    SctrlControl* off = pick(offSlot);
    SctrlControl* on = pick(1);
    const bool horizontal = m->meterFlags & 0x1;
    const int32_t extent = horizontal ? m->width : m->height;
    const int32_t lit = static_cast<int32_t>(extent * std::clamp(m->level, 0.0, 1.0));
    const int32_t peak = static_cast<int32_t>(extent * std::clamp(m->peakHold, 0.0, 1.0));
    auto part = [&](SctrlControl* src, int32_t slot, int32_t from, int32_t to) {
        if (!src || to <= from) return;
        // Spans are measured from the low end of the scale, which is the left for a horizontal
        // meter and the bottom for a vertical one. At height 100 the span 0 to 50 is therefore
        // rows 50 to 100.
        pg::RECT s = horizontal ? pg::RECT{from, 0, to, m->height} : pg::RECT{0, m->height - to, m->width, m->height - from};
        DrawSkinBitmapPart(src->image[slot], dc, m->left + s.left, m->top + s.top, &s, kDrawUnzoomed);
    };
    // Incrementally only the span between the last drawn level and the new one changes.
    const int32_t from = incremental ? std::min(m->lastLevel, lit) : 0;
    const int32_t to = incremental ? std::max(m->lastLevel, lit) : extent;
    // Solid mode replaces the lit picture with one flat colour; the unlit part and the peak mark
    // still come from the images.
    if (solid) {
        const pg::COLORREF grey = static_cast<pg::COLORREF>(GetSkinMixerGeometry().clr_grayedpeak);
        if (lit > from) {
            if (horizontal) dc->FillSolidRect(m->left + from, m->top, lit - from, m->height, grey);
            else dc->FillSolidRect(m->left, m->bottom - lit, m->width, lit - from, grey);
        }
    } else {
        part(on, 1, from, std::min(lit, to));
    }
    part(off, offSlot, std::max(lit, from), to);
    if (peak > lit) {
        // The peak mark is a two pixel slice of the "on" picture ending at the peak. The clamp
        // keeps it inside the meter, and it is drawn after the unlit part, which would otherwise
        // cover it.
        const int32_t p = std::clamp(peak, 2, extent - 2);
        part(on, 1, p - 2, p);
    }
    m->lastLevel = lit;
    m->lastPeak = peak;
}

// Counts below 1 become 1, so the frame height can be divided by this number without a test.
void SctrlSetKnobFrameCount(int32_t frames) { g_KnobFrames = std::max(1, frames); }
int32_t SctrlKnobFrameCount() { return g_KnobFrames; }
