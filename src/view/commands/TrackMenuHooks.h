// What the track commands, the popup menus and the device command ranges of the
// project windows ask of the program and of later subsystems. Any entry may be
// empty; the comment says what happens then.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"
#include "platform/win/frame/Menu.h"

struct TrackMenuHooks {
    // The shell: removes the items the user hid from a menu. Empty: all items stay.
    void (*removeHiddenMenuItems)(plat::win::HMENU menu) = nullptr;
    // MIDI is switched on (the "MidiDisable" setting is off). Empty: MIDI is off.
    bool (*midiEnabled)() = nullptr;

    // Mixer and transport. Empty: nothing.
    // The transport's loop mode switched as its loop button switches it.
    void (*toggleTransportLoop)() = nullptr;
    void (*updateStripOutputLabels)(ProjektInfo* pi, SampleInfo* track) = nullptr;
    void (*refreshSurroundDisplays)(ProjektInfo* pi) = nullptr;
    // The output device all tracks share, re-evaluated after a track's output changed
    // (the mix mode follows it).
    int32_t (*commonTrackOutput)(ProjektInfo* pi) = nullptr;
    // "2 Channel Surround On" of a track: 0 off, -1 toggle, -2 ask, else on; the new state.
    int (*setTwoChannelSurround)(ProjektInfo* pi, SampleInfo* track, int operation) = nullptr;
    void (*updateMixer)(ProjektInfo* pi) = nullptr;
    // Resets the instruments of the mixer's project (all: every one) before a stop.
    void (*resetInstruments)(bool all) = nullptr;
    // The effect slot of a kind on the current track: runs its action / its use (> 0 in use).
    void (*editTrackEffectSlot)(ProjektInfo* pi, SampleInfo* track, int32_t slotKind) = nullptr;
    int32_t (*effectSlotState)(ProjektInfo* pi, SampleInfo* track, int32_t slotKind) = nullptr;
    // Mixer setup preset n, surround preset n, track preset n; mixer snapshot n (op 0 recall,
    // 1 store, 2 clear) of the mixer's and the snapshot buttons' popups.
    void (*applyMixerSetupPreset)(int32_t n) = nullptr;
    void (*loadSurroundPreset)(ProjektInfo* pi, SampleInfo* track, int32_t n) = nullptr;
    void (*loadTrackPreset)(ProjektInfo* pi, SampleInfo* track, int32_t n) = nullptr;
    void (*mixerSnapshot)(ProjektInfo* pi, int32_t kind, int32_t n, int32_t op) = nullptr;
    // The transport console shows a new tempo or meter.
    void (*updateTransportTempo)(ProjektInfo* pi) = nullptr;

    // The MIDI volume curve's active bit cleared ("no MIDI Volume (CC7) change"). Empty: nothing.
    void (*deactivateMidiVolumeCurve)(ProjektInfo* pi, SampleInfo* track) = nullptr;

    // Surround panner of a track; force (chosen from an AUX send's menu) opens the
    // surround panner also for a track panned in stereo. Empty: nothing.
    void (*openSurroundPanner)(ProjektInfo* pi, SampleInfo* track, bool force) = nullptr;

