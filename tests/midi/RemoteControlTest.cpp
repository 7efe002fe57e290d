// Remote-control words: decoding, the controller model, fader feedback, soft
// takeover, relative knobs, markers, the transport and the auto-repeat of held keys;
// the maps of models 12, 14 and 15 and their feedback words.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "midi/RemoteControl.h"
#include "ui/skin/Sctrl.h"

namespace {

class RemoteControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetRemoteControl();
        RemoteHooks& h = GetRemoteHooks();
        h = RemoteHooks{};
        h.now = [this] { return clock; };
        h.sleep = [this](uint32_t ms) { slept += ms; };
        h.findControl = [this](int32_t kind, int32_t channel, int32_t sub) -> SctrlControl* {
            auto it = controls.find({kind, channel, sub});
            return it == controls.end() ? nullptr : it->second;
        };
        h.firstChannel = [] { return 0; };
        h.sendPartner = [this](int32_t word) { partner.push_back(static_cast<uint32_t>(word)); };
        for (int ch = 0; ch < 8; ++ch) {
            Add(SK_FADER, 200, ch, 0, 0.5);
            Add(SK_KNOB, 201, ch, 0, 0.5);
            Add(SK_BUTTON, 301, ch, 0, 0);
        }
    }
    void TearDown() override {
        for (auto& [key, c] : controls) SctrlFreeControl(c);
        GetRemoteHooks() = RemoteHooks{};
        ResetRemoteControl();
    }
    SctrlControl* Add(int32_t kind, int32_t group, int32_t channel, int32_t sub, double value) {
        SctrlControl* c = SctrlAllocControl(kind);
        SctrlSetIds(c, group, channel, sub);
        c->value = value;
        controls[{group, channel, sub}] = c;
        return c;
    }
    SctrlControl* Control(int32_t group, int32_t channel) { return controls[{group, channel, 0}]; }
    std::map<std::tuple<int32_t, int32_t, int32_t>, SctrlControl*> controls;
    std::vector<uint32_t> partner;
    uint32_t clock = 5000;
    uint32_t slept = 0;
};

TEST_F(RemoteControlTest, WordsDecodeIntoActionValueIndexAndSub) {
    struct Case {
        uint32_t word;
        int32_t action, value, index, sub, range;
    };
    const Case cases[] = {
        {0x010A0040, 10, 64, 1, 0, 511},     // plain, 9-bit index
        {0x03198000, 281, 0, 0, 3, 16383},   // extended: action 256 + 25, sub 3
        {0x10110FFF, 17, 4095, 16, 0, 16383},
        {0x07110040, 17, 64, 7, 0, 127},     // another index reads as 7 bits
    };
    for (const Case& c : cases) {
        const RemoteWord w = DecodeRemoteWord(c.word);
        EXPECT_EQ(w.action, c.action);
        EXPECT_EQ(w.value, c.value);
        if (!(c.word & 0x8000)) EXPECT_EQ(w.index, c.index);
        EXPECT_EQ(w.sub, c.sub);
        EXPECT_EQ(w.range, c.range);
    }
    // Action 249 sets the model from its value.
    DecodeRemoteMessage(0x00F90004);
    EXPECT_EQ(GetRemoteModel().model, 14);
    EXPECT_TRUE(GetRemoteModel().pickup);
    DecodeRemoteMessage(0x00F90001);
    EXPECT_EQ(GetRemoteModel().model, 11);
}

// A fader of the transport window sends nothing, the same kind of fader on a strip does.
TEST_F(RemoteControlTest, TheTransportWindowsSlidersStaySilent) {
    SctrlControl* console = Add(SK_HFADER, 200, 3, 5, 0.0);
    GetRemoteHooks().transportWindowControl = [console](const SctrlControl* c) { return c == console; };
    SetControllerModel(0x1000B);
    for (const auto& [c, words] : {std::pair{console, 0u}, std::pair{Control(200, 3), 1u}}) {
        partner.clear();
        SendControlFeedback(c, 0.25);
        EXPECT_EQ(partner.size(), words);
    }
    EXPECT_EQ(DecodeRemoteWord(partner[0]).action, 20);
}

TEST_F(RemoteControlTest, AFaderOfStripThreeSendsTrackAddressedFeedbackToThePanel) {
    std::vector<std::pair<uint32_t, uint32_t>> panel;
    GetRemoteHooks().panelBound = [] { return true; };
    GetRemoteHooks().sendPanel = [&](uint32_t type, uint32_t value, uint32_t) {
        panel.push_back({type, value});
        return 1;
    };
    SetControllerModel(0x3000B);
    EXPECT_EQ(GetRemoteModel().feedbackMode, 2);
    EXPECT_TRUE(GetRemoteModel().extended);
    SendControlFeedback(Control(200, 2), 0.5);
    ASSERT_EQ(panel.size(), 2u);
    EXPECT_EQ(panel[0].first, 213u);
    const RemoteWord w = DecodeRemoteWord(panel[0].second);
    EXPECT_EQ(w.action, 410);
    EXPECT_EQ(w.value, 8191);
    EXPECT_EQ(w.sub, 2);
    EXPECT_EQ(panel[1].first, 216u);
    // Without the panel and in model 11's plain feedback: cached action 16 + n.
    panel.clear();
    GetRemoteHooks().panelBound = [] { return false; };
    SetControllerModel(0x1000B);
    SendControlFeedback(Control(200, 2), 1.0);
    SendControlFeedback(Control(200, 2), 1.0);  // the same value is not sent again
    ASSERT_EQ(partner.size(), 1u);
    EXPECT_EQ(DecodeRemoteWord(partner[0]).action, 19);
    EXPECT_EQ(DecodeRemoteWord(partner[0]).value, 127);
    EXPECT_TRUE(panel.empty());
}

