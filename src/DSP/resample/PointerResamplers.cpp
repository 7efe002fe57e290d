// Sample-pointer converters: fixed-point linear and sinc-filtered linear.
#include "DSP/resample/PointerResamplers.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/base/Progress.h"
#include "engine/Records.h"
#include "engine/samples/VPointer.h"

namespace {

// Converts a sample to x times its length by reading the source in order, computing new values and
// writing them through a destination pointer. The linear and sinc converters share one skeleton:
// PointerRun opens both ends, and a converter's body moves a phase per output and lets
// ConsumeWhole pull in source frames as that phase passes whole frames. The 8-bit stretch goes its
// own way: it loads the source into memory and drops or repeats stretches of it under crossfades.
// A body has to start the progress display itself, since PointerRun ends it. Clearing KeepRunning
// stops a run early, leaving what was already written.
constexpr int32_t kResamplingText = 21302;
constexpr int32_t kStretchingText = 21404;
constexpr int kProgressEvery = 65536;

// Reads the frames of a window one after the other; past the window's end (or
// the sample's) it gives the last frame again (`repeatLast`) or zeros.
class FrameReader {
public:
    // The channel count is clamped to 1 or 2, so the two-entry frame buffers used throughout are
    // large enough.
    FrameReader(SampleInfo* si, int64_t firstFrame, int64_t endFrame, bool repeatLast)
        : channels_(std::clamp(si ? si->si_Channels : 1, 1, 2)), repeat_(repeatLast) {
        if (!si) return;
        // The window's frames, and after them the sample's own following frames
        // (the last outputs of a window interpolate towards the next frame).
        (void)endFrame;
        // si_Size counts values over all channels, so a stereo sample of 1000 values has 500
        // frames.
        end_ = si->si_Size / channels_;
        left_ = std::max<int64_t>(0, end_ - firstFrame);
        if (left_ > 0) vp_ = CreateSamplePointer(si, firstFrame * channels_, VP_READ, __FILE__, __LINE__, 1);
    }
    ~FrameReader() {
        if (vp_) DeleteVPointer(vp_);
    }
    // No pointer is still fine when no frames are left: a start at or past the sample's end yields
    // just the padding from Next.
    bool ok() const { return vp_ != nullptr || left_ == 0; }
    int channels() const { return channels_; }
    // Each real frame is also kept in last_, which is what repeat mode hands out once the count
    // reaches zero; before a first read that is silence.
    void Next(float* frame) {
        if (left_ > 0 && vp_) {
            for (int c = 0; c < channels_; ++c) last_[c] = frame[c] = ReadPointerValue(vp_);
            --left_;
            return;
        }
        for (int c = 0; c < channels_; ++c) frame[c] = repeat_ ? last_[c] : 0.0f;
    }

private:
    VPointer* vp_ = nullptr;
    int channels_;
    bool repeat_;
    int64_t end_ = 0, left_ = 0;
    float last_[2] = {};
};

// The shape every converter here shares: a reader over the source window, a
// writer from the destination frame and the progress display around one run of
// `body(in, out, channels)`, which starts the progress with its own count.
template <class Body>
void PointerRun(SampleInfo* src, SampleInfo* dst, int64_t firstFrame, int64_t endFrame, int64_t dstFrame,
                bool repeatLast, Body body) {
    // The source's channel count also turns the destination frame into a value index, so both
    // samples need the same channel layout.
    FrameReader in(src, firstFrame, endFrame, repeatLast);
    const int ch = in.channels();
    VPointer* out = CreateSamplePointer(dst, dstFrame * ch, VP_WRITE, __FILE__, __LINE__, 1);
    // If either end fails to open, the body never runs and no progress is started, so there is
    // none to end.
    if (!in.ok() || !out) {
        if (out) DeleteVPointer(out);
        return;
    }
    body(in, out, ch);
    EndProgress();
    DeleteVPointer(out);
}

// The phase of a converter passes `one` once per input frame consumed: each
// pass takes the next frame (`take`) and the phase goes down by one.
template <class T, class Take>
void ConsumeWhole(T& phase, T one, Take take) {
    while (phase >= one) {
        phase -= one;
        take();
    }
}

void TickProgress(int64_t at) {
    if (at % kProgressEvery == 0) SetProgress(static_cast<int32_t>(at), 1);
}

// The linear converter in 20-bit fixed point over `outValues` values.
void LinearRun(SampleInfo* src, SampleInfo* dst, int64_t firstFrame, int64_t endFrame, int64_t dstFrame,
               int64_t outValues, int32_t part, int32_t parts, double x, int width) {
    if (!src || !dst || !(x > 0) || src->si_ElementBytes != width || dst->si_ElementBytes != width) return;
    // Repeating the last frame makes the final outputs interpolate towards an equal value and hold
    // level instead of fading to zero.
    PointerRun(src, dst, firstFrame, endFrame, dstFrame, true, [&](FrameReader& in, VPointer* out, int ch) {
        // Limited by the room behind the start frame and cut to whole frames; a start past the
        // destination's end gives a negative count and the loop does nothing.
        const int64_t frames = std::min(outValues, dst->si_Size - dstFrame * ch) / ch;
        StartResampleProgress(0, frames, part, parts);
        // Source frames per output frame with 20 fraction bits: x = 2 gives 524288, half a frame.
        // The fraction beyond that is cut off.
        const uint32_t step = static_cast<uint32_t>(static_cast<int32_t>(1048576.0 / x));
        float p[2], q[2];
        in.Next(p);
        in.Next(q);
        int32_t prev[2] = {static_cast<int32_t>(p[0]), static_cast<int32_t>(p[1])};
        int32_t cur[2] = {static_cast<int32_t>(q[0]), static_cast<int32_t>(q[1])};
        // Narrowing to the sample's own width keeps the stored value an integer of that width.
        auto put = [&](int32_t v) {
            WritePointerValue(out, static_cast<float>(width == 1 ? static_cast<int8_t>(v) : static_cast<int16_t>(v)));
        };
        uint32_t A = 0;
        for (int64_t j = 0; j < frames && KeepRunning; ++j) {
            // Output 0 is the first source frame unchanged, so the phase moves only from the
            // second output on.
            if (j > 0) {
                A += step;
                ConsumeWhole(A, 1u << 20, [&] {
                    float f[2];
                    in.Next(f);
                    for (int c = 0; c < ch; ++c) {
                        prev[c] = cur[c];
                        cur[c] = static_cast<int32_t>(f[c]);
                    }
                });
            }
            // Drops the phase to 15 bits so the product stays in 32 bits: a 16-bit difference is
            // at most 65535, and 65535 x 32767 is just under 2^31. With x = 2 and values 100 and
            // 200, output 1 has fraction 16384 and gives 150.
            const int32_t frac = static_cast<int32_t>(A >> 5);
            for (int c = 0; c < ch; ++c) put(prev[c] + (((cur[c] - prev[c]) * frac) >> 15));
            TickProgress(j);
        }
    });
}

// Newest-first FIR history of n values per channel (each stored twice, so the
// n newest always lie side by side).
struct FirRing {
    std::vector<float> v;
    int n = 1, w = 0;
    explicit FirRing(int taps) : v(2 * static_cast<size_t>(taps), 0.0f), n(taps) {}
    // Moves the start back one slot, wrapping from 0 to n - 1, and writes both copies; with only
    // one, Dot would need to wrap in the middle of its sum.
    void Push(float x) {
        w = (w == 0 ? n : w) - 1;
        v[static_cast<size_t>(w)] = v[static_cast<size_t>(w + n)] = x;
    }
    // h[0] meets the newest value and h[n - 1] the oldest; h must hold at least n entries.
    double Dot(const float* h) const {
        double s = 0;
        const float* r = v.data() + w;
        for (int k = 0; k < n; ++k) s += static_cast<double>(r[k]) * h[k];
        return s;
    }
};

// Two-byte destinations get the dithered write, other widths the plain one.
void WriteValue(VPointer* out, float v) {
    if (out->vp_Width == 2) WritePointerDithered(out, v);
    else WritePointerValue(out, v);
}

}  // namespace

