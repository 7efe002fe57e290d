// The manager tests' project: three tracks (the second empty) with five objects, two
// of them grouped; a CD track, a CD index, a tempo and two plain markers; the ranges
// "verse" and "chorus". Written as mgr.VIP into the scratch folder and opened from
// the File menu in a started program.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "app/SongVipFixture.h"
#include "app/manager/Manager.h"
#include "app/manager/MarkerManager.h"
#include "app/manager/RangeManager.h"
#include "engine/Lists.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "platform/os/files/Path.h"
#include "storage/project/LoadSave.h"
#include "view/arrangement/Qor4View.h"

namespace qortest {

inline MarkerListEntry* AddMarkerOfKind(ProjektInfo* pi, int32_t pos, const char* name, uint32_t flags,
                                        uint32_t state = 0, int32_t v1 = 0, int32_t v2 = 0, double tempo = 0) {
    MarkerListEntry* m = CreateMarkerListEntry("test", 1);
    m->ple_Kind = PLE_MARKER;
    m->mle_Start = m->mle_End = pos;
    m->mle_Flags = flags;
    m->mle_State = state;
    m->mle_Value1 = v1;
    m->mle_Value2 = v2;
    m->mle_Tempo = tempo;
    SetMarkerName(m, name);
    AddTail(&pi->pi_MarkerLists[0], &m->node, &pi->pi_MarkerCounts[0]);
    return m;
}

inline void AddRange(ProjektInfo* pi, int32_t start, int32_t end, const char* name) {
    MarkerListEntry* range = CreateMarkerListEntry("test", 1);
    range->ple_Kind = PLE_RANGE;
    range->mle_Start = start;
    range->mle_End = end;
    range->mle_Words[1] = -1;
    SetMarkerName(range, name);
    AddTail(&pi->pi_RangeList, &range->node, &pi->pi_RangeCount);
}

// Writes mgr.VIP and returns its path (the wave projects stay open).
inline std::string BuildManagerVip(const ScratchDir& dir) {
    const std::string a = plat::os::ToWindowsPath(SineWav(dir, "a.wav", 88200, 1, "440", "0.4"));
    const std::string b = plat::os::ToWindowsPath(SineWav(dir, "b.wav", 66150, 1, "660", "0.4"));
    ProjektInfo* wa = OpenWaveProjectFile(a, 32, a.c_str(), 0);
    ProjektInfo* wb = OpenWaveProjectFile(b, 32, b.c_str(), 0);
    EXPECT_TRUE(wa && wb);
    const std::string folder = plat::os::ToWindowsPath(dir.Path());  // with its trailing separator
    ProjektRequest r = VirtualProjectRequest("mgr.VIP", 3, 441000, 44100, folder.c_str());
    r.pr_VisibleTracks = 3;
    ProjektInfo* v = CreateProjekt(&r);
    EXPECT_NE(v, nullptr);
    if (!v || !wa || !wb) return {};
    SampleInfo* t0 = HeadOf<SampleInfo>(&v->pi_TrackList);
    SampleInfo* t2 = NextOf(NextOf(t0));
    SetObjectName(AddFixtureObject(t0, wa, 0, 88200, 0), "Intro");
    SetObjectName(AddFixtureObject(t0, wb, 88200, 132300, 0), "Verse");
    PlayListEntry* g1 = AddFixtureObject(t2, wa, 44100, 88200, 22050);
    PlayListEntry* g2 = AddFixtureObject(t2, wb, 100000, 150000, 0);
    SetObjectName(g1, "Pad");
    SetObjectName(g2, "Pad two");
    g1->ple_Group = g2->ple_Group = 1;
    SetObjectName(AddFixtureObject(t2, wa, 200000, 240000, 0), "Tail");
    AddMarkerOfKind(v, 1000, "one", 0);
    AddMarkerOfKind(v, 44100, "Track 1", MLE_CDTRACK, 0, 1, 0);
    AddMarkerOfKind(v, 50000, "two", 0);
    AddMarkerOfKind(v, 66150, "Index", MLE_CDINDEX, 0, 1, 1);
    AddMarkerOfKind(v, 88200, "", MLE_TEMPO, 0, 4, 4, 120.0);
    AddRange(v, 2000, 30000, "verse");
    AddRange(v, 40000, 90000, "chorus");
    const std::string path = folder + "mgr.VIP";
    EXPECT_NE(SaveProjektFile(v, path, 1, 0), nullptr);
    DeleteProjekt(v);
    return path;
}

}  // namespace qortest

struct ManagerFixture : StartedAppFixture {
    ProjektInfo* v = nullptr;
    std::string path;

    void Open() {
        path = qortest::BuildManagerVip(dir);
        v = qortest::OpenFromFileMenu(h, path);
        ASSERT_NE(v, nullptr);
        // The CD numbers and the tempo as CD renumbering and the tempo map give them.
        for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&v->pi_MarkerLists[0]); m; m = NextOf(m)) {
            if (m->mle_Flags & (MLE_CDTRACK | MLE_CDINDEX)) m->mle_Value1 = 1, m->mle_Value2 = 0;
            if (m->mle_Flags & MLE_TEMPO) m->mle_Tempo = 120.0;
        }
    }
    void TearDown() override {
        CloseAllManagers();
        StartedAppFixture::TearDown();
    }
    // A menu command; when it left a manager bound to no project (one made before
    // anything played), the user then clicks back into the project window, which
    // the managers follow.
    void Command(unsigned id) {
        StartedAppFixture::Command(id);
        CManager* m = Newest();
        if (m && !m->project && v && v->pi_View) {
            plat::win::SetFocus(static_cast<CQor4View*>(v->pi_View)->Handle());
            h.Pump();
        }
    }
    // The newest manager and its page.
    static CManager* Newest() { return GetManagers().empty() ? nullptr : GetManagers().back(); }
    template <class Page>
    static Page* PageOf(CManager* m, int page) {
        return m ? dynamic_cast<Page*>(m->Page(page)) : nullptr;
    }
    static std::string Caption(plat::win::HWND w) {
        char text[512] = "";
        plat::win::GetWindowText(w, text, sizeof text);
        return text;
    }
    // The cells of a column of every row, in list order.
    static std::vector<std::string> Column(CProjectPage* p, int key) {
        std::vector<std::string> out;
        for (CBKTLCViewItem* r : p->Rows()) out.push_back(key == 1 && r->GetColumnText(1).empty() ? r->text : r->GetColumnText(key));
        return out;
    }
    // The centre of a cell in screen coordinates.
    static plat::win::POINT CellCentre(CProjectPage* p, CBKTLCViewItem* row, int key) {
        plat::win::RECT r{};
        EXPECT_TRUE(p->list.GetCellRect(row, &r, key));
        return plat::win::POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    // A slow second click on the row's cell: the page edits it in place.
    void SlowClick(CProjectPage* p, CBKTLCViewItem* row, int key) {
        const plat::win::POINT at = CellCentre(p, row, key);
        h.Advance(1000);
        h.Click(at);
        h.Advance(1000);
        h.Click(at);
        h.Advance(plat::win::GetDoubleClickTime() + 100);
        h.Pump();
    }
};
