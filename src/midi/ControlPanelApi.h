// The interface between the program and the control-surface panel library
// (libQorControlPanel.so): the record both sides exchange at start-up and in the
// setup dialog, the queued message entry, and the library's plain export names.
// Both sides include this header; the field order is fixed, pointers are native and
// the size field holds sizeof(InitControlPanelStruct).
#pragma once

#include <cstdint>

#include "platform/midi/Midi.h"

extern "C" {

using PanelShortMessageFn = int32_t (*)(int32_t device, uint32_t message);
using PanelSysExFn = int32_t (*)(int32_t device, plat::midi::MidiHeader* block);

struct InitControlPanelStruct {
    uint32_t size;               // sizeof(InitControlPanelStruct); the library refuses others
    uint32_t window;             // the host's main window token (0 without one)
    uint8_t active[4];           // setups 1-4 active
    uint32_t reserved;
    int32_t midiIn[4];           // MIDI input device of setups 1-4
    int32_t midiOut[4];          // MIDI output device of setups 1-4
    char* setupName[4];          // 260-byte buffers of the host
    int32_t midiOutMode;         // host writes 2; the library returns setup 1's mode
    uint8_t disableSysX[4];
    PanelShortMessageFn sendShort;
    PanelSysExFn sendSysEx;
    char startupFile[4][1024];   // the library fills them
};

// One queued message: host to library type 213 (value a remote-control word) or 216
// (value a word, data the display value); library to host type 213 with extra a track.
struct HWMessageEntry {
    uint32_t type;
    uint32_t value;
    uint32_t data;
    uint32_t extra;
};
static_assert(sizeof(HWMessageEntry) == 16, "four words");

// What the program lends the library at load, before the first InitControlPanel (the
// optional export ControlPanelHostServices): the library links nothing of the
// program, so its notifications, its 20 ms timer, its clock and its questions go
// through these. Any member may be null; size holds sizeof(PanelHostServices).
struct PanelHostServices {
    uint32_t size;
    // Delivers a frame message to the program's main window: at once on the window's
    // own thread, queued from any other (never waits for the window).
    void (*notify)(uint32_t message, uintptr_t wParam, intptr_t lParam);
    // Delivers a registered message by name to every top-level window of the program.
    void (*broadcast)(const char* name, uintptr_t wParam, intptr_t lParam);
    // Calls tick every periodMs on the program's user-interface thread until the
    // library is unloaded.
    void (*startTimer)(uint32_t periodMs, void (*tick)());
    void (*stopTimer)();
    uint32_t (*tickCount)();  // milliseconds
    // A question or notice: style 0 OK, 4 Yes/No; answers 1 OK, 6 Yes, 7 No.
    int32_t (*messageBox)(const char* text, const char* caption, uint32_t style);
    // Runs the setup dialog on the program's dialog machinery (0 when there is none).
    int32_t (*runSetupDialog)(InitControlPanelStruct* record);
    const char* programFolder;  // the running program's folder, with a trailing '/'
    const char* configFolder;   // where the library keeps its own settings
};

// The exports (plain names).
using InitControlPanelFn = int32_t (*)(InitControlPanelStruct*);
using CloseControlPanelFn = void (*)();
using HideControlPanelFn = void (*)();
using GetHWMessageFn = int (*)(HWMessageEntry*);
using SendHWMessageFn = void (*)(HWMessageEntry*);
using ShowControlPanelDialogFn = int (*)(InitControlPanelStruct*);
using MidiInCallback2ControlPanelFn = int32_t (*)(uint32_t device, uint32_t kind, uint32_t zero, uintptr_t p1,
                                                  uintptr_t p2);
// The library's file version: the two 32-bit halves (major << 16 | minor, build << 16 | revision).
using ControlPanelVersionFn = void (*)(uint32_t* ms, uint32_t* ls);
using ControlPanelHostServicesFn = void (*)(const PanelHostServices*);
}
constexpr const char* kControlPanelHostServicesExport = "ControlPanelHostServices";
// The frame messages the library sends to the program's main window: a control value
// waits in the queue (wParam 0), and the setup dialog committed (wParam 1 OK, 0 Apply).
constexpr uint32_t kPanelHwMessage = 0x482, kPanelApplyMessage = 0x483;

constexpr const char* kControlPanelLibrary = "libQorControlPanel.so";
constexpr const char* kControlPanelExports[8] = {
    "InitControlPanel",      "CloseControlPanel",      "HideControlPanel",
    "GetHWMessage",          "SendHWMessage",          "ShowControlPanelDialog",
    "MidiInCallback2ControlPanel", "ControlPanelVersion"};
