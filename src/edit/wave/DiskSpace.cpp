// The free-space check for new wave files (see DiskSpace.h).
#include "edit/wave/DiskSpace.h"

#include <cctype>
#include <cstdio>
#include <string>

#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/files/Paths.h"
#include "engine/samples/Samples.h"
#include "platform/os/files/Path.h"
#include "ui/time/TimeText.h"

namespace {

// Estimates how many bytes a wave request will take, compares that with the free space at its
// folder, and lets the user decide when the space is short or unknown. CheckDiskSpace turns the
// request into a path, asks for the free bytes there and multiplies the estimate of
// GetRequestDiskSize by the caller's factor. Since 2 also counts as true in C++, a caller has to
// compare the result with 1 to know that writing may go on.
std::string RequestPath(const ProjektRequest* req) {
    const SampleRequest& sr = req->pr_Sample;
    if (sr.sr_SourceName[0]) return sr.sr_SourceName;
    std::string p = sr.sr_Folder ? sr.sr_Folder : "";
    if (sr.sr_Name) p += sr.sr_Name;
    return p;
}

std::string ByteText(int64_t v) {
    char buf[64];
    FormatInt64Grouped(v, buf, sizeof buf);
    return buf;
}

}  // namespace

int64_t GetRequestDiskSize(ProjektInfo* project, ProjektRequest* req) {
    const SampleRequest& sr = req->pr_Sample;
    const int64_t b = BytesPerSample(sr.sr_Bits);
    if (b <= 0) return 0;
    const int64_t channels = sr.sr_Tracks > 0 ? sr.sr_Tracks : 1;
    int64_t d = b * channels * (sr.sr_Length > 0 ? sr.sr_Length : 0);
    if (sr.sr_Flags & SF_STEREO) d *= 2;
    if (sr.sr_Flags & (SF_MP3 | SF_OGG | SF_MPEG)) return d / 128 + d / 8;
    if (sr.sr_Flags & SF_FILE) d += d / 128;
    if (project) d += static_cast<int64_t>(project->pi_MarkerCounts[0]) * 148 + project->pi_RangeCount * 64 + 8;
    // Example without a project: one 16-bit stereo RIFF file track of 44100 frames gives 176400
    // bytes, plus 1378 for d / 128, 9908 and 40, together 187726.
    int64_t need = d + 9908;
    if ((sr.sr_Flags & SF_FILE) && (sr.sr_Flags & SF_RIFF)) need += 40 * channels;
    return need;
}

int CheckDiskSpace(ProjektInfo* project, ProjektRequest* req, int factor, int ask) {
    if (!req) return 0;
    if (BytesPerSample(req->pr_Sample.sr_Bits) <= 0) return 0;
    const std::string path = RequestPath(req);
    if (path.empty()) return 1;
    const std::string shownFolder = plat::os::ShownFolderOf(path);
    std::string folder;
    GetFolderPart(path, &folder);
    const int64_t need = static_cast<int64_t>(factor) * GetRequestDiskSize(project, req);
    const int64_t free = plat::os::DiskFreeBytes(folder.empty() ? path : folder);
    // A negative free value means it could not be read. Otherwise 1024 bytes must remain beyond
    // the need, so a need of 10000 asks for 11024.
    if (free >= 0 && free >= need + 1024) return 1;
    if (!ask) return 2;
    char text[1024];
    if (free < 0) {
        char size[64];
        FormatByteSize(need, size, sizeof size);
        std::snprintf(text, sizeof text,
                      LoadResString(21446, "Warning!\nThe free disk space in '%s' can't be determined, your "
                                           "project needs\n%s Bytes space on disk!"),
                      shownFolder.c_str(), size);
        // The first button goes on with 1 here, as the space is merely unknown; in the requester
        // for a known shortage the same answer gives 2.
        return TwoChoiceRequester(text, 21247, 21368, nullptr, 0) == 1 ? 1 : 0;
    }
    std::snprintf(text, sizeof text,
                  LoadResString(21407, "Warning!\n The free disk space in '%s' is\n%s Bytes, but the project "
                                       "needs\n%s Bytes space on disk!"),
                  shownFolder.c_str(), ByteText(free).c_str(), ByteText(need).c_str());
    return TwoChoiceRequester(text, 120, 21368, nullptr, 0) == 1 ? 2 : 0;
}

int CheckDiskSpaceForRequest(ProjektRequest* req) { return CheckDiskSpace(nullptr, req, 1, 1); }
