// Entry point of the workstation program.
#include <cstdio>
#include <cstring>
#include <string>

#include "app/DisplaySetup.h"
#include "engine/Kernels.h"
#include "engine/Messages.h"

int main(int argc, char** argv) {
    InitCpuFeatures(&GetCpuFeatures());
    // Display options come first: --display=sdl|headless|auto (default: the
    // QOR_DISPLAY environment variable, else auto) and --requester-snapshot=DIR.
    std::string display, snapshotDir;
    while (argc > 1 && std::strncmp(argv[1], "--display=", 10) == 0) display = argv[1] + 10, ++argv, --argc;
    while (argc > 1 && std::strncmp(argv[1], "--requester-snapshot=", 21) == 0) snapshotDir = argv[1] + 21, ++argv, --argc;
    std::string backend = SetupDisplay(display);
    if (!snapshotDir.empty()) return RunRequesterSnapshot(snapshotDir);
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0) {
        std::printf("%s\nusage: Qor8_E [--display=sdl|headless|auto] [FILE]   open a wave or project file and play it once\n"
                    "display: %s\n",
                    LoadResString(47), backend.c_str());
        return argc < 2 ? 0 : 0;
    }
    std::printf("%s: opening files comes with the storage and playback engine; nothing to play yet: %s\n",
                GetProductName(), argv[1]);
    return 0;
}
