// Path and name rules of the engine. Paths are Windows-form: '\' separates folders
// (a '/' is accepted as well when splitting), "X:" names a drive.
#include "engine/files/Paths.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/base/Messages.h"
#include "engine/files/SideFiles.h"
#include "engine/files/WaveFile.h"
#include "platform/os/threads/Clock.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/SideFile.h"
#include "platform/os/files/Text.h"

using plat::os::EqualsNoCase;

namespace {
// Functions that return a const char* point into these per-thread strings, so a result holds only
// until the next call on the same thread that fills the same buffer. MakePath and GetTempFolder
// share t_pathBuffer; GetProjektFileName and GetProjektTitle share t_nameBuffer. Copy the text to
// keep it longer.
thread_local std::string t_pathBuffer;  // the shared path buffer
thread_local std::string t_folderBuffer;
thread_local std::string t_nameBuffer;
thread_local std::string t_audioFolder;

bool IsSep(char c) { return c == '\\' || c == '/'; }

// Without a slash the colon of a drive counts as the separator, so "C:take.wav" splits into "C:"
// and "take.wav". The result is npos when the path is a bare name.
size_t LastSep(const std::string& p) {
    size_t i = p.find_last_of("\\/");
    if (i == std::string::npos && p.size() >= 2 && p[1] == ':') return 1;
    return i;
}

// Position of the extension's dot in the name part, or npos.
size_t ExtDot(const std::string& p) {
    // A dot before the last separator belongs to a folder: "C:\a.b\take" has no extension. Only
    // the last dot of the name counts, so "song.v2.wav" yields the position of ".wav".
    const size_t sep = LastSep(p);
    const size_t dot = p.find_last_of('.');
    if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return std::string::npos;
    return dot;
}
}  // namespace

// Adds a backslash only when the folder does not already end in a separator. The joined text is
// built before it is assigned, so out may be the same string as folder or name.
void JoinPath(const std::string& folder, const std::string& name, std::string* out) {
    if (!out) return;
    if (folder.empty()) {
        // A bare name stays bare: it names a file in the working folder, not at the root.
        *out = name;
    } else if (IsSep(folder.back())) {
        *out = folder + name;
    } else {
        *out = folder + "\\" + name;
    }
}

const char* MakePath(const std::string& folder, const std::string& name) {
    JoinPath(folder, name, &t_pathBuffer);
    return t_pathBuffer.c_str();
}

// The folder keeps its closing separator, so folder + name gives the path back. The folder is
// written first; when both parts are wanted it must not be the same string as path, or the name
// would be cut from the changed text.
void SplitFolderAndName(const std::string& path, std::string* folder, std::string* name) {
    const size_t sep = LastSep(path);
    if (sep == std::string::npos) {
        if (folder) folder->clear();
        if (name) *name = path;
        return;
    }
    if (folder) *folder = path.substr(0, sep + 1);
    if (name) *name = path.substr(sep + 1);
}

void GetFolderPart(const std::string& path, std::string* out) { SplitFolderAndName(path, out, nullptr); }
void GetNamePart(const std::string& path, std::string* out) { SplitFolderAndName(path, nullptr, out); }

const char* GetFolderOf(const std::string& path) {
    SplitFolderAndName(path, &t_folderBuffer, nullptr);
    return t_folderBuffer.c_str();
}

void SplitFolderPath(const std::string& path, std::string* drive, std::string* dir, std::string* name,
                     std::string* ext) {
    // The path is taken as a folder even without a closing separator: "C:\music\song" becomes
    // "C:\music\song\", which gives drive "C:", dir "\music\song\" and an empty name and
    // extension.
    std::string p = path;
    if (!p.empty() && p.back() != ':' && !IsSep(p.back())) p += '\\';
    size_t start = 0;
    if (drive) drive->clear();
    if (p.size() >= 2 && p[1] == ':') {
        if (drive) *drive = p.substr(0, 2);
        start = 2;
    }
    const size_t sep = LastSep(p);
    const std::string folder = (sep == std::string::npos || sep < start) ? "" : p.substr(start, sep + 1 - start);
    const std::string rest = (sep == std::string::npos) ? p.substr(start) : p.substr(sep + 1);
    if (dir) *dir = folder;
    const size_t dot = rest.find_last_of('.');
    if (name) *name = dot == std::string::npos ? rest : rest.substr(0, dot);
    if (ext) *ext = dot == std::string::npos ? "" : rest.substr(dot);
}

