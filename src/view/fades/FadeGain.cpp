// Fade gains, fade lines and fade-shape helpers of objects.
#include "view/fades/FadeGain.h"

#include <algorithm>
#include <cmath>

#include "engine/Lists.h"
#include "engine/signal/RubbBandObject.h"
#include "engine/timeline/TrackDisplay.h"
#include "platform/gfx/Objects.h"
#include "view/draw/ObjectDraw.h"

namespace pg = plat::gfx;

namespace {
// Computes the gain that an object's fade-in and fade-out give at a sample offset, and draws the
// same shapes over the object or in a preview. For the gains and the object's fade lines an active
// fade curve comes first; without one, the shape number and the cosine flag choose between a
// raised cosine, a parabola and a straight line. Nothing is stored between calls. The blend
// functions at the end move a curve point between the straight line and its own value, or bend it
// further outwards.
constexpr double kPi = 3.1415925f;  // the single-precision pi the fades were tuned with
constexpr uint32_t kFadeInCosine = 0x2000000, kFadeOutCosine = 0x4000000;

int32_t ShapeIn(const PlayListEntry* o) { return o->ple_Halves[0]; }
int32_t ShapeOut(const PlayListEntry* o) { return o->ple_Halves[1]; }

// The object's fade curve of that id when it is on and has points.
RubberBand* ActiveFadeCurve(PlayListEntry* o, int32_t id) {
    RubberBand* rb = FindActiveObjectCurve(o, id);
    return rb && rb->rb_PointCount > 0 && HeadOf<RubberListEntry>(&rb->rb_Points) ? rb : nullptr;
}

// The curve's value at a position (linear between points, held beyond them),
// truncated and clamped to 16 bits.
int32_t CurveValue(RubberBand* rb, int32_t position) {
    RubberListEntry* prev = nullptr;
    for (RubberListEntry* p = HeadOf<RubberListEntry>(&rb->rb_Points); p; p = NextOf(p)) {
        if (p->rle_Position >= position) {
            // This is the first point at or after the position, so a position before the first
            // point takes that point's value. With points (0, -32768) and (1000, 0), position 250
            // gives -24576.
            double v = p->rle_Value;
            if (prev && p->rle_Position > prev->rle_Position)
                v = prev->rle_Value + (p->rle_Value - prev->rle_Value) * double(position - prev->rle_Position) /
                                          double(p->rle_Position - prev->rle_Position);
            return std::clamp(static_cast<int32_t>(v), -32768, 32767);
        }
        prev = p;
    }
    return std::clamp(static_cast<int32_t>(prev ? prev->rle_Value : 0.0f), -32768, 32767);
}
}  // namespace

double FadeInFormula(double x, int32_t s, bool cosine) {
    // The shape is the share of the raised cosine in per cent, the rest being the straight line: 0
    // is linear, and 100 gives about 0.146 at x = 0.25.
    if (cosine) return (std::cos(kPi * x + kPi) + 1) * s * 0.005 + (1 - s * 0.01) * x;
    // At x = 0.5 a shape of 100 makes k = 2 and gives 0.75; -100 makes k = 0 and gives 0.25. The
    // ends stay at 0 and 1 whatever the shape.
    const double k = (s + 100) * 0.01;
    return k * x + (1 - k) * x * x;
}

double FadeOutFormula(double y, int32_t s, bool cosine) {
    if (cosine) return (std::cos(kPi * y) + 1) * s * 0.005 + (1 - s * 0.01) * (1 - y);
    // Mirror image of the fade-in: the result equals FadeInFormula(1 - y) with the same shape, so
    // a positive shape lies above the straight line in both. At y = 0.5, 100 gives 0.75 and -100
    // gives 0.25.
    const double k = (100 - s) / 100.0;
    return 1 - k * y - (1 - k) * y * y;
}

