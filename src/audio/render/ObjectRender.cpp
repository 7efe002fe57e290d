// Object rendering: the object walk of a track, the parts of an object (fade-in,
// body, fade-out, effect tail), source reading and conversion, the object's
// effect order and its fades.
#include "audio/render/ObjectRender.h"

#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>

#include "audio/render/ChannelEffects.h"
#include "audio/devices/Converters.h"
#include "audio/kernels/DynamicsBlock.h"
#include "audio/kernels/EqFilters.h"
#include "audio/kernels/MixKernels.h"
#include "audio/kernels/PanLaws.h"
#include "audio/play/PlayCache.h"
#include "audio/render/RenderGlobals.h"
#include "audio/render/SourcePrefetch.h"
#include "engine/EngineSettings.h"
#include "engine/base/Locks.h"
#include "engine/Lists.h"
#include "engine/memory/Pools.h"
#include "engine/files/ReaderAccess.h"
#include "engine/signal/RubbBandObject.h"
#include "engine/samples/Samples.h"
#include "engine/files/WaveFile.h"

// Turns a track's objects into interleaved stereo, 16-bit or float by the engine format, and mixes
// them into the track buffer. RenderTrackObjects walks the object list under a list lock;
// RenderObject reads an object into the object buffer, applies fades and volume, mixes, then adds
// the effect tail and sends. ReadObjectBlock fetches the samples either directly through
// ReadSourceFrames or through an effect chain that pulls its input back through
// TempoSourceCallback. Silence and latency counters stay on the object between calls, so an
// object's successive blocks depend on each other.
int32_t MilliSecondsAfterObject = 5000;
// While nonzero, RenderObject passes over objects carrying kObj3Recording and still reports
// success, so the walk goes on to the next object.
int32_t RecordingActive = 0;
// Together with either entry of ObjectMoveFlags, this makes RenderTrackObjects play a selected
// object's whole source instead of the normal mix.
int32_t ObjectEditActive = 0;
int32_t ObjectMoveFlags[2] = {0, 0};

namespace {
// Every call here tests its pointer first, so an unset hook falls back to a default: no latency,
// no plug-ins, the object's own stretch, and so on.
ObjectRenderHooks g_hooks;
constexpr double kPi = 3.1415925;
// ReadObjectBlock needs more than this many silent frames in a row before it marks an object
// silent. With blocks of 512 the fourth one reaches 2048 and sets the mark.
constexpr int32_t kSilenceFrames = 2000;

// The format is read anew at each call. Helpers that take an untyped buffer without an isFloat
// argument rely on it staying the same while a block is rendered.
bool FloatEngine() { return EngineSampleFormat.load() == kEngineFormatFloat; }
// Size of one stereo frame: two floats make 8 bytes, two 16-bit values make 4. Frame offsets are
// multiplied by this; sample offsets are twice the frame offset.
int32_t FrameBytes() { return FloatEngine() ? 8 : 4; }

// Entries of other kinds in the same list are stepped over, so they neither cut an object nor hide
// the one behind them.
PlayListEntry* NextObject(PlayListEntry* o) {
    for (PlayListEntry* n = NextOf(o); n; n = NextOf(n))
        if (n->ple_Kind == PLE_OBJECT) return n;
    return nullptr;
}
// Where a following object cuts this one: its start, unless it takes part in
// crossfades (flag 0x100) or there is none.
int64_t NextLimit(PlayListEntry* o) {
    // Only the directly following object is looked at. If it carries kObjNotNextLimit, no later
    // one is tried, and INT64_MAX lets the callers' std::min keep the object's own end.
    PlayListEntry* n = NextObject(o);
    return n && !(LiveFlags(n) & kObjNotNextLimit) ? n->ple_StartZeit : INT64_MAX;
}
// Length of the effect tail after the object's end, zero unless kObj3EffectsActive is set. 5000 ms
// at 48000 gives 240000 frames. The product is taken in 64 bits because 50000 ms at that rate
// would be 2400000000, beyond 32 bits.
int64_t TailFrames(ProjektInfo* pi, PlayListEntry* o) {
    if (!(o->ple_Flags3 & kObj3EffectsActive)) return 0;
    const int32_t rate = pi && pi->pi_SampleRate > 0 ? pi->pi_SampleRate : 44100;
    return static_cast<int64_t>(MilliSecondsAfterObject) * rate / 1000;
}
// A result above zero keeps RenderObject from mixing the track's objects into the track buffer;
// without the hook the count is zero and they are mixed.
int32_t FurtherChannelCount(ProjektInfo* pi, SampleInfo* track) {
    ChannelEffectHooks& h = GetChannelEffectHooks();
    return h.GetFurtherChannelCount ? h.GetFurtherChannelCount(pi, track) : 0;
}
// Any missing link on the way to the render state counts as an ordinary track that can be muted.
bool TrackNeverMuted(SampleInfo* track) {
    TrackRenderState* rs = track && track->si_TrackExt ? track->si_TrackExt->te_Render : nullptr;
    return rs && (rs->tr_FlagsB & kTrackNeverMuted);
}
// A non-null result has at least one slot, so callers may index es_Slots[0]. The slot itself can
// still be empty, which they test separately.
ChannelEffectSlots* ObjectSlots(PlayListEntry* o) {
    ChannelEffectSlots* s = ChannelSlots(o->ple_EffectChain);
    return s && s->es_Slots && s->es_Count > 0 ? s : nullptr;
}
// A 16-bit block counts as silent only if every value is exactly zero; the float case leaves the
// decision to IsStridedSilent.
bool BlockSilent(const void* data, int32_t frames) {
    if (FloatEngine()) return IsStridedSilent(static_cast<const float*>(data), 2 * frames, 1);
    const int16_t* p = static_cast<const int16_t*>(data);
    for (int32_t i = 0; i < 2 * frames; ++i)
        if (p[i]) return false;
    return true;
}
// Null buffers and lengths of zero or less do nothing, so callers can pass computed gaps, such as
// the part before a source, without testing them.
void ZeroBytes(void* data, int64_t bytes) {
    if (data && bytes > 0) std::memset(data, 0, static_cast<size_t>(bytes));
}
// Spreads packed mono values over stereo frames in the same memory, so the buffer must have room
// for 2 x frames values although only the first half is filled on entry.
void Widen(void* data, int32_t frames, bool isFloat) {
    if (isFloat)
        WidenMonoInPlace(static_cast<float*>(data), frames);
    else
        WidenMonoInPlace(static_cast<int16_t*>(data), frames);
}
// Gain g (1.0 = unity) on one channel (0, 1) of stereo frames.
void ChannelGain(void* data, int32_t frames, int32_t channel, float g, bool isFloat) {
    // Starting at the channel's own sample with a stride of 2 leaves the other channel alone. The
    // 16-bit kernel takes the gain as an integer with 65536 as unity, so 0.5 becomes 32768.
    if (isFloat)
        ScaleFloatStrided(static_cast<float*>(data) + channel, frames, g, 2);
    else
        Volume16Strided(static_cast<int16_t*>(data) + channel, frames, static_cast<int32_t>(g * 65536.0f), 2);
}
// The two kernels use different scales, both with the sign turned: y = 0.5 becomes -50 for float
// and -16383 for 16-bit samples.
void Width(void* data, int32_t frames, float y, bool isFloat) {
    if (isFloat)
        StereoWidthFloat(static_cast<float*>(data), frames, y * -100.0f, 1);
    else
        StereoWidth16(static_cast<int16_t*>(data), frames, static_cast<int32_t>(y * -32767.0f), 1);
}

// The object's pan modes on stereo frames.
void ObjectPanStage(PlayListEntry* o, void* data, int32_t frames, bool isFloat) {
    // The swap comes first, so the pan and gains below act on the channels as they will be heard.
    if (LiveFlags(o) & kObjSwap) {
        if (isFloat)
            SwapChannels(static_cast<float*>(data), frames);
        else
            SwapChannels(static_cast<int16_t*>(data), frames);
    }
    const float x = static_cast<float>(ObjectPan(o)) / 32767.0f;
    const float y = ObjectRightPan(o);
    // The modes exclude each other and are tested in this order, so an object carrying several
    // flags uses only the first one that matches.
    if (LiveFlags(o) & kObjPanMono) {
        if (isFloat)
            PanStereo(static_cast<float*>(data), frames, x);
        else
            PanStereo(static_cast<int16_t*>(data), frames, x);
        if (y != 0.0f) Width(data, frames, y, isFloat);
    } else if (LiveFlags(o) & kObjPanTwoChannel) {
        if (isFloat)
            PanTwoChannels(static_cast<float*>(data), frames, x, y);
        else
            PanTwoChannels(static_cast<int16_t*>(data), frames, x, y);
    } else if (LiveFlags2(o) & kObj2TwoGainPan) {
        // Here x and y are separate gain offsets for the two channels: x = -0.25 plays the left
        // channel at 0.75, and zero leaves a channel untouched.
        if (x != 0.0f) ChannelGain(data, frames, 0, 1.0f + x, isFloat);
        if (y != 0.0f) ChannelGain(data, frames, 1, 1.0f + y, isFloat);
    } else {
        if (y != 0.0f) Width(data, frames, y, isFloat);
        // Balance lowers only the side turned away from: x = 0.5 scales the left channel by 0.5
        // and keeps the right, and x = -0.5 does the reverse.
        if (x > 0.0f) ChannelGain(data, frames, 0, 1.0f - x, isFloat);
        if (x < 0.0f) ChannelGain(data, frames, 1, 1.0f + x, isFloat);
    }
}

// Applies effect codes one after another to a block in place. A position of INT64_MIN means that
// the caller has no project position for the block, and then the volume code does nothing, because
// fades cannot be placed without one.
void RunObjectOrder(PlayListEntry* o, void* data, int32_t frames, int32_t channels, const uint8_t* codes,
                    int64_t position, bool isFloat) {
    if (!o || !data || frames <= 0 || !codes) return;
    // The lock is held for the whole walk over the codes. If it cannot be taken, the samples pass
    // through unchanged and no error is reported.
    PlayLock lock(1);
    if (lock.Failed()) return;
    // The walk ends at a zero code, after 20 codes or at kFxInsert. What follows the insert code
    // is run by a second call from ReadObjectBlock, starting where AfterInsert points.
    for (int32_t i = 0; i < 20 && codes[i] && codes[i] != kFxInsert; ++i) {
        switch (codes[i]) {
        case kFxEqualizer:
            if ((LiveFlags2(o) & kObj2EqOn) && o->ple_Equalizer) {
                auto* eq = static_cast<ObjectEqualizer*>(o->ple_Equalizer);
                if (isFloat)
                    ProcessObjectEqFloat(eq, static_cast<float*>(data), frames, channels);
                else
                    ProcessObjectEq16(eq, static_cast<int16_t*>(data), frames, channels);
            }
            break;
        case kFxDynamics:
            if ((LiveFlags2(o) & kObj2DynamicsOn) && o->ple_Dynamics && IsDynamicsActive(o->ple_Dynamics, 0)) {
                if (isFloat)
                    ProcessDynamicsFloatStereo(o->ple_Dynamics, static_cast<float*>(data), frames);
                else
                    ProcessDynamics16Stereo(o->ple_Dynamics, static_cast<int16_t*>(data), frames);
            }
            break;
        case kFxDistortion:
            // Distortion keeps its settings in the same ple_Dynamics block as the dynamics but has
            // its own switch, so either can run without the other.
            if ((LiveFlags2(o) & kObj2DistortionOn) && o->ple_Dynamics && IsDistortionActive(o->ple_Dynamics)) {
                if (isFloat)
                    ApplyDistortionFloat(o->ple_Dynamics, static_cast<float*>(data), frames, channels);
                else
                    ApplyDistortion16(o->ple_Dynamics, static_cast<int16_t*>(data), frames, channels);
            }
            break;
        case kFxDirectXPre:
            if (!(LiveFlags2(o) & kObj2EffectsOff) && g_hooks.RunObjectPlugins)
                g_hooks.RunObjectPlugins(o, data, frames, isFloat);
            break;
        case kFxVolume: {
            // Volume is applied here only when another effect follows it. When it is last, or
            // stands right before kFxAuxSendPost, RenderObject applies it after the read;
            // IsVolumeLastBeforeSends makes the same distinction there. The two tests must stay in
            // step, or the gain would be applied twice or not at all.
            const uint8_t next = i + 1 < 20 ? codes[i + 1] : 0;
            if (isFloat && next != 0 && next != kFxAuxSendPost && position != INT64_MIN)
                ApplyObjectVolumeAndFades(o, data, position, frames, channels);
            break;
        }
        case kFxGain: {
            // 65535 is unity and is skipped. For 16-bit samples the word is rescaled to a unity of
            // 65536, in 64 bits because a product such as 40000 x 65536 = 2621440000 does not fit
            // in 32.
            const int32_t g = ObjectGainWord(o);
            if (g == 0xFFFF) break;
            if (isFloat)
                ScaleFloatStrided(static_cast<float*>(data), frames * channels, g / 65535.0f, 1);
            else
                Volume16Strided(static_cast<int16_t*>(data), frames * channels,
                                static_cast<int32_t>(static_cast<int64_t>(g) * 65536 / 65535), 1);
            break;
        }
        case kFxPan:
            // The pan helpers address samples as left and right pairs, so anything but stereo is
            // left alone.
            if (channels == 2) ObjectPanStage(o, data, frames, isFloat);
            break;
        default:
            break;
        }
    }
}

// The object's codes after its FXInsert code, or none.
const uint8_t* AfterInsert(const PlayListEntry* o) {
    // Stopping at index 18 keeps the returned pointer within the 20 codes. An insert code that
    // ends the order gives a pointer to a zero, on which RunObjectOrder does nothing.
    for (int32_t i = 0; i < 19 && o->ple_EffectOrder[i]; ++i)
        if (o->ple_EffectOrder[i] == kFxInsert) return o->ple_EffectOrder + i + 1;
    return nullptr;
}

// The gain of a shaped fade at interleaved sample j of n (rising), in units of
// the volume.
double ShapedFadeIn(int32_t shape, double u) {
    // A parabola from 0 to 1 whose bend depends on the shape. At u = 0.5 a shape of -100 gives
    // 0.25, 0 gives 0.5 (a straight line) and 100 gives 0.75.
    const double k = (shape + 100) / 100.0;
    return k * u + (1.0 - k) * u * u;
}
// Blends a raised cosine with a straight line: 100 is all cosine, 0 all line. At u = 0.25 a shape
// of 50 gives about 0.073 + 0.125 = 0.198. At the middle the gain is about 0.5 for any shape.
double CosineFadeIn(int32_t shape, double u) {
    return (shape / 200.0) * (1.0 - std::cos(kPi * u)) + (1.0 - shape / 100.0) * u;
}
// The mirror image of CosineFadeIn. For the same shape and u the two add up to 1, so matching
// fades over each other keep a constant sum.
double CosineFadeOut(int32_t shape, double u) {
    return (shape / 200.0) * (1.0 + std::cos(kPi * u)) + (1.0 - shape / 100.0) * (1.0 - u);
}

// One fade over frames of buffer from firstFrame; rising or falling.
void Fade(PlayListEntry* o, void* buffer, int32_t firstFrame, int32_t frames, int32_t fadePosition,
          int32_t fadeLength, bool rising) {
    // A fade of length zero leaves the samples untouched, volume included. Otherwise the object
    // volume is part of the fade gain, so frames treated here must not also go through
    // ConstantVolume.
    if (!o || !buffer || frames <= 0 || fadeLength <= 0) return;
    const double volume = ObjectVolume(o);
    const bool cosine = (LiveFlags(o) & (rising ? kObjFadeInCosine : kObjFadeOutCosine)) != 0;
    const int32_t shape = std::clamp(rising ? ObjectFadeInShape(o) : ObjectFadeOutShape(o), -100, 100);
    const bool isFloat = FloatEngine();
    const double n = 2.0 * fadeLength;  // interleaved samples of the fade
    for (int32_t f = 0; f < frames; ++f) {
        for (int32_t c = 0; c < 2; ++c) {
            // Progress is counted in interleaved samples, so the right channel runs half a frame
            // ahead of the left: in a fade of 100 frames, frame 50 gives 100/200 on the left and
            // 101/200 on the right. Only the float cosine fade uses one value for both channels.
            const int64_t t = 2LL * (fadePosition + f) + (cosine && isFloat ? 0 : c);
            const double u = std::clamp(t / n, 0.0, 1.0);
            double g;
            // The falling shaped fade is one minus the rising curve of the negated shape, which is
            // the rising curve run backwards. With shape 100, u = 0.25 gives 1 - 0.0625 = 0.9375,
            // the same as the rising fade at u = 0.75.
            if (cosine)
                g = rising ? CosineFadeIn(shape, u) : CosineFadeOut(shape, u);
            else
                g = rising ? ShapedFadeIn(shape, u) : 1.0 - ShapedFadeIn(-shape, u);
            const int64_t at = 2LL * (firstFrame + f) + c;
            if (isFloat) {
                float* p = static_cast<float*>(buffer) + at;
                *p = static_cast<float>(*p * (g * volume / 65535.0));
            } else {
                int16_t* p = static_cast<int16_t*>(buffer) + at;
                // The gain stays in volume units, where 65535 is full, while the shift divides by
                // 65536. A sample of 10000 at full gain therefore becomes 9999; the float branch
                // divides by 65535 and keeps its value.
                const int64_t gain = static_cast<int64_t>(g * volume);
                const int64_t v = (static_cast<int64_t>(*p) * gain) >> 16;
                *p = static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767));
            }
        }
    }
}

