// The peak meter control.
#include "ui/controls/display/BK_PeakMeter.h"

#include <algorithm>
#include <cmath>

#include "platform/gfx/Objects.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

namespace {
// Copies a rectangle of the picture (top-down coordinates) to the same place.
void CopyPart(const CBK_DIB* pic, pg::HDC dc, const RECT& r) {
    // DrawPart takes the source row from the bottom of the picture, so the top-down rectangle is
    // flipped: in a picture of 100 rows, a part from 10 to 30 starts at source row 70.
    pic->DrawPart(dc, r.left, r.top, r.Width(), r.Height(), r.left, pic->Rows() - r.bottom);
}
}  // namespace

CBK_PeakMeterCtrl::CBK_PeakMeterCtrl() = default;

CBK_PeakMeterCtrl::~CBK_PeakMeterCtrl() {
    delete background;
    delete meterPicture;
    if (bufferDC) {
        // GDI does not delete a bitmap that is still selected into a device context, so the
        // original bitmap goes back in first.
        bufferDC->SelectObject(oldBuffer);
        pg::DeleteObject(buffer);
        pg::DeleteDC(bufferDC);
    }
}

// Returns the timer id for bars with timed fall. The result is 0 for a needle, for bars without
// fall and when a picture is refused, so 0 alone does not tell failure from success.
int CBK_PeakMeterCtrl::Setup(int, float full, const CBK_DIB* bg, const CBK_DIB* meter, int newStyle, RECT src,
                             int n1, int n2, int n3, int n4) {
    // The style must be stored before the pictures are set, because SetPicture reads bit 0x100 to
    // decide whether the window takes the size of the background. The client rectangle is read
    // after that possible resize.
    style = newStyle;
    if (bg && !SetPicture(0, bg, &src)) return 0;
    if (meter && !SetPicture(1, meter, &src)) return 0;
    if (Handle()) pw::GetClientRect(Handle(), &clientRect);
    // SetupNeedle takes the logarithm of the full scale, so this value has to be in place before
    // the needle branch runs.
    fullScale = std::fabs(full);
    int result = 0;
    if (style & 0x10) {
        const int p[8] = {src.left, src.top, src.right, src.bottom, n1, n2, n3, n4};
        SetupNeedle(p);
        if (Handle()) pw::SetTimer(Handle(), kPeakMeterTimer, 50, nullptr);
        timerId = static_cast<int>(kPeakMeterTimer);
    } else {
        const bool horizontal = style & 0x1;
        length = horizontal ? clientRect.Width() : clientRect.Height();
        // A single channel fills the whole cross size of the window until SetChannels or
        // SetChannelShare lays the channels out differently.
        channels[0].thickness = horizontal ? clientRect.Height() : clientRect.Width();
        channels[0].litPixels = 0;
        if ((style & 0x2) && Handle()) {
            pw::SetTimer(Handle(), kPeakMeterTimer, 80, nullptr);
            timerId = static_cast<int>(kPeakMeterTimer);
            result = timerId;
        }
    }
    SetSkinned();
    return result;
}

// Attaches the window first, since the later steps size, invalidate and start timers through its
// handle. True means that the window was attached; the result of Setup is not passed on.
bool CBK_PeakMeterCtrl::SetupFromSkin(HWND dialog, int id, const PeakMeterSetup* s) {
    if (!dialog || !s) return false;
    if (!AttachFromSkin(dialog, id, s->mask, s->windowStyle, s->windowRect)) return false;
    if (s->mask & 0x8) Setup(id, s->fullScale, s->background, s->meterPicture, s->style, s->sourceRect);
    if (s->mask & 0x10) SetPeakMark(s->peakColor, s->peakMarkSize, s->peakMarkInset);
    // This has to follow Setup, which gives channel 0 the full cross size and would overwrite the
    // thickness set here.
    if (s->mask & 0x20) SetChannels(s->channelCount, s->thickness, s->gap, s->offset, s->gapColor);
    if (s->mask & 0x40)
        SetScale(s->scaleMargin, s->upperKneePixels, s->lowerKneePixels, s->upperKneeLevel, s->lowerKneeLevel);
    return true;
}

