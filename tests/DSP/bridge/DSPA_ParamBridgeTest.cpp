// The parameter bridge: every name and id of each family reaches its effect
// parameter when the effect knows it, and the engine's own record otherwise;
// bypass per family, 16-bit settings and parameter-buffer kinds.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "AudioEffects/core/AudioEffect.h"
#include "DSP/bridge/DSPA_Engine.h"
#include "DSP/bridge/DSPA_EngineRecords.h"
#include "DSP/bridge/DSPA_ParamBridge.h"

namespace {

// An effect that defines exactly the ids it is given (range -100000..100000).
class IdEffect : public CAudioEffect {
public:
    // Each listed id starts at 5.0, a value the tests otherwise seldom write. An untouched
    // parameter therefore differs both from a written one and from the 0 that the bridge returns
    // when it finds nothing.
    explicit IdEffect(const std::vector<int32_t>& ids) : CAudioEffect(0, 0) {
        // The range is wide so that test values such as 4006 or 40000 fit inside the limits and
        // come back as written.
        for (int32_t id : ids) AddParameter(id, ("p" + std::to_string(id)).c_str(), -100000.0f, 100000.0f, 5.0f, 0);
    }
};

// One row of test data per parameter family. The loops below run the same checks on each family
// through get and set, so a new family or name only needs an entry in the table, not a new test.
struct Family {
    const char* title;
    // Engine type and effect slot are separate because two families can share an engine: dynamics
    // and advanced dynamics both use kEngineDynamics and differ only in the slot.
    int engineType;
    int effectSlot;
    std::function<float(DSPA_ParamLink*, const char*)> get;
    std::function<void(DSPA_ParamLink*, const char*, float)> set;
    // name, id, fallback kind: 'f' float, 'i' int32, 's' int16, '-' none
    std::vector<std::tuple<const char*, int32_t, char>> names;
};

// The expected name-to-id table, written out here independently of the bridge. Ids are local to a
// family: "inversflag" is 12 for the denoiser but 11 for dehisser and vocoder. "mix" and "Mix" are
// both listed because both spellings must reach id 1. Setters with a fourth argument are wrapped
// in lambdas that pass false, so that they fit the common signature.
std::vector<Family> Families() {
    return {
        {"denoiser", kEngineNoiseReduction, kSlotDenoiserEffect, GetDenoiserParameter, SetDenoiserParameter,
         {{"ampfaktor", 0, 'f'}, {"mix", 1, 'f'}, {"Mix", 1, 'f'}, {"SubBassFilterFlag", 2, 'i'}, {"Length", 3, 'i'},
          {"AutoLengthFlag", 4, 'i'}, {"SpektrMinBackup", 24, 'f'}, {"SpektrMaxBackup", 25, 'f'},
          {"SpektrMin", 50, 'f'}, {"SpektrMax", 51, 'f'}, {"inversflag", 12, 'i'}, {"CamcorderNoiseFlag", 26, 'i'},
          {"LanguageOptimizedFlag", 27, 'i'}, {"HumNoiseRatio", 28, 'f'}}},
        {"dehisser", kEngineCompound, kSlotDehisserEffect, GetDehisserParameter, SetDehisserParameter,
         {{"ampfaktor", 0, 'f'}, {"mix", 1, 'f'}, {"Mix", 1, 'f'}, {"inversflag", 11, 's'}, {"volume", 192, 'f'}}},
        {"vocoder", kEngineVocoder, kSlotVocoderEffect, GetVocoderParameter, SetVocoderParameter,
         {{"ampfaktor", 0, 'f'}, {"mix", 1, 'f'}, {"Mix", 1, 'f'}, {"inversflag", 11, 's'}, {"volume", 192, 'f'},
          {"SmoothTime", 1201, 'f'}, {"SampleDB", 1202, 'f'}, {"NoiseDB", 1203, 'f'}, {"AmpSmooth", 1204, 'f'},
          {"Formant", 1205, 'f'}, {"GlaettungFilter", 1206, 'f'}, {"winoverfilt", 15, 's'},
          {"StereoZuTraeger", 1207, 's'}, {"TauscheTraeger", 1208, 's'}, {"ShiftFilter", 1209, 'f'}}},
        {"crossover", kEngineMultiband, kSlotMultibandEffect, GetMultibandFilterParameter,
         [](DSPA_ParamLink* l, const char* n, float v) { SetMultibandFilterParameter(l, n, v, false); },
         {{"Quality", 0, 'f'}, {"freq1", 1, 'f'}, {"freq2", 2, 'f'}, {"freq3", 3, 'f'},
          {"Flankensteilheit", 4, 'f'}, {"TwoChannelFlag", 5, 'i'}, {"FilterType", 6, 'i'}, {"Band", 12, 'i'},
          {"MuteFlag", 7, 'i'}, {"MuteChannel", 8, 'i'}, {"LinkFlag", 13, 'i'}, {"scalex1", 9, 'f'},
          {"scaley1", 10, 'f'}, {"filterordnung1", 64, 'f'}, {"filterordnung2", 65, 'f'},
          {"filterordnung3", 66, 'f'}}},
        {"dynamics", kEngineDynamics, kSlotDynamicsEffect, GetDynamicsParameter,
         [](DSPA_ParamLink* l, const char* n, float v) { SetDynamicsParameter(l, n, v, false); },
         {{"center", 0, 'f'}, {"ratio", 1, 'f'}, {"threshold", 2, 'f'}, {"thresgain", 3, 'f'}, {"attack", 4, 'f'},
          {"release", 5, 'f'}, {"typ", 6, 'f'}, {"volband", 7, 'f'}, {"DisPrevFlag", 16, 'i'}, {"PrevLen", 30, 'i'}}},
        {"advanced dynamics", kEngineDynamics, kSlotAdvDynamicsEffect, GetAdvancedDynamicsParameter,
         [](DSPA_ParamLink* l, const char* n, float v) { SetAdvancedDynamicsParameter(l, n, v, false); },
         {{"center", 0, 'f'}, {"ratio", 1, 'f'}, {"threshold", 2, 'f'}, {"thresgain", 3, 'f'}, {"attack", 4, 'f'},
          {"release", 5, 'f'}, {"typ", 6, 'f'}, {"volband", 7, 'f'}, {"soft", 9, 'f'}, {"comp_mode", 15, 'i'},
          {"limit_thres", 10, 'f'}, {"comp_gain", 11, 'f'}, {"expan_thres", 12, 'f'}, {"expan_ratio", 13, 'f'},
          {"time_mode", 14, 'i'}, {"DisPrevFlag", 16, 'i'}, {"PrevLen", 30, 'i'}, {"Version", 31, '-'}}},
    };
}

// Owns one engine and the effect attached to it. Attach remembers a single pointer for the
// destructor to release, so each bench should be given one effect; tests that need another set of
// ids make a second bench.
struct Bench {
    explicit Bench(int type) : engine(NewDspEngine(type, 1, 0)) {}
    ~Bench() {
        // The engine goes first, while the effect that its slot refers to still exists; only then
        // is the effect released.
        DeleteDspEngine(engine);
        if (fx) fx->Release();
    }
    // Takes over the caller's effect: tests pass a fresh new IdEffect and never release it
    // themselves.
    void Attach(int slot, CAudioEffect* e) {
        fx = e;
        engine->SetSlot(slot, e);
    }
    DSPA_ParamLink* link() { return engine->Link(); }
    DSPA_Engine* engine;
    // Stays null in tests that run without an effect, which is why the destructor checks it.
    CAudioEffect* fx = nullptr;
};

}  // namespace

