// The track menus through the program, headless, on the project-window fixture with
// two null output devices: a right click on track 2's output label opens the output
// popup with the devices; choosing device 2 sets the output, the head label shows it
// and the saved file keeps it; Track > Track Properties > Mute draws the button
// pressed and is saved; Stop stops; "2" twice returns to one section; record inputs
// by side; the MIDI part of the popup lists at most 64 devices before the instruments.
// The heads' own output button, snapshot buttons and volume fader open the same popups.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "TrackedMenuSupport.h"
#include "app/SongWindowFixture.h"
#include "app/shell/DocTemplate.h"
#include "audio/devices/OutputDevices.h"
#include "engine/base/Progress.h"
#include "platform/audio/WaveDevice.h"
#include "platform/gfx/Objects.h"
#include "platform/win/frame/Menu.h"
#include "storage/project/LoadSave.h"
#include "view/commands/DynamicMenus.h"
#include "view/heads/HeadClicks.h"
#include "view/heads/HeadDraw.h"
#include "view/heads/HeadFaders.h"
#include "view/arrangement/Qor4View.h"
#include "view/arrangement/Snapshots.h"
#include "view/commands/TrackCommands.h"
#include "view/commands/TrackMenuHooks.h"
#include "view/commands/ViewCommands.h"
#include "view/arrangement/ViewState.h"

using namespace plat::win;
namespace pg = plat::gfx;

