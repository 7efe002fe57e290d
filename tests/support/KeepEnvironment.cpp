// Every test starts with the environment the test program started with: a test that
// points TMPDIR (or HOME, XDG_*) at its own scratch folder and does not put it back
// would otherwise leave the next tests of the same process a folder that is gone.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {
const char* const kKept[] = {"TMPDIR", "HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "VST_PATH"};

class KeepEnvironment : public ::testing::EmptyTestEventListener {
public:
    KeepEnvironment() {
        // The tests never scan the system's plug-in folders: loading each of the installed
        // plug-in libraries (hundreds of LSP plug-ins) costs seconds in every test whose
        // program builds a menu or list with plug-in entries, and what is installed differs
        // from machine to machine. A test that wants plug-ins points VST_PATH at a folder of
        // its own (copies of the system's where it needs them); the programs a test starts
        // inherit the empty choice.
        if (!std::getenv("VST_PATH")) ::setenv("VST_PATH", "/nonexistent/vst", 1);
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
