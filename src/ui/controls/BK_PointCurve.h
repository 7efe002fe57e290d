// A dense table from a short list of breakpoints by straight-line interpolation:
// one entry per index between neighbouring breakpoints.
#pragma once

#include <vector>

class CBK_PointCurve {
public:
    struct Entry {
        unsigned index;
        float value;
    };
    CBK_PointCurve();
    virtual ~CBK_PointCurve() = default;

    void SetValueRange(int minimum, int maximum);
    void SetIndexRange(unsigned minimum, unsigned maximum);
    int AddPoint(unsigned index, float value);
    bool BuildTable();
    void Clear();

    std::vector<Entry> entries;
    int count = 0;

private:
    unsigned lastIndex = 0;
    bool sorted = true;
    bool valueRange = false, indexRange = false;
    float valueMin = 0, valueMax = 0;
    unsigned indexMin = 0, indexMax = 0;
};
