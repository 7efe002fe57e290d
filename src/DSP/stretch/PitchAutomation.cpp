// Pitch automation of the stretch core: the automated pitch, smoothed, turned
// into per-frame resample factors in a ring list, and the frames a block needs.
#include <algorithm>
#include <cmath>

#include "DSP/stretch/TSPSEngine.h"

namespace {

// Pitch from a callback, in semitones, ends up here as ring entries that the linear resampler
// later consumes through an index of its own. SetAutomationSource comes first, since without a
// callback no entry is written. ComputeAutomatedFactors then fills the ring and leaves
// computedFrames, which PrepareCoreBlock takes as the block's input frames under automation unless
// the algorithm is 0. listMode fixes what an entry means, so writer and resampler must agree on
// it. AverageAutomatedFactor looks back over the same entries for one grain.
float ReadAutomatedPitch(PitchAutomation& a, int32_t position) {
    if (!a.readValue) return 0.0f;
    bool has = false;
    const float v = a.readValue(a.context, position, &has);
    const float s = a.smoothing;
    if (has) {
        a.noData = 0;
        if (s > 0.0f) return a.smoothed = (1.0f - s) * a.smoothed + s * v;
        return v;
    }
    a.noData = 1;
    // Without data the smoothed pitch decays towards 0 instead of jumping: at s = 0.25 a value of
    // 8 becomes 6.
    if (s > 0.0f) return a.smoothed = (1.0f - s) * a.smoothed;
    return 0.0f;
}

// wrapCount grows by a whole ring at each wrap, so an absolute position minus wrapCount is a ring
// index: with 100000 entries and one wrap, position 100050 is entry 50.
void WriteEntry(PitchAutomation& a, float value) {
    if (a.listSize <= 0) return;
    a.list[static_cast<size_t>(a.writeIndex)] = value;
    if (++a.writeIndex >= a.listSize) {
        a.writeIndex = 0;
        a.wrapCount += a.listSize;
    }
}

void EnsureList(PitchAutomation& a) {
    if (a.listSize <= 0) a.listSize = 100000;
    // Growing the list resets every entry to the neutral factor 1, so entries already written are
    // lost.
    if (a.list.size() < static_cast<size_t>(a.listSize) + 1000) a.list.assign(static_cast<size_t>(a.listSize) + 1000, 1.0f);
}

}  // namespace

