// The MIDI editor's manager and note model over a working copy: nested state changes
// notify once, a shared drum map is copied once for the track, notes snap, move and
// resize on the grid, rows follow transposition past the edge, and every touch writes
// the notes back as paired events.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "TestSupport.h"
#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/memory/Memory.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "midi/MidiProject.h"
#include "midi/editor/DrumMap.h"
#include "midi/editor/EventClipboard.h"
#include "midi/editor/MidiEditorManager.h"
#include "midi/editor/MidiEditorSession.h"
#include "midi/editor/MidiEditorSettings.h"
#include "midi/editor/NoteModel.h"
#include "platform/os/files/Path.h"

namespace notemodel_test {

// The edit control's side of the manager, counting what it is asked.
struct TestManager : MidiEditorManager {
    // Counts calls that reach the manager. The edit group test reads it to tell one history entry
    // from two.
    int snapshots = 0, modeChanges = 0;
    void SelectNotesOfPitch(int32_t, bool, bool) override {}
    void UpdateView(bool) override {}
    void SetVisibleRange(double, double, bool) override {}
    void ZoomHorizontal(bool, bool) override {}
    void ZoomVertical(bool) override {}
    // The three pitch answers must agree: rows 36 to 84 inclusive make 84 - 36 + 1 = 49.
    int32_t GetVisiblePitchCount() override { return 49; }
    int32_t GetTopPitch() override { return 84; }
    int32_t GetBottomPitch() override { return 36; }
    void* GetKeyboardLane() override { return nullptr; }
    // The override has to store the mode itself, because the drum map test reads `mode` back from
    // the manager.
    void SetEditorMode(int32_t m, bool) override {
        mode = m;
        ++modeChanges;
    }
    void ToggleQuantizeOptions(QuantizeSettings*, const char*) override {}
    void PushUndoSnapshot() override { ++snapshots; }
    void RedrawArrangement() override {}
    void OnDataChanged() override {}
    void OnEventsChanged(int32_t, int32_t, uint32_t) override {}
    void OnSelectionChanged(int32_t, int32_t) override {}
};

// Keeps the masks as separate entries instead of joining them, so one call with 66 can be told
// from two calls with 2 and 64.
struct MaskListener : f_C_l {
    std::vector<uint32_t> masks;
    void OnChange(uint32_t mask) override { masks.push_back(mask); }
};

class NoteModelTest : public ::testing::Test {
protected:
    // Global info comes first and the project last. TearDown walks the project list inside GI, so
    // a project can't outlive it.
    void SetUp() override {
        ASSERT_EQ(CreateGlobalInfo(), 1);
        ResetEngineSettings();
        AppHooks hooks;
        // Answers every message box with 1 at once, so a test can't stop and wait for a user.
        hooks.showMessageBox = [](const std::string&, uint32_t, uint32_t) { return 1; };
        InstallAppHooks(hooks);
        // The preferences outlive a test, and the first test sets MEF_NO_CLICK_PLAY in them.
        // Without this reset the flag would carry over into later tests.
        GetMidiEditorPrefs() = MidiEditorPrefs{};
        ProjektRequest vr = qortest::VirtualProjectRequest("arr.VIP", 2, 1000000, 48000, folder.c_str());
        vip = CreateProjekt(&vr);
        // At 48000 samples a second, 120 BPM makes a quarter note 24000 samples. The 480000-sample
        // object in Open is therefore 20 quarters long, and sample 96000 is quarter 4.
        vip->pi_Tempo = 120.0;
    }
    void TearDown() override {
        // The order matters: the model was attached to the manager's buffer and quantize settings,
        // so it goes before the manager. The session is emptied and detached before the projects
        // it refers to are deleted, and the global info is freed last.
        model.reset();
        manager.reset();
        if (MidiEditorSession* c = MidiEditorGetSession()) MidiEditorFillSession(c, nullptr, nullptr, 0, false);
        MidiEditorAttach(false);
        while (ProjektInfo* v = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects)) DeleteProjekt(v);
        InstallAppHooks(AppHooks());
        FreeGlobalInfo();
    }
    // Start and end are in quarter notes, the unit of me_Quarters.
    struct Note {
        double start, end;
        uint8_t key, velocity;
    };
    // An object holding the notes, the editor's context on it, the manager and the model.
    void Open(const std::vector<Note>& notes) {
        // Builds the chain from the bottom up: events in a MIDI project, an object that plays it,
        // the session filled from that object, the manager on the session, and last the model on
        // the manager's buffer. Each step uses the one before.
        ProjektInfo* m = CreateMidiProject(vip, 480000, "m");
        std::vector<MidiEvent> evs;
        for (const Note& n : notes) {
            MidiEvent on{}, off{};
            on.me_Quarters = n.start;
            on.me_Status = 0x90;
            on.me_Data1 = n.key;
            on.me_Data2 = n.velocity;
            off.me_Quarters = n.end;
            off.me_Status = 0x80;
            off.me_Data1 = n.key;
            // The fixed release velocity. The test of the current note's events expects this 64 in
            // the note-off record.
            off.me_Data2 = 64;
            evs.push_back(on);
            evs.push_back(off);
        }
        // Events are pushed note by note, so they must be put in time order. The stable sort keeps
        // the pushed order at equal positions: with notes 0 to 1 and 1 to 2, the first note's off
        // stays ahead of the second note's on.
        std::stable_sort(evs.begin(), evs.end(),
                         [](const MidiEvent& a, const MidiEvent& b) { return a.me_Quarters < b.me_Quarters; });
        const auto bytes = static_cast<int32_t>(evs.size() * sizeof(MidiEvent));
        m->pi_MidiEvents = static_cast<uint8_t*>(MyGlobalAlloc(bytes, 17));
        std::memcpy(m->pi_MidiEvents, evs.data(), static_cast<size_t>(bytes));
        // The size is kept in bytes, not events: two notes give four events and 4 *
        // sizeof(MidiEvent).
        m->pi_MidiEventBytes = bytes;
        object = CreatePlayListEntry("m", 1, PLE_OBJECT);
        object->ple_Source = m;
        // Object length and source length are equal and the stretch is 1, so a quarter in the
        // source is a quarter in the arrangement.
        object->ple_EndZeit = object->ple_SourceEnd = 480000;
        object->ple_Stretch = 1.0f;
        SampleInfo* t = HeadOf<SampleInfo>(&vip->pi_TrackList);
        AddTail(&t->si_ObjectList, &object->node, &t->si_Objects);
        // Attaching comes before asking for the session, which is then filled with the project and
        // object.
        MidiEditorAttach(true);
        context = MidiEditorGetSession();
        MidiEditorFillSession(context, vip, object, 0, false);
        manager = std::make_unique<TestManager>();
        manager->context = context;
        manager->InitFromSettings(nullptr);
        model = std::make_unique<CMatrixEditorData>();
        model->Attach(&manager->buffer, &manager->quantize, manager.get());
        // Loads the working copy from the session's array. A failed ASSERT returns from the
        // function it stands in, which is why Open has to return void.
        ASSERT_EQ(manager->buffer.Load(context->eventArray, context->eventBytes, nullptr, 1000.0, context->originBeats,
                                       16.0, context->timeScale),
                  1);
        // Loading fills the buffer; this call over the whole index range, 0 to 1 for a single
        // note, lets the model build its rows from it.
        model->OnEventsChanged(0, manager->buffer.Count() - 1, 1);
    }
    // Compares with a tolerance because starts come out of floating-point sums such as 0.95 + 0.3.
    // Gives null when the row has no such note. The tests look notes up again after EndTouch
    // instead of keeping pointers from before it.
    MidiNote* NoteAt(int32_t row, double start) {
        for (MidiNote* n : model->Row(row))
            if (std::abs(n->start - start) < 1e-9) return n;
        return nullptr;
    }
    qortest::ScratchDir dir;
    // Initialised from `dir`, so it must stay declared after it: members are built in declaration
    // order.
    std::string folder = plat::os::ToWindowsPath(dir.Path()) + "\\";
    ProjektInfo* vip = nullptr;
    PlayListEntry* object = nullptr;
    MidiEditorSession* context = nullptr;
    std::unique_ptr<TestManager> manager;
    std::unique_ptr<CMatrixEditorData> model;
};

