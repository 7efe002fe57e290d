// Change Sample Rate through the program, headless: a sox-made stereo file at
// 44100 Hz is opened from the File menu, the Offline Effects command asks for the
// new rate and the quality in its dialog and for the new file's name, and the
// written project is compared on every channel with `sox rate -v` by the level of
// the difference.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <utility>
#include <string>
#include <thread>
#include <vector>

#include "DSP/stretch/StretchSettings.h"
#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "ScreenshotSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/EffectPlaySupport.h"
#include "app/OpenFromFileMenu.h"
#include "app/shell/DocTemplate.h"
#include "app/shell/MainFrame.h"
#include "audio/devices/OutputUnits.h"
#include "audio/play/PlayControl.h"
#include "edit/markers/MarkerLists.h"
#include "edit/wave/OneTrackView.h"
#include "fxdialogs/ChangeSampleRate.h"
#include "TrackedMenuSupport.h"
#include "platform/win/frame/Menu.h"
#include "view/arrangement/Qor4View.h"
#include "view/commands/DynamicMenus.h"
#include "midi/MidiProject.h"
#include "platform/win/frame/Frame.h"
#include "engine/base/Progress.h"
#include "view/arrangement/ViewState.h"
#include "engine/Lists.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "platform/os/files/Path.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/backend/Harness.h"
#include "platform/win/dialogs/Dialog.h"
#include "storage/project/LoadSave.h"
#include "storage/open/OpenProjects.h"

using namespace plat::win;

namespace {

struct ChangeSampleRateEndToEnd : StartedAppFixture {
    static std::vector<int16_t> Samples(const std::string& file, const std::string& fx = "") {
        const std::string raw =
            qortest::Shell("sox -D " + qortest::Quote(file) + " -t raw -e signed -b 16 - " + fx + " 2>/dev/null");
        std::vector<int16_t> v(raw.size() / 2);
        std::memcpy(v.data(), raw.data(), v.size() * 2);
        return v;
    }
    static std::string FileOf(ProjektInfo* p) {
        SampleInfo* t = HeadOf<SampleInfo>(&p->pi_TrackList);
        return plat::os::ToLocalPath(t->si_Extension->se_FileName);
    }
    void Click(HWND dlg, int id) {
        SendMessage(GetDlgItem(dlg, id), BM_CLICK, 0, 0);
        h.Pump();
    }
};

TEST_F(ChangeSampleRateEndToEnd, NewRateEqualsSoxVeryHighQuality) {
    const struct {
        const char* synth;
        int source;
        int rateButton;     // 0: the rate typed into the edit
        const char* typed;
        int qualityButton;  // 0: the dialog's choice
        int rate;
        double floorDb;     // level of the difference relative to full scale, at most
        double levelDb;     // each channel's level beside sox's, at most this far off
        int channels = 2;
    } cases[] = {
        {"sine 1000 sine 15000", 48000, 478, "", 0, 44100, -70.0, 0.05},
        {"sine 1000 sine 15000", 44100, 477, "", 0, 48000, -70.0, 0.05},
        {"sine 20-19000 sine 19000-20", 44100, 0, "48000", 474, 48000, -85.0, 0.05},
        {"sine 1000 sine 5000", 44100, 480, "", 473, 22050, -68.0, 0.05},
        // "High" and "Standard": the pointer converters, linear interpolation
        // around (or without) a 32-tap filter.
        {"sine 1000 sine 5000", 44100, 477, "", 472, 48000, -30.0, 0.5},
        {"sine 1000 sine 5000", 44100, 479, "", 471, 32000, -30.0, 0.5},
        // A typed rate above the highest converts at 192 kHz; its factors pass
        // 1280, so the dialog offers "High" (whose linear interpolation leaves
        // more of the tones' images at more than four times the rate).
        {"sine 1000 sine 5000", 44100, 0, "250000", 0, 192000, -24.0, 0.5},
        // Mono files, both ways between 44.1 and 48 kHz.
        {"sine 1000", 48000, 478, "", 473, 44100, -70.0, 0.05, 1},
        {"sine 3000", 44100, 477, "", 473, 48000, -70.0, 0.05, 1},
    };
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.synth);
        const std::string stem = "t" + std::to_string(k);
        const std::string file = dir.File(stem + ".wav");
        qortest::Sox("-n -r " + std::to_string(c.source) + " -b 16 -c " + std::to_string(c.channels) + " " +
                     qortest::Quote(file) + " synth 3 " + c.synth + " vol 0.4");
        const std::vector<int16_t> want = Samples(file, "rate -v " + std::to_string(c.rate));
        const std::string original = qortest::ReadWholeFile(file);
        ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
        ASSERT_NE(w, nullptr);
        const int64_t length = w->pi_Length;
        // A marker at 0.5 s stays at 0.5 s on the new timeline.
        MarkerListEntry* mark = CreateMarkerListEntry(__FILE__, __LINE__);
        ASSERT_NE(mark, nullptr);
        mark->mle_Start = mark->mle_End = c.source / 2;
        // The time stretch dialog's snapshot is taken again by the conversion.
        InvalidateStretchSnapshot();
        AddTail(&w->pi_MarkerLists[0], &mark->node, &w->pi_MarkerCounts[0]);
        bool firstState = false, greyed = false, restored = false;
        h.AnswerModalWith([&](HWND dlg) {
            if (k == 0) {
                // The first opening offers 44.1 kHz at "Very high".
                firstState = IsDlgButtonChecked(dlg, 478) && IsDlgButtonChecked(dlg, 473) &&
                             GetWindowString(GetDlgItem(dlg, 475)) == "44100";
                qortest::Screenshot(h, dlg, "changesamplerate-1563", qortest::ShotCheck::Drawn);
                // A rate whose factors pass 1280 leaves "Standard" and "High".
                SetWindowText(GetDlgItem(dlg, 475), "44101");
                h.Pump();
                greyed = !IsWindowEnabled(GetDlgItem(dlg, 473)) && !IsWindowEnabled(GetDlgItem(dlg, 474)) &&
                         !IsWindowEnabled(GetDlgItem(dlg, 481)) && IsDlgButtonChecked(dlg, 472);
                SetWindowText(GetDlgItem(dlg, 475), "44100");
                h.Pump();
                restored = IsWindowEnabled(GetDlgItem(dlg, 473)) && IsDlgButtonChecked(dlg, 473) &&
                           !IsDlgButtonChecked(dlg, 472);
            }
            if (c.rateButton) Click(dlg, c.rateButton);
            else SetWindowText(GetDlgItem(dlg, 475), c.typed), h.Pump();
            if (c.qualityButton) Click(dlg, c.qualityButton);
            Click(dlg, IDOK);
        });
        // The file dialog takes its proposed name.
        h.AnswerModalKey(VK_RETURN);
        Command(33310);
        EXPECT_EQ(h.UnansweredModals(), 0);
        if (k == 0) {
            EXPECT_TRUE(firstState);
            EXPECT_TRUE(greyed);
            EXPECT_TRUE(restored);
        }
        const std::string name = stem + "_" + std::to_string(c.rate / 1000) + "KHz.HDP";
        ProjektInfo* n = FindProjekt(name.c_str(), 1, 0, w->pi_Folder);
        ASSERT_NE(n, nullptr) << name;
        EXPECT_EQ(n->pi_SampleRate, c.rate);
        EXPECT_EQ(n->pi_Length, static_cast<int64_t>(static_cast<double>(length) * c.rate / c.source));
        EXPECT_TRUE(StretchSettingsUnchanged());
        MarkerListEntry* moved = HeadOf<MarkerListEntry>(&n->pi_MarkerLists[0]);
        ASSERT_NE(moved, nullptr);
        EXPECT_EQ(moved->mle_Start, c.rate / 2);
        const std::string out = FileOf(n);
        // The conversion goes into the new file: the original stays byte for byte.
        EXPECT_TRUE(qortest::ReadWholeFile(file) == original);
        EXPECT_EQ(qortest::Shell("soxi -r " + qortest::Quote(out) + " 2>/dev/null"), std::to_string(c.rate) + "\n");
        const std::vector<int16_t> got = Samples(out);
        ASSERT_NEAR(static_cast<double>(got.size()), static_cast<double>(want.size()), 8.0);
        const int chs = c.channels;
        EXPECT_EQ(qortest::Shell("soxi -c " + qortest::Quote(out) + " 2>/dev/null"), std::to_string(chs) + "\n");
        const size_t frames = std::min(got.size(), want.size()) / chs;
        for (int ch = 0; ch < chs; ++ch) {
            // The first and last 2000 frames are left out (the converters start and end differently).
            double diff = 0, g2 = 0, w2 = 0;
            size_t m = 0;
            for (size_t f = 2000; f + 2000 < frames; ++f, ++m) {
                const size_t i = chs * f + ch;
                const double d = (got[i] - want[i]) / 32768.0;
                diff += d * d;
                g2 += static_cast<double>(got[i]) * got[i];
                w2 += static_cast<double>(want[i]) * want[i];
            }
            EXPECT_LT(10 * std::log10(diff / static_cast<double>(m) + 1e-30), c.floorDb) << "channel " << ch;
            EXPECT_NEAR(10 * std::log10(g2 / w2), 0.0, c.levelDb) << "channel " << ch;
        }
        ++k;
    }
}

