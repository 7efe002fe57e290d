// New virtual projects, the template project and the new-project option word.
#include "app/projects/NewProject.h"

#include <algorithm>
#include <cstdio>

#include "app/manager/ObjectName.h"
#include "app/commands/DocFileCommands.h"
#include "app/commands/DocRangeCommands.h"
#include "app/projects/NewVipDialog.h"
#include "app/record/InputMonitoring.h"
#include "app/settings/SettingsFileKinds.h"
#include "app/settings/Settings.h"
#include "app/shell/DiskHelpers.h"
#include "app/shell/DocTemplate.h"
#include "app/shell/Qor4App.h"
#include "app/shell/MainFrame.h"
#include "fxdialogs/FxPresets.h"
#include "mixer/MixerWindow.h"
#include "mixer/routing/MixerSetup.h"
#include "mixer/surround/SurroundFiles.h"
#include "mixer/surround/SurroundPanner.h"
#include "audio/devices/OutputDevices.h"
#include "audio/record/RecordNames.h"
#include "audio/record/RecordRun.h"
#include "edit/markers/DisplaySections.h"
#include "edit/objects/ObjectOps.h"
#include "engine/projects/ChangeNotify.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/files/Paths.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "engine/samples/SampleReopen.h"
#include "engine/samples/Samples.h"
#include "engine/projects/TrackTemplates.h"
#include "platform/res/Strings.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Text.h"
#include "storage/project/LoadSave.h"
#include "storage/open/OpenProjects.h"
#include "platform/win/windows/Window.h"
#include "view/arrangement/ArrangementSkin.h"
#include "view/arrangement/ProjectCaption.h"
#include "view/arrangement/RangeSetting.h"
#include "view/arrangement/SectionZoom.h"
#include "view/arrangement/TimeUnits.h"
#include "view/arrangement/ViewState.h"
#include "view/arrangement/Qor4Doc.h"
#include "view/commands/DynamicMenus.h"
#include "view/commands/EditRules.h"
#include "view/draw/ScaleGrid.h"
#include "view/heads/HeadClicks.h"
#include "view/heads/TrackStateBits.h"
#include "midi/TrackMidiThru.h"

namespace {

constexpr int64_t kMaxNewLength = 0x78000000;
constexpr uint32_t kOneShotBits = 0x1000u | 0x2000u | 0x20000u;
constexpr uint32_t kCheckBoxBits = 0x100u | 0x80u | 0x40u | 0x10000u | 0x200u | 0x400u | 0x4000u | 0x1000u |
                                   0x20000u | 0x2000u;
constexpr uint32_t kNoSubfolder = 0x1000000u;

// The settings record holds the option word; the engine's copy (which new projects'
// time format reads) follows it.
uint32_t OptionWord() {
    GetEngineSettings().NewVipFlags = GetSettings().NewVipFlags;
    return static_cast<uint32_t>(GetSettings().NewVipFlags);
}
void SetOptionWord(uint32_t flags) {
    GetEngineSettings().NewVipFlags = static_cast<int32_t>(flags);
    GetSettings().NewVipFlags = static_cast<int32_t>(flags);
}

// Builds the project of a request and, unless it is hidden, opens its window.
ProjektInfo* OpenNewProject(ProjektRequest* req, bool hidden) {
    ProjektInfo* pi = OpenRequestedProject(req);
    if (!pi) return nullptr;
    if (hidden) pi->pi_Hidden = 1;
    else ShowProjektWindow(pi, 1);
    return pi;
}

void FillRequest(ProjektRequest* req, const std::string& name, const std::string& folder, int32_t layout,
                 int32_t tracks, int64_t length, int32_t rate, bool hidden) {
    req->pr_Sample.sr_Length = length;
    req->pr_Sample.sr_Bits = 16;
    req->pr_Sample.sr_Flags = SF_RAM;
    req->pr_Sample.sr_Tracks = tracks;
    req->pr_VisibleTracks = tracks;
    req->pr_Sample.sr_Name = name.c_str();
    req->pr_Sample.sr_Folder = folder.c_str();
    req->pr_Sample.sr_Kind = 2;
    req->pr_Options = PR_LAYOUT_TRACKS | (hidden ? 0x100u : 0u);
    req->pr_SampleRate = rate;
    req->pr_Template = layout;
    req->pr_Tempo = 120.0;
    req->pr_Resolution = 384;
}

// The least height a track of the arrangement skin has (0 when the skin sets none).
int32_t NewProjectMinTrackHeight() { return std::max(0, GetArrangementSkin().minimized); }

// A fresh project does not count as modified: what the set-up changed is forgotten.
void Unmodified(ProjektInfo* pi) {
    pi->pi_Changed = 0;
    pi->pi_ChangeCount = 0;
    if (pi->pi_Window) UpdateProjectCaption(pi);
}

// The mixer setup chosen in the dialog, with its speaker setup when it asks for a
// surround master; its name is remembered for the next new project.
void ApplyNewProjectMixerSetup(ProjektInfo* pi, const CNewVip& dlg) {
    ApplyMixerSetupFile(pi, dlg.mixerSetupName, dlg.speakerSetupNeeded ? dlg.speakerSetupName : std::string());
    GetSettings().NewVIPMixerSetup = dlg.mixerSetupName.substr(0, 99);
}

// The mixer reset of a new project: mono-pair mode resets it for mono pairs (the
// stereo tracks panned apart and linked in pairs), else for stereo (the mono-pair
// tracks panned apart and linked); sends, strip effects, trims and volumes go back.
void ResetFreshProjectMixer(ProjektInfo* pi) {
    if (OptionWord() & 0x2000u) ResetMixerMono(pi);
    else ResetMixerStereo(pi);
}

}  // namespace

