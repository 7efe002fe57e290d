// The offline room simulation: the editor on the offline instance, then the
// window convolved with the instance's shaped response.
#include "fxdialogs/reverb/RoomSimOffline.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "DSP/ProjectChannels.h"
#include "AudioEffects/AudioEffChain.h"
#include "AudioEffects/AudioEffect.h"
#include "AudioEffects/AudioParameter.h"
#include "DSP/DSPA_ConvolutionRT.h"
#include "DSP/ImpulseResponseShaping.h"
#include "edit/OfflineProcessing.h"
#include "engine/Lists.h"
#include "engine/Messages.h"
#include "engine/Progress.h"
#include "engine/VPointer.h"
#include "fxdialogs/reverb/RoomSimEditor.h"
#include "platform/dsp/Filters.h"
#include "platform/os/Path.h"


CAudioEffect* RoomSimOfflineEffect(bool create) {
    void** slot = GetOfflineEffect(kRoomSimOfflineType, create ? 1 : 0, 0, nullptr);
    auto* chain = static_cast<CAudioEffect*>(slot ? *slot : nullptr);
    if (!chain) return nullptr;
    if (chain->GetEffectId() == 240) return chain;
    return chain->FindFirst(240, kFindNoCreate | kFindIntoGroupers);
}

int RunRoomSimOfflineDialog(ProjektInfo*, ProjektInfo*, int32_t, int32_t) {
    CAudioEffect* room = RoomSimOfflineEffect(true);
    if (!room) return 0;
    if (!room->IsOn()) room->SwitchOn(true, true, false);
    room->SetBypass(false, true, false);
    EditorRequest request{1, -1, 0, nullptr, -1};
    return room->OpenEditor(&request) == 2 ? 1 : 0;
}

int ProcessRoomSimulationOffline(ProjektInfo* target, ProjektInfo*, void*, int32_t, int32_t start, int32_t length,
                                 double, int32_t run) {
    CAudioEffect* fx = RoomSimOfflineEffect(false);
    if (!target || length <= 0 || !fx) return 0;
    auto p = [&](int32_t id) { return fx->GetParameterValue(id); };
    // The response: the stored file (or one moved into the preset folder) at the project's rate.
    std::string stored;
    if (CAudioParameterBuffer* b = fx->GetParameterBuffer(17)) {
        char path[261] = {};
        b->Read(path, 260, 0, 1);
        b->Unlock();
        stored.assign(path, strnlen(path, 260));
    }
    const std::string found = LocateImpulseResponseFile(stored, GetRoomSimFolder(), kStandardImpulseResponse, false);
    std::string why;
    const int32_t rate = target->pi_SampleRate > 0 ? target->pi_SampleRate : 44100;
    const std::string local = found.empty() ? std::string() : MatchImpulseResponseRate(plat::os::ToLocalPath(found), rate, &why);
    ImpulseResponse ir;
    if (local.empty() || !ReadImpulseResponseWav(local, &ir, &why) || ir.samples[0].empty()) {
        ShowMessage(why.empty() ? "Room simulation: impulse response \"" + stored + "\" not found" : why, 0);
        return 0;
    }
    IrShapeSettings shape;
    shape.earlyPercent = static_cast<int32_t>(p(1005));
    shape.latePercent = static_cast<int32_t>(p(1006));
    shape.lengthPercent = std::clamp(static_cast<int32_t>(p(1007)), 5, 100);
    shape.earlyTimeMs = static_cast<int32_t>(p(1015));
    std::vector<uint8_t> envelope;
    if (CAudioParameterBuffer* b = fx->GetParameterBuffer(22)) {
        envelope.resize(static_cast<size_t>(std::max(0, b->GetByteSize())));
        if (!envelope.empty()) b->Read(envelope.data(), static_cast<int32_t>(envelope.size()), 0, 1);
        b->Unlock();
    }
    IrState st;
    for (auto& s : ir.samples)
        if (s.size() > static_cast<size_t>(kMaxImpulseResponseLength)) s.resize(kMaxImpulseResponseLength);
    const int32_t count = static_cast<int32_t>(ir.samples[0].size());
    st.l = UsedImpulseLength(count, shape.lengthPercent);
    LoadEnvelope(&st, envelope, count);
    for (int32_t c = 0; c < ir.channels && c < 2; ++c) ir.samples[c] = ShapeImpulseResponse(ir.samples[c], ir.rate, shape, &st);
    const bool bypass = p(1000) >= 0.5f;
    const double wet = bypass ? 0.0 : std::pow(10.0, 0.05 * p(1011));
    const double dry = bypass ? 1.0 : std::pow(10.0, 0.05 * p(1010));
    const double out = bypass ? 1.0 : std::pow(10.0, 0.05 * p(1012));
    const int64_t preDelay = bypass ? 0 : static_cast<int64_t>(std::llround(p(1013) * 0.001 * rate));
    const bool irMono = p(1026) > 0.5f;
    const int64_t first = run == RUN_IN_PLACE ? start : 0;
    const std::vector<ProjectChannel> channels = AllTrackChannels(target);
    constexpr int32_t kBlock = 8192;
    StartProgress(0, static_cast<int32_t>(channels.size()) * (length / kBlock + 1), 21332, 0, 0);
    int32_t done = 0;
    for (size_t k = 0; k < channels.size() && KeepRunning; ++k) {
        const int32_t irChannel = irMono ? 0 : std::min<int32_t>(static_cast<int32_t>(k), std::max(1, ir.channels) - 1);
        std::vector<float> taps = ir.samples[irChannel];
        for (float& t : taps) t = static_cast<float>(t * wet * out);
        if (taps.empty()) taps.push_back(0.0f);
        plat::dsp::FastFir fir;
        if (!plat::dsp::FastFirInit(&fir, taps.data(), static_cast<int>(taps.size()), kBlock)) break;
        const ProjectChannel& ref = channels[k];
        std::vector<float> x;
        ReadProjectChannel(ref, first, length, &x);
        std::vector<float> y(x.size());
        for (int32_t at = 0; at < length && KeepRunning; at += kBlock) {
            const int32_t n = std::min(kBlock, length - at);
            plat::dsp::FastFirFilter(&fir, x.data() + at, y.data() + at, n);
            SetProgress(++done, 1);
        }
        if (!KeepRunning) break;
        const bool written = WriteProjectChannel(ref, first, static_cast<int64_t>(y.size()), [&](int64_t i) {
            const int64_t from = i - preDelay;
            return (from >= 0 ? y[static_cast<size_t>(from)] : 0.0) + out * dry * x[static_cast<size_t>(i)];
        });
        if (!written) break;
    }
    EndProgress();
    return KeepRunning ? 1 : 0;
}

void InstallRoomSimulationOffline() {
    RegisterOfflineEffectType(kRoomSimOfflineType, OfflineEffectType{RunRoomSimOfflineDialog, ProcessRoomSimulationOffline});
}
