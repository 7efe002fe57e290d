/*
 * Runs the small option dialogs of project housekeeping and plugs them into the hooks of the edit
 * layer. The choices are bits in two option words, read from the application settings and written
 * to those and the engine settings together. The save dialog works on copies of these values and
 * stores them after Continue, while the exchange dialog writes its bits at each click and the hook
 * reads them back once it closes. The hooks reach all of this as lambdas, so the edit layer needs
 * no dialog types.
 */
#include "app/housekeeping/OptionDialogs.h"

#include <memory>
#include <string>

#include "app/dialogs/AbortWindow.h"
#include "app/dialogs/FileDialogs.h"
#include "app/housekeeping/DeleteProject.h"
#include "app/housekeeping/RemoveUnused.h"
#include "app/settings/Settings.h"
#include "edit/wave/CompleteSave.h"
#include "edit/wave/RemoveUnused.h"
#include "edit/wave/WaveExchange.h"
#include "engine/EngineSettings.h"
#include "engine/files/Paths.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Messages.h"
#include "ui/time/TimeText.h"

namespace pw = plat::win;

namespace {

// `bit` is a mask, not a bit number; the other bits survive, so clearing 0x100 in 0x300 leaves
// 0x200.
void SetBit(uint32_t* word, uint32_t bit, bool on) { *word = on ? (*word | bit) : (*word & ~bit); }

class CWarning : public pw::DialogWindow {
public:
    CWarning() : DialogWindow(167) {}

protected:
    bool OnCommand(int id, int, pw::HWND) override {
        if (id != kWarnContinue && id != kWarnCancel) return false;
        EndDialog(id);
        return true;
    }
    void OnCancel() override { EndDialog(kWarnCancel); }
};

class CSaveCompleteVIP : public pw::DialogWindow {
public:
    CSaveCompleteVIP() : DialogWindow(2179) {}
    ProjektInfo* vip = nullptr;
    int32_t margin = 0;
    int usedOnly = 0, keepDirs = 0, unfreeze = 0;
    // Byte counts handed in by the caller; the complete size shown is their sum.
    int64_t used = 0, unused = 0;

protected:
    bool OnInitDialog() override {
        char text[64];
        FormatByteSize(used + unused, text, sizeof text);
        pw::SetDlgItemText(Handle(), kScComplete, text);
        FormatByteSize(unused, text, sizeof text);
        pw::SetDlgItemText(Handle(), kScUnused, text);
        // Runs DoDataExchange in the direction from members to controls, so the members must be
        // filled before DoModal.
        UpdateData(false);
        return true;
    }
    void DoDataExchange(pw::DataExchange& dx) override {
        // Each control is tested first: a control absent from the template leaves its member at
        // the value the caller set, and that same value is stored again on Continue.
        if (Item(kScMargin)) {
            dx.Text(kScMargin, margin);
            dx.MinMax(kScMargin, margin, 0, 441000);
        }
        if (Item(kScUsedOnly)) dx.Check(kScUsedOnly, usedOnly);
        if (Item(kScKeepDirs)) dx.Check(kScKeepDirs, keepDirs);
        if (Item(kScUnfreeze)) dx.Check(kScUnfreeze, unfreeze);
    }
    bool OnCommand(int id, int, pw::HWND) override {
        if (id != kWarnContinue) return false;
        // A margin outside 0 to 441000 fails the exchange; the click counts as handled and the
        // dialog stays open.
        if (!UpdateData(true)) return true;
        EndDialog(kWarnContinue);
        return true;
    }
    // Goes through OnCommand so that this way of closing is validated like the Continue button.
    void OnOK() override { OnCommand(kWarnContinue, 0, nullptr); }
    void OnCancel() override { EndDialog(kWarnCancel); }
};

}  // namespace

uint32_t HousekeepingFlags6() { return GetSettings().Flags6; }
uint32_t HousekeepingFlags7() { return GetSettings().Flags7; }

// Both copies change in one call; the getter reads only the application settings, so a write to
// one alone would let the two drift apart.
void SetHousekeepingFlags6(uint32_t bit, bool on) {
    SetBit(&GetSettings().Flags6, bit, on);
    SetBit(&GetEngineSettings().Flags6, bit, on);
}

void SetHousekeepingFlags7(uint32_t bit, bool on) {
    SetBit(&GetSettings().Flags7, bit, on);
    SetBit(&GetEngineSettings().Flags7, bit, on);
}

int32_t RemoveUnusedMargin() { return GetSettings().AddSamplesForRemoveUnused; }
// Unlike the option words, the margin is written to the application settings alone.
void SetRemoveUnusedMargin(int32_t samples) { GetSettings().AddSamplesForRemoveUnused = samples; }

int RunWarningDialog() {
    CWarning dlg;
    const intptr_t r = dlg.DoModal();
    // Any result other than Continue counts as Cancel, so callers see just these two values.
    return r == kWarnContinue ? kWarnContinue : kWarnCancel;
}

