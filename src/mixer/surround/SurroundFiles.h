// Panner setup files (.sur) and speaker setup files (.gss): private-profile files
// that keep one source's surround panner or a project's speaker layout outside a
// project. Paths are local paths.
#pragma once

#include <string>

#include "engine/Records.h"

// With `stereo` and a track: reads a .pan file into the track's stereo panner
// (channel mode, centre damping and width of its mix channel) and returns.
// Otherwise reads a .sur file into `sp` (or, when null, the track's panner) and
// computes its gains. A missing file reads as every default. The flag has no effect.
void ReadPannerSetupFile(ProjektInfo* pi, SampleInfo* track, const std::string& path, int flag, bool stereo,
                         SurroundPanInfo* sp);
// Writes the panner's settings: the main section, then one section per speaker of
// the project's setup, named by the speaker's place code (each deleted first).
bool WritePannerSetupFile(ProjektInfo* pi, const SurroundPanInfo* sp, const std::string& path);
// Writes a track's stereo panner to a .pan file: "PanBase" (the width), "PanLaw"
// (the centre damping in dB) and "PanFlags" (the channel mode). The pan position
// is not stored.
bool WriteStereoPanSetupFile(const MixChannel& channel, const std::string& path);

// Reads a .gss file into the setup. expectedChannels 0 accepts any count; another
// count refuses a file with a different one silently. A count outside 1..6 shows
// message 1718 and changes nothing. readOutputs reads the speakers' "Output" keys.
bool ReadSpeakerSetupFile(SurroundSetup* setup, const std::string& path, int32_t expectedChannels, bool readOutputs);
bool WriteSpeakerSetupFile(const SurroundSetup* setup, const std::string& path);

// The output channels remembered per speaker setup name in the program's settings
// file (section "SurroundSpeakerDevices", keys "Speaker_<name>_<nn>", blanks of the
// name as underscores): write stores every speaker's output channel; reading takes
// them back (default the speaker's index, limited to the output channels). The
// settings file (a local path) is asked of the function given; without one nothing
// is stored or read.
void SetSpeakerDeviceSettingsFile(std::string (*localPath)());
void SyncSpeakerDevices(SurroundSetup* setup, bool write);
