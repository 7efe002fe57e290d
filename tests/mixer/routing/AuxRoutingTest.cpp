// The AUX send routing model: pages of eight buses, levels typed and dragged,
// pre-fader, the visible front of the send list with its time stamps, and the
// release of an emptied list.
#include <gtest/gtest.h>

#include <functional>

#include "TestSupport.h"
#include "audio/devices/OutputDevices.h"
#include "engine/base/AppServices.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "mixer/MixerHooks.h"
#include "mixer/routing/AuxRouting.h"
#include "storage/project/SendLists.h"

namespace {

// Eleven tracks: the first sends, tracks 2..10 are AUX buses, the last a plain track.
struct AuxRoutingTest : ::testing::Test {
    ProjektInfo* pi = nullptr;
    SampleInfo* owner = nullptr;
    void SetUp() override {
        ASSERT_EQ(CreateGlobalInfo(), 1);
        ProjektRequest r = qortest::VirtualProjectRequest("aux.VIP", 11, 44100, 44100);
        pi = CreateProjekt(&r);
        ASSERT_NE(pi, nullptr);
        GetAppEngineState().silentMode = true;
        owner = HeadOf<SampleInfo>(&pi->pi_TrackList);
        int32_t i = 0;
        for (SampleInfo* t = owner; t; t = NextOf(t), ++i)
            if (i >= 1 && i <= 9) t->si_BusFlags |= ROUTE_AUX;
    }
    void TearDown() override {
        GetAppEngineState().silentMode = false;
        if (pi) DeleteProjekt(pi);
        FreeGlobalInfo();
    }
    SendList* Sends() { return owner->si_MixChannel.mc_Sends; }
    std::string Front(const AuxRouting& r) {
        std::string s;
        for (int32_t i = 0; Sends() && i < std::min(r.visibleSends, Sends()->sl_Count); ++i)
            s += std::to_string(Sends()->sl_Entries[i].se_Target) + " ";
        return s;
    }
};

TEST_F(AuxRoutingTest, NineBusesMakeTwoPagesAndBusesBeforeTheTrackOfferNothing) {
    AuxRouting r;
    ASSERT_TRUE(SetUpAuxRouting(r, pi, owner, nullptr, 0));
    EXPECT_EQ(r.busCount, 9);
    EXPECT_EQ(r.visibleSends, 4);
    EXPECT_EQ(r.firstBus, 0);
    TurnAuxRoutingPage(r, 1);
    EXPECT_EQ(r.firstBus, 8);
    TurnAuxRoutingPage(r, 1);  // no third page
    EXPECT_EQ(r.firstBus, 8);
    TurnAuxRoutingPage(r, -1);
    EXPECT_EQ(r.firstBus, 0);
    // A bus track sends only to the buses after it: from track 6 the first four are off limits.
    SampleInfo* sixth = owner;
    for (int i = 0; i < 5; ++i) sixth = NextOf(sixth);
    AuxRouting b;
    ASSERT_TRUE(SetUpAuxRouting(b, pi, sixth, nullptr, 0));
    EXPECT_FALSE(AuxRoutingBusUsable(b, 4));
    EXPECT_TRUE(AuxRoutingBusUsable(b, 5));
    SetAuxRoutingFader(b, 2, 100);
    EXPECT_EQ(sixth->si_MixChannel.mc_Sends, nullptr);
    AuxRouting none;
    EXPECT_FALSE(SetUpAuxRouting(none, pi, nullptr, nullptr, 0));
}

TEST_F(AuxRoutingTest, LevelsFromFaderAndTextAndOffForMinus100OrText) {
    AuxRouting r;
    ASSERT_TRUE(SetUpAuxRouting(r, pi, owner, nullptr, 0));
    SetAuxRoutingFader(r, 0, 0);  // nothing to hold: no send
    EXPECT_EQ(Sends(), nullptr);
    SetAuxRoutingFader(r, 0, 50);
    ASSERT_NE(Sends(), nullptr);
    SendEntry* e = AuxRoutingSend(r, 0, false);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->se_Target, 1);
    EXPECT_NEAR(SendEntryLevel(*e), 0.5, 1e-4);
    const struct {
        const char* text;
        float level;
        const char* shown;
    } cases[] = {{"-6", 0.501187f, "-6.00"}, {"-100", 0.0f, "off"}, {"-3", 0.707946f, "-3.00"}, {"loud", 0.0f, "off"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        SetAuxRoutingText(r, 0, c.text);
        e = AuxRoutingSend(r, 0, false);
        ASSERT_NE(e, nullptr);
        EXPECT_NEAR(SendEntryLevel(*e), c.level, 2e-5);
        char shown[32];
        FormatAuxRoutingLevel(SendEntryLevel(*e), shown, sizeof shown);
        EXPECT_STREQ(shown, c.shown);
    }
    SetAuxRoutingPre(r, 3, true);
    e = AuxRoutingSend(r, 3, false);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->se_Flags & kSendEntryPreFader, kSendEntryPreFader);
}

