// The spectral frame engine: a weighted overlap-add filter bank shared by the FFT
// filter, the dehisser and the vocoder. The signal is cut into overlapping frames
// of length L (which may exceed the FFT size N; the time aliasing is folded into
// the N points), each frame goes through a spectral kernel and is added back with
// a synthesis window; the output is normalised so that an unchanged spectrum gives
// the input back, delayed by a fixed latency.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

// The frame geometry of a precision mode at FFT size N.
struct SpectralSetup {
    int32_t n = 0;
    int32_t frameLength = 0;  // L
    float overlap = 0.0f;
    int32_t ringFactor = 0;  // R: rings of R x N values
    int32_t hop = 0;         // analysis hop = synthesis hop
    int32_t halfLength = 0;  // (L - 1) / 2
    int32_t framesPerCall = 0;
};

// The geometry of precision modes 2 .. 10; false for other modes (nothing set).
// `valuesPerBlock` gives the real-time frame budget.
bool SpectralSetupForMode(int32_t mode, int32_t n, int32_t valuesPerBlock, SpectralSetup* out);
// Frames of an offline range: floor(length x overlap / L) - 1.
int32_t SpectralFrameCount(const SpectralSetup& s, int64_t rangeLength);

// The latency table of the spectral engine by mode.
int32_t SpectralLatencyClass(int32_t mode);
bool SpectralLatencyParts(int32_t latencyClass, int32_t n, int32_t* base, int32_t* frames);
int32_t SpectralLatency(int32_t mode, int32_t n);
// The delay the engine really runs at for a precision mode: the table's latency,
// raised to the frame pipeline's own minimum where that is longer.
int32_t SpectralEngineDelay(int32_t mode, int32_t n, bool plain = false);

// The analysis and synthesis windows, addressed from their centre (index h).
void BuildSincWindows(const SpectralSetup& s, std::vector<float>* analysis, std::vector<float>* synthesis);

// The triangle windows of plain analysis and resynthesis: half length a = L / 2,
// values i / a rising to the centre a and 2 - i / a after it (2a + 2 points,
// counted from the first), the analysis pair scaled by 2 / S of its sum S and the
// synthesis window by S / 2.
void BuildTriangleWindows(const SpectralSetup& s, std::vector<float>* analysis, std::vector<float>* synthesis);

// Adjusts the synthesis window of a frame longer than N so that the time aliasing
// of the fold cancels in the overlap-add: a flat spectrum then gives the input back
// exactly instead of with the windows' residual aliasing.
void CancelFoldAliasing(const SpectralSetup& s, const std::vector<float>& analysis, std::vector<float>* synthesis);

// A kernel works on one channel's frame: N time values in (N + 2 floats of room),
// the processed N time values out.
using SpectralFrameKernel = std::function<void(int32_t channel, float* frame, int32_t n)>;

class SpectralFrameEngine {
public:
    // Sets the engine up for a precision mode, FFT size and channel count; every
    // buffer is allocated here, never while processing. False (and an engine that
    // passes nothing) for an unknown mode, a bad size or when memory runs out.
    // `plain` (spectral type 4) windows N values of each frame with the triangle
    // windows and adds them back without folding.
    bool Setup(int32_t mode, int32_t n, int32_t channels, bool plain = false);
    bool Plain() const { return plain_; }
    bool Ready() const { return ready_; }
    const SpectralSetup& Geometry() const { return setup_; }
    int32_t Delay() const { return delay_; }
    int32_t Channels() const { return channels_; }
    // Clears every ring and position: the output restarts from silence.
    void Restart();
    // Positions and counters back to the start; the buffers and their contents stay.
    void ClearSpectralFrameState();
    // Streams `count` values of every channel in place (values on any scale):
    // out[t] = processed input[t - Delay()]. A null kernel leaves spectra unchanged.
    void RunSpectralFrames(float* const* channels, int32_t count, const SpectralFrameKernel& kernel);
    // The frame buffer of a channel while a kernel runs (every channel is folded
    // before the first kernel call, so a kernel may read another channel's frame).
    float* Frame(int32_t channel) { return frame_[channel].data(); }
    // The steady normalisation value of output offset u (0 .. hop - 1) in a hop.
    float Normaliser(int32_t u) const { return norm_[u]; }

private:
    // The normalisation of the window pair (one value per output offset within a
    // hop); false when the windows leave an offset without gain.
    bool PrimeSpectralFrames();
    // Value t of every channel into the input rings.
    void FetchFrameInput(float* const* channels, int32_t t);
    // The next frame of channel ch, windowed and folded into its N points.
    void FoldFrame(int32_t ch);
    // The processed frame of channel ch added into its output ring with the synthesis window.
    void OverlapAddFrame(int32_t ch);
    // The finished output value of every channel, normalised, into value t.
    void EmitFrameOutput(float* const* channels, int32_t t);
    void RunFrame(const SpectralFrameKernel& kernel);

    SpectralSetup setup_;
    bool ready_ = false;
    bool plain_ = false;
    int32_t channels_ = 0;
    int32_t delay_ = 0;
    int32_t ringLength_ = 0;  // input and output rings, a power-free length of 4 x L at least
    std::vector<float> analysis_, synthesis_, norm_;
    std::vector<std::vector<float>> in_, out_, frame_;
    int64_t written_ = 0;     // input values taken per channel
    int64_t nextCentre_ = 0;  // centre of the next frame
    int64_t emitted_ = 0;     // output values handed back per channel
};
