// The surround wiring's further channels of a multi-output track: made as a new
// track's mix channel (unity volume and gain), numbered from 1, read back through
// the device layer's channel view, and freed again when the count shrinks.
#include <gtest/gtest.h>

#include "app/wiring/mixer/SurroundWiring.h"

#include <cstring>
#include <filesystem>
#include <vector>

#include "AudioEffects/core/AudioEffChain.h"
#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/chains/EffectChains.h"
#include "AudioEffects/EffectHostHooks.h"
#include "TestSupport.h"
#include "audio/kernels/EqFilters.h"
#include "engine/signal/Surround.h"
#include "engine/signal/SurroundGains.h"
#include "fxdialogs/FxPresets.h"
#include "mixer/effects/EffectSlots.h"
#include "DSP/bridge/DSPA_AEC_Interface.h"
#include "mixer/surround/SurroundChains.h"
#include "mixer/surround/SurroundFiles.h"
#include "AudioEffects/chains/ChannelGrouper.h"
#include "platform/os/files/Path.h"
#include "ui/skin/Sctrl.h"
#include "view/commands/TrackMenuHooks.h"
#include "view/heads/HeadFaders.h"
#include "view/objecteditor/ObjectEditorFieldHooks.h"
#include "audio/devices/OutputDevices.h"
#include "engine/EngineFixture.h"
#include "engine/Lists.h"
#include "engine/projects/Projekt.h"
#include "storage/project/LoadSave.h"

int SetTrackChannels(SampleInfo* track, int32_t count);

class SurroundWiring : public EngineTest {};

TEST_F(SurroundWiring, FurtherChannelsStartAtUnityAndShrinkAgain) {
    LoadSaveHooks& hooks = GetLoadSaveHooks();
    const LoadSaveHooks saved = hooks;
    InstallSurroundHooks();
    ASSERT_NE(hooks.setTrackChannelCount, nullptr);
    ProjektRequest r = qortest::VirtualProjectRequest("v", 2, 1000, 44100);
    ProjektInfo* pi = CreateProjekt(&r);
    ASSERT_NE(pi, nullptr);
    SampleInfo* bus = NextOf(HeadOf<SampleInfo>(&pi->pi_TrackList));
    ASSERT_NE(bus, nullptr);
    ASSERT_EQ(SetTrackChannels(bus, 6), 1);
    EXPECT_EQ(bus->si_ChannelCount, 6);
    int32_t n = 0;
    for (ExtraChannel* c = HeadOf<ExtraChannel>(&bus->si_ChannelList); c; c = NextOf(c)) {
        ++n;
        SCOPED_TRACE(n);
        EXPECT_EQ(c->ec_Index, n);
        EXPECT_EQ(c->ec_Channel.mc_Volume, 32767);
        EXPECT_EQ(c->ec_Channel.mc_Gain, 32767);
        EXPECT_EQ(GetTrackChannel(pi, bus, n), &c->ec_Channel);
    }
    EXPECT_EQ(n, 6);
    ASSERT_EQ(SetTrackChannels(bus, 2), 1);
    EXPECT_EQ(bus->si_ChannelCount, 2);
    EXPECT_EQ(GetTrackChannel(pi, bus, 3), nullptr);
    ASSERT_EQ(SetTrackChannels(bus, 40), 1);  // at most six
    EXPECT_EQ(bus->si_ChannelCount, 6);
    SetTrackChannels(bus, 0);
    DeleteProjekt(pi);
    hooks = saved;
}

namespace {
// A two-track project whose second track is a 5.1 surround bus the first is routed to.
ProjektInfo* SurroundBusProject(SampleInfo** track, SampleInfo** bus) {
    ProjektRequest r = qortest::VirtualProjectRequest("v", 2, 1000, 44100);
    ProjektInfo* pi = CreateProjekt(&r);
    if (!pi) return nullptr;
    *track = HeadOf<SampleInfo>(&pi->pi_TrackList);
    *bus = NextOf(*track);
    (*bus)->si_BusFlags |= ROUTE_BUS | 0x800u;
    SetTrackChannels(*bus, 6);
    (*track)->si_BusFlags |= ROUTE_TO_BUS;
    (*track)->si_OutputTarget = 1;
    return pi;
}
}  // namespace

