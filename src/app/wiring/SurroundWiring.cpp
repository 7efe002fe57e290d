// The surround setup's answers to the program's windows and commands.
#include "app/wiring/SurroundWiring.h"

#include <algorithm>

#include "app/commands/DocCommandHooks.h"
#include "app/commands/FrameMenuCommands.h"
#include "engine/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/Locks.h"
#include "engine/Memory.h"
#include "engine/Pools.h"
#include "engine/Projekt.h"
#include "engine/Surround.h"
#include "mixer/SurroundPanner.h"
#include "storage/LoadSave.h"
#include "ui/skin/Sctrl.h"
#include "view/commands/TrackMenuHooks.h"
#include "view/objecteditor/ObjectEditorSlots.h"
#include "view/editing/MixDefaults.h"

namespace {

// The further channels of a multi-output track (a surround bus has one per
// speaker): a new one starts as a new track's mix channel does (unity volume
// and gain, the default effect order and panner); a project being loaded then
// overwrites it with what the file holds.
int SetTrackChannelCount(SampleInfo* track, int32_t count) {
    if (!track) return 0;
    count = std::clamp(count, 0, kMaxTrackChannels);
    ListAccess la(1);
    while (track->si_ChannelCount > count) {
        auto* c = FromNode<TrackChannel>(RemTail(&track->si_ChannelList, &track->si_ChannelCount));
        if (!c) break;
        FreeSendList(&c->tch_Channel.mc_Sends);
        FreeRecord(c, 8);
    }
    while (track->si_ChannelCount < count) {
        auto* c = AllocRecord<TrackChannel>(8);
        if (!c) return 0;
        c->tch_Index = track->si_ChannelCount + 1;
        InitMixChannelDefaults(&c->tch_Channel);
        c->tch_Channel.mc_WordD = 32767;
        AddTail(&track->si_ChannelList, &c->node, &track->si_ChannelCount);
    }
    return 1;
}

}  // namespace

void InstallSurroundHooks() {
    GetDocCommandHooks().getSpeakerCount = [](ProjektInfo* pi) { return GetSpeakerCount(GetSurroundSetup(pi)); };
    SctrlOwnerHooks& sk = GetSctrlOwnerHooks();
    sk.speakerChannel = [](ProjektInfo* pi, int32_t n) { return GetSpeakerChannel(GetSurroundSetup(pi), n); };
    sk.speakerIndex = [](ProjektInfo* pi, int32_t speaker) {
        SurroundSetup* s = GetSurroundSetup(pi);
        return s ? FindSpeakerIndex(s, speaker) : speaker;
    };
    // An object's open panner is cancelled before the object's pan info goes.
    GetObjectReleaseHooks().freeSurroundPan = [](PlayListEntry* o) {
        if (o) CancelObjectPanner(o);
        FreeObjectSurroundPan(o);
    };
    GetLoadSaveHooks().setTrackChannelCount = SetTrackChannelCount;
    // "Pan/Surround Editor..." and the track's mouse action open the track's panner.
    GetTrackMenuHooks().openSurroundPanner = [](ProjektInfo* pi, SampleInfo* track, bool) {
        OpenSurroundPanner(pi, track, nullptr, false);
    };
    GetObjectSlotHooks().openSurroundPanner = [](ProjektInfo* pi, PlayListEntry* o) {
        if (o) OpenSurroundPanner(pi, nullptr, o, false);
    };
    // The main frame's message names the track by its number in the current project.
    GetFrameMessageHooks().openSurroundPanner = [](int number) {
        ProjektInfo* pi = GI ? GI->gi_CurrentProject : nullptr;
        if (!pi || pi->pi_Kind != 2) return;
        int32_t i = 0;
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++i)
            if (i == number) OpenSurroundPanner(pi, t, nullptr, false);
    };
    // A project that goes cancels its panners first.
    AddProjektReleaser([](ProjektInfo* pi) { CloseAllPanners(pi, 1); });
}
