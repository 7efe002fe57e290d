// Effect presets and editor setups in ini files: one section per effect, a key
// "P%04d" per parameter ("value,lane,name") and a key "B%04d" per data buffer
// followed by lines "B%04d_1", "B%04d_2", ... of up to 32 bytes in hex.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "AudioEffects/core/AudioEffect.h"
#include "platform/os/files/Profile.h"

using plat::os::GetPrivateProfileString;
using plat::os::WritePrivateProfileString;

namespace {

// Saves an effect's parameter values, lanes and data buffers as text keys and reads them back.
// LoadIni and SaveIni find the section name and pass it on; the section methods then go through
// the parameters by index and the buffers with the effect's buffer walk, which has to be closed
// with EndBufferWalk on failure too. Saving calls UpdateParameterBuffers(1) before anything is
// written, loading calls UpdateParameterBuffers(0) after everything was read. Items flagged
// kParamNotStored count as success in both directions without touching the file.
constexpr int kBytesPerLine = 32;

// Gives 0 to 15, or -1 for any other character, which LoadIniBuffer uses to check a line before it
// decodes it.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Parses "value,lane": a finite number, a comma, an integer; blanks allowed
// around them, anything after the lane (the name) ignored.
bool ParseParameterLine(const std::string& text, float* value, int32_t* lane) {
    const char* s = text.c_str();
    char* end = nullptr;
    const double v = std::strtod(s, &end);
    // strtod leaves `end` at the start when it finds no number, and it accepts "inf" and "nan",
    // which are refused here.
    if (end == s || !std::isfinite(v)) return false;
    while (*end == ' ' || *end == '\t') ++end;
    if (*end != ',') return false;
    const char* l = end + 1;
    const long n = std::strtol(l, &end, 10);
    if (end == l || n < INT32_MIN || n > INT32_MAX) return false;
    *value = static_cast<float>(v);
    *lane = static_cast<int32_t>(n);
    // The outputs are written only after every check has passed: "0.5, 7,Gain" gives 0.5 and lane
    // 7, while "0.5;7" leaves both untouched.
    return true;
}

}  // namespace

bool CAudioEffect::LoadIni(const char* file, int32_t channelGroup, const SpeakerInfoTable*) {
    char section[260];
    if (!file || !GetIniSection(section, sizeof section, channelGroup)) return false;
    return LoadIniSection(file, section);
}

bool CAudioEffect::SaveIni(const char* file, int32_t channelGroup, const SpeakerInfoTable*) {
    char section[260];
    if (!file || !GetIniSection(section, sizeof section, channelGroup)) return false;
    return SaveIniSection(file, section);
}

// The first parameter that fails ends the parameter loop, and those set before it keep their new
// values. The buffers are still all read, but one failure anywhere holds back the final
// UpdateParameterBuffers.
bool CAudioEffect::LoadIniSection(const char* file, const char* section) {
    bool ok = true;
    const int32_t n = GetParameterCount(0, 0);
    for (int32_t i = 0; i < n && ok; ++i) ok = LoadIniParameter(file, section, i);
    BeginBufferWalk();
    for (CAudioParameterBuffer* b = GetFirstParameterBuffer(); b; b = GetNextParameterBuffer())
        if (!LoadIniBuffer(file, section, b)) ok = false;
    EndBufferWalk();
    if (ok) ok = UpdateParameterBuffers(0) != 0;
    return ok;
}

bool CAudioEffect::SaveIniSection(const char* file, const char* section) {
    UpdateParameterBuffers(1);
    bool ok = true;
    const int32_t n = GetParameterCount(0, 0);
    for (int32_t i = 0; i < n && ok; ++i) ok = SaveIniParameter(file, section, i);
    BeginBufferWalk();
    for (CAudioParameterBuffer* b = GetFirstParameterBuffer(); b; b = GetNextParameterBuffer())
        if (!SaveIniBuffer(file, section, b)) ok = false;
    EndBufferWalk();
    return ok;
}

bool CAudioEffect::LoadIniParameter(const char* file, const char* section, int32_t index) {
    const int32_t count = GetParameterCount(0, 0);
    if (index < count && (GetParameterFlagsAt(index) & kParamNotStored)) return true;
    // The key carries the parameter's id, so a file stays readable when the order of the list
    // changes. An index outside the list is taken as an id itself, and GetParameterRange then
    // decides whether such a parameter exists; the range it returns is not used.
    const int32_t id = (index >= 0 && index < count) ? GetParameterIdAt(index) : index;
    float mn, mx, df;
    if (!file || !section || !GetParameterRange(id, &mn, &mx, &df, 0, 0)) return false;
    char key[16];
    std::snprintf(key, sizeof key, "P%04d", static_cast<int>(id));
    std::string text;
    if (GetPrivateProfileString(section, key, "", text, 200, file) == 0) return false;
    float value = 0.0f;
    int32_t lane = 0;
    if (!ParseParameterLine(text, &value, &lane)) return false;
    SetParameterValue(id, value, false, true, 0, 0);
    SetParameterAutomationId(id, lane);
    return true;
}

