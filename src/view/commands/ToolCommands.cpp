// Noise sample and stereo-split test of the document's tool commands.
#include "view/commands/ToolCommands.h"

#include <algorithm>
#include <cmath>

#include "edit/wave/OneTrackView.h"
#include "edit/wave/ProjectRename.h"
#include "edit/destructive/RangeCommands.h"
#include "edit/wave/SampleCopy.h"
#include "edit/wave/UndoHist.h"
#include "engine/projects/ChangeNotify.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/samples/PeakData.h"
#include "engine/base/Messages.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/VipUndo.h"
#include "engine/samples/SampleStorage.h"
#include "storage/open/OpenProjects.h"
#include "view/commands/EditRules.h"
#include "view/arrangement/ViewState.h"

namespace {
// Decides when the stereo split and the noise sample are available, and carries out three jobs:
// copying a range into a new noise project, rebuilding peak data and clearing a range through a
// view. Samples belong to wave projects, so a view or virtual project is first resolved to the
// source of an object, with the range converted to that source's positions. Long steps are watched
// through the shared KeepRunning, which is set to 1 beforehand and reads 0 after an abort.
int64_t Channels(const SampleInfo* t) { return t && t->si_Channels > 0 ? t->si_Channels : 1; }
bool TwoChannels(ProjektInfo* pi) {
    SampleInfo* t = pi ? HeadOf<SampleInfo>(&pi->pi_TrackList) : nullptr;
    return t && t->si_Channels == 2;
}
bool Recording(ProjektInfo* pi) { return GetViewHooks().isRecording && GetViewHooks().isRecording(pi); }

// Copies [start, start + length) of every source track into the same track of the
// noise project (converting between resolutions). 0 when aborted or failed.
int CopyIntoNoise(ProjektInfo* from, ProjektInfo* noise, int64_t start, int64_t length) {
    SampleInfo* n = HeadOf<SampleInfo>(&noise->pi_TrackList);
    for (SampleInfo* t = HeadOf<SampleInfo>(&from->pi_TrackList); t && n; t = NextOf(t), n = NextOf(n)) {
        const int64_t ch = Channels(t);
        // Project positions count once for all channels, while the copy counts single channel
        // values, hence the factor: start 1000 in a stereo track becomes 2000.
        const int ok = CopyOrConvertSampleData(t, n, start * ch, 0, length * ch, 0, 1);
        if (!ok || !KeepRunning) return 0;
    }
    return 1;
}
}  // namespace

// Writability and length are asked only of a wave project. For a view or a virtual project the
// answer rests on the first track of the source having exactly two channels.
bool CanSplitStereo(ProjektInfo* pi) {
    if (!pi || Recording(pi) || IsMidiProject(pi, false, false)) return false;
    if (IsWaveProject(pi)) return pi->pi_Length > 0 && TwoChannels(pi) && EnableForWritableWaveProject(pi);
    if (IsWaveView(pi)) return TwoChannels(pi->pi_ShownWave);
    if (!IsVirtualProject(pi)) return false;
    PlayListEntry* o = FindFirstSelectedObject(pi, nullptr);
    return o && TwoChannels(o->ple_Source);
}

// Looser than GetNoiseSample: it does not test whether the range lies within the selected object.
// That is found out, with a message, when the command runs.
bool CanGetNoiseSample(ProjektInfo* pi) {
    if (!pi || pi->pi_Length <= 0 || IsMidiProject(pi, false, false)) return false;
    if (pi->pi_RangeInfo.ri_Left == pi->pi_RangeInfo.ri_Right) return false;
    if (IsWaveProject(pi) || IsWaveView(pi)) return true;
    return IsVirtualProject(pi) && FindFirstSelectedObject(pi, nullptr) != nullptr;
}

