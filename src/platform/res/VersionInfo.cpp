/*
 * Answers version queries from constants built into the program. A block path must start with one
 * fixed language and code page prefix, and what follows is looked up by name in a small table.
 * Case is ignored, either output pointer may be null, and a failed query leaves the output as it
 * was.
 */
#include "platform/res/VersionInfo.h"

#include <cstring>

namespace plat::res {
namespace {

constexpr unsigned kLanguage = 0x0409, kCodePage = 0x04b0;  // US English, Unicode
// The eight digits spell kLanguage and kCodePage in hexadecimal, so these constants must change
// together.
constexpr const char* kTranslationBlock = "\\StringFileInfo\\040904b0\\";

struct VersionString {
    const char* name;
    const char* value;
};
constexpr VersionString kStrings[] = {
    {"CompanyName", "Qorvane"},
    {"FileDescription", "Qorvane multitrack audio workstation"},
    {"FileVersion", "8, 0, 1, 0"},
    {"InternalName", "Qor8_E"},
    {"OriginalFilename", "Qor8_E"},
    {"ProductName", "Qorvane"},
    {"ProductVersion", "8, 0, 1, 0"},
};

bool EqualNoCase(const std::string& a, const char* b) {
    return a.size() == std::strlen(b) && strncasecmp(a.c_str(), b, a.size()) == 0;
}

}  // namespace

bool QueryVersionTranslation(unsigned* language, unsigned* codePage) {
    if (language) *language = kLanguage;
    if (codePage) *codePage = kCodePage;
    return true;
}

bool QueryVersionValue(const std::string& block, std::string* value) {
    const size_t prefix = std::strlen(kTranslationBlock);
    if (block.size() <= prefix || !EqualNoCase(block.substr(0, prefix), kTranslationBlock)) return false;
    const std::string name = block.substr(prefix);
    for (const VersionString& s : kStrings)
        if (EqualNoCase(name, s.name)) {
            if (value) *value = s.value;
            return true;
        }
    return false;
}

}  // namespace plat::res
