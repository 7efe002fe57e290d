// libFuzzer target for the skin picture loaders of the control library: every
// input is written once as a .bmp and once as a .jpg file and loaded through
// CBK_DIB::Load, as a skin file would be; a picture that loads is cut, tiled
// and drawn, so that any size the loader accepts is also safe to use.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/gfx/DC.h"
#include "platform/gfx/Objects.h"
#include "ui/controls/BK_DIB.h"

namespace {
std::string g_base;

void Exercise(const std::string& path) {
    CBK_DIB d;
    if (!d.Load(path.c_str())) return;
    // Everything drawing and cutting reads must lie inside the loaded pixels.
    const int32_t w = d.Width(), rows = d.Rows();
    for (int32_t y = 0; y < rows; y += 1 + rows / 8)
        for (int32_t x = 0; x < w; x += 1 + w / 8) (void)d.GetPixelColor(x, y);
    plat::gfx::RECT r{0, 0, w < 16 ? w : 16, rows < 16 ? rows : 16};
    CBK_DIB part, tiled;
    part.CopyFrom(&d, &r);
    tiled.CopyScaled(&d, &r, 24, 20, 2 | 4);
    plat::gfx::Bitmap bm(32, 32);
    plat::gfx::DC dc;
    dc.SelectObject(&bm);
    d.Draw(&dc, 0, 0);
    d.DrawKeyed(&dc, 1, 1);
    d.DrawPartKeyed(&dc, 0, 0, 0, 0, r.right, r.bottom, plat::gfx::RGB(255, 0, 255));
    dc.SelectObject(static_cast<plat::gfx::HBITMAP>(nullptr));
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_base.empty()) g_base = "/tmp/qor-skinfuzz-" + std::to_string(getpid());
    for (const char* ext : {".bmp", ".jpg"}) {
        const std::string path = g_base + ext;
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return 0;
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
        Exercise(path);
        std::remove(path.c_str());
    }
    return 0;
}
