// Grain slots: the segment renderer with its fades and per-segment pitch
// resampling, the slot mixer, and StretchBlock, which runs the selected stretch
// algorithm for one block.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "DSP/stretch/EngineInputRing.h"
#include "DSP/stretch/TSPSEngine.h"

// Cuts source audio into segments held in grain slots, shapes them, and adds them up into output
// blocks. StretchBlock drives it: the selected algorithm places its segments through
// RenderSegment, which claims a free slot, reads the source, and runs the vocoder, the fades and
// the resampler as needed. A mixer then adds the slots that overlap the block. Slots outlive a
// block: each keeps its own read index, so a long segment continues where the previous block
// stopped and is released once it is read out. The block position may advance only after mixing,
// because rendering and mixing share it.
void ReadEngineSource(TSPSEngine& e, float* dst, int32_t position, int32_t frames) {
    const int32_t ch = e.source.mono ? 1 : 2;
    if (frames <= 0) return;
    if (e.source.sourceKind == 1 && e.source.ring) {
        // Cleared first, so that frames the ring read leaves untouched are silence and not old
        // slot contents.
        std::fill(dst, dst + static_cast<size_t>(frames) * ch, 0.0f);
        ReadRingFloat(e, dst, position, frames);
        return;
    }
    if (e.source.read) {
        // The buffer goes to the callback uncleared. Slot stores are reused, so a frame the
        // callback does not write would keep samples of an earlier segment.
        e.source.read(e.source.readContext, dst, position, frames);
        return;
    }
    std::fill(dst, dst + static_cast<size_t>(frames) * ch, 0.0f);
}

// Only ever grows the store. Reserving at least twice the old capacity keeps reallocations rare:
// with capacity 1000 and a need of 1200, 2000 are reserved and the size becomes 1200. Growing can
// move the data, so pointers into the store have to be taken afterwards, as RenderSegment does.
void GrowSlotStore(std::vector<float>& store, size_t need) {
    if (store.size() >= need) return;
    if (store.capacity() < need) store.reserve(std::max(need, 2 * store.capacity()));
    store.resize(need);
}

// Drops the pointers and positions but leaves the stores allocated, so the next segment in this
// slot can reuse their memory. The count in activeSlots is not touched here; callers adjust it
// themselves.
void ReleaseSlot(GrainSlot& s) {
    s.samples = s.resampled = nullptr;
    s.samples16 = s.resampled16 = nullptr;
    s.readIndex = 0;
    s.outStart = s.outEnd = s.srcStart = s.srcEnd = s.renderLength = s.srcLength = 0;
    s.allocUnits = s.resampledUnits = 0;
    s.index = -999;
}

// Sets the count to zero directly, because ReleaseSlot does not maintain it. Pitch factors, rates
// and fades stay as they were; ResetStretcher is the one that also returns those to neutral
// values.
void ReleaseAllSlots(TSPSEngine& e) {
    e.activeSlots = 0;
    for (GrainSlot& s : e.slots) ReleaseSlot(s);
    ReleaseSlot(e.workSegment);
    ReleaseSlot(e.correlation[0]);
    ReleaseSlot(e.correlation[1]);
}

// Goes further than ReleaseAllSlots: the slot limit returns to its maximum, the output and beat
// positions go to zero, and pitch factor and rate become 1.0.
void ResetStretcher(TSPSEngine& e) {
    e.activeSlots = 0;
    e.slotCount = kMaxGrainSlots;
    e.nextOutput = e.sliceSource = e.shift = e.previousShift = e.previousCorrection = 0;
    e.markerOutput = e.endBeatSynthesized = e.endBeatPosition = e.restartRequest = e.sliceEnd = 0;
    for (GrainSlot& s : e.slots) {
        ReleaseSlot(s);
        s.pitchFactor = s.rate = 1.0;
        s.fadeIn = s.fadeOut = s.pvocFrame = s.reachesEnd = 0;
    }
    for (GrainSlot* s : {&e.workSegment, &e.correlation[0], &e.correlation[1]}) {
        ReleaseSlot(*s);
        s->pitchFactor = s->rate = 1.0;
    }
}

