// The skin generator: paints the three style pictures of the default dialog skin
// (normal, pressed, disabled) from a text description, every piece at its
// rectangle, and writes the skin's ini file. Run at build time; the same
// description always gives the same bytes.
//
// Description (one statement a line, '#' comments, colours as RRGGBB):
//   size W H                      picture size
//   base RRGGBB                   colour of everything no piece covers
//   ini key = value               a line of [QorStyleDefault] in v8_style.ini
//   dialog SECTION FILE DOWN W H  a dialog's section and its two W x H dialog pictures
//   dialogpiece NAME L T R B SHAPE [key=value ...]  a piece painted on the last
//                                    dialog's two pictures (handles the editor copies out)
//   piece NAME L T R B SHAPE [key=value ...]   (caption="text" for texts)
//   image FILE W H BASE normal|down  a picture of its own; the pieces that follow
//                                    are painted on it until the next image
//   surface SECTION KEY VALUE        a line of Surface.ini (the older controls' skin file)
// Shapes: fill, ramp_h (from=, to=), bevel, check, radio, groove_v, groove_h, cap_v, cap_h, knob,
// frame, line_h, line_v, meter, arrow, glyph. Keys: c (main colour), top/bottom
// (gradient), edge, light, accent, text, r (corner radius), band (caption band
// height), bandc, slot (slot width), tick (tick spacing), dir (l or r), caption,
// opaque (a knob keeps its surface colour round the disc instead of the key colour).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gfx/DC.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Objects.h"

namespace pg = plat::gfx;
using pg::COLORREF;
using pg::RGB;