void StartResampleProgress(int64_t first, int64_t count, int32_t part, int32_t parts) {
    StartProgress(static_cast<int32_t>(first), static_cast<int32_t>(first + count), kResamplingText, part, parts);
}

void StartStretchProgress(int64_t first, int64_t count, int32_t part, int32_t parts) {
    StartProgress(static_cast<int32_t>(first), static_cast<int32_t>(first + count), kStretchingText, part, parts);
}

void ResampleLinear16(SampleInfo* source, SampleInfo* destination, int32_t part, int32_t parts, double x) {
    if (!source || !destination) return;
    const int ch = std::clamp(source->si_Channels, 1, 2);
    // Passing the destination's whole size means that size, not x, decides how many values are
    // written; x sets just the reading speed.
    LinearRun(source, destination, 0, source->si_Size / ch, 0, destination->si_Size, part, parts, x, 2);
}

void ResampleLinear8(SampleInfo* source, SampleInfo* destination, int32_t part, int32_t parts, double x) {
    if (!source || !destination) return;
    const int ch = std::clamp(source->si_Channels, 1, 2);
    LinearRun(source, destination, 0, source->si_Size / ch, 0, destination->si_Size, part, parts, x, 1);
}

void ResampleLinear16Range(SampleInfo* source, SampleInfo* destination, int64_t firstFrame, int64_t endFrame,
                           int64_t destinationFrame, int32_t part, int32_t parts, double x) {
    if (!source || !destination) return;
    const int ch = std::clamp(source->si_Channels, 1, 2);
    // Here x does set the length: 1000 stereo frames at x = 0.5 give 1000 values, which LinearRun
    // splits into 500 frames.
    const int64_t values = static_cast<int64_t>((endFrame - firstFrame) * ch * x);
    LinearRun(source, destination, firstFrame, endFrame, destinationFrame, values, part, parts, x, 2);
}

