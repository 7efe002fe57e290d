// Panner setup files (.sur) and speaker setup files (.gss) written and read through
// the private-profile functions, including hand-made files of older layouts.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "TestSupport.h"
#include "engine/signal/Surround.h"
#include "mixer/surround/SurroundFiles.h"
#include "platform/os/files/Profile.h"

namespace {

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

SurroundSetup Default51() {
    SurroundSetup s;
    InitSurroundSetup(&s);
    return s;
}

// A project record holding only a speaker setup.
struct SetupProject {
    SurroundSetup setup = Default51();
    ProjektInfo* pi = new ProjektInfo{};
    SetupProject() { pi->pi_Surround = &setup; }
    ~SetupProject() { delete pi; }
};

}  // namespace

TEST(SpeakerSetupFile, RoundTripLfePlacementRepeatedIdsAndBadCounts) {
    qortest::ScratchDir dir;
    const std::string gss = dir.File("5_1 ITU.gss");
    SurroundSetup written = Default51();
    std::strcpy(written.SpeakerName[2], "Rear left");
    ASSERT_TRUE(WriteSpeakerSetupFile(&written, gss));
    EXPECT_EQ(plat::os::GetPrivateProfileInt("1", "Aural", 0, gss), -100);
    SurroundSetup read{};
    ASSERT_TRUE(ReadSpeakerSetupFile(&read, gss, 0, false));
    EXPECT_STREQ(read.SetupName, "5_1 ITU");
    EXPECT_EQ(read.SpeakerCount, 5);
    EXPECT_EQ(read.LfeCount, 1);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(read.SpeakerPlace[i], written.SpeakerPlace[i]) << i;
        EXPECT_EQ(read.SpeakerOrder[i], written.SpeakerOrder[i]) << i;
        EXPECT_STREQ(read.SpeakerName[i], written.SpeakerName[i]) << i;
        EXPECT_EQ(read.SpeakerX[i], written.SpeakerX[i]) << i;
        EXPECT_EQ(read.SpeakerAngle[i], written.SpeakerAngle[i]) << i;
    }
    EXPECT_EQ(read.LfeCutOffFreq, 100);
    EXPECT_EQ(read.LfeDamping, -6);
    // The LFE third of six: it lands last, the speakers after it move up.
    const std::string lfe3 = dir.File("lfe3.gss");
    WriteFile(lfe3,
              "[SurroundSpeakerSettings]\r\nChannels=6\r\n[1]\r\nSpeakerName=A\r\n[2]\r\nSpeakerName=B\r\n"
              "[3]\r\nLFE=1\r\nSpeakerName=Sub\r\nFilterTyp=1\r\nCuttOffFreq=80\r\n[4]\r\nSpeakerName=D\r\n"
              "[5]\r\nSpeakerName=E\r\nAural=-100\r\nMedian=-100\r\n[6]\r\nSpeakerName=F\r\n");
    SurroundSetup l{};
    ASSERT_TRUE(ReadSpeakerSetupFile(&l, lfe3, 0, false));
    EXPECT_EQ(l.SpeakerCount, 5);
    EXPECT_EQ(l.LfeCount, 1);
    const char* names[6] = {"A", "B", "D", "E", "F", "Sub"};
    for (int i = 0; i < 6; ++i) EXPECT_STREQ(l.SpeakerName[i], names[i]) << i;
    EXPECT_EQ(l.SpeakerPlace[5], 0x1000000);
    EXPECT_EQ(l.SpeakerPlace[3], 0x9C9C);
    EXPECT_EQ(l.SpeakerPlace[0], 0x6400);  // Aural 0, Median 100 by default
    EXPECT_EQ(l.SetupFlags & 1, 1);
    EXPECT_EQ(l.LfeCutOffFreq, 80);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(l.SpeakerOrder[i], i);  // every UserID defaulted
    // Repeated UserIDs give the identity order.
    const std::string repeated = dir.File("rep.gss");
    WriteFile(repeated, "[SurroundSpeakerSettings]\r\nChannels=3\r\n[1]\r\nUserID=2\r\n[2]\r\nUserID=2\r\n[3]\r\nUserID=1\r\n");
    SurroundSetup rep{};
    ASSERT_TRUE(ReadSpeakerSetupFile(&rep, repeated, 0, false));
    EXPECT_EQ(rep.SpeakerOrder[0], 0);
    EXPECT_EQ(rep.SpeakerOrder[1], 1);
    EXPECT_EQ(rep.SpeakerOrder[2], 2);
    // Counts outside 1..6, an unexpected count, text for a number: refused, nothing changes.
    const struct {
        const char* channels;
        int32_t expected;
        bool ok;
    } counts[] = {{"7", 0, false}, {"0", 0, false}, {"4", 6, false}, {"abc", 0, false}, {"2", 2, true}};
    for (const auto& c : counts) {
        SCOPED_TRACE(c.channels);
        const std::string f = dir.File("count.gss");
        WriteFile(f, std::string("[SurroundSpeakerSettings]\r\nChannels=") + c.channels + "\r\n");
        SurroundSetup before = Default51(), s = before;
        EXPECT_EQ(ReadSpeakerSetupFile(&s, f, c.expected, false), c.ok);
        if (!c.ok) EXPECT_EQ(std::memcmp(&s, &before, sizeof s), 0);
    }
    // A missing "Channels" with no expected count reads one channel.
    SurroundSetup one{};
    EXPECT_TRUE(ReadSpeakerSetupFile(&one, dir.File("missing.gss"), 0, false));
    EXPECT_EQ(one.SpeakerCount, 1);
}

