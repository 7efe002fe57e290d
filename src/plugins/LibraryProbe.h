// The probe of one plug-in or synthesizer library, run in a process of its own (the
// probe program, or the program itself started with kProbeOption) so that a library
// that crashes, hangs or misbehaves when it is loaded never does so inside the program.
#pragma once

// args[0] names the process in messages; args[1] is "vst" or "synth", args[2] the path
// in the program's own form. Prints to the standard output:
//   vst PATH     "ok", flags, version, name and vendor a line each, or "fail"
//   synth PATH   "ok N" (its channel count), or nothing
// and ends the process without running the library's or the runtime's clean-up; 2 back
// on a wrong command line.
int RunLibraryProbe(int argc, char** args);
