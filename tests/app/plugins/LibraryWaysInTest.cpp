// Which ways into the program load a library: tell-tale libraries that the test builds
// itself from a few lines of C with the system's compiler (`cc -shared -fPIC`) in its
// own scratch folder: a witness whose loading writes the path of the executable it runs
// in to a file, a hostile one whose loading faults, a sneaky witness that faults
// only in an executable named as the program, a sly one that faults only where its
// command line and environment show no probe, and a filial one that faults only where
// its parent process is not the program; a plain one carries the synthesizer entry
// alone. A library the user opens himself (the command line, File > Open, Load
// Audio file, a drop) runs first in the probe (the program's own executable where the
// program runs it, and no child of the program, so the sneaky and the filial one are
// caught there), then in the program; one
// that a session line or an edit-list source names runs nowhere unless the user says
// Yes, and a mixdown or a headless run never asks. The hostile library is refused
// after the probe by every way in, and the program lives. No input file changes.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "DSP/convolution/ImpulseResponseShaping.h"
#include "app/shell/MainFrame.h"
#include "engine/base/AppServices.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/projects/Projekt.h"
#include "platform/os/files/FolderList.h"
#include "platform/os/files/Path.h"
#include "platform/win/frame/Frame.h"
#include "plugins/PluginList.h"
#include "plugins/PluginSlots.h"
#include "plugins/PluginState.h"
#include "view/commands/OpenByType.h"
#include "view/commands/TrackMenuHooks.h"
#include "TellTaleLibrarySource.h"

