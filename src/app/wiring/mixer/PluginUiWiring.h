// Start-up of what brings plug-ins to the user: slot menus and commands, editor
// windows, chain editors, host options and destructive processing (type 38).
#pragma once

// Installs the entries; InstallPluginHosting calls it.
void InstallPluginUserInterface();
// Releases the offline chain (program end).
void StopPluginUserInterface();
