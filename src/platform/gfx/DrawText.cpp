// Text output of drawing contexts: TextOut/ExtTextOut with alignment and
// background, DrawText with its layout flags, extents and metrics.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gfx/DC.h"
#include "platform/gfx/FontEngine.h"

namespace plat::gfx {

namespace fe = fontengine;

namespace {
// A line as it will be shown: text may already be shortened by an ellipsis, and underline counts
// from the start of this text, not of the whole string.
struct Line {
    std::string text;
    std::vector<int> underline;  // indexes of mnemonic characters
};

// Removes '&' prefixes: "&x" underlines x, "&&" gives "&".
std::string StripPrefixes(const std::string& in, std::vector<int>* marks) {
    // Marks are positions in the result, since later steps see only the stripped text. "a&&b&c"
    // gives "a&bc" with one mark, 3. A null marks strips without recording.
    std::string out;
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '&' && i + 1 < in.size()) {
            ++i;
            // Recorded before the character is appended, so out.size() is the index it is about to
            // get.
            if (in[i] != '&' && marks) marks->push_back(static_cast<int>(out.size()));
        } else if (in[i] == '&') {
            // Reached only by a lone '&' at the very end, which is dropped because it has nothing
            // to underline.
            continue;
        }
        out += in[i];
    }
    return out;
}
}  // namespace

// Advances of a line with tab expansion; returns the width, fills positions.
static int32_t LayoutLine(fe::Face* face, const std::string& s, int charExtra, int32_t tabWidth,
                          std::vector<int32_t>* xs) {
    // Positions are relative to the left end of the line. charExtra is added after each character
    // except an expanded tab, the last one included, so the returned width contains it too.
    int32_t x = 0;
    if (xs) xs->resize(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (xs) (*xs)[i] = x;
        uint8_t c = static_cast<uint8_t>(s[i]);
        if (c == '\t' && tabWidth > 0) {
            // Moves to the next multiple of tabWidth even when x already stands on one: with stops
            // of 64, both 64 and 70 lead to 128. A tabWidth of 0 skips this branch, which also
            // keeps the division valid.
            x = (x / tabWidth + 1) * tabWidth;
            continue;
        }
        x += fe::GetGlyph(face, c).advance + charExtra;
    }
    return x;
}

namespace {
// Draws glyphs and bars in surface coordinates. The pointers are borrowed, so surface, clip region
// and limit must outlive the painter; color is a pixel value with red in bits 16 to 23, not a text
// colour of the drawing context.
struct GlyphPainter {
    Surface* surf;
    const Region* clip;
    const RECT* limit;  // optional extra clip (surface coordinates)
    uint32_t color;

    void Paint(const fe::Glyph& g, int32_t penX, int32_t baseline) const {
        if (g.coverage.empty()) return;
        // left shifts the bitmap from the pen position and top is the height of its first row
        // above the baseline, hence the subtraction with y growing downwards.
        int32_t gx = penX + g.left, gy = baseline - g.top;
        uint32_t cr = (color >> 16) & 0xFF, cg = (color >> 8) & 0xFF, cb = color & 0xFF;
        for (int32_t j = 0; j < g.height; ++j) {
            int32_t y = gy + j;
            int32_t a = gx, b = gx + g.width;
            if (limit) {
                if (y < limit->top || y >= limit->bottom) continue;
                a = std::max(a, limit->left);
                b = std::min(b, limit->right);
                if (a >= b) continue;
            }
            const uint8_t* cov = g.coverage.data() + static_cast<size_t>(j) * g.width;
            clip->ClipSpan(y, a, b, [&](int32_t x0, int32_t x1) {
                uint32_t* row = surf->Row(y);
                for (int32_t x = x0; x < x1; ++x) {
                    // Indexed from the unclipped left edge gx, so a span cut by the clip or the
                    // limit still reads the matching column of the glyph.
                    uint32_t c = cov[x - gx];
                    if (!c) continue;
                    if (c == 255) {
                        row[x] = color;
                        continue;
                    }
                    uint32_t d = row[x];
                    uint32_t dr = (d >> 16) & 0xFF, dg = (d >> 8) & 0xFF, db = d & 0xFF;
                    // Weighted mean of text and background; 127 makes the division round to
                    // nearest. Black at coverage 128 over 255 gives (255 * 127 + 127) / 255 = 127.
                    dr = (cr * c + dr * (255 - c) + 127) / 255;
                    dg = (cg * c + dg * (255 - c) + 127) / 255;
                    db = (cb * c + db * (255 - c) + 127) / 255;
                    row[x] = (dr << 16) | (dg << 8) | db;
                }
            });
        }
    }

