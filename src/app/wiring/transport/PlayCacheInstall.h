// Start-up wiring of the read-ahead play cache: its hooks into the render engine,
// play control and notifications, the option values it reads, and the buffer
// settings dialog's view of it.
#pragma once

void InstallPlayCache();
