// Open projects by name, internal projects and deleting wave-project file sets.
#include "storage/open/OpenProjects.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/base/Messages.h"
#include "engine/samples/PageCache.h"
#include "engine/files/Paths.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "engine/files/SideFiles.h"
#include "engine/files/WaveFile.h"
#include "platform/os/files/Path.h"
#include "engine/projects/ProjektLookup.h"
#include "platform/os/files/Text.h"
#include "storage/AudioFileHooks.h"
#include "storage/FileIdentify.h"

using namespace plat::os;

namespace {
// The internal projects are recognised by these names alone: MakeInternal puts them into the
// request, the getters search for them again, and IsClipProjekt compares them exactly, case
// included.
const char* const kClip = "Clip";
const char* const kVirtClip = "VirtClip";
const char* const kPreview = "Preview";
const char* const kNoiseSample = "NoiseSample";

// An empty folder stays empty, because FolderMatches reads it as "in any folder"; a lone backslash
// would lose that meaning.
std::string WithBackslash(std::string s) {
    if (!s.empty()) AddBackslash(&s);
    return s;
}

// Compares with a folder that must already end in a backslash. The project's own folder is
// completed in place first, so a lookup can write to the project: a stored "C:\Music" becomes
// "C:\Music\" even when the searched folder is empty and matches everything.
bool FolderMatches(ProjektInfo* p, const std::string& folder) {
    std::string stored = p->pi_Folder;
    if (!stored.empty() && stored.back() != '\\') {
        AddBackslash(&stored);
        std::snprintf(p->pi_Folder, sizeof p->pi_Folder, "%s", stored.c_str());
    }
    return folder.empty() || EqualsNoCase(stored, folder);
}

// Bit 1 asks for SF_READER, bit 2 for PF_READONLY without state 0x8000000; both must hold when
// both are set. Options 0 lets every project pass. Bit 4 is not tested here, as FindProjekt
// handles it.
bool PassesOptions(ProjektInfo* p, int options) {
    if ((options & 1) && !(p->pi_SampleFlags & SF_READER)) return false;
    if ((options & 2) && (!(p->pi_Flags & PF_READONLY) || (p->pi_State & 0x8000000))) return false;
    return true;
}

// True when a stored name ends in ".wav" in any case: its extension is then ".wav".
bool EndsInWav(const char* name, size_t length) {
    if (length < 4) return false;
    const char* e = name + length - 4;
    return e[0] == '.' && FoldCase1252(e[1]) == 'w' && FoldCase1252(e[2]) == 'a' && FoldCase1252(e[3]) == 'v';
}

// EqualsNoCase over a stored name of the same length: equal bytes need no folding.
bool SameNameNoCase(const char* stored, const std::string& name) {
    for (size_t i = 0; i < name.size(); ++i)
        if (stored[i] != name[i] && FoldCase1252(stored[i]) != FoldCase1252(name[i])) return false;
    return true;
}

// Walks the wave projects in list order. A stored ".wav" name becomes ".HDP" on the way (as far as the walk
// goes); names of AIFF and Ogg readers are matched under their source extension. Plain names are compared in
// place, the length first: every open asks this of every open project.
ProjektInfo* WalkWave(const std::string& name, const std::string& folder, int options) {
    auto visit = [&](ProjektInfo* p) -> bool {
        const size_t length = strnlen(p->pi_Name, sizeof p->pi_Name);
        // The length test skips a name that fills its field without a terminator. The new ending
        // has the same four characters, so "Take1.wav" becomes "Take1.HDP" in place and `length`
        // stays right for the comparison below. This happens before the options are tested, so
        // projects the search rejects are renamed too.
        if (length < sizeof p->pi_Name && EndsInWav(p->pi_Name, length)) {
            std::memcpy(p->pi_Name + length - 4, ".HDP", 4);
            BumpProjektListRevision();
        }
        if (!PassesOptions(p, options)) return false;
        // The masks are compared whole, so a format counts only when all bits of its constant are
        // set. AIFF is tested first and excludes Ogg.
        const bool aiff = (p->pi_SampleFlags & SFF_AIFF) == SFF_AIFF;
        const bool ogg = !aiff && (p->pi_SampleFlags & SFF_OGG) == SFF_OGG;
        if (!aiff && !ogg) return length == name.size() && SameNameNoCase(p->pi_Name, name) && FolderMatches(p, folder);
        std::string stored(p->pi_Name, length);
        // Works on a copy, the stored name is kept. FindProjekt turns a searched "Song.HAP" into
        // "Song.AIF", and a stored "Song.HAP" of an AIFF reader becomes the same here, so the two
        // meet.
        SetFileExtension(&stored, aiff ? ".AIF" : ".OGG", 1);
        return EqualsNoCase(stored, name) && FolderMatches(p, folder);
    };
    // During a batch of opens the projects open before the current file are looked up
    // by name; only those of the current file are walked. Where a ".wav" name waits to
    // be renamed the whole walk is made, as it renames on its way.
    ProjektLookupView view;
    if (LookupProjektsByName(&GI->gi_WaveProjects, ProjektNameKey(name.c_str(), name.size()), "", &view) &&
        !view.wavNames) {
        return FirstInView(view, visit);
    }
    for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_WaveProjects); p; p = NextOf(p))
        if (visit(p)) return p;
    return nullptr;
}

