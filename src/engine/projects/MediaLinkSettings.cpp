// The program-wide Media Link settings (see MediaLinkSettings.h).
#include "engine/projects/MediaLinkSettings.h"

#include <algorithm>
#include <cstring>

#include "engine/Records.h"

// A single static record, made on first use, holds the settings; the two copy functions move them
// between it and a project, leaving ml_SecondFile alone, while the time calculation reads only the
// project.
MediaLinkSettings& GetMediaLinkSettings() {
    static MediaLinkSettings s{{}, {}, 0, 0, 1.0};
    return s;
}

void CopyMediaLinkToProject(ProjektInfo* pi) {
    if (!pi) return;
    const MediaLinkSettings& s = GetMediaLinkSettings();
    std::memset(pi->pi_LinkFile, 0, sizeof pi->pi_LinkFile);
    std::memcpy(pi->pi_LinkFile, s.ml_File, strnlen(s.ml_File, sizeof s.ml_File));
    // The project keeps its own bit 0x4: 0x4 here and 0x3 in the settings give 0x7.
    pi->pi_LinkFlags = (pi->pi_LinkFlags & 0x4u) | (s.ml_Flags & ~0x4u);
    pi->pi_LinkOffset = s.ml_Offset;
    pi->pi_LinkRatio = s.ml_Ratio;
    pi->pi_CdWord = 8;
}

void CopyMediaLinkFromProject(const ProjektInfo* pi) {
    if (!pi) return;
    MediaLinkSettings& s = GetMediaLinkSettings();
    std::memset(s.ml_File, 0, sizeof s.ml_File);
    // At most 119 characters are taken, so the cleared last byte still ends the name.
    std::memcpy(s.ml_File, pi->pi_LinkFile, std::min(strnlen(pi->pi_LinkFile, sizeof pi->pi_LinkFile), sizeof s.ml_File - 1));
    s.ml_Flags = (s.ml_Flags & 0x4u) | (pi->pi_LinkFlags & ~0x4u);
    s.ml_Offset = pi->pi_LinkOffset;
    s.ml_Ratio = pi->pi_LinkRatio;
}

double MediaLinkTimeMs(const ProjektInfo* pi) {
    if (!pi) return 0;
    int32_t pos = std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
    if (pos >= pi->pi_Length) pos = 0;
    const int32_t rate = pi->pi_SampleRate > 0 ? pi->pi_SampleRate : 44100;
    const double ratio = pi->pi_LinkRatio != 0 ? pi->pi_LinkRatio : 1.0;
    // Ratio 1.0, position 44100, offset 22050 and rate 44100 give 1500 ms.
    return (ratio * pos + pi->pi_LinkOffset) * 1000.0 / rate;
}