// What the project carries besides its audio goes with it to the new rate: a
// broadcast wave's description (its time reference at the new rate), the beat
// markers as the other markers, the tempo and tick resolution, the display
// sections and draw mode with each track's sections on the new timeline; the new
// project counts one change past the source and its caption shows the mark.
TEST_F(ChangeSampleRateEndToEnd, TheNewProjectKeepsWhatTheSourceCarries) {
    const struct {
        unsigned command;
        int quality;  // dialog button
        double floorDb;
        bool historyEndsInNul;  // else the chunk ends on the history's last "\r\n"
    } cases[] = {{33310, 473, -70.0, false}, {1563, 472, -30.0, true}, {33310, 471, -30.0, false}};
    std::vector<std::string> outputs;
    std::vector<bool> terminated;
    int k = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quality);
        const std::string stem = "bwf" + std::to_string(k++);
        const std::string file = dir.File(stem + ".wav");
        qortest::Sox("-n -r 44100 -b 16 -c 2 " + qortest::Quote(file) + " synth 2 sine 1000 sine 3000 vol 0.4");
        const std::vector<int16_t> want = Samples(file, "rate -v 48000");
        // A description chunk in front of the audio: texts, a time reference of
        // 10 s at 44.1 kHz and one coding-history line.
        std::string wav = qortest::ReadWholeFile(file);
        std::string bext(602, '\0');
        auto put = [&bext](size_t pos, const std::string& text) { bext.replace(pos, text.size(), text); };
        put(0, "Take seven.");
        put(256, "Qorvane!");
        put(288, "REF-0042");
        put(320, "2026-12-28");
        const uint64_t timeRef = 441000;
        for (int b = 0; b < 8; ++b) bext[338 + b] = static_cast<char>(timeRef >> (8 * b));
        const std::string history = "A=PCM,F=44100,W=16,M=stereo\r\n";
        bext += history;
        if (c.historyEndsInNul) bext += '\0';
        const uint32_t size = static_cast<uint32_t>(bext.size());
        if (bext.size() % 2) bext += '\0';  // the pad byte, outside the chunk's size
        std::string chunk = "bext";
        for (int b = 0; b < 4; ++b) chunk += static_cast<char>(size >> (8 * b));
        const size_t data = wav.find("data");
        ASSERT_NE(data, std::string::npos);
        wav.insert(data, chunk + bext);
        const uint32_t riff = static_cast<uint32_t>(wav.size() - 8);
        for (int b = 0; b < 4; ++b) wav[4 + b] = static_cast<char>(riff >> (8 * b));
        std::ofstream(file, std::ios::binary | std::ios::trunc) << wav;

        ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
        ASSERT_NE(w, nullptr);
        SampleInfo* track = HeadOf<SampleInfo>(&w->pi_TrackList);
        ASSERT_NE(track, nullptr);
        ASSERT_TRUE(track->si_TrackFlags2 & TF2_BWF);
        w->pi_Tempo = 95.0;
        w->pi_Resolution = 960;
        w->pi_Displays = 2;
        w->pi_DrawMode = 1;
        for (int s = 0; s < 2; ++s) track->si_Displays[s].td_VisibleStart = 22050 * s, track->si_Displays[s].td_VisibleEnd = 44100;
        w->pi_ChangeCount = 4;
        // A marker and a beat marker at 0.5 s, a range over [0.25 s, 1 s).
        RangeRequest at{};
        at.rr_Start = at.rr_End = 22050;
        at.rr_Mode = 1;
        for (int list = 0; list < 2; ++list) ASSERT_NE(NewCursorEntry(w, at, list), nullptr);
        RangeRequest span{};
        span.rr_Start = 11025, span.rr_End = 44100;
        ASSERT_NE(NewRangeEntry(w, span), nullptr);
        const int64_t length = w->pi_Length;

        h.AnswerModalWith([&](HWND dlg) {
            Click(dlg, 477);  // 48 kHz
            Click(dlg, c.quality);
            Click(dlg, IDOK);
        });
        h.AnswerModalKey(VK_RETURN);  // the proposed name
        Command(c.command);
        EXPECT_EQ(h.UnansweredModals(), 0);
        ProjektInfo* n = FindProjekt((stem + "_48KHz.HDP").c_str(), 1, 0, w->pi_Folder);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->pi_SampleRate, 48000);
        EXPECT_EQ(n->pi_Length, static_cast<int64_t>(static_cast<double>(length) * 48000 / 44100.0));
        EXPECT_DOUBLE_EQ(n->pi_Tempo, 95.0);
        EXPECT_EQ(n->pi_Resolution, 960);
        EXPECT_EQ(n->pi_Displays, 2);
        EXPECT_EQ(n->pi_DrawMode, 1);
        SampleInfo* nt = HeadOf<SampleInfo>(&n->pi_TrackList);
        ASSERT_NE(nt, nullptr);
        for (int s = 0; s < 2; ++s) {
            EXPECT_EQ(nt->si_Displays[s].td_VisibleStart, 24000 * s) << "section " << s;
            EXPECT_EQ(nt->si_Displays[s].td_VisibleEnd, 48000) << "section " << s;
        }
        for (int list = 0; list < 2; ++list) {
            MarkerListEntry* m = HeadOf<MarkerListEntry>(&n->pi_MarkerLists[list]);
            ASSERT_NE(m, nullptr) << "list " << list;
            EXPECT_EQ(m->mle_Start, 24000) << "list " << list;
        }
        bool rangeMoved = false;
        for (MarkerListEntry* r = HeadOf<MarkerListEntry>(&n->pi_RangeList); r; r = NextOf(r))
            rangeMoved = rangeMoved || (r->mle_Start == 12000 && r->mle_End == 48000);
        EXPECT_TRUE(rangeMoved);
        EXPECT_EQ(n->pi_ChangeCount, 5);
        if (n->pi_Window) {
            std::string caption;
            for (HWND child : MdiChildren(GetMainFrameClient()))
                if (reinterpret_cast<ProjektInfo*>(GetProp(child, "QorProject")) == n) caption = GetWindowString(child);
            EXPECT_NE(caption.find(" * "), std::string::npos) << caption;
        }
        EXPECT_EQ(c.command == 1563, n->pi_Window != nullptr);

        EXPECT_TRUE(nt->si_TrackFlags2 & TF2_BWF);
        // The written file sounds as sox's conversion.
        const std::string out = FileOf(n);
        outputs.push_back(out);
        terminated.push_back(c.historyEndsInNul);
        const std::vector<int16_t> got = Samples(out);
        ASSERT_NEAR(static_cast<double>(got.size()), static_cast<double>(want.size()), 8.0);
        const size_t frames = std::min(got.size(), want.size()) / 2;
        for (int ch = 0; ch < 2; ++ch) {
            double diff = 0;
            size_t m = 0;
            for (size_t f = 2000; f + 2000 < frames; ++f, ++m) {
                const double d = (got[2 * f + ch] - want[2 * f + ch]) / 32768.0;
                diff += d * d;
            }
            EXPECT_LT(10 * std::log10(diff / static_cast<double>(m) + 1e-30), c.floorDb) << "channel " << ch;
        }
    }
    // The description is written when the files are closed: each file then has the
    // texts, the time reference at 48 kHz (10 s) and the source's history, every
    // byte of it, followed by the conversion's line.
    ExitInstance();
    for (size_t i = 0; i < outputs.size(); ++i) {
        const std::string& out = outputs[i];
        SCOPED_TRACE(out + (terminated[i] ? " (history ending in NUL)" : " (history ending in CR LF)"));
        const std::string written = qortest::ReadWholeFile(out);
        const size_t at = written.find("bext");
        ASSERT_NE(at, std::string::npos) << "no bext chunk";
        const std::string body = written.substr(at + 8);
        ASSERT_GE(body.size(), 602u);
        EXPECT_EQ(body.substr(0, 12), std::string("Take seven.\0", 12));
        EXPECT_EQ(body.substr(256, 8), "Qorvane!");
        EXPECT_EQ(body.substr(288, 8), "REF-0042");
        EXPECT_EQ(body.substr(320, 10), "2026-12-28");
        uint64_t ref = 0;
        for (int b = 0; b < 8; ++b) ref |= static_cast<uint64_t>(static_cast<uint8_t>(body[338 + b])) << (8 * b);
        EXPECT_EQ(ref, 480000u);
        uint32_t writtenSize = 0;
        for (int b = 0; b < 4; ++b) writtenSize |= static_cast<uint32_t>(static_cast<uint8_t>(written[at + 4 + b])) << (8 * b);
        ASSERT_GE(writtenSize, 602u);
        ASSERT_GE(body.size(), writtenSize);
        EXPECT_EQ(body.substr(602, writtenSize - 602),
                  std::string("A=PCM,F=44100,W=16,M=stereo\r\nA=PCM,F=48000,W=16,M=stereo,T=Qorvane software\r\n\0", 78));
    }
    ASSERT_TRUE(InitInstance(options));
}

