// The settings file's values: the one process-wide `SettingsRecord`, the snapshot the
// save compares against, and `LoadAllSettings` / `SaveAllSettings`. The keys of the
// sections Font, Effects, Factors, Special, Record, Sync and the MIDI output device
// flags are read and written here; the sections kept by other parts of the shell
// (paths, skins, crossfades, colours, analysis windows, device tables, menus) plug in
// through `SettingsServices`.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/shell/Qor4App.h"

// One default crossfade (five in the settings record, numbered 0 to 4).
struct CrossFadeCurvePoint {
    int32_t position = 0;
    float value = 0;
    bool operator==(const CrossFadeCurvePoint&) const = default;
};
struct CrossFadeSettings {
    int32_t cfs_InTime = 0, cfs_OutTime = 0, cfs_Offset = 0;
    int16_t cfs_InShape = 0, cfs_OutShape = 0;
    uint32_t cfs_InFlags = 0, cfs_OutFlags = 0, cfs_Flags = 0;
    float cfs_InRatio = 0, cfs_OutRatio = 0;
    std::vector<CrossFadeCurvePoint> cfs_InCurve;
    std::string cfs_InCurveFile;  // at most 29 characters
    std::vector<CrossFadeCurvePoint> cfs_OutCurve;
    std::string cfs_OutCurveFile;  // at most 29 characters
    int32_t cfs_TrackNumber = 0, cfs_TrackOffset = 0;
};

// The settings of one analysis window slot (10 output-feed and 5 input-feed slots).
struct AnalyzerSlotSettings {
    int32_t OsciType = 2;
    uint32_t OsciFlags = 26;  // bit 0: the slot's window is open
    int32_t OsciPeakDecay = 333, OsciPeakMax = 0, OsciPeakMin = -60, OsciPeakHold = 10000;
    int32_t OsciPeakHoldDownDecay = 868, OsciAnalyzerBands = 50;
    uint32_t OsciGridColor = 0xB0B0B0, OsciWaveColor = 0x00FF00, OsciBackColor = 0x000000;
    uint32_t OsciPeakColor0 = 0x00FF00, OsciPeakColor1 = 0x00FFFF, OsciPeakColor2 = 0x0000FF;
    uint32_t OsciRmsColor = 0xFFFFFF;
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    int32_t OsciFftSize = 2048, OsciFftOverlap = 0, OsciFftSmoothingId = -1;
    std::string OsciPalette;  // at most 255 characters
    float OsciRangeXStart = 0.0f, OsciRangeXEnd = 1.0f, OsciRangeYStart = 0.0f, OsciRangeYEnd = 1.0f;
    float OsciReferencePeak = 0.0f;
};

// The colour scheme of the arrangement and the dialogs (Windows colours 0x00BBGGRR).
struct ColourScheme {
    uint32_t ForeGround = 0x41B5F3, BackGround = 0xEED5CA, BackGround2 = 0xA06B5F;
    uint32_t SelectedObjectColor = 0x5050FF, SelectedObjectColor2 = 0x0000FF;
    uint32_t HighlightCrossFadeBackGround = 0x11FFCA, RulerTextColor = 0x000000, Envelopes = 0x000000;
    uint32_t Window = 0xC0C0C0, DlgBackGround = 0xDCDCDC, DlgBackGround2 = 0xE6B4C0;
    uint32_t VIPBackground = 0xA49090, VIPBackground2 = 0xC0B6B6, VIPBackgroundTransparent = 0x000000;
    uint32_t VIPBackgroundCrossFade = 0xDCDCDC, Grid = 0x202020, RubberBands = 0x00FFFF;
    uint32_t PanoramaRubberBands = 0xFFFF00, TimeWindowFont = 0xD2D2D2, TimeWindowBack = 0x000000;
};

// The bit of `Flags` that keeps, from one exit to the next start, whether the
// Transport Console was open (set in the defaults: a first start shows it).
constexpr uint32_t kTransportConsoleOpenFlag = 0x100000u;

struct SettingsRecord {
    // [Effects] (DC-removal processing)
    float RemoveDCThreshold = -90.0f;
    uint8_t RemoveDCStereoSeparate = 1;

