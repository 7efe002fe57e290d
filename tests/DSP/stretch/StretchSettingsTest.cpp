// The time stretch dialog's lasting settings: the snapshot compares all eight
// settings and an invalidated one matches nothing; the algorithm table's names
// and patch codes, and which codes automation leaves selectable.
#include <gtest/gtest.h>

#include <string>

#include "DSP/stretch/StretchSettings.h"

TEST(StretchSettings, SnapshotFollowsEverySetting) {
    const StretchDialogSettingsRecord saved = StretchDialogSettings;
    RememberStretchSettings();
    EXPECT_TRUE(StretchSettingsUnchanged());
    StretchDialogSettings.timeFactorCopy += 0.5;
    EXPECT_FALSE(StretchSettingsUnchanged());
    RememberStretchSettings();
    StretchDialogSettings.pitchSemitones = 1.0f;
    EXPECT_FALSE(StretchSettingsUnchanged());
    StretchDialogSettings = StretchSettingsSnapshot;
    EXPECT_TRUE(StretchSettingsUnchanged());
    InvalidateStretchSnapshot();
    EXPECT_FALSE(StretchSettingsUnchanged());
    StretchDialogSettings = saved;
}

TEST(StretchSettings, AlgorithmNamesAndPatchCodes) {
    struct Row {
        int32_t type;
        const char* name;
        int32_t code;
    };
    for (const Row& r : {Row{1, "Resample", 0}, Row{2, "Standard", 2}, Row{3, "Smooth", 3},
                         Row{4, "Beat Marker Slicing", 1}, Row{5, "Beat Marker Stretching", 5},
                         Row{6, "Monophonic Voice", 4}, Row{7, "Multiband Beat Marker Stretching", 6}}) {
        int32_t code = -1;
        const char* name = GetStretchAlgorithmName(r.type, &code);
        ASSERT_NE(name, nullptr) << r.type;
        EXPECT_EQ(std::string(name), r.name);
        EXPECT_EQ(code, r.code) << r.type;
    }
    for (int32_t type : {0, 8, -1}) {
        int32_t code = 9;
        EXPECT_EQ(GetStretchAlgorithmName(type, &code), nullptr);
        EXPECT_EQ(code, 0);
    }
    // Dialog algorithm <-> patch code, both ways; code 6 has no dialog algorithm.
    for (int32_t a = 0; a <= 5; ++a) EXPECT_EQ(StretchAlgorithmOfPatchCode(StretchPatchCode(a)), a);
    EXPECT_EQ(StretchAlgorithmOfPatchCode(6), -1);
    for (int32_t code = 0; code <= 6; ++code) {
        EXPECT_TRUE(IsStretchAlgorithmSelectable(false, code));
        EXPECT_EQ(IsStretchAlgorithmSelectable(true, code), code != 5 && code != 6);
    }
}