// Only a wave project converts: a MIDI project (whose objects leave the command
// greyed in an arrangement) is refused with the message before the dialog. While a
// wave converts, the status bar names the run, with either kind of converter.
namespace status_text {
std::string shown;
int (*realStart)(int32_t, int32_t, int32_t, int32_t) = nullptr;
}  // namespace status_text

TEST_F(ChangeSampleRateEndToEnd, OnlyWaveProjectsConvertAndTheStatusBarNamesTheRun) {
    const std::string folder = plat::os::ToWindowsPath(dir.Path());
    ProjektRequest r = qortest::VirtualProjectRequest("m.VIP", 1, 441000, 44100, folder.c_str());
    ProjektInfo* v = CreateProjekt(&r);
    ASSERT_NE(v, nullptr);
    ProjektInfo* midi = CreateMidiProject(v, 44100, "m");
    ASSERT_NE(midi, nullptr);
    const size_t before = h.Modals().size();
    EXPECT_EQ(ChangeSampleRate(midi, 0), nullptr);
    std::string told;
    for (size_t i = before; i < h.Modals().size(); ++i) told += h.Modals()[i].title + "|" + h.Modals()[i].text + "\n";
    EXPECT_NE(told.find("This operation is only available with physical projects (RAM and HD)!"), std::string::npos)
        << told;
    EXPECT_EQ(told.find("Change Sample Rate"), std::string::npos) << told;

    ProgressHooks& ph = GetProgressHooks();
    const ProgressHooks saved = ph;
    status_text::realStart = saved.startStatusProgress;
    ph.startStatusProgress = [](int32_t textId, int32_t a, int32_t b, int32_t flag) {
        const int result = status_text::realStart ? status_text::realStart(textId, a, b, flag) : 0;
        if (status_text::shown.empty()) status_text::shown = GetStatusText(GetMainFrame()->StatusBar(), 0);
        return result;
    };
    int k = 0;
    for (int quality : {473, 472}) {
        SCOPED_TRACE(quality);
        status_text::shown.clear();
        const std::string stem = "s" + std::to_string(k++);
        qortest::Sox("-n -r 44100 -b 16 -c 2 " + qortest::Quote(dir.File(stem + ".wav")) + " synth 1 sine 1000 vol 0.5");
        ProjektInfo* w =
            qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(dir.File(stem + ".wav")), false, qortest::OpenWindow::Newest);
        ASSERT_NE(w, nullptr);
        h.AnswerModalWith([&](HWND dlg) {
            Click(dlg, 477);
            Click(dlg, quality);
            Click(dlg, IDOK);
        });
        h.AnswerModalKey(VK_RETURN);
        Command(33310);
        EXPECT_NE(FindProjekt((stem + "_48KHz.HDP").c_str(), 1, 0, w->pi_Folder), nullptr);
        EXPECT_EQ(status_text::shown, "Resampling");
    }
    ph = saved;
}

