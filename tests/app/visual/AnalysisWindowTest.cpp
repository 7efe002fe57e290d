// The analysis windows through the program: a sox-made 1 kHz sine at -6 dBFS plays on
// the null device, Window > Visualization opens the peak meter, the analysis menu's
// kind commands turn it into the other kinds; the levels and the spectrum peak land
// where the sine puts them, per channel, and the slots keep the open window at exit.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "EndToEndSupport.h"
#include "TrackedMenuSupport.h"
#include "engine/base/AppServices.h"
#include "fxdialogs/FxPresets.h"
#include "view/arrangement/Qor4View.h"
#include "platform/res/Resources.h"
#include "platform/win/frame/Menu.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "app/commands/VisualisationCommands.h"
#include "app/settings/Settings.h"
#include "app/wiring/effects/VisualWiring.h"
#include "audio/play/PlayControl.h"
#include "audio/play/PlaybackThread.h"
#include "engine/base/Progress.h"
#include "fxdialogs/visual/VisuFftDialog.h"
#include "fxdialogs/visual/VisuWindow.h"
#include "fxdialogs/visual/VisualFeed.h"
#include "platform/audio/WaveDevice.h"
#include "platform/gfx/DC.h"
#include "platform/gfx/Objects.h"
#include "platform/gfx/Region.h"
#include "platform/gfx/Surface.h"
#include "platform/os/files/Path.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/frame/Frame.h"
#include "platform/win/windows/Window.h"
#include "view/commands/DynamicMenus.h"

namespace {

namespace pw = plat::win;
namespace pg = plat::gfx;
namespace gfx = plat::gfx;

std::string Caption(pw::HWND w) {
    char text[256] = {};
    pw::GetWindowText(w, text, sizeof text);
    return text;
}

struct AnalysisWindowTest : AppInstanceFixture {
    void SetUp() override {
        AppInstanceFixture::SetUp();
        plat::audio::SelectOutputBackend("null:2");
        ASSERT_TRUE(InitInstance(options));
    }
    // Lets the null device play for a while (it runs on the real clock) while the
    // windows' 30 ms timers run on the harness clock.
    void PlayFor(int ms) {
        for (int t = 0; t < ms; t += 30) {
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            h.Advance(30);
        }
    }
    void Shot(VisuDisplay* d, const char* name) {
        if (const char* shots = std::getenv("QOR_SCREENSHOT_DIR"))
            h.SavePng(d->dialog->Handle(), std::string(shots) + "/" + name, false);
    }
};

TEST_F(AnalysisWindowTest, TheMenuOpensEachKindOnASineAndTheLevelsLandWhereItPutsThem) {
    const std::string wav = dir.File("sine.wav");
    // 20 s: longer than the test plays, so that playback never ends on its own.
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + qortest::Quote(wav) + " synth 20 sine 1000 gain -6.0206"));
    ProjektInfo* pi = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(wav));
    ASSERT_NE(pi, nullptr);
    Command(102);  // Playback > Play Once
    ASSERT_NE(PlaybackActive, 0);
    EXPECT_TRUE(VisualisationWindows(true).empty());
    Command(33275);  // Window > Visualization
    ASSERT_EQ(VisualisationWindows(true).size(), 1u);
    VisuDisplay* d = VisualisationWindows(true)[0];
    ASSERT_NE(d->dialog, nullptr);
    EXPECT_EQ(Caption(d->dialog->Handle()), "Peakmeter (Master)");
    // The device's buffers hold about three seconds ahead of what is heard; the meter
    // shows what is heard.
    PlayFor(4500);
    ASSERT_TRUE(d->haveData) << "the peak meter got no data while playing";
    for (int c = 0; c < 2; ++c) {
        EXPECT_NEAR(20 * std::log10(d->bars[static_cast<size_t>(c)].slot[7]), -6.02, 0.05) << "channel " << c;
        EXPECT_NEAR(20 * std::log10(d->bars[static_cast<size_t>(c)].slot[0]), -6.02, 1.0) << "channel " << c;
    }
    Shot(d, "analysis-peakmeter.png");

    // The analysis menu's Spectroscope on the current window; its FFT of 2048 points at
    // 44.1 kHz puts 1 kHz in bin 46 (46.4), and the band holding 1 kHz is the loudest.
    Command(33711);
    ASSERT_EQ(d->settings.type, 3);
    EXPECT_EQ(Caption(d->dialog->Handle()), "Spectroscope (Master)");
    PlayFor(800);
    auto* fft = dynamic_cast<VisuAnalFft*>(d->analyzer);
    ASSERT_NE(fft, nullptr);
    const float* spec = fft->Accumulator();
    int peak = 1;
    for (int k = 1; k <= 1024; ++k)
        if (spec[static_cast<size_t>(k)] > spec[static_cast<size_t>(peak)]) peak = k;
    EXPECT_EQ(peak, 46);
    size_t loudest = 0;
    for (size_t b = 0; b < d->bars.size(); ++b)
        if (d->bars[b].slot[0] > d->bars[loudest].slot[0]) loudest = b;
    // Each band starts at its lower edge; the first at 40 Hz.
    EXPECT_FLOAT_EQ(d->bandEdges[0], 40.0f);
    const float hi = loudest + 1 < d->bandEdges.size() ? d->bandEdges[loudest + 1] : 22050.0f;
    EXPECT_LE(d->bandEdges[loudest], 1000.0f + 44100.0f / 2048);
    EXPECT_GE(hi + 44100.0f / 2048, 1000.0f);
    Shot(d, "analysis-spectroscope.png");

    struct Kind {
        unsigned command;
        int kind;
        const char* shot;
    };
    const Kind kinds[] = {{33719, 4, "analysis-spectrogram.png"},  {33708, 0, "analysis-oscilloscope.png"},
                          {33709, 1, "analysis-phase.png"},        {33969, 6, "analysis-correlation.png"},
                          {33970, 7, "analysis-direction.png"},    {33971, 8, "analysis-bitmeter.png"},
                          {33984, 9, "analysis-tuner.png"}};
    for (const Kind& k : kinds) {
        Command(k.command);
        ASSERT_EQ(d->settings.type, k.kind);
        PlayFor(k.kind == 9 ? 1200 : 600);
        EXPECT_TRUE(d->haveData) << "kind " << k.kind;
        Shot(d, k.shot);
    }
    // The last three read what the sine is: the same on both sides, 16 bits, B5.
    // The engine's reading: B (two semitones above A) in the octave above A 440, 21 cents sharp.
    EXPECT_EQ(d->tuner.note, 2) << "1 kHz is B5 (988 Hz) plus 21 cents";
    EXPECT_EQ(d->tuner.note2, 4);
    EXPECT_NEAR(d->tuner.cents, 21, 3);

    // Window > Visualization again closes it; the slot keeps the open window's kind with bit 0x1.
    Command(33275);
    EXPECT_TRUE(VisualisationWindows(true).empty());
    EXPECT_EQ(GetSettings().OutputSlots[0].OsciFlags & 0x1u, 0x1u);
    EXPECT_EQ(GetSettings().OutputSlots[0].OsciType, 9);
    Command(32958);
}