// The object volume as a constant gain; unity (65535) leaves the samples alone
// in both engines.
void ConstantVolume(PlayListEntry* o, void* buffer, int32_t firstFrame, int32_t frames) {
    // ApplyGain counts in samples, hence the doubled offset and length.
    if (frames > 0 && ObjectVolume(o) != 0xFFFF) ApplyGain(buffer, 2 * firstFrame, 2 * frames, ObjectVolume(o));
}

// Mixes frames of the object buffer (at objectFrame) into the track buffer (at trackFrame).
void MixIntoTrack(ProjektInfo* pi, SampleInfo* track, uint8_t* trackBuffer, int32_t trackFrame,
                  const uint8_t* objectBuffer, int32_t objectFrame, int32_t frames, int32_t copy) {
    if (!trackBuffer || !objectBuffer || frames <= 0) return;
    // In the 16-bit engine headroom is a right shift during the mix. The float engine has already
    // scaled for it in ReadObjectBlock, so it must be zero here to avoid lowering the level twice.
    const int32_t headroom = FloatEngine() ? 0 : std::max(0, pi->pi_Headroom);
    if (IsMonoTrack(track)) {
        // A mono track plays its objects' left side on its own channel of the track
        // buffer: the right one when its channel word says SF_RIGHT.
        const int32_t side = MonoTrackSide(track);
        if (FloatEngine()) {
            float* t = reinterpret_cast<float*>(trackBuffer) + 2LL * trackFrame + side;
            const float* s = reinterpret_cast<const float*>(objectBuffer) + 2LL * objectFrame;
            // With copy set the old content is overwritten, otherwise the object is added to it.
            // The step of 2 leaves the track's other channel as it was.
            for (int32_t i = 0; i < frames; ++i) t[2 * i] = copy ? s[2 * i] : t[2 * i] + s[2 * i];
        } else {
            int16_t* t = reinterpret_cast<int16_t*>(trackBuffer) + 2LL * trackFrame + side;
            const int16_t* s = reinterpret_cast<const int16_t*>(objectBuffer) + 2LL * objectFrame;
            for (int32_t i = 0; i < frames; ++i) {
                // Each headroom step halves the object: with 2 steps 12000 becomes 3000. The sum
                // is built in 32 bits and clamped, so loud overlaps saturate instead of wrapping.
                const int32_t v = s[2 * i] >> headroom;
                t[2 * i] = static_cast<int16_t>(std::clamp(copy ? v : t[2 * i] + v, -32768, 32767));
            }
        }
        return;
    }
    // StaticPan counts in samples, not frames, so offsets and length are doubled.
    StaticPan(trackBuffer, 2 * trackFrame, objectBuffer, 2 * objectFrame, 2 * frames, 0, headroom, copy, 0);
}
}  // namespace

