// The undo list popup of the view on a wave project: the n-th entry undoes n steps.
#include <vector>

#include "edit/WaveUndoFixture.h"
#include "view/commands/DynamicMenus.h"
#include "view/commands/ViewCommands.h"

namespace qortest {
namespace {

class UndoPopupTest : public WaveUndoTest {
protected:
    ProjektInfo* Make(int64_t frames) {
        return MakeStereo(frames, SF_RAM, [](size_t i) { return static_cast<char>(i * 7); });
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
    EXPECT_EQ(p->pi_Length, lengths[1]);
    DeleteUndoHistory(p);
    DeleteProjekt(p);
}

}  // namespace
}  // namespace qortest