// Replaces picture 0 (unlit) or 1 (lit) with a copy of the given part of the source. The rectangle
// must be non-empty and lie within the source; otherwise the old picture stays as it was.
bool CBK_PeakMeterCtrl::SetPicture(int index, const CBK_DIB* source, const RECT* src) {
    if ((index != 0 && index != 1) || !source || !src || source->IsEmpty()) return false;
    // A DIB's height may be negative for top-down rows, hence the absolute value.
    if (src->left < 0 || src->top < 0 || src->right > source->Width() || src->bottom > std::abs(source->Height()) ||
        src->right <= src->left || src->bottom <= src->top)
        return false;
    CBK_DIB*& pic = index == 0 ? background : meterPicture;
    if (!pic) pic = new CBK_DIB;
    pic->Release();
    pic->CopyFrom(source, src);
    pictureRects[index] = *src;
    if (index == 0 && (style & 0x100) && Handle())
        pw::SetWindowPos(Handle(), nullptr, 0, 0, src->Width(), src->Height(),
                         pw::SWP_NOMOVE | pw::SWP_NOZORDER | pw::SWP_NOACTIVATE);
    // The off-screen buffer still shows the old background, so the next Paint must rebuild it.
    bufferValid = false;
    return true;
}

// Gives the rectangle in the coordinates of the source picture, not of the control's own copy,
// which starts at 0,0.
int CBK_PeakMeterCtrl::GetPictureRect(int index, RECT* out) const {
    if (!out || !GetPicture(index)) return 0;
    *out = pictureRects[index];
    return 1;
}

// Turns a level that SetLevel has already shifted into a bar length from 0 to length. Full scale
// lands scaleMargin pixels short of the end, and negative levels count as 0.
int CBK_PeakMeterCtrl::LevelToPixels(float level) const {
    double v = level >= 0 ? level : 0.0;
    if (v > fullScale) v = fullScale;
    const int u = length - scaleMargin;
    double px;
    if (style & 0x4) {
        // Level 0 has no logarithm and takes the bottom of the range. With the range -50 to 0 dB
        // and 200 usable pixels, a tenth of full scale is -20 dB and gives 200 * 30 / 50 = 120
        // pixels.
        double d = v > 0 ? 20.0 * std::log10(v / fullScale) : dbBottom;
        d = std::clamp(d, static_cast<double>(dbBottom), static_cast<double>(dbTop));
        px = std::trunc(u * (d - dbBottom) / (dbTop - dbBottom));
    } else {
        if (style & 0x20) {
            // Three straight segments meet at two knees, whose levels are counted down from full
            // scale. With full scale 100, 200 pixels and the default knees, the knees lie at 140
            // and 20 pixels: level 95 gives 170, level 60 gives 80 and level 15 gives 10.
            const int k1 = upperKneePixels ? length - upperKneePixels : static_cast<int>(u * 0.7);
            const int k2 = lowerKneePixels ? length - lowerKneePixels : static_cast<int>(u * 0.1);
            const int t = static_cast<int>(std::max(static_cast<float>(upperKneeLevel), -fullScale));
            const int lo = static_cast<int>(std::max(static_cast<float>(lowerKneeLevel), -fullScale));
            const double e = v - fullScale;
            if (e > t) px = k1 + (e - t) * (u - k1) / (-t);
            else if (e > lo) px = k2 + (e - lo) * (k1 - k2) / (t - lo);
            else px = k2 * (fullScale + e) / (fullScale + lo);
            px = std::trunc(px);
        } else {
            px = std::trunc(v * u / fullScale);
        }
        // A level above full scale runs on into the margin at the linear rate. With length 100,
        // margin 10 and full scale 1, level 1.05 gives 90 + 4 = 94 pixels.
        if (level > fullScale) px += std::trunc((level - fullScale) * u / fullScale);
    }
    return std::clamp(static_cast<int>(px), 0, length);
}

