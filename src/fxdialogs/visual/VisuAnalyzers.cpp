// The analyzers: pulls from the feed and the analysis of each kind.
#include "fxdialogs/visual/VisuAnalyzers.h"

#include <algorithm>
#include <cmath>

#include "DSP/fft/FftServices.h"
#include "DSP/fft/WindowFunctions.h"
#include "DSP/pitch/PitchMarks.h"
#include "DSP/stretch/beat/BeatAnalysis.h"
#include "fxdialogs/visual/VisualFeed.h"
#include "platform/os/threads/Clock.h"

namespace {
constexpr double kPi = 3.14159265358979323846;

// Results below 1e-10 become exactly 0, so the smoothed values that are fed back through here end
// at zero instead of trailing off in ever smaller fractions.
float Limit01(double v) {
    v = std::clamp(v, 0.0, 1.0);
    return v < 1e-10 ? 0.0f : static_cast<float>(v);
}
}  // namespace

// Returns a reference, so a caller can put another clock in place. Both level ballistics calls
// take their time from it, which lets decay and hold run on a supplied time.
std::function<uint32_t()>& VisuMsClock() {
    static std::function<uint32_t()> clock = [] { return plat::os::GetTickCount(); };
    return clock;
}

// Weight of a new value in a one-pole smoother, from a rate and a time in ms. At 44100 and 2500 ms
// the exponent is -2.2 * 0.04535 / 2500, giving about 0.00004. A rate or time of zero or less
// falls back to 44100 or 5000 ms, which also keeps the divisions defined.
double SmoothingCoefficient(double rate, double ms) {
    if (rate <= 0) rate = 44100;
    if (ms <= 0) ms = 5000;
    return 1.0 - std::exp(-2.2 * (1000.0 / (rate * 0.5)) / ms);
}

// ---------------------------------------------------------------------------
// Base

void VisuAnalyzer::Init(uint32_t st, int32_t frames, int32_t ch, int32_t) {
    status = st;
    channels = ch <= 0 ? 2 : ch;
    // The buffer is reallocated, and so zeroed, only when its total size changes. A frame count of
    // zero or less keeps the earlier buffer and block size.
    if (frames > 0 && static_cast<size_t>(frames) * static_cast<size_t>(channels) != buffer.size())
        buffer.assign(static_cast<size_t>(frames) * static_cast<size_t>(channels), 0.0f);
    if (frames > 0) framesPerRead = frames;
}

// Bits 4 to 7 of the status are cleared before the feed is asked, so nothing in them carries over
// from an earlier read when the Pull loops test the status. Without a feed or a buffer it returns
// 0, which the callers treat as no data.
int32_t VisuAnalyzer::Read() {
    status &= ~0xF0u;
    if (!feed || buffer.empty() || framesPerRead <= 0) return 0;
    return feed->ReadFrames(this, buffer.data(), channels, framesPerRead);
}

// ---------------------------------------------------------------------------
// Oscilloscope and phase: the newest block of frames.

bool VisuAnalOsci::Pull() {
    if (!(status & kAnalyzerSnapshot) || !feed || feed->Channels() < 1 || channels < 1) return false;
    const int32_t got = Read();
    // A read that ends caught up still counts as a successful pull but leaves the stored count as
    // it was. Compute uses that count to decide how much it may copy.
    if (got > 0 && !(status & kReadCaughtUp)) snapshotCount = got;
    return got > 0;
}

// expectedFrames works both ways: on entry the room in frames, on return the frames delivered.
// With 1024 stereo frames held and room for 512, it copies 1024 floats and leaves 512 there. The
// target must hold expectedFrames times the analyzer's channels.
bool VisuAnalOsci::Compute(VisuDataRequest& r, FeedCursor*) {
    if (r.kind != code_ || !r.samples || snapshotCount <= 0) return false;
    const int32_t n = std::min(snapshotCount, r.expectedFrames);
    std::copy(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n) * channels, r.samples);
    r.expectedFrames = n;
    return n > 0;
}

// ---------------------------------------------------------------------------
// Level ballistics of meters and spectrum bands

