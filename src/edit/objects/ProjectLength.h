// Project length: setting a project's length, and for a wave project on disk the
// size of every track's sample after a free-space test of its drive.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"

constexpr int64_t kMaxProjectLength = 0x78000000;

// 1 when the length was set; 0 when the user cancelled, the length was negative or a
// track could not be resized (all tracks then keep the old length).
int SetProjectLength(ProjektInfo* pi, int64_t length);
// Any project kind; a length above the limit becomes the limit. The project's kind, 0 for none.
int ResizeProject(ProjektInfo* pi, int64_t length, int32_t ignored = 0);

// The bytes a wave project needs on disk to grow to `length` (0 or less: shrinking).
int64_t ProjectGrowthBytes(ProjektInfo* pi, int64_t length);

