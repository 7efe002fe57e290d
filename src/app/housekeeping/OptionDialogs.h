// Three small dialogs of project housekeeping: the warning before an operation that
// rewrites every wave project of a virtual project, the options of saving a project
// complete, and the options of exchanging a wave file.
#pragma once

#include <cstdint>
#include <string>

#include "engine/Records.h"
#include "platform/win/dialogs/DialogClass.h"

// "Warning !" (template 167): 1 for "C&ontinue", 2 for "&Cancel".
int RunWarningDialog();

// "Save complete VIP" (template 2179). usedOnly in and out; the sizes shown are
// the caller's. 1 for "C&ontinue", 2 for "&Cancel" (nothing stored).
int RunSaveCompleteDialog(ProjektInfo* vip, int* usedOnly, int64_t usedBytes, int64_t unusedBytes);

// "Exchange Wave Project" (template 722): each click takes effect in the option
// word at once; OK and Cancel close with their results.
class CChangeWaveOptions : public plat::win::DialogWindow {
public:
    explicit CChangeWaveOptions(plat::win::HWND parent = nullptr);
    std::string oldName, newName;
    uint8_t oneObject = 0;

protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, plat::win::HWND control) override;

private:
    void ShowObjectsBox();
};

// The option words and the margin these dialogs share, kept in the program's
// settings and its engine's copy alike.
uint32_t HousekeepingFlags6();
void SetHousekeepingFlags6(uint32_t bit, bool on);
uint32_t HousekeepingFlags7();
void SetHousekeepingFlags7(uint32_t bit, bool on);
int32_t RemoveUnusedMargin();
void SetRemoveUnusedMargin(int32_t samples);

// Control ids.
constexpr int kWarnContinue = 1, kWarnCancel = 2;
constexpr int kScMargin = 1001, kScUsedOnly = 1002, kScKeepDirs = 1003, kScUnfreeze = 1004, kScComplete = 1005,
              kScUnused = 1006;
constexpr int kCwOld = 1001, kCwNew = 1002, kCwCopy = 1003, kCwMove = 1004, kCwObjects = 1005;

// Installs the housekeeping dialogs in the hooks of the edit layer (from the
// program's start-up).
void InstallHousekeepingHooks();
