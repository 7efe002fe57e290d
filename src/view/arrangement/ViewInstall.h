// Start-up of the project windows' view layer: the refresh entry, the drop handler
// and the hooks of the lower layers that the view provides.
#pragma once

void InstallViewHooks();
