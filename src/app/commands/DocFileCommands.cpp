// The File, Tools, Offline Effects and Track commands of the document, and the
// remaining file, CD, export, section and marker commands.
#include "app/commands/DocFileCommands.h"
#include "app/video/VideoWindow.h"
#include "engine/projects/MediaLinkSettings.h"
#include "app/cd/CdCommands.h"
#include "app/housekeeping/CollectFiles.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "app/commands/DocCommandHooks.h"
#include "app/commands/ProjectFileCommands.h"
#include "app/projects/BarDefinitions.h"
#include "app/projects/RangeEditor.h"
#include "app/offline/OfflineCommands.h"
#include "mixer/effects/EffectRouting.h"
#include "mixer/routing/MixerSetup.h"
#include "app/shell/DocTemplate.h"
#include "app/record/InputMonitoring.h"
#include "app/shell/MainFrame.h"
#include "app/shell/Qor4App.h"
#include "app/settings/Settings.h"
#include "app/options/SystemOptions.h"
#include "audio/devices/AudioUnits.h"
#include "audio/devices/OutputDevices.h"
#include "audio/play/PlayControl.h"
#include "audio/record/RecordRun.h"
#include "audio/record/RecordUnits.h"
#include "audio/sync/SyncState.h"
#include "edit/markers/DisplaySections.h"
#include "edit/markers/MarkerLists.h"
#include "edit/wave/OneTrackView.h"
#include "edit/destructive/RangeCommands.h"
#include "edit/wave/RemoveUnused.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/files/Paths.h"
#include "engine/base/Progress.h"
#include "engine/projects/Registry.h"
#include "platform/os/files/Path.h"
#include "platform/win/frame/Menu.h"
#include "platform/win/backend/Shell.h"
#include "view/editing/ClipCommands.h"
#include "view/commands/DocRules.h"
#include "view/commands/EditRules.h"
#include "view/commands/ToolCommands.h"
#include "view/arrangement/ProjectCaption.h"
#include "view/arrangement/Qor4Doc.h"
#include "view/arrangement/RangeSetting.h"
#include "view/arrangement/SectionZoom.h"
#include "view/arrangement/StorageBridge.h"
#include "view/arrangement/ViewState.h"

// The storage layer's channel records of a multi-output track (ProjectChunks).
int SetTrackChannels(SampleInfo* track, int32_t count);

namespace pw = plat::win;

namespace {
// Each hook in the returned record may be null, so the code below tests a hook before it calls it
// and falls back to the default the header names.
DocCommandHooks& H() { return GetDocCommandHooks(); }
// Waiting for sync counts as recording, so entries that test this are already disabled before the
// recording itself runs.
bool RecordingNow() { return Recording != 0 || WaitingForSync != 0; }
// A one-track view is ruled out explicitly, because commands that work on the arrangement must not
// take the view of a single wave for a project of its own.
bool Plain(ProjektInfo* pi) { return IsVirtualProject(pi) && !IsWaveView(pi); }
bool WaveOrShown(ProjektInfo* pi) { return IsWaveProject(pi) || IsWaveView(pi); }
// Needs both a first track and a length above zero, so a project with tracks but length 0 counts
// as empty. Null is allowed and gives false.
bool HasContent(ProjektInfo* pi) { return pi && HeadOf<SampleInfo>(&pi->pi_TrackList) != nullptr && pi->pi_Length > 0; }
// The wave project a command with "wave view" works on: the project itself or the
// one its one-track view shows.
ProjektInfo* WaveOf(ProjektInfo* pi) { return IsWaveView(pi) ? pi->pi_ShownWave : pi; }
// A null project or one without tracks gives 0, which matches neither of the widths tested below
// (16 and 32), so those entries stay disabled.
int32_t FirstTrackBits(ProjektInfo* pi) {
    SampleInfo* t = pi ? HeadOf<SampleInfo>(&pi->pi_TrackList) : nullptr;
    return t ? t->si_Bits : 0;
}
// Sums the channels over the tracks, counting a track with a channel count of 0 as one. SF_STEREO
// overrides the sum: a single track with count 1 gives 2 when the flag is set and 1 when it is
// not. Null gives 0.
int32_t Channels(ProjektInfo* pi) {
    if (!pi) return 0;
    int32_t n = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) n += std::max(1, t->si_ChannelCount);
    return (pi->pi_SampleFlags & SF_STEREO) ? 2 : n;
}
bool WritableWave(ProjektInfo* pi) { return EnableForWritableWaveProject(pi) && HasContent(pi); }
// Stops at the first track whose object list is not empty. The project must not be null, since its
// track list is read without a test.
bool HasObjects(ProjektInfo* pi) {
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        if (HeadOf<PlayListEntry>(&t->si_ObjectList)) return true;
    return false;
}
// The tracks form a linked list, so the index is turned into a track by counting from the head. An
// index below 0 or past the last track gives null, and callers that read the track must test for
// that.
SampleInfo* CurrentTrack(ProjektInfo* pi) {
    const int32_t index = GetCurrentTrackIndex(pi);
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++i)
        if (i == index) return t;
    return nullptr;
}
// Takes the first AUX track with more than two channels; a stereo AUX bus with a count of 2 is
// passed over. Both the surround bus and the surround AUX commands take their channel count from
// this track.
SampleInfo* SurroundAuxBus(ProjektInfo* pi) {
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        if ((t->si_BusFlags & ROUTE_AUX) && t->si_ChannelCount > 2) return t;
    return nullptr;
}
// A track counts once if it has at least one bit of kind set. Callers add 1 to the result to ask
// about the bus they are going to create.
int32_t CountBusses(ProjektInfo* pi, uint32_t kind) {
    int32_t n = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) n += (t->si_BusFlags & kind) ? 1 : 0;
    return n;
}
// RunProcessingCommand is offered the command first, and the projectDialog hook gets only what it
// did not take. Reversing the order would let the hook answer commands that are carried out there.
void Dialog(ProjektInfo* pi, uint32_t command) {
    if (RunProcessingCommand(pi, command)) return;
    if (H().projectDialog) H().projectDialog(pi, command);
}
// Same order as Dialog, but what is left over goes to the fileCommand hook, so choosing between
// the two helpers decides which subsystem receives a command.
void FileCommand(ProjektInfo* pi, uint32_t command) {
    if (RunProcessingCommand(pi, command)) return;
    if (H().fileCommand) H().fileCommand(pi, command);
}
void Cd(ProjektInfo* pi, uint32_t command) {
    if (H().cdCommand) H().cdCommand(pi, command);
}
void Mixer(ProjektInfo* pi, uint32_t command) {
    if (H().mixerCommand) H().mixerCommand(pi, command);
}
// Without the hook the state is 1: bit 0 set means enabled, bit 1 clear means not ticked.
int MixerState(ProjektInfo* pi, uint32_t command) {
    return H().mixerCommandState ? H().mixerCommandState(pi, command) : 1;
}
// The monitoring object is built before the hook runs and lives until the function ends, so its
// exit work follows the bounce, also when the hook throws.
void Bounce(ProjektInfo* pi, uint32_t command, int32_t mode) {
    RestartInputMonitoringOnExit monitoring(pi);
    if (H().bounceCommand) H().bounceCommand(pi, command, mode);
}

