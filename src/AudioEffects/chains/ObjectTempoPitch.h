// An object's tempo and pitch through its effect chain: reading them, writing
// them into the tempo-pitch/resample container (made when needed), the stretch
// algorithm's bit value, the copy between the object's stored settings and its
// chain, the source defaults at play start and the restart after a tempo change.
#pragma once

#include <cstdint>

class CAudioEffect;
struct PlayListEntry;

// Control flags of the setters and readers.
enum : uint32_t {
    kTpfCreate = 0x1, kTpfKeepTempo = 0x2, kTpfKeepPitch = 0x4, kTpfSelectResample = 0x8, kTpfSelectTempoPitch = 0x10,
    kTpfSelectTempoPitch2 = 0x20, kTpfIncludeInactive = 0x40, kTpfAllTempoPitch = 0x100, kTpfContainer = 0x200,
    kTpfInverseResampler = 0x400, kTpfForce = 0x1000, kTpfRedraw = 0x2000, kTpfNoResize = 0x4000,
};

// Readers.
bool GetObjectTempoPitch(PlayListEntry* o, float* tempo, float* pitch, uint32_t flags);
float GetObjectTempoFactor(PlayListEntry* o, uint32_t flags);
float GetObjectPitchFactor(PlayListEntry* o, uint32_t flags);
float GetObjectFormantFactor(PlayListEntry* o);
float GetObjectSmoothingTime(PlayListEntry* o);
bool TestObjectTempoPitchFlag(PlayListEntry* o, uint32_t bit);
int32_t GetObjectStretchAlgorithm(PlayListEntry* o);
bool CollectChainTempoPitch(CAudioEffect* chain, float* tempo, float* pitch, uint32_t flags, CAudioEffect** effect);
int32_t GetChainStretchAlgorithm(CAudioEffect* chain);
float GetChainFormantFactor(CAudioEffect* chain, CAudioEffect** effect);
float GetChainSmoothingTime(CAudioEffect* chain, CAudioEffect** effect);
bool TestChainTempoPitchOption(CAudioEffect* chain, uint32_t bit, CAudioEffect** effect);

// Setters (true when something changed).
bool SetObjectTempoPitch(PlayListEntry* o, float tempo, float pitch, uint32_t flags);
bool SetObjectTempoFactor(PlayListEntry* o, float tempo, uint32_t flags);
bool SetObjectPitchFactor(PlayListEntry* o, float pitch, uint32_t flags);
bool SetObjectTempoPitchOptions(PlayListEntry* o, int32_t algorithm, float formant, float smoothing, uint32_t bits,
                                bool on, uint32_t flags);
bool SetObjectStretchAlgorithm(PlayListEntry* o, int32_t bitValue, uint32_t flags);
bool SetObjectFormantFactor(PlayListEntry* o, float formant, uint32_t flags);
bool SetObjectSmoothingTime(PlayListEntry* o, float time, uint32_t flags);
bool SetObjectTempoPitchFlag(PlayListEntry* o, uint32_t bit, bool on, uint32_t flags);
bool ApplyTempoPitchToChain(CAudioEffect** slot, float tempo, float pitch, uint32_t flags);
bool ApplyTempoPitchOptionsToChain(CAudioEffect** slot, int32_t algorithm, float formant, float smoothing, uint32_t bit,
                                   bool on, uint32_t flags);
bool CopyToChain(PlayListEntry* o, int32_t direction, uint32_t flags);
// The algorithm a source's beat markers, channels and stretch setting suggest,
// for a chain's tempo-pitch effect whose "algorithm" is still 0.
bool ApplySourceStretchDefaults(CAudioEffect** slot, PlayListEntry* o);
void RequestObjectChainRestart(PlayListEntry* o);

// The object's stored settings (kept while it has no tempo-pitch effect). The
// stored tempo is the object's stretch factor without its rate conversion (an
// object of another rate keeps source rate / project rate in that factor).
double ObjectRateRatio(PlayListEntry* o);
float StoredTempo(PlayListEntry* o);
void SetStoredTempo(PlayListEntry* o, float tempo);
float StoredPitch(PlayListEntry* o);
int32_t StoredStretchAlgorithm(PlayListEntry* o);
void SetStoredStretchAlgorithm(PlayListEntry* o, int32_t bitValue);
uint32_t StoredTempoPitchOptions(PlayListEntry* o);
void SetStoredTempoPitchOptions(PlayListEntry* o, uint32_t bits);
void SetStoredPitch(PlayListEntry* o, float pitch);
void SetStoredFormant(PlayListEntry* o, float formant);
void SetStoredSmoothingTime(PlayListEntry* o, float time);
