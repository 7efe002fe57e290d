// The surround panner's field drawing: speaker places per panner mode, the grid or
// the angle dial, the sound field of the gain law (rings, wedges, level discs), the
// speakers with their short names and the source points with their letters.
#include "mixer/surround/SurroundPannerField.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <cstdio>

#include "engine/signal/Surround.h"
#include "engine/signal/SurroundGains.h"
#include "mixer/surround/SurroundAutomation.h"
#include "mixer/surround/SurroundPanner.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Objects.h"
#include "platform/gfx/Shapes.h"

namespace pg = plat::gfx;

namespace {
// The skin's colours of the drawing under way (the panner draws on the interface thread only).
PannerSkinColors gFieldColours;
constexpr COLORREF kFieldBackground = pg::RGB(21, 29, 50), kFieldDialFill = pg::RGB(44, 59, 92), kFieldRed = pg::RGB(228, 0, 0), kFieldDarkRed = pg::RGB(168, 0, 24),
                   kFieldGrey = pg::RGB(192, 192, 192), kFieldWhite = pg::RGB(255, 255, 255);
// Measured in the 1000 x 666 field plane, whose half height is 333: in angle mode a speaker stands
// at 303/333, about 91 %, of the way from the centre to the top edge.
constexpr double kSpeakerRadius = 303.0, kInnerRadius = 273.0;

// The level colour: red at 0 dB through blue at -40 dB to nearly black at -127 dB,
// each component scaled by the opacity.
COLORREF FieldRampColour(double levelDb, int opacity) {
    // The level is taken in half-decibel steps: -20 dB gives 40, and the clamp makes anything
    // above 0 dB look like 0 dB and anything below -127 dB look like -127 dB.
    const int i = std::clamp(static_cast<int>(-2.0 * levelDb), 0, 254);
    double r = 0, b = 0;
    // Up to step 80 red fades while blue rises to 150; beyond it blue alone fades. At -20 dB (step
    // 40) this gives red 127.5 and blue 75, at -127 dB (step 254) only blue 41.
    if (i <= 80) r = (1 - 0.0125 * i) * 255, b = 0.0125 * i * 150;
    else b = (1 - (i - 80) * 0.004166667) * 150;
    // The component loses its fraction first and is rounded after scaling: 127 at opacity 128 is
    // 63.75 and becomes 64.
    const auto scale = [&](double v) {
        return static_cast<int>(std::clamp(std::floor(static_cast<int>(v) * opacity / 255.0 + 0.5), 0.0, 255.0));
    };
    return pg::RGB(scale(r), 0, scale(b));
}

double SumLevelDb(double leftDb, double rightDb) {
    // Amplitudes are added, not powers, so two sides at -6.02 dB each give about 0 dB, and two at
    // 0 dB give about +6.02 dB.
    const double sum = std::pow(10.0, leftDb / 20) + std::pow(10.0, rightDb / 20);
    // A sum of zero has no logarithm; -90 is returned because the level labels print that value as
    // "off".
    return sum > 0 ? 20 * std::log10(sum) : -90.0;
}

void FieldGrid(pg::HDC dc, const PannerField& f, int32_t mode) {
    int32_t L = f.left, T = f.top, W = f.Width(), H = f.Height();
    if (mode == 1) {
        // The panning-law field leaves a margin: its speakers sit inside 93 % x 89 %.
        const int32_t dx = static_cast<int32_t>(W * 0.035), dy = static_cast<int32_t>(H * 0.055);
        // The width shrinks by both margins: a field 1000 wide starts its grid at 35 and keeps
        // 930. SpeakerDisplayPosition scales by the same 0.93 and 0.89, so both must change
        // together.
        L += dx, T += dy, W -= 2 * dx, H -= 2 * dy;
    }
    pg::Pen dotted(pg::PS_DOT, 1, gFieldColours.dottedGrid), shadow(pg::PS_SOLID, 1, gFieldColours.shadowGrid), zero(pg::PS_SOLID, 1, gFieldColours.zeroGrid);
    constexpr int n = 4;
    // Nine lines each way, an eighth of the field apart: i = 0 is the centre line and i = -4 and 4
    // are the edges.
    for (int i = -n; i <= n; ++i) {
        dc->SelectObject(i == 0 ? &zero : (i == -n || i == n) ? &shadow : &dotted);
        // Multiplying before dividing keeps the lines from drifting by rounding. The last line is
        // pulled in one pixel because the clip ends before T + H: with H = 400 the lines run from
        // T to T + 399.
        const int32_t y = T + H / 2 + i * H / (2 * n) - (i == n ? 1 : 0);
        const int32_t x = L + W / 2 + i * W / (2 * n) - (i == n ? 1 : 0);
        dc->MoveTo(L, y), dc->LineTo(L + W, y);
        dc->MoveTo(x, T), dc->LineTo(x, T + H);
    }
    // The pens are locals of this function, so the device context must let go of them before they
    // are destroyed.
    dc->SelectObject(pg::GetStockObject(pg::NULL_PEN));
}

// The point at a field angle and pixel radius around the field centre.
pg::POINT DialPoint(const PannerField& f, double angle, double radius) {
    // PolarToField yields offsets from the centre, which are added to the centre in window pixels;
    // the radius is therefore in pixels here, not in field units.
    int32_t dx = 0, dy = 0;
    PolarToField(angle, radius, &dx, &dy);
    return pg::POINT{f.left + f.Width() / 2 + dx, f.top + f.Height() / 2 + dy};
}

// The ring radius of the angle dial in pixels: inside the dial's outer rings by the
// field's margin between the speaker circle and the inner radius.
int32_t FieldRingRadius(const PannerField& f) {
    const int32_t H = f.Height(), c = H / 2;
    // For a height of 666 this is 333 - 4 - (60 - 8) - 2 = 275. DrawPannerField also calls this
    // when the background is not redrawn, so the wedges keep fitting a dial drawn earlier.
    return c - 4 - (H * (333 - 273) / 666 - 8) - 2;
}

// The angle dial: three rings, the inner disc, 30-degree spokes with their turned
// labels (360 at the front, counting down clockwise) and the four main axes.
// Returns the ring radius in pixels.
int32_t FieldDial(pg::HDC dc, const PannerField& f) {
    const int32_t W = f.Width(), H = f.Height();
    const int32_t cx = f.left + W / 2, cy = f.top + H / 2, c = H / 2;
    pg::Pen shadowPen(pg::PS_SOLID, 1, gFieldColours.shadowGrid), zeroPen(pg::PS_SOLID, 1, gFieldColours.zeroGrid);
    pg::Brush shadowBrush(gFieldColours.shadowGrid), zeroBrush(gFieldColours.zeroGrid), dialBrush(kFieldDialFill), background(kFieldBackground);
    pg::Pen dialPen(pg::PS_SOLID, 1, kFieldDialFill), backgroundPen(pg::PS_SOLID, 1, kFieldBackground);
    // Pen and brush stay selected after the call; the spokes below depend on selecting their own
    // pen again.
    const auto disc = [&](int32_t r, pg::Pen* pen, pg::Brush* brush) {
        dc->SelectObject(pen);
        dc->SelectObject(brush);
        dc->Ellipse(cx - r, cy - r, cx + r, cy + r);
    };
    // The discs are painted from the outside in, each covering all but the rim of the one before,
    // which leaves two rims of two pixels. Another order would hide the inner ones.
    disc(c, &shadowPen, &shadowBrush);
    disc(c - 2, &zeroPen, &zeroBrush);
    disc(c - 4, &shadowPen, &shadowBrush);
    // The radius o is that of a thin rim around the inner disc. Between it and c - 4 a band stays
    // free for the labels, 52 pixels wide at a height of 666.
    const int32_t t = FieldRingRadius(f), o = t + 2;
    disc(o, &dialPen, &dialBrush);
    disc(o - 2, &backgroundPen, &background);
    dc->SelectObject(&zeroPen);
    dc->SetBkMode(pg::TRANSPARENT);
    dc->SetTextColor(gFieldColours.legend);
    dc->SetTextAlign(pg::TA_CENTER | pg::TA_BASELINE);
    for (int k = 0; k < 12; ++k) {
        const double a = 30.0 * k;
        const pg::POINT end = DialPoint(f, a, t), at = DialPoint(f, a, o + 2);
        dc->MoveTo(cx, cy), dc->LineTo(end.x, end.y);
        // A font's rotation is fixed when it is created, so each label needs its own. The angles
        // are in tenths of a degree and count counter-clockwise, hence -300 * k turns the text
        // clockwise with its spoke.
        pg::HFONT font = pg::CreateFont(16, 0, -300 * k, -300 * k, pg::FW_THIN, 0, 0, 0, 0, 0, 0, 0, 0, "Times New Roman");
        pg::HGDIOBJ old = dc->SelectObject(static_cast<pg::HGDIOBJ>(font));
        char text[8];
        // k = 0 prints 360, k = 3 prints 270 and k = 11 prints 30.
        std::snprintf(text, sizeof text, "%d", 360 - 30 * k);
        dc->TextOut(at.x, at.y, text);
        // The font has to leave the device context before it can be deleted.
        dc->SelectObject(old);
        pg::DeleteObject(static_cast<pg::HGDIOBJ>(font));
    }
    // Drawn after the spokes, so the four main axes cover the spokes at the same angles with the
    // grid's colour.
    pg::Pen axis(pg::PS_SOLID, 1, gFieldColours.dottedGrid);
    dc->SelectObject(&axis);
    for (double a : {0.0, 90.0, 180.0, 270.0}) {
        const pg::POINT end = DialPoint(f, a, t);
        dc->MoveTo(cx, cy), dc->LineTo(end.x, end.y);
    }
    dc->SelectObject(pg::GetStockObject(pg::NULL_PEN));
    dc->SelectObject(pg::GetStockObject(pg::NULL_BRUSH));
    return t;
}

// The angle law's wedges around the source's direction, blended over the dial at
// 135/255 through an off-screen copy of the field.
void FieldWedges(pg::HDC dc, const PannerField& f, SurroundPanInfo* sp, int32_t ring, int32_t sx, int32_t sy,
                 int opacity) {
    const int32_t W = f.Width(), H = f.Height();
    // The ring radius is a divisor further down, and an empty field could hold no bitmap.
    if (ring <= 0 || W <= 0 || H <= 0) return;
    const int32_t cx = f.left + W / 2, cy = f.top + H / 2;
    const int32_t dx = sx - cx, dy = sy - cy;
    const double A = FieldAngle(dx, dy), r = std::max(1.0, std::hypot(dx, dy));
    const double e = FieldCurveExponent(sp->FadeCurvePara);
    // w is the whole opening angle in degrees. It shrinks as the source nears the ring and grows
    // again beyond it, never below 5: with FadeLenght 25 and the source halfway out it is 0.5 * 25
    // * 7.2 = 90.
    const double w = std::max(5.0, std::fabs((1 - r / ring) * sp->FadeLenght * 7.2));
    pg::HDC layer = pg::CreateCompatibleDC(dc);
    pg::HBITMAP bitmap = layer ? pg::CreateCompatibleBitmap(dc, W, H) : nullptr;
    pg::HGDIOBJ oldBitmap = bitmap ? layer->SelectObject(static_cast<pg::HGDIOBJ>(bitmap)) : nullptr;
    // Without an off-screen bitmap the wedges go straight onto the field, opaque and with no
    // blending. The offsets ox and oy turn window coordinates into bitmap coordinates and are zero
    // in that case.
    pg::HDC target = bitmap ? layer : dc;
    const int32_t ox = bitmap ? f.left : 0, oy = bitmap ? f.top : 0;
    // The layer starts as a copy of the field, so pixels that no wedge covers blend with
    // themselves and keep their colour.
    if (bitmap) layer->BitBlt(0, 0, W, H, dc, f.left, f.top, pg::SRCCOPY);
    // The widest and quietest wedge comes first and each narrower, louder one is laid over it;
    // counting upwards would leave only the widest visible.
    for (int k = 50; k >= 1; --k) {
        // The gain falls from the middle to the edge: at k = 25 with an exponent of 2 it is 0.5
        // squared, 0.25 or about -12 dB. At k = 50 the base is 0, so the -1000 stands in for the
        // missing logarithm and the wedge is skipped.
        const double gain = std::pow(1 - 0.02 * k, e);
        const double level = gain > 0 ? 20 * std::log10(gain) : -1000.0;
        if (level < -100) continue;
        const pg::POINT a = DialPoint(f, A - k * w * 0.01, ring), b = DialPoint(f, A + k * w * 0.01, ring);
        // Pie draws a whole disc when both end points coincide, so a wedge too narrow to span a
        // pixel must be left out.
        if (a.x == b.x && a.y == b.y) continue;
        const COLORREF colour = FieldRampColour(level, opacity);
        pg::Pen pen(pg::PS_SOLID, 1, colour);
        pg::Brush brush(colour);
        target->SelectObject(&pen);
        target->SelectObject(&brush);
        // Clockwise on the field is counter-clockwise backwards: from b round to a.
        pg::Pie(target, cx - ring - ox, cy - ring - oy, cx + ring - ox, cy + ring - oy, b.x - ox, b.y - oy, a.x - ox,
                    a.y - oy);
    }
    target->SelectObject(pg::GetStockObject(pg::NULL_PEN));
    target->SelectObject(pg::GetStockObject(pg::NULL_BRUSH));
    if (bitmap) {
        pg::BLENDFUNCTION blend;
        blend.SourceConstantAlpha = 135;
        dc->AlphaBlend(f.left, f.top, W, H, layer, 0, 0, W, H, blend);
        // The bitmap must be out of the layer before it is deleted; the layer itself is deleted
        // below, also when it never got a bitmap.
        layer->SelectObject(oldBitmap);
        pg::DeleteObject(static_cast<pg::HGDIOBJ>(bitmap));
    }
    if (layer) pg::DeleteDC(layer);
    // The source's direction across the ring.
    pg::Pen red(pg::PS_SOLID, 2, kFieldRed);
    dc->SelectObject(&red);
    // Drawn on the field after the blending, so the mark keeps its full red; it reaches ten pixels
    // to either side of the ring.
    const pg::POINT in = DialPoint(f, A, ring - 10), out = DialPoint(f, A, ring + 10);
    dc->MoveTo(in.x, in.y), dc->LineTo(out.x, out.y);
    dc->SelectObject(pg::GetStockObject(pg::NULL_PEN));
}

// The panning law's level discs: one per main speaker, its radius growing with the
// speaker's level above -50 dB.
void FieldLevelDiscs(pg::HDC dc, const PannerField& f, SurroundSetup* setup, SurroundPanInfo* sp, int selected,
                     bool selectedSide) {
    pg::Pen dotted(pg::PS_DOT, 1, gFieldColours.dottedGrid);
    // The setup's own count is capped by the size of the per-speaker arrays.
    const int32_t n = std::min(setup->SpeakerCount, kMaxSurroundSpeakers);
    for (int32_t i = 0; i < n; ++i) {
        if (TestSpeakerGroup(setup->SpeakerPlace[i], kSpeakerLfe)) continue;
        int32_t x = 0, y = 0;
        // The mode is fixed at 1 because these discs belong to the panning-law view alone. The
        // position is relative to the field, so its corner is added next.
        SpeakerDisplayPosition(setup, 1, f, i, false, &x, &y);
        x += f.left, y += f.top;
        dc->SelectObject(&dotted);
        dc->SelectObject(pg::GetStockObject(pg::NULL_BRUSH));
        // The dotted circle marks 0 dB: its radius of 36 is what the disc formula below gives for
        // that level.
        dc->Ellipse(x - 36, y - 36, x + 36, y + 36);
        // Source modes 0 and 5 have no side to pick out, so there the sum of both gains is shown
        // whatever is selected.
        const bool side = selectedSide && sp->SourceMode != 0 && sp->SourceMode != 5;
        const double level = side ? sp->GainDb[i][selected & 1] : SumLevelDb(sp->GainDb[i][0], sp->GainDb[i][1]);
        // Below this level the radius would turn negative; only the dotted circle remains.
        if (level < -50) continue;
        // This makes 0.72 pixels per decibel: -25 dB gives about 18, and +6.02 dB gives 40, just
        // outside the dotted circle.
        const int32_t r = static_cast<int32_t>((level + 50) * 0.006 * 120);
        const COLORREF c = FieldRampColour(level, 255);
        pg::Pen pen(pg::PS_SOLID, 1, c);
        // The inside is the rim's colour at 100/255, so a red of 255 becomes 100 and the rim stays
        // visible.
        pg::Brush fill(pg::RGB(pg::GetRValue(c) * 100 / 255, 0, pg::GetBValue(c) * 100 / 255));
        dc->SelectObject(&pen);
        dc->SelectObject(&fill);
        dc->Ellipse(x - r, y - r, x + r, y + r);
    }
    dc->SelectObject(pg::GetStockObject(pg::NULL_PEN));
    dc->SelectObject(pg::GetStockObject(pg::NULL_BRUSH));
}

// A ball picture centred on (x, y), its magenta pixels left out.
bool FieldBallPicture(pg::HDC dc, const PannerBalls* balls, int image, int32_t x, int32_t y) {
    // False tells the caller to draw FieldBall instead. The image numbers follow the order of the
    // files in LoadPannerBalls: 0 and 1 for the sources, 2 and 3 for the speakers.
    if (!balls || !balls->loaded || image < 0 || image > 3) return false;
    const int32_t w = balls->width[image], h = balls->height[image];
    const std::vector<uint32_t>& px = balls->pixels[image];
    for (int32_t r = 0; r < h; ++r)
        for (int32_t c = 0; c < w; ++c) {
            // The pixels lie row by row from the top, as LoadPannerBalls stores them; the cast
            // keeps the index from being computed in 32 bits.
            const COLORREF colour = px[static_cast<size_t>(r) * w + c];
            if (colour != pg::RGB(255, 0, 255)) dc->SetPixelV(x - w / 2 + c, y - h / 2 + r, colour);
        }
    return true;
}

// A ball: a disc with a light spot, drawn where the skin's ball pictures would go.
void FieldBall(pg::HDC dc, int32_t x, int32_t y, COLORREF fill, COLORREF rim, bool active) {
    pg::Pen pen(pg::PS_SOLID, active ? 2 : 1, rim);
    pg::Brush brush(fill);
    dc->SelectObject(&pen);
    dc->SelectObject(&brush);
    // The right and bottom edges of an ellipse are exclusive, so -8 and +9 give 17 pixels with (x,
    // y) in the middle.
    dc->Ellipse(x - 8, y - 8, x + 9, y + 9);
    pg::Brush spot(kFieldWhite);
    // Without a pen the light spot gets no outline of its own.
    dc->SelectObject(pg::GetStockObject(pg::NULL_PEN));
    dc->SelectObject(&spot);
    dc->Ellipse(x - 4, y - 5, x, y - 1);
    dc->SelectObject(pg::GetStockObject(pg::NULL_BRUSH));
}
}  // namespace

