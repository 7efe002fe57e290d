// The track commands, the dynamic popup block and the device command ranges on
// projects built in memory: tempo presets, instrument sends, MIDI outputs with
// instruments under one shared bound, the locator's 100 markers, menu columns,
// record inputs by side, hiding and minimising tracks, record types and sections.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/base/AppServices.h"
#include "engine/projects/Projekt.h"
#include "platform/midi/Midi.h"
#include "platform/res/Resources.h"
#include "platform/win/frame/Menu.h"
#include "storage/ProjectTestSupport.h"
#include "view/commands/DynamicMenus.h"
#include "view/heads/HeadDraw.h"
#include "view/heads/HeadFaders.h"
#include "view/arrangement/Snapshots.h"
#include "view/commands/TrackCommands.h"
#include "view/commands/TrackMenuHooks.h"
#include "view/commands/ViewCommands.h"
#include "view/arrangement/ViewState.h"

namespace {

namespace pw = plat::win;

class TrackMenusTest : public projtest::ProjectFileTest {
protected:
    ProjektInfo* v = nullptr;
    void SetUp() override {
        ProjectFileTest::SetUp();
        v = NewVirtualProject("v.vip", 4, 44100);
        ASSERT_NE(v, nullptr);
        PopupKind = 0;
        PopupParam = 0;
        PopupProject = nullptr;
        PopupBusIndex = -1;
        DeviceListForAnalysis = -1;
    }
    void TearDown() override {
        GetTrackMenuHooks() = TrackMenuHooks{};
        plat::midi::ConfigurePorts(0, false);
        PopupKind = 0;
        PopupProject = nullptr;
        ProjectFileTest::TearDown();
    }
    void Run(ProjektInfo* pi, uint32_t id) { EXPECT_TRUE(TrackMenusCommand(pi, id, pw::CN_COMMAND, nullptr)) << id; }
    struct State {
        bool enabled;
        int check;
    };
    static State Update(ProjektInfo* pi, uint32_t id) {
        pw::HMENU m = pw::CreatePopupMenu();
        pw::AppendMenu(m, pw::MF_STRING, id, "x");
        pw::CmdUI ui;
        ui.id = id;
        ui.menu = m;
        ui.index = 0;
        EXPECT_TRUE(TrackMenusCommand(pi, id, pw::CN_UPDATE_COMMAND_UI, &ui)) << id;
        const State s{ui.enabled, (pw::GetMenuState(m, id, pw::MF_BYCOMMAND) & pw::MF_CHECKED) ? 1 : 0};
        pw::DestroyMenu(m);
        return s;
    }
    SampleInfo* T(int i) { return GetTrackAt(v, i); }
    static std::vector<uint32_t> Ids(pw::HMENU m) {
        std::vector<uint32_t> ids;
        for (int i = 0; i < pw::GetMenuItemCount(m); ++i) ids.push_back(pw::GetMenuItemID(m, i));
        return ids;
    }
};

TEST_F(TrackMenusTest, TempoPresetsMetersAndTheEmptyKind) {
    // Kind 0: nothing happens and the item stays enabled.
    const double before = v->pi_Tempo;
    Run(v, 34605);
    EXPECT_EQ(v->pi_Tempo, before);
    EXPECT_TRUE(Update(v, 34605).enabled);
    PopupKind = 34;
    const std::pair<uint32_t, double> tempos[] = {{34600, 85}, {34605, 120}, {34608, 134}, {34615, 250}};
    for (const auto& [id, bpm] : tempos) {
        Run(v, id);
        EXPECT_EQ(v->pi_Tempo, bpm) << id;
    }
    Run(v, 34616);  // no preset 16
    EXPECT_EQ(v->pi_Tempo, 250);
    PopupKind = 35;
    Run(v, 34603);
    EXPECT_EQ(v->pi_MeterNumerator, 6);
    EXPECT_EQ(v->pi_MeterDenominator, 8);
    // A kind no popup of the document sets disables the block.
    PopupKind = 36;
    EXPECT_FALSE(Update(v, 34600).enabled);
}

TEST_F(TrackMenusTest, InstrumentSendToggledTwiceRestoresTheSendList) {
    TrackMenuHooks& h = GetTrackMenuHooks();
    h.countInstrumentSlots = [](ProjektInfo*) { return 2; };
    h.instrumentOutputPairs = [](ProjektInfo*, int32_t slot) { return slot == 0 ? 2 : 1; };
    SampleInfo* t = T(0);
    StoreCurrentTrack(v, 0);
    // The track sends to slot 2's only pair (entry 2 of the list: pairs 0, 1 of slot 1, then slot 2).
    ASSERT_TRUE(SetSendListSize(&t->si_MixChannel.mc_Sends, 2));
    SendList* l = t->si_MixChannel.mc_Sends;
    l->sl_Entries[0] = SendEntry{5, 4, 1000};
    l->sl_Entries[1] = SendEntry{2, 0, 32767};
    const std::vector<SendEntry> original(l->sl_Entries, l->sl_Entries + l->sl_Count);
    PopupKind = 14;
    EXPECT_EQ(Update(v, 34602).check, 1);
    Run(v, 34602);
    EXPECT_EQ(l->sl_Entries[1].se_Target, -1);
    EXPECT_EQ(Update(v, 34602).check, 0);
    Run(v, 34602);
    l = t->si_MixChannel.mc_Sends;
    ASSERT_EQ(l->sl_Count, 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(l->sl_Entries[i].se_Target, original[i].se_Target);
        EXPECT_EQ(l->sl_Entries[i].se_Level, original[i].se_Level);
    }
    // Pair 1 of slot 1 is a new send with gain 1.0 at the end of the list.
    Run(v, 34601);
    ASSERT_EQ(t->si_MixChannel.mc_Sends->sl_Count, 3);
    EXPECT_EQ(t->si_MixChannel.mc_Sends->sl_Entries[2].se_Target, 1 + 131072);
    EXPECT_EQ(t->si_MixChannel.mc_Sends->sl_Entries[2].se_Level, 32767);
}

struct FakeInstruments {
    static inline int32_t created = -1;
    static inline int32_t released = -1;
};

TEST_F(TrackMenusTest, MidiOutputsThenProjectInstrumentsThenNewOnesUnderOneBound) {
    TrackMenuHooks& h = GetTrackMenuHooks();
    h.midiEnabled = [] { return true; };
    h.countScannedInstruments = [] { return 3; };
    h.countProjectInstruments = [](ProjektInfo*) { return 2; };
    h.projectInstrumentSlot = [](ProjektInfo*, int32_t k) { return k + 1; };
    h.projectInstrumentName = [](ProjektInfo*, int32_t k, bool* onTrack) {
        *onTrack = false;
        return std::string(k ? "Bass" : "Piano");
    };
    h.createInstrument = [](ProjektInfo*, SampleInfo*, int32_t k) {
        FakeInstruments::created = k;
        return 7;
    };
    h.releaseInstrumentSlot = [](ProjektInfo*, int32_t slot) { FakeInstruments::released = slot; };
    FakeInstruments::created = FakeInstruments::released = -1;
    StoreCurrentTrack(v, 1);
    SampleInfo* t = T(1);

    plat::midi::ConfigurePorts(16, false);
    ASSERT_EQ(CountListedMidiOutputs(), 16);
    Run(v, 35605);
    EXPECT_EQ(t->si_MidiSettings[kMidiOutSetting], 5);
    EXPECT_EQ(t->si_MidiSettings[kInstrumentSetting], 0);
    EXPECT_TRUE(IsMidiTrack(t));
    Run(v, 35617);  // the second instrument of the project
    EXPECT_EQ(t->si_MidiSettings[kInstrumentSetting], 2);
    EXPECT_EQ(FakeInstruments::created, -1);
    Run(v, 35618);  // the first scanned instrument, made anew
    EXPECT_EQ(FakeInstruments::created, 0);
    EXPECT_EQ(t->si_MidiSettings[kInstrumentSetting], 7);
    EXPECT_EQ(FakeInstruments::released, 2);  // no other track used slot 2

    // More MIDI outputs than the bound: the popup lists the first 64, and the entry
    // after them means the first project instrument in the popup and the handler alike.
    h.midiOutputCount = [] { return 100; };
    ASSERT_EQ(CountListedMidiOutputs(), kMaxListedMidiOutputs);
    Run(v, 35600 + 64);
    EXPECT_EQ(t->si_MidiSettings[kInstrumentSetting], 1);
    FakeInstruments::created = -1;
    Run(v, 35600 + 64 + 2 + 3);  // beyond devices, instruments and new ones: nothing
    EXPECT_EQ(FakeInstruments::created, -1);
    EXPECT_EQ(t->si_MidiSettings[kInstrumentSetting], 1);
    Run(v, 35600 + 64 + 2 + 2);  // the last scanned instrument
    EXPECT_EQ(FakeInstruments::created, 2);
}

TEST_F(TrackMenusTest, LocatorListsOnlyTheFirstHundredMarkers) {
    for (int i = 0; i < 150; ++i) AddMarker(v, 0, 100 * (i + 1), ("m" + std::to_string(i)).c_str(), 0);
    pw::HMENU menu = pw::CreatePopupMenu();
    AppendLocatorMarkers(v, menu, 0);
    std::vector<uint32_t> ids = Ids(menu);
    ASSERT_EQ(ids.size(), 101u);  // a separator, then 100 markers
    EXPECT_EQ(ids[1], 34300u);
    EXPECT_EQ(ids.back(), 34399u);
    pw::DestroyMenu(menu);
    Run(v, 34399);
    EXPECT_EQ(v->pi_CurrentMarker->mle_Start, 10000);
}

TEST_F(TrackMenusTest, ListsBreakColumnsEveryFortyMenuItems) {
    for (int before : {0, 10}) {
        pw::HMENU menu = pw::CreatePopupMenu();
        for (int i = 0; i < before; ++i) pw::AppendMenu(menu, pw::MF_STRING, 100 + i, "x");
        for (uint32_t i = 0; i < 128; ++i) AppendListItem(menu, 0, kOutputDeviceFirst + i, "d");
        std::vector<int> breaks;
        for (int i = before; i < pw::GetMenuItemCount(menu); ++i)
            if (pw::GetMenuState(menu, static_cast<pw::UINT>(i), pw::MF_BYPOSITION) & pw::MF_MENUBARBREAK)
                breaks.push_back(i - before);
        EXPECT_EQ(breaks, before ? (std::vector<int>{30, 70, 110}) : (std::vector<int>{40, 80, 120}));
        pw::DestroyMenu(menu);
    }
}

TEST_F(TrackMenusTest, NextTrackIsDisabledOnTheLastTrack) {
    StoreCurrentTrack(v, 2);
    EXPECT_TRUE(Update(v, 33828).enabled);
    EXPECT_TRUE(Update(v, 33829).enabled);
    Run(v, 33828);
    EXPECT_EQ(GetCurrentTrackIndex(v), 3);
    EXPECT_FALSE(Update(v, 33828).enabled);
    StoreCurrentTrack(v, 0);
    EXPECT_FALSE(Update(v, 33829).enabled);
}

TEST_F(TrackMenusTest, HidingKeepsTheShareAndTheLastShownTrackStays) {
    struct Case {
        int32_t share, hidden, shown;
    };
    for (const Case& c : {Case{5000, -5000, 5000}, Case{1, -2, 0}, Case{0, -2, 0}, Case{-1, -2, 0}}) {
        SCOPED_TRACE(c.share);
        TrackHeightValue(T(1), 0) = c.share;
        StoreCurrentTrack(v, 1);
        Run(v, 34405);
        EXPECT_EQ(TrackHeightValue(T(1), 0), c.hidden);
        EXPECT_EQ(Update(v, 34405).check, 1);
        Run(v, 34405);
        EXPECT_EQ(TrackHeightValue(T(1), 0), c.shown);
    }
    // Only one track shown: hiding does nothing, also for a hidden current track.
    for (int i : {0, 1, 2}) TrackHeightValue(T(i), 0) = -3000;
    TrackHeightValue(T(3), 0) = 4000;
    StoreCurrentTrack(v, 3);
    Run(v, 34405);
    EXPECT_EQ(TrackHeightValue(T(3), 0), 4000);
    SetTrackHidden(v, T(0), 1);
    EXPECT_EQ(TrackHeightValue(T(0), 0), -3000);
    EXPECT_EQ(CountShownTracks(v), 1);
    // Minimising under the old spacing sets -1 in all sections and restores 0.
    OldTrackSpacing() = true;
    StoreCurrentTrack(v, 3);
    Run(v, 33748);
    for (int s = 0; s < 3; ++s) EXPECT_EQ(TrackHeightValue(T(3), s), -1);
    Run(v, 33748);
    for (int s = 0; s < 3; ++s) EXPECT_EQ(TrackHeightValue(T(3), s), 0);
}

TEST_F(TrackMenusTest, RecordTypes) {
    StoreCurrentTrack(v, 0);
    struct Case {
        uint32_t id;
        int32_t from, to;
    };
    for (const Case& c : {Case{40376, 4, 1}, Case{40376, 8, 1}, Case{40376, 2, 2}, Case{40376, 1, 1},
                          Case{33369, 1, 8}, Case{33370, 8, 4}, Case{33371, 2, 1}, Case{33372, 4, 2}}) {
        T(0)->si_InputMode = c.from;
        Run(v, c.id);
        EXPECT_EQ(T(0)->si_InputMode, c.to) << c.id << " from " << c.from;
        EXPECT_EQ(Update(v, c.id).check, 1);
    }
}

TEST_F(TrackMenusTest, MuteSoloAndLockFromTheTrackMenu) {
    StoreCurrentTrack(v, 1);
    Run(v, 33819);
    EXPECT_EQ(T(1)->si_TrackFlags & TS_MUTE, TS_MUTE);
    EXPECT_EQ(Update(v, 33819).check, 1);
    Run(v, 33819);
    EXPECT_EQ(T(1)->si_TrackFlags & TS_MUTE, 0u);
    // Solo on one track mutes the others by solo; off clears it everywhere.
    Run(v, 33820);
    for (int i = 0; i < 4; ++i) EXPECT_EQ((T(i)->si_TrackFlags & 0x10u) != 0, i != 1) << i;
    Run(v, 33820);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(T(i)->si_TrackFlags & 0x14u, 0u) << i;
    // "Mute/Inactive": a muted active track only becomes inactive; an inactive muted one unmutes.
    Run(v, 33819);
    Run(v, 33901);
    EXPECT_EQ(T(1)->si_TrackFlags & (TS_MUTE | TS_INACTIVE), TS_MUTE | TS_INACTIVE);
    Run(v, 33901);
    EXPECT_EQ(T(1)->si_TrackFlags & TS_MUTE, 0u);
    // "Solo Safe" is ticked while its bit is clear.
    EXPECT_EQ(Update(v, 39888).check, 1);
    Run(v, 39888);
    EXPECT_EQ(Update(v, 39888).check, 0);
    Run(v, 39888);
}

TEST_F(TrackMenusTest, DrawModesOfTheProjectsPair) {
    v->pi_DrawMode = 0;
    Run(v, 32947);
    EXPECT_EQ(v->pi_DrawMode, 1);
    EXPECT_EQ(Update(v, 32947).check, 1);
    EXPECT_EQ(Update(v, 32946).check, 0);
    Run(v, 32949);
    EXPECT_EQ(v->pi_DrawMode, 0);
    Run(v, 32949);
    EXPECT_EQ(v->pi_DrawMode, 1);
    Run(v, 32946);
    EXPECT_EQ(v->pi_DrawMode, 0);
}

TEST_F(TrackMenusTest, SectionCountCommands) {
    v->pi_Displays = 1;
    Run(v, 32788);
    EXPECT_EQ(v->pi_Displays, 2);
    Run(v, 32788);
    EXPECT_EQ(v->pi_Displays, 1);
    // From two, "3" copies section 1's view into section 2.
    Run(v, 32788);
    for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t)) {
        t->si_Displays[1].td_VisibleStart = 1234;
        t->si_Displays[1].td_VisibleEnd = 5678;
    }
    Run(v, 32789);
    EXPECT_EQ(v->pi_Displays, 3);
    EXPECT_EQ(T(0)->si_Displays[2].td_VisibleStart, 1234);
    EXPECT_EQ(T(0)->si_Displays[2].td_VisibleEnd, 5678);
    Run(v, 32789);
    EXPECT_EQ(v->pi_Displays, 1);
}

