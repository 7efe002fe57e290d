// The elastic audio editor through the program, headless: opened by the object
// command "Rizadiz Idere" on song.VIP's selected objects, its panels, keys,
// mouse modes, zoom memories, direct mode, placement and docking, OK and Cancel
// with the project's undo history, and a missing skin.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>

#include "ScreenshotSupport.h"
#include "app/SongWindowFixture.h"
#include "app/shell/MainFrame.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/VipUndo.h"
#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/chains/ObjectTempoPitch.h"
#include "app/settings/Options.h"
#include "engine/timeline/TrackDisplay.h"
#include "view/arrangement/RangeSetting.h"
#include "fxdialogs/elastic/ElasticEditorWindow.h"
#include "fxdialogs/elastic/ElasticModel.h"
#include "fxdialogs/elastic/ElasticOperations.h"
#include "fxdialogs/elastic/ElasticPanels.h"
#include "mixer/MixerWindow.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/backend/Harness.h"
#include "platform/win/frame/Menu.h"
#include "platform/win/windows/Sizing.h"
#include "ui/controls/ControlsGallery.h"
#include "view/arrangement/ViewState.h"

using namespace plat::win;
namespace pg = plat::gfx;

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
    // The buttons and the panels' controls carry their tips.
    EXPECT_EQ(SendMessage(e->tooltip, TTM_GETTOOLCOUNT, 0, 0), 20);
    EXPECT_EQ(SendMessage(e->panels[0]->tooltip, TTM_GETTOOLCOUNT, 0, 0), 8);
    EXPECT_EQ(SendMessage(e->panels[1]->tooltip, TTM_GETTOOLCOUNT, 0, 0), 2);
    qortest::Screenshot(h, e->Handle(), "elastic-editor", qortest::ShotCheck::Drawn);
}

TEST_F(ElasticEditorWindowTest, DirectModeRunsDetectionAndOpensTheSliceAndPitchPanels) {
    CDSP15* e = OpenEditor();
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(e->skinOk);
    // Slice-object entries are grey in relative mode.
    EXPECT_EQ(GetMenuState(e->menu, 39883, MF_BYCOMMAND) & MF_GRAYED, MF_GRAYED);
    ClickItem(e, 3965);
    ASSERT_EQ(GetElasticEditor(), e);
    EXPECT_EQ(e->mode, 1);
    EXPECT_NE(e->panels[2], nullptr);
    EXPECT_NE(e->panels[3], nullptr);
    EXPECT_EQ(e->control.editMode, 4);
    EXPECT_EQ(GetMenuState(e->menu, 39883, MF_BYCOMMAND) & MF_GRAYED, 0u);
    // The detected reference of the 440 Hz sine lies at about 0 semitones from A.
    PitchNode* g = e->control.tree.GroupAt(e->ed.currentGroup);
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(g->head->entryFlags & kEfDirect);
    qortest::Screenshot(h, e->Handle(), "elastic-editor-direct", qortest::ShotCheck::Drawn);
    // And back: the panels of direct mode close.
    ClickItem(e, 93);
    EXPECT_EQ(e->mode, 0);
    EXPECT_EQ(e->panels[2], nullptr);
    EXPECT_EQ(e->panels[3], nullptr);
}

TEST_F(ElasticEditorWindowTest, OkLeavesATimeStretchingStepAndCancelTakesBackTheOpening) {
    {
        CDSP15* e = OpenEditor();
        ASSERT_NE(e, nullptr);
        ClickItem(e, 1);
        EXPECT_EQ(GetElasticEditor(), nullptr);
        int selected = -1;
        const std::vector<std::string> lines = UndoHistoryLines(v, &selected);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front().substr(0, 15), "Time Stretching");
        EXPECT_NE(GetObjectPitchEffect(Object(0, 0), false), nullptr);
    }
    {
        // Cancel: the objects lose the pitch shifter the opening gave them.
        PlayListEntry* fresh = Object(1, 0);
        for (int t = 0; t < 2; ++t)
            for (int i = 0; PlayListEntry* o = Object(t, i); ++i) o->ple_Flags &= ~PLE_SELECTED;
        fresh->ple_Flags |= PLE_SELECTED;
        Command(34455);
        CDSP15* e = GetElasticEditor();
        ASSERT_NE(e, nullptr);
        EXPECT_NE(GetObjectPitchEffect(Object(1, 0), false), nullptr);
        ClickItem(e, 2);
        EXPECT_EQ(GetElasticEditor(), nullptr);
        EXPECT_EQ(GetObjectPitchEffect(Object(1, 0), false), nullptr);
    }
}

// The editor's project being closed closes the editor without an undo step and
// without marking the project changed; another project's closing leaves it open.
TEST_F(ElasticEditorWindowTest, TheProjectsClosingClosesTheEditorWithoutAnUndoStep) {
    CDSP15* e = OpenEditor();
    ASSERT_NE(e, nullptr);
    ProjektInfo* pi = e->ed.project;
    ASSERT_NE(pi, nullptr);
    ProjektInfo* undo = HeadOf<ProjektInfo>(&pi->pi_UndoList);
    const auto changes = pi->pi_ChangeCount;
    ProjektInfo other{};
    ElasticEditorProjectEvent(&other);
    h.Pump();
    EXPECT_EQ(GetElasticEditor(), e);
    ElasticEditorProjectEvent(pi);
    h.Pump();
    EXPECT_EQ(GetElasticEditor(), nullptr);
    EXPECT_EQ(HeadOf<ProjektInfo>(&pi->pi_UndoList), undo);
    EXPECT_EQ(pi->pi_ChangeCount, changes);
}