// Maps a span counted from the zero end of the meter to window coordinates; from and to may come
// in either order. With length 100, the span 0 to 30 of an upright bar covers rows 70 to 100, or
// rows 0 to 30 when reversed.
RECT CBK_PeakMeterCtrl::BarRect(const Channel& ch, int from, int to) const {
    const int a = std::min(from, to), b = std::max(from, to);
    const bool reversed = style & 0x8;
    if (style & 0x1) {
        if (reversed) return RECT{length - b, ch.start, length - a, ch.start + ch.thickness};
        return RECT{a, ch.start, b, ch.start + ch.thickness};
    }
    // Bars that grow from the middle (0x400) ignore the reversed bit when they are vertical.
    if (reversed && !(style & 0x400)) return RECT{ch.start, a, ch.start + ch.thickness, b};
    return RECT{ch.start, length - b, ch.start + ch.thickness, length - a};
}

// Stores the level, raises the held peak and invalidates as little of the window as the style
// allows. A bad channel number returns 0 and changes nothing.
float CBK_PeakMeterCtrl::SetLevel(float level, bool resetPeak, int channel, bool redraw) {
    if (channel < 0 || channel >= channelCount) return 0.0f;
    Channel& ch = channels[channel];
    // Puts level 0 at the middle of the scale, where PaintChannel starts such a bar.
    if (style & 0x400) level += fullScale / 2;
    // Levels given from -fullScale to 0 are moved up to start at 0: with full scale 100, -40 is
    // stored as 60. GetLevel takes this shift off again.
    if (style & 0x40) level += fullScale;
    ch.level = level;
    bool changed = false;
    // The peak is held until a caller asks for a reset; it then restarts from the level of this
    // same call.
    if (resetPeak) {
        ch.peak = 0;
        if (style & 0x80) changed = true;
    }
    if (level > ch.peak) ch.peak = level;
    RECT r{};
    if (!(style & 0x10)) {
        const int n = LevelToPixels(level);
        bool take = (style & 0x2) ? n > ch.litPixels : n != ch.litPixels;
        // With timed fall, a lower level does not shorten the bar here; OnTimer brings it down
        // step by step.
        if ((style & 0x2) && n < ch.litPixels) return GetLevel(channel);
        if (take) {
            // The strip between the old and the new end is all that differs, so it must be
            // computed before litPixels is overwritten. Going from 40 to 60 invalidates just
            // pixels 40 to 60.
            r = BarRect(ch, ch.litPixels, n);
            ch.litPixels = n;
            changed = true;
        }
        // Afterglow fades the whole buffer on each paint, so it needs the whole window. A peak
        // mark may sit anywhere along the channel, so there the full channel is redrawn.
        if (style & 0x800) r = clientRect;
        else if ((style & 0x80) && changed) r = BarRect(ch, 0, length);
    }
    if (redraw && Handle() && ((style & 0x10) || (style & 0x800) || changed))
        pw::InvalidateRect(Handle(), (style & 0x10) ? nullptr : &r, false);
    return GetLevel(channel);
}

float CBK_PeakMeterCtrl::GetLevel(int channel) const {
    if ((channel & 0x8000) || channel < 0 || channel >= channelCount) return 0.0f;
    return channels[channel].level - ((style & 0x40) ? fullScale : 0.0f);
}

