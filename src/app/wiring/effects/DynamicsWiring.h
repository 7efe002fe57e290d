// Start-up of the dynamics dialogs: the offline dynamics, distortion and
// declipping types, the compressor's and distortion's preview fills, the
// waveshaper builder of the realtime dynamics blocks, the object editor's
// dynamics and distortion slots and the meter feed of the dynamics displays.
#pragma once

void InstallDynamicsDialogs();
