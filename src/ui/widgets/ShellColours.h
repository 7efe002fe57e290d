// The application's option word and the program-wide dialog colours that the
// older dialog controls read: the dialog face and edit background colours with
// their solid brushes, recomputed whenever the colour scheme changes.
#pragma once

#include <cstdint>

#include "platform/gfx/Objects.h"

// Bit 0x40000000: the program's own colour scheme is on; bit 0x200: knobs turn by
// linear drag instead of following the mouse angle.
extern uint32_t ProgramOptionFlags;
constexpr uint32_t kOwnColourScheme = 0x40000000u;
constexpr uint32_t kKnobLinearDrag = 0x200u;
// Bit 31: the surround panner's "load glob. speaker from preset".
constexpr uint32_t kLoadGlobalSpeakersOption = 0x80000000u;

extern plat::gfx::COLORREF DialogFaceColor;
extern plat::gfx::HBRUSH DialogFaceBrush;
extern plat::gfx::COLORREF WindowColor;
extern plat::gfx::HBRUSH WindowBrush;
// The title colours of the dialogs' section and group titles: background and text
// (the program's heading grey with white text), with their brush.
extern plat::gfx::COLORREF TitleBackColor;
extern plat::gfx::COLORREF TitleTextColor;
// The title brush, made on first use and again after SetTitleColours.
plat::gfx::HBRUSH TitleBrush();
void SetTitleColours(plat::gfx::COLORREF back, plat::gfx::COLORREF text);

// Recomputes the four from the option word: the face is (192,192,192) while the
// program's own colour scheme is off, else the system menu colour; the edit
// background is the system window colour. The colour set-up of the shell calls
// it again after it changed the scheme.
void SetDialogColours();
// True when knobs follow the mouse angle (bit 0x200 of the option word clear).
int IsKnobAngleDragOn();
