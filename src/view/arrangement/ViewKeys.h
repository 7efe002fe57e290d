// The raw keys the arrangement view handles itself: the space bar, the momentary
// toggle keys (links, zoom, object and curve mode while held), keyboard scrubbing,
// and the in-place value edit over a track head value.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"
#include "platform/win/windows/Window.h"

// Key flags: the previous-state bit (auto-repeat) of the key message's high word.
constexpr uint32_t KF_REPEAT = 0x4000;

// 1 when the key (press or release) was used.
int DoKeyDown(ProjektInfo* pi, uint32_t key, int32_t repeat, uint32_t flags);
int DoKeyUp(ProjektInfo* pi, uint32_t key, int32_t repeat, uint32_t flags);
// mode 0 key down, 1 key up, -1 the scrub toggle command; 1 when scrubbing started or stopped.
int HandleScrubKey(ProjektInfo* pi, uint32_t key, uint32_t flags, int32_t mode);
// kind 1 plain, 2 from the mouse position, 3 and 4 step kinds.
void StartKeyboardScrub(ProjektInfo* pi, int32_t kind);
void StopKeyboardScrub(ProjektInfo* pi);
bool IsKeyboardScrubActive();
// The running keyboard scrub's kind: 0 plain or mouse-position scrub, 3 and 4 the
// step kinds (4: wheel and scrub commands).
int32_t GetKeyboardScrubKind();
// One scrub step (direction 0 back, 1 forward) of a kind, starting scrubbing in that
// kind first; the step itself is the controller scrub engine's.
void ScrubStep(ProjektInfo* pi, int32_t direction, int32_t kind, uint32_t time);
// "Scrub left" / "Scrub right" and the arrow keys while scrubbing runs.
void ScrubArrowKey(ProjektInfo* pi, bool left, bool down);
void SetKeyboardScrubActive(bool on);
// The temporary states of the held keys.
int32_t TemporaryLinkState();
bool TemporaryZoom();

// In-place time edit over a section's time field (index 0..4): opening the field
// that is open closes it; Enter (or losing the focus) applies, Escape does not.
void OpenTimeEditField(ProjektInfo* pi, int32_t section, int32_t index);
void CloseTimeEdit(int apply);
bool IsTimeEditOpen();
// The project's in-place time entry or value edit field when it has the keyboard
// focus (any project's when pi is null), else null.
plat::win::HWND GetActiveTimeEntry(const ProjektInfo* pi);
plat::win::HWND GetActiveEditField(const ProjektInfo* pi);

// In-place value edit over a head value: kind 0 volume, 1 pan, 2 MIDI transpose, 3
// bank MSB, 4 bank LSB. Apply reads the text; close with apply 0 restores the old value.
void OpenValueEditField(ProjektInfo* pi, SampleInfo* track, int32_t kind);
void CloseValueEdit(int apply);
bool IsValueEditOpen();
// Enter and Escape typed into the value or time edit, taken before any accelerator; true
// when the message was used.
bool ValueEditKey(plat::win::MSG* m);
// Applies a typed value; false (and nothing changed) for text that is no number.
bool ApplyValueEdit(ProjektInfo* pi, SampleInfo* track, int32_t kind, const std::string& text);
// True when the text has a digit and only digits, "+", "-" and white space.
bool IsNumericText(const std::string& text);
