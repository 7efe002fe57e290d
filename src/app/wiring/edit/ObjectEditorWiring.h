// Start-up of the object editor: its commands, the selection and undo
// notifications, the main frame's reopen message and timer, and the settings.
#pragma once

void InstallObjectEditorHooks();
// Closes the editor and frees what it keeps (its snapshot, the settings clipboard).
void StopObjectEditorHooks();