TEST_F(RemoteControlTest, AFaderFarFromTheRemoteWaitsUntilTheRemoteComesClose) {
    SetControllerModel(11);
    SctrlControl* fader = Control(200, 0);
    struct Step {
        uint32_t dt;
        int32_t value;  // 7-bit
        double expected;
    };
    const Step steps[] = {
        {0, 76, 0.5},                 // 0.598: 0.1 away, the fader stays
        {100, 66, 66 / 127.0},        // within 0.03: caught
        {200, 100, 100 / 127.0},      // caught and recent: follows
        {1500, 30, 100 / 127.0},      // not recent and far: stays
    };
    for (const Step& s : steps) {
        clock += s.dt;
        DispatchRemoteAction(17, s.value, 0);
        EXPECT_NEAR(fader->value, s.expected, 1e-9) << s.value;
    }
}

TEST_F(RemoteControlTest, RelativeKnobsTurnBySmallOrLargeSteps) {
    SctrlControl* pan = Control(201, 2);
    DispatchRemoteAction(99, 67, 0);  // "VPOT_3" down by 3 steps
    EXPECT_NEAR(pan->value, 0.485, 1e-9);
    pan->value = 0.6;
    DispatchRemoteAction(99, 80, 0);  // down by 16: a large step
    EXPECT_NEAR(pan->value, 0.1, 1e-9);
    DispatchRemoteAction(99, 5, 0);
    EXPECT_NEAR(pan->value, 0.125, 1e-9);
}

TEST_F(RemoteControlTest, FunctionKeysStoreOrGoToMarkers) {
    std::vector<std::pair<char, int32_t>> calls;
    RemoteHooks& h = GetRemoteHooks();
    h.storeMarker = [&](int32_t m) { calls.push_back({'s', m}); };
    h.gotoMarker = [&](int32_t m) {
        calls.push_back({'g', m});
        return m == 2;
    };
    DispatchRemoteAction(146, 127, 0);  // SHIFT held
    DispatchRemoteAction(272, 127, 0);  // FUNKTION_2
    DispatchRemoteAction(146, 0, 0);
    DispatchRemoteAction(272, 127, 0);
    DispatchRemoteAction(273, 127, 0);  // marker 3 does not exist: stored
    const std::vector<std::pair<char, int32_t>> want = {{'s', 2}, {'g', 2}, {'g', 3}, {'s', 3}};
    EXPECT_EQ(calls, want);
}

TEST_F(RemoteControlTest, PlayTogglesTheTransportUnlessItIsRefused) {
    int toggles = 0;
    bool refused = false;
    GetRemoteHooks().playStop = [&] { ++toggles; };
    GetRemoteHooks().transportRefused = [&] { return refused; };
    DecodeRemoteMessage(0x00FB007F);  // PLAY pressed
    DecodeRemoteMessage(0x00FB0000);  // released
    refused = true;
    DecodeRemoteMessage(0x00FB007F);
    EXPECT_EQ(toggles, 1);
    // The mute key of strip 1 toggles strip 1's mute button.
    DispatchRemoteAction(33, 127, 0);
    EXPECT_EQ(Control(301, 0)->stateValue, 1);
}

TEST_F(RemoteControlTest, AHeldZoomKeyRepeatsFasterAndFaster) {
    std::vector<int32_t> zooms;
    GetRemoteHooks().zoom = [&](int32_t kind) { zooms.push_back(kind); };
    DispatchRemoteAction(262, 127, 0);
    EXPECT_EQ(zooms.size(), 1u);
    EXPECT_EQ(slept, 200u);
    // Ticks between repeats: 11 for the first ten, 7, 5, then 3.
    std::vector<int> gaps;
    int ticks = 0;
    size_t seen = zooms.size();
    for (int i = 0; i < 11 * 10 + 7 * 10 + 5 * 10 + 3 * 3; ++i) {
        RemoteRepeatTick();
        ++ticks;
        if (zooms.size() != seen) {
            gaps.push_back(ticks);
            ticks = 0;
            seen = zooms.size();
        }
    }
    std::vector<int> want(10, 11);
    want.insert(want.end(), 10, 7);
    want.insert(want.end(), 10, 5);
    want.insert(want.end(), 3, 3);
    EXPECT_EQ(gaps, want);
    DispatchRemoteAction(262, 0, 0);
    for (int i = 0; i < 50; ++i) RemoteRepeatTick();
    EXPECT_EQ(zooms.size(), 34u);
    for (int32_t z : zooms) EXPECT_EQ(z, 0);
}

}  // namespace

