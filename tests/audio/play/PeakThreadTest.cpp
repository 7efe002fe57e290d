// The background peak thread: peaks built in the background equal a separate
// foreground pass, marks made together are handled in one pass, the thread ends
// when idle, and a project closed while the thread works on it is left alone.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "audio/play/PeakThread.h"
#include "engine/projects/ChangeNotify.h"
#include "engine/EngineFixture.h"
#include "engine/EngineSettings.h"
#include "engine/samples/PeakData.h"
#include "engine/projects/Projekt.h"
#include "engine/samples/VPointer.h"
#include "platform/os/files/Path.h"
#include "platform/os/threads/Sync.h"

namespace {

// The thread's wait: held at a gate until the test opens it, then "woken" when the
// event is set and "4 s later" (at once) when not.
struct Gate {
    // Guards the other fields, which the peak thread and the test thread share. The tests read
    // `waits` and `timeouts` without it, but only after JoinIdlePeakThread has returned and the
    // thread is gone.
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    // Counts the waits that got past the gate, not those still held at it. A run with one pass
    // gives 2: the wait that finds the event set and the one that finds nothing and ends the
    // thread.
    int waits = 0;
    std::vector<uint32_t> timeouts;
} g_gate;

bool GatedWait(plat::os::Event& wake, uint32_t ms) {
    std::unique_lock<std::mutex> lock(g_gate.m);
    // The predicate covers a gate opened before the thread gets here. Nothing closes the gate
    // again until the next SetUp, so later waits in the same test run straight through.
    g_gate.cv.wait(lock, [] { return g_gate.open; });
    ++g_gate.waits;
    g_gate.timeouts.push_back(ms);
    // A zero timeout only polls the event, so the idle end comes at once instead of after the
    // requested time, which is merely noted in `timeouts`.
    return wake.Wait(0);
}

void OpenGate() {
    {
        std::lock_guard<std::mutex> lock(g_gate.m);
        g_gate.open = true;
    }
    g_gate.cv.notify_all();
}

class PeakThreadTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ResetEngineSettings();
        {
            // The gate has to be shut before a test makes its first mark. Only then can the
            // pending flags be checked before the thread clears them.
            std::lock_guard<std::mutex> lock(g_gate.m);
            g_gate.open = false;
            g_gate.waits = 0;
            g_gate.timeouts.clear();
        }
        SetPeakThreadWait(GatedWait);
        GetProjektHooks().notifyProjectEvent = [](ProjektInfo* pi, int e) {
            return NotifyProjectEvent(pi, static_cast<uint32_t>(e));
        };
        // Lets the project notification wait until the peak thread has left a project. The closing
        // test depends on this link.
        GetNotifyHooks().waitProjectIdle = [](ProjektInfo* pi) { WaitForPeakProject(pi); };
        folder = plat::os::ToWindowsPath(dir.Path());
    }
    void TearDown() override {
        // A test that fails an ASSERT early may leave the thread held at the gate, and the join
        // below would then never return. Wait function and hooks are reset only after the join,
        // when the thread can no longer call them.
        OpenGate();
        JoinIdlePeakThread();
        SetPeakThreadWait(nullptr);
        GetProjektHooks() = ProjektHooks{};
        GetNotifyHooks() = NotifyHooks{};
        EngineTest::TearDown();
    }
    // A file-based mono wave project of `values` 16-bit values filled with a pattern.
    ProjektInfo* WaveProject(const char* name, int64_t values, int seed) {
        ProjektRequest r{};
        r.pr_Sample.sr_Length = values;
        r.pr_Sample.sr_Bits = 16;
        r.pr_Sample.sr_Flags = SF_FILE | SF_RIFF | SF_SINGLE_CHANNEL;
        r.pr_Sample.sr_Tracks = 1;
        r.pr_Sample.sr_Kind = 1;
        r.pr_Sample.sr_Name = name;
        std::snprintf(r.pr_Sample.sr_SourceName, sizeof r.pr_Sample.sr_SourceName, "%s%s", folder.c_str(), name);
        r.pr_Sample.sr_Folder = folder.c_str();
        r.pr_SampleRate = 44100;
        ProjektInfo* pi = CreateProjekt(&r);
        // Callers get null on failure and have to assert on it before they use the track list.
        if (!pi) return nullptr;
        SampleInfo* si = HeadOf<SampleInfo>(&pi->pi_TrackList);
        VPointer* vp = CreateSamplePointer(si, 0, VP_WRITE, "T", 1, 0);
        // The pattern runs from -10005 to 10005 and is scaled by 1/3, 2/3 and 1 in turn, changing
        // every 9000 values, so peaks differ between regions. With seed 1, value 0 is (1 - 10005)
        // / 3, about -3334.7.
        for (int64_t i = 0; i < values; ++i)
            WritePointerValue(vp, static_cast<float>(((i * 37 + seed) % 20011) - 10005) * ((i / 9000) % 3 + 1) / 3.0f);
        DeleteVPointer(vp);
        return pi;
    }
    static std::vector<float> Entries(SampleInfo* sub) {
        std::vector<float> out;
        // A missing or empty peak sample gives an empty vector. Two of those compare equal, so a
        // comparison needs a size check beside it.
        if (!sub || sub->si_Size == 0) return out;
        VPointer* vp = CreateSamplePointer(sub, 0, VP_READ, "T", 1, 0);
        for (int64_t i = 0; i < sub->si_Size; ++i) out.push_back(ReadPointerValue(vp));
        DeleteVPointer(vp);
        return out;
    }
    // The coarse level hangs one step deeper: it is the peak sample of the peak sample.
    static std::vector<float> Coarse(SampleInfo* si) {
        return si->si_PeakSample ? Entries(si->si_PeakSample->si_PeakSample) : std::vector<float>{};
    }
    qortest::ScratchDir dir;
    std::string folder;
};

