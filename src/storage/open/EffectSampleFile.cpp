// Effect sample files: open as wave projects, rate tags stripped.
#include "storage/open/EffectSampleFile.h"

#include "engine/base/Messages.h"
#include "engine/files/Paths.h"
#include "engine/files/WaveFile.h"
#include "platform/os/files/Path.h"
#include "storage/FileIdentify.h"
#include "storage/open/OpenAudio.h"
#include "storage/open/OpenProjects.h"

#include <map>
#include <vector>

#include "engine/Lists.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/projects/Registry.h"

// Returns null on an empty or over-long path, a file that can't be opened or an unsupported type.
// When the file is already open, that project is returned as it stands and `target` is not used.
ProjektInfo* OpenEffectSampleFile(const std::string& path, ProjektInfo* target, int report) {
    if (path.empty() || path.size() > 259) return nullptr;
    std::string folder, name;
    SplitFolderAndName(path, &folder, &name);
    // A file already open is shared, not opened again.
    if (ProjektInfo* open = FindProjekt(name.c_str(), 1, 0, folder.c_str())) return open;
    // Only a path with a folder is checked here; a bare name goes straight on to OpenWaveFile.
    if (!folder.empty() && !plat::os::FileExistsWin(path)) {
        if (report) ShowMessageRes(151, 0);
        return nullptr;
    }
    // Identifying the file only reads it.
    MmioHandle h = OpenWaveFile(path, MMIO_READ | plat::os::MMIO_DENYNONE, report);
    if (!h) return nullptr;
    const FileTypeCode type = CheckFile(&h, path.c_str(), 0);
    // CheckFile gets the handle's address and may change it, so it is tested again. The project is
    // then opened by path, not through this handle.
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

// Cuts the name at its last '#' when "kHz" follows within one to three characters, and keeps
// folder and extension: "C:\a\Kick#44kHz.wav" becomes "C:\a\Kick.wav". On false, `*path` is
// unchanged.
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
    // "#44kHz" gives 2 and passes; "#kHz" gives 0 and "#44.1kHz" gives 4, so both are refused.
    if (between < 1 || between > 3) return false;
    *path = folder + name.substr(0, hash) + ext;
    return true;
}

namespace {
// Projects' marks: -1 open when an editor opened, 1 opened as an effect sample.
std::map<ProjektInfo*, int32_t>& EffectSampleMarks() {
    static std::map<ProjektInfo*, int32_t> marks;
    return marks;
}
}  // namespace

// Must run before the editor opens anything: CloseEditorOpenedProjects spares only `keep` and the
// projects marked -1 here. Earlier marks are dropped.
void MarkOpenWaveProjects() {
    if (!GI) return;
    EffectSampleMarks().clear();
    for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); p; p = NextOf(p)) EffectSampleMarks()[p] = -1;
}

void MarkEffectOpenedProject(ProjektInfo* pi) {
    if (pi) EffectSampleMarks()[pi] = 1;
}

int32_t EffectSampleMark(ProjektInfo* pi) {
    // Uses find, because operator[] would add an entry for an unmarked project.
    auto it = EffectSampleMarks().find(pi);
    return it == EffectSampleMarks().end() ? 0 : it->second;
}

int32_t CloseEditorOpenedProjects(ProjektInfo* keep) {
    if (!GI) return 0;
    // Collected first, so that closing can't disturb the list while it is walked.
    std::vector<ProjektInfo*> close;
    for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); p; p = NextOf(p)) {
        auto it = EffectSampleMarks().find(p);
        if (p != keep && (it == EffectSampleMarks().end() || it->second != -1)) close.push_back(p);
    }
    for (ProjektInfo* p : close) {
        // The mark goes first, so a later project at the same address can't inherit it.
        EffectSampleMarks().erase(p);
        CloseProjekt(p, 1);
    }
    return static_cast<int32_t>(close.size());
}
