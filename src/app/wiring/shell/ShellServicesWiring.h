// Start-up of the shell's services that the engine, the editors and the skinned
// controls ask for: choosers and questions, the alert sound, thread and process
// priorities, the active workspace and held keys, the USID composer.
#pragma once

void InstallShellServiceHooks();
// The USID composer of the Broadcast Wave Manager (part of the above).
void InstallBroadcastManagerHooks();