// Creates a fresh internal project shaped like `source`, after closing and deleting an earlier one
// of the same name. Returns null without a source, when the old project stays open, or when the
// new one cannot be opened.
ProjektInfo* MakeInternal(ProjektInfo* source, int32_t length, int32_t tracks, const char* name) {
    if (!source) return nullptr;
    const bool virtualClip = std::strcmp(name, kVirtClip) == 0;
    AudioFileHooks& hooks = GetAudioFileHooks();
    std::string folder;
    if (std::strcmp(name, kNoiseSample) == 0)
        folder = source->pi_Folder;
    else if (virtualClip)
        folder = hooks.folderForKind ? hooks.folderForKind(37) : GetTempFolder();
    else
        folder = GetTempFolder();
    // Searched without a folder, so an old project is found wherever it was stored. If it still
    // counts as a project after the close, nothing is created, which keeps the fixed name unique.
    if (ProjektInfo* old = FindProjekt(name, virtualClip ? 2 : 1, 0, nullptr)) {
        CloseAndDeleteProjekt(old);
        if (IsProjektValid(old) || IsVirtualProjekt(old)) {
            ShowMessage(LoadResString(21398, "Old clip can't be closed!"), MB_OK | MB_ICONEXCLAMATION);
            return nullptr;
        }
    }
    SampleInfo* first = HeadOf<SampleInfo>(&source->pi_TrackList);
    ProjektRequest req{};
    req.pr_Sample.sr_Length = length;
    req.pr_Sample.sr_Kind = source->pi_Kind;
    // `tracks` matters only for the virtual clip and only above 0; otherwise the source's pi_Mode
    // gives the count. A virtual clip asked for with 0 tracks thus gets as many as pi_Mode says.
    req.pr_Sample.sr_Tracks = virtualClip && tracks > 0 ? tracks : source->pi_Mode;
    req.pr_Sample.sr_Bits = first ? first->si_Bits : 16;
    req.pr_Sample.sr_Name = name;
    req.pr_SampleRate = source->pi_SampleRate;
    req.pr_Tempo = source->pi_Tempo;
    req.pr_Resolution = source->pi_Resolution;
    if (virtualClip) {
        req.pr_Sample.sr_Flags = SF_RAM;
        req.pr_Template = source->pi_TemplateIndex;
        req.pr_VisibleTracks = 100;
    } else if (std::strcmp(name, kPreview) == 0) {
        // The preview inherits the flags of the whole project, the wave clip and the noise sample
        // those of the first track, or plain SF_RAM when there is no track. The mask keeps the low
        // 23 bits.
        req.pr_Sample.sr_Flags = source->pi_SampleFlags & 0x7FFFFF;
    } else {
        req.pr_Sample.sr_Flags = first ? first->si_Flags & 0x7FFFFF : SF_RAM;
    }
    // The copied flags describe the source; the project requested here is a new one.
    req.pr_Sample.sr_Flags &= ~static_cast<uint32_t>(SF_EXISTS);
    const bool clip = std::strcmp(name, kClip) == 0 || virtualClip;
    req.pr_Options = clip && !(GetEngineSettings().Flags4 & 0x400) ? 8 : 0;
    req.pr_Sample.sr_Folder = folder.c_str();
    ProjektInfo* pi = OpenRequestedProject(&req);
    // Second attempt as a file project when memory was asked for and refused. The flags must equal
    // SF_RAM exactly, so a request with any further bit is not retried.
    if (!pi && !virtualClip && req.pr_Sample.sr_Flags == SF_RAM) {
        folder = hooks.folderForKind ? hooks.folderForKind(21) : GetTempFolder();
        // The request holds only a pointer into `folder`, and the assignment above may have moved
        // the string's buffer, so the pointer must be taken again.
        req.pr_Sample.sr_Folder = folder.c_str();
        req.pr_Sample.sr_Flags = SF_FILE;
        pi = OpenRequestedProject(&req);
    }
    if (!pi) return nullptr;
    pi->pi_DrawMode = source->pi_DrawMode;
    pi->pi_SampleRate = source->pi_SampleRate;
    pi->pi_CurrentDisplay = 0;
    // Blocks held in memory are left alone; every other block of the new project is marked as not
    // yet on disk.
    for (SampleInfo* si = HeadOf<SampleInfo>(&pi->pi_TrackList); si; si = NextOf(si))
        for (BlockEntry* be = HeadOf<BlockEntry>(&si->si_BlockList); be; be = NextOf(be))
            if (!(be->be_Flags & BE_RAM)) be->be_Flags |= BE_NOT_ON_DISK;
    return pi;
}

