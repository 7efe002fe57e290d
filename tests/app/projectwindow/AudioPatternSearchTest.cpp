// The similar audio pattern search through its dialog (template 436), headless,
// on a wave project made by sox: a 440 Hz tone, a 3 kHz tone and the 440 Hz tone
// again, searched for the first half second.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "app/AppInstanceFixture.h"
#include "TestSupport.h"
#include "app/shell/AppShell.h"
#include "app/shell/MainFrame.h"
#include "edit/markers/MarkerLists.h"
#include "engine/Lists.h"
#include "platform/os/files/Path.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/backend/Harness.h"
#include "storage/project/WaveColors.h"
#include "view/editing/AudioPatternSearch.h"
#include "view/arrangement/StorageBridge.h"

using namespace plat::win;

namespace {

struct AudioPatternSearchTest : StartedAppFixture {
    ProjektInfo* wave = nullptr;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StartedAppFixture::SetUp());
        const std::string f = dir.File("abc.wav");
        qortest::Shell("sox -r 44100 -c 1 -b 16 -n '" + f + "' synth 1 sine 440 : synth 1 sine 3000 : synth 1 sine 440 2>&1");
        const std::string w = plat::os::ToWindowsPath(f);
        wave = OpenWaveProjectFile(w, 32, w.c_str(), 0);
        ASSERT_NE(wave, nullptr);
        ASSERT_EQ(wave->pi_Length, 3 * 44100);
    }
    static std::string Label(HWND dlg, int id) {
        char t[64] = {};
        GetWindowText(GetDlgItem(dlg, id), t, sizeof t);
        return t;
    }
    static void Slide(HWND dlg, int32_t sensitivity) {
        SendDlgItemMessage(dlg, 596, TBM_SETPOS, 1, 3200 - sensitivity);
        SendMessage(dlg, WM_VSCROLL, SB_ENDSCROLL, reinterpret_cast<LPARAM>(GetDlgItem(dlg, 596)));
    }
    std::vector<int32_t> Matches() const {
        std::vector<int32_t> out;
        for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&wave->pi_MarkerLists[0]); m; m = NextOf(m))
            if (m->mle_Flags & kMatchMarkerFlag) out.push_back(m->mle_Start);
        return out;
    }
};

TEST_F(AudioPatternSearchTest, ClipAsLongAsTheProjectFindsNothing) {
    wave->pi_RangeInfo.ri_Left = 0;
    wave->pi_RangeInfo.ri_Right = wave->pi_Length;
    std::string result;
    h.AnswerModalWith([&](HWND dlg) {
        result = Label(dlg, 599);
        SendMessage(dlg, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(RunAudioPatternSearch(wave, GetMainFrame()->Handle()), IDCANCEL);
    EXPECT_EQ(result, "0 matches found");
    EXPECT_TRUE(Matches().empty());
}

TEST_F(AudioPatternSearchTest, MatchesFollowTheSliderOkKeepsRangesCancelRemovesMarkers) {
    wave->pi_RangeInfo.ri_Left = 0;
    // About the first half second: 10 blocks of 50 ms and a partial eleventh (an
    // exact multiple would leave its last entry at the fill colour).
    wave->pi_RangeInfo.ri_Right = 23000;
    struct Seen {
        std::string percent, result;
        std::vector<int32_t> matches;
    };
    std::vector<Seen> seen;
    auto look = [&](HWND dlg) { seen.push_back({Label(dlg, 586), Label(dlg, 599), Matches()}); };
    h.AnswerModalWith([&](HWND dlg) {
        look(dlg);       // the initial 640: 20 %
        Slide(dlg, 0);   // nothing is below 0
        look(dlg);
        Slide(dlg, 640);
        look(dlg);
        if (const char* out = std::getenv("QOR_SCREENSHOT_DIR")) {
            h.Paint();
            EXPECT_TRUE(h.SavePng(dlg, std::string(out) + "/audiosearch.png", false));
        }
        SendMessage(dlg, WM_COMMAND, IDOK, 0);
    });
    ASSERT_EQ(RunAudioPatternSearch(wave, GetMainFrame()->Handle()), IDOK);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].percent, "20 %");
    EXPECT_EQ(seen[1].result, "0 matches found");
    EXPECT_TRUE(seen[1].matches.empty());
    EXPECT_EQ(seen[2].result, seen[0].result);
    // Both 440 Hz seconds match (block positions of 2205 values); the 3 kHz second does not.
    const std::vector<int32_t>& m = seen[0].matches;
    ASSERT_FALSE(m.empty());
    char expected[64];
    std::snprintf(expected, sizeof expected, "%d matches found", static_cast<int>(m.size()));
    EXPECT_EQ(seen[0].result, expected);
    bool early = false, late = false;
    for (int32_t p : m) {
        EXPECT_EQ(p % 2205, 0);
        EXPECT_FALSE(p > 44100 + 2205 && p + 23000 < 88200 - 2205) << p;
        early |= p < 44100 - 22050;
        late |= p >= 88200;
    }
    EXPECT_TRUE(early && late);
    // OK: every match became a range F20, F21, ... of one clip length.
    int32_t n = 20;
    for (int32_t p : m) {
        char name[16];
        std::snprintf(name, sizeof name, "F%d", static_cast<int>(n++));
        MarkerListEntry* r = FindRangeByName(wave, name);
        ASSERT_NE(r, nullptr) << name;
        EXPECT_EQ(r->mle_Start, p);
        EXPECT_EQ(r->mle_End, std::min(p + 23000, wave->pi_Length));
    }
    // Cancel: no match marker stays.
    h.AnswerModalWith([&](HWND dlg) {
        EXPECT_FALSE(Matches().empty());
        SendMessage(dlg, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(RunAudioPatternSearch(wave, GetMainFrame()->Handle()), IDCANCEL);
    EXPECT_TRUE(Matches().empty());
}

}  // namespace