// ---- tables ----
struct ExportEntry {
    uint32_t id;
    ExportKind kind;
};
// Several menu ids share one kind, for example 33003 and 33518 both map to EXPORT_WAV. The id is
// therefore handed to the exporter together with the kind, so that it can still tell the entries
// apart.
constexpr ExportEntry kExports[] = {{33003, EXPORT_WAV}, {33518, EXPORT_WAV},          {33555, EXPORT_MP3},
                                    {33809, EXPORT_MP3}, {33269, EXPORT_MPEG},         {33554, EXPORT_WINDOWS_MEDIA},
                                    {33726, EXPORT_REAL_AUDIO}, {33559, EXPORT_AIFF}, {33558, EXPORT_AIFF},
                                    {39688, EXPORT_OGG}};

struct EffectEntry {
    uint32_t id;
    // The subkind carries information only in rows of kind 200; the other rows hold 0.
    int32_t kind, subkind;
};
// Maps a menu id to the arguments of ApplyOfflineEffect: 33053 becomes kind 200 with subkind 4,
// 32873 becomes kind 1 with subkind 0. An id listed here is handled before the switch in
// DocFileCommand and never reaches a case there.
constexpr EffectEntry kEffects[] = {
    {32873, 1, 0},    {32998, 2, 0},    {33053, 200, 4},  {33982, 200, 76}, {33867, 69, 0},  {39706, 200, 83},
    {32919, 39, 0},   {33276, 31, 0},   {33277, 200, 30}, {32918, 200, 25}, {226, 32, 0},    {33309, 34, 0},
    {33322, 35, 0},   {33323, 200, 36}, {33992, 200, 84}, {33260, 10, 0},   {33197, 8, 0},   {33257, 9, 0},
    {33368, 38, 0},   {33241, 5, 0},   {32999, 3, 0}};

// The destructive wave edits of the Offline Effects menu that check the wave project
// (or the shown one) first.
constexpr uint32_t kWaveEdits[] = {32871, 32872, 32870, 33264, 33265, 32867, 32868, 32869};

// Mixer commands of the track popups that only the mixer carries out.
constexpr uint32_t kMixerCommands[] = {33882, 33883, 33887, 39798, 39799, 39792, 39793, 39795, 39796,
                                       39797, 33878, 33885, 33886, 33869, 33876, 33877, 33870, 33864, 33865};

// Linear search that works for any table whose rows have an id member. The result points into the
// table itself, so it stays valid as long as the table does; null means the id is not listed.
template <typename T, size_t N>
const T* Find(const T (&table)[N], uint32_t id) {
    for (const T& e : table)
        if (e.id == id) return &e;
    return nullptr;
}
bool In(const uint32_t* b, const uint32_t* e, uint32_t id) { return std::find(b, e, id) != e; }

// "Remove unused Samples".
void RemoveUnusedCommand(ProjektInfo* pi) {
    // Playback stops before the kind of project is looked at, so it also ends when the command
    // then finds nothing it may do.
    StopPlay(1);
    RestartInputMonitoringOnExit monitoring(pi);
    if (IsWaveProject(pi)) {
        // A wave project flagged SF_MIDI, one with a read-only source or one with bit 0 of
        // pi_Flags set is left alone, and this function shows no message for it.
        if (!(pi->pi_SampleFlags & SF_MIDI) && !IsProjectSourceReadOnly(pi) && !(pi->pi_Flags & 1)) Dialog(pi, 33017);
        return;
    }
    if (!IsVirtualProject(pi)) return;
    RemoveUnusedSamplesCommand();
    // Counted as a change whatever RemoveUnusedSamplesCommand did, since no result is looked at.
    // The count is raised before the caption is refreshed, so the caption is built from the new
    // state.
    pi->pi_ChangeCount++;
    UpdateProjectCaption(pi);
    ShowMessageRes(676, 0);
}

