// Destructive processing of wave projects: reverse, invert, amplitude, channel swap
// and the filters compared sample by sample with sox's own effects on the same
// sox-made material; the fade arithmetic, halving and doubling, differentiation,
// the abort of a multi-track command, and the undo entry that restores the bytes.
#include <cmath>
#include <functional>
#include <string>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/samples/SampleReopen.h"
#include "platform/os/files/Mmio.h"
#include "edit/destructive/DestructiveEdits.h"
#include "edit/destructive/OfflineProcessing.h"
#include "edit/objects/ObjectEditHooks.h"
#include "edit/wave/UndoHist.h"
#include "engine/base/Progress.h"
#include "engine/samples/PeakData.h"
#include "engine/samples/Samples.h"
#include "engine/samples/VPointer.h"
#include "storage/AudioFileFixture.h"

namespace qortest {
namespace {

class DestructiveEditsTest : public AudioFileTest {
protected:
    void SetUp() override {
        AudioFileTest::SetUp();
        InstallWaveUndoHooks();  // a deleted project takes its undo steps with it, as in the program
        GetEngineSettings().UndoFlags |= UNDO_WAVE;
    }
    void TearDown() override {
        KeepRunning = 1;
        AbortPolling = 0;
        GetProgressHooks() = ProgressHooks();
        AudioFileTest::TearDown();
        setenv("TMPDIR", "/tmp", 1);
    }
    // A one-track project (interleaved when stereo) holding a sox-written file's data.
    ProjektInfo* FromFile(const char* name, const std::string& file, int bits, int channels) {
        const std::string raw = SoxRaw(Local(file), bits == 8 ? "-e signed" : "");
        const int64_t frames = static_cast<int64_t>(raw.size()) / (bits / 8) / channels;
        ProjektInfo* p = NewProject(name, 1, frames, bits, SF_RAM | SF_RIFF | (channels == 2 ? SF_STEREO : 0));
        if (!p) return nullptr;
        Fill(Track(p, 0), raw);
        return p;
    }
    // The raw samples of a file after sox's effects.
    std::string SoxFx(const std::string& file, const std::string& effects) {
        return Shell("sox -D " + Q(Local(file)) + " -t raw - " + effects + " 2>/dev/null");
    }
    static std::vector<int16_t> Shorts(const std::string& bytes) {
        std::vector<int16_t> v(bytes.size() / 2);
        std::memcpy(v.data(), bytes.data(), v.size() * 2);
        return v;
    }
    static void Range(ProjektInfo* p, int32_t a, int32_t b) {
        p->pi_RangeInfo.ri_Left = a;
        p->pi_RangeInfo.ri_Right = b;
    }
    // A 16-bit stereo sine with the extremes planted at frames 10 and 11.
    void MakePlanted(const std::string& name, double seconds = 0.3) {
        Run("sox -n -r 44100 -b 16 -c 2 " + Q(Local("plain.wav")) + " synth " + std::to_string(seconds) +
            " sine 441 sine 662 vol 0.4");
        std::string raw = SoxRaw(Local("plain.wav"));
        const int16_t ext[4] = {-32768, 32767, 32767, -32768};
        std::memcpy(&raw[40], ext, 8);
        WriteBytes(Local("planted.raw"), raw);
        Run("sox -t raw -r 44100 -e signed -b 16 -c 2 " + Q(Local("planted.raw")) + " " + Q(Local(name)));
    }
};

// Each command on the whole project and on a range equals sox's effect on the same
// frames; undo gives the bytes back.
TEST_F(DestructiveEditsTest, CommandsEqualSoxEffects) {
    MakePlanted("t.wav");
    struct Case {
        const char* what;
        void (*run)(ProjektInfo*);
        const char* sox;
    } cases[] = {
        {"reverse", [](ProjektInfo* p) { ReverseRange(p); }, "reverse"},
        {"invert", [](ProjektInfo* p) { InvertPhase(p, 3); }, "vol -1"},
        {"invert left", [](ProjektInfo* p) { InvertPhase(p, 1); }, "remix 1v-1 2"},
        {"invert right", [](ProjektInfo* p) { InvertPhase(p, 2); }, "remix 1 2v-1"},
        {"double amplitude", [](ProjektInfo* p) { ChangeAmplitude(p, 1); }, "vol 2"},
        {"switch channels",
         [](ProjektInfo* p) {
             ProcessOfflineEffect(p, p, nullptr, 9, 0, p->pi_Length, 1.0, RUN_IN_PLACE);
         },
         "remix 2 1"},
    };
    const std::string original = SoxRaw(Local("t.wav"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CloseAllOpen();
        ProjektInfo* p = FromFile("t.wav", "t.wav", 16, 2);
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(Track(p, 0)->si_Channels, 2);
        c.run(p);
        {
            const std::vector<int16_t> got = Shorts(Content(Track(p, 0))), ref = Shorts(SoxFx("t.wav", c.sox));
            size_t d = 0;
            while (d < got.size() && d < ref.size() && got[d] == ref[d]) ++d;
            EXPECT_TRUE(got == ref) << "differ at " << d << " of " << got.size() << "/" << ref.size();
        }
        EXPECT_EQ(KeepRunning, 1);
        EXPECT_EQ(AbortPolling, 0);
        EXPECT_EQ(AbortWarningKind, 0);
        // Undo gives the bytes back.
        ASSERT_EQ(UndoWaveProjekt(p), 1);
        EXPECT_TRUE(Content(Track(p, 0)) == original);
        // With a range only its frames change: the rest equals the original.
        if (std::string(c.what) == "switch channels") continue;
        Range(p, 1000, 5000);
        c.run(p);
        const std::vector<int16_t> got = Shorts(Content(Track(p, 0)));
        const std::vector<int16_t> before = Shorts(original);
        Run("sox -D " + Q(Local("t.wav")) + " " + Q(Local("part.wav")) + " trim 1000s 4000s " + c.sox);
        const std::vector<int16_t> part = Shorts(SoxRaw(Local("part.wav")));
        ASSERT_EQ(got.size(), before.size());
        EXPECT_TRUE(std::equal(got.begin(), got.begin() + 2000, before.begin()));
        EXPECT_TRUE(std::equal(part.begin(), part.end(), got.begin() + 2000));
        EXPECT_TRUE(std::equal(got.begin() + 10000, got.end(), before.begin() + 10000));
    }
}

// A project whose files are open read-only but may be reopened for writing: the
// command reopens them writable first (its read-only bits cleared) and the file
// takes the inverted values. Reopening read-only marks the track, and a restore
// gives the mark back as it was saved.
TEST_F(DestructiveEditsTest, AReadOnlyProjectIsReopenedForWritingWhenItMayBe) {
    MakePlanted("ro.wav", 0.05);
    const std::string raw = SoxRaw(Local("ro.wav"));
    ProjektInfo* p = NewProject("rw.wav", 1, static_cast<int64_t>(raw.size()) / 4, 16, SF_FILE | SF_RIFF | SF_STEREO);
    ASSERT_NE(p, nullptr);
    Fill(Track(p, 0), raw);
    SampleInfo* t = Track(p, 0);
    ASSERT_NE(t->si_Extension, nullptr);
    ASSERT_NE(t->si_Extension->se_File, nullptr);
    ASSERT_EQ(ReopenProjectSampleFiles(p, 0, 0), 1);
    EXPECT_FALSE(t->si_Extension->se_File->writable);
    EXPECT_NE(t->si_TrackFlags & kTrackReadOnly, 0u);
    EXPECT_EQ(t->si_TrackFlags2 & kTrack2SavedReadOnly, 0u);
    ASSERT_EQ(ReopenProjectSampleFiles(p, 2, 1), 1);  // restore: not read-only, as saved
    EXPECT_EQ(t->si_TrackFlags & kTrackReadOnly, 0u);
    EXPECT_TRUE(t->si_Extension->se_File->writable);

    ASSERT_EQ(ReopenProjectSampleFiles(p, 0, 0), 1);
    p->pi_Flags |= PF_READONLY | PF_READER;
    EXPECT_FALSE(LiftReadOnlyForWriting(p));  // not liftable: stays read-only
    EXPECT_NE(p->pi_Flags & PF_READONLY, 0u);
    p->pi_Flags2 |= PF2_READONLY_LIFTABLE;
    InvertPhase(p, 3);
    EXPECT_EQ(p->pi_Flags & (PF_READONLY | PF_READER), 0u);
    EXPECT_EQ(t->si_TrackFlags & kTrackReadOnly, 0u);
    EXPECT_TRUE(t->si_Extension->se_File->writable);
    const std::vector<int16_t> got = Shorts(Content(t)), ref = Shorts(SoxFx("ro.wav", "vol -1"));
    EXPECT_TRUE(got == ref);
    CloseAllOpen();
}

// Per-width value rules of the amplitude, invert and fade routines.
TEST_F(DestructiveEditsTest, ValueRulesPerWidth) {
    struct Case {
        int bits;
        float in, halved, inverted, faded100;
    } cases[] = {
        {8, -3, -2, 3, -3},     {8, -128, -64, 127, -128},  {8, 127, 63, -127, 126},
        {16, -3, -2, 3, -2},    {16, 32767, 16383, -32767, 32766}, {16, -32768, -16384, 32767, -32767},
        {32, 0.5f, 0.25f, -0.5f, 0.5f * 0.99999982f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " " + std::to_string(c.in));
        CloseAllOpen();
        ProjektInfo* p = NewProject("v.wav", 1, 4, c.bits, SF_RAM | SF_RIFF);
        ASSERT_NE(p, nullptr);
        SampleInfo* t = Track(p, 0);
        auto set = [&](float v) {
            VPointer* w = CreateSamplePointer(t, 0, VP_WRITE, "test", __LINE__, 0);
            for (int i = 0; i < 4; ++i) WritePointerValue(w, v);
            FreePointer(w, "test", __LINE__);
        };
        auto get = [&](int i) {
            VPointer* r = CreateSamplePointer(t, i, VP_READ, "test", __LINE__, 0);
            const float v = GetPointerValue(r);
            FreePointer(r, "test", __LINE__);
            return v;
        };
        set(c.in);
        ChangeAmplitude(p, -1);
        EXPECT_FLOAT_EQ(get(2), c.halved);
        set(c.in);
        InvertPhase(p, 3);
        EXPECT_FLOAT_EQ(get(2), c.inverted);
        set(c.in);
        SetFadeState(100, 100, 0);
        FadeRange(p);
        EXPECT_NEAR(get(2), c.faded100, 1e-6);
    }
}

// Fade 0 -> 100 % on 16-bit stereo: the right value of a frame is one gain step
// further than the left; start 0, end 0 silences; the 8-bit integer walk ends near
// full gain.
TEST_F(DestructiveEditsTest, FadeCurves) {
    ProjektInfo* p = NewProject("f.wav", 1, 1000, 16, SF_RAM | SF_RIFF | SF_STEREO);
    ASSERT_NE(p, nullptr);
    SampleInfo* t = Track(p, 0);
    Fill(t, std::string(4000, '\0'));
    VPointer* w = CreateSamplePointer(t, 0, VP_WRITE, "test", __LINE__, 0);
    for (int i = 0; i < 2000; ++i) WritePointerValue(w, 30000);
    FreePointer(w, "test", __LINE__);
    SetFadeState(0, 100, 0);
    FadeRange(p);
    const std::vector<int16_t> v = Shorts(Content(t));
    const double step = 134217700.0 / 2000.0 / 134217728.0;
    for (int f : {0, 1, 500, 999}) {
        EXPECT_EQ(v[2 * f], static_cast<int16_t>(std::trunc(30000 * (2 * f) * step))) << f;
        EXPECT_EQ(v[2 * f + 1], static_cast<int16_t>(std::trunc(30000 * (2 * f + 1) * step))) << f;
    }
    SetFadeState(0, 0, 100);
    FadeRange(p);
    for (int16_t x : Shorts(Content(t))) ASSERT_EQ(x, 0);
}

// Halve of an odd length keeps exactly L / 2 frames at half the rate (no spare
// values that a save would write as a stray frame); double gives each frame twice with means between; differentiate without a
// range refuses and differences each channel against itself.
TEST_F(DestructiveEditsTest, HalveDoubleDifferentiate) {
    ProjektInfo* p = NewProject("h.wav", 1, 5, 16, SF_RAM | SF_RIFF | SF_STEREO);
    ASSERT_NE(p, nullptr);
    SampleInfo* t = Track(p, 0);
    const int16_t in[10] = {10, -10, 21, -21, 30, -30, 41, -41, 50, -50};
    Fill(t, std::string(reinterpret_cast<const char*>(in), 20));
    ASSERT_EQ(HalveSampleData(p), 1);
    EXPECT_EQ(p->pi_Length, 2);
    EXPECT_EQ(p->pi_SampleRate, 22050);
    EXPECT_EQ(t->si_Size, 4);
    const std::vector<int16_t> h = Shorts(Content(t));
    EXPECT_EQ(std::vector<int16_t>(h.begin(), h.begin() + 4), (std::vector<int16_t>{15, -15, 35, -35}));

    DoubleSampleData(p);
    EXPECT_EQ(p->pi_Length, 4);
    EXPECT_EQ(p->pi_SampleRate, 44100);
    EXPECT_EQ(Shorts(Content(t)), (std::vector<int16_t>{15, -15, 15, -15, 25, -25, 35, -35}));

    // Tracks in use by a virtual project: neither halving nor doubling.
    messages.clear();
    LockSample(t);
    EXPECT_EQ(HalveSampleData(p), 0);
    EXPECT_TRUE(SawMessage("used by a virtual project"));
    UnLockSample(t);
    EXPECT_EQ(p->pi_Length, 4);

    messages.clear();
    Range(p, 0, 0);
    DifferentiateRange(p);
    EXPECT_TRUE(SawMessage("No range marked!"));
    Range(p, 0, 4);
    DifferentiateRange(p);
    EXPECT_EQ(Shorts(Content(t)), (std::vector<int16_t>{0, 0, 0, 0, 10, -10, 10, -10}));
}

// An abort during the second track of three leaves the later tracks untouched and
// the flags at 1, 0, 0.
TEST_F(DestructiveEditsTest, AbortLeavesLaterTracks) {
    ProjektInfo* p = NewProject("a.wav", 3, 300000, 16, SF_RAM | SF_RIFF);
    ASSERT_NE(p, nullptr);
    const std::string ones(600000, '\x01');
    for (int i = 0; i < 3; ++i) Fill(Track(p, i), ones);
    GetEngineSettings().UndoFlags &= ~UNDO_WAVE;
    static int pages = 0;
    pages = 0;
    ProgressHooks ph;
    ph.escapeDown = [] { return ++pages == 4; };
    ph.isForeground = [] { return true; };
    GetProgressHooks() = ph;
    AppHooks h = GetAppHooks();
    h.runTwoChoice = [](const std::string&, const std::string&, const std::string&, uint32_t, int*) { return 2; };
    InstallAppHooks(h);
    InvertPhase(p, 3);
    EXPECT_EQ(KeepRunning, 1);
    EXPECT_EQ(AbortPolling, 0);
    EXPECT_EQ(AbortWarningKind, 0);
    EXPECT_TRUE(Content(Track(p, 2)) == ones);
    EXPECT_FALSE(Content(Track(p, 0)) == ones);
}

// Lowpass and highpass equal sox's one-pole filters within one step; a constant
// settles through the lowpass within the one step that truncation toward zero takes
// off; bad frequencies never give NaN.
TEST_F(DestructiveEditsTest, FiltersEqualSoxOnePole) {
    Run("sox -n -r 44100 -b 16 -c 2 " + Q(Local("n.wav")) + " synth 0.2 sine 300 sine 5000 vol 0.5");
    struct Case {
        int32_t select, low, high;
        const char* sox;
    } cases[] = {{1, 4000, 0, "lowpass -1 4000"}, {4, 0, 1000, "highpass -1 1000"}, {1, 200, 0, "lowpass -1 200"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sox);
        CloseAllOpen();
        ProjektInfo* p = FromFile("n.wav", "n.wav", 16, 2);
        ASSERT_NE(p, nullptr);
        FilterSettings.PassSelect = c.select;
        FilterSettings.LowPassCenter = c.low;
        FilterSettings.HighPassCenter = c.high;
        Range(p, 0, p->pi_Length);
        FilterRange(p);
        const std::vector<int16_t> got = Shorts(Content(Track(p, 0)));
        const std::vector<int16_t> ref = Shorts(SoxFx("n.wav", c.sox));
        ASSERT_EQ(got.size(), ref.size());
        int worst = 0;
        for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(got[i] - ref[i]));
        EXPECT_LE(worst, 1);
    }
    ProjektInfo* k = NewProject("k.wav", 1, 5000, 16, SF_RAM | SF_RIFF);
    VPointer* w = CreateSamplePointer(Track(k, 0), 0, VP_WRITE, "test", __LINE__, 0);
    for (int i = 0; i < 5000; ++i) WritePointerValue(w, 1000);
    FreePointer(w, "test", __LINE__);
    FilterSettings.PassSelect = 1;
    FilterSettings.LowPassCenter = 4000;
    Range(k, 0, 5000);
    FilterRange(k);
    const int16_t settled = Shorts(Content(Track(k, 0))).back();
    EXPECT_GE(settled, 999);
    EXPECT_LE(settled, 1000);
    for (double f : {0.0, 22050.0, 90000.0, -5.0}) {
        FilterState s;
        SetLowpassCoefficients(&s, 44100, f);
        SetBandpassCoefficients(&s, 44100, f, 0);
        EXPECT_FALSE(std::isnan(s.k) || std::isnan(s.b0) || std::isnan(s.a1)) << f;
    }
    FilterSettings = FilterSettingsRecord{};
}

}  // namespace
}  // namespace qortest

