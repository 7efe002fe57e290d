// The time-stretch engine's start-up, its hooks and its exit.
#include "app/wiring/effects/StretchWiring.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "AudioEffects/core/AudioEffChain.h"
#include "app/wiring/EngineWiring.h"
#include "AudioEffects/chains/EffectChains.h"
#include "AudioEffects/chains/ObjectTempoPitch.h"
#include "AudioEffects/effects/TempoPitchEff.h"
#include "DSP/pitch/NoteNames.h"
#include "DSP/stretch/StretchPreview.h"
#include "DSP/stretch/beat/BeatAnalysis.h"
#include "DSP/stretch/beat/BeatMarkers.h"
#include "DSP/stretch/TSPSEngine.h"
#include "DSP/stretch/TempoPitchRender.h"
#include "app/options/PlayParameters.h"
#include "app/shell/Qor4App.h"
#include "audio/play/PlaybackThread.h"
#include "audio/play/PlayServices.h"
#include "audio/render/ChannelEffects.h"
#include "audio/render/ObjectRender.h"
#include "edit/wave/InsertWave.h"
#include "edit/objects/ObjectEditHooks.h"
#include "edit/objects/ObjectOps.h"
#include "edit/objects/ObjectTempoSync.h"
#include "edit/objects/StretchModes.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "storage/project/LoadSave.h"
#include "ui/custom/FreehandServices.h"

namespace {

constexpr int32_t kDefaultStudioBuffer = 4000;
constexpr int32_t kLargestStudioBuffer = 1 << 20;

// A number of the "Factors" section; `bad` is set when the text is no number.
double FactorsValue(CQor4App& app, const char* key, const char* def, bool* bad) {
    const std::string text = app.GetProfileString("Factors", key, def, nullptr);
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    *bad = end == text.c_str();
    return *bad ? std::strtod(def, nullptr) : v;
}

CAudioEffect** ObjectChainSlot(PlayListEntry* o) {
    EffectSlotArray* s = o ? GetObjectEffectSlots(o, false) : nullptr;
    return s && s->es_Slots && s->es_Count > 0 && s->es_Slots[0] ? &s->es_Slots[0] : nullptr;
}

// The object's chain holds an active tempo-pitch effect.
bool TempoPitchActive(PlayListEntry* o) {
    CAudioEffect** slot = ObjectChainSlot(o);
    return slot && CollectChainTempoPitch(*slot, nullptr, nullptr, 0, nullptr);
}

bool HasTempoPitchContainer(PlayListEntry* o) {
    CAudioEffect** slot = ObjectChainSlot(o);
    return slot && (*slot)->FindFirst(kTempoPitchContainerId, 0x40) != nullptr;
}

// A resampling object (flag 0x20) with a tempo-pitch container kept from an
// earlier algorithm plays through that container: it is switched to its
// rate-conversion effect (the tempo-pitch effect goes off with its pitch, so the
// rate is the one pitch change) and that effect gets the object's factor, which
// counts file frames (the container's tempo counts project-rate frames). The
// grain resampling of elastic objects stays on the tempo-pitch effect. Without a
// container the render converts the rate itself: nothing is made.
void ResampleThroughContainer(PlayListEntry* o, float factor, uint32_t flags) {
    if (!o || !HasTempoPitchContainer(o)) return;
    if (!(o->ple_Flags2 & kStretchBitGrain) && !TestObjectTempoPitchFlag(o, 4))
        SetObjectStretchAlgorithm(o, GetObjectStretchAlgorithm(o) == 256 ? 256 : 1, kTpfCreate);
    // The selected effect plays: it is switched on.
    SetObjectTempoFactor(o, static_cast<float>(factor / ObjectRateRatio(o)), flags | kTpfCreate);
}

// The tempo-pitch settings of a loaded object record, clamped to the effect's ranges.
void SetLoadedTempoPitch(PlayListEntry* o, float tempo, float pitch, int32_t algorithm, int32_t, float,
                         uint32_t options) {
    if (!o) return;
    const float range = 39.863136f;
    if (!std::isfinite(tempo) || tempo <= 0.0f) tempo = 1.0f;
    tempo = std::clamp(tempo, 0.1f, 10.0f);
    pitch = std::isfinite(pitch) ? std::clamp(pitch, -range, range) : 0.0f;
    SetStoredPitch(o, pitch);
    if (algorithm > 0 && algorithm <= 512) SetStoredStretchAlgorithm(o, algorithm);
    SetStoredTempoPitchOptions(o, StoredTempoPitchOptions(o) | (options & 0x1f));
    // A chain loaded without its tempo-pitch effect takes the record's settings.
    // An object of another rate (flag 0x20) or one the resampler plays keeps its
    // factor as a rate: it plays varispeed without an effect.
    const bool rate = (o->ple_Flags2 & PLE2_WIDE_STRETCH) || algorithm == 1 || algorithm == 256;
    if ((o->ple_Flags2 & PLE2_WIDE_STRETCH) && ObjectChainSlot(o) && HasTempoPitchContainer(o))
        ResampleThroughContainer(o, tempo, kTpfNoResize | kTpfForce);
    if (!rate && ObjectChainSlot(o) && !HasTempoPitchContainer(o) && algorithm != 0 &&
        (tempo != 1.0f || pitch != 0.0f)) {
        SetObjectTempoPitch(o, tempo, pitch, kTpfCreate | kTpfNoResize | kTpfForce);
        if (algorithm > 0) SetObjectStretchAlgorithm(o, algorithm, kTpfCreate);
    }
}

bool ProjectHasStretchedObjects(ProjektInfo* pi) {
    if (!pi) return false;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
            float tempo = 1.0f, pitch = 0.0f;
            GetObjectTempoPitch(o, &tempo, &pitch, 0);
            if (std::fabs(tempo - 1.0f) >= 1e-6f || std::fabs(pitch) >= 1e-6f) return true;
        }
    return false;
}

}  // namespace

