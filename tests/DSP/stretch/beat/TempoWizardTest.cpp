// The tempo wizard's analysis: the automatic analysis of a sox click track finds
// its tempo and first beat and offers the tempo's multiples that trackers support;
// the second pass plays the chosen alternative's beats as clicks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "DSP/stretch/beat/BeatAnalysis.h"
#include "DSP/stretch/beat/BeatAnalysisArea.h"
#include "DSP/stretch/beat/BeatClicks.h"
#include "DSP/stretch/beat/BeatMarkers.h"
#include "DSP/stretch/beat/BeatTrackers.h"
#include "DSP/pitch/PitchMarks.h"
#include "DSP/stretch/TSPSEngine.h"
#include "DSP/stretch/beat/TempoEstimation.h"
#include "DSP/stretch/beat/TempoWizardAnalysis.h"
#include "DSP/stretch/beat/BeatTestSupport.h"
#include "EndToEndSupport.h"
#include "audio/devices/AudioUnits.h"
#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/samples/PageCache.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "engine/Records.h"
#include "platform/os/files/Path.h"
#include "storage/AudioFileHooks.h"
#include "storage/open/OpenAudio.h"

namespace {

using beattest::kBeat;

class TempoWizardAnalysis : public ::testing::Test {
protected:
    void SetUp() override {
        beattest::StartEngine([](const std::string&) { return 1; });
        TempoWizard() = TempoWizardShared{};
    }
    void TearDown() override {
        TempoWizard() = TempoWizardShared{};
        beattest::StopEngine();
    }
    ProjektInfo* ClickTrack(const std::string& name, int beats, double period, int channels = 2) {
        return beattest::ClickTrack(dir, name, beats, period, channels);
    }
    qortest::ScratchDir dir;
};

// The beat and tempo analysis of the whole click track: status 0, 120.0 BPM, the
// first beat on the first click; the chosen alternative is the 120 slot and every
// slot is one of the tempo's multiples with its supporting trackers.
TEST_F(TempoWizardAnalysis, TheAutomaticAnalysisOfAClickTrackFinds120AndTheFirstClick) {
    for (int channels : {2, 1}) {
        SCOPED_TRACE(channels);
        ProjektInfo* pi = ClickTrack("auto" + std::to_string(channels) + ".wav", 120, 0.5, channels);
        ASSERT_NE(pi, nullptr);
        pi->pi_RangeInfo.ri_Left = 1000;
        pi->pi_RangeInfo.ri_Right = 5000;
        WizardTempoResult r;
        ASSERT_TRUE(RunWizardAutoAnalysis(pi, r));
        EXPECT_EQ(r.status, 0);
        EXPECT_NEAR(r.tempo, 120.0f, 0.05f);
        EXPECT_EQ(r.tempoCopy, r.tempo);
        EXPECT_LT(std::abs(r.start), 1000);
        // The project's marked range is given back.
        EXPECT_EQ(pi->pi_RangeInfo.ri_Left, 1000);
        EXPECT_EQ(pi->pi_RangeInfo.ri_Right, 5000);
        const TempoWizardShared& w = TempoWizard();
        ASSERT_GT(w.alternativeCount, 0);
        EXPECT_EQ(r.chosenAlternative, w.chosenAlternative);
        const TempoAlternative& chosen = w.alternatives[w.chosenAlternative];
        EXPECT_EQ(chosen.tempo, r.tempo);
        ASSERT_GE(chosen.selected, 0);
        EXPECT_EQ(chosen.entries[chosen.selected].alignedStart, r.start);
        // The multiples of the detected tempo: 40, 60, 80, 48, 90, 96, 102, 120, 150,
        // 160, 180, 240, 300, 320 at 120.
        std::vector<float> multiples;
        for (double f : {1 / 3.0, 0.5, 2 / 3.0, 0.4, 0.75, 0.8, 0.85, 1.0, 1.25, 4 / 3.0, 1.5, 2.0, 2.5, 8 / 3.0})
            multiples.push_back(static_cast<float>(r.tempo * f));
        size_t order = 0;
        for (int32_t k = 0; k < w.alternativeCount; ++k) {
            const TempoAlternative& s = w.alternatives[k];
            auto at = std::find_if(multiples.begin(), multiples.end(), [&](float m) { return std::fabs(m - s.tempo) < 0.001f * m; });
            ASSERT_NE(at, multiples.end()) << s.tempo;
            EXPECT_GE(static_cast<size_t>(at - multiples.begin()), order) << "slots keep the order of the multiples";
            order = static_cast<size_t>(at - multiples.begin());
            for (const AlternativeEntry& e : s.entries)
                if (e.score > 0.0f) EXPECT_LT(std::fabs(e.tempo - s.tempo), 2.0f) << s.tempo;
        }
        DeleteProjekt(pi);
    }
}

// Nothing found: a silent project gives status 2 and 120 BPM.
TEST_F(TempoWizardAnalysis, SilenceGivesStatus2And120) {
    const std::string path = dir.File("silence.wav");
    ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 16 " + qortest::Quote(path) + " trim 0 10"));
    ProjektInfo* pi =
        OpenWaveProjekt(plat::os::ToWindowsPath(path).c_str(), nullptr, OPEN_AUDIO, 1, nullptr, nullptr, nullptr, 0);
    ASSERT_NE(pi, nullptr);
    WizardTempoResult r;
    ASSERT_TRUE(RunWizardAutoAnalysis(pi, r));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.tempo, 120.0f);
    EXPECT_EQ(TempoWizard().alternativeCount, 0);
}