namespace {

TEST_F(RemoteControlTest, TheCounterGoesToTheSurfacesTimeDisplay) {
    struct Case {
        int32_t code;
        const char* text;
        std::vector<std::pair<int32_t, int32_t>> words;  // action, value
    };
    const Case cases[] = {
        {0x3000B, "01:02:03:04", {{219, 223}, {220, 1}, {220, 2}, {220, 3}, {220, 4}}},
        {0x3000B, "12:34:56", {{219, 225}, {220, 12}, {220, 34}, {220, 56}}},
        {0x3000B, "1.2.3", {}},
        {15, "01:02:03:04", {{110, 4}, {111, 1}, {111, 2}, {111, 3}, {111, 4}}},
        {11, "01:02:03:04", {}},  // model 11 without extended feedback shows no time
    };
    for (const Case& c : cases) {
        partner.clear();
        ResetRemoteControl();
        SetControllerModel(c.code);
        SendCounterText(c.text);
        std::vector<std::pair<int32_t, int32_t>> got;
        for (uint32_t w : partner) got.push_back({DecodeRemoteWord(w).action, DecodeRemoteWord(w).value});
        EXPECT_EQ(got, c.words) << c.text;
    }
}

}  // namespace

namespace {

TEST_F(RemoteControlTest, EachModelHasItsOwnMap) {
    for (int ch = 0; ch < 8; ++ch) {
        Add(SK_BUTTON, 302, ch, 0, 0);
        Add(SK_BUTTON, 305, ch, 0, 0);
    }
    struct Case {
        int32_t model;
        std::vector<uint32_t> words;  // decoded in order
        int32_t group, channel;       // the button that is on afterwards
    };
    const Case cases[] = {
        {14, {0x00090001, 0x00030001}, 305, 2},  // entry 9 held: key 3 selects strip 3
        {14, {0x00320001}, 302, 1},              // 50: solo of strip 2
        {15, {0x00230001}, 301, 0},              // 35: mute of strip 1
        {15, {0x002D0001}, 305, 2},              // 45: select of strip 3
        {12, {0x00220001}, 301, 1},              // 34: mute of strip 2
        {12, {0x00420001}, 305, 1},              // 66: select of strip 2
        {11, {0x00310001}, 302, 0},              // 49: solo of strip 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        ResetRemoteControl();
        for (auto& [key, control] : controls)
            if (control->kind == SK_BUTTON) control->stateValue = 0;
        SetControllerModel(c.model);
        for (uint32_t w : c.words) DecodeRemoteMessage(w);
        for (auto& [key, control] : controls) {
            if (control->kind != SK_BUTTON) continue;
            const bool want = std::get<0>(key) == c.group && std::get<1>(key) == c.channel;
            EXPECT_EQ(control->stateValue, want ? 1 : 0) << std::get<0>(key) << "/" << std::get<1>(key);
        }
    }
}

}  // namespace

namespace {

TEST_F(RemoteControlTest, PitchAndScrubSetTheSpeed) {
    std::vector<double> speeds;
    GetRemoteHooks().setSpeed = [&](double s) { speeds.push_back(s); };
    struct Case {
        int32_t index, value;
        double speed;
    };
    const Case cases[] = {{0, 95, 1.0}, {0, 0, -2.0}, {0, 64, 0.0}, {0, 127, 2.0}, {1, 384, 1.0}, {1, 0, -2.0}};
    for (const Case& c : cases) {
        GetRemoteModel().valueIndex = c.index;
        speeds.clear();
        SetRemotePitch(c.value);
        ASSERT_EQ(speeds.size(), 1u);
        EXPECT_NEAR(speeds[0], c.speed, 0.04) << c.value;
    }
    EXPECT_DOUBLE_EQ(speeds[0], -2.0);
    // SCRUB on stops at speed 0; fast jog ticks scrub forward fast; SCRUB off plays at 1.
    speeds.clear();
    DispatchRemoteAction(182, 127, 0);
    DispatchRemoteAction(182, 0, 0);  // a release ends scrubbing
    EXPECT_EQ(speeds, (std::vector<double>{0.0, 1.0}));
    speeds.clear();
    DispatchRemoteAction(182, 127, 0);
    for (int i = 0; i < 3; ++i) {
        clock += 5;
        DispatchRemoteAction(184, 1, 0);
    }
    ASSERT_GE(speeds.size(), 2u);
    EXPECT_DOUBLE_EQ(speeds.back(), 2.0);
}

// Giving the strip knobs another control ("HWC_ASSIG_AUXSEND", "HWC_ASSIG_PANSURR")
// makes the eight strips' controls of that kind send their values as knob words.
TEST_F(RemoteControlTest, AssigningTheKnobsSendsTheEightStripValues) {
    SetControllerModel(0x1000B);
    for (int ch = 0; ch < 8; ++ch) Add(SK_KNOB, 202, ch, 2, 0.1 * ch);
    const int32_t range = GetRemoteModel().range;
    struct Case {
        int32_t action, sub;
        double (*value)(int ch);
    };
    const Case cases[] = {
        {269, 2, [](int ch) { return 0.1 * ch; }},  // aux send 3
        {267, 0, [](int) { return 0.5; }},          // back on the pan knobs
    };
    for (const Case& c : cases) {
        partner.clear();
        DispatchRemoteAction(c.action, 127, c.sub);
        std::vector<std::pair<int32_t, int32_t>> got, want;
        for (uint32_t w : partner) got.push_back({DecodeRemoteWord(w).action, DecodeRemoteWord(w).value});
        for (int ch = 0; ch < 8; ++ch) want.push_back({97 + ch, static_cast<int32_t>(c.value(ch) * range)});
        EXPECT_EQ(got, want) << c.action;
    }
}

}  // namespace

