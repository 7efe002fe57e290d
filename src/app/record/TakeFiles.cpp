// Writing the takes' wave-project headers and peak seals when their virtual project is
// saved, so that another process (a bounce, a second copy, the program after a crash)
// finds every take as it was recorded.
#include "app/record/TakeFiles.h"

#include <string>
#include <utility>
#include <vector>

#include "engine/Lists.h"
#include "engine/files/SideFiles.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/projects/Projekt.h"
#include "engine/samples/PeakData.h"
#include "audio/record/RecordTakes.h"
#include "audio/record/RecordUnits.h"
#include "storage/open/OpenProjects.h"
#include "view/arrangement/StorageBridge.h"

namespace {

// The peak and source files of the tracks whose peaks are complete; none while the
// peak thread still has work on the project.
std::vector<std::pair<std::string, std::string>> CompletePeakFiles(ProjektInfo* wave) {
    std::vector<std::pair<std::string, std::string>> files;
    if ((wave->pi_Flags & PF_SIDEFILE) || (wave->pi_State & PS_PEAKSQUEUED)) return files;
    for (SampleInfo* t = HeadOf<SampleInfo>(&wave->pi_TrackList); t; t = NextOf(t)) {
        SampleInfo* peaks = t->si_PeakSample;
        if (!(t->si_Flags & SF_FILE) || (t->si_TrackFlags2 & TF2_PEAKSPENDING) || !peaks || !t->si_Extension ||
            !peaks->si_Extension || (peaks->si_Flags & 0xF) != SF_FILE)
            continue;
        files.emplace_back(peaks->si_Extension->se_FileName, t->si_Extension->se_FileName);
    }
    return files;
}

}  // namespace

int WriteTakeFilesOf(ProjektInfo* vip) {
    if (!GI || !vip || !IsVirtualProjekt(vip)) return 1;
    int ok = 1;
    for (ProjektInfo* w = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); w; w = NextOf(w)) {
        if (w->pi_Kind != 1 || !(w->pi_SampleFlags & SF_FILE) || !w->pi_Changed || w->pi_ChangeCount) continue;
        if ((w->pi_Flags & PF_RECORDTARGET) && Recording.load()) continue;
        if (!ProjektUsesProjekt(vip, w)) continue;
        // Complete before the save writes the cached pages: sealed after it.
        const auto peaks = CompletePeakFiles(w);
        if (!SaveWaveProjectFile(w)) {
            ok = 0;
            continue;
        }
        for (const auto& [peakFile, source] : peaks) SealPeakFile(peakFile, source);
    }
    return ok;
}
