// Changing a sample's values in place a run at a time through a write pointer: the
// counterpart of ReadPointerRuns for loops that rewrite what they read.
#pragma once

#include <cstdint>
#include <type_traits>

#include "engine/samples/VPointer.h"

namespace vpointer_detail {
template <class Fn, class T>
inline bool CallModifyRun(Fn& fn, T* values, int64_t n) {
    if constexpr (std::is_same_v<decltype(fn(values, n)), bool>) {
        return fn(values, n);
    } else {
        fn(values, n);
        return true;
    }
}
}  // namespace vpointer_detail

// Hands the next `count` elements to fn(values, n) as int8_t*, int16_t* or float*
// runs (by the pointer's width) that each lie within one page and that fn may
// change in place; the pages are the pointer's own and marked changed as
// WritePointerValue's are. The pointer ends where `count` WritePointerValue calls
// leave it; at the sample's end it stops. A fn that returns bool ends the walk
// with false, the pointer then standing after that run.
template <class Fn>
inline void ModifyPointerRuns(VPointer* vp, int64_t count, Fn&& fn) {
    const int32_t width = vp->vp_Width;
    while (count > 0) {
        uint8_t* at = vp->vp_Current;
        uint8_t* const end = vp->vp_PageEnd;
        const int64_t left = (end - at) / width;
        const int64_t n = left < count ? left : count;
        if (n <= 0) return;
        bool more = true;
        if (width == 2)
            more = vpointer_detail::CallModifyRun(fn, reinterpret_cast<int16_t*>(at), n);
        else if (width == 4)
            more = vpointer_detail::CallModifyRun(fn, reinterpret_cast<float*>(at), n);
        else
            more = vpointer_detail::CallModifyRun(fn, reinterpret_cast<int8_t*>(at), n);
        at += n * width;
        count -= n;
        if (at >= end) {
            const int32_t overruns = vp->vp_Overruns;
            at = vpointer_detail::StepToNextPage(vp, at);
            // Past the last page the pointer stays on the sample's last element.
            if (vp->vp_Overruns != overruns && count > 0) {
                vp->vp_Current = at;
                return;
            }
        }
        vp->vp_Current = at;
        if (!more) return;
    }
}
