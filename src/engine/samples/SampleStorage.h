// What the sample records need of the page cache and of sample files; the page
// cache and the wave-file primitives provide these.
#pragma once

#include "engine/Records.h"

// Detaches a block's cache page before the block changes size: a page in use
// fails (reported), a dirty page is written first; 1 on success.
int DetachBlockPage(SampleInfo* si, BlockEntry* be, const char* caller);
// Drops a removed block's page: its dirty mark is cleared and the page freed.
void DropBlockPage(BlockEntry* be);
// Follows a cut block's end into its cache page.
void TrimBlockPage(BlockEntry* be);
int WriteAllPagesForSI(ProjektInfo* pi, SampleInfo* si, int finish);
void FreeAllPagesForSI(SampleInfo* si);

int FileSampleInfo(ProjektInfo* pi, SampleInfo* si, int64_t length, int32_t bits, char* fileName, uint32_t flags,
                   SampleRequest* req);
int OpenWaveProjektSample(ProjektInfo* pi, SampleInfo* si, int64_t length, int32_t bits, char* fileName,
                          uint32_t flags, SampleRequest* req);
// Sets the size of a sample's file to hold `values` values; 1 on success.
int SetSampleFileSize(SampleInfo* si, int64_t values);
// Finishes and closes a sample's file and frees its extension.
void ReleaseSampleFile(SampleInfo* si, ProjektInfo* pi);
// Keeps `reader` (of kind `readerKind`) as the sample's reader, releasing an old one,
// and marks the sample (and the project's sample flags) as read through it.
void KeepSampleReader(ProjektInfo* pi, SampleInfo* si, AudioReader* reader, int32_t readerKind);

// What the WAV chunk writers of the storage layer provide (marker chunks, "bext",
// the Broadcast Wave description); each hook may be left empty.
struct SampleFileHooks {
    void (*writeMarkerChunks)(SampleInfo* si, ProjektInfo* pi, MmioHandle h) = nullptr;
    // Whether the project's marker chunks differ from those its file held when it was
    // read; closing with "store markers" rewrites the file's chunks only then.
    int (*markerChunksChanged)(ProjektInfo* pi) = nullptr;
    // The project's marker chunks were written into its own file: they are what the
    // file holds from now on.
    void (*markerChunksStored)(ProjektInfo* pi) = nullptr;
    // Writes the track's "bext" at the handle's position (pi: the project of the
    // track, for the time reference; may be null).
    void (*writeBextChunk)(SampleInfo* si, ProjektInfo* pi, MmioHandle h) = nullptr;
    void (*fillBextInfo)(SampleInfo* si, ProjektInfo* pi) = nullptr;
    // Makes and opens the reader of a reader-based sample's file and keeps it in the
    // sample (AttachSampleReader); 0 when none could be made. Empty: the sample reads
    // as silence.
    int (*attachSampleReader)(ProjektInfo* pi, SampleInfo* si, const char* fileName) = nullptr;
};
SampleFileHooks& GetSampleFileHooks();
