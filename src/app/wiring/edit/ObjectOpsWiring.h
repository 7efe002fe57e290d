// Start-up of the object engine's services that the view and the settings provide.
#pragma once

void InstallObjectOpsHooks();
