// The real-time convolution driver of the room simulation: the impulse response
// read from its WAV file, the partition plan (uniform or growing), partition
// spectra prepared one partition per sub-block while playing, the partitioned
// convolution per channel, pre-delay and the wet/dry mix. A new response or plan is
// built off the audio thread and swapped in under the DSP lock at a block boundary.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DSP/bridge/DSPA_Engine.h"

class CAudioEffect;
struct ProjektInfo;

// An impulse response: one or two channels of samples on the -1..1 scale.
struct ImpulseResponse {
    int32_t channels = 0;
    int32_t rate = 0;
    std::vector<float> samples[2];
};
// Reads a PCM (8/16/24/32-bit) or float WAV file of one or two channels; false
// with the reason in *error (which names the file) otherwise.
bool ReadImpulseResponseWav(const std::string& localPath, ImpulseResponse* out, std::string* error);

// The settings a convolution plan is made from.
struct ConvolutionSettings {
    bool growing = false;        // "convrt_flaglatency": growing partitions from a small first block
    int32_t minBlock = 128;      // "convrt_latencyminmode"
    int32_t partLength = 32768;  // "convrt_irpartlength"
    float lengthPercent = 100;   // "convrt_length"
    bool irMono = false;         // "convrt_flagirmono"
    bool forceMono = false;      // "convrt_flagforcemono"
    int32_t rateDivisor = 1;     // "convrt_quality" 2: the convolution runs at half the sample rate
    int32_t firLength = 16;      // "convrt_optqualityresamp": taps of the real-time resampling filters
    int32_t irFirLength = 32;    //   and of the response's decimation filter
    float highDamping = 100;     // "convrt_highfreqdump": 100 off, 0 lowers the highs by 20 dB
    float lowDamping = 100;      // "convrt_lowfreqdump": 100 off, 0 lowers the lows by 20 dB
    int32_t rate = 44100;        // sample rate of the audio
    int32_t earlyPercent = 100;  // "convrt_earlyrefl": level of the early reflections
    int32_t latePercent = 100;   // "convrt_laterev": level at the end of the late reverberation
    int32_t earlyTimeMs = 50;    // "convrt_envtime": length of the early part
    std::vector<uint8_t> envelope;  // "convrt_freehandenvcompressed": the freehand envelope, zlib form
    uint32_t envelopeHash = 0;      //   and a hash of it
};
// The spectral damping a kernel applies to its partition spectra (uniform partitions
// only; with growing partitions the driver filters the wet signal instead).
bool DampsSpectra(const ConvolutionSettings& s);
// The resampling filter of the half-rate path: an odd-length windowed-sinc lowpass
// of `length` + 1 taps cut at half the band, so its delay is exactly length / 2.
std::vector<float> HalfRateLowpass(int32_t length);
ConvolutionSettings ReadConvolutionSettings(CAudioEffect* effect);

// One prepared convolution: the plan, the response, the spectra and the input rings
// of `lanes` channels (prepared for one hop length).
struct ConvolutionKernel;
struct ConvolutionKernelDelete {
    void operator()(ConvolutionKernel* k) const;
};
using ConvolutionKernelPtr = std::unique_ptr<ConvolutionKernel, ConvolutionKernelDelete>;
// The hop (sub-block) length of a kernel.
int32_t ConvolutionHop(const ConvolutionKernel* k);
// A kernel for an impulse response and settings, or null (empty response). The
// response is read through the shaped read with the settings' decay, length and
// envelope. With
// settings.rateDivisor 2 the response is low-passed and decimated first and the
// kernel's hop counts half-rate values.
struct IrState;
// With `envelope`, its values are the freehand envelope (grown to the response's
// length); without, the envelope stored in `s`.
ConvolutionKernelPtr BuildConvolutionKernel(const ImpulseResponse& ir, const ConvolutionSettings& s, int32_t lanes,
                                            const IrState* envelope = nullptr);
// Runs one hop of `lanes` lanes: in[lane][hop] -> out[lane][hop]. Prepares the
// partitions due at this sub-block first.
void RunConvolutionHop(ConvolutionKernel* k, const float* const* in, float* const* out);

// Prepares the spectra of partition `partition` of both response channels (damped
// when the settings damp spectra); the convolution prepares each partition at the
// sub-block before its first contribution.
void AnalyseImpulseResponsePartition(ConvolutionKernel* k, int32_t partition);

// Mode 0: the interleaved pairs of buffer 0 become one value a frame, (left +
// right) x 0.5, in place; mode 1: buffers 0 .. channels - 1 averaged into buffer 0.
void FoldToMono(float* const* channelBuffers, int32_t mode, int32_t frames, int32_t channels);
// Mode 0: one value a frame of buffer 0 spread into pairs with both sides equal, in
// place from the end; mode 1: buffer 0 copied into buffers 1 .. channels - 1.
void UnfoldMono(float* const* channelBuffers, int32_t mode, int32_t frames, int32_t channels);

