// The operations of an effect chain that the base effect needs (replacing a child
// while playing, building chains by id). The chain class installs them; until a
// chain is installed the replacement through a chain and CreateEffectChain answer
// their failure values.
#pragma once

#include <cstdint>

class CAudioEffect;

struct EffectChainHooks {
    // Creates an empty chain (effect id 1, mode 0, capabilities 0x3); null when none.
    CAudioEffect* (*CreateChain)();
    // Creates a channel grouper for an effect id (the copy of a grouper); null when none.
    CAudioEffect* (*CreateGrouper)(int32_t effectId);
    // Wraps a new effect (mode already set to 0x200) into a channel grouper set up
    // for `channels` with the preset applied (-1 none) and the rate (0 keep);
    // answers the grouper, or the effect itself when it cannot be wrapped.
    CAudioEffect* (*WrapInGrouper)(CAudioEffect* effect, int32_t channels, int32_t preset, int32_t sampleRate);
    // Appends an effect, handing the caller's reference to the chain; 0 on success.
    int32_t (*Append)(CAudioEffect* chain, CAudioEffect* effect);
    // Puts `replacement` in the place of `old` (in the chain or a sub-chain); with
    // releaseOld the chain's reference to `old` is released. Answers `replacement`,
    // or null when `old` is not in the chain.
    CAudioEffect* (*ReplaceEffect)(CAudioEffect* chain, CAudioEffect* old, CAudioEffect* replacement,
                                   bool releaseOld);
};

// Installs the chain operations (nullptr removes them).
void SetEffectChainHooks(const EffectChainHooks* hooks);
const EffectChainHooks* GetEffectChainHooks();
