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
    const char* programFolder;  // the running program's folder, with a trailing '/'
    const char* configFolder;   // where the library keeps its own settings
    // The setup dialog on the program's dialog machinery. The library's templates and
    // menus are resource text of its own, kept apart from the program's (its ids may
    // repeat the program's). dialogBox runs a template modally with the menu attached
    // and gives EndDialog's result (-1 when it cannot be made).
    intptr_t (*dialogBox)(const char* module, const char* resourceText, int32_t dialogId, int32_t menuId,
                          intptr_t (*proc)(void* dialog, uint32_t msg, uintptr_t w, intptr_t l, void* param),
                          void* param);
    uintptr_t (*itemMessage)(void* dialog, int32_t id, uint32_t msg, uintptr_t w, intptr_t l);
    void (*setItemText)(void* dialog, int32_t id, const char* text);
    int32_t (*getItemText)(void* dialog, int32_t id, char* out, int32_t size);
    void (*enableItem)(void* dialog, int32_t id, int32_t on);
    void (*showItem)(void* dialog, int32_t id, int32_t on);
    void (*endDialog)(void* dialog, intptr_t result);
    void (*raise)(void* dialog);
    // Hides the window and puts it at the bottom of the Z order without activating any.
    void (*hide)(void* dialog);
    // Makes the dialog as wide as the left edge of item id.
    void (*fitWidthToItem)(void* dialog, int32_t id);
    // A file chooser starting in folder; the chosen full path in path. 1 chosen, 0 not.
    int32_t (*chooseFile)(int32_t save, const char* title, const char* filter, const char* folder, char* path,
                          int32_t size);
    // The number of MIDI inputs (output 0) or outputs (output 1); the name of index.
    int32_t (*midiDeviceName)(int32_t output, int32_t index, char* out, int32_t size);
    // The library's own file dialog: always an open-file dialog without the read-only
    // box, whose OK reads "Open" (mode 1), "Save" (mode 2) or "OK"; it starts in folder
    // with the name in path and the filter *filterIndex (1-based; 0 the first), and on
    // OK leaves the chosen full path in path and the chosen filter in *filterIndex.
    // 1 chosen, 0 not. Null: the library falls back on chooseFile.
    int32_t (*runFileDialog)(int32_t mode, const char* title, const char* filter, const char* folder,
                             int32_t* filterIndex, char* path, int32_t size);
    // The dialog's colours (colours as 0x00BBGGRR): a solid brush that the program
    // makes once per colour and keeps (the answer to a WM_CTLCOLOR... message), a
    // device context's text and background colours, the system's window colour, and
    // the id of a control window.
    intptr_t (*solidBrush)(uint32_t colour);
    void (*setDcColours)(uintptr_t dc, uint32_t text, uint32_t background);
    uint32_t (*windowColour)();
    int32_t (*controlId)(intptr_t control);
    // The library's main frame: a window of its own template that the program makes
    // and never shows (it takes the smallest size its WM_GETMINMAXINFO asks for) and
    // that holds the icon iconId of the library's resources; proc gets its messages and
    // its answer is the result of a sent message. Null when it cannot be made.
    // destroyWindow ends it.
    void* (*createHiddenForm)(const char* module, const char* resourceText, int32_t dialogId, int32_t iconId,
                              intptr_t (*proc)(void* window, uint32_t msg, uintptr_t w, intptr_t l));
    void (*destroyWindow)(void* window);
    // The number of a registered window message (the same for the same name).
    uint32_t (*registerMessage)(const char* name);
    // Whether the window is minimised, and its icon drawn centred in its client area.
    int32_t (*isIconic)(void* window);
    void (*paintIcon)(void* window);
    // A timer of the window: WM_TIMER with the id reaches its procedure every periodMs
    // until the window goes.
    void (*setWindowTimer)(void* window, uint32_t id, uint32_t periodMs);
    // The client size of the window's first child window (0 x 0 without one).
    void (*firstChildClientSize)(void* window, int32_t* cx, int32_t* cy);
    // Opens a help file at one of its pages (command 3: its contents); 1 when shown.
    int32_t (*openHelp)(const char* path, uint32_t command);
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
