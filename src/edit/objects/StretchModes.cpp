// Stretch-mode selection and the object stretch operation (see StretchModes.h).
#include "edit/objects/StretchModes.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "AudioEffects/core/EffectRunState.h"
#include "edit/objects/ObjectEditHooks.h"
#include "edit/objects/ObjectGeometry.h"
#include "edit/objects/ObjectLookup.h"
#include "engine/Lists.h"
#include "engine/base/Locks.h"
#include "engine/memory/Pools.h"
#include "engine/samples/Samples.h"

namespace {

StretchModeHooks g_hooks;

// Rows with resample 1 are told apart by extra, the others by listIndex. This is how
// FindStretchAlgorithm matches them.
struct AlgorithmRow {
    int32_t algorithm;
    int resample, listIndex, extra;
};
// Looked up in this order.
constexpr AlgorithmRow kAlgorithms[] = {
    {8, 0, 1, 0}, {512, 0, 2, 0}, {4, 0, 3, 0}, {16, 0, 4, 0}, {32, 0, 5, 0}, {1, 1, 0, 0}, {128, 1, 0, 1},
};

// kStretchBitGrain is left out on purpose of this mask: it qualifies the resample mode, and
// SyncObjectStretchBits sets or clears it separately.
constexpr uint32_t kAllModeBits = kStretchBitSlicing | kStretchBitResample | kStretchBitVoice | kStretchBitBeatStretch |
                                  kStretchBitSmooth | kStretchBitMultiband;
constexpr uint32_t kElasticOption = 4, kGrainOption = 16;
// Has the same value as kObjectFrozenBit but is tested in ple_Flags3, whereas the frozen bit is
// tested in ple_Flags2. The two must not be swapped.
constexpr uint32_t kEditorOpenBit = 0x4000000;  // third flag word: the tempo-pitch editor is open

bool TestFlag(PlayListEntry* o, uint32_t f) {
    return g_hooks.testObjectTempoPitchFlag && g_hooks.testObjectTempoPitchFlag(o, f);
}
void SetFlag(PlayListEntry* o, uint32_t f, bool on) {
    if (g_hooks.setObjectTempoPitchFlag) g_hooks.setObjectTempoPitchFlag(o, f, on ? 1 : 0);
}
void SetAlgorithm(PlayListEntry* o, int32_t a, int mode) {
    if (g_hooks.setObjectStretchAlgorithm) g_hooks.setObjectStretchAlgorithm(o, a, mode);
}
bool Resampling(const PlayListEntry* o) { return (o->ple_Flags2 & kStretchBitResample) != 0; }

// The successor is read after f returns, so f must not unlink or free the object it is given.
// SetObjectStretch, which does unlink objects, uses its own loop for that reason.
template <class F>
void ForObjects(ProjektInfo* pi, F f) {
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT) f(t, o);
}

// The stretch-group state and the extra record words of a stretch.
void StoreRatio(ObjectExtInfo* e, float ratio) { std::memcpy(&e->oe_Words[kOeSavedStretch], &ratio, sizeof ratio); }

}  // namespace

StretchModeHooks& GetStretchModeHooks() { return g_hooks; }

// Each output pointer may be null. For a value outside the table, such as 256, the outputs are
// left untouched.
bool GetStretchAlgorithmEntry(int32_t algorithm, int* resample, int* listIndex, int* extra) {
    for (const AlgorithmRow& r : kAlgorithms)
        if (r.algorithm == algorithm) {
            if (resample) *resample = r.resample;
            if (listIndex) *listIndex = r.listIndex;
            if (extra) *extra = r.extra;
            return true;
        }
    return false;
}

// With resample 1 the list index is ignored, and otherwise extra is ignored. For example (1, any,
// 1) gives 128, (1, any, 0) gives 1 and (0, 3, any) gives 4.
int32_t FindStretchAlgorithm(int resample, int listIndex, int extra) {
    for (const AlgorithmRow& r : kAlgorithms) {
        if (resample == 1 ? (r.resample == 1 && r.extra == extra) : (r.resample == 0 && r.listIndex == listIndex))
            return r.algorithm;
    }
    return 0;
}