TEST_F(NoteModelTest, NestedStateChangesNotifyOnceAndNewNoteValuesAreKept) {
    Open({{0, 1, 60, 100}});
    MaskListener l;
    manager->AddFilterListener(&l);
    manager->BeginStateChange(2);
    // The second begin nests inside the first. The inner end stays silent, and the outer one
    // reports both masks joined: 2 | 64 = 66.
    manager->BeginStateChange(64);
    manager->EndStateChange();
    EXPECT_TRUE(l.masks.empty());
    manager->EndStateChange();
    EXPECT_EQ(l.masks, (std::vector<uint32_t>{66}));
    // New note channels are clamped to 0..15, so 20 becomes 15 and -3 becomes 0.
    manager->SetNewNoteChannel(20);
    EXPECT_EQ(manager->newChannel, 15);
    manager->SetNewNoteChannel(-3);
    EXPECT_EQ(manager->newChannel, 0);
    // One history entry per finished edit group.
    manager->BeginEdit();
    manager->BeginEdit();
    // The edit is marked inside the inner group, yet the snapshot waits for the outer EndEdit.
    manager->MarkEdited();
    manager->EndEdit();
    EXPECT_EQ(manager->snapshots, 0);
    manager->EndEdit();
    EXPECT_EQ(manager->snapshots, 1);
    // Clicked notes are not played while bit 0x10 is set.
    GetMidiEditorPrefs().MidiEditorFlags |= MEF_NO_CLICK_PLAY;
    std::vector<MidiNote> notes(1);
    // With the flag set nothing is previewed, and the caller's list keeps its one note.
    manager->PlayNotes(notes);
    EXPECT_TRUE(manager->previewed.empty());
    EXPECT_EQ(notes.size(), 1u);
}

