// Surround speaker setup, panner state and the gain laws over the default 5.1 setup.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/memory/Pools.h"
#include "engine/signal/Surround.h"
#include "engine/signal/SurroundGains.h"

namespace {

SurroundSetup DefaultSetup() {
    SurroundSetup s;
    InitSurroundSetup(&s);
    return s;
}

SurroundPanInfo DefaultPan() {
    SurroundPanInfo sp;
    InitSurroundPanInfo(&sp);
    return sp;
}

}  // namespace

TEST(SurroundRecords, SpeakerMappingGroupsAndPannerRecords) {
    SurroundSetup s = DefaultSetup();
    EXPECT_STREQ(s.SetupName, "5_1 ITU");
    EXPECT_STREQ(s.SpeakerName[4], "Center");
    EXPECT_EQ(s.SpeakerOrder[6], 6);
    EXPECT_EQ(s.SpeakerDevice[31], 31);
    EXPECT_EQ(s.SetupFlags, 16);
    EXPECT_EQ(s.PannerTrack, -1);
    // Counting.
    SurroundSetup big = s;
    big.SpeakerCount = 40;
    big.LfeCount = 1;
    EXPECT_EQ(GetSpeakerCount(&big), 32);
    big.SpeakerCount = -5;
    EXPECT_EQ(GetSpeakerCount(&big), 0);
    EXPECT_EQ(GetSpeakerCount(nullptr), 0);
    // Channels and indexes.
    EXPECT_EQ(GetSpeakerChannel(&s, 4), 2);
    EXPECT_EQ(GetSpeakerChannel(&s, 9), 9);
    EXPECT_EQ(FindSpeakerIndex(&s, 3), 5);
    EXPECT_EQ(FindSpeakerIndex(&s, 7), 7);
    EXPECT_EQ(std::vector<int32_t>(s.SpeakerOrder, s.SpeakerOrder + 6), (std::vector<int32_t>{0, 1, 4, 5, 2, 3}));
    EXPECT_TRUE(ValidateSpeakerOrder(&s));
    EXPECT_FALSE(ValidateSpeakerOrder(nullptr));  // no setup holds no valid order
    const std::vector<int32_t> broken = {0, 1, 1, 3, 4, 5}, identity = {0, 1, 2, 3, 4, 5};
    for (bool validate : {true, false}) {
        SurroundSetup b = s;
        std::copy(broken.begin(), broken.end(), b.SpeakerOrder);
        if (validate) EXPECT_FALSE(ValidateSpeakerOrder(&b));
        else EXPECT_EQ(FindSpeakerIndex(&b, 2), 2);
        EXPECT_EQ(std::vector<int32_t>(b.SpeakerOrder, b.SpeakerOrder + 6), identity);
    }
    EXPECT_EQ(FindLfeSpeaker(&s), 5);
    SurroundSetup noLfe = s;
    noLfe.LfeCount = 0;
    noLfe.SpeakerPlace[5] = 0;
    EXPECT_EQ(FindLfeSpeaker(&noLfe), -1);
    // Groups.
    const struct {
        int32_t place, selector;
        bool in;
    } groups[] = {
        {0x649C, 0x00F0, true},  {0x649C, 0xF000, true},       {0x649C, 0x000F, false}, {0x6400, 0x00FF, true},
        {0x1000000, 0xFF00, true}, {0x1000000, 0x1000000, true}, {0x9C64, 0x0F00, true},  {0x9C64, 0x1234, false},
    };
    for (const auto& g : groups) EXPECT_EQ(TestSpeakerGroup(g.place, g.selector), g.in) << std::hex << g.place;
    EXPECT_FLOAT_EQ(GetSpeakerPlaceCoord(0x9C64, 0x0F00), -100.0f * 0.01f);
    EXPECT_FLOAT_EQ(GetSpeakerPlaceCoord(0x9C64, 0x000F), 100.0f * 0.01f);
    EXPECT_EQ(GetSpeakerPlaceCoord(0x9C64, 0x42), 0.0f);
    // Panner records.
    PlayListEntry object{};
    EXPECT_EQ(GetObjectSurroundPan(&object, 0), nullptr);
    SurroundPanInfo* made = GetObjectSurroundPan(&object, 1);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->PosX[0], 500);
    EXPECT_EQ(made->PanLawLevel, 3.0f);
    EXPECT_EQ(GetObjectSurroundPan(&object, 1), made);
    made->PosX[0] = 123;
    SurroundPanMeters* m = GetSurroundPanMeters(made, 1);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->PosX[0], 123);  // the current points, not the defaults
    EXPECT_EQ(m->LastGain[31][1], -131072.0f);
    FreeObjectSurroundPan(&object);
    EXPECT_EQ(object.ple_SurroundPan, nullptr);
    SampleInfo track{};
    track.si_TrackFlags = 0x40000;
    EXPECT_EQ(GetTrackSurroundPan(&track)->PanFlags & 2, 2);
    track.si_TrackFlags = 0;
    EXPECT_EQ(GetTrackSurroundPan(&track)->PanFlags & 2, 0);
    SurroundPanInfo p = DefaultPan();
    const char* letters[4] = {"", "P", "A", "X"};
    for (int mode = 0; mode < 4; ++mode) {
        p.PannerMode = mode;
        EXPECT_STREQ(PannerModeLetter(&p), letters[mode]);
    }
    EXPECT_STREQ(PannerModeLetter(nullptr), "");
}

