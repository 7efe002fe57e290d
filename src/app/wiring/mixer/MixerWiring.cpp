// The mixer window and the Transport Console joined to the program.
#include "app/wiring/mixer/MixerWiring.h"

#include <cstring>

#include "app/bars/ControlBars.h"
#include "app/bars/Shortcuts.h"
#include "app/bars/TimeDisplay.h"
#include "app/commands/DocCommandHooks.h"
#include "app/commands/DocRangeCommands.h"
#include "app/commands/FrameMenuCommands.h"
#include "app/manager/Manager.h"
#include "app/options/MidiOptions.h"
#include "app/options/PlayParameters.h"
#include "app/settings/Options.h"
#include "app/record/RecordPunchPoints.h"
#include "app/record/RecordRunWindows.h"
#include "app/record/RecordDialog.h"
#include "audio/sync/SyncControl.h"
#include "audio/sync/MachineControl.h"
#include "app/settings/Settings.h"
#include "app/dialogs/FileDialogs.h"
#include "app/shell/DocTemplate.h"
#include "app/wiring/EngineWiring.h"
#include "app/wiring/mixer/MixerEffectsWiring.h"
#include "engine/base/Messages.h"
#include "app/shell/MainFrame.h"
#include "audio/devices/OutputDevices.h"
#include "audio/midi/MidiInput.h"
#include "audio/play/PlayControl.h"
#include "audio/play/PlayServices.h"
#include "midi/ControllerCurves.h"
#include "midi/MidiPlayback.h"
#include "midi/PanelBinding.h"
#include "midi/RemoteControl.h"
#include "midi/Metronome.h"
#include "edit/markers/MarkerLists.h"
#include "edit/objects/ObjectLookup.h"
#include "engine/projects/ChangeNotify.h"
#include "engine/Lists.h"
#include "app/shell/ProgramHelp.h"
#include "engine/memory/Pools.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/base/Progress.h"
#include "audio/record/RecordUnits.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/VipUndo.h"
#include "mixer/strips/MixerHelp.h"
#include "mixer/MixerHooks.h"
#include "view/commands/ViewCommands.h"
#include "mixer/routing/MixerSends.h"
#include "mixer/strips/MixerControlStates.h"
#include "mixer/strips/MixerSnapshots.h"
#include "audio/devices/AsioMonitor.h"
#include "mixer/MixerWindow.h"
#include "mixer/strips/StripLabels.h"
#include "mixer/TransportConsole.h"
#include "ui/custom/FreehandServices.h"
#include "ui/skin/Sctrl.h"
#include "view/arrangement/ProjectCaption.h"
#include "view/arrangement/Qor4Doc.h"
#include "view/arrangement/Qor4View.h"
#include "view/arrangement/ViewState.h"
#include "edit/markers/DisplaySections.h"
#include "view/draw/ProjectDraw.h"
#include "view/arrangement/RangeSetting.h"
#include "view/arrangement/SectionZoom.h"
#include "view/arrangement/HoverTexts.h"
#include "ui/widgets/ToolTip.h"
#include "view/commands/EditRules.h"
#include "view/editing/ClipCommands.h"
#include "view/editing/ProjectTempo.h"
#include "view/commands/DynamicMenus.h"
#include "view/commands/EditCommandHooks.h"
#include "view/commands/TrackMenuHooks.h"
#include "view/heads/HeadClicks.h"
#include "view/heads/HeadFaders.h"
#include "view/heads/HeadHooks.h"
#include "view/heads/ProjectBar.h"
#include "AudioEffects/EffectHostHooks.h"
#include "app/commands/PlayRecordCommands.h"
#include "app/shell/Qor4App.h"
#include "audio/devices/AsioDriver.h"
#include "audio/devices/AudioUnits.h"
#include "audio/play/PlayState.h"
#include "audio/record/RecordPunch.h"
#include "audio/record/RecordRun.h"
#include "audio/record/RecordTakes.h"
#include "audio/sync/PartnerLink.h"
#include "audio/sync/SyncState.h"
#include "audio/render/TrackRender.h"
#include "edit/objects/ObjectEditHooks.h"
#include "edit/objects/ObjectOps.h"
#include "engine/signal/RUBBBAND.h"
#include "storage/open/EdlImport.h"
#include "ui/RemoteTransport.h"
#include "view/arrangement/ViewKeys.h"
#include "view/objecteditor/ObjectEditor.h"
#include "mixer/routing/MixerSolo.h"

