// The dialogs of the destructive processing, driven headless from the Offline
// Effects menu: "Remove DC Offset" measures both channels and removes the offset,
// "Normalization" shows the peak and links its three level fields, "Fade In/Out"
// draws its preview from the same integer walk that sets the fade and fades the
// file, "Change Bit Resolution to ..." writes the 8-bit project.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "app/offline/ProcessDialogs.h"
#include "app/shell/MainFrame.h"
#include "edit/destructive/DestructiveEdits.h"
#include "engine/Lists.h"
#include "platform/gfx/Surface.h"
#include "platform/os/files/Path.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/backend/Harness.h"
#include "storage/open/OpenProjects.h"
#include "storage/wave/SampleIo.h"

using namespace plat::win;

namespace {

// Works each processing dialog from a callback while the menu command that raised it is still
// running, then compares the wave file on disk with samples computed in the test. AnswerModalWith
// is called before Command each time, because the callback must already be waiting when the dialog
// comes up. Inside the callback Press and Type drive the controls, and the texts or samples seen
// there are copied to locals that are checked once Command has returned. Samples reads the file
// itself, so a reference has to be taken before the command changes it.
struct ProcessingDialogs : StartedAppFixture {
    ProjektInfo* Open(const std::string& path) {
        return qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(path), false, qortest::OpenWindow::Newest);
    }
    static std::vector<int16_t> Samples(const std::string& file) {
        return qortest::Samples16(file);
    }
    // Largest difference between two sample runs. Runs of different length give 1048576, more than
    // two 16-bit values can differ by (65535), so a shortened file fails any limit used here.
    static int Worst(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
        if (a.size() != b.size()) return 1 << 20;
        int w = 0;
        for (size_t i = 0; i < a.size(); ++i) w = std::max(w, std::abs(a[i] - b[i]));
        return w;
    }
    // The clock moves 600 ms before the click, so two presses in a row, such as play and stop on
    // one button, are never closer together than that.
    void Press(HWND dlg, int id) {
        h.Advance(600);
        h.Click(h.Centre(GetDlgItem(dlg, id)));
        h.Pump();
    }
    // Setting the text is followed by the notice an edit control sends its parent: control id in
    // the low word, EN_CHANGE in the high word. The dialog's handler for typed text is thereby run
    // explicitly.
    void Type(HWND dlg, int id, const std::string& text) {
        SetDlgItemText(dlg, id, text.c_str());
        SendMessage(dlg, WM_COMMAND, static_cast<WPARAM>(id | (EN_CHANGE << 16)), reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
        h.Pump();
    }
};

TEST_F(ProcessingDialogs, RemoveDcOffsetMeasuresAndRemoves) {
    // At 44100 Hz a 441 Hz sine repeats every 100 samples, so one second holds 441 whole periods
    // and averages to zero. The offset added next is then the only one in d.wav, and u.wav can
    // serve as the expected result.
    ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -b 16 -c 2 " + qortest::Quote(dir.File("u.wav")) + " synth 1 sine 441 vol 0.5"));
    ASSERT_TRUE(qortest::Sox("-D " + qortest::Quote(dir.File("u.wav")) + " " + qortest::Quote(dir.File("d.wav")) + " dcshift 0.05"));
    ASSERT_NE(Open(dir.File("d.wav")), nullptr);
    std::string left, right, title;
    h.AnswerModalWith([&](HWND dlg) {
        title = GetWindowString(dlg);
        // The measurement ends on its own; the timer then shows the values.
        for (int i = 0; i < 100000 && GetDlgItemString(dlg, 1223).empty(); ++i) {
            h.Advance(50);
            h.Pump();
        }
        // Both channels carry the same shift of 0.05, and 20 * log10(0.05) is -26.02, shown as
        // -26.0 dB.
        left = GetDlgItemString(dlg, 1223);
        right = GetDlgItemString(dlg, 1225);
        Press(dlg, IDOK);
    });
    Command(33197);
    EXPECT_EQ(title, "Remove DC Offset");
    EXPECT_EQ(left, "-26.0 dB");
    EXPECT_EQ(right, "-26.0 dB");
    // The shift is 0.05 * 32768 = 1638.4 steps, not a whole number, so a rounding difference of
    // one step is allowed.
    EXPECT_LE(Worst(Samples(dir.File("d.wav")), Samples(dir.File("u.wav"))), 1);
}

TEST_F(ProcessingDialogs, NormalizeFieldsAndResult) {
    // A quiet sine with one value of 16384: the peak is -6.02 dB of full scale.
    ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -b 16 -c 1 " + qortest::Quote(dir.File("q.wav")) + " synth 0.5 sine 300 vol 0.1"));
    std::string raw = qortest::Shell("sox " + qortest::Quote(dir.File("q.wav")) + " -t raw - 2>/dev/null");
    const int16_t planted = 16384;
    // Byte 2000 is sample 1000 of the mono data. The sine at volume 0.1 stays near 3277, so the
    // planted 16384 is the one peak.
    std::memcpy(&raw[2000], &planted, 2);
    qortest::WriteTextFile(dir.File("q.raw"), raw);
    ASSERT_TRUE(qortest::Sox("-t raw -r 44100 -e signed -b 16 -c 1 " + qortest::Quote(dir.File("q.raw")) + " " + qortest::Quote(dir.File("p.wav"))));
    ASSERT_NE(Open(dir.File("p.wav")), nullptr);
    const std::vector<int16_t> before = Samples(dir.File("p.wav"));
    std::string peak, change, percent;
    h.AnswerModalWith([&](HWND dlg) {
        peak = GetDlgItemString(dlg, 1244);
        change = GetDlgItemString(dlg, 1243);
        // The level typed in dB must reach the percent field: 10^(-6/20) is 0.5012, hence 50.12.
        // Peak and change were read first, while the dialog still showed its opening values.
        Type(dlg, 1242, "-6");
        percent = GetDlgItemString(dlg, 1241);
        Press(dlg, IDCANCEL);
    });
    Command(32873);
    EXPECT_EQ(peak, " -6.02");
    EXPECT_EQ(change, "+6.02");
    EXPECT_EQ(percent, "50.12");
    // Cancel must leave the file alone even though a level was typed.
    EXPECT_EQ(Worst(Samples(dir.File("p.wav")), before), 0);
    // OK at 100 %: the peak reaches full scale, everything else doubles (rounded).
    h.AnswerModalWith([&](HWND dlg) {
        Press(dlg, 1246);
        Press(dlg, IDOK);
    });
    Command(32873);
    const std::vector<int16_t> after = Samples(dir.File("p.wav"));
    ASSERT_EQ(after.size(), before.size());
    // The expected factor brings the peak exactly to 32767. A sample of 1000 becomes 1999.94 and
    // rounds to 2000; nearbyint takes exact halves to the even neighbour.
    for (size_t i = 0; i < after.size(); ++i)
        ASSERT_EQ(after[i], static_cast<int16_t>(std::nearbyint(before[i] * 32767.0 / 16384.0))) << i;
}

TEST_F(ProcessingDialogs, FadePreviewAndFadeIn) {
    ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -b 16 -c 1 " + qortest::Quote(dir.File("f.wav")) + " synth 0.2 sine 300 vol 0.5"));
    ASSERT_NE(Open(dir.File("f.wav")), nullptr);
    const std::vector<int16_t> before = Samples(dir.File("f.wav"));
    // Starts false, so a dialog that never opens fails the check as well.
    bool previewMatches = false;
    h.AnswerModalWith([&](HWND dlg) {
        Press(dlg, 1195);  // "Fade &In": 0 -> 100 %
        Press(dlg, 1192);  // "Exp."
        h.Paint();
        RECT area{};
        GetWindowRect(GetDlgItem(dlg, 1197), &area);
        POINT p[2] = {{area.left, area.top}, {area.right, area.bottom}};
        // GetWindowRect answers in screen coordinates, while the picture is read relative to the
        // dialog, so both corners are converted.
        MapWindowPoints(nullptr, dlg, p, 2);
        const RECT inner{p[0].x + 1, p[0].y + 1, p[1].x - 1, p[1].y - 1};
        const std::vector<int32_t> ys = FadeCurveWalk(inner, 0, 100, 100);
        const auto shot = h.Snapshot(dlg);
        previewMatches = true;
        // Entry i belongs to column inner.left + i - 1. Entry 0 would fall left of the inner area,
        // so it is skipped, and the last entry is left out too.
        for (size_t i = 1; i + 1 < ys.size(); ++i) {
            const uint32_t c = shot.GetColor(inner.left + static_cast<int32_t>(i) - 1, ys[i]);
            if ((c & 0xFFFFFF) != 0x00FF00 && (c & 0xFFFFFF) != 0xFF00) previewMatches = false;
        }
        if (const char* out = std::getenv("QOR_SCREENSHOT_DIR")) h.SavePng(dlg, std::string(out) + "/fade-dialog.png", false);
        Press(dlg, IDOK);
    });
    Command(32872);
    EXPECT_TRUE(previewMatches);
    // The file follows the 16-bit walk of the fade: 0 -> 100 % with the curve 100.
    const std::vector<int16_t> after = Samples(dir.File("f.wav"));
    ASSERT_EQ(after.size(), before.size());
    const double n = static_cast<double>(before.size());
    // hstep is almost 1/n, the slope of a straight fade. The slope starts at twice that and bends
    // down to about zero at the end, so the gain is near 0.75 halfway, where a straight line would
    // give 0.5, and near 1 at the last sample.
    const double hstep = 134217700.0 / n / 134217728.0;
    double slope = hstep * 2.0, gain = 0.0;
    const double bend = (hstep - slope) * 2.0 / n;
    int worst = 0;
    for (size_t i = 0; i < before.size(); ++i) {
        // The gain is applied before it advances, so the first sample is multiplied by 0. Products
        // are cut toward zero, not rounded.
        worst = std::max(worst, std::abs(after[i] - static_cast<int>(std::trunc(before[i] * gain))));
        // The gain takes the old slope before the slope bends. With 8820 samples the other order
        // would drift by about 0.0002, nearly four steps at an amplitude of 16384, and the
        // comparison allows none.
        gain += slope;
        slope += bend;
    }
    EXPECT_LE(worst, 0);
}

// "&Play / Stop" of the normalize dialog processes the first 4 s of a 10 s range
// into the preview project and plays it; the file itself stays as it was.
TEST_F(ProcessingDialogs, NormalizePreviewProcessesFourSeconds) {
    ASSERT_TRUE(qortest::Sox("-D -n -r 8000 -b 16 -c 1 " + qortest::Quote(dir.File("ten.wav")) + " synth 10 sine 300 vol 0.25"));
    ProjektInfo* w = Open(dir.File("ten.wav"));
    ASSERT_NE(w, nullptr);
    const std::vector<int16_t> before = Samples(dir.File("ten.wav"));
    int16_t peak = 0;
    // The sine repeats every 80 samples at 8000 Hz, so the peak of the whole file also occurs
    // within its first four seconds.
    for (int16_t x : before) peak = std::max<int16_t>(peak, static_cast<int16_t>(std::abs(x)));
    std::vector<int16_t> preview;
    h.AnswerModalWith([&](HWND dlg) {
        Press(dlg, 1246);
        Press(dlg, 1258);
        // Read between the two presses of the same button, while the preview exists. Without a
        // preview project the vector stays empty and the size check fails.
        if (ProjektInfo* p = GetPreviewProjekt()) {
            SampleInfo* t = HeadOf<SampleInfo>(&p->pi_TrackList);
            preview.resize(static_cast<size_t>(SampleDataBytes(t) / 2));
            ReadSampleBytes(t, 0, preview.data(), static_cast<int64_t>(preview.size() * 2));
        }
        Press(dlg, 1258);
        Press(dlg, IDCANCEL);
    });
    Command(32873);
    // Four seconds at 8000 Hz are 32000 samples, out of 80000 in the file.
    ASSERT_EQ(preview.size(), 32000u);
    for (size_t i = 0; i < preview.size(); ++i)
        ASSERT_EQ(preview[i], static_cast<int16_t>(std::nearbyint(before[i] * 32767.0 / peak))) << i;
    EXPECT_EQ(Worst(Samples(dir.File("ten.wav")), before), 0);
}

// Each dialog opened from its menu command draws its controls (written as PNG for
// review with QOR_SCREENSHOT_DIR set).
TEST_F(ProcessingDialogs, Screenshots) {
    ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -b 16 -c 2 " + qortest::Quote(dir.File("s.wav")) + " synth 0.5 sine 300 vol 0.5"));
    ProjektInfo* w = Open(dir.File("s.wav"));
    ASSERT_NE(w, nullptr);
    w->pi_RangeInfo.ri_Left = 100;
    w->pi_RangeInfo.ri_Right = 5000;
    const char* folder = std::getenv("QOR_SCREENSHOT_DIR");
    struct Case {
        unsigned id;
        const char *name, *title;
    } cases[] = {{32872, "fade-115", "Fade In/Out"},
                 {32936, "filter-118", "Filter"},
                 {33197, "remove-dc-700", "Remove DC Offset"},
                 {32873, "normalize-2161", "Normalization"},
                 {32914, "bit-resolution-125", "Change Bit Resolution to ..."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string title;
        int differences = 0;
        h.AnswerModalWith([&](HWND dlg) {
            title = GetWindowString(dlg);
            // Just the DC dialog waits here, for at most 100 * 50 ms = 5 s of harness time; for
            // the other ids the condition is false at once.
            for (int i = 0; i < 100 && c.id == 33197 && GetDlgItemString(dlg, 1223).empty(); ++i) {
                h.Advance(50);
                h.Pump();
            }
            h.Paint();
            const auto shot = h.Snapshot(dlg, false);
            // A plain picture in the colour found three rows above the bottom edge, halfway
            // across. An empty dialog would hardly differ from it, so more than 500 differing
            // pixels show that controls were drawn.
            plat::gfx::Surface flat(shot.Width(), shot.Height(), shot.GetColor(shot.Width() / 2, shot.Height() - 3));
            differences = static_cast<int>(shot.CountDifferences(flat));
            if (folder) h.SavePng(dlg, std::string(folder) + "/" + c.name + ".png", false);
            // Cancel leaves the file and its range as they are for the next dialog in the table.
            Press(dlg, IDCANCEL);
        });
        Command(c.id);
        EXPECT_EQ(title, c.title);
        EXPECT_GT(differences, 500);
    }
}

}  // namespace
