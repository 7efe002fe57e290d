// The surround room simulation into objects: the response pair resolved, mono
// material expanded, the processed windows appended to the source, a second object
// for the rear signal and the question about the tracks' surround panning.
#include "app/offline/RoomSimToObject.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "AudioEffects/core/AudioEffChain.h"
#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/effects/RoomSimulation.h"
#include "DSP/convolution/ImpulseResponseShaping.h"
#include "audio/render/TrackRender.h"
#include "audio/sync/SyncState.h"
#include "edit/destructive/ChannelSplit.h"
#include "edit/wave/InsertWave.h"
#include "edit/objects/ObjectGeometry.h"
#include "edit/objects/ObjectOps.h"
#include "edit/destructive/OfflineProcessing.h"
#include "edit/objects/ProjectLength.h"
#include "edit/wave/CompleteSave.h"
#include "edit/wave/UndoHist.h"
#include "engine/memory/Pools.h"
#include "engine/projects/ChangeNotify.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/files/Paths.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "engine/signal/Surround.h"
#include "engine/signal/SurroundGains.h"
#include "fxdialogs/reverb/ConvolutionDialog.h"
#include "fxdialogs/reverb/RoomSimDialog.h"
#include "storage/open/EffectSampleFile.h"
#include "storage/open/OpenProjects.h"
#include "view/arrangement/RangeSetting.h"
#include "view/arrangement/ViewState.h"
#include "mixer/surround/SurroundPanner.h"

namespace {

constexpr int32_t kRsoRoomSimType = 30;
constexpr int kRsoUndoName = 529;
constexpr int kRsoPanQuestion = 1035, kRsoContinueCaption = 21247, kRsoNoChangeCaption = 681;
constexpr COLORREF kRsoRearColour = 0xC0C0C0;

CAudioEffect* RsoRoomEffect(void* instance) {
    auto* head = static_cast<CAudioEffect*>(instance);
    if (!head) return nullptr;
    if (head->GetEffectId() == 240) return head;
    return head->FindFirst(240, kFindNoCreate | kFindIntoGroupers);
}

double RsoDbToGain(float db) { return db <= -120.0f ? 0.0 : std::pow(10.0, db / 20.0); }

// The responses this run opened for itself are closed again at the end.
struct RsoResponses {
    ProjektInfo* side[2] = {nullptr, nullptr};
    bool opened[2] = {false, false};
    ~RsoResponses() {
        for (int i = 0; i < 2; ++i)
            if (opened[i] && side[i] && (i == 0 || side[1] != side[0])) CloseProjekt(side[i], 1);
    }
};

// The wave project of a response file: the chosen one, an open one, else opened.
ProjektInfo* RsoOpenResponse(const std::string& path, ProjektInfo* chosen, bool* opened) {
    *opened = false;
    if (chosen && path == GetProjektFileName(chosen)) return chosen;
    if (ProjektInfo* p = FindProjekt(nullptr, 1, 0, path.c_str())) return p;
    ProjektInfo* p = OpenEffectSampleFile(path, nullptr, 1);
    *opened = p != nullptr;
    return p;
}

}  // namespace

ProjektInfo* OpenSiblingImpulseResponse(ProjektInfo* ir, const std::string& baseName, bool* opened) {
    if (opened) *opened = false;
    if (!ir || baseName.empty()) return nullptr;
    const std::string own = GetProjektFileName(ir);
    const size_t slash = own.find_last_of("\\/");
    const std::string folder = slash == std::string::npos ? std::string() : own.substr(0, slash + 1);
    const std::string file = slash == std::string::npos ? own : own.substr(slash + 1);
    const size_t dot = file.rfind('.');
    const std::string path = folder + baseName + (dot == std::string::npos ? std::string() : file.substr(dot));
    // The pair is present when the sibling is open already: that project is the other side.
    if (ProjektInfo* p = FindProjekt(nullptr, 1, 0, path.c_str())) return p;
    ProjektInfo* p = OpenEffectSampleFile(path, nullptr, 1);
    // One more try: a file just written beside the response may not be readable at once.
    if (!p) p = OpenEffectSampleFile(path, nullptr, 1);
    if (opened) *opened = p != nullptr;
    return p;
}

