// Controller lanes of plug-in parameters (see PluginAutomation.h).
#include "plugins/PluginAutomation.h"

#include <algorithm>
#include <cmath>

#include "audio/devices/OutputDevices.h"
#include "audio/devices/OutputUnits.h"
#include "engine/Lists.h"
#include "engine/base/Progress.h"
#include "engine/signal/RUBBBAND.h"
#include "midi/ControllerCurves.h"
#include "plugins/PluginInstruments.h"
#include "plugins/PluginSlots.h"

// Ties plug-in parameters to the controller lanes of tracks and keeps that tie valid while effect
// lists change. A plug-in is first resolved to its track and a target (1-based effect slot, or -1
// for the instrument), and that pair then selects one of 16 lanes, stored in si_Curves from index
// 2. Switching, querying and recording automation all go through this lookup, which can also bind
// a free lane. Because lanes name effects by slot position, an edit of an effect list has to be
// bracketed by RememberSlotPlugins before and RelinkSlotPlugins after.
SampleInfo* FindPluginOwnerTrack(ProjektInfo* pi, const VSTPlugin* plugin, int32_t* slot) {
    if (slot) *slot = 0;
    if (!pi || !plugin) return nullptr;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (int32_t s = 0; t->si_Plugins && s < t->si_Plugins->psl_Count; ++s)
            if (t->si_Plugins->psl_Slots[s] == plugin) {
                if (slot) *slot = s + 1;
                return t;
            }
    // Reached only when no effect list holds the plug-in, so an effect slot on a later track wins
    // over an instrument on an earlier one.
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        if (TrackInstrumentNumber(t) != 0 && GetTrackPlugin(pi, t, -1) == plugin) {
            if (slot) *slot = -1;
            return t;
        }
    return nullptr;
}

SampleInfo* FindPluginTrack(ProjektInfo* pi, const VSTPlugin* plugin, int32_t* slot) {
    return FindPluginOwnerTrack(pi, plugin, slot);
}

SampleInfo* FindPluginTrack(ProjektInfo* pi, const vst::Effect* descriptor, int32_t* slot) {
    if (slot) *slot = 0;
    if (!pi || !descriptor) return nullptr;
    // The effect lists first, then the instruments the tracks play, as for the plug-in.
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (int32_t s = 0; t->si_Plugins && s < t->si_Plugins->psl_Count; ++s)
            if (const VSTPlugin* p = t->si_Plugins->psl_Slots[s]; p && p->effect == descriptor) {
                if (slot) *slot = s + 1;
                return t;
            }
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        if (TrackInstrumentNumber(t) != 0)
            if (const VSTPlugin* p = GetTrackPlugin(pi, t, -1); p && p->effect == descriptor) {
                if (slot) *slot = -1;
                return t;
            }
    return nullptr;
}

VSTPlugin* GetTrackPlugin(ProjektInfo* pi, SampleInfo* track, int32_t slot) {
    if (!pi || !track) return nullptr;
    // Targets count from 1 and list slots from 0: target 1 reads slot 0. Target 0 stays free to
    // mean "not found".
    if (slot > 0) return GetPluginSlot(track->si_Plugins, slot - 1);
    if (slot != -1) return nullptr;
    int32_t number = TrackInstrumentNumber(track);
    if (number == 0) return nullptr;
    return FindInstrumentPlugin(pi, -1, &number);
}

// Callers may pass on a failed owner search unchecked: its null track and slot 0 both end here as
// -1.
int32_t FindPluginParamSlot(ProjektInfo* pi, SampleInfo* track, int32_t slot, int32_t parameter, int learn) {
    if (!pi || !track || slot == 0 || parameter < 0) return -1;
    for (int32_t lane = 0; lane < 16; ++lane) {
        TrackCurve& c = track->si_Curves[lane + 2];
        // The match ignores the flags, so a lane that was switched off is found again and reused
        // instead of a second one being bound.
        if (SlotPluginTarget(c) != slot || SlotParameter(c) != parameter) continue;
        if (learn) c.tc_Flags |= TC_ON | TC_ACTIVE;
        return lane;
    }
    if (!learn) return -1;
    // Only a parameter the plug-in has is bound: a host call may name any index.
    VSTPlugin* plugin = GetTrackPlugin(pi, track, slot);
    if (!plugin || parameter >= plugin->GetNumParams()) return -1;
    const int32_t lane = FindFreeControllerSlot(track);
    if (lane < 0) return -1;
    // From here the free lane is claimed; the checks above leave the track untouched when they
    // fail.
    TrackCurve& c = track->si_Curves[lane + 2];
    c.tc_ControllerSettings[1] = slot;
    c.tc_ControllerSettings[2] = parameter;
    c.tc_Flags |= TC_ON | TC_ACTIVE;
    // An empty lane holds the parameter's present value.
    c.tc_FixedValue = static_cast<int32_t>(std::trunc(plugin->GetParameterValue(parameter) * 65536.0f - 32768.0f));
    return lane;
}

