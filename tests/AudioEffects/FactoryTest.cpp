// The effect factory: ids, names, categories, costs, default presets, and chains
// built through the installed chain operations.
#include <gtest/gtest.h>

#include <vector>

#include "AudioEffects/core/EffectChainHooks.h"
#include "AudioEffects/EffectFactory.h"
#include "TestEffects.h"

namespace {

// Presets 0 and 1 differ so the factory's choice shows.
class TwoPresetEffect : public TestEffect {
public:
    // TestEffect starts Gain at 1.0, so the value read later tells the cases apart: 5 means preset
    // 0, 7 means preset 1 and 1 means that no preset was applied.
    explicit TwoPresetEffect(int32_t id, int presets = 2) : TestEffect(id) {
        const float p0[] = {5.0f};
        const float p1[] = {7.0f};
        // The presets name the parameter by its id, which is 1 for Gain, and not by its position
        // 0.
        const int32_t gain = 1;
        if (presets >= 1) AddPreset("zero", p0, &gain, 1);
        if (presets >= 2) AddPreset("one", p1, &gain, 1);
    }
};
CAudioEffect* MakeTwoPreset(int32_t id) {
    if (id == 910) return new TwoPresetEffect(910);
    // Id 911 gets preset 0 alone, which leaves the factory without the preset it would otherwise
    // pick.
    if (id == 911) return new TwoPresetEffect(911, 1);
    return nullptr;
}

// A minimal chain: a kind-2 effect keeping its children in a vector.
class FakeChain : public CAudioEffect {
public:
    FakeChain() : CAudioEffect(0, kCapGetData | kCapInPlace) {}
    // The chain owns one reference per child: AppendChild stores the pointer without adding a
    // reference, and this loop gives it back.
    ~FakeChain() override {
        for (CAudioEffect* c : children) c->Release();
    }
    int32_t GetEffectId(uint32_t = 0) override { return 1; }
    int32_t GetKind() override { return 2; }
    std::vector<CAudioEffect*> children;
};
CAudioEffect* NewChain() { return new FakeChain(); }
int32_t AppendChild(CAudioEffect* chain, CAudioEffect* e) {
    // The unchecked cast holds because NewChain is installed together with this function, so the
    // chain handed in is a FakeChain.
    static_cast<FakeChain*>(chain)->children.push_back(e);
    return 0;
}

}  // namespace

TEST(Factory, BuildsTheFrameworksOwnEffects) {
    struct Case {
        int32_t id;
        uint32_t caps;
        uint16_t mode;
        const char* name;
    };
    for (const Case& c : {Case{3, 0x1803, kModeOff, "no effect"}, Case{15, 0x3B93, 0, "short to float converter"},
                          Case{17, 0x3B8B, 0, "mono to stereo converter"}}) {
        CAudioEffect* e = CreateEffect(c.id, nullptr);
        ASSERT_NE(e, nullptr) << c.id;
        EXPECT_EQ(e->GetEffectId(0), c.id);
        EXPECT_EQ(e->GetKind(), 0);
        EXPECT_TRUE(e->TestCapabilityFlags(c.caps));
        // The returned mask is compared for equality, so a surplus capability bit fails here as
        // well as a lacking one.
        EXPECT_EQ(e->SetCapabilityFlags(0), c.caps);
        EXPECT_EQ(e->GetMode(), c.mode);
        EXPECT_STREQ(e->GetName(), c.name);
        EXPECT_EQ(e->GetRefCount(), 1);
        EXPECT_FALSE(e->TestModified(false));
        // A count of 1 followed by a Release that answers 0 shows that the caller holds the sole
        // reference to a fresh effect.
        EXPECT_EQ(e->Release(), 0);
    }
}

TEST(Factory, IdsWhoseEffectsAreNotBuiltAnswerNull) {
    for (int32_t id : {0, 1, 2, 200, 240, 300, 301, 999}) {
        EXPECT_EQ(CreateEffect(id, nullptr), nullptr) << id;
    }
    // An outside constructor is not asked for the ids of the table.
    TestEffectRegistration reg;
    EXPECT_EQ(CreateEffect(240, nullptr), nullptr);
    CAudioEffect* t = CreateEffect(kTestEffectId, nullptr);
    ASSERT_NE(t, nullptr);
    t->Release();
}

