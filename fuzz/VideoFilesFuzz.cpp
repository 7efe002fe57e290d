// libFuzzer target for the readers of video and bitmap bytes: the first byte picks the
// reader (0 the JPEG video container, 1 a bitmap file, 2 a packed bitmap); the rest is
// the file. A container that opens is started and asked for pictures at several
// times; a bitmap that loads is drawn plainly, keyed and recoloured.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/base/AppServices.h"
#include "media/video/VideoStream.h"
#include "platform/gfx/DC.h"
#include "platform/gfx/Surface.h"
#include "ui/widgets/CDIB.h"

namespace {

std::string WriteInput(const uint8_t* data, size_t size, const char* ext) {
    static const std::string base = "/tmp/qor-fuzz-video-" + std::to_string(::getpid());
    const std::string path = base + ext;
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    return path;
}

void DrawAll(const CDIB& d) {
    plat::gfx::Surface s(24, 24);
    plat::gfx::DC dc(&s, plat::gfx::POINT{0, 0}, plat::gfx::Region(s.Bounds()));
    d.Draw(&dc, 1, 1);
    d.DrawKeyedAlpha(&dc, 0, 0, 255);
    d.DrawKeyedAlpha(&dc, 2, 2, 100);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GetAppEngineState().silentMode = true;
    if (size < 1) return 0;
    const uint8_t kind = data[0] % 3;
    ++data;
    --size;
    if (kind == 0) {
        const std::string path = WriteInput(data, size, ".bkv");
        CJpegVideoStream s;
        s.Open(path.c_str(), &kVideoFormatRGB24, 0);
        VideoStreamInfo info{};
        s.GetInfo(&info);
        int64_t length = 0;
        s.GetLength(2, VU_MS, &length);
        if (s.Start(VU_MS, 0, 0) == VS_OK) {
            for (int64_t t : {int64_t{0}, int64_t{39}, int64_t{40}, length / 2, length, length + 1, int64_t{-5}}) {
                int64_t pos = t;
                const uint8_t* pic = nullptr;
                s.GetFrame(VU_MS, &pos, nullptr, &pic, 0);
            }
            s.Stop();
        }
        std::remove(path.c_str());
    } else if (kind == 1) {
        const std::string path = WriteInput(data, size, ".bmp");
        CDIB d;
        if (d.Load(path.c_str())) {
            DrawAll(d);
            d.ChangeColors(1, 0, 0);
            d.ChangeColors(3, 0, 0xFFFFFF);
        }
        std::remove(path.c_str());
    } else {
        CDIB d;
        if (d.CreateFromPacked(data, size)) {
            DrawAll(d);
            d.ChangeColors(2, 0, 0);
        }
    }
    return 0;
}
