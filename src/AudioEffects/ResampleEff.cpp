// The varispeed resampler: linear interpolation over a pulled input stream.
#include "AudioEffects/ResampleEff.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "AudioEffects/EffectRunState.h"

namespace {
constexpr int32_t kSpeedParameter = 0, kQualityParameter = 3;
constexpr float kMinSpeed = 0.001f, kMaxSpeed = 16.0f;

// Copies bytes with memcpy because the frame buffer need not be aligned for the sample type.
// 16-bit samples keep their own range, -32768 to 32767, without scaling to 1.0.
float ReadValue(const uint8_t* frames, int32_t index, int32_t channel, int32_t channels, bool isFloat) {
    const int32_t at = index * channels + channel;
    if (isFloat) {
        float v;
        std::memcpy(&v, frames + static_cast<size_t>(at) * 4, 4);
        return v;
    }
    int16_t v;
    std::memcpy(&v, frames + static_cast<size_t>(at) * 2, 2);
    return v;
}

void WriteValue(uint8_t* frames, int32_t index, int32_t channel, int32_t channels, bool isFloat, float v) {
    const int32_t at = index * channels + channel;
    if (isFloat) {
        std::memcpy(frames + static_cast<size_t>(at) * 4, &v, 4);
        return;
    }
    // Clamping comes before the conversion because a float outside the int16_t range has no
    // defined result there; 40000.0 is stored as 32767.
    const float r = std::nearbyint(std::clamp(v, -32768.0f, 32767.0f));
    const int16_t s = static_cast<int16_t>(r);
    std::memcpy(frames + static_cast<size_t>(at) * 2, &s, 2);
}
}  // namespace

CResampleEff::CResampleEff() : CAudioEffect(0, kCapGetData) {
    AddParameter(kSpeedParameter, "Speed", kMinSpeed, kMaxSpeed, 1.0f, 0);
    AddParameter(kQualityParameter, "Quality", 0.0f, 1.0f, 0.0f, 0);
}

int32_t CResampleEff::OnLocalPlayStart() {
    m_Phase = 0.0;
    m_Primed = false;
    m_Pulled = 0;
    return 0;
}

// Counts the frames asked for in m_Pulled, which stays put when the fetch fails. In stream mode
// the context carries the start frame for this one request, and the flag is taken back on failure
// too.
int32_t CResampleEff::Pull(void* destination, int32_t frames, int32_t frameBytes) {
    EffectFillContext* ctx = m_ReadsStream ? GetFillContext() : nullptr;
    if (ctx) {
        ctx->position = m_Pulled;
        ctx->contextFlags |= kFillAtStreamPosition;
    }
    const int32_t r = FetchInput(destination, frames * frameBytes, nullptr);
    if (ctx) ctx->contextFlags &= ~kFillAtStreamPosition;
    if (r >= 0) m_Pulled += frames;
    return r;
}

int32_t CResampleEff::Process(void* buffer, int32_t length, EffectRateRecord* rate, CAEChannelBuffers* channels) {
    const int32_t check = CheckProcessArgs(buffer, length, channels);
    if (check < 0) return check;
    if (channels || !buffer) return -1;
    int32_t format = 0;
    GetProperty(11, &format);
    const int32_t frameBytes = EffectFrameSize(format);
    if (frameBytes <= 0) return -8;
    const bool isFloat = (format & 1) != 0;
    const int32_t nch = (format & 2) ? 2 : 1;
    const int32_t frames = length / frameBytes;
    if (frames <= 0) return -3;
    const double speed = std::clamp(static_cast<double>(GetParameterValue(kSpeedParameter)),
                                    static_cast<double>(kMinSpeed), static_cast<double>(kMaxSpeed));
    if (rate) rate->rateFactor = static_cast<float>(speed);

    // At the source's own speed with nothing carried, every output frame is the input
    // frame at its place: the block is pulled straight into the output, as long as
    // the pulled one (no frame read ahead, so the stream's blocks stay its own).
    if (speed == 1.0 && !m_Primed && m_Phase == 0.0) {
        // This path leaves m_Primed and m_Phase as they were, so following blocks take it too
        // until the speed changes.
        const int32_t r = Pull(buffer, frames, frameBytes);
        return r < 0 ? r : 0;
    }

    // Input frames 0 and 1 are the carried pair; the block needs every frame up
    // to the one after the next block's start.
    const double next = m_Phase + frames * speed;
    // Example: phase 0, speed 1.5 and 4 output frames give next = 6 and last = 7. The first block
    // pulls frames 0 to 7; a later one with the same phase has two carried frames and pulls 6.
    const int32_t last = static_cast<int32_t>(std::floor(next)) + 1;
    const size_t bytes = static_cast<size_t>(last + 1) * frameBytes;
    if (m_Input.size() < bytes) m_Input.resize(bytes);
    uint8_t* in = m_Input.data();
    int32_t fresh = 2;
    if (m_Primed) {
        for (int32_t i = 0; i < 2; ++i)
            for (int32_t c = 0; c < nch; ++c) WriteValue(in, i, c, nch, isFloat, m_Carry[i][c]);
    } else {
        fresh = 0;
    }
    if (last + 1 > fresh) {
        const int32_t r = Pull(in + static_cast<size_t>(fresh) * frameBytes, last + 1 - fresh, frameBytes);
        // Carry and phase are still those of the previous block here, so a failed pull leaves the
        // interpolation state intact.
        if (r < 0) return r;
    }
    m_Primed = true;

    auto* out = static_cast<uint8_t*>(buffer);
    // m_Phase starts at 0 and stays below 1 from block to block, so a whole phase means 0 here.
    if (speed == 1.0 && m_Phase >= 0 && m_Phase == std::floor(m_Phase)) {
        // Every output frame falls on an input frame: the block is a copy.
        std::memcpy(out, in + static_cast<size_t>(m_Phase) * frameBytes, static_cast<size_t>(frames) * frameBytes);
    } else {
        for (int32_t i = 0; i < frames; ++i) {
            const double p = m_Phase + i * speed;
            const int32_t k = static_cast<int32_t>(std::floor(p));
            const float f = static_cast<float>(p - k);
            for (int32_t c = 0; c < nch; ++c) {
                const float a = ReadValue(in, k, c, nch, isFloat);
                const float b = ReadValue(in, k + 1, c, nch, isFloat);
                // Frame k + 1 is within the pulled input because p stays below next. With f at 0
                // the sample is taken as it is, without arithmetic on its neighbour.
                WriteValue(out, i, c, nch, isFloat, f == 0.0f ? a : a + (b - a) * f);
            }
        }
    }
    // base is the whole part of next, so the new phase falls in [0, 1). With next = 6.5, frames 6
    // and 7 are carried and the next block starts at phase 0.5.
    const int32_t base = last - 1;
    for (int32_t i = 0; i < 2; ++i)
        for (int32_t c = 0; c < nch; ++c) m_Carry[i][c] = ReadValue(in, base + i, c, nch, isFloat);
    m_Phase = next - base;
    return 0;
}