TEST_F(ElasticEditorWindowTest, CancelOfTheEffectsOwnEditorLeavesAnUnrelatedEditAlone) {
    // An unrelated edit with its undo step, then the editor opened as the
    // effect's editor (no undo copy of its own).
    CreateUndoProjekt(v, 0, 0, 0);
    Object(1, 0)->ple_StartZeit += 1000;
    Object(1, 0)->ple_EndZeit += 1000;
    int selected = -1;
    const size_t steps = UndoHistoryLines(v, &selected).size();
    Object(0, 0)->ple_Flags |= PLE_SELECTED;
    CAudioEffect* effect = GetObjectPitchEffect(Object(0, 0), true);
    ASSERT_NE(effect, nullptr);
    effect->ShowEditor(nullptr);
    h.Pump();
    CDSP15* e = GetElasticEditor();
    ASSERT_NE(e, nullptr);
    ClickItem(e, 2);
    EXPECT_EQ(GetElasticEditor(), nullptr);
    EXPECT_EQ(Object(1, 0)->ple_StartZeit, 45100);
    EXPECT_EQ(UndoHistoryLines(v, &selected).size(), steps);
}

TEST_F(ElasticEditorWindowTest, KeysChooseMouseModesZoomMemoriesPanelsAndAreConsumed) {
    CDSP15* e = OpenEditor();
    ASSERT_NE(e, nullptr);
    SetFocus(e->control.Handle());
    Key('7', Harness::kCtrl);
    EXPECT_EQ(e->leftMode, 7);  // Drag
    EXPECT_EQ(e->control.tool, 6);
    Key('8', Harness::kCtrl);
    EXPECT_EQ(e->leftMode, 6);  // Zoom
    Key('1', Harness::kCtrl);
    EXPECT_EQ(e->leftMode, 0);
    Key('8', Harness::kCtrl | Harness::kShift);  // Zoom for the right button: both Zoom
    EXPECT_EQ(e->rightMode, 6);
    EXPECT_EQ(e->leftMode, 6);
    // Shift+A refreshes; Alt+Shift+A toggles the View panel.
    e->ed.refreshPending = 1;
    Key('A', Harness::kShift);
    EXPECT_EQ(e->ed.refreshPending, 0);
    ASSERT_NE(e->panels[0], nullptr);
    Key('A', Harness::kAlt | Harness::kShift);
    EXPECT_EQ(e->panels[0], nullptr);
    Key('A', Harness::kAlt | Harness::kShift);
    EXPECT_NE(e->panels[0], nullptr);
    // Ctrl+NumPad 4 stores slot 1, NumPad 4 shows it again.
    e->control.SetView(0, 10000, 20000, true, true);
    Key(VK_NUMPAD0 + 4, Harness::kCtrl);
    EXPECT_TRUE(e->slots[1].stored);
    e->control.SetView(0, 30000, 60000, true, true);
    Key(VK_NUMPAD0 + 4);
    EXPECT_FLOAT_EQ(e->control.view[0], 10000.0f);
    EXPECT_FLOAT_EQ(e->control.view[2], 20000.0f);
    // Ctrl+Up and Ctrl+Down: above 0.2 the waveform height factor moves by 0.1,
    // else it doubles or halves; it stays within 0.0125 .. 0.5.
    SetFocus(e->control.Handle());
    e->control.waveHeight = 0.1f;
    float want = 0.1f;
    for (int up : {1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}) {
        Key(up ? VK_UP : VK_DOWN, Harness::kCtrl);
        if (up) want = want > 0.2f ? want + 0.1f : want * 2.0f;
        else want = want > 0.2f ? want - 0.1f : want * 0.5f;
        want = std::clamp(want, 0.0125f, 0.5f);
        EXPECT_FLOAT_EQ(e->control.waveHeight, want) << up;
    }
    EXPECT_FLOAT_EQ(e->control.waveHeight, 0.0125f);
    // Escape is consumed: the editor stays open; Escape and Enter in a panel do nothing.
    Key(VK_ESCAPE);
    EXPECT_EQ(GetElasticEditor(), e);
    SetFocus(e->panels[1]->Handle());
    Key(VK_RETURN);
    Key(VK_ESCAPE);
    EXPECT_EQ(GetElasticEditor(), e);
    EXPECT_NE(e->panels[1], nullptr);
}

TEST_F(ElasticEditorWindowTest, HeldRightArrowAcceleratesAndShiftMovesTheRangeEnd) {
    CDSP15* e = OpenEditor();
    ASSERT_NE(e, nullptr);
    e->control.SetView(0, 0, 100000, true, true);
    e->control.playCursor = 1000;
    v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 1000;
    SetFocus(e->control.Handle());
    h.KeyDown(VK_RIGHT);
    h.Pump();
    EXPECT_EQ(e->control.playCursor, 2000);  // 1/100 of the width
    for (int i = 2; i <= 40; ++i) h.KeyDown(VK_RIGHT, Harness::kNone, true), h.Pump();
    const int32_t before = e->control.playCursor;
    h.KeyDown(VK_RIGHT, Harness::kNone, true);  // the 41st press
    h.Pump();
    const float w = e->control.view[2] - e->control.view[0];
    EXPECT_EQ(e->control.playCursor - before, static_cast<int32_t>(w / 40));
    h.KeyUp(VK_RIGHT);
    h.Pump();
    EXPECT_EQ(e->scrollCounter, 0);
    e->control.SetView(0, 0, 90000, true, true);
    const int32_t end = v->pi_RangeInfo.ri_Right;
    h.KeyDown(VK_RIGHT, Harness::kShift);
    h.Pump();
    EXPECT_EQ(v->pi_RangeInfo.ri_Right - end, 200);  // 1/450 of the width
    h.KeyUp(VK_RIGHT, Harness::kShift);
    h.Pump();
}

