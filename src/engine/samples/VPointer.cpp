// Virtual sample pointers over the page cache, their element operations and the
// peak data written while they walk.
#include "engine/samples/VPointer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/samples/DitherNoise.h"
#include "engine/base/Locks.h"
#include "engine/memory/Memory.h"
#include "engine/base/Messages.h"
#include "engine/samples/PageCache.h"
#include "engine/samples/PageReadAhead.h"
#include "engine/base/Progress.h"
#include "engine/samples/Samples.h"

namespace {
// Records of this kind are allocated and freed under the same type number.
constexpr int kPointerMemType = 10;
constexpr uint32_t kVPointerIoError = 4;  // si_TrackFlags2

WaveColorHooks g_colorHooks;

// Where a pointer that lost its page reads and writes: it stands on no block, so
// every move counts an overrun and nothing reaches a page or the file.
alignas(8) thread_local uint8_t t_sink[8];

// An empty IsWaveColorMode hook counts as no colour mode, so callers need no null check for it.
bool ColorsShown() { return g_colorHooks.IsWaveColorMode && g_colorHooks.IsWaveColorMode(); }

// The bounds are set one element wide (at most 4 of the 8 bytes), so a step either way leaves them
// and ends in StepPage, which finds no block, puts the position back and counts the overrun. Reads
// give 0 until something is written there.
void EnterNoPageState(VPointer* vp) {
    std::memset(t_sink, 0, sizeof t_sink);
    vp->vp_Block = nullptr;
    vp->vp_PageStart = t_sink;
    vp->vp_Current = t_sink;
    vp->vp_PageEnd = t_sink + vp->vp_Width;
    // StoreDithered indexes the noise table without a null check, so a 16-bit pointer needs one
    // even without a page.
    if (!vp->vp_Noise) vp->vp_Noise = DitherNoise();
}

// Needs a claimed block: be_Memory is taken as it stands, so call this after AllocPage has
// succeeded.
void SetPageBounds(VPointer* vp, BlockEntry* be) {
    vp->vp_PageStart = be->be_Memory;
    vp->vp_PageEnd = be->be_Memory + be->be_Bytes;
}

// Keeps vp_PageStart <= vp_Current < vp_PageEnd after a move that stopped at an end.
void ClampToPage(VPointer* vp) {
    if (vp->vp_Current < vp->vp_PageStart) vp->vp_Current = vp->vp_PageStart;
    // vp_PageEnd is one past the last byte, so the last element starts a width before it: offset
    // 98 for 2-byte elements in 100 bytes.
    if (vp->vp_Current > vp->vp_PageEnd - vp->vp_Width) vp->vp_Current = vp->vp_PageEnd - vp->vp_Width;
}

// A record that RemoveNode could not take out is not freed, since the sample's list would then
// still point at it.
void UnlinkAndFree(VPointer* vp) {
    if (RemoveNode(&vp->node, &vp->vp_Sample->si_Pointers)) FreeRecord(vp, kPointerMemType);
}

// ---------------------------------------------------------------------------
// Values

float From16BitScale(const VPointer* vp, float v) {
    // Inverse of To16BitScale: 16384 becomes 64 for an 8-bit element and 0.5 for a float.
    if (vp->vp_Width == 1) return v / 256.0f;
    if (vp->vp_Width == 4) return v / 32768.0f;
    return v;
}

// Clips to [lo, hi], then truncates toward zero; NaN becomes 0.
int32_t ClipTruncate(float v, int32_t lo, int32_t hi) {
    // NaN fails both comparisons below and would reach the cast, where its conversion to an
    // integer is undefined.
    if (std::isnan(v)) return 0;
    // The limits are tested before the cast because converting a float outside the int32 range is
    // undefined. In between, 3.9 gives 3 and -3.9 gives -3.
    if (v <= static_cast<float>(lo)) return lo;
    if (v >= static_cast<float>(hi)) return hi;
    return static_cast<int32_t>(v);
}

void StoreValue(VPointer* vp, float v) {
    switch (vp->vp_Width) {
        case 1: *vp->vp_Current = static_cast<uint8_t>(static_cast<int8_t>(ClipTruncate(v, -128, 127))); break;
        case 2: {
            const int16_t s = static_cast<int16_t>(ClipTruncate(v, -32768, 32767));
            std::memcpy(vp->vp_Current, &s, 2);
            break;
        }
        // Floats are stored as they come, without clipping or a NaN test; values beyond full scale
        // survive.
        case 4: std::memcpy(vp->vp_Current, &v, 4); break;
        default: break;
    }
}

// Dither applies to 16-bit elements; the other widths take the plain store.
void StoreDithered(VPointer* vp, float v) {
    if (vp->vp_Width != 2) {
        StoreValue(vp, v);
        return;
    }
    // The noise index is the element's position in its page, wrapped at 32768, so writing an
    // element again uses the same noise. Byte offset 65540 is element 32770 and takes entry 2. The
    // table must hold 32768 values.
    const int64_t k = ((vp->vp_Current - vp->vp_PageStart) / 2) % 32768;
    // A table value of 128 adds half a 16-bit step.
    const float noise = vp->vp_Noise[k] * (1.0f / 256.0f);
    const float sum = v + noise;
    // Rounded to the nearest integer, ties to even (the default rounding mode).
    const float rounded = std::isnan(sum) ? 0.0f : std::nearbyint(sum);
    // The sum is already whole, so the truncation changes nothing and the call serves to clip:
    // 32767.6 rounds to 32768 and is stored as 32767.
    const int16_t s = static_cast<int16_t>(ClipTruncate(rounded, -32768, 32767));
    std::memcpy(vp->vp_Current, &s, 2);
}

using vpointer_detail::Backward;
using vpointer_detail::Forward;

// ---------------------------------------------------------------------------
// Peaks

float ElementAt(const uint8_t* data, int32_t width, int64_t i) {
    switch (width) {
        case 1: return static_cast<float>(static_cast<int8_t>(data[i]));
        case 2: {
            int16_t v;
            std::memcpy(&v, data + i * 2, 2);
            return static_cast<float>(v);
        }
        // Takes any other width as float; WritePeakGroups lets through 1, 2 and 4 before it calls
        // this.
        default: {
            float v;
            std::memcpy(&v, data + i * 4, 4);
            return v;
        }
    }
}

// The magnitude of a group's minimum: -128 and -32768 count as 127 and 32767.
float Magnitude(float minimum, int32_t width) {
    // The negated value would not fit the element: 128 is beyond the 8-bit maximum of 127.
    if (width == 1 && minimum <= -128.0f) return 127.0f;
    if (width == 2 && minimum <= -32768.0f) return 32767.0f;
    return -minimum;
}

// Writes the first-level peaks of `count` values from value `first` (data holds
// those values) into the sample's sub-sample.
void WritePeakGroups(SampleInfo* si, int64_t first, int64_t count, const uint8_t* data) {
    SampleInfo* sub = si->si_PeakSample;
    if (!sub || sub->si_Size == 0 || !data || count <= 0) return;
    const bool asymmetric = (si->si_TrackFlags2 & TF2_ASYMMETRIC) != 0;
    const int32_t width = si->si_ElementBytes;
    if (width != 1 && width != 2 && width != 4) return;
    const bool stereo = sub->si_Channels == 2;
    // The entry is rounded down while the groups start at the first value of `data`, so `first`
    // should lie on a group border: 128 values for mono, 256 for stereo. From value 200, a mono
    // group of 200 to 327 would go into entry 1, which stands for 128 to 255.
    int64_t entry = first / 128;
    if (stereo) {
        // Stereo entries come in left/right pairs for 256 interleaved values, so the pair starts
        // at an even entry: value 256 gives entries 2 and 3. An odd value at the end of the count
        // is dropped.
        entry &= ~int64_t{1};
        count &= ~int64_t{1};
    }
    const int64_t at = asymmetric ? entry * 2 : entry;
    // The sub-sample has no entry for a last, shorter group: its peaks are not
    // written over the entry before it.
    if (at >= sub->si_Size) return;
    // Opened without VP_PEAKS, so writing the peaks does not in turn build peaks of the
    // sub-sample.
    VPointer* pp = CreateVPointer(sub, at, VP_WRITE, width, "PRIM", __LINE__, 1);
    if (!pp) return;
    // Counts the entries left. At the sample's end a pointer stays on the last element, so further
    // writes would overwrite the last peak again and again.
    int64_t room = sub->si_Size - at;
    auto put = [&](float v) {
        if (room-- > 0) WritePointerValue(pp, v);
    };
    if (!stereo) {
        for (int64_t g = 0; g < count && room > 0; g += 128) {
            const int64_t n = std::min<int64_t>(128, count - g);
            // For 8-bit and float the extremes start at 0: a group that stays above zero gets the
            // minimum 0, one below zero the maximum 0.
            float mx = 0.0f, mn = 0.0f;
            if (width == 2) mx = mn = ElementAt(data, width, g);  // 16-bit: the true extremes
            for (int64_t i = g; i < g + n; ++i) {
                const float v = ElementAt(data, width, i);
                mx = std::max(mx, v);
                mn = std::min(mn, v);
            }
            if (asymmetric) {
                put(mx);
                put(mn);
            } else {
                // One entry holds the larger excursion: a maximum of 100 and a minimum of -300
                // give 300.
                put(std::max(mx, Magnitude(mn, width)));
            }
        }
    } else {
        // Caps the negated minimum in place of Magnitude: with a si_MaxValue of 32767, a minimum
        // of -32768 counts as 32767.
        const float limit = static_cast<float>(si->si_MaxValue);
        for (int64_t g = 0; g < count && room > 0; g += 256) {
            const int64_t n = std::min<int64_t>(256, count - g);
            float lmax = 0.0f, lmin = 0.0f, rmax = 0.0f, rmin = 0.0f;
            for (int64_t i = g; i + 1 < g + n; i += 2) {
                const float l = ElementAt(data, width, i);
                const float r = ElementAt(data, width, i + 1);
                lmax = std::max(lmax, l);
                lmin = std::min(lmin, l);
                rmax = std::max(rmax, r);
                rmin = std::min(rmin, r);
            }
            // Four entries a group here, in the order left maximum, left minimum, right maximum,
            // right minimum; this matches the doubled start index above.
            if (asymmetric) {
                put(lmax);
                put(lmin);
                put(rmax);
                put(rmin);
            } else {
                put(std::max(lmax, std::min(-lmin, limit)));
                put(std::max(rmax, std::min(-rmin, limit)));
            }
        }
    }
    DeleteVPointer(pp);
}

// With colours shown the new values go to the analysis; otherwise the sample's colour data is
// released through FreeWaveColors rather than updated.
void FeedColors(SampleInfo* si, int64_t first, int64_t count, const void* data) {
    if (ColorsShown()) {
        if (!g_colorHooks.AddWaveColorBlock) return;
        // The hook counts in frames for two channels: values 512 to 1023 are passed as first 256,
        // count 256.
        if (si->si_Channels == 2) {
            first /= 2;
            count /= 2;
        }
        g_colorHooks.AddWaveColorBlock(si, first, count, data);
    } else if (g_colorHooks.FreeWaveColors) {
        g_colorHooks.FreeWaveColors(si);
    }
}
}  // namespace

