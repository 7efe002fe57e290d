// Pitch edited in the elastic audio editor the way a user does it, headless: a
// saved project holding one selected object of a 5 s sox sine at 440 Hz is opened
// from the File menu and the editor from the object command. Direct mode, the
// Pitch panel's detection (with its dialog, once to the end and once cancelled by
// Escape), back to relative mode, "Standard" from the menu, a +12 semitone stroke
// of the quantised pen drawn with the mouse across the object, OK and File > Save.
// The program plays the saved project an octave higher at the same length, and the
// file reopens with the curves the editor wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/chains/ObjectTempoPitch.h"
#include "EndToEndSupport.h"
#include "StretchMeasure.h"
#include "app/EffectPlaySupport.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "engine/signal/RubbBandObject.h"
#include "fxdialogs/elastic/ElasticEditor.h"
#include "fxdialogs/elastic/ElasticEditorWindow.h"
#include "fxdialogs/elastic/ElasticModel.h"
#include "fxdialogs/elastic/ElasticPanels.h"
#include "fxdialogs/elastic/PitchDetection.h"
#include "DSP/stretch/beat/TempoWizardAnalysis.h"
#include "platform/os/files/Path.h"
#include "platform/win/backend/Harness.h"
#include "platform/win/frame/Menu.h"
#include "storage/project/LoadSave.h"

using namespace plat::win;

namespace elastic_pitch_edit {

constexpr int32_t kRate = 44100;
constexpr int32_t kFrames = 5 * kRate;

struct StoredPoint {
    int32_t position, flags;
    float value;
    bool operator==(const StoredPoint&) const = default;
};

std::vector<StoredPoint> CurvePoints(PlayListEntry* o, int32_t id) {
    std::vector<StoredPoint> v;
    if (RubberBand* c = o ? FindObjectCurve(o, id, 0) : nullptr)
        for (RubberListEntry* p = HeadOf<RubberListEntry>(&c->rb_Points); p; p = NextOf(p))
            v.push_back({p->rle_Position, p->rle_Shape, p->rle_Value});
    return v;
}

std::vector<std::pair<int32_t, float>> TreeCurve(PitchNode* curve) {
    std::vector<std::pair<int32_t, float>> v;
    for (PitchNode* s = curve ? curve->head : nullptr; s; s = s->next)
        for (PitchNode* p = s->head; p; p = p->next) v.emplace_back(p->x, p->y);
    return v;
}

PlayListEntry* FirstObject(ProjektInfo* pi) {
    SampleInfo* t = pi ? HeadOf<SampleInfo>(&pi->pi_TrackList) : nullptr;
    return t ? HeadOf<PlayListEntry>(&t->si_ObjectList) : nullptr;
}

struct ElasticPitchEdit : StartedAppFixture {
    ProjektInfo* v = nullptr;
    std::string vip;

