// Start and end of the skinned-window framework; its skin choices live in the settings.
#include "app/wiring/shell/SkinFrameworkWiring.h"

#include "app/settings/Settings.h"
#include "mixer/routing/MatrixWindow.h"
#include "ui/skin/SctrlWindows.h"

namespace {
void InstallSkinFrameworkHooks() {
    SctrlOwnerHooks& h = GetSctrlOwnerHooks();
    h.getSkinName = [](int32_t kind) { return GetSettings().Skins[kind]; };
    h.setSkinName = [](int32_t kind, const std::string& name) { GetSettings().Skins[kind] = name; };
}
}  // namespace

void StartSkinFramework() {
    InstallSkinFrameworkHooks();
    SctrlInitFramework();
}

void StopSkinFramework() {
    DestroyAllMatrixWindows();
    SctrlExitFramework();
}
