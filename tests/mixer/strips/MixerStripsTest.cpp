// Solo that follows the bus routing, the send lists of the strips (growth, the
// automatic choice of an AUX bus, the knob's texts), the strips' routing labels and the
// Transport Console's marker numbers and position texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "audio/devices/OutputDevices.h"
#include "engine/Lists.h"
#include "engine/memory/Pools.h"
#include "mixer/routing/MixerSends.h"
#include "mixer/routing/MixerSolo.h"
#include "mixer/strips/StripLabels.h"
#include "mixer/TransportConsole.h"
#include "storage/project/SendLists.h"

namespace {
// A virtual project of plain records: `n` tracks, routing set by the test.
struct RoutedProject {
    ProjektInfo pi{};
    std::vector<SampleInfo> tracks;
    explicit RoutedProject(int n) : tracks(static_cast<size_t>(n)) {
        pi.pi_Kind = 2;
        InitListUnlocked(&pi.pi_TrackList, &pi.pi_Mode);
        for (auto& t : tracks) AddTail(&pi.pi_TrackList, &t.node, &pi.pi_Mode);
    }
    ~RoutedProject() {
        for (auto& t : tracks) FreeSendList(&t.si_MixChannel.mc_Sends);
    }
    // Track `from` feeds the submix bus `to`.
    void Route(int from, int to) {
        tracks[static_cast<size_t>(from)].si_BusFlags |= ROUTE_TO_BUS;
        tracks[static_cast<size_t>(from)].si_OutputTarget = to;
        tracks[static_cast<size_t>(to)].si_BusFlags |= ROUTE_BUS;
    }
    std::string Soloed() {
        std::string s;
        for (size_t i = 0; i < tracks.size(); ++i)
            if (tracks[i].si_TrackFlags & 0x4) s += static_cast<char>('A' + i);
        return s;
    }
};
}  // namespace

TEST(MixerSolo, SoloFollowsTheBusRouting) {
    // A (0) -> B (1) -> C (2); D (3) -> C; M (4, muted) -> B.
    struct Step {
        int track;
        bool on;
        const char* soloed;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"a track solos the chain of buses it feeds, and clears it again", {{0, true, "ABC"}, {0, false, ""}}},
        {"a bus solos its unmuted feeders, not the muted one", {{1, true, "ABC"}, {1, false, ""}}},
        {"a bus fed by another soloed track stays soloed", {{0, true, "ABC"}, {3, true, "ABCD"}, {0, false, "CD"}}},
        {"the bus two levels up stays while another track feeds it", {{3, true, "CD"}, {0, true, "ABCD"},
                                                                      {0, false, "CD"}, {3, false, ""}}},
    };
    for (const Case& c : cases) {
        RoutedProject p(5);
        p.Route(0, 1);
        p.Route(1, 2);
        p.Route(3, 2);
        p.Route(4, 1);
        p.tracks[4].si_TrackFlags |= 0x1;
        for (const Step& s : c.steps) {
            SetSoloWithRouting(&p.pi, &p.tracks[static_cast<size_t>(s.track)], s.on);
            EXPECT_EQ(p.Soloed(), s.soloed) << c.name << ", track " << s.track << (s.on ? " on" : " off");
        }
        // The working bit follows the stored one.
        for (auto& t : p.tracks) EXPECT_EQ(t.si_MixChannel.mc_Flags & 0x4, t.si_TrackFlags & 0x4) << c.name;
    }
}

