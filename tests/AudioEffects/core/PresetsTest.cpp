// Factory presets: building and order, lookups, matching within 1e-6, applying,
// and the localised display names.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "AudioEffects/TestEffects.h"

namespace {

// An effect with presets A, B, C over its three parameters, under a chosen id.
class PresetEffect : public TestEffect {
public:
    // Values and ids pair up by index, so each preset sets parameters 1, 2 and 7 in that order.
    // Preset A equals the defaults of the effect, which the matching tests rely on.
    explicit PresetEffect(int32_t id = kTestEffectId) : TestEffect(id) {
        const float a[] = {1.0f, 0.0f, 1000.0f};
        const float b[] = {2.0f, 0.5f, 100.00005f};
        const float c[] = {3.0f, -0.5f, 500.0f};
        const int32_t ids[] = {1, 2, 7};
        AddPreset("A", a, ids, 3);
        AddPreset("B", b, ids, 3);
        AddPreset("C", c, ids, 3);
    }
    int32_t GetEffectId(uint32_t = 0) override { return id; }
    // The constructor's argument goes only to the base class, so a test that needs another effect
    // id from GetEffectId assigns this field too.
    int32_t id = kTestEffectId;
};

std::map<int, std::string> g_texts;
// The pointer leads into g_texts and holds only until that entry is changed or removed. A number
// without a text gives an empty string, on which the effect falls back to the preset's own name.
const char* FakeTexts(int id) {
    auto it = g_texts.find(id);
    return it == g_texts.end() ? "" : it->second.c_str();
}

struct DisplayNames : ::testing::Test {
    void SetUp() override { SetPresetTextLoader(FakeTexts); }
    // Loader and texts are global, so both are put back to keep them from reaching other tests.
    void TearDown() override {
        SetPresetTextLoader(nullptr);
        g_texts.clear();
    }
};

// With one-letter names the joined string shows the order at a glance.
std::string Names(CAudioEffect& e) {
    std::string s;
    for (int i = 0; i < e.GetPresetCount(); ++i) s += e.GetPresetName(i);
    return s;
}

}  // namespace

TEST(Presets, OrderAndLookups) {
    PresetEffect e;
    EXPECT_EQ(e.GetPresetCount(), 3);
    EXPECT_EQ(e.GetPreset(5), nullptr);
    // Position -1 gives the first preset record, while the name lookup below treats the same -1 as
    // not found.
    ASSERT_NE(e.GetPreset(-1), nullptr);
    EXPECT_STREQ(e.GetPreset(-1)->name, "A");
    EXPECT_STREQ(e.GetPresetName(-1), "");
    EXPECT_STREQ(e.GetPresetName(3), "");
    const float d[] = {9.0f};
    // The new preset goes behind the given position: D behind A at 0 gives ADBC, and 99, beyond
    // the end, appends.
    EXPECT_EQ(e.InsertPresetInOrder(0, "D", d, 1), 0);
    EXPECT_EQ(Names(e), "ADBC");
    EXPECT_EQ(e.InsertPresetInOrder(99, "E", d, 1), 0);
    EXPECT_EQ(Names(e), "ADBCE");
    // No ids were given for D, so its first value is tied to 0, a position and not one of the
    // parameter ids 1, 2 and 7.
    EXPECT_EQ(e.GetPreset(1)->parameterIds[0], 0);

    // Enumeration by name survives lookups made in between.
    std::string walk = e.GetFirstPresetName();
    for (const char* n = e.GetNextPresetName(); *n; n = e.GetNextPresetName()) {
        // If this lookup moved the place the enumeration keeps, the walk would skip or repeat
        // names.
        e.GetPreset(3);
        walk += n;
    }
    EXPECT_EQ(walk, "ADBCE");

    // A missing name gives -11; missing values or a count below 1 give -12.
    EXPECT_EQ(e.AddPreset(nullptr, d, nullptr, 1), -11);
    const int32_t id0 = 0;
    EXPECT_EQ(e.AddPreset("X", nullptr, &id0, 1), -12);
    EXPECT_EQ(e.AddPreset("X", d, &id0, 0), -12);
    EXPECT_EQ(e.AddPresetInOrder("X", d, -1), -12);

    e.ClearPresets();
    EXPECT_EQ(e.GetPresetCount(), 0);
    EXPECT_STREQ(e.GetFirstPresetName(), "");
    TestEffect none;
    EXPECT_EQ(none.GetPresetCount(), 0);
    EXPECT_EQ(none.GetPreset(0), nullptr);
}

TEST(Presets, LongNamesAreCut) {
    TestEffect e;
    const float v[] = {1.0f};
    const std::string seventy(70, 'n');
    e.AddPresetInOrder(seventy.c_str(), v, 1);
    const std::string sixtyFour(64, 'm');
    e.AddPresetInOrder(sixtyFour.c_str(), v, 1);
    // The limit is 64 characters: 70 are cut to 61 plus three dots, while exactly 64 stay whole.
    EXPECT_EQ(std::string(e.GetPresetName(0)), std::string(61, 'n') + "...");
    EXPECT_EQ(std::string(e.GetPresetName(1)), sixtyFour);
    // The caller owns this record and has to free it.
    AudioEffectPreset* empty = e.CreatePresetRecord("empty", nullptr, nullptr, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->values, nullptr);
    FreeAudioEffectPreset(empty);
}