void AddBackslash(std::string* path) {
    if (path && !path->empty() && path->back() != '\\') *path += '\\';
}

// Returns 0 on success and 1 when nothing exists at the path, in which case attributes is left
// untouched. The bits are those of Windows: 0x10 folder, 0x20 archive for a file, 0x1 read-only,
// 0x2 hidden.
int GetFileAttributesSafe(const std::string& path, uint32_t* attributes) {
    if (!plat::os::PathExists(path)) return 1;
    uint32_t a = 0;
    if (plat::os::IsDirectory(path)) a |= 0x10;
    else a |= 0x20;
    if (plat::os::IsReadOnlyWin(path)) a |= 0x1;
    std::string name;
    GetNamePart(path, &name);
    // Names with a leading dot are reported as hidden. The name part is empty when the path ends
    // in a separator, hence the test before its first character is read.
    if (!name.empty() && name[0] == '.') a |= 0x2;
    if (attributes) *attributes = a;
    return 0;
}

// Only the read-only bit is applied; the other bits are ignored. As in GetFileAttributesSafe, 0
// means success.
int SetFileAttributesSafe(const std::string& path, uint32_t attributes) {
    return plat::os::SetReadOnlyWin(path, attributes & 0x1) ? 0 : 1;
}

std::string GetExtension(const std::string& path) {
    const size_t dot = ExtDot(path);
    return dot == std::string::npos ? "" : path.substr(dot);
}

// The extension is given with its dot. With flag 0 an existing extension stays: "take.wav" is
// unchanged, and so is "Mix 1.5", whose ".5" counts as one. With flag 1 ".MP3" turns "take.wav"
// into "take.MP3", and an empty extension just strips the old one. A name without a dot gets the
// extension either way.
void SetFileExtension(std::string* path, const char* extension, int flag) {
    if (!path) return;
    const size_t dot = ExtDot(*path);
    if (dot != std::string::npos) {
        if (!flag) return;
        path->resize(dot);
    }
    *path += extension;
}

// Each use defines a function such as SetExtensionHDP(path, flag), with the flag meaning the same
// as in SetFileExtension.
#define QOR_EXT_SETTER(Name, Ext) \
    void SetExtension##Name(std::string* path, int flag) { SetFileExtension(path, Ext, flag); }
QOR_EXT_SETTER(HDP, ".HDP")
QOR_EXT_SETTER(RAP, ".RAP")
QOR_EXT_SETTER(WAV, ".WAV")
QOR_EXT_SETTER(MP3, ".MP3")
QOR_EXT_SETTER(AIF, ".AIF")
QOR_EXT_SETTER(OGG, ".OGG")
QOR_EXT_SETTER(MID, ".MID")
QOR_EXT_SETTER(VIP, ".VIP")
QOR_EXT_SETTER(ASC, ".ASC")
QOR_EXT_SETTER(TCX, ".TCX")
QOR_EXT_SETTER(TOC, ".TOC")
QOR_EXT_SETTER(MPG, ".MPG")
QOR_EXT_SETTER(AVI, ".AVI")
QOR_EXT_SETTER(OBJ, ".OBJ")
QOR_EXT_SETTER(EDL, ".EDL")
QOR_EXT_SETTER(MIX, ".MIX")
#undef QOR_EXT_SETTER

uint32_t GetSourceFormatFlags(const std::string& path) {
    // An audio file and the wave project made for its format give the same flags, so ".MP3" and
    // ".HMP" are interchangeable here. Case does not matter, and 0 covers all other extensions,
    // ".WAV" and ".HDP" included.
    const std::string e = GetExtension(path);
    auto is = [&](const char* x) { return EqualsNoCase(e, x); };
    if (is(".MP3") || is(".HMP")) return SFF_MP3;
    if (is(".AIF") || is(".AIFF") || is(".HAP")) return SFF_AIFF;
    if (is(".OGG") || is(".HGP")) return SFF_OGG;
    if (is(".MPG") || is(".MPEG") || is(".MUS") || is(".HPP")) return SFF_MPEG;
    return 0;
}

int IsWaveProjektFile(const std::string& path) {
    const std::string e = GetExtension(path);
    for (const char* x : {".HDP", ".HMP", ".HAP", ".HGP", ".HPP"})
        if (EqualsNoCase(e, x)) return 1;
    return 0;
}

