// Undo and redo of virtual projects.
#include "engine/projects/VipUndo.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/base/Locks.h"
#include "engine/base/Messages.h"
#include "engine/projects/ObjectCopy.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "engine/samples/Samples.h"
#include "engine/signal/TrackInstrumentSends.h"

namespace {
UndoRestoreHooks g_hooks;

// Undo copies of one-track views whose step also changed the shown wave's audio:
// the copy and the wave whose undo history holds that change.
std::unordered_map<const ProjektInfo*, ProjektInfo*>& WaveSteps() {
    // The map owns neither copies nor waves. An entry has to go when its copy is freed, or a later
    // copy at the same address would inherit the wave step.
    static std::unordered_map<const ProjektInfo*, ProjektInfo*> steps;
    return steps;
}

bool HasCdMarkers(ProjektInfo* pi) {
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]); m; m = NextOf(m))
        if (m->mle_Flags & (MLE_CDTRACK | MLE_CDINDEX | MLE_CDPAUSE)) return true;
    return false;
}

// Position 0 is the head of the undo list, and higher positions are older states. Gives null past
// the end.
ProjektInfo* CopyAt(ProjektInfo* pi, int position) {
    ProjektInfo* c = HeadOf<ProjektInfo>(&pi->pi_UndoList);
    for (int i = 0; c && i < position; ++i) c = NextOf(c);
    return c;
}

PlayListEntry* FindObjectById(ProjektInfo* pi, int32_t id) {
    // Id 0 stands for no object, so it must not match objects that have no id.
    if (!id) return nullptr;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT && o->ple_Id == id) return o;
    return nullptr;
}

// A new track modelled on `model`: same kind, empty, with its display records.
SampleInfo* CreateTrackModelledOn(ProjektInfo* pi, SampleInfo* model) {
    SampleRequest req{};
    req.sr_Length = 10;
    // Without a model, as when the project has no tracks, the new track gets 16 bits and keeps the
    // settings CreateSample gave it. The caller links it into the track list.
    req.sr_Bits = model ? model->si_Bits : 16;
    req.sr_Flags = SF_RAM;
    SampleInfo* t = CreateSample(pi, &req, nullptr, 0);
    if (t && model) {
        t->si_CreationTime = model->si_CreationTime;
        t->si_TrackNumber = model->si_TrackNumber;
        t->si_Rate = model->si_Rate;
        std::memcpy(t->si_Displays, model->si_Displays, sizeof t->si_Displays);
    }
    return t;
}

void CopyTrackSettings(SampleInfo* from, SampleInfo* to) {
    to->si_TrackFlags = from->si_TrackFlags;
    to->si_LinkFlags = from->si_LinkFlags;
    std::memcpy(to->si_TrackName, from->si_TrackName, sizeof to->si_TrackName);
    // The sends come back from the copy; the effect chain stays the track's own.
    FreeSendList(&to->si_MixChannel.mc_Sends);
    // The assignment of the whole mix channel below overwrites these fields, so they are taken out
    // first.
    void* keepChain = to->si_MixChannel.mc_EffectChain;
    // The panner's run-time links (window, meter block) stay the track's own too.
    SurroundPanInfo& pan = to->si_MixChannel.mc_SurroundPan;
    void* keepWindow = pan.PannerWindow;
    SurroundPanMeters* keepMeters = pan.Meters;
    const int32_t keepOpen = pan.WindowOpen;
    to->si_MixChannel = from->si_MixChannel;
    // The assignment above also copied the send pointer of the undo copy. It is replaced by a
    // duplicate at once, otherwise track and copy would share one list and freeing either would
    // break the other.
    to->si_MixChannel.mc_Sends = CopySendList(from->si_MixChannel.mc_Sends);
    if (SendList* outputs = TrackInstrumentSends(from)) {
        // The render engine reads the output lists under the play lock.
        PlayLock lock(1);
        if (lock.Failed()) return;
        SendList** own = MakeTrackInstrumentSends(to);
        FreeSendList(own);
        *own = CopySendList(outputs);
    } else {
        // The copy had no instrument outputs, so those the track has gained since are dropped.
        FreeTrackInstrumentSends(to);
    }
    to->si_MixChannel.mc_EffectChain = keepChain;
    pan.PannerWindow = keepWindow;
    pan.Meters = keepMeters;
    pan.WindowOpen = keepOpen;
    to->si_TrackNumber = from->si_TrackNumber;
    to->si_CreationTime = from->si_CreationTime;
}
}  // namespace