// Shift+Right held grows the range by a step of 1/450 of the view, and the range
// stays while the key is down however narrow it is; once the key is up, a range
// narrower than 5 pixels leaves the project at the next paint, a wider one stays.
TEST_F(ElasticEditorWindowTest, ARangeUnderFivePixelsLeavesTheProjectOnceTheKeyIsUp) {
    CDSP15* e = OpenEditor();
    ASSERT_NE(e, nullptr);
    const struct {
        int presses;
        bool kept;
    } cases[] = {{1, false}, {40, true}};
    for (const auto& c : cases) {
        const int presses = c.presses;
        SCOPED_TRACE(presses);
        e->control.SetView(0, 0, 90000, true, true);
        e->control.playCursor = 1000;
        v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 1000;
        SetFocus(e->control.Handle());
        for (int i = 0; i < presses; ++i) h.KeyDown(VK_RIGHT, Harness::kShift, i > 0), h.Pump();
        UpdateWindow(e->control.Handle());
        const int32_t right = v->pi_RangeInfo.ri_Right;
        ASSERT_GT(right, 1000);
        EXPECT_EQ(v->pi_RangeInfo.ri_Left, 1000);
        h.KeyUp(VK_RIGHT, Harness::kShift);
        h.Pump();
        InvalidateRect(e->control.Handle(), nullptr, false);
        UpdateWindow(e->control.Handle());
        const RECT& plot = e->control.plotRect;
        const double pixels = (right - 1000) * static_cast<double>(plot.right - plot.left) / 90000.0;
        EXPECT_EQ(v->pi_RangeInfo.ri_Left, 1000);
        EXPECT_EQ(pixels >= 5.0, c.kept) << pixels << " pixels";
        EXPECT_EQ(v->pi_RangeInfo.ri_Right, c.kept ? right : 1000) << pixels << " pixels";
    }
}

TEST_F(ElasticEditorWindowTest, ChangeStandardPitchIsLimitedAndTheProjectTakesIt) {
    CDSP15* e = OpenEditor();
    ASSERT_NE(e, nullptr);
    struct Case {
        const char* typed;
        float stored;
    } cases[] = {{"1000", 880.0f}, {"100", 220.0f}};
    for (const Case& k : cases) {
        h.AnswerWithText(305, k.typed, 1);
        Key('R', Harness::kShift);
        EXPECT_FLOAT_EQ(e->ed.standardPitch, k.stored) << k.typed;
        EXPECT_FLOAT_EQ(v->pi_TuningFrequency, k.stored) << k.typed;
    }
}

TEST_F(ElasticEditorWindowTest, PanelKnobsAndEditsSetTheObjectsTimes) {
    CDSP15* e = OpenEditor();
    ASSERT_NE(e, nullptr);
    ClickItem(e, 3965);
    auto* tune = static_cast<CAdvPSSubDlgTune*>(e->panels[2]);
    auto* vip = static_cast<CAdvPSSubDlgPL*>(e->panels[1]);
    ASSERT_NE(tune, nullptr);
    ASSERT_NE(vip, nullptr);
    CAudioEffect* effect = GetObjectPitchEffect(Object(0, 0), false);
    ASSERT_NE(effect, nullptr);
    // Typing 25 into the slice panel's edit and leaving it.
    h.Click(h.Centre(tune->edit.Handle()));
    h.Pump();
    SendMessage(tune->edit.Handle(), EM_SETSEL, 0, -1);
    h.Text("25");
    SetFocus(e->control.Handle());
    h.Pump();
    EXPECT_NEAR(effect->GetParameterValue(kEpTuneTime), 0.025f, 1e-6);
    EXPECT_EQ(tune->knob.GetPos(), 50);
    // Empty and non-numeric texts change nothing.
    for (const char* bad : {"", "abc"}) {
        SetWindowText(tune->edit.Handle(), bad);
        tune->OnEditCommitted(0);
        EXPECT_NEAR(effect->GetParameterValue(kEpTuneTime), 0.025f, 1e-6) << bad;
    }
    tune->OnKnobChanged(0, 200);
    EXPECT_NEAR(effect->GetParameterValue(kEpTuneTime), 0.1f, 1e-6);
    EXPECT_NEAR(vip->KnobToValue(100), 0.0476, 0.0001);
    EXPECT_NEAR(vip->KnobToValue(200), 2.0, 1e-9);
    // One track group: no track label and no track combo.
    EXPECT_FALSE(vip->tracks);
    EXPECT_EQ(vip->combos[1].Handle(), nullptr);
    // "Resample" chosen in the panel's algorithm list: every selected entry, its
    // effect and its object take it and the list shows it; without a pitch-shift
    // curve on the objects their tempo factors stay.
    PitchNode* g = e->control.tree.GroupAt(e->ed.currentGroup);
    ASSERT_NE(g, nullptr);
    for (PitchNode* n = g->head; n; n = n->next) n->entryFlags |= kEfSelected;
    e->ed.refreshPending = 0;
    SendMessage(vip->combos[0].Handle(), CB_SETCURSEL, 0, 0);
    SendMessage(vip->Handle(), WM_COMMAND, MAKEWPARAM(vip->ids[5], CBN_SELCHANGE),
                reinterpret_cast<LPARAM>(vip->combos[0].Handle()));
    h.Pump();
    int entries = 0;
    for (PitchNode* n = g->head; n; n = n->next, ++entries) EXPECT_EQ(n->algorithm, 0) << entries;
    EXPECT_EQ(entries, 2);
    for (int i = 0; i < 2; ++i) {
        CAudioEffect* fx = GetObjectPitchEffect(Object(0, i), false);
        ASSERT_NE(fx, nullptr) << i;
        EXPECT_EQ(fx->GetParameterValue(kEpAlgorithmType), 0.0f) << i;
        EXPECT_EQ(ObjectAlgorithmFromStretch(Object(0, i)), 0) << i;
        EXPECT_NEAR(GetObjectTempoFactor(Object(0, i), kTpfAllTempoPitch), 1.0f, 1e-6f) << i;
    }
    EXPECT_EQ(SendMessage(vip->combos[0].Handle(), CB_GETCURSEL, 0, 0), 0);
    EXPECT_TRUE(IsWindowEnabled(vip->combos[0].Handle()));
}