// The alternatives of a detected 120 from trackers placed at chosen tempos: each
// multiple only with a tracker within 2 BPM; a second and third tempo get a slot
// of their own only where no slot covers them (or their double or half).
TEST_F(TempoWizardAnalysis, AlternativesAreTheSupportedMultiplesAndUncoveredTempos) {
    struct Case {
        const char* name;
        std::vector<float> trackers;
        float second, third;
        std::vector<float> slots;
    };
    const Case cases[] = {
        {"all multiples", {40, 60, 80, 48, 90, 96, 102, 120, 150, 160, 180, 240, 300, 320}, 0, 0,
         {40, 60, 80, 48, 90, 96, 102, 120, 150, 160, 180, 240, 300, 320}},
        {"only supported ones", {60, 119.5f, 241.5f}, 0, 0, {60, 120, 240}},
        {"a tracker 2 BPM away supports nothing", {62, 120}, 0, 0, {120}},
        {"119 is covered by 120, its half by 60 and its double by 240", {60, 119, 120, 240}, 119, 0, {60, 120, 240}},
        {"61 is covered by 60", {60, 61, 120}, 61, 0, {60, 120}},
        {"an uncovered third tempo takes the next slot", {60, 100, 120}, 0, 100, {60, 120, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        static BeatAnalysisArea a;
        a = BeatAnalysisArea{};
        TempoWizard() = TempoWizardShared{};
        int32_t i = 0;
        for (float t : c.trackers) {
            BeatTracker& k = a.trackers[i];
            k.active = 1;
            k.index = i;
            k.startTempo = k.currentTempo = t;
            k.startPosition = 1000 + i;
            k.score = 100.0f;
            k.phaseBin = 1;
            ++i;
        }
        BuildTempoAlternatives(a, 120.0f, 0.0f, 0.0f, 0, c.second, c.third, 100.0f, -999);
        std::vector<float> got;
        for (int32_t k = 0; k < TempoWizard().alternativeCount; ++k) got.push_back(TempoWizard().alternatives[k].tempo);
        ASSERT_EQ(got.size(), c.slots.size());
        for (size_t k = 0; k < got.size(); ++k) EXPECT_NEAR(got[k], c.slots[k], 0.01f);
    }
    // A weak tracker (score not above a fifth of the reference) supports nothing.
    static BeatAnalysisArea weak;
    weak = BeatAnalysisArea{};
    weak.trackers[0].active = 1;
    weak.trackers[0].currentTempo = 60.0f;
    weak.trackers[0].score = 4.0f;
    TempoAlternative slot;
    EXPECT_EQ(EvaluateAlternative(weak, 60.0f, 0, 0, 0, slot, 20.0f, -999), 0.0f);
    weak.trackers[0].score = 4.1f;
    EXPECT_EQ(EvaluateAlternative(weak, 60.0f, 0, 0, 0, slot, 20.0f, -999), 60.0f);
}

// More supporting trackers than a slot's 20 entries: the entries stop at 20 and
// the slot's tempo and selection stay intact.
TEST_F(TempoWizardAnalysis, ASlotHoldsAtMostTwentyEntries) {
    static BeatAnalysisArea a;
    a = BeatAnalysisArea{};
    for (int32_t i = 0; i < 25; ++i) {
        BeatTracker& k = a.trackers[i];
        k.active = 1;
        k.index = i;
        k.currentTempo = 120.0f + 0.01f * i;
        k.startPosition = 5000 * (i + 1);
        k.score = 10.0f + i;
        k.phaseBin = 3;
    }
    static TempoAlternative slot;
    slot = TempoAlternative{};
    slot.tempo = 120.0f;
    EXPECT_NEAR(EvaluateAlternative(a, 120.0f, -1, -1, -1, slot, 10.0f, -999), 120.19f, 0.001f);
    EXPECT_EQ(slot.tempo, 120.0f);
    EXPECT_EQ(slot.selected, 19);  // the strongest of the 20 taken
    EXPECT_EQ(slot.entries[19].trackerIndex, 19);
    EXPECT_EQ(slot.entries[19].phaseBin, 1);
    EXPECT_EQ(slot.second, 18);
    EXPECT_EQ(slot.entries[18].phaseBin, 2);
    EXPECT_EQ(slot.entries[18].position24, slot.entries[19].position24 + 2000);
}

}  // namespace

namespace {

// The 16-bit values of a WAV (all channels interleaved).
std::vector<int16_t> WavValues(const std::string& wav) {
    const std::string raw = qortest::Shell("sox '" + wav + "' -t raw -b 16 -e signed -");
    std::vector<int16_t> v(raw.size() / 2);
    std::memcpy(v.data(), raw.data(), v.size() * 2);
    return v;
}

// Plays `blocks` buffers of a kind-40 unit over the project through the playback
// block entry; answers the interleaved stereo output.
std::vector<int16_t> PlayAnalysed(ProjektInfo* pi, int32_t frames, int blocks,
                                  const std::function<void(int)>& afterBlock = nullptr) {
    SetPlaybackAnalysisStart(0);
    std::vector<int16_t> buffers[2] = {std::vector<int16_t>(2 * frames), std::vector<int16_t>(2 * frames)};
    AudioOutUnit u{};
    u.pu_Project = pi;
    u.pu_BufferCount = 2;
    u.pu_BufferBytes = 4 * frames;
    u.pu_Frames = frames;
    u.pu_Data[0] = reinterpret_cast<uint8_t*>(buffers[0].data());
    u.pu_Data[1] = reinterpret_cast<uint8_t*>(buffers[1].data());
    std::vector<int16_t> out;
    for (int b = 0; b < blocks; ++b) {
        u.pu_NextSlot = (b + 1) % 2;
        EXPECT_EQ(AnalysePlaybackBlock(&u), 1);
        if (afterBlock) afterBlock(b);
        const auto& buf = buffers[u.pu_CurrentBuffer];
        out.insert(out.end(), buf.begin(), buf.end());
    }
    EXPECT_EQ(u.pu_PlayPosition, frames * blocks);
    return out;
}

// How much of a 1000 Hz and of a 500 Hz sine the 250 frames from `at` hold (left).
void ClickTones(const std::vector<int16_t>& out, int32_t at, double* k1000, double* k500) {
    double s1 = 0, c1 = 0, s5 = 0, c5 = 0;
    for (int32_t i = 0; i < kClickLength; ++i) {
        const double v = out[2 * static_cast<size_t>(at + i)];
        s1 += v * std::sin(2 * M_PI * 1000 * i / 44100.0), c1 += v * std::cos(2 * M_PI * 1000 * i / 44100.0);
        s5 += v * std::sin(2 * M_PI * 500 * i / 44100.0), c5 += v * std::cos(2 * M_PI * 500 * i / 44100.0);
    }
    *k1000 = std::hypot(s1, c1);
    *k500 = std::hypot(s5, c5);
}

// The second pass over the click track with the 120 BPM alternative chosen: with
// the music muted only the clicks are heard, one on every beat of the track
// (within 1000 frames), the bar's first a 1000 Hz click and the others 500 Hz; a
// mono source is written to both channels alike.
TEST_F(TempoWizardAnalysis, ThePlaybackPassClicksTheChosenTempoOnTheBeats) {
    for (int channels : {2, 1}) {
        SCOPED_TRACE(channels);
        TempoWizard() = TempoWizardShared{};
        ProjektInfo* pi = ClickTrack("play" + std::to_string(channels) + ".wav", 120, 0.5, channels);
        ASSERT_NE(pi, nullptr);
        WizardTempoResult r;
        ASSERT_TRUE(RunWizardAutoAnalysis(pi, r));
        ASSERT_NEAR(TempoWizard().alternatives[r.chosenAlternative].tempo, 120.0f, 0.05f);
        PrepareGlobalBeatTracking(pi, pi);
        TempoWizard().musicGain = 0.0f;
        constexpr int32_t kFrames = 16000;
        const std::vector<int16_t> out = PlayAnalysed(pi, kFrames, 166);
        // The clicks follow the block tracker started for the chosen slot's selected entry.
        EXPECT_EQ(GlobalAnalysis().selectedTracker, 81 + r.chosenAlternative);
        for (size_t f = 0; f < out.size() / 2; ++f) ASSERT_EQ(out[2 * f], out[2 * f + 1]) << f;
        // Click starts: the first of a run of values after silence, up to half a
        // beat after the last click (beyond the music the tracker goes on).
        std::vector<int32_t> clicks;
        for (int32_t f = 1; f < 119 * kBeat + kBeat / 2; ++f)
            if (out[2 * static_cast<size_t>(f)] != 0 && (clicks.empty() || f - clicks.back() > 300))
                clicks.push_back(f - 1);
        ASSERT_EQ(clicks.size(), 120u);
        for (int32_t k = 0; k < 120; ++k) {
            EXPECT_LT(std::abs(clicks[static_cast<size_t>(k)] - k * kBeat), 1000) << "beat " << k;
            double k1000 = 0, k500 = 0;
            ClickTones(out, clicks[static_cast<size_t>(k)], &k1000, &k500);
            if (k % 4 == 0) EXPECT_GT(k1000, 4 * k500) << "beat " << k << " is the bar's first";
            else EXPECT_GT(k500, 4 * k1000) << "beat " << k;
        }
        // The wizard's played-beat lists hold the clicks heard, accented every fourth.
        const TempoWizardShared& w = TempoWizard();
        ASSERT_GE(w.playedPositions.size(), 120u);
        for (size_t k = 0; k < 120; ++k) EXPECT_EQ(w.playedKinds[k], k % 4 == 0 ? 3 : 2);
        DeleteProjekt(pi);
    }
}

// Without clicks the source is heard as it is, the music gain applied, and every
// value beyond the 16-bit range clipped: 20000 twice is 32767, -20000 twice -32768.
TEST_F(TempoWizardAnalysis, ThePlaybackPassWritesTheSourceClippedTo16Bits) {
    struct Case {
        const char* name;
        int channels;
        float gain;
    };
    for (const Case& c : {Case{"stereo", 2, 1.0f}, Case{"stereo doubled", 2, 2.0f}, Case{"mono doubled", 1, 2.0f}}) {
        SCOPED_TRACE(c.name);
        TempoWizard() = TempoWizardShared{};
        const std::string path = dir.File(std::string(c.name) + ".wav");
        ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c " + std::to_string(c.channels) + " -b 16 " + qortest::Quote(path) +
                                 " synth 3 square 100 sine 330 vol 0.61035"));
        ProjektInfo* pi = OpenWaveProjekt(plat::os::ToWindowsPath(path).c_str(), nullptr, OPEN_AUDIO, 1, nullptr,
                                          nullptr, nullptr, 0);
        ASSERT_NE(pi, nullptr);
        TempoWizard().result.tempo = 120.0f;
        TempoWizard().clickMute = 1;
        TempoWizard().musicGain = c.gain;
        PrepareGlobalBeatTracking(pi, pi);
        const std::vector<int16_t> out = PlayAnalysed(pi, 4096, 33);
        const std::vector<int16_t> src = WavValues(path);
        const size_t frames = src.size() / static_cast<size_t>(c.channels);
        ASSERT_GE(out.size() / 2, frames);
        bool clipped = false;
        for (size_t f = 0; f < frames; ++f)
            for (int ch = 0; ch < 2; ++ch) {
                const float v = src[f * static_cast<size_t>(c.channels) + (c.channels == 2 ? ch : 0)] * c.gain;
                const int16_t want = static_cast<int16_t>(std::clamp(v, -32768.0f, 32767.0f));
                clipped = clipped || want == 32767 || want == -32768;
                ASSERT_EQ(out[2 * f + static_cast<size_t>(ch)], want) << "frame " << f << " channel " << ch;
            }
        EXPECT_EQ(clipped, c.gain > 1.0f);
        DeleteProjekt(pi);
    }
}

