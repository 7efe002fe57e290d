// Wave-file primitives: multimedia file wrappers with the engine's retries and
// messages, byte access to a file-based sample's data (ReadPosition and
// WritePosition), and samples whose data continue beyond 2 GB in .W01, .W02, ...
// Names are Windows-form paths.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"

// Multimedia open modes (see platform/os/files/Mmio.h).
using plat::os::MMIO_CREATE;
using plat::os::MMIO_DELETE;
using plat::os::MMIO_EXIST;
using plat::os::MMIO_READ;
using plat::os::MMIO_READWRITE;
using plat::os::MMIO_WRITE;

MmioHandle OpenWaveFile(const std::string& name, uint32_t mode, int show);
int CloseWaveFile(MmioHandle h);
int64_t SeekWaveFile(MmioHandle h, int64_t offset, int origin);  // 1 start, 2 current, 3 end
int64_t ReadWaveFile(MmioHandle h, void* buffer, int64_t count);
int64_t ReadWaveFileChecked(MmioHandle h, void* buffer, int64_t count);
int64_t WriteWaveFile(MmioHandle h, const void* buffer, int64_t count, const std::string& name, int show);
int DeleteWaveFile(const std::string& name, int show);
int MoveOrCopyFile(const std::string& source, const std::string& target);
int RenameWaveFile(const std::string& source, const std::string& target, int ask, int quiet);
// handleSlot: a handle that is closed and reopened around the change, or none.
int64_t SetFileLength(MmioHandle* handleSlot, int64_t length, const std::string& name, int show);
int64_t GetLargeWaveFileSize(const std::string& name);
int32_t OpenWaveFileCount();

int MovePosition(SampleInfo* si, void* buffer, int64_t count, int64_t position, int mode);
int ReadPosition(SampleInfo* si, void* buffer, int64_t count, int64_t position);
int WritePosition(SampleInfo* si, const void* buffer, int64_t count, int64_t position);
int64_t ReadSampleData(SampleInfo* si, void* buffer, int64_t position, int64_t count, int show, int direct);
int64_t WriteSampleData(SampleInfo* si, const void* buffer, int64_t position, int64_t count, int show);
// Where ReadSampleData finds the data bytes [position, position + *count) of a sample
// with one read of an open file (no reader, no split parts): the handle and its
// offset, for a positional read (MmioReadAt) that yields the same bytes, with *count
// cut to the end of the data; false when the bytes are not had that way.
bool SampleDataFileRange(SampleInfo* si, int64_t position, int64_t* count, MmioHandle* file, int64_t* offset);
// The same for a read made ahead by an offline render, which also reads a sample read
// through a reader whose values lie packed in its file (RawLayout): *fileBytes bytes
// at *offset, which the reader's ConvertRaw turns into the data (*reader set; for a
// plain file *reader is none and *fileBytes is *count). Whole frames of mono or stereo
// samples only.
bool SampleDataReadAheadRange(SampleInfo* si, int64_t position, int64_t* count, MmioHandle* file, int64_t* offset,
                              int64_t* fileBytes, AudioReader** reader);

std::string ContinuationFileName(const std::string& mainName, int index);
MmioHandle LargeWave_GetHandle(SampleInfo* si, int64_t position, int64_t* left, int create, std::string* name);
int EnsureContinuationFiles(SampleInfo* si, int64_t position, int create, int presize);
int InitLargeWave(SampleInfo* si, int64_t position, int create, int presize);
void CloseContinuationFiles(SampleInfo* si);
int RenameContinuationFiles(SampleInfo* si, const std::string& oldBase, const std::string& newBase);
int SetLargeWaveLength(SampleInfo* si, int64_t length);
int UpdateContinuationHeaders(SampleInfo* si, ProjektInfo* pi);
int LargeWaveIndexOf(SampleInfo* si, int64_t* position, int64_t* length);

// Sample-file headers (one-part samples and each continuation part).
int WriteWaveHeader(SampleInfo* si, MmioHandle h);
int ReadWaveHeader(SampleInfo* si, MmioHandle h, int report);
int FinishSampleFile(SampleInfo* si, ProjektInfo* pi, int64_t lengthLimit, int flag);
int ReOpenSampleFile(SampleInfo* si);
void StripKeptChunks(SampleInfo* si, uint32_t mask);

// What the read-ahead cache of the play engine provides (none until it exists).
struct SampleCacheHooks {
    void (*flushSampleCache)(SampleInfo* si) = nullptr;
};
SampleCacheHooks& GetSampleCacheHooks();