// "Sampledata / 2".
void HalveCommand(ProjektInfo* pi) {
    // A virtual project is finished in this branch, including the case where read-only objects
    // refuse the command. Everything below deals with a wave project.
    if (IsVirtualProject(pi)) {
        if (CheckNoReadOnlyObjects(pi)) HalveVirtualProjectData(pi);
        return;
    }
    if (!CheckProjectWritable(pi, 1, 0)) return;
    // Halving changes the wave data itself, so every virtual project is searched for objects that
    // play from this wave, and the first one found ends the command with a message. One-track
    // views are exempt, otherwise the view of a wave would block the wave's own edit.
    if (GI)
        for (ProjektInfo* v = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects); v; v = NextOf(v))
            for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t))
                for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
                    if (o->ple_Source == pi && !IsWaveView(v)) {
                        ShowMessageRes(21257, 0);
                        return;
                    }
    FileCommand(pi, 32952);
}

// Inserts one track and marks it as a bus. The channels argument counts only when mode contains
// INT_SURROUND; otherwise -1 is passed on and the argument is ignored. Returns null when no track
// was inserted, and then neither flags nor window are touched.
SampleInfo* NewBusTrack(ProjektInfo* pi, uint32_t mode, int32_t channels, uint32_t route) {
    SampleInfo* t = InsertNewTracks(pi, mode, 1, (mode & INT_SURROUND) ? channels : -1);
    if (t) {
        // The route bit is added with OR so that bus flags the new track already has are kept.
        t->si_BusFlags |= route;
        // The channel records are limited to 1 to 6: a count of 8 is stored as 6, a count of 0 as
        // 1.
        if (mode & INT_SURROUND) SetTrackChannels(t, std::clamp(channels, 1, 6));
        UpdateProjectWindow(pi, 0);
    }
    return t;
}

// The explorer of a folder beside the main window.
void ExploreFolder(const std::string& windowsFolder) {
    // AddBackslash changes its string in place, so it works on a copy. An empty setting returns
    // before that and opens nothing.
    std::string f = windowsFolder;
    if (f.empty()) return;
    AddBackslash(&f);
    pw::ShellOpen(plat::os::ToLocalPath(f));
}
}  // namespace

// ---- accessors and operations ----

RangeInfo* GetProjectRange(ProjektInfo* pi) { return pi ? &pi->pi_RangeInfo : nullptr; }

// Any stored value of 0 or below gives section 0, so -1 and a null project both do. Callers can
// use the result as an index without testing for a negative one.
int32_t GetActiveSectionIndex(const ProjektInfo* pi) { return pi && pi->pi_CurrentDisplay > 0 ? pi->pi_CurrentDisplay : 0; }

// Null, a running or waiting recording and MIDI projects are refused first; after that a virtual
// project always qualifies and a wave project has to pass its own test.
bool WaveExportEnabled(ProjektInfo* pi) {
    if (!pi || RecordingNow() || IsMidiProject(pi, false, true)) return false;
    return IsVirtualProject(pi) || EnableForWaveProject(pi);
}

// A virtual project qualifies whatever its tracks hold, because it is rendered to a temporary wave
// first. A wave project is written from its own data and therefore needs 32-bit samples in its
// first track.
bool FloatExportEnabled(ProjektInfo* pi) {
    if (IsVirtualProject(pi)) return true;
    return IsWaveProject(pi) && FirstTrackBits(pi) == 32;
}

// A virtual project is first rendered into a temporary project and that one is written; a wave
// project is written directly. The return value is that of the exportFloat hook, or 0 when the
// export is refused, cannot be rendered or has no hook.
int ExportFloatProject(ProjektInfo* pi, int32_t bits, int aiff) {
    if (!FloatExportEnabled(pi)) return 0;
    const bool virt = IsVirtualProject(pi);
    RestartInputMonitoringOnExit monitoring(pi);
    ProjektInfo* source = pi;
    if (virt) {
        // Without the hook, or when the rendering fails, there is no source, so the export ends
        // here with nothing to dispose of.
        source = H().bounceForExport ? H().bounceForExport(pi, 1) : nullptr;
        if (!source) return 0;
    }
    int ok = 0;
    // The temporary project belongs to this function until it is discarded. An exception from the
    // writer would leave it behind, so it is discarded here as well before the exception is passed
    // on.
    try {
        // The name comes from pi and not from source, so the file is named after the user's
        // project and not after the temporary one.
        if (H().exportFloat) ok = H().exportFloat(source, bits, pi->pi_Name, aiff);
    } catch (...) {
        if (virt && H().discardBounce) H().discardBounce(source);
        throw;
    }
    // Only a rendered source may be discarded. For a wave project source is pi itself, the project
    // the user still has open.
    if (virt && H().discardBounce) H().discardBounce(source);
    return ok;
}

void ActivateNextSection(ProjektInfo* pi) {
    if (!pi || pi->pi_Displays < 2) return;
    // The index stops at the last section instead of wrapping round. With 3 sections and section 2
    // active, min(3, 2) gives 2, which equals the current one, so nothing is activated.
    const int32_t next = std::min(GetActiveSectionIndex(pi) + 1, pi->pi_Displays - 1);
    if (next != pi->pi_CurrentDisplay) SetActiveDisplay(pi, next);
}

void ActivatePreviousSection(ProjektInfo* pi) {
    // Section 0 is the lower end: there is no wrap to the last section, and a project with fewer
    // than two sections ignores the command.
    if (!pi || pi->pi_Displays < 2 || GetActiveSectionIndex(pi) <= 0) return;
    SetActiveDisplay(pi, GetActiveSectionIndex(pi) - 1);
}

