// The band level routine the band-activity painter fills each band's span with:
// (drawing context object, value, band, span from and to x, display {left, right,
// bottom, 0}, flags). The multiband editor's control framework provides it; until
// it is set the painter draws its outline and level bar only.
#pragma once

#include <cstdint>

using BandLevelPainter = void (*)(void* context, float value, int32_t band, int32_t fromX, int32_t toX,
                                  const int32_t display[4], uint32_t flags);
void SetBandLevelPainter(BandLevelPainter fn);