// Speakers of the default setup: 0 L, 1 R, 2 LS, 3 RS, 4 C, 5 LFE.
TEST(SurroundGains, TheFourLawsAtTheDefaultSource) {
    SurroundPanInfo sp = DefaultPan();
    EXPECT_NEAR(SoundFieldRadius(&sp, nullptr), 276.26, 0.01);
    EXPECT_NEAR(FieldCurveExponent(68), 0.73, 1e-12);
    EXPECT_NEAR(FieldCurveExponent(0), 40.84, 0.01);
    EXPECT_NEAR(FieldLevelAt175(40), -6.364, 0.001);
    struct Row {
        const char* what;
        int mode;
        float expect[6];  // gain before halving, per speaker
        double tolerance;
    };
    const Row rows[] = {
        {"sound field", 0, {0, 0, 0.107f, 0.107f, 0.9947f, 0}, 5e-4},
        {"panning law", 1, {0, 0, 0.312f, 0.312f, 0.818f, 0}, 5e-4},
        {"angle", 2, {0.728f, 0.728f, 0, 0, 1.0f, 0}, 5e-4},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        SurroundPanInfo p = DefaultPan();
        p.PannerMode = r.mode;
        float out[64];
        std::fill(std::begin(out), std::end(out), -1.0f);
        ComputeSurroundGains(nullptr, &p, 0, 2, out);
        for (int i = 0; i < 6; ++i) {
            EXPECT_NEAR(out[2 * i], r.expect[i] / 2, r.tolerance) << i;
            EXPECT_EQ(out[2 * i], out[2 * i + 1]) << i;
        }
        EXPECT_EQ(p.GainDb[0][0], r.expect[0] == 0 ? -1000000.0f : p.GainDb[0][0]);
    }
    // Only to the LFE.
    SurroundPanInfo lfe = DefaultPan();
    lfe.TrackFlags = 1;
    lfe.LfeOn = 1;
    lfe.LfeVolume = 0.8f;
    float out[64] = {};
    ComputeSurroundGains(nullptr, &lfe, 0, 2, out);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(out[2 * i], 0.0f);
        EXPECT_EQ(lfe.GainDb[i][1], -1000000.0f);
    }
    EXPECT_FLOAT_EQ(out[10], 0.4f);
    EXPECT_FLOAT_EQ(out[11], 0.4f);
    // Matrix mode copies six pairs, the LFE included, and leaves GainDb alone.
    SurroundPanInfo mx = DefaultPan();
    mx.PannerMode = 3;
    for (int i = 0; i < 6; ++i) mx.MatrixVol[i][0] = 0.1f * i, mx.MatrixVol[i][1] = 0.05f * i;
    mx.GainDb[0][0] = 7.0f;
    ComputeSurroundGains(nullptr, &mx, 0, 2, out);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(out[2 * i + 1], 0.05f * i);
    EXPECT_EQ(mx.GainDb[0][0], 7.0f);
    // Stereo thru by place; X-symmetric sources; the sigma limit.
    SurroundPanInfo thru = DefaultPan();
    thru.SourceMode = 5;
    thru.PannerMode = 2;
    ComputeSurroundGains(nullptr, &thru, 0, 2, out);
    EXPECT_GT(out[0], 0.0f);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_EQ(out[2], 0.0f);
    EXPECT_GT(out[3], 0.0f);
    EXPECT_EQ(out[8], out[9]);
    float x = 500, y = 220;
    SurroundPanInfo sym = DefaultPan();
    sym.SourceMode = 1;
    SecondSourcePosition(&sym, &x, &y);
    EXPECT_EQ(y, 446.0f);
    SurroundPanInfo sigma = DefaultPan();
    sigma.PannerMode = 2;
    sigma.SigmaKonstFlag = 1;
    sigma.SourceMode = 1;
    ComputeSurroundGains(nullptr, &sigma, 0, 2, out);
    EXPECT_NEAR(out[8] + out[0] + out[2], 1.0, 1e-6);  // 1 + 2 x 0.728 scaled to 1
}