// Values without a bit of their own, among them 1, 8 and 256, give 0. For 1 and 256
// SyncObjectStretchBits therefore sets the resample bit itself before it gets here.
uint32_t StretchModeToObjectBits(int32_t algorithm) {
    switch (algorithm) {
        case 4: return kStretchBitSlicing;
        case 16: return kStretchBitVoice;
        case 32: return kStretchBitBeatStretch;
        case 128: return kStretchBitResample;
        case 512: return kStretchBitSmooth;
        default: return 0;
    }
}

// The order of tests decides when several bits are set: resample wins over voice, then slicing,
// beat stretch and smooth. 8 stands for no mode bit and for a null object. Algorithm 256 is
// reported as 1, since the bits don't distinguish them.
int32_t GetObjectStretchMode(PlayListEntry* o) {
    if (!o) return 8;
    const uint32_t b = o->ple_Flags2;
    if (b & kStretchBitResample) return (b & kStretchBitGrain) ? 128 : 1;
    if (b & kStretchBitVoice) return 16;
    if (b & kStretchBitSlicing) return 4;
    if (b & kStretchBitBeatStretch) return 32;
    if (b & kStretchBitSmooth) return 512;
    return 8;
}

// Works in the opposite direction to SelectObjectStretchMode: the algorithm already set on the
// object determines its mode bits. An algorithm of 0, or no hook to ask, leaves the bits as they
// are.
void SyncObjectStretchBits(PlayListEntry* o) {
    if (!o) return;
    ObjectEditHooks& h = GetObjectEditHooks();
    const int32_t a = h.getObjectStretchAlgorithm ? h.getObjectStretchAlgorithm(o) : 0;
    if (!a) return;
    o->ple_Flags2 &= ~kAllModeBits;
    // 0x101 covers algorithms 1 and 256, the two resampling forms without grain.
    if (a & 0x101) {
        o->ple_Flags2 |= kStretchBitResample;
        o->ple_Flags2 &= ~kStretchBitGrain;
        return;
    }
    const uint32_t b = StretchModeToObjectBits(a);
    if (b == kStretchBitResample) {
        // For algorithm 128 the grain bit is cleared only when the elastic option is on and the
        // grain option is off. That matches what SelectObjectStretchMode stores when elastic audio
        // alone led to 128.
        if (!TestFlag(o, kElasticOption) || TestFlag(o, kGrainOption)) o->ple_Flags2 |= kStretchBitGrain;
        else o->ple_Flags2 &= ~kStretchBitGrain;
    }
    o->ple_Flags2 |= b;
}

