// Type 200 of the offline-effect entry: the editor of a real-time effect instance
// over the object or the one-track view that plays through it, and the processing
// of the window through the instance.
#include "app/offline/RealtimeEffectRoute.h"
#include "app/offline/OfflineCommands.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "AudioEffects/core/AudioEffChain.h"
#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/effects/DspBridge.h"
#include "AudioEffects/effects/DynamicsEffects.h"
#include "AudioEffects/chains/EffectChains.h"
#include "AudioEffects/core/EffectRunState.h"
#include "audio/play/PlayControl.h"
#include "audio/play/PlayRange.h"
#include "audio/render/ObjectRender.h"
#include "edit/destructive/OfflineProcessing.h"
#include "edit/wave/OneTrackView.h"
#include "engine/Lists.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "engine/samples/VPointer.h"
#include "view/commands/EditRules.h"

int32_t OfflinePreviewFlag = 0;

namespace {

// One object's effect chain swapped for the instance while the editor runs.
struct RtSwappedChain {
    PlayListEntry* object;
    void* chain;
};

// The instance as a one-slot chain of objects.
struct RtInstanceSlots {
    CAudioEffect* slot[1];
    EffectSlotArray array{slot, 1};
};

// The editor run without a live copy: the effect switched on and unbypassed, its
// editor opened with the context; true when confirmed.
bool RtRunInstanceEditor(CAudioEffect* effect, int32_t context) {
    if (!effect) return false;
    if (!effect->IsOn()) effect->SwitchOn(true, true, false);
    effect->SetBypass(false, true, false);
    EditorRequest request{context, -1, 0, nullptr, -1};
    return effect->OpenEditor(&request) == 2;
}

// Every object of the view's first track plays through the instance; what each
// played through before is kept in `swapped` for ClearViewObjectsEffect.
// With `tempoPitch` (kind 25) each also carries the tempo-pitch play flag.
void SetViewObjectsEffect(ProjektInfo* view, EffectSlotArray* instance, std::vector<RtSwappedChain>& swapped,
                          bool tempoPitch) {
    if (SampleInfo* t = view ? HeadOf<SampleInfo>(&view->pi_TrackList) : nullptr)
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT) {
                swapped.push_back({o, o->ple_EffectChain});
                o->ple_EffectChain = instance;
                if (tempoPitch) o->ple_Flags3 |= kObj3TempoPitch;
            }
}

// The objects play through their own chains again, without the tempo-pitch flag.
void ClearViewObjectsEffect(std::vector<RtSwappedChain>& swapped, bool tempoPitch) {
    for (RtSwappedChain& s : swapped) {
        s.object->ple_EffectChain = s.chain;
        if (tempoPitch) s.object->ple_Flags3 &= ~kObj3TempoPitch;
    }
    swapped.clear();
}

}  // namespace

