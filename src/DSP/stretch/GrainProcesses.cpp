// Grain processes: the process table, the grain geometry, the grain loop with
// its plain and correlated steps, and the fitting of a process's last grain.
#include <algorithm>
#include <cstring>
#include <type_traits>
#include <cmath>

#include "DSP/stretch/SpliceServices.h"
#include "DSP/stretch/TSPSEngine.h"

int32_t RoundSaturate(double x) {
    if (x >= 2147483647.0) return 2147483647;
    if (x <= -2147483648.0) return static_cast<int32_t>(-2147483647 - 1);
    return static_cast<int32_t>(x >= 0 ? x + 0.5 : x - 0.5);
}

void GrainGeometry(int32_t u, double f, int32_t grainExtension, int32_t* grainLength, int32_t* inputHop) {
    // Near a factor of 1 the grain grows without bound (u / |1 - f|): a factor a
    // rounding away from 1, such as a float ratio divided by its double, would
    // overflow the frame count into a negative or arbitrary length and the
    // process would stop. The grain is held at a length that still goes out in
    // pieces and stays far from the limit of a frame count.
    static constexpr double kLongestGrain = 1 << 30;
    auto frames = [](double v) { return static_cast<int32_t>(std::clamp(v, -kLongestGrain, kLongestGrain)); };
    if (f < 1.0) {
        const int32_t g = frames(u * f / (1.0 - f) + u);
        *grainLength = *inputHop = g;
    } else if (f > 1.0) {
        const int32_t m = 2 * u;
        const double g = std::min(m - (u + u * f / (1.0 - f)), kLongestGrain);
        *grainLength = frames(g);
        *inputHop = frames(g - m);
    } else {
        *grainLength = grainExtension + 2 * u;
        *inputHop = grainExtension + u;
    }
}

void InitProcessTable(TSPSEngine& e) {
    GrainProcess& m = e.mainProcess;
    m.sourceLimit = m.sourceEnd;
    m.limitSource = m.start;
    for (GrainProcess& p : e.processes) p = m;
    e.processTableDone = 0;
    e.nextSerial = 0;
    e.pendingOutputEnd = m.outputEnd;
}

void StartProcess(TSPSEngine& e, int32_t n, const GrainProcess& t) {
    if (n < 0 || n >= kProcessCount) return;
    GrainProcess& p = e.processes[n];
    p.sourceEnd = t.sourceEnd, p.sourceLimit = t.sourceLimit, p.outputEnd = t.outputEnd;
    p.start = t.start, p.outputStart = t.outputStart;
    p.limitSource = t.limitSource, p.limitOutput = t.limitOutput;
    p.overlap = t.overlap, p.kind = t.kind, p.openEnded = t.openEnded;
    p.inUse = 1;
    p.index = n;
    p.serial = e.nextSerial++;
    p.lag = p.lastGrainLength = p.snap = p.segmentsRendered = p.tailDone = p.endFitted = 0;
}

void RetireProcesses(TSPSEngine& e) {
    for (GrainProcess& p : e.processes)
        if (p.inUse && p.kind == 4 && (p.sourcePosition >= p.sourceEnd || p.tailDone)) p.inUse = 0;
}

int32_t FindFreeProcess(const TSPSEngine& e) {
    for (int32_t n = 0; n < kProcessCount; ++n)
        if (!e.processes[n].inUse) {
            if (n == kProcessCount - 1) EngineTrace("19 Prozesse reichen nicht");
            return n;
        }
    return -999;
}

bool AnyProcessEnded(const TSPSEngine& e) {
    for (const GrainProcess& p : e.processes)
        if (p.ended) return true;
    return false;
}

void ResetProcessFlags(TSPSEngine& e, bool restart) {
    for (GrainProcess& p : e.processes) {
        if (restart) p.tailDone = p.endFitted = 0, p.restart = 1;
        else p.ended = 0;
    }
}

void ClearProcessTable(TSPSEngine& e) {
    static_assert(std::is_trivially_copyable_v<GrainProcess>);
    // Every field zero, the ends included (not the "no position" of a new record).
    std::memset(static_cast<void*>(e.processes), 0, sizeof e.processes);
}

