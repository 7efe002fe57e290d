// The surround setup's answers to the program's windows and commands.
#include "app/wiring/SurroundWiring.h"

#include "app/commands/DocCommandHooks.h"
#include "engine/Pools.h"
#include "engine/Surround.h"
#include "ui/skin/Sctrl.h"

void InstallSurroundHooks() {
    GetDocCommandHooks().getSpeakerCount = [](ProjektInfo* pi) { return GetSpeakerCount(GetSurroundSetup(pi)); };
    SctrlOwnerHooks& sk = GetSctrlOwnerHooks();
    sk.speakerChannel = [](ProjektInfo* pi, int32_t n) { return GetSpeakerChannel(GetSurroundSetup(pi), n); };
    sk.speakerIndex = [](ProjektInfo* pi, int32_t speaker) {
        SurroundSetup* s = GetSurroundSetup(pi);
        return s ? FindSpeakerIndex(s, speaker) : speaker;
    };
    GetObjectReleaseHooks().freeSurroundPan = FreeObjectSurroundPan;
}
