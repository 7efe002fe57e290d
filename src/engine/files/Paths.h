// Paths, extensions and names: joining and splitting Windows-form paths, the
// extension rules of projects, tracks and side files, unique names and the
// program's folders. File dialogs and window text fitting live with the windows.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"

// Source format flags (high bits of the sample kind flags).
constexpr uint32_t SFF_MP3 = 0xA0000000, SFF_AIFF = 0x28000000, SFF_OGG = 0x22000000, SFF_MPEG = 0x20800000;

void JoinPath(const std::string& folder, const std::string& name, std::string* out);
const char* MakePath(const std::string& folder, const std::string& name);  // in the shared path buffer
void SplitFolderAndName(const std::string& path, std::string* folder, std::string* name);
void GetFolderPart(const std::string& path, std::string* out);
void GetNamePart(const std::string& path, std::string* out);
const char* GetFolderOf(const std::string& path);
void SplitFolderPath(const std::string& path, std::string* drive, std::string* dir, std::string* name,
                     std::string* ext);
void AddBackslash(std::string* path);

// Attributes: read-only 0x1, hidden 0x2, system 0x4, directory 0x10, archive 0x20.
int GetFileAttributesSafe(const std::string& path, uint32_t* attributes);
int SetFileAttributesSafe(const std::string& path, uint32_t attributes);

void SetFileExtension(std::string* path, const char* extension, int flag);
void SetExtensionHDP(std::string* path, int flag);
void SetExtensionRAP(std::string* path, int flag);
void SetExtensionWAV(std::string* path, int flag);
void SetExtensionMP3(std::string* path, int flag);
void SetExtensionAIF(std::string* path, int flag);
void SetExtensionOGG(std::string* path, int flag);
void SetExtensionMID(std::string* path, int flag);
void SetExtensionVIP(std::string* path, int flag);
void SetExtensionASC(std::string* path, int flag);
void SetExtensionTCX(std::string* path, int flag);
void SetExtensionTOC(std::string* path, int flag);
void SetExtensionMPG(std::string* path, int flag);
void SetExtensionAVI(std::string* path, int flag);
void SetExtensionOBJ(std::string* path, int flag);
void SetExtensionEDL(std::string* path, int flag);
void SetExtensionMIX(std::string* path, int flag);

// The extension of a path with its dot ("" when none).
std::string GetExtension(const std::string& path);

uint32_t GetSourceFormatFlags(const std::string& path);
int IsWaveProjektFile(const std::string& path);
void SetProjektExtension(std::string* path, uint32_t flags);
void SetProjektExtensionByKind(std::string* path, int32_t readerKind);
void SetPeakFileExtension(std::string* path, uint32_t flags, ProjektInfo* pi);
void SetPeakFileExtensionByKind(std::string* path, int32_t readerKind, ProjektInfo* pi);

const char* GetProjektFileName(ProjektInfo* pi);
const char* GetProjektTitle(ProjektInfo* pi);
void BuildTrackFileName(const std::string& folder, const std::string& name, int32_t index, std::string* out,
                        uint32_t flags, int32_t trackCount, const char* givenName, const char* sourceName);
void BuildPeakFileName(const std::string& folder, const std::string& name, int32_t index, std::string* out,
                       uint32_t flags);
void BuildTrackAltName(const std::string& path, int32_t index, std::string* out, uint32_t flags, int oneTrack);
void BuildSideFileName(const std::string& path, int32_t index, std::string* out, uint32_t flags);

void MakeUniqueFileName(ProjektInfo* pi, std::string* name, const std::string& folder, const char* extension,
                        int folderCheck);
int32_t NextFreeNumber(const std::string& base);
// Appends "_FX" and, with date naming, the effect's name and the date and time, or,
// with numbering, the next free three-digit number; then ".WAV".
std::string AppendFxSuffix(const std::string& name, int32_t number, int32_t effectType);
// The file that receives audio rendered with an effect from `model`: next to the model,
// else in the other project's folder, else in the temporary folder. 1 with *out set.
int BuildFxFileName(ProjektInfo* model, std::string* out, int32_t number, int retry, ProjektInfo* other,
                    int32_t effectType);
int RemoveDotsFromName(std::string* path);
int RemoveInvalidChars(std::string* text);
void CutAtLineBreak(std::string* text);
void TrimTrailingBlanks(std::string* text);

// The program's folders (Windows form, trailing backslash).
// "<product> Temporary Files\" under TempFilePath (the system temporary folder when that is empty)
const char* GetTempFolder();
const char* GetAudioFolder();
void GetProjectFilesFolder(std::string* out);

// The substitute file in the temporary folder for a file that cannot be made where named.
std::string SubstituteFileName(const std::string& requested);
