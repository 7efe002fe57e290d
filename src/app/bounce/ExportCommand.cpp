// The export commands (see ExportCommand.h).
#include "app/bounce/ExportCommand.h"

#include <memory>

#include "edit/bounce/Bouncing.h"
#include "edit/bounce/Exporters.h"
#include "engine/base/Messages.h"
#include "media/ACMExport.h"
#include "media/Exporters.h"

namespace {
constexpr uint32_t kWaveCodecCommand = 33518;  // "compressed WAV": codecs only
}

int ExportProjectCommand(ProjektInfo* pi, int32_t kind, uint32_t command) {
    if (!pi) return 0;
    ReaderWaveFormat source{};
    FillExportFormat(pi, &source, 0);
    std::unique_ptr<AudioExporter> sink;
    int monoMode = 0;
    int32_t rate = 0;
    if (kind == EXPORT_WAV) {
        // The codec chooser: "No compression" with its PCM formats and rates, or a codec.
        auto* acm = new CACMExport;
        std::unique_ptr<VideoExport2> own(acm);
        acm->SetFormat(&source, 0);
        const uint32_t options = command == kWaveCodecCommand ? EXPORT_OPT_NO_PCM_LIST | EXPORT_OPT_INFO_EDITOR
                                                              : EXPORT_OPT_RATE_CHOICE | EXPORT_OPT_INFO_EDITOR;
        const int32_t r = acm->Configure(nullptr, 0, options);
        if (r < 0) return 0;
        ReaderWaveFormat target{};
        acm->GetDescription(nullptr, &target);
        if (r == 1) {
            // Plain PCM at the chosen rate and channels: the mixdown converts.
            if (target.nSamplesPerSec > 0) rate = static_cast<int32_t>(target.nSamplesPerSec);
            if (target.nChannels == 1) monoMode = 3;
            // The program's own wave writer in the chosen format.
            sink.reset(CreateBounceExporter(EXPORT_WAV));
            const ExportFormat f{target.wFormatTag == 3 ? 3 : 1, target.nChannels, rate, target.wBitsPerSample};
            if (!sink || sink->Configure(&f) != 0) return ShowMessageRes(1059, 0), 0;
        } else {
            // A codec: the exporter converts the project's stereo mix to the codec's format.
            sink.reset(WrapExporter(EXPORT_WAV, own.release()));
        }
    } else {
        VideoExport2* e = CreateExporter(static_cast<uint32_t>(kind));
        if (!e) return ShowMessageRes(1059, 0), 0;
        std::unique_ptr<VideoExport2> own(e);
        e->SetFormat(&source, 0);
        if (e->Configure(nullptr, 0, EXPORT_OPT_INFO_EDITOR) < 0) return 0;
        sink.reset(WrapExporter(kind, own.release()));
    }
    const RangeInfo& r = pi->pi_RangeInfo;
    const int rangeKind = r.ri_Right > r.ri_Left ? 1 : 0;
    std::string path;
    BouncingIntern(pi, 0, 0, rangeKind, 0, 1, &path, 0, sink.get(), kind, nullptr, monoMode, BOUNCE_CAPTION_EXPORT, rate);
    return !path.empty() && !BounceErrorFlag && LastBounceReport().path == path ? 1 : 0;
}
