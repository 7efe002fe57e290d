// Load and save of the settings file. One list of keys per group serves both
// directions: loading reads each key with its form and default; saving writes a key
// when its value differs from the value it had at the end of the load (so keys the
// user edited by hand keep their text) or when the key is written at every save.
#include "app/settings/Settings.h"

#include "app/shell/LogonRestart.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "app/settings/Options.h"
#include "app/settings/SettingsColours.h"
#include "app/settings/SettingsExport.h"
#include "app/settings/SettingsIo.h"
#include "app/settings/SettingsPaths.h"
#include "audio/devices/AsioDriver.h"
#include "engine/EngineSettings.h"
#include "platform/os/files/File.h"
#include "platform/os/files/Profile.h"
#include "storage/wave/Broadcast.h"
#include "ui/custom/SurfaceIni.h"
#include "ui/widgets/ShellColours.h"
#include "view/arrangement/DrawModes.h"

using namespace settings_io;

namespace {

// The program's one live record. FillEngineDefaultSettings has to prepare it before
// LoadAllSettings runs, because many keys fall back to the value the member already holds. After
// the load the rest of the program works on it through GetSettings, and SaveAllSettings compares
// it member by member with g_snapshot to find the keys to write.
SettingsRecord g_settings;
// Copy of the record taken as the last part of a load, after all limits and forced bits. The save
// takes it as const, so it goes on holding the loaded state and not the state of the latest save.
SettingsRecord g_snapshot;
// The sync engine's own copy of the [Sync] values. SyncToState fills it on load and SyncFromState
// brings it back before a save. SyncMediaIn lives only here and has no member in the record.
SyncStateRecord g_syncState;
// Hooks through which the load and save reach windows, devices and other modules. Those called
// directly in this file are tested first, so an unset hook skips its step.
SettingsServices g_services;

// The key lists take the record and, for the save, its snapshot; K binds a member of both.
#define K(fn, sec, key, m, ...) io.fn(sec, key, s.m, o.m, __VA_ARGS__)

constexpr const char* F = "Factors";
constexpr const char* SP = "Special";

// Values above `limit` (compared unsigned, so negative ones too) become `limit`;
// values below `low` become `low`.
void LimitCount(int32_t& v, uint32_t limit, int32_t low) {
    // The order of the two tests decides what a negative count gives. With limit 10 and low 2, -1
    // compares as 4294967295 and becomes 10, while 0 and 1 pass this line and are raised to 2 by
    // the next. With the lines swapped, -1 would give 2.
    if (static_cast<uint32_t>(v) > limit) v = static_cast<int32_t>(limit);
    if (v < low) v = low;
}

// A device index at or beyond the number of devices becomes that number - 1.
void LimitDevice(int32_t& v, int32_t count) {
    // With 3 devices a stored 5 becomes 2. With no device at all index 0 becomes -1, so users of
    // these members must expect -1. An index that is already negative stays as it is.
    if (v >= count) v = count - 1;
}

// Step 3 of the load: window rectangles, scrubbing, processing defaults, object and
// draw-mode words, mouse modes, the page-cache limit.
void KeysWindowsAndProcessing(Io& io, const SettingsServices& sv, SettingsRecord& s, const SettingsRecord& o) {
    int32_t right = 1024, cx = 1024, cy = 740;
    // The screen is asked only on load, because only there do the defaults count; a save compares
    // values with the snapshot. Without the hook the fallback figures above give a time window
    // from 804 to 1014 across, and a transport window from 605 to 740 down.
    if (io.load && sv.screenMetrics) sv.screenMetrics(right, cx, cy);
    K(Int, F, "TimeWindowLeft", TimeWindowLeft, right - 220);
    K(Int, F, "TimeWindowTop", TimeWindowTop, 22);
    K(Int, F, "TimeWindowRight", TimeWindowRight, right - 10);
    K(Int, F, "TimeWindowBottom", TimeWindowBottom, 86);
    // A left edge of -1 means no stored placement: a fresh start opens the console
    // beside the main frame's lower right corner, wherever the frame stands.
    K(Int, F, "TransportWindowLeft", TransportWindowLeft, -1);
    K(Int, F, "TransportWindowTop", TransportWindowTop, cy - 135);
    K(Int, F, "TransportWindowRight", TransportWindowRight, cx);
    K(Int, F, "TransportWindowBottom", TransportWindowBottom, cy);
    K(Int, F, "MixerWindowLeft", MixerWindowLeft, 10);
    K(Int, F, "MixerWindowTop", MixerWindowTop, 10);
    K(Int, F, "MixerWindowRight", MixerWindowRight, 650);
    K(Int, F, "MixerWindowBottom", MixerWindowBottom, 490);
    K(Int, F, "SmallMixerWindowLeft", SmallMixerWindowLeft, 10);
    K(Int, F, "SmallMixerWindowTop", SmallMixerWindowTop, 10);
    K(Int, F, "SmallMixerWindowRight", SmallMixerWindowRight, 650);
    K(Int, F, "SmallMixerWindowBottom", SmallMixerWindowBottom, 490);
    K(Int, F, "VerticalViewSplit", VerticalViewSplit, 50);
    K(Int, F, "ScrubbingMode", ScrubbingMode, 3);
    K(Real, F, "ScrubbingSpeed", ScrubbingSpeed, 0.125);

    // Passing the member itself as the default means that a missing key keeps what the record held
    // before the load, here the 100 set by FillEngineDefaultSettings. The same holds for every key
    // below whose default is written as s.something.
    K(Int, F, "FadeStartFaktor", FadeStartFaktor, s.FadeStartFaktor);
    K(Int, F, "FadeEndFaktor", FadeEndFaktor, s.FadeEndFaktor);
    K(Int, F, "MixStartFaktor", MixStartFaktor, s.MixStartFaktor);
    K(Int, F, "MixEndFaktor", MixEndFaktor, s.MixEndFaktor);
    K(RealText, F, "NormFaktor", NormFaktor, "100.0");
    K(RealText, F, "NormFaktorHotKey", NormFaktorHotKey, "100.0");
    K(RealText, F, "ResaFaktor", ResaFaktor, "1.0");
    K(Int, F, "ResaAlgorithmus", ResaAlgorithmus, s.ResaAlgorithmus);
    K(Int, F, "ResaDelta", ResaDelta, s.ResaDelta);
    K(Int, F, "HallAnteil", HallAnteil, s.HallAnteil);
    K(Int, F, "HallDecay", HallDecay, s.HallDecay);
    K(Int, F, "HallRaum", HallRaum, s.HallRaum);
    K(Int, F, "EchoDelay", EchoDelay, s.EchoDelay);
    K(Int, F, "EchoDecay", EchoDecay, s.EchoDecay);
    K(Int, F, "LowPassCenter", LowPassCenter, s.LowPassCenter);
    K(Int, F, "HighPassCenter", HighPassCenter, s.HighPassCenter);
    K(Int, F, "BandPassCenter", BandPassCenter, s.BandPassCenter);
    K(Int, F, "BandPassWidth", BandPassWidth, s.BandPassWidth);
    K(Int, F, "PassSelect", PassSelect, s.PassSelect);
    K(IntText, F, "AddSamplesForRemoveUnused", AddSamplesForRemoveUnused, 22050);
    K(IntText, F, "MilliSecondsAfterObject", MilliSecondsAfterObject, 5000);
    K(IntText, F, "AlgorithmixDescratcherLatency", AlgorithmixDescratcherLatency, 14336);
    K(IntText, F, "RoomSim_DefaultLatencyParameter", RoomSim_DefaultLatencyParameter, 0);
    K(IntText, F, "RoomSim_DefaultQualityParameter", RoomSim_DefaultQualityParameter, 0);
    K(IntText, F, "Resampling_HighQualityFlags", Resampling_HighQualityFlags, 5);

    // The draw-mode words: a stored text that is no number gives the word's default.
    auto drawWord = [&io](const char* key, uint32_t& m, const uint32_t& old, uint32_t def) {
        // LongString is given a signed value and a default as text, so the unsigned word travels
        // through a signed copy. The bits survive the round trip: 0x80000000 is handed over as
        // -2147483648 and cast back to the same word. The default comes from the draw-mode tables,
        // not from the record.
        int32_t v = static_cast<int32_t>(m);
        const int32_t was = static_cast<int32_t>(old);
        io.LongString(SP, key, v, was, std::to_string(static_cast<int32_t>(def)).c_str());
        m = static_cast<uint32_t>(v);
    };
    drawWord("ObjectDef1", s.ObjectDef1, o.ObjectDef1, kDrawModeDefaultA[0]);
    drawWord("ObjectDef2", s.ObjectDef2, o.ObjectDef2, kDrawModeDefaultA[1]);
    drawWord("DrawModeDef2_1", s.DrawModeDef2_1, o.DrawModeDef2_1, kDrawModeDefaultB[0]);
    drawWord("DrawModeDef2_2", s.DrawModeDef2_2, o.DrawModeDef2_2, kDrawModeDefaultB[1]);
    K(Int, SP, "MoveThresholdMillis1", MoveThresholdMillis1, s.MoveThresholdMillis1);
    K(Int, SP, "MoveThresholdMillis2", MoveThresholdMillis2, s.MoveThresholdMillis2);
    // Has to follow the four draw-mode words and both move thresholds, since all six go into the
    // draw-mode table from which the metrics are copied. Called earlier, it would build the
    // metrics from the values held before the load.
    if (io.load) RecomputeObjectMetrics(s);
    K(Int, SP, "MouseModeOld", MouseModeOld, s.MouseModeOld);
    K(Int, SP, "MouseMode", MouseMode, s.MouseMode);
    if (io.load)
        s.MouseModeP = 1;  // not read: every start begins in mode 1
    else
        K(Int, SP, "MouseModeP", MouseModeP, 1);
    K(Int, SP, "MaxBlockNumber", MaxBlockNumber, 15, kReadOnly);
    K(Int, SP, "ComparisonicsSegmentMillis", ComparisonicsSegmentMillis, 50);
    // Limits are applied on load only, so the snapshot already holds the limited value. A stored 5
    // runs as 10, and since record and snapshot agree, the save sees no change and leaves the text
    // in the file alone.
    if (io.load) s.ComparisonicsSegmentMillis = std::clamp(s.ComparisonicsSegmentMillis, 10, 10000);
    if (io.load && s.MaxBlockNumber < 1) s.MaxBlockNumber = 1;  // a cache without pages cannot page
}

// Step 4: preview, auto-save, buffers, record times, undo, flag words, object mode,
// the switches handed on, Flags, the mouse-wheel actions.
void KeysBuffersAndFlags(Io& io, CQor4App& app, const SettingsServices& sv, SettingsRecord& s,
                         const SettingsRecord& o) {
    K(RealText, F, "PreViewTime", PreViewTime, "4");
    K(LongString, F, "AutoSaveTime", AutoSaveTime, "10");
    K(LongString, F, "AutoSaveChanges", AutoSaveChanges, "0");
    K(LongString, F, "RamBuffer", RamBuffer, "4000");
    K(LongString, F, "TestBuffer", TestBuffer, "1000");
    K(LongString, F, "StudioBuffer", StudioBuffer, "4000");
    K(Int, F, "RecordTransferBuffer", RecordTransferBuffer, 16384);
    K(LongString, F, "RealTimeBufferSize", RealTimeBufferSize, "8000");
    K(Int, F, "BufferNumber", BufferNumber, 4);
    K(Int, F, "RecordBufferNumber", RecordBufferNumber, 2);
    if (io.load) {
        // Block sizes below 16 frames and rings of fewer than two buffers cannot play;
        // at most 10 buffers (compared unsigned, so negative counts give 10).
        for (int32_t* size : {&s.RamBuffer, &s.TestBuffer, &s.StudioBuffer, &s.RealTimeBufferSize})
            if (*size < 16) *size = 16;
        // A stored 1 gives 2 buffers and a stored 12 gives 10. The audio code can therefore count
        // on 2 to 10 buffers after every load, for playing here and for recording in the next
        // line.
        LimitCount(s.BufferNumber, 10, 2);
        LimitCount(s.RecordBufferNumber, 10, 2);
    }
    K(Int, F, "CacheMem8Tracks", CacheMem8Tracks, s.CacheMem8Tracks);
    K(Int, F, "CacheMem16Tracks", CacheMem16Tracks, s.CacheMem16Tracks);
    K(Int, F, "CacheMem32Tracks", CacheMem32Tracks, s.CacheMem32Tracks);
    K(Int, F, "CacheMem64Tracks", CacheMem64Tracks, s.CacheMem64Tracks);
    K(Int, F, "CacheReadPageReserve", CacheReadPageReserve, s.CacheReadPageReserve);
    K(Int, F, "VIPTracksForBufferUse", VIPTracksForBufferUse, 0);
    K(Int, F, "CachingTime", CachingTime, 6);
    K(Int, F, "PreloadingTime", PreloadingTime, 0);
    K(Int, F, "RecordWhilePlayOffset", RecordWhilePlayOffset, 0);
    K(Int, F, "RecordLengthTime", RecordLengthTime, s.RecordLengthTime);
    K(Int, F, "RecordStartTime", RecordStartTime, s.RecordStartTime);
    K(Int, F, "UndoLevels", UndoLevels, s.UndoLevels);
    K(Int, F, "PhysicalUndoLevels", PhysicalUndoLevels, s.PhysicalUndoLevels);
    K(Int, F, "UndoFlags", UndoFlags, 35);
    // -1 sets all 32 bits, so without a stored key every function flag is on.
    K(LongString, F, "UndoFunctionFlags", UndoFunctionFlags, "-1");

    // The default depends on the common controls version: 8 from version 471 on, 0 below it.
    // Flags2 must be read before ObjectMode and before the switches further down, which test its
    // bits.
    K(IntText, F, "Flags2", Flags2, Count(sv.comCtlVersion) >= 471 ? 8u : 0u);
    K(IntText, F, "Flags3", Flags3, 2u);
    K(IntText, F, "Flags4", Flags4, 0x40000u);
    K(IntText, F, "Flags5", Flags5, 0x68000u);
    K(IntText, F, "Flags6", Flags6, 0x20000000u);
    K(IntText, F, "Flags7", Flags7, 32u);
    K(IntText, F, "NewVSTiFlags", NewVSTiFlags, 0u);
    K(IntText, F, "FlagsDsp", FlagsDsp, 160u);
    K(IntText, F, "ProgramOptionFlags", OptionFlags, 0u);
    // The running program uses the global ProgramOptionFlags, while the record only carries the
    // value to and from the file in OptionFlags. The save copies the global back before it writes
    // the keys, so both copies have to stay in place.
    if (io.load) ProgramOptionFlags = s.OptionFlags;
    if (io.load) {
        // The [Setup] switch has the last word over this bit, in both directions: whatever Flags4
        // had stored for 0x100000 is replaced at each load. It must come after Flags4 is read, or
        // the stored word would overwrite it again.
        if (app.GetProfileInt("Setup", "NoMuteSoloFades", 0))
            s.Flags4 |= 0x100000;
        else
            s.Flags4 &= ~0x100000u;
    }
    // Bit 0 of Flags2 is a second record of object mode 0x40, kept up to date by the save. If the
    // ObjectMode key is missing, a set bit restores 0x40; otherwise the prepared value stays,
    // which is 1 after FillEngineDefaultSettings.
    K(IntText, F, "ObjectMode", ObjectMode, (s.Flags2 & 0x1) ? 0x40 : s.ObjectMode);
    // Hands single bits to the modules that act on them. The knob and alpha-blend switches are
    // inverted, so a set bit gives 0: the default Flags6 of 0x20000000 passes 0 to
    // setAlphaBlendSwitch, and the default Flags4 of 0x40000 passes 1 to setKnobModeSwitch. The
    // RunFlags bit is only ever set here, not cleared.
    if (io.load) {
        if (sv.setDeviceLayerSwitch) sv.setDeviceLayerSwitch((s.Flags2 & 0x2000000) != 0);
        if (sv.setKnobModeSwitch) sv.setKnobModeSwitch((s.Flags4 & 0x200) ? 0 : 1);
        if (sv.setAlphaBlendSwitch) sv.setAlphaBlendSwitch((s.Flags6 & 0x20000000) ? 0 : 1);
        if (s.Flags3 & 0x2) RunFlags |= 0x4;
    }
    K(IntText, F, "Flags", Flags, 0x24108C03u);
    if (io.load) {
        // These three bits are on after every load, whatever the file says: the default 0x24108C03
        // becomes 0x24108D83. Because the snapshot is taken later, forcing them does not count as
        // a change. ProcessingFormat has no key of its own and follows from bit 0x40, which is
        // clear in the default, giving 2.
        s.Flags |= 0x80 | 0x100 | 0x800;
        s.ProcessingFormat = (s.Flags & 0x40) ? 1 : 2;
    }
    char key[64];
    for (int i = 0; i < 10; ++i) {
        // The key text lives in one stack buffer that the next pass overwrites, so the name is
        // good only for the duration of the call below.
        std::snprintf(key, sizeof key, "MouseWheelAction%d", i);
        K(IntText, F, key, MouseWheelAction[i], s.MouseWheelAction[i]);
    }
    for (int i = 0; i < 10; ++i) {
        std::snprintf(key, sizeof key, "MouseWheelButtonAction%d", i);
        K(IntText, F, key, MouseWheelButtonAction[i], s.MouseWheelButtonAction[i], kReadOnly);
    }
}

// Step 7: dialog modes, store flags, visualizer timing, object replace, new-project
// and CD defaults, object move times, pre-roll, video height.
void KeysDialogsAndProjects(Io& io, SettingsRecord& s, const SettingsRecord& o) {
    K(IntText, F, "SourceDestTrackNumber", SourceDestTrackNumber, 1);
    K(IntText, F, "ObjectEditorID", ObjectEditorID, 0);
    K(IntText, F, "TrackinfoDlgMode", TrackinfoDlgMode, 0);
    K(IntText, F, "StatusStoreFlags", StatusStoreFlags, 0xF000);
    K(IntText, F, "ZoomStatusStoreFlags", ZoomStatusStoreFlags, 0x1000);
    K(IntText, F, "VisualizerFlags", VisualizerFlags, s.VisualizerFlags);
    K(IntText, F, "VisualizerTimeOutMuteSendingMillis", VisualizerTimeOutMuteSendingMillis,
      s.VisualizerTimeOutMuteSendingMillis);
    K(IntText, F, "VisualizerTimeForReturnMillis", VisualizerTimeForReturnMillis, s.VisualizerTimeForReturnMillis);
    K(IntText, F, "VisualizerRefreshTimeMillis", VisualizerRefreshTimeMillis, s.VisualizerRefreshTimeMillis);
    K(IntText, F, "VisualizerRefreshTimeMillis2", VisualizerRefreshTimeMillis2, s.VisualizerRefreshTimeMillis2);
    K(IntText, F, "ObjectReplaceFlags", ObjectReplaceFlags, s.ObjectReplaceFlags);
    char key[64];
    for (int i = 0; i < 5; ++i) {
        std::snprintf(key, sizeof key, "ObjectReplaceColumns%d", i);
        K(IntText, F, key, ObjectReplaceColumns[i], s.ObjectReplaceColumns[i]);
    }
    K(IntText, F, "NewVipFlags", NewVipFlags, s.NewVipFlags);
    K(IntText, F, "NewVipSampleRate", NewVipSampleRate, 44100);
    K(String, F, "NewVIPMixerSetup", NewVIPMixerSetup, s.NewVIPMixerSetup.c_str(), 103);
    K(IntText, F, "CDPauseInSamples", CDPauseInSamples, s.CDPauseInSamples);
    K(IntText, F, "CDAutoTimeOffset", CDAutoTimeOffset, s.CDAutoTimeOffset);
    K(IntText, F, "CDImportDriveIndex", CDImportDriveIndex, s.CDImportDriveIndex);
    K(IntText, F, "StartPauseSamples", StartPauseSamples, 88200);
    for (int i = 0; i < 10; ++i) {
        std::snprintf(key, sizeof key, "ssb_ObjectMoveTimeInSamples%d", i);
        K(IntText, F, key, ssb_ObjectMoveTimeInSamples[i], s.ssb_ObjectMoveTimeInSamples[i]);
    }
    K(IntText, F, "PreRollSamples", PreRollSamples, 88200, kReadOnly);
    // samples * 1000 / 44100, rounded half up
    int64_t scaled = static_cast<int64_t>(s.PreRollSamples) * 1000 * 2 + 44100;
    // PreRollSamples supplies the default for PreRollMillis: 88200 samples give 176444100 / 88200
    // = 2000 ms, 23 samples give 1 and 22 give 0. C++ division cuts toward zero, so the negative
    // branch rounds down by hand: -100 samples are -2.27 ms and give -2. The sum is 64 bits wide
    // because samples * 2000 leaves 32 bits at about 24 seconds of audio.
    int64_t ms = scaled >= 0 ? scaled / 88200 : -((-scaled + 88199) / 88200);
    K(IntText, F, "PreRollMillis", PreRollMillis, static_cast<int32_t>(ms));
    // The default is the pre-roll just read, so this line must stay after it. With
    // PreRollMillis=3000 in the file and no PostRollMillis, both become 3000.
    K(IntText, F, "PostRollMillis", PostRollMillis, s.PreRollMillis);
    K(IntText, F, "VideoHeight", VideoHeight, 50);
}

// Step 9: transport and tools bits, track counts, new-project length, grid type.
void KeysTransportAndTracks(Io& io, SettingsRecord& s, const SettingsRecord& o) {
    K(IntText, F, "TransportFlags", TransportFlags, 0);
    K(IntText, F, "ToolsFlags", ToolsFlags, 1);
    K(Int, F, "Spurenzahl", Spurenzahl, s.Spurenzahl);
    K(Int, F, "VariableSpurenAnzahl", VariableSpurenAnzahl, 16);
    K(Int, F, "NewVipLengthNumber", NewVipLengthNumber, s.NewVipLengthNumber);
    K(Int, F, "DefaultVIPLength", DefaultVIPLength, s.DefaultVIPLength);
    K(Int, F, "NewGridType", NewGridType, 2);
    K(Int, F, "ImportFileOffset", ImportFileOffset, 44);
}

// Step 12: audio devices with their limits, the WDM and format-query switches, ASIO.
void KeysAudioDevices(Io& io, CQor4App& app, const SettingsServices& sv, SettingsRecord& s,
                      const SettingsRecord& o) {
    // Wave and ASIO devices are limited as one common range. With 2 wave inputs and 1 ASIO input
    // the count is 3 and a stored RecordDevice of 5 becomes 2. The aux devices are limited by the
    // outputs, like the play device.
    const int32_t inputs = Count(sv.waveInDeviceCount) + Count(sv.asioInputCount);
    const int32_t outputs = Count(sv.waveOutDeviceCount) + Count(sv.asioOutputCount);
    K(Int, SP, "RecordDevice", RecordDevice, 0);
    if (io.load) LimitDevice(s.RecordDevice, inputs);
    K(Int, SP, "PlayDevice", PlayDevice, 0);
    if (io.load) LimitDevice(s.PlayDevice, outputs);
    K(Int, SP, "AuxDevice1", AuxDevice1, 0);
    if (io.load) LimitDevice(s.AuxDevice1, outputs);
    K(Int, SP, "AuxDevice2", AuxDevice2, 0);
    if (io.load) LimitDevice(s.AuxDevice2, outputs);
    if (io.load) {
        // Works in one direction only: the switch can clear bit 0x4000, but without it the stored
        // bit stays. Flags4 must already have been read, which is why the audio devices come after
        // the flag words in the load.
        if (app.GetProfileInt("Setup", "NoWDMOpen", 0)) s.Flags4 &= ~0x4000u;
        // The key is phrased as a negative, the member as a positive: a missing key or 0 gives
        // WaveFormatQuery 1. No key list writes it, so it is set anew from the file at each load.
        s.WaveFormatQuery = app.GetProfileInt(SP, "NoWaveFormatQuery", 0) ? 0 : 1;
        // The file spells "no driver" as None, while the record uses an empty string, and both
        // directions translate. The name is read and written directly instead of through K, so it
        // is cut to 63 characters here and written at every save, changed or not.
        std::string name = app.GetProfileString(SP, "AsioDriverName",
                                                s.AsioDriverName.empty() ? "None" : s.AsioDriverName.c_str());
        if (name.size() > 63) name.resize(63);
        s.AsioDriverName = name == "None" ? std::string() : name;
    } else {
        app.WriteProfileString(SP, "AsioDriverName", s.AsioDriverName.empty() ? "None" : s.AsioDriverName.c_str());
    }
    K(Int, SP, "AsioMaxInputChannels", AsioMaxInputChannels, 8);
    K(Int, SP, "AsioMaxOutputChannels", AsioMaxOutputChannels, 8);
}

// Step 13 (first half): control surfaces, fader-group focus, global MIDI devices,
// the MIDI output device flags, the metronome, MIDI in/out devices.
void KeysControlSurfacesAndMidi(Io& io, CQor4App& app, const SettingsServices& sv, SettingsRecord& s,
                                const SettingsRecord& o) {
    char key[64];
    for (int i = 0; i < 4; ++i) {
        // Keys count from 1 and the arrays from 0: ControlPanel_MidiIn[0] is stored as
        // ControlPanel_MidiIn_1. The fader-group keys below count from 0 instead, so the two
        // patterns must not be unified without losing stored values.
        std::snprintf(key, sizeof key, "ControlPanel_MidiIn_%d", i + 1);
        K(Int, SP, key, ControlPanel_MidiIn[i], 0);
    }
    for (int i = 0; i < 4; ++i) {
        std::snprintf(key, sizeof key, "ControlPanel_MidiOut_%d", i + 1);
        K(Int, SP, key, ControlPanel_MidiOut[i], 0);
    }
    for (int i = 0; i < 4; ++i) {
        std::snprintf(key, sizeof key, "ControlPanel_SetupName%d", i + 1);
        K(String, SP, key, ControlPanel_SetupName[i], "", 259);
    }
    K(Int, SP, "ControlPanel_Flags", ControlPanel_Flags, 0);
    for (int i = 0; i < 2; ++i) {
        std::snprintf(key, sizeof key, "DialogsWithFaderGroup%d_LastFocus", i);
        K(Int, SP, key, DialogsWithFaderGroup_LastFocus[i], 0);
    }
    const int32_t midiOuts = Count(sv.midiOutDeviceCount);
    K(Int, SP, "GlobalMidiRecordDevice", GlobalMidiRecordDevice, 0);
    K(Int, SP, "GlobalMidiPlayDevice", GlobalMidiPlayDevice, 0);
    // On a machine without MIDI outputs a missing key gives 1, on others 0. A stored value wins in
    // both cases, even if outputs have come or gone since.
    K(Int, SP, "MidiDisable", MidiDisable, midiOuts == 0 ? 1 : 0);
    K(Int, SP, "WaveMidiSynchOn", WaveMidiSynchOn, 1);
    K(IntText, SP, "WaveMidiSynchVelocity", WaveMidiSynchVelocity, 50);
    K(IntText, SP, "MidiRecordOffset", MidiRecordOffset, 0);
    K(IntText, SP, "MidiTrackDefaultVolumeMode", MidiTrackDefaultVolumeMode, 0);
    K(IntText, SP, "MidiRecordMode", MidiRecordMode, 0);

    // MIDI output device flags, by device name (written at every save).
    for (int32_t n = 0; n < 128; ++n) {
        char outKey[16], flagKey[16];
        // %02d sets a least width, not a fixed one: the names run from out00 to out99 and then
        // out100 to out127, which fits the 16 bytes.
        std::snprintf(outKey, sizeof outKey, "out%02d", static_cast<int>(n));
        std::snprintf(flagKey, sizeof flagKey, "flag%02d", static_cast<int>(n));
        if (io.load) {
            std::string name = app.GetProfileString("Midi", outKey, "");
            uint32_t flags = static_cast<uint32_t>(app.GetProfileIntEx("Midi", flagKey, 0, nullptr));
            // The slot number means nothing on load; the name decides. Flags stored under out03 go
            // to whichever present device now bears that name, so they survive a changed device
            // order. There is no break in the loop, so two devices of the same name both get the
            // flags. Entries without a name or with flags 0 change nothing.
            if (flags == 0 || name.empty() || !sv.setMidiOutDeviceFlags || !sv.midiOutDeviceName) continue;
            for (int32_t d = 0; d < midiOuts; ++d)
                if (sv.midiOutDeviceName(d) == name) sv.setMidiOutDeviceFlags(d, flags);
        } else {
            // All 128 slots are written. Those beyond the devices present get an empty name and 0,
            // which the load skips, so a longer list from an earlier save leaves no stale entries
            // behind.
            bool present = n < midiOuts;
            std::string name = present && sv.midiOutDeviceName ? sv.midiOutDeviceName(n) : std::string();
            uint32_t flags = present && sv.getMidiOutDeviceFlags ? sv.getMidiOutDeviceFlags(n) : 0;
            app.WriteProfileString("Midi", outKey, name.c_str());
            app.WriteProfileIntEx("Midi", flagKey, static_cast<int32_t>(flags), nullptr);
        }
    }

    // Falls back to the global MIDI play device, which must therefore be read first. If that is 2
    // and the metronome has no key of its own, the metronome uses 2 as well.
    K(Int, SP, "MetronomDeviceID", MetronomDeviceID, s.GlobalMidiPlayDevice);
    K(Byte, SP, "MetronomChannel", MetronomChannel, s.MetronomChannel);
    K(Byte, SP, "MetronomNote1", MetronomNote1, s.MetronomNote1);
    K(Byte, SP, "MetronomNote2", MetronomNote2, s.MetronomNote2);
    K(Byte, SP, "MetronomVelocity1", MetronomVelocity1, s.MetronomVelocity1);
    K(Byte, SP, "MetronomVelocity2", MetronomVelocity2, s.MetronomVelocity2);
    K(String, "Paths", "MetronomWave1", MetronomWave1, s.MetronomWave1.c_str(), 259);
    K(String, "Paths", "MetronomWave2", MetronomWave2, s.MetronomWave2.c_str(), 259);
    K(Real, "Paths", "MetronomVolume", MetronomVolume, 1.0);
    K(Int, "Paths", "MetronomPreCount", MetronomPreCount, 0);
    K(Int, SP, "APP_PrerollTime", APP_PrerollTime, 5);
    K(Int, SP, "MidiInDevice", MidiInDevice, 0);
    K(Int, SP, "MidiOutDevice", MidiOutDevice, 0);
}

// Copies between the [Sync] values of the record and the sync engine's state.
void SyncToState(const SettingsRecord& s, SyncStateRecord& st) {
    // SyncMediaIn is not copied because the record has no member for it; the caller reads it
    // straight into the state. Several values become 16-bit here, and copying back with
    // SyncFromState afterwards makes the record hold exactly what the engine state holds. A new
    // [Sync] value needs a line in both functions.
    st.SyncFX = s.SyncFX;
    st.SyncFX2 = s.SyncFX2;
    st.SyncSMPTEOffset = s.SyncSMPTEOffset;
    st.SyncSMPTEOffsetCorrection = s.SyncSMPTEOffsetCorrection;
    st.SyncOutBPM = static_cast<int16_t>(s.SyncOutBPM);
    st.SyncPreRollFrames = static_cast<int16_t>(s.SyncPreRollFrames);
    st.SyncBPM = static_cast<int16_t>(s.SyncBPM);
    st.SyncSMPTEType = s.SyncSMPTEType;
    st.SyncMidiIn = static_cast<int16_t>(s.SyncMidiIn);
    st.SyncSMPTEIn = static_cast<int16_t>(s.SyncSMPTEIn);
    st.SyncMidiOut = static_cast<int16_t>(s.SyncMidiOut);
    st.SyncSMPTEOut = static_cast<int16_t>(s.SyncSMPTEOut);
    st.SyncFlags = s.SyncFlags;
}

// Called at two moments: on load after the port limits, so that the record and its snapshot get
// the corrected ports, and before a save, so that changes made in the engine state while running
// reach the file.
void SyncFromState(SettingsRecord& s, const SyncStateRecord& st) {
    s.SyncFX = static_cast<float>(st.SyncFX);
    s.SyncFX2 = st.SyncFX2;
    s.SyncSMPTEOffset = st.SyncSMPTEOffset;
    s.SyncSMPTEOffsetCorrection = st.SyncSMPTEOffsetCorrection;
    s.SyncOutBPM = st.SyncOutBPM;
    s.SyncPreRollFrames = st.SyncPreRollFrames;
    s.SyncBPM = st.SyncBPM;
    s.SyncSMPTEType = st.SyncSMPTEType;
    s.SyncMidiIn = st.SyncMidiIn;
    s.SyncSMPTEIn = st.SyncSMPTEIn;
    s.SyncMidiOut = st.SyncMidiOut;
    s.SyncSMPTEOut = st.SyncSMPTEOut;
    s.SyncFlags = st.SyncFlags;
}

// Step 13 (second half): [Record], [Sync] with its limits, the Broadcast Wave texts.
void KeysRecordSyncBroadcast(Io& io, CQor4App& app, const SettingsServices& sv, SettingsRecord& s,
                             const SettingsRecord& o, SyncStateRecord& st) {
    constexpr const char* R = "Record";
    constexpr const char* SY = "Sync";
    K(Int, R, "HD", HD, s.HD);
    K(Int, R, "RecordSampleRate", RecordSampleRate, s.RecordSampleRate);
    K(Int, R, "Mono", Mono, s.Mono);
    K(Int, R, "8Bit", Bit8, s.Bit8);
    // Flagged kAlways, unlike its neighbours, so it is written at each save even when its value
    // has not changed.
    K(Int, R, "ReadDATMarker", ReadDATMarker, s.ReadDATMarker, kAlways);

    K(Real, SY, "DitherBits", DitherBits, s.DitherBits);
    K(IntText, SY, "DitherFlags", DitherFlags, s.DitherFlags);
    K(Real, SY, "SyncFX", SyncFX, s.SyncFX);
    K(Real, SY, "SyncFX2", SyncFX2, s.SyncFX2);
    K(IntText, SY, "SyncSMPTEOffset", SyncSMPTEOffset, s.SyncSMPTEOffset);
    K(IntText, SY, "SyncSMPTEOffsetCorrection", SyncSMPTEOffsetCorrection, s.SyncSMPTEOffsetCorrection);
    K(IntText, SY, "SyncOutBPM", SyncOutBPM, s.SyncOutBPM);
    K(IntText, SY, "SyncPreRollFrames", SyncPreRollFrames, s.SyncPreRollFrames);
    K(Int, SY, "SyncBPM", SyncBPM, s.SyncBPM);
    K(Int, SY, "SyncSMPTEType", SyncSMPTEType, s.SyncSMPTEType);
    K(Int, SY, "SyncMidiIn", SyncMidiIn, s.SyncMidiIn);
    K(Int, SY, "SyncSMPTEIn", SyncSMPTEIn, s.SyncSMPTEIn);
    K(Int, SY, "SyncMidiOut", SyncMidiOut, s.SyncMidiOut);
    K(Int, SY, "SyncSMPTEOut", SyncSMPTEOut, s.SyncSMPTEOut);
    K(Int, SY, "SyncFlags", SyncFlags, s.SyncFlags);
    if (io.load) {
        // The state is filled from the record, the ports are limited there, and the result is
        // copied back. Without the copy back the record would keep ports that the engine state no
        // longer uses.
        SyncToState(s, st);
        st.SyncMediaIn = static_cast<int16_t>(app.GetProfileInt(SY, "SyncMediaIn", st.SyncMediaIn));
        // Ports beyond the devices present fall back to port 0.
        const int32_t ins = Count(sv.midiInDeviceCount), outs = Count(sv.midiOutDeviceCount);
        // With 2 inputs a stored port 3 becomes 0. With no devices every port from 0 up becomes 0,
        // and a negative port is left alone. This differs from LimitDevice, which falls back to
        // the last device instead of the first.
        for (int16_t* in : {&st.SyncMidiIn, &st.SyncSMPTEIn, &st.SyncMediaIn})
            if (*in >= ins) *in = 0;
        for (int16_t* out : {&st.SyncMidiOut, &st.SyncSMPTEOut})
            if (*out >= outs) *out = 0;
        SyncFromState(s, st);
    } else {
        // Written directly and without comparison, since neither the record nor the snapshot holds
        // this value.
        app.WriteProfileInt(SY, "SyncMediaIn", st.SyncMediaIn);
    }

    // The closing numbers 256, 32, 32 and 64 match the sizes of these fields in the Broadcast Wave
    // bext chunk, so they are fixed by the file format and not free to grow.
    K(String, SP, "BroadcastDescription", BroadcastDescription, "", 256);
    K(String, SP, "BroadcastOriginator", BroadcastOriginator, "", 32);
    K(String, SP, "BroadcastOriginatorReference", BroadcastOriginatorReference, "", 32);
    K(String, SP, "BroadcastUMID", BroadcastUMID, "", 64);
}

// Step 15: zoom steps, MMC, CD marker filter, effect crossfade length, ENABLE_CM.
void KeysZoomMmcAndSwitches(Io& io, CQor4App& app, const SettingsServices& sv, SettingsRecord& s,
                            const SettingsRecord& o) {
    K(Real, F, "ZoomSetup1", ZoomSetup1, 0.5);
    K(Real, F, "ZoomSetup2", ZoomSetup2, 1.0);
    K(Real, F, "ZoomSetup3", ZoomSetup3, 2.0);
    K(Real, F, "ZoomSetup4", ZoomSetup4, 5.0);
    K(Real, F, "ZoomInOutPoint", ZoomInOutPoint, 2.0);
    K(Int, "Sync", "MMC_MIDI_InputDevice", MMC_MIDI_InputDevice, -1);
    K(Int, "Sync", "MMC_MIDI_OutputDevice", MMC_MIDI_OutputDevice, -1);
    K(Int, "Sync", "MMC_UnitID", MMC_UnitID, 127);
    K(Int, "Sync", "MMC_InputID", MMC_InputID, 127);
    if (io.load && sv.loadRecentFormatFolders) sv.loadRecentFormatFolders(app);
    K(Int, F, "CDMarkerManager_FilterFlags", CDMarkerManager_FilterFlags, 0x1c00000, kAlways);
    K(Int, F, "EffectCrossfadeLen", EffectCrossfadeLen, 200);
    if (io.load) {
        // A missing key counts as on. Loading only sets the bit and does not clear one that is
        // already set; saving writes the state of the running bit as 1 or 0 each time, so a switch
        // made while running holds for the next start.
        if (app.GetProfileInt(SP, "ENABLE_CM", 1)) RunFlags |= 0x80;
    } else {
        app.WriteProfileInt(SP, "ENABLE_CM", (RunFlags.load() & 0x80) ? 1 : 0);
    }
}

void KeysEffects(Io& io, SettingsRecord& s, const SettingsRecord& o) {
    // Both keys carry kAlways and so appear in the file after any save, even if the user never
    // touched them.
    K(Real, "Effects", "RemoveDCThreshold", RemoveDCThreshold, -90.0, kAlways);
    K(Byte, "Effects", "RemoveDCStereoSeparate", RemoveDCStereoSeparate, 1, kAlways | kBool);
}

#undef K

// Calling an empty std::function throws std::bad_function_call, so the test is what lets a hook
// stay unset.
void Call(const std::function<void(CQor4App&)>& f, CQor4App& app) {
    if (f) f(app);
}

}  // namespace

