// The echo through the program, headless: a sox-made file is opened from the File
// menu and Offline Effects > Echo / Delay / Reverb is answered as a user fills the
// dialog; the file then equals the feedback echo computed here in double precision
// sample by sample. The dialog's own rules (mode limits, BPM, linked mix) and its
// ".ech" presets.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "ScreenshotSupport.h"
#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/EffectPlaySupport.h"
#include "app/OpenFromFileMenu.h"
#include "audio/devices/AudioUnits.h"
#include "engine/base/Progress.h"
#include "edit/destructive/OfflineProcessing.h"
#include "fxdialogs/echo/EchoDialog.h"
#include "fxdialogs/echo/EchoEngine.h"
#include "mixer/effects/MixerEffects.h"
#include "storage/project/LoadSave.h"
#include "platform/os/files/Path.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/backend/Harness.h"
#include "engine/Lists.h"
#include "engine/samples/VPointer.h"
#include "storage/open/OpenProjects.h"

using namespace plat::win;

namespace {

struct EchoOffline : StartedAppFixture {
    std::vector<int16_t> Samples(const std::string& file) {
        return qortest::Samples16(file);
    }
    void Click(HWND dlg, int id) {
        h.Click(h.Centre(GetDlgItem(dlg, id)));
        h.Pump();
        h.Advance(600);
    }
    static std::string Text(HWND dlg, int id) { return GetWindowString(GetDlgItem(dlg, id)); }
    // The dialog keeps its values for the run: an earlier "Link" is undone first.
    void Unlink(HWND dlg) {
        if (IsDlgButtonChecked(dlg, 303) == 1) Click(dlg, 303);
    }
};

// Feedback, 250 ms, level 30 %, wet and dry 100 %: every frame is the input plus
// 0.3 times the delay line one delay back, the line holding input plus echo.
TEST_F(EchoOffline, OfflineEffectsEchoRendersTheFeedbackEcho) {
    struct Case {
        int channels;
        const char* delay;
        const char* level;
    } cases[] = {{2, "250", "30"}, {1, "120.5", "55"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        const std::string file = dir.File("e" + std::to_string(c.channels) + ".wav");
        ASSERT_TRUE(qortest::Sox("-n -r 44100 -b 16 -c " + std::to_string(c.channels) + " " + qortest::Quote(file) +
                                 " synth 0.2 sine 440 sine 660 vol 0.4 pad 0 1.3"));
        const std::vector<int16_t> in = Samples(file);
        ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
        ASSERT_NE(w, nullptr);
        h.AnswerModalWith([&](HWND dlg) {
            Unlink(dlg);
            Click(dlg, 430);  // Feedback
            TypeAndLeave(dlg, 4025, c.delay);
            TypeAndLeave(dlg, 566, c.level);
            TypeAndLeave(dlg, 569, "100");
            TypeAndLeave(dlg, 570, "100");
            Click(dlg, IDOK);
        });
        Command(32919);
        EXPECT_EQ(h.UnansweredModals(), 0);
        const std::vector<int16_t> out = Samples(file);
        ASSERT_EQ(out.size(), in.size());
        // The set delay in frames at the file's rate, as the stereo delay line counts it:
        // 2 x rate x delay values rounded down to even, read delay - 2 values after being
        // written, so the echo comes one frame before the full delay.  A mono file echoes
        // after the same number of frames.
        const int32_t values = static_cast<int32_t>(44100.0f * static_cast<float>(std::atof(c.delay)) * 2.0f * 0.001f);
        const int32_t D = (values & ~1) / 2 - 1;
        EXPECT_NEAR(D, 44100.0 * std::atof(c.delay) * 0.001, 1.5);
        const double f = static_cast<int32_t>(std::atoi(c.level) * 32767 * 0.01 + 0.5) / 32767.0;
        const size_t frames = in.size() / c.channels;
        int worst = 0;
        for (int ch = 0; ch < c.channels; ++ch) {
            std::vector<double> line(frames, 0.0);
            for (size_t n = 0; n < frames; ++n) {
                const double x = in[n * c.channels + ch];
                const double g = n >= static_cast<size_t>(D) ? f * line[n - D] : 0.0;
                line[n] = x + g;
                const double y = std::clamp(x + g, -32768.0, 32767.0);
                worst = std::max(worst, static_cast<int>(std::fabs(y - out[n * c.channels + ch])));
            }
        }
        EXPECT_LE(worst, 1);
        // The first echo is there: the output differs from the input one delay in.
        int moved = 0;
        for (size_t n = static_cast<size_t>(D) * c.channels; n < static_cast<size_t>(D + 4410) * c.channels && n < in.size(); ++n)
            moved = std::max(moved, std::abs(out[n] - in[n]));
        EXPECT_GT(moved, 1000);
    }
}

TEST_F(EchoOffline, DialogModeLimitsBpmAndLinkedMix) {
    const std::string file = dir.File("d.wav");
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -b 16 -c 2 " + qortest::Quote(file) + " synth 0.5 sine 440 vol 0.3"));
    ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
    ASSERT_NE(w, nullptr);
    std::string bpm, delayAfterHall, dryLinked, bpmTyped, delayKept;
    h.AnswerModalWith([&](HWND dlg) {
        Click(dlg, 430);
        TypeAndLeave(dlg, 4025, "700");
        // Passing through the tempo edit keeps the delay the tempo rounds.
        TypeAndLeave(dlg, 566, "30");
        delayKept = Text(dlg, 4025);
        TypeAndLeave(dlg, 4025, "500");
        bpm = Text(dlg, 188);
        TypeAndLeave(dlg, 188, "60");
        bpmTyped = Text(dlg, 4025);
        Click(dlg, 433);  // Hall
        TypeAndLeave(dlg, 4025, "5000");
        Click(dlg, 430);  // back to Feedback
        delayAfterHall = Text(dlg, 4025);
        Click(dlg, 303);  // Link
        HWND wet = GetDlgItem(dlg, 852);
        SendMessage(wet, TBM_SETPOS, 1, 70);
        SendMessage(dlg, WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 70), reinterpret_cast<LPARAM>(wet));
        dryLinked = Text(dlg, 570);
        Click(dlg, IDCANCEL);
    });
    Command(32919);
    EXPECT_EQ(delayKept, "700.00");
    EXPECT_EQ(bpm, "120.00");
    EXPECT_EQ(bpmTyped, "1000.00");
    EXPECT_EQ(delayAfterHall, "2000.00");
    EXPECT_EQ(dryLinked, "30");
}

// "Play / Stop" plays the marked range through the offline record's echo (source
// kind 101) and stops on a second press; the device buffers of that preview carry the
// same feedback echo as the processing, from a silent delay line, on a mono file
// counted in its own frames.
TEST_F(EchoOffline, PlayPreviewsTheEchoedRange) {
    const std::string file = dir.File("p.wav");
    ASSERT_TRUE(qortest::Sox("-n -r 22050 -b 16 -c 1 " + qortest::Quote(file) + " synth 0.1 sine 500 vol 0.4 pad 0 0.3"));
    const std::vector<int16_t> in = Samples(file);
    ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
    ASSERT_NE(w, nullptr);
    w->pi_RangeInfo.ri_Left = 0;
    w->pi_RangeInfo.ri_Right = w->pi_Length;
    bool playing = false, kind101 = false, stopped = false;
    std::vector<int16_t> preview;
    h.AnswerModalWith([&](HWND dlg) {
        Unlink(dlg);
        Click(dlg, 430);
        TypeAndLeave(dlg, 4025, "100");
        TypeAndLeave(dlg, 566, "50");
        TypeAndLeave(dlg, 569, "100");
        TypeAndLeave(dlg, 570, "100");
        Click(dlg, 3);
        playing = PlaybackActive != 0;
        for (int i = 0; i < 128; ++i)
            if (GetAudioOutUnits()[i].pu_State != AOU_CLOSED && GetAudioOutUnits()[i].pu_SourceKind == 101) kind101 = true;
        Click(dlg, 3);  // stops
        stopped = PlaybackActive == 0;
        // The preview's device buffers from the range start, as the output path asks
        // for them, from a silent delay line.
        EchoSettings& e = EchoDialogChannel().echo;
        if (e.buffer) std::memset(e.buffer, 0, static_cast<size_t>(e.bufferSize));
        e.writePosition = 0;
        std::vector<int16_t> block(1024);
        AudioOutUnit u{};
        u.pu_Project = w;
        u.pu_BufferCount = 1;
        u.pu_Channels = 1;
        u.pu_Data[0] = reinterpret_cast<uint8_t*>(block.data());
        u.pu_BufferBytes = static_cast<int32_t>(block.size() * 2);
        u.pu_Frames = static_cast<int32_t>(block.size());
        while (preview.size() < in.size() && RenderEchoPreviewBuffer(&u) == 1) preview.insert(preview.end(), block.begin(), block.end());
        Click(dlg, IDCANCEL);
    });
    Command(32919);
    EXPECT_TRUE(playing);
    EXPECT_TRUE(kind101);
    EXPECT_TRUE(stopped);
    ASSERT_GE(preview.size(), in.size());
    // One value a frame: the echo returns 100 ms (2205 frames) later within one frame.
    const int32_t values = static_cast<int32_t>(22050.0f * 100.0f * 2.0f * 0.001f);
    const size_t D = static_cast<size_t>((values & ~1) / 2 - 1);
    const double f = static_cast<int32_t>(50 * 32767 * 0.01 + 0.5) / 32767.0;
    std::vector<double> line(in.size(), 0.0);
    double worst = 0;
    for (size_t n = 0; n < in.size(); ++n) {
        const double x = in[n], g = n >= D ? f * line[n - D] : 0.0;
        line[n] = x + g;
        worst = std::max(worst, std::fabs(std::clamp(x + g, -32768.0, 32767.0) - preview[n]));
    }
    EXPECT_LE(worst, 1.0);
    for (size_t n = in.size(); n < preview.size(); ++n) ASSERT_EQ(preview[n], 0) << n;
}

TEST_F(EchoOffline, ScreenshotFeedbackAndHall) {
    const std::string file = dir.File("s.wav");
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -b 16 -c 2 " + qortest::Quote(file) + " synth 0.5 sine 440 vol 0.3"));
    ASSERT_NE(qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest), nullptr);
    h.AnswerModalWith([&](HWND dlg) {
        Click(dlg, 431);  // Multi Tap
        TypeAndLeave(dlg, 4025, "700");
        TypeAndLeave(dlg, 566, "60");
        qortest::Screenshot(h, dlg, "echo-111-multitap", qortest::ShotCheck::Drawn);
        Click(dlg, 433);  // Hall
        TypeAndLeave(dlg, 4025, "3000");
        TypeAndLeave(dlg, 569, "40");
        qortest::Screenshot(h, dlg, "echo-111-hall", qortest::ShotCheck::Drawn);
        Click(dlg, IDCANCEL);
    });
    Command(32919);
    EXPECT_EQ(h.UnansweredModals(), 0);
}