namespace {

struct TrackMenusEndToEndTest : SongWindowFixture {
    TrackMenuHooks saved;
    void SetUp() override {
        AppInstanceFixture::SetUp();
        plat::audio::SelectOutputBackend("null:2");
        plat::audio::SelectInputBackend("null:2");
        ASSERT_TRUE(InitInstance(options));
        saved = GetTrackMenuHooks();
    }
    void TearDown() override {
        GetTrackMenuHooks() = saved;
        SongWindowFixture::TearDown();
    }
    HWND Frame() const { return GetMainFrame()->Handle(); }
    ProjektInfo* Open() { return OpenFromFileMenu(); }
    static HWND View(ProjektInfo* v) { return static_cast<CQor4View*>(v->pi_View)->Handle(); }
    pg::Surface Render(ProjektInfo* v) {
        UpdateProjectWindow(v, 0);
        h.Pump();
        return h.Snapshot(View(v));
    }
    static bool RegionChanged(const pg::Surface& a, const pg::Surface& b, const HeadControl& c) {
        for (int32_t y = c.y; y < c.y + c.height; ++y)
            for (int32_t x = c.x; x < c.x + c.width; ++x)
                if (a.GetColor(x, y) != b.GetColor(x, y)) return true;
        return false;
    }
    struct Item {
        uint32_t id;
        std::string text;
    };
    static std::vector<Item> Items(HMENU m) {
        std::vector<Item> out;
        for (int i = 0; i < GetMenuItemCount(m); ++i)
            out.push_back({GetMenuItemID(m, i), GetMenuString(m, static_cast<UINT>(i), MF_BYPOSITION)});
        return out;
    }
    // Right-clicks a client point of the view; inside the popup `inside` reads the
    // menu and returns the command to click (0: close with Escape).
    void RightClick(ProjektInfo* v, int32_t x, int32_t y, std::function<uint32_t(HMENU)> inside) {
        AnswerMenu(inside);
        const POINT at = h.At(View(v), x, y);
        h.MouseDown(at, 1);
        h.MouseUp(at, 1);
        h.Pump();
        EXPECT_EQ(h.UnansweredModals(), 0);
    }
    // A left click on a head control at a client point of the view, answered the same way.
    void HeadClick(ProjektInfo* v, int32_t x, int32_t y, std::function<uint32_t(HMENU)> inside) {
        AnswerMenu(inside);
        EXPECT_EQ(TrackHeadButtonDown(v, x, y, HK_LBUTTON), 1);
        h.Pump();
        EXPECT_EQ(h.UnansweredModals(), 0);
    }
    // The next tracked popup: `inside` reads it and returns the command to click (0: Escape).
    void AnswerMenu(std::function<uint32_t(HMENU)> inside) {
        h.AnswerModalWith([inside](HWND) {
            HMENU m = CurrentTrackedPopup();
            ASSERT_NE(m, nullptr);
            const uint32_t id = inside(m);
            const int position = qortest::PositionOfCommand(m, id);
            if (position < 0) {
                input::Key(VK_ESCAPE, true, false, 27);
                input::Key(VK_ESCAPE, false, false);
                return;
            }
            qortest::PickTrackedMenuItem(position);
        });
    }
};

TEST_F(TrackMenusEndToEndTest, OutputPopupMuteStopSectionsAndTheSavedFile) {
    ProjektInfo* v = Open();
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(GetNumOutputDevices(), 2);
    SampleInfo* t1 = NextOf(HeadOf<SampleInfo>(&v->pi_TrackList));
    const pg::Surface before = Render(v);
    const HeadControl output = TrackHeadControls(t1)[kHeadOutput];
    const HeadControl mute = TrackHeadControls(t1)[kHeadMute];
    ASSERT_GT(output.height, 0);
    ASSERT_GT(mute.height, 0);
    EXPECT_EQ(t1->si_OutputDevice, 0);
    const std::string before1 = TrackHeadControls(t1)[kHeadOutput].text;

    // The popup lists both devices as 34000 + n; device 2 is chosen.
    char name0[160] = {}, name1[160] = {};
    GetAudioOutDeviceName(0, name0, sizeof name0, 0);
    GetAudioOutDeviceName(1, name1, sizeof name1, 0);
    std::vector<Item> listed;
    RightClick(v, output.x + output.width / 2, output.y + output.height / 2, [&](HMENU m) {
        if (const char* shots = std::getenv("QOR_SCREENSHOT_DIR")) {
            h.Pump();
            h.SavePng(GetTrackedMenuWindow(), std::string(shots) + "/track-output-popup.png", false);
        }
        listed = Items(m);
        return 34001u;
    });
    std::vector<std::string> devices;
    for (const Item& i : listed)
        if (i.id >= 34000 && i.id < 34128) devices.push_back(std::to_string(i.id) + " " + i.text);
    // The master bus's device carries the stereo master mark.
    ASSERT_EQ(MasterBusOf(v).bus_Output, 0);
    EXPECT_EQ(devices, (std::vector<std::string>{"34000  1.  " + std::string(name0) + " \t(Stereo Master)",
                                                 "34001  2.  " + std::string(name1)}));
    EXPECT_EQ(GetCurrentTrackIndex(v), 1);
    EXPECT_EQ(t1->si_OutputDevice, 1);
    const pg::Surface chosen = Render(v);
    const std::string label = TrackHeadControls(t1)[kHeadOutput].text;
    EXPECT_NE(label, before1);
    EXPECT_EQ(label.substr(0, 3), " *2");
    EXPECT_TRUE(RegionChanged(before, chosen, output));

    // Track > Track Properties > Mute on the current track (track 2).
    HMENU bar = GetMenu(Frame());
    EXPECT_EQ(GetMenuString(bar, 33819, MF_BYCOMMAND), "&Mute");
    EXPECT_FALSE(RegionChanged(before, chosen, mute));
    Command(33819);
    EXPECT_EQ(t1->si_TrackFlags & TS_MUTE, TS_MUTE);
    const pg::Surface muted = Render(v);
    EXPECT_TRUE(TrackHeadControls(t1)[kHeadMute].flags & HC_ON);
    EXPECT_TRUE(RegionChanged(chosen, muted, mute));
    if (const char* shots = std::getenv("QOR_SCREENSHOT_DIR")) h.SavePng(View(v), std::string(shots) + "/track-heads-output-mute.png");

    // "2" twice returns to one section.
    EXPECT_EQ(v->pi_Displays, 1);
    Command(32788);
    EXPECT_EQ(v->pi_Displays, 2);
    Command(32788);
    EXPECT_EQ(v->pi_Displays, 1);

    // Play, then "Stop".
    Command(32957);
    EXPECT_NE(PlaybackActive, 0);
    Command(32958);
    EXPECT_EQ(PlaybackActive, 0);

    // Saved and read back.
    Command(57603);
    std::vector<HWND> kids = MdiChildren(GetMainFrameClient());
    ASSERT_EQ(kids.size(), 1u);
    SendMessage(kids[0], WM_CLOSE, 0, 0);
    h.Pump();
    ProjektInfo* back = LoadProjektFile(plat::os::ToWindowsPath(dir.File("song.VIP")), 0, 0, 1, 0);
    ASSERT_NE(back, nullptr);
    SampleInfo* b0 = HeadOf<SampleInfo>(&back->pi_TrackList);
    SampleInfo* b1 = NextOf(b0);
    ASSERT_NE(b1, nullptr);
    EXPECT_EQ(b1->si_OutputDevice, 1);
    EXPECT_EQ(b1->si_TrackFlags & TS_MUTE, TS_MUTE);
    EXPECT_EQ(b0->si_TrackFlags & TS_MUTE, 0u);
}

TEST_F(TrackMenusEndToEndTest, RecordInputsBySideAndTheMidiPartUnderOneBound) {
    ProjektInfo* v = Open();
    ASSERT_NE(v, nullptr);
    SampleInfo* t1 = NextOf(HeadOf<SampleInfo>(&v->pi_TrackList));
    Render(v);
    // A stereo track recording the right side: two entries per input device.
    StoreCurrentTrack(v, 1);
    t1->si_Channels = 2;
    t1->si_InputMode = 2;
    Command(34133);
    EXPECT_EQ(t1->si_InputDevice, 1);
    EXPECT_EQ(t1->si_InputMode, 2);
    Command(34132);
    EXPECT_EQ(t1->si_InputDevice, 1);
    EXPECT_EQ(t1->si_InputMode, 1);
    Command(34134);  // beyond the two devices' four entries: nothing
    EXPECT_EQ(t1->si_InputDevice, 1);
    EXPECT_EQ(t1->si_InputMode, 1);
    // A mono track with a side maps its entries the same way.
    t1->si_Channels = 1;
    t1->si_InputMode = 1;
    Command(34131);
    EXPECT_EQ(t1->si_InputDevice, 0);
    EXPECT_EQ(t1->si_InputMode, 2);

    // The private message makes a track current; an index outside the list does nothing.
    EXPECT_EQ(SendMessage(View(v), kMsgMakeTrackCurrent, 0, 0), 1);
    EXPECT_EQ(GetCurrentTrackIndex(v), 0);
    SendMessage(View(v), kMsgMakeTrackCurrent, 7, 0);
    EXPECT_EQ(GetCurrentTrackIndex(v), 0);
    SendMessage(View(v), kMsgMakeTrackCurrent, 1, 0);
    EXPECT_EQ(GetCurrentTrackIndex(v), 1);

    // A right double click on the mute button steps the output device, wrapping; on
    // the record button the input device.
    const HeadControl muteButton = TrackHeadControls(t1)[kHeadMute];
    const HeadControl recordButton = TrackHeadControls(t1)[kHeadRecord];
    ASSERT_EQ(t1->si_OutputDevice, 0);
    EXPECT_TRUE(ViewRightDoubleClick(v, muteButton.x + 2, muteButton.y + 2));
    EXPECT_EQ(t1->si_OutputDevice, 1);
    EXPECT_TRUE(ViewRightDoubleClick(v, muteButton.x + 2, muteButton.y + 2));
    EXPECT_EQ(t1->si_OutputDevice, 0);
    EXPECT_TRUE(ViewRightDoubleClick(v, recordButton.x + 2, recordButton.y + 2));
    EXPECT_EQ(t1->si_InputDevice, 1);

    // Numbered markers: set marker 3 at the cursor, get it back from elsewhere; the
    // markers inside a range go.
    v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 5000;
    Command(32845);
    v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 70000;
    Command(32855);
    EXPECT_EQ(v->pi_RangeInfo.ri_Left, 5000);
    ASSERT_EQ(v->pi_MarkerCounts[0], 3);
    v->pi_RangeInfo.ri_Left = 900;
    v->pi_RangeInfo.ri_Right = 6000;
    Command(39771);
    ASSERT_EQ(v->pi_MarkerCounts[0], 1);
    EXPECT_EQ(HeadOf<MarkerListEntry>(&v->pi_MarkerLists[0])->mle_Start, 50000);

    // The output popup's MIDI part: 100 MIDI outputs list as 64, then the instrument.
    TrackMenuHooks& hk = GetTrackMenuHooks();
    hk.midiEnabled = [] { return true; };
    hk.midiOutputCount = [] { return 100; };
    hk.countScannedInstruments = [] { return 1; };
    hk.countProjectInstruments = [](ProjektInfo*) { return 1; };
    hk.projectInstrumentSlot = [](ProjektInfo*, int32_t) { return 1; };
    hk.projectInstrumentName = [](ProjektInfo*, int32_t, bool* onTrack) {
        *onTrack = false;
        return std::string("Piano");
    };
    const HeadControl output = TrackHeadControls(t1)[kHeadOutput];
    std::vector<Item> midi;
    RightClick(v, output.x + output.width / 2, output.y + output.height / 2, [&](HMENU m) {
        if (HMENU sub = FindMenuWithCommand(m, 35600)) midi = Items(sub);
        return 0u;
    });
    std::vector<uint32_t> ids;
    for (const Item& i : midi)
        if (i.id >= 35600 && i.id < 35728) ids.push_back(i.id);
    ASSERT_EQ(ids.size(), 65u);
    EXPECT_EQ(ids[63], 35663u);
    EXPECT_EQ(ids[64], 35664u);
    EXPECT_EQ(midi[65].text, "VSTi  1: Piano");
    // The handler reads entry 64 as the same instrument.
    Command(35664);
    EXPECT_EQ(t1->si_MidiSettings[kInstrumentSetting], 1);
}

// The heads' own controls open the menus the popup code builds: the output button's
// left click lists the devices and sets the chosen one; a right click on a snapshot
// button offers the snapshot menu whose "Save Snapshot" stores the slot; a right click
// on the volume fader offers the fader modes.
TEST_F(TrackMenusEndToEndTest, HeadControlsOpenTheSharedPopups) {
    ProjektInfo* v = Open();
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(GetNumOutputDevices(), 2);
    SampleInfo* t0 = HeadOf<SampleInfo>(&v->pi_TrackList);
    Render(v);
    const HeadControl output = TrackHeadControls(t0)[kHeadOutput];
    ASSERT_GT(output.height, 0);
    EXPECT_EQ(t0->si_OutputDevice, 0);
    std::vector<Item> listed;
    HeadClick(v, output.x + output.width / 2, output.y + output.height / 2, [&](HMENU m) {
        listed = Items(m);
        return 34001u;
    });
    std::vector<uint32_t> devices;
    for (const Item& i : listed)
        if (i.id >= 34000 && i.id < 34128) devices.push_back(i.id);
    EXPECT_EQ(devices, (std::vector<uint32_t>{34000, 34001}));
    EXPECT_EQ(t0->si_OutputDevice, 1);
    Render(v);
    EXPECT_EQ(std::string(TrackHeadControls(t0)[kHeadOutput].text).substr(0, 3), " *2");

    // Mix snapshot button 2: right click, "Save Snapshot".
    const HeadControl snap = ProjectBarControls(v)[kBarMixSnapshot0 + 1];
    ASSERT_GT(snap.height, 0);
    ASSERT_EQ(GetMixSnapshotView(v, 1)->stored, 0);
    std::vector<Item> snapshotItems;
    RightClick(v, snap.x + snap.width / 2, snap.y + snap.height / 2, [&](HMENU m) {
        snapshotItems = Items(m);
        return 39711u;
    });
    ASSERT_GE(snapshotItems.size(), 3u);
    EXPECT_EQ(snapshotItems[0].text, "Load Snapshot");
    EXPECT_EQ(PopupKind, 19);
    EXPECT_EQ(PopupParam, 1);
    EXPECT_EQ(GetMixSnapshotView(v, 1)->stored, 1);

    // The volume fader: right click, "controls MIDI Velocity (scaling)".
    const HeadControl fader = TrackHeadControls(t0)[kHeadVolumeFader];
    ASSERT_GT(fader.height, 0);
    const int32_t before = GetVolumeFaderMode(t0);
    ASSERT_TRUE(before >= 0 && before < 4 && before != 1) << before;
    const uint32_t modeItems[4] = {39924, 39926, 39929, 39925};
    bool ticked = false;
    RightClick(v, fader.x + fader.width / 2, fader.y + fader.height / 2, [&](HMENU m) {
        ticked = (GetMenuState(m, modeItems[before], MF_BYCOMMAND) & MF_CHECKED) != 0;
        return 39926u;
    });
    EXPECT_TRUE(ticked);
    EXPECT_EQ(GetCurrentTrackIndex(v), 0);
    EXPECT_EQ(GetVolumeFaderMode(t0), 1);
}

}  // namespace