void LevelBallistics(float* states, int32_t count, bool fromSamples, const VisuAnalysisSettings& s, uint32_t now) {
    const double t = now;
    for (int32_t c = 0; c < count; ++c) {
        // Each channel or band owns 26 floats. 1 and 3 are the current maximum and minimum, 2 and
        // 4 those since a full reset, 5 the current level, 7 the smoothed mean square. 14 to 16
        // are the falling peak's start, value and time, 17 to 19 the same for the held peak. 8 to
        // 13 serve the 500 ms summary and 23 to 25 count full-scale samples. The pulls, the
        // ballistics and the Compute methods all rely on these positions.
        float* st = states + static_cast<size_t>(c) * 26;
        if (fromSamples) {
            st[5] = std::max(std::fabs(st[1]), std::fabs(st[3]));
            st[6] = std::max(std::fabs(st[2]), std::fabs(st[4]));
        }
        const float v = st[5];
        st[11] += std::sqrt(st[7]);
        st[12] += 1;
        // The fall is worked out from the start value and the time elapsed, not from the last
        // result, so the calling interval does not change its speed. From 0.8 with a peakDecay of
        // 1000, it stands at 0.8 * exp(-0.5), about 0.49, after 500 ms. A level that reaches the
        // falling value starts it anew.
        if (st[15] > v) {
            st[15] = static_cast<float>(st[14] * std::exp(-(t - st[16]) / std::max(1, s.peakDecay)));
        } else {
            st[14] = st[15] = v;
            st[16] = static_cast<float>(t);
        }
        // A peakHold of -1 keeps the held peak until a level at least as high arrives. Otherwise
        // it stands for peakHold ms and then falls: set at 5000 with a hold of 1000, it starts to
        // drop after 6000.
        if (st[18] > v && s.peakHold != -1 && st[17] != 0) {
            if (s.peakHold + st[19] < t) {
                st[18] = static_cast<float>(st[17] * std::exp(-(t - (s.peakHold + st[19])) /
                                                             std::max(1, s.peakHoldDownDecay)));
                // When neither the finished 500 ms window nor the running one has seen any level,
                // the held peak goes straight to 0, which ends its exponential tail.
                if (st[8] == 0 && st[9] == 0) st[17] = st[18] = 0;
            }
        } else if (st[18] <= v) {
            st[17] = st[18] = v;
            st[19] = static_cast<float>(t);
        }
        st[9] = std::max(st[9], v);
        // Twice a second the highest level and the mean of the RMS values are published, and their
        // collectors start again. After a full reset the due time is 0, so the first call
        // publishes at once.
        if (t >= st[13]) {
            st[8] = st[9];
            st[9] = 0;
            if (st[12] > 0) {
                st[10] = st[11] / st[12];
                st[11] = st[12] = 0;
            }
            st[13] = static_cast<float>(t + 500);
        }
    }
}

// ---------------------------------------------------------------------------
// Peak meter

void VisuAnalPeak::Init(uint32_t st, int32_t frames, int32_t ch, int32_t param) {
    // The old channel count has to be taken before the base Init overwrites it. With an unchanged
    // count the states survive, so held peaks and counters carry on through a new Init.
    const int32_t before = channels;
    VisuAnalyzer::Init(st, frames, ch, param);
    if (states.empty() || before != channels) {
        FreeState();
        states.assign(static_cast<size_t>(channels) * 26, 0.0f);
        Reset(true);
    }
}

void VisuAnalPeak::TakeRequest(const VisuDataRequest& r) {
    coefficient = SmoothingCoefficient(r.sampleRate > 0 ? r.sampleRate : 44100, 2500);
}

bool VisuAnalPeak::Pull() {
    if (!(status & kAnalyzerContinuous) || !feed || states.empty()) return false;
    const int32_t n = std::min(channels, feed->Channels());
    if (n <= 0) return false;
    bool any = false;
    const double k = coefficient;
    for (;;) {
        const int32_t got = Read();
        if (got > 0) {
            // The maximum and minimum are cleared only once the pull has really got data. A pull
            // without data leaves the last block's values for Compute.
            if (!any)
                for (int32_t c = 0; c < channels; ++c) State(c)[1] = State(c)[3] = 0;
            any = true;
            for (int32_t i = 0; i < got; ++i) {
                const float* frame = buffer.data() + static_cast<size_t>(i) * static_cast<size_t>(channels);
                for (int32_t c = 0; c < n; ++c) {
                    float* st = State(c);
                    const float x = frame[c];
                    st[1] = std::max(st[1], x);
                    st[3] = std::min(st[3], x);
                    st[7] = static_cast<float>(static_cast<double>(x) * x * k + (1 - k) * st[7]);
                    // Slot 24 is the length of the current run of full-scale samples, and slot 25
                    // counts only runs of two or more. The second sample adds 2 to make up for the
                    // first: a run of four gives 0 + 2 + 1 + 1 = 4, a lone one gives 0. Slot 23
                    // counts them all.
                    if (x >= 1.0f || x <= -1.0f) {
                        st[23] += 1;
                        st[24] += 1;
                        if (st[24] == 2) st[25] += 2;
                        else if (st[24] > 2) st[25] += 1;
                    } else {
                        st[24] = 0;
                    }
                }
            }
        }
        if ((status & (kReadCaughtUp | kReadAtTarget)) || got < framesPerRead) break;
    }
    if (any)
        for (int32_t c = 0; c < n; ++c) {
            float* st = State(c);
            st[2] = std::max(st[2], st[1]);
            st[4] = std::min(st[4], st[3]);
        }
    return any;
}

