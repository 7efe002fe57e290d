// Track heads of a running project window, headless: a four-track virtual project
// opened from the File menu; clicks reach TrackHeadButtonDown and the double-click
// entry at client points of the window where the layout placed the controls, keys go
// to the focused view. Faders and value fields, head buttons and track switches,
// snapshots and the project bar, keyboard playback and scrubbing, the value edit.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "app/SongWindowFixture.h"
#include "TestSupport.h"
#include "app/shell/AppShell.h"
#include "app/shell/MainFrame.h"
#include "audio/devices/OutputDevices.h"
#include "audio/devices/OutputUnits.h"
#include "audio/play/PlayControl.h"
#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/base/Progress.h"
#include "platform/gfx/Objects.h"
#include "platform/win/backend/Harness.h"
#include "platform/win/windows/Messages.h"
#include "view/arrangement/ArrangementSkin.h"
#include "view/commands/DynamicMenus.h"
#include "view/heads/HeadClicks.h"
#include "view/heads/HeadDraw.h"
#include "view/heads/HeadFaders.h"
#include "view/heads/HeadHooks.h"
#include "view/heads/ProjectBar.h"
#include "view/arrangement/Qor4View.h"
#include "view/arrangement/Snapshots.h"
#include "view/arrangement/ViewKeys.h"
#include "view/arrangement/ViewState.h"

using namespace plat::win;

namespace {

// song4.VIP: four tracks, one object each over a sox sine.
std::string BuildFourTrackVip(const qortest::ScratchDir& dir) {
    const std::string a = plat::os::ToWindowsPath(qortest::SineWav(dir, "a.wav", 88200, 1, "440", "0.4"));
    ProjektInfo* wa = OpenWaveProjectFile(a, 32, a.c_str(), 0);
    EXPECT_NE(wa, nullptr);
    const std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
    ProjektRequest r = qortest::VirtualProjectRequest("song4.VIP", 4, 441000, 44100, folder.c_str());
    r.pr_VisibleTracks = 4;
    ProjektInfo* v = CreateProjekt(&r);
    EXPECT_NE(v, nullptr);
    if (!v || !wa) return {};
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t), ++i)
        qortest::AddFixtureObject(t, wa, i * 10000, i * 10000 + 44100, 0);
    const std::string path = folder + "song4.VIP";
    EXPECT_NE(SaveProjektFile(v, path, 1, 0), nullptr);
    DeleteProjekt(v);
    return path;
}

std::map<SampleInfo*, TrackMidiRouting>& MidiTracks() {
    static std::map<SampleInfo*, TrackMidiRouting> m;
    return m;
}
int g_slotsWithPlugins = 0;

struct TrackHeadsWindowTest : SongWindowFixture {
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SongWindowFixture::SetUp());
        v = qortest::OpenFromFileMenu(h, BuildFourTrackVip(dir));
        ASSERT_NE(v, nullptr);
        Render();
    }
    void TearDown() override {
        if (PlaybackActive) StopPlay(1);
        GetHeadHooks().midiRouting = nullptr;
        GetHeadHooks().pluginSlotName = nullptr;
        MidiTracks().clear();
        SongWindowFixture::TearDown();
    }
    void Render() {
        UpdateProjectWindow(v, 0);
        h.Pump();
    }
    SampleInfo* T(int i) { return TrackAt(v, i); }
    HeadControl& C(int track, int control) { return TrackHeadControls(T(track))[control]; }
    static POINT Mid(const HeadControl& c) { return {c.x + c.width / 2, c.y + c.height / 2}; }
    int Down(const HeadControl& c, int32_t keys = HK_LBUTTON) {
        EXPECT_GT(c.height, 0);
        const POINT p = Mid(c);
        return TrackHeadButtonDown(v, p.x, p.y, keys);
    }
    static int32_t HandleCentre(const HeadControl& s, int32_t value) {
        const int64_t travel = s.width - s.handleSize;
        return static_cast<int32_t>(s.x + travel * (static_cast<int64_t>(value) - s.minimum) / (s.maximum - s.minimum)) +
               s.handleSize / 2;
    }
};

