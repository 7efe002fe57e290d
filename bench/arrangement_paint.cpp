// Full repaint of a 16-track, one-hour virtual project into a 1600 x 1000 surface
// at three zooms (the whole hour, 128 and 1 sample per pixel), each beside a
// plain min/max scan of the same peak data for the same columns (the reading
// alone, no drawing). The paint's counter "x_scan" is its time over the scan's;
// "fill_ms" is one solid fill of the whole surface, "fill_x_scan" that over the scan.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/samples/PeakData.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "engine/samples/VPointer.h"
#include "platform/gfx/DC.h"
#include "platform/gfx/Objects.h"
#include "view/draw/ObjectDraw.h"
#include "view/draw/TrackDraw.h"
#include "view/arrangement/ViewState.h"
#include "view/draw/WaveDraw.h"

namespace {
namespace pg = plat::gfx;

// Builds one synthetic project in memory and times its painting against two simpler jobs on the
// same data and surface. A() constructs the project on first use, and the runs at all three zooms
// share it. Zoom() writes each track's visible range, which both Paint() and Scan() read, so it
// must come before either. BM_Repaint takes the averages of the scan and the fill first, then
// times the paints and reports the ratios. The objects on the tracks all refer to one source
// sample, so its peaks are computed once.
constexpr int kTracks = 16, kWidth = 1600, kHeight = 1000;
// kSourceSeconds is in seconds but kHour is in sample frames: 3600 * 44100 = 158,760,000, which
// still fits an int32_t.
constexpr int32_t kRate = 44100, kSourceSeconds = 600, kHour = 3600 * kRate;

struct Arrangement {
    ProjektInfo* source = nullptr;
    ProjektInfo* vip = nullptr;
    pg::Bitmap bm{kWidth, kHeight};
    pg::DC dc;
    int dummyView = 0;
    Arrangement() {
        CreateGlobalInfo();
        // A ten-minute source of noise-modulated sines; six objects of it make an hour a track.
        ProjektRequest r{};
        r.pr_Sample.sr_Length = kSourceSeconds * kRate;
        r.pr_Sample.sr_Bits = 16;
        r.pr_Sample.sr_Flags = SF_RAM;
        r.pr_Sample.sr_Tracks = 1;
        r.pr_Sample.sr_Kind = 1;
        r.pr_Sample.sr_Name = "src.RAP";
        r.pr_SampleRate = kRate;
        r.pr_VisibleTracks = 1;
        source = CreateProjekt(&r);
        SampleInfo* s = HeadOf<SampleInfo>(&source->pi_TrackList);
        VPointer* vp = CreateSamplePointer(s, 0, VP_WRITE, "bench", 1, 0);
        // The fixed seed makes the noise, and so the peak data, the same in every run.
        uint32_t seed = 1;
        for (int32_t i = 0; i < kSourceSeconds * kRate; ++i) {
            seed = seed * 1103515245u + 12345u;
            const double env = 0.3 + 0.6 * std::fabs(std::sin(i * 1e-5));
            // The noise term lies between -1024 and 1023 and env between 0.3 and 0.9, so the
            // largest magnitude is below 0.9 * 21024, about 18,922, and fits 16 bits without
            // clipping.
            WritePointerValue(vp, static_cast<float>(env * (20000 * std::sin(i * 0.0627) + ((seed >> 16) & 2047) - 1024)));
        }
        DeleteVPointer(vp);
        // Peaks are derived from the sample values, so they come after the write loop; the coarser
        // levels are then built from the peak sample made here.
        CalcPeaks(s, 0, s->si_Size, 0, nullptr);
        CalcCoarsePeaks(s->si_PeakSample, 0, 0, 0);
        ProjektRequest v{};
        v.pr_Sample.sr_Length = kHour;
        v.pr_Sample.sr_Bits = 16;
        v.pr_Sample.sr_Flags = SF_RAM;
        v.pr_Sample.sr_Tracks = kTracks;
        v.pr_Sample.sr_Kind = 2;
        v.pr_Sample.sr_Name = "hour.VIP";
        v.pr_SampleRate = kRate;
        v.pr_VisibleTracks = kTracks;
        vip = CreateProjekt(&v);
        vip->pi_View = &dummyView;  // painted into the bench's surface, never through a window
        int32_t ti = 0;
        for (SampleInfo* t = HeadOf<SampleInfo>(&vip->pi_TrackList); t; t = NextOf(t), ++ti) {
            for (int k = 0; k < 6; ++k) {
                PlayListEntry* o = CreatePlayListEntry("bench", 1, PLE_OBJECT);
                o->ple_Source = source;
                o->ple_Sample = s;
                // The objects are linked by hand, so the sample's user count is raised by hand
                // too: 16 tracks of 6 objects add 96.
                s->si_Users++;
                // Objects lie end to end: k = 5 starts at 132,300,000 and ends at 158,760,000,
                // exactly kHour.
                o->ple_StartZeit = k * kSourceSeconds * kRate;
                o->ple_EndZeit = o->ple_EndZeit2 = o->ple_StartZeit + kSourceSeconds * kRate;
                o->ple_SourceStart = 0;
                o->ple_SourceEnd = kSourceSeconds * kRate;
                o->ple_Stretch = 1.0f;
                ple_Volume(o) = 65535;
                SetObjectName(o, "take");
                AddTail(&t->si_ObjectList, &o->node, &t->si_Objects);
            }
            TrackDisplay& d = t->si_Displays[0];
            // 1000 / 16 gives 62 rows a track, 60 of them drawn and 2 left as a gap; the last
            // track starts at row 930.
            d.td_Left = 0, d.td_Top = ti * (kHeight / kTracks), d.td_Width = kWidth, d.td_Height = kHeight / kTracks - 2;
            d.td_TopValue = 32767, d.td_BottomValue = -32768;
        }
        vip->pi_VisibleStartChannels[0] = 0;
        vip->pi_VisibleEndChannels[0] = kTracks;
        dc.SelectObject(&bm);
    }
    void Zoom(int zoom) {
        // Over 1600 columns the spans are 158,760,000 frames (99,225 per pixel), 204,800 (128 per
        // pixel) and 1600 (1 per pixel). A zoom other than 0 or 1 gives the last.
        const int32_t span = zoom == 0 ? kHour : zoom == 1 ? 128 * kWidth : kWidth;
        const int32_t start = zoom == 0 ? 0 : 1000 * kRate;  // inside the hour, across an object edge at 128
        for (SampleInfo* t = HeadOf<SampleInfo>(&vip->pi_TrackList); t; t = NextOf(t))
            t->si_Displays[0].td_VisibleStart = start, t->si_Displays[0].td_VisibleEnd = start + span;
    }
    void Paint() {
        for (SampleInfo* t = HeadOf<SampleInfo>(&vip->pi_TrackList); t; t = NextOf(t))
            DrawTrackDisplay(vip, t, &t->si_Displays[0], 0, GetArrangementColours().sampleForeground,
                             GetArrangementColours().arrangeTop, 1.0f, &dc, false, nullptr);
    }
    // The same columns' minimum and maximum from the same level, object by object
    // as the painter reads them, and nothing else.
    double Scan() {
        // The sum of all column heights is returned so that the caller can keep the compiler from
        // dropping the reads.
        double acc = 0;
        SampleInfo* s = HeadOf<SampleInfo>(&source->pi_TrackList);
        const int64_t S = int64_t{kSourceSeconds} * kRate;
        for (SampleInfo* t = HeadOf<SampleInfo>(&vip->pi_TrackList); t; t = NextOf(t)) {
            const TrackDisplay& d = t->si_Displays[0];
            const double spp = double(d.td_VisibleEnd - d.td_VisibleStart) / d.td_Width;
            int32_t divisor = 1;
            SampleInfo* level = ChoosePeakLevel(s, spp, &divisor);
            const bool pair = IsPairPeakData(level);
            // Pair data stores two values per frame, so the frame count is half the size, and
            // positions given to the pointer are doubled below.
            const int64_t frames = level->si_Size / (pair ? 2 : 1);
            for (int64_t k = 0; k < 6; ++k) {
                // Clips object k to the visible range. From 1000 s on, at 128 samples per pixel,
                // only k = 1 (600 to 1200 s) overlaps; the others give b <= a and are skipped.
                const int64_t a = std::max<int64_t>(k * S, d.td_VisibleStart), b = std::min<int64_t>((k + 1) * S, d.td_VisibleEnd);
                if (b <= a) continue;
                const int32_t xs = static_cast<int32_t>((a - d.td_VisibleStart) / spp);
                const int32_t xe = static_cast<int32_t>((b - d.td_VisibleStart) / spp);
                // Converts the clipped start and the column width from source frames to frames of
                // the chosen level.
                const double first = double(a - k * S) / divisor, ratio = spp / divisor;
                VPointer* vp = CreateSamplePointer(level, static_cast<int64_t>(first) * (pair ? 2 : 1), VP_READ, "bench", 1, 1);
                if (!vp) continue;
                // pos is not reset between columns: each one reads on from where the last stopped,
                // so the pointer moves strictly forward and pos must advance once per frame,
                // paired or not.
                int64_t pos = static_cast<int64_t>(first);
                for (int32_t x = 0; x < xe - xs; ++x) {
                    const int64_t to = std::min<int64_t>(frames, static_cast<int64_t>((x + 1) * ratio + first));
                    // Starting from zero keeps the zero line inside each column's range, even
                    // where all values have one sign.
                    float mn = 0, mx = 0;
                    for (; pos < to; ++pos) {
                        const float v = ReadPointerValue(vp);
                        mn = std::min(mn, v), mx = std::max(mx, v);
                        // The second value of a pair can only lower the minimum; the first has
                        // already been tested against both ends.
                        if (pair) mn = std::min(mn, ReadPointerValue(vp));
                    }
                    acc += mx - mn;
                }
                DeleteVPointer(vp);
            }
        }
        return acc;
    }
};

// Constructed on the first call and kept until exit. ScanMs and FillMs both call it before they
// start their clocks, so building the project is not timed.
Arrangement& A() {
    static Arrangement a;
    return a;
}

double ScanMs(int zoom) {
    A().Zoom(zoom);
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i) benchmark::DoNotOptimize(A().Scan());
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / 5;
}