// The effect defines only the one expected id. If the bridge mapped a name to another id, the
// write would miss the effect and the parameter would still read 5.0 instead of 7.0.
TEST(DSPA_ParamBridge, EveryNameReachesItsIdWhenTheEffectKnowsIt) {
    for (const Family& f : Families()) {
        for (const auto& [name, id, kind] : f.names) {
            SCOPED_TRACE(std::string(f.title) + " " + name);
            // A new engine for each name, so that no value from the previous name can make a check
            // pass.
            Bench b(f.engineType);
            auto* fx = new IdEffect({id});
            b.Attach(f.effectSlot, fx);
            // 7.0 is a whole number, so the entries that are read back as integers return it
            // unchanged too.
            f.set(b.link(), name, 7.0f);
            // Reading the effect directly by id checks the setter alone; the next check then
            // covers the getter.
            EXPECT_FLOAT_EQ(fx->GetParameterValue(id), 7.0f);
            EXPECT_FLOAT_EQ(f.get(b.link(), name), 7.0f);
        }
    }
}

// The fraction in 7.75 shows which kind of field took the value: a float field returns 7.75, an
// int32 or int16 field returns 7, and "Version", which has no field to fall back to, returns 0.
TEST(DSPA_ParamBridge, AnIdTheEffectLacksFallsBackToTheEnginesRecord) {
    for (const Family& f : Families()) {
        for (const auto& [name, id, kind] : f.names) {
            SCOPED_TRACE(std::string(f.title) + " " + name);
            Bench b(f.engineType);
            // An effect without any ids must still be attached. With an empty slot the bridge does
            // not use the record at all, as the next test shows.
            auto* fx = new IdEffect({});
            b.Attach(f.effectSlot, fx);
            f.set(b.link(), name, 7.75f);
            const float expected = kind == 'f' ? 7.75f : kind == '-' ? 0.0f : 7.0f;  // integers as (int)value
            EXPECT_FLOAT_EQ(f.get(b.link(), name), expected);
        }
    }
}

