// The range renderer over the offline mixdown (see RangeRender.h).
#include "app/cd/RangeRender.h"

#include "edit/bounce/Bouncing.h"
#include "edit/bounce/Exporters.h"
#include "edit/wave/OneTrackView.h"
#include "engine/EngineSettings.h"

namespace {

// The program's bounce placement (result into a project or a new one) and the peak
// report belong to the Bounce command; a render for a caller keeps neither.
struct RangeRenderQuiet {
    uint32_t flags, flags2;
    RangeRenderQuiet() : flags(GetEngineSettings().Flags), flags2(GetEngineSettings().Flags2) {
        GetEngineSettings().Flags &= ~0x10u;
        GetEngineSettings().Flags2 &= ~0xC0u;
    }
    ~RangeRenderQuiet() {
        GetEngineSettings().Flags = flags;
        GetEngineSettings().Flags2 = flags2;
    }
    RangeRenderQuiet(const RangeRenderQuiet&) = delete;
    RangeRenderQuiet& operator=(const RangeRenderQuiet&) = delete;
};

}  // namespace

ProjektInfo* RenderRangeToFile(ProjektInfo* pi, const std::string& path, int32_t mode, uint32_t format) {
    if (!pi || path.empty()) return nullptr;
    int32_t options = mode | BOUNCE_KEEP_RANGE | BOUNCE_NO_UNDO;
    options &= ~(BOUNCE_8BIT | BOUNCE_24BIT | BOUNCE_32BIT);
    int floatOutput = 0;
    if (format & MIX_8BIT) options |= BOUNCE_8BIT;
    else if (format & MIX_24BIT) options |= BOUNCE_24BIT;
    else if (format & MIX_FLOAT) floatOutput = 1;
    else if (format & MIX_32BIT) options |= BOUNCE_32BIT;
    // A mono file holds the mean of the mix's two channels.
    const int monoMode = (format & MIX_STEREO) ? 0 : 3;
    std::string file = path;
    RangeRenderQuiet quiet;
    const RangeInfo range = pi->pi_RangeInfo;
    ProjektInfo* n = BouncingIntern(pi, 0, 0, 1, 1, floatOutput, &file, 0, nullptr, EXPORT_WAV, nullptr, monoMode, options, 0);
    pi->pi_RangeInfo = range;
    if (n) n->pi_State |= PS_NOWINDOW;
    return n;
}

ProjektInfo* MixdownViewRange(ProjektInfo* vip, const char* path, uint32_t options) {
    if (!path) return nullptr;
    const int32_t mode = (options & MIX_RANGEMODE) ? 2576 : 528;
    return RenderRangeToFile(vip, path, mode, options);
}