TEST_F(AuxRoutingTest, AFifthVisibleSendReplacesTheOldestStampedAndTheLastRemovedFreesTheList) {
    AuxRouting r;
    ASSERT_TRUE(SetUpAuxRouting(r, pi, owner, nullptr, 0));
    // Sends to buses 0..5 (tracks 1..6): the list grows to eight, the first four shown.
    for (int32_t k = 0; k < 6; ++k) SetAuxRoutingFader(r, k, 10 + k);
    ASSERT_EQ(Sends()->sl_Count, 8);
    EXPECT_EQ(Front(r), "1 2 3 4 ");
    // Bus 4 made visible takes a never-stamped place, then bus 5 another one; bus 3's
    // place (stamped first among the rest by now) goes next.
    SetAuxRoutingVisible(r, 4, true, 1000);
    SetAuxRoutingVisible(r, 5, true, 2000);
    std::string front = Front(r);
    EXPECT_NE(front.find("5 "), std::string::npos);
    EXPECT_NE(front.find("6 "), std::string::npos);
    int32_t stamped = 0;
    for (int i = 0; i < 4; ++i) stamped += r.stamps[i] >= 0;
    EXPECT_EQ(stamped, 2);
    // The front stays sorted by target; replaced sends keep their levels behind it.
    for (int i = 1; i < 4; ++i) EXPECT_LT(Sends()->sl_Entries[i - 1].se_Target, Sends()->sl_Entries[i].se_Target);
    for (int32_t k = 0; k < 6; ++k) {
        SendEntry* e = AuxRoutingSend(r, k, false);
        ASSERT_NE(e, nullptr) << k;
        EXPECT_NEAR(SendEntryLevel(*e), (10 + k) / 100.0, 1e-4) << k;
    }
    // Once every place is stamped, the oldest stamp gives way.
    SetAuxRoutingVisible(r, 0, true, 3000);
    SetAuxRoutingVisible(r, 1, true, 4000);
    EXPECT_EQ(Front(r), "1 2 5 6 ");
    SetAuxRoutingVisible(r, 2, true, 5000);  // the place stamped 1000 (bus 4, track 5) goes
    EXPECT_EQ(Front(r), "1 2 3 6 ");
    // A send that still has a level stays when made invisible; a silent one is freed, and
    // the last one freed releases the list.
    SetAuxRoutingVisible(r, 0, false, 6000);
    EXPECT_NE(AuxRoutingSend(r, 0, false), nullptr);
    for (int32_t k = 0; k < 6; ++k) {
        SetAuxRoutingText(r, k, "off");
        SetAuxRoutingVisible(r, k, false, 7000);
    }
    EXPECT_EQ(Sends(), nullptr);
    // "Reset AUX Sends" releases a list at once.
    SetAuxRoutingFader(r, 1, 30);
    ASSERT_NE(Sends(), nullptr);
    ResetAuxRouting(r);
    EXPECT_EQ(Sends(), nullptr);
}

// An object's routing shows each change in the object editor's AUX sends (it has no
// pre-fader sends), and
// leaves the track's strip alone; a track's routing does not touch the object editor.
TEST_F(AuxRoutingTest, AnObjectsChangesRefreshTheObjectEditorsSends) {
    MixerHooks& h = GetMixerHooks();
    const auto kept = h.refreshObjectEditorSends;
    static int refreshed = 0;
    refreshed = 0;
    h.refreshObjectEditorSends = [] { ++refreshed; };
    PlayListEntry object{};
    AuxRouting r;
    ASSERT_TRUE(SetUpAuxRouting(r, pi, owner, &object, 0));
    const struct {
        const char* change;
        std::function<void()> run;
    } changes[] = {
        {"fader", [&] { SetAuxRoutingFader(r, 0, 50); }},
        {"text", [&] { SetAuxRoutingText(r, 1, "-6"); }},
        {"visible", [&] { SetAuxRoutingVisible(r, 0, true, 1000); }},
        {"reset", [&] { ResetAuxRouting(r); }},
    };
    for (const auto& c : changes) {
        const int before = refreshed;
        c.run();
        EXPECT_GT(refreshed, before) << c.change;
    }
    EXPECT_EQ(object.ple_Sends, nullptr);
    const int before = refreshed;
    ASSERT_TRUE(SetUpAuxRouting(r, pi, owner, nullptr, 0));
    SetAuxRoutingFader(r, 0, 50);
    ResetAuxRouting(r);
    EXPECT_EQ(refreshed, before);
    h.refreshObjectEditorSends = kept;
}

}  // namespace