namespace {

std::vector<std::pair<int32_t, int32_t>> RcSent(const std::vector<uint32_t>& words) {
    std::vector<std::pair<int32_t, int32_t>> out;
    for (uint32_t w : words) out.push_back({DecodeRemoteWord(w).action, DecodeRemoteWord(w).value});
    return out;
}

// "knobs on the volume faders" (403) makes the eight strip knobs' rings show the
// faders' values, and the strip knobs then turn the faders.
TEST_F(RemoteControlTest, TheVolumeAssignmentShowsTheFadersOnTheKnobRings) {
    SetControllerModel(0x1000B);
    for (int ch = 0; ch < 8; ++ch) Control(200, ch)->value = 0.1 * ch;
    const int32_t range = GetRemoteModel().range;
    DispatchRemoteAction(403, 127, 0);
    std::vector<std::pair<int32_t, int32_t>> want;
    for (int ch = 0; ch < 8; ++ch) want.push_back({97 + ch, static_cast<int32_t>(0.1 * ch * range)});
    EXPECT_EQ(RcSent(partner), want);
    DispatchRemoteAction(99, 4, 0);  // "VPOT_3" up by 4 steps
    EXPECT_NEAR(Control(200, 2)->value, 0.2 + 4 * 0.005, 1e-9);
    EXPECT_DOUBLE_EQ(Control(201, 2)->value, 0.5);
}

// Model 14's key 12 switches the faders onto the pan knobs until it is pressed again.
TEST_F(RemoteControlTest, ModelFourteensPanModeMovesThePanKnobs) {
    SetControllerModel(14);
    GetRemoteModel().pickup = false;
    DecodeRemoteMessage(0x000C0001);  // key 12 on
    DecodeRemoteMessage(0x00110040);  // fader 1 to 64
    EXPECT_NEAR(Control(201, 0)->value, 64.0 / 127, 1e-9);
    EXPECT_DOUBLE_EQ(Control(200, 0)->value, 0.5);
    DecodeRemoteMessage(0x000C0001);  // key 12 off
    DecodeRemoteMessage(0x00110020);
    EXPECT_NEAR(Control(200, 0)->value, 32.0 / 127, 1e-9);
}

// Model 12: the three knob states and the EQ band choose what the strip knobs turn,
// the second layer silences them, the master keys go back to their defaults with
// their status texts, latches light up, the speed key steps by 0.01.
TEST_F(RemoteControlTest, ModelTwelvesKnobStatesLayersAndMasterKeys) {
    for (int ch = 0; ch < 8; ++ch)
        for (int sub = 0; sub < 3; ++sub) Add(SK_KNOB, 203, ch, sub, 0.5);
    for (int ch = 0; ch < 8; ++ch) {
        Add(SK_KNOB, 202, ch, 0, 0.5);
        Add(SK_KNOB, 202, ch, 1, 0.5);
        Add(SK_KNOB, 204, ch, 0, 0.5);
        Add(SK_KNOB, 205, ch, 0, 0.5);
    }
    const int32_t masters[][2] = {{213, 0}, {214, 0}, {212, 0}, {212, 1}, {212, 2}, {215, 0}, {216, 0}, {211, 0}, {211, 1}};
    for (const auto& k : masters) {
        Add(SK_KNOB, k[0], -2, k[1], 0.9)->defaultValue = 0.5;
    }
    Add(SK_BUTTON, 310, -2, 0, 0);
    Add(SK_BUTTON, 312, -2, 0, 0);
    Add(SK_BUTTON, 426, -2, 0, 0);
    std::vector<std::string> status;
    std::vector<double> speeds;
    double speed = 1.0;
    bool playing = true;
    int playStops = 0;
    RemoteHooks& h = GetRemoteHooks();
    h.statusText = [&](const char* t) { status.push_back(t); };
    h.getSpeed = [&] { return speed; };
    h.setSpeed = [&](double s) { speeds.push_back(s); };
    h.playing = [&] { return playing; };
    h.playStop = [&] { ++playStops; };
    SetControllerModel(12);
    auto knob = [&](int32_t kind, int32_t ch, int32_t sub) { return controls[{kind, ch, sub}]->value; };
    auto button = [&](int32_t kind) { return controls[{kind, -2, 0}]->stateValue; };

    struct Step {
        int32_t action, value;
        std::vector<std::pair<int32_t, int32_t>> sent;  // the words sent back
    };
    // Knob state 1 of 155: the knobs turn EQ band 0 (sub-index 2), then band 1 (sub-index 1).
    const Step knobs[] = {{155, 127, {{155, 127}, {156, 0}, {157, 0}}},
                          {97, 2, {}},
                          {164, 127, {{163, 0}, {164, 64}, {165, 0}}},
                          {98, 66, {}},
                          {155, 127, {{155, 64}, {156, 0}, {157, 0}}},  // state 2: aux 1
                          {99, 3, {}},
                          {156, 127, {{155, 0}, {156, 127}, {157, 0}}},  // 156 state 1: kind 205
                          {100, 1, {}},
                          {157, 127, {{155, 0}, {156, 0}, {157, 127}}},  // 157 state 1: kind 204
                          {101, 1, {}},
                          {81, 127, {{81, 127}}},  // a latch goes on and off
                          {81, 0, {}},
                          {81, 127, {{81, 0}}}};
    for (const Step& st : knobs) {
        SCOPED_TRACE(st.action);
        partner.clear();
        DispatchRemoteAction(st.action, st.value, 0);
        EXPECT_EQ(RcSent(partner), st.sent);
    }
    EXPECT_NEAR(knob(203, 0, 2), 0.51, 1e-9);
    EXPECT_NEAR(knob(203, 1, 1), 0.49, 1e-9);
    EXPECT_NEAR(knob(202, 2, 0), 0.515, 1e-9);
    EXPECT_NEAR(knob(205, 3, 0), 0.505, 1e-9);
    EXPECT_NEAR(knob(204, 4, 0), 0.505, 1e-9);
    for (int ch = 0; ch < 8; ++ch) EXPECT_DOUBLE_EQ(knob(201, ch, 0), 0.5);

    // The second layer: the strip knobs do nothing, the first layer's faders send no
    // feedback, the aux masters send theirs on 19 and 20.
    DispatchRemoteAction(162, 127, 0);
    DispatchRemoteAction(102, 5, 0);
    EXPECT_DOUBLE_EQ(knob(204, 5, 0), 0.5);
    partner.clear();
    SendControlFeedback(Control(200, 0), 0.25);
    SctrlControl* aux2 = controls[{211, -2, 1}];
    SendControlFeedback(aux2, 0.5);
    EXPECT_EQ(RcSent(partner), (std::vector<std::pair<int32_t, int32_t>>{{20, 255}}));
    DispatchRemoteAction(161, 127, 0);
    partner.clear();
    SendControlFeedback(Control(200, 0), 0.25);
    EXPECT_EQ(RcSent(partner), (std::vector<std::pair<int32_t, int32_t>>{{17, 127}}));

    // Relative master knobs 105-111 turn their controls.
    DispatchRemoteAction(105, 10, 0);
    EXPECT_NEAR(knob(213, -2, 0), 0.95, 1e-9);
    DispatchRemoteAction(111, 74, 0);
    EXPECT_NEAR(knob(216, -2, 0), 0.85, 1e-9);

    // Master keys back to their defaults, with their texts.
    struct Default {
        int32_t action, kind, sub;
        const char* text;
    };
    const Default defaults[] = {{89, 213, 0, "Set Dehisser on default"}, {90, 214, 0, "Set Master Pan on default"},
                                {92, 212, 1, nullptr},                    {94, 215, 0, "Set Ratio on default"},
                                {95, 216, 0, "Set Threshold on default"}, {124, 211, 1, "Set AUX2 on default"}};
    for (const Default& d : defaults) {
        SCOPED_TRACE(d.action);
        status.clear();
        DispatchRemoteAction(d.action, 127, 0);
        EXPECT_DOUBLE_EQ(knob(d.kind, -2, d.sub), 0.5);
        EXPECT_EQ(status, d.text ? std::vector<std::string>{d.text} : std::vector<std::string>{});
    }
    // 121 toggles both master buttons and resets AUX1.
    DispatchRemoteAction(121, 127, 0);
    EXPECT_EQ(button(310), 1);
    EXPECT_EQ(button(312), 1);
    EXPECT_DOUBLE_EQ(knob(211, -2, 0), 0.5);

    // The speed key steps by 0.01 up (bit 6 clear) or down.
    status.clear();
    DispatchRemoteAction(112, 1, 0);
    speed = 1.5;
    DispatchRemoteAction(112, 65, 0);
    speed = 2.0;
    DispatchRemoteAction(112, 1, 0);
    ASSERT_EQ(speeds.size(), 3u);
    EXPECT_DOUBLE_EQ(speeds[0], 1.01);
    EXPECT_DOUBLE_EQ(speeds[1], 1.49);
    EXPECT_DOUBLE_EQ(speeds[2], 2.0);
    EXPECT_EQ(status[0], "PitchLevel: 1.010000");

    // PLAY while playing also switches automation writing.
    speeds.clear();
    DispatchRemoteAction(251, 127, 0);
    EXPECT_EQ(playStops, 1);
    EXPECT_EQ(button(426), 1);
    EXPECT_EQ(speeds, std::vector<double>{1.0});
}

}  // namespace