bool CAudioEffect::SaveIniParameter(const char* file, const char* section, int32_t index) {
    const int32_t count = GetParameterCount(0, 0);
    if (index < count && (GetParameterFlagsAt(index) & kParamNotStored)) return true;
    const int32_t id = (index >= 0 && index < count) ? GetParameterIdAt(index) : index;
    float mn, mx, df;
    if (!file || !section || !GetParameterRange(id, &mn, &mx, &df, 0, 0)) return false;
    char key[16];
    std::snprintf(key, sizeof key, "P%04d", static_cast<int>(id));
    const char* name = GetParameterName(id, 0, 0);
    char value[128];
    // The longest float prints as 47 characters, so with a lane of 11, a name cut to 19 and two
    // commas the text needs 79 of the 128 bytes.
    std::snprintf(value, sizeof value, "%lf,%d,%.19s", static_cast<double>(GetParameterValue(id, nullptr, 0, 0)),
                  static_cast<int>(GetParameterAutomationId(id)), name ? name : "");
    return WritePrivateProfileString(section, key, value, file);
}

bool CAudioEffect::LoadIniBuffer(const char* file, const char* section, CAudioParameterBuffer* b) {
    if (b && (b->flags & kParamNotStored)) return true;
    if (!file || !*file || !section || !*section || !b) return false;
    char key[16];
    std::snprintf(key, sizeof key, "B%04d", static_cast<int>(b->parameterId));
    std::string text;
    // The head line only has to be present: its size field is not used, the length follows from
    // the hex lines found.
    if (GetPrivateProfileString(section, key, "", text, 255, file) == 0) return false;
    bool asked = false;
    int64_t at = 0;
    for (int line = 1; b->GetData() && b->GetByteSize() > 0; ++line) {
        char lineKey[32];
        std::snprintf(lineKey, sizeof lineKey, "%s_%d", key, line);
        std::string hex;
        asked = true;
        // The first missing line ends the data, so the numbering must have no gaps.
        if (GetPrivateProfileString(section, lineKey, "", hex, 255, file) == 0) break;
        // Two hex digits per byte; a line of anything else is refused before a
        // byte of it is stored.
        if (hex.size() % 2 != 0) return false;
        for (char c : hex)
            if (HexDigit(c) < 0) return false;
        const int64_t bytes = static_cast<int64_t>(hex.size() / 2);
        if (at + bytes > 0x7FFFFFFF) return false;
        // Resize takes the number of bytes to add, not the new size: with 64 bytes held and 70
        // needed it gets 6. The size is tested again afterwards, since the growth may not have
        // happened.
        if (at + bytes > b->GetByteSize()) b->Resize(static_cast<int32_t>(at + bytes - b->GetByteSize()));
        if (at + bytes > b->GetByteSize()) return false;
        // The pointer is fetched anew for each line because a Resize may have moved the data.
        uint8_t* d = b->GetData();
        for (int64_t k = 0; k < bytes; ++k)
            d[at + k] = static_cast<uint8_t>(HexDigit(hex[2 * k]) * 16 + HexDigit(hex[2 * k + 1]));
        at += bytes;
    }
    return asked;
}

// Lines left from an earlier, longer save of the buffer are deleted, so that a
// load reads back exactly the bytes written.
bool CAudioEffect::SaveIniBuffer(const char* file, const char* section, CAudioParameterBuffer* b) {
    if (b && (b->flags & kParamNotStored)) return true;
    if (!file || !*file || !section || !*section || !b) return false;
    char key[16];
    std::snprintf(key, sizeof key, "B%04d", static_cast<int>(b->parameterId));
    char head[160];
    std::snprintf(head, sizeof head, "%d, %d, %.99s", static_cast<int>(b->GetByteSize()), 0, b->name.c_str());
    bool ok = WritePrivateProfileString(section, key, head, file);
    const uint8_t* d = b->GetData();
    const int32_t size = d ? b->GetByteSize() : 0;
    int line = 1;
    for (int32_t at = 0; ok && at < size; at += kBytesPerLine, ++line) {
        char lineKey[32];
        std::snprintf(lineKey, sizeof lineKey, "%s_%d", key, line);
        char hex[2 * kBytesPerLine + 1];
        const int32_t n = std::min(kBytesPerLine, size - at);
        for (int32_t k = 0; k < n; ++k) std::snprintf(hex + 2 * k, 3, "%02x", d[at + k]);
        hex[2 * n] = 0;
        ok = WritePrivateProfileString(section, lineKey, hex, file);
    }
    // `line` goes on from the first number not written, 4 for those 70 bytes, and the loop stops
    // at the first key that is absent. A null value removes the key.
    for (; ok; ++line) {
        char lineKey[32];
        std::snprintf(lineKey, sizeof lineKey, "%s_%d", key, line);
        std::string old;
        if (GetPrivateProfileString(section, lineKey, "", old, 8, file) == 0) break;
        WritePrivateProfileString(section, lineKey, nullptr, file);
    }
    return ok;
}