UndoRestoreHooks& GetUndoRestoreHooks() { return g_hooks; }

void LinkUndoCopyToWaveStep(ProjektInfo* copy, ProjektInfo* wave) {
    if (copy && wave) WaveSteps()[copy] = wave;
}

void ForgetUndoCopyWaveStep(const ProjektInfo* copy) { WaveSteps().erase(copy); }

int MoveUndoPosition(ProjektInfo* pi, int position) {
    // Valid positions run from 0 to pi_UndoCount - 1; a refused position leaves the project and
    // the audio untouched.
    if (!pi || position < 0 || position >= pi->pi_UndoCount) return 0;
    // The audio changes of the steps passed go with them: back through a step, the
    // shown wave's change is undone; forward onto one, it is done again.
    auto waveOf = [pi](int at) -> ProjektInfo* {
        // A step counts only while the view still shows the wave it was linked to. A missing copy
        // finds nothing, because null is never entered as a key.
        auto it = WaveSteps().find(CopyAt(pi, at));
        return it != WaveSteps().end() && it->second == pi->pi_ShownWave ? it->second : nullptr;
    };
    // From position 1 to 3, the wave changes of copies 1 and 2 are undone in that order; the copy
    // arrived at is not included.
    for (int k = pi->pi_UndoPosition; k < position; ++k)
        if (ProjektInfo* wave = waveOf(k); wave && g_hooks.undoWaveProjekt) g_hooks.undoWaveProjekt(wave);
    // The mirror of the loop above: from 3 back to 1, the changes of copies 2 and 1 are redone, so
    // the wave passes through the same states in reverse.
    for (int k = pi->pi_UndoPosition - 1; k >= position; --k)
        if (ProjektInfo* wave = waveOf(k); wave && g_hooks.redoWaveProjekt) g_hooks.redoWaveProjekt(wave);
    // Must be set before the restore, which picks its copy by this position.
    pi->pi_UndoPosition = position;
    return RestoreUndoProjekt(pi);
}

int UndoProjekt(ProjektInfo* pi, int force) {
    if (!pi) return 0;
    // Wave projects keep their own history behind the hook. The 0 fits the other returns, where 1
    // means only that the layout changed.
    if (pi->pi_Kind == 1) {
        if (g_hooks.undoWaveProjekt) g_hooks.undoWaveProjekt(pi);
        return 0;
    }
    // With force set, the step is taken even when undo of virtual projects is switched off;
    // RedoProjekt has no such way round.
    if (!(GetEngineSettings().UndoFlags & UNDO_VIRTUAL) && !force) {
        ShowMessageRes(21285, MB_OK);
        return 0;
    }
    // With three copies the positions are 0 to 2, so at position 2 nothing older is left and the
    // message appears.
    if (pi->pi_UndoPosition + 1 < pi->pi_UndoCount) return MoveUndoPosition(pi, pi->pi_UndoPosition + 1);
    ShowMessageRes(21284, MB_OK);
    return 0;
}

int RedoProjekt(ProjektInfo* pi) {
    if (!pi) return 0;
    if (pi->pi_Kind == 1) {
        if (g_hooks.redoWaveProjekt) g_hooks.redoWaveProjekt(pi);
        return 0;
    }
    if (!(GetEngineSettings().UndoFlags & UNDO_VIRTUAL)) {
        ShowMessageRes(21285, MB_OK);
        return 0;
    }
    // Position 0 is the newest state, so there is nothing to redo from it.
    if (pi->pi_UndoPosition > 0) return MoveUndoPosition(pi, pi->pi_UndoPosition - 1);
    ShowMessageRes(21283, MB_OK);
    return 0;
}

