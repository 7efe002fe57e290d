// Start-up of the object and range command dialogs: the edit dialogs of the
// document, the name dialogs of the range and marker lists and the workspaces, and
// the commands that read or write the program's settings (CD pause values, the
// object lock definition).
#include "app/wiring/edit/ObjectCmdsWiring.h"

#include "app/shell/DocTemplate.h"
#include "app/commands/FrameMenuCommands.h"
#include "app/shell/Qor4App.h"
#include "app/settings/Settings.h"
#include "app/bars/Workspaces.h"
#include "app/dialogs/UndoWindows.h"
#include "app/shell/MainFrame.h"
#include "edit/commands/ObjectCommands.h"
#include "edit/objects/ObjectLookup.h"
#include "platform/win/dialogs/CommonDialogs.h"
#include "edit/markers/NameDialogHooks.h"
#include "edit/objects/ObjectModes.h"
#include "engine/EngineSettings.h"
#include "view/commands/EditCommandHooks.h"
#include "view/editing/ObjectCmdCommands.h"
#include "view/editing/ObjectCmdDialogs.h"

namespace pw = plat::win;

namespace {
// The edit dialog runner that was installed before: the commands not served here go on to it.
void (*g_previousEditDialog)(ProjektInfo*, int32_t) = nullptr;

pw::HWND Frame() { return GetMainFrame() ? GetMainFrame()->Handle() : nullptr; }

// "Object Background Color..." / "Object Foreground Color...": the colour chooser
// starts from the first selected object's colour; OK colours every selected object.
void ChooseObjectColour(ProjektInfo* pi, bool foreground) {
    PlayListEntry* first = GetFirstSelectedObject(pi);
    COLORREF c = first ? (foreground ? first->ple_ColourWord : first->ple_Colour) : 0;
    if (!pw::ChooseColor(Frame(), &c)) return;
    SetSelectedObjectsColour(pi, c, foreground ? 1 : 0);
}

void RunEditDialog(ProjektInfo* pi, int32_t command) {
    switch (command) {
        case 32910: ChooseObjectColour(pi, false); return;
        case 32933: ChooseObjectColour(pi, true); return;
        case 33383: ShowUndoHistory(pi, Frame()); return;
        case 39743: StripSilenceObjects(pi); return;
        case 33023: DuplicateObjectsMultiple(pi); return;
        default:
            if (g_previousEditDialog) g_previousEditDialog(pi, command);
            return;
    }
}

void LockDefinition() {
    SettingsRecord& s = GetSettings();
    const uint32_t before = GetEditSettings().LockFlags, before4 = s.Flags4;
    uint32_t flags = before, flags4 = before4;
    if (!EditLockOptions(&flags, &flags4)) return;
    GetEditSettings().LockFlags = flags;
    // Only the bits the dialog changed go into the option words: the rest of them
    // holds what other dialogs set since the start (dithering, record options, ...).
    const auto take = [](uint32_t& word, uint32_t value, uint32_t changed) { word = (word & ~changed) | (value & changed); };
    take(s.Flags, flags, flags ^ before);
    take(GetEngineSettings().Flags, flags, flags ^ before);
    take(s.Flags4, flags4, flags4 ^ before4);
    take(GetEngineSettings().Flags4, flags4, flags4 ^ before4);
}
}  // namespace

void InstallObjectCmdsHooks() {
    EditCommandHooks& e = GetEditCommandHooks();
    if (e.runEditDialog != RunEditDialog) g_previousEditDialog = e.runEditDialog;
    e.runEditDialog = RunEditDialog;
    NameDialogHooks& n = GetNameDialogHooks();
    n.askMarkerName = [](std::string& name, int* useRecord) { return AskMarkerName(name, 0, useRecord); };
    n.askRangeName = [](std::string& name) { return AskRangeName(name); };
    GetWorkspaceHooks().askName = [](std::string& text, const std::string& caption) {
        return AskMarkerNameWithCaption(text, caption);
    };
    GetFrameMenuHooks().lockDefinitions = LockDefinition;
    GetObjectCmdHooks().openProjectWindow = [](ProjektInfo* pi) { OpenProjectWindowFor(pi); };
    SetObjectCmdSettingsFile(GetQor4App().SettingsFilePath());
}

bool ObjectCmdsCommand(ProjektInfo* pi, pw::UINT id, int code, pw::CmdUI* ui) {
    switch (id) {
        case 33159: case 33174: case 33635:
            if (code == pw::CN_UPDATE_COMMAND_UI) {
                if (ui) ui->Enable(true);
                return true;
            }
            break;
        default: return ObjectCmdCommand(pi, id, code, ui);
    }
    SettingsRecord& s = GetSettings();
    switch (id) {
        case 33159:
            if (AskCdPauseTime(pi, &s.CDPauseInSamples, 0)) GetEngineSettings().CDPauseInSamples = s.CDPauseInSamples;
            break;
        case 33174: AskCdPauseTime(pi, &s.StartPauseSamples, 1); break;
        case 33635: s.CDAutoTimeOffset = static_cast<int32_t>(AskTimeValue(pi, s.CDAutoTimeOffset, 1027)); break;
        default: break;
    }
    return true;
}
