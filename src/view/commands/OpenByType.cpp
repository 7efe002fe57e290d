// Opening files by their content and dropped files.
#include "view/commands/OpenByType.h"
#include "view/commands/TrackMenuHooks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "edit/markers/DisplaySections.h"
#include "edit/wave/InsertWave.h"
#include "edit/wave/OneTrackView.h"
#include "engine/projects/ChangeNotify.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/files/Paths.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "engine/files/WaveFile.h"
#include "engine/timeline/TrackDisplay.h"
#include "media/CompressedFiles.h"
#include "platform/codec/OggVorbisDecoder.h"
#include "platform/os/files/File.h"
#include "platform/os/files/Path.h"
#include "platform/vst/PluginLibrary.h"
#include "storage/open/EdlImport.h"
#include "storage/FileIdentify.h"
#include "storage/open/OpenAudio.h"
#include "storage/open/OpenProjects.h"
#include "engine/base/Progress.h"
#include "view/arrangement/ProjectCaption.h"
#include "view/arrangement/StorageBridge.h"
#include "view/arrangement/Qor4Doc.h"
#include "view/arrangement/TimeUnits.h"
#include "view/arrangement/ViewState.h"
#include "view/editing/MidiObjects.h"

namespace pw = plat::win;

namespace {
bool g_openingInPlace = false;
// The undo step's text: an object inserted from a dropped file.
constexpr int32_t kUndoTextDroppedFile = 576;

std::string UpperExt(const std::string& path) {
    const size_t dot = path.rfind('.'), slash = path.find_last_of("\\/");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string e = path.substr(dot);
    for (char& c : e) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return e;
}

bool IsOpen(ProjektInfo* pi) {
    if (!pi || !GI) return false;
    for (EngineList* l : {&GI->gi_WaveProjects, &GI->gi_VirtualProjects})
        for (ProjektInfo* p = HeadOf<ProjektInfo>(l); p; p = NextOf(p))
            if (p == pi) return true;
    return false;
}

int32_t TypeOf(const std::string& path) { return IdentifyFileType(path); }

// Synthesizer libraries (type 107) open like audio files, as synthesizer projects.
bool IsAudioType(int32_t t) { return (t >= 27 && t <= 30) || t == kTypeWave || t == kTypeCompressed || t == 107; }
bool IsProjectType(int32_t t) { return t == 34 || t == 41 || t == 42 || t == 51 || t == kTypeVip; }

void ShowWindowOf(ProjektInfo* pi, int openMode) {
    if (pi && !pi->pi_Window) ShowProjektWindow(pi, openMode ? openMode : 1);
}

// Loads a project file hidden and shows it only once it loaded whole: a load that
// fails part-way leaves no half-made window, and what it had built (the project and
// the wave projects it opened for it) is closed again.
ProjektInfo* LoadProjectWhole(const std::string& path, int show, int addToRecent, uint32_t flags) {
    std::vector<ProjektInfo*> before;
    if (GI)
        for (EngineList* l : {&GI->gi_WaveProjects, &GI->gi_VirtualProjects})
            for (ProjektInfo* p = HeadOf<ProjektInfo>(l); p; p = NextOf(p)) before.push_back(p);
    ProjektInfo* pi = LoadProjectFile(path, 0, addToRecent, 1, flags);
    if (!pi && GI) {
        std::vector<ProjektInfo*> made;
        for (EngineList* l : {&GI->gi_VirtualProjects, &GI->gi_WaveProjects})
            for (ProjektInfo* p = HeadOf<ProjektInfo>(l); p; p = NextOf(p))
                if (std::find(before.begin(), before.end(), p) == before.end()) made.push_back(p);
        for (ProjektInfo* p : made) {
            if (p->pi_Window) pw::DestroyWindow(static_cast<pw::HWND>(p->pi_Window));
            if (IsOpen(p)) DeleteProjekt(p);
        }
        return nullptr;
    }
    if (pi && show) ShowProjektWindow(pi, show);
    return pi;
}

struct OpeningFlag {
    explicit OpeningFlag(bool on) { g_openingInPlace = on; }
    ~OpeningFlag() { g_openingInPlace = false; }
};
}  // namespace