// Hands out the table itself, so assigning to a field installs that hook for the calls that
// follow.
ObjectRenderHooks& GetObjectRenderHooks() { return g_hooks; }

// ---------------------------------------------------------------------------
// Queries

bool IsObjectMuted(PlayListEntry* o, SampleInfo* track) {
    // No object counts as muted, which makes walkers skip it.
    if (!o) return true;
    // Both sides must be muted for this to count; with one side muted the object still plays and
    // ReadObjectBlock clears that side. A never-muted track overrides these two flags but not the
    // kObj3 mutes below.
    if (!TrackNeverMuted(track) && (LiveFlags(o) & (kObjLeftMuted | kObjRightMuted)) ==
                                       (kObjLeftMuted | kObjRightMuted))
        return true;
    return (o->ple_Flags3 & (kObj3Muted | kObj3Muted2)) != 0;
}

// A fixed stretch wins over the tempo hook. The value is not range-checked here; code that
// multiplies positions by it goes through SourceFactor instead.
double GetObjectPlayTempo(PlayListEntry* o) {
    if (!o) return 1.0;
    if (o->ple_Flags3 & kObj3FixedStretch) return o->ple_Stretch;
    if (g_hooks.GetObjectTempoFactor) return g_hooks.GetObjectTempoFactor(o);
    return o->ple_Stretch;
}

// Tells RenderObject whether it has to apply volume and fades itself. Without an object or a
// volume code the answer is true, so the volume still gets applied. Only the first volume code in
// the order counts.
bool IsVolumeLastBeforeSends(const PlayListEntry* o) {
    if (!o) return true;
    for (int32_t i = 0; i < 20 && o->ple_EffectOrder[i]; ++i) {
        if (o->ple_EffectOrder[i] != kFxVolume) continue;
        const uint8_t next = i + 1 < 20 ? o->ple_EffectOrder[i + 1] : 0;
        return next == 0 || next == kFxAuxSendPost;
    }
    return true;
}

// True only when the stretch lies wholly in the body or wholly in the fade-out of an object
// outside a crossfade. Bit 1 of decision asks for the effects flag to be worked out anew. Bit 0 is
// only ever cleared here, when the stretch meets the start, a crossfade or the end of the object.
bool IsObjectAudible(ProjektInfo* pi, PlayListEntry* o, SampleInfo* track, int32_t frames, int32_t position,
                     uint32_t* decision) {
    (void)track;
    if (!o || !decision) return false;
    // This has to happen before TailFrames below, which reads the flag to decide whether there is
    // a tail at all.
    if (*decision & 2) {
        ChannelEffectSlots* s = ObjectSlots(o);
        bool active = s && s->es_Slots[0] && g_hooks.HasActiveCategory20 && g_hooks.HasActiveCategory20(s->es_Slots[0]);
        if ((o->ple_DxChain || o->ple_Plugins) && !(LiveFlags2(o) & kObj2EffectsOff)) active = true;
        if (active)
            o->ple_Flags3 |= kObj3EffectsActive;
        else
            o->ple_Flags3 &= ~kObj3EffectsActive;
    }
    const int64_t tail = TailFrames(pi, o);
    const int64_t start = o->ple_StartZeit, end = o->ple_EndZeit;
    const int64_t next = NextLimit(o);
    // Last point the object can reach: with an end at 1000, a tail of 500 and the next object at
    // 1200, d is 1200.
    const int64_t d = tail > 0 ? std::min(end + tail, next) : std::min(end, next);
    const int64_t p = position, pe = static_cast<int64_t>(position) + frames;
    if (pe <= start || p > d || (o->ple_Sample && (o->ple_Sample->si_Flags & SF_MIDI))) return false;
    const int64_t fi = o->ple_FadeIn, fo = o->ple_FadeOut;
    // The comparison includes the boundary, so even without a fade-in a stretch that begins at or
    // before the object's start counts as an edge and is refused.
    if (p <= std::min(start + fi, d)) {
        *decision &= ~1u;
        return false;
    }
    const bool inBody = p >= start + fi && pe <= std::min(end - fo, d);
    const bool inFadeOut = p >= end - fo && pe <= std::min(end, d);
    if (inBody || inFadeOut) {
        if (!(LiveFlags(o) & kObjInCrossfade)) return true;
        *decision &= ~1u;
        return false;
    }
    // The stretch crosses the end of the object or lies in its tail, so bit 0 is withdrawn
    // although the object is not reported as audible.
    if (pe >= end && std::min(end + tail, d) >= p) *decision &= ~1u;
    return false;
}

// Sets bit 0 of decision when an object fills the stretch with plain sound. The verdict depends on
// the whole walk: an object later in the list that has an edge or a crossfade in the stretch takes
// the bit away again.
void TrackHasAudibleObjects(ProjektInfo* pi, SampleInfo* track, int32_t position, int32_t frames,
                            uint32_t* decision) {
    if (!decision) return;
    *decision &= ~1u;
    if (!pi || !track) return;
    // The hook may shorten frames, and the shortened stretch is then tested. A false result leaves
    // bit 0 cleared.
    if (g_hooks.LimitToPunchIn && !g_hooks.LimitToPunchIn(pi, track, position, &frames)) return;
    const bool further = FurtherChannelCount(pi, track) > 0;
    ListAccess la(1);
    if (la.Failed()) return;
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = NextOf(o)) {
        if (o->ple_Kind != PLE_OBJECT || IsObjectMuted(o, track)) continue;
        // IsObjectAudible stands first because its effects on decision and on the effects flag are
        // wanted for each unmuted object, including those that are not mixed into the track.
        if (IsObjectAudible(pi, o, track, frames, position, decision) && !(LiveFlags2(o) & kObj2NotMixed) && !further)
            *decision |= 1u;
    }
}

// ---------------------------------------------------------------------------
// Source reading

namespace {
// 16-bit values to floats, a group at a time: each group is read whole before it
// is written. That is safe when the buffers lie apart and when the target starts
// at least twice the count in bytes below the source, as for raw values read to
// the end of the target and widened in place; the groups become vector code.
// The same groups eight lanes wide, where the processor has them: the same values.
__attribute__((target("avx2"))) int32_t Int16ToFloatGroupsWide(float* t, const uint8_t* s, int32_t count) {
    // Returns how many values were converted, a multiple of 16: of 40 it does 32, and
    // Int16ToFloatGroups finishes the rest. It may be called only after the processor has been
    // found to have AVX2.
    constexpr int32_t kGroup = 16;
    int32_t i = 0;
    const __m256 scale = _mm256_set1_ps(1.0f / 32768.0f);
    // Widening in place works because writing never overtakes reading: the group at i writes up to
    // byte 4i + 64 of the target, while the unread source starts at byte 2 x count + 2i + 32 or
    // later, and i + 16 <= count keeps the first at or below the second.
    for (; i + kGroup <= count; i += kGroup) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 2LL * i));
        const __m256 f0 = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(_mm256_castsi256_si128(a))), scale);
        const __m256 f1 = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(_mm256_extracti128_si256(a, 1))), scale);
        _mm256_storeu_ps(t + i, f0);
        _mm256_storeu_ps(t + i + 8, f1);
    }
    return i;
}

void Int16ToFloatGroups(float* t, const uint8_t* s, int32_t count) {
    constexpr int32_t kGroup = 16;
    // The processor is asked once, on the first call; later calls reuse the answer. Without AVX2
    // the conversion starts at zero with the four-lane groups.
    static const bool wide = __builtin_cpu_supports("avx2");
    int32_t i = wide ? Int16ToFloatGroupsWide(t, s, count) : 0;
    const __m128 scale = _mm_set1_ps(1.0f / 32768.0f);
    // Each 16-bit value into the high half of a 32-bit lane, shifted down with its sign.
    auto widen = [scale](__m128i lanes) { return _mm_mul_ps(_mm_cvtepi32_ps(_mm_srai_epi32(lanes, 16)), scale); };
    for (; i + kGroup <= count; i += kGroup) {
        // Both halves of the group are loaded before the first store, since a store may land on
        // source bytes when the buffers overlap.
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2LL * i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2LL * i + 16));
        const __m128 f0 = widen(_mm_unpacklo_epi16(a, a)), f1 = widen(_mm_unpackhi_epi16(a, a));
        const __m128 f2 = widen(_mm_unpacklo_epi16(b, b)), f3 = widen(_mm_unpackhi_epi16(b, b));
        _mm_storeu_ps(t + i, f0);
        _mm_storeu_ps(t + i + 4, f1);
        _mm_storeu_ps(t + i + 8, f2);
        _mm_storeu_ps(t + i + 12, f3);
    }
    // The last values, fewer than 16, go one by one. memcpy is used because the source bytes need
    // not be aligned for 16-bit access.
    for (; i < count; ++i) {
        int16_t v;
        std::memcpy(&v, s + 2LL * i, 2);
        t[i] = v * (1.0f / 32768.0f);
    }
}
}  // namespace

