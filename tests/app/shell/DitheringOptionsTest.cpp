// Options > Dithering Options... in the started program: the mode and the typed depth
// that OK stores, the depth field limited on leaving it, and the converters' noise
// table rebuilt from them (rectangular or triangular noise of amplitude 2^depth / 128
// with a zero mean, nothing at all without dithering, triangular noise for the POW-r
// modes, which fall back on the table).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "app/AppInstanceFixture.h"
#include "audio/kernels/Dither.h"
#include "engine/EngineSettings.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Window.h"

using namespace plat::win;

namespace {

struct DitheringOptions : StartedAppFixture {
    void Click(HWND dlg, int id) {
        h.Click(h.Centre(GetDlgItem(dlg, id)));
        h.Pump();
        h.Advance(600);
    }
};

TEST_F(DitheringOptions, OkStoresTheModeAndDepthAndRebuildsTheNoise) {
    EngineSettings& s = GetEngineSettings();
    const int32_t modeBefore = s.DitherFlags;
    const float depthBefore = s.DitherBits;
    const int32_t converterMode = DitherMode.load();
    struct Case {
        const char* typed;
        int button;
        const char* shown;  // the depth field after leaving it
        int32_t mode;
        float depth;
    } cases[] = {
        {"0.5", 325, "0.50", 2, 0.5f},  // rectangular
        {"abc", 3998, "0.00", 5, 0.0f},  // POW-r 2: triangular table
        {"20", 327, "16.00", 3, 16.0f},  // triangular
        {"-3", 324, "0.00", 1, 0.0f},   // none: zeros
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        std::string shown;
        h.AnswerModalWith([&](HWND dlg) {
            Click(dlg, c.button);
            TypeAndLeave(dlg, 102, c.typed);
            shown = GetWindowString(GetDlgItem(dlg, 102));
            Click(dlg, IDOK);
        });
        Command(33261);
        EXPECT_EQ(h.UnansweredModals(), 0);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(s.DitherFlags, c.mode);
        EXPECT_FLOAT_EQ(s.DitherBits, c.depth);
        EXPECT_EQ(DitherMode.load(), c.mode);

        // The table against the noise's own formula: bounds, mean and variance.
        const float* t = DitherNoiseTable();
        double sum = 0, sq = 0;
        float lo = t[0], hi = t[0];
        for (int i = 0; i < kDitherTableSize; ++i) {
            sum += t[i];
            sq += static_cast<double>(t[i]) * t[i];
            lo = std::min(lo, t[i]);
            hi = std::max(hi, t[i]);
        }
        const double a = std::pow(2.0, static_cast<double>(c.depth)) / 128.0;
        const double half = 16384.0 * a;  // the largest value before the mean is taken off
        const double mean = sum / kDitherTableSize;
        const double variance = sq / kDitherTableSize - mean * mean;
        if (c.mode == 1) {
            EXPECT_EQ(lo, 0.0f);
            EXPECT_EQ(hi, 0.0f);
            continue;
        }
        EXPECT_NEAR(mean, 0.0, half * 1e-5);
        EXPECT_LE(hi - lo, 2 * half * (1 + 1e-5));
        EXPECT_GE(hi - lo, 2 * half * 0.97);
        // Rectangular over +-half: half^2 / 3; the mean of two such: half^2 / 6.
        const double expected = c.mode == 2 ? half * half / 3 : half * half / 6;
        EXPECT_NEAR(variance, expected, expected * 0.03);
    }
    s.DitherFlags = modeBefore;
    s.DitherBits = depthBefore;
    DitherMode.store(converterMode);
    BuildDitherNoiseTable(converterMode, 0.0f);
}

}  // namespace
