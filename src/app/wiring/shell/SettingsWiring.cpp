// Start-up and exit of the settings.
#include "app/wiring/shell/SettingsWiring.h"

#include <type_traits>

#include "midi/editor/MidiEditorSettings.h"
#include "midi/editor/widgets/EditorViewMemory.h"

#include <cstdio>
#include <cstring>

#include "AudioEffects/effects/DenoisDehiss.h"
#include "app/bars/ControlBars.h"
#include "app/dialogs/FileDialogs.h"
#include "app/options/ColorSetup.h"
#include "app/settings/EngineSettingsBridge.h"
#include "app/settings/Settings.h"
#include "app/settings/SettingsColours.h"
#include "app/settings/SettingsCrossFade.h"
#include "app/settings/SettingsFileKinds.h"
#include "app/settings/SettingsPaths.h"
#include "app/settings/SettingsTempFolder.h"
#include "app/shell/Qor4App.h"
#include "audio/sync/MidiSync.h"
#include "edit/wave/CompleteSave.h"
#include "fxdialogs/elastic/ElasticEditorWindow.h"
#include "edit/objects/ObjectModes.h"
#include "engine/EngineSettings.h"
#include "midi/MidiPlayback.h"
#include "platform/midi/Midi.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Profile.h"
#include "platform/win/windows/Window.h"
#include "storage/AudioFileHooks.h"
#include "ui/controls/BK_Library.h"

namespace {
// The editing engine's object mode and lock word as it took them at start: at the
// end only what it changed since goes back (bit by bit for the word), so a change
// another dialog made to the settings' Flags stays.
int32_t g_editObjectModeAtStart = 0;
uint32_t g_editLockFlagsAtStart = 0;

// The MIDI editor keeps its options itself: taken over after loading, handed back before saving.
void ExchangeMidiEditorPrefs(SettingsRecord& s, bool toEditor) {
    MidiEditorPrefs& p = GetMidiEditorPrefs();
    // The pitch span of each editor mode lives in the edit control's memory for the run.
    MidiEditorViewMemory& views = GetMidiEditorViewMemory();
    if (!toEditor) p.MidiEditorYZoom = views.span[0], p.MidiDrumEditorYZoom = views.span[1];
    auto x = [toEditor](auto& settings, auto& editor) {
        if (toEditor)
            editor = static_cast<std::remove_reference_t<decltype(editor)>>(settings);
        else
            settings = static_cast<std::remove_reference_t<decltype(settings)>>(editor);
    };
    x(s.MidiEditorFlags, p.MidiEditorFlags);
    x(s.MidiEditorRadix, p.MidiEditorRadix);
    x(s.MidiEditorTool, p.MidiEditorTool);
    x(s.MidiCurveTool, p.MidiCurveTool);
    for (int i = 0; i < 4; ++i) {
        x(s.MidiCurveSlotId[i], p.MidiCurveSlotId[i]);
        x(s.MidiCurveSlotState[i], p.MidiCurveSlotState[i]);
    }
    x(s.MidiEditorYZoom, p.MidiEditorYZoom);
    x(s.MidiDrumEditorYZoom, p.MidiDrumEditorYZoom);
    x(s.DefOnVelocity, p.DefOnVelocity);
    x(s.DefOffRelease, p.DefOffRelease);
    x(s.StartQuant, p.StartQuant);
    x(s.LengthQuant, p.LengthQuant);
    x(s.QuantStrength, p.QuantStrength);
    x(s.QuantSwing, p.QuantSwing);
    x(s.QuantWindow, p.QuantWindow);
    x(s.QuantOffset, p.QuantOffset);
    x(s.QuantNTole, p.QuantNTole);
    x(s.MidiDialogLeft, p.MidiDialogLeft);
    x(s.MidiDialogTop, p.MidiDialogTop);
    x(s.MidiDialogRight, p.MidiDialogRight);
    x(s.MidiDialogBottom, p.MidiDialogBottom);
    x(s.MidiDialogMaximized, p.MidiDialogMaximized);
    if (toEditor) {
        views.span[0] = static_cast<float>(p.MidiEditorYZoom);
        views.span[1] = static_cast<float>(p.MidiDrumEditorYZoom);
    }
}
}  // namespace

