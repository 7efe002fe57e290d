// The project information dialog as the user runs it from the File menu: its
// options, information and status pages, the comment file beside the project and
// the program-wide information texts.
#include <gtest/gtest.h>

#include "edit/markers/TempoMarkers.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "LockRefusalSupport.h"
#include "ScreenshotSupport.h"
#include "app/SongVipFixture.h"
#include "app/cd/CdCommands.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "app/projects/NewProject.h"
#include "app/projects/ProjectInformation.h"
#include "app/shell/DiskHelpers.h"
#include "app/shell/MainFrame.h"
#include "app/shell/Qor4App.h"
#include "cd/CdProjectFile.h"
#include "engine/Lists.h"
#include "audio/sync/SyncState.h"
#include "engine/timeline/SmpteTimeCode.h"
#include "edit/destructive/OfflineProcessing.h"
#include "platform/gfx/DC.h"
#include "engine/memory/GlobalInfo.h"
#include "midi/MidiFileImport.h"
#include "midi/MidiRecord.h"
#include "engine/files/Paths.h"
#include "engine/projects/Projekt.h"
#include "EndToEndSupport.h"
#include "storage/open/OpenAudio.h"
#include "platform/os/files/Path.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Messages.h"
#include "storage/project/LoadSave.h"
#include "storage/wave/WaveMarkers.h"
#include "view/arrangement/Qor4Doc.h"
#include "view/arrangement/RangeSetting.h"
#include "view/arrangement/ViewState.h"

using namespace plat::win;

namespace {

std::string ReadBytes(const std::string& path) {
    std::string bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
        std::fclose(f);
    }
    return bytes;
}
void WriteBytes(const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}
bool Exists(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f) std::fclose(f);
    return f != nullptr;
}

struct ProjectInformationTest : StartedAppFixture {
    ProjektInfo* pi = nullptr;
    std::string asc;  // the comment file of the project, local form
    void SetUp() override {
        StartedAppFixture::SetUp();
        h.Pump();
        pi = CreateDefaultProject(6, 0);
        ASSERT_NE(pi, nullptr);
        // The project lives in the test's folder, so its comment file does too.
        std::snprintf(pi->pi_Folder, sizeof pi->pi_Folder, "%s\\", plat::os::ToWindowsPath(dir.Path()).c_str());
        std::snprintf(pi->pi_Name, sizeof pi->pi_Name, "SONG.VIP");
        asc = dir.File("SONG.ASC");
        h.Pump();
    }
    void Press(HWND dlg, int id) {
        h.Advance(600);
        h.Click(h.Centre(GetDlgItem(dlg, id)));
        h.Pump();
    }
    void Run(unsigned command, const std::function<void(HWND)>& inside) {
        h.AnswerModalWith([&, inside](HWND dlg) {
            h.Paint();
            inside(dlg);
            if (IsWindow(dlg) && IsWindowVisible(dlg)) Press(dlg, IDCANCEL);
        });
        Command(command);
    }
};

TEST_F(ProjectInformationTest, SnapModeAndPartitionsAreStoredAsTheOptionsPageTakesThem) {
    SnapSettings& snap = ProjectSnap(pi);
    struct Case {
        int32_t storedMode;
        const char* partitions;
        int32_t mode, subdivision;
        uint32_t negativeBit;
    } cases[] = {{4, "-3", 3, 3, 0x4}, {1, "0", 1, 1, 0}, {8, "5", 8, 5, 0}};
    for (const Case& c : cases) {
        snap.mode = c.storedMode;
        snap.flags = 0;
        Run(33927, [&](HWND dlg) {
            if (c.storedMode == 4) {
                EXPECT_EQ(IsDlgButtonChecked(dlg, kPiSnapBars), 1u);
                EXPECT_EQ(IsDlgButtonChecked(dlg, kPiSnapObjects), 0u);
            }
            SetDlgItemText(dlg, kPiPartitions, c.partitions);
            Press(dlg, IDOK);
        });
        EXPECT_EQ(snap.mode, c.mode) << c.partitions;
        EXPECT_EQ(snap.subdivision, c.subdivision) << c.partitions;
        EXPECT_EQ(snap.flags & 0x4u, c.negativeBit) << c.partitions;
    }
}

// A virtual project's "Auto Crossfade Mode" can be changed from its options page: it is
// not greyed at opening, and OK stores what the box shows; a tick on "Destructive Mode"
// greys it.
TEST_F(ProjectInformationTest, AVirtualProjectsAutoCrossfadeIsOfferedAndStored) {
    for (int32_t before : {1, 0}) {
        pi->pi_CrossfadeOption = before;
        Run(33927, [&](HWND dlg) {
            ASSERT_TRUE(IsWindowEnabled(GetDlgItem(dlg, kPiAutoCrossfade))) << before;
            Press(dlg, kPiAutoCrossfade);
            Press(dlg, IDOK);
        });
        EXPECT_EQ(pi->pi_CrossfadeOption != 0, before == 0) << before;
    }
}

