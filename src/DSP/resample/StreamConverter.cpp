// Multichannel stream converter over the polyphase kernel.
#include "DSP/resample/StreamConverter.h"

#include <algorithm>
#include <cmath>

#include "platform/dsp/Resampler.h"

// Picks one of three paths: copy through, polyphase or varispeed. All counters and queues are
// reset first, so an object can be opened again; open_ is set only on success, and until then
// Process hands out nothing.
bool PolyphaseStreamConverter::Open(double inRate, double outRate, int channels, int quality) {
    pairs_.clear();
    varispeed_.clear();
    open_ = through_ = false;
    // Written as a negated comparison so that NaN rates are refused too.
    if (!(inRate > 0) || !(outRate > 0) || channels < 1) return false;
    channels_ = channels;
    // Taken before the rates may be replaced by a fraction below; draining uses it to work out the
    // total output length.
    ratio_ = outRate / inRate;
    inFrames_ = outFrames_ = drained_ = 0;
    pending_.clear();
    pendingRead_ = 0;
    delay_ = 0;
    if (inRate == outRate) {
        through_ = open_ = true;
        return true;
    }
    // The upper bound keeps the later conversions to int in range.
    bool whole = inRate == std::floor(inRate) && outRate == std::floor(outRate) && inRate < 1e7 && outRate < 1e7;
    if (!whole) {
        // A speed factor that is the ratio of two rates (the recorder's 48000 / 44100
        // comes as 1.0884... to 1): its smallest fraction, when one fits exactly.
        const double r = inRate / outRate;
        double x = r;
        int64_t p0 = 0, q0 = 1, p1 = 1, q1 = 0;
        // Continued fraction expansion, each round giving the next convergent p1 / q1. For 48000 /
        // 44100 it runs through 1/1, 12/11 and 37/34 to 160/147, which matches and replaces the
        // two rates.
        for (int i = 0; i < 40; ++i) {
            const double a = std::floor(x);
            const int64_t p2 = static_cast<int64_t>(a) * p1 + p0, q2 = static_cast<int64_t>(a) * q1 + q0;
            // Terms past 192000 end the search without a match, and the stream goes to the
            // varispeed resampler.
            if (p2 > 192000 || q2 > 192000) break;
            p0 = p1, q0 = q1, p1 = p2, q1 = q2;
            if (std::fabs(static_cast<double>(p1) / q1 - r) <= 1e-12 * r) {
                inRate = static_cast<double>(p1);
                outRate = static_cast<double>(q1);
                whole = true;
                break;
            }
            // The remainder is practically zero, and the next line would divide by it.
            if (x - a < 1e-15) break;
            x = 1.0 / (x - a);
        }
    }
    // The order of the test matters: the rates are converted to int only once they are known to be
    // whole.
    if (!whole || RateFactorsTooLarge(static_cast<int>(inRate), static_cast<int>(outRate))) {
        // One resampler per two channels; with an odd channel count the last one runs mono. delay_
        // stays 0 on this path, so no leading output is dropped.
        for (int c = 0; c < channels; c += 2) {
            auto v = std::make_unique<VarispeedResampler>();
            v->Init(true, false);
            varispeed_.push_back(std::move(v));
        }
        open_ = true;
        return true;
    }
    const int source = static_cast<int>(inRate), target = static_cast<int>(outRate);
    const int taps = (quality == 32 || quality == 256 || quality == 1024) ? quality : 64;
    for (int c = 0; c < channels; c += 2) {
        auto p = std::make_unique<Pair>();
        p->setup.sourceRate = source;
        p->setup.targetRate = target;
        p->setup.taps = taps;
        // Run passes its own arrays to the kernel, so the work blocks are requested at one frame
        // and emptied after the preparation.
        p->buffers.blockSize = 1;
        p->buffers.stopsOnAbort = false;  // the recorder and the bounce run to the end
        if (!PreparePolyphaseResampler(p->setup, p->buffers, false)) return false;
        p->buffers.floatIn.clear();
        p->buffers.floatOut.clear();
        pairs_.push_back(std::move(p));
    }
    // The kernel's centre lies c grid steps after the input it weighs (c = L x
    // (taps/2 + 1) upwards, L x taps/2 downwards). Starting the output counter
    // so that the centre falls on an output makes the delay a whole number D of
    // output frames, which are dropped: output k then stands at input k / ratio.
    const ResampleSetup& s = pairs_.front()->setup;
    // Worked through for 44100 to 48000 with 64 taps: L is 160 and M is 147, so the centre is 160
    // x 33 = 5280. That gives 36 steps, a start of 5280 - 5292 = -12 and 35 output frames to drop.
    const int64_t centre = s.M < s.L ? static_cast<int64_t>(s.L) * (s.taps / 2 + 1) : static_cast<int64_t>(s.L) * (s.taps / 2);
    const int64_t steps = (centre + s.M - 1) / s.M;  // D + 1
    const int64_t q0 = centre - steps * s.M;         // in (-M, 0]
    // Every pair starts at the same grid position, which keeps the channels aligned.
    for (auto& p : pairs_) p->setup.Q = q0;
    delay_ = static_cast<int>(steps - 1);
    open_ = true;
    return true;
}

