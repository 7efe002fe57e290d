// The start-up's three document types, taken from the template's string and strings
// 39 and 40, registered in the user's data folder.
#include "app/shell/DocumentTypes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "TestSupport.h"
#include "platform/win/frame/DocView.h"

namespace {

std::string DocumentTypesText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The project windows' template as far as its resource string goes.
struct DocumentTypesTemplate : plat::win::DocTemplate {
    DocumentTypesTemplate() : DocTemplate(3, nullptr, nullptr) {}
    plat::win::HWND CreateNewFrame(plat::win::Document*, plat::win::Document*) override { return nullptr; }
};

// The variables the case points at its scratch folder, as they were: the next tests
// of the process find their programs and data folders again.
struct DocumentTypesEnvironment {
    std::pair<const char*, std::optional<std::string>> kept[3] = {{"PATH", {}}, {"XDG_DATA_HOME", {}}, {"XDG_DATA_DIRS", {}}};
    DocumentTypesEnvironment() {
        for (auto& [name, value] : kept)
            if (const char* v = std::getenv(name)) value = v;
    }
    ~DocumentTypesEnvironment() {
        for (const auto& [name, value] : kept)
            if (value) setenv(name, value->c_str(), 1);
            else unsetenv(name);
    }
};

TEST(DocumentTypes, TheProgramsThreeTypesAreRegisteredWithTheirNamesAndExtensions) {
    qortest::ScratchDir dir;
    DocumentTypesEnvironment environment;
    setenv("XDG_DATA_HOME", (dir.Path() + "data").c_str(), 1);
    setenv("XDG_DATA_DIRS", (dir.Path() + "none").c_str(), 1);
    setenv("PATH", (dir.Path() + "none").c_str(), 1);
    DocumentTypesTemplate docTemplate;
    RegisterProgramDocumentTypes(&docTemplate);
    const struct {
        const char* id;
        const char* name;
        const char* glob;
    } cases[] = {{"qorva3.document", "Qorvane Wave Project", "*.hdp"},
                 {"qorva4.document", "Ostrel MP3 Project", "*.hmp"},
                 {"qorva5.document", "Ostrel Project", "*.vip"}};
    for (const auto& c : cases) {
        const std::string package = DocumentTypesText(dir.File(std::string("data/mime/packages/") + c.id + ".xml"));
        EXPECT_NE(package.find(std::string("<comment>") + c.name + "</comment>"), std::string::npos) << package;
        EXPECT_NE(package.find(std::string("<glob pattern=\"") + c.glob + "\"/>"), std::string::npos) << package;
        const std::string entry = DocumentTypesText(dir.File(std::string("data/applications/") + c.id + ".desktop"));
        EXPECT_NE(entry.find(std::string("Name=") + c.name + "\n"), std::string::npos) << entry;
    }
    // A document string without a type id registers nothing; one without a name
    // takes the id.
    EXPECT_FALSE(RegisterDocumentType(&docTemplate, 0, "\nX\nX Document\nX Files\n.x\n"));
    EXPECT_TRUE(RegisterDocumentType(&docTemplate, 0, "\nX\nX Document\nX Files\n.x\nQorvaX.Doc"));
    EXPECT_NE(DocumentTypesText(dir.File("data/applications/qorvax.doc.desktop")).find("Name=QorvaX.Doc\n"),
              std::string::npos);
}

}  // namespace