// Two cases that must not be mixed up with the fallback: an empty effect slot, and a name outside
// the family's table. Both read 0, even where a record field exists.
TEST(DSPA_ParamBridge, NoEffectOrAnUnknownNameReadsZeroAndWritesNothing) {
    for (const Family& f : Families()) {
        SCOPED_TRACE(f.title);
        Bench b(f.engineType);
        // The write is dropped rather than kept in the record; otherwise the next read would
        // return 3.
        f.set(b.link(), std::get<0>(f.names[0]), 3.0f);
        EXPECT_EQ(f.get(b.link(), std::get<0>(f.names[0])), 0.0f);
        auto* fx = new IdEffect({0, 1});
        b.Attach(f.effectSlot, fx);
        // "mixer" begins with the valid name "mix", so a comparison of only the leading characters
        // would wrongly find id 1 in the families that have it.
        EXPECT_EQ(f.get(b.link(), "mixer"), 0.0f);
        f.set(b.link(), "mixer", 9.0f);
        // Still the default 5.0, so the 9.0 written under the unknown name did not reach id 1.
        EXPECT_FLOAT_EQ(fx->GetParameterValue(1), 5.0f);
    }
    // A null link is accepted by the getter and reads 0 like a missing effect.
    EXPECT_EQ(GetDenoiserParameter(nullptr, "mix"), 0.0f);
}

// Looks into the engine's records themselves, where the earlier fallback test only compared what
// the setter and getter agree on.
TEST(DSPA_ParamBridge, FallbackFieldsOfTheRecords) {
    Bench b(kEngineNoiseReduction);
    b.Attach(kSlotDenoiserEffect, new IdEffect({}));
    // The integer field cuts the fraction off instead of rounding, so 3.9 is stored as 3.
    SetDenoiserParameter(b.link(), "inversflag", 3.9f);
    EXPECT_EQ(b.engine->Block<DenoiserSettings>(kSlotDenoiserSettings)->inversflag, 3);
    SetDenoiserParameter(b.link(), "Mix", 0.25f);
    EXPECT_FLOAT_EQ(b.engine->Block<DenoiserSettings>(kSlotDenoiserSettings)->mix, 0.25f);

    Bench v(kEngineVocoder);
    v.Attach(kSlotVocoderEffect, new IdEffect({}));
    SetVocoderParameter(v.link(), "winoverfilt", 70000.0f);  // stored as a 16-bit value
    // 70000 does not fit into 16 bits; the conversion keeps the low 16 bits, 70000 - 65536 = 4464.
    EXPECT_EQ(v.engine->Block<VocoderSettings>(kSlotVocoderSettings)->winoverfilt, static_cast<int16_t>(70000));
}

