// Reopening a wave project's sample files in another mode (see SampleReopen.h).
#include "engine/samples/SampleReopen.h"

#include <string>

#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/samples/PageCache.h"
#include "engine/files/WaveFile.h"
#include "platform/os/files/Mmio.h"

namespace {

// The file of part i of a sample split into parts (part 0 is the main file).
std::string ReopenPartName(const SampleExtension* se, int i) {
    // A suffix takes the place of the extension: "take.wav" becomes "take." plus the part's
    // lw_Suffix. A dot counts as the start of an extension only behind the last slash, so
    // "songs.old\take" keeps its folder name whole and just gets the suffix added.
    std::string n = se->se_FileName;
    if (i == 0) return n;
    const size_t dot = n.find_last_of('.');
    const size_t slash = n.find_last_of("\\/");
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) n.resize(dot);
    return n + "." + se->se_LargeWave[i].lw_Suffix;
}

uint32_t ReopenFileMode(int32_t mode) { return mode == 0 ? MMIO_READ : MMIO_READWRITE; }

}  // namespace

int ReopenTrackFile(SampleInfo* track, int32_t mode, int32_t restore) {
    if (!track) return 0;
    SampleExtension* se = track->si_Extension;
    bool fallenBack = false;
    // A track without an open file, or one read through a reader, skips the file work and gets
    // just its marks changed below.
    if (se && se->se_File && !(track->si_Flags & SF_READER)) {
        const std::string name = se->se_FileName;
        // Changed pages still in the cache go to the file while its handle can write.
        if (se->se_File->writable) WriteAllPagesForSI(nullptr, track, 0);
        CloseWaveFile(se->se_File);
        se->se_File = OpenWaveFile(name, ReopenFileMode(mode), 0);
        // A handle asked for writing that came back read-only counts as a fall-back.
        if (se->se_File && mode != 0 && !se->se_File->writable) {
            fallenBack = true;
            mode = 0;
        }
        // The second try is always read-only. If that fails too, the answer is 0 with se_File null
        // and the marks and parts as they were. Setting mode to 0 makes the parts below open
        // read-only like the main file.
        if (!se->se_File) {
            se->se_File = OpenWaveFile(name, MMIO_READ, 1);
            if (!se->se_File) return 0;
            fallenBack = mode != 0;
            mode = 0;
        }
        for (int i = 1; i < se->LargeWaveCount && i < kLargeWaveParts; ++i) {
            LargeWaveEntry& e = se->se_LargeWave[i];
            if (!e.lw_File) continue;
            CloseWaveFile(e.lw_File);
            e.lw_File = OpenWaveFile(ReopenPartName(se, i), ReopenFileMode(mode), 1);
        }
    }
    if (fallenBack) {
        track->si_TrackFlags2 &= ~kTrack2SavedReadOnly;
        track->si_TrackFlags |= kTrackReadOnly;
        return 0;
    }
    // The mark is taken back before its saved copy is cleared, so one reopen pairs with one
    // restore. A writable track reopened with mode 0 saves "not read-only" and gets the mark; the
    // restore then removes it.
    if (restore) {
        if (track->si_TrackFlags2 & kTrack2SavedReadOnly) track->si_TrackFlags |= kTrackReadOnly;
        else track->si_TrackFlags &= ~kTrackReadOnly;
        track->si_TrackFlags2 &= ~kTrack2SavedReadOnly;
        return 1;
    }
    if (track->si_TrackFlags & kTrackReadOnly) track->si_TrackFlags2 |= kTrack2SavedReadOnly;
    else track->si_TrackFlags2 &= ~kTrack2SavedReadOnly;
    if (mode == 0) track->si_TrackFlags |= kTrackReadOnly;
    else track->si_TrackFlags &= ~kTrackReadOnly;
    return 1;
}

int ReopenProjectSampleFiles(ProjektInfo* pi, int32_t mode, int32_t restore) {
    if (!pi) return 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        // Tracks before the failing one stay reopened in the new mode; nothing is rolled back
        // here.
        if (!ReopenTrackFile(t, mode, restore)) return 0;
        if (t->si_PeakSample) ReopenTrackFile(t->si_PeakSample, mode, restore);
    }
    return 1;
}

bool LiftReadOnlyForWriting(ProjektInfo* pi) {
    if (!pi || !(pi->pi_Flags & PF_READONLY)) return true;
    if (!(pi->pi_Flags2 & PF2_READONLY_LIFTABLE)) return false;
    // The project's bits are cleared only after every track has opened for writing, so a failure
    // leaves the project marked read-only.
    if (!ReopenProjectSampleFiles(pi, 2, 0)) return false;
    pi->pi_Flags &= ~(PF_READONLY | PF_READER);
    return true;
}
