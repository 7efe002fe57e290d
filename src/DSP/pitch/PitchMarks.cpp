// The pitch-mark analyser: the left channel is low-passed and decimated through
// the spectrum, each decimated frame keeps only the band of its fundamental,
// and the rising zero crossings of that band set the marks.
#include "DSP/pitch/PitchMarks.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "DSP/fft/FftServices.h"
#include "DSP/stretch/EngineInputRing.h"

namespace pitchmarks {

// Follows the fundamental of a signal and places marks along it. SetUpPitchAnalyser must run
// first; it sizes the buffers and resets the counters. AnalysePitchBlock then collects the left
// channel in carry and history and, whenever M samples are present, calls AnalyseFrame, which
// decimates them, has DetectPitch isolate the band and adds the result to the filtered ring.
// MarkLoop consumes that ring and fills a.ring, with ClassifyVoicing and TrackNote judging the
// mark in progress. The state lives in PitchMarkAnalyser between calls, so blocks must arrive in
// order.
constexpr double kMarkPi = 3.14159265358979323846;

void Grow(std::vector<float>& v, size_t n) {
    // A later set-up at a higher rate, or with tracking after one without it,
    // needs larger buffers than the ones present.
    if (v.size() < n) v.assign(n, 0.0f);
}

float Ring(const std::vector<float>& v, int64_t i) { return v[static_cast<size_t>(i % static_cast<int64_t>(v.size()))]; }
float& RingRef(std::vector<float>& v, int64_t i) { return v[static_cast<size_t>(i % static_cast<int64_t>(v.size()))]; }

// Leaves in A (as a packed spectrum) only the band of the fundamental; B, the
// frame one sample later, gives the phase coherence of the candidate peaks.
void DetectPitch(PitchMarkAnalyser& a, float* A, float* B, int32_t frameIndex) {
    const int32_t N = a.N, half = N / 2;
    // Here period holds a spectrum bin, not a length in time; 0 means that no pitch is held.
    const int32_t p0 = a.period;
    int32_t s = a.stability;
    RealFft(A, N);
    RealFft(B, N);
    A[0] = A[1] = 0.0f;
    std::vector<float>& P = a.power;
    std::fill(P.begin(), P.end(), 0.0f);
    std::vector<double>& m = a.binPower;
    if (m.size() < static_cast<size_t>(half) + 1) m.resize(static_cast<size_t>(half) + 1);
    std::fill(m.begin(), m.begin() + half + 1, 0.0);
    double S = 0.0;
    for (int32_t k = 0; k < half; ++k) {
        m[static_cast<size_t>(k)] = static_cast<double>(A[2 * k]) * A[2 * k] + static_cast<double>(A[2 * k + 1]) * A[2 * k + 1];
        double pk = m[static_cast<size_t>(k)];
        // Once the pitch has proved stable, the powers are weighted towards it: the factor climbs
        // from 0.5 at bin 0 to 1 at p0 + 1 and falls with a fifth power above that. P gets the
        // weighted values, while m keeps the raw ones, which decide where peaks are.
        if (p0 >= 1 && s >= 2) {
            if (k <= p0 + 1) pk *= 0.5 + 0.5 * k / (p0 + 1.0);
            else pk *= std::pow(std::max(0.0, 1.0 - static_cast<double>(k) / (N - 2 * p0 - 2)), 5);
        }
        P[static_cast<size_t>(2 * k)] = static_cast<float>(pk);
        S += pk;
    }
    auto Pk = [&](int32_t k) { return k >= 0 && k < half ? static_cast<double>(P[static_cast<size_t>(2 * k)]) : 0.0; };
    auto mk = [&](int32_t k) { return k >= 0 && k < half ? m[static_cast<size_t>(k)] : 0.0; };
    double t = 0.002 * S;

    bool expected = false;
    int32_t E = 0;
    if (p0 != 0 && s >= 2) {
        auto even = [](int32_t x) { return x + (x & 1); };
        // A peak's bin is stored one above its top, so 2 * p0 - 2 is the top's index in P. For p0
        // = 11 that is 20, and indices 18 and 20 are searched. For a small p0 the range can be
        // empty; E then stays 0 and holds back no peak.
        const int32_t from = even(static_cast<int32_t>(std::floor(0.9 * (2 * p0 - 2))));
        const int32_t to = even(static_cast<int32_t>(std::floor(1.1 * (2 * p0 - 2))));
        float best = -1.0f;
        for (int32_t x = std::max(0, from); x < to && x < N; x += 2)
            if (P[static_cast<size_t>(x)] > best) best = P[static_cast<size_t>(x)], E = x;
        expected = true;
    }

    // The bin is one above the peak's top; the energy is the sum gathered since the previous
    // candidate.
    struct Peak {
        int32_t bin;
        double power, energy;
    };
    Peak peaks[3];
    int32_t accepted = 0;
    double e = 0.0;
    bool beforeRise = true;
    int32_t k = 1;
    while (accepted < 3 && k < half) {
        bool stopped = false;
        for (; k < half; ++k) {
            const bool rising = mk(k - 1) >= mk(k - 2);
            if (beforeRise && k > 2 && mk(k - 1) > mk(k - 2)) beforeRise = false;
            if (beforeRise) t -= Pk(k);
            else e += Pk(k);
            const bool peak = rising && mk(k) <= mk(k - 1) && k > 1;
            // Bin k - 1 is a top if neither neighbour is higher, so a peak is noticed one bin
            // late. It counts if enough energy has gathered since the last candidate and it does
            // not lie below the expected pitch.
            if (peak && !(e < t) && !(expected && 2 * (k + 1) < E)) {
                stopped = true;
                break;
            }
        }
        if (!stopped) break;
        if (expected && 2 * k >= E) expected = false;
        // B starts one sample after A, so a steady tone at bin k turns its phase by 2 pi k / N
        // between them. What is left over is wrapped to -pi..pi and compared with 1.5 pi / N,
        // three quarters of a bin.
        const double ph = std::atan2(B[2 * k + 1], B[2 * k]) - std::atan2(A[2 * k + 1], A[2 * k]) - 2.0 * kMarkPi * k / N;
        const double wrapped = ph - 2.0 * kMarkPi * std::ceil((ph - kMarkPi) / (2.0 * kMarkPi));
        const bool coherent = std::fabs(wrapped) < 1.5 * kMarkPi / N;
        const Peak c{k, Pk(k - 1), e - Pk(k)};
        if (accepted == 0 || coherent || c.power > 0.4 * peaks[accepted - 1].power) {
            // Later peaks need more energy: the first passes with 0.2 percent of S or less, the
            // second needs a thirtieth, the third a twentieth.
            t = S / ((3 - accepted) * 10.0);
            peaks[accepted++] = c;
        }
        e = 0.0;
        ++k;
    }
    if (accepted == 0) {
        a.period = 0;
        std::fill(A, A + N + 2, 0.0f);
        a.stability = 0;
        a.bandWidth[static_cast<size_t>(frameIndex) % a.bandWidth.size()] = 0.0f;
        return;
    }
    int32_t chosen = 0;
    if (accepted >= 2 && p0 != 0) {
        chosen = -1;
        // Keeps to the first peak within about ten percent of the last pitch; for p0 = 20 that is
        // bins 19 to 22. A match raises s, a miss falls back to the lowest peak and sets s to 0.
        for (int32_t j = 0; j < accepted; ++j)
            if (0.9 * peaks[j].bin < p0 && p0 < 1.1 * peaks[j].bin) {
                chosen = j, ++s;
                break;
            }
        if (chosen < 0) chosen = 0, s = 0;
    }
    int32_t p, T;
    double bandEnergy;
    if (p0 != 0 && (p0 == peaks[chosen].bin || s > 9)) {
        p = peaks[chosen].bin;
        a.magnitude = static_cast<float>(peaks[chosen].power);
        bandEnergy = peaks[chosen].energy;
        T = 2 * p;
    } else {
        // A new or unsteady pitch is put to a vote: the bins within two of each pair of peaks are
        // divided by their common divisor, and a result above 10 gets a vote. 20 and 31 share no
        // divisor, so 20 is voted for and the lower peak may become the candidate; 20 and 30
        // reduce to 2 and 3, too small to count. A single peak forms no pair and stays the
        // candidate.
        std::fill(a.votes.begin(), a.votes.end(), 0.0f);
        float bestCount = 0.0f;
        int32_t candidate = peaks[0].bin;
        for (int32_t i = 0; i < accepted; ++i)
            for (int32_t j = i + 1; j < accepted; ++j)
                for (int32_t x = peaks[i].bin - 2; x <= peaks[i].bin + 2; ++x)
                    for (int32_t y = peaks[j].bin - 2; y <= peaks[j].bin + 2; ++y) {
                        const int32_t xx = std::max(1, x), yy = std::max(1, y);
                        const int32_t g = std::gcd(xx, yy);
                        if (xx / g < 11) {
                            const int32_t r = yy / g;
                            if (r > 10 && r <= 2000) {
                                float& v = a.votes[static_cast<size_t>(r - 1)];
                                v += 1.0f;
                                if (v > bestCount && std::abs(r - yy) <= 1) bestCount = v, candidate = peaks[j].bin;
                            }
                        } else {
                            const int32_t q = xx / g;
                            if (q <= 2000) {
                                float& v = a.votes[static_cast<size_t>(q - 1)];
                                v += 1.0f;
                                if (v > bestCount && std::abs(q - xx) <= 1) bestCount = v, candidate = peaks[i].bin;
                            }
                        }
                    }
        const int32_t u = RefinePeak(P.data(), N, 2 * candidate, 0.6f, 30.0f);
        bandEnergy = e;
        for (int32_t j = 0; j < accepted; ++j)
            if (peaks[j].bin >= u / 2 - 1) {
                bandEnergy = peaks[j].energy;
                break;
            }
        T = 2 * (u / 2) + 2;
        p = T / 2 - 1;
        a.magnitude = T < N ? P[static_cast<size_t>(T)] : 0.0f;
    }
    // The band: everything above the fundamental's bin and below its lower edge
    // is cleared.
    for (int32_t i = T + 2; i <= N + 1 && i < N + 2; ++i) A[i] = 0.0f;
    // Walks down from T until a tenth of the energy is used up, slightly more with a tracking
    // value, or five bins are passed; j then marks the lower edge. An energy of 0 takes no step.
    const double target = bandEnergy * 0.9 * (a.trackingValue != 0 ? 0.98 : 1.0);
    int32_t j = std::min(T, N);
    double largest = 0.0;
    for (int32_t steps = 0; bandEnergy > target && j >= 1 && steps < 5; ++steps) {
        bandEnergy -= P[static_cast<size_t>(j)];
        const double prod = static_cast<double>(A[j - 1]) * A[j];
        if (prod > largest) largest = prod;
        j -= 2;
    }
    for (int32_t i = 1; i <= j; ++i) A[i] = 0.0f;
    a.bandWidth[static_cast<size_t>(frameIndex) % a.bandWidth.size()] =
        static_cast<float>((T - j) / std::max(1e-9, (T + j) / 2.0));
    // A jump of more than a tenth restarts the count of steady frames. Coming from p0 = 0, any bin
    // found counts as a jump.
    if (p < 0.9 * p0 || p > 1.1 * p0 || largest > 0.0) s = 0;
    a.stability = s;
    a.period = p;
}

// Sets strength and amplitude of the mark being filled from the input since the
// scan position; answers whether it is voiced.
bool ClassifyVoicing(PitchMarkAnalyser& a, double previousInterval) {
    PitchMark& mk = a.ring[a.fill];
    mk.amplitude = 0.0f;
    // Positions here are the analyser's own frame count, without the block offset.
    const int32_t markFrame = a.lastWhole;
    int32_t L = std::clamp(markFrame - a.scanPosition, 1, a.M);
    const int32_t from = markFrame - L;
    double largest = 0.0, smallest = 0.0, sum = 0.0, prev = 0.0, prevDiff = 0.0;
    int32_t z = 0, x = 0;
    const int64_t cap = static_cast<int64_t>(a.history.size());
    for (int32_t i = from; i < markFrame; ++i) {
        double s = 0.0;
        // Frames not entered yet, or already overwritten in the history, count as silence.
        if (i >= 0 && i < a.historyFrames && a.historyFrames - i <= cap) s = Ring(a.history, i) / 32768.0;
        largest = std::max(largest, s), smallest = std::min(smallest, s);
        sum += s * s;
        if (prev < 0.0 && s >= 0.0) ++z;
        const double diff = prev - s;
        if (prevDiff < 0.0 && diff >= 0.0) ++x;
        prev = s, prevDiff = diff;
    }
    const double rms = std::sqrt(sum / L);
    mk.amplitude = static_cast<float>((std::fabs(largest) + std::fabs(smallest)) / 2.0);
    bool voiced;
    // After an unvoiced mark the test is stricter. With z / L = 0.01, an interval change G of 0.05
    // and an rms of 0.01, a voiced run can go on, as 0.0035 + 0.045 - 0.1 is below 0, but a new
    // one would need an rms above 0.02.
    if (a.keptCount > 0 && a.lastKeptStrength <= 0.0f) {
        voiced = 0.35 * z / L - rms < 0.0 && static_cast<double>(x) / L < 0.4 && rms > 0.02;
    } else {
        const double G = previousInterval > 0.0 ? std::fabs(previousInterval - a.interval) / previousInterval : 0.0;
        voiced = 0.35 * z / L + 0.9 * G - 10.0 * rms < 0.0 && static_cast<double>(x) / L < 0.8 && (G <= 0.1 || rms >= 0.1);
    }
    a.voteWindow[a.voteWrite] = voiced ? 1 : 0;
    a.voteSum = 0;
    // Of the eight slots the newest seven are counted, and four voiced votes are needed, so the
    // first three marks after a set-up are unvoiced.
    for (int32_t i = 0; i < 7; ++i) a.voteSum += a.voteWindow[(a.voteWrite - i + 8) % 8];
    a.voteWrite = (a.voteWrite + 1) % 8;
    a.scanPosition = markFrame;
    if (a.voteSum <= 3) {
        mk.strength = 0.0f;
        return false;
    }
    // Strength climbs in steps of 0.5 from the last kept mark, so a voiced run starts at 0.5 and
    // then reaches 1.
    mk.strength = a.lastKeptStrength >= 1.0f ? 1.0f : std::min(1.0f, a.lastKeptStrength + 0.5f);
    return true;
}

void TrackNote(PitchMarkAnalyser& a) {
    if (a.averageInUse <= 1.0) {
        std::fill(a.intervals.begin(), a.intervals.end(), static_cast<float>(a.interval));
        a.movingAverage = a.interval;
    }
    a.averageInUse = a.movingAverage;
    const double av = a.averageInUse;
    // The counter lets the note be refreshed at every second call. f is the distance from 440 Hz
    // in semitones, rounded by the added 0.5, with A as note 0: at 44100 Hz an average of 100.227
    // frames is about 440 Hz, note 0, octave 3.
    if (a.callCounter > 0 && av > 1.0) {
        a.callCounter = 0;
        const double f = 12.0 * std::log2(a.sampleRate / (440.0 * av)) + 0.5;
        a.octave = static_cast<int16_t>(std::floor(f / 12.0) + 3);
        a.note = static_cast<int16_t>((static_cast<int64_t>(std::floor(f)) % 12 + 156) % 12);
        a.frequency = static_cast<float>(a.sampleRate / av);
        const double ref = 440.0 * std::pow(2.0, (12.0 * std::floor(f / 12.0) + a.note) / 12.0);
        a.cents = static_cast<int16_t>(std::ceil(1200.0 * std::log2(a.frequency / ref)));
    } else {
        ++a.callCounter;
    }
}

void MarkLoop(PitchMarkAnalyser& a, int32_t blockOffset) {
    while (a.pending > 0) {
        float& slot = RingRef(a.filtered, a.filteredRead);
        const float v = slot;
        // countdown is the number of decimated samples left before a mark is forced. It starts at
        // -1, so the first sample after a set-up makes a mark.
        if ((a.previousValue < 0.0f && v >= 0.0f) || a.countdown < 0) {
            const double previousInterval = a.interval;
            const bool forced = a.countdown <= 0;
            if (forced) {
                a.interval = a.running - a.exact;
                a.exact = a.running;
            } else {
                // The crossing is placed by linear interpolation within a step of D frames: values
                // of -1 and 3 with D = 4 add one frame.
                double x = a.previousValue == v ? a.running
                                                : a.running + a.D * a.previousValue / (a.previousValue - v);
                x = std::max(0.0, x);
                if (!a.tracking) {
                    a.interval = (x - a.lastWhole) / 2.0;
                } else {
                    // The mark moves half the way to the crossing. For a steady period of 100 it
                    // settles one period behind: last mark 800, crossing 1000, interval 100, new
                    // mark 900.
                    a.interval = (x - a.exact) / 2.0;
                    float& oldest = a.intervals[static_cast<size_t>(a.intervalWrite)];
                    a.movingAverage += (a.interval - oldest) / 20.0;
                    oldest = static_cast<float>(a.interval);
                    a.intervalWrite = (a.intervalWrite + 1) % 20;
                }
                a.exact += a.interval;
            }
            const int32_t whole = static_cast<int32_t>(std::floor(a.exact));
            a.lastWhole = whole;
            if (a.tracking) TrackNote(a);
            PitchMark& mk = a.ring[a.fill];
            mk.position = whole + blockOffset;
            mk.fraction = static_cast<float>(a.exact - whole);
            // An unvoiced mark also drops the held pitch, so the next frame searches without a
            // bias.
            if (!ClassifyVoicing(a, previousInterval)) a.period = 0, a.magnitude = 0.0f;
            if (forced) mk.strength = 0.0f;
            a.countdown = a.N / a.D;
            bool keep = a.keptCount == 0;
            if (!keep) {
                const PitchMark& last = a.ring[a.lastKept];
                // Marks must be more than five frames apart, and of two zero-strength marks closer
                // than 100 the later is dropped. A dropped mark leaves fill where it is, so the
                // next one overwrites it.
                keep = mk.position > last.position + 5 &&
                       !(a.lastKeptStrength == 0.0f && mk.strength == 0.0f && mk.position - last.position < 100);
            }
            if (keep) {
                a.lastKeptStrength = mk.strength;
                a.lastKept = a.fill;
                a.fill = (a.fill + 1) % kPitchMarkRingSize;
                ++a.keptCount;
            }
        }
        a.running += a.D;
        a.previousValue = v;
        --a.countdown;
        // Cleared for the next turn of the ring, because frames are added onto its contents.
        slot = 0.0f;
        ++a.filteredRead;
        --a.pending;
    }
}

void AnalyseFrame(PitchMarkAnalyser& a, int32_t blockOffset) {
    const int32_t M = a.M, N = a.N, h = a.halfN;
    a.totalFramed += M;
    std::vector<float>& buf = a.transform;
    const size_t bufSize = static_cast<size_t>(std::max(M, N)) + 10;
    if (buf.size() < bufSize) buf.resize(bufSize);
    std::fill(buf.begin(), buf.begin() + bufSize, 0.0f);
    std::copy(a.frame.begin(), a.frame.begin() + M, buf.begin());
    RealFft(buf.data(), M);
    // The forward transform covers M samples, the way back N, so the bins above N / 2 are left
    // out: low-pass and decimation by D in one step.
    CcsFft(buf.data(), N);
    const int64_t wp = a.decimatedWritten;
    for (int32_t i = 0; i < h; ++i) RingRef(a.decimated, wp + i) += buf[static_cast<size_t>(i)] * a.window[static_cast<size_t>(i)];
    a.decimatedWritten += h;
    float* A = a.specA.data();
    float* B = a.specB.data();
    while (a.decimatedWritten - a.decimatedRead >= N) {
        double energy = 0.0;
        for (int32_t i = 0; i < N; ++i) {
            const float w = a.window[static_cast<size_t>(i)];
            A[i] = Ring(a.decimated, a.decimatedRead + i) * w;
            // B reaches one sample past A, possibly beyond the completed ones; the window is 0 at
            // that index, so the sample has no weight.
            B[i] = Ring(a.decimated, a.decimatedRead + i + 1) * w;
            energy += static_cast<double>(A[i]) * A[i];
        }
        energy /= N;
        // Quiet frames skip detection and keep the held pitch, but their hop is still counted, so
        // time goes on and forced marks can follow.
        if (energy > 0.0 && 20.0 * std::log10(energy) > -50.0) {
            DetectPitch(a, A, B, a.blockFrame);
            CcsFft(A, N);
            for (int32_t i = 0; i < N; ++i) RingRef(a.filtered, a.decimatedRead + i) += A[i] * a.window[static_cast<size_t>(i)];
        }
        a.decimatedRead += a.H;
        a.pending += a.H;
        ++a.blockFrame;
    }
    MarkLoop(a, blockOffset);
    // The second half is stored, not added, which wipes what the ring held from its last turn; the
    // next frame adds its first half to it.
    for (int32_t i = h; i < N; ++i) RingRef(a.decimated, wp + i) = buf[static_cast<size_t>(i)] * a.window[static_cast<size_t>(i)];
}

}  // namespace pitchmarks

