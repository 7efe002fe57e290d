// The storage calls of the project windows.
#include "view/arrangement/StorageBridge.h"

#include "engine/files/WaveFile.h"
#include "storage/FileIdentify.h"
#include "storage/open/OpenAudio.h"
#include "storage/wave/WavWrite.h"

// Adapts the storage layer to the project windows: load, save and wave-open requests are passed on
// with some arguments fixed, and a file's type is found by opening it for reading and checking it.
ProjektInfo* LoadProjektFile(const std::string& path, int showWindow, int addToRecent, int finish, uint32_t loadFlags);
ProjektInfo* SaveProjektFile(ProjektInfo* pi, const std::string& path, int force, int openMode);

int32_t IdentifyFileType(const std::string& path) {
    MmioHandle h = OpenWaveFile(path, MMIO_READ, 0);
    if (!h) return -1;
    const int32_t type = CheckFile(&h, path.c_str(), 0);
    // CheckFile gets the handle's address and can change it, so the handle is tested again and
    // closed if it is still set.
    if (h) CloseWaveFile(h);
    return type;
}

ProjektInfo* LoadProjectFile(const std::string& path, int showWindow, int addToRecent, int finish, uint32_t flags) {
    return LoadProjektFile(path, showWindow, addToRecent, finish, flags);
}

// The returned project pointer is reduced to 1 for success or 0 for null.
int SaveProjectFile(ProjektInfo* pi, const std::string& path) { return SaveProjektFile(pi, path, 1, 0) ? 1 : 0; }

int SaveWaveProjectFile(ProjektInfo* pi) { return SaveWaveProjekt(pi); }

ProjektInfo* OpenWaveProjectFile(const std::string& path, int openKind, const char* sourcePath, int insert) {
    return OpenWaveProjekt(path.c_str(), nullptr, openKind, 1, nullptr, nullptr, sourcePath, insert);
}
