// Tools > Mixer Setup in the started program: the speaker presets and "Setup..." are
// offered with "Surround Master" ticked; a chosen .gss preset is shown in the
// speaker dialog and, on OK, gives the new surround master its speakers; "Delete"
// asks and removes the chosen mixer setup preset only when confirmed; "Stereo
// Master" hides and shows the mixer's master section; the chosen preset names the
// project's setup; a page button keeps the dialog's place for the project pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/SongWindowFixture.h"
#include "audio/devices/OutputDevices.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "mixer/MixerWindow.h"
#include "engine/signal/Surround.h"
#include "fxdialogs/FxPresets.h"
#include "mixer/routing/MixerSetup.h"
#include "mixer/surround/SpeakerSetupDialog.h"
#include "mixer/surround/SurroundFiles.h"
#include "platform/os/files/File.h"
#include "platform/os/files/Path.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Messages.h"
#include "platform/win/windows/Window.h"

namespace pw = plat::win;

namespace mixer_setup_speakers_test {

constexpr unsigned kMixerSetupCommand = 33870;
constexpr int kPresets = 483, kDelete = 194, kSpeakers = 486, kSpeakerDialog = 116, kSurroundMaster = 4483,
              kStereoMaster = 4482;
// The speaker setup's flag behind "outputs in preset" (63305).
constexpr uint32_t kOutputsInPresetFlag = 0x8;

struct MixerSetupSpeakersTest : SongWindowFixture {
    std::string presets;
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SongWindowFixture::SetUp());
        ASSERT_NO_FATAL_FAILURE(OpenSong());
        const std::string program = dir.File("program");
        presets = program + "/fx-preset/";
        std::filesystem::create_directories(presets);
        SetFxPresetProgramFolder(plat::os::ToWindowsPath(program) + "\\");
    }
    void TearDown() override {
        SetFxPresetProgramFolder("");
        SongWindowFixture::TearDown();
    }
    void Press(pw::HWND dlg, int id) {
        h.Advance(600);
        h.Click(h.Centre(pw::GetDlgItem(dlg, id)));
        h.Pump();
    }
    void Choose(pw::HWND dlg, int combo, const std::string& entry) {
        const auto i = pw::SendDlgItemMessage(dlg, combo, pw::CB_FINDSTRINGEXACT, static_cast<pw::WPARAM>(-1),
                                              reinterpret_cast<pw::LPARAM>(entry.c_str()));
        ASSERT_GE(i, 0) << entry;
        pw::SendDlgItemMessage(dlg, combo, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(i), 0);
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(combo, pw::CBN_SELCHANGE),
                        reinterpret_cast<pw::LPARAM>(pw::GetDlgItem(dlg, combo)));
        h.Pump();
    }
    static std::vector<std::string> Entries(pw::HWND dlg, int combo) {
        std::vector<std::string> out;
        const auto n = pw::SendDlgItemMessage(dlg, combo, pw::CB_GETCOUNT, 0, 0);
        for (int i = 0; i < n; ++i) {
            char text[256] = "";
            pw::SendDlgItemMessage(dlg, combo, pw::CB_GETLBTEXT, static_cast<pw::WPARAM>(i), reinterpret_cast<pw::LPARAM>(text));
            out.push_back(text);
        }
        return out;
    }
};

