// Appending a project to the end of another one.
#include "view/editing/AppendProject.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "edit/wave/InsertWave.h"
#include "edit/markers/MarkerLists.h"
#include "edit/commands/ObjectCommandHooks.h"
#include "edit/objects/ObjectOps.h"
#include "edit/objects/ProjectLength.h"
#include "edit/wave/SampleCopy.h"
#include "edit/wave/UndoHist.h"
#include "edit/wave/WaveExchange.h"
#include "engine/projects/ChangeNotify.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/base/Locks.h"
#include "engine/base/Messages.h"
#include "engine/projects/ObjectCopy.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "platform/win/frame/Frame.h"
#include "platform/win/windows/Messages.h"
#include "platform/win/windows/Window.h"
#include "storage/project/ProjectChunks.h"
#include "view/commands/OpenByType.h"
#include "view/arrangement/ViewState.h"

namespace pw = plat::win;

namespace {
constexpr int32_t kTextAppendQuestion = 21413, kCaptionAppend = 21479, kCaptionCancel = 21368;
constexpr pw::UINT kWindowTile = 57651;  // Window > Tile

bool IsOpenProject(ProjektInfo* pi) {
    if (!GI || !pi) return false;
    for (EngineList* l : {&GI->gi_WaveProjects, &GI->gi_VirtualProjects})
        for (ProjektInfo* p = HeadOf<ProjektInfo>(l); p; p = NextOf(p))
            if (p == pi) return true;
    return false;
}
int64_t Channels(SampleInfo* t) { return t && t->si_Channels > 0 ? t->si_Channels : 1; }
bool HasObjectsOrMarkers(ProjektInfo* pi) {
    if (HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0])) return true;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT) return true;
    return false;
}
int32_t ObjectsEnd(ProjektInfo* pi) {
    int32_t end = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT) end = std::max(end, o->ple_EndZeit);
    return end;
}

// Wave data of `source` behind the end of the wave project `target`; its tracks are
// used cyclically over the target's. 0 when the tracks could not grow or the list
// lock cannot be had: the undo entry needs it and is made after the data is in, so
// the append gives up before its first change rather than end without its undo step.
int AppendWaveData(ProjektInfo* target, ProjektInfo* source, int32_t position) {
    if (!ListAccessCanBeHad()) return 0;
    const int32_t oldLength = target->pi_Length;
    const int64_t newLength = static_cast<int64_t>(position) + source->pi_Length;
    SampleOperationInProgress = 1;
    KeepRunning = 1;
    if (!ResizeAllTracks(target, newLength)) {
        ResizeAllTracks(target, oldLength);
        SampleOperationInProgress = 0;
        return 0;
    }
    const int32_t sourceTracks = TrackCount(source);
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&target->pi_TrackList); t && KeepRunning; t = NextOf(t), ++i) {
        SampleInfo* s = GetTrackAt(source, i % sourceTracks);
        const int64_t count = static_cast<int64_t>(source->pi_Length) * Channels(s);
        CopyOrConvertSampleData(s, t, 0, position * Channels(t), count, 0, 1);
    }
    CreateUndoHistEntry(target, position, newLength, position, static_cast<int32_t>(newLength), UNDO_PASTE, '=', 0);
    ResizeProject(target, newLength);
    // Objects that played the appended project now play its copy at the end.
    RebindObjectsToProject(source, target, position, 1, 0, nullptr);
    SampleOperationInProgress = 0;
    KeepRunning = 1;
    return 1;
}
}  // namespace

ProjektInfo*& AppendPendingTarget() {
    static ProjektInfo* target = nullptr;
    return target;
}

void RunPendingAppend(ProjektInfo* activated) {
    ProjektInfo* target = AppendPendingTarget();
    if (!target || !activated || target == activated) return;
    AppendPendingTarget() = nullptr;
    if (IsOpenProject(target)) AppendProject(target, activated);
}