namespace {

namespace fs = std::filesystem;
using qortest::Quote;

// Whether the system has a C compiler to build them with.
bool HaveCompiler() { return qortest::Shell("command -v cc >/dev/null 2>&1 && echo yes") == "yes\n"; }

// Builds the tell-tale libraries (Witness, Hostile, Sneaky, Sly, Filial, WitnessFx: a witness that
// is a plug-in, Plain) into `folder` as NAME.so; "" when all were built, else the compiler's words.
std::string BuildTellTales(const std::string& folder) {
    const std::string source = folder + "/telltale.c";
    std::ofstream(source, std::ios::binary) << qortest::kTellTaleSource;
    std::string said;
    for (const auto& [name, defines] : {std::pair<const char*, const char*>{"Witness", "-DWITNESS"},
                                        {"Hostile", "-DHOSTILE"},
                                        {"Sneaky", "-DWITNESS -DSNEAKY"},
                                        {"Sly", "-DWITNESS -DSLY"},
                                        {"Filial", "-DWITNESS -DFILIAL"},
                                        {"WitnessFx", "-DWITNESS -DVST_EFFECT"},
                                        {"Plain", ""}})
        said += qortest::Shell("cc -shared -fPIC -O1 " + std::string(defines) + " -o " + Quote(folder + "/" + name + ".so") +
                               " " + Quote(source) + " 2>&1 || echo 'cc failed on " + name + "'");
    return said;
}

std::string CanonicalName(const std::string& p) {
    std::error_code ec;
    const fs::path c = fs::canonical(p, ec);
    return ec ? p : c.string();
}
const std::string& ProbeProgramPath() {
    static const std::string p = CanonicalName(std::string(QOR_BINARY_DIR) + "/qor8_probe");
    return p;
}
const std::string& ProgramPath() {
    static const std::string p = CanonicalName(std::string(QOR_BINARY_DIR) + "/Qor8_E");
    return p;
}
std::string ThisExecutable() { return CanonicalName("/proc/self/exe"); }

// The executables that ran the witness's code, in order (none when nothing ran it).
std::vector<std::string> RanIn(const std::string& witness) {
    std::vector<std::string> lines;
    std::ifstream in(witness);
    for (std::string l; std::getline(in, l);) lines.push_back(CanonicalName(l));
    return lines;
}

std::string LibWin(const std::string& p) { return plat::os::ToWindowsPath(p); }

void CopyLibrary(const std::string& from, const std::string& to) {
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    ASSERT_FALSE(ec) << from << ": " << ec.message();
}

std::string EditListNaming(const std::string& source) {
    return "TRUV EDL File Format Version 1.20\nSample Rate: 44100\nSource Table Entries:\n\"" + LibWin(source) +
           "\"\nTrack 1 \"T1\"\n1 1 0 22050 0 22050 0.00\n";
}
std::string SessionNaming(const std::string& source) {
    return "MainWindow -1 -1 -1 -1 30 830 40 640 0 1\r\n\"" + LibWin(source) + "\" -1 -1 -1 -1 10 410 20 320 0 1\r\n";
}

// The bytes and time stamps of the case's input files, to show that none changed.
std::map<std::string, std::pair<std::string, fs::file_time_type>> InputStamps(const std::vector<std::string>& files) {
    std::map<std::string, std::pair<std::string, fs::file_time_type>> m;
    for (const std::string& f : files) m[f] = {qortest::ReadWholeFile(f), fs::last_write_time(f)};
    return m;
}

// ---------------------------------------------------------------------------
// The program itself, started as a user or a script starts it.

struct LibRun {
    bool exited = false;
    int status = -1;
    std::string log;
};

LibRun StartLibraryRun(const std::string& folder, const std::string& args) {
    const std::string log = folder + "/program.log";
    const std::string cmd = "cd " + Quote(folder) + " && TMPDIR=" + Quote(folder) +
                            " QOR_AUDIO=" + Quote("file:" + folder + "/played.wav") +
                            " QOR_FAKE_WITNESS=" + Quote(folder + "/witness.txt") +
                            " QOR_FAKE_MARKER=" + Quote(folder + "/hostile-ran") +
                            " ASAN_OPTIONS=detect_leaks=0 timeout 120 " + Quote(ProgramPath()) + " " + args + " > " +
                            Quote(log) + " 2>&1 < /dev/null";
    LibRun r;
    const int w = std::system(cmd.c_str());
    r.exited = w != -1 && WIFEXITED(w) && WEXITSTATUS(w) != 124;
    if (r.exited) r.status = WEXITSTATUS(w);
    r.log = qortest::ReadWholeFile(log);
    return r;
}

TEST(LibraryWaysIn, TheProgramRunsALibraryOnlyWhenTheUserOpensIt) {
    if (!HaveCompiler()) GTEST_SKIP() << "no C compiler (cc) to build the tell-tale libraries with";
    qortest::ScratchDir built;
    ASSERT_EQ(BuildTellTales(built.Path()), "");
    struct Case {
        const char* way;
        std::string args;  // %L the library, %E an edit list naming it, %S a session naming it
        bool runs;         // the library runs in the probe, then in the program
        const char* said;  // where it does not run: what the program says after the library's path
        int status;        // the exit status
    } cases[] = {
        {"the command line, in the window", "--display=headless --settings=s.ini --screenshot=shot.png %L", true, "", 0},
        // A play from the command line takes sound files, projects and edit lists: a
        // library is named as what it is, and nothing of it runs.
        {"the command line, played", "--display=headless --play %L", false,
         " could not be opened: it is a synthesizer library, not a sound file", 1},
        {"the command line, bounced", "--bounce=out.wav %L", false,
         " could not be opened: it is a synthesizer library, not a sound file", 1},
        // The objects of the list stay silent, so the play is not whole, nor is a bounce made.
        {"an edit-list source, played", "--display=headless --play %E", false,
         " is not loaded: a project, session or edit list names it", 1},
        {"an edit-list source, bounced", "--bounce=out.wav %E", false,
         " is not loaded: a project, session or edit list names it", 1},
        {"a session line, in the window", "--display=headless --settings=s.ini --screenshot=shot.png %S", false,
         " is not loaded: a project, session or edit list names it", 0},
    };
    // What a run may leave in its folder besides the inputs: its log, the witness and
    // the hostile library's marker, what it played, the picture of its window, the
    // program's settings and toolbar files and its temporary folders.
    const auto leftByTheRun = [](const std::string& name) {
        for (const char* own : {"program.log", "witness.txt", "hostile-ran", "played.wav", "shot.png", "s.ini",
                                "s_TB.ini", "Qorvane Temporary Files"})
            if (name == own) return true;
        return name.rfind("qor-", 0) == 0;
    };
    for (const Case& c : cases)
        for (const char* library : {"Witness", "Hostile", "Sneaky", "Sly", "Filial"}) {
            SCOPED_TRACE(std::string(c.way) + ", " + library);
            qortest::ScratchDir dir;
            const std::string lib = dir.File(std::string(library) + ".so");
            CopyLibrary(built.File(std::string(library) + ".so"), lib);
            const std::string edl = dir.File("list.edl"), session = dir.File("work.qor");
            std::ofstream(edl, std::ios::binary) << EditListNaming(lib);
            std::ofstream(session, std::ios::binary) << SessionNaming(lib);
            WriteSettingsWithoutStartWizard(dir.File("s.ini"));
            const auto before = InputStamps({lib, edl, session});
            std::string args = c.args;
            for (const auto& [key, value] : {std::pair<std::string, std::string>{"%L", lib}, {"%E", edl}, {"%S", session}})
                if (const size_t at = args.find(key); at != std::string::npos) args.replace(at, 2, Quote(value));
            const LibRun r = StartLibraryRun(dir.Path(), args);
            // The program lives whatever the library does, and changes no input.
            EXPECT_TRUE(r.exited) << r.log;
            EXPECT_EQ(r.status, c.status) << r.log;
            EXPECT_EQ(InputStamps({lib, edl, session}), before);
            for (const auto& e : fs::directory_iterator(dir.Path())) {
                const std::string name = e.path().filename().string();
                EXPECT_TRUE(before.count(e.path().string()) || leftByTheRun(name)) << name;
            }
            const std::string& local = lib;
            const std::string refused =
                "The synthesizer library " + local + " is not opened: it failed when it was tried in a process of its own";
            if (std::string(library) == "Sneaky" || std::string(library) == "Sly" || std::string(library) == "Filial") {
                // The probe is the program's own executable started as a direct open is
                // (the sly one looks for a probe in its command line and environment),
                // and the program is not its parent (the filial one looks there): the
                // library faults there, and only there.
                const std::vector<std::string> ran = RanIn(dir.File("witness.txt"));
                if (c.runs) {
                    EXPECT_EQ(ran, std::vector<std::string>{ProgramPath()}) << r.log;
                    EXPECT_NE(r.log.find(refused), std::string::npos) << r.log;
                } else {
                    EXPECT_TRUE(ran.empty()) << r.log;
                    EXPECT_NE(r.log.find(local + c.said), std::string::npos) << r.log;
                }
            } else if (std::string(library) == "Witness") {
                const std::vector<std::string> ran = RanIn(dir.File("witness.txt"));
                if (c.runs) {
                    EXPECT_EQ(ran, (std::vector<std::string>{ProgramPath(), ProgramPath()})) << r.log;
                } else {
                    EXPECT_TRUE(ran.empty()) << r.log;
                    EXPECT_NE(r.log.find(local + c.said), std::string::npos) << r.log;
                }
            } else {
                // Refused after the probe ran it (the probe wrote the marker), or never run at all.
                EXPECT_EQ(fs::exists(dir.File("hostile-ran")), c.runs) << r.log;
                if (c.runs)
                    EXPECT_NE(r.log.find(refused), std::string::npos) << r.log;
                else
                    EXPECT_NE(r.log.find(local + c.said), std::string::npos) << r.log;
            }
        }
}

// The program started as a probe (the hand-off variable set) without a good request
// does nothing: it neither runs as the program with the options it was given (no
// settings file, no picture) nor loads the library.
TEST(LibraryWaysIn, AProcessStartedAsAProbeWithoutARequestDoesNothing) {
    if (!HaveCompiler()) GTEST_SKIP() << "no C compiler (cc) to build the tell-tale libraries with";
    qortest::ScratchDir dir;
    ASSERT_EQ(BuildTellTales(dir.Path()), "");
    std::ofstream(dir.File("words.txt"), std::ios::binary) << "some other words\nsynth\n";
    const struct {
        const char* value;     // the variable's value
        const char* redirect;  // what descriptor 3 is
    } cases[] = {{"7", ""}, {"3", "3< words.txt"}, {"", ""}, {"3", "3< /dev/null"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " " + c.redirect);
        const std::string cmd = "cd " + Quote(dir.Path()) + " && QOR_HANDOFF_FD=" + Quote(c.value) +
                                " QOR_FAKE_WITNESS=witness.txt timeout 60 " + Quote(ProgramPath()) +
                                " --settings=s.ini --display=headless --screenshot=shot.png Witness.so > log.txt 2>&1 " +
                                c.redirect;
        const int w = std::system(cmd.c_str());
        ASSERT_TRUE(w != -1 && WIFEXITED(w));
        EXPECT_EQ(WEXITSTATUS(w), 2) << qortest::ReadWholeFile(dir.File("log.txt"));
        for (const char* made : {"s.ini", "shot.png", "witness.txt"}) EXPECT_FALSE(fs::exists(dir.File(made))) << made;
    }
}

// ---------------------------------------------------------------------------
// The program's window, driven as the user drives it.

struct LibraryWaysInWindow : StartedAppFixture {
    std::string self;
    void SetUp() override {
        StartedAppFixture::SetUp();
        if (!HaveCompiler()) GTEST_SKIP() << "no C compiler (cc) to build the tell-tale libraries with";
        std::filesystem::create_directories(dir.File("built"));
        ASSERT_EQ(BuildTellTales(dir.File("built")), "");
        h.Advance(1100);  // the splash window closes
        self = ThisExecutable();
    }
    void TearDown() override {
        ::unsetenv("QOR_FAKE_WITNESS");
        ::unsetenv("QOR_FAKE_MARKER");
        StartedAppFixture::TearDown();
    }
    // A fresh copy of a stand-in under its own name (a library loaded once is not
    // loaded again), with a witness file of its own.
    std::string Fresh(const std::string& library, const std::string& name) {
        const std::string path = dir.File(name);
        CopyLibrary(dir.File("built/" + library + ".so"), path);
        ::setenv("QOR_FAKE_WITNESS", (path + ".ran").c_str(), 1);
        ::setenv("QOR_FAKE_MARKER", (path + ".ran").c_str(), 1);
        return path;
    }
    bool Said(const std::string& text) {
        for (const auto& m : h.Modals())
            if (m.text.find(text) != std::string::npos) return true;
        return false;
    }
    // A wave project in a window, to drop files on.
    ProjektInfo* WaveWindow() {
        const std::string wav = dir.File("take.wav");
        if (!fs::exists(wav))
            EXPECT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + Quote(wav) + " synth 0.2 sine 330 vol 0.3"));
        return qortest::OpenFromFileMenu(h, LibWin(wav), true, qortest::OpenWindow::Newest);
    }
};

