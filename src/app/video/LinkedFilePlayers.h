// The players of a linked MIDI or wave file, which play beside the project: a MIDI
// link is read into a MIDI project and played by the MIDI engine from the media time,
// a wave link plays on a wave-out device of its own through the audio layer. Each
// project (or the program, for the process-wide link) has at most one.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"

// 0 neither, 1 a Standard MIDI file, 2 a wave file (by the file's first bytes).
int32_t LinkedFileKind(const char* path);

// Opens the linked file of a project (null: the process-wide link): true when it is a
// MIDI or wave file the players read. An open player of another file is closed first.
bool OpenLinkedFile(ProjektInfo* pi, const char* path);
bool LinkedFileOpen(ProjektInfo* pi);
void CloseLinkedFile(ProjektInfo* pi);
// Where the next Play starts (ms of the file); a running player stops.
void SeekLinkedFile(ProjektInfo* pi, double ms);
// Plays from the sought position; false when nothing is open or it cannot play.
bool PlayLinkedFile(ProjektInfo* pi);
void StopLinkedFile(ProjektInfo* pi);
// The file's position in ms while it plays (-1 when nothing is open); *playing false
// once it stopped or reached its end.
int32_t LinkedFilePosition(ProjektInfo* pi, bool* playing);
// The file's length in ms (0 when nothing is open).
int32_t LinkedFileLength(ProjektInfo* pi);
// The wave-out device the wave player plays on (-1 while it does not play).
int32_t LinkedWaveDevice(ProjektInfo* pi);
// Closes every player (program shut-down).
void CloseAllLinkedFiles();
