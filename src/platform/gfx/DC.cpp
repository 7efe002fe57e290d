// Drawing contexts: state, clipping, lines, shapes, brushes and pixels. Block
// transfers are in Blit.cpp, text in DrawText.cpp.
#include "platform/gfx/DC.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace plat::gfx {

namespace {
// Drawing calls turn logical coordinates into surface pixels with ToSurf, then write through a few
// shared routines: BrushSpans for areas, PenSpans and StrokePath for lines, and direct row writers
// for solid colours under a rectangular clip. Writes are bounded by clip_, the visible region cut
// by the user's clip shifted by origin_, so UpdateClip has to run after one of these changes.
// Painting code then hands the touched rectangle to Dirty, which reports it through dirtyFn_.
// Settings live in one value, st_, which SaveDC and RestoreDC copy whole; a memory context draws
// on its selected bitmap's surface, or on its own one-pixel surface.
constexpr int32_t kHuge = 1 << 29;

// One value into n pixels: with 32-byte stores where the processor has them (a
// repaint's rows are store-bound).
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void FillPixels(uint32_t* p, int32_t n, uint32_t v) {
    // Zero or negative n writes nothing; FillBandsThenColumns relies on this when a row has no
    // plain part to the left or right of its columns.
    for (int32_t i = 0; i < n; ++i) p[i] = v;
}

// Created on the first call and never freed, so contexts destroyed late can still compare against
// it. Many contexts may hold it at once, because selection does not count it.
Bitmap* DefaultBitmap() {
    static Bitmap* b = [] {
        auto* bm = new Bitmap(1, 1);
        bm->MarkStock();
        return bm;
    }();
    return b;
}

bool HatchBit(int hatch, int32_t x, int32_t y) {
    // Masking instead of taking a remainder keeps negative coordinates in the same 8 by 8 cell: -1
    // & 7 is 7, so the hatch runs on without a seam across zero.
    x &= 7;
    y &= 7;
    switch (hatch) {
        case HS_HORIZONTAL: return y == 0;
        case HS_VERTICAL: return x == 0;
        case HS_FDIAGONAL: return x == y;
        case HS_BDIAGONAL: return x + y == 7;
        case HS_CROSS: return x == 0 || y == 0;
        case HS_DIAGCROSS: return x == y || x + y == 7;
        default: return false;
    }
}

// Dash patterns of the styled cosmetic pens (on, off, on, off, ...).
const std::vector<int>& StylePattern(int style) {
    // The vectors are static because callers keep references to them. An empty vector marks a pen
    // drawn without gaps, and callers test for that with empty().
    static const std::vector<int> dash{18, 6}, dot{3, 3}, dashDot{9, 6, 3, 6}, dashDotDot{9, 3, 3, 3, 3, 3},
        alternate{1, 1}, solid{};
    switch (style) {
        case PS_DASH: return dash;
        case PS_DOT: return dot;
        case PS_DASHDOT: return dashDot;
        case PS_DASHDOTDOT: return dashDotDot;
        case PS_ALTERNATE: return alternate;
        default: return solid;
    }
}

// Swaps edges given in the wrong order and keeps the right and bottom exclusive: (10, 0, 4, 5)
// becomes (4, 0, 10, 5).
RECT Normalized(int32_t l, int32_t t, int32_t r, int32_t b) {
    if (r < l) std::swap(l, r);
    if (b < t) std::swap(t, b);
    return RECT{l, t, r, b};
}
}  // namespace

// The cases of the switch are shortcuts for common codes. Some return an input unmasked, so p, s
// and d are expected with their top byte clear.
uint32_t ApplyRop3(uint32_t code, uint32_t p, uint32_t s, uint32_t d) {
    switch (code) {
        case 0xCC: return s;
        case 0xF0: return p;
        case 0x66: return s ^ d;
        case 0x88: return s & d;
        case 0xEE: return s | d;
        case 0x55: return ~d & 0xFFFFFF;
        case 0x5A: return p ^ d;
        case 0x00: return 0;
        case 0xFF: return 0xFFFFFF;
        default: break;
    }
    uint32_t res = 0;
    // Bit i of the code is the result for brush bit i & 4, source bit i & 2 and destination bit i
    // & 1. For 0xC0 bits 6 and 7 are set, which gives (p & s & ~d) | (p & s & d), that is p & s.
    for (uint32_t i = 0; i < 8; ++i) {
        if (!((code >> i) & 1)) continue;
        res |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    }
    return res & 0xFFFFFF;
}

DC::DC() : memory_(true) {
    ownSurface_.Create(1, 1, RGB(0, 0, 0));
    surf_ = &ownSurface_;
    visible_ = Region(surf_->Bounds());
    // The values are matched by position, so their order has to follow State's fields. The bitmap
    // starts as the default one while surf_ is the own surface; SelectBitmapInternal relies on
    // these two agreeing, since it returns early when the bitmap does not change.
    st_ = State{static_cast<HPEN>(GetStockObject(BLACK_PEN)),
                static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)),
                static_cast<HFONT>(GetStockObject(SYSTEM_FONT)),
                DefaultBitmap(),
                RGB(0, 0, 0),
                RGB(255, 255, 255),
                RGB(255, 255, 255),
                RGB(0, 0, 0),
                OPAQUE,
                R2_COPYPEN,
                BLACKONWHITE,
                0,
                ALTERNATE,
                0,
                {},
                {},
                {},
                {},
                false,
                {}};
    UpdateClip();
}

// Runs the default constructor first for the initial state, then redirects drawing to target,
// which stays the caller's. The visible region is cut to the target's bounds because rows are
// later indexed with clipped coordinates and no further test.
DC::DC(Surface* target, POINT origin, const Region& visible) : DC() {
    memory_ = false;
    surf_ = target;
    origin_ = origin;
    visible_ = visible;
    if (target) visible_.IntersectRect(target->Bounds());
    UpdateClip();
}

DC::~DC() {
    // Deselecting syncs the bitmap and lowers its count; otherwise it would stay marked as
    // selected and other contexts would refuse it. A context that is not a memory one never takes
    // a bitmap, so it has nothing to release.
    if (memory_) SelectBitmapInternal(DefaultBitmap());
}

// The argument is not used. The caller owns the new context and frees it with DeleteDC.
HDC CreateCompatibleDC(HDC) { return new DC(); }
bool DeleteDC(HDC dc) {
    delete dc;
    return dc != nullptr;
}

// Moves the context from one bitmap to another, with null meaning the default one. The old
// bitmap's SyncToBits and the new one's SyncFromBits enclose the time its surface is drawn on, and
// selectedCount goes up and down in step with them.
void DC::SelectBitmapInternal(HBITMAP b) {
    if (!b) b = DefaultBitmap();
    HBITMAP old = st_.bitmap;
    if (old == b) return;
    if (old && old != DefaultBitmap()) {
        old->SyncToBits();
        --old->selectedCount;
    }
    st_.bitmap = b;
    if (b == DefaultBitmap()) {
        surf_ = &ownSurface_;
    } else {
        ++b->selectedCount;
        b->SyncFromBits();
        surf_ = &b->surface;
    }
    // The new surface may be smaller than the old one, so the visible region is rebuilt from its
    // bounds; a stale clip would let writes run past its rows. The user's clip in st_ is kept.
    visible_ = Region(surf_->Bounds());
    UpdateClip();
}

// Null leaves the pen as it is and returns it, so the call can serve as a query. The state keeps a
// bare pointer, so the object has to outlive its selection; the brush and font versions work
// alike.
HPEN DC::SelectObject(HPEN pen) {
    HPEN old = st_.pen;
    if (pen) st_.pen = pen;
    return old;
}
HBRUSH DC::SelectObject(HBRUSH brush) {
    HBRUSH old = st_.brush;
    if (brush) st_.brush = brush;
    return old;
}
HFONT DC::SelectObject(HFONT font) {
    HFONT old = st_.font;
    if (font) st_.font = font;
    return old;
}
HBITMAP DC::SelectObject(HBITMAP bitmap) {
    if (!memory_) return nullptr;
    // A bitmap held by another context is refused with null, which keeps two contexts from drawing
    // on one surface. Selecting the bitmap already held here passes the test and changes nothing.
    if (bitmap && bitmap != st_.bitmap && bitmap != DefaultBitmap() && bitmap->selectedCount > 0) return nullptr;
    HBITMAP old = st_.bitmap;
    SelectBitmapInternal(bitmap);
    return old;
}
HGDIOBJ DC::SelectObject(HGDIOBJ obj) {
    if (!obj) return nullptr;
    switch (obj->Kind()) {
        case ObjectKind::Pen: return SelectObject(static_cast<HPEN>(obj));
        case ObjectKind::Brush: return SelectObject(static_cast<HBRUSH>(obj));
        case ObjectKind::Font: return SelectObject(static_cast<HFONT>(obj));
        case ObjectKind::Bitmap: return SelectObject(static_cast<HBITMAP>(obj));
        // The region goes into the clip instead of being held as a selected object, so there is no
        // previous object to return and the result is null even on success.
        case ObjectKind::Region: SelectClipRgn(static_cast<Region*>(obj)); return nullptr;
    }
    return nullptr;
}
HGDIOBJ DC::GetCurrentObject(int kind) const {
    switch (kind) {
        case OBJ_PEN: return st_.pen;
        case OBJ_BRUSH: return st_.brush;
        case OBJ_FONT: return st_.font;
        case OBJ_BITMAP: return st_.bitmap;
        default: return nullptr;
    }
}

