// The spectrum cache in project files: LIST "spnl" with one "spne" record per
// cached data set; saving turns temporary data into data files beside the project.
#pragma once

#include "storage/project/LoadSave.h"
#include "storage/project/ProjectFile.h"

// Writes the project's cache list (nothing without a cache); 1, or 0 on a write failure.
int WriteSpectrumCacheList(ProjectWriter* w, ProjektInfo* pi);
// Reads a LIST "spnl" into the project's cache (made when missing); 1.
int ReadSpectrumCacheList(ProjectLoad* ld, ProjektInfo* pi, const RiffChunk& list);
