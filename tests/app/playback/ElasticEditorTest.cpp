// The elastic editor's model on real projects: sox-made objects loaded into the
// edit tree by track and selection, curves written back and read again, the
// tempo coupling of resampled objects, the object and slice operations, and the
// pitch analysis of a sine with its reference curve and cancel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/core/AudioParameter.h"
#include "AudioEffects/chains/ObjectTempoPitch.h"
#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "app/EffectPlaySupport.h"
#include "app/wiring/effects/ElasticWiring.h"
#include "app/wiring/EngineWiring.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/samples/PageCache.h"
#include "engine/projects/Projekt.h"
#include "engine/signal/RubbBandObject.h"
#include "fxdialogs/elastic/ElasticOperations.h"
#include "fxdialogs/elastic/PS_Freehand.h"
#include "fxdialogs/elastic/PitchDetection.h"
#include "fxdialogs/elastic/PitchDetectionDialog.h"
#include "DSP/stretch/beat/TempoWizardAnalysis.h"
#include "ScreenshotSupport.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/backend/Harness.h"
#include "platform/os/files/Path.h"
#include "platform/win/windows/Backend.h"
#include "platform/win/windows/Messages.h"

namespace elastic_editor {

// One second in samples. Both the sox source and the EDL use this rate, so the tests also use it
// directly as the arrangement position 1 s.
constexpr int32_t kRate = 44100;

// A project of `tracks` (each a list of arrangement start / end pairs in
// seconds) over one sox sine of 6 s at `hz`; every object is selected.
class ElasticEditorFixture : public ::testing::Test {
protected:
    // Goes the whole way from a sox file through an EDL text to an imported project, then attaches
    // the editor without loading anything into it. The objects are collected track by track: with
    // {{0,1},{1,2}},{{0,1}} the third one, objects[2], lies on the second track. They are appended
    // without clearing, so a test calls this once.
    void Build(const std::vector<std::vector<std::pair<double, double>>>& tracks, double hz = 440.0) {
        // The echoed exit status is the only output of a good run. Since error output is merged
        // in, a message from sox fails the comparison as well as a nonzero status.
        ASSERT_EQ(qortest::Shell("sox -n -r 44100 -c 2 -b 16 '" + dir.File("in.wav") + "' synth 6 sine " +
                                 std::to_string(hz) + " vol 0.5 2>&1; echo $?"),
                  "0\n");
        InstallEngineServices();
        ASSERT_EQ(CreateGlobalInfo(), 1);
        std::string edl = "TRUV EDL File Format Version 1.20\nSample Rate: 44100\nSource Table Entries:\n\"" +
                          plat::os::ToWindowsPath(dir.File("in.wav")) + "\"\n";
        for (size_t t = 0; t < tracks.size(); ++t) {
            edl += "Track " + std::to_string(t + 1) + " \"T" + std::to_string(t + 1) + "\"\n";
            for (auto [a, b] : tracks[t]) {
                const int32_t s = static_cast<int32_t>(a * kRate), e = static_cast<int32_t>(b * kRate);
                // An object from 1 s to 2 s on the first track gives "1 1 44100 88200 0 44100 0".
                // The leading 1 is the single entry of the source table.
                edl += "1 " + std::to_string(t + 1) + " " + std::to_string(s) + " " + std::to_string(e) + " 0 " +
                       std::to_string(e - s) + " 0\n";
            }
        }
        qortest::WriteTextFile(dir.File("in.edl"), edl);
        pi = qortest::ImportEdlProject(dir.File("in.edl"), "fx");
        ASSERT_NE(pi, nullptr);
        for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
            for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
                // LoadEditorObjects takes selected objects only; without this flag the tree would
                // stay empty.
                o->ple_Flags |= PLE_SELECTED;
                objects.push_back(o);
            }
        // The editor builds its tree inside this control, which is where Entry() looks, so the
        // pointer must be set before the first load.
        ed.control = &control;
        // The same low and high bounds that GetDefaultPitchRange returns.
        control.limits[1] = -66.0f, control.limits[3] = 58.0f;
    }
    // Released in the reverse order of creation: the project goes while the pages and the global
    // info still exist. The pointer is null if Build stopped before the import.
    void TearDown() override {
        if (pi) DeleteProjekt(pi);
        FreeAllPages();
        FreeGlobalInfo();
    }
    // Walks the siblings of a track group, index 0 being its first object. The result is null for
    // a missing group and for an index past the last entry. Tests look an entry up again after a
    // reload or a restored snapshot instead of keeping the old pointer.
    PitchNode* Entry(int32_t group, int32_t index) {
        PitchNode* g = control.tree.GroupAt(group);
        PitchNode* e = g ? g->head : nullptr;
        while (e && index-- > 0) e = e->next;
        return e;
    }
    qortest::ScratchDir dir;
    qortest::CrashLogCapture log;
    ProjektInfo* pi = nullptr;
    std::vector<PlayListEntry*> objects;
    PS_Freehand control;
    ElasticEditor ed;
};

