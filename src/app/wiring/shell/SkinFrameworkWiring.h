// The skinned-window framework in the program: started after the engine and the
// settings file (the skin choices come from the settings), ended before the engine.
#pragma once

// Installs the framework's hooks into the settings and starts it (SctrlInitFramework).
void StartSkinFramework();
// Ends the framework (SctrlExitFramework).
void StopSkinFramework();
