// The tempo-pitch effect (148), the tempo-pitch/resample container (150) and an
// object's tempo and pitch through its chain: the container made on demand with
// the object's settings, the stored tempo, the child switching, the algorithm bit
// values and the source defaults.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "AudioEffects/effects/AdvPitchShifter.h"
#include "AudioEffects/core/AudioEffChain.h"
#include "AudioEffects/chains/EffectChains.h"
#include "AudioEffects/EffectFactory.h"
#include "AudioEffects/EffectHostHooks.h"
#include "AudioEffects/core/EffectRunState.h"
#include "AudioEffects/chains/ObjectTempoPitch.h"
#include "AudioEffects/effects/TempoPitchEff.h"
#include "AudioEffects/ChainTestEffects.h"
#include "AudioEffects/chains/RenderEffectHooks.h"
#include "audio/render/ObjectRender.h"
#include "storage/wave/WaveMarkers.h"
#include "audio/render/ChannelEffects.h"
#include "audio/render/RenderLatency.h"
#include "audio/render/RenderFlow.h"
#include "audio/play/PlayServices.h"
#include "TestSupport.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/memory/Pools.h"
#include "engine/projects/ChangeNotify.h"
#include "engine/projects/Projekt.h"

namespace {

struct TempoProject {
    std::unique_ptr<ProjektInfo> pi{new ProjektInfo{}};
    std::unique_ptr<ProjektInfo> wave{new ProjektInfo{}};
    SampleInfo track{}, source{};
    PlayListEntry* object = nullptr;
    TempoProject() {
        InitListUnlocked(&pi->pi_TrackList, &pi->pi_Mode);
        InitListUnlocked(&pi->pi_Buses, &pi->pi_BusCount);
        InitListUnlocked(&wave->pi_TrackList, &wave->pi_Mode);
        for (int i = 0; i < 2; ++i) InitListUnlocked(&wave->pi_MarkerLists[i], &wave->pi_MarkerCounts[i]);
        pi->pi_SampleRate = 44100;
        source.si_Flags = SF_RAM;
        source.si_Channels = 2;
        AddTail(&GI->gi_VirtualProjects, &pi->node, &sb_PLProjekts);
        InitListUnlocked(&track.si_ObjectList, &track.si_Objects);
        AddTail(&pi->pi_TrackList, &track.node, &pi->pi_Mode);
        object = CreatePlayListEntry("test", __LINE__, PLE_OBJECT);
        object->ple_Sample = &source;
        object->ple_Source = wave.get();
        object->ple_Stretch = 1.0f;
        object->ple_SourceStart = 0;
        object->ple_SourceEnd = 441000;
        object->ple_StartZeit = 0;
        object->ple_EndZeit = object->ple_EndZeit2 = 441000;
        AddTail(&track.si_ObjectList, &object->node, &track.si_Objects);
    }
    ~TempoProject() {
        RemoveNode(&pi->node, &sb_PLProjekts);
        FreeProjectMasterEffects(pi.get());
        RemoveNode(&object->node, nullptr);
        FreeObjectEffectChain(object);
        object->ple_Sample = nullptr;
        object->ple_Source = nullptr;
        FreePlayListEntry(object);
        while (MarkerListEntry* m = HeadOf<MarkerListEntry>(&wave->pi_MarkerLists[0])) {
            RemoveNode(&m->node, nullptr);
            delete m;
        }
    }
    CAudioEffChain* Chain() {
        EffectSlotArray* s = GetObjectEffectSlots(object, false);
        return s && s->es_Count > 0 ? AsChain(s->es_Slots[0]) : nullptr;
    }
    CAudioEffect* Find(int32_t id) {
        CAudioEffChain* c = Chain();
        return c ? c->FindFirst(id, kFindNoCreate) : nullptr;
    }
};

struct TempoPitch : ChainFixture {
    void SetUp() override {
        ChainFixture::SetUp();
        ASSERT_EQ(CreateGlobalInfo(), 1);
    }
    void TearDown() override {
        FreeGlobalInfo();
        ChainFixture::TearDown();
    }
    qortest::CrashLogCapture log;
};

}  // namespace

