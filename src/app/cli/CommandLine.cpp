// The program's command line: the option table, its reader and the help printed from it.
#include "app/cli/CommandLine.h"

#include <cctype>
#include <cstdlib>

#include "engine/base/Messages.h"

namespace {
// Turns the program's arguments into a CommandLine and prints the help, both from one option
// table. ParseCommandLine splits each "--name=value" argument, finds its row by name and hands the
// value to that row's Take function, which stores it or returns false to reject it. Checks that
// span several options run only after the whole line has been read, so options may come in any
// order. CommandLineHelp walks the same table, so a new row is parsed and listed without further
// changes.
bool TakeDisplay(CommandLine& line, const std::string& value) {
    std::string v = value;
    for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // "sdl2" and "none" are taken as well as the names the help lists; RunCommandLine treats
    // "none" like "headless".
    for (const char* known : {"sdl", "sdl2", "headless", "none", "auto"})
        if (v == known) {
            line.display = v;
            return true;
        }
    return false;
}

bool TakeSettings(CommandLine& line, const std::string& value) {
    line.settingsFile = value;
    return true;
}

bool TakeScreenshot(CommandLine& line, const std::string& value) {
    line.screenshot = value;
    return true;
}

bool TakePlay(CommandLine& line, const std::string&) {
    line.play = true;
    return true;
}

bool TakeBounce(CommandLine& line, const std::string& value) {
    line.bouncing = true;
    line.bounce.out = value;
    return true;
}

// Matched exactly, case included: "float" is taken and "Float" is not, unlike the display names.
bool TakeBounceFormat(CommandLine& line, const std::string& value) {
    for (const char* known : {"8", "16", "24", "32", "float"})
        if (value == known) {
            line.bounce.format = value;
            line.bounceFormatGiven = true;
            return true;
        }
    return false;
}

bool TakeBounceRate(CommandLine& line, const std::string& value) {
    char* end = nullptr;
    const long hz = std::strtol(value.c_str(), &end, 10);
    // *end rejects trailing text, so "44100x" fails at the x. An empty value needs its own test
    // because strtol then leaves end on the terminator. A number too large for long comes back
    // clamped and falls to the upper limit.
    if (value.empty() || *end || hz < 1 || hz > 768000) return false;
    line.bounce.rate = static_cast<int>(hz);
    line.bounceRateGiven = true;
    return true;
}

bool TakeHelp(CommandLine& line, const std::string&) {
    line.help = true;
    return true;
}

const CommandLineOption* FindOption(const std::string& name) {
    for (const CommandLineOption& o : CommandLineOptions())
        if (name == o.name) return &o;
    return nullptr;
}

// "--name=ARG" as the table shows it.
std::string Spelling(const CommandLineOption& o) {
    return *o.argument ? std::string(o.name) + "=" + o.argument : std::string(o.name);
}
}  // namespace

const std::vector<CommandLineOption>& CommandLineOptions() {
    // Built on the first call and kept for the program's life, so the row pointers FindOption
    // returns stay valid.
    static const std::vector<CommandLineOption> table = {
        {"--display", "sdl|headless|auto", "sdl, headless or auto",
         "the window system: a real window (sdl), none (headless) or a window where there is a display "
         "(auto); default: $QOR_DISPLAY, else auto",
         &TakeDisplay},
        {"--settings", "FILE", "the settings file to read and write", "a private settings file instead of the one beside the program", &TakeSettings},
        {"--screenshot", "PNG", "the PNG file to write",
         "writes the main window to PNG after start-up, then exits (headless unless --display= says otherwise)",
         &TakeScreenshot},
        {"--play", "", "",
         "plays the one FILE (a WAV, AIFF or compressed file, a project .VIP or an edit list .EDL) once through "
         "the selected audio output, then exits (a single FILE with --display=headless plays once as well)",
         &TakePlay},
        {"--bounce", "OUT", "the file to write (.wav, .aif, .aiff, .aifc or .ogg)", "mixes the project FILE offline into OUT (.wav, .aif/.aiff/.aifc AIFF, .ogg Ogg Vorbis)",
         &TakeBounce},
        {"--bounce-format", "8|16|24|32|float", "8, 16, 24, 32 or float", "the sample format of the bounce (default float)", &TakeBounceFormat},
        {"--bounce-rate", "HZ", "a rate in Hz from 1 to 768000", "the sample rate of the bounce (default the project's)", &TakeBounceRate},
        {"--help", "", "", "prints this help and exits", &TakeHelp},
    };
    return table;
}

