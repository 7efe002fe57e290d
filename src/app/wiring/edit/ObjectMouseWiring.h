// Start-up of the arrangement's mouse edits: their status texts in the main frame.
#pragma once

void InstallObjectMouseHooks();
