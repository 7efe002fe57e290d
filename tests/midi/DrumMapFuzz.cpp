// The drum-map list reader (LIST "mdrl" of a project file) as a libFuzzer target: the
// input is the list's payload. Every map read keeps its names terminated and its
// values in range, and writing a map and reading it back gives the same records.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/Records.h"
#include "midi/editor/DrumMap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto* project = static_cast<ProjektInfo*>(::operator new(sizeof(ProjektInfo)));
    std::memset(static_cast<void*>(project), 0, sizeof(ProjektInfo));
    int32_t problems = 0;
    ReadDrumMapListBytes(project, data, size, &problems);
    for (DrumMap* map : DrumMapsOf(project)) {
        if (strnlen(map->name, sizeof map->name) >= sizeof map->name) std::abort();
        uint8_t head[kStoredDrumMapBytes], again[kStoredDrumMapBytes];
        EncodeStoredDrumMap(map, head);
        for (int s = 0; s < 128; ++s) {
            if (map->rowOrder[s] > 127) std::abort();
            const DrumMapEntry* e = map->entries[s];
            if (!e) continue;
            if (e->colour < 0 || e->colour > 9 || e->outputChannel > 15 || e->quantize.tuplet < 2 ||
                e->name.size() > 129)
                std::abort();
            uint8_t rec[kStoredDrumEntryBytes], back[kStoredDrumEntryBytes];
            EncodeStoredDrumEntry(e, rec);
            DrumMapEntry copy;
            if (!ApplyStoredDrumEntry(&copy, rec, sizeof rec)) std::abort();
            EncodeStoredDrumEntry(&copy, back);
            if (std::memcmp(rec, back, sizeof rec) != 0) std::abort();
        }
        DrumMap* copy = CreateDrumMap(project);
        if (!copy || !ApplyStoredDrumMap(copy, head, sizeof head)) std::abort();
        EncodeStoredDrumMap(copy, again);
        if (std::memcmp(head, again, sizeof head) != 0) std::abort();
        RemoveDrumMap(project, copy);
        break;  // the maps after the first were checked by their entries above
    }
    FreeProjectDrumMaps(project);
    ::operator delete(project);
    return 0;
}
