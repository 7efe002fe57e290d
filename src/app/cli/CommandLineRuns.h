// The runs the command line starts: the application window, a play of one file
// through the selected audio output, an offline mixdown; and what a request to end the
// process stops in each.
#pragma once

#include "app/cli/CommandLine.h"

// What a request to end the process (SIGTERM, SIGINT) stops: installed before any thread
// starts (plat::os::HandleTerminationRequests).
void OnProgramTerminationRequest(int signal);

// Starts what the command line asks for and returns the program's exit status.
int RunCommandLine(CommandLine& line);