TEST_F(NoteModelTest, EditingTheSharedGmMapCopiesItOnceForTheTrack) {
    Open({{0, 1, 36, 100}});
    DrumMap* gm = FindDrumMap(vip, 1);
    // The shared bit is what makes the next view change copy the map instead of altering it for
    // every user of it.
    gm->flags |= kDrumMapShared;
    SampleInfo* track = HeadOf<SampleInfo>(&vip->pi_TrackList);
    SetTrackDrumMapId(track, 1);
    manager->SetDrumMap(gm, false);
    // The begin and end pair triggers the copy. Afterwards the manager and the track both point to
    // the new map, its originId names map 1, its shared bit is off and its two low flag bits are
    // set.
    manager->BeginViewChange(1);
    manager->EndViewChange(0);
    ASSERT_EQ(DrumMapsOf(vip).size(), 2u);
    DrumMap* copy = manager->drumMap;
    ASSERT_NE(copy, gm);
    EXPECT_EQ(TrackDrumMapId(track), copy->id);
    EXPECT_EQ(copy->originId, 1u);
    EXPECT_EQ(copy->flags & kDrumMapShared, 0u);
    EXPECT_EQ(copy->flags & 3u, 3u);
    EXPECT_EQ(manager->mode, 1);
    // The manager now holds the unshared copy, so a further change works on it directly and the
    // count stays at 2.
    manager->BeginViewChange(4);
    manager->EndViewChange(0);
    EXPECT_EQ(DrumMapsOf(vip).size(), 2u);  // no second copy
}