// Returns the live table, so hooks set through the reference take effect at the next call that
// looks them up.
WaveColorHooks& GetWaveColorHooks() { return g_colorHooks; }

// ---------------------------------------------------------------------------
// Creation and deletion

VPointer* CreateVPointer(SampleInfo* si, int64_t index, uint32_t flags, int32_t width, const char* file, int32_t line,
                         int32_t quiet) {
    if (!si) {
        InternalFailure("No SI in CreateVPointer", file ? file : "PRIM", line, 0);
        return nullptr;
    }
    if (width != 1 && width != 2 && width != 4) {
        InternalFailure("Bad width in CreateVPointer", file ? file : "PRIM", line, 0);
        return nullptr;
    }
    // Samples of 2^32 values or more skip this range check; for them the block lookup below
    // decides.
    if (si->si_Size < (int64_t{1} << 32) && index >= si->si_Size) {
        // Up to one value past the end is tolerated and moved to the last element: with 1000
        // values, 1000 and 1001 become 999 and 1002 fails. Index 0 of an empty sample fails
        // instead of becoming -1.
        if (index < si->si_Size + 2 && index != 0) {
            index = si->si_Size - 1;
        } else {
            if (quiet != 1) {
                char text[120];
                std::snprintf(text, sizeof text, "AdressError in CreateVPointer %ld", static_cast<long>(index));
                InternalFailure(text, file ? file : "PRIM", line, 0);
            }
            return nullptr;
        }
    }
    auto* vp = AllocRecord<VPointer>(kPointerMemType);
    if (!vp) {
        InternalFailure("No memory for VPointer !", file ? file : "PRIM", line, 0);
        return nullptr;
    }
    vp->vp_Sample = si;
    // Linked before the block and page are looked up, so the failure paths below can undo the work
    // through UnlinkAndFree.
    AddTail(&si->si_PointerList, &vp->node, &si->si_Pointers);
    BlockEntry* be = FindBlockEntry(si, index);
    if (!be) {
        InternalFailure("No FindBlockEntry for adress in CreateVPointer", file ? file : "PRIM", line, 0);
        UnlinkAndFree(vp);
        return nullptr;
    }
    // The mark of an earlier failed read is cleared before the claim, so this pointer starts
    // without it.
    be->be_Flags &= ~BE_READ_FAILED;
    // Block, flags and width must be in place before AllocPage, which is handed nothing but the
    // pointer.
    vp->vp_Block = be;
    vp->vp_Flags = flags;
    vp->vp_Width = width;
    vp->vp_Quiet = quiet;
    vp->vp_ProgressOn = 0;
    vp->vp_Overruns = 0;
    if (!AllocPage(vp)) {
        UnlinkAndFree(vp);
        return nullptr;
    }
    // The byte offset within the block: index 1005 in a block from 1000 is offset 10 for 2-byte
    // elements.
    const int64_t offset = static_cast<int64_t>(width) * (index - be->be_First);
    if (!be->be_Memory || offset + width > be->be_Bytes) {
        // A width larger than the sample's elements can address past the block.
        InternalFailure("AdressError in CreateVPointer", file ? file : "PRIM", line, 0);
        // From here on the page is claimed and must be given back before the record goes; the
        // earlier failures hold none.
        FreePage(vp);
        UnlinkAndFree(vp);
        return nullptr;
    }
    SetPageBounds(vp, be);
    vp->vp_Current = be->be_Memory + offset;
    // A press of Escape made before the walk must not count as an abort request.
    if (GetProgressHooks().escapePressedSince) GetProgressHooks().escapePressedSince();
    // Paired with EndWaveColors in DeleteVPointer, which tests the same two flags.
    if ((flags & (VP_WRITE | VP_PEAKS)) == (VP_WRITE | VP_PEAKS) && ColorsShown() && g_colorHooks.BeginWaveColors)
        g_colorHooks.BeginWaveColors(si);
    // Cleared for the whole sample, so a bit found set later was set after this pointer was made.
    si->si_TrackFlags2 &= ~kVPointerIoError;
    return vp;
}