    // pitch.VIP: one track, the stereo sine as one selected object from 0 to 5 s;
    // with a second tone, the first sounds for 2.5 s and the second after it.
    void OpenSineProject(const char* hz = "440", const char* secondHz = nullptr) {
        if (!secondHz) {
            ASSERT_EQ(qortest::Shell("sox -n -r 44100 -c 2 -b 16 '" + dir.File("in.wav") + "' synth 5 sine " + hz +
                                     " vol 0.5 2>&1; echo $?"),
                      "0\n");
        } else {
            const std::string a = dir.File("a.wav"), b = dir.File("b.wav");
            ASSERT_EQ(qortest::Shell("sox -n -r 44100 -c 2 -b 16 '" + a + "' synth 2.5 sine " + hz +
                                     " vol 0.5 && sox -n -r 44100 -c 2 -b 16 '" + b + "' synth 2.5 sine " + secondHz +
                                     " vol 0.5 && sox '" + a + "' '" + b + "' '" + dir.File("in.wav") +
                                     "' 2>&1; echo $?"),
                      "0\n");
        }
        ProjektInfo* p = qortest::EdlTrackProject(dir, "Voice", kFrames);
        ASSERT_NE(p, nullptr);
        ASSERT_NE(FirstObject(p), nullptr);
        FirstObject(p)->ple_Flags |= PLE_SELECTED;
        vip = plat::os::ToWindowsPath(dir.Path()) + "pitch.VIP";
        ASSERT_NE(SaveProjektFile(p, vip, 1, 0), nullptr);
        DeleteProjekt(p);
        v = qortest::OpenFromFileMenu(h, vip);
        ASSERT_NE(v, nullptr);
        ASSERT_NE(FirstObject(v), nullptr);
        FirstObject(v)->ple_Flags |= PLE_SELECTED;
    }
    void ClickItem(CDSP15* e, int id) {
        HWND item = GetDlgItem(e->Handle(), id);
        ASSERT_NE(item, nullptr) << id;
        h.Click(h.Centre(item));
        h.Pump();
        h.Advance(600);
    }
    // The object's entry in the editor (an undo replaces the group's nodes).
    static PitchNode* EntryOf(CDSP15* e) {
        PitchNode* g = e->control.tree.GroupAt(e->ed.currentGroup);
        return g ? g->head : nullptr;
    }
    // Played by the program: the strongest frequency of every 8192 frames of both
    // channels from the first sounding frame on, and the sounding length.
    void ExpectPlayedAt(double hz, double seconds) {
        const std::string out = dir.File("out.wav");
        const qortest::ProgramRun run = qortest::RunProgram(dir.Path(), dir.File("pitch.VIP"), out);
        EXPECT_EQ(run.status, 0) << run.log;
        if (qortest::ProgramMissedTheAudioFile(run)) GTEST_SKIP() << run.log;
        const std::vector<float> got = qortest::ReadSamples(out, dir.File("out.raw"));
        for (int ch = 0; ch < 2; ++ch) {
            SCOPED_TRACE(ch);
            const auto [first, last] = qortest::SoundingSpan(got, ch, 0.05f);
            ASSERT_LT(first, last) << "silent output";
            EXPECT_NEAR(static_cast<double>(last + 1 - first) / kRate, seconds, 0.05);
            for (size_t at = first; at + 8192 < last; at += 8192)
                EXPECT_NEAR(qortest::PeakHz(got, ch, at, 8192), hz, hz * 0.005) << at;
        }
    }
    void EditorCommand(CDSP15* e, unsigned id) {
        SendMessage(e->Handle(), WM_COMMAND, id, 0);
        h.Pump();
    }
};

}  // namespace elastic_pitch_edit

using elastic_pitch_edit::ElasticPitchEdit;
namespace epe = elastic_pitch_edit;