TEST_F(EchoOffline, PresetsReadOldAndGarbageFiles) {
    struct Case {
        const char* body;
        int mode, level, wet, dry, flags;
        float delay;
    } cases[] = {
        // An old Hall preset: linked, wet = its decay.
        {"[ECHO]\r\nDelay=3000\r\nFeedback=4\r\nDecay=40\r\nDryMix=0\r\n", 4, 40, 40, 60, 8, 3000.0f},
        // An old Track Delay preset reads as Feedback without dry signal.
        {"[ECHO]\r\nDelay=300\r\nFeedback=3\r\nDecay=50\r\n", 1, 50, 100, 0, 0, 300.0f},
        // Garbage takes the defaults; a delay over 2000 ms is cut in the echo modes.
        {"[ECHO]\r\nDelay=9000\r\nFeedback=x\r\nDecay=abc\r\nWetMix=70\r\nDryMix=20\r\nFlags=2\r\n", 1, 0, 70, 20, 2,
         2000.0f},
    };
    int k = 0;
    for (const Case& c : cases) {
        const std::string path = dir.File("p" + std::to_string(k++) + ".ech");
        qortest::WriteTextFile(path, c.body);
        EchoDialogValues v;
        ASSERT_EQ(ReadEchoPreset(path, &v), 1);
        EXPECT_EQ(v.mode, c.mode) << path;
        EXPECT_EQ(v.level, c.level) << path;
        EXPECT_EQ(v.wet, c.wet) << path;
        EXPECT_EQ(v.dry, c.dry) << path;
        EXPECT_EQ(v.flags, c.flags) << path;
        EXPECT_FLOAT_EQ(v.delay, c.delay) << path;
    }
    // Written and read back.
    EchoDialogValues a;
    a.mode = 4, a.delay = 2500.0f, a.level = 30, a.wet = 35, a.dry = 65, a.flags = 8, a.roomSize = 33, a.damping = 42;
    const std::string path = dir.File("w.ech");
    ASSERT_EQ(WriteEchoPreset(path, a), 1);
    EchoDialogValues b;
    ASSERT_EQ(ReadEchoPreset(path, &b), 1);
    EXPECT_EQ(b.mode, 4);
    EXPECT_FLOAT_EQ(b.delay, 2500.0f);
    EXPECT_EQ(b.wet, 35);
    EXPECT_EQ(b.dry, 65);
    EXPECT_EQ(b.flags, 8);
    EXPECT_FLOAT_EQ(b.roomSize, 33.0f);
    EXPECT_NEAR(b.damping, 42.0f, 1e-4);
    EchoDialogValues none;
    EXPECT_EQ(ReadEchoPreset(dir.File("missing.ech"), &none), 0);
}

}  // namespace

