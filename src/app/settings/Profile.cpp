// The profile functions of the application object: every setting of the program is
// read and written through these, as text in the settings file or another ini file.
#include <cctype>
#include <charconv>
#include <cstdlib>

#include "app/settings/MemIniFile.h"
#include "app/shell/Qor4App.h"
#include "platform/os/files/Profile.h"

namespace {

// Converts settings to and from ini text and passes them to the platform's profile functions.
// While a MemIniFile is set as the active reader, the integer, double and buffer reads are
// answered from it and their file argument is ignored; GetProfileString and the writes use the
// platform's functions in either case. Writes of numbers are turned into text and end in
// WriteProfileStringEx, the one place that encodes line breaks. The scan functions report failure
// instead of a value, which lets the callers fall back to their default.
MemIniFile* g_activeReader = nullptr;

// The platform's string reads go through a buffer of this many bytes.
constexpr uint32_t kProfileBuffer = 260;

}  // namespace

// Only the pointer is kept and nothing here deletes the reader, so the caller must set null again
// before the reader is destroyed.
void SetActiveMemIniFile(MemIniFile* reader) { g_activeReader = reader; }
MemIniFile* GetActiveMemIniFile() { return g_activeReader; }

// An ini value ends at its line, so a line break inside it would cut it off. Each CR LF pair
// becomes the same two bytes with the high bit set, which keeps the length; a CR or LF on its own
// is left as it is.
std::string EncodeProfileLineBreaks(const std::string& text) {
    std::string out = text;
    for (size_t i = 0; i + 1 < out.size(); ++i)
        if (out[i] == '\r' && out[i + 1] == '\n') {
            out[i] = static_cast<char>(0x8D);
            out[i + 1] = static_cast<char>(0x8A);
            ++i;
        }
    return out;
}

std::string DecodeProfileLineBreaks(const std::string& text) {
    std::string out = text;
    // Adding to i, not subtracting from the size, keeps an empty text from wrapping the unsigned
    // count.
    for (size_t i = 0; i + 1 < out.size(); ++i)
        if (static_cast<unsigned char>(out[i]) == 0x8D && static_cast<unsigned char>(out[i + 1]) == 0x8A) {
            out[i] = '\r';
            out[i + 1] = '\n';
            ++i;
        }
    return out;
}

std::string FormatProfileLong(int32_t value) { return std::to_string(value); }

// The output has a point and six decimals whatever the locale: 0.1 gives "0.100000" and 1e-7 gives
// "0.000000". The largest double needs 309 digits before the point, so 400 bytes hold any value.
std::string FormatProfileDouble(double value) {
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 6);
    if (r.ec != std::errc()) return "0.000000";
    return std::string(buf, r.ptr);
}

// Accepts leading white space and one sign, and ignores whatever follows the digits: " -12ms"
// gives -12. Without a digit it returns false and leaves the value untouched.
bool ScanProfileLong(const std::string& text, int32_t& value) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    // The digits are taken modulo 2^32, as the 32-bit reader gives them.
    uint32_t v = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        v = v * 10u + static_cast<uint32_t>(text[i] - '0');
    // Unsigned arithmetic makes the wrap-around well defined: "4294967295" gives -1, and "-5" is
    // computed as 0 - 5.
    value = static_cast<int32_t>(negative ? 0u - v : v);
    return true;
}

bool ScanProfileDouble(const std::string& text, double& value) {
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    // std::from_chars skips no white space and takes no plus sign, so both are handled here.
    // Without the check for a following minus, "+-5" would be read as -5.
    if (i < text.size() && text[i] == '+') {
        ++i;
        if (i < text.size() && text[i] == '-') return false;
    }
    double v = 0;
    auto r = std::from_chars(text.data() + i, text.data() + text.size(), v, std::chars_format::general);
    // In this case from_chars leaves v unchanged, so it cannot tell too large from too small;
    // strtod can.
    if (r.ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: what the C reader gives (±HUGE_VAL or 0).
        value = std::strtod(text.c_str() + i, nullptr);
        return true;
    }
    if (r.ec != std::errc()) return false;
    value = v;
    return true;
}