bool IsOpeningInPlace() { return g_openingInPlace; }
void ClearOpeningFlag() { g_openingInPlace = false; }

void ActivateProjectWindow(ProjektInfo* pi) {
    auto frame = pi ? static_cast<pw::HWND>(pi->pi_Window) : nullptr;
    if (!frame) return;
    pw::ShowWindow(frame, pw::SW_SHOWNORMAL);
    if (pw::HWND client = pw::GetParent(frame)) pw::SendMessage(client, pw::WM_MDIACTIVATE, reinterpret_cast<pw::WPARAM>(frame), 0);
    if (GI) GI->gi_CurrentProject = pi;
}

ProjektInfo* OpenFileByType(const std::string& pathIn, int openMode, int, ProjektInfo* target, int* failure,
                            uint32_t options) {
    const std::string path = plat::os::ToWindowsPath(pathIn);
    std::string folder, name;
    SplitDirAndFileName(path, &folder, &name);
    if (UpperExt(path) == ".M3U") return nullptr;
    // An open project of that file.
    if (ProjektInfo* open = FindProjekt(name.c_str(), 3, 0, folder.c_str())) {
        if (open->pi_SampleFlags & SF_MEMBLOCK) return open;
        if (IsWaveProject(open) && open->pi_Window) {
            ActivateProjectWindow(open);
            return open;
        }
        // Closed to be loaded again; when the close is refused (the user cancelled,
        // a sample is in use) the open one is activated and returned instead of
        // loading a second copy over it.
        CloseProjekt(open, 0);
        if (IsOpen(open)) {
            ActivateProjectWindow(open);
            return open;
        }
    }
    const int32_t type = TypeOf(path);
    if (type < 0) return nullptr;
    ProjektInfo* result = nullptr;
    if (IsAudioType(type) || type == kTypeOldHdp || type == kTypeHdp) {
        const bool own = !target || ActsAsWave(target);
        OpeningFlag flag(own);
        const int mode = IsAudioType(type) ? 32 : 2;
        const int insert = (options & (OPEN_INSERT | OPEN_ATTACH)) ? 1 : 0;
        if (target && IsVirtualProject(target) && !IsWaveView(target)) {
            result = LoadAudioFile(target, 0, path.c_str(), insert, 1, 1);
        } else {
            result = OpenWaveProjectFile(path, mode, path.c_str(), insert);
            if (result && openMode) ShowWindowOf(result, openMode);
            // A compressed file cut short opens with what it holds, and says so.
            if (result && openMode && (plat::codec::OggVorbisDecoder::IsOggFile(plat::os::ToLocalPath(path)) ||
                                       IsMediaReaderFile(path.c_str()))) {
                if (const std::string why = CompressedFileCut(path); !why.empty())
                    ShowMessage(plat::os::ToLocalPath(path) + " is cut short: " + why + ".\nWhat it holds is opened.",
                                plat::win::MB_ICONEXCLAMATION);
            }
        }
        return result;
    }
    if (type == FT_MEDIA) {
        // A media stream no reader takes: converted once into a wave project of its own.
        result = ImportAudioFile(nullptr, path.c_str(), 0, nullptr, 1, 0);
        if (result && openMode) ShowWindowOf(result, openMode);
        return result;
    }
    if (type == FT_MIDI) {
        // Into a virtual project as MIDI objects; else a MIDI project with its window.
        ProjektInfo* into = target && IsVirtualProject(target) && !IsWaveView(target) ? target : nullptr;
        result = ImportMidiFile(path, into);
        if (result && openMode) ShowWindowOf(result, openMode);
        if ((result || into) && GetViewHooks().addToRecentFileList) GetViewHooks().addToRecentFileList(path);
        return result;
    }
    if (IsProjectType(type)) {
        uint32_t lf = options & ~(OPEN_INSERT | OPEN_ATTACH);
        if (openMode) lf |= 512;
        result = LoadProjectWhole(path, openMode ? 1 : 0, 1, lf);
        if (result && IsVirtualProject(result)) PropagateTimeUnits(result);
        return result;
    }
    if (type == FT_EDL) {
        // A new virtual project built from the edit list, shown as its own window.
        std::string base = name;
        const std::string e = UpperExt(base);
        base.resize(base.size() - e.size());
        if (MmioHandle h = OpenWaveFile(path, MMIO_READ, 0)) {
            EdlImportResult imported;
            ReadEdlFile(h, base.c_str(), &imported);
            CloseWaveFile(h);
            result = imported.project;
        }
        if (result && openMode) ShowWindowOf(result, openMode);
        if (result && GetViewHooks().addToRecentFileList) GetViewHooks().addToRecentFileList(path);
        return result;
    }
    if (type == FT_CDIMAGE && GetViewHooks().openCdProject) {
        result = GetViewHooks().openCdProject(path);
        if (result && openMode) ShowWindowOf(result, openMode);
        return result;
    }
    if (type == FT_SESSION) {
        // The session's projects open with their windows; no project is the answer.
        if (GetViewHooks().openSessionFile) GetViewHooks().openSessionFile(path);
        return nullptr;
    }
    if (type == kTypeOldRap || type == kTypeRap) {
        result = OpenWaveProjectFile(path, 1, nullptr, 0);
        if (result && openMode) ShowWindowOf(result, openMode);
        return result;
    }
    const std::string e = UpperExt(path);
    if (e != ".HDP" && e != ".HMP" && e != ".HAP" && e != ".HGP" && e != ".HPP") {
        char text[1200];
        std::snprintf(text, sizeof text, "%s\n\n%s", path.c_str(), LoadResString(21270, "Wrong file format!"));
        ShowMessage(text, 0);
    }
    if (failure) *failure = 0;
    return nullptr;
}

