// The toolbar button images: drawn at start-up from the description in
// res/bitmaps/toolbar_buttons.txt (a shape, a colour and a short label per image)
// into the five image strips of the toolbars.
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>

#include "app/bars/ControlBars.h"
#include "platform/gfx/DC.h"
#include "platform/res/ResTables.h"

namespace gfx = plat::gfx;
using plat::win::POINT;
using plat::win::RECT;

namespace {

// Builds each toolbar strip on first request and keeps it for later calls. ToolbarStrip looks in a
// cache keyed by resource number. On a miss it parses the description text again, picks the images
// whose numbers fall in that strip's range, and draws shape then label into one cell per image.
// Cells lie side by side, kW wide and kH high, so cell n starts at x = n * kW. The cache owns the
// bitmaps, so callers only borrow the handles.
constexpr int32_t kW = 19, kH = 20;

// Searches the embedded resource table by name. When the entry is absent the result is null, the
// description list comes out empty, and ToolbarStrip still returns a strip holding nothing but
// background.
const plat::res::ResourceFile* DescriptionFile() {
    for (int i = 0; i < plat::res::kResourceFileCount; ++i)
        if (std::string(plat::res::kResourceFiles[i].name) == "bitmaps/toolbar_buttons.txt") return &plat::res::kResourceFiles[i];
    return nullptr;
}

// Moves each channel towards 255 by a percentage, with integer division. At 70 a channel of 32
// becomes 32 + 223 * 70 / 100 = 188. The percentage must stay within 0 to 100, since a larger one
// can pass 255 and wrap in the uint8_t cast.
gfx::COLORREF Mix(gfx::COLORREF c, int towardsWhite) {
    auto ch = [&](int v) { return static_cast<uint8_t>(v + (255 - v) * towardsWhite / 100); };
    return gfx::RGB(ch(gfx::GetRValue(c)), ch(gfx::GetGValue(c)), ch(gfx::GetBValue(c)));
}

// Outline and filling come from the pen and brush selected at the time, so the caller sets both
// beforehand.
void Tri(gfx::DC& dc, POINT a, POINT b, POINT c) {
    const POINT p[3] = {a, b, c};
    dc.Polygon(p, 3);
}

void Line(gfx::DC& dc, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    dc.MoveTo(x1, y1);
    dc.LineTo(x2, y2);
}

// Draws one shape into the cell at x0 (the cell is kW x kH).
void DrawShape(gfx::DC& dc, int32_t x0, const std::string& shape, gfx::COLORREF c) {
    // The thin dark pen outlines solid forms, while the 2-pixel pen strokes in the image's own
    // colour. Branches that select nothing get the thin pen and the full-colour brush, which are
    // selected just below.
    gfx::HPEN pen = gfx::CreatePen(gfx::PS_SOLID, 1, gfx::RGB(0x20, 0x20, 0x20));
    gfx::HPEN thick = gfx::CreatePen(gfx::PS_SOLID, 2, c);
    gfx::HBRUSH fill = gfx::CreateSolidBrush(c), light = gfx::CreateSolidBrush(Mix(c, 70)),
                white = gfx::CreateSolidBrush(gfx::RGB(255, 255, 255));
    // The DC is shared by all cells of a strip, so its former pen and brush are kept and put back
    // at the end.
    gfx::HPEN oldPen = dc.SelectObject(pen);
    gfx::HBRUSH oldBrush = dc.SelectObject(fill);
    const int32_t x = x0;
    // l and r are the left and right edges whichever way the arrow points. For "left" the call is
    // arrow(false, 4, 15): the upright side stands at x + 15 and the tip lies at x + 4, halfway
    // down at y = 9.
    auto arrow = [&](bool right, int32_t l, int32_t r) {
        if (right) Tri(dc, {x + l, 3}, {x + r, 9}, {x + l, 15});
        else Tri(dc, {x + r, 3}, {x + l, 9}, {x + r, 15});
    };
    // A name that matches no branch draws nothing. ToolbarStrip relies on this for "none", where
    // the label alone makes up the image.
    if (shape == "page") {
        dc.SelectObject(white);
        dc.Rectangle(x + 3, 1, x + 14, 16);
        dc.SelectObject(thick);
        Line(dc, x + 5, 5, x + 12, 5);
        Line(dc, x + 5, 9, x + 12, 9);
    } else if (shape == "folder") {
        const POINT p[6] = {{x + 1, 4}, {x + 6, 4}, {x + 8, 6}, {x + 17, 6}, {x + 17, 15}, {x + 1, 15}};
        dc.Polygon(p, 6);
    } else if (shape == "disk") {
        dc.Rectangle(x + 2, 2, x + 17, 17);
        dc.SelectObject(white);
        dc.Rectangle(x + 5, 2, x + 14, 8);
        dc.Rectangle(x + 5, 11, x + 14, 17);
    } else if (shape == "scissors") {
        dc.SelectObject(thick);
        Line(dc, x + 4, 2, x + 13, 12);
        Line(dc, x + 14, 2, x + 5, 12);
        // Pen and brush are separate selections, so choosing the white brush next leaves this thin
        // pen active. The handles are drawn after the blades and cover their lower ends.
        dc.SelectObject(pen);
        dc.SelectObject(white);
        dc.Ellipse(x + 1, 11, x + 8, 18);
        dc.Ellipse(x + 11, 11, x + 18, 18);
    } else if (shape == "copy") {
        dc.SelectObject(light);
        dc.Rectangle(x + 1, 1, x + 11, 13);
        dc.SelectObject(white);
        dc.Rectangle(x + 7, 6, x + 17, 18);
        dc.SelectObject(thick);
        Line(dc, x + 9, 10, x + 15, 10);
    } else if (shape == "paste") {
        dc.Rectangle(x + 2, 3, x + 16, 18);
        dc.SelectObject(white);
        dc.Rectangle(x + 6, 1, x + 12, 5);
        dc.Rectangle(x + 5, 7, x + 13, 16);
    } else if (shape == "split") {
        dc.SelectObject(light);
        dc.Rectangle(x + 1, 5, x + 8, 14);
        dc.Rectangle(x + 11, 5, x + 18, 14);
        dc.SelectObject(thick);
        // The cut runs at x + 9, in the gap between the two halves, which end at x + 8 and begin
        // again at x + 11.
        Line(dc, x + 9, 1, x + 9, 19);
    } else if (shape == "undo" || shape == "redo") {
        const bool undo = shape == "undo";
        dc.SelectObject(thick);
        // With the null brush only the ring is stroked and the cell background shows through its
        // middle. The solid brush and thin pen must return before the arrowhead, or it would be
        // hollow too.
        dc.SelectObject(static_cast<gfx::HBRUSH>(gfx::GetStockObject(gfx::NULL_BRUSH)));
        dc.Ellipse(x + 3, 4, x + 16, 17);
        dc.SelectObject(fill);
        dc.SelectObject(pen);
        if (undo) Tri(dc, {x + 0, 6}, {x + 8, 6}, {x + 4, 12});
        else Tri(dc, {x + 11, 6}, {x + 19, 6}, {x + 15, 12});
    } else if (shape == "grid") {
        dc.SelectObject(thick);
        // k takes the values 3, 8 and 13, giving three upright lines.
        for (int32_t k = 3; k < 18; k += 5) Line(dc, x + k, 1, x + k, 18);
    } else if (shape == "cross") {
        dc.SelectObject(thick);
        Line(dc, x + 1, 3, x + 18, 16);
        Line(dc, x + 1, 16, x + 18, 3);
    } else if (shape == "group" || shape == "ungroup") {
        dc.SelectObject(light);
        dc.Rectangle(x + 1, 2, x + 9, 10);
        dc.Rectangle(x + 10, 9, x + 18, 17);
        if (shape == "group") {
            dc.SelectObject(thick);
            Line(dc, x + 8, 9, x + 11, 11);
        }
    } else if (shape == "flag") {
        dc.SelectObject(thick);
        Line(dc, x + 4, 1, x + 4, 19);
        dc.SelectObject(pen);
        Tri(dc, {x + 5, 1}, {x + 16, 5}, {x + 5, 10});
    } else if (shape == "cd") {
        dc.SelectObject(light);
        dc.Ellipse(x + 1, 1, x + 18, 18);
        dc.SelectObject(white);
        dc.Ellipse(x + 7, 7, x + 12, 12);
    } else if (shape == "play") {
        arrow(true, 4, 16);
    } else if (shape == "loop") {
        dc.SelectObject(thick);
        dc.SelectObject(static_cast<gfx::HBRUSH>(gfx::GetStockObject(gfx::NULL_BRUSH)));
        dc.Ellipse(x + 2, 3, x + 17, 16);
        dc.SelectObject(fill);
        dc.SelectObject(pen);
        Tri(dc, {x + 6, 6}, {x + 13, 9}, {x + 6, 13});
    } else if (shape == "stop") {
        dc.Rectangle(x + 4, 4, x + 15, 15);
    } else if (shape == "rec") {
        dc.Ellipse(x + 3, 3, x + 16, 16);
    } else if (shape == "faders") {
        dc.SelectObject(thick);
        // The slots stand at 4, 9 and 14. The knobs drawn afterwards are 5 wide and start 2 to the
        // left of each slot, so a change to the step must be carried over to them.
        for (int32_t k = 4; k < 17; k += 5) Line(dc, x + k, 1, x + k, 18);
        dc.SelectObject(pen);
        dc.SelectObject(light);
        dc.Rectangle(x + 2, 11, x + 7, 14);
        dc.Rectangle(x + 7, 4, x + 12, 7);
        dc.Rectangle(x + 12, 8, x + 17, 11);
    } else if (shape == "left" || shape == "right") {
        arrow(shape == "right", 4, 15);
    } else if (shape == "first" || shape == "last") {
        const bool last = shape == "last";
        // The bar stands on the side the arrow points to: "last" has its arrow from 3 to 13 and
        // the bar at 15, "first" its bar at 3 and the arrow from 6 to 16.
        arrow(last, last ? 3 : 6, last ? 13 : 16);
        dc.SelectObject(thick);
        Line(dc, x + (last ? 15 : 3), 3, x + (last ? 15 : 3), 16);
    } else if (shape == "halfleft" || shape == "halfright") {
        const bool right = shape == "halfright";
        arrow(right, right ? 2 : 8, right ? 10 : 16);
        arrow(right, right ? 9 : 1, right ? 17 : 9);
    } else if (shape == "zoomin" || shape == "zoomout") {
        dc.SelectObject(white);
        dc.Ellipse(x + 1, 1, x + 13, 13);
        dc.SelectObject(thick);
        Line(dc, x + 11, 11, x + 18, 18);
        Line(dc, x + 4, 7, x + 10, 7);
        // Both zoom shapes share the horizontal stroke, a minus; this upright one turns it into a
        // plus.
        if (shape == "zoomin") Line(dc, x + 7, 4, x + 7, 10);
    } else if (shape == "all") {
        dc.SelectObject(light);
        dc.Rectangle(x + 1, 3, x + 18, 16);
        dc.SelectObject(thick);
        Line(dc, x + 3, 9, x + 16, 9);
    } else if (shape == "range") {
        dc.SelectObject(light);
        dc.Rectangle(x + 4, 3, x + 15, 16);
        dc.SelectObject(thick);
        Line(dc, x + 2, 2, x + 2, 17);
        Line(dc, x + 16, 2, x + 16, 17);
    } else if (shape == "pixel") {
        // k runs 2, 6, 10, 14, so four squares 3 wide are left with a gap of 1 between them.
        for (int32_t k = 2; k < 18; k += 4) dc.Rectangle(x + k, 2, x + k + 3, 5);
    } else if (shape == "clock") {
        dc.SelectObject(light);
        dc.Ellipse(x + 1, 1, x + 18, 18);
        dc.SelectObject(thick);
        Line(dc, x + 9, 4, x + 9, 10);
        Line(dc, x + 9, 10, x + 14, 10);
    } else if (shape == "track") {
        dc.SelectObject(light);
        dc.Rectangle(x + 1, 2, x + 18, 8);
        dc.Rectangle(x + 1, 10, x + 18, 16);
    } else if (shape == "wave") {
        dc.SelectObject(thick);
        const POINT p[7] = {{x + 1, 9}, {x + 4, 3}, {x + 7, 15}, {x + 10, 3}, {x + 13, 15}, {x + 16, 5}, {x + 18, 9}};
        dc.Polyline(p, 7);
    } else if (shape == "bracket") {
        dc.SelectObject(thick);
        Line(dc, x + 3, 2, x + 3, 17);
        Line(dc, x + 3, 2, x + 7, 2);
        Line(dc, x + 3, 17, x + 7, 17);
        Line(dc, x + 15, 2, x + 15, 17);
        Line(dc, x + 11, 2, x + 15, 2);
        Line(dc, x + 11, 17, x + 15, 17);
    } else if (shape == "mouse") {
        const POINT p[7] = {{x + 3, 1}, {x + 3, 15}, {x + 7, 11}, {x + 10, 18}, {x + 12, 17}, {x + 9, 10}, {x + 14, 10}};
        dc.Polygon(p, 7);
    } else if (shape == "pencil") {
        const POINT p[5] = {{x + 13, 1}, {x + 18, 6}, {x + 6, 18}, {x + 1, 18}, {x + 1, 13}};
        dc.Polygon(p, 5);
    } else if (shape == "pan") {
        dc.SelectObject(thick);
        Line(dc, x + 1, 9, x + 18, 9);
    } else if (shape == "lock") {
        dc.SelectObject(thick);
        dc.SelectObject(static_cast<gfx::HBRUSH>(gfx::GetStockObject(gfx::NULL_BRUSH)));
        // The shackle is a whole ellipse reaching down to y = 12. The body, drawn later from y =
        // 8, hides its lower part, so the order matters.
        dc.Ellipse(x + 5, 1, x + 14, 12);
        dc.SelectObject(pen);
        dc.SelectObject(fill);
        dc.Rectangle(x + 3, 8, x + 16, 18);
    } else if (shape == "link") {
        dc.SelectObject(thick);
        dc.SelectObject(static_cast<gfx::HBRUSH>(gfx::GetStockObject(gfx::NULL_BRUSH)));
        dc.Ellipse(x + 1, 5, x + 11, 13);
        dc.Ellipse(x + 8, 5, x + 18, 13);
    }
    // The pens and brushes made above are deselected before they are deleted. The stock null brush
    // is not ours and is not deleted.
    dc.SelectObject(oldPen);
    dc.SelectObject(oldBrush);
    gfx::DeleteObject(pen), gfx::DeleteObject(thick), gfx::DeleteObject(fill), gfx::DeleteObject(light),
        gfx::DeleteObject(white);
}

// A label that stands alone is larger, centred in the cell and drawn in the image's colour. Over a
// shape it is small, black and pushed into the lower right corner.
void DrawLabel(gfx::DC& dc, int32_t x0, const std::string& label, bool alone, gfx::COLORREF c) {
    if (label.empty()) return;
    gfx::HFONT font = gfx::CreateFont(alone ? -11 : -9, 0, 0, 0, 700, 0, 0, 0, 0, 0, 0, 0, 0, "DejaVu Sans");
    gfx::HFONT old = dc.SelectObject(font);
    dc.SetBkMode(gfx::TRANSPARENT);
    // The smaller rectangle leaves out the left 5 columns and top 10 rows of the cell. For the
    // cell at x0 = 19 it spans x 24 to 38 and y 10 to 20.
    RECT r = alone ? RECT{x0, 0, x0 + kW, kH} : RECT{x0 + 5, 10, x0 + kW, kH};
    // A white halo keeps the label readable over the shape.
    dc.SetTextColor(gfx::RGB(255, 255, 255));
    // Nine white passes, shifted by -1 to 1 both ways, surround the text. The test of alone in the
    // outer loop skips them all when there is no shape beneath.
    for (int dx = -1; dx <= 1 && !alone; ++dx)
        for (int dy = -1; dy <= 1; ++dy) {
            RECT h{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
            // DT_NOPREFIX prints an ampersand as it is instead of underlining the next character.
            dc.DrawText(label, &h, gfx::DT_SINGLELINE | gfx::DT_RIGHT | gfx::DT_BOTTOM | gfx::DT_NOPREFIX);
        }
    dc.SetTextColor(alone ? c : gfx::RGB(0, 0, 0));
    dc.DrawText(label, &r,
                gfx::DT_SINGLELINE | gfx::DT_NOPREFIX | (alone ? (gfx::DT_CENTER | gfx::DT_VCENTER) : (gfx::DT_RIGHT | gfx::DT_BOTTOM)));
    dc.SelectObject(old);
    gfx::DeleteObject(font);
}

// Owns the finished bitmaps, keyed by resource number, and deletes them when the static instance
// is destroyed at program exit.
struct Strips {
    std::map<int, gfx::HBITMAP> byResource;
    ~Strips() {
        for (auto& [k, b] : byResource) gfx::DeleteObject(b);
    }
};

Strips& AllStrips() {
    static Strips s;
    return s;
}

}  // namespace

// Parses the text afresh on each call and keeps the order of the lines. Blank lines, lines
// starting with # and lines without the first four fields are passed over.
std::vector<ToolbarImageDescription> ToolbarImageDescriptions() {
    std::vector<ToolbarImageDescription> out;
    const plat::res::ResourceFile* f = DescriptionFile();
    if (!f) return out;
    // The size is given explicitly, so the embedded data needs no terminating zero.
    std::istringstream in(std::string(reinterpret_cast<const char*>(f->data), f->size));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        ToolbarImageDescription d;
        unsigned colour = 0;
        char shape[32] = {}, label[16] = {};
        // The widths 31 and 15 leave room for the terminators of the two buffers. The label may
        // contain spaces because it is read up to the closing quote. It is optional: without it,
        // or with empty quotes, n is 4 and the line still counts.
        const int n = std::sscanf(line.c_str(), "%d %d %31s %x \"%15[^\"]\"", &d.image, &d.command, shape, &colour, label);
        if (n < 4) continue;
        d.shape = shape;
        // The file writes colours as RRGGBB in hex. 4060C0 gives red 0x40, green 0x60 and blue
        // 0xC0, as the casts drop the higher bits.
        d.colour = gfx::RGB(static_cast<uint8_t>(colour >> 16), static_cast<uint8_t>(colour >> 8), static_cast<uint8_t>(colour));
        d.label = n >= 5 ? label : "";
        out.push_back(d);
    }
    return out;
}