    // [Factors] floating-window rectangles and view split
    int32_t TimeWindowLeft = 0, TimeWindowTop = 0, TimeWindowRight = 0, TimeWindowBottom = 0;
    int32_t TransportWindowLeft = 0, TransportWindowTop = 0, TransportWindowRight = 0, TransportWindowBottom = 0;
    int32_t MixerWindowLeft = 0, MixerWindowTop = 0, MixerWindowRight = 0, MixerWindowBottom = 0;
    int32_t SmallMixerWindowLeft = 0, SmallMixerWindowTop = 0, SmallMixerWindowRight = 0, SmallMixerWindowBottom = 0;
    int32_t VerticalViewSplit = 0;
    // scrubbing
    int32_t ScrubbingMode = 0;
    float ScrubbingSpeed = 0;
    // defaults of processing commands
    int32_t FadeStartFaktor = 0, FadeEndFaktor = 0, MixStartFaktor = 0, MixEndFaktor = 0;
    float NormFaktor = 0, NormFaktorHotKey = 0;
    double ResaFaktor = 0;
    int32_t ResaAlgorithmus = 0, ResaDelta = 0;
    int32_t HallAnteil = 0, HallDecay = 0, HallRaum = 0, EchoDelay = 0, EchoDecay = 0;
    int32_t LowPassCenter = 0, HighPassCenter = 0, BandPassCenter = 0, BandPassWidth = 0, PassSelect = 0;
    float PreViewTime = 0;
    int32_t AddSamplesForRemoveUnused = 0, MilliSecondsAfterObject = 0, AlgorithmixDescratcherLatency = 0;
    int32_t RoomSim_DefaultLatencyParameter = 0, RoomSim_DefaultQualityParameter = 0;
    int32_t Resampling_HighQualityFlags = 0, EffectCrossfadeLen = 0;
    // auto-save
    int32_t AutoSaveTime = 0, AutoSaveChanges = 0;
    // buffers and caches (stereo samples)
    int32_t RamBuffer = 0, TestBuffer = 0, StudioBuffer = 0, RecordTransferBuffer = 0, RealTimeBufferSize = 0;
    int32_t BufferNumber = 0, RecordBufferNumber = 0;
    int32_t CacheMem8Tracks = 0, CacheMem16Tracks = 0, CacheMem32Tracks = 0, CacheMem64Tracks = 0;
    int32_t CacheReadPageReserve = 0, VIPTracksForBufferUse = 0, CachingTime = 0, PreloadingTime = 0;
    // recording
    int32_t RecordWhilePlayOffset = 0, RecordLengthTime = 0, RecordStartTime = 0;
    // undo
    int32_t UndoLevels = 0, PhysicalUndoLevels = 0, UndoFlags = 0, UndoFunctionFlags = 0;
    // program flag words
    uint32_t Flags = 0, Flags2 = 0, Flags3 = 0, Flags4 = 0, Flags5 = 0, Flags6 = 0, Flags7 = 0;
    uint32_t NewVSTiFlags = 0, FlagsDsp = 0;
    // the application's option word (`ProgramOptionFlags`), kept from one run to the next
    uint32_t OptionFlags = 0;
    // internal processing resolution chosen by bit 0x40 of Flags: 1 16-bit integer, 2 32-bit float
    int32_t ProcessingFormat = 2;
    // mouse, object and zoom
    int32_t ObjectMode = 0;
    int32_t MouseWheelAction[10] = {};
    int32_t MouseWheelButtonAction[10] = {};
    int32_t ssb_ObjectMoveTimeInSamples[10] = {};
    int32_t StatusStoreFlags = 0, ZoomStatusStoreFlags = 0;
    float ZoomSetup1 = 0, ZoomSetup2 = 0, ZoomSetup3 = 0, ZoomSetup4 = 0, ZoomInOutPoint = 0;
    int32_t NewGridType = 0;
    // dialog and editor memory
    int32_t SourceDestTrackNumber = 0, ObjectEditorID = 0, TrackinfoDlgMode = 0, ObjectReplaceFlags = 0;
    int32_t ObjectReplaceColumns[5] = {};
    int32_t CDMarkerManager_FilterFlags = 0;
    // visualizer link
    int32_t VisualizerFlags = 0, VisualizerTimeOutMuteSendingMillis = 0, VisualizerTimeForReturnMillis = 0;
    int32_t VisualizerRefreshTimeMillis = 0, VisualizerRefreshTimeMillis2 = 0;
    // new projects
    int32_t NewVipFlags = 0, NewVipSampleRate = 0;
    std::string NewVIPMixerSetup;  // at most 103 characters
    int32_t Spurenzahl = 0, VariableSpurenAnzahl = 0, NewVipLengthNumber = 0, DefaultVIPLength = 0;
    // CD
    int32_t CDPauseInSamples = 0, CDAutoTimeOffset = 0, CDImportDriveIndex = 0, StartPauseSamples = 0;
    // transport, video and tools
    int32_t PreRollSamples = 0, PreRollMillis = 0, PostRollMillis = 0, VideoHeight = 0;
    int32_t VisualisationEnabled = 0, TransportFlags = 0, ToolsFlags = 0, ImportFileOffset = 0;

