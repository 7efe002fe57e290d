// libFuzzer target for the FFT filter's and vocoder's preset files: the same bytes
// read as a preset's text file and as its curve file. The curve reader fills at
// most 1024 finite values; the text reader gives numbers for every key.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "DSP/spectral/SpectralPresets.h"

namespace {
std::string g_file;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/qor-fuzz-spectral-" + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    g_file = folder + "/Preset.frf";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (FILE* f = std::fopen(g_file.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    const FilterPresetValues v = ReadFFTFilterPresetText(g_file);
    if (!std::isfinite(v.mix) || !std::isfinite(v.mixOld) || !std::isfinite(v.levelFigure) || !std::isfinite(v.vol2Old))
        std::abort();
    float curve[1100];
    for (float& x : curve) x = 1.0f;
    const int32_t got = ReadPresetCurve(g_file, curve, 1024, 1.0f);
    if (got < 0 || got > 1024 || got != static_cast<int32_t>(std::min<size_t>(size / 4, 1024))) std::abort();
    for (int i = 0; i < 1100; ++i)
        if (!std::isfinite(curve[i]) || (i >= got && curve[i] != 1.0f)) std::abort();
    return 0;
}
