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
}

constexpr const char* kControlPanelLibrary = "libQorControlPanel.so";
constexpr const char* kControlPanelExports[8] = {
    "InitControlPanel",      "CloseControlPanel",      "HideControlPanel",
    "GetHWMessage",          "SendHWMessage",          "ShowControlPanelDialog",
    "MidiInCallback2ControlPanel", "ControlPanelVersion"};
