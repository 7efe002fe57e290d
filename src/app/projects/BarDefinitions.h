// The tempo and meter dialog `CTakt` (template 130 "Bar Definitions"): tempo,
// numerator, denominator and resolution of a project.
#pragma once

#include <cstdint>

#include "platform/win/windows/Window.h"

struct ProjektInfo;

constexpr int kTaktTemplate = 130;
constexpr int kTaktTempo = 1000, kTaktNumerator = 1001, kTaktDenominator = 1002, kTaktResolution = 1003;

class CTakt {
public:
    // IDOK with the four values taken (each clamped to 1..100000), or IDCANCEL.
    int DoModal(plat::win::HWND owner);

    double tempo = 120.0;
    int32_t denominator = 4, resolution = 384, numerator = 4;
};

// "Set parameters for bars" (32961): the dialog over the project's four values,
// written back on OK only; true when they were.
bool RunBarDefinitions(ProjektInfo* pi);
