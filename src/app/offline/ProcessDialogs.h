// The dialogs of the destructive processing: "Fade In/Out" (115) with its curve
// preview, "Filter" (118), "Remove DC Offset" (700) with its measuring thread,
// "Normalization" (2161) and "Change Bit Resolution to ..." (125).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Records.h"
#include <string>

#include "platform/win/windows/Window.h"

struct FadeDialogValues {
    int32_t start = 100, end = 100, curve = 0;
};
// 1 on OK with the values chosen.
int RunFadeDialog(FadeDialogValues* values);
// The preview's walk: the y of each of the area's columns (left .. right - 1) and
// FadeState set from the percentages and curve.
std::vector<int32_t> FadeCurveWalk(const plat::win::RECT& area, int32_t startPercent, int32_t endPercent,
                                   int32_t curve);
// Draws the preview into the dialog's frame control.
void DrawFadeCurve(plat::win::HWND dialog, int32_t startPercent, int32_t endPercent, int32_t curve);

// OK stores the frequencies and PassSelect in the settings. 1 on OK.
int RunFilterDialog();
// Measures the window's DC offset while the dialog shows; 1 on OK (the options
// are then stored).
int RunRemoveDCDialog(ProjektInfo* pi, int32_t start, int32_t end);
// Measures the peak of the marked range (wave project) or of the selected objects
// (virtual project, on the objects' scale of 65535), runs "Normalization" and
// stores its choices. The working mode "Virtual" normalizes the objects' volumes
// here. 1 when the caller is to process the samples; 0 after Cancel, a zero peak
// (message 265) or the virtual normalization.
int RunNormalizeDialog(ProjektInfo* pi, PlayListEntry* object, int32_t channelMode);
// The dB texts of the normalize dialog for a target and a peak on a full scale.
struct NormalizeTexts {
    std::string percent, db, peakChange, peakMaximum;
};
NormalizeTexts NormalizeDisplay(float target, float peak, float fullScale);
// The converted project (the same one in place), or none.
ProjektInfo* RunConvertDialog(ProjektInfo* pi);
