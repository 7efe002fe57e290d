// The track heads' drum-map menu reads and sets the project's drum maps; the MIDI
// input table is listed at start.
#include "app/wiring/midi/MidiEditorWiring.h"

#include <algorithm>

#include "midi/editor/DrumMap.h"
#include "engine/Lists.h"
#include "audio/play/PlayServices.h"
#include "engine/projects/ChangeNotify.h"
#include "midi/editor/MidiEditorHost.h"
#include "midi/editor/MidiEditorOutput.h"
#include "midi/editor/MidiEditorPlayback.h"
#include "app/commands/PlayRecordCommands.h"
#include "midi/editor/MidiInputTable.h"
#include "midi/editor/window/DrumMapEditor.h"
#include "midi/editor/window/MidiDialog.h"
#include "midi/editor/widgets/Thumbnails.h"
#include "view/draw/WaveDraw.h"
#include "fxdialogs/tempowizard/WizardState.h"
#include "fxdialogs/tempowizard/WizardView.h"
#include "fxdialogs/FxPresets.h"
#include "app/dialogs/NumberInput.h"
#include "app/dialogs/SysExEditor.h"
#include "app/settings/SettingsFileKinds.h"
#include "app/shell/MainFrame.h"
#include "view/arrangement/ViewState.h"
#include "view/arrangement/SectionZoom.h"
#include "view/mouse/ObjectMouse.h"
#include "view/objecteditor/ObjectEditorFieldHooks.h"
#include "plugins/PluginLivePlay.h"
#include "plugins/PluginSlots.h"
#include "plugins/VSTPlugin.h"
#include "view/commands/TrackMenuHooks.h"
#include "view/commands/DynamicMenus.h"
#include "edit/markers/DisplaySections.h"
#include "view/heads/HeadHooks.h"
#include "view/arrangement/Qor4View.h"
#include "plugins/PluginEditor.h"
#include "plugins/PluginInstruments.h"

namespace {
DrumMap* DrumMapAt(ProjektInfo* pi, int32_t k) {
    if (!pi) return nullptr;
    auto& maps = DrumMapsOf(pi);
    return k >= 0 && k < static_cast<int32_t>(maps.size()) ? maps[static_cast<size_t>(k)] : nullptr;
}

// The editor's events for a track that plays an instrument of the project: a live
// event block of one event, played at once by the driver's next switch, when the slot
// holds an instrument played live.
bool SendToInstrument(ProjektInfo* pi, int32_t slot, uint8_t status, uint8_t data1, uint8_t data2) {
    VSTPlugin* p = pi ? GetPluginSlot(pi->pi_Instruments, slot - 1) : nullptr;
    if (!p || !(p->flags & kPlugLive)) return false;
    return SendLiveInstrumentEvent(pi, slot, status, data1, data2);
}

VSTPlugin* InstrumentOf(ProjektInfo* pi, int32_t slot) {
    VSTPlugin* p = pi ? GetPluginSlot(pi->pi_Instruments, slot - 1) : nullptr;
    return p && (p->flags & kPlugInstrument) ? p : nullptr;
}
}  // namespace