// The tempo passes of the playback pass: the run's first buffer forces one, later
// buffers of 4096 frames wait until more than 60000 frames have been analysed
// since the last; the lock requests of an earlier run are dropped at the start.
TEST_F(TempoWizardAnalysis, ThePlaybackPassEstimatesTheTempoEvery60000Frames) {
    ProjektInfo* pi = ClickTrack("passes.wav", 40, 0.5);
    ASSERT_NE(pi, nullptr);
    TempoWizard().result.tempo = 120.0f;
    TempoWizard().clickMute = 1;
    TempoWizard().updateRequests[0] = TempoWizard().updateRequests[1] = 1;
    PrepareGlobalBeatTracking(pi, pi);
    constexpr int32_t kFrames = 4096;
    std::vector<int32_t> counters;
    PlayAnalysed(pi, kFrames, 60, [&](int b) {
        counters.push_back(GlobalAnalysis().framesSincePass);
        if (b == 0) {
            EXPECT_EQ(TempoWizard().updateRequests[0], 0);
            EXPECT_EQ(TempoWizard().updateRequests[1], 0);
        }
    });
    EXPECT_EQ(counters[0], 0);
    int32_t passes = 0;
    for (size_t b = 1; b < counters.size(); ++b) {
        const int32_t grown = counters[b - 1] + kFrames;
        const int32_t want = grown > 60000 ? 0 : grown;
        passes += want == 0;
        ASSERT_EQ(counters[b], want) << "buffer " << b;
    }
    EXPECT_EQ(passes, 3);  // buffers 15, 30 and 45: 15 x 4096 is the first count above 60000
    DeleteProjekt(pi);
}