TEST_F(TempoPitch, TempoOnABareObjectMakesTheContainerWithTheObjectsSettings) {
    TempoProject tp;
    SetStoredFormant(tp.object, 3.0f);
    SetStoredTempoPitchOptions(tp.object, 1);
    ASSERT_EQ(tp.Chain(), nullptr);
    // The elastic-audio editor hears of every setting the copy into the new
    // container changed (3 the formant, 5 the option bit, 1 the tempo), then of
    // the tempo the caller set.
    static std::vector<int> notices;
    notices.clear();
    const NotifyHooks savedNotify = GetNotifyHooks();
    GetNotifyHooks().elasticEditorObjectChanged = [](PlayListEntry*, int what) { notices.push_back(what); };
    EXPECT_TRUE(SetObjectTempoFactor(tp.object, 2.0f, kTpfCreate));
    GetNotifyHooks() = savedNotify;
    EXPECT_EQ(notices, (std::vector<int>{3, 5, 1, 1}));
    ASSERT_NE(tp.Find(150), nullptr);
    CAudioEffect* tpe = tp.Find(148);
    ASSERT_NE(tpe, nullptr);
    EXPECT_TRUE(tpe->IsOn());
    EXPECT_FALSE(tpe->IsBypassed());
    EXPECT_EQ(tpe->GetParameterValue(kTpTempo), 2.0f);
    EXPECT_EQ(tpe->GetParameterValue(kTpFormant), 3.0f);   // the object's other settings came along
    EXPECT_EQ(tpe->GetParameterValue(kTpAutoOrPatched), 1.0f);
    EXPECT_EQ(GetObjectTempoFactor(tp.object, 0), 2.0f);
    // The object plays the same source frames twice as fast: half as long.
    EXPECT_EQ(tp.object->ple_Stretch, 2.0f);
    EXPECT_EQ(tp.object->ple_EndZeit, 220500);
    // The same tempo again changes nothing; a hair off 1.0 stores exactly 1.0.
    EXPECT_FALSE(SetObjectTempoFactor(tp.object, 2.0f, kTpfCreate));
    EXPECT_TRUE(SetObjectTempoFactor(tp.object, 1.0000005f, kTpfCreate));
    EXPECT_EQ(tpe->GetParameterValue(kTpTempo), 1.0f);
    EXPECT_FALSE(tpe->IsOn());  // no longer changes the signal
    EXPECT_EQ(tp.object->ple_EndZeit, 441000);
    // A pitch change switches it on again and keeps the length.
    EXPECT_TRUE(SetObjectPitchFactor(tp.object, 7.0f, kTpfCreate));
    EXPECT_TRUE(tpe->IsOn());
    EXPECT_EQ(GetObjectPitchFactor(tp.object, 0), 7.0f);
    EXPECT_EQ(tp.object->ple_EndZeit, 441000);
}

TEST_F(TempoPitch, AnObjectLeavingRateConversionKeepsItsSpanInTheSource) {
    // An object with a container at tempo 1 (made for its pitch) played by rate
    // conversion at factor 8: its positions count project frames (0.125 file
    // frames each). A tempo given afterwards resizes it from that factor, so it
    // still plays the whole file, 441000 frames.
    struct Case {
        float tempo;
        int32_t sourceEnd;
    };
    for (const Case c : {Case{1.0f, 441000}, Case{0.5f, 882000}, Case{2.0f, 220500}}) {
        SCOPED_TRACE(c.tempo);
        TempoProject tp;
        ASSERT_TRUE(SetObjectPitchFactor(tp.object, 7.0f, kTpfCreate));
        ASSERT_NE(tp.Find(150), nullptr);
        ASSERT_EQ(GetObjectTempoFactor(tp.object, kTpfIncludeInactive), 1.0f);
        tp.object->ple_Stretch = 0.125f;
        tp.object->ple_SourceEnd = 8 * 441000;
        tp.object->ple_EndZeit = tp.object->ple_EndZeit2 = 8 * 441000;
        EXPECT_TRUE(SetObjectTempoFactor(tp.object, c.tempo, kTpfCreate));
        EXPECT_EQ(tp.object->ple_Stretch, c.tempo);
        EXPECT_EQ(tp.object->ple_SourceStart, 0);
        EXPECT_EQ(tp.object->ple_SourceEnd, c.sourceEnd);
        EXPECT_EQ(tp.object->ple_EndZeit, c.sourceEnd);
        EXPECT_EQ(GetObjectTempoFactor(tp.object, kTpfIncludeInactive), c.tempo);
        EXPECT_EQ(GetObjectPitchFactor(tp.object, 0), 7.0f);
    }
}

