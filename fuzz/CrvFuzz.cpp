// libFuzzer target for ".crv" fade shape files: each input is written to a file,
// read into an object's fade-in shape curve, and both fade curves are built from it
// at effective lengths taken from the input's first bytes.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/memory/GlobalInfo.h"
#include "engine/memory/Pools.h"
#include "engine/signal/RubbBandObject.h"
#include "platform/os/files/Path.h"
#include "view/fades/FadeCurveFile.h"

namespace {
std::string FuzzFile() {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/qor-crv-fuzz-" + std::to_string(getpid()) + ".crv";
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string local = FuzzFile();
    if (!GI && CreateGlobalInfo() != 1) return 0;
    if (FILE* f = std::fopen(local.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    PlayListEntry* o = CreatePlayListEntry("fuzz", __LINE__, PLE_OBJECT);
    if (!o) return 0;
    // A fade length from the first bytes (0 .. 2^31 - 1).
    uint32_t raw = 0;
    for (size_t i = 0; i < size && i < 4; ++i) raw = raw << 8 | data[i];
    const auto length = static_cast<int32_t>(raw & 0x7FFFFFFFu);
    ple_EffFadeIn(o) = length;
    ple_EffFadeOut(o) = -length;
    int32_t type = 0;
    const std::string win = plat::os::ToWindowsPath(local);
    FadeCurveDesc desc;
    desc.shape = static_cast<int16_t>(ReadFadeCurveFile(FindObjectCurve(o, kCurveFadeInShape, 1), win.c_str(), &type, 0));
    ReadFadeCurveFile(FindObjectCurve(o, kCurveFadeOutShape, 1), win.c_str(), nullptr, 0);
    BuildFadeCurve(o, 0, &desc);
    BuildFadeCurve(o, 1, nullptr);
    FreeObjectCurves(o);
    FreePlayListEntry(o);
    return 0;
}