// A run that a tap started (the tapped sequence asks for the start of the tapped
// tempo's alternative) keeps that request through its first buffer, once; the
// other request, of an earlier run, goes.
TEST_F(TempoWizardAnalysis, ARunStartedByATapKeepsTheTapsStartRequest) {
    ProjektInfo* pi = ClickTrack("tapped.wav", 8, 0.5);
    ASSERT_NE(pi, nullptr);
    TempoWizard().result.tempo = 120.0f;
    TempoWizard().clickMute = 1;
    TempoWizard().updateRequests[0] = TempoWizard().updateRequests[1] = 1;
    TempoWizard().tapStartsRun = 1;
    PrepareGlobalBeatTracking(pi, pi);
    PlayAnalysed(pi, 4096, 1);
    EXPECT_EQ(TempoWizard().updateRequests[0], 1);
    EXPECT_EQ(TempoWizard().updateRequests[1], 0);
    EXPECT_EQ(TempoWizard().tapStartsRun, 0);
    DeleteProjekt(pi);
}

// The playback pass over a source without onsets: the tempo of every pass is the
// wizard's current tempo, its fallback (0 without one); the detector's range ends at
// the source's length.
TEST_F(TempoWizardAnalysis, ThePlaybackPassFallsBackOnTheWizardsTempoAndEndsAtTheLength) {
    const std::string path = dir.File("quiet.wav");
    ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 16 " + qortest::Quote(path) + " synth 2 sine 200 vol 0.001"));
    for (float wizard : {97.0f, 0.0f}) {
        SCOPED_TRACE(wizard);
        ProjektInfo* pi =
            OpenWaveProjekt(plat::os::ToWindowsPath(path).c_str(), nullptr, OPEN_AUDIO, 1, nullptr, nullptr, nullptr, 0);
        ASSERT_NE(pi, nullptr);
        GlobalAnalysis() = BeatAnalysisArea{};
        TempoWizard() = TempoWizardShared{};
        SetWizardTempo(wizard);
        PrepareGlobalBeatTracking(pi, pi);
        PlayAnalysed(pi, 8192, 40);
        const BeatAnalysisArea& a = GlobalAnalysis();
        EXPECT_EQ(a.tempo.currentTempo, wizard);
        // Windows of 1000 frames up to the length, none beyond.
        EXPECT_EQ(a.detector.windowCount, static_cast<int32_t>(pi->pi_Length * 0.001f));
        DeleteProjekt(pi);
    }
}

// A playback run whose unit starts at 0 counts from the start an earlier run found:
// the first block heard is the source from there.
TEST_F(TempoWizardAnalysis, APlaybackRunFromZeroStartsAtTheFoundStart) {
    ProjektInfo* pi = ClickTrack("found.wav", 20, 0.5);
    ASSERT_NE(pi, nullptr);
    TempoWizard().clickMute = 1;
    PrepareGlobalBeatTracking(pi, pi);
    constexpr int32_t kFound = 3 * kBeat + 100;
    GlobalAnalysis().foundStart = kFound;
    const std::vector<int16_t> out = PlayAnalysed(pi, 4096, 4);
    const std::vector<int16_t> src = WavValues(dir.File("found.wav"));
    for (size_t k = 0; k < out.size(); ++k) ASSERT_EQ(out[k], src[2 * kFound + k]) << k;
    DeleteProjekt(pi);
}

}  // namespace

#include "AudioEffects/core/AudioParameter.h"
#include "AudioEffects/effects/FactoryEffects.h"

