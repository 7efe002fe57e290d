// The menu configuration: the commands the user has hidden, kept per workspace
// in the toolbar file or in menu files (".men"), and their removal from every
// menu together with the pop-ups and separators that become pointless.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/frame/Menu.h"

// The user-hidden command list (duplicates allowed).
std::vector<int32_t>& HiddenMenuCommands();

// The section of a workspace: "MenuConfig" for 0 and below, else "MenuConfig<id>".
std::string MenuConfigSection(int32_t workspace);
// Workspace 0 means the active workspace. Always 1.
int LoadMenuConfig(const std::string& file, int32_t workspace);
// Returns the number of entries written.
int SaveMenuConfig(const std::string& file, int32_t workspace);
// 0 for no menu, else 1 (or 2: the caller should remove the whole menu).
int RemoveHiddenMenuItems(plat::win::HMENU menu);
int RemoveHiddenItemsRecursive(plat::win::HMENU menu);
bool IsMenuCommandShown(int32_t command);
// Whether the menus list the command at all (the DDP import needs its tool).
bool IsListableCommand(uint32_t command);
// A fresh project-window menu (resource 3) for the frame.
void ReloadProjectMenus();
