/*
 * Copies a stretch of an object's source samples into a new noise-sample project, and measures the
 * noise spectrum of a project's first track into a plain float array. The two steps are
 * independent calls: the project returned by the first can be handed to the second. The sample
 * copy runs through a hook shared by the whole process, and until that is installed no noise
 * project is returned.
 */
#include "ui/SpectrumCapture.h"

#include <algorithm>
#include <vector>

#include "DSP/restore/NoiseAnalysis.h"
#include "engine/Records.h"
#include "storage/open/OpenProjects.h"

SpectrumCaptureHooks& GetSpectrumCaptureHooks() {
    static SpectrumCaptureHooks hooks;
    return hooks;
}

ProjektInfo* CopyObjectRangeToNoiseProject(void*, PlayListEntry* object, int32_t first, int32_t length) {
    if (!object || !object->ple_Source || length <= 0) return nullptr;
    // In 64 bits: a stretch near the top of the range must not wrap into it.
    if (first < object->ple_SourceStart || int64_t{first} + length > int64_t{object->ple_SourceEnd}) return nullptr;
    ProjektInfo* noise = CreateNoiseSampleProjekt(object->ple_Source, length);
    if (!noise) return nullptr;
    auto copy = GetSpectrumCaptureHooks().copyWaveData;
    if (!copy || !copy(object->ple_Source, noise, first, length, 0, kSpectrumCaptureCopyMode)) {
        // A project without the samples would be measured as silence.
        CloseAndDeleteProjekt(noise);
        return nullptr;
    }
    return noise;
}

bool CaptureAnalysisBuffer(ProjektInfo* project, float* destination, int32_t destinationLength) {
    if (!project || !destination || destinationLength != kSpectrumCaptureValues) return false;
    SampleInfo* track = HeadOf<SampleInfo>(&project->pi_TrackList);
    if (!track || project->pi_Length <= 0) return false;
    // The whole project, FFT size 2048, Hann window, summed over both channels.
    std::vector<float> buffer(static_cast<size_t>(kSpectrumCaptureValues) + 452, 0.0f);
    NoiseSpectrumSettings s;
    s.n = 2048;
    s.accuracy = 2;
    const int32_t channels = std::max(1, track->si_Channels);
    const int64_t frames = project->pi_Length;
    for (int32_t c = 0; c < channels; ++c) {
        // Two channels are measured as a pair into the same buffer: firstPass is set for channel 0
        // and clear for channel 1, which follows it.
        s.channels = channels == 2 ? 3 : 1;
        s.firstPass = channels == 2 && c == 0;
        if (!AnalyseNoiseSpectrum(track, 0, frames, frames, c, channels, channels, c, s, buffer.data(), nullptr,
                                  nullptr))
            return false;
    }
    // Copied only after each pass succeeded, so a failure leaves destination as it was; the extra
    // 452 values stay behind.
    std::copy(buffer.begin(), buffer.begin() + kSpectrumCaptureValues, destination);
    return true;
}
