// The File menu's project commands served by the storage and conversion engines:
// the raw dump, the MIDI file export, the complete copy of a virtual project, object
// files, the channel conversions of wave projects, renaming, and the remove-unused
// run of one wave project.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"

// The commands the document hands on as file commands (33004, 33530, 33203, 33373, 33374, 33503,
// 33171, 33173, 32912, 32913, 32915, 32916); others are ignored.
void RunProjectFileCommand(ProjektInfo* pi, uint32_t command);
// "Broadcast Wave Manager..." has a wave project to open for: a plain virtual project
// needs a selected object over a wave file.
bool BroadcastManagerAvailable(ProjektInfo* pi);
// The commands the document hands on as project dialogs (32908, 33017, 39720).
void RunProjectDialogCommand(ProjektInfo* pi, uint32_t command);

// Writes the sample data of a wave project, without a header, to `path` (through a
// temporary file beside it): the frames of its tracks one after another, the values
// of each frame in track order. 1 on success; on failure the reason is in *problem.
int WriteProjectDump(ProjektInfo* wave, const std::string& path, std::string* problem);
