// Creation of drawing objects, stock objects, system colours, DIB sections.
#include "platform/gfx/Objects.h"

#include <array>
#include <atomic>
#include <cstring>

#include "platform/gfx/DC.h"

namespace plat::gfx {

namespace {
// Creates, hands out and deletes the pens, brushes, fonts, bitmaps and regions of a GDI-style
// drawing layer, and keeps the system colours. Handles point to objects made with new that live
// until DeleteObject, except stock objects, which are marked by Stock, shared and never deleted
// there. A DIB section keeps its pixels in dib_; its surface either lies directly on them (32
// bits) or is a converted copy that SyncFromBits and SyncToBits bring into step. System colours
// and their brushes are parallel arrays that must change together.
template <typename T>
T* Stock(T* obj) {
    obj->MarkStock();
    return obj;
}

// Copies at most LF_FACESIZE - 1 characters. strncpy adds no terminator to a longer name, so the
// last byte of lfFaceName has to be zero from LOGFONT's own initial state.
LOGFONT MakeLogFont(const char* face, int32_t height, int32_t weight) {
    LOGFONT lf;
    lf.lfHeight = height;
    lf.lfWeight = weight;
    std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return lf;
}

// The position is the system colour index, so entries must not be moved: index 5, the window
// background, is white.
const COLORREF kClassicColors[kSysColorCount] = {
    RGB(212, 208, 200), RGB(58, 110, 165),  RGB(10, 36, 106),   RGB(128, 128, 128), RGB(212, 208, 200),
    RGB(255, 255, 255), RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(255, 255, 255),
    RGB(212, 208, 200), RGB(212, 208, 200), RGB(128, 128, 128), RGB(10, 36, 106),   RGB(255, 255, 255),
    RGB(212, 208, 200), RGB(128, 128, 128), RGB(128, 128, 128), RGB(0, 0, 0),       RGB(212, 208, 200),
    RGB(255, 255, 255), RGB(64, 64, 64),    RGB(212, 208, 200), RGB(0, 0, 0),       RGB(255, 255, 225),
    RGB(180, 180, 180), RGB(0, 0, 128),     RGB(166, 202, 240), RGB(192, 192, 192), RGB(10, 36, 106),
    RGB(212, 208, 200)};

// The changeable copy; kClassicColors stays as it is for ResetSysColors. It stands below that
// table because objects of one file are initialised in order.
std::array<COLORREF, kSysColorCount> g_sysColors = [] {
    std::array<COLORREF, kSysColorCount> a{};
    for (int i = 0; i < kSysColorCount; ++i) a[i] = kClassicColors[i];
    return a;
}();

// One brush per index, marked as stock so that DeleteObject leaves it alone. The pointers stay the
// same for the whole run; only the colour inside changes.
std::array<Brush*, kSysColorCount> g_sysBrushes = [] {
    std::array<Brush*, kSysColorCount> a{};
    for (int i = 0; i < kSysColorCount; ++i) a[i] = Stock(new Brush(kClassicColors[i]));
    return a;
}();

// Decides whether the two getters at the end hand out a function or null. A pointer fetched
// earlier keeps working after the flag changes.
std::atomic<bool> g_blendAvailable{true};

// A free function, so that its address can be handed out by GetAlphaBlendProc. A null destination
// gives false instead of a call.
bool AlphaBlendEntry(HDC d, int32_t x, int32_t y, int32_t w, int32_t h, HDC s, int32_t sx, int32_t sy, int32_t sw,
                     int32_t sh, BLENDFUNCTION bf) {
    return d && d->AlphaBlend(x, y, w, h, s, sx, sy, sw, sh, bf);
}
bool TransparentBltEntry(HDC d, int32_t x, int32_t y, int32_t w, int32_t h, HDC s, int32_t sx, int32_t sy,
                         int32_t sw, int32_t sh, uint32_t key) {
    return d && d->TransparentBlt(x, y, w, h, s, sx, sy, sw, sh, key);
}
}  // namespace

// A null face counts as an empty name.
Font::Font(const char* face, int32_t height, int32_t weight, bool italic, bool underline)
    : lf(MakeLogFont(face ? face : "", height, weight)) {
    lf.lfItalic = italic ? 1 : 0;
    lf.lfUnderline = underline ? 1 : 0;
}

// The table starts biSize bytes after the header's start, not after the struct's size, so longer
// headers work too and biSize must be filled in.
const RGBQUAD* DibColorTable(const BITMAPINFO* bmi) {
    return reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(bmi) + bmi->bmiHeader.biSize);
}

