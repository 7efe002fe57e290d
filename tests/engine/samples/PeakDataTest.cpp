// Peak data: the first-level entries of each peak mode, stereo ranges that start at
// an odd value, and peak files of a sox-made WAV that match an independent computation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "engine/EngineFixture.h"
#include "engine/EngineSettings.h"
#include "engine/samples/PeakData.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "engine/samples/VPointer.h"
#include "platform/os/files/Path.h"

namespace {
class PeakDataTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ResetEngineSettings();
        setenv("TMPDIR", dir.Path().c_str(), 1);
        folder = plat::os::ToWindowsPath(dir.Path());
    }
    ProjektInfo* RamProject(int64_t frames, int bits, bool stereo, bool symmetric) {
        GetEngineSettings().DisableAsymmetricWaveform = symmetric ? 1 : 0;
        ProjektRequest r{};
        r.pr_Sample.sr_Length = frames;
        r.pr_Sample.sr_Bits = bits;
        r.pr_Sample.sr_Flags = SF_RAM | (stereo ? SF_STEREO : 0);
        r.pr_Sample.sr_Tracks = 1;
        r.pr_Sample.sr_Kind = 1;
        r.pr_Sample.sr_Name = "peaks";
        r.pr_Sample.sr_Folder = folder.c_str();
        r.pr_SampleRate = 44100;
        return CreateProjekt(&r);
    }
    static void Fill(SampleInfo* si, const std::vector<float>& values) {
        VPointer* vp = CreateSamplePointer(si, 0, VP_WRITE, "T", 1, 0);
        ASSERT_NE(vp, nullptr);
        for (float v : values) WritePointerValue(vp, v);
        DeleteVPointer(vp);
    }
    static std::vector<float> Entries(SampleInfo* sub) {
        std::vector<float> out;
        if (sub->si_Size == 0) return out;
        VPointer* vp = CreateSamplePointer(sub, 0, VP_READ, "T", 1, 0);
        for (int64_t i = 0; i < sub->si_Size; ++i) out.push_back(ReadPointerValue(vp));
        DeleteVPointer(vp);
        return out;
    }
    qortest::ScratchDir dir;
    std::string folder;
};
}  // namespace

TEST_F(PeakDataTest, FirstLevelEntriesByMode) {
    struct Case {
        const char* what;
        int bits;
        bool stereo, symmetric;
        std::vector<float> values;  // repeated to fill the block(s)
        int64_t frames;
        std::vector<float> want;
    } cases[] = {
        {"127 values make nothing", 16, false, false, {100}, 127, {}},
        {"128 values make one block", 16, false, false, {100, -50}, 128, {100, -50}},
        {"8-bit -128 symmetric gives 127", 8, false, true, {-128}, 128, {127}},
        {"16-bit -32768 symmetric gives 32767", 16, false, true, {-32768}, 128, {32767}},
        {"all positive: minimum 0", 16, false, false, {5, 9}, 256, {9, 0, 9, 0}},
        {"all negative: maximum 0", 16, false, false, {-5, -9}, 128, {0, -9}},
        {"tiny floats count as 0", 32, false, true, {1e-12f}, 128, {0}},
        {"float peaks are not limited", 32, false, true, {-1.0f, 0.5f}, 128, {1.0f}},
        {"stereo symmetric: left then right", 16, true, true, {10, -700}, 128, {10, 700}},
        {"stereo asymmetric", 16, true, false, {10, -700, -3, 40}, 128, {10, -3, 40, -700}},
    };
    for (const Case& c : cases) {
        ProjektInfo* pi = RamProject(c.frames, c.bits, c.stereo, c.symmetric);
        ASSERT_NE(pi, nullptr) << c.what;
        SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList);
        std::vector<float> values;
        for (int64_t i = 0; i < t->si_Size; ++i) values.push_back(c.values[i % c.values.size()]);
        Fill(t, values);
        CalcPeaks(t, 0, t->si_Size, 0, nullptr);
        std::vector<float> got = Entries(t->si_PeakSample);
        EXPECT_EQ(got, c.want) << c.what;
        DeleteProjekt(pi);
    }
    EXPECT_EQ(log.Text(), "");
}

