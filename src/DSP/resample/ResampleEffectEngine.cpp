// The resample effect's high-quality engine over the varispeed resampler's
// filters and interpolators.
#include "DSP/resample/ResampleEffectEngine.h"

#include <array>
#include <cstring>
#include <new>
#include <vector>

#include "AudioEffects/EffectHostHooks.h"
#include "AudioEffects/effects/ResampleEff.h"
#include "DSP/filters/EqDesign.h"
#include "DSP/resample/VarispeedResampler.h"
#include "audio/kernels/MixKernels.h"

namespace {

// A float FIFO of one channel: values are appended at the end and taken from
// the front; its storage grows to the largest block and is kept.
class FloatFifo {
public:
    // Counts the values committed but not yet dropped; reserved space only counts after Commit.
    int32_t Count() const { return static_cast<int32_t>(end_ - begin_); }
    // Returns room for n values behind the committed ones. The pointer holds only until the next
    // Reserve on the same FIFO, which may shift or reallocate the storage, and Commit must not
    // exceed the n reserved here.
    float* Reserve(int32_t n) {
        if (begin_ > 0 && begin_ == end_) begin_ = end_ = 0;
        if (data_.size() < end_ + static_cast<size_t>(n)) {
            // Moving the unread values to the front comes before growing. With size 1024, begin
            // 512, end 1024 and n 512, the move alone makes room and nothing is allocated.
            if (begin_ > 0) {
                std::memmove(data_.data(), data_.data() + begin_, (end_ - begin_) * sizeof(float));
                end_ -= begin_;
                begin_ = 0;
            }
            if (data_.size() < end_ + static_cast<size_t>(n)) data_.resize(end_ + static_cast<size_t>(n));
        }
        return data_.data() + end_;
    }
    void Commit(int32_t n) { end_ += static_cast<size_t>(n); }
    const float* Front() const { return data_.data() + begin_; }
    void Drop(int32_t n) { begin_ += static_cast<size_t>(n); }
    void Empty() { begin_ = end_ = 0; }

private:
    std::vector<float> data_;
    size_t begin_ = 0, end_ = 0;
};

// Each round of Process pulls interleaved stereo, splits it, runs the pre filters, the pull
// interpolator and the post filters, and queues the result. Position, step and silence state are
// read from left_, so both channels must be reset, cleared and fed together.
class HighQualityEngine final : public ResampleHighQuality {
public:
    ~HighQualityEngine() override { Stop(); }

    bool Start() override {
        for (AntiAliasFilter* f : Filters()) {
            *f = AntiAliasFilter{};
            // Must be set before InitAntiAliasFilter, which sizes the coefficient and delay arrays
            // from the section count.
            f->sections = 4;
            InitAntiAliasFilter(*f);
            f->tolerance = 0.0f;  // every ratio change redesigns
        }
        // Factor set 0 oversamples by 3. Both sides need the same set, because the right history
        // is read at positions computed for the left.
        InitOversampledInterpolator(0, left_);
        InitOversampledInterpolator(0, right_);
        started_ = true;
        return true;
    }

    // Can be called repeatedly, also from the destructor: started_ guards the freeing. The FIFOs
    // are emptied as well, so a later Start does not hand out old audio.
    void Stop() override {
        if (started_) {
            for (AntiAliasFilter* f : Filters()) FreeAntiAliasFilter(*f);
            FreeOversampledInterpolator(left_);
            FreeOversampledInterpolator(right_);
        }
        started_ = false;
        for (FloatFifo* q : {&inLeft_, &inRight_, &outLeft_, &outRight_}) q->Empty();
    }

