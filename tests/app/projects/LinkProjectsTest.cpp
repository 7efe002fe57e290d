// "2 Mono -> Stereo-Wave" (39720) as the user runs it on a virtual project with two
// selected mono objects: the link files dialog presets both sources, and the joined
// stereo file is the two sources side by side, cut to the shorter, placed as a new
// object at the cursor.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "ScreenshotSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/projects/LinkProjects.h"
#include "app/projects/NewProject.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "platform/os/files/Path.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Messages.h"
#include "storage/open/OpenAudio.h"

using namespace plat::win;
using namespace qortest;

namespace {

struct LinkProjectsTest : StartedAppFixture {
    void Press(HWND dlg, int id) {
        h.Advance(600);
        h.Click(h.Centre(GetDlgItem(dlg, id)));
        h.Pump();
    }
};

bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// The sources at the project's own rate and at another one.
class LinkProjectsRateTest : public LinkProjectsTest, public ::testing::WithParamInterface<int> {};

TEST_P(LinkProjectsRateTest, TwoSelectedMonoObjectsAreJoinedIntoAStereoObjectAtTheCursor) {
    h.Pump();
    const int rate = GetParam();
    const std::string r = std::to_string(rate);
    // The rate before "-n": the generator runs at it (after "-n" sox would generate at
    // 48 kHz and resample to the file's rate, and the counts would be 48 kHz counts).
    ASSERT_TRUE(Sox("-r " + r + " -n -c 1 -b 16 " + Quote(dir.File("left.wav")) + " synth 22050s sine 440 gain -6"));
    ASSERT_TRUE(Sox("-r " + r + " -n -c 1 -b 16 " + Quote(dir.File("right.wav")) + " synth 13230s sine 880 gain -9"));
    ProjektInfo* pi = CreateDefaultProject(6, 0);
    ASSERT_NE(pi, nullptr);
    for (const char* name : {"left.wav", "right.wav"}) {
        pi->pi_RangeInfo.ri_Left = pi->pi_RangeInfo.ri_Right = 0;
        ASSERT_NE(OpenWaveProjekt(plat::os::ToWindowsPath(dir.File(name)).c_str(), nullptr, OPEN_HD, 1, nullptr, pi,
                                  nullptr, 1),
                  nullptr);
    }
    // Each source lies as one object spanning its frames in the project's rate.
    std::vector<int64_t> spans;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT) spans.push_back(o->ple_EndZeit - o->ple_StartZeit);
    EXPECT_EQ(spans, (std::vector<int64_t>{22050LL * pi->pi_SampleRate / rate, 13230LL * pi->pi_SampleRate / rate}))
        << "project rate " << pi->pi_SampleRate;
    int selected = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT) o->ple_Flags |= PLE_SELECTED, ++selected;
    ASSERT_EQ(selected, 2);
    // The cursor at 5000 on the third track, where nothing lies.
    pi->pi_RangeInfo.ri_Left = pi->pi_RangeInfo.ri_Right = 5000;
    pi->pi_RangeInfo.ri_StartChannel = pi->pi_RangeInfo.ri_EndChannel = 2;

    std::string leftShown, rightShown;
    bool okEnabled = false;
    LRESULT listStyle = 0;
    h.AnswerModalWith([&](HWND dlg) {
        h.Paint();
        listStyle = SendMessage(GetDlgItem(dlg, kLinkList), LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0);
        leftShown = GetDlgItemString(dlg, kLinkLeftName);
        rightShown = GetDlgItemString(dlg, kLinkRightName);
        okEnabled = IsWindowEnabled(GetDlgItem(dlg, IDOK));
        qortest::Screenshot(h, dlg, "linkfiles-706", qortest::ShotCheck::Drawn);
        Press(dlg, IDOK);
    });
    h.AnswerFileDialog(plat::os::ToWindowsPath(dir.File("joined.wav")));
    SendMessage(GetMainFrame()->Handle(), WM_COMMAND, 39720, 0);
    h.Pump();
    EXPECT_EQ(h.UnansweredModals(), 0);
    // The names shortened to fit their fields.
    EXPECT_TRUE(EndsWith(leftShown, "left.wav ")) << leftShown;
    EXPECT_TRUE(EndsWith(rightShown, "right.wav ")) << rightShown;
    EXPECT_TRUE(okEnabled);
    // Full-row selection, and tips for names cut short by their column.
    EXPECT_EQ(listStyle & (LVS_EX_FULLROWSELECT | LVS_EX_LABELTIP), LVS_EX_FULLROWSELECT | LVS_EX_LABELTIP);

    std::string joined;
    for (const char* name : {"joined.WAV", "joined.wav"})
        if (std::filesystem::exists(dir.File(name))) joined = dir.File(name);
    ASSERT_FALSE(joined.empty());
    ASSERT_TRUE(Sox("-M " + Quote(dir.File("left.wav")) + " " + Quote(dir.File("right.wav")) + " " +
                    Quote(dir.File("ref.wav")) + " trim 0 13230s"));
    const WavData got = ReadWav(joined), want = ReadWav(dir.File("ref.wav"));
    ASSERT_EQ(got.channels, 2);
    ASSERT_EQ(got.frames, 13230);
    ASSERT_EQ(want.frames, 13230);
    int64_t off = 0;
    for (int64_t i = 0; i < want.frames; ++i)
        for (int c = 0; c < 2; ++c) off += got.At(i, c) != want.At(i, c);
    EXPECT_EQ(off, 0);

    PlayListEntry* placed = nullptr;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT && o->ple_Source && o->ple_Source->pi_Length == 13230) placed = o;
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->ple_StartZeit, 5000);
    // The object spans the joined file's 13230 frames in the project's rate.
    EXPECT_EQ(placed->ple_EndZeit - placed->ple_StartZeit, 13230LL * pi->pi_SampleRate / rate);
}

INSTANTIATE_TEST_SUITE_P(Rates, LinkProjectsRateTest, ::testing::Values(48000, 44100));

TEST_F(LinkProjectsTest, TheCopyProgressWindowShowsThePercentageAndCancelSetsTheFlag) {
    h.Pump();
    CCopyDlg copy(GetMainFrame()->Handle());
    ASSERT_NE(copy.Handle(), nullptr);
    EXPECT_EQ(GetDlgItemString(copy.Handle(), kCopyPercent), "0.0 %");
    copy.SetProgress(42.25);
    copy.SetStates(true, false, false);
    copy.AddLine("Track 1");
    EXPECT_EQ(GetDlgItemString(copy.Handle(), kCopyPercent), "42.2 %");
    EXPECT_EQ(IsDlgButtonChecked(copy.Handle(), kCopyReading), 1u);
    h.Paint();
    qortest::Screenshot(h, copy.Handle(), "cdcopy-1669", qortest::ShotCheck::Drawn);
    EXPECT_EQ(copy.cancelled, 0);
    Press(copy.Handle(), IDCANCEL);
    EXPECT_EQ(copy.cancelled, 1);
}

}  // namespace
