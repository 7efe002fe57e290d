// The file browser page's registered message.
#include "ui/FileBrowserMessage.h"

#include "platform/win/Window.h"

namespace {
plat::win::UINT gShowFileBrowserList = 0;
}

plat::win::UINT RegisterFileBrowserMessage() {
    // The window system gives one id per name, so registering again is harmless.
    gShowFileBrowserList = plat::win::RegisterWindowMessage(kShowFileBrowserListName);
    return gShowFileBrowserList;
}

plat::win::UINT FileBrowserListMessage() { return gShowFileBrowserList; }
