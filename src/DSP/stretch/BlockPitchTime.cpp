// Block pitch/time: geometry, kernels and the frame loop.
#include "DSP/stretch/BlockPitchTime.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "DSP/fft/WindowFunctions.h"
#include "engine/base/Progress.h"
#include "engine/Records.h"
#include "engine/samples/VPointer.h"

namespace {

// The remainder in C++ keeps the sign of the position, so negative ones are shifted up: -3 in a
// ring of 1024 gives slot 1021. Frame centres start below 0, so such positions do occur.
int32_t BptSlot(int64_t position, int32_t size) {
    const int64_t m = position % size;
    return static_cast<int32_t>(m < 0 ? m + size : m);
}

// The kernel of t = 2V + 1 values: a sinc of width `width` under a Hamming window;
// answers the sum of its values.
double BptKernel(std::vector<float>& k, int32_t V, int32_t width) {
    k.assign(static_cast<size_t>(2 * V + 1), 0.0f);
    MakeHammingWindow(k.data() + V, V);
    // The centre is set directly, because the sinc formula below would divide by 0 there; 1 is its
    // limit.
    double sum = k[static_cast<size_t>(V)] = 1.0f;
    for (int32_t i = 1; i <= V; ++i) {
        const double x = M_PI * i;
        // The sinc is zero at each multiple of `width` from the centre. Both sides get the same
        // factor, which multiplies the window value already in place.
        const double s = width * std::sin(x / width) / x;
        for (int32_t side : {-1, 1}) {
            float& v = k[static_cast<size_t>(V + side * i)];
            v = static_cast<float>(s * v);
            sum += v;
        }
    }
    return sum;
}

}  // namespace

// With length 44100, factor 1.5, 44100 Hz and quality 3, the output length is 66150, C = 1024, t =
// 2047 and V = 1023. The input hop is 2048 / (6 * 1.5) = 227, the output hop 340 and the first
// frame centre -908.
BlockPitchTimeLayout MakeBlockPitchTimeLayout(int32_t length, double factor, int32_t rate, int32_t quality) {
    BlockPitchTimeLayout g;
    g.outputLength = static_cast<int32_t>(length * factor + 0.5);
    // Taken from the rounded output length, so it can differ from the factor: length 3 with factor
    // 0.5 gives 2 values and a stretch of 2/3.
    g.stretch = length > 0 ? static_cast<double>(g.outputLength) / length : 1.0;
    static constexpr int32_t kSizes[5][2] = {{256, 14}, {512, 7}, {1024, 6}, {2048, 7}, {4096, 4}};
    const int32_t q = std::clamp(quality, 1, 5) - 1;
    g.blockSize = kSizes[q][0];
    g.divisor = kSizes[q][1];
    const bool low = rate < 30000;
    if (low) g.blockSize /= 2;
    const int32_t C = g.blockSize;
    // The length is odd so that the kernel has a middle value with V values on each side. The
    // exceptions below change how many times a frame wraps around the C bins: 1023 values over 256
    // bins make about four layers.
    g.kernelLength = 2 * C - 1;
    if (C == 4096) g.kernelLength = 4095;
    else if (C == 256) g.kernelLength = 1023;
    else if (low && C == 2048) g.kernelLength = 2047;
    else if (low && C == 128) g.kernelLength = 511;
    g.centre = (g.kernelLength - 1) / 2;
    const double D = g.stretch;
    const int32_t t1 = g.kernelLength + 1;
    // When lengthening, the input hop shrinks by D, which keeps the output hop near t1 / divisor;
    // when shortening, the input hop stays and the output hop shrinks.
    g.inputHop = std::max(1, D > 1.0 ? static_cast<int32_t>(t1 / (g.divisor * D)) : t1 / g.divisor);
    g.outputHop = static_cast<int32_t>(D * g.inputHop);
    // The lowest multiple of the hop within V of position 0, so the early frames whose kernels
    // reach into the input are included and one frame is centred exactly on 0.
    g.firstFrame = -g.inputHop * (g.centre / g.inputHop);
    g.firstOutput = (g.outputHop / g.inputHop) * g.firstFrame;
    return g;
}

