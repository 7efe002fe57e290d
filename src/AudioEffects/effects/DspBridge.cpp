// Bridge creation through the DSP layer's hook and the pass-through of a block.
#include "AudioEffects/effects/DspBridge.h"

#include <cstring>

#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/effects/DynamicsEffects.h"
#include "AudioEffects/EffectHostHooks.h"

DSPA_AECInterface* CreateDspBridge(int32_t effectId) {
    const EffectHostHooks& h = GetEffectHostHooks();
    return h.CreateDspBridge ? h.CreateDspBridge(effectId) : nullptr;
}

int32_t PassBridgeInput(BridgeBlock* block) {
    if (!block || !block->effect) return -3;
    // An in-place call has already filled the buffer with the effect's input; fetching here would
    // pull another block over it.
    if (block->inputPresent) return 0;
    CAudioEffect* fx = block->effect;
    switch (fx->GetPlayInfo().flags & 0xF0) {
        case kPlayPull:
            return fx->FetchInput(block->buffer, block->bytes, block->buffer ? nullptr : block->channels) < 0 ? -2 : 0;
        case kPlayQueuedPulled:
        case kPlayQueuedDelayed: {
            // The queued paths copy one contiguous block, so they cannot do without a buffer; only
            // the pull path can deliver into the channel set instead.
            if (!block->buffer) return -3;
            // Null also comes back for a block of zero bytes, which therefore ends as -2.
            uint8_t* p = FetchQueuedInput(fx, block->bytes, false);
            if (!p) return -2;
            std::memcpy(block->buffer, p, static_cast<size_t>(block->bytes));
            return 0;
        }
        default: return -2;
    }
}
