// Placeholder stages until object rendering and the channel effect order are in place.
#include <cstring>

#include "audio/RenderEngine.h"

// Reports success and leaves both buffers as they are.
int RenderTrackObjects(AudioOutUnit*, RenderPlayState*, SampleInfo*, uint8_t*, uint8_t*, int32_t, int32_t, int32_t,
                       int32_t) {
    return 1;
}
void TrackHasAudibleObjects(ProjektInfo*, SampleInfo*, int32_t, int32_t, uint32_t* decision) {
    // Clears just bit 0 of the decision; the caller's other bits stay.
    if (decision) *decision &= ~1u;
}
void RunTrackEffectOrder16(ProjektInfo*, SampleInfo*, int32_t, int32_t, int16_t*, int32_t, TrackStageRequest*) {}
void RunTrackEffectOrderFloat(ProjektInfo*, SampleInfo*, int32_t, int32_t, float*, int32_t, TrackStageRequest*) {}
// Sets the caller's count pointer to null and returns no chains, so the caller must test before it
// reads through either.
void** GetBusEffectChains(ProjektInfo*, int32_t** count, int32_t) {
    if (count) *count = nullptr;
    return nullptr;
}
void ResetRealtimeEffects(ProjektInfo*, uint32_t) {}
void StopRealtimeEffects(ProjektInfo*) {}
void StopObjectEffects(ProjektInfo*) {}
void ZeroChannel(void*, int32_t, int32_t, int32_t) {}
// Both peaks are set to 0 whatever the data holds, so the caller doesn't read unset values; either
// pointer may be null.
void PeakStereo(const void*, int32_t, int32_t* l, int32_t* r, int32_t) {
    if (l) *l = 0;
    if (r) *r = 0;
}
