// The mixer window and the Transport Console joined to the program.
#include "app/wiring/MixerWiring.h"

#include <cstring>

#include "app/commands/DocCommandHooks.h"
#include "app/commands/DocRangeCommands.h"
#include "app/commands/FrameMenuCommands.h"
#include "app/manager/Manager.h"
#include "app/options/MidiOptions.h"
#include "app/settings/Options.h"
#include "app/record/RecordPunchPoints.h"
#include "app/settings/Settings.h"
#include "app/shell/DocTemplate.h"
#include "app/wiring/MixerEffectsWiring.h"
#include "app/shell/MainFrame.h"
#include "audio/devices/OutputDevices.h"
#include "audio/midi/MidiInput.h"
#include "audio/play/PlayControl.h"
#include "midi/MidiPlayback.h"
#include "edit/MarkerLists.h"
#include "engine/ChangeNotify.h"
#include "engine/EngineSettings.h"
#include "engine/Projekt.h"
#include "engine/VipUndo.h"
#include "mixer/MixerHooks.h"
#include "mixer/MixerSends.h"
#include "mixer/MixerWindow.h"
#include "mixer/StripLabels.h"
#include "mixer/TransportConsole.h"
#include "ui/custom/FreehandServices.h"
#include "ui/skin/Sctrl.h"
#include "view/arrangement/Qor4Doc.h"
#include "view/arrangement/Qor4View.h"
#include "view/arrangement/ViewState.h"
#include "view/draw/ProjectDraw.h"
#include "view/arrangement/RangeSetting.h"
#include "view/commands/EditRules.h"
#include "view/editing/ClipCommands.h"
#include "view/editing/ProjectTempo.h"
#include "view/commands/DynamicMenus.h"
#include "view/commands/EditCommandHooks.h"
#include "view/commands/TrackMenuHooks.h"
#include "view/heads/HeadClicks.h"
#include "view/heads/HeadHooks.h"
#include "view/heads/ProjectBar.h"