    // Fills the half-open box [x0, x1) by [y0, y1) under the same clip and limit as the glyphs;
    // used for underlines and strike-outs.
    void Bar(int32_t x0, int32_t x1, int32_t y0, int32_t y1) const {
        for (int32_t y = y0; y < y1; ++y) {
            int32_t a = x0, b = x1;
            if (limit) {
                if (y < limit->top || y >= limit->bottom) continue;
                a = std::max(a, limit->left);
                b = std::min(b, limit->right);
            }
            clip->ClipSpan(y, a, b, [&](int32_t p, int32_t q) { std::fill(surf->Row(y) + p, surf->Row(y) + q, color); });
        }
    }
};
}  // namespace

// Text of a font with an escapement: laid out level into a coverage buffer, then
// turned about the reference point (counter-clockwise by the escapement's tenths of
// a degree) and blended into the surface with bilinear sampling; no background.
static bool PaintTurnedText(Surface* surf, const Region& clip, fe::Face* face, int32_t escapement, uint32_t color,
                            const std::string& s, const std::vector<int32_t>& xs, int32_t width, POINT o, int32_t u0,
                            int32_t vBase, RECT* painted) {
    // Glyphs can reach left of their pen position or beyond their advance, so the buffer gets a
    // margin on both sides. Ink that still falls outside is cut by the bounds test in the copy
    // loop.
    const int32_t pad = 2 + face->maxCharWidth / 2;
    const int32_t bw = width + 2 * pad, bh = face->ascent + face->descent + 2;
    // On false, painted is left untouched and the caller marks nothing dirty.
    if (bw <= 0 || bh <= 0 || s.empty()) return false;
    // u0 and vBase are the text's left end and baseline measured from the reference point. One
    // spare row is kept above the ascent and one below the descent.
    const int32_t ou = u0 - pad, ov = vBase - face->ascent - 1;  // buffer origin relative to ref
    std::vector<uint8_t> cov(static_cast<size_t>(bw) * static_cast<size_t>(bh), 0);
    for (size_t i = 0; i < s.size(); ++i) {
        const fe::Glyph& g = fe::GetGlyph(face, static_cast<uint8_t>(s[i]));
        const int32_t gx = u0 + xs[i] + g.left - ou, gy = vBase - g.top - ov;
        for (int32_t j = 0; j < g.height; ++j)
            for (int32_t k = 0; k < g.width; ++k) {
                const int32_t x = gx + k, y = gy + j;
                if (x < 0 || y < 0 || x >= bw || y >= bh) continue;
                uint8_t& c = cov[static_cast<size_t>(y) * bw + x];
                // Neighbouring glyphs may overlap in the buffer; the larger coverage is kept
                // because a sum could exceed 255 and wrap in a byte.
                c = std::max(c, g.coverage[static_cast<size_t>(j) * g.width + k]);
            }
    }
    // Tenths of a degree to radians: 900 becomes a quarter turn.
    const double a = escapement / 10.0 * 3.14159265358979323846 / 180.0;
    const double cs = std::cos(a), sn = std::sin(a);
    // Screen offset of a level point (u, v): (u cos + v sin, -u sin + v cos).
    double minX = 1e9, maxX = -1e9, minY = 1e9, maxY = -1e9;
    // Turns the four buffer corners to find the screen box to scan; bit 0 of corner picks the
    // right edge, bit 1 the bottom edge. At 900 the level point (10, 0) lands at (0, -10),
    // straight above the reference point.
    for (int corner = 0; corner < 4; ++corner) {
        const double u = ou + ((corner & 1) ? bw : 0), v = ov + ((corner & 2) ? bh : 0);
        const double x = u * cs + v * sn, y = -u * sn + v * cs;
        minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
    const uint32_t cr = (color >> 16) & 0xFF, cg = (color >> 8) & 0xFF, cb = color & 0xFF;
    const auto sample = [&](double u, double v) {
        // A coverage value belongs to the centre of its cell, so half a cell is taken off before
        // splitting into index and fraction.
        const double fu = u - ou - 0.5, fv = v - ov - 0.5;
        // floor is needed because a cast rounds towards zero: -0.3 must give cell -1 with fraction
        // 0.7, not cell 0 with a negative weight. Cells outside the buffer count as 0, which fades
        // the edges out.
        const int32_t iu = static_cast<int32_t>(std::floor(fu)), iv = static_cast<int32_t>(std::floor(fv));
        const double tu = fu - iu, tv = fv - iv;
        const auto at = [&](int32_t x, int32_t y) -> double {
            return (x < 0 || y < 0 || x >= bw || y >= bh) ? 0.0 : cov[static_cast<size_t>(y) * bw + x];
        };
        return (at(iu, iv) * (1 - tu) + at(iu + 1, iv) * tu) * (1 - tv) +
               (at(iu, iv + 1) * (1 - tu) + at(iu + 1, iv + 1) * tu) * tv;
    };
    // The box is widened by a pixel on each side for the partial coverage that interpolation
    // spreads past the edge.
    const int32_t y0 = o.y + static_cast<int32_t>(std::floor(minY)) - 1, y1 = o.y + static_cast<int32_t>(std::ceil(maxY)) + 1;
    const int32_t x0 = o.x + static_cast<int32_t>(std::floor(minX)) - 1, x1 = o.x + static_cast<int32_t>(std::ceil(maxX)) + 1;
    for (int32_t y = y0; y < y1; ++y) {
        clip.ClipSpan(y, x0, x1, [&](int32_t p, int32_t q) {
            uint32_t* row = surf->Row(y);
            for (int32_t x = p; x < q; ++x) {
                // Works backwards from each screen pixel centre to its level point with the
                // inverse turn. Going forwards from the buffer would leave holes between turned
                // pixels.
                const double dx = x + 0.5 - o.x, dy = y + 0.5 - o.y;
                // The four weights add up to 1, so the rounded result stays within 0 to 255 and
                // 255 - c cannot go below zero.
                const uint32_t c = static_cast<uint32_t>(std::lround(sample(dx * cs - dy * sn, dx * sn + dy * cs)));
                if (!c) continue;
                const uint32_t d = row[x];
                const uint32_t dr = (d >> 16) & 0xFF, dg = (d >> 8) & 0xFF, db = d & 0xFF;
                row[x] = (((cr * c + dr * (255 - c) + 127) / 255) << 16) | (((cg * c + dg * (255 - c) + 127) / 255) << 8) |
                         ((cb * c + db * (255 - c) + 127) / 255);
            }
        });
    }
    *painted = RECT{x0, y0, x1, y1};
    return true;
}

bool DC::TextOut(int32_t x, int32_t y, const char* text, int count) {
    return ExtTextOut(x, y, 0, nullptr, text, count, nullptr);
}

// A negative count means text ends at its zero byte. When given, dx must hold an entry for each
// character. x and y are ignored under TA_UPDATECP, and r matters only with ETO_OPAQUE or
// ETO_CLIPPED.
bool DC::ExtTextOut(int32_t x, int32_t y, uint32_t options, const RECT* r, const char* text, int count,
                    const int* dx) {
    if (!surf_) return false;
    // Must come before the strlen: null text with a count of -1 becomes an empty string, which can
    // still fill the opaque rectangle.
    if (!text) count = 0;
    if (count < 0) count = static_cast<int>(std::strlen(text));
    fe::Face* face = fe::FaceFor(st_.font->lf);
    std::string s(text ? text : "", static_cast<size_t>(count));
    std::vector<int32_t> xs(s.size());
    int32_t width = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        xs[i] = width;
        // A dx entry replaces the glyph's advance and the extra spacing together; it is not added
        // to them.
        width += dx ? dx[i] : fe::GetGlyph(face, static_cast<uint8_t>(s[i])).advance + st_.charExtra;
    }
    POINT ref = (st_.textAlign & TA_UPDATECP) ? st_.curPos : POINT{x, y};
    int32_t left = ref.x;
    // The alignment is a field of two bits and TA_CENTER contains the bit of TA_RIGHT, so the
    // whole field is compared instead of testing single flags. The vertical field below works the
    // same way.
    uint32_t h = st_.textAlign & 6;
    if (h == TA_CENTER) left -= width / 2;
    else if (h == TA_RIGHT) left -= width;
    // From here on vertical placement goes by the baseline: TA_BOTTOM lifts it by the descent, and
    // the default puts the top of the cell at the reference point.
    int32_t baseline;
    uint32_t v = st_.textAlign & 24;
    if (v == TA_BASELINE) baseline = ref.y;
    else if (v == TA_BOTTOM) baseline = ref.y - face->descent;
    else baseline = ref.y + face->ascent;
    // The current position moves past the text just drawn: left for right-aligned text, right for
    // left-aligned, not at all for centred. ref was copied earlier, so this text still starts from
    // the old position.
    if (st_.textAlign & TA_UPDATECP) {
        if (h == TA_RIGHT) st_.curPos.x -= width;
        else if (h != TA_CENTER) st_.curPos.x += width;
    }
    // Whole turns such as 3600 are level and take the ordinary path below.
    if (st_.font->lf.lfEscapement % 3600 != 0) {
        // The turn is about the reference point, not the text's left end, so the alignment shift
        // is handed over as an offset (left - ref.x, baseline - ref.y).
        const POINT o = ToSurf(ref.x, ref.y);
        RECT painted{};
        if (PaintTurnedText(surf_, clip_, face, st_.font->lf.lfEscapement, ColorToPixel(st_.textColor), s, xs, width, o,
                            left - ref.x, baseline - ref.y, &painted))
            Dirty(painted);
        return true;
    }
    Brush bk(st_.bkColor);
    // An opaque rectangle is filled whatever the background mode and takes the place of the box
    // behind the text; both must be filled before the glyphs are blended over them.
    if ((options & ETO_OPAQUE) && r) {
        BrushSpans(Region(ToSurf(*r)), &bk, false, PATCOPY);
    } else if (st_.bkMode == OPAQUE && width > 0) {
        RECT box{left, baseline - face->ascent, left + width, baseline + face->descent};
        if ((options & ETO_CLIPPED) && r) IntersectRect(&box, &box, r);
        BrushSpans(Region(ToSurf(box)), &bk, false, PATCOPY);
    }
    POINT o = ToSurf(left, baseline);
    RECT limit{};
    if ((options & ETO_CLIPPED) && r) limit = ToSurf(*r);
    // limit is declared outside so that its address stays valid while gp is used; without
    // ETO_CLIPPED the null pointer leaves only the clip region in force.
    GlyphPainter gp{surf_, &clip_, ((options & ETO_CLIPPED) && r) ? &limit : nullptr, ColorToPixel(st_.textColor)};
    for (size_t i = 0; i < s.size(); ++i) gp.Paint(fe::GetGlyph(face, static_cast<uint8_t>(s[i])), o.x + xs[i], o.y);
    if (face->underline)
        gp.Bar(o.x, o.x + width, o.y + face->underlineOffset, o.y + face->underlineOffset + face->underlineThickness);
    if (face->strikeOut) {
        // The bar stands a third of the ascent above the baseline, 5 pixels for an ascent of 15,
        // and borrows the underline's thickness.
        int32_t sy = o.y - face->ascent / 3;
        gp.Bar(o.x, o.x + width, sy, sy + face->underlineThickness);
    }
    // The margin of 2 covers ink that leans slightly out of the advance box.
    Dirty(RECT{o.x - 2, o.y - face->ascent - 2, o.x + width + 2, o.y + face->descent + 2});
    return true;
}

