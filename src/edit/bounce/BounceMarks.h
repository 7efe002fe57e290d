// Which tracks take part in a bounce (marks in each track's flags word that the
// render engine reads while a bounce renders), and the small bounce front ends
// that put the option words into a known state around a mixdown.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"

class AudioExporter;

void MarkTracksForBounce(ProjektInfo* project, int32_t first, int32_t last);
void MarkBusForBounce(ProjektInfo* project, SampleInfo* bus);
// mode 1 mark, 0 unmark.
void MarkAuxSendersForBounce(ProjektInfo* project, SampleInfo* aux, int mode);
void ClearAuxFedState(ProjektInfo* project, SampleInfo* bus);
void ClearTrackBounceFlags(ProjektInfo* project);

// BouncingIntern with the bounce bits of Flags (0x1030) and Flags2 (0xE0) cleared for the call.
ProjektInfo* BounceWithPlainOptions(ProjektInfo* project, std::string* path, int whole, int keep, int open,
                                    AudioExporter* exporter, int exportKind, int floatOutput, int monoMode, int32_t options);
// The frames of a temporary bounce: the last object's end (the project length when
// that is not below it, or 0), cut so that the file stays below 2 GB (message 1038).
int64_t TempBounceLength(ProjektInfo* project, int floatOutput, bool* truncated);
// Bounces a virtual project into a temporary wave file for an export; the result or none.
ProjektInfo* BounceToTempFile(ProjektInfo* project, int floatOutput);
// Closes a temporary bounce and deletes its file.
void DeleteTempBounce(ProjektInfo* wave);
