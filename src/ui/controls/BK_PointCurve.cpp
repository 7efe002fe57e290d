// Breakpoints to a dense table.
#include "ui/controls/BK_PointCurve.h"

#include <algorithm>

// Collects breakpoints and then replaces them, in the same vector, with a dense table. AddPoint
// clamps each point to the ranges set before it and notes when an index falls; BuildTable sorts if
// that happened and interpolates between neighbours.
CBK_PointCurve::CBK_PointCurve() { entries.reserve(500); }

void CBK_PointCurve::SetValueRange(int minimum, int maximum) {
    valueMin = static_cast<float>(minimum);
    valueMax = static_cast<float>(maximum);
    valueRange = true;
}

void CBK_PointCurve::SetIndexRange(unsigned minimum, unsigned maximum) {
    indexMin = minimum;
    indexMax = maximum;
    indexRange = true;
}

int CBK_PointCurve::AddPoint(unsigned index, float value) {
    if (indexRange) index = std::max(indexMin, std::min(index, indexMax));
    if (valueRange) {
        if (value > valueMax) value = valueMax;
        if (value < valueMin) value = valueMin;
    }
    if (index < lastIndex) sorted = false;
    entries.push_back(Entry{index, value});
    lastIndex = index;
    return ++count;
}

bool CBK_PointCurve::BuildTable() {
    if (count < 2) return false;
    if (!sorted) std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.index < b.index; });
    std::vector<Entry> table;
    table.reserve(500);
    // Each pair writes its lower index and the gap below the upper one, so the final breakpoint
    // gets no entry: (0, 0) and (4, 8) give 0, 2, 4, 6 at indexes 0 to 3.
    for (int i = 0; i + 1 < count; ++i) {
        const unsigned c = entries[static_cast<size_t>(i)].index, b = entries[static_cast<size_t>(i) + 1].index;
        const float v0 = entries[static_cast<size_t>(i)].value, v1 = entries[static_cast<size_t>(i) + 1].value;
        if (b == c || b == c + 1) {
            table.push_back(Entry{c, v0});
        } else if (c + 1 < b) {
            const long double step = (static_cast<long double>(v1) - v0) / (b - c);
            table.push_back(Entry{c, v0});
            for (unsigned k = c + 1; k < b; ++k) table.push_back(Entry{k, static_cast<float>(table.back().value + step)});
        }
    }
    entries = std::move(table);
    count = static_cast<int>(entries.size());
    return true;
}

// Ranges and the sort state stay; a lower index added next merely causes a sort.
void CBK_PointCurve::Clear() {
    entries.clear();
    count = 0;
}
