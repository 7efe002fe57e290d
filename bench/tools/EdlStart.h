// The start of the whole-process bench tools that work on an edit list: the program
// started headless as its own command-line bounce starts it (wave projects only read),
// then the edit list imported. The project, or null after a message naming the tool
// and the file.
#pragma once

#include <cstdio>
#include <string>

#include "app/wiring/EngineWiring.h"
#include "app/wiring/transport/SyncFrame.h"
#include "engine/projects/Projekt.h"
#include "engine/Startup.h"
#include "engine/files/WaveFile.h"
#include "platform/os/files/Path.h"
#include "storage/open/EdlImport.h"

inline ProjektInfo* StartAndImportEdl(const char* tool, const char* edl, const std::string& ini) {
    SetPlaybackThreadOnDemand(true);
    SetPartnerLinkLeftToSessions(true);
    std::string backend;
    if (!StartProgram("headless", &backend, ini)) return nullptr;
    SetWaveProjectsReadOnly(true);
    ProjektInfo* pi = nullptr;
    if (MmioHandle h = OpenWaveFile(plat::os::ToWindowsPath(edl), MMIO_READ, 0)) {
        EdlImportResult imported;
        ReadEdlFile(h, "mix", &imported);
        CloseWaveFile(h);
        pi = imported.project;
    }
    if (!pi) std::fprintf(stderr, "%s: %s is not a readable edit list\n", tool, edl);
    return pi;
}
