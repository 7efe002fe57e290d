// The update rules of the Edit, Object and Snap commands: each id is dispatched
// with a command-UI record (over a one-item menu, so that the tick can be read
// back) for a wave project, a virtual project, a virtual view of a wave project, a
// MIDI project and an audio file opened in place with a read-only source.
#include <gtest/gtest.h>

#include "edit/objects/ObjectOps.h"
#include "engine/projects/Projekt.h"
#include "platform/win/frame/Menu.h"
#include "storage/open/OpenProjects.h"
#include "storage/ProjectTestSupport.h"
#include "view/commands/DocEditCommands.h"
#include "view/arrangement/RangeSetting.h"

namespace {

using plat::win::CmdUI;

enum Kind { WAVE, VIRTUAL, VIEW, MIDI, READONLY, KINDS };

class EditCommandTableTest : public projtest::ProjectFileTest {
protected:
    ProjektInfo* p[KINDS] = {};
    void SetUp() override {
        ProjectFileTest::SetUp();
        GetEngineSettings().UndoFlags &= ~UNDO_WAVE;
        p[WAVE] = NewRamProject("wave.rap", 1, 4000, 1);
        p[MIDI] = NewRamProject("midi.rap", 1, 4000, 2);
        p[READONLY] = NewRamProject("ro.rap", 1, 4000, 3);
        p[VIRTUAL] = NewVirtualProject("v.vip", 2, 44100);
        p[VIEW] = NewVirtualProject("view.vip", 1, 4000);
        for (ProjektInfo* x : p) ASSERT_NE(x, nullptr);
        p[MIDI]->pi_SampleFlags |= SF_MIDI;
        p[READONLY]->pi_SampleFlags |= SF_FILE;
        p[READONLY]->pi_Flags |= PF_READONLY;
        p[VIEW]->pi_Flags |= PF_ONEWAVEVIEW;
        p[VIEW]->pi_ShownWave = p[WAVE];
        PlayListEntry* o = AddObject(GetTrackAt(p[VIRTUAL], 0), p[WAVE], 0, 0, 4000, 0, "a");
        o->ple_Flags |= PLE_SELECTED;
        AddObject(GetTrackAt(p[VIEW], 0), p[WAVE], 0, 0, 4000, 0, "w");
        AddMarker(p[VIRTUAL], 0, 2000, "m", 0);
        for (ProjektInfo* x : p) {
            x->pi_RangeInfo.ri_Left = 100;
            x->pi_RangeInfo.ri_Right = 200;
            x->pi_RangeInfo.ri_StartChannel = x->pi_RangeInfo.ri_EndChannel = 0;
        }
        // Both clipboards exist.
        ASSERT_NE(CreateClipProjekt(p[WAVE], 100, 0), nullptr);
        ASSERT_NE(CreateClipProjekt(p[VIRTUAL], 100, 1), nullptr);
    }
    struct State {
        bool enabled;
        int check;  // -1 untouched
    };
    static State Update(ProjektInfo* pi, unsigned id) {
        plat::win::HMENU m = plat::win::CreatePopupMenu();
        plat::win::AppendMenu(m, plat::win::MF_STRING, id, "x");
        CmdUI ui;
        ui.id = id;
        ui.menu = m;
        ui.index = 0;
        EXPECT_TRUE(DocEditCommand(pi, id, plat::win::CN_UPDATE_COMMAND_UI, &ui)) << id;
        const unsigned state = plat::win::GetMenuState(m, 0, plat::win::MF_BYPOSITION);
        plat::win::DestroyMenu(m);
        return {ui.enabled, (state & plat::win::MF_CHECKED) ? 1 : 0};
    }
};

TEST_F(EditCommandTableTest, EnableRulesByProjectKind) {
    struct Row {
        unsigned id;
        const char* on;  // wave, virtual, view, MIDI, read-only: 1 enabled, 0 disabled
    };
    const Row rows[] = {
        {57634, "11100"},  // Copy
        {57635, "11100"},  // Cut
        {33799, "11100"},  // Cut with Time/Ripple
        {32804, "11111"},  // Delete
        {33798, "11111"},  // Delete with Time/Ripple
        {32806, "11100"},  // Extract
        {32807, "11111"},  // Insert Silence
        {39743, "01000"},  // Strip Silence
        {32921, "01100"},  // Crossfade Editor
        {33893, "10000"},  // Crossfade with Clip
        {32922, "10000"},  // Mix with Clip
        {32929, "11100"},  // Overwrite with Clip
        {57637, "11110"},  // Paste / Insert Clip
        {33797, "11110"},  // Paste with Time/Ripple
        {33296, "11100"},  // Clear (a one-track view clears through the wave it shows)
        {33297, "11000"},  // Copy + Clear
        {32968, "00000"},  // Undo (nothing to undo)
        {32969, "00000"},  // Redo
        {33046, "01100"},  // Delete Undo Levels
        {33383, "01100"},  // Undo History
        {32993, "01100"},  // Delete Volume Handle
        {33050, "01100"},  // Auto Crossfade active
        {33077, "10111"},  // Copy as
        {32810, "01000"},  // Copy Objects
        {32811, "01000"},  // Cut Objects
        {32819, "01000"},  // Delete Objects
        {32864, "01000"},  // Extract Objects
        {32814, "01100"},  // Insert Objects
        {32939, "01000"},  // Duplicate Objects (inplace)
        {39834, "01000"},  // Duplicate Objects
        {32812, "01000"},  // Group Objects
        {32815, "01000"},  // Lock Objects
        {32818, "01000"},  // Set Hotspot
        {32940, "01000"},  // Select Objects
        {33951, "01000"},  // Select all Objects
        {33926, "01000"},  // Deselect Objects
        {32942, "01000"},  // Split Objects
        {33973, "01000"},  // Split Objects with alternate fade
        {33235, "01000"},  // Trim Objects
        {33676, "01000"},  // Mute Objects
        {32994, "01000"},  // Build Loop Object
        {33640, "01000"},  // Split Objects on Marker positions
        {32967, "10100"},  // Build Physical Loop
        {33110, "11111"},  // colour palette
        {39759, "11111"},  // New MIDI Object
        {33048, "11111"},  // Snap active
    };
    const char* names[KINDS] = {"wave", "virtual", "view", "MIDI", "read-only"};
    for (const Row& r : rows)
        for (int k = 0; k < KINDS; ++k)
            EXPECT_EQ(Update(p[k], r.id).enabled, r.on[k] == '1') << "command " << r.id << " in the " << names[k] << " project";
    // An id of another menu is not claimed.
    CmdUI ui;
    EXPECT_FALSE(DocEditCommand(p[WAVE], 32775, plat::win::CN_UPDATE_COMMAND_UI, &ui));
}

TEST_F(EditCommandTableTest, TicksFollowTheProjectState) {
    ProjektInfo* v = p[VIRTUAL];
    v->pi_CrossfadeOption = 0;
    EXPECT_EQ(Update(v, 33050).check, 0);
    EXPECT_EQ(Update(v, 33051).check, 1);
    DocEditCommand(v, 33050, plat::win::CN_COMMAND, nullptr);
    EXPECT_EQ(Update(v, 33050).check, 1);
    EXPECT_EQ(Update(v, 33051).check, 0);
    // Crossfade editor: disabled and unticked in a wave project.
    EXPECT_EQ(Update(p[WAVE], 32921).check, 0);
    // Mute ticked when all selected objects are muted.
    EXPECT_EQ(Update(v, 33676).check, 0);
    DocEditCommand(v, 33676, plat::win::CN_COMMAND, nullptr);
    EXPECT_EQ(Update(v, 33676).check, 1);
    // Build Loop Object ticked when the last selected object loops.
    EXPECT_EQ(Update(v, 32994).check, 0);
    DocEditCommand(v, 32994, plat::win::CN_COMMAND, nullptr);
    EXPECT_EQ(Update(v, 32994).check, 1);
    // Snap: on/off and the targets.
    for (unsigned id : {33048u, 33047u, 32945u}) EXPECT_EQ(Update(v, id).check, 0) << id;
    EXPECT_EQ(Update(v, 32944).check, 1);
    DocEditCommand(v, 33979, plat::win::CN_COMMAND, nullptr);
    EXPECT_EQ(Update(v, 33048).check, 1);
    EXPECT_EQ(Update(v, 33979).check, 1);
    EXPECT_EQ(Update(v, 33980).check, 0);
    EXPECT_DOUBLE_EQ(ProjectSnap(v).step, 100.0);
    EXPECT_EQ(ProjectSnap(v).offset, 0);
    DocEditCommand(v, 33980, plat::win::CN_COMMAND, nullptr);
    EXPECT_EQ(Update(v, 33980).check, 1);
    EXPECT_DOUBLE_EQ(ProjectSnap(v).step, 44100 * 60.0 / v->pi_Tempo);
    DocEditCommand(v, 32944, plat::win::CN_COMMAND, nullptr);
    EXPECT_EQ(Update(v, 33048).check, 0);
}

TEST_F(EditCommandTableTest, UndoIsEnabledOnceAnUndoCopyLiesBehindTheCurrentOne) {
    ProjektInfo* v = p[VIRTUAL];
    GetEngineSettings().UndoFlags |= UNDO_VIRTUAL;
    CreateUndoProjekt(v, 501, 0, 0);
    EXPECT_FALSE(Update(v, 32968).enabled);
    CreateUndoProjekt(v, 501, 0, 0);
    EXPECT_TRUE(Update(v, 32968).enabled);
    EXPECT_FALSE(Update(v, 32969).enabled);
    // While the project records (undo held back) undo is disabled.
    v->pi_Flags |= PF_NOUNDO;
    EXPECT_FALSE(Update(v, 32968).enabled);
}

}  // namespace