// The effect framework's view of a surround bus: one channel record per speaker,
// whose solo flags follow a grouper's layout, and the speakers' place words.
TEST_F(SurroundWiring, ChannelRecordsAndSpeakerWordsOfASurroundBus) {
    InstallSurroundHooks();
    SampleInfo *track = nullptr, *bus = nullptr;
    ProjektInfo* pi = SurroundBusProject(&track, &bus);
    ASSERT_NE(pi, nullptr);
    EXPECT_EQ(GetTrackChannelRecordCount(bus), 6);
    EXPECT_EQ(GetTrackChannelRecordCount(track), 0);
    // A layout of the bus's six channels is written back; one of another count is not.
    const struct {
        int32_t count, soloed;
    } writes[] = {{6, 2}, {5, 2}, {7, 2}, {6, 4}};
    for (const auto& w : writes) {
        ChannelGroupLayout layout{};
        layout.count = w.count;
        layout.entries[w.count == 6 ? w.soloed : 3].flags = kGroupSolo;
        GetEffectHostHooks().SetTrackChannelFlags(pi, bus, &layout, 4);
        for (int32_t n = 0; n < 6; ++n) {
            EXPECT_EQ((GetTrackChannelRecordFlags(bus, n) & 0x4) != 0, n == w.soloed) << w.count << " " << n;
            EXPECT_EQ(GetTrackChannelRecordFlags(bus, n), GetTrackChannel(pi, bus, n + 1)->mc_Flags) << n;
        }
    }
    SpeakerInfoTable speakers{};
    ASSERT_TRUE(GetEffectHostHooks().GetProjectSpeakers(pi, &speakers));
    SurroundSetup* s = GetSurroundSetup(pi);
    ASSERT_EQ(speakers.count, GetSpeakerCount(s));
    ASSERT_EQ(speakers.count, 6);
    int lfe = 0;
    for (int32_t i = 0; i < speakers.count; ++i) {
        EXPECT_EQ(speakers.info[i], static_cast<uint32_t>(s->SpeakerPlace[i])) << i;
        lfe += (speakers.info[i] & kSpeakerLowFrequency) ? 1 : 0;
    }
    EXPECT_EQ(lfe, 1);
    // The front left speaker: x -100, y +100 in signed hundredths.
    EXPECT_EQ(speakers.info[0] & 0xFFFF, 0x649Cu);
    EXPECT_TRUE(GetSctrlOwnerHooks().isSurroundTrack(pi, track));
    EXPECT_FALSE(GetSctrlOwnerHooks().isSurroundTrack(pi, bus));
    SetTrackChannels(bus, 0);
    DeleteProjekt(pi);
}

// The head's pan knob of a surround-panned track moves its source across the field;
// a plain track's pan leaves its panner alone.
TEST_F(SurroundWiring, TheHeadPanMovesTheSurroundSource) {
    InstallSurroundHooks();
    SampleInfo *track = nullptr, *bus = nullptr;
    ProjektInfo* pi = SurroundBusProject(&track, &bus);
    ASSERT_NE(pi, nullptr);
    SurroundPanInfo* sp = GetTrackSurroundPan(track);
    ASSERT_NE(sp, nullptr);
    struct Case {
        int32_t pan, x;
    } cases[] = {{-32768, 0}, {-18350, 220}, {0, 500}, {32767, 999}};
    for (const Case& c : cases) {
        SetTrackPan(pi, track, c.pan);
        EXPECT_EQ(sp->PosX[0], c.x) << c.pan;
    }
    // Hard left: the panner's gains were computed for the new position.
    SetTrackPan(pi, track, -32768);
    SurroundPanInfo copy = *sp;
    std::memset(copy.GainDb, 0, sizeof copy.GainDb);
    ComputeSurroundGains(pi, &copy, 0, 2, nullptr);
    for (int i = 0; i < kMaxSurroundSpeakers; ++i)
        for (int side = 0; side < 2; ++side) EXPECT_FLOAT_EQ(copy.GainDb[i][side], sp->GainDb[i][side]) << i;
    SurroundPanInfo* plain = GetTrackSurroundPan(bus);
    const int32_t x = plain ? plain->PosX[0] : 0;
    SetTrackPan(pi, bus, 20000);
    if (plain) EXPECT_EQ(plain->PosX[0], x);
    SetTrackChannels(bus, 0);
    DeleteProjekt(pi);
}