// An 8-bit project is refused before the dialog; the project's own name sends the
// user back to the file dialog; an existing file is overwritten only when asked.
TEST_F(ChangeSampleRateEndToEnd, RefusalsAndNames) {
    auto open = [&](const std::string& name, int bits) {
        const std::string file = dir.File(name);
        qortest::Sox("-n -r 44100 -b " + std::to_string(bits) + " -c 2 " + qortest::Quote(file) +
                     " synth 1 sine 1000 vol 0.4");
        return qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
    };
    auto texts = [&] {
        std::string all;
        for (const auto& m : h.Modals()) all += m.title + "|" + m.text + "\n";
        return all;
    };
    auto pick48 = [&] {
        h.AnswerModalWith([&](HWND dlg) {
            Click(dlg, 477);
            Click(dlg, IDOK);
        });
    };

    // 8 bits: the message, no dialog.
    ProjektInfo* eight = open("b.wav", 8);
    ASSERT_NE(eight, nullptr);
    Command(33310);
    EXPECT_NE(texts().find("only available with 16-bit-projects"), std::string::npos) << texts();
    EXPECT_EQ(texts().find("Change Sample Rate"), std::string::npos) << texts();
    EXPECT_EQ(FindProjekt("b_48KHz.HDP", 1, 0, eight->pi_Folder), nullptr);

    // The project's own name: message 1564, then the file dialog again.
    ProjektInfo* own = open("o.wav", 16);
    ASSERT_NE(own, nullptr);
    pick48();
    h.AnswerFileDialog("o.HDP");
    h.AnswerModalKey(VK_RETURN);
    h.AnswerFileDialog("o_new.HDP");
    Command(33310);
    EXPECT_NE(texts().find("same path and file name"), std::string::npos) << texts();
    ProjektInfo* renamed = FindProjekt("o_new.HDP", 1, 0, own->pi_Folder);
    ASSERT_NE(renamed, nullptr);
    EXPECT_EQ(renamed->pi_SampleRate, 48000);
    EXPECT_EQ(renamed->pi_Window, nullptr);  // the menu command opens no window for it

    // An existing file: "Overwrite" replaces it with the converted project.
    ProjektInfo* e = open("e.wav", 16);
    ASSERT_NE(e, nullptr);
    qortest::Sox("-n -r 8000 -b 16 -c 1 " + qortest::Quote(dir.File("e_48KHz.WAV")) + " synth 0.1 sine 300");
    pick48();
    h.AnswerModalKey(VK_RETURN);  // the proposed name
    h.AnswerModalKey(VK_RETURN);  // "Overwrite"
    Command(33310);
    EXPECT_NE(texts().find("already exists"), std::string::npos) << texts();
    ProjektInfo* over = FindProjekt("e_48KHz.HDP", 1, 0, e->pi_Folder);
    ASSERT_NE(over, nullptr);
    EXPECT_EQ(qortest::Shell("soxi -r " + qortest::Quote(FileOf(over)) + " 2>/dev/null"), "48000\n");
    EXPECT_EQ(qortest::Shell("soxi -c " + qortest::Quote(FileOf(over)) + " 2>/dev/null"), "2\n");

    // The window's own command gives the new project a window.
    ProjektInfo* win = open("w.wav", 16);
    ASSERT_NE(win, nullptr);
    h.AnswerModalWith([&](HWND dlg) {
        Click(dlg, 479);
        Click(dlg, IDOK);
    });
    h.AnswerModalKey(VK_RETURN);
    Command(1563);
    ProjektInfo* shown = FindProjekt("w_32KHz.HDP", 1, 0, win->pi_Folder);
    ASSERT_NE(shown, nullptr);
    EXPECT_NE(shown->pi_Window, nullptr);
    EXPECT_EQ(shown->pi_SampleRate, 32000);

    // A RAM project's conversion is a RAM project named ".RAP".
    std::string folder = plat::os::ToWindowsPath(dir.Path());
    if (folder.back() != '\\') folder += '\\';
    ProjektRequest ram{};
    ram.pr_Sample.sr_Length = 44100;
    ram.pr_Sample.sr_Bits = 16;
    ram.pr_Sample.sr_Flags = SF_RAM;
    ram.pr_Sample.sr_Tracks = 1;
    ram.pr_Sample.sr_Kind = 1;
    ram.pr_Sample.sr_Name = "mem.RAP";
    ram.pr_Sample.sr_Folder = folder.c_str();
    ram.pr_SampleRate = 44100;
    ProjektInfo* mem = CreateProjekt(&ram);
    ASSERT_NE(mem, nullptr);
    ShowProjektWindow(mem, 1);
    ActivateProjekt(mem, 1);
    h.Pump();
    pick48();
    h.AnswerModalKey(VK_RETURN);  // the proposed name
    Command(33310);
    ProjektInfo* memNew = FindProjekt("mem_48KHz.RAP", 1, 0, mem->pi_Folder);
    ASSERT_NE(memNew, nullptr);
    EXPECT_EQ(memNew->pi_SampleRate, 48000);
    EXPECT_EQ(memNew->pi_Length, 48000);
    EXPECT_EQ(HeadOf<SampleInfo>(&memNew->pi_TrackList)->si_Flags & 3u, static_cast<uint32_t>(SF_RAM));

    // Whatever is typed for the rate converts within 1000..192000 Hz.
    const struct {
        const char* typed;
        int rate;
    } typed[] = {{"abc", 1000}, {"-5", 1000}, {"99999999999", 192000}};
    int k = 0;
    for (const auto& t : typed) {
        SCOPED_TRACE(t.typed);
        const std::string stem = "g" + std::to_string(k++);
        ProjektInfo* g = open(stem + ".wav", 16);
        ASSERT_NE(g, nullptr);
        h.AnswerModalWith([&](HWND dlg) {
            SetWindowText(GetDlgItem(dlg, 475), t.typed);
            h.Pump();
            Click(dlg, IDOK);
        });
        h.AnswerModalKey(VK_RETURN);
        Command(33310);
        ProjektInfo* n = FindProjekt((stem + "_" + std::to_string(t.rate / 1000) + "KHz.HDP").c_str(), 1, 0, g->pi_Folder);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->pi_SampleRate, t.rate);
        EXPECT_EQ(qortest::Shell("soxi -r " + qortest::Quote(FileOf(n)) + " 2>/dev/null"), std::to_string(t.rate) + "\n");
    }

    // Rates outside 1000..192000 Hz: a 500 Hz file is refused when it is opened,
    // with a message naming the file and the rate; a 250 kHz file opens, and the
    // command refuses it before the dialog with a message naming the project
    // and the rate (nothing divides by it).
    const struct {
        int rate;
        bool opens;
        std::string told;
    } bad[] = {{500, false, "r500.wav:\nunsupported sample rate 500 Hz"},
               {250000, true, "The project r250000.HDP has an unusable sample rate (250000 Hz)."}};
    for (const auto& b : bad) {
        SCOPED_TRACE(b.rate);
        const std::string name = "r" + std::to_string(b.rate) + ".wav";
        qortest::Sox("-n -r " + std::to_string(b.rate) + " -b 16 -c 2 " + qortest::Quote(dir.File(name)) +
                     " synth 0.5 sine 100 vol 0.4");
        const size_t before = h.Modals().size();
        const size_t windows = MdiChildren(GetMainFrameClient()).size();
        ProjektInfo* r =
            qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(dir.File(name)), false, qortest::OpenWindow::Newest);
        EXPECT_EQ(MdiChildren(GetMainFrameClient()).size(), windows + (b.opens ? 1 : 0));
        if (b.opens) {
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->pi_SampleRate, b.rate);
            Command(33310);
        }
        std::string told;
        for (size_t i = before; i < h.Modals().size(); ++i) told += h.Modals()[i].title + "|" + h.Modals()[i].text + "\n";
        EXPECT_NE(told.find(b.told), std::string::npos) << told;
        EXPECT_EQ(told.find("Change Sample Rate"), std::string::npos) << told;
    }

    // The project's own rate: the pointer converters ("Standard", "High") make a
    // filtered copy of the same length at that rate; the polyphase converter makes
    // nothing, and says nothing.
    const struct {
        int quality;
        bool copy;
    } same[] = {{471, true}, {472, true}, {473, false}};
    for (const auto& c : same) {
        SCOPED_TRACE(c.quality);
        const std::string stem = "same" + std::to_string(c.quality);
        ProjektInfo* s = open(stem + ".wav", 16);
        ASSERT_NE(s, nullptr);
        const size_t before = h.Modals().size();
        h.AnswerModalWith([&](HWND dlg) {
            Click(dlg, 478);  // 44.1 kHz
            Click(dlg, c.quality);
            Click(dlg, IDOK);
        });
        h.AnswerModalKey(VK_RETURN);  // the proposed name
        Command(33310);
        EXPECT_EQ(h.Modals().size(), before + 2) << texts();
        ProjektInfo* n = FindProjekt((stem + "_44KHz.HDP").c_str(), 1, 0, s->pi_Folder);
        EXPECT_EQ(n != nullptr, c.copy);
        if (!n) continue;
        EXPECT_EQ(n->pi_SampleRate, 44100);
        EXPECT_EQ(n->pi_Length, s->pi_Length);
        EXPECT_EQ(qortest::Shell("soxi -s " + qortest::Quote(FileOf(n)) + " 2>/dev/null"), std::to_string(s->pi_Length) + "\n");
    }
}

