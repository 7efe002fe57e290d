// Effect parameters: the common base CAudioParameter, the scalar float parameter
// CAudioValueParameter and the data-block parameter CAudioParameterBuffer with its
// float and byte forms.
#pragma once

#include <cstdint>
#include <string>

// Parameter flags.
constexpr uint32_t kParamNotStored = 0x1;     // not written to project files or ini presets
constexpr uint32_t kParamAutomatable = 0x2;   // may follow an automation curve
constexpr uint32_t kParamNotifyWhenOff = 0x4; // changes reach the engine while the effect is off

// Buffer element types.
constexpr int32_t kElementFloat = 2;
constexpr int32_t kElementByte = 8;

class CAudioParameter {
public:
    CAudioParameter(const char* name, int32_t id, int32_t effectId, uint32_t flags);
    CAudioParameter(const CAudioParameter&) = delete;
    CAudioParameter& operator=(const CAudioParameter&) = delete;

    // Releases a hold taken by CAudioEffect::GetParameterBuffer; answers the new count.
    int32_t Unlock();
    int32_t AddHold() { return ++useCount; }

    std::string name;
    int32_t parameterId;
    int32_t effectId;
    int32_t useCount = 0;
    uint32_t flags;
    int32_t storageIndex = -1;
};

class CAudioValueParameter : public CAudioParameter {
public:
    CAudioValueParameter(const char* name, int32_t id, int32_t effectId, float minimum, float maximum,
                         float defaultValue, uint32_t flags)
        : CAudioParameter(name, id, effectId, flags),
          maximum(maximum), minimum(minimum), defaultValue(defaultValue), value(defaultValue) {}

    float maximum;
    float minimum;
    float defaultValue;
    float value;
    int32_t automationId = 0;  // negative: not automatable
};

class CAudioParameterBuffer : public CAudioParameter {
public:
    // count elements of elementSize bytes; empty when the size does not fit.
    CAudioParameterBuffer(const char* name, int32_t id, int32_t effectId, int32_t count, int32_t elementSize,
                          const void* initial, uint32_t flags);
    virtual ~CAudioParameterBuffer();
    virtual int32_t GetElementType() const = 0;

    uint8_t* GetData() const { return data; }
    int32_t GetByteSize() const { return byteSize; }
    int32_t GetElementCount() const { return elementSize > 0 ? byteSize / elementSize : 0; }
    bool IsValidIndex(int32_t index) const { return index >= 0 && index < GetElementCount(); }
    float GetFloat(int32_t index) const;

    int32_t Write(const void* src, int32_t length, int32_t elementOffset, int32_t unit, bool resize);
    int32_t Read(void* dst, int32_t length, int32_t elementOffset, int32_t unit) const;
    int32_t Resize(int32_t change);
    int32_t SetDefaultData(const void* src, int32_t length);
    int32_t ResetToDefault();
    bool HasDefault() const { return defaultData != nullptr; }

    uint8_t* data = nullptr;
    uint8_t* defaultData = nullptr;
    int32_t byteSize = 0;
    int32_t elementSize = 0;

protected:
    void ReleaseBlocks();
};

class CAudioParameterFloatBuffer : public CAudioParameterBuffer {
public:
    CAudioParameterFloatBuffer(const char* name, int32_t id, int32_t effectId, int32_t count, const float* initial,
                               uint32_t flags)
        : CAudioParameterBuffer(name, id, effectId, count, 4, initial, flags) {}
    int32_t GetElementType() const override { return kElementFloat; }
};

class CAudioParameterByteBuffer : public CAudioParameterBuffer {
public:
    CAudioParameterByteBuffer(const char* name, int32_t id, int32_t effectId, int32_t count, const void* initial,
                              uint32_t flags)
        : CAudioParameterBuffer(name, id, effectId, count, 1, initial, flags) {}
    int32_t GetElementType() const override { return kElementByte; }
};

// The automation request a caller hands to a parameter query; the effect fills in
// the range and the parameter's automation id before the curve is evaluated.
struct AutomationRequest {
    int32_t start;
    float* values;
    int32_t valueCount;
    int32_t filled;
    uint32_t flags;
    float firstValue;
    float min;
    float max;
    float defaultValue;
    int32_t parameterId;
};