// The values are set on the effect directly, which keeps them as floats. The narrowing under test
// therefore happens in the getter, not on the way in.
TEST(DSPA_ParamBridge, SixteenBitSettingsAreTruncated) {
    Bench v(kEngineVocoder);
    auto* fx = new IdEffect({15, 1207, 1208});
    v.Attach(kSlotVocoderEffect, fx);
    fx->SetParameterValue(15, 3.7f, false, false);
    fx->SetParameterValue(1207, -2.9f, false, false);
    fx->SetParameterValue(1208, 40000.0f, false, false);
    EXPECT_EQ(GetVocoderParameter(v.link(), "winoverfilt"), 3.0f);
    // Truncation goes toward zero: -2.9 reads as -2, where rounding down would give -3.
    EXPECT_EQ(GetVocoderParameter(v.link(), "StereoZuTraeger"), -2.0f);
    // 40000 is above the int16 maximum of 32767 and wraps to 40000 - 65536 = -25536.
    EXPECT_EQ(GetVocoderParameter(v.link(), "TauscheTraeger"), static_cast<float>(static_cast<int16_t>(40000)));
}

// Bypass is state of the effect, not a parameter value. Most blocks use an effect without any ids
// to show that no parameter is needed; the others define the bypass id as well, to show which of
// the two a call reaches.
TEST(DSPA_ParamBridge, BypassPerFamily) {
    // Denoiser: "bypflag" reads 1 while the effect is off, even with its bypass flag clear.
    {
        Bench b(kEngineNoiseReduction);
        auto* fx = new IdEffect({});
        b.Attach(kSlotDenoiserEffect, fx);
        EXPECT_EQ(GetDenoiserParameter(b.link(), "bypflag"), 0.0f);
        fx->SwitchOn(false, false, false);
        // With the bypass flag clear, the 1.0 read next can only come from the effect being
        // switched off.
        EXPECT_FALSE(fx->IsBypassed());
        EXPECT_EQ(GetDenoiserParameter(b.link(), "BypDenoiseFlag"), 1.0f);
        fx->SwitchOn(true, false, false);
        SetDenoiserParameter(b.link(), "bypflag", 1.0f);
        EXPECT_TRUE(fx->IsBypassed());
    }
    // Dynamics: "bypass" is the effect's bypass state.
    {
        Bench b(kEngineDynamics);
        auto* fx = new IdEffect({});
        b.Attach(kSlotDynamicsEffect, fx);
        SetDynamicsParameter(b.link(), "bypass", 1.0f, false);
        EXPECT_EQ(GetDynamicsParameter(b.link(), "bypass"), 1.0f);
        SetDynamicsParameter(b.link(), "bypass", 0.0f, false);
        EXPECT_FALSE(fx->IsBypassed());
    }
    // Multiband: "bypflag" with a 0.5 threshold.
    {
        Bench b(kEngineMultiband);
        auto* fx = new IdEffect({});
        b.Attach(kSlotMultibandEffect, fx);
        SetMultibandGlobalParameter(b.link(), "bypflag", 0.6f, false);
        // Reads exactly 1.0 and not 0.6: the value only decides the state and is not stored.
        EXPECT_EQ(GetMultibandGlobalParameter(b.link(), "bypflag"), 1.0f);
    }
    // Advanced dynamics: id 8 and "bypass" set the bypass within 1e-6 of 1.0.
    {
        Bench b(kEngineDynamics);
        auto* fx = new IdEffect({});
        b.Attach(kSlotAdvDynamicsEffect, fx);
        // 0.99 is 0.01 away from 1.0, far outside the tolerance, so it leaves the bypass clear
        // although it would pass a 0.5 threshold.
        SetAdvancedDynamicsParameterById(b.link(), 8, 0.99f, false);
        EXPECT_FALSE(fx->IsBypassed());
        // The nearest float is about 1.2e-7 above 1.0, inside the tolerance; a test for exact
        // equality would miss it.
        SetAdvancedDynamicsParameterById(b.link(), 8, 1.0000001f, false);
        EXPECT_TRUE(fx->IsBypassed());
        EXPECT_EQ(GetAdvancedDynamicsParameter(b.link(), "bypass"), 1.0f);
    }
    // Room simulator 1000; valve amplifier 1100 (its 1000 is an ordinary parameter).
    {
        Bench b(kEngineConvolution);
        // The effect defines a parameter 1000 on purpose. It must keep its 5.0 while the same
        // number, sent through the bridge, switches the bypass.
        auto* fx = new IdEffect({1000, 1007});
        b.Attach(kSlotConvolutionEffect, fx);
        SetEffectParameter(b.link(), 1000, 1.0f, false, false);
        EXPECT_EQ(GetEffectParameter(b.link(), 1000), 1.0f);
        EXPECT_FLOAT_EQ(fx->GetParameterValue(1000), 5.0f);
    }
    {
        Bench b(kEngineValveAmp);
        auto* fx = new IdEffect({1000, 1100});
        b.Attach(kSlotValveEffect, fx);
        fx->SetParameterValue(1000, 1.0f, false, false);
        EXPECT_EQ(GetEffectParameter(b.link(), 1000), 1.0f);
        // Parameter 1100 exists and holds 5.0, so the 0.0 shows that the getter answers with the
        // bypass state instead.
        EXPECT_EQ(GetEffectParameter(b.link(), 1100), 0.0f);
        SetAmpParameter(b.link(), 1100, 1.0f, false);
        EXPECT_EQ(GetAmpParameter(b.link(), 1100), 1.0f);
        EXPECT_EQ(GetEffectParameter(b.link(), 1100), 1.0f);
        // For 1100 the general setter and getter are not a pair: the getter reported the bypass
        // above, while this setter writes the ordinary parameter. Setting the valve amplifier's
        // bypass takes SetAmpParameter.
        SetEffectParameter(b.link(), 1100, 42.0f, false, false);  // no bypass id on this path
        EXPECT_FLOAT_EQ(fx->GetParameterValue(1100), 42.0f);
    }
    // Dehisser by id 6 reads "not active"; vocoder 14 and 1200 read the bypass and switch on.
    {
        Bench b(kEngineCompound);
        auto* fx = new IdEffect({});
        b.Attach(kSlotDehisserEffect, fx);
        fx->SwitchOn(false, false, false);
        EXPECT_EQ(GetDehisserParameterById(b.link(), 6), 1.0f);
    }
    {
        Bench b(kEngineVocoder);
        auto* fx = new IdEffect({});
        b.Attach(kSlotVocoderEffect, fx);
        // 0.7 is enough to set the bypass here, unlike the strict comparison used for advanced
        // dynamics and the enhancer.
        SetVocoderParameterById(b.link(), 14, 0.7f, false);
        EXPECT_EQ(GetVocoderParameterById(b.link(), 14), 1.0f);
        EXPECT_EQ(GetVocoderEffectParameter(b.link(), 1200), 1.0f);
        fx->SwitchOn(false, false, false);
        // Starts from an effect that is both bypassed and off. One low value through id 1200 must
        // clear the bypass and also switch the effect on again.
        SetVocoderEffectParameter(b.link(), 1200, 0.2f, false);
        EXPECT_FALSE(fx->IsBypassed());
        EXPECT_TRUE(fx->IsOn());
    }
    // Enhancer 18: set within 1e-6 of 1.0, cleared otherwise; "bypass" by name.
    {
        Bench b(kEngineEnhancer);
        auto* fx = new IdEffect({});
        b.Attach(kSlotEnhancerEffect, fx);
        SetStereoEnhancerParameter(b.link(), "bypass", 1.0f, false);
        EXPECT_EQ(GetStereoEnhancerParameter(b.link(), "bypass"), 1.0f);
        // The bypass is still set from the call by name, so this checks that 0.9 actively clears
        // it and is not merely ignored.
        SetStereoEnhancerParameterById(b.link(), 18, 0.9f, false);
        EXPECT_FALSE(fx->IsBypassed());
    }
}