// "Options" of the VIP-object panel opens the tempo/pitch options of the objects
// with a selected segment: only they are selected in the arrangement while the
// dialog runs, and every selection comes back after it.
TEST_F(ElasticEditorWindowTest, OptionsOpensTheTempoPitchDialogForTheObjectsWithSelectedSegments) {
    CDSP15* e = OpenEditor();
    ASSERT_NE(e, nullptr);
    auto* vip = static_cast<CAdvPSSubDlgPL*>(e->panels[1]);
    ASSERT_NE(vip, nullptr);
    PS_Freehand& c = e->control;
    PitchNode* g = c.tree.GroupAt(e->ed.currentGroup);
    ASSERT_NE(g, nullptr);
    c.DeselectAll();
    // The segment of the second object's entry only.
    PitchNode* chosen = nullptr;
    for (PitchNode* entry = g->head; entry; entry = entry->next)
        if (GetEditorObject(e->ed, entry) == Object(0, 1)) chosen = entry;
    ASSERT_NE(chosen, nullptr);
    PitchNode* curve = FirstCurveOfKind(chosen, e->ed.ActiveKind());
    ASSERT_NE(curve, nullptr);
    ASSERT_NE(curve->head, nullptr);
    curve->head->segFlags |= kSfSelected;
    Object(1, 0)->ple_Flags |= PLE_SELECTED;  // outside the editor's group: kept
    bool first = true, second = false, other = false;
    std::string title;
    h.AnswerModalWith([&](HWND dlg) {
        first = Object(0, 0)->ple_Flags & PLE_SELECTED;
        second = Object(0, 1)->ple_Flags & PLE_SELECTED;
        other = Object(1, 0)->ple_Flags & PLE_SELECTED;
        title = GetWindowString(dlg);
        PostMessage(dlg, WM_COMMAND, IDCANCEL, 0);
    });
    ASSERT_NE(vip->buttons[0].Handle(), nullptr);
    h.Click(h.Centre(vip->buttons[0].Handle()));
    h.Pump();
    EXPECT_EQ(h.UnansweredModals(), 0);
    EXPECT_FALSE(title.empty());
    EXPECT_FALSE(first);
    EXPECT_TRUE(second);
    EXPECT_TRUE(other);
    // Both editor objects were selected before and are again; the flag is cleared.
    EXPECT_TRUE(Object(0, 0)->ple_Flags & PLE_SELECTED);
    EXPECT_TRUE(Object(0, 1)->ple_Flags & PLE_SELECTED);
    for (PitchNode* entry = g->head; entry; entry = entry->next) EXPECT_FALSE(entry->entryFlags & kEfSavedSelection);
}

// With "Synchronize VIP" on, a zoom of the arrangement (Zoom to one second) moves
// the editor's view onto the arrangement's new visible range.
TEST_F(ElasticEditorWindowTest, SynchronizedViewFollowsTheArrangementsZoom) {
    CDSP15* e = OpenEditor();
    ASSERT_NE(e, nullptr);
    if (e->objectZoom) ClickItem(e, 4262);  // the whole project, not only the objects
    ASSERT_FALSE(e->objectZoom);
    if (!e->syncVip) ClickItem(e, 4257);
    ASSERT_TRUE(e->syncVip);
    v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 66150;
    static int calls;
    calls = 0;
    static void (*was)(ProjektInfo*);
    was = GetViewHooks().visibleRangeChanged;
    ASSERT_NE(was, nullptr);
    GetViewHooks().visibleRangeChanged = [](ProjektInfo* pi) { ++calls, was(pi); };
    Command(33145);
    h.Pump();
    GetViewHooks().visibleRangeChanged = was;
    EXPECT_GE(calls, 1);
    const TrackDisplay& d = HeadOf<SampleInfo>(&v->pi_TrackList)->si_Displays[std::clamp(v->pi_CurrentDisplay, 0, 5) % 3];
    ASSERT_EQ(d.td_VisibleEnd - d.td_VisibleStart, 44100);
    EXPECT_FLOAT_EQ(e->control.view[0], static_cast<float>(d.td_VisibleStart));
    EXPECT_FLOAT_EQ(e->control.view[2], static_cast<float>(d.td_VisibleEnd));
    EXPECT_EQ(e->control.playCursor, 66150);
    EXPECT_LE(d.td_VisibleEnd, v->pi_Length);
}

