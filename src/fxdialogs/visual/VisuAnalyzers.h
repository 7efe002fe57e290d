// The analyzers of the analysis windows: each reads its feed through a cursor and
// turns the frames into what one window draws (levels, spectrum, correlation,
// direction, bit depth, tuning).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

class VisualisationFeed;
struct FeedCursor;

// Status bits: the read modes.
constexpr uint32_t kAnalyzerContinuous = 0x100, kAnalyzerSnapshot = 0x10000;

// The settings an analyzer takes from its window (a subset of the window's record).
struct VisuAnalysisSettings {
    uint32_t flags = 0;
    int32_t peakDecay = 333, peakHold = 10000, peakHoldDownDecay = 868;
    int32_t fftSize = 2048, fftOverlap = 0, fftWindow = -1;
};

// One bar of a meter or a band of a spectrum (slots as the display reads them).
struct VisuBarRecord {
    float slot[10] = {};
};

// Three values in 0..1: lower edge, value, upper edge.
struct MeterTriple {
    float lower = 0, value = 0, upper = 0;
};

struct BitReading {
    uint8_t moreThan32Now = 0;
    int32_t bitsNow = 0;
    uint8_t moreThan32Most = 0;
    int32_t mostBits = 0;
};

struct TunerReading {
    int16_t note = 0, note2 = 0, cents = 0;
    int32_t result = 0;
    float lower = 0, position = 0.5f, upper = 0;
    uint32_t delivered = 0;
    float frequency = 0;
};

// Kind codes of a request.
enum VisuRequestKind { kReqOsci = 0, kReqPhase = 1, kReqPeak = 2, kReqFft = 3, kReqCorr = 4, kReqDir = 5,
                       kReqBit = 6, kReqTuner = 7 };

// What a window's display hands its analyzer on every refresh.
struct VisuDataRequest {
    int32_t kind = -1;
    int32_t sampleRate = 44100;
    const VisuAnalysisSettings* settings = nullptr;
    float* samples = nullptr;  // oscilloscope and phase
    int32_t expectedFrames = 0;
    VisuBarRecord* bars = nullptr;
    int32_t barCount = 0;
    float* spectrum = nullptr;  // linear spectrum (N values)
    int32_t spectrumLength = 0;
    const float* bandEdges = nullptr;  // Hz, one per band, ascending
    MeterTriple* triple = nullptr;
    BitReading* bits = nullptr;
    TunerReading* tuner = nullptr;
};

// The millisecond clock the level ballistics read; replaceable in tests.
std::function<uint32_t()>& VisuMsClock();
double SmoothingCoefficient(double rate, double ms);

class VisuAnalyzer {
public:
    virtual ~VisuAnalyzer() = default;
    virtual void Init(uint32_t status, int32_t frames, int32_t channels, int32_t param);
    virtual bool Pull() = 0;
    virtual bool Compute(VisuDataRequest& request, FeedCursor* cursor) = 0;
    virtual void TakeRequest(const VisuDataRequest&) {}
    virtual void FreeState() {}
    virtual void Reset(bool full) = 0;

    VisualisationFeed* feed = nullptr;
    uint32_t status = 0;
    int32_t channels = 2;
    int32_t framesPerRead = 0;
    std::vector<float> buffer;
    double coefficient = 1.0;
    int32_t snapshotCount = 0;

protected:
    int32_t Read();  // one read of framesPerRead frames into the buffer
};

// 26 values per channel or band.
using LevelState = float[26];

class VisuAnalOsci : public VisuAnalyzer {
public:
    explicit VisuAnalOsci(int32_t code) : code_(code) {}
    bool Pull() override;
    bool Compute(VisuDataRequest& request, FeedCursor* cursor) override;
    void Reset(bool) override { snapshotCount = 0; }

private:
    int32_t code_;
};

class VisuAnalPeak : public VisuAnalyzer {
public:
    void Init(uint32_t status, int32_t frames, int32_t channels, int32_t param) override;
    bool Pull() override;
    bool Compute(VisuDataRequest& request, FeedCursor* cursor) override;
    void TakeRequest(const VisuDataRequest& request) override;
    void FreeState() override { states.clear(); }
    void Reset(bool full) override;
    std::vector<float> states;  // channels x 26
    float* State(int32_t c) { return &states[static_cast<size_t>(c) * 26]; }
};

// Level ballistics of peak meters and spectrum bands.
void LevelBallistics(float* states, int32_t count, bool fromSamples, const VisuAnalysisSettings& s, uint32_t now);

// The spectra of the last blocks: a ring of entries of fftSize + 2 floats, the entry
// handed out next (-1: none yet), the entries filled in the current pull and the
// accumulator their magnitudes are summed into.
class SpectrumRing {
public:
    // Frees and allocates `entries` entries of `size` floats and the accumulator; all zero.
    void Resize(int32_t size, int32_t entries);
    // The entry at the index (zeroed when asked); the index moves on with wrap-around.
    float* NextEntry(bool clear);
    // An entry by age: 0 the one handed out last, 1 the one before it; null when none.
    const float* Newest(int32_t age) const;
    float* Accumulator() { return accumulator_.data(); }
    const float* Accumulator() const { return accumulator_.data(); }
    int32_t AccumulatorLength() const { return size_; }
    int32_t Entries() const { return entries_; }
    int32_t filled = 0;

private:
    int32_t size_ = 0, entries_ = 0, next_ = -1, last_ = -1, handed_ = 0;
    std::vector<float> data_, accumulator_;
};

