// The elastic audio editor through the program, headless: opened by the object
// command "Rizadiz Idere" on song.VIP's selected objects, its panels, keys,
// mouse modes, zoom memories, direct mode, placement and docking, OK and Cancel
// with the project's undo history, and a missing skin.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "ScreenshotSupport.h"
#include "app/SongWindowFixture.h"
#include "app/shell/MainFrame.h"
#include "engine/Lists.h"
#include "engine/Projekt.h"
#include "fxdialogs/elastic/ElasticEditorWindow.h"
#include "fxdialogs/elastic/ElasticModel.h"
#include "fxdialogs/elastic/ElasticPanels.h"
#include "mixer/MixerWindow.h"
#include "platform/win/Controls.h"
#include "platform/win/Harness.h"
#include "platform/win/Menu.h"
#include "ui/controls/ControlsGallery.h"

using namespace plat::win;

namespace {

struct ElasticEditorWindowTest : SongWindowFixture {
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(SongWindowFixture::SetUp());
        ASSERT_NO_FATAL_FAILURE(OpenSong());
    }
    void TearDown() override {
        if (CDSP15* e = GetElasticEditor()) e->DestroyWindow();
        h.Pump();
        SongWindowFixture::TearDown();
    }
    // Selects the first two objects of track 0 and runs the object command.
    CDSP15* OpenEditor() {
        for (int t = 0; t < 2; ++t)
            for (int i = 0; PlayListEntry* o = Object(t, i); ++i) o->ple_Flags &= ~PLE_SELECTED;
        Object(0, 0)->ple_Flags |= PLE_SELECTED;
        Object(0, 1)->ple_Flags |= PLE_SELECTED;
        Command(34455);
        h.Pump();
        return GetElasticEditor();
    }
    HWND Item(CDSP15* e, int id) { return GetDlgItem(e->Handle(), id); }
    void ClickItem(CDSP15* e, int id, int button = 0, uint32_t mods = Harness::kNone) {
        ASSERT_NE(Item(e, id), nullptr) << id;
        h.Click(h.Centre(Item(e, id)), button, mods);
        h.Pump();
        h.Advance(600);
    }
    void Key(UINT vk, uint32_t mods = Harness::kNone) {
        h.Key(vk, mods);
        h.Pump();
    }
};

TEST_F(ElasticEditorWindowTest, TheObjectCommandOpensTheEditorWithItsTwoPanels) {
    CDSP15* e = OpenEditor();
    ASSERT_NE(GetObjectPitchEffect(Object(0, 0), false), nullptr);
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(e->skinOk) << e->missingText;
    EXPECT_TRUE(IsWindowVisible(e->Handle()));
    EXPECT_NE(e->panels[0], nullptr);
    EXPECT_NE(e->panels[1], nullptr);
    EXPECT_EQ(e->panels[2], nullptr);
    EXPECT_EQ(e->panels[3], nullptr);
    // Both selected objects are loaded with the advanced pitch shifter.
    EXPECT_TRUE(IsSelectedObjectLoaded(e->ed, Object(0, 0)));
    EXPECT_TRUE(IsSelectedObjectLoaded(e->ed, Object(0, 1)));
    EXPECT_NE(GetObjectPitchEffect(Object(0, 0), false), nullptr);
    EXPECT_TRUE(IsElasticEditorWindow(e->Handle()));
    EXPECT_TRUE(IsElasticEditorWindow(e->panels[0]->Handle()));
    for (auto* p : e->panels) if (p) { RECT r{}; GetWindowRect(p->Handle(), &r); std::fprintf(stderr, "DBG panel %d %d %d %d vis %d parent %p h %d\n", r.left, r.top, r.right, r.bottom, IsWindowVisible(p->Handle()), (void*)GetParent(p->Handle()), p->panelHeight); for (HWND c = GetWindow(p->Handle(), GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) { RECT q{}; GetWindowRect(c, &q); char cls[40]{}; GetClassName(c, cls, 40); std::fprintf(stderr, "  DBG child %d %s %d %d %d %d vis %d '%s'\n", GetDlgCtrlID(c), cls, q.left, q.top, q.right, q.bottom, IsWindowVisible(c), GetWindowString(c).c_str()); } }
    qortest::Screenshot(h, e->Handle(), "elastic-editor", qortest::ShotCheck::Drawn);
}

}  // namespace
