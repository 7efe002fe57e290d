// The shared checks and enable rules of the document commands: whether a project
// may be written, whether it is the kind a command needs, and the counters of
// selected objects that the update handlers read.
#pragma once

#include <cstdint>

#include "engine/Records.h"

// Checks with messages; 1 to go on.
int CheckProjectWritable(ProjektInfo* pi, int showMessage, int skipObjects);
int CheckNoReadOnlyObjects(ProjektInfo* pi);
int CheckWaveProjectOrShownWave(ProjektInfo* pi, int allowShown);
int CheckVirtualProject(ProjektInfo* pi);

// Counters.
int32_t CountSelectedObjects(ProjektInfo* pi, int withoutMidi, int onlyWithSource);
int32_t CountMidiSourceObjects(ProjektInfo* pi);
int32_t CountSelectedStereoObjects(ProjektInfo* pi);

// Enable rules (true: the command is enabled).
bool EnableForWaveProject(ProjektInfo* pi);
bool EnableForVirtualProject(ProjektInfo* pi, bool excludeShown);
bool EnableForSelectedObjects(ProjektInfo* pi);
bool EnableForTrackRange(ProjektInfo* pi, bool orCurrentTrack);
bool EnableUnlessReadOnlySource(ProjektInfo* pi);