namespace {

int g_foregroundPolls = 0;

// The pitch-mark search over 40000 frames of a 220 Hz voice runs 5 blocks of 16000
// and fills the linked effect's "PitchAnalyse" buffer with 24-byte records and
// its entry count; the frequency is 44100 over the marks' distance in frames, so a
// 48 kHz voice of 220 Hz reads 220 x 44100 / 48000.
TEST_F(TempoWizardAnalysis, ThePitchMarkSearchFillsTheLinkedEffectsRecords) {
    for (int rate : {44100, 48000}) {
        SCOPED_TRACE(rate);
        const std::string path = dir.File("voice" + std::to_string(rate) + ".wav");
        ASSERT_TRUE(qortest::Sox("-D -n -r " + std::to_string(rate) + " -c 1 -b 16 " + qortest::Quote(path) +
                                 " synth 1 sine 220 vol 0.5"));
        ProjektInfo* pi = OpenWaveProjekt(plat::os::ToWindowsPath(path).c_str(), nullptr, OPEN_AUDIO, 1, nullptr,
                                          nullptr, nullptr, 0);
        ASSERT_NE(pi, nullptr);
        CNULLEffect shifter;
        ASSERT_EQ(shifter.AddByteBuffer(kPitchAnalyseBuffer, "PitchAnalyse", 12000, nullptr, 0), 0);
        shifter.AddParameter(kPitchNumAnalyseEntries, "PitchNumAnalyseEntries", 0.0f, 1e7f, 0.0f, 0);
        GlobalEngine().linkedEffect = &shifter;
        ProgressHooks saved = GetProgressHooks();
        g_foregroundPolls = 0;
        GetProgressHooks().isForeground = [] {
            ++g_foregroundPolls;
            return false;
        };
        int32_t start = 0, end = 40000;
        SetUpAndAnalyseRange(pi, 0, 1, 1, &start, &end);
        GetProgressHooks() = saved;
        GlobalEngine().linkedEffect = nullptr;
        EXPECT_EQ(g_foregroundPolls, 5);
        const int32_t n = static_cast<int32_t>(shifter.GetParameterValue(kPitchNumAnalyseEntries));
        CAudioParameterBuffer* b = shifter.GetParameterBuffer(kPitchAnalyseBuffer);
        ASSERT_NE(b, nullptr);
        // The 5 blocks read 80000 frames: the voice's periods and the silence after it
        // (the buffer grows past its 500 records when needed).
        EXPECT_GT(n, 200);
        ASSERT_GE(b->GetByteSize(), n * kPitchMarkRecordBytes);
        int32_t previous = -1, near = 0, voice = 0;
        for (int32_t k = 0; k < n; ++k) {
            const uint8_t* at = b->GetData() + k * kPitchMarkRecordBytes;
            int32_t position;
            float frequency, amplitude;
            std::memcpy(&position, at, 4);
            std::memcpy(&frequency, at + 4, 4);
            std::memcpy(&amplitude, at + 16, 4);
            EXPECT_GT(position, previous);
            previous = position;
            // A mark with no distance to the one before has no frequency.
            if (k == 0 && position == 0) EXPECT_EQ(frequency, 0.0f);
            if (position < 2000 || position >= 40000) continue;
            ++voice;
            if (std::fabs(frequency - 220.0f * 44100.0f / static_cast<float>(rate)) < 2.0f) ++near;
            EXPECT_EQ(at[20], 1) << k;  // voiced
            EXPECT_NEAR(amplitude, 0.5f, 0.01f);
        }
        EXPECT_GT(voice, 150);
        EXPECT_GT(near, voice * 9 / 10) << "marks a period of 220 Hz apart, measured at 44100";
        DeleteProjekt(pi);
    }
}

// An offline beat analysis of 40000 frames with blocks of 16000 runs 5 blocks.
TEST_F(TempoWizardAnalysis, AnOfflineRangeOf40000FramesRunsFiveBlocks) {
    ProjektInfo* pi = ClickTrack("five.wav", 4, 0.5);
    ASSERT_NE(pi, nullptr);
    pi->pi_RangeInfo.ri_Left = 0;
    pi->pi_RangeInfo.ri_Right = 40000;
    PrepareGlobalBeatTracking(pi, pi);
    ProgressHooks saved = GetProgressHooks();
    g_foregroundPolls = 0;
    GetProgressHooks().isForeground = [] {
        ++g_foregroundPolls;
        return false;
    };
    AnalyseRangeBeats(pi, pi, 1, 1, nullptr, nullptr);
    GetProgressHooks() = saved;
    EXPECT_EQ(g_foregroundPolls, 5);
}

// The second pass offline: without a start marker it reports status 3; with one,
// the block trackers of the chosen alternative play the track's beats into the
// wizard's played-beat lists.
TEST_F(TempoWizardAnalysis, ApplyingTheTempoFollowsTheChosenAlternative) {
    ProjektInfo* pi = ClickTrack("apply.wav", 60, 0.5);
    ASSERT_NE(pi, nullptr);
    WizardTempoResult r;
    ASSERT_TRUE(RunWizardAutoAnalysis(pi, r));
    ASSERT_EQ(r.startMarker, -999);
    ApplyWizardTempo(pi, r);
    EXPECT_EQ(r.status, 3);
    EXPECT_TRUE(TempoWizard().playedPositions.empty());
    r.startMarker = r.start;
    ApplyWizardTempo(pi, r);
    // Both sub-values of the result reach the pass.
    EXPECT_EQ(GlobalAnalysis().referenceValue, r.sub[0]);
    EXPECT_EQ(GlobalAnalysis().referenceValue2, r.sub[1]);
    const std::vector<int32_t>& played = TempoWizard().playedPositions;
    ASSERT_GE(played.size(), 50u);
    for (size_t k = 0; k < played.size() && played[k] < 59 * kBeat; ++k)
        EXPECT_LT(std::abs(played[k] - static_cast<int32_t>(k) * kBeat), 1000) << k;
}

// Music that begins after four seconds of silence (clicks every 11025 frames from
// 176400 on). Without a start of its own the automatic analysis looks for where
// the music starts (1000 frames before the first of more than eight onsets within
// 120000 frames) and tells the wizard; accepted, both passes count their beats
// from there. Refused, the analysis keeps the whole range; a start the wizard gives
// is fixed and nothing is searched.
int32_t g_toldStart = -1;
int g_toldCount = 0;
bool g_acceptStart = true;

TEST_F(TempoWizardAnalysis, TheStartOfTheMusicIsFoundAndToldToTheWizard) {
    const std::string path = dir.File("intro.wav");
    ASSERT_TRUE(qortest::Sox("-D -n -r 44100 -c 2 -b 16 " + qortest::Quote(path) +
                             " synth 0.01 sine 1000 vol 0.5 pad 0 0.24 repeat 63 pad 4 0"));
    ProjektInfo* pi =
        OpenWaveProjekt(plat::os::ToWindowsPath(path).c_str(), nullptr, OPEN_AUDIO, 1, nullptr, nullptr, nullptr, 0);
    ASSERT_NE(pi, nullptr);
    constexpr int32_t kFirstClick = 176400, kPeriod = 11025;
    struct Hooks {
        bool (*saved)(int32_t) = GetTempoWizardHooks().setAnalysisStart;
        ~Hooks() { GetTempoWizardHooks().setAnalysisStart = saved; }
    } restore;
    GetTempoWizardHooks().setAnalysisStart = [](int32_t pos) {
        g_toldStart = pos;
        ++g_toldCount;
        return g_acceptStart;
    };
    struct Case {
        const char* name;
        int32_t given;         // the wizard's start before the analysis
        bool accept;           // whether the wizard takes the start it is told
        bool told;             // whether it is told one
        int32_t expectedStart;  // the start both passes count from
    } cases[] = {
        {"found and accepted", 0, true, true, kFirstClick - 1000},
        {"found and refused", 0, false, true, 0},
        {"given by the wizard", 100000, true, false, 100000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempoWizard() = TempoWizardShared{};
        TempoWizard().analysisStart = c.given;
        g_toldStart = -1;
        g_toldCount = 0;
        g_acceptStart = c.accept;
        WizardTempoResult r;
        ASSERT_TRUE(RunWizardAutoAnalysis(pi, r));
        EXPECT_EQ(g_toldCount, c.told ? 1 : 0);
        if (c.told) EXPECT_NEAR(g_toldStart, kFirstClick - 1000, 150);
        const int32_t start = TempoWizard().analysisStart;
        EXPECT_NEAR(start, c.expectedStart, 150);
        EXPECT_EQ(r.status, 0);
        // The first beat is on a click (the first one when the analysis began at or
        // near the music), counted from the start.
        const int32_t first = ((r.start + start - kFirstClick) % kPeriod + kPeriod) % kPeriod;
        EXPECT_LT(std::min(first, kPeriod - first), 600) << r.start;
        if (c.given == 0) EXPECT_NEAR(r.start + start, kFirstClick, 600);
        // The second pass plays the clicks' beats, counted from the same start.
        r.startMarker = r.start;
        ApplyWizardTempo(pi, r);
        const std::vector<int32_t>& played = TempoWizard().playedPositions;
        ASSERT_GE(played.size(), 20u);
        for (int32_t p : played) {
            const int32_t off = ((p + start - kFirstClick) % kPeriod + kPeriod) % kPeriod;
            EXPECT_LT(std::min(off, kPeriod - off), 600) << p;
        }
        EXPECT_EQ(GlobalAnalysis().foundStart, 0) << "the start is not kept for other analyses";
    }
}

// Escape during the automatic analysis: it reports the abort and keeps the result.
TEST_F(TempoWizardAnalysis, AnAbortedAutomaticAnalysisReportsFalse) {
    ProjektInfo* pi = ClickTrack("esc.wav", 120, 0.5);
    ASSERT_NE(pi, nullptr);
    AddBeatKindMarker(pi, 777, 4);
    ProgressHooks saved = GetProgressHooks();
    GetProgressHooks().isForeground = [] { return true; };
    // Escape held down for a moment after the run has begun: while the start of the
    // music is searched for, or with the start given, during the analysis itself.
    for (int32_t given : {0, 5000}) {
        SCOPED_TRACE(given);
        TempoWizard().analysisStart = given;
        g_foregroundPolls = 0;
        GetProgressHooks().escapeDown = [] { return ++g_foregroundPolls >= 20 && g_foregroundPolls < 40; };
        WizardTempoResult r;
        r.tempo = 99.0f;
        r.status = 7;
        EXPECT_FALSE(RunWizardAutoAnalysis(pi, r));
        EXPECT_EQ(r.tempo, 99.0f);
        EXPECT_EQ(r.status, 7);
        EXPECT_EQ(KeepRunning, 1);
        EXPECT_EQ(CountBeatMarkers(pi, 0, 0, 0), 1);
        EXPECT_EQ(GlobalAnalysis().foundStart, 0) << "no start is kept for other analyses";
        EXPECT_EQ(GlobalAnalysis().restartSearch, 0);
    }
    GetProgressHooks() = saved;
}

}  // namespace

namespace {

// Beat markers out of order, repeated and beyond the project's length, more than
// the analysis table's 15000: the checks and the collection stay within their
// tables; more than 100000 markers are not saved.
TEST_F(TempoWizardAnalysis, DisorderedAndExcessBeatMarkersStayWithinTheTables) {
    ProjektInfo* pi = ClickTrack("many.wav", 8, 0.5);
    ASSERT_NE(pi, nullptr);
    SetupGlobalEngine(pi, pi, 1.0f, 1.0f, 5);
    SetAnalysisRange(0, pi->pi_Length);
    // Added from the last position down (each goes to the head of the list).
    for (int32_t k = 0; k < 20000; ++k) AddBeatKindMarker(pi, 20000 - k, 4);
    // Scramble the positions: repeated, past the end and descending.
    int32_t k = 0;
    for (auto* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]); m; m = NextOf(m), ++k)
        m->mle_Start = k % 5 == 0 ? 5000 : (k % 7 == 0 ? pi->pi_Length + k : 150000 - k * 7);
    EXPECT_EQ(CollectBeatMarkers(), 1);
    const BeatAnalysisArea& a = GlobalAnalysis();
    EXPECT_LE(a.collectedCount, 15001);
    EXPECT_EQ(a.collected.size(), 15004u);
    for (int32_t i = 0; i < a.collectedCount; ++i) {
        EXPECT_GE(a.collected[static_cast<size_t>(i)], 0);
        EXPECT_LT(a.collected[static_cast<size_t>(i)], pi->pi_Length);
    }
    EXPECT_EQ(CheckBeatMarkers(0), 1);
    EXPECT_EQ(SaveBeatMarkers(), 1);
    EXPECT_EQ(GlobalAnalysis().savedCount, 20000);
    // Beyond 100000 markers nothing is saved.
    for (int32_t j = 0; j < 80001; ++j) AddBeatKindMarker(pi, 4999 - j, 4);
    EXPECT_EQ(SaveBeatMarkers(), 0);
    EXPECT_EQ(GlobalAnalysis().savedCount, 20000);
}

}  // namespace