void SelectObjectStretchMode(PlayListEntry* o, ProjektInfo* project) {
    (void)project;
    // A frozen object, or one whose tempo-pitch editor is open, keeps its current algorithm.
    if (!o || (o->ple_Flags2 & kObjectFrozenBit) || (o->ple_Flags3 & kEditorOpenBit)) return;
    // The lock is taken before any setting changes and is held to the end of the function. If it
    // can't be had, the object stays untouched.
    PlayLock lock(1);
    if (lock.Failed()) return;
    const bool resample = Resampling(o);
    float factor = o->ple_Stretch;
    // Written as a negated comparison so that NaN fails too. A factor below the limit becomes 1.0,
    // not the limit: 0.2 is kept in resample mode but gives 1.0 otherwise.
    if (!(factor >= (resample ? 0.1f : 0.25f))) factor = 1.0f;
    ObjectEditHooks& h = GetObjectEditHooks();
    // High-quality resampling has no mode bit of its own: it is kept from the
    // object's chain, or every play start would fall back to linear resampling.
    const bool highQuality = resample && h.getObjectStretchAlgorithm && h.getObjectStretchAlgorithm(o) == 256;
    if (h.setObjectTempoFactor) h.setObjectTempoFactor(o, factor, 1);
    // Clears the old algorithm only while playback is stopped, so a running effect isn't left
    // without one in between. The high-quality state has to be read before this, because it comes
    // from the algorithm being cleared.
    if (!(g_hooks.isPlaying && g_hooks.isPlaying())) SetAlgorithm(o, 0, 0);
    float pitch = 0.0f, formantValue = 0.0f;
    if (g_hooks.getObjectPitchFormant) g_hooks.getObjectPitchFormant(o, &pitch, &formantValue);
    const bool pitch0 = std::fabs(pitch) < 1e-6f;
    const bool tempo1 = std::fabs(factor - 1.0f) < 1e-6f;
    const bool formant = formantValue < -0.001f || formantValue > 0.001f;
    const bool automation = TestFlag(o, kElasticOption);
    const uint32_t b = o->ple_Flags2;
    // -1 means that nothing needs processing. No algorithm is then set, and the one cleared above
    // stays off if playback is stopped.
    int32_t algorithm = -1;
    if (!resample) {
        // Voice mode is the only one where a formant value alone is enough to need the algorithm,
        // even at unchanged pitch and tempo.
        if (b & kStretchBitVoice) {
            if (!pitch0 || !tempo1 || formant || automation) algorithm = 16;
        } else if (!tempo1 || !pitch0 || automation) {
            algorithm = (b & kStretchBitSlicing)       ? 4
                        : (b & kStretchBitBeatStretch) ? 32
                        : (b & kStretchBitSmooth)      ? 512
                                                       : 8;
        }
    } else if (!tempo1 || automation) {
        // Pitch plays no part in resample mode. A factor of 1.5 without grain or elastic audio
        // gives 1, or 256 if high quality was found; with either of them it gives 128.
        if ((b & kStretchBitGrain) || automation) {
            algorithm = 128;
            // The grain option is on only when grain and elastic audio are both set, which lets
            // SyncObjectStretchBits recover the grain bit later.
            SetFlag(o, kGrainOption, (b & kStretchBitGrain) && automation);
        } else {
            algorithm = highQuality ? 256 : 1;
        }
    }
    if (algorithm >= 0) SetAlgorithm(o, algorithm, 1);
}

namespace {
// The global run state's stretch mode goes to the stretch engine unless it is 0 or 1.
void HandModeToEngine() {
    const int32_t mode = GetGlobalEffectRunState().stretchMode;
    if (mode != 0 && mode != 1 && g_hooks.setEngineStretchMode) g_hooks.setEngineStretchMode(mode);
}
}  // namespace

void PrepareObjectStretchModes(ProjektInfo* project) {
    if (!project) return;
    ForObjects(project, [&](SampleInfo*, PlayListEntry* o) {
        // Objects without a sample, or whose sample has neither of the two lowest flag bits, are
        // passed over.
        if (o->ple_Sample && (o->ple_Sample->si_Flags & 0x3)) SelectObjectStretchMode(o, project);
    });
    HandModeToEngine();
}

void ResetObjectStretchStates(ProjektInfo* project) {
    if (!project) return;
    if (project->pi_Kind == 2 && !(project->pi_Flags2 & kObjectFrozenBit) && g_hooks.resetObjectTempoPitchEffects)
        ForObjects(project, [&](SampleInfo*, PlayListEntry* o) { g_hooks.resetObjectTempoPitchEffects(o); });
    // Handed over before the reset, because the mode is read from the very run state that is reset
    // next.
    HandModeToEngine();
    ResetEffectRunState(&GetGlobalEffectRunState());
}

