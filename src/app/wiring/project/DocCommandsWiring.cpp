// Start-up of the document command tables.
#include "app/wiring/project/DocCommandsWiring.h"

#include <cstring>

#include "app/commands/DocCommandHooks.h"
#include "app/commands/DocFileCommands.h"
#include "app/commands/DocRangeCommands.h"
#include "app/shell/DocTemplate.h"
#include "app/shell/MainFrame.h"
#include "app/dialogs/NumberInput.h"
#include "app/commands/PlayRecordCommands.h"
#include "audio/play/PlayServices.h"
#include "engine/Lists.h"
#include "view/commands/EditCommandHooks.h"
#include "view/arrangement/Qor4Doc.h"

namespace pw = plat::win;

namespace {
// The tables are tried in this order and the first one that returns true ends the search, so an id
// that two of them accept goes to the earlier one.
bool Dispatch(ProjektInfo* pi, pw::UINT id, int code, pw::CmdUI* ui) {
    return DocRangeCommand(pi, id, code, ui) || PlayRecordCommand(pi, id, code, ui) ||
           DocFileCommand(pi, id, code, ui) || DocMiscCommand(pi, id, code, ui);
}

// An empty project of no kind, to ask the tables whether an id is theirs.
ProjektInfo* NoProject() {
    static ProjektInfo none = [] {
        // The memset has to come before the list set-up, as it would wipe whatever
        // InitListUnlocked writes. The static is built on the first call and shared by all later
        // probes.
        ProjektInfo p;
        std::memset(static_cast<void*>(&p), 0, sizeof p);
        InitListUnlocked(&p.pi_TrackList, &p.pi_Mode);
        InitListUnlocked(&p.pi_RangeList, &p.pi_RangeCount);
        InitListUnlocked(&p.pi_MarkerLists[0], &p.pi_MarkerCounts[0]);
        InitListUnlocked(&p.pi_MarkerLists[1], &p.pi_MarkerCounts[1]);
        return p;
    }();
    return &none;
}
// When playback stops, the objects left out of a "Play only selected objects" run
// lose their marks again (the object flags are saved with the project).
void (*g_chainedPlaybackState)(ProjektInfo*, int32_t) = nullptr;
// Code 7 clears the marks before the earlier handler runs; each code, 7 included, is then passed
// on to it.
void OnPlaybackState(ProjektInfo* pi, int32_t code) {
    if (code == 7 && pi) SetObjectHighlightFlags(pi, 0, 0, 0, nullptr);
    if (g_chainedPlaybackState) g_chainedPlaybackState(pi, code);
}
}  // namespace

DocCommandHooks& GetDocCommandHooks() {
    static DocCommandHooks hooks;
    return hooks;
}

bool DocCommandsCommand(pw::UINT id, int code, pw::CmdUI* ui) {
    CQor4Doc* doc = ActiveProjectDocument();
    if (ProjektInfo* pi = doc ? doc->Project() : nullptr) return Dispatch(pi, id, code, ui);
    // Without a project only the state query goes on; a command itself returns false here and so
    // never runs on the empty project.
    if (code != pw::CN_UPDATE_COMMAND_UI || !ui) return false;
    // The tables answer into a separate object, so the state they work out for the empty project
    // doesn't reach the real item. Only their true or false counts: true disables and unchecks the
    // item, false leaves it untouched for the next handler.
    pw::CmdUI probe;
    probe.id = id;
    if (!Dispatch(NoProject(), id, code, &probe)) return false;
    ui->Enable(false);
    ui->SetCheck(0);
    return true;
}

void StopDocCommandHooks() {
    PlayServiceHooks& ps = GetPlayServiceHooks();
    // The slot is restored only while it still holds OnPlaybackState; a handler installed on top
    // since then stays in place.
    if (ps.notifyPlaybackState == OnPlaybackState) ps.notifyPlaybackState = g_chainedPlaybackState;
    g_chainedPlaybackState = nullptr;
}

void InstallDocCommandHooks() {
    MainFrameHooks& mf = GetMainFrameHooks();
    // The earlier handler is captured by value and asked only when the tables here return false.
    auto next = mf.projectCommand;
    mf.projectCommand = [next](pw::UINT id, int code, pw::CmdUI* ui) {
        return DocCommandsCommand(id, code, ui) || (next && next(id, code, ui));
    };
    GetPlayServiceHooks().setRangeToSelectedObject = [](ProjektInfo* pi) {
        SetRangeToObject(pi, nullptr, 0);
        return 1;
    };
    PlayServiceHooks& ps = GetPlayServiceHooks();
    // Without this test a second call would store OnPlaybackState as its own predecessor, and the
    // next notification would recurse without end.
    if (ps.notifyPlaybackState != OnPlaybackState) {
        g_chainedPlaybackState = ps.notifyPlaybackState;
        ps.notifyPlaybackState = OnPlaybackState;
    }
    EditCommandHooks& eh = GetEditCommandHooks();
    eh.removeCdIndexAtMarker = RemoveCdIndexAtMarker;
    eh.askTrackCount = [] {
        double n = 2;
        if (!AskForDouble(&n, 27990, "Number of tracks to be added:")) return 0;
        // The cast drops the fraction, so 2.9 gives 2; a dialog that returns false gives 0.
        return static_cast<int32_t>(n);
    };
}