// Flattens a curve, whose children are segments and whose grandchildren are points, into one list
// in tree order. Segment borders are lost, so tests that care about them check childCount as well.
// A null curve gives an empty list.
std::vector<std::pair<int32_t, float>> TreePoints(PitchNode* curve) {
    std::vector<std::pair<int32_t, float>> v;
    for (PitchNode* s = curve ? curve->head : nullptr; s; s = s->next)
        for (PitchNode* p = s->head; p; p = p->next) v.emplace_back(p->x, p->y);
    return v;
}

// Changes the values only; positions and segments stay. No changed flag is set, so a test that
// wants the curve written back must mark the entry itself. The curve must not be null.
void SetFlat(PitchNode* curve, float value) {
    for (PitchNode* s = curve->head; s; s = s->next)
        for (PitchNode* p = s->head; p; p = p->next) p->y = value;
}

}  // namespace elastic_editor

using elastic_editor::ElasticEditorFixture;

TEST_F(ElasticEditorFixture, SelectedObjectsFormOneGroupPerTrackWithAlternatingCurves) {
    Build({{{0, 1}, {1, 2}}, {{0, 2}}});
    objects[1]->ple_Flags &= ~PLE_SELECTED;
    objects[1]->ple_Flags |= PLE_SELECTED;
    LoadEditorObjects(ed, pi, 0);
    // Loading makes the first group current; the empty tree further down has -1 instead.
    EXPECT_EQ(ed.currentGroup, 0);
    ASSERT_EQ(CountTrackGroups(ed), 2);
    EXPECT_EQ(TrackGroupName(ed, 1), "T2");
    ASSERT_NE(Entry(0, 1), nullptr);
    // The alternation runs within a group and starts again at 0 for the next track.
    EXPECT_EQ(Entry(0, 0)->displayCurve, 0);
    EXPECT_EQ(Entry(0, 1)->displayCurve, 1);
    EXPECT_EQ(Entry(1, 0)->displayCurve, 0);
    // The extent is in arrangement samples: the object plays its source from 0 but starts at 1 s.
    EXPECT_EQ(Entry(0, 1)->extent.left, elastic_editor::kRate);
    // A project without a selected object gives an empty tree.
    for (PlayListEntry* o : objects) o->ple_Flags &= ~PLE_SELECTED;
    // A second editor with its own control, so the empty result cannot come from, or disturb, the
    // tree loaded above.
    ElasticEditor other;
    PS_Freehand otherControl;
    other.control = &otherControl;
    LoadEditorObjects(other, pi, 0);
    EXPECT_EQ(other.currentGroup, -1);
    EXPECT_EQ(CountTrackGroups(other), 0);
}

