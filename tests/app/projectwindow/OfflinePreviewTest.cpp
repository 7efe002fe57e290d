// The offline preview of an effect dialog and the Play press of the real-time
// preview, on wave projects opened from the File menu: the descratcher's preview
// copy (the range and the plug-in's latency beyond it, faded in at the latency and
// out at its end), the play mode the preview plays in, the window put in front, and
// the play-mode word a real-time preview starts from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "EndToEndSupport.h"
#include "app/AppInstanceFixture.h"
#include "app/OpenFromFileMenu.h"
#include "app/offline/OfflineCommands.h"
#include "app/settings/Settings.h"
#include "audio/play/PlayControl.h"
#include "edit/destructive/DestructiveEdits.h"
#include "edit/destructive/OfflineProcessing.h"
#include "engine/Lists.h"
#include "engine/projects/Registry.h"
#include "fxdialogs/restoration/OfflineSpectralDrivers.h"
#include "platform/os/files/Path.h"
#include "storage/open/OpenProjects.h"
#include "storage/wave/SampleIo.h"

namespace {

namespace pw = plat::win;

struct OfflinePreview : StartedAppFixture {
    ProjektInfo* Open(const std::string& name, const std::string& synth) {
        const std::string file = dir.File(name);
        if (!qortest::Sox("-n -r 44100 -c 1 -b 16 " + qortest::Quote(file) + " synth " + synth)) return nullptr;
        return qortest::OpenFromFileMenu(h, plat::os::ToWindowsPath(file), false, qortest::OpenWindow::Newest);
    }
    static std::vector<int16_t> Values(ProjektInfo* pi) {
        SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList);
        std::vector<int16_t> v(static_cast<size_t>(SampleDataBytes(t) / 2));
        ReadSampleBytes(t, 0, v.data(), static_cast<int64_t>(v.size() * 2));
        return v;
    }
    // The project window in front of the others.
    static pw::HWND FrontChild() { return pw::GetTopWindow(GetMainFrameClient()); }
};

// The 16-bit fade walk over n values from gain g0 to g1 with curve c (gains in
// units of 2^-27): truncated products, clamped to 16 bits.
void Fade16(std::vector<int16_t>& v, size_t from, size_t n, double g0, double g1, int c) {
    const double h = (g1 - g0) / static_cast<double>(n) / 134217728.0;
    double slope = h * (c + 100) * 0.01;
    const double bend = (h - slope) * 2 / static_cast<double>(n);
    double gain = g0 / 134217728.0;
    for (size_t k = from; k < from + n; ++k) {
        v[k] = static_cast<int16_t>(std::clamp(std::trunc(v[k] * gain), -32768.0, 32767.0));
        gain += slope;
        slope += bend;
    }
}

