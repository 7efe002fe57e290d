// Start-up of the project windows' track commands and popup menus.
#pragma once

// Routes the view, track, device-range and dynamic popup commands of the active
// project window and installs the shell's services of the popup menus.
void InstallTrackMenusHooks();