bool VisuAnalPeak::Compute(VisuDataRequest& r, FeedCursor*) {
    if (states.empty() || !r.settings) return false;
    const int32_t n = feed ? std::min(channels, feed->Channels()) : channels;
    // The ballistics advance before the request's kind is checked, so a request of another kind
    // that carries settings also moves the peaks and the 500 ms summary.
    LevelBallistics(states.data(), n, true, *r.settings, VisuMsClock()());
    if (r.kind != kReqPeak || r.barCount <= 0 || !r.bars) return false;
    for (int32_t i = 0; i < r.barCount && i < channels; ++i) {
        const float* st = State(i);
        float* b = r.bars[i].slot;
        b[0] = st[15];
        b[2] = st[18];
        b[3] = std::sqrt(st[7]);
        b[6] = st[8];
        b[7] = st[6];
        b[8] = st[10];
        b[9] = st[25];
    }
    return true;
}

// A plain reset clears only the current maximum, minimum and level; held peaks, smoothed values
// and counters need a full one. The level restarts at 0.00001 (-100 dB) rather than zero. The
// coefficient returns to its 44100 value until the next TakeRequest.
void VisuAnalPeak::Reset(bool full) {
    coefficient = SmoothingCoefficient(44100, 2500);
    for (int32_t c = 0; c < static_cast<int32_t>(states.size() / 26); ++c) {
        float* st = State(c);
        st[1] = st[3] = 0;
        st[5] = 1e-5f;
        if (full) {
            st[2] = st[4] = 0;
            st[6] = 1e-5f;
            std::fill(st + 7, st + 26, 0.0f);
        }
    }
}

// ---------------------------------------------------------------------------
// Spectrum

void BuildFftWindow(std::vector<float>& table, int32_t n, int32_t id) {
    // An unknown id or an empty size leaves the caller's table as it was.
    if (id < -1 || id > 3 || n <= 0) return;
    // A rectangle is all ones; the triangle fills n values and keeps the last 1.
    table.assign(static_cast<size_t>(n) + 1, 1.0f);
    switch (id) {
        case 0: FillTriangleWindow(table.data(), n); break;
        case 1: FillBlackmanWindow(table.data(), n); break;
        case 2: FillHannWindow(table.data(), n); break;
        case 3: FillHammingWindow(table.data(), n); break;
        default: break;
    }
}

void SpectrumRing::Resize(int32_t size, int32_t entries) {
    size_ = std::max(0, size);
    entries_ = std::max(1, entries);
    data_.assign(static_cast<size_t>(size_) * entries_, 0.0f);
    accumulator_.assign(static_cast<size_t>(size_), 0.0f);
    next_ = 0;
    last_ = -1;
    handed_ = 0;
    filled = 0;
}

// Hands out the slot to write and steps on, wrapping at the end: with 3 entries, slot 2 is
// followed by slot 0. The pointer holds until Resize, but its contents are reused after as many
// further calls as there are entries. Null means the ring has no size yet.
float* SpectrumRing::NextEntry(bool clear) {
    if (size_ <= 0 || next_ < 0) return nullptr;
    float* e = data_.data() + static_cast<size_t>(next_) * size_;
    if (clear) std::fill(e, e + size_, 0.0f);
    last_ = next_;
    next_ = (next_ + 1) % entries_;
    handed_ = std::min(handed_ + 1, entries_);
    return e;
}

// Age 0 is the entry handed out last. The second modulo brings a negative index back into range:
// with 4 entries, the last at 1 and age 3, -2 becomes 2. Ages beyond what has been handed out give
// null, so unwritten slots are not returned.
const float* SpectrumRing::Newest(int32_t age) const {
    if (last_ < 0 || age < 0 || age >= handed_) return nullptr;
    const int32_t i = ((last_ - age) % entries_ + entries_) % entries_;
    return data_.data() + static_cast<size_t>(i) * size_;
}

void VisuAnalFft::InitFft(uint32_t st, int32_t fftSize, int32_t bands, int32_t history) {
    if (fftSize <= 0) return;
    // Two channels are fixed here because Prepare reads the buffer as left and right pairs.
    VisuAnalyzer::Init(st, fftSize, 2, 0);
    const int32_t before = static_cast<int32_t>(states.size() / 26);
    fftSize_ = fftSize;
    if (history > 0) history_ = history;
    // The two extra floats make room for the n / 2 + 1 real and imaginary pairs that the transform
    // leaves in place.
    ring_.Resize(fftSize + 2, history_);
    if (before != bands || states.empty()) states.assign(static_cast<size_t>(std::max(1, bands)) * 26, 0.0f);
    // -2 is not a window id, so the table is rebuilt for the new size even when the id stays the
    // same.
    builtWindow_ = -2;
    BuildWindow(windowId);
    Reset(true);
}

