// Engine set-up: initial values of the kernels' records, the spectral
// reinitialisation, and the buffer sets of the spectral tools, the noise tools,
// the dynamics effects and the multiband dynamics.
#pragma once

#include <cstdint>

struct DSPA_Engine;

// Convolution record words the set-up and the bridges use.
enum ConvolutionWord : int {
    kConvWord5 = 5,
    kConvDirectMode = 5010,
    kConvRate = 5013,
    kConvStop = 5017,
    kConvReinit = 5018,   // restartRequest
    kConvRestartMarker = 6046,
    kConvTotalLength = 6040,
    kConvAnalysisComplete = 6041,
    kConvSetupFlag0 = 6042,
    kConvSetupFlag1 = 6043,
};

void InitRunFlags(DSPA_Engine* e);
void InitSpectralDefaults(DSPA_Engine* e);
void InitNoiseDefaults(DSPA_Engine* e);
void InitRunState(DSPA_Engine* e);
void InitConvolutionDefaults(DSPA_Engine* e);
int32_t IsPresent(const void* record);

// The play buffer size in frames (the StudioBuffer setting).
int32_t GetPlayBufferSize();

void DSPA_Reinit(DSPA_Engine* e);
void AllocFftFilterBuffers(DSPA_Engine* e);
void AllocNoiseReductionBuffers(DSPA_Engine* e);
void AllocNoiseToolBuffers(DSPA_Engine* e);
void FreeSpectralBuffers(DSPA_Engine* e);
void FreeNoiseToolBuffers(DSPA_Engine* e);
void AllocNoiseSpectrumBuffer(DSPA_Engine* e);
void FreeNoiseSpectrumBuffer(DSPA_Engine* e);
void AllocDynamicsBuffers(DSPA_Engine* e);
void FreeDynamicsBuffers(DSPA_Engine* e);
void AllocAdvancedDynamicsBuffers(DSPA_Engine* e);
void FreeAdvancedDynamicsBuffers(DSPA_Engine* e);

void AllocMultibandBuffers(DSPA_Engine* e);
void FreeMultibandBuffers(DSPA_Engine* e, bool keepCrossover);
void AllocMultibandCrossoverBuffers(DSPA_Engine* e);
void FreeMultibandCrossoverBuffers(DSPA_Engine* e);
