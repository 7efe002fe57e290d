// Start-up of the mixer's run-time effect state, automation follow and snapshots.
#pragma once

// Installs the render's channel and master state entries (the mixer keeps them,
// carrying the echo engine's echoes) and the automation follow of the playback
// thread. InstallMixerHooks calls it, after the echo engine is installed.
void InstallMixerEffectHooks();