bool IsParameterAutomated(ProjektInfo* pi, const VSTPlugin* plugin, int32_t parameter) {
    int32_t slot = 0;
    SampleInfo* t = FindPluginOwnerTrack(pi, plugin, &slot);
    const int32_t lane = FindPluginParamSlot(pi, t, slot, parameter, 0);
    // A null track gives lane -1, so the test of lane must come first to keep t from being
    // dereferenced.
    return lane >= 0 && (t->si_Curves[lane + 2].tc_Flags & TC_ACTIVE);
}

bool SetParameterAutomated(ProjektInfo* pi, VSTPlugin* plugin, int32_t parameter, bool on) {
    int32_t slot = 0;
    SampleInfo* t = FindPluginOwnerTrack(pi, plugin, &slot);
    if (!t) return false;
    const int32_t lane = FindPluginParamSlot(pi, t, slot, parameter, on ? 1 : 0);
    // Without a lane, switching off has already succeeded, while switching on failed for want of a
    // valid parameter or a free lane.
    if (lane < 0) return !on;
    TrackCurve& c = t->si_Curves[lane + 2];
    if (on) c.tc_Flags |= TC_ON | TC_ACTIVE;
    else c.tc_Flags &= ~TC_ACTIVE;
    return true;
}

bool RecordParameterAutomation(ProjektInfo* pi, VSTPlugin* plugin, int32_t parameter, float value, bool learn) {
    int32_t slot = 0;
    SampleInfo* t = FindPluginOwnerTrack(pi, plugin, &slot);
    if (!t || !GetTrackPlugin(pi, t, slot)) return false;
    // This runs before the playback test, so learning while stopped still binds the lane although
    // the result is false.
    const int32_t lane = FindPluginParamSlot(pi, t, slot, parameter, learn ? 1 : 0);
    if (lane < 0 || !PlaybackActive) return false;
    const int32_t position = GetPlayPosition(pi);
    if (position < 0) return false;
    // Maps 0..1 onto the signed 16-bit range: 0 gives -32768, 0.5 gives 0, and 1.0 gives 32768,
    // which the clamp below lowers to 32767.
    const int32_t v = static_cast<int32_t>(std::trunc(value * 65536.0f - 32768.0f));
    // Written as the continuation of a write one buffer earlier: the point replaces
    // what the lane held from there to the time-out after it (several changes within
    // one buffer leave the last one), never the loop-wrap branch of a jump back.
    AudioOutUnit* unit = GetOutputUnit(pi);
    // n is the buffer length that sets the start of the write: at position 48000 with n = 1024 the
    // previous write is taken to be at 46976.
    int32_t n = 0, loopStart = 0, loopEnd = 0;
    TrackCurveHooks& ch = GetTrackCurveHooks();
    if (!ch.GetUnitLoop || !ch.GetUnitLoop(unit, &n, &loopStart, &loopEnd) || n <= 0) return false;
    WriteAutomationPoint(unit, pi, t, std::clamp(v, -32768, 32767), position - n, position, lane + 2);
    plugin->lastAutomationPosition = position;
    return true;
}

// Must run before the list changes, while the targets still match the slots. An empty slot is
// remembered as 0, which the relinking treats as no plug-in.
void RememberSlotPlugins(ProjektInfo*, SampleInfo* track) {
    if (!track) return;
    for (int32_t lane = 0; lane < 16; ++lane) {
        const int32_t target = SlotPluginTarget(track->si_Curves[lane + 2]);
        if (target <= 0) continue;
        const VSTPlugin* p = GetPluginSlot(track->si_Plugins, target - 1);
        SlotState(track, lane + 2).pluginId = p ? static_cast<int32_t>(p->runningNumber) : 0;
    }
}

// Uses the running numbers stored by RememberSlotPlugins, so it must follow that call and the list
// change. A plug-in moved from the third slot to the first has its lane's target changed from 3 to
// 1. Instrument lanes (-1) and unbound lanes (0) are skipped.
void RelinkSlotPlugins(ProjektInfo*, SampleInfo* track) {
    if (!track) return;
    for (int32_t lane = 0; lane < 16; ++lane) {
        TrackCurve& c = track->si_Curves[lane + 2];
        const int32_t target = SlotPluginTarget(c);
        if (target <= 0) continue;
        const int32_t id = SlotState(track, lane + 2).pluginId;
        const VSTPlugin* p = GetPluginSlot(track->si_Plugins, target - 1);
        if (p && id != 0 && static_cast<int32_t>(p->runningNumber) == id) continue;
        const int32_t found = id != 0 ? FindPluginSlotById(track->si_Plugins, static_cast<uint32_t>(id)) : -1;
        if (found >= 0) {
            c.tc_ControllerSettings[1] = found + 1;
        } else {
            // Only the controller and the target are cleared; the lane's parameter number and
            // flags stay as they were.
            c.tc_Controller = -1;
            c.tc_ControllerSettings[1] = 0;
        }
    }
}

SampleInfo* FindListTrack(ProjektInfo* pi, PluginSlotList** list) {
    if (!pi || !list) return nullptr;
    // Compares the address of the track's list pointer, not the list itself, so a track is found
    // even while its list is null.
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        if (&t->si_Plugins == list) return t;
    return nullptr;
}
