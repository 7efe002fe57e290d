// Start-up of the track heads, the project bar and the view's keys.
#include "app/wiring/view/HeadsWiring.h"


#include "app/bars/ControlBars.h"
#include "app/record/InputMonitoring.h"
#include "app/shell/MainFrame.h"
#include "app/settings/Options.h"
#include "app/shell/PreTranslate.h"
#include "app/shell/Qor4App.h"
#include "app/settings/Settings.h"
#include "app/bars/TimeDisplay.h"
#include "audio/play/PlayControl.h"
#include "audio/play/PlayState.h"
#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "platform/win/frame/Menu.h"
#include "view/heads/HeadHooks.h"
#include "view/arrangement/Qor4View.h"
#include "view/arrangement/Snapshots.h"
#include "view/arrangement/ViewKeys.h"

namespace pw = plat::win;

namespace {

// Null while GI is unset or no project is current. The doKeyDown and mySpace hooks test for that
// and drop the key, while scrubKey hands the pointer on as it is.
ProjektInfo* CurrentProject() { return GI ? GI->gi_CurrentProject : nullptr; }

// Id of the registered value edit hook; zero means none is registered.
int g_valueEditHook = 0;

}  // namespace

void InstallHeadsHooks() {
    HeadHooks& h = GetHeadHooks();
    h.optionValue = GetOptionValue;
    h.mouseMode = [] { return GetSettings().MouseMode; };
    // The mode is held twice, in the settings and in the engine's settings. Both are written here
    // so that they agree, since mouseMode above reads just the settings' copy.
    h.setMouseMode = [](int32_t mode) {
        GetSettings().MouseMode = mode;
        GetEngineSettings().MouseMode = mode;
    };
    h.statusMessage = [](const char* text) {
        if (GetMainFrame()) GetMainFrame()->SetStatusMessage(text, 0, 0);
    };
    // Without a runTwoChoice hook the answer is no, and so is every result other than 1.
    h.askYesNo = [](const char* text) {
        AppHooks& a = GetAppHooks();
        return a.runTwoChoice && a.runTwoChoice(text, "Yes", "No", 0, nullptr) == 1;
    };
    h.postFrameCommand = [](int32_t command) { PostMainFrameMessage(pw::WM_COMMAND, static_cast<uintptr_t>(command), 0); };
    h.refreshInputMonitoring = [](ProjektInfo* pi) { RefreshInputMonitoring(pi); };
    // The snapshot load options of the settings file.
    CQor4App& app = GetQor4App();
    // The defaults are bit masks: 61440 is 0xF000 (bits 12 to 15) and 4096 below is 0x1000 (bit 12
    // alone). StopHeadsHooks writes both values back under the same section and key names, so a
    // rename has to be made in both places.
    MixSnapshotLoadOptions() = static_cast<uint32_t>(app.GetProfileIntEx("Factors", "StatusStoreFlags", 61440, nullptr));
    ViewSnapshotLoadOptions() = static_cast<uint32_t>(app.GetProfileIntEx("Factors", "ZoomStatusStoreFlags", 4096, nullptr));
    // The frame's keys reach the current project's view.
    ControlBarHooks& bars = GetControlBarHooks();
    bars.doKeyDown = [](int key) {
        if (ProjektInfo* pi = CurrentProject()) DoKeyDown(pi, static_cast<uint32_t>(key), 1, 0);
    };
    bars.mySpace = [] {
        if (ProjektInfo* pi = CurrentProject()) MySpace(pi, 0);
    };
    // The time display names its own project and flags, so this key need not go to the current
    // project.
    GetTimeDisplayHooks().viewKeyDown = [](ProjektInfo* pi, uint32_t vk, uint32_t flags) { DoKeyDown(pi, vk, 1, flags); };
    GetPreTranslateHooks().keyboardScrubActive = [] { return IsKeyboardScrubActive(); };
    GetAudioEngineHooks().keyboardScrubActive = IsKeyboardScrubActive;
    GetPreTranslateHooks().scrubKey = [](bool left, bool down) { ScrubArrowKey(CurrentProject(), left, down); };
    // Enter and Escape of the in-place value edit come before the frame's accelerators.
    if (g_valueEditHook) pw::RemovePreTranslateHook(g_valueEditHook);
    g_valueEditHook = pw::AddPreTranslateHook([](pw::MSG* m) {
            return ValueEditKey(m) ? pw::PreTranslate::Consumed : pw::PreTranslate::Continue;
        });
}

// Belongs after InstallHeadsHooks, which loads the two snapshot options; without that load, the
// writes below would replace the stored values with whatever the variables then hold.
void StopHeadsHooks() {
    CloseValueEdit(1);
    CloseTimeEdit(1);
    if (g_valueEditHook) pw::RemovePreTranslateHook(g_valueEditHook);
    // Cleared so that a second stop, or a later install, does not remove an id that is already
    // gone.
    g_valueEditHook = 0;
    CQor4App& app = GetQor4App();
    app.WriteProfileIntEx("Factors", "StatusStoreFlags", static_cast<int32_t>(MixSnapshotLoadOptions()), nullptr);
    app.WriteProfileIntEx("Factors", "ZoomStatusStoreFlags", static_cast<int32_t>(ViewSnapshotLoadOptions()), nullptr);
}
