// Removing unused samples and halving sample data (see RemoveUnused.h).
#include "edit/wave/RemoveUnused.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "audio/devices/OutputDevices.h"
#include "edit/wave/CompleteSave.h"
#include "edit/objects/ObjectGeometry.h"
#include "edit/wave/OneTrackViewIo.h"
#include "edit/wave/ProjectRename.h"
#include "edit/wave/SampleCopy.h"
#include "edit/wave/WaveExchange.h"
#include "engine/base/AppServices.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/projects/ObjectCopy.h"
#include "engine/samples/PageCache.h"
#include "engine/files/Paths.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "engine/signal/RUBBBAND.h"
#include "engine/projects/Registry.h"
#include "engine/samples/SampleStorage.h"
#include "engine/samples/Samples.h"
#include "engine/files/SideFiles.h"
#include "engine/files/WaveFile.h"
#include "platform/os/files/Path.h"
#include "storage/open/OpenProjects.h"
#include "storage/wave/WavWrite.h"

namespace {

// Cuts wave projects down to the stretches that the objects of virtual projects still play, and
// halves positions when sample data are halved. For compaction, each object adds the start and end
// of its source window to the cut list of its track; the lists are merged into separate spans, the
// spans are copied one after another into a new project, and the objects are shifted by what was
// removed before them. The cut lists are shared state keyed by track pointer, so they must be
// collected, merged, used and freed while the project's tracks exist. KeepRunning is shared too: a
// failed copy clears it, which ends the run.
RemoveUnusedHooks g_hooks;

constexpr int kSpanStart = 1, kSpanEnd = 2;
constexpr int32_t kNewProjectText = 508, kCuttingText = 21303, kCopyProjectText = 21371;

// One end of a kept span. The position counts frames of the source; channels are multiplied in
// only when data are copied.
struct CutPoint {
    int64_t pos;
    int flag;
};
// The cut list of each track; filled, used and emptied within one operation.
std::map<SampleInfo*, std::vector<CutPoint>> g_cuts;

SampleInfo* FirstTrack(ProjektInfo* pi) { return pi ? HeadOf<SampleInfo>(&pi->pi_TrackList) : nullptr; }
int Channels(const SampleInfo* si) { return std::max(1, si->si_Channels); }

// Frames kept on both sides of a used stretch. A negative value from the hook counts as 0.
int32_t Margin() { return g_hooks.marginSamples ? std::max(0, g_hooks.marginSamples()) : 22050; }

// Source frames per unit of an object's source position. Values up to 0.001 count as 1, which also
// keeps the division in ApplyCutToObject away from zero.
double StretchOf(const PlayListEntry* o) { return o->ple_Stretch > 0.001f ? o->ple_Stretch : 1.0; }

// Keeps the list sorted by position.
void InsertCutPoint(CutPoint p, SampleInfo* track) {
    std::vector<CutPoint>& list = g_cuts[track];
    // upper_bound puts a new point behind those at the same position. An object whose span is
    // empty thus keeps its start before its end, which the depth count in MergeCutList relies on.
    auto at = std::upper_bound(list.begin(), list.end(), p.pos,
                               [](int64_t pos, const CutPoint& q) { return pos < q.pos; });
    list.insert(at, p);
}

// Projects that compaction leaves alone: RAM, MIDI and read-only compressed sources.
bool Compactable(ProjektInfo* p) {
    if (!p || p->pi_Kind != 1) return false;
    if (p->pi_SampleFlags & (SF_RAM | SF_MIDI)) return false;
    if ((p->pi_SampleFlags & SF_READER) && (p->pi_Flags & PF_READONLY)) return false;
    return (p->pi_SampleFlags & SF_FILE) != 0;
}

// Removes the gap [a, a + length) from the markers and ranges of a project.
void CloseMarkerGap(ProjektInfo* pi, int64_t a, int64_t length) {
    // With a = 100 and length = 50, a marker at 170 moves to 120, one at 130 falls into the gap
    // and lands on 100, and one at 100 stays.
    if (length <= 0) return;
    auto move = [&](int32_t& v) {
        if (v >= a + length) v = static_cast<int32_t>(v - length);
        else if (v > a) v = static_cast<int32_t>(a);
    };
    for (EngineList& l : pi->pi_MarkerLists)
        for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&l); m; m = NextOf(m)) move(m->mle_Start), move(m->mle_End);
    for (MarkerListEntry* r = HeadOf<MarkerListEntry>(&pi->pi_RangeList); r; r = NextOf(r))
        move(r->mle_Start), move(r->mle_End);
    ShiftCurvePositions(pi, static_cast<int32_t>(a), static_cast<int32_t>(a + length), 1);
}

