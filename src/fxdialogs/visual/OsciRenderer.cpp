/*
 * Measures stereo audio blocks and paints them as an oscilloscope, a left/right figure, a peak
 * meter, a spectrum or a spectrogram. Feeding and painting meet in two shared OsciAnalysis
 * objects, one for output (type 1) and one for input (type 2): FeedBlock fills their levels,
 * samples and FFT magnitudes, and each OsciRenderer reads the one of its type. The level records
 * are exchanged under levelLock. A renderer needs SetPlotRect before Paint draws anything, and the
 * band pictures show what SumBands last gathered from the FFT. All values are brought to 16-bit
 * units, with 32768 as 0 dB.
 */
#include "fxdialogs/visual/OsciRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "DSP/filters/EqDesign.h"
#include "platform/gfx/Objects.h"

namespace pg = plat::gfx;

namespace {

// The millisecond count is unsigned and wraps. Time differences in this file are therefore taken
// first and then read as signed, which stays right across the wrap.
uint32_t OsciNow() { return VisuMsClock()(); }

// The output side offers all ten slots, the input side just the first five; OsciSlotSettings keeps
// to these limits.
VisuSettings g_osciSlots[2][10];  // input, output
bool g_osciSlotsMade = false;

// One 16-bit value of frame i, channel c, of a block in the given format.
int32_t OsciValue(const uint8_t* b, int32_t i, int32_t c, int32_t format) {
    // Three bytes per value, lowest first. The low byte is dropped and the upper two form the
    // result: 00 00 80 gives -32768.
    if (format == 8) {
        const uint8_t* p = b + (static_cast<size_t>(i) * 2 + c) * 3;
        return static_cast<int16_t>(p[1] | (p[2] << 8));
    }
    if (format == 16) {
        int32_t v;
        // Copied with memcpy because the block need not be aligned for 32-bit access. The upper
        // half is kept: 0x40000000 gives 16384.
        std::memcpy(&v, b + (static_cast<size_t>(i) * 2 + c) * 4, 4);
        return static_cast<int16_t>(v >> 16);
    }
    // Every format other than 8 and 16 is read as plain 16-bit values.
    int16_t v;
    std::memcpy(&v, b + (static_cast<size_t>(i) * 2 + c) * 2, 2);
    return v;
}

// Bytes of one two-channel frame. The sizes must agree with the strides in OsciValue, since byte
// offsets are rounded to whole frames with them.
int32_t OsciFrameBytes(int32_t format) { return format == 8 ? 6 : format == 16 ? 8 : 4; }

}  // namespace

// Returns how many bands lie between two labels, or 0 for no labels on plots under 80 pixels. With
// 50 bands, a width of 200 gives 50 * 0.02 * 6 = 6 and a width of 100 gives 24. The minimum of 1
// keeps the caller's loop moving.
int32_t OsciBandLabelStep(int32_t plotWidth, int32_t bands) {
    if (plotWidth <= 79 || bands <= 0) return 0;
    const int32_t s = plotWidth <= 109 ? 24 : plotWidth < 170 ? 12 : 6;
    return std::max<int32_t>(1, static_cast<int32_t>(std::lround(bands * 0.02 * s)));
}

// 440 gives "440" and 1500 gives "1.5 k". The unit is chosen before rounding, so 999.6 reads
// "1000".
std::string OsciFrequencyText(double hz) {
    char text[32];
    if (hz >= 1000) std::snprintf(text, sizeof text, "%.1f k", hz / 1000.0);
    else std::snprintf(text, sizeof text, "%.0f", hz);
    return text;
}

std::string OsciLevelText(double value) {
    // Written as a negated test so that NaN is caught along with zero and negative values, none of
    // which has a usable logarithm. 16384 gives -6.0.
    if (!(value > 0)) return "";
    char text[32];
    std::snprintf(text, sizeof text, "%4.1f", 20.0 * std::log10(value / 32768.0));
    return text;
}

// Slots count from 1, and a slot outside its side's range gives null. The result points into the
// shared table, so a change made through it is seen by everyone using that slot. The table is
// initialised on the first call.
VisuSettings* OsciSlotSettings(bool output, int32_t slot) {
    if (!g_osciSlotsMade) {
        for (auto& side : g_osciSlots)
            for (VisuSettings& s : side) InitVisuSettings(&s, 2, 0);
        g_osciSlotsMade = true;
    }
    const int32_t max = output ? 10 : 5;
    if (slot < 1 || slot > max) return nullptr;
    return &g_osciSlots[output ? 1 : 0][slot - 1];
}

// ---------------------------------------------------------------------------
// Analysis

OsciAnalysis::OsciAnalysis(int32_t t) : type(t), samples(4096, 0), fft(2050, 0.0f) { Reset(true); }

OsciAnalysis* GetOsciAnalysis(int32_t type) {
    // Both objects are created at the first call and live until the program ends, so callers may
    // keep the pointer and must not delete it.
    static OsciAnalysis output(1), input(2);
    return type == 1 ? &output : type == 2 ? &input : nullptr;
}

// A partial reset restarts the falling level and the RMS but keeps the held peak, the maximum, the
// overs and the half-second window. A full one also drops the samples and the spectrum.
void OsciAnalysis::Reset(bool full) {
    std::lock_guard<std::mutex> guard(levelLock);
    for (OsciLevelRecord& l : levels) {
        if (full) {
            l = OsciLevelRecord{};
            continue;
        }
        l.falling = 0, l.fallingTime = 0;
        l.rms = l.shownRms = l.rmsAverage = 0;
        l.rmsTime = l.shownRmsTime = 0;
        l.sumSquares = l.rmsSum = 0;
        l.rmsCount = l.sampleTotal = 0;
    }
    if (full) {
        std::fill(samples.begin(), samples.end(), 0);
        std::fill(fft.begin(), fft.end(), 0.0f);
        // With spectrumLength 0 Paint draws no spectrum or spectrogram until the next FFT has run.
        sampleCount = fftLength = spectrumLength = 0;
    }
}