void UpdateProcessEnds(TSPSEngine& e, int32_t sourceEnd, int32_t sourceLimit, double ratio, int32_t outputEnd) {
    const int32_t end = RoundSaturate(sourceEnd * ratio);
    for (GrainProcess& p : e.processes)
        if (p.openEnded) {
            p.sourceEnd = sourceEnd;
            p.sourceLimit = sourceLimit;
            p.outputEnd = std::abs(end - outputEnd) < 2 ? outputEnd : end;
        }
}

int32_t MaxProcessOutput(const TSPSEngine& e) {
    int32_t m = 0;
    for (const GrainProcess& p : e.processes) m = std::max(m, p.outputPosition);
    return m;
}

int32_t PendingOutputEnd(const TSPSEngine& e) { return e.pendingOutputEnd; }

int32_t MaxProcessSource(const TSPSEngine& e) {
    int32_t m = 0;
    for (const GrainProcess& p : e.processes)
        if (!p.passive) m = std::max(m, p.sourcePosition);
    return m;
}

void FitLastGrain(TSPSEngine& e, GrainProcess& p, int32_t* s, int32_t* L) {
    const double f = e.factors.effectiveFactor;
    if (p.sourceEnd == kNoPosition && p.sourceLimit != kNoPosition) p.sourceEnd = p.sourceLimit;
    const int32_t a = RoundSaturate((p.sourceEnd - p.start) * f);
    const int32_t c = p.sourceLimit != kNoPosition ? RoundSaturate((p.sourceLimit - p.limitSource) * f) + p.limitOutput : 0;
    int32_t end;
    int32_t from;
    if (c > 0 && c < a + p.outputStart) {
        end = c;
        from = p.sourceLimit;
    } else {
        end = a + p.outputStart;
        from = p.sourceEnd;
    }
    if (p.outputEnd != kNoPosition && std::abs(p.outputEnd - end) <= 1) end = p.outputEnd;
    *L = end - p.outputPosition;
    *s = from - *L;
}