// Leaves merged cut lists for the project's tracks. The lists must be empty before the call, since
// new points are added to those already there. Merging comes last because joining left and right
// can make spans overlap again.
void CollectSpans(ProjektInfo* project) {
    ForEachObjectOfSample(project, kCollectSpans, 1);
    // Both sides of a stereo pair need the same cuts; with different ones, left and right would
    // drift apart in time after compaction.
    if (project->pi_Mode == 2) {
        SampleInfo* l = FirstTrack(project);
        UnifyStereoCutLists(l, NextOf(l));
    }
    for (SampleInfo* t = FirstTrack(project); t; t = NextOf(t)) MergeCutList(t);
}

// Must run before the project is closed, because it walks the project's tracks to find the map
// keys.
void FreeCutLists(ProjektInfo* project) {
    for (SampleInfo* t = FirstTrack(project); t; t = NextOf(t)) FreeCutList(t);
}

// Closes a project of this operation, also one that is not in the list of open
// projects.
void DropProject(ProjektInfo* p, bool temporary) {
    // The flag is cleared before closing on both paths. A listed project is closed first and
    // deleted only if it is still valid afterwards.
    p->pi_State &= ~PS_KEEPOPEN;
    if (temporary) {
        DeleteProjekt(p);
        return;
    }
    CloseProjekt(p, 0);
    if (IsProjektValid(p)) DeleteProjekt(p);
}

// A new wave project of the project's format under path, length frames long; a
// temporary one is not listed among the open projects.
ProjektInfo* NewCompactedProject(ProjektInfo* project, const std::string& path, int64_t length, bool temporary) {
    SampleInfo* first = FirstTrack(project);
    std::string folder, name;
    SplitFolderAndName(path, &folder, &name);
    ProjektRequest r{};
    r.pr_Sample.sr_Length = length;
    r.pr_Sample.sr_Tracks = std::max(1, project->pi_Mode);
    r.pr_Sample.sr_Kind = 1;
    r.pr_Sample.sr_Bits = first->si_Bits;
    // The new project is backed by a file of its own, so the flags that describe how the source is
    // read or that its file exists are not carried over.
    r.pr_Sample.sr_Flags = (project->pi_SampleFlags & ~(SF_READER | SF_EXISTS | SF_SINGLE_CHANNEL)) | SF_FILE;
    // The request only points into the local strings, so it must not outlive this function.
    r.pr_Sample.sr_Name = name.c_str();
    r.pr_Sample.sr_Folder = folder.c_str();
    std::snprintf(r.pr_Sample.sr_SourceName, sizeof r.pr_Sample.sr_SourceName, "%s", path.c_str());
    r.pr_SampleRate = project->pi_SampleRate;
    r.pr_VisibleTracks = std::max(1, project->pi_Mode);
    r.pr_Options = temporary ? 0x10 | 0x20 : 0x20;
    ProjektInfo* n = OpenRequestedProject(&r);
    // If the open call hands back the source project itself, it is left untouched here and
    // WriteCompacted refuses it, as copying would write over the source.
    if (n && n != project) {
        n->pi_SampleRate = project->pi_SampleRate;
        SampleInfo* b = FirstTrack(n);
        for (SampleInfo* a = first; a && b; a = NextOf(a), b = NextOf(b)) b->si_Rate = a->si_Rate;
    }
    return n;
}