TEST_F(MixerSetupSpeakersTest, AChosenSpeakerPresetIsShownBySetupAndGivesTheSurroundMasterItsSpeakers) {
    SurroundSetup quad{};
    InitSurroundSetup(&quad);
    quad.SpeakerCount = 4;
    quad.LfeCount = 0;
    for (int i = 0; i < 4; ++i) quad.SpeakerOrder[i] = i, quad.SpeakerDevice[i] = i;
    ASSERT_TRUE(WriteSpeakerSetupFile(&quad, presets + "Quad.gss"));
    for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t)) ASSERT_EQ(t->si_ChannelCount, 0);

    bool offeredBefore = true, offeredAfter = false, deleteOffered = false;
    std::vector<std::string> speakerPresets;
    std::string setupTitle;
    int setupRows = -1;
    h.AnswerModalWith([&](pw::HWND dlg) {
        offeredBefore = pw::IsWindowEnabled(pw::GetDlgItem(dlg, kSpeakers)) ||
                        pw::IsWindowEnabled(pw::GetDlgItem(dlg, kSpeakerDialog));
        deleteOffered = pw::IsWindowEnabled(pw::GetDlgItem(dlg, kDelete));
        Press(dlg, kSurroundMaster);
        offeredAfter = pw::IsWindowEnabled(pw::GetDlgItem(dlg, kSpeakers)) &&
                       pw::IsWindowEnabled(pw::GetDlgItem(dlg, kSpeakerDialog));
        speakerPresets = Entries(dlg, kSpeakers);
        Choose(dlg, kSpeakers, "Quad");
        // "Setup..." shows the chosen speakers; its Cancel keeps them.
        h.AnswerModalWith([&](pw::HWND speakers) {
            setupTitle = pw::GetWindowString(speakers);
            setupRows = static_cast<int>(pw::SendMessage(pw::GetDlgItem(speakers, kSpeakerList), pw::LVM_GETITEMCOUNT, 0, 0));
            Press(speakers, pw::IDCANCEL);
        });
        Press(dlg, kSpeakerDialog);
        Press(dlg, pw::IDOK);
    });
    Command(kMixerSetupCommand);
    h.Pump();
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_FALSE(offeredBefore);
    EXPECT_TRUE(offeredAfter);
    EXPECT_TRUE(deleteOffered);
    EXPECT_EQ(speakerPresets, std::vector<std::string>{"Quad"});
    EXPECT_EQ(setupTitle, "Project Surround Setup");
    EXPECT_EQ(setupRows, 4);
    // The surround master made on OK plays the four speakers.
    EXPECT_EQ(GetSpeakerCount(GetSurroundSetup(v)), 4);
    EXPECT_STREQ(GetSurroundSetup(v)->SetupName, "Quad");
    SampleInfo* master = FindSurroundAuxBus(v);
    ASSERT_NE(master, nullptr);
    EXPECT_EQ(master->si_ChannelCount, 4);
}

// "Delete" on a chosen preset asks first; Cancel keeps the file, OK deletes it and
// takes it off the list.
TEST_F(MixerSetupSpeakersTest, DeleteAsksAndRemovesTheChosenPresetOnlyWhenConfirmed) {
    ASSERT_EQ(WriteMixerSetupFile(presets + "Mine.mis", MixerSetupPreset{}), 1);
    ASSERT_EQ(WriteMixerSetupFile(presets + "Other.mis", MixerSetupPreset{}), 1);
    const struct {
        int answer;
        bool kept;
    } cases[] = {{pw::IDCANCEL, true}, {pw::IDOK, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        const size_t modals = h.Modals().size();
        std::vector<std::string> listed;
        h.AnswerModalWith([&](pw::HWND dlg) {
            Choose(dlg, kPresets, "Mine");
            h.AnswerModal(c.answer);
            Press(dlg, kDelete);
            listed = Entries(dlg, kPresets);
            Press(dlg, pw::IDCANCEL);
        });
        Command(kMixerSetupCommand);
        h.Pump();
        ASSERT_EQ(h.Modals().size(), modals + 2);
        EXPECT_NE(h.Modals()[modals + 1].text.find("The preset will be deleted! Are you sure?"), std::string::npos);
        EXPECT_EQ(plat::os::FileExists(presets + "Mine.mis"), c.kept);
        EXPECT_TRUE(plat::os::FileExists(presets + "Other.mis"));
        EXPECT_EQ(std::find(listed.begin(), listed.end(), "Mine") != listed.end(), c.kept);
        EXPECT_NE(std::find(listed.begin(), listed.end(), "Other"), listed.end());
    }
    EXPECT_EQ(h.UnansweredModals(), 0);
}

// "Stereo Master" cleared and OK: the open mixer drops its master section and the
// master bus plays nowhere; ticked and OK: the section is back on the default device.
TEST_F(MixerSetupSpeakersTest, TheStereoMasterBoxHidesAndShowsTheMastersSection) {
    Command(33271);  // Mixer
    h.Pump();
    ASSERT_EQ(IsMasterSectionShown(v), 1);
    // The box opens ticked: one click clears it, two tick it again (and either makes
    // the dialog apply the masters).
    const struct {
        int clicks, shown;
        int32_t output;
    } steps[] = {{1, 0, -2}, {2, 1, GetEngineSettings().PlayDevice}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.clicks);
        h.AnswerModalWith([&](pw::HWND dlg) {
            for (int i = 0; i < step.clicks; ++i) Press(dlg, kStereoMaster);
            Press(dlg, pw::IDOK);
        });
        Command(kMixerSetupCommand);
        h.Pump();
        EXPECT_EQ(IsMasterSectionShown(v), step.shown);
        ASSERT_NE(v->pi_MasterBus, nullptr);
        EXPECT_EQ(v->pi_MasterBus->bus_Output, step.output);
    }
    EXPECT_EQ(h.UnansweredModals(), 0);
}

