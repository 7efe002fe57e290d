// The engine settings record.
#include "engine/EngineSettings.h"

namespace {
// Holds the single settings record, which a reset overwrites with defaults.
EngineSettings g_settings;
}

EngineSettings& GetEngineSettings() { return g_settings; }
void ResetEngineSettings() { g_settings = EngineSettings{}; }
