// Linked surround channels share their echo. A 5.1 bus is given its echo through the
// echo dialog: the dialog's surround strip moves it to the left speaker's channel,
// a Ctrl click links the bus's third channel to it, and a 100 ms echo is typed. Both
// channels then hold the same echo (the unlinked ones none); the saved project, played
// by the program to an eight-channel file device, carries on the card channels of the
// two linked speakers the bus's input plus its delayed copy at wet x level, and on
// every other channel the input alone (the sound-field law's gain of a mono source).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/SurroundFieldLaw.h"
#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/wiring/EngineWiring.h"
#include "audio/devices/OutputDevices.h"
#include "audio/render/BusRouting.h"
#include "engine/Lists.h"
#include "engine/Startup.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "engine/samples/Samples.h"
#include "engine/signal/Surround.h"
#include "fxdialogs/SurroundFXSubForm.h"
#include "fxdialogs/echo/EchoDialog.h"
#include "fxdialogs/echo/EchoEngine.h"
#include "platform/os/files/Path.h"
#include "platform/win/controls/Controls.h"
#include "storage/AudioFileHooks.h"
#include "storage/open/OpenAudio.h"

int SetTrackChannels(SampleInfo* track, int32_t count);

namespace {

namespace pw = plat::win;

using qortest::FieldGain;
using qortest::kCardChannel;
using qortest::kSpeakerX;
using qortest::kSpeakerY;

struct SurroundLinkedEcho : StartedAppFixture {
    std::string Path(const std::string& name) const { return dir.File(name); }
    void Type(pw::HWND dlg, int id, const std::string& text) {
        pw::HWND edit = pw::GetDlgItem(dlg, id);
        ASSERT_NE(edit, nullptr) << id;
        h.Click(h.Centre(edit));
        h.Pump();
        pw::SendMessage(edit, pw::EM_SETSEL, 0, -1);
        h.Text(text);
        h.Key(pw::VK_TAB);
        h.Pump();
    }
    void Press(pw::HWND parent, int id, uint32_t mods = pw::Harness::kNone) {
        h.Click(h.Centre(pw::GetDlgItem(parent, id)), 0, mods);
        h.Pump();
        h.Advance(600);
    }
};

TEST_F(SurroundLinkedEcho, TheStripsLinkGivesTheLinkedChannelTheLeftOnesEcho) {
    constexpr double kX = 400, kY = 250;
    ASSERT_TRUE(qortest::Sox("-n -r 44100 -c 2 -b 16 " + qortest::Quote(Path("a.wav")) + " synth 0.3 sine 441 vol 0.4"));
    const std::string folder = plat::os::ToWindowsPath(dir.Path());
    ProjektRequest r = qortest::VirtualProjectRequest("song.VIP", 2, 10000, 44100, folder.c_str());
    r.pr_VisibleTracks = 2;
    r.pr_Sample.sr_Flags |= SF_STEREO;
    ProjektInfo* v = CreateProjekt(&r);
    ASSERT_NE(v, nullptr);
    v->pi_RangeInfo.ri_Left = 0;
    v->pi_RangeInfo.ri_StartChannel = 0;
    ASSERT_NE(OpenWaveProjekt(plat::os::ToWindowsPath(Path("a.wav")).c_str(), nullptr, OPEN_HD, 1, nullptr, v, nullptr, 1),
              nullptr);
    v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = 0;
    v->pi_Length = 22050;
    v->pi_OutputMode = 2;
    SampleInfo* track = HeadOf<SampleInfo>(&v->pi_TrackList);
    ASSERT_NE(track, nullptr);
    SampleInfo* bus = NextOf(track);
    ASSERT_NE(bus, nullptr);
    bus->si_BusFlags = kRouteBus | 0x800u;
    ASSERT_EQ(SetTrackChannels(bus, 6), 1);
    track->si_BusFlags |= kRouteToBus;
    track->si_OutputTarget = 1;
    SurroundPanInfo* sp = GetTrackSurroundPan(track);
    sp->PosX[0] = kX;
    sp->PosY[0] = kY;
    sp->PannerMode = 0;
    sp->SourceMode = 0;
    sp->LfeOn = 0;
    sp->FadeOffset = 1.0f;
    sp->FadeCurvePara = 68.0f;
    sp->FadeLenght = 40;
    sp->CenterLevel = 1.0f;
    // The bus strip's delay switched on, as its right click does before the dialog opens.
    bus->si_MixChannel.mc_Flags |= 0x800000u;

    bool stripFound = false;
    h.AnswerModalWith([&](pw::HWND dlg) {
        pw::HWND form = nullptr;
        for (pw::HWND c = pw::GetWindow(dlg, pw::GW_CHILD); c; c = pw::GetWindow(c, pw::GW_HWNDNEXT))
            if (pw::GetDlgItem(c, kSfTopFirst)) form = c;
        stripFound = form != nullptr;
        if (form) {
            Press(form, kSfTopFirst + 0);                         // L alone
            Press(form, kSfTopFirst + 4, pw::Harness::kCtrl);     // entry 2 joins L's group
        }
        if (pw::IsDlgButtonChecked(dlg, 303) == 1) Press(dlg, 303);
        if (pw::IsDlgButtonChecked(dlg, 304) == 1) Press(dlg, 304);
        Press(dlg, 429);
        Type(dlg, 4025, "100");
        Type(dlg, 566, "80");
        Type(dlg, 569, "50");
        Type(dlg, 570, "100");
        Press(dlg, pw::IDOK);
    });
    EXPECT_EQ(RunChannelEchoDialog(v, bus, 1, 0), 1);
    EXPECT_EQ(h.UnansweredModals(), 0);
    ASSERT_TRUE(stripFound) << "a track with further channels gets the surround strip";
    ChannelGroupLayout* table = GetTrackSurroundChannels(bus, 0);
    ASSERT_NE(table, nullptr);
    // The strip's buttons L, R, Ls, Rs, C, LFE stand for the table entries 0, 1, 4, 5, 2, 3
    // (the speakers' output order): its fifth button is entry 2, further channel 3.
    EXPECT_EQ(table->entries[0].group, table->entries[2].group);
    EXPECT_NE(table->entries[0].group, table->entries[1].group);
    for (int n = 1; n <= 6; ++n) {
        const MixChannel* mc = GetTrackChannel(v, bus, n);
        ASSERT_NE(mc, nullptr) << n;
        const bool linked = n == 1 || n == 3;
        EXPECT_EQ((mc->mc_Flags & 0x800000u) != 0, linked) << "echo switch of channel " << n;
        if (!linked) continue;
        const DelayRecord& d = mc->mc_Delay;
        EXPECT_EQ(d.dr_Mode, 0) << n;
        EXPECT_EQ(d.dr_Delay, 100.0f) << n;
        EXPECT_EQ(d.dr_Word2, 26214) << n;   // trunc(80 x 327.67 + 0.5)
        EXPECT_EQ(d.dr_Level1, 16384) << n;  // wet 50 %
        EXPECT_EQ(d.dr_Level2, 32767) << n;
    }
    ASSERT_EQ(GetAudioFileHooks().saveProjektFile(v, (folder + "song.VIP").c_str()), 1);

    qortest::WriteTextFile(Path("Q.ini"), "[Factors]\nFlags4=278528\n");
    const std::string cmd = "cd " + qortest::Quote(dir.Path()) + " && TMPDIR=" + qortest::Quote(dir.Path()) +
                            " QOR_AUDIO=" + qortest::Quote("file:" + Path("played.wav")) +
                            " ASAN_OPTIONS=detect_leaks=0 timeout 120 " +
                            qortest::Quote(std::string(QOR_BINARY_DIR) + "/Qor8_E") +
                            " --display=headless --settings=" + qortest::Quote(Path("Q.ini")) + " " +
                            qortest::Quote(Path("song.VIP")) + " > program.log 2>&1; echo $?";
    ASSERT_EQ(qortest::Shell(cmd), "0\n") << qortest::ReadWholeFile(Path("program.log"));
    const qortest::WavData played = qortest::ReadWav(Path("played.wav"));
    const qortest::WavData src = qortest::ReadWav(Path("a.wav"));
    ASSERT_EQ(played.channels, 8);
    ASSERT_GE(played.frames, src.frames);
    // The echo one delay line back: a 100 ms line holds trunc(44100 x 0.2) values, half
    // of them frames, and the echo comes back one frame before its end.
    const int64_t delay = static_cast<int64_t>(44100 * 100 * 2 * 0.001f) / 2 - 1;
    const double wet = 16384 / 32767.0, level = 26214 / 32767.0;
    for (int s = 0; s < 5; ++s) {
        const int ch = kCardChannel[s];
        const double g = FieldGain(kX, kY, s);
        // Further channel n plays speaker n - 1: the linked channels 1 and 3 are L and Ls.
        const bool echoed = s == 0 || s == 2;
        auto input = [&](int64_t f) { return f >= 0 && f < src.frames ? g * 0.5 * (src.At(f, 0) + src.At(f, 1)) : 0.0; };
        double worst = 0, echoPeak = 0;
        int64_t at = -1;
        for (int64_t f = qortest::kStartFadeFrames; f < played.frames; ++f) {
            const double echo = echoed ? wet * level * input(f - delay) : 0.0;
            echoPeak = std::max(echoPeak, std::fabs(echo));
            const double e = std::fabs(played.At(f, ch) - (input(f) + echo));
            if (e > worst) worst = e, at = f;
        }
        EXPECT_LT(worst, qortest::kMixTolerance) << "speaker " << s << " on card channel " << ch << " at frame " << at;
        if (echoed) EXPECT_GT(echoPeak, 0.05) << "speaker " << s << " hears an echo";
        // Left, centre and left surround hear the source, the right-hand speakers are too far.
        EXPECT_EQ(g > 0.05, s == 0 || s == 2 || s == 4) << "speaker " << s << " (gain " << g << ")";
    }
}

}  // namespace