// Takes one block's peak in 16-bit units, its sum of squares over 32768 and its frame count.
// Channels other than 0 and 1 are ignored.
void OsciAnalysis::AddPeak(int32_t channel, float p, double sum, int32_t count) {
    if (channel < 0 || channel > 1) return;
    std::lock_guard<std::mutex> guard(levelLock);
    OsciLevelRecord& l = levels[channel];
    const uint32_t t = OsciNow();
    if (p > l.hold) {
        // holdStartValue keeps the peak undecayed; Decay works out the sinking hold from it and
        // from holdStart.
        l.hold = l.holdStartValue = p;
        l.holdStart = t;
    }
    l.maxSinceReset = std::max(l.maxSinceReset, l.hold);
    if (p > l.falling) {
        l.falling = p;
        l.fallingTime = t;
    }
    l.windowMax = std::max(l.windowMax, p);
    l.sampleTotal += count;
    l.sumSquares += sum;
    // Short blocks gather until at least 1024 frames are in, which steadies the RMS. For a
    // constant 16384 each frame adds 8192, and the root of 8192 * 32768 is 16384 again.
    if (l.sampleTotal >= 1024) {
        l.rms = static_cast<float>(std::sqrt(l.sumSquares * 32768.0 / l.sampleTotal));
        l.rmsTime = t;
        l.sumSquares = 0;
        l.sampleTotal = 0;
    }
    // Adds the latest RMS once per call, even when this block did not renew it, so rmsAverage is a
    // mean over calls and not over frames.
    l.rmsSum += l.rms;
    ++l.rmsCount;
    // Closes the window after 500 ms: its maximum becomes windowPeak, which stays steady for the
    // value boxes while the next window gathers.
    if (static_cast<int32_t>(t - (l.windowStart + 500)) >= 0) {
        l.windowPeak = l.windowMax;
        l.windowMax = 0;
        l.rmsAverage = l.rmsCount ? static_cast<float>(l.rmsSum / l.rmsCount) : 0.0f;
        l.rmsSum = 0;
        l.rmsCount = 0;
        l.windowStart = t;
    }
    // Counts blocks that reach full scale in a row. A single one adds nothing, the second adds
    // both, each further one adds 1: a run of three makes three overs.
    if (p >= 32768.0f) {
        ++l.fullRun;
        if (l.fullRun == 2) l.overs += 2;
        else if (l.fullRun > 2) l.overs += 1;
    } else {
        l.fullRun = 0;
    }
}

// A negative `when` means the present time. Without settings, slot 1 of this analysis's own side
// is used.
void OsciAnalysis::Decay(int64_t when, const VisuSettings* s) {
    if (!s) s = OsciSlotSettings(type == 1, 1);
    const uint32_t now = when < 0 ? OsciNow() : static_cast<uint32_t>(when);
    // At least 1, because both are divisors below.
    const double decay = std::max(1, s->peakDecay), down = std::max(1, s->peakHoldDownDecay);
    std::lock_guard<std::mutex> guard(levelLock);
    for (int32_t c = 0; c < channels && c < 2; ++c) {
        OsciLevelRecord& l = levels[c];
        // The factor depends on the time since the last change, and that time is then moved on, so
        // the fall is the same however often this is called: steps of 10 and 20 ms equal one of 30
        // ms.
        l.falling *= static_cast<float>(std::exp(-static_cast<double>(static_cast<int32_t>(now - l.fallingTime)) / decay));
        l.fallingTime = now;
        if (s->peakHold != -1 && l.holdStartValue != 0) {
            // A peakHold of -1 holds for good. Otherwise the hold is computed from the start
            // value, so repeated calls do not compound. With a hold of 1000 ms and a decay of 500,
            // the mark stands at about 37 percent after 1500 ms.
            const int32_t past = static_cast<int32_t>(now - (l.holdStart + static_cast<uint32_t>(s->peakHold)));
            if (past > 0) l.hold = static_cast<float>(l.holdStartValue * std::exp(-past / down));
            // Once both the finished and the running window are silent the mark is dropped
            // altogether instead of creeping towards zero.
            if (l.windowPeak == 0 && l.windowMax == 0) l.hold = l.holdStartValue = 0;
        }
        if (l.rmsTime != 0) {
            // The first measured RMS is shown as it is; later ones are approached gradually.
            if (l.shownRmsTime == 0) {
                l.shownRms = l.rms;
                l.shownRmsTime = now;
            } else if (static_cast<int32_t>(now - l.shownRmsTime) > 0) {
                // The weight comes from the distance between the last measurement and the last
                // update shown. A gap equal to `decay` leaves about 37 percent of the old
                // difference.
                const double gap = std::abs(static_cast<double>(static_cast<int32_t>(l.rmsTime - l.shownRmsTime)));
                l.shownRms = static_cast<float>(l.rms - std::exp(-gap / decay) * (l.rms - l.shownRms));
                l.shownRmsTime = now;
            }
        }
    }
}

// Reads `frames` frames from the start of the block. The scan runs without the lock, which AddPeak
// takes just for the short update.
void OsciAnalysis::FeedPeaks(const void* block, int32_t frames, int32_t format) {
    const uint8_t* b = static_cast<const uint8_t*>(block);
    for (int32_t c = 0; c < 2; ++c) {
        int32_t peak = 0;
        double sum = 0;
        for (int32_t i = 0; i < frames; ++i) {
            const int32_t v = OsciValue(b, i, c, format);
            // The value is already 32 bits wide here, so -32768 becomes 32768 without overflow.
            peak = std::max(peak, std::abs(v));
            // Squares in 16-bit units over 32768: the RMS (the root of 32768 times their
            // mean) comes out in the peaks' 16-bit units.
            sum += static_cast<double>(v) * v / 32768.0;
        }
        AddPeak(c, static_cast<float>(peak), sum, frames);
    }
}

// `offset` is in bytes and is rounded down to a whole frame: 10 becomes 6 with 6-byte frames. The
// block must hold the copied frames from there on. At most 2048 frames are taken, which fills the
// 4096 interleaved values.
void OsciAnalysis::CopySamples(const void* block, int32_t frames, int32_t offset, int32_t format) {
    const int32_t n = std::min(frames, 2048);
    const uint8_t* b = static_cast<const uint8_t*>(block) + (offset / OsciFrameBytes(format)) * OsciFrameBytes(format);
    for (int32_t i = 0; i < n; ++i)
        for (int32_t c = 0; c < 2; ++c) samples[static_cast<size_t>(2 * i + c)] = static_cast<int16_t>(OsciValue(b, i, c, format));
    sampleCount = n;
}