// "Stereo Master" cleared and "Surround Master" ticked: the surround master's section
// stands in the master's place, in the open mixer and in the mixer opened again.
TEST_F(MixerSetupSpeakersTest, ASurroundMasterInsteadOfTheStereoMasterShowsTheSurroundSection) {
    Command(33271);  // Mixer
    h.Pump();
    ASSERT_EQ(IsSurroundSectionShown(v), 0);
    h.AnswerModalWith([&](pw::HWND dlg) {
        Press(dlg, kStereoMaster);
        Press(dlg, kSurroundMaster);
        Press(dlg, pw::IDOK);
    });
    Command(kMixerSetupCommand);
    h.Pump();
    EXPECT_EQ(h.UnansweredModals(), 0);
    ASSERT_NE(FindSurroundAuxBus(v), nullptr);
    ASSERT_EQ(GetSurroundSetup(v)->SurroundOn, 1);
    EXPECT_EQ(IsMasterSectionShown(v), 0);
    EXPECT_EQ(IsSurroundSectionShown(v), 1);
    EXPECT_EQ(v->pi_MasterBus->bus_Output, -2);
    Command(33271);  // the mixer closed
    h.Pump();
    Command(33271);  // and opened again
    h.Pump();
    EXPECT_EQ(IsMasterSectionShown(v), 0);
    EXPECT_EQ(IsSurroundSectionShown(v), 1);
}

// A preset chosen and confirmed becomes the project's mixer setup name, and the
// dialog opens on it again.
TEST_F(MixerSetupSpeakersTest, TheChosenPresetNamesTheProjectsSetupAndIsChosenNextTime) {
    ASSERT_EQ(WriteMixerSetupFile(presets + "Mine.mis", MixerSetupPreset{}), 1);
    ASSERT_EQ(WriteMixerSetupFile(presets + "Other.mis", MixerSetupPreset{}), 1);
    h.AnswerModalWith([&](pw::HWND dlg) {
        Choose(dlg, kPresets, "Other");
        Press(dlg, pw::IDOK);
    });
    Command(kMixerSetupCommand);
    h.Pump();
    EXPECT_STREQ(GetMixerPresetName(v), "Other");
    std::string chosen;
    h.AnswerModalWith([&](pw::HWND dlg) {
        const auto i = pw::SendDlgItemMessage(dlg, kPresets, pw::CB_GETCURSEL, 0, 0);
        if (i >= 0) chosen = Entries(dlg, kPresets)[static_cast<size_t>(i)];
        Press(dlg, pw::IDCANCEL);
    });
    Command(kMixerSetupCommand);
    h.Pump();
    EXPECT_EQ(chosen, "Other");
    EXPECT_EQ(h.UnansweredModals(), 0);
}

// A mixer setup preset by its place in the preset folder's list, with a speaker
// preset by its place (counted from 1): asking only tells whether it wants a
// surround master; applying it gives the new surround master the preset's speakers.
TEST_F(MixerSetupSpeakersTest, APresetByNumberAsksOrAppliesWithTheNumberedSpeakerPreset) {
    SurroundSetup quad{};
    InitSurroundSetup(&quad);
    quad.SpeakerCount = 4;
    quad.LfeCount = 0;
    for (int i = 0; i < 4; ++i) quad.SpeakerOrder[i] = i, quad.SpeakerDevice[i] = i;
    ASSERT_TRUE(WriteSpeakerSetupFile(&quad, presets + "Quad.gss"));
    MixerSetupPreset surround;
    surround.masterMode = 3;
    surround.keepMasters = 0;
    ASSERT_EQ(WriteMixerSetupFile(presets + "Surround.mis", surround), 1);
    const int32_t speakersBefore = GetSpeakerCount(GetSurroundSetup(v));
    EXPECT_EQ(ApplyMixerSetupPreset(v, 0, -1), 1);
    EXPECT_EQ(ApplyMixerSetupPreset(v, 1, 1), 0);  // no second mixer setup preset
    EXPECT_EQ(FindSurroundAuxBus(v), nullptr);
    EXPECT_EQ(GetSpeakerCount(GetSurroundSetup(v)), speakersBefore);
    EXPECT_EQ(ApplyMixerSetupPreset(v, 0, 1), 1);
    h.Pump();
    EXPECT_STREQ(GetMixerPresetName(v), "Surround");
    EXPECT_EQ(GetSpeakerCount(GetSurroundSetup(v)), 4);
    EXPECT_STREQ(GetSurroundSetup(v)->SetupName, "Quad");
    SampleInfo* master = FindSurroundAuxBus(v);
    ASSERT_NE(master, nullptr);
    EXPECT_EQ(master->si_ChannelCount, 4);
}

