// Tool commands of the document: taking a noise sample from the range and the test
// whether a project can be split into two mono projects.
#pragma once

#include "engine/Records.h"

// Whether "Stereo-Wave -> 2 Mono" can split the project: a writable two-channel
// wave project with content, a one-track view of a two-channel wave project, or a
// virtual project whose first selected object plays a two-channel source; never
// while recording or for MIDI projects.
bool CanSplitStereo(ProjektInfo* pi);
// "Get Noise Sample": the range's samples become the internal noise-sample project
// (of a virtual project: of the first selected object's source, the range lying
// inside that object). 1 done.
int GetNoiseSample(ProjektInfo* pi);
// The update rule of "Get Noise Sample".
bool CanGetNoiseSample(ProjektInfo* pi);
// "Rebuild Graphic Data": the peak files of the wave project (of a virtual project:
// of every wave project it plays) are made two-sided where they are not and their
// peaks computed anew over the whole length; the windows are redrawn.
void RebuildGraphicData(ProjektInfo* pi);
// "Clear" of a one-track view: the material of the object under the range (a new
// wave when the source is read-only) is silenced through its wave project, and the
// view keeps an undo copy. 1 done.
int ClearViewRange(ProjektInfo* view, int channels);