// Expects the continuation files to be numbered without gaps from 1: the first one that cannot be
// deleted ends the loop. With files 1, 2 and 4 present, 4 remains.
void DeleteContinuations(const std::string& main) {
    for (int i = 1; i <= 99; ++i)
        if (!DeleteFileWin(ContinuationFileName(main, i))) break;
}
}  // namespace

// Single way to open a request in this code: an installed hook takes precedence, CreateProjekt
// serves without one.
ProjektInfo* OpenRequestedProject(ProjektRequest* req) {
    AudioFileHooks& hooks = GetAudioFileHooks();
    return hooks.openRequestedProject ? hooks.openRequestedProject(req) : CreateProjekt(req);
}

// The hook's folder is used only if it exists as a directory; otherwise the project's folder is
// taken, unchecked. The result ends in a backslash, or is empty when neither source gives one.
std::string NewFileFolder(int kind, ProjektInfo* pi) {
    AudioFileHooks& hooks = GetAudioFileHooks();
    std::string folder = hooks.folderForKindOf ? hooks.folderForKindOf(kind, pi) : std::string();
    if ((folder.empty() || !IsDirectory(folder)) && pi) folder = pi->pi_Folder;
    return folder.empty() ? folder : WithBackslash(folder);
}

void RememberNewFileFolder(int kind, ProjektInfo* pi, const std::string& folder) {
    AudioFileHooks& hooks = GetAudioFileHooks();
    if (hooks.rememberFolderOf && !folder.empty()) hooks.rememberFolderOf(kind, pi, folder);
}

