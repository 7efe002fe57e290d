// The surround wiring's further channels of a multi-output track: made as a new
// track's mix channel (unity volume and gain), numbered from 1, read back through
// the device layer's channel view, and freed again when the count shrinks.
#include <gtest/gtest.h>

#include "app/wiring/SurroundWiring.h"

#include <cstring>
#include <filesystem>

#include "AudioEffects/EffectChains.h"
#include "AudioEffects/EffectHostHooks.h"
#include "TestSupport.h"
#include "audio/kernels/EqFilters.h"
#include "engine/Surround.h"
#include "engine/SurroundGains.h"
#include "fxdialogs/FxPresets.h"
#include "mixer/EffectSlots.h"
#include "mixer/SurroundFiles.h"
#include "platform/os/Path.h"
#include "ui/skin/Sctrl.h"
#include "view/commands/TrackMenuHooks.h"
#include "view/heads/HeadFaders.h"
#include "view/objecteditor/ObjectEditorFieldHooks.h"
#include "audio/devices/OutputDevices.h"
#include "engine/EngineFixture.h"
#include "engine/Lists.h"
#include "engine/Projekt.h"
#include "storage/LoadSave.h"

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
    ChannelGroupLayout layout{};
    layout.count = 6;
    layout.entries[2].flags = kGroupSolo;
    GetEffectHostHooks().SetTrackChannelFlags(pi, bus, &layout, 4);
    for (int32_t n = 0; n < 6; ++n) {
        EXPECT_EQ((GetTrackChannelRecordFlags(bus, n) & 0x4) != 0, n == 2) << n;
        EXPECT_EQ(GetTrackChannelRecordFlags(bus, n), GetTrackChannel(pi, bus, n + 1)->mc_Flags) << n;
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
        EXPECT_EQ(SwitchObjectSlot(&o, c.kind, c.operation), c.answer);
        EXPECT_EQ(o.ple_Flags2, c.after);
    }
    // The object editor's switch goes through it.
    InstallSurroundHooks();
    PlayListEntry o{};
    GetObjectEditorFieldHooks().switchObjectEffectSlot(&o, 4, true);
    EXPECT_EQ(o.ple_Flags2, 0x1000u);
}
