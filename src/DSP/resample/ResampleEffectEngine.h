// The resample effect's high-quality engine: per channel an anti-alias filter
// before and after an oversampled interpolator, pulled block by block, and the
// output FIFOs that let it serve blocks of any length.
#pragma once

// Installs the engine and the equalizer's band design (the effect's low cut)
// into the effect framework; called by the program's start-up.
void InstallResampleEffectEngine();