void InstallSettingsServices() {
    SettingsServices& sv = GetSettingsServices();
    // The common-controls version decides the default toolbar style.
    sv.comCtlVersion = GetComCtlVersion;
    // The MIDI devices and the switches of the outputs (the MIDI engine's device table).
    sv.midiInDeviceCount = [] { return static_cast<int32_t>(plat::midi::InDeviceCount()); };
    sv.midiOutDeviceCount = [] { return static_cast<int32_t>(plat::midi::OutDeviceCount()); };
    sv.midiOutDeviceName = [](int32_t d) { return d < 0 ? std::string() : plat::midi::OutDeviceName(static_cast<uint32_t>(d)); };
    sv.getMidiOutDeviceFlags = GetMidiOutDeviceFlags;
    sv.setMidiOutDeviceFlags = SetMidiOutDeviceFlags;
    // The window-rectangle defaults: the desktop's right edge and the full-screen client size.
    sv.screenMetrics = [](int32_t& desktopRight, int32_t& cx, int32_t& cy) {
        desktopRight = plat::win::GetSystemMetrics(plat::win::SM_CXSCREEN);
        cx = plat::win::GetSystemMetrics(plat::win::SM_CXFULLSCREEN);
        cy = plat::win::GetSystemMetrics(plat::win::SM_CYFULLSCREEN);
    };
    // "Sample exact reference clock" off: the sync hooks add up block lengths instead
    // of taking the positions of the blocks.
    sv.setDeviceLayerSwitch = [](bool addBlockLengths) { SetSyncPositionSource(addBlockLengths ? 0 : 1); };
    // The program font's copy as loaded, compared by the save.
    sv.takeOtherSnapshots = [](CQor4App& app) { app.m_programFontLoaded = app.m_programFont; };
    // The control library's knob mode and blend switch follow the loaded options.
    sv.setKnobModeSwitch = [](int32_t mode) { SetKnobMode(mode); };
    sv.setAlphaBlendSwitch = [](int32_t on) { SetDialogTransparency(on != 0); };
    // The skin's mains frequency of 60 Hz makes the 60 Hz noise prints the denoiser's default.
    sv.setDenoiser60HzPreset = [] { UseSixtyHertzNoisePrints(); };
    sv.loadCrossFades = [](CQor4App& app) {
        InitCrossFadeDefaults(app, GetSettings());
        LoadCrossFadePrefs(app, GetSettings());
    };
    sv.loadColoursAndTimeDisplay = [](CQor4App& app) { LoadColoursAndTimeDisplay(app, GetSettings()); };
    sv.loadAnalyzerSlots = [](CQor4App& app) { LoadAllAnalyzerSlots(app, GetSettings(), GetSettingsServices()); };
    sv.loadPaths = [](CQor4App& app) {
        LoadPathSettings(app, GetSettings());
        ApplyPathsToEngine(GetSettings());
        AcquireTemporaryFolder();
    };
    sv.loadSkins = [](CQor4App& app) { LoadSkinSettings(app, GetSettings()); };
    sv.loadProgramPaths = [](CQor4App& app) {
        LoadProgramPathSettings(app, GetSettings());
        ApplyPathsToEngine(GetSettings());
    };
    sv.loadRecentFormatFolders = [](CQor4App& app) { LoadRecentFormatFolders(app, RecentFolders()); };
    sv.loadMidiEditorAndPitch = [](CQor4App& app) {
        LoadEditorSettings(app, GetSettings());
        ExchangeMidiEditorPrefs(GetSettings(), true);
        LoadElasticEditorSettings(app.SettingsFilePath().c_str());
    };
    sv.firstCrossFadeFlag = [] { return (GetSettings().CrossFades[0].cfs_Flags & 1u) != 0; };
    sv.saveOtherSections = [](CQor4App& app) {
        ExchangeMidiEditorPrefs(GetSettings(), false);
        const SettingsRecord& s = GetSettings();
        const SettingsRecord& o = GetSettingsSnapshot();
        SaveColoursLayoutAndSlots(app, s, o, GetSettingsServices());
        SavePathSettings(app, s, o, RecentFolders());
        SaveCrossFadeAndEditorSettings(app, s, o);
        SaveElasticEditorSettings(app.SettingsFilePath().c_str());
    };

    AudioFileHooks& af = GetAudioFileHooks();
    af.folderForKind = FolderForFileKind;
    af.rememberFolder = RememberFileKindFolder;
    af.folderForKindOf = [](int kind, ProjektInfo* pi) { return std::string(GetFileKindFolder(kind, pi, nullptr)); };
    af.rememberFolderOf = [](int kind, ProjektInfo* pi, const std::string& folder) {
        SetFileKindFolder(kind, pi, folder.c_str());
    };
    CompleteSaveHooks& cs = GetCompleteSaveHooks();
    cs.folderForKind = FolderForFileKind;
    cs.rememberFolder = RememberFileKindFolder;
}