void VisuAnalFft::BuildWindow(int32_t id) {
    if (id == builtWindow_ && window_.size() == static_cast<size_t>(fftSize_) + 1) return;
    BuildFftWindow(window_, fftSize_, id);
    builtWindow_ = id;
}

void VisuAnalFft::TakeRequest(const VisuDataRequest& r) {
    coefficient = SmoothingCoefficient(r.sampleRate > 0 ? r.sampleRate : 44100, 2500);
}

// Fills a ring entry with one mono, windowed block of a frames. Bits 0x300 of the flags choose the
// mix: 0 the mean of both sides, 0x100 left, 0x200 right, 0x300 half their difference.
void VisuAnalFft::Prepare(float* e, int32_t a) {
    const int32_t n = fftSize_;
    const uint32_t src = flagsCopy & 0x300;
    for (int32_t i = 0; i < a; ++i) {
        const float l = buffer[static_cast<size_t>(2 * i)], r = buffer[static_cast<size_t>(2 * i + 1)];
        float v = src == 0 ? (l + r) / 2 : src == 0x100 ? l : src == 0x200 ? r : (l - r) / 2;
        if (a == n) {
            if (windowId != -1) v *= window_[static_cast<size_t>(i)];
        } else {
            // A short block is raised by n / a, because MagnitudeSpectrum divides by the full n:
            // 1024 frames in a 4096 transform get a gain of 4. The prepared table does not fit
            // this length, so only the triangle is applied, worked out for a frames; other windows
            // are left off.
            v *= static_cast<float>(n) / a;
            if (windowId == 0) {
                const int32_t h = std::max(1, a / 2);
                v *= i < h ? static_cast<float>(i) / h : static_cast<float>(a - i) / h;
            }
        }
        e[i] = v;
    }
    std::fill(e + a, e + n + 2, 0.0f);
}

// Works in place, so k must run upward: bin k is written at position k after its pair at 2k and 2k
// + 1 has been read, and later pairs lie further on. The upper half is then cleared of leftover
// transform data.
static void MagnitudeSpectrum(float* e, int32_t n) {
    RealFft(e, n);
    for (int32_t k = 0; k <= n / 2; ++k)
        e[k] = std::sqrt(e[2 * k] * e[2 * k] + e[2 * k + 1] * e[2 * k + 1]) / static_cast<float>(n);
    std::fill(e + n / 2 + 1, e + n + 2, 0.0f);
}

bool VisuAnalFft::Pull() {
    if (!feed || fftSize_ <= 0) return false;
    if (status & kAnalyzerSnapshot) {
        // One read of the newest block; its spectrum is taken when it is asked for.
        BuildWindow(windowId);
        const int32_t got = Read();
        if (got <= 0) return false;
        float* entry = ring_.NextEntry(true);
        if (!entry) return false;
        Prepare(entry, got);
        ring_.filled = std::min(ring_.filled + 1, ring_.Entries());
        // Makes the next Compute transform this block. Later requests for the same block reuse the
        // finished spectrum.
        snapshotSpectrumTaken_ = false;
        return true;
    }
    if (!(status & kAnalyzerContinuous)) return false;
    // The accumulator starts anew with the first full block, so that a pull without
    // one keeps the previous picture. Each block's spectrum takes the next ring entry.
    int32_t m = 0;
    BuildWindow(windowId);
    float* acc = ring_.Accumulator();
    for (;;) {
        FeedCursor* c = feed->FindReader(this);
        if (!c) break;
        // The position is noted before the read so that a partial block can be given back to the
        // feed.
        const int64_t before = c->frame;
        const int32_t got = Read();
        if (got == fftSize_) {
            if (m == 0) {
                std::fill(acc, acc + ring_.AccumulatorLength(), 0.0f);
                ring_.filled = 0;
            }
            float* entry = ring_.NextEntry(true);
            Prepare(entry, got);
            ++ring_.filled;
            MagnitudeSpectrum(entry, fftSize_);
            for (int32_t k = 0; k < fftSize_; ++k) acc[k] += entry[k];
            ++m;
        } else if (got > 0) {
            c->frame = before;  // a partial block waits for the next pull
        }
        if ((status & kReadCaughtUp) || got < fftSize_) break;
    }
    if (m == 0) return false;
    // The spectra of all full blocks in this pull are averaged, so a pull that had to catch up
    // over several blocks keeps the same scale as one with a single block.
    if (m > 1)
        for (int32_t k = 0; k < ring_.AccumulatorLength(); ++k) acc[k] /= static_cast<float>(m);
    if (acc[0] > 10) return false;
    return true;
}