// Each band owns two blocks of ids: eight from 8 * (band + 1) and seven from 60 + 10 * band. Band
// 2, for example, has 24..31 and 80..86. The test covers both blocks, bands out of range, the
// fallback records, the global names and the choice of effect.
TEST(DSPA_ParamBridge, MultibandPerBandIdsAndGlobals) {
    Bench b(kEngineMultiband);
    std::vector<int32_t> ids;
    for (int band = 1; band <= 4; ++band) {
        for (int k = 0; k < 8; ++k) ids.push_back(8 * (band + 1) + k);
        for (int j = 0; j < 7; ++j) ids.push_back(60 + 10 * band + j);
    }
    auto* fx = new IdEffect(ids);
    b.Attach(kSlotMultibandEffect, fx);
    // The position in each array is the offset within the band's block, so the order matters:
    // "ratio" at index 1 is id 25 in band 2.
    const char* first[] = {"center", "ratio", "threshold", "thresgain", "attack", "release", "typ", "volband"};
    const char* second[] = {"limit_thres", "comp_gain", "expan_thres", "expan_ratio", "time_mode", "soft", "comp_mode"};
    for (int band = 1; band <= 4; ++band) {
        for (int k = 0; k < 8; ++k) {
            // The value encodes band and offset, so a write that lands on a wrong id is noticed:
            // band 3 "attack" gets 304.
            SetMultibandDynamicsParameter(b.link(), first[k], band, 100.0f * band + k, false);
            EXPECT_FLOAT_EQ(fx->GetParameterValue(8 * (band + 1) + k), 100.0f * band + k) << first[k] << band;
        }
        for (int j = 0; j < 7; ++j) {
            SetMultibandDynamicsParameter(b.link(), second[j], band, 1000.0f * band + j, false);
            EXPECT_FLOAT_EQ(fx->GetParameterValue(60 + 10 * band + j), 1000.0f * band + j) << second[j] << band;
            EXPECT_FLOAT_EQ(GetMultibandDynamicsParameter(b.link(), second[j], band), 1000.0f * band + j);
        }
    }
    // Band 1 uses 16..23 and 70..76; band 4 40..47 and 100..106.
    EXPECT_FLOAT_EQ(fx->GetParameterValue(16), 100.0f);
    // Band 4, offset 6: id 60 + 40 + 6 = 106 holds 4000 + 6, the "comp_mode" value.
    EXPECT_FLOAT_EQ(fx->GetParameterValue(106), 4006.0f);
    float def = 0;
    // 201 is what the loop above wrote for band 2, index 1. The optional pointer receives the
    // parameter's default, which a write does not change.
    EXPECT_FLOAT_EQ(GetMultibandDynamicsParameter(b.link(), "ratio", 2, &def), 201.0f);
    EXPECT_FLOAT_EQ(def, 5.0f);
    // A band outside 1..4 reads 0 and changes nothing.
    SetMultibandDynamicsParameter(b.link(), "center", 5, 1.0f, false);
    EXPECT_EQ(GetMultibandDynamicsParameter(b.link(), "center", 0), 0.0f);
    // Without the id the per-band record holds the value.
    Bench c(kEngineMultiband);
    c.Attach(kSlotMultibandEffect, new IdEffect({}));
    SetMultibandDynamicsParameter(c.link(), "time_mode", 3, 2.9f, false);
    // Bands count from 1 in the calls and from 0 in the record, so band 3 is band[2]; 2.9 is cut
    // to 2.
    EXPECT_EQ(c.engine->Block<MultibandDynamicsSettings>(kSlotMultibandSettings)->band[2].time_mode, 2);
    EXPECT_EQ(GetMultibandDynamicsParameter(c.link(), "time_mode", 3), 2.0f);
    // Globals: "vol" 11 with fallback, "faktor1".."faktor4" 60..63 fall back to the band factors.
    c.engine->Block<MultibandDynamicsSettings>(kSlotMultibandSettings)->vol = -3.0f;
    EXPECT_EQ(GetMultibandGlobalParameter(c.link(), "vol"), -3.0f);
    // The band factors lie in the crossover slot's record, not beside vol in the multiband
    // settings, and are counted from 0: "faktor3" is faktor[2].
    c.engine->Block<ChannelWork>(kSlotCrossover)->faktor[2] = 0.5f;
    EXPECT_EQ(GetMultibandGlobalParameter(c.link(), "faktor3"), 0.5f);
    Bench d(kEngineMultiband);
    auto* gfx = new IdEffect({11, 14, 141, 60, 61, 62, 63});
    d.Attach(kSlotMultibandEffect, gfx);
    SetMultibandGlobalParameter(d.link(), "PrevLen", 300.0f, false);
    SetMultibandGlobalParameter(d.link(), "faktor4", 2.0f, false);
    // "PrevLen" is id 141 among the multiband globals, while the two dynamics families use 30 for
    // the same name.
    EXPECT_FLOAT_EQ(gfx->GetParameterValue(141), 300.0f);
    EXPECT_FLOAT_EQ(gfx->GetParameterValue(63), 2.0f);
    EXPECT_FLOAT_EQ(GetMultibandParameterById(d.link(), 63), 2.0f);
    // The link's effect wins over the engine's multiband effect.
    IdEffect other({11});
    // Both effects define id 11, so the value written next shows which one the bridge prefers.
    d.link()->effect = &other;
    SetMultibandParameterById(d.link(), 11, 9.0f, false);
    EXPECT_FLOAT_EQ(other.GetParameterValue(11), 9.0f);
    // other is a local object and is destroyed before the bench d. The link must let go of it
    // first, or the engine would be torn down with a pointer to a dead object.
    d.link()->effect = nullptr;
}

