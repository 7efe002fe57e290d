// The program's shared MIDI input devices for windows: listed at start-up, each
// opened while at least one window is registered for it, every incoming message
// posted to each registered window as message 1173 with a time in system ms.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/windows/Window.h"

constexpr uint32_t WM_MIDI_INPUT_MESSAGE = 1173;  // wParam the message, lParam the time in ms
constexpr int32_t kMidiInputTableDevices = 16;
constexpr int32_t kMidiInputTableWindows = 16;

int32_t ListMidiInputs();
void CloseMidiInputs();
int32_t GetMidiInputCount();
std::string GetMidiInputName(int32_t index);
bool OpenMidiInput(int32_t index, plat::win::HWND window);
void CloseMidiInput(int32_t index, plat::win::HWND window);
