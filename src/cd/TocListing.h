// The listing of a project's CD as the TOC display shows it: head lines, one row per
// pause, track, index and the CD end, and the total lengths.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"

// Display flags: 1 pause rows, 2 flag and ISRC columns (long titles cut), 4 track
// lengths include the pause, 8 hours/minutes/seconds instead of CD MSF.
constexpr uint32_t TOCD_PAUSES = 1, TOCD_FLAGS = 2, TOCD_WITH_PAUSE = 4, TOCD_HMS = 8;

// The start pause at the project's rate (the setting counts 44.1 kHz samples).
int32_t StartPauseAtRate(const ProjektInfo* pi, int32_t startPauseSamples);
// A sample count as CD time "MM:SS:FF" (whole frames of the samples).
std::string CdTimeText(int32_t rate, int64_t samples);
std::string BuildTocListing(ProjektInfo* pi, uint32_t flags, int32_t startPauseSamples, const std::string& date);
// The listing with its tab stops (twips) turned into blanks for a plain text control.
std::string ExpandTocTabs(const std::string& listing);
