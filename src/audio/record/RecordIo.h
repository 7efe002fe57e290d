// The input units of the record-ready tracks of a virtual project: which track
// uses which input and side, channel conflicts between tracks on one input, and
// the unit steps (open, preload, start, stop, close) applied to every input that
// a record-ready track uses, each unit once.
#pragma once

#include <cstdint>

#include "audio/devices/AudioUnits.h"
#include "engine/Records.h"

constexpr uint32_t kTrackRecordReady = 0x100, kTrackRamRecord = 0x20000000, kTrackMidiRecord = 0x10000000;

// Track queries. A stored input device number of 128 or more counts as 0.
int32_t GetTrackInputDevice(const SampleInfo* track);
AudioInUnit* GetTrackInputUnit(const SampleInfo* track);
int GetTrackInputSide(const SampleInfo* track);  // 1 for the right side (input mode 2)
int IsFirstTrackOfInput(const ProjektInfo* pi, const SampleInfo* track);
int IsFirstTrackOfInputOrWide(const ProjektInfo* pi, const SampleInfo* track);
int IsLastTrackOfInput(const ProjektInfo* pi, const SampleInfo* track);
int CountArmedTracks(const ProjektInfo* pi);
int32_t FirstArmedTrack(const ProjektInfo* pi, SampleInfo** track);
// 0 nothing to record, 1 audio (and maybe MIDI), 2 MIDI only.
int GetRecordTrackState(const ProjektInfo* pi, int32_t* audioCount, int32_t* midiCount);
int GetRecordChannelLayout(const ProjektInfo* pi, const SampleInfo* track);
// The unit of the run's first opened unit among the project's tracks.
AudioInUnit* GetInputUnit(const ProjektInfo* pi);

// Unit operations over the record-ready tracks.
int ResolveInputChannelConflicts(ProjektInfo* pi);
int OpenRecordInputUnits(ProjektInfo* pi, void* window, int32_t sampleRate, int32_t bufferFrames,
                         int32_t bufferCount, int showErrors);
int PreloadRecordInputUnits(ProjektInfo* pi, int32_t mode);
int StartRecordInputUnits(ProjektInfo* pi, int startFlag, uint32_t startFlags);
void StopRecordInputUnits(ProjektInfo* pi);
void KeepInputUnitsForMonitoring(ProjektInfo* pi);
void CloseAllInputUnits();
void ResetInputUnitChannels(const AudioInUnit* exceptUnit);
int32_t GetRecordBufferCount();
// Frames per device buffer of a run: the studio buffer in live mode, and for punch or
// record-while-playing into a project of at most VIPTracksForBufferUse tracks.
int32_t GetRecordBufferSize(const ProjektInfo* pi);
// Non-zero selects the high-quality rate converter for recording.
uint32_t UseRateConverter();
int32_t FirstArmedAudioTrackIndex(const ProjektInfo* pi);
// The wave project of the unit's first recorded channel, or none.
ProjektInfo* GetUnitWaveProject(const AudioInUnit* unit);
// Frames the record folder's drive still takes at the disk data rate, less 1048576; never below 0.
int64_t GetRecordFreeFrames(const ProjektInfo* pi);
// Clears the channels' wave projects and the virtual project of units that name closed projects.
void ValidateRecordTargetProjects();
int IsInputMonitoringActive();
// The last input levels of a started unit shown on the meters of the tracks that
// record its channels; the run's first unit then updates the record-ready tracks'
// meters. Returns 1 when the unit's project is an open virtual project.
int SetArmedTrackInputLevels(AudioInUnit* unit, int32_t left, int32_t right);
// Every started unit with an open device hands its last levels to its tracks
// (the main window's timer calls this).
void RefreshInputLevels();
// True while an input unit runs whose levels the armed tracks show.
bool InputLevelsLive();
