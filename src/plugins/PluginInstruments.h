// Instruments of a project: the track that plays one (its instrument number), the
// creation of an instrument for a track, and the rendering of the instruments for a
// stretch of the render engine with the MIDI of the tracks' MIDI objects.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"

struct AudioOutUnit;
class VSTPlugin;

// The track's instrument number (0 none, n > 0 slot n of the project's instruments,
// ~k the MIDI-capable effect k of the project's tracks).
int32_t TrackInstrumentNumber(const SampleInfo* track);
// An instrument by position or number: n = -1 with *number > 0: instrument slot
// *number; 0 <= n < occupied slots: occupied slot n (*number gets its slot + 1);
// further n: the MIDI-capable track effects (flag 0x2000) in track and slot order
// after the slots (*number gets ~k, k its place among them); n < 0 with *number < 0:
// the MIDI-capable effect ~*number. Null when there is none.
VSTPlugin* FindInstrumentPlugin(ProjektInfo* pi, int32_t n, int32_t* number);
// Occupied instrument slots plus the MIDI-capable track effects.
int32_t CountProjectInstruments(ProjektInfo* pi);
// Whether a track plays its MIDI through an instrument of the current project.
bool TrackPlaysInstrument(SampleInfo* track);
// What laying out a new instrument's outputs needs of the program: the output layout
// asked of the user (the new-instrument dialog; 0 when cancelled), and `count` new
// tracks inserted right after `after` (the first of them returned, none on failure),
// minimized when asked.
struct InstrumentTrackServices {
    uint32_t (*askLayout)() = nullptr;
    SampleInfo* (*insertTracks)(ProjektInfo* pi, SampleInfo* after, int32_t count, bool minimized) = nullptr;
};
// Creates instrument `index` of the plug-in list for the track (releasing the one it
// played unless another track plays it) and returns its slot number; 0 on failure.
// Its outputs are then laid out on tracks as the layout flags say (asked through
// `services` when given, else flags & 0x1F): 1 new tracks for the further outputs,
// 2 one mono track per output, 4 a separate MIDI track (the instrument's track gets
// no audio), 8 the new tracks play the instrument too, 0x10 new tracks minimized.
int32_t AddTrackInstrument(ProjektInfo* pi, SampleInfo* track, int32_t index, uint32_t flags,
                           const InstrumentTrackServices* services = nullptr);
// Gives the track an output entry taking the instrument's pair from `channel`.
void AddInstrumentOutputEntry(SampleInfo* track, int32_t number, int32_t channel);
// Before instrument slot `number` leaves the project, the tracks that play it keep its
// plug-in name, so that the instrument can still be found by that name.
void KeepTrackInstrumentNames(ProjektInfo* pi, int32_t number);
// The plug-in name of the track's instrument: the project's plug-in while it is
// there, else the name the track kept when it left; empty without instrument.
std::string TrackInstrumentName(ProjektInfo* pi, const SampleInfo* track);
// Removes instrument slot `number` unless a track still plays it.
void RemoveProjectInstrument(ProjektInfo* pi, int32_t number);
// Takes instrument slot `number` out of the project's list, the later slots moving
// down by one (the list goes when it empties), and returns its plug-in unreleased.
// The tracks follow their instruments: those of later slots and their outputs take
// the new numbers; those of the removed one keep its plug-in name, and lose the number
// when another instrument moved into its slot; outputs taken from it go.
VSTPlugin* TakeProjectInstrument(ProjektInfo* pi, int32_t number);
// After loading: tracks naming an empty instrument slot play none.
void ValidateInstrumentRouting(ProjektInfo* pi);
// Renders every instrument of the project for the stretch [position, position +
// frames): the MIDI of the tracks that play it, queued and delivered in sub-blocks,
// and its first output pair added to those tracks. The MIDI of tracks that play a
// MIDI-capable effect goes into that effect's queue, which its effect list delivers.
void RunProjectInstruments(ProjektInfo* pi, AudioOutUnit* unit, int32_t position, int32_t frames);
// Sets the all-notes-off request on every instrument (at stop).
void StopProjectInstruments(ProjektInfo* pi, int32_t byNoteOff);
