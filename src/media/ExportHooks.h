// What the exporters' dialogs call in later layers: the CD-TEXT and title information
// editor of the project shown in the mixer ("Info Text Editor" of the Ogg dialog).
#pragma once

struct ExportDialogHooks {
    // Opens the editor for the mixer's project. Empty: the button does nothing.
    void (*infoTextEditor)() = nullptr;
};
ExportDialogHooks& GetExportDialogHooks();
