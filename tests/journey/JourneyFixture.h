// The journey steps' shared world: the program's binary, scratch folders, the
// dialog-unit geometry and the fixture that starts the program on an X server of its own.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "journey/JourneySupport.h"
#include "journey/XdndSource.h"


// A path as the program's file dialogs and edit lists write it.
inline std::string WindowsPath(std::string path) {
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

// Writes an edit list at 44.1 kHz naming the sources (in the Windows form the lists
// use), then the track and object lines of `body`.
inline void WriteEditList(const std::string& path, const std::vector<std::string>& sources, const std::string& body) {
    std::ofstream f(path, std::ios::binary);
    f << "TRUV EDL File Format Version 1.20\r\nSample Rate: 44100\r\nSource Table Entries:\r\n";
    for (const std::string& source : sources) f << '"' << WindowsPath(source) << "\"\r\n";
    f << body;
    EXPECT_TRUE(f.good()) << path;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// A scratch folder of the test's own (under TMPDIR), removed at its end. It holds the
// step's program folder too (MakeProgramFolder).
struct Scratch {
    std::string path;
    Scratch() {
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/qor-journey-XXXXXX";
        path = mkdtemp(tmpl.data()) ? tmpl : std::string();
    }
    ~Scratch() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    std::string File(const std::string& name) const { return path + "/" + name; }
    // A file of the step's program folder: its projects under "Audio/", its presets
    // under "fx-preset/".
    std::string Program(const std::string& name) const { return path + "/program/" + name; }
};

// The program in a folder of the step's own (Scratch::Program): the program keeps
// what it writes beside itself there (projects under Audio, presets under fx-preset,
// the plug-in cache, the crash log), so that steps run side by side and none sees
// another's files. The program finds its folder from its own path, which a symbolic
// link would resolve into the build tree: the binary is a hard link of the built one
// (a copy where the scratch folder lies on another file system). The presets are
// copied (the program writes new ones among them); what it only reads (the skins,
// the panel library, the plug-in probe) is linked.
inline bool MakeProgramFolder(const Scratch& dir) {
    namespace fs = std::filesystem;
    const fs::path built(QOR_BINARY_DIR), folder(dir.Program(""));
    std::error_code ec;
    fs::create_directories(folder / "Audio", ec);
    if (ec) return false;
    // The runtime folder the program's local channels open in: the user's own, closed to others.
    fs::create_directories(dir.File("run"), ec);
    if (ec) return false;
    fs::permissions(dir.File("run"), fs::perms::owner_all, ec);
    fs::create_hard_link(built / "Qor8_E", folder / "Qor8_E", ec);
    if (ec && !fs::copy_file(built / "Qor8_E", folder / "Qor8_E", ec)) return false;
    if (fs::exists(built / "fx-preset")) {
        fs::copy(built / "fx-preset", folder / "fx-preset", fs::copy_options::recursive, ec);
        if (ec) return false;
    }
    for (const char* name : {"bitmaps", "libQorControlPanel.so", "qor8_probe"}) {
        if (!fs::exists(built / name)) continue;
        fs::create_symlink(built / name, folder / name, ec);
        if (ec) return false;
    }
    return true;
}

// The screen point of a spot of a dialog given in dialog units, as the program lays
// its dialogs out (a dialog unit is 1.5 pixels each way, equal borders left, right
// and below, the caption above); `dluW` and `dluH` are the dialog's size.
inline std::pair<int, int> DialogPoint(const journey::XServer& x, const std::string& dialog, int dluW, int dluH, int dx,
                                int dy) {
    const journey::Rect r = journey::WindowRect(x, dialog);
    const int border = (r.w - dluW * 3 / 2) / 2;
    const int top = r.h - dluH * 3 / 2 - border;
    return {r.x + border + dx * 3 / 2, r.y + top + dy * 3 / 2};
}

// Polls `done` every 100 ms for at most `seconds`.
template <class Done>
inline bool WaitUntil(Done done, int seconds) {
    for (int i = 0; i < seconds * 10; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return done();
}

// The decimal value of key= in a settings file's text (-1 when missing).
inline long long IniValue(const std::string& text, const std::string& key) {
    const size_t at = text.find("\n" + key + "=");
    if (at == std::string::npos) return -1;
    return std::atoll(text.c_str() + at + key.size() + 2);
}

// The interleaved float samples a command writes as raw 32-bit floats (none when it fails).
inline std::vector<float> RawFloats(const std::vector<std::string>& command) {
    std::string raw;
    if (journey::Run(command, {}, &raw) != 0) return {};
    std::vector<float> v(raw.size() / sizeof(float));
    if (!v.empty()) std::memcpy(v.data(), raw.data(), v.size() * sizeof(float));
    return v;
}

// Samples of a WAV file as sox reads them (floats in -1..1, interleaved).
inline std::vector<float> Samples(const std::string& wav) { return RawFloats({"sox", wav, "-t", "f32", "-"}); }

// ffmpeg's own decode of a file as 32-bit floats, interleaved stereo.
inline std::vector<float> FfmpegSamples(const std::string& path) {
    return RawFloats({"ffmpeg", "-v", "error", "-i", path, "-f", "f32le", "-ac", "2", "-"});
}

// Waits until the capture file stops growing and returns its samples. The device
// stays open between plays and writes the header's lengths when it closes: the data
// is read to the file's end whatever the header says.
inline std::vector<float> SettledCapture(const std::string& out) {
    // A real-time device writes ahead in bursts: settled is 2 s without growth.
    uintmax_t last = 0;
    int still = 0;
    for (int i = 0; i < 150 && still < 10; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const uintmax_t size = std::filesystem::exists(out) ? std::filesystem::file_size(out) : 0;
        still = size > 44 && size == last ? still + 1 : 0;
        last = size;
    }
    return RawFloats({"sox", "--ignore-length", out, "-t", "f32", "-"});
}

// Writes a standard MIDI file of format 0 at 96 ticks a quarter whose one track holds
// `events` (delta times and events, the end of track included).
inline void WriteMidiFile(const std::string& path, const std::vector<unsigned char>& events) {
    std::vector<unsigned char> bytes = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0,
                                        static_cast<unsigned char>(events.size())};
    bytes.insert(bytes.end(), events.begin(), events.end());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Two notes (keys 60 and 67, a quarter each on quarters 0 and 2) at 120 BPM.
inline void WriteTwoNoteMidi(const std::string& path) {
    WriteMidiFile(path, {
                            0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,  // tempo 500000 us a quarter
                            0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0,    // key 60, quarter 0..1
                            0x60, 0x90, 67, 90,  0x60, 0x80, 67, 0,    // key 67, quarter 2..3
                            0x00, 0xFF, 0x2F, 0x00});
}

// A note of a saved MIDI project: its key, start and length in quarters.
struct MidiNote {
    int key;
    double start, length;
};

// The notes of the last MIDI project ("mprj" chunk with its "mevt" records) of a saved
// virtual project, by start.
inline std::vector<MidiNote> LastMidiProjectNotes(const std::string& vip) {
    struct Event {
        int status, key, velocity;
        double quarters;
    };
    const std::string bytes = ReadFile(vip);
    const size_t p = bytes.rfind("mprj");
    if (p == std::string::npos) return {};
    std::vector<Event> events;
    for (size_t at = bytes.find("mevt", p); at != std::string::npos && at + 40 <= bytes.size();
         at = bytes.find("mevt", at + 4)) {
        const unsigned char* r = reinterpret_cast<const unsigned char*>(bytes.data() + at + 8);
        double q;
        std::memcpy(&q, r + 24, 8);
        events.push_back({r[8], r[9], r[10], q});
    }
    std::vector<MidiNote> notes;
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
    std::sort(notes.begin(), notes.end(), [](const MidiNote& a, const MidiNote& b) { return a.start < b.start; });
    return notes;
}

// Asks the window to close as a window manager does for its close box.
inline void CloseByCloseBox(const journey::XServer& x, const std::string& window) {
    Display* d = XOpenDisplay(x.Display().c_str());
    if (!d) return;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = std::strtoul(window.c_str(), nullptr, 10);
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, e.xclient.window, False, NoEventMask, &e);
    XSync(d, False);
    XCloseDisplay(d);
}

class Journey : public ::testing::Test {
protected:
    void SetUp() override {
        if (!journey::HaveTool("xdotool") || !journey::HaveTool("xwd") || !journey::HaveTool("sox"))
            GTEST_SKIP() << "xdotool, xwd or sox missing";
        if (!x_.Up()) GTEST_SKIP() << "no X server could be started";
        ASSERT_FALSE(dir_.path.empty()) << "no scratch folder";
        ASSERT_TRUE(MakeProgramFolder(dir_)) << "no program folder in " << dir_.path;
        std::FILE* f = std::fopen(ini_.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // No start wizard; the Transport Console was closed at the last exit; output
        // rounded without dither, so that a bounce compares sample for sample.
        std::fputs("[Tip]\r\nStartUp=1\r\n[Factors]\r\nFlags=604015619\r\n[Sync]\r\nDitherFlags=1\r\n", f);
        std::fclose(f);
    }
    // The step's program (MakeProgramFolder).
    std::string Bin() const { return dir_.Program("Qor8_E"); }
    // Starts the program on the SDL display with the given files, playing to a file.
    // Its temporary, home, data, cache and settings folders are the step's own.
    std::unique_ptr<journey::Program> Start(const std::vector<std::string>& files) {
        std::vector<std::string> args{Bin(), "--display=sdl", "--settings=" + ini_};
        args.insert(args.end(), files.begin(), files.end());
        std::vector<std::string> env{"QOR_AUDIO=" + audio_ + dir_.File("out.wav"), "TMPDIR=" + dir_.path,
                                     "HOME=" + dir_.File("home"), "XDG_DATA_HOME=" + dir_.File("data"),
                                     "XDG_CACHE_HOME=" + dir_.File("cache"), "XDG_CONFIG_HOME=" + dir_.File("config"),
                                     "XDG_RUNTIME_DIR=" + dir_.File("run")};
        env.insert(env.end(), env_.begin(), env_.end());
        return std::make_unique<journey::Program>(x_, args, env, dir_.File("log.txt"));
    }
    void Sox(const std::string& args) {
        std::string out;
        ASSERT_EQ(journey::Run({"sh", "-c", "sox -q " + args}, {}, &out), 0) << out;
    }

    // Tools > Track Bouncing (Alt+O, T), the bounce dialog confirmed with Return and
    // the file named in the name dialog; waits until the file is written whole.
    void TrackBounce(const std::string& out, journey::Program& app);
    double MixerJourneyGain(const std::function<void(const journey::Rect&)>& touch, bool silent = false,
                            const std::function<void(journey::Program&, const std::string&)>& after = {});
    void DragFirstFader(const journey::Rect& m);

    // The range steps' opening: a 2 s object of noise rising over its length (every
    // span has its own frames and its own height in the lane) opened from an edit list,
    // and a range from 0.5 s to 1 s dragged in the ruler above it.
    struct RulerRangeStep {
        std::unique_ptr<journey::Program> app;
        std::string src;
        journey::Rect fr;
        int lane0 = 0, lane1 = 0, rulerY = 0;  // the object spans the lane from lane0 to lane1
        int At(double seconds) const {
            return lane0 + static_cast<int>(std::lround(seconds / 2.0 * (lane1 - lane0)));
        }
    };
    void StartWithRulerRange(RulerRangeStep& step) {
        step.src = dir_.File("n.wav");
        Sox("-n -r 44100 -c 2 -b 16 " + step.src + " synth 2 whitenoise gain -6 fade t 2");
        const std::string list = dir_.File("range.edl");
        WriteEditList(list, {step.src}, "Track 1 \"T1\"\r\n1 1 0 88200 0 88200 0.00\r\n");
        step.app = Start({list});
        const std::string frame = journey::WaitForWindow(x_, "Qorvane Audio", 30);
        ASSERT_FALSE(frame.empty()) << step.app->Log();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        step.fr = journey::WindowRect(x_, frame);
        // The 2 s object spans the lane from x 165 to 781 of the frame; the ruler lies above it.
        step.lane0 = step.fr.x + 165;
        step.lane1 = step.fr.x + 781;
        step.rulerY = step.fr.y + 118;
        x_.Xdo({"mousemove", "--sync", std::to_string(step.At(0.5)), std::to_string(step.rulerY)});
        x_.Xdo({"mousedown", "1"});
        for (int k = 1; k <= 4; ++k) {
            x_.Xdo({"mousemove", "--sync", std::to_string(step.At(0.5 + 0.125 * k)), std::to_string(step.rulerY)});
            std::this_thread::sleep_for(std::chrono::milliseconds(80));
        }
        x_.Xdo({"mouseup", "1"});
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }

    // Starts the program on `files`, waits for its frame (a window titled `title`, 30 s)
    // and gives it 2 s to draw.
    void StartAndWaitForFrame(std::unique_ptr<journey::Program>& app, std::string& frame,
                              const std::vector<std::string>& files, const std::string& title = "Qorvane Audio") {
        app = Start(files);
        frame = journey::WaitForWindow(x_, title, 30);
        ASSERT_FALSE(frame.empty()) << app->Log();
        std::this_thread::sleep_for(std::chrono::seconds(2));
    }

    // The mixer steps' opening: the program started and Window > Mixer chosen with the
    // keyboard (Alt+W, the menu's ninth entry); the mixer waited for and given 700 ms.
    struct MixerStep {
        std::unique_ptr<journey::Program> app;
        std::string frame, mixer;
        journey::Rect m;  // the mixer window
    };
    void OpenMixer(MixerStep& step) {
        x_.Key("alt+w");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        for (int i = 0; i < 8; ++i) x_.Key("Down");  // Window > Mixer
        x_.Key("Return");
        step.mixer = journey::WaitForWindow(x_, "Mixer", 15);
        ASSERT_FALSE(step.mixer.empty()) << step.app->Log();
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        step.m = journey::WindowRect(x_, step.mixer);
    }
    // Two mono tracks (half a second of a 330 Hz and of a 550 Hz sine, a.wav and b.wav of
    // the scratch folder) in the edit list `name`, the program started on it and the
    // mixer opened.
    void StartWithTwoTrackMixer(MixerStep& step, const std::string& name) {
        const std::string a = dir_.File("a.wav"), b = dir_.File("b.wav");
        Sox("-n -r 44100 -c 1 -b 16 " + a + " synth 0.5 sine 330 gain -8");
        Sox("-n -r 44100 -c 1 -b 16 " + b + " synth 0.5 sine 550 gain -8");
        const std::string list = dir_.File(name);
        WriteEditList(list, {a, b},
                      "Track 1 \"T1\"\r\n1 1 0 22050 0 22050 0.00\r\nTrack 2 \"T2\"\r\n2 2 0 22050 0 22050 0.00\r\n");
        ASSERT_NO_FATAL_FAILURE(StartAndWaitForFrame(step.app, step.frame, {list}));
        OpenMixer(step);
    }

    // The MIDI steps' opening: a 2 s sine on the first track of the edit list `stem`.edl,
    // whose second track is empty; the program started on it and the MIDI file `mid`
    // dropped on that track, the import's question answered with Return (all channels
    // into one track). Ctrl+S writes the project to `saved`, removed before the start.
    struct MidiDropStep {
        std::unique_ptr<journey::Program> app;
        std::string frame, editor, saved;
        journey::Rect fr, er;  // the frame and, once opened, the MIDI editor
        int dropX = 0, dropY = 0;
    };
    void StartWithDroppedMidi(MidiDropStep& step, const std::string& mid, const std::string& stem) {
        Sox("-n -r 44100 -c 1 -b 16 " + dir_.File("m.wav") + " synth 2 sine 330 gain -6");
        const std::string list = dir_.File(stem + ".edl");
        WriteEditList(list, {dir_.File("m.wav")}, "Track 1 \"T1\"\r\n1 1 0 88200 0 88200 0.00\r\nTrack 2 \"T2\"\r\n");
        step.saved = dir_.File(stem + ".VIP");  // beside the list
        std::filesystem::remove(step.saved);
        ASSERT_NO_FATAL_FAILURE(StartAndWaitForFrame(step.app, step.frame, {list}));
        step.fr = journey::WindowRect(x_, step.frame);
        step.dropX = step.fr.x + 300;  // the empty second track
        step.dropY = step.fr.y + 477;
        x_.Xdo({"mousemove", "--sync", std::to_string(step.dropX), std::to_string(step.dropY)});
        {
            journey::XdndSource files(x_.Display());
            ASSERT_EQ(files.Drop(std::stoul(step.frame), step.dropX, step.dropY, {mid}), "") << step.app->Log();
        }
        ASSERT_FALSE(journey::WaitForWindow(x_, "Import MIDI File", 15).empty()) << step.app->Log();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        x_.Key("Return");
        for (int i = 0; i < 50 && !journey::WaitForWindow(x_, "Import MIDI File", 0.1).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
    }
    // A double click on the dropped object's lower half opens the MIDI editor, waited for
    // and given 700 ms.
    void OpenMidiEditor(MidiDropStep& step) {
        x_.Xdo({"mousemove", "--sync", std::to_string(step.dropX + 60), std::to_string(step.dropY + 120)});
        x_.Xdo({"click", "--repeat", "2", "--delay", "80", "1"});
        step.editor = journey::WaitForWindow(x_, "MIDI Editor", 15);
        ASSERT_FALSE(step.editor.empty()) << step.app->Log();
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        step.er = journey::WindowRect(x_, step.editor);
    }
    // Waits (at most 5 s) until the project file `saved` is there, then half a second more.
    void WaitForSaved(const std::string& saved) {
        for (int i = 0; i < 50 && !std::filesystem::exists(saved); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }

    // The toolbar's Record button of the frame `fr` clicked.
    void ClickToolbarRecord(const journey::Rect& fr) { x_.Click(fr.x + 838, fr.y + 37); }
    // With the MIDI editor open: the toolbar's Record starts a recording; back in the
    // editor (an empty spot of its note grid) the computer keyboard's keys W and E
    // (two keys apart) are each held 300 ms.
    void RecordTwoKeysInMidiEditor(const MidiDropStep& step) {
        ClickToolbarRecord(step.fr);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        x_.Click(step.er.x + 590, step.er.y + 250);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        for (const char* key : {"w", "e"}) {
            x_.Xdo({"keydown", key});
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            x_.Xdo({"keyup", key});
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }
    // The MIDI editor's close box; the editor is gone within 5 s.
    void CloseMidiEditor(const MidiDropStep& step) {
        CloseByCloseBox(x_, step.editor);
        for (int i = 0; i < 50 && !journey::WaitForWindow(x_, "MIDI Editor", 0.1).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_TRUE(journey::WaitForWindow(x_, "MIDI Editor", 0.1).empty()) << "the editor stayed open";
    }
    // The notes recorded from W and E in the saved project: two keys apart, one after
    // the other, each held about 300 ms (more than a tenth, less than a whole second:
    // two quarters).
    void ExpectTheTwoKeysRecorded(const std::vector<MidiNote>& notes, journey::Program& app) {
        ASSERT_EQ(notes.size(), 2u) << app.Log();
        EXPECT_EQ(notes[1].key - notes[0].key, 2);
        EXPECT_GT(notes[1].start, notes[0].start + notes[0].length);
        for (const MidiNote& n : notes) {
            EXPECT_GT(n.length, 0.2) << n.key;
            EXPECT_LT(n.length, 2.0) << n.key;
        }
    }

    // Playback > Play Once (Alt+P, O).
    void PlayOnce() {
        x_.Key("alt+p");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        x_.Key("o");
    }
    // Window > Visualization (Alt+W, V): the peak meter's window, waited for (15 s);
    // empty when it did not come.
    std::string OpenVisualization() {
        x_.Key("alt+w");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        x_.Key("v");
        return journey::WaitForWindow(x_, "Peakmeter", 15);
    }

    // Offline Effects opened from the menu bar with the keyboard (Alt, six steps right,
    // down into the menu) and the entry `downs` steps down chosen; the dialog titled
    // `title` waited for (15 s): its window, empty when it did not come.
    std::string OpenOfflineEffect(int downs, const std::string& title) {
        x_.Key("alt");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        for (int i = 0; i < 6; ++i) x_.Key("Right");
        x_.Key("Down");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        for (int i = 0; i < downs; ++i) x_.Key("Down");
        x_.Key("Return");
        return journey::WaitForWindow(x_, title, 15);
    }

    // Options > MIDI Options... (Alt+O, M) with the control panel's flags on, and its
    // "Hardware Controller Setup ..." button: the program started with no file and the
    // "MIDI Controller Setup" dialog waited for and given 500 ms.
    void StartWithControllerSetup(std::unique_ptr<journey::Program>& app, std::string& setup) {
        {
            std::FILE* f = std::fopen(ini_.c_str(), "ab");
            ASSERT_NE(f, nullptr);
            std::fputs("[Special]\r\nControlPanel_Flags=2\r\n", f);
            std::fclose(f);
        }
        app = Start({});
        ASSERT_FALSE(journey::WaitForWindow(x_, "Qor", 30).empty()) << app->Log();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        x_.Key("alt+o");
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        x_.Key("m");
        const std::string options = journey::WaitForWindow(x_, "MIDI", 15);
        ASSERT_FALSE(options.empty()) << app->Log();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const auto button = DialogPoint(x_, options, 390, 319, 236 + 72, 178 + 8);
        x_.Click(button.first, button.second);
        setup = journey::WaitForWindow(x_, "MIDI Controller Setup", 15);
        ASSERT_FALSE(setup.empty()) << app->Log();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }

    // The screen as it is now (a failure when it cannot be grabbed).
    journey::Screen GrabScreen() {
        journey::Screen s;
        EXPECT_TRUE(x_.Grab(&s));
        return s;
    }

    // The screen once the rectangle has stopped changing: two grabs 200 ms apart show
    // it alike (the last grab after `seconds` when it never does).
    journey::Screen StillScreen(int x0, int y0, int x1, int y1, int seconds = 10) {
        journey::Screen last = GrabScreen();
        WaitUntil(
            [&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                journey::Screen now = GrabScreen();
                const bool still = now.CountDifferences(last, x0, y0, x1, y1) == 0;
                last = std::move(now);
                return still;
            },
            seconds);
        return last;
    }
    // Waits until the rectangle shows at least `pixels` pixels other than on `before`.
    bool WaitForChange(const journey::Screen& before, int x0, int y0, int x1, int y1, int pixels, int seconds = 10) {
        return WaitUntil([&] { return GrabScreen().CountDifferences(before, x0, y0, x1, y1) >= pixels; }, seconds);
    }

    // A preset file `file` in the step's preset folder (made when missing).
    std::string PresetFile(const std::string& file) {
        std::filesystem::create_directories(dir_.Program("fx-preset"));
        return dir_.Program("fx-preset/" + file);
    }

    Scratch dir_;
    journey::XServer x_;
    std::string ini_ = dir_.File("journey.ini");
    std::string audio_ = "file:";  // "file-rt:" plays to the file in real time
    std::vector<std::string> env_;   // more of the program's environment
};
