// The folder new projects go under while the user has named none: $XDG_MUSIC_DIR
// when it names an absolute folder, else the home folder; never the program's folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/os/files/Path.h"

namespace {

class EnvVar {
public:
    EnvVar(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    ~EnvVar() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(UserFolders, NewProjectsGoUnderTheMusicFolderElseTheHomeFolder) {
    const struct {
        const char* what;
        std::optional<std::string> music;
        std::string expected;  // local form
    } cases[] = {
        {"music folder", "/srv/music", "/srv/music/"},
        {"music folder with its slash", "/srv/music/", "/srv/music/"},
        {"unset", std::nullopt, "/home/tester/"},
        {"empty", "", "/home/tester/"},
        {"relative (ignored)", "Music", "/home/tester/"},
    };
    EnvVar home("HOME", "/home/tester");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EnvVar music("XDG_MUSIC_DIR", c.music);
        const std::string folder = plat::os::UserProjectsFolderWin();
        EXPECT_EQ(plat::os::ToLocalPath(folder), c.expected);
        EXPECT_EQ(folder.back(), '\\');
        EXPECT_NE(folder, plat::os::ProgramFolderWin());
    }
}

}  // namespace
