// libFuzzer target for the toolbar and shortcut files: the text as a toolbar file
// (workspace table, menu configuration, layout values) and as a shortcut file.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/bars/ControlBars.h"
#include "app/bars/MenuConfig.h"
#include "app/shell/Qor4App.h"
#include "app/bars/Shortcuts.h"
#include "app/bars/Workspaces.h"

namespace {
std::string g_folder;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* tmp = std::getenv("TMPDIR");
    g_folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/qor-fuzz-toolbar-" + std::to_string(getpid());
    std::filesystem::create_directories(g_folder);
    // Set once before the first input, so the settings path lies in this process's own scratch
    // folder.
    GetQor4App().SetSettingsFilePath(g_folder + "/Qor8_E.ini");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string tb = ToolbarFilePath();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the loaders below open it.
    std::ofstream(tb, std::ios::binary | std::ios::trunc) << text;
    LoadWorkspaces();
    for (const WorkspaceEntry& e : Workspaces())
        if (e.name[63] != 0) std::abort();  // names end within their 64 bytes
    LoadMenuConfig(tb, 0);
    LoadMenuConfig(tb, 7);
    // Checked after both loads; zero is refused here, while a toolbar layout below may contain it.
    for (int32_t id : HiddenMenuCommands())
        if (id <= 0 || id > 65535) std::abort();
    for (const auto& [key, value] : ReadIniSection(tb, "59392")) {
        for (int32_t id : ParseToolbarLayout(value))
            if (id < 0 || id > 65535) std::abort();
        (void)key;
    }
    // An entry needs both a key and a command; zero in either one aborts.
    for (const auto& a : ReadAcceleratorSection(tb))
        if (a.key == 0 || a.cmd == 0) std::abort();
    // The whole input also goes in as one layout value, line breaks included, without the ini
    // reader splitting it first.
    ParseToolbarLayout(text);
    return 0;
}
