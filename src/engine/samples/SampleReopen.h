// Reopening the sample files of a wave project read-only or writable, and the
// lift of a project's read-only state that destructive commands make before they
// write (when the project says its files can be reopened for writing).
#pragma once

#include <cstdint>

#include "engine/Records.h"

// The track's read-only mark and the mark saved by a reopen.
constexpr uint32_t kTrackReadOnly = TF_READONLY, kTrack2SavedReadOnly = 0x40000;
// pi_Flags2: the read-only state can be lifted by reopening the files for writing.
constexpr uint32_t PF2_READONLY_LIFTABLE = 0x8000000;

// Closes the track's file (and its continuation parts) and opens it again with
// `mode` (0 read-only, else read and write). A file that only opens read-only
// falls back to that: the track is marked read-only and the answer is 0. With
// `restore` the read-only mark takes back the value saved by the previous reopen.
// 1 on success (also for a track without a file).
int ReopenTrackFile(SampleInfo* track, int32_t mode, int32_t restore);
// Every track in order (each track's peak sample too, its answer not counted);
// 0 at the first track that could not be reopened in the mode.
int ReopenProjectSampleFiles(ProjektInfo* pi, int32_t mode, int32_t restore);
// A wave project open read-only (pi_Flags 0x10) whose read-only state can be
// lifted gets its files reopened for writing; on success its read-only bits (0x10,
// 0x20) are cleared. True when the project may be written afterwards.
bool LiftReadOnlyForWriting(ProjektInfo* pi);