TEST(PannerSetupFile, PlaceCodeSectionsOlderLayoutsAndLimits) {
    qortest::ScratchDir dir;
    const std::string sur = dir.File("Setup.sur");
    SetupProject p51;
    SurroundPanInfo saved;
    InitSurroundPanInfo(&saved);
    saved.PannerMode = 3;
    saved.SourceMode = 1;
    saved.PosX[0] = 300;
    saved.PosY[0] = 100;
    saved.FadeLenght = 60;
    for (int i = 0; i < 6; ++i) {
        saved.TrackOffset[i] = 0.5f + 0.1f * i;
        saved.Delay[i][0] = 10.0f * i;
        saved.MatrixVol[i][0] = 0.25f * i;
    }
    saved.ChannelFlags[2] = 1;
    ASSERT_TRUE(WritePannerSetupFile(p51.pi, &saved, sur));
    EXPECT_EQ(plat::os::GetPrivateProfileInt("25756", "ChannelFlags", -1, sur), 0);
    // Read back into the same layout: the same values.
    SurroundPanInfo back;
    InitSurroundPanInfo(&back);
    ReadPannerSetupFile(p51.pi, nullptr, sur, 0, false, &back);
    EXPECT_EQ(back.PannerMode, 3);
    EXPECT_EQ(back.SourceMode, 1);
    EXPECT_EQ(back.PosX[0], 300);
    EXPECT_NEAR(back.PosY[0], 100, 1);  // six decimals of display units, truncated
    EXPECT_EQ(back.FadeLenght, 60);
    for (int i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(back.TrackOffset[i], saved.TrackOffset[i]) << i;
        EXPECT_EQ(back.Delay[i][0], saved.Delay[i][0]) << i;
        EXPECT_FLOAT_EQ(back.MatrixVol[i][0], saved.MatrixVol[i][0]) << i;
    }
    EXPECT_EQ(back.ChannelFlags[2], 1);
    // Read into a quadraphonic layout: speakers map by place code, the rest default.
    SetupProject quad;
    quad.setup.SpeakerCount = 4;
    quad.setup.LfeCount = 0;
    const int32_t places[4] = {0x9C9C, 0x649C, 0x1234, 0x6464};  // LS, L, no such place, R
    for (int i = 0; i < 4; ++i) quad.setup.SpeakerPlace[i] = places[i];
    SurroundPanInfo q;
    InitSurroundPanInfo(&q);
    q.TrackOffset[2] = 7.0f;
    q.Delay[2][0] = 9.0f;
    ReadPannerSetupFile(quad.pi, nullptr, sur, 0, false, &q);
    EXPECT_FLOAT_EQ(q.TrackOffset[0], saved.TrackOffset[2]);
    EXPECT_EQ(q.ChannelFlags[0], 1);
    EXPECT_FLOAT_EQ(q.TrackOffset[1], saved.TrackOffset[0]);
    EXPECT_FLOAT_EQ(q.TrackOffset[2], 1.0f);
    EXPECT_EQ(q.Delay[2][0], 0.0f);
    EXPECT_FLOAT_EQ(q.TrackOffset[3], saved.TrackOffset[1]);
    // A file of an older version: indexed keys, internal units; missing positions give 1.
    const std::string old = dir.File("old.sur");
    WriteFile(old, "[SurroundPan]\r\nVersion=7.1\r\nPannerMode=0\r\nFadeLenght=55\r\nTrackOffset3=0.25\r\n"
                   "Left-Delay1=99999\r\nRight-Delay1=-5\r\nPannerMode=2\r\n");
    SurroundPanInfo o;
    InitSurroundPanInfo(&o);
    ReadPannerSetupFile(p51.pi, nullptr, old, 0, false, &o);
    EXPECT_EQ(o.FadeLenght, 55);
    EXPECT_EQ(o.PosX[0], 1);
    EXPECT_EQ(o.PosY[0], 1);
    EXPECT_FLOAT_EQ(o.TrackOffset[3], 0.25f);
    EXPECT_EQ(o.SourceMode, 5);
    EXPECT_EQ(o.Delay[1][0], 44100.0f);  // delays stay within what the edit fields allow
    EXPECT_EQ(o.Delay[1][1], 0.0f);
    // Out-of-range modes and negative matrix gains.
    const std::string bad = dir.File("bad.sur");
    WriteFile(bad, "[SurroundPan]\r\nVersion=8, 0, 1, 0\r\nPannerMode=3\r\nSourceMode=9\r\n[25756]\r\nMatrixVolL=-1\r\n"
                   "MatrixVolR=0.5\r\n");
    SurroundPanInfo b;
    InitSurroundPanInfo(&b);
    ReadPannerSetupFile(p51.pi, nullptr, bad, 0, false, &b);
    EXPECT_EQ(b.PannerMode, 3);
    EXPECT_EQ(b.SourceMode, 5);
    EXPECT_EQ(b.MatrixVol[0][0], 0.0f);
    EXPECT_EQ(b.MatrixVol[0][1], 0.5f);
    WriteFile(bad, "[SurroundPan]\r\nPannerMode=7\r\n");
    ReadPannerSetupFile(p51.pi, nullptr, bad, 0, false, &b);
    EXPECT_EQ(b.PannerMode, 0);
}

