// Controller input turned into the program's control values: normalisation, pitch
// bend and 7-bit faders through the curve, 14-bit pairs, the shuttle wheel, the modes
// (nudge, marker, zoom), the fader and V-pot bookkeeping, the V-pot translation, and
// the answer to the host-connection query.
#include <algorithm>

#include "panel/PanelFixture.h"

using namespace paneltest;

namespace {

// Feeds raw MIDI messages into the opened library and checks the 32-bit control values it queues
// for the program. A test first assigns functions to keys with Learn, then sends packed messages
// through Values, which drains the queue and keeps only the value words. Expected words are built
// with ShortId and LongId, the two layouts a control value can have. The library keeps its modes,
// fader bookkeeping and half-received pairs between calls, so the order of the Values calls within
// a test matters. Replies to the controller are looked for in host.sent, after a Tick has sent
// them.
struct PanelDispatch : PanelFixture {
    // The control values the messages produced, in order.
    std::vector<uint32_t> Values(std::initializer_list<uint32_t> messages) {
        // A message packs its status in the low byte, then data 1 and data 2, so 0x403C80 is 80 3C
        // 40. The queue is read only after the last message, and reading empties it for the next
        // call.
        for (uint32_t m : messages) Midi(0, m);
        std::vector<uint32_t> out;
        for (const HWMessageEntry& e : Drain()) out.push_back(e.value);
        return out;
    }
    // Layout for ids that fit in one byte: value in the low 16 bits, id from bit 16, kind from bit
    // 24. ShortId(17, 8191, 16) gives 0x10111FFF.
    static uint32_t ShortId(int32_t id, int32_t v, int32_t kind = 0) {
        return static_cast<uint32_t>(v) | (static_cast<uint32_t>(id) << 16) | (static_cast<uint32_t>(kind) << 24);
    }
    // Layout for ids above 255: bit 15 marks it, the low 14 bits hold the value, id - 256 starts
    // at bit 16 and the track at bit 24. LongId(403, 127 * 128) gives 0x0093BF80.
    static uint32_t LongId(int32_t id, int32_t v14, int32_t track = 0) {
        return (static_cast<uint32_t>(v14) & 0x3FFF) | 0x8000u | (static_cast<uint32_t>(id - 256) << 16) |
               (static_cast<uint32_t>(track) << 24);
    }
};

TEST_F(PanelDispatch, MessagesAreNormalisedBeforeTheyMatch) {
    struct Case {
        int32_t s, d1, d2;
        qpanel::ShortKey want;
    };
    // A note-off equals a note-on with velocity 0, and any other velocity tried becomes 127. C2
    // and D3 carry no second data byte, so their low status digit becomes data1 and their data
    // byte the value. Pitch bend keeps only its upper seven bits. The fourth member of the key is
    // not compared.
    const Case cases[] = {
        {0x80, 0x3C, 0x40, {0x90, 0x3C, 0, 0}}, {0x90, 0x3C, 0x00, {0x90, 0x3C, 0, 0}},
        {0x90, 0x3C, 0x64, {0x90, 0x3C, 127, 0}}, {0xC2, 0x05, 0x00, {0xC2, 2, 5, 0}},
        {0xD3, 0x40, 0x00, {0xD3, 3, 0x40, 0}}, {0xE1, 0x12, 0x40, {0xE1, 0, 0x40, 0}},
        {0xB0, 0x07, 0x10, {0xB0, 7, 0x10, 0}}, {0xF8, 0, 0, {0xF8, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const qpanel::ShortKey k = qpanel::NormalizeLearnedMessage(c.s, c.d1, c.d2);
        EXPECT_EQ(k.status, c.want.status) << std::hex << c.s;
        EXPECT_EQ(k.data1, c.want.data1) << std::hex << c.s;
        EXPECT_EQ(k.value, c.want.value) << std::hex << c.s;
    }
    // A note-off reaches the function learned from the note.
    Open();
    Learn(252, 0, 0x90, 0x3C, 0);
    // 80 3C 40 becomes 90 3C with value 0, so the release velocity 0x40 does not reach the
    // program.
    EXPECT_EQ(Values({0x403C80}), (std::vector<uint32_t>{ShortId(252, 0)}));
}

TEST_F(PanelDispatch, FadersGoThroughTheCurve) {
    Open();
    Learn(17, 0, 0xE1, 0, 0);
    Learn(18, 0, 0xB0, 7, 0);
    // Pitch bend 8192 comes out as 8191 (single precision), after 403: a fader moves.
    EXPECT_EQ(Values({0x4000E1}), (std::vector<uint32_t>{LongId(403, 127 * 128), ShortId(17, 8191, 16)}));
    // The curve turns the middle value 64 into 63, while both ends stay exact. No second 403
    // comes, because function 17 has already announced that faders are moving.
    EXPECT_EQ(Values({0x4007B0, 0x0007B0, 0x7F07B0}),
              (std::vector<uint32_t>{ShortId(18, 63), ShortId(18, 0), ShortId(18, 127)}));
    EXPECT_EQ(Values({0x7F7FE1, 0x0000E1}), (std::vector<uint32_t>{ShortId(17, 16383, 16), ShortId(17, 0, 16)}));
}

TEST_F(PanelDispatch, AFourteenBitFaderReportsOnItsSecondMessage) {
    Open();
    // Learn fills only the first half of the pair; the second status and data byte are set through
    // the reference it returns.
    qpanel::ControllerFunction& f = Learn(410, 0, 0xB0, 0x07, 0);
    f.status2 = 0xB0;
    f.data1b = 0x27;
    EXPECT_TRUE(Values({0x1007B0}).empty());
    const int32_t w = (0x10 << 7) | 5;
    // Repeats the conversion in single precision and truncates as expected of the library, since w
    // may not survive the round trip unchanged. Here w is 16 * 128 + 5 = 2053.
    const int32_t mapped = static_cast<int32_t>(static_cast<double>(static_cast<float>(w) * (1.0f / 16383.0f)) * 16383.0);
    EXPECT_EQ(Values({0x0527B0}), (std::vector<uint32_t>{LongId(403, 127 * 128), LongId(410, mapped)}));
    // A message that completes no pair is not looked up on its own.
    Learn(251, 0, 0x90, 0x5E, 127);
    // The note arrives while the first half is waiting and is swallowed with it. The same note
    // sent again is reported, so a broken pair costs one message and does not block later ones.
    EXPECT_TRUE(Values({0x1007B0, 0x7F5E90}).empty());
    EXPECT_EQ(Values({0x7F5E90}), (std::vector<uint32_t>{ShortId(251, 127)}));
}

TEST_F(PanelDispatch, TheShuttleWheelSplitsAtSixtyFour) {
    Open();
    Learn(184, 0, 0xB0, 0x3C, 0);
    Learn(185, 0, 0xB0, 0x3C, 0);
    // Both functions are learned from the same controller and the value picks between them: 64
    // itself still belongs to 184, and 65 is the first for 185.
    EXPECT_EQ(Values({0x3F3CB0, 0x403CB0, 0x413CB0}),
              (std::vector<uint32_t>{ShortId(184, 63), ShortId(184, 64), ShortId(185, 65)}));
}

TEST_F(PanelDispatch, ModesRedirectKeys) {
    Open();
    Learn(280, 0, 0x90, 0x51, 127);  // nudge
    Learn(279, 0, 0x90, 0x50, 127);  // marker
    Learn(254, 0, 0x90, 0x5B, 127);  // rewind
    Learn(261, 0, 0x90, 0x64, 127);  // zoom
    Learn(262, 0, 0x90, 0x62, 127);  // zoom left
    EXPECT_EQ(Values({0x7F5B90}), (std::vector<uint32_t>{ShortId(254, 127)}));
    // Marker replaces nudge, so the rewind key, 254 on its own, now reports 287. Ids above 255
    // carry the key's 127 shifted into 14 bits, as 127 * 128.
    EXPECT_EQ(Values({0x7F5190, 0x7F5090, 0x7F5B90}),
              (std::vector<uint32_t>{LongId(280, 127 * 128), LongId(279, 127 * 128), LongId(287, 127 * 128)}));
    EXPECT_FALSE(qpanel::S().nudge);
    EXPECT_TRUE(qpanel::S().marker);
    // The nudge light went off, the marker light on.
    Tick();
    // The tick also sends other messages, so the two lights are searched for instead of compared
    // by position.
    EXPECT_NE(std::find(host.sent.begin(), host.sent.end(), Short(10, 0x90, 0x51, 0x00)), host.sent.end());
    EXPECT_NE(std::find(host.sent.begin(), host.sent.end(), Short(10, 0x90, 0x50, 0x7F)), host.sent.end());
    // The same key reports 299 while zoom is off and its own id 262 once the zoom key has switched
    // it on.
    EXPECT_EQ(Values({0x7F6290}), (std::vector<uint32_t>{LongId(299, 127 * 128)}));
    EXPECT_EQ(Values({0x7F6490, 0x7F6290}), (std::vector<uint32_t>{LongId(261, 127 * 128), LongId(262, 127 * 128)}));
}

TEST_F(PanelDispatch, TheFirstFaderAfterAVpotAnnouncesItself) {
    Open();
    Learn(17, 0, 0xE0, 0, 0);
    Learn(97, 0, 0xB0, 0x10, 0);
    const uint32_t f403 = LongId(403, 127 * 128), fader = ShortId(17, 0, 16);
    // Two equal moves give two fader values but one 403. The V-pot then sends 267 ahead of its own
    // value and ends the run of fader moves, which is why the next move brings 403 again.
    EXPECT_EQ(Values({0x0000E0, 0x0000E0}), (std::vector<uint32_t>{f403, fader, fader}));
    EXPECT_EQ(Values({0x0110B0}), (std::vector<uint32_t>{LongId(267, 127 * 128), ShortId(97, 1)}));
    EXPECT_EQ(Values({0x0000E0}), (std::vector<uint32_t>{f403, fader}));
}

TEST_F(PanelDispatch, ATurnedVpotIsTranslatedWithTheAlternateFlag) {
    Open();
    Learn(412, 0, 0xB0, 0x10, 0).alt = 1;
    const uint32_t ins[] = {0x41, 0x50, 0x05, 0x20};
    // Inputs with bit 0x40 set come out below 64 and the others above it. The result is sent
    // unscaled, unlike a key's 127 * 128.
    const int32_t outs[] = {10, 15, 78, 127};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Values({0xB0u | (0x10u << 8) | (ins[i] << 16)}), (std::vector<uint32_t>{LongId(412, outs[i])}))
            << std::hex << ins[i];
}

TEST_F(PanelDispatch, TheHostConnectionQueryIsAnswered) {
    Open();
    const std::vector<uint8_t> serial = {0x51, 0x41, 0x2D, 0x58, 0x54, 0x31, 0x36};
    const uint8_t l[4] = {0x13, 0x37, 0x42, 0x0B};
    std::vector<uint8_t> query;
    // Six header bytes, seven serial bytes, four challenge bytes and the closing F7 make 18; the
    // reply has the same length.
    query.reserve(18);
    for (uint8_t b : {0xF0, 0x00, 0x00, 0x66, 0x14, 0x01}) query.push_back(b);
    for (uint8_t b : serial) query.push_back(b);
    for (uint8_t b : l) query.push_back(b);
    query.push_back(0xF7);
    SysEx(0, query);
    Tick();
    std::vector<uint8_t> reply;
    reply.reserve(18);
    for (uint8_t b : {0xF0, 0x00, 0x00, 0x66, 0x14, 0x02}) reply.push_back(b);
    for (uint8_t b : serial) reply.push_back(b);
    const int l1 = l[0], l2 = l[1], l3 = l[2], l4 = l[3];
    // The four answer bytes mix the challenge bytes, and the mask keeps each within the seven bits
    // SysEx data allows. For 13 37 42 0B they are 45 1A 34 35.
    reply.push_back(static_cast<uint8_t>(0x7F & (l1 + (l2 ^ 0xA) - l4)));
    reply.push_back(static_cast<uint8_t>(0x7F & ((l3 >> 4) ^ (l1 + l4))));
    reply.push_back(static_cast<uint8_t>(0x7F & ((l4 - (l3 << 2)) ^ (l1 | l2))));
    reply.push_back(static_cast<uint8_t>(0x7F & (l2 - l3 + (0xF0 ^ (l4 << 4)))));
    reply.push_back(0xF7);
    ASSERT_FALSE(host.sent.empty());
    EXPECT_EQ(host.sent[0], (Sent{10, reply}));
    EXPECT_EQ(qpanel::S().model, 0x14);
    EXPECT_EQ(Drain().size(), 1u);  // 402: the program sends all its values

    // A short message with the query byte, one over 32 bytes and one without F0 get nothing.
    host.sent.clear();
    SysEx(0, {0xF0, 0x00, 0x00, 0x66, 0x14, 0x01, 0xF7});
    Tick();
    // Other traffic may follow this message, so only a reply of 18 bytes is ruled out.
    for (const Sent& s : host.sent) EXPECT_NE(s.bytes.size(), 18u);
    host.sent.clear();
    Drain();
    // Twenty filler bytes after the header stretch the valid query to 38 bytes, so its length is
    // the only thing wrong with it.
    std::vector<uint8_t> longer(query.begin(), query.begin() + 6);
    for (int i = 0; i < 20; ++i) longer.push_back(0x01);
    for (size_t i = 6; i < query.size(); ++i) longer.push_back(query[i]);
    SysEx(0, longer);
    SysEx(0, {0x00, 0x01, 0x02});
    Tick();
    EXPECT_TRUE(host.sent.empty());
    EXPECT_TRUE(Drain().empty());

    // With model 2 the model byte (byte 10) is read only from a SysEx that has one.
    qpanel::S().model = 2;
    SysEx(0, {0xF0, 0x00, 0x00, 0x66, 0x02, 0x00, 0xF7});
    EXPECT_EQ(qpanel::S().model, 2);
    SysEx(0, {0xF0, 0x00, 0x00, 0x66, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x15, 0xF7});
    EXPECT_EQ(qpanel::S().model, 0x15);
}

}  // namespace
