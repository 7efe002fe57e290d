// Effects for the chain tests: a gain, a 64-frame delay, a multichannel effect
// for channel groupers, and stand-ins for the ids of the default chains that have
// no class yet; all registered with the factory under ids of their own.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "AudioEffects/core/AudioEffChain.h"
#include "AudioEffects/EffectFactory.h"
#include "AudioEffects/core/EffectChainHooks.h"
#include "AudioEffects/EffectHostHooks.h"
#include "engine/projects/ObjectCopy.h"
#include "engine/memory/Pools.h"

constexpr int32_t kGainId = 920, kDelayId = 921, kPlainId = 922, kGroupedId = 930, kFailStartId = 923;
constexpr int32_t kDelayFrames = 64;

inline int g_effectDeaths = 0;

// Multiplies 16-bit samples (saturating) or floats by parameter 0; a bypassed
// gain leaves the block alone.
class GainEffect : public CAudioEffect {
public:
    explicit GainEffect(int32_t id = kGainId) : CAudioEffect(0, kCapGetData | kCapInPlace), id_(id) {
        AddParameter(0, "Gain", 0.0f, 8.0f, 1.0f, 0);
        AddParameter(1, "Latency", 0.0f, 4096.0f, 0.0f, 0);
        AddFloatBuffer(5, "Curve", 4, nullptr, 0);
    }
    ~GainEffect() override { ++g_effectDeaths; }
    int32_t GetEffectId(uint32_t = 0) override { return id_; }
    int32_t GetLatency() override { return static_cast<int32_t>(CAudioEffect::GetParameterValue(1)); }
    int32_t ProcessInPlace(void* buffer, int32_t length) override {
        if (IsBypassed()) return 0;
        int32_t fmt = 0;
        GetProperty(11, &fmt);
        const float g = CAudioEffect::GetParameterValue(0);
        auto* b = static_cast<uint8_t*>(buffer);
        if (fmt & 1) {
            for (int32_t i = 0; i + 4 <= length; i += 4) {
                float v;
                std::memcpy(&v, b + i, 4);
                v *= g;
                std::memcpy(b + i, &v, 4);
            }
        } else {
            for (int32_t i = 0; i + 2 <= length; i += 2) {
                int16_t v;
                std::memcpy(&v, b + i, 2);
                float f = v * g;
                if (f > 32767.0f) f = 32767.0f;
                if (f < -32768.0f) f = -32768.0f;
                v = static_cast<int16_t>(f);
                std::memcpy(b + i, &v, 2);
            }
        }
        return 0;
    }

private:
    int32_t id_;
};

// Delays its input by 64 frames of its working format.
class DelayEffect : public CAudioEffect {
public:
    DelayEffect() : CAudioEffect(0, kCapGetData | kCapInPlace) {}
    ~DelayEffect() override { ++g_effectDeaths; }
    int32_t GetEffectId(uint32_t = 0) override { return kDelayId; }
    int32_t GetLatency() override { return kDelayFrames; }
    int32_t OnLocalPlayStart() override {
        history_.clear();
        return 0;
    }
    int32_t ProcessInPlace(void* buffer, int32_t length) override {
        int32_t fmt = 0;
        GetProperty(11, &fmt);
        const size_t delay = static_cast<size_t>(kDelayFrames * EffectFrameSize(fmt));
        if (history_.size() != delay) history_.assign(delay, 0);
        auto* b = static_cast<uint8_t*>(buffer);
        std::vector<uint8_t> all(history_);
        all.insert(all.end(), b, b + length);
        std::memcpy(b, all.data(), static_cast<size_t>(length));
        history_.assign(all.end() - static_cast<std::ptrdiff_t>(delay), all.end());
        return 0;
    }

private:
    std::vector<uint8_t> history_;
};

// A gain that refuses to start locally.
class FailingStart : public GainEffect {
public:
    FailingStart() : GainEffect(kFailStartId) {}
    int32_t LocalPlayStart(uint32_t flags) override {
        ++attempts;
        (void)flags;
        return -8;
    }
    int attempts = 0;
};

// A multichannel effect for channel groupers: every PutData is recorded with the
// channels it was handed, and each channel is multiplied by parameter 0.
struct GroupCall {
    CAudioEffect* instance;
    int32_t channels;
};
inline std::vector<GroupCall> g_groupCalls;

class GroupedEffect : public GainEffect {
public:
    GroupedEffect() : GainEffect(kGroupedId) {
        SetCapabilityFlags(kCapGroupable | kCapMultiChannel);
        TestModified(true);
    }
    int32_t PutData(void* buffer, int32_t length, int32_t take, FillSourceDescriptor*,
                    CAEChannelBuffers* channels) override {
        (void)buffer;
        (void)take;
        g_groupCalls.push_back({this, channels ? channels->count : 0});
        if (!channels) return length;
        for (int32_t c = 0; c < channels->count; ++c) ProcessInPlace(channels->GetChannel(c, 0), channels->length);
        return channels->length;
    }
};

inline CAudioEffect* MakeChainTestEffect(int32_t id) {
    switch (id) {
        case kGainId:
        case kPlainId:
        case 201:
        case 202: return new GainEffect(id);
        case kDelayId: return new DelayEffect();
        case kFailStartId: return new FailingStart();
        case kGroupedId: return new GroupedEffect();
        default: return nullptr;
    }
}

// Installs the chain classes and the test effects for one test, and clears the
// host hooks afterwards.
class ChainFixture : public ::testing::Test {
protected:
    void SetUp() override {
        InstallEffectChainHooks();
        SetExtraEffectConstructor(MakeChainTestEffect);
        g_effectDeaths = 0;
        g_groupCalls.clear();
    }
    void TearDown() override {
        SetExtraEffectConstructor(nullptr);
        GetEffectHostHooks() = EffectHostHooks{};
        SetEffectChainHooks(nullptr);
        GetObjectReleaseHooks().releaseEffectChain = nullptr;
        GetObjectCopyHooks().duplicateEffectChain = nullptr;
    }
    static CAudioEffChain* NewChain() { return static_cast<CAudioEffChain*>(CreateEffect(1, nullptr)); }
    static std::vector<int32_t> Ids(CAudioEffChain* c) {
        std::vector<int32_t> ids;
        for (int32_t i = 0; i < c->GetChildCount(); ++i) ids.push_back(c->GetChildAt(i)->GetEffectId(0));
        return ids;
    }
};
