// The project surround setup dialog in the started program: the surround bus's
// setup command opens it on the project's 5.1 speakers; moving the front left
// speaker down the outputs and confirming moves its signal to the next card channel
// when the saved project is played by `Qor8_E` (compared sample by sample); Cancel
// leaves the setup alone. The list's rules (output channels with Shift, moving rows,
// the LFE cut-off limit) as a table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include <algorithm>

#include "EndToEndSupport.h"
#include "ScreenshotSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "app/SongVipFixture.h"
#include "audio/render/BusRouting.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "engine/signal/Surround.h"
#include "TrackedMenuSupport.h"
#include "fxdialogs/FxPresets.h"
#include "mixer/MixerHooks.h"
#include "mixer/MixerWindow.h"
#include "mixer/strips/MixerMeters.h"
#include "mixer/surround/SpeakerSetupDialog.h"
#include "mixer/surround/SurroundChains.h"
#include "AudioEffects/chains/ChannelGrouper.h"
#include "AudioEffects/core/AudioEffChain.h"
#include "engine/signal/ChannelGroups.h"
#include "mixer/surround/SurroundFiles.h"
#include "mixer/surround/SurroundPanner.h"
#include "ui/skin/Sctrl.h"
#include "platform/res/Resources.h"
#include "view/commands/DynamicMenus.h"
#include "platform/os/files/Path.h"
#include "platform/res/Resources.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/CommonDialogs.h"
#include "platform/win/dialogs/Dialog.h"
#include "storage/project/LoadSave.h"
#include "storage/open/OpenAudio.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

int SetTrackChannels(SampleInfo* track, int32_t count);

