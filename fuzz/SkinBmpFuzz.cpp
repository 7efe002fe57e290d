// libFuzzer target for the skinned windows' BMP loader: every input is loaded as a
// skin bitmap from memory; one that loads is drawn whole and in parts, opaque,
// keyed and grey, at zoom 1 and scaled, so that any size the loader accepts is also
// safe to draw.
#include <cstdint>
#include <string>

#include "platform/gfx/DC.h"
#include "ui/skin/SkinBitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (SetSkinMessageSink([](const std::string&, const std::string&) {}), true);
    (void)quiet;
    SkinBitmap bm;
    if (!LoadSkinBitmapMemory(&bm, data, size, "fuzz.bmp")) return 0;
    plat::gfx::Bitmap target(48, 48);
    plat::gfx::DC dc;
    dc.SelectObject(&target);
    const plat::gfx::RECT part{1, 1, 17, 9};
    for (double zoom : {1.0, 0.5, 1.7}) {
        g_SkinZoomX = g_SkinZoomY = zoom;
        DrawSkinBitmap(&bm, &dc, 2, 3, nullptr, 0);
        DrawSkinBitmap(&bm, &dc, 2, 3, &part, kDrawTransparent);
        DrawSkinBitmap(&bm, &dc, 0, 0, nullptr, kDrawGrey);
        DrawSkinBitmapColumns(&bm, &dc, 0, 0, 0, 20, 1, 5);
    }
    g_SkinZoomX = g_SkinZoomY = 1.0;
    TileSkinBitmap(&bm, &dc, 0, 40, 0, &part);
    dc.SelectObject(static_cast<plat::gfx::HBITMAP>(nullptr));
    ReleaseSkinBitmap(&bm);
    return 0;
}
