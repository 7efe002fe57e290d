// Start-up wiring of the arrangement's hover texts: the view's tooltip queries and
// the shortcut and menu texts of the commands named in them.
#pragma once

void InstallHoverHooks();
