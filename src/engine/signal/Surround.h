// The surround speaker setup of a project and the surround panner state of a
// track or an object: their defaults and the small operations over them.
#pragma once

#include <cstdint>

#include "engine/Records.h"

// Place-code groups of speakers (TestSpeakerGroup selectors).
constexpr int32_t kSpeakerRight = 0x000F, kSpeakerLeft = 0x00F0, kSpeakerMiddle = 0x00FF, kSpeakerRear = 0x0F00,
                  kSpeakerFront = 0xF000, kSpeakerSide = 0xFF00, kSpeakerLfe = 0x1000000;
// The track flag that switches surround automation reading on.
constexpr uint32_t kTrackSurroundAutomation = 0x40000;

// --- speaker setup ---
SurroundSetup* GetSurroundSetup(ProjektInfo* pi);
// The 5.1 ITU default.
void InitSurroundSetup(SurroundSetup* s);
// Zero-fills the project's setup, then copies `source` whole or writes the default.
// The speaker setup dialog that `askUser` > 0 opens belongs to the mixer's
// set-up window, which is not part of this program yet: the default stays.
void InitSurroundSetup(ProjektInfo* pi, int askUser, const SurroundSetup* source);
// What InitSurroundSetup opens for a project when it asks the user (askUser > 0) after
// writing the default: the speaker setup dialog, set by the mixer; none until then.
using SpeakerSetupAsker = void (*)(ProjektInfo* pi);
void SetSpeakerSetupAsker(SpeakerSetupAsker asker);
// SpeakerCount + LfeCount limited to 0..32; 0 for no setup.
int32_t GetSpeakerCount(const SurroundSetup* s);
int32_t GetSpeakerChannel(const SurroundSetup* s, int32_t index);
// The mixer channel key of a track's extra channel n (1 up): the track's index with
// the channel's speaker channel + 1 in bits 12 to 15 (its list position when no
// speaker of the set-up stands for it); -1 when the key cannot hold it.
int32_t ExtraChannelKey(const SurroundSetup* s, int32_t trackIndex, int32_t n);
int32_t FindSpeakerIndex(SurroundSetup* s, int32_t channel);
bool ValidateSpeakerOrder(SurroundSetup* s);
int32_t FindLfeSpeaker(const SurroundSetup* s);
bool TestSpeakerGroup(int32_t place, int32_t selector);
float GetSpeakerPlaceCoord(int32_t place, int32_t selector);

// --- panner state ---
// Whether the track's stereo image is changed: flags, damping, or a width beyond
// 0.0001 (the mixer's pan knob and the track head mark such a track).
bool HasStereoPanSettings(const SampleInfo* track);
void InitSurroundPanInfo(SurroundPanInfo* sp);
// The track's panner, its automation-reading flag refreshed from the track.
SurroundPanInfo* GetTrackSurroundPan(SampleInfo* track);
SurroundPanInfo* GetObjectSurroundPan(PlayListEntry* object, int create);
void FreeTrackSurroundPanMeters(SampleInfo* track);
SurroundPanMeters* GetSurroundPanMeters(SurroundPanInfo* sp, int create);
void FreeSurroundPanMeters(SurroundPanInfo* sp);
// "P", "A", "X" for the panning-law, angle and matrix modes; "" otherwise.
const char* PannerModeLetter(const SurroundPanInfo* sp);