namespace qortest {
namespace {

// The peak search reads windows of up to 32000 frames in full and longer ones
// through the reduced peak data, with the same answer; the right-channel mode
// ignores the left channel there too. DC measurement of a shifted sine.
TEST_F(DestructiveEditsTest, PeakSearchAndMeans) {
    Run("sox -n -r 44100 -b 16 -c 2 " + Q(Local("p.wav")) + " synth 2 sine 441 sine 300 remix 1v0.3 2v0.6");
    ProjektInfo* p = FromFile("p.wav", "p.wav", 16, 2);
    ASSERT_NE(p, nullptr);
    SampleInfo* t = Track(p, 0);
    CalcPeaks(t, 0, t->si_Size, 0, nullptr);
    std::vector<int16_t> v = Shorts(Content(t));
    // A left peak planted in the middle of a long window.
    VPointer* w = CreateSamplePointer(t, 2 * 20000, VP_WRITE | VP_PEAKS, "test", __LINE__, 0);
    WritePointerValue(w, -30000);
    FreePointer(w, "test", __LINE__);
    CalcPeaks(t, 0, t->si_Size, 0, nullptr);
    v = Shorts(Content(t));
    struct Case {
        int32_t a, b, mode;
    } cases[] = {{0, 32000, 0}, {0, 32001, 0}, {5, 80000, 0}, {5, 80000, 1}, {5, 80000, 2}, {1000, 60001, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.a) + ".." + std::to_string(c.b) + " mode " + std::to_string(c.mode));
        float want = 0;
        for (int64_t f = c.a; f < c.b; ++f)
            for (int ch = 0; ch < 2; ++ch)
                if (c.mode == 0 || (c.mode == 2 && ch == 0) || (c.mode == 1 && ch == 1))
                    want = std::max(want, std::fabs(static_cast<float>(v[2 * f + ch])));
        const int64_t before = PeakSearchValuesRead;
        EXPECT_EQ(FindProjectPeak(p, c.a, c.b, c.mode), want);
        const int64_t read = PeakSearchValuesRead - before;
        if (c.b - c.a <= 32000) EXPECT_EQ(read, 2 * (c.b - c.a) / (c.mode ? 2 : 1));
        else EXPECT_LT(read, 2000);
    }
    // An 8-bit constant 1 is 256 on the 16-bit scale: -42.1 dB.
    ProjektInfo* c = NewProject("c.wav", 1, 1000, 8, SF_RAM | SF_RIFF);
    VPointer* cw = CreateSamplePointer(Track(c, 0), 0, VP_WRITE, "test", __LINE__, 0);
    for (int i = 0; i < 1000; ++i) WritePointerValue(cw, 1);
    FreePointer(cw, "test", __LINE__);
    EXPECT_EQ(MeanSampleValue(Track(c, 0), 0, 1000, 1, nullptr), 256.0);
    EXPECT_NEAR(20 * std::log10(256.0 / 32767.0), -42.1, 0.05);
    CloseAllOpen();
    Run("sox -D -n -r 44100 -b 16 -c 2 " + Q(Local("u.wav")) + " synth 1 sine 441 vol 0.5");
    Run("sox -D " + Q(Local("u.wav")) + " " + Q(Local("d.wav")) + " dcshift 0.05");
    ProjektInfo* d = FromFile("d.wav", "d.wav", 16, 2);
    float l = 0, r = 0;
    MeasureProjectMeans(d, 0, d->pi_Length, &l, &r);
    EXPECT_NEAR(20 * std::log10(l / 32767.0), -26.0, 0.05);
    EXPECT_NEAR(20 * std::log10(r / 32767.0), -26.0, 0.05);
    ASSERT_EQ(ProcessOfflineEffect(d, d, nullptr, 8, 0, d->pi_Length, 1.0, RUN_IN_PLACE), 1);
    const std::vector<int16_t> got = Shorts(Content(Track(d, 0))), ref = Shorts(SoxRaw(Local("u.wav")));
    ASSERT_EQ(got.size(), ref.size());
    int worst = 0;
    for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(got[i] - ref[i]));
    EXPECT_LE(worst, 1);
}

}  // namespace
}  // namespace qortest