// Strips prefixes, splits into lines, shortens them, then either measures or paints. Placement
// comes from r and format alone; text alignment and current position are not consulted. With
// DT_CALCRECT nothing is painted and just the right and bottom of r change.
int DC::DrawText(const char* text, int count, RECT* r, uint32_t format) {
    if (!r || !text) return 0;
    if (count < 0) count = static_cast<int>(std::strlen(text));
    fe::Face* face = fe::FaceFor(st_.font->lf);
    int32_t tabWidth = 8 * face->aveCharWidth;
    // With DT_TABSTOP, bits 8 to 15 hold the tab size in characters. They must be cleared after
    // reading because other flags share them: a size of 4 is 0x400, which would be taken for
    // DT_CALCRECT further down.
    if (format & DT_TABSTOP) {
        int32_t n = static_cast<int32_t>((format >> 8) & 0xFF);
        tabWidth = (n ? n : 8) * face->aveCharWidth;
        format &= ~0xFF00u;
    }
    // Zero turns tab expansion off in LayoutLine and lets the paint loop treat a tab like any
    // other character.
    if (!(format & DT_EXPANDTABS)) tabWidth = 0;
    int32_t lineH = face->height + ((format & DT_EXTERNALLEADING) ? face->externalLeading : 0);
    int32_t rectW = r->right - r->left;
    auto measure = [&](const std::string& s) { return LayoutLine(face, s, st_.charExtra, tabWidth, nullptr); };

    std::string raw(text, static_cast<size_t>(count));
    std::vector<int> marks;
    // Marks index into all, not raw, and so do the line ranges below.
    std::string all = (format & DT_NOPREFIX) ? raw : StripPrefixes(raw, &marks);
    // The '&' signs are still removed; only the underlines are given up.
    if (format & DT_HIDEPREFIX) marks.clear();

    // Split into lines of [begin, end) of `all`.
    std::vector<std::pair<size_t, size_t>> lines;
    if (format & DT_SINGLELINE) {
        lines.push_back({0, all.size()});
    } else {
        size_t start = 0;
        // Runs one step past the end so that the end of the text closes the last line. Empty text
        // gives one empty line, and "a\n" gives two, the second empty.
        for (size_t i = 0; i <= all.size(); ++i) {
            if (i < all.size() && all[i] != '\n' && all[i] != '\r') continue;
            size_t end = i;
            if ((format & DT_WORDBREAK) && rectW > 0) {
                // Greedy wrapping at blanks; an over-long word stands alone.
                size_t ls = start;
                // Each round emits one line from ls on. With room for seven equal characters, "aaa
                // bbb ccc" gives [0, 7), the blank at 7 is skipped, and the rest fits as [8, 11).
                while (true) {
                    while (ls < end && all[ls] == ' ' && ls != start) ++ls;
                    if (measure(all.substr(ls, end - ls)) <= rectW) {
                        lines.push_back({ls, end});
                        break;
                    }
                    // fit is the end of the last word that fits, p the start of the next one to
                    // try. Blanks between words count towards the width, those after the last
                    // fitting word do not.
                    size_t fit = ls, p = ls;
                    while (p < end) {
                        size_t q = p;
                        while (q < end && all[q] != ' ') ++q;  // end of word
                        if (measure(all.substr(ls, q - ls)) > rectW) break;
                        fit = q;
                        p = q;
                        while (p < end && all[p] == ' ') ++p;
                    }
                    if (fit == ls) {  // the first word does not fit
                        size_t q = ls;
                        while (q < end && all[q] != ' ') ++q;
                        // Breaks inside the word instead. Starting at ls + 1 puts at least one
                        // character on the line even if it is wider than the rectangle, so the
                        // loop moves on.
                        if (format & DT_EDITCONTROL) {
                            q = ls + 1;
                            while (q < end && measure(all.substr(ls, q + 1 - ls)) <= rectW) ++q;
                        }
                        fit = q;
                    }
                    lines.push_back({ls, fit});
                    ls = fit;
                    while (ls < end && all[ls] == ' ') ++ls;
                    // If nothing but blanks was left, no further empty line is added.
                    if (ls >= end) break;
                }
            } else {
                lines.push_back({start, end});
            }
            // Skips the second half of a CR LF pair, which would otherwise count as another line
            // break.
            if (i < all.size() && all[i] == '\r' && i + 1 < all.size() && all[i + 1] == '\n') ++i;
            start = i + 1;
        }
    }

    // Build the shown text of each line, with ellipses.
    std::vector<Line> shown;
    for (auto [b, e] : lines) {
        Line ln;
        ln.text = all.substr(b, e - b);
        // Keeps the marks inside this line and rebases them: mark 9 in the line [8, 11) becomes 1.
        // A mark on a blank dropped by wrapping falls in no line.
        for (int m : marks)
            if (m >= static_cast<int>(b) && m < static_cast<int>(e)) ln.underline.push_back(m - static_cast<int>(b));
        if ((format & (DT_END_ELLIPSIS | DT_WORD_ELLIPSIS | DT_PATH_ELLIPSIS)) && measure(ln.text) > rectW) {
            std::string s = ln.text;
            bool done = false;
            // Keeps the last path component with its separator and takes characters away before it
            // until the text fits: "C:\docs\file.txt" may become "C:\do...\file.txt".
            if (format & DT_PATH_ELLIPSIS) {
                size_t slash = s.find_last_of("\\/");
                if (slash != std::string::npos) {
                    std::string tail = s.substr(slash);
                    for (size_t keep = slash; ; --keep) {
                        std::string t = s.substr(0, keep) + "..." + tail;
                        if (measure(t) <= rectW) {
                            s = t;
                            done = true;
                            break;
                        }
                        // keep is unsigned, so the loop has to stop here before --keep wraps
                        // around.
                        if (keep == 0) break;
                    }
                    // Not even the bare tail fits, so it goes on to be shortened from its end
                    // below.
                    if (!done) s = "..." + tail;
                }
            }
            if (!done) {
                while (!s.empty() && measure(s + "...") > rectW) s.pop_back();
                s += "...";
                // The dots alone are too wide; they are cut as well, possibly down to an empty
                // line.
                if (measure(s) > rectW) {
                    while (s.size() > 0 && measure(s) > rectW) s.pop_back();
                }
            }
            // Marks at or past the last three characters are dropped, so none underlines a closing
            // ellipsis and those left are valid indexes for xs[m]. For text shorter than three,
            // keepLen is negative and all marks go.
            int keepLen = static_cast<int>(s.size()) - 3;
            ln.underline.erase(std::remove_if(ln.underline.begin(), ln.underline.end(), [&](int m) { return m >= keepLen; }),
                               ln.underline.end());
            ln.text = s;
        }
        shown.push_back(std::move(ln));
    }

    int32_t total = lineH * static_cast<int32_t>(shown.size());
    int32_t maxW = 0;
    for (auto& ln : shown) maxW = std::max(maxW, measure(ln.text));
    if (format & DT_CALCRECT) {
        // Text wrapped onto several lines keeps the caller's width unless a line is wider;
        // otherwise the width becomes that of the widest line.
        if (!(format & DT_WORDBREAK) || maxW > rectW || shown.size() <= 1) r->right = r->left + maxW;
        r->bottom = r->top + total;
        return total;
    }
    int32_t y = r->top;
    if (format & DT_SINGLELINE) {
        // Vertical alignment applies to single-line text only. A 16 pixel line in a rectangle 40
        // high starts 12 below the top.
        if (format & DT_VCENTER) y = r->top + (r->bottom - r->top - lineH) / 2;
        else if (format & DT_BOTTOM) y = r->bottom - lineH;
    }
    int32_t firstY = y;
    RECT limit = ToSurf(*r);
    GlyphPainter gp{surf_, &clip_, (format & DT_NOCLIP) ? nullptr : &limit, ColorToPixel(st_.textColor)};
    Brush bk(st_.bkColor);
    // Reused for each line; LayoutLine resizes and refills it, so its contents belong to the
    // current line only.
    std::vector<int32_t> xs;
    for (auto& ln : shown) {
        int32_t w = LayoutLine(face, ln.text, st_.charExtra, tabWidth, &xs);
        int32_t x = r->left;
        if (format & DT_CENTER) x = r->left + (rectW - w) / 2;
        else if (format & DT_RIGHT) x = r->right - w;
        // DT_PREFIXONLY skips background and text but still reaches the mnemonic underlines below.
        if (!(format & DT_PREFIXONLY)) {
            if (st_.bkMode == OPAQUE && w > 0) {
                RECT box{x, y, x + w, y + face->height};
                if (!(format & DT_NOCLIP)) IntersectRect(&box, &box, r);
                BrushSpans(Region(ToSurf(box)), &bk, false, PATCOPY);
            }
            POINT o = ToSurf(x, y + face->ascent);
            for (size_t i = 0; i < ln.text.size(); ++i) {
                uint8_t c = static_cast<uint8_t>(ln.text[i]);
                // An expanded tab has no glyph to draw; its width is already in the positions
                // after it.
                if (c == '\t' && tabWidth > 0) continue;
                gp.Paint(fe::GetGlyph(face, c), o.x + xs[i], o.y);
            }
            if (face->underline)
                gp.Bar(o.x, o.x + w, o.y + face->underlineOffset, o.y + face->underlineOffset + face->underlineThickness);
        }
        POINT o = ToSurf(x, y + face->ascent);
        for (int m : ln.underline) {
            int32_t a = o.x + xs[m];
            int32_t b = a + fe::GetGlyph(face, static_cast<uint8_t>(ln.text[m])).advance;
            gp.Bar(a, b, o.y + face->underlineOffset, o.y + face->underlineOffset + face->underlineThickness);
        }
        y += lineH;
    }
    // By now y is the bottom of the last line. maxW is included because unclipped text may run
    // past the right edge of r.
    Dirty(ToSurf(RECT{r->left - 2, firstY - 2, std::max(r->right, r->left + maxW) + 2, y + 2}));
    // For centred or bottom text the result is the distance from the top of r to the bottom of the
    // text: 12 + 16 = 28 in the example above.
    if ((format & DT_SINGLELINE) && (format & (DT_VCENTER | DT_BOTTOM))) return firstY + total - r->top;
    return total;
}

