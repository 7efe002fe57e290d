// The dynamics, multiband, enhancer and room simulation effects: what the factory
// makes, the look-ahead and latency rules, the room simulation's defaults and
// latency switch, restart requests and the dynamics setup in ini files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "AudioEffects/effects/DynamicsEffects.h"
#include "AudioEffects/EffectFactory.h"
#include "AudioEffects/effects/RoomSimulation.h"
#include "TestSupport.h"
#include "platform/os/files/Profile.h"

// Every effect made here is given back with Release, never deleted. The null checks are ASSERTs
// because the pointer is used right after, so a failed creation ends the test instead of crashing
// it.
TEST(DynamicsEffects, TheFactoryMakesThemSwitchedOff) {
    struct Case {
        int32_t id;
        const char* name;
        uint32_t caps;
        int32_t params;
    };
    for (const Case c : {Case{234, "Multiband Dynamics", 0x30005, 58}, Case{235, "MB Stereo Enhancer", 0x5, 24},
                         Case{236, "Dynamics", 0x30005, 10}, Case{237, "Advanced Dynamics", 0x30005, 22}}) {
        CAudioEffect* e = CreateEffect(c.id, nullptr);
        ASSERT_NE(e, nullptr) << c.id;
        EXPECT_STREQ(e->GetName(), c.name);
        EXPECT_EQ(e->GetEffectId(), c.id);
        EXPECT_TRUE(e->TestCapabilityFlags(c.caps));
        EXPECT_FALSE(e->IsOn());
        EXPECT_EQ(e->GetParameterCount(), c.params) << c.id;
        EXPECT_EQ(e->GetSampleRate(), 44100);
        e->Release();
    }
    // Id 240 yields nothing without create info. The same id succeeds below once the info carries
    // kCreateAllowRoomSimulation, which is why each test that makes a room simulation passes such
    // a struct.
    EXPECT_EQ(CreateEffect(240, nullptr), nullptr);
    const EffectCreateInfo allow{kCreateAllowRoomSimulation, 0, 0, 0, 0};
    CAudioEffect* room = CreateEffect(240, &allow);
    ASSERT_NE(room, nullptr);
    EXPECT_STREQ(room->GetName(), "Room Simulation");
    EXPECT_EQ(room->GetBufferByteSize(17), 260);
    room->Release();
    // Advanced dynamics: its fifteen presets, preset 0 applied at creation.
    CAudioEffect* adv = CreateEffect(237, nullptr);
    ASSERT_NE(adv, nullptr);
    EXPECT_EQ(adv->GetPresetCount(), 15);
    EXPECT_STREQ(adv->GetPresetName(4), "Limiter");
    EXPECT_EQ(adv->GetParameterValue(6), 7.0f);
    EXPECT_EQ(adv->GetParameterValue(2), -96.0f);
    // Parameter 6 stood at 7 from preset 0, so reading 3 afterwards shows that the preset
    // overwrote a live value and did not just set its own switches.
    adv->ApplyPreset(4);
    EXPECT_EQ(adv->GetParameterValue(14), 1.0f);
    EXPECT_EQ(adv->GetParameterValue(6), 3.0f);
    adv->Release();
}

TEST(DynamicsEffects, LookaheadRule) {
    struct Case {
        bool enabled;
        float t1, t2;
        int32_t rate, channels, limit;
        bool force, perChannel;
        int32_t lookahead, reported;
    };
    // The shorter of the two times counts, in milliseconds, against twice the sample rate, and
    // times the channels only when perChannel is set: 88200 x 0.02 = 1764 without it. The 200 ms
    // row would give 35280 and is cut to 12000. The last row is mono, 88200 x 0.002 = 176.4,
    // truncated to 176; force changes only the reported value, not the look-ahead itself.
    const Case cases[] = {
        {false, 20, 100, 44100, 2, 12000, false, true, 0, 0},
        {true, 20, 100, 44100, 2, -1, false, true, 12000, 12000},     // a negative limit
        {true, 20, 100, 44100, 2, 12000, false, true, 3528, 3528},    // 2 x 88200 x 0.02
        {true, 20, 100, 44100, 2, 12000, false, false, 1764, 1764},
        {true, 20, 100, 44100, 2, 1000, false, true, 1000, 1000},     // the limit
        {true, 200, 300, 44100, 2, 12000, false, true, 12000, 12000}, // clamped
        {true, 2, 6, 44100, 1, 12000, true, true, 176, 12000},        // the force word
    };
    for (const Case& c : cases) {
        // Both start at -1, a value no row expects, so the disabled row passes only if zeros are
        // really written to the outputs.
        int32_t la = -1, rep = -1;
        ComputeLookahead(c.enabled, c.t1, c.t2, c.rate, c.channels, c.limit, c.force, c.perChannel, &la, &rep);
        EXPECT_EQ(la, c.lookahead) << c.t1 << " " << c.limit;
        EXPECT_EQ(rep, c.reported) << c.t1 << " " << c.limit;
    }
}

