// Start-up wiring of the track heads' level meters: the view tells the playback side
// which windows show meters, due meter readings feed the track meters, the main
// timer lets them fall, and the view paints them.
#pragma once

void InstallHeadMeterHooks();