namespace {
// The master output menu's "Inactive".
constexpr uint32_t kMasterInactiveCommand = 33869;
// Maps the four placement keys of the console window to their fields in the settings record. The
// result points into the record itself, so a write through it changes the settings at once. The
// comparison is exact and case-sensitive, and another key gives null, which both callers below
// must handle.
int32_t* PlacementField(const char* key) {
    SettingsRecord& s = GetSettings();
    if (std::strcmp(key, "TransportWindowLeft") == 0) return &s.TransportWindowLeft;
    if (std::strcmp(key, "TransportWindowTop") == 0) return &s.TransportWindowTop;
    if (std::strcmp(key, "TransportWindowRight") == 0) return &s.TransportWindowRight;
    if (std::strcmp(key, "TransportWindowBottom") == 0) return &s.TransportWindowBottom;
    return nullptr;
}

// Fills the mixer's hook table with the program's actions, then the hooks through which tooltips,
// tempo changes, MIDI lights and popup commands reach the mixer and the console. The lambdas
// capture nothing and look up the main frame, the documents and the settings at each call, so a
// window made or replaced after this setup is still found.
void InstallProgramServices() {
    MixerHooks& m = GetMixerHooks();
    m.setTrackMute = [](ProjektInfo* pi, int32_t index, bool exclusive, int32_t on) { SetTrackMute(pi, index, exclusive, on); };
    m.setTrackSolo = [](ProjektInfo* pi, int32_t index, bool exclusive, int32_t on) { SetTrackSolo(pi, index, exclusive, on); };
    // The mixer's arming passes -1 as the fourth argument where the partner hook in
    // InstallTransportServices passes 1. The two calls are not interchangeable.
    m.setTrackRecordReady = [](ProjektInfo* pi, int32_t index, int32_t on) { SetTrackRecordReady(pi, index, on, -1, 1); };
    m.toggleTrackRecordArm = [](ProjektInfo* pi, int32_t index, bool all) {
        // An index without a track is dropped here, so ClickTrackRecordSwitch gets a real track.
        if (SampleInfo* t = GetTrackByIndex(pi, index)) ClickTrackRecordSwitch(pi, t, all);
    };
    m.markProjectChanged = [](ProjektInfo* pi) { MarkProjectChanged(pi); };
    m.updateProjectCaption = [](ProjektInfo* pi) { UpdateProjectCaption(pi); };
    // The track's displays and its head's faders (their values and marks).
    m.redrawTrackHead = [](ProjektInfo* pi, SampleInfo* track) {
        DrawTrackInAllSections(pi, track);
        RedrawHeadFaders(pi, track);
    };
    // The project of the active document, which need not be the one shown in the mixer;
    // GetMixerProject gives that. Callers must expect null when no document is active.
    m.currentProject = []() -> ProjektInfo* {
        CQor4Doc* doc = ActiveProjectDocument();
        return doc ? doc->Project() : nullptr;
    };
    m.frameWindow = []() -> plat::win::HWND { return GetMainFrame() ? GetMainFrame()->Handle() : nullptr; };
    m.offerKeyToMainFrame = [](plat::win::MSG* msg) {
        CMainFrame* f = GetMainFrame();
        // Without a frame, its window or its accelerator table the key counts as not taken, so the
        // caller goes on handling it. True means that the frame's table translated the message,
        // and it must not be dispatched a second time.
        if (!f || !f->Handle() || !f->Accelerators()) return false;
        return plat::win::TranslateAccelerator(f->Handle(), f->Accelerators(), msg) != 0;
    };
    m.saveWindowPlacement = [](plat::win::HWND window, const char* prefix) { SaveWindowPlacement(window, prefix); };
    m.restoreWindowPlacement = [](plat::win::HWND window, const char* prefix) {
        RestoreWindowPlacement(window, prefix, false, false);
    };
    m.scrubbingSpeed = [] { return static_cast<double>(GetSettings().ScrubbingSpeed); };
    // A key that PlacementField does not know yields the caller's fallback. A known key yields the
    // stored number whatever it is, so a stored 0 comes back as 0 and not as the fallback.
    m.factorInt = [](const char* key, int32_t fallback) {
        int32_t* f = PlacementField(key);
        return f ? *f : fallback;
    };
    // The counterpart of factorInt: a value for an unknown key is dropped silently. A new key
    // therefore has to be added to PlacementField before it can be read or written here.
    m.setFactorInt = [](const char* key, int32_t value) {
        if (int32_t* f = PlacementField(key)) *f = value;
    };
    m.currentTrack = [](ProjektInfo* pi) { return CurrentTrack(pi); };
    m.setCurrentTrack = [](ProjektInfo* pi, int32_t index) { SetCurrentTrack(pi, index, -1, 1); };
    m.insertAuxBus = [](ProjektInfo* pi) {
        // As "New AUX Bus" makes it: the new track is routed as an AUX bus.
        if (SampleInfo* t = InsertNewTracks(pi, INT_APPEND | INT_AUX | 0x18, 1, -1)) t->si_BusFlags |= ROUTE_AUX;
        UpdateProjectWindow(pi, 1);
    };
    m.showTrackPopup = [](ProjektInfo*, const char* menu, int32_t context, int32_t param) {
        // The kind and parameter of the popup are kept in globals and set before the menu opens,
        // because the menu itself passes on just a command number. Setting them afterwards would
        // leave the values of the previous popup in place while this one is shown.
        PopupKind = context;
        PopupParam = param;
        // The strip's track menu and its send menu are tracked by either mouse button.
        const bool eitherButton = menu && (!std::strcmp(menu, "POPUP_TRACKTYPEMIXER") || !std::strcmp(menu, "POPUP_AUXPRE"));
        // The chosen command goes to the main frame, which passes it to the project's document.
        ShowPopupMenu(menu, -1, -1, eitherButton ? plat::win::TPM_RIGHTBUTTON : 0u,
                      GetMainFrame() ? GetMainFrame()->Handle() : nullptr);
    };
    // The same sequence as showTrackPopup for a menu handle the caller has already built, in place
    // of a menu name.
    m.showBuiltPopup = [](ProjektInfo*, plat::win::HMENU menu, int32_t context, int32_t param) {
        PopupKind = context;
        PopupParam = param;
        TrackBuiltPopup(menu, -1, -1, 0, GetMainFrame() ? GetMainFrame()->Handle() : nullptr);
    };
    m.setProjectTempo = [](ProjektInfo* pi, double tempo) { SetProjectTempo(pi, tempo, nullptr); };
    m.setProjectMeter = [](ProjektInfo* pi, int32_t n, int32_t d) { SetProjectMeter(pi, n, d); };
    // The marker found is reduced to a yes or no: a null result becomes false.
    m.gotoNumberedMarker = [](ProjektInfo* pi, int32_t n) { return GotoNumberedCursor(pi, n, 0) != nullptr; };
    // The third argument tells StoreCursor whether playback is running at the moment of the call,
    // 1 while it plays and 0 otherwise.
    m.storeNumberedMarker = [](ProjektInfo* pi, int32_t n) { StoreCursor(pi, n, PlaybackActive ? 1 : 0, 0, -1); };
    m.setPunchPoint = [](ProjektInfo* pi, uint32_t flags) { SetPunchPoint(pi, flags, -1); };
    m.recallNumberedRange = [](ProjektInfo* pi, int32_t n) { return RecallNumberedRange(pi, n); };
    m.storeNumberedRange = [](ProjektInfo* pi, int32_t n) { StoreNumberedRange(pi, n); };
    m.deleteNumberedRange = [](ProjektInfo* pi, int32_t n) {
        // Numbered ranges are found by name, the letter F and the number, so 3 looks for "F3".
        // Sixteen bytes hold even the longest 32-bit number with its sign, the letter and the
        // closing zero, 13 characters in all.
        char name[16];
        std::snprintf(name, sizeof name, "F%d", static_cast<int>(n));
        MarkerListEntry* r = FindRangeByName(pi, name);
        if (!r) return;
        // The entry has to leave the list before it is disposed of, or the list would keep a
        // pointer to freed memory. If it cannot be unlinked it is not freed either, and the
        // managers are told nothing.
        if (!RemoveNode(&r->node, &pi->pi_RangeCount)) return;
        DisposeMarkerListEntry(r);
        NotifyManagersRange(pi, 2);
    };
    m.frameCommand = [](uint32_t command) {
        // Posted, not sent: the caller returns first and the command runs later from the message
        // loop. A command that closes or rebuilds the mixer thus does not do so in the middle of
        // the mixer's own handler.
        if (GetMainFrame()) plat::win::PostMessage(GetMainFrame()->Handle(), plat::win::WM_COMMAND, command, 0);
    };
    m.switchAllMuteSolo = [](ProjektInfo* pi, bool solo) { SwitchAllMuteSolo(pi, solo, false); };
    m.showMasterOutputMenu = [](ProjektInfo* pi) {
        plat::win::POINT p{};
        plat::win::GetCursorPos(&p);
        // Remembers which project the menu belongs to before it opens, since ShowTrackOutputMenu
        // is not handed the project. The output menus of the tracks below do the same.
        PopupProject = pi;
        // The output devices, then the master's own entries ("Inactive", "Dithering
        // Options...", "Visualisation"); tracked by the left button while it is held.
        const uint32_t kind = plat::win::GetKeyState(plat::win::VK_LBUTTON) < 0 ? 0u : plat::win::TPM_RIGHTBUTTON;
        // The master is asked for with -1 where showTrackOutputMenu gives a track index, and the
        // flags 3 | 0x40 stand in place of the tracks' 2.
        ShowTrackOutputMenu(kind, p.x, p.y, GetMainFrame() ? GetMainFrame()->Handle() : nullptr,
                            -1, 0, 3 | 0x40, "POPUP_MIXMASTER");
    };
    m.togglePlayParameters = [] { TogglePlayParameters(); };
    m.openHelp = [](uint32_t context) { WinHelp(context); };
    m.setRemoteActionState = [](int32_t action, int32_t value) {
        // The state table is indexed directly, so the action is limited to 0 to 255. Action 255 is
        // stored, while 256 and -1 are ignored.
        if (action >= 0 && action < 256) GetRemoteStateTable()[action].value = value;
    };
    m.remoteDeviceCount = CountRemoteDevices;
    // The mixer window opened or closed, told to a bound control surface (action 303,
    // 127 or 0) or else to the partner windows (parameter 249, 3 or 2).
    m.reportMixerShown = [](int32_t open) {
        if (IsControlPanelActive()) SendRemoteParameter(303, open ? 127 : 0, 3, 0);
        else SendPartnerParameter(249, open ? 3 : 2, 10, 0);
    };
    m.midiVolumeCurveSlot = [](SampleInfo* track, bool create) { return GetTrackVolumeCurve(track, create ? 1 : 0); };
    m.showTrackOutputMenu = [](ProjektInfo* pi, int32_t index) {
        plat::win::POINT p{};
        plat::win::GetCursorPos(&p);
        PopupProject = pi;
        // Tracked by the left button while it is held (a click), else by the right.
        const uint32_t kind = plat::win::GetKeyState(plat::win::VK_LBUTTON) < 0 ? 0u : plat::win::TPM_RIGHTBUTTON;
        ShowTrackOutputMenu(kind, p.x, p.y, GetMainFrame() ? GetMainFrame()->Handle() : nullptr, index, -1, 2,
                            "POPUP_TRACKOUTPUT");
    };
    m.showTrackSwitchMenu = [](ProjektInfo* pi, int32_t index, const char* menu) {
        plat::win::POINT p{};
        plat::win::GetCursorPos(&p);
        PopupProject = pi;
        // The left-button variant while the left button is held.
        const uint32_t kind = plat::win::GetKeyState(plat::win::VK_LBUTTON) < 0 ? 0u : plat::win::TPM_RIGHTBUTTON;
        ShowTrackOutputMenu(kind, p.x, p.y, GetMainFrame() ? GetMainFrame()->Handle() : nullptr, index, -1, 2, menu);
    };
    m.showTrackInputMenu = [](ProjektInfo* pi, int32_t index) {
        plat::win::POINT p{};
        plat::win::GetCursorPos(&p);
        plat::win::HWND frame = GetMainFrame() ? GetMainFrame()->Handle() : nullptr;
        // ShowTrackRecordMenu gets the mouse position in the frame's client coordinates, unlike
        // the output menus above, which get screen coordinates. Without a frame there is nothing
        // to convert against and the screen position is passed on.
        if (frame) plat::win::ScreenToClient(frame, &p);
        ShowTrackRecordMenu(pi, TrackAt(pi, index), plat::win::TPM_RIGHTBUTTON, p.x, p.y, frame);
    };
    m.toggleOutputAnalysis = [] {
        // The visualisation hooks are filled elsewhere and may be empty. Calling an unset hook
        // would fail, so a missing one makes the toggle do nothing and the query below answer
        // false.
        if (GetFrameMenuHooks().toggleVisualisations) GetFrameMenuHooks().toggleVisualisations(false);
    };
    m.outputAnalysisShown = [] { return GetFrameMenuHooks().visualisationShown && GetFrameMenuHooks().visualisationShown(); };
    m.selectMixerFile = [](bool save, const char* title, const std::string& folder, std::string* path, bool track) {
        // The filter is a list of label and pattern pairs split by bars and closed by a double
        // bar. The mixer's text comes from the string resources with the English text handed
        // along, while the track setup uses a fixed one. Both sides of the choice must remain
        // plain character pointers.
        const char* filter = track ? "Track Mixer Setup(*.trk)|*.trk;|All Files (*.*)|*.*||"
                                   : LoadResString(20000, "Mixer Setup(*.mix)|*.mix;|All files (*.*)|*.*||");
        return SelectFileTitled(save, title, filter, folder, path) != 0;
    };
    m.applyDisplayView = [](ProjektInfo* pi) {
        // The current display is applied first and the displays are refreshed afterwards, so that
        // the refresh shows the new view.
        ApplyDisplayView(pi, pi->pi_CurrentDisplay, 0, 0);
        UpdateDisplays(pi);
    };
    m.windCursor = [](ProjektInfo* pi, int32_t samples) {
        // The sign of the distance picks the direction: 500 goes to the right and -500 to the
        // left, with its minus sign passed along. Zero moves nothing.
        if (samples > 0) MoveCursorOrRangeRight(pi, 8, samples, 0);
        else if (samples < 0) MoveCursorOrRangeLeft(pi, 8, samples, 0);
    };
    // The skinned windows' help: the mouse over them goes to the tooltip of the project
    // they show, which asks the help text of the control under the mouse.
    GetSctrlOwnerHooks().relayTooltip = [](int32_t key, int32_t x, int32_t y, bool hide) {
        // Key 1 stands for the mixer window, whose project can differ from the current one. Any
        // other key takes the program's current project, or null while the global info does not
        // exist yet.
        ProjektInfo* pi = key == 1 ? GetMixerProject() : (GI ? GI->gi_CurrentProject : nullptr);
        CToolTip* tip = ProjectToolTip(pi);
        // Hiding also needs the tooltip object, so the null test comes before both branches.
        if (!tip) return;
        if (hide) tip->Hide();
        else tip->RelayMouse(x, y, key, 0, 0, static_cast<int32_t>(kToolTipDelay));
    };
    // A slider's value tip after a wheel step or while dragged: the mixer's help text
    // of the slider (its track, value and unit), shown at the mouse at once.
    GetSctrlOwnerHooks().showValueTooltip = [](int32_t key, SctrlControl* slider) {
        ProjektInfo* pi = key == 1 ? GetMixerProject() : (GI ? GI->gi_CurrentProject : nullptr);
        CToolTip* tip = ProjectToolTip(pi);
        if (!tip || !slider) return;
        // The mixer can describe the very slider that is being moved. For the other skinned
        // windows just the key is known here, so their general help text is used, and an empty
        // text shows no tip.
        const std::string text = key == 1 ? BuildControlHelpText(pi, slider) : SkinnedWindowHelpText(key);
        if (text.empty()) return;
        tip->SetStyle(32, 32);
        tip->Show(text.c_str(), -1, -1);
    };
    GetToolTipOwnerHooks().skinnedHitTest = [](int32_t key, int32_t, int32_t, CToolTip* tip) {
        std::string text;
        // The tooltip may be null when the caller wants to know only whether help exists. The
        // query is told so through its second argument, and the window text is then left alone.
        // False means there is no help at this place.
        if (!QuerySkinnedWindowHelp(key, tip != nullptr, &text)) return false;
        if (tip) plat::win::SetWindowText(tip->Handle(), text.c_str());
        return true;
    };
    m.showCursorAt = [](ProjektInfo* pi, int32_t position) {
        // Collapses the range to a plain cursor at the position, then centres the view on it. A
        // project without a view still gets its cursor moved.
        SetRangeBounds(pi, position, kCursorOnly);
        if (pi->pi_View) CenterViewOnPosition(pi, nullptr, position, 1, 0);
    };
    m.midiInUse = [] {
        if (!GI) return false;
        // Walks the list of open projects and stops at the first one that counts as a MIDI
        // project. Before the global info exists there is no list, and the answer is false.
        for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects); p; p = NextOf(p))
            if (IsMidiProject(p, true, false)) return true;
        return false;
    };
    // The project and the flag given by the caller are not used: the panic call is made with the
    // same fixed arguments whichever project asks.
    m.midiPanic = [](ProjektInfo*, bool) { MidiPanic(0, -1, 0); };
    m.punchMode = [] { return (GetEngineSettings().Flags & 0x4u) != 0; };
    // MIDI passing through the input layer lights the console's MIDI In light.
    GetMidiLayerServices().flashLight = [](int32_t light) { FlashTransportActivity(light); };
    // The strips' output and input labels follow routing and arming changes elsewhere.
    GetTrackMenuHooks().updateStripOutputLabels = &UpdateStripOutputLabels;
    GetTrackMenuHooks().commonTrackOutput = &GetCommonTrackOutput;
    GetPlayServiceHooks().commonTrackOutput = &GetCommonTrackOutput;
    GetHeadHooks().updateStripInputLabel = [](ProjektInfo* pi, SampleInfo* t) { UpdateStripInputLabel(pi, t, -1); };
    m.optionValue = &GetOptionValue;
    // With the new toolbar style the Playback/Punch bar's "Punch In Record" and "Set
    // Punch In Marker" buttons blink with the console's record button.
    m.recordBlinkMirror = []() -> plat::win::HWND {
        return (GetSettings().Flags2 & 0x8u) ? GetControlBar(kPunchToolbarId) : nullptr;
    };
    // The console's tempo and time signature follow every change of them.
    GetEditCommandHooks().updateTransportTempo = [](ProjektInfo*) { UpdateTransportTempo(-1); };
    GetTrackMenuHooks().updateTransportTempo = [](ProjektInfo*) { UpdateTransportTempo(-1); };
    GetMidiOptionsHooks().updateTransportTempo = [] { UpdateTransportTempo(-1); };
    // A send that found no AUX bus after its track asks the main frame for a new one
    // (from the mixer's send knobs and the object editor's sends).
    GetFrameMessageHooks().selectRecordInput = [](int index, void* object) {
        // The hook delivers the index first and the object second, while CreateAuxBusForSend wants
        // them the other way round. The object travels as an untyped pointer, so whoever raises
        // this message must pass a PlayListEntry; the cast cannot check it.
        CreateAuxBusForSend(static_cast<PlayListEntry*>(object), index);
    };
    // The AUX menu of a send; the mixer's other track-popup commands do nothing yet.
    DocCommandHooks& d = GetDocCommandHooks();
    // "Inactive" of the master's output menu: the master plays to no device.
    d.mixerCommand = [](ProjektInfo* pi, uint32_t command) {
        if (command == kMasterInactiveCommand) {
            // The command applies when the popup's bus index is 0 or below. For a higher index, or
            // without a project, the bus stays null and the command ends here without being
            // offered to the handlers below.
            BusRecord* bus = pi && GetPopupBusIndex() <= 0 ? ProjektMasterBus(pi) : nullptr;
            if (!bus) return;
            // The value -2 marks the master as having no device, and mixerCommandState tests for
            // the same value. It is stored before the monitor matrix and the master section are
            // updated, because both are refreshed to follow the new output.
            bus->bus_Output = -2;
            AsioUpdateMonitorMatrix(pi, 1);
            UpdateMasterSection(pi);
            MarkProjectModified(pi, nullptr);
            return;
        }
        // Snapshot commands are tried first and report whether they took the command. Whatever
        // they leave goes to the AUX menu, so a number used by both would reach the snapshots
        // alone.
        if (RunMixerSnapshotMenuCommand(pi, command)) return;
        RunAuxMenuCommand(pi, command);
    };
    d.mixerCommandState = [](ProjektInfo* pi, uint32_t command) {
        if (command == kMasterInactiveCommand) {
            const BusRecord* bus = pi ? ProjektMasterBus(pi) : nullptr;
            // Bit 1 makes the entry available and bit 2 ticks it. With a master bus whose output
            // is -2 the result is 1 | 2 = 3, with another output it is 1, and without a bus it is
            // 0.
            return bus ? (1 | (bus->bus_Output == -2 ? 2 : 0)) : 0;
        }
        // Bank and mixer file commands are available just for a project of kind 2; otherwise, or
        // with no project, they give 0.
        if (command == kNextBankCommand || command == kPreviousBankCommand || command == kSaveMixerFileCommand ||
            command == kSaveMixerWithSnapshotsCommand || command == kLoadMixerFileCommand)
            return pi && pi->pi_Kind == 2 ? 1 : 0;
        // A negative state means that the AUX menu does not know the command. It is then reported
        // as available, so that entries handled elsewhere are not greyed here.
        const int state = AuxMenuCommandState(pi, command);
        return state < 0 ? 1 : state;
    };
}