double GetFadeInGain(PlayListEntry* o, int32_t a) {
    const int32_t L = o->ple_FadeIn2;
    if (a < 0) return 0;
    if (L <= 0 || a >= L) return 1;
    // The curve outranks the shape number and the cosine flag. CurveValue holds values at 32767,
    // so the top of a curve yields 65535/65536, just under 1.
    if (RubberBand* rb = ActiveFadeCurve(o, 0)) return (CurveValue(rb, a) + 32768) / 65536.0;
    const int32_t s = ShapeIn(o);
    if (s == 0) return double(a) / L;
    const double x = double(a) / L;
    if (o->ple_Flags & kFadeInCosine) return FadeInFormula(x, s, true);
    // The slope is taken in single precision per sample and multiplied back.
    const float perSample = static_cast<float>((s + 100) * 0.01 / L);
    const double k = double(perSample) * L;
    return k * x + (1 - k) * x * x;
}

double GetFadeOutGain(PlayListEntry* o, int32_t a) {
    const int32_t S = o->ple_StartZeit, E = o->ple_EndZeit2, F = o->ple_FadeOut2;
    const int32_t N = E - S;
    if (a >= N) return 0;
    if (F <= 0 || a <= N - F) return 1;
    // The curve is looked up by the samples left before the object's end, not by the offset. With
    // S = 1000, E = 11000 and F = 4000, offset 8000 has 2000 left, for which the linear case gives
    // 0.5.
    if (RubberBand* rb = ActiveFadeCurve(o, 1)) return (CurveValue(rb, E - a - S) + 32768) / 65536.0;
    const int32_t s = ShapeOut(o);
    if (s == 0) return double(E - a - S) / F;
    const double y = double(a + S + F - E) / F;
    return FadeOutFormula(y, s, (o->ple_Flags & kFadeOutCosine) != 0);
}

namespace {
void DrawFadeSide(ProjektInfo* pi, SampleInfo* track, pg::HDC dc, PlayListEntry* o, const TrackDisplay* td, bool in) {
    if (!dc || !o || !td) return;
    const int32_t S = o->ple_StartZeit, E = o->ple_EndZeit2;
    const int32_t L = o->ple_FadeIn2, F = o->ple_FadeOut2;
    const int32_t x0 = SampleToPixel(td, in ? S : E - F), x1 = SampleToPixel(td, in ? S + L : E);
    const int32_t top = GetObjectVolumeLineY(pi, track, td, o);
    const int32_t bottom = ValueToPixel(td, -32768);
    const int32_t height = bottom - top;
    dc->MoveTo(x0, in ? bottom : top);
    auto yOf = [&](double gain) {
        // Gain 0 lies on the bottom line and gain 1 on the volume line. The clamp accepts the two
        // in either order, so it also holds when the volume line is the lower one and height is
        // negative.
        int32_t y = bottom - static_cast<int32_t>(gain * height);
        return std::clamp(y, std::min(top, bottom), std::max(top, bottom));
    };
    if (RubberBand* rb = ActiveFadeCurve(o, in ? 0 : 1)) {
        // Joined points inside the fade's columns, the first one led in from x0.
        RubberListEntry* prev = nullptr;
        bool started = false;
        for (RubberListEntry* p = HeadOf<RubberListEntry>(&rb->rb_Points); p; p = NextOf(p)) {
            const int32_t pos = in ? S + p->rle_Position : E - p->rle_Position;
            const int32_t x = SampleToPixel(td, pos);
            if (x >= std::min(x0, x1) && x <= std::max(x0, x1)) {
                if (!started && prev && x != x0) {
                    const int32_t px = SampleToPixel(td, in ? S + prev->rle_Position : E - prev->rle_Position);
                    // Two points on the same pixel column would divide by zero in the next step.
                    if (px != x) {
                        const double f = double(x0 - px) / double(x - px);
                        const double v = prev->rle_Value + (p->rle_Value - prev->rle_Value) * f;
                        dc->LineTo(x0, yOf((v + 32768) / 65536.0));
                    }
                }
                started = true;
                dc->LineTo(x, yOf((p->rle_Value + 32768) / 65536.0));
            }
            prev = p;
        }
    } else {
        const int32_t shape = in ? ShapeIn(o) : ShapeOut(o);
        const bool cosine = (o->ple_Flags & (in ? kFadeInCosine : kFadeOutCosine)) != 0;
        for (int32_t x = x0; x < x1; ++x) {
            const int32_t p = PixelToSample(td, x);
            double g;
            if (in) {
                const double u = L > 0 ? double(p - S) / L : 1.0;
                // The clamp covers columns whose sample falls just outside the fade. When the
                // volume line is below the bottom line, the sign of a parabola's shape is turned
                // round, while a cosine shape is kept.
                g = FadeInFormula(std::clamp(u, 0.0, 1.0), !cosine && bottom < top ? -shape : shape, cosine);
            } else {
                const double u = F > 0 ? double(p - (E - F)) / F : 1.0;
                g = FadeOutFormula(std::clamp(u, 0.0, 1.0), !cosine && bottom < top ? -shape : shape, cosine);
            }
            dc->LineTo(x, yOf(g));
        }
    }
    // The column loop stops before x1, so this joins the line to full or zero gain at the fade's
    // end.
    dc->LineTo(x1, in ? top : bottom);
}
}  // namespace