TEST_F(TrackHeadsWindowTest, FadersValueFieldsAndMidiTextsFollowTheHeadControls) {
    SampleInfo* t = T(0);
    // The volume value field dragged up by 25 pixels from -6.0 dB: two steps of
    // 0.1 dB, with Ctrl ten times that.
    for (const auto& [keys, expected] : {std::pair{0, "-5.8"}, std::pair{HK_CONTROL, "-4.0"}}) {
        t->si_MixChannel.mc_Volume = 77;
        Render();
        ASSERT_STREQ(C(0, kHeadVolumeFader).text, "-6.0");
        const POINT p = Mid(C(0, kHeadVolumeValue));
        ASSERT_EQ(TrackHeadButtonDown(v, p.x, p.y, HK_LBUTTON), 1);
        ASSERT_TRUE(IsHeadDragActive());
        EXPECT_TRUE(DragHeadControl(v, p.x, p.y - 25, keys));
        EXPECT_TRUE(EndControlDrag(v));
        EXPECT_STREQ(C(0, kHeadVolumeFader).text, expected);
        EXPECT_STREQ(C(0, kHeadVolumeValue).text, expected);
    }
    // A click right of the handle at 98000: one page step, clamped to +6 dB.
    t->si_MixChannel.mc_Volume = 98000;
    Render();
    const HeadControl& fader = C(0, kHeadVolumeFader);
    ASSERT_EQ(TrackHeadButtonDown(v, fader.x + fader.width, fader.y + 2, HK_LBUTTON), 1);
    EXPECT_EQ(t->si_MixChannel.mc_Volume, 98303);
    EXPECT_STREQ(C(0, kHeadVolumeFader).text, "6.0");
    // And left of it one page step down.
    ASSERT_EQ(TrackHeadButtonDown(v, fader.x, fader.y + 2, HK_LBUTTON), 1);
    EXPECT_EQ(t->si_MixChannel.mc_Volume, 97303);
    // A double click on the pan handle returns the pan to the middle.
    t->si_MixChannel.mc_Pan = 9000;
    Render();
    const HeadControl& pan = C(0, kHeadPanFader);
    ASSERT_EQ(TrackHeadDoubleClick(v, HandleCentre(pan, 9000), pan.y + 2), 1);
    EXPECT_EQ(t->si_MixChannel.mc_Pan, 0);
    EXPECT_STREQ(C(0, kHeadPanFader).text, "0.0");
    // Dragging the fader's handle moves the volume with the pointer.
    t->si_MixChannel.mc_Volume = 32767;
    Render();
    const int32_t hx = HandleCentre(C(0, kHeadVolumeFader), 32767);
    ASSERT_EQ(TrackHeadButtonDown(v, hx, fader.y + 2, HK_LBUTTON), 1);
    EXPECT_TRUE(DragHeadControl(v, hx + 10, fader.y + 2, 0));
    const int64_t travel = fader.width - fader.handleSize;
    EXPECT_EQ(t->si_MixChannel.mc_Volume, 32767 + static_cast<int32_t>(131071LL * 10 / travel));
    EndControlDrag(v);
    // A skin whose handle is as wide as its fader has no travel: the value stays.
    t->si_MixChannel.mc_Volume = 32767;
    Render();
    HeadControl& wide = C(0, kHeadVolumeFader);
    const int32_t savedHandle = wide.handleSize;
    wide.handleSize = wide.width;
    BeginControlDrag(t, &wide, wide.x + 5, wide.y);
    EXPECT_TRUE(DragHeadControl(v, wide.x + 60, wide.y, 0));
    EXPECT_EQ(t->si_MixChannel.mc_Volume, 32767);
    EndControlDrag(v);
    wide.handleSize = savedHandle;

    // The MIDI section of a MIDI track.
    GetHeadHooks().midiRouting = [](ProjektInfo*, SampleInfo* s) -> TrackMidiRouting* {
        auto it = MidiTracks().find(s);
        return it == MidiTracks().end() ? nullptr : &it->second;
    };
    MidiTracks()[T(1)] = TrackMidiRouting{};
    SetTrackTranspose(v, T(1), 200);
    EXPECT_EQ(MidiTracks()[T(1)].transpose, 127);
    SetTrackTranspose(v, T(1), -300);
    EXPECT_EQ(MidiTracks()[T(1)].transpose, -127);
    SetTrackBankMsb(v, T(1), 255);
    SetTrackBankLsb(v, T(1), 300);
    EXPECT_EQ(MidiTracks()[T(1)].bankMsb, 255);
    EXPECT_EQ(MidiTracks()[T(1)].bankLsb, 127);
    ASSERT_TRUE(FillMidiSectionTexts(v, T(1)));
    EXPECT_STREQ(C(1, kHeadMidiHiBank).text, "  -");
    EXPECT_STREQ(C(1, kHeadMidiLoBank).text, "127");
    EXPECT_STREQ(C(1, kHeadMidiTranspose).text, "-127");
    EXPECT_STREQ(C(1, kHeadMidiChannel).text, " 1");
    EXPECT_STREQ(C(1, kHeadMidiPatch).text, "No Change");
    MidiTracks()[T(1)].program = 0;
    FillMidiSectionTexts(v, T(1));
    EXPECT_STREQ(C(1, kHeadMidiPatch).text, "1 Acoustic Grand");
    EXPECT_FALSE(FillMidiSectionTexts(v, T(2)));
    // CC7 mode: without a curve, and with one that is not active, "c off".
    T(1)->si_TrackFlags |= TS_FADER_CC7 | TS_FADER_AUDIO;
    UpdateVolumeText(v, T(1));
    EXPECT_STREQ(C(1, kHeadVolumeFader).text, "c off");
    const int32_t slot = GetTrackVolumeCurve(T(1), true);
    ASSERT_GE(slot, 0);
    UpdateVolumeText(v, T(1));
    EXPECT_STREQ(C(1, kHeadVolumeFader).text, "c off");
    T(1)->si_Curves[slot].tc_Flags |= 3;
    T(1)->si_Curves[slot].tc_FixedValue = 0;
    UpdateVolumeText(v, T(1));
    EXPECT_STREQ(C(1, kHeadVolumeFader).text, "c64");
    EXPECT_EQ(GetEffectiveTrackVolume(T(1)), 32768);
}

