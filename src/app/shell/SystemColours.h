// The program's own colour set for nine system colours while it runs, and the
// user's colours restored at exit. The system colours are the program's own table
// (plat::gfx::SetSysColors); the saved originals live in section "Colors" of the
// settings file so that a run that ended without restoring is mended next time.
#pragma once

#include <cstdint>

// 1 applies the program's set, 0 restores the saved colours.
void ApplySystemColours(int apply);
// The face colour remembered for the program's dialogs (0xC0C0C0 until the system
// reports another).
extern uint32_t RememberedFaceColour;
// Forgets the colours saved in memory (a new run).
void ResetSavedSystemColours();