int SaveProjectAsTemplate(ProjektInfo* pi) {
    if (!Plain(pi)) return 0;
    std::string folder;
    JoinPath(plat::os::ProgramFolderWin(), "Templates\\", &folder);
    CreateFolderPath(folder);
    // The save call below gets only the project name, so the target folder has to be in pi_Folder
    // before it. snprintf cuts a path that is too long for the field and still terminates it.
    std::snprintf(pi->pi_Folder, sizeof pi->pi_Folder, "%s", folder.c_str());
    return SaveProjectAs(pi, 0, 0, pi->pi_Name);
}

// count is the number of busses there would be after the change, not the present number. Without a
// hook every count is allowed.
int CheckBusLimit(ProjektInfo* pi, int32_t count, uint32_t kind) {
    return H().checkBusLimit ? H().checkBusLimit(pi, count, kind) : 1;
}

void ToggleTrackBus(ProjektInfo* pi, uint32_t kind) {
    SampleInfo* t = CurrentTrack(pi);
    // Track 0 cannot be turned into a bus, and a wave project or a one-track view has no bus
    // tracks to switch.
    if (!t || GetCurrentTrackIndex(pi) == 0 || WaveOrShown(pi)) return;
    // The limit is asked only when the flag is being switched on; removing it lowers the count.
    // With three AUX tracks present, switching on a fourth asks for 4.
    if (!(t->si_BusFlags & kind) && !CheckBusLimit(pi, CountBusses(pi, kind) + 1, kind)) return;
    t->si_BusFlags ^= kind;
    pi->pi_ChangeCount++;
    // The mixer is told after the flag has flipped, so its hook finds the track in the new state.
    // The id it gets is that of the menu entry for the same kind: 33830 for ROUTE_BUS, otherwise
    // 33831.
    Mixer(pi, kind == ROUTE_BUS ? 33830 : 33831);
    UpdateProjectWindow(pi, 0);
}

int32_t GetSpeakerCount(ProjektInfo* pi) { return H().getSpeakerCount ? H().getSpeakerCount(pi) : 6; }

SampleInfo* InsertSurroundBusTrack(ProjektInfo* pi) {
    if (!pi || WaveOrShown(pi)) return nullptr;
    // An existing surround AUX bus sets the channel count, so the new bus matches it and the
    // project's surround setup is left as it is.
    if (SampleInfo* aux = SurroundAuxBus(pi)) return NewBusTrack(pi, 0x90018, aux->si_ChannelCount, ROUTE_BUS);
    // Surround is switched on before the speaker count is asked for in the next line, so the count
    // is read from a setup that is already active.
    if (SurroundSetup* s = ProjektSurround(pi)) s->SurroundOn = 1;
    return NewBusTrack(pi, 0x9001A, GetSpeakerCount(pi), ROUTE_BUS);
}

void ApplyOfflineEffect(ProjektInfo* pi, int32_t kind, int32_t flags, int32_t subkind) {
    if (H().applyOfflineEffect) H().applyOfflineEffect(pi, kind, flags, subkind);
}

void ShowProjectInformation(ProjektInfo* pi, int32_t templateId) {
    if (H().showProjectInformation) H().showProjectInformation(pi, templateId);
}

void StoreRecallMixerSnapshot(ProjektInfo* pi, int32_t slot) {
    if (H().storeRecallMixerSnapshot) H().storeRecallMixerSnapshot(pi, slot);
}

// A wave project must have exactly two channels as counted by Channels; for other projects one
// selected stereo object is enough.
bool EnableForStereoProcessing(ProjektInfo* pi) {
    if (!EnableForDestructiveEdit(pi)) return false;
    if (IsWaveProject(pi)) return Channels(pi) == 2;
    return CountSelectedStereoObjects(pi) > 0;
}

// The switch is the top bit of the engine flags, the same bit that command 33506 sets through
// SetOptionFlag. The constant has to stay unsigned to match.
bool OriginalToneMode() { return (GetEngineSettings().Flags & 0x80000000u) != 0; }

// ---- File, Tools, Offline Effects and Track ----

