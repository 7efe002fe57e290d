// The smallest playback layer the device layer and the output renderer need
// until play control exists in full: opening unit 0 on the default output for a
// project, its ring of device buffers with their WaveInstances, the playback
// thread with its 128-entry queue of returned buffers, the refill of a
// returned buffer (SendOneBuffer, PlayBuf), preload, start and stop, and the
// end of a one-shot play. Single-device playback only.
#pragma once

#include <cstdint>

#include "audio/AudioUnits.h"

// Options the play path reads.
extern int32_t NoWaveFormatQuery;       // section Setup: skip the format query before opening
extern int32_t NoPlayStartStopFades;    // option 8: no fade-in at play start
extern int32_t StopRequested;           // the running playback ends with its next buffer
extern int32_t PreloadState;

int OpenAOU(AudioOutUnit* unit, ProjektInfo* pi, int32_t logicalDevice, void* window);
int OpenAudioOutDevice(AudioOutUnit* unit);
int AllocPlayBuffers(AudioOutUnit* unit);
void CloseAOU(AudioOutUnit* unit);
void CloseAllAudioOutUnits();
void StopAOU(AudioOutUnit* unit);
void ResetAOU(AudioOutUnit* unit);

int SendOneBuffer(WaveHeader* header, int first);
void PlayBuf(AudioOutUnit* unit, WaveHeader* header);

void StartPlaybackThread();
void StopPlaybackThread();
// True when the playback thread waits with an empty queue.
bool PlaybackThreadIdle(uint32_t waitMs);

// Prepares unit 0 for the project with the play-mode word and preloads its
// buffers (the device paused); the project or null on failure.
ProjektInfo* PreLoadPlay(ProjektInfo* pi, double factor, uint32_t playMode);
int StartPlay(ProjektInfo* pi, uint32_t flags);
// Stops and closes every unit; the code is kept for the callers' sake.
int StopPlay(int32_t code);
// Waits until the last buffer of a one-shot play came back; false on timeout.
bool WaitForPlayEnd(uint32_t ms);
// Plays the project once from its cursor to its end through the default
// output device and returns when the last buffer came back (1) or on failure (0).
int PlayProjektOnce(ProjektInfo* pi);
