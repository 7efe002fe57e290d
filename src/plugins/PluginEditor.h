// The editor window of a VST plug-in: a floating frame with the plug-in's commands
// and programs in its menu, holding the generic parameter form (eight rows of a
// parameter choice, a fader, the value text and an automation switch), and for a
// plug-in with its own editor the view that editor draws into ("Plugin Dialog"),
// where the display has system windows to hold it; otherwise the form only.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/windows/Window.h"
#include "plugins/VSTPlugin.h"

// Commands of the frame's menu (159).
constexpr int kEdPluginDialog = 33959, kEdParameterDialog = 33960, kEdBypass = 33976, kEdMonitoring = 33977,
              kEdPatchLoad = 3947, kEdPatchSave = 3948, kEdBankLoad = 3945, kEdBankSave = 3946,
              kEdRandomize = 32825, kEdLearnNext = 39805, kEdProgramFirst = 34600, kEdProgramLast = 35399;
// Controls of the generic form (158), row r = 0..7 at base + r.
constexpr int kFormCombo = 484, kFormFader = 34460, kFormValue = 34500, kFormAuto = 34440, kFormRows = 8;

// Opens the editor window of a plug-in (automationAllowed: the rows' automation
// switches work); an open one is shown and brought to the top.
void OpenPluginEditor(VSTPlugin* plugin, int automationAllowed);
// The plug-in's open editor window, or null.
plat::win::HWND PluginEditorWindow(const VSTPlugin* plugin);
// Closes the plug-in's editor window (nothing without one).
void ClosePluginEditor(VSTPlugin* plugin);
// Closes the editor window of every plug-in of a list.
void ClosePluginEditors(PluginSlotList* list);
// The parameter shown in row r of an open editor's form (-1 none).
int32_t PluginEditorRowParameter(const VSTPlugin* plugin, int32_t row);
// The numbering of the Programs menu: the items that fit the command range (the
// rest is left out) and the column starts (items 1, 41, 81, ... from 1).
int32_t ProgramMenuItemCount(int32_t programs);
bool ProgramMenuStartsColumn(int32_t item);
// Where a plug-in of the project sits, as the editor's title shows it: " - VSTi",
// " - Master", " - Track n  "name"" or the object and its track; "" when not found.
std::string PluginLocationText(ProjektInfo* pi, const VSTPlugin* plugin);
// The plug-in of a descriptor anywhere in a project (instruments, master, tracks,
// objects, in this order); its location text is appended to text when given. None
// when no list of the project holds it.
VSTPlugin* FindProjectPlugin(ProjektInfo* pi, const vst::Effect* effect, std::string* text);
// A plug-in's size request (host callback): the frame follows (-2: the generic form).
void ResizePluginEditor(VSTPlugin* plugin, int32_t width, int32_t height);
// The system window an open editor's own-editor view gives the plug-in (0: none),
// and whether that view is showing (else the generic form).
uintptr_t PluginEditorSystemView(const VSTPlugin* plugin);
bool PluginEditorShowsOwnView(const VSTPlugin* plugin);
