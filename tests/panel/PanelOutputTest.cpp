// What the controllers receive: the value fields of the LCD with their delay and
// number formats, V-pot rings, cell text, meters, the reset's mode lights, the time
// and assignment displays and the track labels, byte for byte.
#include <algorithm>
#include <cstring>

#include "panel/PanelFixture.h"

using namespace paneltest;

namespace {

// Checks the exact bytes the controllers receive when the program reports values or the library
// refreshes its displays. Output calls only queue messages; a Tick sends them, and LCD value
// fields also wait until the fake clock host.now has moved far enough. The tests therefore set the
// clock, tick, and compare host.sent, either whole or filtered by Shorts and Lcd. Messages pile up
// there until a test clears it, so a check covers everything sent since the last clear.
struct PanelOutput : PanelFixture {
    std::vector<Sent> Shorts() const {
        std::vector<Sent> out;
        for (const Sent& s : host.sent)
            if (s.bytes.size() == 3 && s.bytes[0] != 0xF0) out.push_back(s);
        return out;
    }
    std::vector<Sent> Lcd() const {
        std::vector<Sent> out;
        // The length test comes first so that byte 5 exists when it is read.
        for (const Sent& s : host.sent)
            if (s.bytes.size() > 7 && s.bytes[0] == 0xF0 && s.bytes[5] == 0x12) out.push_back(s);
        return out;
    }
    // The text starts at character position pos. Each track's field is seven positions wide and
    // the lower row begins at 56, so track 3 on the lower row is 56 + 21.
    static Sent LcdText(int32_t device, uint8_t model, uint8_t pos, const std::string& text) {
        Sent s{device, {0xF0, 0x00, 0x00, 0x66, model, 0x12, pos}};
        for (char c : text) s.bytes.push_back(static_cast<uint8_t>(c));
        s.bytes.push_back(0xF7);
        return s;
    }
    // Builds the program's message for a displayed value, with the id packed in the same two
    // layouts as a control value. The track is used only for ids above 256.
    static HWMessageEntry Display(uint32_t id, int32_t track, float v) {
        HWMessageEntry e{216, id > 256 ? (0x8000u | ((id - 256) << 16) | (static_cast<uint32_t>(track) << 24)) : (id << 16),
                         0, 0};
        // The float travels as its raw bits in the integer field; an assignment would convert the
        // number instead.
        std::memcpy(&e.data, &v, 4);
        return e;
    }
};

TEST_F(PanelOutput, AFaderValueShowsOnceTwoHundredMillisecondsAfterTheFirst) {
    Open();
    qpanel::S().faderMoves = 1;
    const float values[] = {1.5f, 2.5f, -12.5f};
    const uint32_t at[] = {1000, 1040, 1090};
    for (int i = 0; i < 3; ++i) {
        host.now = at[i];
        HWMessageEntry e = Display(17, 0, values[i]);
        SendHWMessage(&e);
        Tick();
    }
    host.now = 1199;
    // The delay counts from the first value at 1000 and later values do not restart it, so nothing
    // is due at 1199. At 1200 the newest value, -12.5, goes out once, and the tick at 1400 adds
    // nothing.
    Tick();
    EXPECT_TRUE(Lcd().empty());
    host.now = 1200;
    Tick();
    host.now = 1400;
    Tick();
    EXPECT_EQ(Lcd(), (std::vector<Sent>{LcdText(10, 0, 56, " -12.50 ")}));
}

TEST_F(PanelOutput, NumbersHaveTheirFieldFormats) {
    const std::pair<float, const char*> faders[] = {
        {1.5f, " 1.50  "}, {-1.5f, " -1.50 "}, {12.5f, " 12.50 "}, {-12.5f, " -12.50 "}, {0.004f, " 0.00  "}};
    for (const auto& [v, want] : faders) EXPECT_EQ(qpanel::FaderValueText(v), want) << v;
    // Parameters drop decimals as they grow: 150 keeps one and 1500 none. Negative -20.00 also
    // loses the trailing blank that a fader's -12.50 keeps.
    const std::pair<float, const char*> params[] = {
        {0.004f, " 0.00  "}, {150.0f, " 150.0 "}, {1500.0f, " 1500 "}, {-20.0f, " -20.00"}, {1.5f, " 1.50  "}};
    for (const auto& [v, want] : params) EXPECT_EQ(qpanel::ParameterValueText(v, 0), want) << v;
}

TEST_F(PanelOutput, VpotRingsCellsAndMeters) {
    Open();
    qpanel::ShowParameterValue(412, 16383, -1000.0f, 0);
    qpanel::ShowParameterValue(412, 63, -1000.0f, 3);
    Tick();
    // The ring's controller number is 0x30 plus the track, so track 3 uses 0x33.
    EXPECT_EQ(Shorts(), (std::vector<Sent>{Short(10, 0xB0, 0x30, 11), Short(10, 0xB0, 0x33, 0x41)}));
    // Both values also on the LCD's lower row, in their tracks' fields.
    const std::vector<Sent> lcd = Lcd();
    ASSERT_EQ(lcd.size(), 2u);
    EXPECT_EQ(lcd[1].bytes[6], 56 + 21);

    // "Vol" in cell 2: written 200 ms later at position 14.
    host.sent.clear();
    uint32_t chars = 0;
    // Four characters, the terminator included, fill one 32-bit word. They replace the float that
    // Display stored; 404 carries this word and 405 a second one, empty here.
    std::memcpy(&chars, "Vol\0", 4);
    HWMessageEntry first = Display(404, 2, 0.0f), second = Display(405, 2, 0.0f);
    first.data = chars;
    second.data = 0;
    SendHWMessage(&first);
    SendHWMessage(&second);
    host.now += 200;
    Tick();
    EXPECT_EQ(Lcd(), (std::vector<Sent>{LcdText(10, 0, 14, " Vol   ")}));

    host.sent.clear();
    qpanel::S().peakMeterMode = 1;
    qpanel::SendMeterLevel(4095, 3);
    qpanel::S().peakMeterMode = 2;
    qpanel::SendMeterLevel(4095, 9);
    Tick();
    // In mode 1 track and level share a byte: 0x37 is track 3 at level 7. In mode 2 track 9 falls
    // on the second output, device 11, as its track 1, and the same full input gives 0x0C.
    EXPECT_EQ(Shorts(), (std::vector<Sent>{Short(10, 0xD0, 0x37, 0x00), Short(11, 0xA0, 0x01, 0x0C)}));
}

TEST_F(PanelOutput, TheResetSendsTheModeLights) {
    Open();
    ASSERT_EQ(InitControlPanel(&record), 1);  // now with MIDI output on
    Tick();
    const std::vector<Sent> shorts = Shorts();
    const uint8_t offs[] = {0x13, 0x15, 0x14, 0x17, 0x16, 0x19, 0x18, 0x1B, 0x1A};
    std::vector<Sent> want;
    for (uint8_t n : offs) want.push_back(Short(10, 0xBF, 0x00, n));
    want.push_back(Short(10, 0xBF, 0x01, 0x13));
    ASSERT_GE(shorts.size(), want.size());
    // Nine messages with 0x00 and one with 0x01 make the ten compared, in order. More short
    // messages may follow them, so only the start is checked.
    EXPECT_EQ(std::vector<Sent>(shorts.begin(), shorts.begin() + 10), want);
}

TEST_F(PanelOutput, TimeAssignmentAndTrackLabels) {
    Open();
    qpanel::S().locatorMode = 1;
    qpanel::ControllerFeedback& fb = qpanel::S().feedback;
    fb.OnHostValue(219, 223, 5, -1);
    // The four groups fill ten digits as 012 34 56 789. Controller 0x40 takes the last digit, so
    // the expected messages count down from '9' at 0x40 to '0' at 0x49.
    for (int32_t g : {12, 34, 56, 789}) fb.OnHostValue(220, g, 5, -1);
    Tick();
    std::vector<Sent> want;
    for (int p = 0; p < 10; ++p) want.push_back(Short(10, 0xB0, static_cast<uint8_t>(0x40 + p), static_cast<uint8_t>('9' - p)));
    EXPECT_EQ(Shorts(), want);
    host.sent.clear();
    fb.ShowAssignment(2);
    Tick();
    // The assignment uses the two controllers above the time digits, 0x4B before 0x4A.
    EXPECT_EQ(Shorts(), (std::vector<Sent>{Short(10, 0xB0, 0x4B, 0x25), Short(10, 0xB0, 0x4A, 0x31)}));
    host.sent.clear();
    fb.OnHostValue(203, 7, 5, -1);
    fb.OnHostValue(206, 1000, 5, -1);
    Tick();
    Sent label{10, {0xF0, 0x00, 0x00, 0x66, 0x14, 0x12, 0x00, 0x00, 0x00, 10}};
    for (char c : std::string("Track7    ")) label.bytes.push_back(static_cast<uint8_t>(c));
    label.bytes.push_back(0xF7);
    Sent none{10, {0xF0, 0x00, 0x00, 0x66, 0x14, 0x12, 0x00, 0x00, 0x01, 0}};
    for (char c : std::string("   ---    ")) none.bytes.push_back(static_cast<uint8_t>(c));
    none.bytes.push_back(0xF7);
    // Value 7 is shown as Track7 and 1000 as dashes, both padded to ten characters. The whole of
    // host.sent is compared, so no other message may go out.
    EXPECT_EQ(host.sent, (std::vector<Sent>{label, none}));
}

TEST_F(PanelOutput, AFullRingRefusesTheNewestMessage) {
    Open();
    for (int i = 0; i < 2100; ++i) qpanel::SendShortToController(0x000090u | (static_cast<uint32_t>(i & 0x7F) << 8), true);
    // No tick runs during the loop, so the ring fills at 2047 messages and the other 53 are
    // counted as refused.
    EXPECT_EQ(qpanel::S().refused, 2100u - 2047u);
    Tick();
    ASSERT_EQ(host.sent.size(), 2047u);
    EXPECT_EQ(host.sent.front(), Short(10, 0x90, 0x00, 0x00));
    // The last message kept is number 2046, whose note is 2046 & 0x7F = 126. With number 0 still
    // at the front, this shows that waiting messages are not overwritten.
    EXPECT_EQ(host.sent.back(), Short(10, 0x90, static_cast<uint8_t>(2046 & 0x7F), 0x00));
}

}  // namespace