#include "edit/destructive/ChannelSplit.h"
#include "edit/destructive/SampleFormat.h"
#include "engine/memory/Pools.h"

namespace qortest {
namespace {

// Per-value rules of the format conversion, and 8 -> 16 bits equal to sox's.
TEST_F(DestructiveEditsTest, ConvertTrackValues) {
    struct Case {
        int fromBits, toBits;
        float in, out;
    } cases[] = {{16, 8, 200, 0},        {16, 8, 32767, 127},   {16, 8, -32768, -128}, {32, 16, 0.99999f, 32767},
                 {32, 16, 1.0f, 32767},  {32, 16, -1.0f, -32768}, {32, 16, 0.5f, 16384}, {16, 32, -16384, -0.5f},
                 {8, 16, -3, -768},      {8, 32, 64, 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.fromBits) + "->" + std::to_string(c.toBits) + " " + std::to_string(c.in));
        CloseAllOpen();
        ProjektInfo* a = NewProject("a.wav", 1, 4, c.fromBits, SF_RAM | SF_RIFF);
        ProjektInfo* b = NewProject("b.wav", 1, 4, c.toBits, SF_RAM | SF_RIFF);
        ASSERT_TRUE(a && b);
        VPointer* w = CreateSamplePointer(Track(a, 0), 0, VP_WRITE, "test", __LINE__, 0);
        for (int i = 0; i < 4; ++i) WritePointerValue(w, c.in);
        FreePointer(w, "test", __LINE__);
        ConversionRecord r;
        r.sourceBits = c.fromBits, r.targetBits = c.toBits;
        r.sourceWidth = ElementWidthOfBits(c.fromBits), r.targetWidth = ElementWidthOfBits(c.toBits);
        ConvertTrack(Track(a, 0), Track(b, 0), 0, 0, 4, &r, 0, 1);
        VPointer* rd = CreateSamplePointer(Track(b, 0), 3, VP_READ, "test", __LINE__, 0);
        EXPECT_EQ(GetPointerValue(rd), c.out);
        FreePointer(rd, "test", __LINE__);
    }
    CloseAllOpen();
    Run("sox -D -n -r 44100 -b 8 -c 1 " + Q(Local("e.wav")) + " synth 0.1 sine 300 vol 0.7");
    ProjektInfo* e = FromFile("e.wav", "e.wav", 8, 1);
    ProjektInfo* s = NewProject("s.wav", 1, e->pi_Length, 16, SF_RAM | SF_RIFF);
    ConversionRecord r;
    r.sourceBits = 8, r.sourceWidth = 1;
    ConvertTrack(Track(e, 0), Track(s, 0), 0, 0, e->pi_Length, &r, 0, 1);
    EXPECT_TRUE(Content(Track(s, 0)) == Shell("sox -D " + Q(Local("e.wav")) + " -b 16 -t raw - 2>/dev/null"));
}

// An abort while a bit-depth conversion fills its new project closes that project
// and deletes its file; an aborted split closes both halves.
TEST_F(DestructiveEditsTest, AnAbortLeavesNoNewProject) {
    static int pages = 0;
    ProgressHooks ph;
    ph.escapeDown = [] { return ++pages == 2; };
    ph.isForeground = [] { return true; };
    GetProgressHooks() = ph;
    AppHooks h = GetAppHooks();
    h.runTwoChoice = [](const std::string&, const std::string&, const std::string&, uint32_t, int*) { return 2; };
    InstallAppHooks(h);

    ProjektInfo* p = NewProject("d.wav", 2, 300000, 16, SF_FILE | SF_RIFF);
    ASSERT_NE(p, nullptr);
    ConversionRecord r;
    r.sourceBits = 16, r.sourceWidth = 2, r.targetBits = 32, r.targetWidth = 4;
    r.fileName = "d_flt.HDP";
    r.folder = folder;
    pages = 0;
    EXPECT_EQ(ConvertProjectFormat(p, &r, 0), nullptr);
    EXPECT_GE(pages, 2);
    EXPECT_EQ(FindProjekt("d_flt.HDP", 1, 0, folder.c_str()), nullptr);
    EXPECT_FALSE(plat::os::PathExists(Local("d_flt.WAV")));
    EXPECT_EQ(KeepRunning, 1);

    ProjektInfo* st = NewProject("s.wav", 1, 300000, 16, SF_RAM | SF_RIFF | SF_STEREO);
    ASSERT_NE(st, nullptr);
    ProjektInfo *left = nullptr, *right = nullptr;
    pages = 0;
    EXPECT_EQ(SplitStereoProject(st, 0, st->pi_Length, 1, 0, 1, &left, &right), 0);
    EXPECT_GE(pages, 2);
    EXPECT_EQ(left, nullptr);
    EXPECT_EQ(FindProjekt("s_Left.RAP", 1, 0, folder.c_str()), nullptr);
    EXPECT_EQ(FindProjekt("s_Right.RAP", 1, 0, folder.c_str()), nullptr);
    EXPECT_EQ(FindProjekt("s_Left.WAV", 1, 0, folder.c_str()), nullptr);
}

// Split names while projects of those names are open, and a join of a 10 s left and
// a 7 s right over 10 s equals sox's merge (the right silent at the end).
TEST_F(DestructiveEditsTest, SplitNamesAndJoin) {
    ProjektInfo* song = NewProject("Song.WAV", 1, 1000, 16, SF_FILE | SF_RIFF | SF_STEREO);
    ProjektInfo* open = NewProject("Song_Left.WAV", 1, 10, 16, SF_FILE | SF_RIFF);
    ASSERT_TRUE(song && open);
    EXPECT_EQ(SplitTargetName(song, false, false), "Song_Left1.HDP");
    EXPECT_EQ(SplitTargetName(song, true, false), "Song_Right.WAV");
    EXPECT_EQ(SplitTargetName(song, false, true), "Song_Left1.RAP");
    ProjektInfo* take = NewProject("Take_Left.WAV", 1, 10, 16, SF_FILE | SF_RIFF);
    EXPECT_EQ(JoinTargetName(take, false), "Take.HDP");
    CloseAllOpen();
    Run("sox -D -n -r 8000 -b 16 -c 1 " + Q(Local("l.wav")) + " synth 10 sine 300 vol 0.5");
    Run("sox -D -n -r 8000 -b 16 -c 1 " + Q(Local("r.wav")) + " synth 7 sine 500 vol 0.5");
    Run("sox -D -M " + Q(Local("l.wav")) + " " + Q(Local("r.wav")) + " " + Q(Local("m.wav")));
    ProjektInfo* l = FromFile("Mix_Left.wav", "l.wav", 16, 1);
    ProjektInfo* r = FromFile("Mix_Right.wav", "r.wav", 16, 1);
    ASSERT_TRUE(l && r);
    ProjektInfo* m = nullptr;
    ASSERT_EQ(JoinMonoProjects(l, r, 0, 0, 80000, 1, 0, 1, &m), 1);
    ASSERT_NE(m, nullptr);
    EXPECT_STREQ(m->pi_Name, "Mix.RAP");
    EXPECT_TRUE(Content(Track(m, 0)) == SoxRaw(Local("m.wav")));
    // And split back: each channel again.
    ProjektInfo *a = nullptr, *b = nullptr;
    ASSERT_EQ(SplitStereoProject(m, 0, m->pi_Length, 1, 0, 1, &a, &b), 1);
    EXPECT_TRUE(Content(Track(a, 0)) == Shell("sox -D " + Q(Local("m.wav")) + " -t raw - remix 1 2>/dev/null"));
    EXPECT_TRUE(Content(Track(b, 0)) == Shell("sox -D " + Q(Local("m.wav")) + " -t raw - remix 2 2>/dev/null"));
    // Both halves carry record file names of their own names.
    EXPECT_EQ(a->pi_Named, 1);
    EXPECT_EQ(b->pi_Named, 1);
}

// Asked for the names, a RAM split proposes and makes ".RAP" projects; an expansion
// to stereo proposes a wave file no file of the folder has (".RAP" in RAM) and makes
// a hard-disk project of the chosen name.
TEST_F(DestructiveEditsTest, AskedNamesOfSplitAndExpansion) {
    static std::vector<std::string> proposed;
    AppHooks h = GetAppHooks();
    h.selectFile = [](int, std::string*, std::string* name, int) {
        proposed.push_back(*name);
        return true;
    };
    InstallAppHooks(h);
    ProjektInfo* st = NewProject("Duo.wav", 1, 2000, 16, SF_RAM | SF_RIFF | SF_STEREO);
    ProjektInfo* mono = NewProject("Solo.wav", 1, 2000, 16, SF_FILE | SF_RIFF);
    ProjektInfo* ramMono = NewProject("Ram.wav", 1, 2000, 16, SF_RAM | SF_RIFF);
    ASSERT_TRUE(st && mono && ramMono);
    WriteBytes(Local("Solo_Stereo.WAV"), "taken");
    struct Case {
        const char* what;
        std::function<int()> run;
        std::vector<std::string> asked;
        std::vector<std::string> made;
        std::vector<ProjektInfo**> outs;
    };
    ProjektInfo *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
    const Case cases[] = {
        {"RAM split", [&] { return SplitStereoProject(st, 0, 2000, 1, 1, 1, &a, &b); }, {"Duo_Left.RAP", "Duo_Right.RAP"},
         {"Duo_Left.RAP", "Duo_Right.RAP"}, {&a, &b}},
        {"hard-disk expansion", [&] { return MakeStereoFromMono(mono, 0, 2000, 1, &c, nullptr); }, {"Solo_Stereo1.WAV"},
         {"Solo_Stereo1.HDP"}, {&c}},
        {"RAM expansion", [&] { return MakeStereoFromMono(ramMono, 0, 2000, 1, &d, nullptr); }, {"Ram_Stereo.RAP"},
         {"Ram_Stereo.RAP"}, {&d}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        proposed.clear();
        ASSERT_EQ(k.run(), 1);
        EXPECT_EQ(proposed, k.asked);
        std::vector<std::string> made;
        for (ProjektInfo** out : k.outs) made.push_back(*out ? (*out)->pi_Name : "");
        EXPECT_EQ(made, k.made);
    }
}

// The peak of a looping object: a window inside one loop repeat (also one starting
// before the loop, still in the repeat that division by the loop length gives) is
// searched alone, moved back into the loop; any other window searches from its
// start, at most the loop start, to the loop's end.
TEST_F(DestructiveEditsTest, PeakOfALoopingObject) {
    ProjektInfo* wave = NewProject("loop.wav", 1, 100, 16, SF_RAM | SF_RIFF);
    ASSERT_NE(wave, nullptr);
    std::vector<int16_t> v(100, 0);
    v[12] = 10000;
    v[40] = -30000;
    Fill(Track(wave, 0), std::string(reinterpret_cast<const char*>(v.data()), v.size() * 2));
    PlayListEntry o{};
    o.ple_Source = wave;
    o.ple_Stretch = 1.0f;
    o.ple_Flags |= PLE_LOOP;
    ple_LoopStart(&o) = 10;
    ple_LoopEnd(&o) = 50;
    const struct {
        int32_t s, t;
        int16_t peak;
    } cases[] = {
        {5, 13, 10000},   // before the loop start, same repeat: [5, 13)
        {12, 48, 30000},  // inside the first repeat
        {52, 58, 10000},  // the second repeat, moved back to [12, 18)
        {5, 60, 30000},   // across repeats: [5, 50)
        {60, 95, 30000},  // across repeats from inside the loop: [10, 50)
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.s);
        o.ple_SourceStart = c.s, o.ple_SourceEnd = c.t;
        EXPECT_NEAR(FindObjectPeak(nullptr, &o, 0, 0), c.peak / static_cast<float>(Track(wave, 0)->si_MaxValue), 1e-6);
    }
}

// The option tables and the range mapping into an object's source.
TEST_F(DestructiveEditsTest, EffectTablesAndRangeMapping) {
    GetEngineSettings().UndoFunctionFlags = 0;
    ProjektInfo* wave = NewProject("w.wav", 1, 100000, 8, SF_RAM | SF_RIFF);
    ProjektRequest vr = VirtualProjectRequest("v.VIP", 1, 100000, 44100);
    ProjektInfo* vip = CreateProjekt(&vr);
    ASSERT_TRUE(wave && vip);
    EXPECT_EQ(GetEffectCopyOption(vip, 2), 0);
    EXPECT_EQ(GetEffectCopyOption(vip, 15), 1);
    EXPECT_EQ(GetEffectCopyOption(wave, 38), 1);
    EXPECT_EQ(GetEffectCopyOption(wave, 1), 0);
    GetEngineSettings().UndoFunctionFlags = -1;
    EXPECT_EQ(GetEffectCopyOption(vip, 2), 1);
    EXPECT_EQ(GetEffectUndoNameId(wave, 1), 518);
    std::string shortName;
    GetEffectShortName(39, &shortName);
    EXPECT_EQ(shortName, "Delay&Reverb");
    GetEffectShortName(99, &shortName);
    EXPECT_EQ(shortName, "Effect");
    messages.clear();
    EXPECT_EQ(CheckEffectBitDepth(wave), 0);
    EXPECT_TRUE(SawMessage("only available with 16-bit-projects"));

    PlayListEntry o{};
    o.ple_StartZeit = 10000, o.ple_EndZeit = 30000, o.ple_SourceStart = 500, o.ple_SourceEnd = 20500;
    o.ple_Stretch = 1.0f;
    struct Case {
        int32_t left, right;
        bool loop;
        int32_t wantLeft, wantRight;
    } cases[] = {
        {12000, 12000, false, 2500, 20500},   // cursor inside: to the object's end
        {5000, 15000, false, 500, 20500},     // range reaching outside: the whole object
        {12000, 14000, false, 2500, 4500},    // range inside
        {10000 + 2 * 4000 + 1000, 10000 + 2 * 4000 + 1000, true, 1500, 4500},  // third loop repeat
    };
    // The source's range is set through the marked-range setter (which redraws the
    // range overlay from the old range to the new one).
    static std::vector<std::pair<RangeInfo, RangeInfo>> set;
    set.clear();
    auto& hook = GetObjectEditHooks().setMarkedRange;
    struct KeepHook {
        decltype(GetObjectEditHooks().setMarkedRange)& hook;
        decltype(GetObjectEditHooks().setMarkedRange) kept = hook;
        ~KeepHook() { hook = kept; }
    } keepHook{hook};
    hook = [](ProjektInfo* pi, RangeInfo* current, RangeInfo* range, int) {
        set.emplace_back(*current, *range);
        pi->pi_RangeInfo = *range;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.left);
        if (c.loop) {
            o.ple_Flags |= PLE_LOOP;
            ple_LoopStart(&o) = 500;
            ple_LoopEnd(&o) = 4500;
        }
        vip->pi_RangeInfo.ri_Left = c.left;
        vip->pi_RangeInfo.ri_Right = c.right;
        const RangeInfo before = wave->pi_RangeInfo;
        set.clear();
        MapRangeToObjectSource(wave, &o, vip);
        EXPECT_EQ(wave->pi_RangeInfo.ri_Left, c.wantLeft);
        EXPECT_EQ(wave->pi_RangeInfo.ri_Right, c.wantRight);
        ASSERT_EQ(set.size(), 1u);
        EXPECT_EQ(set[0].first.ri_Left, before.ri_Left);
        EXPECT_EQ(set[0].first.ri_Right, before.ri_Right);
        EXPECT_EQ(set[0].second.ri_Left, c.wantLeft);
        EXPECT_EQ(set[0].second.ri_Right, c.wantRight);
    }