// Hands out the live record by reference. A change made through it takes effect at once and
// reaches the file at the next save if it differs from the snapshot.
SettingsRecord& GetSettings() { return g_settings; }
// Writing through this reference changes what the save regards as unchanged, so code that stores a
// setting belongs on GetSettings instead.
SettingsRecord& GetSettingsSnapshot() { return g_snapshot; }
SyncStateRecord& GetSyncState() { return g_syncState; }
SettingsServices& GetSettingsServices() { return g_services; }

// Passes the six values to the draw-mode table, then copies the four handle sizes of each of its
// four modes into the record. Whoever changes one of those six members has to call this again, or
// ObjectMetrics keeps the sizes of the old modes.
void RecomputeObjectMetrics(SettingsRecord& s) {
    LoadDrawModes(s.ObjectDef1, s.ObjectDef2, s.DrawModeDef2_1, s.DrawModeDef2_2, s.MoveThresholdMillis1,
                  s.MoveThresholdMillis2);
    for (int w = 0; w < 4; ++w)
        for (int i = 0; i < 4; ++i) s.ObjectMetrics[w][i] = DrawModeTable()[w].handleSizes[i];
}

// Prepares a record for the load and must run before it, since the reset in its first line wipes
// everything. It must also come after the engine's start-up has set the cache sizes. programFolder
// has to end in a backslash, because file names are appended to it directly.
void FillEngineDefaultSettings(SettingsRecord& s, const std::string& programFolder) {
    s = SettingsRecord{};
    s.FadeStartFaktor = 100;
    s.FadeEndFaktor = 100;
    s.ResaAlgorithmus = 1;
    s.HallAnteil = 80;
    s.HallDecay = 100;
    s.HallRaum = 100;
    s.EchoDelay = 300;
    s.EchoDecay = 80;
    s.LowPassCenter = 4000;
    s.HighPassCenter = 1000;
    s.BandPassCenter = 2000;
    s.BandPassWidth = 1000;
    s.CacheReadPageReserve = 40;
    // The play cache's memory classes as the engine's start-up set them from the machine.
    const EngineSettings& engine = GetEngineSettings();
    // The load uses these as defaults, so a CacheMem key in the file takes precedence over the
    // size the engine found for the machine.
    s.CacheMem8Tracks = engine.CacheMem8Tracks;
    s.CacheMem16Tracks = engine.CacheMem16Tracks;
    s.CacheMem32Tracks = engine.CacheMem32Tracks;
    s.CacheMem64Tracks = engine.CacheMem64Tracks;
    s.RecordLengthTime = 3600000;
    s.RecordStartTime = 43200;
    s.UndoLevels = 20;
    s.PhysicalUndoLevels = 10;
    s.ObjectMode = 1;
    static constexpr int32_t kWheel[10] = {1, 4, 2, 5, 0, 0, 0, 0, 0, 0};
    // Lengths in samples. At 44100 Hz the first four are 100, 200 and 500 ms and 1 s, the next
    // four roughly 1, 2, 10 and 20 ms.
    static constexpr int32_t kMoves[10] = {4410, 8820, 22050, 44100, 44, 88, 441, 882, 1000, 2000};
    for (int i = 0; i < 10; ++i) {
        s.MouseWheelAction[i] = kWheel[i];
        s.MouseWheelButtonAction[i] = i == 0 ? 100 : 0;
        s.ssb_ObjectMoveTimeInSamples[i] = kMoves[i];
    }
    s.ObjectReplaceFlags = 0x400;
    static constexpr int32_t kColumns[5] = {100, 100, 100, 100, 200};
    for (int i = 0; i < 5; ++i) s.ObjectReplaceColumns[i] = kColumns[i];
    s.VisualizerFlags = 35;
    s.VisualizerTimeOutMuteSendingMillis = 1000;
    s.VisualizerTimeForReturnMillis = 1000;
    s.VisualizerRefreshTimeMillis = 100;
    s.VisualizerRefreshTimeMillis2 = 500;
    s.NewVipFlags = 0x14084;
    s.Spurenzahl = 2;
    s.DefaultVIPLength = 74;
    s.CDPauseInSamples = 88200;
    // These words hold only until a load: there a missing key takes its default from
    // kDrawModeDefaultA and kDrawModeDefaultB, not from the record. The two move thresholds below
    // do serve as load defaults.
    s.ObjectDef1 = 0x5063653;
    s.ObjectDef2 = 0x81012;
    s.DrawModeDef2_1 = 6;
    s.DrawModeDef2_2 = 2;
    s.MoveThresholdMillis1 = 200;
    s.MoveThresholdMillis2 = 200;
    // Keeps ObjectMetrics in step with the words just set, so the record is consistent even before
    // the first load.
    RecomputeObjectMetrics(s);
    s.MouseMode = 6;
    s.MouseModeP = 1;
    s.MetronomChannel = 9;
    s.MetronomNote1 = 37;
    s.MetronomNote2 = 37;
    s.MetronomVelocity1 = 127;
    s.MetronomVelocity2 = 64;
    s.MetronomWave1 = programFolder + "fx-preset\\Metronom1.wav";
    s.MetronomWave2 = programFolder + "fx-preset\\Metronom2.wav";
    s.RecordSampleRate = 44100;
    s.Mono = 2;
    s.DitherBits = 0.5f;
    s.DitherFlags = 3;
    s.SyncSMPTEType = 4;

    // The keys with fixed defaults start at those too.
    s.VerticalViewSplit = 50;
    // From here on the values repeat defaults that are also written in the key lists. Change a
    // default in both places, or a record that was only prepared will differ from one loaded from
    // an empty file.
    s.ScrubbingMode = 3;
    s.ScrubbingSpeed = 0.125f;
    s.NormFaktor = s.NormFaktorHotKey = 100.0f;
    s.ResaFaktor = 1.0;
    s.PreViewTime = 4.0f;
    s.AddSamplesForRemoveUnused = 22050;
    s.MilliSecondsAfterObject = 5000;
    s.AlgorithmixDescratcherLatency = 14336;
    s.Resampling_HighQualityFlags = 5;
    s.EffectCrossfadeLen = 200;
    s.AutoSaveTime = 10;
    s.RamBuffer = 4000;
    s.TestBuffer = 1000;
    s.StudioBuffer = 4000;
    s.RecordTransferBuffer = 16384;
    s.RealTimeBufferSize = 8000;
    s.BufferNumber = 4;
    s.RecordBufferNumber = 2;
    s.CachingTime = 6;
    s.UndoFlags = 35;
    s.UndoFunctionFlags = -1;
    s.Flags = 0x24108C03;
    s.Flags3 = 2;
    s.Flags4 = 0x40000;
    s.Flags5 = 0x68000;
    s.Flags6 = 0x20000000;
    s.Flags7 = 32;
    s.FlagsDsp = 160;
    s.StatusStoreFlags = 0xF000;
    s.ZoomStatusStoreFlags = 0x1000;
    s.ZoomSetup1 = 0.5f;
    s.ZoomSetup2 = 1.0f;
    s.ZoomSetup3 = 2.0f;
    s.ZoomSetup4 = 5.0f;
    s.ZoomInOutPoint = 2.0f;
    s.NewGridType = 2;
    s.SourceDestTrackNumber = 1;
    s.CDMarkerManager_FilterFlags = 0x1c00000;
    s.NewVipSampleRate = 44100;
    s.VariableSpurenAnzahl = 16;
    s.StartPauseSamples = 88200;
    s.PreRollSamples = 88200;
    // The same result as the load computes from 88200 samples at 44100 Hz.
    s.PreRollMillis = s.PostRollMillis = 2000;
    s.VideoHeight = 50;
    s.VisualisationEnabled = 1;
    s.ToolsFlags = 1;
    s.ImportFileOffset = 44;
    s.MaxBlockNumber = 15;
    s.AsioMaxInputChannels = s.AsioMaxOutputChannels = 8;
    s.WaveMidiSynchOn = 1;
    s.WaveMidiSynchVelocity = 50;
    s.MetronomVolume = 1.0f;
    s.APP_PrerollTime = 5;
    s.MMC_MIDI_InputDevice = s.MMC_MIDI_OutputDevice = -1;
    s.MMC_UnitID = s.MMC_InputID = 127;
    // Paths and colours are filled by their own modules and must come after the reset at the top,
    // which would empty them again.
    FillPathDefaults(s, programFolder);
    FillColourDefaults(s);
}