// The setters return the previous value. Colours lose their top byte here, so later comparisons
// and conversions see 24 bits.
COLORREF DC::SetTextColor(COLORREF c) { return std::exchange(st_.textColor, c & 0xFFFFFF); }
COLORREF DC::SetBkColor(COLORREF c) { return std::exchange(st_.bkColor, c & 0xFFFFFF); }
int DC::SetBkMode(int mode) {
    if (mode != TRANSPARENT && mode != OPAQUE) return 0;
    return std::exchange(st_.bkMode, mode);
}
int DC::SetROP2(int rop) {
    // The range matters because Rop2Pixel reads the mode minus one as a four-bit table; modes 1 to
    // 16 give 0 to 15. Other values return 0 and leave the mode alone.
    if (rop < R2_BLACK || rop > R2_WHITE) return 0;
    return std::exchange(st_.rop2, rop);
}
uint32_t DC::SetTextAlign(uint32_t align) { return std::exchange(st_.textAlign, align); }
int DC::SetStretchBltMode(int mode) { return std::exchange(st_.stretchMode, mode); }
int DC::SetTextCharacterExtra(int extra) { return std::exchange(st_.charExtra, extra); }
COLORREF DC::SetDCBrushColor(COLORREF c) { return std::exchange(st_.dcBrushColor, c & 0xFFFFFF); }
COLORREF DC::SetDCPenColor(COLORREF c) { return std::exchange(st_.dcPenColor, c & 0xFFFFFF); }
POINT DC::SetBrushOrg(int32_t x, int32_t y) { return std::exchange(st_.brushOrg, POINT{x, y}); }
int DC::SetPolyFillMode(int mode) { return std::exchange(st_.polyFillMode, mode == WINDING ? WINDING : ALTERNATE); }

POINT DC::SetViewportOrg(int32_t x, int32_t y) { return std::exchange(st_.viewportOrg, POINT{x, y}); }
POINT DC::OffsetViewportOrg(int32_t dx, int32_t dy) {
    POINT old = st_.viewportOrg;
    st_.viewportOrg.x += dx;
    st_.viewportOrg.y += dy;
    return old;
}
POINT DC::SetWindowOrg(int32_t x, int32_t y) { return std::exchange(st_.windowOrg, POINT{x, y}); }
// The mapping is a pure shift with no scaling, so sizes survive it. With a window origin of 10 and
// a viewport origin of 3, logical 15 becomes 8. The result is relative to the context and does not
// include origin_, which is added separately for surface coordinates.
void DC::LPtoDP(POINT* pts, int count) const {
    for (int i = 0; i < count; ++i) {
        pts[i].x += st_.viewportOrg.x - st_.windowOrg.x;
        pts[i].y += st_.viewportOrg.y - st_.windowOrg.y;
    }
}
void DC::DPtoLP(POINT* pts, int count) const {
    for (int i = 0; i < count; ++i) {
        pts[i].x -= st_.viewportOrg.x - st_.windowOrg.x;
        pts[i].y -= st_.viewportOrg.y - st_.windowOrg.y;
    }
}

RECT DC::ToSurf(const RECT& r) const {
    POINT a = ToSurf(r.left, r.top);
    // Only the corner is mapped and the size is added back, which is enough for a shift. An
    // inverted rectangle stays inverted, so callers that accept one normalise it first.
    return RECT{a.x, a.y, a.x + (r.right - r.left), a.y + (r.bottom - r.top)};
}

void DC::UpdateClip() {
    if (!st_.hasClip) {
        clip_ = visible_;
        return;
    }
    // The user's clip is stored relative to the context, so a copy is shifted by origin_ and the
    // stored one is left alone. Shifting st_.clip itself would move it further with each update.
    Region u = st_.clip;
    u.Offset(origin_.x, origin_.y);
    clip_ = Region::Combine(visible_, u, RGN_AND);
}

// Cuts r to the bounding box of the clip, not to its exact shape, so the report may cover more
// than was painted but no painted pixel of r is left out. Callers can therefore pass unclipped
// rectangles.
void DC::Dirty(const RECT& r) {
    if (!dirtyFn_) return;
    RECT c;
    RECT b = clip_.Bounds();
    if (IntersectRect(&c, &r, &b)) dirtyFn_(dirtyCtx_, c);
}

int DC::SelectClipRgn(const Region* rgn) { return ExtSelectClipRgn(rgn, RGN_COPY); }

int DC::ExtSelectClipRgn(const Region* rgn, int mode) {
    if (!rgn) {
        // A null region removes the user's clip, which has a meaning only for a plain copy. Other
        // modes fail and leave the clip unchanged.
        if (mode != RGN_COPY) return ERROR_REGION;
        st_.hasClip = false;
        UpdateClip();
        return clip_.Complexity();
    }
    // Without a clip the other modes start from a rectangle that stands for the whole plane, so an
    // intersection gives rgn itself and a difference gives everything around it. Its edges at 2^29
    // leave room to add offsets within 32 bits.
    Region base = st_.hasClip ? st_.clip : Region(RECT{-kHuge, -kHuge, kHuge, kHuge});
    st_.clip = mode == RGN_COPY ? *rgn : Region::Combine(base, *rgn, mode);
    st_.hasClip = true;
    UpdateClip();
    return clip_.Complexity();
}

// The corners are logical, while ExtSelectClipRgn takes regions in device coordinates, hence the
// conversion first. Normalising afterwards accepts corners in either order.
int DC::IntersectClipRect(int32_t l, int32_t t, int32_t r, int32_t b) {
    POINT p[2] = {{l, t}, {r, b}};
    LPtoDP(p, 2);
    Region rr(Normalized(p[0].x, p[0].y, p[1].x, p[1].y));
    return ExtSelectClipRgn(&rr, RGN_AND);
}

int DC::ExcludeClipRect(int32_t l, int32_t t, int32_t r, int32_t b) {
    POINT p[2] = {{l, t}, {r, b}};
    LPtoDP(p, 2);
    Region rr(Normalized(p[0].x, p[0].y, p[1].x, p[1].y));
    return ExtSelectClipRgn(&rr, RGN_DIFF);
}

int DC::OffsetClipRgn(int32_t dx, int32_t dy) {
    // The shift is in device units and moves only the user's clip. With no clip set there is
    // nothing to move, and the result still tells the complexity of the visible region.
    if (st_.hasClip) st_.clip.Offset(dx, dy);
    UpdateClip();
    return clip_.Complexity();
}

int DC::GetClipBox(RECT* out) const {
    if (!out) return ERROR_REGION;
    RECT b = clip_.Bounds();
    if (clip_.IsEmpty()) {
        *out = RECT{};
        return NULLREGION;
    }
    // Undoes the two shifts in reverse order: surface to device by subtracting origin_, then
    // device to logical. The box reflects the visible region as well as the user's clip.
    POINT p[2] = {{b.left - origin_.x, b.top - origin_.y}, {b.right - origin_.x, b.bottom - origin_.y}};
    DPtoLP(p, 2);
    *out = RECT{p[0].x, p[0].y, p[1].x, p[1].y};
    return clip_.Complexity();
}

// Gives the user's clip alone, in device coordinates and without the visible region, unlike
// GetClipBox. The result is 1 with a clip, 0 without one (out is then untouched) and -1 for a null
// out.
int DC::GetClipRgn(Region* out) const {
    if (!out) return -1;
    if (!st_.hasClip) return 0;
    *out = st_.clip;
    return 1;
}

bool DC::PtVisible(int32_t x, int32_t y) const {
    POINT p = ToSurf(x, y);
    return clip_.Contains(p.x, p.y);
}