constexpr int64_t kValues = 3000000;  // past the size that is built in the background

TEST_F(PeakThreadTest, BackgroundPeaksEqualAForegroundPassAndTheThreadEndsWhenIdle) {
    ProjektInfo* a = WaveProject("a.wav", kValues, 1);
    // Same length and seed as the first project, so both hold identical data and their peaks can
    // be compared entry by entry.
    ProjektInfo* b = WaveProject("b.wav", kValues, 1);
    ASSERT_TRUE(a && b);
    SampleInfo* ta = HeadOf<SampleInfo>(&a->pi_TrackList);
    SampleInfo* tb = HeadOf<SampleInfo>(&b->pi_TrackList);
    // The counter runs on across tests, so only the difference to this value means anything.
    const int starts = PeakThreadStarts();
    BuildPeaksInBackground(nullptr, ta);  // the project is looked up
    EXPECT_TRUE(ta->si_TrackFlags2 & TF2_PEAKSPENDING);
    EXPECT_TRUE(a->pi_Flags & PF_SIDEFILE);
    EXPECT_GE(GetPendingPeakBytes(), kValues);
    OpenGate();
    ASSERT_TRUE(JoinIdlePeakThread());
    EXPECT_EQ(PeakThreadStarts(), starts + 1);
    EXPECT_EQ(g_gate.waits, 2) << "one wake-up, one pass, then the idle end";
    for (uint32_t ms : g_gate.timeouts) EXPECT_EQ(ms, 4000u);
    EXPECT_FALSE(ta->si_TrackFlags2 & TF2_PEAKSPENDING);
    EXPECT_FALSE(a->pi_Flags & PF_SIDEFILE);
    EXPECT_FALSE(a->pi_State & (PS_PEAKSQUEUED | PS_PEAKSWORKING));
    EXPECT_EQ(GetPendingPeakBytes(), 0);

    // The separate pass, on a project of the same data.
    CalcPeaks(tb, 0, tb->si_Size, 0, nullptr);
    CalcCoarsePeaks(tb, 0, 0, 0);
    const std::vector<float> got = Entries(ta->si_PeakSample), want = Entries(tb->si_PeakSample);
    // Rules out that the comparison passes on two empty results.
    ASSERT_GT(want.size(), 1000u);
    EXPECT_TRUE(got == want);
    EXPECT_TRUE(Coarse(ta) == Coarse(tb));
    EXPECT_GT(Coarse(tb).size(), 100u);
    DeleteProjekt(a);
    DeleteProjekt(b);
}

TEST_F(PeakThreadTest, MarksMadeTogetherAreHandledInOnePass) {
    ProjektInfo* a = WaveProject("a.wav", kValues, 3);
    ProjektInfo* b = WaveProject("b.wav", kValues, 5);
    ASSERT_TRUE(a && b);
    SampleInfo* ta = HeadOf<SampleInfo>(&a->pi_TrackList);
    SampleInfo* tb = HeadOf<SampleInfo>(&b->pi_TrackList);
    const int starts = PeakThreadStarts();
    BuildPeaksInBackground(a, ta);
    BuildPeaksInBackground(b, tb);
    // The total counts one per value, not two per 16-bit value: 2 * 3000000 = 6000000 for the two
    // projects.
    EXPECT_EQ(GetPendingPeakBytes(), 2 * kValues);
    OpenGate();
    ASSERT_TRUE(JoinIdlePeakThread());
    EXPECT_EQ(PeakThreadStarts(), starts + 1);
    // Both marks were set while the gate was shut, so one wake-up covers them. A pass for each
    // project would give 3.
    EXPECT_EQ(g_gate.waits, 2);
    EXPECT_FALSE(ta->si_TrackFlags2 & TF2_PEAKSPENDING);
    EXPECT_FALSE(tb->si_TrackFlags2 & TF2_PEAKSPENDING);
    // After the idle end a new mark starts a new thread.
    BuildPeaksInBackground(a, ta);
    // The gate is still open, so this thread runs to its idle end without another OpenGate.
    ASSERT_TRUE(JoinIdlePeakThread());
    EXPECT_EQ(PeakThreadStarts(), starts + 2);
    DeleteProjekt(a);
    DeleteProjekt(b);
}

