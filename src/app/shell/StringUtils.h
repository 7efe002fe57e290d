// Plain text helpers used across the program: inserting a text in front of a
// string and finding a substring with or without regard to letter case.
#pragma once

#include <cstddef>
#include <cstdint>

// Moves the string in buffer (with its terminator) right by the length of text
// and copies text (without terminator) in front. With bufferSize 0 the caller
// guarantees room; with a size, a result that would not fit is refused with an
// internal-failure report and the buffer is left as it was. Returns 1 when the
// text was inserted, 0 otherwise.
int32_t InsertTextAtFront(char* buffer, const char* text, size_t bufferSize = 0);

// Zero-based index of the first position where pattern occurs in text, or -1
// (also for an empty text or a null argument).
int32_t FindSubstring(const char* text, const char* pattern);
// The same without regard to letter case (ASCII letters).
int32_t FindSubstringNoCase(const char* text, const char* pattern);
