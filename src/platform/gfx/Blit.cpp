// Block transfers: plain, stretched, colour-keyed, blended, and from DIBs.
#include <algorithm>
#include <cstdlib>

#include "platform/gfx/DC.h"

namespace plat::gfx {

namespace {
// Maps destination index i (0..dn-1) to a source index (0..sn-1), mirrored when asked.
inline int32_t MapIndex(int32_t i, int32_t dn, int32_t sn, bool mirror) {
    // Takes the source pixel under the centre of destination pixel i, in 64 bits so the product
    // cannot overflow. Stretching 2 to 4 gives 0, 0, 1, 1; shrinking 4 to 2 gives 1, 3, or 2, 0
    // when mirrored. For i below dn the result stays below sn.
    int32_t k = static_cast<int32_t>((2 * static_cast<int64_t>(i) + 1) * sn / (2 * static_cast<int64_t>(dn)));
    return mirror ? sn - 1 - k : k;
}

bool UsesSource(uint32_t rop) {
    uint32_t code = (rop >> 16) & 0xFF;
    // The code is a truth table of 8 bits indexed by pattern (4), source (2) and destination (1).
    // Shifting by 2 lines up the entries that differ only in the source bit; any difference means
    // the source matters. 0xCC gives 0x33, 0x55 gives 0.
    return ((code >> 2) ^ code) & 0x33;
}
bool UsesPattern(uint32_t rop) {
    uint32_t code = (rop >> 16) & 0xFF;
    // The same test on the pattern bit: 0xF0 gives 0x0F, while 0xCC gives 0 and needs no brush.
    return ((code >> 4) ^ code) & 0x0F;
}

// Adding 127 rounds to nearest: s = 255, d = 0, a = 128 gives 32767 / 255 = 128.
inline uint8_t Mix(uint32_t s, uint32_t d, uint32_t a) { return static_cast<uint8_t>((s * a + d * (255 - a) + 127) / 255); }
}  // namespace

bool DC::BitBlt(int32_t x, int32_t y, int32_t w, int32_t h, const DC* src, int32_t sx, int32_t sy, uint32_t rop) {
    return StretchBlt(x, y, w, h, src, sx, sy, w, h, rop);
}

bool DC::StretchBlt(int32_t x, int32_t y, int32_t w, int32_t h, const DC* src, int32_t sx, int32_t sy, int32_t sw,
                    int32_t sh, uint32_t rop) {
    if (!surf_) return false;
    bool needS = UsesSource(rop);
    // A null source is accepted when the operation does not read it, as with a pure pattern fill.
    if (needS && (!src || !src->surf_)) return false;
    if (w == 0 || h == 0 || (needS && (sw == 0 || sh == 0))) return true;
    // Destination and source rectangles, normalized, with mirror flags.
    // A negative extent runs back from x: x + w + 1 ... x (the usual mirror idiom).
    RECT d = ToSurf(RECT{w < 0 ? x + w + 1 : x, h < 0 ? y + h + 1 : y, w < 0 ? x + 1 : x + w, h < 0 ? y + 1 : y + h});
    int32_t dw = std::abs(w), dh = std::abs(h);
    // Only opposite signs mirror. When both extents are negative the two reversals cancel, and
    // just the corners move.
    bool mirrorX = needS && ((w < 0) != (sw < 0)), mirrorY = needS && ((h < 0) != (sh < 0));
    int32_t aw = std::abs(sw), ah = std::abs(sh);
    POINT s0{};
    Surface temp;
    const Surface* ss = nullptr;
    if (needS) {
        // Moves to the lowest column and row that are covered: sx = 9 with sw = -10 starts at 0.
        s0 = src->ToSurf(sw < 0 ? sx + sw + 1 : sx, sh < 0 ? sy + sh + 1 : sy);
        ss = src->surf_;
        if (ss == surf_) {  // overlapping copies read from a snapshot
            temp = *ss;
            ss = &temp;
        }
    }
    HBRUSH brush = UsesPattern(rop) ? EffectiveBrush(st_.brush) : nullptr;
    if (UsesPattern(rop) && (!brush || brush->style == BS_NULL)) return false;
    uint32_t code = (rop >> 16) & 0xFF;
    // Source columns are the same for each row, so they are worked out once per call.
    std::vector<int32_t> colMap(static_cast<size_t>(dw));
    if (needS)
        for (int32_t i = 0; i < dw; ++i) colMap[i] = s0.x + (aw == dw && !mirrorX ? i : MapIndex(i, dw, aw, mirrorX));
    for (int32_t j = 0; j < dh; ++j) {
        int32_t ty = d.top + j;
        int32_t srow = 0;
        if (needS) {
            srow = s0.y + (ah == dh && !mirrorY ? j : MapIndex(j, dh, ah, mirrorY));
            // Destination rows that map outside the source keep their old pixels, and so do such
            // columns below.
            if (srow < 0 || srow >= ss->Height()) continue;
        }
        clip_.ClipSpan(ty, d.left, d.right, [&](int32_t x0, int32_t x1) {
            uint32_t* row = surf_->Row(ty);
            const uint32_t* srcRow = needS ? ss->Row(srow) : nullptr;
            for (int32_t xx = x0; xx < x1; ++xx) {
                uint32_t sp = 0, pp = 0;
                if (needS) {
                    // colMap counts from the unclipped left edge, so clipping cuts the picture
                    // without shifting it.
                    int32_t sc = colMap[xx - d.left];
                    if (sc < 0 || sc >= ss->Width()) continue;
                    sp = srcRow[sc] & 0xFFFFFF;
                }
                if (brush && !BrushPixel(brush, xx, ty, &pp)) continue;
                // 0xCC is a plain source copy and skips the general operation. The destination is
                // masked to its 24 colour bits before it is combined.
                row[xx] = code == 0xCC ? sp : ApplyRop3(code, pp, sp, row[xx] & 0xFFFFFF);
            }
        });
    }
    Dirty(d);
    return true;
}

bool DC::TransparentBlt(int32_t x, int32_t y, int32_t w, int32_t h, const DC* src, int32_t sx, int32_t sy,
                        int32_t sw, int32_t sh, COLORREF key) {
    // Negative extents are refused here instead of mirroring as in StretchBlt.
    if (!surf_ || !src || !src->surf_ || w < 0 || h < 0 || sw < 0 || sh < 0) return false;
    if (w == 0 || h == 0 || sw == 0 || sh == 0) return true;
    RECT d = ToSurf(RECT{x, y, x + w, y + h});
    POINT s0 = src->ToSurf(sx, sy);
    Surface temp;
    const Surface* ss = src->surf_;
    if (ss == surf_) {
        temp = *ss;
        ss = &temp;
    }
    // The key is converted to the surface's pixel format once, so the loop can compare whole
    // pixels.
    uint32_t k = ColorToPixel(key);
    for (int32_t j = 0; j < h; ++j) {
        int32_t ty = d.top + j, srow = s0.y + MapIndex(j, h, sh, false);
        if (srow < 0 || srow >= ss->Height()) continue;
        clip_.ClipSpan(ty, d.left, d.right, [&](int32_t x0, int32_t x1) {
            uint32_t* row = surf_->Row(ty);
            const uint32_t* srcRow = ss->Row(srow);
            for (int32_t xx = x0; xx < x1; ++xx) {
                int32_t sc = s0.x + MapIndex(xx - d.left, w, sw, false);
                if (sc < 0 || sc >= ss->Width()) continue;
                // The fourth byte is dropped first, otherwise a non-zero one would stop a
                // key-coloured pixel from matching.
                uint32_t p = srcRow[sc] & 0xFFFFFF;
                if (p != k) row[xx] = p;
            }
        });
    }
    Dirty(d);
    return true;
}

bool DC::AlphaBlend(int32_t x, int32_t y, int32_t w, int32_t h, const DC* src, int32_t sx, int32_t sy, int32_t sw,
                    int32_t sh, BLENDFUNCTION bf) {
    if (!surf_ || !src || !src->surf_ || w < 0 || h < 0 || sw < 0 || sh < 0 || bf.BlendOp != AC_SRC_OVER) return false;
    if (w == 0 || h == 0 || sw == 0 || sh == 0) return true;
    RECT d = ToSurf(RECT{x, y, x + w, y + h});
    POINT s0 = src->ToSurf(sx, sy);
    Surface temp;
    const Surface* ss = src->surf_;
    // Without the copy, rows already blended could be read again as source.
    if (ss == surf_) {
        temp = *ss;
        ss = &temp;
    }
    uint32_t a = bf.SourceConstantAlpha;
    bool perPixel = (bf.AlphaFormat & AC_SRC_ALPHA) != 0;
    // Equal sizes make MapIndex the identity, so this path can walk both rows with one offset.
    if (!perPixel && w == sw && h == sh) {
        // Unscaled constant alpha (the layers' blend): the same mix per channel, a
        // span at a time, with the division by 255 done exactly by shifts.
        const uint32_t ia = 255 - a;
        for (int32_t j = 0; j < h; ++j) {
            const int32_t ty = d.top + j, srow = s0.y + j;
            if (srow < 0 || srow >= ss->Height()) continue;
            clip_.ClipSpan(ty, d.left, d.right, [&](int32_t x0, int32_t x1) {
                // The source columns that exist.
                x0 = std::max(x0, d.left - s0.x);
                // Source column is s0.x + (xx - d.left). With d.left = 100, s0.x = 10 and a source
                // 50 wide, destination columns stop before 140.
                x1 = std::min(x1, d.left - s0.x + ss->Width());
                uint32_t* __restrict row = surf_->Row(ty) + x0;
                const uint32_t* __restrict srcRow = ss->Row(srow) + (s0.x - d.left) + x0;
                // Can be zero or negative when the span misses the source; both loops then do
                // nothing.
                const int32_t n = x1 - x0;
                // Byte by byte in 16-bit arithmetic (no sum exceeds 65407), which the
                // compiler turns into vector code; the fourth byte of each pixel is 0.
                const uint16_t ka = static_cast<uint16_t>(a), kia = static_cast<uint16_t>(ia);
                uint8_t* __restrict db = reinterpret_cast<uint8_t*>(row);
                const uint8_t* __restrict sb = reinterpret_cast<const uint8_t*>(srcRow);
                for (int32_t i = 0; i < 4 * n; ++i) {
                    const uint16_t t = static_cast<uint16_t>(sb[i] * ka + db[i] * kia + 127);
                    // Equals t / 255 for this range, so the result matches Mix: t = 32767 gives
                    // (32767 + 1 + 127) >> 8 = 128, and the largest t, 65152, gives 255.
                    db[i] = static_cast<uint8_t>((t + 1 + (t >> 8)) >> 8);
                }
                // The byte loop blended the fourth byte as well; this sets it back to 0.
                for (int32_t xx = 0; xx < n; ++xx) row[xx] &= 0x00FFFFFFu;
            });
        }
        Dirty(d);
        return true;
    }
    for (int32_t j = 0; j < h; ++j) {
        int32_t ty = d.top + j, srow = s0.y + MapIndex(j, h, sh, false);
        if (srow < 0 || srow >= ss->Height()) continue;
        clip_.ClipSpan(ty, d.left, d.right, [&](int32_t x0, int32_t x1) {
            uint32_t* row = surf_->Row(ty);
            const uint32_t* srcRow = ss->Row(srow);
            for (int32_t xx = x0; xx < x1; ++xx) {
                int32_t sc = s0.x + MapIndex(xx - d.left, w, sw, false);
                if (sc < 0 || sc >= ss->Width()) continue;
                uint32_t s = srcRow[sc], dp = row[xx];
                uint32_t out = 0;
                if (!perPixel) {
                    for (int sh8 = 0; sh8 < 24; sh8 += 8)
                        out |= static_cast<uint32_t>(Mix((s >> sh8) & 0xFF, (dp >> sh8) & 0xFF, a)) << sh8;
                } else {
                    // Premultiplied source: dst = src * a + dst * (1 - srcAlpha * a).
                    uint32_t sa = ((s >> 24) * a + 127) / 255;
                    // sa is the pixel's alpha scaled by the constant one. With source alpha 128, a
                    // = 255, channel 64 and destination 200, sa is 128 and the result is (16320 +
                    // 25400 + 127) / 255 = 164.
                    for (int sh8 = 0; sh8 < 24; sh8 += 8) {
                        uint32_t sc8 = ((s >> sh8) & 0xFF) * a, dc8 = ((dp >> sh8) & 0xFF) * (255 - sa);
                        uint32_t v = (sc8 + dc8 + 127) / 255;
                        // A channel larger than its own alpha can pass 255, and the excess would
                        // spill into the next channel. Channel 255 with alpha 0 over 255 gives 510
                        // before the limit.
                        out |= std::min<uint32_t>(v, 255) << sh8;
                    }
                }
                row[xx] = out;
            }
        });
    }
    Dirty(d);
    return true;
}

int DC::DibTransfer(int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                    const void* bits, const BITMAPINFO* bmi, uint32_t rop, int32_t firstScan, int32_t scanCount) {
    if (!surf_ || !bits || !bmi) return 0;
    const BITMAPINFOHEADER& hd = bmi->bmiHeader;
    int32_t bpp = hd.biBitCount;
    bool fields = hd.biCompression == BI_BITFIELDS && bpp == 32;
    // Headers with other layouts or bit depths draw nothing and return 0.
    if (hd.biSize < 12 || hd.biWidth <= 0 || hd.biHeight == 0 || (hd.biCompression != BI_RGB && !fields) ||
        (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32))
        return 0;
    int32_t W = hd.biWidth, H = hd.biHeight < 0 ? -hd.biHeight : hd.biHeight;
    bool topDown = hd.biHeight < 0;
    int32_t stride = DibStride(W, bpp);
    const RGBQUAD* table = DibColorTable(bmi);
    int32_t colors = DibColorCount(hd);
    const uint8_t* base = static_cast<const uint8_t*>(bits);
    if (w == 0 || h == 0 || sw == 0 || sh == 0) return 0;
    RECT d = ToSurf(RECT{w < 0 ? x + w + 1 : x, h < 0 ? y + h + 1 : y, w < 0 ? x + 1 : x + w, h < 0 ? y + 1 : y + h});
    int32_t dw = std::abs(w), dh = std::abs(h), aw = std::abs(sw), ah = std::abs(sh);
    bool mirrorX = (w < 0) != (sw < 0), mirrorY = (h < 0) != (sh < 0);
    // As with the destination, a negative extent runs back from sx or sy, so the lowest index is
    // taken.
    int32_t sxl = sw < 0 ? sx + sw + 1 : sx, syl = sh < 0 ? sy + sh + 1 : sy;
    uint32_t code = (rop >> 16) & 0xFF;
    for (int32_t j = 0; j < dh; ++j) {
        int32_t k = MapIndex(j, dh, ah, mirrorY);  // 0 = top of the source rectangle
        // Stored row of that picture row: bottom-up rows count from the bottom.
        int32_t stored = topDown ? syl + k : syl + (ah - 1 - k);
        // bits holds just the scans firstScan to firstScan + scanCount - 1; picture rows outside
        // them leave the destination as it was. In a bottom-up DIB, sy = 0 with 10 rows puts
        // stored row 9 at the top.
        if (stored < 0 || stored >= H || stored < firstScan || stored >= firstScan + scanCount) continue;
        // The buffer begins at firstScan, not at row 0: stored row 10 with firstScan 8 lies two
        // strides in.
        const uint8_t* srow = base + static_cast<ptrdiff_t>(stored - firstScan) * stride;
        int32_t ty = d.top + j;
        clip_.ClipSpan(ty, d.left, d.right, [&](int32_t x0, int32_t x1) {
            uint32_t* row = surf_->Row(ty);
            for (int32_t xx = x0; xx < x1; ++xx) {
                int32_t c = sxl + MapIndex(xx - d.left, dw, aw, mirrorX);
                if (c < 0 || c >= W) continue;
                uint32_t p;
                switch (bpp) {
                    // DIB bytes come in the order blue, green, red, which gives 0x00RRGGBB.
                    case 24: p = srow[3 * c] | (srow[3 * c + 1] << 8) | (static_cast<uint32_t>(srow[3 * c + 2]) << 16); break;
                    case 32: p = (srow[4 * c] | (srow[4 * c + 1] << 8) | (static_cast<uint32_t>(srow[4 * c + 2]) << 16)); break;
                    default: {
                        // The leftmost pixel sits in the highest bits. At 4 bits, column 5 is the
                        // low half of byte 2; at 1 bit, column 10 is byte 1 shifted right by 5.
                        int32_t idx = bpp == 8 ? srow[c]
                                      : bpp == 4 ? (srow[c >> 1] >> ((c & 1) ? 0 : 4)) & 0xF
                                                 : (srow[c >> 3] >> (7 - (c & 7))) & 1;
                        // An index beyond the colour table falls back to entry 0 instead of
                        // reading past the table.
                        if (idx >= colors) idx = 0;
                        const RGBQUAD& q = table[idx];
                        p = q.rgbBlue | (q.rgbGreen << 8) | (static_cast<uint32_t>(q.rgbRed) << 16);
                        break;
                    }
                }
                // No brush takes part in DIB transfers, so the pattern operand is 0.
                row[xx] = code == 0xCC ? p : ApplyRop3(code, 0, p, row[xx] & 0xFFFFFF);
            }
        });
    }
    Dirty(d);
    // Counts the destination rows asked for, including those that were clipped or had no scan.
    return dh;
}

int DC::StretchDIBits(int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                      const void* bits, const BITMAPINFO* bmi, uint32_t, uint32_t rop) {
    if (!bmi) return 0;
    int32_t rows = bmi->bmiHeader.biHeight < 0 ? -bmi->bmiHeader.biHeight : bmi->bmiHeader.biHeight;
    // All rows of the DIB are taken to be present in bits, so the scan window is 0 to rows.
    return DibTransfer(x, y, w, h, sx, sy, sw, sh, bits, bmi, rop, 0, rows) ? std::abs(h) : 0;
}

int DC::SetDIBitsToDevice(int32_t x, int32_t y, uint32_t w, uint32_t h, int32_t sx, int32_t sy, uint32_t startScan,
                          uint32_t scanCount, const void* bits, const BITMAPINFO* bmi, uint32_t) {
    // Larger extents would turn negative in the casts below, and DibTransfer would take them as
    // mirrored.
    if (!bmi || w > 0x7FFFFFFF || h > 0x7FFFFFFF) return 0;
    // Source and destination extents are the same, so pixels map one to one.
    DibTransfer(x, y, static_cast<int32_t>(w), static_cast<int32_t>(h), sx, sy, static_cast<int32_t>(w),
                static_cast<int32_t>(h), bits, bmi, SRCCOPY, static_cast<int32_t>(startScan),
                static_cast<int32_t>(scanCount));
    // The result is the caller's scan count, not the row count from DibTransfer.
    return static_cast<int>(scanCount);
}

}  // namespace plat::gfx

