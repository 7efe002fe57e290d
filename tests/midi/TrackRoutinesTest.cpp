// Track routines: a track redrawn with its stereo partner, the pan value with its
// pan curve, the dynamics and distortion editors' OK / Cancel, and the automation
// curves of a track in automation mode.
#include <gtest/gtest.h>

#include <vector>

#include "midi/MidiInputFixture.h"
#include "midi/TrackRoutines.h"

using midiinput::Points;

namespace {

// Read by the GetLinkedTrack lambda, which captures nothing; null stands for a track without a
// link.
SampleInfo* g_linked = nullptr;

// Fixture over a six-track project whose hooks record redraws instead of drawing. A test steers
// the code under test through stereo and g_linked, then reads drawn and panCurveDraws.
class TrackRoutinesTest : public ::testing::Test, public midiinput::VipFixture {
protected:
    void SetUp() override {
        SetUpVip(6);
        TrackRoutineHooks& h = GetTrackRoutineHooks();
        // The hook table is shared, so it starts from its defaults before this fixture's own
        // lambdas go in.
        h = TrackRoutineHooks{};
        h.drawTrackInAllSections = [this](ProjektInfo*, SampleInfo* t) { drawn.push_back(Index(t)); };
        h.channelCount = [this](SampleInfo*) { return stereo ? 2 : 1; };
        h.trackVisible = [](ProjektInfo*, int32_t y) { return y >= 0; };
        h.drawPanCurve = [this](ProjektInfo*, SampleInfo*) { ++panCurveDraws; };
    }
    void TearDown() override {
        // The lambdas capture this fixture or locals of a test, so both tables go back to their
        // defaults before those could be called again.
        GetTrackRoutineHooks() = TrackRoutineHooks{};
        GetTrackCurveHooks() = TrackCurveHooks{};
        TearDownVip();
    }
    // Turns a track pointer into its zero-based place in the project's track list, or -1 if it is
    // not there, so that expected redraws can be written as plain numbers.
    int32_t Index(SampleInfo* t) {
        int32_t i = 0;
        for (SampleInfo* s = HeadOf<SampleInfo>(&vip->pi_TrackList); s; s = NextOf(s), ++i)
            if (s == t) return i;
        return -1;
    }
    std::vector<int32_t> drawn;
    bool stereo = true;
    int panCurveDraws = 0;
};

TEST_F(TrackRoutinesTest, ATrackIsRedrawnWithItsPartner) {
    struct Case {
        bool stereo;
        int32_t index;
        int32_t linked;  // -1 none
        std::vector<int32_t> drawn;
    };
    // With two channels, tracks pair up as even and odd neighbours: 3 brings 2, 2 brings 3, 5
    // brings 4. With one channel only a linked track is added. The track itself comes first in
    // each case.
    const Case cases[] = {
        {true, 3, -1, {3, 2}}, {true, 2, -1, {2, 3}}, {true, 5, -1, {5, 4}},
        {false, 3, -1, {3}},   {false, 3, 0, {3, 0}},
    };
    for (const Case& c : cases) {
        drawn.clear();
        stereo = c.stereo;
        g_linked = c.linked >= 0 ? Track(c.linked) : nullptr;
        GetTrackCurveHooks().GetLinkedTrack = [](ProjektInfo*, SampleInfo*) { return g_linked; };
        RedrawTrackAndPartner(vip, Track(c.index), c.index);
        EXPECT_EQ(drawn, c.drawn) << c.index;
    }
}

TEST_F(TrackRoutinesTest, ThePanValueRescalesTheStereoPanCurve) {
    SampleInfo* t = Track(1);
    t->si_TrackFlags |= TF_PANCURVE;
    SetCurvePoint(t, 1000, 1000, 0, kCurvePan, 1);
    const std::vector<midiinput::Point> before = Points(t, kCurvePan);
    SetTrackPanValue(vip, t, 8000, 10);
    EXPECT_EQ(t->si_MixChannel.mc_Pan, 8000);
    EXPECT_EQ(panCurveDraws, 2);  // erased and drawn again
    EXPECT_NE(Points(t, kCurvePan), before);
    // The curve flag is still set, so the single channel alone accounts for the pan curve not
    // being drawn here.
    stereo = false;
    panCurveDraws = 0;
    SetTrackPanValue(vip, t, 0, 10);
    EXPECT_EQ(panCurveDraws, 0);
}

TEST_F(TrackRoutinesTest, CancelInTheDynamicsEditorKeepsTheDistortionChangedElsewhere) {
    struct Case {
        int answer;
        float threshold;
        int32_t distortion;
    };
    // Answer 1 keeps the threshold of -12 the dialog wrote, answer 2 brings back -20. The
    // distortion amount stays 40 either way, since it is not the dynamics editor's value to
    // restore.
    const Case cases[] = {{1, -12.0f, 40}, {2, -20.0f, 40}};
    for (const Case& c : cases) {
        DynamicsBlock block{};
        block.threshold = -20.0f;
        block.ratio = 2.0f;
        block.distortionAmount = 10;
        const int answer = c.answer;
        GetTrackRoutineHooks().runDynamicsDialog = [answer](ProjektInfo*, int32_t, DynamicsBlock* b, DynamicsBlock*,
                                                            int32_t, void*, DynamicsWorkingValues* w) {
            // These checks run while the dialog is open: the working values are live and bits 0x01
            // and 0x40 are both set. Bit 0x01 is clear again once the editor returns, whatever the
            // answer.
            EXPECT_TRUE(w->live);
            EXPECT_EQ(b->flags & 0x41, 0x41);
            w->threshold = -12.0f;
            b->threshold = -12.0f;      // the dialog works live on the block
            b->distortionAmount = 40;  // the distortion editor changed it meanwhile
            return answer;
        };
        EXPECT_EQ(RunDynamicsEditor(vip, &block, nullptr, 3, 0, nullptr), c.answer);
        EXPECT_FLOAT_EQ(block.threshold, c.threshold);
        EXPECT_EQ(block.distortionAmount, c.distortion);
        EXPECT_EQ(block.flags & 0x01, 0);
    }
    // The distortion editor: Cancel restores its two values and the block is prepared again.
    int prepared = 0;
    GetTrackRoutineHooks().prepareBlock = [&](DynamicsBlock*) { ++prepared; };
    GetTrackRoutineHooks().runDistortionDialog = [](ProjektInfo*, int32_t, DynamicsBlock* b, DynamicsBlock*, int32_t,
                                                    void*, DynamicsWorkingValues* w) {
        // Both the working copy and the block are changed, so getting 5 back shows that Cancel
        // restores the block from a value saved before the dialog ran.
        w->distortionAmount = 99;
        b->distortionAmount = 99;
        return 2;
    };
    DynamicsBlock block{};
    block.distortionAmount = 5;
    RunDistortionEditor(vip, &block, 3, 0, nullptr);
    EXPECT_EQ(block.distortionAmount, 5);
    EXPECT_EQ(prepared, 1);
    EXPECT_EQ(block.flags & 0x02, 0);
    EXPECT_EQ(block.flags & 0x04, 0x04);
}

TEST_F(TrackRoutinesTest, AutomationCurvesShowOnlyForTracksInAutomationMode) {
    SampleInfo* t = Track(2);
    const uint32_t flags = t->si_TrackFlags;
    ShowTrackAutomationCurves(vip, 2);
    EXPECT_EQ(t->si_TrackFlags, flags);
    EXPECT_TRUE(drawn.empty());
    // This channel bit is what puts the track in automation mode; without it the first call
    // changed no flags and drew nothing.
    t->si_MixChannel.mc_Flags |= 0x100;
    ShowTrackAutomationCurves(vip, 2);
    EXPECT_TRUE(t->si_TrackFlags & TF_VOLUMECURVE);
    EXPECT_TRUE(t->si_TrackFlags & TF_PANCURVE);
    // The fixture defaults to stereo, so track 2 is redrawn together with its partner 3.
    const std::vector<int32_t> want = {2, 3};
    EXPECT_EQ(drawn, want);
}

}  // namespace