// The stereo panner file: the width, the centre damping in dB (-3 dB is the
// attenuation 9570; below -6 dB the most, 16384, written back as -6.02) and the
// channel flags round trip; the pan position stays out of the file.
TEST(StereoPanFile, RoundTripOfWidthDampingAndFlags) {
    qortest::ScratchDir dir;
    const std::string pan = dir.File("Setup.pan");
    const struct {
        float width;
        int32_t attenuation, flags;
        const char* damping;  // as written
    } table[] = {{0.5f, 9570, 6, "-2.999"}, {-1.0f, 16384, 1, "-6.020600"}, {0.0f, 0, 0, "0.000000"},
                 {0.0f, 0, 100, "0.000000"}};
    for (const auto& c : table) {
        SCOPED_TRACE(c.damping);
        MixChannel written{};
        written.mc_Width = c.width;
        written.mc_PanCentreAttenuation = c.attenuation;
        written.mc_ChannelMode = c.flags;
        written.mc_Pan = 1234;
        ASSERT_TRUE(WriteStereoPanSetupFile(written, pan));
        std::string db;
        plat::os::GetPrivateProfileString("Pan", "PanLaw", "", db, 100, pan);
        EXPECT_EQ(db.rfind(c.damping, 0), 0u) << db;
        SampleInfo track{};
        ReadPannerSetupFile(nullptr, &track, pan, 0, true, nullptr);
        EXPECT_FLOAT_EQ(track.si_MixChannel.mc_Width, c.width);
        EXPECT_EQ(track.si_MixChannel.mc_PanCentreAttenuation, c.attenuation);
        EXPECT_EQ(track.si_MixChannel.mc_ChannelMode, c.flags);
        EXPECT_EQ(track.si_MixChannel.mc_Pan, 0);
    }
}