// Lays out equal channels side by side and resets their levels, peaks and colours. Counts outside
// 1 to 14, the size of the array, are ignored, and a negative offset keeps the present one. Offset
// 2, thickness 10 and gap 3 give starts at 2, 15 and 28.
void CBK_PeakMeterCtrl::SetChannels(int count, int thickness, int gap, int offset, COLORREF gc) {
    if (count < 1 || count > 14) return;
    channelCount = static_cast<short>(count);
    channelGap = gap;
    if (offset >= 0) channelOffset = offset;
    for (int i = 0; i < count; ++i) {
        Channel& ch = channels[i];
        ch = Channel{};
        ch.start = channelOffset + i * (thickness + gap);
        ch.thickness = thickness;
    }
    SetGapColor(gc);
    if (Handle()) pw::InvalidateRect(Handle(), nullptr, false);
}

// CLR_NONE as the colour makes the channel draw from the lit picture again. It is also the result
// for a bad channel number.
COLORREF CBK_PeakMeterCtrl::SetChannelColor(int channel, COLORREF color) {
    if (channel < 0 || channel >= channelCount) return pg::CLR_NONE;
    channels[channel].color = color;
    if (Handle()) pw::InvalidateRect(Handle(), nullptr, false);
    return color;
}

// Gives a channel a percentage of the cross size and moves the others to fit. A share of 0 hides
// the channel.
void CBK_PeakMeterCtrl::SetChannelShare(int channel, float percent) {
    if (channel < 0 || channel >= channelCount) return;
    const int cross = (style & 0x1) ? clientRect.Height() : clientRect.Width();
    int avail = cross - channelOffset;
    if (channels[channel].thickness > 0) avail -= channelCount * channelGap;
    // One gap is added back because n channels have n - 1 gaps between them. For two visible
    // channels, cross size 100, no offset and gap 4, 50 percent gives (92 + 4) / 2 = 48, so the
    // channels lie at 0 to 48 and 52 to 100.
    int t = static_cast<int>((avail + channelGap) * percent / 100.0f);
    if (percent > 0 && t < 1) t = 1;
    if (t == channels[channel].thickness) return;
    channels[channel].thickness = t;
    int pos = channelOffset, last = -1;
    for (int i = 0; i < channelCount; ++i)
        if (channels[i].thickness > 0) last = i;
    for (int i = 0; i < channelCount; ++i) {
        channels[i].start = pos;
        if (channels[i].thickness <= 0) continue;
        // The last visible channel takes the space left over, whatever share it was given. Hidden
        // channels take neither space nor a gap.
        if (i == last) channels[i].thickness = std::max(1, cross - pos);
        pos += channels[i].thickness + channelGap;
    }
    if (Handle()) pw::InvalidateRect(Handle(), nullptr, false);
}

int CBK_PeakMeterCtrl::GetChannelStart(int channel) const {
    return channel >= 0 && channel < channelCount ? channels[channel].start : channelOffset;
}
int CBK_PeakMeterCtrl::GetChannelThickness(int channel) const {
    return channel >= 0 && channel < channelCount ? channels[channel].thickness : 0;
}
int CBK_PeakMeterCtrl::GetLitPixels(int channel) const {
    return channel >= 0 && channel < channelCount ? channels[channel].litPixels : 0;
}

// CLR_NONE leaves the colour unchanged, so passing it simply reads the current one.
COLORREF CBK_PeakMeterCtrl::SetGapColor(COLORREF color) {
    const COLORREF old = gapColor;
    if (color != pg::CLR_NONE) gapColor = color;
    return old;
}

void CBK_PeakMeterCtrl::SetPeakMark(COLORREF color, short size, short inset) {
    peakColor = color;
    peakMarkSize = size;
    peakMarkInset = inset;
}

void CBK_PeakMeterCtrl::SetScale(int margin, int upperPx, int lowerPx, int upperLevel, int lowerLevel) {
    scaleMargin = margin;
    upperKneePixels = upperPx;
    lowerKneePixels = lowerPx;
    upperKneeLevel = upperLevel;
    lowerKneeLevel = lowerLevel;
}

