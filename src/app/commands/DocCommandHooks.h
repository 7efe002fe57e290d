// What later subsystems provide to the project window's File, Tools, Offline
// Effects, Track, Range, CD/DVD and Play / Rec commands: the offline effects and
// project dialogs, the exporters, the CD layer, bouncing, the mixer and transport
// console, surround routing, analysis and plug-ins. The commands' enabling and their
// own steps run here; each hook may be left empty, and the comment says what
// happens then.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"

// The exporter kinds of the File > Export Audio commands.
enum ExportKind : int32_t {
    EXPORT_WAV = 0,
    EXPORT_MP3 = 1,
    EXPORT_MPEG = 2,
    EXPORT_WINDOWS_MEDIA = 3,
    EXPORT_REAL_AUDIO = 4,
    EXPORT_AIFF = 5,
    EXPORT_OGG = 7,
};

struct DocCommandHooks {
    // ---- offline effects and project dialogs ----
    // Runs an offline effect (kind, subkind for kind 200) on the project's range.
    // Empty: nothing happens, 0.
    int (*applyOfflineEffect)(ProjektInfo* pi, int32_t kind, int32_t flags, int32_t subkind) = nullptr;
    // The project information dialog with its template (text comments, options,
    // status). Empty: nothing.
    void (*showProjectInformation)(ProjektInfo* pi, int32_t templateId) = nullptr;
    // A dialog-only command of the project dialogs (conversion, fade, reverse,
    // invert, digital filter, remove unused samples, silence marking, collect files,
    // link projects, rename, mixer setup ...): the command id says which. Empty: nothing.
    void (*projectDialog)(ProjektInfo* pi, uint32_t command) = nullptr;
    // Opens a manager window (-1: a new one). Empty: nothing.
    void (*openManagerWindow)(int32_t page) = nullptr;

    // ---- exports ----
    // Exports the project through the exporter of `kind` (`command` names the menu
    // entry: plain, codec-chosen, external encoder, QuickTime). Empty: nothing, 0.
    int (*createExporter)(ProjektInfo* pi, ExportKind kind, uint32_t command) = nullptr;
    // Writes `source` as an integer wave file of `bits` bits, or with `aiff` as an AIFF
    // file of 24-bit integers / 32-bit floats, named after `name`. Empty: 0.
    int (*exportFloat)(ProjektInfo* source, int32_t bits, const std::string& name, int aiff) = nullptr;

    // A file command whose reader or writer belongs to the media subsystem (raw dump,
    // MIDI file, save in format, complete copy, edit list, object files, Broadcast
    // Wave manager, float-scale normalising, channel splits and joins). Empty: nothing.
    void (*fileCommand)(ProjektInfo* pi, uint32_t command) = nullptr;

    // ---- CD and DVD ----
    // A CD layer command (disc and drive information, disc options, CD-Text, TOC,
    // DDP, CD writing, backups, label printing, the track/index manager). Empty: nothing.
    void (*cdCommand)(ProjektInfo* pi, uint32_t command) = nullptr;

    // ---- bouncing ----
    // The bounce dialog or range bounce of a command (track, MIDI, range, DVD audio,
    // video export, conversion) in `mode`. Empty: nothing.
    void (*bounceCommand)(ProjektInfo* pi, uint32_t command, int32_t mode) = nullptr;
    // A temporary wave project rendered from a virtual project for an export, and its
    // disposal. Empty: none, and the export does not run.
    ProjektInfo* (*bounceForExport)(ProjektInfo* pi, int32_t mode) = nullptr;
    void (*discardBounce)(ProjektInfo* bounce) = nullptr;
    // Whether freeze data no project uses exists. Empty: none.
    bool (*hasUnusedFreezeData)() = nullptr;

    // ---- mixer and transport console ----
    // Whether the mixer window exists, and its open/close for the project. Empty: closed, nothing.
    bool (*isMixerOpen)() = nullptr;
    void (*toggleMixer)(ProjektInfo* pi) = nullptr;
    // A mixer command of the track popups (effect settings, mixer files, banks, AUX
    // sends, master outputs, surround outputs). Empty: nothing.
    void (*mixerCommand)(ProjektInfo* pi, uint32_t command) = nullptr;
    // The state of such a command that the mixer owns: bit 0 enabled, bit 1 ticked.
    // Empty: enabled, not ticked.
    int (*mixerCommandState)(ProjektInfo* pi, uint32_t command) = nullptr;
    // Whether the project may hold `count` busses of the kind (routing bit 1 submix,
    // 2 AUX); the refusal is shown by the hook. Empty: allowed.
    int (*checkBusLimit)(ProjektInfo* pi, int32_t count, uint32_t kind) = nullptr;
    // Stores or recalls a mixer snapshot (-3: the last mixer). Empty: nothing.
    void (*storeRecallMixerSnapshot)(ProjektInfo* pi, int32_t slot) = nullptr;
    // The Transport Console shows the record mode, punch and monitoring state again;
    // its record button state (-1 without a console). Empty: nothing, -1.
    void (*updateTransportRecordState)() = nullptr;
    int32_t (*transportRecordState)() = nullptr;
    // The Transport Console's O-Tone control shows the switch again. Empty: nothing.
    void (*updateOriginalToneControl)() = nullptr;

    // ---- surround, analysis, plug-ins, MIDI ----
    // The speaker count of the project's surround setup. Empty: 6.
    int32_t (*getSpeakerCount)(ProjektInfo* pi) = nullptr;
    // The surround setup dialog. Empty: nothing.
    void (*surroundSetupDialog)(ProjektInfo* pi) = nullptr;
    // The analysis window's source: the master (-1) or a track index; the track
    // analysed now (-2 none). Empty: nothing, -2.
    void (*setAnalysisSource)(int32_t track) = nullptr;
    int32_t (*analysedTrack)() = nullptr;
    // The editor of the track's instrument; 0 when no instrument is known. Empty: 0.
    int (*openInstrumentEditor)(ProjektInfo* pi, SampleInfo* track) = nullptr;
    // The MIDI routing of the mixer's project is refreshed. Empty: nothing.
    void (*updateTrackMidiRouting)(int all) = nullptr;
};
DocCommandHooks& GetDocCommandHooks();