// Settings that the storage code and the ASIO driver read while running: the
// Broadcast Wave texts and switches, and the driver thread's priority boost.
static void ApplyRunningSettings(CQor4App& app, const SettingsRecord& s) {
    // Pushes the values out once per load, and only after the Broadcast texts have been read. A
    // later change in the record does not reach the storage code through this function. The
    // switches and column widths below bypass the record: they come straight from the file and no
    // key list writes them.
    BroadcastSettings& b = GetBroadcastSettings();
    b.BroadcastDescription = s.BroadcastDescription;
    b.BroadcastOriginator = s.BroadcastOriginator;
    b.BroadcastOriginatorReference = s.BroadcastOriginatorReference;
    b.BroadcastUMID = s.BroadcastUMID;
    b.NoBWFExport = app.GetProfileInt("Setup", "NoBWFExport", 0);
    // substr copes with shorter text and with an empty one, so the code is at most 5 characters
    // long.
    b.USID_OrgCode = app.GetProfileString("Broadcast", "USID_OrgCode", "").substr(0, 5);
    b.ColumnWidth0 = app.GetProfileInt("Broadcast", "ColumnWidth0", 200);
    b.ColumnWidth1 = app.GetProfileInt("Broadcast", "ColumnWidth1", 400);
    GetAsioHooks().NoASIOBoost = app.GetProfileInt("Setup", "NoASIOBoost", 0);
}