class VisuAnalFft : public VisuAnalyzer {
public:
    void InitFft(uint32_t status, int32_t fftSize, int32_t bands, int32_t history);
    bool Pull() override;
    bool Compute(VisuDataRequest& request, FeedCursor* cursor) override;
    void TakeRequest(const VisuDataRequest& request) override;
    void FreeState() override { states.clear(); }
    void Reset(bool full) override;
    const float* Accumulator() const { return ring_.Accumulator(); }
    const SpectrumRing& Ring() const { return ring_; }
    int32_t FftSize() const { return fftSize_; }
    uint32_t flagsCopy = 0;
    int32_t windowId = -1;
    std::vector<float> states;

private:
    void BuildWindow(int32_t id);
    void Prepare(float* entry, int32_t framesRead);
    int32_t fftSize_ = 0;
    int32_t builtWindow_ = -2;
    std::vector<float> window_;
    SpectrumRing ring_;
    int32_t history_ = 5;
    bool snapshotSpectrumTaken_ = false;  // the newest snapshot block's magnitudes are in the accumulator
};

// The window table of an FFT of n points (n + 1 values): -1 rectangle, 0 triangle,
// 1 Blackman, 2 von Hann, 3 Hamming.
void BuildFftWindow(std::vector<float>& table, int32_t n, int32_t id);
// Gathers the magnitude bins 0..N/2 into bands by the band-edge table.
void SummariseBands(uint32_t flags, const float* x, int32_t n, const float* edges, double rate, int32_t bands,
                    float* states, double k);

// The analyzers that take every frame as it comes (correlation, direction, bit meter,
// tuner): a pull reads the feed until it has caught up and hands each read on.
class VisuAnalStream : public VisuAnalyzer {
public:
    bool Pull() override;

protected:
    virtual void AnalyseRead(int32_t frames) = 0;
    int32_t minChannels_ = 1;  // fewer channels in the feed give nothing
};

// The correlation and direction meters: a MeterTriple followed with two smoothing
// coefficients from the meter times.
class VisuAnalMeter : public VisuAnalStream {
public:
    bool Compute(VisuDataRequest& request, FeedCursor* cursor) override;
    void Reset(bool full) override;
    void SetMeterTimes(double rate, double t1, double t2);
    virtual void Analyse(const float* frames, int32_t count, MeterTriple& t) = 0;
    MeterTriple result;

protected:
    VisuAnalMeter(int32_t requestKind, MeterTriple atReset, double scale1, double scale2);
    void AnalyseRead(int32_t frames) override { Analyse(buffer.data(), frames, result); }
    double k1_ = 0, k2_ = 0;
    float lastLower_ = 0, lastUpper_ = 0;  // the edges last delivered

private:
    int32_t requestKind_;
    MeterTriple atReset_;
    double scale1_, scale2_;
};

class VisuAnalCorr : public VisuAnalMeter {
public:
    VisuAnalCorr() : VisuAnalMeter(kReqCorr, MeterTriple{}, 1.0, 1.0) {}
    void Analyse(const float* frames, int32_t count, MeterTriple& t) override;
};

class VisuAnalDir : public VisuAnalMeter {
public:
    VisuAnalDir() : VisuAnalMeter(kReqDir, MeterTriple{0.5f, 0.5f, 0.5f}, 0.5, 0.25) {}
    void Analyse(const float* frames, int32_t count, MeterTriple& t) override;
};

class VisuAnalBit : public VisuAnalStream {
public:
    bool Compute(VisuDataRequest& request, FeedCursor* cursor) override;
    void Reset(bool full) override;
    void SetMeterTimes(double rate, double t1, double hold);
    void Analyse(const float* values, int32_t count);
    BitReading result;
    uint8_t delivered = 0;

protected:
    void AnalyseRead(int32_t frames) override { Analyse(buffer.data(), frames * channels); }

private:
    double hold_ = 44100.0 * 0.4 * 2;
    int64_t q_ = 0;
};

class VisuAnalTuner : public VisuAnalStream {
public:
    VisuAnalTuner() { minChannels_ = 2; }
    ~VisuAnalTuner() override;
    void Init(uint32_t status, int32_t frames, int32_t channels, int32_t param) override;
    bool Compute(VisuDataRequest& request, FeedCursor* cursor) override;
    void Reset(bool full) override;
    void FreeState() override;
    // Runs the engine's pitch analyser over every 4000 values (2000 stereo frames).
    void Analyse(const float* values, int32_t count);
    TunerReading result;
    int32_t sampleRate = 44100;

protected:
    void AnalyseRead(int32_t frames) override { Analyse(buffer.data(), frames * channels); }

private:
    std::vector<float> block_;
    int32_t detectorPosition_ = 0;
    float lastLower_ = 0, lastUpper_ = 0;
};