std::string ProposeNewProjectName(const std::string& base) {
    std::string path;
    JoinPath(base, "NEW\\NEW.VIP", &path);
    if (!plat::os::FileExistsWin(path)) return "NEW";
    for (int n = 1;; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "NEW%d", n);
        JoinPath(base, std::string(name) + "\\" + name + ".VIP", &path);
        if (!plat::os::FileExistsWin(path)) return name;
    }
}

uint32_t RebuildNewProjectFlags(uint32_t flags, bool subfolder) {
    static constexpr uint32_t kUnits[] = {0x2u, 0x4u | 0x8u | 0x10u, 0x8000u, 0x20u, 0x800u, 0x40000u, 0x80000u,
                                          0x100000u};
    uint32_t unit = 0x1u;
    for (uint32_t u : kUnits)
        if (flags & u) {
            unit = (u & 0x1Cu) ? 0x4u : u;
            break;
        }
    return unit | (flags & kCheckBoxBits) | (subfolder ? 0u : kNoSubfolder);
}

int64_t NewProjectLength(int32_t choice, int32_t rate, int32_t minutes) {
    int64_t length = 441000;
    switch (choice) {
        case 0: length = int64_t{rate} * 60; break;
        case 1: length = int64_t{rate} * 600; break;
        case 2: length = int64_t{rate} * 3600; break;
        case 3: length = int64_t{rate} * minutes * 60; break;
        default: break;
    }
    return std::min(length, kMaxNewLength);
}

int32_t ClampNewProjectMinutes(int32_t minutes, int32_t rate) {
    const int32_t most = rate > 0 ? static_cast<int32_t>(kMaxNewLength / rate / 60) : 1;
    return std::clamp(minutes, 1, std::max(1, most));
}

void ArmFirstTracks(ProjektInfo* pi) {
    if (!pi || !IsVirtualProject(pi)) return;
    ProjektInfo* templ = TemplateProjekt();
    if (templ && templ != pi) {
        SampleInfo* first = HeadOf<SampleInfo>(&templ->pi_TrackList);
        if (!first || !(first->si_TrackFlags & (TS_RECORD | TS_MIDIRECORD))) return;
    }
    auto arm = [pi](SampleInfo* t, int32_t index) {
        if (!t) return;
        GetTrackExtInfo(t, 1);
        t->si_TrackFlags &= ~(TS_RECORD | TS_MIDIRECORD);
        t->si_TrackFlags |= IsMidiTrack(t) ? TS_MIDIRECORD : TS_RECORD;
        RefreshTrackHeadStates(pi, t, index);
    };
    SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
    arm(first, 0);
    if ((OptionWord() & 0x2000u) && first && pi->pi_Mode > 1) arm(NextOf(first), 1);
    // An armed MIDI track hears its input through its route at once.
    UpdateTrackMidiRouting(pi, 0);
}

