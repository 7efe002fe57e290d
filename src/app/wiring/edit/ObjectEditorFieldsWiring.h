// Start-up of the object editor's field handlers: the services they reach
// (freezing the tracks of the selected objects).
#pragma once

void InstallObjectEditorFieldHooks();
