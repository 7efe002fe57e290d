// The response picture of the EQ dialogs: the summed response of a design over a
// logarithmic frequency axis, with the frequency and level grid.
#pragma once

#include <cstdint>

#include "DSP/filters/EqDesign.h"
#include "platform/gfx/DC.h"
#include "platform/win/windows/Window.h"

// Designs `block` at `rate` with the 4096-point measurement and draws its curve,
// shifted by `volume` dB, into `r` of `dc`.
void DrawEqResponse(plat::gfx::HDC dc, const plat::win::RECT& r, EqDesignBlock* block, int32_t rate,
                           float volume);
