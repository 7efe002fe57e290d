// Scrolling without explicit scroll commands: the repeat of a held scroll button and
// the scrolling while a drag leaves its display. Both are stepped by the main frame's
// 30 ms timer; the pointer handlers start and stop them. User-interface thread only.
#pragma once

#include <cstdint>

#include "engine/Records.h"

// The scroll-button repeat: direction 1 left, 2 right. The start steps at once.
void StartScrollRepeat(ProjektInfo* pi, int32_t direction);
void StopAutoScroll();
// The repeat's timer step: the first repeat 500 ms after the start, then every 60 ms.
void RepeatScrollButton(ProjektInfo* pi, uint32_t now);
// The direction word (0 idle, 1 left, 2 right, bit 4 repeating) and the repeated project.
int32_t ScrollRepeatState();
ProjektInfo* ScrollRepeatProject();

// The drag auto-scroll: armed by the view at a press on a display (mode bits 1 Shift,
// 2 Ctrl at the press), by ArmAutoScroll for ruler drags (no bits); disarmed at the release.
void ArmBorderAutoScroll(ProjektInfo* pi, TrackDisplay* display, uint32_t modeBits);
void ArmAutoScroll(ProjektInfo* pi, TrackDisplay* display);
void DisarmAutoScroll();
bool IsAutoScrollArmed();
// One timer step of the drag auto-scroll (reads the pointer).
void AutoScrollWhileDragging();

// The two timer steps for the project the pointer works in (the main timer's call).
void TickArrangementTimers(uint32_t now);
