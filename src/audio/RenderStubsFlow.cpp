// Placeholder stages until the block flow and metering are in place.
#include "audio/RenderEngine.h"

int RenderVirtualProjektBlock(AudioOutUnit*, int32_t, int32_t) { return 0; }
PeakPositionListEntry* AddPeakPosition(AudioOutUnit*, int64_t, int32_t, int32_t, int32_t, double, double, int32_t) {
    return nullptr;
}
int32_t MeterRenderedBlock(AudioOutUnit*, const void*, int32_t, int32_t, int32_t*, int32_t*, int32_t, int32_t,
                           SampleInfo*, int32_t) {
    return 0;
}
void MeterMasterBlock(AudioOutUnit*, RenderPlayState*, void*, void*, int32_t, int32_t) {}