enum class LibAnswer { None, Yes };

TEST_F(LibraryWaysInWindow, ALibraryRunsInTheProgramOnlyWhenTheUserOpensItOrSaysYes) {
    using Way = std::function<void(LibraryWaysInWindow&, const std::string& lib)>;
    const struct {
        const char* way;
        Way open;
        bool direct;
        LibAnswer answer;
    } cases[] = {
        {"File > Open", [](LibraryWaysInWindow& t, const std::string& lib) {
             t.h.AnswerFileDialog(LibWin(lib));
             t.Command(32899);
         }, true, LibAnswer::None},
        {"Load Audio file", [](LibraryWaysInWindow& t, const std::string& lib) {
             t.h.AnswerFileDialog(LibWin(lib));
             t.Command(32983);
         }, true, LibAnswer::None},
        {"a drop on a project window", [](LibraryWaysInWindow& t, const std::string& lib) {
             ProjektInfo* pi = t.WaveWindow();
             ASSERT_NE(pi, nullptr);
             DropFilesAt(pi, {lib}, 2, 2);
         }, true, LibAnswer::None},
        {"a drop on the main window", [](LibraryWaysInWindow&, const std::string& lib) { OpenDroppedFile(lib, 1); },
         true, LibAnswer::None},
        {"a session line", [](LibraryWaysInWindow& t, const std::string& lib) {
             const std::string s = lib + ".qor";
             std::ofstream(s, std::ios::binary) << SessionNaming(lib);
             t.h.AnswerFileDialog(LibWin(s));
             t.Command(32899);
         }, false, LibAnswer::None},
        {"a session line, answered Yes", [](LibraryWaysInWindow& t, const std::string& lib) {
             const std::string s = lib + ".qor";
             std::ofstream(s, std::ios::binary) << SessionNaming(lib);
             t.h.AnswerFileDialog(LibWin(s));
             t.h.AnswerModal(plat::win::IDYES);
             t.Command(32899);
         }, false, LibAnswer::Yes},
        {"an edit-list source", [](LibraryWaysInWindow& t, const std::string& lib) {
             const std::string e = lib + ".edl";
             std::ofstream(e, std::ios::binary) << EditListNaming(lib);
             t.h.AnswerFileDialog(LibWin(e));
             t.Command(32899);
         }, false, LibAnswer::None},
        {"an edit-list source dropped on the main window", [](LibraryWaysInWindow&, const std::string& lib) {
             const std::string e = lib + ".edl";
             std::ofstream(e, std::ios::binary) << EditListNaming(lib);
             OpenDroppedFile(e, 1);
         }, false, LibAnswer::None},
    };
    int n = 0;
    for (const auto& c : cases)
        for (const char* library : {"Witness", "Hostile"}) {
            SCOPED_TRACE(std::string(c.way) + ", " + library);
            const std::string lib = Fresh(library, std::string(library) + std::to_string(n++) + ".so");
            const std::string ran = lib + ".ran";
            const auto before = InputStamps({lib});
            const size_t modalsBefore = h.Modals().size();
            c.open(*this, lib);
            EXPECT_EQ(InputStamps({lib}), before);
            const bool loads = c.direct || c.answer == LibAnswer::Yes;
            const std::string& local = lib;
            // A library a file names is named to the user, who is asked (No by default).
            bool asked = false;
            for (size_t i = modalsBefore; i < h.Modals().size(); ++i)
                asked = asked || (h.Modals()[i].text.find(local) != std::string::npos &&
                                  h.Modals()[i].text.find("Load the library?") != std::string::npos);
            EXPECT_EQ(asked, !c.direct);
            if (std::string(library) == "Witness") {
                if (loads)
                    EXPECT_EQ(RanIn(ran), (std::vector<std::string>{ProbeProgramPath(), self}));
                else
                    EXPECT_FALSE(fs::exists(ran));
            } else {
                EXPECT_EQ(fs::exists(ran), loads);
                if (loads) EXPECT_TRUE(Said("The synthesizer library " + local + " is not opened: it failed"));
            }
        }
}

