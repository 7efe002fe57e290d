// The storage calls of the project windows in one place (the storage headers of
// project files and file identification number their type codes differently).
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"

// The type code of a file by its content: -1 when it cannot be opened.
int32_t IdentifyFileType(const std::string& windowsPath);
ProjektInfo* LoadProjectFile(const std::string& path, int showWindow, int addToRecent, int finish, uint32_t flags);
int SaveProjectFile(ProjektInfo* pi, const std::string& path);
int SaveWaveProjectFile(ProjektInfo* pi);
ProjektInfo* OpenWaveProjectFile(const std::string& path, int openKind, const char* sourcePath, int insert);

// Codes used by the file-opening rules.
constexpr int32_t kTypeOldHdp = 32, kTypeOldRap = 37, kTypeAiff = 43, kTypeWave = 40, kTypeCompressed = 52,
                  kTypeMidi0 = 48, kTypeMidi2 = 50, kTypeVip = 100, kTypeHdp = 101, kTypeRap = 102, kTypeObject = 103;
