// Every test starts with the environment the test program started with: a test that
// points TMPDIR (or HOME, XDG_*) at its own scratch folder and does not put it back
// would otherwise leave the next tests of the same process a folder that is gone, and
// one that points PATH at its stand-in programs would hide the real ones from them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {
const char* const kKept[] = {"TMPDIR", "HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DATA_DIRS", "PATH", "VST_PATH", "LXVST_PATH", "QOR_VST_NO_STANDARD_FOLDERS", "ASAN_OPTIONS"};

class KeepEnvironment : public ::testing::EmptyTestEventListener {
public:
    KeepEnvironment() {
        // The tests never scan the system's plug-in folders: loading each of the installed
        // plug-in libraries (hundreds of LSP plug-ins) costs seconds in every test whose
        // program builds a menu or list with plug-in entries, and what is installed differs
        // from machine to machine. The standard folders are left out and the variables that
        // add folders cleared; a test that wants plug-ins points VST_PATH at a folder of its
        // own (copies of the system's where it needs them); the programs a test starts
        // inherit the choice.
        ::setenv("QOR_VST_NO_STANDARD_FOLDERS", "1", 1);
        ::unsetenv("VST_PATH");
        ::unsetenv("LXVST_PATH");
#if defined(__SANITIZE_ADDRESS__)
        // The test program's own leak check was set up from ASAN_OPTIONS before this runs;
        // the programs it starts (the program itself, dozens of runs in some tests) skip
        // theirs unless a test asks for it: each would scan its whole heap at exit, while
        // their code is the libraries this test program runs and checks in-process.
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string options = asan ? asan : "";
        ::setenv("ASAN_OPTIONS", (options.empty() ? std::string() : options + ":").append("detect_leaks=0").c_str(), 1);
#endif
        for (const char* name : kKept) {
            const char* v = std::getenv(name);
            saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
        }
    }
    void OnTestEnd(const ::testing::TestInfo&) override {
        for (const auto& [name, value] : saved_) {
            if (value) ::setenv(name.c_str(), value->c_str(), 1);
            else ::unsetenv(name.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

const bool kInstalled = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new KeepEnvironment);
    return true;
}();
}  // namespace