// Returns null for an unknown resource or when the bitmap can't be created. Failures are not
// cached, so a later call tries again. Callers must not delete the returned handle, which later
// calls hand out again.
gfx::HBITMAP ToolbarStrip(int resource) {
    Strips& s = AllStrips();
    if (auto it = s.byResource.find(resource); it != s.byResource.end()) return it->second;
    const int32_t* ranges = GetToolbarImageRanges();
    // The two tables and the ranges array share the index k, so their order must agree. ranges[k]
    // is the number of the first image in strip k.
    static const int kResources[5] = {2, 211, 3, 165, 258};
    static const int kCounts[5] = {30, 13, 31, 19, 23};
    int k = 0;
    while (k < 5 && kResources[k] != resource) ++k;
    if (k == 5) return nullptr;
    gfx::HBITMAP bmp = gfx::CreateBitmap(kW * kCounts[k], kH, 1, 32, nullptr);
    if (!bmp) return nullptr;
    gfx::DC dc;
    gfx::HBITMAP old = dc.SelectObject(bmp);
    RECT all{0, 0, kW * kCounts[k], kH};
    // Pixels that neither shape nor label covers keep this colour, including whole cells without a
    // description.
    dc.FillSolidRect(&all, plat::win::kIconTransparent);
    for (const ToolbarImageDescription& d : ToolbarImageDescriptions()) {
        // Image numbers run across all strips, so those outside this one are skipped. With a range
        // starting at 30, image 32 falls in cell 2 and is drawn from x = 38.
        const int32_t cell = d.image - ranges[k];
        if (cell < 0 || cell >= kCounts[k]) continue;
        DrawShape(dc, cell * kW, d.shape, d.colour);
        DrawLabel(dc, cell * kW, d.label, d.shape == "none", d.colour);
    }
    // The bitmap outlives this local DC, so it is deselected before being stored and returned.
    dc.SelectObject(old);
    s.byResource[resource] = bmp;
    return bmp;
}