// Converts one block and appends the result to pending_. A null `in` stands for `frames` frames of
// zeros, which is how Process drains.
void PolyphaseStreamConverter::Run(const float* in, size_t frames) {
    if (frames == 0) return;
    if (through_) {
        if (in) pending_.insert(pending_.end(), in, in + frames * channels_);
        else pending_.insert(pending_.end(), frames * channels_, 0.0f);
        return;
    }
    if (!varispeed_.empty()) {
        // The varispeed resampler wants input frames per output frame, the inverse of ratio_.
        const float ratio = static_cast<float>(1.0 / ratio_);
        const size_t most = static_cast<size_t>(frames * ratio_) + 64;
        if (made_.size() < most * channels_) made_.resize(most * channels_);
        int produced = 0;
        for (size_t p = 0; p < varispeed_.size(); ++p) {
            const int first = static_cast<int>(2 * p), width = std::min(2, channels_ - first);
            pairIn_.resize(frames * static_cast<size_t>(width));
            pairOut_.resize(most * static_cast<size_t>(width));
            for (size_t f = 0; f < frames; ++f)
                for (int c = 0; c < width; ++c) pairIn_[f * width + c] = in ? in[f * channels_ + first + c] : 0.0f;
            // Process returns the number of frames it made, which can exceed the number it was
            // allowed to copy, so the count is limited to the room given.
            produced = std::min<int>(static_cast<int>(most), varispeed_[p]->Process(pairIn_.data(), pairOut_.data(),
                                     static_cast<int>(frames), static_cast<int>(most), width == 1, ratio));
            for (int f = 0; f < produced; ++f)
                for (int c = 0; c < width; ++c)
                    made_[static_cast<size_t>(f) * channels_ + first + c] = pairOut_[static_cast<size_t>(f) * width + c];
        }
        // The count of the last pair serves for all: the pairs are set up alike and fed the same
        // number of frames at the same ratio.
        pending_.insert(pending_.end(), made_.begin(), made_.begin() + static_cast<long>(produced) * channels_);
        return;
    }
    const ResampleSetup& s0 = pairs_.front()->setup;
    // The first block of a rise in rate runs one input frame's worth of output ahead
    // (up to L / M frames more than the block's share): room for that as well.
    const double rise = static_cast<double>(s0.L) / s0.M;
    // For 100 frames at 160/147 this is 109 + 2 + 2 = 113 frames of room.
    const size_t most = static_cast<size_t>(std::ceil(frames * rise)) + static_cast<size_t>(std::ceil(rise)) + 2;
    // Draining has no input block and takes the general path below. Both paths use the same pair
    // state, so a stream can change from one to the other between blocks.
    if (channels_ == 2 && in) {
        // One pair of interleaved channels: converted straight from the caller's
        // block onto the end of what waits to be handed out.
        Pair& pr = *pairs_.front();
        const size_t old = pending_.size();
        // Grown before the output pointer is taken, since resizing may move the storage; cut back
        // to the real count further down.
        pending_.resize(old + 2 * most);
        RunPolyphaseResampler(static_cast<int>(frames), pr.setup, pr.buffers, in, nullptr, pending_.data() + old,
                              nullptr, false);
        const int produced = pr.setup.outputCount;
        // The delay can span several blocks: with 35 frames to drop and 20 produced, all 20 go and
        // 15 remain for the next call.
        const int skip = std::min(produced, delay_);
        delay_ -= skip;
        if (skip > 0)
            std::copy(pending_.begin() + static_cast<long>(old + 2 * static_cast<size_t>(skip)),
                      pending_.begin() + static_cast<long>(old + 2 * static_cast<size_t>(produced)),
                      pending_.begin() + static_cast<long>(old));
        pending_.resize(old + 2 * static_cast<size_t>(produced - skip));
        return;
    }
    std::vector<float>& made = made_;
    if (made.size() < most * static_cast<size_t>(channels_)) made.resize(most * static_cast<size_t>(channels_));
    int produced = 0;
    for (size_t p = 0; p < pairs_.size(); ++p) {
        const int first = static_cast<int>(2 * p), width = std::min(2, channels_ - first);
        pairIn_.resize(frames * static_cast<size_t>(width));
        pairOut_.resize(most * static_cast<size_t>(width));
        for (size_t f = 0; f < frames; ++f)
            for (int c = 0; c < width; ++c)
                pairIn_[f * width + c] = in ? in[f * channels_ + first + c] : 0.0f;
        Pair& pr = *pairs_[p];
        RunPolyphaseResampler(static_cast<int>(frames), pr.setup, pr.buffers, pairIn_.data(), nullptr,
                              pairOut_.data(), nullptr, width == 1);
        produced = pr.setup.outputCount;
        for (int f = 0; f < produced; ++f)
            for (int c = 0; c < width; ++c)
                made[static_cast<size_t>(f) * channels_ + first + c] = pairOut_[static_cast<size_t>(f) * width + c];
    }
    // Dropped once for all channels after the pairs are merged, so delay_ is reduced a single time
    // per block.
    int skip = std::min(produced, delay_);
    delay_ -= skip;
    pending_.insert(pending_.end(), made.begin() + static_cast<long>(skip) * channels_,
                    made.begin() + static_cast<long>(produced) * channels_);
}

