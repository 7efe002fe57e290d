// Start-up of the object editor's ending: the keys it offers to the main frame.
#pragma once

void InstallObjectEditorEndHooks();