// Spreads n / 2 + 1 magnitudes over bands with ascending edges. Bins are gathered until their
// upper frequency passes a band's edge. At 44100 and n = 4096 a bin spans 10.77 Hz, so with edges
// 5, 8 and 30 bin 0 passes two edges, and bins 1 and 2 together make band 2. Band 1 is filled
// afterwards from its neighbours. Bands that the bins never reach keep their earlier values.
void SummariseBands(uint32_t flags, const float* x, int32_t n, const float* edges, double rate, int32_t bands,
                    float* states, double k) {
    if (!x || !edges || bands <= 0 || n <= 0) return;
    // Averaging needs the sum as well, so 0x20 switches on both; 0x40 alone gives the plain sum.
    // With neither, a band takes its largest bin.
    const bool avg = (flags & 0x20) != 0, sum = (flags & 0x60) != 0, interp = (flags & 0x400000) != 0;
    const bool rms = (flags & 0x2000) != 0;
    auto setValue = [&](int32_t band, float v, bool replace) {
        float* st = states + static_cast<size_t>(band) * 26;
        if (rms) {
            // Takes the band's previous value back out of the mean square before the corrected one
            // goes in, so one spectrum counts once. With k = 0.1 and a start of 0, a value of 1
            // gives 0.1; replacing it with 2 goes back to 0 and then gives 0.4.
            if (replace && k < 1) st[7] = static_cast<float>((st[7] - st[5] * st[5] * k) / (1 - k));
            st[7] = static_cast<float>(v * v * k + (1 - k) * st[7]);
        }
        st[5] = v;
    };
    double acc = 0, m = 0;
    int32_t l = -1, f = 0, e = 0, groups = 0;
    int32_t h = n / 2, j = n / 2;
    auto t = [&](int32_t d) { return (d + 1) * rate / n; };
    for (int32_t d = 0; d <= n / 2 && f < bands; ++d) {
        acc = sum ? acc + x[d] : std::max<double>(acc, x[d]);
        if (!(t(d) > edges[f])) continue;
        const double u = avg ? acc / (d - l) : acc;
        // The last bin covered e bands, but only the first was set. The others are filled now that
        // the next value u is known: on a line from m to u, or held at m. With e = 2 the one
        // between gets the midpoint.
        if (e > 1) {
            int32_t counter = 1;
            for (int32_t w = 1, b = f - e + 1; b < f; ++b, ++w) {
                float* st = states + static_cast<size_t>(b) * 26;
                if (interp) {
                    setValue(b, static_cast<float>(m + w * (u - m) / e), false);
                    st[0] = static_cast<float>(++groups);
                } else {
                    // Held bands share a group number, in runs of at most h. The counter starts at
                    // 1 because the band set from the bin opens the run. With h = 2 and four bands
                    // on one bin, the groups are g, g, g + 1, g + 1.
                    if (counter == h) {
                        ++groups;
                        counter = 0;
                    }
                    setValue(b, static_cast<float>(m), false);
                    st[0] = static_cast<float>(groups);
                    ++counter;
                }
            }
            if (!interp && h < n / 2 - 1 && h > counter) h = counter;
        }
        setValue(f, static_cast<float>(u), false);
        states[static_cast<size_t>(f) * 26] = static_cast<float>(++groups);
        e = 0;
        // Counts the bands whose edges this bin has already passed. The clamp keeps at least one,
        // so f always moves on, and stops at the last band.
        for (int32_t b = f; b < bands && edges[b] < t(d); ++b) ++e;
        e = std::clamp(e, 1, bands - f);
        j = j == n / 2 ? j - 1 : e;
        h = std::min(h, j);
        // When bins are narrower than bands, those still below the next edge belong to this band
        // too. With a 10.77 Hz step and edges 30 and 100, bin 2 closes the band and bins 3 to 8
        // join it, so the average divides by 9.
        if (e == 1 && f + 1 < bands) {
            int32_t count = 0;
            while (d + count + 1 <= n / 2 && t(d + count + 1) < edges[f + 1]) {
                const float v = x[d + count + 1];
                acc = sum ? acc + v : std::max<double>(acc, v);
                ++count;
            }
            if (count > 0) {
                setValue(f, static_cast<float>(avg ? acc / (d + count - l) : acc), true);
                d += count;
            }
        }
        // Read back from the state rather than taken from u, because the step above may have
        // replaced the value.
        m = states[static_cast<size_t>(f) * 26 + 5];
        f += e;
        acc = 0;
        l = d;
    }
}

