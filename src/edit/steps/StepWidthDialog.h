// The step-width dialog of the object move step commands ("Object Move Step
// Settings..."): the ten widths, the selected one and entry 1 (step 2).
#pragma once

#include <cstdint>

#include "platform/win/windows/Window.h"

// Runs the dialog on copies of the table; OK writes them back. The dialog's end code.
int EditStepWidths(plat::win::HWND owner = nullptr);
// Field texts of a width: samples, milliseconds, SMPTE (25 frames) and bars (4/4 at
// 120 BPM), at the given rate.
void FormatStepWidth(int32_t samples, int32_t rate, char out[4][32]);
// The width a field text gives (kind 0 samples, 1 milliseconds, 2 SMPTE, 3 bars, as
// FormatStepWidth writes them, at 44100 Hz); 0 for a text that is none.
int32_t ParseStepWidth(const char* text, int kind);