// Precomputes both needle ends for 256 positions, so that Paint needs just an index. The ends run
// on two elliptical arcs, an outer one through the top of the rectangle and an inner one through
// p8.
void CBK_PeakMeterCtrl::SetupNeedle(const int p[8]) {
    // Flips rows into an upward axis, which lets the sines and cosines below work unchanged.
    auto Y = [](double v) { return 1000.0 - v; };
    const double p1 = p[0], p2 = p[1], p3 = p[2], p4 = p[3], p6 = p[5], p7 = p[6], p8 = p[7];
    const double cx = (p1 + p3) / 2;
    // The pivot is where the line through the left ends of both arcs crosses the vertical centre
    // line. For the rectangle 0,0,200,100 with p6 = 40 and p7 = 60, the line from (0, 960) to (60,
    // 900) reaches x = 100 at 860.
    const double cy = (p1 != p7) ? Y(p6) + (Y(p4) - Y(p6)) * (p1 - p3) / (2 * (p1 - p7)) : Y(p6);
    const double r1 = Y(p2) - cy, r2 = Y(p8) - cy;
    const double a = r1 != 0 ? std::asin(std::clamp((Y(p6) - cy) / r1, -1.0, 1.0)) : 0;
    const double b = r2 != 0 ? std::asin(std::clamp((Y(p4) - cy) / r2, -1.0, 1.0)) : 0;
    const double pi = 3.14159265358979323846;
    // The horizontal radii are separate from the vertical ones, so that each arc starts exactly at
    // its given left x.
    const double R1 = std::cos(pi - a) != 0 ? (p1 - cx) / std::cos(pi - a) : 0;
    const double R2 = std::cos(pi - b) != 0 ? (p7 - cx) / std::cos(pi - b) : 0;
    for (int i = 0; i < 256; ++i) {
        // Index 0 is the left end, 128 points straight up and 255 stops one step short of the
        // mirrored right end.
        const double A = pi - a - i * (pi / 2 - a) / 128, B = pi - b - i * (pi / 2 - b) / 128;
        needle[0][i] = static_cast<short>(std::trunc(R1 * std::cos(A) + cx - p1));
        needle[1][i] = static_cast<short>(std::trunc(-(r1 * std::sin(A) + cy - Y(p2))));
        needle[2][i] = static_cast<short>(std::trunc(R2 * std::cos(B) + cx - p1));
        needle[3][i] = static_cast<short>(std::trunc(-(r2 * std::sin(B) + cy - Y(p2))));
    }
    // Paint subtracts this logarithm, which makes full scale 0 dB.
    needleReference = std::log10(fullScale > 0 ? fullScale : 1.0f);
    needleIndex = 0;
}

// Lets the needle or the bars sink between calls of SetLevel.
void CBK_PeakMeterCtrl::OnTimer() {
    if (style & 0x10) {
        // This lowers the floor that Paint holds the needle to, so the needle falls by at most 5
        // positions a tick while it can rise at once.
        needleIndex -= 5;
        pw::InvalidateRect(Handle(), nullptr, false);
        return;
    }
    for (int i = 0; i < channelCount; ++i) {
        Channel& ch = channels[i];
        if (ch.litPixels <= 0) continue;
        const int old = ch.litPixels;
        // A tick takes off a twentieth of the length: with length 200, a bar of 100 drops to 90.
        // The cast cuts fractions off, so even a very short meter loses at least one pixel.
        ch.litPixels = std::max(0, static_cast<int>(ch.litPixels - length * 0.05));
        RECT r = BarRect(ch, ch.litPixels, old);
        pw::InvalidateRect(Handle(), &r, false);
    }
}

