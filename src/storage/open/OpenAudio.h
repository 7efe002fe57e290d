// Opening and importing audio files: a file opened as a RAM project, a hard-disk
// wave project or a wave file by its FileTypeCode; wave projects built from the
// detected format (with the old pre-RIFF headers); the import of any recognised or
// raw file into a new project with conversion; the repair of damaged channel-file
// headers; a wave project placed as an object in a virtual project.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"
#include "storage/FileIdentify.h"

// Open kinds.
constexpr int OPEN_RAM = 1, OPEN_HD = 2, OPEN_MIDI = 8, OPEN_AUDIO = 32;
// BuildWaveProjekt modes.
constexpr uint32_t BUILD_OLD_RAM = 1, BUILD_OLD_HD = 2, BUILD_WAVE = 32, BUILD_DECODED = 0x20000020, BUILD_RAW = 0x2000;

// Conversions of ReadSampleData.
constexpr int CONV_AS_STORED = 0, CONV_UNSIGNED8 = 1, CONV_SWAP16 = 2, CONV_INT32 = 3;

ProjektInfo* OpenWaveProjekt(const char* path, void* parent, int openKind, int showErrors, ProjektInfo* fill,
                             ProjektInfo* target, const char* sourcePath, int insert);
ProjektInfo* OpenHDWaveProjekt(ProjektInfo* target, std::string* path, MmioHandle* handle, void* parent,
                               const char* sourcePath);
int RepairChannelFileHeaders(const char* headerPath, const struct WaveProjektHeaderInfo& header);
ProjektInfo* BuildWaveProjekt(ProjektInfo* target, MmioHandle h, void* parent, uint32_t mode, const char* path,
                              ProjektInfo* fill);
ProjektInfo* ImportAudioFile(ProjektInfo* target, const char* path, int askStorage, ProjektInfo* view, int identify,
                             int keepSource);

// Reads the file's remaining data into the first track in the layout of `code`.
int ReadProjektData(ProjektInfo* pi, MmioHandle h, FileTypeCode code, const char* path);
// Fills a sample from the file at its position with a conversion; 1 unless a read or
// write failed or the run was cancelled.
int ReadSampleData(ProjektInfo* pi, SampleInfo* si, MmioHandle h, const char* path, int conversion);
// Packed 24-bit (bits 24) or right-aligned 20-bit (bits 20) values to floats.
int ImportPacked24(SampleInfo* si, MmioHandle h, const char* path, int bits, int littleEndian);

// Reads the ranges and markers of an old hard-disk wave-project header from the
// handle's position (after the 36 bytes of magic, kind and format); 0 on a short read.
int ReadOldRangeAndMarkerLists(ProjektInfo* pi, MmioHandle h);
// The 9476-byte header tail that ends every file of the older formats (display
// sections, draw mode, rate, tempo, link, master bus): read from the file's end and
// applied to the project; 0 when the file is too short for it.
int ReadOldHeaderTail(ProjektInfo* pi, MmioHandle h);
// Adds the range "Take1" over the whole project when the first track has Broadcast
// Wave data.
void AddTakeRange(ProjektInfo* pi);

// A target wave file for an import to hard disk: asked for in the folder
// ConversionFolderFor proposes (or, without a dialog, the first free name beside the
// source), different from the source and not open; an existing one is overwritten
// when the user agrees. The chosen folder is remembered for file kind `kind`. Empty when the user cancelled. `numbered`: the dialog suggests the source's name with the first
// two-digit number free in that folder ("name01.WAV").
std::string ChooseImportTarget(const std::string& source, int kind, bool numbered = false);
// The folder a converted copy of `source` is proposed in: the source's own folder, or
// the user's music folder (home) when files cannot be made there.
std::string ConversionFolderFor(const std::string& source);
PlayListEntry* InsertWaveIntoVirtualProjekt(ProjektInfo* wave, ProjektInfo* vip, void* caller, FileTypeCode code,
                                            uint32_t flags);