// Compacts every track of the project into a new project under path (the spans
// must be collected). The new project, or none when it could not be made or the
// copy failed or was aborted (its files are deleted then).
ProjektInfo* WriteCompacted(ProjektInfo* project, const std::string& path, bool temporary) {
    // The longest track sets the length. A track without cut points counts with the project's full
    // length.
    int64_t kept = 0;
    for (SampleInfo* t = FirstTrack(project); t; t = NextOf(t)) {
        int64_t k = project->pi_Length;
        if (g_cuts.count(t) && !g_cuts[t].empty()) {
            k = 0;
            for (const CutSpan& s : GetCutSpans(t)) k += s.end - s.start;
        }
        kept = std::max(kept, k);
    }
    // At least one frame is requested, even if the kept spans are all empty.
    ProjektInfo* target = NewCompactedProject(project, path, std::max<int64_t>(kept, 1), temporary);
    if (!target || target == project) {
        ShowMessage(LoadResString(21240, "Could not open new project"), MB_OK);
        return nullptr;
    }
    // Markers and ranges are copied at their old positions first; CompactTrack then closes the
    // gaps in the target's copies.
    CopyRangeEntries(project, target, 0, project->pi_Length);
    CopyCursorEntries(project, target, 0, project->pi_Length, 0, 0, 0);
    // Set anew so that an earlier abort does not end this copy at once. From here on, 0 means
    // abort or failure.
    KeepRunning = 1;
    int64_t a = 0;
    SampleInfo* tt = FirstTrack(target);
    for (SampleInfo* t = FirstTrack(project); t && tt; t = NextOf(t), tt = NextOf(tt)) {
        a = std::max(a, CompactTrack(project, target, t, tt));
        if (!KeepRunning) break;
    }
    bool ok = KeepRunning != 0;
    if (ok) {
        // Sizes count single values, so a stereo-interleaved track of 150 frames needs 300. Tracks
        // whose size differs are brought to the common length before the file is saved.
        for (SampleInfo* t = FirstTrack(target); t; t = NextOf(t))
            if (t->si_Size != Channels(t) * a && !SetSampleSize(t, Channels(t) * a, 1, 0)) ok = false;
        target->pi_Length = static_cast<int32_t>(a);
        for (SampleInfo* t = FirstTrack(target); t; t = NextOf(t))
            for (TrackDisplay& d : t->si_Displays) d.td_VisibleStart = 0, d.td_VisibleEnd = static_cast<int32_t>(a);
    }
    if (ok) ok = SaveWaveProjekt(target) != 0;
    if (ok) {
        // The file's data and header are complete on disk from here on.
        WriteAllPagesForProjekt(target);
        for (SampleInfo* t = FirstTrack(target); t; t = NextOf(t))
            if (!FinishSampleFile(t, target, -1, 0)) ok = false;
    }
    // The project is dropped before its files are deleted, so that it no longer holds them.
    if (!ok) {
        DropProject(target, temporary);
        DeleteWaveFiles(path.c_str());
        plat::os::DeleteFileWin(path);
        return nullptr;
    }
    target->pi_State &= ~PS_PEAKSPENDING;
    return target;
}

// Call it once the objects are bound to the new material, since the new undo copy records them as
// they are at that moment.
void MakeFreshUndo(const std::vector<ProjektInfo*>& users) {
    for (ProjektInfo* v : users) {
        // Undo copies still describe the objects on the material before the change.
        DeleteUndoCopies(v, 1, 0);
        CreateUndoProjekt(v, kNewProjectText, 0, 0);
    }
}

// The result depends on which objects refer to the wave project at present, so it must be taken
// before they are unbound or bound to another one.
std::vector<ProjektInfo*> UsersOf(ProjektInfo* wave) {
    std::vector<ProjektInfo*> out;
    if (!GI) return out;
    for (ProjektInfo* v = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects); v; v = NextOf(v))
        if (ProjektUsesProjekt(v, wave)) out.push_back(v);
    return out;
}

}  // namespace

RemoveUnusedHooks& GetRemoveUnusedHooks() { return g_hooks; }