// A slot stored with bit 0x1 at the last exit reopens its window in place at start-up;
// a slot without it stays closed.
TEST_F(AnalysisWindowTest, OpenSlotsReopenInPlace) {
    SettingsRecord& s = GetSettings();
    s.VisualisationEnabled = 1;
    s.OutputSlots[0].OsciType = 3;
    s.OutputSlots[0].OsciFlags = 0x10001B;
    s.OutputSlots[0].Left = 40, s.OutputSlots[0].Top = 60, s.OutputSlots[0].Right = 440, s.OutputSlots[0].Bottom = 260;
    s.OutputSlots[1].OsciType = 9;
    s.OutputSlots[1].OsciFlags = 0xA;
    ReopenVisualisations();
    h.Pump();
    ASSERT_EQ(VisualisationWindows(true).size(), 1u);
    VisuDisplay* d = VisualisationWindows(true)[0];
    EXPECT_EQ(d->settings.type, 3);
    EXPECT_EQ(Caption(d->dialog->Handle()), "Spectroscope (Master)");
    pw::RECT r{};
    pw::GetWindowRect(d->dialog->Handle(), &r);
    EXPECT_EQ(r.left, 40);
    EXPECT_EQ(r.top, 60);
    EXPECT_EQ(r.right - r.left, 400);
    EXPECT_EQ(r.bottom - r.top, 200);
    Command(33275);
    EXPECT_TRUE(VisualisationWindows(true).empty());
}

