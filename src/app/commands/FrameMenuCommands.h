// The main frame's commands of the File, Window, Help and Options menus that need
// no document: opening and deleting projects, the floating windows, help, manual,
// tutorial videos and web pages, the toolbar style, the menu configuration and the
// tool dialogs. Commands whose dialogs or windows belong to other subsystems call
// them through FrameMenuHooks; an empty hook leaves the command without effect.
#pragma once

#include <functional>
#include <string>

#include "platform/win/frame/Frame.h"

using plat::win::LPARAM;
using plat::win::LRESULT;
using plat::win::UINT;
using plat::win::WPARAM;

struct FrameMenuHooks {
    // ---- File menu ----
    std::function<void()> openHdWaveProject;         // 32898 HD Wave (*.HDP)...
    std::function<void()> openRamWaveProject;        // 32897 RAM Wave (*.RAP)...
    std::function<void(int mode)> importAudioFiles;  // 32983 Load Audio file (mode 1), 33528 Midi (mode 7)
    std::function<void(unsigned id)> importAudioCommand;  // 32803 Import Audio, 32805
    std::function<void()> openSessionFile;           // 32985 Session (*.QOR)...
    std::function<void()> openTocProject;            // 33535 Table of Content (*.TOC)...
    std::function<void()> importDdpFile;             // 39756 DDP import file (*.tcd)...
    std::function<void()> newVirtualProject;         // 32907 New Virtual Project...
    std::function<void()> deleteVirtualProject;      // 33782 Delete Virtual Project (VIP)...
    std::function<void()> saveSession;               // 32986 Save Session...
    std::function<void()> batchProcessing;           // 33975 Batch Processing...
    std::function<void()> ftpDownload;               // 33743 FTP Download...
    std::function<void()> loadCdTracks;              // 33236 Load Audio CD Track(s)...
    std::function<void()> waveformGenerator;         // 33279 Waveform Generator...
    // ---- Window menu ----
    std::function<void()> toggleTransportConsole;    // 33158 Transport Control
    std::function<bool()> transportConsoleShown;     // its check mark
    std::function<void(bool resetFeed)> toggleVisualisations;  // 33275 Visualization (Ctrl: reset the input feed)
    std::function<bool()> visualisationShown;        // its check mark
    std::function<void()> toggleManagers;            // 34417 Manager
    std::function<bool()> managersOpen;              // its check mark
    std::function<void(int page)> showManagerPage;   // 34485 File Browser (0), 34486 Track Manager (2)
    // ---- Options menu ----
    std::function<void()> ditheringDialog;           // 33261 Dithering Options...
    std::function<void()> undoDefinitions;           // 32970 Undo Definitions...
    std::function<void()> lockDefinitions;           // 33061 Lock Definitions...
    std::function<void()> drawModeDefinition;        // 32948 VIP Display Mode > Definition...
    std::function<void()> ensureMasterEffectChain;   // 33943 the mixer project's master effect chain
    // True when open virtual projects hold DirectX or VST plug-ins (the processing
    // format change asks first).
    std::function<bool()> virtualProjectsHoldPlugins;
};
FrameMenuHooks& GetFrameMenuHooks();

// The private messages other parts of the program send the main frame, for the
// windows those parts own. An empty hook answers the message without effect.
struct FrameMessageHooks {
    // 1141 (mode, object): the object editor for an object of the mixer project; mode 2
    // also activates its project window.
    std::function<void(int mode, void* object)> openObjectEditorFor;
    std::function<void(int index, void* object)> selectRecordInput;  // 1147
    std::function<void(int track)> openSurroundPanner;  // 1151
    std::function<void()> drainPanelQueue;              // 1154
    std::function<void(int flag)> panelStateUpdate;     // 1155
    std::function<void(void* plugin, int kind)> pluginIdle;  // 1169, kinds 3 and 14
    // 1180 (message, output device): a MIDI short message a worker thread leaves to the
    // main thread (indirect MIDI thru).
    std::function<void(WPARAM message, LPARAM device)> sendMidiShortMessage;
};
FrameMessageHooks& GetFrameMessageHooks();

// The frame's handling of those messages and of 1143 (skins re-applied) and 1175
// (the play project's cursor); true with *result set when the message is one of them.
bool HandleFrameMessage(UINT msg, WPARAM w, LPARAM l, LRESULT* result);

// Handles (or answers the update of) one of these commands; true when claimed.
bool FrameMenuCommand(plat::win::HWND frame, plat::win::UINT id, int code, plat::win::CmdUI* ui);

// The processing format change (32-bit float, 16-bit integer): when virtual projects
// hold plug-ins the user is asked first; false when the format is to be kept.
bool MayChangeProcessingFormat();

// Set by Change Toolbar Style: the new style takes effect at the next start.
extern int ToolbarStyleRestartFlag;

// The manual ("manual.pdf" in the program folder) and the help file's contents
// (string 683 with ".hlp"), each opened with the desktop's opener.
std::string ManualPath();
std::string HelpFilePath();
// Opens the help file (after the waiting messages), as Help > Tutorial does; the
// dialogs' Help buttons call it.
void OpenProgramHelp();
// A page of section Web in bitmaps\surface.ini (key "Webpage" or "Upgradepage").
std::string WebPageAddress(bool upgrade);