// Asymmetric first-level entries of a range that starts inside a block and
// crosses page changes are, bit for bit, the extremes of a walk value by value
// ("greater replaces", from 0): NaN never counts, -0 never replaces 0 and floats
// below 2^-31 in magnitude count as 0 in mono.
TEST_F(PeakDataTest, EntriesOfLongRangesMatchAValueByValueWalk) {
    struct Case {
        int bits;
        bool stereo;
        int64_t frames, start;
    } cases[] = {{8, false, 300000, 0},     {8, false, 300000, 1001},  {16, true, 140000, 0},
                 {16, true, 140000, 1000},  {16, false, 140000, 77}, {32, false, 140000, 0},
                 {32, false, 140000, 515},  {32, true, 70000, 1002}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + (c.stereo ? " bits stereo from " : " bits mono from ") +
                     std::to_string(c.start));
        ProjektInfo* pi = RamProject(c.frames, c.bits, c.stereo, false);
        ASSERT_NE(pi, nullptr);
        SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList);
        ASSERT_TRUE(t->si_TrackFlags2 & TF2_ASYMMETRIC);
        uint32_t seed = 12345;
        auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
        std::vector<float> values(static_cast<size_t>(t->si_Size));
        for (size_t i = 0; i < values.size(); ++i) {
            const uint32_t r = next();
            if (c.bits == 8) {
                values[i] = static_cast<float>(static_cast<int8_t>(r >> 24));
            } else if (c.bits == 16) {
                values[i] = static_cast<float>(static_cast<int16_t>(r >> 16));
            } else {
                const float specials[] = {std::nanf(""), -0.0f, 1e-12f, -1e-12f, 3.5f, -2.0f};
                values[i] = (r & 0xFF) < 6 ? specials[r & 0xFF] : static_cast<float>(static_cast<int32_t>(r)) / 2.2e9f;
            }
        }
        Fill(t, values);
        std::vector<float> want = Entries(t->si_PeakSample);
        const int ch = c.stereo ? 2 : 1;
        const int64_t block = 128 * ch, perBlock = 2 * ch;
        for (int64_t from = c.start; from < t->si_Size; from += block) {
            // Blocks of the range count from its first value; the first is entered
            // where that value's block is.
            const int64_t e = (c.start / block + (from - c.start) / block) * perBlock;
            if (e + perBlock > static_cast<int64_t>(want.size())) break;
            float mx[2] = {0, 0}, mn[2] = {0, 0};
            for (int64_t i = 0; i < std::min(block, t->si_Size - from); ++i) {
                float v = values[static_cast<size_t>(from + i)];
                if (c.bits == 32 && !c.stereo && std::fabs(v) < std::ldexp(1.0f, -31)) v = 0.0f;
                const int k = c.stereo ? static_cast<int>(i & 1) : 0;
                if (v > mx[k]) mx[k] = v;
                if (v < mn[k]) mn[k] = v;
            }
            for (int k = 0; k < ch; ++k) {
                want[static_cast<size_t>(e + 2 * k)] = mx[k];
                want[static_cast<size_t>(e + 2 * k + 1)] = mn[k];
            }
        }
        CalcPeaks(t, c.start, t->si_Size - c.start, 0, nullptr);
        const std::vector<float> got = Entries(t->si_PeakSample);
        ASSERT_EQ(got.size(), want.size());
        // Bit for bit (entries before the range's first block are left as they were,
        // whatever bits the peak sample's fresh memory held, a NaN among them).
        for (size_t i = 0; i < got.size(); ++i) {
            uint32_t g = 0, w = 0;
            std::memcpy(&g, &got[i], sizeof g);
            std::memcpy(&w, &want[i], sizeof w);
            ASSERT_EQ(g, w) << i;
        }
        DeleteProjekt(pi);
    }
    EXPECT_EQ(log.Text(), "");
}

TEST_F(PeakDataTest, StereoRangeFromAnOddIndexStartsOneValueEarlier) {
    ProjektInfo* pi = RamProject(256, 16, true, true);
    SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList);
    std::vector<float> values(512, 0.0f);
    values[256] = 1000;  // left channel, first frame of the second block
    Fill(t, values);
    CalcPeaks(t, 257, 255, 0, nullptr);  // from an odd value: the frame's left value counts
    const std::vector<float> got = Entries(t->si_PeakSample);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[2], 1000);  // the second block: left, then right
    EXPECT_EQ(got[3], 0);
    DeleteProjekt(pi);
}