// A stored rectangle reaching out of the desktop is fitted to it on the first show: a
// bottom below moves it up, a right edge beyond moves it left, a left edge before the
// desktop becomes its left; the slot keeps what the window got.
TEST_F(AnalysisWindowTest, AStoredRectangleIsFittedToTheDesktopOnTheFirstShow) {
    const int32_t W = pw::GetSystemMetrics(pw::SM_CXSCREEN), H = pw::GetSystemMetrics(pw::SM_CYSCREEN);
    ASSERT_GT(W, 600);
    ASSERT_GT(H, 400);
    struct Case {
        int32_t stored[4], shown[4];
    };
    const Case cases[] = {
        {{40, H - 100, 440, H + 100}, {40, H - 200, 440, H}},
        {{W - 100, 60, W + 300, 260}, {W - 400, 60, W, 260}},
        {{-50, 60, 350, 260}, {0, 60, 350, 260}},
        {{40, -30, 440, 170}, {40, 0, 440, 170}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored[0]);
        SettingsRecord& s = GetSettings();
        s.VisualisationEnabled = 1;
        s.OutputSlots[0].OsciType = 3;
        s.OutputSlots[0].OsciFlags = 0x10001B;
        s.OutputSlots[0].Left = c.stored[0], s.OutputSlots[0].Top = c.stored[1];
        s.OutputSlots[0].Right = c.stored[2], s.OutputSlots[0].Bottom = c.stored[3];
        s.OutputSlots[1].OsciType = 9;
        s.OutputSlots[1].OsciFlags = 0xA;
        ReopenVisualisations();
        h.Pump();
        ASSERT_EQ(VisualisationWindows(true).size(), 1u);
        VisuDisplay* d = VisualisationWindows(true)[0];
        pw::RECT r{};
        pw::GetWindowRect(d->dialog->Handle(), &r);
        EXPECT_EQ((std::vector<int32_t>{r.left, r.top, r.right, r.bottom}),
                  (std::vector<int32_t>(c.shown, c.shown + 4)));
        EXPECT_EQ((std::vector<int32_t>(d->settings.window, d->settings.window + 4)),
                  (std::vector<int32_t>(c.shown, c.shown + 4)));
        Command(33275);
        EXPECT_TRUE(VisualisationWindows(true).empty());
    }
}

// The analysis menu's "FFT parameters..." on a spectrogram: the overlap's up arrow wraps
// 50 to 0, "Test" shows a new size on the window at once, "Cancel" puts the old one back;
// "OK" keeps the chosen window function.
TEST_F(AnalysisWindowTest, FftParametersDialogTestCancelAndOk) {
    Command(33275);
    ASSERT_EQ(VisualisationWindows(true).size(), 1u);
    VisuDisplay* d = VisualisationWindows(true)[0];
    Command(33719);
    ASSERT_EQ(d->settings.type, 4);
    ASSERT_EQ(d->settings.fftOverlap, 50);
    std::string overlapAfterUp;
    int32_t sizeDuringTest = 0;
    h.AnswerModalWith([&](pw::HWND dlg) {
        pw::EnableWindow(pw::GetDlgItem(dlg, 189), true);  // "Test" needs playback: enabled here
        pw::SendMessage(dlg, pw::WM_VSCROLL, pw::SB_LINEUP, reinterpret_cast<pw::LPARAM>(pw::GetDlgItem(dlg, 687)));
        overlapAfterUp = pw::GetDlgItemString(dlg, 3941);
        pw::SendMessage(pw::GetDlgItem(dlg, 3940), pw::CB_SETCURSEL, 5, 0);  // 8192
        pw::SendMessage(dlg, pw::WM_COMMAND, 189, 0);
        sizeDuringTest = d->settings.fftSize;
        pw::SendMessage(dlg, pw::WM_COMMAND, 2, 0);
    });
    Command(33958);
    EXPECT_EQ(overlapAfterUp, "0 %");
    EXPECT_EQ(sizeDuringTest, 8192);
    EXPECT_EQ(d->settings.fftSize, 2048) << "Cancel after Test restores";
    EXPECT_EQ(d->settings.fftOverlap, 50);
    h.AnswerModalWith([&](pw::HWND dlg) {
        pw::SendMessage(pw::GetDlgItem(dlg, 484), pw::CB_SETCURSEL, 4, 0);  // Hamming
        pw::SendMessage(dlg, pw::WM_COMMAND, 1, 0);
    });
    Command(33958);
    EXPECT_EQ(d->settings.fftWindow, 3);
    EXPECT_EQ(d->settings.fftSize, 2048);
    if (const char* shots = std::getenv("QOR_SCREENSHOT_DIR")) {
        h.AnswerModalWith([&](pw::HWND dlg) {
            h.SavePng(dlg, std::string(shots) + "/analysis-fft-parameters.png", false);
            pw::SendMessage(dlg, pw::WM_COMMAND, 2, 0);
        });
        Command(33958);
    }
    Command(33275);
}

