// libFuzzer target for the analysis windows' files: the same bytes read as a palette
// file (".pal", with a scale step taken from the first byte) and as a visualisation
// setup file (".vis"). The palette reader must stay inside its table and either fill
// it or give a reason; a setup that is read must leave a record within its ranges.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/commands/VisualisationCommands.h"
#include "app/settings/Settings.h"
#include "fxdialogs/visual/VisuPalette.h"

namespace {
std::string FuzzFile() {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/qor-visual-fuzz-" + std::to_string(getpid()) + ".vis";
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string local = FuzzFile();
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Steps 0.05 .. 12.8: some outside the accepted 0.1..10.
    const double step = size ? (data[0] + 1) / 20.0 : 1.0;
    uint32_t table[257];
    table[256] = 0xA5A5A5A5u;
    std::string reason;
    const bool read = ParseVisuPalette(text, table, 256, step, &reason);
    if (table[256] != 0xA5A5A5A5u || (!read && reason.empty())) std::abort();
    if (read)
        for (int i = 0; i < 256; ++i)
            if (table[i] > 0xFFFFFFu) std::abort();
    if (std::FILE* f = std::fopen(local.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    AnalyzerSlotSettings slot;
    reason.clear();
    if (ReadVisualisationSetup(local, &slot, &reason)) {
        const int32_t t = slot.OsciType;
        if (t < 0 || t > 9 || t == 5) std::abort();
        if (slot.OsciFftSize < 256 || slot.OsciFftSize > 16384 || (slot.OsciFftSize & (slot.OsciFftSize - 1))) std::abort();
        if (slot.OsciFftOverlap < 0 || slot.OsciFftOverlap > 75) std::abort();
        for (float v : {slot.OsciRangeXStart, slot.OsciRangeXEnd, slot.OsciRangeYStart, slot.OsciRangeYEnd})
            if (!(v >= 0.0f && v <= 1.0f)) std::abort();
        if (slot.OsciPalette.size() > 255) std::abort();
    } else if (reason.empty()) {
        std::abort();
    }
    return 0;
}