namespace {
// The cosine (shape 1) and curved (shape 2) fades of a segment of L frames: its first m
// frames in, its last c (from l) out, each frame's gain handed to scale(frame, gain);
// the curved fade takes the curvatures k (in) and k2 (out) and moves the next one up.
// Answers false for the linear shape, which each sample format applies its own way.
template <class Scale>
bool CurvedFades(TSPSEngine& e, int32_t L, int32_t m, int32_t c, int32_t l, double k, double k2, Scale scale) {
    if (e.fadeShape == 1) {
        // The fade-in starts at exactly 0 and stops just short of 1: with m = 4 the last gain is
        // (1 - cos(2 pi 3/7)) / 2, about 0.95.
        for (int32_t v = 0; v < m; ++v) scale(v, (1.0 - std::cos(6.283185307 * v / (2.0 * m - 1))) / 2);
        // Counts down from c to 1, so the last frame is not fully silent: with c = 4 the gains run
        // from about 0.95 to about 0.19.
        for (int32_t v = l; v < L; ++v) scale(v, (1.0 - std::cos(6.283185307 * (L - v) / (2.0 * c - 1))) / 2);
        return true;
    }
    // Leaves before any sample or curvature has changed, so the caller can apply its linear fade
    // to untouched data.
    if (e.fadeShape != 2) return false;
    for (int32_t v = 0; v < m; ++v) {
        const double t = static_cast<double>(v) / m;
        // Curvature 0 gives the straight line t; a positive one bulges above it. With k = 1 the
        // midpoint t = 0.5 gets 0.5 * 1.5 = 0.75, and the curve still runs from 0 towards 1.
        scale(v, t * (k * (1 - t) + 1));
    }
    // The curvature of this fade-out becomes that of the next segment's fade-in, so both sides of
    // a joint use the same bend. The fade-out below still sees the old value, since k2 was passed
    // by copy.
    e.currentCurvature = e.nextCurvature;
    e.nextCurvature = 0.0;
    for (int32_t i = 0; i < c && l + i < L; ++i) {
        const double t = static_cast<double>(c - i) / c;
        scale(l + i, t * (k2 * (1 - t) + 1));
    }
    return true;
}
}  // namespace

// Fades float samples in place. The fade-in loops are bounded by m alone, so m must not exceed L;
// RenderSegment caps both fades to the segment length beforehand.
void FadeSegment(TSPSEngine& e, float* x, int32_t L, int32_t m, int32_t c, int32_t mono, int32_t clearNextCurvature) {
    const int32_t ch = mono ? 1 : 2;
    // Has to come before CurvedFades, which takes the value as an argument: the fade-out then runs
    // straight, and so does the following fade-in.
    if (clearNextCurvature) e.nextCurvature = 0.0;
    const int32_t l = std::max(0, L - c);
    auto scale = [&](int32_t v, double g) {
        for (int32_t k = 0; k < ch; ++k) x[ch * v + k] = static_cast<float>(x[ch * v + k] * g);
    };
    if (!CurvedFades(e, L, m, c, l, e.currentCurvature, e.nextCurvature, scale)) {
        // Linear gains for m = 4 are 0, 0.25, 0.5, 0.75, and for c = 4 they are 1, 0.75, 0.5,
        // 0.25. Two segments overlapping by equal fades therefore add up to a gain of 1 on every
        // frame.
        for (int32_t v = 0; v < m; ++v) scale(v, static_cast<double>(v) / m);
        for (int32_t v = l; v < L; ++v) scale(v, static_cast<double>(L - v) / c);
    }
}