// A given count wins over the depth, even above 8 bits, and is capped at 256. Without one, the
// depth decides: 4 bits give 16 entries, 24 bits none.
int32_t DibColorCount(const BITMAPINFOHEADER& h) {
    if (h.biClrUsed) return static_cast<int32_t>(h.biClrUsed > 256 ? 256 : h.biClrUsed);
    switch (h.biBitCount) {
        case 1: return 2;
        case 4: return 16;
        case 8: return 256;
        default: return 0;
    }
}

int32_t DibStride(int32_t width, int32_t bitsPerPixel) {
    // Rounds the row up to whole 32-bit units. Five pixels of 24 bits are 120 bits: (120 + 31) /
    // 32 = 4 units, 16 bytes. The product is taken in 64 bits so that wide rows do not overflow
    // it.
    return static_cast<int32_t>(((static_cast<int64_t>(width) * bitsPerPixel + 31) / 32) * 4);
}

// Accepts uncompressed 8-, 24- and 32-bit layouts and returns false before changing any member for
// others. The pixels start zeroed.
bool Bitmap::CreateSection(const BITMAPINFO* bmi) {
    const BITMAPINFOHEADER& h = bmi->bmiHeader;
    int32_t bpp = h.biBitCount;
    if (h.biWidth <= 0 || h.biHeight == 0 || (bpp != 8 && bpp != 24 && bpp != 32) || h.biCompression != BI_RGB)
        return false;
    int32_t rows = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    if (static_cast<int64_t>(h.biWidth) * rows > (int64_t{1} << 28)) return false;
    int32_t stride = DibStride(h.biWidth, bpp);
    dib_.assign(static_cast<size_t>(stride) * rows, 0);
    dibBits_ = bpp;
    topDown_ = h.biHeight < 0;
    palette_.clear();
    if (bpp == 8) {
        const RGBQUAD* ct = DibColorTable(bmi);
        int32_t n = DibColorCount(h);
        palette_.assign(ct, ct + n);
        // Padded to 256 entries so that any pixel byte is a valid index in SyncFromBits, and
        // SyncToBits can search a fixed range.
        palette_.resize(256);
    }
    if (bpp == 32) {
        // The surface uses the section's own memory, so no syncing is needed at this depth. For
        // bottom-up storage, row 0 is the last stored row and the step is negative: 3 rows of 40
        // bytes start at byte 80 and step by -40.
        uint8_t* first = topDown_ ? dib_.data() : dib_.data() + static_cast<ptrdiff_t>(rows - 1) * stride;
        surface.Attach(first, h.biWidth, rows, topDown_ ? stride : -static_cast<ptrdiff_t>(stride));
    } else {
        surface.Create(h.biWidth, rows);
        // The separate surface is filled at once, so that it shows the zeroed pixels, which at 8
        // bits means palette entry 0.
        SyncFromBits();
    }
    return true;
}

// Rebuilds the whole surface from the section's bytes, so anything drawn on the surface but not
// yet passed through SyncToBits is lost. Does nothing for plain bitmaps or for 32 bits, where both
// are the same memory.
void Bitmap::SyncFromBits() {
    if (dib_.empty() || dibBits_ == 32) return;
    int32_t w = surface.Width(), rows = surface.Height(), stride = DibStride(w, dibBits_);
    for (int32_t y = 0; y < rows; ++y) {
        // Surface rows count from the top; bottom-up storage is read from its last row.
        const uint8_t* src = dib_.data() + static_cast<ptrdiff_t>(topDown_ ? y : rows - 1 - y) * stride;
        uint32_t* dst = surface.Row(y);
        for (int32_t x = 0; x < w; ++x) {
            if (dibBits_ == 24) {
                dst[x] = src[3 * x] | (src[3 * x + 1] << 8) | (static_cast<uint32_t>(src[3 * x + 2]) << 16);
            } else {
                const RGBQUAD& q = palette_[src[x]];
                // Surface pixels are 0x00RRGGBB with blue lowest, the reverse of a COLORREF, so
                // palette colours are assembled channel by channel.
                dst[x] = q.rgbBlue | (q.rgbGreen << 8) | (static_cast<uint32_t>(q.rgbRed) << 16);
            }
        }
    }
}

