// The mixer window and the Transport Console joined to the program: the hooks of
// the skinned framework, the menus, the track heads, undo and editing that reach them.
#pragma once

// Installs them; StartProgram calls it before the skinned framework starts.
void InstallMixerHooks();