// The advanced dynamics' two external controls (0..240) drive the old knobs: control
// 0 "KnobRatioOld" (0.2..5), control 1 "KnobThreshOld" (-60..0); reading a control
// back gives the knob's position; other controls change nothing.
TEST(DynamicsEffects, ExternalControlsDriveTheOldKnobs) {
    auto* adv = static_cast<CQorDynamics*>(CreateEffect(237, nullptr));
    ASSERT_NE(adv, nullptr);
    struct Case {
        int32_t control, value, id;
        float knob;
        float readBack;
    };
    // The mapping is linear: value 120 gives 0.2 + 120/240 x 4.8 = 2.6, and value 60 gives -60 +
    // 60/240 x 60 = -45. Values outside 0..240 are clamped first, so 300 reads back as 240 and -10
    // as 0.
    const Case cases[] = {
        {0, 0, 22, 0.2f, 0},     {0, 240, 22, 5.0f, 240},  {0, 120, 22, 2.6f, 120},
        {1, 60, 21, -45.0f, 60}, {1, 300, 21, 0.0f, 240},  {1, -10, 21, -60.0f, 0},
    };
    for (const Case& c : cases) {
        adv->SetExternalControl(c.control, c.value);
        EXPECT_NEAR(adv->GetParameterValue(c.id), c.knob, 1e-5f) << c.control << " " << c.value;
        // A whole step of tolerance is needed because the position read back is a whole number: a
        // knob value rounded slightly low as a float may come back one step lower. The next check
        // insists on that whole number.
        EXPECT_NEAR(adv->GetExternalControl(c.control), c.readBack, 1.0f) << c.control << " " << c.value;
        EXPECT_EQ(adv->GetExternalControl(c.control), std::trunc(adv->GetExternalControl(c.control)));
    }
    const float ratio = adv->GetParameterValue(22), thresh = adv->GetParameterValue(21);
    adv->SetExternalControl(2, 100);
    EXPECT_EQ(adv->GetParameterValue(22), ratio);
    EXPECT_EQ(adv->GetParameterValue(21), thresh);
    // An unknown control reads back as -1, which cannot be confused with a position, since those
    // run from 0 to 240.
    EXPECT_EQ(adv->GetExternalControl(2), -1.0f);
    adv->Release();
}