namespace {
VPointer* CreateWidthPointer(SampleInfo* si, int64_t index, uint32_t flags, const char* file, int32_t line,
                             int32_t quiet, int32_t width, const char* mismatch) {
    if (!si) return nullptr;
    // The typed creators refuse a sample of another element width; CreateVPointer itself accepts
    // such a mix.
    if (si->si_ElementBytes != width) {
        InternalFailure(mismatch, "PRIM", __LINE__, 0);
        return nullptr;
    }
    return CreateVPointer(si, index, flags, width, file, line, quiet);
}
}  // namespace

VPointer* CreateBytePointer(SampleInfo* si, int64_t index, uint32_t flags, const char* file, int32_t line,
                            int32_t quiet) {
    return CreateWidthPointer(si, index, flags, file, line, quiet, 1, "Cannot allocate BytePointer for other sample");
}

VPointer* CreateShortPointer(SampleInfo* si, int64_t index, uint32_t flags, const char* file, int32_t line,
                             int32_t quiet) {
    return CreateWidthPointer(si, index, flags, file, line, quiet, 2, "Cannot allocate ShortPointer for other sample");
}

VPointer* CreateFloatPointer(SampleInfo* si, int64_t index, uint32_t flags, const char* file, int32_t line,
                             int32_t quiet) {
    return CreateWidthPointer(si, index, flags, file, line, quiet, 4, "Cannot allocate FloatPointer for other sample");
}

