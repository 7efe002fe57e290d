// Link fallbacks for the sample-file header functions that the wave-file code
// and the page cache call. They are weak: once the engine defines these
// functions, this file is to be deleted (a weak definition here would otherwise
// keep the engine's from being linked into this suite).
#include "engine/WaveFile.h"

__attribute__((weak)) int WriteWaveHeader(SampleInfo*, MmioHandle) { return 1; }
__attribute__((weak)) int ReadWaveHeader(SampleInfo*, MmioHandle, int) { return 1; }
__attribute__((weak)) int FinishSampleFile(SampleInfo*, ProjektInfo*, int64_t, int) { return 1; }