// Stored curves as they come from a file: points out of order are put one sample
// after the point before, values beyond +-64 semitones are clamped; an object in
// direct mode without its curves gets flat zero curves and leaves direct mode.
TEST_F(ElasticEditorFixture, StoredCurvesLoadOrderedAndClampedAndMissingOnesLeaveDirectMode) {
    Build({{{0, 1}, {1, 2}}});
    RubberBand* shift = FindObjectCurve(objects[0], kShiftCurveId, 1);
    ASSERT_NE(shift, nullptr);
    // The stored curve holds encoded values, the tree holds semitones: this one has to come back
    // as exactly 3.
    AddRubberBandPoint(shift, 1000, static_cast<float>(EncodeSemitones(3.0f)), 0);
    AddRubberBandPoint(shift, 900, 20000.0f, 0);  // before the point ahead of it, and beyond +64
    AddRubberBandPoint(shift, 2000, -20000.0f, 0);
    CAudioEffect* fx = GetObjectPitchEffect(objects[1], true);
    ASSERT_NE(fx, nullptr);
    // Direct mode is switched on although this object has neither a reference nor an edit curve,
    // which is the state the load has to repair.
    fx->SetParameterValue(kEpDirectMode, 3.0f, false, true);
    LoadEditorObjects(ed, pi, 0);
    // The point at 900 follows the one at 1000 and so lands on 1001, its value cut to 64. The
    // point at 2000 is already behind 1001 and keeps its place; only its value is cut, to -64.
    const std::vector<std::pair<int32_t, float>> expected = {{1000, 3.0f}, {1001, 64.0f}, {2000, -64.0f}};
    EXPECT_EQ(elastic_editor::TreePoints(FirstCurveOfKind(Entry(0, 0), kCurveEdit)), expected);
    PitchNode* e = Entry(0, 1);
    ASSERT_NE(e, nullptr);
    EXPECT_FALSE(e->entryFlags & kEfDirect);
    EXPECT_FALSE(e->entryFlags & kEfDetected);
    EXPECT_FALSE(control.tree.GroupAt(0)->groupFlags & kGfDirect);
    // Leaving direct mode is written back to the effect, 3 becoming 2, and not just dropped from
    // the entry and group flags.
    EXPECT_EQ(fx->GetParameterValue(kEpDirectMode), 2.0f);
    for (int32_t kind : {kCurveReference, kCurveEdit}) {
        SCOPED_TRACE(kind);
        // A filled-in curve has just two points, one at each edge of the object's extent.
        const std::vector<std::pair<int32_t, float>> flat = {{e->extent.left, 0.0f}, {e->extent.right, 0.0f}};
        EXPECT_EQ(elastic_editor::TreePoints(FirstCurveOfKind(e, kind)), flat);
    }
}

TEST_F(ElasticEditorFixture, WrittenCurvesCarryHoldPointsAndReadBackIdentically) {
    Build({{{0, 2}}});
    LoadEditorObjects(ed, pi, 0);
    PitchNode* e = Entry(0, 0);
    ASSERT_NE(e, nullptr);
    SetObjectAlgorithm(ed, objects[0], e, 2, true);  // Standard: the tempo stays
    PitchEditTree& t = control.tree;
    PitchNode* edit = FirstCurveOfKind(e, kCurveEdit);
    while (edit->head) t.ReleaseNode(edit->head);
    PitchNode* a = t.AddChildTail(edit);
    a->segFlags = 0;
    t.AppendPoint(a, 1000, 3.0f, kPfFirst);
    t.AppendPoint(a, 5000, 2.0f, kPfLast);
    PitchNode* b = t.AddChildTail(edit);
    b->segFlags = kSfSelected;
    t.AppendPoint(b, 5000, -2.0f, kPfFirst);  // the same source position as the end of a
    t.AppendPoint(b, 9000, -1.5f, kPfLast);
    // Taken before writing, as the reference for the reload at the end.
    const auto before = elastic_editor::TreePoints(edit);
    // The nodes were edited directly, past the editor's own operations, so the change is marked by
    // hand before OnCurvesChanged writes it.
    e->entryFlags |= kEfEditChanged;
    OnCurvesChanged(ed, 0x101);
    std::vector<int32_t> flags;
    for (RubberListEntry* p = HeadOf<RubberListEntry>(&FindObjectCurve(objects[0], 4, 0)->rb_Points); p; p = NextOf(p))
        flags.push_back(p->rle_Shape);
    // Four tree points become five stored ones: a hold point is added in front. The second segment
    // starts where the first ends, at 5000, and its first point carries kCpMoved. The comparison
    // after the reload shows that the hold point does not turn up in the tree and that the moved
    // point is back at 5000.
    const std::vector<int32_t> expected = {kCpFirst | kCpHold, kCpFirst, kCpLast,
                                           kCpFirst | kCpSelected | kCpMoved, kCpLast};
    EXPECT_EQ(flags, expected);
    // With algorithm 2 the mean shift does not act on the tempo; under Resample it would.
    EXPECT_NEAR(GetObjectTempoFactor(objects[0], kTpfAllTempoPitch), 1.0f, 1e-6f);
    LoadEditorObjects(ed, pi, 1);
    EXPECT_EQ(elastic_editor::TreePoints(FirstCurveOfKind(Entry(0, 0), kCurveEdit)), before);
}

