// Skinned windows: a full paint of a 64-strip tree built from the fixture skin (a
// fader with track and handle images, a keyed knob face with its marker, two
// buttons and a value box per strip) at zoom 1 and at 0.6; and StretchDib24 from
// 1920 x 1080 to 1280 x 720 beside a plain bilinear reference loop. Each prints
// milliseconds; the scaler also its ratio to the reference.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/gfx/DC.h"
#include "ui/skin/Sctrl.h"
#include "ui/skin/SctrlWindows.h"
#include "ui/skin/SkinFile.h"
#include "ui/skin/SkinFixture.h"

namespace {
namespace pg = plat::gfx;

// 64 strips of 60 pixels make a root 3840 wide at zoom 1.
constexpr int kStrips = 64, kStripWidth = 60, kHeight = 240;

// Owns the fixture folder, the mixer framework and the control tree for one benchmark run. The
// destructor frees the controls while the framework is still up and removes the image folder last.
struct StripTree {
    std::string folder;
    SctrlControl* root = nullptr;
    StripTree() {
        // The process id keeps two runs at the same time from writing to, or deleting, each
        // other's fixture.
        folder = "/tmp/qor-bench-skin-" + std::to_string(getpid()) + "/";
        WriteSkinFixture(folder);
        // An empty sink drops skin messages instead of passing them on.
        SetSkinMessageSink([](const std::string&, const std::string&) {});
        StartMixerFramework(true);
        root = SctrlCreateRoot(SK_WINDOWROOT, kStrips * kStripWidth, kHeight);
        // The images below are named without a folder, so the root's store gets the path, trailing
        // slash included, before the first load.
        std::snprintf(root->rf->store->path, sizeof root->rf->store->path, "%s", folder.c_str());
        SctrlLoadImage(root, 0, "bg.bmp");
        root->rf->backgroundMode = 1;  // tiled
        for (int i = 0; i < kStrips; ++i) {
            SctrlControl* strip = SctrlAddChild(root, SK_GROUP, i * kStripWidth, 0, kStripWidth, kHeight);
            SctrlControl* f = SctrlAddChild(strip, SK_FADER, 15, 60, 30, 130);
            SctrlLoadImage(f, 0, "fader_track.bmp");
            SctrlLoadImage(f, 1, "handle.bmp");
            // Varied values put the handles at ten different heights, 0.0 to 0.9, and the knobs
            // below at seven angles, so the strips are not copies of one picture.
            f->value = (i % 10) / 10.0;
            SctrlSetValueBox(f, 0, 134, 30, 14);
            SctrlControl* k = SctrlAddChild(strip, SK_KNOB, 14, 4, 32, 32);
            SctrlLoadImage(k, 1, "knob.bmp");
            // The colour key is put on the loaded bitmap, so this has to follow the load into slot
            // 1.
            SetBitmapTransparency(k->image[1], pg::RGB(255, 0, 255));
            k->value = (i % 7) / 7.0;
            for (int b = 0; b < 2; ++b) {
                SctrlControl* btn = SctrlAddChild(strip, SK_BUTTON, 6, 38 + b * 10, 48, 10);
                SctrlLoadImage(btn, 1, "buttons.bmp");
                // Takes the top left 48 x 10 of the button sheet, the same size as the button
                // itself.
                btn->source[1] = pg::RECT{0, 0, 48, 10};
                SctrlSetText(btn, b ? "Solo" : "Mute", -1, -1);
                btn->style |= SS_CENTER;
            }
        }
    }
    ~StripTree() {
        SctrlFreeControl(root);
        EndMixerFramework(true);
        // With an error code remove_all reports failure without throwing, which matters inside a
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

void PaintTree(benchmark::State& state, double zoom) {
    StripTree tree;
    SctrlRootFields* rf = tree.root->rf;
    // The extra pixel covers what the cast cuts off. Zoom 1 gives 3841 x 241, zoom 0.6 gives 2305
    // x 145.
    pg::Bitmap target(static_cast<int32_t>(kStrips * kStripWidth * zoom) + 1, static_cast<int32_t>(kHeight * zoom) + 1);
    pg::DC dc;
    dc.SelectObject(&target);
    rf->dc = &dc;
    // The exact comparison works because the callers pass the literal 1.0; any other zoom selects
    // mode 3.
    rf->paintMode = zoom == 1.0 ? 0 : 3;
    rf->zoomX = rf->zoomY = zoom;
    RescaleFonts(zoom);
    g_SkinZoomX = g_SkinZoomY = zoom;
    for (auto _ : state) {
        // Set again before each paint, so that every pass asks for the whole tree and not just for
        // what changed.
        rf->fullRedraw = 1;
        SctrlPaintControl(tree.root);
        benchmark::DoNotOptimize(target.surface.Row(0));
    }
    // The zoom globals outlive this tree, so they go back to 1 for whatever runs next.
    g_SkinZoomX = g_SkinZoomY = 1.0;
    // dc is destroyed before tree, whose destructor still works on the root, so the root must let
    // go of it here. The bitmap is deselected for a similar reason: no DC should hold it when it
    // goes.
    rf->dc = nullptr;
    dc.SelectObject(static_cast<pg::HBITMAP>(nullptr));
}
void BM_Paint64StripsZoom1(benchmark::State& state) { PaintTree(state, 1.0); }
void BM_Paint64StripsZoom06(benchmark::State& state) { PaintTree(state, 0.6); }
BENCHMARK(BM_Paint64StripsZoom1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Paint64StripsZoom06)->Unit(benchmark::kMillisecond);

struct Images {
    pg::BITMAPINFOHEADER sh{}, dh{};
    std::vector<uint8_t> src, dst;
    Images() {
        AllocDib24(&sh, &src, 1920, 1080);
        AllocDib24(&dh, &dst, 1280, 720);
        // A pattern without flat areas, so that neighbouring pixels differ and interpolation has
        // something to do. Byte 1000 becomes 7000 ^ 1 = 7001, stored as 89.
        for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<uint8_t>((i * 7) ^ (i >> 9));
    }
};

// The reference: plain bilinear interpolation in doubles, pixel by pixel.
void ReferenceStretch(const Images& im, std::vector<uint8_t>& out) {
    // These sizes repeat those in Images and must change with them, since they alone bound the
    // reads and writes.
    const int sw = 1920, shh = 1080, dw = 1280, dhh = 720;
    const int ss = pg::DibStride(sw, 24), ds = pg::DibStride(dw, 24);
    for (int y = 0; y < dhh; ++y) {
        const double fy = y * double(shh) / dhh;
        // The scale is 1.5, so row 1 falls at 1.5 and blends rows 1 and 2 half and half. The last
        // row falls at 1078.5 and needs row 1079; the clamp keeps any other ratio inside the
        // image.
        const int y0 = static_cast<int>(fy), y1 = std::min(y0 + 1, shh - 1);
        const double ty = fy - y0;
        for (int x = 0; x < dw; ++x) {
            const double fx = x * double(sw) / dw;
            const int x0 = static_cast<int>(fx), x1 = std::min(x0 + 1, sw - 1);
            const double tx = fx - x0;
            for (int c = 0; c < 3; ++c) {
                // The bytes are promoted to int when subtracted, so a darker right or lower
                // neighbour gives a proper negative step.
                auto at = [&](int xx, int yy) { return im.src[static_cast<size_t>(yy) * ss + 3 * xx + c]; };
                const double top = at(x0, y0) + (at(x1, y0) - at(x0, y0)) * tx;
                const double bottom = at(x0, y1) + (at(x1, y1) - at(x0, y1)) * tx;
                // The cast drops the fraction instead of rounding: 10.7 is stored as 10.
                out[static_cast<size_t>(y) * ds + 3 * x + c] = static_cast<uint8_t>(top + (bottom - top) * ty);
            }
        }
    }
}

// Mean of five passes, with the output buffer allocated before the clock starts.
double ReferenceMs(const Images& im) {
    std::vector<uint8_t> out(im.dst.size());
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < 5; ++i) ReferenceStretch(im, out);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / 5;
}

void BM_StretchDib24_1080pTo720p(benchmark::State& state) {
    Images im;
    // Measured once per call and outside the loop, on the same source image, so it adds nothing to
    // the benchmark's own time.
    const double reference = ReferenceMs(im);
    double total = 0;
    int64_t n = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        StretchDib24(&im.sh, im.src.data(), &im.dh, im.dst.data(), 0, 0, 1280, 720, 0);
        // A separate sum is kept because the ratio needs milliseconds per pass inside this
        // function. A mean of 2 ms against a reference of 8 ms gives 0.25; below 1 means faster
        // than the reference.
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        ++n;
        benchmark::DoNotOptimize(im.dst.data());
    }
    state.counters["reference_ms"] = reference;
    state.counters["ratio_to_reference"] = n ? (total / n) / reference : 0;
}
// Gives the reference loop a result row of its own, timed by the library rather than by
// ReferenceMs.
void BM_ReferenceStretch_1080pTo720p(benchmark::State& state) {
    Images im;
    std::vector<uint8_t> out(im.dst.size());
    for (auto _ : state) {
        ReferenceStretch(im, out);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_StretchDib24_1080pTo720p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReferenceStretch_1080pTo720p)->Unit(benchmark::kMillisecond);

}  // namespace
