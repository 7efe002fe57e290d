// qor_master_bounce MIX.edl OUT.wav PRESET: the program's command-line bounce of an
// edit list with the advanced dynamics on the master, set to one of its presets
// ("Medium"), so that bench/dynamics_peers.py can time it as a whole process beside
// sox mixing and compressing the same sources. Prints the effect's look-ahead in
// frames. Not part of the program.
#include <cstdio>
#include <cstring>
#include <string>

#include "AudioEffects/core/AudioEffChain.h"
#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/chains/EffectChains.h"
#include "app/bounce/BounceCommand.h"
#include "engine/projects/Projekt.h"
#include "EdlStart.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: qor_master_bounce MIX.edl OUT.wav PRESET\n");
        return 2;
    }
    ProjektInfo* pi = StartAndImportEdl("qor_master_bounce", argv[1], std::string(argv[2]) + ".ini");
    if (!pi) return 1;
    pi->pi_OutputMode = 1;
    CreateMasterEffectChain(pi);
    EffectSlotArray* slots = GetMasterEffectSlots(pi, false);
    auto* chain = slots && slots->es_Count > 0 ? dynamic_cast<CAudioEffChain*>(slots->es_Slots[0]) : nullptr;
    CAudioEffect* dynamics = nullptr;
    for (int32_t i = 0; chain && i < chain->GetChildCount(); ++i)
        if (chain->GetChildAt(i)->GetEffectId() == 237) dynamics = chain->GetChildAt(i);
    int32_t preset = -1;
    for (int32_t i = 0; dynamics && i < dynamics->GetPresetCount(); ++i)
        if (const char* name = dynamics->GetPresetName(i); name && std::strcmp(name, argv[3]) == 0) preset = i;
    if (preset < 0) {
        std::fprintf(stderr, "qor_master_bounce: no advanced dynamics preset \"%s\" on the master\n", argv[3]);
        return 1;
    }
    dynamics->ApplyPreset(preset);
    dynamics->SwitchOn(true, false, false);
    std::printf("look-ahead %d frames\n", static_cast<int>(dynamics->GetLatency()));
    BounceCommandOptions o;
    o.out = argv[2];
    o.format = "24";
    o.unattended = true;
    const int result = RunCommandLineBounce(pi, o);
    DeleteProjekt(pi);
    StopProgram();
    return result;
}
