// Peak meters, centre-zero bars and gain bars drawn with plain brushes on the
// window's DC at the moment they are called.
#include "ui/widgets/PeakMeterDraw.h"

#include <algorithm>
#include <cmath>

#include "platform/gfx/DC.h"

namespace ui {

std::atomic<float> g_lastInputPeakDb{-100.0f};
std::atomic<float> g_lastOutputPeakDb{-100.0f};

namespace {

using plat::gfx::COLORREF;
using plat::gfx::HDC;
using plat::gfx::RECT;

// Palette-relative colours (0x02 in the top byte) draw as their RGB part.
constexpr COLORREF Rgb(uint32_t c) { return c & 0xFFFFFF; }
// COLORREF holds red in the low byte, then green: 255 is red, 65280 green and 65535 both, so
// yellow.
constexpr COLORREF kBackground = Rgb(44081312), kHighlight = Rgb(50331647), kShadow = Rgb(33554432),
                   kGreen = 65280, kYellow = 65535, kRed = 255, kPeakOver = Rgb(40108232),
                   kBarGreen = Rgb(33587200), kBarOverflow = Rgb(41975808);

float g_storedBarValue = 0.0f;
struct GainSlot {
    float value = 0, left = 0, right = 0;
};
GainSlot g_gainSlots[5];

// Accepts the edges in either order, because the centre-zero bars pass an end that lies above or
// below their zero line.
void Fill(HDC dc, int32_t l, int32_t t, int32_t r, int32_t b, COLORREF c) {
    if (t > b) std::swap(t, b);
    if (l > r) std::swap(l, r);
    RECT rc{l, t, r, b};
    dc->FillSolidRect(&rc, c);
}

void StoreLevel(float level, int32_t flags) {
    (flags & kMeterInput ? g_lastInputPeakDb : g_lastOutputPeakDb).store(level, std::memory_order_relaxed);
}

// Runs `paint` on the window's client DC; a window without one draws nothing.
template <class F>
void OnWindowDC(plat::win::HWND wnd, F&& paint) {
    if (!wnd) return;
    HDC dc = plat::win::GetDC(wnd);
    if (!dc) return;
    paint(dc);
    plat::win::ReleaseDC(wnd, dc);
}

// Amplitude to decibels: 0.5 gives about -6.02, and 0 gives minus infinity, for which the peak
// meter paints no band.
float Db(float linear) { return 20.0f * std::log10(linear); }

}  // namespace

// Works in 32 bits so that -32768 can be negated; the resulting 32768 is capped at 32767. No
// samples give 0.
int16_t MaxAbsSample16(const int16_t* samples, int32_t n) {
    int32_t lo = 0, hi = 0;
    for (int32_t i = 0; i < n; ++i) {
        lo = std::min<int32_t>(lo, samples[i]);
        hi = std::max<int32_t>(hi, samples[i]);
    }
    return static_cast<int16_t>(std::min(32767, std::max(hi, -lo)));
}

// A null pointer or a count of 0 gives 0. NaN samples are passed over, since std::max keeps its
// first argument when the comparison fails.
float MaxAbsFloat(const float* samples, int32_t n) {
    float m = 0.0f;
    for (int32_t i = 0; samples && i < n; ++i) m = std::max(m, std::fabs(samples[i]));
    return m;
}

void UpdatePeakMeterFromSamples(plat::win::HWND wnd, MeterBox* box, const int16_t* samples, int32_t n,
                                int32_t flags) {
    if (!wnd || !box || (!box->right && !(flags & kMeterStoreOnly))) return;
    const int32_t p = MaxAbsSample16(samples, n);
    // The factor is 1/32767, so a peak of 16384 gives about -6.02 dB; full scale is set to exactly
    // 0.
    const float level = p > 32766 ? 0.0f : static_cast<float>(20.0 * std::log10(p * 0.00003051850947599719));
    StoreLevel(level, flags);
    if (!(flags & kMeterStoreOnly)) DrawPeakMeter(wnd, box, level, flags, false);
}

void UpdatePeakMeterFromFloats(plat::win::HWND wnd, MeterBox* box, const float* samples, int32_t n, int32_t flags) {
    if (!wnd || !box || (!box->right && !(flags & kMeterStoreOnly))) return;
    float level = Db(MaxAbsFloat(samples, n));
    const bool clampZero = flags & kMeterClampZero;
    // Without the clamp up to 2 dB over full scale remain, and the drawing gets a 0.01 dB
    // threshold, so a level of exactly 0 still counts as yellow.
    level = std::min(level, clampZero ? 0.0f : 2.0f);
    StoreLevel(level, flags);
    if (!(flags & kMeterStoreOnly)) DrawPeakMeter(wnd, box, level, flags, !clampZero);
}

// The buffers win over samples when both are given; at most 32 are read, each n long, and a null
// one counts as silence. With no source the result is -100, a meter's starting level.
float PeakDbOfBuffers(const float* samples, int32_t n, int32_t flags, float scale, int32_t count, float** buffers) {
    float p = 0.0f;
    if (count > 0 && buffers) {
        for (int32_t i = 0; i < std::min(count, 32); ++i) p = std::max(p, MaxAbsFloat(buffers[i], n));
    } else if (samples) {
        p = MaxAbsFloat(samples, n);
    } else {
        return -100.0f;
    }
    // Measured against 32767: a peak of 0.5 with scale 32767 gives about -6.02 dB. The clamp turns
    // silence into -140, but NaN, as from a negative scale, would pass through std::clamp and is
    // replaced first.
    const float level = Db(p * scale / 32767.0f);
    return std::clamp(std::isnan(level) ? -140.0f : level, -140.0f, flags & kMeterClampZero ? 0.0f : 2.0f);
}

int UpdatePeakMeterFromBuffers(plat::win::HWND wnd, MeterBox* box, const float* samples, int32_t n, int32_t flags,
                               float scale, int32_t count, float** buffers) {
    if (!wnd || !box || !box->right) return 0;
    const float level = PeakDbOfBuffers(samples, n, flags, scale, count, buffers);
    StoreLevel(level, flags);
    if (!(flags & kMeterStoreOnly)) DrawPeakMeter(wnd, box, level, flags, !(flags & kMeterClampZero));
    return 1;
}

// Overwrites the hold, downwards too, where drawing can only raise it; neither the stored levels
// nor a window are touched.
void SetMeterBoxLevel(MeterBox* box, const float* samples, int32_t n, int32_t flags, float scale, int32_t count,
                      float** buffers) {
    if (!box) return;
    box->peakHold = box->right ? PeakDbOfBuffers(samples, n, flags, scale, count, buffers) : -100.0f;
}

// The level is returned just with kMeterStoreOnly; after drawing, or when the call is refused, the
// result is 0.
float UpdatePeakMeterFromValue(plat::win::HWND wnd, MeterBox* box, float peak, int32_t flags) {
    if (!wnd || !box || (!box->right && !(flags & kMeterStoreOnly))) return 0.0f;
    const bool clampZero = flags & kMeterClampZero;
    const float level = std::min(Db(peak / 32767.0f), clampZero ? 0.0f : 2.0f);
    StoreLevel(level, flags);
    if (flags & kMeterStoreOnly) return level;
    DrawPeakMeter(wnd, box, level, flags, !clampZero);
    return 0.0f;
}

// Composes the meter in a memory bitmap with a one-pixel border and copies it over in one blit, so
// the window shows no half-drawn state. Inner rows run from 1 to h; f turns a percentage of the
// height into pixels.
void PaintPeakMeter(HDC dc, MeterBox* box, float L, int32_t flags, bool smallThreshold) {
    const int32_t w = box->width ? box->width : 10, h = box->height ? box->height : 100;
    HDC mem = plat::gfx::CreateCompatibleDC(dc);
    if (!mem) return;
    plat::gfx::HBITMAP bmp = plat::gfx::CreateCompatibleBitmap(dc, w + 2, h + 2);
    if (!bmp) {
        plat::gfx::DeleteDC(mem);
        return;
    }
    plat::gfx::HBITMAP old = mem->SelectObject(bmp);
    const int32_t bottom = h + 1, right = w + 1;
    auto f = [h](double x) { return static_cast<int32_t>(x * h / 100.0); };
    auto band = [&](int32_t top, int32_t bot, COLORREF c) { Fill(mem, 1, top, right, bot, c); };
    auto mark = [&](int32_t y, COLORREF c) { Fill(mem, 1, y, right, std::min(y + 4, bottom), c); };

    Fill(mem, 0, 0, w + 2, h + 2, kBackground);
    Fill(mem, right, 0, right + 1, h + 2, kHighlight);
    Fill(mem, 0, bottom, w + 2, bottom + 1, kHighlight);
    Fill(mem, 0, 0, 1, bottom, kShadow);
    Fill(mem, 0, 0, right, 1, kShadow);
    // Two scales: green rises 1% per dB (L + 68), yellow 3.333% per dB from -10 dB up. At 0 dB
    // green reaches 68% and yellow spans 60 to 89%, so yellow has to be painted after green.
    const double yellowAt = (L + 10) * 3.333 + 56;
    const float t = smallThreshold ? 0.01f : 0.0f;
    const bool red = flags & kMeterClampZero;
    if (L > -70) band(bottom - f(L + 68), bottom, kGreen);
    if (L > -10) band(bottom - f(yellowAt), bottom - f(60), kYellow);
    if (red && L >= t) band(1, bottom - f(90), kRed);

    box->peakHold = std::max(box->peakHold, L);
    const float ph = box->peakHold;
    const int32_t phYellow = bottom - f((ph + 10) * 3.333 + 56);
    if (ph > -60 && ph < -10) mark(bottom - f(ph + 68), kGreen);
    if (red) {
        if (ph >= -10 && ph < t) mark(phYellow, kYellow);
        else if (ph >= t) band(1, bottom - f(90), kRed);
    } else {
        if (ph >= t) mark(phYellow, kPeakOver);
        else if (ph >= -10) mark(phYellow, kYellow);
    }
    dc->BitBlt(box->right - w - 1, box->bottom - h - 1, w + 2, h + 2, mem, 0, 0, plat::gfx::SRCCOPY);
    mem->SelectObject(old);
    plat::gfx::DeleteObject(bmp);
    plat::gfx::DeleteDC(mem);
}

void DrawPeakMeter(plat::win::HWND wnd, MeterBox* box, float levelDb, int32_t flags, bool smallThreshold) {
    if (!box || !box->right) return;
    OnWindowDC(wnd, [&](HDC dc) { PaintPeakMeter(dc, box, levelDb, flags, smallThreshold); });
}

void PaintMeterBar(HDC dc, const MeterBox* box, float v) {
    const int32_t w = box->width ? box->width : 10, h = box->height ? box->height : 100;
    const int32_t r = box->right, b = box->bottom;
    RECT bg{r - w - 1, b - h - 6, r + 1, b + 1};
    dc->FillSolidRect(&bg, kBackground);
    dc->Draw3dRect(&bg, kShadow, kHighlight);
    // The bar moves 2% of the height per unit and stops at 26.5 either way. With height 100 and v
    // = 10, m is 20 and the bar covers the 20 rows above z; a negative v puts end below z and Fill
    // swaps the two.
    const float m = std::clamp(2.0f * v, -53.0f, 53.0f);
    const int32_t z = b - h * 53 / 100;
    const int32_t end = z - static_cast<int32_t>(h * m / 100.0f);
    Fill(dc, r - w, end, r, z, kBarGreen);
    if (m > 41) Fill(dc, r - w, end, r, z - 39, kBarOverflow);
    if (m < -41) Fill(dc, r - w, end, r, z + (h / 100) * 41, kBarOverflow);
}

void DrawMeterBar(plat::win::HWND wnd, MeterBox* box, float v, int32_t flags) {
    // Storing needs neither window nor box, and wins when both flags are set. The value is kept
    // doubled and halved again for the redraw.
    if (flags & kMeterStoreOnly) {
        g_storedBarValue = 2.0f * v;
        return;
    }
    if (flags & kMeterRedraw) v = g_storedBarValue / 2.0f;
    if (!box || !box->right) return;
    OnWindowDC(wnd, [&](HDC dc) { PaintMeterBar(dc, box, v); });
}

void PaintGainBar(HDC dc, const MeterBox* box, float v, int32_t left, int32_t right) {
    const int32_t b = box->bottom;
    Fill(dc, left - 1, b - 90, right + 1, b, 0);
    // Fixed 90-pixel scale with zero 45 above the bottom, whatever the box height. A v of 22.5
    // gives m = 45 and a bar up to b - 90, whose outer 7 rows, beyond 38, are recoloured.
    const float m = std::clamp(2.0f * v, -45.0f, 45.0f);
    const int32_t end = b - static_cast<int32_t>(m) - 45;
    Fill(dc, left, end, right, b - 45, kBarGreen);
    if (m > 38) Fill(dc, left, end, right, b - 83, kBarOverflow);
    if (m < -38) Fill(dc, left, end, right, b - 7, kBarOverflow);
}

int32_t DrawGainBar(plat::win::HWND wnd, MeterBox* box, float v, int32_t slot, int32_t left, int32_t right,
                    int32_t /*unused*/, int32_t flags) {
    // The slot number is checked just for storing and redrawing; there a number outside 1 to 4
    // comes back unchanged and nothing is stored or drawn. Otherwise the result is slot * 12, so
    // 36 for slot 3.
    const bool validSlot = slot >= 1 && slot <= 4;
    if (flags & kMeterStoreOnly) {
        if (!validSlot) return slot;
        g_gainSlots[slot] = {2.0f * v, static_cast<float>(left), static_cast<float>(right)};
        return slot * 12;
    }
    if (flags & kMeterRedraw) {
        if (!validSlot) return slot;
        v = g_gainSlots[slot].value / 2.0f;
        left = static_cast<int32_t>(g_gainSlots[slot].left);
        right = static_cast<int32_t>(g_gainSlots[slot].right);
    }
    if (box) OnWindowDC(wnd, [&](HDC dc) { PaintGainBar(dc, box, v, left, right); });
    return slot * 12;
}

}  // namespace ui
