// Virtual sample pointers: cursors that address a sample's values by index, walk
// its blocks and hold the cache page of the block they stand on, with element
// reads and writes (plain and 16-bit scale, clipping, dithering) and the peak
// data that writing pointers keep up to date.
#pragma once

#include <cstdint>
#include <type_traits>

#include "engine/Records.h"

// Creators: sample, value index, access flags (VP_READ, VP_WRITE, VP_PEAKS), the
// caller's source file and line for reports, quiet (1: an out-of-range index is
// not reported). None on failure.
VPointer* CreateVPointer(SampleInfo* si, int64_t index, uint32_t flags, int32_t width, const char* file, int32_t line,
                         int32_t quiet);
VPointer* CreateBytePointer(SampleInfo* si, int64_t index, uint32_t flags, const char* file, int32_t line,
                            int32_t quiet);
VPointer* CreateShortPointer(SampleInfo* si, int64_t index, uint32_t flags, const char* file, int32_t line,
                             int32_t quiet);
VPointer* CreateFloatPointer(SampleInfo* si, int64_t index, uint32_t flags, const char* file, int32_t line,
                             int32_t quiet);
VPointer* CreateSamplePointer(SampleInfo* si, int64_t index, uint32_t flags, const char* file, int32_t line,
                              int32_t quiet);
// Finishes (peaks, kept channel) and frees a pointer; 0 for none or a pointer without sample.
int DeleteVPointer(VPointer* vp);
int FreePointer(VPointer* vp, const char* file, int32_t line);

// Page moves; 1 when the pointer stands on a new block. After a failed claim the
// pointer holds no page, reads and writes go nowhere and it must only be deleted.
int NextPage(VPointer* vp);
int PrevPage(VPointer* vp);

// Element access. Plain scale: the signed value of an 8- or 16-bit element, or
// the float. 16-bit scale: 8-bit values x 256, float values x 32768.
inline float GetPointerValue(VPointer* vp);
inline float GetPointerValue16(VPointer* vp);
inline float ReadPointerValue(VPointer* vp);
inline float ReadPointer16(VPointer* vp);
inline float ReadPointerValueBack(VPointer* vp);
inline float ReadPointer16Back(VPointer* vp);
void WritePointerValue(VPointer* vp, float value);
void WritePointer16(VPointer* vp, float value);
void WritePointerValueBack(VPointer* vp, float value);
void PutPointerDithered(VPointer* vp, float value);
void WritePointerDithered(VPointer* vp, float value);

// Reads `frames` frames of a one- or two-channel track from frame `first` as
// interleaved stereo floats (a mono value twice), divided by `scale`, into `out`
// (2 x frames values). False when the pointer cannot be made.
bool ReadFramesAsStereo(SampleInfo* si, int64_t first, int64_t frames, float scale, float* out, const char* file,
                        int32_t line);
void WritePointerDitheredBack(VPointer* vp, float value);
inline void AdvancePointer(VPointer* vp);
inline void RetreatPointer(VPointer* vp);
// Sequential reading a run at a time: hands the next `count` elements to
// fn(values, n), in runs that each lie within one page, `values` being a
// const int8_t*, const int16_t* or const float* by the pointer's width (fn is a
// generic lambda). The pointer ends where `count` ReadPointerValue calls leave
// it, with the same page moves at the same elements; past the sample's end every
// further element is the last value again, a run of one that counts an overrun.
// The caller's loop over a run has no page checks and can be vectorised. A fn
// that returns bool ends the read with false; the pointer then stands after that
// run, as if its values had all been read.
template <class Fn>
inline void ReadPointerRuns(VPointer* vp, int64_t count, Fn&& fn);
// The value of an element on the plain scale (as ReadPointerValue returns it)
// and on the 16-bit scale (as ReadPointer16 returns it), for the values of a run.
inline float PlainValue(int8_t v) { return static_cast<float>(v); }
inline float PlainValue(int16_t v) { return static_cast<float>(v); }
inline float PlainValue(float v) { return v; }
inline float Value16(int8_t v) { return static_cast<float>(v) * 256.0f; }
inline float Value16(int16_t v) { return static_cast<float>(v); }
inline float Value16(float v) { return v * 32768.0f; }
void SkipPointer(VPointer* vp, int64_t count);
int MovePointer(VPointer* vp, int64_t index);

// Peaks of the page the pointer stands on, written into the sample's sub-sample
// (one entry, or a maximum and minimum, per 128 values); only for VP_PEAKS pointers.
int BuildSubSampleForPage(VPointer* vp);
// The same for data written to a sample by other means.
void CalcBlockPeaks(SampleInfo* si, int64_t first, int64_t count, const void* data);