// The opposite of SyncFromBits: overwrites all pixel bytes of the section from the surface. At 8
// bits it is lossy and slow, as each pixel may search the full palette.
void Bitmap::SyncToBits() {
    if (dib_.empty() || dibBits_ == 32) return;
    int32_t w = surface.Width(), rows = surface.Height(), stride = DibStride(w, dibBits_);
    for (int32_t y = 0; y < rows; ++y) {
        uint8_t* dst = dib_.data() + static_cast<ptrdiff_t>(topDown_ ? y : rows - 1 - y) * stride;
        const uint32_t* src = surface.Row(y);
        for (int32_t x = 0; x < w; ++x) {
            uint32_t p = src[x];
            if (dibBits_ == 24) {
                dst[3 * x] = p & 0xFF;
                dst[3 * x + 1] = (p >> 8) & 0xFF;
                dst[3 * x + 2] = (p >> 16) & 0xFF;
            } else {
                // Nearest palette entry.
                int best = 0, bestD = INT32_MAX;
                // Distance is the sum of the squared channel differences. Grey 100 is 3 * 100 *
                // 100 = 30000 from black and 3 * 155 * 155 = 72075 from white, so black is the
                // closer of the two.
                for (int i = 0; i < 256; ++i) {
                    int db = palette_[i].rgbBlue - static_cast<int>(p & 0xFF);
                    int dg = palette_[i].rgbGreen - static_cast<int>((p >> 8) & 0xFF);
                    int dr = palette_[i].rgbRed - static_cast<int>((p >> 16) & 0xFF);
                    int d = db * db + dg * dg + dr * dr;
                    // Strictly smaller, so of equal or repeated entries the lowest index wins.
                    if (d < bestD) bestD = d, best = i;
                    if (d == 0) break;
                }
                dst[x] = static_cast<uint8_t>(best);
            }
        }
    }
}

HPEN CreatePen(int style, int width, COLORREF color) { return new Pen(style, width, color); }
HBRUSH CreateSolidBrush(COLORREF color) { return new Brush(color); }
HBRUSH CreateHatchBrush(int hatch, COLORREF color) { return new Brush(BS_HATCHED, hatch, color); }
// A pattern needs pixels, so a null or empty bitmap gives no brush.
HBRUSH CreatePatternBrush(HBITMAP bitmap) {
    if (!bitmap || bitmap->surface.Empty()) return nullptr;
    return new Brush(bitmap->surface);
}
HFONT CreateFontIndirect(const LOGFONT* lf) { return lf ? new Font(*lf) : nullptr; }

// Any nonzero style flag becomes 1, and the byte-sized fields keep only the low 8 bits of their
// arguments.
HFONT CreateFont(int32_t height, int32_t width, int32_t escapement, int32_t orientation, int32_t weight,
                 uint32_t italic, uint32_t underline, uint32_t strikeOut, uint32_t charSet, uint32_t outPrecision,
                 uint32_t clipPrecision, uint32_t quality, uint32_t pitchAndFamily, const char* face) {
    LOGFONT lf = MakeLogFont(face ? face : "", height, weight);
    lf.lfWidth = width;
    lf.lfEscapement = escapement;
    lf.lfOrientation = orientation;
    lf.lfItalic = italic ? 1 : 0;
    lf.lfUnderline = underline ? 1 : 0;
    lf.lfStrikeOut = strikeOut ? 1 : 0;
    lf.lfCharSet = static_cast<uint8_t>(charSet);
    lf.lfOutPrecision = static_cast<uint8_t>(outPrecision);
    lf.lfClipPrecision = static_cast<uint8_t>(clipPrecision);
    lf.lfQuality = static_cast<uint8_t>(quality);
    lf.lfPitchAndFamily = static_cast<uint8_t>(pitchAndFamily);
    return new Font(lf);
}

// The DC is ignored, as surfaces have one 32-bit pixel format. Sizes below 1 are raised to 1, so
// the bitmap may be larger than asked for.
HBITMAP CreateCompatibleBitmap(HDC, int32_t width, int32_t height) {
    auto* b = new Bitmap();
    if (!b->surface.Create(width < 1 ? 1 : width, height < 1 ? 1 : height)) {
        delete b;
        return nullptr;
    }
    return b;
}