namespace {

// Reads `length` frames from `start` as a mono mix into a correlation segment.
void ReadCorrelationSegment(TSPSEngine& e, GrainSlot& seg, int32_t start, int32_t length) {
    const int32_t ch = e.source.mono ? 1 : 2;
    seg.srcStart = start;
    seg.srcLength = seg.renderLength = length;
    const size_t need = static_cast<size_t>(4 * length + 200);
    GrowSlotStore(seg.store, need);
    float* d = seg.store.data();
    std::fill(d, d + need, 0.0f);
    ReadEngineSource(e, d, std::max(start, 0), length);
    if (ch == 2)
        for (int32_t i = 0; i < length; ++i) d[i] = 0.5f * (d[2 * i] + d[2 * i + 1]);
    seg.samples = d;
}

// The end test of a grain step: when the process's source runs out, the grain
// becomes the process's last and is fitted to end where the process must end.
bool FitIfLast(TSPSEngine& e, GrainProcess& p, int32_t u, int32_t* s, int32_t* L) {
    const double f = e.factors.effectiveFactor;
    const int32_t available = std::min(p.sourceEnd, p.sourceLimit);
    if ((f <= 1.0 && available < *s + 2 * u + *L) || (f > 1.0 && available < *s + *L)) {
        FitLastGrain(e, p, s, L);
        *s = std::max(*s, 0);
        e.segmentFadeOut = 0;
        return true;
    }
    return false;
}

void RenderLast(TSPSEngine& e, GrainProcess& p, int32_t s, int32_t L, int32_t halveFadeIn) {
    if (!p.tailDone) {
        RenderSegment(e, s, p.outputPosition, L, p, 10, halveFadeIn, 0);
        p.tailDone = 1;
    }
    if (p.sourceEnd >= p.sourceLimit) e.endReached = p.ended = 1;
}

// Where the next grain starts in the source: the process's position for the first
// grain (no fade in), else past the splice with the fade-in of `u` frames.
static int32_t GrainStart(TSPSEngine& e, GrainProcess& p, int32_t u) {
    if (p.firstGrain) {
        e.segmentFadeIn = 0;
        p.tailDone = p.endFitted = 0;
        return p.sourcePosition;
    }
    e.segmentFadeIn = u;
    return p.sourcePosition + p.snap - p.lag;
}

int32_t PlainGrainStep(TSPSEngine& e, GrainProcess& p, int32_t L, int32_t u, int32_t A, int32_t halveIn,
                       int32_t halveOut) {
    const double f = e.factors.effectiveFactor;
    int32_t s = GrainStart(e, p, u);
    (void)f;
    if (FitIfLast(e, p, u, &s, &L)) {
        RenderLast(e, p, s, L, halveIn);
        return 2;
    }
    const int32_t r = RenderSegment(e, s, p.outputPosition, L, p, 100, halveIn, halveOut);
    if (L > 0) {
        p.outputPosition += L - p.overlap;
        p.sourcePosition += A;
    }
    return r;
}

int32_t CorrelatedGrainStep(TSPSEngine& e, GrainProcess& p, int32_t R, int32_t G, int32_t u, int32_t A,
                            int32_t continuing) {
    const double f = e.factors.effectiveFactor;
    if (R < 1) EngineTrace("TSGrainLen < 0");
    // A beat marker near the splice moves it there.
    const int32_t splice = p.snap + p.sourcePosition + R;
    const int32_t windowStart = f > 1.0 ? splice - 2 * u - 300 : splice - u - 300;
    const int32_t windowEnd = f > 1.0 ? splice : splice + u;
    const int32_t correction = CorrectionFromMarkers(e, windowStart, windowEnd, u, G, p);

    int32_t s = GrainStart(e, p, u);
    int32_t length = R + correction;
    if (s < 0) {
        EngineTrace("Grain readStrat < 0");
        s = 0;
    }
    if (FitIfLast(e, p, u, &s, &length)) {
        RenderLast(e, p, s, length, continuing);
        return 2;
    }
    const int32_t r = RenderSegment(e, s, p.outputPosition, length, p, 1, continuing, 0);
    if (!r) return 0;
    if (length < 1) return 2;
    p.outputPosition += length - p.overlap;
    p.sourcePosition += A;
    // The next grain's start: the place near its nominal start whose material
    // best continues the tail of this grain (the last u frames it plays).
    const int32_t next = p.sourcePosition + correction;
    ReadCorrelationSegment(e, e.correlation[0], s + length - u, u);
    ReadCorrelationSegment(e, e.correlation[1], next, u);
    int32_t K = 1;
    while (K < u && K < 65536) K <<= 1;
    int32_t lag = 0;
    double curvature = 0.0;
    if (4 * e.correlation[1].srcLength >= 2 * K)
        lag = FindSpliceLag(e.correlation[0].samples, u, e.correlation[1].samples, u, u, 2 * K, u, 1.0, &curvature,
                            e.correlationScratch);
    else if (e.correlation[0].Used() && e.correlation[1].Used())
        EngineTrace("Problem Korrelation");
    e.nextCurvature = curvature;
    ReleaseSlot(e.correlation[0]);
    ReleaseSlot(e.correlation[1]);
    // c(k) = sum tail(i + k) next(i): tail frame j continues at next frame j - k.
    p.lag = lag;
    p.lastGrainLength = length;
    p.snap = correction;
    // Under pitch automation the next grains stretch by the grain's average
    // resample factor times the requested ratio, so that the resampler that
    // follows the automation frame by frame brings the length back.
    if (e.factors.automated && e.automation.on && e.automation.listMode == 1) {
        const int32_t end = p.sourceLimit != kNoPosition ? p.sourceLimit : 0x7fffffff;
        double f2 = AverageAutomatedFactor(e.automation, length, p.sourcePosition, end) * e.factors.requestedRatio;
        if (f2 > 0.95 && f2 < 1.05) f2 = 1.0;
        if (f2 > 0.0) e.factors.effectiveFactor = f2;
    }
    return 1;
}

}  // namespace

int32_t CorrectionFromMarkers(const TSPSEngine& e, int32_t windowStart, int32_t windowEnd, int32_t u, int32_t G,
                              GrainProcess& p) {
    int32_t correction = 0;
    bool found = false;
    if (p.kind != 4) {
        for (size_t i = 0; i < e.markerList.size() && i < 100; ++i) {
            const int32_t m = e.markerList[i];
            if (m == 0) break;
            if (m < windowStart) continue;
            if (m <= windowEnd) {
                correction = std::max(m - windowEnd - 250, -3000);
                ++p.markersMet;
                found = true;
            }
            break;
        }
        if (!found)
            for (int32_t i = 0; i < e.beatCount && i < static_cast<int32_t>(e.beatList.size()); ++i) {
                const int32_t b = e.beatList[static_cast<size_t>(i)];
                if (b < windowStart) continue;
                if (b <= windowEnd) correction = b - windowEnd - 100;
                break;
            }
        if (G + correction < u + 100) correction = u - G + 100;
    }
    return correction;
}