// Looks through the wave projects for kinds bit 1, then the virtual ones for bit 2, so a wave
// project wins when both are asked for. `options` affects only the wave part. An empty folder
// matches any folder.
ProjektInfo* FindProjekt(const char* nameIn, int kinds, int options, const char* folderIn) {
    if (!GI) return nullptr;
    std::string name = nameIn ? nameIn : "";
    std::string folder = folderIn ? folderIn : "";
    // Without a name, `folderIn` is a full path: "C:\Music\Take1.HDP" is split into folder and
    // name. The copy is needed because `folder` is also an output of the split.
    if (name.empty()) {
        const std::string full = folder;
        SplitFolderAndName(full, &folder, &name);
    }
    folder = WithBackslash(folder);
    if (kinds & 1) {
        std::string search = name;
        const std::string ext = GetExtension(search);
        // The project extensions of foreign formats are searched under the extension of their
        // source file. Only `search` changes; `name` keeps the caller's spelling for the disk and
        // virtual lookups below.
        if (EqualsNoCase(ext, ".HMP")) SetFileExtension(&search, ".MP3", 1);
        if (EqualsNoCase(ext, ".HAP")) SetFileExtension(&search, ".AIF", 1);
        if (EqualsNoCase(ext, ".HGP")) SetFileExtension(&search, ".OGG", 1);
        if (EqualsNoCase(ext, ".HPP")) SetFileExtension(&search, ".MPG", 1);
        if (ProjektInfo* p = WalkWave(search, folder, options)) return p;
        // The walk renames stored ".wav" names to ".HDP" before comparing them, so a project asked
        // for as "Take1.WAV" is found in this second pass as "Take1.HDP".
        if (EqualsNoCase(GetExtension(search), ".WAV")) {
            SetFileExtension(&search, ".HDP", 1);
            if (ProjektInfo* p = WalkWave(search, folder, options)) return p;
        }
        // Bit 4 allows opening from disk what is not open yet. A missing "Take1.HDP" is replaced
        // by "Take1.WAV". Once the file exists and the hook is set, the hook's result is final,
        // even null, and the virtual projects are not searched.
        if (options & 4) {
            std::string path;
            JoinPath(folder, name, &path);
            if (!FileExistsWin(path) && EqualsNoCase(GetExtension(path), ".HDP")) SetFileExtension(&path, ".WAV", 1);
            if (FileExistsWin(path) && GetAudioFileHooks().openFileByType)
                return GetAudioFileHooks().openFileByType(path.c_str(), 0);
        }
    }
    if (kinds & 2) {
        auto matches = [&](ProjektInfo* p) { return EqualsNoCase(p->pi_Name, name) && FolderMatches(p, folder); };
        ProjektLookupView view;
        if (LookupProjektsByName(&GI->gi_VirtualProjects, ProjektNameKey(name.c_str(), name.size()), "", &view)) {
            return FirstInView(view, matches);
        }
        for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects); p; p = NextOf(p))
            if (matches(p)) return p;
    }
    return nullptr;
}

// Returns 1 only when `name` was changed. 0 means it was already free, was null, or that no number
// up to 99999 was free. The number goes before the extension: with "Mix.HDP" and "Mix1.HDP" open,
// the result is "Mix2.HDP".
int MakeUniqueProjektName(const char* folder, std::string* name, int kinds) {
    if (!name || !FindProjekt(name->c_str(), kinds, 0, folder)) return 0;
    const std::string ext = GetExtension(*name);
    std::string stem = name->substr(0, name->size() - ext.size());
    for (int counter = 1; counter < 100000; ++counter) {
        const std::string candidate = stem + std::to_string(counter) + ext;
        if (!FindProjekt(candidate.c_str(), kinds, 0, folder)) {
            *name = candidate;
            return 1;
        }
    }
    return 0;
}

namespace {
// Only PLE_OBJECT entries count, compared by source pointer; bit 1 of ple_Flags marks a selected
// object. The first hit ends the search.
int UsesProjekt(ProjektInfo* vip, ProjektInfo* pi, bool selectedOnly) {
    if (!vip || !pi) return 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&vip->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT && o->ple_Source == pi && (!selectedOnly || (o->ple_Flags & 1))) return 1;
    return 0;
}
}  // namespace

int ProjektUsesProjekt(ProjektInfo* vip, ProjektInfo* pi) { return UsesProjekt(vip, pi, false); }
int SelectedObjectsUseProjekt(ProjektInfo* vip, ProjektInfo* pi) { return UsesProjekt(vip, pi, true); }

// Does nothing unless `wave` is a wave project (kind 1). With `markChanged`, the change count of
// each virtual project using it rises by one, however many of its objects do, and also when no
// redraw hook is set.
void RedrawUsingVirtualProjekts(ProjektInfo* wave, int markChanged) {
    if (!GI || !wave || wave->pi_Kind != 1) return;
    for (ProjektInfo* v = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects); v; v = NextOf(v)) {
        if (!ProjektUsesProjekt(v, wave)) continue;
        if (GetAudioFileHooks().redrawProject) GetAudioFileHooks().redrawProject(v, markChanged);
        if (markChanged) v->pi_ChangeCount++;
    }
}

