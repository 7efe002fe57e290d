// The level meters of the track heads through the program, headless: the fixture
// arrangement opened from the File menu plays on the file device (four times real
// time) while the virtual clock drives the main timer. Each track sounds alone in
// its own stretch, so the played file tells each track's peak: the peak hold of its
// two meters is the meter table's highest threshold at or below that peak; while
// it plays the window shows as many 48ths of the meter lit as the table has
// thresholds at or below the meter's level; afterwards the levels fall to nothing
// and only the peak-hold marks stay; playing again resets the holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/SongWindowFixture.h"
#include "EndToEndSupport.h"
#include "TestSupport.h"
#include "app/shell/AppShell.h"
#include "app/shell/MainFrame.h"
#include "audio/devices/AudioUnits.h"
#include "audio/render/LevelMeters.h"
#include "audio/devices/OutputUnits.h"
#include "audio/play/PlayControl.h"
#include "audio/play/PlayState.h"
#include "audio/play/PlaybackThread.h"
#include "engine/Lists.h"
#include "engine/base/Progress.h"
#include "platform/audio/WaveDevice.h"
#include "platform/gfx/DC.h"
#include "platform/gfx/Objects.h"
#include "platform/win/backend/Harness.h"
#include "view/arrangement/ArrangementSkin.h"
#include "view/heads/HeadMeters.h"
#include "view/arrangement/Qor4View.h"
#include "view/arrangement/ViewState.h"

using namespace plat::win;
namespace pg = plat::gfx;

namespace {

constexpr int32_t kRate = 44100;

struct HeadMetersTest : SongWindowFixture {
    std::string played;

    // The file output device is chosen before the program starts.
    void SetUp() override {
        AppInstanceFixture::SetUp();
        played = dir.File("played.wav");
        ASSERT_TRUE(plat::audio::SelectOutputBackend("file-x4:" + played));
        ASSERT_TRUE(InitInstance(options));
    }
    void TearDown() override {
        SongWindowFixture::TearDown();
        plat::audio::SelectOutputBackend("null");
    }
    HWND View(ProjektInfo* v) { return static_cast<CQor4View*>(v->pi_View)->Handle(); }

