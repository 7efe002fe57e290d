// Note names of frequencies at a reference pitch, with and without cents.
#include <gtest/gtest.h>

#include <string>

#include "DSP/pitch/NoteNames.h"

TEST(NoteNames, NamesOctavesAndCents) {
    struct Case {
        float hz, reference;
        int32_t flags;
        const char* text;
        float cents;
    };
    // A sharp goes before the letter, a space stands there for naturals. The octave number changes
    // at C: 440 Hz is A3, 523.25 Hz is C4, and 27.5 Hz, four octaves below 440, is A-1. Cents are
    // rounded: 1200 x log2(445 / 440) = 19.56 gives 20.
    for (const Case& c : {Case{440.0f, 440.0f, 0, " A3", 0.0f}, Case{440.0f, 440.0f, 1, " A3 0", 0.0f},
                          Case{493.88f, 440.0f, 0, " B3", 0.0f}, Case{523.25f, 440.0f, 0, " C4", 0.0f},
                          Case{466.16f, 440.0f, 0, "#A3", 0.0f}, Case{220.0f, 440.0f, 0, " A2", 0.0f},
                          Case{261.63f, 440.0f, 0, " C3", 0.0f}, Case{445.0f, 440.0f, 1, " A3 20", 20.0f},
                          Case{452.0f, 440.0f, 1, " A3 47", 47.0f}, Case{430.0f, 440.0f, 1, " A3 -40", -40.0f},
                          Case{415.3f, 440.0f, 0, "#G3", 0.0f}, Case{442.0f, 442.0f, 1, " A3 0", 0.0f},
                          Case{27.5f, 440.0f, 0, " A-1", 0.0f}}) {
        // No case expects 99, so a result of 0 shows that the call stored it, even with flags 0.
        float cents = 99.0f;
        EXPECT_EQ(FormatNoteName(c.hz, c.reference, c.flags, &cents), c.text) << c.hz;
        EXPECT_EQ(cents, c.cents) << c.hz;
    }
    // Without flag bit 0 and without an output the cents are not written.
    EXPECT_EQ(FormatNoteName(445.0f, 440.0f, 0, nullptr), " A3");
    // A zero or negative frequency or reference gives an empty name.
    for (float bad : {0.0f, -440.0f}) {
        EXPECT_EQ(FormatNoteName(bad, 440.0f, 1, nullptr), "");
        EXPECT_EQ(FormatNoteName(440.0f, bad, 1, nullptr), "");
    }
}