// The mixer strip's echo slot opens the channel's echo dialog with "Bypass": it
// shows the slot switched off; ticking it switches the slot off, clearing it on.
TEST_F(EchoOffline, BypassOfAChannelsEchoSwitchesItsSlot) {
    ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 16 " + qortest::Quote(dir.File("in.wav")) + " synth 0.2 sine 440"));
    ProjektInfo* pi = qortest::EdlTrackProject(dir, "Track", 8820);
    ASSERT_NE(pi, nullptr);
    const std::string path = plat::os::ToWindowsPath(dir.Path()) + "\\echo.VIP";
    ASSERT_TRUE(SaveProjektFile(pi, path, 1, 0));
    DeleteProjekt(pi);
    ProjektInfo* vip = qortest::OpenFromFileMenu(h, path, false, qortest::OpenWindow::Newest);
    ASSERT_NE(vip, nullptr);
    SampleInfo* track = HeadOf<SampleInfo>(&vip->pi_TrackList);
    ASSERT_NE(track, nullptr);
    GetEffectSlotState(vip, track, 39, 1, 0);  // the echo on
    // The work block an offline run leaves behind is given back when the channel's
    // dialog closes.
    ASSERT_NE(AllocEchoBlockBuffer(), nullptr);
    std::vector<int32_t> seen;
    h.AnswerModalWith([&](HWND dlg) {
        seen.push_back(IsWindowVisible(GetDlgItem(dlg, 301)) ? 1 : 0);
        seen.push_back(IsWindowVisible(GetDlgItem(dlg, 4054)) ? 1 : 0);
        seen.push_back(IsDlgButtonChecked(dlg, 301));
        for (int tick : {1, 0}) {
            CheckDlgButton(dlg, 301, tick);
            SendMessage(dlg, WM_COMMAND, MAKEWPARAM(301, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dlg, 301)));
            h.Pump();
            seen.push_back(GetEffectSlotState(vip, track, 39, -2, 0));
        }
        CheckDlgButton(dlg, 301, 1);
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(301, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dlg, 301)));
        SendMessage(dlg, WM_COMMAND, IDOK, 0);
    });
    EditTrackEffectSlot(vip, track, 39, 3, 0);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 0, 0, 0, 1}));
    EXPECT_EQ(GetEffectSlotState(vip, track, 39, -2, 0), 0);
    EXPECT_EQ(EchoWorkBuffer, nullptr);
    // Cancel gives it back as well.
    ASSERT_NE(AllocEchoBlockBuffer(), nullptr);
    h.AnswerModalWith([&](HWND dlg) { SendMessage(dlg, WM_COMMAND, IDCANCEL, 0); });
    EditTrackEffectSlot(vip, track, 39, 3, 0);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(EchoWorkBuffer, nullptr);

    // A channel of a wave project shows "Crossfade"; "Create Copy" stays hidden.
    const std::string w = plat::os::ToWindowsPath(dir.File("in.wav"));
    ProjektInfo* wave = OpenWaveProjectFile(w, 32, w.c_str(), 0);
    ASSERT_NE(wave, nullptr);
    SampleInfo* waveTrack = HeadOf<SampleInfo>(&wave->pi_TrackList);
    ASSERT_NE(waveTrack, nullptr);
    GetEffectSlotState(wave, waveTrack, 39, 1, 0);
    int crossfadeShown = -1, copyShown = -1;
    h.AnswerModalWith([&](HWND dlg) {
        crossfadeShown = IsWindowVisible(GetDlgItem(dlg, 4054)) ? 1 : 0;
        copyShown = IsWindowVisible(GetDlgItem(dlg, 302)) ? 1 : 0;
        SendMessage(dlg, WM_COMMAND, IDCANCEL, 0);
    });
    EditTrackEffectSlot(wave, waveTrack, 39, 3, 0);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(crossfadeShown, 1);
    EXPECT_EQ(copyShown, 0);
}