TEST(Factory, NamesCategoriesAndCosts) {
    EXPECT_STREQ(GetEffectIdName(192), "unknown Effect ID");
    EXPECT_STREQ(GetEffectIdName(149), "resample");
    EXPECT_STREQ(GetEffectIdName(0), "Audio Effect");
    EXPECT_STREQ(GetEffectIdName(1), "Audio Effect Chain");
    EXPECT_STREQ(GetEffectIdName(203), "Denoiser/Dehisser/FFT Filter");
    EXPECT_STREQ(GetEffectIdName(301), "unknown Effect ID");

    struct M {
        int32_t id, cat;
        bool want;
    };
    // A category is itself written as an effect id, but an id need not belong to the category of
    // the same number: 237 and 40 match themselves, while 80 and 211 do not, although 81 is in 80
    // and 212 is in 211.
    const M matches[] = {{240, 20, true},  {150, 140, true}, {80, 80, false}, {81, 80, true},   {22, 21, true},
                         {39, 21, false},  {5, 0, true},     {5, 4, false},   {212, 211, true}, {211, 211, false},
                         {237, 237, true}, {40, 40, true},   {59, 40, false}};
    for (const M& m : matches) EXPECT_EQ(MatchEffectId(m.id, m.cat), m.want) << m.id << " in " << m.cat;

    struct C {
        int32_t id, cost;
    };
    for (const C& c : {C{22, 5}, C{40, 0}, C{41, 5}, C{237, 5}, C{61, 3}, C{188, 3}, C{203, 10}, C{210, 4},
                       C{239, 15}, C{3, 0}})
        EXPECT_EQ(GetEffectIdCost(c.id), c.cost) << c.id;
    CAudioEffect* n = CreateEffect(3, nullptr);
    EXPECT_EQ(n->GetProcessingCost(), 0);
    EXPECT_EQ(n->FindFirst(3, 0), n);
    // Id 0 works as a wildcard in the search, so it finds the effect with id 3, while the foreign
    // id 4 finds nothing.
    EXPECT_EQ(n->FindFirst(0, 0), n);
    EXPECT_EQ(n->FindFirst(4, 0), nullptr);
    n->SetCapabilityFlags(kCapAutoInserted);
    // The id still matches, but an effect marked as auto-inserted is hidden from a search for
    // visible effects.
    EXPECT_EQ(n->FindFirst(3, kFindVisibleOnly), nullptr);
    EXPECT_EQ(n->FindNext(3, 0), nullptr);
    n->Release();
}

TEST(Factory, DefaultPresetAndSampleRate) {
    SetExtraEffectConstructor(MakeTwoPreset);
    // The 96000 is the requested sample rate and comes back from GetSampleRate below.
    const EffectCreateInfo info{0, 0, 0, 96000, 0};
    CAudioEffect* e = CreateEffect(910, &info);
    ASSERT_NE(e, nullptr);
    EXPECT_FLOAT_EQ(e->GetParameterValueAt(0), 7.0f);  // preset 1
    EXPECT_TRUE(e->HasFlags(EFFECT_DEFAULT));
    // Applying the default preset in the factory does not count as an edit, so a fresh effect is
    // marked as default and not as modified.
    EXPECT_FALSE(e->TestModified(false));
    EXPECT_EQ(e->GetSampleRate(), 96000);
    e->Release();
    CAudioEffect* one = CreateEffect(911, nullptr);  // no preset 1: nothing applied
    ASSERT_NE(one, nullptr);
    // Gain keeps its parameter default of 1.0. A fallback to preset 0 would have shown 5.0 here.
    EXPECT_FLOAT_EQ(one->GetParameterValueAt(0), 1.0f);
    one->Release();
    SetExtraEffectConstructor(nullptr);
}

TEST(Factory, ChainsThroughTheInstalledChainOperations) {
    // The 0 in the middle is an id for which CreateEffect answers null. The chain must pass over
    // it and still take 17, which gives two children in list order.
    const int32_t ids[] = {3, 0, 17};
    EXPECT_EQ(CreateEffectChain(ids, 3, nullptr), nullptr);  // no chain class installed
    EffectChainHooks hooks{};
    hooks.CreateChain = NewChain;
    hooks.Append = AppendChild;
    SetEffectChainHooks(&hooks);
    // The hooks are in place from here on, so these two null answers come from the missing list
    // and the zero count, not from a missing chain class.
    EXPECT_EQ(CreateEffectChain(nullptr, 3, nullptr), nullptr);
    EXPECT_EQ(CreateEffectChain(ids, 0, nullptr), nullptr);
    const EffectCreateInfo info{kCreateChannelGrouping, 0, 0, 0, 0};
    CAudioEffect* chain = CreateEffectChain(ids, 3, &info);
    ASSERT_NE(chain, nullptr);
    auto* fc = static_cast<FakeChain*>(chain);
    ASSERT_EQ(fc->children.size(), 2u);
    EXPECT_EQ(fc->children[0]->GetEffectId(0), 3);
    EXPECT_EQ(fc->children[1]->GetEffectId(0), 17);
    EXPECT_EQ(chain->GetChannelCount(), 1);
    // The kCreateChannelGrouping flag in the creation info is what makes the finished chain
    // groupable.
    EXPECT_TRUE(chain->TestCapabilityFlags(kCapGroupable));
    chain->Release();
    // The hooks are withdrawn while the local struct still exists, so no later test can reach it
    // through a stored pointer.
    SetEffectChainHooks(nullptr);
}
