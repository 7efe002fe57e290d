// The file openers the views use (see OneTrackViewIo.h).
#include "edit/OneTrackViewIo.h"

#include "storage/OpenAudio.h"

ProjektInfo* OpenAudioFileAsProjekt(const std::string& path) {
    return OpenWaveProjekt(path.c_str(), nullptr, OPEN_AUDIO, 1, nullptr, nullptr, nullptr, 0);
}