// The analysis menu of a window lists the preset folder's setups under "Setup" and its
// palettes under "Colors": "Save Setup..." writes a spectrogram's setup, the window
// turned back into a peak meter takes it again from the list, and a palette chosen from
// the list colours its levels; a damaged setup is refused with a message naming it.
TEST_F(AnalysisWindowTest, TheMenuListsSetupsAndPalettesOfThePresetFolder) {
    const std::string programFolder = dir.File("program");
    SetFxPresetProgramFolder(plat::os::ToWindowsPath(programFolder) + "\\");
    std::filesystem::create_directories(programFolder + "/fx-preset");
    {
        std::ofstream pal(programFolder + "/fx-preset/Warm.pal", std::ios::binary);
        pal << "250 0 0\r\n0 250 0\r\n0 0 250\r\n";
    }
    Command(33275);
    ASSERT_EQ(VisualisationWindows(true).size(), 1u);
    VisuDisplay* d = VisualisationWindows(true)[0];
    Command(33719);
    ASSERT_EQ(d->settings.type, 4);
    h.AnswerFileDialog(plat::os::ToWindowsPath(programFolder + "/fx-preset/Spectro.vis"));
    Command(33860);
    ASSERT_TRUE(std::filesystem::exists(programFolder + "/fx-preset/Spectro.vis"));
    EXPECT_FALSE(std::filesystem::exists(programFolder + "/fx-preset/Spectro.vis.tmp"));
    Command(33710);
    ASSERT_EQ(d->settings.type, 2);

    // Picks an entry of a submenu of the window's menu: the submenu, then the entry by its text.
    auto pick = [&](const char* submenu) {
        pw::HMENU top = plat::res::LoadNamedMenuResource("POPUP_OSZI");
        pw::HMENU menu = pw::GetSubMenu(top, 0);
        int sub = -1;
        for (int i = 0; i < pw::GetMenuItemCount(menu); ++i)
            if (pw::GetMenuString(menu, static_cast<pw::UINT>(i), pw::MF_BYPOSITION) == submenu) sub = i;
        ASSERT_GE(sub, 0) << submenu;
        // The files follow the submenu's own entries: one file of each kind here.
        const int file = pw::GetMenuItemCount(pw::GetSubMenu(menu, sub));
        pw::DestroyMenu(top);
        h.AnswerModalWith([sub](pw::HWND) { qortest::PickTrackedMenuItem(sub); });
        h.AnswerModalWith([file](pw::HWND) { qortest::PickTrackedMenuItem(file); });
        h.Click(h.Centre(d->dialog->Handle()), 1);
        h.Pump();
    };
    pick("Setup");
    EXPECT_EQ(d->settings.type, 4) << "the setup file made the window a spectrogram again";
    EXPECT_EQ(d->settings.fftOverlap, 50);
    EXPECT_EQ(Caption(d->dialog->Handle()), "Spectrogram (Master)");
    pick("Colors");
    EXPECT_EQ(d->settings.palette, "Warm");
    // -90..-6 dB: each line reaches 90/84 entries further; the last colour holds the rest.
    ASSERT_EQ(d->levelColors.size(), 256u);
    EXPECT_EQ(d->levelColors[0], 0u);
    EXPECT_EQ(d->levelColors[1], 0x00FA00u);
    EXPECT_EQ(d->levelColors[2], 0xFA0000u);
    EXPECT_EQ(d->levelColors[255], 0xFA0000u);

    // A damaged setup: refused with a message naming the file; the window stays as it was.
    {
        std::ofstream bad(programFolder + "/fx-preset/Spectro.vis", std::ios::binary | std::ios::trunc);
        bad << "[Colors]\r\nOsciGridColor=1\r\n";
    }
    std::vector<std::string> messages;
    auto saved = GetAppHooks().showMessageBox;
    GetAppHooks().showMessageBox = [&](const std::string& text, uint32_t, uint32_t) {
        messages.push_back(text);
        return 1;
    };
    Command(33710);
    pick("Setup");
    GetAppHooks().showMessageBox = saved;
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("Spectro.vis"), std::string::npos) << messages[0];
    EXPECT_NE(messages[0].find("[Factors]"), std::string::npos) << messages[0];
    EXPECT_EQ(d->settings.type, 2);
    Command(33275);
    SetFxPresetProgramFolder("");
}

