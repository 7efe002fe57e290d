// The drum map file reader (".map" text) as a libFuzzer target: whatever the text,
// every row order stays a drum row, names stay within the map's name field, channels
// within -1..15, and saving the map and reading it back gives the same text.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "engine/Records.h"
#include "midi/editor/DrumMap.h"
#include "midi/editor/DrumMapFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto* project = static_cast<ProjektInfo*>(::operator new(sizeof(ProjektInfo)));
    std::memset(static_cast<void*>(project), 0, sizeof(ProjektInfo));
    DrumMap* map = CreateDrumMap(project);
    if (!map) std::abort();
    ApplyDrumMapFileText(map, std::string(reinterpret_cast<const char*>(data), size));
    for (int s = 0; s < 128; ++s) {
        if (map->rowOrder[s] > 127) std::abort();
        const DrumMapEntry* e = map->entries[s];
        if (!e || e->name.size() > 63 || e->outputChannel < -1 || e->outputChannel > 15 || e->outputPitch > 127)
            std::abort();
    }
    const std::string text = DrumMapFileText(map);
    DrumMap* again = CreateDrumMap(project);
    if (!again) std::abort();
    ApplyDrumMapFileText(again, text);
    if (DrumMapFileText(again) != text) std::abort();
    FreeProjectDrumMaps(project);
    ::operator delete(project);
    return 0;
}
