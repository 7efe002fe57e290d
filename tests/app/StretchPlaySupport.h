// Plays one stretched object through the program: a sox-made mono sound (both
// channels alike) as the only object of a saved project, its tempo, pitch,
// algorithm and tempo-pitch options set as the object editor sets them, played by
// `Qor8_E` to the file device.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "AudioEffects/chains/EffectChains.h"
#include "AudioEffects/chains/ObjectTempoPitch.h"
#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "app/EffectPlaySupport.h"
#include "app/wiring/EngineWiring.h"
#include "edit/objects/StretchModes.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/samples/PageCache.h"
#include "engine/projects/Projekt.h"
#include "platform/os/files/Path.h"
#include "storage/project/LoadSave.h"

namespace qortest {

struct StretchedPlay {
    std::vector<float> in, out;  // interleaved stereo, as made and as played
    bool played = false;         // false: the run failed (reported) or could not open the sound
    std::string log;             // the program's output
};

// `synth` is sox's effect chain after `sox -n -r 44100 -c 1` (e.g. "synth 1 sine
// 440"); `options` are tempo-pitch option bits to switch on (2 formant correction,
// 4 automation); `prepare` sees the object last before the project is saved.
inline StretchedPlay PlayStretchedObject(const ScratchDir& dir, const std::string& synth, int32_t algorithm, float tempo,
                                         float pitch, uint32_t options = 0,
                                         const std::function<void(PlayListEntry*)>& prepare = {}) {
    StretchedPlay r;
    const std::string mono = dir.File("mono.wav"), in = dir.File("in.wav");
    if (Shell("sox -V1 -n -r 44100 -c 1 -b 16 '" + mono + "' " + synth + " 2>&1 && sox '" + mono + "' -c 2 '" + in +
              "' 2>&1; echo $?") != "0\n") {
        ADD_FAILURE() << "sox could not make " << synth;
        return r;
    }
    r.in = ReadSamples(in, dir.File("in.raw"));
    InstallEngineServices();
    if (CreateGlobalInfo() != 1) {
        ADD_FAILURE() << "no global info";
        return r;
    }
    ProjektInfo* pi = EdlTrackProject(dir, "Stretched", static_cast<int64_t>(r.in.size() / 2));
    PlayListEntry* o = pi ? HeadOf<PlayListEntry>(&HeadOf<SampleInfo>(&pi->pi_TrackList)->si_ObjectList) : nullptr;
    bool saved = false;
    if (o) {
        if (tempo != 1.0f) EXPECT_TRUE(SetObjectTempoFactor(o, tempo, kTpfCreate));
        SetObjectStretchAlgorithm(o, algorithm, kTpfCreate);
        EXPECT_EQ(GetObjectStretchAlgorithm(o), algorithm);
        if (pitch != 0.0f) EXPECT_TRUE(SetObjectPitchFactor(o, pitch, kTpfCreate));
        for (uint32_t bit = 1; bit <= 16; bit <<= 1)
            if (options & bit) EXPECT_TRUE(SetObjectTempoPitchFlag(o, bit, true, kTpfCreate));
        // The object's mode follows its algorithm, as the object editor sets it.
        o->ple_Flags2 |= StretchModeToObjectBits(algorithm);
        if (prepare) prepare(o);
        saved = SaveProjektFile(pi, plat::os::ToWindowsPath(dir.Path()) + "fx.VIP", 1, 0) != nullptr;
    }
    EXPECT_TRUE(saved) << "the project was not made or saved";
    if (pi) DeleteProjekt(pi);
    FreeAllPages();
    FreeGlobalInfo();
    if (!saved) return r;
    const std::string out = dir.File("out.wav");
    const ProgramRun run = RunProgram(dir.Path(), dir.File("fx.VIP"), out);
    r.log = run.log;
    EXPECT_EQ(run.status, 0) << run.log;
    if (run.status != 0 || ProgramMissedTheAudioFile(run)) return r;
    r.out = ReadSamples(out, dir.File("out.raw"));
    r.played = !r.out.empty();
    return r;
}

}  // namespace qortest
