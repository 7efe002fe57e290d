// libFuzzer target for the plug-in host's readers: each input is parsed as a preset,
// a bank and a project record stream, and read as the plug-in list's cache file.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/os/files/Path.h"
#include "plugins/PluginList.h"
#include "plugins/PluginState.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (uint32_t mode : {0u, kStateBank, kStateRecord}) {
        PluginStateData s;
        std::string why;
        (void)ParsePluginState(mode, data, size, &s, &why);
    }
    static const std::string cache = [] {
        const char* tmp = std::getenv("TMPDIR");
        return std::string(tmp && *tmp ? tmp : "/tmp") + "/qor-vstcache-fuzz-" + std::to_string(getpid()) + ".ini";
    }();
    if (FILE* f = std::fopen(cache.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    PluginFolders& folders = GetPluginFolders();
    folders.cacheFile = plat::os::ToWindowsPath(cache);
    folders.useStandardFolders = false;
    (void)ReadPluginCache();
    FreePluginList();
    return 0;
}