// The "Synth" entries of a track's insert menu offer the synthesizer files of the
// program's "Synth" folder: the one the user chooses is his own direct open. The
// witness runs in the probe, then here; the hostile one faults in the probe, is
// refused with a message, and the program lives.
TEST_F(LibraryWaysInWindow, ASynthesizerChosenFromTheSynthMenuRunsHereOnlyAfterTheProbe) {
    const std::string folder = dir.File("Synth");
    fs::create_directories(folder);
    SetFxPresetProgramFolder(plat::os::ToWindowsPath(dir.Path()));
    const std::string projectFolder = plat::os::ToWindowsPath(dir.Path()) + "\\";
    ProjektRequest r = qortest::VirtualProjectRequest("synths.VIP", 1, 44100, 44100, projectFolder.c_str());
    ProjektInfo* pi = CreateProjekt(&r);
    ASSERT_NE(pi, nullptr);
    ASSERT_TRUE(GetTrackMenuHooks().insertSynthObject);
    for (const char* library : {"Witness", "Hostile"}) {
        SCOPED_TRACE(library);
        const std::string lib = Fresh(library, std::string("Synth/") + library + ".syn");
        const auto before = InputStamps({lib});
        // The menu lists the folder's files by name; the chosen one is this library.
        const std::vector<std::string> listed = plat::os::ListFolderWin(plat::os::ToWindowsPath(folder), "*.syn");
        const auto at = std::find(listed.begin(), listed.end(), std::string(library) + ".syn");
        ASSERT_NE(at, listed.end());
        const size_t modals = h.Modals().size();
        GetTrackMenuHooks().insertSynthObject(pi, static_cast<int32_t>(at - listed.begin()));
        EXPECT_EQ(InputStamps({lib}), before);
        if (std::string(library) == "Witness") {
            EXPECT_EQ(RanIn(lib + ".ran"), (std::vector<std::string>{ProbeProgramPath(), self}));
            EXPECT_EQ(h.Modals().size(), modals);
        } else {
            EXPECT_TRUE(fs::exists(lib + ".ran"));
            EXPECT_TRUE(Said("The synthesizer library " + lib + " is not opened: it failed"));
        }
    }
    SetFxPresetProgramFolder("");
    DeleteProjekt(pi);
}

