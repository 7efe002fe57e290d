// The effect framework's side of the render engine: the inserted effects of the
// channel effect order, the start and stop of every effect list around playback,
// object chains pulling their source, insert latencies, and the master pull
// through a bus chain or the varispeed resampler.
#pragma once

// Installs the render engine's effect hooks (channel effects, object rendering,
// latency, block flow) and the master-slot processing of the master wrappers.
void InstallRenderEffectHooks();
