// Pitch edited on an object's curves, played by the program: a sox sine object
// loaded into the elastic editor's tree gets a flat +12 semitone shift, which the
// write-back stores as the object's pitch curve. On "Standard" the program plays
// the sine an octave higher at its length; on "Resample" the shift sets the tempo
// factor 2.0, so it plays an octave higher in half the time. The saved project
// reopens with the same curves.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/chains/ObjectTempoPitch.h"
#include "EndToEndSupport.h"
#include "StretchMeasure.h"
#include "TestSupport.h"
#include "app/EffectPlaySupport.h"
#include "app/wiring/EngineWiring.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/samples/PageCache.h"
#include "engine/projects/Projekt.h"
#include "engine/signal/RubbBandObject.h"
#include "fxdialogs/elastic/ElasticEditor.h"
#include "fxdialogs/elastic/PS_Freehand.h"
#include "platform/os/files/Path.h"
#include "storage/project/LoadSave.h"

namespace elastic_play {

struct ElasticStoredPoint {
    int32_t position, flags;
    float value;
    bool operator==(const ElasticStoredPoint&) const = default;
};

std::vector<ElasticStoredPoint> PointsOf(PlayListEntry* o, int32_t id) {
    std::vector<ElasticStoredPoint> v;
    if (RubberBand* c = FindObjectCurve(o, id, 0))
        for (RubberListEntry* p = HeadOf<RubberListEntry>(&c->rb_Points); p; p = NextOf(p))
            v.push_back({p->rle_Position, p->rle_Shape, p->rle_Value});
    return v;
}

PlayListEntry* FirstObject(ProjektInfo* pi) {
    SampleInfo* t = pi ? HeadOf<SampleInfo>(&pi->pi_TrackList) : nullptr;
    return t ? HeadOf<PlayListEntry>(&t->si_ObjectList) : nullptr;
}

}  // namespace elastic_play
using namespace elastic_play;

TEST(ElasticPitchPlay, RaisedCurvePlaysAnOctaveHigherAndReopens) {
    constexpr int32_t kRate = 44100;
    struct Case {
        const char* name;
        int32_t algorithm;
        float tempo;
        double seconds;
    };
    for (const Case& c : {Case{"Standard", 2, 1.0f, 5.0}, Case{"Resample", 0, 2.0f, 2.5}}) {
        SCOPED_TRACE(c.name);
        qortest::ScratchDir dir;
        qortest::CrashLogCapture log;
        ASSERT_EQ(qortest::Shell("sox -n -r 44100 -c 2 -b 16 '" + dir.File("in.wav") +
                                 "' synth 5 sine 440 vol 0.5 2>&1; echo $?"),
                  "0\n");
        InstallEngineServices();
        ASSERT_EQ(CreateGlobalInfo(), 1);
        ProjektInfo* pi = qortest::EdlTrackProject(dir, "Voice", 5 * kRate);
        ASSERT_NE(pi, nullptr);
        PlayListEntry* o = FirstObject(pi);
        ASSERT_NE(o, nullptr);
        o->ple_Flags |= PLE_SELECTED;

        PS_Freehand control;
        ElasticEditor ed;
        ed.control = &control;
        LoadEditorObjects(ed, pi, 0);
        ASSERT_EQ(ed.currentGroup, 0);
        PitchNode* entry = control.tree.GroupAt(0) ? control.tree.GroupAt(0)->head : nullptr;
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->algorithm, 0);  // never edited, no tempo-pitch settings: Resample
        SetObjectAlgorithm(ed, o, entry, c.algorithm, true);
        EXPECT_EQ(entry->algorithm, c.algorithm);
        // Flat zero curves over the object were made, so it is in relative mode.
        PitchNode* edit = FirstCurveOfKind(entry, kCurveEdit);
        ASSERT_NE(edit, nullptr);
        ASSERT_NE(edit->head, nullptr);
        EXPECT_EQ(edit->head->head->x, 0);
        EXPECT_EQ(edit->head->tail->x, 5 * kRate);
        for (PitchNode* p = edit->head->head; p; p = p->next) p->y = 12.0f;
        entry->entryFlags |= kEfEditChanged;
        EXPECT_EQ(OnCurvesChanged(ed, 0x101), 1);
        EXPECT_NEAR(GetObjectTempoFactor(o, kTpfAllTempoPitch), c.tempo, 1e-5f);
        EXPECT_NEAR(o->ple_EndZeit - o->ple_StartZeit, c.seconds * kRate, 1.0);
        const std::vector<ElasticStoredPoint> shift = PointsOf(o, kShiftCurveId),
                                              reference = PointsOf(o, kReferenceCurveId);
        ASSERT_FALSE(shift.empty());
        EXPECT_EQ(shift.back().value, 3072.0f);

        const std::string vip = plat::os::ToWindowsPath(dir.Path()) + "fx.VIP";
        ASSERT_NE(SaveProjektFile(pi, vip, 1, 0), nullptr);
        DeleteProjekt(pi);
        ProjektInfo* again = LoadProjektFile(vip, 0, 0, 1, 0);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(PointsOf(FirstObject(again), kShiftCurveId), shift);
        EXPECT_EQ(PointsOf(FirstObject(again), kReferenceCurveId), reference);
        DeleteProjekt(again);
        FreeAllPages();
        FreeGlobalInfo();

        const std::string out = dir.File("out.wav");
        const qortest::ProgramRun run = qortest::RunProgram(dir.Path(), dir.File("fx.VIP"), out);
        EXPECT_EQ(run.status, 0) << run.log;
        if (qortest::ProgramMissedTheAudioFile(run)) GTEST_SKIP() << run.log;
        const std::vector<float> got = qortest::ReadSamples(out, dir.File("out.raw"));
        const auto [first, last] = qortest::SoundingSpan(got, 0, 0.05f);
        ASSERT_LT(first, last) << "silent output";
        EXPECT_NEAR(static_cast<double>(last + 1 - first) / kRate, c.seconds, 0.05);
        // From the first sounding frame on, every stretch is an octave higher.
        for (size_t from = first; from + 8192 < last; from += 8192)
            EXPECT_NEAR(qortest::PeakHz(got, 0, from, 8192), 880.0, 880.0 * 0.005) << from;
    }
}

