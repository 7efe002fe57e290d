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

// The last number in a name: value -1 returns it, -2 writes it + 1, other values are
// written in its place (the text after the number is kept). -1 when the name holds no
// digit (nothing changes); else the number written (or read).
int SetNumberSuffix(std::string* name, int32_t value);
// n for a name made of "Take" (any case) and a decimal number n, else 0.
int32_t TakeNumberOfName(const std::string& name);
// The next take colour (0x00BBGGRR): blue + 16 while blue < 0xE1, else green + 16
// while green < 0xE1, else red + 16.
uint32_t NextTakeColour(uint32_t colour);
// 1 when the pointer is an open wave project (bit 0 of `which`) or virtual project (bit 1).
int IsKnownProjekt(const void* pointer, int which);