TEST(DynamicsEffects, LatenciesFollowTheirParameters) {
    auto* adv = static_cast<CQorDynamics*>(CreateEffect(237, nullptr));
    ASSERT_NE(adv, nullptr);
    struct Case {
        float timeMode, compMode;
        int32_t rate, latency;
    };
    // One instance runs through all the rows, so the latency has to follow each new mode and rate,
    // dropping from 3528 to 0 between rows three and four. In time mode 2 at 44100, compression
    // mode 3 costs 100 more than mode 1 (1864 against 1764).
    for (const Case c : {Case{2, 3, 44100, 1864}, Case{2, 1, 44100, 1764}, Case{3, 3, 44100, 3528},
                         Case{4, 3, 44100, 0}, Case{6, 3, 44100, 0}, Case{1, 3, 96000, 4040}}) {
        adv->SetParameterValue(14, c.timeMode, false, true);
        adv->SetParameterValue(15, c.compMode, false, true);
        adv->SetSampleRate(0, c.rate);
        EXPECT_EQ(adv->GetLatency(), c.latency) << c.timeMode << " " << c.compMode << " " << c.rate;
    }
    adv->Release();

    auto* mb = static_cast<CMultibandDynamics*>(CreateEffect(234, nullptr));
    ASSERT_NE(mb, nullptr);
    mb->SetParameterValue(14, 1.0f, false, true);  // no look-ahead
    // Halves of 61, 13 and 5 are 30, 6 and 2; each halved again.
    for (const auto& [type, delay] : {std::pair{0, 0}, {1, 15}, {2, 18}, {3, 19}, {4, 0}}) {
        mb->SetParameterValue(6, static_cast<float>(type), false, true);
        // The delays are running sums of the quarters: 15, then 15 + 3 = 18, then 18 + 1 = 19.
        // Types 0 and 4 add nothing, which leaves the constant 9120.
        EXPECT_EQ(mb->GetLatency(), delay + 9120) << type;
    }
    // Look-ahead comes back on here; the 3528 expected below depends on it, as the loop above ran
    // with it off.
    mb->SetParameterValue(14, 0.0f, false, true);
    mb->SetParameterValue(6, 4.0f, false, true);  // band 1 only: min(attack 20, release 100)
    int32_t la = 0, rep = 0;
    mb->GetLookahead(&la, &rep);
    EXPECT_EQ(la, 3528);  // stereo: 2 x 88200 x 0.02
    mb->Release();

    CAudioEffect* enh = CreateEffect(235, nullptr);
    ASSERT_NE(enh, nullptr);
    EXPECT_EQ(enh->GetLatency(), 6144);
    enh->Release();
}

TEST(DynamicsEffects, EngineResetsAndRestartRequests) {
    auto* adv = static_cast<CQorDynamics*>(CreateEffect(237, nullptr));
    ASSERT_NE(adv, nullptr);
    // Old knobs of type 3: the threshold and the converted ratio.
    adv->SetParameterValue(6, 3.0f, false, true);
    // Parameter 6 must be 3 before this call, since the conversion checked is the one for that
    // type. The threshold passes through unchanged, while the ratio knob's 3 arrives in parameter
    // 1 as 1/1.5, about 0.667.
    adv->ApplyOldKnobs(-12.0f, 3.0f, 0.0f);
    EXPECT_FLOAT_EQ(adv->GetParameterValue(0), -12.0f);
    EXPECT_FLOAT_EQ(adv->GetParameterValue(1), 1.0f / 1.5f);
    adv->Release();

    const EffectCreateInfo allow{kCreateAllowRoomSimulation, 0, 0, 0, 0};
    CAudioEffect* room = CreateEffect(240, &allow);
    ASSERT_NE(room, nullptr);
    // Both changes return 1, so only the flag tells them apart. 1011 has to go first: the two
    // share one instance, and a restart request already raised by 1027 would spoil the check that
    // 1011 raises none.
    EXPECT_EQ(room->OnParameterChanged(1011), 1);
    EXPECT_FALSE(room->HasFlags(EFFECT_RESTART_REQUESTED));
    EXPECT_EQ(room->OnParameterChanged(1027), 1);
    EXPECT_TRUE(room->HasFlags(EFFECT_RESTART_REQUESTED));
    room->Release();
}

