// Effect kinds, their names and labels, and the default effect orders.
#include "engine/signal/EffectKinds.h"

#include <cstring>

namespace {

// Translates effect numbers into other forms: a kind into its name or labels, an effect id into a
// short name or a kind. The name and label getters share one linear table search, while the id
// lookups are plain switches with a neutral result for unknown numbers. Default orders are lists
// of the same kinds without an end mark. The FX insert functions edit a stored order in place and
// treat the first zero byte as its end.
struct KindEntry {
    uint8_t kind;
    const char* name;
    const char* label;
    const char* shortLabel;
};

constexpr KindEntry kKinds[] = {
    {2, "Equalizer", "Equalizer", "EQ"},
    {4, "Dynamics", "Dynamics", "Dyn"},
    {11, "PhaseInvert", "Phase Invert", "Phase Invert"},
    {30, "RoomSim", nullptr, nullptr},
    {32, "FFTFilter", nullptr, nullptr},
    {35, "Dehisser", nullptr, nullptr},
    {36, "Enhancer", nullptr, nullptr},
    {37, "MultiBandDyn", nullptr, nullptr},
    {38, "DirectXPost", "DirectX / VST Plugin (Post)", "DirectX / VST Plugin (Post)"},
    {39, "EchoReverb", "Echo/Reverb", "Echo/Reverb"},
    {69, "Distortion", "Distortion", "Dist"},
    {70, "DirectXPre", "DirectX / VST Plugin (Pre)", "DirectX / VST Plugin (Pre)"},
    {71, "Volume", "Volume", "Volume"},
    {72, "Gain", "Gain", "Gain"},
    {73, "AUXSendPost", "AUX Send (Post)", "AUX Send (Post)"},
    {74, "AUXSendPre", "AUX Send (Pre)", "AUX Send (Pre)"},
    {75, "Pan", "Pan", "Pan"},
    {76, "AdvancedDyn", nullptr, nullptr},
    {83, "AmpSim", nullptr, nullptr},
    {84, "Vocoder", nullptr, nullptr},
    {200, "FXInsert", "FX Inserts", "FX Inserts"},
};

const KindEntry* FindKind(int32_t kind) {
    // Higher bits are dropped before the search, so 258 (0x102) finds kind 2, the equalizer.
    const uint8_t k = static_cast<uint8_t>(kind & 0xFF);
    for (const KindEntry& e : kKinds)
        if (e.kind == k) return &e;
    return nullptr;
}

}  // namespace

const uint8_t kNewTrackEffectOrder[12] = {72, 75, 70, 4, 69, 2, 200, 39, 74, 71, 38, 73};
const uint8_t kUnorderedTrackEffectOrder[12] = {70, 74, 71, 75, 200, 38, 2, 39, 4, 69, 72, 73};
const uint8_t kObjectEffectOrder[9] = {72, 200, 75, 4, 69, 2, 70, 71, 73};
const uint8_t kMasterEffectOrder[14] = {37, 36, 35, 32, 70, 69, 2, 84, 83, 30, 4, 76, 71, 38};
const uint8_t kConvertedMasterEffectOrder[11] = {37, 36, 35, 32, 70, 69, 2, 4, 76, 71, 38};

const char* GetEffectKindName(int32_t kind) {
    const KindEntry* e = FindKind(kind);
    return e ? e->name : "";
}

const char* GetEffectKindLabel(int32_t kind, bool shortForm) {
    const KindEntry* e = FindKind(kind);
    if (!e || !e->label) return "???";
    return shortForm ? e->shortLabel : e->label;
}

const char* GetEffectShortName(int32_t effectId) {
    switch (effectId) {
        case 148: return "TS/PS";
        case 149: return "Resample";
        case 201: return "DeH";
        case 202: return "FFT";
        case 234: return "MBDyn";
        case 235: return "MBSt";
        case 236: return "Dyn";
        case 237: return "ADyn";
        case 240: return "RSim";
        case 241: return "AmpS";
        case 242: return "Voc";
        default: return "";
    }
}

int IsFixedEffectKind(int32_t kind) { return (kind >= 71 && kind <= 75) || kind == 200 ? 1 : 0; }

int32_t GetMasterWrapperKind(int32_t effectId) {
    switch (effectId) {
        case 302: return 2;
        case 303: return 69;
        case 304: return 71;
        case 305: return 70;
        case 306: return 38;
        default: return 0;
    }
}

// Several ids can share a kind: 21, 40 and 240 all give 30. Kinds 77 and 78 have no entry in
// kKinds, so GetEffectKindName returns "" for them.
int32_t GetEffectIdKind(int32_t effectId) {
    switch (effectId) {
        case 21: case 40: case 240: return 30;
        case 80: return 77;
        case 101: return 78;
        case 171: case 235: return 36;
        case 201: return 35;
        case 202: return 32;
        case 234: case 238: return 37;
        case 236: return 4;
        case 237: return 76;
        case 241: return 83;
        case 242: return 84;
        default: return 0;
    }
}

// For 72, 75, 70, 0 the scan ends with count 3 and pan 1, so at is 2 and two bytes move (70 and
// the end mark), giving 72, 75, 200, 70, 0.
void EnsureFxInsertInOrder(uint8_t (&order)[20]) {
    int32_t count = 0, pan = -1;
    for (; count < 20 && order[count]; ++count) {
        if (order[count] == 200) return;
        // With more than one pan the last one counts.
        if (order[count] == 75) pan = count;
    }
    // A full order stays as it is, because inserting would push its last kind out.
    if (count >= 20) return;
    const int32_t at = pan >= 0 ? pan + 1 : count;
    // The kinds behind move one place down, and the end mark with them while it
    // fits: an order of 19 kinds becomes one that fills all 20 bytes.
    const int32_t moved = count - at + (count + 1 < 20 ? 1 : 0);
    // The source and target overlap, which memmove allows and memcpy does not.
    std::memmove(order + at + 1, order + at, static_cast<size_t>(moved));
    order[at] = 200;
}

void EnsureFxInsertInOrder(SampleInfo* track) {
    if (track) EnsureFxInsertInOrder(track->si_MixChannel.mc_EffectOrder);
}
