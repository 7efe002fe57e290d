// A user's day on the program's SDL window under an X server of the test's own:
// everything is done with X input (xdotool) and checked as a person would check it,
// on the screen read back from the server and in the files and sound written.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <vector>

#include "journey/JourneySupport.h"
#include "journey/XdndSource.h"
#include "TellTaleLibrarySource.h"

#include "journey/JourneyFixture.h"



// A wave file and an edit list named on the command line open in project windows;
// then the program waits for the user without drawing or computing: its threads run
// at most 2 % of a core over 10 s (the scheduler's own count of their run time; with
// nothing to follow the main timer rests and the sync window's timer stops, and what
// remains is a few wake-ups a second, among them the shown hover text's check of the
// pointer).
TEST_F(Journey, OpenedProjectsRestWhileTheUserDoesNothing) {
    Sox("-n -r 44100 -c 2 -b 16 " + dir_.File("tone.wav") + " synth 4 sine 440 gain -3");
    Sox("-n -r 44100 -c 1 -b 16 " + dir_.File("mono.wav") + " synth 3 sine 220 gain -6");
    {
        std::FILE* f = std::fopen(dir_.File("two.edl").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::string source = dir_.File("mono.wav");
        for (char& c : source)
            if (c == '/') c = '\\';  // edit lists name their sources in the Windows form
        std::fprintf(f, "TRUV EDL File Format Version 1.20\r\nSample Rate: 44100\r\nSource Table Entries:\r\n"
                        "\"%s\"\r\nTrack 1 \"T1\"\r\n1 1 0 44100 0 44100 0.00\r\n",
                     source.c_str());
        std::fclose(f);
    }
    for (const std::string& file : {dir_.File("tone.wav"), dir_.File("two.edl")}) {
        SCOPED_TRACE(file);
        auto app = Start({file});
        const std::string frame = journey::WaitForWindow(x_, "Qor", 30);
        ASSERT_FALSE(frame.empty()) << app->Log();
        std::this_thread::sleep_for(std::chrono::seconds(4));  // the project window opens and its peaks are built
        ASSERT_TRUE(app->Running()) << app->Log();
        const journey::Rect r = journey::WindowRect(x_, frame);
        EXPECT_GT(r.w, 400);
        EXPECT_GT(r.h, 300);

        const double before = app->CpuSeconds();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        const double used = app->CpuSeconds() - before;
        EXPECT_LE(used, 0.2) << "the idle program used " << used << " processor seconds in 10 s";
        ASSERT_TRUE(app->Running()) << app->Log();
        app->Kill();
    }
}

// Without a window manager another client may destroy the program's windows; the
// requests the program then makes on them fail with X errors, which it reports and
// survives: it still answers the keyboard and ends through its menu.
TEST_F(Journey, AWindowDestroyedByAnotherClientEndsNothing) {
#ifdef QOR_SANITIZED
    // Under the sanitizers a thread of the software GL driver (swrast) often faults
    // once the window is gone; the Release tree runs the step.
    GTEST_SKIP() << "the destroyed-window journey runs in the Release tree";
#endif
    auto app = Start({});
    const std::string frame = journey::WaitForWindow(x_, "Qorvane", 30);
    ASSERT_FALSE(frame.empty()) << app->Log();
    Display* d = XOpenDisplay(x_.Display().c_str());
    ASSERT_NE(d, nullptr);
    XDestroyWindow(d, std::strtoul(frame.c_str(), nullptr, 10));
    XSync(d, False);
    XCloseDisplay(d);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    x_.Click(400, 400);
    x_.Key("space");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_TRUE(app->Running()) << app->Log();
    EXPECT_NE(app->Log().find("X error"), std::string::npos) << app->Log();
}

// Ctrl+S, pressed on the project window, saves the project: an edit list opened from
// the command line becomes a virtual project file the user can open again.
TEST_F(Journey, CtrlSSavesTheOpenedProject) {
    Sox("-n -r 44100 -c 1 -b 16 " + dir_.File("m.wav") + " synth 1 sine 330 gain -6");
    const std::string stem = "journeysave" + std::to_string(::getpid());
    {
        std::FILE* f = std::fopen(dir_.File(stem + ".edl").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        const std::string source = WindowsPath(dir_.File("m.wav"));
        std::fprintf(f, "TRUV EDL File Format Version 1.20\r\nSample Rate: 44100\r\nSource Table Entries:\r\n"
                        "\"%s\"\r\nTrack 1 \"T1\"\r\n1 1 0 22050 0 22050 0.00\r\n",
                     source.c_str());
        std::fclose(f);
    }
    // An edit list's project is saved beside the list.
    const std::string saved = dir_.File(stem + ".VIP");
    std::filesystem::remove(saved);
    auto app = Start({dir_.File(stem + ".edl")});
    const std::string frame = journey::WaitForWindow(x_, "Qor", 30);
    ASSERT_FALSE(frame.empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    ASSERT_FALSE(std::filesystem::exists(saved));
    x_.Key("ctrl+s");
    for (int i = 0; i < 50 && !std::filesystem::exists(saved); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(std::filesystem::exists(saved)) << app->Log();
    EXPECT_GT(std::filesystem::exists(saved) ? std::filesystem::file_size(saved) : 0, 100u);
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
    std::filesystem::remove(saved);
}

// Tools > Track Bouncing chosen with the keyboard (Alt+O, T), the bounce dialog
// confirmed with Return and the file named in the name dialog: the file holds the
// edit list's object, sample for sample the span sox cuts from its source (the mono
// track on both sides of the stereo bounce).
TEST_F(Journey, TrackBouncingFromTheToolsMenuWritesTheMix) {
    Sox("-n -r 44100 -c 1 -b 16 " + dir_.File("m.wav") + " synth 1 sine 330 gain -6");
    Sox(dir_.File("m.wav") + " " + dir_.File("ref.wav") + " trim 0 22050s remix 1 1");
    const std::string list = dir_.File("song.edl");
    WriteEditList(list, {dir_.File("m.wav")},
                  "Track 1 \"T1\"\r\n1 1 0 22050 0 22050 0.00\r\n");
    auto app = Start({list});
    ASSERT_FALSE(journey::WaitForWindow(x_, "Qor", 30).empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    x_.Key("alt+o");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x_.Key("t");
    ASSERT_FALSE(journey::WaitForWindow(x_, "Trackbouncing", 15).empty()) << app->Log();
    x_.Key("Return");
    ASSERT_FALSE(journey::WaitForWindow(x_, "Choose name", 15).empty()) << app->Log();
    const std::string out = dir_.File("bounced.wav");
    x_.Type(WindowsPath(out));
    x_.Key("Return");
    std::string bounced, reference = ReadFile(dir_.File("ref.wav"));
    for (int i = 0; i < 100 && bounced.size() < reference.size(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        bounced = ReadFile(out);
    }
    ASSERT_EQ(bounced.size(), reference.size()) << app->Log();
    // Both are plain 44-byte-header 16-bit stereo WAVs: the samples follow the header.
    EXPECT_TRUE(bounced.compare(44, std::string::npos, reference, 44, std::string::npos) == 0)
        << "the bounce differs from the object's span";
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
}

bool CaptureClosed(const std::string& out);

// Every value of a stereo capture within `lsb` 16-bit steps of the reference; the worst
// frame and channel are named.
void ExpectStereoWithin(const std::vector<float>& got, const std::vector<float>& want, float lsb, const char* what) {
    ASSERT_EQ(want.size(), got.size()) << what;
    size_t worst = 0;
    for (size_t i = 0; i < got.size(); ++i)
        if (std::fabs(got[i] - want[i]) > std::fabs(got[worst] - want[worst])) worst = i;
    if (got.empty()) return;
    EXPECT_LE(std::fabs(got[worst] - want[worst]) * 32768.0f, lsb)
        << "frame " << worst / 2 << " channel " << worst % 2 << " differs from " << what;
}

// File > Export Audio > Wave... chosen with the keyboard (Alt+F, then Up to the
// submenu, which "A" would not reach past "Save Project &as..."): the codec
// dialog confirmed with Return ("No compression" in the project's format), the file
// named in the name dialog, holds the edit list's object sample for sample; then
// Export Audio > Ogg Vorbis... (the last entry of the submenu's first group) writes a
// Vorbis stream that decodes to the same samples within the codec's error.
TEST_F(Journey, ExportAudioWritesWaveAndOggVorbisThroughTheExporterDialogs) {
    Sox("-n -r 44100 -c 1 -b 16 " + dir_.File("m.wav") + " synth 1 sine 330 gain -6");
    Sox(dir_.File("m.wav") + " " + dir_.File("ref.wav") + " trim 0 22050s remix 1 1");
    const std::string list = dir_.File("song.edl");
    WriteEditList(list, {dir_.File("m.wav")},
                  "Track 1 \"T1\"\r\n1 1 0 22050 0 22050 0.00\r\n");
    auto app = Start({list});
    ASSERT_FALSE(journey::WaitForWindow(x_, "Qor", 30).empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    auto exportThrough = [&](const std::vector<std::string>& keys, const char* dialog, const std::string& out) {
        x_.Key("alt+f");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // Up wraps to "E&xit" whatever is current; 17 more entries up is "Export &Audio".
        for (int i = 0; i < 18; ++i) {
            x_.Key("Up");
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
        }
        x_.Key("Right");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        for (const std::string& k : keys) {
            x_.Key(k);
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
        ASSERT_FALSE(journey::WaitForWindow(x_, dialog, 15).empty()) << app->Log();
        x_.Key("Return");
        ASSERT_FALSE(journey::WaitForWindow(x_, "Choose name", 15).empty()) << app->Log();
        x_.Type(WindowsPath(out));
        x_.Key("Return");
    };
    const std::string wav = dir_.File("export.wav");
    exportThrough({"Return"}, "Choose Wave Codec", wav);
    std::string exported, reference = ReadFile(dir_.File("ref.wav"));
    for (int i = 0; i < 100 && exported.size() < reference.size(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        exported = ReadFile(wav);
    }
    ASSERT_EQ(exported.size(), reference.size()) << app->Log();
    EXPECT_TRUE(exported.compare(44, std::string::npos, reference, 44, std::string::npos) == 0)
        << "the export differs from the object's span";
    // Ogg Vorbis...: eight entries below "&Wave..." (current when the submenu opens).
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const std::string ogg = dir_.File("export.ogg");
    exportThrough({"Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Return"}, "Format Settings", ogg);
    for (int i = 0; i < 100 && !std::filesystem::exists(ogg); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::vector<float> ref = Samples(dir_.File("ref.wav")), got = Samples(ogg);
    ASSERT_NEAR(static_cast<double>(got.size()), static_cast<double>(ref.size()), 4.0) << app->Log();
    double diff = 0, signal = 0;
    for (size_t i = 0; i < got.size() && i < ref.size(); ++i) diff += (got[i] - ref[i]) * (got[i] - ref[i]), signal += ref[i] * ref[i];
    EXPECT_LT(10 * std::log10(diff / signal), -30.0);
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
}

// The X server ends under the running program (the session is closed): the program
// ends too, saying why, instead of waiting on a connection that is gone.
TEST_F(Journey, TheProgramEndsWhenItsDisplayGoesAway) {
    Sox("-n -r 44100 -c 1 -b 16 " + dir_.File("m.wav") + " synth 1 sine 330 gain -6");
    auto app = Start({dir_.File("m.wav")});
    ASSERT_FALSE(journey::WaitForWindow(x_, "Qor", 30).empty()) << app->Log();
    // On a desktop the start registers the program's document types: the desktop entry
    // opens wave projects with this program.
    const std::string entry = dir_.File("data/applications/qorva3.document.desktop");
    const std::string last = dir_.File("data/applications/qorva5.document.desktop");  // written last
    EXPECT_TRUE(WaitUntil([&] { return std::filesystem::exists(last); }, 10)) << app->Log();
    std::ifstream in(entry);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("MimeType=application/x-qorva3-document;"), std::string::npos) << text;
    EXPECT_NE(text.find("/Qor8_E\" %f"), std::string::npos) << text;
    EXPECT_TRUE(std::filesystem::exists(dir_.File("data/mime/packages/qorva4.document.xml")));
    x_.Stop();
    EXPECT_EQ(app->Wait(20), 1) << app->Log();
    EXPECT_NE(app->Log().find("connection to the X display was lost"), std::string::npos) << app->Log();
}

// SIGTERM while a modal dialog is open (the start wizard of a first start): the dialog
// is cancelled and the program ends as File > Exit ends it, at once, with status 0 and
// its settings saved.
TEST_F(Journey, SigtermWithAModalDialogOpenEndsTheProgram) {
    std::FILE* f = std::fopen(ini_.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("[Factors]\r\nFlags=604015619\r\n", f);  // the start wizard shows
    std::fclose(f);
    auto app = Start({});
    ASSERT_FALSE(journey::WaitForWindow(x_, "Start Wizard", 30).empty()) << app->Log();
    ASSERT_EQ(kill(app->Pid(), SIGTERM), 0);
    EXPECT_EQ(app->Wait(10), 0) << app->Log();
    EXPECT_NE(app->Log().find("Start Wizard: the program was asked to end: cancelled"), std::string::npos) << app->Log();
    std::ifstream in(ini_, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_GT(text.size(), 1000u) << "the settings were not saved";
}

// Window > Manager chosen with the keyboard (Alt+W, M) opens the manager window on its
// first page, titled with the page's name.
TEST_F(Journey, TheManagerOpensFromTheWindowMenu) {
    Sox("-n -r 44100 -c 1 -b 16 " + dir_.File("m.wav") + " synth 1 sine 330 gain -6");
    const std::string list = dir_.File("mgrjourney.edl");
    WriteEditList(list, {dir_.File("m.wav")},
                  "Track 1 \"T1\"\r\n1 1 0 22050 0 22050 0.00\r\n");
    auto app = Start({list});
    ASSERT_FALSE(journey::WaitForWindow(x_, "Qor", 30).empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_TRUE(journey::WaitForWindow(x_, "File Browser", 1).empty());
    x_.Key("alt+w");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x_.Key("m");
    EXPECT_FALSE(journey::WaitForWindow(x_, "File Browser", 15).empty()) << app->Log();
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
}

// Object > Realtime Effects > Rizadiz Idere, reached with the keyboard after Ctrl+Shift+A
// selected the object, opens the elastic audio editor; Escape leaves it open and
// Return (its OK) closes it.
TEST_F(Journey, RizadizIdereFromTheObjectMenuOpensTheElasticAudioEditor) {
    Sox("-n -r 44100 -c 1 -b 16 " + dir_.File("e.wav") + " synth 2 sine 440 gain -6");
    const std::string list = dir_.File("elasticjourney.edl");
    WriteEditList(list, {dir_.File("e.wav")},
                  "Track 1 \"T1\"\r\n1 1 0 88200 0 88200 0.00\r\n");
    auto app = Start({list});
    ASSERT_FALSE(journey::WaitForWindow(x_, "Qor", 30).empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    x_.Key("ctrl+shift+a");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x_.Key("alt+b");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // "Realtime Effects" is the 37th entry of the Object menu, "Rizadiz Idere" the
    // 9th of its sub-menu.
    for (int i = 0; i < 37; ++i) x_.Key("Down");
    x_.Key("Right");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int i = 0; i < 8; ++i) x_.Key("Down");
    x_.Key("Return");
    ASSERT_FALSE(journey::WaitForWindow(x_, "Rizadiz Idere - Editor", 15).empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x_.Key("Escape");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_FALSE(journey::WaitForWindow(x_, "Rizadiz Idere - Editor", 1).empty());
    x_.Key("Return");
    std::string still = "x";
    for (int i = 0; i < 50 && !still.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        still = journey::WaitForWindow(x_, "Rizadiz Idere - Editor", 0.1);
    }
    EXPECT_TRUE(still.empty());
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
}

// Tools > Pelvarin..., reached with the keyboard after Ctrl+Shift+A selected the
// object of a 20 s stereo click track, opens the tempo wizard.
TEST_F(Journey, PelvarinFromTheToolsMenuOpensTheTempoWizard) {
    Sox("-n -r 44100 -c 2 -b 16 " + dir_.File("c.wav") + " synth 0.01 sine 1000 vol 0.5 pad 0 0.49 repeat 39");
    const std::string list = dir_.File("wizardjourney.edl");
    WriteEditList(list, {dir_.File("c.wav")},
                  "Track 1 \"T1\"\r\n1 1 0 882000 0 882000 0.00\r\n");
    auto app = Start({list});
    ASSERT_FALSE(journey::WaitForWindow(x_, "Qor", 30).empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    x_.Key("ctrl+shift+a");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x_.Key("alt+o");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // "Pelvarin..." is the 11th entry of the Tools menu.
    for (int i = 0; i < 11; ++i) x_.Key("Down");
    x_.Key("Return");
    EXPECT_FALSE(journey::WaitForWindow(x_, "Brenk Pelvarin - spot bars & beats detection", 20).empty()) << app->Log();
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
}

// File > New Virtual Project chosen with its key (Shift+N): the dialog opens with the
// proposed name, a typed name and Return make the project with the dialog's track
// layout in a folder of that name under the base folder, and Ctrl+S writes it there.
TEST_F(Journey, ShiftNMakesANewVirtualProjectThatCtrlSSavesInItsOwnFolder) {
    {
        std::FILE* f = std::fopen(ini_.c_str(), "ab");
        ASSERT_NE(f, nullptr);
        std::fprintf(f, "[Paths]\r\nNewVIPBaseDirectory=%s\\\r\n", WindowsPath(dir_.path).c_str());
        std::fclose(f);
    }
    auto app = Start({});
    ASSERT_FALSE(journey::WaitForWindow(x_, "Qor", 30).empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    x_.Key("shift+n");
    ASSERT_FALSE(journey::WaitForWindow(x_, "Setup for new Project", 15).empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The name field has the focus with the proposed name selected.
    x_.Key("ctrl+a");
    x_.Type("journeyvip");
    x_.Key("Return");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    x_.Key("ctrl+s");
    const std::string saved = dir_.File("journeyvip/journeyvip.VIP");
    for (int i = 0; i < 50 && !std::filesystem::exists(saved); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::string made;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_.path)) made += e.path().string() + "\n";
    EXPECT_TRUE(std::filesystem::exists(saved)) << made << app->Log();
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
}

// Options > VIP Display Mode > Definition... (the menu clicked, then V, D) on an edit
// list's project: the draw mode page opens; a click takes the tick from "Draw
// Samples", Return confirms and the object loses its waveform on the screen; after
// File > Exit the settings file keeps the object drawing word without its waveform bit.
TEST_F(Journey, TheDrawModePageUntickedDrawSamplesIsKeptAtExit) {
    // A virtual project is open (its draw mode is the first, which the page edits).
    Sox("-n -r 44100 -c 1 -b 16 " + dir_.File("m.wav") + " synth 1 sine 330 gain -6");
    const std::string list = dir_.File("drawjourney.edl");
    WriteEditList(list, {dir_.File("m.wav")},
                  "Track 1 \"T1\"\r\n1 1 0 22050 0 22050 0.00\r\n");
    auto app = Start({list});
    const std::string frame = journey::WaitForWindow(x_, "Qorvane Audio", 30);
    ASSERT_FALSE(frame.empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    journey::Screen before;
    ASSERT_TRUE(x_.Grab(&before));
    // Alt+O opens T&ools, the first menu with that letter: the Options menu is clicked
    // in the menu bar instead.
    const journey::Rect fr = journey::WindowRect(x_, frame);
    x_.Click(fr.x + 552, fr.y + 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x_.Key("v");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x_.Key("d");
    const std::string page = journey::WaitForWindow(x_, "Draw Mode", 15);
    ASSERT_FALSE(page.empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto [bx, by] = DialogPoint(x_, page, 390, 319, 78, 41);  // the box of "Draw Samples"
    x_.Click(bx, by);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x_.Key("Return");
    for (int i = 0; i < 50 && !journey::WaitForWindow(x_, "Draw Mode", 0.1).empty(); ++i) {}
    ASSERT_TRUE(journey::WaitForWindow(x_, "Draw Mode", 0.5).empty()) << "the page stayed open";
    // The object's box is drawn without its waveform now: where the sine was drawn
    // the screen changed.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    journey::Screen after;
    ASSERT_TRUE(x_.Grab(&after));
    const int changed = before.CountDifferences(after, fr.x + 180, fr.y + 280, fr.x + 770, fr.y + 540);
    EXPECT_GT(changed, 20000) << "the waveform is still drawn";
    // File > Exit (the last entry of the File menu, clicked), and "Don't save" for the
    // edit list's project (Tab to it, Return).
    x_.Key("alt+f");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x_.Click(fr.x + 32, fr.y + 487);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    x_.Key("Tab");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    x_.Key("Return");
    ASSERT_EQ(app->Wait(20), 0) << app->Log();
    const long long word = IniValue(ReadFile(ini_), "ObjectDef1");
    ASSERT_GE(word, 0) << ReadFile(ini_);
    EXPECT_EQ(word & 0x1, 0) << word;
    EXPECT_EQ(word | 0x1, 0x5063653) << "only the waveform bit changed";
}

// File > Waveform Generator... chosen with the keyboard (Alt+F, W): Return takes the
// dialog's sine, the name dialog takes a path, and the file is written there: ten
// seconds of 16-bit stereo at 44.1 kHz.
TEST_F(Journey, TheWaveformGeneratorFromTheFileMenuWritesItsFile) {
    auto app = Start({});
    ASSERT_FALSE(journey::WaitForWindow(x_, "Qor", 30).empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    x_.Key("alt+f");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x_.Key("w");
    ASSERT_FALSE(journey::WaitForWindow(x_, "Waveform Generator", 15).empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x_.Key("Return");
    ASSERT_FALSE(journey::WaitForWindow(x_, "Filename for new Project", 15).empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x_.Type(WindowsPath(dir_.File("generated.wav")));
    // The program gives the file its own extension.
    const std::string out = dir_.File("generated.WAV");
    x_.Key("Return");
    const uintmax_t want = 44 + 441000u * 4;
    // Written whole: its length reached and its header's sizes written at the close.
    uintmax_t size = 0;
    for (int i = 0; i < 100 && (size < want || !CaptureClosed(out)); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        size = std::filesystem::exists(out) ? std::filesystem::file_size(out) : 0;
    }
    EXPECT_GE(size, want) << app->Log();
    EXPECT_TRUE(CaptureClosed(out)) << "the generated file was not closed";
    // What was written is the dialog's -6 dB sine: sox finds its peak at 0.50.
    std::string stat;
    journey::Run({"sh", "-c", "sox " + out + " -n stat 2>&1"}, {}, &stat);
    EXPECT_NE(stat.find("Maximum amplitude:     0.501"), std::string::npos) << stat;
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
}

// From the draw mode page (the Options menu clicked, then V, D) the page bar's
// "Colors" opens the colour setup; a click on the colour button of "Arrangement
// Background (top)" opens the colour chooser, where red 255, green 0 and blue 0 are
// typed; Return confirms the chooser, a click the page's OK, and the arrangement's
// background beyond the project's end begins in that red.
TEST_F(Journey, TheColourSetupPageRecoloursTheArrangementBackground) {
    Sox("-n -r 44100 -c 1 -b 16 " + dir_.File("m.wav") + " synth 1 sine 330 gain -6");
    const std::string list = dir_.File("colourjourney.edl");
    WriteEditList(list, {dir_.File("m.wav")},
                  "Track 1 \"T1\"\r\n1 1 0 22050 0 22050 0.00\r\n");
    auto app = Start({list});
    const std::string frame = journey::WaitForWindow(x_, "Qorvane Audio", 30);
    ASSERT_FALSE(frame.empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const journey::Rect fr = journey::WindowRect(x_, frame);
    const int x0 = fr.x + 790, y0 = fr.y + 122, x1 = fr.x + 935, y1 = fr.y + 160;  // beyond the end, at the top
    journey::Screen before;
    ASSERT_TRUE(x_.Grab(&before));
    const int redBefore = (x1 - x0) * (y1 - y0) - before.CountNot(x0, y0, x1, y1, 0xFF0000);
    x_.Click(fr.x + 552, fr.y + 10);  // Options
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x_.Key("v");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x_.Key("d");
    const std::string drawPage = journey::WaitForWindow(x_, "Draw Mode", 15);
    ASSERT_FALSE(drawPage.empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    {
        const auto [px, py] = DialogPoint(x_, drawPage, 390, 319, 34, 296);  // "Colors" of the page bar
        x_.Click(px, py);
    }
    const std::string colours = journey::WaitForWindow(x_, "^Colors$", 15);
    ASSERT_FALSE(colours.empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    {
        const auto [px, py] = DialogPoint(x_, colours, 390, 319, 85, 82);  // "Arrangement Background (top)"
        x_.Click(px, py);
    }
    const std::string chooser = journey::WaitForWindow(x_, "^Color$", 15);
    ASSERT_FALSE(chooser.empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const int fields[3][2] = {{198, 68}, {198, 84}, {198, 100}};  // red, green, blue
    const char* values[3] = {"255", "0", "0"};
    for (int i = 0; i < 3; ++i) {
        const auto [px, py] = DialogPoint(x_, chooser, 226, 156, fields[i][0], fields[i][1]);
        x_.Click(px, py);
        x_.Key("ctrl+a");
        x_.Type(values[i]);
    }
    x_.Key("Return");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(journey::WaitForWindow(x_, "^Color$", 0.5).empty()) << "the chooser stayed open";
    {
        const auto [px, py] = DialogPoint(x_, colours, 390, 319, 248, 305);  // the page's OK
        x_.Click(px, py);
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_TRUE(journey::WaitForWindow(x_, "^Colors$", 0.5).empty()) << "the page stayed open";
    journey::Screen after;
    ASSERT_TRUE(x_.Grab(&after));
    const int redAfter = (x1 - x0) * (y1 - y0) - after.CountNot(x0, y0, x1, y1, 0xFF0000);
    EXPECT_EQ(redBefore, 0);
    EXPECT_GT(redAfter, 100) << "the background is not drawn in red";  // its top rows, above the gradient
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
}

// The track head's menu button (a click) and "Track Information..." (I) open the
// track dialog; the name typed there and Return rename the track, and Ctrl+S writes
// the project with the new name.
TEST_F(Journey, TrackPropertiesFromTheTrackHeadRenameTheTrackInTheSavedProject) {
    Sox("-n -r 44100 -c 1 -b 16 " + dir_.File("m.wav") + " synth 1 sine 330 gain -6");
    const std::string stem = "journeytrack" + std::to_string(::getpid());
    const std::string list = dir_.File(stem + ".edl");
    WriteEditList(list, {dir_.File("m.wav")},
                  "Track 1 \"T1\"\r\n1 1 0 22050 0 22050 0.00\r\n");
    const std::string saved = dir_.File(stem + ".VIP");
    std::filesystem::remove(saved);
    auto app = Start({list});
    const std::string frame = journey::WaitForWindow(x_, "Qorvane Audio", 30);
    ASSERT_FALSE(frame.empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const journey::Rect fr = journey::WindowRect(x_, frame);
    journey::Screen closed;
    ASSERT_TRUE(x_.Grab(&closed));
    x_.Click(fr.x + 13, fr.y + 135);  // the menu button of the first track's head
    // The menu's first opening builds its plug-in entries, which takes a while under
    // the sanitizers: the key goes to the menu once it is on the screen.
    const auto menuShown = [&] {
        journey::Screen s;
        return x_.Grab(&s) && s.CountDifferences(closed, fr.x + 15, fr.y + 150, fr.x + 120, fr.y + 330) > 2000;
    };
    ASSERT_TRUE(WaitUntil(menuShown, 30)) << "the track head's menu did not open\n" << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x_.Key("i");
    ASSERT_FALSE(journey::WaitForWindow(x_, "Track Info - Mixer Track 1", 60).empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The name field has the focus.
    x_.Key("ctrl+a");
    x_.Type("Bass");
    x_.Key("Return");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_TRUE(journey::WaitForWindow(x_, "Track Info", 0.5).empty()) << "the dialog stayed open";
    x_.Key("ctrl+s");
    for (int i = 0; i < 50 && !std::filesystem::exists(saved); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::string bytes = ReadFile(saved);
    EXPECT_NE(bytes.find("Bass"), std::string::npos) << "the saved project lacks the new track name";
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
    std::filesystem::remove(saved);
}

// The manager's file browser page (Window > Manager: Alt+W, M) opens in the folder
// it showed last; a click on the folder "songs" and Return go into it, Down and
// Return load its file into the edit list's project, and Ctrl+S writes the project
// with that file among its sources.
TEST_F(Journey, TheFileBrowserGoesIntoAFolderAndLoadsAFileIntoTheProject) {
    Sox("-n -r 44100 -c 1 -b 16 " + dir_.File("m.wav") + " synth 1 sine 330 gain -6");
    std::filesystem::create_directories(dir_.File("browse/songs"));
    Sox("-n -r 44100 -c 1 -b 16 " + dir_.File("browse/songs/bell.wav") + " synth 0.5 sine 660 gain -6");
    {
        std::FILE* f = std::fopen(ini_.c_str(), "ab");
        ASSERT_NE(f, nullptr);
        std::fprintf(f, "[Manager0]\r\nExplorer_Path=%s\\\r\n", WindowsPath(dir_.File("browse")).c_str());
        std::fclose(f);
    }
    const std::string stem = "journeybrowse" + std::to_string(::getpid());
    const std::string list = dir_.File(stem + ".edl");
    WriteEditList(list, {dir_.File("m.wav")},
                  "Track 1 \"T1\"\r\n1 1 0 22050 0 22050 0.00\r\n");
    const std::string saved = dir_.File(stem + ".VIP");
    std::filesystem::remove(saved);
    auto app = Start({list});
    ASSERT_FALSE(journey::WaitForWindow(x_, "Qorvane Audio", 30).empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    x_.Key("alt+w");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x_.Key("m");
    const std::string manager = journey::WaitForWindow(x_, "File Browser", 15);
    ASSERT_FALSE(manager.empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const journey::Rect mr = journey::WindowRect(x_, manager);
    x_.Click(mr.x + 36, mr.y + 96);  // the second row: [songs] after [..]
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x_.Key("Return");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    x_.Key("Down");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x_.Key("Return");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    x_.Key("ctrl+s");
    for (int i = 0; i < 50 && !std::filesystem::exists(saved); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::string bytes = ReadFile(saved);
    EXPECT_FALSE(bytes.empty()) << app->Log();
    EXPECT_NE(bytes.find("bell.wav"), std::string::npos) << "the loaded file is not among the project's sources";
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
    std::filesystem::remove(saved);
}

// Offline Effects > Change Sample Rate... reached from the menu bar with the keyboard
// (Alt, six steps right, down into the menu, Change Sample Rate): "48 kHz" is clicked in
// the dialog, Return takes the offered "Very high" quality and Return the proposed
// file name: the new file is sox's `rate -v 48000` of the opened file on both channels,
// the difference more than 70 dB below full scale.
TEST_F(Journey, ChangeSampleRateFromTheOfflineEffectsMenuWritesTheFileAtTheNewRate) {
    const std::string in = dir_.File("rate.wav");
    Sox("-n -r 44100 -c 2 -b 16 " + in + " synth 2 sine 1000 sine 5000 vol 0.4");
    auto app = Start({in});
    ASSERT_FALSE(journey::WaitForWindow(x_, "Qor", 30).empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // The bar: File, Edit, Object, View, Range, CD/DVD, Offline Effects, ...
    // Normalize, Normalize (Quick access), Parametric Equalizer, Graphic Equalizer,
    // Dynamics, Advanced Dynamics, Distortion, Ampsimulation, Echo, Convolution, Room
    // Simulator, Resample / Time Stretching, Change Sample Rate.
    const std::string dialog = OpenOfflineEffect(13, "Change Sample Rate");
    ASSERT_FALSE(dialog.empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto [rx, ry] = DialogPoint(x_, dialog, 330, 132, 20, 33);  // "48 kHz"
    x_.Click(rx, ry);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x_.Key("Return");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    x_.Key("Return");  // the proposed name, rate_48KHz
    const std::string out = dir_.File("rate_48KHz.WAV");
    // The reference and the written file as 16-bit samples; the file is complete when
    // sox finds as many samples as in the reference, give or take a few frames.
    const auto samples = [](const std::string& file, const std::string& fx) {
        std::string raw;
        journey::Run({"sh", "-c", "sox -D " + file + " -t raw -e signed -b 16 - " + fx + " 2>/dev/null"}, {}, &raw);
        std::vector<int16_t> v(raw.size() / 2);
        std::memcpy(v.data(), raw.data(), v.size() * 2);
        return v;
    };
    const std::vector<int16_t> want = samples(in, "rate -v 48000");
    // The file may reach its length before all its data is written (a slow build):
    // it is done when two reads a moment apart agree.
    std::vector<int16_t> got, previous;
    for (int i = 0; i < 150; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (!std::filesystem::exists(out)) continue;
        previous = std::move(got);
        got = samples(out, "");
        if (got.size() + 16 >= want.size() && got == previous) break;
    }
    ASSERT_NEAR(static_cast<double>(got.size()), static_cast<double>(want.size()), 16.0) << app->Log();
    std::string rate;
    journey::Run({"soxi", "-r", out}, {}, &rate);
    EXPECT_EQ(rate, "48000\n");
    const size_t frames = std::min(got.size(), want.size()) / 2;
    for (int ch = 0; ch < 2; ++ch) {
        double diff = 0;
        size_t n = 0;
        for (size_t f = 2000; f + 2000 < frames; ++f, ++n) {
            const double d = (got[2 * f + ch] - want[2 * f + ch]) / 32768.0;
            diff += d * d;
        }
        EXPECT_LT(10 * std::log10(diff / static_cast<double>(n) + 1e-30), -70.0) << "channel " << ch;
    }
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
}


// Edit > Insert Silence... chosen with the keyboard (Alt+E, I) on a wave project with
// the cursor at its start: the "Value Input" dialog proposes one second and Return
// takes it; after Ctrl+S the file holds a second of silence before its samples,
// sample for sample sox's padding of the source on both channels.
TEST_F(Journey, InsertSilenceFromTheEditMenuPadsTheFileAsSoxDoes) {
    const std::string in = dir_.File("pad.wav");
    Sox("-n -r 44100 -c 2 -b 16 " + in + " synth 1 sine 440 sine 660 vol 0.4");
    const std::string reference = dir_.File("padref.wav");
    Sox(in + " " + reference + " pad 44100s@0s");
    const std::vector<float> want = Samples(reference);
    ASSERT_FALSE(want.empty());
    auto app = Start({in});
    ASSERT_FALSE(journey::WaitForWindow(x_, "Qor", 30).empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    x_.Key("alt+e");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x_.Key("i");
    ASSERT_FALSE(journey::WaitForWindow(x_, "Value Input", 15).empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x_.Key("Return");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    x_.Key("ctrl+s");
    std::vector<float> got;
    for (int i = 0; i < 100 && got.size() != want.size(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        got = Samples(in);
    }
    ASSERT_EQ(got.size(), want.size()) << app->Log();
    size_t diff = 0;
    while (diff < got.size() && got[diff] == want[diff]) ++diff;
    EXPECT_EQ(diff, got.size()) << "the file differs from sox's padding at value " << diff;
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
}

// Offline Effects > Stereo Enhancer... from the menu bar with the keyboard; in the
// editor the mid band's width knob is dragged down to "Mono" and OK clicked: the file
// is processed through the enhancer, both channels now 2/3 of the sum of the sides
// (the width's mono gain), as sox's remix of the source computes it.
TEST_F(Journey, StereoEnhancerWidthDraggedToMonoMakesBothSidesTheSum) {
    const std::string in = dir_.File("sides.wav");
    Sox("-n -r 44100 -c 2 -b 16 " + in + " synth 1 sine 440 sine 660 vol 0.4");
    const auto samples = [](const std::string& file, const std::string& fx) {
        std::string raw;
        journey::Run({"sh", "-c", "sox -D " + file + " -t raw -e signed -b 16 - " + fx + " 2>/dev/null"}, {}, &raw);
        std::vector<int16_t> v(raw.size() / 2);
        std::memcpy(v.data(), raw.data(), v.size() * 2);
        return v;
    };
    const std::vector<int16_t> want = samples(in, "remix 1v0.6666667,2v0.6666667 1v0.6666667,2v0.6666667");
    const std::vector<int16_t> before = samples(in, "");
    auto app = Start({in});
    ASSERT_FALSE(journey::WaitForWindow(x_, "Qor", 30).empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // ... Change Sample Rate (13), FFT Filter / Analyzer, Noise Reduction, Dehissing,
    // Stereo Enhancer.
    const std::string dialog = OpenOfflineEffect(17, "Multiband Stereo Enhancer");
    ASSERT_FALSE(dialog.empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    // The template is in pixels (780 x 522 client); the mid width knob at (286, 318), 33 x 33.
    const journey::Rect r = journey::WindowRect(x_, dialog);
    const int border = (r.w - 780) / 2, top = r.h - 522 - border;
    const int kx = r.x + border + 302, ky = r.y + top + 334;
    // The knob turns by the angle of the pointer round its centre: from the top
    // (100 %) counter-clockwise to the lower left, where "Mono" lies.
    x_.Xdo({"mousemove", "--sync", std::to_string(kx), std::to_string(ky - 10)});
    x_.Xdo({"mousedown", "1"});
    const double radius = 200.0;
    for (int step = 0; step <= 14; ++step) {
        const double phi = step < 2 ? 0.0 : -2.614 * (step - 1) / 13.0;
        const int px = kx + static_cast<int>(std::lround(radius * std::sin(phi)));
        const int py = ky - static_cast<int>(std::lround(radius * std::cos(phi)));
        x_.Xdo({"mousemove", "--sync", std::to_string(px), std::to_string(py)});
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    x_.Xdo({"mouseup", "1"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x_.Click(r.x + border + 542, r.y + top + 486);  // OK
    std::vector<int16_t> got;
    for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        got = samples(in, "");
        if (got.size() == want.size() && got != before) break;
    }
    ASSERT_EQ(got.size(), want.size()) << app->Log();
    int worst = 0, sides = 0;
    for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(got[i] - want[i]));
    for (size_t i = 0; i + 1 < got.size(); i += 2) sides = std::max(sides, std::abs(got[i] - got[i + 1]));
    EXPECT_EQ(sides, 0) << app->Log();
    EXPECT_LE(worst, 2) << app->Log();

    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
}

// The capture's frames, checked against the source from its first frame: the first
// 3 ms rise from silence (the play start's fade: never above the source), then every
// sample on both sides equals the source's. Returns the frames compared.
size_t ExpectSourceWithStartFade(const std::vector<float>& got, const std::vector<float>& src) {
    const size_t fade = 2 * (44100 * 3 / 1000);
    int mismatches = 0;
    for (size_t i = 0; i < got.size() && i < src.size(); ++i) {
        const bool ok = i < fade ? std::fabs(got[i]) <= std::fabs(src[i]) + 1.0f / 32768
                                 : got[i] == src[i];
        if (!ok && mismatches++ < 5) ADD_FAILURE() << "value " << i << ": " << got[i] << " vs " << src[i];
    }
    EXPECT_EQ(mismatches, 0);
    return std::min(got.size(), src.size()) / 2;
}

// Whether the capture device has the file closed: its RIFF length is written then.
bool CaptureClosed(const std::string& out) {
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(out, ec);
    if (ec || size < 44) return false;
    std::FILE* f = std::fopen(out.c_str(), "rb");
    if (!f) return false;
    unsigned char head[8] = {};
    const bool read = std::fread(head, 1, 8, f) == 8;
    std::fclose(f);
    const uint32_t riff = head[4] | head[5] << 8 | head[6] << 16 | static_cast<uint32_t>(head[7]) << 24;
    return read && riff + 8 == size;
}

// Playback > Play Once (Alt+P, O) on an opened stereo file plays it once and stops by
// itself: the capture holds the file, every sample on both sides after the start's
// fade, and nothing after it. Space then plays from the cursor and Space stops: the
// capture is the file's beginning, cut where the play stopped.
TEST_F(Journey, PlayOnceStopsAtTheEndAndSpacePlaysAndStops) {
    const std::string in = dir_.File("once.wav");
    Sox("-n -r 44100 -c 2 -b 16 " + in + " synth 1.5 sine 440 sine 660 gain -6");
    audio_ = "file-rt:";
    auto app = Start({in});
    ASSERT_FALSE(journey::WaitForWindow(x_, "Qor", 30).empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    x_.Key("alt+p");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x_.Key("o");
    const std::string out = dir_.File("out.wav");
    const std::vector<float> src = Samples(in);
    std::vector<float> got = SettledCapture(out);
    EXPECT_EQ(got.size(), src.size()) << "the play did not end at the file's end";
    ExpectSourceWithStartFade(got, src);
    // Space plays again from the cursor (the file's start); a second Space stops. The
    // device was closed at the end of the first play: the new play writes a new file.
    // The first play has closed its device before Space starts the next one, and the
    // next one is writing before the second Space stops it.
    EXPECT_TRUE(WaitUntil([&] { return CaptureClosed(out); }, 20)) << "the play once did not close the device";
    x_.Key("space");
    EXPECT_TRUE(WaitUntil([&] { return !CaptureClosed(out); }, 20)) << "Space did not start the play";
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    x_.Key("space");
    std::vector<float> again = SettledCapture(out);
    EXPECT_GT(again.size(), 2u * 4410) << "Space did not play\n" << app->Log();
    EXPECT_LT(again.size(), src.size()) << "Space did not stop the play";
    // The stop fades the last buffer out: all but the last 100 ms is the source.
    again.resize(again.size() > 2u * 4410 ? again.size() - 2u * 4410 : 0);
    ExpectSourceWithStartFade(again, src);
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
}

// File > Open Project > Virtual Project (Ctrl+P) with nothing open: the file dialog
// takes a typed path of a stereo 24-bit WAV and Return; the file opens in a project
// window, and Playback > Play Once plays it: the capture is the file, every sample
// on both sides after the start's fade.
TEST_F(Journey, CtrlPOpensATypedPathThatPlaysOnce) {
    const std::string in = dir_.File("typed.wav");
    Sox("-n -r 44100 -c 2 -b 24 " + in + " synth 1 sine 523 sine 784 gain -9");
    audio_ = "file-rt:";
    auto app = Start({});
    ASSERT_FALSE(journey::WaitForWindow(x_, "Qor", 30).empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    x_.Key("ctrl+p");
    ASSERT_FALSE(journey::WaitForWindow(x_, "Load Virtual Project", 15).empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x_.Type(WindowsPath(in));
    x_.Key("Return");
    std::this_thread::sleep_for(std::chrono::seconds(3));  // the window opens and its peaks are built
    x_.Key("alt+p");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x_.Key("o");
    const std::vector<float> src = Samples(in);
    const std::vector<float> got = SettledCapture(dir_.File("out.wav"));
    EXPECT_EQ(got.size(), src.size()) << app->Log();
    EXPECT_GT(ExpectSourceWithStartFade(got, src), 44000u);
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
}

// The mouse wheel over an opened 20 s file: Ctrl+wheel up zooms in (the ruler and the
// waveform change), the wheel down scrolls on and up scrolls back (the same picture
// again, but for the cursor the stopped scroll takes along: one line), Ctrl+wheel
// down zooms out again. The project window's ruler and tracks are compared, nothing
// else of the screen.
TEST_F(Journey, TheWheelScrollsAndCtrlWheelZooms) {
    const std::string in = dir_.File("long.wav");
    Sox("-n -r 44100 -c 2 -b 16 " + in + " synth 20 sine 0.3 sine 0.7 gain -6");
    auto app = Start({in});
    const std::string frame = journey::WaitForWindow(x_, "Qor", 30);
    ASSERT_FALSE(frame.empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    // The project window fills the frame's upper left from below the tool bars: its
    // ruler and first track lie inside this band.
    const journey::Rect f = journey::WindowRect(x_, frame);
    const int x0 = f.x + 20, x1 = f.x + 900, y0 = f.y + 130, y1 = f.y + 600;
    x_.Xdo({"mousemove", "--sync", std::to_string(f.x + 450), std::to_string(f.y + 400)});
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto grab = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        journey::Screen s;
        EXPECT_TRUE(x_.Grab(&s));
        return s;
    };
    const auto wheel = [&](const char* button, bool ctrl) {
        if (ctrl) x_.Xdo({"keydown", "ctrl"});
        x_.Xdo({"click", button});
        if (ctrl) x_.Xdo({"keyup", "ctrl"});
    };
    const journey::Screen whole = grab();
    wheel("4", true);
    const journey::Screen zoomed = grab();
    EXPECT_GT(zoomed.CountDifferences(whole, x0, y0, x1, y1), 500) << "Ctrl+wheel did not zoom\n" << app->Log();
    wheel("5", false);
    const journey::Screen scrolled = grab();
    EXPECT_GT(scrolled.CountDifferences(zoomed, x0, y0, x1, y1), 500) << "the wheel did not scroll";
    wheel("4", false);
    const journey::Screen back = grab();
    EXPECT_LT(back.CountDifferences(zoomed, x0, y0, x1, y1), 2 * (y1 - y0)) << "scrolling back did not return";
    wheel("5", true);
    EXPECT_GT(grab().CountDifferences(back, x0, y0, x1, y1), 500) << "Ctrl+wheel down did not zoom out";
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
}

// Options > Advanced Buffer Settings... (Alt+O, B) opens inside the screen; its
// Buffer Number "+" clicked once and OK raise the number of play buffers by one;
// File > Exit (Alt+F, X) writes it, and a second run that only starts and exits
// keeps it.
TEST_F(Journey, AdvancedBufferSettingsAreKeptAfterARestart) {
    const auto exitProgram = [&](journey::Program& app) {
        x_.Key("alt+f");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        x_.Key("x");
        EXPECT_EQ(app.Wait(20), 0) << app.Log();
    };
    long long before = -1;
    {
        auto app = Start({});
        ASSERT_FALSE(journey::WaitForWindow(x_, "Qor", 30).empty()) << app->Log();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        x_.Key("alt+o");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        x_.Key("b");
        const std::string dialog = journey::WaitForWindow(x_, "Buffer Settings", 15);
        ASSERT_FALSE(dialog.empty()) << app->Log();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const journey::Rect d = journey::WindowRect(x_, dialog);
        journey::Screen screen;
        ASSERT_TRUE(x_.Grab(&screen));
        EXPECT_GE(d.x, 0);
        EXPECT_GE(d.y, 0);
        EXPECT_LE(d.x + d.w, screen.width) << "the dialog reaches past the screen's right edge";
        EXPECT_LE(d.y + d.h, screen.height) << "the dialog reaches past the screen's bottom";
        const auto [px, py] = DialogPoint(x_, dialog, 340, 282, 161, 60);  // Buffer Number "+"
        x_.Click(px, py);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto [ox, oy] = DialogPoint(x_, dialog, 340, 282, 253, 269);  // OK
        x_.Click(ox, oy);
        for (int i = 0; i < 30 && !journey::WaitForWindow(x_, "Buffer Settings", 0.1).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_TRUE(journey::WaitForWindow(x_, "Buffer Settings", 0.1).empty()) << "the dialog stayed open";
        exitProgram(*app);
        before = IniValue(ReadFile(ini_), "BufferNumber");
    }
    // The program's own default is 4 play buffers.
    EXPECT_EQ(before, 5) << ReadFile(ini_);
    {
        auto app = Start({});
        ASSERT_FALSE(journey::WaitForWindow(x_, "Qor", 30).empty()) << app->Log();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        exitProgram(*app);
    }
    EXPECT_EQ(IniValue(ReadFile(ini_), "BufferNumber"), before) << "the restart lost the setting";
}

// A random walk of 300 user events (fixed seed, QOR_JOURNEY_SEED for another) over
// the menus, dialogs and the arrangement of an opened edit list: keys of the menu
// bar, menu and dialog navigation, editing keys, clicks and drags anywhere on the
// screen. The program is alive at the end; a failure names the seed and the event.
// The File menu (its Exit) is left out, and so are right-button clicks on the
// desktop; whatever a step opens, Escape closes it later.
TEST_F(Journey, ARandomWalkOverMenusDialogsAndTheArrangementLeavesTheProgramAlive) {
#ifdef QOR_SANITIZED
    // Under the sanitizers every step is many times slower and the walk outlasts the
    // test's time limit; the Release tree walks.
    GTEST_SKIP() << "the random walk runs in the Release tree";
#endif
    // Played in real time: a play started by the walk runs on until a key stops
    // it, and the unpaced file device would write hundreds of megabytes a second.
    audio_ = "file-rt:";
    Sox("-n -r 44100 -c 2 -b 16 " + dir_.File("a.wav") + " synth 3 sine 440 gain -6");
    Sox("-n -r 44100 -c 1 -b 16 " + dir_.File("b.wav") + " synth 2 sine 660 gain -6");
    const std::string list = dir_.File("walk.edl");
    {
        std::FILE* f = std::fopen(list.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fprintf(f, "TRUV EDL File Format Version 1.20\r\nSample Rate: 44100\r\nSource Table Entries:\r\n"
                        "\"%s\"\r\n\"%s\"\r\nTrack 1 \"T1\"\r\nTrack 2 \"T2\"\r\n1 1 0 88200 0 88200 0.00\r\n"
                        "2 2 22050 66150 0 44100 0.00\r\n",
                     WindowsPath(dir_.File("a.wav")).c_str(), WindowsPath(dir_.File("b.wav")).c_str());
        std::fclose(f);
    }
    const char* seedText = std::getenv("QOR_JOURNEY_SEED");
    const unsigned seed = seedText ? static_cast<unsigned>(std::strtoul(seedText, nullptr, 10)) : 1u;
    auto app = Start({list});
    const std::string frame = journey::WaitForWindow(x_, "Qor", 30);
    ASSERT_FALSE(frame.empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const journey::Rect f = journey::WindowRect(x_, frame);
    static const char* const kKeys[] = {"Escape", "Escape", "Return", "Tab", "Down", "Down", "Up", "Left", "Right",
                                        "space", "alt+e", "alt+b", "alt+v", "alt+r", "alt+t", "alt+w", "alt+p",
                                        "alt+o", "ctrl+z", "ctrl+y", "Delete", "Home", "End", "plus", "minus",
                                        "a", "c", "d", "m", "n", "s", "1", "2"};
    uint64_t state = seed * 6364136223846793005ull + 1442695040888963407ull;
    const auto next = [&](uint32_t n) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>((state >> 33) % n);
    };
    std::string done;
    for (int step = 0; step < 300; ++step) {
        const uint32_t kind = next(10);
        const int x = f.x + 5 + static_cast<int>(next(static_cast<uint32_t>(std::max(10, f.w - 10))));
        const int y = f.y + 5 + static_cast<int>(next(static_cast<uint32_t>(std::max(10, f.h - 10))));
        std::string what;
        if (kind < 6) {
            what = kKeys[next(sizeof kKeys / sizeof kKeys[0])];
            x_.Key(what);
        } else if (kind < 8) {
            what = "click " + std::to_string(x - f.x) + "," + std::to_string(y - f.y);
            x_.Click(x, y);
        } else {
            const int dx = static_cast<int>(next(200)) - 100, dy = static_cast<int>(next(100)) - 50;
            what = "drag " + std::to_string(x - f.x) + "," + std::to_string(y - f.y) + " by " + std::to_string(dx) +
                   "," + std::to_string(dy);
            x_.Xdo({"mousemove", "--sync", std::to_string(x), std::to_string(y), "mousedown", "1", "mousemove", "--sync",
                    std::to_string(x + dx / 2), std::to_string(y + dy / 2), "mousemove", "--sync",
                    std::to_string(x + dx), std::to_string(y + dy), "mouseup", "1"});
        }
        done += std::to_string(step) + ": " + what + "\n";
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        if (step % 25 == 24 || !app->Running()) {
            ASSERT_TRUE(app->Running()) << "seed " << seed << ", the program ended by step " << step << ":\n"
                                        << done << app->Log();
        }
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_TRUE(app->Running()) << "seed " << seed << "\n" << done << app->Log();
    app->Kill();
}

// Ctrl+P with the typed path of an Ogg Vorbis file (oggenc-made by sox) opens it as a
// wave project; Play Once plays it: after the start's fade the capture is sox's
// decode of the file on both sides, the difference more than 70 dB below full scale.
TEST_F(Journey, CtrlPOpensAnOggVorbisFileThatPlaysAsSoxDecodesIt) {
    const std::string in = dir_.File("tone.ogg");
    Sox("-n -r 44100 -c 2 " + in + " synth 1 sine 440 sine 660 gain -9");
    audio_ = "file-rt:";
    auto app = Start({});
    ASSERT_FALSE(journey::WaitForWindow(x_, "Qor", 30).empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    x_.Key("ctrl+p");
    ASSERT_FALSE(journey::WaitForWindow(x_, "Load Virtual Project", 15).empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x_.Type(WindowsPath(in));
    x_.Key("Return");
    std::this_thread::sleep_for(std::chrono::seconds(3));
    x_.Key("alt+p");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x_.Key("o");
    const std::vector<float> ref = Samples(in);
    const std::vector<float> got = SettledCapture(dir_.File("out.wav"));
    ASSERT_NEAR(static_cast<double>(got.size()), static_cast<double>(ref.size()), 2.0 * 1024) << app->Log();
    double diff = 0;
    size_t n = 0;
    for (size_t i = 2 * 200; i < got.size() && i < ref.size(); ++i, ++n) diff += (got[i] - ref[i]) * (got[i] - ref[i]);
    ASSERT_GT(n, 44000u);
    EXPECT_LT(10 * std::log10(diff / static_cast<double>(n) + 1e-30), -70.0);
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
}

// The mixer journey: an edit list of a 330 Hz sine on one track opens; Window > Mixer
// chosen with the keyboard opens the mixer; `touch` works on it with the mouse (its
// origin given); Window > Transport Control opens the console, whose Play button plays
// the project and whose Stop button stops it. The capture must be the track's sine at
// one gain on both channels, sample for sample: that gain is returned (0 on failure).
double Journey::MixerJourneyGain(const std::function<void(const journey::Rect&)>& touch, bool silent,
                                 const std::function<void(journey::Program&, const std::string&)>& after) {
    Sox("-n -r 44100 -c 1 -b 16 " + dir_.File("m.wav") + " synth 1 sine 330 gain -6");
    const std::string list = dir_.File("mixjourney.edl");
    {
        std::FILE* f = std::fopen(list.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (!f) return 0;
        std::fprintf(f, "TRUV EDL File Format Version 1.20\r\nSample Rate: 44100\r\nSource Table Entries:\r\n"
                        "\"%s\"\r\nTrack 1 \"T1\"\r\n1 1 0 22050 0 22050 0.00\r\n",
                     WindowsPath(dir_.File("m.wav")).c_str());
        std::fclose(f);
    }
    audio_ = "file-rt:";
    auto app = Start({list});
    const std::string frame = journey::WaitForWindow(x_, "Qor", 30);
    EXPECT_FALSE(frame.empty()) << app->Log();
    if (frame.empty()) return 0;
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // Window menu: Tile, Untile, Half Height, (separator), Time Display, Visualization,
    // Playback Control, Manager, Mixer.
    x_.Key("alt+w");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (int i = 0; i < 8; ++i) x_.Key("Down");
    x_.Key("Return");
    const std::string mixer = journey::WaitForWindow(x_, "Mixer", 15);
    EXPECT_FALSE(mixer.empty()) << app->Log();
    if (mixer.empty()) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    touch(journey::WindowRect(x_, mixer));
    // Back in the main window: Window > Transport Control, then Play on the console.
    x_.Xdo({"windowfocus", "--sync", frame});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x_.Key("alt+w");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x_.Key("n");
    const std::string console = journey::WaitForWindow(x_, "Transport Console", 15);
    EXPECT_FALSE(console.empty()) << app->Log();
    if (console.empty()) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const journey::Rect c = journey::WindowRect(x_, console);
    x_.Click(c.x + 184, c.y + 45);
    // Stop once the capture holds the track's half second and a little more.
    const std::string capture = dir_.File("out.wav");
    WaitUntil([&] {
        std::error_code ec;
        return std::filesystem::file_size(capture, ec) > 44 + 2u * 4 * 22050 && !ec;
    }, 30);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x_.Click(c.x + 135, c.y + 45);
    // The play has ended when the device has closed its file; whatever comes next
    // (a bounce) starts after it.
    EXPECT_TRUE(WaitUntil([&] { return CaptureClosed(capture); }, 15)) << "the console's play did not end";
    EXPECT_TRUE(app->Running()) << app->Log();
    if (after) {
        x_.Xdo({"windowfocus", "--sync", frame});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        after(*app, frame);
    }
    app->Kill();
    const std::vector<float> in = Samples(dir_.File("m.wav"));
    const std::vector<float> out = Samples(dir_.File("out.wav"));
    EXPECT_GE(out.size(), 2u * 22050) << app->Log();
    if (silent) {
        // A muted track: the console played, and nothing was heard.
        float loudest = 0;
        for (float s : out) loudest = std::max(loudest, std::fabs(s));
        EXPECT_LT(loudest, 1e-5f) << app->Log();
        return 0;
    }
    // Where the track starts: the sine begins at 0, so the capture's first sound is
    // its second frame; the gain is the capture's over the source's largest value.
    size_t at = 0;
    while (2 * at < out.size() && std::fabs(out[2 * at]) < 1e-5f) ++at;
    EXPECT_LT(2 * at, out.size()) << "the capture is silent";
    if (2 * at >= out.size() || at < 1 || in.size() < 22050) return 0;
    const size_t start = at - 1;
    size_t peak = 4410;
    for (size_t i = 4410; i < 22050 - 4410; ++i)
        if (std::fabs(in[i]) > std::fabs(in[peak])) peak = i;
    EXPECT_LT(2 * (start + 22050), out.size() + 2 * 4410) << app->Log();
    if (2 * (start + peak) >= out.size()) return 0;
    const double g = out[2 * (start + peak)] / in[peak];
    int mismatches = 0;
    for (size_t i = 4410; i < 22050 - 4410 && 2 * (start + i) + 1 < out.size(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            if (std::fabs(out[2 * (start + i) + ch] - in[i] * g) > 3.0 / 32768.0 && mismatches++ < 5)
                ADD_FAILURE() << "frame " << i << " channel " << ch << ": " << out[2 * (start + i) + ch] << " vs " << in[i] * g;
    EXPECT_EQ(mismatches, 0);
    return g;
}

// The first strip's fader handle (at 0 dB; the fader, 148 pixels long, starts 510
// pixels down, below the input row, the knobs, the insert slots and the switches)
// dragged 40 pixels down on the mixer window.
void Journey::DragFirstFader(const journey::Rect& m) {
    const int fx = m.x + 70, fy = m.y + 510 + 34;
    x_.Xdo({"mousemove", "--sync", std::to_string(fx), std::to_string(fy)});
    x_.Xdo({"mousedown", "1"});
    for (int dy = 10; dy <= 40; dy += 10) {
        x_.Xdo({"mousemove", "--sync", std::to_string(fx), std::to_string(fy + dy)});
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    x_.Xdo({"mouseup", "1"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

// The first strip's fader dragged down lowers the track: the capture is the sine at
// one gain below unity. The lowered mixer is then saved over the first snapshot with
// Shift+click (the fader still focused from its drag) and recalled by a click: the
// level stays the dragged one.
TEST_F(Journey, AFaderDraggedOnTheMixerIsHeardWhenTheTransportConsolePlays) {
    const double g = MixerJourneyGain([&](const journey::Rect& m) {
        DragFirstFader(m);
        // The first snapshot button in the tail (see the snapshot step below).
        const int sx = m.x + 40 + 2 * 60 + 120 + 15, sy = m.y + 552 + 8;
        x_.Xdo({"mousemove", "--sync", std::to_string(sx), std::to_string(sy)});
        x_.Xdo({"keydown", "shift"});
        x_.Xdo({"click", "1"});
        x_.Xdo({"keyup", "shift"});
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        x_.Click(sx, sy);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });
    EXPECT_LT(g, 0.9) << "the fader did not lower the track";
    EXPECT_GT(g, 0.01);
}

// The first strip's mute clicked on the mixer: the console plays the project and the
// capture is silence.
TEST_F(Journey, AMuteClickedOnTheMixerSilencesTheTrackTheConsolePlays) {
    MixerJourneyGain(
        [&](const journey::Rect& m) {
            // The mute button of strip 1: right of the head (40), below the pan knob.
            x_.Click(m.x + 40 + 15, m.y + 382 + 112);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        },
        true);
}

// The first snapshot button clicked stores the mixer at rest; the fader dragged down,
// the same button clicked again recalls it: the capture is the sine at the gain of an
// untouched mixer (the 0 dB fader and the centre pan give the mono track unity gain on
// both sides).
TEST_F(Journey, ASnapshotStoredOnTheMixerIsRecalledByItsButton) {
    const double g = MixerJourneyGain([&](const journey::Rect& m) {
        // The tail section, right of the head (40), the one column of two strips (60
        // each) that the one-track project shows and the master (120): the snapshot
        // buttons (20 wide from 5, their name fields beside them), 16 high every 17
        // pixels from 552, below the bands.
        const int sx = m.x + 40 + 2 * 60 + 120 + 15, sy = m.y + 552 + 8;
        x_.Click(sx, sy);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        DragFirstFader(m);
        x_.Click(sx, sy);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });
    EXPECT_NEAR(g, 1.0, 1e-3) << "the recalled snapshot did not bring the fader back";
}

// The master section's "FX" button opens the master's "Effect Routing" over the mixer;
// Escape closes it without a change: the console then plays the track at unity gain.
TEST_F(Journey, TheMastersFxButtonOpensItsEffectRoutingAndCancelChangesNothing) {
    const double g = MixerJourneyGain([&](const journey::Rect& m) {
        // The master section, right of the head (40) and the two strips (60 each): its "FX"
        // button below the plug-in slots.
        x_.Click(m.x + 40 + 2 * 60 + 38, m.y + 402);
        EXPECT_FALSE(journey::WaitForWindow(x_, "Effect Routing - Mixer Master", 60).empty())
            << "the master's FX button did not open its effect routing";
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        x_.Key("Escape");
        EXPECT_TRUE(WaitUntil([&] { return journey::WaitForWindow(x_, "Effect Routing", 0.2).empty(); }, 15))
            << "Escape did not close the effect routing";
    });
    EXPECT_NEAR(g, 1.0, 1e-3) << "closing the master's effect routing changed the mix";
}

// An effect inserted from the mixer's slots on the track and on the master: the
// first strip's insert menu button ("+") and the master's first one, each menu
// walked with the keyboard to its last entry "VST FX" (Up), into it (Right) and its
// plug-in "gain" (Return), a test plug-in that halves its input. The console plays
// the track at a quarter (each insert halves it: one alone would give a half), and
// Tools > Track Bouncing writes the same: sox's quarter of the source on both sides.
// The bounce starts once the console's play has ended (its device closed); a bounce
// of another length, or one whose sound ends early, names where its sound ends.
// On a busy machine the bounce once lost one of its inserts after its first blocks (a
// half where a quarter is due): two threads running plug-in lists shared their scratch
// blocks.
TEST_F(Journey, EffectsInsertedFromTheStripAndMasterSlotsAreHeardAndBounced) {
    const std::string vst = dir_.File("vst");
    std::filesystem::create_directories(vst);
    std::filesystem::copy_file(std::string(QOR_BINARY_DIR) + "/testvst/gain.so", vst + "/gain.so");
    env_.push_back("VST_PATH=" + vst);
    const std::string bounce = dir_.File("inserts.wav");
    auto insertGain = [&](int x, int y) {
        x_.Click(x, y);
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        x_.Key("Up");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        x_.Key("Right");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        x_.Key("Return");
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
    };
    const double g = MixerJourneyGain(
        [&](const journey::Rect& m) {
            // The strip's first slot row (192, in the effect band) with its "+" at
            // 46..58; the master's (right of the head and the two strips) from 256 with
            // its "+" at 102..116.
            insertGain(m.x + 40 + 52, m.y + 192 + 8);
            insertGain(m.x + 40 + 2 * 60 + 109, m.y + 256 + 8);
        },
        false,
        [&](journey::Program& app, const std::string&) { TrackBounce(bounce, app); });
    EXPECT_NEAR(g, 0.25, 1e-3) << "the inserts on the track and the master are not both heard";
    Sox("-D " + dir_.File("m.wav") + " " + dir_.File("quarter.wav") + " trim 0 22050s remix 1 1 vol 0.25");
    const std::vector<float> want = Samples(dir_.File("quarter.wav")), got = Samples(bounce);
    // Where the bounce's sound ends tells a short or a long mix apart from a shifted one.
    size_t last = got.size();
    while (last > 0 && std::fabs(got[last - 1]) < 1e-4f) --last;
    ASSERT_EQ(got.size(), want.size()) << "the bounce sounds up to value " << last;
    int mismatches = 0;
    for (size_t i = 0; i < want.size(); ++i)
        if (std::fabs(got[i] - want[i]) > 1.5 / 32768.0 && mismatches++ < 5)
            ADD_FAILURE() << "value " << i << ": " << got[i] << " vs " << want[i];
    EXPECT_EQ(mismatches, 0) << "the bounce sounds up to value " << last;
}

// A plug-in library that behaves everywhere but in an executable named as the program
// (its constructor notes the executable it runs in, then faults there), put in the
// user's plug-in folder beside the halving "gain": the strip's insert menu is walked to
// "VST FX" (the scan of the folder runs now), the menu is closed, and the console
// plays. The library ran once, in the program's own executable started as the probe,
// is named as not offered, nothing was inserted (the track plays whole), and the
// program lives.
TEST_F(Journey, ALibraryThatFaultsOnlyInTheProgramIsRefusedAtTheStripSlotAndTheProgramLives) {
    if (journey::Run({"sh", "-c", "command -v cc"}, {}, nullptr) != 0) GTEST_SKIP() << "no C compiler (cc)";
    const std::string vst = dir_.File("vst");
    std::filesystem::create_directories(vst);
    std::filesystem::copy_file(std::string(QOR_BINARY_DIR) + "/testvst/gain.so", vst + "/gain.so");
    const std::string source = dir_.File("sneaky.c"), sneaky = vst + "/Sneaky.so", ran = dir_.File("Sneaky.ran");
    {
        std::ofstream(source) << qortest::kTellTaleSource;
    }
    std::string said;
    // A pass-through plug-in whose constructor writes its executable's path and faults
    // where that executable is the program.
    ASSERT_EQ(journey::Run({"cc", "-shared", "-fPIC", "-O1", "-DWITNESS", "-DSNEAKY", "-DVST_EFFECT", "-o", sneaky, source}, {},
                           &said),
              0)
        << said;
    env_.push_back("VST_PATH=" + vst);
    env_.push_back("QOR_FAKE_WITNESS=" + ran);
    const double g = MixerJourneyGain([&](const journey::Rect& m) {
        // The strip's first slot row (192, in the effect band) with its "+" at 46..58:
        // its menu's last entry "VST FX" (Up) opened (Right), then both menus closed.
        x_.Click(m.x + 40 + 52, m.y + 192 + 8);
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        x_.Key("Up");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        x_.Key("Right");
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        x_.Key("Escape");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        x_.Key("Escape");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    });
    EXPECT_NEAR(g, 1.0, 1e-3) << "something was inserted into the strip";
    const std::string log = ReadFile(dir_.File("log.txt"));
    EXPECT_NE(log.find("the plug-in " + sneaky + " is not offered: it failed when it was tried in a process of its own"),
              std::string::npos)
        << log;
    // One line: the program's own executable, in the probe (the program lived on).
    EXPECT_EQ(ReadFile(ran), std::filesystem::canonical(Bin()).string() + "\n");
}

// While an edit list of a -6 dBFS 1 kHz sine plays (Playback > Play Once: Alt+P, O), Window > Visualization
// (Alt+W, V) opens the peak meter on the desktop; it draws the playing level: its
// bars reach -6 dB.
TEST_F(Journey, TheAnalysisWindowOpensFromTheWindowMenuWhilePlaying) {
    Sox("-n -r 44100 -c 1 -b 16 " + dir_.File("k.wav") + " synth 12 sine 1000 gain -6");
    const std::string list = dir_.File("visjourney.edl");
    WriteEditList(list, {dir_.File("k.wav")},
                  "Track 1 \"T1\"\r\n1 1 0 529200 0 529200 0.00\r\n");
    audio_ = "file-rt:";
    auto app = Start({list});
    const std::string frame = journey::WaitForWindow(x_, "Qor", 30);
    ASSERT_FALSE(frame.empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    x_.Key("alt+p");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x_.Key("o");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x_.Key("alt+w");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x_.Key("v");
    const std::string meter = journey::WaitForWindow(x_, "Peakmeter", 15);
    ASSERT_FALSE(meter.empty()) << app->Log();
    // What is heard lags what is rendered by the device's buffers.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    ASSERT_TRUE(app->Running()) << app->Log();
    const journey::Rect r = journey::WindowRect(x_, meter);
    journey::Screen s;
    ASSERT_TRUE(x_.Grab(&s));
    // The plot: 30 pixels of scale on the left, 16 of values below.
    int lit = 0, lowRow = 0;
    const int y0 = r.y + 4, y1 = r.y + r.h - 16;
    for (int y = y0; y < y1; ++y)
        for (int x = r.x + 30; x < r.x + r.w - 4; ++x) {
            const uint32_t c = s.At(x, y);
            const int red = (c >> 16) & 0xFF, green = (c >> 8) & 0xFF, blue = c & 0xFF;
            if ((red > 150 || green > 150) && blue < 100) {
                ++lit;
                lowRow = std::max(lowRow, y1 - y);
            }
        }
    EXPECT_GT(lit, 1000) << "the meter shows no level";
    // -60 .. 0 dB over the plot: the bars reach -6 dB (between -8 and -5 dB).
    EXPECT_LT(lowRow, (y1 - y0) * 55 / 60) << "the level reaches above -5 dB";
    EXPECT_GT(lowRow, (y1 - y0) * 52 / 60) << "the level stays below -8 dB";
    if (const char* shots = std::getenv("QOR_SCREENSHOT_DIR")) {
        std::string out;
        journey::Run({"sh", "-c", "xwd -root -silent | convert xwd:- " + std::string(shots) + "/journey-analysis.png"},
                     {x_.Env()}, &out);
    }
    app->Kill();
}


namespace {
// The worst channel's RMS (dBFS) of capture - reference after the one lag (within
// +-2400 frames) that fits 4096 frames after the start's fade best; the first 200
// frames (the fade) are left out.
double AlignedWorstChannelDb(const std::vector<float>& got, const std::vector<float>& ref, int* lagOut) {
    const int64_t a = static_cast<int64_t>(got.size()) / 2, b = static_cast<int64_t>(ref.size()) / 2;
    const auto err = [&](int lag, int64_t from, int64_t to, int ch) {
        double sum = 0;
        int64_t n = 0;
        for (int64_t f = std::max<int64_t>(from, -lag); f < std::min(a, to) && f + lag < b; ++f, ++n) {
            const double d = got[f * 2 + ch] - ref[(f + lag) * 2 + ch];
            sum += d * d;
        }
        return n ? sum / static_cast<double>(n) : 1e30;
    };
    int lag = 0;
    double best = 1e30;
    for (int l = -2400; l <= 2400; ++l)
        if (const double e = err(l, 2600, 2600 + 4096, 0) + err(l, 2600, 2600 + 4096, 1); e < best) best = e, lag = l;
    *lagOut = lag;
    return 10 * std::log10(std::max(err(lag, 200, a, 0), err(lag, 200, a, 1)) + 1e-30);
}
}  // namespace

// File > Load Audio file... (Alt+F, L) opens the import dialog; the typed path of an
// MP3, then of an Ogg Vorbis and of an MPEG layer II file, a 64 kbit/s MP3, a ".mp2"
// file and an MPEG-1 video (all made by ffmpeg) and Return open each as a wave project; Playback > Play Once plays it: on both channels
// the capture is ffmpeg's own decode of the file, the difference after one alignment
// more than 90 dB below full scale (the decoders' rounding).
TEST_F(Journey, LoadAudioOpensCompressedFilesThatPlayAsFfmpegDecodesThem) {
    if (!journey::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    // Each file of its own tones, so that no capture passes for another's.
    const struct {
        const char* name;
        const char* tones;
        std::vector<std::string> codec;
    } files[] = {{"tone.mp3", "sine 440 sine 660", {"-c:a", "libmp3lame", "-b:a", "192k"}},
                 {"tone.ogg", "sine 330 sine 550", {"-c:a", "libvorbis", "-q:a", "6"}},
                 {"tone.mpg", "sine 520 sine 780", {"-c:a", "mp2", "-b:a", "256k", "-f", "mp2"}},
                 // ffmpeg's own MP3 at a low bitrate (its Info frame is coded at 64 kbit/s),
                 // layer II named ".mp2", and the sound of an MPEG-1 video.
                 {"low.mp3", "sine 370 sine 610", {"-c:a", "libmp3lame", "-b:a", "64k"}},
                 {"tone.mp2", "sine 410 sine 690", {"-c:a", "mp2", "-b:a", "192k"}},
                 {"video.mpg", "sine 450 sine 730",
                  {"-f", "lavfi", "-i", "testsrc=d=1.5:s=64x48:r=25", "-c:v", "mpeg1video", "-c:a", "mp2", "-f", "mpeg"}}};
    for (const auto& f : files) {
        const std::string src = dir_.File(std::string(f.name) + ".wav");
        Sox("-n -r 44100 -c 2 -b 16 " + src + " synth 1.5 " + f.tones + " gain -9");
        std::vector<std::string> make{"ffmpeg", "-v", "error", "-y", "-i", src};
        make.insert(make.end(), f.codec.begin(), f.codec.end());
        make.push_back(dir_.File(f.name));
        std::string out;
        ASSERT_EQ(journey::Run(make, {}, &out), 0) << out;
    }
    audio_ = "file-rt:";
    auto app = Start({});
    ASSERT_FALSE(journey::WaitForWindow(x_, "Qor", 30).empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        std::filesystem::remove(dir_.File("out.wav"));
        x_.Key("alt+f");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        x_.Key("l");
        ASSERT_FALSE(journey::WaitForWindow(x_, "Open Audio File", 15).empty()) << app->Log();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        x_.Type(WindowsPath(dir_.File(f.name)));
        x_.Key("Return");
        std::this_thread::sleep_for(std::chrono::seconds(3));  // the window opens and its peaks are built
        x_.Key("alt+p");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        x_.Key("o");
        const std::vector<float> ref = FfmpegSamples(dir_.File(f.name));
        const std::vector<float> got = SettledCapture(dir_.File("out.wav"));
        ASSERT_GT(got.size(), 2u * 60000) << app->Log();
        int lag = 0;
        EXPECT_LT(AlignedWorstChannelDb(got, ref, &lag), -90.0) << "lag " << lag;
        ASSERT_TRUE(app->Running()) << app->Log();
    }
    app->Kill();
}

// File > Import Audio... (Alt+F, I) with the typed path of an MP3 made by ffmpeg: the
// conversion asks for the new wave file, a typed path and Return make it, and the new
// project plays (Playback > Play Once) as ffmpeg decodes the MP3, from its first frame,
// more than 90 dB below full scale on both channels; the wave file is on the disk.
TEST_F(Journey, ImportAudioConvertsAnMp3IntoAWaveProjectThatPlaysAsFfmpegDecodesIt) {
#ifdef QOR_SANITIZED
    // Under the sanitizers the conversion's question does not come up within the
    // step's wait; the Release tree runs the step, the in-process import tests run
    // in both.
    GTEST_SKIP() << "the import journey runs in the Release tree";
#endif
    if (!journey::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    const std::string src = dir_.File("talk.wav"), mp3 = dir_.File("talk.mp3"), wav = dir_.File("converted.wav");
    Sox("-n -r 44100 -c 2 -b 16 " + src + " synth 1.5 sine 350 sine 590 gain -9");
    std::string out;
    ASSERT_EQ(journey::Run({"ffmpeg", "-v", "error", "-y", "-i", src, "-c:a", "libmp3lame", "-b:a", "160k", mp3}, {}, &out), 0)
        << out;
    audio_ = "file-rt:";
    auto app = Start({});
    ASSERT_FALSE(journey::WaitForWindow(x_, "Qor", 30).empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    x_.Key("alt+f");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x_.Key("i");
    ASSERT_FALSE(journey::WaitForWindow(x_, "Import Sample", 15).empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x_.Type(WindowsPath(mp3));
    x_.Key("Return");
    ASSERT_FALSE(journey::WaitForWindow(x_, "Format Conversion", 15).empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x_.Key("ctrl+a");
    x_.Type(WindowsPath(wav));
    x_.Key("Return");
    // The conversion has ended when the written file's header holds its length; its
    // project window opens then.
    EXPECT_TRUE(WaitUntil([&] { return CaptureClosed(wav); }, 60)) << app->Log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    x_.Key("alt+p");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x_.Key("o");
    const std::vector<float> ref = FfmpegSamples(mp3);
    const std::vector<float> got = SettledCapture(dir_.File("out.wav"));
    ASSERT_GT(got.size(), 2u * 60000) << app->Log();
    int lag = 0;
    EXPECT_LT(AlignedWorstChannelDb(got, ref, &lag), -90.0) << "lag " << lag;
    EXPECT_EQ(lag, 0);
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
}

// CD/DVD > "Set Track Indices on Object Edges" (Alt, five steps right, down, I) puts
// a track marker on each object start of an edit list's three sox-made objects, then
// CD/DVD > "Make CD..." (three steps up from the menu's top) opens the Make CD
// dialog, whose "Export TOC" (Alt+E) saves the TOC under a typed name. Its INDEX
// lines are the object starts on the CD frame grid (588 samples at 44.1 kHz, rounded
// down) two seconds into the disc, as CD frames "MM:SS:FF".
TEST_F(Journey, TrackIndicesOnObjectEdgesGiveTheTocOfMakeCd) {
    Sox("-n -r 44100 -c 2 -b 16 " + dir_.File("cd.wav") + " synth 3 sine 440 gain -12");
    const int starts[] = {0, 240000, 500000};
    const std::string list = dir_.File("cdjourney.edl");
    {
        std::FILE* f = std::fopen(list.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fprintf(f, "TRUV EDL File Format Version 1.20\r\nSample Rate: 44100\r\nSource Table Entries:\r\n\"%s\"\r\n"
                        "Track 1 \"T1\"\r\n", WindowsPath(dir_.File("cd.wav")).c_str());
        for (int s : starts) std::fprintf(f, "1 1 %d %d 0 132300 0.00\r\n", s, s + 132300);
        std::fclose(f);
    }
    auto app = Start({list});
    ASSERT_FALSE(journey::WaitForWindow(x_, "Qor", 30).empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto cdMenu = [&]() {
        x_.Key("alt");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        for (int i = 0; i < 5; ++i) x_.Key("Right");
        x_.Key("Down");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    };
    cdMenu();
    x_.Key("i");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    cdMenu();
    for (int i = 0; i < 3; ++i) x_.Key("Up");
    x_.Key("Return");
    ASSERT_FALSE(journey::WaitForWindow(x_, "Make CD", 15).empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x_.Key("alt+e");
    ASSERT_FALSE(journey::WaitForWindow(x_, "Project save as", 15).empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::string out = dir_.File("disc.TOC");
    x_.Type(WindowsPath(out));
    x_.Key("Return");
    std::string toc;
    for (int i = 0; i < 100 && toc.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        toc = ReadFile(out);
    }
    std::vector<std::string> indices;
    for (size_t at = toc.find("INDEX AT "); at != std::string::npos; at = toc.find("INDEX AT ", at + 1))
        indices.push_back(toc.substr(at + 9, 8));
    std::vector<std::string> want;
    for (int s : starts) {
        const int frames = s / 588 + 150;
        char text[16];
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", frames / 4500, frames / 75 % 60, frames % 75);
        want.push_back(text);
    }
    EXPECT_EQ(indices, want) << toc << app->Log();
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
}

// The project window's default place in the frame: the toolbar's Play, Stop and
// Record buttons and the second track's "R" (record-ready) button, as offsets from
// the frame's top left corner.
constexpr int kToolbarPlayX = 700, kToolbarStopX = 778, kToolbarRecordX = 838, kToolbarY = 37;
constexpr int kSecondTrackRecordReadyX = 105, kSecondTrackRecordReadyY = 406;

// The toolbar's Play button plays an opened stereo file from the cursor and its Stop
// button stops it: the capture is the file's beginning, every sample on both sides
// after the start's fade, cut where the play stopped. Played again, Escape stops it.
TEST_F(Journey, TheToolbarsPlayAndStopButtonsPlayAndStop) {
    const std::string in = dir_.File("bar.wav");
    Sox("-n -r 44100 -c 2 -b 16 " + in + " synth 4 sine 440 sine 660 gain -6");
    audio_ = "file-rt:";
    auto app = Start({in});
    const std::string frame = journey::WaitForWindow(x_, "Qorvane Audio", 30);
    ASSERT_FALSE(frame.empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const journey::Rect fr = journey::WindowRect(x_, frame);
    const std::string out = dir_.File("out.wav");
    x_.Click(fr.x + kToolbarPlayX, fr.y + kToolbarY);
    EXPECT_TRUE(WaitUntil([&] { return std::filesystem::exists(out) && !CaptureClosed(out); }, 20))
        << "the toolbar's Play did not start the play\n" << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    x_.Click(fr.x + kToolbarStopX, fr.y + kToolbarY);
    EXPECT_TRUE(WaitUntil([&] { return CaptureClosed(out); }, 20)) << "the toolbar's Stop did not stop the play";
    std::vector<float> got = SettledCapture(out);
    const std::vector<float> src = Samples(in);
    EXPECT_GT(got.size(), 2u * 4410) << app->Log();
    EXPECT_LT(got.size(), src.size()) << "the play was not stopped before the file's end";
    // The stop fades the last buffer out: all but the last 100 ms is the source.
    got.resize(got.size() > 2u * 4410 ? got.size() - 2u * 4410 : 0);
    ExpectSourceWithStartFade(got, src);
    // The toolbar's Play again, and Escape stops: the device closes well before the
    // file's end (the new capture is shorter than the file).
    x_.Click(fr.x + kToolbarPlayX, fr.y + kToolbarY);
    EXPECT_TRUE(WaitUntil([&] { return !CaptureClosed(out); }, 20)) << "the toolbar's Play did not play again";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x_.Key("Escape");
    EXPECT_TRUE(WaitUntil([&] { return CaptureClosed(out); }, 20)) << "Escape did not stop the play";
    const std::vector<float> escaped = Samples(out);
    EXPECT_GT(escaped.size(), 2u * 4410) << app->Log();
    EXPECT_LT(escaped.size(), src.size() / 2) << "Escape did not stop the play";
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
}

// Recording as a user does it: the second track of an edit list armed with its "R"
// button, the toolbar's Record button pressed to start and again to stop, "Yes" in
// the keep-take question (Return). The take lands in the project's folder (an edit
// list's project is made beside the list), not in the record folder
// of the settings, sample for sample the input the file device delivered (a stereo and a
// mono input, one run each), and its waveform shows in the second track.
TEST_F(Journey, ATakeRecordedFromTheToolbarOntoAnArmedTrackEqualsTheInput) {
    Sox("-n -r 44100 -c 1 -b 16 " + dir_.File("m.wav") + " synth 1 sine 330 gain -6");
    for (const int channels : {2, 1}) {
        SCOPED_TRACE(channels == 2 ? "stereo input" : "mono input");
        const std::string in = dir_.File("in" + std::to_string(channels) + ".wav");
        Sox("-n -r 44100 -c " + std::to_string(channels) + " -b 16 " + in +
            (channels == 2 ? " synth 2.5 sine 300:3000 sine 700 vol 0.7" : " synth 2.5 sine 300:3000 vol 0.7"));
        const std::string takes = dir_.File("takes" + std::to_string(channels));
        std::filesystem::create_directory(takes);
        {
            std::FILE* f = std::fopen(ini_.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fprintf(f, "[Tip]\r\nStartUp=1\r\n[Paths]\r\nRecordDirectory=%s\\\r\nVipDirectory=%s\\\r\n",
                         WindowsPath(dir_.path).c_str(), WindowsPath(takes).c_str());
            std::fclose(f);
        }
        // An edit list's project is made beside the list.
        const std::string list = takes + "/rec.edl";
        WriteEditList(list, {dir_.File("m.wav")},
                      "Track 1 \"T1\"\r\n1 1 0 22050 0 22050 0.00\r\nTrack 2 \"T2\"\r\n");
        audio_ = "file-rt:";
        auto app = std::make_unique<journey::Program>(
            x_, std::vector<std::string>{Bin(), "--display=sdl", "--settings=" + ini_, list},
            std::vector<std::string>{"QOR_AUDIO=" + audio_ + dir_.File("out.wav"), "QOR_AUDIO_IN=file:" + in,
                                     "TMPDIR=" + dir_.path, "XDG_DATA_HOME=" + dir_.File("data")},
            dir_.File("log.txt"));
        const std::string frame = journey::WaitForWindow(x_, "Qorvane Audio", 30);
        ASSERT_FALSE(frame.empty()) << app->Log();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const journey::Rect fr = journey::WindowRect(x_, frame);
        x_.Click(fr.x + kSecondTrackRecordReadyX, fr.y + kSecondTrackRecordReadyY);
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        journey::Screen before;
        ASSERT_TRUE(x_.Grab(&before));
        x_.Click(fr.x + kToolbarRecordX, fr.y + kToolbarY);
        // The take grows in the record folder while the file device delivers the input;
        // the writer keeps its last part until the stop, so the take is awaited settled:
        // half the input or more and 2 s without growth.
        const auto takeFile = [&] {
            for (const auto& e : std::filesystem::directory_iterator(takes))
                if (e.path().extension() == ".WAV") return e.path().string();
            return std::string();
        };
        const uintmax_t inputBytes = std::filesystem::file_size(in) - 44;
        uintmax_t last = 0;
        int still = 0;
        EXPECT_TRUE(WaitUntil([&] {
            const std::string t = takeFile();
            std::error_code ec;
            const uintmax_t size = t.empty() ? 0 : std::filesystem::file_size(t, ec);
            still = !ec && size >= inputBytes / 2 && size == last ? still + 1 : 0;
            last = size;
            return still >= 20;
        }, 40)) << "no take grew in the record folder\n" << app->Log();
        x_.Click(fr.x + kToolbarRecordX, fr.y + kToolbarY);
        ASSERT_FALSE(journey::WaitForWindow(x_, "Recording finished", 15).empty()) << app->Log();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        x_.Key("Return");
        EXPECT_TRUE(WaitUntil([&] { return journey::WaitForWindow(x_, "Recording finished", 0.1).empty(); }, 15));
        const std::string take = takeFile();
        ASSERT_FALSE(take.empty());
        EXPECT_TRUE(WaitUntil([&] { return CaptureClosed(take); }, 15)) << "the take was not closed";
        const std::vector<float> got = Samples(take), src = Samples(in);
        // The record mode is stereo: a mono input is taken on both sides.
        std::string soxi;
        journey::Run({"soxi", "-c", take}, {}, &soxi);
        const size_t takeChannels = 2, frames = src.size() / channels;
        EXPECT_EQ(std::atoi(soxi.c_str()), 2) << take;
        ASSERT_EQ(got.size(), frames * takeChannels) << take;
        size_t differing = 0;
        for (size_t i = 0; i < frames; ++i)
            for (size_t c = 0; c < takeChannels; ++c)
                differing += got[i * takeChannels + c] != src[i * channels + (channels == 1 ? 0 : c)];
        EXPECT_EQ(differing, 0u) << "the take differs from the input";
        // The second track's lane (right of its head, below the first track) now draws the take.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        journey::Screen after;
        ASSERT_TRUE(x_.Grab(&after));
        EXPECT_GT(after.CountDifferences(before, fr.x + 170, fr.y + 390, fr.x + 900, fr.y + 620), 20000)
            << "the take's waveform does not show";
        ASSERT_TRUE(app->Running()) << app->Log();
        app->Kill();
    }
}

// Editing by mouse and keys: a click in the ruler sets the cursor inside a 4 s stereo
// object, T splits it there (the right part is selected), Del deletes the right part,
// Ctrl+Z brings it back and Ctrl+A (Redo) deletes it again, each seen in the track's
// lane; Tools > Track Bouncing then writes the left part: sample for sample the
// source's beginning, both sides, ending where the ruler was clicked.
TEST_F(Journey, SplitDeleteUndoAndRedoByKeysGiveTheBounceOfTheLeftPart) {
    const std::string src = dir_.File("s.wav");
    Sox("-n -r 44100 -c 2 -b 16 " + src + " synth 4 sine 440 sine 660 gain -6");
    const std::string list = dir_.File("edit.edl");
    WriteEditList(list, {src},
                  "Track 1 \"T1\"\r\n1 1 0 176400 0 176400 0.00\r\n");
    auto app = Start({list});
    const std::string frame = journey::WaitForWindow(x_, "Qorvane Audio", 30);
    ASSERT_FALSE(frame.empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const journey::Rect fr = journey::WindowRect(x_, frame);
    // The 4 s object spans the lane from x 165 to 781 of the frame; the ruler lies above it.
    const int lane0 = fr.x + 165, lane1 = fr.x + 781, clickX = fr.x + 396;
    x_.Click(clickX, fr.y + 118);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    x_.Key("t");
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    // The right part's lane, seen with the pointer out of the way (no hover text).
    // (--sync waits for the pointer to move: each look moves it to a new spot.)
    int looks = 0;
    const auto rightPart = [&] {
        ++looks;
        x_.Xdo({"mousemove", "--sync", std::to_string(fr.x + 1100 + 10 * looks), std::to_string(fr.y + 800)});
        std::this_thread::sleep_for(std::chrono::milliseconds(900));
        journey::Screen s;
        EXPECT_TRUE(x_.Grab(&s));
        return s;
    };
    const int r0 = clickX + 25, r1 = lane1 - 10, y0 = fr.y + 130, y1 = fr.y + 620;
    const journey::Screen split = rightPart();
    x_.Key("Delete");
    const journey::Screen deleted = rightPart();
    EXPECT_GT(deleted.CountDifferences(split, r0, y0, r1, y1), 20000) << "Del did not delete the right part";
    x_.Key("ctrl+z");
    const journey::Screen undone = rightPart();
    EXPECT_GT(undone.CountDifferences(deleted, r0, y0, r1, y1), 20000) << "Ctrl+Z did not bring the part back";
    x_.Key("ctrl+a");
    const journey::Screen redone = rightPart();
    EXPECT_LT(redone.CountDifferences(deleted, r0, y0, r1, y1), 200) << "Ctrl+A did not delete the part again";
    const std::string out = dir_.File("left.wav");
    ASSERT_NO_FATAL_FAILURE(TrackBounce(out, *app));
    const std::vector<float> got = Samples(out), whole = Samples(src);
    // The ruler click's place in frames: the lane's pixels span the 4 s.
    const double expected = 176400.0 * (clickX - lane0) / (lane1 - lane0);
    const double frames = got.size() / 2.0;
    EXPECT_NEAR(frames, expected, 2 * 176400.0 / (lane1 - lane0)) << "the split is not where the ruler was clicked";
    ASSERT_LE(got.size(), whole.size());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), whole.begin())) << "the bounce is not the source's beginning";
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
}

// A range dragged in the ruler over a 2 s object, Edit > Copy (Alt+E, O), a
// click in the ruler further on and Ctrl+V (Paste with Time/Ripple): the copy is
// inserted where the ruler was clicked; Edit > Undo (Alt+E, U) takes it out again and
// Edit > Redo (Alt+E, R) puts it back (the first edit of an edit list undone to the
// list as imported). The bounce is the source with its copied span inserted, sample
// for sample: the span and the place found in the bounce lie where the mouse was.
TEST_F(Journey, ARangeCopiedByTheEditMenuIsPastedAtTheRulerClickAndUndoneAndRedoneByTheMenu) {
    RulerRangeStep step;
    StartWithRulerRange(step);
    if (HasFatalFailure()) return;
    auto& app = step.app;
    const std::string& src = step.src;
    const journey::Rect fr = step.fr;
    const int lane0 = step.lane0, lane1 = step.lane1, rulerY = step.rulerY;
    const auto at = [&](double seconds) { return step.At(seconds); };
    const auto editMenu = [&](const char* key) {
        x_.Key("alt+e");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        x_.Key(key);
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
    };
    editMenu("o");  // C&opy
    x_.Click(at(1.5), rulerY);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    // The lane after the paste point, seen with the pointer out of the way.
    int looks = 0;
    const auto lane = [&] {
        ++looks;
        x_.Xdo({"mousemove", "--sync", std::to_string(fr.x + 1100 + 10 * looks), std::to_string(fr.y + 800)});
        std::this_thread::sleep_for(std::chrono::milliseconds(900));
        journey::Screen s;
        EXPECT_TRUE(x_.Grab(&s));
        return s;
    };
    const int r0 = at(1.5) + 25, r1 = lane1 - 10, y0 = fr.y + 130, y1 = fr.y + 620;
    const journey::Screen before = lane();
    x_.Key("ctrl+v");
    const journey::Screen pasted = lane();
    EXPECT_GT(pasted.CountDifferences(before, r0, y0, r1, y1), 20000) << "Ctrl+V pasted nothing";
    editMenu("u");  // &Undo
    const journey::Screen undone = lane();
    // (The pasted span stays marked, so the lane is not the one before the paste; the
    // marked noise changes fewer pixels than a paste, by how the random noise falls,
    // and an unchanged lane differs in under 200.)
    EXPECT_GT(undone.CountDifferences(pasted, r0, y0, r1, y1), 5000) << "Edit > Undo did not take the paste out";
    editMenu("r");  // &Redo
    const journey::Screen redone = lane();
    EXPECT_LT(redone.CountDifferences(pasted, r0, y0, r1, y1), 200) << "Edit > Redo did not put the paste back";
    // The pasted span stays marked: a click at the ruler's start leaves the cursor
    // there and nothing marked, so the bounce takes the whole project.
    x_.Click(lane0, rulerY);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    const std::string out = dir_.File("pasted.wav");
    ASSERT_NO_FATAL_FAILURE(TrackBounce(out, *app));
    const std::vector<float> got = Samples(out), whole = Samples(src);
    const size_t n = whole.size() / 2;
    ASSERT_GT(got.size(), whole.size()) << "nothing was pasted";
    const size_t span = got.size() / 2 - n;
    // Where the paste went: the first frame that is not the source's.
    size_t c = 0;
    while (c < n && got[2 * c] == whole[2 * c] && got[2 * c + 1] == whole[2 * c + 1]) ++c;
    // Where the pasted span came from: the source frame its first 32 frames match.
    size_t a = n;
    for (size_t k = 0; k + 32 <= n && a == n; ++k)
        if (std::equal(got.begin() + 2 * c, got.begin() + 2 * (c + 32), whole.begin() + 2 * k)) a = k;
    ASSERT_LT(a, n) << "the pasted frames are no span of the source";
    ASSERT_LE(a + span, n);
    // The bounce: the source to c, the span, the source from c on.
    std::vector<float> want(whole.begin(), whole.begin() + 2 * c);
    want.insert(want.end(), whole.begin() + 2 * a, whole.begin() + 2 * (a + span));
    want.insert(want.end(), whole.begin() + 2 * c, whole.end());
    EXPECT_TRUE(got == want) << "the bounce is not the source with the span inserted at " << c;
    // The places, within the cursor's frame grid (40 ms) and two pixels of the mouse.
    const double slack = 0.04 * 44100 + 2 * 88200.0 / (lane1 - lane0);
    EXPECT_NEAR(static_cast<double>(a), 0.5 * 44100, slack) << "the range does not start where the drag began";
    EXPECT_NEAR(static_cast<double>(a + span), 1.0 * 44100, slack) << "the range does not end where the drag ended";
    EXPECT_NEAR(static_cast<double>(c), 1.5 * 44100, slack) << "the paste is not where the ruler was clicked";
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
}

// A range dragged in the ruler over a 2 s object: Edit > Cut takes it out and Ctrl+Z
// puts it back; then it is cut with Ctrl+X (Cut with Time/Ripple: what follows moves up); a click in the ruler further on and Edit >
// Paste with Time/Ripple (Alt+E, P) inserts it there; Ctrl+Z takes the paste out and
// Ctrl+A (Redo) puts it back: each seen in the track's lane. The bounce equals sox's
// splice of the source at the places found in it, sample for sample; the cut lies
// where the mouse dragged.
TEST_F(Journey, ARangeCutByKeyIsPastedByTheEditMenuAndUndoneAndRedoneByKey) {
    RulerRangeStep step;
    StartWithRulerRange(step);
    if (HasFatalFailure()) return;
    auto& app = step.app;
    const std::string& src = step.src;
    const journey::Rect fr = step.fr;
    const int lane0 = step.lane0, lane1 = step.lane1, rulerY = step.rulerY;
    const auto at = [&](double seconds) { return step.At(seconds); };
    // The lane from the range on, seen with the pointer out of the way.
    int looks = 0;
    const auto lane = [&] {
        ++looks;
        x_.Xdo({"mousemove", "--sync", std::to_string(fr.x + 1100 + 10 * looks), std::to_string(fr.y + 800)});
        std::this_thread::sleep_for(std::chrono::milliseconds(900));
        journey::Screen sc;
        EXPECT_TRUE(x_.Grab(&sc));
        return sc;
    };
    const int r0 = at(0.5) + 25, r1 = lane1 - 10, y0 = fr.y + 130, y1 = fr.y + 620;
    const journey::Screen marked = lane();
    // Edit > Cut (Alt+E, C) takes the range out of the lane; Ctrl+Z brings it back,
    // the range still marked.
    x_.Key("alt+e");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x_.Key("c");  // &Cut
    const journey::Screen menuCut = lane();
    EXPECT_GT(menuCut.CountDifferences(marked, at(0.5) + 5, y0, at(1.0) - 5, y1), 5000) << "Edit > Cut cut nothing";
    x_.Key("ctrl+z");
    const journey::Screen uncut = lane();
    EXPECT_LT(uncut.CountDifferences(marked, r0, y0, r1, y1), 200) << "Ctrl+Z did not undo Edit > Cut";
    x_.Key("ctrl+x");
    const journey::Screen cut = lane();
    EXPECT_GT(cut.CountDifferences(marked, r0, y0, r1, y1), 20000) << "Ctrl+X cut nothing";
    // (The shorter project is drawn at a new scale: the click is further on in it, not
    // at a time the old scale gives.)
    x_.Click(at(1.0), rulerY);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    x_.Key("alt+e");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x_.Key("p");  // &Paste with Time/Ripple
    const journey::Screen pasted = lane();
    EXPECT_GT(pasted.CountDifferences(cut, r0, y0, r1, y1), 20000) << "Edit > Paste pasted nothing";
    x_.Key("ctrl+z");
    const journey::Screen undone = lane();
    // (The pasted span stays marked, so the lane is not the one before the paste.)
    EXPECT_GT(undone.CountDifferences(pasted, r0, y0, r1, y1), 5000) << "Ctrl+Z did not take the paste out";
    x_.Key("ctrl+a");
    const journey::Screen redone = lane();
    EXPECT_LT(redone.CountDifferences(pasted, r0, y0, r1, y1), 200) << "Ctrl+A did not put the paste back";
    // A click at the ruler's start leaves nothing marked: the bounce takes the whole project.
    x_.Click(lane0, rulerY);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    const std::string out = dir_.File("cutpasted.wav");
    ASSERT_NO_FATAL_FAILURE(TrackBounce(out, *app));
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
    const std::vector<float> got = Samples(out), whole = Samples(src);
    const size_t n = whole.size() / 2;
    ASSERT_EQ(got.size(), whole.size()) << "the cut and the paste do not keep the project's length";
    // The cut's start: the first frame that is not the source's; what follows it is the
    // source from the cut's end (found by its first 32 frames) up to where the paste went.
    size_t a = 0;
    while (a < n && got[2 * a] == whole[2 * a] && got[2 * a + 1] == whole[2 * a + 1]) ++a;
    ASSERT_LT(a + 32, n) << "nothing was cut";
    size_t b = n;
    for (size_t k = a + 1; k + 32 <= n && b == n; ++k)
        if (std::equal(got.begin() + 2 * a, got.begin() + 2 * (a + 32), whole.begin() + 2 * k)) b = k;
    ASSERT_LT(b, n) << "what follows the cut is no span of the source";
    size_t p = a;
    while (p < n && b + (p - a) < n && got[2 * p] == whole[2 * (b + p - a)] &&
           got[2 * p + 1] == whole[2 * (b + p - a) + 1])
        ++p;
    ASSERT_LE(p + (b - a), n);
    // sox's splice: the source to the cut, from the cut's end to the paste, the cut
    // span, and the rest.
    const std::string ref = dir_.File("cutref.wav");
    const auto part = [&](size_t from, size_t length) {
        return "\"|sox " + src + " -p trim " + std::to_string(from) + "s " + std::to_string(length) + "s\" ";
    };
    Sox(part(0, a) + part(b, p - a) + part(a, b - a) + part(p + (b - a), n - p - (b - a)) + ref);
    const std::vector<float> want = Samples(ref);
    EXPECT_TRUE(got == want) << "the bounce is not sox's splice (cut " << a << ".." << b << ", pasted at " << p << ")";
    // The places, within the cursor's frame grid (40 ms) and two pixels of the mouse.
    const double slack = 0.04 * 44100 + 2 * 88200.0 / (lane1 - lane0);
    EXPECT_NEAR(static_cast<double>(a), 0.5 * 44100, slack) << "the cut does not start where the drag began";
    EXPECT_NEAR(static_cast<double>(b), 1.0 * 44100, slack) << "the cut does not end where the drag ended";
    EXPECT_GT(static_cast<double>(p), a + slack) << "the paste is not further on than the cut";
}

void Journey::TrackBounce(const std::string& out, journey::Program& app) {
    x_.Key("alt+o");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    x_.Key("t");
    ASSERT_FALSE(journey::WaitForWindow(x_, "Trackbouncing", 15).empty()) << app.Log();
    x_.Key("Return");
    ASSERT_FALSE(journey::WaitForWindow(x_, "Choose name", 15).empty()) << app.Log();
    x_.Type(WindowsPath(out));
    x_.Key("Return");
    ASSERT_TRUE(WaitUntil([&] { return CaptureClosed(out); }, 30)) << app.Log();
}

// Pan dragged on the track head, File > Save Project as... (Alt+F, A) into a folder
// chosen in the dialog (its path typed and Return, then the name), Tools > Track
// Bouncing, File > Exit; the
// saved project opened in a new run bounces as the first run did, sample for sample,
// the pan heard (the left side as loud as the source's, the right quieter), and the
// source and the edit list are left as they were.
TEST_F(Journey, APannedProjectSavedAsIntoAChosenFolderBouncesTheSameAfterARestart) {
    const std::string src = dir_.File("s.wav");
    Sox("-n -r 44100 -c 2 -b 16 " + src + " synth 2 sine 440 sine 660 gain -9");
    const std::string list = dir_.File("pan.edl");
    WriteEditList(list, {src},
                  "Track 1 \"T1\"\r\n1 1 0 88200 0 88200 0.00\r\n");
    const std::string srcBytes = ReadFile(src), listBytes = ReadFile(list);
    const std::string folder = dir_.File("chosen");
    std::filesystem::create_directory(folder);
    const std::string first = dir_.File("first.wav"), second = dir_.File("second.wav");
    {
        auto app = Start({list});
        const std::string frame = journey::WaitForWindow(x_, "Qorvane Audio", 30);
        ASSERT_FALSE(frame.empty()) << app->Log();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const journey::Rect fr = journey::WindowRect(x_, frame);
        // The first track's pan fader, dragged to the left.
        x_.Xdo({"mousemove", "--sync", std::to_string(fr.x + 84), std::to_string(fr.y + 216)});
        x_.Xdo({"mousedown", "1"});
        x_.Xdo({"mousemove", "--sync", std::to_string(fr.x + 66), std::to_string(fr.y + 216)});
        x_.Xdo({"mousemove", "--sync", std::to_string(fr.x + 46), std::to_string(fr.y + 216)});
        x_.Xdo({"mouseup", "1"});
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        x_.Key("alt+f");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        x_.Key("a");
        ASSERT_FALSE(journey::WaitForWindow(x_, "Project save as", 15).empty()) << app->Log();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        x_.Type(WindowsPath(folder));
        x_.Key("Return");
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        x_.Type("panned");
        x_.Key("Return");
        EXPECT_TRUE(WaitUntil([&] { return std::filesystem::exists(folder + "/panned.VIP"); }, 15)) << app->Log();
        // The bounce opens its file in a window of its own, which then has the keys.
        ASSERT_NO_FATAL_FAILURE(TrackBounce(first, *app));
        x_.Key("alt+f");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        x_.Key("x");
        EXPECT_TRUE(WaitUntil([&] { return !app->Running(); }, 30)) << "File > Exit did not end the program\n" << app->Log();
    }
    auto again = Start({folder + "/panned.VIP"});
    ASSERT_FALSE(journey::WaitForWindow(x_, "Qorvane Audio", 30).empty()) << again->Log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    ASSERT_NO_FATAL_FAILURE(TrackBounce(second, *again));
    const std::vector<float> a = Samples(first), b = Samples(second), s = Samples(src);
    ASSERT_EQ(a.size(), s.size());
    EXPECT_TRUE(a == b) << "the reopened project bounces differently";
    double left = 0, right = 0, srcLeft = 0, srcRight = 0;
    for (size_t i = 0; i + 1 < a.size(); i += 2) {
        left += a[i] * a[i], right += a[i + 1] * a[i + 1];
        srcLeft += s[i] * s[i], srcRight += s[i + 1] * s[i + 1];
    }
    // The pan law keeps the side panned to and lowers the other.
    EXPECT_NEAR(left, srcLeft, srcLeft * 0.01) << "the pan to the left is not heard";
    EXPECT_LT(right, srcRight * 0.5) << "the pan to the left is not heard";
    EXPECT_EQ(ReadFile(src), srcBytes) << "the source was changed";
    EXPECT_EQ(ReadFile(list), listBytes) << "the edit list was changed";
    ASSERT_TRUE(again->Running()) << again->Log();
    again->Kill();
}

// An object of a stereo edit list selected with a click, its fade-in handle dragged
// right, its volume handle dragged down, its end trimmed by its bottom handle and the
// object dragged to the right, all with the mouse; Tools > Track Bouncing then writes
// the mix. The bounce equals sox's rendering of the same edits (trim, volume, linear
// fade-in, padding) on both channels, with the amounts the bounce shows lying within
// two pixels of the mouse's moves.
TEST_F(Journey, AnObjectFadedLoweredTrimmedAndMovedWithTheMouseBouncesAsSoxRendersTheEdits) {
    const std::string src = dir_.File("s.wav");
    Sox("-n -r 44100 -c 2 -b 16 " + src + " synth 4 whitenoise gain -6");
    const std::string list = dir_.File("mouse.edl");
    WriteEditList(list, {src},
                  "Track 1 \"T1\"\r\n1 1 0 176400 0 176400 0.00\r\n");
    auto app = Start({list});
    const std::string frame = journey::WaitForWindow(x_, "Qorvane Audio", 30);
    ASSERT_FALSE(frame.empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const journey::Rect fr = journey::WindowRect(x_, frame);
    // The 4 s object spans the lane from x 165 to 781 of the frame; its handles sit on
    // the volume line (y 258) once it is selected, the end handle on the lane's bottom.
    const int lane0 = 165, lane1 = 781, handleY = 258;
    const double framesPerPixel = 176400.0 / (lane1 - lane0);
    const auto drag = [&](int x0, int y0, int x1, int y1) {
        x_.Xdo({"mousemove", "--sync", std::to_string(fr.x + x0), std::to_string(fr.y + y0)});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        x_.Xdo({"mousedown", "1"});
        for (int step = 1; step <= 4; ++step) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            x_.Xdo({"mousemove", "--sync", std::to_string(fr.x + x0 + (x1 - x0) * step / 4),
                    std::to_string(fr.y + y0 + (y1 - y0) * step / 4)});
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        x_.Xdo({"mouseup", "1"});
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
    };
    x_.Click(fr.x + 496, fr.y + 477);  // selects the object (lower half: no range)
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    const int fadePixels = 61, movePixels = 80, trimPixels = 50;
    drag(lane0 + 3, handleY, lane0 + 3 + fadePixels, handleY);
    // The volume handle sits midway between the fade-in's end and the object's end.
    const int volumeX = (lane0 + fadePixels + lane1) / 2 + 2;
    drag(volumeX, handleY, volumeX, handleY + 60);
    drag(lane1 - 2, 634, lane1 - 2 - trimPixels, 634);
    drag(396, 537, 396 + movePixels, 537);
    const std::string out = dir_.File("edited.wav");
    ASSERT_NO_FATAL_FAILURE(TrackBounce(out, *app));
    const std::vector<float> got = Samples(out), source = Samples(src);
    ASSERT_GT(got.size(), 4u);
    const size_t frames = got.size() / 2;
    size_t firstSound = 0;
    while (firstSound < frames && got[2 * firstSound] == 0.0f && got[2 * firstSound + 1] == 0.0f) ++firstSound;
    ASSERT_LT(firstSound, frames) << "the bounce is silent";
    // The move: the offset at which the bounce is the source at one steady gain (the
    // fade starts at gain 0, so the first audible frame may come a little later).
    size_t shift = 0;
    double gain = 0.0, bestSpread = 1e9;
    for (size_t s = firstSound >= 4 ? firstSound - 4 : 0; s <= firstSound; ++s) {
        std::vector<double> ratios;
        for (size_t k = 60000; k < 62000 && s + k < frames; ++k)
            if (std::fabs(source[2 * k]) > 0.1f) ratios.push_back(got[2 * (s + k)] / source[2 * k]);
        if (ratios.size() < 100) continue;
        std::sort(ratios.begin(), ratios.end());
        const double spread = ratios.back() - ratios.front();
        if (spread < bestSpread) bestSpread = spread, shift = s, gain = ratios[ratios.size() / 2];
    }
    ASSERT_LT(bestSpread, 0.01) << "no part of the bounce is the source at one gain";
    EXPECT_NEAR(shift, movePixels * framesPerPixel, 2 * framesPerPixel) << "the object did not move with the mouse";
    EXPECT_LT(gain, 0.95) << "the volume handle did not lower the object";
    const size_t kept = frames - shift;
    EXPECT_NEAR(kept, 176400 - trimPixels * framesPerPixel, 2 * framesPerPixel) << "the end was not trimmed";
    // The fade-in's length from its slope: gain k / F at frame k of the object.
    const double fadeGuess = fadePixels * framesPerPixel;
    std::vector<double> lengths;
    for (size_t k = static_cast<size_t>(fadeGuess / 4); k < fadeGuess / 2; ++k)
        if (std::fabs(source[2 * k]) > 0.1f && got[2 * (shift + k)] != 0.0f)
            lengths.push_back(k * gain * source[2 * k] / got[2 * (shift + k)]);
    ASSERT_GT(lengths.size(), 100u);
    std::sort(lengths.begin(), lengths.end());
    const long fade = std::lround(lengths[lengths.size() / 2]);
    EXPECT_NEAR(fade, fadeGuess, 2 * framesPerPixel) << "the fade-in was not dragged";
    const std::string ref = dir_.File("ref.wav");
    char effects[200];
    std::snprintf(effects, sizeof effects, " trim 0 %zus vol %.6f fade t %lds pad %zus", kept, gain, fade, shift);
    Sox("-D " + src + " " + ref + effects);
    ExpectStereoWithin(got, Samples(ref), 3.0f, "sox's rendering of the edits");
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
}

// A mono 16-bit and a stereo 24-bit WAV dragged from a file manager (an XDND source
// of the test's own) and dropped on the empty main window open in project windows;
// Playback > Play Once plays the last one dropped, and after a click on the first
// one's caption, that one: each capture is its file, every sample after the start's
// fade.
TEST_F(Journey, TwoFilesDroppedOnTheMainWindowOpenAndEachPlaysOnce) {
    const std::string mono = dir_.File("m16.wav"), stereo = dir_.File("st24.wav"), out = dir_.File("out.wav");
    Sox("-n -r 44100 -c 1 -b 16 " + mono + " synth 1.5 sine 330 gain -6");
    Sox("-n -r 44100 -c 2 -b 24 " + stereo + " synth 1 sine 523 sine 784 gain -9");
    audio_ = "file-rt:";
    auto app = Start({});
    const std::string frame = journey::WaitForWindow(x_, "Qorvane Audio", 30);
    ASSERT_FALSE(frame.empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const journey::Rect fr = journey::WindowRect(x_, frame);
    const int dropX = fr.x + 900, dropY = fr.y + 577;
    x_.Xdo({"mousemove", "--sync", std::to_string(dropX), std::to_string(dropY)});
    {
        journey::XdndSource files(x_.Display());
        ASSERT_EQ(files.Drop(std::stoul(frame), dropX, dropY, {mono, stereo}), "") << app->Log();
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));  // the windows open and their peaks are built
    const auto playOnce = [&](const std::string& file) {
        std::filesystem::remove(out);
        x_.Key("alt+p");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        x_.Key("o");
        const std::vector<float> src = Samples(file), got = SettledCapture(out);
        EXPECT_EQ(got.size(), src.size()) << file << "\n" << app->Log();
        ExpectSourceWithStartFade(got, src);
        EXPECT_TRUE(WaitUntil([&] { return CaptureClosed(out); }, 20)) << "the play once did not end";
    };
    playOnce(stereo);
    // The first window's caption lies one caption height above the second's.
    x_.Click(fr.x + 396, fr.y + 92);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    playOnce(mono);
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
}

// The track heads by mouse: the first track's volume fader dragged down, the second
// track's "M" clicked; Tools > Track Bouncing then writes the first track's source at
// one lowered gain, sample for sample as sox scales it, and nothing of the muted one.
TEST_F(Journey, AHeadsVolumeFaderAndMuteButtonSetWhatTheBounceHolds) {
    const std::string a = dir_.File("a.wav"), b = dir_.File("b.wav");
    Sox("-n -r 44100 -c 2 -b 16 " + a + " synth 2 whitenoise gain -6");
    Sox("-n -r 44100 -c 2 -b 16 " + b + " synth 2 sine 1000 gain -6");
    const std::string list = dir_.File("heads.edl");
    WriteEditList(list, {a, b},
                  "Track 1 \"T1\"\r\n1 1 0 88200 0 88200 0.00\r\nTrack 2 \"T2\"\r\n2 2 0 88200 0 88200 0.00\r\n");
    auto app = Start({list});
    const std::string frame = journey::WaitForWindow(x_, "Qorvane Audio", 30);
    ASSERT_FALSE(frame.empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const journey::Rect fr = journey::WindowRect(x_, frame);
    // The first head's volume fader (its knob at x 82, y 194 of the frame), to the left.
    x_.Xdo({"mousemove", "--sync", std::to_string(fr.x + 82), std::to_string(fr.y + 194)});
    x_.Xdo({"mousedown", "1"});
    x_.Xdo({"mousemove", "--sync", std::to_string(fr.x + 70), std::to_string(fr.y + 194)});
    x_.Xdo({"mousemove", "--sync", std::to_string(fr.x + 58), std::to_string(fr.y + 194)});
    x_.Xdo({"mouseup", "1"});
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    x_.Click(fr.x + 25, fr.y + 404);  // the second head's "M"
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    const std::string out = dir_.File("heads.wav");
    ASSERT_NO_FATAL_FAILURE(TrackBounce(out, *app));
    const std::vector<float> got = Samples(out), src = Samples(a);
    ASSERT_EQ(got.size(), src.size());
    std::vector<double> ratios;
    for (size_t i = 0; i < src.size(); ++i)
        if (std::fabs(src[i]) > 0.1f) ratios.push_back(got[i] / src[i]);
    ASSERT_GT(ratios.size(), 1000u);
    std::sort(ratios.begin(), ratios.end());
    const double gain = ratios[ratios.size() / 2];
    EXPECT_LT(gain, 0.9) << "the fader did not lower the track";
    EXPECT_GT(gain, 0.05);
    const std::string ref = dir_.File("ref.wav");
    char effect[40];
    std::snprintf(effect, sizeof effect, " vol %.6f", gain);
    Sox("-D " + a + " " + ref + effect);
    ExpectStereoWithin(got, Samples(ref), 2.0f, "the first track at one gain");
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
}

// Object > Copy Objects on a clicked object, a click in the empty second track, then
// Object > Insert Objects: the copy lands on the second track at the cursor, and the
// bounce is the source twice over, sample for sample as sox doubles it.
TEST_F(Journey, AnObjectCopiedAndInsertedByTheObjectMenuPlaysOnTheSecondTrack) {
    const std::string src = dir_.File("s.wav");
    Sox("-n -r 44100 -c 2 -b 16 " + src + " synth 2 whitenoise gain -12");
    const std::string list = dir_.File("copy.edl");
    WriteEditList(list, {src},
                  "Track 1 \"T1\"\r\n1 1 0 88200 0 88200 0.00\r\nTrack 2 \"T2\"\r\n");
    auto app = Start({list});
    const std::string frame = journey::WaitForWindow(x_, "Qorvane Audio", 30);
    ASSERT_FALSE(frame.empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const journey::Rect fr = journey::WindowRect(x_, frame);
    const auto objectMenu = [&](const char* key) {
        x_.Key("alt+b");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        x_.Key(key);
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
    };
    x_.Click(fr.x + 496, fr.y + 307);  // the object on the first track
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    objectMenu("o");                    // C&opy Objects
    x_.Click(fr.x + 473, fr.y + 477);  // the empty second track
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    objectMenu("i");                    // &Insert Objects
    const std::string out = dir_.File("copied.wav"), ref = dir_.File("ref.wav");
    ASSERT_NO_FATAL_FAILURE(TrackBounce(out, *app));
    Sox("-D " + src + " " + ref + " vol 2");
    const std::vector<float> got = Samples(out), want = Samples(ref);
    ASSERT_EQ(got.size(), want.size());
    size_t differing = 0;
    for (size_t i = 0; i < got.size(); ++i) differing += got[i] != want[i];
    EXPECT_EQ(differing, 0u) << "the bounce is not the source on both tracks";
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
}

namespace {

// A standard MIDI file of format 0 at 96 ticks a quarter and 120 BPM: key 60 on
// quarter 0 and key 67 on quarter 2, each a quarter long.
void WriteTwoNoteMidiFile(const std::string& path) {
    const std::vector<unsigned char> track = {
        0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,  // tempo 500000 us a quarter
        0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0,    // key 60, quarter 0..1
        0x60, 0x90, 67, 90,  0x60, 0x80, 67, 0,    // key 67, quarter 2..3
        0x00, 0xFF, 0x2F, 0x00};
    std::vector<unsigned char> bytes = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0,
                                        static_cast<unsigned char>(track.size())};
    bytes.insert(bytes.end(), track.begin(), track.end());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The notes (key, start and length in quarters) of each MIDI project a saved virtual
// project holds: its "mprj" chunks, each with "mevt" records of status, data and
// quarter position.
struct SavedNote {
    int key;
    double start, length;
};
std::vector<std::vector<SavedNote>> SavedMidiProjects(const std::string& vip) {
    struct Event {
        int status, key, velocity;
        double quarters;
    };
    const std::string bytes = ReadFile(vip);
    std::vector<std::vector<SavedNote>> projects;
    for (size_t p = bytes.find("mprj"); p != std::string::npos;) {
        const size_t next = bytes.find("mprj", p + 4), end = next == std::string::npos ? bytes.size() : next;
        std::vector<Event> events;
        for (size_t at = bytes.find("mevt", p); at != std::string::npos && at + 40 <= end; at = bytes.find("mevt", at + 4)) {
            const unsigned char* r = reinterpret_cast<const unsigned char*>(bytes.data() + at + 8);
            double q;
            std::memcpy(&q, r + 24, 8);
            events.push_back({r[8], r[9], r[10], q});
        }
        std::vector<SavedNote> notes;
        for (size_t i = 0; i < events.size(); ++i) {
            const Event& on = events[i];
            if ((on.status & 0xF0) != 0x90 || on.velocity == 0) continue;
            for (size_t j = i + 1; j < events.size(); ++j) {
                const Event& off = events[j];
                const bool isOff = (off.status & 0xF0) == 0x80 || ((off.status & 0xF0) == 0x90 && off.velocity == 0);
                if (isOff && off.key == on.key) {
                    notes.push_back({on.key, on.quarters, off.quarters - on.quarters});
                    break;
                }
            }
        }
        std::sort(notes.begin(), notes.end(), [](const SavedNote& a, const SavedNote& b) { return a.start < b.start; });
        projects.push_back(notes);
        p = next;
    }
    return projects;
}

}  // namespace

// A MIDI file dropped on the arrangement's empty second track becomes a MIDI object;
// a double click on it opens the MIDI editor, where Ctrl+2 (the Draw Pencil) and a
// click in the note grid draw a note; the editor's close box keeps it and Ctrl+S
// writes the project: its MIDI events are the file's two notes and the drawn one.
TEST_F(Journey, ANoteDrawnInTheMidiEditorOfADroppedMidiFileIsInTheSavedProject) {
    const std::string mid = dir_.File("two.mid");
    WriteTwoNoteMidiFile(mid);
    MidiDropStep step;
    ASSERT_NO_FATAL_FAILURE(StartWithDroppedMidi(step, mid, "journeymidi" + std::to_string(::getpid())));
    ASSERT_NO_FATAL_FAILURE(OpenMidiEditor(step));
    auto& app = step.app;
    const std::string& editor = step.editor;
    const std::string& saved = step.saved;
    const journey::Rect er = step.er;
    // Ctrl+2, the Draw Pencil; a click in the middle of the window lies in the note grid.
    x_.Key("ctrl+2");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x_.Click(er.x + er.w / 2, er.y + er.h / 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    // The close box: a window manager answers its click with WM_DELETE_WINDOW.
    {
        Display* d = XOpenDisplay(x_.Display().c_str());
        ASSERT_NE(d, nullptr);
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = std::strtoul(editor.c_str(), nullptr, 10);
        e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, e.xclient.window, False, NoEventMask, &e);
        XSync(d, False);
        XCloseDisplay(d);
    }
    for (int i = 0; i < 50 && !journey::WaitForWindow(x_, "MIDI Editor", 0.1).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(journey::WaitForWindow(x_, "MIDI Editor", 0.1).empty()) << "the editor stayed open";
    x_.Key("ctrl+s");
    for (int i = 0; i < 50 && !std::filesystem::exists(saved); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The object's MIDI project (the last one; an earlier one is the import kept for
    // the project's Undo) holds the file's notes and the drawn one: key 53 where the
    // grid was clicked, the length grid's quarter less 0.0002.
    const std::vector<std::vector<SavedNote>> projects = SavedMidiProjects(saved);
    ASSERT_FALSE(projects.empty()) << app->Log();
    const std::vector<SavedNote>& notes = projects.back();
    ASSERT_EQ(notes.size(), 3u) << app->Log();
    EXPECT_EQ(notes[0].key, 60);
    EXPECT_NEAR(notes[0].start, 0.0, 1e-9);
    EXPECT_NEAR(notes[0].length, 1.0, 1e-9);
    EXPECT_EQ(notes[1].key, 53);
    EXPECT_NEAR(notes[1].start, 1.62, 0.03);
    EXPECT_NEAR(notes[1].length, 0.2498, 1e-9);
    EXPECT_EQ(notes[2].key, 67);
    EXPECT_NEAR(notes[2].start, 2.0, 1e-9);
    EXPECT_NEAR(notes[2].length, 1.0, 1e-9);
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
    std::filesystem::remove(saved);
}

// File > New Virtual Project (Shift+N): the dialog opens centred over the main window
// with its caption (not over the menu bar at the top left), and Escape closes it.
TEST_F(Journey, TheNewProjectDialogOpensCentredUnderItsCaption) {
    auto app = Start({});
    const std::string frame = journey::WaitForWindow(x_, "Qorvane Audio", 30);
    ASSERT_FALSE(frame.empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    x_.Key("shift+n");
    const std::string dialog = journey::WaitForWindow(x_, "Setup for new Project", 15);
    ASSERT_FALSE(dialog.empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    const journey::Rect f = journey::WindowRect(x_, frame), d = journey::WindowRect(x_, dialog);
    // Centred over the main window's rectangle (whose caption, without a window
    // manager, is not on the screen: the shown part lies up to a caption lower).
    EXPECT_NEAR(d.x + d.w / 2, f.x + f.w / 2, 2) << "not centred over the main window";
    EXPECT_NEAR(d.y + d.h / 2, f.y + f.h / 2, 12) << "not centred over the main window";
    EXPECT_GT(d.y, f.y + 40) << "over the menu bar";
    // Its caption: the band above the client area is not the dialog's face colour.
    journey::Screen screen;
    ASSERT_TRUE(x_.Grab(&screen));
    const uint32_t face = screen.At(d.x + d.w / 2, d.y + d.h - 6);
    const int band = (d.w - 60) * 10;
    EXPECT_LT(band - screen.CountNot(d.x + 10, d.y + 5, d.x + d.w - 50, d.y + 15, face), band / 10)
        << "no title bar at the top of the dialog";
    // Its read-only File Path field and a browsed home folder have a step of their own.
    x_.Key("Escape");
    EXPECT_TRUE(WaitUntil([&] { return journey::WaitForWindow(x_, "Setup for new Project", 0.2).empty(); }, 10))
        << "Escape left the dialog open";
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
}

// File > Load Audio file (W): the file dialog takes "~/songs/..." and then an absolute
// Unix path typed into its name field; each file opens in a window of its own, which
// writes the file's peak data (.H2) beside it.
TEST_F(Journey, LoadAudioTakesTypedHomeAndAbsolutePaths) {
    std::filesystem::create_directories(dir_.File("home/songs"));
    std::filesystem::create_directories(dir_.File("elsewhere"));
    Sox("-n -r 44100 -c 1 -b 16 " + dir_.File("home/songs/journeybell.wav") + " synth 0.3 sine 660 gain -6");
    Sox("-n -r 44100 -c 1 -b 16 " + dir_.File("elsewhere/journeyfar.wav") + " synth 0.3 sine 440 gain -6");
    env_.push_back("HOME=" + dir_.File("home"));
    auto app = Start({});
    ASSERT_FALSE(journey::WaitForWindow(x_, "Qorvane Audio", 30).empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const struct {
        std::string typed, peaks;
    } cases[] = {{"~/songs/journeybell.wav", dir_.File("home/songs/journeybell.H2")},
                 {dir_.File("elsewhere/journeyfar.wav"), dir_.File("elsewhere/journeyfar.H2")}};
    for (const auto& c : cases) {
        x_.Key("w");
        ASSERT_FALSE(journey::WaitForWindow(x_, "Open Audio File", 15).empty()) << app->Log();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        x_.Type(c.typed);
        x_.Key("Return");
        EXPECT_TRUE(WaitUntil([&] { return std::filesystem::exists(c.peaks); }, 15)) << c.typed << " did not open\n"
                                                                                    << app->Log();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
}

// Options > Undo Definitions... (Alt+O, U): Undo Steps 20 becomes 37 and OK; File >
// Exit writes it; after a restart the dialog shows 37 (its OK keeps it), and the next
// exit still has it.
TEST_F(Journey, UndoStepsSetInTheUndoDefinitionsAreKeptAfterARestart) {
    const auto exitProgram = [&](journey::Program& app) {
        x_.Key("alt+f");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        x_.Key("x");
        EXPECT_EQ(app.Wait(20), 0) << app.Log();
    };
    const auto openUndoOptions = [&](journey::Program& app) {
        x_.Key("alt+o");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        x_.Key("u");
        const std::string dialog = journey::WaitForWindow(x_, "Undo Options", 15);
        EXPECT_FALSE(dialog.empty()) << app.Log();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return dialog;
    };
    {
        auto app = Start({});
        ASSERT_FALSE(journey::WaitForWindow(x_, "Qor", 30).empty()) << app->Log();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const std::string dialog = openUndoOptions(*app);
        ASSERT_FALSE(dialog.empty());
        const auto [px, py] = DialogPoint(x_, dialog, 232, 152, 88, 38);  // Undo Steps of virtual actions
        x_.Click(px, py);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        x_.Key("End");
        x_.Key("shift+Home");
        x_.Type("37");
        x_.Key("Return");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ASSERT_TRUE(journey::WaitForWindow(x_, "Undo Options", 0.1).empty()) << "the dialog stayed open";
        exitProgram(*app);
    }
    EXPECT_EQ(IniValue(ReadFile(ini_), "UndoLevels"), 37) << ReadFile(ini_);
    {
        auto app = Start({});
        ASSERT_FALSE(journey::WaitForWindow(x_, "Qor", 30).empty()) << app->Log();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        ASSERT_FALSE(openUndoOptions(*app).empty());
        x_.Key("Return");  // OK with what the dialog shows
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        exitProgram(*app);
    }
    EXPECT_EQ(IniValue(ReadFile(ini_), "UndoLevels"), 37) << "the restart lost the setting";
}

// The option dialogs keep their values over a restart. A first run ends with nothing
// changed; a second opens each dialog from the Options menu by its key, clicks one of
// its controls (a check box or a radio button) and presses Enter; a third opens each
// again and presses Enter on what it shows. Every setting the second run changed is
// written again unchanged by the third: each dialog showed what was stored.
TEST_F(Journey, EachOptionsDialogShowsWhatWasSetBeforeARestart) {
    struct Step {
        const char* key;
        const char* title;
        int w, h, x, y;  // the dialog's size and the clicked spot, in dialog units
    };
    const Step steps[] = {
        {"d", "Dithering Options", 262, 196, 44, 127},             // 16-bit internal resolution
        {"m", "MIDI-Einstellungen", 390, 319, 260, 127},           // volume fader: controller 7
        {"e", "Metronome Options", 390, 319, 100, 27},             // active while recording
        {"b", "Buffer Settings", 340, 282, 40, 93},                // preload the file cache
        {"c", "Destructive effect calculation", 330, 170, 40, 55}, // effect files in 32-bit float
        {"u", "Undo Options", 232, 152, 40, 23},                   // undo enabled
        {"l", "Object Lock Definition", 240, 170, 40, 15},         // disable moving
    };
    const auto run = [&](bool click) {
        auto app = Start({});
        ASSERT_FALSE(journey::WaitForWindow(x_, "Qor", 30).empty()) << app->Log();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        for (const Step& st : steps) {
            x_.Key("alt+o");
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            x_.Key(st.key);
            const std::string dialog = journey::WaitForWindow(x_, st.title, 15);
            ASSERT_FALSE(dialog.empty()) << st.title << " did not open\n" << app->Log();
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            if (click) {
                const auto [px, py] = DialogPoint(x_, dialog, st.w, st.h, st.x, st.y);
                x_.Click(px, py);
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
            x_.Key("Return");
            ASSERT_TRUE(WaitUntil([&] { return journey::WaitForWindow(x_, st.title, 0.1).empty(); }, 10))
                << st.title << " stayed open";
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        x_.Key("alt+f");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        x_.Key("x");
        EXPECT_EQ(app->Wait(20), 0) << app->Log();
    };
    // key=value lines of a settings file.
    const auto lines = [](const std::string& text) {
        std::map<std::string, std::string> v;
        std::istringstream in(text);
        std::string section, line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty() && line.front() == '[') section = line;
            else if (const size_t eq = line.find('='); eq != std::string::npos) v[section + line.substr(0, eq)] = line.substr(eq + 1);
        }
        return v;
    };
    {
        auto app = Start({});
        ASSERT_FALSE(journey::WaitForWindow(x_, "Qor", 30).empty()) << app->Log();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        x_.Key("alt+f");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        x_.Key("x");
        EXPECT_EQ(app->Wait(20), 0) << app->Log();
    }
    const auto plain = lines(ReadFile(ini_));
    ASSERT_NO_FATAL_FAILURE(run(true));
    const auto set = lines(ReadFile(ini_));
    ASSERT_NO_FATAL_FAILURE(run(false));
    const auto again = lines(ReadFile(ini_));
    std::string changed, lost;
    for (const auto& [key, value] : set) {
        const auto before = plain.find(key);
        if (before != plain.end() && before->second == value) continue;
        changed += key + " ";
        const auto now = again.find(key);
        if (now == again.end() || now->second != value)
            lost += key + ": " + value + " -> " + (now == again.end() ? "(none)" : now->second) + "\n";
    }
    EXPECT_NE(changed, "") << "the clicks changed no setting";
    EXPECT_EQ(lost, "") << "settings changed by the clicks: " << changed;
}

// The manager's file browser (Window > Manager: Alt+W, M) without a folder shown last
// begins at this machine's tops: "/" and the home folder. A click on the home folder
// and Return go into it, the same on "songs", Down and Return load its file into the
// edit list's project, and Ctrl+S writes the project with that file among its sources.
TEST_F(Journey, TheFileBrowserBeginsAtTheRootAndTheHomeFolder) {
    Sox("-n -r 44100 -c 1 -b 16 " + dir_.File("m.wav") + " synth 1 sine 330 gain -6");
    std::filesystem::create_directories(dir_.File("home/songs"));
    Sox("-n -r 44100 -c 1 -b 16 " + dir_.File("home/songs/homebell.wav") + " synth 0.5 sine 660 gain -6");
    env_.push_back("HOME=" + dir_.File("home"));
    const std::string stem = "journeyhome" + std::to_string(::getpid());
    const std::string list = dir_.File(stem + ".edl");
    WriteEditList(list, {dir_.File("m.wav")}, "Track 1 \"T1\"\r\n1 1 0 22050 0 22050 0.00\r\n");
    const std::string saved = dir_.File(stem + ".VIP");
    std::filesystem::remove(saved);
    auto app = Start({list});
    const std::string frame = journey::WaitForWindow(x_, "Qorvane Audio", 30);
    ASSERT_FALSE(frame.empty()) << app->Log();
    const journey::Rect fr = journey::WindowRect(x_, frame);
    // Window > File Browser (Alt+W, M), the menu waited for on the drawn frame.
    const journey::Screen drawn = StillScreen(fr.x, fr.y, fr.x + fr.w, fr.y + fr.h);
    x_.Key("alt+w");
    ASSERT_TRUE(WaitForChange(drawn, fr.x, fr.y + 19, fr.x + fr.w, fr.y + fr.h, 2000)) << "no Window menu\n" << app->Log();
    x_.Key("m");
    const std::string manager = journey::WaitForWindow(x_, "File Browser", 15);
    ASSERT_FALSE(manager.empty()) << app->Log();
    const journey::Rect mr = journey::WindowRect(x_, manager);
    // Each key or click on the list waited for where the list shows it (its first rows,
    // clear of the search field's caret).
    const int x0 = mr.x + 4, y0 = mr.y + 72, x1 = mr.x + 280, y1 = mr.y + 140;
    const auto inBrowser = [&](const std::function<void()>& act, const char* what) {
        const journey::Screen before = StillScreen(x0, y0, x1, y1);
        act();
        EXPECT_TRUE(WaitForChange(before, x0, y0, x1, y1, 20)) << what << " changed nothing in the browser";
    };
    // The second row each time: [~] after [/], then [songs] after [..] (the pointer
    // stays there: the second click needs no move, which xdotool would wait for).
    x_.Xdo({"mousemove", "--sync", std::to_string(mr.x + 36), std::to_string(mr.y + 96)});
    for (int level = 0; level < 2; ++level) {
        SCOPED_TRACE(level);
        inBrowser([&] { x_.Xdo({"click", "1"}); }, "the click on the second row");
        inBrowser([&] { x_.Key("Return"); }, "Return on a folder");
    }
    inBrowser([&] { x_.Key("Down"); }, "Down");
    // Return on the file takes it into the project; the save after it lists it.
    x_.Key("Return");
    x_.Key("ctrl+s");
    // The save is complete once the project's file lists its sources up to the last.
    std::string bytes;
    WaitUntil(
        [&] {
            bytes = ReadFile(saved);
            return bytes.find("homebell.wav") != std::string::npos;
        },
        15);
    EXPECT_FALSE(bytes.empty()) << app->Log();
    EXPECT_NE(bytes.find("homebell.wav"), std::string::npos) << "the home folder's file is not among the project's sources";
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
    std::filesystem::remove(saved);
}

// Tools > Track Bouncing (Alt+O, T) with "24 Bit" clicked writes a 24-bit file; after
// File > Exit and a restart the dialog confirmed with Return alone bounces in 24 bits
// again: the dialog's format is kept.
TEST_F(Journey, TheBounceDialogsFormatIsKeptAfterARestart) {
    Sox("-n -r 44100 -c 1 -b 16 " + dir_.File("m.wav") + " synth 0.5 sine 330 gain -6");
    const std::string list = dir_.File("song.edl");
    WriteEditList(list, {dir_.File("m.wav")}, "Track 1 \"T1\"\r\n1 1 0 22050 0 22050 0.00\r\n");
    const std::string first = dir_.File("first.wav"), second = dir_.File("second.wav");
    const auto bits = [&](const std::string& file) {
        std::string out;
        journey::Run({"soxi", "-b", file}, {}, &out);
        return std::atoi(out.c_str());
    };
    {
        auto app = Start({list});
        ASSERT_FALSE(journey::WaitForWindow(x_, "Qorvane Audio", 30).empty()) << app->Log();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        x_.Key("alt+o");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        x_.Key("t");
        const std::string dialog = journey::WaitForWindow(x_, "Trackbouncing", 15);
        ASSERT_FALSE(dialog.empty()) << app->Log();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // The dialog shows 330 of its 516 units wide until "Surround Trackbouncing >>".
        const auto [px, py] = DialogPoint(x_, dialog, 330, 292, 20, 127);  // "24 Bit"
        x_.Click(px, py);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        x_.Key("Return");
        ASSERT_FALSE(journey::WaitForWindow(x_, "Choose name", 15).empty()) << app->Log();
        x_.Type(WindowsPath(first));
        x_.Key("Return");
        ASSERT_TRUE(WaitUntil([&] { return CaptureClosed(first); }, 30)) << app->Log();
        x_.Key("alt+f");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        x_.Key("x");
        // "was changed and not saved! Save project now?": Don't save.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        x_.Key("Tab");
        x_.Key("Return");
        EXPECT_EQ(app->Wait(20), 0) << app->Log();
    }
    EXPECT_EQ(bits(first), 24);
    {
        auto app = Start({list});
        ASSERT_FALSE(journey::WaitForWindow(x_, "Qorvane Audio", 30).empty()) << app->Log();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        TrackBounce(second, *app);
        ASSERT_TRUE(app->Running()) << app->Log();
        app->Kill();
    }
    EXPECT_EQ(bits(second), 24) << "the restart lost the bounce format";
}

// A recording onto an armed track ends with every stop the program has: the
// toolbar's Stop, Space, Escape and Playback > Stop (Alt+P, S) each bring the
// keep-take question up, and its Yes (Return) keeps the take in the track's record
// file in the project's folder (each take appended to it). The input runs on in real
// time (silence after the file), so the recording goes on until something stops it.
TEST_F(Journey, EveryStopOfTheProgramEndsARecording) {
    const std::string in = dir_.File("in.wav");
    Sox("-n -r 44100 -c 2 -b 16 " + in + " synth 1 sine 300 sine 700 vol 0.5");
    Sox("-n -r 44100 -c 1 -b 16 " + dir_.File("m.wav") + " synth 1 sine 330 gain -6");
    const std::string takes = dir_.File("takes");
    std::filesystem::create_directory(takes);
    {
        std::FILE* f = std::fopen(ini_.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // An edit list's project is made beside the list.
        std::fprintf(f, "[Tip]\r\nStartUp=1\r\n[Paths]\r\nRecordDirectory=%s\\\r\nVipDirectory=%s\\\r\n",
                     WindowsPath(dir_.path).c_str(), WindowsPath(takes).c_str());
        std::fclose(f);
    }
    const std::string list = takes + "/rec.edl";
    WriteEditList(list, {dir_.File("m.wav")}, "Track 1 \"T1\"\r\n1 1 0 22050 0 22050 0.00\r\nTrack 2 \"T2\"\r\n");
    audio_ = "file-rt:";
    env_ = {"QOR_AUDIO_IN=file-rt:" + in};
    auto app = Start({list});
    const std::string frame = journey::WaitForWindow(x_, "Qorvane Audio", 30);
    ASSERT_FALSE(frame.empty()) << app->Log();
    const journey::Rect fr = journey::WindowRect(x_, frame);
    // The second track armed on the drawn frame: its R button lights.
    {
        const int bx = fr.x + kSecondTrackRecordReadyX, by = fr.y + kSecondTrackRecordReadyY;
        const journey::Screen unarmed = StillScreen(fr.x, fr.y, fr.x + fr.w, fr.y + fr.h);
        x_.Click(bx, by);
        ASSERT_TRUE(WaitForChange(unarmed, bx - 6, by - 6, bx + 6, by + 6, 10)) << "the R button did not light\n"
                                                                                 << app->Log();
    }
    const auto takesClosed = [&] {
        for (const auto& e : std::filesystem::directory_iterator(takes))
            if (e.path().extension() == ".WAV" && !CaptureClosed(e.path().string())) return false;
        return true;
    };
    const auto takeBytes = [&] {
        uintmax_t n = 0;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(takes))
            if (e.path().extension() == ".WAV") n += std::filesystem::file_size(e.path(), ec);
        return n;
    };
    const struct {
        const char* name;
        std::function<void()> stop;
    } stops[] = {
        {"the toolbar's Stop", [&] { x_.Click(fr.x + kToolbarStopX, fr.y + kToolbarY); }},
        {"Space", [&] { x_.Key("space"); }},
        {"Escape", [&] { x_.Key("Escape"); }},
        {"Playback > Stop", [&] {
             x_.Key("alt+p");
             std::this_thread::sleep_for(std::chrono::milliseconds(500));
             x_.Key("s");
         }},
    };
    uintmax_t taken = 0;
    int stopped = 0;
    for (const auto& s : stops) {
        SCOPED_TRACE(s.name);
        x_.Click(fr.x + kToolbarRecordX, fr.y + kToolbarY);
        // Two seconds of input written: the run is going (more than the last part of
        // the run before, which the writer keeps until its stop).
        ASSERT_TRUE(WaitUntil([&] { return takeBytes() > taken + 2 * 176400; }, 20)) << "no take grew\n" << app->Log();
        // The Transport Console comes up with the run and takes the activation: once it
        // shows, a click on the main window's status bar brings the activation back, and
        // the pointer goes back over the lane, so that the keys go to the project window.
        ASSERT_FALSE(journey::WaitForWindow(x_, "Transport Console", 10).empty()) << app->Log();
        x_.Click(fr.x + 600, fr.y + fr.h - 8);
        x_.Xdo({"mousemove", "--sync", std::to_string(fr.x + 600), std::to_string(fr.y + 300)});
        s.stop();
        const std::string question = journey::WaitForWindow(x_, "Recording finished", 10);
        ASSERT_FALSE(question.empty()) << s.name << " did not stop the recording\n" << app->Log();
        const journey::Rect q = journey::WindowRect(x_, question);
        StillScreen(q.x, q.y, q.x + q.w, q.y + q.h);
        x_.Key("Return");
        EXPECT_TRUE(WaitUntil([&] { return journey::WaitForWindow(x_, "Recording finished", 0.1).empty(); }, 10));
        ++stopped;
        // The take kept: the record file is closed, its header counting every byte.
        EXPECT_TRUE(WaitUntil(takesClosed, 10)) << "the take was not closed\n" << app->Log();
        taken = takeBytes();
        // The next run starts from the frame as the kept take left it (drawn in its lane).
        StillScreen(fr.x, fr.y, fr.x + fr.w, fr.y + fr.h);
    }
    EXPECT_EQ(stopped, 4);
    for (const auto& e : std::filesystem::directory_iterator(dir_.path))
        EXPECT_NE(e.path().extension(), ".WAV") << "a take went to the settings' record folder: " << e.path();
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
}

// Two files on the command line open in two project windows, the second over the
// first. A click into the first window's arrangement, where it shows beside the
// second, brings it to the front: the second window's place now shows the first.
// The Window menu (Alt+W) lists both windows; its "2" brings the second back to the
// front, as it was. Closing it (File > Close, Alt+F, C) shows the first window at
// once where the second was.
TEST_F(Journey, AClickAndTheWindowMenuBringAProjectWindowToTheFront) {
    const std::string a = dir_.File("a.wav"), b = dir_.File("b.wav");
    Sox("-n -r 44100 -c 1 -b 16 " + a + " synth 1 sine 330 gain -3");
    Sox("-n -r 44100 -c 1 -b 16 " + b + " synth 1 whitenoise gain -30");
    auto app = Start({a, b});
    const std::string frame = journey::WaitForWindow(x_, "Qorvane Audio", 30);
    ASSERT_FALSE(frame.empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const journey::Rect fr = journey::WindowRect(x_, frame);
    const auto look = [&] {
        x_.Xdo({"mousemove", "--sync", std::to_string(fr.x + 1200), std::to_string(fr.y + 900)});
        std::this_thread::sleep_for(std::chrono::milliseconds(900));
        journey::Screen s;
        EXPECT_TRUE(x_.Grab(&s));
        return s;
    };
    const journey::Screen second = look();
    // The part of the second window that covers the first one's waveform.
    const int x0 = fr.x + 196, y0 = fr.y + 177, x1 = fr.x + 896, y1 = fr.y + 577;
    // The first window shows as a strip left of the second.
    x_.Click(fr.x + 11, fr.y + 377);
    const journey::Screen first = look();
    EXPECT_GT(first.CountDifferences(second, x0, y0, x1, y1), 20000)
        << "a click into the first window did not bring it to the front\n" << app->Log();
    x_.Key("alt+w");
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    x_.Key("2");
    const journey::Screen chosen = look();
    EXPECT_LT(chosen.CountDifferences(second, x0, y0, x1, y1), 500)
        << "the Window menu's \"2\" did not bring the second window back to the front";
    // The second window's close box, at the right end of its caption.
    x_.Click(fr.x + 962, fr.y + 115);
    const journey::Screen closed = look();
    EXPECT_GT(closed.CountDifferences(second, x0, y0, x1, y1), 20000) << "the closed window stayed on the screen";
    EXPECT_LT(closed.CountDifferences(first, x0, y0, x1, y1), 500)
        << "the closed window's place does not show the first window";
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
}

// The mixer's insert-slot menu: Down, Down and Right open the sub-menu of "FX Inserts"
// and Left closes it again; the pointer resting on "FX Inserts" opens it; the pointer
// then goes straight down and right to "Ampsimulation" in the sub-menu, over
// "DirectX" on its way, and the click there opens that effect (a pointer passing over
// another item leaves the open sub-menu open).
TEST_F(Journey, TheSlotMenusSubMenuOpensOnHoverAndWithTheRightKey) {
    Sox("-n -r 44100 -c 1 -b 16 " + dir_.File("m.wav") + " synth 0.5 sine 330 gain -6");
    const std::string list = dir_.File("slotmenu.edl");
    WriteEditList(list, {dir_.File("m.wav")}, "Track 1 \"T1\"\r\n1 1 0 22050 0 22050 0.00\r\n");
    MixerStep step;
    ASSERT_NO_FATAL_FAILURE(StartAndWaitForFrame(step.app, step.frame, {list}));
    ASSERT_NO_FATAL_FAILURE(OpenMixer(step));
    auto& app = step.app;
    const journey::Rect m = step.m;
    const auto grab = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        journey::Screen s;
        EXPECT_TRUE(x_.Grab(&s));
        return s;
    };
    const auto move = [&](int dx, int dy) {
        x_.Xdo({"mousemove", "--sync", std::to_string(m.x + dx), std::to_string(m.y + dy)});
    };
    // The first strip's first insert slot, its "+": the menu opens right of it with
    // "No Effect", "FX Inserts" and "DirectX"; the sub-menus open right of the menu.
    move(92, 200);
    x_.Xdo({"click", "1"});
    const journey::Screen menu = grab();
    const int sx0 = m.x + 200, sy0 = m.y + 224, sx1 = m.x + 330, sy1 = m.y + 364;  // where "FX Inserts" opens
    x_.Key("Down");
    x_.Key("Down");
    x_.Key("Right");
    const journey::Screen right = grab();
    EXPECT_GT(right.CountDifferences(menu, sx0, sy0, sx1, sy1), 3000) << "Right did not open the sub-menu";
    x_.Key("Left");
    const journey::Screen left = grab();
    EXPECT_LT(left.CountDifferences(menu, sx0, sy0, sx1, sy1), 100) << "Left did not close the sub-menu";
    // The pointer comes to "FX Inserts" and rests there.
    move(140, 224);
    move(141, 229);
    const journey::Screen hover = grab();
    EXPECT_GT(hover.CountDifferences(left, sx0, sy0, sx1, sy1), 3000) << "resting on the item did not open its sub-menu";
    // Straight to "Ampsimulation", the sub-menu's seventh item, over "DirectX".
    for (int k = 1; k <= 10; ++k) move(141 + 10 * k, 229 + 11 * k);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x_.Xdo({"click", "1"});
    EXPECT_FALSE(journey::WaitForWindow(x_, "Ampsimulation", 10).empty())
        << "the click in the sub-menu did not choose its item\n" << app->Log();
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
}

// A range dragged in the ruler over a 2 s object is copied (Edit > Copy); a click on
// the object takes its track, Ctrl+V inserts the copy at the range's start, the pasted
// span stays marked, and Edit > Cut with no object selected takes exactly that span out
// (Cut keeps the time: a gap): the bounce is sox's padding of the source with silence
// of the copy's length where the range began, sample for sample; no sliver of the
// pasted copy is left on either side of the gap.
TEST_F(Journey, APastedSpanCutByTheEditMenuLeavesAGapOfItsLength) {
    RulerRangeStep step;
    StartWithRulerRange(step);
    if (HasFatalFailure()) return;
    auto& app = step.app;
    const auto editMenu = [&](const char* key) {
        x_.Key("alt+e");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        x_.Key(key);
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
    };
    editMenu("o");  // C&opy
    x_.Click(step.At(1.5), step.fr.y + 400);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    x_.Key("ctrl+v");
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    editMenu("c");  // &Cut
    x_.Click(step.lane0, step.rulerY);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    const std::string out = dir_.File("pastecut.wav");
    ASSERT_NO_FATAL_FAILURE(TrackBounce(out, *app));
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
    const std::vector<float> got = Samples(out), whole = Samples(step.src);
    const size_t n = whole.size() / 2;
    ASSERT_GT(got.size(), whole.size()) << "nothing was pasted";
    // The gap: from the first frame that is not the source's, as long as the project grew.
    size_t a = 0;
    while (a < n && got[2 * a] == whole[2 * a] && got[2 * a + 1] == whole[2 * a + 1]) ++a;
    const size_t span = got.size() / 2 - n;
    const std::string ref = dir_.File("gapref.wav");
    Sox(step.src + " " + ref + " pad " + std::to_string(span) + "s@" + std::to_string(a) + "s");
    EXPECT_TRUE(got == Samples(ref)) << "the bounce is not the source with a gap of " << span << " frames at " << a;
    // The places, within two pixels of the mouse.
    const double slack = 2 * 88200.0 / (step.lane1 - step.lane0);
    EXPECT_NEAR(static_cast<double>(a), 0.5 * 44100, slack) << "the paste is not where the range began";
    EXPECT_NEAR(static_cast<double>(span), 0.5 * 44100, slack) << "the copy is not as long as the dragged range";
}

// A 60 s file zoomed in twice (Ctrl+wheel) and scrolled on (the wheel) to show about
// 32 s to 47 s; a click in the wave puts the cursor near 35 s and Space plays: the
// view stays where it was (the play cursor is in it), and what is heard is the file
// from the cursor on, sample for sample after the start's fade.
TEST_F(Journey, SpacePlaysFromAVisibleCursorAndTheViewStaysPut) {
    const std::string in = dir_.File("sixty.wav");
    Sox("-n -r 44100 -c 2 -b 16 " + in + " synth 60 whitenoise gain -12");
    audio_ = "file-rt:";
    auto app = Start({in});
    const std::string frame = journey::WaitForWindow(x_, "Qor", 30);
    ASSERT_FALSE(frame.empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const journey::Rect f = journey::WindowRect(x_, frame);
    x_.Xdo({"mousemove", "--sync", std::to_string(f.x + 446), std::to_string(f.y + 377)});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int i = 0; i < 2; ++i) {
        x_.Xdo({"keydown", "ctrl"});
        x_.Xdo({"click", "4"});
        x_.Xdo({"keyup", "ctrl"});
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    for (int i = 0; i < 26; ++i) x_.Xdo({"click", "5"});
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    // The cursor at the click: a quarter of the way into the 15 s shown.
    x_.Click(f.x + 161, f.y + 377);
    int looks = 0;
    const auto ruler = [&] {
        // (A new place each time: a move to where the pointer is would wait for nothing.)
        ++looks;
        x_.Xdo({"mousemove", "--sync", std::to_string(f.x + 1180 + 10 * looks), std::to_string(f.y + 900)});
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        journey::Screen s;
        EXPECT_TRUE(x_.Grab(&s));
        return s;
    };
    // The ruler's time labels, above the cursor's and the play cursor's marks.
    const int x0 = f.x + 20, x1 = f.x + 920, y0 = f.y + 108, y1 = f.y + 117;
    const journey::Screen before = ruler();
    ASSERT_GT(before.CountNot(x0, y0, x1, y1, before.At(x0, y0)), 200) << "no ruler labels where they were looked for";
    x_.Key("space");
    const std::string out = dir_.File("out.wav");
    // A second into the play (the page would turn only 10 s on).
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const journey::Screen playing = ruler();
    x_.Key("space");
    EXPECT_LT(playing.CountDifferences(before, x0, y0, x1, y1), 50) << "the view moved when the play started";
    const std::vector<float> got = SettledCapture(out), src = Samples(in);
    ASSERT_GT(got.size(), 2u * 22050) << app->Log();
    // Where the heard frames lie in the file: their first 32 after the fade, found in it.
    const size_t n = src.size() / 2, from = 4410;
    size_t at = n;
    for (size_t k = 0; k + 32 <= n && at == n; ++k)
        if (std::equal(got.begin() + 2 * from, got.begin() + 2 * (from + 32), src.begin() + 2 * k)) at = k;
    ASSERT_LT(at, n) << "the play is no span of the file";
    const size_t start = at - from;
    EXPECT_NEAR(static_cast<double>(start) / 44100, 35.0, 0.3) << "the play did not begin at the cursor";
    const std::vector<float> want(src.begin() + 2 * start, src.begin() + 2 * std::min(n, start + got.size() / 2));
    ExpectSourceWithStartFade(std::vector<float>(got.begin(), got.begin() + static_cast<long>(want.size()) - 2 * 4410), want);
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
}

// File > Export Audio > MP3... of a 60 s project: the format dialog's OK, the name
// dialog's typed path and Return start the encode; while it runs the progress window
// is drawn (its text and bar, not a blank box) and the name dialog's place shows the
// project window again, as it was before the export. The MP3 that ffmpeg decodes is
// the project: as long (but for the encoder's delay and last frame's padding) and the
// same sound, its difference after one alignment 20 dB below the signal.
TEST_F(Journey, AnMp3ExportShowsItsProgressAndKeepsTheWindowsDrawn) {
    const std::string src = dir_.File("long.wav");
    // A sweep: one alignment fits it, where a steady tone fits every period.
    Sox("-n -r 44100 -c 2 -b 16 " + src + " synth 60 sine 200-2000 sine 300-3000 gain -6");
    const std::string list = dir_.File("long.edl");
    WriteEditList(list, {src}, "Track 1 \"T1\"\r\n1 1 0 2646000 0 2646000 0.00\r\n");
    auto app = Start({list});
    ASSERT_FALSE(journey::WaitForWindow(x_, "Qor", 30).empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    journey::Screen before;
    ASSERT_TRUE(x_.Grab(&before));
    x_.Key("alt+f");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Up wraps to "E&xit"; 17 more entries up is "Export &Audio", whose second entry is MP3.
    for (int i = 0; i < 18; ++i) x_.Key("Up");
    x_.Key("Right");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x_.Key("Down");
    x_.Key("Return");
    ASSERT_FALSE(journey::WaitForWindow(x_, "Format Settings", 15).empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    x_.Key("Return");
    const std::string name = journey::WaitForWindow(x_, "Choose name", 15);
    ASSERT_FALSE(name.empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const journey::Rect d = journey::WindowRect(x_, name);
    const std::string mp3 = dir_.File("long.mp3");
    x_.Type(WindowsPath(mp3));
    x_.Key("Return");
    // The progress window, once it is up, a little later (it has had time to draw).
    const std::string progress = journey::WaitForWindow(x_, "Progress", 10);
    ASSERT_FALSE(progress.empty()) << "no progress window\n" << app->Log();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    journey::Screen during;
    ASSERT_TRUE(x_.Grab(&during));
    const journey::Rect p = journey::WindowRect(x_, progress);
    EXPECT_FALSE(std::filesystem::exists(mp3)) << "the encode ended before the screen was looked at";
    EXPECT_GT(during.CountNot(p.x + 2, p.y + 2, p.x + p.w - 2, p.y + p.h - 2, during.At(p.x + 2, p.y + 2)), 500)
        << "the progress window is a blank box";
    // The name dialog's place but for the progress window and its frame (a caption of
    // 19 pixels over a border of 3): the project window as before.
    const journey::Rect framed{p.x - 3, p.y - 22, p.w + 6, p.h + 25};
    int changed = 0;
    for (int y = d.y; y < d.y + d.h; ++y)
        for (int x = d.x; x < d.x + d.w; ++x)
            if (!(x >= framed.x && x < framed.x + framed.w && y >= framed.y && y < framed.y + framed.h))
                changed += during.At(x, y) != before.At(x, y);
    EXPECT_LT(changed, 500) << "the name dialog stays on the screen during the encode";
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(mp3); }, 60)) << app->Log();
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
    const std::vector<float> got = FfmpegSamples(mp3), ref = Samples(src);
    ASSERT_GE(got.size(), ref.size()) << "the MP3 is shorter than the project";
    EXPECT_LE(got.size(), ref.size() + 2u * (576 + 1152 + 1152)) << "the MP3 is longer than the project and its padding";
    int lag = 0;
    const double db = AlignedWorstChannelDb(got, ref, &lag);
    double power = 0;
    for (float v : ref) power += static_cast<double>(v) * v;
    const double signalDb = 10 * std::log10(power / static_cast<double>(ref.size()));
    EXPECT_LT(db, signalDb - 20) << "lag " << lag << ", difference " << db << " dBFS, signal " << signalDb << " dBFS";
}

// Recording onto the armed second track from an input that delivers in real time (a
// 3 s stereo sweep at 48 kHz into a 48 kHz project): the take is drawn on the track
// with its waveform while it records and grows there, seen in two looks at the lane
// a second apart.
TEST_F(Journey, ATakeIsDrawnOnItsTrackWhileItRecords) {
    const std::string src = dir_.File("t10.wav"), in = dir_.File("in48.wav");
    Sox("-n -r 48000 -c 1 -b 16 " + src + " synth 10 sine 330 gain -6");
    Sox("-n -r 48000 -c 2 -b 16 " + in + " synth 3 sine 300:3000 sine 700 vol 0.7");
    const std::string takes = dir_.File("takes");
    std::filesystem::create_directory(takes);
    {
        std::FILE* f = std::fopen(ini_.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fprintf(f, "[Tip]\r\nStartUp=1\r\n[Paths]\r\nRecordDirectory=%s\\\r\nVipDirectory=%s\\\r\n",
                     WindowsPath(dir_.path).c_str(), WindowsPath(takes).c_str());
        std::fclose(f);
    }
    const std::string list = dir_.File("grow.edl");
    {
        std::ofstream f(list, std::ios::binary);
        f << "TRUV EDL File Format Version 1.20\r\nSample Rate: 48000\r\nSource Table Entries:\r\n\"" << WindowsPath(src)
          << "\"\r\nTrack 1 \"T1\"\r\n1 1 0 480000 0 480000 0.00\r\nTrack 2 \"T2\"\r\n";
    }
    audio_ = "file-rt:";
    env_.push_back("QOR_AUDIO_IN=file-rt:" + in);
    auto app = Start({list});
    const std::string frame = journey::WaitForWindow(x_, "Qorvane Audio", 30);
    ASSERT_FALSE(frame.empty()) << app->Log();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const journey::Rect fr = journey::WindowRect(x_, frame);
    x_.Click(fr.x + kSecondTrackRecordReadyX, fr.y + kSecondTrackRecordReadyY);
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    journey::Screen before, early, later;
    ASSERT_TRUE(x_.Grab(&before));
    x_.Click(fr.x + kToolbarRecordX, fr.y + kToolbarY);
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    ASSERT_TRUE(x_.Grab(&early));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    ASSERT_TRUE(x_.Grab(&later));
    // The second track's lane, right of its head.
    const int x0 = fr.x + 170, y0 = fr.y + 390, x1 = fr.x + 900, y1 = fr.y + 620;
    EXPECT_GT(early.CountDifferences(before, x0, y0, x1, y1), 3000) << "no take is drawn a second into the recording";
    EXPECT_GT(later.CountDifferences(early, x0, y0, x1, y1), 3000) << "the drawn take does not grow";
    // Inside the take its waveform, in the take's wave colour (light grey) on its blue;
    // the lane around the take has none of it.
    const int area = (x1 - x0) * (y1 - y0);
    EXPECT_EQ(area - before.CountNot(x0, y0, x1, y1, 0xC0C0C0), 0);
    EXPECT_GT(area - later.CountNot(x0, y0, x1, y1, 0xC0C0C0), 5000) << "the growing take shows no waveform";
    x_.Click(fr.x + kToolbarRecordX, fr.y + kToolbarY);
    EXPECT_FALSE(journey::WaitForWindow(x_, "Recording finished", 15).empty()) << app->Log();
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();
}
