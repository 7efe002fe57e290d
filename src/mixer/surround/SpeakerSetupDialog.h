// "Project Surround Setup" (template 372): a project's speakers with their names,
// places, positions and output channels, their order on the outputs, the .gss
// speaker setup presets and the low-pass filter of the surround bus's LFE channel.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"

constexpr int kSpeakerSetupTemplate = 372;
enum : int {
    kSpeakerList = 63304, kSpeakerPresets = 981, kSpeakerLoad = 190, kSpeakerSave = 191, kSpeakerDelete = 194,
    kSpeakerInPreset = 63305, kSpeakerLock = 63308, kSpeakerUp = 1142, kSpeakerDown = 1141,
    kSpeakerGetDefault = 270, kSpeakerSetDefault = 271, kLfeActive = 63312, kLfeFourBand = 63310,
    kLfeFft = 63311, kLfeEdit = 506, kLfeCutOff = 533, kLfeDamping = 534, kSpeakerHelp = 9
};
// The help page that the dialog's Help shows (the mixer's).
constexpr uint32_t kSpeakerSetupHelpContext = 131297;
// The main frame's command that opens the dialog on the current project.
constexpr uint32_t kSpeakerSetupCommand = 39930;
// The first command of the speaker list's output-channel menu (34000 + channel).
constexpr uint32_t kSpeakerOutputCommand = 34000;

// Copies a speaker setup into the project; a surround bus stops playback when the
// speaker count changes and takes a channel per speaker; the mixer and the open
// panners follow.
void ApplySpeakerSetup(ProjektInfo* pi, const SurroundSetup& setup);
// Asks for a .gss file (default "5_1 ITU.gss") and reads it into the setup; true when
// one was chosen and read.
bool LoadSpeakerSetup(SurroundSetup* setup, int32_t expectedChannels, bool readOutputs);
// Asks for a name (".gss" added when it has no extension) and writes the setup.
bool SaveSpeakerSetup(SurroundSetup* setup);

// The list's rules, apart from the window: the speaker shown in a row (its output
// position), a row's cell texts, an output channel chosen for a row (with Shift the
// following speakers take the next channels while there are outputs), and moving a
// row up or down (only on a consistent order table).
int32_t SpeakerOfRow(SurroundSetup* s, int32_t row);
std::string SpeakerCellText(SurroundSetup* s, int32_t row, int32_t column);
void ChooseSpeakerOutput(SurroundSetup* s, int32_t row, int32_t channel, bool shift, int32_t outputDevices);
bool MoveSpeakerRow(SurroundSetup* s, int32_t row, bool down);
// A cut-off typed in four-band mode: limited to 1 .. rate / 2 - 1.
int32_t LimitLfeCutOff(double typed, int32_t sampleRate);

// Runs the dialog on a copy of the project's setup (setup null: applied to the
// project on OK) or of the caller's setup (copied back on OK); Cancel changes
// nothing. 1 for OK.
int32_t RunSpeakerSetupDialog(ProjektInfo* pi, SurroundSetup* setup);