// Draws one channel into the buffer in layers: unlit stripe, lit part, gap, then peak mark. All of
// it is clipped to the update rectangle, and the order matters because later layers cover earlier
// ones.
void CBK_PeakMeterCtrl::PaintChannel(pg::HDC dc, int index, const RECT& update) {
    const Channel& ch = channels[index];
    RECT stripe = BarRect(ch, 0, length);
    RECT lit;
    // The bar runs from the middle to either side, as BarRect sorts the two ends.
    if (style & 0x400) lit = BarRect(ch, length / 2, ch.litPixels);
    else lit = BarRect(ch, 0, ch.litPixels);
    auto fromPicture = [&](const CBK_DIB* pic, RECT r) {
        RECT c;
        if (!pic || !pg::IntersectRect(&c, &r, &update)) return;
        CopyPart(pic, dc, c);
    };
    // With afterglow the unlit stripe is not restored, because that would wipe out the fading
    // trace that Paint leaves in the buffer.
    if (!(style & 0x800)) fromPicture(background, stripe);
    RECT c;
    if (!pg::IsRectEmpty(&lit) && pg::IntersectRect(&c, &lit, &update)) {
        // Without an alpha blend function the bar is drawn opaque instead.
        const bool blend = (style & 0x1000) && GetAlphaBlendProc();
        if (ch.color == pg::CLR_NONE) {
            if (meterPicture) {
                if (blend) {
                    CBK_DIB part;
                    RECT pr = c;
                    part.CopyFrom(meterPicture, &pr);
                    part.DrawBlended(dc, c.left, c.top, pg::CLR_NONE, blendOpacity);
                } else fromPicture(meterPicture, c);
            }
        } else if (blend) {
            CBK_DIB part;
            part.Create(c.Width(), c.Height(), 24, 0);
            part.FillRectColor(RECT{0, 0, c.Width(), c.Height()}, ch.color);
            part.DrawBlended(dc, c.left, c.top, pg::CLR_NONE, blendOpacity);
        } else {
            dc->FillSolidRect(&c, ch.color);
        }
    }
    // The gap after the channel.
    const int gapEnd = index + 1 < channelCount ? channels[index + 1].start
                                                : ((style & 0x1) ? clientRect.Height() : clientRect.Width());
    // The gap reaches to the start of the next channel, or to the window edge after the last one,
    // so no strip beside the bars keeps old pixels.
    RECT gap = (style & 0x1) ? RECT{0, ch.start + ch.thickness, length, gapEnd}
                             : RECT{ch.start + ch.thickness, 0, gapEnd, length};
    if (gap.right > gap.left && gap.bottom > gap.top) {
        if ((style & 0x200) && gapColor != pg::CLR_NONE) {
            if (pg::IntersectRect(&c, &gap, &update)) dc->FillSolidRect(&c, gapColor);
        } else if (!(style & 0x800)) fromPicture(background, gap);
    }
    if ((style & 0x80) && background) {
        const int pp = LevelToPixels(ch.peak);
        // The mark ends at the peak, and its frame shows the unlit picture. With size 5 and inset
        // 1, a peak at pixel 60 clears 55 to 60 and colours 56 to 59.
        RECT mark = BarRect(ch, std::max(0, pp - peakMarkSize), pp);
        fromPicture(background, mark);
        RECT inner{mark.left + peakMarkInset, mark.top + peakMarkInset, mark.right - peakMarkInset,
                   mark.bottom - peakMarkInset};
        if (pp > 0 && pg::IntersectRect(&c, &inner, &update)) dc->FillSolidRect(&c, peakColor);
    }
}