int AppendProject(ProjektInfo* target, ProjektInfo* source) {
    if (!target || !source) return 0;
    ActivateProjectWindow(target);
    if (auto child = static_cast<pw::HWND>(target->pi_Window))
        if (pw::HWND client = pw::GetParent(child))
            if (pw::HWND frame = pw::GetParent(client)) pw::SendMessage(frame, pw::WM_COMMAND, kWindowTile, 0);
    // A one-track view appends the wave project it shows.
    if (IsWaveView(source) && source->pi_ShownWave) source = source->pi_ShownWave;
    if (IsWaveView(target) || (!IsWaveProject(target) && !IsVirtualProject(target))) return 0;
    if (source == target) {
        ShowMessageRes(21246, 0);
        return 0;
    }
    if (source->pi_Length <= 0 || !HeadOf<SampleInfo>(&source->pi_TrackList)) {
        MsgClipEmpty();
        return 0;
    }
    char text[1200];
    std::snprintf(text, sizeof text, LoadResString(kTextAppendQuestion, "Append Project '%s' \nto the end of Project '%s'?"),
                  source->pi_Name, target->pi_Name);
    if (!TwoChoiceRequester(text, kCaptionAppend, kCaptionCancel, nullptr, 0)) return 0;
    const bool waveTarget = IsWaveProject(target);
    if ((waveTarget || IsWaveProject(source)) && !CheckMonoStereoMatch(target, source)) return 0;
    // A virtual project's material cannot be written into a wave project's samples.
    if (waveTarget && !IsWaveProject(source)) return 0;
    const int32_t oldLength = target->pi_Length;
    const int32_t position = !waveTarget && !HasObjectsOrMarkers(target) ? 0 : oldLength;
    const int32_t length = source->pi_Length;
    if (static_cast<int64_t>(position) + length > kMaxProjectLength) {
        ShowMessageRes(183, 0);
        return 0;
    }
    if (waveTarget) {
        if (!AppendWaveData(target, source, position)) return 0;
    } else if (IsWaveProject(source)) {
        // The wave project becomes one object (its range; all of it without one).
        if (source->pi_RangeInfo.ri_Left == source->pi_RangeInfo.ri_Right) {
            source->pi_RangeInfo.ri_Left = 0;
            source->pi_RangeInfo.ri_Right = length;
        }
        ProjektInfo* keep = GI ? GI->gi_CurrentProject : nullptr;
        if (GI) GI->gi_CurrentProject = source;
        PlayListEntry* o = InsertWaveObject(target, position, 0, 0xC0C0C0, 0x804000, 0, nullptr, 0, nullptr, 1, 1);
        if (GI) GI->gi_CurrentProject = keep;
        if (!o) return 0;
    } else {
        MakeGroupIdsUnique(source);
        SampleInfo* s = HeadOf<SampleInfo>(&source->pi_TrackList);
        for (SampleInfo* t = HeadOf<SampleInfo>(&target->pi_TrackList); t && s; t = NextOf(t), s = NextOf(s))
            PasteAllTrackObjects(target, s, t, position);
        RenumberPastedGroups(target);
    }
    if (!waveTarget) ResizeProject(target, std::max<int64_t>(static_cast<int64_t>(position) + length, ObjectsEnd(target)));
    CopyCursorEntries(source, target, 0, length, position, 0, 1.0);
    if (auto f = GetObjectCommandHooks().relinkMidiObjects) f(target, source);
    // Views and ranges behind the old end follow first; then the appended window
    // becomes the range and a range named after the appended project.
    ShiftPositions(target, oldLength, position, position + length, SHIFT_INSERT, 1.0, 0, 0);
    target->pi_RangeInfo.ri_Left = position;
    target->pi_RangeInfo.ri_Right = position + length;
    RangeRequest named;
    named.rr_Start = position;
    named.rr_End = position + length;
    named.rr_Name = source->pi_Name;
    NewRangeEntry(target, named);
    target->pi_ChangeCount++;
    UpdateProjectWindow(target, 0);
    if (!waveTarget) CreateUndoProjekt(target, 0, 0, 0);
    NotifyObjectChanged(target, nullptr, 1);
    return 1;
}