    // [Special] object drawing and mouse modes
    uint32_t ObjectDef1 = 0, ObjectDef2 = 0, DrawModeDef2_1 = 0, DrawModeDef2_2 = 0;
    // the handle sizes of the four draw-mode slots (RecomputeObjectMetrics loads the slots)
    int32_t ObjectMetrics[4][4] = {};
    int32_t MoveThresholdMillis1 = 0, MoveThresholdMillis2 = 0;
    int32_t MouseModeOld = 0, MouseMode = 0, MouseModeP = 0;
    int32_t ComparisonicsSegmentMillis = 0;  // colour-waveform block length in ms
    int32_t MaxBlockNumber = 0;  // page limit of the sample page cache (pages of 262144 bytes)
    // audio devices and ASIO
    int32_t RecordDevice = 0, PlayDevice = 0, AuxDevice1 = 0, AuxDevice2 = 0;
    int32_t WaveFormatQuery = 1;  // [Special] NoWaveFormatQuery, inverted
    std::string AsioDriverName;   // at most 63 characters; empty = no ASIO driver
    int32_t AsioMaxInputChannels = 0, AsioMaxOutputChannels = 0;
    // control surfaces
    int32_t ControlPanel_MidiIn[4] = {}, ControlPanel_MidiOut[4] = {};
    std::string ControlPanel_SetupName[4];  // at most 259 characters each
    int32_t ControlPanel_Flags = 0;
    int32_t DialogsWithFaderGroup_LastFocus[2] = {};
    // MIDI
    int32_t GlobalMidiRecordDevice = 0, GlobalMidiPlayDevice = 0, MidiDisable = 0;
    int32_t WaveMidiSynchOn = 0, WaveMidiSynchVelocity = 0, MidiRecordOffset = 0;
    int32_t MidiTrackDefaultVolumeMode = 0, MidiRecordMode = 0, MidiInDevice = 0, MidiOutDevice = 0;
    // metronome ([Special], the sounds in [Paths])
    int32_t MetronomDeviceID = 0;
    uint8_t MetronomChannel = 0, MetronomNote1 = 0, MetronomNote2 = 0, MetronomVelocity1 = 0, MetronomVelocity2 = 0;
    std::string MetronomWave1, MetronomWave2;  // at most 259 characters
    float MetronomVolume = 0;
    int32_t MetronomPreCount = 0, APP_PrerollTime = 0;
    // Broadcast Wave texts (at most 256, 32, 32, 64 characters)
    std::string BroadcastDescription, BroadcastOriginator, BroadcastOriginatorReference, BroadcastUMID;

    // [Record]
    int32_t HD = 0, RecordSampleRate = 0, Mono = 0, Bit8 = 0, ReadDATMarker = 0;

    // [Sync]
    float DitherBits = 0;
    int32_t DitherFlags = 0;
    float SyncFX = 0;
    double SyncFX2 = 0;
    int32_t SyncSMPTEOffset = 0, SyncSMPTEOffsetCorrection = 0, SyncOutBPM = 0, SyncPreRollFrames = 0, SyncBPM = 0;
    int32_t SyncSMPTEType = 0, SyncMidiIn = 0, SyncSMPTEIn = 0, SyncMidiOut = 0, SyncSMPTEOut = 0, SyncFlags = 0;
    int32_t MMC_MIDI_InputDevice = 0, MMC_MIDI_OutputDevice = 0, MMC_UnitID = 0, MMC_InputID = 0;

    // [Paths] (at most 259 characters each; the time display's font at most 29)
    std::string ImportDirectory, OpenWaveDirectory, HDDirectory, AltHDDirectory, VipDirectory, FTPDirectory;
    std::string RamDirectory, AltRamDirectory, NewVIPBaseDirectory, TempFilePath, VSTPluginsDirectory;
    std::string ProjectFilesDirectory, SessionDirectory, RecordDirectory, MidiProjectName, MidiDirectoryName;
    std::string OutputProjectName, OutputDirectoryName, ExternalProgramName1, ExternalProgramName2;
    std::string MP3EncoderPath, AC3EncoderPath, VormeldPath, DVDAudioPath, CDAudioFileName, TimeWindowFontName;
    // [Skins] by window kind: 0 VIPSkin, 1 MixerSkin, 2 TransportSkin (empty = built-in look)
    std::string Skins[3];
    // The skin names as the file held them before the missing ones were dropped: a
    // dropped name differs from its stored text, so the empty name is written back.
    std::string SkinsAsStored[3];