TEST(MixerSends, ListsGrowByFourAndSendsTakeTheFreeBusesAfterTheirTrack) {
    // A full list of four grows to eight; the new entries are free.
    SendList* l = nullptr;
    ASSERT_EQ(ResizeSendList(&l, 1), 1);
    ASSERT_EQ(l->sl_Count, 4);
    for (int i = 0; i < 4; ++i) l->sl_Entries[i].se_Target = 10 + i;
    int32_t index = -1;
    SendEntry* e = FindSendEntry(&l, 20, true, &index);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(l->sl_Count, 8);
    EXPECT_EQ(index, 4);
    EXPECT_EQ(e->se_Target, 20);
    for (int i = 5; i < 8; ++i) EXPECT_EQ(l->sl_Entries[i].se_Target, -1) << i;
    EXPECT_FLOAT_EQ(SendEntryLevel(l->sl_Entries[7]), 0.0f);
    // The marked entry: added for -2 it takes the first free entry, marked and with the
    // target -2; found again by -2, and not free for another target.
    struct Find {
        int32_t target;
        bool add;
        int32_t index, target2;
        uint32_t flags;
    } finds[] = {{-2, true, 5, -2, kSendEntryMarked}, {-2, false, 5, -2, kSendEntryMarked},
                 {30, true, 6, 30, 0u},               {-2, true, 5, -2, kSendEntryMarked}};
    for (const Find& f : finds) {
        SendEntry* m = FindSendEntry(&l, f.target, f.add, &index);
        ASSERT_NE(m, nullptr) << f.target;
        EXPECT_EQ(index, f.index) << f.target;
        EXPECT_EQ(m->se_Target, f.target2) << f.target;
        EXPECT_EQ(m->se_Flags, f.flags) << f.target;
    }
    FreeSendList(&l);
    // Resized to any count: at least four and a multiple of four, the entries kept as
    // they were, the new ones free; a count of 0 or less leaves the list.
    SendList* r = nullptr;
    ASSERT_EQ(ResizeSendList(&r, 6), 1);
    for (int i = 0; i < 8; ++i) r->sl_Entries[i] = SendEntry{10 + i, 2u, 1000 + i};
    for (const auto& [asked, held] : {std::pair{9, 12}, std::pair{12, 12}, std::pair{2, 4}, std::pair{0, 4},
                                      std::pair{-3, 4}, std::pair{13, 16}}) {
        const int32_t before = r->sl_Count;
        EXPECT_EQ(ResizeSendList(&r, asked), asked > 0 ? 1 : 0) << asked;
        ASSERT_EQ(r->sl_Count, held) << asked;
        for (int i = 0; i < std::min(before, held); ++i) {
            const bool set = i < 4 || (i < 8 && before >= 8 && asked != 2);
            EXPECT_EQ(r->sl_Entries[i].se_Target, set ? 10 + i : -1) << asked << " " << i;
        }
        for (int i = before; i < held; ++i) {
            EXPECT_EQ(r->sl_Entries[i].se_Target, -1) << asked << " " << i;
            EXPECT_EQ(r->sl_Entries[i].se_Flags, 0u) << asked << " " << i;
            EXPECT_FLOAT_EQ(SendEntryLevel(r->sl_Entries[i]), 0.0f) << asked << " " << i;
        }
    }
    FreeSendList(&r);

    // Track 1 with AUX buses 0 (before it), 2 and 4: its sends may use 2 and 4 only.
    // Send 1 first takes the second free bus, then send 0 the first.
    RoutedProject p(5);
    for (int b : {0, 2, 4}) p.tracks[static_cast<size_t>(b)].si_BusFlags |= ROUTE_AUX;
    SampleInfo& t = p.tracks[1];
    ASSERT_EQ(ResizeSendList(&t.si_MixChannel.mc_Sends, 6), 1);
    EXPECT_EQ(t.si_MixChannel.mc_Sends->sl_Count, 8);
    EXPECT_EQ(AssignFreeAuxBus(&p.pi, &t, t.si_MixChannel.mc_Sends, 1), 1);
    EXPECT_EQ(GetTrackSend(&p.pi, &t, 1, nullptr), 4);
    EXPECT_EQ(AssignFreeAuxBus(&p.pi, &t, t.si_MixChannel.mc_Sends, 0), 1);
    EXPECT_EQ(GetTrackSend(&p.pi, &t, 0, nullptr), 2);
    // No bus is left for a third send; and the last track has none after it.
    EXPECT_EQ(AssignFreeAuxBus(&p.pi, &t, t.si_MixChannel.mc_Sends, 2), 0);
    EXPECT_EQ(GetTrackSend(&p.pi, &t, 2, nullptr), -1);
    SampleInfo& last = p.tracks[4];
    ASSERT_EQ(ResizeSendList(&last.si_MixChannel.mc_Sends, 1), 1);
    EXPECT_EQ(AssignFreeAuxBus(&p.pi, &last, last.si_MixChannel.mc_Sends, 0), 0);

    // Active sends: a target, a level, switched on, and (asked for) pre-fader.
    SendList* s = t.si_MixChannel.mc_Sends;
    EXPECT_EQ(HasActiveSends(s, false, -1), 0);
    SetSendEntryLevel(s->sl_Entries[0], 0.5f);
    EXPECT_EQ(HasActiveSends(s, false, -1), 1);
    EXPECT_EQ(HasActiveSends(s, true, -1), 0);
    s->sl_Entries[0].se_Flags |= kSendEntryPreFader;
    EXPECT_EQ(HasActiveSends(s, true, 0), 1);
    EXPECT_EQ(HasActiveSends(s, true, 1), 0);
    s->sl_Entries[0].se_Flags |= kSendEntryOff;
    EXPECT_EQ(HasActiveSends(s, false, -1), 0);

    char text[16];
    struct {
        double position;
        const char* shown;
    } texts[] = {{0.0, "off"}, {0.5, "0.0"}, {0.25, "-6.0"}, {1.0, "6.0"}};
    for (const auto& c : texts) {
        FormatSendKnobText(c.position, text, sizeof text);
        EXPECT_STREQ(text, c.shown) << c.position;
    }
}