// The 16-bit counterpart of FadeSegment. Mono segments get linear fixed-point fades whatever the
// fade shape, and leave the curvatures unshifted; only stereo segments go through CurvedFades.
void FadeSegment16(TSPSEngine& e, int16_t* x, int32_t L, int32_t m, int32_t c, int32_t mono,
                   int32_t clearNextCurvature) {
    if (!x || L <= 0) return;
    if (clearNextCurvature) e.nextCurvature = 0.0;
    const int32_t l = std::max(0, L - c);
    auto fixed = [&](int32_t v, int32_t ch, int64_t gain) {
        for (int32_t k = 0; k < ch; ++k) {
            int16_t& s = x[static_cast<size_t>(ch * v + k)];
            // Gain 65536 stands for 1.0. The 64-bit product leaves headroom, and the shift rounds
            // downwards: -3 at half gain becomes -2, where the truncating scale below would give
            // -1.
            s = static_cast<int16_t>((static_cast<int64_t>(s) * gain) >> 16);
        }
    };
    if (mono) {
        if (m > 0) {
            const int64_t step = 65536 / m;
            for (int32_t k = 0; k < m && k < L; ++k) fixed(k, 1, k * step);
        }
        if (c > 0) {
            const int64_t step = 65536 / c;
            // The fade-out begins one step below full level: with c = 4 the gains are 49152,
            // 32768, 16384 and 0.
            for (int32_t k = 0; l + k < L; ++k) fixed(l + k, 1, 65536 - (k + 1) * step);
        }
        return;
    }
    auto scale = [&](int32_t v, double g) {
        // CurvedFades does not check its fade-in frames against L, so frames outside the segment
        // are turned away here.
        if (v < 0 || v >= L) return;
        for (int32_t k = 0; k < 2; ++k) {
            int16_t& s = x[static_cast<size_t>(2 * v + k)];
            s = static_cast<int16_t>(std::trunc(s * g));
        }
    };
    // With curvatures held to 0..1 the gain is at most t * (2 - t), which never exceeds 1, so a
    // scaled sample still fits into 16 bits.
    if (!CurvedFades(e, L, m, c, l, std::clamp(e.currentCurvature, 0.0, 1.0), std::clamp(e.nextCurvature, 0.0, 1.0),
                     scale)) {
        for (int32_t v = 0; v < m && v < L; ++v) fixed(v, 2, static_cast<int64_t>(static_cast<double>(v) / m * 65536.0));
        for (int32_t v = l; v < L; ++v) fixed(v, 2, static_cast<int64_t>(static_cast<double>(L - v) / c * 65536.0));
    }
}

namespace {

// Linear interpolation of one segment by `factor` (output frames per input
// frame), mono or stereo; answers the frames written. A 16-bit segment's values
// are truncated to 16 bits, and in stereo then taken to 0.98 and truncated again.
template <typename T>
int32_t ResampleSegment(const T* in, int32_t frames, T* out, int32_t capacity, int32_t ch, double factor,
                        PitchAutomation* automation) {
    double prev[2] = {0.0, 0.0};
    // Here e is the input frame being visited and t the position of the next output frame, both
    // counted in input frames. With factor 2 the step is 0.5, so three input frames give outputs
    // at 0, 0.5, 1, 1.5 and 2: five frames.
    double e = 0.0, t = 0.0;
    const double fixedStep = 1.0 / factor;
    int32_t n = 0;
    for (int32_t i = 0; i < frames; ++i) {
        double step = fixedStep;
        if (automation && automation->listMode == 1 && !automation->list.empty() && automation->listSize > 0) {
            // One list value is used per input frame, not per output frame. The index lives in the
            // automation, so the next segment carries on where this one stopped, and the list
            // starts over at its end.
            if (automation->consumeIndex >= automation->listSize) automation->consumeIndex = 0;
            const double f = automation->list[static_cast<size_t>(automation->consumeIndex++)];
            // A factor of zero or below is ignored, and the frame keeps the fixed step.
            if (f > 0.0) step = 1.0 / f;
        }
        // Emits each output position up to the current input frame: several when pitch factors are
        // above 1, none for some frames when they are below. Here frac is the distance back
        // towards the previous input frame.
        while (t <= e && n < capacity) {
            const double frac = e - t;
            for (int32_t c = 0; c < ch; ++c) {
                const double y = in[ch * i + c] * (1.0 - frac) + prev[c] * frac;
                if constexpr (std::is_same_v<T, int16_t>) {
                    const double v = std::trunc(std::clamp(y, -32768.0, 32767.0));
                    out[ch * n + c] = static_cast<int16_t>(ch == 2 ? std::trunc(v * 0.98) : v);
                } else {
                    out[ch * n + c] = static_cast<float>(y);
                }
            }
            ++n;
            t += step;
        }
        for (int32_t c = 0; c < ch; ++c) prev[c] = in[ch * i + c];
        e += 1.0;
    }
    return n;
}

}  // namespace

