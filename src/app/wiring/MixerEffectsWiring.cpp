// Start-up of the mixer's run-time effect state and automation follow.
#include "app/wiring/MixerEffectsWiring.h"

#include "app/shell/Qor4App.h"
#include "audio/play/PlayServices.h"
#include "audio/render/ChannelEffects.h"
#include "engine/Projekt.h"
#include "mixer/MixerAutomation.h"
#include "mixer/MixerEffects.h"
#include "mixer/MixerSnapshots.h"
#include "platform/os/Path.h"
#include "storage/MixerImages.h"

void InstallMixerEffectHooks() {
    ChannelEffectHooks& h = GetChannelEffectHooks();
    // The echo engine's getter stays the source of the echoes the mixer's states carry.
    SetChannelEchoSource(h.GetChannelState);
    h.GetChannelState = GetMixerChannelState;
    h.GetMasterState = GetMixerMasterState;
    GetPlayServiceHooks().followMixerAutomation = FollowMixerAutomation;
    // The working snapshot images go beside the user's settings, not into the program folder.
    const std::string settings = GetQor4App().SettingsFilePath();
    if (const size_t slash = settings.find_last_of('/'); slash != std::string::npos && slash > 0)
        SetMixerImageFolder(plat::os::ToWindowsPath(settings.substr(0, slash + 1)));
    static bool releaser = false;
    if (!releaser) {
        AddProjektReleaser(ReleaseMixerEffectStates);
        AddProjektReleaser(ReleaseMixerSnapshots);
    }
    releaser = true;
}
