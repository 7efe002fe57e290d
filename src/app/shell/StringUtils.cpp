// Insertion in front of a string and substring search.
#include "app/shell/StringUtils.h"

#include <cstring>

#include "engine/base/Messages.h"

int32_t InsertTextAtFront(char* buffer, const char* text, size_t bufferSize) {
    if (!buffer || !text) return 0;
    const size_t add = std::strlen(text);
    const size_t have = bufferSize ? strnlen(buffer, bufferSize) : std::strlen(buffer);
    if (bufferSize && (have >= bufferSize || have + add + 1 > bufferSize)) {
        InternalFailure("InsertTextAtFront: the text does not fit into the buffer", __FILE__, __LINE__, 0);
        return 0;
    }
    std::memmove(buffer + add, buffer, have + 1);
    std::memcpy(buffer, text, add);
    return 1;
}

static char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

template <bool NoCase>
static int32_t Find(const char* text, const char* pattern) {
    if (!text || !pattern) return -1;
    for (int32_t pos = 0; text[pos]; ++pos) {
        const char* t = text + pos;
        size_t i = 0;
        // Stops at the pattern's end or at the first difference; the text's
        // terminator differs from every pattern character, so no over-read.
        for (; pattern[i]; ++i) {
            char a = t[i], b = pattern[i];
            if (NoCase ? FoldAscii(a) != FoldAscii(b) : a != b) break;
        }
        if (!pattern[i]) return pos;
    }
    return -1;
}

int32_t FindSubstring(const char* text, const char* pattern) { return Find<false>(text, pattern); }

int32_t FindSubstringNoCase(const char* text, const char* pattern) { return Find<true>(text, pattern); }