// Position 1 leaves both EFFECT_DEFAULT and EFFECT_MODIFIED set, position 0 counts as a reset and
// clears both, and position 2 is modified without the default flag. The calls share one effect, so
// each also has to undo flags left by the one before.
TEST(Presets, ApplyingSetsTheFlagsOfItsPosition) {
    PresetEffect e;
    e.ApplyPreset(1);
    EXPECT_FLOAT_EQ(e.GetParameterValue(1), 2.0f);
    EXPECT_TRUE(e.HasFlags(EFFECT_DEFAULT));
    EXPECT_TRUE(e.HasFlags(EFFECT_MODIFIED));
    EXPECT_EQ(e.changed.back(), -1);
    e.ApplyPreset(0);
    EXPECT_TRUE(e.TestWasReset(false));
    EXPECT_FALSE(e.TestModified(false));
    EXPECT_FALSE(e.HasFlags(EFFECT_DEFAULT));
    e.ApplyPreset(2);
    EXPECT_TRUE(e.TestModified(false));
    EXPECT_FALSE(e.HasFlags(EFFECT_DEFAULT));
    e.changed.clear();
    e.ApplyPresetAt(7, 0);  // none there: nothing happens
    EXPECT_TRUE(e.changed.empty());
}

TEST(Presets, MatchingWithinOneMillionth) {
    PresetEffect e;
    int32_t pos = 99;
    // The defaults equal preset A.
    EXPECT_STREQ(e.GetCurrentPresetName(&pos), "A");
    EXPECT_EQ(pos, 0);
    struct Case {
        float mix, freq;
        const char* want;
    };
    // The tolerance grows with the value: 100.00005 is 0.00005 off, a relative 5e-7, and matches,
    // while 100.001 is off by a relative 1e-5 and does not.
    const Case cases[] = {
        {0.5f, 100.0f, "B"},       // 100.00005 matches 100.0
        {0.5f, 100.001f, ""},      // 100.001 does not
        {0.5000004f, 100.0f, "B"},
    };
    for (const Case& c : cases) {
        // The cases share one effect, so all three values are set each round.
        e.SetParameterValue(1, 2.0f, false, false);
        e.SetParameterValue(2, c.mix, false, false);
        e.SetParameterValue(7, c.freq, false, false);
        EXPECT_STREQ(e.FindMatchingPresetName(0, &pos), c.want) << c.freq;
    }
    EXPECT_EQ(pos, 1);

    // A stored value of 0.0000005 matches a current 0.0.
    TestEffect z;
    // Near zero the tolerance is absolute, as a relative one could never match 0.0.
    const float tiny[] = {1.0f, 0.0000005f};
    const int32_t ids[] = {1, 2};
    z.AddPreset("tiny", tiny, ids, 2);
    EXPECT_NE(z.FindMatchingPreset(&pos), nullptr);
    z.SetParameterValue(2, 0.01f, false, false);
    EXPECT_EQ(z.FindMatchingPreset(&pos), nullptr);
    EXPECT_EQ(pos, -1);
    EXPECT_STREQ(z.GetCurrentPresetDisplayName(&pos), "");
}

TEST_F(DisplayNames, LocalisedTextsByEffectAndPosition) {
    g_texts = {{40078, "Buzz and hiss (strong)"}, {40101, "Reserved"}, {40102, "Tape"},
               {40203, std::string(70, 'x')}, {40300, "Clean"}};
    PresetEffect denoiser(200);
    denoiser.id = 200;
    // Effect 200 picks the text by preset name: at the same position 5, one name finds a text and
    // the other is shown as it is.
    EXPECT_STREQ(denoiser.GetPresetDisplayName(5, "buzz_hiss_2"), "Buzz and hiss (strong)");
    EXPECT_STREQ(denoiser.GetPresetDisplayName(5, "Unknown"), "Unknown");
    EXPECT_STREQ(denoiser.GetPresetDisplayName(5, ""), "");

    PresetEffect dehisser(201);
    dehisser.id = 201;
    // For effect 201 the text number is 40100 plus the position. "Reserved" at 40101 counts as no
    // text, and 40100 has no entry, hence the "A" in the walk below.
    EXPECT_STREQ(dehisser.GetPresetDisplayNameAt(1), "B");  // the text is "Reserved"
    EXPECT_STREQ(dehisser.GetPresetDisplayNameAt(2), "Tape");
    EXPECT_STREQ(dehisser.GetPresetDisplayNameAt(-1), "");
    // Enumeration hands out the names of positions 0, 1, 2.
    std::string names = dehisser.GetFirstPresetDisplayName();
    for (const char* n = dehisser.GetNextPresetDisplayName(); *n; n = dehisser.GetNextPresetDisplayName())
        names += std::string("|") + n;
    EXPECT_EQ(names, "A|B|Tape");

    PresetEffect dyn(237);
    dyn.id = 237;
    // Position 2 leads to text 40203 with its 70 characters. A localised text is cut to 60 plus
    // three dots, 63 in all, one less than a stored name may have.
    EXPECT_EQ(std::string(dyn.GetPresetDisplayName(2, "x")), std::string(60, 'x') + "...");

    PresetEffect valve(241);
    valve.id = 241;
    int32_t pos = -1;
    // The untouched defaults match preset A at position 0, and for effect 241 that position leads
    // to text 40300.
    EXPECT_STREQ(valve.GetCurrentPresetDisplayName(&pos), "Clean");
    EXPECT_EQ(pos, 0);

    // Other effects show the given name, at most 63 characters.
    PresetEffect plain;
    const std::string longName(80, 'p');
    EXPECT_EQ(std::string(plain.GetPresetDisplayName(0, longName.c_str())), std::string(63, 'p'));
}