int RunSaveCompleteDialog(ProjektInfo* vip, int* usedOnly, int64_t usedBytes, int64_t unusedBytes) {
    CSaveCompleteVIP dlg;
    dlg.vip = vip;
    dlg.margin = RemoveUnusedMargin();
    dlg.usedOnly = usedOnly && *usedOnly ? 1 : 0;
    // Bit 0x100 has the opposite sense of the box: set means the folders are not kept, so a clear
    // bit shows a checked box.
    dlg.keepDirs = (HousekeepingFlags6() & 0x100u) ? 0 : 1;
    dlg.unfreeze = (HousekeepingFlags7() & 0x80u) ? 1 : 0;
    dlg.used = usedBytes;
    dlg.unused = unusedBytes;
    // Leaves before the first store, so Cancel changes neither the settings nor *usedOnly.
    if (dlg.DoModal() != kWarnContinue) return kWarnCancel;
    if (usedOnly) *usedOnly = dlg.usedOnly;
    SetRemoveUnusedMargin(dlg.margin);
    // Inverted again on the way back: a checked box (keepDirs 1) clears bit 0x100.
    SetHousekeepingFlags6(0x100u, !dlg.keepDirs);
    SetHousekeepingFlags7(0x80u, dlg.unfreeze != 0);
    return kWarnContinue;
}

// ---- CChangeWaveOptions ----

CChangeWaveOptions::CChangeWaveOptions(pw::HWND parent) : DialogWindow(722, parent) {}

bool CChangeWaveOptions::OnInitDialog() {
    // The paths are shortened to the width of their controls in copies; oldName and newName stay
    // complete.
    std::string o = oldName, n = newName;
    FitPathToWindow(Item(kCwOld), &o);
    FitPathToWindow(Item(kCwNew), &n);
    pw::SetDlgItemText(Handle(), kCwOld, o.c_str());
    pw::SetDlgItemText(Handle(), kCwNew, n.c_str());
    const bool move = (HousekeepingFlags6() & 0x200u) != 0;
    pw::CheckDlgButton(Handle(), kCwCopy, move ? 0 : 1);
    pw::CheckDlgButton(Handle(), kCwMove, move ? 1 : 0);
    ShowObjectsBox();
    pw::ShowWindow(Item(kCwObjects), oneObject ? pw::SW_SHOW : pw::SW_HIDE);
    return true;
}

void CChangeWaveOptions::ShowObjectsBox() {
    // Bit 0x200 means move, bit 0x400 all objects. Moving never alters 0x400, so going back to
    // Copy shows the user's earlier choice: 0x600 shows checked and locked, then 0x400 checked and
    // free.
    const bool move = (HousekeepingFlags6() & 0x200u) != 0;
    // Moving points every object at the new file: the box shows that and is locked.
    pw::CheckDlgButton(Handle(), kCwObjects, move || (HousekeepingFlags6() & 0x400u) ? 1 : 0);
    pw::EnableWindow(Item(kCwObjects), !move);
}

bool CChangeWaveOptions::OnCommand(int id, int, pw::HWND) {
    switch (id) {
        case kCwCopy: SetHousekeepingFlags6(0x200u, false); break;
        case kCwMove: SetHousekeepingFlags6(0x200u, true); break;
        case kCwObjects:
            SetHousekeepingFlags6(0x400u, pw::IsDlgButtonChecked(Handle(), kCwObjects) != 0);
            return true;
        // OK and Cancel arrive here too and are left to the base class, which closes the dialog.
        default: return false;
    }
    // Both buttons are set from the clicked id, so exactly one of them is checked whatever the
    // state before.
    pw::CheckDlgButton(Handle(), kCwCopy, id == kCwCopy ? 1 : 0);
    pw::CheckDlgButton(Handle(), kCwMove, id == kCwMove ? 1 : 0);
    ShowObjectsBox();
    return true;
}

void InstallHousekeepingHooks() {
    InstallDeleteProjectHooks();
    GetRemoveUnusedHooks().removeUnusedDialog = [] { return RunRemoveUnusedDialog(nullptr); };
    GetRemoveUnusedHooks().halveWarningDialog = [](ProjektInfo*) { return RunWarningDialog(); };
    // The run shows its progress window: the file being compacted and how far the run is.
    GetRemoveUnusedHooks().showProgress = [](ProjektInfo* wave, int32_t index, int32_t count) {
        // Static, so one window lasts over the calls of a run; a call with a null wave ends the
        // run and destroys it, and the next run creates a new one.
        static std::unique_ptr<CAbortWindow> window;
        if (!wave) {
            window.reset();
            return;
        }
        const std::string text = GetProjektFileName(wave);
        if (!window) window = std::make_unique<CAbortWindow>(text.c_str(), true);
        window->SetText(text.c_str());
        // The bar takes a fraction: index 3 of 12 gives 0.25, and a count of 0 gives 0.0 instead
        // of a division by zero.
        window->SetProgress(count > 0 ? static_cast<double>(index) / count : 0.0);
    };
    GetCompleteSaveHooks().optionsDialog = [](ProjektInfo* v, int* usedOnly, int64_t used, int64_t unused) {
        return RunSaveCompleteDialog(v, usedOnly, used, unused);
    };
    GetWaveExchangeHooks().exchangeDialog = [](const std::string& oldName, const std::string& newName, int offerAll,
                                               int* move, int* allObjects) {
        CChangeWaveOptions dlg;
        dlg.oldName = oldName;
        dlg.newName = newName;
        dlg.oneObject = offerAll ? 1 : 0;
        // Leaves *move and *allObjects untouched on Cancel; bits already clicked stay stored.
        if (dlg.DoModal() != pw::IDOK) return 0;
        const uint32_t f = HousekeepingFlags6();
        if (move) *move = (f & 0x200u) ? 1 : 0;
        // Moving implies all objects: 0x200 alone yields move 1 and all 1, 0x400 alone yields move
        // 0 and all 1.
        if (allObjects) *allObjects = (f & 0x200u) || (f & 0x400u) ? 1 : 0;
        return 1;
    };
}