// Renders one source range into a free slot. Only a negative length answers 0; a start beyond the
// source or a lack of free slots answers 1 as well, so 1 does not prove that a slot was filled.
// PvocStretch stops its frame loop on 0.
int32_t RenderSegment(TSPSEngine& e, int32_t srcStart, int32_t outStart, int32_t length, GrainProcess& process,
                      int32_t callerCode, int32_t halveFadeIn, int32_t halveFadeOut) {
    if (length < 0) return 0;
    // The unsigned comparison also catches negative starts: -1 becomes 4294967295 and lies beyond
    // any non-negative bound.
    if (static_cast<uint32_t>(e.source.sourceLength) < static_cast<uint32_t>(srcStart) ||
        static_cast<uint32_t>(process.sourceEnd) < static_cast<uint32_t>(srcStart)) {
        EngineTrace("Problem Grainlänge");  // nothing to read there
        return 1;
    }
    GrainSlot* s = nullptr;
    const int32_t usable = std::min<int32_t>(e.slotCount, static_cast<int32_t>(e.slots.size()));
    for (int32_t i = 0; i < usable; ++i)
        if (!e.slots[static_cast<size_t>(i)].Used()) {
            s = &e.slots[static_cast<size_t>(i)];
            s->index = i;
            break;
        }
    if (!s) return 1;  // every slot in use: the segment is dropped
    ++process.segmentsRendered;
    const StretchFactors& f = e.factors;
    // Judged by the requested length, before the fade adjustments below move the segment's edges.
    s->reachesEnd = srcStart + length >= process.sourceEnd;
    s->pitchFactor = f.segmentPitchFactor;
    s->pvocFrame = f.pvocSegments;
    s->rate = f.stretchRatio;
    if (s->rate == 0.0) EngineTrace("TS Faktor Null");
    if (s->pitchFactor == 0.0) EngineTrace("PS Faktor Null");
    s->outStart = outStart;
    s->srcStart = srcStart;
    s->outEnd = outStart + length;
    s->srcEnd = srcStart + length;
    s->renderLength = s->srcLength = length;
    s->fadeOut = e.segmentFadeOut;
    s->fadeIn = e.segmentFadeIn;
    int32_t x = 0;
    if (halveFadeIn && s->fadeIn > 200) {
        // Halves the fade while keeping its centre in place. A fade-in of 400 gives x = 100: the
        // segment starts 100 frames later and fades over 200, so the midpoint stays at frame 200.
        // Source and output move together, which keeps the audio aligned.
        x = s->fadeIn / 2 - s->fadeIn / 4;
        s->outStart += x, s->srcStart += x;
        s->renderLength -= x, s->srcLength -= x;
        s->fadeIn /= 2;
    }
    if (halveFadeOut && s->fadeOut > 100) {
        const int32_t y = s->fadeOut / 2 - s->fadeOut / 4;
        s->outEnd -= y, s->srcEnd -= y;
        // Computed afresh from the requested length, so a cut x at the front has to be subtracted
        // again.
        s->renderLength = s->srcLength = length - y - x;
        s->fadeOut /= 2;
    }
    if ((callerCode == 1 || callerCode == 10 || callerCode == 11 || callerCode == 100) &&
        (e.algorithm == 4 || e.algorithm == 6)) {
        if (s->fadeOut == 0 && s->srcEnd < process.sourceLimit - 100) {
            // This fade-out lies within the existing segment and leaves its length alone, unlike
            // the added fade-in, which extends it.
            s->fadeOut = 200;
            if (callerCode != 10) EngineTrace("Add Fade Out nicht bei Endgrain");
        }
        if (s->fadeIn == 0 && s->srcStart > process.start + 100) {
            s->fadeIn = 200;
            if (callerCode == 10) EngineTrace("Add Fade Out nicht bei Endgrain");
            // The segment begins 200 frames earlier in source and output alike, so the added fade
            // is over when the originally requested audio starts.
            s->srcStart -= 200, s->outStart -= 200;
            s->srcLength += 200, s->renderLength += 200;
        }
    }
    const int32_t len = std::max(0, s->srcLength);
    if (s->fadeIn > len) EngineTrace("Grainlänge FadeIn geht schief");
    if (s->fadeOut > len) EngineTrace("Grainlänge+ FadeOut geht schief");
    // The float fade writes as many frames as it is told, so a fade longer than the segment would
    // run past its samples: a fade of 200 on 150 frames becomes 150.
    s->fadeIn = std::min(s->fadeIn, len);
    s->fadeOut = std::min(s->fadeOut, len);
    const int32_t ch = e.source.mono ? 1 : 2;
    const int32_t mono = e.source.mono;
    // A source that delivers 16-bit samples (the input ring of a 16-bit chain) is
    // cut into 16-bit segments: read, faded, resampled and mixed in 16 bits.
    const bool sixteen = e.source.sixteenBit && e.source.sourceKind == 1 && e.source.ring;
    // Counted in samples with room for two channels, even for mono: 1000 frames give 2100.
    s->allocUnits = 2 * len + 100;
    if (sixteen) {
        if (s->store16.size() < static_cast<size_t>(s->allocUnits)) s->store16.resize(static_cast<size_t>(s->allocUnits));
        s->samples16 = s->store16.data();
        std::fill(s->samples16, s->samples16 + static_cast<size_t>(len) * ch, int16_t{0});
        ReadRing16(e, s->samples16, s->srcStart, len);
    } else {
        GrowSlotStore(s->store, static_cast<size_t>(s->allocUnits));
        s->samples = s->store.data();
        ReadEngineSource(e, s->samples, s->srcStart, len);
    }
    s->readIndex = 0;
    // Balanced by the decrement in whichever mixer releases the slot.
    ++e.activeSlots;
    if (s->pvocFrame) {
        // The vocoder folds at srcStart and unfolds at outStart, so it can run only after both
        // positions are final.
        if (sixteen) PvocFrame16(e.pvoc, s->samples16, len, mono, s->srcStart, s->outStart);
        else PvocFrame(e.pvoc, s->samples, len, mono, s->srcStart, s->outStart);
    }
    // Fading before resampling means fade lengths count source frames: a fade of 200 lasts 400
    // output frames at pitch factor 2.
    if (s->fadeIn > 0 || s->fadeOut > 0) {
        if (sixteen) FadeSegment16(e, s->samples16, len, s->fadeIn, s->fadeOut, mono, halveFadeOut);
        else FadeSegment(e, s->samples, len, s->fadeIn, s->fadeOut, mono, halveFadeOut);
    }
    // The resampled pointers stay null here, which tells the mixers to play the segment as read.
    if (s->pitchFactor == 1.0) return 1;
    // Only the output length changes: 1000 source frames at factor 1.5 occupy 1500 output frames
    // from the same outStart.
    s->renderLength = static_cast<int32_t>(len * s->pitchFactor);
    s->outEnd = s->outStart + s->renderLength;
    // Leaves spare room because automation can produce more frames than the fixed factor predicts.
    // The mixers still read only renderLength frames.
    s->resampledUnits = 4 * s->renderLength + 1000;
    const size_t delivered = static_cast<size_t>(s->renderLength) * ch;
    if (sixteen) {
        if (s->storeResampled16.size() < static_cast<size_t>(s->resampledUnits))
            s->storeResampled16.resize(static_cast<size_t>(s->resampledUnits));
        s->resampled16 = s->storeResampled16.data();
        std::fill(s->resampled16, s->resampled16 + delivered, int16_t{0});
    } else {
        GrowSlotStore(s->storeResampled, static_cast<size_t>(s->resampledUnits));
        s->resampled = s->storeResampled.data();
        // The resampler may write fewer frames than are delivered: three frames at factor 2 give
        // five of the six, and the last stays silent.
        std::fill(s->resampled, s->resampled + delivered, 0.0f);
    }
    // Mono segments are resampled like stereo ones, so that a pitch change never
    // leaves a mono slot silent.
    const bool automated = f.automated && e.automation.on;
    PitchAutomation* list = automated ? &e.automation : nullptr;
    if (len >= 1 && (automated || (s->pitchFactor != 0.0 && s->pitchFactor != 1.0))) {
        if (sixteen) ResampleSegment(s->samples16, len, s->resampled16, s->resampledUnits / ch, ch, s->pitchFactor, list);
        else ResampleSegment(s->samples, len, s->resampled, s->resampledUnits / ch, ch, s->pitchFactor, list);
    }
    return 1;
}