namespace {
// The whole wave project inserted as an object at the cursor on the target's current track.
void InsertAtTargetCursor(ProjektInfo* pi, ProjektInfo* target) {
    ProjektInfo* keep = GI->gi_CurrentProject;
    GI->gi_CurrentProject = pi;
    pi->pi_RangeInfo.ri_Left = 0;
    pi->pi_RangeInfo.ri_Right = pi->pi_Length;
    int32_t placed = 0;
    InsertWaveObject(target, target->pi_RangeInfo.ri_Left, GetCurrentTrackIndex(target), 0xC0C0C0, 0x804000, 0, "", 1,
                     &placed, 1, 0);
    GI->gi_CurrentProject = keep;
}
}  // namespace

ProjektInfo* LoadAudioFile(ProjektInfo* target, int askMidi, const char* pathIn, int insert, int addToRecent, int openMode) {
    if (target && target->pi_Window && pw::IsIconic(static_cast<pw::HWND>(target->pi_Window))) target = nullptr;
    std::string path = pathIn ? plat::os::ToWindowsPath(pathIn) : std::string();
    const bool chosen = path.empty();
    if (chosen) {
        const char* filter = askMidi ? "MIDI Files (*.mid)|*.mid|All Files (*.*)|*.*||"
                                     : "Wave files (*.wav)|*.wav|All Files (*.*)|*.*||";
        if (!ChooseFile(false, askMidi ? "Load MIDI file" : LoadResString(21484, "Load Wave Project..."), filter, "", "", &path))
            return nullptr;
    }
    // A file chosen in the dialog is the user's own choice (a library among them may load).
    const plat::vst::UserOpensFiles user(chosen ? path : std::string());
    const bool own = !target || ActsAsWave(target);
    if (!own && insert && IsVirtualProject(target) && !IsWaveView(target) && TypeOf(path) == FT_MIDI) {
        // A MIDI file becomes MIDI objects of the arrangement.
        ImportMidiFile(path, target);
        return nullptr;
    }
    OpeningFlag flag(own);
    ProjektInfo* pi = TypeOf(path) == FT_MEDIA ? ImportAudioFile(nullptr, path.c_str(), 0, nullptr, 1, 0)
                                               : OpenWaveProjectFile(path, 32, path.c_str(), 0);
    if (!pi) return nullptr;
    if (own) {
        if (openMode) ShowWindowOf(pi, openMode);
    } else if (insert && IsVirtualProject(target) && !IsWaveView(target) && GI) {
        InsertAtTargetCursor(pi, target);
    }
    if (addToRecent && (own || !target) && GetViewHooks().addToRecentFileList) GetViewHooks().addToRecentFileList(path);
    return pi;
}