// Edits made in "Setup..." and left with its Cancel are dropped: "Setup..." opened
// again shows the speakers as they were, and the mixer setup's OK applies them so;
// edits left with OK are applied.
TEST_F(MixerSetupSpeakersTest, SpeakerEditsCancelledInSetupAreNotApplied) {
    // Each visit of "Setup...": whether "outputs in preset" is clicked, and the button
    // that closes it.
    struct Visit {
        bool tick;
        int close;
    };
    const struct {
        const char* name;
        std::vector<Visit> visits;
        bool changed;
    } cases[] = {
        {"ticked, Cancel", {{true, pw::IDCANCEL}}, false},
        {"ticked, Cancel; again untouched, OK", {{true, pw::IDCANCEL}, {false, pw::IDOK}}, false},
        {"ticked, OK", {{true, pw::IDOK}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t before = GetSurroundSetup(v)->SetupFlags;
        const int shownBefore = (before & kOutputsInPresetFlag) ? 1 : 0;
        std::vector<int> shown;
        h.AnswerModalWith([&](pw::HWND dlg) {
            if (!pw::IsDlgButtonChecked(dlg, kSurroundMaster)) Press(dlg, kSurroundMaster);
            for (const Visit& visit : c.visits) {
                h.AnswerModalWith([&](pw::HWND speakers) {
                    shown.push_back(pw::IsDlgButtonChecked(speakers, kSpeakerInPreset) ? 1 : 0);
                    if (visit.tick) Press(speakers, kSpeakerInPreset);
                    Press(speakers, visit.close);
                });
                Press(dlg, kSpeakerDialog);
            }
            Press(dlg, pw::IDOK);
        });
        Command(kMixerSetupCommand);
        h.Pump();
        EXPECT_EQ(h.UnansweredModals(), 0);
        // Every visit after a cancelled one opens on the speakers as they were.
        EXPECT_EQ(shown, std::vector<int>(c.visits.size(), shownBefore));
        const uint32_t after = GetSurroundSetup(v)->SetupFlags;
        if (c.changed) {
            EXPECT_EQ(after, before ^ kOutputsInPresetFlag);
            // Back as it was for the next case.
            GetSurroundSetup(v)->SetupFlags = before;
        } else {
            EXPECT_EQ(after, before);
        }
    }
}

// A page button ("Info") keeps the dialog's place for the project pages: the page it
// opens and the mixer setup opened next stand where the mixer setup was moved to.
TEST_F(MixerSetupSpeakersTest, APageButtonKeepsTheDialogsPlaceForTheProjectPages) {
    pw::RECT moved{}, info{}, again{};
    h.AnswerModalWith([&](pw::HWND dlg) {
        pw::SetWindowPos(dlg, nullptr, 131, 87, 0, 0, pw::SWP_NOSIZE | pw::SWP_NOZORDER);
        pw::GetWindowRect(dlg, &moved);
        Press(dlg, 3821);  // "Info"
    });
    h.AnswerModalWith([&](pw::HWND page) {
        pw::GetWindowRect(page, &info);
        Press(page, pw::IDCANCEL);
    });
    Command(kMixerSetupCommand);
    h.Pump();
    h.AnswerModalWith([&](pw::HWND dlg) {
        pw::GetWindowRect(dlg, &again);
        Press(dlg, pw::IDCANCEL);
    });
    Command(kMixerSetupCommand);
    h.Pump();
    EXPECT_EQ(moved.left, 131);
    EXPECT_EQ(moved.top, 87);
    EXPECT_EQ(info.left, moved.left);
    EXPECT_EQ(info.top, moved.top);
    EXPECT_EQ(again.left, moved.left);
    EXPECT_EQ(again.top, moved.top);
    EXPECT_EQ(h.UnansweredModals(), 0);
}

}  // namespace mixer_setup_speakers_test
