// Document types registered with the desktop after the freedesktop.org conventions
// (shared-mime-info packages and desktop entries in the user's data folder).
#include "platform/os/system/ShellTypes.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/os/files/File.h"

// Registers a document type for the current user by writing two files under the user's data
// folder, a MIME package and a desktop entry naming the program that opens it.
// RegisterShellDocumentType drives the work: it checks the strings, derives the MIME name, escapes
// each value for its format and passes both texts to a writer that skips unchanged files. The MIME
// database is rebuilt after the package is in place, and only when it changed. The helpers keep no
// state between calls; the environment variables for the data folders and PATH decide where they
// look.
extern char** environ;

namespace plat::os {

namespace {

// A line break inside a name would start a new key in the desktop entry, so control characters are
// refused. Bytes from 0x80 up pass, which lets UTF-8 through, and so does an empty string.
bool ShellTypeTextUsable(const std::string& s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

// Only ASCII letters change, whatever the locale; the bytes of a UTF-8 sequence stay as they are.
std::string ShellTypeLower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string ShellTypeXml(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// One argument of a desktop entry's Exec key: quoted, the characters the format
// reserves escaped, then the string value's own backslash escaping.
std::string ShellTypeExecArgument(const std::string& s) {
    // The two passes must stay in this order: /opt/a$b becomes "/opt/a\$b" here, and the second
    // pass doubles that backslash, giving "/opt/a\\$b". A reader undoes them in reverse.
    std::string quoted = "\"";
    for (char c : s) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string out;
    for (char c : quoted) {
        if (c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// A desktop entry's string value: backslashes escaped.
std::string ShellTypeEntryValue(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\\') out += '\\';
        out += c;
    }
    return out;
}

// The text of a file, or nothing when it cannot be read.
bool ShellTypeReadText(const std::string& path, std::string* text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    *text = s.str();
    return true;
}

// Replaces the file through a temporary beside it; a file of the same text is left
// alone. A link in the file's place is replaced, never written through.
bool ShellTypeWriteFile(const std::string& path, const std::string& text, bool* changed) {
    std::string old;
    struct stat st{};
    // lstat does not follow a link, so a link fails the regular-file test and goes on to be
    // replaced. On this early return *changed is not touched: the caller must set it to false
    // beforehand.
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ShellTypeReadText(path, &old) && old == text)
        return true;
    // The temporary lies in the target's own folder so that rename stays within one file system
    // and swaps the file in one step.
    std::string tmpl = path + ".XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    // mkstemp writes the chosen name back into its argument, hence the writable, terminated copy.
    // It creates the file for its owner only, so the mode is widened afterwards.
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return false;
    ::fchmod(fd, 0644);
    bool ok = true;
    size_t done = 0;
    // A write may take only part of the text, so the loop resumes at `done`; an interrupted call
    // is repeated, and one that writes nothing counts as failure.
    while (ok && done < text.size()) {
        const ssize_t r = ::write(fd, text.data() + done, text.size() - done);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) ok = false;
        else done += static_cast<size_t>(r);
    }
    // close can still report a failed write, so it is checked before the rename lets the new text
    // replace the old.
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(name.data(), path.c_str()) != 0) ok = false;
    if (!ok) ::unlink(name.data());
    if (ok) *changed = true;
    return ok;
}

// The data folders whose MIME databases are consulted: the user's first, then
// $XDG_DATA_DIRS (default /usr/local/share:/usr/share).
std::vector<std::string> ShellTypeDataFolders(const std::string& user) {
    std::vector<std::string> out;
    if (!user.empty()) out.push_back(user);
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
    size_t start = 0;
    // With `<=`, a list ending in a colon gets one last pass with an empty piece, which is
    // dropped. "/a::/b" gives /a and /b; relative folders are dropped too.
    while (start <= list.size()) {
        const size_t colon = list.find(':', start);
        std::string d = list.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (!d.empty() && d[0] == '/') out.push_back(d);
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return out;
}

// True when an installed MIME type other than `mime` already claims "*<extension>".
bool ShellTypeExtensionTaken(const std::string& extension, const std::string& mime, const std::string& user) {
    const std::string glob = "*" + ShellTypeLower(extension);
    for (const std::string& folder : ShellTypeDataFolders(user)) {
        // A folder without this file yields no lines and so claims nothing.
        std::ifstream in(folder + "/mime/globs2");
        std::string line;
        while (std::getline(in, line)) {
            if (line.empty() || line[0] == '#') continue;
            // weight:type:glob[:flags]
            const size_t a = line.find(':');
            // For "50:image/png:*.png", a is 2 and b is 12, giving type "image/png" and pattern
            // "*.png"; without a third colon the pattern runs to the line's end.
            const size_t b = a == std::string::npos ? a : line.find(':', a + 1);
            if (b == std::string::npos) continue;
            const size_t c = line.find(':', b + 1);
            const std::string type = line.substr(a + 1, b - a - 1);
            const std::string pattern = line.substr(b + 1, c == std::string::npos ? std::string::npos : c - b - 1);
            // The type's own entry does not count, otherwise registering again would find the
            // earlier registration and drop the pattern.
            if (ShellTypeLower(pattern) == glob && type != mime) return true;
        }
    }
    return false;
}

std::string ShellTypeFindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string list = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= list.size()) {
        const size_t colon = list.find(':', start);
        std::string d = list.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        // Empty PATH entries are skipped, not read as the current folder.
        if (!d.empty()) {
            const std::string candidate = d + "/" + name;
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return "";
}

// Runs the MIME database builder over the user's MIME folder and waits for it; its
// output is discarded. Nothing when it is not installed.
void ShellTypeUpdateDatabase(const std::string& mimeFolder) {
    const std::string tool = ShellTypeFindProgram("update-mime-database");
    if (tool.empty()) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv = {const_cast<char*>(tool.c_str()), const_cast<char*>(mimeFolder.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        // Waiting reaps the child, and a signal only restarts the wait. The exit status is not
        // examined, so the tool's failure does not change the registration's result.
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    posix_spawn_file_actions_destroy(&actions);
}

}  // namespace

// Each byte outside a-z, 0-9, '-' and '+' becomes a dash after lowercasing: "My.Doc 2" gives
// "application/x-my-doc-2".
std::string ShellMimeType(const std::string& typeId) {
    std::string sub;
    for (char c : ShellTypeLower(typeId)) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '+';
        sub += plain ? c : '-';
    }
    return "application/x-" + sub;
}

// Relative values are ignored; an empty result means no usable folder, and registration then
// fails.
std::string UserDataFolder() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.local/share";
    return "";
}

bool RegisterShellDocumentType(const ShellDocumentType& type) {
    if (type.typeId.empty() || type.program.empty() || type.program[0] != '/') return false;
    // The type id also serves as the file name, so a slash in it would lead out of the target
    // folders.
    if (!ShellTypeTextUsable(type.typeId) || !ShellTypeTextUsable(type.name) || !ShellTypeTextUsable(type.extension) ||
        !ShellTypeTextUsable(type.program) || type.typeId.find('/') != std::string::npos)
        return false;
    const std::string data = UserDataFolder();
    if (data.empty()) return false;
    const std::string mime = ShellMimeType(type.typeId);
    const std::string name = type.name.empty() ? type.typeId : type.name;
    const std::string fileName = ShellTypeLower(type.typeId);

    // The type; its file-name pattern only while no other installed type has the
    // extension (that association stays as it is).
    std::string package = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                          "  <mime-type type=\"" + mime + "\">\n"
                          "    <comment>" + ShellTypeXml(name) + "</comment>\n";
    // "abc" and ".abc" both become ".abc"; a lone "." fails the length test below and gets no
    // pattern.
    const std::string extension = !type.extension.empty() && type.extension[0] != '.' ? "." + type.extension : type.extension;
    if (extension.size() > 1 && !ShellTypeExtensionTaken(extension, mime, data))
        package += "    <glob pattern=\"*" + ShellTypeXml(ShellTypeLower(extension)) + "\"/>\n";
    package += "  </mime-type>\n</mime-info>\n";

    // The %f stands outside the quotes because the format does not allow field codes inside a
    // quoted argument. NoDisplay keeps the entry out of menus while it can still open files.
    const std::string entry = "[Desktop Entry]\n"
                              "Type=Application\n"
                              "Name=" + ShellTypeEntryValue(name) + "\n"
                              "Exec=" + ShellTypeExecArgument(type.program) + " %f\n"
                              "MimeType=" + mime + ";\n"
                              "NoDisplay=true\n"
                              "Terminal=false\n";

    const std::string packages = data + "/mime/packages", applications = data + "/applications";
    if (!CreateDirectories(packages) || !CreateDirectories(applications)) return false;
    bool packageChanged = false, entryChanged = false;
    // The entry is not attempted when the package could not be written.
    const bool ok = ShellTypeWriteFile(packages + "/" + fileName + ".xml", package, &packageChanged) &&
                    ShellTypeWriteFile(applications + "/" + fileName + ".desktop", entry, &entryChanged);
    // This does not depend on `ok`: a replaced package needs the rebuild even if the entry then
    // failed, while an unchanged one spares starting a process.
    if (packageChanged) ShellTypeUpdateDatabase(data + "/mime");
    return ok;
}

}  // namespace plat::os