// Hands the mixer and console functions to the skinned-window framework, the freehand services and
// the managers, which call them through hooks. Tables such as the skinned windows' one are filled
// by several of these installers, each setting different members, so none may clear a table as a
// whole.
void InstallFrameworkHooks() {
    SctrlOwnerHooks& o = GetSctrlOwnerHooks();
    o.getMixerProject = &GetMixerProject;
    o.getPlayProject = &GetPlayProject;
    o.mainFrameWindow = []() -> plat::win::HWND { return GetMainFrame() ? GetMainFrame()->Handle() : nullptr; };
    o.registerMixerWindowEntry = &RegisterMixerHandlers;
    // Keys pressed over a skinned window go through the same handlers as keys of the project
    // window. The results are returned so that the framework learns what became of the key.
    o.projectKeyDown = [](ProjektInfo* pi, uint32_t key, uint32_t flags) { return DoKeyDown(pi, key, 1, flags); };
    o.projectKeyUp = [](ProjektInfo* pi, uint32_t key, uint32_t flags) { return DoKeyUp(pi, key, 1, flags); };
    o.exitMixer = &ExitMixer;
    // The console's controls and bitmaps are made at start for the windows to come; a
    // run without windows leaves them to the console's first opening.
    o.buildTransportRoot = [] {
        if (!RunWithoutWindows()) BuildTransportConsole();
    };
    o.destroyTransportConsole = &DestroyTransportConsole;
    o.isTransportConsoleOpen = &IsTransportConsoleOpen;
    o.toggleTransportConsole = &ToggleTransportConsole;
    o.collapseTransportScrubByOption = [] {
        // The option is read at each call, so a change in the settings takes effect without
        // installing the hook again.
        if (GetSettings().TransportFlags & 0x1) CollapseTransportScrub();
    };
    o.rebuildMixerWindows = &ReloadMixerSkins;
    GetFreehandServiceHooks().getMixerProject = []() -> void* { return GetMixerProject(); };
    GetManagerHooks().getMixerProject = &GetMixerProject;
}

