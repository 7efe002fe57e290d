// Record file names of tracks (see RecordNames.h).
#include "audio/RecordNames.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "engine/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/Paths.h"

// A path name "Demo.vip" with index 3, flags 0 and a mono first track gives "Demo03M.RAP" behind
// the folder.
void BuildRecordFileName(ProjektInfo* pi, const std::string& path, std::string* out, int32_t index, uint32_t flags,
                         int stereo) {
    if (!pi || !out) return;
    std::string folder, name;
    SplitFolderAndName(path, &folder, &name);
    SetFileExtension(&name, "", 1);
    const SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
    const bool stereoForm = stereo || (first && (first->si_Flags & SF_STEREO));
    char number[16];
    // Two digits are the least width, not the most: index 120 is written in full, and the buffer
    // has room for the longest int32_t and the "M".
    std::snprintf(number, sizeof number, stereoForm ? "%02d" : "%02dM", index < 0 ? 0 : index);
    *out = folder + name + number + ((flags & 0x2) ? ".HDP" : ".RAP");
}

// Finds the last run of digits from the back. "Take07 b" with -2 splits into "Take", 7 and " b"
// and becomes "Take8 b": the new number is written without leading zeros.
int SetNumberSuffix(std::string* name, int32_t value) {
    if (!name) return -1;
    size_t end = name->size();
    while (end > 0 && !std::isdigit(static_cast<unsigned char>((*name)[end - 1]))) --end;
    if (end == 0) return -1;
    size_t begin = end;
    while (begin > 0 && std::isdigit(static_cast<unsigned char>((*name)[begin - 1]))) --begin;
    const int32_t number = std::atoi(name->substr(begin, end - begin).c_str());
    if (value == -1) return number;
    const int32_t written = value == -2 ? number + 1 : value;
    const std::string tail = name->substr(end, 255);
    *name = name->substr(0, begin) + std::to_string(written) + tail;
    return written;
}

int32_t TakeNumberOfName(const std::string& name) {
    // Five characters are the least for "take" and one digit, and make the fixed indexes below
    // valid.
    if (name.size() < 5) return 0;
    static const char kTake[] = "take";
    for (int i = 0; i < 4; ++i)
        if (std::tolower(static_cast<unsigned char>(name[static_cast<size_t>(i)])) != kTake[i]) return 0;
    if (!std::isdigit(static_cast<unsigned char>(name[4]))) return 0;
    return static_cast<int32_t>(std::strtol(name.c_str() + 4, nullptr, 10));
}

// The top byte is kept. Blue and green stop below 0xE1, so adding 16 gives at most 0xF0 and can't
// carry into the next byte; red has no such limit and is masked, so 0xF5 becomes 0x05.
uint32_t NextTakeColour(uint32_t colour) {
    const uint32_t red = colour & 0xFF, green = (colour >> 8) & 0xFF, blue = (colour >> 16) & 0xFF;
    if (blue < 0xE1) return (colour & 0xFF00FFFFu) | ((blue + 16) << 16);
    if (green < 0xE1) return (colour & 0xFFFF00FFu) | ((green + 16) << 8);
    return (colour & 0xFFFFFF00u) | ((red + 16) & 0xFF);
}

// Compares addresses and doesn't read through the pointer, so a project that may have been closed
// can be asked about.
int IsKnownProjekt(const void* pointer, int which) {
    if (!pointer || !GI) return 0;
    const EngineList* lists[2] = {&GI->gi_WaveProjects, &GI->gi_VirtualProjects};
    for (int k = 0; k < 2; ++k) {
        if (!(which & (1 << k))) continue;
        for (ProjektInfo* p = HeadOf<ProjektInfo>(lists[k]); p; p = NextOf(p))
            if (p == pointer) return 1;
    }
    return 0;
}