int RestoreUndoProjekt(ProjektInfo* pi) {
    if (!pi) return 0;
    // Cleared before the copy is looked up, so it is reset even when no copy is found.
    LastUndoOperationId() = 0;
    ProjektInfo* copy = CopyAt(pi, pi->pi_UndoPosition);
    if (!copy) return 0;
    // Has to come before the copy's tracks and objects are read further down.
    UnpackUndoObjects(copy);
    // The editor's object is remembered by id, because the object record itself is freed below and
    // made anew from the copy.
    const int32_t editorObject = g_hooks.objectEditorObjectId ? g_hooks.objectEditorObjectId() : 0;
    // The playback thread must not render what is freed here: wait for both locks,
    // never going on without them.
    PlayBufferLock pbl(kLockNoGiveUp);
    ListAccess la(kLockNoGiveUp);
    pi->pi_Length = copy->pi_Length;
    // Compared before the project's markers are freed; afterwards it would always seem to have no
    // CD markers.
    int layoutChanged = HasCdMarkers(copy) != HasCdMarkers(pi) ? 1 : 0;
    FreeProjektMarkers(pi);
    // A length of 0 or less sets no end, so the markers of an empty project are copied too.
    CopyCursorEntries(copy, pi, 0, pi->pi_Length > 0 ? pi->pi_Length : INT32_MAX, 0, 0, -1.0);
    // Only one-wave views take their ranges back from the copy; other projects keep their present
    // ones, which are clamped further down.
    if (pi->pi_Flags & PF_ONEWAVEVIEW) {
        CopyRangeEntries(copy, pi, 0, pi->pi_Length > 0 ? pi->pi_Length : INT32_MAX);
        pi->pi_RangeInfo = copy->pi_RangeInfo;
    }
    pi->pi_MeterNumerator = copy->pi_MeterNumerator;
    pi->pi_MeterDenominator = copy->pi_MeterDenominator;
    pi->pi_Tempo = copy->pi_Tempo;
    pi->pi_SpeedFactor = copy->pi_SpeedFactor;
    pi->pi_Resolution = copy->pi_Resolution;
    pi->pi_SamplesPerQuarter = copy->pi_SamplesPerQuarter;
    pi->pi_ChangeCount = copy->pi_ChangeCount;
    pi->pi_SampleRate = copy->pi_SampleRate;
    // Only this one bit comes from the copy; the other state bits keep their present values.
    pi->pi_State = (pi->pi_State & ~0x10000u) | (copy->pi_State & 0x10000u);
    pi->pi_CdWord = copy->pi_CdWord;
    std::memcpy(pi->pi_CdTexts, copy->pi_CdTexts, sizeof pi->pi_CdTexts);
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        FreeTrackCurves(t);
        // The tracks stay but are emptied here; the pairwise pass below fills them again from the
        // copy.
        FreePlayListEntries(&t->si_ObjectList, &t->si_Objects);
        if (g_hooks.releaseBusEffects) g_hooks.releaseBusEffects(t);
    }
    // Closed before tracks are deleted and built again once the track count is final, so that no
    // strip is left for a deleted track.
    if (g_hooks.closeMixerStrips) g_hooks.closeMixerStrips(pi);
    bool countChanged = false;
    // RemHead lowers pi_Mode, which ends the loop. Taking tracks from the front loses nothing, as
    // those left are refilled by position: going from 5 tracks to 3, the remaining three receive
    // the contents of the copy's three.
    while (pi->pi_Mode > copy->pi_Mode) {
        SampleInfo* t = FromNode<SampleInfo>(RemHead(&pi->pi_TrackList, &pi->pi_Mode));
        if (!t) break;
        DeleteOneSample(pi, t);
        countChanged = true;
    }
    while (pi->pi_Mode < copy->pi_Mode) {
        SampleInfo* t = CreateTrackModelledOn(pi, HeadOf<SampleInfo>(&pi->pi_TrackList));
        // If a track cannot be made, the restore goes on with fewer; the pairwise loops below stop
        // at the shorter list.
        if (!t) break;
        AddTail(&pi->pi_TrackList, &t->node, &pi->pi_Mode);
        countChanged = true;
    }
    if (countChanged) layoutChanged = 1;
    if (g_hooks.buildMixerStrips) g_hooks.buildMixerStrips(pi);
    for (int s = 0; s < 3; ++s) {
        // The start is an index and the end lies one past the last track: with 4 tracks left, a
        // view of 6 to 8 becomes 3 to 4.
        if (pi->pi_VisibleStartChannels[s] >= pi->pi_Mode) pi->pi_VisibleStartChannels[s] = pi->pi_Mode - 1;
        if (pi->pi_VisibleEndChannels[s] > pi->pi_Mode) pi->pi_VisibleEndChannels[s] = pi->pi_Mode;
    }
    SampleInfo* ct = HeadOf<SampleInfo>(&copy->pi_TrackList);
    // Tracks are matched by their place in the lists, not by name or number, so both lists must be
    // in the same order.
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t && ct; t = NextOf(t), ct = NextOf(ct)) {
        CopyTrackObjectsInRange(pi, ct, t, 0, INT32_MAX, 2106384);
        CopyTrackSettings(ct, t);
    }
    // Every range ends inside the restored length.
    const int32_t len = std::max(0, pi->pi_Length);
    pi->pi_RangeInfo.ri_Left = std::clamp(pi->pi_RangeInfo.ri_Left, 0, len);
    pi->pi_RangeInfo.ri_Right = std::clamp(pi->pi_RangeInfo.ri_Right, 0, len);
    for (MarkerListEntry* r = HeadOf<MarkerListEntry>(&pi->pi_RangeList); r; r = NextOf(r)) {
        r->mle_Start = std::clamp(r->mle_Start, 0, len);
        r->mle_End = std::clamp(r->mle_End, 0, len);
    }
    // The pass above has used up this pointer, so it starts again at the first track; the curve
    // points follow once objects and settings are in place.
    ct = HeadOf<SampleInfo>(&copy->pi_TrackList);
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t && ct; t = NextOf(t), ct = NextOf(ct))
        CopyTrackCurvePoints(ct, t);
    if (g_hooks.updateTempoMap) g_hooks.updateTempoMap(pi);
    if (g_hooks.updateMixer) g_hooks.updateMixer(pi);
    // When the restored state has no object with that id, the editor is handed null and so does
    // not keep a freed object.
    if (g_hooks.setObjectEditorObject) g_hooks.setObjectEditorObject(FindObjectById(pi, editorObject));
    if (g_hooks.notifyRefresh) g_hooks.notifyRefresh(pi);
    // 1 when the number of tracks or the presence of CD markers changed. A 0 is also the normal
    // answer of a successful restore.
    return layoutChanged;
}

