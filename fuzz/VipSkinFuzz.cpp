// libFuzzer target for the arrangement skin file ("vip.ini"): every input is read
// as the arrangement skin, then every element and variant is asked its geometry and
// placed as a head control.
#include <cstdint>
#include <string>

#include "ui/skin/SkinBitmap.h"
#include "view/arrangement/ArrangementSkin.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (SetSkinMessageSink([](const std::string&, const std::string&) {}), true);
    (void)quiet;
    LoadArrangementSkinText("", std::string(reinterpret_cast<const char*>(data), size));
    for (int32_t e = 0; e < kSkinElements; ++e)
        for (int32_t v = 0; v < kSkinVariants; ++v) {
            (void)ElementHeight(e, v % 5, v);
            (void)ElementWidth(e, v % 5, v);
            HeadControl c;
            PlaceHeadControl(&c, e, 10, 10, 10 + 20 * v);
        }
    (void)VariantForHeight(70, 5);
    (void)RulerHeight();
    FreeArrangementSkin();
    return 0;
}