bool DC::RectVisible(const RECT* r) const { return r && clip_.IntersectsRect(ToSurf(*r)); }

int DC::SaveDC() {
    saved_.push_back(st_);
    // The depth after the push is the level number that RestoreDC accepts, so the first save
    // returns 1.
    return static_cast<int>(saved_.size());
}

bool DC::RestoreDC(int level) {
    int n = static_cast<int>(saved_.size());
    // Positive levels are absolute and negative ones count back from the newest. With three saved
    // states, level 1 gives index 0 and level -1 gives index 2; level 0 gives -1 and fails.
    int index = level < 0 ? n + level : level - 1;
    if (index < 0 || index >= n) return false;
    // Copied before the resize, which destroys this entry together with the newer ones.
    State s = saved_[index];
    saved_.resize(index);
    HBITMAP bm = s.bitmap;
    // The restored state keeps the current bitmap for the moment, so that SelectBitmapInternal
    // sees a real change from the current to the saved one. Assigning the saved bitmap directly
    // would skip the syncing, the counts and the switch of surf_.
    s.bitmap = st_.bitmap;
    st_ = s;
    if (memory_) SelectBitmapInternal(bm);
    // Needed even after the bitmap selection, which returns early when the bitmap is the same
    // although the restored clip may differ.
    UpdateClip();
    return true;
}

uint32_t DC::Rop2Pixel(uint32_t pen, uint32_t dst) const {
    switch (st_.rop2) {
        case R2_COPYPEN: return pen;
        case R2_XORPEN: return (pen ^ dst) & 0xFFFFFF;
        case R2_NOTXORPEN: return ~(pen ^ dst) & 0xFFFFFF;
        case R2_NOT: return ~dst & 0xFFFFFF;
        case R2_NOP: return dst & 0xFFFFFF;
        default: break;
    }
    // The mode minus one is a truth table: bit 3 covers pen and destination both set, bit 2 the
    // pen alone, bit 1 the destination alone and bit 0 neither. R2_MASKPEN is 9, so t is 8 and the
    // result is pen & dst.
    uint32_t t = static_cast<uint32_t>(st_.rop2 - 1);
    uint32_t res = 0;
    if (t & 8) res |= pen & dst;
    if (t & 4) res |= pen & ~dst;
    if (t & 2) res |= ~pen & dst;
    if (t & 1) res |= ~pen & ~dst;
    return res & 0xFFFFFF;
}

// The stock DC_PEN stands for the colour kept in the state. The pen returned for it is one static
// object shared by all contexts and overwritten by the next such call, so use the pointer at once
// and do not store it. EffectiveBrush works the same way.
HPEN DC::EffectivePen() const {
    if (st_.pen == GetStockObject(DC_PEN)) {
        static Pen dcPen;
        dcPen = Pen(PS_SOLID, 1, st_.dcPenColor);
        return &dcPen;
    }
    return st_.pen;
}

HBRUSH DC::EffectiveBrush(HBRUSH b) const {
    if (b == GetStockObject(DC_BRUSH)) {
        static Brush dcBrush;
        dcBrush = Brush(st_.dcBrushColor);
        return &dcBrush;
    }
    return b;
}

// Returns false where the destination has to stay as it is: the gaps of a hatch in transparent
// mode, an empty pattern, or a style that paints nothing. The brush must not be null. sx and sy
// are surface coordinates.
bool DC::BrushPixel(HBRUSH brush, int32_t sx, int32_t sy, uint32_t* out) const {
    switch (brush->style) {
        case BS_SOLID: *out = ColorToPixel(brush->color); return true;
        case BS_HATCHED: {
            // The hatch is anchored to the context's origin and the brush origin, not to the
            // shape, so neighbouring fills join without a break.
            int32_t x = sx - origin_.x - st_.brushOrg.x, y = sy - origin_.y - st_.brushOrg.y;
            if (HatchBit(brush->hatch, x, y)) {
                *out = ColorToPixel(brush->color);
                return true;
            }
            if (st_.bkMode == TRANSPARENT) return false;
            *out = ColorToPixel(st_.bkColor);
            return true;
        }
        case BS_PATTERN: {
            const Surface& p = brush->pattern;
            if (p.Empty()) return false;
            int32_t x = (sx - origin_.x - st_.brushOrg.x) % p.Width(), y = (sy - origin_.y - st_.brushOrg.y) % p.Height();
            // The remainder keeps the sign of the dividend: an offset of -3 in a pattern 8 wide
            // gives -3, which becomes column 5. Without this the row would be read before its
            // start.
            if (x < 0) x += p.Width();
            if (y < 0) y += p.Height();
            *out = p.Row(y)[x] & 0xFFFFFF;
            return true;
        }
        default: return false;
    }
}

// Combines the pen with each pixel of a region given in surface coordinates. Working from a region
// means that a pixel is combined once even where strokes overlap; with an XOR mode a second pass
// would undo the first.
void DC::PenSpans(const Region& rgn, COLORREF color) {
    if (!surf_ || rgn.IsEmpty()) return;
    uint32_t pen = ColorToPixel(color);
    rgn.ForEachSpan([&](int32_t y, int32_t a, int32_t b) {
        clip_.ClipSpan(y, a, b, [&](int32_t x0, int32_t x1) {
            uint32_t* row = surf_->Row(y);
            for (int32_t x = x0; x < x1; ++x) row[x] = Rop2Pixel(pen, row[x]);
        });
    });
    Dirty(rgn.Bounds());
}

// Mixes a brush into a region by one of two rules: the context's ROP2 mode when useRop2 is set,
// otherwise the ternary code in bits 16 to 23 of rop3. There is no source here, so ternary codes
// see a source of 0. A null brush is accepted when the operation does not depend on it.
void DC::BrushSpans(const Region& rgn, HBRUSH brushIn, bool useRop2, uint32_t rop3) {
    if (!surf_ || rgn.IsEmpty()) return;
    HBRUSH brush = brushIn ? EffectiveBrush(brushIn) : nullptr;
    uint32_t code = (rop3 >> 16) & 0xFF;
    // The high four bits of the code are the results with the brush bit set and the low four those
    // with it clear, so the brush matters when they differ. 0xF0 gives 0xF and needs a brush; 0x55
    // gives 0 and works without one.
    bool usesPattern = ((code >> 4) ^ code) & 0x0F;
    if (usesPattern && (!brush || brush->style == BS_NULL)) return;
    // A solid brush copied over the destination fills whole spans with one value.
    if (brush && brush->style == BS_SOLID && (useRop2 ? st_.rop2 == R2_COPYPEN : code == 0xF0)) {
        const uint32_t p = ColorToPixel(brush->color);
        // Both operations let through here ignore the destination, so 0 can stand in for it and
        // one value holds for the whole region.
        const uint32_t v = useRop2 ? Rop2Pixel(p, 0) : ApplyRop3(code, p, 0, 0);
        rgn.ForEachSpan([&](int32_t y, int32_t a, int32_t b) {
            clip_.ClipSpan(y, a, b, [&](int32_t x0, int32_t x1) {
                FillPixels(surf_->Row(y) + x0, x1 - x0, v);
            });
        });
        Dirty(rgn.Bounds());
        return;
    }
    rgn.ForEachSpan([&](int32_t y, int32_t a, int32_t b) {
        clip_.ClipSpan(y, a, b, [&](int32_t x0, int32_t x1) {
            uint32_t* row = surf_->Row(y);
            for (int32_t x = x0; x < x1; ++x) {
                uint32_t p = 0;
                // A pixel the brush leaves open is skipped entirely, without even the raster
                // operation being applied to it.
                if (usesPattern && !BrushPixel(brush, x, y, &p)) continue;
                row[x] = useRop2 ? Rop2Pixel(p, row[x]) : ApplyRop3(code, p, 0, row[x] & 0xFFFFFF);
            }
        });
    });
    Dirty(rgn.Bounds());
}

