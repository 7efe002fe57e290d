// The start of the whole-process bench tools that process a copy of a wave file as
// an offline effect does: the input copied to the output's name, the program started
// headless with its settings beside the output, and the copy opened as a wave
// project. The project, or null after a message naming the tool and the file.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

#include "app/wiring/EngineWiring.h"
#include "engine/projects/Projekt.h"
#include "engine/Startup.h"
#include "platform/os/files/Path.h"
#include "storage/AudioFileHooks.h"
#include "view/arrangement/StorageBridge.h"

inline ProjektInfo* StartOnCopy(const char* tool, const char* in, const char* out) {
    std::error_code ec;
    std::filesystem::copy_file(in, out, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
        std::fprintf(stderr, "%s: cannot copy %s to %s: %s\n", tool, in, out, ec.message().c_str());
        return nullptr;
    }
    std::string backend;
    if (!StartProgram("headless", &backend, std::string(out) + ".ini")) return nullptr;
    const std::string w = plat::os::ToWindowsPath(out);
    ProjektInfo* pi = OpenWaveProjectFile(w, 32, w.c_str(), 0);
    if (!pi) std::fprintf(stderr, "%s: %s is not a readable wave file\n", tool, out);
    return pi;
}