namespace {
// Which compressed source the flags name: 1 MP3, 2 MPEG, 5 AIFF, 7 Ogg, 0 none.
int SourceKindOfFlags(uint32_t flags) {
    // Each constant is compared as a whole mask, so one made of several bits matches only when all
    // of them are set. The first match wins. The returned numbers are the kinds that the ByKind
    // functions take.
    if ((flags & SFF_MP3) == SFF_MP3) return 1;
    if ((flags & SFF_AIFF) == SFF_AIFF) return 5;
    if ((flags & SFF_OGG) == SFF_OGG) return 7;
    if ((flags & SFF_MPEG) == SFF_MPEG) return 2;
    return 0;
}

// Only the first track is asked. No project at all counts as asymmetric, while a project without
// tracks does not; the answer picks the digit 2 or 0 in the peak file's extension.
bool AsymmetricPeaks(ProjektInfo* pi) {
    if (!pi) return true;
    SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
    return first && (first->si_TrackFlags2 & TF2_ASYMMETRIC);
}
}  // namespace

void SetProjektExtension(std::string* path, uint32_t flags) {
    switch (SourceKindOfFlags(flags)) {
        case 1: SetFileExtension(path, ".HMP", 1); return;
        case 5: SetFileExtension(path, ".HAP", 1); return;
        case 7: SetFileExtension(path, ".HGP", 1); return;
        case 2: SetFileExtension(path, ".HPP", 1); return;
    }
    // Reached only when the flags name no compressed source, so that source outranks the storage
    // kind. The low four bits are compared as one value, not bit by bit.
    if ((flags & 0xF) == SF_RAM)
        SetFileExtension(path, ".RAP", 1);
    else if ((flags & 0xF) == SF_MIDI)
        SetFileExtension(path, ".MID", 1);
    else
        SetFileExtension(path, ".HDP", 1);
}

void SetProjektExtensionByKind(std::string* path, int32_t kind) {
    const char* e = kind == 1 ? ".HMP" : kind == 2 ? ".HPP" : kind == 5 ? ".HAP" : kind == 7 ? ".HGP" : ".HDP";
    SetFileExtension(path, e, 1);
}

void SetPeakFileExtensionByKind(std::string* path, int32_t kind, ProjektInfo* pi) {
    const bool two = AsymmetricPeaks(pi);
    const char* prefix = kind == 1 ? ".HM" : kind == 5 ? ".HA" : kind == 7 ? ".HG" : kind == 2 ? ".HP" : ".H";
    // For kind 1 this gives ".HM2" with asymmetric peaks and ".HM0" without; an unlisted kind
    // gives ".H2" or ".H0". The extension must be in place before SideFileLocation runs, because a
    // cache name is derived from the complete file name. The folder of the path can change there
    // too.
    SetFileExtension(path, (std::string(prefix) + (two ? "2" : "0")).c_str(), 1);
    *path = SideFileLocation(*path);
}

void SetPeakFileExtension(std::string* path, uint32_t flags, ProjektInfo* pi) {
    SetPeakFileExtensionByKind(path, SourceKindOfFlags(flags), pi);
}

const char* GetProjektFileName(ProjektInfo* pi) {
    t_nameBuffer.clear();
    if (!pi) return t_nameBuffer.c_str();
    // A one-wave view goes by the name of the wave project behind its first object. The call
    // repeats for that project and fills the same buffer; the comparison with pi keeps a project
    // that is its own source from calling itself forever.
    if (pi->pi_Flags & PF_ONEWAVEVIEW) {
        SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList);
        PlayListEntry* o = t ? HeadOf<PlayListEntry>(&t->si_ObjectList) : nullptr;
        if (o && o->ple_Source && o->ple_Source != pi) return GetProjektFileName(o->ple_Source);
    }
    SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
    // A project of kind 1 takes the file name stored with its first track, if there is one;
    // otherwise the name is put together from the project's folder and name.
    if (pi->pi_Kind == 1 && first && first->si_Extension && first->si_Extension->se_FileName[0]) {
        t_nameBuffer = first->si_Extension->se_FileName;
        return t_nameBuffer.c_str();
    }
    JoinPath(pi->pi_Folder, pi->pi_Name, &t_nameBuffer);
    return t_nameBuffer.c_str();
}

const char* GetProjektTitle(ProjektInfo* pi) {
    // The full path is copied into a string of its own because GetNamePart then overwrites
    // t_nameBuffer, where the returned pointer leads. The title keeps its extension.
    std::string full = GetProjektFileName(pi);
    GetNamePart(full, &t_nameBuffer);
    return t_nameBuffer.c_str();
}