// Strokes a path given in surface coordinates with the current pen. Solid pens
// become a region (returned through solidOut when given, else painted); styled
// width-1 pens are painted pixel by pixel with their dash pattern.
void DC::StrokePath(const POINT* pts, int count, bool closed, Region* solidOut) {
    // Chooses between three ways: dashed pixels for styled thin pens, direct pixels for a single
    // thin segment under a rectangular clip, and a region for the rest. Each segment omits its end
    // point, so joints are not drawn twice and an open path leaves its last point unpainted. A
    // null pen or fewer than two points leaves solidOut untouched.
    HPEN pen = EffectivePen();
    if (!pen || pen->style == PS_NULL || count < 2) return;
    const std::vector<int>& pattern = StylePattern(pen->style);
    int w = pen->width;
    bool styled = !pattern.empty() && w == 1;
    int segments = closed ? count : count - 1;
    if (styled) {
        uint32_t on = ColorToPixel(pen->color), off = ColorToPixel(st_.bkColor);
        // The position in the pattern is carried from segment to segment, so dashes run on around
        // corners. With {18, 6}, a first segment of 20 pixels uses the 18 drawn ones and 2 of the
        // gap, and the next one starts with the remaining 4.
        size_t idx = 0;
        int left = pattern[0];
        // Starts inverted so that the first pixel sets all four edges; if no pixel is drawn, left
        // stays above right and nothing is reported.
        RECT dirty{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
        for (int s = 0; s < segments; ++s) {
            POINT p = pts[s], q = pts[(s + 1) % count];
            // Integer line stepping, with dy kept negative so that err balances both axes, and n
            // steps along the longer one. From (0, 0) to (4, 2), err starts at 2 and the pixels
            // are (0, 0), (1, 1), (2, 1) and (3, 2). The end point is reached but not drawn.
            int32_t dx = std::abs(q.x - p.x), dy = -std::abs(q.y - p.y), sx = p.x < q.x ? 1 : -1, sy = p.y < q.y ? 1 : -1;
            int32_t err = dx + dy, n = std::max(dx, -dy), x = p.x, y = p.y;
            for (int32_t i = 0; i < n; ++i) {
                bool isOn = (idx % 2) == 0;
                // Gaps take the background colour only in opaque mode. The pattern advances below
                // for clipped pixels too, so the dashes do not shift when the clip changes.
                if ((isOn || st_.bkMode == OPAQUE) && clip_.Contains(x, y)) {
                    uint32_t* px = surf_->Row(y) + x;
                    *px = Rop2Pixel(isOn ? on : off, *px);
                    dirty = RECT{std::min(dirty.left, x), std::min(dirty.top, y), std::max(dirty.right, x + 1),
                                 std::max(dirty.bottom, y + 1)};
                }
                if (--left == 0) {
                    idx = (idx + 1) % pattern.size();
                    left = pattern[idx];
                }
                int32_t e2 = 2 * err;
                if (e2 >= dy) err += dy, x += sx;
                if (e2 <= dx) err += dx, y += sy;
            }
        }
        if (dirty.left < dirty.right) Dirty(dirty);
        return;
    }
    // A closed path of two points goes out and back over the same line, so it is left to the
    // region code, which merges the overlap. A caller that wants solidOut also needs the region,
    // and a complex clip needs its spans.
    if (w == 1 && count == 2 && !closed && !solidOut && surf_ && clip_.IsSimple()) {
        // One thin segment: its pixels are distinct, so they are combined with the
        // destination one by one, without building a region of them.
        const uint32_t penPixel = ColorToPixel(pen->color);
        const RECT cb = clip_.Bounds();
        const int32_t cl = std::max(cb.left, 0), cr = std::min(cb.right, surf_->Width());
        const int32_t ct = std::max(cb.top, 0), cbm = std::min(cb.bottom, surf_->Height());
        const POINT p = pts[0], q = pts[1];
        if (p.x == q.x || p.y == q.y) {
            // A horizontal or vertical segment (frames, outlines, level lines): its
            // pixels are a run from the start point up to, not including, the end point.
            if (p.x == q.x && p.y == q.y) return;
            const bool across = p.y == q.y;
            const int32_t a = across ? p.x : p.y, b = across ? q.x : q.y;
            // Turns the run into a half-open range whichever way it goes. From 2 to 5 it is [2,
            // 5); from 5 to 2 it is [3, 6), which keeps the start pixel 5 and omits the end pixel
            // 2.
            const int32_t lo = a < b ? a : b + 1, hi = a < b ? b : a + 1;
            const RECT bounds = across ? RECT{lo, p.y, hi, p.y + 1} : RECT{p.x, lo, p.x + 1, hi};
            const int32_t x0 = std::max(bounds.left, cl), x1 = std::min(bounds.right, cr);
            const int32_t y0 = std::max(bounds.top, ct), y1 = std::min(bounds.bottom, cbm);
            const bool copy = st_.rop2 == R2_COPYPEN;
            for (int32_t y = y0; y < y1; ++y) {
                uint32_t* row = surf_->Row(y);
                if (copy) {
                    if (x1 - x0 == 1)
                        row[x0] = penPixel;  // a vertical segment's pixel
                    else if (x0 < x1)
                        FillPixels(row + x0, x1 - x0, penPixel);
                } else {
                    for (int32_t x = x0; x < x1; ++x) row[x] = Rop2Pixel(penPixel, row[x]);
                }
            }
            Dirty(bounds);
            return;
        }
        int32_t dx = std::abs(q.x - p.x), dy = -std::abs(q.y - p.y), sx = p.x < q.x ? 1 : -1, sy = p.y < q.y ? 1 : -1;
        int32_t err = dx + dy, n = std::max(dx, -dy), x = p.x, y = p.y;
        RECT bounds{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
        for (int32_t i = 0; i < n; ++i) {
            // The bounds grow for clipped pixels as well, since Dirty cuts them to the clip.
            bounds = RECT{std::min(bounds.left, x), std::min(bounds.top, y), std::max(bounds.right, x + 1),
                          std::max(bounds.bottom, y + 1)};
            if (x >= cl && x < cr && y >= ct && y < cbm) {
                uint32_t* px = surf_->Row(y) + x;
                *px = Rop2Pixel(penPixel, *px);
            }
            int32_t e2 = 2 * err;
            if (e2 >= dy) err += dy, x += sx;
            if (e2 <= dx) err += dx, y += sy;
        }
        if (n > 0) Dirty(bounds);
        return;
    }
    // The pen is a square of w pixels stamped at each step. Width 1 gives 0 to 0, width 2 gives 0
    // to 1, and width 4 gives -1 to 2, because the division rounds toward zero; even widths extend
    // further right and down.
    int32_t lo = -(w - 1) / 2, hi = w / 2;
    int32_t top = INT32_MAX, bottom = INT32_MIN;
    // The rows are sized from the end points alone, which suffices because a segment never leaves
    // the range between its two ends. The extra hi + 1 makes the bottom exclusive.
    for (int i = 0; i < count; ++i) top = std::min(top, pts[i].y + lo), bottom = std::max(bottom, pts[i].y + hi + 1);
    std::vector<std::vector<Span>> rows(static_cast<size_t>(bottom - top));
    for (int s = 0; s < segments; ++s) {
        POINT p = pts[s], q = pts[(s + 1) % count];
        int32_t dx = std::abs(q.x - p.x), dy = -std::abs(q.y - p.y), sx = p.x < q.x ? 1 : -1, sy = p.y < q.y ? 1 : -1;
        int32_t err = dx + dy, n = std::max(dx, -dy), x = p.x, y = p.y;
        for (int32_t i = 0; i < n; ++i) {
            // Neighbouring stamps overlap heavily. The region built from these rows holds each
            // pixel once, which keeps raster operations such as XOR correct.
            for (int32_t yy = y + lo; yy <= y + hi; ++yy) rows[yy - top].push_back(Span{x + lo, x + hi + 1});
            int32_t e2 = 2 * err;
            if (e2 >= dy) err += dy, x += sx;
            if (e2 <= dx) err += dx, y += sy;
        }
    }
    Region r = Region::FromRows(top, rows);
    if (solidOut) *solidOut = std::move(r);
    else PenSpans(r, pen->color);
}

POINT DC::MoveTo(int32_t x, int32_t y) { return std::exchange(st_.curPos, POINT{x, y}); }

bool DC::MoveToEx(int32_t x, int32_t y, POINT* old) {
    POINT o = MoveTo(x, y);
    if (old) *old = o;
    return true;
}

bool DC::LineTo(int32_t x, int32_t y) {
    // The current position is kept in logical coordinates and mapped here, so moving the origins
    // between two calls also moves the start of the line. As the end pixel is not drawn, a chain
    // of LineTo calls paints each joint once, as the start of the next line.
    POINT p[2] = {ToSurf(st_.curPos.x, st_.curPos.y), ToSurf(x, y)};
    StrokePath(p, 2, false, nullptr);
    st_.curPos = POINT{x, y};
    return true;
}

bool DC::Polyline(const POINT* pts, int count) {
    if (!pts || count < 2) return false;
    std::vector<POINT> s(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) s[i] = ToSurf(pts[i].x, pts[i].y);
    StrokePath(s.data(), count, false, nullptr);
    return true;
}

bool DC::Polygon(const POINT* pts, int count) {
    if (!pts || count < 2) return false;
    std::vector<POINT> s(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) s[i] = ToSurf(pts[i].x, pts[i].y);
    HPEN pen = EffectivePen();
    // A pen without gaps, or one wider than a pixel, can give its outline as a region. For the
    // others the outline is painted by StrokePath on top of the finished fill.
    bool solid = pen && pen->style != PS_NULL && (StylePattern(pen->style).empty() || pen->width > 1);
    Region outline;
    if (solid) StrokePath(s.data(), count, true, &outline);
    Region fill = Region::FromPolygon(s.data(), count, st_.polyFillMode);
    // The outline is taken out of the fill before painting, so a pixel on the edge gets the brush
    // or the pen but not both. Under a mode that reads the destination the two would otherwise
    // mix.
    BrushSpans(Region::Combine(fill, outline, RGN_DIFF), st_.brush, true);
    if (solid) PenSpans(outline, pen->color);
    else StrokePath(s.data(), count, true, nullptr);
    return true;
}

bool DC::Rectangle(int32_t l, int32_t t, int32_t r, int32_t b) {
    RECT rc = ToSurf(Normalized(l, t, r, b));
    HPEN pen = EffectivePen();
    if (!pen || pen->style == PS_NULL) {
        // Without a pen the filled area loses its right column and bottom row: a rectangle from 0
        // to 10 fills 0 to 8 inclusive.
        BrushSpans(Region(RECT{rc.left, rc.top, rc.right - 1, rc.bottom - 1}), st_.brush, true);
        return true;
    }
    int32_t w = pen->width;
    // The border lies wholly inside the rectangle. With edges 0 and 10 and a pen of width 2, the
    // interior is [2, 8) and the brush stays within it.
    RECT inner{rc.left + w, rc.top + w, rc.right - w, rc.bottom - w};
    BrushSpans(Region(inner), st_.brush, true);
    if (!StylePattern(pen->style).empty() && w == 1) {
        if (rc.right - rc.left < 1 || rc.bottom - rc.top < 1) return true;
        // The path runs through pixels while rc has exclusive edges, so the far corners are one
        // less than right and bottom.
        POINT p[4] = {{rc.left, rc.top}, {rc.right - 1, rc.top}, {rc.right - 1, rc.bottom - 1}, {rc.left, rc.bottom - 1}};
        StrokePath(p, 4, true, nullptr);
    } else {
        PenSpans(Region::Combine(Region(rc), Region(inner), RGN_DIFF), pen->color);
    }
    return true;
}

bool DC::RoundRect(int32_t l, int32_t t, int32_t r, int32_t b, int32_t ew, int32_t eh) {
    RECT rc = ToSurf(Normalized(l, t, r, b));
    HPEN pen = EffectivePen();
    if (!pen || pen->style == PS_NULL) {
        BrushSpans(Region::FromRoundRect(rc.left, rc.top, rc.right - 1, rc.bottom - 1, ew, eh), st_.brush, true);
        return true;
    }
    int32_t w = pen->width;
    Region outer = Region::FromRoundRect(rc.left, rc.top, rc.right, rc.bottom, ew, eh);
    // The corner ellipse shrinks by twice the pen width, once for each side, so the ring keeps an
    // even thickness around the corners: a diameter of 10 with a pen of 2 leaves 6.
    Region inner = Region::FromRoundRect(rc.left + w, rc.top + w, rc.right - w, rc.bottom - w, ew - 2 * w, eh - 2 * w);
    BrushSpans(inner, st_.brush, true);
    PenSpans(Region::Combine(outer, inner, RGN_DIFF), pen->color);
    return true;
}

bool DC::Ellipse(int32_t l, int32_t t, int32_t r, int32_t b) {
    RECT rc = ToSurf(Normalized(l, t, r, b));
    HPEN pen = EffectivePen();
    if (!pen || pen->style == PS_NULL) {
        BrushSpans(Region::FromEllipse(rc.left, rc.top, rc.right - 1, rc.bottom - 1), st_.brush, true);
        return true;
    }
    int32_t w = pen->width;
    Region outer = Region::FromEllipse(rc.left, rc.top, rc.right, rc.bottom);
    // When the pen takes up the full width or height no interior is left, and the whole ellipse is
    // painted in the pen's colour. A size of 4 with a pen of 2 is such a case.
    Region inner = (rc.right - rc.left > 2 * w && rc.bottom - rc.top > 2 * w)
                       ? Region::FromEllipse(rc.left + w, rc.top + w, rc.right - w, rc.bottom - w)
                       : Region();
    BrushSpans(inner, st_.brush, true);
    PenSpans(Region::Combine(outer, inner, RGN_DIFF), pen->color);
    return true;
}

int DC::FillRect(const RECT* r, HBRUSH brush) {
    if (!r || !brush) return 0;
    // An empty rectangle counts as success with nothing drawn; only a null argument returns 0. The
    // fill uses PATCOPY, so the context's ROP2 mode plays no part.
    if (IsRectEmpty(r)) return 1;
    BrushSpans(Region(ToSurf(*r)), brush, false, PATCOPY);
    return 1;
}

int DC::FrameRect(const RECT* r, HBRUSH brush) {
    if (!r || !brush) return 0;
    if (IsRectEmpty(r)) return 1;
    RECT s = ToSurf(*r);
    // The frame is one pixel thick and lies inside the rectangle, whatever the current pen is.
    RECT in{s.left + 1, s.top + 1, s.right - 1, s.bottom - 1};
    BrushSpans(Region::Combine(Region(s), Region(in), RGN_DIFF), brush, false, PATCOPY);
    return 1;
}

bool DC::InvertRect(const RECT* r) {
    if (!r) return false;
    // DSTINVERT does not depend on the brush, which is why a null one may be passed. Calling this
    // twice restores the pixels.
    BrushSpans(Region(ToSurf(*r)), nullptr, false, DSTINVERT);
    return true;
}

bool DC::FillRgn(const Region* rgn, HBRUSH brush) {
    if (!rgn || !brush) return false;
    Region s = *rgn;
    // Mapping the point (0, 0) gives the total shift from logical to surface coordinates. It is
    // applied to a copy, so the caller's region stays where it was; PaintRgn and InvertRgn do the
    // same.
    POINT o = ToSurf(0, 0);
    s.Offset(o.x, o.y);
    BrushSpans(s, brush, false, PATCOPY);
    return true;
}

bool DC::FrameRgn(const Region* rgn, HBRUSH brush, int32_t w, int32_t h) {
    if (!rgn || !brush) return false;
    // The frame is the region minus the region shrunk by w, h (all shifts intersected).
    Region inner = *rgn;
    // The shifts are -w, 0 and w across, and likewise down with h. For [0, 10) and w of 1, the
    // shifted copies leave [1, 9) in common, so the frame is pixels 0 and 9. A negative w or h
    // intersects nothing and gives an empty frame. Zero steps are replaced by 1 so that the loops
    // end.
    for (int32_t dx = -w; dx <= w; dx += (w ? w : 1)) {
        for (int32_t dy = -h; dy <= h; dy += (h ? h : 1)) {
            Region s = *rgn;
            s.Offset(dx, dy);
            inner.Intersect(s);
            if (!h) break;
        }
        if (!w) break;
    }
    Region frame = Region::Combine(*rgn, inner, RGN_DIFF);
    return FillRgn(&frame, brush);
}

bool DC::PaintRgn(const Region* rgn) {
    if (!rgn) return false;
    Region s = *rgn;
    POINT o = ToSurf(0, 0);
    s.Offset(o.x, o.y);
    // Unlike FillRgn, this uses the context's own brush and its ROP2 mode.
    BrushSpans(s, st_.brush, true);
    return true;
}

bool DC::InvertRgn(const Region* rgn) {
    if (!rgn) return false;
    Region s = *rgn;
    POINT o = ToSurf(0, 0);
    s.Offset(o.x, o.y);
    BrushSpans(s, nullptr, false, DSTINVERT);
    return true;
}

bool DC::PatBlt(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rop) {
    // A negative width or height extends the other way: x of 10 with w of -4 covers [6, 10).
    BrushSpans(Region(ToSurf(Normalized(x, y, x + w, y + h))), st_.brush, false, rop);
    return true;
}

void DC::FillSolidRect(const RECT* r, COLORREF c) {
    if (!r) return;
    // The fill colour also becomes the background colour, even when nothing is visible. The batch
    // fills below reproduce this, so callers can mix them with single fills.
    st_.bkColor = c & 0xFFFFFF;
    if (surf_ && clip_.IsSimple()) {
        // One colour into a rectangular clip: the rows are written directly, without
        // building a brush and a region for every call (waveform columns are many
        // one-pixel-wide fills).
        const RECT s = ToSurf(Normalized(r->left, r->top, r->right, r->bottom));
        // Edges in reverse order were swapped above, so this catches only zero sizes. Draw3dRect
        // depends on the swap, as it passes widths and heights of -1.
        if (s.right <= s.left || s.bottom <= s.top) return;
        const RECT cb = clip_.Bounds();
        // Cut to both the clip and the surface, since the rows are then indexed without any
        // further test.
        const int32_t left = std::max({s.left, cb.left, 0}), right = std::min({s.right, cb.right, surf_->Width()});
        const int32_t top = std::max({s.top, cb.top, 0}), bottom = std::min({s.bottom, cb.bottom, surf_->Height()});
        if (left < right && top < bottom) {
            const uint32_t v = ColorToPixel(c);
            if (right - left == 1) {
                // A one-pixel column (a waveform's): pixel by pixel down the rows.
                for (int32_t y = top; y < bottom; ++y) surf_->Row(y)[left] = v;
            } else {
                for (int32_t y = top; y < bottom; ++y) FillPixels(surf_->Row(y) + left, right - left, v);
            }
        }
        Dirty(s);
        return;
    }
    Brush b(c);
    BrushSpans(Region(ToSurf(Normalized(r->left, r->top, r->right, r->bottom))), &b, false, PATCOPY);
}

void DC::FillSolidRect(int32_t x, int32_t y, int32_t cx, int32_t cy, COLORREF c) {
    RECT r{x, y, x + cx, y + cy};
    FillSolidRect(&r, c);
}

// Same outcome as one FillSolidRect per nonempty column, including the background colour and the
// reports. Column i is one pixel wide at x + i and covers [top[i], bottom[i]); the three arrays
// need count entries.
void DC::FillColumns(int32_t x, int32_t count, const int32_t* top, const int32_t* bottom, const COLORREF* colour) {
    if (count <= 0 || !top || !bottom || !colour) return;
    if (!surf_ || !clip_.IsSimple()) {
        for (int32_t i = 0; i < count; ++i)
            if (bottom[i] > top[i]) FillSolidRect(x + i, top[i], 1, bottom[i] - top[i], colour[i]);
        return;
    }
    // The clip is one rectangle: each column is cut to it and written down its rows.
    const POINT o = ToSurf(0, 0);
    const RECT cb = clip_.Bounds();
    const int32_t clipL = std::max(cb.left, 0), clipR = std::min(cb.right, surf_->Width());
    const int32_t clipT = std::max(cb.top, 0), clipB = std::min(cb.bottom, surf_->Height());
    // The stride is in bytes, while the pointer below moves in pixels.
    const ptrdiff_t stride = surf_->Stride() / static_cast<ptrdiff_t>(sizeof(uint32_t));
    int32_t last = -1;
    for (int32_t i = 0; i < count; ++i) {
        if (bottom[i] <= top[i]) continue;
        // Noted before the clip tests, because a clipped FillSolidRect would also have set the
        // background colour.
        last = i;
        const int32_t sx = x + i + o.x;
        if (sx < clipL || sx >= clipR) continue;
        const int32_t y0 = std::max(top[i] + o.y, clipT), y1 = std::min(bottom[i] + o.y, clipB);
        if (y0 >= y1) continue;
        const uint32_t v = ColorToPixel(colour[i]);
        uint32_t* p = surf_->Row(y0) + sx;
        for (int32_t y = y0; y < y1; ++y, p += stride) *p = v;
    }
    if (last < 0) return;
    st_.bkColor = colour[last] & 0xFFFFFF;
    // Tested once here so that the loop is skipped altogether when nobody listens; Dirty would
    // otherwise return at once for each column.
    if (dirtyFn_)
        for (int32_t i = 0; i <= last; ++i)
            if (bottom[i] > top[i]) Dirty(ToSurf(RECT{x + i, top[i], x + i + 1, bottom[i]}));
}

void DC::FillRows(int32_t x, int32_t y, int32_t width, int32_t count, const COLORREF* colour) {
    if (count <= 0 || !colour) return;
    // A width of zero or less takes the slow path, where FillSolidRect handles reversed edges.
    if (width <= 0 || !surf_ || !clip_.IsSimple()) {
        for (int32_t i = 0; i < count; ++i) FillSolidRect(x, y + i, width, 1, colour[i]);
        return;
    }
    // The clip is one rectangle: the rows are cut to it once and written directly.
    const RECT s = ToSurf(RECT{x, y, x + width, y + count});
    const RECT cb = clip_.Bounds();
    const int32_t left = std::max({s.left, cb.left, 0}), right = std::min({s.right, cb.right, surf_->Width()});
    const int32_t top = std::max({s.top, cb.top, 0}), bottom = std::min({s.bottom, cb.bottom, surf_->Height()});
    if (left < right)
        for (int32_t sy = top; sy < bottom; ++sy) {
            // The colours are indexed from the unclipped top. If the band starts at -2 and the
            // clip at 0, the first row written takes colour[2].
            FillPixels(surf_->Row(sy) + left, right - left, ColorToPixel(colour[sy - s.top]));
        }
    st_.bkColor = colour[count - 1] & 0xFFFFFF;
    if (dirtyFn_)
        for (int32_t i = 0; i < count; ++i) Dirty(RECT{s.left, s.top + i, s.right, s.top + i + 1});
}

namespace {
// One row of a band under columns: the column's pixel where the row lies in its
// span [t, b), the row's pixel elsewhere (an empty column has t == b).
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void RowUnderColumns(uint32_t* row, int32_t n, int32_t y, uint32_t rowPixel, const int32_t* t, const int32_t* b,
                     const uint32_t* pixel) {
    for (int32_t k = 0; k < n; ++k) {
        // The single & evaluates both tests without a branch, which lets the loop run on several
        // pixels at once. The spans and y are in surface coordinates.
        const bool in = (y >= t[k]) & (y < b[k]);
        row[k] = in ? pixel[k] : rowPixel;
    }
}
}  // namespace

namespace {
// RowUnderColumns for columns that all have the pixel `pixel`.
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void RowUnderColumnsOfOnePixel(uint32_t* row, int32_t n, int32_t y, uint32_t rowPixel, const int32_t* t,
                               const int32_t* b, uint32_t pixel) {
    for (int32_t k = 0; k < n; ++k) {
        const bool in = (y >= t[k]) & (y < b[k]);
        row[k] = in ? pixel : rowPixel;
    }
}

// Whether every nonempty span of n columns has the pixel `pixel`.
bool OneColumnPixel(const int32_t* t, const int32_t* b, const uint32_t* pixels, int32_t n, uint32_t pixel) {
    uint32_t diff = 0;
    // The subtraction makes a mask: all ones for a nonempty column and 0 for an empty one, whose
    // pixel then does not count. Differences are gathered without leaving the loop early, and
    // columns that are all empty give true.
    for (int32_t k = 0; k < n; ++k) diff |= (pixels[k] ^ pixel) & (0u - static_cast<uint32_t>(b[k] > t[k]));
    return diff == 0;
}

// The surface spans of n columns that all lie in the clip's columns and under a
// band: each column's [top, bottom) moved by dy and cut to [clipT, clipB), empty
// ones [0, 0), their pixels, and the least top and greatest bottom of the nonempty
// ones folded into spanMin and spanMax. True when some column reaches out of the
// rows [rowT, rowB).
#if defined(__GNUC__) && defined(__x86_64__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
bool ColumnSpansUnderBand(const int32_t* top, const int32_t* bottom, const COLORREF* colour, int32_t n, int32_t dy,
                          int32_t clipT, int32_t clipB, int32_t rowT, int32_t rowB, int32_t* __restrict sTop,
                          int32_t* __restrict sBottom, uint32_t* __restrict sPixel, int32_t* spanMin, int32_t* spanMax) {
    // spanMin and spanMax are carried in and out, so two calls for two bands add up to one range.
    int32_t lo = *spanMin, hi = *spanMax, outside = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t t = std::max(top[i] + dy, clipT), b = std::min(bottom[i] + dy, clipB);
        const int32_t keep = -static_cast<int32_t>(b > t);  // all ones for a nonempty column
        sTop[i] = t & keep;
        sBottom[i] = b & keep;
        const uint32_t c = colour[i];
        // Swaps the lowest and third bytes, so 0x112233 becomes 0x332211. This has to agree with
        // ColorToPixel, because both fill the same pixel array.
        sPixel[i] = ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
        // An empty column contributes INT32_MAX here and INT32_MIN below, which change neither the
        // minimum nor the maximum.
        lo = std::min(lo, (t & keep) | (INT32_MAX & ~keep));
        hi = std::max(hi, (b & keep) | (INT32_MIN & ~keep));
        outside |= keep & (-static_cast<int32_t>(t < rowT) | -static_cast<int32_t>(b > rowB));
    }
    *spanMin = lo, *spanMax = hi;
    return outside != 0;
}
}  // namespace

// Gives the picture of FillRows for each band followed by FillColumns, but writes a pixel once.
// Column parts outside the bands are written first, then each band row is written with its columns
// merged in. The spans computed for the columns in the first step are read in the second.
void DC::FillBandsThenColumns(int32_t y, int32_t count, const RowBand* bands, int32_t bandCount, int32_t x,
                              int32_t columns, const int32_t* top, const int32_t* bottom, const COLORREF* colour) {
    bool simple = surf_ && clip_.IsSimple() && count > 0 && bandCount > 0 && bandCount <= 2;
    for (int32_t i = 0; simple && i < bandCount; ++i) {
        simple = bands[i].colour && bands[i].right > bands[i].left;
        // Overlapping bands would make the picture depend on their order, so they take the slow
        // path. Bands that merely touch, such as [0, 5) and [5, 9), are accepted.
        for (int32_t j = 0; simple && j < i; ++j)
            simple = bands[i].right <= bands[j].left || bands[j].right <= bands[i].left;
    }
    if (!simple || columns <= 0 || !top || !bottom || !colour) {
        for (int32_t i = 0; i < bandCount; ++i)
            FillRows(bands[i].left, y, bands[i].right - bands[i].left, count, bands[i].colour);
        FillColumns(x, columns, top, bottom, colour);
        return;
    }
    const POINT o = ToSurf(0, 0);
    const RECT cb = clip_.Bounds();
    const int32_t clipL = std::max(cb.left, 0), clipR = std::min(cb.right, surf_->Width());
    const int32_t clipT = std::max(cb.top, 0), clipB = std::min(cb.bottom, surf_->Height());
    // The bands' rows in surface coordinates, cut to the clip.
    const int32_t rowsTop = y + o.y, rowT = std::max(rowsTop, clipT), rowB = std::min(rowsTop + count, clipB);
    // The columns' spans in surface coordinates; empty ones [0, 0).
    static thread_local std::vector<int32_t> spanTop, spanBottom;
    static thread_local std::vector<uint32_t> spanPixel;
    // The buffers are kept per thread to avoid an allocation on each call. Resizing leaves values
    // from earlier calls in place, so a column's span has to be set, even if only to empty, before
    // the rows read it.
    spanTop.resize(static_cast<size_t>(columns)), spanBottom.resize(static_cast<size_t>(columns));
    spanPixel.resize(static_cast<size_t>(columns));
    int32_t* const sTop = spanTop.data();
    int32_t* const sBottom = spanBottom.data();
    uint32_t* const sPixel = spanPixel.data();
    const int32_t colL = x + o.x;  // surface column of column 0
    // The bands' columns in surface coordinates, cut to the clip.
    int32_t bandL[2] = {0, 0}, bandR[2] = {0, 0};
    for (int32_t bi = 0; bi < bandCount; ++bi)
        bandL[bi] = std::max(bands[bi].left + o.x, clipL), bandR[bi] = std::min(bands[bi].right + o.x, clipR);
    // Whether a column's pixels all lie in the bands' rows written below.
    auto under = [&](int32_t sx) {
        // With a single band the second range is [0, 0) and matches no column.
        return (sx >= bandL[0] && sx < bandR[0]) || (sx >= bandL[1] && sx < bandR[1]);
    };
    const ptrdiff_t stride = surf_->Stride() / static_cast<ptrdiff_t>(sizeof(uint32_t));
    auto plot = [&](int32_t sx, int32_t y0, int32_t y1, uint32_t v) {
        if (y0 >= y1) return;
        uint32_t* p = surf_->Row(y0) + sx;
        for (int32_t yy = y0; yy < y1; ++yy, p += stride) *p = v;
    };
    // The range starts reversed, so when no column lies under a band each row counts as outside it
    // and is filled plainly.
    int32_t last = -1, spanMin = rowB, spanMax = rowT;
    for (int32_t i = columns - 1; i >= 0 && last < 0; --i)
        if (bottom[i] > top[i]) last = i;
    auto column = [&](int32_t i) {
        const int32_t t = std::max(top[i] + o.y, clipT), b = std::min(bottom[i] + o.y, clipB);
        const int32_t sx = colL + i;
        if (b <= t || sx < clipL || sx >= clipR) {
            // Marks the column as empty so that a span left from an earlier call is not drawn.
            sTop[i] = sBottom[i] = 0;
            return;
        }
        const uint32_t v = ColorToPixel(colour[i]);
        sTop[i] = t, sBottom[i] = b, sPixel[i] = v;
        if (t >= rowT && b <= rowB && under(sx)) {
            spanMin = std::min(spanMin, t), spanMax = std::max(spanMax, b);
            return;
        }
        // Pixels outside the bands: written here, none of them is written again below.
        if (!under(sx)) {
            plot(sx, t, b, v);
        } else {
            plot(sx, t, std::min(b, rowT), v);
            plot(sx, std::max(t, rowB), b, v);
            spanMin = std::min(spanMin, t), spanMax = std::max(spanMax, b);
        }
    };
    // The columns under a band and inside the clip's columns all at once (the
    // common case: a waveform over its object's background), the others one by one.
    int32_t segA[2], segB[2], segs = 0;
    for (int32_t bi = 0; bi < bandCount; ++bi) {
        // Turns a band into a range of column indexes. With column 0 at 100, 50 columns and a band
        // covering [90, 130), the range is [0, 30). A band clipped away gives an empty range and
        // is dropped.
        const int32_t a = std::clamp(bandL[bi] - colL, 0, columns), b = std::clamp(bandR[bi] - colL, 0, columns);
        if (a < b) segA[segs] = a, segB[segs++] = b;
    }
    // The walk below goes from left to right, so the ranges have to be in ascending order.
    if (segs == 2 && segA[1] < segA[0]) std::swap(segA[0], segA[1]), std::swap(segB[0], segB[1]);
    int32_t i = 0;
    // Alternates between the columns before a range, one by one, and the range itself in one call.
    // The extra round with k equal to segs handles the columns after the last range.
    for (int32_t k = 0; k <= segs; ++k) {
        const int32_t a = k < segs ? segA[k] : columns;
        for (; i < a; ++i) column(i);
        if (k == segs) break;
        const int32_t b = segB[k];
        if (ColumnSpansUnderBand(top + a, bottom + a, colour + a, b - a, o.y, clipT, clipB, rowT, rowB, sTop + a,
                                 sBottom + a, sPixel + a, &spanMin, &spanMax))
            for (int32_t j = a; j < b; ++j) {
                // Columns reaching out of the bands' rows: those parts written here.
                const int32_t t = sTop[j], bt = sBottom[j];
                if (bt <= t || (t >= rowT && bt <= rowB)) continue;
                // For a span of [5, 20) over rows [8, 15), this writes [5, 8) and the next line
                // [15, 20); the middle is left to the rows. If the bands' rows are clipped away,
                // rowT lies past rowB and one of the two calls covers the whole span.
                plot(colL + j, t, std::min(bt, rowT), sPixel[j]);
                plot(colL + j, std::max(t, rowB), bt, sPixel[j]);
            }
        i = b;
    }
    for (int32_t bi = 0; bi < bandCount; ++bi) {
        const RowBand& band = bands[bi];
        const int32_t left = std::max(band.left + o.x, clipL), right = std::min(band.right + o.x, clipR);
        if (left >= right) continue;
        // The band's part over the columns [cl, cr); plain rows elsewhere.
        const int32_t cl = std::clamp(colL, left, right), cr = std::clamp(colL + columns, left, right);
        // Columns all of one colour (a plain waveform's) need not have theirs read.
        const uint32_t colPixel = cl < cr ? sPixel[cl - colL] : 0;
        // The first column's pixel is the candidate even if that column is empty. If the others
        // then differ from it, the general routine is used, which gives the same picture.
        const bool uniform = cl < cr && OneColumnPixel(sTop + (cl - colL), sBottom + (cl - colL), sPixel + (cl - colL),
                                                       cr - cl, colPixel);
        for (int32_t sy = rowT; sy < rowB; ++sy) {
            uint32_t* row = surf_->Row(sy);
            // Indexed from the unclipped top of the band, so rows cut off by the clip still use up
            // their colours.
            const uint32_t v = ColorToPixel(band.colour[sy - rowsTop]);
            // Above and below the range of all spans no column can show, so the row is filled in
            // one go.
            if (sy < spanMin || sy >= spanMax || cl >= cr) {
                FillPixels(row + left, right - left, v);
                continue;
            }
            FillPixels(row + left, cl - left, v);
            if (uniform)
                RowUnderColumnsOfOnePixel(row + cl, cr - cl, sy, v, sTop + (cl - colL), sBottom + (cl - colL), colPixel);
            else
                RowUnderColumns(row + cl, cr - cl, sy, v, sTop + (cl - colL), sBottom + (cl - colL), sPixel + (cl - colL));
            FillPixels(row + cr, right - cr, v);
        }
    }
    // Leaves the background colour that the separate calls would have left: the last nonempty
    // column's, or else the last row's of the last band.
    st_.bkColor = (last >= 0 ? colour[last] : bands[bandCount - 1].colour[count - 1]) & 0xFFFFFF;
    if (dirtyFn_) {
        for (int32_t bi = 0; bi < bandCount; ++bi) {
            const RECT s = ToSurf(RECT{bands[bi].left, y, bands[bi].right, y + count});
            for (int32_t i = 0; i < count; ++i) Dirty(RECT{s.left, s.top + i, s.right, s.top + i + 1});
        }
        for (int32_t i = 0; i <= last; ++i)
            if (bottom[i] > top[i]) Dirty(ToSurf(RECT{x + i, top[i], x + i + 1, bottom[i]}));
    }
}

void DC::Draw3dRect(const RECT* r, COLORREF tl, COLORREF br) {
    if (r) Draw3dRect(r->left, r->top, r->right - r->left, r->bottom - r->top, tl, br);
}

void DC::Draw3dRect(int32_t x, int32_t y, int32_t cx, int32_t cy, COLORREF tl, COLORREF br) {
    // The top and left lines stop one pixel short, so the top right and bottom left corners belong
    // to the second colour. The sizes of -1 below reach back from the far edge: for x of 0 and cx
    // of 10 the right line is column 9. Afterwards the background colour is br.
    FillSolidRect(x, y, cx - 1, 1, tl);
    FillSolidRect(x, y, 1, cy - 1, tl);
    FillSolidRect(x + cx, y, -1, cy, br);
    FillSolidRect(x, y + cy, cx, -1, br);
}

bool DC::DrawEdge(RECT* r, uint32_t edge, uint32_t flags) {
    if (!r) return false;
    RECT rc = *r;
    auto line = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1, COLORREF c) {
        if (x1 > x0 && y1 > y0) {
            // Uses a brush of its own instead of FillSolidRect, so the context's background colour
            // is not changed.
            Brush b(c);
            BrushSpans(Region(ToSurf(RECT{x0, y0, x1, y1})), &b, false, PATCOPY);
        }
    };
    auto border = [&](COLORREF lt, COLORREF rb) {
        // Right and bottom are drawn after left and top and so take the shared corners. Then rc
        // shrinks only on the sides that were drawn, so the next ring, the middle fill and the
        // adjusted rectangle fit inside this one.
        if (flags & BF_LEFT) line(rc.left, rc.top, rc.left + 1, rc.bottom, lt);
        if (flags & BF_TOP) line(rc.left, rc.top, rc.right, rc.top + 1, lt);
        if (flags & BF_RIGHT) line(rc.right - 1, rc.top, rc.right, rc.bottom, rb);
        if (flags & BF_BOTTOM) line(rc.left, rc.bottom - 1, rc.right, rc.bottom, rb);
        if (flags & BF_LEFT) ++rc.left;
        if (flags & BF_TOP) ++rc.top;
        if (flags & BF_RIGHT) --rc.right;
        if (flags & BF_BOTTOM) --rc.bottom;
    };
    // The low two bits of edge choose the outer ring and the next two the inner one. EDGE_RAISED
    // is 5, which gives 1 for both; a zero leaves that ring out.
    uint32_t outer = edge & 3, inner = (edge >> 2) & 3;
    if (outer) {
        if (flags & BF_MONO) border(GetSysColor(COLOR_WINDOWFRAME), GetSysColor(COLOR_WINDOWFRAME));
        else if (flags & BF_FLAT) border(GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNSHADOW));
        else if (outer & BDR_RAISEDOUTER) border(GetSysColor(COLOR_3DLIGHT), GetSysColor(COLOR_3DDKSHADOW));
        else border(GetSysColor(COLOR_BTNSHADOW), GetSysColor(COLOR_BTNHIGHLIGHT));
    }
    if (inner) {
        if (flags & BF_MONO) border(GetSysColor(COLOR_WINDOW), GetSysColor(COLOR_WINDOW));
        else if (flags & BF_FLAT) border(GetSysColor(COLOR_BTNFACE), GetSysColor(COLOR_BTNFACE));
        else if (inner & 1) border(GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW));
        else border(GetSysColor(COLOR_3DDKSHADOW), GetSysColor(COLOR_3DLIGHT));
    }
    if (flags & BF_MIDDLE)
        line(rc.left, rc.top, rc.right, rc.bottom, GetSysColor((flags & BF_MONO) ? COLOR_WINDOW : COLOR_BTNFACE));
    // Hands back the space left inside the rings; without this flag the caller's rectangle is
    // unchanged.
    if (flags & BF_ADJUST) *r = rc;
    return true;
}

