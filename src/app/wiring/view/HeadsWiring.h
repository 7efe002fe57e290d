// Start-up of the track heads, the project bar and the view's keys: the program's
// services they use, and the keys the frame hands to the current project.
#pragma once

void InstallHeadsHooks();
// At the end of the program: the value edit closed, the snapshot load options
// written back to the settings file.
void StopHeadsHooks();
