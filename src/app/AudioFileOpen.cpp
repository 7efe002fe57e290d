// Opening an audio file by its identified type (see AudioFileOpen.h).
#include "app/AudioFileOpen.h"

#include "platform/os/Path.h"
#include "storage/AiffImport.h"
#include "storage/OpenAudio.h"
#include "storage/WaveProjektHeader.h"

ProjektInfo* OpenAudioFileByType(const char* path) {
    if (!path || plat::os::FileSizeWin(path) < 0) return nullptr;
    // The header file of a wave project (RIFF "SHDP"/"SRAP") is read as that project.
    if (ProjektInfo* pi = LoadWaveProjektFile(path)) return pi;
    if (CanImportWithQuickTime(path)) return ImportAiffFile(nullptr, path);
    return OpenWaveProjekt(path, nullptr, OPEN_AUDIO, 0, nullptr, nullptr, nullptr, 0);
}