// Builds an unwindowed sinc around h[n / 2] and scales its n + 1 entries to sum to one, so a
// constant level keeps its height. The buffer needs n + 1 floats, two at the least, and g must not
// be zero because it ends up in a divisor. With n = 4 and g = pi / 2 the centre is about 0.44, its
// neighbours 0.28 and the outer entries almost 0.
void MakePointerSincKernel(float* h, int32_t n, float g) {
    n = std::max(1, n);
    std::fill(h, h + n + 1, 0.0f);
    const int c = n / 2;
    h[c] = 1.0f;
    float sum = 1.0f;
    for (int i = 1; i <= c; ++i) {
        const float a = g * static_cast<float>(i);
        const float v = std::sin(a) / a;
        h[c - i] = h[c + i] = v;
        sum += 2.0f * v;
    }
    for (int i = 0; i <= n; ++i) h[i] /= sum;
}

void ResampleSincDown(SampleInfo* source, SampleInfo* destination, int64_t firstFrame, int64_t endFrame,
                      int64_t destinationFrame, int32_t part, int32_t parts, double x, int32_t taps) {
    if (!source || !destination || !(x > 0)) return;
    const int n = std::max(1, taps);
    std::vector<float> h(static_cast<size_t>(n) + 1);
    // The filter runs at the source rate, so its cutoff is x times the source's half rate: what
    // the shorter result can still carry.
    MakePointerSincKernel(h.data(), n, static_cast<float>(x) * 3.1415926f);
    PointerRun(source, destination, firstFrame, endFrame, destinationFrame, false,
               [&](FrameReader& in, VPointer* out, int ch) {
        FirRing ring[2] = {FirRing(n), FirRing(n)};
        const double t = 1.0 / x;
        // The kernel delays by c input frames and c zeros stand before the window;
        // the fraction starts where output j lands on window position j x t.
        const int c = n / 2;
        int zeros = c;
        // By G = 1 the phase has had n + 1 steps and sums to 2 + 2c, so 2 + 2c frames went in: c
        // zeros and window frames 0 to c + 1. The filter's delay of c then puts prev on frame 0
        // and cur on frame 1. For n = 4 and x = 0.5 it starts at -4 and reaches G = 1 with
        // fraction 0.
        double I = 2.0 + 2 * c - (1.0 + n) * t;
        const int64_t o = static_cast<int64_t>(x * static_cast<double>(endFrame - firstFrame));
        const int64_t room = (destination->si_Size / ch) - destinationFrame;
        double prev[2] = {}, cur[2] = {};
        StartResampleProgress(0, o, part, parts);
        // The n passes up to G = 0 only fill the filter history; writing starts at G = 1.
        for (int64_t G = 1 - n; G <= o && KeepRunning; ++G) {
            I += t;
            ConsumeWhole(I, 1.0, [&] {
                float f[2] = {0.0f, 0.0f};
                if (zeros > 0) --zeros;
                else in.Next(f);
                // This c counts channels and hides the kernel centre of the same name outside.
                for (int c = 0; c < ch; ++c) {
                    prev[c] = cur[c];
                    ring[c].Push(f[c]);
                    // Each source frame is filtered, even those no output falls on, and the output
                    // is then interpolated between the two latest filtered values.
                    cur[c] = ring[c].Dot(h.data());
                }
            });
            if (G > 0 && G <= room) {
                for (int c = 0; c < ch; ++c) WriteValue(out, static_cast<float>(prev[c] + (cur[c] - prev[c]) * I));
                TickProgress(G);
            }
        }
    });
}