// Adds up the same advances and extra spacing as ExtTextOut without dx, so the two agree. Null
// text or a count of zero or less gives width 0 and still succeeds; count is not searched for with
// strlen here.
bool DC::GetTextExtentPoint32(const char* text, int count, SIZE* out) const {
    if (!out) return false;
    fe::Face* face = fe::FaceFor(st_.font->lf);
    int32_t w = 0;
    for (int i = 0; text && i < count; ++i) w += fe::GetGlyph(face, static_cast<uint8_t>(text[i])).advance + st_.charExtra;
    *out = SIZE{w, face->height};
    return true;
}

SIZE DC::GetTextExtent(const std::string& text) const {
    SIZE s;
    GetTextExtentPoint32(text.data(), static_cast<int>(text.size()), &s);
    return s;
}

// Reports the values of the same Face that lays out and paints the text, so positions computed
// from these metrics match the drawing.
bool DC::GetTextMetrics(TEXTMETRIC* out) const {
    if (!out) return false;
    fe::Face* f = fe::FaceFor(st_.font->lf);
    TEXTMETRIC tm;
    tm.tmHeight = f->height;
    tm.tmAscent = f->ascent;
    tm.tmDescent = f->descent;
    tm.tmInternalLeading = f->internalLeading;
    tm.tmExternalLeading = f->externalLeading;
    tm.tmAveCharWidth = f->aveCharWidth;
    tm.tmMaxCharWidth = f->maxCharWidth;
    tm.tmWeight = f->weight;
    tm.tmItalic = f->italic ? 1 : 0;
    tm.tmUnderlined = f->underline ? 1 : 0;
    tm.tmStruckOut = f->strikeOut ? 1 : 0;
    // Windows sets the low bit when the font is NOT fixed pitch.
    tm.tmPitchAndFamily = static_cast<uint8_t>((f->fixedPitch ? 0 : 1) | 0x06);
    *out = tm;
    return true;
}

// widths needs last - first + 1 entries, 26 for 65 to 90. Extra character spacing is not included,
// and codes stop at 255 because text is one byte per character.
bool DC::GetCharWidth(uint32_t first, uint32_t last, int32_t* widths) const {
    if (!widths || last < first || last > 255) return false;
    fe::Face* f = fe::FaceFor(st_.font->lf);
    for (uint32_t c = first; c <= last; ++c) widths[c - first] = fe::GetGlyph(f, static_cast<uint8_t>(c)).advance;
    return true;
}

// Without a buffer the result counts the closing zero, with one it does not: "Arial" asks for 6,
// and a buffer of 4 receives "Ari" and returns 3.
int DC::GetTextFace(int count, char* out) const {
    std::string name = st_.font->lf.lfFaceName[0] ? st_.font->lf.lfFaceName : "Arial";
    if (!out || count <= 0) return static_cast<int>(name.size()) + 1;
    std::snprintf(out, static_cast<size_t>(count), "%s", name.c_str());
    return static_cast<int>(std::min<size_t>(name.size(), static_cast<size_t>(count - 1)));
}

}  // namespace plat::gfx