// One solid fill of the whole surface: the least any full repaint writes.
double FillMs() {
    A();
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i) {
        // The colour alternates so that successive fills write different pixels, and the clobber
        // after it makes the compiler treat those writes as used.
        A().dc.FillSolidRect(0, 0, kWidth, kHeight, i & 1 ? 0x102030 : 0x302010);
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / 20;
}

void BM_Repaint(benchmark::State& state) {
    const int zoom = static_cast<int>(state.range(0));
    const double scan = ScanMs(zoom);
    const double fill = FillMs();
    A().Zoom(zoom);
    // Timed with the same clock as the scan and the fill, so the ratios below compare like with
    // like.
    const auto t0 = std::chrono::steady_clock::now();
    int64_t n = 0;
    for (auto _ : state) {
        A().Paint();
        ++n;
    }
    const double paint = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / n;
    state.counters["paint_ms"] = paint;
    state.counters["scan_ms"] = scan;
    state.counters["x_scan"] = scan > 0 ? paint / scan : 0;
    // The surface's one fill beside the scan: a repaint writes every pixel at least once.
    state.counters["fill_ms"] = fill;
    state.counters["fill_x_scan"] = scan > 0 ? fill / scan : 0;
}
BENCHMARK(BM_Repaint)->Arg(0)->ArgName("whole_hour")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Repaint)->Arg(1)->ArgName("spp128")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Repaint)->Arg(2)->ArgName("spp1")->Unit(benchmark::kMillisecond);

}  // namespace
