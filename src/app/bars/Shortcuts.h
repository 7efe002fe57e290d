// Keyboard shortcuts: the main frame's accelerator table, its storage in the
// settings file and in shortcut files (".ssc"), the key names shown in menus and
// tooltips, and the shortcut editor dialog (resource 241) that also edits the
// menu configuration.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/frame/Menu.h"

// The table in use (the main frame's).
std::vector<plat::win::ACCEL> AcceleratorsInUse();

// Reads the table from the settings file ("" ) or a shortcut file; entries that are
// not three hex numbers, or have key 0 or command 0, are skipped. A count of 0 (or
// no section) changes nothing. Returns the number of entries installed.
int LoadAccelerators(const std::string& file);
// The valid entries of the [Accelerators] section of an ini file.
std::vector<plat::win::ACCEL> ReadAcceleratorSection(const std::string& path);
// Writes [Accelerators] to the settings file ("") or a shortcut file.
bool SaveAccelerators(const std::vector<plat::win::ACCEL>& table, const std::string& file);
// Makes the table the main frame's and updates the shortcut texts of the menu.
void InstallAcceleratorTable(plat::win::HMENU menu, const std::vector<plat::win::ACCEL>& table);
void UpdateMenuItemShortcut(plat::win::HMENU menu, int position, const std::vector<plat::win::ACCEL>& table);
void RefreshMenuShortcuts(plat::win::HMENU menu);
// The program's accelerator resource 179 as the table in use.
void RestoreDefaultAccelerators();

// Key names and shortcut texts.
void AppendKeyName(std::string& text, uint16_t vk);
std::string ShortcutText(const plat::win::ACCEL& a);
int AppendShortcutNames(std::string& text, uint32_t command, const std::vector<plat::win::ACCEL>& table, bool noTab);
int GetShortcutText(std::string& text, uint32_t command);
void AppendShortcutHint(std::string& text, uint32_t commandA, uint32_t commandB);
// The menu path of a command (" -> " joined) in the named menu resource (0: the
// main window's menu); only the entry's name with nameOnly. 1 when found.
int GetMenuItemText(std::string& text, uint32_t command, bool nameOnly, int menuResource);

// Command 33311: the shortcut editor.
void OpenShortcutEditor();
// The editor's dialog while it runs (tests), else null.
plat::win::HWND GetShortcutEditorDialog();
// The editor's key field (a hot-key control).
constexpr int kShortcutKeyField = 449;

// The [Section] of an ini file as key/value pairs in file order (keys as written).
std::vector<std::pair<std::string, std::string>> ReadIniSection(const std::string& file, const std::string& section);
