// Record file names of tracks (see RecordNames.h).
#include "audio/record/RecordNames.h"

#include <algorithm>
#include <cctype>
#include <strings.h>
#include <cstdio>
#include <cstdlib>

#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/files/Paths.h"
#include "storage/wave/WaveMarkers.h"

// Resolves the mono mark before handing on to the overload without a project: a stereo first track
// overrides a zero `stereo`, and a project without tracks leaves the argument to decide.
void BuildRecordFileName(ProjektInfo* pi, const std::string& path, std::string* out, int32_t index, uint32_t flags,
                         int stereo) {
    if (!pi || !out) return;
    const SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
    BuildRecordFileName(path, out, index, flags, stereo || (first && (first->si_Flags & SF_STEREO)));
}

void BuildRecordFileName(const std::string& path, std::string* out, int32_t index, uint32_t flags, int stereo) {
    if (!out) return;
    std::string folder, name;
    SplitFolderAndName(path, &folder, &name);
    SetFileExtension(&name, "", 1);
    char number[16];
    // Two digits are a minimum width: index 3 of a mono track gives "03M", index 120 gives "120M".
    // A negative index counts as 0.
    std::snprintf(number, sizeof number, stereo ? "%02d" : "%02dM", index < 0 ? 0 : index);
    *out = folder + name + number + ((flags & 0x2) ? ".HDP" : ".RAP");
}

// Scans backwards for the end of the last digit run, then for its beginning, so the text on both
// sides survives. "Gtr12_a" with -2 becomes "Gtr13_a" and returns 13. Leading zeros are lost on
// writing: "Take007" becomes "Take8".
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
    if (name.size() < 5) return 0;
    static const char kTake[] = "take";
    for (int i = 0; i < 4; ++i)
        if (std::tolower(static_cast<unsigned char>(name[static_cast<size_t>(i)])) != kTake[i]) return 0;
    // The digit must follow at once, so "Take12b" gives 12 but "Take 5" gives 0. Without this test
    // strtol would skip the blank and accept it. UpdateTakeName is more lenient and does pass over
    // blanks and underscores.
    if (!std::isdigit(static_cast<unsigned char>(name[4]))) return 0;
    return static_cast<int32_t>(std::strtol(name.c_str() + 4, nullptr, 10));
}

// The limit 0xE1 keeps blue and green from carrying into the next byte: 0xE0 still steps to 0xF0,
// and from there the next channel moves on. Starting at 0x804000, blue climbs to 0xF0 and then
// green goes from 0x40 to 0x50. Red wraps within its byte.
uint32_t NextTakeColour(uint32_t colour) {
    const uint32_t red = colour & 0xFF, green = (colour >> 8) & 0xFF, blue = (colour >> 16) & 0xFF;
    if (blue < 0xE1) return (colour & 0xFF00FFFFu) | ((blue + 16) << 16);
    if (green < 0xE1) return (colour & 0xFFFF00FFu) | ((green + 16) << 8);
    return (colour & 0xFFFFFF00u) | ((red + 16) & 0xFF);
}

// Compares addresses only and does not read through `pointer`, so a pointer to a project that has
// since been closed may be asked about.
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

int32_t TakeNumberOfObject(const PlayListEntry* object) {
    return object && object->ple_Name ? TakeNumberOfName(object->ple_Name) : 0;
}

namespace {

int32_t NumberOf(const char* name) { return name ? TakeNumberOfName(name) : 0; }

// Returns 0 when no name matches, so that callers adding 1 start at take 1.
int32_t HighestInMarkers(ProjektInfo* pi) {
    int32_t n = 0;
    for (int l = 0; l < 2; ++l)
        for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[l]); m; m = NextOf(m))
            n = std::max(n, NumberOf(m->mle_Name));
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi->pi_RangeList); m; m = NextOf(m))
        n = std::max(n, NumberOf(m->mle_Name));
    return n;
}

}  // namespace