bool LoadPannerBalls(const std::string& folder, PannerBalls* balls, std::string* failed) {
    static const char* const kFiles[4] = {"SurroundPannerRedBall.bmp", "SurroundPannerRedBallPas.bmp",
                                          "SurroundPannerBall.bmp", "SurroundPannerBallPas.bmp"};
    // The flag is raised only after all four pictures are in. A failure part way may leave some
    // pictures replaced, but FieldBallPicture then refuses the whole set.
    balls->loaded = false;
    std::string base = folder;
    // An empty folder stays empty, which makes the file names relative to the current directory.
    if (!base.empty() && base.back() != '/') base += '/';
    for (int i = 0; i < 4; ++i) {
        pg::Dib dib;
        const std::string path = base + kFiles[i];
        // Each side must be 1 to 64 pixels: the pictures are drawn pixel by pixel for every ball.
        // The first file that fails ends the loading, and its path is handed back if the caller
        // asked for it.
        if (!pg::ReadBmp(path, &dib) || dib.Width() <= 0 || dib.Rows() <= 0 || dib.Width() > 64 || dib.Rows() > 64) {
            if (failed) *failed = path;
            return false;
        }
        const pg::Surface surface = pg::SurfaceFromDib(dib);
        balls->width[i] = surface.Width();
        balls->height[i] = surface.Height();
        balls->pixels[i].resize(static_cast<size_t>(surface.Width()) * surface.Height());
        for (int32_t y = 0; y < surface.Height(); ++y)
            for (int32_t x = 0; x < surface.Width(); ++x)
                balls->pixels[i][static_cast<size_t>(y) * surface.Width() + x] = surface.GetColor(x, y);
    }
    balls->loaded = true;
    return true;
}