namespace {

// Overwrites the buffer with the sum of the slots overlapping the current block. The caller must
// have set blockPosition and blockEnd.
void MixSlots(TSPSEngine& e, float* buffer, int32_t frames, float gain = 1.0f) {
    const int32_t ch = e.source.mono ? 1 : 2;
    std::fill(buffer, buffer + static_cast<size_t>(frames) * ch, 0.0f);
    int32_t skipped = 0;
    for (GrainSlot& s : e.slots) {
        if (!s.Used()) continue;
        if (s.outStart > e.blockEnd || s.outEnd < e.blockPosition) {
            if (++skipped > 10) break;
            continue;
        }
        const int32_t total = s.renderLength * ch;
        // Zero for a slot that began in an earlier block and now continues at its readIndex. A
        // slot starting at 1200 in a block from 1000 begins 200 frames in, which is value 400 in
        // stereo.
        const int32_t from = std::max(s.outStart, e.blockPosition) - e.blockPosition;
        if (s.samples16) {
            // A 16-bit segment in a float block: full scale 32768 becomes 1.0.
            const int16_t* data = s.resampled16 ? s.resampled16 : s.samples16;
            for (int32_t v = from * ch; v < frames * ch && s.readIndex < total; ++v)
                buffer[v] += gain * (data[s.readIndex++] / 32768.0f);
        } else {
            const float* data = s.resampled ? s.resampled : s.samples;
            for (int32_t v = from * ch; v < frames * ch && s.readIndex < total; ++v) buffer[v] += gain * data[s.readIndex++];
        }
        // Also frees a slot whose render length is 0, without adding anything to the block.
        if (s.readIndex >= total) {
            ReleaseSlot(s);
            --e.activeSlots;
        }
    }
}

}  // namespace