void TakeStretchModeFromChain(PlayListEntry* o) {
    constexpr uint32_t modeBits = kStretchBitSlicing | kStretchBitResample | kStretchBitVoice | kStretchBitBeatStretch |
                                  kStretchBitSmooth | kStretchBitMultiband;
    if (!o || (o->ple_Flags2 & modeBits) || !HasTempoPitchContainer(o)) return;
    const int32_t algorithm = GetObjectStretchAlgorithm(o);
    // The resampling algorithms keep the object's own choice; "Standard" has no mode bit.
    if (algorithm != 4 && algorithm != 16 && algorithm != 32 && algorithm != 512) return;
    o->ple_Flags2 |= StretchModeToObjectBits(algorithm);
}

void InstallTimeStretch() {
    // The stretch previews of the resampling and time-stretch dialogs: the
    // playback thread renders their units through the global engine.
    RegisterPreviewFill(38, StretchPlaybackBlock);
    RegisterPreviewFill(39, StretchPlaybackBlock);
    // The freehand curve editors label pitches with note names (A at 440 Hz).
    GetFreehandServiceHooks().formatNoteName = [](double frequency, bool cents) {
        return FormatNoteName(static_cast<float>(frequency), 440.0f, cents ? 1 : 0, nullptr);
    };
    // The engines' sizes. A StudioBuffer of 0, below 0 or beyond any block size is
    // refused: the settings file is named and 4000 is used.
    CQor4App& app = GetQor4App();
    bool bad = false;
    const double studio = FactorsValue(app, "StudioBuffer", "4000", &bad);
    int32_t frames = kDefaultStudioBuffer;
    if (bad || !(studio >= 1.0 && studio <= kLargestStudioBuffer)) {
        ShowMessage("The setting StudioBuffer=" + app.GetProfileString("Factors", "StudioBuffer", "4000", nullptr) +
                        " in section [Factors] of the settings file is not a usable block size (1 to " +
                        std::to_string(kLargestStudioBuffer) + " frames); 4000 is used.",
                    0);
    } else {
        frames = static_cast<int32_t>(studio);
    }
    bool badBuffer = false, badFactor = false;
    double realTime = FactorsValue(app, "RealTimeBufferSize", "8000", &badBuffer);
    double resa = FactorsValue(app, "ResaFaktor", "1.0", &badFactor);
    if (!(realTime >= 1.0 && realTime <= kLargestStudioBuffer)) realTime = 8000;
    if (!(resa > 0.0 && resa <= 100.0)) resa = 1.0;
    SetStretchEngineSizes(frames, static_cast<int32_t>(realTime), resa);
    // A run without windows makes the global engine at its first use, if any.
    if (!RunWithoutWindows()) CreateGlobalEngine();
    InstallTempoPitchEngine();
    // Units of source kind 40 play the source analysed ahead with its beats as clicks.
    GetPlayServiceHooks().analysePlaybackBlock = AnalysePlaybackBlock;

    // The object's tempo and pitch for editing, loading, saving and playback.
    ObjectEditHooks& edit = GetObjectEditHooks();
    // An object in resampling mode (flag 0x20) without a tempo-pitch container plays
    // its factor by the render's own rate conversion: no container is made for it.
    // One that kept a container from an earlier algorithm plays through it: the
    // container is switched to its rate-conversion effect (the tempo-pitch effect
    // goes off with its pitch, so the factor is the one pitch change) and that
    // effect gets the factor. The grain resampling of elastic objects stays on the
    // tempo-pitch effect. The factor handed in counts file frames, the
    // container's tempo project-rate frames.
    edit.setObjectTempoFactor = [](PlayListEntry* o, float factor, int flags) {
        if (o && (o->ple_Flags2 & PLE2_WIDE_STRETCH)) {
            ResampleThroughContainer(o, factor, static_cast<uint32_t>(flags));
            return;
        }
        SetObjectTempoFactor(o, factor, static_cast<uint32_t>(flags));
    };
    edit.getObjectStretchAlgorithm = [](PlayListEntry* o) { return static_cast<int>(GetObjectStretchAlgorithm(o)); };

    StretchModeHooks& modes = GetStretchModeHooks();
    modes.getObjectPitchFormant = [](PlayListEntry* o, float* pitch, float* formant) {
        if (pitch) *pitch = GetObjectPitchFactor(o, 0);
        if (formant) *formant = GetObjectFormantFactor(o);
    };
    modes.setObjectStretchAlgorithm = [](PlayListEntry* o, int32_t algorithm, int mode) {
        SetObjectStretchAlgorithm(o, algorithm, static_cast<uint32_t>(mode));
    };
    modes.testObjectTempoPitchFlag = [](PlayListEntry* o, uint32_t flag) {
        return TestObjectTempoPitchFlag(o, flag) ? 1 : 0;
    };
    // An option alone makes no effect: without a container the object keeps it.
    modes.setObjectTempoPitchFlag = [](PlayListEntry* o, uint32_t flag, int on) {
        SetObjectTempoPitchFlag(o, flag, on != 0, 0);
    };
    modes.setObjectPitchFactor = [](PlayListEntry* o, float semitones, int option) {
        SetObjectPitchFactor(o, semitones, static_cast<uint32_t>(option));
    };
    // The running tempo-pitch effects start again with the object's settings.
    modes.resetObjectTempoPitchEffects = [](PlayListEntry* o) { RequestObjectChainRestart(o); };
    // Playback's own run state hands its stretch mode to the global engine.
    modes.setEngineStretchMode = [](int32_t mode) { SetStretchEngineMode(mode); };

    GetObjectOpsHooks().setObjectPitchFactor = [](PlayListEntry* o, double semitones, int flags) {
        SetObjectPitchFactor(o, static_cast<float>(semitones), static_cast<uint32_t>(flags) | kTpfCreate);
    };
    // An object inserted at another rate plays at its stretch; a factor too small to
    // be one (below 0.25, or 0.1 for rate-converted objects) becomes 1.
    GetInsertWaveHooks().setupObjectStretch = [](PlayListEntry* o) {
        if (!o) return;
        const float smallest = (o->ple_Flags2 & PLE2_WIDE_STRETCH) ? 0.1f : 0.25f;
        if (o->ple_Stretch < smallest) o->ple_Stretch = 1.0f;
    };

    ObjectTempoHooks& tempo = GetObjectTempoHooks();
    tempo.getSavedTempoFactor = [](PlayListEntry* o, float* factor) {
        CAudioEffect** slot = ObjectChainSlot(o);
        CAudioEffect* found = nullptr;
        float t = 1.0f;
        if (slot) CollectChainTempoPitch(*slot, &t, nullptr, kTpfContainer | kTpfIncludeInactive, &found);
        if (!found) return false;
        if (factor) *factor = t;
        return true;
    };
    tempo.setSavedTempoFactor = [](PlayListEntry* o, float factor) {
        if (CAudioEffect** slot = ObjectChainSlot(o)) ApplyTempoPitchToChain(slot, factor, 0.0f, kTpfKeepPitch);
    };
    tempo.getObjectTempoFactor = [](PlayListEntry* o) { return static_cast<double>(GetObjectTempoFactor(o, 0)); };

    LoadSaveHooks& ls = GetLoadSaveHooks();
    ls.setObjectTempoPitch = SetLoadedTempoPitch;
    ls.objectChainLoaded = TakeStretchModeFromChain;
    ls.getObjectTempoPitch = [](PlayListEntry* o, float* pitch, int32_t* algorithm, float*) {
        if (pitch) *pitch = GetObjectPitchFactor(o, 0);
        if (algorithm) *algorithm = GetObjectStretchAlgorithm(o);
    };

    GetChannelEffectHooks().ApplyStretchDefaults = [](void** effects, int32_t count, PlayListEntry* o) {
        for (int32_t i = 0; effects && i < count; ++i)
            if (effects[i]) ApplySourceStretchDefaults(reinterpret_cast<CAudioEffect**>(&effects[i]), o);
    };

    ObjectRenderHooks& render = GetObjectRenderHooks();
    // File frames per project frame: the tempo of a running tempo-pitch effect
    // with the object's rate conversion, else the object's own stretch factor.
    render.GetObjectTempoFactor = [](PlayListEntry* o) {
        float t = 1.0f;
        CAudioEffect** slot = ObjectChainSlot(o);
        if (slot && CollectChainTempoPitch(*slot, &t, nullptr, 0, nullptr)) return t * ObjectRateRatio(o);
        return o && o->ple_Stretch > 0.0f ? static_cast<double>(o->ple_Stretch) : 1.0;
    };
    render.TempoPitchRunning = [](PlayListEntry* o) { return TempoPitchActive(o) ? 1 : 0; };
    // A chain fed with a source of another rate gets it converted to the project's
    // rate, so that its resample effect or its time-stretch engine plays only the
    // object's own tempo and pitch.
    render.ChainFeedRateRatio = [](PlayListEntry* o) { return ObjectRateRatio(o); };
    // The stretch engine renders in floats: an object with a tempo-pitch container
    // delivers floats in the float engine.
    render.ObjectForcesFloat = [](PlayListEntry* o) { return HasTempoPitchContainer(o) ? 1 : 0; };

    GetPlayParametersModel().hasTimeStretchedObjects = [] {
        return ProjectHasStretchedObjects(GI ? GI->gi_CurrentProject : nullptr);
    };
}

void StopTimeStretch() { FreeGlobalEngine(); }