namespace {

// The onset ring read in time order: a ring that has not wrapped in slot order; a
// wrapped one from the write index on, also when the write index is the last slot.
TEST_F(TempoWizardAnalysis, TheOnsetRingIsReadInTimeOrder) {
    static BeatAnalysisArea a;
    struct Case {
        int32_t write, filled;
    };
    for (const Case& c : {Case{40, 40}, Case{99, 100}, Case{0, 100}, Case{37, 100}}) {
        SCOPED_TRACE(c.write);
        a = BeatAnalysisArea{};
        // Slot s was written as the n-th onset, counting from the write index.
        for (int32_t n = 0; n < c.filled; ++n) {
            const int32_t slot = c.filled == 100 ? (c.write + n) % 100 : n;
            a.onsetRing[slot] = 10000 + 1000 * n;
        }
        a.detector.writeIndex = c.write;
        int32_t copy[kOnsetRingSize];
        BuildOnsetCopy(a, copy);
        for (int32_t n = 0; n < c.filled; ++n) EXPECT_EQ(copy[n], 10000 + 1000 * n) << n;
        // The click pass's lists come in the same order.
        int32_t list[kOnsetRingSize], marks[kOnsetRingSize];
        BeatTracker t;
        PrepareClickLists(a, t, list, marks);
        for (int32_t n = 0; n < c.filled; ++n) EXPECT_EQ(list[n], copy[n]) << n;
    }
    // A pending reference-period request takes the reference tempo's period once;
    // without a reference tempo, 20000 frames; without a request the period stays.
    struct Request {
        float tempo;
        int32_t request, period;
    };
    for (const Request& r : {Request{120.0f, 1, 22050}, Request{0.0f, 1, 20000}, Request{97.0f, 1, 27278},
                             Request{120.0f, 0, 12345}}) {
        a = BeatAnalysisArea{};
        a.referenceTempo = r.tempo;
        BeatTracker t;
        t.period = 12345;
        t.referencePeriodRequest = r.request;
        int32_t list[kOnsetRingSize], marks[kOnsetRingSize];
        PrepareClickLists(a, t, list, marks);
        EXPECT_EQ(t.period, r.tempo != 0.0f && r.request ? static_cast<int32_t>(2646000.0 / r.tempo) : r.period);
        EXPECT_EQ(t.period, r.period) << r.tempo;
        EXPECT_EQ(t.referencePeriodRequest, 0);
    }
}

// The tuner's blocks: the first resets the analyser with note tracking at the
// block's rate; a 440 Hz tone is heard as 440 Hz.
TEST_F(TempoWizardAnalysis, TheTunerHearsTheToneOfItsBlocks) {
    for (int rate : {44100, 48000}) {
        SCOPED_TRACE(rate);
        const int32_t frames = 2048;
        std::vector<float> block(2 * frames);
        int64_t t = 0;
        for (int b = 0; b < 40; ++b) {
            for (int32_t i = 0; i < frames; ++i, ++t)
                block[2 * i] = block[2 * i + 1] = static_cast<float>(12000.0 * std::sin(2 * M_PI * 440.0 * t / rate));
            TunerBlock tb;
            tb.start = b * frames;
            tb.end = tb.start + frames;
            tb.samples = block.data();
            tb.reset = b == 0;
            tb.sampleRate = rate;
            TunerAnalyseBlock(tb);
        }
        const PitchMarkAnalyser* p = GlobalPitchAnalyser();
        ASSERT_NE(p, nullptr);
        EXPECT_NEAR(p->frequency, 440.0f, 4.0f);
        // The tuner's close ends its use of the engine: the analyser goes with it.
        ReleaseAnalysis();
        EXPECT_EQ(GlobalPitchAnalyser(), nullptr);
    }
}

}  // namespace

