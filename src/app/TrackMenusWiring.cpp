// Start-up of the project windows' track commands and popup menus: their commands
// reach the active project's document through the main frame, and the popups take
// the user's hidden menu items and the MIDI switch from the shell.
#include "app/TrackMenusWiring.h"

#include "app/DocTemplate.h"
#include "app/MainFrame.h"
#include "app/MenuConfig.h"
#include "app/Settings.h"
#include "audio/MidiInput.h"
#include "audio/SyncState.h"
#include "engine/Projekt.h"
#include "view/DynamicMenus.h"
#include "view/Qor4Doc.h"
#include "view/TrackMenuHooks.h"
#include "view/ViewCommands.h"

namespace pw = plat::win;

void InstallTrackMenusHooks() {
    TrackMenuHooks& h = GetTrackMenuHooks();
    h.removeHiddenMenuItems = [](pw::HMENU menu) { RemoveHiddenMenuItems(menu); };
    h.midiEnabled = [] { return GetSettings().MidiDisable == 0; };
    h.isSyncMidiInput = [](int32_t device) {
        const uint32_t flags = GetMidiLayerServices().SyncFlags;
        const auto& s = GetSettings();
        return ((flags & SYF_MTC_IN) && device == s.SyncSMPTEIn) || ((flags & SYF_MC_IN) && device == s.SyncMidiIn);
    };
    AddProjektReleaser(ForgetPopupProject);
    MainFrameHooks& mf = GetMainFrameHooks();
    auto next = mf.projectCommand;
    mf.projectCommand = [next](pw::UINT id, int code, pw::CmdUI* ui) {
        CQor4Doc* doc = ActiveProjectDocument();
        if (ProjektInfo* pi = doc ? doc->Project() : nullptr; pi && TrackMenusCommand(pi, id, code, ui)) return true;
        return next && next(id, code, ui);
    };
}