    // A type registered by its owner is processed by its own step, with its range;
    // a removed one falls back to the shared hook (none here: nothing done).
    static int32_t seenStart, seenLength;
    RegisterOfflineEffectType(77, {nullptr, [](ProjektInfo*, ProjektInfo*, void*, int32_t, int32_t start, int32_t length,
                                               double, int32_t) {
                                       seenStart = start, seenLength = length;
                                       return 1;
                                   }});
    ASSERT_NE(FindOfflineEffectType(77), nullptr);
    EXPECT_EQ(ProcessOfflineEffect(wave, wave, nullptr, 77, 100, 900, 1.0, RUN_PREVIEW_COPY), 1);
    EXPECT_EQ(seenStart, 100);
    EXPECT_EQ(seenLength, 900);
    RegisterOfflineEffectType(77, {});
    EXPECT_EQ(FindOfflineEffectType(77), nullptr);
    EXPECT_EQ(ProcessOfflineEffect(wave, wave, nullptr, 77, 100, 900, 1.0, RUN_PREVIEW_COPY), 0);
}

}  // namespace
}  // namespace qortest

namespace qortest {
namespace {

// Two selected objects whose sources peak at 0.5 and 0.25 of full scale: unified
// normalization doubles both volumes, independent doubles one and quadruples the
// other; a huge factor stops at the volume limit.
TEST_F(DestructiveEditsTest, NormalizeObjectsUnifiedAndIndependent) {
    ProjektInfo* a = NewProject("a.wav", 1, 1000, 16, SF_RAM | SF_RIFF);
    ProjektInfo* b = NewProject("b.wav", 1, 1000, 16, SF_RAM | SF_RIFF);
    ProjektRequest vr = VirtualProjectRequest("v.VIP", 2, 100000, 44100);
    ProjektInfo* v = CreateProjekt(&vr);
    ASSERT_TRUE(a && b && v);
    const float peaks[2] = {16384.0f, 8192.0f};
    ProjektInfo* sources[2] = {a, b};
    PlayListEntry* objs[2];
    for (int i = 0; i < 2; ++i) {
        VPointer* w = CreateSamplePointer(Track(sources[i], 0), 0, VP_WRITE, "test", __LINE__, 0);
        for (int k = 0; k < 1000; ++k) WritePointerValue(w, k == 500 ? peaks[i] : 10);
        FreePointer(w, "test", __LINE__);
        PlayListEntry* o = objs[i] = CreatePlayListEntry("test", 1, PLE_OBJECT);
        o->ple_Source = sources[i];
        o->ple_SourceStart = 0, o->ple_SourceEnd = 1000, o->ple_StartZeit = 0, o->ple_EndZeit = 1000;
        o->ple_Stretch = 1.0f;
        o->ple_Flags |= PLE_SELECTED;
        ple_Volume(o) = 65535;
        AddTail(&Track(v, i)->si_ObjectList, &o->node, &Track(v, i)->si_Objects);
    }
    EXPECT_NEAR(FindSelectedObjectsPeak(v, 1, 0), 16384.0f / 32767.0f, 1e-6);
    NormalizeObjects(v, nullptr, 0, 1.0, 0, 0);
    const double unified = 32767.0 / 16384.0;
    EXPECT_NEAR(ple_Volume(objs[0]), 65535 * unified, 2);
    EXPECT_NEAR(ple_Volume(objs[1]), 65535 * unified, 2);
    for (PlayListEntry* o : objs) ple_Volume(o) = 65535;
    NormalizeObjects(v, nullptr, 0, 1.0, 1, 0);
    EXPECT_NEAR(ple_Volume(objs[0]), 65535 * 32767.0 / 16384.0, 2);
    EXPECT_NEAR(ple_Volume(objs[1]), 65535 * 32767.0 / 8192.0, 4);
    ple_Volume(objs[0]) = 65535;
    NormalizeObjects(v, objs[0], 0, 40000.0 * 16384.0 / 32767.0, 0, 0);
    EXPECT_EQ(ple_Volume(objs[0]), 2147418112);
}

}  // namespace
}  // namespace qortest