int BlockPitchTime(SampleInfo* source, SampleInfo* destination, int32_t, int32_t, int32_t length, int32_t readStart,
                   int32_t writeStart, double factor, int32_t rate, int32_t, int32_t quality, int32_t stride,
                   int32_t offset) {
    // Unusable arguments end with 1 and nothing written, as 0 is kept for a failed sample pointer.
    // The negated comparison also catches a NaN factor.
    if (!source || !destination || length <= 0 || !(factor > 0.0)) return 1;
    stride = std::max(1, stride);
    const BlockPitchTimeLayout g = MakeBlockPitchTimeLayout(length, factor, rate, quality);
    const int32_t C = g.blockSize, V = g.centre, t = g.kernelLength, E = g.inputHop, F = g.outputHop;
    // An output hop of 0 would never advance the output, and it is also the divisor in the second
    // kernel's sinc.
    if (F <= 0) return 1;
    std::vector<float> S, U;
    const double sumS = BptKernel(S, V, C);
    // The first kernel is scaled to a sum of 2 and the second by the inverse factor, so the two
    // scalings cancel in the product of both.
    for (float& v : S) v = static_cast<float>(v * (2.0 / sumS));
    BptKernel(U, V, F);
    for (float& v : U) v = static_cast<float>(v * (sumS / 2.0));
    // A frame touches t neighbouring positions, so in a ring of 4t it cannot wrap onto itself.
    const int32_t ring = 4 * t;
    std::vector<float> in(static_cast<size_t>(ring), 0.0f), out(static_cast<size_t>(ring), 0.0f);
    std::vector<float> folded(static_cast<size_t>(C + 2), 0.0f), unfold(static_cast<size_t>(C + 2), 0.0f);

    // Positions count single values, not frames: stride 2, offset 1 and readStart 1000 start at
    // value 2001. The 64-bit product avoids overflow.
    VPointer* rd = CreateSamplePointer(source, offset + int64_t{stride} * readStart, VP_READ, "BlockPitchTime",
                                       __LINE__, 1);
    if (!rd) return 0;
    VPointer* wr = CreateSamplePointer(destination, offset + int64_t{stride} * writeStart, VP_WRITE | VP_PEAKS,
                                       "BlockPitchTime", __LINE__, 1);
    if (!wr) {
        DeleteVPointer(rd);
        return 0;
    }
    // Four-byte destinations take the float as it is; other sizes are rounded and clamped to the
    // range chosen below.
    const bool integer = destination->si_ElementBytes != 4;
    const float lo = destination->si_ElementBytes == 1 ? -128.0f : -32768.0f;
    const float hi = destination->si_ElementBytes == 1 ? 127.0f : 32767.0f;

    int64_t Z = g.firstFrame, P = g.firstOutput;
    int64_t inputEnd = length;
    int64_t readPos = 0;    // the next input position taken from the channel
    int64_t filledTo = 0;   // the next input position whose ring slot is set
    int64_t written = 0;    // the next output position written
    int64_t toWrite = 0;    // fixed at the end of the previous frame
    bool ended = false;
    // Clearing KeepRunning ends the run between two frames; both pointers are still released and
    // the answer is still 1.
    while (KeepRunning) {
        // a, b: the input up to Z + V, zeros past the channel's end.
        const int64_t need = Z + V + 1;
        int64_t got = 0;
        // Only positions not yet in the ring are added. Past the channel's end zeros are stored,
        // since the slots would otherwise still hold input from one ring length earlier.
        while (filledTo < need) {
            float v = 0.0f;
            if (readPos < length && filledTo == readPos) {
                v = ReadPointerValue(rd);
                // Starts at 1 because the read itself counts as the first step of the stride.
                for (int32_t s = 1; s < stride; ++s) AdvancePointer(rd);
                ++readPos;
                ++got;
            } else if (!ended && Z > 0) {
                ended = true;
                inputEnd = readPos;
            }
            if (filledTo >= 0) in[static_cast<size_t>(BptSlot(filledTo, ring))] = v;
            ++filledTo;
        }
        (void)got;
        // c, d: fold the frame into C bins.
        std::fill(folded.begin(), folded.end(), 0.0f);
        for (int32_t k = 0; k <= 2 * V; ++k) {
            const int64_t pos = Z - V + k;
            if (pos < 0) continue;
            // The bin follows from the absolute input position, not from the place in the frame:
            // with C = 1024, positions 5 and 1029 both add to bin 5. Positions below 0 count as
            // silence.
            folded[static_cast<size_t>(BptSlot(pos, C))] += S[static_cast<size_t>(k)] * in[static_cast<size_t>(BptSlot(pos, ring))];
        }
        std::copy(folded.begin(), folded.begin() + C + 1, unfold.begin());
        // e: unfold around the output centre.
        for (int32_t k = 0; k <= 2 * V; ++k) {
            const int64_t q = P - V + k;
            // The bin is again chosen by absolute position, now on the output side, and
            // overlapping frames add up in the ring.
            out[static_cast<size_t>(BptSlot(q, ring))] += U[static_cast<size_t>(k)] * unfold[static_cast<size_t>(BptSlot(q, C))];
        }
        // f: the outputs that no later frame reaches.
        for (int64_t i = 0; i < toWrite && written < g.outputLength; ++i, ++written) {
            // `toWrite` was set for this frame's centre P, so writing stops at P - V, the first
            // output this frame reaches. The slot is cleared because a position one ring length
            // later will add into it.
            float& slot = out[static_cast<size_t>(BptSlot(written, ring))];
            float v = slot;
            slot = 0.0f;
            if (integer) v = std::clamp(std::nearbyint(v), lo, hi);
            WritePointerValue(wr, v);
            for (int32_t s = 1; s < stride; ++s) AdvancePointer(wr);
        }
        if (written >= g.outputLength) break;
        // g: advance.
        P += F;
        Z += E;
        if (P > V + F) {
            toWrite = F;
        } else if (P > V) {
            // The first outputs to become final. With V = 1023 and F = 340, a centre at 1132
            // releases 109 values and the next at 1472 releases 340, in total 449 = 1472 - 1023.
            toWrite = P - V;
        } else {
            toWrite = 0;
            // What early frames added below output 0 wrapped to the ring's end.
            for (int64_t s = std::max<int64_t>(0, P + V); s < ring; ++s) out[static_cast<size_t>(s)] = 0.0f;
        }
        // h.
        if (Z >= inputEnd + 2 * V) break;
    }
    DeleteVPointer(wr);
    DeleteVPointer(rd);
    return 1;
}
