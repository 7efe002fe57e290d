// Start-up of the mixer's run-time effect state and automation follow.
#include "app/wiring/MixerEffectsWiring.h"

#include "audio/play/PlayServices.h"
#include "audio/render/ChannelEffects.h"
#include "engine/Projekt.h"
#include "mixer/MixerAutomation.h"
#include "mixer/MixerEffects.h"

void InstallMixerEffectHooks() {
    ChannelEffectHooks& h = GetChannelEffectHooks();
    // The echo engine's getter stays the source of the echoes the mixer's states carry.
    SetChannelEchoSource(h.GetChannelState);
    h.GetChannelState = GetMixerChannelState;
    h.GetMasterState = GetMixerMasterState;
    GetPlayServiceHooks().followMixerAutomation = FollowMixerAutomation;
    static bool releaser = false;
    if (!releaser) AddProjektReleaser(ReleaseMixerEffectStates);
    releaser = true;
}