TEST_F(TrackMenusTest, NamedPopupsLoadWithTheirCommands) {
    EXPECT_TRUE(plat::res::ResourceErrors().empty());
    const std::pair<const char*, uint32_t> menus[] = {
        {"POPUP_TRACK", 33828},       {"POPUP_TRACKTYPE", 33370},   {"POPUP_TRACKOUTPUT", 39713},
        {"POPUP_TRACKRECORD", 33821}, {"POPUP_TRACKMUTE", 33819},   {"POPUP_TRACKSOLO", 33820},
        {"POPUP_OBJECT", 32942},      {"POPUP_CROSSFADE", 32921},   {"POPUP_PROJECT", 57637},
        {"POPUP_GRID", 33048},        {"POPUP_LOCATOR", 33562},     {"POPUP_TIMEEDIT", 32884},
        {"POPUPMENUV", 32788},        {"POPUP_PHYSICAL", 57634},    {"POPUP_TRACKRECORD2", 40376},
        {"POPUP_HORIZONTAL_VIRTUAL", 32775}, {"POPUP_HORIZONTAL_PHYSICAL", 32771}, {"POPUP_VERTICAL", 32797},
        {"POPUP_TRANSPORT", 33673}};
    for (const auto& [name, id] : menus) {
        pw::HMENU m = plat::res::LoadNamedMenuResource(name);
        ASSERT_NE(m, nullptr) << name;
        ASSERT_NE(pw::GetSubMenu(m, 0), nullptr) << name;
        EXPECT_NE(FindMenuWithCommand(pw::GetSubMenu(m, 0), id), nullptr) << name;
        pw::DestroyMenu(m);
    }
    EXPECT_EQ(plat::res::LoadNamedMenuResource("POPUP_NONE"), nullptr);
}

}  // namespace

