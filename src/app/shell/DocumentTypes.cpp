// Document types registered with the desktop through the platform layer.
#include "app/shell/DocumentTypes.h"

#include <filesystem>
#include <vector>

#include "engine/base/Messages.h"
#include "platform/os/system/ShellTypes.h"
#include "platform/os/files/Text.h"
#include "platform/win/frame/DocView.h"

namespace {

// Splits a document string at its line feeds and passes the extension, the type id, the shown name
// and the path of the running program to the desktop's registration. RegisterDocumentType does
// this for one type, and RegisterProgramDocumentTypes calls it for the template's own string and
// for two resource strings. The results of those three calls are not looked at, so one type that
// fails does not stop the next.
std::vector<std::string> DocumentStringParts(const std::string& s) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t lf = s.find('\n', start);
        // Empty parts are kept so that the part numbers hold: "a\n\nb" gives "a", "" and "b".
        parts.push_back(s.substr(start, lf == std::string::npos ? std::string::npos : lf - start));
        if (lf == std::string::npos) return parts;
        start = lf + 1;
    }
}

std::string RunningProgramPath() {
    std::error_code ec;
    // With the error code form a link that cannot be read gives an empty path instead of an
    // exception.
    const std::filesystem::path p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : p.string();
}

}  // namespace

bool RegisterDocumentType(const plat::win::DocTemplate* docTemplate, int /*flag*/, const char* documentString) {
    std::string text;
    if (documentString && *documentString) text = documentString;
    else if (docTemplate) text = LoadResString(docTemplate->ResourceId(), "");
    const std::vector<std::string> parts = DocumentStringParts(text);
    const auto part = [&](size_t i) { return i < parts.size() ? parts[i] : std::string(); };
    plat::os::ShellDocumentType type;
    type.typeId = part(5);
    if (type.typeId.empty()) return false;
    type.name = plat::os::Cp1252ToUtf8(part(6).empty() ? type.typeId : part(6));
    type.extension = part(4);
    type.program = RunningProgramPath();
    return plat::os::RegisterShellDocumentType(type);
}

void RegisterProgramDocumentTypes(const plat::win::DocTemplate* docTemplate) {
    RegisterDocumentType(docTemplate, 1, nullptr);
    RegisterDocumentType(docTemplate, 1, LoadResString(39, ""));
    RegisterDocumentType(docTemplate, 1, LoadResString(40, ""));
}
