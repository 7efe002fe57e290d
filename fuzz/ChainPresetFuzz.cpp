// libFuzzer target for the chain preset files (".plg") of the plug-in chain editor:
// the bytes are written to a preset file and loaded into a chain (in the program's
// silent mode, so that the message about a file that ends early goes nowhere); the
// chain read is saved as a preset again and that file loaded into a second chain.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "app/plugins/ChainEditor.h"
#include "engine/base/AppServices.h"
#include "platform/os/files/Path.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GetAppEngineState().silentMode = true;
    static const std::string base = "/tmp/qor-chainpreset-" + std::to_string(getpid());
    const std::string in = base + "-in.plg", out = base + "-out.plg";
    if (std::FILE* f = std::fopen(in.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    FilterGraph first(kDxModeRealtime, 1, nullptr), second(kDxModeOffline, 4, nullptr);
    (void)LoadChainPreset(&first, plat::os::ToWindowsPath(in));
    if (SaveChainPreset(&first, plat::os::ToWindowsPath(out))) (void)LoadChainPreset(&second, plat::os::ToWindowsPath(out));
    std::remove(in.c_str());
    std::remove(out.c_str());
    return 0;
}
