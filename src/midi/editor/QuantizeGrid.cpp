// Grid tables and the snapping rule of the MIDI editor.
#include "midi/editor/QuantizeGrid.h"

#include <cmath>

namespace {
// The position in the table is the index that menus and files use, so the order must not change. "
// 64T" appears twice, and a lookup returns the first, index 12. The final "inv" entry lies beyond
// the count: it can be set but is not searched.
const GridEntry kQuantRasterTable[kRasterTableCount + 1] = {
    {" -", 0, 0, 0},      {" 1", 96, 0, 0},     {" 2", 192, 0, 0},    {" 4", 384, 0, 0},    {" 8", 768, 0, 0},
    {"16", 1536, 0, 0},   {"32", 3072, 0, 0},   {"64", 6144, 0, 0},   {" 4T", 384, 1, 0},   {" 8T", 768, 1, 0},
    {"16T", 1536, 1, 0},  {"32T", 3072, 1, 0},  {"64T", 6144, 1, 0},  {"64T", 6144, 1, 0},  {"inv", 6144, 1, 0},
};
// The first two entries are special: index 0 means the grid follows the raster, index 1 means no
// grid. Real values start at index 2.
const GridEntry kQuantLengthTable[kLengthTableCount + 1] = {
    {" #", 0, 0, 0},      {" -", 0, 0, 0},      {" 1", 96, 0, 0},     {" 2", 192, 0, 0},    {" 4", 384, 0, 0},
    {" 8", 768, 0, 0},    {"16", 1536, 0, 0},   {"32", 3072, 0, 0},   {"64", 6144, 0, 0},   {" 4T", 384, 1, 0},
    {" 8T", 768, 1, 0},   {"16T", 1536, 1, 0},  {"32T", 3072, 1, 0},  {"64T", 6144, 1, 0},  {" 2.", 192, 0, 1},
    {" 4.", 384, 0, 1},   {" 8.", 768, 0, 1},   {"16.", 1536, 0, 1},  {"32.", 3072, 0, 1},  {"64.", 6144, 0, 1},
    {"", 0, 0, 0},
};
}  // namespace

// Must stay ascending with 2 first: the dialog searches for the first divisor not below the stored
// one and shows index 0 as off.
const uint8_t kTupletDivisors[kTupletCount] = {2, 3, 5, 7, 9};

const GridEntry* RasterTable() { return kQuantRasterTable; }
const GridEntry* LengthTable() { return kQuantLengthTable; }

void QuantizeSettings::Reset() {
    for (int k = 0; k < 3; ++k) {
        grid[k] = 1536;
        triplet[k] = 0;
        dotted[k] = 0;
    }
    lengthFollows = 1;
    widthFollows = 1;
    strength = 1.0;
    swing = 0.5;
    window = 1.0;
    offset = 0.0;
    tuplet = 3;
}

// Clamps before narrowing to a byte, so 258 becomes 99 instead of wrapping to 2.
uint8_t ClampTupletDivisor(int32_t value) { return static_cast<uint8_t>(value < 2 ? 2 : value > 99 ? 99 : value); }

int EffectiveGrid(const QuantizeSettings& s, int kind) {
    if (kind == kGridLength && s.lengthFollows) return kGridRaster;
    if (kind == kGridWidth && s.widthFollows) return kGridRaster;
    return kind;
}

// 384 / grid gives quarter notes: 1536 is 0.25, a dotted 768 is 0.75, and 1536 as a triplet with
// divisor 5 is 0.1. Following is not resolved here; pass the kind through EffectiveGrid first.
double GridStep(const QuantizeSettings& s, int kind) {
    if (kind < 0 || kind > 2 || s.grid[kind] == 0) return 1.0 / 384.0;
    double step = (s.dotted[kind] ? 1.5 : 1.0) * 384.0 / s.grid[kind];
    // A divisor below 2 cannot come from the dialog or the settings; it counts as off.
    if (s.triplet[kind]) step *= 2.0 / (s.tuplet >= 2 ? s.tuplet : 2);
    return step;
}