int RunRealtimeEffectOffline(ProjektInfo** project, int32_t kind, int32_t noDialog, PlayListEntry* object,
                             void** instance) {
    ProjektInfo* pi = project ? *project : nullptr;
    if (!pi || !instance) return 0;
    void** slot = GetOfflineEffect(kind, noDialog ? 0 : 1, 0, nullptr);
    auto* chain = static_cast<CAudioEffect*>(slot ? *slot : nullptr);
    *instance = chain;
    if (noDialog) {
        if (!chain) {
            ActivateProjekt(pi, 2);
            return 0;
        }
        if (kind == 25) {
            CAudioEffect* e = chain->FindFirst(4, kFindVisibleOnly);
            if (!e || e->GetEffectId() != 150) {
                ActivateProjekt(pi, 2);
                return 0;
            }
        }
        return 1;
    }
    // An effect of the DSP engines whose editor does not exist here ends the command
    // before anything is switched.
    CAudioEffect* edited = chain ? chain->FindFirst(kind == 25 ? 4 : 0, kFindVisibleOnly) : nullptr;
    auto* bridged = dynamic_cast<CDspBridgeEffect*>(edited);
    if (!edited || (bridged && (!bridged->EnsureBridge() || !bridged->GetBridge()->HasEditor()))) {
        ActivateProjekt(pi, 2);
        return 0;
    }
    // A wave project is edited in its one-track view, every object of whose first
    // track plays through the instance (context 7), and so is a one-track view the
    // command came from; a virtual project keeps its object, the other tracks muted
    // meanwhile (context 1).
    ProjektInfo* view = nullptr;
    int32_t context = 1;
    std::vector<RtSwappedChain> swapped;
    PlayListEntry* muted = nullptr;  // the object whose other tracks are muted
    RtInstanceSlots slots;
    slots.slot[0] = chain;
    if (IsWaveProject(pi)) {
        // A wave whose view could not give it back is refused while its window is
        // still open, before the editor runs.
        if (RefusedViewReturn(pi)) {
            ActivateProjekt(pi, 2);
            return 0;
        }
        if (!ToggleWaveVirtualView(pi, 1, &view, 0) || !view) return 0;
        // The view is the project that plays (Play / Stop and the space key).
        ActivateProjekt(view, 1);
        context = 7;
        SetViewObjectsEffect(view, &slots.array, swapped, kind == 25);
    } else if (IsWaveView(pi)) {
        context = 7;
        SetViewObjectsEffect(pi, &slots.array, swapped, kind == 25);
    } else {
        PlayListEntry* o = object ? object : FindFirstSelectedObject(pi, nullptr);
        if (!o) return 0;
        MuteOtherTracksForPreview(pi, o, 1);
        o->ple_Flags3 &= ~kObj3Muted;
        muted = o;
        swapped.push_back({o, o->ple_EffectChain});
        o->ple_EffectChain = &slots.array;
        if (kind == 25) o->ple_Flags3 |= kObj3TempoPitch;
        OfflinePreviewFlag = 1;
        // Play starts at the object unless the marked range starts inside it.
        const int32_t left = std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
        if (left < o->ple_StartZeit || left >= o->ple_EndZeit) SetCursorPosition(pi, o->ple_StartZeit, 3, -1);
    }
    const bool confirmed = RtRunInstanceEditor(edited, context);
    StopPlay(1);
    ClearViewObjectsEffect(swapped, kind == 25);
    if (muted) MuteOtherTracksForPreview(pi, muted, 0);
    OfflinePreviewFlag = 0;
    if (view) {
        view->pi_Changed = 0;
        ProjektInfo* shown = nullptr;
        // The wave project may come back as a new record of the same file.
        if (!ToggleWaveVirtualView(view, 0, &shown, 0) || !shown) return 0;
        *project = pi = shown;
        ActivateProjekt(pi, 1);
    }
    if (!confirmed) {
        ActivateProjekt(pi, 2);
        return 0;
    }
    return 1;
}

namespace {

// The window's frames as float stereo, handed to the instance block by block:
// first `lead` values of silence (none: the instance starts afresh), then the
// window, then silence that pushes out the window's end.
struct RtWindowSource {
    const std::vector<float>* frames;  // interleaved stereo, -1..1
    size_t lead = 0;                   // values of silence before the window
    size_t next = 0;                   // values handed out
};

// The delay of the instance's output: its own latency, plus that of the
// convolution effects (room simulation, valve amplifier) in it, whose output runs
// their reported latency behind their input (a chain reports none of its own).
int32_t RtInstanceLatency(CAudioEffect* e, bool top = true) {
    if (!e) return 0;
    auto* chain = dynamic_cast<CAudioEffChain*>(e);
    if (!chain) {
        if (top) return std::max(0, e->GetLatency());
        const int32_t id = e->GetEffectId();
        return (id == 240 || id == 241) && e->IsOn() && !e->IsBypassed() ? std::max(0, e->GetLatency()) : 0;
    }
    int32_t sum = top ? std::max(0, chain->GetLatency()) : 0;
    for (int32_t i = 0; i < chain->GetChildCount(); ++i) sum += RtInstanceLatency(chain->GetChildAt(i), false);
    return sum;
}

int32_t RtWindowFill(EffectFillContext* ctx) {
    auto* w = static_cast<RtWindowSource*>(ctx->sourceDescriptor->data);
    auto* out = static_cast<float*>(ctx->requestBuffer);
    const size_t n = static_cast<size_t>(ctx->requestLength) / sizeof(float);
    for (size_t i = 0; i < n; ++i, ++w->next) {
        const size_t k = w->next - std::min(w->next, w->lead);
        out[i] = w->next >= w->lead && k < w->frames->size() ? (*w->frames)[k] : 0.0f;
    }
    return 1;
}

}  // namespace

