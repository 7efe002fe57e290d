// Effect sample files: open as wave projects, rate tags stripped.
#include "storage/open/EffectSampleFile.h"

#include "engine/base/Messages.h"
#include "engine/files/Paths.h"
#include "engine/files/WaveFile.h"
#include "platform/os/files/Path.h"
#include "storage/FileIdentify.h"
#include "storage/open/OpenAudio.h"
#include "storage/open/OpenProjects.h"

ProjektInfo* OpenEffectSampleFile(const std::string& path, ProjektInfo* target, int report) {
    if (path.empty() || path.size() > 259) return nullptr;
    std::string folder, name;
    SplitFolderAndName(path, &folder, &name);
    // A file already open is shared, not opened again.
    if (ProjektInfo* open = FindProjekt(name.c_str(), 1, 0, folder.c_str())) return open;
    if (!folder.empty() && !plat::os::FileExistsWin(path)) {
        if (report) ShowMessageRes(151, 0);
        return nullptr;
    }
    // Identifying the file only reads it.
    MmioHandle h = OpenWaveFile(path, MMIO_READ | plat::os::MMIO_DENYNONE, report);
    if (!h) return nullptr;
    const FileTypeCode type = CheckFile(&h, path.c_str(), 0);
    if (h) CloseWaveFile(h);
    int kind;
    switch (type) {
        case FT_OLD_HDP: case FT_HDP: kind = OPEN_HD; break;
        case FT_OLD_RAP: case FT_RAP: kind = OPEN_RAM; break;
        case FT_WAVE: case FT_COMPRESSED: kind = OPEN_AUDIO; break;
        default:
            if (report) ShowMessageRes(21270, 0);
            return nullptr;
    }
    return OpenWaveProjekt(path.c_str(), target, kind, report, nullptr, nullptr, nullptr, 1);
}

bool StripSampleRateTag(std::string* path) {
    if (!path || path->empty()) return false;
    const size_t sep = path->find_last_of("\\/:");
    const std::string folder = sep == std::string::npos ? "" : path->substr(0, sep + 1);
    const std::string file = sep == std::string::npos ? *path : path->substr(sep + 1);
    const size_t dot = file.find_last_of('.');
    const std::string name = dot == std::string::npos ? file : file.substr(0, dot);
    const std::string ext = dot == std::string::npos ? "" : file.substr(dot);
    const size_t hash = name.rfind('#'), khz = name.rfind("kHz");
    if (hash == std::string::npos || khz == std::string::npos || khz <= hash) return false;
    const size_t between = khz - hash - 1;
    if (between < 1 || between > 3) return false;
    *path = folder + name.substr(0, hash) + ext;
    return true;
}
