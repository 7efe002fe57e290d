// The engine keeps its own copy of the settings it reads while running; these
// move the values between the settings record and the engine after loading and
// before saving.
#pragma once

#include "app/settings/Settings.h"

// The settings that exist in both records, under the same key names.
#define QOR_ENGINE_SETTING_FIELDS(X) \
    X(RamBuffer) \
    X(RealTimeBufferSize) \
    X(TestBuffer) \
    X(StudioBuffer) \
    X(RecordTransferBuffer) \
    X(BufferNumber) \
    X(RecordBufferNumber) \
    X(VIPTracksForBufferUse) \
    X(Resampling_HighQualityFlags) \
    X(Spurenzahl) \
    X(DefaultVIPLength) \
    X(NewVipFlags) \
    X(FadeStartFaktor) \
    X(FadeEndFaktor) \
    X(NormFaktor) \
    X(NormFaktorHotKey) \
    X(ResaAlgorithmus) \
    X(HallAnteil) \
    X(HallDecay) \
    X(HallRaum) \
    X(EchoDelay) \
    X(EchoDecay) \
    X(LowPassCenter) \
    X(BandPassCenter) \
    X(BandPassWidth) \
    X(HighPassCenter) \
    X(UndoLevels) \
    X(PhysicalUndoLevels) \
    X(UndoFlags) \
    X(UndoFunctionFlags) \
    X(RecordLengthTime) \
    X(RecordStartTime) \
    X(CDPauseInSamples) \
    X(VideoHeight) \
    X(ObjectMode) \
    X(ObjectReplaceFlags) \
    X(VisualizerFlags) \
    X(VisualizerTimeOutMuteSendingMillis) \
    X(VisualizerTimeForReturnMillis) \
    X(VisualizerRefreshTimeMillis) \
    X(VisualizerRefreshTimeMillis2) \
    X(CacheReadPageReserve) \
    X(Flags) \
    X(Flags2) \
    X(Flags3) \
    X(Flags4) \
    X(Flags5) \
    X(Flags6) \
    X(Flags7) \
    X(MaxBlockNumber) \
    X(ComparisonicsSegmentMillis) \
    X(MoveThresholdMillis1) \
    X(MoveThresholdMillis2) \
    X(MouseMode) \
    X(MouseModeOld) \
    X(RecordDevice) \
    X(PlayDevice) \
    X(GlobalMidiRecordDevice) \
    X(GlobalMidiPlayDevice) \
    X(WaveMidiSynchOn) \
    X(WaveMidiSynchVelocity) \
    X(MidiRecordOffset) \
    X(MetronomDeviceID) \
    X(APP_PrerollTime) \
    X(RecordSampleRate) \
    X(SyncSMPTEType) \
    X(DitherFlags) \
    X(DitherBits) \
    X(MetronomVolume) \
    X(MetronomPreCount) \
    X(CacheMem8Tracks) \
    X(CacheMem16Tracks) \
    X(CacheMem32Tracks) \
    X(CacheMem64Tracks) \
    X(CachingTime) \
    X(PreloadingTime)

// Copies the loaded settings into the engine (and the page limit into the cache).
void ApplySettingsToEngine(const SettingsRecord& s);
// Takes the engine's current values back before the settings are saved.
void CollectSettingsFromEngine(SettingsRecord& s);
// Before a save: the values the engine changed since they were last handed over
// (bit words bit by bit) go into the record; the rest of the record stays.
void CollectEngineChanges(SettingsRecord& s);
// A run's own setting of the engine's copy (a command-line play that sets the device
// word for the file it plays) is not the user's: it becomes the handed-over state.
void TakeEngineSettingsAsHandedOver();
