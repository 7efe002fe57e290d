// Why a wave file could not be opened or written: the system's reasons of the last
// failed OpenWaveFile of the calling thread and of the last failed WriteWaveFile,
// for messages that name the file.
#pragma once

#include <string>

// The reason ("Too many open files", "Permission denied", "No such file or
// directory") why this thread's last failed OpenWaveFile failed, when it was of
// `name` (of any name when empty); "" when there is none.
std::string LastOpenFailure(const std::string& name = {});

// The last failed WriteWaveFile of the process (any thread), in words: "cannot write
// NAME: No space left on device"; "" when none failed.
std::string LastWriteFailure();

// Records a failed write of `name` with the system's reason `why` (an errno value; 0
// stands for a full disk, the file system's way of answering a short write).
void NoteWriteFailure(const std::string& name, int why);