TEST_F(ProjectInformationTest, BpmFromTheRangeAndValuesWrittenOnlyOnOk) {
    pi->pi_RangeInfo.ri_Left = 0;
    pi->pi_RangeInfo.ri_Right = 88200;
    Run(33927, [&](HWND dlg) {
        EXPECT_EQ(GetDlgItemString(dlg, kPiTempo), "120.000");
        SetDlgItemText(dlg, kPiBeats, "4");
        Press(dlg, kPiBpmFromRange);
        EXPECT_EQ(GetDlgItemString(dlg, kPiTempo), "120.000000");
        EXPECT_DOUBLE_EQ(ProjectSnap(pi).step, 22050.0);
        SetDlgItemText(dlg, kPiNumerator, "7");
        Press(dlg, IDCANCEL);
    });
    EXPECT_EQ(pi->pi_MeterNumerator, 4);
    // A tempo marker 4 s in: 8 quarters at 120 BPM.
    MarkerListEntry* marker = InsertTempoMarker(pi, 176400, TMK_RECOMPUTE, 140.0f);
    ASSERT_NE(marker, nullptr);
    ASSERT_DOUBLE_EQ(marker->mle_Quarters, 8.0);
    Run(33927, [&](HWND dlg) {
        SetDlgItemText(dlg, kPiNumerator, "7");
        SetDlgItemText(dlg, kPiTempo, "90");
        SetDlgItemText(dlg, kPiRate, "7999");  // refused with the range message
        h.AnswerModal(IDOK);
        Press(dlg, IDOK);
        ASSERT_TRUE(IsWindow(dlg) && IsWindowVisible(dlg));
        SetDlgItemText(dlg, kPiRate, "48000");
        Press(dlg, kPiDamping0 + 2);
        Press(dlg, IDOK);
    });
    EXPECT_EQ(pi->pi_MeterNumerator, 7);
    EXPECT_EQ(pi->pi_SampleRate, 48000);
    EXPECT_EQ(pi->pi_Headroom, 2);
    // The tempo map follows OK: it starts at 90 BPM in 7/4, and the marker 4 s in
    // (at the rate the map was built with, 44100 Hz) lies 4 x 90 / 60 = 6 quarters in.
    EXPECT_DOUBLE_EQ(pi->pi_Tempo, 90.0);
    EXPECT_DOUBLE_EQ(pi->pi_TempoStart.mle_Tempo, 90.0);
    EXPECT_EQ(pi->pi_TempoStart.mle_Value1, 7);
    EXPECT_NEAR(marker->mle_Quarters, 4.0 * 90.0 / 60.0, 1e-9);
}

TEST_F(ProjectInformationTest, APageSwitchKeepsTheEditsAndOpensTheOtherPage) {
    bool statusSeen = false;
    h.AnswerModalWith([&](HWND dlg) {
        SetDlgItemText(dlg, kPiNumerator, "5");
        Press(dlg, kPiPageStatus);
    });
    h.AnswerModalWith([&](HWND dlg) {
        statusSeen = GetDlgItem(dlg, kPiWaveList) != nullptr;
        EXPECT_EQ(GetDlgItemString(dlg, kPiStatusName), "SONG.VIP");
        EXPECT_EQ(IsDlgButtonChecked(dlg, kPiPageStatus), 1u);
        Press(dlg, IDCANCEL);
    });
    Command(33927);
    h.Pump();
    h.Pump();
    EXPECT_TRUE(statusSeen);
    EXPECT_EQ(pi->pi_MeterNumerator, 5);
}

TEST_F(ProjectInformationTest, TheCommentFileIsWrittenAsTheRulesSay) {
    // No file and no comment: nothing is written.
    Run(33019, [&](HWND dlg) { Press(dlg, IDOK); });
    EXPECT_FALSE(Exists(asc));
    // A comment: its text and one zero byte.
    Run(33019, [&](HWND dlg) {
        SetDlgItemText(dlg, kPiComment, "Take the second chorus.");
        Press(dlg, IDOK);
    });
    EXPECT_EQ(ReadBytes(asc), std::string("Take the second chorus.\0", 24));
    // Reopened it shows; cleared, the file keeps one zero byte.
    Run(33019, [&](HWND dlg) {
        EXPECT_EQ(GetDlgItemString(dlg, kPiComment), "Take the second chorus.");
        SetDlgItemText(dlg, kPiComment, "");
        Press(dlg, IDOK);
    });
    EXPECT_EQ(ReadBytes(asc), std::string(1, '\0'));
}

TEST_F(ProjectInformationTest, BadCommentFilesAreReadUpToTheBufferAndNeverCutByOk) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string shown;
        bool keptByOk;
    } cases[] = {
        {"binary after the zero byte", std::string("notes\0\x01\x02\xff", 9), "notes", false},
        {"no zero byte", "plain text", "plain text", false},
        {"longer than the buffer", std::string(40000, 'x'), std::string(32000, 'x'), true},
    };
    for (const Case& c : cases) {
        WriteBytes(asc, c.bytes);
        EXPECT_EQ(ReadProjectComment(plat::os::ToWindowsPath(asc), nullptr).substr(0, c.shown.size()), c.shown)
            << c.what;
        Run(33019, [&](HWND dlg) {
            EXPECT_EQ(GetDlgItemString(dlg, kPiComment), c.shown) << c.what;
            Press(dlg, IDOK);
        });
        if (c.keptByOk) EXPECT_EQ(ReadBytes(asc), c.bytes) << c.what;
        else EXPECT_EQ(ReadBytes(asc), c.shown + std::string(1, '\0')) << c.what;
    }
}