namespace speaker_setup_test {
constexpr int kFrames = 44100;
constexpr unsigned kMixerCommand = 33271;
constexpr int32_t kPanKnobId = 201;

// A 5.1 setup as a new project has it: L, R, Ls, Rs, C on the outputs 0, 1, 4, 5, 2
// and the LFE on 3.
SurroundSetup NewSetup() {
    SurroundSetup s{};
    InitSurroundSetup(&s);
    return s;
}

TEST(SpeakerSetupRules, OutputsRowsAndCutOff) {
    // Shift-choosing channel 2 on the third speaker of six with 2 output devices: the
    // third and fourth speakers get 2 and 3, the others keep theirs.
    SurroundSetup s = NewSetup();
    for (int k = 0; k < 6; ++k) s.SpeakerDevice[k] = 10 + k;
    const int32_t row = s.SpeakerOrder[2];
    ChooseSpeakerOutput(&s, row, 2, true, 2);
    const int32_t expect[6] = {10, 11, 2, 3, 14, 15};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(s.SpeakerDevice[k], expect[k]) << k;
    // Without Shift only the chosen speaker changes.
    ChooseSpeakerOutput(&s, s.SpeakerOrder[0], 7, false, 8);
    EXPECT_EQ(s.SpeakerDevice[0], 7);
    EXPECT_EQ(s.SpeakerDevice[1], 11);

    struct MoveCase {
        int32_t row;
        bool down, moved;
    } moves[] = {{0, false, false}, {1, false, true}, {5, true, false}, {4, true, true}, {2, true, true}};
    for (const MoveCase& c : moves) {
        SurroundSetup m = NewSetup();
        const int32_t a = SpeakerOfRow(&m, c.row);
        EXPECT_EQ(MoveSpeakerRow(&m, c.row, c.down), c.moved) << c.row;
        if (c.moved) EXPECT_EQ(SpeakerOfRow(&m, c.down ? c.row + 1 : c.row - 1), a) << c.row;
        else EXPECT_EQ(SpeakerOfRow(&m, c.row), a) << c.row;
    }
    // An inconsistent order table is left alone.
    SurroundSetup bad = NewSetup();
    bad.SpeakerOrder[0] = 1;
    bad.SpeakerOrder[1] = 1;
    EXPECT_FALSE(MoveSpeakerRow(&bad, 1, false));

    EXPECT_EQ(LimitLfeCutOff(30000, 44100), 22049);
    EXPECT_EQ(LimitLfeCutOff(0.5, 44100), 1);
    EXPECT_EQ(LimitLfeCutOff(120, 44100), 120);

    // The cells of the front left speaker's row.
    SurroundSetup c = NewSetup();
    const int32_t left = c.SpeakerOrder[0];
    EXPECT_EQ(SpeakerCellText(&c, left, 0), c.SpeakerName[0]);
    EXPECT_EQ(SpeakerCellText(&c, left, 2), "Left");
    EXPECT_EQ(SpeakerCellText(&c, left, 3), "Front");
    const int32_t lfeRow = c.SpeakerOrder[FindLfeSpeaker(&c)];
    EXPECT_EQ(SpeakerCellText(&c, lfeRow, 2), "");
    EXPECT_EQ(SpeakerCellText(&c, lfeRow, 4), "");
}
// The low pass of the LFE's FFT filter as the slope rule draws it: a 1000-column
// display curve mapped onto the 1024 bins; only the bins it writes are returned
// (-1 elsewhere).
std::vector<double> SlopeCurveByTheRule(double fc, double rate, double slope) {
    const int n = 1024;
    auto bin = [](double x) { return std::pow(10.0, (x - 36 + 0.09514919) * std::log10(1024.0) * 0.003029424387561); };
    const double x0 = 330.0957119464874 * std::log10(4 * fc * n / rate) / std::log10(1024.0) - 0.09514918844129472;
    const double x1 = 330.0957119464874 * std::log10(8 * fc * n / rate) / std::log10(1024.0) - 0.09514918844129472;
    std::vector<double> y(1001, 0.0);
    for (int x = 36; x < x0; ++x) y[x] = 141.75;
    for (int x = static_cast<int>(x0); x <= 366; ++x) y[x] = 141.75 - (x - x0) * (slope * 211 * 0.0125) / (x1 - x0);
    std::vector<double> v(n, -1.0);
    v[0] = 1.0;
    for (int k = 0; k < 1000; ++k) {
        if (y[k] == 0) continue;
        const double dy = y[k + 1] != 0 ? y[k + 1] - y[k] : 1.0;
        const double d = bin(k + 1) - bin(k);
        const double step = d > 0 ? 1.0 / d : 2.0;
        for (double x = k; x < k + 1; x += 0.2 * step) {
            const int b = static_cast<int>(bin(x));
            if (b < 0 || b >= n) break;
            v[b] = std::pow(10.0, (141 - (y[k] + (x - k) * dy)) * 0.019393902);
        }
    }
    return v;
}

// The curve the LFE channel's FFT filter holds on the bus (empty without one).
std::vector<float> LfeFilterCurve(ProjektInfo* pi, SampleInfo* bus) {
    CAEChannelGrouperChain* g = GetTrackGrouper(pi, bus, 202, false);
    if (!g) return {};
    ChannelGroupLayout layout{};
    g->GetGroupLayout(&layout);
    for (int32_t i = 0; i < g->GetChildCount(); ++i) {
        if (!(layout.entries[i].flags & kGroupSelected)) continue;
        CAudioEffect* instance = g->GetChildAt(i);
        CAudioEffect* filter = instance && instance->GetKind() == kKindCompound
                                   ? instance->FindFirst(202, kFindVisibleOnly | kFindNoCreate)
                                   : instance;
        if (!filter) return {};
        const auto* c = reinterpret_cast<const float*>(filter->GetBufferData(10, 0));
        const int32_t count = std::min(1024, filter->GetBufferByteSize(10) / 4);
        return c ? std::vector<float>(c, c + count) : std::vector<float>();
    }
    return {};
}

// Every bin the rule writes matches the filter's curve.
::testing::AssertionResult CurveFollowsTheRule(const std::vector<float>& held, double fc, double slope) {
    if (held.size() != 1024) return ::testing::AssertionFailure() << "no curve of 1024 values: " << held.size();
    const std::vector<double> want = SlopeCurveByTheRule(fc, 44100, slope);
    int written = 0;
    for (size_t b = 0; b < want.size(); ++b) {
        if (want[b] < 0) continue;
        ++written;
        if (std::fabs(held[b] - want[b]) > 1e-3)
            return ::testing::AssertionFailure() << "bin " << b << ": " << held[b] << " against " << want[b];
    }
    return written > 500 ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << written << " bins";
}

struct SpeakerSetupDialogTest : StartedAppFixture {
    ProjektInfo* v = nullptr;

