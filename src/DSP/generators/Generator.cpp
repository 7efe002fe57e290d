// The waveform generator's renderers. Every renderer walks one sample frame by
// frame with a write pointer, writing each computed value into every channel of
// the frame, and stops after the current frame when the run is aborted.
#include "DSP/generators/Generator.h"

#include <cmath>
#include <cstdlib>

#include "engine/Lists.h"
#include "engine/samples/PeakData.h"
#include "engine/base/Progress.h"
#include "engine/samples/VPointer.h"
#include "storage/AudioFileHooks.h"

namespace {

// Fills the samples of a wave project with a computed waveform. GenerateWaveform walks the track
// list and hands the samples to RenderWaveform, which picks a renderer; that one prepares a frame
// with Open, passes its values to Put and ends with Close. The gain is read from the shared
// settings in Open, so a level changed later does not reach a render in progress.
// FinishGeneratedProject comes last, once the samples are complete.
GeneratorSettings gSettings;
bool gFirstOpen = true;

// The frame of one render: frames, channels, full scale, gain, period and the pointer.
struct RenderFrame {
    int64_t frames = 0;
    int32_t channels = 1;
    double full = 32767.0;  // A
    double gain = 1.0;      // g
    double period = 0.0;    // P, in frames
    bool isFloat = false;
    VPointer* vp = nullptr;
};

// On false no pointer is held, so the renderer may leave without calling Close; after true it must
// call it.
bool Open(ProjektInfo* pi, SampleInfo* si, double frequency, RenderFrame* f) {
    if (!pi || !si) return false;
    f->channels = si->si_Channels == 2 ? 2 : 1;
    // si_Size counts the values of all channels: 88200 values in stereo are 44100 frames.
    f->frames = si->si_Size / f->channels;
    f->isFloat = si->si_ElementBytes == 4;
    f->full = f->isFloat ? 1.0 : 32767.0;
    // Decibels to a factor: -6 gives 10^-0.3, about 0.501.
    f->gain = std::pow(10.0, GetGeneratorSettings().level * 0.05);
    // A rate of 44100 at 1000 Hz gives 44.1 frames; the fraction is kept, so cycles need not begin
    // on a whole frame.
    f->period = static_cast<double>(pi->pi_SampleRate) / frequency;
    f->vp = CreateVPointer(si, 0, VP_WRITE | VP_PEAKS, si->si_ElementBytes, "RenderWaveform", __LINE__, 0);
    if (!f->vp) return false;
    StartProgressForPointer(reinterpret_cast<ProgressPart*>(&f->vp->vp_ProgressFrom), 0,
                            static_cast<int32_t>(f->frames * f->channels), 17, 1, 1, 0);
    return true;
}

// Releasing the pointer also closes its progress display.
void Close(RenderFrame* f) {
    FreePointer(f->vp, "RenderWaveform", __LINE__);
    f->vp = nullptr;
}

// Writes g x v into every channel of the frame. A dithered value is stored once
// and copied into the second channel, so both channels carry the same values.
void Put(const RenderFrame& f, double v, bool dither) {
    const float value = static_cast<float>(f.gain * v);
    if (!dither) {
        for (int32_t c = 0; c < f.channels; ++c) WritePointerValue(f.vp, value);
        return;
    }
    if (f.channels == 1) {
        WritePointerDithered(f.vp, value);
        return;
    }
    PutPointerDithered(f.vp, value);
    // Read back before advancing, while the pointer still stands on the first channel's value.
    const float stored = GetPointerValue(f.vp);
    AdvancePointer(f.vp);
    WritePointerValue(f.vp, stored);
}

}  // namespace

GeneratorSettings& GetGeneratorSettings() { return gSettings; }
bool& GeneratorFirstOpen() { return gFirstOpen; }
void ResetGeneratorSettings() {
    gSettings = GeneratorSettings{};
    gFirstOpen = true;
}

// 441000 frames at 44100 become 480000 at 48000. The product starts with the double, so no integer
// division cuts the result.
double GeneratorLengthForRate(double length, int32_t from, int32_t to) {
    if (from <= 0 || to <= 0) return length;
    return length * to / from;
}