// The order of the steps is part of the result. Flags4 from step 4 is corrected in step 12, the
// Broadcast texts must be read before ApplyRunningSettings passes them on, and the snapshot closes
// the load so that every limit and forced bit is already in it. The record is not reset here, so
// the caller has to prepare it first.
void LoadAllSettingsInto(CQor4App& app, const SettingsServices& sv, SettingsRecord& s, SettingsRecord& snap,
                         SyncStateRecord& sync, const char* fontSection, FontDescription& font) {
    Io io(true, app);
    const SettingsRecord& o = s;  // the load never looks at the snapshot

    // 1. The program font.
    if (fontSection) {
        font.lfHeight = app.GetProfileInt(fontSection, "Height", 14);
        // Height 0 ends the font: the remaining members keep what the caller put in them. The save
        // follows the same rule and writes none of the others for height 0. A null fontSection
        // leaves the whole font untouched.
        if (font.lfHeight != 0) {
            font.lfWeight = app.GetProfileInt(fontSection, "Weight", 400);
            font.lfItalic = static_cast<uint8_t>(app.GetProfileInt(fontSection, "Italic", 0));
            font.lfUnderline = static_cast<uint8_t>(app.GetProfileInt(fontSection, "Underline", 0));
            font.lfPitchAndFamily = static_cast<uint8_t>(app.GetProfileInt(fontSection, "PitchAndFamily", 0));
            font.lfCharSet = static_cast<uint8_t>(app.GetProfileInt(fontSection, "CharSet", 0));
            font.lfFaceName = app.GetProfileString(fontSection, "FontName", "Arial");
            // A Windows LOGFONT holds 32 characters of face name including the closing zero, which
            // leaves 31.
            if (font.lfFaceName.size() > 31) font.lfFaceName.resize(31);
        }
    }
    KeysEffects(io, s, o);                               // 2
    KeysWindowsAndProcessing(io, sv, s, o);              // 3
    KeysBuffersAndFlags(io, app, sv, s, o);              // 4
    LoadOptionTable(app);                                // 5
    Call(sv.loadCrossFades, app);                        // 6
    KeysDialogsAndProjects(io, s, o);                    // 7
    Call(sv.loadColoursAndTimeDisplay, app);             // 8
    // This key belongs to no list, so it is spelled out here and again in the save. Key, section
    // and default must stay the same in both places.
    io.IntText(F, "VisualisationEnabled", s.VisualisationEnabled, o.VisualisationEnabled, 1);
    Call(sv.loadAnalyzerSlots, app);
    KeysTransportAndTracks(io, s, o);                    // 9
    Call(sv.loadPaths, app);                             // 10
    Call(sv.loadSkins, app);                             // 11
    KeysAudioDevices(io, app, sv, s, o);                 // 12
    Call(sv.loadDeviceTables, app);
    Call(sv.loadProgramPaths, app);                      // 13
    KeysControlSurfacesAndMidi(io, app, sv, s, o);
    KeysRecordSyncBroadcast(io, app, sv, s, o, sync);
    ApplyRunningSettings(app, s);
    // Fixed at each load and not read from the file, so names used in the previous session do not
    // carry over.
    s.NewWaveProjectName = "NEW1.HDP";                   // 14
    s.NewVirtualProjectName = "NEW.VIP";
    KeysZoomMmcAndSwitches(io, app, sv, s, o);           // 15
    // 16. The denoiser's mains frequency, from the skin surface file.
    const std::string surface = GetSurfaceIniPath();
    // The last argument makes this lookup go to the surface file instead of the settings file.
    // Only exactly 60 selects the other preset; a missing key counts as 50, and any other number
    // changes nothing.
    if (app.GetProfileInt("Presets", "DenoiserPresetFrequency", 50, surface.c_str()) == 60 &&
        sv.setDenoiser60HzPreset)
        sv.setDenoiser60HzPreset();
    Call(sv.loadMidiEditorAndPitch, app);                // 17
    LoadExportChoices(app);
    // Anything assigned to the record after this line counts as a user change and is written at
    // the next save, so new corrections of loaded values belong above it.
    snap = s;                                            // 18
    Call(sv.takeOtherSnapshots, app);
}

