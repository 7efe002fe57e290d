// "Remove unused Samples" (template 2199): the wave projects with their total and
// unused size; the user checks those to shorten to the parts objects use and sets
// the samples kept around each object. Unchecked projects get the skip mark (bit
// 0x20000 of pi_Flags2) that the removal leaves alone.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Records.h"
#include "platform/win/dialogs/DialogClass.h"

class CRemoveUnusedSamples : public plat::win::DialogWindow {
public:
    explicit CRemoveUnusedSamples(ProjektInfo* only, plat::win::HWND parent = nullptr);
    void FillList();
    void UpdateSummary();

    ProjektInfo* only;
    int32_t margin = 0;
    int checked = 0;
    bool busy = false;
    std::vector<ProjektInfo*> projects;
    std::vector<int64_t> unusedKb;

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, plat::win::HWND control) override;
    intptr_t OnMessage(plat::win::UINT msg, plat::win::WPARAM w, plat::win::LPARAM l, bool* handled) override;
    void DoDataExchange(plat::win::DataExchange& dx) override;
    void OnOK() override;
    void OnCancel() override { EndDialog(2); }

private:
    void AddProject(ProjektInfo* pi);
    int64_t FrameBytes(ProjektInfo* pi) const;
};

// The check boxes of a list of wave projects: when a row's check changed the number
// of checked rows (`before` and `after`) and that row is selected, every other
// selected row takes its check state, so one click checks or unchecks a selection.
// The caller keeps its own change handling quiet meanwhile (its busy flag).
void ApplyCheckToSelection(plat::win::HWND list, int row, plat::win::UINT newState, int before, int after);

// 1 when "C&ontinue" was chosen, 2 otherwise; with a project only that one is listed,
// else every open wave project. The margin stays as entered on Continue and goes back
// to its old value on Cancel.
int RunRemoveUnusedDialog(ProjektInfo* only);

constexpr int kRuList = 1001, kRuHeadings = 1002, kRuMargin = 1006, kRuSummary = 1007;