namespace {
// Maps the four placement keys to their fields in the live settings record, so the reading and the
// writing hook share one table of names. The match is exact and case-sensitive; another key gives
// null, which both callers must test. A new placement value needs a line here to be kept.
int32_t* PlacementField(const char* key) {
    SettingsRecord& s = GetSettings();
    if (std::strcmp(key, "TransportWindowLeft") == 0) return &s.TransportWindowLeft;
    if (std::strcmp(key, "TransportWindowTop") == 0) return &s.TransportWindowTop;
    if (std::strcmp(key, "TransportWindowRight") == 0) return &s.TransportWindowRight;
    if (std::strcmp(key, "TransportWindowBottom") == 0) return &s.TransportWindowBottom;
    return nullptr;
}

// Fills the table through which the mixer and the console reach the program. The lambdas capture
// nothing and look up the main frame and the active document on each call, so they hold no handle
// that could outlive its window, and each has an answer for a missing one.
void InstallProgramServices() {
    MixerHooks& m = GetMixerHooks();
    m.setTrackMute = [](ProjektInfo* pi, int32_t index, bool exclusive, int32_t on) { SetTrackMute(pi, index, exclusive, on); };
    m.setTrackSolo = [](ProjektInfo* pi, int32_t index, bool exclusive, int32_t on) { SetTrackSolo(pi, index, exclusive, on); };
    m.setTrackRecordReady = [](ProjektInfo* pi, int32_t index, int32_t on) { SetTrackRecordReady(pi, index, on, -1, 1); };
    m.markProjectChanged = [](ProjektInfo* pi) { MarkProjectChanged(pi); };
    m.redrawTrackHead = [](ProjektInfo* pi, SampleInfo* track) { DrawTrackInAllSections(pi, track); };
    // Null while no document is active.
    m.currentProject = []() -> ProjektInfo* {
        CQor4Doc* doc = ActiveProjectDocument();
        return doc ? doc->Project() : nullptr;
    };
    m.frameWindow = []() -> plat::win::HWND { return GetMainFrame() ? GetMainFrame()->Handle() : nullptr; };
    // The fallback serves only unknown keys: with a stored TransportWindowLeft of 0 and a fallback
    // of 50 the answer is 0, while a key outside the four gives 50.
    m.factorInt = [](const char* key, int32_t fallback) {
        int32_t* f = PlacementField(key);
        return f ? *f : fallback;
    };
    // A value for an unknown key is dropped without a message.
    m.setFactorInt = [](const char* key, int32_t value) {
        if (int32_t* f = PlacementField(key)) *f = value;
    };
    m.currentTrack = [](ProjektInfo* pi) { return CurrentTrack(pi); };
    m.setCurrentTrack = [](ProjektInfo* pi, int32_t index) { SetCurrentTrack(pi, index, -1, 1); };
    // The bus flag can be set only once the insertion has returned a track; the window is updated
    // even when it returned none.
    m.insertAuxBus = [](ProjektInfo* pi) {
        // As "New AUX Bus" makes it: the new track is routed as an AUX bus.
        if (SampleInfo* t = InsertNewTracks(pi, INT_APPEND | INT_AUX | 0x18, 1, -1)) t->si_BusFlags |= ROUTE_AUX;
        UpdateProjectWindow(pi, 1);
    };
    // The context travels in the shared PopupKind and PopupParam instead of as arguments, so both
    // must be set before the menu opens. The project argument is not used.
    m.showTrackPopup = [](ProjektInfo*, const char* menu, int32_t context, int32_t param) {
        PopupKind = context;
        PopupParam = param;
        // The chosen command goes to the main frame, which passes it to the project's document.
        ShowPopupMenu(menu, -1, -1, 0, GetMainFrame() ? GetMainFrame()->Handle() : nullptr);
    };
    // Does the same for a menu the caller has already built, which is passed by handle instead of
    // by name.
    m.showBuiltPopup = [](ProjektInfo*, plat::win::HMENU menu, int32_t context, int32_t param) {
        PopupKind = context;
        PopupParam = param;
        TrackBuiltPopup(menu, -1, -1, 0, GetMainFrame() ? GetMainFrame()->Handle() : nullptr);
    };
    m.setProjectTempo = [](ProjektInfo* pi, double tempo) { SetProjectTempo(pi, tempo, nullptr); };
    m.setProjectMeter = [](ProjektInfo* pi, int32_t n, int32_t d) { SetProjectMeter(pi, n, d); };
    // The hook only reports whether the marker was found; the marker itself is not handed to the
    // mixer.
    m.gotoNumberedMarker = [](ProjektInfo* pi, int32_t n) { return GotoNumberedCursor(pi, n, 0) != nullptr; };
    // The third argument tells StoreCursor whether playback is running: 1 while it is, 0
    // otherwise.
    m.storeNumberedMarker = [](ProjektInfo* pi, int32_t n) { StoreCursor(pi, n, PlaybackActive ? 1 : 0, 0, -1); };
    m.setPunchPoint = [](ProjektInfo* pi, uint32_t flags) { SetPunchPoint(pi, flags, -1); };
    m.recallNumberedRange = [](ProjektInfo* pi, int32_t n) { return RecallNumberedRange(pi, n); };
    m.storeNumberedRange = [](ProjektInfo* pi, int32_t n) { StoreNumberedRange(pi, n); };
    // The command is posted, not sent: it waits in the message queue and runs after the calling
    // mixer code has returned to the message loop. Without a main frame it is dropped.
    m.frameCommand = [](uint32_t command) {
        if (GetMainFrame()) plat::win::PostMessage(GetMainFrame()->Handle(), plat::win::WM_COMMAND, command, 0);
    };
    m.switchAllMuteSolo = [](ProjektInfo* pi, bool solo) { SwitchAllMuteSolo(pi, solo, false); };
    // ShowTrackOutputMenu takes no project, so the project goes into PopupProject before the call.
    // The menu opens at the mouse, in screen coordinates.
    m.showTrackOutputMenu = [](ProjektInfo* pi, int32_t index) {
        plat::win::POINT p{};
        plat::win::GetCursorPos(&p);
        PopupProject = pi;
        ShowTrackOutputMenu(plat::win::TPM_RIGHTBUTTON, p.x, p.y, GetMainFrame() ? GetMainFrame()->Handle() : nullptr,
                            index, -1, 2, "POPUP_TRACKOUTPUT");
    };
    // Unlike the output menu, this one is given the mouse position in the main frame's client
    // coordinates, hence the conversion. Without a frame there is nothing to convert against, and
    // the screen position is passed on.
    m.showTrackInputMenu = [](ProjektInfo* pi, int32_t index) {
        plat::win::POINT p{};
        plat::win::GetCursorPos(&p);
        plat::win::HWND frame = GetMainFrame() ? GetMainFrame()->Handle() : nullptr;
        if (frame) plat::win::ScreenToClient(frame, &p);
        ShowTrackRecordMenu(pi, TrackAt(pi, index), plat::win::TPM_RIGHTBUTTON, p.x, p.y, frame);
    };
    // The sign picks the direction, and 0 moves nothing.
    m.windCursor = [](ProjektInfo* pi, int32_t samples) {
        if (samples > 0) MoveCursorOrRangeRight(pi, 8, samples, 0);
        else if (samples < 0) MoveCursorOrRangeLeft(pi, 8, samples, 0);
    };
    // Walks the list of virtual projects and stops at the first MIDI project. Before the global
    // info exists the answer is no.
    m.midiInUse = [] {
        if (!GI) return false;
        for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects); p; p = NextOf(p))
            if (IsMidiProject(p, true, false)) return true;
        return false;
    };
    m.midiPanic = [](ProjektInfo*, bool) { MidiPanic(0, -1, 0); };
    // Tests one bit of the engine flags: 0x5 gives true, 0x3 gives false.
    m.punchMode = [] { return (GetEngineSettings().Flags & 0x4u) != 0; };
    // MIDI passing through the input layer lights the console's MIDI In light.
    GetMidiLayerServices().flashLight = [](int32_t light) { FlashTransportActivity(light); };
    // The strips' output and input labels follow routing and arming changes elsewhere.
    GetTrackMenuHooks().updateStripOutputLabels = &UpdateStripOutputLabels;
    GetHeadHooks().updateStripInputLabel = [](ProjektInfo* pi, SampleInfo* t) { UpdateStripInputLabel(pi, t, -1); };
    m.optionValue = &GetOptionValue;
    // The console's tempo and time signature follow every change of them.
    GetEditCommandHooks().updateTransportTempo = [](ProjektInfo*) { UpdateTransportTempo(-1); };
    // The project is ignored in both tables that pass one; the refresh takes -1 whichever project
    // changed.
    GetTrackMenuHooks().updateTransportTempo = [](ProjektInfo*) { UpdateTransportTempo(-1); };
    GetMidiOptionsHooks().updateTransportTempo = [] { UpdateTransportTempo(-1); };
    // A send that found no AUX bus after its track asks the main frame for a new one
    // (from the mixer's send knobs and the object editor's sends).
    GetFrameMessageHooks().selectRecordInput = [](int index, void* object) {
        // The message carries the object as a plain void pointer and the cast is not checked, so
        // whoever sends it must pass a PlayListEntry. The two arguments change places on the way.
        CreateAuxBusForSend(static_cast<PlayListEntry*>(object), index);
    };
    // The AUX menu of a send; the mixer's other track-popup commands do nothing yet.
    DocCommandHooks& d = GetDocCommandHooks();
    d.mixerCommand = [](ProjektInfo* pi, uint32_t command) { RunAuxMenuCommand(pi, command); };
    // A negative state from the AUX menu is turned into 1, and other values pass unchanged: -1
    // becomes 1, 0 stays 0 and 2 stays 2.
    d.mixerCommandState = [](ProjektInfo* pi, uint32_t command) {
        const int state = AuxMenuCommandState(pi, command);
        return state < 0 ? 1 : state;
    };
}