// Mixes the block down to one channel, shapes it with a triangular window and pads it with zeros
// to `length`. The result waits in fft for RunFft.
void OsciAnalysis::PrepareFft(const void* block, int32_t frames, int32_t offset, int32_t length, int32_t format,
                              const VisuSettings* s) {
    length = std::min(length, 2048);
    const uint8_t* b = static_cast<const uint8_t*>(block) + (offset / OsciFrameBytes(format)) * OsciFrameBytes(format);
    // 0x100 takes the left channel, 0x200 the right, 0x300 half their difference, and 0 or missing
    // settings half their sum.
    const uint32_t mode = s ? (s->flags & 0x300) : 0;
    const int32_t n = std::min(frames, length);
    // Makes up for the zero padding: 1024 frames in a length of 2048 are doubled.
    const double g = frames ? static_cast<double>(length) / frames : 1.0;
    const double h = n / 2.0;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t l = OsciValue(b, i, 0, format), r = OsciValue(b, i, 1, format);
        const double v = mode == 0x100 ? l : mode == 0x200 ? r : mode == 0x300 ? (l - r) / 2.0 : (l + r) / 2.0;
        double w = 1.0;
        // Rises from 0 to 1 in the middle and falls again, so the block's ends do not jump. For n
        // = 8 the weights are 0, 0.25, 0.5, 0.75, 1, 0.75, 0.5, 0.25.
        if (h > 0 && i < h) w = 1.0 - (h - i) / h;
        else if (h > 0 && i > n - h) w = 1.0 - (i + h - n) / h;
        fft[static_cast<size_t>(i)] = static_cast<float>(v * g * w);
    }
    // The buffer is reused and still holds the previous spectrum, which must not get into the new
    // transform.
    std::fill(fft.begin() + n, fft.begin() + length, 0.0f);
    fftLength = length;
}

// Does nothing unless `length` is what PrepareFft last set up. The magnitudes replace the samples
// in fft, so every run needs a fresh PrepareFft before it.
void OsciAnalysis::RunFft(int32_t length) {
    if (length != fftLength || length < 2) return;
    std::vector<float> spare(static_cast<size_t>(length) + 2);
    MagnitudeSpectrum(fft.data(), spare.data(), length);
    spectrumLength = length;
}

// A null or empty block leaves the analysis untouched. Otherwise just the parts asked for in the
// request are renewed.
void OsciAnalysis::FeedBlock(const OsciFeedRequest& r) {
    if (!r.block || r.frames <= 0) return;
    if (r.fft) {
        PrepareFft(r.block, r.frames, r.offset, 2048, r.format, r.settings);
        if (std::min(r.frames, 2048) >= 512) RunFft(2048);
    }
    if (r.samples) CopySamples(r.block, r.frames, r.offset, r.format);
    if (r.peaks) FeedPeaks(r.block, r.frames, r.format);
}

// ---------------------------------------------------------------------------
// Renderer

OsciRenderer* OsciRenderer::Create(int32_t slot, int32_t type) {
    auto* r = new OsciRenderer;
    r->slot = slot;
    r->type = type;
    VisuSettings* s = OsciSlotSettings(type == 1, slot);
    // Slot 1 of the output works on the shared settings themselves, so changes there take effect
    // in this renderer. All others get a private copy made now, or the default one if the slot
    // does not exist.
    if (type == 1 && slot == 1 && s) {
        r->settings = s;
    } else {
        if (s) r->copy = *s;
        // The pointer leads into the object itself, so a renderer must not be copied or moved.
        r->settings = &r->copy;
    }
    r->kind = r->settings->type;
    r->fftSize = 2048;
    r->trace.assign(4096, 0);
    // Zero takes the count from the settings. It comes last because the band edges and level
    // colours built there need settings and fftSize.
    r->SetBandCount(0);
    return r;
}

void OsciRenderer::Destroy(OsciRenderer* r) { delete r; }

void OsciRenderer::SetBandCount(int32_t n) {
    if (n <= 0) n = settings->analyzerBands > 0 ? settings->analyzerBands : 1;
    // An unchanged count returns early and so keeps the levels, holds and spectrogram column; a
    // new count starts them all afresh.
    if (n == bandCount) return;
    bandCount = n;
    const size_t m = static_cast<size_t>(n);
    bandEdges.assign(m, 0.0f);
    bandLevels.assign(m, 0.0f);
    bandHoldStartValue.assign(m, 0.0f);
    bandHold.assign(m, 0.0f);
    bandPixels.assign(m, -1);
    bandHoldStart.assign(m, 0);
    column = 0;
    trigger = 0;
    // Set before BuildBandEdges, which derives the width of an FFT bin from it.
    rate = 44100;
    BuildLevelColors();
    BuildBandEdges();
    Reset(true);
}

// Clears what this renderer has drawn and gathered, not the shared analysis. The band holds are
// dropped only on a full reset.
void OsciRenderer::Reset(bool full) {
    OsciAnalysis* a = GetOsciAnalysis(type);
    // Two entries per channel, the last drawn level and RMS pixel; -1 means nothing drawn yet and
    // makes Paint draw the bar from its start.
    levelPixels.assign(static_cast<size_t>(a ? a->channels : 2) * 2, -1);
    std::fill(bandLevels.begin(), bandLevels.end(), 0.0f);
    std::fill(bandPixels.begin(), bandPixels.end(), -1);
    if (full) {
        std::fill(bandHold.begin(), bandHold.end(), 0.0f);
        std::fill(bandHoldStartValue.begin(), bandHoldStartValue.end(), 0.0f);
        std::fill(bandHoldStart.begin(), bandHoldStart.end(), 0u);
    }
    std::fill(trace.begin(), trace.end(), 0);
    tracePoints.clear();
    traceLength = 0;
    painted = false;
}

void OsciRenderer::SetPlotRect(const pg::RECT& r) {
    plot = r;
    const int32_t w = r.right - r.left, h = r.bottom - r.top;
    // Until a rectangle larger than one pixel each way has been given, layoutValid stays unset and
    // Paint draws nothing.
    if (w <= 1 || h <= 1) return;
    gridX = w / 10;
    gridY = kind == 1 ? h / 10 : h / 8;
    // Sample units per pixel. A height of 200 gives 655, so a full-scale sample moves 50 pixels, a
    // quarter of the plot, and the sum of two full-scale channels 100, the whole half.
    divY = std::max(1, 65536 / std::max(1, h / 2));
    divX = std::max(1, 65536 / std::max(1, w / 2));
    centreX = r.left + w / 2;
    centreY = r.top + h / 2;
    layoutValid = true;
}

// Spreads the edges evenly on a logarithmic scale from 40 to 22000 Hz, a ratio of 550. Low bands
// would be narrower than an FFT bin, so they are raised to successive bins and the rest is spread
// again.
void OsciRenderer::BuildBandEdges() {
    const int32_t n = bandCount;
    if (n <= 0) return;
    const double top = 22000.0;
    double ratio = std::pow(10.0, std::log10(550.0) / n);
    double edge = 40.0;
    // With as many bands as bins or more, there are too few bins to give each band its own, so the
    // edges stay purely logarithmic.
    const bool raise = n < fftSize / 2;
    const double bin = static_cast<double>(rate) / fftSize;
    int32_t k = 1;
    while (raise && k * bin < 40.0) ++k;
    for (int32_t i = 0; i < n; ++i) {
        if (i > 0) edge *= ratio;
        // k is the next bin not yet taken. At 44100 Hz and 2048 points a bin is 21.5 Hz wide, so
        // the first edge of 40 is raised to bin 2, at 43.07.
        if (raise && k <= fftSize / 2 + 1) {
            if (edge >= k * bin) {
                while (k * bin < edge) ++k;
            } else {
                edge = k * bin;
                // Spreads the remaining range over the remaining bands, so that raising the low
                // edges does not push the upper ones past 22000.
                ratio = std::pow(top / edge, 1.0 / (n - i));
                while (k * bin <= edge) ++k;
            }
        }
        bandEdges[static_cast<size_t>(i)] = static_cast<float>(edge);
    }
}