// The result is in pixels from the field's upper left corner, so callers add left and top. With
// label set it is the place of the speaker's name instead of its ball. A null setup or an index
// out of range gives (0, 0).
void SpeakerDisplayPosition(const SurroundSetup* setup, int32_t mode, const PannerField& f, int32_t i, bool label,
                            int32_t* x, int32_t* y) {
    *x = *y = 0;
    if (!setup || i < 0 || i >= kMaxSurroundSpeakers) return;
    const int32_t W = f.Width(), H = f.Height();
    if (mode == 2) {
        const double angle = setup->SpeakerAngle[i];
        int32_t dx = 0, dy = 0;
        // The point is found in the 1000 x 666 plane around its centre (500, 333) and then scaled
        // to the field: a dx of 303 in a field 500 wide lands at 803 * 500 / 1000 = 401.
        PolarToField(angle, kSpeakerRadius, &dx, &dy);
        *x = static_cast<int32_t>((500 + dx) * W / 1000.0);
        *y = static_cast<int32_t>((333 + dy) * H / 666.0);
        if (label) {
            const double a = std::fabs(angle);
            // Names stand 34 pixels to the side of their speaker, except within 10 degrees of the
            // front, where they go below it, and of the rear, where they go above it.
            if (a >= 10 && a <= 170) *x += angle > 0 ? 34 : -34;
            else if (a < 10) *y += 34;
            else *y -= 18;
        }
        return;
    }
    if (mode == 1) {
        const double a = GetSpeakerPlaceCoord(setup->SpeakerPlace[i], kSpeakerMiddle);
        const double b = GetSpeakerPlaceCoord(setup->SpeakerPlace[i], kSpeakerSide);
        // With a coordinate of 1 and a width of 1000 this gives 965, the edge of the grid that
        // FieldGrid draws for this mode. The height is turned round because pixels count
        // downwards.
        int32_t px = static_cast<int32_t>(W * (a * 0.93 + 1) / 2), py = static_cast<int32_t>(H * (1 - b * 0.89) / 2);
        // Names go below speakers in the upper half and above those in the lower half. The limits
        // that follow keep both inside the field; their inner max stops the upper limit from
        // falling under the lower one in a tiny field, which std::clamp does not allow.
        if (label) py += b >= 0 ? 32 : -17;
        *x = std::clamp(px, 12, std::max(12, W - 12));
        *y = std::clamp(py, label ? 10 : 12, std::max(label ? 10 : 12, H - 12));
        return;
    }
    *x = f.FieldToPixelX(setup->SpeakerX[i]);
    *y = f.FieldToPixelY(setup->SpeakerY[i]) + (label ? 27 : 0);
}