    // Default crossfades and the crossfade editor ([CrossFade], [CrossFadePrefs])
    uint32_t CrossFadeWord = 0;
    CrossFadeSettings CrossFades[5];
    float CrossFadePrefStep1 = 1, CrossFadePrefStep2 = 10, CrossFadePrefStep3 = 100, CrossFadePrefAbsHZoom = 10;
    int32_t CrossFadePrefHZoom = 30, CrossFadePrefHMinZoom = 5, CrossFadePrefHMaxZoom = 70;
    int32_t CrossFadePrefMoveMode = 0, CrossFadePrefRippleMode = 2, CrossFadePrefFlags = 13;
    // MIDI editor ([Midi])
    int32_t StartQuant = 1536, LengthQuant = 0;
    int32_t MidiDialogLeft = 0, MidiDialogTop = 0, MidiDialogRight = 1, MidiDialogBottom = 1, MidiDialogMaximized = 0;
    int32_t MidiEditorRadix = 6;
    double QuantStrength = 1.0, QuantSwing = 0.5, QuantWindow = 1.0, QuantOffset = 0.0;
    uint8_t QuantNTole = 0;
    int32_t DefOnVelocity = 64, DefOffRelease = 64, MidiEditorFlags = 0x781, MidiEditorNoteLength = 4;
    int32_t MidiEditorTool = 0, MidiCurveTool = 0;
    int32_t MidiCurveSlotId[4] = {0, 1, 4, 77}, MidiCurveSlotState[4] = {1, 0, 0, 0};
    double MidiEditorYZoom = 49.0, MidiDrumEditorYZoom = 13.0;
    // Elastic-audio editor ([AdvPitchShifter], [PitchAndFamily])
    int32_t AdvPitchShifter_bDockVIP = 0, AdvPitchShifter_bSyncVIP = 0;
    int32_t AdvPitchShifter_bObjectZoom = 1, AdvPitchShifter_bShowXGrid = 1;
    int32_t AdvPitchShifter_rcAPSWindow[4] = {0, 0, 1, 1};  // left, top, right, bottom
    int32_t AdvPitchShifter_rcVIPWindow[4] = {0, 0, 1, 1};
    double StandardPitch = 440.0;

    // Colour scheme ([Colors]); the first output slot carries the [Colors_P0] colours.
    ColourScheme Colours;
    // The four time displays ([Factors]): rows and the five fields shown.
    int32_t TimeDisplayRows[4] = {3, 3, 3, 1};
    int32_t TimeEditMap[4][5] = {{0, 1, 2, 3, 8}, {4, 5, 9, 3, 8}, {6, 7, 10, 1, 2}, {0, 1, 2, 3, 0}};
    // Analysis window slots: ten of the output feed, five of the input feed.
    AnalyzerSlotSettings OutputSlots[10];
    AnalyzerSlotSettings InputSlots[5];

    // Not settings: the names new projects get.
    std::string NewWaveProjectName, NewVirtualProjectName;
};

// The synchronisation engine's copy of the [Sync] values; tempo, pre-roll frames and
// device numbers are 16-bit here. `SyncMediaIn` lives only here.
struct SyncStateRecord {
    int32_t SyncSMPTEOffset = 0, SyncSMPTEOffsetCorrection = 0, SyncSMPTEType = 4, SyncFlags = 0;
    int16_t SyncOutBPM = 0, SyncPreRollFrames = 0, SyncBPM = 0;
    int16_t SyncMidiIn = 0, SyncSMPTEIn = 0, SyncMediaIn = 0, SyncMidiOut = 0, SyncSMPTEOut = 0;
    double SyncFX = 0, SyncFX2 = 0;
};