int32_t HighestTakeNumber(ProjektInfo* pi, int nested) {
    if (!pi) return 0;
    int32_t n = HighestInMarkers(pi);
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
            n = std::max(n, TakeNumberOfObject(o));
            // A source equal to the project itself is left out, its markers being counted already.
            // The search goes one level deep: only markers and ranges of the source are read, not
            // its objects.
            if (nested && pi->pi_Kind == 2 && o->ple_Source && o->ple_Source != pi)
                n = std::max(n, HighestInMarkers(o->ple_Source));
        }
    return n;
}

uint32_t TakeColour(int32_t, int32_t) { return 0x804000u; }

std::string& TakeName() {
    static std::string name;
    return name;
}

int32_t& TakeNumber() {
    static int32_t n = 1;
    return n;
}

// Picks a number b, then puts it into the shared take name in one of three ways: behind a "Take"
// found anywhere in it, in place of its last number, or appended. Except in mode -1, a number
// found in the name replaces b and is stored in the project's counter and TakeNumber().
void UpdateTakeName(ProjektInfo* pi, int32_t mode) {
    std::string& name = TakeName();
    int32_t b = 1;
    if (mode < 0) {
        b = pi ? pi->pi_TakeCounter : TakeNumber();
    } else if (mode > 0) {
        b = pi ? HighestTakeNumber(pi, 1) + 1 : 1;
        if (pi) pi->pi_TakeCounter = b;
        TakeNumber() = b;
    } else {
        // A counter of 0 means that no take was numbered yet: the name is made afresh from the
        // highest number in use, and whatever it held is dropped.
        if (pi && pi->pi_TakeCounter == 0) {
            b = HighestTakeNumber(pi, 1) + 1;
            pi->pi_TakeCounter = b;
            TakeNumber() = b;
            name = "Take" + std::to_string(b);
            return;
        }
        b = 1;
        TakeNumber() = 1;
    }
    if (name.empty()) name = "Take" + std::to_string(b);
    // "Take", blanks or underscores, then a number.
    size_t at = std::string::npos;
    // A "take" without a number does not end the search, so in "Retake Take 4" the second one is
    // found.
    for (size_t i = 0; i + 4 <= name.size(); ++i) {
        if (strncasecmp(name.c_str() + i, "take", 4) != 0) continue;
        size_t j = i + 4;
        while (j < name.size() && (name[j] == ' ' || name[j] == '_')) ++j;
        if (j < name.size() && std::isdigit(static_cast<unsigned char>(name[j]))) {
            at = j;
            break;
        }
    }
    // Mode -1 keeps b, so the counter overwrites the number in the name; modes 0 and -2 keep the
    // name's number, and modes above 0 go one past it.
    auto adopt = [&](int32_t n) {
        if (mode == -1) return;
        b = n + (mode > 0 ? 1 : 0);
        if (pi) pi->pi_TakeCounter = b;
        TakeNumber() = b;
    };
    if (at != std::string::npos) {
        adopt(static_cast<int32_t>(std::strtol(name.c_str() + at, nullptr, 10)));
        // Text behind the number is cut off here, while SetNumberSuffix below keeps it: "Take_07
        // loud" in mode 1 becomes "Take_8".
        name = name.substr(0, at) + std::to_string(b);
        return;
    }
    // Reading with -1 leaves the name as it is; -1 as the result means that it has no digit.
    std::string probe = name;
    const int n = SetNumberSuffix(&probe, -1);
    if (n >= 0) {
        adopt(n);
        SetNumberSuffix(&name, b);
        return;
    }
    name += std::to_string(b);
}

