// The probe program: opens one plug-in or synthesizer library in a process of its own
// and prints what the program needs to know of it, so that a library that crashes,
// hangs or misbehaves when it is loaded never does so inside the program.
//   qor8_probe vst PATH     "ok", flags, version, name and vendor a line each, or "fail"
//   qor8_probe synth PATH   "ok N" (its channel count), or nothing
// The path is the program's own form of it, handed over as one argument.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "plugins/PluginList.h"
#include "plugins/SynthHost.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s vst|synth PATH\n", argv[0]);
        return 2;
    }
    std::string text;
    if (std::strcmp(argv[1], "vst") == 0) {
        text = DescribeVstLibrary(argv[2], nullptr);
    } else if (std::strcmp(argv[1], "synth") == 0) {
        text = DescribeSynthesizerLibrary(argv[2]);
    } else {
        std::fprintf(stderr, "%s: unknown kind \"%s\"\n", argv[0], argv[1]);
        return 2;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    // The library stays loaded and its objects alive: the process ends here, without
    // running the library's or the runtime's clean-up.
    _exit(0);
}
