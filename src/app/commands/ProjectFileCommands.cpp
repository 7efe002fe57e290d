// The File menu's project commands served by the storage and conversion engines.
#include "app/commands/ProjectFileCommands.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <vector>

#include "app/dialogs/AudioFormatDialogs.h"
#include "app/dialogs/FileDialogs.h"
#include "app/housekeeping/RemoveUnused.h"
#include "app/projects/LinkProjects.h"
#include "edit/destructive/ChannelConvert.h"
#include "edit/wave/CompleteSave.h"
#include "edit/destructive/DestructiveEdits.h"
#include "edit/objects/ObjectLookup.h"
#include "edit/wave/ProjectRename.h"
#include "edit/wave/RemoveUnused.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "platform/win/windows/Messages.h"
#include "engine/files/Paths.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "audio/sync/SyncState.h"
#include "view/arrangement/ViewState.h"
#include "midi/MidiBounce.h"
#include "midi/MidiFileImport.h"
#include "midi/MidiProject.h"
#include "platform/os/files/File.h"
#include "platform/os/files/Path.h"
#include "storage/open/EdlImport.h"
#include "storage/project/LoadSave.h"
#include "storage/wave/SampleIo.h"
#include "view/arrangement/ProjectCaption.h"
#include "view/arrangement/Qor4Doc.h"
#include "view/commands/DocRules.h"

namespace {

// The project's own name with another extension, in its folder.
std::string BesideProject(ProjektInfo* pi, const char* extension) {
    std::string path;
    JoinPath(pi->pi_Folder, pi->pi_Name, &path);
    SetFileExtension(&path, extension, 1);
    return path;
}

// The bytes of one frame of a track as it stores its values.
int32_t StoredFrameBytes(const SampleInfo* si) {
    return std::max(1, si->si_ElementBytes) * std::max(1, si->si_Channels);
}

void ReportFailure(const std::string& path, const std::string& why) {
    char text[1400];
    std::snprintf(text, sizeof text, "Can't write the file\n%s\n%s", path.c_str(), why.c_str());
    ShowMessage(text, plat::win::MB_OK | plat::win::MB_ICONSTOP);
}

// "Export as Dump...": the sample data without a header.
void ExportDump(ProjektInfo* pi) {
    std::string path = BesideProject(pi, ".RAW");
    if (!SelectFileTitled(true, "Export as Dump...", "Raw PCM Files (*.raw)|*.raw|All Files (*.*)|*.*||", "", &path))
        return;
    std::string problem;
    if (!WriteProjectDump(pi, path, &problem)) ReportFailure(path, problem);
}

// "Export MIDI file...": the MIDI project, or the virtual project's MIDI objects.
void ExportMidiFile(ProjektInfo* pi) {
    std::string path = BesideProject(pi, ".MID");
    if (!SelectFileTitled(true, "Export MIDI file...", "MIDI Files (*.mid)|*.mid|All Files (*.*)|*.*||", "", &path))
        return;
    std::string problem;
    if (pi->pi_Kind == 2) {
        // A virtual project's MIDI objects are rendered as they play (loops unrolled,
        // maps applied, muted tracks left out) into one MIDI project that is written
        // at the project's tempo; the rendering is dropped afterwards.
        ProjektInfo* bounced = BounceAllMidi(pi, false, -1, {});
        const int written = bounced ? ExportMidi(path, bounced, pi->pi_Tempo, &problem) : 0;
        DeleteUnusedMidiSubProjects(pi);
        if (!written) ReportFailure(path, problem.empty() ? "The MIDI objects play no events to write." : problem);
        return;
    }
    if (!ExportMidi(path, pi, 0.0, &problem)) {
        ReportFailure(path, problem.empty() ? "The MIDI project holds no events to write." : problem);
        return;
    }
    // The project now names the written file.
    UpdateProjectCaption(pi);
}

// "Save Object...": the selected objects (all objects when none is selected) as an
// object file.
void SaveObjects(ProjektInfo* pi) {
    if (!IsVirtualProject(pi)) return;
    std::vector<PlayListEntry*> selected, all;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
            if (o->ple_Kind != PLE_OBJECT) continue;
            all.push_back(o);
            if (o->ple_Flags & PLE_SELECTED) selected.push_back(o);
        }
    const std::vector<PlayListEntry*>& objects = selected.empty() ? all : selected;
    if (objects.empty()) return;
    std::string path = BesideProject(pi, ".OBJ");
    if (!SelectFileTitled(true, "Save Object...", "Object Files (*.obj)|*.obj|All Files (*.*)|*.*||", "", &path))
        return;
    SetFileExtension(&path, ".OBJ", 1);
    if (!SaveObjectFile(pi, path, objects)) ReportFailure(path, "The objects could not be written.");
}

