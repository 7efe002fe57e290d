// The SMPTE generator through the program: Tools > SMPTE Generator... in a
// document, answered in its dialog and file dialog, writes a mono 16-bit wave
// file of longitudinal time code that a biphase-mark decoder written here reads
// back frame by frame from 00:00:00:00; a rate of 0 is refused.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "ScreenshotSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "engine/timeline/SmpteTimeCode.h"
#include "platform/win/controls/Controls.h"
#include "fxdialogs/SmpteGenerator.h"
#include "platform/os/files/Path.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Window.h"

namespace qortest {
namespace {

using namespace plat::win;

// Decodes biphase-mark time code: the intervals between level changes are half
// bits (two make a 1) or whole bits (a 0); a frame ends with the sync word
// 0011 1111 1111 1101, and its first 64 bits hold the BCD time.
std::vector<std::array<int, 4>> DecodeLtc(const std::vector<float>& x, double samplesPerBit) {
    std::vector<int64_t> edges{0};
    for (size_t i = 1; i < x.size(); ++i)
        if ((x[i] > 0) != (x[i - 1] > 0)) edges.push_back(static_cast<int64_t>(i));
    edges.push_back(static_cast<int64_t>(x.size()));  // the signal ends on a bit boundary
    std::vector<int> bits;
    for (size_t k = 1; k < edges.size(); ++k) {
        const double d = static_cast<double>(edges[k] - edges[k - 1]);
        if (d > 0.75 * samplesPerBit) {
            bits.push_back(0);
        } else if (k + 1 < edges.size()) {
            bits.push_back(1);
            ++k;
        }
    }
    static const int kSync[16] = {0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1};
    std::vector<std::array<int, 4>> times;
    for (size_t end = 80; end <= bits.size(); ++end) {
        bool sync = true;
        for (int j = 0; j < 16 && sync; ++j) sync = bits[end - 16 + static_cast<size_t>(j)] == kSync[j];
        if (!sync) continue;
        const int* f = &bits[end - 80];
        auto num = [&](int from, int count) {
            int v = 0;
            for (int j = 0; j < count; ++j) v |= f[from + j] << j;
            return v;
        };
        times.push_back({num(56, 2) * 10 + num(48, 4), num(40, 3) * 10 + num(32, 4), num(24, 3) * 10 + num(16, 4),
                         num(8, 2) * 10 + num(0, 4)});
        int ones = 0;
        for (int j = 0; j < 80; ++j) ones += f[j];
        EXPECT_EQ(ones % 2, 0) << "frame " << times.size();
    }
    return times;
}

struct SmpteGeneratorTest : StartedAppFixture {
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StartedAppFixture::SetUp());
        ResetSmpteGeneratorSettings();
        ASSERT_TRUE(Sox("-D -n -r 44100 -b 16 -c 1 " + Quote(dir.File("doc.wav")) + " synth 0.1 sine 440"));
        ASSERT_NE(OpenFromFileMenu(h, plat::os::ToWindowsPath(dir.File("doc.wav")), false, OpenWindow::Newest),
                  nullptr);
    }
    static std::string Text(HWND dlg, int id) { return GetDlgItemString(dlg, id); }
    static void Click(HWND dlg, int id) { SendMessage(dlg, WM_COMMAND, static_cast<WPARAM>(id), 0); }
    static void Type(HWND dlg, int id, const std::string& text) {
        SetDlgItemText(dlg, id, text.c_str());
        SendMessage(dlg, WM_COMMAND, static_cast<WPARAM>(id) | (static_cast<WPARAM>(EN_KILLFOCUS) << 16),
                    reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
    }
    std::string Written(const std::string& stem) const {
        for (const char* ext : {".WAV", ".wav"})
            if (std::filesystem::exists(dir.File(stem + ext))) return dir.File(stem + ext);
        return "";
    }
};

TEST_F(SmpteGeneratorTest, ToolsSmpteGeneratorWritesTimeCodeThatDecodesFrameByFrame) {
    std::vector<std::string> shown;
    std::string caption;
    bool rate25 = false;
    h.AnswerModalWith([&](HWND dlg) {
        caption = GetWindowString(dlg);
        for (int id : {519, 531, 532, 533, 535, 523}) shown.push_back(Text(dlg, id));
        rate25 = IsDlgButtonChecked(dlg, 527) != 0;
        Screenshot(h, dlg, "smpte-generator", ShotCheck::Drawn);
        Click(dlg, 521);  // 48 kHz
        Type(dlg, 523, "96000");
        SendMessage(dlg, WM_COMMAND, IDOK, 0);
    });
    h.AnswerFileDialog(plat::os::ToWindowsPath(dir.File("ltc.wav")));
    Command(33636);  // Tools > SMPTE Generator...
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(caption, "Dialog");
    EXPECT_TRUE(rate25);
    EXPECT_EQ(shown, (std::vector<std::string>{"44100", "00", "00", "00", "00", "26.460.000"}));

    const std::string file = Written("ltc");
    ASSERT_FALSE(file.empty());
    const WavData w = ReadWav(file);
    ASSERT_EQ(w.channels, 1);
    ASSERT_EQ(w.rate, 48000);
    ASSERT_EQ(w.frames, 96000);
    // Two levels, -16384 first; the first change at sample 25 (bit 0 of 00:00:00:00 is 0).
    int64_t first = -1, off = 0;
    for (int64_t i = 0; i < w.frames; ++i) {
        if (std::fabs(std::fabs(w.samples[static_cast<size_t>(i)]) - 0.5f) > 1e-6f) ++off;
        if (first < 0 && w.samples[static_cast<size_t>(i)] > 0) first = i;
    }
    EXPECT_EQ(off, 0);
    EXPECT_LT(w.samples[0], 0.0f);
    EXPECT_EQ(first, 25);
    // 1920 samples a frame: 50 frames counting up from 00:00:00:00.
    const std::vector<std::array<int, 4>> times = DecodeLtc(w.samples, 48000.0 / 25 / 80);
    ASSERT_EQ(times.size(), 50u);
    for (int k = 0; k < 50; ++k) {
        const std::array<int, 4> want{0, 0, k / 25, k % 25};
        EXPECT_EQ(times[static_cast<size_t>(k)], want) << k;
    }
}

// Every frame rate the dialog offers, from a typed start time: the file holds
// time code that decodes frame by frame to the times counted here (24, 25 or 30
// frames a second; the drop rates skip frames 0 and 1 of every minute not divisible
// by ten; 23:59:59 wraps to 00:00:00), each frame with even parity, at the frame
// length of its rate (29.97: the clock runs 1.001 times the sample rate).
TEST_F(SmpteGeneratorTest, EveryFrameRateCountsFromTheStartTimeAndDropsWhereItShould) {
    struct Case {
        const char* name;
        int button, fps;
        bool drop, ntsc;
        int rateButton, rate;
        std::array<int, 4> start;  // hours, minutes, seconds, frames
        int samples;
    } cases[] = {
        {"24", 526, 24, false, false, 521, 48000, {1, 2, 3, 4}, 96000},
        {"25", 527, 25, false, false, 522, 96000, {12, 34, 56, 20}, 96000},
        {"30", 529, 30, false, false, 520, 44100, {23, 59, 59, 25}, 22050},
        {"30 drop", 528, 30, true, false, 520, 44100, {0, 0, 59, 27}, 22050},
        {"30 drop at ten", 528, 30, true, false, 521, 48000, {0, 9, 59, 28}, 24000},
        {"29.97", 534, 30, false, true, 520, 44100, {0, 0, 0, 0}, 88200},
        {"29.97 drop", 530, 30, true, true, 521, 48000, {0, 1, 59, 26}, 48000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string stem = std::string("ltc") + std::to_string(c.button) + "_" + std::to_string(c.start[1]);
        h.AnswerModalWith([&](HWND dlg) {
            Click(dlg, c.button);
            Click(dlg, c.rateButton);
            const int fields[4] = {531, 532, 533, 535};
            for (int k = 0; k < 4; ++k) Type(dlg, fields[k], std::to_string(c.start[static_cast<size_t>(k)]));
            Type(dlg, 523, std::to_string(c.samples));
            SendMessage(dlg, WM_COMMAND, IDOK, 0);
        });
        h.AnswerFileDialog(plat::os::ToWindowsPath(dir.File(stem + ".wav")));
        Command(33636);
        EXPECT_EQ(h.UnansweredModals(), 0);
        const std::string file = Written(stem);
        ASSERT_FALSE(file.empty());
        const WavData w = ReadWav(file);
        ASSERT_EQ(w.channels, 1);
        ASSERT_EQ(w.rate, c.rate);
        ASSERT_EQ(w.frames, c.samples);
        int64_t off = 0;
        for (float v : w.samples)
            if (std::fabs(std::fabs(v) - 0.5f) > 1e-6f) ++off;
        EXPECT_EQ(off, 0);
        EXPECT_LT(w.samples[0], 0.0f);
        // 160 half bits a frame at the half-bit rate of the clock.
        const double clock = c.ntsc ? std::floor(c.rate * 1.001001001001001 + 0.5) : c.rate;
        const double halfBit = clock / (c.fps * 160.0);
        const std::vector<std::array<int, 4>> times = DecodeLtc(w.samples, 2 * halfBit);
        const int frames = static_cast<int>(c.samples / (160 * halfBit));
        EXPECT_GE(static_cast<int>(times.size()), frames - 1);
        EXPECT_LE(static_cast<int>(times.size()), frames);
        std::array<int, 4> t = c.start;
        for (size_t k = 0; k < times.size(); ++k) {
            EXPECT_EQ(times[k], t) << "frame " << k;
            if (++t[3] < c.fps) continue;
            t[3] = 0;
            if (++t[2] < 60) continue;
            t[2] = 0;
            if (++t[1] == 60) {
                t[1] = 0;
                if (++t[0] == 24) t[0] = 0;
            }
            if (c.drop && t[1] % 10 != 0) t[3] = 2;
        }
    }
}

TEST_F(SmpteGeneratorTest, ARateOfZeroIsRefusedBeforeAnyFileIsChosen) {
    h.AnswerModalWith([&](HWND dlg) {
        SetDlgItemText(dlg, 519, "0");
        SendMessage(dlg, WM_COMMAND, IDOK, 0);
    });
    h.AnswerFileDialog(plat::os::ToWindowsPath(dir.File("zero.wav")));
    Command(33636);
    EXPECT_EQ(GetSmpteGeneratorSettings().sampleRate, 0);
    EXPECT_TRUE(Written("zero").empty());
}

// While the dialog is open its time fields count the dialog's frames (30 for the
// drop code); OK and Cancel give the program back the display rate it had.
TEST_F(SmpteGeneratorTest, TheTimeFieldsCountTheDialogsFramesAndTheDisplayRateComesBack) {
    GetSmpteSyncSettings().FrameRate = 25;
    // First opening: "30 Frames/s drop" and 1.5 s at 44.1 kHz, kept for the next one.
    h.AnswerModalWith([&](HWND dlg) {
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(528, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dlg, 528)));
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(520, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dlg, 520)));
        SetDlgItemText(dlg, 523, "66150");
        SendMessage(dlg, WM_COMMAND, MAKEWPARAM(523, EN_KILLFOCUS), reinterpret_cast<LPARAM>(GetDlgItem(dlg, 523)));
        SendMessage(dlg, WM_COMMAND, IDCANCEL, 0);
    });
    Command(33636);
    EXPECT_EQ(GetSmpteSyncSettings().FrameRate, 25);
    std::string shown;
    int32_t rateInside = 0;
    h.AnswerModalWith([&](HWND dlg) {
        shown = GetDlgItemString(dlg, 525);
        rateInside = GetSmpteSyncSettings().FrameRate;
        SendMessage(dlg, WM_COMMAND, IDCANCEL, 0);
    });
    Command(33636);
    EXPECT_EQ(rateInside, 30);
    EXPECT_EQ(shown, "00:00:01:15");
    EXPECT_EQ(GetSmpteSyncSettings().FrameRate, 25);
}

}  // namespace
}  // namespace qortest