namespace {

struct Calls {
    static inline std::vector<std::vector<int32_t>> log;
};

class TrackMenusForwardTest : public TrackMenusTest {};

TEST_F(TrackMenusForwardTest, SnapshotsFaderModesAndMarkerCommandsReachTheirOwners) {
    Calls::log.clear();
    TrackMenuHooks& h = GetTrackMenuHooks();
    h.deactivateMidiVolumeCurve = [](ProjektInfo*, SampleInfo*) { Calls::log.push_back({104}); };
    // "Store position and zoom level" 1 stores mix snapshot 1, "Store zoom level" 2 view
    // snapshot 2; the "Get" commands load them, and nothing is stored by a load.
    Run(v, 33611);
    Run(v, 33616);
    EXPECT_EQ(GetMixSnapshotView(v, 0)->stored, 1);
    EXPECT_EQ(GetViewSnapshot(v, 1)->stored, 1);
    EXPECT_EQ(GetViewSnapshot(v, 0)->stored, 0);
    EXPECT_EQ(GetMixSnapshotView(v, 1)->stored, 0);
    Run(v, 33621);  // "Get position and zoom level" 3: an empty slot stays empty
    EXPECT_EQ(GetMixSnapshotView(v, 2)->stored, 0);
    // The snapshot button's popup: "Delete Snapshot" on view button 2.
    SetPopupContext(v, 20, 1);
    Run(v, 39712);
    EXPECT_EQ(GetViewSnapshot(v, 1)->stored, 0);
    EXPECT_EQ(GetMixSnapshotView(v, 0)->stored, 1);
    ForgetProjectSnapshots(v);
    ForgetHeadControls(v);
    // The fader mode commands set the current track's mode; "no MIDI Volume (CC7) change"
    // goes to the MIDI volume curve.
    StoreCurrentTrack(v, 0);
    const std::pair<uint32_t, int32_t> modes[] = {{39926, 1}, {39929, 2}, {39924, 0}};
    for (const auto& [id, mode] : modes) {
        Run(v, id);
        EXPECT_EQ(GetVolumeFaderMode(T(0)), mode) << id;
    }
    Run(v, 39927);
    const std::vector<std::vector<int32_t>> want = {{104}};
    EXPECT_EQ(Calls::log, want);

    // "Ignore all Tempo Marker" toggles the project's switch and ticks it.
    Run(v, 39833);
    EXPECT_EQ(v->pi_Flags2 & PI_FLAGS2_TEMPO_MAP_OFF, PI_FLAGS2_TEMPO_MAP_OFF);
    EXPECT_EQ(Update(v, 39833).check, 1);
    Run(v, 39833);
    EXPECT_EQ(Update(v, 39833).check, 0);

    // "Delete all Markers" with its question switched off deletes at once.
    for (int i = 0; i < 5; ++i) AddMarker(v, 0, 1000 * (i + 1), "m", 0);
    EXPECT_TRUE(Update(v, 33585).enabled);
    AskBeforeDeletingAllMarkers() = false;
    Run(v, 33585);
    AskBeforeDeletingAllMarkers() = true;
    EXPECT_EQ(v->pi_MarkerCounts[0], 0);
    EXPECT_FALSE(Update(v, 33585).enabled);
}

}  // namespace