namespace {

// Model 15: SCRUB (97) held makes the jog (99 right, 100 left) shuttle at the speed
// "ScrubbingMode" gives for the time between two ticks; without it the jog steps the
// cursor. A fader touch (26-33) sets the fader to its last remote value.
TEST_F(RemoteControlTest, ModelFifteensJogShuttlesWhileScrubIsHeld) {
    std::vector<double> speeds;
    std::vector<int32_t> steps;
    int32_t mode = 3;
    int playStops = 0;
    RemoteHooks& h = GetRemoteHooks();
    h.setSpeed = [&](double s) { speeds.push_back(s); };
    h.cursorStep = [&](int32_t d) { steps.push_back(d); };
    h.scrubbingMode = [&] { return mode; };
    h.scrubbingSpeed = [] { return 0.125; };
    h.playing = [] { return false; };
    h.playStop = [&] { ++playStops; };
    SetControllerModel(15);
    DecodeRemoteMessage(0x00630001);  // jog right without scrub: a cursor step
    DecodeRemoteMessage(0x00640001);
    EXPECT_EQ(steps, (std::vector<int32_t>{1, -1}));
    struct Case {
        int32_t mode, action;
        uint32_t gap;  // ms since the previous tick
        double speed;
    };
    const Case cases[] = {
        {1, 99, 100, 1.1},  {1, 100, 100, 0.9},
        {2, 99, 5, 2.0},    {2, 100, 600, -0.0}, {2, 99, 245, 2 - 2 * 245 * 0.0020408163265306124},
        {3, 99, 100, 1.0},  {3, 100, 300, -0.125}, {3, 99, 700, 0.125},
    };
    DecodeRemoteMessage(0x00610001);  // SCRUB pressed
    ASSERT_EQ(speeds, std::vector<double>{0.0});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.gap));
        mode = c.mode;
        clock += c.gap;
        speeds.clear();
        DecodeRemoteMessage(static_cast<uint32_t>(c.action) << 16 | 1u);
        ASSERT_EQ(speeds.size(), 1u);
        EXPECT_DOUBLE_EQ(speeds[0], c.speed);
    }
    EXPECT_EQ(playStops, static_cast<int>(std::size(cases)));
    speeds.clear();
    DecodeRemoteMessage(0x00610000);  // SCRUB released
    EXPECT_EQ(speeds, std::vector<double>{1.0});

    DecodeRemoteMessage(0x00130040);  // fader 3 sent 64
    Control(200, 2)->value = 0.1;
    DecodeRemoteMessage(0x001C0001);  // fader 3 touched
    EXPECT_NEAR(Control(200, 2)->value, 64.0 / 127, 1e-9);
}

}  // namespace