void ResampleSincUp(SampleInfo* source, SampleInfo* destination, int64_t firstFrame, int64_t endFrame,
                    int64_t destinationFrame, int32_t part, int32_t parts, double x, int32_t taps) {
    if (!source || !destination || !(x > 0)) return;
    const int n = std::max(1, taps);
    std::vector<float> h(static_cast<size_t>(n) + 1);
    // Here the filter runs at the output rate, so the cutoff is 1 / x of the output's half rate,
    // which is the source's own.
    MakePointerSincKernel(h.data(), n, 3.1415926f / static_cast<float>(x));
    PointerRun(source, destination, firstFrame, endFrame, destinationFrame, false,
               [&](FrameReader& in, VPointer* out, int ch) {
        FirRing ring[2] = {FirRing(n), FirRing(n)};
        const double v = 1.0 / x;
        // The kernel delays by c outputs and c zeros stand before the window; the
        // fraction starts where output j lands on window position j x v.
        const int c = n / 2;
        int zeros = c;
        // Pass u interpolates at window position (u - 1 + c) x v; the filter's delay of c outputs
        // brings that back to (u - 1) x v, so the first output written is centred on frame 0.
        double K = 2.0 + c - (1.0 - c + n) * v;
        const int64_t total = static_cast<int64_t>(static_cast<double>(endFrame - firstFrame) * x);
        const int64_t room = (destination->si_Size / ch) - destinationFrame;
        float prevIn[2] = {}, curIn[2] = {};
        StartResampleProgress(0, total, part, parts);
        for (int64_t u = 1 - n; u <= total && KeepRunning; ++u) {
            K += v;
            ConsumeWhole(K, 1.0, [&] {
                float f[2] = {0.0f, 0.0f};
                if (zeros > 0) --zeros;
                else in.Next(f);
                for (int c = 0; c < ch; ++c) {
                    prevIn[c] = curIn[c];
                    curIn[c] = f[c];
                }
            });
            // The order is the reverse of ResampleSincDown: interpolate first, then filter.
            // Pushing happens on each pass, warm-up included, because the history has to advance
            // one output at a time.
            for (int c = 0; c < ch; ++c) {
                ring[c].Push(static_cast<float>(prevIn[c] + K * (curIn[c] - prevIn[c])));
                const double filtered = ring[c].Dot(h.data());
                if (u > 0 && u <= room) WriteValue(out, static_cast<float>(filtered));
            }
            if (u > 0) TickProgress(u);
        }
    });
}

namespace {

// Values a linear crossfade writes from `from` into `to` over n values: the
// weight of `to` rises as k / n.
void SpliceCrossfade8(const std::vector<int8_t>& in, int64_t from, int64_t to, int64_t n, VPointer* out) {
    for (int64_t k = 0; k < n; ++k) {
        const double w = static_cast<double>(k) / static_cast<double>(n);
        const double v = in[static_cast<size_t>(from + k)] * (1.0 - w) + in[static_cast<size_t>(to + k)] * w;
        WritePointerValue(out, static_cast<float>(static_cast<int8_t>(std::lround(v))));
    }
}

}  // namespace

