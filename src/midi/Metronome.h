// The audio metronome: two click samples mixed into the master output on every beat,
// the first-beat click on each bar, following the tempo map's meters; the count-in of
// a recording; which of the two metronome options (recording, playback) applies.
// The MIDI metronome's click block lives in MidiPlayback.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"

// The option of the current mode: the while-recording bit (Flags2 0x8000000) while a
// recording runs, else the during-playback bit (Flags2 0x10000000).
bool IsMetronomeOnForMode(ProjektInfo* project);

// Sets or clears the metronome option of the mode in force (recording or playback).
// Switched on while that mode runs, the MIDI metronome starts at the play position (the
// audio metronome has its clicks read); switched off, the MIDI metronome stops.
void SwitchMetronome(ProjektInfo* project, bool on);

// Reads both click samples ("MetronomWave1", "MetronomWave2") when they are not held
// yet or their file changed; true when both are usable. Called on the user-interface
// thread before playback (the playback thread never reads files); a click that cannot
// be read is named in the returned text (empty when both load).
bool LoadClickSamples(std::string* problem = nullptr);
// Drops the held click samples (tests, the end of the program).
void FreeClickSamples();
// Forgets the click still sounding from the last buffer (playback start, DSP restart).
void ClearMetronomeClick();

// Mixes frames of click k (0 first beat, 1 the others) from `offset` into a stereo
// buffer (16-bit with clipping when is16, else float) from frame `start`, times the
// metronome volume; returns the frames mixed (limited by the click's rest).
int32_t MixClickSample(int32_t click, int32_t offset, void* buffer, int32_t frames, int32_t start, bool is16);

// The audio metronome for one output buffer whose first frame plays project position
// `position`, at the playback speed `speed`: clicks on every beat of the tempo map.
// Nothing with the MIDI metronome or the option of the current mode off.
void MixMetronomeClicks(ProjektInfo* project, void* buffer, int32_t frames, int32_t position, bool is16,
                        double speed);

// The count-in of a recording from the cursor (samples): its length in samples, or 0
// without it; a start before 0 pads a pre-roll (*padded = 1) of whole play blocks. The count-in offset
// and pre-roll go to the playback state (MidiPlaybackState), the clicks left to the
// audio metronome; *start receives the sample position the count-in begins at.
int32_t ComputeCountIn(ProjektInfo* project, int32_t cursor, int32_t* padded, int32_t* start);
// Count-in clicks still to sound (the count-in-only option stops after them).
int32_t CountInClicksLeft();