using namespace pitchmarks;

// Looks for the strongest even index within the spread around x, but keeps x unless that power is
// clearly larger: for a limit of 30, more than about 4.5 times the power at x (30 / 20 = 1.5, and
// e^1.5 is 4.48). Also keeps x where no power is positive.
int32_t RefinePeak(const float* power, int32_t N, int32_t x, float spread, float limitDb) {
    const int32_t h = static_cast<int32_t>(std::ceil(spread * x));
    auto even = [](int32_t v) { return v + (v & 1); };
    int32_t best = -1;
    float largest = 0.0f;
    for (int32_t i = std::max(0, even(x - h)); i <= even(x + h) && i < N; i += 2)
        if (power[i] > 0.0f && power[i] > largest) largest = power[i], best = i;
    if (best < 0 || x < 0 || x >= N) return x;
    const float at = power[x];
    if (at > 0.0f && 20.0 * std::log(largest / at) <= limitDb) return x;
    return best;
}

void SetUpPitchAnalyser(PitchMarkAnalyser& a, PitchMarkLink& link, int32_t flag, int32_t trackingValue,
                        int32_t sampleRate) {
    const double r = sampleRate > 0 ? sampleRate : 44100;
    // w is the rounded number of octaves above 44100 Hz: 44100 gives 0 and M = 4096, 96000 gives 1
    // and M = 8192. The lower limit of -4 keeps the shifts below positive.
    const int32_t w = std::max(-4, static_cast<int32_t>(std::floor(0.5 - std::log2(44100.0 / r))));
    if (flag) a.trackingValue = trackingValue;
    a.tracking = flag && trackingValue != 0;
    a.sampleRate = static_cast<float>(r);
    a.M = 1 << (w + 12);
    a.N = a.tracking ? a.M : 1 << (w + 10);
    a.H = a.tracking ? 1 << (w + 7) : 1 << (w + 5);
    a.D = a.M / a.N;
    a.halfN = a.N / 2, a.halfM = a.M / 2;
    const size_t M = static_cast<size_t>(a.M), N = static_cast<size_t>(a.N);
    Grow(a.frame, M + 10);
    Grow(a.specA, 2 * N + 10);
    Grow(a.specB, 2 * N + 10);
    Grow(a.bandWidth, 2 * N + 10);
    // Emptied at each set-up, unlike the buffers that merely grow, because samples are added onto
    // their contents.
    a.decimated.assign(2 * N, 0.0f);
    a.filtered.assign(2 * N, 0.0f);
    Grow(a.carry, M);
    Grow(a.power, 2 * N);
    Grow(a.votes, 2000);
    if (a.binPower.size() < N / 2 + 1) a.binPower.assign(N / 2 + 1, 0.0);
    Grow(a.transform, std::max(M, N) + 10);
    a.window.assign(N, 0.0f);
    for (size_t i = 0; i < N; ++i) a.window[i] = static_cast<float>((1.0 - std::cos(2.0 * kMarkPi * i / (N - 1))) / 2.0);
    std::fill(std::begin(a.ring), std::end(a.ring), PitchMark{});
    link.ringStart = a.ring;
    std::fill(std::begin(link.state), std::end(link.state), 0);
    a.fill = 0, a.lastKept = -1, a.keptCount = 0;
    a.carryCount = 0;
    a.decimatedWritten = a.decimatedRead = a.filteredRead = 0;
    a.exact = a.interval = 0.0;
    // pending starts one hop in debt, so MarkLoop stays a hop behind the frames added.
    a.lastWhole = 0, a.previousValue = 0.0f, a.running = 0, a.countdown = -1, a.pending = -a.H;
    a.totalFramed = 0, a.blockFrame = 0;
    std::fill(std::begin(a.voteWindow), std::end(a.voteWindow), 0);
    a.voteWrite = a.voteSum = 0;
    a.lastKeptStrength = 0.0f;
    a.period = a.stability = 0, a.magnitude = 0.0f;
    a.history.clear();
    a.historyFrames = 0, a.scanPosition = 0;
    if (flag) {
        a.movingAverage = a.averageInUse = 0.0;
        a.callCounter = 0;
        if (a.tracking) {
            Grow(a.intervals, 20);
            a.intervalWrite = 0;
        }
    }
}