// The colour-waveform analysis of the editor; every hook may be left empty
// (then no project shows colour waveforms).
struct WaveColorHooks {
    bool (*IsWaveColorMode)() = nullptr;
    void (*BeginWaveColors)(SampleInfo* si) = nullptr;
    // Values of a range: first value index and count, two channels halved.
    void (*AddWaveColorBlock)(SampleInfo* si, int64_t first, int64_t count, const void* data) = nullptr;
    void (*EndWaveColors)(SampleInfo* si) = nullptr;
    void (*FreeWaveColors)(SampleInfo* si) = nullptr;
};
WaveColorHooks& GetWaveColorHooks();

// ---------------------------------------------------------------------------
// The reading element operations are inline: a width switch, a load and a
// bounds compare, with the page move out of line.

namespace vpointer_detail {
inline float Load(const VPointer* vp) {
    // 16-bit first: the common width gets the straight path of a walk.
    if (__builtin_expect(vp->vp_Width == 2, 1)) {
        int16_t v;
        __builtin_memcpy(&v, vp->vp_Current, 2);
        return static_cast<float>(v);
    }
    switch (vp->vp_Width) {
        case 1: return static_cast<float>(static_cast<int8_t>(*vp->vp_Current));
        case 2: {
            int16_t v;
            __builtin_memcpy(&v, vp->vp_Current, 2);
            return static_cast<float>(v);
        }
        case 4: {
            float v;
            __builtin_memcpy(&v, vp->vp_Current, 4);
            return v;
        }
        default: return 0.0f;
    }
}
inline float To16BitScale(const VPointer* vp, float v) {
    if (vp->vp_Width == 1) return v * 256.0f;
    if (vp->vp_Width == 4) return v * 32768.0f;
    return v;
}
// The page moves of an element step: they store `at` as the position, move the
// page and return the position the pointer stands on then.
uint8_t* StepToNextPage(VPointer* vp, uint8_t* at);
uint8_t* StepToPrevPage(VPointer* vp, uint8_t* at);
// The new position is stored once, after the page move of either path: a walk
// over many elements then keeps it in a register instead of reloading it from
// the pointer after every store.
inline void Forward(VPointer* vp) {
    uint8_t* at = vp->vp_Current + vp->vp_Width;
    if (__builtin_expect(at >= vp->vp_PageEnd, 0)) at = StepToNextPage(vp, at);
    vp->vp_Current = at;
}
inline void Backward(VPointer* vp) {
    uint8_t* at = vp->vp_Current - vp->vp_Width;
    if (__builtin_expect(at < vp->vp_PageStart, 0)) at = StepToPrevPage(vp, at);
    vp->vp_Current = at;
}
}  // namespace vpointer_detail

inline float GetPointerValue(VPointer* vp) { return vpointer_detail::Load(vp); }
inline float GetPointerValue16(VPointer* vp) { return vpointer_detail::To16BitScale(vp, vpointer_detail::Load(vp)); }
inline float ReadPointerValue(VPointer* vp) {
    const float v = vpointer_detail::Load(vp);
    vpointer_detail::Forward(vp);
    return v;
}
inline float ReadPointer16(VPointer* vp) {
    const float v = GetPointerValue16(vp);
    vpointer_detail::Forward(vp);
    return v;
}
inline float ReadPointerValueBack(VPointer* vp) {
    const float v = vpointer_detail::Load(vp);
    vpointer_detail::Backward(vp);
    return v;
}
inline float ReadPointer16Back(VPointer* vp) {
    const float v = GetPointerValue16(vp);
    vpointer_detail::Backward(vp);
    return v;
}
inline void AdvancePointer(VPointer* vp) { vpointer_detail::Forward(vp); }
inline void RetreatPointer(VPointer* vp) { vpointer_detail::Backward(vp); }

namespace vpointer_detail {
// Calls a run function; true unless it returned false.
template <class Fn, class T>
inline bool CallRun(Fn& fn, const T* values, int64_t n) {
    if constexpr (std::is_same_v<decltype(fn(values, n)), bool>) {
        return fn(values, n);
    } else {
        fn(values, n);
        return true;
    }
}
}  // namespace vpointer_detail

template <class Fn>
inline void ReadPointerRuns(VPointer* vp, int64_t count, Fn&& fn) {
    const int32_t width = vp->vp_Width;
    while (count > 0) {
        uint8_t* at = vp->vp_Current;
        uint8_t* const end = vp->vp_PageEnd;
        const int64_t left = (end - at) / width;
        const int64_t n = left < count ? left : count;
        bool more = true;
        if (n > 0) {
            if (width == 2)
                more = vpointer_detail::CallRun(fn, reinterpret_cast<const int16_t*>(at), n);
            else if (width == 4)
                more = vpointer_detail::CallRun(fn, reinterpret_cast<const float*>(at), n);
            else
                more = vpointer_detail::CallRun(fn, reinterpret_cast<const int8_t*>(at), n);
        }
        at += n * width;
        count -= n;
        if (at >= end) at = vpointer_detail::StepToNextPage(vp, at);
        vp->vp_Current = at;
        if (!more) return;
    }
}