TEST_F(PeakDataTest, PeakFilesOfAWaveProjectMatchTheAudio) {
    const std::string wav = dir.File("song.wav");
    qortest::Shell("sox -n -r 44100 -b 16 -c 2 '" + wav + "' synth 0.5 sine 300 sine 1200 vol 0.8");
    const std::string raw = qortest::Shell("sox '" + wav + "' -t raw -");
    const int64_t frames = static_cast<int64_t>(raw.size()) / 4;
    std::vector<int16_t> pcm(raw.size() / 2);
    std::memcpy(pcm.data(), raw.data(), raw.size());
    // The independent computation: per 128 frames, left max/min then right max/min.
    std::vector<int16_t> want;
    for (int64_t b = 0; b + 128 <= frames; b += 128) {
        int16_t mx[2] = {0, 0}, mn[2] = {0, 0};
        for (int64_t f = b; f < b + 128; ++f)
            for (int c = 0; c < 2; ++c) {
                mx[c] = std::max(mx[c], pcm[2 * f + c]);
                mn[c] = std::min(mn[c], pcm[2 * f + c]);
            }
        want.insert(want.end(), {mx[0], mn[0], mx[1], mn[1]});
    }

    auto open = [&] {
        ProjektRequest r{};
        r.pr_Sample.sr_Length = frames;
        r.pr_Sample.sr_Bits = 16;
        r.pr_Sample.sr_Flags = SF_WAVEPROJECT | SF_RIFF | SF_STEREO;
        r.pr_Sample.sr_Tracks = 1;
        r.pr_Sample.sr_Kind = 1;
        r.pr_Sample.sr_Name = "song.wav";
        r.pr_Sample.sr_Folder = folder.c_str();
        std::snprintf(r.pr_Sample.sr_SourceName, sizeof r.pr_Sample.sr_SourceName, "%s",
                      plat::os::ToWindowsPath(wav).c_str());
        r.pr_SampleRate = 44100;
        return CreateProjekt(&r);
    };
    ProjektInfo* pi = open();
    ASSERT_NE(pi, nullptr);
    HeadOf<SampleInfo>(&pi->pi_TrackList)->si_TrackFlags |= TF_READONLY;  // leave the audio as sox wrote it
    DeleteProjekt(pi);
    const std::string peakFile = dir.File("song.H2");
    ASSERT_TRUE(std::filesystem::exists(peakFile));
    std::string bytes = qortest::ReadWholeFile(peakFile);
    ASSERT_EQ(bytes.size(), want.size() * 2);
    EXPECT_EQ(std::memcmp(bytes.data(), want.data(), bytes.size()), 0);
    EXPECT_EQ(qortest::Shell("sox '" + wav + "' -t raw -"), raw);  // the audio is untouched

    // A damaged peak file (one entry short) is not used: the peaks are built again.
    std::filesystem::resize_file(peakFile, bytes.size() - 2);
    pi = open();
    ASSERT_NE(pi, nullptr);
    HeadOf<SampleInfo>(&pi->pi_TrackList)->si_TrackFlags |= TF_READONLY;
    DeleteProjekt(pi);
    EXPECT_EQ(qortest::ReadWholeFile(peakFile), bytes);

    // A plain (one-sided) peak file made with asymmetric peaks switched off is used
    // later with them switched on, as long as no two-sided file exists.
    std::filesystem::remove(peakFile);
    GetEngineSettings().DisableAsymmetricWaveform = 1;
    pi = open();
    ASSERT_NE(pi, nullptr);
    HeadOf<SampleInfo>(&pi->pi_TrackList)->si_TrackFlags |= TF_READONLY;
    DeleteProjekt(pi);
    const std::string plainFile = dir.File("song.H0");
    ASSERT_TRUE(std::filesystem::exists(plainFile));
    const auto plainTime = std::filesystem::last_write_time(plainFile);
    GetEngineSettings().DisableAsymmetricWaveform = 0;
    pi = open();
    ASSERT_NE(pi, nullptr);
    SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList);
    t->si_TrackFlags |= TF_READONLY;
    EXPECT_FALSE(t->si_TrackFlags2 & TF2_ASYMMETRIC);
    EXPECT_EQ(t->si_PeakSample->si_Size, frames / 128 * 2);  // one max and one min per channel
    EXPECT_FALSE(std::filesystem::exists(peakFile));
    DeleteProjekt(pi);
    EXPECT_EQ(std::filesystem::last_write_time(plainFile), plainTime);
}
