// The window list, the skin lists of the window kinds, and the mixer layout
// services: strip scrolling in pairs and single columns, hiding a row.
#include <filesystem>
#include <fstream>
#include <set>

#include "SkinTestSupport.h"
#include "ui/skin/MixerLayout.h"

namespace {
namespace pw = plat::win;
using skintest::MiniProject;

// Builds small skin folders, window entries and mixers out of plain records, calls the window
// services on them and reads the results back from the controls, menus and entries. The mixer
// tests share one path: set the common geometry record, build a Mixer, set the visible range in
// its root, call the service, then compare strip positions relative to the track section. The
// geometry is set before the Mixer is built. Registered entries are locals of a test, so they
// leave the list before the test ends.
class SctrlWindows : public skintest::SkinTest {};

TEST_F(SctrlWindows, TheMixerSkinMenuListsDefaultThenTheSkinFoldersInDirectoryOrder) {
    auto touch = [&](const std::string& rel) {
        std::filesystem::create_directories(std::filesystem::path(dir.File(rel)).parent_path());
        std::ofstream(dir.File(rel)) << "[Dialog]\n";
    };
    touch("mixer.ini");
    touch("Steel/mixer.ini");
    touch("Night/mixer.ini");
    touch("Night/transport.ini");
    touch("Empty/readme.txt");
    touch(".hidden/mixer.ini");
    // The order of a directory iteration is unspecified, so the expected names come from the same
    // kind of iteration instead of a fixed list. Of the folders made above, only Steel and Night
    // pass the filter: Empty has no mixer.ini and .hidden starts with a dot.
    std::vector<std::string> expected;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) {
        const std::string name = e.path().filename().string();
        if (e.is_directory() && name[0] != '.' && std::filesystem::exists(e.path() / "mixer.ini")) expected.push_back(name);
    }
    ASSERT_EQ(expected.size(), 2u);
    pw::HMENU menu = pw::CreatePopupMenu();
    // The result counts Default plus the two folders, 3 in all. Default takes id 34600, so the
    // folder at position i of the expected list has id 34601 + i.
    EXPECT_EQ(FillSkinList(nullptr, 0, 1, 0, menu), 3);
    ASSERT_EQ(pw::GetMenuItemCount(menu), 3);
    EXPECT_EQ(pw::GetMenuItemID(menu, 0), 34600u);
    EXPECT_EQ(pw::GetMenuString(menu, 0, pw::MF_BYPOSITION), "Default Skin");
    EXPECT_EQ(pw::GetMenuState(menu, 0, pw::MF_BYPOSITION) & pw::MF_CHECKED, pw::MF_CHECKED);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(pw::GetMenuItemID(menu, i + 1), 34601u + i);
        EXPECT_EQ(pw::GetMenuString(menu, i + 1, pw::MF_BYPOSITION), expected[i]);
    }
    pw::DestroyMenu(menu);
    // The transport list has no Default (the bitmaps folder has no transport.ini).
    pw::HMENU transport = pw::CreatePopupMenu();
    // Without a Default entry the first folder moves up to id 34600. An id therefore stands for a
    // position in the list at hand, not for a fixed skin.
    EXPECT_EQ(FillSkinList(nullptr, 0, 2, 0, transport), 1);
    EXPECT_EQ(pw::GetMenuItemID(transport, 0), 34600u);
    EXPECT_EQ(pw::GetMenuString(transport, 0, pw::MF_BYPOSITION), "Night");
    pw::DestroyMenu(transport);
    // Choosing the second skin makes it the mixer's choice; the lookup finds its index.
    FillSkinList(nullptr, 0, 1, 1, nullptr, 2);
    EXPECT_EQ(SctrlSkinName(1), expected[1]);
    // With no menu and no choice the same call returns the index of the current skin: 2, as
    // Default is 0 and the first folder is 1.
    EXPECT_EQ(FillSkinList(nullptr, 0, 1, 0, nullptr), 2);
    // The chosen name is kept by window kind, outside this test's objects, so it is emptied again
    // here.
    SctrlSetSkinName(1, "");
}

