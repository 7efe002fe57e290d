// The waveform generator's signals: the process-wide settings of the generator
// dialog and the renderers that fill a wave project's samples with a rectangle,
// triangle, sine, rising or falling saw, or white noise.
#pragma once

#include <cstdint>

#include "engine/Records.h"

// WaveformKind: the generator's waveforms.
enum WaveformKind : int32_t {
    kWaveRectangle = 0,
    kWaveTriangle = 1,
    kWaveSine = 2,
    kWaveSawUp = 3,
    kWaveSawDown = 4,
    kWaveWhiteNoise = 5,
};

// The generator's settings, kept for the whole run (never written to the settings file).
struct GeneratorSettings {
    double frequency = 1000.0;   // Hz
    double length = 441000.0;    // sample frames, 0 to kGeneratorMaxLength
    int32_t waveform = kWaveSine;
    int32_t channels = 2;        // 1 mono, 2 stereo
    int32_t projectKind = 2;     // 1 memory (".RAP"), 2 hard disk (".WAV" with ".HDP")
    int32_t resolution = 16;     // 16: 16-bit integers, 24: 32-bit floats
    int32_t level = -6;          // dB, -144 to 0
    int32_t sampleRate = 44100;  // 44100, 48000, 96000
    int32_t useProperties = 0;   // take the format of the active wave project
};
constexpr double kGeneratorMaxLength = 1073741824.0;
GeneratorSettings& GetGeneratorSettings();
// Restores the defaults of the first opening (and sets the first-open flag again).
void ResetGeneratorSettings();
// The first-open flag: set until the dialog's first opening has written the defaults.
bool& GeneratorFirstOpen();

// The length after a sample-rate change from `from` to `to`: the duration stays
// (unchanged when either rate is 0 or below).
double GeneratorLengthForRate(double length, int32_t from, int32_t to);

// Renders every sample of the wave project (while the run is not aborted), then
// counts a change, builds its coarse peaks and saves a hard-disk project.
void GenerateWaveform(ProjektInfo* pi, int32_t waveform, double frequency);
// After a generator filled a project: a change counted, coarse peaks, and a
// hard-disk project saved.
void FinishGeneratedProject(ProjektInfo* pi);
// Renders one sample (one channel track, which may hold two interleaved channels).
void RenderWaveform(ProjektInfo* pi, SampleInfo* si, int32_t waveform, double frequency);
void RenderRectangle(ProjektInfo* pi, SampleInfo* si, double frequency);
void RenderTriangle(ProjektInfo* pi, SampleInfo* si, double frequency);
void RenderSine(ProjektInfo* pi, SampleInfo* si, double frequency);
void RenderSaw(ProjektInfo* pi, SampleInfo* si, double frequency, bool down);
void RenderWhiteNoise(ProjektInfo* pi, SampleInfo* si);
