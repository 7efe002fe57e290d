// The valve amplifier effect (241): a new one has its cabinet bypassed and names
// the cabinet file "va_Closed 1x12.wav"; each of the six built-in presets sets its
// eight values; the vocoder's commands answer as their table says.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "AudioEffects/EffectFactory.h"
#include "AudioEffects/effects/ValveAmplifier.h"
#include "AudioEffects/effects/Vocoder.h"

namespace {
using EffectPtr = std::unique_ptr<CAudioEffect, void (*)(CAudioEffect*)>;
EffectPtr Make(int32_t id) { return EffectPtr(CreateEffect(id, nullptr), [](CAudioEffect* x) { x->Release(); }); }
}  // namespace

TEST(ValveAmplifierEffect, NewAmplifierAndItsSixPresets) {
    EffectPtr e = Make(241);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetEffectId(), 241);
    EXPECT_STREQ(e->GetName(), "Valve Amplifier");
    EXPECT_EQ(e->GetParameterValue(1000), 1.0f);  // cabinet bypassed
    EXPECT_EQ(e->GetParameterValue(1105), 90.0f);
    EXPECT_EQ(e->GetParameterValue(1023), 8.0f);
    char path[261] = {};
    CAudioParameterBuffer* b = e->GetParameterBuffer(17);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->GetByteSize(), 260);
    b->Read(path, 260, 0, 1);
    b->Unlock();
    EXPECT_STREQ(path, "va_Closed 1x12.wav");

    const int32_t ids[8] = {1106, 1101, 1102, 1103, 1104, 1105, 1108, 1000};
    struct Preset {
        const char* name;
        float v[8];
    };
    const Preset presets[] = {
        {"None", {0, 75, 50, 80, 82, 75, 1, 1}},           {"British Stack", {0, 75, 50, 80, 82, 90, 1, 0}},
        {"American Tweed", {1, 40, 60, 85, 25, 80, 1, 0}}, {"American Lead", {2, 80, 40, 90, 80, 90, 1, 0}},
        {"British Class A", {3, 80, 50, 85, 80, 70, 1, 0}}, {"Solid State Jazz", {4, 50, 75, 75, 50, 70, 1, 0}},
    };
    ASSERT_EQ(e->GetPresetCount(), 6);
    // Applied in an order where every value changes from the one before.
    for (int32_t i : {1, 2, 0, 3, 5, 4}) {
        SCOPED_TRACE(presets[i].name);
        EXPECT_STREQ(e->GetPresetName(i), presets[i].name);
        e->ApplyPreset(i);
        for (int k = 0; k < 8; ++k) EXPECT_EQ(e->GetParameterValue(ids[k]), presets[i].v[k]) << ids[k];
    }
    // Without a bridge the editor cannot open.
    EXPECT_EQ(e->ShowEditor(nullptr), -2);
}

TEST(ValveAmplifierEffect, VocoderCommandsAnswerAsTheirTable) {
    EffectPtr v = Make(242);
    ASSERT_NE(v, nullptr);
    int32_t word = 7;
    struct Case {
        int32_t command;
        void* data;
        int32_t answer;
    };
    // Without a DSP engine no bridge can be made: inside 1..9 with data the answer is -2.
    for (const Case& c : {Case{0, &word, -1}, Case{10, &word, -1}, Case{-3, &word, -1}, Case{1, nullptr, -3},
                          Case{9, nullptr, -3}, Case{5, nullptr, -3}, Case{1, &word, -2}})
        EXPECT_EQ(v->Control(c.command, 0, c.data), c.answer) << c.command;
}