TEST_F(NoteModelTest, GridMovesResizesAndTranspositionPastTheEdge) {
    // The starts are off the sixteenth grid of 0.25 on purpose, so snapping shows. The third note
    // sits one row below the top, ready for the transposition part.
    Open({{0.95, 1.2, 60, 100}, {2.1, 2.3, 62, 90}, {3.0, 3.25, 126, 80}});
    // The current note snaps by 0.3; the other selected note moves by exactly 0.3.
    model->BeginTouch(0, 127);
    MidiNote* a = NoteAt(60, 0.95);
    MidiNote* b = NoteAt(62, 2.1);
    ASSERT_TRUE(a && b);
    model->SelectNote(a);
    model->SelectNote(b);
    // The current note decides the snapping. 0.95 + 0.28 = 1.23 goes to the line at 1.25, a shift
    // of 0.3, and the other note takes that shift, landing off the grid at 2.4.
    model->SetCurrentNote(a);
    model->MoveSelection(0.28);
    model->EndTouch();
    MidiNote* a2 = NoteAt(60, 1.25);
    MidiNote* b2 = NoteAt(62, 2.4);
    ASSERT_TRUE(a2 && b2);
    // Moving keeps the lengths: 1.2 + 0.3 = 1.5 and 2.3 + 0.3 = 2.6.
    EXPECT_NEAR(a2->end, 1.5, 1e-9);
    EXPECT_NEAR(b2->end, 2.6, 1e-9);
    // Resizing ends 0.0002 before a sixteenth line, never shorter than a sixteenth less that.
    model->BeginTouch(0, 127);
    // Both notes are still selected from the move; without clearing, the resize would reach the
    // second one too.
    model->ClearSelection(true);
    model->SelectNote(NoteAt(60, 1.25));
    // 1.5 + 0.3 = 1.8 snaps to the line at 1.75, and taking off 0.0002 gives 1.7498.
    model->ResizeSelection(0.3);
    model->EndTouch();
    EXPECT_NEAR(NoteAt(60, 1.25)->end, 1.7498, 1e-9);
    model->BeginTouch(0, 127);
    // The selection has survived EndTouch, so the same note is resized. 1.7498 - 1.0 would lie
    // before its start at 1.25, so the minimum length of 0.25 - 0.0002 applies.
    model->ResizeSelection(-1.0);
    model->EndTouch();
    EXPECT_NEAR(NoteAt(60, 1.25)->end, 1.25 + 0.2498, 1e-9);
    // Above row 127 the base pitch keeps counting and the note comes back in step.
    model->BeginTouch(0, 127);
    MidiNote* high = NoteAt(126, 3.0);
    ASSERT_NE(high, nullptr);
    // 126 + 3 = 129 stays in basePitch while the shown pitch stops at 127. The next steps of -2
    // and -1 give 127 and 126. Counting from the clamped pitch instead would end at 124.
    model->TransposeNote(high, 3);
    EXPECT_EQ(high->pitch, 127);
    EXPECT_EQ(high->basePitch, 129);
    model->TransposeNote(high, -2);
    EXPECT_EQ(high->pitch, 127);
    EXPECT_EQ(high->basePitch, 127);
    model->TransposeNote(high, -1);
    EXPECT_EQ(high->pitch, 126);
    model->EndTouch();
    // The project holds paired events after each touch.
    CMidiBuffer& buf = manager->buffer;
    for (int32_t i = 0; i < buf.Count(); ++i)
        if ((buf.GetStatus(i) & 0xF0) == 0x90) EXPECT_GE(buf.FindPartner(i), 0) << i;
    // Read through the session rather than the buffer, which shows that the touch reached the
    // project: three notes with two events each.
    EXPECT_EQ(*context->eventBytes, 6 * kMidiEventBytes);
}

TEST_F(NoteModelTest, DrawnNotesAndPropertiesAreWrittenAsEvents) {
    Open({{0, 1, 60, 100}});
    model->BeginTouch(0, 127);
    // The checks below show where the values go: channel 3 turns status 0x90 into 0x93, 40 becomes
    // the second data byte of the note-off, and 2 is the source track.
    MidiNote* n = model->AddNote(2.0, 2.5, 64, 3, 90, 40, 2, true);
    model->SetCurrentNote(n);
    model->EndTouch();
    CMidiBuffer& buf = manager->buffer;
    ASSERT_EQ(buf.Count(), 4);
    MidiNote* drawn = NoteAt(64, 2.0);
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(buf.GetStatus(drawn->noteOn), 0x93);
    EXPECT_EQ(buf.GetData2(drawn->noteOff), 40);
    EXPECT_EQ(buf.GetSourceTrack(drawn->noteOn), 2);
    // The current note is carried over the rewrite of the events, so the model still names the
    // drawn note.
    EXPECT_EQ(model->GetCurrentNote(), drawn);
    // Velocity 0 gives 1, release -5 gives 0.
    model->BeginTouch(0, 127);
    // Property 5 sets the velocity and 6 the release velocity. Their lower limits differ because
    // MIDI reads a note-on with velocity 0 as a note-off, while a release velocity of 0 is valid.
    model->SetSelectionProperty(5, 0, 0);
    model->SetSelectionProperty(6, -5, 0);
    model->EndTouch();
    drawn = NoteAt(64, 2.0);
    EXPECT_EQ(drawn->velocity, 1);
    EXPECT_EQ(drawn->releaseVelocity, 0);
    // A note-on with velocity 0 is never a note.
    EXPECT_EQ(model->Row(60).size(), 1u);
    // The note in row 60 is not selected; if it were, the lowest row would be 60.
    EXPECT_EQ(model->GetSelectionLowRow(), 64);
}

}  // namespace notemodel_test