int32_t GrainStretch(TSPSEngine& e, double blockStart, double blockEnd, int32_t first, GrainProcess& p) {
    const int32_t X0 = static_cast<int32_t>(blockStart), X1 = static_cast<int32_t>(blockEnd);
    StretchFactors& F = e.factors;
    // The gap and the fades take the overlap as it stands; only the geometry
    // below puts the default overlap in place of 0.
    const int32_t minGap = std::max(4000, 4 * p.overlap + 2500);
    if (p.sourcePosition == 1) EngineTrace("RreadStart == 1");
    e.segmentFadeOut = e.segmentFadeIn = p.overlap;
    if (p.overlap == 0) p.overlap = e.sampleRate / 49;
    const int32_t u = p.overlap;
    if (first || (p.restart && e.endMode == 2)) {
        e.segmentFadeIn = 0;
        p.emitted = 0;
        p.outputPosition = p.outputStart;
    }
    p.restart = 0;
    const bool automated = F.automated && e.automation.on;
    if (automated) {
        if (first) F.effectiveFactor = F.stretchRatio;
        if (F.stretchRatio > 0.95 && F.stretchRatio < 1.05) F.stretchRatio = 1.0;
        if (F.effectiveFactor > 0.95 && F.effectiveFactor < 1.05) F.effectiveFactor = 1.0;
    }
    const double f = F.effectiveFactor;
    int32_t G, A;
    GrainGeometry(u, f, e.grainExtension, &G, &A);
    if (first) {
        p.tailDone = p.endFitted = 0;
        p.sourcePosition = p.start;
        p.firstGrain = 1;
        p.grainLength = G;
        p.inputHop = A;
    }
    if (p.kind != 4 && p.outputPosition < X0 - (u + 2500)) p.outputPosition = X0;
    int32_t result = 1;
    for (int32_t n = 0; n < 200 && p.outputPosition >= X0 && p.outputPosition < X1 && !p.tailDone; ++n) {
        if (f == 1.0 && !F.automated) {
            if (p.snap + p.grainLength <= u + 2500) p.snap = 0;
            const int32_t r = PlainGrainStep(e, p, p.snap + p.grainLength, u, p.inputHop, 1, 1);
            p.firstGrain = p.snap = p.emitted = 0;
            p.lastOutput = p.outputPosition;
            if (r != 1) {
                result = r;
                break;
            }
            // The process ends where its source end lands on the output.
            if (p.outputPosition > X1 || p.outputPosition > static_cast<double>(p.sourceEnd) * f + p.start) break;
            continue;
        }
        // The automation moves the factor grain by grain: each new grain takes its geometry.
        if (automated && !p.continuing) GrainGeometry(u, F.effectiveFactor, e.grainExtension, &G, &A);
        if (!p.continuing) p.grainLength = G, p.inputHop = A;
        if (minGap + 2 * u < p.grainLength - p.emitted + p.snap) {
            // A long grain goes out in pieces so that slots stay short.
            const int32_t r = PlainGrainStep(e, p, 2 * u + 2500, u, u + 2500, p.continuing, 1);
            p.emitted += u + 2500;
            p.firstGrain = 0;
            p.continuing = 1;
            p.lastOutput = p.outputPosition;
            if (r != 1) {
                result = r;
                break;
            }
            if (p.outputPosition > X1) break;
            continue;
        }
        const int32_t r = CorrelatedGrainStep(e, p, p.grainLength - p.emitted - p.snap, p.grainLength, u,
                                              p.inputHop - p.emitted, p.continuing);
        p.continuing = p.firstGrain = p.emitted = 0;
        p.lastOutput = p.outputPosition;
        if (r != 1) {
            result = r;
            break;
        }
        if (p.outputPosition > X1) break;
    }
    return result;
}