int GetGridIndex(const QuantizeSettings& s, int kind) {
    if (kind < 0 || kind > 2) return kind;
    if (kind == kGridLength && s.lengthFollows) return 0;
    if (kind == kGridWidth && s.widthFollows) return 0;
    // No grid is index 0 in the raster table but 1 in the length table, where 0 means following.
    if (s.grid[kind] == 0) return kind == kGridRaster ? 0 : 1;
    const GridEntry* table = kind == kGridRaster ? kQuantRasterTable : kQuantLengthTable;
    const int count = kind == kGridRaster ? kRasterTableCount : kLengthTableCount;
    for (int i = kind == kGridRaster ? 0 : 1; i < count; ++i) {
        const GridEntry& e = table[i];
        if (e.value != s.grid[kind] || e.triplet != s.triplet[kind]) continue;
        // Raster entries have no dotted forms and SetGridIndex leaves the raster's dotted flag
        // alone, so it is not compared.
        if (kind != kGridRaster && e.dotted != s.dotted[kind]) continue;
        return i;
    }
    return kind;
}

void SetGridIndex(QuantizeSettings& s, int index, int kind) {
    if (kind < 0 || kind > 2) return;
    const int count = kind == kGridRaster ? kRasterTableCount : kLengthTableCount;
    // An index equal to the count is allowed because of the extra entry. Others out of range
    // become 5, which is "16" for the raster and " 8" for the length table.
    if (index < 0 || index > count) index = 5;
    if (kind == kGridRaster) {
        s.grid[0] = kQuantRasterTable[index].value;
        s.triplet[0] = kQuantRasterTable[index].triplet;
        return;
    }
    uint8_t& follows = kind == kGridLength ? s.lengthFollows : s.widthFollows;
    follows = index == 0 ? 1 : 0;
    // Following changes only the flag; the grid's own value stays stored.
    if (index == 0) return;
    s.grid[kind] = kQuantLengthTable[index].value;
    s.triplet[kind] = kQuantLengthTable[index].triplet;
    s.dotted[kind] = kQuantLengthTable[index].dotted;
}

double SnapToGrid(const QuantizeSettings& s, double x, int kind, double m) {
    if (kind == kGridWidth) return x;
    const int k = kind == kGridLength && s.lengthFollows ? kGridRaster : kind;
    if (k < 0 || k > 2 || s.grid[k] == 0) return x;
    const double step = GridStep(s, k) * m;
    if (!(step > 0.0)) return x;
    // Swing moves the odd grid points: 0.75 on a step of 0.25 delays them by 0.125, and 0.5 leaves
    // them in place.
    const double w = s.triplet[k] ? 0.0 : 2.0 * (s.swing - 0.5) * step;
    const double base = step * s.offset * 0.5;
    const double t = std::trunc((x - base) / step);
    // Stops NaN, infinite and huge quotients before the integer cast, which is undefined out of
    // range.
    if (!std::isfinite(t) || std::fabs(t) > 1e15) return x;
    const auto n = static_cast<int64_t>(t);
    const auto point = [&](int64_t j) { return base + static_cast<double>(j) * step + ((j % 2 != 0) ? w : 0.0); };
    double lower, upper;
    // Truncation goes toward zero, so below the base, or when swing delays an odd point, point(n)
    // can lie past x; the pair then moves down one.
    if (point(n) > x) {
        lower = point(n - 1);
        upper = point(n);
    } else {
        lower = point(n);
        upper = point(n + 1);
    }
    // Half the interval times the window: at 1.0 the reach extends to the midpoint, at 0.5 on a
    // straight 0.25 step it is 0.0625.
    const double catchRange = (upper - lower) * s.window * 0.5;
    const double d = (x - lower) < (upper - x) ? -(x - lower) : upper - x;
    // Strength moves x part of the way: with a straight 0.25 step, no offset, full window and
    // strength 0.5, 1.05 is 0.05 above 1.0 and becomes 1.025.
    return std::fabs(d) <= catchRange ? x + d * s.strength : x;
}