bool DC::DrawFocusRect(const RECT* r) {
    if (!r || IsRectEmpty(r) || !surf_) return false;
    RECT s = ToSurf(*r);
    auto inv = [&](int32_t x, int32_t y) {
        // Inverts every second pixel, so drawing the same rectangle again removes it. The choice
        // depends on the surface position, so the second call has to find the rectangle in the
        // same place.
        if (((x + y) & 1) == 0 && clip_.Contains(x, y)) surf_->Row(y)[x] ^= 0xFFFFFF;
    };
    for (int32_t x = s.left; x < s.right; ++x) {
        inv(x, s.top);
        // In a rectangle one row high, top and bottom are the same row; inverting it twice would
        // make it vanish. The test on the right side below guards single columns likewise, and the
        // side loop leaves out the corners already done here.
        if (s.bottom - 1 > s.top) inv(x, s.bottom - 1);
    }
    for (int32_t y = s.top + 1; y < s.bottom - 1; ++y) {
        inv(s.left, y);
        if (s.right - 1 > s.left) inv(s.right - 1, y);
    }
    Dirty(s);
    return true;
}

COLORREF DC::SetPixel(int32_t x, int32_t y, COLORREF c) {
    POINT p = ToSurf(x, y);
    // The clip test also keeps the row access within the surface. A clipped pixel gives
    // CLR_INVALID, which SetPixelV turns into false.
    if (!surf_ || !clip_.Contains(p.x, p.y)) return CLR_INVALID;
    surf_->Row(p.y)[p.x] = ColorToPixel(c);
    Dirty(RECT{p.x, p.y, p.x + 1, p.y + 1});
    return c & 0xFFFFFF;
}

