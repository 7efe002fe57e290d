// Windows-1252 <-> UTF-8 conversion and the 1252 case fold.
#include "platform/os/files/Text.h"

#include <cstdint>

namespace plat::os {

namespace {
// Unicode code points of 0x80..0x9F in Windows-1252 (0 = undefined, kept as U+0080+i).
const uint16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                            0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                            0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Has no four-byte form, so cp must stay below 0x10000; the callers pass table entries or single
// byte values, which do. For 0x20AC the three bytes are E2 82 AC.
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

// No byte can fail. From 0xA0 up a 1252 byte equals its code point, and an undefined byte such as
// 0x81 becomes U+0081 (C2 81), which Utf8ToCp1252 turns back into the same byte.
std::string Cp1252ToUtf8(const std::string& s) {
    std::string out;
    out.reserve(s.size());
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

// Decodes the UTF-8 that Cp1252ToUtf8 has just built, so each input byte yields one wide character
// and no value exceeds 0xFFFF.
std::wstring Cp1252ToWide(const std::string& s) {
    const std::string u = Cp1252ToUtf8(s);
    std::wstring out;
    for (size_t i = 0; i < u.size();) {
        const auto c = static_cast<unsigned char>(u[i]);
        const int extra = c < 0x80 ? 0 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        // The shifted mask strips the length marker from the lead byte: 0x1F is left for a
        // two-byte sequence, 0x0F for a three-byte one.
        uint32_t cp = extra == 0 ? c : c & (0x3Fu >> extra);
        size_t k = 1;
        for (; k <= static_cast<size_t>(extra) && i + k < u.size(); ++k) cp = cp << 6 | (static_cast<unsigned char>(u[i + k]) & 0x3Fu);
        i += k;
        out.push_back(static_cast<wchar_t>(cp));
    }
    return out;
}

// The lossy direction: a character without a 1252 byte becomes a single '?', however many bytes it
// took. A stray continuation byte, or a lead byte with too little text after it, costs one '?' and
// one byte, and decoding resumes at the next.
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
            cp = ((c & 0x1F) << 6) | (s[i + 1] & 0x3F);
            n = 2;
        } else if ((c & 0xF0) == 0xE0 && i + 2 < s.size()) {
            cp = ((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F);
            n = 3;
        } else if ((c & 0xF8) == 0xF0 && i + 3 < s.size()) {
            // The bits need no decoding: 0x10000 matches no table entry, so the lookup below
            // leaves '?'.
            cp = 0x10000;  // outside 1252
            n = 4;
        } else {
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
        for (int k = 0; k < 32; ++k)
            if (kHigh[k] == cp || (kHigh[k] == 0 && cp == 0x80u + k)) mapped = static_cast<char>(0x80 + k);
        out += mapped;
    }
    return out;
}

namespace {
// 0x81 is undefined in Windows-1252, so no printable character of a name competes with it as the
// escape mark.
constexpr char kEscape = '\x81';

// Plain ASCII is the same bytes in 1252, in UTF-8 and in the escaped local form.
bool AllAscii(const std::string& s) {
    // The cast matters where char is signed: bytes from 0x80 up would otherwise compare as
    // negative and pass for ASCII.
    for (const char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}
const char kHex[] = "0123456789ABCDEF";

// The Windows-1252 byte of code point cp, or -1.
int Cp1252ByteOf(uint32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
    for (int k = 0; k < 32; ++k)
        if (kHigh[k] == cp || (kHigh[k] == 0 && cp == 0x80u + k)) return 0x80 + k;
    return -1;
}

// The length of the well-formed UTF-8 sequence at s[i] and its code point, or 0.
size_t DecodeUtf8(const std::string& s, size_t i, uint32_t* cp) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n;
    uint32_t v, min;
    if (c < 0x80) {
        *cp = c;
        return 1;
    }
    if ((c & 0xE0) == 0xC0) n = 2, v = c & 0x1F, min = 0x80;
    else if ((c & 0xF0) == 0xE0) n = 3, v = c & 0x0F, min = 0x800;
    else if ((c & 0xF8) == 0xF0) n = 4, v = c & 0x07, min = 0x10000;
    else return 0;
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        const unsigned char d = static_cast<unsigned char>(s[i + k]);
        if ((d & 0xC0) != 0x80) return 0;
        v = (v << 6) | (d & 0x3F);
    }
    // Overlong forms and surrogates are refused, so their bytes are escaped and come back exactly.
    // C0 AF would otherwise decode to '/', and the original two bytes would be lost.
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    *cp = v;
    return n;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;  // a name typed or folded to small letters
    return -1;
}
}  // namespace

// Lossless, unlike Utf8ToCp1252: whatever has no 1252 byte is stored as 0x81 and two hex digits
// per original byte. D0 96 (U+0416) becomes 81 "D0" 81 "96", which Cp1252NameToLocal turns back
// into D0 96.
std::string LocalNameToCp1252(const std::string& bytes) {
    if (AllAscii(bytes)) return bytes;
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        uint32_t cp = 0;
        const size_t n = DecodeUtf8(bytes, i, &cp);
        const int b = n ? Cp1252ByteOf(cp) : -1;
        // U+0081 maps to the escape byte itself, so it is escaped too; left bare before two hex
        // digits, it would be read back as an escape.
        if (b >= 0 && b != static_cast<unsigned char>(kEscape)) {
            out += static_cast<char>(b);
            i += n;
            continue;
        }
        // Kept byte by byte: the whole character, or the one byte that starts no character.
        for (size_t k = 0; k < (n ? n : 1); ++k) {
            const unsigned char raw = static_cast<unsigned char>(bytes[i + k]);
            out += kEscape;
            out += kHex[raw >> 4];
            out += kHex[raw & 15];
        }
        i += n ? n : 1;
    }
    return out;
}

std::string Cp1252NameToLocal(const std::string& name) {
    if (AllAscii(name)) return name;
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        // Only a mark followed by two hex digits counts as an escape; a shorter or different tail
        // falls through and is converted as ordinary text.
        if (name[i] == kEscape && i + 2 < name.size() && HexValue(name[i + 1]) >= 0 && HexValue(name[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(name[i + 1]) * 16 + HexValue(name[i + 2]));
            i += 2;
            continue;
        }
        size_t j = i;
        while (j < name.size() && name[j] != kEscape) ++j;
        if (j == i) j = i + 1;  // a lone escape byte stands for U+0081
        out += Cp1252ToUtf8(name.substr(i, j - i));
        // The loop's own ++i then lands on j, the first byte not yet converted.
        i = j - 1;
    }
    return out;
}

char FoldCase1252(char ch) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c >= 'A' && c <= 'Z') return static_cast<char>(c + 32);
    // 0xD7 is the multiplication sign; adding 32 would make it equal to the division sign at 0xF7.
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return static_cast<char>(c + 32);
    if (c == 0x8A || c == 0x8C || c == 0x8E) return static_cast<char>(c + 16);
    if (c == 0x9F) return static_cast<char>(0xFF);
    return ch;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    // Folding maps one byte to one byte, so names of different lengths can never match.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldCase1252(a[i]) != FoldCase1252(b[i])) return false;
    return true;
}

}  // namespace plat::os
