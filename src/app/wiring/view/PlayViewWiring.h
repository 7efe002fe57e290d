// Start-up wiring between playback and the arrangement view: the cursor, rulers and
// time displays after a stop, the keys playback reads, and the view's range
// operations the play engine calls.
#pragma once

void InstallPlayViewHooks();