namespace {

// One painted piece, filled by Load and read by Painter. `r` is half-open (right and bottom lie
// just past the last pixel) and Load has checked it against its picture. `keys` holds raw text
// that is turned into colours or numbers when a shape asks for it, and `line` lets Paint name the
// statement when the shape turns out to be unknown.
struct Piece {
    std::string name, shape;
    pg::RECT r{};
    std::map<std::string, std::string> keys;
    int line = 0;
};

// A dialog's own section of v8_style.ini with its two dialog pictures.
struct DialogSkin {
    // `normal` and `pressed` are file names below the output folder. main writes both pictures and
    // then repeats the names in the dialog's ini section.
    std::string section, normal, pressed;
    int width = 0, height = 0;
    std::vector<Piece> pieces;
};

// A picture of its own (a bitmap resource of the program, slider buttons).
struct Image {
    std::string file;
    int width = 0, height = 0;
    COLORREF base = RGB(0, 0, 0);
    // Picks the one state this picture is painted in: Down when true, Normal otherwise. An image
    // has no disabled variant.
    bool down = false;
    std::vector<Piece> pieces;
};

// The whole parsed description. `pieces` holds what was declared before the first image statement
// and is painted on all three style pictures; later pieces go to the last entry of `images`, and
// dialog pieces to the last entry of `dialogs`.
struct Skin {
    std::vector<Image> images;
    std::vector<std::pair<std::string, std::string>> surface;  // section, "key=value"
    int width = 0, height = 0;
    COLORREF base = RGB(0, 0, 0);
    std::vector<std::string> ini;
    std::vector<Piece> pieces;
    std::vector<DialogSkin> dialogs;
};

enum class State { Normal, Down, Disabled };

// Takes exactly six characters, and stores the colour only on success, so the caller's value
// survives a bad string. Col counts on that: its 0 stays in place and a malformed piece colour
// comes out black.
bool ParseColor(const std::string& s, COLORREF* out) {
    if (s.size() != 6) return false;
    char* end = nullptr;
    unsigned long v = std::strtoul(s.c_str(), &end, 16);
    // strtoul stops at the first character it can't use, so anything but the end of the string
    // here means a bad digit: "12G456" stops at the G.
    if (*end) return false;
    *out = RGB(static_cast<int>((v >> 16) & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>(v & 0xFF));
    return true;
}

// Splits a line into words; a double-quoted part stays one word (quotes kept off).
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> out;
    std::string cur;
    // `any` says that a word has begun, even if it is still empty, so "" yields an empty word
    // while a run of blanks yields nothing.
    bool quoted = false, any = false;
    for (char c : line) {
        if (c == '"') {
            // A quote only toggles the mode and doesn't end the word, so caption="Save As" becomes
            // the single word caption=Save As. With no closing quote the rest of the line belongs
            // to the word.
            quoted = !quoted;
            any = true;
            continue;
        }
        if (!quoted && (c == ' ' || c == '\t')) {
            if (any) out.push_back(cur);
            cur.clear();
            any = false;
            continue;
        }
        cur += c;
        any = true;
    }
    if (any) out.push_back(cur);
    return out;
}

// Fills the skin statement by statement and stops at the first bad one, with path, line number and
// reason in `error`. The skin may then be half filled, so main drops it. Order matters: a piece is
// checked against the picture current at its line, so `size`, `dialog` or `image` must come before
// the pieces that use it.
bool Load(const std::string& path, Skin* skin, std::string* error) {
    std::ifstream in(path);
    // The comma operator sets the message first and then yields false as the return value.
    if (!in) return *error = path + ": cannot be read", false;
    std::string line;
    int n = 0;
    // Captures `n` by reference, so the message carries the line being read at the time of the
    // failure.
    auto fail = [&](const std::string& why) {
        *error = path + ":" + std::to_string(n) + ": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        ++n;
        // getline leaves the carriage return of a CRLF file on the line, where it would stick to
        // the last word and spoil a colour such as the one after `base`.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t first = line.find_first_not_of(" \t");
        // Past this test the line holds something other than blanks, so Words returns at least one
        // word and w[0] below exists.
        if (first == std::string::npos || line[first] == '#') continue;
        std::vector<std::string> w = Words(line);
        if (w[0] == "size" && w.size() == 3) {
            skin->width = std::atoi(w[1].c_str());
            skin->height = std::atoi(w[2].c_str());
            // atoi gives 0 for text that isn't a number, so this range check also rejects such
            // words.
            if (skin->width <= 0 || skin->height <= 0 || skin->width > 4096 || skin->height > 4096) return fail("bad size");
        } else if (w[0] == "base" && w.size() == 2) {
            if (!ParseColor(w[1], &skin->base)) return fail("bad colour " + w[1]);
        } else if (w[0] == "ini") {
            // Takes the raw line after the keyword and one separator instead of the split words,
            // so quotes and inner blanks reach the ini file unchanged.
            skin->ini.push_back(line.substr(line.find("ini") + 4));
        } else if (w[0] == "dialog" && w.size() == 6) {
            DialogSkin d{w[1], w[2], w[3], std::atoi(w[4].c_str()), std::atoi(w[5].c_str()), {}};
            if (d.width <= 0 || d.height <= 0 || d.width > 4096 || d.height > 4096) return fail("bad dialog picture size");
            skin->dialogs.push_back(d);
        } else if (w[0] == "image" && w.size() == 6) {
            Image im;
            im.file = w[1];
            im.width = std::atoi(w[2].c_str());
            im.height = std::atoi(w[3].c_str());
            if (im.width <= 0 || im.height <= 0 || im.width > 4096 || im.height > 4096) return fail("bad image size");
            if (!ParseColor(w[4], &im.base)) return fail("bad colour " + w[4]);
            if (w[5] != "normal" && w[5] != "down") return fail("image state is normal or down");
            im.down = w[5] == "down";
            skin->images.push_back(im);
        } else if (w[0] == "surface" && w.size() == 4) {
            skin->surface.emplace_back(w[1], w[2] + "=" + w[3]);
        } else if ((w[0] == "piece" || w[0] == "dialogpiece") && w.size() >= 7) {
            Piece p;
            p.line = n;
            p.name = w[1];
            p.r = pg::RECT{std::atoi(w[2].c_str()), std::atoi(w[3].c_str()), std::atoi(w[4].c_str()), std::atoi(w[5].c_str())};
            p.shape = w[6];
            for (size_t i = 7; i < w.size(); ++i) {
                size_t eq = w[i].find('=');
                if (eq == std::string::npos) return fail("expected key=value: " + w[i]);
                // When a key is repeated on one line the last value wins. Key names aren't checked
                // here, so a misspelt one is simply not found later and the shape uses its
                // default.
                p.keys[w[i].substr(0, eq)] = w[i].substr(eq + 1);
            }
            const bool onDialog = w[0] == "dialogpiece";
            if (onDialog && skin->dialogs.empty()) return fail("dialogpiece before any dialog");
            // The limits come from the picture the piece will be painted on: the last dialog for a
            // dialogpiece, else the last image, else the style pictures. Before `size` the style
            // width is 0, so a piece placed there is refused as lying outside.
            const int pw = onDialog ? skin->dialogs.back().width
                                    : skin->images.empty() ? skin->width : skin->images.back().width;
            const int ph = onDialog ? skin->dialogs.back().height
                                    : skin->images.empty() ? skin->height : skin->images.back().height;
            // Right and bottom may equal the picture size, since they are exclusive: on a 100 wide
            // picture 90 to 100 fits and 90 to 101 doesn't. Empty and reversed rectangles are
            // refused too, so the shapes can rely on at least one pixel each way.
            if (p.r.left < 0 || p.r.top < 0 || p.r.right > pw || p.r.bottom > ph || p.r.Width() <= 0 || p.r.Height() <= 0)
                return fail("piece " + p.name + " lies outside the picture");
            if (onDialog) skin->dialogs.back().pieces.push_back(p);
            else (skin->images.empty() ? skin->pieces : skin->images.back().pieces).push_back(p);
        } else {
            return fail("unknown statement");
        }
    }
    // Bad sizes were refused above, so a width of 0 here means that no size statement was read.
    if (!skin->width) return *error = path + ": no size", false;
    return true;
}

// Linear blend per channel: t = 0 gives a, t = 1 gives b, and 58 to 42 at 0.5 gives 50. t isn't
// clamped, so callers must keep it within 0 to 1 or a channel can leave its byte range.
COLORREF Mix(COLORREF a, COLORREF b, double t) {
    auto m = [&](int x, int y) { return static_cast<int>(std::lround(x + (y - x) * t)); };
    return RGB(m(pg::GetRValue(a), pg::GetRValue(b)), m(pg::GetGValue(a), pg::GetGValue(b)), m(pg::GetBValue(a), pg::GetBValue(b)));
}
COLORREF Shade(COLORREF c, double f) {
    // Factors above 1 are in use, so the clamp is needed: 240 * 1.25 = 300 becomes 255.
    auto s = [&](int x) { return std::clamp(static_cast<int>(std::lround(x * f)), 0, 255); };
    return RGB(s(pg::GetRValue(c)), s(pg::GetGValue(c)), s(pg::GetBValue(c)));
}
// The disabled look: towards a flat grey of the same brightness, dimmed.
COLORREF Dim(COLORREF c) {
    // The weights add up to 100, so the grey stays within 0 to 255. Pure red gives 255 * 30 / 100
    // = 76, and moving three quarters of the way there makes it (121, 57, 57).
    int y = (pg::GetRValue(c) * 30 + pg::GetGValue(c) * 59 + pg::GetBValue(c) * 11) / 100;
    return Mix(c, RGB(y, y, y), 0.75);
}

// Painting on the picture's pixels with coverage (4 x 4 samples per pixel).
class Canvas {
public:
    Canvas(int w, int h, COLORREF base) : surf_(w, h, base) {}
    // Hands out the surface itself, writable: Text assigns a whole new picture through it, and the
    // savers read the finished one.
    pg::Surface& Surface() { return surf_; }
    // The pixel writes of Canvas all end here, so this one test clips them to the picture. Disc
    // and the shapes may therefore run past its edge, but nothing clips them to their piece.
    void Blend(int x, int y, COLORREF c, double a) {
        if (x < 0 || y < 0 || x >= surf_.Width() || y >= surf_.Height() || a <= 0) return;
        COLORREF d = surf_.GetColor(x, y);
        surf_.SetColor(x, y, a >= 1 ? c : Mix(d, c, a));
    }
    void Set(int x, int y, COLORREF c) { Blend(x, y, c, 1.0); }
    void Rect(const pg::RECT& r, COLORREF c) {
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) Set(x, y, c);
    }
    // A rounded rectangle (inside function) filled by a colour per row.
    template <class RowColor>
    void RoundRect(const pg::RECT& r, double radius, RowColor rowColor) {
        // `rowColor` receives the row in picture coordinates, not counted from the top of `r`; a
        // gradient has to subtract its own start, as Bevel does.
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                double cov = Coverage(x, y, [&](double px, double py) { return InRound(r, radius, px, py); });
                Blend(x, y, rowColor(y), cov);
            }
    }
    template <class Inside>
    static double Coverage(int x, int y, Inside inside) {
        int hits = 0;
        for (int sy = 0; sy < 4; ++sy)
            for (int sx = 0; sx < 4; ++sx) hits += inside(x + (sx + 0.5) / 4.0, y + (sy + 0.5) / 4.0);
        return hits / 16.0;
    }
    static bool InRound(const pg::RECT& r, double rad, double px, double py) {
        if (px < r.left || px > r.right || py < r.top || py > r.bottom) return false;
        // Pulls the point to the nearest spot of the rectangle shrunk by the radius; only in the
        // corners does a distance in both directions remain, which rounds them. The radius must
        // not exceed half the shorter side, because std::clamp needs its low bound at or below its
        // high one. A slot 4 wide with radius 2 is just allowed. Radius 0 gives a plain rectangle.
        double cx = std::clamp(px, r.left + rad, r.right - rad), cy = std::clamp(py, r.top + rad, r.bottom - rad);
        return (px - cx) * (px - cx) + (py - cy) * (py - cy) <= rad * rad;
    }
    void Disc(double cx, double cy, double rad, COLORREF c) {
        // The extra pixel on each side makes up for the truncating casts, so partly covered rim
        // pixels aren't missed.
        for (int y = static_cast<int>(cy - rad) - 1; y <= static_cast<int>(cy + rad) + 1; ++y)
            for (int x = static_cast<int>(cx - rad) - 1; x <= static_cast<int>(cx + rad) + 1; ++x)
                Blend(x, y, c, Coverage(x, y, [&](double px, double py) {
                          return (px - cx) * (px - cx) + (py - cy) * (py - cy) <= rad * rad;
                      }));
    }