namespace {
std::string StemOf(const std::string& name) {
    std::string n;
    GetNamePart(name, &n);
    const size_t dot = n.find_last_of('.');
    return dot == std::string::npos ? n : n.substr(0, dot);
}
}  // namespace

void BuildTrackFileName(const std::string& folder, const std::string& name, int32_t index, std::string* out,
                        uint32_t flags, int32_t trackCount, const char* givenName, const char* sourceName) {
    if (!out) return;
    char ext[32];
    // The extension is built without its dot and the index is written in hexadecimal: 0 gives
    // "S0", 10 gives "Sa", 16 gives "S10". The mask keeps a negative index to eight digits where
    // unsigned long has 64 bits.
    std::snprintf(ext, sizeof ext, "S%1lx", static_cast<unsigned long>(index) & 0xFFFFFFFFul);
    if (flags & SF_RIFF) {
        // A single RIFF track with a sourceName uses that name whole, without joining the folder.
        // Otherwise givenName serves as the extension, without a dot, and "WAV" stands in when it
        // is empty. Several tracks become "WA0", "WA1" and so on.
        if (trackCount == 1) {
            if (sourceName && *sourceName) {
                *out = sourceName;
                return;
            }
            std::snprintf(ext, sizeof ext, "%s", givenName && *givenName ? givenName : "WAV");
        } else {
            std::snprintf(ext, sizeof ext, "WA%1lx", static_cast<unsigned long>(index));
        }
    } else if ((flags & 0x2000) && givenName && *givenName) {
        std::snprintf(ext, sizeof ext, "%s", givenName);
    }
    JoinPath(folder, StemOf(name) + "." + ext, out);
}

void BuildPeakFileName(const std::string& folder, const std::string& name, int32_t index, std::string* out,
                       uint32_t flags) {
    if (!out) return;
    const int kind = SourceKindOfFlags(flags);
    const char* prefix = kind == 1 ? "HM" : kind == 5 ? "HA" : kind == 7 ? "HG" : kind == 2 ? "HP" : "H";
    char buf[600];
    // A folder ending in a colon takes no backslash here, unlike in JoinPath. With folder
    // "C:\music", name "song.wav", index 1 and MP3 flags the text is "C:\music\song.HM1", before
    // SideFileLocation decides whether it stays there.
    const bool endsSep = folder.empty() || folder.back() == ':' || folder.back() == '\\' || folder.back() == '/';
    std::snprintf(buf, sizeof buf, endsSep ? "%s%s.%s%1lx" : "%s\\%s.%s%1lx", folder.c_str(), StemOf(name).c_str(),
                  prefix, static_cast<unsigned long>(index));
    *out = SideFileLocation(buf);
}

void BuildTrackAltName(const std::string& path, int32_t index, std::string* out, uint32_t flags, int oneTrack) {
    if (!out) return;
    char ext[32];
    // Without SF_RIFF every index above 2 shares the extension ".S2".
    if (!(flags & SF_RIFF))
        std::snprintf(ext, sizeof ext, ".S%1lx", static_cast<unsigned long>(index > 2 ? 2 : index));
    else if (oneTrack)
        std::snprintf(ext, sizeof ext, ".WAV");
    else
        std::snprintf(ext, sizeof ext, ".WA%1lx", static_cast<unsigned long>(index));
    *out = path;
    SetFileExtension(out, ext, 1);
    // A compressed source overrides the extension chosen above, whatever the index or track count.
    switch (SourceKindOfFlags(flags)) {
        case 1: SetFileExtension(out, ".MP3", 1); break;
        case 5: SetFileExtension(out, ".AIF", 1); break;
        case 7: SetFileExtension(out, ".OGG", 1); break;
        case 2: SetFileExtension(out, ".MPG", 1); break;
    }
}

// Uses the same prefixes as BuildPeakFileName, but the result stays in the folder of path, since
// SideFileLocation is not asked.
void BuildSideFileName(const std::string& path, int32_t index, std::string* out, uint32_t flags) {
    if (!out) return;
    const int kind = SourceKindOfFlags(flags);
    const char* prefix = kind == 1 ? ".HM" : kind == 5 ? ".HA" : kind == 7 ? ".HG" : kind == 2 ? ".HP" : ".H";
    char ext[32];
    std::snprintf(ext, sizeof ext, "%s%1lx", prefix, static_cast<unsigned long>(index));
    *out = path;
    SetFileExtension(out, ext, 1);
}