TEST(DSPA_ParamBridge, DenoiserBuffersAndNoisePrintName) {
    Bench b(kEngineNoiseReduction);
    auto* fx = new IdEffect({});
    b.Attach(kSlotDenoiserEffect, fx);
    auto* s = b.engine->Block<DenoiserSettings>(kSlotDenoiserSettings);
    // The effect has no buffers yet, so the getter returns the address of the engine record's own
    // array, not a copy.
    EXPECT_EQ(GetDenoiserBuffer(b.link(), "Analysebuffer"), s->Analysebuffer);
    EXPECT_EQ(GetDenoiserBuffer(b.link(), "NBQKanal2"), s->NBQKanal2);
    // Unlike the two names above, this one gets no substitute from the record and returns null, so
    // callers must check the pointer.
    EXPECT_EQ(GetDenoiserBuffer(b.link(), "NBQKanal1Backup"), nullptr);
    EXPECT_EQ(GetDenoiserBuffer(b.link(), "other"), nullptr);
    fx->AddFloatBuffer(13, "Analysebuffer", 2048, nullptr, 0);
    // Once the effect has a buffer of its own, it replaces the record's array under the same name.
    // A pointer fetched earlier would still refer to the record.
    EXPECT_EQ(GetDenoiserBuffer(b.link(), "Analysebuffer"), reinterpret_cast<float*>(fx->GetBufferData(13, 0)));
    SetNoisePrintName(b.link(), "own", "hiss");
    char text[256] = {};
    // Stored under "own" but read under "other": the second argument does not select between
    // names, there is one noise print name per engine.
    GetNoisePrintName(b.link(), "other", text);
    EXPECT_STREQ(text, "hiss");
    EXPECT_STREQ(s->noisePrintName, "hiss");
}