TEST_F(TempoPitch, ContainerCarriesTheFactorWhenTheSelectionChanges) {
    TempoProject tp;
    ASSERT_TRUE(SetObjectTempoFactor(tp.object, 2.0f, kTpfCreate));
    auto* c = static_cast<CTempoPitchResampleEffContainer*>(tp.Find(150));
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->TestCapabilityFlags(kCapNoBypass));
    c->SetParameterValue(kTempoPitchSelection, 1.0f, true, true);  // asks for the switch (an engine reset)
    CAudioEffect* rs = tp.Find(149);
    CAudioEffect* tpe = tp.Find(148);
    ASSERT_NE(rs, nullptr);
    EXPECT_EQ(rs->GetParameterValue(0), 2.0f);
    EXPECT_TRUE(rs->IsOn());
    EXPECT_FALSE(tpe->IsOn());
    EXPECT_TRUE(tpe->TestCapabilityFlags(kCapAutoInserted));
    c->SetParameterValue(kTempoPitchSelection, 0.0f, true, true);
    EXPECT_EQ(tpe->GetParameterValue(kTpTempo), 2.0f);
    EXPECT_NEAR(tpe->GetParameterValue(kTpPitch), 12.0f, 1e-5);
    EXPECT_TRUE(tpe->IsOn());
    EXPECT_FALSE(rs->IsOn());
}

TEST_F(TempoPitch, StretchAlgorithmBitValuesSelectTheEffectAndItsAlgorithm) {
    struct Case {
        int32_t bits, selected, algorithm;
    };
    for (const Case& k : {Case{256, 149, 1}, Case{1, 149, 0}, Case{8, 148, 1}, Case{4, 148, 2}, Case{32, 148, 3},
                          Case{16, 148, 4}, Case{512, 148, 5}, Case{128, 148, 7}}) {
        TempoProject tp;
        ASSERT_TRUE(SetObjectTempoFactor(tp.object, 1.5f, kTpfCreate));
        SetObjectStretchAlgorithm(tp.object, k.bits, kTpfCreate);
        CAudioEffect* chosen = tp.Find(k.selected);
        CAudioEffect* other = tp.Find(k.selected == 148 ? 149 : 148);
        ASSERT_NE(chosen, nullptr) << k.bits;
        EXPECT_EQ(static_cast<int32_t>(chosen->GetParameterValue(3)), k.algorithm) << k.bits;
        EXPECT_EQ(tp.Find(150)->GetParameterValue(kTempoPitchSelection), k.selected == 149 ? 1.0f : 0.0f) << k.bits;
        if (other) EXPECT_FALSE(other->IsOn()) << k.bits;
        EXPECT_EQ(GetObjectStretchAlgorithm(tp.object), k.bits) << k.bits;
        // An object without a container gets one for every algorithm, the
        // resampling ones (1, 256) included, with the effect of that algorithm.
        TempoProject bare;
        ASSERT_EQ(bare.Chain(), nullptr);
        EXPECT_TRUE(SetObjectStretchAlgorithm(bare.object, k.bits, kTpfCreate)) << k.bits;
        ASSERT_NE(bare.Find(150), nullptr) << k.bits;
        ASSERT_NE(bare.Find(k.selected), nullptr) << k.bits;
        EXPECT_EQ(static_cast<int32_t>(bare.Find(k.selected)->GetParameterValue(3)), k.algorithm) << k.bits;
        EXPECT_EQ(bare.Find(150)->GetParameterValue(kTempoPitchSelection), k.selected == 149 ? 1.0f : 0.0f) << k.bits;
        EXPECT_EQ(GetObjectStretchAlgorithm(bare.object), k.bits) << k.bits;
        // An object whose source has another rate (flag 0x20) gets its container
        // and the algorithm's effect too (the render feeds that chain the source
        // converted to the project's rate).
        TempoProject otherRate;
        otherRate.object->ple_Flags2 |= PLE2_WIDE_STRETCH;
        EXPECT_TRUE(SetObjectStretchAlgorithm(otherRate.object, k.bits, kTpfCreate)) << k.bits;
        ASSERT_NE(otherRate.Find(150), nullptr) << k.bits;
        ASSERT_NE(otherRate.Find(k.selected), nullptr) << k.bits;
        EXPECT_EQ(static_cast<int32_t>(otherRate.Find(k.selected)->GetParameterValue(3)), k.algorithm) << k.bits;
        EXPECT_EQ(GetObjectStretchAlgorithm(otherRate.object), k.bits) << k.bits;
    }
}