// The settings are copied before anything can fail, so a request made before the first block still
// sets the mix and window of the next Pull.
bool VisuAnalFft::Compute(VisuDataRequest& r, FeedCursor* cursor) {
    if (r.settings) {
        flagsCopy = r.settings->flags;
        windowId = r.settings->fftWindow;
        if (cursor) cursor->lagPercent = r.settings->fftOverlap;
    }
    if (states.empty() || r.kind != kReqFft || ring_.filled <= 0) return false;
    const float* src = ring_.Accumulator();
    if (status & kAnalyzerSnapshot) {
        // The newest block's magnitudes, taken once into the accumulator.
        const float* newest = ring_.Newest(0);
        if (!newest) return false;
        if (!snapshotSpectrumTaken_) {
            // The transform runs on a copy, as it would overwrite the windowed samples in the ring
            // entry.
            float* acc = ring_.Accumulator();
            std::copy(newest, newest + ring_.AccumulatorLength(), acc);
            MagnitudeSpectrum(acc, fftSize_);
            snapshotSpectrumTaken_ = true;
        }
    }
    // Without flag 0x10 the caller gets the raw magnitudes and no band state moves.
    if (!(flagsCopy & 0x10)) {
        if (!r.spectrum || r.spectrumLength <= 0) return false;
        std::copy(src, src + std::min(r.spectrumLength, fftSize_), r.spectrum);
        return true;
    }
    if (!r.bars || !r.bandEdges || !r.settings) return false;
    const int32_t bands = static_cast<int32_t>(states.size() / 26);
    SummariseBands(flagsCopy, src, fftSize_, r.bandEdges, r.sampleRate > 0 ? r.sampleRate : 44100, bands,
                   states.data(), coefficient);
    // The band levels are already in slot 5, so the ballistics must not derive them from the
    // sample extremes.
    LevelBallistics(states.data(), bands, false, *r.settings, VisuMsClock()());
    for (int32_t i = 0; i < r.barCount && i < bands; ++i) {
        const float* st = &states[static_cast<size_t>(i) * 26];
        r.bars[i].slot[0] = st[15];
        r.bars[i].slot[2] = st[18];
        r.bars[i].slot[3] = std::sqrt(st[7]);
        r.bars[i].slot[5] = st[0];
    }
    return r.barCount > 0;
}

void VisuAnalFft::Reset(bool full) {
    coefficient = SmoothingCoefficient(44100, 2500);
    for (size_t b = 0; b < states.size() / 26; ++b) {
        float* st = &states[b * 26];
        st[1] = -1;
        st[3] = 1;
        st[5] = 1e-5f;
        if (full) {
            st[2] = -1;
            st[4] = 1;
            st[6] = 1e-5f;
            std::fill(st + 7, st + 26, 0.0f);
        }
    }
    // With no filled entries Compute refuses requests until the next block is pulled, so the old
    // spectrum is not shown again.
    if (full) ring_.filled = 0;
}

// ---------------------------------------------------------------------------
// Continuous pulls of the meters

bool VisuAnalStream::Pull() {
    // Reads until the feed is caught up or gives less than a full block. Unlike the spectrum's
    // pull, a partial block is analysed at once and not given back.
    if (!feed || channels < minChannels_) return false;
    bool any = false;
    for (;;) {
        const int32_t got = Read();
        if (got > 0) {
            any = true;
            AnalyseRead(got);
        }
        if ((status & kReadCaughtUp) || got < framesPerRead) break;
    }
    return any;
}

// ---------------------------------------------------------------------------
// Correlation and direction

VisuAnalMeter::VisuAnalMeter(int32_t requestKind, MeterTriple atReset, double scale1, double scale2)
    : result(atReset), requestKind_(requestKind), atReset_(atReset), scale1_(scale1), scale2_(scale2) {
    // Both meters built on this read a left and a right value from each frame.
    minChannels_ = 2;
}

// Both times must be above 0, since log(1) = 0 would be the divisor. At 44100, a scale of 1 and
// 1000 ms, the coefficient is 0.0000499 / 0.693, about 0.000072 per step. The reset comes with it,
// so a change of times restarts the reading.
void VisuAnalMeter::SetMeterTimes(double rate, double t1, double t2) {
    Reset(true);
    if (rate <= 0) rate = 44100;
    k1_ = scale1_ * (2.2 / rate) / std::log(1 + t1 / 1000);
    k2_ = scale2_ * (2.2 / rate) / std::log(1 + t2 / 1000);
}

bool VisuAnalMeter::Compute(VisuDataRequest& r, FeedCursor*) {
    if (r.kind != requestKind_ || !r.triple) return false;
    *r.triple = result;
    // The limits as last delivered are kept for the analysis, which compares them with the current
    // value to choose its speed.
    lastLower_ = result.lower;
    lastUpper_ = result.upper;
    return true;
}

void VisuAnalMeter::Reset(bool full) {
    snapshotCount = 0;
    if (full) {
        result = atReset_;
        lastLower_ = lastUpper_ = 0;
    }
}

