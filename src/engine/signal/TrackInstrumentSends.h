// The outputs of a track that take audio from an instrument: send entries whose target
// holds the instrument slot number in bits 0..7 and the first channel of the pair in
// bits 16..23, level 1.0. They are kept beside the track record, one list per track
// that has any; project files keep them among the track's sends, marked.
#pragma once

struct SampleInfo;
struct SendList;

// The track's list, none when it has none. The render engine reads it under the play
// lock; whoever adds to a list (it may move) or frees it holds that lock meanwhile.
SendList* TrackInstrumentSends(const SampleInfo* track);
// The place of the track's list, made (under the play lock) when the track has none.
SendList** MakeTrackInstrumentSends(const SampleInfo* track);
// Frees the track's list (the track goes).
void FreeTrackInstrumentSends(const SampleInfo* track);
