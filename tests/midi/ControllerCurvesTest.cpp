// Controller curves: touch writing with the time-out, matching by controller and
// channel, the automatic track mapping, SysEx patterns, thinning, curve output and
// the controller names.
#include <gtest/gtest.h>

#include <vector>

#include "midi/ControllerCurves.h"
#include "midi/MidiInputFixture.h"

using midiinput::Point;
using midiinput::Points;

namespace {

// Writes controller values and SysEx messages into the curve slots of a 12-track project and
// compares the resulting points exactly. ApplyControllerValue is the way in: it writes to a slot
// that matches the controller and channel, and otherwise the mapping flags decide whether and
// where a slot is bound. Points store a 7-bit value v as (v - 64) * 512, and output turns it back
// with (stored + 32768) / 512. VisualizerFlags steers both mapping and sending, so the tests that
// depend on it set it before the calls.
class ControllerCurvesTest : public ::testing::Test, public midiinput::VipFixture {
protected:
    void SetUp() override { SetUpVip(12); }
    void TearDown() override { TearDownVip(); }
};

// The hold here is 44100 samples. A write at 44100 leaves the old value there, starts the new one
// a sample later, holds it to 88199 and returns to the old curve at 88200.
TEST_F(ControllerCurvesTest, AValueWithinTheTimeOutExtendsTheHoldAndTheOldCurveReturnsAfterIt) {
    SampleInfo* t = Track(0);
    Bind(t, 2, 7, 1);
    t->si_MidiSettings[kTrackMidiFlags] |= TMF_CONTROLLERS;
    SetCurvePoint(t, 0, 1000, 0, 2, 1);
    SetCurvePoint(t, 441000, 1000, 0, 2, 1);
    ApplyControllerValue(vip, 0, 0, 7, 5000, 44100, nullptr, 0);
    const std::vector<Point> first = {{0, 1000}, {44100, 1000}, {44101, 5000}, {88199, 5000}, {88200, 1000}, {441000, 1000}};
    EXPECT_EQ(Points(t, 2), first);
    // 300 ms later: no anchor of the old value, the hold moves on.
    ApplyControllerValue(vip, 0, 0, 7, 6000, 44100 + 13230, nullptr, 0);
    // 300 ms are 13230 samples at 44100 Hz, so the second write lands at 57330 and its hold ends
    // at 57330 + 44100 = 101430. The first hold's end points at 88199 and 88200 must be gone, or
    // the curve would drop back in the middle of the new hold.
    const std::vector<Point> second = {{0, 1000},      {44100, 1000},  {44101, 5000},
                                       {57330, 6000},  {101429, 6000}, {101430, 1000}, {441000, 1000}};
    EXPECT_EQ(Points(t, 2), second);
    // 38768 / 512 is 75 in whole numbers: the slot remembers the 7-bit value, not the curve value.
    EXPECT_EQ(SlotState(t, 2).lastSent, (6000 + 32768) / 512);
    EXPECT_EQ(SlotState(t, 2).writeCount, 2);
}

TEST_F(ControllerCurvesTest, TheChannelMustMatchAndTheMappingBindsFreeSlots) {
    SampleInfo* t = Track(0);
    Bind(t, 2, 7, 1);
    t->si_MidiSettings[kTrackMidiFlags] |= TMF_CONTROLLERS;
    // CC7 on channel 3 misses the channel-1 slot; with mapping "None" nothing happens.
    GetEngineSettings().VisualizerFlags = VF_MAP_NONE;
    // The channel argument counts from 0 while Bind and the slot settings count from 1, so 2 here
    // means channel 3 and is stored as 3 below.
    ApplyControllerValue(vip, 0, 2, 7, 100, 1000, nullptr, 0);
    EXPECT_TRUE(Points(t, 2).empty());
    EXPECT_TRUE(Points(t, 3).empty());
    // Without a mapping bit the recording track's first free slot takes it.
    GetEngineSettings().VisualizerFlags = 0x100;
    ApplyControllerValue(vip, 0, 2, 7, 100, 1000, nullptr, 0);
    EXPECT_TRUE(Points(t, 2).empty());
    EXPECT_EQ(t->si_Curves[3].tc_Controller, 7);
    EXPECT_EQ(t->si_Curves[3].tc_ControllerSettings[0], 3);
    EXPECT_STREQ(t->si_Curves[3].tc_Name, "Volume");
    EXPECT_FALSE(Points(t, 3).empty());
}

// With 1 as the first recording track the targets are 10, 2 and 4. The half-channel division drops
// the remainder, so two neighbouring channels share a track.
TEST_F(ControllerCurvesTest, HalfChannelMappingTargetsTheTrackByChannel) {
    struct Case {
        int32_t flags, controller, channel, target;
    };
    const Case cases[] = {
        {VF_MAP_HALF_CHANNEL, 70, 2, 1 + (2 + 16) / 2},  // controller 64 and up count channel + 16
        {VF_MAP_HALF_CHANNEL, 10, 2, 1 + 2 / 2},
        {VF_MAP_CHANNEL, 10, 3, 1 + 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        // A fresh project for each case, so that a slot bound by the case before can neither match
        // nor take up the free slot 2.
        TearDownVip();
        SetUpVip(12);
        Track(1)->si_MidiSettings[kTrackMidiFlags] |= TMF_CONTROLLERS;  // the first recording track
        GetEngineSettings().VisualizerFlags = c.flags;
        ApplyControllerValue(vip, 0, c.channel, c.controller, 0, 500, nullptr, 0);
        SampleInfo* t = Track(c.target);
        EXPECT_EQ(t->si_Curves[2].tc_Controller, c.controller);
        EXPECT_EQ(t->si_Curves[2].tc_ControllerSettings[0], c.channel + 1);
        // Only track 1 had the flag before the call, so the mapping itself must have set it on the
        // target.
        EXPECT_TRUE(t->si_MidiSettings[kTrackMidiFlags] & TMF_CONTROLLERS);
        for (int32_t i = 0; i < 12; ++i)
            if (i != c.target) EXPECT_FALSE(SlotHasController(Track(i)->si_Curves[2])) << "track " << i;
    }
}

// A message matches when it has the pattern's length and differs only in its value bytes. With two
// value bytes they join as nibbles: 0x02 and 0x03 give 2 * 16 + 3 = 35 at position 3. Without a
// match both the value and the position are -1.
TEST_F(ControllerCurvesTest, SysExPatternsReadTheirValueBytes) {
    struct Case {
        std::vector<uint8_t> pattern, message;
        int two;
        int32_t value, position;
    };
    const Case cases[] = {
        {{0xF0, 0x41, 0x10, 0x00, 0x00, 0xF7}, {0xF0, 0x41, 0x10, 0x02, 0x03, 0xF7}, 1, 35, 3},
        {{0xF0, 0x7F, 0x05, 0xF7}, {0xF0, 0x7F, 0x09, 0xF7}, 0, 9, 2},
        {{0xF0, 0x7F, 0x05, 0xF7}, {0xF0, 0x7F, 0x05, 0xF7}, 0, -1, -1},      // identical: nothing learned
        {{0xF0, 0x7F, 0x05, 0xF7}, {0xF0, 0x7F, 0x05, 0x00, 0xF7}, 0, -1, -1},  // another length
        {{0xF0, 0x01, 0x02, 0x03, 0xF7}, {0xF0, 0x09, 0x02, 0x09, 0xF7}, 0, -1, -1},  // two differences
    };
    for (const Case& c : cases) {
        SysExPattern p;
        p.length = static_cast<int32_t>(c.pattern.size());
        p.flags = c.two;
        std::memcpy(p.bytes, c.pattern.data(), c.pattern.size());
        EXPECT_EQ(MatchSysExPattern(c.message.data(), static_cast<int32_t>(c.message.size()), &p), c.value);
        EXPECT_EQ(p.valuePos, c.position);
    }
    // A slot with a learned pattern receives (value - 64) * 512.
    SampleInfo* t = Track(0);
    t->si_MidiSettings[kTrackMidiFlags] |= TMF_CONTROLLERS;
    SysExPattern p;
    p.length = 6;
    p.flags = 1;
    const uint8_t bytes[6] = {0xF0, 0x41, 0x10, 0x00, 0x00, 0xF7};
    std::memcpy(p.bytes, bytes, 6);
    SetSlotPattern(t->si_Curves[4], &p);
    t->si_Curves[4].tc_Flags |= TC_ACTIVE;
    const uint8_t m[6] = {0xF0, 0x41, 0x10, 0x02, 0x03, 0xF7};
    ApplyControllerValue(vip, 0, 0, 0, 0, 2000, m, 6);
    ASSERT_FALSE(Points(t, 4).empty());
    // 35 becomes -29 * 512 = -14848.
    EXPECT_EQ(Points(t, 4)[1].value, (35 - 64) * 512);
    // An empty message and one over 32 bytes (the same bytes, padded) are ignored.
    const auto written = Points(t, 4).size();
    std::vector<uint8_t> longer(33, 0x00);
    std::memcpy(longer.data(), m, 5);
    longer.back() = 0xF7;
    ApplyControllerValue(vip, 0, 0, 0, 0, 6000, longer.data(), 33);
    // The pointer is valid and the bytes would match; the length of 0 alone makes the call do
    // nothing.
    ApplyControllerValue(vip, 0, 0, 0, 0, 6000, m, 0);
    EXPECT_EQ(Points(t, 4).size(), written);
    char text[30];
    ASSERT_TRUE(GetSlotPattern(t->si_Curves[4], &p));
    FormatSysExPattern(&p, text);
    // The enclosing F0 and F7 are left out, and the two value bytes appear as xx and yy.
    EXPECT_STREQ(text, "4110xxyy");
}

TEST_F(ControllerCurvesTest, ThinningARampLeavesItsEnds) {
    SampleInfo* t = Track(0);
    Bind(t, 5, 1, 1);
    // All eleven points lie on one straight line, so the inner nine add nothing to the curve.
    for (int32_t i = 0; i <= 10; ++i) SetCurvePoint(t, i * 1000, i * 1000 - 5000, 0, 5, 1);
    ThinControllerCurve(t, 5);
    const std::vector<Point> ends = {{0, -5000}, {10000, 5000}};
    EXPECT_EQ(Points(t, 5), ends);
    // A corner stays.
    DeleteCurvePoints(vip, t, 0, 20000, 5, 0);
    for (Point p : {Point{0, 0}, Point{1000, 8000}, Point{2000, 0}, Point{3000, 0}, Point{4000, 0}})
        SetCurvePoint(t, p.position, p.value, 0, 5, 1);
    ThinControllerCurve(t, 5);
    // Only the point at 3000 goes, as it lies on the line from 2000 to 4000. The one at 2000 stays
    // because the slope changes there.
    const std::vector<Point> corner = {{0, 0}, {1000, 8000}, {2000, 0}, {4000, 0}};
    EXPECT_EQ(Points(t, 5), corner);
}

TEST_F(ControllerCurvesTest, CurvesAreSentAtMostEveryRefreshIntervalAndOnlyWhenSendingIsOn) {
    uint32_t clock = 1000;
    std::vector<std::pair<int32_t, int32_t>> sent;  // controller, value
    ControllerCurveHooks& h = GetControllerCurveHooks();
    // The test moves this clock by hand, so the intervals are exact and nothing has to wait.
    h.now = [&] { return clock; };
    h.sendController = [&](int32_t, int32_t, int32_t controller, int32_t value, const uint8_t*, int32_t) {
        sent.push_back({controller, value});
    };
    SampleInfo* t = Track(0);
    Bind(t, 2, 7, 1);
    SetCurvePoint(t, 0, 100 * 512 - 32768, 0, 2, 1);
    SetCurvePoint(t, 44100, 20 * 512 - 32768, 0, 2, 1);
    GetEngineSettings().VisualizerFlags = VF_SEND_CONTROLLERS;
    PrepareControllerOutput(vip);
    SendControllerCurves(vip, 0);
    clock += 50;
    SendControllerCurves(vip, 44100);  // within 100 ms: nothing
    clock += 60;
    // The clock is now 110 ms past the first send, so the value 20 at 44100 goes out.
    SendControllerCurves(vip, 44100);
    SendControllerCurves(vip, 44100);  // unchanged value: nothing
    const std::vector<std::pair<int32_t, int32_t>> want = {{7, 100}, {7, 20}};
    EXPECT_EQ(sent, want);
    sent.clear();
    GetEngineSettings().VisualizerFlags = 0;
    PrepareControllerOutput(vip);
    // The interval has long passed and the curve's value at 0 is 100 again, not the 20 sent last,
    // so only the cleared flag can keep the output silent.
    clock += 500;
    SendControllerCurves(vip, 0);
    EXPECT_TRUE(sent.empty());
}

// The result is 1 when the naming has a name for the controller and 0 when the text is the
// numbered fallback, padded to three places, or empty for a negative controller.
TEST_F(ControllerCurvesTest, ControllerNamesFollowTheNaming) {
    struct Case {
        int32_t naming, controller;
        const char* text;
        int result;
    };
    const Case cases[] = {
        {1, 7, "Volume", 1},          {3, 64, "SwSustain", 1},       {1, 3, "Ctrl.   3", 0},
        {0, 7, "Ctrl.   7", 0},       {2, 3, "SurroundX (Ch)", 1},   {2, 109, "Aux4 (16+Ch)", 1},
        {2, 63, "VariPitch", 1},      {2, 60, "Ctrl.  60", 0},       {1, -1, "", 0},
    };
    for (const Case& c : cases) {
        // Filled beforehand so that the case of controller -1 shows the buffer is cleared, not
        // left alone.
        char text[30] = "junk";
        EXPECT_EQ(GetControllerName(c.controller, text, c.naming), c.result) << c.controller;
        EXPECT_STREQ(text, c.text);
    }
    EXPECT_EQ(GetDefaultCurveColour(3), static_cast<COLORREF>(0xFF0000));  // RGB 0, 0, 255
    SampleInfo* t = Track(0);
    const int32_t slot = GetTrackVolumeCurve(t, 1);
    ASSERT_EQ(slot, 2);
    // 18432 is (100 - 64) * 512, a volume of 100.
    EXPECT_EQ(t->si_Curves[2].tc_FixedValue, 18432);
    EXPECT_STREQ(t->si_Curves[2].tc_Name, "MIDI CC7 TrackVolume");
    // A second call finds the slot made by the first and binds no other.
    EXPECT_EQ(GetTrackVolumeCurve(t, 1), 2);
    EXPECT_EQ(FindFreeControllerSlot(t), 1);
}

}  // namespace
