// Tempo markers keep their order: the lookup of the next tempo marker, the check of
// a move, and the marker manager refusing a position past a neighbouring tempo marker.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/manager/ManagerFixture.h"
#include "edit/markers/TempoMapUpdate.h"
#include "edit/objects/ObjectOps.h"
#include "engine/EngineSettings.h"
#include "engine/timeline/TempoMap.h"
#include "platform/win/dialogs/Dialog.h"
#include "ui/time/TimeFormat.h"

using namespace plat::win;

namespace {

struct TempoMarkerMoveTest : ManagerFixture {
    void TearDown() override {
        GetObjectOpsHooks().updateTempoMap = nullptr;
        ManagerFixture::TearDown();
    }
    CMarkerManager* Markers() {
        Command(32923);
        return PageOf<CMarkerManager>(Newest(), kPageMarkers);
    }
    void TypeTime(const std::string& text, UINT key) {
        h.AnswerModalWith([this, text, key](HWND dlg) {
            SetFocus(GetDlgItem(dlg, 4352));
            h.Text(text);
            h.Key(key);
        });
    }
    static CBKTLCViewItem* RowOf(CMarkerManager* p, MarkerListEntry* m) {
        for (int i = 0;; ++i) {
            CBKTLCViewItem* item = p->list.GetItemByIndex(i);
            if (!item) return nullptr;
            if (static_cast<CMarkerItem*>(item)->marker == m) return item;
        }
    }
    std::vector<int32_t> TempoPositions() const {
        std::vector<int32_t> out;
        for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&v->pi_MarkerLists[0]); m; m = NextOf(m))
            if (m->mle_Flags & MLE_TEMPO) out.push_back(m->mle_Start);
        return out;
    }
};

// The project holds tempo markers at 88200 (from the fixture), 120000, 160000 and a
// bypassed one at 140000; the start marker links to the first.
TEST_F(TempoMarkerMoveTest, NextMarkerAndMoveCheckFollowTheUsableNeighbours) {
    Open();
    MarkerListEntry* first = nullptr;
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&v->pi_MarkerLists[0]); m; m = NextOf(m))
        if (m->mle_Flags & MLE_TEMPO) first = m;
    ASSERT_NE(first, nullptr);
    MarkerListEntry* second = qortest::AddMarkerOfKind(v, 120000, "", MLE_TEMPO, 0, 4, 4, 100.0);
    MarkerListEntry* bypassed = qortest::AddMarkerOfKind(v, 140000, "", MLE_TEMPO, MLE_STATE_INVALID, 4, 4, 90.0);
    MarkerListEntry* third = qortest::AddMarkerOfKind(v, 160000, "", MLE_TEMPO, 0, 3, 4, 140.0);
    v->pi_TempoStart.mle_End = 0;

    struct NextCase {
        int32_t position;
        MarkerListEntry* after;
        MarkerListEntry* expected;
    };
    const NextCase next[] = {
        {0, nullptr, first},          {0, &v->pi_TempoStart, first}, {88200, nullptr, first},
        {88201, nullptr, second},     {0, first, second},            {120001, nullptr, third},
        {0, second, third},           {0, third, nullptr},           {160001, nullptr, nullptr},
    };
    for (const NextCase& c : next)
        EXPECT_EQ(FindNextTempoMarker(v, c.position, c.after), c.expected) << c.position;

    struct MoveCase {
        MarkerListEntry* marker;
        int32_t position;
        int32_t allowed;
    };
    const MoveCase moves[] = {
        {second, 100000, 1}, {second, 150000, 1},  // the bypassed marker is no neighbour
        {second, 88200, 0},  {second, 80000, 0},   {second, 160000, 0}, {second, 170000, 0},
        {first, 0, 1},       {first, 119999, 1},   {first, 120000, 0},  {third, 120001, 1},
        {third, 119000, 0},  {bypassed, 10, 1},    {HeadOf<MarkerListEntry>(&v->pi_MarkerLists[0]), 200000, 1},
    };
    for (const MoveCase& c : moves)
        EXPECT_EQ(CanMoveTempoMarker(v, c.marker, c.position), c.allowed) << c.marker->mle_Start << " to " << c.position;

    // Ignoring the tempo markers: no next marker.
    v->pi_Flags2 |= PI_FLAGS2_TEMPO_MAP_OFF;
    EXPECT_EQ(FindNextTempoMarker(v, 0, nullptr), nullptr);
}

