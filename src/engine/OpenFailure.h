// Why a wave file could not be opened: the system's reason of the last failed
// OpenWaveFile of the calling thread, for messages that name a source.
#pragma once

#include <string>

// The reason ("Too many open files", "Permission denied", "No such file or
// directory") why this thread's last failed OpenWaveFile failed, when it was of
// `name` (of any name when empty); "" when there is none.
std::string LastOpenFailure(const std::string& name = {});