// M is left set, so SetUpPitchAnalyser must run again before the next block.
void FreePitchAnalyser(PitchMarkAnalyser& a) {
    std::vector<double>().swap(a.binPower);
    for (auto* v : {&a.conversion, &a.frame, &a.specA, &a.specB, &a.bandWidth, &a.decimated, &a.filtered, &a.carry, &a.power, &a.votes,
                    &a.window, &a.history, &a.intervals, &a.transform}) {
        v->clear();
        v->shrink_to_fit();
    }
}

void AnalysePitchBlock(PitchMarkAnalyser& a, const float* samples, int32_t frames, int32_t mono, int32_t blockOffset) {
    if (!samples || frames <= 0 || a.M <= 0) return;
    const int32_t ch = 2 - (mono ? 1 : 0);
    const size_t need = static_cast<size_t>(frames) + static_cast<size_t>(a.M) + 10000;
    if (a.history.size() < need) {
        // Growing keeps the frames already entered at their positions.
        std::vector<float> grown(need, 0.0f);
        const int64_t cap = static_cast<int64_t>(a.history.size());
        for (int64_t i = std::max<int64_t>(0, a.historyFrames - cap); i < a.historyFrames && cap > 0; ++i)
            grown[static_cast<size_t>(i % static_cast<int64_t>(need))] = Ring(a.history, i);
        a.history.swap(grown);
    }
    for (int32_t i = 0; i < frames; ++i) RingRef(a.history, a.historyFrames + i) = samples[static_cast<size_t>(i) * ch];
    a.historyFrames += frames;
    a.blockFrame = 0;
    int32_t at = 0;
    while (at < frames) {
        // carry outlives the call, so a block may have any length; after the first M samples a
        // frame is due every M / 2.
        const int32_t take = std::min(a.M - a.carryCount, frames - at);
        for (int32_t i = 0; i < take; ++i) a.carry[static_cast<size_t>(a.carryCount + i)] = samples[static_cast<size_t>(at + i) * ch];
        a.carryCount += take;
        at += take;
        if (a.carryCount < a.M) break;
        std::copy(a.carry.begin(), a.carry.begin() + a.M, a.frame.begin());
        AnalyseFrame(a, blockOffset);
        // The next frame starts half a frame later.
        std::copy(a.carry.begin() + a.halfM, a.carry.begin() + a.M, a.carry.begin());
        a.carryCount = a.halfM;
    }
}