// Connects the menu commands, and the state shown beside them, to the mixer window and the
// console.
void InstallMenuHooks() {
    DocCommandHooks& d = GetDocCommandHooks();
    d.isMixerOpen = []() { return IsMixerOpen() != 0; };
    d.toggleMixer = [](ProjektInfo* pi) { ToggleMixerWindow(pi); };
    FrameMenuHooks& f = GetFrameMenuHooks();
    f.toggleTransportConsole = [] { ToggleTransportConsole(); };
    f.transportConsoleShown = [] { return IsTransportConsoleOpen(); };
    GetTrackMenuHooks().toggleTransportLoop = &ToggleTransportLoop;
}

// Connects changes made outside the mixer, in track heads, undo, editing and playback, to the
// strips that display them.
void InstallStripRefreshHooks() {
    HeadHooks& h = GetHeadHooks();
    // The hooks carry a third number that the strips do not use; a fixed 0 is passed in its place.
    // The wrapper is needed for this reason, where the functions further down are assigned
    // directly.
    h.updateStripVolume = [](ProjektInfo* pi, SampleInfo* track, int32_t) { UpdateStripVolume(pi, track, 0); };
    h.updateStripPan = [](ProjektInfo* pi, SampleInfo* track, int32_t) { UpdateStripPan(pi, track, 0); };
    h.applyTrackMuteSolo = &ApplyTrackMuteSolo;
    UndoRestoreHooks& u = GetUndoRestoreHooks();
    // Undo and the edit commands get closing and building of the strips as a pair: strips are
    // closed before the track list changes and built again afterwards, since a strip shows a track
    // that the change may remove.
    u.closeMixerStrips = &CloseMixerStrips;
    u.buildMixerStrips = &BuildMixerStrips;
    u.updateMixer = &UpdateMixer;
    EditCommandHooks& e = GetEditCommandHooks();
    e.closeMixerStrips = &CloseMixerStrips;
    e.buildMixerStrips = &BuildMixerStrips;
    GetTrackMenuHooks().updateMixer = &UpdateMixer;
    GetManagerHooks().updateMixerStrip = &UpdateMixerStrip;
    GetViewHooks().bindMixer = &ShowProjectInMixer;
    GetViewHooks().showTrackInMixer = &ShowTrackStripInMixer;
    // The console's Play button and the mixer's follow playback.
    GetNotifyHooks().transportPlayback = [](int started) {
        // The console is brought up to date first, then the buttons of the mixer. The mixer part
        // is skipped while no project is bound to it.
        if (started) OnTransportPlaybackStarted();
        else OnTransportPlaybackStopped();
        if (ProjektInfo* pi = GetMixerProject()) UpdateMixerButtons(pi);
    };
    GetSettingsServices().isTransportConsoleShownOrMarked = [] { return IsTransportConsoleWanted(); };
}
}  // namespace

