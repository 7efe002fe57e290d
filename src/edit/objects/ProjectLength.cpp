// Project length: the free-space test sums in 64 bits, a negative length is refused.
#include "edit/objects/ProjectLength.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

#include "edit/objects/ObjectEditHooks.h"
#include "engine/base/AppServices.h"
#include "engine/Lists.h"
#include "engine/samples/Samples.h"
#include "platform/os/files/Path.h"
#include "platform/res/Strings.h"
#include "ui/time/TimeText.h"


namespace {

std::string Str(int id) {
    const char* s = plat::res::FindString(id);
    return s ? s : "";
}

// Any 64-bit count with its separators fits the 64-byte buffer, since even the longest has 19
// digits and a sign.
std::string Grouped(int64_t v) {
    char buf[64];
    FormatInt64Grouped(v, buf, sizeof buf);
    return buf;
}

// The hook, when set, replaces the system query and receives the folder exactly as stored.
// Otherwise an empty folder is measured as the current directory. CheckDiskSpace takes a negative
// result to mean that the free space is unknown.
int64_t FreeBytes(ProjektInfo* pi) {
    const std::string folder = pi->pi_Folder;
    if (GetObjectEditHooks().freeDiskBytes) return GetObjectEditHooks().freeDiskBytes(folder);
    return plat::os::DiskFreeBytes(plat::os::ToLocalPath(folder.empty() ? std::string(".") : folder));
}

// Reads pi_Length, so it must run after the new length is stored. The fallback only pulls range
// ends back and never moves them outward.
void ClampRanges(ProjektInfo* pi) {
    if (GetObjectEditHooks().clampRangesToProjectLength) {
        GetObjectEditHooks().clampRangesToProjectLength(pi);
        return;
    }
    pi->pi_RangeInfo.ri_Left = std::min(pi->pi_RangeInfo.ri_Left, pi->pi_Length);
    pi->pi_RangeInfo.ri_Right = std::min(pi->pi_RangeInfo.ri_Right, pi->pi_Length);
}

bool OnDisk(ProjektInfo* pi) { return pi->pi_Kind == 1 && !(pi->pi_SampleFlags & (SF_MIDI | SF_MEMBLOCK)); }

// The disk-space test and its questions: 1 go on, 0 cancelled.
int CheckDiskSpace(ProjektInfo* pi, int64_t length) {
    // A further pass happens only after a successful save under another folder. Growth and free
    // space are both worked out afresh, because that save may have changed the project.
    for (;;) {
        const int64_t bytes = ProjectGrowthBytes(pi, length);
        if (bytes <= 0 || (pi->pi_SampleFlags & SF_READER)) return 1;
        const int64_t free = FreeBytes(pi);
        // The 1000 bytes are a margin: growth of 1,000,000 bytes needs at least 1,001,000 free.
        if (free >= bytes + 1000) return 1;
        const std::string shownFolder = plat::os::ShownFolderOf(std::string(pi->pi_Folder) + "\\");
        AppHooks& app = GetAppHooks();
        char text[1024];
        if (free >= 0) {
            std::snprintf(text, sizeof text, Str(21407).c_str(), shownFolder.c_str(), Grouped(free).c_str(), Grouped(bytes).c_str());
            const bool otherFolder = GetObjectEditHooks().saveProjectAs != nullptr;
            int option = 0;
            // Without a dialog hook the answer counts as 2, which refuses the change.
            const int answer = app.runTwoChoice ? app.runTwoChoice(text, otherFolder ? Str(120) : "", Str(21368), 0, &option) : 2;
            if (answer != 1 || !otherFolder) return 0;
            if (!GetObjectEditHooks().saveProjectAs(pi)) return 0;
            continue;  // the test again, on the drive of the chosen folder
        }
        // Free space is unknown here, so the user may still choose to go on, unlike the case
        // above.
        std::snprintf(text, sizeof text, Str(21446).c_str(), shownFolder.c_str(), Grouped(bytes).c_str());
        int option = 0;
        const int answer = app.runTwoChoice ? app.runTwoChoice(text, Str(21247), Str(21368), 0, &option) : 2;
        return answer == 1 ? 1 : 0;
    }
}

}  // namespace

int64_t ProjectGrowthBytes(ProjektInfo* pi, int64_t length) {
    SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
    if (!first) return 0;
    const int64_t channels = std::max(1, first->si_Channels);
    const int64_t width = first->si_ElementBytes > 0 ? first->si_ElementBytes : 2;
    // The int64_t length makes the whole product 64-bit. Growing by 44100 with mode 1, 2 channels
    // and 2 bytes gives 176400; the extra 1/128 adds 1378, so 177778. Shrinking stays negative.
    int64_t bytes = (length - pi->pi_Length) * pi->pi_Mode * channels * width;
    bytes += bytes / 128;
    return bytes;
}

int SetProjectLength(ProjektInfo* pi, int64_t length) {
    if (!pi || length < 0) return 0;
    // The cap also keeps the later cast to int32_t in range.
    if (length >= kMaxProjectLength) length = kMaxProjectLength;
    if (OnDisk(pi)) {
        // Must precede the resizing and the update of pi_Length, as the growth is measured against
        // the old length.
        if (!CheckDiskSpace(pi, length)) return 0;
        const int64_t old = pi->pi_Length;
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
            const int64_t ch = std::max(1, t->si_Channels);
            if (!SetSampleSize(t, length * ch, 0, 0)) {
                // The rollback walks the whole list, including the track that failed and those not
                // yet reached. pi_Length still holds the old value at this point.
                for (SampleInfo* u = HeadOf<SampleInfo>(&pi->pi_TrackList); u; u = NextOf(u))
                    SetSampleSize(u, old * std::max(1, u->si_Channels), 0, 0);
                return 0;
            }
        }
    }
    pi->pi_Changed = 1;
    pi->pi_Length = static_cast<int32_t>(length);
    ClampRanges(pi);
    return 1;
}

// The kind is returned whether or not the length was accepted, so it doesn't tell a caller that
// the resize succeeded.
int ResizeProject(ProjektInfo* pi, int64_t length, int32_t) {
    if (!pi) return 0;
    if (length > kMaxProjectLength) length = kMaxProjectLength;
    SetProjectLength(pi, length);
    return pi->pi_Kind;
}
