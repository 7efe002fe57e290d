// The routing matrix windows ("Matrix Window"), two small skinned windows:
// - the input matrix: a 24 x 24 grid of record buttons, a column per track of the
//   mixer project and a row per device input channel (column c: device c / 2, left
//   side for even c, right for odd); a click routes that input (or its pair) to
//   the track's record input;
// - the speaker matrix of a surround panner in matrix mode: per speaker a knob for
//   the left and one for the right source channel, setting the panner's matrix gains.
// Their layouts come from "matrix.ini" and "matrix_surpan.ini" in the skin folder: the
// skin places one template cell, every cell repeats it by its width and height.
#pragma once

#include <cstdint>

#include "engine/Records.h"
#include "platform/win/windows/Window.h"

struct SctrlWindow;

struct SctrlControl;

enum : int32_t {
    kMatrixCell = 100, kMatrixKnob = 101, kMatrixSideLabel = 102, kMatrixNameLabel = 103, kMatrixClose = 110
};
constexpr int32_t kFirstMatrixKey = 64, kLastMatrixKey = 127, kInputMatrixSize = 24, kMatrixShownSpeakers = 12;

// Makes a matrix window entry (not yet open): the speaker matrix of a panner's
// settings with `speakers` speakers (linked: the two knobs of a speaker move
// together, for a mono source), or the input matrix (no panner). The key, or 0 when
// every key from 64 to 127 is taken.
int32_t CreateMatrixWindow(SurroundPanInfo* pan, int32_t speakers, bool linked);
// Closes the open window, or opens it titled "Matrix Window" as a child of the parent
// (or of the main frame); the new window, or null after closing.
plat::win::HWND ToggleMatrixWindow(int32_t key, plat::win::HWND parent);
// The input matrix of the mixer project, made when there is none, and opened or
// closed (Shift on "Mixer Setup").
int32_t OpenInputMatrix();
// The speaker matrix of a panner, bound to the project's speaker setup, opened as a
// child of the panner window; the key (0 when none could be made).
int32_t OpenSurroundMatrix(ProjektInfo* pi, SurroundPanInfo* pan, plat::win::HWND parent);
void DestroyMatrixWindow(int32_t key);
// Every matrix window and entry (the program's end).
void DestroyAllMatrixWindows();
// The panner settings a speaker matrix edits (null for the input matrix or a free key).
SurroundPanInfo* GetMatrixPanInfo(int32_t key);
plat::win::HWND GetMatrixWindowHandle(int32_t key);
SctrlControl* GetMatrixWindowRoot(int32_t key);
// The cells and knobs show the project's record inputs or the panner's matrix again.
void RefreshMatrixWindow(int32_t key);
// The skin edit mode's save of a matrix window: its controls into "matrix.ini" (the
// speaker matrix into "matrix_surpan.ini") in the skin folder; 1 when written.
int32_t WriteMatrixSkin(SctrlWindow* w);

// A click on the input matrix's cell of track `track` and column `column` (Shift
// held: the range from the last plain click): the record inputs change as the grid
// asks, armed tracks take the new input at once. Open input matrices are refreshed.
void ClickInputMatrixCell(ProjektInfo* pi, int32_t track, int32_t column, bool shift);
// Forgets the last plain click (no range until the next one).
void ResetInputMatrixClick();

// The speaker knob's text for a position (a mono source's knobs reach twice the
// level): "off" at 0, else the level in dB with one decimal.
void FormatSpeakerKnob(double position, bool mono, char* out, int size);
