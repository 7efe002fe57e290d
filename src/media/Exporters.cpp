// The exporter factory and the shared export functions (see Exporters.h).
#include "media/Exporters.h"

#include <new>

#include "media/ACMExport.h"
#include "media/CompressedFiles.h"
#include "media/MPEGExport.h"
#include "media/OGGExport.h"
#include "media/WMVExport.h"
#include "storage/wave/Aiff.h"

VideoExport2* CreateExporter(uint32_t kind) {
    // An exporter whose libraries are missing throws while it is made: none then.
    try {
        switch (kind) {
            case 0: return new CACMExport;
            case 1: return new CMP3Export;
            case 2: return new CMP2Export;
            case 3: return new CWMVExport;
            case 5: return NewAIFFExporter();
            case 7: return new COGGExport;
            default: return nullptr;
        }
    } catch (...) {
        return nullptr;
    }
}

void FillExportFormat(ProjektInfo* pi, ReaderWaveFormat* f, int mono) {
    if (!pi || !f) return;
    SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
    int32_t channels = 2, rate = pi->pi_SampleRate, bits = 16;
    // Without PF_VIRTUAL the tracks decide: exactly two tracks give stereo, otherwise the first
    // track's own channel count holds, and no track at all gives 1 channel at the project's rate.
    // A virtual project keeps the defaults, stereo at 16 bits, unless PF_ONEWAVEVIEW is set and it
    // has a track.
    if (!(pi->pi_Flags & PF_VIRTUAL)) {
        int32_t tracks = 0;
        for (SampleInfo* t = first; t; t = NextOf(t)) ++tracks;
        channels = tracks == 2 ? 2 : first ? first->si_Channels : 1;
        rate = first ? first->si_Rate : rate;
        bits = GetProjectBitsPerSample(pi, nullptr);
    } else if ((pi->pi_Flags & PF_ONEWAVEVIEW) && first) {
        channels = first->si_Channels;
        rate = first->si_Rate;
        bits = GetSampleBitsPerSample(first, nullptr);
    }
    // Has to come before the sizes below, which use the channel count: 16 bits in stereo give
    // blocks of 4 bytes and, at 44100 Hz, 176400 bytes per second.
    if (mono) channels = 1;
    f->wFormatTag = 1;
    f->nChannels = static_cast<uint16_t>(channels);
    f->nSamplesPerSec = static_cast<uint32_t>(rate);
    f->wBitsPerSample = static_cast<uint16_t>(bits);
    f->cbSize = 0;
    f->nBlockAlign = static_cast<uint16_t>(bits * channels / 8);
    f->nAvgBytesPerSec = static_cast<uint32_t>(f->nBlockAlign) * f->nSamplesPerSec;
}

bool WriteExporterBlock(VideoExport2* exporter, SampleInfo* track, const void* data, int64_t index, int32_t count) {
    if (!exporter) return true;
    // Values become frames by this divisor: index 2000 and count 512 of a stereo track are frame
    // 1000 and 256 frames. A missing track or a zero channel count divides by 1.
    const int32_t channels = track && track->si_Channels > 0 ? track->si_Channels : 1;
    return exporter->WriteAudio(ExportBlockKind, index / channels, data, count / channels, nullptr) >= 0;
}