// The echo graph against the processing: Feedback, 250 ms, level 50 %, dry and wet
// 100 %. In the picture of the graph the direct signal is a bar of the half height
// at the time axis' start and the echoes are bars one delay apart; a 5 ms burst
// processed by OK comes out with its echoes where the bars stand (the delay read
// from the picture's second grid, in the graph's whole-pixel steps) and as high,
// relative to the direct signal, as the bars are relative to the direct bar.
TEST_F(EchoOffline, TheEchoGraphShowsTheEchoesOkWrites) {
    const std::string file = dir.File("burst.wav");
    ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -b 16 -c 2 " + qortest::Quote(file) +
                             " synth 0.005 sine 1000 vol 0.5 pad 0 1.2"));
    const std::vector<int16_t> in = Samples(file);
    ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
    ASSERT_NE(w, nullptr);
    std::vector<int> barX, barHeight;
    int second = 0, left = -1;
    h.AnswerModalWith([&](HWND dlg) {
        Unlink(dlg);
        Click(dlg, 430);  // Feedback
        TypeAndLeave(dlg, 4025, "250");
        TypeAndLeave(dlg, 566, "50");
        TypeAndLeave(dlg, 569, "100");
        TypeAndLeave(dlg, 570, "100");
        h.Paint();
        const plat::gfx::Surface s = h.Snapshot(GetDlgItem(dlg, 848), true);
        const plat::gfx::COLORREF red = plat::gfx::RGB(255, 23, 23), grid = plat::gfx::RGB(66, 93, 140);
        // Each column's red run: a bar.
        for (int x = 0; x < s.Width(); ++x) {
            int n = 0;
            for (int y = 0; y < s.Height(); ++y) n += s.GetColor(x, y) == red;
            if (n > 0) barX.push_back(x), barHeight.push_back(n);
        }
        // The time axis' start (the direct bar's first column) and its one-second grid line.
        if (!barX.empty()) left = barX[0];
        const int probe = s.Height() / 3;
        for (int x = left + 3; left >= 0 && x < s.Width() && !second; ++x)
            if (s.GetColor(x, probe) == grid) second = x - left;
        Click(dlg, IDOK);
    });
    Command(32919);
    EXPECT_EQ(h.UnansweredModals(), 0);
    ASSERT_GE(barX.size(), 6u);
    ASSERT_GT(second, 0);
    // The direct signal: two columns of the full half height.
    EXPECT_EQ(barX[1], left + 1);
    EXPECT_EQ(barHeight[0], barHeight[1]);
    const double direct = barHeight[0];
    const std::vector<int16_t> out = Samples(file);
    ASSERT_EQ(out.size(), in.size());
    auto peak = [&](size_t from, size_t to, int c) {
        int p = 0;
        for (size_t n = from; n < to && 2 * n + 1 < out.size(); ++n) p = std::max(p, std::abs(int{out[2 * n + c]}));
        return p;
    };
    const size_t delay = static_cast<size_t>(44100 * 0.25);
    for (int c = 0; c < 2; ++c) {
        const double burst = peak(0, 400, c);
        ASSERT_GT(burst, 10000);
        for (size_t k = 1; k <= 4 && k + 1 < barX.size(); ++k) {
            SCOPED_TRACE("echo " + std::to_string(k) + ", channel " + std::to_string(c));
            // Where the processing put echo k: its first loud frame.
            size_t at = k * delay - 400;
            const int loud = peak(k * delay - 400, k * delay + 400, c) / 2;
            while (at < k * delay + 400 && std::abs(int{out[2 * at + c]}) < loud) ++at;
            // The graph steps by whole pixels: each echo one delay's pixels (rounded down) on.
            const double seconds = (static_cast<double>(at) - 11) / 44100.0 / k;  // the burst's crest is 11 frames in
            EXPECT_EQ(barX[k + 1] - left, static_cast<int>(k * std::floor(seconds * second + 1e-6)));
            EXPECT_NEAR(barHeight[k + 1], peak(k * delay - 400, k * delay + 400, c) / burst * direct, 1.5);
        }
    }
}