    // room.VIP: a stereo sine on the first track routed to the second, the 5.1
    // surround bus; the source stands near the front left speaker only (mono mode).
    void Open() {
        const std::string a = plat::os::ToWindowsPath(qortest::SineWav(dir, "a.wav", kFrames, 2, "441", "0.4"));
        const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
        ProjektRequest r = qortest::VirtualProjectRequest("room.VIP", 2, kFrames, 44100, folder.c_str());
        r.pr_VisibleTracks = 2;
        r.pr_Sample.sr_Flags |= SF_STEREO;
        ProjektInfo* p = CreateProjekt(&r);
        ASSERT_NE(p, nullptr);
        p->pi_RangeInfo.ri_Left = 0;
        p->pi_RangeInfo.ri_StartChannel = 0;
        ASSERT_NE(OpenWaveProjekt(a.c_str(), nullptr, OPEN_HD, 1, nullptr, p, nullptr, 1), nullptr);
        p->pi_RangeInfo.ri_Left = p->pi_RangeInfo.ri_Right = 0;
        p->pi_Length = 60000;
        p->pi_OutputMode = 2;
        SampleInfo* track = HeadOf<SampleInfo>(&p->pi_TrackList);
        SampleInfo* bus = NextOf(track);
        bus->si_BusFlags = kRouteBus | 0x800u;
        ASSERT_EQ(SetTrackChannels(bus, 6), 1);
        track->si_BusFlags |= kRouteToBus;
        track->si_OutputTarget = 1;
        SurroundPanInfo* sp = GetTrackSurroundPan(track);
        sp->PosX[0] = 220;
        sp->PosY[0] = 100;
        sp->PannerMode = 0;
        sp->SourceMode = 0;
        sp->LfeOn = 0;
        sp->FadeOffset = 1.0f;
        sp->FadeCurvePara = 68.0f;
        sp->FadeLenght = 40;
        sp->CenterLevel = 1.0f;
        ASSERT_NE(SaveProjektFile(p, folder + "room.VIP", 1, 0), nullptr);
        DeleteProjekt(p);
        v = qortest::OpenFromFileMenu(h, folder + "room.VIP");
        ASSERT_NE(v, nullptr);
    }

    void Press(pw::HWND dlg, int id) {
        h.Advance(600);
        h.Click(h.Centre(pw::GetDlgItem(dlg, id)));
        h.Pump();
    }

    void SelectRow(pw::HWND dlg, int row) {
        pw::LVITEM st;
        st.state = st.stateMask = pw::LVIS_SELECTED | pw::LVIS_FOCUSED;
        pw::SendMessage(pw::GetDlgItem(dlg, kSpeakerList), pw::LVM_SETITEMSTATE, static_cast<pw::WPARAM>(row),
                        reinterpret_cast<pw::LPARAM>(&st));
    }

    std::string Cell(pw::HWND dlg, int row, int column) {
        pw::LVITEM cell;
        cell.iSubItem = column;
        pw::SendMessage(pw::GetDlgItem(dlg, kSpeakerList), pw::LVM_GETITEMTEXT, static_cast<pw::WPARAM>(row),
                        reinterpret_cast<pw::LPARAM>(&cell));
        return cell.text;
    }