// Converts the given pixels to the surface's 32-bit format, whatever their depth; the depth is not
// remembered here. Without bits the new bitmap is returned as created.
HBITMAP CreateBitmap(int32_t width, int32_t height, uint32_t planes, uint32_t bpp, const void* bits) {
    if (planes != 1 || (bpp != 1 && bpp != 8 && bpp != 24 && bpp != 32)) return nullptr;
    HBITMAP b = CreateCompatibleBitmap(nullptr, width, height);
    if (!b || !bits) return b;
    // Device bitmaps have WORD-aligned rows.
    int32_t stride = static_cast<int32_t>(((static_cast<int64_t>(width) * bpp + 15) / 16) * 2);
    const uint8_t* p = static_cast<const uint8_t*>(bits);
    for (int32_t y = 0; y < b->surface.Height(); ++y) {
        // The 16-bit row alignment differs from DibStride: 10 pixels of 1 bit take 2 bytes here
        // but 4 in a DIB.
        const uint8_t* row = p + static_cast<ptrdiff_t>(y) * stride;
        uint32_t* dst = b->surface.Row(y);
        // Runs to the caller's width, not the surface's, so a width of 0, raised to 1 on creation,
        // reads no source bytes.
        for (int32_t x = 0; x < width; ++x) {
            switch (bpp) {
                // The leftmost pixel is the highest bit of its byte: x = 0 tests bit 7. Set bits
                // become white.
                case 1: dst[x] = ((row[x >> 3] >> (7 - (x & 7))) & 1) ? 0xFFFFFF : 0; break;
                // No palette comes with the call, so the byte is taken as a grey level: 0x80 gives
                // 0x808080.
                case 8: dst[x] = row[x] * 0x010101u; break;
                case 24: dst[x] = row[3 * x] | (row[3 * x + 1] << 8) | (static_cast<uint32_t>(row[3 * x + 2]) << 16); break;
                // memcpy, because the source need not be aligned for 32-bit reads; the unused top
                // byte is cleared.
                default: std::memcpy(&dst[x], row + 4 * x, 4); dst[x] &= 0xFFFFFF; break;
            }
        }
    }
    return b;
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* bmi, uint32_t, void** bits, void*, uint32_t) {
    // Cleared first, so that the caller sees null on each failure path below.
    if (bits) *bits = nullptr;
    if (!bmi) return nullptr;
    auto* b = new Bitmap();
    if (!b->CreateSection(bmi)) {
        delete b;
        return nullptr;
    }
    if (bits) *bits = b->Bits();
    return b;
}

// The header gives the size of the new bitmap, while bmi describes the layout of bits. Pixels are
// drawn only when CBM_INIT is set and both are given; otherwise the bitmap is returned as created.
HBITMAP CreateDIBitmap(HDC dc, const BITMAPINFOHEADER* header, uint32_t init, const void* bits,
                       const BITMAPINFO* bmi, uint32_t usage) {
    if (!header) return nullptr;
    int32_t rows = header->biHeight < 0 ? -header->biHeight : header->biHeight;
    HBITMAP b = CreateCompatibleBitmap(dc, header->biWidth, rows);
    if (!b || !(init & CBM_INIT) || !bits || !bmi) return b;
    DC mem;
    mem.SelectObject(b);
    mem.SetDIBitsToDevice(0, 0, static_cast<uint32_t>(header->biWidth), static_cast<uint32_t>(rows), 0, 0, 0,
                          static_cast<uint32_t>(rows), bits, bmi, usage);
    // DeleteObject refuses a bitmap whose selectedCount is above zero, so it is taken out of the
    // temporary DC before being handed out. The cast picks the bitmap overload, as a bare nullptr
    // names no type.
    mem.SelectObject(static_cast<HBITMAP>(nullptr));
    return b;
}

