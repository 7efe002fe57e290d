// Moving settings between the settings record and the engine.
#include "app/settings/EngineSettingsBridge.h"

#include "audio/render/ObjectRender.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"

void ApplySettingsToEngine(const SettingsRecord& s) {
    EngineSettings& e = GetEngineSettings();
#define X(name) e.name = s.name;
    QOR_ENGINE_SETTING_FIELDS(X)
#undef X
    if (GI) GI->gi_PageLimit = s.MaxBlockNumber;
    MilliSecondsAfterObject = s.MilliSecondsAfterObject;  // the tail of bounces and object renders
}

void CollectSettingsFromEngine(SettingsRecord& s) {
    const EngineSettings& e = GetEngineSettings();
#define X(name) s.name = e.name;
    QOR_ENGINE_SETTING_FIELDS(X)
#undef X
    s.MilliSecondsAfterObject = MilliSecondsAfterObject;
}
