// The CD-TEXT editor ("CD Text / MP3 ID Editor", dialog 490): the texts of the disc and
// of each CD track of a project, page by page, stored into the project's records, and
// the .cdt file they are loaded from and saved to.
#pragma once

#include "engine/Records.h"

// Runs the editor on the project, showing page `page` first (0 the disc, n track n);
// true when it ended with OK.
bool RunCdTextEditor(ProjektInfo* pi, int page);
// The editor for the project shown in the mixer (the Ogg dialog's "Info Text Editor").
void RunCdTextEditorForMixerProject();
