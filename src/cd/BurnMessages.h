// Messages of the CD writing code: texts with a parameter description ahead of the
// text ("%u%s%z...") and numbered placeholders, continued over consecutive string
// ids; path shortening; the registration table of message callbacks; the burn log.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/windows/Window.h"

// One argument of a message: a number (d, i, u, x, X, c) or a text (s, p).
struct MsgArg {
    uint32_t number = 0;
    std::string text;
    MsgArg(uint32_t n) : number(n) {}  // NOLINT: arguments are written as plain values
    MsgArg(int n) : number(static_cast<uint32_t>(n)) {}  // NOLINT
    MsgArg(const char* t) : text(t ? t : "") {}  // NOLINT
    MsgArg(std::string t) : text(std::move(t)) {}  // NOLINT
};

// Formats string `id` and the count - 1 following ids with the arguments (at most
// `size` - 1 and 1022 characters). Count 0 gives an empty text.
std::string FormatMessageText(int id, int count, const std::vector<MsgArg>& args, size_t size = 1024);
// The same over a text that is given instead of string ids (the first of `texts`
// carries the parameter description).
std::string FormatMessageTexts(const std::vector<std::string>& texts, const std::vector<MsgArg>& args,
                               size_t size = 1024);

// A path that fits in size - 1 characters as it is; else drive, backslash, "..." and
// the longest tail from a backslash that fits; empty for a size of 6 or less.
std::string ShortenPath(const std::string& path, size_t size);

// The variadic form of FormatMessageText: formats into `buffer` (at most size - 1 and
// 1022 characters, with a terminating zero) and returns the length.
template <class... Args>
int FormatMessageInto(char* buffer, size_t size, int id, int count, const Args&... args) {
    if (!buffer || size == 0) return 0;
    const std::string text = FormatMessageText(id, count, std::vector<MsgArg>{MsgArg(args)...}, size);
    text.copy(buffer, text.size());
    buffer[text.size()] = '\0';
    return static_cast<int>(text.size());
}
// Formats string `id` and the count - 1 following ids into a text of at most 1023
// characters.
std::string MakeMessageString(int id, int count, const std::vector<MsgArg>& args);

// The message box of the CD code: caption string `titleId`, the formatted text; modal
// to `owner` when one is given.
int MsgBox(plat::win::HWND owner, uint32_t boxType, int titleId, int textId, int count, const std::vector<MsgArg>& args);

// Registration of message callbacks (ten slots for the process). With a callback:
// registers it (false when all ten are taken); with none: removes the newest.
using BurnMessageCallback = int (*)(int type, const char* text);
bool RegisterBurnMessageCallback(BurnMessageCallback callback, const char* name);
// The message library's registration: with a callback appends it, with none removes
// the newest; non-zero on success.
int MsgRegisterMsgCbFunc(BurnMessageCallback callback, const char* name);
// Formats a message and hands it (type 0 notice .. 3 fatal) to the newest callback
// registered with the library.
void MsgPrint(int type, int textId, int count, const std::vector<MsgArg>& args);

// Appends a line to "dbk.log" in `folder` (Windows or local form; created empty at the
// first line of a run).
void WriteBurnLog(const std::string& folder, const std::string& line);
