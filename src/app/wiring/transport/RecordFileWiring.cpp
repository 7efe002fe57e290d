// Start-up wiring of the record run's file opening.
#include "app/wiring/transport/RecordFileWiring.h"

#include "audio/record/RecordRun.h"
#include "view/commands/OpenByType.h"

void InstallRecordFileHooks() {
    // Kept without a window: the run shows its projects when it finishes.
    GetRecordRunHooks().openFileByType = [](const std::string& path, uint32_t options) {
        return OpenFileByType(path, 0, 0, nullptr, nullptr, options);
    };
}