// Adds the stretch of source one object needs. With stretch 2, source window 50000 to 60000 and
// margin 22050, this is 100000 - 22050 = 77950 to 120000 + 22050 = 142050, limited to the source's
// bounds. A looped object keeps the whole source.
void AddObjectSpan(PlayListEntry* o) {
    if (!o || !o->ple_Sample || !o->ple_Source) return;
    const int64_t length = o->ple_Source->pi_Length, m = Margin();
    const double s = StretchOf(o);
    int64_t a = 0, b = length;
    if (!ple_Looped(o)) {
        a = std::max<int64_t>(0, std::llround(o->ple_SourceStart * s) - m);
        b = std::min<int64_t>(length, std::llround(o->ple_SourceEnd * s) + m);
    }
    InsertCutPoint({a, kSpanStart}, o->ple_Sample);
    InsertCutPoint({b, kSpanEnd}, o->ple_Sample);
}

// Runs one step on the objects in virtual projects that play the given wave project, and returns
// how many there were. Objects are found through ple_Source, so this must come before they are
// rebound. A kind other than collecting or applying halves the object.
int ForEachObjectOfSample(ProjektInfo* project, int kind, int noUndo) {
    if (!project || !GI) return 0;
    int count = 0;
    for (ProjektInfo* v = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects); v; v = NextOf(v)) {
        bool any = false;
        for (SampleInfo* t = FirstTrack(v); t; t = NextOf(t))
            for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
                if (o->ple_Kind != PLE_OBJECT || o->ple_Source != project || !o->ple_Sample) continue;
                if (kind == kCollectSpans) AddObjectSpan(o);
                else if (kind == kApplyCut) ApplyCutToObject(o);
                else HalveObject(o);
                any = true;
                ++count;
            }
        if (!any) continue;
        // Collecting only reads the objects, so it does not count as a change to the virtual
        // project.
        if (kind != kCollectSpans && !(v->pi_Flags2 & 0x4000000)) v->pi_ChangeCount++;
        // Callers that pass 1 for noUndo handle the undo copies themselves.
        if (!noUndo) {
            CreateUndoProjekt(v, kNewProjectText, 0, 0);
            DeleteUndoCopies(v, 0, 0);
        }
    }
    return count;
}

// Reduces overlapping spans to their outer ends by counting how many are open. Starts at 0 and 50
// with ends at 80 and 120 leave 0 to 120: the start at 50 comes at depth 1 and the end at 80 at
// depth 2, so both are dropped. Spans that only touch may stay two, with a gap of 0 between them.
void MergeCutList(SampleInfo* track) {
    auto it = g_cuts.find(track);
    if (it == g_cuts.end()) return;
    std::vector<CutPoint> out;
    int depth = 0;
    for (const CutPoint& p : it->second) {
        if (p.flag == kSpanStart) {
            if (depth == 0) out.push_back(p);
            ++depth;
        } else {
            if (depth < 2) out.push_back(p);
            --depth;
        }
    }
    it->second = std::move(out);
}

// Gives both tracks the union of their points.
void UnifyStereoCutLists(SampleInfo* left, SampleInfo* right) {
    if (!left || !right) return;
    // Works on a copy of the left list. The left list is then emptied and refilled from the right
    // one, which by now holds both sets; without the clearing, the left points would be in it
    // twice.
    std::vector<CutPoint> l = g_cuts[left];
    for (const CutPoint& p : l) InsertCutPoint(p, right);
    g_cuts[left].clear();
    for (const CutPoint& p : g_cuts[right]) InsertCutPoint(p, left);
}

void FreeCutList(SampleInfo* track) { g_cuts.erase(track); }

// Pairs each start with the end directly behind it, so the list must be merged first. Unmerged
// points with starts at 0 and 50 and ends at 80 and 120 would give only 50 to 80.
std::vector<CutSpan> GetCutSpans(SampleInfo* track) {
    std::vector<CutSpan> out;
    auto it = g_cuts.find(track);
    if (it == g_cuts.end()) return out;
    const std::vector<CutPoint>& l = it->second;
    for (size_t i = 0; i + 1 < l.size(); ++i)
        if (l[i].flag == kSpanStart && l[i + 1].flag == kSpanEnd) out.push_back({l[i].pos, l[i + 1].pos});
    return out;
}