    qortest::WavData Play(const std::string& project) {
        qortest::WriteTextFile(dir.File("Q.ini"), "[Factors]\nFlags4=278528\n");
        const std::string cmd = "cd " + qortest::Quote(dir.Path()) + " && TMPDIR=" + qortest::Quote(dir.Path()) +
                                " QOR_AUDIO=" + qortest::Quote("file:" + dir.File("played.wav")) +
                                " ASAN_OPTIONS=detect_leaks=0 timeout 120 " +
                                qortest::Quote(std::string(QOR_BINARY_DIR) + "/Qor8_E") +
                                " --display=headless --settings=" + qortest::Quote(dir.File("Q.ini")) + " " +
                                qortest::Quote(dir.File(project)) + " > program.log 2>&1; echo $?";
        EXPECT_EQ(qortest::Shell(cmd), "0\n") << qortest::ReadWholeFile(dir.File("program.log"));
        return qortest::ReadWav(dir.File("played.wav"));
    }
};

TEST_F(SpeakerSetupDialogTest, MovingTheFrontLeftSpeakerMovesItsSignalOnTheCard) {
    ASSERT_NO_FATAL_FAILURE(Open());
    SurroundSetup* s = GetSurroundSetup(v);
    ASSERT_NE(s, nullptr);
    const SurroundSetup before = *s;
    const int32_t leftRow = before.SpeakerOrder[0];
    ASSERT_EQ(leftRow, 0);

    // Cancel: nothing changes, even after a move in the list.
    bool shown = false;
    h.AnswerModalWith([&](pw::HWND dlg) {
        shown = true;
        EXPECT_EQ(pw::GetWindowString(dlg), "Project Surround Setup");
        EXPECT_EQ(pw::SendMessage(pw::GetDlgItem(dlg, kSpeakerList), pw::LVM_GETITEMCOUNT, 0, 0), 6);
        EXPECT_EQ(Cell(dlg, leftRow, 0), before.SpeakerName[0]);
        EXPECT_EQ(Cell(dlg, leftRow, 2), "Left");
        EXPECT_EQ(Cell(dlg, leftRow, 3), "Front");
        qortest::Screenshot(h, dlg, "speaker_setup", qortest::ShotCheck::Drawn);
        SelectRow(dlg, leftRow);
        Press(dlg, kSpeakerDown);
        EXPECT_EQ(Cell(dlg, leftRow + 1, 0), before.SpeakerName[0]);
        Press(dlg, pw::IDCANCEL);
    });
    Command(kSpeakerSetupCommand);
    EXPECT_TRUE(shown);
    EXPECT_EQ(std::memcmp(s->SpeakerOrder, before.SpeakerOrder, sizeof before.SpeakerOrder), 0);

    // OK keeps the move: the front left speaker now has the second output.
    h.AnswerModalWith([&](pw::HWND dlg) {
        SelectRow(dlg, leftRow);
        Press(dlg, kSpeakerDown);
        Press(dlg, pw::IDOK);
    });
    Command(kSpeakerSetupCommand);
    s = GetSurroundSetup(v);
    EXPECT_EQ(s->SpeakerOrder[0], 1);
    EXPECT_EQ(s->SpeakerOrder[1], 0);
    EXPECT_EQ(h.UnansweredModals(), 0);

    // Played: the front left speaker's sound (the only one the source reaches) is on
    // card channel 1 now, every other channel silent.
    const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
    ASSERT_NE(SaveProjektFile(v, folder + "moved.VIP", 1, 0), nullptr);
    const qortest::WavData played = Play("moved.VIP");
    const qortest::WavData src = qortest::ReadWav(dir.File("a.wav"));
    ASSERT_EQ(played.channels, 8);
    ASSERT_GE(played.frames, src.frames);
    // The sound-field law at distance 122 from the speaker (see SurroundBusPlayTest).
    const double e = 32 * 0.75 * 0.02 + 0.25;
    const double R = 175.0 / (1.0 - std::pow(std::pow(10.0, -4.5 * std::pow(2.0, 0.5) / 20.0), 1.0 / e));
    const double g = std::pow((R - 122.0) / R, e);
    for (int ch = 0; ch < 8; ++ch) {
        double worst = 0;
        int64_t at = -1;
        for (int64_t f = qortest::kStartFadeFrames; f < played.frames; ++f) {
            const double ref = ch == 1 && f < src.frames ? g * 0.5 * (src.At(f, 0) + src.At(f, 1)) : 0.0;
            const double d = std::fabs(played.At(f, ch) - ref);
            if (d > worst) worst = d, at = f;
        }
        EXPECT_LT(worst, qortest::kMixTolerance) << "card channel " << ch << " at frame " << at;
    }
}

// The LFE's FFT low pass in the dialog: switched on it is made from the setup's
// cut-off and damping; a new cut-off or damping redraws it at once; a curve edited
// by hand shows a star beside both numbers and is overwritten only after the
// question is answered "Overwrite".
TEST_F(SpeakerSetupDialogTest, TheLfeFftLowPassFollowsItsNumbersAndAHandEditedCurveIsAskedFor) {
    ASSERT_NO_FATAL_FAILURE(Open());
    SampleInfo* bus = NextOf(HeadOf<SampleInfo>(&v->pi_TrackList));
    SurroundSetup* own = GetSurroundSetup(v);
    ASSERT_TRUE(own && bus);
    auto leave = [&](pw::HWND dlg, int id, const char* text) {
        pw::SetDlgItemText(dlg, id, text);
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(id, pw::EN_KILLFOCUS),
                        reinterpret_cast<pw::LPARAM>(pw::GetDlgItem(dlg, id)));
        h.Pump();
    };
    size_t asked = 0;
    auto questions = [&] {
        size_t n = 0;
        for (const auto& m : h.Modals()) n += m.text.find("changed manually") != std::string::npos;
        return n;
    };
    h.AnswerModalWith([&](pw::HWND dlg) {
        Press(dlg, kLfeFft);
        EXPECT_EQ(own->SetupFlags & 0x11, 0x1);
        EXPECT_TRUE(LfeFilterCurve(v, bus).empty());
        Press(dlg, kLfeActive);
        EXPECT_TRUE(CurveFollowsTheRule(LfeFilterCurve(v, bus), 100, -6));
        EXPECT_EQ(pw::GetDlgItemString(dlg, kLfeCutOff), "100");
        leave(dlg, kLfeCutOff, "90");
        EXPECT_EQ(own->LfeCutOffFreq, 90);
        EXPECT_TRUE(CurveFollowsTheRule(LfeFilterCurve(v, bus), 90, -6));
        leave(dlg, kLfeDamping, "-12");
        EXPECT_EQ(own->LfeDamping, -12);
        EXPECT_TRUE(CurveFollowsTheRule(LfeFilterCurve(v, bus), 90, -12));
        EXPECT_EQ(questions(), 0u);
        // A curve edited by hand: both numbers carry a star.
        std::vector<float> flat(1024, 0.5f);
        ASSERT_TRUE(SetGroupedFilterCurve(v, bus, flat.data(), 1024, 0.0f, kFilterCurveSelect));
        leave(dlg, kLfeCutOff, "90");
        EXPECT_EQ(pw::GetDlgItemString(dlg, kLfeCutOff), "90*");
        EXPECT_EQ(pw::GetDlgItemString(dlg, kLfeDamping), "-12*");
        // Cancel keeps the number and the hand-made curve; Overwrite takes both.
        h.AnswerModal(pw::IDCANCEL);
        leave(dlg, kLfeCutOff, "120");
        EXPECT_EQ(questions(), 1u);
        EXPECT_EQ(own->LfeCutOffFreq, 90);
        EXPECT_EQ(LfeFilterCurve(v, bus), flat);
        EXPECT_EQ(pw::GetDlgItemString(dlg, kLfeCutOff), "90*");
        h.AnswerModal(pw::IDOK);
        leave(dlg, kLfeCutOff, "120");
        EXPECT_EQ(questions(), 2u);
        EXPECT_EQ(own->LfeCutOffFreq, 120);
        EXPECT_TRUE(CurveFollowsTheRule(LfeFilterCurve(v, bus), 120, -12));
        EXPECT_EQ(pw::GetDlgItemString(dlg, kLfeCutOff), "120");
        EXPECT_EQ(pw::GetDlgItemString(dlg, kLfeDamping), "-12");
        asked = questions();
        Press(dlg, pw::IDOK);
    });
    Command(kSpeakerSetupCommand);
    EXPECT_EQ(asked, 2u);
    // OK keeps what the dialog set.
    own = GetSurroundSetup(v);
    EXPECT_EQ(own->LfeCutOffFreq, 120);
    EXPECT_EQ(own->LfeDamping, -12);
    EXPECT_EQ(own->SetupFlags & 0x11, 0x1);
    EXPECT_EQ(h.UnansweredModals(), 0);
}