void StartSettings(const std::string& settingsFile) {
    InstallSettingsServices();
    CQor4App& app = GetQor4App();
    if (!settingsFile.empty())
        app.SetSettingsFilePath(settingsFile);
    else
        app.LocateSettingsFile();
    SettingsRecord& s = GetSettings();
    const std::string& prog = GetEngineSettings().ProgramFolder;
    FillEngineDefaultSettings(s, prog.empty() ? plat::os::ProgramFolderWin() : prog);
    CollectPathsFromEngine(s);
    // One pass over every key: the file is looked at once, not before each key.
    plat::os::ProfileBatch pass;
    LoadAllSettings("Font", app.m_programFont);
    // The engine works from the loaded options (flags, devices, caches, metronome,
    // dither); the option dialogs keep both copies in step from here on.
    ApplySettingsToEngine(s);
    ApplyPathsToEngine(s);
    ApplyColoursToEngine(s);
    // The editing engine takes its object mode, step widths and lock definition from
    // the loaded settings, with its own checks of each value.
    LoadEditSettings(
        [](const char* key) -> std::string {
            const SettingsRecord& r = GetSettings();
            if (std::strcmp(key, "ObjectMode") == 0) return std::to_string(r.ObjectMode);
            if (std::strcmp(key, "Flags") == 0) return std::to_string(static_cast<int32_t>(r.Flags));
            int i = 0;
            if (std::sscanf(key, "ssb_ObjectMoveTimeInSamples%d", &i) == 1 && i >= 0 && i < 10)
                return std::to_string(r.ssb_ObjectMoveTimeInSamples[i]);
            return {};
        },
        s.Flags2);
    g_editObjectModeAtStart = GetEditSettings().ObjectMode;
    g_editLockFlagsAtStart = GetEditSettings().LockFlags;
}

void EndSettings() {
    CQor4App& app = GetQor4App();
    // What the editing engine changed goes back to the settings before they are saved.
    SettingsRecord& s = GetSettings();
    const EditSettings& edit = GetEditSettings();
    if (edit.ObjectMode != g_editObjectModeAtStart) s.ObjectMode = edit.ObjectMode;
    const uint32_t lockChanged = edit.LockFlags ^ g_editLockFlagsAtStart;
    s.Flags = (s.Flags & ~lockChanged) | (edit.LockFlags & lockChanged);
    for (int i = 0; i < 10; ++i) s.ssb_ObjectMoveTimeInSamples[i] = edit.StepWidths[i];
    // What the engine's copy took since the start (the undo options, the bounce
    // dialog's format, the play options) is kept too.
    CollectEngineChanges(s);
    plat::os::ProfileBatch pass;
    SaveAllSettings("Font", app.m_programFont, app.m_programFontLoaded);
}