// Hand-made .pan files: missing keys, text for numbers, values out of range and
// overlong lines give the defaults and limits (a file without flags leaves both
// channels as they are, any stored word is kept as it is); the reader leaves the file
// as it was.
TEST(StereoPanFile, BadValuesGiveDefaultsAndLimits) {
    qortest::ScratchDir dir;
    const std::string pan = dir.File("bad.pan");
    const struct {
        const char* text;
        float width;
        int32_t attenuation, flags;
    } table[] = {
        {"[Pan]\n", 0.0f, 0, 0},  // no flags: both channels as they are
        {"[Pan]\nPanBase=abc\nPanLaw=loud\nPanFlags=x\n", 0.0f, 0, 0},
        {"[Pan]\nPanBase=5\nPanLaw=-7\nPanFlags=100\n", 1.0f, 16384, 100},
        {"[Pan]\nPanBase=-2\nPanLaw=+3\nPanFlags=-1\n", -1.0f, 0, -1},
        {"[Pan]\nPanBase=nan\nPanLaw=inf\nPanFlags=8\n", 0.0f, 0, 8},
        {"[Pan]\nPanLaw=-6\nPanFlags=4\n", 0.0f, 16345, 4},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.text);
        WriteFile(pan, c.text);
        SampleInfo track{};
        track.si_MixChannel.mc_ChannelMode = 3;
        ReadPannerSetupFile(nullptr, &track, pan, 0, true, nullptr);
        EXPECT_FLOAT_EQ(track.si_MixChannel.mc_Width, c.width);
        EXPECT_EQ(track.si_MixChannel.mc_PanCentreAttenuation, c.attenuation);
        EXPECT_EQ(track.si_MixChannel.mc_ChannelMode, c.flags);
        EXPECT_EQ(qortest::ReadWholeFile(pan), c.text);
    }
    const std::string longLine = "[Pan]\nPanBase=0.25" + std::string(5000, '7') + "\nPanFlags=2\n";
    WriteFile(pan, longLine);
    SampleInfo track{};
    ReadPannerSetupFile(nullptr, &track, pan, 0, true, nullptr);
    EXPECT_NEAR(track.si_MixChannel.mc_Width, 0.2577778, 1e-6);
    EXPECT_EQ(track.si_MixChannel.mc_ChannelMode, 2);
    EXPECT_EQ(qortest::ReadWholeFile(pan), longLine);
}

// Panner files with positions and levels that are no number or far beyond any range
// (damaged or hand-made files): positions read as the field's centre or the edge of
// the area a point may be dragged to, levels as their defaults or the float's limit;
// the file keeps its bytes.
TEST(PannerSetupFile, HugeAndNaNValuesReadAsLimitsAndDefaults) {
    qortest::ScratchDir dir;
    const std::string sur = dir.File("bad.sur");
    SetupProject p51;
    constexpr float kFloatMax = 3.4028234663852886e38f;
    const struct {
        const char* values;  // the [SurroundPan] keys after the version
        int32_t x, y;
        float centre, offset0;
    } table[] = {
        {"XSourcePositionStatic=nan\r\nYSourcePositionStatic=-nan\r\nCenterLevel=nan\r\n", 500, 333, 1.0f, 1.0f},
        {"XSourcePositionStatic=1e300\r\nYSourcePositionStatic=-1e300\r\nCenterLevel=1e300\r\n", -1000, 1332, kFloatMax,
         1.0f},
        {"XSourcePositionStatic=-inf\r\nYSourcePositionStatic=inf\r\nCenterLevel=-1e39\r\n", 2000, -666, -kFloatMax, 1.0f},
        {"XSourcePositionStatic=40\r\nYSourcePositionStatic=0\r\nCenterLevel=0.5\r\n", 300, 333, 0.5f, 1.0f},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.values);
        const std::string text = std::string("[SurroundPan]\r\nVersion=8, 0, 1, 0\r\nPannerMode=0\r\n") + c.values +
                                 "[25756]\r\nTrackOffset=nan\r\nLeft-Delay=nan\r\nRight-Delay=1e300\r\n";
        WriteFile(sur, text);
        SurroundPanInfo p;
        InitSurroundPanInfo(&p);
        ReadPannerSetupFile(p51.pi, nullptr, sur, 0, false, &p);
        EXPECT_EQ(p.PosX[0], c.x);
        EXPECT_EQ(p.PosY[0], c.y);
        EXPECT_EQ(p.CenterLevel, c.centre);
        EXPECT_EQ(p.TrackOffset[0], c.offset0);
        EXPECT_EQ(p.Delay[0][0], 0.0f);
        EXPECT_EQ(p.Delay[0][1], 44100.0f);
        EXPECT_EQ(qortest::ReadWholeFile(sur), text);
    }
}