namespace {
// What the Transport Console shows of recording, synchronisation and monitoring.
void FillTransportRecordInfo(ProjektInfo* pi, TransportRecordInfo* info) {
    const uint32_t flags = GetEngineSettings().Flags;
    const bool recording = Recording.load() != 0;
    // Waiting covers both a start held back for synchronisation and a record run that is still
    // starting up. It counts as active below, so the record button responds before any sound is
    // recorded.
    const bool waiting = WaitingForSync != 0 || (RunFlags.load() & RUN_RECORD_STARTING);
    info->punchMode = (flags & RECMODE_PUNCH_IN) != 0;
    info->preRoll = PunchPreRoll();
    info->liveMode = (flags & RECMODE_LIVE_INPUT) != 0;
    info->playWhileRecording = (flags & RECMODE_PLAY_WHILE_RECORDING) != 0;
    const bool intoProject = pi && IsRecordingIntoProject(pi);
    // Two ways lead to yes: the recorder already records into this project, or a recording is
    // running and this project is its target.
    info->projectRecords = intoProject || (pi && recording && RecordProject == pi);
    const bool punchProject = pi && pi->pi_Kind == 2 && info->punchMode;
    // In punch mode a project of kind 2 looks at its own recording, otherwise at any recording. If
    // another project is recording, such a project shows inactive in punch mode and active without
    // it. Waiting lights it in both cases.
    info->recordActive = (punchProject ? intoProject : recording) || waiting;
    info->punchState = PunchState;
    info->midiRecordMode = GetSettings().MidiRecordMode;
    info->syncSource = (GetMidiLayerServices().SyncFlags.load() & (SYF_MTC_IN | SYF_MC_IN)) != 0;
    info->syncOff = (GetEngineSettings().Flags5 & 0x4000u) != 0;
    info->monitoring = (RunFlags.load() & RUN_MONITOR_WANTED) != 0;
}

// The tracks whose strip control (mute 0, solo 1, record 2) shares the link group of
// the track's one; none when it is in no group.
int32_t GroupTracksOfStrip(ProjektInfo* pi, SampleInfo* track, int32_t kind, SampleInfo** out, int32_t max) {
    // The order of this table is the meaning of kind: 0 mute, 1 solo, 2 record. The range test
    // below keeps the index inside it.
    static const int32_t kIds[3] = {kMuteButton, kSoloButton, kTrackInputButton};
    if (!pi || !track || kind < 0 || kind > 2) return 0;
    const int32_t group = GetControlLinkGroup(pi, track, kIds[kind]);
    // Group numbers start at 1. Without this test, all tracks that are in no group would match one
    // another in the loop.
    if (group <= 0) return 0;
    int32_t n = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t && n < max; t = NextOf(t))
        if (GetControlLinkGroup(pi, t, kIds[kind]) == group) out[n++] = t;
    return n;
}