TEST_F(ElasticPitchEdit, DetectedThenRaisedAnOctaveWithTheQuantisedPenPlaysAt880Hz) {
    ASSERT_NO_FATAL_FAILURE(OpenSineProject());
    PlayListEntry* o = epe::FirstObject(v);
    Command(34455);
    CDSP15* e = GetElasticEditor();
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(e->skinOk) << e->missingText;
    // The object's entry (an undo replaces the group's nodes).
    auto entryOf = [e]() -> PitchNode* {
        PitchNode* g = e->control.tree.GroupAt(e->ed.currentGroup);
        return g ? g->head : nullptr;
    };
    ASSERT_NE(entryOf(), nullptr);
    CAudioEffect* fx = GetObjectPitchEffect(o, false);
    ASSERT_NE(fx, nullptr);

    // Direct mode opens the Pitch panel; its button runs the detection dialog.
    ClickItem(e, 3965);
    ASSERT_EQ(e->mode, 1);
    auto* pda = static_cast<CAdvPSSubDlgPDA*>(e->panels[3]);
    ASSERT_NE(pda, nullptr);
    ASSERT_NE(pda->button.Handle(), nullptr);
    h.Click(h.Centre(pda->button.Handle()));
    h.Pump();
    h.Advance(600);
    EXPECT_EQ(PitchDetectionCancelled(), 0);
    EXPECT_GT(fx->GetParameterValue(kEpNumAnalyseEntries), 100.0f);
    EXPECT_TRUE(entryOf()->entryFlags & kEfDetected);
    EXPECT_TRUE(entryOf()->entryFlags & kEfDirect);
    const std::vector<std::pair<int32_t, float>> reference =
        epe::TreeCurve(FirstCurveOfKind(entryOf(), kCurveReference));
    ASSERT_GT(reference.size(), 10u);
    EXPECT_NEAR(reference[reference.size() / 2].second, 0.0f, 0.1f);  // A at 440 Hz
    // The view spans the detected tone, two semitones either side.
    EXPECT_NEAR(e->control.view[1], -2.0f, 0.2f);
    EXPECT_NEAR(e->control.view[3], 2.0f, 0.2f);

    // Escape during a second detection: the dialog ends with Cancel and the curves
    // stay as they were.
    const std::vector<std::pair<int32_t, float>> editBefore = epe::TreeCurve(FirstCurveOfKind(entryOf(), kCurveEdit));
    static void (*analysisProgress)(int32_t);
    static int32_t blocks;
    analysisProgress = GetTempoWizardHooks().pitchProgress;
    ASSERT_NE(analysisProgress, nullptr);
    blocks = 0;
    GetTempoWizardHooks().pitchProgress = [](int32_t position) {
        // Escape tapped at the analysis's third block.
        const bool tap = ++blocks == 3;
        if (tap) input::Key(VK_ESCAPE, true, false);
        analysisProgress(position);
        if (tap) input::Key(VK_ESCAPE, false, false);
    };
    h.Click(h.Centre(pda->button.Handle()));
    h.Pump();
    GetTempoWizardHooks().pitchProgress = analysisProgress;
    EXPECT_GE(blocks, 3);
    h.Advance(600);
    EXPECT_EQ(PitchDetectionCancelled(), 1);
    ASSERT_EQ(GetElasticEditor(), e);
    EXPECT_EQ(epe::TreeCurve(FirstCurveOfKind(entryOf(), kCurveReference)), reference);
    EXPECT_EQ(epe::TreeCurve(FirstCurveOfKind(entryOf(), kCurveEdit)), editBefore);

    // Back to relative mode; "Standard" from the VIP-object menu once a segment
    // is selected (the entry is grey without one).
    ClickItem(e, 93);
    ASSERT_EQ(e->mode, 0);
    h.Key('A', Harness::kCtrl);
    h.Pump();
    EXPECT_EQ(GetMenuState(e->menu, 39861, MF_BYCOMMAND) & MF_GRAYED, 0u);
    EditorCommand(e, 39861);
    EXPECT_EQ(entryOf()->algorithm, 2);
    EXPECT_EQ(ObjectAlgorithmFromStretch(o), 2);
    // The chosen algorithm's menu entry alone carries the check mark.
    for (UINT id : {39859u, 39860u, 39861u, 39862u, 39865u})
        EXPECT_EQ(GetMenuState(e->menu, id, MF_BYCOMMAND) & MF_CHECKED, id == 39861u ? MF_CHECKED : 0u) << id;
    EditorCommand(e, 39862);
    for (UINT id : {39859u, 39860u, 39861u, 39862u, 39865u})
        EXPECT_EQ(GetMenuState(e->menu, id, MF_BYCOMMAND) & MF_CHECKED, id == 39862u ? MF_CHECKED : 0u) << id;
    EditorCommand(e, 39861);

    // The quantised pen (Ctrl+3) drawn at +12 from the object's start to past its end.
    PS_Freehand& c = e->control;
    SetFocus(c.Handle());
    h.Key('3', Harness::kCtrl);
    h.Pump();
    ASSERT_EQ(e->leftMode, 2);
    c.SetView(0, 0.0f, static_cast<float>(epe::kFrames + epe::kRate / 10), true, true);
    c.SetView(1, -4.0f, 16.0f, true, true);
    h.Pump();
    const POINT from = c.PointToPixel(0, 12.0f, c.plotRect, false);
    const POINT to = c.PointToPixel(epe::kFrames + epe::kRate / 20, 12.0f, c.plotRect, false);
    auto stroke = [&] {
        h.Advance(600);  // not a double click
        h.MouseDown(h.At(c.Handle(), from.x, from.y));
        for (int x = from.x + 8; x < to.x; x += 8) h.MouseMove(h.At(c.Handle(), x, from.y));
        h.MouseMove(h.At(c.Handle(), to.x, to.y));
        h.MouseUp(h.At(c.Handle(), to.x, to.y));
        h.Pump();
    };
    // Ctrl+Z takes a stroke back whole.
    const std::vector<std::pair<int32_t, float>> unstroked = epe::TreeCurve(FirstCurveOfKind(entryOf(), kCurveEdit));
    stroke();
    EXPECT_NE(epe::TreeCurve(FirstCurveOfKind(entryOf(), kCurveEdit)), unstroked);
    h.Key('Z', Harness::kCtrl);
    h.Pump();
    EXPECT_EQ(epe::TreeCurve(FirstCurveOfKind(entryOf(), kCurveEdit)), unstroked);
    stroke();
    const std::vector<std::pair<int32_t, float>> edit = epe::TreeCurve(FirstCurveOfKind(entryOf(), kCurveEdit));
    ASSERT_FALSE(edit.empty());
    EXPECT_EQ(edit.front().first, 0);
    EXPECT_EQ(edit.back().first, epe::kFrames);
    for (auto [x, y] : edit) EXPECT_EQ(y, 12.0f) << x;
    // Written back at once: the object's shift curve holds +12 (3072) everywhere.
    const std::vector<epe::StoredPoint> shift = epe::CurvePoints(o, kShiftCurveId);
    ASSERT_FALSE(shift.empty());
    for (const epe::StoredPoint& p : shift) EXPECT_EQ(p.value, 3072.0f) << p.position;
    const std::vector<epe::StoredPoint> stored = epe::CurvePoints(o, kReferenceCurveId);
    EXPECT_GT(stored.size(), 10u);  // the detected reference went with it
    EXPECT_NEAR(GetObjectTempoFactor(o, kTpfAllTempoPitch), 1.0f, 1e-6f);

    // OK, then File > Save Project.
    ClickItem(e, 1);
    EXPECT_EQ(GetElasticEditor(), nullptr);
    Command(57603);
    ProjektInfo* again = LoadProjektFile(vip, 0, 0, 1, 0);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(epe::CurvePoints(epe::FirstObject(again), kShiftCurveId), shift);
    EXPECT_EQ(epe::CurvePoints(epe::FirstObject(again), kReferenceCurveId), stored);
    DeleteProjekt(again);

    ExpectPlayedAt(880.0, 5.0);
}

