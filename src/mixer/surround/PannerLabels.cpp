// The surround panner's output meter labels and field scales.
#include "mixer/surround/PannerLabels.h"

#include <algorithm>
#include <cstring>

#include "platform/gfx/DC.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

namespace {

// One paint pass of a label control: the control cleared to `back`, its first font
// selected, transparent in its first text colour; `write` puts the texts.
template <class Write>
void PaintPannerTexts(const CBK_Static& control, COLORREF back, Write write) {
    pw::PAINTSTRUCT ps;
    pg::HDC dc = pw::BeginPaint(control.Handle(), &ps);
    if (!dc) return;
    RECT c{};
    pw::GetClientRect(control.Handle(), &c);
    dc->FillSolidRect(&c, back);
    LOGFONT lf;
    control.GetFont(&lf, 1);
    pg::Font font(lf);
    pg::HFONT old = dc->SelectObject(&font);
    dc->SetBkMode(pg::TRANSPARENT);
    dc->SetTextColor(control.GetColor(1));
    write(dc);
    // The local font has to be out of the DC before it is destroyed at the end of this function.
    dc->SelectObject(old);
    pw::EndPaint(control.Handle(), &ps);
}

}  // namespace

// The clamp to 0..32 keeps the loops over the labels inside the array. Labels above a lowered
// count keep their text and show again when the count grows.
void CPansurBKStatic::SetCount(int n) {
    n = std::clamp(n, 0, kMaxLabels);
    if (n == count) return;
    count = n;
    if (Handle()) pw::InvalidateRect(Handle(), nullptr, false);
}

// The index is checked against the current count, so SetCount has to come first. A negative length
// or a null text gives an empty label, and "Center" with length 6 is stored as "Cente".
void CPansurBKStatic::SetLabel(int index, const char* text, int length, int32_t x, int32_t y) {
    if (index < 0 || index >= count) return;
    Label& l = labels[index];
    const int n = std::clamp(length, 0, kMaxLabelLength);
    const size_t taken = text ? std::min(std::strlen(text), static_cast<size_t>(n)) : 0;
    Label next;
    std::memcpy(next.text, text ? text : "", taken);
    next.text[taken] = 0;
    next.x = x, next.y = y;
    // Only a changed label asks for a repaint (the window brings them here on every paint).
    if (std::strcmp(next.text, l.text) == 0 && next.x == l.x && next.y == l.y) return;
    l = next;
    if (Handle()) pw::InvalidateRect(Handle(), nullptr, false);
}

// Tests each pair of non-empty labels on one row by their centred extents. Widths 40 and 30 at x
// 50 and 90 cover 30..70 and 75..105: a gap of 4 fits (74 <= 75), a gap of 6 does not.
bool CPansurBKStatic::Overlap(const LOGFONT& lf, int gap) {
    pg::HDC dc = pw::GetDC(Handle());
    // Without a DC nothing counts as overlapping, so FitFontToLabels stops at the height it is
    // trying.
    if (!dc) return false;
    pg::Font font(lf);
    pg::HFONT old = dc->SelectObject(&font);
    bool overlap = false;
    for (int i = 0; i < count && !overlap; ++i) {
        const int32_t wi = dc->GetTextExtent(labels[i].text).cx;
        for (int j = i + 1; j < count && !overlap; ++j) {
            if (labels[j].y != labels[i].y || !*labels[i].text || !*labels[j].text) continue;
            const int32_t wj = dc->GetTextExtent(labels[j].text).cx;
            const int32_t li = labels[i].x - wi / 2, lj = labels[j].x - wj / 2;
            const bool apart = li + wi + gap <= lj || lj + wj + gap <= li;
            overlap = !apart;
        }
    }
    dc->SelectObject(old);
    pw::ReleaseDC(Handle(), dc);
    return overlap;
}

// Each fit starts again from the skin's height, so the font can grow back once the labels move
// apart. From 14 with a minimum of 9 it measures 14 down to 10; if all overlap, 9 is taken without
// measuring.
void CPansurBKStatic::FitFontToLabels(int gap, int minHeight) {
    if (!Handle()) return;
    LOGFONT lf;
    GetFont(&lf, 1);
    // Taken once, because later calls read back a font this method may already have lowered.
    if (!skinHeight) skinHeight = std::abs(static_cast<int>(lf.lfHeight));
    if (!skinHeight) return;
    // The sign of lfHeight chooses between character height (negative) and cell height (positive),
    // so it is kept while the size changes.
    const int wanted = lf.lfHeight, sign = lf.lfHeight < 0 ? -1 : 1;
    int h = skinHeight;
    for (; h > minHeight; --h) {
        lf.lfHeight = sign * h;
        if (!Overlap(lf, gap)) break;
    }
    lf.lfHeight = sign * h;
    if (lf.lfHeight != wanted) SetFont(lf, 3);
}