TEST_F(TrackHeadsWindowTest, HeadClicksSwitchRecordSoloLinkAndHeight) {
    // Shift-click on one record button arms all four tracks (each on its own input
    // channel); a plain click disarms one.
    for (int i = 0; i < 4; ++i) T(i)->si_InputDevice = i / 2, T(i)->si_InputMode = 1 + i % 2;
    ASSERT_EQ(Down(C(1, kHeadRecord), HK_LBUTTON | HK_SHIFT), 1);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(T(i)->si_TrackFlags & TS_RECORD) << i;
    EXPECT_TRUE(C(2, kHeadRecord).flags & HC_ON);
    ASSERT_EQ(Down(C(1, kHeadRecord)), 1);
    EXPECT_FALSE(T(1)->si_TrackFlags & TS_RECORD);
    EXPECT_TRUE(T(0)->si_TrackFlags & TS_RECORD);
    // Solo on one track silences every other; off clears the mark everywhere.
    ASSERT_EQ(Down(C(2, kHeadSolo)), 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ((T(i)->si_TrackFlags & TS_SILENCED) != 0, i != 2) << i;
    EXPECT_TRUE(C(0, kHeadMute).flags & HC_SECOND);
    EXPECT_TRUE(ProjectBarControls(v)[kBarGlobalSolo].flags & HC_ON);
    ASSERT_EQ(Down(C(2, kHeadSolo)), 1);
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(T(i)->si_TrackFlags & (TS_SILENCED | TS_SOLO)) << i;
    EXPECT_FALSE(ProjectBarControls(v)[kBarGlobalSolo].flags & HC_ON);
    // Mute: the track's flag and the mixer's switch.
    ASSERT_EQ(Down(C(3, kHeadMute)), 1);
    EXPECT_TRUE(T(3)->si_TrackFlags & TS_MUTE);
    EXPECT_TRUE(T(3)->si_MixChannel.mc_Flags & 0x2);
    // Lock with Shift locks all tracks.
    ASSERT_EQ(Down(C(0, kHeadLock), HK_LBUTTON | HK_SHIFT), 1);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(T(i)->si_TrackFlags & TS_LOCK) << i;

    // A linked pair moved from unity to -16384: the partner keeps the same ratio.
    T(0)->si_TrackFlags |= TS_LINKED;
    T(1)->si_TrackFlags |= TS_LINKED;
    T(0)->si_MixChannel.mc_Volume = T(1)->si_MixChannel.mc_Volume = 32767;
    ApplyKnobVolume(v, T(0), -16384, 0, -32767);
    EXPECT_EQ(T(0)->si_MixChannel.mc_Volume, -16384);
    EXPECT_EQ(T(1)->si_MixChannel.mc_Volume, -16384);
    // A knob page step on a pair at 1000 and 3000 keeps the ratio of gains.
    T(0)->si_MixChannel.mc_Volume = 1000;
    T(1)->si_MixChannel.mc_Volume = 3000;
    Render();
    const HeadControl& fader = C(0, kHeadVolumeFader);
    ASSERT_EQ(TrackHeadButtonDown(v, fader.x + fader.width, fader.y + 2, HK_LBUTTON), 1);
    EXPECT_EQ(T(0)->si_MixChannel.mc_Volume, 2000);
    EXPECT_EQ(T(1)->si_MixChannel.mc_Volume, static_cast<int32_t>(35768LL * 34768 / 33768) - 32768);
    // A pair moved up from no gain at all: the smallest step stands for it, no division by zero.
    EXPECT_EQ(LinkedPartnerVolume(-32768, -32768, -32767, -32768), -32768);
    EXPECT_EQ(LinkedPartnerVolume(0, -32768, 0, -32767), 98303);
    EXPECT_EQ(LinkedPartnerVolume(-32000, 32767, -32768, -32767), -32767);

    // Switching a track with an active volume curve to the CC7 mode asks whether to
    // reset the audio volume; "Yes" switches the curve off and the volume to unity.
    static std::vector<std::string> questions;
    questions.clear();
    auto savedAsk = GetHeadHooks().askYesNo;
    GetHeadHooks().askYesNo = [](const char* text) {
        questions.push_back(text);
        return true;
    };
    T(3)->si_TrackFlags |= TS_VOLCURVE;
    T(3)->si_MixChannel.mc_Volume = 1000;
    SetVolumeFaderMode(v, T(3), 3);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], "Do you want to reset the Audio Volume control values before changing the Volume Fader mode?");
    EXPECT_EQ(GetVolumeFaderMode(T(3)), 3);
    EXPECT_FALSE(T(3)->si_TrackFlags & TS_VOLCURVE);
    EXPECT_EQ(T(3)->si_MixChannel.mc_Volume, 32767);
    EXPECT_GE(GetTrackVolumeCurve(T(3), false), 0);
    SetVolumeFaderMode(v, T(3), 1);  // an empty CC7 curve: no question
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_EQ(GetVolumeFaderMode(T(3)), 1);
    SetVolumeFaderMode(v, T(3), 0);
    EXPECT_EQ(GetVolumeFaderMode(T(3)), 0);
    SetVolumeFaderMode(v, T(3), 2);
    EXPECT_EQ(GetVolumeFaderMode(T(3)), 2);
    GetHeadHooks().askYesNo = savedAsk;

    // The height button: a tall track is minimised; a minimised track (this skin
    // keeps no head on it) counts as small and is restored.
    Render();
    ASSERT_GE(T(2)->si_Displays[0].td_Height, GetArrangementSkin().full);
    ASSERT_EQ(Down(C(2, kHeadMinimize)), 1);
    EXPECT_EQ(TrackHeightValue(T(2), 0), -1);
    Render();
    EXPECT_TRUE(TrackIsSmall(v, T(2)));
    MinimizeOrRestoreTrack(v, T(2), -1);
    EXPECT_EQ(TrackHeightValue(T(2), 0), 0);
    // A track shorter than the skin's minimum is restored by its button, not minimised.
    RECT c{};
    GetClientRect(View(), &c);
    std::vector<HWND> kids = MdiChildren(GetMainFrameClient());
    MoveWindow(kids[0], 0, 0, c.right, 260, true);
    Render();
    ASSERT_LT(T(2)->si_Displays[0].td_Height, GetArrangementSkin().full);
    ASSERT_GT(C(2, kHeadMinimize).height, 0);
    EXPECT_TRUE(C(2, kHeadMinimize).flags & HC_ON);
    ASSERT_EQ(Down(C(2, kHeadMinimize)), 1);
    EXPECT_EQ(TrackHeightValue(T(2), 0), 0);
}

