// The spectral simulation's analysis of an audio object: the averaged spectrum of
// up to 20 seconds of the object the FFT filter works on, for the filter effect's
// analysis buffer.
#pragma once

#include <cstdint>

class DSPA_Engine;
struct PlayListEntry;
struct ProjektInfo;

// The span of `object` analysed for a play position: at most `span` frames from
// the position, moved back so that it ends at the object's end when the object
// ends sooner, never before the object's start. Arrangement positions.
void ObjectSpectrumSpan(const PlayListEntry* object, int64_t position, int64_t span, int64_t* start, int64_t* length);

// The spectrum (2048-point frames, the 1024 bins on the noise reduction's
// display scale, both channels averaged) of the object whose effect chain holds
// the engine's FFT filter in the mixer's project, else of the object under that
// project's play position (the cursor while stopped) on its current track, into
// the filter's buffer 13
// (2048 values, the bins above 1024 cleared). 1 done, 0 no project, object,
// samples or buffer.
int32_t AnalyseObjectSpectrum(DSPA_Engine* e);
