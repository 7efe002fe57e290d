// Opening an audio file by its identified type (see AudioFileOpen.h).
#include "app/commands/AudioFileOpen.h"

#include "engine/files/WaveFile.h"
#include "platform/os/files/Path.h"
#include "storage/wave/Aiff.h"
#include "storage/open/AiffImport.h"
#include "storage/open/OpenAudio.h"
#include "storage/project/WaveProjektHeader.h"

ProjektInfo* OpenAudioFileByType(const char* path) {
    if (!path || plat::os::FileSizeWin(path) < 0) return nullptr;
    // One look at the file tells the kinds apart: the header file of a wave project
    // (RIFF "SHDP"/"SRAP") is read as that project, AIFF and AIFC go through the import.
    bool aiff = false;
    if (MmioHandle h = OpenWaveFile(path, MMIO_READ, 0)) {
        ProjektInfo* pi = LoadWaveProjektFrom(path, h);
        AiffHeader header{};
        aiff = !pi && ParseAiffFile(h, &header);
        CloseWaveFile(h);
        if (pi) return pi;
    }
    if (aiff) return ImportAiffFile(nullptr, path);
    return OpenWaveProjekt(path, nullptr, OPEN_AUDIO, 0, nullptr, nullptr, nullptr, 0);
}