// Converts count single values, not frames, to the engine's format, or to 16 bits when force16 is
// set. A width other than 1, 2 or 4 leaves the target as it is, and fromFile matters only for
// 8-bit values.
void ConvertSourceSamples(void* target, const void* source, int32_t count, int32_t width, int32_t fromFile,
                          int32_t force16) {
    if (!target || !source || count <= 0) return;
    const bool to16 = force16 || !FloatEngine();
    const uint8_t* s = static_cast<const uint8_t*>(source);
    if (to16) {
        int16_t* t = static_cast<int16_t*>(target);
        if (width == 1) {
            for (int32_t i = 0; i < count; ++i) {
                // 8-bit values from a file are unsigned around 128, those in memory are signed. A
                // file byte of 200 becomes 72 and then 72 x 256 = 18432.
                const int32_t v = fromFile ? static_cast<int32_t>(s[i]) - 128 : static_cast<int8_t>(s[i]);
                t[i] = static_cast<int16_t>(v * 256);
            }
        } else if (width == 2) {
            // Equal pointers mean that the values already lie in place. memmove rather than memcpy
            // allows for partial overlap.
            if (target != source) std::memmove(target, source, 2 * static_cast<size_t>(count));
        } else if (width == 4) {
            for (int32_t i = 0; i < count; ++i) {
                float x;
                std::memcpy(&x, s + 4LL * i, 4);
                // Rounds before clamping; full scale 1.0 gives 32768, one more than 16 bits can
                // hold, and ends as 32767.
                const double v = std::nearbyint(static_cast<double>(x) * 32768.0);
                t[i] = static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
            }
        }
        return;
    }
    float* t = static_cast<float*>(target);
    if (width == 1) {
        for (int32_t i = 0; i < count; ++i) {
            const int32_t v = fromFile ? static_cast<int32_t>(s[i]) - 128 : static_cast<int8_t>(s[i]);
            // The same byte of 200 gives 72 / 128 = 0.5625, so -128 maps exactly to -1.
            t[i] = v * (1.0f / 128.0f);
        }
    } else if (width == 2) {
        // The group conversion needs the target to start after the raw values, or at least 2 x
        // count bytes below them. In-place widening in ReadSourceFrames meets the second case
        // exactly: 100 values fill 400 target bytes and their raw form starts at byte 200.
        const uintptr_t ti = reinterpret_cast<uintptr_t>(t), si = reinterpret_cast<uintptr_t>(s);
        const uintptr_t bytes = 2 * static_cast<uintptr_t>(count);
        if (ti >= si + bytes || si >= ti + bytes)
            Int16ToFloatGroups(t, s, count);
        else
            for (int32_t i = 0; i < count; ++i) {
                int16_t v;
                std::memcpy(&v, s + 2LL * i, 2);
                t[i] = v * (1.0f / 32768.0f);
            }
    } else if (width == 4) {
        if (target != source) std::memmove(target, source, 4 * static_cast<size_t>(count));
    }
}

