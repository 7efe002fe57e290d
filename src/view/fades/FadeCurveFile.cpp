// ".crv" fade shape files and the fade curves built from them.
#include "view/fades/FadeCurveFile.h"
#include "view/fades/FadeGain.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "audio/render/ObjectRender.h"
#include "engine/Lists.h"
#include "engine/memory/Pools.h"
#include "engine/signal/RubbBandObject.h"
#include "platform/os/files/Path.h"

namespace {

// Turns a text file of shape points into a shape curve and scales such a shape into a fade curve
// measured in samples. ReadFadeCurveFile stores positions and values on a 0..32768 scale;
// BuildFadeCurve reads them back, blends each kept point with the straight line and writes values
// from -32768 to 32768. Both empty their target first, which also clears RB_ON, and set that flag
// again only once points are in place, so a run that stops after the emptying leaves the curve out
// of use.
void EmptyCurve(RubberBand* rb) {
    if (rb->rb_Points.head) FreeCurvePoints(&rb->rb_Points, &rb->rb_PointCount);
    rb->rb_Flags &= ~RB_ON;
}

// The integer after `key` in the line, as the C library reads it; values beyond
// 32 bits are held at the 32-bit limits.
int32_t IntegerAfter(const char* line, const char* key) {
    const char* p = std::strstr(line, key);
    if (!p) return 0;
    errno = 0;
    // Reading stops at the first character that is no digit, so text without a number gives 0,
    // while 99999999999 is held at 2147483647.
    const long long v = std::strtoll(p + std::strlen(key), nullptr, 10);
    return static_cast<int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
}

// One line of at most size - 1 characters without its line end; the rest of a
// longer line is skipped, so that it is never read as a line of its own.
bool ReadCurveLine(FILE* f, char* line, size_t size) {
    if (!std::fgets(line, static_cast<int>(size), f)) return false;
    const size_t n = std::strlen(line);
    const bool complete = n > 0 && line[n - 1] == '\n';
    if (!complete) {
        int c;
        while ((c = std::fgetc(f)) != EOF && c != '\n') {
        }
    }
    line[std::strcspn(line, "\r\n")] = 0;
    return true;
}

std::string CurveFilePath(const char* fileName, int32_t flags) {
    std::string name = fileName ? fileName : "";
    if (flags & CRV_PRESET_FOLDER) {
        std::string folder = plat::os::ProgramFolderWin();
        if (!folder.empty() && folder.back() != '\\') folder += '\\';
        name = folder + "fx-preset\\" + name;
    }
    if (flags & CRV_ADD_EXTENSION) name += ".crv";
    return name;
}

// The curve's name: the file name without its folder and extension.
void SetCurveName(RubberBand* rb, const std::string& path) {
    size_t cut = path.find_last_of('\\');
    if (cut == std::string::npos) cut = path.find_last_of(':');
    std::string base = cut == std::string::npos ? path : path.substr(cut + 1);
    // This cut comes before the search for the extension, so a long name may have no dot left; the
    // later cut to 29 bounds both cases.
    if (base.size() > 34) base.resize(34);
    const size_t dot = base.find_last_of('.');
    if (dot != std::string::npos) base.resize(dot);
    if (base.size() > 29) base.resize(29);
    std::memset(rb->rb_Name, 0, sizeof rb->rb_Name);
    std::memcpy(rb->rb_Name, base.data(), base.size());
}

}  // namespace

int32_t ReadFadeCurveFile(RubberBand* curve, const char* fileName, int32_t* typeOut, int32_t flags) {
    if (!curve) return 100;
    EmptyCurve(curve);
    const std::string path = CurveFilePath(fileName, flags);
    FILE* f = std::fopen(plat::os::ToLocalPath(path).c_str(), "r");
    if (!f) return 100;
    int32_t amount = 100, type = 0;
    if (typeOut) *typeOut = 0;
    double lastX = 0.0;
    AddRubberBandPoint(curve, 0, 0.0f, 0);
    char line[255];
    while (ReadCurveLine(f, line, sizeof line)) {
        if (!line[0] || line[0] == '#' || line[0] == ';') continue;
        if (std::strstr(line, "type=")) {
            type = IntegerAfter(line, "type=");
            if (typeOut) *typeOut = type;
        } else if (std::strstr(line, "name=")) {
            continue;
        } else if (std::strstr(line, "linlog=")) {
            amount = std::clamp(IntegerAfter(line, "linlog="), -100, 100);
        } else if (!std::strchr(line, '=') && type == 0) {
            float x = 0, y = 0, z = 0, w = 0;
            if (std::sscanf(line, "%g %g %g %g", &x, &y, &z, &w) < 2) continue;
            // The negated test drops a NaN as well. Positions must rise strictly from 0, so a
            // point at x = 0 gives way to the one added before the loop, and repeated or backward
            // positions are skipped. A line "0.25 0.5" becomes position 8192 with value 16384.
            if (!(x >= 0 && x <= 1 && y >= 0 && y <= 1 && x > lastX)) continue;
            AddRubberBandPoint(curve, static_cast<int32_t>(x * 32768.0), y * 32768.0f, 0);
            lastX = x;
        }
    }
    std::fclose(f);
    // A type other than 0 leaves the curve switched off, even if points were read before the type
    // line.
    if (type == 0) {
        if (lastX < 1.0) AddRubberBandPoint(curve, 32768, 32768.0f, 0);
        if (curve->rb_PointCount > 0) curve->rb_Flags |= RB_ON;
    }
    SetCurveName(curve, path);
    return amount;
}

void BuildFadeCurve(PlayListEntry* o, int32_t which, const FadeCurveDesc* desc) {
    if (!o || (which != 0 && which != 1)) return;
    RubberBand* shape = FindObjectCurve(o, which == 0 ? kCurveFadeInShape : kCurveFadeOutShape, 0);
    const int32_t length = which == 0 ? ple_EffFadeIn(o) : ple_EffFadeOut(o);
    const int32_t amount = desc ? desc->shape : (which == 0 ? ObjectFadeInShape(o) : ObjectFadeOutShape(o));
    RubberBand* target = FindObjectCurve(o, which == 0 ? kCurveFadeIn : kCurveFadeOut, 1);
    if (!target) return;
    EmptyCurve(target);
    if (!shape || !(shape->rb_Flags & RB_ON)) return;
    // -32768 means gain 0 and 32768 gain 1. GetFadeOutGain looks its curve up by the distance from
    // the object's end, so the fade-out is built rising too.
    AddRubberBandPoint(target, 0, -32768.0f, 0);
    int64_t last = 0;
    for (RubberListEntry* e = HeadOf<RubberListEntry>(&shape->rb_Points); e; e = NextOf(e)) {
        const double x = e->rle_Position / 32768.0;
        const int64_t p = static_cast<int64_t>(x * length);
        // Points less than 50 samples after the last kept one are dropped, including a shape point
        // at 0. With length 44100 and amount 100, the shape point (8192, 16384) lands at 11025
        // with value 0; amount 0 gives -16384, the straight line.
        if (p < last + 50) continue;
        const double v = BlendFadeValue(static_cast<float>(x), static_cast<float>(e->rle_Value / 32768.0), amount);
        AddRubberBandPoint(target, static_cast<int32_t>(p), static_cast<float>((v - 0.5) * 65536.0), 0);
        last = p;
    }
    // Closes the fade at full gain when the last kept point falls short of the end. A length of 0
    // leaves just the starting point.
    if (last < length) AddRubberBandPoint(target, length, 32768.0f, 0);
    target->rb_Flags |= RB_ON;
}