// A project on a CD-ROM: its comment file is neither read nor written.
TEST_F(ProjectInformationTest, OnACdRomTheCommentIsNeitherReadNorWritten) {
    std::string mount = dir.Path();
    if (mount.size() > 1 && mount.back() == '/') mount.pop_back();
    const std::string table = dir.File("mounts");
    WriteBytes(table, "/dev/sda1 / ext4 rw 0 0\n/dev/sr0 " + mount + " iso9660 ro 0 0\n");
    const std::string before("Notes on the disc.\0", 19);
    WriteBytes(asc, before);
    SetMountTableFile(table);
    std::string shown = "?";
    Run(33019, [&](HWND dlg) {
        shown = GetDlgItemString(dlg, kPiComment);
        SetDlgItemText(dlg, kPiComment, "Changed.");
        Press(dlg, IDOK);
    });
    SetMountTableFile("");
    EXPECT_EQ(shown, "");
    EXPECT_EQ(ReadBytes(asc), before);
}

TEST_F(ProjectInformationTest, InformationTextsAndTheGlobalDefaults) {
    Run(33019, [&](HWND dlg) {
        SetDlgItemText(dlg, kPiInfoText0 + 0, "Song");
        SetDlgItemText(dlg, kPiInfoText0 + 3, "Band");
        Press(dlg, kPiSetGlobal);
        Press(dlg, IDOK);
    });
    EXPECT_STREQ(GetInfoString(pi, 0), "Song");
    EXPECT_STREQ(GetInfoString(pi, 8), "Band");
    EXPECT_EQ(GetQor4App().GetProfileString("Infos", "IART", "?"), "Band");
    EXPECT_EQ(GetQor4App().GetProfileString("Infos", "INAM", "?"), "Song");
    // The texts are saved with the project and come back when it is loaded.
    ASSERT_NE(SaveProject(pi, 0, 0, 0, 0), 0);
    const std::string vip = ReadBytes(dir.File("SONG.VIP"));
    EXPECT_NE(vip.find("INAM"), std::string::npos);
    ProjektInfo* again = LoadProjektFile(plat::os::ToWindowsPath(dir.File("SONG.VIP")), 0, 0, 1, 0);
    ASSERT_NE(again, nullptr);
    EXPECT_STREQ(GetInfoString(again, 0), "Song");
    EXPECT_STREQ(GetInfoString(again, 8), "Band");
    EXPECT_EQ(GetInfoString(again, 1), nullptr);
    Run(33019, [&](HWND dlg) {
        SetDlgItemText(dlg, kPiInfoText0 + 0, "");
        SetDlgItemText(dlg, kPiInfoText0 + 3, "");
        Press(dlg, kPiGetGlobal);
        EXPECT_EQ(GetDlgItemString(dlg, kPiInfoText0 + 0), "Song");
        EXPECT_EQ(GetDlgItemString(dlg, kPiInfoText0 + 3), "Band");
    });
}

TEST_F(ProjectInformationTest, AWaveProjectsStatusPageMakesTheTakeAndHidesTheMixerSetup) {
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 1 -b 16 " + qortest::Quote(dir.File("take.wav")) + " synth 4410s sine 440"));
    ProjektInfo* wave =
        OpenWaveProjekt(plat::os::ToWindowsPath(dir.File("take.wav")).c_str(), nullptr, OPEN_HD, 1, nullptr, nullptr,
                        nullptr, 0);
    ASSERT_NE(wave, nullptr);
    ASSERT_EQ(wave->pi_RangeCount, 0);
    std::string take;
    bool mixerShown = true, takesShown = false;
    h.AnswerModalWith([&](HWND dlg) {
        mixerShown = IsWindowVisible(GetDlgItem(dlg, kPiPageMixer));
        takesShown = IsWindowVisible(GetDlgItem(dlg, kPiTakes));
        char text[64] = "";
        SendDlgItemMessage(dlg, kPiTakes, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(text));
        take = text;
        Press(dlg, IDCANCEL);
    });
    ShowProjectInformation(wave, 33928, 0);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_FALSE(mixerShown);
    EXPECT_TRUE(takesShown);
    EXPECT_EQ(take, "Take1");
    MarkerListEntry* r = HeadOf<MarkerListEntry>(&wave->pi_RangeList);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->mle_Name, "Take1");
    EXPECT_EQ(r->mle_Flags & 0x200u, 0x200u);
    EXPECT_EQ(r->mle_Start, 0);
    EXPECT_EQ(r->mle_End, wave->pi_Length);
    EXPECT_EQ(r->mle_Time, -1);
}