// Takes the width from the sample, for callers that handle all element formats. A null sample
// gives none without a report.
VPointer* CreateSamplePointer(SampleInfo* si, int64_t index, uint32_t flags, const char* file, int32_t line,
                              int32_t quiet) {
    if (!si) return nullptr;
    return CreateVPointer(si, index, flags, si->si_ElementBytes, file, line, quiet);
}

int DeleteVPointer(VPointer* vp) {
    if (!vp || !vp->vp_Sample) return 0;
    SampleInfo* si = vp->vp_Sample;
    {
        // The page work runs under this lock, which its block releases before the progress display
        // and the list are touched. If the lock fails, nothing has been changed and the pointer
        // stays linked.
        PageAccess pa(1);
        if (pa.Failed()) return 0;
        // A pointer that lost its page stands on no block and has nothing to finish or release.
        if (vp->vp_Block) {
            // The kept channel goes back first, so that the peaks are built from the page's final
            // values, and both come before FreePage gives the page up.
            RestoreOtherChannel(vp);
            BuildSubSampleForPage(vp);
        }
        if ((vp->vp_Flags & (VP_WRITE | VP_PEAKS)) == (VP_WRITE | VP_PEAKS) && ColorsShown() &&
            g_colorHooks.EndWaveColors)
            g_colorHooks.EndWaveColors(si);
        if (vp->vp_Block) FreePage(vp);
    }
    if (vp->vp_ProgressOn) EndProgress();
    // A pointer the list lock kept linked is not freed under its list.
    if (!RemoveNode(&vp->node, &si->si_Pointers)) return 0;
    FreeRecord(vp, kPointerMemType);
    return 1;
}

