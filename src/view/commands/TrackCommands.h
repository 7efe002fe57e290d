// The track commands of a project window's document: track properties (mute, solo,
// lock, record, curves), next and previous track, minimising and hiding tracks,
// record types, volume fader modes, track effects and freezing.
#pragma once

#include <cstdint>

#include "engine/Records.h"
#include "platform/win/frame/Frame.h"
#include "view/heads/TrackStateBits.h"

// Runs (CN_COMMAND) or updates one track command. True when the id is one of them.
bool TrackCommand(ProjektInfo* pi, uint32_t id, int code, plat::win::CmdUI* ui);


// The plug-in chain dialog of a track's channel ("DirectX / VST Plug-Ins Track n",
// for an extra channel with its speaker's short name); it switches nothing on.
void OpenTrackPluginWindow(ProjektInfo* pi, SampleInfo* track, int32_t channel = 0);
// A track's input monitoring: a MIDI track's thru bit, an audio track's forced
// monitoring while software monitoring is on (cleared otherwise). op -1 asks, -2
// toggles, 0 and 1 switch it; the state afterwards (1 on).
int32_t SwitchTrackMonitoring(ProjektInfo* pi, SampleInfo* track, int32_t op);
void ActivateNextTrack(ProjektInfo* pi);
void ActivatePreviousTrack(ProjektInfo* pi);
bool IsTrackMinimized(const SampleInfo* track);
bool IsTrackHidden(const SampleInfo* track);
int32_t CountShownTracks(ProjektInfo* pi);
void SetTrackMinimized(ProjektInfo* pi, SampleInfo* track, bool minimise, bool redistribute);
void SetTrackHidden(ProjektInfo* pi, SampleInfo* track, int32_t mode);
void SetMixerTrackHidden(ProjektInfo* pi, SampleInfo* track, int32_t mode);
void SetTrackRecordType(ProjektInfo* pi, SampleInfo* track, int32_t type);
void SetTrackRecordAudio(ProjektInfo* pi, SampleInfo* track, int keepArmed);
void SetTrackRecordMidi(ProjektInfo* pi, SampleInfo* track, int keepArmed);
// Disarms the other armed tracks recording from the same input side.
void DisarmTracksOnSameInput(ProjektInfo* pi, int32_t input, int32_t index, int32_t type, int redraw);