void ResetNewProjectMixer(ProjektInfo* pi) {
    if (!pi) return;
    const int32_t changed = pi->pi_Changed, count = pi->pi_ChangeCount;
    // The mixer changes of a fresh project are no user's steps: no undo copies.
    SetMixerNoUndo(true);
    UpdateMasterSurroundButtons(pi);
    // With a template the project keeps the template's mixer; without one its mixer is
    // reset for stereo or, in mono-pair mode, for mono pairs.
    if (TemplateProjekt() && TemplateProjekt() != pi) SyncMixerMasterSwitch(pi);
    else ResetFreshProjectMixer(pi);
    SetMixerNoUndo(false);
    pi->pi_Changed = changed;
    pi->pi_ChangeCount = count;
    if (changed == 0 && count == 0 && pi->pi_Window) UpdateProjectCaption(pi);
}

void FitNewProjectWindow(ProjektInfo* pi) {
    if (!pi || !pi->pi_Window) return;
    auto window = static_cast<plat::win::HWND>(pi->pi_Window);
    const plat::win::HWND client = GetMainFrameClient();
    plat::win::WINDOWPLACEMENT wp{};
    if (client && plat::win::GetWindowPlacement(window, &wp)) {
        plat::win::RECT area{};
        plat::win::GetClientRect(client, &area);
        wp.rcNormalPosition.left = area.left;
        wp.rcNormalPosition.right = area.right;
        wp.rcNormalPosition.top = area.top;
        wp.rcNormalPosition.bottom = area.top + ((area.bottom - area.top) * 2) / 3;
        plat::win::SetWindowPlacement(window, &wp);
    }
    plat::win::RECT inside{};
    plat::win::GetClientRect(window, &inside);
    const int32_t available = (inside.bottom - inside.top) - std::max(0, ElementHeight(27, 0, 0)) -
                              std::max(0, ElementHeight(33, 0, 0));
    const int32_t least = NewProjectMinTrackHeight();
    if (least > 0 && available > 0 && pi->pi_Mode > 0 && available / pi->pi_Mode < least)
        pi->pi_VisibleEndChannels[0] = available / least;
}

void ApplyNewProjectOptions(ProjektInfo* pi) {
    if (!pi) return;
    const uint32_t flags = OptionWord();
    auto bit = [pi](uint32_t mask, bool on) { pi->pi_Flags = on ? (pi->pi_Flags | mask) : (pi->pi_Flags & ~mask); };
    ProjectGridSwitch(pi) = (flags & 0x40u) != 0;
    bit(0x40u, (flags & 0x200u) != 0);   // output mono
    SetProjectFixedVertically(pi, (flags & 0x80u) != 0);
    SnapSettings& snap = ProjectSnap(pi);
    if (flags & 0x100u) {
        snap.flags = 1;
        snap.mode = 1;
    } else {
        snap.flags = 0;
    }
    pi->pi_CrossfadeOption = (flags & 0x10000u) ? 1 : 0;
    bit(0x80u, (flags & 0x400u) != 0);   // lock recorded objects
    bit(0x1000u, (flags & 0x4000u) != 0);  // auto-save
    SetTimeUnits(pi, GetDefaultTimeFormat(), 1);
    if (ProjektInfo* templ = TemplateProjekt(); templ && templ != pi) {
        ProjectGridSwitch(pi) = ProjectGridSwitch(templ);
        SetProjectFixedVertically(pi, IsProjectFixedVertically(templ));
        snap = ProjectSnap(templ);
        pi->pi_CrossfadeOption = templ->pi_CrossfadeOption;
        pi->pi_Headroom = templ->pi_Headroom;
        pi->pi_Tempo = templ->pi_Tempo;
        if (pi->pi_Tempo > 0) pi->pi_SamplesPerQuarter = pi->pi_SampleRate * 60.0 / pi->pi_Tempo;
        pi->pi_MeterNumerator = templ->pi_MeterNumerator;
        pi->pi_MeterDenominator = templ->pi_MeterDenominator;
        pi->pi_Resolution = templ->pi_Resolution;
        pi->pi_PlayModeWord = templ->pi_PlayModeWord;
        pi->pi_Displays = templ->pi_Displays;
        pi->pi_Flags = (pi->pi_Flags & ~0x4201B081u) | (templ->pi_Flags & 0x4201B081u);
    }
    ResetNewProjectMixer(pi);
    FitNewProjectWindow(pi);
}

