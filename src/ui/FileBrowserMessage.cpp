// The file browser page's registered message and its volume-label reader.
#include "ui/FileBrowserMessage.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/os/files/Volume.h"
#include "platform/win/windows/Window.h"

namespace {
plat::win::UINT gShowFileBrowserList = 0;
}

plat::win::UINT RegisterFileBrowserMessage() {
    // The window system gives one id per name, so registering again is harmless.
    gShowFileBrowserList = plat::win::RegisterWindowMessage(kShowFileBrowserListName);
    return gShowFileBrowserList;
}

plat::win::UINT FileBrowserListMessage() { return gShowFileBrowserList; }

int ReadVolumeLabel(const char* root, char* out) {
    if (!out) return 1;
    const std::string label = root ? plat::os::GetVolumeLabel(root) : std::string();
    const size_t n = std::min(label.size(), static_cast<size_t>(kVolumeLabelSize - 1));
    std::memcpy(out, label.data(), n);
    out[n] = '\0';
    return 1;
}