// The preset list: the project's "5_1 ITU" has no file, so it stands as an extra last
// entry; choosing the file preset "Quad" takes its four speakers into the list and
// removes that extra entry (not the first one). Cancel leaves the project's six
// speakers, OK takes the four.
TEST_F(SpeakerSetupDialogTest, ASetupWithoutAFileIsAnExtraPresetEntryUntilAFileIsChosen) {
    ASSERT_NO_FATAL_FAILURE(Open());
    const std::string program = dir.File("program");
    std::filesystem::create_directories(program + "/fx-preset");
    SetFxPresetProgramFolder(plat::os::ToWindowsPath(program) + "\\");
    SurroundSetup quad = NewSetup();
    quad.SpeakerCount = 4;
    quad.LfeCount = 0;
    for (int i = 0; i < 4; ++i) quad.SpeakerOrder[i] = i, quad.SpeakerDevice[i] = i;
    ASSERT_TRUE(WriteSpeakerSetupFile(&quad, program + "/fx-preset/Quad.gss"));
    auto items = [&](pw::HWND dlg) {
        std::vector<std::string> out;
        const auto n = pw::SendDlgItemMessage(dlg, kSpeakerPresets, pw::CB_GETCOUNT, 0, 0);
        for (int i = 0; i < n; ++i) {
            char text[256] = "";
            pw::SendDlgItemMessage(dlg, kSpeakerPresets, pw::CB_GETLBTEXT, static_cast<pw::WPARAM>(i),
                                   reinterpret_cast<pw::LPARAM>(text));
            out.push_back(text);
        }
        return out;
    };
    auto chooseQuad = [&](pw::HWND dlg) {
        EXPECT_EQ(items(dlg), (std::vector<std::string>{"Quad", "5_1 ITU"}));
        EXPECT_EQ(pw::SendDlgItemMessage(dlg, kSpeakerPresets, pw::CB_GETCURSEL, 0, 0), 1);
        pw::SendDlgItemMessage(dlg, kSpeakerPresets, pw::CB_SETCURSEL, 0, 0);
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(kSpeakerPresets, pw::CBN_SELCHANGE),
                        reinterpret_cast<pw::LPARAM>(pw::GetDlgItem(dlg, kSpeakerPresets)));
        h.Pump();
        EXPECT_EQ(items(dlg), (std::vector<std::string>{"Quad"}));
        EXPECT_EQ(pw::SendMessage(pw::GetDlgItem(dlg, kSpeakerList), pw::LVM_GETITEMCOUNT, 0, 0), 4);
    };
    h.AnswerModalWith([&](pw::HWND dlg) {
        chooseQuad(dlg);
        Press(dlg, pw::IDCANCEL);
    });
    Command(kSpeakerSetupCommand);
    EXPECT_EQ(GetSpeakerCount(GetSurroundSetup(v)), 6);
    h.AnswerModalWith([&](pw::HWND dlg) {
        chooseQuad(dlg);
        Press(dlg, pw::IDOK);
    });
    Command(kSpeakerSetupCommand);
    EXPECT_EQ(GetSpeakerCount(GetSurroundSetup(v)), 4);
    EXPECT_STREQ(GetSurroundSetup(v)->SetupName, "Quad");
    EXPECT_EQ(h.UnansweredModals(), 0);
    // The setup made anew: without asking the 5.1 default, no dialog; asking opens the
    // dialog on the default, whose OK may replace it.
    const size_t modals = h.Modals().size();
    InitSurroundSetup(v, 0, nullptr);
    EXPECT_EQ(h.Modals().size(), modals);
    EXPECT_STREQ(GetSurroundSetup(v)->SetupName, "5_1 ITU");
    h.AnswerModalWith([&](pw::HWND dlg) {
        EXPECT_EQ(pw::SendMessage(pw::GetDlgItem(dlg, kSpeakerList), pw::LVM_GETITEMCOUNT, 0, 0), 6);
        chooseQuad(dlg);
        Press(dlg, pw::IDOK);
    });
    InitSurroundSetup(v, 1, nullptr);
    EXPECT_EQ(h.Modals().size(), modals + 1);
    EXPECT_EQ(GetSpeakerCount(GetSurroundSetup(v)), 4);
    EXPECT_STREQ(GetSurroundSetup(v)->SetupName, "Quad");
    EXPECT_EQ(h.UnansweredModals(), 0);
    SetFxPresetProgramFolder("");
}