void DrawObjectFadeIn(ProjektInfo* pi, SampleInfo* track, pg::HDC dc, PlayListEntry* o, const TrackDisplay* td) {
    DrawFadeSide(pi, track, dc, o, td, true);
}
void DrawObjectFadeOut(ProjektInfo* pi, SampleInfo* track, pg::HDC dc, PlayListEntry* o, const TrackDisplay* td) {
    DrawFadeSide(pi, track, dc, o, td, false);
}

void DrawFadePreview(const FadeCurveDesc* fadeOut, const FadeCurveDesc* fadeIn, uint32_t flags, pg::HDC dc,
                     int32_t left, int32_t right, int32_t top, int32_t bottom, const FadeShapeCurve* shapeCurve,
                     float marker) {
    if (!dc || !fadeOut || !fadeIn) return;
    const int32_t w = right - left, h = bottom - top;
    // Leaving here, before the pens are created, means there is nothing to release; the height is
    // also a divisor below.
    if (h <= 0) return;
    const bool in = flags & 1;
    pg::HPEN curve = pg::CreatePen(pg::PS_SOLID, 1, (flags & 2) ? pg::RGB(0, 153, 0) : pg::RGB(0, 255, 0));
    pg::HPEN dim = pg::CreatePen(pg::PS_SOLID, 1, pg::RGB(0, 153, 0));
    pg::HPEN oldPen = dc->SelectObject(curve);
    const int oldMode = dc->SetBkMode(pg::TRANSPARENT);
    // Values are divided by 16 and then by this scale to become pixels. At h = 100 the scale is
    // 1342177, so 2147483647 lands 100 pixels above the bottom.
    const int32_t scale = std::max<int32_t>(1, 134217727 / h);
    auto yOf = [&](int64_t value) { return bottom - static_cast<int32_t>(value / 16 / scale); };
    const FadeCurveDesc& d = in ? *fadeIn : *fadeOut;
    dc->MoveTo(left, yOf(fadeIn->startValue));
    if (!in) dc->MoveTo(left, yOf(fadeOut->startValue));
    const int32_t t = d.endValue < d.startValue ? -d.shape : d.shape;
    const int32_t s = d.shape;
    if (shapeCurve && shapeCurve->points && shapeCurve->count > 0) {
        for (int32_t i = 0; i < shapeCurve->count; ++i) {
            const double x = shapeCurve->points[i].x / 32768.0, y = shapeCurve->points[i].y / 32768.0;
            // The same blend as in BlendFadeValue for amounts within -100..100: x = 0.25, y = 0.5
            // and a shape of 50 give 0.375.
            const double u = std::clamp(x + (y - x) * s / 100.0, 0.0, 1.0);
            const int32_t px = in ? left + static_cast<int32_t>(x * w) : right - static_cast<int32_t>(x * w);
            dc->LineTo(px, bottom - static_cast<int32_t>(u * h));
        }
    } else if ((d.flags & 1)) {
        // The cosine form spans the full height; the start and end values play no part in its
        // columns.
        for (int32_t i = 0; i < w; ++i) {
            const double v = in ? (std::cos(kPi * i / w + kPi) + 1) * s * 0.005 + i * (1 - s * 0.01) / w
                                : (std::cos(kPi * i / w) + 1) * s * 0.005 + (w - i) * (1 - s * 0.01) / w;
            dc->LineTo(left + i, bottom - static_cast<int32_t>(v * h));
        }
    } else if (left < right) {
        const double m = double(d.endValue / 16 - d.startValue / 16) / w;
        // The parabola is drawn by adding up steps. The first is the average step m scaled by (t +
        // 100) per cent, and change then alters it evenly: t = 0 stays near m, a straight line,
        // and t = 100 starts at twice the average and slows to almost nothing. For a falling curve
        // t has its sign turned, so a positive shape bulges upwards there too.
        double step = static_cast<int64_t>((t + 100) * m * 0.01);
        const double change = (m - step) * 2 / w;
        double value = d.startValue / 16;
        for (int32_t i = 0; i < w; ++i) {
            value += step;
            dc->LineTo(left + i + 1, bottom - static_cast<int32_t>(value / scale));
            step += change;
        }
    }
    if (marker >= 0) {
        dc->SelectObject(dim);
        // The marker stays inside the borders and is counted from the right for a fade-out, where
        // 0.25 sits three quarters of the way across.
        const int32_t x = in ? left + 1 + static_cast<int32_t>(marker * (w - 2))
                             : left + 1 + static_cast<int32_t>((w - 2) * (1 - marker));
        for (int32_t y = top; y < bottom; ++y)
            if (in ? (y - top) % 2 == 0 : (y - top) % 8 < 4) dc->SetPixelV(x, y, pg::RGB(0, 153, 0));
    }
    dc->SetBkMode(oldMode);
    // The old pen goes back first, because under GDI rules a pen must not be deleted while it is
    // selected into a device context.
    dc->SelectObject(oldPen);
    pg::DeleteObject(curve);
    pg::DeleteObject(dim);
}

