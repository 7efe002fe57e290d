// Start-up wiring of recording: the record writer and record stop behind the input
// units, the record folder, and the window that receives the input units' full
// buffers (MM_WIM_DATA) on the user-interface thread while there is no main window
// (the main frame's window procedure then calls HandleRecordFrameMessage itself).
#pragma once

#include <cstdint>

#include "platform/win/windows/Window.h"

// Installs the record hooks and creates the window; returns it.
plat::win::HWND StartRecordFrame();
// Ends a running record run (keeping its takes), closes the units and destroys the window.
void StopRecordFrame();
plat::win::HWND RecordFrameWindow();
// MM_WIM_DATA: true when handled.
bool HandleRecordFrameMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam);