// Composes the picture in a buffer that survives between paints and copies just the invalid part
// to the window.
void CBK_PeakMeterCtrl::Paint() {
    pw::PAINTSTRUCT ps;
    pg::HDC dc = pw::BeginPaint(Handle(), &ps);
    if (!dc) return;
    pw::GetClientRect(Handle(), &clientRect);
    const int w = std::max(1, static_cast<int>(clientRect.Width())), h = std::max(1, static_cast<int>(clientRect.Height()));
    if (!bufferValid) {
        if (bufferDC) {
            bufferDC->SelectObject(oldBuffer);
            pg::DeleteObject(buffer);
            pg::DeleteDC(bufferDC);
        }
        bufferDC = pg::CreateCompatibleDC(dc);
        buffer = pg::CreateCompatibleBitmap(dc, w, h);
        oldBuffer = bufferDC->SelectObject(buffer);
        if (background) background->Draw(bufferDC, 0, 0);
        bufferValid = true;
    } else if ((style & 0x800) && background) {
        // Laying the unlit picture thinly over the last frame makes old bars fade over several
        // paints instead of vanishing.
        background->DrawBlended(bufferDC, 0, 0, pg::CLR_NONE, afterglowOpacity);
    }
    const RECT update = (style & 0x800) ? clientRect : ps.rcPaint;
    if (style & 0x10) {
        int index = 0;
        const float level = channels[0].level;
        if (level >= 2.0f) {
            const double d = 20.0 * (std::log10(level) - needleReference);
            // Two lines meet at index 128 for -15 dB: the upper half of the dial covers 15 dB, the
            // lower half the 75 dB down to -90. For -6 dB the index is 256 - 51.2, cut to 204.
            index = static_cast<int>(d >= -15 ? 256 + 8.533334 * d : 153.6 + 1.7066667 * d);
        }
        if (index < needleIndex) index = needleIndex;
        else needleIndex = index;
        // Full scale gives 256, one past the end of the needle table.
        index = std::clamp(index, 0, 255);
        if (background) background->Draw(bufferDC, 0, 0);
        pg::Pen pen(pg::PS_SOLID, 1, pg::RGB(255, 255, 255));
        pg::HPEN old = bufferDC->SelectObject(&pen);
        bufferDC->MoveTo(needle[2][index], needle[3][index]);
        bufferDC->LineTo(needle[0][index], needle[1][index]);
        // The pen is destroyed at the end of this block, so it must be out of the device context
        // by then.
        bufferDC->SelectObject(old);
    } else {
        // PaintChannel covers each channel and the gap after it; the strip before the first
        // channel has to be restored here.
        if (!(style & 0x800) && background && channelCount > 0) {
            const int first = channels[0].start;
            RECT before = (style & 0x1) ? RECT{0, 0, length, first} : RECT{0, 0, first, length};
            RECT c;
            if (pg::IntersectRect(&c, &before, &update))
                CopyPart(background, bufferDC, c);
        }
        for (int i = 0; i < channelCount; ++i) PaintChannel(bufferDC, i, update);
    }
    dc->BitBlt(ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.Width(), ps.rcPaint.Height(), bufferDC, ps.rcPaint.left,
               ps.rcPaint.top, pg::SRCCOPY);
    pw::EndPaint(Handle(), &ps);
}

LRESULT CBK_PeakMeterCtrl::WindowProc(UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
        case pw::WM_PAINT: Paint(); return 0;
        // Reports the background as erased, since Paint covers the invalid area from the buffer
        // and erasing first would flicker.
        case pw::WM_ERASEBKGND: return 1;
        case pw::WM_TIMER:
            if (w == kPeakMeterTimer) OnTimer();
            return 0;
        case pw::WM_SIZE: {
            LRESULT r = CBaseCtrl::WindowProc(msg, w, l);
            pw::GetClientRect(Handle(), &clientRect);
            const int old = length > 0 ? length : 1;
            length = (style & 0x1) ? clientRect.Width() : clientRect.Height();
            // Keeps each bar at the same fraction of the new length: 60 of 200 pixels become 30 of
            // 100. The old length is held at 1 or more to avoid dividing by zero.
            for (int i = 0; i < channelCount; ++i) channels[i].litPixels = channels[i].litPixels * length / old;
            bufferValid = false;
            return r;
        }
        case pw::WM_DESTROY:
            // The timer belongs to the window, so it is stopped while the handle still exists.
            if (timerId != -1) pw::KillTimer(Handle(), static_cast<uintptr_t>(timerId));
            timerId = -1;
            bufferValid = false;
            return CBaseCtrl::WindowProc(msg, w, l);
        default: return CBaseCtrl::WindowProc(msg, w, l);
    }
}