namespace notemodel_test {

TEST_F(NoteModelTest, PatternsPaintAcrossRepetitionsAndComeFromTheSelection) {
    Open({{0, 1, 60, 100}});
    NotePattern defaults;
    ASSERT_EQ(defaults.rows.size(), 7u);
    EXPECT_EQ(defaults.rows[6].size(), 32u);
    EXPECT_EQ(defaults.rows[6][1].velocity, 50);
    EXPECT_DOUBLE_EQ(defaults.length, 8.0);
    NotePattern steps;
    // The asked length of 1.0 would overlap the next step, so it becomes 0.5 - 0.0002 = 0.4998.
    // Four steps of 0.5 make a pattern 2.0 long.
    MakeStepPattern(&steps, 0.5, 1.0, 4);  // the length is kept below the step
    ASSERT_EQ(steps.rows.size(), 1u);
    ASSERT_EQ(steps.rows[0].size(), 4u);
    EXPECT_NEAR(steps.rows[0][1].end - steps.rows[0][1].start, 0.4998, 1e-12);
    EXPECT_DOUBLE_EQ(steps.length, 2.0);
    std::vector<MidiNote> preview;
    model->BeginTouch(0, 127);
    // Repetitions begin at 4.0 and 6.0, and the eight steps run from 4.0 to 7.5. The preview
    // receives just the last one, the step nearest before 7.9.
    model->PaintPattern(4.0, 7.9, 70, steps, 4.0, &preview, -1);
    model->EndTouch();
    EXPECT_EQ(model->Row(70).size(), 8u);  // two repetitions of four
    ASSERT_EQ(preview.size(), 1u);
    EXPECT_NEAR(preview[0].start, 7.5, 1e-9);
    // The painted notes back into a pattern: one row, the span rounded up to the grid.
    NotePattern back;
    // The painted notes are the selection here. The last ends at 7.5 + 0.4998 = 7.9998, a span of
    // 3.9998 that rounds up to 4.0. The old note in row 60 stays out, hence one row.
    model->PatternFromSelection(&back);
    ASSERT_EQ(back.rows.size(), 1u);
    EXPECT_EQ(back.rows[0].size(), 8u);
    EXPECT_NEAR(back.length, 4.0, 1e-9);
}

}  // namespace notemodel_test

