// Placeholder for the page cache and sample-file primitives until they are built:
// samples without a file never reach these.
#include "engine/SampleStorage.h"

int DetachBlockPage(SampleInfo*, BlockEntry* be, const char*) {
    if (be) be->be_Page = nullptr;
    return 1;
}
void DropBlockPage(BlockEntry* be) {
    if (be) be->be_Page = nullptr;
}
void TrimBlockPage(BlockEntry*) {}
int WriteAllPagesForSI(SampleInfo*, int) { return 1; }
void FreeAllPagesForSI(SampleInfo*) {}
int FileSampleInfo(ProjektInfo*, SampleInfo*, int64_t, int32_t, char*, uint32_t, SampleRequest*) { return 0; }
int OpenWaveProjektSample(ProjektInfo*, SampleInfo*, int64_t, int32_t, char*, uint32_t, SampleRequest*) { return 0; }
int SetSampleFileSize(SampleInfo*, int64_t) { return 1; }
void ReleaseSampleFile(SampleInfo* si, ProjektInfo*) { (void)si; }
