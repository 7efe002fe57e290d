// A seam of the block flow for tests: the stage that renders all tracks for a
// stretch of frames can be replaced (null restores the track loop).
#pragma once

#include "audio/render/RenderEngine.h"

using TrackBlockRenderer = int (*)(AudioOutUnit* unit, RenderPlayState* ps, uint8_t* target, int32_t position,
                                   int32_t frames, int32_t offset, int32_t slot);
void SetTrackBlockRenderer(TrackBlockRenderer renderer);
