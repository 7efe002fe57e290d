// Moving settings between the settings record and the engine.
#include "app/settings/EngineSettingsBridge.h"

#include "audio/render/ObjectRender.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"

#include <string_view>
#include <type_traits>

namespace {
// The engine's values as they were last handed over: a save takes from the engine
// only what changed there since (a dialog that sets the engine's copy alone).
EngineSettings g_handedOver;

// A bit word takes the bits the engine changed; any other value takes the engine's.
template <class T>
void TakeEngineChange(T& record, const T& engine, const T& handedOver, bool bitWord) {
    if (engine == handedOver) return;
    if constexpr (std::is_integral_v<T>) {
        if (bitWord) {
            const T changed = static_cast<T>(engine ^ handedOver);
            record = static_cast<T>((record & ~changed) | (engine & changed));
            return;
        }
    }
    record = engine;
}
// The engine's standard pitch back into the record, leaving a stored value alone
// that the engine only holds rounded to a float.
void TakeStandardPitch(SettingsRecord& s, float engine) {
    if (static_cast<float>(s.StandardPitch) != engine) s.StandardPitch = engine;
}
}  // namespace

void ApplySettingsToEngine(const SettingsRecord& s) {
    EngineSettings& e = GetEngineSettings();
#define X(name) e.name = s.name;
    QOR_ENGINE_SETTING_FIELDS(X)
#undef X
    // The standard pitch a new project starts with (values of 1 or below mean 440).
    e.TuningFrequency = s.StandardPitch > 1.0 ? static_cast<float>(s.StandardPitch) : 440.0f;
    g_handedOver = e;
    if (GI) GI->gi_PageLimit = s.MaxBlockNumber;
    MilliSecondsAfterObject = s.MilliSecondsAfterObject;  // the tail of bounces and object renders
}

void CollectSettingsFromEngine(SettingsRecord& s) {
    const EngineSettings& e = GetEngineSettings();
#define X(name) s.name = e.name;
    QOR_ENGINE_SETTING_FIELDS(X)
#undef X
    s.MilliSecondsAfterObject = MilliSecondsAfterObject;
    TakeStandardPitch(s, e.TuningFrequency);
}

void CollectEngineChanges(SettingsRecord& s) {
    const EngineSettings& e = GetEngineSettings();
#define X(name) TakeEngineChange(s.name, e.name, g_handedOver.name, std::string_view(#name).find("Flags") != std::string_view::npos);
    QOR_ENGINE_SETTING_FIELDS(X)
#undef X
    if (e.TuningFrequency != g_handedOver.TuningFrequency) TakeStandardPitch(s, e.TuningFrequency);
    g_handedOver = e;
}

void TakeEngineSettingsAsHandedOver() { g_handedOver = GetEngineSettings(); }