// Same as DeleteVPointer; the source position is accepted but not used.
int FreePointer(VPointer* vp, const char* file, int32_t line) {
    (void)file;
    (void)line;
    return DeleteVPointer(vp);
}

// ---------------------------------------------------------------------------
// Page moves

namespace {
// Moves a pointer to the next (forward) or previous block: releases the page it
// leaves, claims the new one and sets the pointer to the block's first or last
// element. At either end of the sample the pointer stays and counts an overrun.
int StepPage(VPointer* vp, bool forward) {
    if (!vp) return 0;
    // Polled before the page lock is taken, so this call does not hold it meanwhile. AbortAsking
    // keeps a poll from starting inside another.
    if (AbortPolling && !AbortAsking && !PlaybackActive) PollUserAbortWarn(vp);
    PageAccess pa(1);
    if (pa.Failed()) return 0;
    BlockEntry* be = vp->vp_Block;
    BlockEntry* to = be ? (forward ? NextOf(be) : PrevOf(be)) : nullptr;
    if (!to) {
        // An element step arrives one width outside the page, so one width back is the end element
        // again: offset 100 of a 100-byte page returns to 98. The clamp covers callers that come
        // from elsewhere.
        vp->vp_Current += forward ? -vp->vp_Width : vp->vp_Width;
        ClampToPage(vp);
        vp->vp_Overruns++;
        return 0;
    }
    // These three work on the block being left, so vp_Block changes after them: peaks need the
    // page still held, and FreePage must release the old one.
    RestoreOtherChannel(vp);
    BuildSubSampleForPage(vp);
    FreePage(vp);
    vp->vp_Block = to;
    // The old page is already gone at this point, so the pointer cannot stay where it was and goes
    // to the sink.
    if (!AllocPage(vp)) {
        EnterNoPageState(vp);
        vp->vp_Overruns++;
        return 0;
    }
    // A progress record attached to the pointer takes precedence over the pointer's own display.
    if (vp->vp_Progress)
        UpdateProgressRecord(vp->vp_Progress, to->be_First);
    else if (vp->vp_ProgressOn)
        ShowPointerProgress(vp, to);
    SetPageBounds(vp, to);
    vp->vp_Current = forward ? vp->vp_PageStart : vp->vp_PageEnd - vp->vp_Width;
    // A reader walking forward reads the blocks after this one next: they are read
    // ahead while it works on this one.
    if (forward && !(vp->vp_Flags & VP_WRITE)) ReadAheadAfter(vp->vp_Sample, to);
    return 1;
}
}  // namespace