namespace {

// The object's window in source positions: its span, a looping object's to the loop end.
void RsoObjectWindow(PlayListEntry* o, int32_t* a, int32_t* b) {
    *a = o->ple_SourceStart, *b = o->ple_SourceEnd;
    if (ple_Looped(o)) {
        *b = ple_LoopEnd(o);
        if (*a >= ple_LoopStart(o)) *a = ple_LoopStart(o);
    }
}

float RsoStretch(const PlayListEntry* o) { return o->ple_Stretch > 0.0f ? o->ple_Stretch : 1.0f; }

bool RsoNameEndsFx(ProjektInfo* p) {
    std::string name = p->pi_Name;
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.resize(dot);
    return name.size() >= 3 && (name.compare(name.size() - 3, 3, "_FX") == 0 || name.compare(name.size() - 3, 3, "_fx") == 0);
}

// The object's window copied into a processed-copy wave project beside the source
// (an open one of that name is lengthened and takes the window at its old end);
// the object then plays the copy. False when the copy could not be made.
bool RsoCopyIntoFxProject(ProjektInfo* vip, PlayListEntry* o) {
    ProjektInfo* source = o->ple_Source;
    int32_t a = 0, b = 0;
    RsoObjectWindow(o, &a, &b);
    const float st = RsoStretch(o);
    const int32_t fa = static_cast<int32_t>(a * st), fb = static_cast<int32_t>(b * st);
    if (fb <= fa) return false;
    std::string path;
    if (!BuildFxFileName(source, &path, 0, 0, vip, kRsoRoomSimType)) return false;
    ProjektInfo* copy = FindProjekt(nullptr, 1, 0, path.c_str());
    int32_t at = 0;
    if (copy && copy != source) {
        at = copy->pi_Length;
        if (!SetProjectLength(copy, static_cast<int64_t>(at) + (fb - fa))) return false;
        if (!CopyWaveData(source, copy, fa, fb - fa, at, 21371)) {
            SetProjectLength(copy, at);
            return false;
        }
    } else {
        copy = CopyWaveWindowToFile(source, fa, fb, path);
        if (!copy) return false;
    }
    if (!RebindObjectSource(o, copy)) return false;
    ShiftObjectSource(o, static_cast<int32_t>(at / st) - a, static_cast<int32_t>(copy->pi_Length / st));
    UpdateObjectGeometry(o, 0x33, 0);
    return true;
}

// Appends the window [a, a + n) of the source, convolved with the response, at the
// source's end; the new material's start, or -1 (the source keeps its length).
int32_t RsoAppendProcessed(ProjektInfo* source, int32_t a, int32_t n, ProjektInfo* response, const RoomSimMix& mix) {
    const int32_t old = source->pi_Length;
    if (n <= 0 || !SetProjectLength(source, static_cast<int64_t>(old) + n)) return -1;
    if (!CopyWaveData(source, source, a, n, old, 21371) ||
        !ConvolveWindowWith(source, response, mix.gain, mix.dry, old, n, RUN_IN_PLACE)) {
        SetProjectLength(source, old);
        return -1;
    }
    return old;
}

// A second object on the track after the object's track, at the same place, with
// the object's properties, not selected. Its track number goes to *trackOut.
PlayListEntry* RsoInsertRearObject(ProjektInfo* vip, PlayListEntry* o, int32_t track, int32_t* trackOut) {
    ProjektInfo* source = o->ple_Source;
    ProjektInfo* const current = GI->gi_CurrentProject;
    MarkerListEntry* const range = source->pi_CurrentRange;
    const RangeInfo marked = source->pi_RangeInfo;
    int32_t a = 0, b = 0;
    RsoObjectWindow(o, &a, &b);
    GI->gi_CurrentProject = source;
    source->pi_CurrentRange = nullptr;
    source->pi_RangeInfo.ri_Left = a;
    source->pi_RangeInfo.ri_Right = a + (o->ple_EndZeit - o->ple_StartZeit);
    PlayListEntry* n = InsertWaveObjectOnTrack(vip, o->ple_StartZeit, track + 1, kRsoRearColour, kRsoRearColour,
                                               0, o->ple_Name, 0, 1, trackOut);
    GI->gi_CurrentProject = current;
    source->pi_CurrentRange = range;
    source->pi_RangeInfo = marked;
    if (!n) return nullptr;
    // The attribute copy takes the place of the new object's geometry record and
    // default fade curves: those are freed first.
    FreeObjectExtInfo(n);
    FreeObjectCurves(n);
    CopyObjectAttributes(vip, n, o, COA_KEEP_SOURCE, nullptr);
    n->ple_Flags &= ~PLE_SELECTED;
    n->ple_ColourWord = kRsoRearColour;
    return n;
}

// The object plays the processed material from `at` (a source position) on.
void RsoMoveToProcessed(PlayListEntry* o, int32_t at, int32_t n) {
    int32_t a = 0, b = 0;
    RsoObjectWindow(o, &a, &b);
    const float st = RsoStretch(o);
    ProjektInfo* source = o->ple_Source;
    ShiftObjectSource(o, static_cast<int32_t>(at / st) - a, static_cast<int32_t>(source->pi_Length / st));
    UpdateObjectGeometry(o, 0x33, 0);
    RangeInfo r = source->pi_RangeInfo;
    r.ri_Left = at, r.ri_Right = at + n;
    SetMarkedRange(source, &source->pi_RangeInfo, r, 0);
    AddEffectTagRange(source, o, at, at + n, kRsoRoomSimType);
    UpdateProjectWindow(source, 1);
}

}  // namespace

