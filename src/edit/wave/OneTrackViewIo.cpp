// The file openers the views use (see OneTrackViewIo.h).
#include "edit/wave/OneTrackViewIo.h"

#include "storage/open/OpenAudio.h"

ProjektInfo* OpenAudioFileAsProjekt(const std::string& path) {
    return OpenWaveProjekt(path.c_str(), nullptr, OPEN_AUDIO, 1, nullptr, nullptr, nullptr, 0);
}