// Moves the kept spans of a track together and returns the frames kept. Spans 100 to 200 and 300
// to 350 go to 0 and 100, giving 150. Without spans nothing is copied and the project's length is
// returned.
int64_t CompactTrack(ProjektInfo* project, ProjektInfo* targetProject, SampleInfo* track, SampleInfo* targetTrack) {
    if (!project || !track || !targetTrack) return 0;
    const std::vector<CutSpan> spans = GetCutSpans(track);
    if (spans.empty()) return project->pi_Length;
    const bool inPlace = targetTrack == track;
    const int64_t ch = Channels(track);
    // The markers move once per project, with its first track.
    const bool moveMarkers = targetProject && track == FirstTrack(project);
    int64_t removed = 0, previousEnd = 0, kept = 0;
    for (const CutSpan& s : spans) {
        // Merged spans are sorted and do not overlap, so the gap is not negative and the
        // destination is never behind the source position.
        const int64_t gap = s.start - previousEnd;
        removed += gap;
        kept += s.end - s.start;
        // Within the same track, spans before the first gap are already in place and need no copy.
        if (!inPlace || removed > 0) {
            // A failed copy is treated like an abort by the user: both leave KeepRunning at 0, and
            // WriteCompacted then discards the target.
            if (!CopySampleData(track, targetTrack, s.start * ch, (s.start - removed) * ch, (s.end - s.start) * ch,
                                inPlace ? kCuttingText : kCopyProjectText, 1))
                KeepRunning = 0;
            if (!KeepRunning) return kept;
            // The position is given in the target's terms because earlier gaps are already closed
            // there. In the example above, the second gap is closed at 300 - 200 = 100.
            if (moveMarkers && gap > 0) CloseMarkerGap(targetProject, s.start - removed, gap);
        }
        previousEnd = s.end;
    }
    return kept;
}

// Shifts an object's source window back by the gaps removed before its start. With spans 100 to
// 200 and 300 to 350, stretch 1 and a start of 310, the sum is 100 + 100 = 200, so the object must
// read from 110, where CompactTrack put that frame. Needs the merged list, and ple_Sample still
// pointing to the old track.
void ApplyCutToObject(PlayListEntry* o) {
    if (!o || !o->ple_Sample) return;
    auto it = g_cuts.find(o->ple_Sample);
    if (it == g_cuts.end()) return;
    const double s = StretchOf(o);
    const int64_t sourceStart = std::llround(o->ple_SourceStart * s);
    int64_t sum = 0, previousEnd = 0;
    for (const CutPoint& p : it->second) {
        if (p.pos > sourceStart) break;
        // The cut points are in source frames while the shift is in the object's own units, so
        // each bound is divided by the stretch.
        if (p.flag == kSpanStart)
            sum += static_cast<int64_t>(std::trunc(p.pos / s)) - static_cast<int64_t>(std::trunc(previousEnd / s));
        else
            previousEnd = p.pos;
    }
    if (sum) ShiftObjectSource(o, static_cast<int32_t>(-sum));
}

// Each position is halved by itself and rounded toward zero, so a length can change by a rounding
// step: 1 to 4 becomes 0 to 2.
void HalveObject(PlayListEntry* o) {
    if (!o) return;
    for (int32_t* f : {&o->ple_SourceStart, &o->ple_SourceEnd, &o->ple_StartZeit, &o->ple_EndZeit, &o->ple_EndZeit2,
                       &o->ple_FadeIn, &o->ple_FadeOut, &ple_LoopStart(o), &ple_LoopEnd(o)})
        *f /= 2;
    SetObjectHotspot(o, ObjectHotspot(o) / 2);
    UpdateObjectGeometry(o, 0x33, 0x20000);
}