// A take's original time is its time-code position plus the SMPTE start offset
// typed into the Synchronization dialog: the status page's edit shows the position,
// and a position typed there is stored with the offset added. An effect's tag range
// on an object is stamped the same way, and recording counts from the same value.
TEST_F(ProjectInformationTest, TakeTimesAndTagStampsCountFromTheSmpteOffset) {
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 1 -b 16 " + qortest::Quote(dir.File("take.wav")) + " synth 4410s sine 440"));
    ProjektInfo* wave =
        OpenWaveProjekt(plat::os::ToWindowsPath(dir.File("take.wav")).c_str(), nullptr, OPEN_HD, 1, nullptr, nullptr,
                        nullptr, 0);
    ASSERT_NE(wave, nullptr);
    struct KeepOffset {
        int32_t kept = Sync().offsetMs;
        ~KeepOffset() {
            Sync().offsetMs = kept;
            RefreshSyncOffsetSamples(nullptr);
            PublishSyncFlags();
        }
    } keep;
    const auto setOffset = [&](int32_t ms) {
        h.AnswerModalWith([&, ms](HWND dlg) {
            HWND edit = GetDlgItem(dlg, 255);
            SetFocus(edit);
            SetWindowText(edit, std::to_string(ms).c_str());
            Press(dlg, IDOK);
        });
        Command(33007);
    };
    setOffset(2000);
    constexpr int64_t kOffset = 2 * 44100;
    ASSERT_EQ(Sync().offsetSamples, kOffset);
    ASSERT_EQ(SmpteOffsetSamples(), kOffset);
    h.AnswerModalWith([&](HWND dlg) { Press(dlg, IDCANCEL); });
    ShowProjectInformation(wave, 33928, 0);  // makes "Take1"
    MarkerListEntry* take = HeadOf<MarkerListEntry>(&wave->pi_RangeList);
    ASSERT_NE(take, nullptr);
    take->mle_Time = 10 * 44100 + kOffset;
    wave->pi_TimeFormat = 17;  // hh:mm:ss
    std::string shown;
    h.AnswerModalWith([&](HWND dlg) {
        HWND edit = GetDlgItem(dlg, kPiTakeTime);
        shown = GetWindowString(edit);
        h.Click(h.Centre(edit));
        h.Pump();
        h.Key(VK_HOME);
        h.Pump();
        h.Text("0130");
        h.Pump();
        Press(dlg, IDOK);
    });
    ShowProjectInformation(wave, 33928, 0);
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(shown, "00:00:10");
    EXPECT_EQ(take->mle_Time, (5400 + 10) * 44100 + kOffset);  // 01:30:10

    PlayListEntry object{};
    object.ple_StartZeit = 1234;
    MarkerListEntry* tag = AddEffectTagRange(wave, &object, 0, 100, 2);
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->mle_Time, 1234 + kOffset);
    tag = AddEffectTagRange(wave, nullptr, 0, 100, 2);
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->mle_Time, -1);
    // A new offset reaches recording and the stamps alike at once.
    setOffset(500);
    EXPECT_EQ(Sync().offsetSamples, 22050);
    tag = AddEffectTagRange(wave, &object, 0, 100, 2);
    ASSERT_NE(tag, nullptr);
    EXPECT_EQ(tag->mle_Time, 1234 + 22050);
}

// The SMPTE offset of the settings (1 s) counted in the samples of the project it is
// used for, whichever project the synchronisation took its settings from: a 48 kHz
// and a 44.1 kHz file opened from the File menu, in both orders. The status page's
// take time, an effect's tag stamp and the MIDI recording's time code each add one
// second of the project's own samples.
struct SmpteOffsetAtProjectRate : AppInstanceFixture {
    void SetUp() override {
        AppInstanceFixture::SetUp();
        if (std::FILE* f = std::fopen(options.settingsFile.c_str(), "wb")) {
            std::fputs("[Tip]\r\nStartUp=1\r\n[Factors]\r\nFlags=604015619\r\n[Sync]\r\nDitherFlags=1\r\n"
                       "SyncSMPTEOffset=1000\r\n",
                       f);
            std::fclose(f);
        }
        ASSERT_TRUE(InitInstance(options));
    }
    void Press(HWND dlg, int id) {
        h.Advance(600);
        h.Click(h.Centre(GetDlgItem(dlg, id)));
        h.Pump();
    }
    void TearDown() override {
        AppInstanceFixture::TearDown();
        Sync().offsetMs = 0;
        RefreshSyncOffsetSamples(nullptr);
        PublishSyncFlags();
    }
};

