#include "plugins/LibraryProbe.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "plugins/PluginList.h"
#include "plugins/SynthHost.h"

int RunLibraryProbe(int argc, char** args) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s vst|synth PATH\n", args[0]);
        return 2;
    }
    std::string text;
    if (std::strcmp(args[1], "vst") == 0) {
        text = DescribeVstLibrary(args[2], nullptr);
    } else if (std::strcmp(args[1], "synth") == 0) {
        text = DescribeSynthesizerLibrary(args[2]);
    } else {
        std::fprintf(stderr, "%s: unknown kind \"%s\"\n", args[0], args[1]);
        return 2;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    // The library stays loaded and its objects alive: the process ends here, without
    // running the library's or the runtime's clean-up.
    _exit(0);
}