    // Writes `frames` interleaved stereo frames and returns 0. Returns -8 for a null output or an
    // empty request, and -2 when not started or when the pull fails; `out` is then left untouched.
    // `ratio` is input frames per output frame, so 2 reads the source twice as fast.
    int32_t Process(float* out, int32_t frames, float ratio, PullFn pull, void* context) override {
        if (!out || frames <= 0) return -8;
        if (!started_) return -2;
        int32_t error = 0;
        // A round commits `frames` values per channel, so one round is enough to satisfy the
        // request.
        while (outLeft_.Count() < frames && error == 0) {
            const int32_t n = InterpolatorInputNeeded(frames, ratio, left_);
            if (n <= 0) return -2;
            if (frames_.size() < 2 * static_cast<size_t>(n)) frames_.resize(2 * static_cast<size_t>(n));
            if (pull(context, frames_.data(), n) < 0) return -2;
            const bool silent = IsStridedSilent(frames_.data(), 2 * n, 1);
            // On the first silent block the filter memories are zeroed and the filters bypassed.
            // The interpolator keeps running on the zeros, so the read position advances and
            // timing is unchanged when sound returns.
            if (silent && !left_.silent) {
                for (AntiAliasFilter* f : Filters()) {
                    ClearAntiAliasFilter(*f);
                    f->bypass = 1;
                }
                ClearOversampledInterpolator(left_);
                ClearOversampledInterpolator(right_);
                left_.silent = right_.silent = 1;
            } else if (!silent && left_.silent) {
                for (AntiAliasFilter* f : Filters()) f->bypass = 0;
                left_.silent = right_.silent = 0;
            }
            // Split the frames into the input FIFOs and take them out as two blocks.
            float* l = inLeft_.Reserve(n);
            float* r = inRight_.Reserve(n);
            for (int32_t i = 0; i < n; ++i) {
                l[i] = frames_[2 * static_cast<size_t>(i)];
                r[i] = frames_[2 * static_cast<size_t>(i) + 1];
            }
            inLeft_.Commit(n);
            inRight_.Commit(n);
            // The pre filter is a low-pass only for ratios above 1. The post filter gets 1 / ratio
            // and so works only below 1: at ratio 2 the input is limited, at 0.5 the output is.
            RunAntiAliasFilter(l, n, ratio, preLeft_);
            RunAntiAliasFilter(r, n, ratio, preRight_);
            float* ol = outLeft_.Reserve(frames);
            float* orr = outRight_.Reserve(frames);
            // The pull form fills all `frames` outputs, padding with zeros if input runs out, and
            // returns a status of 0 rather than a count. That is why `frames` is what gets
            // filtered and committed.
            const int32_t made = InterpolateStereoPull(l, r, n, ol, orr, frames, ratio, left_, right_);
            if (made < 0) error = -2;
            if (frames > 0 && made >= 0) {
                RunAntiAliasFilter(ol, frames, 1.0f / ratio, postLeft_);
                RunAntiAliasFilter(orr, frames, 1.0f / ratio, postRight_);
                outLeft_.Commit(frames);
                outRight_.Commit(frames);
            }
            // Whatever the interpolator did not use is now in its own carry, so the input FIFOs
            // hold nothing that is still needed.
            inLeft_.Empty();
            inRight_.Empty();
        }
        if (outLeft_.Count() >= frames && outRight_.Count() >= frames) {
            const float* l = outLeft_.Front();
            const float* r = outRight_.Front();
            for (int32_t i = 0; i < frames; ++i) {
                out[2 * i] = l[i];
                out[2 * i + 1] = r[i];
            }
            outLeft_.Drop(frames);
            outRight_.Drop(frames);
        }
        return error;
    }

private:
    std::array<AntiAliasFilter*, 4> Filters() { return {&preLeft_, &preRight_, &postLeft_, &postRight_}; }

    bool started_ = false;
    AntiAliasFilter preLeft_, preRight_, postLeft_, postRight_;
    OversampledInterpolator left_, right_;
    FloatFifo inLeft_, inRight_, outLeft_, outRight_;
    std::vector<float> frames_;  // the pulled stereo frames of one round
};

// Gives null instead of throwing when memory runs out; the engine still needs Start before
// Process.
ResampleHighQuality* CreateHighQualityEngine() { return new (std::nothrow) HighQualityEngine(); }

}  // namespace

// Only stores function pointers; an engine comes into being when the hook is called.
void InstallResampleEffectEngine() {
    EffectHostHooks& h = GetEffectHostHooks();
    h.CreateResampleHighQuality = CreateHighQualityEngine;
    h.DesignEqBands = DesignEqBands;
}