bool RoomSimSurroundChosen(ProjektInfo* pi) {
    const RoomSimRun& run = GetRoomSimRun();
    return pi && IsVirtualProject(pi) && run.surroundAvailable && run.surroundChoice;
}

bool RoomSimInstanceAsksSurround(void* instance, int32_t* frontHall) {
    CAudioEffect* room = RsoRoomEffect(instance);
    if (!room || room->GetEffectId() != 240) return false;
    if (!(room->GetParameterValue(1016) > 0.5f) || !(room->GetParameterValue(1024) > 0.5f)) return false;
    if (frontHall) *frontHall = room->GetParameterValue(1025) > 0.5f ? 1 : 0;
    return true;
}

int ApplyRoomSimToObject(ProjektInfo* pi, ProjektInfo* ir, int32_t frontHall, int32_t, int32_t, void* instance) {
    if (!pi || !IsVirtualProject(pi)) return 0;
    // The response and the mix: the dialog's, or the instance's room effect's.
    std::string path;
    RoomSimMix mix;
    if (ir) {
        path = GetProjektFileName(ir);
        const RoomSimParams& p = GetRoomSimRun().params;
        mix.dry = std::clamp(p.orig, 0, 100) * 0.01;
        mix.gain = (1.0 - mix.dry) * std::pow(10.0, std::clamp<int>(p.db, -40, 20) / 20.0);
    } else {
        auto* room = dynamic_cast<CConvolutionRT*>(RsoRoomEffect(instance));
        if (!room) return 0;
        path = room->GetImpulsePath();
        mix.gain = RsoDbToGain(room->GetParameterValue(1011));
        mix.dry = RsoDbToGain(room->GetParameterValue(1010));
    }
    if (path.empty()) return 0;
    // The pair: the front and the rear response beside each other.
    RsoResponses responses;
    for (int side = 0; side < 2; ++side) {
        std::string message;
        const std::string file = GetSurroundImpulseResponse(path, side, &message);
        if (file.empty()) {
            ShowMessage(message, 0);
            return 0;
        }
        if (ir && file != path) {
            // The other side of the chosen response lies beside it under the sibling's name.
            const size_t slash = file.find_last_of("\\/"), dot = file.rfind('.');
            const size_t from = slash == std::string::npos ? 0 : slash + 1;
            const std::string base = file.substr(from, dot == std::string::npos || dot < from ? std::string::npos
                                                                                              : dot - from);
            responses.side[side] = OpenSiblingImpulseResponse(ir, base, &responses.opened[side]);
        } else {
            responses.side[side] = RsoOpenResponse(file, ir, &responses.opened[side]);
        }
        if (!responses.side[side]) return 0;
    }
    // Mono material becomes stereo first; a one-track view's copy is named after the effect.
    std::string stereoName;
    if (IsWaveView(pi)) {
        if (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList))
            if (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o && o->ple_Source)
                BuildFxFileName(o->ple_Source, &stereoName, 0, 0, pi, kRsoRoomSimType);
    }
    if (!MakeStereoFromMono(pi, 0, 0, 0, nullptr, stereoName.empty() ? nullptr : stereoName.c_str())) return 0;
    return ApplySurroundRoomToObject(pi, responses.side, mix, frontHall);
}

