// The longitudinal time-code encoder.
#include "DSP/generators/LtcEncoder.h"

#include <algorithm>
#include <vector>

#include "engine/Lists.h"
#include "engine/base/Progress.h"
#include "engine/samples/VPointer.h"

// Turns a running time of day into a two-level signal. RenderBlock calls NextSample for each
// output value; NextSample has NextHalfBit take a step when one is due, and after 160 half bits
// that calls NextFrame, which counts the time on and rebuilds the bits through BuildFrameBits.
// They share the encoder's members, so blocks must be rendered in order, the first with a continue
// flag of 0, which sets the clock rate. GenerateLtc drives this into a sample.
LtcEncoder::LtcEncoder(int32_t type, uint32_t rate, int32_t f, int32_t s, int32_t m, int32_t h, uint8_t a, uint8_t b)
    : rateType(type), sampleRate(rate), levelA(static_cast<int8_t>(a)), levelB(static_cast<int8_t>(b)), frames(f),
      seconds(s), minutes(m), hours(h) {}

void LtcEncoder::BuildFrameBits() {
    uint8_t* b = frameBits;
    b[0] = static_cast<uint8_t>(frames % 10);
    b[1] = static_cast<uint8_t>((frames / 10) & 3);
    b[2] = static_cast<uint8_t>(seconds % 10);
    b[3] = static_cast<uint8_t>((seconds / 10) & 7);
    b[4] = static_cast<uint8_t>(minutes % 10);
    b[5] = static_cast<uint8_t>((minutes / 10) & 7);
    b[6] = static_cast<uint8_t>(hours % 10);
    b[7] = static_cast<uint8_t>((hours / 10) & 3);
    b[8] = 0xFC;
    b[9] = 0xBF;
    // Bit 27 makes the number of ones even.
    uint8_t x = 0;
    // Folds the parity of all 80 bits into bit 0. With an even number of ones, the mid-bit flips
    // plus the 80 edge flips are even too, so the next frame starts on the same level.
    for (int i = 0; i < 10; ++i) x ^= b[i];
    x ^= x >> 4;
    x ^= x >> 2;
    x ^= x >> 1;
    if (x & 1) b[3] |= 0x08;
}

void LtcEncoder::NextFrame() {
    const int32_t perSecond = rateType == 0 ? 24 : rateType == 1 ? 25 : 30;
    if (++frames >= perSecond) {
        frames = 0;
        // The timing starts again with every second of time code.
        sampleCount = 1;
        // At 48000 Hz and 25 frames the last half bit of a second falls at count 48001, so going
        // on from 1 takes off exactly one second. It also keeps the 32-bit products in NextSample
        // small.
        halfBitCount = 0;
        if (++seconds >= 60) {
            seconds = 0;
            if (++minutes >= 60) {
                minutes = 0;
                if (++hours >= 24) hours = 0;
            }
            // Drop-frame counting leaves out frames 0 and 1 of every minute but each tenth.
            if (minutes % 10 != 0 && (rateType == 3 || rateType == 5)) frames = 2;
        }
    }
    BuildFrameBits();
}

void LtcEncoder::NextHalfBit() {
    const uint32_t h = ++halfBitCount;
    // Odd counts are the middle of a bit and flip the level for a one; even counts are the edge
    // between bits and flip it regardless. Bits go out lowest first.
    if (h & 1) {
        const uint32_t bit = (h / 2) % 8, byte = (h % 160) / 16;
        if (frameBits[byte] & (1u << bit)) level = level == levelA ? levelB : levelA;
    } else {
        level = level == levelA ? levelB : levelA;
        if (h % 160 == 0) NextFrame();
    }
}

int8_t LtcEncoder::NextSample() {
    // Compares times by cross products, without division: at 48000 Hz and 4000 half bits per
    // second a step comes every 12 samples.
    if ((halfBitCount + 1) * clockRate < halfBitRate * sampleCount) NextHalfBit();
    ++sampleCount;
    return level;
}

void LtcEncoder::RenderBlock(int continueFlag, int8_t* out, uint32_t count) {
    if (!continueFlag) {
        clockRate = sampleRate;
        // 160 half bits times the nominal frames per second. The 29.97 types keep 4800 and stretch
        // the clock instead, 48000 becoming 48048.
        halfBitRate = rateType == 0 ? 3840 : rateType == 1 ? 4000 : 4800;
        if (rateType == 4 || rateType == 5)
            clockRate = static_cast<uint32_t>(static_cast<double>(sampleRate) * 1.001001001001001 + 0.5);
        BuildFrameBits();
        level = levelA;
        sampleCount = 0;
        halfBitCount = 0;
    }
    for (uint32_t i = 0; i < count; ++i) out[i] = NextSample();
}

int32_t LtcRateType(int32_t code) {
    switch (code) {
        case 24: return 0;
        case 25: return 1;
        case 30: return 2;
        case 31: return 3;
        case 28: return 4;
        case 29: return 5;
        default: return 1;
    }
}

void GenerateLtc(ProjektInfo* pi, uint32_t length, int32_t code, uint32_t sampleRate, int32_t frames,
                 int32_t seconds, int32_t minutes, int32_t hours) {
    SampleInfo* si = pi ? HeadOf<SampleInfo>(&pi->pi_TrackList) : nullptr;
    // A rate of 0 would make the block empty and the loop below endless.
    if (!si || sampleRate == 0) return;
    // The bytes 192 and 64 read as signed are -64 and 64.
    LtcEncoder enc(LtcRateType(code), sampleRate, frames, seconds, minutes, hours, 192, 64);
    const uint32_t block = sampleRate;
    std::vector<int8_t> levels(block);
    VPointer* vp = CreateVPointer(si, 0, VP_WRITE | VP_PEAKS, si->si_ElementBytes, "GenerateLtc", __LINE__, 0);
    if (!vp) return;
    StartProgressForPointer(reinterpret_cast<ProgressPart*>(&vp->vp_ProgressFrom), 0, static_cast<int32_t>(length),
                            17, 1, 1, 0);
    uint32_t written = 0;
    int continueFlag = 0;
    while (written < length && KeepRunning) {
        const uint32_t n = std::min(block, length - written);
        enc.RenderBlock(continueFlag, levels.data(), n);
        continueFlag = 1;
        for (uint32_t i = 0; i < n && KeepRunning; ++i) WritePointerValue(vp, static_cast<float>(levels[i]) * 256.0f);
        written += n;
    }
    FreePointer(vp, "GenerateLtc", __LINE__);
}