// The editor's own zoom moves the arrangement along while "Synchronize VIP" is
// on, and only then; a zoom of the arrangement by the mouse shows the same range
// in the editor when the editor's range holds it.
TEST_F(ElasticEditorWindowTest, TheEditorsZoomAndTheArrangementsMouseZoomAreLinked) {
    CDSP15* e = OpenEditor();
    ASSERT_NE(e, nullptr);
    if (e->objectZoom) ClickItem(e, 4262);
    ASSERT_FALSE(e->objectZoom);
    auto shown = [&] {
        const TrackDisplay& d =
            HeadOf<SampleInfo>(&v->pi_TrackList)->si_Displays[std::clamp(v->pi_CurrentDisplay, 0, 5) % 3];
        return std::pair<int32_t, int32_t>(d.td_VisibleStart, d.td_VisibleEnd);
    };
    const struct {
        bool sync;
        int32_t a, b;
    } cases[] = {{true, 22050, 66150}, {true, 44100, 55125}, {false, 11025, 33075}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a);
        if (e->syncVip != c.sync) ClickItem(e, 4257);
        ASSERT_EQ(e->syncVip, c.sync);
        const auto before = shown();
        e->control.SetView(0, static_cast<float>(c.a), static_cast<float>(c.b), true, true);
        h.Pump();
        if (c.sync) EXPECT_EQ(shown(), std::make_pair(c.a, c.b));
        else EXPECT_EQ(shown(), before);
        EXPECT_FLOAT_EQ(e->control.view[0], static_cast<float>(c.a));
        EXPECT_FLOAT_EQ(e->control.view[2], static_cast<float>(c.b));
    }
    // The arrangement's mouse zoom.
    ASSERT_NE(GetViewHooks().rangeZoomedWithMouse, nullptr);
    GetViewHooks().rangeZoomedWithMouse(v, 30000, 40000);
    h.Pump();
    EXPECT_FLOAT_EQ(e->control.view[0], 30000.0f);
    EXPECT_FLOAT_EQ(e->control.view[2], 40000.0f);
    // Beyond the editor's range nothing changes.
    GetViewHooks().rangeZoomedWithMouse(v, 30000, static_cast<int32_t>(e->control.limits[2]) + 1000);
    h.Pump();
    EXPECT_FLOAT_EQ(e->control.view[0], 30000.0f);
    EXPECT_FLOAT_EQ(e->control.view[2], 40000.0f);
}