// "Show peakmeter values" on a tall peak meter of a sine at -6 dBFS: the box above each
// bar shows its maximum, "-6.0", whole in the 10-pixel box (top - 10 to top - 1), as the
// text drawn left-aligned in the small display font into a box of that size shows it.
// (The box's place is the plot's as the display's frame offsets it.)
TEST_F(AnalysisWindowTest, TheValueBoxesShowTheirTextsWhole) {
    const std::string wav = dir.File("sine.wav");
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + qortest::Quote(wav) + " synth 20 sine 1000 gain -6.0206"));
    ProjektInfo* pi = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(wav));
    ASSERT_NE(pi, nullptr);
    Command(102);  // Playback > Play Once
    ASSERT_NE(PlaybackActive, 0);
    Command(33275);  // Window > Visualization: the peak meter
    ASSERT_EQ(VisualisationWindows(true).size(), 1u);
    VisuDisplay* d = VisualisationWindows(true)[0];
    ASSERT_EQ(d->settings.type, 2);
    if (!(d->settings.flags & 0x400)) Command(33836);  // Show peakmeter values
    ASSERT_TRUE(d->settings.flags & 0x400);
    pw::MoveWindow(d->dialog->Handle(), 100, 100, 160, 360, true);
    PlayFor(4500);
    Command(32958);  // stop: the maxima stay
    pw::InvalidateRect(d->dialog->Handle(), nullptr, true);
    h.Advance(100);
    pg::RECT client{};
    pw::GetClientRect(d->dialog->Handle(), &client);
    const pg::RECT plot = d->PlotRect(client);
    ASSERT_GT(plot.bottom - plot.top, plot.right - plot.left) << "the bars stand";
    const gfx::Surface shot = h.Snapshot(d->dialog->Handle());
    const int32_t count = 2, width = (plot.right - plot.left) / count;
    for (int32_t i = 0; i < count; ++i) {
        char text[16];
        std::snprintf(text, sizeof text, "%4.1f", 20.0 * std::log10(d->bars[static_cast<size_t>(i)].slot[7]));
        ASSERT_STREQ(text, "-6.0");
        const int32_t x0 = plot.left + i * width, y0 = plot.top - 10;
        gfx::Surface want(width, 9, pg::RGB(192, 192, 192));
        {
            pg::DC dc(&want, pg::POINT{0, 0}, gfx::Region(pg::RECT{0, 0, width, 9}));
            pg::Font small("MS Sans Serif", -9, pg::FW_NORMAL);
            dc.SelectObject(&small);
            dc.SetBkMode(pg::TRANSPARENT);
            dc.SetTextColor(pg::RGB(15, 15, 15));
            pg::RECT r{0, 0, width, 9};
            dc.DrawText(text, -1, &r, pg::DT_LEFT | pg::DT_SINGLELINE | pg::DT_NOPREFIX);
        }
        // The box as drawn, found within a few pixels of where the plot puts it (the
        // display's frame lies inside the client).
        const auto matches = [&](int32_t dx, int32_t dy) {
            for (int32_t y = 0; y < 9; ++y)
                for (int32_t x = 0; x < width - 4; ++x)
                    if (shot.GetColor(x0 + dx + x, y0 + dy + y) != want.GetColor(x, y)) return false;
            return true;
        };
        bool found = false;
        for (int32_t dy = -4; dy <= 4 && !found; ++dy)
            for (int32_t dx = -4; dx <= 4 && !found; ++dx) found = matches(dx, dy);
        EXPECT_TRUE(found) << "bar " << i;
    }
    Command(33275);
}

// The colour entries of the analysis menu as the main frame offers them for the current
// window: grid, background and the peak and RMS colours for every kind, the signal
// colour for the oscilloscopes and for the spectroscope with linear frequencies.
TEST_F(AnalysisWindowTest, TheColourEntriesAreOfferedByKind) {
    Command(33275);
    ASSERT_EQ(VisualisationWindows(true).size(), 1u);
    VisuDisplay* d = VisualisationWindows(true)[0];
    CMainFrame* frame = GetMainFrame();
    const struct Case {
        uint32_t kindCommand;
        int kind;
        bool logarithmic;  // flag 0x10, kinds 3 and 4
        bool signal;
    } cases[] = {{33708, 0, false, true}, {33709, 1, false, true}, {33710, 2, false, false}, {33711, 3, false, true},
                 {33711, 3, true, false},  {33719, 4, false, false}, {33719, 4, true, false}};
    for (const Case& c : cases) {
        Command(c.kindCommand);
        ASSERT_EQ(d->settings.type, c.kind);
        if (c.kind >= 3 && ((d->settings.flags & 0x10) != 0) != c.logarithmic) Command(33735);
        SCOPED_TRACE("kind " + std::to_string(c.kind) + (c.logarithmic ? ", logarithmic" : ""));
        for (uint32_t id : {32995u, 32996u, 33856u, 33857u, 33858u, 33894u}) EXPECT_TRUE(frame->IsCommandEnabled(id)) << id;
        EXPECT_EQ(frame->IsCommandEnabled(32997), c.signal);
    }
    Command(33275);
}