namespace {

// Click tracks at other tempos: the analysis finds each tempo itself, not a
// multiple that fills beats in between the clicks.
TEST_F(TempoWizardAnalysis, ClickTracksAtOtherTemposAreFoundAtTheirTempo) {
    for (double bpm : {90.0, 100.0, 140.0}) {
        SCOPED_TRACE(bpm);
        TempoWizard() = TempoWizardShared{};
        ProjektInfo* pi = ClickTrack("bpm" + std::to_string(static_cast<int>(bpm)) + ".wav",
                                     static_cast<int>(bpm * 40 / 60), 60.0 / bpm);
        ASSERT_NE(pi, nullptr);
        WizardTempoResult r;
        ASSERT_TRUE(RunWizardAutoAnalysis(pi, r));
        EXPECT_EQ(r.status, 0);
        EXPECT_NEAR(r.tempo, bpm, 0.1);
        EXPECT_LT(std::abs(r.start), 1000);
        DeleteProjekt(pi);
    }
}

}  // namespace

namespace {

// Automatic beat detection after the wizard: only for a project whose first sample
// is a RIFF wave (flag 0x20) with fewer than three "Beat" markers; it marks the
// project as looked at, and (its analysis asked with the project as second
// project) adds no marker.
TEST_F(TempoWizardAnalysis, AutomaticBeatDetectionMarksTheProjectsItLooksAt) {
    struct Case {
        const char* name;
        uint32_t sampleFlag;
        int beats;
        bool looked;
    };
    for (const Case& c : {Case{"not flagged", 0, 0, false}, Case{"flagged", 0x20, 0, true},
                          Case{"two beats", 0x20, 2, true}, Case{"three beats", 0x20, 3, false}}) {
        SCOPED_TRACE(c.name);
        ProjektInfo* pi = ClickTrack(std::string(c.name) + ".wav", 8, 0.5);
        ASSERT_NE(pi, nullptr);
        SampleInfo* s = HeadOf<SampleInfo>(&pi->pi_TrackList);
        s->si_Flags = (s->si_Flags & ~0x20u) | c.sampleFlag;
        for (int k = 0; k < c.beats; ++k) AddBeatKindMarker(pi, 1000 * (k + 1), 4);
        AutoDetectBeats(pi, 10);
        EXPECT_EQ((pi->pi_Flags2 & kProjectBeatSearch) != 0, c.looked);
        EXPECT_EQ(CountBeatMarkers(pi, 0, 0, 0), c.beats);
        DeleteProjekt(pi);
    }
}

}  // namespace

