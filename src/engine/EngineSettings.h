// The engine's process-wide settings: start-up defaults set by InitEngine and
// replaced from the settings file by the application (keys in comments).
#pragma once

#include <cstdint>
#include <string>

struct EngineSettings {
    // Section Factors
    int32_t RamBuffer = 8192, RealTimeBufferSize = 8192, TestBuffer = 32384, StudioBuffer = 16384;
    int32_t RecordTransferBuffer = 32384, BufferNumber = 4, RecordBufferNumber = 2;
    int32_t VIPTracksForBufferUse = 0, Resampling_HighQualityFlags = 0;
    int32_t Spurenzahl = 2, DefaultVIPLength = 74, NewVipFlags = 0x14084;
    int32_t FadeStartFaktor = 100, FadeEndFaktor = 100;
    float NormFaktor = 100.0f, NormFaktorHotKey = 100.0f;
    int32_t ResaAlgorithmus = 1, HallAnteil = 80, HallDecay = 100, HallRaum = 100, EchoDelay = 300, EchoDecay = 80;
    int32_t LowPassCenter = 4000, BandPassCenter = 2000, BandPassWidth = 1000, HighPassCenter = 1000;
    int32_t UndoLevels = 20, PhysicalUndoLevels = 10, UndoFlags = 0x23, UndoFunctionFlags = 0;
    int32_t RecordLengthTime = 3600000, RecordStartTime = 43200, CDPauseInSamples = 88200, VideoHeight = 50;
    int32_t ObjectMode = 1, ObjectReplaceFlags = 1024, ObjectReplaceColumns[5] = {100, 100, 100, 100, 200};
    int32_t VisualizerFlags = 35, VisualizerTimeOutMuteSendingMillis = 1000, VisualizerTimeForReturnMillis = 1000;
    int32_t VisualizerRefreshTimeMillis = 100, VisualizerRefreshTimeMillis2 = 500, CacheReadPageReserve = 40;
    int32_t MouseWheelAction[10] = {1, 4, 2, 5};
    int32_t MouseWheelButtonAction[10] = {100};
    int32_t ObjectMoveTimeInSamples[10] = {4410, 8820, 22050, 44100, 44, 88, 441, 882, 1000, 2000};
    uint32_t Flags = 0, Flags2 = 0, Flags3 = 0, Flags4 = 0x40000, Flags5 = 0, Flags6 = 0, Flags7 = 0;
    // Section Special
    int32_t MaxBlockNumber = 8;
    // The colour waveforms' segment (block) length in milliseconds, 10 to 10000.
    int32_t ComparisonicsSegmentMillis = 50;
    // The read-ahead play cache (section Factors): memory classes by track count (set
    // from the machine's memory at start-up), seconds cached, prefill percentage.
    int32_t CacheMem8Tracks = 0, CacheMem16Tracks = 0, CacheMem32Tracks = 0, CacheMem64Tracks = 0;
    int32_t CachingTime = 6, PreloadingTime = 0;
    int32_t ObjectDef1 = 0x5063653, ObjectDef2 = 0x81012, DrawModeDef2_1 = 6, DrawModeDef2_2 = 2;
    int32_t MoveThresholdMillis1 = 200, MoveThresholdMillis2 = 200, MouseMode = 6, MouseModeOld = 0;
    int32_t RecordDevice = 0, RecordDevice2 = -1, PlayDevice = 0, PlayDevice2 = -1;
    int32_t GlobalMidiRecordDevice = 0, GlobalMidiPlayDevice = 0;
    int32_t WaveMidiSynchOn = 1, WaveMidiSynchVelocity = 50, MidiRecordOffset = 0;
    int32_t MetronomDeviceID = 0, MetronomChannel = 9, MetronomNote1 = 37, MetronomNote2 = 37;
    int32_t MetronomVelocity1 = 127, MetronomVelocity2 = 64, APP_PrerollTime = 5;
    // Section Record / Sync
    int32_t RecordSampleRate = 44100, Record8Bit = 0, RecordMono = 2, SyncSMPTEType = 4, DitherFlags = 3;
    float DitherBits = 0.5f;
    // Section Paths
    float MetronomVolume = 1.0f;
    int32_t MetronomPreCount = 0, PrerollTime = 5;
    std::string TempFilePath, ProgramFolder, NewVIPBaseDirectory, ProjectFilesDirectory, FTPDirectory;
    std::string ImportDirectory, OpenWaveDirectory, HDDirectory, AltHDDirectory, VipDirectory, RecordDirectory;
    std::string RamDirectory, AltRamDirectory, VormeldPath, DVDAudioPath, MetronomWave1, MetronomWave2;
    std::string AC3EncoderPath, MP3EncoderPath;
    // Without settings keys
    int32_t SmpteFramesPerSecond = 25, SilenceThreshold = -30, SilenceMinLength = 500;
    float TuningFrequency = 440.0f;
    int32_t DisableAsymmetricWaveform = 0;  // section Setup: symmetric peak data
    int32_t NoWriteMode = 0;   // the engine writes no sample file headers
    int32_t ShuttingDown = 0;  // set while the program ends
    // Recording: the punch crossfade (ms) and how often live takes grow (in sixteenths of blocks).
    int32_t PunchCrossfadeMs = 10, RecordRefresh = 1;
};

EngineSettings& GetEngineSettings();
void ResetEngineSettings();
