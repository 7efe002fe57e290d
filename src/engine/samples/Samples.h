// Samples: value widths, creating samples by kind, their block lists, growing and
// shrinking, user counts, deletion, and the per-track extension.
#pragma once

#include "engine/Records.h"

int32_t BytesPerSample(int32_t bits);
int32_t BytesPerFileSample(int32_t bits);
void SetSampleFormat(SampleInfo* si, int32_t bits, int32_t width);

int AllocSampleMem(SampleInfo* si, int32_t width, int64_t values);
int AllocRamSampleMem(SampleInfo* si, int64_t values, int32_t bits, uint32_t flags);

// Creates a sample by the kind in the request's flags (1 RAM, 2 file, 6 wave-project
// file, 8 / 0x8000 memory block); none on failure.
SampleInfo* CreateSample(ProjektInfo* pi, SampleRequest* req, char* fileName, int openFlag);

int SetSampleSize(SampleInfo* si, int64_t newLength, int force, int noFile);
int SetSampleSizeAdd(SampleInfo* si, int64_t newLength, int noFile);
int SetSampleSizeSub(SampleInfo* si, int64_t newLength, int noFile);

void ReleaseSampleData(SampleInfo* si, ProjektInfo* pi);
int LockSample(SampleInfo* si);
int UnLockSample(SampleInfo* si);
void DeleteSample(ProjektInfo* pi, SampleInfo* si);
void DeleteOneSample(ProjektInfo* pi, SampleInfo* si);

TrackExtInfo* GetTrackExtInfo(SampleInfo* si, int create);
void FreeTrackExtInfo(SampleInfo* si);
// The seldom used parts of a track's extension; with `create` made on first use
// (never while the track plays: the play path does not ask for them).
TrackExtParts* GetTrackExtParts(TrackExtInfo* te, int create);
// The surround channel table of a track with further channels (one entry a further
// channel, each channel its own group when new), brought to the track's channel
// count; with `create` made on first use. None for a track without further channels.
ChannelGroupLayout* GetTrackSurroundChannels(SampleInfo* track, int create);
// The audio layer frees a track's render state (te_Render) through this when the
// track's extension goes.
void SetTrackRenderReleaser(void (*release)(TrackExtInfo* te));
// Frees the track's send lists and its additional mixer channels (TrackChannel).
void FreeTrackChannels(SampleInfo* si);
TrackPlayState* GetTrackPlayState(MixChannel* channel);
int AnySampleLocked(ProjektInfo* pi);
ProjektInfo* FindProjektOfSample(SampleInfo* si);
// The virtual project whose track list holds the track, or none.
ProjektInfo* FindProjektOfTrack(SampleInfo* track);
void NameTrack(ProjektInfo* pi, SampleInfo* si, int32_t index, int onlyIfUnnamed);

// The block holding value `index`, or none.
BlockEntry* FindBlockEntry(SampleInfo* si, int64_t index);
BlockEntry* FindLastBlockEntry(SampleInfo* si);
