// Wave projects with undo entries: the wave-undo hooks installed after the
// audio-file fixture resets the project hooks, a stereo 16-bit project of a byte
// pattern, and the destructive delete the undo entries are made for.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "edit/wave/UndoHist.h"
#include "storage/AudioFileFixture.h"

namespace qortest {

class WaveUndoTest : public AudioFileTest {
protected:
    void SetUp() override {
        AudioFileTest::SetUp();
        InstallWaveUndoHooks();  // after the fixture resets the project hooks
    }
    // "take.wav": `frames` 16-bit stereo frames whose byte i is pattern(i).
    ProjektInfo* MakeStereo(int64_t frames, uint32_t flags, const std::function<char(size_t)>& pattern) {
        ProjektInfo* p = NewProject("take.wav", 1, frames, 16, flags | SF_STEREO);
        EXPECT_NE(p, nullptr);
        SampleInfo* t = Track(p, 0);
        t->si_Channels = 2;
        EXPECT_TRUE(SetSampleSize(t, frames * 2, 1, 0));
        std::string b(static_cast<size_t>(frames * 4), '\0');
        for (size_t i = 0; i < b.size(); ++i) b[i] = pattern(i);
        Fill(t, b);
        return p;
    }
    // Removes frames [s, s + n) as a destructive delete does.
    static void Delete(ProjektInfo* p, int64_t s, int64_t n) {
        SampleInfo* t = Track(p, 0);
        ASSERT_TRUE(CopySampleSpan(t, (s + n) * 2, s * 2, (p->pi_Length - s - n) * 2));
        ASSERT_TRUE(SetSampleSize(t, (p->pi_Length - n) * 2, 1, 0));
        p->pi_Length -= static_cast<int32_t>(n);
    }
};

}  // namespace qortest
