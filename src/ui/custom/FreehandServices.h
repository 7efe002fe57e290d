// What the freehand curve editor uses of later subsystems: the project bound to
// the mixer, its time ruler and grid lines, the marker and grid menus, and the
// note names of pitch values. Until those subsystems install them the editor
// draws no ruler, opens no menus and shows no note names.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gfx/DC.h"
#include "platform/win/windows/Window.h"

// The view descriptor the time ruler draws through.
struct RulerDescriptor {
    int32_t xOrigin = 0, yOrigin = 0, width = 0, height = 0;
    int64_t visibleStart = 0, visibleEnd = 0;
    uint32_t flags = 0, mode = 0;
    void* view = nullptr;
};

struct FreehandServiceHooks {
    // The project bound to the mixer, or null.
    void* (*getMixerProject)() = nullptr;
    // Fills the descriptor of the project's first view section; false when it has none.
    bool (*getRulerDescriptor)(void* project, RulerDescriptor* out) = nullptr;
    void (*drawTimeRuler)(void* project, RulerDescriptor* ruler, plat::gfx::HDC dc, int mode) = nullptr;
    void (*drawRulerGridLines)(void* project, RulerDescriptor* ruler, plat::gfx::HDC dc, int a, int b,
                               plat::gfx::COLORREF colour) = nullptr;
    void (*rulerMouseDown)(RulerDescriptor* ruler, int x, int y, int keyFlags) = nullptr;
    void (*rulerMouseMove)(RulerDescriptor* ruler, int x, int y, int keyFlags) = nullptr;
    void (*rulerMouseUp)(RulerDescriptor* ruler, int x, int y, int keyFlags) = nullptr;
    // The project's window (for converting a menu point), or null.
    plat::win::HWND (*projectWindow)(void* project) = nullptr;
    bool (*hitMarkerBar)(RulerDescriptor* ruler, int x, int y) = nullptr;
    bool (*hitTrackTopBar)(RulerDescriptor* ruler, int x, int y) = nullptr;
    void (*showMarkerMenu)(RulerDescriptor* ruler, plat::gfx::POINT at) = nullptr;
    void (*showNamedPopupMenu)(const char* name, plat::gfx::POINT at) = nullptr;
    // The note name of a frequency ("A4", with cents "A4 +12"); empty when unknown.
    std::string (*formatNoteName)(double frequency, bool cents) = nullptr;
};

FreehandServiceHooks& GetFreehandServiceHooks();
