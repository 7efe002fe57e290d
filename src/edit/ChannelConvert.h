// Channel conversion of wave projects: two tracks mixed into one.
#pragma once
#include "engine/Records.h"

// Each value of the first track becomes the average of itself and the second
// track's value; the second track and its files are then removed. The mix is
// computed completely before anything changes: an abort (KeepRunning cleared)
// leaves both tracks as they were and gives 0. 1 when converted.
int StereoToOneMono(ProjektInfo* pi);
// The command: refused for a project whose tracks are in use; deletes the undo history first.
int ConvertToOneMono(ProjektInfo* pi);
// "Project is used in a VIP, can't change track number!"
void MsgProjektUsedInVip();
