// The program's folder browser (the platform's browser with the free-space line and
// the button that creates a typed folder and reopens the browser on it) and the
// short date-time text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/win/windows/Window.h"

// titleId: string-table id of the text above the list (0: none). *path: the start
// folder on entry, the chosen folder ending in a backslash on success (cancelled:
// the start folder without the trailing backslash). extra: shown after the free
// space (may be null). 1 when a folder was chosen, 0 when cancelled or path is null.
int BrowseForFolder(int titleId, std::string* path, const char* extra, plat::win::HWND owner);
// The same with the text above the list given as it is.
int BrowseForFolder(const std::string& title, std::string* path, const char* extra, plat::win::HWND owner);
// The free-space line for a folder: " <mount point> <size> free    <extra>", or for a
// network path (two leading backslashes) " <size> free    <extra>".
std::string FolderFreeSpaceText(const std::string& path, const char* extra);
// Writes the local time of t (seconds since 1970) as the short date, two blanks and
// the time into buf.
void FormatDateTimeText(int64_t t, char* buf, size_t size);
