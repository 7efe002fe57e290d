// The surround panner's two label controls, both skinned statics drawn over the
// skin's background: the speaker names under the output meter and the field's
// percentage scales beside the field.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/controls/display/BK_Static.h"

// The output meter's labels: a count (the meter's channels) and, for up to 32
// labels, a position in the control's pixels and up to 5 characters each. Painting
// fills the control with its background colour and writes each label bottom-centred
// on its position, transparent, in the control's font and text colour.
class CPansurBKStatic : public CBK_Static {
public:
    static constexpr int kMaxLabels = 32, kMaxLabelLength = 5;
    void SetCount(int count);
    int Count() const { return count; }
    // Stores a label for an index below the count; the length is limited to 0..5.
    void SetLabel(int index, const char* text, int length, int32_t x, int32_t y);
    struct Label {
        char text[kMaxLabelLength + 1] = "";
        int32_t x = 0, y = 0;
    };
    const Label& LabelAt(int index) const { return labels[index]; }
    // Lowers the font's height (not below minHeight) until any two labels on one row
    // (the same y) keep at least `gap` pixels between them; the skin's height when
    // they do at it.
    void FitFontToLabels(int gap, int minHeight);
    int FontHeight();
    // The horizontal extent of label `index` as painted (left and right pixel).
    void LabelExtent(int index, int32_t* left, int32_t* right);
    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override;

private:
    void PaintLabels();
    bool Overlap(const LOGFONT& lf, int gap);
    int count = 0;
    Label labels[kMaxLabels];
    int skinHeight = 0;  // the font height the skin gave, taken at the first fit
};

// A scale of the field: kind 0 (horizontal, above the field) or 1 (vertical, left of
// it), -1 before it is set. For i = -n..n (n divisions) it writes the percentage
// i x (-100) / n ("%" after the 0) at i / n x scale x (size / 2) + the middle of its
// range: the horizontal one centred at the top, the vertical one (without i = -n)
// right-aligned at the range's right - 3, centred on its line; over its own colour,
// in the static's font and text colour.
class CPansurBKLabel : public CBK_Static {
public:
    void SetKind(int k) { kind = k; }
    int Kind() const { return kind; }
    void SetDivisions(int n) { divisions = n; }
    int Divisions() const { return divisions; }
    void SetFillColour(COLORREF c) { colour = c; }
    COLORREF FillColour() const { return colour; }
    // The drawing range in the control's pixels and the scale of the values over it.
    void SetRange(const RECT& r) { range = r; }
    const RECT& Range() const { return range; }
    void SetScale(double s) { scale = s; }
    double Scale() const { return scale; }
    struct Mark {
        std::string text;
        int32_t x = 0, y = 0;  // the anchor: centre-top (kind 0) or right and middle (kind 1)
    };
    // The texts and their anchors in the control's pixels, as painting writes them.
    std::vector<Mark> Marks() const;
    LRESULT WindowProc(UINT msg, WPARAM w, LPARAM l) override;

private:
    void PaintScale();
    int kind = -1, divisions = 4;
    COLORREF colour = 0;
    RECT range{};
    double scale = 1.0;
};
