// The probe program: opens one plug-in or synthesizer library in a process of its own
// and prints what a host needs to know of it (see RunLibraryProbe). The program probes
// in its own executable, started afresh with --probe-library; this one serves the tools
// and tests that host libraries without being the program.
#include "plugins/LibraryProbe.h"

int main(int argc, char** argv) { return RunLibraryProbe(argc, argv); }
