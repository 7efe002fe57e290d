// Fade shape curves from ".crv" files and the sample-position fade curves built
// from them: reading a file into an object's shape curve (id 2 fade-in, 3 fade-out)
// and scaling that shape to the object's effective fade length (curves 0 and 1).
#pragma once

#include <cstdint>

#include "engine/Records.h"
#include "view/objecteditor/FadeCurveDesc.h"

// ReadFadeCurveFile flags.
constexpr int32_t CRV_PRESET_FOLDER = 0x1;  // the name is relative to the program's "fx-preset\" folder
constexpr int32_t CRV_ADD_EXTENSION = 0x2;  // ".crv" is appended to the name

// Reads a ".crv" file (a Windows-form path) into a shape curve and returns the
// file's lin/log amount (-100..100; 100 when the file has none, cannot be opened or
// no curve is given). The curve is emptied first and is in use only when the file
// holds a curve of type 0; *typeOut (optional) receives the file's "type=".
int32_t ReadFadeCurveFile(RubberBand* curve, const char* fileName, int32_t* typeOut, int32_t flags);

// Builds the fade-in (which 0) or fade-out (which 1) curve of an object from its
// shape curve, scaled to the effective fade length; the amount comes from the
// description when one is given, else from the object. Without a shape curve in
// use the fade curve is emptied and taken out of use. Other values of which do
// nothing.
void BuildFadeCurve(PlayListEntry* object, int32_t which, const FadeCurveDesc* description);