TEST_F(ElasticEditorFixture, ResampledObjectsFollowTheMeanShiftAndLaterObjectsMove) {
    Build({{{0, 1}, {1, 2}}, {{0, 1}}});
    LoadEditorObjects(ed, pi, 0);
    PitchNode* e = Entry(0, 0);
    ASSERT_EQ(e->algorithm, 0);
    // Resampling ties pitch to tempo: 24 semitones are two octaves, so the expected factor is
    // 2^(24/12) = 4.
    elastic_editor::SetFlat(FirstCurveOfKind(e, kCurveEdit), 24.0f);
    e->entryFlags |= kEfEditChanged;
    OnCurvesChanged(ed, 0x101);
    EXPECT_NEAR(GetObjectTempoFactor(objects[0], kTpfAllTempoPitch), 4.0f, 1e-5f);
    EXPECT_EQ(ed.refreshPending, 1);
    // Negative, since the object gets shorter: at factor 4 one second ends near 11025, which makes
    // this about -33075 and puts the next object at about 11025.
    const int32_t shrink = objects[0]->ple_EndZeit - elastic_editor::kRate;
    EXPECT_EQ(objects[1]->ple_StartZeit, elastic_editor::kRate + shrink);  // the next object follows the end
    EXPECT_EQ(objects[2]->ple_StartZeit, 0);                // another track stays
    // Switched away and back to Resample, the shift limits the factor to 2.
    SetObjectAlgorithm(ed, objects[0], e, 2, true);
    EXPECT_NEAR(GetObjectTempoFactor(objects[0], kTpfAllTempoPitch), 1.0f, 1e-5f);
    // The curve still holds 24 semitones, yet the factor is now 2 and not the 4 that writing the
    // curve gave.
    SetObjectAlgorithm(ed, objects[0], e, 0, true);
    EXPECT_NEAR(GetObjectTempoFactor(objects[0], kTpfAllTempoPitch), 2.0f, 1e-5f);
    EXPECT_EQ(ObjectAlgorithmFromStretch(objects[0]), 0);
    // The index passed in is not always the number read back: 6 is reported as 1.
    SetObjectAlgorithm(ed, objects[0], e, 6, true);
    EXPECT_EQ(ObjectAlgorithmFromStretch(objects[0]), 1);
}

// An object's algorithm changed outside the editor is read back into its entry;
// a switch to or from Resample asks for a refresh.
TEST_F(ElasticEditorFixture, AnAlgorithmChangedOutsideIsReadBack) {
    Build({{{0, 1}}});
    LoadEditorObjects(ed, pi, 0);
    PitchNode* e = Entry(0, 0);
    ASSERT_EQ(e->algorithm, 0);
    // index is set on the object from outside, mode is passed to the reread; algorithm and refresh
    // are what the entry and the editor must show afterwards.
    struct Case {
        int32_t index, mode, algorithm, refresh;
    };
    // The cases depend on their order, as each starts from the algorithm the one before left in
    // the entry. It goes from 0 to 3 with a refresh, then to 2 without one. Modes 4 and 1 keep it
    // at 2 although the object is set to 0, and mode 1 still asks for a refresh. Mode 0 then takes
    // over the 0 with a refresh.
    for (const Case& c : {Case{3, 0, 3, 1}, Case{2, 0, 2, 0}, Case{0, 4, 2, 0}, Case{0, 1, 2, 1}, Case{0, 0, 0, 1}}) {
        SCOPED_TRACE(c.index * 10 + c.mode);
        const int32_t shown = e->algorithm;
        SetObjectAlgorithm(ed, objects[0], nullptr, c.index, true);  // as another dialog sets it
        // The entry gets its old value back in case setting the object's algorithm changed it;
        // otherwise the reread would find no difference.
        e->algorithm = shown;
        // Cleared after the set call, so that only a request made by the reread itself is counted.
        ed.refreshPending = 0;
        RereadObjectAlgorithm(ed, objects[0], c.mode);
        EXPECT_EQ(e->algorithm, c.algorithm);
        EXPECT_EQ(ed.refreshPending, c.refresh);
    }
}

