// The program's command line: one table of options (name, argument, what it sets, help
// text), read in any order, and the help printed from it.
#pragma once

#include <string>
#include <vector>

#include "app/bounce/BounceCommand.h"

// What the command line asks for.
struct CommandLine {
    std::string display;       // --display=: sdl, headless or auto (empty: QOR_DISPLAY, else auto)
    std::string settingsFile;  // --settings=: a private settings file
    std::string screenshot;    // --screenshot=: the main window after start-up, then exit
    bool help = false;         // --help
    bool play = false;         // --play: the one file played once
    bool bouncing = false;     // --bounce= was given
    bool bounceFormatGiven = false, bounceRateGiven = false;
    BounceCommandOptions bounce;
    std::vector<std::string> args;  // files and the program's /SWITCH: arguments, in their order
};

// One option of the table. `argument` is what follows "=" (empty: the option takes
// none) and `accepts` says in words what it may be; `take` stores a value, false when
// the value is not one the option accepts.
struct CommandLineOption {
    const char* name;
    const char* argument;
    const char* accepts;
    const char* help;
    bool (*take)(CommandLine& line, const std::string& value);
};

// The table, in the order --help lists it.
const std::vector<CommandLineOption>& CommandLineOptions();

// Reads the arguments after the program's name. Arguments that begin with "--" are
// options of the table, anywhere on the line ("--" alone ends them); every other
// argument is a file or one of the program's /SWITCH: arguments. False with a one-line
// *error naming the option and what it accepts: an unknown option, a missing or wrong
// argument, options that do not go together.
bool ParseCommandLine(int argc, const char* const* argv, CommandLine* out, std::string* error);

// The --help text: the usage lines, the table, the play's exit statuses.
std::string CommandLineHelp();