// "Load" and "Save" ask for a speaker setup file: the effect setup title, the .gss
// filter and the default name; a cancelled file dialog leaves the setup alone.
TEST_F(SpeakerSetupDialogTest, LoadAndSaveAskForASpeakerSetupFile) {
    ASSERT_NO_FATAL_FAILURE(Open());
    const int32_t speakers = GetSpeakerCount(GetSurroundSetup(v));
    for (int button : {kSpeakerLoad, kSpeakerSave}) {
        SCOPED_TRACE(button);
        std::string title, filter, name;
        h.AnswerModalWith([&](pw::HWND dlg) {
            h.AnswerModalWith([&](pw::HWND files) {
                title = pw::GetWindowString(files);
                char text[256] = "";
                pw::SendDlgItemMessage(files, pw::kFdType, pw::CB_GETLBTEXT, 0, reinterpret_cast<pw::LPARAM>(text));
                filter = text;
                name = pw::GetWindowString(pw::GetDlgItem(files, pw::kFdName));
                Press(files, pw::IDCANCEL);
            });
            Press(dlg, button);
            Press(dlg, pw::IDCANCEL);
        });
        Command(kSpeakerSetupCommand);
        EXPECT_EQ(title, "Name for Effect Setup File...");
        EXPECT_NE(filter.find("*.gss"), std::string::npos) << filter;
        EXPECT_EQ(name, "5_1 ITU.gss");
    }
    EXPECT_EQ(GetSpeakerCount(GetSurroundSetup(v)), speakers);
    EXPECT_EQ(h.UnansweredModals(), 0);
}