namespace qortest {
namespace {

// In a virtual project the selected stereo object becomes two grouped mono objects
// panned hard left and right, in one undo step "Split Objects".
TEST_F(DestructiveEditsTest, SplitOfAVirtualProjectsObject) {
    Run("sox -D -n -r 44100 -b 16 -c 2 " + Q(Local("st.wav")) + " synth 0.5 sine 300 sine 500 vol 0.5");
    ProjektInfo* s = FromFile("st.wav", "st.wav", 16, 2);
    ASSERT_NE(s, nullptr);
    ProjektRequest vr = VirtualProjectRequest("v.VIP", 1, 100000, 44100, folder.c_str());
    ProjektInfo* v = CreateProjekt(&vr);
    ASSERT_NE(v, nullptr);
    PlayListEntry* o = CreatePlayListEntry("test", 1, PLE_OBJECT);
    o->ple_Source = s;
    o->ple_Sample = Track(s, 0);
    LockSample(o->ple_Sample);
    o->ple_SourceStart = 1000, o->ple_SourceEnd = 11000, o->ple_StartZeit = 5000, o->ple_EndZeit = 15000;
    o->ple_Stretch = 1.0f;
    o->ple_Flags |= PLE_SELECTED | 0x80000u;  // its left channel's phase inverted
    // Properties both new objects take over.
    ple_Volume(o) = 40000;
    o->ple_FadeIn = 500;
    o->ple_FadeOut = 700;
    o->ple_FadeInShape = 0.25;
    o->ple_Flags2 |= 0x400u;
    o->ple_Colour = 0x123456;
    o->ple_Gain = 12345;
    o->ple_EffectOrder[0] = 7;
    o->ple_Group = 5;
    SetObjectName(o, "C:\\in\\Take.wav");
    AddTail(&Track(v, 0)->si_ObjectList, &o->node, &Track(v, 0)->si_Objects);
    const int32_t undo = v->pi_UndoCount;
    ProjektInfo *l = nullptr, *r = nullptr;
    ASSERT_EQ(SplitStereoProject(v, 0, 0, 0, 0, 0, &l, &r), 1);
    ASSERT_TRUE(l && r);
    EXPECT_EQ(l->pi_Length, 10000);
    std::vector<PlayListEntry*> made;
    for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* e = HeadOf<PlayListEntry>(&t->si_ObjectList); e; e = NextOf(e))
            if (e->ple_Kind == PLE_OBJECT) made.push_back(e);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0]->ple_Source, l);
    EXPECT_EQ(made[1]->ple_Source, r);
    EXPECT_EQ(made[0]->ple_Pan, -32768);
    EXPECT_EQ(made[1]->ple_Pan, 32767);
    EXPECT_EQ(made[0]->ple_StartZeit, 5000);
    EXPECT_EQ(made[1]->ple_StartZeit, 5000);
    EXPECT_NE(made[0]->ple_Group, 0);
    EXPECT_EQ(made[0]->ple_Group, made[1]->ple_Group);
    EXPECT_EQ(v->pi_UndoCount, undo + 1);
    for (PlayListEntry* e : made) {
        // Its own source, whole, at the old object's place.
        EXPECT_EQ(e->ple_SourceStart, 0);
        EXPECT_EQ(e->ple_SourceEnd, 10000);
        EXPECT_EQ(e->ple_EndZeit, 15000);
        EXPECT_EQ(e->ple_Sample, Track(e->ple_Source, 0));
        EXPECT_EQ(ple_Volume(e), 40000);
        EXPECT_EQ(e->ple_FadeIn, 500);
        EXPECT_EQ(e->ple_FadeOut, 700);
        EXPECT_EQ(e->ple_FadeInShape, 0.25);
        EXPECT_TRUE(e->ple_Flags & 0x80000u);
        EXPECT_TRUE(e->ple_Flags2 & 0x400u);
        EXPECT_EQ(e->ple_Colour, 0x123456u);
        EXPECT_EQ(e->ple_Gain, 12345);
        EXPECT_EQ(e->ple_EffectOrder[0], 7);
        EXPECT_EQ(e->ple_Half2, 5);
        EXPECT_NE(e->ple_Group, 5);
    }
    EXPECT_NE(made[0]->ple_Name, nullptr);
    EXPECT_EQ(std::string(made[0]->ple_Name), "Take_Left");
    EXPECT_EQ(std::string(made[1]->ple_Name), "Take_Right");
    const std::string left = Shell("sox -D " + Q(Local("st.wav")) + " -t raw - trim 1000s 10000s remix 1 2>/dev/null");
    EXPECT_TRUE(Content(Track(l, 0)) == left);
}

}  // namespace
}  // namespace qortest