namespace {

// The general map's fader-touch, master-default, marker, utility, AUTO_READ and bank
// keys.
TEST_F(RemoteControlTest, TheGeneralMapsTouchMarkerAndUtilityKeys) {
    SetControllerModel(11);
    SctrlControl* master = Add(SK_FADER, 210, -2, 0, 0.9);
    master->defaultValue = 0.7;
    for (int ch = 0; ch < 8; ++ch) {
        Control(200, ch)->defaultValue = 0.75;
        Add(SK_BUTTON, 305, ch, 0, 0);
    }
    std::vector<std::pair<int32_t, bool>> markers;
    std::vector<uint32_t> keys, commands;
    std::vector<int32_t> banks;
    RemoteHooks& h = GetRemoteHooks();
    h.markerStep = [&](int32_t d, bool extend) { markers.push_back({d, extend}); };
    h.keyToActiveWindow = [&](uint32_t k) { keys.push_back(k); };
    h.postCommand = [&](uint32_t c) { commands.push_back(c); };
    h.setFirstChannel = [&](int32_t f) { banks.push_back(f); };
    struct Step {
        int32_t action, value;
    };
    const Step steps[] = {{130, 127}, {130, 0},   // touch and release of strip 2: no change
                          {146, 127},             // SHIFT held
                          {131, 127}, {131, 0},   // strip 3's fader to its default
                          {243, 127},             // master fader to its default
                          {286, 127}, {286, 0},   // next marker, extending the range
                          {146, 0},
                          {287, 127},             // previous marker
                          {288, 127}, {289, 127}, {288, 0},
                          {293, 127},             // AUTO_READ: select of strip 1
                          {303, 127},             // the mixer view
                          {402, 127}};
    for (const Step& st : steps) DispatchRemoteAction(st.action, st.value, 0);
    EXPECT_DOUBLE_EQ(Control(200, 1)->value, 0.5);
    EXPECT_DOUBLE_EQ(Control(200, 2)->value, 0.75);
    EXPECT_DOUBLE_EQ(master->value, 0.7);
    EXPECT_EQ(markers, (std::vector<std::pair<int32_t, bool>>{{1, true}, {-1, false}}));
    EXPECT_EQ(keys, (std::vector<uint32_t>{0x0D, 0x03}));
    EXPECT_EQ(Control(305, 0)->stateValue, 1);
    EXPECT_EQ(commands, std::vector<uint32_t>{33271});
    EXPECT_EQ(banks, std::vector<int32_t>{0});
}

}  // namespace