// A one-track view: its wave is converted under the shown wave's name with a
// number, the new wave takes the place of the view's object at position 0, and
// the view runs at the new rate with its markers on the new timeline. The new
// wave equals sox's conversion.
TEST_F(ChangeSampleRateEndToEnd, AViewTakesTheConvertedWaveInItsObjectsPlace) {
    const std::string file = dir.File("v.wav");
    qortest::Sox("-n -r 44100 -b 16 -c 2 " + qortest::Quote(file) + " synth 3 sine 1000 sine 5000 vol 0.4");
    const std::vector<int16_t> want = Samples(file, "rate -v 48000");
    ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
    ASSERT_NE(w, nullptr);
    ProjektInfo* v = nullptr;
    ASSERT_EQ(ToggleWaveVirtualView(w, 1, &v, 0), 1);
    ASSERT_NE(v, nullptr);
    h.Pump();
    if (!v->pi_Window) ASSERT_NE(OpenProjectWindowFor(v), nullptr);
    h.Pump();
    for (HWND k : MdiChildren(GetMainFrameClient()))
        if (reinterpret_cast<ProjektInfo*>(GetProp(k, "QorProject")) == v)
            SendMessage(GetMainFrameClient(), WM_MDIACTIVATE, reinterpret_cast<WPARAM>(k), 0);
    h.Pump();
    ASSERT_TRUE(IsWaveView(v));
    const int64_t length = v->pi_Length;
    // What a process works on: a wave project's marked range; the view's first
    // selected object (0 with none selected) and its wave's rate.
    {
        const RangeInfo kept = w->pi_RangeInfo;
        w->pi_RangeInfo.ri_Left = 5000, w->pi_RangeInfo.ri_Right = 1000;
        EXPECT_EQ(GetProcessLength(w), 4000);
        EXPECT_EQ(GetProcessSampleRate(w), 44100);
        w->pi_RangeInfo = kept;
        PlayListEntry* only = HeadOf<PlayListEntry>(&HeadOf<SampleInfo>(&v->pi_TrackList)->si_ObjectList);
        ASSERT_NE(only, nullptr);
        const int32_t flags = only->ple_Flags;
        only->ple_Flags &= ~PLE_SELECTED;
        EXPECT_EQ(GetProcessLength(v), 0);
        only->ple_Flags |= PLE_SELECTED;
        EXPECT_EQ(GetProcessLength(v), only->ple_EndZeit - only->ple_StartZeit);
        EXPECT_EQ(GetProcessLength(v), length);
        EXPECT_EQ(GetProcessSampleRate(v), 44100);
        only->ple_Flags = flags;
    }
    MarkerListEntry* mark = CreateMarkerListEntry(__FILE__, __LINE__);
    ASSERT_NE(mark, nullptr);
    mark->mle_Start = mark->mle_End = 22050;
    AddTail(&v->pi_MarkerLists[0], &mark->node, &v->pi_MarkerCounts[0]);
    v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 0;
    h.AnswerModalWith([&](HWND dlg) {
        Click(dlg, 477);  // 48 kHz
        Click(dlg, 473);  // "Very high"
        Click(dlg, IDOK);
    });
    // The window's own command (the view's wave is read-only, so the Offline
    // Effects entry is greyed while the view shows it).
    Command(1563);
    EXPECT_EQ(h.UnansweredModals(), 0);
    ProjektInfo* n = FindProjekt("v0.HDP", 1, 0, w->pi_Folder);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->pi_SampleRate, 48000);
    EXPECT_EQ(v->pi_SampleRate, 48000);
    EXPECT_EQ(GetShownWaveProjekt(v), n);
    EXPECT_EQ(v->pi_Length, n->pi_Length);
    EXPECT_EQ(n->pi_Length, static_cast<int64_t>(static_cast<double>(length) * 48000 / 44100.0));
    MarkerListEntry* moved = HeadOf<MarkerListEntry>(&v->pi_MarkerLists[0]);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->mle_Start, 24000);
    SampleInfo* track = HeadOf<SampleInfo>(&v->pi_TrackList);
    ASSERT_NE(track, nullptr);
    int objects = 0;
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = NextOf(o)) {
        ++objects;
        EXPECT_EQ(o->ple_Source, n);
        EXPECT_EQ(o->ple_StartZeit, 0);
        EXPECT_EQ(o->ple_EndZeit, n->pi_Length);
    }
    EXPECT_EQ(objects, 1);
    const std::vector<int16_t> got = Samples(FileOf(n));
    ASSERT_NEAR(static_cast<double>(got.size()), static_cast<double>(want.size()), 8.0);
    const size_t frames = std::min(got.size(), want.size()) / 2;
    for (int ch = 0; ch < 2; ++ch) {
        double diff = 0;
        size_t m = 0;
        for (size_t f = 2000; f + 2000 < frames; ++f, ++m) {
            const double d = (got[2 * f + ch] - want[2 * f + ch]) / 32768.0;
            diff += d * d;
        }
        EXPECT_LT(10 * std::log10(diff / static_cast<double>(m) + 1e-30), -70.0) << "channel " << ch;
    }
}