// "Save Project as EDL..": the arrangement as an edit list.
void SaveAsEdl(ProjektInfo* pi) {
    if (!IsVirtualProject(pi)) return;
    std::string path = BesideProject(pi, ".EDL");
    if (!SelectFileTitled(true, "Save Project as EDL..", "EDL Files  (*.edl)|*.edl|All Files (*.*)|*.*||", "", &path))
        return;
    SetFileExtension(&path, ".EDL", 1);
    std::string problem;
    if (!WriteEdlFile(pi, path, &problem)) ReportFailure(path, problem);
}

// "Object (*.OBJ)...": an object file's objects into the project, at the range's left
// edge on its first track.
void OpenObjectFile(ProjektInfo* pi) {
    if (!IsVirtualProject(pi)) return;
    std::string path = BesideProject(pi, ".OBJ");
    if (!SelectFileTitled(false, "Open Object File...", "Object Files (*.obj)|*.obj|All Files (*.*)|*.*||", "", &path))
        return;
    if (ImportObjectFile(pi, path)) UpdateProjectWindow(pi, 1);
}

// "Remove unused Samples" of one wave project.
void RemoveUnusedOfWave(ProjektInfo* pi) {
    if (!IsWaveProject(pi)) return;
    pi->pi_Flags2 &= ~0x20000u;
    if (RunRemoveUnusedDialog(pi) != 1 || (pi->pi_Flags2 & 0x20000u)) return;
    KeepRunning = 1;
    RemoveUnusedSamples(pi);
    UpdateProjectCaption(pi);
}

}  // namespace

int WriteProjectDump(ProjektInfo* wave, const std::string& path, std::string* problem) {
    std::vector<SampleInfo*> tracks;
    for (SampleInfo* t = wave ? HeadOf<SampleInfo>(&wave->pi_TrackList) : nullptr; t; t = NextOf(t)) tracks.push_back(t);
    if (tracks.empty()) {
        if (problem) *problem = "The project has no sample data.";
        return 0;
    }
    std::vector<int32_t> frameBytes;
    int64_t frames = INT64_MAX;
    for (SampleInfo* t : tracks) {
        frameBytes.push_back(StoredFrameBytes(t));
        frames = std::min(frames, SampleDataBytes(t) / std::max(1, frameBytes.back()));
    }
    const std::string local = plat::os::ToLocalPath(path);
    const std::string temp = local + ".part";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) {
        if (problem) *problem = std::strerror(errno);
        return 0;
    }
    constexpr int64_t kChunk = 16384;
    std::vector<std::vector<uint8_t>> in(tracks.size());
    std::vector<uint8_t> out;
    bool ok = true;
    for (int64_t at = 0; at < frames && ok; at += kChunk) {
        const int64_t n = std::min(kChunk, frames - at);
        size_t outFrame = 0;
        for (size_t i = 0; i < tracks.size() && ok; ++i) {
            in[i].resize(static_cast<size_t>(n * frameBytes[i]));
            ok = ReadSampleBytes(tracks[i], at * frameBytes[i], in[i].data(), static_cast<int64_t>(in[i].size())) == 1;
            outFrame += static_cast<size_t>(frameBytes[i]);
        }
        if (!ok) break;
        // The frames of the tracks side by side, in track order.
        out.resize(static_cast<size_t>(n) * outFrame);
        uint8_t* w = out.data();
        for (int64_t k = 0; k < n; ++k)
            for (size_t i = 0; i < tracks.size(); ++i) {
                const size_t fb = static_cast<size_t>(frameBytes[i]);
                std::copy_n(in[i].data() + static_cast<size_t>(k) * fb, fb, w);
                w += fb;
            }
        ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    }
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(temp.c_str(), local.c_str()) != 0) {
        std::remove(temp.c_str());
        if (problem) *problem = ok ? "The file cannot be replaced." : "The sample data could not be read or written.";
        return 0;
    }
    return 1;
}