// Builds the plain name from the track's own file name and the format suffix, then tries numbered
// variants until `taken` accepts one. May change the project's take counter, and past the early
// return also rewrites the shared take name.
void BuildTrackRecordFileName(ProjektInfo* pi, std::string* out, int32_t trackIndex, uint32_t formatFlags, int stereo,
                              int mode, bool (*taken)(const std::string& name)) {
    if (!pi || !out || trackIndex < 0 || trackIndex >= pi->pi_Mode) return;
    SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList);
    for (int32_t i = 0; t && i < trackIndex; ++i) t = NextOf(t);
    if (!t) return;
    std::string folder, base;
    SplitFolderAndName(t->si_RecordFileName, &folder, &base);
    // The extension goes first, then any dots left inside the name: "My.Song.RAP" becomes
    // "MySong".
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos) base.resize(dot);
    base.erase(std::remove(base.begin(), base.end(), '.'), base.end());
    const EngineSettings& s = GetEngineSettings();
    std::string name = base;
    if (!(formatFlags & 0x20000000u)) {
        if (s.Flags & 0x1000000u) name += stereo ? "_32" : "_M32";
        else if (s.Flags4 & 0x40u) name += stereo ? "_24" : "_M24";
        else name += stereo ? "" : "M";
    }
    const std::string plain = name;
    auto withExtension = [&](std::string n) {
        SetProjektExtension(&n, formatFlags & 0x3u);
        return n;
    };
    // Names are checked without their extension, so `taken` must compare them in that form.
    auto isTaken = [&](const std::string& n) { return taken && taken(n); };
    const bool eachTake = (s.Flags4 & 0x10000000u) != 0;
    *out = withExtension(plain);
    if (mode == 0 && !(formatFlags & 0x20000000u) && !isTaken(plain) && !eachTake) return;
    int32_t n = pi->pi_TakeCounter;
    // The counter is set even if the plain name is accepted in the end.
    if (n == 0) pi->pi_TakeCounter = n = HighestTakeNumber(pi, 1) + 1;
    char take[32];
    // With "Gtr" in use and counter 3, mode 1 tries "Gtr", "Gtr_T003", "Gtr_T004"; mode 2 tries
    // "Gtr", "Gtr_T003", "Gtr_00", "Gtr_01". With a file for each take, mode 2 tries "Gtr_T003",
    // "Gtr_00_T003", "Gtr_01_T003". If all tries fail, the plain name set above stays.
    for (int tries = 0; tries < 100000; ++tries) {
        std::string candidate;
        std::snprintf(take, sizeof take, "_T%03d", n);
        if (eachTake) {
            if (mode == 2 && tries > 0) {
                char counter[16];
                std::snprintf(counter, sizeof counter, "_%02d", tries - 1);
                candidate = plain + counter + take;
            } else {
                candidate = plain + take;
            }
        } else if (tries == 0) {
            candidate = plain;
        } else if (mode == 2 && tries >= 2) {
            char counter[16];
            std::snprintf(counter, sizeof counter, "_%02d", tries - 2);
            candidate = plain + counter;
        } else {
            candidate = plain + take;
        }
        if (!isTaken(candidate)) {
            *out = withExtension(candidate);
            if (eachTake || tries > 0) pi->pi_TakeCounter = n;
            break;
        }
        // A further file of the same take keeps its take number, and a failed plain name has not
        // used one up yet.
        if (mode != 2 && (eachTake || tries > 0)) ++n;
    }
    // Brings the take name in line with the counter chosen here.
    UpdateTakeName(pi, -1);
}

int32_t CountObjectsUsingProjekt(ProjektInfo* vip, ProjektInfo* source, int32_t missingKey) {
    if (!vip || vip->pi_Kind != 2 || !HeadOf<SampleInfo>(&vip->pi_TrackList)) return 0;
    int32_t n = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&vip->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
            if (o->ple_Kind != PLE_OBJECT) continue;
            // Zero for `missingKey` means that no key is given, so a load index of 0 cannot be
            // searched for.
            if (!source && !missingKey) ++n;
            else if (source && o->ple_Source == source) ++n;
            else if (!o->ple_Source && missingKey && o->ple_LoadIndex == missingKey) ++n;
        }
    return n;
}

int32_t CountObjectsWithTempo(ProjektInfo* vip) {
    if (!vip || vip->pi_Kind != 2) return 0;
    int32_t n = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&vip->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
            // The sample pointer is tested before its flags are read; objects without a sample are
            // skipped.
            if (o->ple_Kind != PLE_OBJECT || !o->ple_Sample || !(o->ple_Sample->si_Flags & 0x8023u)) continue;
            if (o->ple_Source && IsValidTempoValue(GetVrekRecord(o->ple_Source, 0), 0)) ++n;
        }
    return n;
}