TEST_F(SmpteOffsetAtProjectRate, EachProjectCountsTheOffsetAtItsOwnRate) {
    ASSERT_EQ(Sync().offsetMs, 1000);
    for (const bool fortyEightFirst : {true, false}) {
        SCOPED_TRACE(fortyEightFirst ? "48 kHz opened first" : "44.1 kHz opened first");
        std::vector<ProjektInfo*> opened;
        for (const int32_t rate : fortyEightFirst ? std::vector<int32_t>{48000, 44100} : std::vector<int32_t>{44100, 48000}) {
            const std::string file = dir.File((fortyEightFirst ? "a" : "b") + std::to_string(rate) + ".wav");
            ASSERT_TRUE(qortest::Sox("-n -r " + std::to_string(rate) + " -c 1 -b 16 " + qortest::Quote(file) + " synth 4410s sine 440"));
            ProjektInfo* w = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
            ASSERT_NE(w, nullptr);
            ASSERT_EQ(w->pi_SampleRate, rate);
            opened.push_back(w);
        }
        for (ProjektInfo* w : opened) {
            const int64_t rate = w->pi_SampleRate;
            SCOPED_TRACE(rate);
            h.AnswerModalWith([&](HWND dlg) { Press(dlg, IDCANCEL); });
            ShowProjectInformation(w, 33928, 0);  // makes "Take1"
            MarkerListEntry* take = HeadOf<MarkerListEntry>(&w->pi_RangeList);
            ASSERT_NE(take, nullptr);
            take->mle_Time = 20 * rate + rate;
            w->pi_TimeFormat = 17;  // hh:mm:ss
            std::string shown;
            h.AnswerModalWith([&](HWND dlg) {
                HWND edit = GetDlgItem(dlg, kPiTakeTime);
                shown = GetWindowString(edit);
                h.Click(h.Centre(edit));
                h.Pump();
                h.Key(VK_HOME);
                h.Pump();
                h.Text("000010");
                h.Pump();
                Press(dlg, IDOK);
            });
            ShowProjectInformation(w, 33928, 0);
            EXPECT_EQ(h.UnansweredModals(), 0);
            EXPECT_EQ(shown, "00:00:20");
            EXPECT_EQ(take->mle_Time, 10 * rate + rate);

            PlayListEntry object{};
            object.ple_StartZeit = 1234;
            MarkerListEntry* tag = AddEffectTagRange(w, &object, 0, 100, 2);
            ASSERT_NE(tag, nullptr);
            EXPECT_EQ(tag->mle_Time, 1234 + rate);
            ASSERT_TRUE(GetMidiRecordHooks().timeCodeOffset);
            EXPECT_EQ(GetMidiRecordHooks().timeCodeOffset(w), rate);
        }
    }
}

// The snap mode "Objects" reads as one sentence and its words, wrapped to the
// button's width, fit the button's height.
TEST_F(ProjectInformationTest, TheObjectsSnapLabelFitsItsButton) {
    std::string text;
    int32_t needed = 0, height = 0;
    Run(33927, [&](HWND dlg) {
        HWND radio = GetDlgItem(dlg, kPiSnapObjects);
        text = GetWindowString(radio);
        RECT c{};
        GetClientRect(radio, &c);
        height = c.bottom - c.top;
        plat::gfx::DC dc;
        dc.SelectObject(reinterpret_cast<plat::gfx::HFONT>(SendMessage(radio, WM_GETFONT, 0, 0)));
        RECT calc{0, 0, c.right - c.left - 16, 0};  // the text beside the radio's circle
        dc.DrawText(text, &calc, plat::gfx::DT_WORDBREAK | plat::gfx::DT_CALCRECT);
        needed = calc.bottom - calc.top;
    });
    EXPECT_EQ(text, "Objects (objects snap to edges of other objects)");
    EXPECT_GT(needed, 0);
    EXPECT_LE(needed, height);
}

// A sample rate typed into the options page's list field and left selects the first
// rate of the list that begins with it, and OK takes that rate; a rate no item begins
// with is taken as typed.
TEST_F(ProjectInformationTest, ALeftRateFieldSelectsTheItemThatBeginsWithTheNumber) {
    const struct {
        const char* typed;
        const char* shown;
        int32_t rate;
    } cases[] = {{"9600", "96000", 96000}, {"4410", "44100", 44100}, {"11025", "11025", 11025}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        std::string shown;
        Run(33927, [&](HWND dlg) {
            HWND rate = GetDlgItem(dlg, kPiRate);
            SetFocus(rate);
            h.Pump();
            SetDlgItemText(dlg, kPiRate, c.typed);
            SetFocus(GetDlgItem(dlg, kPiNumerator));  // leaves the field
            h.Pump();
            shown = GetDlgItemString(dlg, kPiRate);
            Press(dlg, IDOK);
        });
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(pi->pi_SampleRate, c.rate);
    }
}

