// The "SHDP" header of a hard-disk wave-project file (see WaveProjektHeader.h).
#include "storage/project/WaveProjektHeader.h"

#include "engine/files/WaveFile.h"
#include "storage/project/LoadSave.h"
#include "storage/project/ProjectChunks.h"
#include "storage/project/ProjectFile.h"

// Reads wave-project files through the RIFF chunk layer, either for the header record alone or as
// a full project. The header reader descends into the "TRUV" form and walks its children up to the
// first "SHDP" chunk, while the loaders check the file type and leave the rest to LoadRiffProjekt.
// A handle opened here is closed here, whereas LoadWaveProjektFrom leaves its caller's handle
// open.
int ReadWaveProjektHeader(const char* path, WaveProjektHeaderInfo* info) {
    if (!path || !info) return 0;
    MmioHandle h = OpenWaveFile(path, MMIO_READ, 0);
    if (!h) return 0;
    int found = 0;
    RiffChunk form{};
    form.fccType = ck::TRUV;
    if (plat::os::MmioDescend(h, &form, nullptr, plat::os::MMIO_FINDRIFF) == plat::os::MMSYSERR_NOERROR) {
        ProjectLoad ld;
        ld.h = h;
        ld.path = path;
        RiffChunk c;
        while (NextChildChunk(h, &c, &form)) {
            if (c.ckid == ck::SHDP) {
                WaveHeader hd;
                if (ReadWaveHeader824(ld, c, &hd)) {
                    info->channels = hd.channels;
                    info->sampleFlags = hd.sampleFlags;
                    info->rate = hd.sampleRate;
                    info->bits = hd.Bits();
                    info->dataFile = hd.dataFile;
                    found = 1;
                }
                // The search ends at the first "SHDP" chunk, even if its record could not be read.
                break;
            }
            SkipChunk(h, &c);
        }
    }
    CloseWaveFile(h);
    return found;
}

ProjektInfo* LoadWaveProjektFrom(const char* path, MmioHandle h) {
    if (!path || !h) return nullptr;
    const int type = GetProjectFileType(h);
    if (type != FT_SHDP && type != FT_SRAP) return nullptr;
    // The type check reads from the handle, so it is put back to the start before loading.
    plat::os::MmioSeek(h, 0, 0);
    return LoadRiffProjekt(path, h, 0, nullptr, -1, -1, LF_LOADING | LF_NOUNDO);
}

ProjektInfo* LoadWaveProjektFile(const char* path) {
    if (!path) return nullptr;
    MmioHandle h = OpenWaveFile(path, MMIO_READ, 0);
    if (!h) return nullptr;
    ProjektInfo* pi = LoadWaveProjektFrom(path, h);
    CloseWaveFile(h);
    return pi;
}