// The window keeps the phase display square and the tuner three times as wide as high;
// its caption's "Setup" opens the analysis menu, "Reset" clears the levels, and a press
// on "Setup" released off the caption opens nothing.
TEST_F(AnalysisWindowTest, ShapesAndCaptionButtons) {
    Command(33275);
    ASSERT_EQ(VisualisationWindows(true).size(), 1u);
    VisuDisplay* d = VisualisationWindows(true)[0];
    pw::HWND w = d->dialog->Handle();
    auto sizeClient = [&](int32_t cw, int32_t ch) {
        pw::RECT wr{}, cr{};
        pw::GetWindowRect(w, &wr);
        pw::GetClientRect(w, &cr);
        pw::SetWindowPos(w, nullptr, 0, 0, wr.right - wr.left - cr.right + cw, wr.bottom - wr.top - cr.bottom + ch,
                         pw::SWP_NOMOVE | pw::SWP_NOZORDER);
        h.Pump();
        pw::GetClientRect(w, &cr);
        return std::to_string(cr.right) + "x" + std::to_string(cr.bottom);
    };
    struct Case {
        unsigned command;
        int32_t w, h;
        const char* kept;
    };
    for (const Case c : {Case{33709, 300, 200, "250x250"}, Case{33984, 100, 100, "150x50"},
                         Case{33971, 400, 200, "450x150"}, Case{33710, 300, 200, "300x200"}})
        {
        Command(c.command);
        EXPECT_EQ(sizeClient(c.w, c.h), c.kept) << c.command;
    }
    // The caption band lies above the client area; its buttons start at the frame.
    sizeClient(300, 200);
    pw::RECT wr{};
    pw::GetWindowRect(w, &wr);
    pw::POINT origin{0, 0};
    pw::ClientToScreen(w, &origin);
    const pw::POINT setup{origin.x + 16, origin.y - 9}, reset{origin.x + 49, origin.y - 9};
    if (const char* shots = std::getenv("QOR_SCREENSHOT_DIR")) h.SavePng(w, std::string(shots) + "/analysis-caption.png", false);
    // The caption's picture: mostly the buttons' grey face over both buttons, none beyond.
    // The band: inside the 4-pixel sizing frame and one border right of it (system menu),
    // from 1 below the frame to the caption box height 18 + 3 - 7 below the frame.
    const uint32_t style = static_cast<uint32_t>(pw::GetWindowLongPtr(w, pw::GWL_STYLE));
    ASSERT_TRUE(style & pw::WS_THICKFRAME);
    ASSERT_TRUE(style & pw::WS_SYSMENU);
    const int32_t bandTop = 4 + 1, bandBottom = 4 + 18 + 3 - 7, left = 4 + 1;
    const plat::gfx::Surface shot = h.Snapshot(w, false);
    auto face = [&](int32_t x0, int32_t x1) {
        int n = 0;
        for (int32_t x = x0; x < x1; ++x)
            for (int32_t y = bandTop; y < bandBottom; ++y) n += shot.GetColor(x, y) == 0xC0C0C0u;
        return n;
    };
    const int32_t rows = bandBottom - bandTop;
    // Half the inside of each button (within its one-pixel edges) shows the face.
    EXPECT_GT(face(left, left + 32), 30 * (rows - 2) / 2) << "Setup";
    EXPECT_GT(face(left + 33, left + 65), 30 * (rows - 2) / 2) << "Reset";
    EXPECT_EQ(face(left + 65, left + 200), 0);
    EXPECT_EQ(face(left - 1, left), 0) << "the band starts one border inside the frame";
    bool menuShown = false;
    h.AnswerModalWith([&](pw::HWND) {
        menuShown = pw::GetTrackedMenuWindow() != nullptr;
        pw::EndMenu();
    });
    h.Click(setup);
    h.Pump();
    EXPECT_TRUE(menuShown) << "Setup opens the analysis menu";
    menuShown = false;
    h.MouseDown(setup);
    h.MouseUp(pw::POINT{origin.x + 150, origin.y + 100});
    h.Pump();
    EXPECT_FALSE(menuShown) << "released off the button: no menu";
    d->bars[0].slot[7] = 0.5f;
    h.Click(reset);
    h.Pump();
    EXPECT_EQ(d->bars[0].slot[7], 0.0f) << "Reset clears the readouts";
    Command(33275);
}

