// Colour waveforms: one colour per 50 ms block of every track of a wave project,
// made by a block analyser from the sound of the block (the energies of three
// bands as red, green and blue), fed in the passes that build peaks or record,
// and kept in the project file as one "cson" chunk per track.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Records.h"

struct ProjectWriter;

// The block duration in milliseconds (also the unit stored in the chunk): the
// program-wide Comparisonics segment size, 10 to 10000.
int32_t WaveColorBlockMs();

// A track's colours: Windows RGB words (byte 0 red, 1 green, 2 blue).
struct WaveColorTrack {
    std::vector<uint32_t> colours;
    int32_t blockLength = 0;      // values a block: rate x block ms / 1000
    int32_t blockMs = 0;          // the block duration the colours were made with
    int64_t valueCounter = 0;     // values fed since Begin
    int64_t inBlock = 0;          // values in the current block
    bool analysing = false;
    // Band analyser of the current block.
    double low = 0, band = 0, eLow = 0, eMid = 0, eHigh = 0;
    double aLow = 0, aHigh = 0;
};

// The track's colour record (none while it has no colours).
WaveColorTrack* GetWaveColors(const SampleInfo* si);
// The colour new entries get (the arrangement's plain waveform colour).
uint32_t& WaveColorFill();
// The colour of a block of values at a rate (the analyser alone, for tests).
uint32_t AnalyseWaveColorBlock(const int32_t* values, int64_t count, int32_t rate);

int32_t BeginWaveColors(SampleInfo* si);
void AddWaveColorValue(SampleInfo* si, int32_t value);
// count frames of a buffer in the track's element format from value position `position`.
void FeedWaveColors(SampleInfo* si, const void* buffer, int64_t position, int64_t count);
void EndWaveColors(SampleInfo* si);
void FreeWaveColors(SampleInfo* si);
// Every track of a wave project, or the one track when no project is given.
void ComputeWaveColors(ProjektInfo* pi, SampleInfo* track);
// Missing or short colours of a wave project are computed.
void EnsureProjectWaveColors(ProjektInfo* pi);

// Writes one "cson" chunk per track with colours; returns the track count.
int WriteWaveColorChunks(ProjectWriter& w, ProjektInfo* pi);
// One chunk's data (after the chunk header; chunkSize from the header). A chunk
// naming no track of the project, of another block duration, or whose count does
// not fit the chunk or the track is dropped (the colours are computed again
// later); returns 1 when colours were taken.
int ReadWaveColorChunk(ProjektInfo* pi, const uint8_t* data, uint32_t chunkSize);

// The colour a column shows at a position of the track (entry scale 1, 128 or
// 16384 values): the block's colour in its first third, the next block's in its
// last third, blended between. false without colours.
bool WaveColorAt(SampleInfo* track, int64_t position, int32_t entryScale, uint32_t* colour);

// Installs Begin/Add/End/Free into the engine's colour hooks.
void InstallWaveColorHooks();