TEST(DSPA_ParamBridge, SpectrumRangeEditorModeAndEnhancerMap) {
    Bench b(kEngineCompound);
    // No effect is attached yet; the spectrum range works from the engine alone.
    SetSpectrumRange(b.link(), "SpektrMax", 12.0f);
    EXPECT_EQ(GetSpectrumRange(b.link(), "SpektrMax"), 12.0f);
    EXPECT_EQ(GetSpectrumRange(b.link(), "SpektrMid"), 0.0f);

    auto* filt = new IdEffect({9});
    b.Attach(kSlotFftFilterEffect, filt);
    // The state word tells the bridge which effect the editor-mode calls are meant for, so it has
    // to be set before them.
    b.engine->SetStateWord(kStEditorIsFftFilter, 1);
    SetEditorModeParameter(b.link(), 9, 4.0f, false);
    EXPECT_FLOAT_EQ(filt->GetParameterValue(9), 4.0f);
    // For id 9 the write goes to two places, the effect's parameter and vol2old in the view
    // record.
    EXPECT_FLOAT_EQ(b.engine->Block<FftFilterViewRecord>(kSlotFftFilterSettings)->vol2old, 4.0f);
    SetEditorModeParameter(b.link(), 17, 3.6f, false);  // unknown to the effect: the record keeps (int)value
    EXPECT_EQ(GetEditorModeParameter(b.link(), 17), 3.0f);
    b.engine->SetStateWord(kStEditorIsDehisser, 1);  // two mode flags: nothing
    // The first flag is still set, so the target is ambiguous and the read gives 0, although the
    // parameter itself holds 4.0.
    EXPECT_EQ(GetEditorModeParameter(b.link(), 9), 0.0f);

    // Names must match exactly, including case: "quality" is 3 but "Quality" is not known.
    // "SpektrMin" belongs to the denoiser, and unknown names give -1.
    const std::pair<const char*, int32_t> map[] = {
        {"filtertype", 0}, {"freq1", 1},   {"freq2", 2},   {"quality", 3},  {"scalex", 4},      {"scaley", 5},
        {"flankensteil", 6}, {"twochannel", 7}, {"volume", 8}, {"dirpan", 9}, {"mute", 10}, {"mutechannel", 11},
        {"stereo1", 12}, {"stereo2", 13}, {"stereo3", 14}, {"pan1", 15}, {"pan2", 16}, {"pan3", 17},
        {"bypass", 18}, {"oldvip", 19}, {"gain1", -1}, {"SpektrMin", -1}, {"Quality", -1}};
    for (auto [name, id] : map) EXPECT_EQ(GetStereoEnhancerParameterId(name), id) << name;

    Bench e(kEngineEnhancer);
    SetStereoEnhancerParameter(e.link(), "quality", 3.0f, false);  // no effect: second place
    SetStereoEnhancerParameter(e.link(), "freq1", 500.0f, false);
    SetStereoEnhancerParameter(e.link(), "freq2", 9000.0f, false);
    const auto* es = e.engine->Block<EnhancerSettings>(kSlotEnhancerSettings);
    // The index in values is not the parameter id: "quality" has id 3 but lies at index 1, and
    // "freq1" with id 1 lies at index 2. Reading the record by id would mix them up.
    EXPECT_EQ(es->values[1], 3.0f);
    EXPECT_EQ(es->values[2], 500.0f);
    EXPECT_EQ(es->values[3], 9000.0f);
    EXPECT_EQ(GetStereoEnhancerParameter(e.link(), "unknown"), 0.0f);
    auto* enh = new IdEffect({12});
    e.Attach(kSlotEnhancerEffect, enh);
    SetStereoEnhancerParameterById(e.link(), 12, 0.0f, true);  // the default, not the value
    // 5.0 rather than 0.0, because the true flag makes the setter ignore the value it is given.
    EXPECT_FLOAT_EQ(enh->GetParameterValue(12), 5.0f);
}