TEST_F(TrackHeadsWindowTest, SnapshotsAndProjectBar) {
    HeadControl* bar = ProjectBarControls(v);
    // An empty view snapshot button stores without Shift and lights.
    TrackDisplay& d = T(0)->si_Displays[0];
    for (int i = 0; i < 4; ++i) T(i)->si_Displays[0].td_VisibleStart = 100000, T(i)->si_Displays[0].td_VisibleEnd = 200000;
    Render();
    ASSERT_EQ(Down(bar[kBarViewSnapshot0 + 1]), 1);
    EXPECT_EQ(bar[kBarViewSnapshot0 + 1].flags & 3, 3);
    EXPECT_EQ(GetViewSnapshot(v, 1)->stored, 1);
    const int32_t storedWidth = d.td_VisibleEnd - d.td_VisibleStart;
    // Zoomed in and scrolled, tracks 2..3 only: loading with the default options
    // brings back only the width, around the range.
    v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 300000;
    for (int i = 0; i < 4; ++i) T(i)->si_Displays[0].td_VisibleStart = 250000, T(i)->si_Displays[0].td_VisibleEnd = 430000;
    v->pi_VisibleStartChannels[0] = 2;
    Render();
    ASSERT_EQ(ViewSnapshotLoadOptions(), 0x1000u);
    ASSERT_EQ(Down(bar[kBarViewSnapshot0 + 1]), 1);
    EXPECT_EQ(d.td_VisibleEnd - d.td_VisibleStart, storedWidth);
    EXPECT_LE(d.td_VisibleStart, 300000);
    EXPECT_GE(d.td_VisibleEnd, 300000);
    EXPECT_NE(d.td_VisibleStart, 100000);
    EXPECT_EQ(v->pi_VisibleStartChannels[0], 2);
    EXPECT_EQ(T(3)->si_Displays[0].td_VisibleStart, d.td_VisibleStart);
    // Slot 4 always restores the horizontal zoom and the vertical state.
    ViewSnapshotLoadOptions() = 0;
    v->pi_VisibleStartChannels[0] = 1;
    for (int i = 0; i < 4; ++i) T(i)->si_Displays[0].td_VisibleStart = 0, T(i)->si_Displays[0].td_VisibleEnd = 50000;
    StoreViewSnapshot(v, 4);
    v->pi_VisibleStartChannels[0] = 0;
    for (int i = 0; i < 4; ++i) T(i)->si_Displays[0].td_VisibleStart = 0, T(i)->si_Displays[0].td_VisibleEnd = 200000;
    LoadViewSnapshot(v, 4, true);
    EXPECT_EQ(d.td_VisibleEnd - d.td_VisibleStart, 50000);
    EXPECT_EQ(v->pi_VisibleStartChannels[0], 1);
    LoadViewSnapshot(v, 1, true);  // options 0: nothing restored
    EXPECT_EQ(d.td_VisibleEnd - d.td_VisibleStart, 50000);
    ViewSnapshotLoadOptions() = 0x1000;
    v->pi_VisibleStartChannels[0] = 0;
    Render();

    // A mix snapshot keeps mute and solo (restored with that load option); "Delete
    // Snapshot" empties it.
    MixSnapshotLoadOptions() = 0xF000 | SNAP_MUTESOLO;
    SetTrackMute(v, 1, false, 1);
    ASSERT_EQ(Down(bar[kBarMixSnapshot0]), 1);
    EXPECT_EQ(bar[kBarMixSnapshot0].flags & 3, 3);
    EXPECT_TRUE(bar[kBarViewSnapshot0 + 1].flags & HC_ON);  // the other four keep their lit button
    SetTrackMute(v, 1, false, 0);
    SetTrackSolo(v, 3, false, 1);
    ASSERT_EQ(Down(bar[kBarMixSnapshot0]), 1);
    EXPECT_TRUE(T(1)->si_TrackFlags & TS_MUTE);
    EXPECT_FALSE(T(3)->si_TrackFlags & TS_SOLO);
    EXPECT_FALSE(T(0)->si_TrackFlags & TS_SILENCED);
    // Stored with two sections, loaded in a window with three: two sections.
    v->pi_Displays = 2;
    StoreMixSnapshot(v, 3);
    v->pi_Displays = 3;
    LoadMixSnapshot(v, 3, 0);
    EXPECT_EQ(v->pi_Displays, 2);
    v->pi_Displays = 1;
    Render();
    MixSnapshotCommand(v, 0, -1);
    EXPECT_EQ(bar[kBarMixSnapshot0].flags & 3, 0);
    EXPECT_EQ(GetMixSnapshotView(v, 0)->stored, 0);
    MixSnapshotCommand(v, 0, 0);  // loading an empty slot does nothing
    EXPECT_EQ(bar[kBarMixSnapshot0].flags & 3, 0);
    // The right button leaves the snapshot kind and button in the popup context.
    const POINT p = Mid(bar[kBarMixSnapshot0 + 2]);
    h.AnswerModalKey(VK_ESCAPE);
    EXPECT_EQ(ProjectBarClick(v, p.x, p.y, 0), 1);
    h.Pump();
    EXPECT_EQ(PopupKind, 19);
    EXPECT_EQ(PopupParam, 2);
    // The global mute switch keeps the mute states and brings them back.
    ASSERT_EQ(Down(bar[kBarGlobalMute]), 1);
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(T(i)->si_TrackFlags & TS_MUTE) << i;
    ASSERT_EQ(Down(bar[kBarGlobalMute]), 1);
    EXPECT_TRUE(T(1)->si_TrackFlags & TS_MUTE);
    EXPECT_FALSE(T(0)->si_TrackFlags & TS_MUTE);

    // Hiding busses ends the span at the last track that is no bus.
    T(3)->si_BusFlags |= ROUTE_BUS;
    Render();
    ASSERT_GT(bar[kBarHideBusses].height, 0);
    ASSERT_EQ(v->pi_VisibleEndChannels[0], 4);
    ASSERT_EQ(Down(bar[kBarHideBusses]), 1);
    EXPECT_TRUE(AreBusesHidden(v));
    EXPECT_EQ(LastNonBusTrack(v), 2);
    EXPECT_EQ(v->pi_VisibleEndChannels[0], 3);
    Render();
    EXPECT_TRUE(AreBusesHidden(v));  // the layout keeps the button's state
    ASSERT_EQ(Down(bar[kBarHideBusses]), 1);
    EXPECT_FALSE(AreBusesHidden(v));
    T(3)->si_BusFlags &= ~ROUTE_BUS;

    // The third effect slot's menu button leaves item 2 in the popup context.
    g_slotsWithPlugins = 3;
    GetHeadHooks().pluginSlotName = [](ProjektInfo*, SampleInfo*, int32_t slot, char* name, int32_t size, bool*) {
        if (slot < 0 || slot >= g_slotsWithPlugins) return false;
        std::snprintf(name, static_cast<size_t>(size), "fx%d", static_cast<int>(slot));
        return true;
    };
    v->pi_VisibleEndChannels[0] = 1;
    Render();
    // This skin has no effect slots: the slot and its menu button placed as a skin
    // with them would.
    HeadControl& slot = C(0, kHeadSlot);
    HeadControl& menu = C(0, kHeadSlotMenu);
    slot.x = 4, slot.y = C(0, kHeadPanFader).y + 20, slot.width = 120, slot.height = 14;
    menu.x = 128, menu.y = slot.y, menu.width = 14, menu.height = 14;
    ASSERT_LT(slot.y + 3 * (slot.height + GetArrangementSkin().slotGap), T(0)->si_Displays[0].td_Top + T(0)->si_Displays[0].td_Height);
    const int32_t dy = 2 * (slot.height + GetArrangementSkin().slotGap);
    RECT r{};
    int32_t flags = 0;
    ASSERT_EQ(FxSlotFromPoint(v, T(0), menu.x + 1, menu.y + dy + 1, &r, &flags, 0), 3);
    EXPECT_TRUE(flags & 8);
    EXPECT_GE(TrackHeadRightButtonUp(v, menu.x + 1, menu.y + dy + 1), 0);
    EXPECT_EQ(PopupKind, 27);
    EXPECT_EQ(PopupParam, 2);
    // Drawn: one slot per plug-in, the bypassed one pressed (dark top-left edge),
    // nothing below the last one.
    g_slotsWithPlugins = 2;
    GetHeadHooks().pluginSlotName = [](ProjektInfo*, SampleInfo*, int32_t s, char* name, int32_t size, bool* bypassed) {
        if (s < 0 || s >= g_slotsWithPlugins) return false;
        std::snprintf(name, static_cast<size_t>(size), "fx%d", static_cast<int>(s));
        *bypassed = s == 0;
        return true;
    };
    plat::gfx::Bitmap bm{200, 600};
    bm.surface.Fill(0x102030);
    plat::gfx::DC dc;
    dc.SelectObject(&bm);
    DrawTrackFxSlots(v, T(0), &T(0)->si_Displays[0], &dc);
    const int32_t step = slot.height + GetArrangementSkin().slotGap;
    EXPECT_EQ(bm.surface.GetColor(slot.x, slot.y), 0x000000u);
    EXPECT_EQ(bm.surface.GetColor(slot.x, slot.y + step), 0xFFFFFFu);
    EXPECT_EQ(bm.surface.GetColor(slot.x, slot.y + 2 * step), 0x102030u);
    EXPECT_EQ(bm.surface.GetColor(menu.x, menu.y + step), 0xFFFFFFu);
}