// One-shot trigger for the hook below: the track to mark again, or null once that has happened.
SampleInfo* g_remark = nullptr;

TEST_F(PeakThreadTest, AMarkMadeDuringTheComputationGetsASecondPass) {
    ProjektInfo* a = WaveProject("a.wav", kValues, 4);
    ASSERT_NE(a, nullptr);
    SampleInfo* ta = HeadOf<SampleInfo>(&a->pi_TrackList);
    // The file is "written again" while the thread computes its first blocks.
    g_remark = ta;
    WaveColorHooks colours;
    colours.IsWaveColorMode = [] { return true; };
    colours.AddWaveColorBlock = [](SampleInfo* si, int64_t, int64_t, const void*) {
        if (si == g_remark) {
            // Cleared before the new mark, so that later blocks and the second pass don't mark the
            // track again and keep the thread from going idle.
            g_remark = nullptr;
            BuildPeaksInBackground(nullptr, si);
        }
    };
    GetWaveColorHooks() = colours;
    BuildPeaksInBackground(a, ta);
    OpenGate();
    ASSERT_TRUE(JoinIdlePeakThread());
    // Only after the join, since the thread calls these hooks while it computes.
    GetWaveColorHooks() = WaveColorHooks{};
    // Shows that the hook really ran; without it the second mark would never have been made.
    EXPECT_EQ(g_remark, nullptr);
    // One wait for each of the two marks, plus the one that times out.
    EXPECT_EQ(g_gate.waits, 3) << "a second pass for the second mark";
    EXPECT_FALSE(ta->si_TrackFlags2 & TF2_PEAKSPENDING);
    EXPECT_FALSE(a->pi_Flags & PF_SIDEFILE);
    DeleteProjekt(a);
}

TEST_F(PeakThreadTest, RamSamplesAreNotMarked) {
    ProjektRequest r{};
    r.pr_Sample.sr_Length = 1000;
    r.pr_Sample.sr_Bits = 16;
    r.pr_Sample.sr_Flags = SF_RAM;
    r.pr_Sample.sr_Tracks = 1;
    r.pr_Sample.sr_Kind = 1;
    r.pr_Sample.sr_Name = "ram";
    r.pr_Sample.sr_Folder = folder.c_str();
    r.pr_SampleRate = 44100;
    ProjektInfo* pi = CreateProjekt(&r);
    ASSERT_NE(pi, nullptr);
    SampleInfo* si = HeadOf<SampleInfo>(&pi->pi_TrackList);
    const int starts = PeakThreadStarts();
    BuildPeaksInBackground(pi, si);
    EXPECT_FALSE(si->si_TrackFlags2 & TF2_PEAKSPENDING);
    EXPECT_FALSE(pi->pi_State & PS_PEAKSQUEUED);
    // An unchanged count shows that no thread was started at all, not just that nothing was
    // queued.
    EXPECT_EQ(PeakThreadStarts(), starts);
    // A null sample is accepted and ignored.
    BuildPeaksInBackground(pi, nullptr);
    EXPECT_EQ(PeakThreadStarts(), starts);
    DeleteProjekt(pi);
}

TEST_F(PeakThreadTest, ClosingProjectsWhileTheThreadRunsIsSafe) {
    // Several projects are closed at different moments of the thread's work; each
    // close waits for the thread to leave the project, and the rest are computed.
    std::vector<ProjektInfo*> projects;
    for (int i = 0; i < 4; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "c%d.wav", i);
        projects.push_back(WaveProject(name, kValues, i));
        ASSERT_NE(projects.back(), nullptr);
    }
    ProjektInfo* keep = WaveProject("keep.wav", kValues, 9);
    ASSERT_NE(keep, nullptr);
    for (ProjektInfo* pi : projects) BuildPeaksInBackground(pi, HeadOf<SampleInfo>(&pi->pi_TrackList));
    SampleInfo* kept = HeadOf<SampleInfo>(&keep->pi_TrackList);
    BuildPeaksInBackground(keep, kept);
    OpenGate();
    // Runs against the working thread, so a project may be still queued, in work or already done
    // when it is deleted. The expectations below have to hold for every such timing.
    for (ProjektInfo* pi : projects) DeleteProjekt(pi);
    ASSERT_TRUE(JoinIdlePeakThread());
    EXPECT_FALSE(kept->si_TrackFlags2 & TF2_PEAKSPENDING);
    EXPECT_FALSE(keep->pi_Flags & PF_SIDEFILE);
    // No pause may be left over once all the closes are through.
    EXPECT_EQ(PeakThreadPause, 0);
    DeleteProjekt(keep);
}
}  // namespace