// Works like MixSlots but takes its range as arguments and accepts 16-bit and float segments side
// by side.
void MixSlots16(TSPSEngine& e, int16_t* block, int32_t blockStart, int32_t blockEnd, int32_t mono, int32_t clip,
                float gain) {
    if (!block || blockEnd <= blockStart) return;
    const int32_t ch = mono ? 1 : 2;
    const int32_t frames = blockEnd - blockStart;
    // Summing in 32 bits lets loud slots cancel before the range is applied: 30000 + 10000 - 15000
    // ends at 25000, while clipping after each addition would give 17767.
    std::vector<int32_t> sum(static_cast<size_t>(frames) * ch, 0);
    for (GrainSlot& s : e.slots) {
        if (!s.Used()) continue;
        if (s.outEnd < blockStart) {
            // A slot that ended before this block can never be mixed again.
            if (s.outEnd > 0) {
                ReleaseSlot(s);
                --e.activeSlots;
            }
            continue;
        }
        if (s.outStart > blockEnd) continue;
        const int32_t total = s.renderLength * ch;
        const int32_t from = std::max(s.outStart, blockStart) - blockStart;
        if (s.samples16) {
            const int16_t* data = s.resampled16 ? s.resampled16 : s.samples16;
            for (int32_t v = from * ch; v < frames * ch && s.readIndex < total; ++v) {
                const int32_t x = data[s.readIndex++];
                sum[static_cast<size_t>(v)] += gain != 1.0f ? static_cast<int32_t>(std::trunc(gain * x)) : x;
            }
        } else {
            // A float segment (full scale 1.0) in a 16-bit block.
            const float* data = s.resampled ? s.resampled : s.samples;
            for (int32_t v = from * ch; v < frames * ch && s.readIndex < total; ++v) {
                const float x = gain != 1.0f ? gain * data[s.readIndex] : data[s.readIndex];
                // Each slot's contribution is truncated on its own before it is added, so the sum
                // consists of whole 16-bit steps.
                sum[static_cast<size_t>(v)] += static_cast<int32_t>(std::trunc(static_cast<double>(x) * 32768.0));
                ++s.readIndex;
            }
        }
        if (s.readIndex >= total) {
            ReleaseSlot(s);
            --e.activeSlots;
        }
    }
    for (size_t v = 0; v < sum.size(); ++v)
        block[v] = static_cast<int16_t>(clip ? std::clamp(sum[v], -32768, 32767) : sum[v]);
}

