// Start-up of the document's bounce, export-bounce and freeze commands.
#pragma once

// The bounce dialog and its jobs behind the Tools, File, CD/DVD and Range commands,
// the temporary bounce of the float exports, freeze data and track freezing.
void InstallBounceHooks();