ProjektInfo* CreateRequestedProject(ProjektRequest* req) {
    if (!req) return nullptr;
    SampleRequest& sr = req->pr_Sample;
    const bool wave = sr.sr_Kind == 1;
    // Only files that exist are opened read-only: a new file has to be written.
    const bool existing = wave && (sr.sr_Flags & SF_FILE) && (sr.sr_Flags & SF_EXISTS) && !(sr.sr_Flags & SF_RAM);
    // A project of this request that is open already is given back as it is.
    const bool known = (sr.sr_Flags & SF_FILE) && FindOpenProjekt(req);
    const bool liftable = existing && !known && (RunFlags2.load() & 0x4u);
    const bool readOnly =
        !known && (liftable || (existing && sr.sr_Folder && *sr.sr_Folder && IsCdRomPath(sr.sr_Folder)));
    const uint8_t openFlags = sr.sr_OpenFlags;
    if (readOnly) sr.sr_OpenFlags |= 1;
    ProjektInfo* pi = CreateProjekt(req);
    sr.sr_OpenFlags = openFlags;
    if (!pi || known) return pi;
    if (readOnly) pi->pi_Flags |= PF_READONLY;
    if (liftable) pi->pi_Flags2 |= PF2_READONLY_LIFTABLE;
    NotifyProjectEvent(pi, 22);
    return pi;
}

ProjektInfo* CreateDefaultProject(int32_t layout, int hidden) {
    // The start project is made in the user's folder; its folder is made when the
    // project is saved or recorded into.
    const std::string folder = plat::os::UserProjectsFolderWin() + "NEW\\";
    const TrackTemplate* t = GetTrackTemplate(layout);
    const int32_t tracks = std::min(t ? t->tt_Tracks : 1, 999);
    const std::string name = "NEW.VIP";
    ProjektRequest req{};
    FillRequest(&req, name, folder, layout, tracks, 441000, 44100, hidden != 0);
    ProjektInfo* pi = OpenNewProject(&req, hidden != 0);
    if (!pi) return nullptr;
    pi->pi_Displays = 1;
    pi->pi_Named = 0;
    ApplyNewProjectOptions(pi);
    ArmFirstTracks(pi);
    MarkActiveDisplay(pi);
    ResetProjectViews(pi);
    // The start project's mixer is reset whether or not a template exists; a fresh
    // project does not count as modified.
    SetMixerNoUndo(true);
    UpdateMasterSurroundButtons(pi);
    ResetFreshProjectMixer(pi);
    SetMixerNoUndo(false);
    Unmodified(pi);
    return pi;
}

ProjektInfo* CreateSurroundProject(int32_t fileKind, int copySetup, const SurroundSetup* speakers, int32_t channels,
                                   int hidden) {
    std::string folder = GetFileKindFolder(fileKind, nullptr, nullptr);
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    const int32_t tracks = channels <= 0 ? 6 : std::min(channels, 999);
    const std::string name = "SURROUND.VIP";
    ProjektRequest req{};
    FillRequest(&req, name, folder, 9, tracks, 220500, 44100, hidden != 0);
    ProjektInfo* pi = OpenNewProject(&req, hidden != 0);
    if (!pi || !copySetup) return pi;
    if (speakers)
        if (SurroundSetup* s = ProjektSurround(pi)) *s = *speakers;
    InsertSurroundBusTrack(pi);
    return pi;
}