// A plug-in reaches a track's or the master's effect slot through the plug-in list:
// the scan of the user's plug-in folder runs each new library in the probe program,
// never here, and a library that fails there is named on the error stream and not
// offered; the witness runs here only when the user inserts it into a track's slot
// (the insert menu's "VST FX" entry).
TEST_F(LibraryWaysInWindow, APlugInRunsHereOnlyWhenTheUserPutsItIntoAnEffectSlot) {
    const std::string folder = dir.File("vst");
    fs::create_directories(folder);
    const std::string witness = folder + "/WitnessFx.so", hostile = folder + "/Hostile.so";
    CopyLibrary(dir.File("built/WitnessFx.so"), witness);
    CopyLibrary(dir.File("built/Hostile.so"), hostile);
    const auto before = InputStamps({witness, hostile});
    ::setenv("QOR_FAKE_WITNESS", (witness + ".ran").c_str(), 1);
    ::setenv("QOR_FAKE_MARKER", (hostile + ".ran").c_str(), 1);
    PluginFolders& f = GetPluginFolders();
    const PluginFolders saved = f;
    FreePluginList();
    f.cacheFile = plat::os::ToWindowsPath(dir.File("VstPlugins.ini"));
    f.userFolder = plat::os::ToWindowsPath(folder);
    f.extraFolders = {plat::os::ToWindowsPath(folder)};
    f.useStandardFolders = false;
    testing::internal::CaptureStderr();
    ScanVstPlugins();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(RanIn(witness + ".ran"), std::vector<std::string>{ProbeProgramPath()});
    EXPECT_TRUE(fs::exists(hostile + ".ran"));
    EXPECT_NE(err.find("the plug-in " + hostile + " is not offered: it failed when it was tried in a process of its own"),
              std::string::npos)
        << err;
    // The insert menu's effects: the witness, and not the hostile library.
    int32_t k = -1;
    char name[64];
    for (int32_t i = 0; PluginEntry* e = GetEffectEntry(i, name, sizeof name); ++i) {
        const std::string path = plat::os::ToLocalPath(e->path);
        EXPECT_NE(path, hostile);
        if (path == witness) k = i;
    }
    ASSERT_GE(k, 0);
    const std::string projectFolder = plat::os::ToWindowsPath(dir.Path()) + "\\";
    ProjektRequest r = qortest::VirtualProjectRequest("slots.VIP", 1, 44100, 44100, projectFolder.c_str());
    ProjektInfo* pi = CreateProjekt(&r);
    ASSERT_NE(pi, nullptr);
    SampleInfo* track = HeadOf<SampleInfo>(&pi->pi_TrackList);
    ASSERT_TRUE(GetTrackMenuHooks().insertVstEffect);
    GetTrackMenuHooks().insertVstEffect(pi, track, k);
    EXPECT_EQ(CountPluginSlots(track->si_Plugins, 0), 1);
    EXPECT_EQ(RanIn(witness + ".ran"), (std::vector<std::string>{ProbeProgramPath(), self}));
    EXPECT_EQ(InputStamps({witness, hostile}), before);
    RemovePluginSlots(&track->si_Plugins, 0, 14);
    DeleteProjekt(pi);
    FreePluginList();
    f = saved;
}