// "Path:" of the status page shows the folder as this machine names it: a short one
// whole, a long one as its root, "..." and the longest tail of whole folders that
// fits, with a blank.
TEST_F(ProjectInformationTest, TheStatusPathIsShownAsThisMachineNamesItAndShortenedToFit) {
    const std::string shortFolder = "/a/b/";
    std::string longFolder = "/";
    for (int i = 0; i < 12; ++i) longFolder += "folder" + std::to_string(i) + "/";
    for (const std::string& folder : {shortFolder, longFolder}) {
        SCOPED_TRACE(folder);
        std::snprintf(pi->pi_Folder, sizeof pi->pi_Folder, "%s", plat::os::ToWindowsPath(folder).c_str());
        std::string shown;
        Run(33928, [&](HWND dlg) { shown = GetDlgItemString(dlg, kPiStatusPath); });
        if (folder == shortFolder) {
            EXPECT_EQ(shown, folder);
            continue;
        }
        ASSERT_EQ(shown.rfind("/.../", 0), 0u) << shown;
        ASSERT_EQ(shown.back(), ' ') << shown;
        const std::string tail = shown.substr(4, shown.size() - 5);
        EXPECT_LT(tail.size(), folder.size()) << shown;
        EXPECT_EQ(folder.compare(folder.size() - tail.size(), tail.size(), tail), 0) << shown;
        EXPECT_EQ(folder[folder.size() - tail.size()], '/') << shown;
    }
}

// The options page of a wave project and of its one-track view (Options > Destructive
// Mode off, 33890): the recording options and the auto-save with its interval, the
// interval's labels and the three save modes are off for both; the options only a
// virtual project has (crossfade, damping) are off for the wave project alone.
TEST_F(ProjectInformationTest, AOneTrackViewsOptionsPageDisablesTheRecordingAndSaveModes) {
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 1 -b 16 " + qortest::Quote(dir.File("one.wav")) + " synth 4410s sine 440"));
    ProjektInfo* wave = qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(dir.File("one.wav")), false,
                                                  qortest::OpenWindow::Newest);
    ASSERT_NE(wave, nullptr);
    ASSERT_TRUE(IsWaveProject(wave));
    const int recordAndSave[] = {kPiLockRecorded, kPiGroupAfterRecord, kPiAutoSave, kPiSaveInterval,
                                 kPiSaveIntervalLabel, kPiSaveMinutesLabel, kPiSaveMode0, kPiSaveMode0 + 1,
                                 kPiSaveMode0 + 2};
    const int virtualOnly[] = {kPiAutoCrossfade, kPiDamping0, kPiDamping0 + 3};
    for (bool view : {false, true}) {
        SCOPED_TRACE(view ? "one-track view" : "wave project");
        if (view) {
            Command(33890);
            ProjektInfo* shown = nullptr;
            for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects); p; p = NextOf(p))
                if (IsWaveView(p) && p->pi_ShownWave == wave) shown = p;
            ASSERT_NE(shown, nullptr);
            ASSERT_NE(shown->pi_Window, nullptr);
            SendMessage(GetMainFrameClient(), WM_MDIACTIVATE, reinterpret_cast<WPARAM>(shown->pi_Window), 0);
            h.Pump();
        }
        std::vector<int> enabled;
        bool destructiveEnabled = false;
        Run(33927, [&](HWND dlg) {
            for (int id : recordAndSave) {
                ASSERT_NE(GetDlgItem(dlg, id), nullptr) << id;
                if (IsWindowEnabled(GetDlgItem(dlg, id))) enabled.push_back(id);
            }
            for (int id : virtualOnly)
                if (!view && IsWindowEnabled(GetDlgItem(dlg, id))) enabled.push_back(-id);
            destructiveEnabled = IsWindowEnabled(GetDlgItem(dlg, kPiDestructive));
        });
        EXPECT_EQ(enabled, std::vector<int>{});
        EXPECT_TRUE(destructiveEnabled);
    }
}

// "Exchange file..." on the status page: the file picked replaces the selected wave
// file in every object of the project, and the list shows the new one.
TEST_F(ProjectInformationTest, ExchangeFileReplacesTheSelectedWaveInEveryObject) {
    for (const char* f : {"old.wav", "new.wav"})
        ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 1 -b 16 " + qortest::Quote(dir.File(f)) + " synth 4410s sine 440"));
    for (int i = 0; i < 2; ++i) {
        pi->pi_RangeInfo.ri_Left = pi->pi_RangeInfo.ri_Right = 10000 * i;
        ASSERT_NE(OpenWaveProjekt(plat::os::ToWindowsPath(dir.File("old.wav")).c_str(), nullptr, OPEN_HD, 1, nullptr, pi,
                                  nullptr, 1),
                  nullptr);
    }
    auto sources = [&] {
        std::vector<std::string> names;
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
            for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
                if (o->ple_Kind == PLE_OBJECT && o->ple_Source) names.emplace_back(GetProjektFileName(o->ple_Source));
        return names;
    };
    ASSERT_EQ(sources().size(), 2u);
    std::string listedAfter;
    bool noSelectionMessage = false;
    Run(33928, [&](HWND dlg) {
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dlg, kPiExchangeFile)));
        // Without a selection: the message, nothing asked.
        SendDlgItemMessage(dlg, kPiWaveList, LB_SETCURSEL, static_cast<WPARAM>(-1), 0);
        const size_t before = h.Modals().size();
        Press(dlg, kPiExchangeFile);
        noSelectionMessage = h.Modals().size() == before + 1;
        auto find = [&](const char* name) -> std::string {
            const LRESULT n = SendDlgItemMessage(dlg, kPiWaveList, LB_GETCOUNT, 0, 0);
            for (LRESULT i = 0; i < n; ++i) {
                char text[300] = {};
                SendDlgItemMessage(dlg, kPiWaveList, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
                if (std::string(text).find(name) != std::string::npos) {
                    SendDlgItemMessage(dlg, kPiWaveList, LB_SETCURSEL, static_cast<WPARAM>(i), 0);
                    return text;
                }
            }
            return {};
        };
        ASSERT_FALSE(find("old.wav").empty());
        h.AnswerFileDialog(plat::os::ToWindowsPath(dir.File("new.wav")));
        h.AnswerModalKey(VK_RETURN);  // "Change objects to new project?": Yes
        Press(dlg, kPiExchangeFile);
        listedAfter = find("new.wav");
        EXPECT_EQ(find("old.wav"), "");
        Press(dlg, IDOK);
    });
    EXPECT_TRUE(noSelectionMessage);
    bool asked = false;
    for (const auto& m : h.Modals()) asked |= m.text.find("Change objects to new project?") != std::string::npos;
    EXPECT_TRUE(asked);
    EXPECT_EQ(h.UnansweredModals(), 1);  // the "No entry selected !" message, answered by Enter
    for (const std::string& n : sources()) EXPECT_TRUE(n.ends_with("new.wav")) << n;
    EXPECT_NE(listedAfter.find("new.wav"), std::string::npos) << listedAfter;
}