int ProcessThroughEffectInstance(ProjektInfo* target, ProjektInfo*, void* instance, int32_t, int32_t start,
                                 int32_t length, double, int32_t run) {
    auto* head = static_cast<CAudioEffect*>(instance);
    if (!head || !target || length <= 0) return 0;
    const int64_t first = run == RUN_IN_PLACE ? start : 0;
    constexpr int32_t kBlock = 4096;

    for (SampleInfo* si = HeadOf<SampleInfo>(&target->pi_TrackList); si && KeepRunning; si = NextOf(si)) {
        const int64_t E = si->si_Channels;
        if (E != 1 && E != 2) continue;
        const bool isFloat = si->si_MaxValue > 32768;
        const float scale = isFloat ? 1.0f : 32768.0f;
        const int64_t frames = std::min<int64_t>(length, si->si_Size / E - first);
        if (frames <= 0) continue;
        std::vector<float> in(static_cast<size_t>(2 * frames));
        if (!ReadFramesAsStereo(si, first, frames, scale, in.data(), "RealtimeFx", __LINE__)) return 0;
        // The instance plays a lead of silence and the window; its output runs its
        // latency behind, which is pulled on; lead and latency are dropped.
        EffectPlayInfo info = kDefaultPlayInfo;
        info.sampleRate = target->pi_SampleRate;
        // A playing of the editor, stopped in the middle, may have left the instance
        // started, its kernels holding the state of where it stopped (a limiter's
        // gain): it starts afresh.
        head->GlobalPlayStop();
        head->GlobalPlayStart(&info);
        head->SetProperty(4, kFmtFloatStereo);
        head->SetProperty(5, kFmtFloatStereo);
        constexpr int64_t kLead = 0;  // the instance is stopped and started afresh above
        // Some effects know their delay only once their first block set them up
        // (the room simulation's plan): it is read again after every block.
        int64_t latency = RtInstanceLatency(head) + kLead;
        RtWindowSource src{&in, 2 * kLead};
        FillSourceDescriptor d{0, &src, 0, 0, nullptr};
        std::vector<float> out;
        out.reserve(static_cast<size_t>(2 * (frames + latency + kBlock)));
        std::vector<float> block(2 * kBlock);
        head->SetFillSource(&d, 0, RtWindowFill);
        head->LocalPlayStart(0);
        bool failed = false;
        while (static_cast<int64_t>(out.size()) < 2 * (frames + latency) && KeepRunning && !failed) {
            failed = head->GetData(block.data(), static_cast<int32_t>(block.size() * sizeof(float)), &d, nullptr) < 0;
            out.insert(out.end(), block.begin(), block.end());
            latency = std::max<int64_t>(latency, RtInstanceLatency(head) + kLead);
        }
        head->LocalPlayStop();
        head->GlobalPlayStop();
        if (failed) return 0;
        if (!KeepRunning) return 0;
        VPointer* wr = CreateSamplePointer(si, first * E, VP_WRITE | VP_PEAKS, "RealtimeFx", __LINE__, 1);
        if (!wr) return 0;
        for (int64_t f = 0; f < frames; ++f)
            for (int64_t c = 0; c < E; ++c) {
                const float v = out[static_cast<size_t>(2 * (f + latency) + c)];
                WritePointerValue(wr, isFloat ? v : std::clamp(std::nearbyint(v * 32768.0f), -32768.0f, 32767.0f));
            }
        DeleteVPointer(wr);
    }
    return KeepRunning ? 1 : 0;
}