TEST_F(ElasticEditorFixture, ResetFlattensTheShiftOrBothCurves) {
    Build({{{0, 1}}});
    LoadEditorObjects(ed, pi, 0);
    PitchNode* e = Entry(0, 0);
    // The two curves get different values, 3 and 5, so the checks can tell which of them a reset
    // touched.
    elastic_editor::SetFlat(FirstCurveOfKind(e, kCurveEdit), 3.0f);
    elastic_editor::SetFlat(FirstCurveOfKind(e, kCurveReference), 5.0f);
    e->entryFlags |= kEfDetected;
    ApplyObjectOperation(ed, 1, 0.0f, true);
    for (auto [x, y] : elastic_editor::TreePoints(FirstCurveOfKind(e, kCurveEdit))) EXPECT_EQ(y, 0.0f) << x;
    for (auto [x, y] : elastic_editor::TreePoints(FirstCurveOfKind(e, kCurveReference))) EXPECT_EQ(y, 5.0f) << x;
    EXPECT_TRUE(e->entryFlags & kEfDetected);
    // With 1.0f the reference is flattened too. It then no longer shows a detected pitch, so
    // kEfDetected goes and the reference is marked as changed.
    ApplyObjectOperation(ed, 1, 1.0f, false);
    for (auto [x, y] : elastic_editor::TreePoints(FirstCurveOfKind(e, kCurveReference))) EXPECT_EQ(y, 0.0f) << x;
    EXPECT_FALSE(e->entryFlags & kEfDetected);
    EXPECT_TRUE(e->entryFlags & kEfReferenceChanged);
}

TEST_F(ElasticEditorFixture, ToneQuantizationCentresSegmentsOnAllowedTones) {
    Build({{{0, 1}, {1, 2}, {2, 3}}});
    LoadEditorObjects(ed, pi, 0);
    struct Case {
        float value;
        int32_t excluded;
        float expected;
    };
    // The table index is the tone plus 64, and -1 excludes nothing. The value is rounded first,
    // and if that tone is excluded the next one below is taken: 0.3 rounds to 0, and with index 64
    // excluded goes to -1 although 1 is nearer. Likewise 0.6 rounds to 1 and, with 65 excluded,
    // falls to 0.
    for (const Case& c : {Case{0.3f, -1, 0.0f}, Case{-1.7f, -1, -2.0f}, Case{0.3f, 64, -1.0f}, Case{0.6f, 65, 0.0f}, Case{0.6f, -1, 1.0f}}) {
        SCOPED_TRACE(c.value);
        // The control outlives each case, so an exclusion from the case before would still apply.
        std::fill(std::begin(control.toneExcluded), std::end(control.toneExcluded), 0);
        if (c.excluded >= 0) control.toneExcluded[c.excluded] = 1;
        PitchNode* edit = FirstCurveOfKind(Entry(0, 0), kCurveEdit);
        elastic_editor::SetFlat(edit, c.value);
        edit->head->segFlags |= kSfSelected;
        ApplySliceOperation(ed, 20, -1);
        for (auto [x, y] : elastic_editor::TreePoints(edit)) EXPECT_NEAR(y, c.expected, 1e-5f) << x;
    }
    // The common tune time of three objects with 0.01, 0.01 and 0.02 is none.
    const float times[] = {0.01f, 0.01f, 0.02f};
    for (int i = 0; i < 3; ++i) GetObjectPitchEffect(objects[i], false)->SetParameterValue(kEpTuneTime, times[i], false, true);
    // -2 stands for "no common value". Once the operation below has given all three objects 0.05,
    // that value itself is returned.
    EXPECT_EQ(SyncPanelValues(ed, 0), -2.0f);
    ApplyObjectOperation(ed, 13, 0.05f, false);
    EXPECT_NEAR(SyncPanelValues(ed, 0), 0.05f, 1e-6f);
    SelectTrackGroup(ed, 1.0f);  // only one group: nothing changes
    EXPECT_EQ(ed.currentGroup, 0);
}