namespace plat::gfx {

int GetDIBits(HDC, HBITMAP bitmap, uint32_t startScan, uint32_t lines, void* bits, BITMAPINFO* bmi, uint32_t) {
    if (!bitmap || !bmi) return 0;
    BITMAPINFOHEADER& h = bmi->bmiHeader;
    const Surface& s = bitmap->surface;
    // A null buffer is a query: the header receives the bitmap's size, with a positive height
    // meaning bottom-up, and 32 bits when no depth was given.
    if (!bits) {
        h.biWidth = s.Width();
        h.biHeight = s.Height();
        h.biPlanes = 1;
        if (h.biBitCount == 0) h.biBitCount = 32;
        h.biCompression = BI_RGB;
        h.biSizeImage = static_cast<uint32_t>(DibStride(s.Width(), h.biBitCount) * s.Height());
        return 1;
    }
    int32_t bpp = h.biBitCount;
    if ((bpp != 24 && bpp != 32) || h.biWidth <= 0) return 0;
    bool topDown = h.biHeight < 0;
    int32_t rows = topDown ? -h.biHeight : h.biHeight;
    int32_t stride = DibStride(h.biWidth, bpp);
    // When the header is wider than the bitmap, the rest of each output row is left untouched.
    int32_t w = std::min(h.biWidth, s.Width());
    int done = 0;
    for (uint32_t i = 0; i < lines; ++i) {
        int32_t stored = static_cast<int32_t>(startScan + i);
        if (stored >= rows) break;
        // Bottom-up scans count from the last row of the header's height: with 10 rows, scan 0 is
        // picture row 9.
        int32_t pictureRow = topDown ? stored : rows - 1 - stored;
        // A header taller than the bitmap names rows that do not exist; they are neither written
        // nor counted.
        if (pictureRow >= s.Height()) continue;
        // Addressed by i, so the first scan asked for lands at the start of bits whatever
        // startScan is.
        uint8_t* dst = static_cast<uint8_t*>(bits) + static_cast<ptrdiff_t>(i) * stride;
        const uint32_t* src = s.Row(pictureRow);
        for (int32_t x = 0; x < w; ++x) {
            uint32_t p = src[x];
            uint8_t* o = dst + x * (bpp / 8);
            o[0] = p & 0xFF;
            o[1] = (p >> 8) & 0xFF;
            o[2] = (p >> 16) & 0xFF;
            if (bpp == 32) o[3] = 0;
        }
        ++done;
    }
    return done;
}

int SetDIBits(HDC, HBITMAP bitmap, uint32_t startScan, uint32_t lines, const void* bits, const BITMAPINFO* bmi,
              uint32_t usage) {
    if (!bitmap || !bmi || !bits) return 0;
    int32_t rows = bmi->bmiHeader.biHeight < 0 ? -bmi->bmiHeader.biHeight : bmi->bmiHeader.biHeight;
    DC mem;
    // A bitmap already selected is not selected a second time; the temporary DC below works on its
    // surface directly.
    if (bitmap->selectedCount > 0) {
        // Already selected elsewhere: write its pixels through a DC on its surface.
        DC view(&bitmap->surface, POINT{0, 0}, Region(bitmap->surface.Bounds()));
        int n = view.SetDIBitsToDevice(0, 0, static_cast<uint32_t>(bmi->bmiHeader.biWidth), static_cast<uint32_t>(rows),
                                       0, 0, startScan, lines, bits, bmi, usage);
        return n;
    }
    mem.SelectObject(bitmap);
    int n = mem.SetDIBitsToDevice(0, 0, static_cast<uint32_t>(bmi->bmiHeader.biWidth), static_cast<uint32_t>(rows), 0,
                                  0, startScan, lines, bits, bmi, usage);
    // Takes the bitmap out again before mem is destroyed at the end of the function.
    mem.SelectObject(static_cast<HBITMAP>(nullptr));
    return n;
}

}  // namespace plat::gfx