// The record is not const because the save first collects values held elsewhere: open windows,
// sync state, option flags and the analysis display. All of that has to happen before the key
// lists run, since they write what the record holds at that moment.
void SaveAllSettingsFrom(CQor4App& app, const SettingsServices& sv, SettingsRecord& s, const SettingsRecord& o,
                         SyncStateRecord& sync, const char* fontSection, const FontDescription& font,
                         const FontDescription& fontAsLoaded) {
    // 1. A read-only settings file is made writable.
    struct stat st{};
    const std::string& path = app.SettingsFilePath();
    // If the file does not exist yet, stat fails and nothing is done. Only the owner's write bit
    // is added and the other permission bits stay: 0444 becomes 0644.
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR))
        ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR);

    // 2. Which floating windows are open, for the next start.
    bool timeDisplay = sv.isTimeDisplayOpen && sv.isTimeDisplayOpen();
    if (timeDisplay && sv.saveTimeDisplayPlacement) sv.saveTimeDisplayPlacement();
    // Without the hook the window counts as closed and the bit is cleared. These bits are set
    // before KeysBuffersAndFlags writes Flags, otherwise the next start would see the old window
    // state.
    s.Flags = timeDisplay ? (s.Flags | 0x80000) : (s.Flags & ~0x80000u);
    bool transport = sv.isTransportConsoleShownOrMarked && sv.isTransportConsoleShownOrMarked();
    s.Flags = transport ? (s.Flags | kTransportConsoleOpenFlag) : (s.Flags & ~kTransportConsoleOpenFlag);
    // Cleared without condition, so this bit is not carried over to the next start.
    s.Flags &= ~0x2000000u;

    // 3. The changed options.
    SaveOptionTable(app);

    // 4. The program font.
    if (fontSection) {
        // The font is not part of the snapshot, so it is compared with the copy the caller kept
        // from the load. A member is written only if it changed.
        if (font.lfHeight != fontAsLoaded.lfHeight) app.WriteProfileInt(fontSection, "Height", font.lfHeight);
        if (font.lfHeight != 0) {
            if (font.lfWeight != fontAsLoaded.lfWeight) app.WriteProfileInt(fontSection, "Weight", font.lfWeight);
            if (font.lfItalic != fontAsLoaded.lfItalic) app.WriteProfileInt(fontSection, "Italic", font.lfItalic);
            if (font.lfUnderline != fontAsLoaded.lfUnderline)
                app.WriteProfileInt(fontSection, "Underline", font.lfUnderline);
            if (font.lfPitchAndFamily != fontAsLoaded.lfPitchAndFamily)
                app.WriteProfileInt(fontSection, "PitchAndFamily", font.lfPitchAndFamily);
            if (font.lfCharSet != fontAsLoaded.lfCharSet) app.WriteProfileInt(fontSection, "CharSet", font.lfCharSet);
            if (font.lfFaceName != fontAsLoaded.lfFaceName)
                app.WriteProfileString(fontSection, "FontName", font.lfFaceName.c_str());
        }
    }

    // 5. Values kept by their owners come back first.
    s.Flags2 = (s.ObjectMode == 0x40) ? (s.Flags2 | 0x1) : (s.Flags2 & ~0x1u);
    // Unlike the window bits above, a missing hook leaves the stored bit as it was instead of
    // clearing it.
    if (sv.firstCrossFadeFlag) s.Flags2 = sv.firstCrossFadeFlag() ? (s.Flags2 | 0x4000000) : (s.Flags2 & ~0x4000000u);
    SyncFromState(s, sync);
    s.OptionFlags = ProgramOptionFlags;
    if (sv.isOutputAnalysisOpen) s.VisualisationEnabled = sv.isOutputAnalysisOpen() ? 1 : 0;

    // 5 and 6. Every changed key, and the keys written at every save.
    Io io(false, app);
    // The same lists as in the load, now comparing with the snapshot. A new list has to be called
    // in both functions, or its keys are read but never written, or written but never read.
    KeysEffects(io, s, o);
    KeysWindowsAndProcessing(io, sv, s, o);
    KeysBuffersAndFlags(io, app, sv, s, o);
    KeysDialogsAndProjects(io, s, o);
    io.IntText(F, "VisualisationEnabled", s.VisualisationEnabled, o.VisualisationEnabled, 1);
    KeysTransportAndTracks(io, s, o);
    KeysAudioDevices(io, app, sv, s, o);
    KeysControlSurfacesAndMidi(io, app, sv, s, o);
    KeysRecordSyncBroadcast(io, app, sv, s, o, sync);
    KeysZoomMmcAndSwitches(io, app, sv, s, o);
    Call(sv.saveOtherSections, app);
    SaveExportChoices(app);
    ForgetStoredLogonPassword(app);

    // 7. The device tables and the menu configuration write themselves.
    Call(sv.saveDeviceTables, app);
    Call(sv.saveMenuConfiguration, app);
}

// Binds the load to the global records. The work is done in LoadAllSettingsInto, which takes
// everything as parameters and so can also run on separate records.
void LoadAllSettings(const char* fontSection, FontDescription& font) {
    LoadAllSettingsInto(GetQor4App(), g_services, g_settings, g_snapshot, g_syncState, fontSection, font);
}

// fontAsLoaded must be a copy of the font made right after the load. If the caller passes the same
// object for both fonts, no difference is found and no font key is written.
void SaveAllSettings(const char* fontSection, const FontDescription& font, const FontDescription& fontAsLoaded) {
    SaveAllSettingsFrom(GetQor4App(), g_services, g_settings, g_snapshot, g_syncState, fontSection, font,
                        fontAsLoaded);
}
