// Markers on silence: the peak-block scan that sets a marker (or a CD track
// marker) where sound starts again after a long enough quiet passage, and the
// sample scan that brackets each long quiet stretch of a range with "S"/"E".
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"

// One scan of W's first track peak data (of the object's source span when V and o
// are given, else of W's current range or all of W). a: level on the 16-bit scale;
// b: minimum silence in samples; c: first number; d: add time in ms; mode 0
// markers, 1 CD track markers; split: V's object is cut at each marker. The
// markers made; *silenceStart (optional) gets the start of the last silence.
int32_t DetectSilenceMarkers(ProjektInfo* W, ProjektInfo* V, PlayListEntry* o, double a, int64_t b, int32_t c,
                             int32_t d, const std::string& prefix, int mode, int split, int32_t* silenceStart);
// The same with the threshold in dB and the minimum in ms (0 counts as 1).
int32_t DetectSilenceMarkersDb(ProjektInfo* W, ProjektInfo* V, PlayListEntry* o, double db, int32_t ms, int32_t c,
                               int32_t d, const std::string& prefix, int mode, int split, int32_t* silenceStart);

// The quiet stretches of one track between two value indexes: blocks of 1000
// values, a stretch longer than minLength values whose peaks stay below the
// threshold (in 16-bit units, compared with the magnitude of every value scaled
// to 16 bits, whatever the track's format) gets "S" at its start and "E" at its
// end (project positions). The number of pairs set.
int32_t FindSilences(ProjektInfo* pi, SampleInfo* track, int64_t first, int64_t end, int32_t threshold,
                     int64_t minLength);
// Every track over the marked range with threshold 1000 and minimum 5000; 0 with
// "No range marked!" for an empty range.
int32_t MarkSilencesInRange(ProjektInfo* pi);
