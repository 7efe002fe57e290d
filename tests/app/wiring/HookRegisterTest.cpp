// The hook register against the program: after the program's own start-up every
// entry marked installed holds a callable and no waiting entry does; the register
// names exactly the callable members the headers of the source tree declare, and
// every struct with callable members is a registered table or excluded by name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "TestSupport.h"
#include "app/wiring/EngineWiring.h"
#include "app/wiring/HookRegister.h"

namespace {
namespace fs = std::filesystem;

std::string ReadText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string StripComments(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s.compare(i, 2, "//") == 0) {
            while (i < s.size() && s[i] != '\n') ++i;
            out += '\n';
        } else if (s.compare(i, 2, "/*") == 0) {
            const size_t end = s.find("*/", i + 2);
            i = end == std::string::npos ? s.size() : end + 1;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The bodies of the structs and classes defined at the start of a line, by name.
std::map<std::string, std::string> StructBodies(const std::string& text) {
    std::map<std::string, std::string> bodies;
    static const std::regex head(R"((^|\n)(struct|class)\s+(\w+)[^;{\n]*\{)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), head); it != std::sregex_iterator(); ++it) {
        const size_t open = static_cast<size_t>(it->position(0) + it->length(0));
        int depth = 1;
        size_t i = open;
        for (; i < text.size() && depth > 0; ++i) {
            if (text[i] == '{') ++depth;
            if (text[i] == '}') --depth;
        }
        bodies[(*it)[3]] = text.substr(open, i - open - 1);
    }
    return bodies;
}

// The callable members of a struct body: function pointers and std::function members.
std::set<std::string> CallableMembers(const std::string& body) {
    std::set<std::string> names;
    std::string decl;
    int depth = 0;
    auto finish = [&] {
        static const std::regex fp(R"(\(\s*\*\s*(\w+)\s*\)\s*\()");
        std::smatch m;
        const size_t at = decl.find_first_not_of(" \t\r\n");
        if (std::regex_search(decl, m, fp)) {
            names.insert(m[1]);
        } else if (at != std::string::npos && decl.compare(at, 14, "std::function<") == 0) {
            int d = 0;
            size_t i = at;
            for (; i < decl.size(); ++i) {
                if (decl[i] == '<') ++d;
                if (decl[i] == '>' && --d == 0) break;
            }
            std::stringstream list(decl.substr(i + 1));
            std::string item;
            while (std::getline(list, item, ',')) {
                static const std::regex name(R"(^\s*(\w+))");
                if (std::regex_search(item, m, name)) names.insert(m[1]);
            }
        }
        decl.clear();
    };
    for (char c : body) {
        if (c == '(' || c == '<' || c == '{' || c == '[') ++depth;
        if (c == ')' || c == '>' || c == '}' || c == ']') --depth;
        if (c == ';' && depth == 0)
            finish();
        else
            decl += c;
    }
    return names;
}

const fs::path kSrc = fs::path(QOR_SOURCE_DIR) / "src";
}  // namespace

TEST(HookRegister, StartUpInstallsEveryEntryMarkedInstalledAndNoOther) {
    qortest::ScratchDir dir;
    qortest::CrashLogCapture log;
    setenv("TMPDIR", dir.Path().c_str(), 1);
    std::string backend;
    ASSERT_TRUE(StartProgram("headless", &backend, dir.File("Qor8_E.ini")));
    int installed = 0;
    for (const HookRegisterEntry& e : GetHookRegister()) {
        if (e.installedBy) {
            ++installed;
            EXPECT_TRUE(e.isSet()) << e.table << "::" << e.field << " is marked installed by " << e.installedBy
                                   << " but is empty after the program's start-up";
        } else {
            EXPECT_FALSE(e.isSet()) << e.table << "::" << e.field
                                    << " is installed by the start-up: mark it INSTALLED in src/app/wiring/HookRegister.cpp";
        }
    }
    EXPECT_GT(installed, 0);
    StopProgram();
    setenv("TMPDIR", "/tmp", 1);  // the next test's scratch folder is made before it sets its own
}

TEST(HookRegister, NoEntryWaitsForABuiltSubsystem) {
    const std::vector<int>& built = GetBuiltSubsystems();
    const std::set<int> builtSet(built.begin(), built.end());
    const std::regex subsystem(R"(^subsystem (\d+)\b)");
    // Still open, each for a reason of its own (its register line says more): what they
    // would call is named but its behaviour is not known.
    const std::set<std::string> open = {
        // The old project format's range and marker lists: their layout is not known.
        "LoadSaveHooks::readOldLists",
        // The range hand-over to linked editor projects, which are described nowhere.
        "ViewHooks::passToLinkedEditor",
        // The remote's prepared record state and its record start: named, not described.
        "RemoteTransportHooks::recordPrepared",
        // The low-latency driver's MIDI playback start: which option asks for it and
        // what its companion call does are not known; startMidiTimer starts the MIDI.
        "AsioHooks::midiPlaybackOnStart", "AsioHooks::startMidiPlayback",
    };
    std::set<std::string> waiting;
    for (const HookRegisterEntry& e : GetHookRegister())
        if (e.waitingFor) waiting.insert(std::string(e.table) + "::" + e.field);
    for (const std::string& name : open)
        EXPECT_TRUE(waiting.count(name)) << name << " is no longer waiting: take it out of the exceptions";
    for (const HookRegisterEntry& e : GetHookRegister()) {
        if (!e.waitingFor || open.count(std::string(e.table) + "::" + e.field))
            continue;
        std::cmatch m;
        ASSERT_TRUE(std::regex_search(e.waitingFor, m, subsystem))
            << e.table << "::" << e.field << " waits for \"" << e.waitingFor << "\", which names no subsystem";
        EXPECT_EQ(builtSet.count(std::stoi(m[1].str())), 0u)
            << e.table << "::" << e.field << " waits for " << e.waitingFor
            << ", which is built: install it from the start-up, or name the later subsystem and Part it calls";
    }
}

TEST(HookRegister, NamesExactlyTheCallableMembersOfTheHeaders) {
    std::map<std::string, std::set<std::string>> registered;
    for (const HookRegisterEntry& e : GetHookRegister()) {
        EXPECT_TRUE(registered[e.table].insert(e.field).second) << e.table << "::" << e.field << " is listed twice";
        EXPECT_EQ((e.installedBy != nullptr) + (e.waitingFor != nullptr) + (e.seam != nullptr), 1)
            << e.table << "::" << e.field;
    }
    for (const HookRegisterTable& t : GetHookRegisterTables()) {
        const fs::path header = kSrc / t.header;
        ASSERT_TRUE(fs::exists(header)) << header;
        const auto bodies = StructBodies(StripComments(ReadText(header)));
        const auto body = bodies.find(t.name);
        ASSERT_NE(body, bodies.end()) << "struct " << t.name << " is no longer in " << t.header;
        const std::set<std::string> declared = CallableMembers(body->second);
        const std::set<std::string>& listed = registered[t.name];
        for (const std::string& f : declared)
            EXPECT_TRUE(listed.count(f)) << t.name << "::" << f << " (" << t.header
                                         << ") is not in the hook register (src/app/wiring/HookRegister.cpp)";
        for (const std::string& f : listed)
            EXPECT_TRUE(declared.count(f)) << "the hook register names " << t.name << "::" << f
                                           << ", which " << t.header << " no longer declares";
    }
    for (const auto& [table, fields] : registered) {
        bool known = false;
        for (const HookRegisterTable& t : GetHookRegisterTables()) known |= table == t.name;
        EXPECT_TRUE(known) << "entries of " << table << " without a TABLE line";
    }
}

TEST(HookRegister, EveryStructWithCallableMembersIsATableOrExcluded) {
    std::set<std::string> accounted;
    for (const HookRegisterTable& t : GetHookRegisterTables()) accounted.insert(t.name);
    for (const HookRegisterExclusion& x : GetHookRegisterExclusions()) accounted.insert(x.name);
    int headers = 0;
    for (const auto& entry : fs::recursive_directory_iterator(kSrc)) {
        if (entry.path().extension() != ".h") continue;
        ++headers;
        for (const auto& [name, body] : StructBodies(StripComments(ReadText(entry.path())))) {
            if (CallableMembers(body).empty()) continue;
            EXPECT_TRUE(accounted.count(name))
                << "struct " << name << " in " << fs::relative(entry.path(), kSrc).string()
                << " has callable members: register it as a hook table or exclude it with a reason";
        }
    }
    EXPECT_GT(headers, 0);
}