// Gives the skin controls, the freehand services and the manager their way to the mixer and the
// console, mostly as plain function addresses because the signatures already agree.
void InstallFrameworkHooks() {
    SctrlOwnerHooks& o = GetSctrlOwnerHooks();
    o.getMixerProject = &GetMixerProject;
    o.getPlayProject = &GetPlayProject;
    o.registerMixerWindowEntry = &InitMixer;
    o.buildTransportRoot = &BuildTransportConsole;
    o.destroyTransportConsole = &DestroyTransportConsole;
    o.isTransportConsoleOpen = &IsTransportConsoleOpen;
    o.toggleTransportConsole = &ToggleTransportConsole;
    o.rebuildMixerWindows = &ReloadMixerSkins;
    // This table knows the project only as a void pointer, so a lambda converts the result.
    GetFreehandServiceHooks().getMixerProject = []() -> void* { return GetMixerProject(); };
    GetManagerHooks().getMixerProject = &GetMixerProject;
}

// Sets only the open and toggle entries of the document commands; the AUX menu entries of the same
// table come from InstallProgramServices.
void InstallMenuHooks() {
    DocCommandHooks& d = GetDocCommandHooks();
    d.isMixerOpen = []() { return IsMixerOpen() != 0; };
    d.toggleMixer = [](ProjektInfo* pi) { ToggleMixerWindow(pi); };
    FrameMenuHooks& f = GetFrameMenuHooks();
    f.toggleTransportConsole = [] { ToggleTransportConsole(); };
    f.transportConsoleShown = [] { return IsTransportConsoleOpen(); };
}