void MakeUniqueFileName(ProjektInfo* pi, std::string* name, const std::string& folder, const char* extension,
                        int folderCheck) {
    if (!name) return;
    std::string base = StemOf(pi ? std::string(pi->pi_Name) : *name);
    // At most two closing digits are dropped, so "take01" continues as "take02" instead of
    // "take0101", and "take123" is counted on from "take1".
    for (int k = 0; k < 2 && !base.empty() && std::isdigit(static_cast<unsigned char>(base.back())); ++k) base.pop_back();
    const std::string ext = extension && *extension ? extension : ".WAV";
    const int last = folderCheck ? 999 : 99;
    for (int i = 1; i <= last; ++i) {
        char num[16];
        std::snprintf(num, sizeof num, "%02d", i);
        const std::string candidate = base + num + ext;
        bool taken;
        if (folderCheck) {
            std::string full;
            JoinPath(folder, candidate, &full);
            taken = plat::os::PathExists(full);
        } else {
            taken = false;
            // Without a folder check the candidate is compared, ignoring case, with the names of
            // the loaded wave and virtual projects; the disk is not looked at and folder is
            // unused. While GI is null no name counts as taken.
            if (GI) {
                for (EngineList* l : {&GI->gi_WaveProjects, &GI->gi_VirtualProjects})
                    for (ProjektInfo* p = HeadOf<ProjektInfo>(l); p; p = NextOf(p))
                        if (EqualsNoCase(p->pi_Name, candidate)) taken = true;
            }
        }
        // The last number, 99 or 999, is accepted even when it is taken, so the loop always leaves
        // a name behind. A caller that must not overwrite a file has to test for it.
        if (!taken || i == last) {
            *name = candidate;
            return;
        }
    }
}

// Tries base + "001.WAV" upwards and returns the first number whose file does not exist. When all
// 999 exist the answer is 1, so the result is never 0.
int32_t NextFreeNumber(const std::string& base) {
    for (int i = 1; i <= 999; ++i) {
        char num[16];
        std::snprintf(num, sizeof num, "%03d", i);
        if (!plat::os::PathExists(base + num + ".WAV")) return i;
    }
    return 1;
}

std::string AppendFxSuffix(const std::string& name, int32_t number, int32_t effectType) {
    std::string out = name + "_FX";
    const AppEngineState& st = GetAppEngineState();
    // Date naming comes before numbering, except for effect type 255, which falls through to the
    // numbering test. With neither in force the name is just "song_FX.WAV".
    if (st.fxDateNaming && effectType != 255) {
        const std::string effect = GetAppHooks().effectName ? GetAppHooks().effectName(effectType) : std::string();
        const auto t = plat::os::ToLocalTime(plat::os::CurrentCTime());
        // Resource string 96 decides the order of the date: a leading 'D' puts the day before the
        // month, anything else the month first.
        const char* order = LoadResString(96, "");
        const bool dayFirst = order && order[0] == 'D';
        char buf[200];
        std::snprintf(buf, sizeof buf, "_%s_%02d-%02d-%04d_%02d-%02d-%02d", effect.c_str(), dayFirst ? t.day : t.month,
                      dayFirst ? t.month : t.day, t.year, t.hour, t.minute, t.second);
        out += buf;
    } else if (st.fxNumbering) {
        // The number passed in is replaced by the first free one, so "song" becomes
        // "song_FX001.WAV", or "song_FX002.WAV" when that file exists.
        number = NextFreeNumber(out);
        if (number > 0) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "%03d", number);
            out += buf;
        }
    }
    return out + ".WAV";
}

namespace {
// True when a file of the name exists or can be made (a file made for the test is removed).
bool CanHoldFile(const std::string& path) {
    // An existing file passes without being opened, so a name accepted here may belong to a file
    // already in use. Otherwise the file is really created, which shows whether the folder takes
    // it, then closed and deleted again.
    if (plat::os::FileExistsWin(path)) return true;
    MmioHandle h = OpenWaveFile(path, MMIO_CREATE | MMIO_READWRITE, 0);
    if (!h) return false;
    CloseWaveFile(h);
    plat::os::DeleteFileWin(path);
    return true;
}
}  // namespace