// A double click into the arrangement's marked range zooms the section onto the
// range with the mouse; the editor shows the same range.
TEST_F(ElasticEditorWindowTest, TheArrangementsDoubleClickZoomShowsItsRangeInTheEditor) {
    CDSP15* e = OpenEditor();
    ASSERT_NE(e, nullptr);
    if (e->objectZoom) ClickItem(e, 4262);  // the whole project, not only the objects
    ASSERT_FALSE(e->objectZoom);
    struct SettingsBack {
        int32_t mouseMode = GetEngineSettings().MouseMode;
        ~SettingsBack() { GetEngineSettings().MouseMode = mouseMode, SetOptionValue(5, 1); }
    } back;
    GetEngineSettings().MouseMode = 1;  // ranges
    SetOptionValue(5, 0);               // double click zooms
    TrackDisplay* d = &HeadOf<SampleInfo>(&v->pi_TrackList)->si_Displays[0];
    ASSERT_GT(d->td_Width, 100);
    // A range inside the editor's full range and inside the arrangement's view.
    const int32_t lo = std::max(static_cast<int32_t>(e->control.limits[0]), d->td_VisibleStart);
    const int32_t hi = std::min(static_cast<int32_t>(e->control.limits[2]), d->td_VisibleEnd);
    ASSERT_GT(hi - lo, 4000);
    RangeInfo r = v->pi_RangeInfo;
    r.ri_Left = lo + (hi - lo) / 4;
    r.ri_Right = lo + (hi - lo) / 2;
    r.ri_StartChannel = 0, r.ri_EndChannel = 1;
    SetMarkedRange(v, &v->pi_RangeInfo, r, 1);
    h.Advance(1000);
    const POINT p{SampleToPixel(d, (r.ri_Left + r.ri_Right) / 2), d->td_Top + d->td_Height / 2};
    // The editor's window lies over the arrangement: the clicks go to the view's window.
    const LPARAM at = MAKELPARAM(p.x, p.y);
    SendMessage(View(), WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessage(View(), WM_LBUTTONUP, 0, at);
    SendMessage(View(), WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    SendMessage(View(), WM_LBUTTONUP, 0, at);
    h.Pump();
    const TrackDisplay* shown = SectionDisplay(v, d->td_Section);
    ASSERT_NE(shown, nullptr);
    const int32_t a = shown->td_VisibleStart, b = shown->td_VisibleEnd;
    EXPECT_EQ(a, r.ri_Left);
    EXPECT_EQ(b, r.ri_Right);
    EXPECT_FLOAT_EQ(e->control.view[0], static_cast<float>(a));
    EXPECT_FLOAT_EQ(e->control.view[2], static_cast<float>(b));
}

// Help opens the program's help through the service start-up installs.
TEST_F(ElasticEditorWindowTest, HelpOpensTheProgramsHelp) {
    CDSP15* e = OpenEditor();
    ASSERT_NE(e, nullptr);
    ASSERT_NE(GetElasticEditorServices().openHelp, nullptr);
    static int opened;
    opened = 0;
    auto saved = GetElasticEditorServices().openHelp;
    GetElasticEditorServices().openHelp = [] { ++opened; };
    ClickItem(e, 57670);
    GetElasticEditorServices().openHelp = saved;
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(GetElasticEditor(), e);
}

// Mouse moves over a panel and a control's forwarded mouse moves go to the mixer
// project's tooltip relay; the forwarded ones alternate the hovered control id.
TEST_F(ElasticEditorWindowTest, PanelMouseMovesAreRelayedAndAlternateTheHoveredControl) {
    CDSP15* e = OpenEditor();
    ASSERT_NE(e, nullptr);
    ASSERT_NE(GetElasticEditorServices().relayPanelMouse, nullptr);
    static std::vector<std::pair<int32_t, int32_t>> relayed;
    relayed.clear();
    auto saved = GetElasticEditorServices().relayPanelMouse;
    GetElasticEditorServices().relayPanelMouse = [](int32_t x, int32_t y) { relayed.emplace_back(x, y); };
    HWND panel = e->panels[1]->Handle();
    h.Pump();
    SendMessage(panel, WM_MOUSEMOVE, 0, (34 << 16) | 12);
    const int kControl = 4548;
    SendMessage(panel, kMsgEditorTooltip, kControl, (56 << 16) | 78);
    const int32_t first = e->lastTooltipId;
    SendMessage(panel, kMsgEditorTooltip, kControl, (56 << 16) | 79);
    const int32_t second = e->lastTooltipId;
    GetElasticEditorServices().relayPanelMouse = saved;
    ASSERT_GE(relayed.size(), 3u);
    EXPECT_EQ(relayed[relayed.size() - 3], std::make_pair(12, 34));
    EXPECT_EQ(relayed[relayed.size() - 2], std::make_pair(56, 78));
    EXPECT_EQ(relayed.back(), std::make_pair(56, 79));
    EXPECT_EQ(first, kControl);
    EXPECT_EQ(second, 0);
}

// A control's tip request to the editor (x in the low, y in the high half) puts the
// shared tooltip at that point and alternates the remembered id; a border dragged
// below the minimum size is held at the minimum, the edges not dragged staying.
TEST_F(ElasticEditorWindowTest, TipRequestsReachTheSharedTooltipAndDraggedBordersKeepTheMinimum) {
    CDSP15* e = OpenEditor();
    ASSERT_NE(e, nullptr);
    static std::vector<std::pair<int32_t, int32_t>> relayed;
    relayed.clear();
    auto saved = GetElasticEditorServices().relayPanelMouse;
    GetElasticEditorServices().relayPanelMouse = [](int32_t x, int32_t y) { relayed.emplace_back(x, y); };
    SendMessage(e->Handle(), kMsgEditorTooltip, 3964, (200 << 16) | 120);
    const int32_t first = e->lastTooltipId;
    SendMessage(e->Handle(), kMsgEditorTooltip, 3964, (201 << 16) | 121);
    const int32_t second = e->lastTooltipId;
    GetElasticEditorServices().relayPanelMouse = saved;
    ASSERT_EQ(relayed.size(), 2u);
    EXPECT_EQ(relayed[0], std::make_pair(120, 200));
    EXPECT_EQ(relayed[1], std::make_pair(121, 201));
    EXPECT_EQ(first, 3964);
    EXPECT_EQ(second, 0);
    EXPECT_STREQ(ControlTooltipText(3964), "Play All");

    ASSERT_GT(e->minWidth, 180);
    ASSERT_GT(e->minHeight, 300);
    struct Case {
        int edge;
        RECT want;
    };
    const int w = e->minWidth, hgt = e->minHeight;
    for (const Case& c : {Case{WMSZ_LEFT, RECT{500 - w, 100, 500, 100 + hgt}},
                          Case{WMSZ_BOTTOMRIGHT, RECT{300, 100, 300 + w, 100 + hgt}},
                          Case{WMSZ_TOPLEFT, RECT{500 - w, 150 - hgt, 500, 150}}}) {
        RECT r = c.edge == WMSZ_LEFT ? RECT{400, 100, 500, 100 + hgt}
                 : c.edge == WMSZ_BOTTOMRIGHT ? RECT{300, 100, 350, 150}
                                              : RECT{450, 100, 500, 150};
        SendMessage(e->Handle(), WM_SIZING, static_cast<WPARAM>(c.edge), reinterpret_cast<LPARAM>(&r));
        EXPECT_EQ(r.left, c.want.left) << c.edge;
        EXPECT_EQ(r.top, c.want.top) << c.edge;
        EXPECT_EQ(r.right, c.want.right) << c.edge;
        EXPECT_EQ(r.bottom, c.want.bottom) << c.edge;
    }
}

TEST_F(ElasticEditorWindowTest, ZoomMemoryButtonsStoreShowAndARightClickEmpties) {
    CDSP15* e = OpenEditor();
    ASSERT_NE(e, nullptr);
    auto* view = static_cast<CAdvPSSubDlgView*>(e->panels[0]);
    ASSERT_NE(view, nullptr);
    e->control.SetView(0, 5000, 9000, true, true);
    h.Click(h.Centre(view->buttons[4].Handle()));
    h.Pump();
    h.Advance(600);
    EXPECT_TRUE(e->slots[1].stored);
    e->control.SetView(0, 20000, 40000, true, true);
    h.Click(h.Centre(view->buttons[4].Handle()));
    h.Pump();
    h.Advance(600);
    EXPECT_FLOAT_EQ(e->control.view[0], 5000.0f);
    // Shift+click on a memory that holds a view stores the current one again.
    e->control.SetView(0, 20000, 40000, true, true);
    const float low = e->control.view[1], high = e->control.view[3];
    h.Click(h.Centre(view->buttons[4].Handle()), 0, Harness::kShift);
    h.Pump();
    h.Advance(600);
    EXPECT_FLOAT_EQ(e->slots[1].x0, 20000.0f);
    EXPECT_FLOAT_EQ(e->control.view[0], 20000.0f);
    // Ctrl+click restores only the horizontal range: a changed vertical range stays.
    e->control.SetView(0, 1000, 3000, true, true);
    const float midLow = low + (high - low) / 4, midHigh = high - (high - low) / 4;
    e->control.SetView(1, midLow, midHigh, true, true);
    h.Click(h.Centre(view->buttons[4].Handle()), 0, Harness::kCtrl);
    h.Pump();
    h.Advance(600);
    EXPECT_FLOAT_EQ(e->control.view[0], 20000.0f);
    EXPECT_FLOAT_EQ(e->control.view[1], midLow);
    EXPECT_FLOAT_EQ(e->control.view[3], midHigh);
    // A plain click restores both ranges.
    h.Click(h.Centre(view->buttons[4].Handle()));
    h.Pump();
    h.Advance(600);
    EXPECT_FLOAT_EQ(e->control.view[1], low);
    EXPECT_FLOAT_EQ(e->control.view[3], high);
    // Escape and Enter while a panel has the focus neither close it nor press a button.
    SetFocus(view->buttons[4].Handle());
    for (UINT vk : {VK_ESCAPE, VK_RETURN}) {
        h.Key(vk);
        h.Pump();
        EXPECT_TRUE(IsWindow(view->Handle())) << vk;
        EXPECT_EQ(e->panels[0], view) << vk;
        EXPECT_EQ(GetElasticEditor(), e) << vk;
        EXPECT_FLOAT_EQ(e->control.view[0], 20000.0f) << vk;
    }
    h.Click(h.Centre(view->buttons[4].Handle()), 1);
    h.Pump();
    h.Advance(600);
    EXPECT_FALSE(e->slots[1].stored);
}

TEST_F(ElasticEditorWindowTest, ASmallSavedRectangleIsIgnoredAndASecondOpeningReplacesTheFirst) {
    GetElasticEditorSettings().editorRect = RECT{10, 10, 160, 410};  // 150 x 400
    CDSP15* first = OpenEditor();
    ASSERT_NE(first, nullptr);
    RECT r{};
    GetWindowRect(first->Handle(), &r);
    EXPECT_GT(r.right - r.left, 200);
    first->vipPlacement.rcNormalPosition = RECT{1, 2, 301, 202};
    first->placementValid = true;
    HWND firstWindow = first->Handle();
    CDSP15* second = OpenEditor();
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(IsWindow(firstWindow));
    EXPECT_NE(second->Handle(), firstWindow);
    EXPECT_EQ(GetElasticEditor(), second);
    EXPECT_TRUE(second->placementValid);
    EXPECT_EQ(second->vipPlacement.rcNormalPosition.left, 1);
    EXPECT_EQ(second->vipPlacement.rcNormalPosition.bottom, 202);
}

TEST_F(ElasticEditorWindowTest, DockingPutsTheArrangementUnderTheEditorAndUndockingRestoresIt) {
    CDSP15* e = OpenEditor();
    ASSERT_NE(e, nullptr);
    HWND vip = GetElasticEditorServices().projectWindow(v);
    ASSERT_NE(vip, nullptr);
    RECT before{};
    GetWindowRect(vip, &before);
    ClickItem(e, 4261);
    EXPECT_TRUE(e->dockVip);
    RECT client{}, docked{}, editor{};
    GetWindowRect(GetMainFrameClient(), &client);
    GetWindowRect(vip, &docked);
    GetWindowRect(e->Handle(), &editor);
    const int32_t line = client.top + (client.bottom - client.top) * 3 / 4;
    EXPECT_EQ(docked.top, line);
    EXPECT_EQ(docked.left, client.left + 40);
    EXPECT_EQ(editor.bottom, line);
    ClickItem(e, 4261);
    EXPECT_FALSE(e->dockVip);
    RECT after{};
    GetWindowRect(vip, &after);
    EXPECT_EQ(after.top, before.top);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.bottom, before.bottom);
}

TEST_F(ElasticEditorWindowTest, AShortPanelColumnFloatsTheLastPanelsUntilItGrows) {
    CDSP15* e = OpenEditor();
    ASSERT_NE(e, nullptr);
    ClickItem(e, 3965);
    ASSERT_NE(e->panels[3], nullptr);
    RECT r{};
    GetWindowRect(e->Handle(), &r);
    MoveWindow(e->Handle(), r.left, r.top, r.right - r.left, e->minHeight, true);
    h.Pump();
    // The panels that no longer fit below the ones above float; a short one still docks.
    EXPECT_TRUE(e->panels[0]->docked);
    EXPECT_FALSE(e->panels[1]->docked);
    EXPECT_FALSE(e->panels[2]->docked);
    EXPECT_TRUE(e->panels[3]->docked);
    EXPECT_TRUE(GetWindowLongPtr(e->panels[2]->Handle(), GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
    MoveWindow(e->Handle(), r.left, r.top, r.right - r.left, r.bottom - r.top, true);
    h.Pump();
    EXPECT_TRUE(e->panels[1]->docked);
}

TEST_F(ElasticEditorWindowTest, ClicksInTheCurveAreaSelectAndCtrlClickToggles) {
    CDSP15* e = OpenEditor();
    ASSERT_NE(e, nullptr);
    PS_Freehand& c = e->control;
    PitchNode* g = c.tree.GroupAt(e->ed.currentGroup);
    ASSERT_NE(g, nullptr);
    PitchNode* seg = FirstCurveOfKind(g->head, kCurveEdit)->head;
    ASSERT_NE(seg, nullptr);
    c.DeselectAll();
    const int32_t mid = (seg->extent.left + seg->extent.right) / 2;
    const POINT p = c.PointToPixel(mid, 0.0f, c.plotRect, false);
    h.Click(h.At(c.Handle(), p.x, p.y - 30));
    h.Pump();
    h.Advance(600);
    // A frame was painted round the segment: a click inside it selects.
    EXPECT_TRUE(seg->segFlags & kSfSelected);
    h.Spy(e->Handle());
    h.Click(h.At(c.Handle(), p.x, p.y), 0, Harness::kCtrl);
    h.Pump();
    h.Advance(600);
    EXPECT_FALSE(seg->segFlags & kSfSelected);
    bool posted = false;
    for (const auto& m : h.Log(kMsgFreehandNotify)) posted |= (m.lParam & 0xFFFF) == 0x1000;
    EXPECT_TRUE(posted);
    h.StopSpy();
    // With both tools Zoom the right button never edits.
    Key('8', Harness::kCtrl);
    const float y0 = seg->head->y;
    h.MouseDown(h.At(c.Handle(), p.x, p.y), 1);
    h.MouseMove(h.At(c.Handle(), p.x, p.y - 50));
    h.MouseUp(h.At(c.Handle(), p.x, p.y - 50), 1);
    h.Pump();
    EXPECT_EQ(seg->head->y, y0);
}

// Painted in the window: in the opaque mode the segment frames lie under the
// waveform, in the semi-transparent mode over it (both colours solid here).
TEST_F(ElasticEditorWindowTest, OpaqueFramesLieUnderTheWaveformAndSemiTransparentOnesOver) {
    CDSP15* e = OpenEditor();
    ASSERT_NE(e, nullptr);
    PS_Freehand& c = e->control;
    c.SetWaveformMode(1);
    c.drawWaveform = 1;
    PitchNode* g = c.tree.GroupAt(e->ed.currentGroup);
    ASSERT_NE(g, nullptr);
    PitchNode* seg = FirstCurveOfKind(g->head, kCurveEdit)->head;
    ASSERT_NE(seg, nullptr);
    const int32_t mid = (seg->extent.left + seg->extent.right) / 2;
    const POINT p = c.PointToPixel(mid, seg->tone, c.plotRect, false);
    // No marked range over the probed pixels (the range is drawn over all in the
    // semi-transparent mode).
    v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 0;
    uint32_t& flags6 = GetEngineSettings().Flags6;
    const uint32_t saved = flags6;
    const pg::COLORREF green = pg::RGB(0, 255, 0), blue = pg::RGB(0, 0, 255);
    for (bool opaque : {true, false}) {
        flags6 = opaque ? (saved | 0x20000000u) : (saved & ~0x20000000u);
        c.LoadSkinColors();
        for (const char* k : {"colWaveForm", "colWaveFormSel", "colWaveFormPassiveObject"}) c.colors[k] = 0xFF00FF00u;
        for (const char* k : {"colSliceFrame", "colSliceFrameSel", "colSlicePureRelFrame", "colSlicePureRelFrameSel"})
            c.colors[k] = 0xFFFF0000u;
        InvalidateRect(c.Handle(), nullptr, false);
        h.Pump();
        int greens = 0, blues = 0;
        for (int dx = -6; dx <= 6; ++dx) {
            const pg::COLORREF px = h.Pixel(c.Handle(), p.x + dx, p.y - 4);
            greens += px == green, blues += px == blue;
        }
        if (opaque) EXPECT_GT(greens, 9) << greens << " " << blues;
        else EXPECT_GT(blues, 9) << greens << " " << blues;
    }
    flags6 = saved;
}

TEST_F(ElasticEditorWindowTest, SoloPlaySilencesTheOtherObjectsOnlyUntilItStops) {
    CDSP15* e = OpenEditor();
    ASSERT_NE(e, nullptr);
    PlayListEntry* other = Object(1, 0);
    ClickItem(e, 3969);  // Play Solo
    EXPECT_TRUE(other->ple_Flags & 0x4000u);
    EXPECT_FALSE(Object(0, 0)->ple_Flags & 0x4000u);
    ClickItem(e, 92);  // Stop
    EXPECT_FALSE(other->ple_Flags & 0x4000u);
    // Closing the editor while soloing hears them again too.
    ClickItem(e, 3969);
    EXPECT_TRUE(other->ple_Flags & 0x4000u);
    ClickItem(e, 1);
    EXPECT_FALSE(Object(1, 0)->ple_Flags & 0x4000u);
}

TEST_F(ElasticEditorWindowTest, WithoutTheSkinTheMessageNamesTheFolderAndTheWindowStaysHidden) {
    // A bitmaps folder without the skin.
    static std::string folder;
    folder = dir.Path() + "/nobitmaps/";
    std::filesystem::create_directories(folder);
    auto saved = GetElasticEditorServices().bitmapsFolder;
    GetElasticEditorServices().bitmapsFolder = [] { return folder; };
    h.AnswerModal(IDOK);
    CDSP15* e = OpenEditor();
    GetElasticEditorServices().bitmapsFolder = saved;
    ASSERT_NE(e, nullptr);
    EXPECT_FALSE(e->skinOk);
    EXPECT_EQ(e->missingText, "Dialog graphics missing in: " + folder);
    EXPECT_FALSE(IsWindowVisible(e->Handle()));
    bool shown = false;
    for (const auto& m : h.Modals()) shown |= m.text.find("Dialog graphics missing in: ") == 0;
    EXPECT_TRUE(shown);
}

}  // namespace

// An object of the second track selected in the arrangement and "Refresh" (the A
// key): the editor loads a second track group, and the Edit VIP-object panel comes
// back with its track list; choosing the second track makes it the current group.
TEST_F(ElasticEditorWindowTest, RefreshLoadsANewlySelectedTrackAndThePanelListsTheTracks) {
    CDSP15* e = OpenEditor();
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(CountTrackGroups(e->ed), 1);
    auto* vip = static_cast<CAdvPSSubDlgPL*>(e->panels[1]);
    ASSERT_NE(vip, nullptr);
    EXPECT_FALSE(vip->tracks);
    Object(1, 0)->ple_Flags |= PLE_SELECTED;
    SetFocus(e->control.Handle());
    Key('A');
    h.Pump();
    ASSERT_EQ(CountTrackGroups(e->ed), 2);
    EXPECT_TRUE(IsSelectedObjectLoaded(e->ed, Object(1, 0)));
    vip = static_cast<CAdvPSSubDlgPL*>(e->panels[1]);
    ASSERT_NE(vip, nullptr);
    EXPECT_TRUE(vip->tracks);
    HWND list = vip->combos[1].Handle();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(SendMessage(list, CB_GETCOUNT, 0, 0), 2);
    for (int i = 0; i < 2; ++i) {
        char text[160] = {};
        SendMessage(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        EXPECT_EQ(std::string(text), TrackGroupName(e->ed, i)) << i;
    }
    SendMessage(list, CB_SETCURSEL, 1, 0);
    SendMessage(vip->Handle(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(list), CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
    h.Pump();
    EXPECT_EQ(e->ed.currentGroup, 1);
    PitchNode* g = e->control.tree.GroupAt(1);
    ASSERT_NE(g, nullptr);
    ASSERT_NE(g->head, nullptr);
    EXPECT_EQ(GetEditorObject(e->ed, g->head), Object(1, 0));
}
