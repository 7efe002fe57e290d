// Start-up of the object editor: its commands, the selection and undo
// notifications, the main frame's reopen message and timer, and the settings.
#pragma once

void InstallObjectEditorHooks();