// Help is there to press and shows the mixer's help page; the dialog stays open.
TEST_F(SpeakerSetupDialogTest, HelpShowsTheMixersHelpPage) {
    ASSERT_NO_FATAL_FAILURE(Open());
    MixerHooks& mh = GetMixerHooks();
    const auto kept = mh.openHelp;
    static std::vector<uint32_t> shown;
    shown.clear();
    mh.openHelp = [](uint32_t context) { shown.push_back(context); };
    bool enabled = false, openAfter = false;
    h.AnswerModalWith([&](pw::HWND dlg) {
        enabled = pw::IsWindowEnabled(pw::GetDlgItem(dlg, kSpeakerHelp));
        Press(dlg, kSpeakerHelp);
        openAfter = pw::IsWindow(dlg);
        Press(dlg, pw::IDCANCEL);
    });
    Command(kSpeakerSetupCommand);
    mh.openHelp = kept;
    EXPECT_TRUE(enabled);
    EXPECT_TRUE(openAfter);
    EXPECT_EQ(shown, std::vector<uint32_t>{kSpeakerSetupHelpContext});
    EXPECT_EQ(h.UnansweredModals(), 0);
}

// The speaker list's column headers read the program's strings, and the row moving
// buttons show the up and down arrows.
TEST_F(SpeakerSetupDialogTest, TheListHeadersAndTheMoveButtonsArrows) {
    ASSERT_NO_FATAL_FAILURE(Open());
    std::vector<std::string> heads;
    pg::HBITMAP up = nullptr, down = nullptr;
    h.AnswerModalWith([&](pw::HWND dlg) {
        const auto header = reinterpret_cast<pw::HWND>(
            pw::SendMessage(pw::GetDlgItem(dlg, kSpeakerList), pw::LVM_GETHEADER, 0, 0));
        const auto n = pw::SendMessage(header, pw::HDM_GETITEMCOUNT, 0, 0);
        for (int c = 0; c < n; ++c) {
            pw::HDITEM item;
            item.mask = pw::HDI_TEXT;
            pw::SendMessage(header, pw::HDM_GETITEM, static_cast<pw::WPARAM>(c), reinterpret_cast<pw::LPARAM>(&item));
            heads.push_back(item.text);
        }
        up = reinterpret_cast<pg::HBITMAP>(pw::SendDlgItemMessage(dlg, kSpeakerUp, pw::BM_GETIMAGE, pw::IMAGE_ICON, 0));
        down = reinterpret_cast<pg::HBITMAP>(pw::SendDlgItemMessage(dlg, kSpeakerDown, pw::BM_GETIMAGE, pw::IMAGE_ICON, 0));
        qortest::Screenshot(h, dlg, "speaker-setup-heads", qortest::ShotCheck::Drawn);
        Press(dlg, pw::IDCANCEL);
    });
    Command(kSpeakerSetupCommand);
    EXPECT_EQ(heads, (std::vector<std::string>{"Name", "Short", "Median", "Frontal", "Position x", "Position y",
                                               "Audio device"}));
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(up, plat::res::LoadResBitmap(689));
    EXPECT_EQ(down, plat::res::LoadResBitmap(688));
    EXPECT_EQ(h.UnansweredModals(), 0);
}

