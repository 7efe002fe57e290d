// Mix channel and bus defaults, bus lookup, settings copies.
#include "view/editing/MixDefaults.h"

#include "engine/GlobalInfo.h"
#include "engine/Lists.h"
#include "view/arrangement/ViewState.h"


int32_t InitEqBands(EqBand* bands, int32_t count) {
    if (!bands || count <= 0) return 0;
    static const float kFreq[3] = {100.0f, 1000.0f, 10000.0f};
    for (int32_t i = 0; i < count; ++i) bands[i] = EqBand{0, i < 3 ? kFreq[i] : 5000.0f, 1.0f, 0};
    return count;
}

BusRecord* GetProjectBusAt(ProjektInfo* pi, int32_t index) {
    if (!pi) return nullptr;
    if (index == 0 || index == 0xFFFF) return ProjektMasterBus(pi);
    if (index < 0 || index >= pi->pi_BusCount) return nullptr;
    BusRecord* b = HeadOf<BusRecord>(&pi->pi_Buses);
    for (int32_t i = 0; b && i < index; ++i) b = NextOf(b);
    return b;
}

BusRecord* FindProjectBusById(ProjektInfo* pi, int32_t id) {
    if (!pi || id < 0) return nullptr;
    for (BusRecord* b = HeadOf<BusRecord>(&pi->pi_Buses); b; b = NextOf(b))
        if (b->bus_Number == id) return b;
    return nullptr;
}

void CopyTrackSettings(ProjektInfo* pi, int32_t target, int32_t source, uint32_t flags) {
    SampleInfo* t = TrackAt(pi, target);
    SampleInfo* s = TrackAt(pi, source);
    if (!t || !s || t == s) return;
    MixChannel& dst = t->si_MixChannel;
    const MixChannel& src = s->si_MixChannel;
    if (flags != 0x800000) {
        void* chain = dst.mc_EffectChain;
        SendList* sends = dst.mc_Sends;
        dst = src;
        // A copied block owns nothing of its source.
        dst.mc_EffectChain = chain;
        dst.mc_Sends = sends;
        dst.mc_PlayState = TrackPlayState{};
    }
    if (flags & 0x800000) {
        dst.mc_Volume = src.mc_Volume;
        dst.mc_Pan = src.mc_Pan;
        dst.mc_Gain = src.mc_Gain;
    }
}

void ActivateProject(ProjektInfo* pi) {
    if (!pi) return;
    if (GetViewHooks().bindMixer) GetViewHooks().bindMixer(pi);
    if (GI) GI->gi_CurrentProject = pi;
}
