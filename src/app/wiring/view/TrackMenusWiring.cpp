// Start-up of the project windows' track commands and popup menus: their commands
// reach the active project's document through the main frame, and the popups take
// the user's hidden menu items and the MIDI switch from the shell.
#include "app/wiring/view/TrackMenusWiring.h"

#include "app/shell/DocTemplate.h"
#include "app/shell/MainFrame.h"
#include "app/bars/MenuConfig.h"
#include "app/settings/Settings.h"
#include "app/tracks/TrackInfo.h"
#include "audio/midi/MidiInput.h"
#include "audio/sync/SyncState.h"
#include "engine/projects/Projekt.h"
#include "engine/signal/RUBBBAND.h"
#include "view/commands/DynamicMenus.h"
#include "view/arrangement/Qor4Doc.h"
#include "view/commands/TrackMenuHooks.h"
#include "view/commands/ViewCommands.h"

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
    h.openTrackInfoDialog = ShowTrackInfo;
    GetTrackCurveHooks().GetLinkedTrack = GetLinkedTrack;
    AddProjektReleaser(ForgetPopupProject);
    MainFrameHooks& mf = GetMainFrameHooks();
    auto next = mf.projectCommand;
    mf.projectCommand = [next](pw::UINT id, int code, pw::CmdUI* ui) {
        CQor4Doc* doc = ActiveProjectDocument();
        if (ProjektInfo* pi = doc ? doc->Project() : nullptr; pi && TrackMenusCommand(pi, id, code, ui)) return true;
        return next && next(id, code, ui);
    };
}
