// Drum map files (".map"): one private-profile section "MAP" with the keys of every
// drum row that has an entry (Pitch, InstrName, grids, OutPitch, OutChan with the row
// appended), written and read as the drum map editor's Save and Load do.
#pragma once

#include <cstdint>
#include <string>

struct DrumMap;
struct ProjektInfo;

// The file's text (CR LF lines), rows in ascending order.
std::string DrumMapFileText(const DrumMap* map);
// Writes the file through a temporary and a rename (the old file stays whole until the
// new one is). false with *error naming the file and the reason.
bool SaveDrumMapFile(const DrumMap* map, const std::string& path, std::string* error);
// Applies a file's text to a map: rows of a "Pitch" outside 0..127, or naming a pitch
// an earlier row named, are skipped; names are cut to the map's 63 characters; text
// where a number belongs reads 0. Returns the number of rows skipped or cut.
int32_t ApplyDrumMapFileText(DrumMap* map, const std::string& text);
// A new map of the project named after the file (cut at its first ".map" or ".MAP"),
// filled from it; none with *error naming the file and the reason when it cannot be
// read (the project keeps no half-made map).
DrumMap* LoadDrumMapFile(ProjektInfo* project, const std::string& path, std::string* error);
// The map name a chosen file name gives.
std::string DrumMapNameOfFile(const std::string& fileName);
