// The export choices kept in the settings file: the bounce dialog's format and the
// exporters' bit rates and codec rows.
#pragma once

#include "app/shell/Qor4App.h"

// Reads them at the settings' load (missing keys keep the current values).
void LoadExportChoices(CQor4App& app);
// Writes those that changed since the load or the last save.
void SaveExportChoices(CQor4App& app);