ProjektInfo* GetClipProjekt(int kind) {
    if (kind == 1) return FindProjekt(kClip, 1, 0, nullptr);
    if (kind == 2) return FindProjekt(kVirtClip, 2, 0, nullptr);
    return nullptr;
}

// Goes by the name alone, so any wave project called "Clip" counts. Every kind other than 1 is
// compared with "VirtClip".
int IsClipProjekt(ProjektInfo* pi) {
    if (!pi) return 0;
    return std::strcmp(pi->pi_Name, pi->pi_Kind == 1 ? kClip : kVirtClip) == 0 ? 1 : 0;
}

ProjektInfo* CreateClipProjekt(ProjektInfo* source, int32_t length, int32_t tracks) {
    if (!source) return nullptr;
    return MakeInternal(source, length, tracks, source->pi_Kind == 1 ? kClip : kVirtClip);
}
ProjektInfo* CreatePreviewProjekt(ProjektInfo* source, int32_t length) { return MakeInternal(source, length, 0, kPreview); }
ProjektInfo* CreateNoiseSampleProjekt(ProjektInfo* source, int32_t length) {
    return MakeInternal(source, length, 0, kNoiseSample);
}
ProjektInfo* GetPreviewProjekt() { return FindProjekt(kPreview, 1, 0, nullptr); }
ProjektInfo* GetNoiseSampleProjekt() { return FindProjekt(kNoiseSample, 1, 0, nullptr); }
const char* GetNoiseSampleName() { return kNoiseSample; }

// Deletes an audio file or a whole wave-project set with its peak files. Returns 0 if the file
// cannot be opened. For a project set the result depends on deleting the header; for other files
// it is 1 whatever the single deletions did.
int DeleteWaveFiles(const char* pathIn) {
    if (!pathIn) return 0;
    std::string path = pathIn;
    MmioHandle h = OpenWaveFile(path, MMIO_READ, 0);
    if (!h && EqualsNoCase(GetExtension(path), ".HDP")) {
        // A wave project whose header was never saved: its wave file stands for it.
        SetFileExtension(&path, ".WAV", 1);
        h = OpenWaveFile(path, MMIO_READ, 0);
    }
    if (!h) return 0;
    FileTypeCode type = FT_WAVE;
    int32_t channels = 1;
    uint32_t flags = 0;
    std::string dataFile;
    // A ".WAV" path skips detection and keeps the defaults above: FT_WAVE, one channel, no flags.
    if (!EqualsNoCase(GetExtension(path), ".WAV")) {
        type = CheckFile(&h, path.c_str(), 1);
        const DetectedFileFormat& df = GetDetectedFileFormat();
        channels = df.df_Channels;
        flags = df.df_Flags;
        WaveProjektHeaderInfo info{};
        // If the hook can read the project header, its channel count and flags replace the
        // detected ones, and a data file named there stands for all channels.
        if (type == FT_HDP && GetAudioFileHooks().readWaveProjektHeader &&
            GetAudioFileHooks().readWaveProjektHeader(path.c_str(), &info)) {
            channels = info.channels;
            flags = info.sampleFlags;
            dataFile = info.dataFile;
        }
    }
    // CheckFile received the handle's address, so it is tested again here. It must be closed
    // before the deletions below, since an open file can refuse to be deleted.
    if (h) CloseWaveFile(h);
    std::string folder, name;
    SplitFolderAndName(path, &folder, &name);
    if (type == FT_OLD_HDP || type == FT_HDP) {
        // The count comes from a file header, so it is limited before it drives the loop and the
        // file names built from it.
        channels = std::clamp(channels, 1, kMaxTracks);
        for (int32_t i = 0; i < channels; ++i) {
            std::string file;
            if (!dataFile.empty())
                file = dataFile;
            else
                BuildTrackFileName(folder, name, i, &file, flags, channels, nullptr, nullptr);
            // A header that names itself as its data file goes last, with the report.
            if (!EqualsNoCase(file, path)) DeleteWaveFile(file, 0);
            DeleteContinuations(file);
            std::string peak;
            BuildPeakFileName(folder, name, i, &peak, flags);
            DeletePeakFile(peak);
            // Each channel has two possible peak names, at i and i + 2. A stereo project thus
            // covers 0 and 2 in the first pass, 1 and 3 in the second.
            BuildPeakFileName(folder, name, i + 2, &peak, flags);
            DeletePeakFile(peak);
        }
        return DeleteWaveFile(path, 1) ? 1 : 0;
    }
    const uint32_t source = GetSourceFormatFlags(path);
    DeleteFileWin(path);
    std::string project = path;
    // A single audio file may have a project header beside it: the same name with the extension
    // belonging to its source format. It is deleted too, and its absence does not matter.
    SetProjektExtension(&project, source | SF_FILE);
    DeleteFileWin(project);
    std::string peak;
    BuildPeakFileName(folder, name, 2, &peak, source);
    DeletePeakFile(peak);
    if (type == FT_WAVE) DeleteContinuations(path);
    return 1;
}