// Only measures: the cut lists are built, read for the first track and freed again. A project that
// no object uses has no cut points and gives 0, not its full length.
int64_t GetRemovableLength(ProjektInfo* project) {
    if (!project || project->pi_Kind != 1) return 0;
    CollectSpans(project);
    SampleInfo* first = FirstTrack(project);
    int64_t kept = project->pi_Length;
    if (first && g_cuts.count(first) && !g_cuts[first].empty()) {
        kept = 0;
        for (const CutSpan& s : GetCutSpans(first)) kept += s.end - s.start;
    }
    FreeCutLists(project);
    return std::max<int64_t>(0, project->pi_Length - kept);
}

// Compacts a project under its own file name. The result is 1 on each path, also when nothing was
// done, so it does not tell whether the file changed.
int RemoveUnusedSamples(ProjektInfo* project) {
    if (!Compactable(project)) return 1;
    const std::string oldPath = GetProjektFileName(project);
    std::string folder, name, temp;
    SplitFolderAndName(oldPath, &folder, &name);
    JoinPath(folder, "~ru~" + name, &temp);
    CollectSpans(project);
    bool any = false;
    for (SampleInfo* t = FirstTrack(project); t; t = NextOf(t)) any |= !GetCutSpans(t).empty();
    // With no object on the project there are no spans, and the file is left as it is.
    if (!any) {
        FreeCutLists(project);
        return 1;
    }
    // The compacted data go into a new file beside the old one; the old file stays
    // as it is until the new one is complete.
    ProjektInfo* compacted = WriteCompacted(project, temp, true);
    if (!compacted) {
        FreeCutLists(project);
        return 1;
    }
    // The new file is complete: the objects take their new source windows and the
    // compacted file takes the old one's place.
    DropProject(compacted, true);
    // Taken while the objects still refer to the project; the list is needed again after they have
    // been unbound.
    const std::vector<ProjektInfo*> users = UsersOf(project);
    // Must run before the cut lists are freed and before the objects lose their source and sample,
    // as it finds them through both.
    ForEachObjectOfSample(project, kApplyCut, 1);
    FreeCutLists(project);
    // Remembers an object's track by its index, because the track pointers end with the old
    // project and the reopened file has tracks of its own.
    struct Bound {
        PlayListEntry* object;
        int32_t track;
    };
    std::vector<Bound> bound;
    for (ProjektInfo* v : users) {
        // Undo copies describe the objects on the material before the change.
        DeleteUndoCopies(v, 1, 0);
        for (SampleInfo* t = FirstTrack(v); t; t = NextOf(t))
            for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
                if (o->ple_Kind != PLE_OBJECT || o->ple_Source != project) continue;
                int32_t index = 0;
                for (SampleInfo* s = FirstTrack(project); s && s != o->ple_Sample; s = NextOf(s)) ++index;
                bound.push_back({o, index});
                // Releases the object's hold on the old track before the project is closed; the
                // matching LockSample follows on the new track.
                UnLockSample(o->ple_Sample);
                o->ple_Sample = nullptr;
                o->ple_Source = nullptr;
            }
    }
    // The peak files of the old data and of the temporary name are stale afterwards.
    std::vector<std::string> stale;
    // The names are built before closing because they depend on the project and its flags. Two
    // base names, each with and without the owner, give four candidates.
    for (const std::string& base : {oldPath, temp})
        for (ProjektInfo* peakOwner : {project, static_cast<ProjektInfo*>(nullptr)}) {
            std::string peaks = base;
            SetPeakFileExtension(&peaks, project->pi_SampleFlags, peakOwner);
            stale.push_back(peaks);
        }
    project->pi_State &= ~PS_KEEPOPEN;
    CloseProjekt(project, 0);
    std::string opened = temp;
    // The old file is replaced only once its project is really gone. Otherwise the temporary name
    // stays in use and no peak file is deleted.
    if (!IsProjektValid(project) && plat::os::RenameWin(temp, oldPath, true)) {
        opened = oldPath;
        for (const std::string& f : stale) DeletePeakFile(f);
    }
    // When the old project could not be closed or its file not replaced, the objects
    // play the compacted file under its own name.
    ProjektInfo* now = GetWaveExchangeHooks().openWaveFile ? GetWaveExchangeHooks().openWaveFile(opened)
                                                           : OpenAudioFileAsProjekt(opened);
    for (const Bound& b : bound) {
        SampleInfo* t = FirstTrack(now);
        for (int32_t i = 0; t && i < b.track; ++i) t = NextOf(t);
        if (!t) continue;
        b.object->ple_Source = now;
        b.object->ple_Sample = t;
        LockSample(t);
    }
    MakeFreshUndo(users);
    if (now) {
        now->pi_ChangeCount++;
        RedrawUsingVirtualProjekts(now, 0);
    }
    return 1;
}

