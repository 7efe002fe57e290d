// What an object's fades do to its gain: the fade-in and fade-out gain of a
// position, the fade lines drawn over an object, the preview of a fade shape, and
// the blend functions that shape a fade curve read from a curve file.
#pragma once

#include <cstdint>

#include "engine/Records.h"
#include "platform/gfx/DC.h"
#include "view/objecteditor/FadeCurveDesc.h"  // one side of a fade: shape, cosine flag, start and end value

// Offsets count samples from the object's start; results are 0..1.
double GetFadeInGain(PlayListEntry* o, int32_t offset);
double GetFadeOutGain(PlayListEntry* o, int32_t offset);

// The gain formulas alone (x = 0..1 through the fade, shape -100..100).
double FadeInFormula(double x, int32_t shape, bool cosine);
double FadeOutFormula(double y, int32_t shape, bool cosine);

// Fade lines over an object in one section's track display, with the current pen.
void DrawObjectFadeIn(ProjektInfo* pi, SampleInfo* track, plat::gfx::HDC dc, PlayListEntry* o, const TrackDisplay* td);
void DrawObjectFadeOut(ProjektInfo* pi, SampleInfo* track, plat::gfx::HDC dc, PlayListEntry* o, const TrackDisplay* td);

// A rising shape curve: points (x, y), both 0..32768.
struct FadeShapePoint {
    int32_t x, y;
};
struct FadeShapeCurve {
    const FadeShapePoint* points = nullptr;
    int32_t count = 0;
};
// flags bit 0: draw the fade-in (else the fade-out); bit 1: dim colour. marker
// 0..1, below 0 none.
void DrawFadePreview(const FadeCurveDesc* fadeOut, const FadeCurveDesc* fadeIn, uint32_t flags, plat::gfx::HDC dc,
                     int32_t left, int32_t right, int32_t top, int32_t bottom, const FadeShapeCurve* shapeCurve,
                     float marker);

float BlendFadeValue(float x, float y, int32_t linlog);
float FadeCurveBend(float base, float value, float strength);
float FadeExpTerm(float a, float b);
