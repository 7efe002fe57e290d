// Live input recording: the ring of the last recorded blocks of an input unit that
// the record writer fills block by block, and the render side that takes one block
// of it for every play block and plays it on the record-armed track in place of
// the track's objects.
#pragma once

#include <cstdint>

#include "engine/Records.h"

struct AudioInUnit;
struct AudioOutUnit;
struct RenderPlayState;

// Makes the unit's ring (one copy of each fill buffer) when live input is the
// record mode, and starts both slots at 0; frees a ring left from before.
int OpenLiveRing(AudioInUnit* unit);
void CloseLiveRing(AudioInUnit* unit);
// The recording side: the block goes into the write slot, which steps on.
void WriteLiveRing(AudioInUnit* unit, const uint8_t* data, int32_t bytes);
// The render side, once per play block of the project: each input unit of a
// record-armed track takes the next block of its ring (none when the writer has
// not given a new one since).
void AdvanceLiveMonitorBlocks(ProjektInfo* pi);
// Plays the live block of a record-armed track into its track buffer (through the
// object buffer and the track pan law with a headroom setting); true when it did,
// so that the track's objects are not rendered.
int32_t LiveInputBlock(AudioOutUnit* unit, RenderPlayState* ps, SampleInfo* track, uint8_t* objectBuffer,
                       uint8_t* trackBuffer, int32_t frames, int32_t offset);
// Installs the live block into the object render.
void InstallRecordLiveHooks();