// A panner preset chosen from the preset list (".sur" files of the preset folder)
// lands in the current track's panner.
TEST_F(SurroundWiring, ASurroundPresetLoadsIntoTheTracksPanner) {
    InstallSurroundHooks();
    qortest::ScratchDir dir;
    const std::string program = dir.File("program");
    std::filesystem::create_directories(program + "/fx-preset");
    SetFxPresetProgramFolder(plat::os::ToWindowsPath(program) + "\\");
    SampleInfo *track = nullptr, *bus = nullptr;
    ProjektInfo* pi = SurroundBusProject(&track, &bus);
    ASSERT_NE(pi, nullptr);
    SurroundPanInfo written{};
    InitSurroundPanInfo(&written);
    written.PosX[0] = 123;
    written.PosY[0] = 456;
    written.PannerMode = 2;
    ASSERT_TRUE(WritePannerSetupFile(pi, &written, program + "/fx-preset/Far Left.sur"));
    GetTrackMenuHooks().loadSurroundPreset(pi, track, 0);
    SurroundPanInfo* sp = GetTrackSurroundPan(track);
    EXPECT_EQ(sp->PosX[0], 123);
    EXPECT_EQ(sp->PosY[0], 456);
    EXPECT_EQ(sp->PannerMode, 2);
    // Past the last preset nothing changes.
    sp->PosX[0] = 700;
    GetTrackMenuHooks().loadSurroundPreset(pi, track, 1);
    EXPECT_EQ(sp->PosX[0], 700);
    SetFxPresetProgramFolder("");
    SetTrackChannels(bus, 0);
    DeleteProjekt(pi);
}

// The object's fixed effect slots: each operation of the switch, table-driven.
TEST_F(SurroundWiring, ObjectSlotSwitchOperations) {
    struct Case {
        int32_t kind, operation;
        uint32_t flags2;  // before
        bool eqContent;
        int32_t answer;
        uint32_t after;
    } cases[] = {
        {2, 4, 0x400, false, 0, 0},       {2, 4, 0, true, 1, 0x400},     {2, -2, 0x400, false, 1, 0x400},
        {2, -1, 0x400, false, 0, 0},      {2, 2, 0x400, true, 1, 0x400}, {2, 2, 0x400, false, 0, 0},
        {2, 3, 0, false, 0, 0},           {2, 3, 0, true, 1, 0x400},     {4, 1, 0, false, 1, 0x1000},
        {69, 128, 0x800, false, 0, 0},    {70, 1, 0x100, false, 1, 0},   {38, 0, 0, false, 0, 0x100},
        {39, 1, 0, false, -1, 0},         {4, 7, 0x1000, false, 1, 0x1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " operation " << c.operation);
        PlayListEntry o{};
        ObjectEqualizer eq{};
        if (c.eqContent) eq.bands[1].type = 4;
        o.ple_Equalizer = &eq;
        o.ple_Flags2 = c.flags2;
        EXPECT_EQ(SwitchObjectEffectSlot(&o, c.kind, c.operation), c.answer);
        EXPECT_EQ(o.ple_Flags2, c.after);
    }
    // The object editor's switch goes through it.
    InstallSurroundHooks();
    PlayListEntry o{};
    GetObjectEditorFieldHooks().switchObjectEffectSlot(&o, 4, true);
    EXPECT_EQ(o.ple_Flags2, 0x1000u);
}

