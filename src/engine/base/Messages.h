// String-table texts, message boxes, requesters and internal-failure reports.
#pragma once

#include <cstdint>
#include <string>

#include "platform/os/threads/Thread.h"

// The message text a worker thread handed to the main window (message 1145), taken
// once: the text is emptied. Empty when there is none.
// With `title` and `titled`: the box's own title, when it has one.
std::string TakePendingMessage(std::string* title = nullptr, bool* titled = nullptr);

// The product name: string 47 cut at its first blank (at most 99 characters).
const char* GetProductName();
const char* ProductName();

// The text of string `id` with its first "%v" replaced by the product name; the
// fallback (or "") when id is 0 or the table has no such string. The text stays
// valid until the next call on the same buffer (one for the playback thread, one
// for the disk-cache thread, one shared by all others).
const char* LoadResString(int id, const char* fallback = nullptr);

// Which threads own the private LoadResString buffers.
void SetPlaybackThreadForStrings(plat::os::ThreadId id);
void SetDiskThreadForStrings(plat::os::ThreadId id);

// Replaces the first "%v" of a text (or, when none, the first "Qorvane") by the
// product name. The dialog form of this lives with the dialogs.
std::string ReplaceProductPlaceholder(const std::string& text);

int ShowMessageRes(int id, uint32_t type);
int ShowMessage(const std::string& text, uint32_t type);
// The same box under its own title (an empty one leaves the title bar blank).
int ShowMessageTitled(const std::string& text, uint32_t type, const std::string& title);
void ShowMessageHelp(const std::string& text, uint32_t helpId);

// Writes "Internal Failure !" with the text, the source position and (with the
// counters flag) the dead-lock counts to the crash log; never shows a box.
int InternalFailure(const char* text, const char* sourceFile, int32_t line, int countersFlag);

int TwoChoiceRequester(const std::string& text, int firstCaptionId, int secondCaptionId, int* option,
                       uint32_t flags);
int TwoChoiceRequesterRes(int textId, int firstCaptionId, int secondCaptionId, int* option, uint32_t flags);
// The same with its own window title (string titleId) in place of the product name.
int TwoChoiceRequesterResTitled(int textId, int titleId, int firstCaptionId, int secondCaptionId, int* option,
                                uint32_t flags);
int ThreeChoiceRequester(const std::string& text, int caption1, int caption2, int caption3);
int ThreeChoiceRequesterRes(int textId, int caption1, int caption2, int caption3);
// The folder browser and the file dialog of the application; without them (or in
// silent mode) the answer is "cancelled" (false).
bool BrowseFolderRequester(const std::string& title, std::string* folder);
bool SelectFileRequester(int titleId, std::string* folder, std::string* name, int filterId);
bool SelectFileRequester(int titleId, std::string* folder, std::string* name, const std::string& filter);

int MsgNoRangeMarked();
int MsgCannotOpenNewProject();
int MsgNoClip();
int MsgClipEmpty();