// In direct mode the slice menu's operations work on the detected notes of a
// 450 Hz sine: "Tone Quantization" centres them on A (440 Hz) and the object's
// shift curve takes them there; "Reset" returns them to the detected pitch. In relative mode a
// Ctrl stroke of the eraser cuts a gap into the object's curve.
TEST_F(ElasticPitchEdit, SliceMenuQuantisesTheDetectedNotesAndACtrlEraseCutsAGap) {
    ASSERT_NO_FATAL_FAILURE(OpenSineProject("450"));
    PlayListEntry* o = epe::FirstObject(v);
    Command(34455);
    CDSP15* e = GetElasticEditor();
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(e->skinOk) << e->missingText;
    h.Key('A', Harness::kCtrl);
    h.Pump();
    EditorCommand(e, 39861);  // Standard: the tempo stays
    ClickItem(e, 3965);
    auto* pda = static_cast<CAdvPSSubDlgPDA*>(e->panels[3]);
    ASSERT_NE(pda, nullptr);
    h.Click(h.Centre(pda->button.Handle()));
    h.Pump();
    h.Advance(600);
    ASSERT_NE(EntryOf(e), nullptr);
    ASSERT_TRUE(EntryOf(e)->entryFlags & kEfDetected);
    auto segmentMeans = [&] {
        std::vector<double> means;
        for (PitchNode* s = FirstCurveOfKind(EntryOf(e), kCurveEdit)->head; s; s = s->next) {
            double sum = 0;
            for (PitchNode* p = s->head; p; p = p->next) sum += p->y;
            means.push_back(sum / s->childCount);
        }
        return means;
    };
    const double detected = 12.0 * std::log2(450.0 / 440.0);  // 0.389 semitones
    std::vector<double> means = segmentMeans();
    ASSERT_FALSE(means.empty());
    for (double m : means) EXPECT_NEAR(m, detected, 0.1);  // as the engine's analysis finds it
    h.Key('A', Harness::kCtrl);
    h.Pump();
    EXPECT_EQ(GetMenuState(e->menu, 34441, MF_BYCOMMAND) & MF_GRAYED, 0u);
    EditorCommand(e, 34441);
    for (double m : segmentMeans()) EXPECT_NEAR(m, 0.0, 1e-3);
    EditorCommand(e, 39856);  // Slice-Object "Reset": back to the detected pitch
    EXPECT_EQ(segmentMeans(), means);
    // "Pitch Contour Quantization" tunes the note onto A: a tenth of a second
    // from either end every point lies within 0.02 semitones of 0.
    h.Key('A', Harness::kCtrl);
    h.Pump();
    EditorCommand(e, 39883);
    int32_t tuned = 0;
    for (PitchNode* s = FirstCurveOfKind(EntryOf(e), kCurveEdit)->head; s; s = s->next)
        for (PitchNode* p = s->head; p; p = p->next)
            if (p->x > s->head->x + epe::kRate / 10 && p->x < s->tail->x - epe::kRate / 10) {
                ++tuned;
                EXPECT_NEAR(p->y, 0.0f, 0.02f) << p->x;
            }
    EXPECT_GT(tuned, 100);
    h.Key('A', Harness::kCtrl);
    h.Pump();
    EditorCommand(e, 39856);
    EXPECT_EQ(segmentMeans(), means);
    h.Key('A', Harness::kCtrl);
    h.Pump();
    EditorCommand(e, 34441);
    // Written back as the shift from the detected pitch to A: minus the note's
    // mean over the detected note, nothing outside it.
    PitchNode* note = FirstCurveOfKind(EntryOf(e), kCurveReference)->head;
    const int32_t noteStart = note->head->x, noteEnd = FirstCurveOfKind(EntryOf(e), kCurveReference)->tail->tail->x;
    double referenceMean = 0;
    for (PitchNode* p = note->head; p; p = p->next) referenceMean += p->y;
    referenceMean /= note->childCount;
    ClickItem(e, 1);
    int32_t inside = 0;
    for (const epe::StoredPoint& p : epe::CurvePoints(o, kShiftCurveId))
        if (p.position >= noteStart && p.position <= noteEnd) {
            ++inside;
            EXPECT_NEAR(DecodeSemitones(p.value), -referenceMean, 1.0 / 128) << p.position;
        } else {
            EXPECT_EQ(p.value, 0.0f) << p.position;
        }
    EXPECT_GT(inside, 100);

    // Relative mode: the eraser drawn with Ctrl from 1 s to 2 s.
    Command(34455);
    e = GetElasticEditor();
    ASSERT_NE(e, nullptr);
    if (e->mode != 0) ClickItem(e, 93);
    ASSERT_EQ(e->mode, 0);
    PS_Freehand& c = e->control;
    SetFocus(c.Handle());
    h.Key('6', Harness::kCtrl);
    h.Pump();
    c.SetView(0, 0.0f, static_cast<float>(epe::kFrames), true, true);
    h.Pump();
    const POINT from = c.PointToPixel(epe::kRate, 0.0f, c.plotRect, false);
    const POINT to = c.PointToPixel(2 * epe::kRate, 0.0f, c.plotRect, false);
    h.Advance(600);
    h.MouseDown(h.At(c.Handle(), from.x, from.y), 0, Harness::kCtrl);
    for (int x = from.x + 4; x < to.x; x += 4) h.MouseMove(h.At(c.Handle(), x, from.y), Harness::kCtrl);
    h.MouseUp(h.At(c.Handle(), to.x, to.y), 0, Harness::kCtrl);
    h.Pump();
    PitchNode* edit = FirstCurveOfKind(EntryOf(e), kCurveEdit);
    ASSERT_NE(edit, nullptr);
    ASSERT_GE(edit->childCount, 2);
    // A segment ends where the erased second starts and the next begins where it
    // ends; the object's curve holds nothing in between.
    const int32_t margin = epe::kRate / 50;
    bool gap = false;
    for (PitchNode* s = edit->head; s && s->next; s = s->next)
        gap |= std::abs(s->tail->x - epe::kRate) < margin && std::abs(s->next->head->x - 2 * epe::kRate) < margin;
    EXPECT_TRUE(gap);
    for (const epe::StoredPoint& p : epe::CurvePoints(o, kShiftCurveId))
        EXPECT_FALSE(p.position > epe::kRate + margin && p.position < 2 * epe::kRate - margin) << p.position;
}