void VisuAnalCorr::Analyse(const float* v, int32_t count, MeterTriple& r) {
    double prev = 0;
    for (int32_t i = 0; i < count; ++i) {
        const double L = v[static_cast<size_t>(i) * channels], R = v[static_cast<size_t>(i) * channels + 1];
        const double d = std::hypot(L, R);
        double a;
        if (d > 0) {
            // Folds the angle of the left and right pair into 0 to pi / 2, whatever the loudness.
            // Equal sides give 0, opposite ones pi / 2, a single side pi / 4; scaled, these become
            // 0, 1 and 0.5.
            const double y = L / d, x = R / d, th = std::atan2(y, x);
            if (y >= 0 && x >= 0) a = std::fabs(th - kPi / 4);
            else if (y < 0 && x < 0) a = std::fabs(th + 3 * kPi / 4);
            else if (y >= 0) a = kPi / 2 - std::fabs(th - 3 * kPi / 4);
            else a = kPi / 2 - std::fabs(th + kPi / 4);
        } else {
            a = prev;
        }
        const double c = a * 2 / kPi;
        prev = c;
        // Within 0.01 of the target the step is a thousand times smaller, so the reading comes to
        // rest instead of trembling.
        const double f = std::fabs(c - r.value) >= 0.01 ? 1 : 0.001;
        r.value = Limit01(r.value + f * (c - r.value) * k1_);
        const double gl = std::fabs(lastLower_ - r.value) > 0.05 ? 3 : 1;
        // The lower mark drops with the value at once but climbs back slowly. Aiming 0.1 above the
        // value and then cutting at it lets the mark really arrive. The upper mark mirrors this,
        // so lower <= value <= upper holds after each frame.
        r.lower = Limit01(std::min<double>(r.lower + gl * (r.value + 0.1 - r.lower) * k2_, r.value));
        const double gu = std::fabs(lastUpper_ - r.value) > 0.05 ? 3 : 1;
        r.upper = Limit01(std::max<double>(r.upper + gu * (r.value - 0.1 - r.upper) * k2_, r.value));
    }
}

void VisuAnalDir::Analyse(const float* v, int32_t count, MeterTriple& r) {
    // Only every second frame is used.
    for (int32_t i = 0; i < count; i += 2) {
        double L = v[static_cast<size_t>(i) * channels], R = v[static_cast<size_t>(i) * channels + 1];
        const double d = std::hypot(L, R);
        if (d > 0) {
            L /= d;
            R /= d;
        }
        // Left alone gives 0.25, right alone 0.75, equal sides or silence 0.5.
        const double w = (std::fabs(R) - std::fabs(L)) * 0.25 + 0.5;
        const double y = r.value;
        // Turns the frame by the current direction, so that s measures how far it lies off that
        // direction. At y = 0.5 the turn is -pi / 4: equal sides give s = 0, a single side 0.25.
        // The marks then head for y - s and y + s.
        const double phi = ((y - 0.5) * 2 + 0.5) * (-kPi / 2);
        double u = L * std::cos(phi) - R * std::sin(phi), vv = L * std::sin(phi) + R * std::cos(phi);
        if (std::fabs(u) < 0.001) u = 0;
        if (std::fabs(vv) < 0.001) vv = 0;
        double s = std::fabs(std::atan2(std::fabs(vv), std::fabs(u))) / kPi;
        if (s < 0.001) s = 0;
        const double f = std::fabs(w - r.value) >= 0.01 ? 1 : 0.001;
        r.value = Limit01(r.value + f * (w - r.value) * k1_);
        r.lower = Limit01(std::min<double>(r.lower + (y - s - r.lower) * k2_, r.value));
        r.upper = Limit01(std::max<double>(r.upper + (y + s - r.upper) * k2_, r.value));
    }
}

// ---------------------------------------------------------------------------
// Bit meter

void VisuAnalBit::SetMeterTimes(double rate, double, double hold) {
    Reset(true);
    if (rate <= 0) rate = 44100;
    // The hold is counted in single values, not frames: 2000 ms of 44100 stereo is 176400.
    hold_ = rate * hold / 1000 * channels;
}

static bool Whole(double v) { return std::floor(v) == v; }

