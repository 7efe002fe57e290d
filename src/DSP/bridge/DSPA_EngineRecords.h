// The named records inside a DSPA_Engine's work blocks that the engine set-up, the
// buffer sets and the parameter bridges touch, and the tracked float buffers they own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "DSP/bridge/DSPA_Engine.h"

// A float buffer of the engine with the byte size it was allocated with, so that
// releases always return what was taken (memory category 26).
struct DspBuf {
    float* data;
    int32_t bytes;
};
// Allocates `floats` zero-filled floats when the buffer is empty; true when it exists afterwards.
bool DspBufAlloc(DspBuf* b, int64_t floats);
bool DspBufAllocBytes(DspBuf* b, int64_t bytes);
void DspBufFree(DspBuf* b);

constexpr int kDspChannels = 32;

// --- fallback records of the parameter bridge ---

struct DenoiserSettings {  // 30,312 bytes
    int32_t lead;
    char noisePrintName[256];
    int32_t inversflag, SubBassFilterFlag, AutoLengthFlag, CamcorderNoiseFlag, LanguageOptimizedFlag, Length;
    float mix, ampfaktor, HumNoiseRatio, SpektrMin, SpektrMax;
    float Analysebuffer[2500], NBQKanal1[2500], NBQKanal2[2500];
    float SpektrMinBackup, SpektrMaxBackup;
};
static_assert(sizeof(DenoiserSettings) == 30312);

struct DehisserSettings {  // 36 bytes
    float ampfaktor, mix;
    int16_t untouched;
    int16_t inversflag;
    float volume;
    int32_t rest[5];
};
static_assert(sizeof(DehisserSettings) == 36);

struct VocoderSettings {
    float ampfaktor, mix;
    int16_t untouched;
    int16_t inversflag;
    float volume;
    int32_t untouched2[2];
    float SmoothTime, SampleDB, NoiseDB, AmpSmooth, Formant, GlaettungFilter;
    int16_t winoverfilt, StereoZuTraeger, TauscheTraeger, untouched3;
    float ShiftFilter;
};

struct CrossoverSettings {  // 64 bytes
    float Quality, freq1, freq2, freq3, Flankensteilheit;
    int32_t TwoChannelFlag, FilterType, MuteChannel, LinkFlag, MuteFlag;
    float scalex1, scaley1;
    int32_t Band;
    float filterordnung1, filterordnung2, filterordnung3;
};
static_assert(sizeof(CrossoverSettings) == 64);

struct MultibandBandSettings {
    float center, ratio, threshold, thresgain, attack, release, typ, volband;
    int32_t untouched;
    float soft;
    int32_t comp_mode;
    int32_t untouched2;
    float limit_thres, comp_gain, expan_thres, expan_ratio;
    int16_t time_mode;
    int16_t pad;
};
struct MultibandDynamicsSettings {  // 288 bytes
    int32_t header;
    float vol;
    int32_t DisPrevFlag, PrevLen;
    MultibandBandSettings band[4];
};
static_assert(sizeof(MultibandDynamicsSettings) == 288);

struct DynamicsSettings {  // 44 bytes
    float center, ratio, threshold, thresgain, attack, release, typ, volband;
    int32_t bypass, DisPrevFlag, PrevLen;
};
static_assert(sizeof(DynamicsSettings) == 44);

struct AdvancedDynamicsSettings {  // 72 bytes
    float center, ratio, threshold, thresgain, attack, release, typ, volband;
    float bypass, soft;
    int32_t comp_mode, DisPrevFlag, PrevLen;
    float limit_thres, comp_gain, expan_thres, expan_ratio;
    int32_t time_mode;
};
static_assert(sizeof(AdvancedDynamicsSettings) == 72);

struct SpectrumRange {  // 8 bytes
    float SpektrMin, SpektrMax;
};

struct FftFilterViewRecord {  // 44 bytes
    float vol2, vol2old;
    int32_t bypass, scrolly, scrollyfilter, scrollx, zoomx, histo, hznote, scalex, scaley;
};
static_assert(sizeof(FftFilterViewRecord) == 44);

struct EnhancerSettings {
    float values[20];  // id order, except that ids 3, 1, 2 take the second to fourth places
};

// --- records of the engine set-up ---