// Two notes, 440 Hz and then 600 Hz: the Pitch panel's Detection cuts the reference
// into notes, and the edit curve it composes from the reference and the shift has
// exactly the reference's notes, borders included, with the same values (the shift
// is 0): a note boundary does not turn into a ramp. Tone Quantization and OK then
// write the shift with the boundary as the end of one run and the start of the
// next, one sample later, each with its own note's shift.
TEST_F(ElasticPitchEdit, DetectedNotesKeepTheirBordersInTheEditCurve) {
    ASSERT_NO_FATAL_FAILURE(OpenSineProject("440", "600"));
    PlayListEntry* o = epe::FirstObject(v);
    Command(34455);
    CDSP15* e = GetElasticEditor();
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(e->skinOk) << e->missingText;
    h.Key('A', Harness::kCtrl);
    h.Pump();
    EditorCommand(e, 39861);
    ClickItem(e, 3965);
    auto* pda = static_cast<CAdvPSSubDlgPDA*>(e->panels[3]);
    ASSERT_NE(pda, nullptr);
    h.Click(h.Centre(pda->button.Handle()));
    h.Pump();
    h.Advance(600);
    ASSERT_NE(EntryOf(e), nullptr);
    ASSERT_TRUE(EntryOf(e)->entryFlags & kEfDetected);
    using Segments = std::vector<std::vector<std::pair<int32_t, float>>>;
    auto segments = [&](int32_t kind) {
        Segments out;
        for (PitchNode* s = FirstCurveOfKind(EntryOf(e), kind)->head; s; s = s->next) {
            out.emplace_back();
            for (PitchNode* p = s->head; p; p = p->next) out.back().emplace_back(p->x, p->y);
        }
        return out;
    };
    const Segments reference = segments(kCurveReference), edit = segments(kCurveEdit);
    ASSERT_EQ(reference.size(), 2u);
    // The notes lie on 0 and on 12 x log2(600 / 440) semitones.
    const double second = 12.0 * std::log2(600.0 / 440.0);
    EXPECT_NEAR(reference.front()[reference.front().size() / 2].second, 0.0, 0.2);
    EXPECT_NEAR(reference.back()[reference.back().size() / 2].second, second, 0.2);
    const int32_t boundary = reference.front().back().first;
    ASSERT_EQ(reference.back().front().first, boundary);
    ASSERT_EQ(edit.size(), reference.size());
    for (size_t i = 0; i < edit.size(); ++i) {
        ASSERT_EQ(edit[i].size(), reference[i].size()) << i;
        for (size_t k = 0; k < edit[i].size(); ++k) {
            EXPECT_EQ(edit[i][k].first, reference[i][k].first) << i << " " << k;
            EXPECT_NEAR(edit[i][k].second, reference[i][k].second, 1e-4) << i << " " << k;
        }
    }
    h.Key('A', Harness::kCtrl);
    h.Pump();
    EditorCommand(e, 34441);
    const Segments tuned = segments(kCurveEdit);
    ASSERT_EQ(tuned.size(), 2u);
    const double endShift = tuned.front().back().second - reference.front().back().second;
    const double startShift = tuned.back().front().second - reference.back().front().second;
    ASSERT_GT(std::fabs(endShift - startShift), 0.2);
    ClickItem(e, 1);
    const std::vector<epe::StoredPoint> shift = epe::CurvePoints(o, kShiftCurveId);
    auto at = std::find_if(shift.begin(), shift.end(), [&](const epe::StoredPoint& p) { return p.position == boundary; });
    ASSERT_NE(at, shift.end());
    ASSERT_NE(at + 1, shift.end());
    EXPECT_EQ(at->flags & kCpLast, kCpLast);
    EXPECT_NEAR(DecodeSemitones(at->value), endShift, 1.0 / 128);
    EXPECT_EQ((at + 1)->position, boundary + 1);
    EXPECT_EQ((at + 1)->flags & (kCpFirst | kCpMoved), kCpFirst | kCpMoved);
    EXPECT_NEAR(DecodeSemitones((at + 1)->value), startShift, 1.0 / 128);
}