int GetNoiseSample(ProjektInfo* pi) {
    if (!pi || IsMidiProject(pi, false, false)) return 0;  // refused silently
    const int32_t left = std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
    const int32_t right = std::max(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
    if (left == right) {
        MsgNoRangeMarked();
        return 0;
    }
    // Each return from here on has to set this back to 0, which is why the early exits below do so
    // themselves.
    SampleOperationInProgress = 1;
    KeepRunning = 1;
    ProjektInfo* from = pi;
    int64_t start = left, length = right - left;
    if (!IsWaveProject(pi)) {
        // No results are taken from this call; the object is looked up through the selection
        // afterwards, the same way as for a virtual project.
        if (IsWaveView(pi)) PrepareRangeObject(pi, 0, nullptr, nullptr, nullptr, nullptr, left, right);
        PlayListEntry* o = FindFirstSelectedObject(pi, nullptr);
        if (!o || !o->ple_Source) {
            ShowMessageRes(21250, 0);
            SampleOperationInProgress = 0;
            return 0;
        }
        if (left < o->ple_StartZeit || right > o->ple_EndZeit) {
            ShowMessageRes(262, 0);
            SampleOperationInProgress = 0;
            return 0;
        }
        // The object's source material under the range, at the object's speed.
        const double stretch = o->ple_Stretch > 0 ? o->ple_Stretch : 1.0;
        from = o->ple_Source;
        // For an object at 1000 with source start 500 and stretch 2, the range 1200 to 1600 gives
        // start (1200 + 500 - 1000) * 2 = 1400 and length 800.
        start = static_cast<int64_t>(std::floor((left + static_cast<double>(o->ple_SourceStart) - o->ple_StartZeit) * stretch));
        length = static_cast<int64_t>(std::floor((right - left) * stretch));
        // The start is limited first, so that the upper bound for the length cannot fall below 0.
        // A length that ends up 0 creates no project and the command returns 0.
        start = std::clamp<int64_t>(start, 0, from->pi_Length);
        length = std::clamp<int64_t>(length, 0, from->pi_Length - start);
    }
    ProjektInfo* noise = length > 0 ? CreateNoiseSampleProjekt(from, static_cast<int32_t>(length)) : nullptr;
    int done = noise && CopyIntoNoise(from, noise, start, length);
    // A copy that failed or was aborted leaves a partly filled project, which is discarded here.
    if (noise && !done) CloseAndDeleteProjekt(noise);
    SampleOperationInProgress = 0;
    // An abort leaves this at 0, so it is set again for whatever runs next.
    KeepRunning = 1;
    if (!done) return 0;
    noise->pi_RangeInfo.ri_Left = noise->pi_RangeInfo.ri_Right = 0;
    return 1;
}

namespace {
void RebuildWavePeaks(ProjektInfo* w) {
    if (!w || IsMidiProject(w, false, false)) return;
    RebuildPeakFiles(w);
    SampleInfo* first = HeadOf<SampleInfo>(&w->pi_TrackList);
    // The flag is raised on the first track just for the span of CalcAllPeaks and has to be taken
    // off again right after it.
    if (first) first->si_TrackFlags2 |= TF2_PEAKSPENDING;
    CalcAllPeaks(w, 0, w->pi_Length);
    if (first) first->si_TrackFlags2 &= ~TF2_PEAKSPENDING;
    // The rebuilt peak files are complete on disk, not only in the page cache.
    for (SampleInfo* t = first; t; t = NextOf(t))
        if (t->si_PeakSample) WriteAllPagesForSI(w, t->si_PeakSample, 0);
    UpdateProjectWindow(w, 0);
}
}  // namespace

// Playback is stopped and the caches are flushed before any peak file is touched. A wave project
// then rebuilds its own peaks, while a virtual project has them rebuilt in each open wave project
// it uses.
void RebuildGraphicData(ProjektInfo* pi) {
    if (!pi) return;
    ViewHooks& vh = GetViewHooks();
    if (vh.isPlaying && vh.isPlaying() && vh.stopPlay) vh.stopPlay();
    FlushSampleCaches(pi);
    if (IsWaveProject(pi)) {
        RebuildWavePeaks(pi);
    } else if (IsVirtualProject(pi) && GI) {
        for (ProjektInfo* w = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); w; w = NextOf(w))
            if (ProjektUsesProjekt(pi, w)) RebuildWavePeaks(w);
    }
    UpdateProjectWindow(pi, 0);
}

int ClearViewRange(ProjektInfo* view, int channels) {
    if (!IsWaveView(view)) return 0;
    std::string name;
    int32_t start = 0, end = 0;
    PlayListEntry* object = nullptr;
    constexpr uint32_t kNewWaveForReadOnlySource = 0x1;
    if (!PrepareRangeObject(view, kNewWaveForReadOnlySource, &name, &start, &end, &object, -1, -1) || !object ||
        !object->ple_Source)
        return 0;
    // The source's range is the object's material under the view's range.
    ProjektInfo* source = object->ple_Source;
    // ClearRange receives no positions, only the project, so the range must be set on the source
    // beforehand. It is not put back afterwards.
    source->pi_RangeInfo.ri_Left = start;
    source->pi_RangeInfo.ri_Right = end;
    if (start == end) return 0;
    // The shown wave's range is saved for the view's Undo (the wave's own entry is
    // left to the view while the view shows it).
    ProjektInfo* entry = nullptr;
    if (source == view->pi_ShownWave) {
        KeepRunning = 1;
        // The entry has to exist before ClearRange changes the samples. Start and end are sorted
        // for it because they may come in either order, and an abort while it is made leaves the
        // samples as they were.
        entry = CreateShownWaveUndoEntry(source, std::min(start, end), std::max(start, end), std::min(start, end),
                                         std::max(start, end), UNDO_EFFECT, '.');
        if (!KeepRunning) return 0;
    }
    // A failed clear returns before the change count and the undo copy, so the view gets no step
    // for it.
    if (!ClearRange(source, channels)) return 0;
    RedrawUsingVirtualProjekts(source, 0);
    view->pi_ChangeCount++;
    constexpr int32_t kUndoTextDelete = 501;
    ProjektInfo* copy = CreateUndoProjekt(view, kUndoTextDelete, 0, 0);
    // Ties the view's undo copy to the step saved in the wave. A source other than the shown wave
    // has no such entry and is not linked.
    if (entry) LinkUndoCopyToWaveStep(copy, source);
    UpdateProjectWindow(view, 0);
    return 1;
}