// The settings record of the spectral editors (filterParams for the FFT filter,
// dehisser and vocoder; the noise reduction keeps its own): the FFT size, the
// analysis and graph settings, the precision mode of the filtering, the editor mode.
struct SpectralFilterParams {
    int32_t Resolution;  // FFT size N
    int16_t Analyse_Precision, Drawmode, Freq_lin_vs_log, dB_lin_vs_log;
    float Scrollx, Scrolly, Zoomy_Filter;
    int16_t Zoomx, Zoomy, Notes_vs_kHz, Threshold, Edit_Mode, Max_Range, Min_Range, Channels, Gitter,
        Number_Figures;
    int32_t Filter_Precision;  // precision mode of the frame engine
    int16_t Analyse_Accuracy, Anal_Frames, Mode, Morph_Mode;
    float levelDb;  // level slider of the FFT filter editor (dB)
    float editorValue;
    int16_t displaySetting;
    int16_t pad;
    int32_t editorFlag;
    int32_t dehissServed;
    int32_t editorValues[4];
};
static_assert(sizeof(SpectralFilterParams) == 92);
static_assert(offsetof(SpectralFilterParams, Filter_Precision) == 44);
static_assert(offsetof(SpectralFilterParams, levelDb) == 56);

// A compact copy of the spectral settings, taken when an editor redraws or
// analyses, to tell later whether they changed.
struct AppliedFilterParams {
    int32_t Resolution;
    int16_t Analyse_Precision, Drawmode, Freq_lin_vs_log, dB_lin_vs_log, Scrollx, Scrolly;
    float Zoomy_Filter;
    int16_t Zoomx, Zoomy, Analyse_Accuracy, Notes_vs_kHz, Threshold, Edit_Mode, Max_Range, Min_Range, Channels,
        Gitter, Number_Figures;
    int32_t Filter_Precision;
    int16_t Anal_Frames, Mode, Morph_Mode;
    float levelDb, editorValue;
    int32_t editorFlag;
};
// The settings of the last noise-reduction job.
struct LastJobSettings {
    int32_t Resolution, Morph_Mode, Filter_Precision, Mode;
    float levelDb;
};

// spectralWork: the spectral kernels' curve and spectrum buffers.
enum SpectralWorkBuffer {
    kSwFilterCurve = 0,
    kSwAnalysed = 1,
    kSwTarget = 2,
    kSwWork1 = 3,
    kSwWork2 = 4,
    kSwVocoder1 = 5,
    kSwVocoder2 = 6,
    // The two end points of a morph: analysed spectrum, curve and target spectrum.
    kSwMorphAnalysedA = 7,
    kSwMorphCurveA = 8,
    kSwMorphTargetA = 9,
    kSwMorphAnalysedB = 10,
    kSwMorphCurveB = 11,
    kSwMorphTargetB = 12,
    kSwBufferCount = 14
};
struct SpectralWorkState {
    int32_t curveResolution;  // frame length of the buffers in floats
    int32_t frameBytes;
    DspBuf buffers[kSwBufferCount];
    int16_t buffersReady;
    int16_t lockFlag;
    int16_t flagsAtOne[2];
    float gainAtOne;
    int16_t jobFlags[3];
    // What the spectral editors keep: the resolution of their spectra, graph
    // settings, and the settings the last redraw and the last job were made with.
    int32_t graphResolution;
    int16_t graphSettings[4];
    int32_t graphValues[2];
    int16_t analysisOn;    // 1: the editors' analysis services run their job
    int16_t graphRelease;  // 1: the graph's drawing objects are released after an analysis
    int32_t firstPass;     // 1 while the first channel of a two-channel analysis runs
    AppliedFilterParams appliedParams;
    LastJobSettings lastJobSettings;
};

// runState: the frame engine's run record.
struct EngineRunState {
    int16_t words16[14];      // 16-bit word 13: the spectral kernel is running
    int32_t fftLength;        // the kernel's working FFT length
    int32_t maxBlockLength;   // values
    DspBuf blockBuffers[2];
    int32_t frameEngineMode;  // 2 real time; -2 released
    int32_t secondMode;       // 1 becomes -1 at release
    int32_t busy;
    int32_t wordAtTwo;
    int16_t flagsAtOne[2];
    // The spectral jobs of the editors.
    int32_t sourceMode;      // 0 offline job on a selection, 1 the editors' preview on the project's range
    int32_t jobRunning;      // set while a spectral job runs
    int32_t reinitFlag;      // 2: the block method starts early; 2 or -1: its buffers go after the job
    int32_t floatSource;     // 1 when the source sample holds floats
    int32_t jobSettings[4];  // an offline noise-reduction job sets two to 2 and two to 0
    int32_t curveMode;       // 1: the editor's dehiss kernel also applies the filter curve
    int32_t spectralType;    // 1 FFT filter, 2 dehisser, 3 denoiser, 4 plain resynthesis
    int32_t lastClass;       // the precision class of the previous job
    int64_t previewStart, previewLength;  // the preview's range
    int16_t* previewOutput;               // the preview's values, laid out as the source's
};