// Editor side: reads the effect's impulse response and builds a kernel for its
// settings, to be taken by the audio thread at its next block; with `fresh` (a new
// response) the project's spectrum cache is not consulted. False with the reason in
// *error when the response cannot be read.
// Asks the audio thread to start its streams anew with the next kernel it takes
// (the kernel's FFT length, partition size or quality changed).
void RequestKernelReset(DSPA_Engine* e);
// Whether the project's spectrum cache keeps `values` floats of entry `id`.
class SpectrumCache;
bool HasCachedKernel(SpectrumCache* cache, int32_t id, int32_t values);
// Reads `count` shaped values of a channel (1 left, 2 right; a mono response gives
// its one channel for both) from index `first`: each sample times the decay S(i) and
// the envelope gain below the used length, 0 from it on. The real-time process reads
// on the 16-bit scale, each sample truncated to an integer first; the kernel build
// reads the samples as stored (the -1..1 scale). Returns the values read (0 from the
// response's end on).
struct IrShapeSettings;
struct IrState;
enum class ShapedReadScale { Truncated16Bit, AsStored };
int64_t ReadShapedImpulseResponse(const ImpulseResponse& ir, const IrShapeSettings& s, const IrState* st, float* out,
                                  int64_t first, int64_t count, int32_t channel,
                                  ShapedReadScale scale = ShapedReadScale::Truncated16Bit);
// Finds and opens the response named by the effect's buffer 17 as a wave project,
// under ListAccess. The preset folder is ImpulseResponsePresetFolder of "AmpSim" (the
// valve amplifier) or "RoomSim". Up to three tries: a stored path with drive and
// folder (an open project of that path, else the file, else, when the path and this
// installation's preset folder both contain "fx-preset\<sub-folder>\", the part
// behind it under this preset folder); the stored name and extension (an ".hdp" by
// its name alone, any other file in the preset folder); the standard response
// (skipped when the engine's no-standard-fallback flag is set). A project opened here
// is marked as an effect sample. The project is matched to a room simulation's rate
// (a copy beside it, opened or made and marked; the source closed when it was opened
// here). The result becomes the engine's current response: the reload request is
// cleared, the envelope is loaded from buffer 22 when the project's file name equals
// the stored name and extension and only grown otherwise, parameter 1022 := its length
// (at most 16777214), a room simulation's buffer 17 := its full file name when that
// differs, and the response's rate is taken. With `outputPath` (260 bytes): the full
// path, or for the amplifier the name alone when the file lies in its preset folder.
// Null when nothing was found.
ProjektInfo* LoadImpulseResponseFile(DSPA_Engine* e, CAudioEffect* fx, char* outputPath);
// The engine's current response project (null when none or no longer open), its rate
// and its freehand envelope.
ProjektInfo* CurrentImpulseResponse(DSPA_Engine* e);
int32_t CurrentImpulseResponseRate(DSPA_Engine* e);
const IrState* CurrentImpulseEnvelope(DSPA_Engine* e);
// Asks the next kernel build to load the response anew.
void RequestImpulseResponseReload(DSPA_Engine* e);
bool ApplyImpulseResponse(DSPA_Engine* e, CAudioEffect* effect, std::string* error, bool fresh = false);
// The editors' meters: the peaks of the last processed block (16-bit scale) kept
// as dB (wet, in, out; -100 for silence), and read back.
void NoteConvolutionLevels(DSPA_Engine* e, float wetPeak, float inPeak, float outPeak);
void GetConvolutionLevels(DSPA_Engine* e, float levels[3]);
// The delay of the driver's output behind its input (frames), 0 before the first block.
int32_t ConvolutionOutputDelay(DSPA_Engine* e);
// Sub-blocks processed since the last restart.
int32_t ConvolutionSubBlocks(DSPA_Engine* e);

// The room simulation's block: pull, convolve, mix and export (engine types 10, 11).
void ProcessConvolution(DSPA_Engine* e, bool isFloat, bool restart, int32_t frames, bool usePostFilter);
void StopConvolution(DSPA_Engine* e, bool force);
// The stream buffers of the running layout, each only when missing: the input, wet
// and dry queues, the sub-block buffers and the damping filters; withResampler the
// half-rate filters of every lane; withSpectra the partition spectra of the kernel
// (made anew when freed: the partitions are then analysed again).
void AllocConvolutionBuffers(DSPA_Engine* e, bool withSpectra, bool withResampler);
// Releases the same set; withSpectra also the kernel's partition spectra.
void FreeConvolutionBuffers(DSPA_Engine* e, bool withSpectra);
void StartConvolution(DSPA_Engine* e, bool firstStart, bool oversampled);

// Installs the convolution driver into the engine's kernel hooks and the latency rule
// into the effect host hooks. The finished spectra of a response go to the spectrum
// cache of the virtual project being worked on (parameter "convrt_ident" keeps their
// id) and are read back from there instead of being analysed again; a cache file that
// is missing or cut short makes the kernel analyse and store them anew.
void InstallConvolutionKernels();
