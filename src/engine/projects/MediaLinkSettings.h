// The Media Link settings of the whole program (used while no project carries them,
// as when recording), and their copy into and out of a project.
#pragma once

#include <cstdint>

struct ProjektInfo;

struct MediaLinkSettings {
    char ml_File[120];
    char ml_SecondFile[120];
    uint32_t ml_Flags;   // the project's link flags (bit 0 plays the file with the project)
    int32_t ml_Offset;   // file start in samples
    double ml_Ratio;     // correction factor
};
MediaLinkSettings& GetMediaLinkSettings();

// Linked file, flags without bit 0x4 (the media is open), file start and correction
// factor; copying into a project also sets its CD-mode word to 8.
void CopyMediaLinkToProject(ProjektInfo* pi);
void CopyMediaLinkFromProject(const ProjektInfo* pi);

// Media time of a project's play start in ms: (correction x position + file start) x
// 1000 / rate, the position being the smaller range edge (0 at or past the end).
double MediaLinkTimeMs(const ProjektInfo* pi);