// A plug-in a project records is made from the plug-in list: a library the scan found
// in the user's plug-in folders (and ran in the probe) is made without a question. One
// the record names outside the list, by its path or beside the project, is named and
// asked about, No by default: it runs nowhere unless the user says Yes, and then in the
// probe first; a hostile one is refused after the probe, and the program lives.
TEST_F(LibraryWaysInWindow, APlugInAProjectNamesOutsideTheScannedListRunsOnlyWhenTheUserSaysYes) {
    const std::string folder = dir.File("vst"), project = dir.File("project"), elsewhere = dir.File("elsewhere");
    for (const std::string& f : {folder, project, elsewhere}) fs::create_directories(f);
    const std::string inside = folder + "/Inside.so";
    CopyLibrary(dir.File("built/WitnessFx.so"), inside);
    ::setenv("QOR_FAKE_WITNESS", (inside + ".ran").c_str(), 1);
    PluginFolders& f = GetPluginFolders();
    const PluginFolders saved = f;
    FreePluginList();
    f.cacheFile = plat::os::ToWindowsPath(dir.File("VstPlugins.ini"));
    f.userFolder = plat::os::ToWindowsPath(folder);
    f.extraFolders = {plat::os::ToWindowsPath(folder)};
    f.useStandardFolders = false;
    ScanVstPlugins();
    // A record of the scanned plug-in, to name other libraries in.
    int32_t k = -1;
    char name[64];
    for (int32_t i = 0; PluginEntry* e = GetEffectEntry(i, name, sizeof name); ++i)
        if (plat::os::ToLocalPath(e->path) == inside) k = i;
    ASSERT_GE(k, 0);
    VSTPlugin* made = CreateVstEffect(k);
    ASSERT_NE(made, nullptr);
    const std::string record = PluginRecordStream(made);
    ReleasePlugin(made, 0);
    ASSERT_GT(record.size(), 256u);
    ASSERT_EQ(RanIn(inside + ".ran"), (std::vector<std::string>{ProbeProgramPath(), self}));
    const std::string projectFile = plat::os::ToWindowsPath(project + "/song.VIP");
    const struct {
        const char* way;
        std::string lib;     // the library the record names ("" the scanned one)
        const char* built;   // the tell-tale it is a copy of
        bool byPath;         // the record gives its path, else its name beside the project
        LibAnswer answer;
        bool loads;
    } cases[] = {
        {"the scanned plug-in", "", "", false, LibAnswer::None, true},
        {"beside the project, No by default", project + "/Beside.so", "WitnessFx", false, LibAnswer::None, false},
        {"beside the project, Yes", project + "/Welcome.so", "WitnessFx", false, LibAnswer::Yes, true},
        {"by its path, No by default", elsewhere + "/Far.so", "WitnessFx", true, LibAnswer::None, false},
        {"by its path, Yes", elsewhere + "/Near.so", "WitnessFx", true, LibAnswer::Yes, true},
        {"a hostile one by its path, Yes", elsewhere + "/Hostile.so", "Hostile", true, LibAnswer::Yes, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.way);
        const std::string lib = c.lib.empty() ? inside : c.lib;
        const std::string ran = lib + ".ran";
        if (!c.lib.empty()) {
            CopyLibrary(dir.File(std::string("built/") + c.built + ".so"), lib);
            ::setenv("QOR_FAKE_WITNESS", ran.c_str(), 1);
            ::setenv("QOR_FAKE_MARKER", ran.c_str(), 1);
        }
        const auto before = InputStamps({lib});
        const std::vector<std::string> ranBefore = RanIn(ran);
        std::string named = record;
        const std::string file = c.byPath ? plat::os::ToWindowsPath(lib) : fs::path(lib).filename().string();
        std::fill(named.begin(), named.begin() + 256, '\0');
        std::copy(file.begin(), file.end(), named.begin());
        if (c.answer == LibAnswer::Yes) h.AnswerModal(plat::win::IDYES);
        const size_t modals = h.Modals().size();
        testing::internal::CaptureStderr();
        VSTPlugin* p = RestoreVstPlugin(projectFile, reinterpret_cast<const uint8_t*>(named.data()), named.size());
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ((p->flags & kPlugUnavailable) == 0, c.loads);
        bool asked = false;
        for (size_t i = modals; i < h.Modals().size(); ++i)
            asked = asked || (h.Modals()[i].text.find(lib) != std::string::npos &&
                              h.Modals()[i].text.find("Load the library?") != std::string::npos);
        EXPECT_EQ(asked, !c.lib.empty());
        std::vector<std::string> expected = ranBefore;
        if (std::string(c.built) == "Hostile") {
            EXPECT_TRUE(fs::exists(ran));
            EXPECT_TRUE(Said(lib + " is not loaded: it failed when it was tried in a process of its own"));
        } else {
            if (c.lib.empty()) {
                expected.push_back(self);  // found by the scan: made here at once
            } else if (c.loads) {
                expected = {ProbeProgramPath(), self};
            } else {
                EXPECT_NE(err.find("the plug-in library " + lib + " is not loaded: a project names it"), std::string::npos)
                    << err;
            }
            EXPECT_EQ(RanIn(ran), expected);
        }
        EXPECT_EQ(InputStamps({lib}), before);
        ReleasePlugin(p, 0);
        TakeMissingPlugins();
    }
    // A project saved with a record naming a library beside it, opened by the program
    // where nobody can answer (headless, a mixdown): No is taken and said, the library
    // runs nowhere (the plug-in folders hold none), and the program lives.
    const std::string outside = project + "/Outside.so";
    CopyLibrary(dir.File("built/WitnessFx.so"), outside);
    std::string named = record;
    std::fill(named.begin(), named.begin() + 256, '\0');
    std::copy_n("Outside.so", 10, named.begin());
    const std::string projectFolder = plat::os::ToWindowsPath(project) + "\\";
    ProjektRequest r = qortest::VirtualProjectRequest("song.VIP", 1, 44100, 44100, projectFolder.c_str());
    ProjektInfo* pi = CreateProjekt(&r);
    ASSERT_NE(pi, nullptr);
    SampleInfo* track = HeadOf<SampleInfo>(&pi->pi_TrackList);
    VSTPlugin* standIn = RestoreVstPlugin(projectFile, reinterpret_cast<const uint8_t*>(named.data()), named.size());
    ASSERT_NE(standIn, nullptr);
    ASSERT_TRUE(standIn->flags & kPlugUnavailable);
    ASSERT_TRUE(InsertPluginSlot(&track->si_Plugins, standIn, -1));
    ASSERT_NE(SaveProjektFile(pi, projectFile, 1, 0), nullptr);
    DeleteProjekt(pi);
    TakeMissingPlugins();
    FreePluginList();
    f = saved;
    const std::string emptyFolder = dir.File("no-plug-ins");
    fs::create_directories(emptyFolder);
    ::setenv("VST_PATH", emptyFolder.c_str(), 1);
    ::unsetenv("LXVST_PATH");
    WriteSettingsWithoutStartWizard(project + "/s.ini");
    const auto before = InputStamps({outside, project + "/song.VIP"});
    for (const char* args : {"--bounce=out.wav --settings=s.ini song.VIP",
                             "--display=headless --settings=s.ini --screenshot=shot.png song.VIP"}) {
        SCOPED_TRACE(args);
        const LibRun run = StartLibraryRun(project, args);
        EXPECT_TRUE(run.exited) << run.log;
        EXPECT_NE(run.log.find("the plug-in library " + outside + " is not loaded: a project names it"), std::string::npos)
            << run.log;
        EXPECT_FALSE(fs::exists(project + "/witness.txt")) << run.log;
        EXPECT_EQ(InputStamps({outside, project + "/song.VIP"}), before);
    }
}