std::vector<std::string> UndoHistoryLines(ProjektInfo* pi, int* selected) {
    std::vector<std::string> lines;
    if (!pi) return lines;
    // Lines are in list order, newest first, so the undo position is also the index of the
    // selected line.
    for (ProjektInfo* c = HeadOf<ProjektInfo>(&pi->pi_UndoList); c; c = NextOf(c)) lines.push_back(c->pi_UndoName);
    if (selected) *selected = pi->pi_UndoPosition;
    return lines;
}

int SelectUndoHistoryLine(ProjektInfo* pi, int line) {
    if (!pi || line < 0 || line >= pi->pi_UndoCount) return 0;
    return MoveUndoPosition(pi, line);
}

std::vector<UndoMenuItem> UndoStepsMenuItems(ProjektInfo* pi, int redo) {
    std::vector<UndoMenuItem> items;
    if (!pi) return items;
    const int n = pi->pi_UndoCount, p = pi->pi_UndoPosition;
    ProjektInfo* c = HeadOf<ProjektInfo>(&pi->pi_UndoList);
    // Stops before the oldest copy, since no older state lies behind it to undo to.
    for (int i = 0; c && i <= n - 2; ++i, c = NextOf(c)) {
        // The id less 34600 is the position to go to. With 4 copies at position 1, redo offers
        // 34600, and undo offers 34602 and 34603 for positions 2 and 3. Both carry the name of
        // copy i, the newer side of the step; redo items are put in front so that the nearest step
        // comes first.
        if (redo && i < p)
            items.insert(items.begin(), {34600 + i, c->pi_UndoName});
        else if (!redo && i >= p)
            items.push_back({34601 + i, c->pi_UndoName});
    }
    return items;
}

int RunUndoStepsCommand(ProjektInfo* pi, int command) {
    if (!pi || command < 34600 || command >= 35400) return 0;
    const int k = command - 34600;
    // The history may have become shorter since the menu was built, so a command beyond its end
    // does nothing.
    if (k >= pi->pi_UndoCount) return 0;
    return MoveUndoPosition(pi, k);
}
