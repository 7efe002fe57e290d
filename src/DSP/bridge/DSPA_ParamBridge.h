// The parameter bridge: editors and kernels read and write effect settings by
// name or by id through an engine's link {engine, effect}. A value goes through
// the effect when it knows the parameter id, else to the engine's own record.
#pragma once

#include <cstdint>

// Gives callers access to effect settings, parameter buffers and display buffers with only a link
// in hand. The by-id calls look up an effect in one of the engine's slots and use its range query
// to test whether it knows the id. A few ids stand for bypass and are answered from the effect's
// switch state instead. The stereo enhancer's by-name calls turn the name into an id and join the
// by-id path, and the editor mode calls pass an id on to the filter, dehisser or vocoder pair.
struct DSPA_ParamLink;
class CAudioEffect;

// --- by name ---
float GetDenoiserParameter(DSPA_ParamLink* link, const char* name);
void SetDenoiserParameter(DSPA_ParamLink* link, const char* name, float value);
void GetNoisePrintName(DSPA_ParamLink* link, const char* name, char* text);
void SetNoisePrintName(DSPA_ParamLink* link, const char* name, const char* text);
float* GetDenoiserBuffer(DSPA_ParamLink* link, const char* name);
float* GetDenoiserBufferById(DSPA_ParamLink* link, int32_t id, int32_t minimumSize);

float GetDehisserParameter(DSPA_ParamLink* link, const char* name);
void SetDehisserParameter(DSPA_ParamLink* link, const char* name, float value);
float GetVocoderParameter(DSPA_ParamLink* link, const char* name);
void SetVocoderParameter(DSPA_ParamLink* link, const char* name, float value);

float GetMultibandFilterParameter(DSPA_ParamLink* link, const char* name);
float SetMultibandFilterParameter(DSPA_ParamLink* link, const char* name, float value, bool notify);
float GetMultibandGlobalParameter(DSPA_ParamLink* link, const char* name);
void SetMultibandGlobalParameter(DSPA_ParamLink* link, const char* name, float value, bool notify);
float GetMultibandParameterById(DSPA_ParamLink* link, int32_t id);
void SetMultibandParameterById(DSPA_ParamLink* link, int32_t id, float value, bool notify);
float GetMultibandDynamicsParameter(DSPA_ParamLink* link, const char* name, int32_t band, float* defaultValue = nullptr);
void SetMultibandDynamicsParameter(DSPA_ParamLink* link, const char* name, int32_t band, float value, bool notify);

float GetSpectrumRange(DSPA_ParamLink* link, const char* name);
void SetSpectrumRange(DSPA_ParamLink* link, const char* name, float value);

float GetDynamicsParameter(DSPA_ParamLink* link, const char* name);
float SetDynamicsParameter(DSPA_ParamLink* link, const char* name, float value, bool notify);
float GetAdvancedDynamicsParameter(DSPA_ParamLink* link, const char* name);
void SetAdvancedDynamicsParameter(DSPA_ParamLink* link, const char* name, float value, bool notify);
void SetAdvancedDynamicsParameterById(DSPA_ParamLink* link, int32_t id, float value, bool useDefault);

float* GetEnhancerBand(DSPA_ParamLink* link, int32_t which);
int32_t LockEditedEffect(DSPA_ParamLink* link);
void UnlockEditedEffect(DSPA_ParamLink* link);

// --- by id ---
float GetEffectParameter(DSPA_ParamLink* link, int32_t id, float* minimum = nullptr, float* maximum = nullptr,
                         float* defaultValue = nullptr);
// With useDefault set, the effect's own default replaces value. The caller chooses notify here,
// whereas the amplifier, dehisser, vocoder and filter editor setters by id pass false.
void SetEffectParameter(DSPA_ParamLink* link, int32_t id, float value, bool useDefault, bool notify);
// Goes straight to the valve amplifier, which GetEffectParameter reaches only when there is no
// convolution effect. The range pointers are optional and are written only for an id the effect
// knows.
float GetAmpParameter(DSPA_ParamLink* link, int32_t id, float* minimum = nullptr, float* maximum = nullptr,
                        float* defaultValue = nullptr);
void SetAmpParameter(DSPA_ParamLink* link, int32_t id, float value, bool useDefault);
// Returns 0 without an effect or buffer, the element type when the buffer does not hold bytes, and
// otherwise the result of unlocking it. Nothing is copied in the first two cases.
int32_t GetEffectBufferData(DSPA_ParamLink* link, int32_t id, void* destination, int32_t length);
// Takes zero-terminated text and stores the terminator too. Null text returns 0.
int32_t SetEffectBufferText(DSPA_ParamLink* link, int32_t id, const char* text);
uint8_t* GetEffectBufferPointer(DSPA_ParamLink* link, int32_t id, int32_t minimumSize);

// Id 6 is the bypass state, and id -1 reads as 0.
float GetDehisserParameterById(DSPA_ParamLink* link, int32_t id);
void SetDehisserParameterById(DSPA_ParamLink* link, int32_t id, float value, bool useDefault);
// Bypass is id 14 in this pair and id 1200 in the GetVocoderEffectParameter pair. Both address the
// same effect.
float GetVocoderParameterById(DSPA_ParamLink* link, int32_t id);
void SetVocoderParameterById(DSPA_ParamLink* link, int32_t id, float value, bool useDefault);
float GetVocoderEffectParameter(DSPA_ParamLink* link, int32_t id, float* minimum = nullptr, float* maximum = nullptr,
                                float* defaultValue = nullptr);
void SetVocoderEffectParameter(DSPA_ParamLink* link, int32_t id, float value, bool useDefault);
float GetFilterEditorParameter(DSPA_ParamLink* link, int32_t id);
void SetFilterEditorParameter(DSPA_ParamLink* link, int32_t id, float value, bool useDefault);
// The minimum size is passed to the effect only. A buffer taken from an engine record comes back
// whatever its length.
float* GetFilterEditorBuffer(DSPA_ParamLink* link, int32_t id, int32_t minimumSize);
// Returns 0 unless exactly one of the three editor mode flags is set.
float GetEditorModeParameter(DSPA_ParamLink* link, int32_t id);
void SetEditorModeParameter(DSPA_ParamLink* link, int32_t id, float value, bool useDefault);

// Returns 0 to 19, or -1 for a null or unknown name.
int32_t GetStereoEnhancerParameterId(const char* name);
float GetStereoEnhancerParameter(DSPA_ParamLink* link, const char* name);
void SetStereoEnhancerParameter(DSPA_ParamLink* link, const char* name, float value, bool useDefault);
float GetStereoEnhancerParameterById(DSPA_ParamLink* link, int32_t id, float* minimum = nullptr,
                                     float* maximum = nullptr, float* defaultValue = nullptr);
void SetStereoEnhancerParameterById(DSPA_ParamLink* link, int32_t id, float value, bool useDefault);
// Accepts 0, 1 or 2 and returns null for other values.
float* GetStereoEnhancerBuffer(DSPA_ParamLink* link, int32_t which, int32_t minimumSize);

// The enhancer's "bypflag" read used by the display painters.
float GetEnhancerParameter(DSPA_ParamLink* link, const char* name);
