// The mixer setup of a virtual project: how many tracks, submix and AUX buses it
// has, whether its master is stereo, surround or both, and how its tracks get
// their output and input devices; the ".mis" setup files of the preset folder,
// applying a setup, and the "Project Mixer Setup" dialog (template 2143).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/Records.h"

// One track's routing in a setup: output (device, or the submix track when routed;
// -1 none), input (-1 none), flags (bit 0 routed to a submix bus, bit 1 a submix
// bus, bit 2 an AUX bus) and the surround output.
struct MixerTrackSetup {
    int32_t output = -1;
    int32_t input = -1;
    int32_t flags = 0;
    int32_t surroundOutput = 0;
    int32_t unused = -1;
};

// Device modes: 0 keep, 1 all to the stereo master, 6 the same panned left and
// right, 2 a stereo device per track, 4 a mono device side per track, 5 (5.1
// devices) keeps, 3 the preset's own per-track entries.
struct MixerSetupPreset {
    int32_t keepTracks = 1, keepBusses = 1, keepAuxes = 1, keepMasters = 1;
    int32_t tracks = 0, submixBusses = 0, auxBusses = 0;
    int32_t masterMode = 1;  // bit 0 stereo master, bit 1 surround master
    int32_t deviceMode = 0;
    int32_t playRecord = 0;  // 0 outputs, 1 inputs, 2 both
    int32_t startTrack = 1;  // 1-based; 0 the current track
    int32_t trackCount = 0;  // 0: to the last track
    int32_t surroundSubmixBusses = 0, surroundAuxBusses = 0;
    std::vector<MixerTrackSetup> trackSetups;
    // The speakers for the surround master (the dialog's copy); unused unless set.
    bool hasSpeakerSetup = false;
    SurroundSetup speakerSetup{};
};

// The combo entries of the routing box and the device modes they store.
int32_t DeviceModeOfRoutingEntry(int32_t entry);
int32_t RoutingEntryOfDeviceMode(int32_t mode);

// Reads a setup file (flags 1: a name in the preset folder, 2: ".mis" appended).
// Blank lines, "#" and ";" lines and unknown keys are skipped; nothing is taken
// before "MixerSetup=1". 1 read, 0 when the file cannot be opened.
int32_t ReadMixerSetupFile(const std::string& name, MixerSetupPreset* preset, int32_t flags);
// Parses the text of a setup file into the preset, as the reader does.
void ParseMixerSetupText(const std::string& text, MixerSetupPreset* preset);
// Writes the setup with the per-track entries (through a temporary file). 1 written.
int32_t WriteMixerSetupFile(const std::string& path, const MixerSetupPreset& preset);
// The project's current setup: counts by kind, master mode, the tracks' routing.
MixerSetupPreset CurrentMixerSetup(ProjektInfo* pi);
// Applies a setup; 0 refused (no virtual project, a one-wave view, no master bus).
int32_t ApplyMixerSetup(ProjektInfo* pi, const MixerSetupPreset& preset);
// Applies the ".mis" file of that name (without extension) in the preset folder,
// with the speakers of the ".gss" file `speakerName` (empty: none) read into a copy
// of the project's speaker setup for the surround master; with `askOnly` it only
// tells whether the file asks for a surround master (1) and applies nothing. 0 when
// the file cannot be read.
int32_t ApplyMixerSetupFile(ProjektInfo* pi, const std::string& name, const std::string& speakerName,
                            bool askOnly = false);
// The same for the ".mis" preset at position `preset` of the preset folder's list,
// and the ".gss" preset at position speakerSetup - 1 (0: none; -1: only ask). 0
// when there is no such mixer setup preset.
int32_t ApplyMixerSetupPreset(ProjektInfo* pi, int32_t preset, int32_t speakerSetup);
// "Project Mixer Setup": nothing for a wave project or a one-wave view.
int32_t RunMixerSetupDialog(ProjektInfo* pi);
