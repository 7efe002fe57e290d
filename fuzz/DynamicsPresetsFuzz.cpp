// libFuzzer target for the dynamics dialogs' preset files: the same bytes read as a
// compressor preset (.dyn), a distortion preset (.dis), a declipping preset (.dcl)
// the dynamics effect's setup (what its editor loads) and the advanced dynamics
// editor's setup (.dy2). Every value read must lie within its dialog's limits; the
// effects keep a mode of 1..7 and a look-ahead length of 0..12000.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "AudioEffects/effects/DynamicsEffects.h"
#include "AudioEffects/EffectFactory.h"
#include "DSP/bridge/DSPA_AEC_Interface.h"
#include "fxdialogs/dynamics/AdvancedDynamicsSetup.h"
#include "fxdialogs/dynamics/DynamicsPresets.h"

namespace {
std::string g_file;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/qor-fuzz-dynamics-" + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    g_file = folder + "/Setup.dyn";
    InstallDspBridges();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (FILE* f = std::fopen(g_file.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    DynamicsPreviewSettings s;
    ReadDynamicsPreset(g_file, &s);
    if (s.mode < 1 || s.mode > 7 || s.mode == 6 || !(s.threshold >= -60 && s.threshold <= 0) ||
        !(s.ratio >= 1 && s.ratio <= 20) || !(s.attack >= 0.1f && s.attack <= 10000) ||
        !(s.release >= 0.1f && s.release <= 10000) || !(s.outputGain >= -20 && s.outputGain <= 20) || s.gate < -100 ||
        s.gate > 0)
        std::abort();
    (void)IsDynamicsPresetFile(g_file);
    int32_t level = 0, threshold = 0;
    ReadDistortionPreset(g_file, &level, &threshold);
    if (level < -100 || level > 100 || threshold < -100 || threshold > 0) std::abort();
    DeclipParameterSet d;
    ReadDeclipPreset(g_file, &d);
    if (d.Samples < 0 || d.Samples > 30 || !(d.dB >= -100 && d.dB <= 100) || d.Smooth < 1 || d.Smooth > 18) std::abort();
    if (auto* fx = static_cast<CQorOldDynamics*>(CreateEffect(236, nullptr))) {
        fx->LoadSetup(g_file.c_str(), -1);
        const float typ = fx->GetParameterValue(6), prevLen = fx->GetParameterValue(30), off = fx->GetParameterValue(16);
        if (!(typ >= 1 && typ <= 7) || !(prevLen >= 0 && prevLen <= 12000) || !(off >= 0 && off <= 1)) std::abort();
        fx->Release();
    }
    if (auto* fx = static_cast<CQorDynamics*>(CreateEffect(237, nullptr)); fx && fx->EnsureBridge()) {
        DSPA_Engine* e = static_cast<DSPA_BridgeBase*>(fx->GetBridge())->GetEngine();
        ReadAdvancedDynamicsSetup(e ? e->Link() : nullptr, g_file);
        auto in = [&](int32_t id, float lo, float hi) {
            const float v = fx->GetParameterValue(id);
            return v >= lo && v <= hi;
        };
        if (!in(6, 1, 7) || !in(30, 0, 12000) || !in(9, 1, 20) || !in(1, 0.1f, 10) || !in(13, 0.1f, 10) ||
            !in(14, 1, 7) || !in(15, 1, 3) || !in(0, -80, 0) || !in(2, -200, 0) || !in(31, 8000, 8000))
            std::abort();
        fx->Release();
    } else if (fx) {
        fx->Release();
    }
    return 0;
}