// Copies frames at their original speed and keeps account of how many values the ratio makes
// surplus or short. Once more than segmentFrames frames' worth is pending, one crossfaded splice
// settles it, so pitch stays while length changes. Takes 8-bit samples and ratios up to 250.
void SpliceStretch8(SampleInfo* source, SampleInfo* destination, int32_t part, int32_t parts, double x,
                    int32_t segmentFrames) {
    if (!source || !destination || !(x > 0.0) || x > 250.0) return;
    if (source->si_ElementBytes != 1 || destination->si_ElementBytes != 1) return;
    const int64_t c = std::clamp(source->si_Channels, 1, 2);
    // Source and target lengths are cut to whole frames, so a stereo run can't end between left
    // and right.
    const int64_t inValues = source->si_Size - source->si_Size % c;
    const int64_t target =
        std::min<int64_t>(static_cast<int64_t>(x * static_cast<double>(inValues)), destination->si_Size) / c * c;
    if (inValues <= 0 || target <= 0) return;
    // The whole source in memory: segments are read forwards and backwards.
    std::vector<int8_t> in(static_cast<size_t>(inValues));
    {
        VPointer* rp = CreateSamplePointer(source, 0, VP_READ, __FILE__, __LINE__, 1);
        if (!rp) return;
        for (int8_t& v : in) v = static_cast<int8_t>(ReadPointerValue(rp));
        DeleteVPointer(rp);
    }
    VPointer* out = CreateSamplePointer(destination, 0, VP_WRITE, __FILE__, __LINE__, 1);
    if (!out) return;
    // A negative segment length counts as zero, where a splice follows as soon as one whole value
    // is pending.
    const int64_t d = std::max<int32_t>(segmentFrames, 0);
    const int64_t one = int64_t{1} << 20;
    int64_t pos = 0, written = 0, acc = 0;  // acc: pending drops or repeats, 20 fraction bits
    StartStretchProgress(0, target, part, parts);
    auto copyFrame = [&] {
        for (int64_t k = 0; k < c; ++k) WritePointerValue(out, static_cast<float>(in[static_cast<size_t>(pos + k)]));
        pos += c;
        written += c;
        // The remainder is below c just after the count reaches a multiple of the interval; a
        // splice can jump over that point, which merely skips one display update.
        if (written % kProgressEvery < c) SetProgress(static_cast<int32_t>(written), 1);
    };
    if (x <= 1.0) {
        // Source values to skip per value written: x = 0.8 gives 0.25 in 20-bit fixed point, and x
        // = 1 gives 0, a plain copy.
        const int64_t drop = static_cast<int64_t>(static_cast<int32_t>(1048576.0 / x)) - one;
        while (KeepRunning && pos + c <= inValues && written + c <= target) {
            copyFrame();
            acc += c * drop;
            int64_t n = acc >> 20;
            if (n <= c * d) continue;
            // An odd count would shift the reading by one channel and swap left and right.
            if (c == 2) n &= ~int64_t{1};
            // The fade reads two stretches of n values; if the source or the destination has too
            // little left for it, the run ends here.
            if (pos + 2 * n > inValues || written + n > target) break;
            SpliceCrossfade8(in, pos, pos + n, n, out);
            // Two stretches are read and one is written, which drops n values. With x = 0.8, mono
            // and 10 segment frames, 44 copied frames make 11 pending; the splice then writes 11
            // and moves on 22.
            pos += 2 * n;
            written += n;
            // The values written by the splice owe skips of their own, so they are charged here
            // along with the kept fraction.
            acc = (acc & (one - 1)) + n * drop;
        }
    } else {
        // Values to add per copied frame, all channels together: x = 1.5 in stereo gives one.
        const int64_t repeat = c * (static_cast<int64_t>(x * static_cast<double>(one)) - one);
        while (KeepRunning && pos + c <= inValues && written + c <= target) {
            copyFrame();
            acc += repeat;
            int64_t r = acc >> 20;
            if (r <= c * d) continue;
            // The fade reads r values ahead of pos and r values behind it, so r is held to what
            // exists on both sides and to the room left.
            r = std::min({r, inValues - pos, target - written, pos});
            if (c == 2) r &= ~int64_t{1};
            if (r <= 0) continue;
            // Fades from what comes next back to the r values just played, ending right before
            // pos. Leaving pos unmoved lets copying resume there without a jump, with r extra
            // values written.
            SpliceCrossfade8(in, pos, pos - r, r, out);
            written += r;
            acc += repeat - (r << 20);
        }
    }
    EndProgress();
    DeleteVPointer(out);
}