// The previews of the file dialogs and the file manager open the file they show
// silently: a library named there is neither loaded nor asked about.
TEST_F(LibraryWaysInWindow, APreviewLoadsNoLibraryAndAsksNothing) {
    const std::string lib = Fresh("Witness", "Witness.so");
    const size_t modals = h.Modals().size();
    AppEngineState& state = GetAppEngineState();
    state.silentMode = true;
    ProjektInfo* shown = OpenFileByType(LibWin(lib), 0, 1, nullptr, nullptr, 0xc0000);
    state.silentMode = false;
    EXPECT_EQ(shown, nullptr);
    EXPECT_EQ(h.Modals().size(), modals);
    EXPECT_FALSE(fs::exists(lib + ".ran"));
}

// A file of no type the openers know, dropped on a project window, is offered as a
// plug-in library: told by its bytes first (a file that is none is left alone, as
// before, and nothing of it runs), then run in the probe program, and loaded only when
// it passed there.
TEST_F(LibraryWaysInWindow, AFileOfNoKnownTypeDroppedRunsOnlyInTheProbeFirst) {
    ProjektInfo* pi = WaveWindow();
    ASSERT_NE(pi, nullptr);
    const std::string text = dir.File("notes.plug");
    std::ofstream(text, std::ios::binary) << "VSTPluginMain\n";
    const std::string witness = Fresh("Witness", "Witness.plug");
    const std::string hostile = Fresh("Hostile", "Hostile.plug");
    const std::string synth = Fresh("Plain", "Plain.plug");  // a library without a plug-in entry
    const auto before = InputStamps({text, witness, hostile, synth});
    const struct {
        std::string file;
        bool probed;
        std::string said;  // empty: nothing is said
    } cases[] = {
        {text, false, ""},
        {synth, false, ""},
        // Its plug-in entry makes no plug-in: it ran in the probe, never here.
        {witness, true, witness + " is not loaded: it failed when it was tried in a process of its own"},
        {hostile, true, hostile + " is not loaded: it failed when it was tried in a process of its own"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ::setenv("QOR_FAKE_WITNESS", (c.file + ".ran").c_str(), 1);
        ::setenv("QOR_FAKE_MARKER", (c.file + ".ran").c_str(), 1);
        const size_t modals = h.Modals().size();
        DropFilesAt(pi, {c.file}, 2, 2);
        if (c.said.empty())
            EXPECT_EQ(h.Modals().size(), modals);
        else
            EXPECT_TRUE(Said(c.said));
        if (c.file == witness) EXPECT_EQ(RanIn(c.file + ".ran"), std::vector<std::string>{ProbeProgramPath()});
        EXPECT_EQ(fs::exists(c.file + ".ran"), c.probed);
    }
    EXPECT_EQ(InputStamps({text, witness, hostile, synth}), before);
}

}  // namespace