namespace notemodel_test {

TEST_F(NoteModelTest, CutAndPasteGoThroughTheEditorAtThePlayPosition) {
    Open({{0, 1, 60, 100}, {2, 3, 62, 90}});
    CMidiBuffer& b = manager->buffer;
    // Events 0 and 1 are the on and off of the first note; after the cut, the second note's events
    // move down to index 0.
    b.Select(0, true);
    b.Select(1, true);
    EditorCutEvents(*manager);
    ASSERT_EQ(b.Count(), 2);
    EXPECT_EQ(b.GetData1(0), 62);
    // 96000 / 24000 = 4. Left and right are equal, so the range is just a position.
    vip->pi_RangeInfo.ri_Left = vip->pi_RangeInfo.ri_Right = 96000;  // quarter note 4 at 120 BPM
    EditorPasteEvents(*manager);
    ASSERT_EQ(b.Count(), 4);
    const int32_t at = b.FindEventAt(4.0);
    ASSERT_GE(at, 0);
    EXPECT_DOUBLE_EQ(b.GetPosition(at), 4.0);
    EXPECT_EQ(b.GetStatus(at), 0x90);
    EXPECT_EQ(b.GetData1(at), 60);
    // The remaining note ends at 3, so no other event falls between the pasted pair, and its
    // length of one quarter is kept.
    EXPECT_EQ(b.FindPartner(at), at + 1);
    EXPECT_DOUBLE_EQ(b.GetPosition(at + 1), 5.0);
}

// The current event's two records come from its note, the current side first; an event
// outside a note comes alone; nothing current gives nothing.
TEST_F(NoteModelTest, TheCurrentNotesEventsComeCurrentSideFirst) {
    Open({{1, 2.5, 60, 100}});
    CMidiBuffer& b = manager->buffer;
    MidiEvent first{}, second{};
    // -1 means that no event is current.
    b.SetCurrentEvent(-1);
    EXPECT_FALSE(model->GetCurrentNoteEvents(&first, &second));
    struct Case {
        int32_t current;
        uint8_t status1, status2;
        double at1, at2;
    };
    const int32_t on = b.FindEventAt(1.0);
    ASSERT_GE(on, 0);
    const int32_t off = b.FindPartner(on);
    for (const Case& k : {Case{on, 0x90, 0x80, 1.0, 2.5}, Case{off, 0x80, 0x90, 2.5, 1.0}}) {
        b.SetCurrentEvent(k.current);
        ASSERT_TRUE(model->GetCurrentNoteEvents(&first, &second)) << k.current;
        EXPECT_EQ(first.me_Status, k.status1);
        EXPECT_EQ(second.me_Status, k.status2);
        EXPECT_EQ(first.me_Data1, 60);
        EXPECT_EQ(second.me_Data1, 60);
        // The velocities follow the side, not the order: 100 belongs to the note-on and 64 to the
        // note-off, whichever comes first.
        EXPECT_EQ((k.status1 == 0x90 ? first : second).me_Data2, 100);
        EXPECT_EQ((k.status1 == 0x80 ? first : second).me_Data2, 64);
        EXPECT_DOUBLE_EQ(GetEventPosition(context, &first, 4), b.GetPosition(k.current));
        // The sign of the difference proves the order: 1.0 - 2.5 = -1.5 with the note-on current,
        // and +1.5 with the note-off current.
        EXPECT_DOUBLE_EQ(GetEventPosition(context, &first, 4) - GetEventPosition(context, &second, 4), k.at1 - k.at2);
    }
    // Pasting a list of notes moves its earliest start to the position.
    std::vector<MidiNote> copies;
    // The loop left the note-off current, and the model still finds the whole note from it.
    model->SelectNote(model->GetCurrentNote());
    model->CopySelectionTo(copies);
    ASSERT_EQ(copies.size(), 1u);
    // The start moves from 1.0 to 6.0 and the length of 1.5 is kept, so the partner lies at 7.5.
    model->PasteNotes(copies, copies[0].start, 60, 60, 6.0, false);
    const int32_t pasted = b.FindEventAt(6.0);
    ASSERT_GE(pasted, 0);
    EXPECT_EQ(b.GetStatus(pasted), 0x90);
    EXPECT_DOUBLE_EQ(b.GetPosition(b.FindPartner(pasted)), 7.5);
}

}  // namespace notemodel_test

namespace notemodel_test {

TEST_F(NoteModelTest, NeighboursAndSelectionsSkipHiddenNotes) {
    Open({{0, 0.5, 60, 100}, {1, 1.5, 64, 90}, {2, 2.5, 67, 80}});
    MidiNote* a = NoteAt(60, 0);
    MidiNote* b = NoteAt(64, 1);
    MidiNote* c = NoteAt(67, 2);
    ASSERT_TRUE(a && b && c);
    // Neighbours follow start time across rows, here 60, 64 and 67; before the first note there is
    // none.
    EXPECT_EQ(model->NextNote(a), b);
    EXPECT_EQ(model->PreviousNote(c), b);
    EXPECT_EQ(model->PreviousNote(a), nullptr);
    manager->hiddenChannels = 0;
    model->SelectNote(a);
    model->SelectNote(b);
    model->SelectNote(c);
    model->KeepSelection();
    // Bit 4 is the mark left by KeepSelection. Without it the note can be deselected again,
    // whereas the first note, which also ends before 1.6, stays selected by its mark.
    b->flags &= ~4u;
    model->DeselectOutside(0, 127, 1.6, 9.0);  // b ends before the span; a is kept
    EXPECT_EQ(model->Selection().size(), 2u);
    EXPECT_TRUE(a->flags & 1);
    EXPECT_FALSE(b->flags & 1);
    // 1.2 lies between the note's start at 1 and end at 1.5. Losing the selection does not hide
    // it.
    EXPECT_EQ(model->FindNoteAt(1.2, 64, 0, true), b);
    manager->trackFilter = 3;  // b's source track is 0: filtered out
    EXPECT_EQ(model->FindNoteAt(1.2, 64, 0, true), nullptr);
    // The last argument decides whether the track filter counts; with false the filtered note is
    // found.
    EXPECT_EQ(model->FindNoteAt(1.2, 64, 0, false), b);
}

}  // namespace notemodel_test