int BuildFxFileName(ProjektInfo* model, std::string* out, int32_t number, int retry, ProjektInfo* other,
                    int32_t effectType) {
    if (!model || !out) return 0;
    std::string stem = model->pi_Name;
    SetFileExtension(&stem, "", 1);
    if (retry) {
        // On a retry an earlier suffix is cut so that suffixes do not pile up: "_FX" must end the
        // stem or be followed by exactly three characters, as in "song_FX001", which goes back to
        // "song". Otherwise only the dated form with "_FX_" is cut, from its first occurrence, and
        // "song_FX001" keeps its suffix.
        const size_t fx = stem.rfind("_FX");
        if (fx != std::string::npos && (fx + 3 == stem.size() || fx + 6 == stem.size())) stem.resize(fx);
    } else {
        const size_t fx = stem.find("_FX_");
        if (fx != std::string::npos) stem.resize(fx);
    }
    std::string base;
    JoinPath(model->pi_Folder, stem, &base);
    std::string name = AppendFxSuffix(base, number, effectType);
    if (CanHoldFile(name)) {
        *out = name;
        return 1;
    }
    // When the model's folder takes no file, the same stem is tried in the folder of the other
    // project.
    if (other) {
        std::string otherBase;
        JoinPath(other->pi_Folder, stem, &otherBase);
        name = AppendFxSuffix(otherBase, number, effectType);
        if (CanHoldFile(name)) {
            *out = name;
            return 1;
        }
    }
    // The last resort is a name in the temporary folder, returned without a test and without
    // "_FX". number still has the caller's value here, because AppendFxSuffix changes only its own
    // copy; 3 gives a name ending in "_3.WAV".
    std::string sub = SubstituteFileName(base);
    char tail[24] = ".WAV";
    if (number > 0) std::snprintf(tail, sizeof tail, "_%d.WAV", number);
    *out = sub + tail;
    return 1;
}

int RemoveDotsFromName(std::string* path) {
    if (!path) return 1;
    const size_t sep = LastSep(*path);
    const size_t dot = ExtDot(*path);
    const size_t from = sep == std::string::npos ? 0 : sep + 1;
    const size_t to = dot == std::string::npos ? path->size() : dot;
    // Only the part between the folder and the extension is changed: "C:\a.b\song.v2.wav" becomes
    // "C:\a.b\songv2.wav". The function returns 1 when there was nothing to remove and 0 when the
    // name changed.
    std::string name = path->substr(from, to - from);
    const size_t before = name.size();
    name.erase(std::remove(name.begin(), name.end(), '.'), name.end());
    *path = path->substr(0, from) + name + path->substr(to);
    return before == name.size();
}

int RemoveInvalidChars(std::string* text) {
    if (!text) return 1;
    // Separators and the colon are removed too, so this is for a bare name and would ruin a path.
    // strchr also finds the terminating zero of its list, hence the extra test that keeps zero
    // characters. Returns 1 when the text was unchanged.
    const size_t before = text->size();
    text->erase(std::remove_if(text->begin(), text->end(),
                               [](char c) { return std::strchr("\\*\"/?:<>|", c) != nullptr && c != 0; }),
                text->end());
    return before == text->size();
}

void CutAtLineBreak(std::string* text) {
    if (!text) return;
    const size_t p = text->find_first_of("\r\n");
    if (p != std::string::npos) text->resize(p);
}

void TrimTrailingBlanks(std::string* text) {
    if (!text) return;
    while (!text->empty() && text->back() == ' ') text->pop_back();
}

const char* GetTempFolder() {
    // The TempFilePath setting goes before the system's folder. The result ends in a backslash,
    // but the folder is not created here; SubstituteFileName does that before using it.
    std::string base = GetEngineSettings().TempFilePath;
    if (base.empty()) base = plat::os::SystemTempFolder();
    AddBackslash(&base);
    t_pathBuffer = base + GetProductName() + " Temporary Files\\";
    return t_pathBuffer.c_str();
}

const char* GetAudioFolder() {
    const std::string& prog = GetEngineSettings().ProgramFolder;
    // "Audio\" is appended directly, so the program folder has to end in a separator. The folder
    // is created on each call if need be.
    t_audioFolder = (prog.empty() ? plat::os::ProgramFolderWin() : prog) + "Audio\\";
    plat::os::CreateFolderWin(t_audioFolder);
    return t_audioFolder.c_str();
}