void SetOpenProcessEnds(TSPSEngine& e, int32_t position, double ratio) {
    if (ratio == 0.0) return;
    for (GrainProcess& p : e.processes)
        if (p.sourceLimit == kNoPosition) {
            p.sourceLimit = position;
            p.outputEnd = RoundSaturate(position / ratio);
        }
    if (e.pendingOutputEnd == kNoPosition) e.pendingOutputEnd = RoundSaturate(position * ratio);
}

int32_t MarkerProcesses(TSPSEngine& e, double blockStart, double blockEnd, int32_t first, GrainProcess& T) {
    StretchFactors& F = e.factors;
    e.segmentFadeOut = e.segmentFadeIn = 0;
    if (e.beatList.empty() || e.markerList.size() < 101 || e.workingMarkers.size() < 101) return 1;
    if (e.beatListChoice == 1) CopyMarkers(e.workingMarkers.data(), e.markerList.data());
    if (e.processTableDone) return 1;
    if (first || (T.restart && e.endMode == 2)) {
        T.outputPosition = T.sourcePosition = T.start;
        T.beatIndex = T.nextBeatIndex = T.openSection = T.openPosition = T.carry = 0;
        T.restart = 0;
    }
    const int32_t X0 = static_cast<int32_t>(blockStart);
    const bool automated = F.automated && e.automation.on;
    int32_t result = 1;
    for (int32_t guard = 0; guard < 1000 && T.outputPosition >= X0 && T.outputPosition < blockEnd; ++guard) {
        const BeatStep b = NextBeat(e.beatList.data(), e.workingMarkers.data(), e.beatListChoice == 1, T, 8000, T.start, 0);
        int32_t S = b.current;
        int32_t E = b.next;
        // The first section reads the source from the process start, so it also
        // counts from there: the audio before the first beat is stretched with it,
        // and none of the source between the start and the second beat is dropped.
        if (T.sourcePosition == T.start && S > T.sourcePosition && E >= S) S = T.sourcePosition;
        if (T.sourceLimit != kNoPosition && E + e.LongOverlap > T.sourceLimit) E = T.sourceLimit;
        const int32_t section = E - S + T.carry;
        int32_t n = -999;
        if (E >= S && section > 0 && (b.kind == 0 || b.kind == 2)) {
            n = FindFreeProcess(e);
            if (n >= 0) {
                GrainProcess t;
                t.start = T.sourcePosition;
                t.sourceLimit = T.sourceLimit;
                t.outputStart = T.outputPosition;
                t.limitSource = T.start;
                t.limitOutput = T.outputStart;
                t.kind = 4;
                if (b.kind == 0) {
                    t.sourceEnd = t.start + section;
                    int32_t u = e.LongOverlap;
                    if (F.stretchRatio < 1.0) {
                        u = std::min(u, section);
                    } else if (F.stretchRatio > 1.0 && section - u < 1000) {
                        // A short section takes a shorter overlap, so that its grains fit.
                        u = section - 1000;
                        for (int32_t less : {800, 600, 400, 200})
                            if (u < 0) u = section - less;
                        if (u < 0) u = section;
                    }
                    t.overlap = std::max(u, 1);
                } else {
                    t.sourceEnd = T.sourceLimit;
                    t.openEnded = 1;
                    t.overlap = e.ShortOverlap;
                }
                StartProcess(e, n, t);
            }
        }
        T.carry = 0;
        if (section < 1) break;
        T.sourcePosition = E;
        T.outputPosition += RoundSaturate(section * F.stretchRatio);
        if (n >= 0) {
            GrainProcess& P = e.processes[n];
            if (b.kind == 0) {
                P.outputEnd = T.outputPosition;
                P.sectionLength = section;
                P.startKind = 1;
                double f = F.stretchRatio;
                if (automated && f > 0.95 && f < 1.05) f = 1.0;
                F.effectiveFactor = f;
            } else {
                P.outputEnd = PendingOutputEnd(e);
                P.startKind = 2;
            }
            result = GrainStretch(e, blockStart, blockEnd, 1, P);
        } else if (b.kind == 1) {
            UpdateProcessEnds(e, E, T.sourceLimit, F.stretchRatio, T.outputPosition);
        }
    }
    return result;
}
