// The command-line mixdown of a project into a WAV, AIFF or Ogg Vorbis file.
#include "app/bounce/BounceCommand.h"

#include <cstdio>
#include <strings.h>

#include "edit/bounce/Bouncing.h"
#include "edit/bounce/Exporters.h"
#include "engine/EngineSettings.h"
#include "engine/base/Messages.h"
#include "engine/files/OpenFailure.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "platform/os/files/Path.h"

// The command line writes the formats it has writers for; any other extension (an
// .mp3, say) would get a WAV under a name that promises something else.
static bool WritableBounceExtension(const std::string& path) {
    const size_t dot = path.rfind('.');
    const size_t slash = path.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    const char* ext = path.c_str() + dot;
    for (const char* known : {".wav", ".aif", ".aiff", ".aifc", ".ogg"})
        if (strcasecmp(ext, known) == 0) return true;
    return false;
}

std::string BounceOptionsProblem(const BounceCommandOptions& o) {
    if (o.out.empty()) return "--bounce= needs the name of the file to write (.wav, .aif, .aiff, .aifc or .ogg)";
    if (!WritableBounceExtension(o.out))
        return "--bounce= writes .wav, .aif, .aiff, .aifc or .ogg files, not \"" + o.out + "\"";
    if (ExportKindOfPath(o.out) == EXPORT_AIFF && o.format == "8")
        return "an AIFF file (" + o.out + ") holds 16, 24 or 32-bit integers or floats, not 8 bits";
    return {};
}

int RunCommandLineBounce(ProjektInfo* pi, const BounceCommandOptions& o) {
    int32_t options = 0;
    int floatOutput = 0;
    if (o.format == "8") options |= BOUNCE_8BIT;
    else if (o.format == "24") options |= BOUNCE_24BIT;
    else if (o.format == "32") options |= BOUNCE_32BIT;
    else if (o.format == "float") floatOutput = 1;
    // The bounce's own option bits of the settings stay out of a command-line run.
    EngineSettings& s = GetEngineSettings();
    const uint32_t flags = s.Flags & 0x1030u, flags2 = s.Flags2 & 0xE0u;
    s.Flags &= ~0x1030u;
    s.Flags2 &= ~0xE0u;
    std::string path = plat::os::ToWindowsPath(o.out);
    // Without a display nobody sees the progress window or the progress display, nor
    // presses its abort button or Escape: the bounce runs without them.
    ProgressHooks& progress = GetProgressHooks();
    const ProgressHooks shown = progress;
    if (o.unattended) {
        progress.openProgressWindow = nullptr;
        progress.closeProgressWindow = nullptr;
        progress.startStatusProgress = nullptr;
        progress.setStatusProgress = nullptr;
        progress.clearStatusProgress = nullptr;
        progress.pumpMessages = nullptr;
        progress.isForeground = nullptr;
    }
    // The file's extension chooses the format: .aif/.aiff AIFF, .ogg Ogg Vorbis, else WAV.
    BouncingIntern(pi, 0, 0, 0, 0, floatOutput, &path, 0, nullptr, ExportKindOfPath(o.out), nullptr, 0, options, o.rate);
    progress = shown;
    s.Flags |= flags;
    s.Flags2 |= flags2;
    const BounceReport& r = LastBounceReport();
    if (r.path.empty()) {
        // A write that failed says why (a full disk), else the bounce's own messages did.
        const std::string why = LastWriteFailure();
        std::fprintf(stderr, "%s: the bounce into %s failed%s%s\n", GetProductName(), o.out.c_str(),
                     why.empty() ? "" : ": ", why.c_str());
        return 1;
    }
    std::printf("%s: bounced %lld frames at %d Hz, %d channels, %d bits into %s\n", GetProductName(),
                static_cast<long long>(r.frames), r.rate, r.channels, r.bits, o.out.c_str());
    return 0;
}
