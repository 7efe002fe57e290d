// The hook register. Every callable member of every hook and callback table is one
// line below: INSTALLED(Table, field, "start-up function") when the program's start-up
// (StartProgram in EngineWiring.cpp, the call Qor8_E makes) installs it, or
// WAITING(Table, field, SUBSYSTEM "(reason)") when what it calls is not built, or
// SEAM(Table, field, "what runs") for a test seam: empty by design, the built default
// runs and tests put their own in.
//
// How to extend it:
// - A new field in a registered table: add its line under the table's comment.
// - A new hook table: add TABLE(Type, accessor expression, "header below src/") to
//   QOR_HOOK_TABLES and its include, then one line per field.
// - A struct with callable members that is no hook table (a per-object callback, a
//   test switch): add it to kExclusions with the reason.
// - When you install a waiting hook from start-up, turn its WAITING into INSTALLED
//   with the installing function.
// tests/app/wiring/HookRegisterTest.cpp starts the program's wiring and fails when an
// INSTALLED entry is empty, when a header declares a field or a table that is not
// here, or when an entry names one that no longer exists.
//
// Every subsystem is built (kBuiltSubsystems), so every hook is installed by the
// start-up or a test seam, except the few WAITING entries whose behaviour nothing
// describes yet; the register test names each of them with its reason. A main-menu
// entry whose hook waits shows disabled.
#include "app/wiring/HookRegister.h"
#include "plugins/ReWireHost.h"
#include "plugins/SynthHost.h"
#include "fxdialogs/dynamics/RealtimeEditor.h"
#include "fxdialogs/reverb/ReverbHooks.h"
#include "fxdialogs/restoration/NoiseReductionDialog.h"
#include "fxdialogs/restoration/RealtimeNoiseEditor.h"
#include "DSP/restore/NoisePrintMeasure.h"
#include "fxdialogs/elastic/ElasticEditorWindow.h"
#include "fxdialogs/visual/VisuWindow.h"
#include "ui/SpectrumCapture.h"

#include <type_traits>

#include "AudioEffects/core/EffectChainHooks.h"
#include "AudioEffects/EffectHostHooks.h"
#include "DSP/bridge/DSPA_AEC_Interface.h"
#include "platform/dsp/Resampler.h"
#include "platform/win/dialogs/Dialog.h"
#include "app/options/CacheDialog.h"
#include "app/commands/VisualisationCommands.h"
#include "app/shell/CrashGuard.h"
#include "app/dialogs/FileDialogs.h"
#include "app/manager/Manager.h"
#include "media/ChooseBitrate.h"
#include "app/bars/ControlBars.h"
#include "app/commands/FrameMenuCommands.h"
#include "app/shell/MainFrame.h"
#include "view/arrangement/ViewState.h"
#include "app/bars/Workspaces.h"
#include "app/shell/AppShell.h"
#include "app/options/MidiOptions.h"
#include "app/options/SystemOptions.h"
#include "app/shell/PreTranslate.h"
#include "app/record/RecordDialog.h"
#include "app/options/PlayParameters.h"
#include "app/settings/Settings.h"
#include "app/bars/TimeDisplay.h"
#include "app/dialogs/UndoWindows.h"
#include "audio/devices/AsioDriver.h"
#include "audio/render/BusRouting.h"
#include "audio/render/ChannelEffects.h"
#include "audio/devices/IO_Interface.h"
#include "audio/record/RecordCache.h"
#include "audio/record/RecordTakes.h"
#include "audio/record/RecordRun.h"
#include "audio/record/RecordUnits.h"
#include "audio/render/MeterFeeds.h"
#include "audio/midi/MidiInput.h"
#include "audio/sync/MidiSync.h"
#include "audio/render/ObjectRender.h"
#include "audio/devices/OutputDevices.h"
#include "audio/sync/PartnerLink.h"
#include "audio/play/PlayCache.h"
#include "audio/play/PlayServices.h"
#include "audio/play/PlayState.h"
#include "audio/play/PlaybackThread.h"
#include "audio/render/RenderFlow.h"
#include "audio/render/RenderLatency.h"
#include "audio/sync/SyncState.h"
#include "audio/render/TrackRender.h"
#include "edit/destructive/ChannelConvert.h"
#include "edit/wave/CompleteSave.h"
#include "edit/wave/InsertWave.h"
#include "edit/destructive/OfflineProcessing.h"
#include "edit/commands/ObjectCommandHooks.h"
#include "edit/objects/ObjectEditHooks.h"
#include "edit/objects/ObjectOps.h"
#include "edit/wave/OneTrackView.h"
#include "edit/wave/ProjectRename.h"
#include "edit/wave/RemoveUnused.h"
#include "edit/wave/SampleCopy.h"
#include "edit/objects/StretchModes.h"
#include "edit/wave/WaveExchange.h"
#include "engine/base/AppServices.h"
#include "engine/projects/ChangeNotify.h"
#include "engine/base/GuardedCall.h"
#include "engine/projects/ObjectCopy.h"
#include "engine/memory/Pools.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "engine/signal/RUBBBAND.h"
#include "engine/projects/Registry.h"
#include "engine/signal/RubbBandObject.h"
#include "engine/samples/SampleStorage.h"
#include "engine/Startup.h"
#include "engine/timeline/TrackDisplay.h"
#include "engine/samples/VPointer.h"
#include "engine/projects/VipUndo.h"
#include "engine/files/WaveFile.h"
#include "storage/AudioFileHooks.h"
#include "storage/open/EdlImport.h"
#include "storage/project/LoadSave.h"
#include "ui/RemoteTransport.h"
#include "ui/widgets/ToolTip.h"
#include "ui/tracks/TrackCurveEditing.h"
#include "ui/skin/Sctrl.h"
#include "midi/ControllerCurves.h"
#include "midi/ControllerDialog.h"
#include "midi/MidiFileImport.h"
#include "midi/MidiPlayback.h"
#include "midi/MidiRecord.h"
#include "midi/PanelBinding.h"
#include "midi/RemoteControl.h"
#include "midi/TrackRoutines.h"
#include "midi/editor/window/MidiDialog.h"
#include "midi/editor/widgets/Thumbnails.h"
#include "mixer/MixerHooks.h"
#include "view/commands/EditCommandHooks.h"
#include "view/fades/Crossfade.h"
#include "view/editing/ObjectDocCommands.h"
#include "view/commands/TrackMenuHooks.h"
#include "app/commands/DocCommandHooks.h"
#include "media/ExportHooks.h"
#include "view/mouse/ObjectMouse.h"
#include "edit/markers/NameDialogHooks.h"
#include "view/editing/ObjectCmdDialogs.h"
#include "view/heads/HeadHooks.h"
#include "view/objecteditor/ObjectEditor.h"
#include "view/objecteditor/ObjectEditorSlots.h"
#include "view/objecteditor/ObjectEditorFieldHooks.h"
#include "edit/objects/ObjectTempoSync.h"
#include "DSP/stretch/beat/TempoWizardAnalysis.h"
#include "fxdialogs/stretch/TimeStretchDialog.h"
#include "fxdialogs/tempowizard/WizardActions.h"
#include "fxdialogs/tempowizard/WizardState.h"
#include "view/arrangement/HoverTexts.h"
#include "ui/custom/FreehandServices.h"

// app/dialogs/AudioFormatDialogs.h cannot join the includes: its WaveFormatChoice is another
// struct than storage's. HookRegisterDialogs.cpp answers for its table.
struct BroadcastManagerModel;
// Answers with a plain bool, so the table's type can stay incomplete here: a forward declaration
// is enough for std::type_identity<BroadcastManagerModel>, which is all the overload of Access
// needs. The question is asked anew each time that overload runs, so the answer is the table's
// state at that moment and not the state when the register was built.
bool BroadcastManagerModelComposeUsidSet();
using StreamResamplerHooks = plat::dsp::StreamResamplerHooks;
using DialogHelpHooks = plat::win::DialogHelpHooks;
namespace {
// Gives the generic check something to read for the one table whose real type is not visible here.
// Access returns this struct by value, because its expression is a temporary even inside the
// parentheses; the other tables come back as whatever their accessor returns. The temporary lives
// until the end of the check's return expression, long enough for its member to be read. A new
// callable member of BroadcastManagerModel needs a member here, a value in the braces of its TABLE
// row and a line in the register.
struct BroadcastManagerModelView {
    // The name must be spelled exactly like the field in the register line
    // INSTALLED(BroadcastManagerModel, composeUsid, ...), since the check is built as an access to
    // a member of that name; a rename on one side alone does not compile. It is a bool and not a
    // callable, which works because the check only converts the field to bool: true reads as
    // installed, false as empty.
    bool composeUsid;
};
}  // namespace

// The subsystems that are built: all of them. A hook that waits for one of them is
// installed from the start-up, or is one of the register test's named exceptions.
constexpr int kBuiltSubsystems[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14,
                                    15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28};

// These labels are macros and not constants because a WAITING line writes the label directly in
// front of a quoted reason, and the compiler joins only adjacent string literals; a const char*
// variable in that place would not compile. For the same reason a label must expand to one bare
// literal, without parentheses or a trailing comma. The number in each macro's name is the number
// in its text, so change both together, in step with kBuiltSubsystems.
#define S3_PLAY_CACHE "subsystem 3, audio engine: read-ahead play cache and disk thread"
#define S3_PEAK_THREAD "subsystem 3, audio engine: background peak thread"
#define S5_DSP "subsystem 5, DSP engine and effect parameter bridge"
// Names the subsystem for RemoteTransportHooks::recordPrepared. The reason that follows it in that
// line begins with a space, so the joined text reads "...: recording and mixdown (the prepared
// record state ...". Without that space the two literals would run into each other.
#define S6_RECORD "subsystem 6, recording, bouncing and synchronisation: recording and mixdown"
#define S6_SYNC "subsystem 6, recording, bouncing and synchronisation: synchronisation"
#define S7_CONTROLS "subsystem 7, control library and dialog skins"
#define S8_CUSTOM_CONTROLS "subsystem 8, custom controls and skinned control framework"
#define S9_SHELL "subsystem 9, application shell: main frame, option dialogs"
#define S10_VIEW "subsystem 10, document and arrangement view"
// Shared by two waiting lines of different tables, LoadSaveHooks::readOldLists and
// ViewHooks::passToLinkedEditor. The label alone therefore does not identify an entry; the reason
// in brackets behind it tells the two apart. A change of this text changes both entries.
#define S11_EDITING "subsystem 11, object and range editing"
#define S12_PROJECT_DIALOGS "subsystem 12, offline processing, project dialogs and manager window"
#define S13_MIXER "subsystem 13, mixer and transport console"
#define S14_SURROUND "subsystem 14, surround panning and routing setup"
#define S15_STRETCH "subsystem 15, time stretch, pitch shift, resampling"
#define S16_ELASTIC "subsystem 16, elastic audio editor and tempo wizard"
#define S18_DYNAMICS_DIALOGS "subsystem 18, dynamics effect dialogs"
#define S19_RESTORATION_DIALOGS "subsystem 19, restoration and spectral effect dialogs"
#define S20_REVERB "subsystem 20, echo, reverb and room simulation"
#define S21_EQ_PRESETS "subsystem 21, equalizers, generators and effect presets"
#define S22_VISUAL "subsystem 22, visual analysis"
// Used by the two AsioHooks lines midiPlaybackOnStart and startMidiPlayback, which carry the same
// reason because they wait for the same answer. When one of them gets its behaviour, look at the
// other too, or its reason will describe a state that is over.
#define S23_MIDI "subsystem 23, MIDI engine and remote control"
#define S24_MIDI_EDITOR "subsystem 24, MIDI editor"
#define S25_PLUGINS "subsystem 25, plug-in hosting"
#define S26_MEDIA "subsystem 26, media import, export and video"
#define S27_CD "subsystem 27, audio CD mastering and burning"
#define S8_TIME_DISPLAY "subsystem 8, time display window and time-code edit (toolbars, time display and shortcuts issue)"

// The tables: type, the expression that reaches the program's instance, header.
#define QOR_HOOK_TABLES(TABLE) \
    TABLE(EffectChainHooks, (*GetEffectChainHooks()), "AudioEffects/core/EffectChainHooks.h") \
    TABLE(EffectHostHooks, GetEffectHostHooks(), "AudioEffects/EffectHostHooks.h") \
    TABLE(DSPA_KernelHooks, GetDspKernelHooks(), "DSP/bridge/DSPA_AEC_Interface.h") \
    TABLE(DSPA_EditorHooks, GetDspEditorHooks(), "DSP/bridge/DSPA_AEC_Interface.h") \
    TABLE(NoiseEditorHooks, GetNoiseEditorHooks(), "DSP/restore/NoisePrintMeasure.h") \
    TABLE(RtNoiseEditorServices, GetRtNoiseEditorServices(), "fxdialogs/restoration/RealtimeNoiseEditor.h") \
    TABLE(RealtimeEditorHooks, GetRealtimeEditorHooks(), "fxdialogs/dynamics/RealtimeEditor.h") \
    TABLE(BroadcastManagerModel, (BroadcastManagerModelView{BroadcastManagerModelComposeUsidSet()}), "app/dialogs/AudioFormatDialogs.h") \
    TABLE(CacheDialogModel, GetCacheDialogModel(), "app/options/CacheDialog.h") \
    TABLE(FileDialogHooks, GetFileDialogHooks(), "app/dialogs/FileDialogs.h") \
    TABLE(PlayParametersModel, GetPlayParametersModel(), "app/options/PlayParameters.h") \
    TABLE(SettingsServices, GetSettingsServices(), "app/settings/Settings.h") \
    TABLE(UndoWindowHooks, GetUndoWindowHooks(), "app/dialogs/UndoWindows.h") \
    TABLE(AsioHooks, GetAsioHooks(), "audio/devices/AsioDriver.h") \
    TABLE(SurroundRenderHooks, GetSurroundRenderHooks(), "audio/render/BusRouting.h") \
    TABLE(ChannelEffectHooks, GetChannelEffectHooks(), "audio/render/ChannelEffects.h") \
    TABLE(ReWireHostHooks, GetReWireHostHooks(), "plugins/ReWireHost.h") \
    TABLE(SynthHostHooks, GetSynthHostHooks(), "plugins/SynthHost.h") \
    TABLE(DeviceLayerHooks, GetDeviceLayerHooks(), "audio/devices/IO_Interface.h") \
    TABLE(RecordUnitHooks, GetRecordUnitHooks(), "audio/record/RecordUnits.h") \
    TABLE(RecordCacheHooks, GetRecordCacheHooks(), "audio/record/RecordCache.h") \
    TABLE(RecordTakeHooks, GetRecordTakeHooks(), "audio/record/RecordTakes.h") \
    TABLE(RecordRunHooks, GetRecordRunHooks(), "audio/record/RecordRun.h") \
    TABLE(MeterFeed, GetMeterFeed(), "audio/render/MeterFeeds.h") \
    TABLE(MidiLayerServices, GetMidiLayerServices(), "audio/midi/MidiInput.h") \
    TABLE(PartnerHooks, GetPartnerHooks(), "audio/sync/PartnerLink.h") \
    TABLE(SyncHooks, GetSyncHooks(), "audio/sync/SyncState.h") \
    TABLE(SyncUnitHooks, GetSyncUnitHooks(), "audio/sync/MidiSync.h") \
    TABLE(ObjectRenderHooks, GetObjectRenderHooks(), "audio/render/ObjectRender.h") \
    TABLE(FollowState, GetFollowState(), "audio/devices/OutputDevices.h") \
    TABLE(PlayServiceHooks, GetPlayServiceHooks(), "audio/play/PlayServices.h") \
    TABLE(AudioEngineHooks, GetAudioEngineHooks(), "audio/play/PlayState.h") \
    TABLE(PlaybackWaitHooks, GetPlaybackWaitHooks(), "audio/play/PlaybackThread.h") \
    TABLE(RenderFlowHooks, GetRenderFlowHooks(), "audio/render/RenderFlow.h") \
    TABLE(StreamResamplerHooks, plat::dsp::GetStreamResamplerHooks(), "platform/dsp/Resampler.h") \
    TABLE(DialogHelpHooks, plat::win::GetDialogHelpHooks(), "platform/win/dialogs/Dialog.h") \
    TABLE(RenderLatencyHooks, GetRenderLatencyHooks(), "audio/render/RenderLatency.h") \
    TABLE(TrackRenderHooks, GetTrackRenderHooks(), "audio/render/TrackRender.h") \
    TABLE(ChannelConvertHooks, GetChannelConvertHooks(), "edit/destructive/ChannelConvert.h") \
    TABLE(CompleteSaveHooks, GetCompleteSaveHooks(), "edit/wave/CompleteSave.h") \
    TABLE(InsertWaveHooks, GetInsertWaveHooks(), "edit/wave/InsertWave.h") \
    TABLE(ObjectEditHooks, GetObjectEditHooks(), "edit/objects/ObjectEditHooks.h") \
    TABLE(ObjectOpsHooks, GetObjectOpsHooks(), "edit/objects/ObjectOps.h") \
    TABLE(OneTrackViewHooks, GetOneTrackViewHooks(), "edit/wave/OneTrackView.h") \
    TABLE(RenameHooks, GetRenameHooks(), "edit/wave/ProjectRename.h") \
    TABLE(WaveExchangeHooks, GetWaveExchangeHooks(), "edit/wave/WaveExchange.h") \
    TABLE(RemoveUnusedHooks, GetRemoveUnusedHooks(), "edit/wave/RemoveUnused.h") \
    TABLE(StretchModeHooks, GetStretchModeHooks(), "edit/objects/StretchModes.h") \
    TABLE(SampleCopyHooks, GetSampleCopyHooks(), "edit/wave/SampleCopy.h") \
    TABLE(OfflineEffectHooks, GetOfflineEffectHooks(), "edit/destructive/OfflineProcessing.h") \
    TABLE(AppHooks, GetAppHooks(), "engine/base/AppServices.h") \
    TABLE(NotifyHooks, GetNotifyHooks(), "engine/projects/ChangeNotify.h") \
    TABLE(ObjectCopyHooks, GetObjectCopyHooks(), "engine/projects/ObjectCopy.h") \
    TABLE(ObjectReleaseHooks, GetObjectReleaseHooks(), "engine/memory/Pools.h") \
    TABLE(ProgressHooks, GetProgressHooks(), "engine/base/Progress.h") \
    TABLE(ProjektHooks, GetProjektHooks(), "engine/projects/Projekt.h") \
    TABLE(TrackCurveHooks, GetTrackCurveHooks(), "engine/signal/RUBBBAND.h") \
    TABLE(RegistryHooks, GetRegistryHooks(), "engine/projects/Registry.h") \
    TABLE(ObjectCurveHooks, GetObjectCurveHooks(), "engine/signal/RubbBandObject.h") \
    TABLE(SampleFileHooks, GetSampleFileHooks(), "engine/samples/SampleStorage.h") \
    TABLE(EngineStartHooks, GetEngineStartHooks(), "engine/Startup.h") \
    TABLE(TempoMapHooks, GetTempoMapHooks(), "engine/timeline/TrackDisplay.h") \
    TABLE(WaveColorHooks, GetWaveColorHooks(), "engine/samples/VPointer.h") \
    TABLE(UndoRestoreHooks, GetUndoRestoreHooks(), "engine/projects/VipUndo.h") \
    TABLE(SampleCacheHooks, GetSampleCacheHooks(), "engine/files/WaveFile.h") \
    TABLE(PlayCacheHooks, GetPlayCacheHooks(), "audio/play/PlayCache.h") \
    TABLE(AudioFileHooks, GetAudioFileHooks(), "storage/AudioFileHooks.h") \
    TABLE(EdlImportHooks, GetEdlImportHooks(), "storage/open/EdlImport.h") \
    TABLE(LoadSaveHooks, GetLoadSaveHooks(), "storage/project/LoadSave.h") \
    TABLE(CurveViewHooks, GetCurveViewHooks(), "ui/tracks/TrackCurveEditing.h") \
    TABLE(SctrlFeedbackHooks, GetSctrlFeedbackHooks(), "ui/skin/Sctrl.h") \
    TABLE(SctrlOwnerHooks, GetSctrlOwnerHooks(), "ui/skin/Sctrl.h") \
    TABLE(MixerHooks, GetMixerHooks(), "mixer/MixerHooks.h") \
    TABLE(GuardedCallHooks, GetGuardedCallHooks(), "engine/base/GuardedCall.h") \
    TABLE(CrashGuardHooks, GetCrashGuardHooks(), "app/shell/CrashGuard.h") \
    TABLE(MainFrameHooks, GetMainFrameHooks(), "app/shell/MainFrame.h") \
    TABLE(MainTimerHooks, GetMainTimerHooks(), "app/shell/MainFrame.h") \
    TABLE(TimeDisplayHooks, GetTimeDisplayHooks(), "app/bars/TimeDisplay.h") \
    TABLE(RemoteTransportHooks, GetRemoteTransportHooks(), "ui/RemoteTransport.h") \
    TABLE(ToolTipOwnerHooks, GetToolTipOwnerHooks(), "ui/widgets/ToolTip.h") \
    TABLE(ToolTipSwitches, GetToolTipSwitches(), "ui/widgets/ToolTip.h") \
    TABLE(ViewHooks, GetViewHooks(), "view/arrangement/ViewState.h") \
    TABLE(ControlBarHooks, GetControlBarHooks(), "app/bars/ControlBars.h") \
    TABLE(WorkspaceHooks, GetWorkspaceHooks(), "app/bars/Workspaces.h") \
    TABLE(FreehandServiceHooks, GetFreehandServiceHooks(), "ui/custom/FreehandServices.h") \
    TABLE(PreTranslateHooks, GetPreTranslateHooks(), "app/shell/PreTranslate.h") \
    TABLE(AppShellHooks, GetAppShellHooks(), "app/shell/AppShell.h") \
    TABLE(SystemOptionsHooks, GetSystemOptionsHooks(), "app/options/SystemOptions.h") \
    TABLE(MidiOptionsHooks, GetMidiOptionsHooks(), "app/options/MidiOptions.h") \
    TABLE(MidiPlaybackHooks, GetMidiPlaybackHooks(), "midi/MidiPlayback.h") \
    TABLE(MidiFileImportHooks, GetMidiFileImportHooks(), "midi/MidiFileImport.h") \
    TABLE(ControllerCurveHooks, GetControllerCurveHooks(), "midi/ControllerCurves.h") \
    TABLE(MidiRecordHooks, GetMidiRecordHooks(), "midi/MidiRecord.h") \
    TABLE(RemoteHooks, GetRemoteHooks(), "midi/RemoteControl.h") \
    TABLE(PanelHooks, GetPanelHooks(), "midi/PanelBinding.h") \
    TABLE(MidiEditorWindowServices, GetMidiEditorWindowServices(), "midi/editor/window/MidiDialog.h") \
    TABLE(ThumbnailServices, GetThumbnailServices(), "midi/editor/widgets/Thumbnails.h") \
    TABLE(ControllerDialogHooks, GetControllerDialogHooks(), "midi/ControllerDialog.h") \
    TABLE(RecordMidiHooks, GetRecordMidiHooks(), "audio/record/RecordRun.h") \
    TABLE(TrackRoutineHooks, GetTrackRoutineHooks(), "midi/TrackRoutines.h") \
    TABLE(VisualisationHooks, GetVisualisationHooks(), "app/commands/VisualisationCommands.h") \
    TABLE(ColourCommandHooks, GetColourCommandHooks(), "app/commands/VisualisationCommands.h") \
    TABLE(RecordDialogHooks, GetRecordDialogHooks(), "app/record/RecordDialog.h") \
    TABLE(SpectrumCaptureHooks, GetSpectrumCaptureHooks(), "ui/SpectrumCapture.h") \
    TABLE(FrameMenuHooks, GetFrameMenuHooks(), "app/commands/FrameMenuCommands.h") \
    TABLE(FormatSettingsHooks, GetFormatSettingsHooks(), "media/ChooseBitrate.h") \
    TABLE(ReverbDialogHooks, GetReverbDialogHooks(), "fxdialogs/reverb/ReverbHooks.h") \
    TABLE(NoiseReductionHooks, GetNoiseReductionHooks(), "fxdialogs/restoration/NoiseReductionDialog.h") \
    TABLE(VisuWindowHooks, GetVisuWindowHooks(), "fxdialogs/visual/VisuWindow.h") \
    TABLE(VisuDefaultsStore, GetVisuDefaultsStore(), "fxdialogs/visual/VisuWindow.h") \
    TABLE(ElasticEditorServices, GetElasticEditorServices(), "fxdialogs/elastic/ElasticEditorWindow.h") \
    TABLE(ManagerHooks, GetManagerHooks(), "app/manager/Manager.h") \
    TABLE(FrameMessageHooks, GetFrameMessageHooks(), "app/commands/FrameMenuCommands.h") \
    TABLE(ObjectCommandHooks, GetObjectCommandHooks(), "edit/commands/ObjectCommandHooks.h") \
    TABLE(EditCommandHooks, GetEditCommandHooks(), "view/commands/EditCommandHooks.h") \
    TABLE(CrossfadeHooks, GetCrossfadeHooks(), "view/fades/Crossfade.h") \
    TABLE(ObjectDocHooks, GetObjectDocHooks(), "view/editing/ObjectDocCommands.h") \
    TABLE(TrackMenuHooks, GetTrackMenuHooks(), "view/commands/TrackMenuHooks.h") \
    TABLE(ObjectMouseHooks, GetObjectMouseHooks(), "view/mouse/ObjectMouse.h") \
    TABLE(NameDialogHooks, GetNameDialogHooks(), "edit/markers/NameDialogHooks.h") \
    TABLE(ObjectCmdHooks, GetObjectCmdHooks(), "view/editing/ObjectCmdDialogs.h") \
    TABLE(HeadHooks, GetHeadHooks(), "view/heads/HeadHooks.h") \
    TABLE(ObjectEditorHooks, GetObjectEditorHooks(), "view/objecteditor/ObjectEditor.h") \
    TABLE(ObjectTempoHooks, GetObjectTempoHooks(), "edit/objects/ObjectTempoSync.h") \
    TABLE(TempoWizardHooks, GetTempoWizardHooks(), "DSP/stretch/beat/TempoWizardAnalysis.h") \
    TABLE(TimeStretchDialogHooks, GetTimeStretchDialogHooks(), "fxdialogs/stretch/TimeStretchDialog.h") \
    TABLE(TempoWizardAppHooks, GetTempoWizardAppHooks(), "fxdialogs/tempowizard/WizardActions.h") \
    TABLE(WizardPreviewIo, GetWizardPreviewIo(), "fxdialogs/tempowizard/WizardState.h") \
    TABLE(DocCommandHooks, GetDocCommandHooks(), "app/commands/DocCommandHooks.h") \
    TABLE(ExportDialogHooks, GetExportDialogHooks(), "media/ExportHooks.h") \
    TABLE(ObjectSlotHooks, GetObjectSlotHooks(), "view/objecteditor/ObjectEditorSlots.h") \
    TABLE(ObjectEditorFieldHooks, GetObjectEditorFieldHooks(), "view/objecteditor/ObjectEditorFieldHooks.h") \
    TABLE(ObjectEditorEndHooks, GetObjectEditorEndHooks(), "view/objecteditor/ObjectEditor.h") \
    TABLE(HoverTextHooks, GetHoverTextHooks(), "view/arrangement/HoverTexts.h")

