// Start-up wiring of what the lower layers ask of the shell and the arrangement view.
#pragma once

// The settings' own questions (device tables, ASIO channel counts, the menu
// configuration file); installed before the settings are loaded.
void InstallShellSettingsServices();
void InstallViewShellHooks();