// Corners may come in any order; they are swapped so that left <= right and top <= bottom.
HRGN CreateRectRgn(int32_t l, int32_t t, int32_t r, int32_t b) {
    if (r < l) std::swap(l, r);
    if (b < t) std::swap(t, b);
    return new Region(RECT{l, t, r, b});
}
HRGN CreateRectRgnIndirect(const RECT* r) { return r ? CreateRectRgn(r->left, r->top, r->right, r->bottom) : nullptr; }
HRGN CreateRoundRectRgn(int32_t l, int32_t t, int32_t r, int32_t b, int32_t w, int32_t h) {
    return new Region(Region::FromRoundRect(l, t, r, b, w, h));
}
HRGN CreateEllipticRgn(int32_t l, int32_t t, int32_t r, int32_t b) { return new Region(Region::FromEllipse(l, t, r, b)); }
HRGN CreateEllipticRgnIndirect(const RECT* r) {
    return r ? CreateEllipticRgn(r->left, r->top, r->right, r->bottom) : nullptr;
}
HRGN CreatePolygonRgn(const POINT* pts, int count, int fillMode) {
    return new Region(Region::FromPolygon(pts, count, fillMode));
}

// RGN_COPY needs only a; the other modes need both sources. Bad arguments return ERROR_REGION and
// leave dst unchanged.
int CombineRgn(HRGN dst, HRGN a, HRGN b, int mode) {
    if (!dst || !a || (mode != RGN_COPY && !b) || mode < RGN_AND || mode > RGN_COPY) return ERROR_REGION;
    // Built in a separate region first, so dst may be the same object as a or b.
    Region r = mode == RGN_COPY ? *a : Region::Combine(*a, *b, mode);
    *dst = r;
    return dst->Complexity();
}
int OffsetRgn(HRGN r, int32_t dx, int32_t dy) {
    if (!r) return ERROR_REGION;
    r->Offset(dx, dy);
    return r->Complexity();
}
bool SetRectRgn(HRGN r, int32_t l, int32_t t, int32_t rr, int32_t b) {
    if (!r) return false;
    r->SetRect(RECT{l, t, rr, b});
    return true;
}
int GetRgnBox(HRGN r, RECT* out) {
    if (!r || !out) return ERROR_REGION;
    *out = r->Bounds();
    return r->Complexity();
}
bool PtInRegion(HRGN r, int32_t x, int32_t y) { return r && r->Contains(x, y); }
bool RectInRegion(HRGN r, const RECT* rect) { return r && rect && r->IntersectsRect(*rect); }
// Two null handles do not count as equal.
bool EqualRgn(HRGN a, HRGN b) { return a && b && *a == *b; }

// Stock objects report success but stay alive, since others share them. A bitmap still selected is
// refused, because a DC would be left drawing on freed memory; other kinds are deleted without
// such a check, so the caller must deselect them first.
bool DeleteObject(HGDIOBJ obj) {
    if (!obj) return false;
    if (obj->IsStock()) return true;
    if (obj->Kind() == ObjectKind::Bitmap && static_cast<Bitmap*>(obj)->selectedCount > 0) return false;
    delete obj;
    return true;
}

// Follows the Windows protocol: a null out returns the size needed, a buffer that is too small
// gives 0, and otherwise the whole struct is copied. Kinds other than bitmaps and fonts give 0.
int GetObject(HGDIOBJ obj, int size, void* out) {
    if (!obj) return 0;
    switch (obj->Kind()) {
        case ObjectKind::Bitmap: {
            auto* b = static_cast<Bitmap*>(obj);
            if (!out) return sizeof(BITMAP);
            if (size < static_cast<int>(sizeof(BITMAP))) return 0;
            BITMAP bm;
            bm.bmWidth = b->surface.Width();
            bm.bmHeight = b->surface.Height();
            bm.bmBitsPixel = static_cast<uint16_t>(b->BitsPerPixel());
            // A section reports its own aligned rows, other bitmaps 4 bytes per pixel. At width
            // 10, a 24-bit section has 32 and a plain bitmap 40.
            bm.bmWidthBytes = b->IsDibSection() ? DibStride(bm.bmWidth, bm.bmBitsPixel) : bm.bmWidth * 4;
            bm.bmBits = b->Bits();
            std::memcpy(out, &bm, sizeof bm);
            return sizeof(BITMAP);
        }
        case ObjectKind::Font:
            if (!out) return sizeof(LOGFONT);
            if (size < static_cast<int>(sizeof(LOGFONT))) return 0;
            std::memcpy(out, &static_cast<Font*>(obj)->lf, sizeof(LOGFONT));
            return sizeof(LOGFONT);
        default: return 0;
    }
}