// clang-format off
#define QOR_HOOK_REGISTER(INSTALLED, WAITING, SEAM) \
    /* EffectChainHooks (AudioEffects/core/EffectChainHooks.h) */ \
    INSTALLED(EffectChainHooks, CreateChain, "InstallEffectChainHooks, from InstallEngineServices") \
    INSTALLED(EffectChainHooks, CreateGrouper, "InstallEffectChainHooks, from InstallEngineServices") \
    INSTALLED(EffectChainHooks, WrapInGrouper, "InstallEffectChainHooks, from InstallEngineServices") \
    INSTALLED(EffectChainHooks, Append, "InstallEffectChainHooks, from InstallEngineServices") \
    INSTALLED(EffectChainHooks, ReplaceEffect, "InstallEffectChainHooks, from InstallEngineServices") \
    /* ObjectEditHooks (edit/objects/ObjectEditHooks.h) */ \
    INSTALLED(ObjectEditHooks, drawTrackSection, "InstallArrangementDrawing, from StartArrangementDrawing") \
    INSTALLED(ObjectEditHooks, updateProjectCaption, "InstallProjectWindowHooks, from StartProgram") \
    INSTALLED(ObjectEditHooks, updateAllHandleRects, "InstallArrangementDrawing, from StartArrangementDrawing") \
    INSTALLED(ObjectEditHooks, setMarkedRange, "InstallProjectWindowHooks, from StartProgram") \
    INSTALLED(ObjectEditHooks, relocatePlay, "InstallPlayViewHooks, from StartProgram") \
    INSTALLED(ObjectEditHooks, updateTrackAutoCrossfades, "InstallArrangementDrawing, from StartArrangementDrawing") \
    INSTALLED(ObjectEditHooks, saveProjectAs, "InstallProjectWindowHooks, from StartProgram") \
    INSTALLED(ObjectEditHooks, clampRangesToProjectLength, "InstallInfoShellHooks, from StartProgram") \
    INSTALLED(ObjectEditHooks, updateProjectWindow, "InstallProjectWindowHooks, from StartProgram") \
    INSTALLED(ObjectEditHooks, renumberCdMarkers, "InstallCdCommands, from StartProgram") \
    INSTALLED(ObjectEditHooks, applyObjectCrossfade, "InstallEditingHooks, from StartProgram") \
    INSTALLED(ObjectEditHooks, setObjectTempoFactor, "InstallTimeStretch, from StartProgram") \
    INSTALLED(ObjectEditHooks, getObjectStretchAlgorithm, "InstallTimeStretch, from StartProgram") \
    INSTALLED(ObjectEditHooks, updateStretchEffect, "InstallEditingHooks, from StartProgram") \
    INSTALLED(ObjectEditHooks, stepWidthsChanged, "InstallEditingHooks, from StartProgram") \
    SEAM(ObjectEditHooks, freeDiskBytes, "the file system's free space of the project folder; tests inject a figure") \
    SEAM(ObjectEditHooks, tickCount, "the system tick count; tests inject a clock") \
    /* The wave files behind objects (edit/wave/WaveExchange.h, RemoveUnused.h, StretchModes.h, SampleCopy.h) */ \
    INSTALLED(WaveExchangeHooks, openWaveFile, "InstallWaveEditHooks, from StartProgram") \
    INSTALLED(WaveExchangeHooks, exchangeDialog, "InstallHousekeepingHooks, from StartProgram") \
    INSTALLED(RemoveUnusedHooks, marginSamples, "InstallWaveEditHooks, from StartProgram") \
    INSTALLED(RemoveUnusedHooks, removeUnusedDialog, "InstallHousekeepingHooks, from StartProgram") \
    INSTALLED(RemoveUnusedHooks, halveWarningDialog, "InstallHousekeepingHooks, from StartProgram") \
    INSTALLED(RemoveUnusedHooks, halveWaveData, "InstallOfflineProcessingHooks, from StartProgram") \
    INSTALLED(RemoveUnusedHooks, showProgress, "InstallHousekeepingHooks, from StartProgram") \
    INSTALLED(StretchModeHooks, getObjectPitchFormant, "InstallTimeStretch, from StartProgram") \
    INSTALLED(StretchModeHooks, setObjectStretchAlgorithm, "InstallTimeStretch, from StartProgram") \
    INSTALLED(StretchModeHooks, testObjectTempoPitchFlag, "InstallTimeStretch, from StartProgram") \
    INSTALLED(StretchModeHooks, setObjectTempoPitchFlag, "InstallTimeStretch, from StartProgram") \
    INSTALLED(StretchModeHooks, setObjectPitchFactor, "InstallTimeStretch, from StartProgram") \
    INSTALLED(StretchModeHooks, resetObjectTempoPitchEffects, "InstallTimeStretch, from StartProgram") \
    INSTALLED(StretchModeHooks, setEngineStretchMode, "InstallTimeStretch, from StartProgram") \
    INSTALLED(StretchModeHooks, isPlaying, "InstallWaveEditHooks, from StartProgram") \
    INSTALLED(StretchModeHooks, showHandleTooltip, "InstallViewServiceHooks, from StartProgram") \
    SEAM(SampleCopyHooks, blockCopy, "the engine's file-to-file block copier; tests put a recorder in front") \
    SEAM(OfflineEffectHooks, process, "each offline effect type's registered processing (the room simulation's type 30 and the plug-ins' type 38 included); a type without one is not processed") \
    /* NotifyHooks (engine/projects/ChangeNotify.h) */ \
    INSTALLED(NotifyHooks, hasDocumentWindow, "InstallViewShellHooks, from StartProgram") \
    INSTALLED(NotifyHooks, getObjectEditorObject, "InstallObjectEditorHooks, from StartProgram") \
    INSTALLED(NotifyHooks, refreshObjectEditorNavigation, "InstallObjectEditorHooks, from StartProgram") \
    INSTALLED(NotifyHooks, setObjectEditorObject, "InstallObjectEditorHooks, from StartProgram") \
    INSTALLED(NotifyHooks, closeObjectEditor, "InstallObjectEditorHooks, from StartProgram") \
    INSTALLED(NotifyHooks, midiEditorGetObject, "InstallMidiEditorHooks, from StartProgram") \
    INSTALLED(NotifyHooks, midiEditorSwitchObject, "InstallMidiEditorHooks, from StartProgram") \
    INSTALLED(NotifyHooks, midiEditorFollowPosition, "InstallMidiEditorHooks, from StartProgram") \
    INSTALLED(NotifyHooks, midiEditorPlaybackState, "InstallMidiEditorHooks, from StartProgram") \
    INSTALLED(NotifyHooks, closeMidiEditor, "InstallMidiEditorHooks, from StartProgram") \
    INSTALLED(NotifyHooks, elasticEditorObjectChanged, "InstallElasticEditorHooks, from StartProgram") \
    INSTALLED(NotifyHooks, elasticEditorFollowPosition, "InstallElasticEditorHooks, from StartProgram") \
    INSTALLED(NotifyHooks, elasticEditorPlayback, "InstallElasticEditorHooks, from StartProgram") \
    INSTALLED(NotifyHooks, elasticEditorProjectClosing, "InstallElasticEditorHooks, from StartProgram") \
    INSTALLED(NotifyHooks, readAheadSeek, "InstallPlayCache, from InstallEngineServices") \
    INSTALLED(NotifyHooks, readAheadReleaseProject, "InstallPlayCache, from InstallEngineServices") \
    INSTALLED(NotifyHooks, waitProjectIdle, "InstallPeakThread, from InstallEngineServices") \
    INSTALLED(NotifyHooks, stopAndFlushCaches, "InstallPlayCache, from InstallEngineServices") \
    INSTALLED(NotifyHooks, sendMmcLocate, "InstallRecordingHooks, from StartProgram") \
    INSTALLED(NotifyHooks, sendMmcStopIfEnabled, "InstallRecordingHooks, from StartProgram") \
    INSTALLED(NotifyHooks, resetMeters, "InstallMixerEffectHooks, from InstallMixerHooks") \
    INSTALLED(NotifyHooks, transportPlayback, "InstallMixerHooks, from StartProgram") \
    INSTALLED(NotifyHooks, videoWindowForgetProject, "InstallVideoHooks, from InstallProjectDialogHooks") \
    INSTALLED(NotifyHooks, stopLinkedVideo, "InstallVideoHooks, from InstallProjectDialogHooks") \
    /* EffectHostHooks (AudioEffects/EffectHostHooks.h) */ \
    INSTALLED(EffectHostHooks, CreateDspBridge, "InstallDspBridges, from InstallEngineServices") \
    INSTALLED(EffectHostHooks, ConvolutionLatency, "InstallConvolutionKernels, from InstallDspBridges") \
    INSTALLED(EffectHostHooks, GetTrackChannelCount, "InstallSurroundHooks, from StartProgram") \
    INSTALLED(EffectHostHooks, ChannelRecordFlags, "InstallSurroundHooks, from StartProgram") \
    INSTALLED(EffectHostHooks, GetTrackChannelFlags, "InstallSurroundHooks, from StartProgram") \
    INSTALLED(EffectHostHooks, SetTrackChannelFlags, "InstallSurroundHooks, from StartProgram") \
    INSTALLED(EffectHostHooks, GetProjectSpeakers, "InstallSurroundHooks, from StartProgram") \
    INSTALLED(EffectHostHooks, RunMasterEffectSlot, "InstallRenderEffectHooks, from InstallEngineServices") \
    INSTALLED(EffectHostHooks, OpenMasterSlotEditor, "InstallMixerEffectHooks, from InstallMixerHooks") \
    INSTALLED(EffectHostHooks, SetTempoPitchDataEnd, "InstallTempoPitchEngine, from InstallTimeStretch") \
    INSTALLED(EffectHostHooks, RenderTempoPitch, "InstallTempoPitchEngine, from InstallTimeStretch") \
    INSTALLED(EffectHostHooks, ReleaseTempoPitch, "InstallTempoPitchEngine, from InstallTimeStretch") \
    INSTALLED(EffectHostHooks, ResetTempoPitchRing, "InstallTempoPitchEngine, from InstallTimeStretch") \
    INSTALLED(EffectHostHooks, CreateResampleHighQuality, "InstallResampleEffectEngine, from InstallEngineServices") \
    INSTALLED(EffectHostHooks, DesignEqBands, "InstallResampleEffectEngine, from InstallEngineServices") \
    INSTALLED(EffectHostHooks, WindowExists, "InstallRecordingHooks, from StartProgram") \
    INSTALLED(EffectHostHooks, SendWindowMessage, "InstallRecordingHooks, from StartProgram") \
    INSTALLED(EffectHostHooks, GetWindowRect, "InstallRecordingHooks, from StartProgram") \
    INSTALLED(EffectHostHooks, MoveWindowTo, "InstallRecordingHooks, from StartProgram") \
    INSTALLED(EffectHostHooks, StopPlay, "InstallMixerHooks, from StartProgram") \
    INSTALLED(EffectHostHooks, PrepareNoisePrints, "InstallRealtimeNoiseEditor, from InstallNoiseEditorHooks in StartProgram") \
    INSTALLED(EffectHostHooks, GetNoisePrintSelection, "InstallRealtimeNoiseEditor, from InstallNoiseEditorHooks in StartProgram") \
    INSTALLED(EffectHostHooks, GetNoisePrintNameAt, "InstallRealtimeNoiseEditor, from InstallNoiseEditorHooks in StartProgram") \
    INSTALLED(EffectHostHooks, SelectNoisePrint, "InstallRealtimeNoiseEditor, from InstallNoiseEditorHooks in StartProgram") \
    INSTALLED(EffectHostHooks, OpenElasticEditor, "InstallElasticEditorHooks, from StartProgram") \
    INSTALLED(EffectHostHooks, ShowTempoPitchEditor, "InstallTempoPitchEditorWiring, from StartProgram") \
    /* BroadcastManagerModel (app/dialogs/AudioFormatDialogs.h) */ \
    INSTALLED(BroadcastManagerModel, composeUsid, "InstallBroadcastManagerHooks, from InstallShellServiceHooks in StartProgram") \
    /* CacheDialogModel (app/options/CacheDialog.h) */ \
    INSTALLED(CacheDialogModel, largestCacheStep, "InstallPlayCache, from InstallEngineServices") \
    INSTALLED(CacheDialogModel, resetCacheAverages, "InstallPlayCache, from InstallEngineServices") \
    INSTALLED(CacheDialogModel, updateReadChunk, "InstallPlayCache, from InstallEngineServices") \
    INSTALLED(CacheDialogModel, cacheProjectExists, "InstallPlayCache, from InstallEngineServices") \
    INSTALLED(CacheDialogModel, restartStopPreload, "InstallPlayCache, from InstallEngineServices") \
    INSTALLED(CacheDialogModel, playCacheRunning, "InstallPlayCache, from InstallEngineServices") \
    INSTALLED(CacheDialogModel, isPlaying, "InstallBuiltProviders, from InstallEngineServices") \
    INSTALLED(CacheDialogModel, redrawCacheProject, "InstallViewShellHooks, from StartProgram") \
    INSTALLED(CacheDialogModel, asioRunning, "InstallBuiltProviders, from InstallEngineServices") \
    INSTALLED(CacheDialogModel, asioPreferredBufferSize, "InstallBuiltProviders, from InstallEngineServices") \
    INSTALLED(CacheDialogModel, info, "InstallPlayCache, from InstallEngineServices") \
    INSTALLED(CacheDialogModel, presetFolder, "InstallBuiltProviders, from InstallEngineServices") \
    /* FileDialogHooks (app/dialogs/FileDialogs.h) */ \
    INSTALLED(FileDialogHooks, beginBusy, "InstallShellHooks, from StartProgram") \
    INSTALLED(FileDialogHooks, endBusy, "InstallShellHooks, from StartProgram") \
    INSTALLED(FileDialogHooks, stopPreviewDevice, "InstallViewShellHooks, from StartProgram") \
    INSTALLED(FileDialogHooks, stopPlaybackAndCloseUnits, "InstallBuiltProviders, from InstallEngineServices") \
    INSTALLED(FileDialogHooks, currentProjectFolder, "InstallViewShellHooks, from StartProgram") \
    INSTALLED(FileDialogHooks, closeWaveProjectByPath, "InstallBuiltProviders, from InstallEngineServices") \
    INSTALLED(FileDialogHooks, deleteWaveFiles, "InstallBuiltProviders, from InstallEngineServices") \
    /* PlayParametersModel (app/options/PlayParameters.h) */ \
    INSTALLED(PlayParametersModel, hasPlayingProject, "InstallPlayParametersModel, from InstallPlayViewHooks") \
    INSTALLED(PlayParametersModel, projectRate, "InstallPlayParametersModel, from InstallPlayViewHooks") \
    INSTALLED(PlayParametersModel, setProjectRate, "InstallPlayParametersModel, from InstallPlayViewHooks") \
    INSTALLED(PlayParametersModel, projectTempo, "InstallMidiTempoAndObjectHooks, from InstallMidiFileHooks") \
    INSTALLED(PlayParametersModel, setGridStep, "InstallMidiTempoAndObjectHooks, from InstallMidiFileHooks") \
    INSTALLED(PlayParametersModel, gridInBars, "InstallMidiTempoAndObjectHooks, from InstallMidiFileHooks") \
    INSTALLED(PlayParametersModel, getPlaybackSpeed, "InstallPlayParametersModel, from InstallPlayViewHooks") \
    INSTALLED(PlayParametersModel, setPlaybackSpeed, "InstallPlayParametersModel, from InstallPlayViewHooks") \
    INSTALLED(PlayParametersModel, isPlaying, "InstallPlayParametersModel, from InstallPlayViewHooks") \
    INSTALLED(PlayParametersModel, preloadState, "InstallPlayParametersModel, from InstallPlayViewHooks") \
    INSTALLED(PlayParametersModel, setPreloadState, "InstallPlayParametersModel, from InstallPlayViewHooks") \
    INSTALLED(PlayParametersModel, stopPlay, "InstallPlayParametersModel, from InstallPlayViewHooks") \
    INSTALLED(PlayParametersModel, startPlay, "InstallPlayParametersModel, from InstallPlayViewHooks") \
    INSTALLED(PlayParametersModel, outputDeviceNames, "InstallPlayParametersModel, from InstallPlayViewHooks") \
    INSTALLED(PlayParametersModel, setPlaybackDevice, "InstallPlayParametersModel, from InstallPlayViewHooks") \
    INSTALLED(PlayParametersModel, mapOutputDevice, "InstallPlayParametersModel, from InstallPlayViewHooks") \
    INSTALLED(PlayParametersModel, getVolume, "InstallMixerEffectHooks, from InstallMixerHooks") \
    INSTALLED(PlayParametersModel, setVolume, "InstallMixerEffectHooks, from InstallMixerHooks") \
    INSTALLED(PlayParametersModel, asioMode, "InstallPlayParametersModel, from InstallPlayViewHooks") \
    INSTALLED(PlayParametersModel, showAsioPanel, "InstallPlayParametersModel, from InstallPlayViewHooks") \
    INSTALLED(PlayParametersModel, hasTimeStretchedObjects, "InstallTimeStretch, from StartProgram") \
    INSTALLED(PlayParametersModel, openWindowsMixer, "InstallMixerEffectHooks, from InstallMixerHooks") \
    INSTALLED(PlayParametersModel, deviceCaps, "InstallPlayParametersModel, from InstallPlayViewHooks") \
    INSTALLED(PlayParametersModel, formatSupported, "InstallPlayParametersModel, from InstallPlayViewHooks") \
    /* SettingsServices (app/settings/Settings.h) */ \
    INSTALLED(SettingsServices, waveOutDeviceCount, "InstallBuiltProviders, from InstallEngineServices") \
    INSTALLED(SettingsServices, waveInDeviceCount, "InstallBuiltProviders, from InstallEngineServices") \
    INSTALLED(SettingsServices, asioOutputCount, "InstallShellSettingsServices, from StartProgram") \
    INSTALLED(SettingsServices, asioInputCount, "InstallShellSettingsServices, from StartProgram") \
    INSTALLED(SettingsServices, midiInDeviceCount, "InstallSettingsServices, from StartSettings in StartProgram") \
    INSTALLED(SettingsServices, midiOutDeviceCount, "InstallSettingsServices, from StartSettings in StartProgram") \
    INSTALLED(SettingsServices, midiOutDeviceName, "InstallSettingsServices, from StartSettings in StartProgram") \
    INSTALLED(SettingsServices, getMidiOutDeviceFlags, "InstallSettingsServices, from StartSettings in StartProgram") \
    INSTALLED(SettingsServices, setMidiOutDeviceFlags, "InstallSettingsServices, from StartSettings in StartProgram") \
    INSTALLED(SettingsServices, comCtlVersion, "InstallSettingsServices, from StartSettings in StartProgram") \
    INSTALLED(SettingsServices, screenMetrics, "InstallSettingsServices, from StartSettings in StartProgram") \
    INSTALLED(SettingsServices, setDeviceLayerSwitch, "InstallSettingsServices, from StartSettings in StartProgram") \
    INSTALLED(SettingsServices, setKnobModeSwitch, "InstallSettingsServices, from StartSettings in StartProgram") \
    INSTALLED(SettingsServices, setAlphaBlendSwitch, "InstallSettingsServices, from StartSettings in StartProgram") \
    INSTALLED(SettingsServices, setDenoiser60HzPreset, "InstallSettingsServices, from StartSettings in StartProgram") \
    INSTALLED(SettingsServices, isTimeDisplayOpen, "InstallTimeDisplayHooks, from StartProgram") \
    INSTALLED(SettingsServices, saveTimeDisplayPlacement, "InstallTimeDisplayHooks, from StartProgram") \
    INSTALLED(SettingsServices, isTransportConsoleShownOrMarked, "InstallMixerHooks, from StartProgram") \
    INSTALLED(SettingsServices, isOutputAnalysisOpen, "InstallVisualisationHooks, from StartProgram") \
    INSTALLED(SettingsServices, firstCrossFadeFlag, "InstallSettingsServices, from StartSettings in StartProgram") \
    INSTALLED(SettingsServices, loadCrossFades, "InstallSettingsServices, from StartSettings in StartProgram") \
    INSTALLED(SettingsServices, loadColoursAndTimeDisplay, "InstallSettingsServices, from StartSettings in StartProgram") \
    INSTALLED(SettingsServices, loadAnalyzerSlots, "InstallSettingsServices, from StartSettings in StartProgram") \
    INSTALLED(SettingsServices, loadPaths, "InstallSettingsServices, from StartSettings in StartProgram") \
    INSTALLED(SettingsServices, loadSkins, "InstallSettingsServices, from StartSettings in StartProgram") \
    INSTALLED(SettingsServices, loadDeviceTables, "InstallShellSettingsServices, from StartProgram") \
    INSTALLED(SettingsServices, loadProgramPaths, "InstallSettingsServices, from StartSettings in StartProgram") \
    INSTALLED(SettingsServices, loadRecentFormatFolders, "InstallSettingsServices, from StartSettings in StartProgram") \
    INSTALLED(SettingsServices, loadMidiEditorAndPitch, "InstallSettingsServices, from StartSettings in StartProgram") \
    INSTALLED(SettingsServices, takeOtherSnapshots, "InstallSettingsServices, from StartSettings in StartProgram") \
    INSTALLED(SettingsServices, saveOtherSections, "InstallSettingsServices, from StartSettings in StartProgram") \
    INSTALLED(SettingsServices, saveDeviceTables, "InstallShellSettingsServices, from StartProgram") \
    INSTALLED(SettingsServices, saveMenuConfiguration, "InstallShellSettingsServices, from StartProgram") \
    INSTALLED(SettingsServices, refreshVisualisations, "InstallVisualisationHooks, from StartProgram") \
    INSTALLED(SettingsServices, recentAnalyzerFeed, "InstallVisualisationHooks, from StartProgram") \
    /* UndoWindowHooks (app/dialogs/UndoWindows.h) */ \
    INSTALLED(UndoWindowHooks, rebuildWindow, "InstallViewShellHooks, from StartProgram") \
    INSTALLED(UndoWindowHooks, redrawWindow, "InstallViewShellHooks, from StartProgram") \
    /* AsioHooks (audio/devices/AsioDriver.h) */ \
    INSTALLED(AsioHooks, audioOptionsOpen, "InstallOptionsHooks, from StartProgram") \
    INSTALLED(AsioHooks, postToAudioOptions, "InstallOptionsHooks, from StartProgram") \
    INSTALLED(AsioHooks, readProfileInt, "InstallOptionsHooks, from StartProgram") \
    INSTALLED(AsioHooks, clampTrackDevices, "InstallOptionsHooks, from StartProgram") \
    INSTALLED(AsioHooks, setProcessPriorityHigh, "InstallShellServiceHooks, from StartProgram") \
    INSTALLED(AsioHooks, setThreadPriority, "InstallShellServiceHooks, from StartProgram") \
    INSTALLED(AsioHooks, setPlaybackWorkEvent, "InstallEngineServices, from StartProgram") \
    INSTALLED(AsioHooks, recordPaused, "InstallRecordingHooks, from StartProgram") \
    INSTALLED(AsioHooks, trackMonitoringActive, "InstallRecordingHooks, from StartProgram") \
    INSTALLED(AsioHooks, instrumentMonitoringOff, "InstallRecordingHooks, from StartProgram") \
    INSTALLED(AsioHooks, monitoringSwitch, "InstallRecordingHooks, from StartProgram") \
    INSTALLED(AsioHooks, monitoringSecondSwitch, "InstallRecordingHooks, from StartProgram") \
    INSTALLED(AsioHooks, inputMonitoringNow, "InstallRecordingHooks, from StartProgram") \
    INSTALLED(AsioHooks, mixerProject, "InstallMixerHooks, from StartProgram") \
    INSTALLED(AsioHooks, trackSilenced, "InstallMixerHooks, from StartProgram") \
    INSTALLED(AsioHooks, masterBusGains, "InstallMixerEffectHooks, from InstallMixerHooks") \
    INSTALLED(AsioHooks, processTrackBlock, "InstallMixerEffectHooks, from InstallMixerHooks") \
    INSTALLED(AsioHooks, projectUsesMidi, "InstallMidiEngineHooks, from StartProgram") \
    INSTALLED(AsioHooks, startMidiTimer, "InstallMidiEngineHooks, from StartProgram") \
    INSTALLED(AsioHooks, stopMidiPart, "InstallMidiEngineHooks, from StartProgram") \
    WAITING(AsioHooks, midiPlaybackOnStart, S23_MIDI " (the MIDI playback start from the position and its companion call: which MIDI playback option asks for it, and what the companion does beyond the start that startMidiTimer makes, is not known)") \
    WAITING(AsioHooks, startMidiPlayback, S23_MIDI " (the MIDI playback start from the position and its companion call: which MIDI playback option asks for it, and what the companion does beyond the start that startMidiTimer makes, is not known)") \
    INSTALLED(AsioHooks, collectMidiEvents, "InstallLiveInstrumentHooks, from InstallPluginHosting") \
    INSTALLED(AsioHooks, instrumentSlots, "InstallLiveInstrumentHooks, from InstallPluginHosting") \
    INSTALLED(AsioHooks, instrumentOutputs, "InstallLiveInstrumentHooks, from InstallPluginHosting") \
    INSTALLED(AsioHooks, renderInstrument, "InstallLiveInstrumentHooks, from InstallPluginHosting") \
    INSTALLED(AsioHooks, instrumentOutput, "InstallLiveInstrumentHooks, from InstallPluginHosting") \
    INSTALLED(AsioHooks, trackInstrumentAssignments, "InstallLiveInstrumentHooks, from InstallPluginHosting") \
    INSTALLED(AsioHooks, midiTrackPlaysInstrument, "InstallLiveInstrumentHooks, from InstallPluginHosting") \
    SEAM(AsioHooks, performanceCounter, "the platform performance counter runs; tests give their own clock") \
    SEAM(AsioHooks, performanceFrequency, "the platform performance counter runs; tests give their own clock") \
    /* SurroundRenderHooks (audio/render/BusRouting.h) */ \
    INSTALLED(SurroundRenderHooks, panToChannels, "InstallSurroundRender, from InstallEngineServices") \
    INSTALLED(SurroundRenderHooks, foldToStereo, "InstallSurroundRender, from InstallEngineServices") \
    /* ReWireHostHooks (plugins/ReWireHost.h): messages, transport commands and the mixer's tempo for ReWire */ \
    INSTALLED(ReWireHostHooks, showMessage, "InstallPluginHosting, from StartProgram") \
    INSTALLED(ReWireHostHooks, postCommand, "InstallPluginHosting, from StartProgram") \
    INSTALLED(ReWireHostHooks, postReposition, "InstallPluginHosting, from StartProgram") \
    INSTALLED(ReWireHostHooks, isPlaying, "InstallPluginHosting, from StartProgram") \
    INSTALLED(ReWireHostHooks, mixerTransport, "InstallPluginHosting, from StartProgram") \
    INSTALLED(ReWireHostHooks, sleepMs, "InstallPluginHosting, from StartProgram") \
    /* SynthHostHooks (plugins/SynthHost.h): what the synthesizer libraries' host callback asks of the program */ \
    INSTALLED(SynthHostHooks, stopPlayback, "InstallPluginHosting, from StartProgram") \
    INSTALLED(SynthHostHooks, redrawProject, "InstallPluginHosting, from StartProgram") \
    INSTALLED(SynthHostHooks, setRangeToObject, "InstallPluginHosting, from StartProgram") \
    INSTALLED(SynthHostHooks, isPlaying, "InstallPluginHosting, from StartProgram") \
    /* ChannelEffectHooks (audio/render/ChannelEffects.h) */ \
    INSTALLED(ChannelEffectHooks, GetChannelState, "InstallMixerEffectHooks, from InstallMixerHooks") \
    INSTALLED(ChannelEffectHooks, GetFurtherChannelCount, "InstallMixerEffectHooks, from InstallMixerHooks") \
    INSTALLED(ChannelEffectHooks, GetFurtherChannel, "InstallMixerEffectHooks, from InstallMixerHooks") \
    INSTALLED(ChannelEffectHooks, GetMasterState, "InstallMixerEffectHooks, from InstallMixerHooks") \
    INSTALLED(ChannelEffectHooks, PrepareEcho, "InstallEchoEngine, from InstallEngineServices") \
    INSTALLED(ChannelEffectHooks, RunDxChain, "InstallPluginHosting, from StartProgram") \
    INSTALLED(ChannelEffectHooks, RunVstList, "InstallPluginHosting, from StartProgram") \
    INSTALLED(ChannelEffectHooks, PluginLatency, "InstallPluginHosting, from StartProgram") \
    INSTALLED(ChannelEffectHooks, ResetSynthSources, "InstallPluginHosting, from StartProgram") \
    INSTALLED(ChannelEffectHooks, StopPlugins, "InstallPluginHosting, from StartProgram") \
    INSTALLED(ChannelEffectHooks, RunInsertList, "InstallRenderEffectHooks, from InstallEngineServices") \
    INSTALLED(ChannelEffectHooks, StartList, "InstallRenderEffectHooks, from InstallEngineServices") \
    INSTALLED(ChannelEffectHooks, StopList, "InstallRenderEffectHooks, from InstallEngineServices") \
    INSTALLED(ChannelEffectHooks, ApplyStretchDefaults, "InstallTimeStretch, from StartProgram") \
    INSTALLED(ChannelEffectHooks, SwitchOffResample, "InstallRenderEffectHooks, from InstallEngineServices") \
    INSTALLED(ChannelEffectHooks, PrepareObjectHelpers, "InstallEditingHooks, from StartProgram") \
    INSTALLED(ChannelEffectHooks, StopObjectHelpers, "InstallEditingHooks, from StartProgram") \
    INSTALLED(ChannelEffectHooks, RestartDspEngine, "InstallRenderEffectHooks, from InstallEngineServices") \
    INSTALLED(ChannelEffectHooks, ClearMetronomeClick, "InstallMidiEngineHooks, from StartProgram") \
    INSTALLED(ChannelEffectHooks, SetDisplayRefresh, "InstallViewServiceHooks, from StartProgram") \
    INSTALLED(ChannelEffectHooks, ResetOutputBusEqs, "InstallMixerEffectHooks, from InstallMixerHooks") \
    /* RecordUnitHooks (audio/record/RecordUnits.h) */ \
    INSTALLED(RecordUnitHooks, writeRecordData, "StartRecordFrame, from StartProgram") \
    INSTALLED(RecordUnitHooks, stopRecord, "StartRecordFrame, from StartProgram") \
    INSTALLED(RecordUnitHooks, pumpWaveMessages, "StartRecordFrame, from StartProgram") \
    INSTALLED(RecordUnitHooks, decodeSubcode, "StartRecordFrame, from StartProgram") \
    INSTALLED(RecordUnitHooks, feedInputVisualisation, "InstallVisualisationHooks, from StartProgram") \
    /* RecordTakeHooks (audio/record/RecordTakes.h) */ \
    INSTALLED(RecordTakeHooks, recordFolder, "StartRecordFrame, from StartProgram") \
    INSTALLED(RecordTakeHooks, refreshLiveTakes, "InstallRecordTakeObjectHooks, from StartRecordFrame") \
    INSTALLED(RecordTakeHooks, updatePunchTakeObject, "InstallRecordTakeObjectHooks, from StartRecordFrame") \
    INSTALLED(RecordTakeHooks, finishPunchTake, "InstallRecordTakeObjectHooks, from StartRecordFrame") \
    INSTALLED(RecordTakeHooks, finishTakeObjects, "InstallRecordTakeObjectHooks, from StartRecordFrame") \
    INSTALLED(RecordTakeHooks, applyNextPunchRange, "InstallRecordPunchPointHooks, from StartRecordFrame") \
    INSTALLED(RecordTakeHooks, isCdRomFolder, "StartRecordFrame, from StartProgram") \
    INSTALLED(RecordTakeHooks, confirmModeChange, "StartRecordFrame, from StartProgram") \
    INSTALLED(RecordRunHooks, playLinkedMediaGlobal, "InstallVideoHooks, from InstallProjectDialogHooks") \
    INSTALLED(RecordRunHooks, stopLinkedMediaGlobal, "InstallVideoHooks, from InstallProjectDialogHooks") \
    INSTALLED(RecordRunHooks, runFlags, "InstallRecordRunHooks, from StartRecordFrame") \
    INSTALLED(RecordRunHooks, changeRunFlags, "InstallRecordRunHooks, from StartRecordFrame") \
    INSTALLED(RecordRunHooks, askKeepTake, "InstallRecordRunHooks, from StartRecordFrame") \
    INSTALLED(RecordRunHooks, openRecordWindow, "InstallRecordRunHooks, from StartRecordFrame") \
    INSTALLED(RecordRunHooks, closeRecordWindow, "InstallRecordRunHooks, from StartRecordFrame") \
    INSTALLED(RecordRunHooks, recordWindowStop, "InstallRecordRunHooks, from StartRecordFrame") \
    INSTALLED(RecordRunHooks, setPauseCheck, "InstallRecordRunHooks, from StartRecordFrame") \
    INSTALLED(RecordRunHooks, startInputMonitoring, "InstallRecordRunHooks, from StartRecordFrame") \
    INSTALLED(RecordRunHooks, stopInputMonitoring, "InstallRecordRunHooks, from StartRecordFrame") \
    INSTALLED(RecordRunHooks, statusText, "InstallRecordRunHooks, from StartRecordFrame") \
    INSTALLED(RecordRunHooks, setCursor, "InstallRecordRunHooks, from StartRecordFrame") \
    INSTALLED(RecordRunHooks, currentTrack, "InstallRecordRunHooks, from StartRecordFrame") \
    INSTALLED(RecordRunHooks, redrawProject, "InstallRecordRunHooks, from StartRecordFrame") \
    INSTALLED(RecordRunHooks, openFileByType, "InstallRecordFileHooks, from StartProgram") \
    INSTALLED(RecordRunHooks, recordWhilePlayOffset, "InstallInputMonitoringHooks, from StartRecordFrame") \
    /* RecordCacheHooks (audio/record/RecordCache.h) */ \
    INSTALLED(RecordCacheHooks, wakeDiskThread, "InstallPlayCache, from InstallEngineServices") \
    INSTALLED(RecordCacheHooks, waitDiskThreadIdle, "InstallPlayCache, from InstallEngineServices") \
    INSTALLED(RecordCacheHooks, playCacheContent, "InstallPlayCache, from InstallEngineServices") \
    INSTALLED(RecordCacheHooks, writeFailed, "StartRecordFrame, from StartProgram") \
    /* DeviceLayerHooks (audio/devices/IO_Interface.h) */ \
    INSTALLED(DeviceLayerHooks, onSyncOutputUnitStart, "InstallRecordingHooks, from StartProgram") \
    INSTALLED(DeviceLayerHooks, syncOutputBlockDone, "InstallRecordingHooks, from StartProgram") \
    INSTALLED(DeviceLayerHooks, onSyncInputUnitStart, "InstallRecordingHooks, from StartProgram") \
    INSTALLED(DeviceLayerHooks, syncInputBlockDone, "InstallRecordingHooks, from StartProgram") \
    INSTALLED(DeviceLayerHooks, syncModeSet, "InstallRecordingHooks, from StartProgram") \
    INSTALLED(DeviceLayerHooks, errorMarkerWanted, "InstallRecordingHooks, from StartProgram") \
    INSTALLED(DeviceLayerHooks, addErrorMarker, "InstallRecordingHooks, from StartProgram") \
    INSTALLED(DeviceLayerHooks, meterRecordBuffer, "InstallRecordUnitHooks, from InstallEngineServices") \
    INSTALLED(DeviceLayerHooks, postWindowMessage, "StartRecordFrame, from StartProgram") \
    INSTALLED(DeviceLayerHooks, memoryStatus, "InstallViewShellHooks, from StartProgram") \
    INSTALLED(DeviceLayerHooks, asioCheckOpen, "InstallAsioDeviceHooks, from InstallEngineServices") \
    INSTALLED(DeviceLayerHooks, asioGetSampleRate, "InstallAsioDeviceHooks, from InstallEngineServices") \
    INSTALLED(DeviceLayerHooks, asioSetSampleRate, "InstallAsioDeviceHooks, from InstallEngineServices") \
    INSTALLED(DeviceLayerHooks, asioOutputChannels, "InstallAsioDeviceHooks, from InstallEngineServices") \
    INSTALLED(DeviceLayerHooks, asioInputChannels, "InstallAsioDeviceHooks, from InstallEngineServices") \
    INSTALLED(DeviceLayerHooks, asioFirstInputWidth, "InstallAsioDeviceHooks, from InstallEngineServices") \
    INSTALLED(DeviceLayerHooks, asioSwitchPosition, "InstallAsioDeviceHooks, from InstallEngineServices") \
    INSTALLED(DeviceLayerHooks, asioBufferFrames, "InstallAsioDeviceHooks, from InstallEngineServices") \
    INSTALLED(DeviceLayerHooks, msSinceSwitch, "InstallAsioDeviceHooks, from InstallEngineServices") \
    INSTALLED(DeviceLayerHooks, asioDriverRate, "InstallAsioDeviceHooks, from InstallEngineServices") \
    /* MidiLayerServices (audio/midi/MidiInput.h) */ \
    INSTALLED(MidiLayerServices, forwardToPanel, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(MidiLayerServices, flashLight, "InstallMixerHooks, from StartProgram (the Transport Console's activity lights)") \
    /* SyncUnitHooks (audio/sync/MidiSync.h) */ \
    INSTALLED(SyncUnitHooks, inputUnitState, "InstallRecordingHooks, from StartProgram") \
    INSTALLED(SyncUnitHooks, startInputUnit, "InstallRecordingHooks, from StartProgram") \
    INSTALLED(SyncUnitHooks, outputUnitState, "InstallPlaybackHooks, from InstallAudioEngineHooks") \
    INSTALLED(SyncUnitHooks, restartOutputUnit, "InstallPlaybackHooks, from InstallAudioEngineHooks") \
    INSTALLED(SyncUnitHooks, asioStartRecord, "InstallAsioDeviceHooks, from InstallEngineServices") \
    INSTALLED(SyncUnitHooks, asioStartPlay, "InstallAsioDeviceHooks, from InstallEngineServices") \
    INSTALLED(SyncUnitHooks, videoClockStarted, "InstallVideoHooks, from InstallProjectDialogHooks") \
    INSTALLED(SyncUnitHooks, driverBufferMs, "InstallAsioDeviceHooks, from InstallEngineServices") \
    /* ObjectRenderHooks (audio/render/ObjectRender.h) */ \
    INSTALLED(ObjectRenderHooks, RenderObjectChain, "InstallRenderEffectHooks, from InstallEngineServices") \
    INSTALLED(ObjectRenderHooks, HasActiveCategory20, "InstallRenderEffectHooks, from InstallEngineServices") \
    INSTALLED(ObjectRenderHooks, FeedObjectAutomation, "InstallRenderEffectHooks, from InstallEngineServices") \
    INSTALLED(ObjectRenderHooks, GetObjectTempoFactor, "InstallTimeStretch, from StartProgram") \
    INSTALLED(ObjectRenderHooks, TempoPitchRunning, "InstallTimeStretch, from StartProgram") \
    INSTALLED(ObjectRenderHooks, ChainFeedRateRatio, "InstallTimeStretch, from StartProgram") \
    INSTALLED(ObjectRenderHooks, ObjectForcesFloat, "InstallTimeStretch, from StartProgram") \
    INSTALLED(ObjectRenderHooks, RestartObjectChainIfRequested, "InstallBuiltProviders, from InstallEngineServices") \
    INSTALLED(ObjectRenderHooks, RunObjectPlugins, "InstallPluginHosting, from StartProgram") \
    INSTALLED(ObjectRenderHooks, ObjectPluginLatency, "InstallPluginHosting, from StartProgram") \
    INSTALLED(ObjectRenderHooks, RenderSynthSource, "InstallPluginHosting, from StartProgram") \
    INSTALLED(ObjectRenderHooks, PrepareDecodedRange, "InstallCompressedFileHooks, from InstallEngineServices") \
    INSTALLED(ObjectRenderHooks, LiveInputBlock, "InstallRecordLiveHooks, from StartRecordFrame") \
    INSTALLED(ObjectRenderHooks, LimitToPunchIn, "InstallRecordingHooks, from StartProgram") \
    INSTALLED(ObjectRenderHooks, TakeSelectsObject, "InstallEditingHooks, from StartProgram") \
    /* PlayServiceHooks (audio/play/PlayServices.h) */ \
    INSTALLED(PlayServiceHooks, showPreloadDialog, "InstallPlayViewHooks, from StartProgram") \
    INSTALLED(PlayServiceHooks, drawCursorLine, "InstallArrangementDrawing, from StartArrangementDrawing") \
    INSTALLED(PlayServiceHooks, invertCursorInWindow, "InstallArrangementDrawing, from StartArrangementDrawing") \
    INSTALLED(PlayServiceHooks, updateDisplays, "InstallArrangementDrawing, from StartArrangementDrawing") \
    INSTALLED(PlayServiceHooks, redrawPositionBars, "InstallPlayViewHooks, from StartProgram") \
    INSTALLED(PlayServiceHooks, showPositionInTimeDisplays, "InstallPlayViewHooks, from StartProgram") \
    INSTALLED(PlayServiceHooks, moveCursor, "InstallPlayViewHooks, from StartProgram") \
    INSTALLED(PlayServiceHooks, clearObjectHighlight, "InstallPlayViewHooks, from StartProgram") \
    INSTALLED(PlayServiceHooks, mouseInView, "InstallPlayViewHooks, from StartProgram") \
    INSTALLED(PlayServiceHooks, escapePressed, "InstallPlayViewHooks, from StartProgram") \
    INSTALLED(PlayServiceHooks, modifierDown, "InstallPlayViewHooks, from StartProgram") \
    INSTALLED(PlayServiceHooks, pumpWomDoneMessages, "InstallPlayViewHooks, from StartProgram") \
    INSTALLED(PlayServiceHooks, endKeyboardScrub, "InstallPlayViewHooks, from StartProgram") \
    INSTALLED(PlayServiceHooks, setRangeToSelectedObject, "InstallDocCommandHooks, from StartProgram") \
    INSTALLED(PlayServiceHooks, showMeterEvent, "InstallHeadMeterHooks, from StartProgram") \
    INSTALLED(PlayServiceHooks, midiEditorFollowPosition, "InstallMidiEditorHooks, from StartProgram") \
    INSTALLED(PlayServiceHooks, elasticEditorFollowPosition, "InstallElasticEditorHooks, from StartProgram") \
    INSTALLED(PlayServiceHooks, notifyPlaybackState, "InstallSyncServices, from InstallEngineServices") \
    INSTALLED(PlayServiceHooks, prepareMidiPlayback, "InstallMidiEngineHooks, from StartProgram") \
    INSTALLED(PlayServiceHooks, stopMidiPlayback, "InstallMidiEngineHooks, from StartProgram") \
    INSTALLED(PlayServiceHooks, setMidiStartPosition, "InstallMidiEngineHooks, from StartProgram") \
    INSTALLED(PlayServiceHooks, followMixerAutomation, "InstallMixerEffectHooks, from InstallMixerHooks") \
    INSTALLED(PlayServiceHooks, startSyncOutput, "InstallSyncServices, from InstallEngineServices") \
    INSTALLED(PlayServiceHooks, sendMidiClockStop, "InstallSyncServices, from InstallEngineServices") \
    INSTALLED(PlayServiceHooks, stopLinkedVideo, "InstallVideoHooks, from InstallProjectDialogHooks") \
    INSTALLED(PlayServiceHooks, playLinkedVideo, "InstallVideoHooks, from InstallProjectDialogHooks") \
    INSTALLED(PlayServiceHooks, locateVideo, "InstallVideoHooks, from InstallProjectDialogHooks") \
    INSTALLED(PlayServiceHooks, setVideoRate, "InstallVideoHooks, from InstallProjectDialogHooks") \
    INSTALLED(PlayServiceHooks, getVideoPosition, "InstallVideoHooks, from InstallProjectDialogHooks") \
    INSTALLED(PlayServiceHooks, videoLengthMs, "InstallVideoHooks, from InstallProjectDialogHooks") \
    INSTALLED(PlayServiceHooks, followVideoClock, "InstallVideoHooks, from InstallProjectDialogHooks") \
    INSTALLED(PlayServiceHooks, analysePlaybackBlock, "InstallTimeStretch, from StartProgram") \
    INSTALLED(PlayServiceHooks, recordSpaceBarHook, "InstallRecordPunchPointHooks, from StartRecordFrame") \
    INSTALLED(PlayServiceHooks, stopRecord, "InstallRecordRunHooks, from StartRecordFrame") \
    INSTALLED(PlayServiceHooks, startRecord, "InstallRecordRunHooks, from StartRecordFrame") \
    INSTALLED(PlayServiceHooks, createRecordTarget, "InstallRecordingHooks, from StartProgram") \
    INSTALLED(PlayServiceHooks, finishRecordTarget, "InstallRecordingHooks, from StartProgram") \
    INSTALLED(PlayServiceHooks, projectIsOpen, "InstallPlayViewHooks, from StartProgram") \
    INSTALLED(PlayServiceHooks, prepareRender, "InstallEngineServices, from StartProgram") \
    INSTALLED(PlayServiceHooks, commonTrackOutput, "InstallMixerHooks, from StartProgram") \
    INSTALLED(PlayServiceHooks, resetRealtimeEffects, "InstallEngineServices, from StartProgram") \
    INSTALLED(PlayServiceHooks, stopRealtimeEffects, "InstallEngineServices, from StartProgram") \
    INSTALLED(PlayServiceHooks, releaseRenderState, "InstallViewServiceHooks, from StartProgram") \
    INSTALLED(PlayServiceHooks, releaseVarispeedEffect, "InstallRenderEffectHooks, from InstallEngineServices") \
    INSTALLED(PlayServiceHooks, preparePluginsForPlay, "InstallPluginHosting, from StartProgram") \
    INSTALLED(PlayServiceHooks, startPlayCache, "InstallPlayCache, from InstallEngineServices") \
    INSTALLED(PlayServiceHooks, stopPlayCache, "InstallPlayCache, from InstallEngineServices") \
    INSTALLED(PlayServiceHooks, playCacheRunning, "InstallPlayCache, from InstallEngineServices") \
    INSTALLED(PlayServiceHooks, appendPlayCacheStatus, "InstallPlayCache, from InstallEngineServices") \
    INSTALLED(PlayServiceHooks, isAsioOutputActive, "InstallPlayViewHooks, from StartProgram") \
    INSTALLED(PlayServiceHooks, asioSetSampleRate, "InstallPlayViewHooks, from StartProgram") \
    INSTALLED(PlayServiceHooks, asioCheckLoop, "InstallPlayViewHooks, from StartProgram") \
    INSTALLED(PlayServiceHooks, asioStartUnits, "InstallEngineServices, from StartProgram") \
    INSTALLED(PlayServiceHooks, asioBuildMonitorMatrix, "InstallEngineServices, from StartProgram") \
    INSTALLED(PlayServiceHooks, asioSampleDepth, "InstallEngineServices, from StartProgram") \
    /* AudioEngineHooks (audio/play/PlayState.h) */ \
    INSTALLED(AudioEngineHooks, projectDisplayFlags, "InstallHeadMeterHooks, from StartProgram") \
    INSTALLED(AudioEngineHooks, meterWindowExists, "InstallHeadMeterHooks, from StartProgram") \
    INSTALLED(AudioEngineHooks, keyboardScrubActive, "InstallHeadsHooks, from StartProgram") \
    INSTALLED(AudioEngineHooks, dragOverride, "InstallViewServiceHooks, from StartProgram") \
    INSTALLED(AudioEngineHooks, keepRangeHistory, "InstallPlayViewHooks, from StartProgram") \
    INSTALLED(AudioEngineHooks, centerViewOnPosition, "InstallPlayViewHooks, from StartProgram") \
    INSTALLED(AudioEngineHooks, drawRangeOverlay, "InstallPlayViewHooks, from StartProgram") \
    INSTALLED(AudioEngineHooks, updateRangeStatus, "InstallPlayViewHooks, from StartProgram") \
    INSTALLED(AudioEngineHooks, drawTimeRulers, "InstallArrangementDrawing, from StartArrangementDrawing") \
    INSTALLED(AudioEngineHooks, setMarkedRange, "InstallPlayViewHooks, from StartProgram") \
    INSTALLED(AudioEngineHooks, startProjectPlayback, "InstallPlaybackHooks, from InstallAudioEngineHooks") \
    INSTALLED(AudioEngineHooks, fillLevelRect, "InstallViewServiceHooks, from StartProgram") \
    INSTALLED(AudioEngineHooks, notifyPlayPositionSet, "InstallSyncServices, from InstallEngineServices") \
    INSTALLED(AudioEngineHooks, pannersAtPosition, "InstallSurroundHooks, from StartProgram") \
    INSTALLED(AudioEngineHooks, notifyPlaybackStarted, "InstallManagerHooks, from StartProgram") \
    INSTALLED(AudioEngineHooks, notifyRangeListChanged, "InstallManagerHooks, from StartProgram") \
    INSTALLED(AudioEngineHooks, recordingActive, "InstallRecordUnitHooks, from InstallEngineServices") \
    INSTALLED(AudioEngineHooks, inputMonitoring, "InstallInputMonitoringHooks, from StartRecordFrame") \
    INSTALLED(AudioEngineHooks, setInputMonitoring, "InstallInputMonitoringHooks, from StartRecordFrame") \
    INSTALLED(AudioEngineHooks, recordPlayOptions, "InstallRecordingHooks, from StartProgram") \
    INSTALLED(AudioEngineHooks, feedMixerMeters, "InstallMixerEffectHooks, from InstallMixerHooks") \
    INSTALLED(AudioEngineHooks, decayMixerMeters, "InstallMixerEffectHooks, from InstallMixerHooks") \
    INSTALLED(AudioEngineHooks, resetMixerMeters, "InstallMixerEffectHooks, from InstallMixerHooks") \
    INSTALLED(AudioEngineHooks, resetVisualAnalysis, "InstallVisualisationHooks, from StartProgram") \
    INSTALLED(AudioEngineHooks, feedOutputVisualisation, "InstallVisualisationHooks, from StartProgram") \
    INSTALLED(AudioEngineHooks, reportAudibleBuffer, "InstallVisualisationHooks, from StartProgram") \
    INSTALLED(AudioEngineHooks, feedOsciLevels, "InstallVisualisationHooks, from StartProgram") \
    INSTALLED(AudioEngineHooks, controlSurfaceLevel, "InstallMidiTempoAndObjectHooks, from InstallMidiFileHooks") \
    INSTALLED(AudioEngineHooks, redrawTrackMeters, "InstallHeadMeterHooks, from StartProgram") \
    INSTALLED(AudioEngineHooks, noPlayStartStopFades, "InstallPlayViewHooks, from StartProgram") \
    INSTALLED(AudioEngineHooks, renderVirtualProjektBlock, "InstallEngineServices, from StartProgram") \
    INSTALLED(AudioEngineHooks, queueMeterEntry, "InstallViewShellHooks, from StartProgram") \
    INSTALLED(AudioEngineHooks, showStatusText, "InstallViewShellHooks, from StartProgram") \
    INSTALLED(AudioEngineHooks, stopPlay, "InstallPlaybackHooks, from InstallAudioEngineHooks") \
    INSTALLED(AudioEngineHooks, resetAllAudioOutUnits, "InstallPlaybackHooks, from InstallAudioEngineHooks") \
    INSTALLED(AudioEngineHooks, playingProject, "InstallPlaybackHooks, from InstallAudioEngineHooks") \
    /* PlaybackWaitHooks (audio/play/PlaybackThread.h) */ \
    SEAM(PlaybackWaitHooks, waitIdle, "the playback thread idle event runs; tests step the thread") \
    SEAM(PlaybackWaitHooks, sleep, "plat::os::Sleep runs; tests step the thread") \
    /* DialogHelpHooks (platform/win/dialogs/Dialog.h) */ \
    INSTALLED(DialogHelpHooks, help, "InstallShellHooks, from StartProgram") \
    /* StreamResamplerHooks (platform/dsp/Resampler.h) */ \
    INSTALLED(StreamResamplerHooks, open, "InstallPolyphaseStreamConverter, from InstallEngineServices") \
    INSTALLED(StreamResamplerHooks, close, "InstallPolyphaseStreamConverter, from InstallEngineServices") \
    INSTALLED(StreamResamplerHooks, process, "InstallPolyphaseStreamConverter, from InstallEngineServices") \
    /* RenderFlowHooks (audio/render/RenderFlow.h) */ \
    INSTALLED(RenderFlowHooks, busHead, "InstallRenderEffectHooks, from InstallEngineServices") \
    INSTALLED(RenderFlowHooks, createResampler, "InstallRenderEffectHooks, from InstallEngineServices") \
    INSTALLED(RenderFlowHooks, headLocallyPlaying, "InstallRenderEffectHooks, from InstallEngineServices") \
    INSTALLED(RenderFlowHooks, stopHeadLocally, "InstallRenderEffectHooks, from InstallEngineServices") \
    INSTALLED(RenderFlowHooks, pullHead, "InstallRenderEffectHooks, from InstallEngineServices") \
    INSTALLED(RenderFlowHooks, writeRecordedBlock, "InstallRecordingHooks, from StartProgram") \
    INSTALLED(RenderFlowHooks, projectIsOpen, "InstallRecordingHooks, from StartProgram") \
    INSTALLED(RenderFlowHooks, resizeProject, "InstallObjectEditing, from InstallEngineServices") \
    INSTALLED(RenderFlowHooks, redrawProject, "InstallArrangementDrawing, from StartArrangementDrawing") \
    INSTALLED(RenderFlowHooks, loopRestarted, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(RenderFlowHooks, setTracksPlayPosition, "InstallPlayCache, from InstallEngineServices") \
    INSTALLED(RenderFlowHooks, mixMetronome, "InstallMidiEngineHooks, from StartProgram") \
    INSTALLED(RenderFlowHooks, runOutputBusEq, "InstallMixerEffectHooks, from InstallMixerHooks") \
    /* RenderLatencyHooks (audio/render/RenderLatency.h) */ \
    INSTALLED(RenderLatencyHooks, pluginChainLatency, "InstallPluginHosting, from StartProgram") \
    INSTALLED(RenderLatencyHooks, insertLatency, "InstallRenderEffectHooks, from InstallEngineServices") \
    INSTALLED(RenderLatencyHooks, masterLatency, "InstallPluginHosting, from StartProgram") \
    /* TrackRenderHooks (audio/render/TrackRender.h) */ \
    INSTALLED(TrackRenderHooks, runInstruments, "InstallPluginHosting, from StartProgram") \
    INSTALLED(TrackRenderHooks, playMidi, "InstallMidiEngineHooks, from StartProgram") \
    INSTALLED(TrackRenderHooks, playCacheHint, "InstallPlayCache, from InstallEngineServices") \
    INSTALLED(TrackRenderHooks, advancePlayCache, "InstallPlayCache, from InstallEngineServices") \
    INSTALLED(TrackRenderHooks, updateAutoCrossfades, "InstallEditingHooks, from StartProgram") \
    INSTALLED(TrackRenderHooks, monitoredDirectly, "InstallRecordingHooks, from StartProgram") \
    INSTALLED(TrackRenderHooks, punchWindow, "InstallRecordingHooks, from StartProgram") \
    INSTALLED(TrackRenderHooks, punchState, "InstallRecordingHooks, from StartProgram") \
    INSTALLED(TrackRenderHooks, recordingRuns, "InstallRecordingHooks, from StartProgram") \
    INSTALLED(TrackRenderHooks, trackMeterShown, "InstallMixerEffectHooks, from InstallMixerHooks") \
    INSTALLED(TrackRenderHooks, visualisedTrack, "InstallVisualisationHooks, from StartProgram") \
    INSTALLED(TrackRenderHooks, feedVisual, "InstallVisualisationHooks, from StartProgram") \
    /* ChannelConvertHooks (edit/destructive/ChannelConvert.h) */ \
    INSTALLED(ChannelConvertHooks, mergeMonoPair, "InstallOfflineProcessingHooks, from StartProgram") \
    INSTALLED(ChannelConvertHooks, isMidiProject, "InstallMidiTempoAndObjectHooks, from InstallMidiFileHooks") \
    INSTALLED(ChannelConvertHooks, resetProjectViews, "InstallProjectWindowHooks, from StartProgram") \
    INSTALLED(ChannelConvertHooks, setProjectDrawMode, "InstallProjectDialogHooks, from StartProgram") \
    INSTALLED(ChannelConvertHooks, applyDisplayViews, "InstallViewShellHooks, from StartProgram") \
    INSTALLED(ChannelConvertHooks, updateProjectWindow, "InstallProjectWindowHooks, from StartProgram") \
    INSTALLED(ChannelConvertHooks, restoreSelectedObjects, "InstallEditingHooks, from StartProgram") \
    /* CompleteSaveHooks (edit/wave/CompleteSave.h) */ \
    INSTALLED(CompleteSaveHooks, isPlaying, "InstallBuiltProviders, from InstallEngineServices") \
    INSTALLED(CompleteSaveHooks, stopPlay, "InstallBuiltProviders, from InstallEngineServices") \
    INSTALLED(CompleteSaveHooks, optionsDialog, "InstallHousekeepingHooks, from StartProgram") \
    INSTALLED(CompleteSaveHooks, browseForFolder, "InstallShellServiceHooks, from StartProgram") \
    INSTALLED(CompleteSaveHooks, folderForKind, "InstallSettingsServices, from StartSettings in StartProgram") \
    INSTALLED(CompleteSaveHooks, rememberFolder, "InstallSettingsServices, from StartSettings in StartProgram") \
    INSTALLED(CompleteSaveHooks, freeDiskBytes, "InstallViewShellHooks, from StartProgram") \
    INSTALLED(CompleteSaveHooks, saveWaveProject, "InstallBuiltProviders, from InstallEngineServices") \
    INSTALLED(CompleteSaveHooks, saveVirtualProject, "InstallBuiltProviders, from InstallEngineServices") \
    INSTALLED(CompleteSaveHooks, exportMidi, "InstallMidiFileHooks, from StartProgram") \
    /* InsertWaveHooks (edit/wave/InsertWave.h) */ \
    INSTALLED(InsertWaveHooks, findFreeGroupId, "InstallObjectEditing, from InstallEngineServices") \
    INSTALLED(InsertWaveHooks, applyFadePresets, "InstallObjectEditing, from InstallEngineServices") \
    INSTALLED(InsertWaveHooks, setupObjectStretch, "InstallTimeStretch, from StartProgram") \
    INSTALLED(InsertWaveHooks, updateObjectGeometry, "InstallObjectEditing, from InstallEngineServices") \
    INSTALLED(InsertWaveHooks, createObjectInstrument, "InstallPluginHosting, from StartProgram") \
    INSTALLED(InsertWaveHooks, isPlaying, "InstallBuiltProviders, from InstallEngineServices") \
    INSTALLED(InsertWaveHooks, resizeProject, "InstallObjectEditing, from InstallEngineServices") \
    INSTALLED(InsertWaveHooks, shiftPositions, "InstallObjectEditing, from InstallEngineServices") \
    INSTALLED(InsertWaveHooks, insertNewTracks, "InstallEditingHooks, from StartProgram") \
    INSTALLED(InsertWaveHooks, visibleTrackBound, "InstallEditingHooks, from StartProgram") \
    INSTALLED(InsertWaveHooks, redrawTrack, "InstallViewShellHooks, from StartProgram") \
    INSTALLED(InsertWaveHooks, redrawProject, "InstallArrangementDrawing, from StartArrangementDrawing") \
    /* OneTrackViewHooks (edit/wave/OneTrackView.h) */ \
    INSTALLED(OneTrackViewHooks, conversionSwitch, "InstallEngineServices, from StartProgram") \
    INSTALLED(OneTrackViewHooks, workspaceFlags, "InstallShellServiceHooks, from StartProgram") \
    INSTALLED(OneTrackViewHooks, systemOptions, "InstallViewShellHooks, from StartProgram") \
    INSTALLED(OneTrackViewHooks, forceKeyDown, "InstallShellServiceHooks, from StartProgram") \
    INSTALLED(OneTrackViewHooks, resetViews, "InstallProjectWindowHooks, from StartProgram") \
    INSTALLED(OneTrackViewHooks, refreshCaption, "InstallProjectWindowHooks, from StartProgram") \
    INSTALLED(OneTrackViewHooks, redraw, "InstallArrangementDrawing, from StartArrangementDrawing") \
    INSTALLED(OneTrackViewHooks, lockWindowUpdates, "InstallViewServiceHooks, from StartProgram") \
    INSTALLED(OneTrackViewHooks, postMessage, "InstallViewShellHooks, from StartProgram") \
    INSTALLED(OneTrackViewHooks, addRecentFile, "InstallViewShellHooks, from StartProgram") \
    INSTALLED(OneTrackViewHooks, mixdownToFile, "InstallCdCommands, from StartProgram") \
    INSTALLED(OneTrackViewHooks, openWaveFile, "InstallViewServiceHooks, from StartProgram") \
    INSTALLED(OneTrackViewHooks, saveVirtualProject, "InstallBuiltProviders, from InstallEngineServices") \
    INSTALLED(OneTrackViewHooks, saveProjectAs, "InstallProjectWindowHooks, from StartProgram") \
    INSTALLED(OneTrackViewHooks, setSystemOptionBits, "InstallViewShellHooks, from StartProgram") \
    INSTALLED(OneTrackViewHooks, freeDiskBytes, "InstallViewShellHooks, from StartProgram") \
    INSTALLED(OneTrackViewHooks, openSpan, "InstallViewServiceHooks, from StartProgram") \
    /* RenameHooks (edit/wave/ProjectRename.h) */ \
    INSTALLED(RenameHooks, isRecording, "InstallRecordingHooks, from StartProgram") \
    INSTALLED(RenameHooks, buildRecordFileName, "InstallRecordingHooks, from StartProgram") \
    INSTALLED(RenameHooks, updateCaption, "InstallProjectWindowHooks, from StartProgram") \
    INSTALLED(RenameHooks, saveVirtualProject, "InstallBuiltProviders, from InstallEngineServices") \
    /* AppHooks (engine/base/AppServices.h) */ \
    INSTALLED(AppHooks, showMessageBox, "InstallRequesterHooks, from SetupDisplay") \
    INSTALLED(AppHooks, postToMainWindow, "InstallRequesterHooks, from SetupDisplay") \
    INSTALLED(AppHooks, hasMainWindow, "InstallRequesterHooks, from SetupDisplay") \
    INSTALLED(AppHooks, releaseCapture, "InstallRequesterHooks, from SetupDisplay") \
    INSTALLED(AppHooks, browseFolder, "InstallRequesterHooks, from SetupDisplay") \
    INSTALLED(AppHooks, selectFile, "InstallRequesterHooks, from SetupDisplay") \
    INSTALLED(AppHooks, selectFileWithFilter, "InstallRequesterHooks, from SetupDisplay") \
    INSTALLED(AppHooks, effectName, "InstallOfflineProcessingHooks, from StartProgram") \
    INSTALLED(AppHooks, closeWaitWindow, "InstallShellHooks, from StartProgram") \
    INSTALLED(AppHooks, flushCommandMessages, "InstallRequesterHooks, from SetupDisplay") \
    INSTALLED(AppHooks, waitWhileEscapeDown, "InstallRequesterHooks, from SetupDisplay") \
    INSTALLED(AppHooks, runTwoChoice, "InstallRequesterHooks, from SetupDisplay") \
    INSTALLED(AppHooks, runThreeChoice, "InstallRequesterHooks, from SetupDisplay") \
    /* ObjectCopyHooks (engine/projects/ObjectCopy.h) */ \
    INSTALLED(ObjectCopyHooks, duplicateEffectChain, "InstallEffectChainHooks, from InstallEngineServices") \
    INSTALLED(ObjectCopyHooks, fitCopyToWindow, "InstallObjectEditing, from InstallEngineServices") \
    INSTALLED(ObjectCopyHooks, copyDxChain, "InstallPluginHosting, from StartProgram") \
    INSTALLED(ObjectCopyHooks, copyPlugins, "InstallPluginHosting, from StartProgram") \
    INSTALLED(ObjectCopyHooks, shareInstrument, "InstallSynthesizerHosting, from InstallPluginHosting") \
    INSTALLED(ObjectCopyHooks, copyInstrument, "InstallSynthesizerHosting, from InstallPluginHosting") \
    /* ObjectReleaseHooks (engine/memory/Pools.h) */ \
    INSTALLED(ObjectReleaseHooks, releaseInstrument, "InstallSynthesizerHosting, from InstallPluginHosting") \
    INSTALLED(ObjectReleaseHooks, removePlugins, "InstallPluginHosting, from StartProgram") \
    INSTALLED(ObjectReleaseHooks, releaseEffectChain, "InstallEffectChainHooks, from InstallEngineServices") \
    INSTALLED(ObjectReleaseHooks, releaseDxChain, "InstallPluginHosting, from StartProgram") \
    INSTALLED(ObjectReleaseHooks, releaseTrackDxChains, "InstallPluginHosting, from StartProgram") \
    INSTALLED(ObjectReleaseHooks, freeSurroundPan, "InstallSurroundHooks, from StartProgram") \
    INSTALLED(ObjectReleaseHooks, deleteReader, "InstallCompressedFileHooks, from InstallEngineServices") \
    INSTALLED(ObjectReleaseHooks, releaseEqualizer, "InstallEqualizerHooks, from StartProgram") \
    INSTALLED(ObjectReleaseHooks, releaseDynamics, "InstallShellServiceHooks, from StartProgram") \
    /* ProgressHooks (engine/base/Progress.h) */ \
    INSTALLED(ProgressHooks, startStatusProgress, "InstallShellHooks, from StartProgram") \
    INSTALLED(ProgressHooks, setStatusProgress, "InstallProgressWindowHooks, from SetupDisplay; wrapped with the status-bar progress by InstallShellHooks, from StartProgram") \
    INSTALLED(ProgressHooks, clearStatusProgress, "InstallShellHooks, from StartProgram") \
    INSTALLED(ProgressHooks, pumpMessages, "InstallProgressWindowHooks, from SetupDisplay") \
    INSTALLED(ProgressHooks, progressWindowOpen, "InstallProgressWindowHooks, from SetupDisplay") \
    INSTALLED(ProgressHooks, escapeDown, "InstallProgressWindowHooks, from SetupDisplay") \
    INSTALLED(ProgressHooks, escapePressedSince, "InstallProgressWindowHooks, from SetupDisplay") \
    INSTALLED(ProgressHooks, altDown, "InstallProgressWindowHooks, from SetupDisplay") \
    INSTALLED(ProgressHooks, isForeground, "InstallProgressWindowHooks, from SetupDisplay") \
    INSTALLED(ProgressHooks, openProgressWindow, "InstallProgressWindowHooks, from SetupDisplay") \
    INSTALLED(ProgressHooks, closeProgressWindow, "InstallProgressWindowHooks, from SetupDisplay") \
    /* ProjektHooks (engine/projects/Projekt.h) */ \
    INSTALLED(ProjektHooks, checkDiskSpace, "InstallWaveUndoHooks, from InstallEngineServices") \
    INSTALLED(ProjektHooks, buildRecordFileName, "InstallEngineServices, from StartProgram") \
    INSTALLED(ProjektHooks, openProjectWindow, "InstallProjectWindowHooks, from StartProgram") \
    INSTALLED(ProjektHooks, showWindow, "InstallProjectWindowHooks, from StartProgram") \
    INSTALLED(ProjektHooks, notifyProjectEvent, "InstallObjectEditing, from InstallEngineServices") \
    INSTALLED(ProjektHooks, setupNewVirtualProject, "InstallBuiltProviders, from InstallEngineServices") \
    INSTALLED(ProjektHooks, saveProject, "InstallProjectWindowHooks, from StartProgram") \
    INSTALLED(ProjektHooks, buildPeaksInBackground, "InstallPeakThread, from InstallEngineServices") \
    INSTALLED(ProjektHooks, checkPeakFile, "InstallPeakThread, from InstallEngineServices") \
    INSTALLED(ProjektHooks, deleteWaveFiles, "InstallBuiltProviders, from InstallEngineServices") \
    INSTALLED(ProjektHooks, deleteWaveUndoHistory, "InstallWaveUndoHooks, from InstallEngineServices") \
    /* TrackCurveHooks (engine/signal/RUBBBAND.h) */ \
    INSTALLED(TrackCurveHooks, GetLinkedTrack, "InstallTrackMenusHooks, from StartProgram") \
    INSTALLED(TrackCurveHooks, GetControllerColour, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(TrackCurveHooks, GetPlaybackSpeed, "InstallMixerHooks, from StartProgram") \
    INSTALLED(TrackCurveHooks, GetUnitLoop, "InstallMixerHooks, from StartProgram") \
    INSTALLED(TrackCurveHooks, RefreshTrackExtSwitches, "InstallViewServiceHooks, from StartProgram") \
    /* RegistryHooks (engine/projects/Registry.h) */ \
    INSTALLED(RegistryHooks, closeWindow, "InstallProjectWindowHooks, from StartProgram") \
    INSTALLED(RegistryHooks, activateWindow, "InstallProjectWindowHooks, from StartProgram") \
    INSTALLED(RegistryHooks, stopPlay, "InstallBuiltProviders, from InstallEngineServices") \
    INSTALLED(RegistryHooks, saveProject, "InstallBuiltProviders, from InstallEngineServices") \
    INSTALLED(RegistryHooks, notifyPartnerFileFree, "InstallViewShellHooks, from StartProgram") \
    INSTALLED(RegistryHooks, isClipProjekt, "InstallBuiltProviders, from InstallEngineServices") \
    /* ObjectCurveHooks (engine/signal/RubbBandObject.h) */ \
    INSTALLED(ObjectCurveHooks, MarkTrackForRedraw, "InstallArrangementDrawing, from StartArrangementDrawing") \
    INSTALLED(ObjectCurveHooks, RedrawMarkedTracks, "InstallArrangementDrawing, from StartArrangementDrawing") \
    /* SampleFileHooks (engine/samples/SampleStorage.h) */ \
    INSTALLED(SampleFileHooks, writeMarkerChunks, "InstallAudioFileHooks, from InstallEngineServices") \
    INSTALLED(SampleFileHooks, markerChunksChanged, "InstallAudioFileHooks, from InstallEngineServices") \
    INSTALLED(SampleFileHooks, markerChunksStored, "InstallAudioFileHooks, from InstallEngineServices") \
    INSTALLED(SampleFileHooks, attachSampleReader, "InstallAudioFileHooks, from InstallEngineServices") \
    INSTALLED(SampleFileHooks, writeBextChunk, "InstallAudioFileHooks, from InstallEngineServices") \
    INSTALLED(SampleFileHooks, fillBextInfo, "InstallAudioFileHooks, from InstallEngineServices") \
    /* DSPA_EditorHooks (DSP/bridge/DSPA_AEC_Interface.h): the dynamics effect's editor */ \
    INSTALLED(DSPA_EditorHooks, openDynamicsEditor, "InstallDynamicsDialogs, from StartProgram") \
    INSTALLED(DSPA_EditorHooks, prepareDynamicsEditor, "InstallDynamicsDialogs, from StartProgram") \
    INSTALLED(DSPA_EditorHooks, openEnhancerEditor, "InstallDynamicsDialogs, from StartProgram") \
    INSTALLED(DSPA_EditorHooks, prepareEnhancerEditor, "InstallDynamicsDialogs, from StartProgram") \
    /* NoiseEditorHooks (DSP/restore/NoisePrintMeasure.h): the real-time denoiser's editor */ \
    INSTALLED(NoiseEditorHooks, openNoiseEditor, "InstallRealtimeNoiseEditor, from InstallNoiseEditorHooks in StartProgram") \
    /* RtNoiseEditorServices (fxdialogs/restoration/RealtimeNoiseEditor.h): the views the denoiser's editor asks */ \
    INSTALLED(RtNoiseEditorServices, currentTrackIndex, "InstallNoiseEditorHooks, from StartProgram") \
    INSTALLED(RtNoiseEditorServices, firstSelectedObject, "InstallNoiseEditorHooks, from StartProgram") \
    INSTALLED(RtNoiseEditorServices, isMidiProject, "InstallNoiseEditorHooks, from StartProgram") \
    INSTALLED(RtNoiseEditorServices, saveProjectAs, "InstallNoiseEditorHooks, from StartProgram") \
    INSTALLED(RtNoiseEditorServices, resetProjectViews, "InstallNoiseEditorHooks, from StartProgram") \
    INSTALLED(RtNoiseEditorServices, saveIfModified, "InstallNoiseEditorHooks, from StartProgram") \
    INSTALLED(DSPA_EditorHooks, openMultibandEditor, "InstallDynamicsDialogs, from StartProgram") \
    INSTALLED(DSPA_EditorHooks, prepareMultibandEditor, "InstallDynamicsDialogs, from StartProgram") \
    INSTALLED(DSPA_EditorHooks, openAdvancedDynamicsEditor, "InstallDynamicsDialogs, from StartProgram") \
    INSTALLED(DSPA_EditorHooks, prepareAdvancedDynamicsEditor, "InstallDynamicsDialogs, from StartProgram") \
    INSTALLED(DSPA_EditorHooks, openSpectralEditor, "InstallSpectralEditor, from InstallNoiseEditorHooks") \
    INSTALLED(DSPA_EditorHooks, runRoomSimEditor, "InstallRoomAmpEditors, from InstallReverbDialogHooks") \
    INSTALLED(DSPA_EditorHooks, runValveAmpEditor, "InstallRoomAmpEditors, from InstallReverbDialogHooks") \
    INSTALLED(DSPA_EditorHooks, analyseObjectSpectrum, "InstallSpectralEditor, from InstallNoiseEditorHooks") \
    /* RealtimeEditorHooks (fxdialogs/dynamics/RealtimeEditor.h) */ \
    INSTALLED(RealtimeEditorHooks, runDestructiveOptions, "InstallDynamicsDialogs, from StartProgram") \
    INSTALLED(RealtimeEditorHooks, offerKeyToMainFrame, "InstallDynamicsDialogs, from StartProgram") \
    INSTALLED(RealtimeEditorHooks, switchChainLimiter, "InstallMixerEffectHooks, from InstallMixerHooks") \
    INSTALLED(RealtimeEditorHooks, editChainLimiter, "InstallMixerEffectHooks, from InstallMixerHooks") \
    INSTALLED(RealtimeEditorHooks, setRoomSimDefaults, "InstallReverbDialogHooks, from StartProgram") \
    INSTALLED(RealtimeEditorHooks, getRoomSimDefaults, "InstallReverbDialogHooks, from StartProgram") \
    /* DSPA_KernelHooks (DSP/bridge/DSPA_AEC_Interface.h) */ \
    INSTALLED(DSPA_KernelHooks, spectralKernel, "InstallSpectralKernels, from InstallDspBridges") \
    INSTALLED(DSPA_KernelHooks, spectralStop, "InstallSpectralKernels, from InstallDspBridges") \
    INSTALLED(DSPA_KernelHooks, spectralRelease, "InstallSpectralKernels, from InstallDspBridges") \
    INSTALLED(DSPA_KernelHooks, spectralLatency, "InstallSpectralKernels, from InstallDspBridges") \
    INSTALLED(DSPA_KernelHooks, multibandProcess, "InstallBandKernels, from InstallDspBridges") \
    INSTALLED(DSPA_KernelHooks, multibandStop, "InstallBandKernels, from InstallDspBridges") \
    INSTALLED(DSPA_KernelHooks, dynamicsProcess, "InstallDynamicsKernels, from InstallDspBridges") \
    INSTALLED(DSPA_KernelHooks, dynamicsStop, "InstallDynamicsKernels, from InstallDspBridges") \
    INSTALLED(DSPA_KernelHooks, advancedDynamicsProcess, "InstallBandKernels, from InstallDspBridges") \
    INSTALLED(DSPA_KernelHooks, advancedDynamicsStop, "InstallBandKernels, from InstallDspBridges") \
    INSTALLED(DSPA_KernelHooks, enhancerProcess, "InstallBandKernels, from InstallDspBridges") \
    INSTALLED(DSPA_KernelHooks, enhancerStop, "InstallBandKernels, from InstallDspBridges") \
    INSTALLED(DSPA_KernelHooks, convolutionProcess, "InstallConvolutionKernels, from InstallDspBridges") \
    INSTALLED(DSPA_KernelHooks, convolutionStop, "InstallConvolutionKernels, from InstallDspBridges") \
    INSTALLED(DSPA_KernelHooks, convolutionStart, "InstallConvolutionKernels, from InstallDspBridges") \
    /* SyncHooks (audio/sync/SyncState.h) */ \
    INSTALLED(SyncHooks, recordDisplayActive, "InstallRecordRunHooks, from StartRecordFrame") \
    INSTALLED(SyncHooks, waitingForSync, "InstallRecordRunHooks, from StartRecordFrame") \
    INSTALLED(SyncHooks, recording, "InstallRecordRunHooks, from StartRecordFrame") \
    INSTALLED(SyncHooks, recordDialogExists, "InstallRecordDialogHooks, from StartProgram") \
    INSTALLED(SyncHooks, monitorRunning, "InstallRecordRunHooks, from StartRecordFrame") \
    INSTALLED(SyncHooks, keepDialogOpen, "InstallRecordRunHooks, from StartRecordFrame") \
    INSTALLED(SyncHooks, stopRecordingFromDialog, "InstallRecordDialogHooks, from StartProgram") \
    INSTALLED(SyncHooks, closeRecordWindow, "InstallRecordRunHooks, from StartRecordFrame") \
    INSTALLED(SyncHooks, resumeRecordAfterSync, "InstallRecordRunHooks, from StartRecordFrame") \
    INSTALLED(SyncHooks, startSyncRecord, "InstallRecordingHooks, from StartProgram") \
    INSTALLED(SyncHooks, stopRecord, "InstallRecordRunHooks, from StartRecordFrame") \
    INSTALLED(SyncHooks, setRecordPause, "InstallRecordRunHooks, from StartRecordFrame") \
    INSTALLED(SyncHooks, recordPaused, "InstallRecordRunHooks, from StartRecordFrame") \
    INSTALLED(SyncHooks, recordStrobe, "InstallRecordingHooks, from StartProgram") \
    INSTALLED(SyncHooks, postOkToForeground, "InstallRecordingHooks, from StartProgram") \
    INSTALLED(SyncHooks, trackCount, "InstallRecordingHooks, from StartProgram") \
    INSTALLED(SyncHooks, trackRecordFlag, "InstallRecordingHooks, from StartProgram") \
    INSTALLED(SyncHooks, setTrackRecordReady, "InstallRecordingHooks, from StartProgram") \
    INSTALLED(SyncHooks, beginMidiRecording, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(SyncHooks, startMidiTimerSync, "InstallMidiEngineHooks, from StartProgram") \
    INSTALLED(SyncHooks, startMetronome, "InstallMidiEngineHooks, from StartProgram") \
    INSTALLED(SyncHooks, playLinkedVideo, "InstallVideoHooks, from InstallProjectDialogHooks") \
    INSTALLED(SyncHooks, keyboardScrubbing, "InstallMixerHooks, from StartProgram") \
    INSTALLED(SyncHooks, windButtonsHeld, "InstallMixerHooks, from StartProgram") \
    INSTALLED(SyncHooks, remoteCursorLeft, "InstallRecordingHooks, from StartProgram") \
    INSTALLED(SyncHooks, remoteCursorRight, "InstallRecordingHooks, from StartProgram") \
    INSTALLED(SyncHooks, remoteTransportKey, "InstallMixerHooks, from StartProgram") \
    INSTALLED(SyncHooks, transportShuttle, "InstallMixerHooks, from StartProgram") \
    INSTALLED(SyncHooks, transportPause, "InstallMixerHooks, from StartProgram") \
    INSTALLED(SyncHooks, transportPlay, "InstallMixerHooks, from StartProgram") \
    INSTALLED(SyncHooks, centerViewOnPosition, "InstallViewShellHooks, from StartProgram") \
    INSTALLED(SyncHooks, drawPositionMarkers, "InstallViewShellHooks, from StartProgram") \
    INSTALLED(SyncHooks, visibleRangeWidth, "InstallViewShellHooks, from StartProgram") \
    INSTALLED(SyncHooks, resizeProject, "InstallRecordingHooks, from StartProgram") \
    INSTALLED(SyncHooks, setOutputPitch, "InstallRecordingHooks, from StartProgram") \
    INSTALLED(SyncHooks, setInputSpeedFactor, "InstallRecordingHooks, from StartProgram") \
    INSTALLED(SyncHooks, setPlaybackStartTime, "InstallShellServiceHooks, from StartProgram") \
    INSTALLED(SyncHooks, statusText, "InstallSyncServices, from InstallEngineServices") \
    SEAM(SyncHooks, reportMidiDeviceError, "a message box of the MIDI device error") \
    /* PartnerHooks (audio/sync/PartnerLink.h) */ \
    INSTALLED(PartnerHooks, loadProjectFile, "InstallViewShellHooks, from StartProgram") \
    INSTALLED(PartnerHooks, msSinceStart, "InstallViewShellHooks, from StartProgram") \
    INSTALLED(PartnerHooks, setTrackRecordReady, "InstallMixerHooks, from StartProgram") \
    INSTALLED(PartnerHooks, setTrackSolo, "InstallMixerHooks, from StartProgram") \
    INSTALLED(PartnerHooks, startRecord, "InstallRecordingHooks, from StartProgram") \
    INSTALLED(PartnerHooks, decodeRemoteMessage, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(PartnerHooks, setRemoteModel, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(PartnerHooks, zoomViewToRange, "InstallViewShellHooks, from StartProgram") \
    /* EngineStartHooks (engine/Startup.h) */ \
    INSTALLED(EngineStartHooks, countAudioDevices, "InstallAudioEngineHooks, from InstallEngineServices") \
    INSTALLED(EngineStartHooks, initAudioUnits, "InstallAudioEngineHooks, from InstallEngineServices") \
    INSTALLED(EngineStartHooks, initDiskCache, "InstallPlayCache, from InstallEngineServices") \
    INSTALLED(EngineStartHooks, startPlaybackThread, "InstallAudioEngineHooks, from InstallEngineServices") \
    INSTALLED(EngineStartHooks, loadSkinColours, "InstallViewServiceHooks, from StartProgram") \
    INSTALLED(EngineStartHooks, stopEngineThreads, "InstallAudioEngineHooks, from InstallEngineServices") \
    /* TempoMapHooks (engine/timeline/TrackDisplay.h) */ \
    INSTALLED(TempoMapHooks, SamplesToBeats, "InstallMidiTempoAndObjectHooks, from InstallMidiFileHooks") \
    INSTALLED(TempoMapHooks, BeatsToSamples, "InstallMidiTempoAndObjectHooks, from InstallMidiFileHooks") \
    /* WaveColorHooks (engine/samples/VPointer.h) */ \
    INSTALLED(WaveColorHooks, IsWaveColorMode, "InstallArrangementDrawing, from StartArrangementDrawing") \
    INSTALLED(WaveColorHooks, BeginWaveColors, "InstallWaveColorHooks, from StartArrangementDrawing") \
    INSTALLED(WaveColorHooks, AddWaveColorBlock, "InstallWaveColorHooks, from StartArrangementDrawing") \
    INSTALLED(WaveColorHooks, EndWaveColors, "InstallWaveColorHooks, from StartArrangementDrawing") \
    INSTALLED(WaveColorHooks, FreeWaveColors, "InstallWaveColorHooks, from StartArrangementDrawing") \
    /* UndoRestoreHooks (engine/projects/VipUndo.h) */ \
    INSTALLED(UndoRestoreHooks, objectEditorObjectId, "InstallObjectEditorHooks, from StartProgram") \
    INSTALLED(UndoRestoreHooks, setObjectEditorObject, "InstallObjectEditorHooks, from StartProgram") \
    INSTALLED(UndoRestoreHooks, releaseBusEffects, "InstallViewServiceHooks, from StartProgram") \
    INSTALLED(UndoRestoreHooks, closeMixerStrips, "InstallMixerHooks, from StartProgram") \
    INSTALLED(UndoRestoreHooks, buildMixerStrips, "InstallMixerHooks, from StartProgram") \
    INSTALLED(UndoRestoreHooks, updateMixer, "InstallMixerHooks, from StartProgram") \
    INSTALLED(UndoRestoreHooks, updateTempoMap, "InstallMidiTempoAndObjectHooks, from InstallMidiFileHooks") \
    INSTALLED(UndoRestoreHooks, notifyRefresh, "InstallObjectEditing, from InstallEngineServices") \
    INSTALLED(UndoRestoreHooks, undoWaveProjekt, "InstallWaveUndoHooks, from InstallEngineServices") \
    INSTALLED(UndoRestoreHooks, redoWaveProjekt, "InstallWaveUndoHooks, from InstallEngineServices") \
    /* SampleCacheHooks (engine/files/WaveFile.h) */ \
    INSTALLED(SampleCacheHooks, flushSampleCache, "InstallPlayCache, from InstallEngineServices") \
    /* PlayCacheHooks (audio/play/PlayCache.h) */ \
    INSTALLED(PlayCacheHooks, optionValue, "InstallPlayCache, from InstallEngineServices") \
    INSTALLED(PlayCacheHooks, flushLargestRecordCache, "InstallPlayCache, from InstallEngineServices") \
    INSTALLED(PlayCacheHooks, recordTrackCount, "InstallPlayCache, from InstallEngineServices") \
    INSTALLED(PlayCacheHooks, recordCacheBytes, "InstallPlayCache, from InstallEngineServices") \
    INSTALLED(PlayCacheHooks, flushRecordCache, "InstallPlayCache, from InstallEngineServices") \
    INSTALLED(PlayCacheHooks, ensureRecordCacheList, "InstallPlayCache, from InstallEngineServices") \
    INSTALLED(PlayCacheHooks, releaseRecordCacheSample, "InstallPlayCache, from InstallEngineServices") \
    INSTALLED(PlayCacheHooks, redrawProject, "InstallArrangementDrawing, from StartArrangementDrawing") \
    SEAM(PlayCacheHooks, beforeDiskRead, "nothing; tests hold the disk thread's reads back") \
    /* AudioFileHooks (storage/AudioFileHooks.h) */ \
    INSTALLED(AudioFileHooks, probeCompressedFile, "InstallCompressedFileHooks, from InstallEngineServices") \
    INSTALLED(AudioFileHooks, openCompressedFile, "InstallCompressedFileHooks, from InstallEngineServices") \
    INSTALLED(AudioFileHooks, isMediaStreamFile, "InstallMediaStreamHooks, from InstallEngineServices") \
    INSTALLED(AudioFileHooks, importMediaStreamFile, "InstallMediaStreamHooks, from InstallEngineServices") \
    INSTALLED(AudioFileHooks, importMidiFile, "InstallMidiFileHooks, from StartProgram") \
    INSTALLED(AudioFileHooks, probeSynthesizer, "InstallPluginHosting, from StartProgram") \
    INSTALLED(AudioFileHooks, openSynthesizer, "InstallPluginHosting, from StartProgram") \
    INSTALLED(AudioFileHooks, openRequestedProject, "InstallProjectWindowHooks, from StartProgram") \
    INSTALLED(AudioFileHooks, openFileByType, "InstallEngineServices, from StartProgram") \
    INSTALLED(AudioFileHooks, loadProjektFile, "InstallEngineServices, from StartProgram") \
    INSTALLED(AudioFileHooks, saveProjektFile, "InstallEngineServices, from StartProgram") \
    INSTALLED(AudioFileHooks, readWaveProjektHeader, "InstallBuiltProviders, from InstallEngineServices") \
    INSTALLED(AudioFileHooks, readOldHeaderRest, "InstallViewServiceHooks, from StartProgram") \
    INSTALLED(AudioFileHooks, redrawProject, "InstallArrangementDrawing, from StartArrangementDrawing") \
    INSTALLED(AudioFileHooks, saveWaveProjectIfModified, "InstallProjectWindowHooks, from StartProgram") \
    INSTALLED(AudioFileHooks, insertWaveObject, "InstallInsertWaveHooks, from InstallEngineServices") \
    INSTALLED(AudioFileHooks, announceSavedFile, "InstallViewShellHooks, from StartProgram") \
    INSTALLED(AudioFileHooks, recordingTimeReference, "InstallRecordingHooks, from StartProgram") \
    INSTALLED(AudioFileHooks, askImportFormat, "InstallProjectDialogHooks, from StartProgram") \
    INSTALLED(AudioFileHooks, askWaveFormat, "InstallShellServiceHooks, from StartProgram") \
    INSTALLED(AudioFileHooks, askFileName, "InstallShellServiceHooks, from StartProgram") \
    INSTALLED(AudioFileHooks, askFolder, "InstallShellServiceHooks, from StartProgram") \
    INSTALLED(AudioFileHooks, folderForKind, "InstallSettingsServices, from StartSettings in StartProgram") \
    INSTALLED(AudioFileHooks, rememberFolder, "InstallSettingsServices, from StartSettings in StartProgram") \
    INSTALLED(AudioFileHooks, folderForKindOf, "InstallSettingsServices, from StartSettings in StartProgram") \
    INSTALLED(AudioFileHooks, rememberFolderOf, "InstallSettingsServices, from StartSettings in StartProgram") \
    /* EdlImportHooks (storage/open/EdlImport.h) */ \
    INSTALLED(EdlImportHooks, prepareProject, "InstallViewServiceHooks, from StartProgram") \
    INSTALLED(EdlImportHooks, setObjectStretch, "InstallEditingHooks, from StartProgram") \
    INSTALLED(EdlImportHooks, loadFadeCurve, "InstallEditingHooks, from StartProgram") \
    INSTALLED(EdlImportHooks, updateObjectGeometry, "InstallObjectEditing, from InstallEngineServices") \
    INSTALLED(EdlImportHooks, newCursorEntry, "InstallEditingHooks, from StartProgram") \
    INSTALLED(EdlImportHooks, finishProject, "InstallMixerHooks, from StartProgram") \
    /* LoadSaveHooks (storage/project/LoadSave.h) */ \
    INSTALLED(LoadSaveHooks, getWindowRect, "InstallProjectWindowHooks, from StartProgram") \
    INSTALLED(LoadSaveHooks, placeWindow, "InstallProjectWindowHooks, from StartProgram") \
    INSTALLED(LoadSaveHooks, getMainWindowPlacement, "InstallProjectWindowHooks, from StartProgram") \
    INSTALLED(LoadSaveHooks, refreshProjectWindow, "InstallProjectWindowHooks, from StartProgram") \
    INSTALLED(LoadSaveHooks, validateEffectReferences, "InstallConvolutionKernels, from InstallDspBridges") \
    INSTALLED(LoadSaveHooks, projectLoaded, "InstallProjectWindowHooks, from StartProgram") \
    INSTALLED(LoadSaveHooks, notifyProjectEvent, "InstallObjectEditing, from InstallEngineServices") \
    INSTALLED(LoadSaveHooks, updateTempoMap, "InstallMidiTempoAndObjectHooks, from InstallMidiFileHooks") \
    INSTALLED(LoadSaveHooks, renumberCdMarkers, "InstallCdCommands, from StartProgram") \
    INSTALLED(LoadSaveHooks, numOutputDevices, "InstallViewShellHooks, from StartProgram") \
    INSTALLED(LoadSaveHooks, numInputDevices, "InstallViewShellHooks, from StartProgram") \
    INSTALLED(LoadSaveHooks, numMidiInputs, "InstallMidiEngineHooks, from StartProgram") \
    INSTALLED(LoadSaveHooks, numMidiOutputs, "InstallMidiEngineHooks, from StartProgram") \
    INSTALLED(LoadSaveHooks, defaultOutputDevice, "InstallViewShellHooks, from StartProgram") \
    INSTALLED(LoadSaveHooks, isPlaying, "InstallBuiltProviders, from InstallEngineServices") \
    INSTALLED(LoadSaveHooks, stopPlay, "InstallBuiltProviders, from InstallEngineServices") \
    INSTALLED(LoadSaveHooks, openFileByType, "InstallEngineServices, from StartProgram") \
    INSTALLED(LoadSaveHooks, openWaveProject, "InstallViewServiceHooks, from StartProgram") \
    INSTALLED(LoadSaveHooks, frozenTrackHandling, "InstallBounceHooks, from StartProgram") \
    INSTALLED(LoadSaveHooks, takeFrozenObject, "InstallBounceHooks, from StartProgram") \
    INSTALLED(LoadSaveHooks, chooseFile, "InstallShellServiceHooks, from StartProgram") \
    INSTALLED(LoadSaveHooks, readForeignChunk, "InstallEngineServices, from StartProgram") \
    INSTALLED(LoadSaveHooks, writeForeignChunks, "InstallEngineServices, from StartProgram") \
    INSTALLED(LoadSaveHooks, setObjectTempoPitch, "InstallTimeStretch, from StartProgram") \
    INSTALLED(LoadSaveHooks, getObjectTempoPitch, "InstallTimeStretch, from StartProgram") \
    INSTALLED(LoadSaveHooks, objectChainLoaded, "InstallTimeStretch, from StartProgram") \
    INSTALLED(LoadSaveHooks, objectRead, "InstallSynthesizerHosting, from InstallPluginHosting") \
    INSTALLED(LoadSaveHooks, applyMasterChainSetting, "InstallMixerEffectHooks, from InstallMixerHooks") \
    INSTALLED(LoadSaveHooks, setSurroundChainCurve, "InstallSurroundHooks, from StartProgram") \
    INSTALLED(LoadSaveHooks, insertSurroundMasterTrack, "InstallSurroundHooks, from StartProgram") \
    INSTALLED(LoadSaveHooks, insertAuxBusTracks, "InstallSurroundHooks, from StartProgram") \
    INSTALLED(LoadSaveHooks, setTrackChannelCount, "InstallSurroundHooks, from StartProgram") \
    INSTALLED(LoadSaveHooks, getInfoText, "InstallBuiltProviders, from InstallEngineServices") \
    INSTALLED(LoadSaveHooks, setInfoText, "InstallBuiltProviders, from InstallEngineServices") \
    INSTALLED(LoadSaveHooks, checkDuplicateMarker, "InstallObjectEditing, from InstallEngineServices") \
    INSTALLED(LoadSaveHooks, getSyncSettings, "InstallRecordingHooks, from StartProgram") \
    INSTALLED(LoadSaveHooks, applySyncSettings, "InstallRecordingHooks, from StartProgram") \
    WAITING(LoadSaveHooks, readOldLists, S11_EDITING " (the layout of the old format's range and marker lists is not known)") \
    INSTALLED(LoadSaveHooks, exportMidi, "InstallMidiFileHooks, from StartProgram") \
    INSTALLED(LoadSaveHooks, askYesNo, "InstallShellServiceHooks, from StartProgram") \
    INSTALLED(LoadSaveHooks, warningEnabled, "InstallShellServiceHooks, from StartProgram") \
    /* CurveViewHooks (ui/tracks/TrackCurveEditing.h) */ \
    INSTALLED(CurveViewHooks, getViewDC, "InstallArrangementDrawing, from StartArrangementDrawing") \
    INSTALLED(CurveViewHooks, releaseViewDC, "InstallArrangementDrawing, from StartArrangementDrawing") \
    INSTALLED(CurveViewHooks, trackDisplays, "InstallArrangementDrawing, from StartArrangementDrawing") \
    INSTALLED(CurveViewHooks, handleSize, "InstallViewServiceHooks, from StartProgram") \
    INSTALLED(CurveViewHooks, refreshWindow, "InstallViewShellHooks, from StartProgram") \
    INSTALLED(CurveViewHooks, clearPendingRedraws, "InstallArrangementDrawing, from StartArrangementDrawing") \
    INSTALLED(CurveViewHooks, markTrackForRedraw, "InstallArrangementDrawing, from StartArrangementDrawing") \
    INSTALLED(CurveViewHooks, redrawPendingTracks, "InstallArrangementDrawing, from StartArrangementDrawing") \
    INSTALLED(CurveViewHooks, redrawTrackContent, "InstallArrangementDrawing, from StartArrangementDrawing") \
    INSTALLED(CurveViewHooks, drawRangeOverlay, "InstallViewShellHooks, from StartProgram") \
    INSTALLED(CurveViewHooks, resizeProject, "InstallObjectEditing, from InstallEngineServices") \
    INSTALLED(CurveViewHooks, openVirtualProjects, "InstallBuiltProviders, from InstallEngineServices") \
    /* MeterFeed (audio/render/MeterFeeds.h) */ \
    INSTALLED(MeterFeed, shown, "InstallEqualizerHooks, from StartProgram") \
    INSTALLED(MeterFeed, feed, "InstallEqualizerHooks, from StartProgram") \
    INSTALLED(MeterFeed, gainReduction, "InstallDynamicsDialogs, from StartProgram") \
    /* FollowState (audio/devices/OutputDevices.h) */ \
    INSTALLED(FollowState, mouseHeldInView, "InstallArrangementMouseHooks, from StartProgram") \
    INSTALLED(FollowState, msSinceManualViewChange, "InstallArrangementMouseHooks, from StartProgram") \
    /* SctrlFeedbackHooks (ui/skin/Sctrl.h) */ \
    INSTALLED(SctrlFeedbackHooks, sendSlider, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(SctrlFeedbackHooks, sendButton, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(SctrlFeedbackHooks, sendStrip, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(SctrlFeedbackHooks, isActive, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(SctrlFeedbackHooks, isWanted, "InstallMidiInputHooks, from StartProgram") \
    /* SctrlOwnerHooks (ui/skin/Sctrl.h) */ \
    INSTALLED(SctrlOwnerHooks, getMixerProject, "InstallMixerHooks, from StartProgram") \
    INSTALLED(SctrlOwnerHooks, getPlayProject, "InstallMixerHooks, from StartProgram") \
    INSTALLED(SctrlOwnerHooks, mainFrameWindow, "InstallFrameworkHooks, from StartProgram") \
    INSTALLED(SctrlOwnerHooks, projectKeyDown, "InstallFrameworkHooks, from StartProgram") \
    INSTALLED(SctrlOwnerHooks, projectKeyUp, "InstallFrameworkHooks, from StartProgram") \
    INSTALLED(SctrlOwnerHooks, registerMixerWindowEntry, "InstallMixerHooks, from StartProgram") \
    INSTALLED(SctrlOwnerHooks, exitMixer, "InstallMixerHooks, from StartProgram") \
    INSTALLED(SctrlOwnerHooks, buildTransportRoot, "InstallMixerHooks, from StartProgram") \
    INSTALLED(SctrlOwnerHooks, destroyTransportConsole, "InstallMixerHooks, from StartProgram") \
    INSTALLED(SctrlOwnerHooks, isTransportConsoleOpen, "InstallMixerHooks, from StartProgram") \
    INSTALLED(SctrlOwnerHooks, toggleTransportConsole, "InstallMixerHooks, from StartProgram") \
    INSTALLED(SctrlOwnerHooks, collapseTransportScrubByOption, "InstallMixerHooks, from StartProgram") \
    INSTALLED(SctrlOwnerHooks, rebuildMixerWindows, "InstallMixerHooks, from StartProgram") \
    INSTALLED(SctrlOwnerHooks, loadArrangementSkin, "InstallProjectWindowHooks, from StartProgram") \
    INSTALLED(SctrlOwnerHooks, freeArrangementSkin, "InstallProjectWindowHooks, from StartProgram") \
    INSTALLED(SctrlOwnerHooks, updateAllProjectWindows, "InstallProjectWindowHooks, from StartProgram") \
    INSTALLED(SctrlOwnerHooks, drawMeter, "InstallMixerEffectHooks, from InstallMixerHooks") \
    INSTALLED(SctrlOwnerHooks, applyStripSkin, "InstallMixerHooks, from StartProgram") \
    INSTALLED(SctrlOwnerHooks, isSurroundTrack, "InstallSurroundHooks, from StartProgram") \
    INSTALLED(SctrlOwnerHooks, speakerChannel, "InstallSurroundHooks, from StartProgram") \
    INSTALLED(SctrlOwnerHooks, speakerIndex, "InstallSurroundHooks, from StartProgram") \
    INSTALLED(SctrlOwnerHooks, showValueText, "InstallTimeDisplayHooks, from StartProgram") \
    INSTALLED(SctrlOwnerHooks, relayTooltip, "InstallMixerHooks, from StartProgram") \
    INSTALLED(SctrlOwnerHooks, showValueTooltip, "InstallMixerHooks, from StartProgram") \
    INSTALLED(SctrlOwnerHooks, keyboardTakenByEdit, "InstallShellServiceHooks, from StartProgram") \
    INSTALLED(SctrlOwnerHooks, attachTimeEdit, "InstallTimeDisplayHooks, from StartProgram") \
    INSTALLED(SctrlOwnerHooks, timeEditMessage, "InstallTimeDisplayHooks, from StartProgram") \
    INSTALLED(SctrlOwnerHooks, timeEditValue, "InstallTimeDisplayHooks, from StartProgram") \
    INSTALLED(SctrlOwnerHooks, releaseTimeEdit, "InstallTimeDisplayHooks, from StartProgram") \
    INSTALLED(SctrlOwnerHooks, getSkinName, "InstallSkinFrameworkHooks, from StartSkinFramework in StartProgram") \
    INSTALLED(SctrlOwnerHooks, setSkinName, "InstallSkinFrameworkHooks, from StartSkinFramework in StartProgram") \
    INSTALLED(MixerHooks, setTrackMute, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, setTrackSolo, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, setTrackRecordReady, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, toggleTrackRecordArm, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, markProjectChanged, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, updateProjectCaption, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, redrawTrackHead, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, currentProject, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, frameWindow, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, offerKeyToMainFrame, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, saveWindowPlacement, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, restoreWindowPlacement, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, factorInt, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, scrubbingSpeed, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, setFactorInt, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, currentTrack, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, setCurrentTrack, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, insertAuxBus, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, showTrackPopup, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, showBuiltPopup, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, setProjectTempo, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, setProjectMeter, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, gotoNumberedMarker, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, storeNumberedMarker, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, setPunchPoint, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, recallNumberedRange, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, storeNumberedRange, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, deleteNumberedRange, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, frameCommand, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, switchAllMuteSolo, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, optionValue, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, recordBlinkMirror, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, showTrackOutputMenu, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, showTrackSwitchMenu, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, showTrackInputMenu, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, windCursor, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, showCursorAt, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, applyDisplayView, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, selectMixerFile, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, toggleOutputAnalysis, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, outputAnalysisShown, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, midiInUse, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, midiPanic, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, punchMode, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, transportRecordInfo, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, setPunchPreRoll, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, togglePunchRecord, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, formatDisplayField, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, jumpToCdMarker, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, appendShortcutHint, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, setDisplayField, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, showTimeFormatMenu, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, mmcMaster, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, sendMmcPlay, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, sendMmcStop, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, sendMmcLocate, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, sendMmcVariablePlay, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, mmcMachinePlaying, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, metronomeOn, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, switchMetronome, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, closeRecordWindows, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, startProjectPlayback, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, openTrackPluginDialog, "InstallMixerEffectHooks, from InstallMixerHooks") \
    INSTALLED(MixerHooks, redrawTrackFxSlots, "InstallMixerEffectHooks, from InstallMixerHooks") \
    INSTALLED(MixerHooks, trackHasPlugins, "InstallMixerEffectHooks, from InstallMixerHooks") \
    INSTALLED(MixerHooks, trackMonitoring, "InstallMixerEffectHooks, from InstallMixerHooks") \
    INSTALLED(MixerHooks, activateTrackCurves, "InstallMixerEffectHooks, from InstallMixerHooks") \
    INSTALLED(MixerHooks, redrawTrackAndPartner, "InstallMixerEffectHooks, from InstallMixerHooks") \
    INSTALLED(MixerHooks, setTrackPanValue, "InstallMixerEffectHooks, from InstallMixerHooks") \
    INSTALLED(MixerHooks, trackPluginSlotName, "InstallMixerEffectHooks, from InstallMixerHooks") \
    INSTALLED(MixerHooks, trackPluginSlotCommand, "InstallMixerEffectHooks, from InstallMixerHooks") \
    INSTALLED(MixerHooks, showTrackFxInsertMenu, "InstallMixerEffectHooks, from InstallMixerHooks") \
    INSTALLED(MixerHooks, resetTrackPlugins, "InstallMixerEffectHooks, from InstallMixerHooks") \
    INSTALLED(MixerHooks, masterPluginSlotName, "InstallMixerEffectHooks, from InstallMixerHooks") \
    INSTALLED(MixerHooks, masterPluginSlotCommand, "InstallMixerEffectHooks, from InstallMixerHooks") \
    INSTALLED(MixerHooks, showMasterFxInsertMenu, "InstallMixerEffectHooks, from InstallMixerHooks") \
    INSTALLED(MixerHooks, openMasterPluginDialog, "InstallMixerEffectHooks, from InstallMixerHooks") \
    INSTALLED(MixerHooks, runTrackDynamicsEditor, "InstallMixerEffectHooks, from InstallMixerHooks") \
    INSTALLED(MixerHooks, runTrackDistortionEditor, "InstallMixerEffectHooks, from InstallMixerHooks") \
    INSTALLED(MixerHooks, openTrackEqDialog, "InstallMixerEffectHooks, from InstallMixerHooks") \
    INSTALLED(MixerHooks, runTrackDelayDialog, "InstallMixerEffectHooks, from InstallMixerHooks") \
    INSTALLED(MixerHooks, openMasterEqDialog, "InstallMixerEffectHooks, from InstallMixerHooks") \
    INSTALLED(MixerHooks, runMasterDistortionEditor, "InstallMixerEffectHooks, from InstallMixerHooks") \
    INSTALLED(MixerHooks, showMasterOutputMenu, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, togglePlayParameters, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, openHelp, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, setRemoteActionState, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, remoteDeviceCount, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, reportMixerShown, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, midiVolumeCurveSlot, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MixerHooks, defaultBusRecord, "InstallMixerEffectHooks, from InstallMixerHooks") \
    INSTALLED(MixerHooks, insertTracks, "InstallMixerEffectHooks, from InstallMixerHooks") \
    INSTALLED(MixerHooks, insertSurroundBus, "InstallMixerEffectHooks, from InstallMixerHooks") \
    INSTALLED(MixerHooks, refreshProjectWindow, "InstallMixerEffectHooks, from InstallMixerHooks") \
    INSTALLED(MixerHooks, projectSnap, "InstallMixerEffectHooks, from InstallMixerHooks") \
    INSTALLED(MixerHooks, projectGridSwitch, "InstallMixerEffectHooks, from InstallMixerHooks") \
    INSTALLED(MixerHooks, presetFolder, "InstallMixerEffectHooks, from InstallMixerHooks") \
    INSTALLED(MixerHooks, fillPresetCombo, "InstallMixerEffectHooks, from InstallMixerHooks") \
    INSTALLED(MixerHooks, presetFileName, "InstallMixerEffectHooks, from InstallMixerHooks") \
    INSTALLED(MixerHooks, refreshObjectEditorSends, "InstallMixerEffectHooks, from InstallMixerHooks") \
    INSTALLED(MixerHooks, readMasterEffectOrderFile, "InstallMixerEffectHooks, from InstallMixerHooks") \
    INSTALLED(MixerHooks, writeMasterEffectOrderFile, "InstallMixerEffectHooks, from InstallMixerHooks") \
    INSTALLED(MixerHooks, applyMasterEffectOrder, "InstallMixerEffectHooks, from InstallMixerHooks") \
    INSTALLED(MixerHooks, appendPresetMenu, "InstallSurroundHooks, from StartProgram") \
    INSTALLED(MixerHooks, readEffectOrderFile, "InstallSurroundHooks, from StartProgram") \
    INSTALLED(MixerHooks, writeEffectOrderFile, "InstallSurroundHooks, from StartProgram") \
    INSTALLED(MixerHooks, copyTrackEffectSettings, "InstallSurroundHooks, from StartProgram") \
    INSTALLED(MixerHooks, pasteTrackEffectSettings, "InstallSurroundHooks, from StartProgram") \
    INSTALLED(MixerHooks, resetTrackEffectSettings, "InstallSurroundHooks, from StartProgram") \
    INSTALLED(MixerHooks, effectSettingsToAllTracks, "InstallSurroundHooks, from StartProgram") \
    INSTALLED(MixerHooks, copyObjectEffectSettings, "InstallSurroundHooks, from StartProgram") \
    INSTALLED(MixerHooks, pasteObjectEffectSettings, "InstallSurroundHooks, from StartProgram") \
    /* GuardedCallHooks (engine/base/GuardedCall.h) */ \
    INSTALLED(GuardedCallHooks, run, "InstallCrashGuardHooks, from StartProgram") \
    /* CrashGuardHooks (app/shell/CrashGuard.h) */ \
    INSTALLED(CrashGuardHooks, saveWaveProjectIfModified, "InstallProjectWindowHooks, from StartProgram") \
    INSTALLED(CrashGuardHooks, saveProjectAs, "InstallProjectWindowHooks, from StartProgram") \
    INSTALLED(CrashGuardHooks, mainFrameWindow, "InstallShellHooks, from StartProgram") \
    /* MainFrameHooks (app/shell/MainFrame.h) */ \
    INSTALLED(MainFrameHooks, closeAllProjects, "InstallProjectWindowHooks, from StartProgram") \
    INSTALLED(MainFrameHooks, openFileByType, "InstallShellHooks, from StartProgram") \
    INSTALLED(MainFrameHooks, projectCommand, "InstallProjectWindowHooks, from StartProgram") \
    INSTALLED(MainFrameHooks, showRecordErrorCount, "InstallRecordingHooks, from StartProgram") \
    INSTALLED(MainFrameHooks, resampleDialogVisible, "InstallTempoPitchEditorWiring, from StartProgram") \
    INSTALLED(MainFrameHooks, shortcutKeyFieldFocused, "InstallShellHooks, from StartProgram") \
    INSTALLED(MainFrameHooks, patcherOpen, "InstallTempoPitchEditorWiring, from StartProgram") \
    INSTALLED(MainFrameHooks, patcherCommand, "InstallTempoPitchEditorWiring, from StartProgram") \
    /* MainTimerHooks (app/shell/MainFrame.h) */ \
    INSTALLED(MainTimerHooks, isPlaying, "InstallShellHooks, from StartProgram") \
    INSTALLED(MainTimerHooks, isRecording, "InstallShellHooks, from StartProgram") \
    INSTALLED(MainTimerHooks, playProjectKind, "InstallShellHooks, from StartProgram") \
    INSTALLED(MainTimerHooks, isMonitoringStartPending, "InstallInputMonitoringHooks, from StartRecordFrame") \
    INSTALLED(MainTimerHooks, monitoringStartAllowed, "InstallInputMonitoringHooks, from StartRecordFrame") \
    INSTALLED(MainTimerHooks, startInputMonitoring, "InstallInputMonitoringHooks, from StartRecordFrame") \
    INSTALLED(MainTimerHooks, stopPlay, "InstallShellHooks, from StartProgram") \
    INSTALLED(MainTimerHooks, isForegroundProcess, "InstallShellHooks, from StartProgram") \
    INSTALLED(MainTimerHooks, decayMeters, "InstallHeadMeterHooks, from StartProgram") \
    INSTALLED(MainTimerHooks, asioDriverRunning, "InstallBuiltProviders, from InstallEngineServices") \
    INSTALLED(MainTimerHooks, asioDriverSampleRate, "InstallBuiltProviders, from InstallEngineServices") \
    INSTALLED(MainTimerHooks, asioEngineSampleRate, "InstallBuiltProviders, from InstallEngineServices") \
    INSTALLED(MainTimerHooks, showMessage, "InstallShellHooks, from StartProgram") \
    INSTALLED(MainTimerHooks, tickObjectEditor, "InstallObjectEditorHooks, from StartProgram") \
    INSTALLED(MainTimerHooks, tickMidiInput, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(MainTimerHooks, refreshTempoPitchEditor, "InstallTempoPitchEditorWiring, from StartProgram") \
    INSTALLED(MainTimerHooks, idlePlugins, "InstallPluginHosting, from StartProgram") \
    INSTALLED(MainTimerHooks, tickOlderAnalysis, "InstallVisualisationHooks, from StartProgram") \
    INSTALLED(MainTimerHooks, tickTransportConsole, "InstallTransportServices, from InstallMixerHooks") \
    /* TimeDisplayHooks (app/bars/TimeDisplay.h) */ \
    INSTALLED(TimeDisplayHooks, cdStartPosition, "InstallCdCommands, from StartProgram") \
    INSTALLED(TimeDisplayHooks, cdEndPosition, "InstallCdCommands, from StartProgram") \
    INSTALLED(TimeDisplayHooks, cdTrackStart, "InstallCdCommands, from StartProgram") \
    INSTALLED(TimeDisplayHooks, cdTrackEnd, "InstallCdCommands, from StartProgram") \
    INSTALLED(TimeDisplayHooks, remainingRecordSamples, "InstallRecordingHooks, from StartProgram") \
    INSTALLED(TimeDisplayHooks, recordDialogRate, "InstallRecordDialogHooks, from StartProgram") \
    INSTALLED(TimeDisplayHooks, recordPosition, "InstallRecordingHooks, from StartProgram") \
    INSTALLED(TimeDisplayHooks, isRecording, "InstallRecordingHooks, from StartProgram") \
    INSTALLED(TimeDisplayHooks, scrollViewToCursor, "InstallViewShellHooks, from StartProgram") \
    INSTALLED(TimeDisplayHooks, rangeChanged, "InstallViewShellHooks, from StartProgram") \
    INSTALLED(TimeDisplayHooks, viewKeyDown, "InstallHeadsHooks, from StartProgram") \
    INSTALLED(TimeDisplayHooks, viewKeyUp, "InstallViewShellHooks, from StartProgram") \
    INSTALLED(TimeDisplayHooks, counterText, "InstallMidiInputHooks, from StartProgram") \
    /* RemoteTransportHooks (ui/RemoteTransport.h) */ \
    INSTALLED(RemoteTransportHooks, displaySection, "InstallViewShellHooks, from StartProgram") \
    INSTALLED(RemoteTransportHooks, moveCursorLeft, "InstallViewShellHooks, from StartProgram") \
    INSTALLED(RemoteTransportHooks, moveCursorRight, "InstallViewShellHooks, from StartProgram") \
    INSTALLED(RemoteTransportHooks, applyDisplayView, "InstallViewShellHooks, from StartProgram") \
    INSTALLED(RemoteTransportHooks, startProjectPlayback, "InstallViewShellHooks, from StartProgram") \
    INSTALLED(RemoteTransportHooks, setRangeBounds, "InstallViewShellHooks, from StartProgram") \
    INSTALLED(RemoteTransportHooks, scrubModeOn, "InstallViewShellHooks, from StartProgram") \
    INSTALLED(RemoteTransportHooks, scrubKind, "InstallViewServiceHooks, from StartProgram") \
    INSTALLED(RemoteTransportHooks, scrubIdleStop, "InstallMidiTempoAndObjectHooks, from InstallMidiFileHooks") \
    INSTALLED(RemoteTransportHooks, optionValue, "InstallTimeDisplayHooks, from StartProgram") \
    INSTALLED(RemoteTransportHooks, mmcMaster, "InstallRecordingHooks, from StartProgram") \
    INSTALLED(RemoteTransportHooks, sendMmcRewind, "InstallRecordingHooks, from StartProgram") \
    INSTALLED(RemoteTransportHooks, sendMmcPlay, "InstallRecordingHooks, from StartProgram") \
    INSTALLED(RemoteTransportHooks, isRecording, "InstallRecordingHooks, from StartProgram") \
    INSTALLED(RemoteTransportHooks, recordPending, "InstallRecordingHooks, from StartProgram") \
    WAITING(RemoteTransportHooks, recordPrepared, S6_RECORD " (the prepared record state and its record start are named, never described)") \
    INSTALLED(RemoteTransportHooks, startPreparedRecord, "InstallViewServiceHooks, from StartProgram") \
    INSTALLED(RemoteTransportHooks, startRecordFromDialog, "InstallRecordDialogHooks, from StartProgram") \
    INSTALLED(RemoteTransportHooks, showRecordDialog, "InstallRecordDialogHooks, from StartProgram") \
    INSTALLED(RemoteTransportHooks, recordingProject, "InstallRecordingHooks, from StartProgram") \
    INSTALLED(RemoteTransportHooks, updateTransportRecordState, "InstallMixerHooks, from StartProgram") \
    INSTALLED(RemoteTransportHooks, markPlayPosition, "InstallEditingHooks, from StartProgram") \
    INSTALLED(RemoteTransportHooks, shuttleTimer, "InstallTimeDisplayHooks, from StartProgram") \
    INSTALLED(RemoteTransportHooks, postFrameCommand, "InstallTimeDisplayHooks, from StartProgram") \
    /* ToolTipOwnerHooks (ui/widgets/ToolTip.h) */ \
    INSTALLED(ToolTipOwnerHooks, viewHitTest, "InstallHoverHooks, from StartProgram") \
    INSTALLED(ToolTipOwnerHooks, viewToolText, "InstallHoverHooks, from StartProgram") \
    INSTALLED(ToolTipOwnerHooks, editorOwns, "InstallElasticEditorHooks, from StartProgram") \
    INSTALLED(ToolTipOwnerHooks, editorHitTest, "InstallElasticEditorHooks, from StartProgram") \
    INSTALLED(ToolTipOwnerHooks, skinnedHitTest, "InstallMixerHooks, from StartProgram") \
    INSTALLED(ToolTipOwnerHooks, multiLineColours, "InstallViewServiceHooks, from StartProgram") \
    /* ToolTipSwitches (ui/widgets/ToolTip.h) */ \
    INSTALLED(ToolTipSwitches, flags2, "InstallTimeDisplayHooks, from StartProgram") \
    INSTALLED(ToolTipSwitches, flags3, "InstallTimeDisplayHooks, from StartProgram") \
    /* ViewHooks (view/arrangement/ViewState.h) */ \
    INSTALLED(ViewHooks, isPlaying, "InstallProjectWindowHooks, from StartProgram") \
    INSTALLED(ViewHooks, stopPlay, "InstallProjectWindowHooks, from StartProgram") \
    INSTALLED(ViewHooks, videoFollowCursor, "InstallVideoHooks, from InstallProjectDialogHooks") \
    INSTALLED(ViewHooks, playPosition, "InstallProjectWindowHooks, from StartProgram") \
    INSTALLED(ViewHooks, relocatePlay, "InstallProjectWindowHooks, from StartProgram") \
    INSTALLED(ViewHooks, isRecording, "InstallProjectWindowHooks, from StartProgram") \
    INSTALLED(ViewHooks, stopRecord, "InstallProjectWindowHooks, from StartProgram") \
    INSTALLED(ViewHooks, stopInputMonitoring, "InstallInputMonitoringHooks, from StartRecordFrame") \
    INSTALLED(ViewHooks, altHeld, "InstallViewShellHooks, from StartProgram") \
    INSTALLED(ViewHooks, addToRecentFileList, "InstallProjectWindowHooks, from StartProgram") \
    INSTALLED(ViewHooks, openSessionFile, "InstallProjectWindowHooks, from StartProgram") \
    INSTALLED(ViewHooks, openCdProject, "InstallCdCommands, from StartProgram") \
    INSTALLED(ViewHooks, finishCdTrackDrag, "InstallCdCommands, from StartProgram") \
    SEAM(ViewHooks, chooseFile, "empty: the platform file dialog; tests put their own in") \
    INSTALLED(ViewHooks, setWindowTitle, "InstallProjectWindowHooks, from StartProgram") \
    INSTALLED(ViewHooks, getWindowTitle, "InstallProjectWindowHooks, from StartProgram") \
    INSTALLED(ViewHooks, showPositionInTimeDisplays, "InstallProjectWindowHooks, from StartProgram") \
    INSTALLED(ViewHooks, showTransportTime, "InstallMixerHooks, from StartProgram") \
    INSTALLED(ViewHooks, redrawRangeChange, "InstallHeadScaleDrawing, from StartProgram") \
    INSTALLED(ViewHooks, drawTimeRulers, "InstallArrangementDrawing, from StartArrangementDrawing") \
    WAITING(ViewHooks, passToLinkedEditor, S11_EDITING " (SyncLinkedEditorRange: the linked editor projects it serves are described nowhere)") \
    INSTALLED(ViewHooks, notifyRangeListChanged, "InstallManagerHooks, from StartProgram") \
    INSTALLED(ViewHooks, visibleRangeChanged, "InstallElasticEditorHooks, from StartProgram") \
    INSTALLED(ViewHooks, scrollFeedback, "InstallMidiTempoAndObjectHooks, from InstallMidiFileHooks") \
    INSTALLED(ViewHooks, rangeZoomedWithMouse, "InstallElasticEditorHooks, from StartProgram") \
    INSTALLED(ViewHooks, bindMixer, "InstallMixerHooks, from StartProgram") \
    INSTALLED(ViewHooks, showTrackInMixer, "InstallMixerHooks, from StartProgram") \
    INSTALLED(ViewHooks, patcherFollowFocus, "InstallTempoPitchEditorWiring, from StartProgram") \
    INSTALLED(TimeStretchDialogHooks, previewOfflineEffect, "InstallTempoPitchEditorWiring, from StartProgram") \
    INSTALLED(TimeStretchDialogHooks, playPreviewProject, "InstallTempoPitchEditorWiring, from StartProgram") \
    /* ControlBarHooks (app/bars/ControlBars.h) */ \
    INSTALLED(ControlBarHooks, showUndoHistoryMenu, "InstallViewShellHooks, from StartProgram") \
    INSTALLED(ControlBarHooks, showPopupMenu, "InstallViewShellHooks, from StartProgram") \
    INSTALLED(ControlBarHooks, doKeyDown, "InstallHeadsHooks, from StartProgram") \
    INSTALLED(ControlBarHooks, mySpace, "InstallHeadsHooks, from StartProgram") \
    /* WorkspaceHooks (app/bars/Workspaces.h) */ \
    INSTALLED(WorkspaceHooks, currentProjectKind, "InstallViewShellHooks, from StartProgram") \
    INSTALLED(WorkspaceHooks, projectFileLoading, "InstallViewShellHooks, from StartProgram") \
    INSTALLED(WorkspaceHooks, toggleWaveVirtualView, "InstallViewShellHooks, from StartProgram") \
    INSTALLED(WorkspaceHooks, askName, "InstallObjectCmdsHooks, from StartProgram") \
    /* FreehandServiceHooks (ui/custom/FreehandServices.h) */ \
    INSTALLED(FreehandServiceHooks, getMixerProject, "InstallMixerHooks, from StartProgram") \
    INSTALLED(FreehandServiceHooks, getRulerDescriptor, "InstallViewServiceHooks, from StartProgram") \
    INSTALLED(FreehandServiceHooks, drawTimeRuler, "InstallViewServiceHooks, from StartProgram") \
    INSTALLED(FreehandServiceHooks, drawRulerGridLines, "InstallViewServiceHooks, from StartProgram") \
    INSTALLED(FreehandServiceHooks, rulerMouseDown, "InstallViewServiceHooks, from StartProgram") \
    INSTALLED(FreehandServiceHooks, rulerMouseMove, "InstallViewServiceHooks, from StartProgram") \
    INSTALLED(FreehandServiceHooks, rulerMouseUp, "InstallViewServiceHooks, from StartProgram") \
    INSTALLED(FreehandServiceHooks, projectWindow, "InstallViewShellHooks, from StartProgram") \
    INSTALLED(FreehandServiceHooks, hitMarkerBar, "InstallEditingHooks, from StartProgram") \
    INSTALLED(FreehandServiceHooks, hitTrackTopBar, "InstallEditingHooks, from StartProgram") \
    INSTALLED(FreehandServiceHooks, showMarkerMenu, "InstallViewServiceHooks, from StartProgram") \
    INSTALLED(FreehandServiceHooks, showNamedPopupMenu, "InstallViewServiceHooks, from StartProgram") \
    INSTALLED(FreehandServiceHooks, formatNoteName, "InstallTimeStretch, from StartProgram") \
    /* PreTranslateHooks (app/shell/PreTranslate.h) */ \
    INSTALLED(PreTranslateHooks, entryFieldFocused, "InstallViewServiceHooks, from StartProgram") \
    INSTALLED(PreTranslateHooks, cancelPendingMode, "InstallViewServiceHooks, from StartProgram") \
    INSTALLED(PreTranslateHooks, startPendingPlayback, "InstallBuiltProviders, from InstallEngineServices") \
    INSTALLED(PreTranslateHooks, keyboardScrubActive, "InstallHeadsHooks, from StartProgram") \
    INSTALLED(PreTranslateHooks, scrubKey, "InstallHeadsHooks, from StartProgram") \
    /* AppShellHooks (app/shell/AppShell.h) */ \
    INSTALLED(AppShellHooks, runStartDialog, "InstallStartDialogHooks, from InstallInfoShellHooks") \
    INSTALLED(AppShellHooks, actOnStartChoice, "InstallStartDialogHooks, from InstallInfoShellHooks") \
    INSTALLED(AppShellHooks, runAboutBox, "InstallInfoDialogHooks, from InstallInfoShellHooks") \
    INSTALLED(AppShellHooks, readSessionFile, "InstallSessionHooks, from StartProgram") \
    INSTALLED(AppShellHooks, newProjectWithRecordWindow, "InstallNewProjectHooks, from StartProgram") \
    /* SystemOptionsHooks (app/options/SystemOptions.h) */ \
    INSTALLED(SystemOptionsHooks, writeVstPluginCache, "InstallPluginHosting, from StartProgram") \
    INSTALLED(SystemOptionsHooks, rescanVstPlugins, "InstallPluginHosting, from StartProgram") \
    INSTALLED(SystemOptionsHooks, openReWireHost, "InstallPluginHosting, from StartProgram") \
    INSTALLED(SystemOptionsHooks, resizeRenderScratchBuffers, "InstallViewServiceHooks, from StartProgram") \
    INSTALLED(SystemOptionsHooks, reinitEffectRunState, "InstallWaveEditHooks, from StartProgram") \
    INSTALLED(SystemOptionsHooks, stopInputMonitoring, "InstallRecordingHooks, from StartProgram") \
    INSTALLED(SystemOptionsHooks, startInputMonitoring, "InstallRecordingHooks, from StartProgram") \
    INSTALLED(SystemOptionsHooks, recheckOutputAssignments, "InstallBuiltProviders, from InstallEngineServices") \
    INSTALLED(SystemOptionsHooks, showPluginSettings, "InstallPluginUserInterface, from InstallPluginHosting") \
    /* ControllerCurveHooks (midi/ControllerCurves.h) */ \
    INSTALLED(ControllerCurveHooks, sendController, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(ControllerCurveHooks, redrawTrack, "InstallMidiInputHooks, from StartProgram") \
    SEAM(ControllerCurveHooks, now, "the system tick count") \
    /* MidiRecordHooks (midi/MidiRecord.h) */ \
    SEAM(MidiRecordHooks, now, "the system tick count") \
    INSTALLED(MidiRecordHooks, playbackSpeed, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(MidiRecordHooks, recordMode, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(MidiRecordHooks, insertObject, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(MidiRecordHooks, cutTrack, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(MidiRecordHooks, showError, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(MidiRecordHooks, statusText, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(MidiRecordHooks, playPosition, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(MidiRecordHooks, playRangeStart, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(MidiRecordHooks, mixerProject, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(MidiRecordHooks, notifyObjects, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(MidiRecordHooks, setTakeFields, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(MidiRecordHooks, addTakeRange, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(MidiRecordHooks, timeCodeOffset, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(MidiRecordHooks, redrawMeters, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(MidiRecordHooks, setTrackMeter, "InstallMidiInputHooks, from StartProgram") \
    /* RemoteHooks (midi/RemoteControl.h) */ \
    SEAM(RemoteHooks, mixerTree, "a control tree of the tests; the program finds mixer controls through findControl") \
    INSTALLED(RemoteHooks, findControl, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(RemoteHooks, firstChannel, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(RemoteHooks, transportWindowControl, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(RemoteHooks, setFirstChannel, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(RemoteHooks, panelBound, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(RemoteHooks, sendPanel, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(RemoteHooks, playing, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(RemoteHooks, playStop, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(RemoteHooks, stop, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(RemoteHooks, record, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(RemoteHooks, transportRefused, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(RemoteHooks, postCommand, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(RemoteHooks, storeMarker, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(RemoteHooks, gotoMarker, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(RemoteHooks, deleteMarker, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(RemoteHooks, rangeToMarker, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(RemoteHooks, setCurrentTrack, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(RemoteHooks, currentTrack, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(RemoteHooks, toggleRecordReady, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(RemoteHooks, setSpeed, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(RemoteHooks, getSpeed, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(RemoteHooks, scrubbingMode, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(RemoteHooks, scrubbingSpeed, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(RemoteHooks, statusText, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(RemoteHooks, zoom, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(RemoteHooks, scroll, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(RemoteHooks, cursorStep, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(RemoteHooks, moveCurrentTrack, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(RemoteHooks, markerStep, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(RemoteHooks, keyToActiveWindow, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(RemoteHooks, machineControlPlay, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(RemoteHooks, projectOpen, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(RemoteHooks, recordWindowButton, "InstallMidiInputHooks, from StartProgram") \
    SEAM(RemoteHooks, sendPartner, "SendPartnerParameter") \
    SEAM(RemoteHooks, now, "the system tick count") \
    SEAM(RemoteHooks, sleep, "a real wait of the user-interface thread") \
    SEAM(RemoteHooks, doubleClickTime, "500 ms") \
    /* PanelHooks (midi/PanelBinding.h) */ \
    INSTALLED(PanelHooks, mainWindow, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(PanelHooks, messageBox, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(PanelHooks, playStartupFile, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(PanelHooks, remoteMessage, "InstallMidiInputHooks, from StartProgram") \
    SEAM(PanelHooks, libraryFolder, "the program's folder") \
    INSTALLED(PanelHooks, configFolder, "InstallMidiInputHooks, from StartProgram") \
    SEAM(PanelHooks, question, "the program's message box") \
    /* ControllerDialogHooks (midi/ControllerDialog.h) */ \
    INSTALLED(ControllerDialogHooks, vstResolution, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(ControllerDialogHooks, setVstResolution, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(ControllerDialogHooks, sendPartner, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(ControllerDialogHooks, playing, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(ControllerDialogHooks, askDeletePoints, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(ControllerDialogHooks, chooseColour, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(ControllerDialogHooks, updateRouting, "InstallMidiEngineHooks, from StartProgram") \
    INSTALLED(ControllerDialogHooks, pluginSlotCount, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(ControllerDialogHooks, pluginInfo, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(ControllerDialogHooks, pluginParamName, "InstallMidiInputHooks, from StartProgram") \
    /* TrackRoutineHooks (midi/TrackRoutines.h) */ \
    INSTALLED(TrackRoutineHooks, drawTrackInAllSections, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(TrackRoutineHooks, trackVisible, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(TrackRoutineHooks, drawPanCurve, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(TrackRoutineHooks, updatePanDisplay, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(TrackRoutineHooks, redrawPanKnob, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(TrackRoutineHooks, prepareBlock, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(TrackRoutineHooks, mixerAutomation, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(TrackRoutineHooks, showCurveControls, "InstallMidiInputHooks, from StartProgram") \
    SEAM(TrackRoutineHooks, channelCount, "TrackChannels of the render engine") \
    INSTALLED(TrackRoutineHooks, runDynamicsDialog, "InstallTrackRoutineHooks, from InstallMidiInputHooks") \
    INSTALLED(TrackRoutineHooks, runDistortionDialog, "InstallTrackRoutineHooks, from InstallMidiInputHooks") \
    INSTALLED(TrackRoutineHooks, surroundDisplays, "InstallSurroundHooks, from StartProgram") \
    INSTALLED(TrackRoutineHooks, surroundPanners, "InstallSurroundHooks, from StartProgram") \
    /* RecordMidiHooks (audio/record/RecordRun.h) */ \
    INSTALLED(RecordMidiHooks, start, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(RecordMidiHooks, finish, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(RecordMidiHooks, poll, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(RecordMidiHooks, editorRecords, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(RecordMidiHooks, computeCountIn, "InstallMidiEngineHooks, from StartProgram") \
    /* MidiPlaybackHooks (midi/MidiPlayback.h) */ \
    INSTALLED(MidiFileImportHooks, placeTempoMarks, "InstallMidiTempoAndObjectHooks, from InstallMidiFileHooks") \
    INSTALLED(MidiPlaybackHooks, showError, "InstallMidiEngineHooks, from StartProgram") \
    INSTALLED(MidiPlaybackHooks, statusText, "InstallMidiEngineHooks, from StartProgram") \
    INSTALLED(MidiPlaybackHooks, progressBegin, "InstallMidiEngineHooks, from StartProgram") \
    INSTALLED(MidiPlaybackHooks, progressStep, "InstallMidiEngineHooks, from StartProgram") \
    INSTALLED(MidiPlaybackHooks, escapePressed, "InstallMidiEngineHooks, from StartProgram") \
    INSTALLED(MidiPlaybackHooks, progressEnd, "InstallMidiEngineHooks, from StartProgram") \
    INSTALLED(MidiPlaybackHooks, reportOverload, "InstallMidiEngineHooks, from StartProgram") \
    INSTALLED(MidiPlaybackHooks, trackVelocityMeter, "InstallMidiEngineHooks, from StartProgram") \
    INSTALLED(MidiPlaybackHooks, trackPlaysInstrument, "InstallPluginHosting, from StartProgram") \
    INSTALLED(MidiPlaybackHooks, instrumentAllNotesOff, "InstallPluginHosting, from StartProgram") \
    INSTALLED(MidiPlaybackHooks, clearLiveInstruments, "InstallLiveInstrumentHooks, from InstallPluginHosting") \
    INSTALLED(MidiPlaybackHooks, routeLiveInstrument, "InstallLiveInstrumentHooks, from InstallPluginHosting") \
    INSTALLED(MidiPlaybackHooks, instrumentMonitoring, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(MidiPlaybackHooks, ensureLowLatencyDriver, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(MidiPlaybackHooks, rebuildLowLatencyMonitoring, "InstallMidiInputHooks, from StartProgram") \
    /* MidiOptionsHooks (app/options/MidiOptions.h) */ \
    INSTALLED(MidiOptionsHooks, deactivateMidiEngine, "InstallMidiEngineHooks, from StartProgram") \
    INSTALLED(MidiOptionsHooks, activateMidiEngine, "InstallMidiEngineHooks, from StartProgram") \
    INSTALLED(MidiOptionsHooks, resetMidiSynch, "InstallMidiEngineHooks, from StartProgram") \
    INSTALLED(MidiOptionsHooks, setReferenceClock, "InstallMidiTempoAndObjectHooks, from InstallMidiFileHooks") \
    INSTALLED(MidiOptionsHooks, setMetronomeParams, "InstallMidiEngineHooks, from StartProgram") \
    INSTALLED(MidiOptionsHooks, startMetronome, "InstallMidiEngineHooks, from StartProgram") \
    INSTALLED(MidiOptionsHooks, stopMetronome, "InstallMidiEngineHooks, from StartProgram") \
    INSTALLED(MidiOptionsHooks, reloadProjectMenus, "InstallBuiltProviders, from InstallEngineServices") \
    INSTALLED(MidiOptionsHooks, redrawProjectWindows, "InstallViewShellHooks, from StartProgram") \
    INSTALLED(MidiOptionsHooks, updateTransportTempo, "InstallMixerHooks, from StartProgram") \
    INSTALLED(MidiOptionsHooks, hardwareControllerSetup, "InstallMidiInputHooks, from StartProgram") \
    /* VisualisationHooks (app/commands/VisualisationCommands.h) */ \
    INSTALLED(VisualisationHooks, currentSettings, "InstallVisualisationHooks, from StartProgram") \
    INSTALLED(VisualisationHooks, getKind, "InstallVisualisationHooks, from StartProgram") \
    INSTALLED(VisualisationHooks, setKind, "InstallVisualisationHooks, from StartProgram") \
    INSTALLED(VisualisationHooks, olderWindowActive, "InstallVisualisationHooks, from StartProgram") \
    INSTALLED(VisualisationHooks, apply, "InstallVisualisationHooks, from StartProgram") \
    INSTALLED(VisualisationHooks, resetVisualisations, "InstallVisualisationHooks, from StartProgram") \
    INSTALLED(VisualisationHooks, openNewVisualisation, "InstallVisualisationHooks, from StartProgram") \
    INSTALLED(VisualisationHooks, canOpenNewVisualisation, "InstallVisualisationHooks, from StartProgram") \
    INSTALLED(VisualisationHooks, setSource, "InstallVisualisationHooks, from StartProgram") \
    INSTALLED(VisualisationHooks, getSource, "InstallVisualisationHooks, from StartProgram") \
    INSTALLED(VisualisationHooks, visualisedChannel, "InstallVisualisationHooks, from StartProgram") \
    INSTALLED(VisualisationHooks, fftOptionsDialog, "InstallVisualisationHooks, from StartProgram") \
    /* ElasticEditorServices (fxdialogs/elastic/ElasticEditorWindow.h): the elastic audio editor's window */ \
    INSTALLED(ElasticEditorServices, mainFrame, "InstallElasticEditorHooks, from StartProgram") \
    INSTALLED(ElasticEditorServices, mainClient, "InstallElasticEditorHooks, from StartProgram") \
    INSTALLED(ElasticEditorServices, projectWindow, "InstallElasticEditorHooks, from StartProgram") \
    INSTALLED(ElasticEditorServices, zoomProjectToRange, "InstallElasticEditorHooks, from StartProgram") \
    INSTALLED(ElasticEditorServices, updateProjectWindow, "InstallElasticEditorHooks, from StartProgram") \
    INSTALLED(ElasticEditorServices, askNumber, "InstallElasticEditorHooks, from StartProgram") \
    INSTALLED(ElasticEditorServices, bitmapsFolder, "InstallElasticEditorHooks, from StartProgram") \
    INSTALLED(ElasticEditorServices, runTempoPitchDialog, "InstallElasticEditorHooks, from StartProgram") \
    INSTALLED(ElasticEditorServices, openHelp, "InstallElasticEditorHooks, from StartProgram") \
    INSTALLED(ElasticEditorServices, relayPanelMouse, "InstallElasticEditorHooks, from StartProgram") \
    /* VisuWindowHooks (fxdialogs/visual/VisuWindow.h): the analysis windows' menu */ \
    INSTALLED(VisuWindowHooks, analysisMenuOpened, "InstallVisualisationHooks, from StartProgram") \
    INSTALLED(VisuWindowHooks, analysisMenuClosed, "InstallVisualisationHooks, from StartProgram") \
    INSTALLED(VisuWindowHooks, outputWindowsChanged, "InstallVisualisationHooks, from StartProgram") \
    INSTALLED(VisuWindowHooks, feedRunning, "InstallVisualisationHooks, from StartProgram") \
    INSTALLED(VisuWindowHooks, projectRate, "InstallVisualisationHooks, from StartProgram") \
    INSTALLED(VisuWindowHooks, outputSlotOneKind, "InstallVisualisationHooks, from StartProgram") \
    INSTALLED(VisuWindowHooks, refreshSlots, "InstallVisualisationHooks, from StartProgram") \
    /* VisuDefaultsStore (fxdialogs/visual/VisuWindow.h): the kinds' stored defaults */ \
    INSTALLED(VisuDefaultsStore, load, "InstallVisualisationHooks, from StartProgram") \
    INSTALLED(VisuDefaultsStore, save, "InstallVisualisationHooks, from StartProgram") \
    /* ColourCommandHooks (app/commands/VisualisationCommands.h) */ \
    INSTALLED(ColourCommandHooks, updateAllProjectWindows, "InstallColourCommandHooks, from InstallInfoShellHooks") \
    INSTALLED(ColourCommandHooks, drawVirtualProjects, "InstallColourCommandHooks, from InstallInfoShellHooks") \
    INSTALLED(ColourCommandHooks, drawAllProjects, "InstallColourCommandHooks, from InstallInfoShellHooks") \
    INSTALLED(ColourCommandHooks, refreshCurves, "InstallColourCommandHooks, from InstallInfoShellHooks") \
    INSTALLED(ColourCommandHooks, updateTimeDisplays, "InstallColourCommandHooks, from InstallInfoShellHooks") \
    INSTALLED(ColourCommandHooks, updateAnalysisWindows, "InstallColourCommandHooks, from InstallInfoShellHooks") \
    INSTALLED(ColourCommandHooks, colourSetup, "InstallProjectDialogHooks, from StartProgram") \
    INSTALLED(ColourCommandHooks, videoFrameSize, "InstallVideoHooks, from InstallProjectDialogHooks") \
    INSTALLED(ColourCommandHooks, videoWindow, "InstallVideoHooks, from InstallProjectDialogHooks") \
    /* RecordDialogHooks (app/record/RecordDialog.h) */ \
    SEAM(RecordDialogHooks, freeBytes, "the file system's free space of the record folder; tests inject a figure") \
    INSTALLED(RecordDialogHooks, inputAnalysisWindows, "InstallVisualisationHooks, from StartProgram") \
    INSTALLED(RecordDialogHooks, setAnalysisWindowActive, "InstallVisualisationHooks, from StartProgram") \
    INSTALLED(RecordDialogHooks, toggleInputAnalysis, "InstallVisualisationHooks, from StartProgram") \
    INSTALLED(RecordDialogHooks, toggleRecordTuner, "InstallVisualisationHooks, from StartProgram") \
    /* SpectrumCaptureHooks (ui/SpectrumCapture.h): the copy between wave projects of the \
       spectrum capture, CopyWaveData of the offline processing */ \
    INSTALLED(SpectrumCaptureHooks, copyWaveData, "InstallSpectrumCaptureHooks, from StartProgram") \
    /* ReverbDialogHooks (fxdialogs/reverb/ReverbHooks.h): the preview the echo and reverb dialogs start. */ \
    INSTALLED(ReverbDialogHooks, previewOfflineEffect, "InstallReverbDialogHooks, from StartProgram") \
    INSTALLED(ReverbDialogHooks, playPreviewProject, "InstallReverbDialogHooks, from StartProgram") \
    INSTALLED(ReverbDialogHooks, createSurroundPreviewProject, "InstallReverbDialogHooks, from StartProgram") \
    /* NoiseReductionHooks (fxdialogs/restoration/NoiseReductionDialog.h): the previews and extended options of the offline spectral dialogs. */ \
    INSTALLED(NoiseReductionHooks, previewOfflineEffect, "InstallNoiseReductionHooks, from StartProgram") \
    INSTALLED(NoiseReductionHooks, playPreviewProject, "InstallNoiseReductionHooks, from StartProgram") \
    INSTALLED(NoiseReductionHooks, extendedOptions, "InstallNoiseReductionHooks, from StartProgram") \
    /* FrameMenuHooks (app/commands/FrameMenuCommands.h): the main frame's menu commands whose \
       dialogs and windows belong to later subsystems */ \
    INSTALLED(FrameMenuHooks, openHdWaveProject, "InstallViewShellHooks, from StartProgram") \
    INSTALLED(FrameMenuHooks, openRamWaveProject, "InstallViewShellHooks, from StartProgram") \
    INSTALLED(FrameMenuHooks, importAudioFiles, "InstallViewServiceHooks, from StartProgram") \
    INSTALLED(FrameMenuHooks, importAudioCommand, "InstallViewServiceHooks, from StartProgram") \
    INSTALLED(FrameMenuHooks, openSessionFile, "InstallSessionHooks, from StartProgram") \
    INSTALLED(FrameMenuHooks, openTocProject, "InstallCdCommands, from StartProgram") \
    INSTALLED(FrameMenuHooks, importDdpFile, "InstallCdCommands, from StartProgram") \
    INSTALLED(FrameMenuHooks, newVirtualProject, "InstallNewProjectHooks, from StartProgram") \
    INSTALLED(FrameMenuHooks, deleteVirtualProject, "InstallHousekeepingHooks, from StartProgram") \
    INSTALLED(FrameMenuHooks, saveSession, "InstallSessionHooks, from StartProgram") \
    INSTALLED(FrameMenuHooks, batchProcessing, "InstallBatchHooks, from StartProgram") \
    INSTALLED(FrameMenuHooks, ftpDownload, "InstallBatchHooks, from StartProgram") \
    INSTALLED(FrameMenuHooks, loadCdTracks, "InstallCdCommands, from StartProgram") \
    INSTALLED(FrameMenuHooks, waveformGenerator, "InstallEqualizerHooks, from StartProgram") \
    INSTALLED(FrameMenuHooks, toggleTransportConsole, "InstallMixerHooks, from StartProgram") \
    INSTALLED(FrameMenuHooks, transportConsoleShown, "InstallMixerHooks, from StartProgram") \
    INSTALLED(FrameMenuHooks, toggleVisualisations, "InstallVisualisationHooks, from StartProgram") \
    INSTALLED(FrameMenuHooks, visualisationShown, "InstallVisualisationHooks, from StartProgram") \
    INSTALLED(FrameMenuHooks, toggleManagers, "InstallManagerHooks, from StartProgram") \
    INSTALLED(FrameMenuHooks, managersOpen, "InstallManagerHooks, from StartProgram") \
    INSTALLED(FrameMenuHooks, showManagerPage, "InstallManagerHooks, from StartProgram") \
    /* FormatSettingsHooks (media/ChooseBitrate.h) */ \
    INSTALLED(FormatSettingsHooks, runCdTextEditor, "InstallCdCommands, from StartProgram") \
    /* ManagerHooks (app/manager/Manager.h) */ \
    INSTALLED(ManagerHooks, runCursorManager, "InstallCdCommands, from StartProgram") \
    INSTALLED(ManagerHooks, updateMixerStrip, "InstallMixerHooks, from StartProgram") \
    INSTALLED(ManagerHooks, getMixerProject, "InstallMixerHooks, from StartProgram") \
    INSTALLED(ManagerHooks, importFileList, "InstallViewServiceHooks, from StartProgram") \
    INSTALLED(ManagerHooks, loadOptions, "InstallViewServiceHooks, from StartProgram") \
    INSTALLED(FrameMenuHooks, ditheringDialog, "InstallEngineServices, from StartProgram") \
    INSTALLED(FrameMenuHooks, undoDefinitions, "InstallEditingHooks, from StartProgram") \
    INSTALLED(FrameMenuHooks, lockDefinitions, "InstallObjectCmdsHooks, from StartProgram") \
    INSTALLED(FrameMenuHooks, drawModeDefinition, "InstallProjectDialogHooks, from StartProgram") \
    INSTALLED(FrameMenuHooks, ensureMasterEffectChain, "InstallMixerEffectHooks, from InstallMixerHooks") \
    INSTALLED(FrameMenuHooks, virtualProjectsHoldPlugins, "InstallPluginHosting, from StartProgram") \
    /* FrameMessageHooks (app/commands/FrameMenuCommands.h): private messages to the main frame */ \
    INSTALLED(FrameMessageHooks, openObjectEditorFor, "InstallObjectEditorHooks, from StartProgram") \
    INSTALLED(FrameMessageHooks, selectRecordInput, "InstallMixerHooks, from StartProgram (a new AUX bus for a send)") \
    INSTALLED(FrameMessageHooks, openSurroundPanner, "InstallSurroundHooks, from StartProgram") \
    INSTALLED(FrameMessageHooks, drainPanelQueue, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(FrameMessageHooks, panelStateUpdate, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(FrameMessageHooks, pluginIdle, "InstallPluginHosting, from StartProgram") \
    INSTALLED(FrameMessageHooks, sendMidiShortMessage, "InstallMidiInputHooks, from StartProgram") \
    /* ObjectOpsHooks (edit/objects/ObjectOps.h): the object engine's services */ \
    INSTALLED(ObjectOpsHooks, addSpectrumCacheRefs, "InstallObjectOpsHooks, from StartProgram") \
    INSTALLED(ObjectOpsHooks, releaseSpectrumCacheRefs, "InstallObjectOpsHooks, from StartProgram") \
    INSTALLED(ObjectOpsHooks, storeMusicalPositions, "InstallMidiTempoAndObjectHooks, from InstallMidiFileHooks") \
    INSTALLED(ObjectOpsHooks, applyMusicalPositions, "InstallMidiTempoAndObjectHooks, from InstallMidiFileHooks") \
    INSTALLED(ObjectOpsHooks, relinkMidiObject, "InstallMidiFileHooks, from StartProgram") \
    INSTALLED(ObjectOpsHooks, clonePlugins, "InstallPluginHosting, from StartProgram") \
    INSTALLED(ObjectOpsHooks, setObjectStretch, "InstallObjectOpsHooks, from StartProgram") \
    INSTALLED(ObjectOpsHooks, setObjectPitchFactor, "InstallTimeStretch, from StartProgram") \
    INSTALLED(ObjectOpsHooks, buildFadeCurve, "InstallObjectOpsHooks, from StartProgram") \
    INSTALLED(ObjectOpsHooks, moveRecordingUnit, "InstallRecordingHooks, from StartProgram") \
    INSTALLED(ObjectOpsHooks, forgetRecordingUnit, "InstallRecordingHooks, from StartProgram") \
    INSTALLED(ObjectOpsHooks, updateTempoMap, "InstallMidiTempoAndObjectHooks, from InstallMidiFileHooks") \
    INSTALLED(ObjectOpsHooks, drawProjectView, "InstallObjectOpsHooks, from StartProgram") \
    INSTALLED(ObjectOpsHooks, readFadePreset, "InstallObjectOpsHooks, from StartProgram") \
    /* ObjectCommandHooks (edit/commands/ObjectCommandHooks.h): the view's services to the object commands */ \
    INSTALLED(ObjectCommandHooks, playPosition, "InstallEditCommandHooks, from StartProgram") \
    INSTALLED(ObjectCommandHooks, redrawChangedObjectSelection, "InstallEditCommandHooks, from StartProgram") \
    INSTALLED(ObjectCommandHooks, centerViewOnPosition, "InstallEditCommandHooks, from StartProgram") \
    INSTALLED(ObjectCommandHooks, snapToGrid, "InstallEditCommandHooks, from StartProgram") \
    INSTALLED(ObjectCommandHooks, rangeFirstTrack, "InstallEditCommandHooks, from StartProgram") \
    INSTALLED(ObjectCommandHooks, relinkMidiObjects, "InstallMidiFileHooks, from StartProgram") \
    /* EditCommandHooks (view/commands/EditCommandHooks.h): the clip, track and object commands */ \
    INSTALLED(EditCommandHooks, closeMixerStrips, "InstallMixerHooks, from StartProgram") \
    INSTALLED(EditCommandHooks, buildMixerStrips, "InstallMixerHooks, from StartProgram") \
    INSTALLED(EditCommandHooks, releaseChannelEffects, "InstallMixerEffectHooks, from InstallMixerHooks") \
    INSTALLED(EditCommandHooks, askTrackCount, "InstallDocCommandHooks, from StartProgram") \
    INSTALLED(EditCommandHooks, removeCdIndexAtMarker, "InstallDocCommandHooks, from StartProgram") \
    /* CrossfadeHooks (view/fades/Crossfade.h): the stored default crossfade and the crossfade editor */ \
    INSTALLED(CrossfadeHooks, readGlobalCrossfade, "InstallCrossfadeHooks, from StartProgram") \
    INSTALLED(CrossfadeHooks, writeGlobalCrossfade, "InstallCrossfadeHooks, from StartProgram") \
    INSTALLED(CrossfadeHooks, restoreWindowPlacement, "InstallCrossfadeHooks, from StartProgram") \
    INSTALLED(CrossfadeHooks, saveWindowPlacement, "InstallCrossfadeHooks, from StartProgram") \
    INSTALLED(CrossfadeHooks, beep, "InstallShellServiceHooks, from StartProgram") \
    /* ObjectDocHooks (view/editing/ObjectDocCommands.h): the object commands of the document */ \
    INSTALLED(ObjectDocHooks, editObjectEffectSlot, "InstallObjectEditorHooks (EditObjectEffectSlot), from StartProgram") \
    INSTALLED(ObjectDocHooks, runObjectStretchEditor, "InstallElasticEditorHooks, from StartProgram") \
    INSTALLED(ObjectDocHooks, glueMidiObjects, "InstallMidiTempoAndObjectHooks, from InstallMidiFileHooks") \
    INSTALLED(ObjectDocHooks, trimMidiObject, "InstallMidiTempoAndObjectHooks, from InstallMidiFileHooks") \
    INSTALLED(ObjectDocHooks, multiBandDynamics, "InstallDynamicsDialogs, from StartProgram") \
    INSTALLED(ObjectDocHooks, copyObjectSource, "InstallOfflineProcessingHooks, from StartProgram") \
    /* TrackMenuHooks (view/commands/TrackMenuHooks.h): track commands, popup menus and device ranges */ \
    INSTALLED(TrackMenuHooks, removeHiddenMenuItems, "InstallTrackMenusHooks, from StartProgram") \
    INSTALLED(TrackMenuHooks, midiEnabled, "InstallTrackMenusHooks, from StartProgram") \
    INSTALLED(TrackMenuHooks, updateStripOutputLabels, "InstallMixerHooks, from StartProgram") \
    INSTALLED(TrackMenuHooks, commonTrackOutput, "InstallMixerHooks, from StartProgram") \
    INSTALLED(TrackMenuHooks, toggleTransportLoop, "InstallMenuHooks, from StartProgram") \
    INSTALLED(TrackMenuHooks, refreshSurroundDisplays, "InstallSurroundHooks, from StartProgram") \
    INSTALLED(TrackMenuHooks, setTwoChannelSurround, "InstallSurroundHooks, from StartProgram") \
    INSTALLED(TrackMenuHooks, updateMixer, "InstallMixerHooks, from StartProgram") \
    INSTALLED(TrackMenuHooks, resetInstruments, "InstallPluginHosting, from StartProgram") \
    INSTALLED(TrackMenuHooks, editTrackEffectSlot, "InstallMixerEffectHooks, from InstallMixerHooks") \
    INSTALLED(TrackMenuHooks, effectSlotState, "InstallMixerEffectHooks, from InstallMixerHooks") \
    INSTALLED(TrackMenuHooks, applyMixerSetupPreset, "InstallMixerEffectHooks, from InstallMixerHooks") \
    INSTALLED(TrackMenuHooks, loadSurroundPreset, "InstallSurroundHooks, from StartProgram") \
    INSTALLED(TrackMenuHooks, loadTrackPreset, "InstallMixerEffectHooks, from InstallMixerHooks") \
    INSTALLED(TrackMenuHooks, mixerSnapshot, "InstallMixerEffectHooks, from InstallMixerHooks") \
    INSTALLED(TrackMenuHooks, updateTransportTempo, "InstallMixerHooks, from StartProgram") \
    INSTALLED(TrackMenuHooks, deactivateMidiVolumeCurve, "InstallMidiTempoAndObjectHooks, from InstallMidiFileHooks") \
    INSTALLED(TrackMenuHooks, openSurroundPanner, "InstallSurroundHooks, from StartProgram") \
    INSTALLED(TrackMenuHooks, countScannedInstruments, "InstallPluginHosting, from StartProgram") \
    INSTALLED(TrackMenuHooks, countDxPlugins, "InstallPluginUserInterface, from InstallPluginHosting") \
    INSTALLED(TrackMenuHooks, countVstEffects, "InstallPluginHosting, from StartProgram") \
    INSTALLED(TrackMenuHooks, countProjectInstruments, "InstallPluginHosting, from StartProgram") \
    INSTALLED(TrackMenuHooks, projectInstrumentName, "InstallPluginHosting, from StartProgram") \
    INSTALLED(TrackMenuHooks, projectInstrumentSlot, "InstallPluginHosting, from StartProgram") \
    INSTALLED(TrackMenuHooks, instrumentName, "InstallPluginHosting, from StartProgram") \
    INSTALLED(TrackMenuHooks, createInstrument, "InstallPluginHosting, from StartProgram") \
    INSTALLED(TrackMenuHooks, releaseInstrumentSlot, "InstallPluginHosting, from StartProgram") \
    INSTALLED(TrackMenuHooks, scannedInstrumentName, "InstallPluginHosting, from StartProgram") \
    INSTALLED(TrackMenuHooks, appendInstrumentInsertItems, "InstallPluginHosting, from StartProgram") \
    INSTALLED(TrackMenuHooks, instrumentOutputPairs, "InstallPluginHosting, from StartProgram") \
    INSTALLED(TrackMenuHooks, instrumentOutputName, "InstallPluginHosting, from StartProgram") \
    INSTALLED(TrackMenuHooks, countInstrumentSlots, "InstallPluginHosting, from StartProgram") \
    INSTALLED(TrackMenuHooks, insertDxPlugin, "InstallPluginUserInterface, from InstallPluginHosting") \
    INSTALLED(MixerHooks, insertTrackDxPlugin, "InstallPluginUserInterface, from InstallPluginHosting") \
    INSTALLED(TrackMenuHooks, insertVstEffect, "InstallPluginHosting, from StartProgram") \
    INSTALLED(TrackMenuHooks, effectSlotOperation, "InstallPluginUserInterface, from InstallPluginHosting") \
    INSTALLED(TrackMenuHooks, registerPluginFile, "InstallPluginUserInterface, from InstallPluginHosting") \
    INSTALLED(TrackMenuHooks, insertSynthObject, "InstallPluginHosting, from StartProgram") \
    INSTALLED(TrackMenuHooks, openTrackPluginDialog, "InstallPluginUserInterface, from InstallPluginHosting") \
    INSTALLED(TrackMenuHooks, isSyncMidiInput, "InstallTrackMenusHooks, from StartProgram") \
    INSTALLED(TrackMenuHooks, isMidiOutUnavailable, "InstallMidiTempoAndObjectHooks, from InstallMidiFileHooks") \
    SEAM(TrackMenuHooks, midiOutputCount, "the platform's MIDI output count") \
    INSTALLED(TrackMenuHooks, updateTrackMidiRouting, "InstallMidiEngineHooks, from StartProgram") \
    INSTALLED(TrackMenuHooks, sendTrackProgramChange, "InstallMidiEngineHooks, from StartProgram") \
    INSTALLED(TrackMenuHooks, sendTrackMidiOutputMessage, "InstallMidiEngineHooks, from StartProgram") \
    INSTALLED(TrackMenuHooks, silenceTrackMidiOutput, "InstallMidiEngineHooks, from StartProgram") \
    INSTALLED(TrackMenuHooks, midiPanic, "InstallMidiEngineHooks, from StartProgram") \
    INSTALLED(TrackMenuHooks, countDrumMaps, "InstallMidiEditorHooks, from StartProgram") \
    INSTALLED(TrackMenuHooks, drumMapNumber, "InstallMidiEditorHooks, from StartProgram") \
    INSTALLED(TrackMenuHooks, drumMapName, "InstallMidiEditorHooks, from StartProgram") \
    INSTALLED(TrackMenuHooks, trackDrumMap, "InstallMidiEditorHooks, from StartProgram") \
    INSTALLED(TrackMenuHooks, setTrackDrumMap, "InstallMidiEditorHooks, from StartProgram") \
    INSTALLED(TrackMenuHooks, renderDrumMap, "InstallMidiEditorHooks, from StartProgram") \
    INSTALLED(TrackMenuHooks, openDrumMapEditor, "InstallMidiEditorHooks, from StartProgram") \
    /* MidiEditorWindowServices (midi/editor/window/MidiDialog.h): the MIDI editor's window */ \
    INSTALLED(MidiEditorWindowServices, mainFrame, "InstallMidiEditorHooks, from StartProgram") \
    INSTALLED(MidiEditorWindowServices, updateProjectWindow, "InstallMidiEditorHooks, from StartProgram") \
    INSTALLED(MidiEditorWindowServices, askNumber, "InstallMidiEditorHooks, from StartProgram") \
    INSTALLED(MidiEditorWindowServices, folderForKind, "InstallMidiEditorHooks, from StartProgram") \
    INSTALLED(MidiEditorWindowServices, rememberFolder, "InstallMidiEditorHooks, from StartProgram") \
    INSTALLED(MidiEditorWindowServices, showSysExEditor, "InstallMidiEditorHooks, from StartProgram") \
    INSTALLED(MidiEditorWindowServices, showTrackOutputMenu, "InstallMidiEditorHooks, from StartProgram") \
    INSTALLED(MidiEditorWindowServices, openTrackInstrument, "InstallMidiEditorHooks, from StartProgram") \
    INSTALLED(MidiEditorWindowServices, showRulerMenu, "InstallMidiEditorHooks, from StartProgram") \
    INSTALLED(MidiEditorWindowServices, finishRecording, "InstallMidiInputHooks, from StartProgram") \
    /* ThumbnailServices (midi/editor/widgets/Thumbnails.h): waveform thumbnails of the tempo wizard */ \
    INSTALLED(ThumbnailServices, paintWaveform, "InstallMidiEditorHooks, from StartProgram") \
    INSTALLED(ThumbnailServices, separateStereo, "InstallMidiEditorHooks, from StartProgram") \
    INSTALLED(ThumbnailServices, drawWizardOverlay, "InstallMidiEditorHooks, from StartProgram") \
    INSTALLED(TrackMenuHooks, openControllerAutomationDialog, "InstallMidiInputHooks, from StartProgram") \
    INSTALLED(TrackMenuHooks, setVisualisationSource, "InstallVisualisationHooks, from StartProgram") \
    INSTALLED(TrackMenuHooks, getVisualisationSource, "InstallVisualisationHooks, from StartProgram") \
    INSTALLED(TrackMenuHooks, loadAnalysisPreset, "InstallVisualisationHooks, from StartProgram") \
    INSTALLED(TrackMenuHooks, loadAnalysisPalette, "InstallVisualisationHooks, from StartProgram") \
    INSTALLED(TrackMenuHooks, freezeTrack, "InstallBounceHooks, from StartProgram") \
    INSTALLED(TrackMenuHooks, isTrackFrozen, "InstallBounceHooks, from StartProgram") \
    INSTALLED(TrackMenuHooks, openTrackInfoDialog, "InstallTrackMenusHooks, from StartProgram") \
    /* ObjectMouseHooks (view/mouse/ObjectMouse.h): mouse edits in the arrangement */ \
    INSTALLED(ObjectMouseHooks, setStatusText, "InstallObjectMouseHooks, from StartProgram") \
    INSTALLED(ObjectMouseHooks, showStereoConflict, "InstallObjectMouseHooks, from StartProgram") \
    INSTALLED(ObjectMouseHooks, clearStereoConflict, "InstallObjectMouseHooks, from StartProgram") \
    INSTALLED(ObjectMouseHooks, showObjectTimeCaption, "InstallObjectMouseHooks, from StartProgram") \
    INSTALLED(ObjectMouseHooks, openObjectEditor, "InstallArrangementMouseHooks, from StartProgram") \
    INSTALLED(ObjectMouseHooks, openMidiEditor, "InstallMidiEditorHooks, from StartProgram") \
    INSTALLED(ObjectMouseHooks, openObjectSource, "InstallViewServiceHooks, from StartProgram") \
    INSTALLED(ObjectMouseHooks, beginRangeDrag, "InstallArrangementMouseHooks, from StartProgram") \
    INSTALLED(ObjectMouseHooks, clickInObjectBody, "InstallArrangementMouseHooks, from StartProgram") \
    INSTALLED(ObjectMouseHooks, isPointOverManager, "InstallObjectMouseHooks, from StartProgram") \
    INSTALLED(EditCommandHooks, runEditDialog, "InstallObjectCmdsHooks (strip silence, duplicate multiple), InstallObjectEditorHooks (the object editor) and InstallNewProjectHooks (Objectname...), from StartProgram; each passes other commands on to the runner before it") \
    /* NameDialogHooks (edit/markers/NameDialogHooks.h) */ \
    INSTALLED(NameDialogHooks, askMarkerName, "InstallObjectCmdsHooks, from StartProgram") \
    INSTALLED(NameDialogHooks, askRangeName, "InstallObjectCmdsHooks, from StartProgram") \
    /* ObjectCmdHooks (view/editing/ObjectCmdDialogs.h) */ \
    INSTALLED(ObjectCmdHooks, openProjectWindow, "InstallObjectCmdsHooks, from StartProgram") \
    INSTALLED(EditCommandHooks, optionValue, "InstallObjectOpsHooks, from StartProgram") \
    INSTALLED(EditCommandHooks, updateTransportTempo, "InstallMixerHooks, from StartProgram") \
    INSTALLED(ObjectEditHooks, askTimeLength, "InstallEditingHooks, from StartProgram") \
    /* HeadHooks (view/heads/HeadHooks.h) */ \
    INSTALLED(HeadHooks, optionValue, "InstallHeadsHooks, from StartProgram") \
    INSTALLED(HeadHooks, mouseMode, "InstallHeadsHooks, from StartProgram") \
    INSTALLED(HeadHooks, setMouseMode, "InstallHeadsHooks, from StartProgram") \
    INSTALLED(HeadHooks, statusMessage, "InstallHeadsHooks, from StartProgram") \
    INSTALLED(HeadHooks, askYesNo, "InstallHeadsHooks, from StartProgram") \
    INSTALLED(HeadHooks, postFrameCommand, "InstallHeadsHooks, from StartProgram") \
    INSTALLED(HeadHooks, beginTrackMove, "InstallArrangementMouseHooks, from StartProgram") \
    INSTALLED(HeadHooks, updateStripVolume, "InstallMixerHooks, from StartProgram") \
    INSTALLED(HeadHooks, updateStripPan, "InstallMixerHooks, from StartProgram") \
    INSTALLED(HeadHooks, updateStripInputLabel, "InstallMixerHooks, from StartProgram") \
    INSTALLED(HeadHooks, applyTrackMuteSolo, "InstallMixerHooks, from StartProgram") \
    INSTALLED(HeadHooks, setOutputMode, "InstallMixerHooks, from StartProgram") \
    INSTALLED(HeadHooks, groupTracks, "InstallMixerHooks, from StartProgram") \
    INSTALLED(HeadHooks, isSurroundPanned, "InstallSurroundHooks, from StartProgram") \
    INSTALLED(HeadHooks, setSurroundPosition, "InstallSurroundHooks, from StartProgram") \
    INSTALLED(HeadHooks, refreshSurroundPanner, "InstallSurroundHooks, from StartProgram") \
    INSTALLED(HeadHooks, editTrackEffectOrder, "InstallMixerEffectHooks, from InstallMixerHooks") \
    INSTALLED(HeadHooks, pluginSlotName, "InstallPluginUserInterface, from InstallPluginHosting") \
    INSTALLED(HeadHooks, pluginSlotCommand, "InstallPluginUserInterface, from InstallPluginHosting") \
    INSTALLED(HeadHooks, openPluginWindow, "InstallPluginUserInterface, from InstallPluginHosting") \
    INSTALLED(HeadHooks, showTrackFxInsertMenu, "InstallPluginUserInterface, from InstallPluginHosting") \
    INSTALLED(HeadHooks, midiRouting, "InstallMidiEngineHooks, from StartProgram") \
    INSTALLED(HeadHooks, sendVolumeCc, "InstallMidiEngineHooks, from StartProgram") \
    INSTALLED(HeadHooks, midiOptionFlags, "InstallMidiEngineHooks, from StartProgram") \
    INSTALLED(HeadHooks, editOptions, "InstallEditingHooks, from StartProgram") \
    INSTALLED(HeadHooks, remoteSpace, "InstallRecordingHooks, from StartProgram") \
    INSTALLED(HeadHooks, analysisKey, "InstallVisualisationHooks, from StartProgram") \
    INSTALLED(HeadHooks, cursorStays, "InstallRecordingHooks, from StartProgram") \
    INSTALLED(HeadHooks, scrubEngineStep, "InstallMidiTempoAndObjectHooks, from InstallMidiFileHooks") \
    INSTALLED(HeadHooks, transportOptions, "InstallMixerHooks, from StartProgram") \
    INSTALLED(HeadHooks, toggleDirectMonitoring, "InstallRecordingHooks, from StartProgram") \
    INSTALLED(HeadHooks, refreshInputMonitoring, "InstallHeadsHooks, from StartProgram") \
    INSTALLED(EditCommandHooks, setObjectEditorObject, "InstallObjectEditorHooks, from StartProgram") \
    /* ObjectEditorEndHooks (view/objecteditor/ObjectEditor.h): the end of an object editing */ \
    INSTALLED(ObjectEditorEndHooks, offerKeyToMainFrame, "InstallObjectEditorEndHooks, from StartProgram") \
    INSTALLED(ObjectEditorEndHooks, notifyElasticEditorObject, "InstallElasticEditorHooks, from StartProgram") \
    INSTALLED(ObjectEditorEndHooks, runBarDefinitions, "InstallNewProjectHooks, from StartProgram") \
    /* ObjectEditorHooks (view/objecteditor/ObjectEditor.h): the object editor's services */ \
    INSTALLED(ObjectEditorHooks, mainFrame, "InstallObjectEditorHooks, from StartProgram") \
    INSTALLED(ObjectEditorHooks, configuredVariant, "InstallObjectEditorHooks, from StartProgram") \
    INSTALLED(ObjectEditorHooks, saveWindowPlacement, "InstallObjectEditorHooks, from StartProgram") \
    INSTALLED(ObjectEditorHooks, restoreWindowPlacement, "InstallObjectEditorHooks, from StartProgram") \
    INSTALLED(ObjectEditorHooks, activateProjectView, "InstallObjectEditorHooks, from StartProgram") \
    INSTALLED(ObjectEditorHooks, chooseFadeCurveFile, "InstallObjectEditorHooks, from StartProgram") \
    INSTALLED(ObjectEditorHooks, messageBeep, "InstallShellServiceHooks, from StartProgram") \
    INSTALLED(ObjectEditorHooks, getObjectSend, "InstallMixerHooks, from StartProgram") \
    INSTALLED(ObjectEditorHooks, setObjectSendLevel, "InstallMixerHooks, from StartProgram") \
    INSTALLED(ObjectEditorHooks, resetObjectSends, "InstallMixerHooks, from StartProgram") \
    INSTALLED(ObjectEditorHooks, runAuxRouting, "InstallMixerEffectHooks, from InstallMixerHooks") \
    INSTALLED(ObjectEditorHooks, runEffectRouting, "InstallSurroundHooks, from StartProgram") \
    INSTALLED(ObjectEditorHooks, objectPluginLatency, "InstallPluginHosting, from StartProgram") \
    /* ObjectSlotHooks (view/objecteditor/ObjectEditorSlots.h): an object's effect slots, plug-ins and output routing */ \
    INSTALLED(ObjectSlotHooks, pluginSlotName, "InstallPluginUserInterface, from InstallPluginHosting") \
    INSTALLED(ObjectSlotHooks, pluginSlotAction, "InstallPluginUserInterface, from InstallPluginHosting") \
    INSTALLED(ObjectSlotHooks, rebuildDxChain, "InstallPluginUserInterface, from InstallPluginHosting") \
    INSTALLED(ObjectSlotHooks, prepareDxChains, "InstallPluginUserInterface, from InstallPluginHosting") \
    INSTALLED(ObjectSlotHooks, removePluginSlots, "InstallPluginHosting, from StartProgram") \
    INSTALLED(ObjectSlotHooks, showInsertMenu, "InstallPluginUserInterface, from InstallPluginHosting") \
    INSTALLED(ObjectSlotHooks, countDxPlugins, "InstallPluginUserInterface, from InstallPluginHosting") \
    INSTALLED(ObjectSlotHooks, insertDxPlugin, "InstallPluginUserInterface, from InstallPluginHosting") \
    INSTALLED(ObjectSlotHooks, createVstEffect, "InstallPluginHosting, from StartProgram") \
    INSTALLED(ObjectSlotHooks, addPluginToSlotList, "InstallPluginHosting, from StartProgram") \
    INSTALLED(ObjectSlotHooks, openPluginEditor, "InstallPluginUserInterface, from InstallPluginHosting") \
    INSTALLED(ObjectSlotHooks, getObjectEffect, "InstallSurroundHooks, from StartProgram") \
    INSTALLED(ObjectSlotHooks, runEffectDialog, "InstallSurroundHooks, from StartProgram") \
    INSTALLED(ObjectSlotHooks, getObjectFxInsertEffect, "InstallSurroundHooks, from StartProgram") \
    INSTALLED(ObjectSlotHooks, insertEffectIntoChain, "InstallSurroundHooks, from StartProgram") \
    INSTALLED(ObjectSlotHooks, openTempoPitchEffect, "InstallTempoPitchEditorWiring, from StartProgram") \
    INSTALLED(ObjectSlotHooks, openSurroundPanner, "InstallSurroundHooks, from StartProgram") \
    INSTALLED(ObjectSlotHooks, openObjectEq, "InstallEqualizerHooks, from StartProgram") \
    INSTALLED(ObjectSlotHooks, runDynamicsDialog, "InstallDynamicsDialogs, from StartProgram") \
    INSTALLED(ObjectSlotHooks, runDistortionDialog, "InstallDynamicsDialogs, from StartProgram") \
    /* TempoWizardHooks (DSP/stretch/beat/TempoWizardAnalysis.h): the tempo wizard's display of a beat analysis */ \
    INSTALLED(TempoWizardHooks, setStatusText, "InstallTempoWizard, from InstallTempoWizardHooks") \
    INSTALLED(TempoWizardHooks, pitchProgress, "InstallElasticEditorHooks, from StartProgram") \
    INSTALLED(TempoWizardHooks, prepareDisplay, "InstallTempoWizard, from InstallTempoWizardHooks") \
    INSTALLED(TempoWizardHooks, rankHypotheses, "InstallTempoWizard, from InstallTempoWizardHooks") \
    INSTALLED(TempoWizardHooks, setAnalysisStart, "InstallTempoWizard, from InstallTempoWizardHooks") \
    INSTALLED(TempoWizardHooks, isDialogOpen, "InstallTempoWizardHooks, from StartProgram") \
    /* TempoWizardAppHooks (fxdialogs/tempowizard/WizardActions.h): the program's services for the wizard's actions */ \
    INSTALLED(TempoWizardAppHooks, saveWaveIfModified, "InstallTempoWizardHooks, from StartProgram") \
    INSTALLED(TempoWizardAppHooks, redrawProject, "InstallTempoWizardHooks, from StartProgram") \
    INSTALLED(TempoWizardAppHooks, showWait, "InstallTempoWizardHooks, from StartProgram") \
    INSTALLED(TempoWizardAppHooks, closeWait, "InstallTempoWizardHooks, from StartProgram") \
    INSTALLED(TempoWizardAppHooks, repaintAfterRun, "InstallTempoWizardHooks, from StartProgram") \
    INSTALLED(TempoWizardAppHooks, openHelp, "InstallTempoWizardHooks, from StartProgram") \
    /* WizardPreviewIo (fxdialogs/tempowizard/WizardState.h): the wizard's preview, timers and status line */ \
    INSTALLED(WizardPreviewIo, isPlaying, "UseProgramPreviewIo, from InstallTempoWizard") \
    INSTALLED(WizardPreviewIo, playPosition, "UseProgramPreviewIo, from InstallTempoWizard") \
    INSTALLED(WizardPreviewIo, startPlay, "UseProgramPreviewIo, from InstallTempoWizard") \
    INSTALLED(WizardPreviewIo, stopPlay, "UseProgramPreviewIo, from InstallTempoWizard") \
    INSTALLED(WizardPreviewIo, analyse, "UseProgramPreviewIo, from InstallTempoWizard") \
    INSTALLED(WizardPreviewIo, setTimer, "InstallTempoWizard, from InstallTempoWizardHooks") \
    INSTALLED(WizardPreviewIo, killTimer, "InstallTempoWizard, from InstallTempoWizardHooks") \
    INSTALLED(WizardPreviewIo, showPlaying, "InstallTempoWizard, from InstallTempoWizardHooks") \
    INSTALLED(WizardPreviewIo, repaintView, "InstallTempoWizard, from InstallTempoWizardHooks") \
    INSTALLED(WizardPreviewIo, refresh, "InstallTempoWizard, from InstallTempoWizardHooks") \
    INSTALLED(WizardPreviewIo, statusRange, "InstallTempoWizard, from InstallTempoWizardHooks") \
    INSTALLED(WizardPreviewIo, statusPos, "InstallTempoWizard, from InstallTempoWizardHooks") \
    INSTALLED(WizardPreviewIo, statusText, "InstallTempoWizard, from InstallTempoWizardHooks") \
    INSTALLED(WizardPreviewIo, escapeDown, "InstallTempoWizard, from InstallTempoWizardHooks") \
    INSTALLED(WizardPreviewIo, currentPage, "InstallTempoWizard, from InstallTempoWizardHooks") \
    INSTALLED(WizardPreviewIo, faderPosition, "InstallTempoWizard, from InstallTempoWizardHooks") \
    INSTALLED(WizardPreviewIo, mixerProject, "UseProgramPreviewIo, from InstallTempoWizard") \
    INSTALLED(WizardPreviewIo, showMuted, "InstallTempoWizard, from InstallTempoWizardHooks") \
    /* ObjectTempoHooks (edit/objects/ObjectTempoSync.h): tempo factor and pitch automation */ \
    INSTALLED(ObjectTempoHooks, getSavedTempoFactor, "InstallTimeStretch, from StartProgram") \
    INSTALLED(ObjectTempoHooks, setSavedTempoFactor, "InstallTimeStretch, from StartProgram") \
    INSTALLED(ObjectTempoHooks, getObjectTempoFactor, "InstallTimeStretch, from StartProgram") \
    /* DocCommandHooks (app/commands/DocCommandHooks.h): File, Tools, Offline Effects, Track, Range, CD/DVD and Play / Rec commands */ \
    INSTALLED(DocCommandHooks, applyOfflineEffect, "InstallOfflineProcessingHooks, from StartProgram") \
    INSTALLED(DocCommandHooks, showProjectInformation, "InstallNewProjectHooks, from StartProgram") \
    INSTALLED(DocCommandHooks, projectDialog, "InstallNewProjectHooks, from StartProgram") \
    INSTALLED(DocCommandHooks, openManagerWindow, "InstallManagerHooks, from StartProgram") \
    INSTALLED(DocCommandHooks, createExporter, "InstallBounceHooks, from StartProgram") \
    /* ExportDialogHooks (media/ExportHooks.h): the exporters' dialogs */ \
    INSTALLED(ExportDialogHooks, infoTextEditor, "InstallCdCommands, from StartProgram") \
    INSTALLED(ExportDialogHooks, getSetting, "InstallBounceHooks, from StartProgram") \
    INSTALLED(ExportDialogHooks, writeSetting, "InstallBounceHooks, from StartProgram") \
    INSTALLED(DocCommandHooks, exportFloat, "InstallBounceHooks, from StartProgram") \
    INSTALLED(DocCommandHooks, fileCommand, "InstallNewProjectHooks, from StartProgram") \
    INSTALLED(DocCommandHooks, cdCommand, "InstallCdCommands, from StartProgram") \
    INSTALLED(DocCommandHooks, bounceCommand, "InstallBounceHooks, from StartProgram") \
    INSTALLED(DocCommandHooks, bounceForExport, "InstallBounceHooks, from StartProgram") \
    INSTALLED(DocCommandHooks, discardBounce, "InstallBounceHooks, from StartProgram") \
    INSTALLED(DocCommandHooks, hasUnusedFreezeData, "InstallBounceHooks, from StartProgram") \
    INSTALLED(DocCommandHooks, isMixerOpen, "InstallMixerHooks, from StartProgram") \
    INSTALLED(DocCommandHooks, toggleMixer, "InstallMixerHooks, from StartProgram") \
    INSTALLED(DocCommandHooks, mixerCommand, "InstallMixerHooks, from StartProgram (the AUX menu and the master output menu's Inactive; effect settings, mixer files, banks and outputs do nothing yet)") \
    INSTALLED(DocCommandHooks, mixerCommandState, "InstallMixerHooks, from StartProgram") \
    INSTALLED(DocCommandHooks, checkBusLimit, "InstallNewProjectHooks, from StartProgram") \
    INSTALLED(DocCommandHooks, storeRecallMixerSnapshot, "InstallMixerEffectHooks, from InstallMixerHooks") \
    INSTALLED(DocCommandHooks, updateTransportRecordState, "InstallMixerHooks, from StartProgram") \
    INSTALLED(DocCommandHooks, transportRecordState, "InstallMixerHooks, from StartProgram") \
    INSTALLED(DocCommandHooks, updateOriginalToneControl, "InstallMixerHooks, from StartProgram") \
    INSTALLED(DocCommandHooks, getSpeakerCount, "InstallSurroundHooks, from StartProgram") \
    INSTALLED(DocCommandHooks, surroundSetupDialog, "InstallSurroundHooks, from StartProgram") \
    INSTALLED(DocCommandHooks, setAnalysisSource, "InstallVisualisationHooks, from StartProgram") \
    INSTALLED(DocCommandHooks, analysedTrack, "InstallVisualisationHooks, from StartProgram") \
    INSTALLED(DocCommandHooks, openInstrumentEditor, "InstallPluginUserInterface, from InstallPluginHosting") \
    INSTALLED(DocCommandHooks, updateTrackMidiRouting, "InstallMidiEngineHooks, from StartProgram") \
    /* ObjectEditorFieldHooks (view/objecteditor/ObjectEditorFieldHooks.h): the object editor's field handlers */ \
    INSTALLED(ObjectEditorFieldHooks, freezeTracks, "InstallObjectEditorFieldHooks, from StartProgram") \
    INSTALLED(ObjectEditorFieldHooks, normalizeObjects, "InstallOfflineProcessingHooks, from StartProgram") \
    INSTALLED(ObjectEditorFieldHooks, switchObjectEffectSlot, "InstallSurroundHooks, from StartProgram") \
    INSTALLED(ObjectEditorFieldHooks, extractMidiControllerCurves, "InstallMidiFileHooks, from StartProgram") \
    INSTALLED(ObjectEditorFieldHooks, openMidiEditor, "InstallMidiEditorHooks, from StartProgram") \
    INSTALLED(ObjectEditorFieldHooks, reloadMidiFile, "InstallMidiTempoAndObjectHooks, from InstallMidiFileHooks") \
    /* HoverTextHooks (view/arrangement/HoverTexts.h): shortcuts and menu texts of the head controls' commands */ \
    INSTALLED(HoverTextHooks, shortcutText, "InstallHoverHooks, from StartProgram") \
    INSTALLED(HoverTextHooks, menuText, "InstallHoverHooks, from StartProgram")

// clang-format on

namespace {
// The program's instance of each table.
#define QOR_ACCESS(Type, expr, header) \
    [[maybe_unused]] decltype(auto) Access(std::type_identity<Type>) { return expr; }
// Expands to one overload of Access for each table, chosen by an empty std::type_identity<Type>
// tag, so no table object is made to select one. Access(std::type_identity<AsioHooks>{}) runs
// GetAsioHooks(). With decltype(auto) a reference from the accessor stays a reference: the check
// reads the program's own table and copies no callbacks. A table listed twice defines the same
// overload twice and does not compile; a register line whose table has no row finds no overload
// and does not compile either. This must stand above GetHookRegister, whose lambdas call Access.
QOR_HOOK_TABLES(QOR_ACCESS)
#undef QOR_ACCESS

const HookRegisterExclusion kExclusions[] = {
    {"CDirectVideo", "the whole-file player's replaceable clock, a test seam over the tick count"},
    {"VideoClock", "the video window clock's replaceable tick, a test seam over the tick count"},
    {"FillSourceDescriptor", "an effect's own source record; its release callback belongs to the record"},
    {"CdBurnUi", "the messages and questions of one disc check and write, given by the disc writing procedure"},
    {"CdDiscWriter", "one disc write: its render source and the block notice are given by the disc writing procedure"},
    {"CdCompareIo", "the disc and reference readers of one read-back compare, given by its caller"},
    {"InstrumentTrackServices", "the layout question and track maker of one new instrument, given by its caller"},
    {"DxOfflineState", "the offline state of one DirectX chain pipe; its VST list callback is given by the offline driver"},
    {"DxOfflineSource", "the block reader of one offline DirectX chain pull, given by the offline driver"},
    {"DxOfflineTarget", "the project writer of one offline DirectX chain pull, given by the offline driver"},
    {"TempoFillRequest", "a request record handed to one render call"},
    {"OfflineEffectType", "one registered offline effect type's dialog and processing, kept by the effect entry"},
    {"CCOMPR", "the compressor dialog; its slot switch is given by the caller for one modal run"},
    {"CDistortion", "the distortion dialog; its slot switch is given by the caller for one modal run"},
    {"EffectRouting", "the rows of one effect routing dialog; an object's slot editors are given by its caller for one modal run"},
    {"SpectralEditorState", "one spectral editor's display state; its value refresh is set by the dialog that owns it"},
    {"RecorderBarHooks", "the message bar's text, cancel and enable calls, set by the bar itself (SetRecorderBarHooks) while it is open"},
    {"FolderBrowserExtras", "the additions a caller hands to one folder browser call"},
    {"ProjektInfo", "the project record; its host callback belongs to the project's instrument"},
    {"LlCallbacks", "the low-latency driver's callbacks, given with each buffer creation"},
    {"ProjectFileFaults", "fault injection of tests for interrupted saves"},
    {"DC", "platform drawing context"},
    {"Thread", "platform thread"},
    {"Harness", "platform test harness of the window layer"},
    {"State", "platform window layer's internal state"},
    {"HookRegisterEntry", "the register's own record"},
    {"CommandLineOption", "one row of the program's option table: its reader stores the option's value, called only by the command-line reader"},
    {"NotifyReceiver", "one registered receiver window of the change notifications; its operations are its own"},
    {"EngineInputRing", "one tempo-pitch effect's input ring; its pull callback is the effect's own input"},
    {"PitchAutomation", "one stretch engine's automation state; its reader is the effect's automation"},
    {"SourceDescription", "one stretch engine's source; its reader is given by the engine's user"},
    {"TempoPitchRun", "one tempo-pitch effect's run state; its pull callback is the effect's own input"},
    {"TempoPitchBlock", "one block's tempo-pitch settings; its reader is the effect's own pitch automation"},
    {"CAIFFExport", "an exporter object; the callback is an argument of one call"},
    {"SctrlControl", "a skinned control record; its callbacks are the owner's, set per control"},
    {"SkinNameTable", "a static entry of a skinned window's name table; its init callback belongs to the entry"},
    {"SctrlWindow", "an entry of the list of skinned windows; its callbacks are its owner's"},
    {"CombiFaderItem", "one item of a combined fader; its converter is given by the dialog with AddItem"},
    {"CPointValueCtrl", "a control; its owner-paint callback is given by the window that creates it"},
    {"PanelHostServices", "what the panel binding lends the control-surface panel library when it binds it"},
};
}  // namespace

// Turns the register's lines into records with six positions: table name, field name, installing
// function, waiting reason, seam reason and a check. Exactly one of the three middle texts is set,
// and which one it is gives the entry's kind. Calling this installs nothing and asks no table; a
// table is read only when an entry's check is called. So the list may be fetched before start-up
// and its checks called afterwards, and they then report the later state. Entries keep the order
// of the lines, and a table's entries need not be adjacent: MixerHooks::insertTrackDxPlugin stands
// among the TrackMenuHooks lines.
const std::vector<HookRegisterEntry>& GetHookRegister() {
// INSTALLED(NotifyHooks, resetMeters, "InstallMixerEffectHooks, from InstallMixerHooks") becomes
// {"NotifyHooks", "resetMeters", that text, nullptr, nullptr, check}. The comma inside the quotes
// does not split the macro's arguments. The cast is needed because std::function converts to bool
// only explicitly, and a plain return would not do it. The check tells that the field is filled,
// not by whom: ProgressHooks::setStatusProgress already reads true after its first installer,
// before the second wraps it. The installer's name is only text, so renaming that function leaves
// the line out of date without a compile error.
#define QOR_INSTALLED(Type, field, by) \
    {#Type, #field, by, nullptr, nullptr, [] { return static_cast<bool>(Access(std::type_identity<Type>{}).field); }},
// Fills the fourth position and leaves the installer null. The subsystem argument is a label and a
// reason, which the compiler joins: the recordPrepared line gives "subsystem 6, recording,
// bouncing and synchronisation: recording and mixdown (the prepared record state and its record
// start are named, never described)". The parameter must not be turned into text with #, or the
// entry would show the macro's name S6_RECORD and the quotes. The check is made here as well, so a
// field that has been filled in the meantime can be told from one that is still empty.
#define QOR_WAITING(Type, field, subsystem) \
    {#Type, #field, nullptr, subsystem, nullptr, [] { return static_cast<bool>(Access(std::type_identity<Type>{}).field); }},
// Fills the fifth position with a description of what runs while the field is empty. Here a check
// that returns false is the expected state of the running program, unlike with an INSTALLED entry.
// SEAM(RemoteHooks, doubleClickTime, "500 ms") only tells a reader the default; nothing takes the
// value from this text, so a changed default has to be changed in the line by hand.
#define QOR_SEAM(Type, field, reason) \
    {#Type, #field, nullptr, nullptr, reason, [] { return static_cast<bool>(Access(std::type_identity<Type>{}).field); }},
    static const std::vector<HookRegisterEntry> entries = {QOR_HOOK_REGISTER(QOR_INSTALLED, QOR_WAITING, QOR_SEAM)};
#undef QOR_INSTALLED
#undef QOR_WAITING
#undef QOR_SEAM
    // The vector is built on the first call, guarded by the language against two threads arriving
    // together, and never changes afterwards. Callers may therefore keep the reference, or
    // pointers to single entries, for as long as the program's static objects live.
    return entries;
}

// Built from the same rows as the Access overloads, so a table cannot be reachable for the checks
// and absent from this list, or the other way round. Each record pairs the type's name with the
// header that declares it, as text; no table is touched.
const std::vector<HookRegisterTable>& GetHookRegisterTables() {
// Drops the accessor expression, so it is not even evaluated: TABLE(SctrlOwnerHooks,
// GetSctrlOwnerHooks(), "ui/skin/Sctrl.h") becomes {"SctrlOwnerHooks", "ui/skin/Sctrl.h"}. The
// name is the spelling used in the row. The two platform tables therefore appear without their
// namespace, as StreamResamplerHooks and DialogHelpHooks, which the using lines near the top make
// possible. An accessor expression that contains a comma outside round brackets would be split
// into two arguments; braces do not protect it.
#define QOR_TABLE(Type, expr, header) {#Type, header},
    // One record for each row, in the order of QOR_HOOK_TABLES, which is not the order in which
    // the register's lines follow each other. Use the type name as the key and not the header: a
    // header can occur more than once, as "app/shell/MainFrame.h" does for MainFrameHooks and
    // MainTimerHooks.
    static const std::vector<HookRegisterTable> tables = {QOR_HOOK_TABLES(QOR_TABLE)};
#undef QOR_TABLE
    // The same lifetime as the register's list: filled once, constant from then on, so the
    // reference may be kept.
    return tables;
}

// Hands out the structs that have callable members but are no hook tables, each with its reason.
// The names are text and not types, so the compiler does not notice when a struct is renamed or
// removed; such a row then simply names nothing. They also carry no namespace: "State" or "DC"
// does not say where the struct is declared, so a new struct of the same name elsewhere reads the
// same as the one meant here.
const std::vector<HookRegisterExclusion>& GetHookRegisterExclusions() {
    // The bounds come from the array's own type, so a row added to kExclusions needs no count
    // changed anywhere. The array lies in the unnamed namespace and cannot be named from another
    // source file; this copy, made on the first call, is how its content gets out.
    static const std::vector<HookRegisterExclusion> list(std::begin(kExclusions), std::end(kExclusions));
    // A reference to the one shared copy, so later calls copy nothing.
    return list;
}

// Gives the subsystem numbers 1 to 28 in ascending order. They are the numbers that the S labels
// carry in their text, so the "subsystem 23" of a waiting line can be looked up here. Not every
// number has a label: 17 and 28, for example, are in the list without one. A number found here
// does not mean that no line waits for that subsystem, as 6, 11 and 23 show.
const std::vector<int>& GetBuiltSubsystems() {
    // Copied once from the constexpr array, with the length taken from the array itself, so
    // extending kBuiltSubsystems is enough.
    static const std::vector<int> list(std::begin(kBuiltSubsystems), std::end(kBuiltSubsystems));
    // Constant after the first call, like the other three lists, and valid until the program's
    // static objects are destroyed.
    return list;
}