TEST_F(TrackHeadsWindowTest, KeysPlayScrubSwitchModesAndEditValues) {
    SetFocus(View());
    ASSERT_EQ(GetFocus(), View());
    v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 0;
    // Space starts playback and the play position moves; its auto-repeat changes nothing.
    h.KeyDown(VK_SPACE);
    ASSERT_EQ(PlaybackActive, 1);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (GetPlayPosition(v) <= 0 && std::chrono::steady_clock::now() < until) {
        h.Pump();
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    EXPECT_GT(GetPlayPosition(v), 0) << "the play position did not move";
    h.KeyDown(VK_SPACE, Harness::kNone, true);  // held: the key repeats
    EXPECT_EQ(PlaybackActive, 1) << "auto-repeat";
    h.KeyUp(VK_SPACE);
    h.Key(VK_SPACE);
    h.Pump();
    EXPECT_EQ(PlaybackActive, 0) << "second space, state " << SpaceBarState;
    // Holding Insert scrubs from the mouse position; releasing it stops.
    const TrackDisplay& d = T(1)->si_Displays[0];
    h.MouseMove(h.At(View(), d.td_Left + 20, d.td_Top + 5));
    h.KeyDown(VK_INSERT);
    EXPECT_TRUE(IsKeyboardScrubActive()) << "insert";
    EXPECT_EQ(PlaybackActive, 1) << "insert";
    h.KeyDown(VK_INSERT, Harness::kNone, true);
    EXPECT_TRUE(IsKeyboardScrubActive()) << "insert repeat";
    h.KeyUp(VK_INSERT);
    h.Pump();
    EXPECT_FALSE(IsKeyboardScrubActive()) << "insert up";
    EXPECT_EQ(PlaybackActive, 0) << "insert up";
    // Scrub steps of the wheel and scrub commands start scrubbing in their kind and
    // hand each step to the scrub engine; "Scrub left" steps back.
    static std::vector<std::pair<int32_t, int32_t>> steps;
    steps.clear();
    GetHeadHooks().scrubEngineStep = [](ProjektInfo*, int32_t direction, uint32_t, int32_t kind) {
        steps.push_back({direction, kind});
    };
    ScrubStep(v, 1, 4, 0);
    EXPECT_TRUE(IsKeyboardScrubActive());
    ScrubArrowKey(v, true, true);
    EXPECT_EQ(steps, (std::vector<std::pair<int32_t, int32_t>>{{1, 4}, {0, 4}}));
    HandleScrubKey(v, 0, 0, -1);  // the scrub toggle command stops it
    h.Pump();
    EXPECT_FALSE(IsKeyboardScrubActive());
    EXPECT_EQ(PlaybackActive, 0);
    GetHeadHooks().scrubEngineStep = nullptr;
    // The object-mode key: nothing in the objects mode, objects mode while held in the ranges mode.
    EngineSettings& es = GetEngineSettings();
    const int32_t saved = es.MouseMode;
    GetHeadHooks().setMouseMode(2);
    h.KeyDown(190);
    EXPECT_EQ(GetHeadHooks().mouseMode(), 2);
    h.KeyUp(190);
    EXPECT_EQ(GetHeadHooks().mouseMode(), 2);
    GetHeadHooks().setMouseMode(1);
    h.KeyDown(190);
    EXPECT_EQ(GetHeadHooks().mouseMode(), 2);
    h.KeyUp(190);
    EXPECT_EQ(GetHeadHooks().mouseMode(), 1);
    GetHeadHooks().setMouseMode(saved);

    // Value edits: -6 dB is 77, 41 dB is refused, text that is no number changes nothing.
    SampleInfo* t = T(0);
    t->si_MixChannel.mc_Volume = 1000;
    EXPECT_TRUE(ApplyValueEdit(v, t, 0, "-6"));
    EXPECT_EQ(t->si_MixChannel.mc_Volume, 77);
    EXPECT_FALSE(ApplyValueEdit(v, t, 0, "41"));
    EXPECT_EQ(t->si_MixChannel.mc_Volume, 77);
    for (const char* bad : {"abc", "", "-", "6dB", "1e3"}) {
        EXPECT_FALSE(ApplyValueEdit(v, t, 0, bad)) << bad;
        EXPECT_EQ(t->si_MixChannel.mc_Volume, 77) << bad;
    }
    EXPECT_TRUE(IsNumericText(" -12 "));
    EXPECT_FALSE(IsNumericText("1.5"));
    // Through the edit over the volume value field: typed, Enter applies.
    Render();
    const POINT field = Mid(C(0, kHeadVolumeValue));
    ASSERT_EQ(TrackHeadDoubleClick(v, field.x, field.y), 1);
    ASSERT_TRUE(IsValueEditOpen());
    HWND edit = GetDlgItem(View(), 257);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(GetWindowString(edit), "-6.0");
    EXPECT_EQ(GetFocus(), edit);
    SetWindowText(edit, "0");
    h.KeyDown(VK_RETURN);
    EXPECT_FALSE(IsValueEditOpen());
    EXPECT_EQ(t->si_MixChannel.mc_Volume, 32767);
    // Bad text closes the edit with the value unchanged; Escape restores the old value.
    TrackHeadDoubleClick(v, field.x, field.y);
    edit = GetDlgItem(View(), 257);
    ASSERT_NE(edit, nullptr);
    SetWindowText(edit, "loud");
    h.KeyDown(VK_RETURN);
    EXPECT_FALSE(IsValueEditOpen());
    EXPECT_EQ(t->si_MixChannel.mc_Volume, 32767);
    TrackHeadDoubleClick(v, field.x, field.y);
    edit = GetDlgItem(View(), 257);
    ASSERT_NE(edit, nullptr);
    SetWindowText(edit, "-20");
    h.KeyDown(VK_ESCAPE);
    EXPECT_FALSE(IsValueEditOpen());
    EXPECT_EQ(t->si_MixChannel.mc_Volume, 32767);
    // The track menu's "Edit Volume" and "Edit Pan" open the same edits over the current
    // track's volume and pan fields; what is typed and entered is the track's value.
    SetCurrentTrack(v, 0, 0, 0);
    t->si_MixChannel.mc_Volume = 1000;
    t->si_MixChannel.mc_Pan = 5000;
    Render();
    const struct {
        unsigned command;
        const char* typed;
        int32_t volume, pan;
    } edits[] = {{33895, "-6", 77, 5000}, {33896, "0", 77, 0}};
    for (const auto& e : edits) {
        Command(e.command);
        ASSERT_TRUE(IsValueEditOpen()) << e.command;
        HWND field = GetDlgItem(View(), 257);
        ASSERT_NE(field, nullptr) << e.command;
        EXPECT_EQ(GetFocus(), field) << e.command;
        SetWindowText(field, e.typed);
        h.KeyDown(VK_RETURN);
        EXPECT_FALSE(IsValueEditOpen()) << e.command;
        EXPECT_EQ(t->si_MixChannel.mc_Volume, e.volume) << e.command;
        EXPECT_EQ(t->si_MixChannel.mc_Pan, e.pan) << e.command;
    }
    t->si_MixChannel.mc_Volume = 32767;
    // The time fields: a double click opens the time-code edit over the field with
    // its value; Escape closes it; the same field twice closes it after applying.
    v->pi_RangeInfo.ri_Left = 2000;
    v->pi_RangeInfo.ri_Right = 30000;
    Render();
    const HeadControl& lengthField = SectionHeaderControls(v, 0)[kHeaderTime0 + 1];
    ASSERT_GT(lengthField.height, 0);
    const POINT lf = Mid(lengthField);
    ASSERT_EQ(TrackHeadDoubleClick(v, lf.x, lf.y), 1);
    ASSERT_TRUE(IsTimeEditOpen());
    HWND timeEdit = GetDlgItem(View(), 256);
    ASSERT_NE(timeEdit, nullptr);
    EXPECT_EQ(GetFocus(), timeEdit);
    h.KeyDown(VK_ESCAPE);
    EXPECT_FALSE(IsTimeEditOpen());
    ASSERT_EQ(TrackHeadDoubleClick(v, lf.x, lf.y), 1);
    ASSERT_TRUE(IsTimeEditOpen());
    ASSERT_EQ(TrackHeadDoubleClick(v, lf.x, lf.y), 1);
    EXPECT_FALSE(IsTimeEditOpen());
    EXPECT_EQ(v->pi_RangeInfo.ri_Left, 2000);
    EXPECT_EQ(v->pi_RangeInfo.ri_Right, 30000);
    // Opening a value edit closes the time edit.
    ASSERT_EQ(TrackHeadDoubleClick(v, lf.x, lf.y), 1);
    OpenValueEditField(v, t, 0);
    EXPECT_FALSE(IsTimeEditOpen());
    EXPECT_TRUE(IsValueEditOpen());
    CloseValueEdit(0);
    // The pan field: 0 dB is the middle.
    t->si_MixChannel.mc_Pan = 5000;
    EXPECT_TRUE(ApplyValueEdit(v, t, 1, "0"));
    EXPECT_EQ(t->si_MixChannel.mc_Pan, 0);
    // An edit whose window goes is closed with it.
    OpenValueEditField(v, t, 1);
    EXPECT_TRUE(IsValueEditOpen());
    DestroyWindow(GetDlgItem(View(), 257));
    EXPECT_FALSE(IsValueEditOpen());
}

}  // namespace