// The descratcher's preview (type 20) copies the marked range and the latency
// beyond it (silence past the project's end), runs it as the plug-in type, starts
// its range at the latency, fades in over the 500 frames from there and out over
// the last 500, with the fade curve as it stands and the fade state kept. It plays
// once, forwards, and the project's window comes to the front.
TEST_F(OfflinePreview, DescratcherPreviewStartsAtTheLatencyWithItsFades) {
    ProjektInfo* song = Open("song.wav", "3 sine 441 vol 0.5");
    ASSERT_NE(song, nullptr);
    ProjektInfo* other = Open("other.wav", "1 sine 300 vol 0.5");
    ASSERT_NE(other, nullptr);
    const std::vector<int16_t> source = Values(song);
    ASSERT_EQ(source.size(), 132300u);
    // The plug-in run itself leaves the copy as it is: what is seen is the copy, the
    // range start and the fades.
    const OfflineEffectType* plugin = FindOfflineEffectType(38);
    const OfflineEffectType kept = plugin ? *plugin : OfflineEffectType{};
    static int32_t processedType = 0;
    RegisterOfflineEffectType(38, OfflineEffectType{nullptr, [](ProjektInfo*, ProjektInfo*, void*, int32_t type, int32_t,
                                                                 int32_t, double, int32_t) {
                                                        processedType = type;
                                                        return 1;
                                                    }});
    constexpr int32_t kLatency = 3000;
    GetSettings().AlgorithmixDescratcherLatency = kLatency;
    const FadeStateRecord before{11, 22, 37, 0, 0};
    struct Case {
        int32_t left, right;
    } cases[] = {{10000, 30000}, {120000, 132300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left);
        FadeState = before;
        ASSERT_EQ(FrontChild(), static_cast<pw::HWND>(other->pi_Window));
        song->pi_RangeInfo.ri_Left = c.left, song->pi_RangeInfo.ri_Right = c.right;
        processedType = 0;
        ASSERT_NE(PreviewOfflineEffect(song, 20, nullptr), 0);
        ProjektInfo* preview = GetPreviewProjekt();
        ASSERT_NE(preview, nullptr);
        EXPECT_EQ(preview->pi_PlayModeWord, 8u);
        AbortPlay(1);
        h.Pump();
        EXPECT_EQ(processedType, 38);
        const int32_t e = c.right - c.left + kLatency;
        ASSERT_EQ(preview->pi_Length, e);
        EXPECT_EQ(preview->pi_RangeInfo.ri_Left, kLatency);
        std::vector<int16_t> want(static_cast<size_t>(e), 0);
        for (int32_t k = 0; k < e && c.left + k < static_cast<int32_t>(source.size()); ++k) want[k] = source[c.left + k];
        Fade16(want, kLatency, 500, 0, 134217700, 37);
        Fade16(want, static_cast<size_t>(e - 500), 500, 134217700, 0, 37);
        const std::vector<int16_t> got = Values(preview);
        ASSERT_EQ(got.size(), want.size());
        size_t wrong = 0, first = 0;
        for (size_t k = 0; k < got.size(); ++k)
            if (got[k] != want[k] && !wrong++) first = k;
        EXPECT_EQ(wrong, 0u) << "first at " << first << ": " << got[first] << " for " << want[first];
        EXPECT_EQ(FadeState.startGain, 11);
        EXPECT_EQ(FadeState.endGain, 22);
        EXPECT_EQ(FadeState.curve, 37);
        EXPECT_EQ(FrontChild(), static_cast<pw::HWND>(song->pi_Window)) << "the previewed project is not in front";
        ActivateProjekt(other, 0);
        h.Pump();
        ASSERT_EQ(FrontChild(), static_cast<pw::HWND>(other->pi_Window));
    }
    RegisterOfflineEffectType(38, kept);
}

// The Play press of a real-time preview with nothing playing answers 1 and leaves
// the project's play mode as the preview needs it: the whole word cleared for the
// kinds that play the range as it is, the stored-loop bit cleared for the filters,
// nothing for other kinds.
TEST_F(OfflinePreview, APlayPressClearsThePlayModeTheKindNeeds) {
    ProjektInfo* pi = Open("a.wav", "0.5 sine 441 vol 0.5");
    ASSERT_NE(pi, nullptr);
    ASSERT_FALSE(PlaybackActive);
    struct Case {
        int32_t kind;
        uint32_t after;
    } cases[] = {{3, 0}, {5, 0}, {36, 0}, {38, 0}, {39, 0}, {7, 0x18}, {8, 0x18}, {30, 0x18},
                 {31, 0x18}, {32, 0x18}, {34, 0x18}, {101, 0x18}, {9, 0x58}, {37, 0x58}};
    for (const Case& c : cases) {
        pi->pi_PlayModeWord = 0x58;
        EXPECT_EQ(EndEffectPreview(pi, c.kind), 1) << c.kind;
        EXPECT_EQ(pi->pi_PlayModeWord, c.after) << c.kind;
    }
}

}  // namespace
