// References of a project's effects to its spectrum cache: the room simulators and
// valve amplifiers name their cached spectra by id (parameter 1021).
#pragma once

#include <cstdint>

struct ProjektInfo;
struct PlayListEntry;

// Every room simulator or valve amplifier of the project (master chain, then each
// track's effects, then each object's) whose id names no cache entry gets -1: it
// analyses its response again instead of taking another effect's spectra.
void ValidateCacheReferences(ProjektInfo* pi);
// AddRef (or Release) of the ids of the room simulators and valve amplifiers in the
// object's chain; a released effect forgets its id. Whether any was found.
bool AddObjectCacheRefs(ProjektInfo* pi, PlayListEntry* object);
bool ReleaseObjectCacheRefs(ProjektInfo* pi, PlayListEntry* object);
// AddRef and Release on the project's cache; false without one.
bool AddProjectCacheRef(ProjektInfo* pi, int32_t id);
bool ReleaseProjectCacheRef(ProjektInfo* pi, int32_t id);
