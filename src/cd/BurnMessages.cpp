// The message convention of the CD writing code, its callback table and the burn log.
#include "cd/BurnMessages.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "engine/base/Messages.h"
#include "platform/os/files/Path.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Window.h"

namespace {

struct ParamSpec {
    std::string spec;  // the printf specification as written
    char type = 0;     // conversion letter
};

bool IsSpecFlag(char c) { return c == '#' || c == '-' || c == '.' || (c >= '0' && c <= '9'); }

// Reads the parameter description at the start of a text; the position after "%z",
// or 0 when the text has none (or an invalid one).
size_t ReadDescription(const std::string& t, std::vector<ParamSpec>* specs) {
    std::vector<ParamSpec> out;
    size_t i = 0;
    while (i < t.size() && t[i] == '%') {
        if (i + 1 < t.size() && t[i + 1] == 'z') {
            *specs = out;
            return i + 2;
        }
        size_t j = i + 1;
        while (j < t.size() && IsSpecFlag(t[j])) ++j;
        bool isLong = false;
        if (j < t.size() && t[j] == 'l') {
            isLong = true;
            ++j;
        }
        if (j >= t.size()) return 0;
        const char c = t[j];
        if (!std::strchr("diuxXcspN", c) || (isLong && std::strchr("csp", c))) return 0;
        const size_t len = j + 1 - i;
        if (len < 2 || len > 13 || out.size() >= 10) return 0;
        out.push_back({t.substr(i, len), c});
        i = j + 1;
    }
    return 0;
}

std::string FormatParam(const ParamSpec& p, const MsgArg* a) {
    if (p.type == 'N' || !a) return {};
    char buf[600];
    std::string spec = p.spec;
    if (p.type == 's') {
        std::snprintf(buf, sizeof buf, spec.c_str(), a->text.c_str());
    } else if (p.type == 'p') {
        size_t precision = 260;
        const size_t dot = spec.find('.');
        if (dot != std::string::npos) precision = std::min<size_t>(260, std::strtoul(spec.c_str() + dot + 1, nullptr, 10));
        const std::string shortened = ShortenPath(a->text, precision + 1);
        spec.back() = 's';
        std::snprintf(buf, sizeof buf, spec.c_str(), shortened.c_str());
    } else {
        // Numbers are 4-byte values; "l" asks for nothing more here.
        std::string s;
        for (char c : spec)
            if (c != 'l') s += c;
        std::snprintf(buf, sizeof buf, s.c_str(), a->number);
    }
    return buf;
}
}  // namespace

std::string FormatMessageTexts(const std::vector<std::string>& texts, const std::vector<MsgArg>& args, size_t size) {
    if (texts.empty()) return {};
    std::vector<ParamSpec> specs;
    std::string out;
    const size_t limit = 1023;
    for (size_t k = 0; k < texts.size(); ++k) {
        std::string t = texts[k].substr(0, 255);
        size_t i = k == 0 ? ReadDescription(t, &specs) : 0;
        for (; i < t.size() && out.size() < limit; ++i) {
            if (t[i] != '%') {
                out += t[i];
                continue;
            }
            if (i + 1 >= t.size()) break;
            const char c = t[++i];
            if (c >= '0' && c <= '9') {
                const size_t n = static_cast<size_t>(c - '0');
                if (n < specs.size()) {
                    // Arguments are positional over the parameters that take one.
                    size_t slot = 0;
                    for (size_t q = 0; q < n; ++q) slot += specs[q].type != 'N';
                    out += FormatParam(specs[n], slot < args.size() ? &args[slot] : nullptr);
                }
            } else {
                out += c;
            }
        }
    }
    if (out.size() > limit) out.resize(limit);
    const size_t keep = std::min<size_t>(size > 0 ? size - 1 : 0, 1022);
    if (out.size() > keep) out.resize(keep);
    return out;
}

std::string FormatMessageText(int id, int count, const std::vector<MsgArg>& args, size_t size) {
    std::vector<std::string> texts;
    for (int k = 0; k < count; ++k) texts.emplace_back(LoadResString(id + k, ""));
    return FormatMessageTexts(texts, args, size);
}