float FadeExpTerm(float a, float b) {
    // The quotient equals exp(-20 b (1/a - 1)): 1 at a = 1, and about 2e-9 at a = 0.5 with b = 1.
    // Zero is caught here because a is a divisor.
    if (a == 0) return 0;
    return std::exp(-20 * b / a) / std::exp(-20 * b);
}

float FadeCurveBend(float c, float v, float b) {
    const float e = 1 - c, g = v - c;
    // Damps the bend close to the straight line: at c = 0.5 and v = c the factor is about 0.002,
    // and it approaches 1 as v moves away.
    const float o = 1 - (1 - std::pow(c, 10.0f) - std::pow(e, 10.0f)) * std::pow(1 - std::fabs(g), 20.0f);
    float bend;
    if (v > c) {
        const float r = FadeExpTerm(e, b);
        bend = (1 - r - c) * b * o;
    } else {
        const float r = FadeExpTerm(c, b);
        bend = (r - c) * b * o;
    }
    // Strength 0 returns v unchanged, so the bend sets in without a jump. More strength pushes v
    // towards 1 when it is above c and towards 0 when below: c = 0.5, v = 0.9, b = 0.5 gives about
    // 0.95.
    return c + (1 - b) * g + bend;
}

float BlendFadeValue(float x, float y, int32_t linlog) {
    float h = linlog / 100.0f;
    if (linlog < -100) h = -1;
    if (linlog > 100) h = 1;
    // 100 keeps y, 0 gives the straight line x, and -100 mirrors y about it, turning x = 0.5, y =
    // 0.7 into 0.3. Beyond 100 either way the excess becomes the bend's strength, so 150 bends
    // with 0.5.
    float v = x + h * (y - x);
    if (linlog < -100 || linlog > 100) v = FadeCurveBend(x, v, std::abs(linlog) / 100.0f - 1);
    return std::clamp(v, 0.0f, 1.0f);
}