// The mixer strip of the surround-panned track shows its source in the field instead
// of the pan knob; a press offers the panner and the presets of the preset folder,
// and a chosen preset moves the source (the display follows).
TEST_F(SpeakerSetupDialogTest, TheStripsSurroundDisplayLoadsAPannerPreset) {
    ASSERT_NO_FATAL_FAILURE(Open());
    const std::string program = dir.File("program");
    std::filesystem::create_directories(program + "/fx-preset");
    SetFxPresetProgramFolder(plat::os::ToWindowsPath(program) + "\\");
    SurroundPanInfo written{};
    InitSurroundPanInfo(&written);
    written.PosX[0] = 780;
    written.PosY[0] = 666;
    ASSERT_TRUE(WritePannerSetupFile(v, &written, program + "/fx-preset/Rear Right.sur"));
    Command(kMixerCommand);
    SctrlControl* display = FindMixerControl(v, kSurroundPanDisplay, 0, 0);
    ASSERT_NE(display, nullptr);
    EXPECT_TRUE(display->state & ST_SHOWN);
    EXPECT_FALSE(FindMixerControl(v, kPanKnobId, 0, 0)->state & ST_SHOWN);
    // The surround bus has extra channels: its own strip holds its meters only (no pan
    // knob and no surround display), its extra channels have strips of their own.
    EXPECT_EQ(FindMixerControl(v, kSurroundPanDisplay, 1, 0), nullptr);
    EXPECT_EQ(FindMixerControl(v, kPanKnobId, 1, 0), nullptr);
    EXPECT_NE(FindMixerControl(v, kTrackPeakMeter, 1, 0), nullptr);
    EXPECT_NEAR(display->posX, 0.22, 1e-9);
    EXPECT_NEAR(display->posY, 1.0 - 100.0 / 666.0, 1e-9);
    bool offered = false;
    h.AnswerModalWith([&](pw::HWND) {
        const pw::HMENU m = CurrentTrackedPopup();
        offered = qortest::PositionOfCommand(m, 33536) == 0 && pw::GetMenuItemCount(m) == 2;
        qortest::PickTrackedMenuItem(1);
    });
    pw::POINT at{(display->left + display->right) / 2, (display->top + display->bottom) / 2};
    pw::ClientToScreen(GetMixerWindow(nullptr), &at);
    h.Click(at);
    h.Pump();
    EXPECT_TRUE(offered);
    SurroundPanInfo* sp = GetTrackSurroundPan(HeadOf<SampleInfo>(&v->pi_TrackList));
    EXPECT_EQ(sp->PosX[0], 780);
    EXPECT_EQ(sp->PosY[0], 666);
    EXPECT_NEAR(display->posX, 0.78, 1e-9);
    EXPECT_NEAR(display->posY, 0.0, 1e-9);
    qortest::Screenshot(h, GetMixerWindow(nullptr), "mixer_surround_display", qortest::ShotCheck::Drawn);
    // A panner in matrix mode: the display shows its letter and no point.
    sp->PannerMode = 3;
    UpdateStripSurroundDisplays(v, 0, true);
    EXPECT_STREQ(display->text, "X");
    EXPECT_EQ(display->posX, -1.0);
    EXPECT_EQ(display->posY, -1.0);
    sp->PannerMode = 0;
    UpdateStripSurroundDisplays(v, 0, true);
    EXPECT_NEAR(display->posX, 0.78, 1e-9);
    // The menu's head is the resource menu: a changed definition shows in the popup.
    const auto defineMenu = [](const char* label) {
        std::vector<std::string> errors;
        const std::string text = std::string("MENU \"POPUP_SURROUND_PRESETS\"\n  POPUP \"Surround\"\n    ITEM 33536 \"") +
                                 label + "\"\n  END\nEND\n";
        return plat::res::ParseResourceText("surround-presets", text, &errors) && errors.empty();
    };
    ASSERT_TRUE(defineMenu("Open the Panner"));
    std::string head;
    h.AnswerModalWith([&](pw::HWND) {
        const pw::HMENU m = CurrentTrackedPopup();
        head = pw::GetMenuString(m, 0, pw::MF_BYPOSITION);
        pw::EndMenu();
    });
    h.Advance(1000);
    h.Click(at);
    h.Pump();
    EXPECT_TRUE(defineMenu("Pan/Surround Editor..."));
    EXPECT_EQ(head, "Open the Panner");
    SetFxPresetProgramFolder("");
}

}  // namespace speaker_setup_test
