// The effect settings of a track (its equalizer, dynamics, delay and distortion
// blocks, the effect switches, the effect order, the FX insert chain and the VST
// plug-ins, not its gain, AUX sends, volume and pan): the program-wide clipboard
// of "Effect Routing" with copy, paste, reset and the copy to every track.
#pragma once

#include <cstdint>

#include "engine/Records.h"

// The track's effect settings into the clipboard (what it held is released first).
void CopyTrackEffectSettings(ProjektInfo* pi, SampleInfo* track);
// The clipboard's settings onto the track, its gain, sends, volume, pan and the
// rest of its channel kept; 1 pasted, 0 the clipboard holds nothing. Without a
// track: 1 when the clipboard holds settings.
int PasteTrackEffectSettings(ProjektInfo* pi, SampleInfo* track);
// The track's effect settings back at their defaults.
void ResetTrackEffectSettings(ProjektInfo* pi, SampleInfo* track);
// Every other track of the project (but those with extra output channels) gets
// the track's effect settings as by a paste; the clipboard is left as it is.
void CopyEffectSettingsToAllTracks(ProjektInfo* pi, SampleInfo* track);
// The object clipboard: a whole copy of the object (what it held is released
// first); a paste gives an object the clipboard object's effect settings only
// (the processing switches, the effect order, equalizer and dynamics blocks, the
// plug-in and effect chains, the surround panner's state). 1 pasted, 0 the
// clipboard holds nothing; without an object, 1 when it holds one.
void CopyObjectEffectSettings(ProjektInfo* pi, PlayListEntry* object);
int PasteObjectEffectSettings(ProjektInfo* pi, PlayListEntry* object);
// Frees what the two clipboards hold (at the program's exit).
void ReleaseEffectSettingsClipboards();