namespace {
// The visible ids of an object's chain in their order (the compound by its members).
std::vector<int32_t> VisibleIds(PlayListEntry* o) {
    std::vector<int32_t> ids;
    EffectSlotArray* s = GetObjectEffectSlots(o, false);
    if (!s || !s->es_Slots || s->es_Count <= 0 || !s->es_Slots[0]) return ids;
    auto* chain = static_cast<CAudioEffChain*>(s->es_Slots[0]);
    for (int32_t i = 0; i < chain->GetChildCount(); ++i) {
        CAudioEffect* c = chain->GetChildAt(i);
        if (!c || c->TestCapabilityFlags(kCapAutoInserted)) continue;
        if (c->GetKind() == kKindCompound) {
            auto* members = static_cast<CAudioEffChain*>(c);
            for (int32_t k = 0; k < members->GetChildCount(); ++k)
                if (CAudioEffect* m = members->GetChildAt(k); m && !m->TestCapabilityFlags(kCapAutoInserted))
                    ids.push_back(m->GetEffectId(0));
        } else {
            ids.push_back(c->GetEffectId(0));
        }
    }
    return ids;
}
}  // namespace

// An object's effects by id: the noise tools live in one compound whose unused
// members are hidden; FX inserts keep their fixed order; the insert list counts the
// present ones; removing the last visible member takes the compound out, and an
// empty chain is freed.
TEST_F(SurroundWiring, ObjectEffectsByIdKeepTheInsertOrder) {
    PlayListEntry o{};
    CAudioEffect* dehisser = GetObjectEffect(&o, 201, true);
    ASSERT_NE(dehisser, nullptr);
    EXPECT_EQ(dehisser->GetEffectId(0), 201);
    EXPECT_EQ(VisibleIds(&o), (std::vector<int32_t>{201}));
    EXPECT_EQ(GetObjectEffect(&o, 200, false), nullptr);  // the denoiser stays hidden
    ASSERT_NE(GetObjectEffect(&o, 202, true), nullptr);
    EXPECT_EQ(VisibleIds(&o), (std::vector<int32_t>{201, 202}));
    // The valve amplifier after the compound, the multiband dynamics between them,
    // the vocoder between the multiband dynamics and the valve amplifier.
    ASSERT_NE(GetObjectEffect(&o, 241, true), nullptr);
    ASSERT_NE(GetObjectEffect(&o, 234, true), nullptr);
    ASSERT_NE(GetObjectEffect(&o, 242, true), nullptr);
    EXPECT_EQ(VisibleIds(&o), (std::vector<int32_t>{201, 202, 234, 242, 241}));
    EXPECT_EQ(GetNthInsertEffectId(&o, 0), 201);
    EXPECT_EQ(GetNthInsertEffectId(&o, 3), 242);
    EXPECT_EQ(GetNthInsertEffectId(&o, 5), 0);
    // The object's valve amplifier keeps its own latency flag (a track's gets 1).
    CAudioEffect* amp = GetObjectEffect(&o, 241, false);
    float lo = 0, hi = 0, def = 0;
    amp->GetParameterRange(1017, &lo, &hi, &def);
    EXPECT_FLOAT_EQ(amp->GetParameterValue(1017), def);
    // Taking the members out: the compound stays while one is visible.
    EffectSlotArray* slots = GetObjectEffectSlots(&o, false);
    auto* chain = static_cast<CAudioEffChain*>(slots->es_Slots[0]);
    RemoveEffectFromChain(chain, GetObjectEffect(&o, 201, false));
    EXPECT_EQ(VisibleIds(&o), (std::vector<int32_t>{202, 234, 242, 241}));
    RemoveEffectFromChain(chain, GetObjectEffect(&o, 202, false));
    EXPECT_EQ(chain->FindFirst(203, kFindNoCreate), nullptr);
    for (int32_t id : {234, 242, 241}) RemoveEffectFromChain(chain, GetObjectEffect(&o, id, false));
    FreeObjectChainIfEmpty(&o);
    EXPECT_EQ(o.ple_EffectChain, nullptr);
}

