// What the mixer and the transport console ask of the program above them: the
// track heads' mute, solo and record switches (which also apply the states to
// playback), the project's changed mark, the head redraws after a level change,
// the frame window, and the settings that keep the console's placement.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"
#include "platform/win/frame/Menu.h"
#include "platform/win/windows/Window.h"

struct SnapSettings;

struct MixerHooks {
    // MIDI machine control as master: whether the synchronisation options send it and
    // synchronisation is not switched off, and the messages to the external machine
    // (each true when it was sent and so handles the action).
    bool (*mmcMaster)() = nullptr;
    bool (*sendMmcPlay)(ProjektInfo* pi) = nullptr;
    bool (*sendMmcStop)(ProjektInfo* pi) = nullptr;
    bool (*sendMmcLocate)(ProjektInfo* pi, int32_t position) = nullptr;
    bool (*sendMmcVariablePlay)(ProjektInfo* pi, double speed) = nullptr;
    // Whether the external machine plays (MMC).
    bool (*mmcMachinePlaying)() = nullptr;
    // The metronome of the current mode (recording outside punch mode, else playing):
    // whether it is on, and switching it.
    bool (*metronomeOn)(ProjektInfo* pi) = nullptr;
    void (*switchMetronome)(ProjektInfo* pi, bool on) = nullptr;
    // Closes the record dialog and the small record window when they are open.
    void (*closeRecordWindows)() = nullptr;
    // The document's play start from the cursor (0 when it did not start).
    int (*startProjectPlayback)(ProjektInfo* pi, uint32_t flags) = nullptr;
    // The track switches of the heads: track index, exclusive, on.
    void (*setTrackMute)(ProjektInfo* pi, int32_t index, bool exclusive, int32_t on) = nullptr;
    void (*setTrackSolo)(ProjektInfo* pi, int32_t index, bool exclusive, int32_t on) = nullptr;
    void (*setTrackRecordReady)(ProjektInfo* pi, int32_t index, int32_t on) = nullptr;
    // The heads' record switch clicked: the track's arm toggled with its link group, or
    // with `all` for every track (those on other inputs too); a MIDI track's thru follows.
    void (*toggleTrackRecordArm)(ProjektInfo* pi, int32_t index, bool all) = nullptr;
    // Shows the project window's caption as the project stands.
    void (*updateProjectCaption)(ProjektInfo* pi) = nullptr;
    // Marks the project changed (first change: the caption shows it).
    void (*markProjectChanged)(ProjektInfo* pi) = nullptr;
    // The track's head shows its volume and pan again.
    void (*redrawTrackHead)(ProjektInfo* pi, SampleInfo* track) = nullptr;
    // The track drawn again in every view section, with its stereo partner.
    void (*redrawTrackAndPartner)(ProjektInfo* pi, SampleInfo* track) = nullptr;
    // Sets a track's pan with its head and pan curve (the surround panner mirrors its source's x).
    void (*setTrackPanValue)(ProjektInfo* pi, SampleInfo* track, int32_t pan, int32_t number) = nullptr;
    // The project the user works on (the transport console plays it when nothing plays).
    ProjektInfo* (*currentProject)() = nullptr;
    // The main frame window (null without one).
    plat::win::HWND (*frameWindow)() = nullptr;
    // A key message offered to the main frame's keyboard shortcuts; true when one took it.
    bool (*offerKeyToMainFrame)(plat::win::MSG* msg) = nullptr;
    // A dialog's window placement kept under a settings prefix, and taken again.
    void (*saveWindowPlacement)(plat::win::HWND window, const char* prefix) = nullptr;
    void (*restoreWindowPlacement)(plat::win::HWND window, const char* prefix) = nullptr;
    // An integer of the settings' section "Factors" (the console's placement).
    int32_t (*factorInt)(const char* key, int32_t fallback) = nullptr;
    void (*setFactorInt)(const char* key, int32_t value) = nullptr;
    // The speed of the console's scrub buttons ("ScrubbingSpeed" of the settings).
    double (*scrubbingSpeed)() = nullptr;
    // The project's current track, and making a track (by index) the current one.
    SampleInfo* (*currentTrack)(ProjektInfo* pi) = nullptr;
    void (*setCurrentTrack)(ProjektInfo* pi, int32_t index) = nullptr;
    // Inserts one AUX bus track at the end of the project and redraws its window.
    void (*insertAuxBus)(ProjektInfo* pi) = nullptr;
    // Shows a track popup menu of the program at the cursor (dynamic-popup context and
    // its parameter); the chosen command goes to the project's document.
    void (*showTrackPopup)(ProjektInfo* pi, const char* menu, int32_t context, int32_t param) = nullptr;
    // The same for a menu built by the caller (the caller keeps it).
    void (*showBuiltPopup)(ProjektInfo* pi, plat::win::HMENU menu, int32_t context, int32_t param) = nullptr;
    // Sets the project's tempo (asking whether the audio objects follow) and its time
    // signature; both refresh the console.
    void (*setProjectTempo)(ProjektInfo* pi, double tempo) = nullptr;
    void (*setProjectMeter)(ProjektInfo* pi, int32_t numerator, int32_t denominator) = nullptr;
    // The numbered markers and ranges of a project: go to marker n (false when it does
    // not exist), store marker n at the cursor (or the play position while playing),
    // set a punch marker (1 in, 2 out; 4 and 8 additional ones), recall range "Fn"
    // (false when it does not exist) or store the current range as it.
    bool (*gotoNumberedMarker)(ProjektInfo* pi, int32_t n) = nullptr;
    void (*storeNumberedMarker)(ProjektInfo* pi, int32_t n) = nullptr;
    void (*setPunchPoint)(ProjektInfo* pi, uint32_t flags) = nullptr;
    bool (*recallNumberedRange)(ProjektInfo* pi, int32_t n) = nullptr;
    void (*storeNumberedRange)(ProjektInfo* pi, int32_t n) = nullptr;
    // Deletes the range named "F<n>" (the range managers are told).
    void (*deleteNumberedRange)(ProjektInfo* pi, int32_t n) = nullptr;
    // Posts a command to the main frame.
    void (*frameCommand)(uint32_t command) = nullptr;
    // The global mute or solo switch of the project window: the states are kept in
    // their snapshot slot and cleared, or (none set) the kept states come back.
    void (*switchAllMuteSolo)(ProjektInfo* pi, bool solo) = nullptr;
    // An integer of the program's option table (0 without one).
    int32_t (*optionValue)(int32_t slot) = nullptr;
    // The window that mirrors the console's record blink on its own buttons (a
    // toolbar: TB_CHECKBUTTON with a command and a state), none while that is off.
    plat::win::HWND (*recordBlinkMirror)() = nullptr;
    // The track output menu and the track input menu of a track (by index) at the cursor.
    void (*showTrackOutputMenu)(ProjektInfo* pi, int32_t index) = nullptr;
    // The track output menu built on a named menu ("POPUP_TRACKMUTE", "POPUP_TRACKSOLO")
    // at the cursor, for the track of that index.
    void (*showTrackSwitchMenu)(ProjektInfo* pi, int32_t index, const char* menu) = nullptr;
    void (*showTrackInputMenu)(ProjektInfo* pi, int32_t index) = nullptr;
    // Moves the cursor by a number of samples (to `position` with a negative amount of
    // INT32_MIN: playback stopped there) and keeps it visible.
    void (*windCursor)(ProjektInfo* pi, int32_t samples) = nullptr;
    // The output analysis windows: opened, or closed when they are shown; and whether they are.
    void (*toggleOutputAnalysis)() = nullptr;
    bool (*outputAnalysisShown)() = nullptr;
    // The program's file dialog for a mixer file (*.mix): opening or saving, with its
    // title, starting in a folder; false when cancelled.
    // The file dialog of the mixer files: a track's (".trk") with `track`, else the mixer's (".mix").
    bool (*selectMixerFile)(bool save, const char* title, const std::string& folder, std::string* path,
                            bool track) = nullptr;
    // The current display section's visible range given to the tracks, and redrawn.
    void (*applyDisplayView)(ProjektInfo* pi) = nullptr;
    // Puts the cursor at a position and centres the project's view on it.
    void (*showCursorAt)(ProjektInfo* pi, int32_t position) = nullptr;
    // Whether a MIDI device is in use by an open project, and the MIDI panic.
    bool (*midiInUse)() = nullptr;
    void (*midiPanic)(ProjektInfo* pi, bool hard) = nullptr;
    // The plug-in dialog of a track's channel (0 its own, k its extra channel k):
    // "DirectX / VST Plug-Ins Track n". It switches nothing on.
    void (*openTrackPluginDialog)(ProjektInfo* pi, SampleInfo* track, int32_t channel) = nullptr;
    // The effect-insert slots of a track, from 0 along its effect order: the slot's name
    // (0 for an empty slot), an operation on it (1 asks whether it is bypassed, 2
    // toggles the bypass, 4 opens the editor, 8 removes it), and the insert menu of a
    // slot at the cursor (the chosen effect goes into that slot).
    int32_t (*trackPluginSlotName)(ProjektInfo* pi, SampleInfo* track, int32_t slot, char* text, int32_t size) = nullptr;
    int32_t (*trackPluginSlotCommand)(ProjektInfo* pi, SampleInfo* track, int32_t slot, int32_t op) = nullptr;
    void (*showTrackFxInsertMenu)(ProjektInfo* pi, SampleInfo* track, int32_t slot) = nullptr;
    // Releases a track's DirectX plug-in chains and its VST slot list (an effects reset).
    void (*resetTrackPlugins)(ProjektInfo* pi, SampleInfo* track) = nullptr;
    // The same for the master section's plug-in slots (its DirectX chains, then its VST
    // plug-ins), and its plug-in dialog ("DirectX / VST Plug-Ins Master").
    int32_t (*masterPluginSlotName)(ProjektInfo* pi, int32_t slot, char* text, int32_t size) = nullptr;
    int32_t (*masterPluginSlotCommand)(ProjektInfo* pi, int32_t slot, int32_t op) = nullptr;
    void (*showMasterFxInsertMenu)(ProjektInfo* pi, int32_t slot) = nullptr;
    void (*openMasterPluginDialog)(ProjektInfo* pi) = nullptr;
    // The head's effect slots of a track are drawn again (an editor changed them).
    void (*redrawTrackFxSlots)(ProjektInfo* pi, SampleInfo* track) = nullptr;
    // Whether the track has any plug-in (a DirectX chain or a VST plug-in).
    bool (*trackHasPlugins)(ProjektInfo* pi, SampleInfo* track) = nullptr;
    // The track's input monitoring: -1 asks (1 on), 0 and 1 switch it (a MIDI track's
    // thru, an audio track's forced monitoring while software monitoring is on, else
    // off); the state afterwards.
    int32_t (*trackMonitoring)(ProjektInfo* pi, SampleInfo* track, int32_t op) = nullptr;
    // The track's volume curve switched on (and its pan curve on a stereo track), as
    // the head's curve buttons do.
    void (*activateTrackCurves)(ProjektInfo* pi, SampleInfo* track) = nullptr;
    // The dynamics dialog over a channel's dynamics block (the pair partner's block
    // linked, or null) and the distortion dialog over it; 1 after OK.
    int (*runTrackDynamicsEditor)(ProjektInfo* pi, SampleInfo* track, DynamicsBlock* block, DynamicsBlock* partner) = nullptr;
    int (*runTrackDistortionEditor)(ProjektInfo* pi, SampleInfo* track, DynamicsBlock* block) = nullptr;
    // The parametric EQ dialog (modeless) and the echo dialog (modal, 1 after OK) on a
    // track's own channel, for the strip numbered `strip` (from 0).
    // channel: 0 the track's own channel, k its extra channel k.
    void (*openTrackEqDialog)(ProjektInfo* pi, SampleInfo* track, int32_t strip, int32_t channel) = nullptr;
    int (*runTrackDelayDialog)(ProjektInfo* pi, SampleInfo* track, int32_t strip, int32_t channel) = nullptr;
    // The parametric EQ dialog (modeless) on the master bus's equalizer.
    void (*openMasterEqDialog)(ProjektInfo* pi) = nullptr;
    // The distortion dialog on the master bus's distortion block (master context).
    int (*runMasterDistortionEditor)(ProjektInfo* pi, DynamicsBlock* block) = nullptr;
    // The master's output menu (devices, and the master's own entries).
    void (*showMasterOutputMenu)(ProjektInfo* pi) = nullptr;
    // The curve slot of a track's MIDI volume (CC7), made with `create`; -1 without one.
    int32_t (*midiVolumeCurveSlot)(SampleInfo* track, bool create) = nullptr;
    // Opens or closes the play parameters window.
    void (*togglePlayParameters)() = nullptr;
    // Shows the program's help page of a help context (the mixer's, the matrix
    // window's, the Transport Console's).
    void (*openHelp)(uint32_t context) = nullptr;
    // Sets the remote-control state of an action (the value control surfaces read back).
    void (*setRemoteActionState)(int32_t action, int32_t value) = nullptr;
    // The number of remote-control devices set up.
    int32_t (*remoteDeviceCount)() = nullptr;
    // The mixer window was opened (1) or closed (0): control surfaces and partner
    // windows are told.
    void (*reportMixerShown)(int32_t open) = nullptr;
    // The default bus record of new projects (the master's reset takes its dynamics
    // and further parameter blocks); null without one.
    const BusRecord* (*defaultBusRecord)() = nullptr;
    // Appends one track of a kind (2 track, 0x10002 submix bus, 0x20002 AUX bus,
    // 0x90002 and 0xa0002 their surround forms); false when none was made.
    bool (*insertTracks)(ProjektInfo* pi, uint32_t kind) = nullptr;
    // Inserts the surround master bus (null when none was made).
    SampleInfo* (*insertSurroundBus)(ProjektInfo* pi) = nullptr;
    // The project window shows the changed track list and routing.
    void (*refreshProjectWindow)(ProjektInfo* pi) = nullptr;
    // The project's snap settings (the project window keeps them).
    SnapSettings* (*projectSnap)(ProjektInfo* pi) = nullptr;
    // The project's grid switch (the grid shown in its window).
    bool* (*projectGridSwitch)(ProjektInfo* pi) = nullptr;
    // The effect preset folder (Windows form, with a trailing '\'), and a dialog's
    // combo box filled with the names of its files of an extension.
    std::string (*presetFolder)() = nullptr;
    void (*fillPresetCombo)(plat::win::HWND dialog, int id, const char* extension) = nullptr;
    // The name (without extension) of the preset file at position `index` of the
    // preset folder's list of an extension; false past the last.
    bool (*presetFileName)(const char* extension, int32_t index, std::string* name) = nullptr;
    // Master effect order files (.eo2): a file's kinds read into a 20-byte list (flags:
    // 1 in the preset folder, 2 add the extension), the master chain's order written,
    // and a kind list applied to the master chain. 1 done, 0 failed.
    int (*readMasterEffectOrderFile)(const std::string& name, int32_t flags, uint8_t* list) = nullptr;
    int (*writeMasterEffectOrderFile)(ProjektInfo* pi, const std::string& path) = nullptr;
    int (*applyMasterEffectOrder)(ProjektInfo* pi, const uint8_t* list) = nullptr;
    // Track (.eo1) and object (.eo3) effect order files of "Effect Routing": read
    // into the object's or else the track's order (flags as above), or written from
    // it. 1 done, 0 failed.
    int (*readEffectOrderFile)(SampleInfo* track, PlayListEntry* object, const std::string& name, int32_t flags) = nullptr;
    int (*writeEffectOrderFile)(SampleInfo* track, PlayListEntry* object, const std::string& path) = nullptr;
    // The effect settings clipboard of tracks: copy, paste (1 pasted; without a track
    // 1 when it holds settings), reset to the defaults, and this track's settings
    // for every other track.
    void (*copyTrackEffectSettings)(ProjektInfo* pi, SampleInfo* track) = nullptr;
    int (*pasteTrackEffectSettings)(ProjektInfo* pi, SampleInfo* track) = nullptr;
    void (*resetTrackEffectSettings)(ProjektInfo* pi, SampleInfo* track) = nullptr;
    void (*effectSettingsToAllTracks)(ProjektInfo* pi, SampleInfo* track) = nullptr;
    // The object clipboard of the same dialog: a whole copy of the object, and its
    // effect settings pasted onto an object (1 pasted; without an object 1 when it
    // holds one).
    void (*copyObjectEffectSettings)(ProjektInfo* pi, PlayListEntry* object) = nullptr;
    int (*pasteObjectEffectSettings)(ProjektInfo* pi, PlayListEntry* object) = nullptr;
    // Shows the object editor's AUX sends again (after the AUX routing of an object
    // changed them).
    void (*refreshObjectEditorSends)() = nullptr;
    // Inserts DirectX plug-in `number` of the host's list into the track's pre-fader
    // chain (the plug-in insert commands that reach "Effect Routing").
    void (*insertTrackDxPlugin)(ProjektInfo* pi, SampleInfo* track, int32_t number) = nullptr;
    // Appends the preset folder's files of an extension to a menu (commands 34600 + i).
    void (*appendPresetMenu)(plat::win::HMENU menu, const char* extension) = nullptr;
    // Punch mode and whether it is on.
    bool (*punchMode)() = nullptr;
    // The punch key's action: starts a punch recording, or while recording punches in
    // or out.
    void (*togglePunchRecord)(ProjektInfo* pi) = nullptr;
    // The punch pre-roll flag (set from the console's punch switch with Alt).
    void (*setPunchPreRoll)(bool on) = nullptr;
    // The recording and synchronisation state the Transport Console shows.
    void (*transportRecordInfo)(ProjektInfo* pi, struct TransportRecordInfo* info) = nullptr;
    // A field of the time display module as text: kinds 18 (time into the CD), 20
    // (into the CD track) and 21 (left of the CD track) of a project in CD mode.
    void (*formatDisplayField)(ProjektInfo* pi, int32_t kind, char* out, size_t size) = nullptr;
    // The cursor to the next (forward) or the previous CD track marker.
    void (*jumpToCdMarker)(ProjektInfo* pi, bool forward) = nullptr;
    // Adds the shortcuts of two commands (0: none) to a tooltip: the first before its
    // first line break, the second at its end, each as " [keys]".
    void (*appendShortcutHint)(std::string& text, uint32_t first, uint32_t second) = nullptr;
    // A typed time stored for a display kind (0 position, 1 length, 2 range end, 18 to
    // 21 the CD times): the cursor, the range's length or its end move.
    void (*setDisplayField)(ProjektInfo* pi, int32_t kind, int64_t value) = nullptr;
    // The time format menu of the project at the mouse (its choice sets the format).
    void (*showTimeFormatMenu)(ProjektInfo* pi) = nullptr;
};
MixerHooks& GetMixerHooks();