namespace {

// PLAY (251) with machine control for the transport plays the external machine and
// leaves the program's transport alone; without it the transport toggles.
TEST_F(RemoteControlTest, PlayWithMachineControlPlaysTheExternalMachine) {
    int playStops = 0, machinePlays = 0;
    bool machine = true;
    RemoteHooks& h = GetRemoteHooks();
    h.playStop = [&] { ++playStops; };
    h.machineControlPlay = [&] {
        if (machine) ++machinePlays;
        return machine;
    };
    for (int32_t model : {11, 15}) {
        SCOPED_TRACE(model);
        SetControllerModel(model);
        playStops = machinePlays = 0;
        machine = true;
        DecodeRemoteMessage(0x00FB0001);
        DecodeRemoteMessage(0x00FB0000);
        EXPECT_EQ(machinePlays, 1);
        EXPECT_EQ(playStops, 0);
        machine = false;
        DecodeRemoteMessage(0x00FB0001);
        EXPECT_EQ(playStops, 1);
    }
}

}  // namespace

namespace {

// Model 15's feedback: faders in the value range (not while touched), knob rings in 31
// steps with 16 for the middle, the master fader and the jog knobs, and its own key
// numbers for mute, select and solo.
TEST_F(RemoteControlTest, ModelFifteenSendsItsOwnFeedbackWords) {
    SetControllerModel(15);
    SctrlControl* master = Add(SK_FADER, 210, -2, 0, 0);
    SctrlControl* jog = Add(SK_KNOB, 212, -2, 3, 0);
    SctrlControl* solo = Add(SK_BUTTON, 302, 4, 0, 0);
    SctrlControl* select = Add(SK_BUTTON, 305, 1, 0, 0);
    struct Case {
        SctrlControl* control;
        double value;
        std::vector<std::pair<int32_t, int32_t>> sent;
    };
    const Case cases[] = {
        {Control(200, 2), 0.5, {{19, 63}}},
        {Control(201, 3), 0.5, {{70, 16}}},
        {Control(201, 3), 0.25, {{70, 7}}},
        {master, 1.0, {{25, 127}}},
        {master, 1.0, {}},  // cached: no change, nothing sent
        {jog, 0.75, {{77, 23}}},
    };
    for (const Case& c : cases) {
        partner.clear();
        SendControlFeedback(c.control, c.value);
        EXPECT_EQ(RcSent(partner), c.sent) << c.control->groupId << " " << c.value;
    }
    // A touched fader does not move under the surface's finger.
    DecodeRemoteMessage(0x001B0001);  // touch of strip 2
    partner.clear();
    SendControlFeedback(Control(200, 1), 0.25);
    EXPECT_TRUE(partner.empty());
    partner.clear();
    SendButtonFeedback(Control(301, 0), 1);
    SendButtonFeedback(select, 1);
    SendButtonFeedback(solo, 0);
    EXPECT_EQ(RcSent(partner), (std::vector<std::pair<int32_t, int32_t>>{{35, 127}, {44, 127}, {55, 0}}));
    // The strips' track numbers: action 101 + n carries the channel number + 1.
    partner.clear();
    SendButtonFeedback(Add(SK_BUTTON, 277, 0, 0, 0), 0);
    SendButtonFeedback(Add(SK_BUTTON, 277, 6, 0, 0), 0);
    SendButtonFeedback(Add(SK_BUTTON, 277, 9, 0, 0), 0);  // past the eighth strip: nothing
    EXPECT_EQ(RcSent(partner), (std::vector<std::pair<int32_t, int32_t>>{{102, 1}, {108, 7}}));
}

// Automation touch on model 15: a strip whose select button is on takes fader values
// only while touched (its touch key 26-33, or the touch key 98 held), marking the fader
// as written by the remote; untouched the value is not set and the mark goes; releasing
// a touch ends the marks. A strip without select takes the value as before.
TEST_F(RemoteControlTest, ModelFifteensSelectedStripTakesFaderValuesOnlyWhileTouched) {
    SetControllerModel(15);
    SctrlControl* select = Add(SK_BUTTON, 305, 2, 0, 0);
    select->stateValue = 1;
    SctrlControl* fader = Control(200, 2);
    struct Step {
        uint32_t word;
        double value;  // the fader afterwards
        uint32_t marks;
    };
    const Step steps[] = {
        {0x00130064, 0.5, 0},              // fader 3 sent 100, untouched: nothing moves
        {0x00620001, 0.5, 0},              // touch key held
        {0x00130064, 100 / 127.0, 0x50},   // now the value applies and marks the fader
        {0x00620000, 100 / 127.0, 0},      // touch key let go: the mark ends
        {0x00130020, 100 / 127.0, 0},      // untouched again
        {0x001C0001, 32 / 127.0, 0},       // the strip's own touch takes its last value
        {0x00130030, 48 / 127.0, 0x50},
        {0x001C0000, 48 / 127.0, 0},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.word);
        DecodeRemoteMessage(st.word);
        EXPECT_NEAR(fader->value, st.value, 1e-9);
        EXPECT_EQ(RemoteWriteMarks(fader), st.marks);
    }
    DecodeRemoteMessage(0x00150040);  // fader 5, no select: applies
    EXPECT_NEAR(Control(200, 4)->value, 64 / 127.0, 1e-9);
    EXPECT_EQ(RemoteWriteMarks(Control(200, 4)), 0u);
}

