// The object pan model: typed entries become stored values, the stored values
// show as texts in each pan mode, the mode buttons reset the values, and the
// neutral-state test reads the stage as the drawing and bouncing need it.
#include <gtest/gtest.h>

#include <string>

#include "engine/Records.h"
#include "view/objecteditor/ObjectPan.h"

namespace {

// Builds a zeroed entry and puts the mode in through SetObjectPanModeBits, while pan and width go
// in raw, past the parsing of typed text.
PlayListEntry Object(int mode, int32_t pan, float width) {
    PlayListEntry o{};
    SetObjectPanModeBits(&o, mode);
    o.ple_Pan = pan;
    o.ple_StereoWidth = width;
    return o;
}

TEST(ObjectPan, ModeBitsLieInTheWordsTheRendererReads) {
    struct Case {
        int mode;
        uint32_t flags, flags2;
    } cases[] = {{kPanBalance, 0, 0}, {kPanMinus45, 0x8000000u, 0}, {kPanPanorama, 0x10000000u, 0},
                 {kPanTwoVolumes, 0, 0x2u}};
    for (const Case& c : cases) {
        PlayListEntry o{};
        // Both mode bits of this word start set, so a setter that only added bits would fail:
        // kPanBalance has to clear them and leave 0x40001.
        o.ple_Flags = 0x8000000u | 0x10000000u | 0x40000u | 0x1u;  // other bits stay
        o.ple_Flags2 = 0x2u | 0x400u;
        SetObjectPanModeBits(&o, c.mode);
        // The expected word is the two unrelated bits plus the mode's own, for example 0x8040001
        // for kPanMinus45.
        EXPECT_EQ(o.ple_Flags, 0x40001u | c.flags) << c.mode;
        EXPECT_EQ(o.ple_Flags2, 0x400u | c.flags2) << c.mode;
        EXPECT_EQ(ObjectPanMode(&o), c.mode);
    }
}

TEST(ObjectPan, TypedEntriesAreStoredAndShownInTheObjectsMode) {
    struct Case {
        int mode;
        bool width;
        std::string entry;
        int32_t storedPan;  // for pan entries
        float storedWidth;  // for width entries
        std::string panText, widthText;
    } cases[] = {
        // Balance: -6 dB on the right channel, the left channel attenuated, full left.
        {kPanBalance, false, "-6", -16344, 0.0f, "R -6.0", "Stereo"},
        {kPanBalance, false, "6", 16344, 0.0f, "L -6.0", "Stereo"},
        {kPanBalance, false, "60", 32767, 0.0f, "L off", "Stereo"},
        {kPanBalance, false, "-500", -32766, 0.0f, "R -90.3", "Stereo"},
        // Text that is not a number reads as 0: centred.
        {kPanBalance, false, "abc", 0, 0.0f, "Pan", "Stereo"},
        {kPanTwoVolumes, false, "0", 0, 0.0f, "Vol L", "Vol R"},
        {kPanTwoVolumes, false, "-6", -16344, 0.0f, "L -6.0dB", "Vol R"},
        {kPanMinus45, false, "3", 0, 0.0f, "Pan", "Stereo"},
        {kPanMinus45, false, "-10.5", -16344, 0.0f, "R -10.5", "Stereo"},
        // Width in percent: 250 is clamped to the enhancer's maximum.
        {kPanBalance, true, "250", 0, 1.0f, "Pan", "Enhan."},
        {kPanBalance, true, "0", 0, -1.0f, "Pan", "Mono"},
        {kPanBalance, true, "150", 0, 0.5f, "Pan", "150"},
        {kPanMinus45, true, "50", 0, -0.5f, "Pan", "50"},
        {kPanTwoVolumes, true, "-6", 0, -0.498813f, "Vol L", "R -6.0dB"},
        {kPanPanorama, true, "100", 0, 1.0f, "Pan", "L off"},
    };
    for (const Case& c : cases) {
        // Each case starts from pan 0 and width 0, so the field that is not typed must keep its
        // resting text, such as "Stereo" or "Vol R".
        PlayListEntry o = Object(c.mode, 0, 0.0f);
        const double x = ReadEntryNumber(c.entry);
        if (c.width) {
            // A width percentage is stored as percent / 100 - 1, so 150 becomes 0.5 and 50 becomes
            // -0.5. With two volumes the entry is in decibels: -6 is a gain of 0.501187, stored
            // less 1 as -0.498813.
            o.ple_StereoWidth = static_cast<float>(ParseWidthEntry(&o, x));
            EXPECT_NEAR(o.ple_StereoWidth, c.storedWidth, 1e-5) << c.entry;
        } else {
            // The sign of the stored pan picks the side: in balance mode -6 gives -16344 and 6
            // gives 16344. In kPanMinus45 the centre reads -4.5, so -10.5 lies 6 dB below it and
            // also stores -16344.
            o.ple_Pan = StoredPanValue(ParsePanEntry(&o, x));
            EXPECT_EQ(o.ple_Pan, c.storedPan) << c.mode << " " << c.entry;
        }
        // The texts come from the stored entry, not from what was typed, so 60 shows as "L off"
        // once it is stored as 32767.
        const ObjectPanTexts t = GetObjectPanTexts(&o);
        EXPECT_EQ(t.pan, c.panText) << c.mode << " " << c.entry;
        EXPECT_EQ(t.width, c.widthText) << c.mode << " " << c.entry;
    }
}

TEST(ObjectPan, TheValuesTheEditsHoldMatchTheTexts) {
    PlayListEntry o = Object(kPanBalance, -16344, 0.0f);
    ObjectPanTexts t = GetObjectPanTexts(&o);
    // The tolerance covers the whole-number pan: -16344 converts back to about -5.9997 dB, not
    // exactly -6.
    EXPECT_NEAR(t.panValue, -6.0, 0.01);
    EXPECT_DOUBLE_EQ(t.widthValue, 100.0);
    o = Object(kPanMinus45, 0, 0.0f);
    // A centred pan shows the word "Pan", but the number held for editing is -4.5 in this mode.
    EXPECT_DOUBLE_EQ(GetObjectPanTexts(&o).panValue, -4.5);
    o = Object(kPanTwoVolumes, -32768, -1.0f);
    t = GetObjectPanTexts(&o);
    EXPECT_EQ(t.pan, "L off");
    // A silent channel has no finite decibel value, so the edit number is -90 while the text says
    // "off".
    EXPECT_DOUBLE_EQ(t.panValue, -90.0);
    EXPECT_EQ(t.width, "R off");
    EXPECT_DOUBLE_EQ(t.widthValue, -90.0);
}

TEST(ObjectPan, ModeButtonsResetValuesAndKnobs) {
    struct Case {
        int mode;
        int32_t pan;
        float width;
        std::string panText, widthText;
        int panKnob, widthKnob, panDefault, widthDefault, state;
    } cases[] = {
        {kPanPanorama, -32768, 1.0f, "R off", "L off", 0, 200, 0, 200, 1},
        {kPanBalance, 0, 0.0f, "Pan", "Stereo", 100, 100, 100, 100, 0},
        {kPanMinus45, 0, 0.0f, "Pan", "Stereo", 100, 100, 100, 100, 0},
        {kPanTwoVolumes, 0, 0.0f, "Vol L", "Vol R", 100, 100, 100, 100, 0},
    };
    for (const Case& c : cases) {
        // The start values differ from the reset values of every mode, so a button that left pan
        // or width alone would be caught.
        PlayListEntry o = Object(kPanBalance, 12345, -0.25f);
        // Only the object is passed; the other three pointers are null and the call must still
        // succeed. ASSERT ends the whole test on failure, as the checks below rely on the reset.
        ASSERT_TRUE(SetObjectPanMode(nullptr, &o, nullptr, nullptr, c.mode));
        EXPECT_EQ(ObjectPanMode(&o), c.mode);
        // Panorama resets to the opposite ends, pan -32768 and width 1, where the other modes
        // reset to 0 and 0.
        EXPECT_EQ(o.ple_Pan, c.pan);
        EXPECT_EQ(o.ple_StereoWidth, c.width);
        const ObjectPanTexts t = GetObjectPanTexts(&o);
        EXPECT_EQ(t.pan, c.panText) << c.mode;
        EXPECT_EQ(t.width, c.widthText) << c.mode;
        // Pan -32768 puts the knob at 0, pan 0 at 100, and width 1 at 200. The defaults must equal
        // these positions, so returning a knob to its default agrees with pressing the mode
        // button.
        EXPECT_EQ(PanKnobPosition(&o), c.panKnob);
        EXPECT_EQ(WidthKnobPosition(&o), c.widthKnob);
        EXPECT_EQ(PanKnobDefault(&o), c.panDefault);
        EXPECT_EQ(WidthKnobDefault(&o), c.widthDefault);
        EXPECT_EQ(GetObjectPanState(&o), c.state) << c.mode;
    }
}

TEST(ObjectPan, NeutralStateTest) {
    struct Case {
        int mode;
        int32_t pan;
        float width;
        int state;
    } cases[] = {
        {kPanBalance, 0, 0.0f, 0},       {kPanBalance, 0, -1.0f, -1},      {kPanBalance, 100, 0.0f, 1},
        {kPanBalance, 0, 0.5f, 1},       {kPanMinus45, 0, -1.0f, -1},      {kPanMinus45, 0, 0.0f, 0},
        {kPanMinus45, -5, 0.0f, 1},      {kPanPanorama, -32768, 1.0f, 1},  {kPanPanorama, 0, 1.0f, -1},
        {kPanPanorama, 32767, -1.0f, 0}, {kPanPanorama, -32768, 0.0f, -1}, {kPanTwoVolumes, 0, 0.0f, 0},
        {kPanTwoVolumes, 0, -1.0f, 1},   {kPanTwoVolumes, 7, 0.0f, 1},
    };
    // State 0 is neutral. Width -1 at centre gives -1 in the balance and kPanMinus45 modes, but 1
    // with two volumes, where that width means the right channel is off. Panorama is neutral at
    // 32767 and -1, not at zeros. There is no dead zone: a pan of 7 or -5 already counts as 1.
    for (const Case& c : cases) {
        const PlayListEntry o = Object(c.mode, c.pan, c.width);
        EXPECT_EQ(GetObjectPanState(&o), c.state) << c.mode << " " << c.pan << " " << c.width;
    }
    // No object reads the same as a neutral one.
    EXPECT_EQ(GetObjectPanState(nullptr), 0);
}

}  // namespace
