// The surround panner's pan settings dialog: the raw source position, the
// soundfield character, the fade length mode, the constant-sum output level, the
// soundfield offset and the project's track linking. Changes apply at once.
#pragma once

#include <cstdint>

#include "engine/Records.h"
#include "platform/win/windows/Window.h"

constexpr int kPanSettingsTemplate = 368;
enum : int {
    kPanSetPosX = 538, kPanSetPosY = 539, kPanSetCharacter = 540, kPanSetCharacterBar = 565, kPanSetAutoLength = 541,
    kPanSetFadeLength = 116, kPanSetSigmaOn = 542, kPanSetSigmaLevel = 543, kPanSetOffset = 545, kPanSetLink = 544,
    kPanSetLinear = 548, kPanSetLogarithmic = 549, kPanSetCopyAll = 117
};

// The typed soundfield offset in dB (limited to -90..10) as a linear factor.
float PanSettingsOffset(double db);
// The typed constant-sum level in dB, limited to -30..10.
float PanSettingsLevel(double db);

// Runs the dialog on the panner's pan info; `track` is the panner's track number
// (-1 for an object). changed is called after every change (gains, display, links).
// Returns 1 for OK.
int RunPanSettingsDialog(plat::win::HWND parent, ProjektInfo* pi, SurroundPanInfo* sp, int32_t track,
                         void (*changed)(void* context, bool copyAll), void* context);
