// Start-up wiring of the batch processor and the internet commands (see BatchWiring.h).
#include "app/wiring/project/BatchWiring.h"

#include "app/batch/BatchDialog.h"
#include "app/commands/FrameMenuCommands.h"
#include "app/internet/FtpDownload.h"
#include "app/internet/InternetConnection.h"

void InstallBatchHooks() {
    GetFrameMenuHooks().batchProcessing = RunBatchProcessing;
    GetFrameMenuHooks().ftpDownload = OpenFtpDownloadWindow;
    LoadInternetProxies();
}