void NudgeSelectedObjectsPitch(ProjektInfo* project, float delta) {
    if (!project || project->pi_Kind != 2 || !HeadOf<SampleInfo>(&project->pi_TrackList)) return;
    bool first = true;
    ForObjects(project, [&](SampleInfo*, PlayListEntry* o) {
        // Objects in resample mode are skipped, as their algorithm choice doesn't depend on pitch.
        if (!(o->ple_Flags & PLE_SELECTED) || Resampling(o)) return;
        float pitch = 0.0f, formant = 0.0f;
        if (g_hooks.getObjectPitchFormant) g_hooks.getObjectPitchFormant(o, &pitch, &formant);
        // The delta is added to each object's own pitch, so differences between selected objects
        // remain. The pitch must be stored before the mode is selected, because the selection
        // reads it back and may switch the algorithm on or off.
        if (g_hooks.setObjectPitchFactor) g_hooks.setObjectPitchFactor(o, pitch + delta, 1);
        SelectObjectStretchMode(o, project);
        if (first && g_hooks.showHandleTooltip) g_hooks.showHandleTooltip(project, o);
        first = false;
    });
    RedrawPendingTracks(project, 0);
}

void GetStretchRatioLimits(const PlayListEntry* o, float* low, float* high) {
    const bool resample = o && Resampling(o);
    if (low) *low = resample ? 0.1f : 0.25f;
    if (high) *high = resample ? 10.0f : 4.0f;
}

float ClampStretchRatio(const PlayListEntry* o, float ratio) {
    float lo, hi;
    GetStretchRatioLimits(o, &lo, &hi);
    // The negated test catches NaN along with values that are too low; NaN becomes 1.0. A ratio of
    // 20 gives 10 in resample mode and 4 otherwise.
    if (!(ratio >= lo)) return std::isnan(ratio) ? 1.0f : lo;
    return ratio > hi ? hi : ratio;
}

// Moves the object's end by d with its fades taken off, then puts them back as far as they fit the
// new length. The curve offsets are restored last, and each geometry update follows the fields it
// depends on.
void StretchOneObject(ProjektInfo* project, PlayListEntry* o, int32_t d, int flags) {
    (void)project;
    if (!o) return;
    const double inOffset = ple_FadeInOffset(o), outOffset = ple_FadeOutOffset(o);
    const int32_t fadeIn = o->ple_FadeIn, fadeOut = o->ple_FadeOut;
    ple_FadeInOffset(o) = 0.0;
    ple_FadeOutOffset(o) = 0.0;
    o->ple_FadeIn = 0;
    o->ple_FadeOut = 0;
    UpdateObjectGeometry(o, 0x30, 0x20000);
    TrimObjectEnd(o, d, flags);
    // Fades that no longer fit are shortened (a fade-out change is an end movement:
    // a longer fade-out is a negative request).
    ApplyFadeInChange(o, LimitFadeInChange(o, fadeIn, 0, 0), 0, 0);
    // The fade-out is limited after the fade-in has been applied, so a shortage of room falls on
    // the fade-out second.
    ApplyFadeOutChange(o, LimitFadeOutChange(o, -fadeOut, 0, 0), 0, 0);
    ple_FadeInOffset(o) = inOffset;
    ple_FadeOutOffset(o) = outOffset;
    UpdateObjectGeometry(o, 0x30, 0x20000);
}