// The block trackers of the alternatives: the selected entry of slot k starts
// tracker 81 + k, the second 91 + k, the third 101 + k and the fourth 111 + k,
// each with the entry's aligned start and its own onset index (not the ring slot
// that happens to hold the same position); slot 9 starts only tracker 90.
// The selected tracker's clicks: the beat in the bar of the next click is found
// again when the selection moves to the tracker (at the block's start) or a new
// bar phase is asked for (at the asked position, the tapped beat) (played beats 0,
// P, ... 4P seen from 6P: beat 2 of the bar; from 5P: beat 1), else it stays; a
// click 100 frames before the block's end writes those 100 frames and the click
// table goes on by 100.
TEST(TempoWizardClicks, TheBarPhaseIsFoundOnRequestAndAClickStopsAtTheBlockEnd) {
    struct Case {
        const char* name;
        int32_t clickTracker, request, requestedAt, beatInBar;
    };
    constexpr int32_t P = kBeat, kFrames = 4096;
    for (const Case& c : {Case{"kept", 81, 0, 0, 0}, Case{"requested at the block", 81, 1, 6 * P, 2},
                          Case{"requested a beat before", 81, 1, 5 * P, 1},
                          Case{"newly selected", -1, 0, 5 * P, 2}}) {
        SCOPED_TRACE(c.name);
        static BeatAnalysisArea a;
        a = BeatAnalysisArea{};
        TempoWizard() = TempoWizardShared{};
        BeatTracker& t = a.trackers[81];
        t.active = 1;
        t.index = 81;
        t.startTempo = t.currentTempo = 120.0f;
        for (int32_t k = 0; k < 5; ++k) t.beatList[k] = k * P;
        t.beatListIndex = t.beatListCount = 5;
        const int32_t from = 6 * P, to = from + kFrames;
        t.clickPositions[0] = to - 100;
        a.clickTracker = c.clickTracker;
        a.barPhaseRequest = c.request;
        a.barPhasePosition = c.requestedAt;
        std::vector<float> block(2 * kFrames, 0.0f);
        ClickTables tables;
        BuildClickTables(tables.a, tables.b, kClickLength);
        RenderClicks(a, t, tables, block.data(), 0, from, to, 0, true);
        EXPECT_EQ(a.beatInBar, c.beatInBar);
        EXPECT_EQ(a.barPhaseRequest, 0);
        EXPECT_EQ(a.clickTracker, 81);
        EXPECT_EQ(tables.positionA + tables.positionB, 100);
        int32_t written = 0;
        for (int32_t f = 0; f < kFrames; ++f) written += block[2 * static_cast<size_t>(f)] != 0.0f;
        EXPECT_GE(written, 98);  // the table's zero crossings may fall on a frame
        EXPECT_EQ(block[2 * static_cast<size_t>(kFrames - 101)], 0.0f);
    }
    TempoWizard() = TempoWizardShared{};
}

TEST(TempoWizardBlockTrackers, EachEntryStartsItsTrackerWithItsOwnOnsetIndex) {
    ClearTempoAlternatives();
    auto area = std::make_unique<BeatAnalysisArea>();
    BeatAnalysisArea& a = *area;
    TempoWizardShared& w = TempoWizard();
    struct Case {
        int32_t slot, group, entry, alignedStart, onsetIndex, position24, phaseBin;
    };
    const Case cases[] = {
        {0, 0, 2, 44100, 7, 1234, 1}, {0, 1, 5, 55125, 3, 2234, 2}, {0, 2, 6, 66150, 0, 3234, 3},
        {0, 3, 8, 77175, 9, 4234, 4}, {9, 0, 1, 88200, 4, 5234, 1}, {9, 1, 3, 99225, 5, 6234, 2},
    };
    w.alternativeCount = 10;
    for (int32_t k = 0; k < 10; ++k) w.alternatives[k].tempo = 100.0f + k;
    for (const Case& c : cases) {
        TempoAlternative& slot = w.alternatives[c.slot];
        int32_t* which[4] = {&slot.selected, &slot.second, &slot.third, &slot.fourth};
        *which[c.group] = c.entry;
        AlternativeEntry& e = slot.entries[c.entry];
        e.alignedStart = c.alignedStart;
        e.onsetIndex = c.onsetIndex;
        e.position24 = c.position24;
        e.phaseBin = c.phaseBin;
    }
    // The ring holds every aligned start at another slot than the entry's index.
    for (int32_t s = 0; s < kOnsetRingSize; ++s) a.onsetRing[s] = 0;
    for (size_t i = 0; i < std::size(cases); ++i) a.onsetRing[20 + i] = cases[i].alignedStart;
    float tempo = 0.0f;
    StartBlockTrackers(a, &tempo);
    EXPECT_EQ(tempo, 109.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alignedStart);
        const bool started = c.slot != 9 || c.group == 0;
        const int32_t i = 81 + c.slot + 10 * c.group;
        const BeatTracker& t = a.trackers[i];
        EXPECT_EQ(t.active != 0, started);
        if (!started) continue;
        EXPECT_EQ(t.startTempo, w.alternatives[c.slot].tempo);
        EXPECT_EQ(t.startPosition, c.alignedStart);
        EXPECT_EQ(t.startSlot, c.onsetIndex);
        EXPECT_EQ(t.alternativeValue[0], c.position24);
        EXPECT_EQ(t.alternativeValue[1], c.phaseBin);
        EXPECT_EQ(t.designated, 81 + c.slot);
        EXPECT_EQ(t.barPhase, -999);
        EXPECT_EQ(w.alternatives[c.slot].entries[c.entry].blockTracker, i);
    }
    ClearTempoAlternatives();
}