TEST_F(TempoPitch, AlgorithmSixFailsEveryBlock) {
    std::unique_ptr<CAudioEffect, void (*)(CAudioEffect*)> e(CreateEffect(148, nullptr),
                                                             [](CAudioEffect* x) { x->Release(); });
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetEffectId(), 148);
    EXPECT_STREQ(e->GetName(), "Tempo-Pitch effect");
    EXPECT_EQ(TempoPitchAlgorithmBits(6), 0);
    EffectFillContext ctx{};
    e->SetParameterValue(kTpAlgorithm, 6.0f, false, true);
    EXPECT_EQ(static_cast<CTempoPitchEff*>(e.get())->SetAlgorithmMode(&ctx), -2);
    e->SetParameterValue(kTpAlgorithm, 1.0f, false, true);
    EXPECT_EQ(static_cast<CTempoPitchEff*>(e.get())->SetAlgorithmMode(&ctx), 0);
    EXPECT_EQ(ctx.stretchMode, 8);
    // The variants made for ids 142 to 144 report 148 with their algorithm.
    for (int32_t id : {142, 143, 144}) {
        CAudioEffect* v = CreateEffect(id, nullptr);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->GetEffectId(), 148);
        EXPECT_EQ(v->GetParameterValue(kTpAlgorithm), static_cast<float>(id - 142));
        v->Release();
    }
    // Playing with a render that passes its input on: "algorithm" 1 plays, and
    // once "algorithm" is 6 every block answers -4.
    GetEffectHostHooks().RenderTempoPitch = [](CAudioEffect* fx, void**, void* buffer, int32_t bytes, int32_t,
                                               const TempoPitchBlock* b) {
        EXPECT_EQ(b->algorithmBits, 8);
        EXPECT_EQ(b->tempo, 2.0f);
        return fx->FetchInput(buffer, bytes, nullptr) < 0 ? 0 : bytes / 4;
    };
    e->SetParameterValue(kTpTempo, 2.0f, false, true);
    e->SwitchOn(true, false, false);
    EffectPlayInfo info{kPlayPull, -1, -1, 0, 0};
    ASSERT_EQ(e->GlobalPlayStart(&info), 0);
    FillSourceDescriptor d{0, nullptr, 0, 0, nullptr};
    std::vector<float> buf(256, 0.25f);
    auto source = [](EffectFillContext* c) {
        std::fill_n(static_cast<float*>(c->requestBuffer), c->requestLength / 4, 0.5f);
        return 1;
    };
    EXPECT_EQ(e->ProcessFromFillSource(buf.data(), 1024, &d, 0, kFmtFloatStereo, kFmtFloatStereo, source), 0);
    EXPECT_EQ(buf[0], 0.5f);
    e->SetParameterValue(kTpAlgorithm, 6.0f, false, true);
    for (int block = 0; block < 3; ++block)
        EXPECT_EQ(e->ProcessFromFillSource(buf.data(), 1024, &d, 0, kFmtFloatStereo, kFmtFloatStereo, source), -4);
}