namespace elastic_editor {

// Analysis entries of `hz` (voiced unless 0) every 441 samples from `start`.
void PutAnalysis(CAudioEffect* e, const std::vector<float>& hz, int32_t start = 441) {
    std::vector<uint8_t> bytes(hz.size() * 24, 0);
    for (size_t i = 0; i < hz.size(); ++i) {
        const int32_t pos = start + static_cast<int32_t>(i) * 441;
        const float level = 0.5f;
        std::memcpy(&bytes[i * 24], &pos, 4);
        std::memcpy(&bytes[i * 24 + 4], &hz[i], 4);
        std::memcpy(&bytes[i * 24 + 16], &level, 4);
        // Zero, negative and NaN frequencies compare false and are stored as unvoiced. Infinity is
        // stored as voiced, so there the reader has to reject the frequency itself.
        bytes[i * 24 + 20] = hz[i] > 0 ? 1 : 0;
    }
    CAudioParameterBuffer* b = e->GetParameterBuffer(kEpAnalyse);
    ASSERT_NE(b, nullptr);
    b->Write(bytes.data(), static_cast<int32_t>(bytes.size()), 0, 1, true);
    b->Unlock();
    // 50 records are announced as 55: a reader has to stop at the end of the buffer and must not
    // rely on this count.
    e->SetParameterValue(kEpNumAnalyseEntries, static_cast<float>(hz.size() + 5), false, true);  // beyond the buffer
}

}  // namespace elastic_editor

TEST_F(ElasticEditorFixture, AnalysisEntriesBecomeNoteSegmentsAndAMeanPitch) {
    Build({{{0, 2}}});
    LoadEditorObjects(ed, pi, 0);
    PitchNode* e = Entry(0, 0);
    CAudioEffect* fx = GetObjectPitchEffect(objects[0], false);
    struct Case {
        float hz, semitones;
    };
    // The expected values are 12 * log2(hz / 440), so 880 Hz is 12 and 220 Hz is -12.
    for (const Case& c : {Case{440, 0}, Case{880, 12}, Case{220, -12}}) {
        elastic_editor::PutAnalysis(fx, std::vector<float>(50, c.hz));
        ASSERT_TRUE(BuildReferenceCurve(ed, fx, e));
        PitchNode* ref = FirstCurveOfKind(e, kCurveReference);
        ASSERT_EQ(ref->childCount, 1);
        for (auto [x, y] : elastic_editor::TreePoints(ref)) EXPECT_NEAR(y, c.semitones, 1e-4f) << x;
    }
    // One unvoiced entry splits two long runs; a run under 50 ms right after merges.
    std::vector<float> two(40, 440.0f);
    // Both runs last 400 ms, well over the 50 ms limit, so the single 10 ms gap is enough to
    // separate them.
    two.push_back(0.0f);
    two.insert(two.end(), 40, 440.0f);
    elastic_editor::PutAnalysis(fx, two);
    ASSERT_TRUE(BuildReferenceCurve(ed, fx, e));
    EXPECT_EQ(FirstCurveOfKind(e, kCurveReference)->childCount, 2);
    std::vector<float> shortAfter(40, 440.0f);
    shortAfter.push_back(0.0f);
    // Three entries are 30 ms, too short for a segment of their own.
    shortAfter.insert(shortAfter.end(), 3, 440.0f);
    elastic_editor::PutAnalysis(fx, shortAfter);
    ASSERT_TRUE(BuildReferenceCurve(ed, fx, e));
    EXPECT_EQ(FirstCurveOfKind(e, kCurveReference)->childCount, 1);
    // A pitch step 30 ms into a run splits nothing in the run's first 50 ms; the
    // same step 300 ms in starts a new note there.
    for (int32_t stepAt : {3, 30}) {
        std::vector<float> run(static_cast<size_t>(stepAt), 440.0f);
        run.insert(run.end(), 60, 880.0f);
        elastic_editor::PutAnalysis(fx, run);
        ASSERT_TRUE(BuildReferenceCurve(ed, fx, e));
        PitchNode* ref = FirstCurveOfKind(e, kCurveReference);
        // Later segments are measured from the first point of the first one. For the step after 3
        // entries only this distance is checked, not how many segments there are.
        const int32_t runStart = ref->head->head->x;
        for (PitchNode* seg = ref->head->next; seg; seg = seg->next)
            EXPECT_GE(seg->head->x - runStart, 2205) << stepAt;  // 50 ms
        if (stepAt == 30) {
            ASSERT_EQ(ref->childCount, 2);
            // The step lies at entry 30, position 441 + 30 * 441 = 13671; the new note may start
            // up to three entries to either side.
            EXPECT_NEAR(ref->head->next->head->x, 441 + 30 * 441, 3 * 441);
        }
    }
    // Frequencies at or below 0 Hz or not finite count as unvoiced: no -inf in a curve.
    for (float bad : {0.0f, -5.0f, std::nanf(""), INFINITY}) {
        std::vector<float> run(40, 440.0f);
        // The bad entry leaves runs of 20 and 19 entries, both longer than 50 ms, so treating it
        // as unvoiced must give exactly two segments.
        run[20] = bad;
        elastic_editor::PutAnalysis(fx, run);
        ASSERT_TRUE(BuildReferenceCurve(ed, fx, e));
        EXPECT_EQ(FirstCurveOfKind(e, kCurveReference)->childCount, 2) << bad;
        for (auto [x, y] : elastic_editor::TreePoints(FirstCurveOfKind(e, kCurveReference)))
            EXPECT_TRUE(std::isfinite(y)) << x;
    }
    // Runs of 12 and 5 at 440 Hz: only the first counts; a run of 10 adds nothing.
    std::vector<float> runs(12, 440.0f);
    runs.push_back(0.0f);
    runs.insert(runs.end(), 5, 440.0f);
    elastic_editor::PutAnalysis(fx, runs);
    StoreMeanPitch(fx, 44100, 440.0f);
    // The run of 5 adds nothing to the mean. This result also serves as the old value for the next
    // check.
    EXPECT_EQ(fx->GetParameterValue(kEpMiddleHalfTone), 185.0f);
    EXPECT_NEAR(fx->GetParameterValue(kEpMiddleFrequency), 436.408f, 0.001f);
    // An octave higher, so if this run of 10 counted, the half tone would rise by 12 to 197. It
    // stays at 185, while the run of 11 below does raise it: a run needs more than 10 entries.
    elastic_editor::PutAnalysis(fx, std::vector<float>(10, 880.0f));
    StoreMeanPitch(fx, 44100, 440.0f);
    EXPECT_EQ(fx->GetParameterValue(kEpMiddleHalfTone), 185.0f);
    elastic_editor::PutAnalysis(fx, std::vector<float>(11, 880.0f));
    StoreMeanPitch(fx, 44100, 440.0f);
    EXPECT_EQ(fx->GetParameterValue(kEpMiddleHalfTone), 197.0f);
    float lo = 0, hi = 0;
    GetDefaultPitchRange(&lo, &hi);
    EXPECT_EQ(lo, -66.0f);
    EXPECT_EQ(hi, 58.0f);
}

