// Placeholder for the page cache until it is built: samples without pages never
// reach these.
#include "engine/PageCache.h"
#include "engine/SampleStorage.h"

int DetachBlockPage(SampleInfo*, BlockEntry* be, const char*) {
    if (be) be->be_Page = nullptr;
    return 1;
}
void DropBlockPage(BlockEntry* be) {
    if (be) be->be_Page = nullptr;
}
void TrimBlockPage(BlockEntry*) {}
int WriteAllPagesForSI(ProjektInfo*, SampleInfo*, int) { return 1; }
void FreeAllPagesForSI(SampleInfo*) {}
void FreeAllPages() {}