// The wave project a plain virtual project's manager opens for: the source of its first
// selected object; none without a selection or for a MIDI or special source.
static ProjektInfo* BroadcastSourceOfSelection(ProjektInfo* pi) {
    PlayListEntry* o = GetFirstSelectedObject(pi);
    ProjektInfo* source = o ? o->ple_Source : nullptr;
    if (!source || !IsWaveProject(source) || (source->pi_SampleFlags & SF_MIDI)) return nullptr;
    return source;
}

bool BroadcastManagerAvailable(ProjektInfo* pi) {
    if (!pi) return false;
    if (!IsVirtualProject(pi)) return true;
    if (pi->pi_Flags & PF_ONEWAVEVIEW) return pi->pi_ShownWave != nullptr;
    return BroadcastSourceOfSelection(pi) != nullptr;
}

// "Broadcast Wave Manager...": a plain virtual project opens it for the source of its
// first selected object, a one-wave view for the wave it shows (whose changes count
// as the view's), a wave project for itself.
void BroadcastManagerCommand(ProjektInfo* pi) {
    if (IsVirtualProject(pi) && !(pi->pi_Flags & PF_ONEWAVEVIEW)) {
        ProjektInfo* source = BroadcastSourceOfSelection(pi);
        if (!source) return;
        ShowBroadcastWaveManager(source, pi);
    } else if (IsVirtualProject(pi)) {
        ProjektInfo* wave = pi->pi_ShownWave;
        if (!wave) return;
        const int32_t before = wave->pi_ChangeCount;
        ShowBroadcastWaveManager(wave, pi);
        if (wave->pi_ChangeCount != before) {
            ++pi->pi_ChangeCount;
            UpdateProjectCaption(pi);
        }
    } else {
        ShowBroadcastWaveManager(pi, nullptr);
    }
}

void RunProjectFileCommand(ProjektInfo* pi, uint32_t command) {
    if (!pi) return;
    switch (command) {
        case 33004: ExportDump(pi); return;
        case 33530: ExportMidiFile(pi); return;
        case 33203: SaveCompleteProjektIn(pi); return;
        case 33373: case 33171: case 33173: SaveObjects(pi); return;
        case 32912:
            if (IsVirtualProject(pi)) SplitVipSources(pi);
            else SplitToMonoProjekts(pi);
            return;
        case 33374: OpenObjectFile(pi); return;
        case 33503: SaveAsEdl(pi); return;
        case 32913: MonoJoinPendingLeft() = pi; return;  // the status bar asks for the second window
        case 32915: ConvertToOneMono(pi); return;
        case 32916: ConvertToLRWave(pi); return;
        case 33600: BroadcastManagerCommand(pi); return;
        case 33367: {
            // The float rescale works on the wave project itself (a one-wave view's wave).
            ProjektInfo* wave = IsVirtualProject(pi) ? ((pi->pi_Flags & PF_ONEWAVEVIEW) ? pi->pi_ShownWave : nullptr) : pi;
            if (wave && CheckProjectWritable(wave, 1, 0)) RescaleFloatProject(wave);
            return;
        }
        default: return;
    }
}

void RunProjectDialogCommand(ProjektInfo* pi, uint32_t command) {
    if (!pi) return;
    switch (command) {
        case 32908:
            if (RenameProjekt(pi)) UpdateProjectCaption(pi);
            return;
        case 33017: RemoveUnusedOfWave(pi); return;
        case 39720: LinkProjectsCommand(pi); return;
        default: return;
    }
}
