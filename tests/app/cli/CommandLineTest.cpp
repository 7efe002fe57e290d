// The program's command line: options in any order from one table, --help printed
// from it, and every wrong line refused with a one-line message and exit status 2,
// before anything starts or is written.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>

#include <filesystem>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "app/cli/CommandLine.h"

namespace qortest {
namespace {

// The list holds the arguments alone, without the program's name in front: its first element is
// already an option or a file.
bool Parse(const std::vector<const char*>& args, CommandLine* line, std::string* error) {
    return ParseCommandLine(static_cast<int>(args.size()), args.data(), line, error);
}

TEST(CommandLine, OptionsAreReadInAnyOrder) {
    CommandLine line;
    std::string error;
    // Only words with two dashes are taken as options here. "/REGION:10,20" and "-E" pass through
    // to args in their order beside the file, and the display name is turned to lower case.
    ASSERT_TRUE(Parse({"song.VIP", "--settings=s.ini", "/REGION:10,20", "--display=HEADLESS", "-E"}, &line, &error)) << error;
    EXPECT_EQ(line.settingsFile, "s.ini");
    EXPECT_EQ(line.display, "headless");
    EXPECT_EQ(line.args, (std::vector<std::string>{"song.VIP", "/REGION:10,20", "-E"}));
    EXPECT_FALSE(line.play);
    EXPECT_FALSE(line.bouncing);

    // The same CommandLine is filled again, and args must hold in.VIP alone, so a parse may not
    // add to what the last one left. The rate stands before --bounce=, so whether the two go
    // together can only be decided once the whole line is read.
    ASSERT_TRUE(Parse({"--bounce-rate=48000", "in.VIP", "--bounce-format=24", "--display=headless", "--bounce=out.aif"},
                      &line, &error))
        << error;
    EXPECT_TRUE(line.bouncing);
    EXPECT_EQ(line.bounce.out, "out.aif");
    EXPECT_EQ(line.bounce.format, "24");
    EXPECT_EQ(line.bounce.rate, 48000);
    EXPECT_EQ(line.args, std::vector<std::string>{"in.VIP"});

    ASSERT_TRUE(Parse({"a.wav", "--play", "--settings=x.ini"}, &line, &error)) << error;
    EXPECT_TRUE(line.play);
    EXPECT_EQ(line.args, std::vector<std::string>{"a.wav"});
    // "--" ends the options: a file whose name begins with "--".
    ASSERT_TRUE(Parse({"--play", "--", "--odd.wav"}, &line, &error)) << error;
    // The "--" itself is dropped, and what follows is a file even with two dashes in front.
    EXPECT_EQ(line.args, std::vector<std::string>{"--odd.wav"});
}

TEST(CommandLine, WrongLinesAreRefusedByName) {
    const struct {
        std::vector<const char*> args;
        // A part of the message, not all of it: a row may give just the words that tell its error
        // from the others.
        const char* says;
    } cases[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"song.VIP", "--screenshots=x.png"}, "unknown option --screenshots=x.png"},
        {{"--bounce=", "song.VIP"}, "--bounce= needs an argument: the file to write (.wav, .aif, .aiff, .aifc or .ogg)"},
        {{"--bounce"}, "--bounce= needs an argument"},
        {{"--settings="}, "--settings= needs an argument: the settings file"},
        {{"--display="}, "--display= needs an argument: sdl, headless or auto"},
        {{"--display=x11"}, "--display= accepts sdl, headless or auto, not \"x11\""},
        {{"--play=a.wav"}, "--play takes no argument"},
        {{"--bounce-format=7", "x.wav"}, "--bounce-format= accepts 8, 16, 24, 32 or float, not \"7\""},
        {{"--bounce=o.wav", "--bounce-rate=fast", "x.wav"}, "--bounce-rate= accepts a rate in Hz from 1 to 768000"},
        {{"--bounce=o.wav", "--bounce-rate=0", "x.wav"}, "--bounce-rate= accepts a rate in Hz from 1 to 768000"},
        {{"--bounce-format=16", "x.wav"}, "--bounce-format= goes with --bounce=OUT"},
        {{"--bounce=o.wav"}, "--bounce= needs a project"},
        {{"--bounce-rate=", "x.wav"}, "--bounce-rate= needs an argument: a rate in Hz from 1 to 768000"},
        {{"--bounce=o.wav", "a.VIP", "b.VIP"}, "--bounce= mixes one project, not 2 files"},
        {{"--bounce=o.mp3", "a.VIP"}, "--bounce= writes .wav, .aif, .aiff, .aifc or .ogg files"},
        {{"--bounce=o.aif", "--bounce-format=8", "a.VIP"}, "not 8 bits"},
        {{"--bounce=o.wav", "--play", "a.VIP"}, "--play and --bounce= do not go together"},
        {{"--play"}, "--play needs the file to play"},
        {{"--play", "a.wav", "b.wav"}, "--play plays one file, not 2"},
    };
    for (const auto& c : cases) {
        // A fresh line and error for each row, so that no message or option of an earlier row can
        // satisfy this one.
        CommandLine line;
        std::string error;
        SCOPED_TRACE(c.args[0]);
        EXPECT_FALSE(Parse(c.args, &line, &error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        // Not even a line break at the end: the message comes bare, and whoever prints it ends the
        // line.
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

TEST(CommandLine, TheHelpListsEveryOptionOfTheTable) {
    const std::string help = CommandLineHelp();
    // The texts are wrapped into a column: compared with the line breaks taken out.
    std::string flat;
    // Line breaks become spaces and runs of spaces shrink to one, so "to\n      write" reads "to
    // write". An option's help text must therefore hold no line breaks or double spaces itself, or
    // it would not be found.
    for (char c : help) {
        if (c == '\n') c = ' ';
        if (c != ' ' || flat.empty() || flat.back() != ' ') flat += c;
    }
    // The step moves at past the old line break before it looks for the next one, so end - at is
    // the length of one line without its break. The limit is 100 characters.
    for (size_t end = help.find('\n'), at = 0; end != std::string::npos; at = end + 1, end = help.find('\n', at))
        EXPECT_LE(end - at, 100u) << help.substr(at, end - at);
    for (const CommandLineOption& o : CommandLineOptions()) {
        const std::string spelled = *o.argument ? std::string(o.name) + "=" + o.argument : std::string(o.name);
        // Searched in the wrapped text with its two leading spaces, so an option and its argument
        // must stand together on one line, while its description may be broken.
        EXPECT_NE(help.find("  " + spelled), std::string::npos) << spelled;
        EXPECT_NE(flat.find(o.help), std::string::npos) << o.name;
    }
}

// The program itself: a wrong line ends at once with status 2, one line that names the
// option, and no file in the folder it ran in; --help prints the table.
TEST(CommandLine, TheProgramRefusesWrongLinesAndWritesNothing) {
    ScratchDir dir;
    // The only file in the folder before the program runs, and so the only one that may be there
    // after a refused line.
    ASSERT_TRUE(Sox("-n -r 44100 -c 1 -b 16 " + Quote(dir.File("x.wav")) + " synth 0.1 sine 440"));
    // The program run in the scratch folder with `args` (after the environment `env`).
    const auto run = [&](const std::string& args, const std::string& env = "") {
        const std::string out = dir.File("out.txt");
        // TMPDIR points into the scratch folder, so a temporary file left behind shows in the
        // listing too. Leak reports are off because they would add lines to the log and change the
        // exit status. A program that hangs is ended after 60 seconds with a status other than 2.
        // Both output streams go into one log.
        const std::string cmd = "cd " + Quote(dir.Path()) + " && TMPDIR=" + Quote(dir.Path()) + " " + env +
                                " ASAN_OPTIONS=detect_leaks=0 timeout 60 " + Quote(std::string(QOR_BINARY_DIR) + "/Qor8_E") +
                                " " + args + " > " + Quote(out) + " 2>&1";
        ProgramRun r;
        const int w = std::system(cmd.c_str());
        // The exit status is taken only when the shell ran and ended normally; otherwise r.status
        // keeps its initial value.
        if (w != -1 && WIFEXITED(w)) r.status = WEXITSTATUS(w);
        r.log = ReadWholeFile(out);
        // The log lies in the folder that is listed afterwards, so it must be gone by then.
        std::filesystem::remove(out);
        return r;
    };
    const struct {
        const char* args;
        const char* names;
    } cases[] = {
        {"--bogus", "--bogus"},
        {"--display=headless --bogus", "--bogus"},
        {"--bounce=", "--bounce="},
        {"--bounce-format=7 x.wav", "--bounce-format="},
        {"--display=headless x.wav --settings=", "--settings="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        const ProgramRun r = run(c.args);
        EXPECT_EQ(r.status, 2) << r.log;
        EXPECT_NE(r.log.find(c.names), std::string::npos) << r.log;
        // The log holds both streams, so exactly one line break means that nothing was printed
        // besides the message.
        EXPECT_EQ(std::count(r.log.begin(), r.log.end(), '\n'), 1) << r.log;
        // Listed after each run, so a file is charged to the row that made it. A settings file
        // would count as well.
        std::vector<std::string> left;
        for (const auto& e : std::filesystem::directory_iterator(dir.Path())) left.push_back(e.path().filename().string());
        EXPECT_EQ(left, std::vector<std::string>{"x.wav"});
    }
    // --help wins over the other option on the line and ends with status 0, not 2.
    const ProgramRun help = run("--settings=unused.ini --help");
    EXPECT_EQ(help.status, 0) << help.log;
    for (const CommandLineOption& o : CommandLineOptions()) EXPECT_NE(help.log.find(o.name), std::string::npos) << o.name;
    // --play with a second file is refused, wherever the options stand.
    const ProgramRun two = run("x.wav --play --settings=" + Quote(dir.File("s.ini")) + " --display=headless QOR_IGNORED=1");
    // QOR_IGNORED=1 stands after the program's name, so the shell passes it on as an argument
    // instead of setting a variable. It counts as the second file.
    EXPECT_EQ(two.status, 2) << two.log;
    // Options after the file, the display last: the file plays once, sample for sample.
    const ProgramRun play = run("x.wav --play --settings=" + Quote(dir.File("s.ini")) + " --display=headless",
                                "QOR_AUDIO=" + Quote("file:" + dir.File("played.wav")));
    // Asserted, because played.wav is only worth reading after a run that succeeded.
    ASSERT_EQ(play.status, 0) << play.log;
    const AudioDiff d = CompareAudio(ReadWav(dir.File("played.wav")), ReadWav(dir.File("x.wav")));
    EXPECT_TRUE(d.problem.empty()) << d;
    // No tolerance: 16-bit samples must come through playback unchanged.
    EXPECT_EQ(d.max, 0.0) << d;
}

}  // namespace
}  // namespace qortest
