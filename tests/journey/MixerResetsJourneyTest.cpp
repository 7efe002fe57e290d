// The mixer's level resets driven by X input: "Stereo Reset" and "Mono Reset" in the
// mixer's tail, each confirmed in its question, heard in track bounces.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "journey/JourneyFixture.h"

// The capture helpers of the journey's main step file.

namespace {

// The median ratio of `got` over `src` on one channel of a stereo capture, where the
// mono source is loud enough to tell.
double MixerResetsChannelGain(const std::vector<float>& got, const std::vector<float>& src, int channel) {
    std::vector<double> ratios;
    for (size_t i = 0; i < src.size() && 2 * i + 1 < got.size(); ++i)
        if (std::fabs(src[i]) > 0.1f) ratios.push_back(got[2 * i + channel] / src[i]);
    if (ratios.empty()) return 0;
    std::sort(ratios.begin(), ratios.end());
    return ratios[ratios.size() / 2];
}

// Every sample of both channels within `lsb` 16-bit steps of the reference; the worst
// frame and channel are named.
void MixerResetsExpectWithin(const std::vector<float>& got, const std::vector<float>& want, float lsb,
                             const char* what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    size_t worst = 0;
    for (size_t i = 0; i < got.size(); ++i)
        if (std::fabs(got[i] - want[i]) > std::fabs(got[worst] - want[worst])) worst = i;
    if (got.empty()) return;
    EXPECT_LE(std::fabs(got[worst] - want[worst]) * 32768.0f, lsb)
        << "frame " << worst / 2 << " channel " << worst % 2 << " differs from " << what;
}

// Two mono tracks (a 330 Hz and a 550 Hz sine); Window > Mixer; the tail's "Stereo
// Reset" clicked and its question confirmed with Return: the pair is panned hard left
// and right and linked (the strips are seen to change), so the first strip's fader
// dragged down lowers both tracks alike. Tools > Track Bouncing then holds the first
// track on the left and the second on the right at one gain, sample for sample as sox
// mixes them. "Mono Reset", confirmed the same way, centres both tracks at 0 dB: the
// second bounce is sox's sum of the two sources on both sides.
TEST_F(Journey, TheMixersStereoAndMonoResetsPanTheTracksAndLinkTheirFaders) {
    MixerStep step;
    ASSERT_NO_FATAL_FAILURE(StartWithTwoTrackMixer(step, "resets.edl"));
    const std::string a = dir_.File("a.wav"), b = dir_.File("b.wav");  // the two tracks' sources
    auto& app = step.app;
    const std::string& frame = step.frame;
    const journey::Rect m = step.m;
    // The tail section lies right of the head (40), the one column of the two tracks'
    // strips (60 each) and the master (120); its reset buttons span 5..80, "Stereo
    // Reset" from y 362, "Mono Reset" from 464.
    const int resetX = m.x + 40 + 2 * 60 + 120 + 42;
    const auto reset = [&](int y) {
        x_.Click(resetX, m.y + y + 9);
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        x_.Key("Return");  // the question's default button confirms
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
    };
    const journey::Screen before = GrabScreen();
    reset(362);
    const journey::Screen stereo = GrabScreen();
    // The two strips' pan knobs turned to the sides and the second's link lit.
    EXPECT_GT(stereo.CountDifferences(before, m.x + 40, m.y, m.x + 160, m.y + 502), 50)
        << "Stereo Reset changed nothing on the strips\n" << app->Log();
    DragFirstFader(m);
    // Back to the main window: focused, and a click on its status bar, so its menu
    // keys reach it after the mixer's question.
    const journey::Rect fr = journey::WindowRect(x_, frame);
    const auto toFrame = [&] {
        x_.Xdo({"windowfocus", "--sync", frame});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        x_.Click(fr.x + 600, fr.y + fr.h - 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    };
    toFrame();
    const std::string first = dir_.File("stereo.wav"), second = dir_.File("mono.wav");
    ASSERT_NO_FATAL_FAILURE(TrackBounce(first, *app));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    reset(464);
    toFrame();
    // The bounce opened its file in a wave window over the project's: the project's
    // caption, left of the mixer, brings the project's window back to the front.
    x_.Click(fr.x + 41, fr.y + 93);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_NO_FATAL_FAILURE(TrackBounce(second, *app));
    ASSERT_TRUE(app->Running()) << app->Log();
    app->Kill();

    const std::vector<float> sa = Samples(a), sb = Samples(b), got = Samples(first);
    ASSERT_EQ(got.size(), 2 * sa.size());
    const double left = MixerResetsChannelGain(got, sa, 0), right = MixerResetsChannelGain(got, sb, 1);
    // Hard left at 0 dB is unity; the dragged fader lowered it.
    EXPECT_GT(left, 0.01) << "the first track is not on the left";
    EXPECT_LT(left, 0.9) << "the dragged fader did not lower the first track";
    EXPECT_NEAR(left, right, 1e-3) << "the dragged fader did not move its linked partner";
    const std::string ref = dir_.File("ref_stereo.wav");
    char remix[80];
    std::snprintf(remix, sizeof remix, " remix 1v%.6f 2v%.6f", left, right);
    Sox("-D -M " + a + " " + b + " " + ref + remix);
    MixerResetsExpectWithin(got, Samples(ref), 2.0f, "the first track left and the second right");
    const std::string sum = dir_.File("ref_mono.wav");
    Sox("-D -M " + a + " " + b + " " + sum + " remix -m 1,2 1,2");
    MixerResetsExpectWithin(Samples(second), Samples(sum), 2.0f, "both tracks centred at 0 dB");
}

}  // namespace
