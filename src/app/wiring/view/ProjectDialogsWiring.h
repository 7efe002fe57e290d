// Start-up of the project dialogs of the options window and the frame: the draw
// mode page, the colour setup, the raw import format dialog, and the project's draw
// mode for the edit layer.
#pragma once

void InstallProjectDialogHooks();
