// The document's command 1562 on a 16-bit stereo wave project with a marked range:
// the "DSP 7" dialog shows its defaults, takes the user's delay, feedback and
// stages, and OK runs the stage bank over the range's interleaved values in place;
// the file then holds what the stage bank gives for the same values. "TEST" plays
// the range through the stage bank (source kind 31) and stops on a second press.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "audio/devices/AudioUnits.h"
#include "engine/base/Progress.h"
#include "fxdialogs/echo/Dsp7Delay.h"
#include "platform/gfx/Surface.h"
#include "platform/os/files/Path.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/backend/Harness.h"

using namespace plat::win;

namespace {

struct Dsp7Dialog : StartedAppFixture {
    static std::vector<int16_t> Samples(const std::string& file) {
        return qortest::Samples16(file);
    }
    void Type(HWND dlg, int id, const std::string& text) {
        SetDlgItemText(dlg, id, text.c_str());
        SendMessage(dlg, WM_COMMAND, static_cast<WPARAM>(id | (EN_CHANGE << 16)), reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
        h.Pump();
    }
    void Press(HWND dlg, int id) {
        h.Advance(600);
        h.Click(h.Centre(GetDlgItem(dlg, id)));
        h.Pump();
    }
};

TEST_F(Dsp7Dialog, DefaultsUserSettingsAndTheRangeProcessedInPlace) {
    ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -b 16 -c 2 " + qortest::Quote(dir.File("d.wav")) +
                             " synth 0.5 sine 300 sine 470 vol 0.3"));
    ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(dir.File("d.wav")), false,
                                               qortest::OpenWindow::Newest);
    ASSERT_NE(w, nullptr);
    const std::vector<int16_t> before = Samples(dir.File("d.wav"));
    w->pi_RangeInfo.ri_Left = 2000;
    w->pi_RangeInfo.ri_Right = 6000;
    GetDsp7Settings() = Dsp7Settings{};
    std::string title, delay, feedback, from, to;
    bool combChecked = false, testEnabled = false, playing = false, kind31 = false, stopped = false;
    std::vector<int16_t> block(8192, 1234);
    int hookResult = -1;
    int32_t nextPosition = 0;
    int differences = 0;
    const char* folder = std::getenv("QOR_SCREENSHOT_DIR");
    h.AnswerModalWith([&](HWND dlg) {
        title = GetWindowString(dlg);
        delay = GetDlgItemString(dlg, 379);
        feedback = GetDlgItemString(dlg, 380);
        from = GetDlgItemString(dlg, 381);
        to = GetDlgItemString(dlg, 382);
        combChecked = IsDlgButtonChecked(dlg, 376) != 0;
        testEnabled = IsWindowEnabled(GetDlgItem(dlg, 383));
        h.Paint();
        const auto shot = h.Snapshot(dlg, false);
        plat::gfx::Surface flat(shot.Width(), shot.Height(), shot.GetColor(shot.Width() / 2, shot.Height() - 3));
        differences = static_cast<int>(shot.CountDifferences(flat));
        if (folder) h.SavePng(dlg, std::string(folder) + "/dsp7-1562.png", false);
        Type(dlg, 379, "90");
        Type(dlg, 380, "0.7");
        Type(dlg, 381, "2");
        Type(dlg, 382, "6");
        Press(dlg, 377);
        // TEST plays the project through the stage bank; a second press stops it.
        Press(dlg, 383);
        playing = PlaybackActive != 0;
        for (int i = 0; i < 128; ++i)
            if (GetAudioOutUnits()[i].pu_State != AOU_CLOSED && GetAudioOutUnits()[i].pu_SourceKind == 31) kind31 = true;
        Press(dlg, 383);
        stopped = PlaybackActive == 0;
        // One device buffer of 4096 stereo frames from frame 1000, as the hook fills it.
        AudioOutUnit u{};
        u.pu_Project = w;
        u.pu_BufferCount = 1;
        u.pu_Data[0] = reinterpret_cast<uint8_t*>(block.data());
        u.pu_BufferBytes = static_cast<int32_t>(block.size() * 2);
        u.pu_Frames = 4096;
        u.pu_RenderPosition = 1000;
        hookResult = Dsp7PlayHook(&u);
        nextPosition = u.pu_RenderPosition;
        Press(dlg, IDOK);
    });
    Command(1562);
    EXPECT_EQ(title, "DSP 7");
    EXPECT_EQ(delay, "185");
    EXPECT_EQ(feedback, "0.959500");
    EXPECT_EQ(from, "0");
    EXPECT_EQ(to, "12");
    EXPECT_TRUE(combChecked);
    EXPECT_TRUE(testEnabled);
    EXPECT_TRUE(playing);
    EXPECT_TRUE(kind31);
    EXPECT_TRUE(stopped);
    EXPECT_GT(differences, 500);

    // The reference: the stage bank of the user's settings over the interleaved
    // values from 2 x 2000 - L11 on; the values outside its outputs unchanged.
    Dsp7Settings s;
    s.delay = 90, s.feedback = 0.7f, s.firstStage = 2, s.endStage = 6, s.algorithm = 2;
    Dsp7Tables t;
    ASSERT_TRUE(MakeDsp7Tables(90, 0.7f, 2, 6, &t));
    const int32_t L11 = t.length[11], start = 4000, count = 8000, n = count - 2 * L11;
    std::vector<float> in(before.begin() + start - L11, before.begin() + start - L11 + n);
    std::vector<int16_t> ref(static_cast<size_t>(n));
    ASSERT_EQ(RunDsp7(s, in.data(), n, ref.data()), n - L11);
    // The device buffer: the stage bank over the 8192 values from 2 x 1000 on, warmed
    // up on the L11 values before them; the rest of the buffer silent.
    EXPECT_EQ(hookResult, 1);
    EXPECT_EQ(nextPosition, 1000 + 4096);
    {
        const int32_t m = 8192 - 2 * L11;
        std::vector<float> x(before.begin() + 2000 - L11, before.begin() + 2000 - L11 + m);
        std::vector<int16_t> want(8192, 0);
        ASSERT_EQ(RunDsp7(s, x.data(), m, want.data()), m - L11);
        for (size_t i = 0; i < block.size(); ++i) ASSERT_EQ(block[i], want[i]) << i;
    }
    const std::vector<int16_t> after = Samples(dir.File("d.wav"));
    ASSERT_EQ(after.size(), before.size());
    int changed = 0;
    for (size_t i = 0; i < after.size(); ++i) {
        const bool inside = i >= static_cast<size_t>(start) && i < static_cast<size_t>(start + n - L11);
        const int16_t want = inside ? ref[i - start] : before[i];
        ASSERT_EQ(after[i], want) << i << " before " << before[i];
        changed += after[i] != before[i];
    }
    EXPECT_GT(changed, 1000);
}

}  // namespace