void AnalysePitchBlock(PitchMarkAnalyser& a, const float* samples, const int16_t** source16, const float** sourceFloat,
                       int32_t frames, int32_t mono, int32_t blockOffset, const EngineInputRing* ring) {
    if (samples) {
        AnalysePitchBlock(a, samples, frames, mono, blockOffset);
        return;
    }
    // A float source wins over a 16-bit one and is scaled to the 16-bit range. The caller's cursor
    // is moved past the values read, wrapping if a ring is given.
    const bool fromFloat = sourceFloat && *sourceFloat;
    const bool from16 = !fromFloat && source16 && *source16;
    if (frames <= 0 || (!fromFloat && !from16)) return;
    const size_t values = static_cast<size_t>(frames) * static_cast<size_t>(2 - (mono ? 1 : 0));
    if (a.conversion.size() < values) a.conversion.resize(values);
    for (size_t i = 0; i < values; ++i) {
        if (fromFloat) {
            a.conversion[i] = **sourceFloat * 32768.0f;
            ++*sourceFloat;
            if (ring) WrapRingCursorFloat(sourceFloat, *ring);
        } else {
            a.conversion[i] = static_cast<float>(**source16);
            ++*source16;
            if (ring) WrapRingCursor16(source16, *ring);
        }
    }
    AnalysePitchBlock(a, a.conversion.data(), frames, mono, blockOffset);
}

std::vector<PitchMark> KeptPitchMarks(const PitchMarkAnalyser& a) {
    std::vector<PitchMark> out;
    // The entry being filled is not a kept mark: once wrapped, it holds the
    // oldest one's place.
    const int32_t n = std::min(a.keptCount, kPitchMarkRingSize - 1);
    for (int32_t i = 0; i < n; ++i) out.push_back(a.ring[((a.fill - n + i) % kPitchMarkRingSize + kPitchMarkRingSize) % kPitchMarkRingSize]);
    return out;
}