// The linear spectroscope zooms its frequency axis with the slider below its plot, the
// linear spectrogram with the one beside it; a range under 50 Hz is refused and the
// slider goes back; the logarithmic axes have none.
TEST_F(AnalysisWindowTest, ZoomSlidersSetTheFrequencyRange) {
    Command(33275);
    ASSERT_EQ(VisualisationWindows(true).size(), 1u);
    VisuDisplay* d = VisualisationWindows(true)[0];
    const pw::HWND w = d->dialog->Handle();
    Command(33711);  // Spectroscope
    ASSERT_EQ(d->settings.type, 3);
    if (d->settings.flags & 0x10) Command(33735);  // linear frequencies
    ASSERT_EQ(d->settings.flags & 0x10, 0u);
    pw::InvalidateRect(w, nullptr, false);
    h.Pump();
    const pw::HWND sx = pw::GetDlgItem(w, CVisuDlg::kZoomSliderX), sy = pw::GetDlgItem(w, CVisuDlg::kZoomSliderY);
    ASSERT_NE(sx, nullptr);
    ASSERT_NE(sy, nullptr);
    EXPECT_TRUE(pw::IsWindowVisible(sx));
    EXPECT_FALSE(pw::IsWindowVisible(sy));
    // Below the plot, as wide as it (one more), 10 high.
    pw::RECT sr{};
    const pw::RECT plot = d->PlotRect(d->dialog->DisplayArea());
    pw::GetWindowRect(sx, &sr);
    pw::POINT o{0, 0};
    pw::ClientToScreen(w, &o);
    EXPECT_EQ(sr.left - o.x, plot.left);
    EXPECT_EQ(sr.top - o.y, plot.bottom + 1);
    EXPECT_EQ(sr.right - sr.left, plot.right - plot.left + 1);
    EXPECT_EQ(sr.bottom - sr.top, 10);
    // The slider reports a new selection as it does when dragged.
    ZN_Slider& slider = d->dialog->Slider(true);
    auto report = [&](double lo, double hi) {
        slider.SetRange(lo, hi);
        pw::SendMessage(w, RangeChangedMessage(), 0, reinterpret_cast<pw::LPARAM>(sx));
    };
    report(10, 30);
    EXPECT_FLOAT_EQ(d->settings.rangeXStart, 0.1f);
    EXPECT_FLOAT_EQ(d->settings.rangeXEnd, 0.3f);
    report(50, 50.2);  // 44 Hz
    EXPECT_FLOAT_EQ(d->settings.rangeXStart, 0.1f);
    EXPECT_FLOAT_EQ(d->settings.rangeXEnd, 0.3f);
    double lo = 0, hi = 0;
    slider.GetRange(&lo, &hi);
    EXPECT_NEAR(lo, 10, 1e-4);
    EXPECT_NEAR(hi, 30, 1e-4);
    // The spectrogram: the slider beside the plot, the y range.
    Command(33719);
    ASSERT_EQ(d->settings.type, 4);
    if (d->settings.flags & 0x10) Command(33735);
    pw::InvalidateRect(w, nullptr, false);
    h.Pump();
    EXPECT_FALSE(pw::IsWindowVisible(sx));
    EXPECT_TRUE(pw::IsWindowVisible(sy));
    d->dialog->Slider(false).SetRange(25, 75);
    pw::SendMessage(w, RangeChangedMessage(), 0, reinterpret_cast<pw::LPARAM>(sy));
    EXPECT_FLOAT_EQ(d->settings.rangeYStart, 0.25f);
    EXPECT_FLOAT_EQ(d->settings.rangeYEnd, 0.75f);
    // Logarithmic frequencies: no slider.
    Command(33735);
    ASSERT_NE(d->settings.flags & 0x10, 0u);
    h.Pump();
    EXPECT_FALSE(pw::IsWindowVisible(sx));
    EXPECT_FALSE(pw::IsWindowVisible(sy));
    Command(33275);
}

// '+' and '-' typed in the arrangement zoom the newest analysis window when it is a
// phase display; typed in the phase window itself too.
TEST_F(AnalysisWindowTest, PlusAndMinusZoomThePhaseDisplayFromTheArrangement) {
    const std::string wav = dir.File("short.wav");
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + qortest::Quote(wav) + " synth 1 sine 500"));
    ProjektInfo* pi = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(wav));
    ASSERT_NE(pi, nullptr);
    Command(33275);
    ASSERT_EQ(VisualisationWindows(true).size(), 1u);
    VisuDisplay* d = VisualisationWindows(true)[0];
    Command(33709);
    ASSERT_EQ(d->settings.type, 1);
    auto* view = static_cast<CQor4View*>(pi->pi_View);
    ASSERT_NE(view, nullptr);
    pw::SetFocus(view->Handle());
    h.Key(pw::VK_OEM_PLUS);
    h.Key(pw::VK_OEM_PLUS);
    h.Pump();
    EXPECT_EQ(d->phaseZoom, 2);
    h.Key(pw::VK_OEM_MINUS);
    h.Pump();
    EXPECT_EQ(d->phaseZoom, 1);
    pw::SetFocus(d->dialog->Handle());
    for (int i = 0; i < 5; ++i) h.Key(pw::VK_OEM_PLUS);
    h.Pump();
    EXPECT_EQ(d->phaseZoom, 4);
    Command(33710);
    pw::SetFocus(view->Handle());
    h.Key(pw::VK_OEM_MINUS);
    h.Pump();
    EXPECT_EQ(d->phaseZoom, 4) << "a peak meter takes no zoom keys";
    Command(33275);
}