ProjektInfo* CreateSurroundPreviewProject(const SurroundSetup* speakers, int32_t channels) {
    ProjektInfo* pi = CreateSurroundProject(33, 1, speakers, channels, 0);
    if (!pi) return nullptr;
    RouteTracksToSurroundBus(pi, true);
    pi->pi_OutputMode = 2;  // the bus's channels play to the card's outputs
    Unmodified(pi);
    return pi;
}

ProjektInfo* GetTemplateProject(int create) {
    if (TemplateProjekt() || !create) return TemplateProjekt();
    const std::string folder = CNewVip::TemplateFolder();
    std::string path;
    JoinPath(folder, "Template.VIP", &path);
    ProjektInfo* templ = nullptr;
    if (plat::os::FileExistsWin(path)) {
        templ = LoadProjektFile(path, 0, 0, 1, 64);
        if (templ) templ->pi_Hidden = 1;
    }
    if (!templ) {
        templ = CreateDefaultProject(5, 1);
        if (!templ) return nullptr;
        CreateFolderPath(folder);
        std::snprintf(templ->pi_Folder, sizeof templ->pi_Folder, "%s", folder.c_str());
        std::snprintf(templ->pi_Name, sizeof templ->pi_Name, "Template.VIP");
        templ->pi_Named = 1;
    }
    SetTemplateProjekt(templ);
    return templ;
}

void SaveTemplateProject() {
    if (ProjektInfo* templ = TemplateProjekt()) SaveProject(templ, 0, 0, 0, 0);
}

