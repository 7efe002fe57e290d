// Start-up of new projects: File > New Virtual Project, the default project that the
// start asks for with its record window, the track and bus limits of the document's
// commands, and Objectname... of the object menus.
#pragma once

void InstallNewProjectHooks();