int32_t StretchBlock(TSPSEngine& e, float* buffer, int32_t frames, int32_t firstBlock) {
    return StretchBlock(e, buffer, nullptr, frames, firstBlock);
}

// Produces one block and answers the algorithm's result, or 0 without any buffer. When both
// buffers are given, only the 16-bit one is written.
int32_t StretchBlock(TSPSEngine& e, float* buffer, int16_t* buffer16, int32_t frames, int32_t firstBlock) {
    if (!buffer && !buffer16) return 0;
    StretchFactors& f = e.factors;
    // With a factor of 1.0 RenderSegment returns before its resampling stage.
    if (e.algorithm == 1 || e.algorithm == 2 || e.algorithm == 4 || e.algorithm == 6) f.segmentPitchFactor = 1.0;
    e.blockEnd = e.blockPosition + frames;
    if (firstBlock) InitProcessTable(e);
    int32_t result = 0;
    int32_t voices = 1;
    switch (e.algorithm) {
        case 0:
            result = BeatSlicing(e, e.blockPosition, e.blockEnd, firstBlock);
            break;
        case 1:
            e.mainProcess.kind = 0;
            e.mainProcess.overlap = e.ShortOverlap;
            if (firstBlock) StartProcess(e, 1, e.mainProcess);
            result = GrainStretch(e, e.blockPosition, e.blockEnd, firstBlock, e.processes[1]);
            break;
        case 2:
            if (f.automated) e.automation.pending = 0;
            e.mainProcess.kind = 0;
            e.mainProcess.overlap = e.LongOverlap;
            if (firstBlock) StartProcess(e, 1, e.mainProcess);
            result = PvocStretch(e, e.blockPosition, e.blockEnd, firstBlock, e.processes[1]);
            break;
        case 3: {
            // The monophonic voice: the analyser runs ahead of the grains (the
            // source the block reaches, a grain of up to 3000 frames and the
            // analyser's own lag of about one and a half frames and a period).
            e.mainProcess.kind = 0;
            e.mainProcess.overlap = e.ShortOverlap;
            voices = AccordVoiceCount(e.voice.accord);
            if (firstBlock) {
                // Each voice walks the source with its own process record, five at most.
                for (int32_t j = 0; j < std::min(voices, 5); ++j) StartProcess(e, j, e.mainProcess);
                if (!e.marksPrepared || !e.pitchMarks) {
                    if (!e.pitchMarks) e.pitchMarks = std::make_unique<PitchMarkAnalyser>();
                    SetUpPitchAnalyser(*e.pitchMarks, e.markLink, 0, 0, 44100);
                    e.analysedTo = e.mainProcess.start;
                }
                // Valid for a single start: unless it is set again, the next first block sets the
                // analyser up anew.
                e.marksPrepared = 0;
            }
            // Keeps the division below defined when no ratio has been requested.
            const double ratio = f.requestedRatio != 0.0 ? f.requestedRatio : 1.0;
            // With start 0, blockEnd 20000 and ratio 2 the grains reach source frame 10000; the
            // two margins make it 16000, and the M term comes on top.
            const double reach = e.mainProcess.start + (e.blockEnd - e.mainProcess.start) / ratio + 3000.0 +
                                 2.0 * e.pitchMarks->M + 3000.0;
            // Taking 2 * M off the integer maximum before adding it back keeps the limit within 32
            // bits for the cast below.
            const double limit = std::min<double>(e.source.sourceLength, 0x7fffffff - 2.0 * e.pitchMarks->M) +
                                 2.0 * e.pitchMarks->M;
            AnalyseVoiceAhead(e, static_cast<int32_t>(std::min(reach, limit)));
            e.voice.voiceIndex = 0;
            result = PitchSynchronousGrains(e, e.blockPosition, e.blockEnd, firstBlock, e.processes[0], e.voicePitchMode);
            // The first voice uses the configured pitch mode, the others mode 2 with their offset
            // cleared beforehand. The result of the last voice run is the one returned.
            for (int32_t j = 1; j < voices && j < 5; ++j) {
                f.voiceOffset = 0.0;
                e.voice.voiceIndex = j;
                result = PitchSynchronousGrains(e, e.blockPosition, e.blockEnd, firstBlock, e.processes[j], 2);
            }
            break;
        }
        case 4:
        case 6: {
            // Marker stretching: the scanning process (record 0) starts a process
            // for every section between beats; then every section process in use
            // goes on with its grains.
            e.mainProcess.kind = 0;
            e.mainProcess.overlap = e.LongOverlap;
            if (firstBlock) StartProcess(e, 0, e.mainProcess);
            e.processes[0].passive = 1;
            result = MarkerProcesses(e, e.blockPosition, e.blockEnd, firstBlock, e.processes[0]);
            for (GrainProcess& p : e.processes)
                if (p.inUse && p.kind == 4) {
                    e.factors.effectiveFactor = f.stretchRatio;
                    const int32_t r = GrainStretch(e, e.blockPosition, e.blockEnd, 0, p);
                    // One section answering 0 makes the whole block answer 0; a later success does
                    // not raise it again.
                    if (r == 0) result = 0;
                }
            break;
        }
        default:
            result = 0;
            break;
    }
    const bool mixes =
        e.algorithm == 0 || e.algorithm == 1 || e.algorithm == 2 || e.algorithm == 3 || e.algorithm == 4 || e.algorithm == 6;
    // Turns the level down as voices are added: one voice gives 1.67, capped to 1, two give about
    // 0.83 and three about 0.56.
    const float gain = e.algorithm == 3 ? static_cast<float>(std::min(1.0, 1.0 / (0.6 * voices))) : 1.0f;
    const size_t values = static_cast<size_t>(frames) * (e.source.mono ? 1 : 2);
    if (buffer16) {
        // A 16-bit block: the slots are summed in 16 bits and kept to the range.
        if (mixes) MixSlots16(e, buffer16, e.blockPosition, e.blockEnd, e.source.mono, 1, gain);
        else std::fill(buffer16, buffer16 + values, int16_t{0});
    } else if (mixes) {
        MixSlots(e, buffer, frames, gain);
    } else {
        std::fill(buffer, buffer + values, 0.0f);
    }
    // Moves on only now, since the algorithms and the mixers above both measured from the old
    // position.
    e.blockPosition += frames;
    // Output frames are converted to source frames: 1024 frames at ratio 2 advance the source by
    // 512. Fractions are dropped in every block.
    e.sourcePosition = static_cast<int32_t>(e.sourcePosition + frames / f.stretchRatio);
    RetireProcesses(e);
    // Cleared in every block, so it is 1 only after a block that jumped back to the start.
    e.source.looped = 0;
    // In end mode 2 the end of a process rewinds both positions to the start and drops every slot,
    // so no remainder of the old pass sounds into the new one.
    if (AnyProcessEnded(e) && e.endMode == 2) {
        ResetProcessFlags(e, true);
        e.blockPosition = e.sourcePosition = e.mainProcess.start;
        e.source.readOffset = 0;
        e.source.looped = 1;
        ReleaseAllSlots(e);
    }
    ResetProcessFlags(e, false);
    return result;
}