void InstallMidiEditorHooks() {
    TrackMenuHooks& h = GetTrackMenuHooks();
    h.countDrumMaps = [](ProjektInfo* pi) { return pi ? static_cast<int32_t>(DrumMapsOf(pi).size()) : 0; };
    h.drumMapNumber = [](ProjektInfo* pi, int32_t k) {
        DrumMap* m = DrumMapAt(pi, k);
        return m ? m->id : 0;
    };
    h.drumMapName = [](ProjektInfo* pi, int32_t k) {
        DrumMap* m = DrumMapAt(pi, k);
        return m ? std::string(m->name) : std::string();
    };
    h.trackDrumMap = [](SampleInfo* track) { return TrackDrumMapId(track); };
    h.setTrackDrumMap = [](ProjektInfo* pi, SampleInfo* track, int32_t id) {
        // The default map is made when a track first chooses it.
        if (id == 1) {
            DrumMap* gm = FindDrumMap(pi, 1);
            id = gm ? gm->id : 0;
        }
        SetTrackDrumMapId(track, id);
    };
    h.renderDrumMap = [](ProjektInfo* pi, SampleInfo* track) { RenderDrumMap(pi, track); };
    // The drum map editor from the menu's last item; its files beside the effect presets.
    h.openDrumMapEditor = [](ProjektInfo* pi, SampleInfo*) { RunDrumMapEditor(pi, 0); };
    SetDrumMapFolder(FxPresetProgramFolder() + "DrumMaps\\");
    SetMidiInstrumentSink(SendToInstrument);
    SetMidiInstrumentCheck([](ProjektInfo* pi, int32_t slot) { return InstrumentOf(pi, slot) != nullptr; });
    SetMidiEditorPlaybackServices(
        [](ProjektInfo* pi, PlayListEntry* o) { SetRangeToObject(pi, o, 0); },
        [](ProjektInfo* pi, int32_t slot) {
            VSTPlugin* p = InstrumentOf(pi, slot);
            return p ? std::string(p->GetName()) : std::string();
        },
        [](ProjektInfo* pi, int32_t slot) {
            if (VSTPlugin* p = InstrumentOf(pi, slot)) p->RequestAllNotesOff();
        });
    // The project's notifications reach the editor (nothing while no editor is open).
    NotifyHooks& n = GetNotifyHooks();
    n.midiEditorGetObject = [] { return MidiEditorGetObject(); };
    n.midiEditorSwitchObject = [](ProjektInfo* pi, PlayListEntry* o, int32_t track) {
        MidiEditorSwitchObject(pi, o, track);
    };
    n.midiEditorFollowPosition = [](ProjektInfo* pi, int32_t position, int flags) {
        MidiEditorFollowPosition(pi, position, flags);
    };
    n.midiEditorPlaybackState = [](int playing) { MidiEditorPlaybackState(playing != 0); };
    // While playing, the main frame's follower moves the editor's play position too.
    GetPlayServiceHooks().midiEditorFollowPosition = MidiEditorFollowPosition;
    n.closeMidiEditor = [](ProjektInfo* pi) { CloseMidiEditor(pi); };
    // The editor's window: opened by a double click on a MIDI object and by the object
    // editor's MIDI field.
    InstallMidiEditorWindow();
    MidiEditorWindowServices& ws = GetMidiEditorWindowServices();
    ws.mainFrame = []() -> plat::win::HWND { return GetMainFrame() ? GetMainFrame()->Handle() : nullptr; };
    ws.updateProjectWindow = [](ProjektInfo* pi, int32_t flags) { UpdateProjectWindow(pi, flags); };
    SetMidiEditorProjectZoom([](ProjektInfo* pi, int32_t first, int32_t last) { ZoomViewToRange(pi, first, last); });
    ws.askNumber = [](double* value, int stringId) {
        float v = static_cast<float>(*value);
        if (!AskForNumber(&v, stringId, stringId)) return false;
        *value = v;
        return true;
    };
    // A double click on a system event in the event list.
    ws.showSysExEditor = ShowSysExEditor;
    ws.folderForKind = FolderForFileKind;
    ws.rememberFolder = RememberFileKindFolder;
    // The output name over the keyboard: the track's output menu (its MIDI part), and
    // with the right button the editor of the instrument the track plays.
    ws.showTrackOutputMenu = [](ProjektInfo* pi, int32_t track, int32_t x, int32_t y) {
        SetCurrentTrack(pi, track, 0, 1);
        PopupProject = pi;
        ShowTrackOutputMenu(0, x, y, GetMainFrame() ? GetMainFrame()->Handle() : nullptr, track, -1, 2 | 4,
                            "POPUP_TRACKOUTPUT");
    };
    // The editor's ruler stands for the arrangement's ruler over a display of its own:
    // its height maps onto the marker bar's (upper half markers, lower half the bar
    // above the tracks).
    ws.showRulerMenu = [](ProjektInfo* pi, plat::gfx::RECT ruler, int32_t start, int32_t end, int32_t x, int32_t y,
                          int32_t screenX, int32_t screenY) {
        if (!pi || ruler.right <= ruler.left || ruler.bottom <= ruler.top) return;
        const int32_t h = std::max<int32_t>(2, MarkerBarHeight());
        TrackDisplay d{};
        d.td_Left = ruler.left;
        d.td_Width = ruler.right - ruler.left;
        d.td_Top = ruler.top + h;
        d.td_Height = 1;
        d.td_VisibleStart = start;
        d.td_VisibleEnd = std::max(end, start + 1);
        d.td_ViewWord18 = 0x1000;
        const int32_t barY = ruler.top + (y - ruler.top) * h / (ruler.bottom - ruler.top);
        plat::win::HWND view = ProjectViewWindow(pi);
        plat::win::POINT p{screenX, screenY};
        if (view) plat::win::ScreenToClient(view, &p);
        if (HitMarkerBar(pi, x, barY, 0, 1, &d))
            ShowLocatorPopup(pi, view, p.x, p.y, 0);
        else if (HitTrackTopBar(pi, x, barY, 0, 0, &d))
            ShowViewPopup(pi, view, p.x, p.y, "POPUP_GRID", plat::win::TPM_RIGHTBUTTON);
    };
    ws.openTrackInstrument = [](ProjektInfo* pi, int32_t track) {
        SampleInfo* t = pi ? HeadOf<SampleInfo>(&pi->pi_TrackList) : nullptr;
        for (int32_t i = 0; t && i < track; ++i) t = NextOf(t);
        if (!t) return;
        int32_t number = t->si_MidiSettings[kInstrumentSetting];
        if (number <= 0) return;
        if (VSTPlugin* p = FindInstrumentPlugin(pi, -1, &number)) OpenPluginEditor(p, 1);
    };
    GetObjectMouseHooks().openMidiEditor = [](ProjektInfo* pi, PlayListEntry* o, int32_t track) {
        OpenMidiEditor(pi, o, static_cast<uint32_t>(track < 0 ? 0 : track));
    };
    GetObjectEditorFieldHooks().openMidiEditor = [](ProjektInfo* pi, PlayListEntry* o, int32_t track) {
        OpenMidiEditor(pi, o, static_cast<uint32_t>(track < 0 ? 0 : track));
    };
    // Waveform thumbnails draw with the arrangement's painter.
    ThumbnailServices& thumbs = GetThumbnailServices();
    thumbs.paintWaveform = [](ProjektInfo* pi, SampleInfo* channel, const TrackDisplay& display, plat::gfx::HDC dc,
                              plat::gfx::COLORREF colour, plat::gfx::COLORREF background, float scale, bool second) {
        PaintWaveform(pi, channel, display, dc, colour, background, scale, second, nullptr);
    };
    thumbs.separateStereo = [](ProjektInfo* pi) { return (DrawFlags(pi) & DW_SEPARATE_STEREO) != 0; };
    // While the tempo wizard is open its bars and beats lie over the strips.
    thumbs.drawWizardOverlay = [](plat::gfx::HDC dc, ProjektInfo* pi, TrackDisplay* display, bool, int32_t) {
        if (GetCurrentWizard() && display) DrawBeatOverlay(dc, pi, *display);
    };
    // The shared MIDI input table lists the system's input devices.
    ListMidiInputs();
}

void StopMidiEditorHooks() { CloseMidiInputs(); }