TEST(TransportConsoleTexts, MarkerButtonNumbersAndPositionTexts) {
    struct {
        const char* name;
        int32_t button;
    } names[] = {{"3 intro", 3}, {"12", 12}, {"12 chorus", 12}, {"123", 0}, {"12a", 0}, {"7", 7},
                 {"0", 0},       {"13", 0},  {"intro", 0},      {"", 0},    {"1.", 1}};
    for (const auto& c : names) EXPECT_EQ(MarkerButtonNumber(c.name), c.button) << c.name;

    ProjektInfo pi{};
    pi.pi_SampleRate = 44100;
    pi.pi_Kind = 2;
    char text[64];
    pi.pi_TimeFormat = 1;  // samples: a 13-digit count keeps nine characters and " T"
    FormatTransportPosition(&pi, 2000000000, false, text, sizeof text);
    const std::string samples = text;
    ASSERT_GE(samples.size(), 2u);
    EXPECT_EQ(samples.substr(samples.size() - 2), " T") << samples;
    FormatTransportPosition(&pi, 44100, false, text, sizeof text);
    EXPECT_EQ(std::string(text).find('T'), std::string::npos) << text;
    FormatTransportPosition(&pi, -1, false, text, sizeof text);
    EXPECT_STREQ(text, "");
}

TEST(StripLabels, OutputAndInputTexts) {
    RoutedProject p(5);
    BusRecord master{};
    master.bus_Output = 0;
    p.pi.pi_MasterBus = &master;
    char text[32];
    int32_t look = -1;
    bool inactive = true;
    // Routed to bus 4 (index 3) without a name; then named, then inactive.
    p.Route(0, 3);
    FormatStripOutputLabel(&p.pi, &p.tracks[0], text, sizeof text, &look, &inactive);
    EXPECT_STREQ(text, "   4");
    EXPECT_EQ(look, 1);
    EXPECT_FALSE(inactive);
    std::snprintf(p.tracks[3].si_TrackName, sizeof p.tracks[3].si_TrackName, "Drums Bus");
    p.tracks[3].si_BusFlags |= 0x200;
    FormatStripOutputLabel(&p.pi, &p.tracks[0], text, sizeof text, &look, &inactive);
    EXPECT_STREQ(text, "Drums B");
    EXPECT_TRUE(inactive);
    // The master's output device, and another device.
    p.tracks[1].si_OutputDevice = 0;
    FormatStripOutputLabel(&p.pi, &p.tracks[1], text, sizeof text, &look, &inactive);
    EXPECT_STREQ(text, "StMast");
    EXPECT_EQ(look, 0);
    p.tracks[1].si_OutputDevice = 2;
    FormatStripOutputLabel(&p.pi, &p.tracks[1], text, sizeof text, &look, &inactive);
    EXPECT_STREQ(text, "   3");
    EXPECT_EQ(look, 2);

    struct {
        int32_t device, mode;
        bool midi;
        int32_t midiIn;
        const char* shown;
    } inputs[] = {{0, 8, false, 0, "   1 m"}, {1, 1, false, 0, "   2 l"}, {2, 2, false, 0, "   3 r"},
                  {11, 4, false, 0, "  12"},  {0, 4, true, 2, "MIDI  3"}};
    for (const auto& c : inputs) {
        SampleInfo t{};
        t.si_InputDevice = c.device, t.si_InputMode = c.mode;
        if (c.midi) t.si_TrackFlags |= TF_MIDI;
        t.si_MidiSettings[0] = c.midiIn;
        FormatStripInputLabel(&t, text, sizeof text);
        EXPECT_STREQ(text, c.shown) << c.shown;
    }
}

TEST(TransportConsoleTexts, ShuttleSpeedsAndPositions) {
    struct {
        double position, speed;
    } cases[] = {{0.5, 0.0}, {0.8, 1.0}, {0.2, -1.0}, {0.5 + 0.27, 1.0}, {0.5 + 0.37, 1.0},
                 {0.0, -2.0}, {1.0, 2.0}, {0.5 + 0.135, 0.25}};
    // Normal speed holds from 0.27 to 0.37 away from the centre, either side (0.3 away
    // from it, at 0.2 and 0.8, the shuttle plays at normal speed backwards and forwards).
    for (const auto& c : cases) EXPECT_NEAR(ShuttleSpeedFromPosition(c.position), c.speed, 1e-5) << c.position;
    for (double speed : {0.0, 0.25, 1.0, 1.5, -0.5, -2.0})
        EXPECT_NEAR(ShuttleSpeedFromPosition(ShuttlePositionFromSpeed(speed)), speed, 1e-5) << speed;
    EXPECT_NEAR(ShuttlePositionFromSpeed(5.0), 1.0, 1e-12);
}
