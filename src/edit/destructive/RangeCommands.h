// The range commands of wave projects: copying the marked range into the wave
// clipboard, overwriting, crossfading with and inserting the clipboard, deleting
// and silencing a range. Each ends with the project's bookkeeping (change count,
// redraw, undo-history entry).
#pragma once

#include <cstdint>

#include "engine/Records.h"

// The clipboard of the project's kind after the checks every clip command makes:
// none ("No Clip !..."), the project itself (the message `selfMessage`), or empty
// ("Clip is empty!") give null after the message.
ProjektInfo* CheckedClipProjekt(ProjektInfo* pi, int32_t selfMessage);

// Copies ri_Left..ri_Right of every track into a new wave clipboard. 1 done.
int CopyRangeToClip(ProjektInfo* pi);
// Writes the clipboard over [ri_Left, ri_Left + n), n the clip length limited to the
// project; the clip's tracks are used cyclically over the project's tracks.
int OverwriteWithClip(ProjektInfo* pi);
// Crossfades the clipboard into the n samples before `left` (n the clip length);
// the range is left..right while the undo entry is made.
int CrossfadeWithClip(ProjektInfo* pi, int32_t left, int32_t right);
// Mixes the clipboard into [ri_Left, ri_Left + n) (clip tracks used cyclically). An
// aborted mix restores the window from its undo-history entry and keeps the clipboard.
int MixWithClip(ProjektInfo* pi);
// Deletes ri_Left..ri_Right of a wave project and closes the gap. flags 2: an undo
// copy of the virtual projects; 1: redraw.
int DeleteRange(ProjektInfo* pi, int32_t progressText, int32_t flags);
// Keeps only the range of a wave project (it becomes the whole project from 0).
int ExtractRange(ProjektInfo* pi);
// Silences the range (the whole project without a range). channels as ClearSampleData.
int ClearRange(ProjektInfo* pi, int channels);
// Inserts the clipboard `times` times at ri_Left, moving the rest of the project right.
int InsertClipAtRange(ProjektInfo* pi, int32_t times, int redraw, int32_t flags);
// Inserts `length` samples of silence at `position` on every track (-1: the range
// start); everything behind moves right. length -1 asks it with the time-entry
// dialog (default the range length, or one second without a range). A virtual
// project opens the gap between its objects. 1 done.
int InsertSilence(ProjektInfo* pi, int32_t position, int32_t length);