// A caption strip over a panel along the screen's right or bottom edge (outside the
// work area) is off the screen: the window is to be moved back; without a panel the
// same strip is on it.
TEST_F(SctrlWindows, ACaptionOverAPanelOfTheScreenCountsAsOffTheScreen) {
    // The cases are built from the real screen size, so their distances to the edges hold on any
    // screen.
    const int32_t sw = pw::GetSystemMetrics(pw::SM_CXSCREEN), sh = pw::GetSystemMetrics(pw::SM_CYSCREEN);
    struct Case {
        pw::RECT work, window;
        int32_t expected;
    } cases[] = {
        {{0, 0, sw, sh}, {100, sh - 30, 500, sh + 70}, 0},
        {{0, 0, sw, sh - 40}, {100, sh - 30, 500, sh + 70}, 2},
        {{0, 0, sw, sh - 40}, {100, sh - 60, 500, sh + 40}, 0},
        {{0, 0, sw, sh}, {sw - 40, 100, sw + 360, 200}, 0},
        {{0, 0, sw - 50, sh}, {sw - 40, 100, sw + 360, 200}, 3},
        {{0, 0, sw - 50, sh}, {sw - 80, 100, sw + 320, 200}, 0},
    };
    // Result 2 stands for the bottom edge and 3 for the right one. With a work area ending at sh -
    // 40, a caption starting at sh - 30 lies wholly below it and gives 2. One starting at sh - 60
    // begins 20 pixels above the edge and gives 0, although most of the window hangs below.
    // Likewise sw - 40 is past a right edge of sw - 50, while sw - 80 still leaves 30 pixels
    // inside.
    for (const Case& c : cases) {
        pw::SetWorkArea(&c.work);
        EXPECT_EQ(TestCaptionOnScreen(c.window), c.expected) << c.work.right << "x" << c.work.bottom << " at "
                                                             << c.window.left << "," << c.window.top;
    }
    // The work area set in the loop outlives it, so null drops it before other tests ask for it.
    pw::SetWorkArea(nullptr);
}

// The second registration under key 2 pushes out the first entry completely: it can't be found
// through its own root any more either.
TEST_F(SctrlWindows, RegisteringAKeyAgainReplacesItsEntry) {
    SctrlControl* r1 = SctrlCreateRoot(SK_WINDOWROOT, 10, 10);
    SctrlControl* r2 = SctrlCreateRoot(SK_WINDOWROOT, 10, 10);
    SctrlWindow a, b;
    SctrlRegisterWindow(&a, 2, r1);
    SctrlRegisterWindow(&b, 2, r2);
    EXPECT_EQ(SctrlWindowByKey(2), &b);
    EXPECT_EQ(SctrlWindowOfControl(r1), nullptr);
    // The list hands back the address of the local b, so the entry has to go before b and its root
    // do.
    SctrlUnregisterWindow(2);
    SctrlFreeControl(r1);
    SctrlFreeControl(r2);
}

// A mixer of plain records: root, track section 701, strips of `n` tracks.
struct Mixer {
    // Members are destroyed in reverse order, so the project outlives the block it points to. The
    // destructor therefore detaches the block first.
    MiniProject project;
    SctrlMixerBlock block;
    SctrlControl* root = nullptr;
    SctrlControl* tracks = nullptr;
    std::vector<SctrlControl*> strips;
    Mixer(int n, bool single) {
        root = SctrlAllocControl(SK_MIXERROOT);
        SctrlInitControl(root, SK_MIXERROOT, 0, 0, 1000, 300);
        block.root = root;
        SetProjectMixerBlock(project.pi.get(), &block);
        tracks = SctrlAddChild(root, SK_TRACKSECTION, 40, 0, 600, 300);
        SctrlSetIds(tracks, 701, 0xffff, 0);
        for (int i = 0; i < n; ++i) {
            SctrlControl* s = GetSampleMixerControls(project.AddTrack(), 1);
            SctrlSetIds(s, 704, i, 0);
            SctrlSetSize(s, 50, 300);
            // In pairs, two strips of 50 share a column of 100: strip 5 goes to 2 * 100 + 50 =
            // 250. Single strips each get a column of their own, so strip 5 goes to 500.
            SctrlPlaceStrip(tracks, s, single ? i * 100 : (i / 2) * 100 + (i % 2) * 50, 0);
            strips.push_back(s);
        }
        root->rf->stripCount = n;
    }
    ~Mixer() {
        SetProjectMixerBlock(project.pi.get(), nullptr);
        SctrlFreeControl(tracks);  // a track section is only unlinked: its owner frees it
        delete tracks;
        while (root->firstChild) SctrlFreeControl(root->firstChild);
        // The store is reached through rf and rf through root, hence this order.
        delete root->rf->store;
        delete root->rf;
        delete root;
    }
};

