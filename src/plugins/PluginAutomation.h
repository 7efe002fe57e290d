// The controller lanes of a track that automate the parameters of its plug-ins:
// which track holds a plug-in, the lane of a parameter (assigned when learning),
// the lanes switched from the generic form, and the points a plug-in or the form
// writes while the project plays.
#pragma once

#include <cstdint>

#include "engine/Records.h"
#include "plugins/VSTPlugin.h"

struct PluginSlotList;

// The track whose effect list holds the plug-in (*slot = its 1-based slot), or the
// track that plays it as instrument (*slot = -1); none and *slot = 0 when not found.
SampleInfo* FindPluginOwnerTrack(ProjektInfo* pi, const VSTPlugin* plugin, int32_t* slot);
// The same found by the plug-in or by its descriptor (what a plug-in's host call
// names): the track and the target (1-based effect slot, -1 instrument, 0 none).
SampleInfo* FindPluginTrack(ProjektInfo* pi, const VSTPlugin* plugin, int32_t* slot);
SampleInfo* FindPluginTrack(ProjektInfo* pi, const vst::Effect* descriptor, int32_t* slot);
// The track's effect in slot (1-based), or for -1 the instrument the track plays.
VSTPlugin* GetTrackPlugin(ProjektInfo* pi, SampleInfo* track, int32_t slot);
// The lane (0..15, curve slot lane + 2) of the track that automates parameter
// `parameter` of the plug-in target `slot`; with learn a free lane is assigned (target
// set, flags on and active, its value taken from the plug-in) when the plug-in has
// that parameter. -1 when none.
int32_t FindPluginParamSlot(ProjektInfo* pi, SampleInfo* track, int32_t slot, int32_t parameter, int learn);
// True when the track holding the plug-in has an active lane for the parameter.
bool IsParameterAutomated(ProjektInfo* pi, const VSTPlugin* plugin, int32_t parameter);
// Switches the parameter's lane on (flags on and active; a free lane is assigned when
// there is none) or off (not active). False without a track or a free lane.
bool SetParameterAutomated(ProjektInfo* pi, VSTPlugin* plugin, int32_t parameter, bool on);
// While the project plays: value (0..1) as value x 65536 - 32768 at the play position
// into the parameter's lane (assigned first when learning). False when nothing was written.
bool RecordParameterAutomation(ProjektInfo* pi, VSTPlugin* plugin, int32_t parameter, float value, bool learn);

// Around a change of a track's effect list: remembers which plug-in each lane with
// an effect target automates, then points each lane at its plug-in's new slot (a
// lane whose plug-in went loses its controller and target). The track holding a
// list is found by the list.
void RememberSlotPlugins(ProjektInfo* pi, SampleInfo* track);
void RelinkSlotPlugins(ProjektInfo* pi, SampleInfo* track);
SampleInfo* FindListTrack(ProjektInfo* pi, PluginSlotList** list);
