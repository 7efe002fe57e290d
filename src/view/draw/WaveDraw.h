// Waveforms of the arrangement: the choice of sample or peak level for a zoom,
// the min/max scan of each pixel column, scaling by the track volume and the
// object's fades, the four drawing styles, the vertical auto zoom, and the
// effective fades of overlapping neighbours that playback and drawing share.
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/Records.h"
#include "platform/gfx/DC.h"

// Bits of a draw-mode slot's first flag word (waveform, objects).
constexpr uint32_t DW_DRAW_SAMPLES = 0x1, DW_OBJECT_NAME = 0x2, DW_PROJECT_NAME = 0x4, DW_GROUP_NUMBER = 0x8,
                   DW_BACKGROUND = 0x10, DW_HALVE = 0x20, DW_FIXED_CELLS = 0x100, DW_SEPARATE_STEREO = 0x2000,
                   DW_NO_PROPERTIES = 0x4000, DW_NO_FRAMES = 0x10000, DW_LOCK_BUTTON = 0x20000,
                   DW_LARGE_HANDLES = 0x80000, DW_TRANSPARENT = 0x100000, DW_ENVELOPE_ONLY = 0x200000,
                   DW_RED_BLUE = 0x400000, DW_NO_FADE_SCALING = 0x800000, DW_INTERLEAVED = 0x1000000,
                   DW_GROUP_COLOURS = 0x2000000, DW_HIGHLIGHT_XFADES = 0x4000000, DW_OFFSET_HANDLES = 0x8000000,
                   DW_COLOUR_WAVES = 0x10000000, DW_NO_ARRANGE_TEXT = 0x40000000;
// Second flag word.
constexpr uint32_t DW2_DRAW_ENVELOPE = 0x2, DW2_GREY_MUTED = 0x4, DW2_AUTO_ZOOM = 0x8, DW2_ORIGINAL_POS = 0x10;

// Object flag bits the drawing reads.
constexpr uint32_t OBJ_SELECTED = 0x1, OBJ_DRAWN_SELECTED = 0x2, OBJ_LOCKED = 0x4, OBJ_DRAWN_LOCKED = 0x8,
                   OBJ_MUTE_RIGHT = 0x80, OBJ_XFADE_ACTIVE = 0x100, OBJ_MUTE_LEFT = 0x200000,
                   OBJ_ASYMMETRIC_XFADE = 0x80000000u;
constexpr uint32_t OBJ3_EXTEND_RIGHT = 0x1, OBJ3_EXTEND_LEFT = 0x2, OBJ3_RED_DOT = 0x40, OBJ3_LEFT_XFADE = 0x400,
                   OBJ3_RIGHT_XFADE = 0x800, OBJ3_MUTED = 0x4000, OBJ3_LOCK_RAISED = 0x2000000;

// The arrangement's colours (Windows colours 0x00BBGGRR), set from the colour setup.
struct ArrangementColours {
    plat::gfx::COLORREF sampleForeground = 0x41B5F3, sampleEnvelope = 0x000000;
    plat::gfx::COLORREF objectTop = 0xEED5CA, objectBottom = 0xA06B5F;
    plat::gfx::COLORREF selectedTop = 0x5050FF, selectedBottom = 0x0000FF;
    plat::gfx::COLORREF arrangeTop = 0xA49090, arrangeBottom = 0xC0B6B6, arrangeTransparent = 0x000000;
    plat::gfx::COLORREF arrangeCrossfadeEditor = 0xDCDCDC, arrangeCrossfades = 0x11FFCA;
    plat::gfx::COLORREF volumeCurve = 0x00FFFF, panCurve = 0xFFFF00, grid = 0x202020;
};
ArrangementColours& GetArrangementColours();
// The skin asks for alternating flat track backgrounds / flat object backgrounds.
bool& SkinAlternatingTracks();
bool& SkinFlatBackgrounds();

constexpr plat::gfx::COLORREF kNoColour = 0xFFFFFFFFu;  // -1: not drawn

// What DrawObject hands to the track painter for one object.
struct ObjectDrawContext {
    ProjektInfo* project = nullptr;  // the arrangement
    PlayListEntry* object = nullptr;
    SampleInfo* track = nullptr;
    int32_t section = 0;
    ProjektInfo* source = nullptr;
    TrackDisplay display{};       // the object's display (its own x span)
    int32_t leftX = 0, rightX = 0;  // the object's own part
    int32_t crossRightX = 0;        // the end of its crossfade with the next object
    double ratio = 1.0;             // source values per pixel
    double sourceOffset = 0.0;      // source position at the display's left
    int32_t dimStart = 0, dimEnd = 0;  // source span drawn dim
    bool grey = false;
    int32_t loopCycle = 0, loopOffset = 0;
    int32_t lastEnvelope[2][2] = {{-1, -1}, {-1, -1}};  // per channel: top y, bottom y
    bool draw = true;
    bool previousIsLoop = false;
    // Gradient bands of the object's background not filled yet: the rows [bandTop,
    // bandTop + bandRows) over [bandLeft[i], bandRight[i]) in bandColour[i]. The
    // waveform's one-pass column fill writes them with its columns; any other
    // drawing into the object fills them first (FillPendingBackground).
    int32_t bands = 0, bandTop = 0, bandRows = 0;
    int32_t bandLeft[2] = {0, 0}, bandRight[2] = {0, 0};
    const plat::gfx::COLORREF* bandColour[2] = {nullptr, nullptr};
};

