// The export commands of File > Export Audio: the exporter of the kind shows its
// settings dialog, then the project (its marked range, else all of it) is mixed down
// through it into a file the user names.
#pragma once

#include <cstdint>

#include "engine/Records.h"

// 1 when a file was written; 0 after Cancel, for a kind without an exporter (message
// 1059) or when the export failed.
int ExportProjectCommand(ProjektInfo* pi, int32_t kind, uint32_t command);
