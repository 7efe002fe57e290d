// The stereo stage of an object after its effects: four pan modes, the pan
// value and the stereo-width value; how typed entries and knob positions become
// stored values, the texts that show them, and the neutral-state test that the
// arrangement drawing and bouncing use.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"
#include "platform/win/windows/Window.h"

class CBK_Edit;
class CVekKnob;

// The pan modes (one at a time).
enum ObjectPanModeKind : int { kPanBalance = 0, kPanMinus45 = 1, kPanPanorama = 2, kPanTwoVolumes = 3 };

// The pan-mode bits and the swap bit in the words the renderer reads them from:
// -4.5 dB pan and two-channel panorama in ple_Flags, two-channel volume in ple_Flags2.
constexpr uint32_t kPanBitMinus45 = 0x8000000u;    // ple_Flags
constexpr uint32_t kPanBitPanorama = 0x10000000u;  // ple_Flags
constexpr uint32_t kPanBitTwoVolumes = 0x2u;       // ple_Flags2
constexpr uint32_t kPanBitSwap = 0x40000u;         // ple_Flags

// The controls of the pan stage in the editor and in the pan settings dialog.
constexpr int kPanEditId = 485, kWidthEditId = 486, kPanKnobId = 1024, kWidthKnobId = 1025, kSwapButtonId = 109,
              kBalanceButtonId = 160, kMinus45ButtonId = 161, kPanoramaButtonId = 162, kTwoVolumesButtonId = 163;

int ObjectPanMode(const PlayListEntry* o);
// Sets the mode's bit and clears the other two (the render thread reads both words).
void SetObjectPanModeBits(PlayListEntry* o, int mode);
// Stores pan, width and the flag words so that the render thread never sees a torn value.
void StoreObjectPan(PlayListEntry* o, int32_t pan);
void StoreObjectWidth(PlayListEntry* o, float width);
void StoreObjectFlags(PlayListEntry* o, uint32_t flags, uint32_t flags2);

// The pan and width texts and the values the value edits hold.
struct ObjectPanTexts {
    std::string pan;
    double panValue = 0;
    std::string width;
    double widthValue = 0;
};
ObjectPanTexts GetObjectPanTexts(const PlayListEntry* o);

// Sets the pan and width texts: into the given value edits (value and text), or,
// for an edit not given, into the window's pan (485) and width (486) fields.
void FormatObjectPanDisplay(plat::win::HWND window, const PlayListEntry* o, CBK_Edit* panEdit, CBK_Edit* widthEdit);

// Typed entries (text that is not a number reads as 0); results clamped to -1..1.
double ParsePanEntry(const PlayListEntry* o, double entry);
double ParseWidthEntry(const PlayListEntry* o, double entry);
double ReadEntryNumber(const std::string& text);
// A pan value -1..1 as stored: the integer part of p x 32767 + 0.1.
int32_t StoredPanValue(double p);

// Knob positions 0..200 and their defaults in the object's mode.
int PanKnobPosition(const PlayListEntry* o);
int WidthKnobPosition(const PlayListEntry* o);
int PanKnobDefault(const PlayListEntry* o);
int WidthKnobDefault(const PlayListEntry* o);

// A mode button: when it is ticked after the click, sets the mode's bits, resets
// pan and width, sets the knobs' defaults and positions (when given) and refreshes
// the window's pan and width fields. True when it acted.
bool SetObjectPanMode(plat::win::HWND window, PlayListEntry* o, CVekKnob* panKnob, CVekKnob* widthKnob, int mode);

// -1, 0 or 1: whether the object's stereo stage leaves the sound unchanged (0), is
// a plain change (1) or folds it to mono (-1). No object gives 0.
int GetObjectPanState(const PlayListEntry* o);
