// The command-line mixdown: `Qor8_E --bounce=OUT.wav [--bounce-format=F]
// [--bounce-rate=HZ] PROJECT` renders the whole project offline into OUT.wav
// (OUT.aif an AIFF file, OUT.ogg an Ogg Vorbis file).
#pragma once

#include <string>

#include "engine/Records.h"

struct BounceCommandOptions {
    std::string out;           // the file to write (its extension chooses the format)
    std::string format = "float";  // 8, 16, 24, 32 or float
    int rate = 0;              // 0: the project's rate
    bool unattended = false;   // nobody sees a window (headless display): no progress window, no progress display
};

// What is wrong with a bounce's target and format together, in words; "" when nothing.
// (The format and rate are checked where the command line reads them.)
std::string BounceOptionsProblem(const BounceCommandOptions& options);
// Bounces the project as the bounce command does: 0 done, 1 failed (with a message).
int RunCommandLineBounce(ProjektInfo* pi, const BounceCommandOptions& options);