TEST_F(SctrlWindows, ScrollingTenStripsOverSixPlaces) {
    struct Case {
        bool single;
        int columns;
    } cases[] = {{false, 3}, {true, 6}};
    for (const Case& c : cases) {
        GetSkinMixerGeometry().tracks_single = c.single;
        Mixer m(10, c.single);
        m.root->rf->visibleStrips = 6;
        // Starting at 7, six places would run past strip 9. The scroll call has to pull the start
        // back to 10 - 6 = 4.
        m.root->rf->firstVisible = 7;
        MixerScrollStrips(m.project.pi.get(), 100, 0);
        EXPECT_EQ(m.root->rf->firstVisible, 4) << c.single;
        std::set<int32_t> columns;
        for (int i = 0; i < 10; ++i) {
            const bool shown = m.strips[i]->state & ST_SHOWN;
            EXPECT_EQ(shown, i >= 4) << c.single << " strip " << i;
            // Dividing by the column width puts both strips of a pair in one column: offsets 0 and
            // 50 give 0, 100 and 150 give 1. Strips 4 to 9 thus fill three columns in pairs and
            // six as singles.
            if (shown) columns.insert((m.strips[i]->left - m.tracks->left) / 100);
        }
        EXPECT_EQ(static_cast<int>(columns.size()), c.columns) << c.single;
        EXPECT_EQ(*columns.begin(), 0) << c.single;
        EXPECT_EQ(m.strips[4]->left, m.tracks->left);
        // Scrolling back puts every strip where it was.
        m.root->rf->firstVisible = 0;
        MixerScrollStrips(m.project.pi.get(), 100, 0);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(m.strips[i]->left - m.tracks->left, c.single ? i * 100 : (i / 2) * 100 + (i % 2) * 50);
    }
}

TEST_F(SctrlWindows, StackedStripsFillTwoRows) {
    GetSkinMixerGeometry().stacked = 1;
    Mixer m(8, false);
    m.root->rf->visibleStrips = 4;
    m.root->rf->firstVisible = 2;
    // The last two arguments are the column step and the row step. Four places make two rows of
    // two, so strip 4, the third one shown, starts the second row at (0, 150).
    MixerScrollStrips(m.project.pi.get(), 100, 150);
    struct Case {
        int strip;
        bool shown;
        int32_t x, y;
    } cases[] = {{1, false, 0, 0}, {2, true, 0, 0}, {3, true, 100, 0}, {4, true, 0, 150}, {5, true, 100, 150}, {6, false, 0, 0}};
    for (const Case& c : cases) {
        SctrlControl* s = m.strips[c.strip];
        EXPECT_EQ((s->state & ST_SHOWN) != 0, c.shown) << c.strip;
        // The zeros given for hidden strips are fillers; a hidden strip's position is not checked.
        if (c.shown) {
            EXPECT_EQ(s->left - m.tracks->left, c.x) << c.strip;
            EXPECT_EQ(s->top - m.tracks->top, c.y) << c.strip;
        }
    }
}

TEST_F(SctrlWindows, HidingTheAuxRowMovesTheRowsBelowUpAndShrinksTheWindow) {
    SkinMixerGeometry& g = GetSkinMixerGeometry();
    // The row tops below follow from these heights: 100 + 40 = 140, then + 60 = 200, then + 30 =
    // 230.
    g.input_height = 0, g.aux_height = 40, g.fx_height = 60, g.eq_height = 30;
    Mixer m(2, false);
    SctrlWindow entry;
    SctrlRegisterWindow(&entry, 1, m.root);
    m.root->rf->windowFlags |= WF_CAPTION;
    // A real window is needed because hiding a row also has to resize the client area, which is
    // measured below.
    ASSERT_NE(SctrlCreateWindow(m.root, false, false, "Mixer", nullptr), nullptr);
    struct Row {
        int32_t group, top;
    } rows[] = {{1, 100}, {2, 140}, {6, 200}, {3, 230}, {4, 250}, {5, 250}};
    std::vector<SctrlControl*> knobs;
    for (auto [group, top] : rows) {
        SctrlControl* k = SctrlAddChild(m.strips[0], SK_KNOB, 0, top, 32, 32);
        // The knobs carry the negated row number as their visual group; that is how the toggle
        // finds them.
        SctrlSetVisualGroup(k, -group);
        knobs.push_back(k);
    }
    MixerToggleSection(m.project.pi.get(), 1, true);
    EXPECT_FALSE(knobs[0]->state & ST_SHOWN);
    // The hidden row keeps its own place and only the rows below move, so showing it again needs
    // no stored position.
    EXPECT_EQ(knobs[0]->top, 100);
    for (size_t i = 1; i < knobs.size(); ++i) {
        EXPECT_EQ(knobs[i]->top, rows[i].top - 40) << rows[i].group;
        EXPECT_TRUE(knobs[i]->state & ST_SHOWN) << rows[i].group;
    }
    EXPECT_EQ(m.root->height, 260);
    pw::RECT client;
    pw::GetClientRect(m.root->rf->hwnd, &client);
    // The client area is compared, not the outer window, so the caption's height doesn't enter the
    // 300 - 40 = 260.
    EXPECT_EQ(client.bottom, 260);
    EXPECT_EQ(m.tracks->height, 260);
    MixerToggleSection(m.project.pi.get(), 1, false);
    EXPECT_TRUE(knobs[0]->state & ST_SHOWN);
    EXPECT_EQ(knobs[1]->top, 140);
    EXPECT_EQ(m.root->height, 300);
    // The window goes while its root still exists, and the entry leaves the list before both
    // locals are destroyed.
    pw::DestroyWindow(m.root->rf->hwnd);
    SctrlUnregisterWindow(1);
}

}  // namespace
