// The control-surface panel library binding: the library is found beside the
// program, its version checked and its exports resolved; it gets the MIDI devices
// of the active setups and two MIDI-send callbacks, its queued remote-control words
// are drained into the remote-control path, and its setup dialog's settings are
// stored.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "midi/ControlPanelApi.h"

// Settings (section "Special").
struct PanelSettings {
    int32_t flags = 0;  // "ControlPanel_Flags": bits 1-4 setup active, 5-8 SysEx off
    int32_t midiIn[4] = {};
    int32_t midiOut[4] = {};
    char names[4][260] = {};
};
PanelSettings& GetPanelSettings();

struct PanelHooks {
    std::function<uint32_t()> mainWindow;       // 0 when there is none
    std::function<std::string()> libraryFolder; // where the library lies (the program's folder)
    std::function<void(const char* text, const char* caption)> messageBox;
    // Plays a MIDI file to an output (the setup's start-up file).
    std::function<void(const std::string& path, int32_t output)> playStartupFile;
    // Hands a drained message (type, value) to the partner message handler.
    std::function<void(uint32_t type, uint32_t value)> remoteMessage;
    // Where the library keeps its own settings (the program's settings folder).
    std::function<std::string()> configFolder;
    // Asks the user on the library's behalf: style 0 OK, 4 Yes/No; the answer 1, 6 or 7.
    std::function<int32_t(const char* text, const char* caption, uint32_t style)> question;

};
PanelHooks& GetPanelHooks();

int BindControlPanelLibrary();
void UnbindControlPanelLibrary();
bool IsControlPanelBound();
// The panel-active flag (setup 1 active while bound).
bool IsControlPanelActive();
void ShowPanelSetupDialog();
void FillPanelRecord(InitControlPanelStruct* r);
int OpenPanelDevices(InitControlPanelStruct* r);
void ClosePanelDevices();
void ApplyPanelSettings(InitControlPanelStruct* r);
void StorePanelSettings(const InitControlPanelStruct* r);
int32_t SendPanelMessage(uint32_t type, uint32_t value, uint32_t data);
int32_t ForwardMidiInToPanel(uint32_t device, uint32_t kind, uint32_t zero, uintptr_t p1, uintptr_t p2);
// WM_CPANEL_HWMESSAGE (1154) and WM_CPANEL_APPLY (1155) of the main frame.
constexpr uint32_t WM_CPANEL_HWMESSAGE = 1154, WM_CPANEL_APPLY = 1155;
intptr_t OnPanelHwMessage();
intptr_t OnPanelApply(uintptr_t devicesOff);
// The remote devices set up: the control-surface setups switched active (bits 1-4
// of "ControlPanel_Flags").
int32_t CountRemoteDevices();
// The devices the panel opened (-1 none), for tests and the options dialog.
int32_t PanelInputDevice(int32_t setup);
int32_t PanelOutputDevice(int32_t setup);
// The version test: major 7, minor 9, build 2, revision 0 in the bits looked at.
bool PanelVersionAccepted(uint32_t ms, uint32_t ls);
