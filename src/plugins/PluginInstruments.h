// Instruments of a project: the track that plays one (its instrument number), the
// creation of an instrument for a track, and the rendering of the instruments for a
// stretch of the render engine with the MIDI of the tracks' MIDI objects.
#pragma once

#include <cstdint>

#include "engine/Records.h"

struct AudioOutUnit;

// The track's instrument number (0 none, n > 0 slot n of the project's instruments).
int32_t TrackInstrumentNumber(const SampleInfo* track);
// Whether a track plays its MIDI through an instrument of the current project.
bool TrackPlaysInstrument(SampleInfo* track);
// Creates instrument `index` of the plug-in list for the track (releasing the one it
// played unless another track plays it) and returns its slot number; 0 on failure.
int32_t AddTrackInstrument(ProjektInfo* pi, SampleInfo* track, int32_t index, uint32_t flags);
// Removes instrument slot `number` unless a track still plays it.
void RemoveProjectInstrument(ProjektInfo* pi, int32_t number);
// After loading: tracks naming an empty instrument slot play none.
void ValidateInstrumentRouting(ProjektInfo* pi);
// Renders every instrument of the project for the stretch [position, position +
// frames): the MIDI of the tracks that play it, queued and delivered in sub-blocks,
// and its first output pair added to those tracks.
void RunProjectInstruments(ProjektInfo* pi, AudioOutUnit* unit, int32_t position, int32_t frames);
// Sets the all-notes-off request on every instrument (at stop).
void StopProjectInstruments(ProjektInfo* pi, int32_t byNoteOff);