bool DocFileCommand(ProjektInfo* pi, uint32_t id, int code, pw::CmdUI* ui) {
    // One function answers both the state query of a menu entry and the command itself. True means
    // the id belongs here, even if the entry is disabled or the command did nothing; false means
    // it was not handled.
    const bool update = code == pw::CN_UPDATE_COMMAND_UI;
    if (update && !ui) return false;
    // The tables are searched before the switch, so adding an id to one of them takes it away from
    // any case of the same number below.
    if (const ExportEntry* e = Find(kExports, id)) {
        if (update) {
            bool on = WaveExportEnabled(pi);
            if (id == 33809) on = on && !(IsWaveProject(pi) && (pi->pi_Flags & 1));
            // This entry replaces the general result instead of narrowing it, so a project that
            // WaveExportEnabled refuses may still be offered here.
            if (id == 33559) on = !RecordingNow() && !IsMidiProject(pi, true, true);
            // No Real Audio writer exists here: the entry is not offered.
            if (e->kind == EXPORT_REAL_AUDIO) on = false;
            ui->Enable(on);
        } else if (H().createExporter) {
            H().createExporter(pi, e->kind, id);
        }
        return true;
    }
    if (const EffectEntry* e = Find(kEffects, id)) {
        // 33323 is the one effect with a stereo condition; the others need only a project that can
        // be edited destructively.
        if (update) ui->Enable(id == 33323 ? EnableForStereoProcessing(pi) : EnableForDestructiveEdit(pi));
        else ApplyOfflineEffect(pi, e->kind, 0, e->subkind);
        return true;
    }
    if (In(std::begin(kWaveEdits), std::end(kWaveEdits), id)) {
        // A one-track view is edited in itself (its wave stays locked while it is shown).
        ProjektInfo* wave = WaveOf(pi);
        if (update) {
            // The same distinction is made for the query and for the command: a one-track view is
            // judged as a view, since its wave is locked while shown and the wave's own test would
            // not fit. Both conditions have to be kept in step.
            ui->Enable(IsWaveView(pi) ? IsEditableWaveView(pi) : EnableForWritableWaveProject(wave));
        } else if (IsWaveView(pi) ? CheckEditableWaveView(pi) : CheckPhysicalProjectWritable(wave)) {
            // Set Zero silences every channel; a one-track view its own range of the wave.
            if (id == 32867) {
                if (IsWaveView(pi)) ClearViewRange(pi, 0);
                else ClearRange(wave, 0);
                UpdateProjectWindow(pi, 1);
            }
            // A one-track view goes in itself: its own range maps into the shown
            // wave through its objects, and the amplitude commands change only the
            // objects' volumes.
            else Dialog(pi, id);
        }
        return true;
    }
    if (In(std::begin(kMixerCommands), std::end(kMixerCommands), id)) {
        if (update) {
            // The mixer's state is the starting point; the lines below can only take the enabling
            // away, never add it.
            const int state = MixerState(pi, id);
            bool on = (state & 1) != 0;
            if (id == 33878 || id == 33869 || id == 33870 || id == 33865) on = on && !WaveOrShown(pi);
            if (id == 33886) on = on && EnableForVirtualProject(pi, true);
            if (id == 33864) on = false;
            // Without the state hook MixerState answers 1, which would enable this entry, so it is
            // switched off explicitly.
            if (id == 33883 && !H().mixerCommandState) on = false;
            ui->Enable(on);
            // The tick is independent of the enabling: state 3 is enabled and ticked, state 2 is
            // ticked but disabled.
            ui->SetCheck((state & 2) ? 1 : 0);
        } else if (id == 33870) {
            // Tools > Mixer Setup...: the project's mixer setup dialog, not for a wave project.
            if (!WaveOrShown(pi)) RunMixerSetupDialog(pi);
        } else {
            Mixer(pi, id);
        }
        return true;
    }
    switch (id) {
        // ---- File ----
        case 33004:
            if (update) ui->Enable(!RecordingNow() && !IsMidiProject(pi, false, true) && EnableForWaveProject(pi));
            else FileCommand(pi, id);
            return true;
        case 33530:
            if (update)
                ui->Enable((IsWaveProject(pi) && (pi->pi_SampleFlags & SF_MIDI) && HasContent(pi)) ||
                           (Plain(pi) && CountMidiSourceObjects(pi) > 0));
            else FileCommand(pi, id);
            return true;
        case 32984:
            if (update) {
                bool on = !RecordingNow() && !IsMidiProject(pi, false, true);
                // A plain virtual project needs at least one selected object. A one-track view is
                // not plain, so it falls to the next branch and is accepted there without a
                // selection.
                if (on && Plain(pi)) on = CountSelectedObjects(pi, 1, 1) > 0;
                else if (on) on = EnableForWaveProject(pi) || IsWaveView(pi);
                ui->Enable(on);
            } else if (H().bounceCommand) {
                H().bounceCommand(pi, id, 0);
            }
            return true;
        case 33203:
            if (update) ui->Enable(!RecordingNow() && EnableForVirtualProject(pi, true));
            else FileCommand(pi, id);
            return true;
        case 33503: case 33173:
            if (update) ui->Enable(EnableForVirtualProject(pi, true));
            else FileCommand(pi, id);
            return true;
        case 33373:
            if (update) ui->Enable(IsVirtualProject(pi) && CountSelectedObjects(pi, 0, 0) > 0);
            else FileCommand(pi, id);
            return true;
        case 33171:
            if (!update) FileCommand(pi, id);
            return true;
        case 33153:
            if (update) ui->Enable(EnableForVirtualProject(pi, true) && IsCdCommandBuilt(id));
            else Cd(pi, id);
            return true;
        case 33871: case 39814:
            // The entry depends only on whether the CD command is built. 39814 is carried out with
            // a null project, so the cdCommand hook must cope with that for this id.
            if (update) ui->Enable(IsCdCommandBuilt(id));
            else Cd(id == 39814 ? nullptr : pi, id);
            return true;
        case 33638:
            if (update) ui->Enable(Plain(pi));
            else SaveProjectAsTemplate(pi);
            return true;
        case 32908:
            if (update) ui->Enable(EnableUnlessReadOnlySource(pi));
            else Dialog(pi, id);
            return true;
        case 32912:
            if (update) {
                ProjektInfo* src = nullptr;
                if (Plain(pi)) {
                    PlayListEntry* o = FindFirstSelectedObject(pi, nullptr);
                    src = o ? o->ple_Source : nullptr;
                }
                // Either the project itself is a writable two-channel wave, or the first selected
                // object of a virtual project plays from a two-channel source. With no selection
                // src stays null and the second way is closed.
                ui->Enable((WritableWave(pi) && Channels(pi) == 2) || (src && Channels(src) == 2));
            } else if (CheckProjectWritable(pi, 1, 0) && (IsVirtualProject(pi) || CheckPhysicalProjectWritable(pi))) {
                FileCommand(pi, id);
            }
            return true;
        case 32913: case 32916:
            if (update) ui->Enable(WritableWave(pi) && Channels(pi) == 1 && !(pi->pi_SampleFlags & 0x80));
            else if (CheckPhysicalProjectWritable(pi)) {
                // The prompt goes to the status line before the command starts, because
                // FileCommand begins the step for which the second window is needed.
                if (id == 32913 && GetMainFrame())
                    GetMainFrame()->SetStatusMessage(LoadResString(319, "Activate the second project window now!"), 0, 0);
                FileCommand(pi, id);
                UpdateProjectWindow(pi, 0);
            }
            return true;
        case 32915:
            if (update) ui->Enable(WritableWave(pi) && Channels(pi) == 2);
            else if (CheckPhysicalProjectWritable(pi)) FileCommand(pi, id), UpdateProjectWindow(pi, 0);
            return true;
        case 39720:
            if (!update) Dialog(pi, id);
            return true;
        case 33538:
            if (!update) RunProcessingCommand(pi, id);
            return true;
        case 32914:
            if (update) {
                ui->Enable(EnableForWritableWaveProject(WaveOf(pi)));
            } else if (CheckPhysicalProjectWritable(WaveOf(pi))) {
                // Built only after the writable check, so a refused command does not touch input
                // monitoring. It covers both the dialog for a wave project and the mode 3 bounce
                // for a one-track view.
                RestartInputMonitoringOnExit monitoring(pi);
                if (IsWaveProject(pi)) Dialog(pi, id);
                else if (H().bounceCommand) H().bounceCommand(pi, id, 3);
            }
            return true;
        case 33262: case 33263:
            // 33262 needs 32-bit samples in the first track, 33263 needs 16-bit ones.
            if (update) ui->Enable(IsWaveProject(pi) && HasContent(pi) && FirstTrackBits(pi) == (id == 33262 ? 32 : 16));
            else if (CheckWaveProjectOrShownWave(pi, 1)) FileCommand(WaveOf(pi), id);
            return true;
        // ---- Tools ----
        case 32960:
            if (update) ui->Enable(!RecordingNow() && Plain(pi));
            else if (CheckVirtualProject(pi) && !IsWaveView(pi)) Bounce(pi, id, 0);
            return true;
        case 35729:
            if (!update && CheckVirtualProject(pi) && !IsWaveView(pi)) Bounce(pi, id, 0);
            return true;
        case 33172: case 33267:
            if (update) {
                bool on = EnableForVirtualProject(pi, true);
                if (id == 33172) on = on && !RecordingNow() && HasObjects(pi);
                ui->Enable(on);
            } else if (CheckVirtualProject(pi)) {
                // The option bit is cleared before either bounce starts, so a setting left from
                // earlier does not reach it. 33172 runs in mode 0, 33267 in mode 1.
                SetOptionFlag(1, 0x10u, false);
                Bounce(pi, id, id == 33172 ? 0 : 1);
            }
            return true;
        case 33017:
            if (update) ui->Enable(!RecordingNow());
            else RemoveUnusedCommand(pi);
            return true;
        case 39758:
            if (update) ui->Enable(H().hasUnusedFreezeData && H().hasUnusedFreezeData());
            else Bounce(pi, id, 0);
            return true;
        case 39789:
            if (update) ui->Enable(Plain(pi) && !RecordingNow());
            else if (Plain(pi)) RunCollectProjectFilesDialog(pi);
            return true;
        case 33754: case 33974: case 33757:
            if (update) {
                // In a menu the entry is removed altogether; where the query has no menu it can
                // only be disabled. Sent as a command, these ids do nothing.
                if (ui->menu) pw::DeleteMenu(ui->menu, id, pw::MF_BYCOMMAND);
                else ui->Enable(false);
            }
            return true;
        case 33280:
            if (!update) ApplyOfflineEffect(pi, 14, 0, 0);
            return true;
        case 33985:
            // Shown for the patcher's older entry and never offered; sent anyway it
            // ends without processing.
            if (update) ui->Enable(false);
            else ApplyOfflineEffect(pi, 22, 0, 0);
            return true;
        case 33993:
            if (update) ui->Enable(WaveOrShown(pi));
            else ApplyOfflineEffect(pi, 23, 0, 0);
            return true;
        case 32972:
            if (!update) RunMediaLinkDialog(pi);
            return true;
        case 34618:
            if (update) ui->Enable(pi != nullptr);
            else if (pi) {
                // The window is shown first and then moved to the time of the project, so the
                // position applies to the video of this project.
                ShowVideoWindow(pi, nullptr);
                SetVideoPosition(MediaLinkTimeMs(pi));
            }
            return true;
        case 33000: case 33019: case 33927: case 33928:
            // 33000 opens the same template as 33019; the other ids are themselves the template
            // number.
            if (!update) ShowProjectInformation(pi, id == 33000 ? 33019 : static_cast<int32_t>(id));
            return true;
        case 32937:
            if (!update) RunRangeEditor(pi);
            return true;
        case 32961:
            if (!update) RunBarDefinitions(pi);
            return true;
        case 33890:
            if (update) {
                ui->Enable(WaveOrShown(pi));
                ui->SetCheck(IsWaveProject(pi) ? 1 : 0);
            } else if (WaveOrShown(pi)) {
                // Stays null unless the switch stores a project, which is why it is tested before
                // its window is looked at.
                ProjektInfo* shown = nullptr;
                // The project now shown gets a window when the switch made none.
                if (ToggleWaveVirtualView(pi, IsWaveProject(pi) ? 1 : 0, &shown, 0) && shown && !shown->pi_Window)
                    OpenProjectWindowFor(shown);
            }
            return true;
        case 33238:
            if (!update) {
                if (pi->pi_RangeInfo.ri_Left == pi->pi_RangeInfo.ri_Right) ShowMessage("No range marked!", 0);
                else Dialog(pi, id);
            }
            return true;
        case 33196:  // while an edit operation polls for an abort: "Continue", or the abort
            // The question is put only while an operation polls for an abort. Any answer other
            // than 1 clears KeepRunning, which is what the polling operation ends on.
            if (!update && AbortPolling && TwoChoiceRequesterRes(675, 21247, 21368, nullptr, 0) != 1) KeepRunning = 0;
            return true;
        case 33239: case 33240:
            return true;  // the program's texts do not depend on the thread locale
        case 33266:
            if (update) {
                // For a virtual project the two selection counts must agree as well as be above
                // zero: 3 and 3 enable the entry, 3 and 2 do not.
                ui->Enable((IsVirtualProject(pi) && HasContent(pi) && CountSelectedObjects(pi, 1, 1) > 0 &&
                            CountSelectedObjects(pi, 0, 1) == CountSelectedObjects(pi, 1, 1)) ||
                           IsWaveView(pi) || WritableWave(pi));
            } else if (IsWaveProject(pi)) {
                // The same effect kind as entry 32873 in kEffects, but with flags 1 where the
                // table route passes 0.
                ApplyOfflineEffect(pi, 1, 1, 0);
            } else {
                Dialog(pi, id);
            }
            return true;
        case 1559: case 1562: case 1563:
            if (!update) Dialog(pi, id);
            return true;
        case 33310:
            if (update) ui->Enable(EnableForDestructiveEdit(pi));
            else Dialog(pi, id);
            return true;
        case 32936: case 32920: case 32951:
            if (update) ui->Enable(EnableForWritableWaveProject(pi));
            else if (id != 32920 && CheckPhysicalProjectWritable(pi)) id == 32936 ? Dialog(pi, id) : FileCommand(pi, id);
            return true;
        case 32952:
            if (update) ui->Enable(EnableForWritableWaveProject(pi));
            else HalveCommand(pi);
            return true;
        // ---- Track ----
        case 33283: case 33320: case 33321: {
            // 33283 gives mode 24, 33320 gives 25 and 33321 gives 26. The -1 below is the same
            // channel argument NewBusTrack passes for tracks without surround.
            const uint32_t mode = id == 33283 ? 24 : id == 33320 ? 25 : 26;
            if (update) ui->Enable(id == 33321 ? EnableForVirtualProject(pi, true) : EnableForTrackRange(pi, true));
            else InsertNewTracks(pi, mode, 1, -1);
            return true;
        }
        case 33633:
            if (update) ui->Enable(EnableForVirtualProject(pi, true));
            else AddSeveralTracks(pi);
            return true;
        case 33284: case 33295: case 33285: case 33299: case 33286: case 33300: case 33301: case 33288: case 33298:
            if (update) {
                // 33295 is the only one of the nine ids that passes false here.
                ui->Enable(EnableForTrackRange(pi, id != 33295));
                return true;
            }
            // The ids come in pairs that differ in the second argument, 1 for the first and 0 for
            // the other, such as 33284 and 33295. 33301 is a further paste with 16 as its last
            // argument.
            switch (id) {
                case 33284: ClearRangeOrTracks(pi, 1, 18); break;
                case 33295: ClearRangeOrTracks(pi, 0, 18); break;
                case 33285: CopyToClip(pi, 1, nullptr, 0); break;
                case 33299: CopyToClip(pi, 0, nullptr, 0); break;
                case 33286: PasteClip(pi, 1, 16); break;
                case 33300: PasteClip(pi, 0, 0); break;
                case 33301: PasteClip(pi, 0, 16); break;
                case 33288: CutToClip(pi, 1, 18); break;
                default: CutToClip(pi, 0, 18); break;
            }
            return true;
        case 33830: case 33831: {
            const uint32_t kind = id == 33830 ? ROUTE_BUS : ROUTE_AUX;
            if (update) {
                SampleInfo* t = CurrentTrack(pi);
                // These are the conditions ToggleTrackBus tests again when the command runs;
                // changing one place means changing the other.
                ui->Enable(t && GetCurrentTrackIndex(pi) != 0 && !WaveOrShown(pi));
                ui->SetCheck(t && (t->si_BusFlags & kind) ? 1 : 0);
            } else {
                ToggleTrackBus(pi, kind);
            }
            return true;
        }
        case 33832: case 33833:
            // For the command the limit is asked with the number of busses after the insertion:
            // with two submix busses it asks for 3. The channel count of 1 matters only for a mode
            // with INT_SURROUND.
            if (update) ui->Enable(IsVirtualProject(pi) && !WaveOrShown(pi));
            else if (!WaveOrShown(pi) && CheckBusLimit(pi, CountBusses(pi, id == 33832 ? ROUTE_BUS : ROUTE_AUX) + 1,
                                                       id == 33832 ? ROUTE_BUS : ROUTE_AUX))
                NewBusTrack(pi, id == 33832 ? 0x10018 : 0x20018, 1, id == 33832 ? ROUTE_BUS : ROUTE_AUX);
            return true;
        case 34406:
            if (update) ui->Enable(IsVirtualProject(pi) && !WaveOrShown(pi));
            else InsertSurroundBusTrack(pi);
            return true;
        case 34459:
            // The new AUX bus copies the channel count of the existing surround AUX bus; without
            // such a bus the entry is disabled and the command does nothing.
            if (update) ui->Enable(IsVirtualProject(pi) && !WaveOrShown(pi) && SurroundAuxBus(pi));
            else if (SampleInfo* aux = SurroundAuxBus(pi)) NewBusTrack(pi, 0xA001A, aux->si_ChannelCount, ROUTE_AUX);
            return true;
        case 39930:
            if (!update && FindSurroundAuxBus(pi) && H().surroundSetupDialog) H().surroundSetupDialog(pi);
            return true;
        case 33881:
            if (update) {
                SampleInfo* t = CurrentTrack(pi);
                ui->Enable(Plain(pi) && t && !(t->si_BusFlags & (ROUTE_BUS | ROUTE_AUX)));
            } else {
                EditTrackEffectOrder(pi, CurrentTrack(pi));
            }
            return true;
        case 39821:
            if (!update) StoreRecallMixerSnapshot(pi, -3);
            return true;
        case 33963:
            // A missing hook and a hook that returns 0 end alike, with the message that no editor
            // could be opened.
            if (update) ui->Enable(!WaveOrShown(pi));
            else if (!H().openInstrumentEditor || !H().openInstrumentEditor(pi, CurrentTrack(pi))) ShowMessageRes(1167, 0);
            return true;
        case 39713: {
            // Without the hook -2 stands for no analysed track.
            const int32_t analysed = H().analysedTrack ? H().analysedTrack() : -2;
            const int32_t current = GetCurrentTrackIndex(pi);
            if (update) ui->SetCheck(analysed == current ? 1 : 0);
            else if (H().setAnalysisSource) H().setAnalysisSource(analysed == current ? -1 : current);
            return true;
        }
        default: return false;
    }
}