// Typing a position into the marker manager's position column: a move between the
// neighbours is made, one past a neighbour is refused with a beep and nothing changes.
TEST_F(TempoMarkerMoveTest, MarkerManagerRefusesAMovePastANeighbour) {
    Open();
    v->pi_TimeFormat = TF_SAMPLES;
    MarkerListEntry* second = qortest::AddMarkerOfKind(v, 120000, "", MLE_TEMPO, 0, 4, 4, 100.0);
    qortest::AddMarkerOfKind(v, 160000, "", MLE_TEMPO, 0, 3, 4, 140.0);
    // The other tempo markers keep their sample positions through the move (the
    // option that moves them to keep their bars is off).
    const uint32_t flags6 = GetEngineSettings().Flags6;
    GetEngineSettings().Flags6 |= 0x800000u;
    CMarkerManager* p = Markers();
    ASSERT_NE(p, nullptr);
    p->Rebuild(false);
    struct Case {
        std::string typed;
        std::vector<int32_t> tempos;
        bool refused;
    };
    const Case cases[] = {
        {"170000", {88200, 120000, 160000}, true},
        {"50000", {88200, 120000, 160000}, true},
        {"140000", {88200, 140000, 160000}, false},
        {"90000", {88200, 90000, 160000}, false},
    };
    for (const Case& c : cases) {
        CBKTLCViewItem* row = RowOf(p, second);
        ASSERT_NE(row, nullptr);
        const uint32_t beeps = MessageBeepCount();
        const int32_t changes = v->pi_ChangeCount;
        TypeTime(c.typed, VK_RETURN);
        p->EditItem(row, 2);
        EXPECT_EQ(TempoPositions(), c.tempos) << c.typed;
        EXPECT_EQ(MessageBeepCount() - beeps, c.refused ? 1u : 0u) << c.typed;
        EXPECT_EQ(v->pi_ChangeCount - changes, c.refused ? 0 : 1) << c.typed;
    }
    GetEngineSettings().Flags6 = flags6;
}

// Deleting a tempo marker on the marker page with "keep musical positions" on: the
// audio objects behind it go back to the bars they stood at, with it off they stay.
// The fixture's marker at 88200 is set to 60 BPM against the project's 120, so "Tail"
// at 200000 stands 111800 samples of half speed after it; at 120 BPM that is 55900.
struct TempoDeleteCase {
    const char* what;
    uint32_t options;
    int32_t tail, verse;
};

struct TempoMarkerDeleteTest : TempoMarkerMoveTest, testing::WithParamInterface<TempoDeleteCase> {
    uint32_t flags6 = GetEngineSettings().Flags6;
    void TearDown() override {
        GetEngineSettings().Flags6 = flags6;
        TempoMarkerMoveTest::TearDown();
    }
    PlayListEntry* Named(const std::string& name) const {
        for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t))
            for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
                if (o->ple_Name && name == o->ple_Name) return o;
        return nullptr;
    }
};

TEST_P(TempoMarkerDeleteTest, DeletingATempoMarkerKeepsTheObjectsAtTheirBars) {
    const TempoDeleteCase& c = GetParam();
    Open();
    MarkerListEntry* tempo = nullptr;
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&v->pi_MarkerLists[0]); m; m = NextOf(m))
        if (m->mle_Flags & MLE_TEMPO) tempo = m;
    ASSERT_NE(tempo, nullptr);
    ASSERT_EQ(v->pi_Tempo, 120.0);
    tempo->mle_Tempo = 60.0;
    GetEngineSettings().Flags6 = (flags6 & ~0x100000u) | c.options;
    UpdateTempoMap(v, 0, nullptr);
    StoreMusicalPositions(v, nullptr);
    CMarkerManager* p = Markers();
    ASSERT_NE(p, nullptr);
    p->Rebuild(false);
    CBKTLCViewItem* row = RowOf(p, tempo);
    ASSERT_NE(row, nullptr);
    p->SelectRowAt(p->list.GetItemIndex(row));
    SetFocus(p->view.Control()->Handle());
    h.Key(VK_DELETE);
    h.Pump();
    EXPECT_TRUE(TempoPositions().empty());
    ASSERT_NE(Named("Tail"), nullptr);
    EXPECT_EQ(Named("Tail")->ple_StartZeit, c.tail);
    EXPECT_EQ(Named("Verse")->ple_StartZeit, c.verse);
}

INSTANTIATE_TEST_SUITE_P(Options, TempoMarkerDeleteTest,
                         testing::Values(TempoDeleteCase{"bars", 0x100000u, 88200 + 55900, 88200},
                                         TempoDeleteCase{"samples", 0u, 200000, 88200}),
                         [](const testing::TestParamInfo<TempoDeleteCase>& i) { return std::string(i.param.what); });

}  // namespace
