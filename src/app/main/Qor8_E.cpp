// Entry point of the workstation program.
#include <cstdio>
#include <cstring>

#include "engine/Kernels.h"
#include "engine/Messages.h"

int main(int argc, char** argv) {
    InitCpuFeatures(&GetCpuFeatures());
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0) {
        std::printf("%s\nusage: Qor8_E [FILE]   open a wave or project file and play it once\n", LoadResString(47));
        return argc < 2 ? 0 : 0;
    }
    std::printf("%s: opening files comes with the storage and playback engine; nothing to play yet: %s\n",
                GetProductName(), argv[1]);
    return 0;
}