// The transport actions that synchronisation, machine control and partner programs
// call; the console's state they ask for.
void InstallTransportServices() {
    SyncHooks& s = GetSyncHooks();
    s.keyboardScrubbing = [] { return IsKeyboardScrubActive(); };
    s.windButtonsHeld = [] { return TransportWindButtonsHeld(); };
    s.transportPlay = [](ProjektInfo* pi) { RemotePlay(pi); };
    // A remote pause is carried out as a stop; there is no separate pause action here.
    s.transportPause = [](ProjektInfo* pi) { RemoteStop(pi); };
    s.transportShuttle = [](ProjektInfo* pi, bool forward) { ScrubStep(pi, forward ? 1 : 0, 4, 0xFFFFFFFFu); };
    s.remoteTransportKey = [](int32_t key, bool down) {
        if (down) RemoteTransportKeyDown(key);
        else RemoteTransportKeyUp(key);
    };
    GetRemoteTransportHooks().updateTransportRecordState = &ShowTransportRecordState;
    // The main frame's timer steps the console's record, whether the window is open or not.
    GetMainTimerHooks().tickTransportConsole = [](uint32_t now) {
        // The play state is refreshed before the timer step, so the step works with the present
        // state. The answer tells the main frame's timer whether the console still has something
        // under way.
        RefreshTransportPlayState();
        TransportTimerTick(now);
        return TransportTimerBusy();
    };
    DocCommandHooks& d = GetDocCommandHooks();
    d.updateTransportRecordState = &ShowTransportRecordState;
    d.transportRecordState = &TransportRecordButtonState;
    d.updateOriginalToneControl = &UpdateTransportLoopButton;
    GetMixerHooks().transportRecordInfo = &FillTransportRecordInfo;
    GetMixerHooks().setPunchPreRoll = [](bool on) { SetPunchPreRoll(on); };
    GetMixerHooks().togglePunchRecord = [](ProjektInfo* pi) { TogglePunchRecord(pi, 0, 1); };
    GetMixerHooks().formatDisplayField = [](ProjektInfo* pi, int32_t kind, char* out, size_t size) {
        FormatDisplayField(pi, kind, out, size);
    };
    GetMixerHooks().appendShortcutHint = &AppendShortcutHint;
    GetMixerHooks().setDisplayField = &SetDisplayFieldValue;
    GetMixerHooks().showTimeFormatMenu = [](ProjektInfo* pi) {
        // The project is read here for its time format, so it must not be null. The menu belongs
        // to the console's window and not to the main frame.
        ShowTimeFormatMenu(pi, GetTransportWindow(), pi->pi_TimeFormat);
    };
    GetMixerHooks().jumpToCdMarker = [](ProjektInfo* pi, bool forward) {
        if (forward) MoveToMarkerRight(pi, 0, 1);
        else MoveToMarkerLeft(pi, 0, 1);
    };
    // The console as MIDI machine control master.
    MixerHooks& mmc = GetMixerHooks();
    mmc.mmcMaster = [] {
        const EngineSettings& e = GetEngineSettings();
        // The program acts as master when the option is set and bit 0x4000 of Flags5 is clear.
        // That bit is the one FillTransportRecordInfo reports as syncOff, so switching
        // synchronisation off also silences the master.
        return (e.Flags3 & OPT_FLAGS3_MMC_MASTER) != 0 && (e.Flags5 & 0x4000u) == 0;
    };
    mmc.sendMmcPlay = [](ProjektInfo* pi) { return SendMmcPlay(pi) != 0; };
    mmc.sendMmcStop = [](ProjektInfo* pi) { return SendMmcStop(pi) != 0; };
    mmc.sendMmcLocate = [](ProjektInfo* pi, int32_t position) { return SendMmcLocate(pi, position, 0) != 0; };
    mmc.sendMmcVariablePlay = [](ProjektInfo* pi, double speed) {
        return SendMmcVariablePlay(pi, static_cast<float>(speed)) != 0;
    };
    mmc.mmcMachinePlaying = [] { return SyncTransportPlaying(); };
    mmc.metronomeOn = [](ProjektInfo* pi) { return IsMetronomeOnForMode(pi); };
    mmc.switchMetronome = [](ProjektInfo* pi, bool on) { SwitchMetronome(pi, on); };
    mmc.startProjectPlayback = [](ProjektInfo* pi, uint32_t flags) { return StartProjectPlayback(pi, flags); };
    // A called-off record start closes the record dialog and the small record window.
    mmc.closeRecordWindows = [] {
        // The dialog is ended directly with result 2, the cancel code of Windows dialogs, while
        // the small window is posted the cancel command and closes later from its own message
        // handling. Either may be absent or have no window yet, hence both tests.
        if (RecordDialog && RecordDialog->Handle()) RecordDialog->EndDialog(2);
        if (CRecordMulti* w = GetRecordMultiWindow(); w && w->Handle())
            plat::win::PostMessage(w->Handle(), plat::win::WM_COMMAND, 2, 0);
    };
    GetViewHooks().showTransportTime = [](ProjektInfo* pi, int32_t field, int32_t position) {
        // The hook gives the field before the position and ShowTransportPosition takes the
        // position first. Both are plain 32-bit numbers, so a mix-up would compile without a
        // warning.
        ShowTransportPosition(pi, position, field);
    };
    HeadHooks& h = GetHeadHooks();
    h.transportOptions = [] { return GetSettings().TransportFlags; };
    h.setOutputMode = &ApplySurroundMixMode;
    h.groupTracks = &GroupTracksOfStrip;
    PartnerHooks& p = GetPartnerHooks();
    // A partner program's track switches (the state -1 toggles).
    p.setTrackRecordReady = [](ProjektInfo* pi, int32_t track, int32_t state) { SetTrackRecordReady(pi, track, state, 1, 1); };
    p.setTrackSolo = [](ProjektInfo* pi, int32_t track, int32_t state) { SetTrackSolo(pi, track, false, state); };
    // Direct monitoring follows the mixer's project and leaves out what mute and solo silence.
    AsioHooks& a = GetAsioHooks();
    a.mixerProject = &GetMixerProject;
    a.trackSilenced = [](SampleInfo* t) { return IsTrackMuted(t) != 0; };
    GetEffectHostHooks().StopPlay = [] {
        // Stops just when something is playing, so an effect host that asks during silence does
        // not set off the stop sequence.
        if (PlaybackActive) StopPlay(0);
    };
    TrackCurveHooks& c = GetTrackCurveHooks();
    c.GetPlaybackSpeed = [] { return GetPlaybackSpeed(); };
    c.GetUnitLoop = [](AudioOutUnit* u, int32_t* length, int32_t* loopStart, int32_t* loopEnd) {
        // Without a unit the result is 0 and the three outputs are left untouched, so the caller
        // has to test the result before reading them.
        if (!u) return 0;
        *length = u->pu_Frames;
        *loopStart = u->pu_RangeStart;
        *loopEnd = u->pu_RangeEnd;
        return 1;
    };
    ObjectEditorHooks& o = GetObjectEditorHooks();
    o.getObjectSend = &GetObjectSend;
    o.setObjectSendLevel = &SetObjectSendLevel;
    o.resetObjectSends = &ResetObjectSends;
    // The end of an EDL import: CD markers and tempo map where they are kept, the length,
    // the tracks' mute and solo, and the mixer. The views stay as the import left them.
    GetEdlImportHooks().finishProject = [](ProjektInfo* pi, int32_t length) {
        // This hook and the next belong to other parts of the program and are skipped when unset.
        // Markers and tempo map come before the length is stored; the track states follow, then
        // mute and solo, and the mixer last, so that it draws the finished values.
        if (GetObjectEditHooks().renumberCdMarkers) GetObjectEditHooks().renumberCdMarkers(pi);
        if (GetObjectOpsHooks().updateTempoMap) GetObjectOpsHooks().updateTempoMap(pi);
        pi->pi_Length = length;
        ApplyTrackStates(pi, false);
        ApplyTrackMuteSolo(pi);
        UpdateMixer(pi);
    };
    GetSctrlOwnerHooks().applyStripSkin = &ApplyStripSkin;
}
}  // namespace

// Joins the mixer and the console to the rest of the program. The installers write function
// pointers into shared hook tables, which must be in place before the windows use them. The echo
// engine has to be installed before this call, because InstallMixerEffectHooks relies on it.
void InstallMixerHooks() {
    // A deleted project takes its mixer record along (and leaves the mixer unbound).
    AddProjektReleaser([](ProjektInfo* pi) {
        // Runs while the project is being released and drops what the mixer keeps for it: its
        // mixer, its views and its control states. Anything new that the mixer stores by project
        // pointer has to be forgotten here too, or a later project at the same address could
        // inherit it.
        DestroyProjectMixer(pi, 1);
        ForgetMixerViews(pi);
        ForgetMixerControlStates(pi);
    });
    InstallProgramServices();
    InstallFrameworkHooks();
    InstallMenuHooks();
    InstallStripRefreshHooks();
    InstallMixerEffectHooks();
    InstallTransportServices();
}
