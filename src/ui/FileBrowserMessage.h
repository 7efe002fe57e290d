// The registered window message "ShowFileBrowserList", by which the file browser
// page's scan thread hands a finished scan to the page.
#pragma once

#include "platform/win/windows/Messages.h"

constexpr const char* kShowFileBrowserListName = "ShowFileBrowserList";

// Registers the message (once; a second call returns the same id) and returns its id.
plat::win::UINT RegisterFileBrowserMessage();
// The id registered at start-up; 0 before.
plat::win::UINT FileBrowserListMessage();

// The volume label of a root path ("C:\\", "/") into a 260-character buffer (empty
// when the file system has none or the path is unknown; no question is ever asked).
// Returns 1.
constexpr int kVolumeLabelSize = 260;
int ReadVolumeLabel(const char* root, char* out);