// A small shift held all the way: a 450 Hz sine object whose pitch curve stands
// at -0.33 semitones plays at 450 x 2^(-0.33/12) Hz in every 0.1 s window of its
// five seconds ("Standard", "Smooth" and "Monophonic Voice"), none of them back at
// the unshifted 450 Hz.
TEST(ElasticPitchPlay, ASmallShiftHoldsOverTheWholeObject) {
    constexpr int32_t kRate = 44100;
    const double want = 450.0 * std::pow(2.0, -0.33 / 12.0);
    for (int32_t algorithm : {2, 3, 1}) {
        SCOPED_TRACE(algorithm);
        qortest::ScratchDir dir;
        qortest::CrashLogCapture log;
        ASSERT_EQ(qortest::Shell("sox -n -r 44100 -c 2 -b 16 '" + dir.File("in.wav") +
                                 "' synth 5 sine 450 vol 0.5 2>&1; echo $?"),
                  "0\n");
        InstallEngineServices();
        ASSERT_EQ(CreateGlobalInfo(), 1);
        ProjektInfo* pi = qortest::EdlTrackProject(dir, "Voice", 5 * kRate);
        ASSERT_NE(pi, nullptr);
        PlayListEntry* o = FirstObject(pi);
        ASSERT_NE(o, nullptr);
        o->ple_Flags |= PLE_SELECTED;
        PS_Freehand control;
        ElasticEditor ed;
        ed.control = &control;
        LoadEditorObjects(ed, pi, 0);
        PitchNode* entry = control.tree.GroupAt(0) ? control.tree.GroupAt(0)->head : nullptr;
        ASSERT_NE(entry, nullptr);
        SetObjectAlgorithm(ed, o, entry, algorithm, true);
        PitchNode* edit = FirstCurveOfKind(entry, kCurveEdit);
        ASSERT_NE(edit, nullptr);
        ASSERT_NE(edit->head, nullptr);
        for (PitchNode* p = edit->head->head; p; p = p->next) p->y = -0.33f;
        entry->entryFlags |= kEfEditChanged;
        EXPECT_EQ(OnCurvesChanged(ed, 0x101), 1);
        const std::string vip = plat::os::ToWindowsPath(dir.Path()) + "fx.VIP";
        ASSERT_NE(SaveProjektFile(pi, vip, 1, 0), nullptr);
        DeleteProjekt(pi);
        FreeAllPages();
        FreeGlobalInfo();
        const std::string out = dir.File("out.wav");
        const qortest::ProgramRun run = qortest::RunProgram(dir.Path(), dir.File("fx.VIP"), out);
        EXPECT_EQ(run.status, 0) << run.log;
        if (qortest::ProgramMissedTheAudioFile(run)) GTEST_SKIP() << run.log;
        const std::vector<float> got = qortest::ReadSamples(out, dir.File("out.raw"));
        const auto [first, last] = qortest::SoundingSpan(got, 0, 0.05f);
        ASSERT_LT(first, last) << "silent output";
        EXPECT_NEAR(static_cast<double>(last + 1 - first) / kRate, 5.0, 0.05);
        for (size_t from = first; from + 4096 < last; from += 4410)
            EXPECT_NEAR(qortest::PeakHz(got, 0, from, 4096), want, want * 0.005) << "at frame " << from;
    }
}