void GetProjectFilesFolder(std::string* out) {
    if (!out) return;
    const std::string& prog = GetEngineSettings().ProgramFolder;
    // Resource string 1080 names the subfolder; when it is empty, "Audio\ProjectFiles" is used.
    const char* sub = LoadResString(1080, "");
    *out = (prog.empty() ? plat::os::ProgramFolderWin() : prog) + (*sub ? sub : "Audio\\ProjectFiles");
    AddBackslash(out);
    plat::os::CreateFolderWin(*out);
}

namespace {
// 64-bit FNV-1a of the bytes: the key of a file in the cache folder.
uint64_t KeyOf(const std::string& bytes) {
    // The start value and the multiplier determine the names of the files in the cache, so
    // changing either would leave existing cache files unfound. The product wraps at 64 bits, as
    // unsigned arithmetic does.
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}
}  // namespace

std::string SideFileCacheName(const std::string& beside) {
    std::string folder, name;
    SplitFolderAndName(beside, &folder, &name);
    const std::string localFolder = folder.empty() ? std::string(".") : plat::os::ToLocalPath(folder);
    // The key is the file's full local path, so that files of one name in two
    // folders (or two names that read alike) never share a cache file.
    const std::string key = plat::os::AbsoluteLocalPath(localFolder) + "/" + plat::os::LocalFormOf(name);
    // This part only makes the cache file recognisable to people: "my song.H0" shows as
    // "my_song.H0". Names that become alike here still differ by the key in front, 16 hexadecimal
    // digits and a dash.
    std::string shown;
    for (char c : name) shown += std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' ? c : '_';
    char hex[24];
    std::snprintf(hex, sizeof hex, "%016llx-", static_cast<unsigned long long>(KeyOf(key)));
    const std::string cache = plat::os::UserCacheFolder(GetProductName());
    // Without a cache folder the side file keeps its place beside the source.
    if (cache.empty()) return beside;
    return plat::os::ToWindowsPath(cache + hex + shown);
}

namespace {
// The answers of the batch alive on this thread: for each existing folder as
// written, whether side files stay beside their source.
thread_local std::unordered_map<std::string, bool>* t_sideFolders = nullptr;
}  // namespace

// Batches can be nested: the first on a thread creates the table and owns it, later ones only use
// it. The table is per thread, so a batch must end on the thread where it began.
SideFolderBatch::SideFolderBatch() {
    if (!t_sideFolders) t_sideFolders = new std::unordered_map<std::string, bool>();
    else owner_ = false;
}

SideFolderBatch::~SideFolderBatch() {
    if (!owner_) return;
    delete t_sideFolders;
    t_sideFolders = nullptr;
}

std::string SideFileLocation(const std::string& beside) {
    std::string folder;
    GetFolderPart(beside, &folder);
    // Within a batch each folder is tested once, and a change in its write permission goes
    // unnoticed until the batch ends. The key is the folder as written, so two spellings of one
    // folder are tested separately.
    if (t_sideFolders) {
        const auto known = t_sideFolders->find(folder);
        if (known != t_sideFolders->end()) return known->second ? beside : SideFileCacheName(beside);
    }
    const std::string localFolder = folder.empty() ? std::string(".") : plat::os::ToLocalPath(folder);
    // Only a folder that exists and refuses writing sends side files to the cache.
    const bool stays = plat::os::FolderWritable(localFolder);
    // A folder that does not exist is not entered in the table, so one created later in the same
    // batch is tested afresh.
    if (!stays && !plat::os::IsDirectory(folder.empty() ? "." : folder)) return beside;
    if (t_sideFolders) t_sideFolders->emplace(folder, stays);
    return stays ? beside : SideFileCacheName(beside);
}

std::string SubstituteFileName(const std::string& requested) {
    std::string folder, name;
    SplitFolderAndName(requested, &folder, &name);
    folder = folder.substr(0, 64);
    std::string flat;
    // The folder is flattened into a prefix that keeps files from different folders apart:
    // "C:\music\a\" becomes "C_music_a_". The colon is dropped, and separators at the first two
    // positions leave no mark, so "\\server\x\" becomes "server_x_".
    for (size_t i = 0; i < folder.size(); ++i) {
        const char c = folder[i];
        if (c == ':') continue;
        if (c == '\\' || c == '/') {
            if (i >= 2) flat += '_';
            continue;
        }
        flat += c;
    }
    std::string temp = GetTempFolder();
    plat::os::CreateFolderWin(temp);
    return temp + flat + name;
}