// Writes the compacted data to a new file and moves the objects over to it; the source's file is
// not replaced. 1 on success, 0 when the project cannot be compacted or the copy failed.
int CopyCompactedProject(ProjektInfo* project, const std::string& newFileName) {
    if (!Compactable(project)) return 0;
    CollectSpans(project);
    ProjektInfo* copy = WriteCompacted(project, newFileName, false);
    if (!copy) {
        FreeCutLists(project);
        return 0;
    }
    // The objects are shifted while they still point to the old tracks, which are the keys of the
    // cut lists. Only then are the lists freed and the objects rebound.
    ForEachObjectOfSample(project, kApplyCut, 1);
    FreeCutLists(project);
    for (ProjektInfo* v : UsersOf(project)) DeleteUndoCopies(v, 1, 0);
    RebindObjectsToProject(project, copy, 0, 0, 0, nullptr);
    CopyProjectAscFile(project, newFileName);
    CloseProjekt(copy, 0);
    return 1;
}

void RemoveUnusedSamplesCommand() {
    if (!GI) return;
    for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); p; p = NextOf(p)) p->pi_Flags2 &= ~0x20000u;
    if (!g_hooks.removeUnusedDialog || g_hooks.removeUnusedDialog() != 1) return;
    KeepRunning = 1;
    // The projects are gathered first because RemoveUnusedSamples closes and reopens them, which
    // would disturb a walk along the open list.
    std::vector<ProjektInfo*> todo;
    for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); p; p = NextOf(p))
        if (Compactable(p) && !(p->pi_Flags2 & 0x20000u) && !(p->pi_State & 0x80000000u)) todo.push_back(p);
    const int32_t count = static_cast<int32_t>(todo.size());
    // An abort or a failed copy in one project leaves KeepRunning at 0 and so ends the whole run;
    // projects already done stay compacted.
    for (size_t i = 0; i < todo.size() && KeepRunning; ++i) {
        if (g_hooks.showProgress) g_hooks.showProgress(todo[i], static_cast<int32_t>(i), count);
        RemoveUnusedSamples(todo[i]);
    }
    if (g_hooks.showProgress) g_hooks.showProgress(nullptr, count, count);
}

// Does nothing unless the warning dialog is provided and returns 1.
void HalveVirtualProjectData(ProjektInfo* project) {
    if (!project || project->pi_Kind != 2 || !GI) return;
    if (!g_hooks.halveWarningDialog || g_hooks.halveWarningDialog(project) != 1) return;
    std::vector<ProjektInfo*> used;
    for (ProjektInfo* w = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); w; w = NextOf(w))
        if (ProjektUsesProjekt(project, w)) used.push_back(w);
    for (ProjektInfo* w : used) {
        if (!g_hooks.halveWaveData || !g_hooks.halveWaveData(w)) continue;
        // Reaches the objects of other virtual projects that play this wave project too, since
        // they read the same halved data.
        ForEachObjectOfSample(w, kHalveObjects, 0);
    }
    // Length and sample rate are halved together, so the playing time stays: 88200 frames at 44100
    // become 44100 at 22050. Markers, ranges and curves count in the same frames and must follow.
    project->pi_Length /= 2;
    SetProjektSampleRate(project, project->pi_SampleRate / 2);
    for (EngineList& l : project->pi_MarkerLists)
        for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&l); m; m = NextOf(m)) m->mle_Start /= 2, m->mle_End /= 2;
    for (MarkerListEntry* r = HeadOf<MarkerListEntry>(&project->pi_RangeList); r; r = NextOf(r))
        r->mle_Start /= 2, r->mle_End /= 2;
    HalveCurvePositions(project);
}
