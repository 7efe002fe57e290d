// The analysis menu's option commands store the current window's record as the
// defaults of its kind for its feed; a window of that kind opened later starts from
// them, other kinds and the other feed keep the built-in defaults.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "app/AppInstanceFixture.h"
#include "fxdialogs/visual/VisuWindow.h"
#include "fxdialogs/visual/VisualFeed.h"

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

}  // namespace
