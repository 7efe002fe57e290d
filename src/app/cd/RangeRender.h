// The range renderer: a project's current range mixed through the render engine into
// a new wave file, opened as a hidden wave project for the caller (the one-track view's
// range objects of destructive tools).
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"

// Renders [left, right) of the project's range into `path` (a WAV file). mode: the
// bounce option word (BOUNCE_*; 528 or 2576 from the view); format: MIX_* flags
// (MIX_STEREO, else a mono file of the channels' mean; MIX_8BIT, MIX_24BIT,
// MIX_32BIT, MIX_FLOAT). The range is put back; the result is the written file as
// a wave project without a window, or none.
ProjektInfo* RenderRangeToFile(ProjektInfo* pi, const std::string& path, int32_t mode, uint32_t format);
// The one-track view's mixdown hook: range renders (MIX_RANGE) go through
// RenderRangeToFile with mode 528 (2576 with MIX_RANGEMODE); whole views are written
// by the view's own first-track render.
ProjektInfo* MixdownViewRange(ProjektInfo* vip, const char* path, uint32_t options);