ProjektInfo* NewVirtualProject(int32_t rate) {
    GetTemplateProject(1);
    SetOptionWord(OptionWord() & ~kOneShotBits);
    SettingsRecord& s = GetSettings();
    if (rate <= 0) rate = s.NewVipSampleRate;
    if (rate < 8000 || rate > 500000) rate = 44100;

    CNewVip dlg;
    dlg.rate = rate;
    dlg.lengthChoice = 0;
    dlg.trackChoice = s.Spurenzahl >= 0 && s.Spurenzahl <= 4 ? s.Spurenzahl : s.Spurenzahl < 0 ? -1 : 2;
    dlg.customTracks = std::clamp(s.VariableSpurenAnzahl, 0, 1024);
    dlg.customMinutes = s.DefaultVIPLength > 0 ? s.DefaultVIPLength : 74;
    dlg.optionFlags = OptionWord();
    dlg.subfolder = !(OptionWord() & kNoSubfolder);
    std::string base = s.NewVIPBaseDirectory;
    dlg.name = ProposeNewProjectName(base);
    CMainFrame* frame = GetMainFrame();
    if (dlg.DoModal(frame ? frame->Handle() : nullptr) != plat::win::IDOK) return nullptr;

    std::string name = dlg.name.empty() ? std::string("NEW") : dlg.name;
    std::string folder = s.NewVIPBaseDirectory;
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    // The subdirectory takes the name typed since the last folder browse.
    if (dlg.subfolder && dlg.nameTyped) folder += name + "\\";
    std::string fileName = name;
    SetExtensionVIP(&fileName, 1);
    CreateFolderPath(folder);

    s.VariableSpurenAnzahl = dlg.customTracks;
    s.Spurenzahl = GetEngineSettings().Spurenzahl = dlg.trackChoice;
    SetOptionWord(RebuildNewProjectFlags(dlg.optionFlags, dlg.subfolder));

    const int32_t layout = TrackChoiceToLayout(dlg.trackChoice);
    const TrackTemplate* t = GetTrackTemplate(layout);
    const int32_t tracks = layout == 9 ? dlg.customTracks : (t ? t->tt_Tracks : 1);
    if (!CheckTrackLimit(tracks)) return nullptr;
    if (tracks < 1) {
        ShowMessage("A new project needs at least one track: the custom track count is 0.", 0);
        return nullptr;
    }
    s.NewVipSampleRate = dlg.rate;
    const int32_t minutes = ClampNewProjectMinutes(dlg.customMinutes, dlg.rate);
    s.DefaultVIPLength = GetEngineSettings().DefaultVIPLength = minutes;
    const int64_t length = NewProjectLength(dlg.lengthChoice, dlg.rate, minutes);
    s.NewVipLengthNumber = dlg.lengthChoice;

    ProjektInfo* pi = nullptr;
    if (!dlg.templateName.empty()) {
        std::string path;
        JoinPath(CNewVip::TemplateFolder(), dlg.templateName + ".vip", &path);
        pi = LoadProjektFile(path, 1, 0, 1, 16);
        if (pi) {
            std::snprintf(pi->pi_Folder, sizeof pi->pi_Folder, "%s", folder.c_str());
            std::snprintf(pi->pi_MidiLinkFolder, sizeof pi->pi_MidiLinkFolder, "%s", folder.c_str());
            std::snprintf(pi->pi_Name, sizeof pi->pi_Name, "%s", fileName.c_str());
            // The template's remembered record folder belongs to the template: the new
            // project records into its own folder.
            if (auto* remembered = static_cast<std::string*>(pi->pi_LastFolder)) remembered->clear();
            SetProjektSampleRate(pi, dlg.rate);
            std::string projectPath;
            JoinPath(pi->pi_Folder, pi->pi_Name, &projectPath);
            int32_t number = 1;
            for (SampleInfo* si = HeadOf<SampleInfo>(&pi->pi_TrackList); si; si = NextOf(si), ++number) {
                std::string record;
                BuildRecordFileName(pi, projectPath, &record, number, 0xA2, 1);
                std::snprintf(si->si_RecordFileName, sizeof si->si_RecordFileName, "%s", record.c_str());
            }
            UpdateProjectCaption(pi);
        }
    } else {
        ProjektRequest req{};
        FillRequest(&req, fileName, folder, layout, tracks, length, dlg.rate, false);
        pi = OpenNewProject(&req, false);
        if (pi) {
            ArmFirstTracks(pi);
            ApplyNewProjectOptions(pi);
            if (dlg.mixerSetup >= 0 && !dlg.mixerSetupName.empty()) ApplyNewProjectMixerSetup(pi, dlg);
        }
    }
    if (!pi) return nullptr;
    // A project named by the user whose file is not there yet keeps the record file
    // names its tracks were given; "NEW.VIP" or an existing file's name does not.
    {
        std::string own;
        JoinPath(pi->pi_Folder, pi->pi_Name, &own);
        pi->pi_Named = !plat::os::EqualsNoCase(pi->pi_Name, "NEW.VIP") && !plat::os::FileExistsWin(own) ? 1 : 0;
    }
    MarkActiveDisplay(pi);
    ResetProjectViews(pi);
    Unmodified(pi);
    CreateUndoProjekt(pi, 508, 0, 0);
    NotifyProjectEvent(pi, 1);
    // With "Activate Multi IO Monitoring" on, the new project's inputs are monitored at once.
    if (RunFlags.load() & RUN_MONITOR_WANTED) StartInputMonitoring(pi, pi->pi_SampleRate);
    return pi;
}

void NameSelectedObjects(ProjektInfo* pi) {
    if (!pi || !IsVirtualProject(pi)) return;
    PlayListEntry* first = FindFirstSelectedObject(pi, nullptr);
    // Without a selected object the dialog proposes "Object".
    const char* none = plat::res::FindString(21322);
    CObjectName dlg(first ? (first->ple_Name ? first->ple_Name : "") : (none ? none : "Object"));
    CMainFrame* frame = GetMainFrame();
    // Cancel ends the command: no object is renamed and no undo step is made.
    if (dlg.DoModal(frame ? frame->Handle() : nullptr) != plat::win::IDOK) return;
    const std::string name = dlg.name.substr(0, 127);
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        DoTrackObjectOperation(pi, t, reinterpret_cast<intptr_t>(name.c_str()), 0, 15);
    pi->pi_ChangeCount++;
    UpdateProjectWindow(pi, 0);
    CreateUndoProjekt(pi, 509, 0, 0);
}