// The whole file set is deleted only when both the project and its first track are file based;
// anything else is left to CloseProjekt with its second argument set.
int CloseAndDeleteProjekt(ProjektInfo* pi) {
    if (!pi) return 0;
    SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
    const bool hdWave = pi->pi_Kind == 1 && (pi->pi_SampleFlags & SF_FILE) && first && (first->si_Flags & SF_FILE);
    if (!hdWave) return CloseProjekt(pi, 1);
    std::string path;
    // The path must be built before the close, as `pi` may not be read afterwards.
    JoinPath(pi->pi_Folder, pi->pi_Name, &path);
    CloseProjekt(pi, 0);
    return DeleteWaveFiles(path.c_str());
}

// Removes only the header and the peak files of a wave project; the audio data files stay. Another
// file type brings a message and still returns 1, while 0 means the header could not be opened or
// deleted.
int DeleteWaveProjektHeaderFiles(const char* path) {
    if (!path) return 0;
    MmioHandle h = OpenWaveFile(path, MMIO_READ, 0);
    if (!h) return 0;
    const FileTypeCode type = CheckFile(&h, path, 1);
    if (h) CloseWaveFile(h);
    int32_t channels = GetDetectedFileFormat().df_Channels;
    uint32_t flags = GetDetectedFileFormat().df_Flags;
    if (type == FT_HDP) {
        WaveProjektHeaderInfo info{};
        if (GetAudioFileHooks().readWaveProjektHeader && GetAudioFileHooks().readWaveProjektHeader(path, &info)) {
            channels = info.channels;
            flags = info.sampleFlags;
        }
    }
    if (type != FT_HDP && type != FT_OLD_HDP) {
        ShowMessage(LoadResString(21259, "This is not a HD-Project!"), MB_OK | MB_ICONEXCLAMATION);
        return 1;
    }
    std::string folder, name;
    SplitFolderAndName(path, &folder, &name);
    for (int32_t i = 0; i < std::clamp(channels, 1, kMaxTracks); ++i) {
        std::string peak;
        BuildPeakFileName(folder, name, i, &peak, flags);
        DeletePeakFile(peak);
        BuildPeakFileName(folder, name, i + 2, &peak, flags);
        DeletePeakFile(peak);
    }
    return DeleteWaveFile(path, 1) ? 1 : 0;
}

// Deletes the audio and peak file of one track of a file-based wave project. `si` must be in the
// project's list: its position there gives the index in both file names, so call this before the
// track is unlinked. Returns 1 without checking the deletions.
int DeleteTrackFiles(ProjektInfo* pi, SampleInfo* si) {
    if (!pi || !si || pi->pi_Kind != 1 || !(pi->pi_SampleFlags & SF_FILE)) return 0;
    int32_t index = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t && t != si; t = NextOf(t)) ++index;
    std::string file, peak;
    BuildTrackFileName(pi->pi_Folder, pi->pi_Name, index, &file, pi->pi_SampleFlags, pi->pi_Mode, nullptr, nullptr);
    DeleteWaveFile(file, 0);
    BuildPeakFileName(pi->pi_Folder, pi->pi_Name, index, &peak, pi->pi_SampleFlags);
    DeleteWaveFile(peak, 0);
    RemovePeakSeal(peak);
    return 1;
}
