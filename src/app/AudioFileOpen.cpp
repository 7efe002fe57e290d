// Opening an audio file by its identified type (see AudioFileOpen.h).
#include "app/AudioFileOpen.h"

#include "platform/os/Path.h"
#include "storage/AiffImport.h"
#include "storage/OpenAudio.h"

ProjektInfo* OpenAudioFileByType(const char* path) {
    if (!path || plat::os::FileSizeWin(path) < 0) return nullptr;
    if (CanImportWithQuickTime(path)) return ImportAiffFile(nullptr, path);
    return OpenWaveProjekt(path, nullptr, OPEN_AUDIO, 0, nullptr, nullptr, nullptr, 0);
}