TEST_F(ElasticEditorFixture, DetectionOfASineFillsTheAnalysisAndEscapeRestoresTheGroup) {
    Build({{{0, 2}}}, 440.0);
    LoadEditorObjects(ed, pi, 0);
    PitchNode* e = Entry(0, 0);
    CAudioEffect* fx = GetObjectPitchEffect(objects[0], false);
    ASSERT_TRUE(RunPitchDetection(ed, 16 | 4));
    EXPECT_GT(fx->GetParameterValue(kEpNumAnalyseEntries), 100.0f);
    EXPECT_TRUE(e->entryFlags & kEfDirect);
    EXPECT_TRUE(e->entryFlags & kEfDetected);
    const std::vector<std::pair<int32_t, float>> ref = elastic_editor::TreePoints(FirstCurveOfKind(e, kCurveReference));
    ASSERT_GT(ref.size(), 10u);
    // A 440 Hz sine lies at 0 semitones. The middle point is used, away from the start and end of
    // the object, and the size check above keeps the index valid.
    EXPECT_NEAR(ref[ref.size() / 2].second, 0.0f, 0.1f);
    // Escape during a further run: it ends cancelled and the group returns to its
    // newest snapshot.
    ASSERT_TRUE(control.tree.SnapshotTrackGroup(0));
    elastic_editor::SetFlat(FirstCurveOfKind(Entry(0, 0), kCurveEdit), 7.0f);
    InstallElasticEditorHooks();  // the analysis reports its blocks to the detection's progress
    // Escape is tapped at the analysis's third block.
    static int32_t blocks;
    blocks = 0;
    // Set after InstallElasticEditorHooks, which would otherwise put its own progress function
    // over this one.
    GetTempoWizardHooks().pitchProgress = [](int32_t position) {
        const bool tap = ++blocks == 3;
        // The key is held down while the progress function runs, so that it can notice it, and
        // released right after so that it does not stay pressed for later code.
        if (tap) plat::win::input::Key(plat::win::VK_ESCAPE, true, false);
        PitchDetectionProgress(position);
        if (tap) plat::win::input::Key(plat::win::VK_ESCAPE, false, false);
    };
    const bool ran = RunPitchDetection(ed, 16 | 4);
    GetTempoWizardHooks().pitchProgress = PitchDetectionProgress;
    // With fewer than three blocks Escape would never have been pressed, and the checks for a
    // cancelled run would mean nothing.
    EXPECT_GE(blocks, 3);
    EXPECT_FALSE(ran);
    EXPECT_EQ(PitchDetectionCancelled(), 1);
    // The entry is looked up again, because restoring the group may have replaced its nodes.
    for (auto [x, y] : elastic_editor::TreePoints(FirstCurveOfKind(Entry(0, 0), kCurveEdit))) EXPECT_NE(y, 7.0f) << x;
}