bool DC::SetPixelV(int32_t x, int32_t y, COLORREF c) { return SetPixel(x, y, c) != CLR_INVALID; }

COLORREF DC::GetPixel(int32_t x, int32_t y) const {
    POINT p = ToSurf(x, y);
    // Reading is clipped as well, so a pixel covered by the clip cannot be read even though it
    // exists on the surface.
    if (!surf_ || !clip_.Contains(p.x, p.y)) return CLR_INVALID;
    return PixelToColor(surf_->Row(p.y)[p.x]);
}

int DC::GetDeviceCaps(int index) const {
    switch (index) {
        case TECHNOLOGY: return 1;
        // The size is that of the surface being drawn on, so for a memory context it changes with
        // the selected bitmap. The resolution is a fixed 96 per inch, and unknown indexes give 0.
        case HORZRES: return surf_ ? surf_->Width() : 0;
        case VERTRES: return surf_ ? surf_->Height() : 0;
        case BITSPIXEL: return 32;
        case PLANES: return 1;
        case NUMCOLORS: return -1;
        case RASTERCAPS: return 0x1 | 0x8 | 0x80 | 0x200 | 0x800 | 0x2000;
        case LOGPIXELSX:
        case LOGPIXELSY: return 96;
        case SIZEPALETTE: return 0;
        default: return 0;
    }
}

}  // namespace plat::gfx