int32_t CQor4App::GetProfileInt(const char* section, const char* key, int32_t def, const char* file) {
    if (g_activeReader) return g_activeReader->GetInt(section, key, def);
    return plat::os::GetPrivateProfileInt(section, key, def, FileOrSettings(file));
}

int32_t CQor4App::GetProfileStringBuffer(const char* section, const char* key, const char* def, std::string& buffer,
                                         int32_t size, const char* file) {
    if (g_activeReader) return g_activeReader->GetString(section, key, def, buffer, size);
    std::string s = GetProfileString(section, key, def, file);
    size_t limit = size > 0 ? static_cast<size_t>(size - 1) : 0;
    // With size 4, "abcdef" becomes "abc" and 3 is returned, the length after the cut.
    if (s.size() > limit) s.resize(limit);
    buffer = s;
    return static_cast<int32_t>(buffer.size());
}

std::string CQor4App::GetProfileString(const char* section, const char* key, const char* def, const char* file) {
    std::string out;
    plat::os::GetPrivateProfileString(section, key, def, out, kProfileBuffer, FileOrSettings(file));
    return DecodeProfileLineBreaks(out);
}

bool CQor4App::WriteProfileInt(const char* section, const char* key, int32_t value) {
    return WriteProfileIntEx(section, key, value, nullptr);
}

bool CQor4App::WriteProfileString(const char* section, const char* key, const char* value) {
    return WriteProfileStringEx(section, key, value, nullptr);
}

bool CQor4App::WriteProfileIntInFile(const char* section, const char* key, int32_t value, const char* file) {
    return WriteProfileIntEx(section, key, value, file);
}

bool CQor4App::WriteProfileIntEx(const char* section, const char* key, int32_t value, const char* file) {
    std::string text = FormatProfileLong(value);
    return WriteProfileStringEx(section, key, text.c_str(), file);
}

bool CQor4App::WriteProfileStringEx(const char* section, const char* key, const char* value, const char* file) {
    // A null value must be caught before the encoding, which would build a std::string from it.
    // Passed on as null, it asks for the key to be removed, as in the Windows profile functions.
    if (!value) return plat::os::WritePrivateProfileString(section, key, nullptr, FileOrSettings(file));
    std::string encoded = EncodeProfileLineBreaks(value);
    return plat::os::WritePrivateProfileString(section, key, encoded.c_str(), FileOrSettings(file));
}

int32_t CQor4App::GetProfileIntEx(const char* section, const char* key, int32_t def, const char* file) {
    if (g_activeReader) return g_activeReader->GetInt(section, key, def);
    std::string defText = FormatProfileLong(def);
    std::string text;
    plat::os::GetPrivateProfileString(section, key, defText.c_str(), text, kProfileBuffer, FileOrSettings(file));
    int32_t v = 0;
    // A missing key gives back the default's own text, which scans to the default; a value that
    // does not start with a number gives it too.
    return ScanProfileLong(text, v) ? v : def;
}

bool CQor4App::WriteProfileDouble(const char* section, const char* key, double value) {
    std::string text = FormatProfileDouble(value);
    return WriteProfileString(section, key, text.c_str());
}

double CQor4App::GetProfileDouble(const char* section, const char* key, double def) {
    if (g_activeReader) return g_activeReader->GetDouble(section, key, def);
    std::string defText = FormatProfileDouble(def);
    // A default used for a missing key passes through its six-decimal text: 0.1234567 comes back
    // as 0.123457. With an active reader it is returned unrounded.
    std::string text = GetProfileString(section, key, defText.c_str());
    double v = 0;
    return ScanProfileDouble(text, v) ? v : def;
}