// In extended feedback with the panel bound the select key lights its track-addressed
// button and AUTO_READ.
TEST_F(RemoteControlTest, ExtendedFeedbackLightsTheSelectKeyAndAutoRead) {
    SetControllerModel(0x3000B);
    std::vector<std::tuple<uint32_t, int32_t, int32_t>> panel;  // type, action, sub
    RemoteHooks& h = GetRemoteHooks();
    h.panelBound = [] { return true; };
    h.sendPanel = [&](uint32_t type, uint32_t word, uint32_t) {
        const RemoteWord w = DecodeRemoteWord(word);
        panel.push_back({type, w.action, w.sub});
        return 1;
    };
    SctrlControl* select = Add(SK_BUTTON, 305, 2, 0, 0);
    SendButtonFeedback(select, 1);
    EXPECT_EQ(panel, (std::vector<std::tuple<uint32_t, int32_t, int32_t>>{{213, 419, 2}, {213, 293, 0}}));
}

}  // namespace

namespace {

// Without a project the words are ignored, except the model announcement (249).
TEST_F(RemoteControlTest, WithoutAProjectOnlyTheModelAnnouncementActs) {
    bool open = false;
    GetRemoteHooks().projectOpen = [&] { return open; };
    SetControllerModel(11);
    DecodeRemoteMessage(0x00210001);  // MUTE_1
    EXPECT_EQ(Control(301, 0)->stateValue, 0);
    DecodeRemoteMessage(0x00F90004);  // 249 with 4: model 14
    EXPECT_EQ(GetRemoteModel().model, 14);
    open = true;
    DecodeRemoteMessage(0x00010001);  // model 14's key 1: mute of strip 1
    EXPECT_EQ(Control(301, 0)->stateValue, 1);
}

}  // namespace

namespace {

// PLAY with a record window open presses its OK instead of playing; STOP cancels it.
TEST_F(RemoteControlTest, PlayAndStopAnswerAnOpenRecordWindow) {
    std::vector<bool> answers;
    int playStops = 0, stops = 0;
    bool windowOpen = true;
    RemoteHooks& h = GetRemoteHooks();
    h.recordWindowButton = [&](bool ok) {
        if (windowOpen) answers.push_back(ok);
        return windowOpen;
    };
    h.playStop = [&] { ++playStops; };
    h.stop = [&] { ++stops; };
    SetControllerModel(11);
    DispatchRemoteAction(251, 127, 0);
    DispatchRemoteAction(252, 127, 0);
    EXPECT_EQ(answers, (std::vector<bool>{true, false}));
    EXPECT_EQ(playStops, 0);
    windowOpen = false;
    DispatchRemoteAction(251, 127, 0);
    EXPECT_EQ(playStops, 1);
    EXPECT_EQ(stops, 1);
}

}  // namespace

namespace {

// Model 15's 250: every control of the track section sends its feedback again, also
// values the surface was sent before.
TEST_F(RemoteControlTest, ModelFifteenAsksForTheTrackSectionAgain) {
    SctrlControl* root = SctrlCreateRoot(SK_WINDOWROOT, 200, 200);
    SctrlControl* section = SctrlAddChild(root, SK_GROUP, 0, 0, 200, 200);
    SctrlSetIds(section, 701, -1, -1);
    SctrlControl* fader = SctrlAddChild(section, SK_FADER, 0, 0, 20, 100);
    SctrlSetIds(fader, 200, 1, 0);
    fader->value = 0.5;
    RemoteHooks& h = GetRemoteHooks();
    auto controlsOf = h.findControl;
    h.findControl = [&](int32_t kind, int32_t channel, int32_t sub) {
        return kind == 701 ? section : controlsOf(kind, channel, sub);
    };
    SctrlFeedbackHooks& fb = GetSctrlFeedbackHooks();
    const SctrlFeedbackHooks keep = fb;
    fb.sendSlider = SendControlFeedback;
    fb.sendButton = SendButtonFeedback;
    SetControllerModel(15);
    SendControlFeedback(fader, 0.5);
    partner.clear();
    SendControlFeedback(fader, 0.5);
    EXPECT_TRUE(partner.empty());  // cached
    DecodeRemoteMessage(0x00FA0001);
    EXPECT_EQ(RcSent(partner), (std::vector<std::pair<int32_t, int32_t>>{{18, 63}}));
    fb = keep;
    SctrlFreeControl(root);
}

}  // namespace