// What the buffer getter does depends on the element kind: a byte buffer is copied out as text, a
// float buffer only reports its kind and leaves the caller's memory alone.
TEST(DSPA_ParamBridge, ParameterBufferKinds) {
    Bench b(kEngineConvolution);
    auto* fx = new IdEffect({});
    char path[260] = "va_Closed 1x12.wav";
    fx->AddByteBuffer(17, "convrt_iafilepath", 260, path, 0);
    fx->AddFloatBuffer(10, "bufferfilter", 2048, nullptr, 0);
    b.Attach(kSlotConvolutionEffect, fx);
    char text[260] = {};
    EXPECT_EQ(GetEffectBufferData(b.link(), 17, text, 260), 0);  // the use count after the release
    EXPECT_STREQ(text, "va_Closed 1x12.wav");
    char untouched[8] = "same";
    EXPECT_EQ(GetEffectBufferData(b.link(), 10, untouched, 8), kElementFloat);
    EXPECT_STREQ(untouched, "same");
    // An unknown id returns 0, the same as the successful text read above, so the result alone
    // does not tell a caller whether text was copied.
    EXPECT_EQ(GetEffectBufferData(b.link(), 99, untouched, 8), 0);
    SetEffectBufferText(b.link(), 17, "cab.wav");
    // The buffer now has the size of the new text, seven characters plus the terminating zero,
    // instead of the former 260 bytes.
    EXPECT_EQ(fx->GetParameterBuffer(17)->GetByteSize(), 8);
    fx->GetParameterBuffer(17)->Unlock();
    fx->GetParameterBuffer(17)->Unlock();
    EXPECT_STREQ(reinterpret_cast<char*>(GetEffectBufferPointer(b.link(), 17, 0)), "cab.wav");
    // useDefault ignores the value; notification passes through for known ids.
    auto* v = new IdEffect({1007});
    Bench c(kEngineConvolution);
    c.Attach(kSlotConvolutionEffect, v);
    SetEffectParameter(c.link(), 1007, 80.0f, true, false);
    EXPECT_FLOAT_EQ(v->GetParameterValue(1007), 5.0f);
    float mn = 0, mx = 0, df = 0;
    EXPECT_FLOAT_EQ(GetEffectParameter(c.link(), 1007, &mn, &mx, &df), 5.0f);
    // The optional pointers receive the limits that IdEffect gave the parameter.
    EXPECT_EQ(mn, -100000.0f);
    EXPECT_EQ(mx, 100000.0f);
}