int CPansurBKStatic::FontHeight() {
    LOGFONT lf;
    GetFont(&lf, 1);
    return std::abs(static_cast<int>(lf.lfHeight));
}

void CPansurBKStatic::LabelExtent(int index, int32_t* left, int32_t* right) {
    *left = *right = 0;
    if (index < 0 || index >= count || !Handle()) return;
    LOGFONT lf;
    GetFont(&lf, 1);
    pg::Font font(lf);
    pg::HDC dc = pw::GetDC(Handle());
    if (!dc) return;
    pg::HFONT old = dc->SelectObject(&font);
    const pg::SIZE e = dc->GetTextExtent(labels[index].text);
    dc->SelectObject(old);
    pw::ReleaseDC(Handle(), dc);
    *left = labels[index].x - e.cx / 2;
    *right = *left + e.cx;
}

void CPansurBKStatic::PaintLabels() {
    PaintPannerTexts(*this, GetBackColor(), [&](pg::HDC dc) {
        // The bottom-centre alignment matches the half widths that Overlap and LabelExtent
        // subtract; all three have to change together.
        const uint32_t align = dc->SetTextAlign(pg::TA_BOTTOM | pg::TA_CENTER);
        for (int i = 0; i < count; ++i) dc->TextOut(labels[i].x, labels[i].y, labels[i].text);
        dc->SetTextAlign(align);
    });
}

LRESULT CPansurBKStatic::WindowProc(UINT msg, WPARAM w, LPARAM l) {
    if (msg == pw::WM_PAINT) {
        PaintLabels();
        return 0;
    }
    // Reports the background as erased, since painting fills the whole control itself; a separate
    // erase would flicker.
    if (msg == pw::WM_ERASEBKGND) return 1;
    return CBK_Static::WindowProc(msg, w, l);
}

// Values fall from left to right and from top to bottom. With 4 divisions, scale 1 and a range of
// 0..200, i = -2 gives "50" at -0.5 x 100 + 100 = 50. Zero or negative divisions give no marks,
// which also avoids dividing by zero.
std::vector<CPansurBKLabel::Mark> CPansurBKLabel::Marks() const {
    std::vector<Mark> marks;
    const int n = divisions;
    if (n <= 0 || (kind != 0 && kind != 1)) return marks;
    const double size = kind == 0 ? range.right - range.left : range.bottom - range.top;
    const double middle = kind == 0 ? (range.left + range.right) / 2.0 : (range.top + range.bottom) / 2.0;
    for (int i = kind == 0 ? -n : -n + 1; i <= n; ++i) {
        Mark m;
        // Integer division drops the fraction: with 3 divisions, i = 1 gives "-33".
        m.text = std::to_string(i * -100 / n);
        if (i == 0) m.text += "%";
        const int32_t at = static_cast<int32_t>(static_cast<double>(i) / n * scale * (size / 2.0) + middle);
        if (kind == 0) m.x = at, m.y = 0;
        else m.x = range.right - 3, m.y = at;
        marks.push_back(m);
    }
    return marks;
}

void CPansurBKLabel::PaintScale() {
    PaintPannerTexts(*this, colour, [&](pg::HDC dc) {
        for (const Mark& m : Marks()) {
            const pg::SIZE e = dc->GetTextExtent(m.text);
            if (kind == 0) dc->TextOut(m.x - e.cx / 2, m.y, m.text);
            else dc->TextOut(m.x - e.cx, m.y - e.cy / 2, m.text);
        }
    });
}

LRESULT CPansurBKLabel::WindowProc(UINT msg, WPARAM w, LPARAM l) {
    if (msg == pw::WM_PAINT) {
        PaintScale();
        return 0;
    }
    if (msg == pw::WM_ERASEBKGND) return 1;
    return CBK_Static::WindowProc(msg, w, l);
}
