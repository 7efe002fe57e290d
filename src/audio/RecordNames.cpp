// Record file names of tracks (see RecordNames.h).
#include "audio/RecordNames.h"

#include <cstdio>

#include "engine/Lists.h"
#include "engine/Paths.h"

void BuildRecordFileName(ProjektInfo* pi, const std::string& path, std::string* out, int32_t index, uint32_t flags,
                         int stereo) {
    if (!pi || !out) return;
    std::string folder, name;
    SplitFolderAndName(path, &folder, &name);
    SetFileExtension(&name, "", 1);
    const SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
    const bool stereoForm = stereo || (first && (first->si_Flags & SF_STEREO));
    char number[16];
    std::snprintf(number, sizeof number, stereoForm ? "%02d" : "%02dM", index < 0 ? 0 : index);
    *out = folder + name + number + ((flags & 0x2) ? ".HDP" : ".RAP");
}