// An object's tempo-pitch effect marks its fill context with flag 8 while the
// object's sound file carries the patcher's algorithm (its tempo record's patch
// word): the object's chain context holds the patched-source mark once it exists
// (the first block makes it; a pull of the source marks it too), and the effect
// takes the mark over in each block it processes.
TEST_F(TempoPitch, APatchedSourceMarksTheEffectsContext) {
    TempoProject tp;
    ASSERT_TRUE(SetObjectTempoFactor(tp.object, 1.5f, kTpfCreate));
    CAudioEffect* chain = tp.Chain();
    CAudioEffect* tpe = tp.Find(148);
    ASSERT_NE(chain, nullptr);
    ASSERT_NE(tpe, nullptr);
    static VrekRecord record;
    record = VrekRecord{};
    tp.wave->pi_VrekRecord = &record;
    // The render engine's object pull of the effect framework; every hook it
    // installs is given back at the end.
    const EffectHostHooks saved = GetEffectHostHooks();
    const ChannelEffectHooks savedChannel = GetChannelEffectHooks();
    const ObjectRenderHooks savedObject = GetObjectRenderHooks();
    const RenderLatencyHooks savedLatency = GetRenderLatencyHooks();
    const RenderFlowHooks savedFlow = GetRenderFlowHooks();
    const PlayServiceHooks savedPlay = GetPlayServiceHooks();
    InstallRenderEffectHooks();
    ASSERT_NE(GetObjectRenderHooks().RenderObjectChain, nullptr);
    // A render that leaves the block silent and reads nothing.
    GetEffectHostHooks().RenderTempoPitch = [](CAudioEffect*, void**, void* buffer, int32_t bytes, int32_t,
                                               const TempoPitchBlock*) {
        std::memset(buffer, 0, static_cast<size_t>(bytes));
        return bytes / 8;
    };
    TempoFillRequest request{};
    request.Object = tp.object;
    std::vector<float> buf(512);
    struct Case {
        uint8_t patchCode;
        bool marked;
    };
    for (const Case& c : {Case{5, false}, Case{5, true}, Case{0, false}, Case{2, true}}) {
        SCOPED_TRACE(c.patchCode);
        record.vr_Bytes[124] = c.patchCode;
        ASSERT_GE(GetObjectRenderHooks().RenderObjectChain(chain, buf.data(), 256, kFmtFloatStereo, kFmtFloatStereo,
                                                           &request),
                  0);
        ASSERT_NE(chain->GetFillContext(), nullptr);
        EXPECT_EQ((chain->GetFillContext()->contextFlags & kFillPatchedSource) != 0, c.marked);
        ASSERT_NE(tpe->GetFillContext(), nullptr);
        EXPECT_EQ((tpe->GetFillContext()->contextFlags & 0x8) != 0, c.marked);
    }
    chain->GlobalPlayStop();
    GetEffectHostHooks() = saved;
    GetChannelEffectHooks() = savedChannel;
    GetObjectRenderHooks() = savedObject;
    GetRenderLatencyHooks() = savedLatency;
    GetRenderFlowHooks() = savedFlow;
    GetPlayServiceHooks() = savedPlay;
    tp.wave->pi_VrekRecord = nullptr;
}

TEST_F(TempoPitch, SourceDefaultsFollowBeatMarkers) {
    TempoProject tp;
    ASSERT_TRUE(SetObjectTempoFactor(tp.object, 1.5f, kTpfCreate));
    CAudioEffect** slot = &GetObjectEffectSlots(tp.object, false)->es_Slots[0];
    CAudioEffect* tpe = tp.Find(148);
    tpe->SetParameterValue(kTpAlgorithm, 0.0f, false, true);
    ASSERT_TRUE(ApplySourceStretchDefaults(slot, tp.object));
    EXPECT_EQ(tpe->GetParameterValue(kTpAlgorithm), 1.0f);  // no beats: Standard
    EXPECT_EQ(tpe->GetParameterValue(kTpAutoOrPatched), 0.0f);
    EXPECT_FALSE(ApplySourceStretchDefaults(slot, tp.object));  // the algorithm is chosen already
    for (int32_t i = 0; i < 4; ++i) {
        auto* m = new MarkerListEntry{};
        m->mle_Start = 10000 * (i + 1);
        std::strcpy(m->mle_NameBuffer, i == 2 ? "beat" : "Beat");
        m->mle_Name = m->mle_NameBuffer;
        AddTail(&tp.wave->pi_MarkerLists[0], &m->node, &tp.wave->pi_MarkerCounts[0]);
    }
    tpe->SetParameterValue(kTpAlgorithm, 0.0f, false, true);
    ASSERT_TRUE(ApplySourceStretchDefaults(slot, tp.object));
    EXPECT_EQ(tpe->GetParameterValue(kTpAlgorithm), 3.0f);
    EXPECT_EQ(tpe->GetParameterValue(kTpAutoOrPatched), 1.0f);
}

// A restored container: its selection made the two children on demand before the
// saved ones are appended; each saved child takes the place of the one of its id,
// so one rate conversion at the saved factor plays, not two in a row.
TEST_F(TempoPitch, AnAppendedChildReplacesTheOneOfItsIdInTheContainer) {
    TempoProject tp;
    ASSERT_TRUE(SetObjectTempoFactor(tp.object, 2.0f, kTpfCreate));
    auto* c = static_cast<CTempoPitchResampleEffContainer*>(tp.Find(150));
    ASSERT_NE(c, nullptr);
    c->SetParameterValue(kTempoPitchSelection, 1.0f, true, true);
    ASSERT_EQ(c->GetChildCount(), 2);
    for (int32_t id : {148, 149}) {
        CAudioEffect* saved = CreateEffect(id, nullptr);
        ASSERT_NE(saved, nullptr);
        saved->SetParameterValue(0, 0.5f, true, true);
        saved->SwitchOn(id == 149, false, false);
        EXPECT_EQ(c->Append(saved), 0) << id;
        EXPECT_EQ(c->GetChildCount(), 2) << id;
        EXPECT_EQ(c->FindFirst(id, kFindNoCreate), saved) << id;
    }
    float tempo = 0.0f, pitch = 1.0f;
    EXPECT_TRUE(GetObjectTempoPitch(tp.object, &tempo, &pitch, 0));
    EXPECT_FLOAT_EQ(tempo, 0.5f);
    // The resample effect's pitch is the one its factor gives, an octave down.
    EXPECT_NEAR(pitch, -12.0f, 1e-4);
}