// ---- the remaining file, CD, export, section and marker commands ----

bool DocMiscCommand(ProjektInfo* pi, uint32_t id, int code, pw::CmdUI* ui) {
    const bool update = code == pw::CN_UPDATE_COMMAND_UI;
    if (update && !ui) return false;
    switch (id) {
        case 33600:
            if (update)
                ui->Enable(BroadcastManagerAvailable(pi));
            else
                FileCommand(pi, id);
            return true;
        case 33374: case 33367:
            if (!update) FileCommand(pi, id);
            return true;
        case 33206:
            if (!update) CloseProjekt(pi, 1);
            return true;
        case 33375: case 33376:
            if (!update) ExploreFolder(id == 33375 ? GetSettings().HDDirectory : GetSettings().RamDirectory);
            return true;
        case 33817:
            if (update) {
                ui->Enable(IsWaveView(pi) && pi->pi_ShownWave);
            } else if (IsWaveView(pi) && pi->pi_ShownWave) {
                std::string path;
                JoinPath(pi->pi_ShownWave->pi_Folder, pi->pi_ShownWave->pi_Name, &path);
                SetExtensionVIP(&path, 1);
                // Read before saving, so the answer does not depend on what the save does to the
                // counter.
                const bool changed = pi->pi_ChangeCount != 0;
                // Only a successful save resets the counter. That there had been changes is kept
                // in pi_Changed, since the counter no longer shows it; after a failed save all
                // three stay as they were.
                if (SaveProjectFile(pi, path)) {
                    if (changed) pi->pi_Changed = 1;
                    pi->pi_ChangeCount = 0;
                    UpdateProjectCaption(pi);
                }
            }
            return true;
        case 39887:
            if (!update && H().openManagerWindow) H().openManagerWindow(-1);
            return true;
        case 33377: case 33378: case 33381: case 33382: case 39772:
        case 33952: case 39836: case 39830: case 39831:  // the tempo dialog and new tempo markers
            if (update) ui->Enable(IsCdCommandBuilt(id));
            else Cd(pi, id);
            return true;
        case 33509: case 33510: case 33511: case 33560: case 33561:
            if (update) ui->Enable(FloatExportEnabled(pi));
            else if (id <= 33511) ExportFloatProject(pi, id == 33509 ? 16 : id == 33510 ? 20 : 24, 0);
            else ExportFloatProject(pi, id == 33560 ? 24 : 32, 1);
            return true;
        case 33752: case 33753:
            if (update) ui->SetCheck(0);
            else id == 33752 ? ActivateNextSection(pi) : ActivatePreviousSection(pi);
            return true;
        case 39745: case 39746:
            // An empty or reversed range leaves the view where it is.
            if (!update && pi->pi_RangeInfo.ri_Left < pi->pi_RangeInfo.ri_Right)
                CenterViewOnPosition(pi, nullptr, pi->pi_RangeInfo.ri_Left, 1, 0);
            return true;
        case 33680:
            if (!update) ActivateProjekt(pi, 2);
            return true;
        case 33435:
            if (!update) {
                StoreCursor(pi, -1, PlaybackActive ? 1 : 0, 0, -1);
                UpdateProjectWindow(pi, 0);
            }
            return true;
        case 33506:
            if (update) {
                ui->SetCheck(OriginalToneMode() ? 1 : 0);
            } else {
                const bool on = !OriginalToneMode();
                SetOptionFlag(1, 0x80000000u, on);
                // Playback that is already running gets the mode bit directly, so switching on
                // takes effect for it too and not just for the next start.
                if (on && PlaybackActive)
                    if (ProjektInfo* playing = GetPlayProject()) playing->pi_PlayModeWord |= 0x8;
                // Called after the option has changed, so the control reads the new value.
                if (H().updateOriginalToneControl) H().updateOriginalToneControl();
            }
            return true;
        case 33149:  // its command belongs to the CD layer
            // Only the state query is answered here. False passes the command itself on as not
            // handled.
            if (!update) return false;
            ui->Enable(EnableForVirtualProject(pi, true));
            return true;
        case 33540: case 33542: case 33906: case 33907: case 33908: case 33909: case 33910: case 33911:
            if (update) ui->Enable(IsVirtualProject(pi));
            return true;
        case 33548: case 33549: case 33568: case 33569: case 33570: case 33663: case 33664: case 33665: case 33666:
            return true;
        default: return false;
    }
}
