// The effect factory: effect ids and their names, id categories, processing cost
// weights, and CreateEffect / CreateEffectChain.
#pragma once

#include <cstdint>

class CAudioEffect;

// Creation flags.
constexpr uint32_t kCreateAllowRoomSimulation = 0x400;
constexpr uint32_t kCreateChannelGrouping = 0x800;

struct EffectCreateInfo {
    uint32_t flags;
    int32_t reserved1;
    int32_t reserved2;
    int32_t sampleRate;    // 0 leaves the effect's default
    int32_t channelCount;  // 0 = 1
};

// A new effect with one reference for its creator, or null (unknown id, an id whose
// effect cannot be made, room simulation without permission, no memory).
CAudioEffect* CreateEffect(int32_t effectId, const EffectCreateInfo* info);
// A chain (id 1) holding one new effect per non-zero id, in order; null without ids,
// for a count of 0 or less, or when the chain cannot be made.
CAudioEffect* CreateEffectChain(const int32_t* ids, int32_t count, const EffectCreateInfo* info);

const char* GetEffectIdName(int32_t effectId);
bool MatchEffectId(int32_t effectId, int32_t category);
int32_t GetEffectIdCost(int32_t effectId);

// A constructor consulted for ids the factory table does not know (effects defined
// outside the framework, e.g. by tests); nullptr removes it.
using EffectConstructor = CAudioEffect* (*)(int32_t effectId);
void SetExtraEffectConstructor(EffectConstructor fn);