double OsciRenderer::MapLevel(double db) const {
    const bool nonlinear = kind == 2 && (settings->flags & 0x4000);
    // Levels above the range give 0 as well as those below it, so callers must limit a level to
    // peakMax first. An empty or reversed range also gives 0.
    if (db < settings->peakMin || db > settings->peakMax || settings->peakMax <= settings->peakMin) return 0.0;
    return VisuLevelShare(db, settings->peakMin, settings->peakMax, nonlinear);
}

void OsciRenderer::BuildLevelColors() {
    levelColors.assign(256, settings->peakColor0);
    // The colours change at -6 dB and just below 0 dB, wherever these points fall in the set
    // range.
    const double f = VisuLevelShare(-6.0, settings->peakMin, settings->peakMax, false);
    const double g = VisuLevelShare(-0.1, settings->peakMin, settings->peakMax, false);
    for (int32_t i = 0; i < 256; ++i) {
        const double e = i / 256.0;
        uint32_t c = e < f ? settings->peakColor0 : e < g ? settings->peakColor1 : settings->peakColor2;
        // Entry 1 already stands for 0.0039, so this catches just entry 0: silence takes the
        // background colour.
        if (e < 0.001) c = settings->backColor;
        levelColors[static_cast<size_t>(i)] = c;
    }
}

// Gathers the magnitudes of an FFT of length `n` into the bands. It must follow the FFT, as Paint
// shows the stored band levels and does not gather them itself.
void OsciRenderer::SumBands(int32_t n, double decay) {
    OsciAnalysis* a = GetOsciAnalysis(type);
    if (!a || bandCount <= 0) return;
    const uint32_t mode = settings->flags & 0x60;
    double acc = 0;
    int32_t bins = 0, band = 0;
    for (int32_t i = 0; i <= n / 2 && band < bandCount; ++i) {
        const double v = a->fft[static_cast<size_t>(i)];
        // Without a mode bit a band takes its strongest bin, with 0x20 alone the mean, otherwise
        // the sum.
        acc = mode ? acc + v : std::max(acc, v);
        ++bins;
        const double upper = static_cast<double>(rate) * (i + 1) / n;
        bool first = true;
        // A band is closed by the bin whose upper limit passes its edge: with 21.5 Hz bins, bin 2
        // ends at 64.6 and closes a band with edge 43.07. Several bands may end in one bin; the
        // later ones copy the first one's level.
        while (band < bandCount && upper > bandEdges[static_cast<size_t>(band)]) {
            float& level = bandLevels[static_cast<size_t>(band)];
            if (first) {
                const double value = mode == 0x20 ? acc / bins : acc;
                // Rises at once but falls by no more than the factor `decay` per call: from 1000
                // with 0.9, a new value of 100 gives 900.
                level = value > level * decay ? static_cast<float>(value) : static_cast<float>(level * decay);
                first = false;
            } else {
                level = bandLevels[static_cast<size_t>(band - 1)];
            }
            ++band;
        }
        // Bins that closed no band stay gathered and count towards the next one.
        if (!first) acc = 0, bins = 0;
    }
    if (!(settings->flags & 0x800)) HoldBands();
}

// Keeps one hold mark per band by the rule Decay uses for the channels: a new maximum restarts it,
// and after peakHold milliseconds it sinks from its start value.
void OsciRenderer::HoldBands() {
    const uint32_t now = OsciNow();
    for (size_t b = 0; b < bandLevels.size(); ++b) {
        if (bandLevels[b] > bandHold[b]) {
            bandHold[b] = bandHoldStartValue[b] = bandLevels[b];
            bandHoldStart[b] = now;
        } else if (settings->peakHold != -1 && bandHoldStartValue[b] != 0) {
            // Time gone since the hold ended; while it is zero or negative the mark stands still.
            const int32_t past = static_cast<int32_t>(now - bandHoldStart[b] - static_cast<uint32_t>(settings->peakHold));
            if (past > 0)
                bandHold[b] = static_cast<float>(bandHoldStartValue[b] * std::exp(-past / std::max(1.0, 1.0 * settings->peakHoldDownDecay)));
            if (bandLevels[b] == 0) bandHold[b] = bandHoldStartValue[b] = 0;
        }
    }
}

namespace {

// The small font of the scales and value boxes, selected for the life of the object.
struct OsciSmallFont {
    explicit OsciSmallFont(pg::DC* dc) : dc(dc), font("MS Sans Serif", -9, pg::FW_NORMAL) {
        old = dc->SelectObject(&font);
        dc->SetBkMode(pg::TRANSPARENT);
    }
    // This body runs before the member font is destroyed, so the font is no longer selected when
    // it goes. The transparent text mode stays set.
    ~OsciSmallFont() { dc->SelectObject(old); }
    pg::DC* dc;
    pg::Font font;
    pg::HFONT old;
};

// The former pen is selected again before the local one is destroyed at the end of the function.
void OsciLine(pg::DC* dc, uint32_t colour, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    pg::Pen pen(pg::PS_SOLID, 1, colour);
    pg::HPEN old = dc->SelectObject(&pen);
    dc->MoveTo(x0, y0);
    dc->LineTo(x1, y1);
    dc->SelectObject(old);
}

constexpr uint32_t kOsciBoxGrey = 0xC0C0C0;  // red, green and blue 192
// Scale texts stand outside the plot on the window's grey: drawn dark to be read.
constexpr uint32_t kOsciLabelColour = 0x000000;

}  // namespace