namespace {

struct DrumMaps {
    static inline int32_t map = 0;
    static inline int editorOpened = 0, rendered = 0;
};

TEST_F(TrackMenusForwardTest, DrumMapChoicesFollowTheListedOrder) {
    TrackMenuHooks& h = GetTrackMenuHooks();
    h.countDrumMaps = [](ProjektInfo*) { return 3; };
    h.drumMapNumber = [](ProjektInfo*, int32_t k) { return k == 0 ? 1 : k == 1 ? 5 : 7; };
    h.trackDrumMap = [](SampleInfo*) { return DrumMaps::map; };
    h.setTrackDrumMap = [](ProjektInfo*, SampleInfo*, int32_t m) { DrumMaps::map = m; };
    h.openDrumMapEditor = [](ProjektInfo*, SampleInfo*) { ++DrumMaps::editorOpened; };
    h.renderDrumMap = [](ProjektInfo*, SampleInfo*) { ++DrumMaps::rendered; };
    DrumMaps::map = 0;
    DrumMaps::editorOpened = DrumMaps::rendered = 0;
    StoreCurrentTrack(v, 2);
    PopupKind = 45;
    const std::pair<uint32_t, int32_t> steps[] = {{34601, 1}, {34602, 5}, {34603, 7}};
    for (const auto& [id, map] : steps) {
        Run(v, id);
        EXPECT_EQ(DrumMaps::map, map) << id;
    }
    Run(v, 34604);  // after the maps: the editor
    EXPECT_EQ(DrumMaps::editorOpened, 1);
    EXPECT_EQ(DrumMaps::map, 7);
    AppHooks answers = GetAppHooks();
    answers.runTwoChoice = [](const std::string&, const std::string&, const std::string&, uint32_t, int*) { return 1; };
    InstallAppHooks(answers);
    Run(v, 34600);  // "no Map": asked (answered yes here), rendered, cleared
    EXPECT_EQ(DrumMaps::rendered, 1);
    EXPECT_EQ(DrumMaps::map, 0);
    Run(v, 34600);  // nothing set: nothing asked
    EXPECT_EQ(DrumMaps::rendered, 1);
    // Maps but no General MIDI map among them: the menu still lists that map first, so
    // the last map stays a map choice and the editor entry follows it.
    h.countDrumMaps = [](ProjektInfo*) { return 2; };
    h.drumMapNumber = [](ProjektInfo*, int32_t k) { return k == 0 ? 5 : 7; };
    Run(v, 34603);
    EXPECT_EQ(DrumMaps::map, 7);
    EXPECT_EQ(DrumMaps::editorOpened, 1);
    Run(v, 34604);
    EXPECT_EQ(DrumMaps::editorOpened, 2);
    EXPECT_EQ(DrumMaps::map, 7);
}

}  // namespace

namespace {

TEST_F(TrackMenusForwardTest, MidiInputsHeldBySynchronisationAreRefused) {
    plat::midi::ConfigurePorts(3, false);
    GetTrackMenuHooks().isSyncMidiInput = [](int32_t device) { return device == 1; };
    StoreCurrentTrack(v, 0);
    SampleInfo* t = T(0);
    t->si_MidiSettings[kMidiTrackSetting] = 1;
    t->si_MidiSettings[kMidiInSetting] = 0;
    EXPECT_FALSE(Update(v, 34131).enabled);
    EXPECT_TRUE(Update(v, 34132).enabled);
    EXPECT_EQ(Update(v, 34130).check, 1);
    Run(v, 34131);
    EXPECT_EQ(t->si_MidiSettings[kMidiInSetting], 0);
    Run(v, 34132);
    EXPECT_EQ(t->si_MidiSettings[kMidiInSetting], 2);
    Run(v, 34133);  // no fourth MIDI input
    EXPECT_EQ(t->si_MidiSettings[kMidiInSetting], 2);
}

}  // namespace
