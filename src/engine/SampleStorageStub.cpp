// Placeholder for the sample-file functions until they are built.
#include "engine/SampleStorage.h"

int FileSampleInfo(ProjektInfo*, SampleInfo*, int64_t, int32_t, char*, uint32_t, SampleRequest*) { return 0; }
int OpenWaveProjektSample(ProjektInfo*, SampleInfo*, int64_t, int32_t, char*, uint32_t, SampleRequest*) { return 0; }
int SetSampleFileSize(SampleInfo*, int64_t) { return 1; }
void ReleaseSampleFile(SampleInfo* si, ProjektInfo*) { (void)si; }