// The running minimum and maximum the scanners update.
extern float ScanMin, ScanMax;
// Reads `frames` entries (pairs for pair data) from the pointer onward, advancing
// it. Two interleaved channels: with oneChannel only the pointer's channel.
void ScanPeakRange(SampleInfo* si, VPointer* vp, int64_t frames, bool oneChannel);

// Peak data stored as (maximum, minimum) pairs.
bool IsPairPeakData(const SampleInfo* si);
// The value scale of one entry of a sample (1, 128 or 16384 values).
int32_t PeakLevelScale(const SampleInfo* si);
// The sample (or its peak level) the painter reads for `valuesPerPixel`.
SampleInfo* ChoosePeakLevel(SampleInfo* si, double valuesPerPixel, int32_t* divisor);

// The column loop of one sample in one display (after the background).
void PaintWaveform(ProjektInfo* pi, SampleInfo* si, const TrackDisplay& td, plat::gfx::HDC dc,
                   plat::gfx::COLORREF waveColour, plat::gfx::COLORREF bgColour, float verticalScale,
                   bool secondChannel, ObjectDrawContext* ctx);

// Whether the plain columns of a waveform (horizontal, no envelope, no background
// columns) are collected and filled in one pass after the reading (the default) or
// each filled as it is computed. Both give the same pixels.
bool& WaveColumnsInOnePass();
// Whether the waveform plans its columns all at once and reads their values run by
// run (the default) or plans them one by one and reads element by element. Both
// give the same values.
bool& WaveColumnsReadByRuns();
// The rows of n values as the waveform maps them: y = clamp(y0 - round(v * height /
// range), lo, hi), rounded half away from zero as std::lround; inv is 1.0 / range.
void WaveRowsOfValues(const float* v, int32_t* out, int32_t n, int32_t height, double range, double inv, int32_t y0,
                      int32_t lo, int32_t hi);
// std::lround without the library call (the row offsets of the value mapping). The
// fraction of |t| < 2^52 is exact, so halfway cases round as std::lround does.
inline long RoundHalfAway(double t) {
    if (!(std::fabs(t) < 4503599627370496.0)) return std::lround(t);
    const int64_t i = static_cast<int64_t>(t);
    const double frac = t - static_cast<double>(i);
    // Without branches: the fractions of a waveform are as random as its values.
    return static_cast<long>(i + static_cast<int64_t>(frac >= 0.5) - static_cast<int64_t>(frac <= -0.5));
}
// RoundHalfAway(p / d), given inv = 1.0 / d: by the reciprocal where the quotient
// lies clearly between two rounding points (its error is below 4e-7 for |q| < 2^30),
// by the division itself near them (the mapping's divisions are its slowest part).
inline long RoundedQuotient(double p, double d, double inv) {
    const double q = p * inv;
    const double a = std::fabs(q);
    if (a < 1073741824.0 && std::fabs(a - static_cast<double>(static_cast<int64_t>(a)) - 0.5) > 1e-6)
        return RoundHalfAway(q);
    return RoundHalfAway(p / d);
}

// Multiplies minimum and maximum by the track volume (or its volume curve) and
// the object's fades at a source position.
void ScaleByFadesAndCurves(PlayListEntry* o, int32_t position, int32_t loopOffset, float* mn, float* mx,
                           ObjectDrawContext* ctx, bool cacheValid);

bool IsVerticalAutoZoom(const ProjektInfo* pi);
// Colour waveforms in the project's display mode; without a project in mode 0 or 1.
bool IsWaveColorMode(const ProjektInfo* pi);
// Returns the loudest magnitude (16-bit units) or -1; sets the display's top value.
float ApplyVerticalAutoZoom(ProjektInfo* pi, SampleInfo* track, TrackDisplay* td);
void ResetVerticalZoomUnlessAutoZoom(ProjektInfo* pi);

// The effective end and fade lengths of a track's objects after the automatic
// crossfades with their neighbours, and (with drawIndexes) each object's draw index.
// The render engine passes false: the draw indexes belong to the window's thread.
void UpdateTrackAutoCrossfades(SampleInfo* track, bool drawIndexes = true);
void UpdateAllAutoCrossfades(ProjektInfo* pi);

// The waveform colour of an object (options, group colours, the editor's object).
plat::gfx::COLORREF ObjectWaveColour(ProjektInfo* pi, PlayListEntry* o);
plat::gfx::COLORREF GetGroupColor(int32_t group);
plat::gfx::COLORREF DimColour(plat::gfx::COLORREF c, bool grey);
// The object open in the object editor (none until that editor is built).
PlayListEntry*& ObjectEditorObject();
