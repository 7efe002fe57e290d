// The record file name of a track: the project path's folder and name with the track
// number, and the extension of the record destination.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"

// out = the path's folder + its name + the index as two digits ("M" after it for a
// mono track unless `stereo` is set or the project's first track is stereo) + ".HDP"
// with kind flag 0x2 (file on disk), else ".RAP". Nothing without a project.
void BuildRecordFileName(ProjektInfo* pi, const std::string& path, std::string* out, int32_t index, uint32_t flags,
                         int stereo);
// The same with the mono mark decided by `stereo` alone (no project to look at).
void BuildRecordFileName(const std::string& path, std::string* out, int32_t index, uint32_t flags, int stereo);

// The last number in a name: value -1 returns it, -2 writes it + 1, other values are
// written in its place (the text after the number is kept). -1 when the name holds no
// digit (nothing changes); else the number written (or read).
int SetNumberSuffix(std::string* name, int32_t value);
// n for a name made of "Take" (any case) and a decimal number n, else 0.
int32_t TakeNumberOfName(const std::string& name);
// The same for an object's name (0 for none).
int32_t TakeNumberOfObject(const PlayListEntry* object);
// The next take colour (0x00BBGGRR): blue + 16 while blue < 0xE1, else green + 16
// while green < 0xE1, else red + 16.
uint32_t NextTakeColour(uint32_t colour);
// 1 when the pointer is an open wave project (bit 0 of `which`) or virtual project (bit 1).
int IsKnownProjekt(const void* pointer, int which);

// The highest n of any name "Take"n among the project's markers, stored ranges and
// the objects of its tracks; with `nested` the source wave projects of a virtual
// project's objects count too.
int32_t HighestTakeNumber(ProjektInfo* pi, int nested);
// The colour of a take: palette entry (20 + 16 x side + counter) mod 256 of the
// program's palette, or 0x804000 without one.
uint32_t TakeColour(int32_t side, int32_t counter);

// The take name of the next take and the take number used without a project.
std::string& TakeName();
int32_t& TakeNumber();
// mode -1 rewrite the name with the current number, -2 take the number from an
// edited name, 0 initialise, above 0 advance to the next take.
void UpdateTakeName(ProjektInfo* pi, int32_t mode);

// The record file name (name part and project-file extension) of a track: the
// track's file name part with the suffix of the sample format ("%s", "%sM", "%s_24",
// "%s_M24", "%s_32", "%s_M32"), numbered with the take ("_T%03d") when taken or with
// "Each Record Take in a new file". mode 0 look-up, 1 a new record file, 2 a further
// file of the same take. `taken` says whether a name is in use (an open project or a
// file of the record folder); empty: nothing is taken.
void BuildTrackRecordFileName(ProjektInfo* pi, std::string* out, int32_t trackIndex, uint32_t formatFlags, int stereo,
                              int mode, bool (*taken)(const std::string& name) = nullptr);

// The objects of a virtual project (0 for anything else or a project without tracks):
// without `source` and `missingKey` all objects; else those whose source is `source`,
// or whose source is missing and whose missing-file position (load index) is
// `missingKey`.
int32_t CountObjectsUsingProjekt(ProjektInfo* vip, ProjektInfo* source, int32_t missingKey);
// The objects of a virtual project whose sample has a wave kind bit (0x8023) and
// whose source project holds a valid tempo (2 to 240 BPM).
int32_t CountObjectsWithTempo(ProjektInfo* vip);