// Older files: the surround master track is appended as a bus with a channel record
// per speaker, and the two AUX buses their second sends name are appended after the
// tracks the file held.
TEST_F(SurroundWiring, OlderFilesGetTheirSurroundMasterAndAuxBuses) {
    InstallSurroundHooks();
    ProjektRequest r = qortest::VirtualProjectRequest("old", 3, 1000, 44100);
    ProjektInfo* pi = CreateProjekt(&r);
    ASSERT_NE(pi, nullptr);
    const int32_t before = pi->pi_Mode;
    SampleInfo* master = GetLoadSaveHooks().insertSurroundMasterTrack(pi);
    ASSERT_NE(master, nullptr);
    EXPECT_EQ(TailOf<SampleInfo>(&pi->pi_TrackList), master);
    EXPECT_EQ(pi->pi_Mode, before + 1);
    EXPECT_TRUE(master->si_BusFlags & ROUTE_BUS);
    EXPECT_EQ(master->si_ChannelCount, 6);
    for (int32_t n = 1; n <= 6; ++n) EXPECT_NE(GetTrackChannel(pi, master, n), nullptr) << n;
    EXPECT_EQ(GetTrackChannel(pi, master, 7), nullptr);
    ASSERT_EQ(GetLoadSaveHooks().insertAuxBusTracks(pi), 1);
    EXPECT_EQ(pi->pi_Mode, before + 3);
    int32_t i = 0, aux = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++i)
        if (i > before) {
            EXPECT_TRUE(t->si_BusFlags & ROUTE_AUX) << i;
            ++aux;
        }
    EXPECT_EQ(aux, 2);
    SetTrackChannels(master, 0);
    DeleteProjekt(pi);
}

// A loaded surround master takes its LFE curve: the bus's noise tools run once per
// speaker, only the LFE channel selected, its compound off but for the FFT filter,
// which holds the curve and the level; a second call of the test mode finds the
// slope curve of the setup once it is written. Older files' channel compressors go
// into the instances of the bus's grouped dynamics effect.
TEST_F(SurroundWiring, TheSurroundMasterTakesItsLfeCurveAndChannelCompressors) {
    InstallSurroundHooks();
    InstallEffectChainHooks();
    InstallDspBridges();  // the noise tools switch on with their engine
    SampleInfo *track = nullptr, *bus = nullptr;
    ProjektInfo* pi = SurroundBusProject(&track, &bus);
    ASSERT_NE(pi, nullptr);
    ASSERT_NE(GetLoadSaveHooks().setSurroundChainCurve, nullptr);
    const float curve[8] = {1.0f, 0.9f, 0.8f, 0.5f, 0.25f, 0.1f, 0.05f, 0.0f};
    GetLoadSaveHooks().setSurroundChainCurve(pi, curve, 8, -6.0f, 0);
    CAEChannelGrouperChain* g = GetTrackGrouper(pi, bus, 202, false);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->GetChildCount(), 6);
    SpeakerInfoTable speakers{};
    ASSERT_TRUE(GetEffectHostHooks().GetProjectSpeakers(pi, &speakers));
    int32_t lfe = -1;
    for (int32_t i = 0; i < speakers.count && lfe < 0; ++i)
        if (speakers.info[i] & kSpeakerLowFrequency) lfe = i;
    ASSERT_GE(lfe, 0);
    const ChannelGroupLayout& layout = g->Layout();
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_EQ((layout.entries[i].flags & kGroupSelected) != 0, i == lfe) << i;
        CAudioEffect* instance = g->GetChildAt(i);
        ASSERT_NE(instance, nullptr);
        CAudioEffect* filter = instance->FindFirst(202, kFindNoCreate);
        ASSERT_NE(filter, nullptr) << i;
        EXPECT_EQ(filter->IsOn() && !filter->IsBypassed(), i == lfe) << i;
        if (i != lfe) continue;
        EXPECT_FALSE(instance->FindFirst(201, kFindNoCreate)->IsOn());
        auto* stored = reinterpret_cast<const float*>(filter->GetBufferData(10, 0));
        ASSERT_NE(stored, nullptr);
        for (int k = 0; k < 8; ++k) EXPECT_FLOAT_EQ(stored[k], curve[k]) << k;
    }
    EXPECT_TRUE(SetGroupedFilterCurve(pi, bus, nullptr, 0, 0.0f, kFilterCurveTest));  // not the slope
    EXPECT_TRUE(SetGroupedFilterCurve(pi, bus, nullptr, 0, 0.0f, kFilterCurveSelect));
    EXPECT_FALSE(SetGroupedFilterCurve(pi, bus, nullptr, 0, 0.0f, kFilterCurveTest));  // the slope now
    EXPECT_FALSE(SetGroupedFilterCurve(pi, track, nullptr, 0, 0.0f, kFilterCurveSelect));  // no channels

    for (int32_t i = 0; i < 6; ++i) {
        DynamicsBlock& b = GetTrackChannel(pi, bus, i + 1)->mc_Compressor;
        b.threshold = -20.0f - static_cast<float>(i);
        b.ratio = 4.0f;
        b.attack = 10.0f;
        b.release = 200.0f;
        b.mode = 2;
    }
    GetLoadSaveHooks().setSurroundChainCurve(pi, nullptr, 0, 0.0f, 1);
    CAEChannelGrouperChain* dynamics = GetTrackGrouper(pi, bus, 236, false);
    ASSERT_NE(dynamics, nullptr);
    EXPECT_TRUE(dynamics->IsOn());
    for (int32_t i = 0; i < dynamics->GetChildCount(); ++i) {
        CAudioEffect* instance = dynamics->GetChildAt(i);
        ASSERT_NE(instance, nullptr);
        EXPECT_TRUE(instance->IsOn()) << i;
        EXPECT_FLOAT_EQ(instance->GetParameterValue(0), -20.0f - static_cast<float>(i)) << i;
        EXPECT_FLOAT_EQ(instance->GetParameterValue(1), 4.0f) << i;
        EXPECT_FLOAT_EQ(instance->GetParameterValue(4), 10.0f) << i;
        EXPECT_FLOAT_EQ(instance->GetParameterValue(5), 200.0f) << i;
        EXPECT_FLOAT_EQ(instance->GetParameterValue(6), 2.0f) << i;
    }
    // The program's release of a project's chains is not installed here.
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) ClearTrackEffects(t);
    SetTrackChannels(bus, 0);
    DeleteProjekt(pi);
}