// Works in the opposite direction to InstallProgramServices: here the track heads, undo, editing
// and the manager tell the mixer that something changed, without including its headers.
void InstallStripRefreshHooks() {
    HeadHooks& h = GetHeadHooks();
    // The hook's third argument is ignored, and the strip update gets a fixed 0 instead; the pan
    // hook does the same.
    h.updateStripVolume = [](ProjektInfo* pi, SampleInfo* track, int32_t) { UpdateStripVolume(pi, track, 0); };
    h.updateStripPan = [](ProjektInfo* pi, SampleInfo* track, int32_t) { UpdateStripPan(pi, track, 0); };
    h.applyTrackMuteSolo = &ApplyTrackMuteSolo;
    UndoRestoreHooks& u = GetUndoRestoreHooks();
    u.closeMixerStrips = &CloseMixerStrips;
    u.buildMixerStrips = &BuildMixerStrips;
    u.updateMixer = &UpdateMixer;
    EditCommandHooks& e = GetEditCommandHooks();
    // Undo and the edit commands have separate tables, so the pair that closes and builds the
    // strips is installed in both.
    e.closeMixerStrips = &CloseMixerStrips;
    e.buildMixerStrips = &BuildMixerStrips;
    GetTrackMenuHooks().updateMixer = &UpdateMixer;
    GetManagerHooks().updateMixerStrip = &UpdateMixerStrip;
    GetViewHooks().bindMixer = &ShowProjectInMixer;
    // The console's Play button and the mixer's follow playback.
    GetNotifyHooks().transportPlayback = [](int) {
        // The argument is ignored, so every notification refreshes the same things. The displays
        // are updated even when the mixer shows no project; the buttons need one.
        UpdateTransportDisplays();
        if (ProjektInfo* pi = GetMixerProject()) UpdateMixerButtons(pi);
    };
    GetSettingsServices().isTransportConsoleShownOrMarked = [] { return IsTransportConsoleOpen(); };
}
}  // namespace

// To be called once at start: each call adds the releaser again, and the mixer effect part takes
// over a getter that it then replaces.
void InstallMixerHooks() {
    // A deleted project takes its mixer record along (and leaves the mixer unbound).
    AddProjektReleaser([](ProjektInfo* pi) { DestroyProjectMixer(pi, 1); });
    // This and the next three calls share several hook tables but set different members, so none
    // undoes another's work.
    InstallProgramServices();
    InstallFrameworkHooks();
    InstallMenuHooks();
    InstallStripRefreshHooks();
    // Needs the echo engine's GetChannelState already in the channel effect table, because it
    // passes that getter on as the echo source before putting the mixer's own in its place.
    InstallMixerEffectHooks();
}
