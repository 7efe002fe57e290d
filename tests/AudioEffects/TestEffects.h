// Effects used by the framework tests: a parameterised effect whose processing is
// easy to predict (16-bit values negated, floats doubled), registered with the
// factory under ids of its own.
#pragma once

#include <cstring>
#include <vector>

#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/EffectFactory.h"

constexpr int32_t kTestEffectId = 900;
constexpr int32_t kOtherTestEffectId = 901;

class TestEffect : public CAudioEffect {
public:
    // The mode and capabilities can be chosen by the test, while the parameters and the buffer are
    // the same for each instance.
    explicit TestEffect(int32_t id = kTestEffectId, uint16_t mode = 0, uint32_t caps = kCapGetData | kCapInPlace)
        : CAudioEffect(mode, caps), id_(id) {
        AddParameter(1, "Gain", 0.0f, 10.0f, 1.0f, 0);
        AddParameter(2, "Mix", -1.0f, 1.0f, 0.0f, kParamAutomatable);
        // The ids 1, 2 and 7 differ from the positions 0, 1 and 2, so a test that mixes up id and
        // position gets a wrong answer.
        AddParameter(7, "Freq", 20.0f, 20000.0f, 1000.0f, 0);
        AddFloatBuffer(1, "Curve", 2, nullptr, 0);
    }
    int32_t GetEffectId(uint32_t = 0) override { return id_; }
    int32_t GetLatency() override { return latency; }
    bool ChangesSignal() override { return changes; }
    // The ids are recorded in order of arrival, so a test can check both which parameters were
    // reported and how often.
    int32_t OnParameterChanged(int32_t id) override {
        changed.push_back(id);
        return 1;
    }
    int32_t OnLocalPlayStart() override {
        ++localStarts;
        return localStartAnswer;
    }
    int32_t OnLocalPlayStop() override {
        ++localStops;
        return 0;
    }
    int32_t OnGlobalPlayStart() override {
        ++globalStarts;
        return 0;
    }
    int32_t ProcessInPlace(void* buffer, int32_t length) override {
        ++processed;
        // The state is captured inside the call, because a flag that is set just for the duration
        // of processing would be gone afterwards.
        stateDuringProcess = GetState();
        auto* b = static_cast<uint8_t*>(buffer);
        // Floats are assumed when property 11 can be read and its lowest bit is set; otherwise the
        // buffer is taken as 16-bit. A float 0.5 becomes 1.0, and a 16-bit 100 becomes -100.
        if (GetProperty(11, &fmt_) == 0 && (fmt_ & 1)) {
            // Length counts bytes, and an incomplete sample at the end stays untouched: with 10
            // bytes the offsets 0 and 4 are processed. Copying through memcpy means that the
            // buffer needs no alignment.
            for (int32_t i = 0; i + 4 <= length; i += 4) {
                float v;
                std::memcpy(&v, b + i, 4);
                v *= 2.0f;
                std::memcpy(b + i, &v, 4);
            }
        } else {
            for (int32_t i = 0; i + 2 <= length; i += 2) {
                int16_t v;
                std::memcpy(&v, b + i, 2);
                // The negation is done as int. -32768 gives 32768, which does not fit into 16 bits
                // and wraps back to -32768.
                v = static_cast<int16_t>(-v);
                std::memcpy(b + i, &v, 2);
            }
        }
        return 0;
    }
    void* GetPrivateData(int32_t* size, int32_t) override {
        *size = static_cast<int32_t>(privateData.size());
        // Empty data answers null with a size of 0. Otherwise the pointer refers to the vector
        // itself and holds until privateData is changed or the effect is destroyed.
        return privateData.empty() ? nullptr : privateData.data();
    }
    int32_t SetPrivateData(const void* data, int32_t size, int32_t) override {
        if (!data) return -3;
        receivedPrivate.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
        // The unusual 7 lets a test see that this very answer was passed on to the caller.
        return 7;
    }

    int32_t latency = 0;
    bool changes = true;
    int32_t localStartAnswer = 0;
    int localStarts = 0, localStops = 0, globalStarts = 0, processed = 0;
    uint32_t stateDuringProcess = 0;
    std::vector<int32_t> changed;
    std::vector<uint8_t> privateData;
    std::vector<uint8_t> receivedPrivate;

private:
    int32_t id_;
    int32_t fmt_ = 0;
};

inline CAudioEffect* MakeTestEffect(int32_t id) {
    if (id == kTestEffectId || id == kOtherTestEffectId) return new TestEffect(id);
    return nullptr;
}

// Registers the test effects with the factory for the life of the object.
struct TestEffectRegistration {
    // The destructor clears the constructor instead of putting back a former one, so two
    // registrations must not overlap in time.
    TestEffectRegistration() { SetExtraEffectConstructor(MakeTestEffect); }
    ~TestEffectRegistration() { SetExtraEffectConstructor(nullptr); }
};
