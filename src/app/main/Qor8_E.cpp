// Entry point of the workstation program: reads the command line and starts the
// application window, a play of one file through the selected audio output (--play
// FILE) or an offline mixdown (--bounce=OUT FILE).
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/cli/CommandLine.h"
#include "app/cli/CommandLineRuns.h"
#include "app/shell/CrashGuard.h"
#include "engine/base/Kernels.h"
#include "engine/base/Messages.h"
#include "platform/os/system/MemoryBlock.h"
#include "platform/os/system/ProcessorBudget.h"
#include "platform/os/system/System.h"
#include "platform/os/threads/TermSignals.h"
#include "platform/vst/PluginLibrary.h"
#include "plugins/LibraryProbe.h"

int main(int argc, char** argv) {
    // The program's start-up and the records of a project's tracks and sources (about
    // 27 KB a track) come from the heap's top, grown once: 6 MB hold the start-up and
    // a project of a few dozen tracks. Untouched, the growth is resident only where used.
    plat::os::GrowHeap(6 << 20);
    // Blocks of a few hundred kilobytes (unit and effect buffers) come from the heap
    // and go back to it: mapping each one and unmapping it at its release costs more
    // than the block's use in a short run (an unmap stops every core the program ran on).
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    mallopt(M_TRIM_THRESHOLD, (6 + 8) << 20);  // the heap keeps the reserve and 8 MB beyond it
    plat::os::SetHeapTopPad(0);  // the heap grows by what is asked: a zeroed block does not clear spare pages
    // The threads share the heap: an arena of a thread's own
    // costs the thread's first allocation a mapping of 128 MB and its first pages'
    // faults (a render's helpers started late by a millisecond or more), and the
    // threads other than the interface's allocate little, and seldom at once.
    mallopt(M_ARENA_MAX, 1);
    // A library the program is to load is first run here, in a process of its own
    // started from this very executable (the heap set up as above), so that it meets
    // what it will meet in the program.
    // Its command line is the one a direct open of the library has (the program's
    // options, then the library): the request comes through a descriptor, read and
    // closed (and its variable removed) here, before anything is loaded. The probe
    // program's own form stays for the tools.
    // A process started as a probe never runs as the program (its options are the
    // program's: it would write the program's files), not even without a request.
    const bool startedAsProbe = std::getenv(plat::vst::kHandOffVariable) != nullptr;
    if (std::string kind = plat::vst::TakeProbeHandOff(argv[0]); !kind.empty() && argc >= 2) {
        std::string name = argv[0], path = argv[argc - 1];
        char* args[] = {name.data(), kind.data(), path.data(), nullptr};
        return RunLibraryProbe(3, args);
    } else if (startedAsProbe) {
        std::fprintf(stderr, "%s: started as a library probe without a request; nothing is done\n", argv[0]);
        return 2;
    }
    if (argc >= 2 && std::strcmp(argv[1], plat::vst::kProbeOption) == 0) {
        argv[1] = argv[0];
        return RunLibraryProbe(argc - 1, argv + 1);
    }
    plat::vst::ProbeInThisExecutable(argc, argv);
    InstallTopLevelCrashFilter();
    InitCpuFeatures(&GetCpuFeatures());
    // The processors' counters as the program starts: a mixdown started from the
    // command line then finds its earlier sample taken and need not wait for one.
    plat::os::NoteProcessorCounters();
    // Every track keeps a few files open while it plays: the process may use as many
    // descriptors as the system lets it, not only the usual soft limit of 1024.
    plat::os::RaiseOpenFileLimit();
    // Before any thread starts: requests to end the process reach the program's own exit.
    plat::os::HandleTerminationRequests(&OnProgramTerminationRequest);
    // The options, in any order (src/app/cli/CommandLine.cpp holds their table); a
    // wrong line ends the program at once with status 2.
    CommandLine line;
    std::string lineError;
    if (!ParseCommandLine(argc - 1, argv + 1, &line, &lineError)) {
        std::fprintf(stderr, "%s: %s\n", GetProductName(), lineError.c_str());
        return 2;
    }
    if (line.help) {
        std::fputs(CommandLineHelp().c_str(), stdout);
        return 0;
    }
    return RunCommandLine(line);
}