namespace {

// The preparation with a track: further channels of the prepared channel's link value
// take a copy of its echo (keeping their own delay line) and its echo switch, and of
// its hall; other link values and the track's own channel propagate nothing.
struct SurroundLinkPreparation : ::testing::Test {
    void SetUp() override {
        InstallEngineServices();
        ASSERT_EQ(InitEngine(), 1);
        ProjektRequest r = qortest::VirtualProjectRequest("link.VIP", 1, 10000, 44100, "C:\\");
        v = CreateProjekt(&r);
        ASSERT_NE(v, nullptr);
        track = HeadOf<SampleInfo>(&v->pi_TrackList);
        ASSERT_NE(track, nullptr);
        ASSERT_EQ(SetTrackChannels(track, 3), 1);
    }
    void TearDown() override {
        if (v) DeleteProjekt(v);
        CloseAllProjekts(0);
        ExitEngine();
    }
    ProjektInfo* v = nullptr;
    SampleInfo* track = nullptr;
};

TEST_F(SurroundLinkPreparation, OnlyChannelsOfTheSameLinkValueTakeTheSettings) {
    ChannelGroupLayout* table = GetTrackSurroundChannels(track, 1);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->count, 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(table->entries[i].group, i) << "a new table links nothing";
    table->entries[1].group = 0;  // channels 1 and 2 linked, 3 alone
    LinkedChannelEcho all[kMaxLinkedChannels];
    ASSERT_EQ(FurtherChannelEchoes(track, all, kMaxLinkedChannels), 3);
    GetTrackChannel(v, track, 1)->mc_Flags |= kLinkedEchoSwitch;
    // Channel 2's own line is of another size: it is made anew; channel 3 keeps its settings.
    const EchoSettings third = *all[2].echo;
    struct Step {
        const char* what;
        EchoSettings* source;
        bool propagates;
    } steps[] = {
        {"the first further channel", all[0].echo, true},
        {"the track's own channel", nullptr, false},
    };
    EchoSettings own{};
    InitEchoSettings(&own);
    for (const Step& s : steps) {
        EchoSettings* src = s.source ? s.source : &own;
        const EchoSettings before = *all[1].echo;
        src->delay = s.source ? 50.0f : 700.0f;
        src->mode = 0;
        src->wet = 12000;
        src->dry = 20000;
        src->flags = 0x1 | 0x2;
        PrepareEchoBuffer(src, 0.5f, 0, track);
        const EchoSettings& linked = *all[1].echo;
        if (s.propagates) {
            EXPECT_EQ(linked.delay, 50.0f) << s.what;
            EXPECT_EQ(linked.mode, 0) << s.what;
            EXPECT_EQ(linked.level, 16384) << s.what;  // trunc(0.5 x 32767 + 0.5)
            EXPECT_EQ(linked.wet, 12000) << s.what;
            EXPECT_EQ(linked.dry, 20000) << s.what;
            EXPECT_EQ(linked.flags, 0x2) << s.what << ": the edited mark stays the source's";
            EXPECT_NE(linked.buffer, nullptr) << s.what;
            EXPECT_NE(linked.buffer, src->buffer) << s.what;
            EXPECT_TRUE(GetTrackChannel(v, track, 2)->mc_Flags & kLinkedEchoSwitch) << s.what;
            const DelayRecord& d = GetTrackChannel(v, track, 2)->mc_Delay;
            EXPECT_EQ(d.dr_Delay, 50.0f) << s.what << ": the copy is stored with the channel";
            EXPECT_EQ(d.dr_Word2, 16384) << s.what;
        } else {
            EXPECT_EQ(linked.delay, before.delay) << s.what;
            EXPECT_EQ(linked.wet, before.wet) << s.what;
            EXPECT_EQ(linked.buffer, before.buffer) << s.what;
        }
        EXPECT_EQ(all[2].echo->delay, third.delay) << s.what;
        EXPECT_EQ(all[2].echo->wet, third.wet) << s.what;
        EXPECT_FALSE(GetTrackChannel(v, track, 3)->mc_Flags & kLinkedEchoSwitch) << s.what;
    }
    FreeEcho(&own, nullptr);
    // The hall: a copy of the design, in the linked channel's own memory.
    all[0].echo->mode = 4;
    all[0].hall->roomSize = 30.0f;
    all[0].hall->reverbTime = 800.0f;
    all[0].hall->damping = 0.5f;
    PrepareHall(all[0].hall, 0, track);
    const HallState& a = *all[0].hall;
    const HallState& b = *all[1].hall;
    ASSERT_NE(a.buffer, nullptr);
    ASSERT_NE(b.buffer, nullptr);
    EXPECT_NE(a.buffer, b.buffer);
    EXPECT_EQ(b.totalLength, a.totalLength);
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(b.delayLengths[k], a.delayLengths[k]) << k;
        EXPECT_FLOAT_EQ(b.combGains[k], a.combGains[k]) << k;
    }
    // trunc((p / 37 + 1) x 30 ms at 44100 Hz) for the first comb and 0.7 of it for the all-passes.
    EXPECT_EQ(a.delayLengths[0], 1323);
    EXPECT_EQ(a.delayLengths[12], static_cast<int32_t>(0.7 * 30.0 * 0.001 * 44100));
    EXPECT_FLOAT_EQ(b.damping, 0.5f);
    EXPECT_NE(all[2].hall->roomSize, 30.0f) << "an unlinked channel keeps its hall";
}

}  // namespace
