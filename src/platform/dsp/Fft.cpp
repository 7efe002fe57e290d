// FFT plans over FFTW3 (float): one set of plans per order, made once under a
// process-wide planner lock and executed with FFTW's new-array interface, so
// transforms on different blocks may run on different threads at once.
#include "platform/dsp/Fft.h"

#include "platform/dsp/FftwApi.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace plat::dsp {
namespace {

// Runs in-place real and complex transforms of power-of-two length through cached FFTW plans. Each
// public transform fetches the plan set of its order with GetPlans, which builds it on first use,
// lets PlanFor choose the plan that fits the block's alignment, and executes it on the caller's
// memory. Plan sets stay for the life of the process, and both inverses divide by the length, so
// forward followed by inverse restores the input.
enum PlanKind { kRealFwd = 0, kRealInv = 1, kCplxFwd = 2, kCplxInv = 3, kPlanKinds = 4 };

// Plans for aligned blocks (SIMD) and for unaligned ones; FFTW executes a plan
// on a new array only when its alignment matches the planning array's.
struct PlanSet {
    fftwf_plan aligned[kPlanKinds] = {};
    fftwf_plan unaligned[kPlanKinds] = {};
};

// A function-local static is constructed on first use, so the lock also works during the start-up
// of other modules.
std::mutex& PlannerLock() {
    static std::mutex m;
    return m;
}

// Indexed by order; slot 0 stays empty because GetPlans refuses orders below 1.
std::atomic<PlanSet*> g_plans[kMaxFftOrder + 1];

// Input and output are the same buffer in each case, and the plans must later be run in place as
// well. The default case is the complex inverse.
fftwf_plan MakePlan(int kind, int n, float* buf, unsigned flags) {
    switch (kind) {
        case kRealFwd:
            return fftwf_plan_dft_r2c_1d(n, buf, reinterpret_cast<fftwf_complex*>(buf), flags);
        case kRealInv:
            return fftwf_plan_dft_c2r_1d(n, reinterpret_cast<fftwf_complex*>(buf), buf, flags);
        case kCplxFwd:
            return fftwf_plan_dft_1d(n, reinterpret_cast<fftwf_complex*>(buf), reinterpret_cast<fftwf_complex*>(buf),
                                     FFTW_FORWARD, flags);
        default:
            return fftwf_plan_dft_1d(n, reinterpret_cast<fftwf_complex*>(buf), reinterpret_cast<fftwf_complex*>(buf),
                                     FFTW_BACKWARD, flags);
    }
}

PlanSet* BuildPlans(int order) {
    const int n = 1 << order;
    // A complex block of n pairs is the largest array any plan touches.
    float* buf = fftwf_alloc_real(2 * static_cast<size_t>(n) + 2);
    if (!buf) return nullptr;
    auto* set = new PlanSet;
    bool ok = true;
    for (int k = 0; k < kPlanKinds && ok; ++k) {
        set->aligned[k] = MakePlan(k, n, buf, FFTW_ESTIMATE);
        set->unaligned[k] = MakePlan(k, n, buf, FFTW_ESTIMATE | FFTW_UNALIGNED);
        ok = set->aligned[k] && set->unaligned[k];
    }
    // The buffer served planning only; execution is given the caller's block.
    fftwf_free(buf);
    if (!ok) {
        // Undoes a partly built set; plans not reached are still null and are skipped.
        for (int k = 0; k < kPlanKinds; ++k) {
            if (set->aligned[k]) fftwf_destroy_plan(set->aligned[k]);
            if (set->unaligned[k]) fftwf_destroy_plan(set->unaligned[k]);
        }
        delete set;
        return nullptr;
    }
    return set;
}

PlanSet* GetPlans(int order) {
    if (order < 1 || order > kMaxFftOrder) return nullptr;
    // Acquire pairs with the release store below, so a thread that sees the pointer also sees the
    // finished plans without taking the lock.
    PlanSet* set = g_plans[order].load(std::memory_order_acquire);
    if (set) return set;
    std::lock_guard<std::mutex> lock(PlannerLock());
    // Checked again because another thread may have built the set while this one waited. The lock
    // is also needed because FFTW's planner is not thread-safe.
    set = g_plans[order].load(std::memory_order_relaxed);
    if (!set) {
        set = BuildPlans(order);
        // A failed build stores null, so the next call tries again.
        g_plans[order].store(set, std::memory_order_release);
    }
    return set;
}

fftwf_plan PlanFor(PlanSet* set, int kind, const float* block) {
    const bool aligned = fftwf_alignment_of(const_cast<float*>(block)) == 0;
    return aligned ? set->aligned[kind] : set->unaligned[kind];
}

}  // namespace

// Accepts exact powers of two only: 1024 gives 10, while 1 and 1000 give -1.
int FftOrderOf(int64_t n) {
    for (int order = 1; order <= kMaxFftOrder; ++order)
        if ((int64_t{1} << order) == n) return order;
    return -1;
}

bool PrepareFftOrder(int order) { return GetPlans(order) != nullptr; }

// Stops at the first order that fails. Calling it ahead keeps planning and its lock out of later
// transforms.
bool PrepareFftOrders(int maxOrder) {
    bool ok = maxOrder >= 1 && maxOrder <= kMaxFftOrder;
    for (int order = 1; ok && order <= maxOrder; ++order) ok = PrepareFftOrder(order);
    return ok;
}

// Reads n floats but writes n / 2 + 1 complex pairs, so the block must have room for n + 2: at
// order 3, 8 in and 10 out.
bool RealFftForward(float* block, int order) {
    PlanSet* set = block ? GetPlans(order) : nullptr;
    if (!set) return false;
    fftwf_execute_dft_r2c(PlanFor(set, kRealFwd, block), block, reinterpret_cast<fftwf_complex*>(block));
    return true;
}

// Takes the n + 2 floats of the forward result; only the first n are samples afterwards, and only
// they are scaled.
bool CcsFftInverse(float* block, int order) {
    PlanSet* set = block ? GetPlans(order) : nullptr;
    if (!set) return false;
    const int n = 1 << order;
    fftwf_execute_dft_c2r(PlanFor(set, kRealInv, block), reinterpret_cast<fftwf_complex*>(block), block);
    const float scale = 1.0f / static_cast<float>(n);
    for (int i = 0; i < n; ++i) block[i] *= scale;
    return true;
}

bool ComplexFftForward(float* block, int order) {
    PlanSet* set = block ? GetPlans(order) : nullptr;
    if (!set) return false;
    auto* c = reinterpret_cast<fftwf_complex*>(block);
    fftwf_execute_dft(PlanFor(set, kCplxFwd, block), c, c);
    return true;
}

bool ComplexFftInverse(float* block, int order) {
    PlanSet* set = block ? GetPlans(order) : nullptr;
    if (!set) return false;
    auto* c = reinterpret_cast<fftwf_complex*>(block);
    fftwf_execute_dft(PlanFor(set, kCplxInv, block), c, c);
    // Twice the length, as each point is a pair, yet the scale stays 1 / n: at order 3, 16 floats
    // are multiplied by 1/8.
    const int n2 = 2 << order;
    const float scale = 1.0f / static_cast<float>(1 << order);
    for (int i = 0; i < n2; ++i) block[i] *= scale;
    return true;
}

}  // namespace plat::dsp
