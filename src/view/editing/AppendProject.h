// Appending one project to the end of another: "Append Project" marks the project
// that receives; activating another project's window then appends that one.
#pragma once

#include "engine/Records.h"

// The project waiting for the next activated project window to be appended to it
// (none when no append is pending).
ProjektInfo*& AppendPendingTarget();
// Asks, then appends `source` at the end of `target`: wave data behind wave data,
// a wave project as one new object of a virtual project, or the objects of a
// virtual project track by track. The appended window becomes the range and a
// named range. 1 done.
int AppendProject(ProjektInfo* target, ProjektInfo* source);
// Called when a project window gets the focus: runs a pending append into it.
void RunPendingAppend(ProjektInfo* activated);