// The popup of an arrangement's object ("Effects (destructive)") and the popup of
// a wave project's window ("Effects") offer the command: chosen there, it converts
// the selected object's wave and puts it in the object's place, or converts the
// wave into a new project.
TEST_F(ChangeSampleRateEndToEnd, TheObjectAndWavePopupsOfferTheCommand) {
    // The popup's entry `submenu` (by text) is opened, then the command is chosen in it.
    auto choose = [&](const char* submenu) {
        h.AnswerModalWith([submenu](HWND) {
            HMENU m = CurrentTrackedPopup();
            ASSERT_NE(m, nullptr);
            int at = -1;
            for (int i = 0; i < GetMenuItemCount(m); ++i)
                if (GetMenuString(m, static_cast<UINT>(i), MF_BYPOSITION) == submenu) at = i;
            ASSERT_GE(at, 0) << submenu;
            HMENU sub = GetSubMenu(m, at);
            ASSERT_NE(sub, nullptr);
            ASSERT_GE(qortest::PositionOfCommand(sub, 33310), 0);
            qortest::PickTrackedMenuItem(at);
        });
        h.AnswerModalWith([submenu](HWND) {
            HMENU m = CurrentTrackedPopup();
            ASSERT_NE(m, nullptr);
            HMENU sub = nullptr;
            for (int i = 0; i < GetMenuItemCount(m); ++i)
                if (GetMenuString(m, static_cast<UINT>(i), MF_BYPOSITION) == submenu) sub = GetSubMenu(m, i);
            ASSERT_NE(sub, nullptr);
            EXPECT_EQ(GetMenuState(sub, 33310, MF_BYCOMMAND) & MF_GRAYED, 0u);
            qortest::PickTrackedMenuItem(qortest::PositionOfCommand(sub, 33310));
        });
        h.AnswerModalWith([&](HWND dlg) {
            Click(dlg, 477);  // 48 kHz
            Click(dlg, 473);  // "Very high"
            Click(dlg, IDOK);
        });
        h.AnswerModalKey(VK_RETURN);  // the proposed name
    };
    auto viewOf = [](ProjektInfo* p) { return static_cast<CQor4View*>(p->pi_View)->Handle(); };

    // An object of an arrangement.
    qortest::Sox("-n -r 44100 -b 16 -c 2 " + qortest::Quote(dir.File("in.wav")) + " synth 1 sine 1000 vol 0.5");
    ProjektInfo* made = qortest::EdlTrackProject(dir, "Rate", 44100);
    ASSERT_NE(made, nullptr);
    const std::string folder = plat::os::ToWindowsPath(dir.Path());
    ASSERT_NE(SaveProjektFile(made, folder + "arr.VIP", 1, 0), nullptr);
    DeleteProjekt(made);
    ProjektInfo* v = qortest::OpenFromFileMenu(h, folder + "arr.VIP", false, qortest::OpenWindow::Newest);
    ASSERT_NE(v, nullptr);
    ASSERT_NE(v->pi_View, nullptr);
    SampleInfo* track = HeadOf<SampleInfo>(&v->pi_TrackList);
    ASSERT_NE(track, nullptr);
    PlayListEntry* old = HeadOf<PlayListEntry>(&track->si_ObjectList);
    ASSERT_NE(old, nullptr);
    old->ple_Flags |= PLE_SELECTED;
    choose("Effects (destructive)");
    ShowObjectMenu(v, viewOf(v), 100, 100, old);
    h.Pump();
    EXPECT_EQ(h.UnansweredModals(), 0);
    ProjektInfo* n = FindProjekt("in_48KHz.HDP", 1, 0, v->pi_Folder);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->pi_SampleRate, 48000);
    PlayListEntry* placed = HeadOf<PlayListEntry>(&track->si_ObjectList);
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->ple_Source, n);

    // A wave project's window.
    const std::string file = dir.File("w.wav");
    qortest::Sox("-n -r 44100 -b 16 -c 2 " + qortest::Quote(file) + " synth 1 sine 1000 vol 0.5");
    ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(w->pi_View, nullptr);
    choose("Effects");
    ShowProjectMenu(w, viewOf(w), 100, 100);
    h.Pump();
    EXPECT_EQ(h.UnansweredModals(), 0);
    ProjektInfo* c = FindProjekt("w_48KHz.HDP", 1, 0, w->pi_Folder);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->pi_SampleRate, 48000);
    EXPECT_EQ(c->pi_Length, 48000);
}