TEST(SurroundGains, HalfWayBetweenTwoSpeakersAndTheFold) {
    // Half-way between front left and front right on the front row: 10^(-3/20) each.
    SurroundPanInfo p = DefaultPan();
    p.PannerMode = 1;
    p.ChannelFlags[4] = 1;  // the centre muted
    float g[32];
    const float frontRow = 333.0f - 1.0f / 1.11f * 333.0f;  // v = 1
    PanLawGains(&p, nullptr, 500.0f, frontRow, g, 0);
    EXPECT_NEAR(g[0], std::pow(10.0, -3.0 / 20), 1e-4);
    EXPECT_NEAR(g[1], std::pow(10.0, -3.0 / 20), 1e-4);
    // The fold's ten gains: front left, front right, rear mean, 0, 0, centre.
    SurroundSetup s = DefaultSetup();
    float pairs[64] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.7f, 0.1f, 0.3f, 0.9f, 0.8f};
    FoldSurroundGains(&s, pairs);
    const float expect[10] = {0.1f, 0.2f, 0.3f, 0.4f, 0.4f, 0.4f, 0, 0, 0.9f, 0.8f};
    for (int i = 0; i < 10; ++i) EXPECT_NEAR(pairs[i], expect[i], 1e-6) << i;
    // Geometry and display conversions.
    EXPECT_EQ(FieldAngle(0, 0), 0.0);
    EXPECT_NEAR(FieldAngle(100, 0), 90.0, 1e-9);
    EXPECT_NEAR(FieldAngle(-100, 100), -135.0, 1e-9);
    int32_t dx, dy;
    PolarToField(90.0, 303.0, &dx, &dy);
    EXPECT_EQ(dx, 303);
    EXPECT_EQ(dy, 0);
    const struct {
        int selector, mode;
        double value, shown;
    } to[] = {{0, 0, 0, 100}, {2, 1, 40, 4}, {3, 0, 441, 10}, {5, 0, -3, -3}};
    for (const auto& c : to) EXPECT_NEAR(PannerValueToDisplay(c.selector, c.value, c.mode, 44100), c.shown, 1e-9);
    EXPECT_EQ(PannerValueFromDisplay(0, 100, 0, 44100), 0.0);
    EXPECT_EQ(PannerValueFromDisplay(2, 45, 1, 44100), 90.0);
    EXPECT_EQ(PannerValueFromDisplay(3, 10, 0, 44100), 441.0);
}