// The rings come back outermost and quietest first, with radii in pixels for the given field
// width. The list is empty when there is no pan data, or when the offset or the field radius is
// not above zero.
std::vector<SoundFieldRing> SoundFieldRings(SurroundPanInfo* sp, ProjektInfo* pi, int32_t width) {
    std::vector<SoundFieldRing> rings;
    if (!sp || !(sp->FadeOffset > 0)) return rings;
    const double e = FieldCurveExponent(sp->FadeCurvePara), R = SoundFieldRadius(sp, pi);
    if (!(R > 0)) return rings;
    // F is the level at the source itself, the loudest there can be; an offset of 1 gives 0 dB.
    const double F = 20 * std::log10(sp->FadeOffset);
    int32_t last = 10000;
    for (int j = 0; j <= 101; ++j) {
        const double level = F - 90 + j;
        // The levels rise in steps of 1 dB, and those under -90 dB or above F are dropped: with F
        // = 0 the last ones past j = 90 go.
        if (level < -90 || level > F) continue;
        // This solves FadeOffset * ((R - d) / R)^e = 10^(level / 20) for the distance d. With R =
        // 500, exponent 1, offset 1 and -6.02 dB, d is about 250.
        const double d = R - std::pow(std::pow(R, e) * std::pow(10.0, level / 20) / sp->FadeOffset, 1 / e);
        // The distance must be positive and less than the diagonal of the field plane, about 1201;
        // the negated test also drops a result that is not a number.
        if (!(d > 0 && d < std::sqrt(666.0 * 666 + 1000.0 * 1000))) continue;
        const int32_t rho = static_cast<int32_t>(width * 0.001 * d);
        // Rings closer than two pixels to the one before are skipped so that they do not run
        // together. The large starting value of last lets the first ring through.
        if (rho > last - 2 || rho <= 0) continue;
        last = rho;
        rings.push_back(SoundFieldRing{level, rho});
    }
    return rings;
}