ProjektInfo* ImportSampleCommand(ProjektInfo* target) {
    if (target && target->pi_Window && pw::IsIconic(static_cast<pw::HWND>(target->pi_Window))) target = nullptr;
    std::string path;
    if (!ChooseFile(false, std::string(LoadResString(21275, "Import Sample")) + "...",
                    LoadResString(21433, "All Files (*.*)|*.*||"), GetAudioFolder(), "", &path))
        return nullptr;
    KeepRunning = 1;
    if (target && IsVirtualProject(target) && !IsWaveView(target) && !ActsAsWave(target) && GI &&
        TypeOf(path) == FT_MIDI) {
        // A MIDI file becomes MIDI objects of the arrangement.
        ImportMidiFile(path, target);
        if (GetViewHooks().addToRecentFileList) GetViewHooks().addToRecentFileList(path);
        return nullptr;
    }
    ProjektInfo* pi = ImportAudioFile(nullptr, path.c_str(), 0, nullptr, 1, 0);
    const bool aborted = !KeepRunning;
    KeepRunning = 1;
    if (!pi) return nullptr;
    if (target && IsVirtualProject(target) && !IsWaveView(target) && !ActsAsWave(target) && GI) {
        // Into the arrangement as an object; the wave project stays hidden.
        InsertAtTargetCursor(pi, target);
        UpdateProjectCaption(target);
    } else {
        ShowWindowOf(pi, 1);
    }
    if (!aborted && GetViewHooks().addToRecentFileList) GetViewHooks().addToRecentFileList(path);
    return pi;
}

ProjektInfo* LoadVirtualProject() {
    std::string path;
    if (!ChooseFile(false, LoadResString(21481, "Load Virtual Project ..."),
                    LoadResString(21482, "Virtual Projects (*.vip)|*.vip|All Files (*.*)|*.*||"), "", "", &path))
        return nullptr;
    // By content: a project loads, an edit list or a session opens as it would from
    // the command line.
    const plat::vst::UserOpensFiles user(plat::os::ToWindowsPath(path));
    return OpenFileByType(path, 1, 0, nullptr, nullptr, 0);
}

ProjektInfo* LoadHdWaveProject(ProjektInfo*) {
    std::string path;
    if (!ChooseFile(false, LoadResString(21484, "Load Wave Project..."),
                    "HD-Wave-Projects (*.hdp)|*.hdp;*.hmp;*.hap|All Files (*.*)|*.*||", "", "", &path))
        return nullptr;
    ProjektInfo* pi = OpenWaveProjectFile(path, 2, nullptr, 0);
    ShowWindowOf(pi, 1);
    return pi;
}

ProjektInfo* LoadRamProject(ProjektInfo*) {
    std::string path;
    if (!ChooseFile(false, "Load RAM Project...", "RAM-Wave-Projects (*.rap)|*.rap|All Files (*.*)|*.*||", "", "", &path))
        return nullptr;
    ProjektInfo* pi = OpenWaveProjectFile(path, 1, nullptr, 0);
    ShowWindowOf(pi, 1);
    return pi;
}

std::vector<std::string> ReadPlaylist(const std::string& pathIn) {
    std::vector<std::string> out;
    const std::string path = plat::os::ToWindowsPath(pathIn);
    plat::os::File f;
    if (!f.Open(plat::os::ToLocalPath(path), plat::os::OpenMode::Read)) return out;
    std::string folder;
    SplitDirAndFileName(path, &folder, nullptr);
    int64_t pos = 0;
    const int64_t size = f.Size();
    while (pos < size) {
        char buf[260];
        const int64_t n = f.ReadAt(pos, buf, sizeof buf);
        if (n <= 0) break;
        int64_t cr = -1;
        for (int64_t i = 0; i < n; ++i)
            if (buf[i] == '\r') {
                cr = i;
                break;
            }
        if (cr < 0) break;  // no CR within 260 bytes: the line is not used
        std::string line(buf, static_cast<size_t>(cr));
        pos += cr + 1;
        if (pos < size && cr + 1 < n && buf[cr + 1] == '\n') ++pos;
        while (!line.empty() && line.front() == '\n') line.erase(line.begin());
        if (line.empty() || strncasecmp(line.c_str(), "#EXT", 4) == 0) continue;
        const bool absolute = line.find(':') != std::string::npos || line[0] == '\\' || line[0] == '/';
        out.push_back(absolute ? plat::os::ToWindowsPath(line) : folder + line);
    }
    return out;
}