void OsciRenderer::DrawLevelScale(pg::DC* dc, bool horizontal) {
    const int32_t w = plot.right - plot.left, h = plot.bottom - plot.top;
    const int32_t length = horizontal ? w : h;
    const int32_t range = std::max(1, settings->peakMax - settings->peakMin);
    if (length <= 0) return;
    // Below 2.5 pixels per dB the labels would crowd: 60 dB on 140 pixels is 2.3 and gives steps
    // of 10.
    const int32_t step = static_cast<double>(length) / range < 2.5 ? 10 : 5;
    OsciSmallFont font(dc);
    dc->SetTextColor(kOsciLabelColour);
    int32_t free = plot.right + 2;  // horizontal labels go from the top of the scale leftwards
    for (int32_t db = settings->peakMax; db >= settings->peakMin; --db) {
        // Walking every whole dB and keeping the multiples puts the labels on round values for any
        // peakMax: from 6 with step 5 they are 5, 0, -5.
        if (db % step != 0) continue;
        // Must be the same choice as in MapLevel, or the marks would not stand where the bars
        // reach.
        const bool nonlinear = kind == 2 && (settings->flags & 0x4000);
        const int32_t at = static_cast<int32_t>(VisuLevelShare(db, settings->peakMin, settings->peakMax, nonlinear) * length);
        char text[16];
        std::snprintf(text, sizeof text, db == 0 ? "%d dB" : "%d", db);
        const pg::SIZE size = dc->GetTextExtent(text);
        if (horizontal) {
            const int32_t x = plot.left + at;
            OsciLine(dc, kOsciLabelColour, x, plot.bottom, x, plot.bottom + 3);
            // Centres the text on its mark but keeps it within the plot. The inner maximum covers
            // text wider than the plot, where std::clamp would otherwise get its limits in the
            // wrong order.
            const int32_t tx = std::clamp(x - static_cast<int32_t>(size.cx) / 2, plot.left,
                                          std::max(plot.left, plot.right - static_cast<int32_t>(size.cx)));
            if (tx + size.cx + 2 > free) continue;  // would touch the label to its right
            dc->TextOut(tx, plot.bottom + 3, text);
            free = tx;
        } else {
            const int32_t y = plot.bottom - at;
            OsciLine(dc, kOsciLabelColour, plot.right, y, plot.right + 3, y);
            const int32_t ty = std::clamp(y - static_cast<int32_t>(size.cy) / 2, plot.top,
                                          std::max(plot.top, plot.bottom - static_cast<int32_t>(size.cy)));
            dc->TextOut(plot.right + 4, ty, text);
        }
    }
}

void OsciRenderer::DrawFrequencyLabels(pg::DC* dc, double pixelsPerBand) {
    const int32_t w = plot.right - plot.left;
    const int32_t k = OsciBandLabelStep(w, bandCount);
    if (k <= 0) return;
    // Zero or less asks for the width to be derived from the plot, which is how DrawScales calls
    // it.
    if (pixelsPerBand <= 0) pixelsPerBand = std::max(static_cast<double>(w) / bandCount, 0.00001);
    OsciSmallFont font(dc);
    dc->SetTextColor(kOsciLabelColour);
    int32_t previousEnd = plot.left - 1;
    for (int32_t b = 0; b < bandCount; b += k) {
        const std::string text = OsciFrequencyText(bandEdges[static_cast<size_t>(b)]);
        const int32_t x = plot.left + static_cast<int32_t>(b * pixelsPerBand);
        const int32_t width = static_cast<int32_t>(dc->GetTextExtent(text).cx);
        // The row ends at the first label that would pass the right edge, while one that merely
        // touches its left neighbour is skipped and the next is tried.
        if (x + 1 + width > plot.right) break;
        if (x <= previousEnd) continue;
        dc->TextOut(x + 1, plot.bottom + 1, text);
        OsciLine(dc, kOsciLabelColour, x, plot.bottom, x, plot.bottom + 3);
        previousEnd = x + 1 + width;
    }
}

// Labels the spectrogram's rows from the bottom upwards, with band frequencies or with whole kHz.
// `rowHeight` serves the bands and `n`, the FFT length, the linear rows.
void OsciRenderer::DrawRowLabels(pg::DC* dc, double rowHeight, int32_t n) {
    OsciSmallFont font(dc);
    dc->SetTextColor(kOsciLabelColour);
    const int32_t textHeight = static_cast<int32_t>(dc->GetTextExtent("8").cy);
    // One text height below the plot, so the first label, centred on the bottom edge, is not taken
    // for an overlap.
    int32_t previousTop = plot.bottom + textHeight;
    auto label = [&](int32_t y, const std::string& text) {
        const int32_t top = y - textHeight / 2;
        if (top + textHeight > previousTop || top < plot.top) return;
        dc->TextOut(plot.right + 1, top, text);
        previousTop = top;
    };
    if (settings->flags & 0x10) {
        for (int32_t b = 0; b < bandCount; ++b)
            label(plot.bottom - static_cast<int32_t>(b * rowHeight), OsciFrequencyText(bandEdges[static_cast<size_t>(b)]));
        return;
    }
    if (n <= 0 || rate <= 0) return;
    // Goes up to half the sample rate, where the spectrum ends: at 44100 the last is 22 kHz.
    for (int32_t khz = 1; khz * 2000 <= rate; ++khz) {
        char text[16];
        std::snprintf(text, sizeof text, "%d kHz", khz);
        // One pixel row per bin: 1 kHz with 2048 points at 44100 lies in row 46.
        const int32_t row = static_cast<int32_t>(static_cast<int64_t>(khz) * 1000 * n / rate);
        if (row >= plot.bottom - plot.top) break;
        label(plot.bottom - row, text);
    }
}

// Heads the boxes filled by DrawPeakValues: "Akt" stands at the windowPeak side and "Max" at the
// maxSinceReset side, so both methods must keep the same layout.
void OsciRenderer::DrawValueBoxLabels(pg::DC* dc, bool horizontal) {
    OsciSmallFont font(dc);
    dc->SetTextColor(0x000000);
    auto box = [&](int32_t x, int32_t y0, int32_t y1, const char* text) {
        const pg::RECT r{x, y0, x + 22, y1};
        dc->FillSolidRect(&r, kOsciBoxGrey);
        pg::RECT t = r;
        dc->DrawText(text, -1, &t, pg::DT_CENTER | pg::DT_SINGLELINE | pg::DT_VCENTER | pg::DT_NOPREFIX);
    };
    if (horizontal) {
        box(plot.left - 22, plot.top - 10, plot.top, "Akt");
        box(plot.right, plot.top - 10, plot.top, "Max");
    } else {
        box(plot.left - 22, plot.bottom, plot.bottom + 10, "Akt");
        box(plot.left - 22, plot.top - 10, plot.top, "Max");
    }
}

