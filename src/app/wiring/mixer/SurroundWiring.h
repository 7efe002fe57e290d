// The surround setup's answers to the program's windows and commands.
#pragma once

// Installs the speaker count of the document commands, the mixer skin's speaker
// mapping and the release of an object's panner.
void InstallSurroundHooks();