int NextPage(VPointer* vp) { return StepPage(vp, true); }
int PrevPage(VPointer* vp) { return StepPage(vp, false); }

// `at` is stored first because StepPage works on vp_Current. At the sample's end the result is the
// last element, which the caller then stores unchanged.
uint8_t* vpointer_detail::StepToNextPage(VPointer* vp, uint8_t* at) {
    vp->vp_Current = at;
    NextPage(vp);
    return vp->vp_Current;
}

uint8_t* vpointer_detail::StepToPrevPage(VPointer* vp, uint8_t* at) {
    vp->vp_Current = at;
    PrevPage(vp);
    return vp->vp_Current;
}

// ---------------------------------------------------------------------------
// Element access

void WritePointerValue(VPointer* vp, float value) {
    StoreValue(vp, value);
    Forward(vp);
}

void WritePointer16(VPointer* vp, float value) {
    // Scaled before the store clips and truncates: 1000 for an 8-bit element becomes 3.9 and is
    // stored as 3.
    StoreValue(vp, From16BitScale(vp, value));
    Forward(vp);
}

void WritePointerValueBack(VPointer* vp, float value) {
    StoreValue(vp, value);
    Backward(vp);
}

// Leaves the pointer on the element, for replacing a value just read; the caller moves on itself.
void PutPointerDithered(VPointer* vp, float value) { StoreDithered(vp, value); }

void WritePointerDithered(VPointer* vp, float value) {
    StoreDithered(vp, value);
    Forward(vp);
}

void WritePointerDitheredBack(VPointer* vp, float value) {
    StoreDithered(vp, value);
    Backward(vp);
}


void SkipPointer(VPointer* vp, int64_t count) {
    if (!vp || count <= 0) return;
    // The count is in elements of the sample, which may be wider or narrower than the pointer's;
    // the pointer's width serves when the sample gives none.
    const int32_t width = (vp->vp_Sample && vp->vp_Sample->si_ElementBytes > 0) ? vp->vp_Sample->si_ElementBytes
                                                                                 : vp->vp_Width;
    for (;;) {
        // Includes the current element. From element 90 of a 100-element page, a skip of 25 uses
        // up 10, moves on and ends at element 15 of the next page.
        const int64_t left = (vp->vp_PageEnd - vp->vp_Current) / width;
        if (count < left) break;
        count -= left;
        // Set to the page end because a move that finds no further block goes one width back,
        // which then gives the last element.
        vp->vp_Current = vp->vp_PageEnd;
        // Past the last block the pointer stays on the last element.
        if (!NextPage(vp)) return;
    }
    vp->vp_Current += count * width;
}

