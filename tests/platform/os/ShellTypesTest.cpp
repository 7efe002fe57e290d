// Document types registered with the desktop: the MIME package and the desktop entry in
// the user's data folder, written once and atomically, and the database rebuilt.
#include "platform/os/system/ShellTypes.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "TestSupport.h"

namespace {

std::string ShellTypesText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void ShellTypesWrite(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A scratch data folder for the user, a system data folder whose MIME database gives
// ".hmp" to another program, and a stand-in database builder that logs its calls.
class ShellTypesTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (auto& [name, value] : saved_)
            if (const char* v = std::getenv(name)) value = v;
        setenv("XDG_DATA_HOME", (dir_.Path() + "data").c_str(), 1);
        setenv("XDG_DATA_DIRS", (dir_.Path() + "sys").c_str(), 1);
        ShellTypesWrite(dir_.File("sys/mime/globs2"), "# comment\n50:audio/x-other-tool:*.HMP\n50:text/plain:*.txt\n");
        ShellTypesWrite(dir_.File("bin/update-mime-database"), "#!/bin/sh\necho \"$1\" >> \"" + dir_.File("calls") + "\"\n");
        ::chmod(dir_.File("bin/update-mime-database").c_str(), 0755);
        setenv("PATH", (dir_.Path() + "bin").c_str(), 1);
    }
    // The next tests of the process find their programs and data folders again.
    void TearDown() override {
        for (const auto& [name, value] : saved_)
            if (value) setenv(name, value->c_str(), 1);
            else unsetenv(name);
    }
    std::string Data(const std::string& name) const { return dir_.File("data/" + name); }
    int Calls() const {
        std::istringstream s(ShellTypesText(dir_.File("calls")));
        int n = 0;
        for (std::string line; std::getline(s, line);) {
            EXPECT_EQ(line, Data("mime"));
            ++n;
        }
        return n;
    }
    qortest::ScratchDir dir_;
    std::pair<const char*, std::optional<std::string>> saved_[3] = {{"PATH", {}}, {"XDG_DATA_HOME", {}}, {"XDG_DATA_DIRS", {}}};
};

TEST_F(ShellTypesTest, WritesThePackageAndTheEntryOnceAndKeepsAnExtensionOfAnotherProgram) {
    const std::string program = "/opt/my tools/$Qor8_E";
    const plat::os::ShellDocumentType hdp{"Qorva3.Document", "Qorvane Wave Project", ".hdp", program};
    const plat::os::ShellDocumentType hmp{"Qorva4.Document", "Ostrel MP3 Project", ".hmp", program};
    ASSERT_TRUE(plat::os::RegisterShellDocumentType(hdp));
    ASSERT_TRUE(plat::os::RegisterShellDocumentType(hmp));
    EXPECT_EQ(plat::os::ShellMimeType("Qorva3.Document"), "application/x-qorva3-document");
    EXPECT_EQ(ShellTypesText(Data("mime/packages/qorva3.document.xml")),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
              "  <mime-type type=\"application/x-qorva3-document\">\n"
              "    <comment>Qorvane Wave Project</comment>\n"
              "    <glob pattern=\"*.hdp\"/>\n"
              "  </mime-type>\n"
              "</mime-info>\n");
    // ".hmp" belongs to another program: the type is registered without the pattern.
    const std::string hmpPackage = ShellTypesText(Data("mime/packages/qorva4.document.xml"));
    EXPECT_NE(hmpPackage.find("<comment>Ostrel MP3 Project</comment>"), std::string::npos);
    EXPECT_EQ(hmpPackage.find("<glob"), std::string::npos);
    EXPECT_EQ(ShellTypesText(Data("applications/qorva3.document.desktop")),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Qorvane Wave Project\n"
              "Exec=\"/opt/my tools/\\\\$Qor8_E\" %f\n"
              "MimeType=application/x-qorva3-document;\n"
              "NoDisplay=true\n"
              "Terminal=false\n");
    EXPECT_EQ(Calls(), 2);

    // A second start changes nothing: no file is replaced, the database is not rebuilt.
    struct stat before{}, after{};
    ASSERT_EQ(::stat(Data("applications/qorva3.document.desktop").c_str(), &before), 0);
    ASSERT_TRUE(plat::os::RegisterShellDocumentType(hdp));
    ASSERT_EQ(::stat(Data("applications/qorva3.document.desktop").c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(Calls(), 2);
    // No temporary is left beside the files.
    int files = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_.File("data")))
        files += e.is_regular_file();
    EXPECT_EQ(files, 4);
}

// A link planted where the entry goes is replaced; the file it names keeps its bytes.
TEST_F(ShellTypesTest, ALinkInTheEntrysPlaceIsReplacedNotWrittenThrough) {
    ShellTypesWrite(dir_.File("notes.txt"), "mine");
    std::filesystem::create_directories(Data("applications"));
    std::filesystem::create_symlink(dir_.File("notes.txt"), Data("applications/qorva5.document.desktop"));
    ASSERT_TRUE(plat::os::RegisterShellDocumentType({"Qorva5.Document", "Ostrel Project", ".vip", "/usr/bin/Qor8_E"}));
    EXPECT_EQ(ShellTypesText(dir_.File("notes.txt")), "mine");
    EXPECT_FALSE(std::filesystem::is_symlink(Data("applications/qorva5.document.desktop")));
    EXPECT_NE(ShellTypesText(Data("applications/qorva5.document.desktop")).find("Exec=\"/usr/bin/Qor8_E\" %f"),
              std::string::npos);
}

TEST_F(ShellTypesTest, UnusableTypesWriteNothing) {
    const plat::os::ShellDocumentType cases[] = {
        {"", "No id", ".x", "/usr/bin/Qor8_E"},
        {"A.Doc", "Relative program", ".x", "Qor8_E"},
        {"A.Doc", "Line\nbreak", ".x", "/usr/bin/Qor8_E"},
        {"../A.Doc", "Folder in the id", ".x", "/usr/bin/Qor8_E"},
    };
    for (const auto& c : cases) EXPECT_FALSE(plat::os::RegisterShellDocumentType(c)) << c.name;
    EXPECT_FALSE(std::filesystem::exists(dir_.File("data")));
    unsetenv("XDG_DATA_HOME");
    unsetenv("HOME");
    EXPECT_FALSE(plat::os::RegisterShellDocumentType({"A.Doc", "No home", ".x", "/usr/bin/Qor8_E"}));
}

}  // namespace
