// The second piece of audio some effects work on (an impulse response, a noise
// sample, a vocoder carrier) held as a wave project: a path opened as such a
// project (an open one reused), and the name of a rate-converted copy
// ("Hall#48kHz.wav") turned back into its source's ("Hall.wav").
#pragma once

#include <string>

#include "engine/Records.h"

// The wave project holding the file at `path` (Windows form): the open one of that
// name and folder, else the file opened by its type (hard-disk and RAM project
// headers, WAV files read directly, decoded audio); null when it is missing, cannot
// be read or is of another type (packed 24- and 20-bit WAV files included). With
// `report` the failures show messages 151 and 21270. The file is only read to
// identify it, so read-only files open.
ProjektInfo* OpenEffectSampleFile(const std::string& path, ProjektInfo* target, int report);
// Removes a rate tag "#<1 to 3 characters>kHz" (and what follows it in the name)
// from the name of `path`, keeping folder and extension; true when one was removed.
bool StripSampleRateTag(std::string* path);