std::string MakeMessageString(int id, int count, const std::vector<MsgArg>& args) {
    return FormatMessageText(id, count, args, 1024);
}

std::string ShortenPath(const std::string& path, size_t size) {
    if (size <= 6) return {};
    if (path.size() <= size - 1) return path;
    std::string head;
    size_t rest = 0;
    if (path.size() >= 2 && path[1] == ':') {
        head = path.substr(0, 2);
        rest = 2;
    }
    if (rest < path.size() && path[rest] == '\\') head += '\\';
    head += "...";
    const size_t room = size - 1 > head.size() ? size - 1 - head.size() : 0;
    for (size_t at = rest; at < path.size(); ++at)
        if (path[at] == '\\' && at > rest && path.size() - at <= room) return head + path.substr(at);
    return head.size() <= size - 1 ? head : std::string();
}

int MsgBox(plat::win::HWND owner, uint32_t boxType, int titleId, int textId, int count, const std::vector<MsgArg>& args) {
    const std::string caption = LoadResString(titleId, "");
    const std::string text = MakeMessageString(textId, count, args);
    // A box with an owner window is that window's modal box under its own caption; one
    // without goes over the program's top window like every other message.
    if (owner && plat::win::IsWindow(owner)) return plat::win::MessageBox(owner, text.c_str(), caption.c_str(), boxType);
    return ShowMessage(caption.empty() ? text : caption + "\n\n" + text, boxType);
}

namespace {
struct CallbackSlot {
    uint32_t key = 0;
    BurnMessageCallback callback = nullptr;
    char name[64] = {};
};
CallbackSlot g_slots[10];
int g_slotCount = 0;
uint32_t ProcessKey() { return static_cast<uint32_t>(getpid()) | 1u; }
}  // namespace

// The message library's own list of callbacks (newest last): MsgPrint hands every
// message to the newest.
std::vector<BurnMessageCallback>& LibraryCallbacks() {
    static std::vector<BurnMessageCallback> list;
    return list;
}

int MsgRegisterMsgCbFunc(BurnMessageCallback callback, const char*) {
    std::vector<BurnMessageCallback>& list = LibraryCallbacks();
    if (callback) {
        list.push_back(callback);
        return 1;
    }
    if (list.empty()) return 0;
    list.pop_back();
    return 1;
}

bool RegisterBurnMessageCallback(BurnMessageCallback callback, const char* name) {
    const uint32_t key = ProcessKey();
    if (callback) {
        int free = -1;
        for (int i = 0; i < 10 && free < 0; ++i)
            if (!g_slots[i].key) free = i;
        if (free < 0) return false;
        // The library is told first; the table changes only when it took the callback.
        if (!MsgRegisterMsgCbFunc(callback, name)) return false;
        // The newest registration takes the lowest slot of its process.
        for (int i = free - 1; i >= 0; --i)
            if (g_slots[i].key == key) {
                g_slots[free] = g_slots[i];
                free = i;
            }
        g_slots[free] = CallbackSlot{};
        g_slots[free].key = key;
        g_slots[free].callback = callback;
        std::snprintf(g_slots[free].name, sizeof g_slots[free].name, "%s", name ? name : "");
        ++g_slotCount;
        return true;
    }
    for (CallbackSlot& s : g_slots)
        if (s.key == key) {
            if (!MsgRegisterMsgCbFunc(nullptr, nullptr)) return false;
            s = CallbackSlot{};
            --g_slotCount;
            return true;
        }
    return false;
}

void MsgPrint(int type, int textId, int count, const std::vector<MsgArg>& args) {
    const std::vector<BurnMessageCallback>& list = LibraryCallbacks();
    if (list.empty()) return;
    const std::string text = FormatMessageText(textId, count, args);
    list.back()(type, text.c_str());
}

void WriteBurnLog(const std::string& folder, const std::string& line) {
    static bool started = false;
    // The folder comes in the program's Windows form (the program folder setting).
    std::string path = plat::os::ToLocalPath(folder);
    if (!path.empty() && path.back() != '/') path += '/';
    path += "dbk.log";
    std::FILE* f = std::fopen(path.c_str(), started ? "ab" : "wb");
    started = true;
    if (!f) return;
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
}