// Reads source frames in the source's own channel count; a mono source comes out packed, and the
// caller has to widen it. bufferOffset still counts stereo frames, so the packed values start
// where the widened frames will start. Returns 0 on failure with the requested range cleared where
// the reading was attempted.
int ReadSourceFrames(ProjektInfo* pi, PlayListEntry* o, SampleInfo* track, int32_t samples, SampleInfo* source,
                     uint8_t* buffer, int64_t sourcePosition, int32_t bufferOffset, int32_t position,
                     int32_t force16) {
    (void)position;
    // Nothing to read counts as success, and is tested before the pointers.
    if (samples <= 0) return 1;
    if (!source || !buffer) return 0;
    const bool to16 = force16 || !FloatEngine();
    const int32_t vb = to16 ? 2 : 4;
    const int32_t ch = source->si_Channels == 2 ? 2 : 1;
    uint8_t* out = buffer + static_cast<int64_t>(bufferOffset) * 2 * vb;
    const int64_t frameBytes = static_cast<int64_t>(ch) * vb;
    // These sources are rendered by a hook instead of being read. The range is cleared first, so
    // without a hook the result is valid silence.
    if (source->si_Flags & SF_MEMBLOCK) {
        ZeroBytes(out, samples * frameBytes);
        if (g_hooks.RenderSynthSource)
            return g_hooks.RenderSynthSource(pi, o, source, out, samples, sourcePosition, !to16) ? 1 : 0;
        return 1;
    }
    // Only the part that lies inside the source is read; the rest is cleared. The
    // read part is written whole below, so only the frames before and after it
    // are cleared (a failed read clears it too).
    int64_t from = sourcePosition, skip = 0;
    // Example: position -100, 512 frames and a source of 300 give skip = 100 and n = 300; the
    // first 100 and the last 112 frames are cleared and the read starts at source frame 0.
    if (from < 0) {
        skip = std::min<int64_t>(-from, samples);
        from = 0;
    }
    const int64_t n64 = std::min<int64_t>(samples - skip, source->si_Size - from);
    if (n64 <= 0) {
        ZeroBytes(out, samples * frameBytes);
        return 1;
    }
    const int32_t n = static_cast<int32_t>(n64);
    ZeroBytes(out, skip * frameBytes);
    ZeroBytes(out + (skip + n) * frameBytes, (samples - skip - n) * frameBytes);
    out += skip * frameBytes;
    const int64_t readBytes = n * frameBytes;
    // The surroundings are already silent, so clearing the read part is enough to leave no stale
    // samples behind a failure.
    auto failed = [&] {
        ZeroBytes(out, readBytes);
        return 0;
    };
    const int32_t width = source->si_ElementBytes;
    if (width != 1 && width != 2 && width != 4) return failed();
    const int64_t values = static_cast<int64_t>(n) * ch;
    if (source->si_Flags & SF_FILE) {
        // A virtual project's file sources come from the read-ahead play cache while it runs.
        if (pi && pi->pi_Kind == 2 &&
            ReadFromPlayCache(pi, track, source, o, static_cast<int32_t>(from), static_cast<int32_t>(values), out,
                              force16))
            return 1;
        // An object with a reader of its own reads its source through it.
        AudioReader* own = o && (source->si_Flags & SF_READER) ? o->ple_Reader : nullptr;
        // Positions arrive in bytes. An object's own reader wants frames, so they are divided by
        // the size of a file frame, and the reader is used under its lock. A read that comes up
        // short is filled with zeros and counts as success; only a negative result fails.
        const auto readRaw = [&](uint8_t* to, int64_t at, int64_t bytes) -> bool {
            if (!own) return ReadSampleData(source, to, at, bytes, 0, 0) >= 0;
            int64_t got;
            {
                std::lock_guard<std::mutex> turn(ReaderAccess(own));
                got = own->ReadFrames(at / (ch * width), to, bytes);
            }
            if (got < 0) return false;
            if (got < bytes) std::memset(to + got, 0, static_cast<size_t>(bytes - got));
            return true;
        };
        // Values no wider than the target fit into it in raw form, so they need no second buffer.
        if (width <= vb) {
            // Values an offline render's workers read ahead are converted from where they lie.
            const int64_t at = from * ch * width, bytes = values * width;
            AudioReader* convert = nullptr;
            // Read-ahead data belongs to the shared source, so an object with its own reader never
            // takes it. The values are used where they lie, which is why the release comes only
            // after the conversion.
            if (const uint8_t* ahead = own ? nullptr : TakePrefetched(source, at, bytes, &convert)) {
                if (convert) {
                    // A reader's packed frames, turned into the values its reads deliver.
                    convert->ConvertRaw(ahead, out, n);
                    ConvertSourceSamples(out, out, static_cast<int32_t>(values), width, 1, force16);
                } else {
                    ConvertSourceSamples(out, ahead, static_cast<int32_t>(values), width, 1, force16);
                }
                ReleasePrefetched();
                return 1;
            }
            // The raw values go to the end of the target and are widened forwards in place.
            uint8_t* raw = out + values * vb - values * width;
            // 1000 values of 16 bits for a float target occupy the last 2000 of its 4000 bytes,
            // and widening from the front never overwrites an unread value. When both widths are
            // equal, raw is out itself and the conversion has nothing to move.
            if (!readRaw(raw, from * ch * width, values * width)) return failed();
            ConvertSourceSamples(out, raw, static_cast<int32_t>(values), width, 1, force16);
            return 1;
        }
        // Float values in the 16-bit engine: a piece at a time through a small block.
        alignas(4) uint8_t piece[4096];
        // Four-byte values are larger than the 16-bit target, so they cannot be read into it
        // directly. The block takes 1024 of them per turn.
        const int64_t per = sizeof piece / width;
        for (int64_t done = 0; done < values;) {
            const int64_t k = std::min(per, values - done);
            if (!readRaw(piece, (from * ch + done) * width, k * width)) return failed();
            ConvertSourceSamples(out + done * vb, piece, static_cast<int32_t>(k), width, 1, force16);
            done += k;
        }
        return 1;
    }
    // A memory sample: block by block from the block holding the position.
    int64_t index = from * ch, done = 0;
    // Blocks are addressed in single values, so a stereo position is doubled: frame 500 is value
    // 1000.
    BlockEntry* be = FindBlockEntry(source, index);
    while (done < values) {
        if (!be || !be->be_Memory) return failed();
        // Takes what the current block still holds. With blocks 0-1000 and 1000-2000, 300 values
        // from 900 come as 100 and then 200.
        const int64_t k = std::min<int64_t>(be->be_End - index, values - done);
        // A position outside the block would make no progress and loop forever, so it is treated
        // as a failure.
        if (k <= 0) return failed();
        ConvertSourceSamples(out + done * vb, be->be_Memory + (index - be->be_First) * width, static_cast<int32_t>(k),
                             width, 0, force16);
        done += k;
        index += k;
        // The list advances only when more values are needed, so a request that ends exactly at
        // the last block does not fail on a missing successor.
        if (done < values) be = NextOf(be);
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Rate-converted objects without a tempo-pitch effect

namespace {
// The factor an object's source positions are multiplied by to give file frames.
double SourceFactor(PlayListEntry* o) {
    // Values out of range, and NaN, for which both comparisons are false, fall back to 1. Callers
    // may therefore divide by the result.
    const double f = GetObjectPlayTempo(o);
    return f > 1e-6 && f < 1e6 ? f : 1.0;
}

// The file frame of a source position times the factor, rounded to the nearest
// frame. A piece cut at a file frame keeps its start as that frame divided by
// the factor and rounded, so multiplied back it lies up to half a factor from
// the frame (plus the single-precision error of the factor); truncating would
// start such a piece one frame early.
int64_t FileFrameOf(int64_t position, double factor) {
    // Example with factor 1.5: a piece cut at file frame 500 keeps 500 / 1.5, rounded to 333, as
    // its start. 333 x 1.5 = 499.5 comes back as 500 here, where truncation would give 499.
    return static_cast<int64_t>(std::floor(static_cast<double>(position) * factor + 0.5));
}

// frames frames of an object whose stretch factor f is not 1 and that has no
// tempo-pitch effect: project frame p of the object reads the source at file
// frame p x f, interpolated linearly between its two neighbours. `s` is the
// first frame's source position in the object's (project-rate) scale; frames
// at or past `end` (also in that scale) stay silent. Works through a block on
// the stack, so playback allocates nothing.
int ReadStretchedFrames(ProjektInfo* pi, PlayListEntry* o, SampleInfo* track, SampleInfo* src, uint8_t* out,
                        int64_t s, int32_t frames, int64_t end, int32_t position, double f, bool force16 = false) {
    // The result is stereo whatever the source has, since mono blocks are widened before
    // interpolation. Callers must not widen it again.
    const bool isFloat = FloatEngine() && !force16;
    constexpr int32_t kBlock = 4096;  // source frames read at once
    alignas(8) uint8_t block[kBlock * 8];
    // Output frames per turn, chosen so that their source span fits the block. For f = 2 this is
    // 2047 frames spanning at most 4094 source frames; the two frames held back cover the fraction
    // and the right neighbour. At least one frame keeps the loop moving for a very large f.
    const int32_t step = std::max<int32_t>(1, static_cast<int32_t>((kBlock - 2) / f));
    const int64_t fileEnd = std::min<int64_t>(src->si_Size, static_cast<int64_t>(std::ceil(end * f)));
    for (int32_t done = 0; done < frames;) {
        const int32_t n = std::min(step, frames - done);
        const double x0 = static_cast<double>(s + done) * f;
        // Positions are computed from s and done each time rather than by adding up f, so
        // successive turns join without accumulated rounding error.
        const int64_t first = static_cast<int64_t>(std::floor(x0));
        // One frame beyond the last position is included because interpolation needs its right
        // neighbour.
        const int64_t last = static_cast<int64_t>(std::floor(static_cast<double>(s + done + n - 1) * f)) + 1;
        const int32_t count = static_cast<int32_t>(std::min<int64_t>(last - first + 1, kBlock));
        // Only the frames before the object's source end are read.
        const int32_t readable = static_cast<int32_t>(std::clamp<int64_t>(fileEnd - first, 0, count));
        // Frames of the block past the readable part stay zero, so the output fades from the last
        // source frame into silence instead of using old stack contents.
        ZeroBytes(block, static_cast<int64_t>(count) * (isFloat ? 8 : 4));
        if (readable > 0) {
            if (!ReadSourceFrames(pi, o, track, readable, src, block, first, 0, position, force16 ? 1 : 0)) return 0;
            if (src->si_Channels != 2) Widen(block, readable, isFloat);
        }
        for (int32_t i = 0; i < n; ++i) {
            const double x = static_cast<double>(s + done + i) * f;
            // With s = 10 and f = 1.5, the second output frame has x = 16.5; the block starts at
            // file frame 15, so k is 1 and the result is halfway between file frames 16 and 17.
            // The clamps keep both neighbours inside the block.
            int64_t k = static_cast<int64_t>(std::floor(x)) - first;
            const double t = x - std::floor(x);
            k = std::clamp<int64_t>(k, 0, count - 1);
            const int64_t k1 = std::min<int64_t>(k + 1, count - 1);
            const int64_t at = static_cast<int64_t>(done + i) * 2;
            if (isFloat) {
                const float* b = reinterpret_cast<const float*>(block);
                float* d = reinterpret_cast<float*>(out);
                for (int c = 0; c < 2; ++c)
                    d[at + c] = static_cast<float>(b[2 * k + c] + (b[2 * k1 + c] - b[2 * k + c]) * t);
            } else {
                const int16_t* b = reinterpret_cast<const int16_t*>(block);
                int16_t* d = reinterpret_cast<int16_t*>(out);
                for (int c = 0; c < 2; ++c)
                    d[at + c] = static_cast<int16_t>(std::lround(b[2 * k + c] + (b[2 * k1 + c] - b[2 * k + c]) * t));
            }
        }
        done += n;
    }
    return 1;
}
}  // namespace

// ---------------------------------------------------------------------------
// The tempo-pitch pull source

int32_t FillTempoSource(TempoFillRequest* rq) {
    // Supplies the input of an effect chain from the object's source, with loops and silence past
    // the end. Returns 0 on success, -3 for an unusable request and -15 when the source cannot be
    // read.
    if (!rq || !rq->Object || !rq->Buffer || rq->Frames <= 0) return -3;
    PlayListEntry* o = rq->Object;
    // The request decides the sample format here, not the engine; the reads below get force16 set
    // whenever it is not float.
    const bool isFloat = rq->Format == 7;
    const int32_t fb = isFloat ? 8 : 4;
    uint8_t* buffer = static_cast<uint8_t*>(rq->Buffer);
    // Markers of the previous request go before new ones are added below.
    if (rq->FreeStaleMarkers) rq->FreeStaleMarkers(rq->MarkerSink);
    // The object's source positions count project frames; the file frame of a
    // source position is that position times the stretch factor. A source of
    // another rate is delivered converted to the project's rate (file frame =
    // stream frame x rate): the chain's resample effect or time-stretch engine then
    // plays the object's own tempo and pitch only.
    const double factor = SourceFactor(o);
    const double feedRate = g_hooks.ChainFeedRateRatio ? g_hooks.ChainFeedRateRatio(o) : 1.0;
    const bool convert = feedRate > 1e-6 && feedRate < 1e6 && feedRate != 1.0;
    const double rate = convert ? feedRate : 1.0;
    // Dividing by the rate leaves only the part of the stretch that the chain has to play. With a
    // factor of 1.8375 and a rate of 0.91875 the chain sees 2 stream frames per source position.
    const double unit = factor / rate;  // stream frames per source position
    int64_t pos = rq->Position;
    // The first request gives its position in the object's source positions, later ones continue
    // in stream frames. Clearing Fresh keeps a continued position from being scaled a second time.
    if (rq->Fresh) {
        pos = FileFrameOf(pos, unit);
        rq->Fresh = 0;
        if (rq->Automation && g_hooks.FeedObjectAutomation)
            g_hooks.FeedObjectAutomation(rq->Automation, o, 1, static_cast<double>(pos), unit, 0, 0);
    }
    const int64_t fileStart = FileFrameOf(o->ple_SourceStart, unit);
    SampleInfo* src = o->ple_Sample;
    ProjektInfo* pi = rq->PlayState ? rq->PlayState->rps_Project : nullptr;
    // In the effect tail the chain is fed silence so that its effects can ring out. The position
    // still moves on, as if the frames had been read.
    if (!rq->Render || !src) {
        ZeroBytes(buffer, static_cast<int64_t>(rq->Frames) * fb);
        rq->Position = pos + rq->Frames;
        return 0;
    }
    // An empty or reversed loop range is ignored.
    const bool loop = (LiveFlags(o) & kObjLoop) && ObjectLoopStart(o) < ObjectLoopEnd(o);
    const int64_t ls = static_cast<int64_t>(ObjectLoopStart(o) / rate), le = static_cast<int64_t>(ObjectLoopEnd(o) / rate);
    int64_t srcEnd = static_cast<int64_t>(src->si_Size / rate);
    // A source end that does not lie after the source start counts as unset, and then only the
    // length of the sample limits the reading.
    if (o->ple_SourceEnd > o->ple_SourceStart)
        srcEnd = std::min<int64_t>(srcEnd, static_cast<int64_t>(std::ceil(o->ple_SourceEnd * unit)));
    const int32_t piece = rq->ChainBlock > 0 ? rq->ChainBlock : rq->Frames;
    int32_t done = 0;
    while (done < rq->Frames) {
        int64_t sp = fileStart + pos;
        int32_t k = std::min(rq->Frames - done, piece);
        if (loop) {
            // Brings the position back into the loop: for a loop from 1000 to 1500, position 1600
            // becomes 1000 + 600 % 500 = 1100. pos is set back as well, so the next request
            // continues inside the loop.
            if (sp >= le) {
                sp = ls + (sp - ls) % (le - ls);
                pos = sp - fileStart;
                if (rq->AddMarker) rq->AddMarker(rq->MarkerSink, "Loop end", done);
            }
            // A piece stops at the loop end, so the jump falls between two pieces and never inside
            // a read.
            k = static_cast<int32_t>(std::min<int64_t>(k, le - sp));
        } else {
            if (sp >= srcEnd) {
                // The rest of the request is silence. The position advances over it, so a
                // following request stays past the end.
                if (rq->AddMarker) rq->AddMarker(rq->MarkerSink, "Data end", done);
                ZeroBytes(buffer + static_cast<int64_t>(done) * fb, static_cast<int64_t>(rq->Frames - done) * fb);
                pos += rq->Frames - done;
                break;
            }
            k = static_cast<int32_t>(std::min<int64_t>(k, srcEnd - sp));
        }
        // Called for each piece, so automation follows loop jumps and sees at most ChainBlock
        // frames at once when that is set.
        if (rq->Automation && g_hooks.FeedObjectAutomation)
            g_hooks.FeedObjectAutomation(rq->Automation, o, 0, static_cast<double>(pos), unit,
                                         static_cast<int32_t>(pos), k);
        // On this path sp and srcEnd are stream frames and rate is the only factor. The source is
        // not stretched by the object's tempo here; that is left to the chain. The output is
        // already stereo.
        if (convert) {
            if (!ReadStretchedFrames(pi, o, rq->Track, src, buffer + static_cast<int64_t>(done) * fb, sp, k, srcEnd,
                                     static_cast<int32_t>(pos), rate, !isFloat))
                return -15;
        } else {
            if (!ReadSourceFrames(pi, o, rq->Track, k, src, buffer, sp, done, static_cast<int32_t>(pos), !isFloat))
                return -15;
            if (src->si_Channels != 2) Widen(buffer + static_cast<int64_t>(done) * fb, k, isFloat);
        }
        // The source's beats travel with its frames: on a converted feed a beat at
        // file frame b stands at stream frame b / rate.
        if (rq->CopyBeats && o->ple_Source && sp <= INT32_MAX)
            rq->CopyBeats(rq->MarkerSink, o->ple_Source, static_cast<int32_t>(sp), k, done, rate);
        done += k;
        pos += k;
    }
    // Stored for the next request, which carries on from here without converting again.
    rq->Position = pos;
    return 0;
}

// Input side of an effect chain. Formats other than 6 and 7 are refused with -8, and errors of
// FillTempoSource are passed on.
int32_t TempoSourceCallback(TempoFillRequest* rq) {
    if (!rq || (rq->Format != 6 && rq->Format != 7) || !rq->Object) return -8;
    const int32_t r = FillTempoSource(rq);
    // Effects placed before the insert work on the chain's input, so they run here and not in
    // ReadObjectBlock. Without a project position the volume code is left out, and silent tail
    // input is not processed.
    if (r == 0 && rq->Render)
        RunObjectOrder(rq->Object, rq->Buffer, rq->Frames, 2, rq->Object->ple_EffectOrder, INT64_MIN, rq->Format == 7);
    return r;
}

// ---------------------------------------------------------------------------
// Reading one object block

int ReadObjectBlock(AudioOutUnit* unit, RenderPlayState* ps, PlayListEntry* o, SampleInfo* track, uint8_t* buffer,
                    int32_t frames, int32_t firstFrame, int32_t bufferOffset, int32_t position, int32_t render) {
    // An empty request counts as success; a missing object, play state or buffer does not.
    if (!ps || !o || !buffer || frames <= 0) return frames <= 0;
    ProjektInfo* pi = ps->rps_Project;
    SampleInfo* src = o->ple_Sample;
    if (!pi || !src) return 0;
    const bool isFloat = FloatEngine();
    const int32_t fb = FrameBytes();
    uint8_t* out = buffer + static_cast<int64_t>(bufferOffset) * fb;
    // Project frame to source position: with an object at 1000 that starts at source position 200,
    // project frame 1300 reads position 500.
    const int64_t s = static_cast<int64_t>(o->ple_SourceStart) + (firstFrame - o->ple_StartZeit);
    ChannelEffectSlots* slots = ObjectSlots(o);
    if (slots && slots->es_Slots[0] && g_hooks.RenderObjectChain) {
        const int32_t inFmt = isFloat ? 7 : 6;
        int32_t outFmt = 6;
        // The chain may deliver 16 bits even in the float engine. Float output is asked for only
        // when the source is 4 bytes wide or a hook calls for it; otherwise the result is widened
        // below.
        if (isFloat && (src->si_ElementBytes == 4 || (g_hooks.ObjectForcesFloat && g_hooks.ObjectForcesFloat(o)) ||
                        (g_hooks.TempoPitchRunning && g_hooks.TempoPitchRunning(o))))
            outFmt = 7;
        if (g_hooks.RestartObjectChainIfRequested) g_hooks.RestartObjectChainIfRequested(o);
        // The position is relative to the source start, because FillTempoSource adds the start
        // back after scaling.
        TempoFillRequest rq{unit, ps, o, track, inFmt, nullptr, 0, s - o->ple_SourceStart, 0, 0, render,
                            nullptr, nullptr, nullptr, nullptr, nullptr};
        if (g_hooks.RenderObjectChain(slots->es_Slots[0], out, frames, inFmt, outFmt, &rq) != 0) return 0;
        // Both formats share the same memory, so the values are widened from the last to the
        // first; going forwards would overwrite shorts not yet read.
        if (isFloat && outFmt == 6)
            ShortToFloatBackward(reinterpret_cast<float*>(out), reinterpret_cast<const int16_t*>(out), 2 * frames);
    } else {
        const int64_t ls = ObjectLoopStart(o), le = ObjectLoopEnd(o);
        const bool looped = (LiveFlags(o) & kObjLoop) && ls < le;
        // Frames of the block that lie before the object's end: with an end at 1300, a block of
        // 512 from 1000 has 300.
        const int64_t valid =
            std::clamp<int64_t>(static_cast<int64_t>(o->ple_EndZeit) - firstFrame, 0, frames);
        // A plain read at speed 1 writes its frames whole (the source read clears what
        // lies outside the source): only the frames past the object are cleared here.
        const bool plain = render && !looped && valid > 0 && SourceFactor(o) == 1.0;
        if (plain)
            ZeroBytes(out + valid * fb, (frames - valid) * fb);
        else
            ZeroBytes(out, static_cast<int64_t>(frames) * fb);
        if (render) {
            if (looped) {
                // A position ahead of the loop plays up to the loop end once and then repeats the
                // loop only. Past the loop start it is folded back, so any block can be rendered
                // without knowing the one before it.
                int64_t pos = s >= ls ? ls + (s - ls) % (le - ls) : s;
                for (int32_t done = 0; done < frames;) {
                    const int32_t k = static_cast<int32_t>(std::min<int64_t>(frames - done, le - pos));
                    if (!ReadSourceFrames(pi, o, track, k, src, buffer, pos, bufferOffset + done, position, 0))
                        return 0;
                    if (src->si_Channels != 2) Widen(out + static_cast<int64_t>(done) * fb, k, isFloat);
                    done += k;
                    pos = ls;
                }
            } else {
                // Frames past the object's length stay silent.
                const double f = SourceFactor(o);
                if (valid > 0 && f != 1.0) {
                    // Without a usable source end the limit is left open, and ReadStretchedFrames
                    // stops at the length of the sample.
                    const int64_t end = o->ple_SourceEnd > o->ple_SourceStart ? o->ple_SourceEnd : INT32_MAX;
                    if (!ReadStretchedFrames(pi, o, track, src, out, s, static_cast<int32_t>(valid), end, position, f))
                        return 0;
                } else if (valid > 0) {
                    const int32_t k = static_cast<int32_t>(valid);
                    if (!ReadSourceFrames(pi, o, track, k, src, buffer, s, bufferOffset, position, 0)) return 0;
                    if (src->si_Channels != 2) Widen(out, k, isFloat);
                }
            }
        }
        // Runs for tail blocks too, on cleared samples, so the effects of this path get silence as
        // input. With a chain the same codes have already run in TempoSourceCallback.
        RunObjectOrder(o, out, frames, 2, o->ple_EffectOrder, firstFrame, isFloat);
    }
    // The silence mark.
    const bool silent = BlockSilent(out, frames);
    // Any sound lifts the mark at once, while setting it takes a longer run of silence. The test
    // sees the block before the effects after the insert.
    if ((o->ple_Flags3 & kObj3Silent) && !silent) o->ple_Flags3 &= ~kObj3Silent;
    const bool marked = (o->ple_Flags3 & kObj3Silent) != 0;
    if (marked && isFloat) ZeroBytes(out, static_cast<int64_t>(frames) * fb);
    // A marked object skips mutes, headroom, the codes after the insert and inversion, which saves
    // the work on silence.
    if (!(LiveFlags(o) & kObjNoAfterInsert) && !marked) {
        const uint32_t both = kObjLeftMuted | kObjRightMuted;
        // With both sides muted a never-muted track still plays both, whereas a single muted side
        // is cleared on any track.
        if ((LiveFlags(o) & both) == both) {
            if (!TrackNeverMuted(track)) ZeroBytes(out, static_cast<int64_t>(frames) * fb);
        } else {
            if (LiveFlags(o) & kObjLeftMuted) ZeroChannel(out, 0, frames, 2);
            if (LiveFlags(o) & kObjRightMuted) ZeroChannel(out, 1, frames, 2);
        }
        // Each headroom step multiplies by 10 to the power -0.3, about 0.501, close to the halving
        // shift that MixIntoTrack uses for 16 bits. It comes before the effects after the insert,
        // which see the lowered level.
        if (isFloat && pi->pi_Headroom > 0)
            ScaleFloatStrided(reinterpret_cast<float*>(out), 2 * frames,
                              static_cast<float>(std::pow(10.0, -0.3 * pi->pi_Headroom)), 1);
        if (const uint8_t* after = AfterInsert(o)) RunObjectOrder(o, out, frames, 2, after, firstFrame, isFloat);
        if (isFloat) {
            if (LiveFlags(o) & kObjInvertLeft) InvertChannel(reinterpret_cast<float*>(out), frames);
            if (LiveFlags(o) & kObjInvertRight) InvertChannel(reinterpret_cast<float*>(out) + 1, frames);
        } else {
            if (LiveFlags(o) & kObjInvertLeft) InvertChannel16(reinterpret_cast<int16_t*>(out), frames);
            if (LiveFlags(o) & kObjInvertRight) InvertChannel16(reinterpret_cast<int16_t*>(out) + 1, frames);
        }
    }
    if (ObjectExtInfo* ext = o->ple_ExtInfo) {
        int32_t& counter = ext->oe_Words[kExtSilenceCounter];
        // Counts consecutive silent frames over successive calls. One block with sound starts the
        // count again.
        if (BlockSilent(out, frames)) {
            counter += frames;
            if (counter > kSilenceFrames) o->ple_Flags3 |= kObj3Silent;
        } else {
            counter = 0;
        }
    }
    return 1;
}

// Reads ahead by the latency of the object's effects so that its sound lines up with the project.
// The share already skipped is kept in the ext info between calls; without that info only the
// hook's first latency value is added and no priming takes place.
int ReadObjectWithLatency(AudioOutUnit* unit, RenderPlayState* ps, PlayListEntry* o, SampleInfo* track,
                          uint8_t* buffer, int32_t frames, int32_t firstFrame, int32_t bufferOffset, int32_t position,
                          int32_t render) {
    if (!o) return 0;
    ObjectExtInfo* ext = o->ple_ExtInfo;
    int32_t counter = ext ? ext->oe_Words[kExtLatencyCounter] : 0;
    const int32_t plugin = g_hooks.ObjectPluginLatency ? g_hooks.ObjectPluginLatency(o, 0) : 0;
    if (!ReadObjectBlock(unit, ps, o, track, buffer, frames, firstFrame + plugin + counter, bufferOffset, position,
                         render))
        return 0;
    if (g_hooks.ObjectPluginLatency && ext) {
        // Object-latency priming: the plug-ins' latency is skipped once at the start.
        const int32_t latency = g_hooks.ObjectPluginLatency(o, 1);
        // What still has to be skipped: with a latency of 256 and a counter of 0, the first 256
        // frames of the block are dropped. Later calls find the counter at 256 and skip nothing.
        const int32_t l = std::max(0, latency - counter);
        if (l > 0) {
            // Priming has to fit into a single block, so the first block must be at least as long
            // as the latency.
            if (l > frames) return 0;
            counter += l;
            // The frames being skipped may have counted as silence; clearing the mark keeps the
            // second read from being blanked because of them.
            o->ple_Flags3 &= ~kObj3Silent;
            const int32_t fb = FrameBytes();
            uint8_t* out = buffer + static_cast<int64_t>(bufferOffset) * fb;
            std::memmove(out, out + static_cast<int64_t>(l) * fb, static_cast<size_t>(frames - l) * fb);
            // Fills the gap at the end of the block. With 1024 frames and l = 256 the read starts
            // at firstFrame + plugin + 1024, exactly where the first read stopped, so the effects
            // see an unbroken source.
            if (!ReadObjectBlock(unit, ps, o, track, buffer, l, firstFrame + plugin + counter + frames - l,
                                 bufferOffset + frames - l, position, render))
                return 0;
        }
        // Reached only when both reads succeeded, so a failed priming is tried again from the old
        // counter.
        ext->oe_Words[kExtLatencyCounter] = counter;
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Volume and fades

void ApplyFadeIn(PlayListEntry* o, void* buffer, int32_t firstFrame, int32_t frames, int32_t fadePosition,
                 int32_t fadeLength) {
    // firstFrame counts in the buffer and fadePosition in the fade: a fade continued in a later
    // block passes the frames already played as fadePosition.
    Fade(o, buffer, firstFrame, frames, fadePosition, fadeLength, true);
}

void ApplyFadeOut(PlayListEntry* o, void* buffer, int32_t firstFrame, int32_t frames, int32_t fadePosition,
                  int32_t fadeLength) {
    Fade(o, buffer, firstFrame, frames, fadePosition, fadeLength, false);
}

// Applies a drawn curve instead of a shaped fade: key 0 belongs to the fade-in, key 1 to the
// fade-out. The object volume is included, as in Fade. Returns false with the samples untouched
// when there is no enabled curve with points.
bool ApplyFadeCurve(PlayListEntry* o, int32_t key, void* buffer, int32_t firstFrame, int32_t frames,
                    int32_t fadePosition, int32_t fadeLength) {
    if (!o || !buffer || frames <= 0) return false;
    RubberBand* rb = nullptr;
    // The first curve with the key decides, even if it is switched off or empty; later ones are
    // not considered. HasActiveCurve follows the same rule.
    for (RubberBand* r = HeadOf<RubberBand>(&o->ple_CurveList); r; r = NextOf(r))
        if (r->rb_ParamId == key) {
            rb = r;
            break;
        }
    if (!rb || !(rb->rb_Flags & 1) || !rb->rb_Points.head) return false;
    // Points as (position from the fade start, gain in 1/16384); a fade-out
    // curve is walked from its last point with mirrored positions.
    const double volume = ObjectVolume(o);
    const bool isFloat = FloatEngine();
    auto gainAt = [&](double t) -> double {
        if (key == 1) t = fadeLength - t;
        const RubberListEntry* prev = nullptr;
        for (const RubberListEntry* e = HeadOf<RubberListEntry>(&rb->rb_Points); e; e = NextOf(e)) {
            // Maps the stored value to a gain where 16384 is unity: -32768 gives 0 and 0 gives
            // 8192, half the level.
            const double g = (e->rle_Value + 32768.0) / 4.0;
            if (t <= e->rle_Position) {
                if (!prev) return key == 1 ? 16384.0 : g;
                const double g0 = (prev->rle_Value + 32768.0) / 4.0;
                const double span = e->rle_Position - prev->rle_Position;
                // Points at the same position would divide by zero, and nearly equal gains need no
                // interpolation.
                if (span <= 0 || std::fabs(g - g0) < 0.5) return g0;
                // Straight line between two points: from gain 0 at 0 to 16384 at 100, position 25
                // gives 4096, a quarter of the level.
                return g0 + (g - g0) * (t - prev->rle_Position) / span;
            }
            prev = e;
        }
        // Beyond the last point its gain is held.
        return prev ? (prev->rle_Value + 32768.0) / 4.0 : 16384.0;
    };
    for (int32_t f = 0; f < frames; ++f) {
        // One gain serves both channels of a frame. The point list is searched from its head for
        // each frame, so the cost grows with the number of points.
        const double g = gainAt(fadePosition + f) / 16384.0 * volume / 65535.0;
        for (int32_t c = 0; c < 2; ++c) {
            const int64_t at = 2LL * (firstFrame + f) + c;
            if (isFloat) {
                float* p = static_cast<float*>(buffer) + at;
                *p = static_cast<float>(*p * g);
            } else {
                int16_t* p = static_cast<int16_t*>(buffer) + at;
                *p = static_cast<int16_t>(std::clamp<double>(std::trunc(*p * g), -32768, 32767));
            }
        }
    }
    return true;
}

namespace {
// Lets the two functions below choose between curve and shape before touching samples, so one fade
// is applied and not both.
bool HasActiveCurve(PlayListEntry* o, int32_t key) {
    for (RubberBand* r = HeadOf<RubberBand>(&o->ple_CurveList); r; r = NextOf(r))
        if (r->rb_ParamId == key) return (r->rb_Flags & 1) && r->rb_Points.head;
    return false;
}
// at is the first frame in the buffer, from the distance already covered in the fade, and k the
// number of frames.
void FadeInPart(PlayListEntry* o, void* buffer, int32_t at, int32_t k, int32_t from) {
    if (HasActiveCurve(o, 0))
        ApplyFadeCurve(o, 0, buffer, at, k, from, o->ple_FadeIn);
    else
        ApplyFadeIn(o, buffer, at, k, from, o->ple_FadeIn);
}
void FadeOutPart(PlayListEntry* o, void* buffer, int32_t at, int32_t k, int32_t from) {
    if (HasActiveCurve(o, 1))
        ApplyFadeCurve(o, 1, buffer, at, k, from, o->ple_FadeOut);
    else
        ApplyFadeOut(o, buffer, at, k, from, o->ple_FadeOut);
}
// The part [a, b) of the project clipped to the stretch [p, p + n): frames and the first frame.
bool Clip(int64_t a, int64_t b, int64_t p, int64_t n, int64_t* q0, int32_t* k) {
    *q0 = std::max(a, p);
    // Example: the part 1000-1500 and a stretch of 512 from 1200 give q0 = 1200 and k = 300. When
    // the two do not meet, k is 0, the result is false and q0 must not be used.
    const int64_t q1 = std::min(b, p + n);
    *k = static_cast<int32_t>(std::max<int64_t>(0, q1 - *q0));
    return *k > 0;
}
}  // namespace

// Used when volume stands in the middle of the effect order. The block is split at the object's
// fade points and each part gets the volume through its own helper. Frames before the object's
// start stay as they are, and a fade switched off by its kObj3 flag leaves its frames without
// volume as well.
void ApplyObjectVolumeAndFades(PlayListEntry* o, void* buffer, int64_t position, int32_t frames, int32_t channels) {
    (void)channels;
    if (!o || !buffer || frames <= 0) return;
    const int64_t start = o->ple_StartZeit, end = o->ple_EndZeit;
    int64_t q0;
    int32_t k;
    if (Clip(start, start + o->ple_FadeIn, position, frames, &q0, &k) && !(o->ple_Flags3 & kObj3NoFadeIn))
        FadeInPart(o, buffer, static_cast<int32_t>(q0 - position), k, static_cast<int32_t>(q0 - start));
    if (Clip(start + o->ple_FadeIn, end - o->ple_FadeOut, position, frames, &q0, &k))
        ConstantVolume(o, buffer, static_cast<int32_t>(q0 - position), k);
    if (Clip(end - o->ple_FadeOut, end, position, frames, &q0, &k) && !(o->ple_Flags3 & kObj3NoFadeOut))
        FadeOutPart(o, buffer, static_cast<int32_t>(q0 - position), k,
                    static_cast<int32_t>(q0 - (end - o->ple_FadeOut)));
    // The upper bound only stands for an open end. Whatever lies past the object is cleared, so
    // later effects in the order receive silence there.
    if (Clip(end, INT64_MAX / 2, position, frames, &q0, &k))
        ZeroBytes(static_cast<uint8_t*>(buffer) + (q0 - position) * FrameBytes(), static_cast<int64_t>(k) * FrameBytes());
}

// Passes no project position, so a volume code in the order has no effect here; the float variant
// below takes a position and can apply it.
void RunObjectEffectOrder16(PlayListEntry* o, int16_t* data, int32_t frames, int32_t channels, const uint8_t* codes) {
    RunObjectOrder(o, data, frames, channels, codes, INT64_MIN, false);
}

void RunObjectEffectOrderFloat(PlayListEntry* o, float* data, int32_t frames, int32_t channels, const uint8_t* codes,
                               int64_t position) {
    RunObjectOrder(o, data, frames, channels, codes, position, true);
}

// ---------------------------------------------------------------------------
// One object and the object walk of a track

int RenderObject(AudioOutUnit* unit, RenderPlayState* ps, PlayListEntry* o, SampleInfo* track, uint8_t* objectBuffer,
                 uint8_t* trackBuffer, int32_t frames, int32_t offset, int32_t position, int32_t copy) {
    // Renders one object's share of a stretch. A result of 0 is a failure and ends the walk in
    // RenderTrackObjects, while an object with nothing to play in the stretch returns 1.
    ProjektInfo* pi = ps ? ps->rps_Project : nullptr;
    if (!pi || !o || !o->ple_Sample || !track) return 0;
    if (o->ple_Sample->si_Flags & SF_MIDI) return 1;
    if (RecordingActive && (o->ple_Flags3 & kObj3Recording)) return 1;
    if (frames <= 0) return 1;
    // Playing backwards there is no effect tail, because the tail lies after the object in project
    // time.
    const bool reverse = ps->rps_Speed < 0;
    const bool objectStage = IsVolumeLastBeforeSends(o);
    const int64_t tail = reverse ? 0 : TailFrames(pi, o);
    const int64_t start = o->ple_StartZeit, end = o->ple_EndZeit;
    const int64_t next = NextLimit(o);
    const int64_t bodyEnd = std::min(end, next);
    // The next object cuts both body and tail: with an end at 1000, a tail of 500 and the next
    // start at 1200, the tail ends at 1200.
    const int64_t tailEnd = tail > 0 ? std::min(end + tail, next) : bodyEnd;
    const int64_t p = position, n = frames;
    // Asked before the early return below, but only for reader sources whose range meets the
    // stretch.
    if (g_hooks.PrepareDecodedRange && (o->ple_Sample->si_Flags & SF_READER) && p < tailEnd && p + n > start)
        g_hooks.PrepareDecodedRange(pi, o, p, p + n);
    if (p >= tailEnd || p + n <= start) return 1;
    const int64_t first = std::max(start, p);
    // For an object at 1000 and a stretch of 512 from 800, first is 1000 and body at most 312
    // frames, written from frame 200 of the buffer.
    const int32_t body = static_cast<int32_t>(std::max<int64_t>(0, std::min(bodyEnd, p + n) - first));
    const bool mixed = !(LiveFlags2(o) & kObj2NotMixed) && FurtherChannelCount(pi, track) == 0;
    // The one object of a stereo track in the float engine that covers the whole
    // stretch reaches the track buffer unchanged (a unity pan copy): it renders there
    // directly, and the copy below becomes a pan in place at unity, which leaves it.
    if (copy && mixed && trackBuffer && FloatEngine() && !IsMonoTrack(track) && first == p && body == n &&
        !(o->ple_Sends && o->ple_Sends->sl_Count > 0))
        objectBuffer = trackBuffer + static_cast<int64_t>(offset) * FrameBytes();
    // Frame q0 - p means the same project frame in the object and the track buffer, offset aside.
    // All the parts mixed below rely on this alignment.
    if (body > 0 && !ReadObjectWithLatency(unit, ps, o, track, objectBuffer, body, static_cast<int32_t>(first),
                                           static_cast<int32_t>(first - p), position, 1))
        return 0;
    const bool trackFades = (track->si_TrackFlags & kTrackObjectFades) != 0;
    // An object that is not mixed is still rendered completely, so its sends and effect states are
    // served.
    auto mix = [&](int64_t q0, int32_t k) {
        if (mixed)
            MixIntoTrack(pi, track, trackBuffer, offset + static_cast<int32_t>(q0 - p), objectBuffer,
                         static_cast<int32_t>(q0 - p), k, copy);
    };
    int64_t q0;
    int32_t k;
    // The cut by the next object shortens the fade-in region but not its slope, since FadeInPart
    // still uses the full fade length.
    const int64_t fadeInEnd = std::min(start + o->ple_FadeIn, bodyEnd);
    const int64_t fadeOutStart = std::max(start, end - o->ple_FadeOut);
    if (Clip(start, fadeInEnd, p, n, &q0, &k)) {
        if (objectStage && !(o->ple_Flags3 & kObj3NoFadeIn))
            FadeInPart(o, objectBuffer, static_cast<int32_t>(q0 - p), k, static_cast<int32_t>(q0 - start));
        mix(q0, k);
    }
    if (Clip(fadeInEnd, std::min(fadeOutStart, bodyEnd), p, n, &q0, &k)) {
        if (objectStage) ConstantVolume(o, objectBuffer, static_cast<int32_t>(q0 - p), k);
        mix(q0, k);
    }
    // Where the fades overlap, the fade-in keeps its frames and this part starts after it, so no
    // frame is mixed twice. With an object from 0 to 1000, a fade-in of 500 and a fade-out of 600,
    // it starts at 500, already 100 frames into the fade-out.
    if (Clip(std::max(fadeOutStart, fadeInEnd), bodyEnd, p, n, &q0, &k)) {
        if (trackFades && objectStage && !(o->ple_Flags3 & kObj3NoFadeOut))
            FadeOutPart(o, objectBuffer, static_cast<int32_t>(q0 - p), k,
                        static_cast<int32_t>(q0 - (end - o->ple_FadeOut)));
        mix(q0, k);
    }
    // After a fade-out applied here there is no tail: at constant volume it would rise again
    // behind the fade.
    if (tail > 0 && Clip(bodyEnd, tailEnd, p, n, &q0, &k) && !(objectStage && o->ple_FadeOut > 0 && trackFades)) {
        // Render is 0, so the effects get silence and only their ringing comes out. The body has
        // been mixed by now, so reusing the object buffer is harmless.
        if (!ReadObjectWithLatency(unit, ps, o, track, objectBuffer, k, static_cast<int32_t>(q0),
                                   static_cast<int32_t>(q0 - p), position, 0))
            return 0;
        if (objectStage) ConstantVolume(o, objectBuffer, static_cast<int32_t>(q0 - p), k);
        mix(q0, k);
    }
    // Stretches beyond the tail returned earlier, so this is the stretch in which the object ends,
    // and its effects are stopped there.
    if (p + n >= tailEnd)
        if (ChannelEffectSlots* s = ObjectSlots(o); s && GetChannelEffectHooks().StopList)
            GetChannelEffectHooks().StopList(s->es_Slots, s->es_Count, 1);
    // Comes after volume and fades because the sends take the object buffer as it now stands. Only
    // the body is sent, not the tail.
    if (body > 0 && o->ple_Sends && o->ple_Sends->sl_Count > 0) {
        TrackStageRequest rq;
        rq.Project = pi;
        rq.Sample = track;
        rq.Object = o;
        rq.ObjectBuffer = objectBuffer;
        rq.ObjectOffset = static_cast<int32_t>(first - p);
        rq.ObjectFirstFrame = static_cast<int32_t>(first);
        rq.ObjectFrames = body;
        rq.Position = first;
        rq.Frames = body;
        rq.Buffer = objectBuffer;
        rq.FloatFlag = 0;
        rq.Reverse = reverse;
        SendToAuxBuses(pi, track, track->si_TrackIndex, &rq, 0);
    }
    return 1;
}

// Renders the track's objects in list order. With copy set each object overwrites its part of the
// track buffer instead of adding to it. Returns 0 when the lock or an object fails.
int RenderTrackObjects(AudioOutUnit* unit, RenderPlayState* ps, SampleInfo* track, uint8_t* objectBuffer,
                       uint8_t* trackBuffer, int32_t position, int32_t frames, int32_t offset, int32_t copy) {
    ProjektInfo* pi = ps ? ps->rps_Project : nullptr;
    if (!pi || !track) return 0;
    // When the live input hook delivers the block, the objects are not played at all.
    if ((GetEngineSettings().Flags & 0x8) && g_hooks.LiveInputBlock &&
        g_hooks.LiveInputBlock(unit, ps, track, objectBuffer, trackBuffer, frames, offset))
        return 1;
    ListAccess la(1);
    if (la.Failed()) return 0;
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = NextOf(o)) {
        if (o->ple_Kind != PLE_OBJECT || !o->ple_Sample) continue;
        // A positive value plays this object alone with its whole source, a negative one leaves it
        // out, and zero treats it normally.
        const int32_t take = g_hooks.TakeSelectsObject ? g_hooks.TakeSelectsObject(pi, o) : 0;
        const bool preview =
            (ObjectEditActive && (ObjectMoveFlags[0] || ObjectMoveFlags[1]) && (LiveFlags(o) & kObjSelected)) ||
            take > 0;
        if (preview) {
            // The whole source of the object plays.
            PlayListEntry saved;
            // The entry is changed in place because the render functions read it directly, and the
            // copy puts it back afterwards. Flags changed while rendering are undone too, but the
            // counters in the ext info are not part of the copy.
            std::memcpy(&saved, o, sizeof saved);
            // Moves the start so that the source keeps its place in the project: an object at 5000
            // starting at source position 2000 now begins at 3000 with position 0.
            o->ple_StartZeit -= o->ple_SourceStart;
            o->ple_SourceStart = 0;
            const int64_t length = o->ple_Sample->si_Size;
            int64_t e = o->ple_StartZeit + length;
            if (pi->pi_Length > 0) e = std::min<int64_t>(e, pi->pi_Length);
            // A looped object has no natural end, so it runs to the end of the project.
            if (LiveFlags(o) & kObjLoop) e = pi->pi_Length;
            o->ple_EndZeit = o->ple_EndZeit2 = static_cast<int32_t>(e);
            o->ple_SourceEnd = static_cast<int32_t>(length);
            o->ple_FadeIn = o->ple_FadeOut = o->ple_FadeIn2 = o->ple_FadeOut2 = 0;
            // Both buffers are cleared, which also drops what earlier objects in the list have
            // mixed; the return below ends the walk, so the previewed object is heard alone.
            ZeroBytes(objectBuffer, static_cast<int64_t>(frames) * FrameBytes());
            ZeroBytes(trackBuffer ? trackBuffer + static_cast<int64_t>(offset) * FrameBytes() : nullptr,
                      static_cast<int64_t>(frames) * FrameBytes());
            const int r = RenderObject(unit, ps, o, track, objectBuffer, trackBuffer, frames, offset, position, copy);
            std::memcpy(o, &saved, sizeof saved);
            return r;
        }
        // Tested only after the preview branch, so a muted object can still be previewed.
        if (IsObjectMuted(o, track) || take < 0) continue;
        if (!RenderObject(unit, ps, o, track, objectBuffer, trackBuffer, frames, offset, position, copy)) return 0;
    }
    return 1;
}