// What the load and save need of the rest of the program. Every member may be left
// empty: counts are then 0 and actions do nothing.
struct SettingsServices {
    // Devices of the platform and the engine.
    std::function<int32_t()> waveOutDeviceCount, waveInDeviceCount;
    std::function<int32_t()> asioOutputCount, asioInputCount;  // held in the engine's global record
    std::function<int32_t()> midiInDeviceCount, midiOutDeviceCount;
    std::function<std::string(int32_t)> midiOutDeviceName;
    std::function<uint32_t(int32_t)> getMidiOutDeviceFlags;
    std::function<void(int32_t, uint32_t)> setMidiOutDeviceFlags;
    // Common-controls version as major * 100 + minor (the Flags2 default); 0 = unknown.
    std::function<int32_t()> comCtlVersion;
    // Desktop right edge and full-screen client size for the window-rectangle defaults.
    std::function<void(int32_t& desktopRight, int32_t& cx, int32_t& cy)> screenMetrics;

    // Switches handed to the device layer and the control library.
    std::function<void(bool)> setDeviceLayerSwitch;
    std::function<void(int32_t)> setKnobModeSwitch;
    std::function<void(int32_t)> setAlphaBlendSwitch;
    std::function<void()> setDenoiser60HzPreset;

    // Floating windows recorded at save.
    std::function<bool()> isTimeDisplayOpen;
    std::function<void()> saveTimeDisplayPlacement;
    std::function<bool()> isTransportConsoleShownOrMarked;
    std::function<bool()> isOutputAnalysisOpen;
    // The open output-feed analysis windows store their state into their slots, and
    // closed ones clear bit 0 of their OsciFlags.
    std::function<void()> refreshVisualisations;
    // The feed whose analysis window was used last: 'P' output, 'R' input, 0 none.
    std::function<char()> recentAnalyzerFeed;
    // Bit 0 of the first default crossfade's CrossFadeFlags (copied into Flags2 at save);
    // empty keeps Flags2's bit as it is.
    std::function<bool()> firstCrossFadeFlag;

    // The sections kept by other parts, in the load order of the settings file.
    std::function<void(CQor4App&)> loadCrossFades;              // default crossfades and CrossFadePrefs
    std::function<void(CQor4App&)> loadColoursAndTimeDisplay;   // colour scheme, time-display layout
    std::function<void(CQor4App&)> loadAnalyzerSlots;           // the 10 output and 5 input slots
    std::function<void(CQor4App&)> loadPaths;                   // [Paths]; locks (and may empty) the temporary folder
    std::function<void(CQor4App&)> loadSkins;
    std::function<void(CQor4App&)> loadDeviceTables;            // output and input device tables
    std::function<void(CQor4App&)> loadProgramPaths;            // encoder and program paths
    std::function<void(CQor4App&)> loadRecentFormatFolders;
    std::function<void(CQor4App&)> loadMidiEditorAndPitch;      // [Midi] editor keys, AdvPitchShifter, PitchAndFamily
    std::function<void(CQor4App&)> takeOtherSnapshots;          // the other parts' "as loaded" copies
    std::function<void(CQor4App&)> saveOtherSections;           // their changed keys and always-written keys
    std::function<void(CQor4App&)> saveDeviceTables;
    std::function<void(CQor4App&)> saveMenuConfiguration;       // into the "_TB.ini" file
};

// The process-wide record, its snapshot, the sync state and the services.
SettingsRecord& GetSettings();
SettingsRecord& GetSettingsSnapshot();
SyncStateRecord& GetSyncState();
SettingsServices& GetSettingsServices();

// The engine defaults of the keys of these sections (what engine start-up puts into
// the record before the load); the metronome sounds are built from `programFolder`.
void FillEngineDefaultSettings(SettingsRecord& s, const std::string& programFolder);

// Sets the four object-drawing metric sets from the object-definition words.
void RecomputeObjectMetrics(SettingsRecord& s);

// Reads every section in the fixed order, applies the checks, and takes the snapshot.
void LoadAllSettings(const char* fontSection, FontDescription& font);
// Writes the option table, the changed font keys, every changed key and the keys
// written at every save.
void SaveAllSettings(const char* fontSection, const FontDescription& font, const FontDescription& fontAsLoaded);

// The same over explicit objects (tests and callers with their own records).
void LoadAllSettingsInto(CQor4App& app, const SettingsServices& sv, SettingsRecord& s, SettingsRecord& snap,
                         SyncStateRecord& sync, const char* fontSection, FontDescription& font);
void SaveAllSettingsFrom(CQor4App& app, const SettingsServices& sv, SettingsRecord& s, const SettingsRecord& snap,
                         SyncStateRecord& sync, const char* fontSection, const FontDescription& font,
                         const FontDescription& fontAsLoaded);
