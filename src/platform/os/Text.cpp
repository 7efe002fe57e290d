// Windows-1252 <-> UTF-8 conversion and the 1252 case fold.
#include "platform/os/Text.h"

#include <cstdint>

namespace plat::os {

namespace {
// Unicode code points of 0x80..0x9F in Windows-1252 (0 = undefined, kept as U+0080+i).
const uint16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                            0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                            0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Writes one to three bytes, enough for code points up to 0xFFFF, which covers the 16-bit table.
// Example: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}
}  // namespace

std::string Cp1252ToUtf8(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    // Unsigned, because a signed char would make bytes from 0x80 up negative and send them into
    // the ASCII branch.
    for (unsigned char c : s) {
        if (c < 0x80)
            out += static_cast<char>(c);
        else if (c < 0xA0)
            AppendUtf8(out, kHigh[c - 0x80] ? kHigh[c - 0x80] : c);
        else
            AppendUtf8(out, c);
    }
    return out;
}

std::string Utf8ToCp1252(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        uint32_t cp;
        size_t n;
        if (c < 0x80) {
            cp = c;
            n = 1;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < s.size()) {
            // The lead byte gives the high five bits, the next byte the low six: C3 A9 gives (3 <<
            // 6) | 0x29 = 0xE9.
            cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F);
            n = 2;
        } else if ((c & 0xF0) == 0xE0 && i + 2 < s.size()) {
            cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
            n = 3;
        } else if ((c & 0xF8) == 0xF0 && i + 3 < s.size()) {
            // Matches no 16-bit table entry, so the whole four-byte sequence becomes a single '?'.
            cp = 0x10000;  // outside 1252
            n = 4;
        } else {
            // A stray continuation byte or a sequence cut off by the end of the text: one '?' for
            // this byte, then decoding resumes at the next.
            out += '?';
            ++i;
            continue;
        }
        i += n;
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            out += static_cast<char>(cp);
            continue;
        }
        char mapped = '?';
        // Undefined table slots accept U+0080+k, so such bytes survive a round trip through
        // Cp1252ToUtf8.
        for (int k = 0; k < 32; ++k)
            if (kHigh[k] == cp || (kHigh[k] == 0 && cp == 0x80u + k)) mapped = static_cast<char>(0x80 + k);
        out += mapped;
    }
    return out;
}

char FoldCase1252(char ch) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 'A' && c <= 'Z') return static_cast<char>(c + 32);
    // 0xD7 is the multiplication sign, which has no small form.
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return static_cast<char>(c + 32);
    if (c == 0x8A || c == 0x8C || c == 0x8E) return static_cast<char>(c + 16);
    // Its small form lies outside the 0x80..0x9F block, so the offset of 16 does not apply.
    if (c == 0x9F) return static_cast<char>(0xFF);
    return ch;
}

bool EqualsNoCase(const std::string& a, const std::string& b) {
    // Folding maps one byte to one byte, so strings of different length cannot match.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldCase1252(a[i]) != FoldCase1252(b[i])) return false;
    return true;
}

}  // namespace plat::os
