// The folders the plug-in scan searches beyond the program's and the user's setting:
// the Linux VST folders of the system and the user's home, and those named in
// $VST_PATH and $LXVST_PATH added to them, each real folder once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "platform/os/files/Path.h"
#include "plugins/PluginList.h"

namespace {

// Sets environment variables for the test's time and puts back what was there.
class EnvScope {
public:
    void Set(const char* name, const std::optional<std::string>& value) {
        const char* old = std::getenv(name);
        saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        if (value) ::setenv(name, value->c_str(), 1);
        else ::unsetenv(name);
    }
    ~EnvScope() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else ::unsetenv(it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The search folders in local form.
std::vector<std::string> SearchFolders() {
    std::vector<std::string> out;
    for (const std::string& f : PluginSearchFolders()) out.push_back(plat::os::ToLocalPath(f));
    return out;
}

std::vector<std::string> Plus(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(PluginFolders, TheDistributionsFoldersAndTheEnvironmentsEachRealFolderOnce) {
    qortest::ScratchDir dir;
    const std::string d = dir.Path();
    namespace fs = std::filesystem;
    // A home with ~/.lxvst and ~/.vst a link to it; folders for the variables, one of
    // them named again through a link.
    for (const char* f : {"home/.lxvst", "a", "b", "c"}) fs::create_directories(d + f);
    fs::create_directory_symlink(d + "home/.lxvst", d + "home/.vst");
    fs::create_directory_symlink(d + "a", d + "a-link");
    PluginFolders& folders = GetPluginFolders();
    const PluginFolders saved = folders;
    folders.extraFolders.clear();
    folders.useStandardFolders = true;

    // The system's folders that exist on this machine, in the order searched.
    std::vector<std::string> system[2];
    for (int i = 0; i < 2; ++i)
        for (const char* f : {i == 0 ? "/usr/lib/lxvst" : "/usr/lib/vst", i == 0 ? "/usr/local/lib/lxvst" : "/usr/local/lib/vst"})
            if (fs::is_directory(f)) system[i].push_back(f);
    std::vector<std::string> standard = system[0];
    standard.push_back(d + "home/.lxvst");
    for (const std::string& f : system[1]) standard.push_back(f);  // ~/.vst is ~/.lxvst again

    // Without the standard folders: what the variables name alone.
    const struct {
        const char* what;
        std::optional<std::string> vstPath, lxvstPath, noStandard;
        std::vector<std::string> expected;
    } cases[] = {
        {"neither variable", std::nullopt, std::nullopt, std::nullopt, standard},
        {"both empty", "", "", std::nullopt, standard},
        {"the switch set to 0 keeps them", std::nullopt, std::nullopt, "0", standard},
        {"VST_PATH adds its folders", d + "a:" + d + "b", std::nullopt, std::nullopt, Plus(standard, {d + "a", d + "b"})},
        {"LXVST_PATH adds its folder", std::nullopt, d + "c", std::nullopt, Plus(standard, {d + "c"})},
        {"a variable naming a standard folder again", d + "home/.vst:" + d + "a", std::nullopt, std::nullopt,
         Plus(standard, {d + "a"})},
        {"both, a folder twice, one missing, empty members", d + "a::" + d + "missing", d + "c:" + d + "a-link:" + d + "b",
         std::nullopt, Plus(standard, {d + "a", d + "c", d + "b"})},
        {"the standard folders dropped, no variable", std::nullopt, std::nullopt, "1", {}},
        {"the standard folders dropped, the variables' own", d + "a:" + d + "home/.lxvst", d + "a-link:" + d + "c", "1",
         {d + "a", d + "home/.lxvst", d + "c"}},
    };
    for (const auto& c : cases) {
        EnvScope env;
        env.Set("HOME", d + "home");
        env.Set("VST_PATH", c.vstPath);
        env.Set("LXVST_PATH", c.lxvstPath);
        env.Set("QOR_VST_NO_STANDARD_FOLDERS", c.noStandard);
        EXPECT_EQ(SearchFolders(), c.expected) << c.what;
    }
    // Folders the caller names replace the search.
    folders.extraFolders = {plat::os::ToWindowsPath(d + "b")};
    EXPECT_EQ(SearchFolders(), std::vector<std::string>{d + "b"});
    folders = saved;
}

}  // namespace