// Turns the point in x and y into its partner in place: from is the index of the point passed in.
// The result is not limited to the field.
void PartnerSourcePosition(const SurroundPanInfo* sp, int from, double* x, double* y) {
    switch (sp->SourceMode) {
        case 1: *y = 666.0 - *y; break;
        case 2: *x = 1000.0 - *x; break;
        case 3: *x = 1000.0 - *x, *y = 666.0 - *y; break;
        // The pair offset is added for one direction and taken away for the other, with y
        // reversed, so going to the partner and back returns to the start.
        case 4:
            if (from == 0) *x += sp->PairOffset[0], *y -= sp->PairOffset[1];
            else *x -= sp->PairOffset[0], *y += sp->PairOffset[1];
            break;
        default: break;
    }
}

int32_t PixelToFieldYUp(const PannerField& f, int32_t py) {
    const int32_t H = f.Height();
    // Field y counts up from the bottom edge here: with a height of 333, pixel 0 gives 666, pixel
    // 100 gives 466 and pixel 333 gives 0. A field without height gives 0 instead of a division by
    // zero.
    return H > 0 ? static_cast<int32_t>(std::floor(666.0 - 666.0 / H * py + 0.5)) : 0;
}

void PannerShownSource(const SurroundPanInfo* sp, int32_t* x, int32_t* y) {
    // The automated position shows only while bit 2 is set and bit 1 is clear: flags of 2 show it,
    // flags of 3 show the set position. Only the first point is covered.
    const bool automated = (sp->PanFlags & 2) && !(sp->PanFlags & 1);
    *x = automated ? sp->AutoPosX[0] : sp->PosX[0];
    *y = automated ? sp->AutoPosY[0] : sp->PosY[0];
}