// The curve table of the pan settings, the centre's share spread to the front pair
// (and inside the panning law), and the played position while automation is read.
TEST(SurroundGains, TheCurveTableTheCentreShareAndThePlayedPosition) {
    SurroundPanInfo p = DefaultPan();
    float out[64];
    ComputeSurroundGains(nullptr, &p, 1, 2, out);
    const float* curve = SurroundCurveTable();
    const double e = FieldCurveExponent(68.0);
    const float R = static_cast<float>(SoundFieldRadius(&p, nullptr));
    const double rE = std::pow(static_cast<double>(R), e);
    for (int j : {0, 100, 400, 552, 553, 1999}) {
        const double d = j / 2.0;
        const double expect = d <= R ? std::pow(R - d, e) / rE : 0.0;
        EXPECT_NEAR(curve[2000 + j], expect, 1e-6) << j;
    }
    for (int m : {1, 1000, 1999}) EXPECT_EQ(curve[m], curve[2000 + (2000 - m)]) << m;
    // Half the centre: the front left and right take a quarter of its pair each.
    float whole[64], half[64];
    SurroundPanInfo c1 = DefaultPan();
    c1.FadeLenght = 90;  // wide enough that the fronts hear something of their own
    ComputeSurroundGains(nullptr, &c1, 0, 2, whole);
    SurroundPanInfo c2 = c1;
    c2.CenterLevel = 0.5f;
    ComputeSurroundGains(nullptr, &c2, 0, 2, half);
    for (int k = 0; k < 2; ++k) {
        EXPECT_NEAR(half[8 + k], whole[8 + k] * 0.5f, 1e-6);
        for (int front : {0, 1}) EXPECT_NEAR(half[2 * front + k], whole[2 * front + k] + 0.25f * whole[8 + k], 1e-6);
        for (int rear : {2, 3}) EXPECT_EQ(half[2 * rear + k], whole[2 * rear + k]);
    }
    // The panning law shares the centre inside its law: half of it stays on the centre,
    // the other half goes to the front pair beside it; the rears keep their whole weight.
    SurroundPanInfo law = DefaultPan();
    law.PannerMode = 1;
    law.CenterLevel = 0.5f;
    ComputeSurroundGains(nullptr, &law, 0, 2, out);
    const double m = std::pow(10.0, -3.0 / 20.0), v = 2.0 * (220 - 333) / 666.0 * -1.11;
    auto w = [&](double d, double s) {
        const double t = 2 * d / s - 1;
        return t >= 0 ? (1 - t) * m : m + (1 - m) * -t;
    };
    EXPECT_NEAR(out[8] * 2, 0.5 * w(1 - v, 2), 1e-5);
    EXPECT_NEAR(out[0] * 2, 0.5 * w(1, 2) * w(1 - v, 2), 1e-5);
    EXPECT_NEAR(out[2] * 2, 0.5 * w(1, 2) * w(1 - v, 2), 1e-5);
    EXPECT_NEAR(out[4] * 2, w(1, 2) * w(v + 1, 2), 1e-5);
    // Reading automation: the played position of the meter block (here on the front
    // left speaker) with flag 4, and then the LFE pair is not written.
    SurroundPanInfo played = DefaultPan();
    played.PanFlags = 2;
    played.LfeOn = 1, played.LfeVolume = 1.0f;
    SurroundPanMeters* block = GetSurroundPanMeters(&played, 1);
    ASSERT_NE(block, nullptr);
    block->PosX[0] = 220, block->PosY[0] = 222;
    std::fill(std::begin(out), std::end(out), -1.0f);
    ComputeSurroundGains(nullptr, &played, 0, 4, out);
    EXPECT_FLOAT_EQ(out[0], 0.5f);
    EXPECT_EQ(out[10], -1.0f);
    // Without flag 4 the automation's own position counts, and the LFE pair is written.
    ComputeSurroundGains(nullptr, &played, 0, 2, out);
    EXPECT_NEAR(out[8] * 2, 0.9947, 5e-4);
    EXPECT_FLOAT_EQ(out[10], 0.5f);
    FreeSurroundPanMeters(&played);
}