    // Plug-ins and instruments. Empty: none scanned, none in the project, nothing happens.
    int32_t (*countScannedInstruments)() = nullptr;
    int32_t (*countDxPlugins)() = nullptr;
    int32_t (*countVstEffects)() = nullptr;
    int32_t (*countProjectInstruments)(ProjektInfo* pi) = nullptr;
    // Name of the project's instrument k (an effect on a track: onTrack set) and its
    // instrument number (a slot from 1, or ~n for the track effect n; 0: none).
    std::string (*projectInstrumentName)(ProjektInfo* pi, int32_t k, bool* onTrack) = nullptr;
    int32_t (*projectInstrumentSlot)(ProjektInfo* pi, int32_t k) = nullptr;
    // The plug-in name of the track's instrument (the one the track kept when the
    // instrument left the project), empty: none.
    std::string (*instrumentName)(ProjektInfo* pi, const SampleInfo* track) = nullptr;
    // A new instrument from the scanned one k for the track; its slot (0 on failure).
    int32_t (*createInstrument)(ProjektInfo* pi, SampleInfo* track, int32_t k) = nullptr;
    // Releases a slot no track uses any more.
    void (*releaseInstrumentSlot)(ProjektInfo* pi, int32_t slot) = nullptr;
    // Name of the scanned instrument k (empty beyond the list).
    std::string (*scannedInstrumentName)(int32_t k) = nullptr;
    // Appends the available instruments to a menu, numbered from firstId.
    void (*appendInstrumentInsertItems)(plat::win::HMENU menu, int32_t firstId) = nullptr;
    // Stereo output pairs of the project's instrument slot (0-based) and the pair's name.
    int32_t (*instrumentOutputPairs)(ProjektInfo* pi, int32_t slotIndex) = nullptr;
    std::string (*instrumentOutputName)(ProjektInfo* pi, int32_t slotIndex, int32_t pair) = nullptr;
    int32_t (*countInstrumentSlots)(ProjektInfo* pi) = nullptr;
    // Effect insert into a track's (null: the master's) chain: a DirectX plug-in, a VST
    // effect, a slot operation.
    void (*insertDxPlugin)(ProjektInfo* pi, SampleInfo* track, int32_t k) = nullptr;
    void (*insertVstEffect)(ProjektInfo* pi, SampleInfo* track, int32_t k) = nullptr;
    void (*effectSlotOperation)(ProjektInfo* pi, SampleInfo* track, int32_t slot, int32_t op) = nullptr;
    // A file dropped on a project window that is no audio, project or MIDI file,
    // offered as a plug-in library; 1 when it was taken. Empty: ignored.
    int32_t (*registerPluginFile)(const std::string& path) = nullptr;
    // The synthesizer file n as an object of the project.
    void (*insertSynthObject)(ProjektInfo* pi, int32_t n) = nullptr;
    // The plug-in chain dialog of a track's channel, titled.
    void (*openTrackPluginDialog)(ProjektInfo* pi, SampleInfo* track, int32_t channel, const std::string& title) = nullptr;

    // A MIDI input that synchronisation holds (the time code or MIDI clock input while
    // following it); a MIDI output that cannot be used. Empty: none.
    bool (*isSyncMidiInput)(int32_t device) = nullptr;
    bool (*isMidiOutUnavailable)(int32_t device) = nullptr;
    // The number of MIDI output devices. Empty: the platform's count (tests put their own in).
    int32_t (*midiOutputCount)() = nullptr;
    // MIDI: routing after a change, the program change of a track, panic on all outputs,
    // drum maps, the controller dialog. Empty: nothing.
    void (*updateTrackMidiRouting)(ProjektInfo* pi, int32_t flag) = nullptr;
    void (*sendTrackProgramChange)(ProjektInfo* pi, SampleInfo* track) = nullptr;
    // The track's channel and transposition sent to its output; its notes silenced
    // on its output while MIDI plays.
    void (*sendTrackMidiOutputMessage)(ProjektInfo* pi, SampleInfo* track) = nullptr;
    void (*silenceTrackMidiOutput)(ProjektInfo* pi, SampleInfo* track) = nullptr;
    void (*midiPanic)() = nullptr;
    // Drum maps: the project's list (k from 0) with map numbers, the track's map (0 none,
    // 1 General MIDI), setting it, rendering it into the track's MIDI objects, the editor.
    int32_t (*countDrumMaps)(ProjektInfo* pi) = nullptr;
    int32_t (*drumMapNumber)(ProjektInfo* pi, int32_t k) = nullptr;
    std::string (*drumMapName)(ProjektInfo* pi, int32_t k) = nullptr;
    int32_t (*trackDrumMap)(SampleInfo* track) = nullptr;
    void (*setTrackDrumMap)(ProjektInfo* pi, SampleInfo* track, int32_t map) = nullptr;
    void (*renderDrumMap)(ProjektInfo* pi, SampleInfo* track) = nullptr;
    void (*openDrumMapEditor)(ProjektInfo* pi, SampleInfo* track) = nullptr;
    void (*openControllerAutomationDialog)(ProjektInfo* pi, SampleInfo* track) = nullptr;

    // Visual analysis: the source of the analysis window, its presets and palettes.
    void (*setVisualisationSource)(int32_t n) = nullptr;
    int32_t (*getVisualisationSource)() = nullptr;
    void (*loadAnalysisPreset)(int32_t n) = nullptr;
    void (*loadAnalysisPalette)(int32_t n) = nullptr;

    // Track freezing (input monitoring and the strips' input and volume: HeadHooks).
    void (*freezeTrack)(ProjektInfo* pi, int32_t index, int32_t op) = nullptr;  // op 0 freeze, 1 edit, 2 unfreeze
    bool (*isTrackFrozen)(ProjektInfo* pi, int32_t index) = nullptr;

    // Project dialogs: the track information dialog.
    void (*openTrackInfoDialog)(ProjektInfo* pi, SampleInfo* track) = nullptr;
};
TrackMenuHooks& GetTrackMenuHooks();