// Takes and returns interleaved frames, `capacity` being the room in `out` in frames. Output that
// does not fit waits in pending_ for the next call. A null `in` or zero frames means draining, to
// be repeated until 0 comes back.
size_t PolyphaseStreamConverter::Process(const float* in, size_t frames, float* out, size_t capacity) {
    if (!open_ || !out) return 0;
    if (in && frames > 0) {
        inFrames_ += static_cast<long long>(frames);
        Run(in, frames);
    } else {
        // Drain: zeros push the kernel's tail out until the whole input's length
        // at the new rate has been handed out.
        const long long want = static_cast<long long>(std::llround(inFrames_ * ratio_));
        // Frames already handed out plus those waiting, compared with the length the whole input
        // should have, such as 48000 for 44100 frames at 160/147.
        const long long have = outFrames_ + static_cast<long long>((pending_.size() - pendingRead_) / channels_);
        // The limit on zeros ends the feeding even if the wanted length is not reached: with 64
        // taps no more are fed once 320 have gone in.
        if (have < want && drained_ < 4 * (pairs_.empty() ? 64 : pairs_.front()->setup.taps) + 64) {
            // The shortfall converted to input frames plus a margin of 2, but at least 16. Missing
            // 35 frames at 160/147 asks for 34 zeros.
            const size_t zeros = static_cast<size_t>(std::max<long long>(16, (want - have) / ratio_ + 2));
            drained_ += static_cast<long long>(zeros);
            Run(nullptr, zeros);
        }
        const long long left = want - outFrames_;
        const size_t avail = (pending_.size() - pendingRead_) / channels_;
        // The full length is out; surplus made from the zeros is thrown away.
        if (left <= 0) {
            pending_.clear();
            pendingRead_ = 0;
            return 0;
        }
        // Keeps the drained output from running past the wanted length, even when more is waiting.
        capacity = std::min(capacity, static_cast<size_t>(left));
        (void)avail;
    }
    const size_t avail = (pending_.size() - pendingRead_) / channels_;
    const size_t n = std::min(avail, capacity);
    std::copy(pending_.begin() + static_cast<long>(pendingRead_), pending_.begin() + static_cast<long>(pendingRead_ + n * channels_), out);
    pendingRead_ += n * channels_;
    outFrames_ += static_cast<long long>(n);
    if (pendingRead_ == pending_.size()) {
        pending_.clear();
        pendingRead_ = 0;
    } else if (pendingRead_ > (1u << 16)) {
        // Read values are erased only after more than 65536 have piled up, so the remaining ones
        // are not moved on each call.
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(pendingRead_));
        pendingRead_ = 0;
    }
    return n;
}

// The hooks pass the converter as an untyped state pointer: open creates it, or returns null after
// deleting it when Open fails, and close must be called to delete it.
void InstallPolyphaseStreamConverter() {
    plat::dsp::StreamResamplerHooks& h = plat::dsp::GetStreamResamplerHooks();
    h.open = [](double inRate, double outRate, int channels, int quality) -> void* {
        auto* c = new PolyphaseStreamConverter;
        if (!c->Open(inRate, outRate, channels, quality)) {
            delete c;
            return nullptr;
        }
        return c;
    };
    h.close = [](void* state) { delete static_cast<PolyphaseStreamConverter*>(state); };
    h.process = [](void* state, const float* in, size_t frames, float* out, size_t capacity) {
        return static_cast<PolyphaseStreamConverter*>(state)->Process(in, frames, out, capacity);
    };
}
