// Noise-shaping dither objects.
#include "audio/kernels/PowrDitherObject.h"

#include <cmath>
#include <cstring>

namespace {

// Narrows float samples to shorter integer words: Process scales a sample to 32-bit full scale,
// adds dither and shaped feedback for types 1 to 3, rounds, and masks off the bits below the
// chosen width; the ConvertTo methods then take the top bytes. Feedback, delay line and random
// state run on from sample to sample, so one object must see the samples of a single channel in
// order. Setup loads width and coefficients before converting and leaves that running state alone;
// Reset restarts it.
int32_t Clamp32(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

struct CoefficientSet {
    int32_t order;
    double values[9];
};

// Type 1: c0, c1, h, l, d (order unused); types 2 and 3: order and c0..c8.
const CoefficientSet kSets[3][2] = {
    {{0, {1.564645, 0.7301, -0.411287, -0.25, 0.0233}}, {0, {2.234, 0.553, 0.528, -0.273, 0.0233}}},
    {{4, {1.45, -1.25, 0.67, -0.2, 0.06}}, {2, {2.065, -1.597, 0.445}}},
    {{8, {2.202739, -3.209792, 3.970114, -4.403745, 3.667517, -2.65633, 1.644083, -0.767123, 0.117737}},
     {4, {2.84847, -3.81317, 2.86369, -1.17808, 0.20538}}},
};

}  // namespace

CPOWrDitherObject::CPOWrDitherObject(int32_t seed) {
    pd_Seed = seed;
    pd_Mask = -1;
    pd_Type = 1;
    pd_Bits = 16;
    pd_HalfLsb = 0;
    pd_Shift = 16;
    pd_Order = 0;
    std::memset(pd_Coeff, 0, sizeof pd_Coeff);
    Reset();
}

// Arguments are checked before a field is written, so a failed call keeps the earlier setup.
int32_t CPOWrDitherObject::Setup(int32_t bits, int32_t type, int32_t sampleRate) {
    if (bits < 8 || bits > 24) return 1;
    if (type < 1 || type > 6) return 2;
    if (sampleRate < 44000 || sampleRate > 98000) return 3;
    pd_Bits = bits;
    pd_Shift = 32 - bits;
    pd_Mask = static_cast<int32_t>(0xFFFFFFFFu << (32 - bits));
    // Half a step of the target word, for rounding: 16 bits give 32768, half of 65536.
    pd_HalfLsb = (1 << 30) >> (bits - 1);
    pd_Type = type;
    std::memset(pd_Coeff, 0, sizeof pd_Coeff);
    pd_Order = 0;
    if (type <= 3) {
        const CoefficientSet& set = kSets[type - 1][sampleRate < 60000 ? 0 : 1];
        // Matches the shifts by 29 and 28 in Process; -4.403745 would overflow 32 bits at the
        // larger scale.
        const double scale = type == 1 ? 536870911.0 : 268435455.0;
        pd_Order = set.order;
        for (int i = 0; i < 9; ++i) pd_Coeff[i] = static_cast<int32_t>(set.values[i] * scale);
    }
    return 0;
}

void CPOWrDitherObject::Reset() {
    pd_Feedback = 0;
    std::memset(pd_Delay, 0, sizeof pd_Delay);
    pd_Random = static_cast<uint32_t>(pd_Seed);
}

int32_t CPOWrDitherObject::Process(float x) {
    // 1.0 becomes 2^31, one more than 32 bits hold, so the value stays in 64 bits until Clamp32.
    const int64_t X = std::llround(static_cast<double>(x) * 2147483648.0);
    if (pd_Type == 1) {
        // Shaped noise without error feedback: g feedback, z1 and z2 the filter state.
        const int64_t c0 = pd_Coeff[0], c1 = pd_Coeff[1], h = pd_Coeff[2], l = pd_Coeff[3], d = pd_Coeff[4];
        const int64_t z1 = pd_Delay[0], z2 = pd_Delay[1];
        pd_Random = pd_Random * 1664525u + 32767u;
        // The shift leaves noise of half a target step either way, at 16 bits -32768..32767.
        const int64_t n = (static_cast<int32_t>(pd_Random) >> pd_Bits) - static_cast<int64_t>(pd_Feedback);
        const int32_t Y = Clamp32(X + n + pd_HalfLsb);
        const int32_t e = static_cast<int32_t>(n + ((z1 * h) >> 29) + ((z2 * l) >> 29));
        int64_t g = ((e * c0) >> 29) + ((z1 * c1) >> 29);
        g = static_cast<int32_t>(g);
        // Subtracts a part that grows with the square of g: at 16 bits, g = 65536 loses 1526.
        g = g - ((((g * (g < 0 ? -g : g)) >> pd_Shift) * d) >> 29);
        pd_Feedback = static_cast<int32_t>(g);
        pd_Delay[1] = static_cast<int32_t>(z1);
        pd_Delay[0] = e;
        return Y & pd_Mask;
    }
    if (pd_Type == 2 || pd_Type == 3) {
        // Triangular dither with error-feedback noise shaping.
        const int32_t V = Clamp32(X - pd_Feedback);
        const uint32_t r1 = pd_Random * 1664525u + 32767u;
        const uint32_t r2 = r1 * 1664525u + 32767u;
        pd_Random = r2;
        // Two draws add up to noise of at most one target step either way.
        const int64_t noise = (static_cast<int32_t>(r1) >> pd_Bits) + (static_cast<int32_t>(r2) >> pd_Bits);
        const int32_t Q = Clamp32(static_cast<int64_t>(V) + noise + pd_HalfLsb) & pd_Mask;
        const int32_t E0 = static_cast<int32_t>(static_cast<int64_t>(Q) - V);
        int64_t sum = 0;
        // pd_Delay still holds the earlier errors here, newest first, so it may be shifted only
        // after the sum.
        if (pd_Order <= 8) {
            sum = static_cast<int64_t>(pd_Coeff[0]) * E0;
            for (int j = 1; j <= pd_Order; ++j) sum += static_cast<int64_t>(pd_Coeff[j]) * pd_Delay[j - 1];
        }
        pd_Feedback = static_cast<int32_t>(sum >> 28);
        for (int j = pd_Order; j >= 2; --j) pd_Delay[j - 1] = pd_Delay[j - 2];
        pd_Delay[0] = E0;
        return Q;
    }
    // Types 4 to 6 are rounded without dither.
    return Clamp32(X + pd_HalfLsb) & pd_Mask;
}

void CPOWrDitherObject::ConvertTo8(const float* source, uint8_t* target, int32_t count, int32_t step) {
    // 8-bit output is unsigned, with silence at 128.
    for (int32_t i = 0; i < count; ++i)
        target[i * step] = static_cast<uint8_t>((Process(source[i * step]) >> 24) - 128);
}

void CPOWrDitherObject::ConvertTo16(const float* source, int16_t* target, int32_t count, int32_t step) {
    for (int32_t i = 0; i < count; ++i) target[i * step] = static_cast<int16_t>(Process(source[i * step]) >> 16);
}

void CPOWrDitherObject::ConvertTo24(const float* source, uint8_t* target, int32_t count, int32_t step) {
    for (int32_t i = 0; i < count; ++i) {
        const int32_t v = Process(source[i * step]) >> 8;
        // The step counts samples, hence the factor of three bytes.
        uint8_t* p = target + 3 * i * step;
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
        p[2] = static_cast<uint8_t>(v >> 16);
    }
}

void CPOWrDitherObject::ConvertTo32(const float* source, int32_t* target, int32_t count, int32_t step) {
    for (int32_t i = 0; i < count; ++i) target[i * step] = Process(source[i * step]);
}