// Works on the caller's copy of the levels, so no lock is held while text is drawn.
void OsciRenderer::DrawPeakValues(pg::DC* dc, const OsciLevelRecord* levels, int32_t channels, bool horizontal) {
    if (channels <= 0) return;
    OsciSmallFont font(dc);
    dc->SetTextColor(0x000000);
    const int32_t textHeight = static_cast<int32_t>(dc->GetTextExtent("+88.8").cy);
    const int32_t textWidth = static_cast<int32_t>(dc->GetTextExtent("+88.8").cx);
    const int32_t span = horizontal ? plot.bottom - plot.top : plot.right - plot.left;
    auto box = [&](pg::RECT r, uint32_t colour, const std::string& text, bool fits) {
        dc->FillSolidRect(&r, colour);
        if (fits && !text.empty())
            dc->DrawText(text, &r, pg::DT_CENTER | pg::DT_SINGLELINE | pg::DT_VCENTER | pg::DT_NOPREFIX);
    };
    for (int32_t c = 0; c < channels; ++c) {
        const OsciLevelRecord& l = levels[c];
        // The last channel reaches one pixel past the span to cover the rounding rest: a span of
        // 101 with two channels gives 0-50 and 50-102.
        const int32_t a0 = c * span / channels, a1 = c + 1 == channels ? span + 1 : (c + 1) * span / channels;
        const uint32_t maxColour = l.overs > 0 ? 0x0000FF : kOsciBoxGrey;  // red 255 with overs
        if (horizontal) {
            // Without room for the text the box is still filled, which wipes out an older value.
            const bool fits = a1 - a0 >= textHeight;
            box({plot.left - 22, plot.top + a0, plot.left, plot.top + a1}, kOsciBoxGrey, OsciLevelText(l.windowPeak), fits);
            box({plot.right + 2, plot.top + a0, plot.right + 22, plot.top + a1}, maxColour, OsciLevelText(l.maxSinceReset), fits);
        } else {
            const bool fits = a1 - a0 > textWidth;
            box({plot.left + a0, plot.bottom + 1, plot.left + a1, plot.bottom + 11}, kOsciBoxGrey, OsciLevelText(l.windowPeak), fits);
            if (plot.top - 10 >= 14)
                box({plot.left + a0, plot.top - 10, plot.left + a1, plot.top - 1}, maxColour, OsciLevelText(l.maxSinceReset), fits);
        }
    }
    if (!(settings->flags & 0x2000)) return;
    if (horizontal) {
        std::string line = "RMS: ";
        for (int32_t c = 0; c < channels; ++c) {
            if (c) line += ", ";
            line += levels[c].rmsAverage > 0 ? OsciLevelText(levels[c].rmsAverage) : std::string();
        }
        pg::RECT r{plot.left, plot.top - 10, plot.right, plot.top};
        // A line too wide for the plot is left out whole rather than cut off.
        if (static_cast<int32_t>(dc->GetTextExtent(line).cx) < r.right - r.left) {
            dc->FillSolidRect(&r, kOsciBoxGrey);
            dc->DrawText(line, &r, pg::DT_CENTER | pg::DT_SINGLELINE | pg::DT_VCENTER | pg::DT_NOPREFIX);
        }
        return;
    }
    const int32_t lines = channels + 1;
    // Needs room for the heading and one row per channel; otherwise the column is not drawn at
    // all.
    if (lines * textHeight >= plot.bottom - plot.top) return;
    const pg::RECT column{plot.left - 23, plot.top, plot.left, plot.bottom};
    dc->FillSolidRect(&column, kOsciBoxGrey);
    const int32_t top = plot.top + (plot.bottom - plot.top - lines * textHeight) / 2;
    dc->TextOut(plot.left - 23, top, "RMS");
    for (int32_t c = 0; c < channels; ++c)
        if (levels[c].rmsAverage > 0) dc->TextOut(plot.left - 23, top + (c + 1) * textHeight, OsciLevelText(levels[c].rmsAverage));
}

// `clear` is false when the scale goes over bars already drawn, as in the peak meter. Flag 0x2
// switches all scales on.
void OsciRenderer::DrawScales(pg::DC* dc, bool clear) {
    if (clear) dc->FillSolidRect(&plot, settings->backColor);
    if (!(settings->flags & 0x2)) return;
    if (kind == 2) {
        DrawLevelScale(dc, Horizontal());
        return;
    }
    if (kind == 3) {
        DrawLevelScale(dc, false);
        if (settings->flags & 0x10) DrawFrequencyLabels(dc, 0);
        return;
    }
    if (kind != 0 && kind != 1) return;
    pg::Pen pen(pg::PS_SOLID, 1, settings->gridColor);
    pg::HPEN old = dc->SelectObject(&pen);
    // Must match the divisors of gridY in SetPlotRect, or the lines would not fill the plot.
    const int32_t lines = kind == 1 ? 10 : 8;
    // gridY is 0 on very low plots, where all lines would fall on the top edge.
    for (int32_t i = 1; i < lines && gridY > 0; ++i) {
        dc->MoveTo(plot.left, plot.top + i * gridY);
        dc->LineTo(plot.right, plot.top + i * gridY);
    }
    for (int32_t i = 1; i < 10 && gridX > 0; ++i) {
        dc->MoveTo(plot.left + i * gridX, plot.top);
        dc->LineTo(plot.left + i * gridX, plot.bottom);
    }
    if (kind == 1) {
        // The diagonals and the sides' letters.
        dc->MoveTo(plot.left, plot.top);
        dc->LineTo(plot.right, plot.bottom);
        dc->MoveTo(plot.left, plot.bottom);
        dc->LineTo(plot.right, plot.top);
    }
    dc->SelectObject(old);
    OsciSmallFont font(dc);
    if (kind == 1) {
        dc->SetTextColor(settings->gridColor);
        dc->TextOut(plot.left + 10, plot.top + 1, "L");
        dc->TextOut(plot.right - 10 - static_cast<int32_t>(dc->GetTextExtent("R").cx), plot.top + 1, "R");
        return;
    }
    // The oscilloscope's level lines right of the plot (line 0 is the top edge).
    for (const OsciGridLabel& l : OsciScopeLabels(settings->peakMax)) {
        const int32_t y = plot.top + l.line * gridY;
        const pg::SIZE size = dc->GetTextExtent(l.text);
        // Two pixels right of the plot, or as far left as keeps it inside the
        // layout's 20-pixel margin.
        const int32_t x = std::min(plot.right + 2, plot.right + 20 - static_cast<int32_t>(size.cx));
        dc->SetTextColor(kOsciLabelColour);
        dc->TextOut(x, y - static_cast<int32_t>(size.cy) / 2, l.text);
    }
}

std::vector<OsciGridLabel> OsciScopeLabels(int32_t peakMax) {
    if (peakMax == 6) return {{2, "0 db"}, {3, "-6 db"}, {5, "-6 db"}, {6, "0 db"}};
    if (peakMax == 0) return {{2, "-6 db"}, {6, "-6 db"}};
    return {};
}

// Limits painting to one picture per 30 ms; a reset clears `painted` and lets the next one through
// at once.
bool OsciRenderer::PaintDue() const {
    return !painted || static_cast<int32_t>(OsciNow() - lastPaint) >= 30;
}

