// Start-up wiring of the File menu's batch processing and internet commands: the batch
// dialog, the FTP download window, and the internet proxies loaded at start (freed by
// the exit).
#pragma once

void InstallBatchHooks();