// Finds the smallest b for which a value times 2 to the power b - 1 is whole: 0.75 needs 3, as
// 0.75 * 4 = 3. A value that does not fit raises b and restarts the hold. Over the last b values
// of the hold, b falls by one each time, so an old depth fades out unless new data still needs it.
void VisuAnalBit::Analyse(const float* v, int32_t count) {
    int32_t b = result.bitsNow;
    for (int32_t i = 0; i < count; ++i) {
        const double x = v[i];
        int32_t e;
        if (q_ < hold_ - b) {
            ++q_;
            e = b - 1;
        } else if (q_ < hold_) {
            ++q_;
            --b;
            e = b - 1;
        } else {
            b = 0;
            e = 1;
        }
        if (!std::isfinite(x)) {
            // Infinity and NaN have no bit depth: they count as float data.
            q_ = 0;
            b = std::max(b, 32);
            continue;
        }
        if (!Whole(std::fabs(std::ldexp(x, e)))) {
            q_ = 0;
            // A finite float is whole by b = 150 at the latest, as the smallest is 2 to the power
            // -149; the limit merely bounds the loop.
            do ++b;
            while (!Whole(std::fabs(std::ldexp(x, b - 1))) && b < 1100);
        }
    }
    result.bitsNow = b;
    result.moreThan32Now = b > 32;
    result.mostBits = std::max(result.mostBits, b);
    result.moreThan32Most = result.mostBits > 32;
}

bool VisuAnalBit::Compute(VisuDataRequest& r, FeedCursor*) {
    if (r.kind != kReqBit || !r.bits) return false;
    *r.bits = result;
    delivered = 1;
    return true;
}

void VisuAnalBit::Reset(bool full) {
    snapshotCount = 0;
    if (full) {
        result = BitReading{};
        q_ = 0;
    }
}

// ---------------------------------------------------------------------------
// Tuner

void VisuAnalTuner::Init(uint32_t st, int32_t frames, int32_t ch, int32_t param) {
    VisuAnalyzer::Init(st, frames, ch, param);
    // A leftover part block is dropped and the position returns to 0, which makes the next full
    // block start a new run.
    block_.clear();
    detectorPosition_ = 0;
}

VisuAnalTuner::~VisuAnalTuner() {
    // The tuner's use of the engine's pitch analysis ends with its window.
    if (detectorPosition_ > 0) ReleaseAnalysis();
}

// Collects 4000 values across calls, and the rest waits: with 1500 per call, the third completes a
// block and leaves 500.
void VisuAnalTuner::Analyse(const float* v, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        block_.push_back(v[i]);
        if (block_.size() < 4000) continue;
        // 2000 stereo frames go to the engine's pitch analyser on its 16-bit scale;
        // the first block of a run prepares the engine.
        for (float& x : block_) x *= 32768.0f;
        TunerBlock b;
        b.start = detectorPosition_;
        b.end = detectorPosition_ + 2000;
        b.samples = block_.data();
        b.reset = detectorPosition_ == 0;
        b.sampleRate = sampleRate > 0 ? sampleRate : 44100;
        TunerAnalyseBlock(b);
        block_.clear();
        detectorPosition_ += 2000;
        const PitchMarkAnalyser* a = GlobalPitchAnalyser();
        // Without a detected pitch the last reading stays as it is.
        if (!a || a->frequency <= 0) continue;
        result.note = a->note;
        result.note2 = a->octave;
        result.cents = a->cents;
        result.result = static_cast<int32_t>(std::lround(a->frequency));
        result.frequency = a->frequency;
        // In tune is the middle: 0 cents give 0.5, 20 cents sharp 0.3, and 50 cents either way
        // reach the ends. The position covers a fifth of the distance per block, so from 0.5
        // towards 0.3 it goes to 0.46.
        const double target = 0.5 - result.cents * 0.01;
        const double p = result.position;
        const double fa = std::fabs(target - p) >= 0.01 ? 1 : 0.001;
        result.position = Limit01(p + fa * (target - p) * 0.2);
        // Here a mark far from the position moves more slowly, with 0.36 of the step, where the
        // correlation meter speeds up.
        const double gl = std::fabs(lastLower_ - result.position) > 0.01 ? 0.36 : 1;
        result.lower = Limit01(std::min<double>(result.lower + (result.position + 0.1 - result.lower) * 0.12 * gl,
                                                result.position));
        const double gu = std::fabs(lastUpper_ - result.position) > 0.01 ? 0.36 : 1;
        result.upper = Limit01(std::max<double>(result.upper + (result.position - 0.1 - result.upper) * 0.12 * gu,
                                                result.position));
    }
}

bool VisuAnalTuner::Compute(VisuDataRequest& r, FeedCursor*) {
    if (r.kind != kReqTuner || !r.tuner) return false;
    *r.tuner = result;
    // Only the delivered copy is marked; the tuner's own reading stays unmarked.
    r.tuner->delivered = 1;
    lastLower_ = result.lower;
    lastUpper_ = result.upper;
    return true;
}

// A plain reset keeps the reading, the part block and the engine's run; a full one starts all
// three again.
void VisuAnalTuner::Reset(bool full) {
    snapshotCount = 0;
    if (full) {
        result = TunerReading{};
        block_.clear();
        detectorPosition_ = 0;
    }
}

void VisuAnalTuner::FreeState() {
    // The next block starts a new run of the engine's analyser.
    detectorPosition_ = 0;
}