// Operations that change a tempo, a meter or tempo markers and then rebuild the tempo
// map give up at their first change when the list lock cannot be had (asked for
// before it, or, opening a CD project file, taken by the making of the project):
// the projects stay as they were (no tempo left without its map), and the refusal is
// counted once and shown once; with the lock to be had the same operation is made.
TEST_F(ProjectInformationTest, TempoChangesWithoutTheListLockLeaveTheProjectsAsTheyWere) {
    ASSERT_NE(InsertTempoMarker(pi, 176400, TMK_RECOMPUTE, 140.0f), nullptr);
    ASSERT_TRUE(GetMidiFileImportHooks().placeTempoMarks);
    const std::string wav = qortest::SineWav(dir, "cd.wav", 6 * 44100, 2, "440", "0.5");
    CdProjectFile cd;
    cd.wavePath = plat::os::ToWindowsPath(wav);
    cd.dataOffset = 44;
    cd.dataBytes = 6 * 44100 * 4;
    for (uint16_t k = 1; k <= 2; ++k) {
        CdProjectEntry e;
        e.seconds = static_cast<uint16_t>(2 * k);
        e.trackNumber = k;
        e.name = "Track " + std::to_string(k);
        cd.entries.push_back(e);
    }
    const std::vector<uint8_t> bytes = WriteCdProjectFile(cd);
    std::ofstream(dir.File("song.tcd"), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The projects as the operations could change them: how many there are, and the
    // tempo, meter, tempo start and markers of each.
    auto state = [] {
        std::ostringstream out;
        for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects); p; p = NextOf(p)) {
            out << p->pi_Name << ' ' << p->pi_Tempo << ' ' << p->pi_MeterNumerator << '/' << p->pi_MeterDenominator
                << ' ' << p->pi_TempoStart.mle_Tempo << ' ' << p->pi_TempoStart.mle_Value1 << ':';
            for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&p->pi_MarkerLists[0]); m; m = NextOf(m))
                out << ' ' << m->mle_Start << '@' << m->mle_Quarters << '/' << m->mle_Flags;
            out << '\n';
        }
        return out.str();
    };
    struct Case {
        const char* name;
        // Runs the operation, starting the refusal (when asked) just before the
        // operation needs the lock; answers 1 when it did its work.
        std::function<int(bool refuse)> run;
    };
    const Case cases[] = {
        {"OK of the project options with a new tempo and meter",
         [&](bool refuse) {
             Run(33927, [&](HWND dlg) {
                 SetDlgItemText(dlg, kPiNumerator, "7");
                 SetDlgItemText(dlg, kPiTempo, "90");
                 Press(dlg, IDOK);
                 if (refuse) qortest::RefusalShownOnce::Start();
             });
             return pi->pi_Tempo == 90.0 && pi->pi_MeterNumerator == 7 ? 1 : 0;
         }},
        {"opening a CD project file",
         [&](bool refuse) {
             if (refuse) qortest::RefusalShownOnce::Start();
             ProjektInfo* opened = OpenCdProject(plat::os::ToWindowsPath(dir.File("song.tcd")));
             return opened && opened->pi_MarkerCounts[0] >= 2 ? 1 : 0;
         }},
        {"placing a MIDI file's tempo changes",
         [&](bool refuse) {
             const int32_t markers = pi->pi_MarkerCounts[0];
             if (refuse) qortest::RefusalShownOnce::Start();
             GetMidiFileImportHooks().placeTempoMarks(pi, {{88200, 100.0, 0, 0}, {264600, 0.0, 3, 4}});
             return pi->pi_MarkerCounts[0] == markers + 2 ? 1 : 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = state();
        int32_t dead[5], deadAfter[5];
        GetDeadLockCounts(dead);
        {
            qortest::CrashLogCapture log;
            qortest::RefusalBoxes boxes;
            qortest::RefusalShownOnce refusal;
            EXPECT_EQ(c.run(true), 0);
            EXPECT_TRUE(refusal.Ended());
            EXPECT_EQ(state(), before);
            GetDeadLockCounts(deadAfter);
            EXPECT_EQ(deadAfter[0], dead[0] + 1);
            EXPECT_NE(log.Text().find("held by thread " + std::to_string(refusal.Holder()) + " ("), std::string::npos)
                << log.Text();
            EXPECT_EQ(boxes.Texts().size(), 1u);
        }
        h.Pump();
        EXPECT_EQ(c.run(false), 1);
        EXPECT_NE(state(), before);
    }
}

TEST(ProjectInformationText, CompleteFileSpace) {
    struct Case {
        int64_t kb;
        const char* text;
    } cases[] = {{10485760, "10.0 GB"}, {10485759, "10240.0 MB"}, {0, "0.0 MB"}, {1536, "1.5 MB"}};
    for (const Case& c : cases) EXPECT_EQ(FileSpaceText(c.kb), c.text) << c.kb;
}

// The three pages as the user sees them (written as PNG under make screenshots).
TEST_F(ProjectInformationTest, ScreenshotsOfThePages) {
    struct Shot {
        unsigned command;
        const char* name;
    } shots[] = {{33927, "projectoptions-2174"}, {33019, "projectinfo-1569"}, {33928, "projectstatus-2177"}};
    for (const Shot& s : shots)
        Run(s.command, [&](HWND dlg) { qortest::Screenshot(h, dlg, s.name, qortest::ShotCheck::Drawn); });
}

}  // namespace

