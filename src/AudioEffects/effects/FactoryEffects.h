// The small effects that exist only as factory products: the pass-through null
// effect and the two format converters that chains insert.
#pragma once

#include "AudioEffects/core/AudioEffect.h"

// Supplies three parameterless effects that differ mainly in their ids and the capability word
// handed to the base constructor. Only the short-to-float converter declares its own Process; the
// other two process through the base class.
class CNULLEffect : public CAudioEffect {
public:
    CNULLEffect() : CAudioEffect(kModeOff, kCapGetData | kCapInPlace) {}
    int32_t GetEffectId(uint32_t = 0) override { return 3; }
    // sizeof(*this) is fixed at compile time by the class holding this line, so each class repeats
    // the override to report its own size.
    int32_t GetObjectSize() override { return static_cast<int32_t>(sizeof(*this)); }
};

class CAFXShortFloatConverter : public CAudioEffect {
public:
    CAFXShortFloatConverter() : CAudioEffect(0, 0x2393) {}
    int32_t GetEffectId(uint32_t = 0) override { return 15; }
    int32_t Process(void* buffer, int32_t length, EffectRateRecord* rate, CAEChannelBuffers* channels) override;
    const char* GetName() override { return "short to float converter"; }
    int32_t GetObjectSize() override { return static_cast<int32_t>(sizeof(*this)); }
};

class CAFXMonoStereoConverter : public CAudioEffect {
public:
    CAFXMonoStereoConverter() : CAudioEffect(0, 0x238B) {}
    int32_t GetEffectId(uint32_t = 0) override { return 17; }
    const char* GetName() override { return "mono to stereo converter"; }
    int32_t GetObjectSize() override { return static_cast<int32_t>(sizeof(*this)); }
};