void DropFilesAt(ProjektInfo* pi, const std::vector<std::string>& files, int32_t x, int32_t y) {
    if (!pi) return;
    SampleInfo* trackRec = nullptr;
    TrackDisplay* d = TrackDisplayFromPoint(pi, x, y, &trackRec);
    int32_t track = d ? TrackFromPoint(pi, x, y) : -1;
    bool insert = track >= 0 && IsVirtualProject(pi) && !IsWaveView(pi);
    int32_t position = d ? PixelToSample(d, x) : 0;
    std::vector<std::string> all;
    for (const std::string& f : files) {
        if (UpperExt(f) == ".M3U") {
            for (const std::string& p : ReadPlaylist(f)) all.push_back(p);
        } else {
            all.push_back(f);
        }
    }
    // The files dropped are the user's own choice; those a dropped playlist names are not.
    std::vector<std::string> dropped;
    for (const std::string& f : files) dropped.push_back(plat::os::ToWindowsPath(f));
    const plat::vst::UserOpensFiles user(dropped);
    for (const std::string& f : all) {
        const std::string path = plat::os::ToWindowsPath(f);
        const int32_t type = TypeOf(path);
        if (type < 0 || !(IsAudioType(type) || IsProjectType(type) || type == FT_MIDI || type == kTypeOldHdp ||
                          type == kTypeHdp || type == kTypeOldRap || type == kTypeRap)) {
            // Anything else dropped itself may be a plug-in library.
            if (plat::vst::UserOpensFile(path) && GetTrackMenuHooks().registerPluginFile)
                GetTrackMenuHooks().registerPluginFile(path);
            continue;
        }
        ProjektInfo* r = nullptr;
        if (IsAudioType(type) || type == kTypeOldHdp || type == kTypeHdp || type == kTypeOldRap || type == kTypeRap) {
            r = insert ? LoadAudioFile(pi, 0, path.c_str(), 0, 1, 1) : OpenFileByType(path, 1, 1, nullptr, nullptr, 0);
        } else if (IsProjectType(type)) {
            OpenFileByType(path, 1, 1, nullptr, nullptr, 0);
            insert = false;
            continue;
        } else if (type == FT_MIDI) {
            // Dropped on a track of an arrangement: MIDI objects from that track on at
            // the drop position; elsewhere the MIDI project in its own window.
            if (insert) ImportMidiFile(path, pi, position, track);
            else OpenFileByType(path, 1, 1, nullptr, nullptr, 0);
            continue;
        } else {
            continue;
        }
        if (!insert || !r || !IsWaveProject(r)) continue;
        // The dropped wave project is the active one, its whole length the range.
        GI->gi_FocusProject = r;
        GI->gi_CurrentProject = r;
        r->pi_RangeInfo.ri_Left = 0;
        r->pi_RangeInfo.ri_Right = r->pi_Length;
        int32_t placed = track;
        PlayListEntry* o = InsertWaveObject(pi, position, track, 0xC0C0C0, 0x804000, 0, "", 1, &placed, 1, 0);
        GI->gi_CurrentProject = pi;
        if (!o) continue;
        position = o->ple_EndZeit;
        // Each placed file is one step to undo, and the object's listeners hear of it.
        CreateUndoProjekt(pi, kUndoTextDroppedFile, 0, 0);
        NotifyObjectChanged(pi, o, 1);
    }
    UpdateProjectCaption(pi);
    UpdateProjectWindow(pi, 1);
}

void DropFilesOnProject(ProjektInfo* pi, pw::HWND, pw::HDROP drop) {
    if (!drop) return;
    std::vector<std::string> files;
    const pw::UINT n = pw::DragQueryFile(drop, 0xFFFFFFFF, nullptr, 0);
    for (pw::UINT i = 0; i < n; ++i) files.push_back(pw::DragQueryFileString(drop, i));
    pw::POINT pt{};
    pw::DragQueryPoint(drop, &pt);
    pw::DragFinish(drop);
    DropFilesAt(pi, files, pt.x, pt.y);
}