TEST(RoomSimulationEffect, DefaultsFromTheSettingsAndTheLatencySwitch) {
    struct Case {
        int32_t latencyDefault, qualityDefault;
        float lowLatency, minBlock, partLength, resample;
    };
    const EffectCreateInfo allow{kCreateAllowRoomSimulation, 0, 0, 0, 0};
    for (const Case c : {Case{256, 1, 1, 256, 32768, 2}, Case{8192, 0, 0, 128, 8192, 1}, Case{0, 0, 0, 128, 32768, 1}}) {
        // The defaults are shared by all room simulations and must be set before the effect is
        // created. A latency of 256 turns low latency on and becomes the minimum block; 8192
        // leaves it off and becomes the partition length; 0 keeps 128 and 32768.
        SetRoomSimulationDefaults(c.latencyDefault, c.qualityDefault);
        CAudioEffect* e = CreateEffect(240, &allow);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->GetParameterValue(1017), c.lowLatency) << c.latencyDefault;
        EXPECT_EQ(e->GetParameterValue(1018), c.minBlock) << c.latencyDefault;
        EXPECT_EQ(e->GetParameterValue(1019), c.partLength) << c.latencyDefault;
        EXPECT_EQ(e->GetParameterValue(1020), c.resample) << c.latencyDefault;
        e->Release();
    }
    // Fixes the starting point for the switch checks, minimum block 128 and partition length
    // 32768, whatever the last table row was, and leaves the shared defaults at zero.
    SetRoomSimulationDefaults(0, 0);
    auto* room = static_cast<CConvolutionRT*>(CreateEffect(240, &allow));
    ASSERT_NE(room, nullptr);
    room->SetLatency(100);  // low latency on, minimum block 100 (the partition length is above it)
    EXPECT_EQ(room->GetParameterValue(1017), 1.0f);
    EXPECT_EQ(room->GetParameterValue(1018), 100.0f);
    EXPECT_EQ(room->GetParameterValue(1019), 32768.0f);
    room->SetLatency(16384);  // partition mode, the partition length raised to the request
    EXPECT_EQ(room->GetParameterValue(1017), 0.0f);
    // The minimum block returns to 128 and does not keep the 100 from the low-latency request
    // before it.
    EXPECT_EQ(room->GetParameterValue(1018), 128.0f);
    EXPECT_EQ(room->GetParameterValue(1019), 16384.0f);
    room->Release();
}

TEST(DynamicsEffects, DynamicsSetupInIniFiles) {
    qortest::ScratchDir dir;
    const std::string ini = dir.File("fx.ini");
    auto* dyn = static_cast<CQorOldDynamics*>(CreateEffect(236, nullptr));
    ASSERT_NE(dyn, nullptr);
    EXPECT_EQ(dyn->LoadSetup(nullptr, 0), -11);
    // 99 is the highest setup number accepted, as the successful save below shows; 100 is refused
    // with -2, and a null path on loading with -11.
    EXPECT_EQ(dyn->SaveSetup(ini.c_str(), 100), -2);
    // -12.5 is exact in binary and fits the six decimals written to the file, so the reloaded
    // value can be compared for equality.
    dyn->SetParameterValue(0, -12.5f, false, true);
    dyn->SetParameterValue(16, 1.0f, false, true);
    dyn->SetParameterValue(30, 500.0f, false, true);
    ASSERT_EQ(dyn->SaveSetup(ini.c_str(), 99), 0);
    std::string text;
    plat::os::GetPrivateProfileString("Dynamics_G99", "Threshold", "", text, 64, ini);
    EXPECT_EQ(text, "-12.500000");
    EXPECT_EQ(plat::os::GetPrivateProfileInt("Dynamics_G99", "Version", 0, ini), 8000);
    auto* other = static_cast<CQorOldDynamics*>(CreateEffect(236, nullptr));
    // A second, fresh effect does the loading, so the values it shows can only have come from the
    // file.
    ASSERT_EQ(other->LoadSetup(ini.c_str(), 99), 0);
    EXPECT_EQ(other->GetParameterValue(0), -12.5f);
    EXPECT_EQ(other->GetParameterValue(16), 1.0f);
    EXPECT_EQ(other->GetParameterValue(30), 500.0f);
    // An older setup (version 6999) ignores the preview keys.
    plat::os::WritePrivateProfileString("Dynamics", "Version", "6999", ini);
    plat::os::WritePrivateProfileString("Dynamics", "DisPrev", "1", ini);
    plat::os::WritePrivateProfileString("Dynamics", "PrevLen", "10", ini);
    // Setup number -1 reads the plain "Dynamics" section, without a "_G" suffix. The effect still
    // holds -12.5, 1 and 500 from the load before, so the checks below also show that loading puts
    // defaults in place of old values when a key is absent or ignored.
    ASSERT_EQ(other->LoadSetup(ini.c_str(), -1), 0);
    EXPECT_EQ(other->GetParameterValue(16), 0.0f);
    EXPECT_EQ(other->GetParameterValue(30), 12000.0f);
    EXPECT_EQ(other->GetParameterValue(0), -6.0f);  // the missing threshold's default
    dyn->Release();
    other->Release();
}