namespace elastic_editor {
// The progress hook receives a position and nothing else, so the test hands it the harness and the
// path, and gets the result back, through these variables.
plat::win::Harness* g_ShotHarness = nullptr;
std::string g_ShotPath;
int32_t g_ShotBlocks = 0;
bool g_ShotTaken = false;
// The analysis progress with a picture of the dialog at its fourth block.
void ProgressWithShot(int32_t position) {
    // Runs first, so the dialog already shows this block when the picture is taken.
    PitchDetectionProgress(position);
    CPDADialog* d = CurrentDetectionDialog();
    // The counter is the first operand and so advances on every call; as its old value is
    // compared, 3 means the fourth call. Without a dialog or harness no picture is taken and
    // g_ShotTaken stays false.
    if (g_ShotBlocks++ != 3 || !d || !g_ShotHarness) return;
    // The bar paints by increments: the picture is taken after a whole repaint.
    g_ShotHarness->Paint();
    // The text stays the same; it is set again only to have the whole field redrawn.
    d->status.SetText(plat::win::GetWindowString(d->status.Handle()).c_str());
    const plat::gfx::Surface picture = g_ShotHarness->Snapshot(d->status.Handle(), false);
    int32_t bar = 0;
    const int32_t row = picture.Height() - 2;
    // The bar grows from the left, so a pixel near the right edge gives the background colour as
    // long as the bar is not full. Counting the pixels of one row that differ from it gives the
    // bar's length.
    const COLORREF empty = picture.GetColor(picture.Width() - 2, row);
    for (int32_t x = 0; x < picture.Width(); ++x) bar += picture.GetColor(x, row) != empty;
    // The limits leave room around a quarter: in a field 200 pixels wide the bar must cover more
    // than 25 and fewer than 100.
    EXPECT_GT(bar, picture.Width() / 8);  // a quarter of the range is analysed
    EXPECT_LT(bar, picture.Width() / 2);
    // The test reads this result after the run, so a fourth block that never came fails it just
    // like a picture that could not be saved.
    g_ShotTaken = g_ShotHarness->SavePng(d->Handle(), g_ShotPath, false);
    if (const std::string shots = qortest::ScreenshotDir(); !shots.empty())
        g_ShotHarness->SavePng(d->Handle(), shots + "/PitchDetectionDialog.png", false);
    EXPECT_EQ(plat::win::GetDlgItemString(d->Handle(), 4578), "Press ESCAPE to cancel.");
    EXPECT_TRUE(plat::win::IsWindowVisible(d->Item(4576)));
    EXPECT_FALSE(plat::win::IsWindowVisible(d->Item(4577)));
}
}  // namespace elastic_editor

TEST_F(ElasticEditorFixture, DetectionDialogShowsTheObjectAndItsProgress) {
    // Created before the detection opens its dialog. It is local to the test body, so the global
    // pointer to it is cleared below before it goes out of scope.
    plat::win::Harness h;
    Build({{{0, 4}}}, 440.0);
    LoadEditorObjects(ed, pi, 0);
    elastic_editor::g_ShotHarness = &h;
    elastic_editor::g_ShotPath = dir.File("dialog.png");
    // This hook calls PitchDetectionProgress itself, so the dialog keeps moving although the usual
    // function is not installed.
    GetTempoWizardHooks().pitchProgress = elastic_editor::ProgressWithShot;
    EXPECT_TRUE(RunPitchDetection(ed, 16 | 4));
    GetTempoWizardHooks().pitchProgress = nullptr;
    elastic_editor::g_ShotHarness = nullptr;
    EXPECT_TRUE(elastic_editor::g_ShotTaken);
    // The dialog exists only during the run; afterwards no pointer to it may remain.
    EXPECT_EQ(CurrentDetectionDialog(), nullptr);
}
