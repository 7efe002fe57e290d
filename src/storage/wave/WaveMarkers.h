// WAVE marker chunks: cue points and their labels and regions ("cue ", LIST "adtl"
// with "labl" and "ltxt"), the sampler loop ("smpl"), the text fields (LIST "INFO"),
// the private chunks "vrek" (tempo and project values) and "chrp", read into a
// project and written back; the tempo values of "vrek" and the tempo range check.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Records.h"

constexpr int kVrekBytes = 176;
constexpr int kSamplerHeaderBytes = 36;
constexpr int kSamplerLoopBytes = 24;
constexpr int kInfoTextCount = 9;
constexpr int kInfoTextMax = 399;
constexpr uint32_t MLE3_CUE = 0x100;

// The private WAVE chunk record of a project (little-endian bytes as stored).
struct VrekRecord {
    uint8_t vr_Bytes[kVrekBytes];
};

// The nine INFO texts of a project (pi_InfoTexts), in writing order:
// "INAM", "ICMT", "ISBJ", "IKEY", "ISFT", "IENG", "ITCH", "ICOP", "IART".
struct InfoTexts {
    char* it_Text[kInfoTextCount];
};
extern const char* const kInfoIds[kInfoTextCount];
int InfoIndexOf(uint32_t chunkId);  // -1 for other ids

// 1 when the file is a RIFF "WAVE" form (opened from `path` when no handle is given).
int ReadWaveMarkers(ProjektInfo* pi, MmioHandle h, const char* path);
// Parses the marker chunks of a WAVE held in memory (used by ReadWaveMarkers and the
// fuzz target): `chunks` are the first-level chunks as (id, data) pairs.
struct WaveChunkData {
    uint32_t id;
    std::vector<uint8_t> data;
};
void ApplyWaveMarkerChunks(ProjektInfo* pi, const std::vector<WaveChunkData>& chunks);
// With `wave` all marker chunks, else only LIST "INFO", "vrek" and "chrp" (project files).
int WriteWaveMarkers(ProjektInfo* pi, MmioHandle h, const char* path, int wave);

// The chunks WriteWaveMarkers would write, taken when the project's file was read (or
// after the open added what it derives from the file); "changed" is true when the
// project would now write other chunks, or when nothing was taken.
void RememberWaveMarkersAsRead(ProjektInfo* pi);
bool WaveMarkersChangedSinceRead(ProjektInfo* pi);
// After the chunks were written into the project's own file: they count as read.
void RememberWaveMarkersAsWritten(ProjektInfo* pi);

// Tempo values of a "vrek" record: kind 0 to 2.
double TempoFromParts(int32_t whole, int32_t fraction);
double GetTempoValue(const VrekRecord* rec, int kind);
bool SetTempoValue(VrekRecord* rec, double tempo, bool keep);
bool IsValidTempo(double tempo);
bool IsValidTempoValue(const VrekRecord* rec, int kind);
// The project's record, made (zeroed) on first use; none when memory runs out.
VrekRecord* GetVrekRecord(ProjektInfo* pi, int create);

// INFO texts by index (0..8).
const char* GetInfoString(ProjektInfo* pi, int index);
int SetInfoString(ProjektInfo* pi, int index, const char* text);
void CopyInfoStrings(ProjektInfo* from, ProjektInfo* to);
void FreeInfoStrings(ProjektInfo* pi);
// Writes one INFO sub-chunk for a non-empty text; 1 on success or nothing to write.
int WriteInfoChunk(MmioHandle h, uint32_t id, const char* text);

// The stored "smpl" block (header and loops) and its size in bytes.
int32_t SamplerBlockBytes(const ProjektInfo* pi);
void FreeSamplerBlock(ProjektInfo* pi);
// Frees everything this module keeps in a project (sampler block, INFO texts, "vrek").
void FreeWaveChunkData(ProjektInfo* pi);

MarkerListEntry* FindMarkerByCueId(ProjektInfo* pi, int32_t id);
MarkerListEntry* FindRangeByCueId(ProjektInfo* pi, int32_t id);
// Writes the size of a chunk created with an unknown size and leaves it.
int AscendWithSize(MmioHandle h, RiffChunk* chunk);

// Marker-list helpers: a new marker at a position (sorted into the first list), a new
// range appended to the range list.
MarkerListEntry* AddProjektMarker(ProjektInfo* pi, int32_t position, const char* name);
MarkerListEntry* AddProjektRange(ProjektInfo* pi, int32_t left, int32_t right, const char* name);
void RemoveProjektMarker(ProjektInfo* pi, MarkerListEntry* mle);
