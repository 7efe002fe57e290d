// The sample processor of the EQ dialogs' shared design: the real-time
// preview into a device's 16-bit buffer and the offline run from a source
// sample into a destination sample, with the dialogs' level meters.
#pragma once

#include <cstdint>

#include "DSP/filters/EqDesign.h"
#include "platform/win/windows/Window.h"

struct SampleInfo;
struct AudioOutUnit;

// The design the parametric and graphic EQ dialogs edit and this processor runs.
extern EqDesignBlock EqSharedDesign;
extern int32_t EqBypass;     // output the unfiltered input at unity gain
extern int32_t EqMetersOn;   // an EQ dialog wants its meters
extern void* EqMeterWindow;  // that dialog's window
// The input and output level meters (bottom edge at y).
struct EqMeter {
    int32_t x, y;
    float level;  // dB
    int32_t width, height;
};
extern EqMeter EqMeters[2];
// Places the two meters beside the dialog's meter control 4271: the input meter at
// its left edge, the output meter 8 pixels right of its right edge, both at its
// bottom edge, 8 wide, as high as the control, at -100 dB.
void SetupEqMeters(plat::win::HWND dialog);
// The progress display of an offline run over the values [first, end) of the
// writing pointer, with the text "Filtering".
struct VPointer;
void StartEqProgress(VPointer* pointer, int32_t first, int32_t end, int32_t progress1, int32_t progress2);
extern int32_t EqPreviewPosition;  // value index (frames x channels) of the next preview block
extern int32_t EqPreviewCount;     // values of the current block or run

// One run of EqSharedDesign. With `out` a preview block of EqPreviewCount values
// from EqPreviewPosition into `out`; otherwise the values [first, end) of
// `source` into `destination` from `destPosition` on. `clear` goes to
// BuildEqCoefRecords.
void ProcessEqBlock(SampleInfo* source, SampleInfo* destination, int32_t first, int32_t end, int32_t destPosition,
                    int32_t progress1, int32_t progress2, int16_t* out, int32_t clear, int32_t spare);
// The preview fill of the EQ dialogs' unit sources (kinds 3 and 5): 0 without project.
int EqPreviewBlock(AudioOutUnit* unit);
// The last levels the preview measured (dB): input and output.
void GetEqMeterLevels(float* input, float* output);
// Takes the peak of `values` values of a render block (float data on the 1.0
// scale, or 16-bit) as the input or output level.
void FeedEqMeterLevel(bool output, const void* data, int32_t values, bool isFloat);