struct NoiseViewState {
    int32_t prepared[2];
    float scale;  // starts at 1.0
    int16_t flagsAtOne[2];
};

struct NoiseReductionState {  // 10,636 bytes
    int16_t atTwo[2];
    int16_t atFour;
    int16_t pad;
    int32_t words[2657];
};
static_assert(sizeof(NoiseReductionState) == 10636);

struct NoiseBufferFlags {  // 16 bytes
    int32_t reserved[2];
    int32_t allocated;
    int32_t held;
};

struct NoiseBuffers {
    DspBuf buffers[11];
    int32_t noiseBufferLength;  // floats per buffer
};

// The convolution defaults the set-up writes.
struct IrSettings {
    int32_t valid;
    char fileName[260];
    int32_t flags[5];
    int32_t following;
    int32_t flags2[4];
};
struct ConvolutionSetup {
    int32_t totalLength;
    int32_t analysisComplete;
    int32_t restartRequest;
    int32_t setupFlags[2];
};

// channelWork (crossover and band record of the dynamics and multiband kernels).
struct ChannelWork {
    float freq[3];
    float lastFreq[3];
    int32_t crossoverCount;  // 1..4
    int32_t bandMode;
    int32_t appliedBandMode;
    int32_t lookahead;
    int32_t delayLineLength;
    int32_t rateWord;
    int32_t longFilter[2];
    float faktor[4];
    int32_t previewFrames;
    // work lengths (values)
    int32_t crossoverWorkLength, delayLength, blockLength, previewWorkLength, workLength, crossoverBlockLength;
    // per channel
    DspBuf input[kDspChannels];
    DspBuf split[4][kDspChannels];
    DspBuf delayLine[3][kDspChannels];
    DspBuf band[4][kDspChannels];
    DspBuf sum[kDspChannels];
    DspBuf work[2][kDspChannels];
    DspBuf xstate[3][kDspChannels];
    // shared
    DspBuf drySum;
    DspBuf bandFactor[4];
    DspBuf design[3];
    DspBuf tap[4];
    DspBuf delay[2];
    DspBuf state[3];
    DspBuf crossoverDesign[14];
    DspBuf pair4096[2][2];
    DspBuf pair16392[3][2];
    float* enhancerTaps[3];
};

// A preview (look-ahead) ring per channel. Positions are value offsets into the
// channel's memory and wrap at `length`; counts are in frames.
struct PreviewRingSet {
    DspBuf channel[kDspChannels];
    int32_t length;  // values per channel
    int32_t write[kDspChannels];
    int32_t written[kDspChannels];
    int32_t read[kDspChannels];
    int32_t blockRead[kDspChannels];
    int32_t readCount[kDspChannels];
    int32_t blockReadCount[kDspChannels];
    int32_t capacity;       // frames
    int32_t previewLength;  // frames the ring runs ahead of the block being processed
};

// effectIo: the per-channel I/O record: the channel pointers the kernels read and
// write and the preview rings.
struct EffectIo {
    int32_t words[1203];  // the record's numbered words (look-ahead and delay-line words)
    void* shortPtr[kDspChannels];
    void* floatPtr[kDspChannels];
    PreviewRingSet bandRing[4];
    PreviewRingSet dryRing;
};

// The spectral I/O record of the spectral kernels.
struct SpectralIo {
    int32_t words[290];  // word 2 block length, 86 samples, 220/221 format, 156.. channel map
    void* shortPtr[kDspChannels];
    void* floatPtr[kDspChannels];
};

// The engine's mutex-holding enhancer block.
struct EnhancerWork {
    int32_t words[186];
    float* taps[2];
    float* third;
    void* mutex;
};
