// The sample page cache: a small pool of 256 KB pages holding blocks of file-based
// samples while virtual sample pointers walk them; released pages keep their data
// and the least recently released one is reused, written back first when dirty.
#pragma once

#include "engine/Records.h"

// The memory type of the pages' memory.
constexpr int kCachePageMemType = 6;

PageEntry* NewPageEntry(int force);
void FreePageEntry(PageEntry* pe);
PageEntry* FindUnusedPage();
PageEntry* FindOldestPage();
PageEntry* GetPage();
PageEntry* FindthisPage(VPointer* vp);
int AllocPage(VPointer* vp);
// Whether a page of the cache holds the block's data now.
bool BlockHeldByPage(BlockEntry* be);
int FreePage(VPointer* vp);
int WritePage(PageEntry* pe);
int WritePageChain(PageEntry* pe);
int FreeAllPagesForProjekt(ProjektInfo* pi);
int WriteAllPagesForProjekt(ProjektInfo* pi);
int ReReadAllPagesForSI(SampleInfo* si, int64_t newSize);
void MarkBlocksUnread(SampleInfo* si, int64_t first, int64_t last);
void MarkBlocksOnDisk(SampleInfo* si, int64_t first, int64_t last);
void MarkRangeUnread(ProjektInfo* pi, int64_t first, int64_t last);
void RestoreOtherChannel(VPointer* vp);
// Frees every page (engine shut-down); nothing is written.
void FreeAllPages();
// (WriteAllPagesForSI and FreeAllPagesForSI are declared in SampleStorage.h.)