namespace {
// Tools > Project Status...: the project's folder and the wave files it uses (one in a
// folder of its own) show as this machine names them.
TEST_F(ProjectInformationTest, TheStatusPageShowsTheProjectsFolderAndFilesAsLocalPaths) {
    ASSERT_EQ(qortest::Shell("mkdir -p " + qortest::Quote(dir.File("elsewhere")) + "; echo $?"), "0\n");
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 1 -b 16 " + qortest::Quote(dir.File("elsewhere/x.wav")) + " synth 4410s sine 440"));
    ProjektInfo* x = OpenWaveProjekt(plat::os::ToWindowsPath(dir.File("elsewhere/x.wav")).c_str(), nullptr, OPEN_HD, 1,
                                     nullptr, pi, nullptr, 1);
    ASSERT_NE(x, nullptr);
    std::string shown = "not read";
    std::vector<std::string> files;
    Run(33928, [&](HWND dlg) {
        shown = GetDlgItemString(dlg, kPiStatusPath);
        for (LRESULT i = 0, n = SendDlgItemMessage(dlg, kPiWaveList, LB_GETCOUNT, 0, 0); i < n; ++i) {
            char text[300] = {};
            SendDlgItemMessage(dlg, kPiWaveList, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
            files.push_back(text);
        }
    });
    EXPECT_EQ(h.UnansweredModals(), 0);
    // The whole folder, or, where the field is too narrow for the scratch folder's long
    // name, its root, "..." and the folder's own name.
    const std::string whole = dir.Path() + "/";
    if (shown != whole) {
        ASSERT_EQ(shown.substr(0, 4), "/...") << shown;
        const std::string kept = shown.substr(4, shown.size() - 5);  // without the closing space
        EXPECT_EQ(whole.substr(whole.size() - kept.size()), kept) << shown;
        std::string name = dir.Path();
        while (!name.empty() && name.back() == '/') name.pop_back();
        name = name.substr(name.rfind('/') + 1);
        EXPECT_NE(kept.find(name), std::string::npos) << shown;
    }
    bool listed = false;
    for (const std::string& f : files) listed |= f.find("elsewhere/x.wav") != std::string::npos;
    EXPECT_TRUE(listed) << ::testing::PrintToString(files);
    for (const std::string& f : files) EXPECT_EQ(f.find('\\'), std::string::npos) << f;
    // A wave project's line carries its disk size; a memory project's line has none.
    for (const bool memory : {false, true}) {
        const uint32_t kept = x->pi_SampleFlags;
        if (memory) x->pi_SampleFlags |= 0x8000u;
        std::string line;
        Run(33928, [&](HWND dlg) {
            for (LRESULT i = 0, n = SendDlgItemMessage(dlg, kPiWaveList, LB_GETCOUNT, 0, 0); i < n; ++i) {
                char text[300] = {};
                SendDlgItemMessage(dlg, kPiWaveList, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
                if (std::string(text).find("x.wav") != std::string::npos) line = text;
            }
        });
        x->pi_SampleFlags = kept;
        EXPECT_EQ(line.find("MB)") != std::string::npos, !memory) << line;
    }
}
}  // namespace
