/*
 * Follows the user bits of the stereo samples one by one, finds the syncs that divide them, and
 * collects 32 Q bits behind a sync into track, index, minutes and seconds. When a block yields no
 * such frame, the length of the runs of ones is read as a plain start signal instead. All progress
 * is kept in g_state, because a Q frame may span several blocks. The blocks must therefore arrive
 * in order and from one stream, with a reset before a new one.
 */
#include "audio/sync/SubcodeDecoder.h"

#include <algorithm>

namespace {

struct DecoderState {
    int32_t zeroRun = 0;
    int32_t bitCount = 0;    // bits since the last sync, at most 1180
    int32_t symbolPos = 0;   // bit position in the current symbol, at most 12
    int32_t symbol = 0;      // symbol index since the last sync
    uint32_t qWord = 0;
    uint32_t qMask = 0x80000000u;
    bool notMode1 = false;
    int32_t oneRun = 0;
    int32_t framesSinceQ = 10;
    int32_t debounce = 0;
    bool startActive = false;
    bool startReported = false;
    int32_t lastTrack = 0;
    int32_t lastIndex = 0;
};

DecoderState g_state;

int32_t Bcd(uint32_t byte) { return static_cast<int32_t>((byte >> 4) * 10 + (byte & 0xF)); }

}  // namespace

void ResetSubcodeDecoder() { g_state = DecoderState{}; }

int DecodeSubcodeBlock(uint8_t* block, int32_t bytes, int32_t* result, int suppressStart) {
    if (!result) return 0;
    std::fill(result, result + 10, 0);
    DecoderState& s = g_state;
    const int32_t frames = bytes / 8;
    bool haveQ = false;
    uint32_t q = 0;
    int32_t qFrame = 0, startFrame = -1;
    bool lastInvalid = false;
    for (int32_t f = 0; f < frames; ++f) {
        uint8_t* frame = block + 8 * f;
        int32_t longest = 0;
        bool invalid = false;
        for (int side = 0; side < 2; ++side) {
            uint8_t& status = frame[4 * side];
            const int u = (status >> 1) & 1;
            invalid = invalid || (status & 1);
            if (u) {
                if (s.zeroRun >= 24) {
                    // A sync: a whole Q frame of mode 1 lies behind it.
                    if (s.bitCount == 1176 && !s.notMode1) {
                        if (!haveQ) qFrame = f;
                        haveQ = true;
                        q = s.qWord;
                        s.framesSinceQ = 0;
                    }
                    s.bitCount = s.symbolPos = s.symbol = 0;
                    s.qWord = 0;
                    s.qMask = 0x80000000u;
                    s.notMode1 = false;
                } else if (s.symbolPos > 7) {
                    s.symbolPos = 0;
                    ++s.symbol;
                }
                ++s.oneRun;
                s.zeroRun = 0;
            } else {
                ++s.zeroRun;
                s.oneRun = 0;
            }
            if (s.symbolPos == 1) {
                // Symbols 8 to 39 each give the bit behind their leading one, top bit first. After
                // 32 bits the mask is 0 and later symbols are passed over.
                if (s.symbol > 7 && s.qMask) {
                    if (u) s.qWord |= s.qMask;
                    s.qMask >>= 1;
                }
                if (s.symbol == 6 && u) s.notMode1 = true;
            }
            // The cap lies above 1176, so an overlong distance between syncs cannot pass for a
            // whole frame.
            s.bitCount = std::min(s.bitCount + 1, 1180);
            s.symbolPos = std::min(s.symbolPos + 1, 12);
            longest = std::max(longest, s.oneRun);
            status = 0;  // the recorded audio carries no status bits
        }
        if (++s.framesSinceQ > 11759) haveQ = false;
        if (longest != 1 && longest != 2) {
            // Bad frames count up to 10 and each good one takes one back, so a long disturbance
            // needs ten good frames before the start signal holds again.
            s.debounce = std::min(s.debounce + 1, 10);
            s.startActive = false;
        } else {
            if (s.debounce > 0) --s.debounce;
            if (s.debounce == 0) s.startActive = true;
            if (longest == 2 && startFrame < 0) startFrame = f;
        }
        lastInvalid = invalid;
    }
    // An invalid last frame leaves the result all zero, although the decoder state has moved on.
    if (lastInvalid) return 1;
    if (haveQ) {
        result[1] = 1;
        // Example: 0x03011245 reads as track 3, index 1, 12 minutes and 45 seconds.
        const int32_t track = Bcd(q >> 24), index = Bcd((q >> 16) & 0xFF);
        result[6] = track;
        result[7] = index;
        result[8] = Bcd((q >> 8) & 0xFF);
        result[9] = Bcd(q & 0xFF);
        result[3] = track != s.lastTrack;
        result[4] = index != s.lastIndex;
        s.lastTrack = track;
        s.lastIndex = index;
        result[5] = qFrame;
    } else if (s.startActive) {
        result[0] = 1;
        if (startFrame >= 0) {
            if (!suppressStart && !s.startReported) {
                result[2] = 1;
                result[5] = startFrame;
            }
            // Set even when the marker was suppressed, so that it is not reported late within the
            // same signal.
            s.startReported = true;
        } else {
            s.startReported = false;
        }
    }
    return 1;
}