// A valve amplifier made in a track's chain starts with the growing-latency flag
// ("convrt_flaglatency" 1); one made in an object's chain keeps its default.
TEST_F(SurroundWiring, ANewValveAmplifierOfATrackTakesItsLatencyFlag) {
    InstallSurroundHooks();
    SampleInfo *track = nullptr, *bus = nullptr;
    ProjektInfo* pi = SurroundBusProject(&track, &bus);
    ASSERT_NE(pi, nullptr);
    SetTrackEffectChain(pi, track, nullptr, -1);
    EffectSlotArray* slots = GetTrackEffectSlots(track, false);
    ASSERT_TRUE(slots && slots->es_Count > 0);
    auto* chain = dynamic_cast<CAudioEffChain*>(slots->es_Slots[0]);
    ASSERT_NE(chain, nullptr);
    CAudioEffect* trackAmp = EnsureEffectInChain(chain, 241, 3);
    ASSERT_NE(trackAmp, nullptr);
    EXPECT_EQ(trackAmp->GetParameterValue(1017), 1.0f);
    PlayListEntry o{};
    CAudioEffect* objectAmp = GetObjectEffect(&o, 241, true);
    ASSERT_NE(objectAmp, nullptr);
    EXPECT_EQ(objectAmp->GetParameterValue(1017), 0.0f);
    RemoveEffectFromChain(static_cast<CAudioEffChain*>(GetObjectEffectSlots(&o, false)->es_Slots[0]), objectAmp);
    FreeObjectChainIfEmpty(&o);
    ClearTrackEffects(track);
    SetTrackChannels(bus, 0);
    DeleteProjekt(pi);
}