private:
    pg::Surface surf_;
};

// Paints one piece in one state. It holds references to canvas and piece, so both must outlive it;
// the writers create one per piece and call Paint at once. Pieces are painted in the order of the
// description, and later ones cover earlier ones.
struct Painter {
    Canvas& cv;
    State st;
    const Piece& p;

    std::string Key(const char* k, const char* def) const {
        auto it = p.keys.find(k);
        return it == p.keys.end() ? def : it->second;
    }
    // Colours taken from the keys pass through here, which gives every shape its disabled look
    // without code of its own. Colours written as literals in a shape, such as the magenta key,
    // bypass the dimming.
    COLORREF Col(const char* k, const char* def) const {
        COLORREF c = 0;
        ParseColor(Key(k, def), &c);
        return st == State::Disabled ? Dim(c) : c;
    }
    int Int(const char* k, int def) const {
        auto it = p.keys.find(k);
        // The default applies only when the key is absent; a value that isn't a number counts as
        // 0.
        return it == p.keys.end() ? def : std::atoi(it->second.c_str());
    }

    // A raised face: gradient, light top line, dark border; pressed: sunk and lit.
    void Bevel(const pg::RECT& r, double radius) {
        COLORREF top = Col("top", "3A4150"), bottom = Col("bottom", "2A303B"), edge = Col("edge", "14171D");
        COLORREF light = Col("light", "566074"), accent = Col("accent", "4FA3D9");
        if (st == State::Down) {
            // Turning the gradient over makes the face look sunk. With the default colours the red
            // channel runs from 58 down to 42 when raised, and from 36 (42 * 0.85) up to 52 (58 *
            // 0.9) when pressed. The light line is mixed after this, so it leans towards the new
            // bottom colour.
            std::swap(top, bottom);
            top = Shade(top, 0.85);
            bottom = Shade(bottom, 0.9);
            light = Mix(accent, bottom, 0.35);
        }
        // The full shape is laid down in the edge colour first; the face, one pixel smaller on
        // each side, then covers all but the border.
        cv.RoundRect(r, radius, [&](int) { return edge; });
        pg::RECT in{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
        // Height less one makes the last row reach t = 1 and so the exact bottom colour: a face of
        // 18 rows divides by 17. The lower limit of 1 avoids a division by zero on a single row.
        const int h = std::max(1, in.Height() - 1);
        cv.RoundRect(in, std::max(0.0, radius - 1), [&](int y) { return Mix(top, bottom, static_cast<double>(y - in.top) / h); });
        // Starts and ends a radius in from the sides so the line stays off the rounded corners. It
        // lies on the top row when raised and on the bottom row when pressed.
        for (int x = in.left + static_cast<int>(radius); x < in.right - static_cast<int>(radius); ++x)
            cv.Blend(x, st == State::Down ? in.bottom - 1 : in.top, light, 0.8);
    }

    // Pixels the shape does not touch at all become the key colour (magenta); edge
    // pixels stay blended with the surface colour below, so no magenta fringe shows.
    template <class Inside>
    void KeyOutside(const pg::RECT& r, Inside inside) {
        // Runs after the surface colour has been painted, since only pixels with no sample inside
        // are overwritten. `inside` must describe the outermost outline of the shape, or parts of
        // it would be keyed out.
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                if (Canvas::Coverage(x, y, inside) == 0) cv.Set(x, y, RGB(255, 0, 255));
    }

    void Text(const pg::RECT& r, const std::string& text, COLORREF color, int height, bool bold) {
        if (text.empty()) return;
        // Text needs a device context, which Canvas doesn't have. The picture is therefore handed
        // to a bitmap of the same size, drawn on there and assigned back at the end.
        pg::Bitmap bm(cv.Surface().Width(), cv.Surface().Height());
        bm.surface = cv.Surface();
        pg::HDC dc = pg::CreateCompatibleDC(nullptr);
        pg::HBITMAP old = dc->SelectObject(&bm);
        pg::Font font("Arial", -height, bold ? pg::FW_BOLD : pg::FW_NORMAL);
        pg::HFONT oldFont = dc->SelectObject(&font);
        dc->SetBkMode(pg::TRANSPARENT);
        dc->SetTextColor(color);
        // DrawText wants a rectangle it may write to, so it gets a copy of the constant `r`.
        pg::RECT tr = r;
        dc->DrawText(text, &tr, pg::DT_CENTER | pg::DT_VCENTER | pg::DT_SINGLELINE | pg::DT_NOPREFIX);
        // The old font and bitmap go back in before the context is deleted, because `font` and
        // `bm` are locals and must not still be selected when they are destroyed.
        dc->SelectObject(oldFont);
        dc->SelectObject(old);
        pg::DeleteDC(dc);
        cv.Surface() = bm.surface;
    }

    // Chooses the drawing by the shape's name. The shapes first fill their whole rectangle, so
    // that rounded and blended edges mix with the piece's own background colour and not with
    // whatever lay there before. Load doesn't check shape names; an unknown one ends the program
    // here, when pictures written earlier are already in place.
    void Paint() {
        const pg::RECT& r = p.r;
        const std::string& s = p.shape;
        const COLORREF c = Col("c", "1E2229");
        if (s == "fill") {
            cv.Rect(r, c);
        } else if (s == "ramp_h") {
            // A left-to-right colour ramp (colour tables read pixel by pixel).
            const COLORREF a = Col("from", "000000"), b = Col("to", "FFFFFF");
            // Width less one puts the exact end colour in the last column: black to white over 256
            // columns gives column k the value k. The minimum of 1 keeps a single column from
            // dividing by zero.
            const int w = std::max(1, static_cast<int>(r.right - r.left) - 1);
            for (int x = r.left; x < r.right; ++x) {
                const double t = static_cast<double>(x - r.left) / w;
                const auto mix = [t](int u, int v) { return static_cast<int>(std::lround(u + (v - u) * t)); };
                cv.Rect(pg::RECT{x, r.top, x + 1, r.bottom},
                        RGB(mix(pg::GetRValue(a), pg::GetRValue(b)), mix(pg::GetGValue(a), pg::GetGValue(b)),
                            mix(pg::GetBValue(a), pg::GetBValue(b))));
            }
        } else if (s == "bevel") {
            cv.Rect(r, Col("bg", "1E2229"));
            Bevel(r, Int("r", 3));
            Text(r, Key("caption", ""), Col("text", "C8D0DC"), Int("size", 10), true);
        } else if (s == "check" || s == "radio") {
            cv.Rect(r, Col("bg", "1E2229"));
            const int box = Int("box", 13);
            const double cy = r.top + r.Height() / 2.0;
            // The bottom is counted from the truncated top, so the box keeps its exact size. For a
            // piece 16 high at 0, 8 - 6.5 = 1.5 becomes 1 and the box covers rows 1 to 13.
            pg::RECT b{r.left + 2, static_cast<int>(cy - box / 2.0), r.left + 2 + box, static_cast<int>(cy - box / 2.0) + box};
            COLORREF edge = Col("edge", "0E1014"), face = Col("top", "2C323D"), accent = Col("accent", "4FA3D9");
            if (s == "check") {
                cv.RoundRect(b, 2.5, [&](int) { return edge; });
                pg::RECT in{b.left + 1, b.top + 1, b.right - 1, b.bottom - 1};
                cv.RoundRect(in, 1.5, [&](int) { return st == State::Down ? Shade(accent, 0.55) : face; });
                if (st == State::Down) {
                    // A check mark drawn as a thick polyline.
                    const double pts[3][2] = {{in.left + 2.0, in.top + in.Height() * 0.55},
                                              {in.left + in.Width() * 0.42, in.bottom - 2.5},
                                              {in.right - 2.0, in.top + 2.0}};
                    // Each stroke is a chain of 41 overlapping discs. For a box of 13 the longer
                    // one advances about 0.2 pixels a step, far less than the disc radius, so no
                    // gaps show.
                    for (int seg = 0; seg < 2; ++seg)
                        for (int k = 0; k <= 40; ++k) {
                            double t = k / 40.0;
                            cv.Disc(pts[seg][0] + (pts[seg + 1][0] - pts[seg][0]) * t,
                                    pts[seg][1] + (pts[seg + 1][1] - pts[seg][1]) * t, 1.1, RGB(240, 246, 255));
                        }
                }
            } else {
                const double cx = b.left + box / 2.0;
                // Nested discs, largest first: for a box of 13 the radii are 6.5 for the rim, 5.5
                // for the face and 3 for the dot of the chosen state.
                cv.Disc(cx, cy, box / 2.0, edge);
                cv.Disc(cx, cy, box / 2.0 - 1, face);
                if (st == State::Down) cv.Disc(cx, cy, box / 2.0 - 3.5, accent);
            }
        } else if (s == "groove_v" || s == "groove_h") {
            const bool v = s == "groove_v";
            cv.Rect(r, c);
            const int slot = Int("slot", 4), tick = Int("tick", 0);
            COLORREF slotC = Col("slotc", "0A0C10"), light = Col("light", "3A4150"), tickC = Col("tickc", "4A5364");
            // The test also guards the loop, which would not end with a step of 0. Ticks are
            // painted before the slot so the slot covers them where they meet. With the default
            // start of 10, a spacing of 10 and a length of 120 they fall at 10, 20 and so on up to
            // 110, the far limit included.
            if (tick > 0)
                for (int k = (v ? r.top : r.left) + Int("tickstart", 10); k < (v ? r.bottom : r.right) - Int("tickstart", 10) + 1; k += tick) {
                    if (v) {
                        cv.Rect(pg::RECT{r.left + 3, k, r.left + 9, k + 1}, tickC);
                        cv.Rect(pg::RECT{r.right - 9, k, r.right - 3, k + 1}, tickC);
                    } else {
                        cv.Rect(pg::RECT{k, r.top + 1, k + 1, r.top + 3}, tickC);
                    }
                }
            if (v) {
                int x = r.left + (r.Width() - slot) / 2;
                pg::RECT g{x, r.top + Int("inset", 6), x + slot, r.bottom - Int("inset", 6)};
                // Half the slot width as radius gives fully round ends. The light line beside it
                // starts and stops 2 pixels short to keep clear of them.
                cv.RoundRect(g, slot / 2.0, [&](int) { return slotC; });
                cv.Rect(pg::RECT{g.right, g.top + 2, g.right + 1, g.bottom - 2}, light);
            } else {
                int y = r.top + (r.Height() - slot) / 2;
                pg::RECT g{r.left + Int("inset", 2), y, r.right - Int("inset", 2), y + slot};
                cv.RoundRect(g, slot / 2.0, [&](int) { return slotC; });
                cv.Rect(pg::RECT{g.left + 2, g.bottom, g.right - 2, g.bottom + 1}, light);
            }
        } else if (s == "cap_v" || s == "cap_h") {
            // Compares the text of the key and not the colour from Col, because Col dims in the
            // disabled state and the match would then fail.
            const bool keyed = Key("bg", "FF00FF") == "FF00FF";
            cv.Rect(r, keyed ? Col("under", "1E2229") : Col("bg", "1E2229"));
            Bevel(r, Int("r", 2));
            // Uses the same rectangle and radius as the bevel just painted, so its antialiased rim
            // stays and only the untouched corners turn to the key colour.
            if (keyed) KeyOutside(r, [&](double px, double py) { return Canvas::InRound(r, Int("r", 2), px, py); });
            COLORREF line = st == State::Down ? Col("accent", "4FA3D9") : Col("mark", "D8DEE8");
            if (s == "cap_v") {
                int y = r.top + r.Height() / 2;
                cv.Rect(pg::RECT{r.left + 2, y, r.right - 2, y + 1}, line);
                // The grip lines lie 4, 8 and 12 pixels from the centre line on both sides. They
                // aren't clipped to the piece, so a cap needs a height of at least 25 to hold
                // them.
                for (int k = 1; k <= 3; ++k) {
                    cv.Rect(pg::RECT{r.left + 4, y - 4 * k, r.right - 4, y - 4 * k + 1}, Col("grip", "202530"));
                    cv.Rect(pg::RECT{r.left + 4, y + 4 * k, r.right - 4, y + 4 * k + 1}, Col("grip", "202530"));
                }
            } else {
                int x = r.left + r.Width() / 2;
                cv.Rect(pg::RECT{x, r.top + 2, x + 1, r.bottom - 2}, line);
            }
        } else if (s == "knob") {
            cv.Rect(r, Col("under", "1E2229"));
            // The radius comes from the width alone, so a knob's rectangle should be square. A
            // width of 40 gives discs of 19.5, 18, 15.5 and 12.5; the last sits a little up and to
            // the left, as if lit from there.
            const double cx = r.left + r.Width() / 2.0, cy = r.top + r.Height() / 2.0, rad = r.Width() / 2.0 - 0.5;
            // Keying may come before the discs here because the test is the circle of the largest
            // one, so they touch no keyed pixel.
            if (!Int("opaque", 0))
                KeyOutside(r, [&](double px, double py) { return (px - cx) * (px - cx) + (py - cy) * (py - cy) <= rad * rad; });
            cv.Disc(cx, cy, rad, Col("edge", "0C0E12"));
            cv.Disc(cx, cy, rad - 1.5, Col("ring", "3B4352"));
            cv.Disc(cx, cy, rad - 4, Col("top", "2C323D"));
            cv.Disc(cx - 1, cy - 1.5, rad - 7, Col("light", "353C49"));
        } else if (s == "frame") {
            const int band = Int("band", 0);
            cv.Rect(r, Col("bg", "1E2229"));
            cv.RoundRect(r, Int("r", 4), [&](int) { return Col("edge", "0E1014"); });
            pg::RECT in{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
            cv.RoundRect(in, std::max(0, Int("r", 4) - 1), [&](int y) {
                // The band is counted from the outer top edge, border row included: band=20
                // colours 19 rows inside the border. A band of 0 leaves the whole face in the main
                // colour.
                return (band && y < r.top + band) ? Col("bandc", "262B34") : c;
            });
        } else if (s == "line_h" || s == "line_v") {
            cv.Rect(r, Col("light", "343B47"));
            if (s == "line_h") cv.Rect(pg::RECT{r.left, r.top, r.right, r.top + r.Height() / 2}, Col("dark", "101216"));
            else cv.Rect(pg::RECT{r.left, r.top, r.left + r.Width() / 2, r.bottom}, Col("dark", "101216"));
        } else if (s == "meter") {
            cv.Rect(r, c);
            const COLORREF low = Col("low", "3FBF6A"), mid = Col("mid", "E0C040"), high = Col("high", "E0483E");
            // Each lamp is 2 rows high with a gap of 1. `t` falls from 1 at the top: in a meter
            // 100 high the lamps at rows 2 to 14 are high, 17 to 38 mid, and those from 41 down
            // low.
            for (int y = r.top + 2; y < r.bottom - 2; y += 3) {
                double t = 1.0 - static_cast<double>(y - r.top) / r.Height();
                COLORREF led = t > 0.85 ? high : t > 0.6 ? mid : low;
                // Normal shows the lamps unlit. The pressed picture keeps them at full colour, and
                // in the disabled one Col has already dimmed them.
                if (st == State::Normal) led = Shade(led, 0.28);
                cv.Rect(pg::RECT{r.left + 3, y, r.right - 3, y + 2}, led);
            }
        } else if (s == "arrow") {
            cv.Rect(r, Col("bg", "1E2229"));
            Bevel(r, 2);
            const std::string dir = Key("dir", "l");
            const bool left = dir == "l", down = dir == "d";
            // `h` is half the length of the triangle's base, and the triangle is 1.2 h long and
            // centred on the piece. A height of 20 gives h = 5.6, a base of 11.2 and a length of
            // 6.72.
            const double cx = r.left + r.Width() / 2.0, cy = r.top + r.Height() / 2.0, h = r.Height() * 0.28;
            COLORREF a = st == State::Down ? Col("accent", "4FA3D9") : Col("text", "C8D0DC");
            for (int y = r.top; y < r.bottom; ++y)
                for (int x = r.left; x < r.right; ++x)
                    cv.Blend(x, y, a, Canvas::Coverage(x, y, [&](double px, double py) {
                                 if (down) {
                                     double dy = py - (cy - h * 0.6);
                                     return dy >= 0 && dy <= 1.2 * h && std::fabs(px - cx) <= h - dy * (h / (1.2 * h));
                                 }
                                 // `dx` runs from 0 at the base to 1.2 h at the tip, while the
                                 // allowed distance from the axis shrinks from h to 0. Any `dir`
                                 // other than l or d points right.
                                 double dx = left ? cx + h * 0.6 - px : px - (cx - h * 0.6);
                                 return dx >= 0 && dx <= 1.2 * h && std::fabs(py - cy) <= h - dx * (h / (1.2 * h));
                             }));
        } else if (s == "glyph") {
            cv.Rect(r, Col("bg", "1E2229"));
            Bevel(r, 2);
            Text(r, Key("caption", ""), st == State::Down ? Col("accent", "4FA3D9") : Col("text", "C8D0DC"), Int("size", 9), true);
        } else {
            std::fprintf(stderr, "skingen: piece %s (line %d): unknown shape %s\n", p.name.c_str(), p.line, s.c_str());
            std::exit(1);
        }
    }
};

// Writes the canvas as a 24-bit BMP through a temporary file.
bool SaveCanvas(Canvas& cv, const std::string& path) {
    pg::Dib dib = pg::DibFromSurface(cv.Surface(), 24);
    // Sets the resolution fields to a fixed value, so they add nothing to the file that could
    // differ between runs.
    dib.header.biXPelsPerMeter = dib.header.biYPelsPerMeter = 0;
    std::string error;
    if (!pg::WriteBmp(path + ".tmp", dib, &error)) {
        std::fprintf(stderr, "skingen: %s\n", error.c_str());
        return false;
    }
    // The rename comes last, so a write that fails leaves an earlier picture of that name as it
    // was. A failed rename returns false without a message.
    return std::rename((path + ".tmp").c_str(), path.c_str()) == 0;
}

bool WritePicture(const Skin& skin, State st, const std::string& path) {
    // The base is dimmed here because it doesn't pass through Col; otherwise the uncovered parts
    // of the disabled picture would keep their full colour.
    Canvas cv(skin.width, skin.height, st == State::Disabled ? Dim(skin.base) : skin.base);
    for (const Piece& p : skin.pieces) Painter{cv, st, p}.Paint();
    return SaveCanvas(cv, path);
}

// The tooltips' link pictures LnkU (plain), LnkH (mouse-over) and LnkD (pressed):
// a 64 x 20 pill that image links cut out and stretch behind their label, and in
// the plain picture a 16 x 16 information mark at (66, 2) for the tips' statics.
bool WriteLinkPictures(const std::string& out) {
    // This local type hides the enum State inside the function.
    struct State {
        const char* file;
        COLORREF top, bottom, edge;
    } states[] = {{"LnkU.bmp", pg::RGB(238, 242, 250), pg::RGB(204, 214, 234), pg::RGB(112, 126, 160)},
                  {"LnkH.bmp", pg::RGB(248, 251, 255), pg::RGB(214, 230, 252), pg::RGB(52, 104, 188)},
                  {"LnkD.bmp", pg::RGB(188, 200, 224), pg::RGB(222, 230, 246), pg::RGB(56, 76, 126)}};
    for (const State& st : states) {
        Canvas cv(84, 20, pg::RGB(255, 255, 225));
        cv.RoundRect(pg::RECT{0, 0, 64, 20}, 6.0, [&](int) { return st.edge; });
        // The inner pill covers rows 1 to 18, so row 1 has exactly the top colour and row 10 is
        // halfway.
        cv.RoundRect(pg::RECT{1, 1, 63, 19}, 5.0, [&](int y) { return Mix(st.top, st.bottom, (y - 1) / 18.0); });
        // Index 3 is the letter after "Lnk", so only the plain picture gets the mark. Its radius
        // of 8 on a 16 pixel square makes a full circle, with a dot and a stem painted in white
        // over it.
        if (st.file[3] == 'U') {
            cv.RoundRect(pg::RECT{66, 2, 82, 18}, 8.0, [](int) { return pg::RGB(52, 104, 188); });
            cv.Rect(pg::RECT{73, 5, 75, 7}, pg::RGB(255, 255, 255));
            cv.Rect(pg::RECT{73, 8, 75, 15}, pg::RGB(255, 255, 255));
        }
        if (!SaveCanvas(cv, out + st.file)) return false;
    }
    return true;
}

// The surround panner's four balls, 17 x 17 on the key colour magenta: the source
// (red) active and passive, the speaker (silver) and the muted speaker. Shaded as
// spheres lit from the upper left; hard edges, so that no fringe keeps the key.
bool WriteBallPictures(const std::string& out) {
    struct Ball {
        const char* file;
        COLORREF dark, light;
    } balls[] = {{"SurroundPannerRedBall.bmp", pg::RGB(120, 0, 8), pg::RGB(255, 150, 140)},
                 {"SurroundPannerRedBallPas.bmp", pg::RGB(70, 0, 12), pg::RGB(180, 70, 80)},
                 {"SurroundPannerBall.bmp", pg::RGB(70, 78, 96), pg::RGB(250, 252, 255)},
                 {"SurroundPannerBallPas.bmp", pg::RGB(44, 46, 54), pg::RGB(132, 134, 142)}};
    for (const Ball& b : balls) {
        Canvas cv(17, 17, pg::RGB(255, 0, 255));
        for (int y = 0; y < 17; ++y)
            for (int x = 0; x < 17; ++x) {
                const double dx = x + 0.5 - 8.5, dy = y + 0.5 - 8.5;
                // Tests the pixel's centre alone, which makes each pixel either ball or pure key
                // colour.
                if (dx * dx + dy * dy > 8.0 * 8.0) continue;
                // Brightest round (5.5, 5.5), darkest at the far rim.
                const double lit = std::clamp(1.0 - std::hypot(x + 0.5 - 5.5, y + 0.5 - 5.5) / 13.0, 0.0, 1.0);
                // Squaring narrows the highlight. The pixel at (5, 5) has the full light colour;
                // at the centre (8, 8) the distance is 4.24, `lit` is 0.67 and its square 0.45.
                // The far rim is about 12.2 away, just under 13, so it ends close to the dark
                // colour.
                cv.Set(x, y, Mix(b.dark, b.light, lit * lit));
            }
        if (!SaveCanvas(cv, out + b.file)) return false;
    }
    return true;
}

// A dialog picture: the skin's surface with a caption band, lighter when pressed.
bool WriteDialogPicture(const Skin& skin, const DialogSkin& d, bool pressed, const std::string& path) {
    const COLORREF face = pressed ? Shade(skin.base, 1.25) : skin.base;
    Canvas cv(d.width, d.height, face);
    // The band takes rows 0 to 19 and the dark line row 20. The minimums cut both to a shorter
    // picture; at a height of 20 or less the line's rectangle is empty. The dialog's pieces come
    // afterwards and may cover the band.
    cv.Rect(pg::RECT{0, 0, d.width, std::min(d.height, 20)}, Shade(face, 1.2));
    cv.Rect(pg::RECT{0, std::min(d.height, 20), d.width, std::min(d.height, 21)}, Shade(face, 0.7));
    for (const Piece& p : d.pieces) Painter{cv, pressed ? State::Down : State::Normal, p}.Paint();
    return SaveCanvas(cv, path);
}

bool WriteImage(const Image& im, const std::string& path) {
    Canvas cv(im.width, im.height, im.base);
    for (const Piece& p : im.pieces) Painter{cv, im.down ? State::Down : State::Normal, p}.Paint();
    // From here on the steps match SaveCanvas, so a change to how pictures are saved has to be
    // made in both places.
    pg::Dib dib = pg::DibFromSurface(cv.Surface(), 24);
    dib.header.biXPelsPerMeter = dib.header.biYPelsPerMeter = 0;
    std::string error;
    if (!pg::WriteBmp(path + ".tmp", dib, &error)) {
        std::fprintf(stderr, "skingen: %s\n", error.c_str());
        return false;
    }
    return std::rename((path + ".tmp").c_str(), path.c_str()) == 0;
}

// Surface.ini: the sections in the order they first appear.
bool WriteSurfaceIni(const Skin& skin, const std::string& path) {
    // Binary mode keeps the written \r\n as it is on every platform; text mode on Windows would
    // add a second carriage return.
    std::ofstream ini(path + ".tmp", std::ios::binary);
    ini << "; The older controls' skin rectangles and colours, generated from res/skins/default.skin.\r\n";
    // Lines of one section may be scattered over the description. They are gathered under a single
    // heading here, in the order they were given, and repeated keys are all written.
    std::vector<std::string> order;
    for (const auto& [section, line] : skin.surface)
        if (std::find(order.begin(), order.end(), section) == order.end()) order.push_back(section);
    for (const std::string& section : order) {
        ini << "[" << section << "]\r\n";
        for (const auto& [sec, line] : skin.surface)
            if (sec == section) ini << line << "\r\n";
        ini << "\r\n";
    }
    ini.close();
    // Tested after close, because the last buffered bytes are written there and may still fail. A
    // file that could not be opened shows up here as well.
    return ini && std::rename((path + ".tmp").c_str(), path.c_str()) == 0;
}

}  // namespace

// Reads the description, then writes the style, link and ball pictures, the dialogs with
// v8_style.ini, the images and Surface.ini, stopping at the first failure. Files finished before
// that stay in the folder. Returns 2 for wrong arguments and 1 for any other failure.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: qor_skingen DESCRIPTION OUTPUT_FOLDER\n");
        return 2;
    }
    Skin skin;
    std::string error;
    if (!Load(argv[1], &skin, &error)) {
        std::fprintf(stderr, "skingen: %s\n", error.c_str());
        return 1;
    }
    const std::string out = std::string(argv[2]) + "/";
    if (!WritePicture(skin, State::Normal, out + "v8_style_default.bmp") ||
        !WritePicture(skin, State::Down, out + "v8_style_default_down.bmp") ||
        !WritePicture(skin, State::Disabled, out + "v8_style_default_dis.bmp") || !WriteLinkPictures(out) ||
        !WriteBallPictures(out))
        return 1;
    std::ofstream ini(out + "v8_style.ini.tmp", std::ios::binary);
    ini << "; The default dialog skin, generated from res/skins/default.skin.\r\n[QorStyleDefault]\r\n";
    // All ini lines go straight after the first heading, before any dialog section, so they belong
    // to [QorStyleDefault] wherever they stood in the description.
    for (const std::string& line : skin.ini) ini << line << "\r\n";
    for (const DialogSkin& d : skin.dialogs) {
        // Both pictures are written before the section that names them. If one fails, v8_style.ini
        // isn't replaced and only its temporary file is left.
        if (!WriteDialogPicture(skin, d, false, out + d.normal) || !WriteDialogPicture(skin, d, true, out + d.pressed))
            return 1;
        ini << "\r\n[" << d.section << "]\r\nbitmap_dialog_default=" << d.normal << "\r\nbitmap_dialog_pressed="
            << d.pressed << "\r\n";
    }
    ini.close();
    if (!ini || std::rename((out + "v8_style.ini.tmp").c_str(), (out + "v8_style.ini").c_str()) != 0) return 1;
    for (const Image& im : skin.images)
        if (!WriteImage(im, out + im.file)) return 1;
    // Without surface statements nothing is written, and a Surface.ini already in the folder
    // stays.
    if (!skin.surface.empty() && !WriteSurfaceIni(skin, out + "Surface.ini")) return 1;
    return 0;
}