void OsciRenderer::Paint(pg::DC* dc, int32_t count) {
    const uint32_t now = OsciNow();
    if (!PaintDue()) return;
    OsciAnalysis* a = GetOsciAnalysis(type);
    if (!a || !layoutValid) return;
    // Set after the layout check, so a call refused there does not start the 30 ms wait.
    lastPaint = now;
    // The first paint after a reset or a layout draws whole; the peak meter's later ones
    // repaint each bar only from its lowest point that can have changed.
    const bool full = !painted;
    painted = true;
    const int32_t w = plot.right - plot.left, h = plot.bottom - plot.top;
    if (kind == 0 || kind == 1) {
        count = std::min(count, a->sampleCount);
        int32_t start = 0;
        // A rising crossing: the first negative value, then the first positive one after it.
        int32_t i = 0;
        while (i < count && a->samples[static_cast<size_t>(2 * i)] >= 0) ++i;
        while (i < count && a->samples[static_cast<size_t>(2 * i)] <= 0) ++i;
        // Starting at a crossing makes a steady tone stand still from paint to paint. Without one
        // the trace starts at frame 0.
        if (i < count) start = i;
        else trigger = 2;
        DrawScales(dc, true);
        if (kind == 0) {
            if (start >= 100 && trigger != 1) return;
            // Doubles the height when the scale ends at 0 dB: on 200 pixels a sample of 16384 then
            // moves 50 pixels instead of 25.
            const int32_t factor = settings->peakMax == 0 ? 2 : 1;
            pg::Pen pen(pg::PS_SOLID, 1, settings->waveColor);
            pg::HPEN old = dc->SelectObject(&pen);
            const int32_t n = std::min(w, count - start);
            for (int32_t x = 0; x < n; ++x) {
                const int16_t v = a->samples[static_cast<size_t>(2 * (start + x))];
                trace[static_cast<size_t>(x)] = v;
                const int32_t y = std::clamp(centreY - v / divY * factor, plot.top, plot.bottom - 1);
                if (x == 0) dc->MoveTo(plot.left, y);
                else dc->LineTo(plot.left + x, y);
                // Flag 0x4 thickens the line by a second pixel below each point.
                if (settings->flags & 0x4) dc->SetPixel(plot.left + x, std::min(y + 1, plot.bottom - 1), settings->waveColor);
            }
            traceLength = std::max(n, 0);
            dc->SelectObject(old);
        } else {
            for (int32_t k = 0; k < count; ++k) {
                const int32_t l = a->samples[static_cast<size_t>(2 * k)], r = a->samples[static_cast<size_t>(2 * k + 1)];
                // Equal channels give a vertical line, opposite ones a horizontal line, and a
                // single channel runs along the diagonal towards its own letter.
                const int32_t x = centreX + (r - l) / divX, y = centreY - (l + r) / divY;
                if (x >= plot.left && x < plot.right && y >= plot.top && y < plot.bottom)
                    dc->SetPixel(x, y, settings->waveColor);
            }
        }
        return;
    }
    if (kind == 2) {
        // Called from the paint so that the levels sink with time even when no new blocks arrive.
        a->Decay(now, settings);
        if (full) dc->FillSolidRect(&plot, settings->backColor);
        const bool across = Horizontal();
        const int32_t chans = std::min(a->channels, 2);
        const int32_t span = across ? h : w, length = across ? w : h;
        OsciLevelRecord shown[2];
        {
            // Copied under the lock, so the slow drawing does not hold up the thread that feeds
            // levels.
            std::lock_guard<std::mutex> guard(a->levelLock);
            shown[0] = a->levels[0], shown[1] = a->levels[1];
        }
        // Each bar from its start: the level in the level colours of the heights it
        // passes, the tip at the level, the hold mark three pixels wide (in the level
        // colour of its height, or the back with the hold hidden) and, with "Show RMS",
        // a 2-pixel RMS mark; the rest is the back.
        const bool rms = (settings->flags & 0x2000) != 0, holdShown = !(settings->flags & 0x800);
        const pg::COLORREF tip = pg::RGB(127, 127, 0);
        const auto at = [&](float v, int32_t highest) {
            if (v <= 0) return 0;
            // Limited to peakMax first, as MapLevel would turn a louder value into 0 and empty the
            // bar.
            const double db = 20.0 * std::log10(v / 32768.0);
            return std::clamp(static_cast<int32_t>(MapLevel(std::min(db, 1.0 * settings->peakMax)) * length), 0, highest);
        };
        const auto colourAt = [&](int32_t p) {
            return levelColors[static_cast<size_t>(std::clamp(p * 256 / std::max(1, length), 0, 255))];
        };
        for (int32_t c = 0; c < chans; ++c) {
            const OsciLevelRecord& l = shown[c];
            const int32_t level = at(l.falling, length - 2), hold = at(l.hold, length - 1);
            const int32_t rmsAt = rms ? at(l.shownRms, length - 1) : 0;
            const int32_t a0 = c * span / chans + 1, a1 = (c + 1) * span / chans - 1;
            // The first match wins: the RMS mark covers everything, and the bar and its tip cover
            // a hold mark that lies under them.
            const auto pixel = [&](int32_t p) -> pg::COLORREF {
                if (rms && rmsAt > 0 && (p == rmsAt || p == rmsAt + 1)) return settings->rmsColor;
                if (p < level) return colourAt(p);
                if (p == level) return tip;
                if (p >= hold - 1 && p <= hold + 1) return holdShown ? colourAt(p) : settings->backColor;
                return settings->backColor;
            };
            // The last drawn level and RMS pixels: below the lower of them and the new
            // ones nothing can have changed.
            int32_t& lastLevel = levelPixels[static_cast<size_t>(2 * c)];
            int32_t& lastRms = levelPixels[static_cast<size_t>(2 * c + 1)];
            int32_t from = 0;
            // From level 80 down to 60, with RMS marks at 40 and 42, drawing starts at 40. If a
            // former position is missing or 0, the whole bar is drawn.
            if (!full && !rms && lastLevel > 0) from = std::min(level, lastLevel);
            if (!full && rms && lastLevel > 0 && lastRms > 0) from = std::min({level, lastLevel, rmsAt, lastRms});
            // Neighbouring pixels of one colour are joined into a single fill, which saves many
            // small drawing calls.
            for (int32_t p = from; p < length;) {
                const pg::COLORREF colour = pixel(p);
                int32_t n = 1;
                while (p + n < length && pixel(p + n) == colour) ++n;
                if (across) dc->FillSolidRect(plot.left + p, plot.top + a0, n, a1 - a0, colour);
                else dc->FillSolidRect(plot.left + a0, plot.bottom - p - n, a1 - a0, n, colour);
                p += n;
            }
            lastLevel = level, lastRms = rmsAt;
        }
        // The level scale over the bars on every paint, then the value boxes.
        DrawScales(dc, false);
        if (settings->flags & 0x400) {
            DrawValueBoxLabels(dc, across);
            DrawPeakValues(dc, shown, chans, across);
        }
        return;
    }
    if (a->spectrumLength <= 0) return;
    const int32_t n = a->spectrumLength;
    // The magnitude counts double, so 16384 is 0 dB and 8192 about -6 dB. Zero is given -1000 dB,
    // which the limit turns into 0.
    auto shareOf = [&](double magnitude) {
        const double db = magnitude > 0 ? 20.0 * std::log10(2.0 * magnitude / 32768.0) : -1000.0;
        return std::clamp((db - settings->peakMin) / std::max(1, settings->peakMax - settings->peakMin), 0.0, 1.0);
    };
    if (kind == 3 && !(settings->flags & 0x10)) {
        // Linear frequencies: each column (one per FFT bin) is painted whole on every
        // paint: the signal colour up to its level, above it the back, or the grid colour
        // in the columns of every 2 kHz.
        const int32_t columns = std::min(w, n / 2);
        int32_t nextGrid = 1;
        // At 44100 Hz and 2048 points the first grid column, 2 kHz, is 92.
        int32_t gridColumn = static_cast<int32_t>(static_cast<int64_t>(2000) * nextGrid * n / std::max(1, rate));
        for (int32_t i = 0; i < columns; ++i) {
            const int32_t top = static_cast<int32_t>(shareOf(a->fft[static_cast<size_t>(i)]) * h);
            const bool grid = i == gridColumn;
            if (grid) gridColumn = static_cast<int32_t>(static_cast<int64_t>(2000) * ++nextGrid * n / std::max(1, rate));
            dc->FillSolidRect(plot.left + i, plot.bottom - top, 1, top, settings->waveColor);
            dc->FillSolidRect(plot.left + i, plot.top, 1, h - top, grid ? settings->gridColor : settings->backColor);
            if (grid && (settings->flags & 0x2)) {
                char text[16];
                // nextGrid has already moved on to the following line, hence the minus 1: the
                // first label reads "2 k".
                std::snprintf(text, sizeof text, "%d k", 2 * (nextGrid - 1));
                OsciSmallFont font(dc);
                dc->SetTextColor(kOsciLabelColour);
                dc->TextOut(plot.left + i, plot.bottom + 2, text);
            }
        }
        if (settings->flags & 0x2) DrawLevelScale(dc, false);
        return;
    }
    if (kind == 3) {
        dc->FillSolidRect(&plot, settings->backColor);
        const bool bands = settings->flags & 0x10;
        const int32_t columns = bands ? bandCount : std::min(w, n / 2);
        const double width = bands ? std::max(1.0 * w / std::max(1, bandCount), 0.00001) : 1.0;
        for (int32_t i = 0; i < columns; ++i) {
            // The small floor keeps the logarithm finite for a silent band. Dividing by 16384
            // gives the same scale as the doubled magnitude in shareOf.
            const double v = bands ? std::clamp((20.0 * std::log10(std::max(1e-9f, bandLevels[static_cast<size_t>(i)]) / 16384.0) -
                                                 settings->peakMin) / std::max(1, settings->peakMax - settings->peakMin), 0.0, 1.0)
                                   : shareOf(a->fft[static_cast<size_t>(i)]);
            const int32_t top = static_cast<int32_t>(v * h);
            // Leaves one pixel between bars but keeps each at least one wide: a width of 5 fills
            // pixels 0 to 3, then 5 to 8.
            const int32_t x0 = plot.left + static_cast<int32_t>(i * width), x1 = std::max(x0 + 1, plot.left + static_cast<int32_t>((i + 1) * width) - (bands ? 1 : 0));
            dc->FillSolidRect(x0, plot.bottom - top, x1 - x0, top, settings->waveColor);
        }
        if (!bands) {
            // The columns of every 2 kHz stay in the grid colour above the levels.
            for (int32_t k = 1;; ++k) {
                const int32_t col = static_cast<int32_t>(static_cast<int64_t>(2000) * k * n / std::max(1, rate));
                if (col >= columns) break;
                const int32_t top = static_cast<int32_t>(shareOf(a->fft[static_cast<size_t>(col)]) * h);
                dc->FillSolidRect(plot.left + col, plot.top, 1, h - top, settings->gridColor);
                if (settings->flags & 0x2) {
                    char text[16];
                    std::snprintf(text, sizeof text, "%d k", 2 * k);
                    OsciSmallFont font(dc);
                    dc->SetTextColor(kOsciLabelColour);
                    dc->TextOut(plot.left + col, plot.bottom + 2, text);
                }
            }
        }
        return;
    }
    // Spectrogram: one column per paint; rows are the bands or the FFT bins.
    if (column >= w) column = 0;
    const int32_t x = plot.left + column;
    const bool bands = (settings->flags & 0x10) && bandCount > 0;
    const double rowHeight = bands ? std::max(static_cast<double>(h) / bandCount, 0.00001) : 1.0;
    auto colourOf = [&](double v) { return levelColors[static_cast<size_t>(std::clamp(static_cast<int32_t>(v * 256), 0, 255))]; };
    if (bands) {
        int32_t below = plot.bottom;  // the top of the row below
        for (int32_t r = 0; r < bandCount; ++r) {
            const float level = bandLevels[static_cast<size_t>(r)];
            const double v = level > 0 ? std::clamp((20.0 * std::log10(level / 16384.0) - settings->peakMin) /
                                                        std::max(1, settings->peakMax - settings->peakMin), 0.0, 1.0)
                                       : 0.0;
            // Each top is rounded from the bottom edge, so rows join without gaps: a row height of
            // 2.5 gives tops 3, 5 and 8 pixels up. Rows thinner than a pixel may vanish.
            const int32_t top = std::max(plot.top, plot.bottom - static_cast<int32_t>((r + 1) * rowHeight + 0.5));
            if (below > top) dc->FillSolidRect(x, top, 1, below - top, colourOf(v));
            below = top;
        }
    } else {
        for (int32_t y = 0; y < h && y <= n / 2; ++y)
            dc->SetPixel(x, plot.bottom - 1 - y, colourOf(shareOf(a->fft[static_cast<size_t>(y)])));
    }
    ++column;
    // Marks where the next paint will write; that paint covers the marker again.
    if (column < w) dc->FillSolidRect(plot.left + column, plot.top, 1, h, settings->peakColor2);
    if (settings->flags & 0x2) DrawRowLabels(dc, rowHeight, n);
}
