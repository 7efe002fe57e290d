// The spectral kernels behind the DSP bridges. The bridge fills the engine's
// spectral I/O block (value count, sample format, channel pointers) and calls the
// kernel entry: once with the first-call flag to set up, then once per block. The
// engine's frame pipeline runs in place on the block, delayed by its latency.
#include "DSP/spectral/SpectralHooks.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>

#include "AudioEffects/core/AudioEffect.h"
#include "DSP/bridge/DSPA_AEC_Interface.h"
#include "DSP/bridge/DSPA_Engine.h"
#include "DSP/bridge/DSPA_EngineRecords.h"
#include "DSP/bridge/DSPA_ParamBridge.h"
#include "DSP/fft/FftServices.h"
#include "DSP/spectral/SpectralEditorDisplay.h"
#include "DSP/fft/SpectralFrames.h"
#include "DSP/fft/SpectralKernels.h"
#include "engine/base/Messages.h"

namespace {

constexpr int32_t kChunk = 4096;  // values per channel converted at a time

struct SpectralRun {
    SpectralFrameEngine frames;
    int32_t type = 0;
    int32_t pointers = 0;  // channel pointers the bridge binds
    int32_t layout = 1;    // values per frame behind each pointer
    int32_t signal = 0;    // engine channels that carry the signal (vocoder: carriers follow)
    std::vector<std::vector<float>> work;
    std::vector<float*> rows;
    VocoderKernelState vocoder[2];
    VocoderKernelSettings vocoderSettings;
    DehissSettings dehiss;
    DehissSettings denoise;
    const float* print[2] = {nullptr, nullptr};  // the denoiser's noise prints, left and right
    const float* curve = nullptr;
    std::vector<float> flat;
    bool carrierFromRight = false;
    int64_t carrierPos = 0;  // the next carrier frame
    float sampleGain = 0.0f, noiseGain = 1.0f;
    std::vector<float> carrierRow[2];
};

std::mutex g_RunsLock;
std::map<DSPA_Engine*, std::unique_ptr<SpectralRun>>& Runs() {
    static std::map<DSPA_Engine*, std::unique_ptr<SpectralRun>> runs;
    return runs;
}

// Engines whose last set-up failed.
std::set<DSPA_Engine*>& Failed() {
    static std::set<DSPA_Engine*> failed;
    return failed;
}
bool SetupFailed(DSPA_Engine* e) {
    std::lock_guard<std::mutex> g(g_RunsLock);
    return Failed().count(e) != 0;
}

SpectralRun* Find(DSPA_Engine* e) {
    std::lock_guard<std::mutex> g(g_RunsLock);
    auto it = Runs().find(e);
    return it == Runs().end() ? nullptr : it->second.get();
}

float Param(CAudioEffect* fx, int32_t id, float fallback) { return fx ? fx->GetParameterValue(id) : fallback; }

// The FFT filter's curve (buffer 10 of the effect the engine names), when it has
// at least N/2 values; null for a flat curve.
const float* FilterCurve(DSPA_Engine* e, int32_t n) {
    CAudioEffect* fx = e->Effect(kSlotFftFilterEffect);
    if (!fx) return nullptr;
    return reinterpret_cast<const float*>(fx->GetBufferData(10, n / 2 * static_cast<int32_t>(sizeof(float))));
}

// Settings of the frame: read from the effects at every block.
void RefreshSettings(DSPA_Engine* e, SpectralRun* r, int32_t n) {
    if (r->type == 3 || r->type == 2) {
        CAudioEffect* dehisser = e->Effect(kSlotDehisserEffect);
        CAudioEffect* filter = e->Effect(kSlotFftFilterEffect);
        r->dehiss.strength = Param(dehisser, 0, 35.0f);
        r->dehiss.mixDb = Param(dehisser, 1, 6.0f);
        // A dehisser that is missing, switched off or bypassed lets the signal through.
        r->dehiss.bypass =
            !dehisser || !dehisser->IsOn() || dehisser->IsBypassed() || Param(dehisser, 6, 0.0f) > 0.5f;
        r->dehiss.invert = Param(dehisser, 11, 0.0f) > 0.5f;
        // A bypassed FFT filter lets the signal through as a switched-off one does.
        r->dehiss.filterOff = !filter || !filter->IsOn() || filter->IsBypassed();
        r->curve = r->dehiss.filterOff ? nullptr : FilterCurve(e, n);
        // The denoiser gates each bin at its noise print.
        CAudioEffect* denoiser = e->Effect(kSlotDenoiserEffect);
        r->print[0] = r->print[1] = nullptr;
        if (r->type == 3 && denoiser && denoiser->IsOn() && !denoiser->IsBypassed()) {
            r->denoise.strength = Param(denoiser, 0, 50.0f);
            r->denoise.mixDb = Param(denoiser, 1, 12.0f);
            r->denoise.bypass = false;
            r->denoise.invert = Param(denoiser, 12, 0.0f) > 0.5f;  // "RemovedNoiseFlag"
            r->denoise.filterOff = true;
            for (int32_t c = 0; c < 2; ++c) {
                const auto* p = reinterpret_cast<const float*>(
                    denoiser->GetBufferData(11 + c, n / 2 * static_cast<int32_t>(sizeof(float))));
                // A print that was never measured (all zero) gates nothing.
                if (p && std::any_of(p, p + n / 2, [](float v) { return v > 0.0f; })) r->print[c] = p;
            }
            if (!r->print[1]) r->print[1] = r->print[0];
        }
    } else if (r->type == 1) {
        r->curve = FilterCurve(e, n);
    } else if (r->type == 5) {
        CAudioEffect* fx = e->Effect(kSlotVocoderEffect);
        VocoderKernelSettings& v = r->vocoderSettings;
        v.smoothTime = Param(fx, 1201, 10.0f);
        v.ampSmooth = Param(fx, 1204, 0.0f);
        v.formant = Param(fx, 1205, 0.0f);
        v.smoothing = Param(fx, 1206, 75.0f);
        v.shift = Param(fx, 1209, 0.0f);
        v.mixModulatorDb = Param(fx, 1212, -50.0f);
        v.mixCarrierDb = Param(fx, 1213, -50.0f);
        v.mixVocoderDb = Param(fx, 1214, 0.0f);
        r->carrierFromRight = Param(fx, 1207, 0.0f) > 0.5f;
        const float sampleDb = Param(fx, 1202, -10.0f), noiseDb = Param(fx, 1203, -100.0f);
        r->sampleGain = sampleDb <= -100.0f ? 0.0f : std::pow(10.0f, 0.05f * sampleDb);
        r->noiseGain = noiseDb <= -100.0f ? 0.0f : std::pow(10.0f, 0.05f * noiseDb);
        r->curve = FilterCurve(e, n);
    }
}

void Setup(DSPA_Engine* e, int32_t type, int32_t channels) {
    const auto* params = e->Block<SpectralFilterParams>(kSlotAnalysisSettings);
    const int32_t n = params ? params->Resolution : 2048;
    const int32_t mode = params ? params->Filter_Precision : 3;
    auto run = std::unique_ptr<SpectralRun>(new (std::nothrow) SpectralRun());
    if (!run) return;
    run->type = type;
    if (type == 5) {
        run->pointers = 1, run->layout = 2, run->signal = 2;
    } else {
        run->pointers = std::max(1, channels);
        run->layout = e->MonoLayout() ? 1 : 2;
        run->signal = run->pointers * run->layout;
    }
    const int32_t engineChannels = type == 5 ? 4 : run->signal;
    // Type 4 is plain analysis and resynthesis with the triangle windows.
    bool ok = PrepareFftLength(n) && run->frames.Setup(mode, n, engineChannels, type == 4);
    if (ok) {
        try {
            run->work.assign(engineChannels, std::vector<float>(kChunk, 0.0f));
            run->rows.assign(engineChannels, nullptr);
            for (int32_t c = 0; c < engineChannels; ++c) run->rows[c] = run->work[c].data();
            for (VocoderKernelState& v : run->vocoder) {
                v.env.assign(n + 2, 0.0f);
                v.scratch.assign(2 * (n + 2), 0.0f);
                v.smoothed.assign(n / 2, 0.0f);
                v.emphasis.assign(n / 2, 0.0f);
                v.gain.assign(n / 2, 1.0f);
            }
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }
    if (!ok) {
        // The set-up failed: the bridge's blocks pass unchanged until the next set-up.
        InternalFailure("Spectral engine: set-up failed, blocks pass unchanged", "SpectralHooks", __LINE__, 0);
        run.reset();
    }
    std::lock_guard<std::mutex> g(g_RunsLock);
    if (run) {
        Runs()[e] = std::move(run);
        Failed().erase(e);
    } else {
        Runs().erase(e);
        Failed().insert(e);
    }
}

void ProcessBlock(DSPA_Engine* e, SpectralRun* r) {
    auto* io = e->Block<SpectralIo>(kSlotSpectralIo);
    if (!io) return;
    const bool isFloat = io->words[221] != 0;
    void* const* ptrs = isFloat ? io->floatPtr : io->shortPtr;
    // Values per channel pointer: the value count holds every interleaved value.
    const int32_t perPointer = io->words[2] / r->layout;
    for (int32_t p = 0; p < r->pointers; ++p)
        if (!ptrs[p]) return;
    const int32_t n = r->frames.Geometry().n;
    RefreshSettings(e, r, n);
    const float inScale = isFloat ? 32768.0f : 1.0f;
    const bool vocoderBypassed = r->type == 5 && e->Effect(kSlotVocoderEffect) &&
                                 e->Effect(kSlotVocoderEffect)->IsBypassed();
    SpectralFrameKernel kernel;
    switch (r->type) {
        case 1:
            kernel = [r](int32_t, float* frame, int32_t len) {
                if (r->curve) CurveFilterKernel(frame, len, 2, r->curve, nullptr, nullptr);
            };
            break;
        case 2:
        case 3:
            kernel = [r](int32_t ch, float* frame, int32_t len) {
                if (const float* print = r->print[ch & 1])
                    DehissKernel(frame, len, r->denoise, nullptr, nullptr, print);
                if (!r->dehiss.bypass || !r->dehiss.filterOff) DehissKernel(frame, len, r->dehiss, r->curve);
            };
            break;
        case 5:
            if (!vocoderBypassed)
                kernel = [r](int32_t ch, float* frame, int32_t len) {
                    if (ch > 1) return;
                    if (r->carrierFromRight && ch == 1) {
                        std::copy(r->frames.Frame(0), r->frames.Frame(0) + len, frame);
                        return;
                    }
                    VocoderKernel(frame, r->frames.Frame(2 + ch), len, r->vocoderSettings, &r->vocoder[ch], r->curve);
                };
            break;
        default: break;
    }
    for (int32_t done = 0; done < perPointer; done += kChunk) {
        const int32_t count = std::min(kChunk, perPointer - done);
        // Split the block into engine channels on the 16-bit scale.
        for (int32_t p = 0; p < r->pointers; ++p)
            for (int32_t v = 0; v < r->layout; ++v) {
                float* row = r->rows[p * r->layout + v];
                for (int32_t i = 0; i < count; ++i) {
                    const int64_t at = static_cast<int64_t>(done + i) * r->layout + v;
                    row[i] = isFloat ? static_cast<const float*>(ptrs[p])[at] * inScale
                                     : static_cast<float>(static_cast<const int16_t*>(ptrs[p])[at]);
                }
            }
        if (r->type == 5) {
            // The carriers: noise around the carrier signal (silence without a
            // carrier sample), or the right input when it is the carrier.
            // With a carrier sample: the sample at its level, the noise at its own.
            int32_t got = 0;
            if (!r->carrierFromRight) {
                int64_t next = r->carrierPos;
                for (int32_t c = 0; c < 2; ++c) {
                    r->carrierRow[c].assign(count, 0.0f);
                    int64_t pos = r->carrierPos;
                    int32_t filled = 0;
                    while (filled < count) {
                        const int32_t n =
                            ReadCarrierSamples(e, r->carrierRow[c].data() + filled, pos, count - filled, c + 1, 0);
                        if (n <= 0) {
                            if (pos == 0) break;
                            pos = 0;  // past the carrier's end: from its start again
                            continue;
                        }
                        filled += n, pos += n;
                    }
                    if (c == 0) next = pos;
                    got = std::max(got, filled);
                }
                r->carrierPos = next;
            }
            for (int32_t c = 0; c < 2; ++c)
                for (int32_t i = 0; i < count; ++i) {
                    if (got > 0) {
                        const float base = r->carrierRow[c][i] * r->sampleGain;
                        r->rows[2 + c][i] = vocoderBypassed ? base : RandomAround(base, r->noiseGain, 1.0f);
                        continue;
                    }
                    const float base = r->carrierFromRight ? r->rows[1][i] : 0.0f;
                    r->rows[2 + c][i] = vocoderBypassed ? base : RandomAround(base, 1.0f, 1.0f);
                }
        }
        r->frames.RunSpectralFrames(r->rows.data(), count, kernel);
        // The vocoder's dynamic filter of the left channel, for its editor's graph.
        if (r->type == 5 && kernel && !r->vocoder[0].gain.empty())
            PublishDynamicFilter(e, r->vocoder[0].gain.data(), static_cast<int32_t>(r->vocoder[0].gain.size()));
        // The output peaks the editors' meters show.
        if (SpectralEditorState* st = dynamic_cast<SpectralEditorState*>(e->Editor(kSlotSpectralEditor)))
            for (int32_t c = 0; c < 2; ++c) {
                const float* row = r->rows[std::min(c, static_cast<int32_t>(r->rows.size()) - 1)];
                float peak = 0.0f;
                for (int32_t i = 0; i < count; ++i) peak = std::max(peak, std::fabs(row[i]));
                st->outputPeak[c] = peak > 0.0f ? 20.0f * std::log10(peak / 32768.0f) : -100.0f;
            }
        for (int32_t p = 0; p < r->pointers; ++p)
            for (int32_t v = 0; v < r->layout; ++v) {
                const float* row = r->rows[p * r->layout + v];
                for (int32_t i = 0; i < count; ++i) {
                    const int64_t at = static_cast<int64_t>(done + i) * r->layout + v;
                    if (isFloat) {
                        static_cast<float*>(ptrs[p])[at] = row[i] / inScale;
                    } else {
                        const float x = std::nearbyint(row[i]);
                        static_cast<int16_t*>(ptrs[p])[at] =
                            static_cast<int16_t>(std::clamp(x, -32767.0f, 32767.0f));
                    }
                }
            }
    }
}

}  // namespace

void RunSpectralKernel(DSPA_Engine* e, int32_t type, int32_t channels, int32_t firstCall, void* const*) {
    if (!e) return;
    if (firstCall) {
        Setup(e, type, channels);
        return;
    }
    // A block that comes before any set-up sets the engine up; an engine whose
    // set-up failed leaves the blocks as they are until the next first call
    // instead of trying (and allocating) again at every block.
    SpectralRun* r = Find(e);
    if (!r && !SetupFailed(e)) Setup(e, type, channels), r = Find(e);
    if (r) ProcessBlock(e, r);
}

void StopSpectralKernel(DSPA_Engine* e) {
    if (SpectralRun* r = Find(e)) r->frames.Restart();
}

void ReleaseSpectralKernel(DSPA_Engine* e) {
    std::lock_guard<std::mutex> g(g_RunsLock);
    Runs().erase(e);
    Failed().erase(e);
}

int32_t SpectralKernelLatency(int32_t mode, int32_t blockLength) { return SpectralEngineDelay(mode, blockLength); }

int32_t SpectralRunningDelay(DSPA_Engine* e) {
    SpectralRun* r = Find(e);
    return r ? r->frames.Delay() : 0;
}

void InstallSpectralKernels() {
    DSPA_KernelHooks& k = GetDspKernelHooks();
    k.spectralKernel = RunSpectralKernel;
    k.spectralStop = StopSpectralKernel;
    k.spectralRelease = ReleaseSpectralKernel;
    k.spectralLatency = SpectralKernelLatency;
}