// The advanced pitch shifter (157): a tempo-pitch effect with its own parameters;
// "AlgorithmType" 0..3 gives the engine's mode bits 128, 64, 8 and 512, any other
// value keeps the tempo-pitch effect's choice from "algorithm"; its editor opens
// through the host and the call answers 1.
TEST_F(TempoPitch, AdvancedPitchShifterPicksItsAlgorithmAndOpensItsEditor) {
    std::unique_ptr<CAudioEffect, void (*)(CAudioEffect*)> e(CreateEffect(157, nullptr),
                                                             [](CAudioEffect* x) { x->Release(); });
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetEffectId(), 157);
    EXPECT_STREQ(e->GetName(), "advanced pitch shifter");
    EXPECT_EQ(e->GetLatency(), 0);
    EXPECT_EQ(e->GetParameterValue(kTpTempo), 1.0f);  // the tempo-pitch effect's parameters too
    struct Param {
        int32_t id;
        float value;
    };
    for (const Param& p : {Param{kApsAlgorithmType, -1.0f}, Param{kApsSampleLength, 44100.0f}, Param{117, 4.0f},
                           Param{125, 0.05f}, Param{kApsTimeFactor, 1.0f}, Param{129, -12.0f}})
        EXPECT_FLOAT_EQ(e->GetParameterValue(p.id), p.value) << p.id;
    CAudioParameterBuffer* analysis = e->GetParameterBuffer(kApsAnalysisBuffer);
    ASSERT_NE(analysis, nullptr);
    EXPECT_EQ(analysis->GetByteSize(), 12000);
    analysis->Unlock();

    auto* aps = static_cast<CAdvPitchShifterEff*>(e.get());
    // The types 0..3 set their bits; any other type keeps the context's bits, and
    // a context without any takes the tempo-pitch effect's "algorithm".
    struct Case {
        float type;
        int32_t algorithm, before, bits;
    };
    for (const Case& c : {Case{0, 1, 0, 128}, Case{1, 1, 32, 64}, Case{2, 5, 0, 8}, Case{3, 1, 0, 512},
                          Case{-1, 5, 0, 512}, Case{-1, 1, 0, 8}, Case{4, 4, 0, 16}, Case{-1, 1, 64, 64},
                          Case{4, 5, 128, 128}}) {
        EffectFillContext ctx{};
        ctx.stretchMode = c.before;
        e->SetParameterValue(kApsAlgorithmType, c.type, false, true);
        e->SetParameterValue(kTpAlgorithm, static_cast<float>(c.algorithm), false, true);
        EXPECT_EQ(aps->SetAlgorithmMode(&ctx), 0) << c.type;
        EXPECT_EQ(ctx.stretchMode, c.bits) << c.type << " " << c.algorithm << " " << c.before;
    }
    // An invalid "algorithm" under "AlgorithmType" -1 leaves the bits and succeeds.
    EffectFillContext kept{};
    kept.stretchMode = 32;
    e->SetParameterValue(kApsAlgorithmType, -1.0f, false, true);
    e->SetParameterValue(kTpAlgorithm, 6.0f, false, true);
    EXPECT_EQ(aps->SetAlgorithmMode(&kept), 0);
    EXPECT_EQ(kept.stretchMode, 32);

    EXPECT_EQ(e->ShowEditor(nullptr), 1);  // no editor yet: nothing opens
    static CAudioEffect* opened = nullptr;
    GetEffectHostHooks().OpenElasticEditor = [](CAudioEffect* fx) { opened = fx; };
    EXPECT_EQ(e->ShowEditor(nullptr), 1);
    EXPECT_EQ(opened, e.get());
    GetEffectHostHooks().OpenElasticEditor = nullptr;
}