// All stock objects are built once, at the first call, and then shared, so every caller gets the
// same pointer for the same index.
HGDIOBJ GetStockObject(int which) {
    static Brush* brushes[] = {Stock(new Brush(RGB(255, 255, 255))), Stock(new Brush(RGB(192, 192, 192))),
                               Stock(new Brush(RGB(128, 128, 128))), Stock(new Brush(RGB(64, 64, 64))),
                               Stock(new Brush(RGB(0, 0, 0))), Stock(new Brush(BS_NULL, 0, 0))};
    static Pen* pens[] = {Stock(new Pen(PS_SOLID, 1, RGB(255, 255, 255))), Stock(new Pen(PS_SOLID, 1, 0)),
                          Stock(new Pen(PS_NULL, 1, 0))};
    static Font* oemFixed = Stock(new Font("Courier New", 12, FW_NORMAL));
    static Font* ansiFixed = Stock(new Font("Courier New", 13, FW_NORMAL));
    static Font* ansiVar = Stock(new Font("MS Sans Serif", 13, FW_NORMAL));
    static Font* system = Stock(new Font("System", 16, FW_BOLD));
    // By Windows convention a negative height is the character height without internal leading,
    // while the positive ones above are cell heights.
    static Font* guiFont = Stock(new Font("MS Sans Serif", -11, FW_NORMAL));
    static Brush* dcBrush = Stock(new Brush(RGB(255, 255, 255)));
    static Pen* dcPen = Stock(new Pen(PS_SOLID, 1, 0));
    // The arrays follow the order of the index constants. Brushes start at 0 and are indexed
    // directly; pens need their first constant subtracted.
    if (which >= WHITE_BRUSH && which <= NULL_BRUSH) return brushes[which];
    if (which >= WHITE_PEN && which <= NULL_PEN) return pens[which - WHITE_PEN];
    switch (which) {
        case OEM_FIXED_FONT: return oemFixed;
        case ANSI_FIXED_FONT:
        case SYSTEM_FIXED_FONT: return ansiFixed;
        case ANSI_VAR_FONT: return ansiVar;
        case SYSTEM_FONT:
        case DEVICE_DEFAULT_FONT: return system;
        case DEFAULT_GUI_FONT: return guiFont;
        case DC_BRUSH: return dcBrush;
        case DC_PEN: return dcPen;
        default: return nullptr;
    }
}

// An index out of range gives 0, which cannot be told apart from black.
COLORREF GetSysColor(int index) { return index >= 0 && index < kSysColorCount ? g_sysColors[index] : 0; }

// A count of 0 succeeds even with null arrays. Indexes out of range are skipped and the others
// still applied.
bool SetSysColors(int count, const int* indexes, const COLORREF* colors) {
    if (count < 0 || (count && (!indexes || !colors))) return false;
    for (int i = 0; i < count; ++i) {
        if (indexes[i] < 0 || indexes[i] >= kSysColorCount) continue;
        g_sysColors[indexes[i]] = colors[i];
        // The brush is recoloured in place, so handles obtained earlier from GetSysColorBrush
        // paint with the new colour.
        g_sysBrushes[indexes[i]]->color = colors[i];
    }
    return true;
}

// Restores both arrays together, so that colours and brushes never disagree afterwards.
void ResetSysColors() {
    for (int i = 0; i < kSysColorCount; ++i) {
        g_sysColors[i] = kClassicColors[i];
        g_sysBrushes[i]->color = kClassicColors[i];
    }
}

// Returns the shared brush, not a new one; passing it to DeleteObject does no harm.
HBRUSH GetSysColorBrush(int index) { return index >= 0 && index < kSysColorCount ? g_sysBrushes[index] : nullptr; }

void SetBlendFunctionsAvailable(bool available) { g_blendAvailable = available; }
// Null while blending is switched off, so callers must test the pointer and have another way to
// draw.
AlphaBlendProc GetAlphaBlendProc() { return g_blendAvailable ? &AlphaBlendEntry : nullptr; }
TransparentBltProc GetTransparentBltProc() { return g_blendAvailable ? &TransparentBltEntry : nullptr; }

}  // namespace plat::gfx