// In listMode 1, type 1 only writes entries, type 2 only reads them, and other types do both; the
// other mode ignores type and step.
int32_t ComputeAutomatedFactors(PitchAutomation& a, int32_t count, int32_t* frames, double* ratio, double* semitones,
                                int32_t type, double step) {
    if (a.start == 0) a.smoothed = 0.0f, a.wrapCount = 0;
    EnsureList(a);
    const double base = std::pow(2.0, 0.08333333333333333);
    int32_t outFrames = count;
    double outRatio = 1.0;
    if (a.listMode == 1) {
        if (type != 2 && a.readValue) {
            for (int32_t n = 0; n < count + a.preRoll; ++n) {
                float v;
                if (a.holdFrom > 0 && a.readIndex > a.holdFrom) {
                    v = static_cast<float>(a.heldValue);
                } else if (step == 1.0) {
                    v = ReadAutomatedPitch(a, a.readIndex);
                } else {
                    v = 0.0f;
                    const int32_t to = static_cast<int32_t>(step * a.readIndex);
                    // Every skipped position is read too, so that the smoothing sees them all:
                    // step 2, readIndex 5 and lastReadIndex 8 read 9 and 10.
                    for (int32_t k = a.lastReadIndex + 1; k <= to; ++k) v = ReadAutomatedPitch(a, k);
                    if (to <= a.lastReadIndex) v = a.smoothed;
                    a.lastReadIndex = std::max(a.lastReadIndex, to);
                    v = std::clamp(v, -12.0f, 12.0f);
                }
                v = std::clamp(v, -24.0f, 24.0f);
                // The held pitch is cut to whole semitones: 3.7 is held as 3.
                a.heldValue = static_cast<int32_t>(v);
                ++a.readIndex;
                // Entries are output frames per input frame here: +12 semitones gives 0.5.
                WriteEntry(a, static_cast<float>(1.0 / std::pow(2.0, v * 0.083333336f)));
            }
        }
        if (type != 1) {
            double sum = 0.0;
            for (int32_t n = 0; n < count; ++n) {
                if (a.readIndexList >= a.listSize) a.readIndexList = 0;
                const double entry = a.list[static_cast<size_t>(a.readIndexList++)];
                const double x = entry != 0.0 ? 1.0 / entry : 1.0;
                sum += a.direction == 0 ? x : 1.0 / x;
            }
            if (count <= 0) sum = 0.0;
            const double H = count > 0 ? sum + 0.5 : 0.0;
            // Adds the previous block's frames, before they are replaced below.
            a.totalFrames += a.computedFrames;
            // For 100 entries of 0.5 and direction 0, sum is 200, H 200.5 and the result 201.
            a.computedFrames = static_cast<int32_t>(H + 0.5);
            outFrames = a.computedFrames;
            if (a.computedFrames == count || H == 0.0) outRatio = 1.0;
            else outRatio = a.direction == 1 ? count / H : H / count;
            // The extra entries are written ahead once; later blocks keep that lead.
            a.preRoll = 0;
        }
    } else if (a.readValue) {
        double sum = 0.0;
        int32_t written = 0;
        // One entry per input frame, holding the pitch factor itself: at +12 semitones each adds
        // half an output frame, so 100 output frames take 200 entries. The listSize bound keeps a
        // block from overwriting its own entries.
        while (sum < count && written < a.listSize) {
            const float v = ReadAutomatedPitch(a, a.readIndex);
            const double u = std::clamp(std::pow(2.0, v / 12.0), 0.25, 4.0);
            WriteEntry(a, static_cast<float>(u));
            ++a.readIndex;
            sum += 1.0 / u;
            ++written;
        }
        a.computedFrames = outFrames = written;
        outRatio = count > 0 ? static_cast<double>(written) / count : 1.0;
    }
    if (frames) *frames = outFrames;
    if (ratio) *ratio = outRatio;
    if (semitones) *semitones = std::log(outRatio) / std::log(base);
    return 1;
}

void SetAutomationSource(PitchAutomation& a, float (*read)(void* context, int32_t position, bool* hasData),
                         void* context, int32_t start, int32_t on, double sampleRatio) {
    a.readValue = read;
    a.context = context;
    a.start = start;
    a.on = on;
    // AverageAutomatedFactor divides by this, so it must not be 0.
    a.sampleRatio = sampleRatio > 0.0 ? sampleRatio : 1.0;
}

double AverageAutomatedFactor(PitchAutomation& a, int32_t frames, int32_t sourcePosition, int32_t end) {
    const int32_t p = static_cast<int32_t>(sourcePosition / a.sampleRatio);
    const int32_t n = std::min<int32_t>(frames, static_cast<int32_t>(end - (static_cast<double>(p) + frames) * a.sampleRatio));
    // With too little source left before end, or no list, the last average stands.
    if (n < 1 || a.listSize <= 0 || a.list.empty()) return a.average;
    // Backwards from the grain's last entry; once past the ring's start it wraps
    // to the ring's end once, and further back every entry counts as 1.
    int64_t index = static_cast<int64_t>(p) + frames - a.wrapCount;
    double sum = 0.0;
    bool wrapped = false;
    for (int32_t k = 0; k < n; ++k, --index) {
        if (index < 0 && !wrapped) {
            index += a.listSize;
            wrapped = true;
        }
        double entry = 1.0;
        if (index >= 0 && index < a.listSize) entry = a.list[static_cast<size_t>(index)];
        if (entry == 0.0) entry = 1.0;
        sum += 1.0 / entry;
    }
    // The extra 0.5 pulls the mean slightly down: 100 entries of 0.5 give 200 / 100.5, about 1.99.
    a.average = sum / (n + 0.5);
    return a.average;
}