// The analysis menu's "Audio Device" lists the output devices after "Master"; the one
// chosen becomes the output windows' source and names them, "Master" goes back.
TEST_F(AnalysisWindowTest, AudioDeviceListsTheOutputsAndTheChosenOneNamesTheWindow) {
    Command(33275);
    ASSERT_EQ(VisualisationWindows(true).size(), 1u);
    VisuDisplay* d = VisualisationWindows(true)[0];
    EXPECT_EQ(Caption(d->dialog->Handle()), "Peakmeter (Master)");
    pw::HMENU top = plat::res::LoadNamedMenuResource("POPUP_OSZI");
    pw::HMENU menu = pw::GetSubMenu(top, 0);
    int sub = -1;
    for (int i = 0; i < pw::GetMenuItemCount(menu); ++i)
        if (pw::GetMenuString(menu, static_cast<pw::UINT>(i), pw::MF_BYPOSITION) == "Audio Device") sub = i;
    ASSERT_GE(sub, 0);
    // The menu as the window shows it: "Master", then one entry per output device.
    GetVisuWindowHooks().analysisMenuOpened(menu);
    pw::HMENU devices = pw::GetSubMenu(menu, sub);
    ASSERT_EQ(pw::GetMenuItemCount(devices), 3);
    EXPECT_EQ(pw::GetMenuString(devices, 0, pw::MF_BYPOSITION), "Master");
    EXPECT_EQ(pw::GetMenuString(devices, 1, pw::MF_BYPOSITION).substr(0, 5), " 1.  ");
    EXPECT_EQ(pw::GetMenuString(devices, 2, pw::MF_BYPOSITION).substr(0, 5), " 2.  ");

    auto choose = [&](int entry) {
        h.AnswerModalWith([sub](pw::HWND) { qortest::PickTrackedMenuItem(sub); });
        h.AnswerModalWith([entry](pw::HWND) { qortest::PickTrackedMenuItem(entry); });
        h.Click(h.Centre(d->dialog->Handle()), 1);
        h.Pump();
        h.Advance(30);  // the window's tick names the new source
    };
    choose(2);
    EXPECT_EQ(GetVisualisationSource(), 1);
    EXPECT_EQ(Caption(d->dialog->Handle()), "Peakmeter (Out 2)");
    // The chosen device is marked, the others not, when the menu shows again.
    GetVisuWindowHooks().analysisMenuOpened(menu);
    for (int n = 0; n < 2; ++n) {
        pw::CmdUI ui;
        ui.id = kOutputDeviceFirst + static_cast<uint32_t>(n);
        ui.menu = devices;
        ui.index = n + 1;
        EXPECT_TRUE(VisualisationCommand(ui.id, pw::CN_UPDATE_COMMAND_UI, &ui));
        EXPECT_EQ((pw::GetMenuState(devices, static_cast<pw::UINT>(n + 1), pw::MF_BYPOSITION) & pw::MF_CHECKED) != 0, n == 1);
    }
    pw::DestroyMenu(top);
    choose(0);
    EXPECT_EQ(GetVisualisationSource(), -1);
    EXPECT_EQ(Caption(d->dialog->Handle()), "Peakmeter (Master)");
    Command(33275);
}

}  // namespace

namespace {

// A kind change keeps the window where it stands and gives it the size the new kind
// keeps (its stored or built-in rectangle); a window that stands off the desktop's right
// edge is brought back so that its right edge is the desktop's.
TEST_F(AnalysisWindowTest, AKindChangeTakesTheNewKindsSizeOnTheDesktop) {
    Command(33275);
    ASSERT_EQ(VisualisationWindows(true).size(), 1u);
    VisuDisplay* d = VisualisationWindows(true)[0];
    ASSERT_NE(d->dialog, nullptr);
    const pw::HWND wnd = d->dialog->Handle();
    struct Case {
        uint32_t command;
        int32_t kind;
        int32_t x, y;
    };
    const int32_t deskW = pw::GetSystemMetrics(pw::SM_CXSCREEN);
    const Case cases[] = {{33708, 0, 120, 140}, {33970, 7, 60, 90}, {33711, 3, deskW - 5, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        pw::MoveWindow(wnd, c.x, c.y, 150, 300, true);
        h.Pump();
        VisuSettings want;
        ASSERT_TRUE(InitVisuSettings(&want, c.kind, 0x4));
        const int32_t w = want.window[2] - want.window[0], hh = want.window[3] - want.window[1];
        ASSERT_GT(w, 0);
        Command(c.command);
        h.Pump();
        ASSERT_EQ(d->settings.type, c.kind);
        pw::RECT r{};
        ASSERT_TRUE(pw::GetWindowRect(wnd, &r));
        EXPECT_EQ(r.right - r.left, w);
        EXPECT_EQ(r.bottom - r.top, hh);
        EXPECT_EQ(r.top, c.y);
        // Within 20 pixels of the right edge or beyond it: moved back onto the desktop.
        EXPECT_EQ(r.left, c.x > deskW - 20 ? deskW - w : c.x);
        EXPECT_EQ(d->settings.window[0], r.left);
        EXPECT_EQ(d->settings.window[2], r.right);
    }
    Command(33275);
}

}  // namespace
