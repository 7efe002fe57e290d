// Control records of the skinned windows: lookup by ids through the strips of a
// track section, button and slider values, relative links with and without Alt,
// and the choice of a new link group.
#include "SkinTestSupport.h"

namespace {
using skintest::MiniProject;

class SctrlModel : public skintest::SkinTest {
protected:
    void SetUp() override {
        SkinTest::SetUp();
        root = SctrlCreateRoot(SK_WINDOWROOT, 800, 400);
        root->rf->project = project.pi.get();
        root->rf->binding = 1;
        section = SctrlAddChild(root, SK_TRACKSECTION, 0, 0, 800, 300);
        SctrlSetIds(section, 701, 0xffff, 0);
        for (int i = 0; i < 8; ++i) {
            SampleInfo* t = project.AddTrack();
            SctrlControl* s = GetSampleMixerControls(t, 1);
            SctrlSetIds(s, 704, i, 0);
            SctrlAttachChildToStrip(s, i);
            strips.push_back(s);
        }
    }
    void TearDown() override {
        SctrlFreeControl(root);
        delete section;  // a track section is only unlinked: its owner frees it
        SkinTest::TearDown();
    }
    void SctrlAttachChildToStrip(SctrlControl* s, int i) {
        s->parent = section;
        s->root = root;
        SctrlSetPosition(s, i * 50, 0);
        SctrlControl* fader = SctrlAddChild(s, SK_FADER, 0, 0, 30, 130);
        SctrlSetIds(fader, 200, i, 0);
    }
    SctrlControl* Leaf(int strip, int32_t group, int32_t channel) {
        SctrlControl* c = SctrlAddChild(strips[strip], SK_BUTTON, 0, 140, 20, 20);
        SctrlSetIds(c, group, channel, 0);
        return c;
    }
    MiniProject project;
    SctrlControl* root = nullptr;
    SctrlControl* section = nullptr;
    std::vector<SctrlControl*> strips;
};

TEST_F(SctrlModel, LookupFollowsTheStripsOfTheTrackSection) {
    SctrlControl* wrongStrip = Leaf(2, 250, 0x1003);  // a sub-channel id in the wrong strip
    SctrlControl* subChannel = Leaf(3, 250, 0x1003);
    SctrlControl* global = Leaf(7, 260, 0xffff);
    Leaf(5, 270, 9000);
    SctrlControl* fader4 = SctrlFindControl(strips[4], 200, 4, 0);
    struct Case {
        int32_t group, channel, column;
        SctrlControl* expected;
    } cases[] = {
        {701, -1, -1, section},      // the track section itself
        {250, 0x1003, -1, subChannel},  // class bits removed: only strip 3 is searched
        {260, 0xffff, -1, global},   // every strip is searched
        {270, 9000, -1, nullptr},    // beyond the channel numbers: no strip is searched
        {200, 4, -1, fader4},
        {200, -1, 0, SctrlFindControl(strips[0], 200, 0, 0)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SctrlFindControl(root, c.group, c.channel, c.column), c.expected)
            << c.group << " / " << std::hex << c.channel;
    EXPECT_NE(wrongStrip, subChannel);
    root->rf->windowFlags |= WF_CLOSING;
    EXPECT_EQ(SctrlFindControl(root, 701, -1, -1), nullptr);
}

TEST_F(SctrlModel, ButtonAndSliderValues) {
    SctrlControl* b = SctrlAddChild(root, SK_BUTTON, 0, 320, 20, 20);
    struct Case {
        int32_t start;
        double value;
        uint32_t flags;
        int32_t expected;
    } buttons[] = {
        {0, 1.6, 0, 1}, {0, 2.0, 0, 2}, {1, 0.5, 0, 0}, {0, -1, 0, 1}, {1, -1, 0, 0},
        {0, -1, SV_LINK, 0},  // a toggle request without a change callback keeps the state
    };
    for (const Case& c : buttons) {
        b->stateValue = c.start;
        SctrlSetControlValue(b, c.value, c.flags);
        EXPECT_EQ(b->stateValue, c.expected) << c.value << " from " << c.start;
    }
    SctrlControl* s = SctrlAddChild(root, SK_FADER, 40, 300, 30, 100);
    struct SliderCase {
        double start, value, expected;
    } sliders[] = {{0.4, 1.7, 1.0}, {0.4, -0.3, 0.4}, {0.4, 0.25, 0.25}};
    for (const SliderCase& c : sliders) {
        s->value = c.start;
        SctrlSetControlValue(s, c.value, 0);
        EXPECT_DOUBLE_EQ(s->value, c.expected) << c.value;
    }
    s->value = 0.5;
    SctrlSetControlValue(s, 0, SV_STEPUP | SV_FINE);
    EXPECT_NEAR(s->value, 0.501, 1e-12);
}

TEST_F(SctrlModel, RelativeLinksKeepTheirOffsetsAndAltRebases) {
    SctrlControl* s[3];
    const double start[3] = {0.2, 0.5, 0.6};
    for (int i = 0; i < 3; ++i) {
        s[i] = SctrlAddChild(root, SK_KNOB, 40 * i, 320, 32, 32);
        s[i]->value = start[i];
        SctrlSetLinkGroup(s[i], 7, 4);
    }
    SctrlSetControlValue(s[1], 0.7, SV_LINK);
    EXPECT_NEAR(s[0]->value, 0.4, 1e-12);
    EXPECT_NEAR(s[1]->value, 0.7, 1e-12);
    EXPECT_NEAR(s[2]->value, 0.8, 1e-12);

    // With Alt held a change is not passed on; the selected sliders' bases are re-recorded.
    for (int i = 0; i < 3; ++i) s[i]->value = start[i], SctrlSetLinkGroup(s[i], 7, 4), SctrlSelect(s[i], true);
    SctrlSetControlValue(s[1], 0.7, 0);
    SctrlSetModifierOverride(4);
    SctrlNotifyChange(s[1], SV_CALLBACK | SV_LINK);
    SctrlSetModifierOverride(-1);
    EXPECT_DOUBLE_EQ(s[0]->value, 0.2);
    EXPECT_DOUBLE_EQ(s[2]->value, 0.6);
    EXPECT_DOUBLE_EQ(s[1]->linkBase, 0.7);
    EXPECT_DOUBLE_EQ(s[0]->linkBase, 0.2);

    // Two selected controls pass a change to each other without a link group.
    for (int i = 0; i < 3; ++i) SctrlSelect(s[i], false), SctrlSetLinkGroup(s[i], 0, 0);
    SctrlSelect(s[0], true);
    SctrlSelect(s[2], true);
    SctrlSetControlValue(s[0], 0.3, SV_LINK);  // base 0.2: the other moves by +0.1
    EXPECT_NEAR(s[2]->value, 0.7, 1e-12);
}

TEST_F(SctrlModel, ANewLinkGroupTakesTheFirstFreeNumber) {
    SctrlControl* a = SctrlAddChild(root, SK_KNOB, 0, 320, 32, 32);
    SctrlControl* b = SctrlAddChild(root, SK_KNOB, 40, 320, 32, 32);
    SctrlControl* c = SctrlAddChild(root, SK_KNOB, 80, 320, 32, 32);
    SctrlSetLinkGroup(a, 65000, 0);
    SctrlSetLinkGroup(b, 65001, 0);
    SctrlSelect(c, true);
    SctrlAssignLinkGroup(root, c, 1);
    EXPECT_EQ(c->linkGroup, 65002);
    SctrlAssignLinkGroup(root, c, 0);
    EXPECT_EQ(c->linkGroup, 0);
}

TEST_F(SctrlModel, TheWarningBoxHoldsTheWholeFormattedText) {
    // A path far beyond any fixed buffer comes out whole, without a caption.
    const std::string path = "C:\\Projects\\" + std::string(400, 'x') + "\\mix.VIP";
    EXPECT_EQ(ShowWarningBox("Can't read %s (%d)", path.c_str(), 7), 0);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "Can't read " + path + " (7)");
    EXPECT_EQ(messages[0].title, "");
    EXPECT_EQ(ShowWarningBox("%s", ""), 0);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].text, "");
}

}  // namespace
