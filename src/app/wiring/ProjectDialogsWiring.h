// Start-up of the project dialogs of the options window and the frame: the draw
// mode page, the colour setup, and the project's draw mode for the edit layer.
#pragma once

void InstallProjectDialogHooks();