void DrawPannerField(pg::HDC dc, const PannerDrawRequest& r) {
    // Set before any helper runs, since they all read their colours from this shared variable. The
    // request must carry a field, as it is used before the checks below.
    gFieldColours = r.colours ? *r.colours : PannerSkinColors{};
    const PannerField& f = *r.field;
    SurroundPanInfo* sp = r.pan;
    const int32_t W = f.Width(), H = f.Height();
    if (!dc || !sp || W <= 0 || H <= 0) return;
    // A negative mode in the request means the panner's own mode.
    const int32_t mode = std::clamp(r.mode < 0 ? sp->PannerMode : r.mode, 0, 3);
    const int32_t L = f.left, T = f.top;
    // Without a project there is no setup, and the speakers, their labels and the level discs are
    // left out.
    SurroundSetup* setup = r.project ? GetSurroundSetup(r.project) : nullptr;
    // The saved state brings back the clip, the colours and the text settings at the end, so the
    // code between may change them freely.
    const int saved = dc->SaveDC();
    dc->IntersectClipRect(L, T, L + W, T + H);
    dc->SelectObject(pg::GetStockObject(pg::NULL_PEN));
    dc->SelectObject(pg::GetStockObject(pg::NULL_BRUSH));
    int32_t ring = 0;
    if (r.layers & kFieldBackgroundLayer) {
        dc->FillSolidRect(L, T, W, H, kFieldBackground);
        if (mode == 2) ring = FieldDial(dc, f);
        else FieldGrid(dc, f, mode);
    } else if (mode == 2) {
        ring = FieldRingRadius(f);
    }
    int32_t x0 = r.sourceX, y0 = r.sourceY;
    if (!r.sourceGiven) PannerShownSource(sp, &x0, &y0);
    // The source's place in window pixels is used twice, as the centre of the sound field and for
    // the first source point, so the two cannot drift apart.
    const int32_t sx = L + f.FieldToPixelX(x0), sy = T + f.FieldToPixelY(y0);
    if ((r.layers & kFieldSoundLayer) && sp->ShowSoundField == 1) {
        if (mode == 0) {
            for (const SoundFieldRing& ringAt : SoundFieldRings(sp, r.project, W)) {
                pg::Pen pen(pg::PS_SOLID, 1, FieldRampColour(ringAt.level, r.opacity));
                dc->SelectObject(&pen);
                dc->Ellipse(sx - ringAt.radius, sy - ringAt.radius, sx + ringAt.radius, sy + ringAt.radius);
                dc->SelectObject(pg::GetStockObject(pg::NULL_PEN));
            }
        } else if (mode == 2) {
            FieldWedges(dc, f, sp, ring, sx, sy, r.opacity);
        } else if (mode == 1 && setup && (r.layers & kFieldDiscLayer)) {
            FieldLevelDiscs(dc, f, setup, sp, r.selectedPoint, r.selectedSide);
        }
    }
    // A path being drawn: a line through its recorded points, while the field keeps the
    // size it was recorded at.
    if ((r.layers & kFieldPathLayer) && r.path && r.path->Recording() && r.path->zoom == sp->Zoom && r.path->count >= 2 &&
        r.path->count < kSurroundPathLimit) {
        // The recorded points are pixels relative to the field's corner, not field units, and so
        // fit only at the zoom they were taken at.
        pg::Pen pen(pg::PS_SOLID, 1, r.pathColour);
        dc->SelectObject(&pen);
        dc->MoveTo(L + r.path->x[0], T + r.path->y[0]);
        for (int32_t i = 1; i < r.path->count; ++i)
            dc->LineTo(L + r.path->x[static_cast<size_t>(i)], T + r.path->y[static_cast<size_t>(i)]);
        dc->SelectObject(pg::GetStockObject(pg::NULL_PEN));
    }
    // The speakers (the LFE has no place in the field) with their short names.
    pg::HGDIOBJ oldFont = r.font ? dc->SelectObject(static_cast<pg::HGDIOBJ>(r.font)) : nullptr;
    dc->SetBkMode(pg::TRANSPARENT);
    dc->SetTextAlign(pg::TA_CENTER | pg::TA_BASELINE);
    for (int32_t i = 0; r.points && setup && i < setup->SpeakerCount && i < kMaxSurroundSpeakers; ++i) {
        if (TestSpeakerGroup(setup->SpeakerPlace[i], kSpeakerLfe)) continue;
        int32_t x = 0, y = 0;
        SpeakerDisplayPosition(setup, mode, f, i, false, &x, &y);
        const bool muted = (sp->ChannelFlags[i] & 1) != 0;
        // The picture is tried first; the drawn ball steps in when the skin's pictures are not
        // loaded.
        if (!FieldBallPicture(dc, r.balls, muted ? 3 : 2, L + x, T + y))
            FieldBall(dc, L + x, T + y, muted ? pg::RGB(90, 90, 96) : kFieldGrey, kFieldWhite, false);
        // Room for four characters and the closing zero; when no short name can be made, the
        // speaker stays unnamed.
        char label[5];
        if (sp->ShowNames == 1 && AbbreviateName(setup->SpeakerName[i], label, sizeof label)) {
            SpeakerDisplayPosition(setup, mode, f, i, true, &x, &y);
            dc->SetTextColor(muted ? gFieldColours.nameDisabled : gFieldColours.name);
            dc->TextOut(L + x, T + y, label);
        }
    }
    // Level labels (each speaker's summed gain, or the selected side's while Shift is
    // held in a two-point source mode) and delay labels (ms), on their own background.
    const uint32_t labels = (r.layers & kFieldLevelLabelLayer ? 1u : 0u) | (r.layers & kFieldDelayLabelLayer ? 2u : 0u);
    if (setup && (sp->ShowFlags & labels)) {
        // The rate is a divisor for the delays, so a missing or zero rate is replaced by 44100.
        const double rate = r.project && r.project->pi_SampleRate > 0 ? r.project->pi_SampleRate : 44100.0;
        dc->SetBkMode(pg::OPAQUE);
        dc->SetTextAlign(pg::TA_CENTER | pg::TA_BOTTOM);
        for (int32_t i = 0; i < setup->SpeakerCount && i < kMaxSurroundSpeakers; ++i) {
            if (TestSpeakerGroup(setup->SpeakerPlace[i], kSpeakerLfe)) continue;
            int32_t x = 0, y = 0;
            SpeakerDisplayPosition(setup, mode, f, i, false, &x, &y);
            char text[32];
            if (sp->ShowFlags & labels & 1) {
                const bool side = r.selectedSide && sp->SourceMode != 0 && sp->SourceMode != 5;
                const double level =
                    side ? sp->GainDb[i][r.selectedPoint & 1] : SumLevelDb(sp->GainDb[i][0], sp->GainDb[i][1]);
                // The other branch sets levels within 0.05 dB of zero to exactly 0, otherwise a
                // small negative one would print as "-0.0".
                if (level <= -90) std::snprintf(text, sizeof text, "off");
                else std::snprintf(text, sizeof text, "%.1f", std::fabs(level) < 0.05 ? 0.0 : level);
                dc->SetTextColor(gFieldColours.volumeText);
                dc->SetBkColor(gFieldColours.volumeBack);
                dc->TextOut(L + x, T + y - 10, text);
            }
            if (sp->ShowFlags & labels & 2) {
                // Delays are held in samples: 441 at a rate of 44100 prints as 10.0.
                std::snprintf(text, sizeof text, "%.1f/%.1f", sp->Delay[i][0] * 1000.0 / rate, sp->Delay[i][1] * 1000.0 / rate);
                dc->SetTextColor(gFieldColours.delayText);
                dc->SetBkColor(gFieldColours.delayBack);
                // With names shown, the delay moves further down to clear the name under the
                // speaker.
                dc->TextOut(L + x, T + y + ((sp->ShowNames == 1) ? 44 : 28), text);
            }
        }
        dc->SetBkMode(pg::TRANSPARENT);
        dc->SetTextAlign(pg::TA_CENTER | pg::TA_BASELINE);
    }
    // The source points, the selected one last so that it lies on top; matrix mode
    // has no source in the field.
    if (mode != 3 && r.points) {
        const bool two = HasSecondSourcePoint(sp->SourceMode);
        // With a single point the selection is forced to 0, so a leftover selection of the second
        // point cannot hide the only one.
        const int selected = two ? (r.selectedPoint & 1) : 0;
        dc->SetTextColor(kFieldWhite);
        // The labels in "Arial" 16, extra bold (800), centred on the ball: the text's
        // bottom half its height below the point's centre.
        pg::Font labelFont("Arial", 16, 800);
        pg::HGDIOBJ before = dc->SelectObject(&labelFont);
        dc->SetTextAlign(pg::TA_CENTER | pg::TA_BOTTOM);
        for (int pass = 0; pass < 2; ++pass) {
            // With point 1 selected the passes draw 0, then 1. With one point only, the first pass
            // gives 1 and is skipped.
            const int k = pass == 0 ? 1 - selected : selected;
            if (k == 1 && !two) continue;
            int32_t px = L + f.FieldToPixelX(sp->PosX[k]), py = T + f.FieldToPixelY(sp->PosY[k]);
            // The first point follows the position given or automated above; the second is taken
            // from its stored position.
            if (k == 0) px = sx, py = sy;
            if (!FieldBallPicture(dc, r.balls, k == selected ? 0 : 1, px, py))
                FieldBall(dc, px, py, k == selected ? kFieldRed : kFieldDarkRed, kFieldWhite, k == selected);
            const char* letter = sp->SourceMode == 0 ? "M" : sp->SourceMode == 5 ? "ST" : k == 0 ? "L" : "R";
            pg::SIZE extent{};
            dc->GetTextExtentPoint32(letter, static_cast<int>(std::strlen(letter)), &extent);
            // The text hangs from its bottom edge, so a height of 16 puts that edge 7 pixels below
            // the centre.
            dc->TextOut(px, py + extent.cy / 2 - 1, letter);
        }
        // The label font is local to this block and must be out of the device context before it is
        // destroyed.
        dc->SelectObject(before);
    }
    if (oldFont) dc->SelectObject(oldFont);
    dc->RestoreDC(saved);
}

int32_t NextAutomationShowInterval(int32_t interval, float load) {
    // A load above 0.85 lengthens the interval by 1000 up to 16000; otherwise it shrinks by 1000
    // down to 2000. From 15500 a high load gives 16000, and from 2500 a low one gives 2000.
    return load > 0.85f ? std::min(interval + 1000, 16000) : std::max(interval - 1000, 2000);
}
