// Whole-file reads and replacing writes of the plug-in host's own files (the cache
// file, presets and banks), on Windows-form paths.
#pragma once

#include <string>

// Reads a file opened read-only; false when it cannot be read.
bool ReadWholeFileWin(const std::string& path, std::string* bytes, std::string* why = nullptr);

// The host's messages: the program's message box when installed, else stderr.
void ShowPluginMessage(const std::string& text);
