// The analysis menu's option commands store the current window's record as the
// defaults of its kind for its feed; a window of that kind opened later starts from
// them, other kinds and the other feed keep the built-in defaults. The window lists:
// counts by kind, the cascade, the record dialog's tuner and window 1.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "app/AppInstanceFixture.h"
#include "fxdialogs/visual/VisuWindow.h"
#include "fxdialogs/visual/VisualFeed.h"
#include "platform/os/threads/Clock.h"

namespace {

struct VisuDefaultsTest : AppInstanceFixture {
    void SetUp() override {
        AppInstanceFixture::SetUp();
        ASSERT_TRUE(InitInstance(options));
        SetVisualisationParent(GetMainFrame()->Handle());
    }
    void TearDown() override {
        CloseVisualisations(true);
        CloseVisualisations(false);
        h.Pump();
        AppInstanceFixture::TearDown();
    }
};

TEST_F(VisuDefaultsTest, OptionCommandsStoreTheKindsDefaultsForTheFeed) {
    VisuSettings builtIn;
    ASSERT_TRUE(InitVisuSettings(&builtIn, 2, 0x2000));
    VisuDisplay* d = CreateVisualisationWindow(true, nullptr, 2);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->settings.flags, builtIn.flags);  // nothing stored yet
    d->activated = plat::os::GetTickCount() + 1000u;
    Command(33713);  // "Show grid"
    Command(33717);  // "-90 dB Min"
    const uint32_t flags = builtIn.flags ^ 0x2u;
    ASSERT_EQ(d->settings.flags, flags);
    ASSERT_EQ(d->settings.peakMin, -90);
    // The settings file holds the peak meter's output defaults.
    h.Pump();
    std::ifstream in(options.settingsFile);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_NE(text.str().find("Factors_Def_P_Peak"), std::string::npos);

    struct Case {
        bool output;
        int32_t kind;
        uint32_t flags;
        int32_t peakMin;
    };
    VisuSettings spectrum;
    ASSERT_TRUE(InitVisuSettings(&spectrum, 3, 0x2000));
    const Case cases[] = {
        {true, 2, flags, -90},                              // the stored defaults
        {false, 2, builtIn.flags, builtIn.peakMin},         // the input feed has none
        {true, 3, spectrum.flags, spectrum.peakMin},        // nor has another kind
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.output ? "output " : "input ") << c.kind);
        VisuDisplay* w = CreateVisualisationWindow(c.output, nullptr, c.kind);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->settings.type, c.kind);
        EXPECT_EQ(w->settings.flags, c.flags);
        EXPECT_EQ(w->settings.peakMin, c.peakMin);
    }
}

TEST_F(VisuDefaultsTest, CountsCascadeAndTheRecordTuner) {
    VisuDisplay* peak = CreateVisualisationWindow(true, nullptr, 2);
    VisuDisplay* scope = CreateVisualisationWindow(true, nullptr, 0);
    ASSERT_NE(peak, nullptr);
    ASSERT_NE(scope, nullptr);
    EXPECT_EQ(CountVisualisations(1, 2), 1);
    EXPECT_EQ(CountVisualisations(1, 0), 1);
    EXPECT_EQ(CountVisualisations(1, 3), 0);
    EXPECT_EQ(CountVisualisations(1, -1), OutputFeed().ReaderCount());
    EXPECT_EQ(CountVisualisations(1, -1), 2);
    ArrangeVisualisations(true);
    int32_t k = 0;
    for (VisuDisplay* d : VisualisationWindows(true)) {
        plat::win::RECT r{};
        ASSERT_TRUE(plat::win::GetWindowRect(d->dialog->Handle(), &r));
        int32_t def[4];
        int32_t w = 400, h = 200;
        if (DefaultVisuWindowRect(def, d->settings.type, 0) && def[2] > def[0]) w = def[2] - def[0], h = def[3] - def[1];
        EXPECT_EQ(r.left, 50 + 15 * k);
        EXPECT_EQ(r.top, 150 + 15 * k);
        EXPECT_EQ(r.right - r.left, w);
        EXPECT_EQ(r.bottom - r.top, h);
        ++k;
    }
    EXPECT_EQ(GetNewestVisualisation(), peak);
    EXPECT_EQ(GetFirstVisualisationDialog(true), peak);

    // The record dialog's tuner: on the input feed at the dialog's rate; window 1 of the
    // input feed is then a tuner, which GetFirstVisualisationDialog leaves out.
    VisuDisplay* tuner = OpenRecordTuner(48000);
    ASSERT_NE(tuner, nullptr);
    EXPECT_EQ(tuner->settings.type, 9);
    EXPECT_EQ(tuner->feed, &InputFeed());
    EXPECT_EQ(tuner->sampleRate, 48000);
    EXPECT_EQ(CountVisualisations(2, 9), 1);
    EXPECT_EQ(GetFirstVisualisationDialog(false), nullptr);
    CloseRecordTuners();
    h.Pump();
    EXPECT_EQ(CountVisualisations(2, 9), 0);
    EXPECT_EQ(CountVisualisations(1, 2), 1);  // the output windows stay
}

}  // namespace