    // The images of a meter's states as the skin has them, one row per meter row.
    struct MeterImages {
        pg::Bitmap unlit{160, 8}, lit{160, 8};
    };
    static void Images(const LevelMeter& m, MeterImages* out) {
        for (int state = 0; state < 2; ++state) {
            pg::Bitmap& b = state ? out->lit : out->unlit;
            b.surface.Fill(pg::RGB(1, 2, 3));
            pg::DC dc;
            dc.SelectObject(&b);
            DrawElementColumns(m.lm_CustomDraw, state, m.lm_Value, &dc, 0, 0, 0, m.lm_Width);
        }
    }
    // Every pixel of the meter in `shot`: lit image left of `lit`, the hold mark in
    // the lit image, the unlit image elsewhere.
    static void ExpectMeter(const pg::Surface& shot, const LevelMeter& m, int32_t lit, const char* what) {
        MeterImages img;
        Images(m, &img);
        const int32_t hx = HeadMeterHoldX(m.lm_PeakHold, m.lm_Width);
        for (int32_t r = 0; r < m.lm_Height; ++r)
            for (int32_t c = 0; c < m.lm_Width; ++c) {
                const bool on = c < lit || (hx >= 0 && c >= hx && c < hx + 2);
                const pg::COLORREF want = (on ? img.lit : img.unlit).surface.GetColor(c, r);
                ASSERT_EQ(shot.GetColor(m.lm_Left + c, m.lm_Top + r), want)
                    << what << " column " << c << " row " << r << " lit " << lit << " hold x " << hx;
            }
    }
    // Plays from a cursor to the project's end through the program's playback start, one main-timer tick each time the
    // device returned a buffer (or the end came), until playback ended; `each` runs after every tick.
    void Play(ProjektInfo* v, int32_t from, const std::function<void()>& each) {
        v->pi_RangeInfo.ri_Left = v->pi_RangeInfo.ri_Right = from;
        ASSERT_TRUE(GetAudioEngineHooks().startProjectPlayback);
        ASSERT_EQ(GetAudioEngineHooks().startProjectPlayback(v, 0x8), 1) << log.Text();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        int64_t seen = -1;
        while (PlaybackActive) {
            while (PlaybackActive && GetPlayClock().pc_DevicePosition == seen && !WaitForPlayEnd(0) &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            seen = GetPlayClock().pc_DevicePosition;
            h.Advance(30);
            if (each) each();
            ASSERT_LT(std::chrono::steady_clock::now(), deadline)
                << "playback did not end; device at " << GetPlayClock().pc_DevicePosition << " on "
                << plat::audio::OutputBackendSpec() << " active " << PlaybackActive << " stop " << StopRequested
                << " end " << WaitForPlayEnd(0) << " at end " << AllAOUsAtEnd(v) << " state "
                << GetAudioOutUnits()[0].pu_State << " endstate " << GetAudioOutUnits()[0].pu_EndState << "\n"
                << log.Text();
        }
        h.Pump();
    }
};

// The meter table's highest threshold at or below a peak (0 for none).
int32_t HoldFor(int32_t peak) {
    const int32_t step = HeadMeterStep(peak);
    return step > 0 ? MeterThreshold(step - 1) : 0;
}

// The largest magnitude of the played file between two frames, on the 16-bit scale.
int32_t PlayedPeak(const qortest::WavData& w, int64_t from, int64_t to) {
    float peak = 0;
    for (int64_t f = from; f < to; ++f)
        for (int c = 0; c < w.channels; ++c) peak = std::max(peak, std::fabs(w.At(f, c)));
    return static_cast<int32_t>(std::lround(peak * 32768.0f));
}

TEST_F(HeadMetersTest, MetersShowThePlayedLevelsAndKeepThePeakHold) {
    ProjektInfo* v = OpenFromFileMenu();
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(DrawFlags(v) & DM_PEAK_METERS);
    // Track 1's object moves behind track 0's last: each track sounds alone.
    SampleInfo* t0 = HeadOf<SampleInfo>(&v->pi_TrackList);
    SampleInfo* t1 = NextOf(t0);
    PlayListEntry* o1 = HeadOf<PlayListEntry>(&t1->si_ObjectList);
    ASSERT_NE(o1, nullptr);
    o1->ple_StartZeit = 132300;
    o1->ple_EndZeit = 176400;
    UpdateProjectWindow(v, 0);
    h.Pump();
    SampleInfo* tracks[2] = {t0, t1};
    for (SampleInfo* t : tracks) {
        LevelMeter* m = GetTrackMeters(t, 0);
        ASSERT_NE(m, nullptr);
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(m[k].lm_CustomDraw, 29 + k);
            EXPECT_GT(m[k].lm_Width, 100);
            EXPECT_GT(m[k].lm_Height, 0);
        }
    }
    // While playing, the window shows each meter at its level.
    int lit[2] = {0, 0};
    bool saved = false;
    Play(v, 0, [&] {
        const pg::Surface shot = h.Snapshot(View(v));
        for (int i = 0; i < 2; ++i) {
            const LevelMeter* m = GetTrackMeters(tracks[i], 0);
            for (int k = 0; k < 2; ++k) {
                ExpectMeter(shot, m[k], HeadMeterLitWidth(m[k].lm_Level, m[k].lm_Width), "playing");
                if (m[k].lm_Level > 0) ++lit[i];
            }
        }
        if (!saved && GetTrackMeters(t0, 0)[0].lm_Level > 0) {
            if (const char* out = std::getenv("QOR_SCREENSHOT_DIR")) {
                EXPECT_TRUE(h.SavePng(GetMainFrame()->Handle(), std::string(out) + "/head-meters.png", false));
            }
            saved = true;
        }
    });
    EXPECT_GT(lit[0], 0) << "track 1's meters never showed a level";
    EXPECT_GT(lit[1], 0) << "track 2's meters never showed a level";
    // The holds: the table's threshold for each track's peak in the played file.
    const qortest::WavData w = qortest::ReadWav(played);
    ASSERT_GE(w.frames, 441000);
    const int32_t peaks[2] = {PlayedPeak(w, 0, 132300), PlayedPeak(w, 132300, 176400)};
    for (int i = 0; i < 2; ++i) {
        ASSERT_GT(peaks[i], 1000) << i;
        const LevelMeter* m = GetTrackMeters(tracks[i], 0);
        for (int k = 0; k < 2; ++k) EXPECT_EQ(m[k].lm_PeakHold, HoldFor(peaks[i])) << "track " << i << " meter " << k;
    }
    // Afterwards the levels fall to nothing; the window shows the hold marks only.
    h.Advance(3000);
    const pg::Surface after = h.Snapshot(View(v));
    for (SampleInfo* t : tracks) {
        const LevelMeter* m = GetTrackMeters(t, 0);
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(m[k].lm_Level, 0);
            ExpectMeter(after, m[k], 0, "after");
        }
    }
    // A fresh paint of the window shows the same.
    UpdateProjectWindow(v, 0);
    h.Pump();
    const pg::Surface painted = h.Snapshot(View(v));
    for (SampleInfo* t : tracks)
        for (int k = 0; k < 2; ++k) ExpectMeter(painted, GetTrackMeters(t, 0)[k], 0, "painted");
    // Playing only track 2's stretch again: the opening units reset every hold, and
    // only track 2 gets its hold back.
    Play(v, 132300, nullptr);
    h.Advance(3000);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(GetTrackMeters(t0, 0)[k].lm_PeakHold, 0) << k;
        EXPECT_EQ(GetTrackMeters(t1, 0)[k].lm_PeakHold, HoldFor(peaks[1])) << k;
    }
    const pg::Surface again = h.Snapshot(View(v));
    for (SampleInfo* t : tracks)
        for (int k = 0; k < 2; ++k) ExpectMeter(again, GetTrackMeters(t, 0)[k], 0, "again");
}

}  // namespace
