// Placeholder stages until the track loop is in place.
#include "audio/RenderEngine.h"

int RenderTrackBlock(AudioOutUnit*, RenderPlayState*, uint8_t*, uint8_t*, uint8_t*, int32_t, int32_t, int32_t,
                     int32_t) {
    return 1;
}
void PrepareRender(ProjektInfo*) {}
void SendToAuxBuses(ProjektInfo*, SampleInfo*, int32_t, TrackStageRequest*, int32_t) {}