void RenderRectangle(ProjektInfo* pi, SampleInfo* si, double frequency) {
    RenderFrame f;
    if (!Open(pi, si, frequency, &f)) return;
    double t = 0.0;
    bool high = true;
    for (int64_t i = 0; i < f.frames && KeepRunning; ++i) {
        t += 1.0;
        if (t > f.period / 2) {
            // Subtracting the half period instead of clearing t carries the remainder: with a
            // period of 44.1 the 23rd frame flips the level and leaves t at 0.95.
            t -= f.period / 2;
            high = !high;
        }
        Put(f, high ? f.full : -f.full, true);
    }
    Close(&f);
}

void RenderTriangle(ProjektInfo* pi, SampleInfo* si, double frequency) {
    RenderFrame f;
    if (!Open(pi, si, frequency, &f)) return;
    const double a = f.full;
    double t = 0.0;
    for (int64_t i = 0; i < f.frames && KeepRunning; ++i) {
        t += 1.0;
        if (t > f.period) t -= f.period;
        // The ramp climbs towards 4a over a period and is folded twice: with a period of 100, t =
        // 25 gives a, 50 gives 2a folded to 0, and 75 gives 3a folded to -a.
        double y = t * 4 * a / f.period;
        if (y > a) y = 2 * a - y;
        if (y < -a) y = -2 * a - y;
        Put(f, std::isfinite(y) ? y : 0.0, true);
    }
    Close(&f);
}

void RenderSine(ProjektInfo* pi, SampleInfo* si, double frequency) {
    RenderFrame f;
    if (!Open(pi, si, frequency, &f)) return;
    const double s = f.isFloat ? 1.0 : 32768.0;
    for (int64_t i = 0; i < f.frames && KeepRunning; ++i) {
        // The phase comes from the frame number, not from a running sum, so rounding does not
        // build up. A period of 0 gives no finite value, and 0 is written.
        const double v = std::sin(static_cast<double>(i) * 6.283185307 / f.period) * s;
        Put(f, std::isfinite(v) ? v : 0.0, true);
    }
    Close(&f);
}

void RenderSaw(ProjektInfo* pi, SampleInfo* si, double frequency, bool down) {
    RenderFrame f;
    if (!Open(pi, si, frequency, &f)) return;
    const double a = f.full;
    double t = 0.0;
    for (int64_t i = 0; i < f.frames && KeepRunning; ++i) {
        double y = t * 2 * a / f.period - a;
        if (!std::isfinite(y)) y = -a;
        Put(f, down ? -y : y, true);
        t = t > f.period ? t + 1 - f.period : t + 1;
    }
    Close(&f);
}

void RenderWhiteNoise(ProjektInfo* pi, SampleInfo* si) {
    RenderFrame f;
    if (!Open(pi, si, 1.0, &f)) return;
    for (int64_t i = 0; i < f.frames && KeepRunning; ++i) {
        const int r = std::rand() & 32767;
        // Maps 0..32767 evenly onto minus to plus full scale, 16383.5 being the middle. One draw
        // serves the whole frame, so two channels get the same noise.
        Put(f, (r - 16383.5) * 0.00006103701895199438 * f.full, false);
    }
    Close(&f);
}

void RenderWaveform(ProjektInfo* pi, SampleInfo* si, int32_t waveform, double frequency) {
    switch (waveform) {
        case kWaveRectangle: RenderRectangle(pi, si, frequency); break;
        case kWaveTriangle: RenderTriangle(pi, si, frequency); break;
        case kWaveSine: RenderSine(pi, si, frequency); break;
        case kWaveSawUp: RenderSaw(pi, si, frequency, false); break;
        case kWaveSawDown: RenderSaw(pi, si, frequency, true); break;
        case kWaveWhiteNoise: RenderWhiteNoise(pi, si); break;
        default: break;
    }
}

void GenerateWaveform(ProjektInfo* pi, int32_t waveform, double frequency) {
    if (!pi) return;
    for (SampleInfo* si = HeadOf<SampleInfo>(&pi->pi_TrackList); si && KeepRunning; si = NextOf(si))
        RenderWaveform(pi, si, waveform, frequency);
    // After an abort the frames already written stay, but no change is counted, no peaks are built
    // and nothing is saved.
    if (!KeepRunning) return;
    FinishGeneratedProject(pi);
}

void FinishGeneratedProject(ProjektInfo* pi) {
    pi->pi_ChangeCount++;
    CalcAllCoarsePeaks(pi, 0, 0, 0);
    // The first sample's storage kind stands for the whole project. pi must not be null here.
    SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
    if (first && (first->si_Flags & 3) == SF_FILE)
        if (auto save = GetAudioFileHooks().saveWaveProjectIfModified) save(pi);
}
