// A new software instrument from the track's MIDI output list: the settings dialog
// (2881) opens with the stored choices, OK keeps what it shows, Cancel lays the
// outputs out on the one track; either way the track plays the new instrument.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ScreenshotSupport.h"
#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "app/settings/Settings.h"
#include "audio/devices/AsioDriver.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "platform/os/files/Path.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "plugins/PluginHosting.h"
#include "plugins/PluginInstruments.h"
#include "plugins/PluginList.h"
#include "plugins/PluginSlots.h"
#include "storage/project/LoadSave.h"
#include "engine/signal/TrackInstrumentSends.h"
#include "storage/project/SendLists.h"
#include "view/arrangement/ViewState.h"
#include "view/commands/DynamicMenus.h"
#include "view/commands/TrackMenuHooks.h"

namespace pw = plat::win;

namespace {

// Runs the application with a plugin folder of its own and a one-track project, sends the menu
// command for a new instrument and checks the settings, the tracks and their output entries
// afterwards. Start has to come first: it fills vip and makes its first track current, and the
// command acts on that track. The dialog is modal, so a test that expects it queues the answer
// before sending the command; the answer runs inside that call and leaves what it saw in the
// test's locals.
struct NewInstrumentTest : AppInstanceFixture {
    ProjektInfo* vip = nullptr;
    // The ASSERTs in here leave only this function, so the tests call it through
    // ASSERT_NO_FATAL_FAILURE; otherwise a failed start would go on with a null vip.
    void Start() {
        const std::string bin = std::string(QOR_BINARY_DIR) + "/testvst/";
        qortest::Shell("mkdir -p '" + dir.Path() + "/vst' && cp '" + bin + "sine6.so' '" + dir.Path() + "/vst/'");
        ::setenv("VST_PATH", (dir.Path() + "/vst").c_str(), 1);
        // The plugin file and VST_PATH have to be in place by now, since the application starts
        // here.
        ASSERT_TRUE(InitInstance(options));
        const std::string folder = plat::os::ToWindowsPath(dir.Path());
        ProjektRequest r = qortest::VirtualProjectRequest("inst.VIP", 1, 441000, 44100, folder.c_str());
        r.pr_VisibleTracks = 1;
        ProjektInfo* v = CreateProjekt(&r);
        ASSERT_NE(v, nullptr);
        ASSERT_NE(SaveProjektFile(v, folder + "inst.VIP", 1, 0), nullptr);
        DeleteProjekt(v);
        // The project goes through a file: v is gone after DeleteProjekt, and vip is the one that
        // the File menu opened.
        vip = qortest::OpenFromFileMenu(h, folder + "inst.VIP");
        ASSERT_NE(vip, nullptr);
        StoreCurrentTrack(vip, 0);
    }
    // The listed MIDI outputs take the first command numbers, so the entry after them is found by
    // their count: with two outputs, offsets 0 and 1 are the outputs and 2 is the new instrument.
    // That holds only while the project offers no instruments, which would take this place.
    void ChooseNewInstrument() { Command(kMidiOutFirst + static_cast<unsigned>(CountListedMidiOutputs())); }
    void ExpectTrackPlaysTheInstrument() {
        SampleInfo* track = HeadOf<SampleInfo>(&vip->pi_TrackList);
        // Instrument numbers count from 1 and slots from 0, so number 1 is slot 0 below; a track
        // that plays none has 0.
        EXPECT_EQ(TrackInstrumentNumber(track), 1);
        VSTPlugin* p = GetPluginSlot(vip->pi_Instruments, 0);
        ASSERT_NE(p, nullptr);
        EXPECT_STREQ(p->GetName(), "sine6");
        EXPECT_EQ(p->GetNumOutputs(), 6);
    }
};

TEST_F(NewInstrumentTest, StoredChoicesShowAndOkKeepsThem) {
    ASSERT_NO_FATAL_FAILURE(Start());
    // 0x1D is binary 11101: bit 0 set for new tracks, bit 1 clear for stereo instead of mono, and
    // bits 2 to 4 set for the separate, assign and hide boxes together.
    GetSettings().NewVSTiFlags = 0x1D;
    std::string caption;
    int checked[7] = {}, enabled[7] = {};
    h.AnswerModalWith([&](pw::HWND dlg) {
        char text[128] = {};
        pw::GetWindowText(dlg, text, sizeof text);
        caption = text;
        for (int i = 0; i < 7; ++i) {
            checked[i] = pw::IsDlgButtonChecked(dlg, 4560 + i);
            enabled[i] = pw::IsWindowEnabled(pw::GetDlgItem(dlg, 4560 + i));
        }
        qortest::Screenshot(h, dlg, "new-instrument-dialog", qortest::ShotCheck::Drawn);
        h.Click(h.Centre(pw::GetDlgItem(dlg, pw::IDOK)));
        h.Pump();
    });
    ChooseNewInstrument();
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(caption, "Settings for new software instruments");
    // One track / new tracks / mono / stereo / separate / assign / hide.
    EXPECT_EQ(std::vector<int>(checked, checked + 7), (std::vector<int>{0, 1, 0, 1, 1, 1, 1}));
    EXPECT_EQ(std::vector<int>(enabled, enabled + 7), (std::vector<int>{1, 1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(GetSettings().NewVSTiFlags, 0x1Du);
    ExpectTrackPlaysTheInstrument();
}

TEST_F(NewInstrumentTest, OneTrackDisablesTheTrackChoicesAndCancelKeepsTheStoredOnes) {
    ASSERT_NO_FATAL_FAILURE(Start());
    GetSettings().NewVSTiFlags = 0x3;
    int enabled[4] = {};
    h.AnswerModalWith([&](pw::HWND dlg) {
        h.Click(h.Centre(pw::GetDlgItem(dlg, 4560)));
        h.Pump();
        // Mono, stereo, assign and hide; 4564, the separate box, is not part of this check.
        for (int i = 0; i < 4; ++i) enabled[i] = pw::IsWindowEnabled(pw::GetDlgItem(dlg, (int[]){4562, 4563, 4565, 4566}[i]));
        h.Click(h.Centre(pw::GetDlgItem(dlg, pw::IDCANCEL)));
        h.Pump();
    });
    ChooseNewInstrument();
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_EQ(std::vector<int>(enabled, enabled + 4), (std::vector<int>{0, 0, 0, 0}));
    // The click on "one track" changed only the dialog; after Cancel the stored flags still say
    // new mono tracks.
    EXPECT_EQ(GetSettings().NewVSTiFlags, 0x3u);
    ExpectTrackPlaysTheInstrument();
}

// A track effect that takes MIDI is offered after the project's instruments (an entry
// "VSTx" on its track); choosing it from the track's output list makes the track play
// that effect (instrument number ~0) and makes no instrument.
TEST_F(NewInstrumentTest, TrackEffectThatTakesMidiIsOfferedAfterTheInstruments) {
    // Copied before Start, so the folder holds both plugins when the application starts; mkdir -p
    // in Start accepts the existing folder.
    qortest::Shell("mkdir -p '" + dir.Path() + "/vst' && cp '" + std::string(QOR_BINARY_DIR) + "/testvst/logger.so' '" +
                   dir.Path() + "/vst/'");
    ASSERT_NO_FATAL_FAILURE(Start());
    SampleInfo* track = HeadOf<SampleInfo>(&vip->pi_TrackList);
    // Stays -1 when no entry has the name, which ASSERT_GE catches before the index is used.
    int32_t logger = -1;
    for (int32_t i = 0; i < CountVstEffects(1 | 4); ++i) {
        char name[64] = "";
        if (GetEffectEntry(i, name, sizeof name) && std::string(name) == "logger") logger = i;
    }
    ASSERT_GE(logger, 0);
    ASSERT_GT(InsertTrackEffect(vip, track, logger, false), 0);
    const TrackMenuHooks& th = GetTrackMenuHooks();
    // The effect alone makes the count 1: the project's own instrument slots are still empty, as
    // the last check shows.
    ASSERT_EQ(th.countProjectInstruments(vip), 1);
    bool onTrack = false;
    EXPECT_EQ(th.projectInstrumentName(vip, 0, &onTrack), "logger");
    EXPECT_TRUE(onTrack);
    EXPECT_EQ(th.projectInstrumentSlot(vip, 0), ~0);
    // The same number that chooses a new instrument in the other tests now falls on the effect's
    // entry. No answer is queued, because no dialog may open.
    Command(kMidiOutFirst + static_cast<unsigned>(CountListedMidiOutputs()));
    EXPECT_EQ(h.UnansweredModals(), 0);
    int32_t number = TrackInstrumentNumber(track);
    EXPECT_EQ(number, ~0);
    EXPECT_EQ(FindInstrumentPlugin(vip, -1, &number), GetPluginSlot(track->si_Plugins, 0));
    EXPECT_EQ(CountPluginSlots(vip->pi_Instruments, 0), 0);
}

// The layout the dialog gives lays the six outputs out on tracks: each track's output
// channels (the first of each pair it takes), its channel side (1 left, 2 right, 0
// both), whether it plays the instrument, its name and its height.
struct OutputLayoutCase {
    uint32_t flags;
    // One inner list per track in list order; an empty one is a track that takes no outputs.
    std::vector<std::vector<int32_t>> channels;
    std::vector<int32_t> sides;
    std::vector<int32_t> instruments;
    // Checked only for the tracks after the first.
    bool minimized;
};

struct NewInstrumentLayout : NewInstrumentTest, ::testing::WithParamInterface<OutputLayoutCase> {};

TEST_P(NewInstrumentLayout, OutputsGoToTheTracksTheLayoutMakes) {
    const OutputLayoutCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Start());
    GetSettings().NewVSTiFlags = c.flags;
    h.AnswerModalWith([&](pw::HWND dlg) {
        h.Click(h.Centre(pw::GetDlgItem(dlg, pw::IDOK)));
        h.Pump();
    });
    ChooseNewInstrument();
    EXPECT_EQ(h.UnansweredModals(), 0);
    ExpectTrackPlaysTheInstrument();
    std::vector<std::vector<int32_t>> channels;
    std::vector<int32_t> sides, instruments;
    int32_t index = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&vip->pi_TrackList); t; t = NextOf(t), ++index) {
        std::vector<int32_t> v;
        // A track may have no sends at all; the null test in the condition then leaves v empty.
        for (int32_t i = 0; TrackInstrumentSends(t) && i < TrackInstrumentSends(t)->sl_Count; ++i) {
            const SendEntry& e = TrackInstrumentSends(t)->sl_Entries[i];
            if (e.se_Target < 0) continue;
            // A target holds the instrument number in its low byte and the output channel from bit
            // 16 up: 0x00020001 is channel 2 of instrument 1.
            EXPECT_EQ(e.se_Target & 0xFF, 1);
            EXPECT_EQ(e.se_Level, 32767);
            v.push_back(e.se_Target >> 16);
        }
        // The monitoring matrix reads the same entries packed.
        const uint32_t* packed = nullptr;
        const int32_t n = GetAsioHooks().trackInstrumentAssignments(t, &packed);
        // Has to stop the test on a mismatch, since the loop below reads packed by the same count.
        ASSERT_EQ(n, static_cast<int32_t>(v.size()));
        for (int32_t i = 0; i < n; ++i) EXPECT_EQ(packed[i], 1u | (static_cast<uint32_t>(v[static_cast<size_t>(i)]) << 16));
        channels.push_back(v);
        sides.push_back(t->si_MixChannel.mc_ChannelMode & 3);
        instruments.push_back(TrackInstrumentNumber(t));
        // Track 0 is the project's own track; only the later ones were made by the layout and
        // carry its name and height.
        if (index > 0) {
            EXPECT_STREQ(t->si_TrackName, "VSTi Out") << index;
            EXPECT_EQ(TrackHeightValue(t, 0) == -2, c.minimized) << index;
        }
    }
    // Comparing whole vectors also checks the number of tracks, as each track adds one element.
    EXPECT_EQ(channels, c.channels);
    EXPECT_EQ(sides, c.sides);
    EXPECT_EQ(instruments, c.instruments);
}

// With 0x1D the first track keeps no outputs and the three new ones play the instrument
// themselves. With 0x3 each stereo pair is split over two tracks, so its first channel appears
// twice, with side 1 and then side 2.
INSTANTIATE_TEST_SUITE_P(
    SixOutputs, NewInstrumentLayout,
    ::testing::Values(OutputLayoutCase{0x0, {{0, 2, 4}}, {0}, {1}, false},
                      OutputLayoutCase{0x1, {{0}, {2}, {4}}, {0, 0, 0}, {1, 0, 0}, false},
                      OutputLayoutCase{0x1D, {{}, {0}, {2}, {4}}, {0, 0, 0, 0}, {1, 1, 1, 1}, true},
                      OutputLayoutCase{0x3, {{0}, {0}, {2}, {2}, {4}, {4}}, {1, 2, 1, 2, 1, 2}, {1, 0, 0, 0, 0, 0}, false}));

}  // namespace