int MovePointer(VPointer* vp, int64_t index) {
    if (!vp || !vp->vp_Sample) return 0;
    SampleInfo* si = vp->vp_Sample;
    if (index > si->si_Size) {
        InternalFailure("AdressError in MovePointer", "PRIM", __LINE__, 0);
        return 0;
    }
    // Looked up before the old page is released, so a failed lookup leaves the pointer where it
    // was.
    BlockEntry* be = FindBlockEntry(si, index);
    if (!be) {
        InternalFailure("No BlockEntry for adress in MovePointer", "PRIM", __LINE__, 0);
        return 0;
    }
    if (vp->vp_Block) FreePage(vp);
    vp->vp_Block = be;
    // A pointer without its page must not touch the memory of another block.
    if (!AllocPage(vp)) {
        EnterNoPageState(vp);
        return 0;
    }
    SetPageBounds(vp, be);
    vp->vp_Current = vp->vp_PageStart + static_cast<int64_t>(vp->vp_Width) * (index - be->be_First);
    // Brings an index just past the block's last element back onto that element.
    ClampToPage(vp);
    return 1;
}

// ---------------------------------------------------------------------------
// Peaks

int BuildSubSampleForPage(VPointer* vp) {
    if (!vp) {
        InternalFailure("No BP in BuildSubSampleForPage", "PRIM", __LINE__, 0);
        return 0;
    }
    // Having nothing to build counts as success.
    if (!(vp->vp_Flags & VP_PEAKS) || !vp->vp_Block || !vp->vp_Sample) return 1;
    SampleInfo* si = vp->vp_Sample;
    BlockEntry* be = vp->vp_Block;
    int64_t first, end, physStart;
    const uint8_t* data;
    // A block in RAM describes its own range and memory; for the others the cache page does.
    if (be->be_Flags & BE_RAM) {
        first = be->be_First;
        end = be->be_End;
        data = be->be_Memory;
        physStart = be->be_FileStart;
    } else {
        PageEntry* pe = be->be_Page;
        // The page must still belong to this block and sample; otherwise its memory holds other
        // values and would give wrong peaks.
        if (!pe || pe->pe_Block != be || pe->pe_Sample != si) return 1;
        first = pe->pe_FirstIndex;
        end = pe->pe_EndIndex;
        data = pe->pe_Memory;
        physStart = pe->pe_PhysStart;
    }
    // A start off the cache page grid is reported and leaves the peaks as they are.
    if (physStart % kCachePageSize != 0) {
        InternalFailure("PE->pe_PhysStart not aligned in BuildSubSampleForPage", "PRIM", __LINE__, 0);
        return 0;
    }
    // The end index is exclusive, so the difference is the number of values.
    WritePeakGroups(si, first, end - first, data);
    FeedColors(si, first, end - first, data);
    return 1;
}

// Needs no pointer and tests no VP_PEAKS flag; `data` must hold `count` values in the sample's own
// element width.
void CalcBlockPeaks(SampleInfo* si, int64_t first, int64_t count, const void* data) {
    if (!si) return;
    WritePeakGroups(si, first, count, static_cast<const uint8_t*>(data));
    FeedColors(si, first, count, data);
}

bool ReadFramesAsStereo(SampleInfo* si, int64_t first, int64_t frames, float scale, float* out, const char* file,
                        int32_t line) {
    const int64_t channels = si ? si->si_Channels : 0;
    // Frames become value indexes: frame 100 of a stereo track is value 200. A null sample yields
    // no pointer here and so false.
    VPointer* rd = CreateSamplePointer(si, first * channels, VP_READ, file, line, 1);
    if (!rd) return false;
    // Frames past the sample's end repeat its last value, and the result is still true.
    for (int64_t f = 0; f < frames; ++f) {
        const float l = ReadPointerValue(rd) / scale;
        out[2 * f] = l;
        // The second read happens for two channels alone; for mono it would use up the next frame.
        out[2 * f + 1] = channels == 2 ? ReadPointerValue(rd) / scale : l;
    }
    DeleteVPointer(rd);
    return true;
}