// The ratio isn't clamped here; callers can use ClampStretchRatio first. The shared drag record is
// filled before any object is trimmed, and d is worked out once from the given object and then
// used for every selected one.
int SetObjectStretch(ProjektInfo* project, PlayListEntry* o, float ratio, int flags) {
    if (!o) return 0;
    StretchDragRatio& g = GetStretchDragRatio();
    g.sd_NewFactor = ratio;
    ObjectExtInfo* ext = GetObjectExtInfo(o, 1);
    if (!ext) return 0;
    StoreRatio(ext, o->ple_Stretch);
    g.sd_OldFactor = o->ple_Stretch;
    // The old ratio is saved for all objects, selected or not, but only selected ones can move the
    // group's origin earlier than the given object's start.
    if ((flags & 0x4) && project) {
        int32_t earliest = o->ple_StartZeit;
        ForObjects(project, [&](SampleInfo*, PlayListEntry* p) {
            if (ObjectExtInfo* e = GetObjectExtInfo(p, 1)) StoreRatio(e, p->ple_Stretch);
            if ((p->ple_Flags & PLE_SELECTED) && p->ple_StartZeit < earliest) earliest = p->ple_StartZeit;
        });
        g.sd_Origin = earliest;
        g.sd_Length = o->ple_EndZeit - o->ple_StartZeit;
        g.sd_End = o->ple_EndZeit;
    }
    UpdateObjectGeometry(o, 0x3, 0x20000);
    const int32_t source = ObjectWaveEnd(o) - ObjectWaveStart(o);
    // The length change is the source length divided by the ratio, less the present length. With
    // 88200 of source, a present length of 88200 and ratio 2, d is 44100 - 88200 = -44100. A ratio
    // of zero, below zero or NaN gives 0.
    const int32_t d =
        ratio > 0.0f ? static_cast<int32_t>(source / static_cast<double>(ratio)) - (o->ple_EndZeit - o->ple_StartZeit) : 0;
    // 0x14 joins the group and ripple flags. Without either, or without a project, only the given
    // object changes and it keeps its place in the list.
    if (!(flags & 0x14) || !project) {
        StretchOneObject(project, o, d, flags);
        return 1;
    }
    int32_t index = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&project->pi_TrackList); t; t = NextOf(t), ++index) {
        // Holds the objects taken out of this track until the walk is over. Putting them back at
        // once could place them ahead of the walk and have them handled twice.
        std::vector<PlayListEntry*> side;
        int32_t ripple = 0;
        for (PlayListEntry* p = HeadOf<PlayListEntry>(&t->si_ObjectList); p;) {
            // Fetched before the object is unlinked, since removal may invalidate its own link.
            PlayListEntry* next = NextOf(p);
            if (p->ple_Kind != PLE_OBJECT) {
                p = next;
                continue;
            }
            if (p->ple_Flags & PLE_SELECTED) {
                if (ObjectExtInfo* e = GetObjectExtInfo(p, 1)) e->oe_Words[kOeSavedStart] = p->ple_StartZeit;
                const int32_t start = p->ple_StartZeit, e0 = p->ple_EndZeit;
                StretchOneObject(project, p, d, flags);
                RemoveNode(&p->node, &t->si_Objects);
                side.push_back(p);
                // Markers belong to the project, not to a track, so they are shifted in the first
                // track's pass only; otherwise each track would shift them again. ripple also
                // stays 0 on the other tracks.
                if ((flags & 0x10) && index == 0) {
                    const int32_t newEnd = p->ple_EndZeit;
                    ripple = newEnd - e0;
                    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&project->pi_MarkerLists[0]); m; m = NextOf(m)) {
                        int32_t v = m->mle_Start;
                        // Markers at or after the old end move by the full ripple, and those
                        // inside the object scale with it. For an object from 1000 to 3000 that
                        // now ends at 2000, a marker at 3500 goes to 2500 and one at 2000 to 1500.
                        // Earlier markers stay.
                        if (v >= e0) v += ripple;
                        else if (e0 > start && v > start)
                            v = static_cast<int32_t>(start + static_cast<double>(v - start) * (newEnd - start) / (e0 - start) + 0.5);
                        m->mle_Start = v;
                        m->mle_End = v;
                    }
                }
            } else if (ripple) {
                MoveObjectBy(p, ripple);
                RemoveNode(&p->node, &t->si_Objects);
                side.push_back(p);
            }
            p = next;
        }
        // Inserted by position, which restores the list order after starts and ends have changed.
        for (PlayListEntry* p : side) InsertObjectSorted(p, t);
    }
    return 1;
}
