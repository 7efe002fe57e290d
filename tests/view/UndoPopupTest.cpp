// The undo list popup of the view on a wave project: the n-th entry undoes n steps.
#include <vector>

#include "edit/UndoHist.h"
#include "storage/AudioFileFixture.h"
#include "view/DynamicMenus.h"
#include "view/ViewCommands.h"

namespace qortest {
namespace {

// Builds a stereo wave project in memory, cuts it four times with an undo entry made before each
// cut, then sends one popup command that undoes several cuts at once. Each cut takes off 500
// frames, so the project length tells how many steps were undone. The globals PopupKind and
// PopupProject are set before the command and cleared after it.
class UndoPopupTest : public AudioFileTest {
protected:
    void SetUp() override {
        AudioFileTest::SetUp();
        InstallWaveUndoHooks();
    }
    ProjektInfo* Make(int64_t frames) {
        ProjektInfo* p = NewProject("take.wav", 1, frames, 16, SF_RAM | SF_STEREO);
        EXPECT_NE(p, nullptr);
        SampleInfo* t = Track(p, 0);
        t->si_Channels = 2;
        EXPECT_TRUE(SetSampleSize(t, frames * 2, 1, 0));
        std::string b(static_cast<size_t>(frames * 4), '\0');
        for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>(i * 7);
        Fill(t, b);
        return p;
    }
    static void Delete(ProjektInfo* p, int64_t s, int64_t n) {
        SampleInfo* t = Track(p, 0);
        // Positions count interleaved samples, two per frame. pi_Length is lowered last because
        // both calls work from the old length.
        ASSERT_TRUE(CopySampleSpan(t, (s + n) * 2, s * 2, (p->pi_Length - s - n) * 2));
        ASSERT_TRUE(SetSampleSize(t, (p->pi_Length - n) * 2, 1, 0));
        p->pi_Length -= static_cast<int32_t>(n);
    }
};

TEST_F(UndoPopupTest, TheThirdEntryOfTheUndoPopupUndoesThreeSteps) {
    ProjektInfo* p = Make(12000);
    std::vector<int32_t> lengths{p->pi_Length};
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(CreateUndoHistEntry(p, 1000, 1500, 1000, 1500, UNDO_DELETE, 15, 0), nullptr);
        Delete(p, 1000, 500);
        lengths.push_back(p->pi_Length);
    }
    PopupKind = 1;
    PopupProject = p;
    EXPECT_TRUE(TrackMenusCommand(p, 34602, plat::win::CN_COMMAND, nullptr));
    PopupKind = 0;
    PopupProject = nullptr;
    // The lengths ran 12000, 11500, 11000, 10500, 10000, so three steps back is 11500.
    EXPECT_EQ(p->pi_Length, lengths[1]);
    DeleteUndoHistory(p);
    DeleteProjekt(p);
}

}  // namespace
}  // namespace qortest