bool ParseCommandLine(int argc, const char* const* argv, CommandLine* out, std::string* error) {
    *out = CommandLine{};
    bool optionsEnded = false;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        // Only a leading "--" marks an option: "-", "-x" and "/ZOOM:..." all land in args, as does
        // everything after a bare "--".
        if (optionsEnded || a.size() < 2 || a.compare(0, 2, "--") != 0) {
            out->args.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        // Splits at the first "=", so "--bounce=a=b.wav" gives the value "a=b.wav". Without "="
        // the position is npos and substr keeps the whole argument as the name.
        const size_t eq = a.find('=');
        const std::string name = a.substr(0, eq);
        const CommandLineOption* o = FindOption(name);
        if (!o) {
            *error = "unknown option " + a + " (--help lists the options)";
            return false;
        }
        const bool takesArgument = *o->argument != 0;
        if (!takesArgument && eq != std::string::npos) {
            *error = name + " takes no argument (" + a + ")";
            return false;
        }
        const std::string value = eq == std::string::npos ? std::string() : a.substr(eq + 1);
        // Catches both "--settings" and "--settings=". The value must follow "=" in the same
        // argument; the next argument is never taken for it.
        if (takesArgument && value.empty()) {
            *error = name + "= needs an argument: " + o->accepts;
            return false;
        }
        // An option given twice calls its Take function twice, and the later value replaces the
        // earlier.
        if (!o->take(*out, value)) {
            *error = name + "= accepts " + o->accepts + ", not \"" + value + "\"";
            return false;
        }
    }
    // Help skips the checks on combinations below, but a bad option anywhere on the line has
    // already failed in the loop.
    if (out->help) return true;
    // The Given flags are needed because the values in bounce cannot tell a default from one that
    // was typed.
    if ((out->bounceFormatGiven || out->bounceRateGiven) && !out->bouncing) {
        *error = std::string(out->bounceFormatGiven ? "--bounce-format=" : "--bounce-rate=") +
                 " goes with --bounce=OUT (the file the bounce writes)";
        return false;
    }
    if (out->bouncing) {
        if (const std::string problem = BounceOptionsProblem(out->bounce); !problem.empty()) {
            *error = problem;
            return false;
        }
        if (out->play) {
            *error = "--play and --bounce= do not go together: the one plays FILE, the other mixes it into a file";
            return false;
        }
        // RunCommandLine reads args[0] without checking, relying on this count. The /SWITCH:
        // arguments sit in args too and count here.
        if (out->args.size() != 1) {
            *error = out->args.empty() ? "--bounce= needs a project (or audio file) to mix"
                                       : "--bounce= mixes one project, not " + std::to_string(out->args.size()) + " files";
            return false;
        }
    }
    if (out->play && out->args.size() != 1) {
        *error = out->args.empty() ? "--play needs the file to play"
                                   : "--play plays one file, not " + std::to_string(out->args.size());
        return false;
    }
    return true;
}

std::string CommandLineHelp() {
    std::string text = std::string(LoadResString(47)) +
                       "\nusage: Qor8_E [OPTION ...] [FILE ...] [/REGION:start,length] [/ZOOM:start,end]\n"
                       "         the application window, the files opened in project windows\n"
                       "       Qor8_E [OPTION ...] --play FILE   plays FILE once\n"
                       "       Qor8_E [OPTION ...] --bounce=OUT [--bounce-format=F] [--bounce-rate=HZ] FILE\n"
                       "         mixes FILE into OUT\n"
                       "options (in any order; \"--\" ends them):\n";
    // Each option's text in a column of its own, wrapped at word ends within 100 characters.
    constexpr size_t kColumn = 28, kWidth = 100;
    for (const CommandLineOption& o : CommandLineOptions()) {
        std::string line = "  " + Spelling(o);
        // "  --help" is padded to 28 characters and its text starts on the same line. "
        // --display=sdl|headless|auto" is already 29 long, so it gets a line to itself and the
        // text starts on the next.
        if (line.size() < kColumn) line.resize(kColumn, ' ');
        else text += line + "\n", line = std::string(kColumn, ' ');
        const std::string help = o.help;
        size_t at = 0;
        while (at < help.size()) {
            size_t end = help.find(' ', at);
            if (end == std::string::npos) end = help.size();
            const std::string word = help.substr(at, end - at);
            // The added 1 is the space before the word: a 95-character line still takes a word of
            // 4 (100) but wraps one of 5. The first test keeps a word too long for the column on a
            // line of its own instead of emitting blank lines.
            if (line.size() > kColumn && line.size() + 1 + word.size() > kWidth)
                text += line + "\n", line = std::string(kColumn, ' ');
            if (line.size() > kColumn) line += ' ';
            line += word;
            // After the last word this passes the end of the text, which ends the loop.
            at = end + 1;
        }
        text += line + "\n";
    }
    // Written by hand, not taken from the constants in CommandLineRuns.cpp, so a changed exit
    // status has to be changed here too.
    text += "exit status: 2 a wrong command line; for a play or a bounce: 0 played (bounced), 1 not opened,\n"
            "  not played (bounced) or not kept whole (a full disk, a source written over), 2 not readable, 3 a\n"
            "  file or a source cut short or damaged, before or while it played or was mixed (what it holds\n"
            "  played or was mixed, the bounce is short); 128 + N ended by signal N\n";
    return text;
}