int ApplySurroundRoomToObject(ProjektInfo* vip, ProjektInfo* const responses[2], const RoomSimMix& mix,
                              int32_t frontHall) {
    if (!vip || !responses[0] || !responses[1]) return 0;
    PlayListEntry* o = nullptr;
    int32_t track = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&vip->pi_TrackList); t && !o; t = NextOf(t), ++track)
        for (PlayListEntry* e = HeadOf<PlayListEntry>(&t->si_ObjectList); e && !o; e = NextOf(e))
            if (e->ple_Kind == PLE_OBJECT && (e->ple_Flags & PLE_SELECTED) && e->ple_Source) o = e;
    if (!o) return 0;
    --track;
    if (!IsWaveProject(o->ple_Source)) return 0;
    // A processed copy first when the options ask for one or the source is read-only.
    const uint32_t f5 = GetEngineSettings().Flags5;
    if ((f5 & 0x200000u) || ((f5 & 0x100000u) && !RsoNameEndsFx(o->ple_Source)) || (o->ple_Source->pi_Flags & 0x30u)) {
        if (!RsoCopyIntoFxProject(vip, o)) return 0;
    }
    ProjektInfo* source = o->ple_Source;
    int32_t a = 0, b = 0;
    RsoObjectWindow(o, &a, &b);
    const float st = RsoStretch(o);
    const int32_t fa = static_cast<int32_t>(a * st), n = static_cast<int32_t>(b * st) - fa;
    if (n <= 0) return 0;
    // Both rooms are rendered first; an abort leaves the objects and the source's
    // length as they were.
    const int32_t oldLength = source->pi_Length;
    int32_t at[2] = {-1, -1};
    for (int side = 0; side < 2; ++side) {
        if (side == 0 && !frontHall) continue;
        at[side] = RsoAppendProcessed(source, fa, n, responses[side], mix);
        if (at[side] < 0) {
            SetProjectLength(source, oldLength);
            return 0;
        }
    }
    int32_t rearTrack = 0;
    PlayListEntry* rear = RsoInsertRearObject(vip, o, track, &rearTrack);
    if (!rear) {
        SetProjectLength(source, oldLength);
        return 0;
    }
    if (at[0] >= 0) RsoMoveToProcessed(o, at[0], n);
    RsoMoveToProcessed(rear, at[1], n);
    ++vip->pi_ChangeCount;
    UpdateProjectWindow(vip, 1);
    CreateUndoProjekt(vip, kRsoUndoName, 0, 0);
    NotifyObjectChanged(vip, o, 1);
    const int32_t mode = SurroundOf(vip).SurroundOn;
    if ((mode == 0 || mode == 1) &&
        TwoChoiceRequesterRes(kRsoPanQuestion, kRsoContinueCaption, kRsoNoChangeCaption, nullptr, 0) == 1) {
        // In a surround project both tracks pan in surround; in a stereo one they are
        // switched to "2 Channel Surround On".
        AssignSplitSurroundTracks(vip, track, rearTrack, mode == 1 ? 0 : 1);
        if (mode == 1)
            for (int32_t k : {track, rearTrack})
                if (SampleInfo* t = TrackAt(vip, k)) t->si_TrackFlags |= kTrackSurroundPanned;
        UpdateProjectWindow(vip, 1);
    }
    return 1;
}