// Playback goes on while the dialog is open: the play buffers are refilled as
// the device hands them back (the null device plays in real time, the window
// system's clock follows the wall clock), far past what the first buffers hold.
TEST_F(ChangeSampleRateEndToEnd, PlaybackGoesOnWhileTheDialogIsOpen) {
    const std::string file = dir.File("p.wav");
    qortest::Sox("-n -r 44100 -b 16 -c 2 " + qortest::Quote(file) + " synth 30 sine 1000 vol 0.4");
    ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
    ASSERT_NE(w, nullptr);
    ASSERT_NE(PreLoadPlay(w, 1.0, 1), nullptr);
    StartPlay(w, 0);
    ASSERT_EQ(PlaybackActive, 1);
    int32_t opened = -1, reached = -1;
    bool playing = false;
    h.AnswerModalWith([&](HWND dlg) {
        opened = GetPlayPosition(w);
        const auto t0 = std::chrono::steady_clock::now();
        uint32_t followed = 0;
        while (GetPlayPosition(w) < opened + 4 * 44100 && PlaybackActive) {
            const auto real = static_cast<uint32_t>(
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count());
            if (real > 30000) break;
            if (real > followed) h.Advance(real - followed), followed = real;
            h.Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        reached = GetPlayPosition(w);
        playing = PlaybackActive != 0;
        Click(dlg, IDCANCEL);
    });
    Command(33310);
    StopPlay(1);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_TRUE(playing);
    EXPECT_GE(reached, opened + 4 * 44100) << opened;
}

// Escape while the conversion runs asks twice whether to abort; "Abort" both
// times stops it: the half-made project is gone and the progress window
// "Resampling" was shown.
namespace escape_abort {
bool pressed = false;
std::string opened;
void* (*realOpen)(const char*) = nullptr;
void (*realProgress)(int32_t, const ProgressPart*) = nullptr;
}  // namespace escape_abort

TEST_F(ChangeSampleRateEndToEnd, EscapeAbortsTheConversion) {
    const std::string file = dir.File("x.wav");
    qortest::Sox("-n -r 44100 -b 16 -c 2 " + qortest::Quote(file) + " synth 20 sine 1000 vol 0.4");
    ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
    ASSERT_NE(w, nullptr);
    ProgressHooks& ph = GetProgressHooks();
    const ProgressHooks saved = ph;
    escape_abort::pressed = false;
    escape_abort::opened.clear();
    escape_abort::realOpen = saved.openProgressWindow;
    escape_abort::realProgress = saved.setStatusProgress;
    ph.isForeground = [] { return true; };
    ph.escapeDown = [] { return false; };
    // Escape is pressed once, when the progress reaches the third block.
    ph.setStatusProgress = [](int32_t value, const ProgressPart* part) {
        if (value == 2) escape_abort::pressed = true;
        if (escape_abort::realProgress) escape_abort::realProgress(value, part);
    };
    ph.escapePressedSince = [] { return std::exchange(escape_abort::pressed, false); };
    ph.openProgressWindow = [](const char* text) -> void* {
        escape_abort::opened = text ? text : "";
        return escape_abort::realOpen ? escape_abort::realOpen(text) : nullptr;
    };
    h.AnswerModalWith([&](HWND dlg) {
        Click(dlg, 477);
        Click(dlg, 473);
        Click(dlg, IDOK);
    });
    h.AnswerModalKey(VK_RETURN);  // the proposed name
    h.AnswerModal(IDCANCEL);      // "Abort action ?": Abort
    h.AnswerModal(IDCANCEL);      // and again
    Command(33310);
    ph = saved;
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(escape_abort::opened, "Resampling");
    EXPECT_EQ(FindProjekt("x_48KHz.HDP", 1, 0, w->pi_Folder), nullptr);
    EXPECT_EQ(KeepRunning, 1);
    EXPECT_EQ(AbortPolling, 0);
    std::string asked;
    for (const auto& m : h.Modals()) asked += m.text + "\n";
    EXPECT_NE(asked.find("Abort action ?"), std::string::npos) << asked;
}

// In an arrangement the first selected object's wave is converted: a new object
// over the new wave takes the old one's place and reads the same stretch of
// sound, so the saved project, played by the program, sounds as before: the same
// length, the same 1 kHz, the same level.
TEST_F(ChangeSampleRateEndToEnd, AnObjectsWaveIsConvertedAndTheObjectReplaced) {
    constexpr int32_t kFrames = 3 * 44100;
    qortest::Sox("-n -r 44100 -b 16 -c 2 " + qortest::Quote(dir.File("in.wav")) + " synth 3 sine 1000 vol 0.5");
    ProjektInfo* made = qortest::EdlTrackProject(dir, "Rate", kFrames);
    ASSERT_NE(made, nullptr);
    const std::string folder = plat::os::ToWindowsPath(dir.Path());
    ASSERT_NE(SaveProjektFile(made, folder + "arr.VIP", 1, 0), nullptr);
    DeleteProjekt(made);
    ProjektInfo* v = qortest::OpenFromFileMenu(h, folder + "arr.VIP", false, qortest::OpenWindow::Newest);
    ASSERT_NE(v, nullptr);
    SampleInfo* track = HeadOf<SampleInfo>(&v->pi_TrackList);
    ASSERT_NE(track, nullptr);
    PlayListEntry* old = HeadOf<PlayListEntry>(&track->si_ObjectList);
    ASSERT_NE(old, nullptr);
    old->ple_Flags |= PLE_SELECTED;
    const int32_t start = old->ple_StartZeit, end = old->ple_EndZeit;
    h.AnswerModalWith([&](HWND dlg) {
        Click(dlg, 477);  // 48 kHz
        Click(dlg, 473);  // "Very high"
        Click(dlg, IDOK);
    });
    h.AnswerModalKey(VK_RETURN);  // the proposed name
    Command(33310);
    EXPECT_EQ(h.UnansweredModals(), 0);
    ProjektInfo* n = FindProjekt("in_48KHz.HDP", 1, 0, v->pi_Folder);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->pi_SampleRate, 48000);
    int objects = 0;
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = NextOf(o)) {
        ++objects;
        EXPECT_EQ(o->ple_Source, n);
        EXPECT_EQ(o->ple_StartZeit, start);
        // The end stays within the new wave as the stretch factor reads it.
        EXPECT_NEAR(o->ple_EndZeit, end, 1);
        EXPECT_FLOAT_EQ(o->ple_Stretch, 48000.0f / 44100.0f);
    }
    EXPECT_EQ(objects, 1);
    EXPECT_EQ(v->pi_SampleRate, 44100);
    // The object's new wave is sox's very high quality conversion of its file, on
    // both channels (the ends, where the converters start and stop, left out).
    {
        const std::vector<int16_t> want = Samples(dir.File("in.wav"), "rate -v 48000");
        const std::vector<int16_t> got = Samples(FileOf(n));
        EXPECT_EQ(got.size(), 2u * static_cast<size_t>(kFrames * 48000.0 / 44100.0));
        ASSERT_NEAR(static_cast<double>(got.size()), static_cast<double>(want.size()), 8.0);
        const size_t frames = std::min(got.size(), want.size()) / 2;
        for (int ch = 0; ch < 2; ++ch) {
            double diff = 0;
            for (size_t f = 2000; f + 2000 < frames; ++f) {
                const double d = (got[2 * f + ch] - want[2 * f + ch]) / 32768.0;
                diff += d * d;
            }
            EXPECT_LT(10 * std::log10(diff / static_cast<double>(frames - 4000) + 1e-30), -70.0) << "channel " << ch;
        }
    }

    v->pi_Length = std::max<int32_t>(v->pi_Length, kFrames + 44100);
    ASSERT_NE(SaveProjektFile(v, folder + "played.VIP", 1, 0), nullptr);
    const std::string out = dir.File("out.wav");
    const qortest::ProgramRun run = qortest::RunProgram(dir.Path(), dir.File("played.VIP"), out);
    EXPECT_EQ(run.status, 0) << run.log;
    if (qortest::ProgramMissedTheAudioFile(run)) GTEST_SKIP() << run.log;
    const std::vector<float> got = qortest::ReadSamples(out, dir.File("out.raw"));
    size_t first = got.size(), last = 0;
    double e2 = 0;
    for (size_t i = 0; i < got.size() / 2; ++i)
        if (std::fabs(got[2 * i]) > 0.05f) first = std::min(first, i), last = i;
    ASSERT_LT(first, got.size() / 2) << "silent output";
    EXPECT_NEAR(static_cast<double>(last + 1 - first), kFrames, 60.0);
    int32_t crossings = 0;
    for (size_t i = first + 4410; i < last - 4410; ++i) {
        e2 += static_cast<double>(got[2 * i]) * got[2 * i];
        if (got[2 * (i - 1)] < 0.0f && got[2 * i] >= 0.0f) ++crossings;
    }
    const double seconds = static_cast<double>(last - first - 8820) / 44100.0;
    EXPECT_NEAR(crossings / seconds, 1000.0, 5.0);
    // A 0.5 sine has an RMS of 0.3536: within 0.1 dB.
    EXPECT_NEAR(10 * std::log10(e2 / static_cast<double>(last - first - 8820) / 0.125), 0.0, 0.1);
}

}  // namespace

// The program converts rates with its own converters: libsoxr stays with the
// benchmark that compares against it.
TEST(SampleRateConverters, TheProgramDoesNotLinkLibsoxr) {
    const std::string deps = qortest::Shell("ldd " + qortest::Quote(std::string(QOR_BINARY_DIR) + "/Qor8_E") + " 2>&1");
    EXPECT_NE(deps.find("libc.so"), std::string::npos) << deps;
    EXPECT_EQ(deps.find("soxr"), std::string::npos) << deps;
}
